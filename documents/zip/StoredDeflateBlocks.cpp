/*
 * Describes the stored blocks that deflating at level 0 writes and checks passing bytes against
 * them. StoredDeflateCheck::pass asks headerForBlock for each block's expected header, worked out
 * from the bytes still to come, and compares incoming bytes with it. It then runs the block's
 * bytes through CRC-32. It is done only after a header whose first byte is 1 has matched and its
 * bytes have passed.
 */
#include "documents/zip/StoredDeflateBlocks.h"

#include <libdeflate.h>
#include <algorithm>

namespace storedDeflate {

std::uint64_t sizeForLength(std::uint64_t length) {
    // There is one header per full block plus one for the last block: 70000 bytes give 70000/32768
    // = 2, plus 1, so 3 headers and 70015 bytes; 65536 bytes also give 3, the last one empty.
    return length + kHeaderSize * (length / kBlockSize + 1);
}

Header headerForBlock(std::uint64_t left, std::uint64_t* block) {
    // Exactly 32768 bytes left is a full block that is not the last, so an empty last block
    // follows it, which is what sizeForLength counts.
    const bool last = left < kBlockSize;
    const auto length = static_cast<unsigned>(last ? left : kBlockSize);
    const unsigned complement = ~length & 0xFFFFu;
    if (block) *block = length;
    return {static_cast<unsigned char>(last ? 1 : 0), static_cast<unsigned char>(length & 0xFF),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(complement & 0xFF),
            static_cast<unsigned char>(complement >> 8)};
}

}  // namespace storedDeflate

StoredDeflateCheck::StoredDeflateCheck(std::uint64_t length) : left_(length) {}

void StoredDeflateCheck::pass(const unsigned char* bytes, std::size_t size) {
    while (size > 0 && !failed_) {
        if (done_) {  // bytes after the last block
            failed_ = true;
            return;
        }
        if (headerSeen_ < storedDeflate::kHeaderSize) {
            // The header is worked out once, at the start of the block, so a header split across
            // pieces is compared with the same five bytes throughout.
            if (headerSeen_ == 0) header_ = storedDeflate::headerForBlock(left_, &inBlock_);
            const std::size_t n = std::min(size, storedDeflate::kHeaderSize - headerSeen_);
            if (!std::equal(bytes, bytes + n, header_.begin() + static_cast<std::ptrdiff_t>(headerSeen_))) {
                failed_ = true;
                return;
            }
            bytes += n;
            size -= n;
            headerSeen_ += n;
        } else {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, inBlock_));
            crc_ = libdeflate_crc32(crc_, bytes, n);
            bytes += n;
            size -= n;
            inBlock_ -= n;
            left_ -= n;
        }
        // A block ends once its header and its bytes have passed.
        if (headerSeen_ == storedDeflate::kHeaderSize && inBlock_ == 0) {
            headerSeen_ = 0;
            // An empty last block ends as soon as its header has matched, because inBlock_ is
            // already 0.
            done_ = header_[0] == 1;
        }
    }
}

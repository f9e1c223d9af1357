#include "documents/zip/StoredDeflateBlocks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What zlib writes deflating the bytes at level 0, fed 16 KiB at a time as
// the zip writer feeds it.
std::vector<unsigned char> levelZeroDeflate(const std::vector<unsigned char>& input) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> output(input.size() + 1024);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    for (std::size_t at = 0; at < input.size(); at += 16384) {
        stream.next_in = const_cast<unsigned char*>(input.data() + at);
        stream.avail_in = static_cast<uInt>(std::min<std::size_t>(16384, input.size() - at));
        EXPECT_EQ(deflate(&stream, Z_NO_FLUSH), Z_OK);
    }
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

bool holds(const std::vector<unsigned char>& bytes, std::size_t piece, std::uint64_t length, std::uint32_t crc) {
    StoredDeflateCheck check(length);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        check.pass(bytes.data() + at, std::min(piece, bytes.size() - at));
    return check.holds(crc);
}

}  // namespace

// The check takes zlib's own stored blocks in pieces of any size (a header
// may come in several), and nothing else: not a byte changed, missing or
// added, nor the right bytes under another CRC-32.
TEST(StoredDeflateCheck, TakesTheStoredBlocksOfTheBytesAndNothingElse) {
    for (std::size_t length : {0, 1, 32768, 70000}) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> input(length);
        for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, input.data(), input.size()));
        const std::vector<unsigned char> stored = levelZeroDeflate(input);
        EXPECT_EQ(stored.size(), storedDeflate::sizeForLength(length));
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7000}, stored.size()})
            EXPECT_TRUE(holds(stored, piece, length, crc)) << "in pieces of " << piece;
        EXPECT_FALSE(holds(stored, 7000, length, crc ^ 1));
        EXPECT_FALSE(holds(stored, 7000, length + 1, crc));

        // Every byte of the last block's header, the first and the last byte.
        std::vector<std::size_t> positions = {0, stored.size() - 1};
        const std::size_t lastHeader = stored.size() - 5 - length % 32768;
        for (std::size_t k = 0; k < 5; ++k) positions.push_back(lastHeader + k);
        for (std::size_t at : positions) {
            std::vector<unsigned char> changed = stored;
            changed[at] ^= 0x04;
            EXPECT_FALSE(holds(changed, 3, length, crc)) << "byte " << at << " changed";
        }
        std::vector<unsigned char> longer = stored, shorter = stored;
        longer.push_back(0);
        shorter.pop_back();
        EXPECT_FALSE(holds(longer, 3, length, crc));
        EXPECT_FALSE(holds(shorter, 3, length, crc));
    }
}

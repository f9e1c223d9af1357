#pragma once

// The bytes deflating at level 0 writes, fed in pieces of 16 KiB as the zip
// writer feeds files: stored blocks, as many full blocks of 32 KiB as the
// bytes fill, then a last block with the rest (empty when nothing is left).
// Each block is one byte (1 for the last block, else 0), its length and the
// length's complement (little-endian), then the bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace storedDeflate {

inline constexpr std::uint64_t kBlockSize = 32768;
inline constexpr std::size_t kHeaderSize = 5;
using Header = std::array<unsigned char, kHeaderSize>;

// How many bytes deflating `length` bytes writes.
std::uint64_t sizeForLength(std::uint64_t length);

// The header of the block that holds the next bytes when `left` of them are
// still to come; `block` gets how many that block holds.
Header headerForBlock(std::uint64_t left, std::uint64_t* block = nullptr);

}  // namespace storedDeflate

// Checks bytes as they pass, in pieces of any size: whether they are the
// stored blocks of `length` bytes whose CRC-32 is the one expected.
class StoredDeflateCheck {
public:
    explicit StoredDeflateCheck(std::uint64_t length);

    void pass(const unsigned char* bytes, std::size_t size);
    // Whether the bytes so far are not those blocks, whatever comes after.
    bool failed() const { return failed_; }
    // Whether all the bytes passed are the blocks, to the end, and the bytes
    // the blocks hold have that CRC-32.
    bool holds(std::uint32_t crc32) const { return !failed_ && done_ && crc_ == crc32; }

private:
    std::uint64_t left_;          // bytes of the blocks still to come (not their headers)
    std::uint64_t inBlock_ = 0;   // of those, the ones of the current block
    std::size_t headerSeen_ = 0;  // bytes of the next block's header seen (of kHeaderSize)
    storedDeflate::Header header_{};
    std::uint32_t crc_ = 0;
    bool failed_ = false;
    bool done_ = false;
};

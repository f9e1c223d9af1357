/*
 * Touches each page of a memory range so the system maps it now, either on the calling thread or
 * split across the global dispatch queue. The zeros are written through volatile pointers, so they
 * are not removed as dead stores.
 */
#include "platform/foundation/MemoryPages.h"

#include <unistd.h>

#include <algorithm>

#include "platform/foundation/Dispatch.h"

namespace {

// 2 MiB: no part is smaller, so a 5 MiB range is split into at most 2 parts.
constexpr std::size_t kLeastPartBytes = std::size_t{2} << 20;

std::size_t pageBytes() {
    static const std::size_t bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

// Zeros at bytes[begin], bytes[begin + page], ... before `end`.
void writeEveryPage(void* bytes, std::size_t begin, std::size_t end) {
    const std::size_t page = pageBytes();
    for (std::size_t at = begin; at < end; at += page) static_cast<volatile char*>(bytes)[at] = 0;
}

// A range that does not start on a page may end in one the steps missed.
void writeLastByte(void* bytes, std::size_t size) {
    if (size > 0) static_cast<volatile char*>(bytes)[size - 1] = 0;
}

}  // namespace

void faultInPages(void* bytes, std::size_t size) {
    writeEveryPage(bytes, 0, size);
    writeLastByte(bytes, size);
}

void faultInPagesOnThreads(void* bytes, std::size_t size, std::size_t parts) {
    // Under 4 MiB the division gives 0 or 1, and the range stays in one part.
    parts = std::max<std::size_t>(1, std::min(parts, size / kLeastPartBytes));
    const std::size_t page = pageBytes();
    DispatchQueue::concurrentPerformInRanges(
        (size + page - 1) / page, parts,
        [bytes, size, page](std::size_t, std::size_t begin, std::size_t end) {
            // Parts are given in page indexes. end * page is capped at size because the last page
            // may hold only part of the range.
            writeEveryPage(bytes, begin * page, std::min(size, end * page));
        },
        parts - 1);
    // Written after every part has returned, so the last byte is covered whichever part held it.
    writeLastByte(bytes, size);
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "platform/foundation/MemoryPages.h"

// Faulting in writes within the range given and nowhere else, on one thread
// or several: a zero every page's length from its start and at its last
// byte, so that a range starting and ending inside pages touches them all.
TEST(MemoryPages, FaultingInWritesTheFirstByteOfEachPageWithinTheRangeAlone) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const std::size_t parts : {std::size_t{1}, std::size_t{8}}) {
        std::vector<unsigned char> memory(2 * (std::size_t{5} << 20) + 3 * page, 0xAB);
        const std::size_t from = page + 100;
        const std::size_t size = memory.size() - from - page + 7;
        if (parts == 1)
            faultInPages(memory.data() + from, size);
        else
            faultInPagesOnThreads(memory.data() + from, size, parts);
        std::size_t written = 0;
        for (std::size_t i = 0; i < memory.size(); ++i) {
            const bool inRange = i >= from && i < from + size;
            const bool zeroed = inRange && ((i - from) % page == 0 || i == from + size - 1);
            ASSERT_EQ(memory[i], zeroed ? 0 : 0xAB) << "parts " << parts << ", byte " << i;
            written += zeroed;
        }
        EXPECT_EQ(written, (size + page - 1) / page + 1) << "parts " << parts;
    }
}

#include "platform/foundation/FatalError.h"

#include <gtest/gtest.h>

#include <string>

// A programming error names the place of the call that stopped the program,
// so a report leads to the line that gave up.
TEST(FatalErrorDeathTest, NamesTheCallersFileAndLine) {
    const std::string line = std::to_string(__LINE__ + 1);
    EXPECT_DEATH(fatalError("Gave up"), "Fatal error: Gave up: file FatalErrorTest, line " + line + "\n");
}

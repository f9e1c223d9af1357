// When the screen is drawn after the main loop's passes: once the work a pass
// left queued is done, or a frame interval after the hold began.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/QueuedWorkHold.h"

namespace {

using std::chrono::milliseconds;

struct Pass {
    int atMs;
    bool handled;
    bool queued;
    // What the screen is told: nothing (held), or whether a pass handled something since.
    std::optional<bool> told;
};

std::string describe(const std::optional<bool>& told) {
    return told ? (*told ? "drawn, something handled" : "drawn, nothing handled") : "held";
}

TEST(QueuedWorkHold, TheScreenWaitsForQueuedWorkAFrameIntervalAtMost) {
    struct Case {
        const char* what;
        std::vector<Pass> passes;
    };
    const Case cases[] = {
        {"nothing queued: each pass is drawn as it was",
         {{0, true, false, true}, {5, false, false, false}, {9, true, false, true}}},
        {"a search in three slices: drawn once, after the last",
         {{0, true, true, std::nullopt}, {8, true, true, std::nullopt}, {15, true, false, true}}},
        {"work that keeps queuing more: drawn a frame interval on, then held again",
         {{0, true, true, std::nullopt},
          {10, true, true, std::nullopt},
          {17, true, true, true},
          {20, true, true, std::nullopt},
          {30, true, false, true}}},
        {"a held pass tells the next one it handled something",
         {{0, true, true, std::nullopt}, {3, false, false, true}, {6, false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueuedWorkHold hold;
        const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        for (const Pass& pass : c.passes) {
            SCOPED_TRACE("the pass at " + std::to_string(pass.atMs) + " ms");
            EXPECT_EQ(describe(pass.told),
                      describe(hold.afterPass(pass.handled, pass.queued, start + milliseconds(pass.atMs))));
        }
    }
}

}  // namespace

// When the screen is drawn after the main loop's passes: once the work a pass
// left queued is done, or a frame interval after the hold began.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/application/QueuedWorkHold.h"

namespace {

using std::chrono::milliseconds;

struct Pass {
    int atMs;
    bool handled;
    bool queued;
    // What the screen is told: nothing (held), or whether a pass handled something since.
    std::optional<bool> told;
    // A pass of live animations' steps alone, and whether the screen is told so.
    bool stepsAlone = false;
    bool toldStepsAlone = false;
};

std::string describe(const std::optional<bool>& told, bool stepsAlone) {
    if (!told) return "held";
    return std::string(*told ? "drawn, something handled" : "drawn, nothing handled") +
           (stepsAlone ? ", steps alone" : "");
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
        {"a blink alone is told so, unless a held pass before it did more",
         {{0, true, false, true, true, true},
          {5, true, true, std::nullopt},
          {9, true, false, true, true, false},
          {14, true, false, true, true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueuedWorkHold hold;
        const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        for (const Pass& pass : c.passes) {
            SCOPED_TRACE("the pass at " + std::to_string(pass.atMs) + " ms");
            const auto told =
                hold.afterPass(pass.handled, pass.queued, pass.stepsAlone, start + milliseconds(pass.atMs));
            EXPECT_EQ(describe(pass.told, pass.toldStepsAlone),
                      describe(told ? std::optional<bool>(told->handled) : std::nullopt, told && told->stepsAlone));
        }
    }
}

}  // namespace

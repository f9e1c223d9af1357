/*
 * Delays blocks on the main run loop. A process-wide count tracks the short delays still waiting
 * to run, and mainLoopDelaysPending reads that count.
 */
#include "platform/ui/application/MainLoopDelay.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

std::atomic<int> pendingWatched{0};

}  // namespace

bool mainLoopDelaysPending() {
    return pendingWatched.load() > 0;
}

void performOnMainLoopAfter(double seconds, std::function<void()> block) {
    if (!block) return;
    // Zero or negative delays are queued with perform and never counted.
    if (seconds <= 0) {
        RunLoop::main().perform(std::vector<std::string>{RunLoop::kCommonModes}, std::move(block));
        return;
    }
    const Date due = Date::now().byAddingTimeInterval(seconds);
    // A watched block counts as pending until it has run, or until its timer
    // goes without running it (the loop torn down).
    struct Pending {
        bool counted;
        explicit Pending(bool watched) : counted(watched) {
            if (counted) ++pendingWatched;
        }
        void done() {
            if (counted) --pendingWatched;
            counted = false;
        }
        ~Pending() { done(); }
    };
    // Counted only when the delay is at most kWatchedDelaySeconds: a 0.3 s delay counts, a 10 s
    // delay does not. The counter is shared with the timer's closure. If the timer is destroyed
    // without firing, the destructor takes the count back, and done() clears the flag so that it
    // is never taken back twice.
    auto pending = std::make_shared<Pending>(seconds <= kWatchedDelaySeconds);
    auto timer = std::make_shared<Timer>(due, 0, false, [block = std::move(block), pending](Timer&) {
        block();
        pending->done();
    });
    RunLoop::main().addTimer(timer, RunLoop::kCommonModes);
}

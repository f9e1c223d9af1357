/*
 * Schedules blocks aimed at a target object. Each request is a one-shot timer on the main run loop
 * whose block runs only if the target still exists. The timers are listed under the target's
 * address, held weakly, so that cancellation can invalidate them all without keeping them alive.
 */
#include "platform/ui/application/DelayedPerform.h"

#include <map>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

// The pending timers by target. A fired or cancelled timer is invalid; the
// lists are pruned as requests are added.
std::map<const void*, std::vector<std::weak_ptr<Timer>>>& pendingRequests() {
    static std::map<const void*, std::vector<std::weak_ptr<Timer>>> requests;
    return requests;
}

}  // namespace

void performAfterDelay(const std::shared_ptr<const void>& target, double seconds, std::function<void()> block) {
    std::weak_ptr<const void> weak = target;
    // The timer holds the target only weakly, so it does not keep the target alive. If the target
    // is gone when the timer fires, the block is skipped.
    auto timer = Timer::make(seconds, false, [weak, block = std::move(block)](Timer&) {
        if (weak.lock()) block();
    });
    auto& requests = pendingRequests()[target.get()];
    // Fired, cancelled and destroyed timers are pruned before adding, so a target's list holds
    // only timers that are still pending.
    std::erase_if(requests, [](const std::weak_ptr<Timer>& entry) {
        auto pending = entry.lock();
        return !pending || !pending->isValid();
    });
    requests.push_back(timer);
    RunLoop::main().addTimer(timer, RunLoop::kCommonModes);
}

// Looks up by address alone. Every timer still pending is invalidated, and the target's whole
// entry is removed.
void cancelPreviousPerformRequests(const void* target) {
    auto& all = pendingRequests();
    auto it = all.find(target);
    if (it == all.end()) return;
    for (const auto& entry : it->second)
        if (auto timer = entry.lock()) timer->invalidate();
    all.erase(it);
}

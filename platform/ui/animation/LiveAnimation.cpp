/*
 * Holds the process-wide live-animation switch, a step counter and a weakly held list of stepped
 * layers. stepped() counts a step and records its layer once; takeSteppedLayers() returns the
 * living ones and empties the list.
 */
#include "platform/ui/animation/LiveAnimation.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/animation/Layer.h"

namespace LiveAnimation {

namespace {
bool enabled = false;
std::uint64_t stepCount = 0;
std::vector<std::weak_ptr<Layer>> steppedLayers;
}  // namespace

bool isEnabled() {
    return enabled;
}

void setEnabled(bool on) {
    enabled = on;
}

void stepped(Layer& layer) {
    ++stepCount;
    std::erase_if(steppedLayers, [](const std::weak_ptr<Layer>& kept) { return kept.expired(); });
    const auto same = [&](const std::weak_ptr<Layer>& kept) { return kept.lock().get() == &layer; };
    if (std::none_of(steppedLayers.begin(), steppedLayers.end(), same)) steppedLayers.push_back(layer.weak_from_this());
}

std::vector<std::shared_ptr<Layer>> takeSteppedLayers() {
    std::vector<std::shared_ptr<Layer>> layers;
    for (const auto& kept : steppedLayers)
        if (auto layer = kept.lock()) layers.push_back(std::move(layer));
    steppedLayers.clear();
    return layers;
}

PassWatch::PassWatch() : handled_(RunLoop::main().handledCount()), steps_(stepCount) {}

bool PassWatch::stepsAlone() const {
    const std::uint64_t steps = stepCount - steps_;
    // Handled items must equal steps exactly: two steps with three handled items returns false.
    return steps > 0 && RunLoop::main().handledCount() - handled_ == steps;
}

}  // namespace LiveAnimation

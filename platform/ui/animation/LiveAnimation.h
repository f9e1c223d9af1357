#pragma once

// Whether views animate by themselves on a timer of their own (a text
// field's blinking caret, a spinning activity indicator). Only a screen that
// someone watches turns it on (the browser display); elsewhere (tests, a run
// until idle) such views hold still and schedule nothing, so that they add
// no timer to the main loop.
//
// A step of such an animation (a blink, a turn) changes its view's pixels
// and nothing else: no text, no place, nothing a screen reader or the
// plain-text frame reads. Each step is counted, so that the main loop tells
// a pass that did nothing but such steps from one that may have changed
// what the screen says.

#include <cstdint>
#include <memory>
#include <vector>

class Layer;

namespace LiveAnimation {

bool isEnabled();
void setEnabled(bool enabled);

// Called by a view's timer for each step it takes, with the layer whose
// content the step redraws (main thread).
void stepped(Layer& layer);
// The layers stepped since the last take, each once.
std::vector<std::shared_ptr<Layer>> takeSteppedLayers();

// A pass of the main loop, watched from before it (main thread): whether
// all it handled was live animations' steps.
class PassWatch {
public:
    PassWatch();
    // At least one step, and nothing else (no block, no other timer, no
    // input): the screen's pixels may have changed, nothing more.
    bool stepsAlone() const;

private:
    std::uint64_t handled_ = 0;
    std::uint64_t steps_ = 0;
};

}  // namespace LiveAnimation

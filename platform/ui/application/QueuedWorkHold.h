#pragma once

// Whether the screen is drawn after a pass of the main loop, or held for the
// work that pass left queued on the main queue.
//
// A pass that handled something and left blocks queued (a search going on in
// slices, a completion posted by what a tap did) is followed at once by a
// pass that runs them, and what they change is drawn with what the first
// changed: a picture drawn in between costs its drawing, and the frame
// interval it starts holds the next picture back. The hold lasts a frame
// interval at most, so that work that keeps queuing more still shows as it
// goes; then the screen is drawn and the next hold starts afresh. A pass
// that did nothing but live animations' steps (a caret's blink) tells the
// screen so, unless a held pass before it did more.
//
// Main thread.

#include <chrono>
#include <optional>

class QueuedWorkHold {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::microseconds kLongest{1000000 / 60};

    // What the screen is told: whether a pass handled something since it
    // was last told, and whether all of that was live animations' steps.
    struct Told {
        bool handled = false;
        bool stepsAlone = false;
    };

    // After a pass that `handled` something (or not), left work `queued` (or
    // not) and did nothing but steps (or not), at `now`: nothing while the
    // screen waits for that work; else what to tell it.
    std::optional<Told> afterPass(bool handled, bool queued, bool stepsAlone, TimePoint now) {
        if (handled && queued) {
            if (!holding_) {
                holding_ = true;
                since_ = now;
            }
            if (now - since_ < kLongest) {
                handledWhileHeld_ = true;
                return std::nullopt;
            }
        }
        const Told told{handled || handledWhileHeld_, stepsAlone && !handledWhileHeld_};
        holding_ = false;
        handledWhileHeld_ = false;
        return told;
    }

private:
    bool holding_ = false;
    TimePoint since_{};
    bool handledWhileHeld_ = false;
};

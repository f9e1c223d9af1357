#pragma once

// Input from the browser display's page, as the phone's touch screen and
// keyboard deliver it: each message is read, checked and handed to the one
// event dispatcher of platform/ui. Messages are JSON objects with a "type":
//
//   {"type":"pointer","phase":"down"|"move"|"up"|"cancel","x":..,"y":..,"t":ms}
//       One finger on the screen (points; t in milliseconds), given to the
//       event dispatcher (platform/ui/input/EventDispatcher.h) on the window under
//       the finger where it went down (else the key window): it taps, double-taps,
//       presses, pans or follows the finger there.
//   {"type":"wheel","x":..,"y":..,"dx":..,"dy":..}
//       Scrolls the scroll view under the point, within its content.
//   {"type":"edit","location":n,"length":n,"text":".."}
//       Replaces a range (UTF-16 units) of the focused text field's text, as
//       the keyboard does (the field's delegate may refuse).
//   {"type":"key","key":"Enter"|"Backspace"|text}
//       Return to the focused text field; or to a responder that takes key
//       input: the text, a new line, or a deletion.
//   {"type":"key","key":"Escape"}
//       Closes the alert, menu or sheet on top as its Cancel or a tap
//       outside it does (View/ViewController::accessibilityPerformEscape).
//
// Main thread.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class EventDispatcher;

class DisplayInput {
public:
    DisplayInput();
    ~DisplayInput();
    DisplayInput(const DisplayInput&) = delete;
    DisplayInput& operator=(const DisplayInput&) = delete;

    // Handles one message; false with the reason when it is malformed, of
    // an unknown type, or an edit while no text field is being edited
    // (nothing happened then).
    bool handle(const nlohmann::json& message, std::string& reason);

private:
    std::unique_ptr<EventDispatcher> dispatcher_;
};

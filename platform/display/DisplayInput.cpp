/*
 * Reads each JSON message from the page, checks its fields and turns it into a call on the
 * platform's event dispatcher. Pointer messages go to the dispatcher this object owns, so one
 * touch's down, moves and up are handled by the same instance and must arrive in that order.
 * Wheel, edit and key messages go to static dispatcher functions and find their window or field
 * themselves. Any message that fails a check is rejected with a reason and leaves the interface
 * untouched.
 */
#include "platform/display/DisplayInput.h"

#include <cmath>

#include "platform/display/DisplayScreen.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/input/EventDispatcher.h"
#include "platform/ui/views/Window.h"

namespace {

using nlohmann::json;

// Coordinates, deltas and edit ranges above this size are rejected. An edit location of 2e6, for
// example, fails here before it is ever cast to size_t.
constexpr double kCoordinateLimit = 1e6;

// False when the key is missing, is not a number, is NaN or infinite, or is beyond the limit.
// `out` may already be written when it returns false.
bool readNumber(const json& message, const char* key, double& out) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return false;
    out = it->get<double>();
    return std::isfinite(out) && std::abs(out) <= kCoordinateLimit;
}

// A time stamp of the page's clock (milliseconds since the page opened):
// any finite one, as a window stays open for days; only its differences
// are used.
bool readTime(const json& message, const char* key, double& out) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return false;
    out = it->get<double>();
    return std::isfinite(out);
}

// Both coordinates must pass. Because the check short-circuits, y is never read when x fails.
bool readPoint(const json& message, Point& point) {
    return readNumber(message, "x", point.x) && readNumber(message, "y", point.y);
}

}  // namespace

// The dispatcher is held across messages because the touch in progress lives in it between "down"
// and "up".
DisplayInput::DisplayInput() : dispatcher_(std::make_unique<EventDispatcher>()) {}

DisplayInput::~DisplayInput() = default;

bool DisplayInput::handle(const json& message, std::string& reason) {
    // Calling find on a non-object is avoided, so an array or a number takes the "no type" path.
    auto type = message.is_object() ? message.find("type") : message.end();
    if (!message.is_object() || type == message.end() || !type->is_string()) {
        reason = "no type";
        return false;
    }
    const std::string kind = type->get<std::string>();
    if (kind == "pointer") {
        Point point;
        double time = 0;
        auto phase = message.find("phase");
        if (!readPoint(message, point) || !readTime(message, "t", time) || phase == message.end() ||
            !phase->is_string()) {
            reason = "a pointer message needs a phase, x, y and t";
            return false;
        }
        const std::string which = phase->get<std::string>();
        if (which == "down") {
            // The finger goes to the window under it (else the key window)
            // and stays with it until it lifts.
            auto window = DisplayScreen::windowAtPoint(point);
            if (!window) window = Application::shared().keyWindow();
            dispatcher_->touchDown(window, point, time);
        } else if (which == "move")
            dispatcher_->touchMoved(point, time);
        else if (which == "up") {
            const auto key = message.find("key");
            // The key flag counts only when it is present as a boolean true. A missing flag or one
            // of another type reads as false.
            dispatcher_->touchUp(point, time, key != message.end() && key->is_boolean() && key->get<bool>());
        } else if (which == "cancel")
            dispatcher_->touchCancelled();
        else {
            reason = "unknown pointer phase";
            return false;
        }
        return true;
    }
    if (kind == "wheel") {
        Point point, delta;
        if (!readPoint(message, point) || !readNumber(message, "dx", delta.x) || !readNumber(message, "dy", delta.y)) {
            reason = "a wheel message needs x, y, dx and dy";
            return false;
        }
        // A wheel message over no window still counts as handled, even though nothing scrolls.
        if (auto window = DisplayScreen::windowAtPoint(point)) EventDispatcher::scroll(*window, point, delta);
        return true;
    }
    if (kind == "edit") {
        double location = 0, length = 0;
        auto text = message.find("text");
        // Both values are checked to be non-negative and within the limit, so the casts below
        // cannot wrap. A fractional value is truncated, so a location of 2.7 becomes 2.
        if (!readNumber(message, "location", location) || !readNumber(message, "length", length) || location < 0 ||
            length < 0 || text == message.end() || !text->is_string()) {
            reason = "an edit message needs location, length and text";
            return false;
        }
        if (!EventDispatcher::editFocusedText({static_cast<std::size_t>(location), static_cast<std::size_t>(length)},
                                              text->get<std::string>())) {
            // The field it was typed for has gone (ended editing or left the screen).
            reason = "no text field is being edited";
            return false;
        }
        return true;
    }
    if (kind == "key") {
        auto key = message.find("key");
        if (key == message.end() || !key->is_string() || key->get<std::string>().empty()) {
            reason = "a key message needs a key";
            return false;
        }
        const std::string name = key->get<std::string>();
        // Escape is the only key name handled apart. Every other non-empty name, "Enter" included,
        // goes to keyPressed.
        if (name == "Escape")
            EventDispatcher::escape(DisplayScreen::visibleWindows());
        else
            EventDispatcher::keyPressed(name);
        return true;
    }
    reason = "unknown type \"" + kind + "\"";
    return false;
}

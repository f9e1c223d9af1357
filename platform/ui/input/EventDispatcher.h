#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/ui/drawing/Geometry.h"

class LongPressGestureRecognizer;
class PanGestureRecognizer;
class View;
class Window;

// What a tap of a series reaches: the tap recognisers and the view (a lone
// tap, the second of a double tap), only the recognisers (a first tap held
// back by a recogniser waiting for a second one), or only the view (that tap
// once the recogniser has given up on the second).
enum class TapReach { RecognizersAndView, RecognizersOnly, ViewOnly };

// The one way input reaches the interface. A finger on a window goes
// touch → window → hit-test → recognisers → control:
//
//   touchDown / touchMoved / touchUp / touchCancelled
//       One finger over time, in screen coordinates (time in milliseconds
//       of the sender's clock; only differences count). A view
//       that follows a finger itself (TouchHandling) gets the touches;
//       otherwise a finger held still on a long-press recogniser past its
//       minimum duration presses it (the recogniser follows the finger to its
//       lift); a finger that lifts within a few points of where it went down
//       taps there, the second of two such taps close in time and place
//       double-taps. One that travels further pans as it moves: the pan
//       recogniser that takes the movement so far (panRecognizer) begins where
//       the finger went down, changes with every move (translation, location
//       and the velocity over its last tenth of a second) and ends when the
//       finger lifts, with that velocity (none when it rested first), or is
//       cancelled. A first tap that a double-tap recogniser holds back
//       reaches the view once the time for a second one has passed, or before
//       a drag that follows it.
//
// The gestures below (tapInSeries, pan, drag) are what the finger's state
// machine delivers once it knows what the finger did; they are also the way
// a whole gesture is given at once. Every recogniser's state is moved here
// and nowhere else. Keys and text go to the key window's first responder.
//
// Main thread; nothing here sleeps: time is the run loop's timers.
class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // --- One finger over time ---
    // A finger down at a point of the screen on a window (it stays with that
    // window, where its frame places it, until it lifts); a finger already
    // down is cancelled first.
    void touchDown(const std::shared_ptr<Window>& window, Point point, double time);
    void touchMoved(Point point, double time);
    // `alone`: the lift ends a tap of its own (a key's activation), which
    // never pairs with another into a double tap.
    void touchUp(Point point, double time, bool alone = false);
    void touchCancelled();

    // --- Whole gestures ---
    // A tap at a point of `root` (a window or any view, in its coordinates):
    // the touched view is found by hit-testing; the first enabled tap
    // recogniser on it or its ancestors whose delegate lets it begin
    // recognises (others too when the delegates allow simultaneous
    // recognition); without one, the nearest enabled control gets the tap; a
    // tap inside a table cell with no control under it taps the row
    // (TableView::userTapRow). Returns whether anything took it.
    static bool tap(View& root, Point point);
    // One tap at a point of `root` that completes `taps` taps in a row there
    // (the second tap of a double tap completes 2): the tap recognisers that
    // need that many taps recognise and, unless one of them cancels the
    // touches, the tap reaches the touched control or table row, as `reach`
    // says. tap() is tapInSeries(root, point, 1).
    static bool tapInSeries(View& root, Point point, std::int64_t taps, TapReach reach = TapReach::RecognizersAndView);
    // Whether a recogniser at that point that needs two taps holds a first
    // tap back from the view (delaysTouchesBegan) until it gives up on the second.
    static bool doubleTapDelaysTouches(View& root, Point point);
    // The first enabled long-press recogniser on the view touched at a point
    // of `root` or its ancestors that may begin there (its location set), or null.
    static std::shared_ptr<LongPressGestureRecognizer> longPressRecognizer(View& root, Point point);
    // The pan recogniser a finger that went down at a point of `root` and has
    // moved by `translation` begins: the first enabled one on the touched view
    // or its ancestors that may begin for that movement (a scroll view's
    // declines a mostly sideways drag when its content is not wider than it),
    // or null. Its translation and velocity are left at zero and its location
    // at the start (in its view's coordinates).
    static std::shared_ptr<PanGestureRecognizer> panRecognizer(View& root, Point start, Point translation,
                                                               Point velocity = {});
    // A drag of one finger from a point of `root` by a translation, ending
    // with a velocity (points per second): the recogniser panRecognizer()
    // chooses for the whole movement goes through Began, `steps` Changed
    // states and Ended. Returns whether a recogniser took it.
    static bool pan(View& root, Point start, Point translation, Point velocity = {}, int steps = 1);
    // Drags a given pan recogniser from a point of its view by a translation
    // in `steps` Changed states, ending with a velocity (an edge swipe whose
    // recogniser is known).
    static void drag(PanGestureRecognizer& recognizer, Point start, Point translation, Point velocity, int steps = 1);

    // --- Wheel and keys ---
    // Scrolls the scroll view under a point of a window, within its content.
    static void scroll(Window& window, Point point, Point delta);
    // Replaces a range (UTF-16 units, clamped to the text) of the focused
    // text field's text, as the keyboard does (the field's delegate may
    // refuse); false when no text field is being edited.
    static bool editFocusedText(Range range, const std::string& text);
    // A key for the key window's first responder: "Enter" is Return to a text
    // field; to a responder that takes key input (KeyInput) it is a new line,
    // "Backspace" a deletion and anything else the text itself.
    static void keyPressed(const std::string& key);
    // Escape closes what lies on top of `windows` (bottom to top), as a tap
    // outside it or its Cancel does: an alert view in a window of its own,
    // else the controller presented last over the topmost window that
    // presents one, else the Cancel the topmost screen shows. False when
    // nothing closes.
    static bool escape(const std::vector<std::shared_ptr<Window>>& windows);

private:
    struct Finger;
    std::unique_ptr<Finger> finger_;
};

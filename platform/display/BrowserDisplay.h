#pragma once

// The program's screen: the app's windows shown in a web browser on this
// machine (DisplayServer serves them), and the page's pointer, wheel and
// keyboard input delivered as touches, scrolls and key input (DisplayInput).
//
// After a pass of the main loop that handled anything (input included), the
// screen is drawn at the device scale, at most 60 times a second (while only
// an animation runs, once a frame interval; a pass that handed input on to
// the next one leaves the drawing to that one; what a press, a release, a key
// or an edit changed is drawn at once, however soon after the frame before,
// and the interval runs from there); when its picture or its
// accessible elements changed, the frame goes to the page (DisplayFrame): a
// header of JSON {"width", "height", "scale", "elements", "animating"}
// (points; see DisplayScreen::accessibleElements; "animating" is true while
// the screen changes without input: an animation, a transition or an
// animation's completion is under way, or the pass that drew the frame
// handled something and left work queued on the main loop, or native code
// waits on a page's answer to an evaluation (WebFrames::awaitsAnswers); a
// frame follows that says false)
// and PNGs. "elements" and "webFrames" (the web frames' state, see
// WebFrames) come only when they differ from those of the frame before: a
// frame without them leaves the page's as they are. A frame that stands
// alone always carries both.
//
// A pass that did nothing but live animations' steps (a caret's blink, see
// LiveAnimation) changed pixels alone: its frame reads neither the
// elements nor the web frames anew. The picture is drawn anew only where the layers changed
// (LayerDamage: what moved, came, went or asked to be redrawn), over the
// picture of the frame before; the rest is kept, and only the drawn part is
// compared with that picture. With MEMORANT_DISPLAY_VERIFY set, every
// picture is also drawn whole and compared (a channel more than one step
// apart; drawing the same screen twice may round an edge one step
// otherwise): a difference is logged as an
// error ("Display: ERROR: a picture drawn in part differs from the whole
// one at WxH+X+Y...") and counted in the header ("redrawMismatches").
// A frame holds only what changed since the frame before: content that
// moved (a list scrolled, rows shifted) as copies of what the page has, and
// the rectangles whose pixels are new; the whole picture when more than half
// of it is new or its size changed, and for a page that does not have the
// frame before (a new or reloaded one, or one that skipped frames: the server
// has the whole picture made for it).
//
// Input messages are handled on the main thread in the order they came; a
// malformed or unknown one is logged once (one line) and ignored, and beyond
// a bound of messages waiting for the main thread the newest are dropped
// (logged). Main thread, but for what the server does on its own.

#include <chrono>
#include <memory>
#include <string>

#include "platform/display/DisplayServer.h"
#include "platform/foundation/Error.h"

class BrowserDisplay {
public:
    // Messages the main thread has not taken yet past which the connections
    // stop reading (until it has taken half of them).
    static constexpr std::size_t kMaxPendingMessages = 256;
    static constexpr std::size_t kMaxFrameBytes = 64 * 1024 * 1024;

    struct Options {
        int port = 0;
        double scale = 2;
        // The page's folder; empty: "display" in the main bundle's resources.
        std::string pageDirectory;
    };

    BrowserDisplay();
    ~BrowserDisplay();
    BrowserDisplay(const BrowserDisplay&) = delete;
    BrowserDisplay& operator=(const BrowserDisplay&) = delete;

    bool start(const Options& options, Error* error = nullptr);
    DisplayServer& server();
    // Where the log lines go (the server's too); stderr by default.
    void setLogSink(DisplayServer::LogSink sink);

    // Told after each pass of the main loop, with whether it handled anything
    // and whether that was live animations' steps alone.
    void passEnded(bool handledSomething, bool stepsAlone = false);
    // How long the main loop may wait for input before a frame is due.
    std::chrono::milliseconds maximumWait(std::chrono::milliseconds wait) const;
    // Frames sent so far.
    std::size_t framesSent() const;

    // As the program quits: asks the page that speaks for the card pages to
    // send what they still hold (WebFrames::askForWhatPagesHold); the main
    // loop runs until pagesHaveSaidAll, for a while at most.
    void askPagesForWhatTheyHold();
    bool pagesHaveSaidAll() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

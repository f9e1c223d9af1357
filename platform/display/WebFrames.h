#pragma once

// The web views of the browser display: each document a web view loads runs
// for real in a frame of the display page (resources/display/frames.js), a
// sandboxed <iframe> placed where the web view is on the screen. This is the
// page engine (PageEngine) while the display runs.
//
// - Documents are served by the display's server under a capability path of
//   their own, "/frame/<32 hexadecimal digits>/", made for each load and
//   never the run's token: the document itself (the HTML as the app loaded
//   it, with the engine's script and the user scripts added as scripts of
//   that path), the files of the folder it may read (the base URL's folder,
//   or loadFileURL's read-access folder; nothing outside it, no "..", no
//   symbolic link leading out), and "_scheme/<URL>" for the URL schemes the
//   configuration registers, answered by their URLSchemeHandler on the main
//   thread. Every answer carries a strict Content-Security-Policy: scripts
//   and styles of the path itself only, no connections, no frames, no forms,
//   sandboxed, and only the display page may frame it.
// - State() goes to the page with each frame (the header's "webFrames"):
//   {"engine", "frames": [{"id", "src", "visible", "x", "y", "width",
//   "height", "clip": {"x", "y", "width", "height"}, "page": {"x", "y",
//   "width", "height"}, "handlers": [names registered now]}],
//   "evaluations": [{"frame", "id", "script"}], "tap", "drain"}, in screen points: "clip"
//   is the part of the web view that shows, "page" where its page lays
//   itself out (the web view less the bars over its edges; a part cut off
//   by a clipping ancestor or the screen stays, unseen, so that the page
//   moves with its web view rather than fitting itself into what shows).
//   A page that introduces itself for the first time (a new tab, or one
//   reloaded or reopened, whose page process may have died) starts every
//   document anew from what was loaded: whatever a shown document had
//   changed in itself is not in it. It joins (speaks for the frames, and
//   the documents start again) only once what the messages before its
//   introduction set off has reached native code, so that the last report
//   of a tab that went as it was reloaded is in what the documents start from. Each web view whose document a page had
//   shown is told so (WebView::webContentProcessDidTerminate), so that a page
//   being edited loads itself again from what native code holds.
//   Every page (each tab showing the window) shows every frame and runs its
//   evaluations; the page that introduced itself last ("engine") speaks for
//   them, so that what a document says reaches the app once, not once a
//   tab. When a page goes (pageLeft), the engine is none until one of the
//   pages left introduces itself; a page introduces itself when it starts,
//   when no page speaks for the frames, and when the user turns to it.
// - The page's messages ({"type": "web", ...}, see handle) are validated like
//   any input: the engine's tab, a frame and document that exist now, an
//   evaluation of that frame still waiting, a handler name registered now,
//   a body within the JSON bounds. What passes reaches the web view's page on
//   the main thread as ScriptedPage would deliver it.
// - While a field of a frame's page has the focus and the frame shows, the
//   web view's inputAccessoryView (the card editor's formatting toolbar)
//   shows above the keyboard (InputAccessory), as on the phone while an
//   element of a page is edited; it goes when the field loses the focus,
//   the frame goes from view, its document is replaced or its web view
//   leaves the window (a detail pane replaced while its page is edited).
// - An evaluation that no page answers within kEvaluationTimeout (counted
//   from when it was made, or from when a page last introduced itself)
//   completes with an error; the main loop never waits on a page.
//
// Main thread, but for serve (the server's thread).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/display/DisplayServer.h"
#include "platform/foundation/Error.h"
#include "platform/web/PageEngine.h"

class WebFrames : public PageEngine, public std::enable_shared_from_this<WebFrames> {
public:
    static constexpr std::chrono::seconds kEvaluationTimeout{10};
    static constexpr std::chrono::seconds kSchemeTaskTimeout{30};
    static constexpr const char* kPathPrefix = "/frame/";
    // The largest message of a frame the page sends (its JSON text, in
    // bytes): a card's HTML with an image inline (an editor's image is at
    // most 850 points wide) fits. The display's socket takes a little more,
    // so that the page's own refusal, which it reports, comes first.
    static constexpr std::size_t kMaxMessageBytes = 3 * 1024 * 1024;
    static constexpr std::size_t kSocketMessageBytes = kMaxMessageBytes + 64 * 1024;
    // The largest text a paste into a frame's field takes (as JSON, in
    // bytes): the page's report of the field's text must fit a message. A
    // larger one is not pasted, and an alert says so.
    static constexpr std::size_t kMaxPasteBytes = kMaxMessageBytes / 2;

    using LogSink = std::function<void(const std::string& line)>;

    // engineScript: the text of the script that makes a document a frame
    // (resources/display/frame-engine.js).
    WebFrames(std::string engineScript, LogSink log);
    ~WebFrames() override;
    // The server's port, for the policy's frame-ancestors (set once it listens).
    void setPort(int port);

    void webViewStartedDocument(WebView& webView) override;
    void webViewEvaluated(WebView& webView, std::size_t index) override;
    void webViewWillLeaveWindow(WebView& webView) override;

    // What the page needs to show the frames now; forgets web views that are gone.
    nlohmann::json state();
    // Whether native code waits on a page's answer to an evaluation (one
    // made with a completion, for a frame that has its document): what it
    // does with the answer may change the screen (the card editor's text
    // colours show once the page has said which colour the text has).
    bool awaitsAnswers() const;
    // One message of the page:
    //   {"type":"web","tab":T,"kind":"hello"}
    //   {"type":"web","tab":T,"frame":N,"doc":SRC,"kind":"message","name":S,"body":JSON}
    //   {"type":"web","tab":T,"frame":N,"doc":SRC,"kind":"result","id":N[,"value":JSON]|[,"error":S[,"code":N]]}
    //   {"type":"web","tab":T,"frame":N,"doc":SRC,"kind":"event","event":"DOMContentLoaded"|"load"}
    //   {"type":"web","tab":T,"frame":N,"doc":SRC,"kind":"pasteboard","text":S} (the user's paste,
    //     copy or cut in a field the page edits; taken only while the frame edits, and only from a
    //     web view made for editing)
    //   ... "kind":"pasteboard","refusedBytes":N (the page pasted nothing: the text was over
    //     kMaxPasteBytes; an alert says so)
    //   {"type":"web","tab":T,"frame":N,"doc":SRC,"kind":"editing","editing":B} (a field of the
    //     page has the focus, or none has: the web view's input accessory view shows while one has)
    //   {"type":"web","tab":T,"kind":"drained","id":N} (the page sent all its frames held; see
    //     askForWhatPagesHold)
    //   {"type":"web","tab":T,"frame":N,"doc":SRC,"kind":"refused","message":S,"bytes":N} (the page
    //     did not send a message of the frame's over kMaxMessageBytes: logged)
    // False with the reason when it is malformed or not for anything that
    // exists now (nothing happened then).
    bool handle(const nlohmann::json& message, std::string& reason);
    // A request of the server (server's thread): false when the target is not
    // a frame's path.
    bool serve(const std::string& target, const DisplayServer::Responder& respond);

    // A page (a tab) went: the pages left choose which one speaks for the frames.
    void pageLeft();

    // The page's tap (a lift of the pointer, named by the page) has been
    // answered: the state's "tap" names it, so that a page that waits to
    // give the focus back to a frame edited knows that what the tap did
    // there (a formatting command) is in the state's evaluations.
    void tapAnswered(const std::string& name);

    // Asks the page that speaks for the frames for all its frames still hold
    // to say: the state's "drain" (a number new with each ask) has the page
    // send what it held back and what was on its way from the frames, then
    // {"type":"web","tab":T,"kind":"drained","id":N}. The program asks as it
    // quits, so that what the user typed last is saved.
    void askForWhatPagesHold();
    // Whether that page has answered the last ask (true when no page speaks
    // for the frames, or none was asked).
    bool pagesHaveSaidAll() const;

    // The error an evaluation gets when no page answered it in time.
    static Error timeoutError();
    // kEvaluationTimeout unless set (tests).
    void setEvaluationTimeout(std::chrono::milliseconds timeout);

private:
    struct Document;
    struct Frame;
    struct Evaluation;

    Frame& frameFor(WebView& webView);
    void tellPasteTooLarge(WebView& webView, std::int64_t bytes);
    // Shows or takes away the web view's input accessory view.
    void setEditing(Frame& frame, WebView& webView, bool editing);
    std::shared_ptr<const Document> documentForCapability(const std::string& capability) const;
    void serveScheme(const std::shared_ptr<const Document>& document, const std::string& urlText,
                     const DisplayServer::Responder& respond);
    // A page new to the program speaks for the frames from now on, and the
    // documents a page had shown start again.
    void join(const std::string& tab);
    void expireEvaluations();
    void scheduleExpiry();

    const std::string engineScript_;
    std::atomic<int> port_{0};
    LogSink log_;

    // Main thread.
    std::map<const WebView*, Frame> frames_;
    std::vector<Evaluation> evaluations_;
    std::int64_t nextFrameId_ = 1;
    std::int64_t nextEvaluationId_ = 1;
    std::string engineTab_;
    std::chrono::steady_clock::time_point engineSince_{};
    bool expiryScheduled_ = false;
    // The pages (tabs) that introduced themselves, up to a bound.
    std::set<std::string> pagesSeen_;
    // Pages new to the program that introduced themselves and join once the
    // messages before them have reached native code.
    std::set<std::string> joiningPages_;
    std::string answeredTap_;
    std::int64_t drainAsked_ = 0;
    std::int64_t drainAnswered_ = 0;
    std::chrono::milliseconds evaluationTimeout_ = kEvaluationTimeout;

    // Shared with the server's thread.
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Document>> documents_;
};

/*
 * Tests how WebFrames serves each web view's document, its engine and user scripts, its folder's
 * files and its custom schemes under a per-document path, and how it checks and routes the JSON
 * messages that pages send back. SetUp builds a temporary folder with symlinks that point out of
 * it, installs a WebFrames as the current page engine, and loads one HTML document into a web view
 * with a message handler, two user scripts and a scheme handler. Tests read the served answers
 * through get(), which runs the main loop until serve answers. They send messages through handle()
 * in envelopes that fromFrame() fills, and they observe results through state(), the recorded
 * handler calls, the log and the views.
 */
#include "platform/display/WebFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/ui/input/Pasteboard.h"
#include "platform/ui/views/Window.h"
#include "platform/web/ScriptedPage.h"
#include "platform/web/WebView.h"
#include "support/MainLoop.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Keeps every script message it receives, as name and body in arrival order, so tests can count
// deliveries and check what native code was given.
class RecordingHandler : public ScriptMessageHandler {
public:
    void userContentController(UserContentController&, const ScriptMessage& message) override {
        messages.emplace_back(message.name(), message.body());
    }
    std::vector<std::pair<std::string, Value>> messages;
};

// Answers every task at once with a three-byte PNG response and records each requested URL. Tests
// read the record to learn whether a scheme request actually reached the handler.
class ImageSchemeHandler : public URLSchemeHandler {
public:
    void webViewStartURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        requested.push_back(task->request().url.absoluteString());
        task->didReceiveResponse({task->request().url, "image/png", 3, std::nullopt});
        task->didReceiveData(dataFromString("PNG"));
        task->didFinish();
    }
    void webViewStopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>&) override {}
    std::vector<std::string> requested;
};

// Writes the text through a temporary stream, which is closed and flushed at the end of the
// statement.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

class WebFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so runs in separate processes keep separate
        // folders. Anything left under that name is removed before the tree is rebuilt.
        root = fs::temp_directory_path() / ("web-frames-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "page" / "sub");
        writeFile(root / "page" / "style.css", "body{}");
        writeFile(root / "page" / "sub" / "deep.txt", "deep");
        writeFile(root / "secret.txt", "secret");
        // link points back at root and escape.txt at the secret file outside page. The read tests
        // use both to check that a symlink cannot lead out of the folder the document may read.
        fs::create_directory_symlink(root, root / "page" / "link");
        fs::create_symlink(root / "secret.txt", root / "page" / "escape.txt");

        // The engine text given here is expected to reappear inside the served engine.js. Every
        // line WebFrames logs lands in log, which the refused-size test reads.
        frames = std::make_shared<WebFrames>("/* engine */", [this](const std::string& line) { log.push_back(line); });
        frames->setPort(4242);
        // Installed before the web view is made, so that the view's document appears as frames[0]
        // in state(). TearDown uninstalls it.
        PageEngine::setCurrent(frames);

        WebViewConfiguration configuration;
        // The handler name "probe" and the scheme "card-attachment" below are expected to be
        // listed in the served engine.js.
        configuration.userContentController()->addScriptMessageHandler(handler, "probe");
        configuration.userContentController()->addUserScript(
            UserScript("window.started = 1;", UserScriptInjectionTime::AtDocumentStart, true));
        configuration.userContentController()->addUserScript(
            UserScript("window.ended = 1;", UserScriptInjectionTime::AtDocumentEnd, true));
        configuration.setURLSchemeHandler(images, "card-attachment");
        webView = WebView::create(Rect(0, 0, 100, 100), configuration);
        // The document's own policy allows only script-src 'self'. The first test expects the
        // served copy to have 'unsafe-eval' added to it. The base URL is the page folder, which
        // gives the document a folder it may read.
        webView->loadHTMLString(
            "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
            "'none'; script-src 'self'\"></head><body><img src=\"card-attachment://a.png\"></body></html>",
            URL::fileURLWithPath((root / "page").string(), true));
        // src is the path the document is served under. base is src up to and including its last
        // '/', so for "/frame/<32 chars>/doc" base is "/frame/<32 chars>/". Every file, script and
        // scheme URL is built on it.
        src = frames->state()["frames"][0]["src"].get<std::string>();
        base = src.substr(0, src.rfind('/') + 1);
        // Makes tab-a the page that speaks for the frames. fromFrame addresses every message from
        // tab-a, so messages would be refused without this step.
        introduce("tab-a");
    }

    void TearDown() override {
        PageEngine::setCurrent(nullptr);
        fs::remove_all(root);
    }

    // The answer to a GET of the target, once it comes (scheme URLs answer
    // from the main loop).
    DisplayServer::Response get(const std::string& target) {
        // The answer lives in a shared_ptr because the callback may run later from the main loop.
        // If no answer comes in time, a response with status 0 is returned, which fails any status
        // check.
        auto answer = std::make_shared<std::optional<DisplayServer::Response>>();
        // serve returns true only when it takes the target as its own, so this also checks that
        // the target is a frame path.
        EXPECT_TRUE(frames->serve(target, [answer](DisplayServer::Response response) { *answer = response; }));
        EXPECT_TRUE(memorant_test::runMainLoopUntil([&] { return answer->has_value(); }));
        return answer->value_or(DisplayServer::Response{0, "", "", {}});
    }

    // A page introduces itself; a new one speaks for the frames once the
    // main loop has run what came before it.
    void introduce(const std::string& tab) {
        // A hello carries only type, tab and kind; it names no frame or document. The wait below
        // lasts until state() reports this tab as the engine.
        ASSERT_TRUE(frames->handle(json{{"type", "web"}, {"tab", tab}, {"kind", "hello"}}, reason)) << reason;
        ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return frames->state()["engine"] == tab; }));
    }

    // Completes a message with the envelope of the test's own document: type, tab-a, the frame id
    // whose src matches, and src as doc. If no frame matches, "frame" stays unset.
    json fromFrame(json message) {
        message["type"] = "web";
        message["tab"] = "tab-a";
        // (The frame of the test's web view, among any others made since.)
        const json state = frames->state();
        for (const json& frame : state["frames"])
            if (frame["src"] == src) message["frame"] = frame["id"];
        message["doc"] = src;
        return message;
    }

    fs::path root;
    std::vector<std::string> log;
    std::shared_ptr<WebFrames> frames;
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<ImageSchemeHandler> images = std::make_shared<ImageSchemeHandler>();
    std::shared_ptr<WebView> webView;
    std::string src;
    std::string base;
    std::string reason;
};

// Returns the value of the first header whose name matches exactly, or an empty string when there
// is none.
std::string header(const DisplayServer::Response& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return {};
}

TEST_F(WebFramesTest, ServesTheDocumentWithItsEngineAndUserScriptsUnderAPathOfItsOwn) {
    EXPECT_EQ(base.rfind("/frame/", 0), 0u);
    // The base is "/frame/", then a 32-character segment, then a slash: 7 + 32 + 1 = 40
    // characters.
    EXPECT_EQ(base.size(), std::string("/frame/").size() + 32 + 1);

    const auto document = get(src);
    ASSERT_EQ(document.status, 200);
    EXPECT_EQ(document.contentType, "text/html; charset=utf-8");
    // The engine and the document-start script come first in the head, the
    // document-end script after everything; the page's own policy allows
    // evaluations.
    const std::string& html = document.body;
    const auto engine = html.find("<script src=\"" + base + "_engine/engine.js\"></script>");
    const auto start = html.find("<script src=\"" + base + "_engine/user/0.js\"></script>");
    const auto end = html.find("<script src=\"" + base + "_engine/user/1.js\"></script>");
    // The engine tag must start right after "<head>", which is 6 characters long. So nothing in
    // the head can run before it.
    EXPECT_EQ(engine, html.find("<head>") + 6);
    EXPECT_LT(engine, start);
    EXPECT_LT(html.find("</html>"), end);
    EXPECT_NE(html.find("script-src 'unsafe-eval' 'self'"), std::string::npos) << html;
    const std::string policy = header(document, "Content-Security-Policy");
    // The response header must sandbox the document and forbid network, frames and forms.
    // frame-ancestors names only the local hosts on the port SetUp set, 4242.
    for (const char* part : {"sandbox allow-scripts", "connect-src 'none'", "frame-src 'none'", "form-action 'none'",
                             "frame-ancestors http://127.0.0.1:4242 http://localhost:4242"})
        EXPECT_NE(policy.find(part), std::string::npos) << part;

    EXPECT_EQ(get(base + "_engine/user/0.js").body, "window.started = 1;");
    EXPECT_EQ(get(base + "_engine/user/1.js").body, "window.ended = 1;");
    // Only two user scripts were added, at indexes 0 and 1, so index 2 finds nothing.
    EXPECT_EQ(get(base + "_engine/user/2.js").status, 404);
    const std::string engineScript = get(base + "_engine/engine.js").body;
    // The engine script carries a JSON description of the registered handler names and schemes,
    // followed by the engine text given to the constructor.
    EXPECT_NE(engineScript.find("\"handlers\":[\"probe\"]"), std::string::npos) << engineScript;
    EXPECT_NE(engineScript.find("\"schemes\":[\"card-attachment\"]"), std::string::npos);
    EXPECT_NE(engineScript.find("/* engine */"), std::string::npos);
}

TEST_F(WebFramesTest, ReadsOnlyInsideTheFolderTheDocumentMayRead) {
    // A path passes only if it names a real file inside the page folder with no dot segments. That
    // holds even when a path would resolve back inside ("sub/../style.css") and when the dots are
    // percent-encoded in either case. Symlinks that lead out, missing files and the empty path all
    // give 404.
    const std::vector<std::pair<std::string, int>> cases = {
        {"style.css", 200},         {"sub/deep.txt", 200},
        {"sub/../style.css", 404},  {"../secret.txt", 404},
        {"%2e%2e/secret.txt", 404}, {"sub/%2E%2E/%2E%2E/secret.txt", 404},
        {"link/secret.txt", 404},   {"escape.txt", 404},
        {"missing.css", 404},       {"", 404},
    };
    for (const auto& [path, status] : cases) EXPECT_EQ(get(base + path).status, status) << path;
    EXPECT_EQ(get(base + "style.css").body, "body{}");
    // A well-formed path whose 32-character segment belongs to no document is also refused.
    EXPECT_EQ(get("/frame/00000000000000000000000000000000/style.css").status, 404);
    // A target outside the frame paths is not claimed at all: serve returns false rather than
    // answering 404.
    EXPECT_FALSE(frames->serve("/display.js", [](DisplayServer::Response) {}));

    // A new document gets a new path; the old one is gone.
    webView->loadHTMLString("<p>next</p>", std::nullopt);
    EXPECT_EQ(get(src).status, 404);
    const std::string next = frames->state()["frames"][0]["src"].get<std::string>();
    EXPECT_NE(get(next).body.find("<p>next</p>"), std::string::npos);
    // This document was loaded without a base URL, so it has no folder it may read, even in the
    // same place as before.
    EXPECT_EQ(get(next.substr(0, next.rfind('/') + 1) + "style.css").status, 404);
}

TEST_F(WebFramesTest, ServesTheRegisteredSchemesThroughTheirHandlers) {
    // A scheme request is the frame path plus "_scheme/" and the full URL. The handler is given
    // that URL as written and answers through WebFrames with its own type and bytes.
    const auto image = get(base + "_scheme/card-attachment://a.png");
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.contentType, "image/png");
    EXPECT_EQ(image.body, "PNG");
    EXPECT_EQ(images->requested, std::vector<std::string>{"card-attachment://a.png"});
    // Only schemes registered on the view's configuration pass; file URLs and other schemes are
    // refused with 404.
    EXPECT_EQ(get(base + "_scheme/file:///etc/passwd").status, 404);
    EXPECT_EQ(get(base + "_scheme/other://a.png").status, 404);
}

TEST_F(WebFramesTest, PassesOnlyTheEngineTabsMessagesToRegisteredHandlers) {
    // The body refers to the image through its served localhost URL on the port from SetUp.
    json message = fromFrame(
        {{"kind", "message"},
         {"name", "probe"},
         {"body", {{"html", "<img src=\"http://localhost:4242" + base + "_scheme/card-attachment://a.png\">"}}}});
    // handle accepts the message at once, but the handler only sees it once the main loop runs,
    // hence the wait below.
    ASSERT_TRUE(frames->handle(message, reason)) << reason;
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return handler->messages.size() == 1; }));
    EXPECT_EQ(handler->messages[0].first, "probe");
    // Native code gets the scheme's URL as the document has it.
    EXPECT_EQ(handler->messages[0].second["html"].stringValue(), "<img src=\"card-attachment://a.png\">");

    // Each of these must be refused with a reason: an unregistered name, a tab that does not speak
    // for the frames, a stale doc, an unknown frame id, a body nested 100 arrays deep, an unknown
    // kind, and a result for an id nothing waits on.
    const std::vector<std::pair<const char*, json>> refused = {
        {"no such handler", fromFrame({{"kind", "message"}, {"name", "other"}, {"body", 1}})},
        {"another tab",
         [&] {
             json m = fromFrame({{"kind", "message"}, {"name", "probe"}, {"body", 1}});
             m["tab"] = "tab-b";
             return m;
         }()},
        {"an old document",
         [&] {
             json m = fromFrame({{"kind", "message"}, {"name", "probe"}, {"body", 1}});
             m["doc"] = "/frame/x/_document.html";
             return m;
         }()},
        {"no such frame",
         [&] {
             json m = fromFrame({{"kind", "message"}, {"name", "probe"}, {"body", 1}});
             m["frame"] = 999;
             return m;
         }()},
        {"a body too deep", fromFrame({{"kind", "message"},
                                       {"name", "probe"},
                                       {"body", json::parse(std::string(100, '[') + std::string(100, ']'))}})},
        {"an unknown kind", fromFrame({{"kind", "navigate"}})},
        {"a result for no evaluation", fromFrame({{"kind", "result"}, {"id", 1}, {"value", 1}})},
    };
    for (const auto& [what, bad] : refused) {
        reason.clear();
        EXPECT_FALSE(frames->handle(bad, reason)) << what;
        EXPECT_FALSE(reason.empty()) << what;
    }
    // Running the main loop out proves that none of the refused messages was queued for the
    // handler: the count stays at the one from before.
    memorant_test::drainMainLoop();
    EXPECT_EQ(handler->messages.size(), 1u);

    // A second page that introduces itself runs the frames from then on.
    introduce("tab-b");
    // The same message that passed before is now refused, because tab-a no longer speaks for the
    // frames.
    EXPECT_FALSE(frames->handle(message, reason));
}

TEST_F(WebFramesTest, EvaluationsEndWithTheirValueTheirErrorOrATimeOut) {
    // One slot per evaluation. Each completion stores its value and error at its own index and
    // counts itself in ended.
    std::vector<std::pair<std::optional<Value>, std::optional<Error>>> outcomes(3);
    int ended = 0;
    for (std::size_t i = 0; i < 3; ++i)
        webView->evaluateJavaScript("script " + std::to_string(i),
                                    [&, i](const std::optional<Value>& value, const std::optional<Error>& error) {
                                        outcomes[i] = {value, error};
                                        ++ended;
                                    });
    // state() lists each pending evaluation with the id the page must answer with and the script
    // text. The three were listed in the order they were made.
    const json evaluations = frames->state()["evaluations"];
    ASSERT_EQ(evaluations.size(), 3u);
    EXPECT_EQ(evaluations[1]["script"], "script 1");

    ASSERT_TRUE(
        frames->handle(fromFrame({{"kind", "result"}, {"id", evaluations[0]["id"]}, {"value", {{"a", 1}}}}), reason))
        << reason;
    // An error answer is turned into a native Error: the domain and code 4 checked below, with the
    // page's message under the exception-message key of userInfo.
    ASSERT_TRUE(frames->handle(
        fromFrame({{"kind", "result"}, {"id", evaluations[1]["id"]}, {"error", "TypeError: x is not a function"}}),
        reason));
    // Each evaluation ends once.
    EXPECT_FALSE(frames->handle(fromFrame({{"kind", "result"}, {"id", evaluations[0]["id"]}, {"value", 2}}), reason));
    // Both completions arrive through the main loop, not inside handle.
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return ended == 2; }));
    EXPECT_EQ(outcomes[0].first->operator[]("a").integerValue(), 1);
    ASSERT_TRUE(outcomes[1].second);
    EXPECT_EQ(outcomes[1].second->domain(), "WKErrorDomain");
    EXPECT_EQ(outcomes[1].second->code(), 4);
    EXPECT_EQ(outcomes[1].second->userInfo()["WKJavaScriptExceptionMessage"].stringValue(),
              "TypeError: x is not a function");

    // The page never answers the third: the main loop goes on and the
    // evaluation ends with an error.
    frames->setEvaluationTimeout(std::chrono::milliseconds(50));
    webView->evaluateJavaScript("another", nullptr);
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return ended == 3; }));
    EXPECT_EQ(outcomes[2].second->domain(), "WKErrorDomain");
    EXPECT_EQ(outcomes[2].second->code(), WebFrames::timeoutError().code());
    EXPECT_FALSE(webView->page().isEvaluationPending(3));
}

// Native code waits on the page while an evaluation it made with a
// completion is unanswered: what the completion does may change the screen,
// so a frame drawn meanwhile says the screen moves. One made without a
// completion is waited on by nobody.
TEST_F(WebFramesTest, NativeCodeAwaitsThePageOnlyForEvaluationsWithACompletion) {
    // True only while at least one evaluation that has a completion is unanswered.
    EXPECT_FALSE(frames->awaitsAnswers());
    webView->evaluateJavaScript("window.fcEditor.execFormattingCommand('bold')", nullptr);
    EXPECT_FALSE(frames->awaitsAnswers());
    bool answered = false;
    webView->evaluateJavaScript("document.queryCommandValue('foreColor')",
                                [&](const std::optional<Value>&, const std::optional<Error>&) { answered = true; });
    EXPECT_TRUE(frames->awaitsAnswers());
    const json evaluations = frames->state()["evaluations"];
    ASSERT_EQ(evaluations.size(), 2u);
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "result"}, {"id", evaluations[1]["id"]}, {"value", "rgb(0, 0, 0)"}}),
                               reason))
        << reason;
    // The flag drops as soon as handle takes the answer, before the main loop has delivered the
    // completion.
    EXPECT_FALSE(frames->awaitsAnswers());
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return answered; }));
}

TEST_F(WebFramesTest, PageEventsArriveOnceAsFromTheScriptedPage) {
    // A repeated DOMContentLoaded is accepted, but the document-end script is injected only once.
    // The page then holds exactly the start and end scripts.
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "event"}, {"event", "DOMContentLoaded"}}), reason));
    EXPECT_TRUE(frames->handle(fromFrame({{"kind", "event"}, {"event", "DOMContentLoaded"}}), reason));
    ASSERT_EQ(webView->page().injectedUserScripts().size(), 2u);
    EXPECT_EQ(webView->page().injectedUserScripts()[1].source(), "window.ended = 1;");
    int loads = 0;
    webView->page().addEventListener("load", [&](const Value&) { ++loads; });
    // Both load events are accepted, yet a listener hears only the first.
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "event"}, {"event", "load"}}), reason));
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "event"}, {"event", "load"}}), reason));
    EXPECT_EQ(loads, 1);
    // An event name outside those the page knows is refused.
    EXPECT_FALSE(frames->handle(fromFrame({{"kind", "event"}, {"event", "unload"}}), reason));
}

// A web view with a view to show above the keyboard, as the card editor's.
class AccessoryWebView : public WebView {
public:
    AccessoryWebView() : WebView(Rect(0, 40, 390, 500), WebViewConfiguration()) {}
    std::shared_ptr<View> inputAccessoryView() const override { return accessory; }
    std::shared_ptr<View> accessory = std::make_shared<View>(Rect(0, 0, 390, 44));
};

TEST_F(WebFramesTest, OnlyTheEditorsPageWhileItEditsSetsThePasteboard) {
    // The editor web view must be in a window; its frame is told apart from the test's own
    // document by its src.
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    auto editor = std::make_shared<AccessoryWebView>();
    window->addSubview(editor);
    window->addSubview(webView);
    editor->loadHTMLString("<div contenteditable></div>", std::nullopt);
    json editorFrame;
    const json state = frames->state();
    for (const json& frame : state["frames"])
        if (frame["src"] != src) editorFrame = frame;
    // Addresses a message as the editor's frame, merging the envelope fields into the given
    // message.
    auto fromEditor = [&](json message) {
        message.update(json{{"type", "web"}, {"tab", "tab-a"}, {"frame", editorFrame["id"]}, {"doc", editorFrame["src"]}});
        return message;
    };
    Pasteboard::generalPasteboard().setString("mine");
    // A card's page, even one that says a field of it is edited, sets nothing.
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "editing"}, {"editing", true}}), reason));
    EXPECT_FALSE(frames->handle(fromFrame({{"kind", "pasteboard"}, {"text", "planted"}}), reason));
    // The editor's page sets it only while a field of it is edited.
    EXPECT_FALSE(frames->handle(fromEditor({{"kind", "pasteboard"}, {"text", "planted"}}), reason));
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "mine");
    ASSERT_TRUE(frames->handle(fromEditor({{"kind", "editing"}, {"editing", true}}), reason)) << reason;
    ASSERT_TRUE(frames->handle(fromEditor({{"kind", "pasteboard"}, {"text", "A tap on the card."}}), reason));
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "A tap on the card.");
    // The text must be a string; a number is refused.
    EXPECT_FALSE(frames->handle(fromEditor({{"kind", "pasteboard"}, {"text", 3}}), reason));
}

TEST_F(WebFramesTest, WhenAPageGoesThePagesLeftChooseWhichSpeaksForTheFrames) {
    const json message = fromFrame({{"kind", "event"}, {"event", "load"}});
    // With no page speaking for the frames, the engine shows as empty and the page's messages are
    // refused.
    frames->pageLeft();
    EXPECT_EQ(frames->state()["engine"], "");
    EXPECT_FALSE(frames->handle(message, reason));
    // A page the program knows speaks for the frames at once.
    ASSERT_TRUE(frames->handle(json{{"type", "web"}, {"tab", "tab-a"}, {"kind", "hello"}}, reason));
    EXPECT_TRUE(frames->handle(message, reason)) << reason;
}

// A tab reloaded right after the last key: its last report of the field and
// the new tab's introduction reach the program in one pass. The report is
// the field's text in native code before the new tab makes the editor's
// page start again from there.
TEST_F(WebFramesTest, APageThatJoinsStartsThePagesAgainAfterWhatCameBeforeItReachedItsHandlers) {
    // Loads the document first, so the web view has content whose restart the termination handler
    // below can observe.
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "event"}, {"event", "DOMContentLoaded"}}), reason));
    std::vector<std::size_t> messagesAtRestart;
    // Records the handler's message count each time the web view is told its content process went
    // away, which is how the join's restart shows.
    webView->setWebContentProcessDidTerminateHandler(
        [&](WebView&) { messagesAtRestart.push_back(handler->messages.size()); });
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "message"}, {"name", "probe"}, {"body", "last words"}}), reason));
    ASSERT_TRUE(frames->handle(json{{"type", "web"}, {"tab", "tab-b"}, {"kind", "hello"}}, reason));
    // (It says hello again as long as no page speaks for the frames.)
    ASSERT_TRUE(frames->handle(json{{"type", "web"}, {"tab", "tab-b"}, {"kind", "hello"}}, reason));
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return frames->state()["engine"] == "tab-b"; }));
    memorant_test::drainMainLoop();
    // Exactly one restart happened, and the probe message sent before the hello had already
    // reached its handler by then.
    EXPECT_EQ(messagesAtRestart, std::vector<std::size_t>{1});
}

TEST_F(WebFramesTest, AFieldEditedInAShownFrameShowsTheAccessoryUntilItEndsOrTheFrameGoes) {
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    auto editor = std::make_shared<AccessoryWebView>();
    // The screen: the accessory lies across its bottom.
    editor->setFrame(window->bounds());
    window->addSubview(editor);
    editor->loadHTMLString("<div contenteditable></div>", std::nullopt);
    const json shown = frames->state()["frames"];
    // The editor is the only web view in the window, so the frame marked visible is taken to be
    // its frame.
    const auto entry = std::find_if(shown.begin(), shown.end(), [](const json& f) { return f["visible"] == true; });
    ASSERT_NE(entry, shown.end());
    auto editing = [&](bool now) {
        return json{{"type", "web"}, {"tab", "tab-a"}, {"kind", "editing"},
                    {"frame", (*entry)["id"]}, {"doc", (*entry)["src"]}, {"editing", now}};
    };
    // The accessory counts as shown while its superview is the window itself.
    auto accessoryShows = [&] { return editor->accessory->superview() == window.get(); };

    ASSERT_TRUE(frames->handle(editing(true), reason)) << reason;
    EXPECT_TRUE(accessoryShows());
    EXPECT_EQ(editor->accessory->frame(), Rect(0, 800, 390, 44));
    ASSERT_TRUE(frames->handle(editing(false), reason));
    EXPECT_FALSE(accessoryShows());

    // A frame hidden while its field is edited takes the accessory away.
    ASSERT_TRUE(frames->handle(editing(true), reason));
    editor->setHidden(true);
    // The test reads the state after hiding the editor; by the check after it, the accessory must
    // already be gone.
    frames->state();
    EXPECT_FALSE(accessoryShows());
    // An edit reported while the frame does not show shows nothing.
    ASSERT_TRUE(frames->handle(editing(true), reason));
    EXPECT_FALSE(accessoryShows());
    editor->setHidden(false);
    ASSERT_TRUE(frames->handle(editing(true), reason));
    EXPECT_TRUE(accessoryShows());
    // A new document ends the editing.
    editor->loadHTMLString("<p>next</p>", std::nullopt);
    EXPECT_FALSE(accessoryShows());

    // The editing field must be a boolean; a string is refused.
    EXPECT_FALSE(frames->handle(fromFrame({{"kind", "editing"}, {"editing", "yes"}}), reason));
}

// As a detail pane replaced while its page is edited: the web view leaves the
// window inside its pane and is gone before the next picture.
TEST_F(WebFramesTest, AWebViewTakenOffTheWindowWhileItsFieldIsEditedTakesTheAccessoryAlong) {
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    auto pane = std::make_shared<View>(window->bounds());
    window->addSubview(pane);
    auto editor = std::make_shared<AccessoryWebView>();
    pane->addSubview(editor);
    editor->loadHTMLString("<div contenteditable></div>", std::nullopt);
    json frame;
    const json state = frames->state();
    for (const json& shown : state["frames"])
        if (shown["visible"] == true) frame = shown;
    ASSERT_FALSE(frame.is_null());
    ASSERT_TRUE(frames->handle(json{{"type", "web"}, {"tab", "tab-a"}, {"kind", "editing"}, {"frame", frame["id"]},
                                    {"doc", frame["src"]}, {"editing", true}},
                               reason))
        << reason;
    // A local reference keeps the accessory alive after the editor is released, so its superview
    // can still be checked.
    const std::shared_ptr<View> accessory = editor->accessory;
    ASSERT_EQ(accessory->superview(), window.get());

    pane->removeFromSuperview();
    pane.reset();
    editor.reset();
    // With the pane removed and both references dropped, reading the state again must leave the
    // accessory with no superview.
    frames->state();
    EXPECT_EQ(accessory->superview(), nullptr);
}

// A card page in a pager dragged half out of it, under a bar: the page lays
// itself out below the bar at its whole width, moved with its web view; the
// pager's edge only hides what lies past it.
TEST_F(WebFramesTest, APageHalfOutOfAClippingViewKeepsItsSizeAndMovesWithItsWebView) {
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    auto pager = std::make_shared<View>(Rect(0, 0, 390, 800));
    pager->setClipsToBounds(true);
    window->addSubview(pager);
    // The 390-wide web view starts 150 points left of the pager, which clips it. So only x 0 to
    // 240 of the screen shows it.
    webView->setFrame(Rect(-150, 0, 390, 800));
    pager->addSubview(webView);
    // The 44-high bar is added to the window after the pager and lies across the top of the web
    // view.
    auto bar = std::make_shared<View>(Rect(0, 0, 390, 44));
    window->addSubview(bar);
    auto shown = [&] {
        const json state = frames->state();
        for (const json& frame : state["frames"])
            if (frame["visible"] == true) return frame;
        return json();
    };
    auto rect = [](const json& r) {
        return Rect(r["x"].get<double>(), r["y"].get<double>(), r["width"].get<double>(), r["height"].get<double>());
    };

    json frame = shown();
    ASSERT_FALSE(frame.is_null());
    // Clip: x 0 to 240 inside the pager, y from the bar's bottom, 44, to 800, so 240 × 756. Page:
    // the whole width, 390 from x −150, below the bar.
    EXPECT_EQ(rect(frame["clip"]), Rect(0, 44, 240, 756));
    EXPECT_EQ(rect(frame["page"]), Rect(-150, 44, 390, 756));

    // Out past the screen's right edge the same.
    webView->setFrame(Rect(100, 0, 390, 800));
    pager->setClipsToBounds(false);
    frame = shown();
    ASSERT_FALSE(frame.is_null());
    // Not clipped now, the view runs from x 100 off the 390-wide screen, so 290 of it shows. The
    // page keeps its 390 width.
    EXPECT_EQ(rect(frame["clip"]), Rect(100, 44, 290, 756));
    EXPECT_EQ(rect(frame["page"]), Rect(100, 44, 390, 756));

    // A hidden web view lays out at its whole size.
    webView->setHidden(true);
    const json hidden = frames->state()["frames"][0];
    EXPECT_EQ(hidden["visible"], false);
    // A hidden view is not cut by the bar: its page rect is its whole frame.
    EXPECT_EQ(rect(hidden["page"]), Rect(100, 0, 390, 800));
}

TEST_F(WebFramesTest, AMessageThePageRefusedForItsSizeIsLogged) {
    // A frame's report that it refused a message for its size is accepted and logged with the
    // message kind, the size and the bound.
    ASSERT_TRUE(frames->handle(fromFrame({{"kind", "refused"}, {"message", "message"}, {"bytes", 4000000}}), reason));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Web frames: refused a frame's message (message) of 4000000 bytes, over the bound of " +
                              std::to_string(WebFrames::kMaxMessageBytes) + " bytes");
    // A negative byte count is refused.
    EXPECT_FALSE(frames->handle(fromFrame({{"kind", "refused"}, {"message", "message"}, {"bytes", -1}}), reason));
}

TEST_F(WebFramesTest, AGoneWebViewTakesItsFrameAndDocumentAlong) {
    // Releasing the only web view removes its frame, and its document path stops answering.
    webView.reset();
    EXPECT_TRUE(frames->state()["frames"].empty());
    EXPECT_EQ(get(src).status, 404);
}

}  // namespace

#include "platform/display/WebFrames.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/display/DisplayScreen.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/MimeType.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"
#include "platform/ui/animation/Layer.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/input/InputAccessory.h"
#include "platform/ui/input/Pasteboard.h"
#include "platform/ui/views/Window.h"
#include "platform/web/ScriptedPage.h"
#include "platform/web/WebView.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kDocumentName = "_document.html";
constexpr const char* kEnginePath = "_engine/engine.js";
constexpr const char* kUserScriptPath = "_engine/user/";
constexpr const char* kSchemePath = "_scheme/";
// What a script message's body or an evaluation's value may build.
constexpr JSONReadingLimits kValueLimits{100000, 64, 8 * 1024 * 1024};

std::string randomCapability() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a frame's path");
    return hexString(bytes, sizeof bytes);
}

std::string contentSecurityPolicy(int port) {
    const std::string p = std::to_string(port);
    return "default-src 'none'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; media-src 'self' data: blob:; font-src 'self' data:; connect-src 'none'; "
           "frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; manifest-src 'none'; "
           "form-action 'none'; base-uri 'self'; frame-ancestors http://127.0.0.1:" +
           p + " http://localhost:" + p + "; sandbox allow-scripts";
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double x = std::max(a.minX(), b.minX()), y = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    if (right <= x || bottom <= y) return std::nullopt;
    return Rect(x, y, right - x, bottom - y);
}

json rectJSON(const Rect& rect) {
    return json{{"x", rect.origin.x}, {"y", rect.origin.y}, {"width", rect.size.width}, {"height", rect.size.height}};
}

// How far the view stands on screen from where its frame puts it while its
// own or its ancestors' moves animate: their positions as shown, less the
// scrolling shown of the ancestors that hold it (a page slides with a push).
Point presentedShift(const View& view) {
    Point shift;
    for (const View* v = &view; v; v = v->superview()) {
        const Layer& layer = v->layer();
        if (const auto shown = layer.presentationValueForKey("position"))
            if (const auto* at = std::get_if<Point>(&*shown)) {
                shift.x += at->x - layer.position().x;
                shift.y += at->y - layer.position().y;
            }
        if (v == &view) continue;
        if (const auto shown = layer.presentationValueForKey("bounds"))
            if (const auto* at = std::get_if<Rect>(&*shown)) {
                shift.x -= at->origin.x - layer.bounds().origin.x;
                shift.y -= at->origin.y - layer.bounds().origin.y;
            }
    }
    return shift;
}

// The view's rectangle on the screen, as shown.
Rect screenRect(const View& view, const Rect& rect) {
    const Point shift = presentedShift(view);
    Rect onWindow = view.convertRectToView(rect, nullptr).offsetBy(shift.x, shift.y);
    if (Window* window = view.window())
        onWindow = onWindow.offsetBy(window->frame().origin.x, window->frame().origin.y);
    return onWindow;
}

// How much a view dims what lies under it, letting it show through: the
// dimming around a presented box, and the translucent black an alert, an
// action sheet or a menu lays over its whole window. 0 for any other view.
double dimmingAlpha(const View& view) {
    Window* window = view.window();
    const auto background = view.backgroundColor();
    if (!window || !background || view.isHidden()) return 0;
    const double alpha = background->alpha() * view.alpha();
    if (&view == window->presentationDimmingView().get()) return alpha;
    if (alpha <= 0 || background->alpha() >= 1) return 0;
    if (background->red() != 0 || background->green() != 0 || background->blue() != 0) return 0;
    return view.convertRectToView(view.bounds(), nullptr) == window->bounds() ? alpha : 0;
}

// What lies over a web view in dimmed layers (an alert, an action sheet, a
// menu, a presented box over the dimming of their window): how much their
// dimming darkens it, and the screen rectangles of what they show above
// their dimming (the boxes, with a popover's arrow), which the page does not
// cover: it shows around them.
struct Overlays {
    double dimming = 0;
    std::vector<Rect> holes;

    bool inHole(Point point) const {
        return std::any_of(holes.begin(), holes.end(), [&](const Rect& hole) { return hole.contains(point); });
    }
};

// A view shown above a dimming: a hole in the page, unless the page lies in
// it (a sheet that shows the page over the dimming of the screen below).
void addOverlayBox(const WebView& webView, const View& box, Overlays& overlays, bool& pageInBox) {
    if (box.isHidden() || box.alpha() <= 0) return;
    if (webView.isDescendantOfView(&box)) {
        pageInBox = true;
        return;
    }
    Rect rect = screenRect(box, box.bounds());
    // A popover's arrow grows out of its box towards its anchor.
    if (ViewController* controller = box.viewController(); controller && controller->view().get() == &box)
        if (auto* popover = dynamic_cast<PopoverPresentationController*>(controller->presentationController().get()))
            if (auto arrow = popover->arrowForFrame(box.frame(), controller->traitCollection())) {
                const Point origin{rect.minX() - box.frame().minX(), rect.minY() - box.frame().minY()};
                for (Point p : {arrow->tip, arrow->baseStart, arrow->baseEnd}) {
                    p = {p.x + origin.x, p.y + origin.y};
                    const double minX = std::min(rect.minX(), p.x), minY = std::min(rect.minY(), p.y);
                    rect = Rect(minX, minY, std::max(rect.maxX(), p.x) - minX, std::max(rect.maxY(), p.y) - minY);
                }
            }
    overlays.holes.push_back(rect);
}

// Looks for dimmed layers in the view: a dimming view's contents, and what
// lies above a dimming among a view's subviews. Only views that cover their
// window hold such layers, so nothing smaller is looked into.
void collectOverlays(const WebView& webView, const View& view, Overlays& overlays) {
    if (view.isHidden() || view.alpha() <= 0) return;
    const auto& subviews = view.subviews();
    const double own = dimmingAlpha(view);
    std::size_t above = 0;
    double alpha = own;
    if (own <= 0) {
        for (std::size_t i = subviews.size(); i-- > 0;)
            if (const double a = dimmingAlpha(*subviews[i]); a > 0) {
                above = i + 1;
                alpha = a;
                break;
            }
    }
    if (alpha > 0) {
        bool pageInBox = false;
        Overlays layer;
        for (std::size_t i = above; i < subviews.size(); ++i) addOverlayBox(webView, *subviews[i], layer, pageInBox);
        // The page in a box above this dimming: the dimming lies under it.
        if (!pageInBox) {
            overlays.dimming = 1 - (1 - overlays.dimming) * (1 - alpha);
            overlays.holes.insert(overlays.holes.end(), layer.holes.begin(), layer.holes.end());
        }
        for (std::size_t i = above; i < subviews.size(); ++i) collectOverlays(webView, *subviews[i], overlays);
        return;
    }
    const Window* window = view.window();
    if (!window) return;
    for (const auto& subview : subviews)
        if (screenRect(*subview, subview->bounds()) == screenRect(*window, window->bounds()))
            collectOverlays(webView, *subview, overlays);
}

// The dimmed layers over the web view, in its window and the windows above it.
Overlays overlaysOver(const WebView& webView) {
    Overlays overlays;
    Window* window = webView.window();
    bool reached = false;
    for (const auto& current : DisplayScreen::visibleWindows()) {
        reached = reached || current.get() == window;
        if (reached) collectOverlays(webView, *current, overlays);
    }
    return overlays;
}

// What takes the point (in the window's coordinates) under a view that dims:
// the views beside and below it in its superview, topmost first.
const View* hitUnder(const View& dimming, Window& window, Point local) {
    const View* parent = dimming.superview();
    if (!parent) return nullptr;
    const auto& siblings = parent->subviews();
    auto it = std::find_if(siblings.rbegin(), siblings.rend(), [&](const auto& v) { return v.get() == &dimming; });
    for (++it; it < siblings.rend(); ++it) {
        if (View* hit = (*it)->hitTest(window.convertPointToView(local, it->get()))) return hit;
    }
    return nullptr;
}

// The view drawn over the point of the screen, when it is not the web view
// (or a view of it, or one it lies in; a window over the page's own stands
// for all it shows). The dimming of alerts, sheets and menus lets what lies
// under it show through, and what they show above it is a hole in the page
// (Overlays): neither covers the page. A window of its own over the page (an
// alert's) that shows nothing but its dimming there lets the page show.
const View* viewOver(const WebView& webView, Point point, const Overlays& overlays) {
    if (overlays.inHole(point)) return nullptr;
    Window* window = webView.window();
    const View* hit = nullptr;
    const auto windows = DisplayScreen::visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window& current = **it;
        const Point local{point.x - current.frame().origin.x, point.y - current.frame().origin.y};
        hit = current.hitTest(local);
        if (!hit) continue;
        bool throughDimming = false;
        while (hit && dimmingAlpha(*hit) > 0) {
            throughDimming = true;
            hit = hitUnder(*hit, current, local);
        }
        if (&current == window) break;
        if (throughDimming) {
            hit = nullptr;
            continue;
        }
        return &current;
    }
    if (!hit || hit == &webView || hit->isDescendantOfView(&webView) || webView.isDescendantOfView(hit)) return nullptr;
    return hit;
}

// Where the web view shows on the screen: clipped by the screen, every
// clipping ancestor and the views over its edges (bars); none when it is
// hidden, transparent, off screen or covered in its middle. `pageOut` gets
// where its page lays itself out: the web view less the strips the bars
// cover (as a web view's content insets keep its page clear of the bars).
// What the screen and clipping ancestors cut off is only hidden: the page
// keeps its size there, and moves as the web view moves (a card page in a
// pager dragged half out of it slides by as the finger does).
std::optional<Rect> visibleRect(const WebView& webView, Rect& rect, Overlays* overlaysOut = nullptr,
                                Rect* pageOut = nullptr) {
    rect = screenRect(webView, webView.bounds());
    const Overlays overlays = overlaysOver(webView);
    if (overlaysOut) *overlaysOut = overlays;
    Window* window = webView.window();
    if (!window || window->isHidden()) return std::nullopt;
    std::optional<Rect> clip = intersection(rect, Screen::main().bounds());
    for (const View* view = &webView; view && clip; view = view->superview()) {
        if (view->isHidden() || view->alpha() <= 0) return std::nullopt;
        if (view != &webView && view->clipsToBounds()) clip = intersection(*clip, screenRect(*view, view->bounds()));
    }
    const std::optional<Rect> unbarred = clip;
    // Views over an edge take the strip they cover, up to the middle.
    constexpr double kInside = 0.5;
    for (int edge = 0; edge < 4 && clip; ++edge) {
        for (int step = 0; step < 64 && clip; ++step) {
            const Rect c = *clip;
            const Point at = edge == 0   ? Point{c.midX(), c.minY() + kInside}
                             : edge == 1 ? Point{c.midX(), c.maxY() - kInside}
                             : edge == 2 ? Point{c.minX() + kInside, c.midY()}
                                         : Point{c.maxX() - kInside, c.midY()};
            const View* over = viewOver(webView, at, overlays);
            if (!over) break;
            const Rect cover = screenRect(*over, over->bounds());
            Rect rest = c;
            if (edge == 0) rest = Rect(c.minX(), cover.maxY(), c.width(), c.maxY() - cover.maxY());
            if (edge == 1) rest = Rect(c.minX(), c.minY(), c.width(), cover.minY() - c.minY());
            if (edge == 2) rest = Rect(cover.maxX(), c.minY(), c.maxX() - cover.maxX(), c.height());
            if (edge == 3) rest = Rect(c.minX(), c.minY(), cover.minX() - c.minX(), c.height());
            if (rest == c || rest.size.width <= 0 || rest.size.height <= 0) {
                clip = rest == c ? clip : std::nullopt;
                break;
            }
            clip = rest;
        }
    }
    if (!clip || viewOver(webView, clip->center(), overlays)) return std::nullopt;
    if (pageOut) {
        const double minX = clip->minX() > unbarred->minX() ? clip->minX() : rect.minX();
        const double minY = clip->minY() > unbarred->minY() ? clip->minY() : rect.minY();
        const double maxX = clip->maxX() < unbarred->maxX() ? clip->maxX() : rect.maxX();
        const double maxY = clip->maxY() < unbarred->maxY() ? clip->maxY() : rect.maxY();
        *pageOut = Rect(minX, minY, maxX - minX, maxY - minY);
    }
    return clip;
}

// The HTML with the engine's script and the document-start user scripts at
// the start of its head, the document-end ones after all of it, and a
// script-src of its own policy widened by 'unsafe-eval' (evaluations, which
// a page's policy does not stop in an engine either).
std::string injectedHTML(std::string html, const std::string& base, std::size_t startScripts, std::size_t endScripts) {
    std::string lower = lowercaseString(html);
    auto tag = [&](const std::string& src) { return "<script src=\"" + base + src + "\"></script>"; };
    for (std::size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at + 1)) {
        const std::size_t end = lower.find('>', at);
        if (end == std::string::npos) break;
        const std::string_view meta(lower.data() + at, end - at);
        if (meta.find("content-security-policy") == std::string_view::npos) continue;
        const std::size_t directive = meta.find("script-src");
        if (directive == std::string_view::npos) continue;
        const std::size_t insertAt = at + directive + std::string_view("script-src").size();
        html.insert(insertAt, " 'unsafe-eval'");
        lower.insert(insertAt, " 'unsafe-eval'");
    }
    std::size_t insertAt = 0;
    for (const char* name : {"<!doctype", "<html", "<head"}) {
        std::size_t at = lower.find(name);
        const char after = at == std::string::npos ? '\0' : lower[at + std::strlen(name)];
        if (at == std::string::npos || !(after == '>' || std::isspace(static_cast<unsigned char>(after)))) continue;
        if (const std::size_t end = lower.find('>', at); end != std::string::npos) insertAt = end + 1;
    }
    std::string start = tag(kEnginePath);
    for (std::size_t i = 0; i < startScripts; ++i) start += tag(kUserScriptPath + std::to_string(i) + ".js");
    html.insert(insertAt, start);
    for (std::size_t i = 0; i < endScripts; ++i)
        html += tag(kUserScriptPath + std::to_string(startScripts + i) + ".js");
    return html;
}

// The file below the folder that the relative path names; none for "..",
// a path that leaves the folder through a symbolic link, or no file.
std::optional<std::string> fileBelow(const std::string& folder, const std::string& relative) {
    if (folder.empty() || relative.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& segment : componentsSeparatedByString(relative, "/"))
        if (segment == ".." || segment == ".") return std::nullopt;
    std::error_code ec;
    const fs::path real = fs::canonical(fs::path(folder) / relative, ec);
    if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
    const std::string text = real.string();
    if (text.rfind(folder + "/", 0) != 0) return std::nullopt;
    return text;
}

// Strings the page sends back hold the frame's own path where the document
// named a custom scheme ("card-attachment:x" shows as
// "http://localhost:P/frame/<c>/_scheme/card-attachment:x"): native code
// gets them as the document had them.
// Walks the value with a list of its own, not the stack, however deep it is.
void restoreSchemeURLs(json& root, const std::string& marker) {
    std::vector<json*> waiting{&root};
    while (!waiting.empty()) {
        json& value = *waiting.back();
        waiting.pop_back();
        if (value.is_structured()) {
            for (auto& item : value) waiting.push_back(&item);
            continue;
        }
        if (!value.is_string()) continue;
        std::string text = value.get<std::string>();
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
            std::size_t from = at;
            // The origin before the path, if the URL is absolute.
            if (const std::size_t scheme = text.rfind("http://", at);
                scheme != std::string::npos && at - scheme < 64 && text.find_first_of("\"' <>()", scheme) >= at)
                from = scheme;
            text.erase(from, at + marker.size() - from);
            at = from;
        }
        value = text;
    }
}

std::optional<Value> valueFromJSON(json value, const std::string& marker) {
    restoreSchemeURLs(value, marker);
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return JSONSerialization::JSONObjectWithData(dataFromString(text), JSONSerialization::ReadingFragmentsAllowed,
                                                 nullptr, kValueLimits);
}

DisplayServer::Response plain(int status, const std::string& text) {
    return {status, "text/plain; charset=utf-8", text + "\n", {}};
}

}  // namespace

struct WebFrames::Document {
    std::string capability;
    std::string documentPath;         // below the folder
    std::optional<std::string> html;  // loadHTMLString; else the file
    std::string folder;               // real path; empty: reads nothing
    std::vector<std::string> userScripts;
    std::size_t startScripts = 0;
    std::string engineScript;
    std::weak_ptr<WebView> webView;

    std::string base() const { return std::string(kPathPrefix) + capability + "/"; }
    std::string src() const { return base() + documentPath; }
};

struct WebFrames::Frame {
    std::int64_t id = 0;
    std::weak_ptr<WebView> webView;
    std::shared_ptr<const Document> document;
    bool parsed = false;
    bool loaded = false;
    // A field of the page has the focus: the accessory view shows.
    bool editing = false;
};

struct WebFrames::Evaluation {
    std::int64_t id = 0;
    const WebView* key = nullptr;
    std::weak_ptr<WebView> webView;
    std::size_t index = 0;
    std::string script;
    std::chrono::steady_clock::time_point since;
};

WebFrames::WebFrames(std::string engineScript, LogSink log)
    : engineScript_(std::move(engineScript)), log_(std::move(log)) {}

WebFrames::~WebFrames() = default;

void WebFrames::setPort(int port) {
    port_ = port;
}

Error WebFrames::timeoutError() {
    return Error("WKErrorDomain", 1,
                 Value::dictionary({{NSLocalizedDescriptionKey, "The page did not answer the script in time"}}));
}

void WebFrames::webViewStartedDocument(WebView& webView) {
    const ScriptedPage::Load& load = webView.page().loads().back();
    auto document = std::make_shared<Document>();
    document->capability = randomCapability();
    document->webView = webView.weak_from_this();
    std::error_code ec;
    auto realFolder = [&](const std::string& path) {
        const fs::path real = fs::canonical(path, ec);
        return ec ? std::string() : real.string();
    };
    if (load.html) {
        document->html = load.html;
        document->documentPath = kDocumentName;
        if (load.baseURL && load.baseURL->isFileURL()) {
            const std::string path = load.baseURL->path();
            document->folder = realFolder(load.baseURL->hasDirectoryPath() || fs::is_directory(path, ec)
                                              ? path
                                              : stringByDeletingLastPathComponent(path));
            if (!load.baseURL->hasDirectoryPath() && !fs::is_directory(path, ec))
                document->documentPath = lastPathComponent(path);
        }
    } else if (load.fileURL && load.readAccessURL) {
        const std::string access = load.readAccessURL->path();
        document->folder =
            realFolder(fs::is_directory(access, ec) ? access : stringByDeletingLastPathComponent(access));
        const std::string file = realFolder(load.fileURL->path());
        const bool inside = !document->folder.empty() && file.rfind(document->folder + "/", 0) == 0 &&
                            (fs::is_directory(access, ec) || file == realFolder(access));
        if (inside) {
            document->documentPath = file.substr(document->folder.size() + 1);
        } else {
            log_("Web frames: a page outside its read-access folder is not shown: " +
                 escapedExcerpt(load.fileURL->path(), 120));
            document->folder.clear();
            document->html = "";
            document->documentPath = kDocumentName;
        }
    }
    const auto& controller = webView.configuration().userContentController();
    std::vector<std::string> endScripts;
    for (const UserScript& script : controller->userScripts()) {
        if (script.injectionTime() == UserScriptInjectionTime::AtDocumentStart)
            document->userScripts.push_back(script.source());
        else
            endScripts.push_back(script.source());
    }
    document->startScripts = document->userScripts.size();
    document->userScripts.insert(document->userScripts.end(), endScripts.begin(), endScripts.end());
    const json config{{"handlers", controller->scriptMessageHandlerNames()},
                      {"schemes", webView.configuration().registeredURLSchemes()},
                      {"schemePrefix", document->base() + kSchemePath},
                      {"maxPasteBytes", kMaxPasteBytes}};
    document->engineScript = "window.__frameEngineConfig = " + config.dump() + ";\n" + engineScript_;

    Frame& frame = frameFor(webView);
    frame.parsed = frame.loaded = false;
    setEditing(frame, webView, false);
    std::lock_guard lock(mutex_);
    if (frame.document) documents_.erase(frame.document->capability);
    frame.document = document;
    documents_[document->capability] = document;
}

WebFrames::Frame& WebFrames::frameFor(WebView& webView) {
    Frame& frame = frames_[&webView];
    // A web view made where one that is gone was is another frame.
    if (frame.id == 0 || frame.webView.lock().get() != &webView) {
        if (frame.document) {
            std::lock_guard lock(mutex_);
            documents_.erase(frame.document->capability);
        }
        frame = Frame{};
        frame.id = nextFrameId_++;
        frame.webView = webView.weak_from_this();
    }
    return frame;
}

void WebFrames::webViewEvaluated(WebView& webView, std::size_t index) {
    frameFor(webView);
    evaluations_.push_back(Evaluation{nextEvaluationId_++, &webView, webView.weak_from_this(), index,
                                      webView.page().evaluatedScripts()[index], std::chrono::steady_clock::now()});
    scheduleExpiry();
}

// Taken off the screen, the web view may be gone before the next picture
// asks where it is: its accessory view goes now, while it still owns it.
void WebFrames::webViewWillLeaveWindow(WebView& webView) {
    auto it = frames_.find(&webView);
    if (it == frames_.end() || it->second.webView.lock().get() != &webView) return;
    setEditing(it->second, webView, false);
}

void WebFrames::setEvaluationTimeout(std::chrono::milliseconds timeout) {
    evaluationTimeout_ = timeout;
}

void WebFrames::scheduleExpiry() {
    if (expiryScheduled_ || evaluations_.empty()) return;
    expiryScheduled_ = true;
    const double seconds = std::min(1.0, static_cast<double>(evaluationTimeout_.count()) / 1000.0);
    DispatchQueue::main().asyncAfter(seconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->expiryScheduled_ = false;
            self->expireEvaluations();
            self->scheduleExpiry();
        }
    });
}

void WebFrames::expireEvaluations() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Evaluation> expired;
    std::erase_if(evaluations_, [&](const Evaluation& evaluation) {
        if (evaluation.webView.expired()) return true;
        if (now - std::max(evaluation.since, engineSince_) < evaluationTimeout_) return false;
        expired.push_back(evaluation);
        return true;
    });
    for (const Evaluation& evaluation : expired)
        if (auto webView = evaluation.webView.lock())
            webView->page().answerEvaluation(evaluation.index, ScriptedPage::Outcome::failure(timeoutError()));
}

json WebFrames::state() {
    json frames = json::array();
    for (auto it = frames_.begin(); it != frames_.end();) {
        auto webView = it->second.webView.lock();
        if (!webView) {
            std::lock_guard lock(mutex_);
            if (it->second.document) documents_.erase(it->second.document->capability);
            it = frames_.erase(it);
            continue;
        }
        Frame& frame = it->second;
        ++it;
        if (!frame.document) continue;
        Rect rect, page;
        Overlays overlays;
        const std::optional<Rect> clip = visibleRect(*webView, rect, &overlays, &page);
        if (!clip) setEditing(frame, *webView, false);
        json item = rectJSON(rect);
        item["id"] = frame.id;
        item["src"] = frame.document->src();
        item["visible"] = clip.has_value();
        // How much the page is dimmed (0: not), as the picture around it is,
        // and where the boxes over its dimming lie (in the shown part's
        // coordinates): the page shows around them.
        item["dimmed"] = clip ? overlays.dimming : 0.0;
        json holes = json::array();
        if (clip)
            for (const Rect& hole : overlays.holes)
                if (hole.minX() < clip->maxX() && clip->minX() < hole.maxX() && hole.minY() < clip->maxY() &&
                    clip->minY() < hole.maxY())
                    holes.push_back(rectJSON(hole.offsetBy(-clip->minX(), -clip->minY())));
        item["holes"] = std::move(holes);
        item["handlers"] = webView->configuration().userContentController()->scriptMessageHandlerNames();
        item["clip"] = rectJSON(clip.value_or(rect));
        item["page"] = rectJSON(clip ? page : rect);
        frames.push_back(std::move(item));
    }
    std::erase_if(evaluations_, [](const Evaluation& evaluation) { return evaluation.webView.expired(); });
    json evaluations = json::array();
    for (const Evaluation& evaluation : evaluations_) {
        auto found = frames_.find(evaluation.key);
        if (found == frames_.end() || !found->second.document) continue;
        evaluations.push_back({{"frame", found->second.id}, {"id", evaluation.id}, {"script", evaluation.script}});
    }
    json result{{"engine", engineTab_}, {"frames", std::move(frames)}, {"evaluations", std::move(evaluations)}};
    if (drainAsked_ != 0) result["drain"] = drainAsked_;
    if (!answeredTap_.empty()) result["tap"] = answeredTap_;
    return result;
}

bool WebFrames::awaitsAnswers() const {
    return std::any_of(evaluations_.begin(), evaluations_.end(), [this](const Evaluation& evaluation) {
        const auto found = frames_.find(evaluation.key);
        const auto webView = evaluation.webView.lock();
        return webView && found != frames_.end() && found->second.document &&
               webView->page().isEvaluationAwaited(evaluation.index);
    });
}

bool WebFrames::handle(const json& message, std::string& reason) {
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = message.find(key);
        if (it == message.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto tab = text("tab");
    const auto kind = text("kind");
    if (!tab || tab->empty() || tab->size() > 64 || !kind) {
        reason = "a web message without its tab or kind";
        return false;
    }
    if (*kind == "hello") {
        if (pagesSeen_.contains(*tab)) {
            engineTab_ = *tab;
            engineSince_ = std::chrono::steady_clock::now();
            return true;
        }
        // A page new to the program joins once what the messages before it
        // set off has reached native code: the report of a field that a tab
        // reloaded right after the last key sent as it went is handed to its
        // handler through the main queue, and the documents start again
        // from what native code holds then. Until then the page that spoke
        // for the frames still does (its last words are taken).
        if (joiningPages_.insert(*tab).second)
            DispatchQueue::main().async([weak = weak_from_this(), tab = *tab] {
                if (auto self = weak.lock()) self->join(tab);
            });
        return true;
    }
    if (*tab != engineTab_) {
        reason = "a web message from a page that does not run the frames";
        return false;
    }
    if (*kind == "drained") {
        const auto id = message.find("id");
        if (id == message.end() || !id->is_number_integer()) {
            reason = "a drained report without its number";
            return false;
        }
        if (id->get<std::int64_t>() == drainAsked_) drainAnswered_ = drainAsked_;
        return true;
    }
    const auto frameId = message.find("frame");
    const auto doc = text("doc");
    auto found = std::find_if(frames_.begin(), frames_.end(), [&](const auto& entry) {
        return frameId != message.end() && frameId->is_number_integer() &&
               entry.second.id == frameId->get<std::int64_t>();
    });
    if (found == frames_.end() || !found->second.document || !doc || *doc != found->second.document->src()) {
        reason = "a web message for a frame or document that is gone";
        return false;
    }
    Frame& frame = found->second;
    auto webView = frame.webView.lock();
    if (!webView) {
        reason = "a web message for a web view that is gone";
        return false;
    }
    const std::string marker = frame.document->base() + kSchemePath;

    if (*kind == "message") {
        const auto name = text("name");
        const auto body = message.find("body");
        std::optional<Value> value =
            body == message.end() ? std::optional<Value>(Value()) : valueFromJSON(*body, marker);
        if (!name || !value) {
            reason = "a script message without a name or with a body over the bounds";
            return false;
        }
        if (!webView->page().postMessage(*name, *value)) {
            reason = "a script message to no registered handler (\"" + escapedExcerpt(*name, 40) + "\")";
            return false;
        }
        return true;
    }
    if (*kind == "result") {
        const auto id = message.find("id");
        auto evaluation = std::find_if(evaluations_.begin(), evaluations_.end(), [&](const Evaluation& e) {
            return id != message.end() && id->is_number_integer() && e.id == id->get<std::int64_t>() &&
                   e.key == webView.get();
        });
        if (evaluation == evaluations_.end()) {
            reason = "a result for no evaluation of that frame";
            return false;
        }
        ScriptedPage::Outcome outcome;
        if (const auto error = text("error")) {
            const auto code = message.find("code");
            outcome = ScriptedPage::Outcome::failure(
                code != message.end() && code->is_number_integer()
                    ? Error("WKErrorDomain", code->get<std::int64_t>(),
                            Value::dictionary({{NSLocalizedDescriptionKey, Value(*error)}}))
                    : ScriptedPage::javaScriptExceptionError(*error));
        } else if (const auto value = message.find("value"); value != message.end()) {
            auto converted = valueFromJSON(*value, marker);
            if (!converted) {
                reason = "a result over the bounds";
                return false;
            }
            outcome = ScriptedPage::Outcome::value(std::move(converted));
        }
        const std::size_t index = evaluation->index;
        evaluations_.erase(evaluation);
        webView->page().answerEvaluation(index, outcome);
        return true;
    }
    if (*kind == "pasteboard") {
        // What the user pasted, copied or cut in a field the page edits: the
        // page's paste handling reads it from there. Only a page being edited
        // in a web view made for editing (one with a keyboard accessory: the
        // card editor's) sets the pasteboard; a card shown for study does not.
        const auto pasted = text("text");
        const auto refused = message.find("refusedBytes");
        const bool tooLarge = refused != message.end() && refused->is_number_integer();
        if (!pasted && !tooLarge) {
            reason = "a paste without its text";
            return false;
        }
        if (!frame.editing || !webView->inputAccessoryView()) {
            reason = "a pasteboard text from a page that is not being edited";
            return false;
        }
        if (tooLarge) {
            tellPasteTooLarge(*webView, refused->get<std::int64_t>());
            return true;
        }
        Pasteboard::generalPasteboard().setString(*pasted);
        return true;
    }
    if (*kind == "editing") {
        const auto editing = message.find("editing");
        if (editing == message.end() || !editing->is_boolean()) {
            reason = "an editing report without its state";
            return false;
        }
        Rect rect;
        setEditing(frame, *webView, editing->get<bool>() && visibleRect(*webView, rect).has_value());
        return true;
    }
    if (*kind == "refused") {
        const auto bytes = message.find("bytes");
        const auto what = text("message");
        if (bytes == message.end() || !bytes->is_number_integer() || bytes->get<std::int64_t>() < 0 || !what) {
            reason = "a refusal without its size";
            return false;
        }
        log_("Web frames: refused a frame's message (" + escapedExcerpt(*what, 20) + ") of " +
             std::to_string(bytes->get<std::int64_t>()) + " bytes, over the bound of " +
             std::to_string(kMaxMessageBytes) + " bytes");
        return true;
    }
    if (*kind == "event") {
        const auto event = text("event");
        if (event == "DOMContentLoaded") {
            if (!std::exchange(frame.parsed, true)) webView->page().fireDOMContentLoaded();
            return true;
        }
        if (event == "load") {
            if (!std::exchange(frame.loaded, true)) webView->page().fireLoad();
            return true;
        }
        reason = "an unknown page event";
        return false;
    }
    reason = "an unknown kind of web message";
    return false;
}

void WebFrames::join(const std::string& tab) {
    if (joiningPages_.erase(tab) == 0) return;
    engineTab_ = tab;
    engineSince_ = std::chrono::steady_clock::now();
    constexpr std::size_t kPagesRemembered = 1024;
    if (pagesSeen_.size() >= kPagesRemembered) pagesSeen_.clear();
    if (!pagesSeen_.insert(tab).second) return;
    // A new page shows the documents as they were loaded: those a page had
    // shown start again now, before the state that names this page goes
    // out (the page makes its frames from that one).
    std::vector<std::shared_ptr<WebView>> shown;
    for (auto& [key, frame] : frames_)
        if (frame.document && frame.parsed)
            if (auto webView = frame.webView.lock()) shown.push_back(std::move(webView));
    for (const auto& webView : shown) webView->webContentProcessDidTerminate();
}

void WebFrames::pageLeft() {
    engineTab_.clear();
}

// The page pasted nothing: the text was larger than a frame's message may
// be. The user is told so over whatever the window shows.
void WebFrames::tellPasteTooLarge(WebView& webView, std::int64_t bytes) {
    log_("Web frames: a paste of " + std::to_string(bytes) + " bytes was not pasted, over the bound of " +
         std::to_string(kMaxPasteBytes) + " bytes");
    Window* window = webView.window();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (!top) return;
    const auto megabytes = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", value / (1024.0 * 1024.0));
        return std::string(text);
    };
    auto alert = AlertController::alertControllerWithTitle(
        std::string("Too Large to Paste"),
        "The text is " + megabytes(static_cast<double>(bytes)) + "; a field takes up to " +
            megabytes(static_cast<double>(kMaxPasteBytes)) + ". Nothing was pasted.",
        AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle(std::string("OK"), AlertActionStyle::Default));
    top->presentViewController(alert, true);
}

void WebFrames::tapAnswered(const std::string& name) {
    answeredTap_ = name;
}

void WebFrames::askForWhatPagesHold() {
    ++drainAsked_;
}

bool WebFrames::pagesHaveSaidAll() const {
    return engineTab_.empty() || drainAnswered_ == drainAsked_;
}

void WebFrames::setEditing(Frame& frame, WebView& webView, bool editing) {
    if (frame.editing == editing) return;
    frame.editing = editing;
    if (!editing) {
        InputAccessory::hide(webView);
    } else if (auto accessory = webView.inputAccessoryView()) {
        InputAccessory::show(webView, accessory);
    }
}

std::shared_ptr<const WebFrames::Document> WebFrames::documentForCapability(const std::string& capability) const {
    std::lock_guard lock(mutex_);
    auto it = documents_.find(capability);
    return it == documents_.end() ? nullptr : it->second;
}

bool WebFrames::serve(const std::string& target, const DisplayServer::Responder& respond) {
    if (target.rfind(kPathPrefix, 0) != 0) return false;
    const std::string rest = target.substr(std::string_view(kPathPrefix).size());
    const std::size_t slash = rest.find('/');
    auto document = slash == std::string::npos ? nullptr : documentForCapability(rest.substr(0, slash));
    if (!document) {
        respond(plain(404, "Not found"));
        return true;
    }
    const std::string inside = rest.substr(slash + 1);
    if (inside.rfind(kSchemePath, 0) == 0) {
        serveScheme(document, inside.substr(std::string_view(kSchemePath).size()), respond);
        return true;
    }
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Security-Policy", contentSecurityPolicy(port_)}};
    auto script = [&](const std::string& text) { respond({200, "text/javascript; charset=utf-8", text, headers}); };
    const auto path = stringByRemovingPercentEncoding(inside.substr(0, inside.find('?')));
    if (!path) {
        respond(plain(404, "Not found"));
    } else if (*path == document->documentPath) {
        std::optional<std::string> html = document->html;
        if (!html)
            if (auto data = FileManager::defaultManager().contentsAtPath(document->folder + "/" + *path))
                html = stringFromData(*data);
        if (!html) {
            respond(plain(404, "Not found"));
            return true;
        }
        respond({200, "text/html; charset=utf-8",
                 injectedHTML(*html, document->base(), document->startScripts,
                              document->userScripts.size() - document->startScripts),
                 headers});
    } else if (*path == kEnginePath) {
        script(document->engineScript);
    } else if (path->rfind(kUserScriptPath, 0) == 0) {
        const std::string number = path->substr(std::string_view(kUserScriptPath).size());
        std::size_t index = document->userScripts.size();
        if (number.size() > 3 && number.size() < 10 && number.ends_with(".js"))
            index = std::strtoul(number.c_str(), nullptr, 10);
        if (index < document->userScripts.size())
            script(document->userScripts[index]);
        else
            respond(plain(404, "Not found"));
    } else if (auto file = fileBelow(document->folder, *path)) {
        auto data = FileManager::defaultManager().contentsAtPath(*file);
        const std::string type =
            preferredMIMETypeForPathExtension(pathExtension(*file)).value_or("application/octet-stream");
        if (data)
            respond({200, type, stringFromData(*data), headers});
        else
            respond(plain(404, "Not found"));
    } else {
        respond(plain(404, "Not found"));
    }
    return true;
}

void WebFrames::serveScheme(const std::shared_ptr<const Document>& document, const std::string& urlText,
                            const DisplayServer::Responder& respond) {
    RunLoop::main().perform([weak = weak_from_this(), document, urlText, respond] {
        auto self = weak.lock();
        auto webView = document->webView.lock();
        auto url = URL::URLWithString(urlText);
        const std::string scheme = url ? lowercaseString(url->scheme().value_or("")) : "";
        auto registered = webView ? webView->configuration().registeredURLSchemes() : std::vector<std::string>();
        if (!self || !webView || std::find(registered.begin(), registered.end(), scheme) == registered.end()) {
            respond(plain(404, "Not found"));
            return;
        }
        auto task = webView->page().startURLSchemeTask(*url);
        if (!task) {
            respond(plain(404, "Not found"));
            return;
        }
        auto answered = std::make_shared<std::atomic<bool>>(false);
        const std::vector<std::pair<std::string, std::string>> headers{
            {"Content-Security-Policy", contentSecurityPolicy(self->port_)}};
        // A handler that never ends its task is stopped, as a page gives up a load.
        auto giveUp = Timer::scheduledTimer(static_cast<double>(kSchemeTaskTimeout.count()), false,
                                            [weakView = document->webView, task, answered, respond](Timer&) {
                                                if (answered->exchange(true)) return;
                                                task->setEndHandler(nullptr);
                                                if (auto view = weakView.lock()) view->page().stopURLSchemeTask(task);
                                                respond(plain(504, "The scheme's handler did not answer"));
                                            });
        task->setEndHandler([weakTask = std::weak_ptr<URLSchemeTask>(task), answered, respond, headers, giveUp] {
            RunLoop::main().perform([giveUp] { giveUp->invalidate(); });
            auto ended = weakTask.lock();
            if (!ended || answered->exchange(true)) return;
            auto response = ended->response();
            if (!ended->isFinished() || !response) {
                respond(plain(404, "Not found"));
                return;
            }
            const std::string type = response->mimeType.empty() ? "application/octet-stream" : response->mimeType;
            respond({200, type, stringFromData(ended->receivedData()), headers});
        });
    });
}

/*
 * Gives a WebView its page and its link to the page engine: the constructor makes a ScriptedPage
 * bound to the view, and each evaluation, document load and departure from a window is recorded in
 * that page first and then reported to whichever PageEngine is installed at the time. The engine
 * is one process-wide slot, read through PageEngine::current() and replaced through setCurrent();
 * while it is empty, every report is skipped and only the page records what happened. The current
 * URL is read back from the page's last recorded load.
 */
#include "platform/web/WebView.h"

#include "platform/web/PageEngine.h"
#include "platform/web/ScriptedPage.h"

namespace {

// A function-local static, so the slot exists from its first use; current() and setCurrent() share
// it, and it stays empty until setCurrent() is called.
std::shared_ptr<PageEngine>& installedEngine() {
    static std::shared_ptr<PageEngine> engine;
    return engine;
}

}  // namespace

const std::shared_ptr<PageEngine>& PageEngine::current() {
    return installedEngine();
}

void PageEngine::setCurrent(std::shared_ptr<PageEngine> engine) {
    installedEngine() = std::move(engine);
}

std::shared_ptr<WebView> WebView::create(const WebViewConfiguration& configuration) {
    return create(Rect(), configuration);
}

std::shared_ptr<WebView> WebView::create(const Rect& frame, const WebViewConfiguration& configuration) {
    // The constructor is protected, so std::make_shared cannot reach it; plain new inside this
    // member function can, and the result is still owned by a shared_ptr, as shared_from_this()
    // needs.
    return std::shared_ptr<WebView>(new WebView(frame, configuration));
}

// The page keeps a reference to this view, and the view owns the page through a unique_ptr, so the
// page never outlives the view it refers to.
WebView::WebView(const Rect& frame, const WebViewConfiguration& configuration)
    : View(frame), configuration_(configuration), page_(std::make_unique<ScriptedPage>(*this)) {
    scrollView_ = std::make_shared<ScrollView>(bounds());
    addSubview(scrollView_);
}

void WebView::layoutSubviews() {
    const Size size = bounds().size;
    scrollView_->setFrame(Rect(0, 0, size.width, size.height));
}

WebView::~WebView() = default;

void WebView::willMoveToWindow(Window* newWindow) {
    View::willMoveToWindow(newWindow);
    // Only a real departure is reported: the view is in a window now and is moving to none. Moving
    // into a window, or between windows, returns early.
    if (newWindow || !window()) return;
    if (auto engine = PageEngine::current()) engine->webViewWillLeaveWindow(*this);
}

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    // Taken before evaluate() appends the script, so it equals the new script's position in
    // evaluatedScripts(). With two scripts already recorded, the index is 2, and the engine uses
    // that index to answer through the page.
    const std::size_t index = page_->evaluatedScripts().size();
    page_->evaluate(script, std::move(completion));
    if (auto engine = PageEngine::current()) engine->webViewEvaluated(*this, index);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    ScriptedPage::Load load;
    load.html = html;
    load.baseURL = baseURL;
    page_->startDocument(std::move(load));
    // Called after startDocument() so that the engine, when it is told, finds the new load already
    // recorded in the page.
    documentStarted();
}

void WebView::loadFileURL(const URL& url, const URL& readAccessURL) {
    ScriptedPage::Load load;
    load.fileURL = url;
    load.readAccessURL = readAccessURL;
    page_->startDocument(std::move(load));
    documentStarted();
}

void WebView::webContentProcessDidTerminate() {
    if (contentProcessDidTerminate_) contentProcessDidTerminate_(*this);
}

void WebView::documentStarted() {
    if (auto engine = PageEngine::current()) engine->webViewStartedDocument(*this);
}

std::optional<URL> WebView::url() const {
    // Copies the page's load list. The last load decides the URL: its file URL if it has one, else
    // its base URL, which is nullopt for HTML loaded without a base.
    auto loads = page_->loads();
    if (loads.empty()) return std::nullopt;
    return loads.back().fileURL ? loads.back().fileURL : loads.back().baseURL;
}

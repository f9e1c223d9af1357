/*
 * Records what a web view asks of its page (evaluated scripts, document loads, injected user
 * scripts and event listeners) so that a responder, an engine or a test can answer it. Each
 * evaluation is identified by its index, shared by scripts_ and evaluations_, and stays pending
 * until answerEvaluation delivers its completion on the main queue. startDocument clears the
 * injected scripts and injects the document-start ones, and fireDOMContentLoaded adds the
 * document-end ones before dispatching its event. Script messages and URL scheme tasks go to the
 * handlers named by the web view's configuration.
 */
#include "platform/web/ScriptedPage.h"

#include "platform/foundation/Dispatch.h"

// The error an evaluation answers with when its script threw: the message travels in the user info
// beside a fixed description.
Error ScriptedPage::javaScriptExceptionError(const std::string& message) {
    return Error("WKErrorDomain", 4,
                 Value::dictionary({{NSLocalizedDescriptionKey, "A JavaScript exception occurred"},
                                    {"WKJavaScriptExceptionMessage", message}}));
}

// The index is the count before the push, so the third evaluation gets index 2 in both vectors. A
// responder that returns an outcome answers at once, though the completion still runs later on the
// main queue; one that returns nothing leaves the evaluation pending.
void ScriptedPage::evaluate(const std::string& script, JavaScriptCompletion completion) {
    const std::size_t index = scripts_.size();
    scripts_.push_back(script);
    evaluations_.push_back(Evaluation{std::move(completion), true});
    if (!responder_) return;
    // The responder may evaluate again or replace itself: keep a copy.
    Responder responder = responder_;
    if (auto outcome = responder(script)) answerEvaluation(index, *outcome);
}

std::optional<std::string> ScriptedPage::lastEvaluatedScript() const {
    if (scripts_.empty()) return std::nullopt;
    return scripts_.back();
}

bool ScriptedPage::isEvaluationPending(std::size_t index) const {
    return index < evaluations_.size() && evaluations_[index].pending;
}

// An evaluation made without a completion is pending but not awaited.
bool ScriptedPage::isEvaluationAwaited(std::size_t index) const {
    return isEvaluationPending(index) && static_cast<bool>(evaluations_[index].completion);
}

void ScriptedPage::answerEvaluation(std::size_t index, const Outcome& outcome) {
    // An out-of-range index or an evaluation already answered is ignored, so a second answer does
    // nothing.
    if (!isEvaluationPending(index)) return;
    Evaluation& evaluation = evaluations_[index];
    evaluation.pending = false;
    if (!evaluation.completion) return;
    // The completion is moved into the block and runs after answerEvaluation returns, never inside
    // it.
    DispatchQueue::main().async(
        [completion = std::move(evaluation.completion), outcome] { completion(outcome.result, outcome.error); });
}

void ScriptedPage::answerLastEvaluation(const Outcome& outcome) {
    if (!evaluations_.empty()) answerEvaluation(evaluations_.size() - 1, outcome);
}

// False comes back at once when no handler has that name. The message itself arrives later, and
// the web view is held weakly.
bool ScriptedPage::postMessage(const std::string& handlerName, const Value& body) {
    auto controller = webView_.configuration().userContentController();
    if (!controller->scriptMessageHandlerForName(handlerName)) return false;
    std::weak_ptr<WebView> webView = webView_.weak_from_this();
    DispatchQueue::main().async([controller, webView, handlerName, body] {
        // Looked up again: the handler may have been removed in the meantime.
        if (auto handler = controller->scriptMessageHandlerForName(handlerName))
            handler->userContentController(*controller, ScriptMessage(handlerName, body, webView));
    });
    return true;
}

void ScriptedPage::startDocument(Load load) {
    loads_.push_back(std::move(load));
    injected_.clear();
    injectUserScripts(UserScriptInjectionTime::AtDocumentStart);
}

// Appends, in the controller's order, every user script of that injection time.
void ScriptedPage::injectUserScripts(UserScriptInjectionTime time) {
    for (const UserScript& script : webView_.configuration().userContentController()->userScripts())
        if (script.injectionTime() == time) injected_.push_back(script);
}

void ScriptedPage::addEventListener(const std::string& type, EventListener listener) {
    listeners_.emplace(type, std::move(listener));
}

// Listeners added while this runs wait for the next dispatch of the type.
void ScriptedPage::dispatchEvent(const std::string& type, const Value& detail) {
    std::vector<EventListener> listeners;  // listeners may add listeners
    auto [first, last] = listeners_.equal_range(type);
    for (auto it = first; it != last; ++it) listeners.push_back(it->second);
    for (const auto& listener : listeners) listener(detail);
}

void ScriptedPage::fireDOMContentLoaded() {
    injectUserScripts(UserScriptInjectionTime::AtDocumentEnd);
    dispatchEvent("DOMContentLoaded");
}

void ScriptedPage::fireLoad() {
    dispatchEvent("load");
}

void ScriptedPage::fireConsoleMessage(const std::string& level, const Value::Array& arguments) {
    dispatchEvent("console", Value::dictionary({{"level", level}, {"arguments", Value(arguments)}}));
}

// Null when no handler serves the URL's scheme; otherwise the handler gets a GET task.
std::shared_ptr<URLSchemeTask> ScriptedPage::startURLSchemeTask(const URL& url) {
    auto handler = webView_.configuration().urlSchemeHandlerForURLScheme(url.scheme().value_or(""));
    if (!handler) return nullptr;
    auto task = std::make_shared<URLSchemeTask>(URLSchemeTask::Request{url, "GET"});
    handler->webViewStartURLSchemeTask(webView_, task);
    return task;
}

void ScriptedPage::stopURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    // A task that ended is not stopped: the page has all of it.
    if (!task || task->isStopped() || task->isFinished() || task->failure()) return;
    // Marked before the handler is told, so a repeated stop returns early.
    task->markStopped();
    auto handler = webView_.configuration().urlSchemeHandlerForURLScheme(task->request().url.scheme().value_or(""));
    if (handler) handler->webViewStopURLSchemeTask(webView_, task);
}

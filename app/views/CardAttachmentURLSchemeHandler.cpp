/*
 * Serves card attachments to a web view. The last path component of each request names an
 * attachment of the current deck document, or of the previewed version when there is no current
 * one, and the MIME type comes from that name. The bytes are read on a background queue. A task
 * sits in activeTasks_ from just before its read until finish or stop removes it, so a task
 * stopped during its read is sent nothing more. The read's result is handed back to the main queue
 * synchronously.
 */
#include "app/views/CardAttachmentURLSchemeHandler.h"

#include <algorithm>

#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/PreviewedVersionDocument.h"
#include "documents/FIDeckDocument.h"
#include "model/FCCMimeType.h"
#include "model/TWLogger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"

const char* const CardAttachmentURLSchemeHandler::ErrorDomain = "Memorant.CardAttachmentURLSchemeHandler";

namespace {

constexpr const char* kLogFile = "CardAttachmentURLSchemeHandler";
constexpr const char* kStartFunction = "webView(_:start:)";
constexpr const char* kStopFunction = "webView(_:stop:)";

// Sends one line to the shared logger, tagged with this file's name and the given function name
// and source line.
void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, kLogFile, function, Value(line));
}

Error handlerError(std::int64_t code) {
    return Error(CardAttachmentURLSchemeHandler::ErrorDomain, code);
}

}  // namespace

std::optional<std::string> CardAttachmentURLSchemeHandler::attachmentNameForURL(const URL& url) {
    return attachmentNameForPath(url.absoluteString());
}

// Empty, "." and ".." give no name, and the request then fails as having no MIME type.
std::optional<std::string> CardAttachmentURLSchemeHandler::attachmentNameForPath(std::string_view path) {
    std::string name = lastPathComponent(path);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

void CardAttachmentURLSchemeHandler::webViewStartURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) {
    if (!isMainThread())
        logLine("WKURLSchemeHandler.start() not called on main thread can cause problems.", TWLogger::LevelWarning,
                kStartFunction, __LINE__);

    const URL url = task->request().url;
    // An empty absolute string counts as no URL, and the task fails before anything is logged or
    // answered.
    if (url.absoluteString().empty()) {
        task->didFailWithError(handlerError(ErrorNoURL));
        return;
    }
    const std::string urlText = url.absoluteString();
    logLine(stringWithFormat("Got card attachment request: %@", urlText), TWLogger::LevelDebug, kStartFunction,
            __LINE__);

    const auto name = attachmentNameForURL(url);
    // A missing name leaves the MIME type empty too, so both cases fail with ErrorNoMimeType.
    const auto mimeType = name ? FCCMimeType::mimeTypeForFileName(name) : std::nullopt;
    if (!mimeType) {
        logLine(stringWithFormat("No mime type for: %@", urlText), TWLogger::LevelWarning, kStartFunction, __LINE__);
        task->didFailWithError(handlerError(ErrorNoMimeType));
        return;
    }

    // The response goes out before the read so the page can go on meanwhile.
    task->didReceiveResponse(URLSchemeTask::Response{url, *mimeType, -1, std::nullopt});

    std::shared_ptr<FIDeckDocument> document = FIAppDelegateDocuments::currentDocument();
    if (!document) document = PreviewedVersionDocument::previewedVersionDocument();
    // The response has already gone out, so a missing document fails the task after it.
    if (!document) {
        logLine("No current document", TWLogger::LevelWarning, kStartFunction, __LINE__);
        task->didFailWithError(handlerError(ErrorNoDocument));
        return;
    }

    // Registered before the read is dispatched, so finish finds the task unless
    // webViewStopURLSchemeTask removes it first; the block keeps the handler, task and document
    // alive until it ends.
    activeTasks_.push_back(task);
    auto self = shared_from_this();
    DispatchQueue::global().async([self, task, document, name = *name, urlText] {
        // The read may block on file access; the result goes back on the main
        // queue, and this block ends only once it has been handled.
        std::optional<Data> data = document->dataForAttachmentWithName(name);
        if (data) {
            DispatchQueue::main().sync([&] { self->finish(task, *data); });
        } else {
            logLine(stringWithFormat("No data for attachment request: %@", urlText), TWLogger::LevelWarning,
                    kStartFunction, __LINE__);
            DispatchQueue::main().sync([&] { self->finish(task, handlerError(ErrorNoAttachmentData)); });
        }
    });
}

void CardAttachmentURLSchemeHandler::webViewStopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) {
    if (!isMainThread())
        logLine("WKURLSchemeHandler.stop() not called on main thread can cause problems.", TWLogger::LevelWarning,
                kStopFunction, __LINE__);
    forget(task);
}

// Sends either the error, or the data followed by completion, and then drops the task; it is
// reached only through the read's block on the main queue.
void CardAttachmentURLSchemeHandler::finish(const std::shared_ptr<URLSchemeTask>& task, const Result& result) {
    // A stopped task must not be sent anything.
    if (std::find(activeTasks_.begin(), activeTasks_.end(), task) == activeTasks_.end()) return;
    if (const auto* error = std::get_if<Error>(&result)) {
        task->didFailWithError(*error);
    } else {
        task->didReceiveData(std::get<Data>(result));
        task->didFinish();
    }
    forget(task);
}

// Removes every entry equal to the task; a task that is not listed leaves the list unchanged.
void CardAttachmentURLSchemeHandler::forget(const std::shared_ptr<URLSchemeTask>& task) {
    std::erase(activeTasks_, task);
}

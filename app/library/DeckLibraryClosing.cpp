// Closing the open deck and pausing the listing while the app is in the
// background.

#include "app/library/DeckLibraryTableViewController.h"
#include "app/library/DocumentItemDetails.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/DocumentDetailsCache.h"
#include "app/storage/LocalDocumentsController.h"
#include "app/views/StandaloneAlertController.h"
#include "documents/FIDeckDocument.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/AlertController.h"
#include "umbrella/ErrorChain.h"

namespace {

void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, DeckLibraryTableViewController::kLogFile, function, Value(line));
}

// Later, on the main queue: a caller never receives its completion before
// the call that was given it has returned.
void completeLater(std::function<void()> completion) {
    if (completion) DispatchQueue::main().async(std::move(completion));
}

}  // namespace

void DeckLibraryTableViewController::_closeCurrentlyOpenDocumentIfNeeded(std::function<void()> completion) {
    if (!currentlyOpenDocument_) {
        completeLater(std::move(completion));
        return;
    }
    auto document = currentlyOpenDocument_;
    setCurrentlyOpenDocument(nullptr);
    if (document->documentState() == DocumentStateClosed) {
        completeLater(std::move(completion));
        return;
    }
    const URL url = document->fileURL();
    willCloseDocument(url);
    logLine("Closing document at: " + url.path(), TWLogger::LevelInfo,
            "_closeCurrentlyOpenDocumentIfNeeded(completion:)", __LINE__);
    auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
    document->closeWithCompletionHandler([self, document, url, completion = std::move(completion)](bool success) {
        self->didCloseDocument(url);
        if (success) {
            logLine("Closed document: " + url.lastPathComponent(), TWLogger::LevelInfo,
                    "_closeCurrentlyOpenDocumentIfNeeded(completion:)", __LINE__);
        } else {
            const auto lastError = document->lastError();
            logLine("Error closing document at: " + url.path() +
                        ". Last error: " + (lastError ? lastError->description() : std::string("nil")),
                    TWLogger::LevelWarning, "_closeCurrentlyOpenDocumentIfNeeded(completion:)", __LINE__);
            // The save before the close failed and the document kept its
            // changes open: the user hears what was not saved, and gets the
            // deck back to close again once there is room.
            if (!(document->documentState() & DocumentStateClosed)) {
                self->keepDocumentThatCouldNotBeSaved(document, !completion);
                if (completion) completion();
                return;
            }
            // A ".flashcards" document has shown its own alert when its last
            // save failed; a legacy document shows none, so its lost
            // statistics would go unnoticed.
            if (document->isLegacyFormat()) self->showErrorSavingLegacyDeckAlert(document);
        }
        if (auto local = std::dynamic_pointer_cast<LocalDocumentsController>(self->documentsController_)) {
            // Another program renamed the file, or put another in its place
            // that the save kept beside: the folder is listed again.
            const auto lastError = document->lastError();
            const bool keptBeside = lastError && lastError->domain() == NSCocoaErrorDomain &&
                                    lastError->code() == NSFileWriteFileExistsError;
            if (document->fileURL() != url || keptBeside)
                local->startListing();
            else
                local->documentDidChange(document->fileURL());
        }
        if (completion) completion();
    });
}

void DeckLibraryTableViewController::keepDocumentThatCouldNotBeSaved(const std::shared_ptr<FIDeckDocument>& document,
                                                                     bool showAgain) {
    const auto lastError = document->lastError();
    std::string message = stringWithFormat(
        Bundle::main().localizedString(
            "DeckNotSavedMessage",
            "Your changes to \u201C%@\u201D could not be saved, so the deck is still open with them. Make room on "
            "the disk (or make its folder writable), then close the deck again.",
            "Localizable"),
        shortenedNameForDisplay(document->localizedName()));
    if (lastError) {
        if (auto reason = joinedLocalizedDescriptions(*lastError, " - ")) message += "\n\n" + *reason;
    }
    auto alert = StandaloneAlertController::alertControllerWithTitle(
        Bundle::main().localizedString("DeckNotSavedTitle", "Deck Not Saved", "Localizable"), message,
        AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
    // Back in the deck when nothing took its place; otherwise it stays open
    // in the background, and saves with the app's next save of open documents.
    const bool canPresent = isViewLoaded() && view()->window() && !presentedViewController();
    if (showAgain && canPresent && !currentlyOpenDocument_ && !presentedDeckSplitViewController_) {
        setCurrentlyOpenDocument(document);
        documentDetailsCache_->ignoreDocument(document->fileURL());
        _presentDeck(document, false, false);
    } else {
        std::erase_if(documentsKeptOpen_, [&](const auto& kept) { return kept == document; });
        documentsKeptOpen_.push_back(document);
    }
    presentAlertOnTop(alert);
}

void DeckLibraryTableViewController::willCloseDocument(const URL& url) {
    logLine("Will close document at: " + url.description(), TWLogger::LevelDebug, "willCloseDocument(at:)", __LINE__);
    documentsPendingClose_.insert(url);
    reloadDetails(URLSet{url}, true);
}

void DeckLibraryTableViewController::didCloseDocument(const URL& url) {
    logLine("Did close document at: " + url.description(), TWLogger::LevelDebug, "didCloseDocument(at:)", __LINE__);
    documentsPendingClose_.erase(url);
    clearIgnoredDocumentIfClosed(url);
    reloadDetails(URLSet{url}, true);
}

void DeckLibraryTableViewController::clearIgnoredDocumentIfClosed(const URL& url) {
    const auto& ignored = documentDetailsCache_->ignoreDocumentWithIdentifier();
    if (ignored && *ignored == documentDetailsCache_->documentIdentifierProvider().identifier(url))
        documentDetailsCache_->ignoreDocument(std::nullopt);
}

void DeckLibraryTableViewController::showErrorSavingLegacyDeckAlert(const std::shared_ptr<FIDeckDocument>& document) {
    FIAppDelegateDocuments::showErrorSavingDeckAlert(document);
}

void DeckLibraryTableViewController::handleAppDidEnterBackgroundNotification(const Notification& /*notification*/) {
    documentsController_->disableUpdates();
    logLine("Paused query after entering background", TWLogger::LevelDebug,
            "handleAppDidEnterBackgroundNotification(_:)", __LINE__);
}

void DeckLibraryTableViewController::handleAppWillEnterForegroundNotification(const Notification& /*notification*/) {
    documentsController_->enableUpdates();
    logLine("Resumed query after entering foreground", TWLogger::LevelDebug,
            "handleAppWillEnterForegroundNotification(_:)", __LINE__);
}

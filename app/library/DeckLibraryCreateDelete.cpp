// Creating, importing, deleting and renaming decks from the library.

#include "app/library/DeckLibraryTableViewController.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/DocumentDetailsCache.h"
#include "app/storage/MakeNewDeckDialogViewController.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/FCCoverStyle.h"
#include "model/TWLogger.h"
#include "platform/cloud/PromisedItems.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"

namespace {

// Each log entry from this file carries the library's kLogFile name, the caller's function label
// and the source line wrapped in a Value, so creation and deletion entries group under the
// library's log name.
void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, DeckLibraryTableViewController::kLogFile, function, Value(line));
}

// Looks the key up in the main bundle's "Localizable" table; the English text is the fallback when
// no translation is found.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

// The dialog and its segue join the library's scenes.
const bool kCreateDeckScenesRegistered = [] {
    // The immediately invoked lambda runs during static initialization of this constant, so the
    // extension is registered before any storyboard of that name is built.
    Storyboard::extendStoryboard(
        DeckLibraryTableViewController::kStoryboardName, DeckLibraryTableViewController::kCreateDeckStoryboardExtension,
        [](Storyboard& storyboard) {
            // The dialog's scenes go in first, because the segue added next points at the dialog's
            // navigation scene.
            MakeNewDeckDialogViewController::addScenes(storyboard);
            storyboard.addSegue(
                DeckLibraryTableViewController::kSceneIdentifier,
                std::string(DeckLibraryTableViewController::rawValue(DeckLibrarySegueIdentifier::CreateDeckSegue)),
                MakeNewDeckDialogViewController::kNavigationSceneIdentifier, StoryboardSegueKind::FormSheet);
        });
    // Only the registration's side effect matters; this file never reads the flag.
    return true;
}();

}  // namespace

// --- The add menu ---

void DeckLibraryTableViewController::addAction(const AnyObject& sender) {
    // The request carries no URL, since adding concerns no existing deck.
    recordRequest(operationRequests_, OperationRequest{OperationRequest::Kind::Add, std::nullopt});
    // When the sender is not a bar button item, the cast yields null and showAddMenu anchors the
    // popover to the library's view instead.
    showAddMenu(sender.as<BarButtonItem>());
}

// Limits the menu to the flashcards UTI in Open mode and makes the library its delegate. Choosing
// the picker route comes back through documentMenuDidPickDocumentPicker; choosing the extra option
// performs the create-deck segue.
void DeckLibraryTableViewController::showAddMenu(const std::shared_ptr<BarButtonItem>& sender) {
    auto menu = std::make_shared<DocumentMenuViewController>(
        std::vector<std::string>{FIFlashcardsDocument::flashcardsDocumentUTI()}, DocumentPickerMode::Open);
    auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
    menu->setDelegate(std::static_pointer_cast<DocumentMenuDelegate>(self));
    menu->setModalPresentationStyle(ModalPresentationStyle::Popover);
    auto popover = menu->popoverPresentationController();
    // A popover needs an anchor: the bar button item when one was passed, otherwise the library's
    // own view.
    if (sender)
        popover->setBarButtonItem(sender);
    else
        popover->setSourceView(view());
    // The option's block holds the library weakly; the library keeps the menu in addMenu_, so a
    // strong capture would make a cycle.
    std::weak_ptr<ViewController> weak = self;
    menu->addOptionWithTitle(localized("CreateDeckBarItemTitle", "Create Deck"), Image::named("PlusTemplate"),
                             DocumentMenuOrder::First, [weak] {
                                 if (auto library = weak.lock())
                                     library->performSegueWithIdentifier(
                                         std::string(rawValue(SegueIdentifier::CreateDeckSegue)), library);
                             });
    // The menu is kept until a route out of it drops it: documentMenuDidPickDocumentPicker and
    // _prepareCreateDeckSegue both reset addMenu_.
    addMenu_ = menu;
    presentViewController(menu, true);
}

void DeckLibraryTableViewController::documentMenuDidPickDocumentPicker(
    DocumentMenuViewController& /*menu*/, const std::shared_ptr<DocumentPickerViewController>& picker) {
    // Once the menu has handed over a picker, its reference is dropped before the picker is
    // presented.
    addMenu_ = nullptr;
    auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
    picker->setDelegate(std::static_pointer_cast<DocumentPickerDelegate>(self));
    presentViewController(picker, true);
}

// All four flags are false: no thumbnail regeneration, no cover picker, no first-card editor and
// no animation.
void DeckLibraryTableViewController::documentPickerDidPickDocumentAtURL(DocumentPickerViewController& /*picker*/,
                                                                        const URL& url) {
    // Opened where it lies.
    _openDocumentAtURL(url, false, false, false, false);
}

// --- A new deck ---

void DeckLibraryTableViewController::_prepareCreateDeckSegue(StoryboardSegue& segue) {
    recordRequest(operationRequests_, OperationRequest{OperationRequest::Kind::CreateDeckSegue, std::nullopt});
    addMenu_ = nullptr;
    // The destination is either the dialog itself or a navigation controller wrapping it, as the
    // registered segue targets the navigation scene. In that case the dialog is the navigation
    // controller's top view controller.
    auto destination = segue.destinationViewController();
    auto dialog = std::dynamic_pointer_cast<MakeNewDeckDialogViewController>(destination);
    if (auto navigation = std::dynamic_pointer_cast<NavigationController>(destination))
        dialog = std::dynamic_pointer_cast<MakeNewDeckDialogViewController>(navigation->topViewController());
    // Any other destination leaves the dialog without a completion block, so its result reaches no
    // one.
    if (!dialog) return;
    std::weak_ptr<ViewController> weak = shared_from_this();
    // The weak capture means a dialog that outlives the library calls nothing when it finishes.
    dialog->setCompletionBlock(
        [weak](const std::optional<std::string>& title, const std::shared_ptr<FCCoverStyle>& coverStyle) {
            if (auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                library->_handleNewDeckDialogResult(title, coverStyle);
        });
}

// Slashes and NUL characters, which a file name component cannot hold, become hyphens; for example
// "Verbs 1/2" becomes "Verbs 1-2". Every other character passes through unchanged, and an empty
// title stays empty.
std::string DeckLibraryTableViewController::fileNameForDeckTitle(std::string title) {
    for (char& c : title)
        if (c == '/' || c == '\0') c = '-';
    return title;
}

void DeckLibraryTableViewController::_handleNewDeckDialogResult(const std::optional<std::string>& title,
                                                                const std::shared_ptr<FCCoverStyle>& coverStyle) {
    // Unless the dialog returns both a title and a cover style, no deck is created.
    if (!title || !coverStyle) return;
    std::weak_ptr<ViewController> weak = shared_from_this();
    // The controller of the location in use now, whatever the configurator
    // does meanwhile.
    DispatchQueue::global().async(
        [weak, name = fileNameForDeckTitle(*title), coverStyle, controller = documentsController_] {
            auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
            if (!self) return;
            // Runs on the global queue, so the URL lookup and the start of the save happen off the
            // main thread; the method hops to the main queues itself for the alert and the open.
            self->_openNewUntitledDocument(name, coverStyle, controller);
            // A screen is let go on the main thread only.
            DispatchQueue::main().async([self = std::move(self)] {});
        });
}

// Finds a URL for the title in the given controller's location, then creates a flashcards document
// there with the cover style and saves it for creating. It closes the document, hides its
// extension, and then, on the main queue, tells the controller of the new file and opens it with
// its first card in the editor.
void DeckLibraryTableViewController::_openNewUntitledDocument(
    const std::string& title, const std::shared_ptr<FCCoverStyle>& coverStyle,
    const std::shared_ptr<DocumentsController>& documentsController) {
    constexpr const char* kFunction = "_openNewUntitledDocument(_:coverStyle:)";
    // Without a documents controller there is no location, and the call returns without any alert.
    if (!documentsController) return;
    auto url = documentsController->uniqueDocumentURL(title, FIFlashcardsDocument::flashcardsDocumentFileExtension());
    if (!url) {
        logLine("No folder to create the document in: " + title, TWLogger::LevelWarning, kFunction, __LINE__);
        // The user hears of it as of any new deck that could not be saved.
        Error error(NSCocoaErrorDomain, NSFileNoSuchFileError,
                    Value::dictionary(
                        {{NSLocalizedDescriptionKey, Value(localized("NoFolderForNewDeckMessage",
                                                                     "There is no folder to create the deck in."))}}));
        // The alert is shown on the main queue because this method runs on a global queue.
        DispatchQueue::main().async([error] { FIAppDelegateDocuments::showErrorSavingDeckAlert(error); });
        return;
    }
    std::shared_ptr<FIDeckDocument> document = FIFlashcardsDocument::initNewDocumentWithFileURL(*url, coverStyle);
    std::weak_ptr<ViewController> weak = shared_from_this();
    // The completion holds the document strongly, so it stays alive until the save has finished.
    document->saveToURL(
        *url, DocumentSaveOperation::ForCreating,
        [weak, document, documentsController, url = *url, kFunction](bool success) {
            if (!success) {
                // The document has shown its save-error alert.
                logLine("Error saving new document: " + url.description(), TWLogger::LevelWarning, kFunction, __LINE__);
                // Even after a failed save the document is closed, so that it does not stay open.
                document->closeWithCompletionHandler(nullptr);
                return;
            }
            // The hidden-extension flag is set only after the close has finished, and the result
            // of setting it is not checked.
            document->closeWithCompletionHandler([weak, documentsController, url](bool) {
                setResourceValue(url, Value(true), URLHasHiddenExtensionKey);
                // documentWasAdded runs before the open request, and both run on the main queue.
                OperationQueue::mainQueue().addOperationWithBlock([weak, documentsController, url] {
                    documentsController->documentWasAdded(url);
                    if (auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                        library->_openDocumentAtURL(url, false, false, true, false);
                });
            });
        });
}

// --- Deleting ---

void DeckLibraryTableViewController::_showDeleteConfirmationForDocumentAtURL(const URL& url) {
    recordRequest(operationRequests_, OperationRequest{OperationRequest::Kind::DeleteConfirmation, url});
    deleteDeck(url);
}

// Stops and drops the timer and forgets the alert/URL pair, so a later Cancel or timer finds
// nothing pending.
void DeckLibraryTableViewController::invalidateDelayedDeleteTimer() {
    if (delayedDeleteTimer_) delayedDeleteTimer_->invalidate();
    delayedDeleteTimer_ = nullptr;
    delayedDeleteTimerUserInfo_.reset();
}

void DeckLibraryTableViewController::deleteDeck(const URL& url) {
    // A request while another is confirming replaces it: its alert goes too,
    // so that no Cancel is left on screen that cancels nothing.
    std::shared_ptr<AlertController> previousAlert =
        delayedDeleteTimerUserInfo_ ? delayedDeleteTimerUserInfo_->alert : nullptr;
    invalidateDelayedDeleteTimer();
    // The old alert is dismissed only when it is still presented and not already leaving. The new
    // confirmation is presented from the dismissal's completion, so the two alerts are never
    // presented at once.
    if (previousAlert && previousAlert->presentingViewController() && !previousAlert->isBeingDismissed()) {
        std::weak_ptr<ViewController> weak = shared_from_this();
        previousAlert->dismissViewController(false, [weak, url] {
            if (auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                library->presentDeleteConfirmation(url);
        });
        return;
    }
    // With no earlier alert on screen, the confirmation is presented right away.
    presentDeleteConfirmation(url);
}

// The alert offers only Cancel. Once it is fully presented, a timer of kDeleteConfirmationDelay
// starts, and it deletes the deck unless Cancel or a newer request invalidates it first, so
// waiting is the confirmation.
void DeckLibraryTableViewController::presentDeleteConfirmation(const URL& url) {
    auto alert = AlertController::alertControllerWithTitle(localized("DeletingDeckAlertTitle", "Deleting Deck…"),
                                                           std::nullopt, AlertControllerStyle::Alert);
    std::weak_ptr<ViewController> weak = shared_from_this();
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction::actionWithTitle(
        localized("Cancel", "Cancel"), AlertActionStyle::Cancel, [weak, weakAlert](AlertAction&) {
            auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
            if (!library) return;
            // Only this alert's delete is called off, not a newer one's.
            auto info = library->delayedDeleteTimerUserInfo_;
            // Cancel does nothing when a different alert's delete is pending; it invalidates when
            // none is pending or the pending one is this alert's.
            if (!info || info->alert == weakAlert.lock()) library->invalidateDelayedDeleteTimer();
        }));
    // While an open deck shows, the library presents its split view: the
    // alert goes on whatever is on top.
    auto presenter = topmostPresenter();
    presenter->presentViewController(alert, true, [weak, weakAlert, url] {
        auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
        auto shown = weakAlert.lock();
        // Cancelled (or replaced) before it was fully on screen: no delete.
        if (!library || !shown || !shown->presentingViewController() || shown->isBeingDismissed()) return;
        // The pair is stored in the member before the timer starts, so both Cancel and deleteDeck
        // can find and invalidate it.
        DelayedDeleteUserInfo info{shown, url};
        library->delayedDeleteTimerUserInfo_ = info;
        // The timer's block gets its own copy of the pair, because invalidateDelayedDeleteTimer
        // may reset the member first.
        library->delayedDeleteTimer_ = Timer::scheduledTimer(kDeleteConfirmationDelay, false, [weak, info](Timer&) {
            if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                self->_deleteDeckNow(info);
        });
    });
}

// Runs when the timer fires. It clears the pending state first, then deletes the deck at once or
// after dismissing the alert.
void DeckLibraryTableViewController::_deleteDeckNow(const DelayedDeleteUserInfo& userInfo) {
    // A pair missing its URL or its alert is dropped without deleting anything.
    if (!userInfo.url || !userInfo.alert) return;
    delayedDeleteTimer_ = nullptr;
    delayedDeleteTimerUserInfo_.reset();
    // Cancel tapped in the last moment: the alert is going, and its handler
    // runs once it has gone. The user's answer wins.
    if (userInfo.alert->isBeingDismissed()) return;
    // An alert that is no longer presented needs no dismissal, so the delete goes ahead at once.
    if (!userInfo.alert->presentingViewController()) {
        _deleteDeckNow(*userInfo.url);
        return;
    }
    // The deck's split view may be what presents the alert: it is taken
    // away only once the alert has gone.
    std::weak_ptr<ViewController> weak = shared_from_this();
    userInfo.alert->dismissViewController(true, [weak, url = *userInfo.url] {
        if (auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
            library->_deleteDeckNow(url);
    });
}

// A deck that is not the open one is deleted at once. The open one is forgotten and closed first,
// and any split view showing it is dismissed before its file is removed.
void DeckLibraryTableViewController::_deleteDeckNow(const URL& url) {
    auto document = currentlyOpenDocument_;
    if (!document || document->fileURL() != url) {
        _deleteDeckFile(url);
        return;
    }
    // The library forgets the document before its close begins, not when the close completes.
    setCurrentlyOpenDocument(nullptr);
    std::weak_ptr<ViewController> weak = shared_from_this();
    document->closeWithCompletionHandler([weak, url](bool) {
        auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
        if (!library) return;
        library->clearIgnoredDocumentIfClosed(url);
        auto split = library->presentedDeckSplitViewController_;
        // When no split view is on screen after the close, there is nothing to dismiss and the
        // file goes at once.
        if (!split || !split->presentingViewController()) {
            library->_deleteDeckFile(url);
            return;
        }
        // The library dismisses everything it presents, the split view and
        // whatever that shows.
        library->dismissViewController(true, [weak, url] {
            auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
            if (!self) return;
            self->setPresentedDeckSplitViewController(nullptr);
            self->_deleteDeckFile(url);
        });
    });
}

void DeckLibraryTableViewController::_deleteDeckFile(const URL& url) {
    std::weak_ptr<ViewController> weak = shared_from_this();
    // The removal runs on a global queue; _asyncDeleteDeckAtURL calls back on the main queue,
    // where the documents controller is told.
    DispatchQueue::global().async([weak, url] {
        _asyncDeleteDeckAtURL(url, [weak, url](bool success, const std::optional<Error>& error) {
            constexpr const char* kFunction = "_deleteDeckNow(_:)";
            if (success) {
                // If the library has gone by then, the file is still removed and logged, but no
                // controller is told of the deletion.
                if (auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                    library->documentsController_->documentWasDeleted(url);
                logLine("Deleted document: " + url.description(), TWLogger::LevelInfo, kFunction, __LINE__);
            } else if (error) {
                logLine("Error deleting document at url: " + url.description() + ". Error: " + error->description(),
                        TWLogger::LevelWarning, kFunction, __LINE__);
            }
        });
    });
}

// The coordinated writes run in this call, so it blocks its thread, and the completion is always
// delivered through the main operation queue, whether or not the removal succeeded.
void DeckLibraryTableViewController::_asyncDeleteDeckAtURL(const URL& url, DeleteCompletion completion) {
    constexpr const char* kFunction = "_asyncDeleteDeckAtURL(_:completion:)";
    auto& fm = FileManager::defaultManager();
    bool success = false;
    // Both errors start empty; later tests such as if (coordinationError) check whether a call set
    // them.
    Error coordinationError;
    Error removalError;
    FileCoordinator().coordinateWritingItemAtURL(
        url, FileCoordinator::WritingForDeleting, &coordinationError, [&](const URL& deletingURL) {
            // A cloud deck that is not on the device is its placeholder.
            std::string path = deletingURL.path();
            // When nothing is at the path but the URL is a reachable promised item, the
            // placeholder's path is removed instead.
            if (!fm.fileExistsAtPath(path) && PromisedItems::checkPromisedItemIsReachable(deletingURL))
                path = PromisedItems::placeholderURLForItemAtURL(deletingURL).path();
            if (fm.removeItemAtPath(path, &removalError)) {
                success = true;
                return;
            }
            logLine("Error deleting document at url: " + url.description() + ". Error: " + removalError.description(),
                    TWLogger::LevelWarning, kFunction, __LINE__);
        });
    // A coordination error marks the delete as failed, even if the accessor reported success.
    if (coordinationError) success = false;

    // Legacy decks keep a separate preview file, which is deleted in its own coordinated write.
    // Its failure is only logged and does not change success.
    if (url.pathExtension() == FILegacyDeckDocument::legacyDeckDocumentPathExtension()) {
        const URL preview = FILegacyDeckDocument::previewFileURLforLegacyDeckURL(url);
        Error previewError;
        FileCoordinator().coordinateWritingItemAtURL(
            preview, FileCoordinator::WritingForDeleting, &previewError,
            [&](const URL& deletingURL) { fm.removeItemAtPath(deletingURL.path(), &previewError); });
        if (previewError)
            logLine("Error removing preview: " + url.description() + ". Error: " + previewError.description(),
                    TWLogger::LevelWarning, kFunction, __LINE__);
    }

    // When both are set, the coordination error is the one reported.
    std::optional<Error> error;
    if (coordinationError)
        error = coordinationError;
    else if (removalError)
        error = removalError;
    OperationQueue::mainQueue().addOperationWithBlock(
        [completion = std::move(completion), success, error] { completion(success, error); });
}

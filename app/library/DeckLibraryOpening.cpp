/*
 * Opens decks from the library and shows them. _openDocumentAtURL checks the extension, reuses a
 * deck that is still kept open or builds a new document, and opens it. _handleOpenCompletion then
 * confirms the request is still the pending one, shows an opening or locked-file alert when
 * needed, and tries to make a read-only file writable. It then closes any other open deck and
 * gives way to any split view on screen before showing the deck, the cover picker, or conflict
 * resolution. documentURLpendingOpen_ is the state every asynchronous step checks again, so a
 * newer request makes older completions close their documents instead of showing them. The free
 * helpers hold the permission calls, the alert builders and the card-list setup that the opening
 * path uses.
 */
#include "app/library/DeckLibraryOpening.h"

#include "app/cards/CardListTableViewController.h"
#include "app/cards/DeckSplitScenes.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "app/library/DiffableDeckListDataSource.h"
#include "app/library/DocumentItemDetails.h"
#include "app/library/DocumentItemDetailsHelper.h"
#include "app/shell/FIAnalytics.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/DocumentDetailsCache.h"
#include "app/views/DocumentItemTableViewCell.h"
#include "app/views/StandaloneAlertController.h"
#include "documents/FCPersistenceError.h"
#include "documents/FIDeckDocument.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "umbrella/ErrorChain.h"

namespace {

// This name tags every log line from the opening code.
constexpr const char* kLogFile = "DeckLibraryTableViewController";

void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, kLogFile, function, Value(line));
}

std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

// Both opening alerts share this shape: the opening-error title, the given message, a Contact
// Support action that sends feedback email with diagnostics data, and an OK action with no
// handler.
std::shared_ptr<StandaloneAlertController> makeAlertOfferingSupport(std::optional<std::string> message) {
    auto alert = StandaloneAlertController::alertControllerWithTitle(
        localized("ErrorOpeningDocument", "Error Opening the Document"), std::move(message),
        AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle(
        localized("Contact Support", "Contact Support"), AlertActionStyle::Default,
        [](AlertAction&) { FIAppDelegateDocuments::sendFeedbackEmailIncludingDiagnosticsData(); }));
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
    return alert;
}

}  // namespace

// Bundles the writability check, attribute read and permission change as separate callables, each
// forwarding to the default file manager; the opening path calls only these.
DeckFilePermissions DeckFilePermissions::fileManager() {
    return {
        [](const std::string& path) { return FileManager::defaultManager().isWritableFileAtPath(path); },
        [](const std::string& path, Error* error) {
            return FileManager::defaultManager().attributesOfItemAtPath(path, error);
        },
        [](const std::string& path, std::uint32_t permissions, Error* error) {
            return FileManager::defaultManager().setPosixPermissions(path, permissions, error);
        },
    };
}

// Builds base-8 digits from the lowest three bits up, each one prepended. For example 420 gives 4,
// then 4, then 6, so "0o644". Zero still yields "0o0", because the do-while runs once.
std::string octalPermissionsText(std::uint32_t permissions) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + (permissions & 7u)));
        permissions >>= 3;
    } while (permissions != 0);
    return "0o" + digits;
}

// Adds the owner-write bit 0200 to the current mode, so 0444 becomes 0644. After the change
// succeeds, writability is checked again, and that check decides the result.
bool makeDocumentWritable(const URL& fileURL, const DeckFilePermissions& permissions) {
    const std::string path = fileURL.path();
    // A null error pointer means a failed attribute read is not logged; it only returns false.
    auto attributes = permissions.attributesOfItemAtPath(path, nullptr);
    // A file always has permission bits here; the platform's attribute
    // dictionary may lack them, which ends the attempt the same way.
    if (!attributes) return false;
    const std::uint32_t oldPermissions = attributes->posixPermissions;
    const std::uint32_t newPermissions = oldPermissions | 0200u;
    const std::string oldText = octalPermissionsText(oldPermissions);
    const std::string newText = octalPermissionsText(newPermissions);
    Error error;
    if (!permissions.setPosixPermissions(path, newPermissions, &error)) {
        logLine("Error trying to update permissions from: " + oldText + " to: " + newText + " for: " + path +
                    ". Error: " + error.description(),
                TWLogger::LevelWarning, "makeDocumentWritable(fileURL:)", __LINE__);
        return false;
    }
    logLine("Updated permissions from: " + oldText + " to: " + newText + " for: " + path, TWLogger::LevelInfo,
            "makeDocumentWritable(fileURL:)", __LINE__);
    return permissions.isWritableFileAtPath(path);
}

// Without an error there is no message. An unsupported-format-version persistence error gives its
// recovery suggestion. Any other error gives its chain's localized descriptions joined by " - ",
// and when that join yields nothing, just its own localized description.
std::optional<std::string> openingErrorMessage(const std::optional<Error>& lastError) {
    if (!lastError) return std::nullopt;
    if (lastError->domain() == FCPersistenceErrorDomain &&
        lastError->code() == FCPersistenceErrorUnsupportedFormatVersion)
        return lastError->localizedRecoverySuggestion();
    if (auto joined = joinedLocalizedDescriptions(*lastError, " - ")) return joined;
    return lastError->localizedDescription();
}

std::shared_ptr<StandaloneAlertController> makeOpeningErrorAlert(std::optional<std::string> message) {
    return makeAlertOfferingSupport(std::move(message));
}

// Explains that the file is locked and gives the steps for granting read and write permission,
// inside the alert that offers support.
std::shared_ptr<StandaloneAlertController> makeLockedDocumentAlert() {
    return makeAlertOfferingSupport(localized(
        "LockedDeckMessage",
        "The document is locked. Unlock the document on your Mac in Finder \u2192 iCloud Drive \u2192 Memorant \u2192 "
        "\u201CFile \u203A Get Info\u201D \u2192 Sharing & Permissions \u2192 Privilege \u2192 Read & Write"));
}

// Sets the document, its details, both delegates, the read-only-preview flag and the
// top-level-cards presentation mode on the card list.
void configureCardList(CardListTableViewController& cardList, const std::shared_ptr<FIDeckDocument>& document,
                       const std::shared_ptr<DocumentItemDetails>& details,
                       const std::weak_ptr<DeckChangeDelegate>& deckChangeDelegate,
                       const std::weak_ptr<CardListTableViewControllerDelegate>& cardListDelegate,
                       bool isReadOnlyVersionPreview) {
    cardList.setDocument(document);
    cardList.setDocumentDeails(details);
    cardList.setDeckChangeDelegate(deckChangeDelegate);
    cardList.setCardListDelegate(cardListDelegate);
    cardList.setIsReadOnlyVersionPreview(isReadOnlyVersionPreview);
    cardList.setPresentationMode(PresentationMode::topLevelCards(document));
}

// ===== The library's opening =====

namespace {

constexpr const char* kOpenFunction =
    "_openDocumentAtURL(_:regenerateThumbnail:openToChangeCover:editFirstCardRightAway:animated:)";
constexpr const char* kCompletionFunction =
    "_handleOpenCompletion(success:url:document:regenerateThumbnail:openToChangeCover:editFirstCardRightAway:)";

// Log text for an optional URL, using "nil" when there is none.
std::string describe(const std::optional<URL>& url) {
    return url ? url->description() : std::string("nil");
}

}  // namespace

// Replaces the pending URL. The previous URL's visible cell loses its indicator at once, and the
// new URL's cell gains one after kPendingOpenIndicatorDelay, but only if that URL is still the
// pending one then.
void DeckLibraryTableViewController::setDocumentURLpendingOpen(std::optional<URL> url) {
    std::optional<URL> previous = std::move(documentURLpendingOpen_);
    documentURLpendingOpen_ = std::move(url);
    if (previous)
        if (auto cell = visibleCellForDocumentPath(*previous)) cell->setWantsPendingOpenIndicator(false);
    if (!documentURLpendingOpen_) return;
    // An open that ends within the delay never shows the indicator.
    std::weak_ptr<ViewController> weak = shared_from_this();
    DispatchQueue::main().asyncAfter(kPendingOpenIndicatorDelay, [weak, pending = *documentURLpendingOpen_] {
        auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
        // Skips when the library has gone or the pending URL has been cleared or changed within
        // the delay.
        if (!self || self->documentURLpendingOpen_ != pending) return;
        if (auto cell = self->visibleCellForDocumentPath(pending)) cell->setWantsPendingOpenIndicator(true);
    });
}

// Maps a URL to its item index in documentItems_, then to an index path in the data source, and
// then to the table's cell. The result is null at any step that finds nothing, or when the table's
// cell is not a DocumentItemTableViewCell.
std::shared_ptr<DocumentItemTableViewCell> DeckLibraryTableViewController::visibleCellForDocumentPath(const URL& url) {
    auto index = indexOfItemWithURLPath(url);
    if (!index || !diffableDeckListDataSource_) return nullptr;
    auto indexPath = diffableDeckListDataSource_->indexPathForItemIdentifier(documentItems_[*index]);
    if (!indexPath) return nullptr;
    return std::dynamic_pointer_cast<DocumentItemTableViewCell>(tableView()->cellForRowAtIndexPath(*indexPath));
}

void DeckLibraryTableViewController::_openDocumentAtURL(const URL& url, bool regenerateThumbnail,
                                                        bool openToChangeCover, bool editFirstCardRightAway,
                                                        bool animated) {
    recordRequest(operationRequests_, OperationRequest{OperationRequest::Kind::Open, url, regenerateThumbnail,
                                                       openToChangeCover, editFirstCardRightAway, animated});
    logLine("Request to open: " + url.path(), TWLogger::LevelDebug, kOpenFunction, __LINE__);
    // A second request for the URL being opened, such as a repeated tap, is ignored.
    if (documentURLpendingOpen_ && *documentURLpendingOpen_ == url) {
        logLine("Already opening this document: " + url.description(), TWLogger::LevelInfo, kOpenFunction, __LINE__);
        return;
    }
    const std::string extension = url.pathExtension();
    const bool currentFormat = extension == FIFlashcardsDocument::flashcardsDocumentFileExtension();
    // Only current-format decks can change their cover; such a request for a legacy deck returns
    // before anything is marked pending.
    if (openToChangeCover && !currentFormat) return;
    setDocumentURLpendingOpen(url);
    if (!currentFormat && extension != FILegacyDeckDocument::legacyDeckDocumentPathExtension()) {
        logLine("Unsupported document type: " + url.description(), TWLogger::LevelWarning, kOpenFunction, __LINE__);
        // Left pending, the URL would be refused as already opening forever.
        setDocumentURLpendingOpen(std::nullopt);
        return;
    }
    // A deck whose close could not save it is open still, with changes its
    // file lacks: it is the one to show.
    for (auto kept = documentsKeptOpen_.begin(); kept != documentsKeptOpen_.end(); ++kept) {
        // A deck kept open is reused only while its state lacks the closed flag; closed ones are
        // passed over.
        if ((*kept)->fileURL() != url || ((*kept)->documentState() & DocumentStateClosed)) continue;
        auto document = *kept;
        // Erasing invalidates the iterator, but the loop returns right after without touching it
        // again.
        documentsKeptOpen_.erase(kept);
        auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
        // The completion is delivered later on the main queue, as an open's completion would be,
        // not within this call.
        DispatchQueue::main().async(
            [self, url, document, regenerateThumbnail, openToChangeCover, editFirstCardRightAway] {
                self->_handleOpenCompletion(true, url, document, regenerateThumbnail, openToChangeCover,
                                            editFirstCardRightAway);
            });
        return;
    }
    std::shared_ptr<FIDeckDocument> document;
    // When deckDocumentMaker_ is set, it builds the document; otherwise the extension decides
    // between the flashcards and legacy types.
    if (deckDocumentMaker_)
        document = deckDocumentMaker_(url, currentFormat);
    else if (currentFormat)
        document = std::make_shared<FIFlashcardsDocument>(url);
    else
        document = std::make_shared<FILegacyDeckDocument>(url);
    // A failed open ends in the opening alert below, not in the document's own.
    FIAppDelegateDocuments::openerReportsOpenFailure(document);
    logLine("About to open document: " + url.description(), TWLogger::LevelInfo, kOpenFunction, __LINE__);
    auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
    // The completion holds the library strongly until the open finishes.
    document->openWithCompletionHandler(
        [self, url, document, regenerateThumbnail, openToChangeCover, editFirstCardRightAway](bool success) {
            self->_handleOpenCompletion(success, url, document, regenerateThumbnail, openToChangeCover,
                                        editFirstCardRightAway);
        });
}

// Ends an open. A stale request closes its document; a failed one shows the error alert; a
// non-writable file is made writable or refused. Then any other open deck is closed and any shown
// split view dismissed, before take shows the deck.
void DeckLibraryTableViewController::_handleOpenCompletion(bool success, const URL& url,
                                                           const std::shared_ptr<FIDeckDocument>& document,
                                                           bool regenerateThumbnail, bool openToChangeCover,
                                                           bool editFirstCardRightAway) {
    logLine("Completion handler for opening document: " + url.description() +
                ". Success opening: " + (success ? "true" : "false"),
            TWLogger::LevelInfo, kCompletionFunction, __LINE__);
    // Compares against the document's own file URL at each call, so it can be checked again after
    // the asynchronous steps below.
    const auto stillPending = [this, document] {
        return documentURLpendingOpen_ && *documentURLpendingOpen_ == document->fileURL();
    };
    const auto closeForAnotherDocument = [this, document] {
        logLine("Use tapped on another document: " + describe(documentURLpendingOpen_) +
                    ". Closing this one: " + document->fileURL().description(),
                TWLogger::LevelDebug, kCompletionFunction, __LINE__);
        document->closeWithCompletionHandler(nullptr);
    };
    // A newer request has replaced this one, or the pending URL was cleared, so the freshly opened
    // document is closed without being shown.
    if (!stillPending()) {
        closeForAnotherDocument();
        return;
    }

    if (!success) {
        const auto lastError = document->lastError();
        presentAlertOnTop(makeOpeningErrorAlert(openingErrorMessage(lastError)));
        logLine("Error opening document: " + (lastError ? lastError->description() : std::string("nil")) +
                    ". Closing document again.",
                TWLogger::LevelWarning, kCompletionFunction, __LINE__);
        document->closeWithCompletionHandler(nullptr);
        // Clearing the pending URL lets the same deck be requested again.
        setDocumentURLpendingOpen(std::nullopt);
        return;
    }

    const std::string path = url.path();
    // Goes through deckFilePermissions_, the same callables makeDocumentWritable uses.
    if (!deckFilePermissions_.isWritableFileAtPath(path)) {
        logLine("Document is locked/not writable: " + path + ". Trying to make writable...", TWLogger::LevelWarning,
                kCompletionFunction, __LINE__);
        if (!makeDocumentWritable(url, deckFilePermissions_)) {
            presentAlertOnTop(makeLockedDocumentAlert());
            logLine("Document still not writable. Won't open. Closing document again.", TWLogger::LevelWarning,
                    kCompletionFunction, __LINE__);
            document->closeWithCompletionHandler(nullptr);
            setDocumentURLpendingOpen(std::nullopt);
            return;
        }
    }

    // A deck still open here (the cover picker's, or one opened from outside
    // while another was shown) is closed, and so saved, before the new one
    // takes its place. Meanwhile the user may have asked for another deck.
    std::weak_ptr<ViewController> weak = shared_from_this();
    // Runs after any earlier deck has closed and any split view has gone. Because those steps are
    // asynchronous, it checks the pending URL again before taking the document.
    auto take = [weak, url, document, regenerateThumbnail, openToChangeCover, editFirstCardRightAway, stillPending,
                 closeForAnotherDocument] {
        auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
        if (!self) return;
        if (!stillPending()) {
            closeForAnotherDocument();
            return;
        }
        self->setCurrentlyOpenDocument(document);
        self->documentDetailsCache_->ignoreDocument(document->fileURL());
        if (openToChangeCover) {
            self->_openToChangeCover(document);
        } else if (document->documentState() & DocumentStateInConflict) {
            logLine("Document in conflict. Closing and showing conflict resolution browser.", TWLogger::LevelInfo,
                    kCompletionFunction, __LINE__);
            self->_closeCurrentlyOpenDocumentIfNeeded([weak, url] {
                if (auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                    library->showConflictResolutionForDocument(url);
            });
        } else {
            self->_presentDeck(document, regenerateThumbnail, editFirstCardRightAway);
        }
        logLine("Success opening: " + url.description(), TWLogger::LevelDebug, kCompletionFunction, __LINE__);
        // The pending URL is cleared after every branch, including the cover picker and conflict
        // ones, once take has got this far.
        self->setDocumentURLpendingOpen(std::nullopt);
    };
    // The split view of a deck shown now (one opened from outside while the
    // user was in another deck) gives way first: the library presents one
    // deck at a time, and the user ends in the new one.
    auto makeRoom = [weak, take] {
        auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
        if (!self) return;
        auto shown = self->presentedDeckSplitViewController_;
        auto presenter = shown ? shown->presentingViewController() : nullptr;
        // One on its way out already ends in the library.
        if (!presenter || shown->isBeingDismissed()) return take();
        // Whatever the deck presents goes with it.
        presenter->dismissViewController(false, [weak, shown, take] {
            auto library = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
            if (!library) return;
            // The reference is cleared only if it still names the dismissed split view, so a newer
            // one set meanwhile stays.
            if (library->presentedDeckSplitViewController_ == shown)
                library->setPresentedDeckSplitViewController(nullptr);
            take();
        });
    };
    // A different open deck is closed before makeRoom runs. When the open deck is this same
    // document, as with a reused kept-open deck, or none is open, makeRoom runs at once.
    if (currentlyOpenDocument_ && currentlyOpenDocument_ != document)
        _closeCurrentlyOpenDocumentIfNeeded(makeRoom);
    else
        makeRoom();
}

// Builds a deck split view from the storyboard, sets the card list up as the first child's root,
// and presents it full screen. If the presentation is refused, the deck is closed; otherwise the
// thumbnail can be regenerated.
void DeckLibraryTableViewController::_presentDeck(const std::shared_ptr<FIDeckDocument>& document,
                                                  bool regenerateThumbnail, bool editFirstCardRightAway) {
    logLine("Document state: " + fcDebugDocumentStateAsString(*document), TWLogger::LevelDebug, kCompletionFunction,
            __LINE__);
    // Analytics receive the study card count and the last known file size, but only when the
    // document has a deck.
    if (auto deck = document->deck())
        FIAnalytics::shared().trackOpenDeck(deck->studyCardsCount(), document->lastAvailableFileSize());

    // A library made in code has no storyboard of its own: the app's has the scenes.
    auto board = storyboard() ? storyboard() : Storyboard::storyboardWithName(kStoryboardName);
    auto split = board->instantiate<SplitViewController>(kDeckSplitViewControllerScene);
    setPresentedDeckSplitViewController(split);
    split->setPreferredDisplayMode(SplitViewControllerDisplayMode::OneBesideSecondary);
    auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
    split->setDelegate(std::static_pointer_cast<SplitViewControllerDelegate>(self));
    // The card list is taken as the root of the navigation controller that is the split view's
    // first child.
    auto master = std::dynamic_pointer_cast<NavigationController>(split->viewControllers().front());
    auto cardList = std::dynamic_pointer_cast<CardListTableViewController>(master->viewControllers().front());
    // The cover as far as it is kept at once; the file's thumbnail, or the style's icon rendered at the cover's
    // size, is made on another thread and shown when it is there.
    std::weak_ptr<CardListTableViewController> weakList = cardList;
    // The details come back at once for configuring the list; the callback later swaps in the
    // rendered cover and refreshes it.
    auto details = DocumentItemDetailsHelper::shared().documentItemDetailsAtOnce(
        *document, [weakList](std::shared_ptr<DocumentItemDetails> cover) {
            auto list = weakList.lock();
            if (!list) return;
            list->setDocumentDeails(std::move(cover));
            list->refreshDeckCover();
        });
    configureCardList(*cardList, document, details, std::static_pointer_cast<DeckChangeDelegate>(self),
                      std::static_pointer_cast<CardListTableViewControllerDelegate>(self), false);
    split->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    std::weak_ptr<CardListTableViewController> weakCardList = cardList;
    // The first card's editor opens only after the presentation completes, and only if the card
    // list still exists.
    presentViewController(split, true, [weakCardList, editFirstCardRightAway] {
        if (!editFirstCardRightAway) return;
        if (auto list = weakCardList.lock()) list->selectFirstCardAndShowEditor();
    });
    if (!split->presentingViewController()) {
        // Refused: the library's window is not there or already presents
        // something. A deck nobody can see must not stay open.
        logLine("Could not show document: " + document->fileURL().description() + ". Closing document again.",
                TWLogger::LevelWarning, kCompletionFunction, __LINE__);
        setPresentedDeckSplitViewController(nullptr);
        _closeCurrentlyOpenDocumentIfNeeded();
        return;
    }

    // A thumbnail rebuild is forced only for current-format documents, through the same call a
    // cover change uses.
    if (auto flashcards = std::dynamic_pointer_cast<FIFlashcardsDocument>(document);
        flashcards && regenerateThumbnail) {
        flashcards->didChangeCoverStyle();
        logLine("Forcing update of thumbnail for document: " + document->fileURL().lastPathComponent(),
                TWLogger::LevelDebug, kCompletionFunction, __LINE__);
    }
}

void DeckLibraryTableViewController::_openToChangeCover(const std::shared_ptr<FIDeckDocument>& document) {
    // While a picker already exists, its helper text field just ends editing, and no second picker
    // is made.
    if (pickCoverStyleController_) {
        pickCoverStyleController_->helperTextField()->endEditing(true);
        return;
    }
    auto picker = PickCoverStyleController::create();
    auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
    picker->setDelegate(std::static_pointer_cast<PickCoverStyleControllerDelegate>(self));
    setPickCoverStyleController(picker);
    auto deck = document->deck();
    // A deck without a cover style, or a missing deck, starts the picker from a default
    // FCCoverStyle.
    const auto coverStyle = deck && deck->coverStyle() ? deck->coverStyle() : std::make_shared<FCCoverStyle>();
    picker->present(view(), document->fileURL(), *coverStyle);
}

// Applies a picked style only when the open document is a flashcards one matching the URL, the
// style is given, and the deck's cell is visible. The cell's cover image is updated first, then
// the deck's style.
void DeckLibraryTableViewController::pickCoverStyleController(PickCoverStyleController& /*controller*/,
                                                              const std::shared_ptr<FCCoverStyle>& coverStyle,
                                                              const std::optional<URL>& documentURL) {
    auto document = std::dynamic_pointer_cast<FIFlashcardsDocument>(currentlyOpenDocument_);
    if (!document || !documentURL || !coverStyle) return;
    std::shared_ptr<DocumentItem> item;
    for (const auto& candidate : documentItems_)
        if (candidate && candidate->url() == *documentURL) {
            item = candidate;
            break;
        }
    if (!item || !diffableDeckListDataSource_) return;
    auto indexPath = diffableDeckListDataSource_->indexPathForItemIdentifier(item);
    if (!indexPath) return;
    auto cell = std::dynamic_pointer_cast<DocumentItemTableViewCell>(tableView()->cellForRowAtIndexPath(*indexPath));
    if (!cell || document->fileURL() != *documentURL) return;

    const auto& helper = DocumentItemDetailsHelper::shared();
    auto details = helper.coverStyleImage(coverStyle, helper.coverImageSize());
    cell->setCoverImage(details->coverImage());
    if (auto cover = cell->coverImageView()) {
        cover->setBackgroundColor(details->coverImageBackgroundColor());
        // A background colour means a centred icon on that colour; without one, the image fills
        // the view.
        cover->setContentMode(details->coverImageBackgroundColor() ? ContentMode::Center
                                                                   : ContentMode::ScaleAspectFill);
    }
    auto deck = document->deck();
    if (!deck) return;
    // The previous custom image attachment is removed when the new style names a different custom
    // image or none.
    if (auto previous = deck->coverStyle();
        previous && previous->customImageName() && coverStyle->customImageName() != previous->customImageName())
        document->removeAttachmentWithName(previous->customImageName());
    deck->setCoverStyle(coverStyle);
    document->didChangeCoverStyle();
}

void DeckLibraryTableViewController::pickCoverStyleControllerDidFinish(PickCoverStyleController& /*controller*/) {
    // The picker reference is dropped before the open deck is closed.
    setPickCoverStyleController(nullptr);
    // A deck opened from outside while the picker showed has taken the
    // picker's deck's place (closing it) and is presented now, which ends
    // the picker: that deck stays open for its card list.
    if (presentedDeckSplitViewController_) return;
    _closeCurrentlyOpenDocumentIfNeeded();
}

// Dismisses the split view and clears its reference; the document itself is not closed here.
void DeckLibraryTableViewController::closeDeck(CardListTableViewController& /*cardList*/) {
    if (!presentedDeckSplitViewController_) return;
    std::weak_ptr<ViewController> weak = shared_from_this();
    presentedDeckSplitViewController_->dismissViewController(true, [weak] {
        if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
            self->setPresentedDeckSplitViewController(nullptr);
    });
}

void DeckLibraryTableViewController::showConflictResolutionForDocument(const URL& url) {
    recordRequest(conflictResolutionRequests_, url);
    _pushConflictResolutionForDocument(url);
}

/*
 * The shared part of every deck document. It keeps the deck, a weak delegate and the last error
 * behind one mutex, and it has stubs that throw for what each concrete format must supply. It
 * records the size of each file it writes, passes a rename or deletion made elsewhere on to the
 * delegate, and has two helpers that block until the document's file access or save is done.
 * Callers get the delegate through delegate(), which promotes the weak pointer and may return
 * null.
 */
#include "documents/FIDeckDocument.h"

#include "model/FCDeck.h"
#include "model/FCReversedStudyCard.h"
#include "model/TWLogger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Builds a message such as "-[FIDeckDocument deckTitle]: unrecognized selector sent to instance".
// Being [[noreturn]] lets the stubs that return a value compile without a return statement.
[[noreturn]] void raiseAbstract(const char* selector) {
    throw InvalidArgumentException(std::string("-[FIDeckDocument ") + selector +
                                   "]: unrecognized selector sent to instance");
}

}  // namespace

FIDeckDocument::FIDeckDocument(URL fileURL) : Document(std::move(fileURL)) {}

FIDeckDocument::~FIDeckDocument() {
    // A large deck (its cards, their sides and statistics) takes tens of
    // milliseconds to free at a million cards: it is let go of on another
    // thread, so that a document that goes on the main thread, as its close
    // completes, does not hold up the next frame. A small one goes here.
    if (!deck_ || deck_->studyCardsCount() < kDeckFreedElsewhereFrom) return;
    // The lambda moves deck_ out, so the deck is freed on the global queue only when this was its
    // last reference. Otherwise only a reference is dropped there. A deck of 49,999 study cards is
    // freed here.
    DispatchQueue::global().async([deck = std::move(deck_)]() mutable { deck.reset(); });
}

std::shared_ptr<FIDeckDocumentDelegate> FIDeckDocument::delegate() const {
    std::lock_guard lock(propertiesLock_);
    // Returns null once the delegate has gone, so every caller checks the result before use.
    return delegate_.lock();
}

void FIDeckDocument::setDelegate(const std::shared_ptr<FIDeckDocumentDelegate>& delegate) {
    std::lock_guard lock(propertiesLock_);
    delegate_ = delegate;
}

std::shared_ptr<FCDeck> FIDeckDocument::deck() const {
    std::lock_guard lock(propertiesLock_);
    return deck_;
}

void FIDeckDocument::setDeck(std::shared_ptr<FCDeck> deck) {
    std::lock_guard lock(propertiesLock_);
    deck_ = std::move(deck);
}

std::optional<Error> FIDeckDocument::lastError() const {
    std::lock_guard lock(propertiesLock_);
    return lastError_;
}

void FIDeckDocument::setLastError(std::optional<Error> error) {
    std::lock_guard lock(propertiesLock_);
    lastError_ = std::move(error);
}

std::string FIDeckDocument::deckTitle() const {
    raiseAbstract("deckTitle");
}
std::optional<Data> FIDeckDocument::dataForAttachmentWithName(const std::optional<std::string>&) {
    raiseAbstract("dataForAttachmentWithName:");
}
std::string FIDeckDocument::defaultFileExtension() const {
    raiseAbstract("defaultFileExtension");
}
void FIDeckDocument::didUpdateStudyStatsForCardWithIdentifier(const std::optional<std::string>&) {
    raiseAbstract("didUpdateStudyStatsForCardWithIdentifier:");
}
std::shared_ptr<FCStudyCard> FIDeckDocument::ratedCardItself(const std::shared_ptr<FCStudyCard>& card) {
    // Only a card that reports itself reversed and really is an FCReversedStudyCard is unwrapped.
    // A card that claims to be reversed but fails the cast comes back as it is.
    if (card && card->isReversed())
        if (auto reversed = std::dynamic_pointer_cast<FCReversedStudyCard>(card)) return reversed->originalCard();
    return card;
}
void FIDeckDocument::didUpdateStudyStatsForCard(const std::shared_ptr<FCStudyCard>& card) {
    // A null card, or a reversed view whose original is null, reports nothing.
    if (const auto original = ratedCardItself(card))
        didUpdateStudyStatsForCardWithIdentifier(original->legacyIdentifier());
}
void FIDeckDocument::didUpdateStudyStatisticsForMultipleCards() {
    raiseAbstract("didUpdateStudyStatisticsForMultipleCards");
}
void FIDeckDocument::clearLastError() {
    raiseAbstract("clearLastError");
}
void FIDeckDocument::updatePreferredStudyDirection(std::int64_t) {
    raiseAbstract("updatePreferredStudyDirection:");
}

bool FIDeckDocument::writeContents(const std::any& contents, const Value& attributes, const URL& safelyToURL,
                                   DocumentSaveOperation saveOperation, Error* error) {
    bool ok = Document::writeContents(contents, attributes, safelyToURL, saveOperation, error);
    // The size is read only after the base write succeeds. A failed write stores -1, so an earlier
    // size never outlives a failed save.
    lastAvailableFileSize_ = ok ? _fileSizeForFileAtURL(safelyToURL) : -1;
    return ok;
}

std::int64_t FIDeckDocument::_fileSizeForFileAtURL(const std::optional<URL>& url) {
    if (!url) return -1;
    auto attributes = FileManager::defaultManager().attributesOfItemAtPath(url->path());
    if (!attributes) return -1;
    // The size from the item's attributes, as a signed value so that -1 can stand for unknown.
    return static_cast<std::int64_t>(attributes->size);
}

void FIDeckDocument::presentedItemWasRenamedElsewhere(const URL& oldURL, const URL& newURL) {
    TWLogInfo("Document renamed elsewhere from: %@ to: %@", oldURL.path(), newURL.path());
    if (auto delegate = this->delegate())
        delegate->deckDocumentWasRenamedElsewhere(sharedDeckDocument(), oldURL, newURL);
    // Posted with or without a delegate, with this document as the object.
    NotificationCenter::defaultCenter().postNotificationName(DocumentStateChangedNotification, shared_from_this());
}

void FIDeckDocument::accommodatePresentedItemDeletionWithCompletionHandler(
    std::function<void(const Error*)> completionHandler) {
    auto delegate = this->delegate();
    if (!delegate) {
        // Without a delegate the deletion is accepted at once and without error.
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    auto self = sharedDeckDocument();
    // Capturing self keeps the document alive until the delegate answers. The handler given to the
    // delegate always reports no error.
    DispatchQueue::main().async([self, delegate, completionHandler = std::move(completionHandler)] {
        delegate->deckDocumentDeletedOnAnotherDevice(self, [completionHandler] {
            if (completionHandler) completionHandler(nullptr);
        });
    });
}

void FIDeckDocument::fiPerformSynchronousFileAccessUsingBlock(const std::function<void()>& block) {
    if (isMainThread()) {
        // Only a warning: the access still goes ahead.
        TWLogWarning("Synchronous file access from main thread will cause deadlock!");
    }
    // On the file-access queue itself (a save drawing its thumbnail) the block
    // runs inline: waiting for the queue from inside it would never end.
    performSynchronousFileAccessUsingBlock(block);
}

bool FIDeckDocument::fiSynchronouslySaveToURL(const URL& url, DocumentSaveOperation saveOperation) {
    DispatchSemaphore semaphore(0);
    // The result lives in a shared pointer so that the completion, which runs on another queue,
    // writes to storage that both sides share.
    auto result = std::make_shared<std::atomic<bool>>(false);
    auto self = shared_from_this();
    // The completion of a save arrives on the main queue, so the caller must
    // not be the main thread.
    DispatchQueue::global().async([self, url, saveOperation, semaphore, result]() mutable {
        self->saveToURL(url, saveOperation, [semaphore, result](bool success) mutable {
            result->store(success);
            semaphore.signal();
        });
    });
    // Waits with no timeout, so this returns only after the save's completion has run.
    semaphore.wait();
    return result->load();
}

std::string fcDebugDocumentStateAsString(const Document& document) {
    unsigned state = document.documentState();
    std::string text;
    // Normal is compared as a whole value. Any other state lists its set flags, so conflict and
    // closed with unsaved changes read "conflict closed (unsaved)". Set bits other than these four
    // add nothing.
    if (state == DocumentStateNormal) {
        text = "normal ";
    } else {
        if (state & DocumentStateInConflict) text += "conflict ";
        if (state & DocumentStateClosed) text += "closed ";
        if (state & DocumentStateSavingError) text += "save_error ";
        if (state & DocumentStateEditingDisabled) text += "edit_disabled ";
    }
    if (document.hasUnsavedChanges()) text += "(unsaved)";
    return text;
}

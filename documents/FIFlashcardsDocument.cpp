/*
 * Implements the flashcards document over one zip-backed persistence object made in the
 * constructor, with the user settings held under their own lock. A save takes its snapshot first
 * in contentsForType, which encodes the deck and records a copy of its cover style in
 * saveCoverStyle_. fileAttributesToWriteToURL then draws the thumbnail from that recorded style
 * when one is needed, and writeContents hands the encoded deck to the persistence. The two app
 * hooks are process-wide: they are copied out under one mutex and called after it is released.
 * Attachment reads block on the file-access queue, while attachment changes are queued
 * asynchronously.
 */
#include "documents/FIFlashcardsDocument.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include "documents/FCCBinaryDocumentPersistence.h"
#include "documents/FCPersistenceError.h"
#include "documents/FCZipBackedBinaryDocumentPersistence.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "documents/zip/ZipException.h"
#include "documents/zip/ZipFile.h"
#include "model/FCCard.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/TWLogger.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/ui/drawing/Image.h"

namespace {

// One lock guards both hooks. Callers copy a hook out and run it after unlocking, so a hook that
// called a setter would not block on this same lock.
std::mutex gHooksLock;
FIFlashcardsDocument::ErrorAlertPresenter gErrorAlertPresenter;
FIFlashcardsDocument::CoverIconImageProvider gCoverIconImageProvider;

// Elapsed wall time in milliseconds, used only by the timing log lines.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::fabs(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

// The object's address as an integer, for the %p in the log lines.
unsigned long pointerValue(const void* p) {
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

// --- Hooks ---

void FIFlashcardsDocument::setErrorAlertPresenter(ErrorAlertPresenter presenter) {
    std::lock_guard lock(gHooksLock);
    gErrorAlertPresenter = std::move(presenter);
}

void FIFlashcardsDocument::setCoverIconImageProvider(CoverIconImageProvider provider) {
    std::lock_guard lock(gHooksLock);
    gCoverIconImageProvider = std::move(provider);
}

// The provider is copied under the lock and called outside it; when the app has installed none,
// the result is nullptr.
std::shared_ptr<Image> FIFlashcardsDocument::coverIconImage(const std::string& iconName, Size fitSize) {
    CoverIconImageProvider provider;
    {
        std::lock_guard lock(gHooksLock);
        provider = gCoverIconImageProvider;
    }
    return provider ? provider(iconName, fitSize) : nullptr;
}

// --- Creating ---

FIFlashcardsDocument::FIFlashcardsDocument(URL fileURL)
    : FIDeckDocument(std::move(fileURL)),
      zipBackedPersistence_(std::make_shared<FCZipBackedBinaryDocumentPersistence>()) {}

FIFlashcardsDocument::~FIFlashcardsDocument() = default;

// The deck and settings stay unset until readFromURL or setDeck and setUserDocumentSettings fill
// them.
std::shared_ptr<FIFlashcardsDocument> FIFlashcardsDocument::initWithFileURL(const URL& url) {
    return std::make_shared<FIFlashcardsDocument>(url);
}

std::shared_ptr<FIFlashcardsDocument> FIFlashcardsDocument::initNewDocumentWithFileURL(const URL& url) {
    return initNewDocumentWithFileURL(url, FCCoverStyle::defaultStyle());
}

std::shared_ptr<FIFlashcardsDocument> FIFlashcardsDocument::initNewDocumentWithFileURL(
    const URL& url, const std::shared_ptr<FCCoverStyle>& coverStyle) {
    auto document = initWithFileURL(url);
    // The card is pushed before finishInitialization, so it is numbered with the rest of the deck.
    auto deck = std::make_shared<FCDeck>();
    deck->setCoverStyle(coverStyle);
    deck->cards().push_back(FCStudyCard::studyCardWithTop("", "", 0));
    // Numbers the card: a deck's first card has the primary key 1.
    deck->finishInitialization();
    document->setDeck(deck);
    // A new document gets default settings, because a read succeeds only when settings are present
    // and contentsForType encodes them with the deck.
    document->setUserDocumentSettings(std::make_shared<FCCUserDocumentSettings>());
    return document;
}

std::string FIFlashcardsDocument::flashcardsDocumentFileExtension() {
    return FCZipBackedBinaryDocumentPersistence::flashcardsDocumentFileExtension();
}

std::string FIFlashcardsDocument::flashcardsDocumentUTI() {
    return FCZipBackedBinaryDocumentPersistence::flashcardsDocumentUTI();
}

std::shared_ptr<FCCUserDocumentSettings> FIFlashcardsDocument::userDocumentSettings() const {
    std::lock_guard lock(settingsLock_);
    return userDocumentSettings_;
}

void FIFlashcardsDocument::setUserDocumentSettings(std::shared_ptr<FCCUserDocumentSettings> settings) {
    std::lock_guard lock(settingsLock_);
    userDocumentSettings_ = std::move(settings);
}

std::string FIFlashcardsDocument::defaultFileExtension() const {
    return flashcardsDocumentFileExtension();
}

std::string FIFlashcardsDocument::deckTitle() const {
    // The whole file name: only the deck extension comes off, another stays.
    std::string name = fileURL().lastPathComponent();
    std::string suffix = "." + flashcardsDocumentFileExtension();
    // The strict size test keeps a name that is only the suffix whole instead of making it empty.
    // Example: "Spanish.flashcards" gives "Spanish", while "Spanish.zip" is returned unchanged.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return name.substr(0, name.size() - suffix.size());
    }
    return name;
}

void FIFlashcardsDocument::clearLastError() {
    setLastError(std::nullopt);
}

// --- Reading ---

bool FIFlashcardsDocument::readFromURL(const URL& url, Error* error) {
    // Both the out-error and the document's lastError are cleared first, so an error from an
    // earlier read or save does not outlive a successful read.
    Error::clear(error);
    clearLastError();
    auto start = std::chrono::steady_clock::now();
    bool ok = _internalReadFromURL(url, error);
    TWLogDebug("Read new document format (document: %p) in %.2f ms, %@", pointerValue(this), millisecondsSince(start),
               localizedName());
    // The delegate is told on the main queue even when the read failed. It is held weakly so that
    // a delegate released in the meantime is neither kept alive nor called; the document itself is
    // held strongly until the block runs.
    if (auto delegate = this->delegate()) {
        std::weak_ptr<FIDeckDocumentDelegate> weakDelegate = delegate;
        auto self = sharedDeckDocument();
        DispatchQueue::main().async([weakDelegate, self] {
            if (auto d = weakDelegate.lock()) d->deckDocumentLoadedFromDisk(self);
        });
    }
    return ok;
}

bool FIFlashcardsDocument::_internalReadFromURL(const URL& url, Error* error) {
    Error readError;
    std::shared_ptr<FCCUserDocumentSettings> settings;
    // The persistence fills settings through the out-pointer. A deck without settings counts as a
    // failed read, and neither value is stored.
    auto deck = zipBackedPersistence_->readFromURL(url, &settings, &readError);
    if (deck && settings) {
        setDeck(deck);
        setUserDocumentSettings(settings);
        TWLogDebug("Read deck from URL: %@", url.path());
        TWLogDebug("Number of cards read: %ld", static_cast<long>(deck->studyCardsCount()));
        return true;
    }
    // When the persistence fails without giving an error, a generic -1 in the persistence domain
    // is made, so a false return always comes with an error.
    if (readError) {
        TWLogWarning("Error reading document: %@. Error: %@", url, readError);
    } else {
        TWLogWarning("Error reading document: %@. Error: %@", url, nullptr);
        readError = Error(FCPersistenceErrorDomain, -1);
    }
    Error::set(error, readError);
    return false;
}

// --- Saving ---

std::any FIFlashcardsDocument::contentsForType(const std::optional<std::string>&, Error* error) {
    // Encoding happens here on the calling thread. A failed encode returns an empty std::any,
    // leaving the encoder's error in place. With no deck, the snapshot has no encoded deck, and
    // writeContents later rejects it with -1.
    Error::clear(error);
    auto deck = this->deck();
    auto settings = userDocumentSettings();
    Contents contents;
    if (deck) {
        auto encoded = FCCBinaryDocumentPersistence::encoder().encodeDeck(deck, settings.get(), error);
        if (!encoded) return std::any();
        contents.encodedDeck = std::make_shared<const FCCEncodedDeck>(std::move(*encoded));
        if (auto style = deck->coverStyle()) contents.coverStyle = style->copy();
    }
    {
        // This snapshot's style is recorded, null when there is no deck or no cover style.
        // fileAttributesToWriteToURL reads it, so the thumbnail matches what this save writes and
        // not the deck as edited since.
        std::lock_guard lock(saveCoverStyleLock_);
        saveCoverStyle_ = contents.coverStyle;
    }
    return std::any(std::move(contents));
}

bool FIFlashcardsDocument::writeContents(const std::any& contents, const URL& url, DocumentSaveOperation,
                                         const std::optional<URL>& originalContentsURL, Error* error) {
    Error::clear(error);
    clearLastError();
    // The pointer form of any_cast returns null instead of throwing when the contents hold another
    // type, such as the empty any left by a failed encode.
    const Contents* snapshot = std::any_cast<Contents>(&contents);
    if (!snapshot || !snapshot->encodedDeck) {
        Error::set(error, Error(FCPersistenceErrorDomain, -1));
        return false;
    }
    TWLogDebug("Saving deck at URL: %@", url.path());
    TWLogDebug("Saving number of cards: %ld", static_cast<long>(snapshot->encodedDeck->studyCardsCount));
    auto start = std::chrono::steady_clock::now();
    Error writeError;
    // The error is caught in a local so it can be logged with the URL before it is passed to the
    // caller.
    bool ok = zipBackedPersistence_->writeEncodedDeck(*snapshot->encodedDeck, url, std::nullopt, originalContentsURL,
                                                      nullptr, &writeError);
    TWLogDebug("Saving took %.2f ms", millisecondsSince(start));
    if (!ok) {
        TWLogWarning("Error saving document: %@, Error: %@", url.path(), writeError);
        Error::set(error, writeError);
    } else {
        TWLogDebug("Document saved successfully: %@", url.path());
    }
    return ok;
}

bool FIFlashcardsDocument::writeContents(const std::any& contents, const Value& attributes, const URL& safelyToURL,
                                         DocumentSaveOperation saveOperation, Error* error) {
    clearLastError();
    auto start = std::chrono::steady_clock::now();
    // The base class does the actual save, calling the other writeContents overload with the
    // snapshot. This override only times it and handles a thumbnail that was lost.
    bool ok = FIDeckDocument::writeContents(contents, attributes, safelyToURL, saveOperation, error);
    TWLogDebug("Writing new document format data (document: %p) took %.4f ms for: %@", pointerValue(this),
               millisecondsSince(start), localizedName());
    // A thumbnail that did not reach the file is made again by the next save.
    if (!ok && attributes.find(DocumentThumbnailDictionaryKey)) needsThumbnailUpdate_ = true;
    return ok;
}

std::optional<Value> FIFlashcardsDocument::fileAttributesToWriteToURL(const URL& url,
                                                                      DocumentSaveOperation saveOperation,
                                                                      Error* error) {
    // A failed base call is passed on unchanged, with its error.
    auto base = FIDeckDocument::fileAttributesToWriteToURL(url, saveOperation, error);
    if (!base) return base;
    Value attributes = *base;
    // Every save marks the file extension hidden, not only saves that carry a thumbnail.
    attributes.set(DocumentFileExtensionHiddenKey, Value(true));
    // A thumbnail is drawn only when one is flagged as needed, after a cover style change or a
    // failed write. Example: a maximum of 1024×1024 gives width 1024 and height 1024 × 320 / 455 =
    // 720.18, rounded to 720.
    if (needsThumbnailUpdate_) {
        std::shared_ptr<FCCoverStyle> coverStyle;
        {
            std::lock_guard lock(saveCoverStyleLock_);
            coverStyle = saveCoverStyle_;
        }
        auto thumbnail = _makeThumbnailImageOfMaximumSize(Size{1024, 1024}, coverStyle);
        std::optional<Data> png = thumbnail ? thumbnail->pngData() : std::nullopt;
        if (png) {
            attributes.set(DocumentThumbnailDictionaryKey,
                           Value::dictionary({{DocumentThumbnail1024x1024SizeKey, Value(std::move(*png))}}));
            // The flag is cleared only once PNG data exists. Without an image or PNG data it stays
            // set, so the next save tries again.
            needsThumbnailUpdate_ = false;
            TWLogDebug("Updated thumbnail for: %@", url.lastPathComponent());
        }
    }
    return attributes;
}

// --- Closing and reverting ---

void FIFlashcardsDocument::closeWithCompletionHandler(Completion completionHandler) {
    TWLogDebug("Closing document with completion handler. URL: %@", fileURL().path());
    // The persistence pointer is copied so the completion can still remove the cache after the
    // document is gone. The document is held weakly, so the pending close does not keep it alive.
    auto persistence = zipBackedPersistence_;
    std::weak_ptr<Document> weak = weak_from_this();
    FIDeckDocument::closeWithCompletionHandler(
        [persistence, weak, completionHandler = std::move(completionHandler)](bool success) {
            // A close whose save failed leaves the document open: its
            // unpacked folder holds the changes not yet written.
            auto self = weak.lock();
            // The cache is also removed when the document no longer exists, because nothing is
            // left to save its unpacked changes.
            if (!self || (self->documentState() & DocumentStateClosed)) persistence->closeAndRemoveCachedFile();
            if (completionHandler) completionHandler(success);
            TWLogDebug("DONE closing with completion handler.");
        });
}

void FIFlashcardsDocument::revertToContentsOfURL(const URL& url, Completion completionHandler) {
    // documentState is a bit set, so the closed bit is tested with a mask rather than compared
    // with ==.
    if (documentState() & DocumentStateClosed) {
        TWLogWarning("Ignoring request to revert CLOSED document at: %@ to: %@, current state: %@", fileURL().path(),
                     url.path(), fcDebugDocumentStateAsString(*this));
        // The caller may be waiting for this answer.
        if (completionHandler) {
            DispatchQueue::main().async(
                [completionHandler = std::move(completionHandler)] { completionHandler(false); });
        }
        return;
    }
    TWLogInfo("REVERT document: %p -  %@ to contents of: %@. Current document state: %@", pointerValue(this),
              fileURL().pathExtension(), url.path(), fcDebugDocumentStateAsString(*this));
    FIDeckDocument::revertToContentsOfURL(url, std::move(completionHandler));
    TWLogInfo("Reverting document completed");
}

// Opening throws ZipException for a missing or damaged archive. An archive that opens but lists no
// entries is also treated as unreadable.
bool FIFlashcardsDocument::isReadableVersionOfFile(const URL& url) {
    try {
        ZipFile zip(url.path(), ZipFileModeUnzip);
        const bool any = !zip.listFileInZipInfos().empty();
        zip.close();
        return any;
    } catch (const ZipException&) {
        return false;
    }
}

std::optional<std::string> FIFlashcardsDocument::contentSignatureOfFileAtURL(const URL& url) {
    try {
        ZipFile zip(url.path(), ZipFileModeUnzip);
        // Each entry adds its name, a NUL, then length, size and CRC-32 separated by spaces,
        // followed by a newline. The NUL keeps a name ending in digits from running into the
        // numbers.
        std::string entries;
        for (const auto& info : zip.listFileInZipInfos())
            entries += info.name() + '\0' + std::to_string(info.length()) + ' ' + std::to_string(info.size()) + ' ' +
                       std::to_string(info.crc32()) + '\n';
        zip.close();
        // The listing is hashed with MD5 and hex-encoded. Two archives give the same signature
        // only if their entries match in name, numbers and order.
        return hexString(md5Digest(entries));
    } catch (const ZipException&) {
        return std::nullopt;
    }
}

// --- Attachments ---

std::optional<Data> FIFlashcardsDocument::dataForAttachmentWithName(const std::optional<std::string>& fileName) {
    std::optional<Data> data;
    // Capturing by reference is fine here because the call returns only after the block has run on
    // the file-access queue.
    fiPerformSynchronousFileAccessUsingBlock(
        [&] { data = zipBackedPersistence_->dataForAttachmentWithName(fileName); });
    return data;
}

void FIFlashcardsDocument::addNewAttachmentWithData(const std::optional<Data>& data,
                                                    const std::optional<std::string>& fileName) {
    // A strong pointer keeps the document alive until the queued block runs, since the block uses
    // its persistence and change count.
    auto self = std::static_pointer_cast<FIFlashcardsDocument>(shared_from_this());
    performAsynchronousFileAccessUsingBlock([self, data, fileName] {
        // Only a stored attachment is a change worth saving; one that could
        // not be stored (no room to unpack the deck) is the user's to hear of.
        Error error;
        // Only an attachment that was stored counts as a change. A failure with missing data or
        // name is dropped silently; with both present, it goes to handleError with the user
        // allowed to see an alert.
        if (self->zipBackedPersistence_->addNewAttachmentWithData(data, fileName, &error)) {
            self->updateChangeCount(DocumentChangeKind::Done);
        } else if (data && fileName) {
            self->handleError(error, true);
        }
    });
}

void FIFlashcardsDocument::removeAttachmentWithName(const std::optional<std::string>& fileName) {
    // Only the persistence is captured, so the queued removal does not keep the document alive.
    auto persistence = zipBackedPersistence_;
    performAsynchronousFileAccessUsingBlock(
        [persistence, fileName] { persistence->removeAttachmentWithName(fileName); });
}

void FIFlashcardsDocument::pruneAttachmentsOnlyKeepingFilesWithNames(const std::vector<std::string>& fileNames) {
    // The cover's custom image is added to the names to keep. Otherwise pruning by the names the
    // cards use would delete the cover image.
    std::vector<std::string> keep = fileNames;
    if (auto deck = this->deck()) {
        if (auto cover = deck->coverStyle(); cover && cover->customImageName())
            keep.push_back(*cover->customImageName());
    }
    auto persistence = zipBackedPersistence_;
    performAsynchronousFileAccessUsingBlock(
        [persistence, keep = std::move(keep)] { persistence->pruneAttachmentsOnlyKeepingFilesWithNames(keep); });
    // The change is marked right away, on the calling thread, before the queued prune has run.
    markChange();
}

std::optional<URL> FIFlashcardsDocument::fileURLforSharingAttachmentWithFileName(
    const std::optional<std::string>& fileName) {
    // Through the queue: making the cache must not race a save or a read.
    std::optional<URL> url;
    // The document URL is read on the calling thread before the block runs on the file-access
    // queue.
    URL documentURL = fileURL();
    fiPerformSynchronousFileAccessUsingBlock(
        [&] { url = zipBackedPersistence_->fileURLforSharingAttachmentWithFileName(fileName, documentURL); });
    return url;
}

// --- Change reports ---

void FIFlashcardsDocument::markChange() {
    updateChangeCount(DocumentChangeKind::Done);
}

void FIFlashcardsDocument::didChangeCoverStyle() {
    // The flag makes the next save's attributes carry a freshly drawn thumbnail.
    needsThumbnailUpdate_ = true;
    markChange();
}

void FIFlashcardsDocument::didChangeCardContents() {
    markChange();
}

void FIFlashcardsDocument::didAddOrRemoveCards() {
    if (auto deck = this->deck()) {
        // The old count is read before the recount, and only for the log line.
        long oldCount = static_cast<long>(deck->studyCardsCount());
        // Counts and progress are brought up to date first; then every study card is numbered
        // again.
        deck->updateStudyCardsCountAndDeckProgress();
        deck->updateCardSequenceNumbers();
        TWLogDebug("Added or removed cards. Old count: %ld, new count: %ld", oldCount,
                   static_cast<long>(deck->studyCardsCount()));
    }
    markChange();
}

void FIFlashcardsDocument::didRemoveCards(const FCCardArray& removed) {
    if (auto deck = this->deck()) {
        deck->updateStudyCardsCountAndDeckProgressForRemovedCards(removed);
        deck->updateCardSequenceNumbers();
    }
    markChange();
}

void FIFlashcardsDocument::didAddCards(const FCCardArray& added) {
    if (auto deck = this->deck()) {
        deck->updateStudyCardsCountAndDeckProgressForAddedCards(added);
        deck->updateCardSequenceNumbers();
    }
    markChange();
}

void FIFlashcardsDocument::didReorderCards() {
    if (auto deck = this->deck()) deck->updateCardSequenceNumbers();
    markChange();
}

void FIFlashcardsDocument::didUpdateStudyStatsForCardWithIdentifier(const std::optional<std::string>&) {
    if (auto deck = this->deck()) {
        // The identifier argument is not used. reportedCard_ is set only while
        // didUpdateStudyStatsForCard is running, so a direct call by identifier recounts the whole
        // deck.
        if (reportedCard_)
            deck->updateStudyCardsCountAndDeckProgressForRatedCard(*reportedCard_);
        else
            deck->updateStudyCardsCountAndDeckProgress();
    }
    markChange();
}

// Goes through the report by identifier, which subclasses may observe.
void FIFlashcardsDocument::didUpdateStudyStatsForCard(const std::shared_ptr<FCStudyCard>& card) {
    // When ratedCardItself gives no card, the report ends with nothing recounted and no change
    // marked.
    const auto original = ratedCardItself(card);
    if (!original) return;
    // The raw pointer stays valid because original holds the card during the call. It is reset
    // afterwards, so a later report by identifier does not reuse it.
    reportedCard_ = original.get();
    didUpdateStudyStatsForCardWithIdentifier(original->legacyIdentifier());
    reportedCard_ = nullptr;
}

void FIFlashcardsDocument::didUpdateStudyStatisticsForMultipleCards() {
    if (auto deck = this->deck()) deck->updateStudyCardsCountAndDeckProgress();
    markChange();
}

void FIFlashcardsDocument::didUpdateUserDocumentSettings() {
    markChange();
}

void FIFlashcardsDocument::updatePreferredStudyDirection(std::int64_t direction) {
    if (auto deck = this->deck()) deck->setPreferredStudyDirection(direction);
    markChange();
}

// --- Errors ---

void FIFlashcardsDocument::handleError(const Error& error, bool userInteractionPermitted) {
    // lastError is set before anything else, so a presenter run later on the main queue reads this
    // error.
    setLastError(error);
    TWLogWarning("Handling error for document: %@. Error: %@", fileURL(), error);
    // An unsupported-format-version error gets no alert from this class. The base class still
    // receives every error.
    bool madeByNewerVersion =
        error.domain() == FCPersistenceErrorDomain && error.code() == FCPersistenceErrorUnsupportedFormatVersion;
    if (!madeByNewerVersion && userInteractionPermitted) {
        ErrorAlertPresenter presenter;
        {
            std::lock_guard lock(gHooksLock);
            presenter = gErrorAlertPresenter;
        }
        if (presenter) {
            auto self = std::static_pointer_cast<FIFlashcardsDocument>(shared_from_this());
            // The presenter runs later on the main queue, with a strong document pointer that
            // keeps the document alive until the alert is shown.
            DispatchQueue::main().async([presenter, self] { presenter(self); });
        }
    }
    FIDeckDocument::handleError(error, userInteractionPermitted);
}

/*
 * Keeps the local folder's deck list in previousDocumentItemResults_, which only operations on the
 * serial background queue read or write. Each hook queues work that loads the list if needed,
 * edits a copy of its item vector, sorts it and hands a new set to deliver(). deliver() stores the
 * set and posts the items to the delegate on the main queue. delegate_ alone is shared across
 * threads and is guarded by delegateMutex_.
 */
#include "app/storage/LocalDocumentsController.h"

#include "documents/FIFlashcardsDocument.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/TWLogger.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/DirectoryListing.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Operation.h"

namespace {

constexpr const char* kLogFile = "LocalDocumentsController";

void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, kLogFile, function, Value(line));
}

}  // namespace

// The constructor is private, so the shared_ptr is made from new; with no folder argument the app
// container's Documents directory is used as a directory URL.
std::shared_ptr<LocalDocumentsController> LocalDocumentsController::create(std::optional<URL> documentsDirectory) {
    URL folder = documentsDirectory ? *documentsDirectory
                                    : URL::fileURLWithPath(AppContainer::documentsDirectory(), /*isDirectory=*/true);
    return std::shared_ptr<LocalDocumentsController>(new LocalDocumentsController(std::move(folder)));
}

LocalDocumentsController::LocalDocumentsController(URL documentsDirectory)
    : documentsDirectory_(std::move(documentsDirectory)),
      backgroundWorkerQueue_(OperationQueue::create(kBackgroundQueueName)) {
    backgroundWorkerQueue_->setMaxConcurrentOperationCount(1);
    logLine("Local storage folder: " + documentsDirectory_.path(), TWLogger::LevelDebug, "init()", __LINE__);
}

LocalDocumentsController::~LocalDocumentsController() = default;

void LocalDocumentsController::enqueue(std::function<void(LocalDocumentsController&)> work) {
    // The operation keeps the controller alive until it has run.
    auto self = shared_from_this();
    backgroundWorkerQueue_->addOperation(BlockOperation::create([self, work = std::move(work)] { work(*self); }));
}

// The delegate is swapped under the lock because post() reads it on the main queue; the redelivery
// queues behind pending work, posts the list stored by then, and posts nothing while no list
// exists.
void LocalDocumentsController::setDelegate(std::weak_ptr<FlashcardsDocumentQueryDelegate> delegate) {
    {
        std::lock_guard lock(delegateMutex_);
        delegate_ = std::move(delegate);
    }
    enqueue([](LocalDocumentsController& self) {
        if (self.previousDocumentItemResults_) self.deliver(*self.previousDocumentItemResults_);
    });
}

void LocalDocumentsController::startListing() {
    enqueue([](LocalDocumentsController& self) {
        // The names of one folder all differ: the list goes out before the
        // index beside it is made.
        auto items = self.loadSortedDocumentItemsFromDisk();
        self.post(items);
        self.previousDocumentItemResults_ = DocumentItemOrderedSet(items);
    });
}

// Lists the folder synchronously on the calling queue; an unreadable folder still stores an empty
// list, so the listing is not retried.
bool LocalDocumentsController::loadListIfNeeded() {
    if (previousDocumentItemResults_) return false;
    previousDocumentItemResults_ = DocumentItemOrderedSet(loadSortedDocumentItemsFromDisk());
    return true;
}

void LocalDocumentsController::deliver(DocumentItemOrderedSet items) {
    previousDocumentItemResults_ = std::move(items);
    post(previousDocumentItemResults_->items());
}

void LocalDocumentsController::post(DocumentItemOrderedSet::Items delivered) {
    // The local folder's changes are never animated.
    auto self = shared_from_this();
    OperationQueue::mainQueue().addOperation(BlockOperation::create([self, delivered = std::move(delivered)] {
        std::shared_ptr<FlashcardsDocumentQueryDelegate> delegate;
        {
            std::lock_guard lock(self->delegateMutex_);
            delegate = self->delegate_.lock();
        }
        if (delegate) delegate->documentItemsDidChange(delivered, {DocumentItemAnimation::reload()});
    }));
}

void LocalDocumentsController::documentWasAdded(const URL& url) {
    enqueue([url](LocalDocumentsController& self) {
        self.loadListIfNeeded();
        auto items = self.previousDocumentItemResults_->items();
        items.push_back(std::make_shared<DocumentItem>(url));
        // A path listed already keeps its item: the new one sorts after it.
        sortByDisplayName(items);
        // For example, a list of Alpha and Gamma with Beta added is delivered as Alpha, Beta,
        // Gamma.
        self.deliver(DocumentItemOrderedSet(items));
    });
}

void LocalDocumentsController::documentDidChange(const URL& url) {
    // From and to are the same URL, so the listed item is swapped for a freshly built one and the
    // list is sorted again.
    enqueue([url](LocalDocumentsController& self) { self.replaceAndDeliver(url, url); });
}

void LocalDocumentsController::documentWasMoved(const URL& from, const URL& to) {
    enqueue([from, to](LocalDocumentsController& self) {
        // Without a stored list a move is ignored, not listed first.
        if (!self.previousDocumentItemResults_) return;
        self.replaceAndDeliver(from, to);
    });
}

void LocalDocumentsController::replaceAndDeliver(const URL& from, const URL& to) {
    const bool loaded = loadListIfNeeded();
    const auto index = previousDocumentItemResults_->indexOfPath(from.path());
    if (!index) {
        // A list made for this hook is delivered even when the hook finds nothing.
        if (loaded) deliver(*previousDocumentItemResults_);
        return;
    }
    auto items = previousDocumentItemResults_->items();
    // The map's index equals the vector position, since the set was built from this vector in this
    // order.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(*index));
    // If the path of `to` is already listed, building the set keeps whichever of the two items
    // sorts first.
    items.push_back(std::make_shared<DocumentItem>(to));
    sortByDisplayName(items);
    deliver(DocumentItemOrderedSet(items));
}

void LocalDocumentsController::documentWasDeleted(const URL& url) {
    enqueue([url](LocalDocumentsController& self) {
        // A delete before any list, or of a path not listed, posts nothing.
        if (!self.previousDocumentItemResults_) return;
        const auto index = self.previousDocumentItemResults_->indexOfPath(url.path());
        if (!index) return;
        auto items = self.previousDocumentItemResults_->items();
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(*index));
        self.deliver(DocumentItemOrderedSet(items));
    });
}

// True exactly when nothing, file or folder, exists at parentDirectoryURL/name.
bool LocalDocumentsController::isDocumentNameAvailable(const std::string& name, const URL& parentDirectoryURL) {
    return !FileManager::defaultManager().fileExistsAtPath(parentDirectoryURL.URLByAppendingPathComponent(name).path());
}

std::optional<URL> LocalDocumentsController::uniqueDocumentURL(const std::string& baseName,
                                                               const std::string& pathExtension) {
    // The predicate reports whether a candidate's path is taken; candidates are sought in
    // documentsDirectory_.
    return firstFreeDocumentURL(documentsDirectory_, baseName, pathExtension, [](const URL& candidate) {
        return FileManager::defaultManager().fileExistsAtPath(candidate.path());
    });
}

DocumentItemOrderedSet::Items LocalDocumentsController::loadSortedDocumentItemsFromDisk() const {
    Error error;
    auto entries = contentsOfDirectoryAtURL(documentsDirectory_, &error);
    if (!entries) {
        logLine("Error listing documents in local folder: " + documentsDirectory_.absoluteString() +
                    ". Error: " + error.description(),
                TWLogger::LevelWarning, "_loadSortedDocumentItemsFromDisk()", __LINE__);
        // An empty list and not a failure, so callers store and deliver it like any other.
        return {};
    }
    const std::string deckExtension = FIFlashcardsDocument::flashcardsDocumentFileExtension();
    const std::string legacyExtension = FILegacyDeckDocument::legacyDeckDocumentPathExtension();
    DocumentItemOrderedSet::Items items;
    for (const DirectoryEntry& entry : *entries) {
        const std::string extension = entry.url.pathExtension();
        // Exact string comparison: an entry whose extension differs only in letter case is
        // skipped.
        if (extension != deckExtension && extension != legacyExtension) continue;
        items.push_back(std::make_shared<DocumentItem>(entry.url, entry.contentModificationDate));
    }
    sortByDisplayName(items);
    return items;
}

void LocalDocumentsController::sortByDisplayName(DocumentItemOrderedSet::Items& items) {
    // Only the display name decides; equal names keep their input order.
    DocumentItemOrderedSet::sortStablyByLocalizedKey(items,
                                                     [](const DocumentItem& item) { return item.displayName(); });
}

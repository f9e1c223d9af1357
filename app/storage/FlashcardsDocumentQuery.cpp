/*
 * Runs a metadata query for deck files in the ubiquitous scopes and turns its notifications into
 * delivered deck lists. Each notification disables query updates, notes the current generation and
 * queues work on a serial worker queue. That work builds sorted item sets, diffs them against the
 * last delivered list, then, synchronously on the main thread, stores the list and calls the
 * delegate. The generation and the stored list are shared under mutex_; stop() bumps the
 * generation so that earlier queued work delivers nothing.
 */
#include "app/storage/FlashcardsDocumentQuery.h"

#include "documents/FIFlashcardsDocument.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/TWLogger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Operation.h"

namespace {

constexpr const char* kLogFile = "FlashcardsDocumentQuery";

void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, kLogFile, function, Value(line));
}

MetadataItemArray itemsOf(const Notification& notification, const char* key) {
    auto array = notification.objectUserInfoForKey(key).as<MetadataItemArray>();
    return array ? *array : MetadataItemArray();
}

}  // namespace

// Observing needs weak_from_this(), which works only once a shared_ptr owns the object, so it runs
// here after construction and not in the constructor; a null query argument gets a fresh
// MetadataQuery.
std::shared_ptr<FlashcardsDocumentQuery> FlashcardsDocumentQuery::create(std::shared_ptr<MetadataQuery> metadataQuery) {
    std::shared_ptr<FlashcardsDocumentQuery> query(
        new FlashcardsDocumentQuery(metadataQuery ? std::move(metadataQuery) : MetadataQuery::create()));
    query->observe();
    return query;
}

FlashcardsDocumentQuery::FlashcardsDocumentQuery(std::shared_ptr<MetadataQuery> metadataQuery)
    : metadataQuery_(std::move(metadataQuery)), workerQueue_(OperationQueue::create(kWorkerQueueName)) {
    // One operation at a time, in arrival order, so each computation reads the list stored by the
    // one before it.
    workerQueue_->setMaxConcurrentOperationCount(1);
    logLine("Receiving query results on main thread.", TWLogger::LevelInfo, "init()", __LINE__);
    metadataQuery_->setSearchScopes({NSMetadataQueryUbiquitousDataScope, NSMetadataQueryUbiquitousDocumentsScope,
                                     NSMetadataQueryAccessibleUbiquitousExternalDocumentsScope});
    metadataQuery_->setPredicate(MetadataQueryPredicate::orOfLikePatterns(
        NSMetadataItemFSNameKey, {"*." + FILegacyDeckDocument::legacyDeckDocumentPathExtension(),
                                  "*." + FIFlashcardsDocument::flashcardsDocumentFileExtension()}));
}

// The handlers hold only a weak pointer, so registering does not keep the query alive, and they
// accept only notifications sent by this object's metadata query; `this` is the token the
// destructor removes.
void FlashcardsDocumentQuery::observe() {
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<FlashcardsDocumentQuery> weak = weak_from_this();
    center.addObserver(this, std::string(NSMetadataQueryDidFinishGatheringNotification), AnyObject(metadataQuery_),
                       [weak](const Notification&) {
                           if (auto self = weak.lock()) self->receivedOnMainThreadFinishGathering();
                       });
    center.addObserver(this, std::string(NSMetadataQueryDidUpdateNotification), AnyObject(metadataQuery_),
                       [weak](const Notification& notification) {
                           if (auto self = weak.lock()) self->receivedOnMainThreadQueryUpdated(notification);
                       });
}

FlashcardsDocumentQuery::~FlashcardsDocumentQuery() {
    // Both are safe from any thread: the last owner may be a worker operation.
    metadataQuery_->stopQuery();
    NotificationCenter::defaultCenter().removeObserver(this);
}

void FlashcardsDocumentQuery::start() {
    metadataQuery_->startQuery();
}

// Waits until the main thread has stopped the query; clearing the stored list makes the next
// gathering deliver a reload, and bumping the generation makes already queued work discard its
// result.
void FlashcardsDocumentQuery::stop() {
    performOnMainThread(
        [this] {
            metadataQuery_->stopQuery();
            std::lock_guard lock(mutex_);
            previousDocumentItemResults_.reset();
            ++generation_;
        },
        /*waitUntilDone=*/true);
}

void FlashcardsDocumentQuery::enableUpdates() {
    performOnMainThread([this] { metadataQuery_->enableUpdates(); }, true);
}

void FlashcardsDocumentQuery::disableUpdates() {
    performOnMainThread([this] { metadataQuery_->disableUpdates(); }, true);
}

// A copy taken under the lock, so the worker can diff against it without holding the mutex.
std::optional<DocumentItemOrderedSet> FlashcardsDocumentQuery::previousResults() const {
    std::lock_guard lock(mutex_);
    return previousDocumentItemResults_;
}

// Metadata items that give no DocumentItem are dropped; because sorting comes before the set is
// built, of two items with one path the one first in sorted order stays.
DocumentItemOrderedSet FlashcardsDocumentQuery::documentItems(const MetadataItemArray& metadataItems) {
    DocumentItemOrderedSet::Items items;
    items.reserve(metadataItems.size());
    for (const auto& metadataItem : metadataItems) {
        if (auto item = DocumentItem::itemWithMetadataItem(metadataItem)) items.push_back(std::move(item));
    }
    // Legacy decks all show one placeholder name: they sort by file name.
    DocumentItemOrderedSet::sortStablyByLocalizedKey(items, [](const DocumentItem& item) {
        return item.isLegacyStudydeckDocument() ? item.url().lastPathComponent() : item.displayName();
    });
    return DocumentItemOrderedSet(items);
}

void FlashcardsDocumentQuery::enqueue(std::function<void(FlashcardsDocumentQuery&)> work) {
    workerQueue_->addOperation(BlockOperation::create([weak = weak_from_this(), work = std::move(work)] {
        auto self = weak.lock();
        if (!self) return;
        work(*self);
        // The last owner lets go on the main thread, where the query lives.
        DispatchQueue::main().async([self = std::move(self)] {});
    }));
}

// Runs on the worker queue, so the diff is computed off the main thread; with no stored list the
// change is a single reload.
void FlashcardsDocumentQuery::computeAndDeliver(std::uint64_t generation, DocumentItemOrderedSet list,
                                                DocumentItemOrderedSet added, DocumentItemOrderedSet changed,
                                                DocumentItemOrderedSet removed,
                                                std::function<void(const DocumentItemOrderedSet&)> afterDelivery) {
    std::vector<DocumentItemAnimation> changes;
    if (auto previous = previousResults()) {
        changes = DocumentItem::changeAnimations(*previous, list, added, changed, removed);
    } else {
        changes = {DocumentItemAnimation::reload()};
    }
    // The worker blocks until the main thread has stored the list, so the next queued computation
    // sees it as the previous one.
    DispatchQueue::main().sync([&] {
        std::shared_ptr<FlashcardsDocumentQueryDelegate> delegate;
        {
            std::lock_guard lock(mutex_);
            // A stale generation also skips afterDelivery, so query updates stay disabled after
            // stop().
            if (generation != generation_) return;  // stopped meanwhile
            previousDocumentItemResults_ = list;
            delegate = delegate_.lock();
        }
        if (delegate) delegate->documentItemsDidChange(list.items(), changes);
        if (afterDelivery) afterDelivery(list);
    });
}

void FlashcardsDocumentQuery::receivedOnMainThreadFinishGathering() {
    // Updates stay off while this snapshot is processed; the afterDelivery callback turns them
    // back on.
    metadataQuery_->disableUpdates();
    MetadataItemArray results = metadataQuery_->results();
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    // Gathered results become items on the worker queue, whereas the update handler builds its
    // sets in the handler itself before enqueueing.
    enqueue([generation, results = std::move(results)](FlashcardsDocumentQuery& self) {
        self.computeAndDeliver(generation, documentItems(results), {}, {}, {},
                               [&self](const DocumentItemOrderedSet& list) {
                                   logLine("Query finished gathering with " + std::to_string(list.size()) + " results.",
                                           TWLogger::LevelDebug, "_receivedOnMainThread_finishGathering(_:)", __LINE__);
                                   self.metadataQuery_->enableUpdates();
                               });
    });
}

void FlashcardsDocumentQuery::receivedOnMainThreadQueryUpdated(const Notification& notification) {
    metadataQuery_->disableUpdates();
    DocumentItemOrderedSet changed = documentItems(itemsOf(notification, NSMetadataQueryUpdateChangedItemsKey));
    DocumentItemOrderedSet removed = documentItems(itemsOf(notification, NSMetadataQueryUpdateRemovedItemsKey));
    DocumentItemOrderedSet added = documentItems(itemsOf(notification, NSMetadataQueryUpdateAddedItemsKey));
    // The full current results form the new list; the three notification arrays only feed the
    // change animations.
    DocumentItemOrderedSet list = documentItems(metadataQuery_->results());
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    enqueue([generation, list = std::move(list), added = std::move(added), changed = std::move(changed),
             removed = std::move(removed)](FlashcardsDocumentQuery& self) {
        // With 2 changed, 0 removed and 1 added, the log line ends in "results, 2 changed, 0
        // removed, 1 added."
        const std::string counts = " results, " + std::to_string(changed.size()) + " changed, " +
                                   std::to_string(removed.size()) + " removed, " + std::to_string(added.size()) +
                                   " added.";
        self.computeAndDeliver(generation, list, added, changed, removed,
                               [&self, counts](const DocumentItemOrderedSet& delivered) {
                                   logLine("Query updated with " + std::to_string(delivered.size()) + counts,
                                           TWLogger::LevelDebug, "_receivedOnMainThread_queryUpdated(_:)", __LINE__);
                                   self.metadataQuery_->enableUpdates();
                               });
    });
}

void FlashcardsDocumentQuery::setDelegate(std::weak_ptr<FlashcardsDocumentQueryDelegate> delegate) {
    // Read before the move; an empty or expired pointer only replaces the delegate and redelivers
    // nothing.
    bool hasDelegate = !delegate.expired();
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
        generation = generation_;
    }
    if (!hasDelegate) return;
    // Queued behind pending work, so it redelivers the latest stored list; with none stored it
    // does nothing, and a stop() after this call makes it drop.
    enqueue([generation](FlashcardsDocumentQuery& self) {
        auto previous = self.previousResults();
        if (!previous) return;
        auto list = std::move(*previous);
        self.computeAndDeliver(generation, std::move(list), {}, {}, {}, nullptr);
    });
}

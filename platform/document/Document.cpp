/*
 * Gives a document its file life cycle: reading, serialized saves, autosave, closing, and
 * following a file that another program renamed or rewrote. Callers on the main thread snapshot
 * the contents and the change generation (saveToURL, startSave). The writes and reads then run as
 * blocks on fileAccessQueue_, and performSave or performRead report back through finishOnMain to
 * the main queue. While a save runs, later save requests wait in waitingSaves_ and saveDidFinish
 * starts them one by one. The moves recorded meanwhile in moves_ let a waiting save write where
 * the file now is. The URL, state flags, generations, file identity and timer are shared across
 * threads under mutex_.
 */
#include "platform/document/Document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "platform/cloud/FileVersion.h"
#include "platform/cloud/PromisedItems.h"
#include "platform/document/FileChangeWatcher.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileThumbnails.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URLResourceValues.h"

namespace {

// Seconds from the first unsaved change to its autosave, shared by every document; a timer reads
// it when it is scheduled, so a new value applies only to timers made afterwards.
std::atomic<double> gAutosaveDelay{20.0};

// The state flags with "in conflict" as the file's versions say: set while
// another device's version of the file is not yet resolved.
unsigned withConflictOf(const URL& url, unsigned state) {
    // An empty list of unresolved versions clears the conflict bit; any unresolved version sets
    // it, and all other bits pass through unchanged.
    if (FileVersion::unresolvedConflictVersionsOfItemAtURL(url).empty()) return state & ~DocumentStateInConflict;
    return state | DocumentStateInConflict;
}

std::optional<FileIdentity> identityOfFileAt(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links; a missing path or anything other than a regular file (a folder,
    // say) gives nullopt, so callers treat it as no file there.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                        st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool sameTimes(const FileIdentity& a, const FileIdentity& b) {
    // Only the modification and status-change times are compared; callers compare device, inode
    // and size before this.
    return a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds &&
           a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    // An empty pattern would match at every position, so it is refused. The search resumes after
    // the inserted text, so a replacement that contains the pattern is not matched again: "ab" to
    // "xaby" in "abab" gives "xabyxaby".
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// An error about a file the save wrote on the way (the zip beside the
// document, an unpacked folder) speaks of the document's file instead: the
// user knows no other. A long name is shortened.
void describeAsTheDocument(Error& error, const URL& documentURL) {
    // An error without a file path as a string is left as it is.
    const Value* path = error.userInfo().find(NSFilePathErrorKey);
    if (!path || !path->asString()) return;
    // The description names the file shortened, when its name is long.
    const std::string named = shortenedNameForDisplay(lastPathComponent(*path->asString()));
    const std::string shown = shortenedNameForDisplay(documentURL.lastPathComponent());
    std::string description = error.localizedDescription();
    // Only an error whose description contains the shortened file name literally is rewritten;
    // otherwise both the description and the path key stay as they were.
    if (named.empty() || description.find(named) == std::string::npos) return;
    replaceAll(description, named, shown);
    error.userInfo().set(NSLocalizedDescriptionKey, description);
    error.userInfo().set(NSFilePathErrorKey, documentURL.path());
}

// The file in the folder that is the one known (a rename from outside keeps
// the file's number), or nullopt.
std::optional<std::string> findFileInFolder(const std::string& folder, const FileIdentity& known) {
    // A folder that cannot be listed gives nullopt, as when no file matches.
    auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    if (!names) return std::nullopt;
    for (const auto& name : *names) {
        const std::string path = folder + "/" + name;
        auto identity = identityOfFileAt(path);
        // Names do not matter: the first entry with the same device and inode as the known file is
        // taken, so a file renamed in place is found under its new name.
        if (identity && identity->device == known.device && identity->inode == known.inode) return path;
    }
    return std::nullopt;
}

// A free name beside the file for another program's version of it:
// "Words (changed elsewhere).flashcards", then "... 2", "... 3".
std::string pathForOtherVersion(const URL& url) {
    const std::string folder = url.URLByDeletingLastPathComponent().path();
    const std::string base = url.URLByDeletingPathExtension().lastPathComponent();
    const std::string extension = url.pathExtension().empty() ? "" : "." + url.pathExtension();
    // Tries names until one is free; lstat makes even a dangling symbolic link count as taken.
    // "Words.flashcards" gives "Words (changed elsewhere).flashcards", then "Words (changed
    // elsewhere 2).flashcards", with the number inside the parentheses.
    for (int n = 1;; ++n) {
        std::string name = base + " (changed elsewhere" + (n == 1 ? std::string() : " " + std::to_string(n)) + ")";
        std::string path = folder + "/" + name + extension;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return path;
    }
}

}  // namespace

namespace {

// The documents that exist, for the saves on leaving the foreground.
struct LiveDocuments {
    // Raw pointers, because a document adds itself in its constructor, where no shared_ptr to it
    // exists yet. Guarded by mutex, since documents are made and destroyed on any thread.
    std::mutex mutex;
    std::set<Document*> documents;
};

LiveDocuments& liveDocuments() {
    // Allocated once and never deleted, so it is not destroyed at exit and a document destroyed
    // late still finds it.
    static auto* live = new LiveDocuments;
    return *live;
}

}  // namespace

Document::Document(URL fileURL)
    : fileAccessQueue_(DispatchQueue::create("com.memorant.document.file-access")), fileURL_(std::move(fileURL)) {
    // Registers every document for autosaveDocumentsWithUnsavedChanges; the destructor removes it
    // under the same lock.
    std::lock_guard lock(liveDocuments().mutex);
    liveDocuments().documents.insert(this);
}

void Document::autosaveDocumentsWithUnsavedChanges(std::function<void()> completion) {
    std::vector<std::shared_ptr<Document>> changed;
    {
        std::lock_guard lock(liveDocuments().mutex);
        for (Document* document : liveDocuments().documents) {
            // The strong reference taken under the lock keeps each chosen document alive through
            // its save, even if every other owner lets go meanwhile.
            auto strong = document->weak_from_this().lock();  // null while it is being destroyed
            if (strong && strong->hasUnsavedChanges() && !(strong->documentState() & DocumentStateClosed))
                changed.push_back(std::move(strong));
        }
    }
    if (changed.empty()) {
        // With nothing to save, the completion still runs later on the main queue, so callers see
        // the same timing either way.
        DispatchQueue::main().async([completion = std::move(completion)] {
            if (completion) completion();
        });
        return;
    }
    // Every save's completion runs on the main queue, so the shared counter is only decremented
    // there. The completion runs once, after the last save ends, whether each save succeeded or
    // not.
    auto remaining = std::make_shared<std::size_t>(changed.size());
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    for (const auto& document : changed) {
        document->autosaveWithCompletionHandler([remaining, done](bool) {
            if (--*remaining == 0 && *done) (*done)();
        });
    }
}

Document::~Document() {
    // Unregisters from file coordination and from the live set before the members go, so no
    // presenter callback or autosave sweep reaches a destroyed document.
    FileCoordinator::removeFilePresenter(this);
    {
        std::lock_guard lock(liveDocuments().mutex);
        liveDocuments().documents.erase(this);
    }
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        // The timer is moved out under the lock and invalidated after it is released.
        timer = std::move(autosaveTimer_);
    }
    if (timer) timer->invalidate();
}

URL Document::fileURL() const {
    // Copied under the lock, because the file-access queue changes the URL during reads, saves and
    // moves.
    std::lock_guard lock(mutex_);
    return fileURL_;
}

void Document::setFileURL(const URL& url) {
    std::lock_guard lock(mutex_);
    fileURL_ = url;
}

std::string Document::localizedName() const {
    // "Words.flashcards" gives "Words".
    return fileURL().URLByDeletingPathExtension().lastPathComponent();
}

std::optional<Date> Document::fileModificationDate() const {
    std::lock_guard lock(mutex_);
    return fileModificationDate_;
}

unsigned Document::documentState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Document::setDocumentState(unsigned state) {
    // The notification is posted only when the flags actually change; setting the same flags again
    // does nothing.
    if (exchangeDocumentState(state)) finishOnMain(true, nullptr, false);
}

bool Document::exchangeDocumentState(unsigned state) {
    // Reports the change without posting anything, so queue code can post it together with its
    // completion through finishOnMain.
    std::lock_guard lock(mutex_);
    if (state_ == state) return false;
    state_ = state;
    return true;
}

void Document::finishOnMain(bool stateChanged, Completion completionHandler, bool success) {
    // Nothing is queued when there is neither a state change nor a completion.
    if (!stateChanged && !completionHandler) return;
    std::weak_ptr<Document> weak = weak_from_this();
    DispatchQueue::main().async([weak, stateChanged, completionHandler = std::move(completionHandler), success] {
        // The notification is skipped if the document has gone by the time the main queue runs
        // this, but the completion still runs with the result.
        if (stateChanged)
            if (auto self = weak.lock())
                NotificationCenter::defaultCenter().postNotificationName(DocumentStateChangedNotification, self);
        if (completionHandler) completionHandler(success);
    });
}

bool Document::hasUnsavedChanges() const {
    std::lock_guard lock(mutex_);
    // Unsaved means the change generation differs from the one last saved, in either direction.
    return changeGeneration_ != savedGeneration_;
}

// --- Change count and autosave ---

double Document::autosaveDelay() {
    return gAutosaveDelay.load();
}
void Document::setAutosaveDelay(double seconds) {
    gAutosaveDelay.store(seconds);
}

// Done and Redone add one, Undone subtracts one, and Cleared marks the current count as saved.
// With both counts at 3, Done gives 4 (unsaved, autosave scheduled), and Undone then gives 3 again
// (saved, timer cancelled). Undoing past the save gives 2, which is unsaved again.
void Document::updateChangeCount(DocumentChangeKind kind) {
    bool unsaved;
    {
        std::lock_guard lock(mutex_);
        switch (kind) {
            case DocumentChangeKind::Done:
            case DocumentChangeKind::Redone:
                ++changeGeneration_;
                break;
            case DocumentChangeKind::Undone:
                --changeGeneration_;
                break;
            case DocumentChangeKind::Cleared:
                savedGeneration_ = changeGeneration_;
                break;
        }
        unsaved = changeGeneration_ != savedGeneration_;
        // Scheduled while the lock is held, because scheduleAutosaveLocked touches autosaveTimer_.
        // cancelAutosave takes the lock itself, so it is called only after the lock is released.
        if (unsaved) scheduleAutosaveLocked();
    }
    if (!unsaved) cancelAutosave();
}

void Document::scheduleAutosaveLocked() {
    // A valid timer is kept, so the autosave comes a fixed delay after the first unsaved change
    // and later changes do not push it back.
    if (autosaveTimer_ && autosaveTimer_->isValid()) return;
    std::weak_ptr<Document> weak = weak_from_this();
    // The timer holds only a weak reference. It clears autosaveTimer_ before saving, so a change
    // made during that save can schedule a new timer.
    autosaveTimer_ = Timer::make(gAutosaveDelay.load(), false, [weak](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            self->autosaveTimer_.reset();
        }
        self->autosaveWithCompletionHandler(nullptr);
    });
    // Added in the common modes so the timer also fires while the run loop is tracking, such as
    // during a scroll.
    RunLoop::main().addTimer(autosaveTimer_, RunLoop::kCommonModes);
}

void Document::cancelAutosave() {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(autosaveTimer_);
    }
    if (timer) timer->invalidate();
}

void Document::autosaveWithCompletionHandler(Completion completionHandler) {
    // With nothing unsaved, or a closed document, this reports success on the main queue without
    // writing.
    if (!hasUnsavedChanges() || (documentState() & DocumentStateClosed)) {
        callCompletionOnMain(std::move(completionHandler), true);
        return;
    }
    saveToURL(fileURL(), DocumentSaveOperation::ForOverwriting, std::move(completionHandler));
}

// A null completion is ignored; otherwise it is called asynchronously on the main queue with the
// given result.
void Document::callCompletionOnMain(Completion completionHandler, bool success) {
    if (!completionHandler) return;
    DispatchQueue::main().async(
        [completionHandler = std::move(completionHandler), success] { completionHandler(success); });
}

// --- Life cycle ---

void Document::openWithCompletionHandler(Completion completionHandler) {
    // shared_from_this keeps the document alive until the queued read ends, so the document must
    // already be owned by a shared_ptr.
    auto self = shared_from_this();
    URL url = fileURL();
    fileAccessQueue_->async([self, url, completionHandler = std::move(completionHandler)]() mutable {
        self->performRead(url, false, std::move(completionHandler));
    });
}

void Document::revertToContentsOfURL(const URL& url, Completion completionHandler) {
    // Same path as opening, but performRead then drops the unsaved changes and cancels the
    // autosave.
    auto self = shared_from_this();
    fileAccessQueue_->async([self, url, completionHandler = std::move(completionHandler)]() mutable {
        self->performRead(url, true, std::move(completionHandler));
    });
}

void Document::performRead(const URL& url, bool isRevert, Completion completionHandler) {
    Error error;
    Error coordinationError;
    bool ok = false;
    bool stateChanged = false;
    // A cloud item that is not on the device is brought down first, as a
    // coordinated read does.
    downloadIfPromised(url);
    // readFromURL gets the URL the coordinator hands out. The identity, date and signature below
    // are taken from url itself.
    FileCoordinator().coordinateReadingItemAtURL(url, FileCoordinator::ReadingNone, &coordinationError,
                                                 [&](const URL& readURL) { ok = readFromURL(readURL, &error); });
    // A coordination failure replaces whatever the read reported, even if the read was never run.
    if (coordinationError) error = coordinationError;
    if (ok) {
        auto attributes = FileManager::defaultManager().attributesOfItemAtPath(url.path());
        const auto identity = identityOfFileAt(url.path());
        const auto signature = contentSignatureOfFileAtURL(url);
        unsigned state;
        {
            std::lock_guard lock(mutex_);
            fileURL_ = url;
            if (attributes) fileModificationDate_ = attributes->modificationDate;
            fileIdentity_ = identity;
            fileSignature_ = signature;
            // A revert treats the changes still in memory as saved, because the contents just read
            // replaced them.
            if (isRevert) savedGeneration_ = changeGeneration_;
            // A successful read clears Closed and SavingError, so reading reopens a closed
            // document.
            state = state_ & ~(DocumentStateClosed | DocumentStateSavingError);
        }
        state = withConflictOf(url, state);
        if (isRevert) cancelAutosave();
        // Registered again after every successful read, so the watcher follows the URL just read.
        registerAsFilePresenter();
        stateChanged = exchangeDocumentState(state);
    } else {
        // A read that failed without saying why still gets an error to report.
        if (!error) error = Error(NSCocoaErrorDomain, NSFileReadUnknownError);
        handleError(error, true);
    }
    finishOnMain(stateChanged, std::move(completionHandler), ok);
}

void Document::closeWithCompletionHandler(Completion completionHandler) {
    auto self = shared_from_this();
    // The close step always runs on fileAccessQueue_, after any save that was queued before it.
    // Its completion reaches the main queue through finishOnMain.
    auto finish = [self, completionHandler = std::move(completionHandler)](bool success, bool close) mutable {
        self->fileAccessQueue_->async(
            [self, success, close, completionHandler = std::move(completionHandler)]() mutable {
                bool stateChanged = false;
                if (close) {
                    // Stops the autosave, the coordination callbacks and the watcher before
                    // marking the document Closed, so nothing starts a save or a revert
                    // afterwards.
                    self->cancelAutosave();
                    FileCoordinator::removeFilePresenter(self.get());
                    std::shared_ptr<FileChangeWatcher> watcher;
                    {
                        std::lock_guard lock(self->mutex_);
                        watcher = std::move(self->watcher_);
                    }
                    if (watcher) watcher->stop();
                    stateChanged = self->exchangeDocumentState(self->documentState() | DocumentStateClosed);
                }
                self->finishOnMain(stateChanged, std::move(completionHandler), success);
            });
    };
    // A document that is already Closed with changes left is not saved again here, unless a save
    // is still waiting (below).
    bool mustSave = hasUnsavedChanges() && !(documentState() & DocumentStateClosed);
    {
        // A save still waiting was asked for before the close: the close
        // joins it, and so comes after it.
        std::lock_guard lock(mutex_);
        if (!waitingSaves_.empty()) mustSave = true;
    }
    if (mustSave) {
        // While this count is above zero, a failed save leaves it to the close's caller to tell
        // the user (see performSave).
        closingSaves_.fetch_add(1);
        saveToURL(fileURL(), DocumentSaveOperation::ForOverwriting,
                  [self, finish = std::move(finish)](bool success) mutable {
                      self->closingSaves_.fetch_sub(1);
                      // Changes that could not be written are not dropped:
                      // the document stays open with them (and its saving
                      // error), and the caller hears NO and may close again.
                      finish(success, success || !self->hasUnsavedChanges());
                  });
    } else {
        // Nothing to save: the close step runs at once, reporting success.
        finish(true, true);
    }
}

// One save runs at a time. A request that arrives meanwhile waits, and if it asks for the same URL
// and operation as the last waiting request, it joins that entry: one write then answers all of
// its handlers. moveIndex marks how many moves were known at request time, so the save later
// follows only renames made after it.
void Document::saveToURL(const URL& url, DocumentSaveOperation saveOperation, Completion completionHandler) {
    std::size_t moveIndex;
    {
        std::lock_guard lock(mutex_);
        moveIndex = moves_.size();
        if (saveRunning_) {
            if (!waitingSaves_.empty() && waitingSaves_.back().url == url &&
                waitingSaves_.back().saveOperation == saveOperation) {
                waitingSaves_.back().completionHandlers.push_back(std::move(completionHandler));
            } else {
                waitingSaves_.push_back({url, saveOperation, {}, moveIndex});
                waitingSaves_.back().completionHandlers.push_back(std::move(completionHandler));
            }
            return;
        }
        saveRunning_ = true;
    }
    std::vector<Completion> handlers;
    handlers.push_back(std::move(completionHandler));
    startSave(url, saveOperation, std::move(handlers), moveIndex);
}

// The generation is read before the contents are taken, so changes made while the write runs stay
// unsaved. performSave then stores this generation as the saved one and schedules another
// autosave.
void Document::startSave(const URL& url, DocumentSaveOperation saveOperation,
                         std::vector<Completion> completionHandlers, std::size_t moveIndex) {
    std::int64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = changeGeneration_;
    }
    auto self = shared_from_this();
    // Every handler that joined this save gets the same result; then saveDidFinish starts the next
    // waiting save, if any.
    Completion finished = [self, handlers = std::move(completionHandlers)](bool success) {
        for (const auto& handler : handlers)
            if (handler) handler(success);
        self->saveDidFinish();
    };
    Error error;
    // The contents are captured on the calling thread; only the writing happens on
    // fileAccessQueue_.
    std::any contents = contentsForType(std::nullopt, &error);
    if (error) {
        // A failure to produce the contents still goes through the queue, so it is reported after
        // the work queued before it, and it still releases the save slot.
        fileAccessQueue_->async([self, error, finished = std::move(finished)]() mutable {
            self->handleError(error, true);
            callCompletionOnMain(std::move(finished), false);
        });
        return;
    }
    fileAccessQueue_->async([self, contents = std::move(contents), url, saveOperation, generation, moveIndex,
                             finished = std::move(finished)]() mutable {
        self->performSave(std::move(contents), url, saveOperation, generation, moveIndex, std::move(finished));
    });
}

void Document::saveDidFinish() {
    WaitingSave next;
    {
        std::lock_guard lock(mutex_);
        // saveRunning_ is cleared only when nothing waits, under the same lock that saveToURL
        // checks, so a request cannot slip in between and be left waiting forever.
        if (waitingSaves_.empty()) {
            saveRunning_ = false;
            return;
        }
        next = std::move(waitingSaves_.front());
        waitingSaves_.pop_front();
    }
    startSave(next.url, next.saveOperation, std::move(next.completionHandlers), next.moveIndex);
}

URL Document::movedURL(const URL& url, std::size_t moveIndex) const {
    std::lock_guard lock(mutex_);
    // Moves are applied in order and chained. With moves_ [(A,B),(B,C)], a URL of A from index 0
    // gives C; from index 1 it stays A.
    URL target = url;
    for (std::size_t i = moveIndex; i < moves_.size(); ++i)
        if (moves_[i].first == target) target = moves_[i].second;
    return target;
}

void Document::registerAsFilePresenter() {
    // Called after every successful read and save.
    std::shared_ptr<FilePresenter> presenter = shared_from_this();
    FileCoordinator::addFilePresenter(presenter);
    std::lock_guard lock(mutex_);
    // The watcher is made once. Its callback moves to fileAccessQueue_ through a weak reference,
    // and each call points it at the current URL.
    if (!watcher_) {
        std::weak_ptr<Document> weak = weak_from_this();
        watcher_ = std::make_shared<FileChangeWatcher>([weak] {
            if (auto self = weak.lock()) self->fileAccessQueue_->async([self] { self->lookAtFileChangedElsewhere(); });
        });
    }
    watcher_->watch(fileURL_.path());
}

void Document::followMove(const URL& from, const URL& to) {
    {
        std::lock_guard lock(mutex_);
        // Moving the URL, the move record and the watcher under one lock keeps the three
        // consistent for waiting saves.
        moves_.emplace_back(from, to);
        fileURL_ = to;
        if (watcher_) watcher_->watch(to.path());
    }
    std::weak_ptr<Document> weak = weak_from_this();
    // The rename notice goes to the main queue; it is dropped if the document has gone by then.
    DispatchQueue::main().async([weak, from, to] {
        if (auto self = weak.lock()) self->presentedItemWasRenamedElsewhere(from, to);
    });
}

Document::FileOnDisk Document::compareWithFileOnDisk(const URL& url, std::string* movedPath) {
    std::optional<FileIdentity> known;
    std::optional<std::string> signature;
    {
        std::lock_guard lock(mutex_);
        known = fileIdentity_;
        signature = fileSignature_;
    }
    // A document that was never read or saved from a file has nothing to compare with, so the file
    // counts as unchanged.
    if (!known) return FileOnDisk::Same;
    const std::optional<FileIdentity> now = identityOfFileAt(url.path());
    // A different inode, or no file at the path, first means a search of the same folder for the
    // known file: if it is found, the file was renamed (Moved). Otherwise another file at the path
    // counts as Changed, and no file as Gone.
    if (!now || now->device != known->device || now->inode != known->inode) {
        // Renamed: the file is in the folder under another name.
        if (auto moved = findFileInFolder(url.URLByDeletingLastPathComponent().path(), *known)) {
            *movedPath = *moved;
            return FileOnDisk::Moved;
        }
        return now ? FileOnDisk::Changed : FileOnDisk::Gone;
    }
    // Equal sizes with equal times count as the same file; the times alone are not trusted when
    // the size differs.
    if (now->size != known->size) return FileOnDisk::Changed;
    if (sameTimes(*now, *known)) return FileOnDisk::Same;
    // The same size with other times: re-dated (touched, copied back with
    // its date), or rewritten with other contents of just that size.
    if (signature && contentSignatureOfFileAtURL(url) != signature) return FileOnDisk::Changed;
    // A re-dated file is kept as Same, and its new times are stored so that the next comparison
    // does not look at it again. The stored identity is updated only if it is still that same
    // file.
    std::lock_guard lock(mutex_);
    if (fileIdentity_ && fileIdentity_->device == now->device && fileIdentity_->inode == now->inode)
        fileIdentity_ = *now;
    return FileOnDisk::Same;
}

void Document::lookAtFileChangedElsewhere() {
    // A change noticed after the close is ignored.
    if (documentState() & DocumentStateClosed) return;
    URL url = fileURL();
    std::string moved;
    FileOnDisk found = FileOnDisk::Same;
    Error coordinationError;
    // Read coordinated, as a revert does: a coordinated move of the file (a
    // rename in the app) that the event came from is over by then, and the
    // document already follows it; nothing else moved it.
    FileCoordinator().coordinateReadingItemAtURL(url, FileCoordinator::ReadingWithoutChanges, &coordinationError,
                                                 [&](const URL&) {
                                                     // The URL is read again inside the coordinated read,
                                                     // because a coordinated move that finished just
                                                     // before may have changed it.
                                                     url = fileURL();
                                                     found = compareWithFileOnDisk(url, &moved);
                                                 });
    // If coordination fails, the check is skipped; the next file event or save looks again.
    if (coordinationError) return;
    switch (found) {
        case FileOnDisk::Same:
        case FileOnDisk::Gone:  // the next save writes it back
            return;
        case FileOnDisk::Moved:
            followMove(url, URL::fileURLWithPath(moved));
            return;
        case FileOnDisk::Changed:
            break;
    }
    // With unsaved changes, the document is not reverted: an immediate autosave runs, and its
    // reconcileWithFileOnDisk keeps the other version beside the file.
    if (hasUnsavedChanges()) {
        // Both versions are kept: the save puts the other program's beside
        // and tells the user. Now, before more work piles up on either side.
        std::weak_ptr<Document> weak = weak_from_this();
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->autosaveWithCompletionHandler(nullptr);
        });
        return;
    }
    // A file cut short or emptied is no version to show; the next save
    // writes the document's back.
    const auto now = identityOfFileAt(url.path());
    // A missing, empty or unreadable file does not replace the shown contents.
    if (!now || now->size == 0 || !isReadableVersionOfFile(url)) return;
    // presentedItemDidChange checks unsaved changes and the Closed flag again before it reverts.
    presentedItemDidChange();
}

void Document::performSave(std::any contents, const URL& url, DocumentSaveOperation saveOperation,
                           std::int64_t changeToken, std::size_t moveIndex, Completion completionHandler) {
    Error error;
    Error coordinationError;
    bool ok = false;
    bool stateChanged = false;
    URL target = url;
    std::optional<Error> otherVersionNotice;
    // Does the write for whichever URL the coordinator grants, the outer one or the nested one.
    auto write = [&](const URL& writeURL) {
        // A save for creating makes a new file: whatever arrived at the URL
        // meanwhile (another new deck of that name, a file synced in) is
        // someone's and stays.
        if (saveOperation == DocumentSaveOperation::ForCreating &&
            FileManager::defaultManager().fileExistsAtPath(writeURL.path())) {
            // EEXIST makes the save fail, leaving the file that arrived untouched.
            error = fileError(EEXIST, writeURL.path(), false);
            return;
        }
        auto attributes = fileAttributesToWriteToURL(writeURL, saveOperation, &error);
        // Attributes that are missing without an error count as none: the write goes on with an
        // empty dictionary.
        if (!attributes && error) return;
        ok = writeContents(contents, attributes.value_or(Value::dictionary()), writeURL, saveOperation, &error);
    };
    FileCoordinator().coordinateWritingItemAtURL(
        url, FileCoordinator::WritingForReplacing, &coordinationError, [&](const URL& writeURL) {
            // The file moved since the save was asked for (a rename the save
            // waited for): write where it is now.
            target = movedURL(writeURL, moveIndex);
            // Another program moved or replaced the file without telling:
            // follow it, or keep its version beside.
            if (saveOperation == DocumentSaveOperation::ForOverwriting)
                target = reconcileWithFileOnDisk(target, &otherVersionNotice);
            // If the target equals the coordinated URL, the write runs now. Otherwise a second,
            // nested coordination is taken for the moved or reconciled URL before writing.
            if (target == writeURL) {
                write(writeURL);
                return;
            }
            FileCoordinator().coordinateWritingItemAtURL(target, FileCoordinator::WritingForReplacing,
                                                         &coordinationError, write);
        });
    // A coordination failure counts as a failed save, even if the write itself ran.
    if (coordinationError) {
        ok = false;
        error = coordinationError;
    }
    if (ok) {
        auto attributes = FileManager::defaultManager().attributesOfItemAtPath(target.path());
        const auto identity = identityOfFileAt(target.path());
        const auto signature = contentSignatureOfFileAtURL(target);
        unsigned state;
        bool unsaved;
        {
            std::lock_guard lock(mutex_);
            fileURL_ = target;
            if (attributes) fileModificationDate_ = attributes->modificationDate;
            fileIdentity_ = identity;
            fileSignature_ = signature;
            // The generation captured in startSave, not the current one, becomes the saved one.
            savedGeneration_ = changeToken;
            unsaved = changeGeneration_ != savedGeneration_;
            // Changes made during the write keep the document unsaved and bring another autosave.
            if (unsaved) scheduleAutosaveLocked();
            state = state_ & ~DocumentStateSavingError;
            // A save that creates the file reopens a document that was marked Closed.
            if (saveOperation == DocumentSaveOperation::ForCreating) state &= ~DocumentStateClosed;
        }
        state = withConflictOf(target, state);
        if (!unsaved) cancelAutosave();
        registerAsFilePresenter();
        stateChanged = exchangeDocumentState(state);
    } else {
        if (!error) error = Error(NSCocoaErrorDomain, NSFileWriteUnknownError);
        // The error speaks of the file the save aimed at, even when it came from a temporary file
        // beside it.
        describeAsTheDocument(error, target);
        // setDocumentState posts the state change itself when SavingError was not already set.
        setDocumentState(documentState() | DocumentStateSavingError);
        // The caller of a close tells the user of a close that failed.
        handleError(error, closingSaves_.load() == 0);
    }
    // The user hears of the other program's version kept beside once the
    // save is through.
    if (otherVersionNotice) handleError(*otherVersionNotice, true);
    // The completion's result is the write's, even when a notice about the other version was
    // raised.
    finishOnMain(stateChanged, std::move(completionHandler), ok);
}

URL Document::reconcileWithFileOnDisk(const URL& url, std::optional<Error>* notice) {
    std::string moved;
    // Same includes a file that was only re-dated. Gone returns the URL unchanged, so the save
    // writes the file back.
    switch (compareWithFileOnDisk(url, &moved)) {
        case FileOnDisk::Same:  // or re-dated only
        case FileOnDisk::Gone:  // deleted: the save writes it back
            return url;
        case FileOnDisk::Moved: {
            // The other program's new file at the old name, if any, is its own.
            const URL movedURL = URL::fileURLWithPath(moved);
            // The save then writes to the file's new name; whatever now sits at the old name is
            // left alone.
            followMove(url, movedURL);
            return movedURL;
        }
        case FileOnDisk::Changed:
            break;
    }
    // Another file in its place, or the file rewritten: the other program's
    // version stays, as a file of its own beside, unless it is not one this
    // document can read (a file cut short, emptied).
    const std::optional<FileIdentity> now = identityOfFileAt(url.path());
    // A missing, empty or unreadable version is not kept; the save simply overwrites it.
    if (!now || now->size == 0 || !isReadableVersionOfFile(url)) return url;
    const std::string other = pathForOtherVersion(url);
    Error error;
    // A copy, not a rename: the copy is a document of its own (its own
    // identifier), and the save then puts the document's version in place
    // of the file at the URL as ever.
    if (!FileManager::defaultManager().copyItemAtPath(url.path(), other, &error)) return url;
    // The notice names the document, its file name and the copy's name, all shortened for display;
    // performSave reports it after the write.
    Value info = Value::dictionary({{NSFilePathErrorKey, other}});
    info.set(
        NSLocalizedDescriptionKey,
        stringWithFormat("\u201c%@\u201d was changed by another program while it was open. Your version is "
                         "saved as \u201c%@\u201d; the other program\u2019s version is kept as \u201c%@\u201d.",
                         shortenedNameForDisplay(localizedName()), shortenedNameForDisplay(url.lastPathComponent()),
                         shortenedNameForDisplay(lastPathComponent(other))));
    *notice = Error(NSCocoaErrorDomain, NSFileWriteFileExistsError, info);
    // In every case the document's own version is written at the original URL.
    return url;
}

bool Document::isReadableVersionOfFile(const URL&) {
    // As defined here, every version counts as readable.
    return true;
}

std::optional<std::string> Document::contentSignatureOfFileAtURL(const URL&) {
    // With no signature, a file of the same size whose times changed counts as Same.
    return std::nullopt;
}

void Document::downloadIfPromised(const URL& url) {
    // An item that is already on the device, or not reachable in the cloud, is read as it is.
    if (PromisedItems::isDownloaded(url) || !PromisedItems::checkPromisedItemIsReachable(url)) return;
    // If the download cannot be started, the read goes ahead and fails as for any missing file.
    if (!PromisedItems::startDownloadingUbiquitousItemAtURL(url)) return;
    // A download that does not finish at once is waited for a while; the
    // read then fails as for any missing file.
    for (int waited = 0; waited < 600 && PromisedItems::isDownloading(url) && !PromisedItems::isDownloaded(url);
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// --- File access ---

void Document::performAsynchronousFileAccessUsingBlock(std::function<void()> block) {
    // The block runs on the same queue as reads and saves, so it is ordered with them.
    fileAccessQueue_->async(std::move(block));
}

void Document::performSynchronousFileAccessUsingBlock(const std::function<void()>& block) {
    // A caller already running on the queue runs the block inline rather than waiting on the queue
    // for its own block.
    if (isOnFileAccessQueue()) {
        block();
        return;
    }
    fileAccessQueue_->sync(block);
}

bool Document::isOnFileAccessQueue() const {
    // Tells whether the current thread is running fileAccessQueue_ work.
    return fileAccessQueue_->isCurrent();
}

// --- Reading and writing ---

bool Document::readFromURL(const URL& url, Error* error) {
    // The whole file is read into memory and passed to loadFromContents with no type name.
    Error::clear(error);
    auto data = dataWithContentsOfFile(url.path(), error);
    if (!data) return false;
    return loadFromContents(std::any(std::move(*data)), std::nullopt, error);
}

bool Document::loadFromContents(const std::any&, const std::optional<std::string>&, Error* error) {
    // Accepts any contents as given here; the data read is dropped.
    Error::clear(error);
    return true;
}

std::any Document::contentsForType(const std::optional<std::string>&, Error* error) {
    // As given here, the contents are empty Data.
    Error::clear(error);
    return std::any(Data());
}

bool Document::writeContents(const std::any& contents, const URL& url, DocumentSaveOperation, const std::optional<URL>&,
                             Error* error) {
    Error::clear(error);
    // Only Data can be written this way; any other contents fail with a write error.
    const Data* data = std::any_cast<Data>(&contents);
    if (!data) {
        Error::set(error, Error(NSCocoaErrorDomain, NSFileWriteUnknownError));
        return false;
    }
    return FileManager::defaultManager().createFileAtPath(url.path(), *data, error);
}

bool Document::writeContents(const std::any& contents, const Value& attributes, const URL& safelyToURL,
                             DocumentSaveOperation saveOperation, Error* error) {
    Error::clear(error);
    // Writes to a temporary file beside the target, then moves it into place, so a failed write
    // leaves the old file whole.
    auto& fm = FileManager::defaultManager();
    // The process's id in the name tells a save under way from a leftover.
    URL beside =
        URL::fileURLWithPath(temporaryPathBeside(safelyToURL.path(), ".saving-" + std::to_string(::getpid()) + "-"));
    std::optional<URL> originalContentsURL;
    // originalContentsURL is set only when overwriting a file that exists; its presence is what
    // makes the step below a replace rather than a first placement.
    if (saveOperation == DocumentSaveOperation::ForOverwriting && fm.fileExistsAtPath(safelyToURL.path())) {
        originalContentsURL = safelyToURL;
    }
    if (!writeContents(contents, beside, saveOperation, originalContentsURL, error)) {
        // The temporary file is removed on every failure path.
        fm.removeItemAtPath(beside.path());
        return false;
    }
    // Creating never replaces: a file that came in while this one was
    // written makes the save fail. Replacing keeps the document's identifier.
    const bool replacing = originalContentsURL.has_value();
    // The identifier is carried to the new file before the replace, so the replaced file keeps its
    // document identifier.
    if (replacing) carryDocumentIdentifier(safelyToURL, beside);
    // In the cloud the contents replaced stay as an earlier version.
    if (replacing) FileVersions::keepVersionReplacedBySave(safelyToURL);
    const bool placed = saveOperation == DocumentSaveOperation::ForCreating
                            ? fm.placeItemAtPath(safelyToURL.path(), beside.path(), error)
                            : fm.replaceItemAtPath(safelyToURL.path(), beside.path(), error);
    if (!placed) {
        // On a failed replace, the identifier is carried back to the original file.
        if (replacing) carryDocumentIdentifier(beside, safelyToURL);
        fm.removeItemAtPath(beside.path());
        return false;
    }
    // Applied only after the file is in place, so the thumbnail belongs to the final URL.
    applyAttributes(attributes, safelyToURL);
    FileVersions::noteItemSavedHere(safelyToURL);
    return true;
}

void Document::applyAttributes(const Value& attributes, const URL& url) {
    // Only the 1024 by 1024 thumbnail, if it is data, is applied here; other attributes, such as
    // the hidden extension, are not.
    const Value* thumbnails = attributes.find(DocumentThumbnailDictionaryKey);
    if (!thumbnails) return;
    const Value* png = thumbnails->find(DocumentThumbnail1024x1024SizeKey);
    if (png && png->asData()) FileThumbnails::storeThumbnailForFileAtURL(*png->asData(), url);
}

std::optional<Data> Document::thumbnailDataForFileAtURL(const URL& url) {
    // Whatever FileThumbnails stored for the URL, or nullopt.
    return FileThumbnails::thumbnailDataForFileAtURL(url);
}

void Document::setThumbnailDataForFileAtURL(const Data& png, const URL& url) {
    FileThumbnails::storeThumbnailForFileAtURL(png, url);
}

std::optional<Value> Document::fileAttributesToWriteToURL(const URL&, DocumentSaveOperation, Error* error) {
    Error::clear(error);
    // As given here, the only attribute asked for is a visible file extension.
    return Value::dictionary({{DocumentFileExtensionHiddenKey, Value(false)}});
}

// --- Errors ---

void Document::handleError(const Error& error, bool) {
    // As given here, the error is only recorded; the flag is ignored.
    finishedHandlingError(error, false);
}

void Document::finishedHandlingError(const Error& error, bool) {
    // Only the latest error is kept; each new one replaces the last.
    std::lock_guard lock(mutex_);
    lastHandledError_ = error;
}

std::optional<Error> Document::lastHandledError() const {
    std::lock_guard lock(mutex_);
    return lastHandledError_;
}

// --- File presenter ---

void Document::presentedItemDidChange() {
    // A change from outside never overwrites unsaved edits or reopens a closed document.
    if (hasUnsavedChanges() || (documentState() & DocumentStateClosed)) return;
    revertToContentsOfURL(fileURL(), nullptr);
}

void Document::accommodatePresentedItemDeletionWithCompletionHandler(
    std::function<void(const Error*)> completionHandler) {
    // The deleter is answered with no error once the close ends, even when the close's save
    // failed.
    closeWithCompletionHandler([completionHandler = std::move(completionHandler)](bool) {
        if (completionHandler) completionHandler(nullptr);
    });
}

void Document::presentedItemDidMoveToURL(const URL& newURL) {
    std::lock_guard lock(mutex_);
    // Records the move as followMove does, so waiting saves follow it, but posts no rename notice
    // on the main queue.
    moves_.emplace_back(fileURL_, newURL);
    fileURL_ = newURL;
    if (watcher_) watcher_->watch(newURL.path());
}

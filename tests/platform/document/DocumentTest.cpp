/*
 * Tests Document through a subclass holding one text, covering open, autosave on a virtual clock,
 * close, failed writes, edits during saves, saves that queue up, coordinated moves, changes and
 * deletion by others, conflict versions, cloud versions, thumbnails and saves for creating.
 * TextDocument adds hooks to the write path: failWrites makes a write fail half-way, duringWrite
 * runs inside each write, and beforeSnapshot counts the calls that take contents. The fixture runs
 * on VirtualClockTest, so advance() moves time by exact amounts. call() starts an operation and
 * runs the main loop until its completion arrives.
 */
#include "platform/document/Document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/cloud/FileVersion.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A document of one text, with a switch that makes writing fail half-way.
class TextDocument : public Document {
public:
    using Document::Document;
    std::string text;
    bool failWrites = false;
    std::function<void()> duringWrite;
    std::function<void()> beforeSnapshot;

    // Expects the contents as Data; any_cast throws std::bad_any_cast for anything else.
    bool loadFromContents(const std::any& contents, const std::optional<std::string>&, Error* error) override {
        Error::clear(error);
        const Data& data = std::any_cast<const Data&>(contents);
        text.assign(data.begin(), data.end());
        return true;
    }
    // beforeSnapshot runs each time the document takes contents. The slow-save test counts these
    // calls to learn when a queued save snapshots.
    std::any contentsForType(const std::optional<std::string>&, Error* error) override {
        Error::clear(error);
        if (beforeSnapshot) beforeSnapshot();
        return std::any(Data(text.begin(), text.end()));
    }
    // duringWrite runs first on every write, failing or not. It is the point where tests block a
    // write or change the file or document under it.
    bool writeContents(const std::any& contents, const URL& url, DocumentSaveOperation op,
                       const std::optional<URL>& original, Error* error) override {
        if (duringWrite) duringWrite();
        // Writes "half" to the target and fails with out-of-space. The test using this expects the
        // document's own file to stay "one" with nothing left beside it.
        if (failWrites) {
            writeText(url.path(), "half");
            Error::set(error, Error(NSCocoaErrorDomain, NSFileWriteOutOfSpaceError));
            return false;
        }
        return Document::writeContents(contents, url, op, original, error);
    }
};

class DocumentTest : public VirtualClockTest {
protected:
    TempDir dir;
    // A fresh temporary folder per test, with Notes.txt as the default document path.
    std::string path = dir.file("Notes.txt");

    // Opens the document at path and expects the open to succeed. Tests write the file first when
    // they need contents.
    std::shared_ptr<TextDocument> openDocument() {
        auto document = std::make_shared<TextDocument>(URL::fileURLWithPath(path));
        EXPECT_TRUE(call([&](auto done) { document->openWithCompletionHandler(done); }));
        return document;
    }

    // Starts an operation and runs the main loop until its completion came.
    bool call(const std::function<void(Document::Completion)>& start) {
        // The optional stays empty until the completion runs. If the loop gives up, the result
        // falls back to false so the failure shows.
        std::optional<bool> result;
        start([&](bool ok) { result = ok; });
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }

    // Names only, in directory order. Tests compare against one-element lists, where order cannot
    // matter.
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        return names;
    }
};

// Only the last extension is dropped: "v1.2.flashcards" gives "v1.2", and a name without an
// extension stays whole.
TEST(DocumentName, IsTheFileNameAsShownWithoutItsExtension) {
    EXPECT_EQ("Words", std::make_shared<TextDocument>(URL::fileURLWithPath("/tmp/Words.flashcards"))->localizedName());
    EXPECT_EQ("Spanish 2",
              std::make_shared<TextDocument>(URL::fileURLWithPath("/tmp/Spanish 2.flashcards"))->localizedName());
    EXPECT_EQ("v1.2", std::make_shared<TextDocument>(URL::fileURLWithPath("/tmp/v1.2.flashcards"))->localizedName());
    EXPECT_EQ("Notes", std::make_shared<TextDocument>(URL::fileURLWithPath("/tmp/Notes"))->localizedName());
}

TEST_F(DocumentTest, ChangesAutosaveAfterTheDelayAndCloseSavesTheRest) {
    writeText(path, "one");
    auto document = openDocument();
    EXPECT_EQ(document->text, "one");
    EXPECT_EQ(document->documentState(), DocumentStateNormal);

    document->text = "two";
    document->updateChangeCount(DocumentChangeKind::Done);
    EXPECT_TRUE(document->hasUnsavedChanges());
    // One tick short of the delay nothing is written yet; the tick after it starts the autosave.
    advance(Document::autosaveDelay() - 1);
    drainMainLoop();
    EXPECT_EQ(readText(path), "one");
    advance(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->hasUnsavedChanges(); }));
    EXPECT_EQ(readText(path), "two");

    document->text = "three";
    document->updateChangeCount(DocumentChangeKind::Done);
    // Closing saves the change made since the last autosave. The folder is then expected to hold
    // only Notes.txt, with no save files left.
    EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    EXPECT_EQ(readText(path), "three");
    EXPECT_TRUE(document->documentState() & DocumentStateClosed);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"Notes.txt"});
}

TEST_F(DocumentTest, FailedSaveLeavesTheOldFileWholeAndKeepsTheChanges) {
    writeText(path, "one");
    auto document = openDocument();
    document->text = "two";
    document->failWrites = true;
    document->updateChangeCount(DocumentChangeKind::Done);
    // The failing autosave reports false, keeps the unsaved change, and sets the saving-error bit.
    // It also records the write error as the last handled error.
    EXPECT_FALSE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(readText(path), "one");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"Notes.txt"});  // nothing left beside it
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_TRUE(document->documentState() & DocumentStateSavingError);
    ASSERT_TRUE(document->lastHandledError());
    EXPECT_EQ(document->lastHandledError()->code(), NSFileWriteOutOfSpaceError);

    // Once writes work again, the next autosave succeeds and clears the error state back to
    // normal.
    document->failWrites = false;
    EXPECT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(readText(path), "two");
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_EQ(document->documentState(), DocumentStateNormal);
}

TEST_F(DocumentTest, ChangeMadeWhileSavingStaysUnsaved) {
    writeText(path, "one");
    auto document = openDocument();
    document->text = "two";
    document->updateChangeCount(DocumentChangeKind::Done);
    // The hook clears itself, so it runs only in the first write. There it records a second change
    // while the save is under way.
    document->duringWrite = [&] {
        document->duringWrite = nullptr;
        document->updateChangeCount(DocumentChangeKind::Done);
    };
    // The save succeeds but covers only the change made before it began. The one made during it
    // stays unsaved until the next autosave delay has passed.
    EXPECT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_TRUE(document->hasUnsavedChanges());
    advance(Document::autosaveDelay());
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->hasUnsavedChanges(); }));
}

// A save slower than the autosave delay: the autosaves that come due while it
// runs wait as one save, which takes its contents only when it starts (the
// latest text) and answers every request; a close joins it.
TEST_F(DocumentTest, SlowSavesNeverPileUp) {
    writeText(path, "one");
    auto document = openDocument();
    int snapshots = 0;
    int writes = 0;
    // Atomic because the first write runs while the test thread spins the main loop. It blocks on
    // the gate until the test signals it.
    std::atomic<bool> writing{false};
    DispatchSemaphore gate(0);
    document->duringWrite = [&] {
        ++writes;
        if (writes > 1) return;
        writing = true;
        gate.wait();
    };
    document->beforeSnapshot = [&] { ++snapshots; };

    document->text = "two";
    document->updateChangeCount(DocumentChangeKind::Done);
    advance(Document::autosaveDelay());
    ASSERT_TRUE(runMainLoopUntil([&] { return writing.load(); }));

    int completions = 0;
    // Ten changes, each followed by a whole autosave delay, while the first write is blocked. At i
    // = 4, 8 and 12 an explicit autosave is also asked for, three in all.
    for (int i = 3; i <= 12; ++i) {
        document->text = std::to_string(i);
        document->updateChangeCount(DocumentChangeKind::Done);
        advance(Document::autosaveDelay());
        if (i % 4 == 0) document->autosaveWithCompletionHandler([&](bool ok) { completions += ok; });
    }
    // All the saves that came due wait as one, which has not taken its contents yet. So only the
    // blocked write's snapshot is counted.
    EXPECT_EQ(snapshots, 1);  // the waiting save has taken nothing yet
    gate.signal();
    // The close joins the waiting save: one more snapshot, of "12", and one more write. All three
    // explicit requests succeed.
    EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(snapshots, 2);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(readText(path), "12");
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_TRUE(document->documentState() & DocumentStateClosed);
}

// A coordinated move of the file while a save runs waits for the save; the
// document then follows its file, and the save that waited meanwhile (asked
// for with the old URL) writes to the new one: the old file never comes back.
TEST_F(DocumentTest, AMoveDuringASaveWaitsAndLaterSavesGoToTheNewFile) {
    writeText(path, "one");
    auto document = openDocument();
    std::atomic<int> writes{0};
    std::atomic<bool> writing{false};
    DispatchSemaphore gate(0);
    document->duringWrite = [&] {
        if (++writes > 1) return;
        writing = true;
        gate.wait();
    };
    document->text = "two";
    document->updateChangeCount(DocumentChangeKind::Done);
    advance(Document::autosaveDelay());
    ASSERT_TRUE(runMainLoopUntil([&] { return writing.load(); }));

    const URL oldURL = URL::fileURLWithPath(path);
    const URL newURL = URL::fileURLWithPath(dir.file("Renamed.txt"));
    std::atomic<bool> moved{false};
    // The mover asks to move Notes.txt to Renamed.txt with coordination. It must wait while the
    // first save holds the file.
    std::thread mover([&] {
        FileCoordinator coordinator;
        Error error;
        coordinator.coordinateWritingItemAtURL(
            oldURL, FileCoordinator::WritingForMoving, newURL, FileCoordinator::WritingForReplacing, &error,
            [&](const URL& from, const URL& to) {
                coordinator.itemAtURLWillMoveToURL(from, to);
                moved = FileManager::defaultManager().moveItemAtPath(from.path(), to.path());
                if (moved) coordinator.itemAtURLDidMoveToURL(from, to);
            });
    });
    while (FileCoordinator::numberOfWaitingCoordinations() < 1) std::this_thread::yield();
    // Asked for while the first save runs: it waits, with the old URL.
    document->text = "three";
    document->updateChangeCount(DocumentChangeKind::Done);
    std::optional<bool> second;
    // Asked for with the old URL, yet it is expected to write "three" to Renamed.txt once the move
    // has gone through.
    document->saveToURL(oldURL, DocumentSaveOperation::ForOverwriting, [&](bool ok) { second = ok; });
    // The move cannot happen while the first write is blocked.
    EXPECT_FALSE(moved.load());
    gate.signal();
    mover.join();
    ASSERT_TRUE(moved.load());
    ASSERT_TRUE(runMainLoopUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(*second);
    EXPECT_EQ(newURL, document->fileURL());
    EXPECT_EQ(std::vector<std::string>{"Renamed.txt"}, filesInDir());
    EXPECT_EQ("three", readText(newURL.path()));

    // And so does every save after it.
    document->text = "four";
    document->updateChangeCount(DocumentChangeKind::Done);
    EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    EXPECT_EQ(std::vector<std::string>{"Renamed.txt"}, filesInDir());
    EXPECT_EQ("four", readText(newURL.path()));
}

// Another program writes the open document's file: with no unsaved changes
// the document takes the new contents in, with some it saves them at once and
// keeps the other program's beside, and it tells the user; renamed, the
// document follows the file. No one calls the presenter's hooks: the
// document hears of it by itself.
TEST_F(DocumentTest, AFileChangedByAnotherProgramIsHeardOfWhileOpen) {
    writeText(path, "one");
    auto document = openDocument();
    // Written without coordination: the document must notice by itself and reload, since it has no
    // unsaved changes.
    writeText(path, "from elsewhere");
    ASSERT_TRUE(runMainLoopUntil([&] { return document->text == "from elsewhere"; }));
    EXPECT_FALSE(document->hasUnsavedChanges());

    document->text = "mine";
    document->updateChangeCount(DocumentChangeKind::Done);
    // With an unsaved change, the document keeps its own text and saves it over the file. It puts
    // the other program's contents beside it as "Notes (changed elsewhere).txt" and records an
    // error saying so.
    writeText(path, "again elsewhere");
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->hasUnsavedChanges(); }));
    EXPECT_EQ(document->text, "mine");
    EXPECT_EQ(readText(path), "mine");
    EXPECT_EQ(readText(dir.file("Notes (changed elsewhere).txt")), "again elsewhere");
    ASSERT_TRUE(document->lastHandledError());
    EXPECT_NE(document->lastHandledError()->localizedDescription().find("changed by another program"),
              std::string::npos);

    const std::string moved = dir.file("Moved.txt");
    // Renamed directly on disk; the document's URL must follow, and later saves go to Moved.txt
    // only.
    fs::rename(path, moved);
    ASSERT_TRUE(runMainLoopUntil([&] { return document->fileURL().path() == moved; }));
    document->text = "after the move";
    document->updateChangeCount(DocumentChangeKind::Done);
    EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    EXPECT_EQ(readText(moved), "after the move");
    EXPECT_FALSE(fs::exists(path));
}

// The presenter's hook, as the platform calls it for a coordinated change:
// it reverts only a document without unsaved changes.
TEST_F(DocumentTest, ChangedElsewhereRevertsOnlyWithoutUnsavedChanges) {
    writeText(path, "one");
    auto document = openDocument();
    document->text = "mine";
    document->updateChangeCount(DocumentChangeKind::Done);
    // With an unsaved change, the hook must not revert. The file access awaited below gives any
    // reaction time to happen before the text is checked.
    document->presentedItemDidChange();
    EXPECT_TRUE(call([&](auto done) { document->performAsynchronousFileAccessUsingBlock([done] { done(true); }); }));
    EXPECT_EQ(document->text, "mine");

    // Clearing the change count leaves no unsaved changes, so the same hook now reloads the file's
    // "one".
    document->updateChangeCount(DocumentChangeKind::Cleared);
    document->presentedItemDidChange();
    ASSERT_TRUE(runMainLoopUntil([&] { return document->text == "one"; }));
    EXPECT_FALSE(document->hasUnsavedChanges());
}

// Another device's version of the file that is not yet resolved puts the
// document in conflict, with the notice of its changed state; once it is
// resolved, the next read or save takes the conflict away.
TEST_F(DocumentTest, AnUnresolvedConflictVersionPutsTheDocumentInConflictUntilResolved) {
    writeText(path, "mine");
    // An unresolved conflict version from another computer, added before the open, so the document
    // finds it as it reads.
    FileVersions::NewVersion theirs;
    theirs.kind = FileVersion::Kind::Conflict;
    theirs.savingComputerName = "Other Phone";
    theirs.contents = Data{'t', 'h', 'e', 'i', 'r', 's'};
    auto version = FileVersions::addVersion(URL::fileURLWithPath(path), theirs);
    ASSERT_TRUE(version);

    int notices = 0;
    // Counts the document's state-change notices. One is expected on entering conflict and one on
    // leaving it.
    auto observer = NotificationCenter::defaultCenter().addObserverForName(
        DocumentStateChangedNotification, AnyObject(), nullptr, [&](const Notification&) { ++notices; });
    auto document = openDocument();
    EXPECT_EQ(document->text, "mine");
    EXPECT_EQ(document->documentState(), DocumentStateInConflict);
    EXPECT_EQ(notices, 1);

    document->text = "mine, changed";
    document->updateChangeCount(DocumentChangeKind::Done);
    // Saving does not end the conflict while the version stays unresolved.
    EXPECT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(document->documentState(), DocumentStateInConflict);

    version->setResolved(true);
    // After the version is marked resolved, a revert reads the file again and clears the conflict,
    // posting the second notice.
    EXPECT_TRUE(call([&](auto done) { document->revertToContentsOfURL(document->fileURL(), done); }));
    EXPECT_EQ(document->documentState(), DocumentStateNormal);
    EXPECT_EQ(notices, 2);
    NotificationCenter::defaultCenter().removeObserver(observer);
}

// In a cloud container each save keeps the contents it replaces as a version
// of this computer, and the current version is this computer's; the kept
// versions are thinned: the newest ten, then one a day, thirty at most.
// Outside a container a save keeps nothing.
TEST_F(DocumentTest, SavesInTheCloudKeepTheReplacedContentsAsThinnedVersions) {
    const std::string containers = dir.file("Mobile Documents");
    fs::create_directories(containers + "/Default/Documents");
    // Places the containers root inside the test folder so the document counts as in a cloud
    // container. It is set back to "" before the local part.
    UbiquityContainer::setContainersRoot(containers);
    path = containers + "/Default/Documents/Notes.txt";
    const URL url = URL::fileURLWithPath(path);
    writeText(path, "0");
    auto document = openDocument();
    // The save helper can first set the file's modification time, so the contents it replaces look
    // that old to the thinning.
    auto save = [&](const std::string& text, std::optional<fs::file_time_type> oldTime) {
        if (oldTime) fs::last_write_time(path, *oldTime);
        document->text = text;
        document->updateChangeCount(DocumentChangeKind::Done);
        EXPECT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    };
    save("1", std::nullopt);
    save("2", std::nullopt);
    // Two saves replaced "0" and then "1", and both are kept, oldest first.
    auto versions = FileVersion::otherVersionsOfItemAtURL(url);
    ASSERT_EQ(2u, versions.size());
    EXPECT_EQ("0", readText(versions[0]->url().path()));
    EXPECT_EQ("1", readText(versions[1]->url().path()));
    for (const auto& version : versions) {
        EXPECT_EQ(FileVersions::thisComputerName(), version->localizedNameOfSavingComputer().value_or(""));
        EXPECT_EQ("Notes", version->localizedName().value_or(""));
    }
    EXPECT_EQ(FileVersions::thisComputerName(),
              FileVersion::currentVersionOfItemAtURL(url)->localizedNameOfSavingComputer().value_or(""));

    // Saved within moments of each other: only the newest ten stay.
    for (int i = 3; i <= 14; ++i) save(std::to_string(i), std::nullopt);
    versions = FileVersion::otherVersionsOfItemAtURL(url);
    ASSERT_EQ(FileVersions::kKeptRecentVersions, versions.size());
    EXPECT_EQ("4", readText(versions.front()->url().path()));
    EXPECT_EQ("13", readText(versions.back()->url().path()));
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(FileVersions::versionsFolderURLForItemAtURL(url).path()))
        folders += e.is_directory();
    EXPECT_EQ(FileVersions::kKeptRecentVersions, folders);

    // Saved a day apart: older ones stay too, up to the bound.
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24 * 100);
    // Forty saves whose replaced contents are dated a day apart, from a hundred days ago. The
    // thinning keeps at most the maximum. The newest kept is "day 38", since "day 39" is the
    // current contents.
    for (int day = 0; day < 40; ++day) save("day " + std::to_string(day), start + std::chrono::hours(24 * day));
    versions = FileVersion::otherVersionsOfItemAtURL(url);
    ASSERT_EQ(FileVersions::kMaximumKeptVersions, versions.size());
    EXPECT_EQ("day 38", readText(versions.back()->url().path()));
    EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    UbiquityContainer::setContainersRoot("");

    // Not in a container: no versions.
    path = dir.file("Local.txt");
    writeText(path, "a");
    document = openDocument();
    save("b", std::nullopt);
    EXPECT_TRUE(FileVersion::otherVersionsOfItemAtURL(URL::fileURLWithPath(path)).empty());
    // Outside a container, the current version names no saving computer.
    EXPECT_FALSE(FileVersion::currentVersionOfItemAtURL(URL::fileURLWithPath(path))->localizedNameOfSavingComputer());
    EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
}

TEST_F(DocumentTest, OpeningAMissingFileFailsAndStaysClosed) {
    auto document = std::make_shared<TextDocument>(URL::fileURLWithPath(dir.file("missing.txt")));
    EXPECT_FALSE(call([&](auto done) { document->openWithCompletionHandler(done); }));
    EXPECT_TRUE(document->documentState() & DocumentStateClosed);
    ASSERT_TRUE(document->lastHandledError());
    EXPECT_EQ(document->lastHandledError()->code(), NSFileReadNoSuchFileError);
}

// A synchronous access asked for from the file-access queue runs in place, as the inner block sees
// the queue as current.
TEST_F(DocumentTest, SynchronousFileAccessFromTheFileQueueRunsInline) {
    writeText(path, "one");
    auto document = openDocument();
    bool inner = false;
    EXPECT_TRUE(call([&](auto done) {
        document->performAsynchronousFileAccessUsingBlock([&, done] {
            document->performSynchronousFileAccessUsingBlock([&] { inner = document->isOnFileAccessQueue(); });
            done(true);
        });
    }));
    EXPECT_TRUE(inner);
}

TEST_F(DocumentTest, ThumbnailFromTheAttributesIsKeptBySavesWithoutOne) {
    writeText(path, "one");
    auto document = openDocument();
    document->updateChangeCount(DocumentChangeKind::Done);
    Error error;
    // A write with attributes that carry a 1024×1024 thumbnail. The autosave after it has none,
    // yet the thumbnail must survive it.
    EXPECT_TRUE(static_cast<Document&>(*document).writeContents(
        std::any(Data{'x'}),
        Value::dictionary({{DocumentThumbnailDictionaryKey,
                            Value::dictionary({{DocumentThumbnail1024x1024SizeKey, Value(Data{1, 2, 3})}})}}),
        document->fileURL(), DocumentSaveOperation::ForOverwriting, &error));
    EXPECT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(Document::thumbnailDataForFileAtURL(document->fileURL()), (Data{1, 2, 3}));
    // A file never written with a thumbnail has none.
    EXPECT_EQ(Document::thumbnailDataForFileAtURL(URL::fileURLWithPath(dir.file("other.txt"))), std::nullopt);
}

TEST_F(DocumentTest, DeletionElsewhereClosesAndCompletesWithoutError) {
    writeText(path, "one");
    auto document = openDocument();
    std::optional<bool> completedWithoutError;
    // The deletion hook closes the document and calls its completion with a null error.
    document->accommodatePresentedItemDeletionWithCompletionHandler(
        [&](const Error* error) { completedWithoutError = error == nullptr; });
    ASSERT_TRUE(runMainLoopUntil([&] { return completedWithoutError.has_value(); }));
    EXPECT_TRUE(*completedWithoutError);
    EXPECT_TRUE(document->documentState() & DocumentStateClosed);
}

}  // namespace

// Two cases in one run: the file exists before the save, or it appears during the write through
// duringWrite. In both the creating save must fail with file-exists, leave the other contents and
// no stray file, and set the saving-error bit.
TEST_F(DocumentTest, ASaveForCreatingNeverWritesOverAFileThatIsThereOrArrivesMeanwhile) {
    const struct {
        const char* name;
        bool arrivesDuringWrite;
    } cases[] = {{"there before the save", false}, {"arriving while it writes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file at path, so a fresh document meets it only as the case
        // arranges.
        std::filesystem::remove(path);
        auto document = std::make_shared<TextDocument>(URL::fileURLWithPath(path));
        document->text = "new deck";
        if (c.arrivesDuringWrite)
            document->duringWrite = [this] { writeText(path, "someone's"); };
        else
            writeText(path, "someone's");
        EXPECT_FALSE(call(
            [&](auto done) { document->saveToURL(document->fileURL(), DocumentSaveOperation::ForCreating, done); }));
        EXPECT_EQ(readText(path), "someone's");
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"Notes.txt"});
        ASSERT_TRUE(document->lastHandledError());
        EXPECT_EQ(document->lastHandledError()->code(), NSFileWriteFileExistsError);
        EXPECT_TRUE(document->documentState() & DocumentStateSavingError);
    }
    // Overwriting still replaces, and creating where nothing is works.
    auto document = std::make_shared<TextDocument>(URL::fileURLWithPath(path));
    document->text = "mine";
    // Overwriting replaces the file that is there, and creating at a path where nothing exists
    // succeeds.
    EXPECT_TRUE(call(
        [&](auto done) { document->saveToURL(document->fileURL(), DocumentSaveOperation::ForOverwriting, done); }));
    EXPECT_EQ(readText(path), "mine");
    const std::string other = dir.file("Other.txt");
    EXPECT_TRUE(call([&](auto done) {
        document->saveToURL(URL::fileURLWithPath(other), DocumentSaveOperation::ForCreating, done);
    }));
    EXPECT_EQ(readText(other), "mine");
}

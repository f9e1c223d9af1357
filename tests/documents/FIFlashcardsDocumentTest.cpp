/*
 * Drives FIFlashcardsDocument, a deck stored as a zip file and unpacked into a cache folder while
 * open, through its whole life on a virtual clock: create, open, edit with the did... change
 * reports, autosave, revert, close and reopen. The fixture installs an alert presenter and a cover
 * icon provider that count their calls. call() turns each completion-handler API into a blocking
 * bool by running the main loop until the handler fires. The checks cover the deck file, the
 * .bundle folders in the caches directory and the stored errors. They extend to files changed by
 * other programs, hostile archives, thumbnails drawn from save snapshots, off-main-thread
 * attachment reads and incremental study counts.
 */
#include "documents/FIFlashcardsDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "documents/FCPersistenceError.h"
#include "documents/FCZipBackedBinaryDocumentPersistence.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "documents/zip/SSZipArchive.h"
#include "documents/zip/ZipTestSupport.h"
#include "model/FCCard.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/FCReversedStudyCard.h"
#include "model/FCStudyStats.h"
#include "model/TWLogger.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, because
// nothing is read from the closed stream.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists the .bundle folders lying directly in the caches directory. The tests expect one for each
// document holding an unpacked copy and none once it is closed or reverted.
std::vector<std::string> cacheFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(AppContainer::cachesDirectory()))
        if (e.path().extension() == ".bundle") out.push_back(e.path().string());
    return out;
}

std::shared_ptr<FCStudyCard> firstCard(const FIDeckDocument& document) {
    // at() throws std::out_of_range on an empty deck, and the static cast takes the first card to
    // be a study card.
    return std::static_pointer_cast<FCStudyCard>(document.deck()->cards().at(0));
}

// A solid image, as a cover icon or a custom cover image.
std::shared_ptr<Image> solidImage(Size size, const Color& color) {
    // The callback fills the whole rectangle, so every pixel has the given colour and sampled
    // pixels can be compared against it.
    return Image::render(size, 1, [&](GraphicsContext& context) {
        context.setFillColor(color);
        context.fillRect(Rect{{0, 0}, size});
    });
}

bool backlogContains(const std::string& text) {
    // Matches the text anywhere in any backlog line.
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The deck file is whole and holds the files of the package folder: the unzip
// tool and the app's own unzipping (which checks every entry's CRC-32) accept
// it, it unpacks to the folder's files, byte for byte, and every attachment
// the deck's cards show is there.
void expectFileHoldsThePackage(const std::string& zipPath, const std::string& package, const FCDeck& deck) {
    // The external check runs only where unzip is installed. -t tests every entry, -qq keeps it
    // quiet, and the exit status is 0 only when all entries pass.
    if (haveTool("unzip")) {
        const std::string command = "unzip -tqq '" + zipPath + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "unzip -t " << zipPath;
    }
    TempDir unpacked;
    Error error;
    // The app's own unzipper must also accept the file and unpack it into a fresh temporary
    // folder.
    ASSERT_TRUE(SSZipArchive::unzipFileAtPath(zipPath, unpacked.str(), true, std::nullopt, &error))
        << error.description();
    // Drops the folder entries, whose names end in '/', so that only regular files are compared
    // between the archive and the package.
    auto files = [](const fs::path& root) {
        auto tree = treeOf(root);
        tree.erase(std::remove_if(tree.begin(), tree.end(), [](const auto& name) { return name.back() == '/'; }),
                   tree.end());
        return tree;
    };
    // The same set of file names on both sides: nothing is missing from the zip and nothing extra
    // is in it.
    ASSERT_EQ(files(unpacked.path()), files(package));
    for (const auto& name : files(package))
        EXPECT_TRUE(readText((unpacked.path() / name).string()) == readText((fs::path(package) / name).string()))
            << name;
    // Every image the deck's cards reference must be present under Data/Files in what was
    // unpacked.
    for (const auto& name : deck.listNamesOfAllImagesUsedInDeck())
        EXPECT_TRUE(fs::exists(unpacked.path() / "Data/Files" / name)) << name;
}

// Counts load reports and records whether the latest came on the main thread. It also holds on to
// the deletion completion, so the test decides when to call it.
class RecordingDelegate : public FIDeckDocumentDelegate {
public:
    int loaded = 0;
    bool loadedOnMain = false;
    std::function<void()> pendingDeletion;
    void deckDocumentLoadedFromDisk(const std::shared_ptr<FIDeckDocument>&) override {
        ++loaded;
        loadedOnMain = DispatchQueue::main().isCurrent();
    }
    void deckDocumentDeletedOnAnotherDevice(const std::shared_ptr<FIDeckDocument>&,
                                            std::function<void()> completion) override {
        pendingDeletion = std::move(completion);
    }
};

// A document whose writing of the package fails after leaving junk behind.
class FailingWriteDocument : public FIFlashcardsDocument {
public:
    using FIFlashcardsDocument::FIFlashcardsDocument;
    // Starts failing. Tests clear the flag to let later saves go through the real writer.
    bool fail = true;
    bool writeContents(const std::any& contents, const URL& url, DocumentSaveOperation op,
                       const std::optional<URL>& original, Error* error) override {
        if (!fail) return FIFlashcardsDocument::writeContents(contents, url, op, original, error);
        // Leaves junk at the URL it was asked to write. Tests can then check that the deck's own
        // file stays as it was and that no stray file remains.
        std::ofstream(url.path()) << "junk";
        Error::set(error, Error(FCPersistenceErrorDomain, -1));
        return false;
    }
};

class FIFlashcardsDocumentTest : public VirtualClockTest {
protected:
    TempDir dir;
    // Each fixture has its own temporary folder, so the deck path never collides between tests.
    URL url = URL::fileURLWithPath(dir.file("Spanish.flashcards"));
    int alerts = 0;
    int iconDraws = 0;

    // Both hooks are static and apply to every document. TearDown clears them so later tests start
    // without them.
    void SetUp() override {
        FIFlashcardsDocument::setErrorAlertPresenter([this](const auto& document) {
            // Alerts must be presented on the main thread, and only once the document has stored
            // an error.
            EXPECT_TRUE(DispatchQueue::main().isCurrent());
            EXPECT_TRUE(document->lastError());
            ++alerts;
        });
        FIFlashcardsDocument::setCoverIconImageProvider([this](const std::string& name, Size fit) {
            // Only the default cover's icon is ever asked for, by its PDF file name.
            EXPECT_EQ(name, FCCoverStyle::fileNameForIconName(*FCCoverStyle::defaultStyle()->iconName()) + ".pdf");
            ++iconDraws;
            // A green square with the side of the fit's height. A green centre pixel in a
            // thumbnail therefore shows the icon was drawn.
            return solidImage(Size{fit.height, fit.height}, Color::rgb(0x00ff00));
        });
    }
    void TearDown() override {
        FIFlashcardsDocument::setErrorAlertPresenter(nullptr);
        FIFlashcardsDocument::setCoverIconImageProvider(nullptr);
    }

    // Starts an asynchronous call and runs the main loop until its completion fires. If the loop
    // gives up first, a failure is recorded and false is returned.
    bool call(const std::function<void(Document::Completion)>& start) {
        std::optional<bool> result;
        start([&](bool ok) { result = ok; });
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }

    // Writes a fresh deck at url and closes it, so the test that follows opens a document from
    // disk.
    void createDocument() {
        auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(url);
        ASSERT_TRUE(call([&](auto done) { document->saveToURL(url, DocumentSaveOperation::ForCreating, done); }));
        ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    }

    // A deck of another program's, whose one card says "the other deck's card".
    void createOtherDeck(const std::string& path) {
        auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath(path));
        // This card text lets later checks tell which deck a file holds.
        firstCard(*document)->setTop("the other deck's card");
        ASSERT_TRUE(call([&](auto done) {
            document->saveToURL(URL::fileURLWithPath(path), DocumentSaveOperation::ForCreating, done);
        }));
        ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    }

    std::shared_ptr<FIFlashcardsDocument> open(bool expectSuccess = true) {
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        // The outcome is only expected, not asserted, so tests that expect a failed open still get
        // the document to inspect.
        EXPECT_EQ(call([&](auto done) { document->openWithCompletionHandler(done); }), expectSuccess);
        return document;
    }

    // Queues a block that completes at once and waits for it to run. Tests use this to let earlier
    // file-queue work, such as adding an attachment, finish first.
    void waitForFileQueue(const std::shared_ptr<FIFlashcardsDocument>& document) {
        EXPECT_TRUE(
            call([&](auto done) { document->performAsynchronousFileAccessUsingBlock([done] { done(true); }); }));
    }
};

TEST_F(FIFlashcardsDocumentTest, NewDocumentHoldsOneEmptyCardNumberedLikeEveryDeck) {
    auto cover = FCCoverStyle::defaultStyle();
    cover->setIconName("star");
    // The given cover style is kept. A new document has user settings, needs no thumbnail update
    // and is not in the legacy format.
    auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(url, cover);
    ASSERT_EQ(document->deck()->cards().size(), 1u);
    EXPECT_EQ(firstCard(*document)->top(), "");
    EXPECT_EQ(firstCard(*document)->bottom(), "");
    // The single empty card gets primary key 1.
    EXPECT_EQ(firstCard(*document)->primaryKey(), 1);
    EXPECT_EQ(document->deck()->coverStyle()->iconName(), "star");
    EXPECT_TRUE(document->userDocumentSettings());
    EXPECT_FALSE(document->needsThumbnailUpdate());
    EXPECT_FALSE(document->isLegacyFormat());

    struct TitleCase {
        std::string file, title;
    };
    // Only a trailing .flashcards extension is dropped from the title, and only once:
    // "My.deck.flashcards" gives "My.deck", while a .studydeck name stays whole.
    for (const auto& c : std::vector<TitleCase>{{"Spanish.flashcards", "Spanish"},
                                                {"Spanish.studydeck", "Spanish.studydeck"},
                                                {"My.deck.flashcards", "My.deck"}}) {
        EXPECT_EQ(FIFlashcardsDocument::initWithFileURL(URL::fileURLWithPath(dir.file(c.file)))->deckTitle(), c.title);
    }
}

TEST_F(FIFlashcardsDocumentTest, ChangesReportedAutosaveAndAreThereAfterReopening) {
    createDocument();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto document = FIFlashcardsDocument::initWithFileURL(url);
    document->setDelegate(delegate);
    ASSERT_TRUE(call([&](auto done) { document->openWithCompletionHandler(done); }));
    // The delegate's load report can come after the open's completion, so the loop runs until it
    // arrives.
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->loaded == 1; }));
    EXPECT_TRUE(delegate->loadedOnMain);

    // A rating, a new card and a cover, each through its change report.
    firstCard(*document)->updateLeitnerRating(2);
    document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
    auto added = FCStudyCard::studyCardWithTop("gato", "cat", document->deck()->nextAvailableCardPrimaryKey());
    document->deck()->cards().push_back(added);
    document->didAddOrRemoveCards();
    document->deck()->coverStyle()->setStartHexColor("#3996f9");
    document->didChangeCoverStyle();
    document->updatePreferredStudyDirection(2);
    // The reports alone mark the document as having unsaved changes, and that is what schedules
    // the autosave.
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_EQ(document->deck()->studyCardsCount(), 2);

    // Moving the virtual clock past the autosave delay starts the save without any real waiting.
    advance(Document::autosaveDelay());
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->hasUnsavedChanges(); }));
    // After the save, the document knows the size of the file it last wrote.
    EXPECT_EQ(document->lastAvailableFileSize(), static_cast<std::int64_t>(fs::file_size(url.path())));
    // The open document holds an unpacked cache folder, and closing removes it.
    EXPECT_FALSE(cacheFolders().empty());
    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    EXPECT_TRUE(cacheFolders().empty());

    auto reopened = open();
    ASSERT_EQ(reopened->deck()->cards().size(), 2u);
    // The rating of 2 is the card's only past result after reopening, and the new card, cover
    // colour and study direction all survive as well.
    EXPECT_EQ(firstCard(*reopened)->studyStats()->pastResults(), std::vector<std::int64_t>{2});
    EXPECT_EQ(std::static_pointer_cast<FCStudyCard>(reopened->deck()->cards()[1])->top(), "gato");
    EXPECT_EQ(reopened->deck()->coverStyle()->startHexColor(), "#3996f9");
    EXPECT_EQ(reopened->deck()->preferredStudyDirection(), 2);
    ASSERT_TRUE(call([&](auto done) { reopened->closeWithCompletionHandler(done); }));
}

TEST_F(FIFlashcardsDocumentTest, RevertDropsTheCacheAndTheChangesButNotForAClosedDocument) {
    createDocument();
    auto document = open();
    // Adding an attachment unpacks the deck into a cache folder on the file queue and marks the
    // document as changed.
    document->addNewAttachmentWithData(Data{1, 2, 3}, std::string("pic.png"));
    waitForFileQueue(document);
    EXPECT_EQ(cacheFolders().size(), 1u);
    EXPECT_TRUE(document->hasUnsavedChanges());

    // Reverting throws away the unpacked folder together with the added attachment and the changed
    // state.
    EXPECT_TRUE(call([&](auto done) { document->revertToContentsOfURL(url, done); }));
    EXPECT_TRUE(cacheFolders().empty());
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_FALSE(document->zipBackedPersistence()->hasCardAttachmentWithName(std::string("pic.png")));

    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    // A closed document cannot revert, and its completion reports false.
    EXPECT_FALSE(call([&](auto done) { document->revertToContentsOfURL(url, done); }));
}

TEST_F(FIFlashcardsDocumentTest, UnreadableFilesFailToOpenWithOrWithoutAnAlert) {
    struct Case {
        std::string label;
        std::vector<TestZipEntry> entries;
        std::string domain;
        std::int64_t code;
        int alerts;
    };
    // Each case gives the zip entries, the expected error domain, a code (0 skips the code check)
    // and the number of alerts. A version newer than supported fails with its own code and no
    // alert; a missing version or unreadable records alert once.
    const std::vector<Case> cases = {
        {"newer format",
         {{"Data/Version", "2"}, {"All cards.memdeck", "records"}},
         "FCPersistenceErrorDomain",
         112233,
         0},
        {"no version", {{"All cards.memdeck", "records"}}, "FCPersistenceErrorDomain", -1, 1},
        {"corrupt records", {{"Data/Version", "1"}, {"All cards.memdeck", "not records"}}, "BPBinaryProtocol", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        alerts = 0;
        // Each case starts with no file at url before its zip is written.
        fs::remove(url.path());
        writeTestZip(url.path(), c.entries);
        // The file must be byte for byte the same after the failed open, so opening never rewrites
        // it.
        std::string before = readText(url.path());
        auto delegate = std::make_shared<RecordingDelegate>();
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        document->setDelegate(delegate);
        EXPECT_FALSE(call([&](auto done) { document->openWithCompletionHandler(done); }));
        // Even a failed open reports the load to the delegate, and it leaves the deck null.
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate->loaded == 1; }));
        EXPECT_EQ(document->deck(), nullptr);
        ASSERT_TRUE(document->lastError());
        EXPECT_EQ(document->lastError()->domain(), c.domain);
        if (c.code) {
            EXPECT_EQ(document->lastError()->code(), c.code);
        }
        // Alerts are posted through the main loop, so the loop is drained before they are counted.
        drainMainLoop();
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(readText(url.path()), before);
        // A failed open leaves no unpacked folder behind.
        EXPECT_TRUE(cacheFolders().empty());
    }
}

TEST_F(FIFlashcardsDocumentTest, FailedSaveLeavesThePreviousFileWholeAndShowsTheAlert) {
    createDocument();
    std::string before = readText(url.path());
    auto document = std::make_shared<FailingWriteDocument>(url);
    ASSERT_TRUE(call([&](auto done) { document->openWithCompletionHandler(done); }));
    document->didChangeCoverStyle();
    EXPECT_FALSE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(readText(url.path()), before);
    // After the failed write, the known file size is reset to -1.
    EXPECT_EQ(document->lastAvailableFileSize(), -1);
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_TRUE(document->needsThumbnailUpdate());  // the thumbnail never reached the file
    EXPECT_EQ(alerts, 1);
    // The junk the failed writer left is gone, and only the deck file stays in the folder.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}).size(), 1u);

    document->fail = false;
    // With writing restored, the next autosave succeeds, records the new size and clears the
    // stored error.
    EXPECT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(document->lastAvailableFileSize(), static_cast<std::int64_t>(fs::file_size(url.path())));
    EXPECT_FALSE(document->lastError());
    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
}

// Disk full at the close: the close fails, the document stays open with the
// card, the picture and its unpacked folder, and no alert of its own (the
// closer tells the user). Once the disk has room, closing again writes it all.
TEST_F(FIFlashcardsDocumentTest, CloseWhoseSaveFailsKeepsTheWorkUntilASaveSucceeds) {
    createDocument();
    const std::string before = readText(url.path());
    auto document = std::make_shared<FailingWriteDocument>(url);
    ASSERT_TRUE(call([&](auto done) { document->openWithCompletionHandler(done); }));
    auto added =
        FCStudyCard::studyCardWithTop("long", std::string(5000, 'a'), document->deck()->nextAvailableCardPrimaryKey());
    document->deck()->cards().push_back(added);
    document->didAddOrRemoveCards();
    document->addNewAttachmentWithData(Data{1, 2, 3}, std::string("pic.png"));
    firstCard(*document)->updateLeitnerRating(3);
    document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
    // Waits for the queued attachment work, so the close has the picture to write.
    waitForFileQueue(document);

    // The close fails on the failing write, and the main loop is drained so any alert would be
    // counted.
    EXPECT_FALSE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    drainMainLoop();
    // documentState is a set of flags: Closed must be clear and SavingError set.
    EXPECT_FALSE(document->documentState() & DocumentStateClosed);
    EXPECT_TRUE(document->documentState() & DocumentStateSavingError);
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_EQ(alerts, 0);
    ASSERT_TRUE(document->lastError());
    // The unpacked folder with the picture survives, and the deck file is untouched, so a retry
    // still has everything to write.
    EXPECT_EQ(cacheFolders().size(), 1u);
    EXPECT_EQ(readText(url.path()), before);

    document->fail = false;
    // The retried close writes the long card, the rating and the picture, marks the document
    // closed and removes its cache folder.
    EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    EXPECT_TRUE(document->documentState() & DocumentStateClosed);
    EXPECT_TRUE(cacheFolders().empty());
    auto reopened = open();
    ASSERT_EQ(reopened->deck()->cards().size(), 2u);
    EXPECT_EQ(std::static_pointer_cast<FCStudyCard>(reopened->deck()->cards()[1])->bottom(), std::string(5000, 'a'));
    EXPECT_EQ(firstCard(*reopened)->studyStats()->pastResults(), std::vector<std::int64_t>{3});
    EXPECT_TRUE(reopened->zipBackedPersistence()->hasCardAttachmentWithName(std::string("pic.png")));
    ASSERT_TRUE(call([&](auto done) { reopened->closeWithCompletionHandler(done); }));
}

// A save that fails on the file it writes beside the deck names the deck's
// file to the user, not the hidden one, and a long name shortened.
TEST_F(FIFlashcardsDocumentTest, FailedSaveNamesTheDecksFileNotTheOneWrittenBeside) {
    // Fails every write with a no-space error that names the URL the writer was asked to write.
    class FullDiskDocument : public FIFlashcardsDocument {
    public:
        using FIFlashcardsDocument::FIFlashcardsDocument;
        bool writeContents(const std::any&, const URL& url, DocumentSaveOperation, const std::optional<URL>&,
                           Error* error) override {
            Error::set(error, fileError(ENOSPC, url.path(), false));
            return false;
        }
    };
    struct Case {
        std::string name, shown;
    };
    // 200 ASCII characters around one é, which takes two bytes in UTF-8: 201 characters and 202
    // bytes before the extension.
    const std::string longName = std::string(100, 'x') + "\u00e9" + std::string(100, 'y');
    // The short name is shown as it is. The long one is shown as its first 40 characters, an
    // ellipsis and its last 4 before the extension. Both appear between curly quotes.
    for (const auto& c : std::vector<Case>{
             {"Spanish.flashcards", "Spanish.flashcards"},
             {longName + ".flashcards", std::string(40, 'x') + "\u2026" + std::string(4, 'y') + ".flashcards"}}) {
        const URL target = URL::fileURLWithPath(dir.file(c.name));
        auto document = std::make_shared<FullDiskDocument>(target);
        EXPECT_FALSE(call([&](auto done) { document->saveToURL(target, DocumentSaveOperation::ForCreating, done); }));
        ASSERT_TRUE(document->lastError());
        const std::string description = document->lastError()->localizedDescription();
        EXPECT_NE(description.find("\u201c" + c.shown + "\u201d"), std::string::npos) << description;
        // The hidden file's .saving- name never reaches the user's message.
        EXPECT_EQ(description.find(".saving-"), std::string::npos) << description;
    }
}

// A picture inserted when the disk has no room for the deck's saves is not
// stored, and the user hears why, with how much room is missing.
TEST_F(FIFlashcardsDocumentTest, PictureThatCannotBeStoredIsReported) {
    createDocument();
    auto document = open();
    // The provider reports 1000 free bytes, too little for the deck's saves, so storing the
    // picture is refused.
    FCZipBackedBinaryDocumentPersistence::setFreeDiskSpaceProvider(
        [](const std::string&) { return std::optional<std::uint64_t>(1000); });
    document->addNewAttachmentWithData(Data{1, 2, 3}, std::string("pic.png"));
    waitForFileQueue(document);
    // Cleared again so later tests see the real free space.
    FCZipBackedBinaryDocumentPersistence::setFreeDiskSpaceProvider(nullptr);
    drainMainLoop();
    EXPECT_EQ(alerts, 1);
    ASSERT_TRUE(document->lastError());
    // The stored error carries code 640, and its description says how much more room is needed.
    EXPECT_EQ(document->lastError()->code(), 640);
    EXPECT_NE(document->lastError()->localizedDescription().find("more is needed"), std::string::npos);
    // The refused picture neither marks the document as changed nor appears among its attachments.
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_FALSE(document->zipBackedPersistence()->hasCardAttachmentWithName(std::string("pic.png")));
    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
}

// Another program at the open deck's file between two saves: a rename is
// followed, another deck put in its place (or the file rewritten) is kept
// beside under a name of its own and the user is told, and a file deleted,
// re-dated or cut short is written back.
TEST_F(FIFlashcardsDocumentTest, FileChangedByAnotherProgramIsFollowedOrKeptBeside) {
    const std::string other = dir.file("Other.flashcards");
    ASSERT_NO_FATAL_FAILURE(createOtherDeck(other));
    const std::string moved = dir.file("Moved Away.flashcards");
    const std::string kept = dir.file("Spanish (changed elsewhere).flashcards");
    // Longer than the other deck's card, so that its file is the larger.
    const std::string kMine = "mine, a question a good deal longer than the one of the other deck";
    struct Case {
        std::string label;
        std::function<void()> change;
        // savedAt is where the document's own save lands; otherKept says whether the other deck
        // survives under the "(changed elsewhere)" name with one alert.
        std::string savedAt;  // where the document's own save lands
        bool otherKept;
    };
    // A rename is followed to its new path and nothing is written back at url. Another deck moved
    // over url, or written into it, is kept beside. A deleted, re-dated or shortened file is
    // written back at url.
    const std::vector<Case> cases = {
        {"renamed", [&] { fs::rename(url.path(), moved); }, moved, false},
        {"another deck moved over it",
         [&] { fs::copy_file(other, dir.file("x.tmp")), fs::rename(dir.file("x.tmp"), url.path()); }, url.path(), true},
        {"rewritten in place with another deck",
         [&] { std::ofstream(url.path(), std::ios::binary | std::ios::trunc) << readText(other); }, url.path(), true},
        {"rewritten in place with another deck of just its size",
         [&] { rewriteInPlaceWithArchiveOfTheSameSize(url.path(), other); }, url.path(), true},
        {"deleted", [&] { fs::remove(url.path()); }, url.path(), false},
        {"re-dated", [&] { fs::last_write_time(url.path(), fs::last_write_time(url.path()) - std::chrono::hours(5)); },
         url.path(), false},
        {"cut short", [&] { fs::resize_file(url.path(), fs::file_size(url.path()) / 2); }, url.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the previous case's files, then creates a fresh deck at url.
        fs::remove(moved);
        fs::remove(kept);
        fs::remove(url.path());
        createDocument();
        alerts = 0;
        auto document = open();
        firstCard(*document)->setTop(kMine);
        document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
        // This first save gives the document a file of its own to compare against later.
        ASSERT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
        // Unsaved changes when the other program comes: both versions stay.
        firstCard(*document)->updateLeitnerRating(2);
        document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
        c.change();
        // The save after the outside change must succeed in every case.
        ASSERT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
        drainMainLoop();
        EXPECT_EQ(document->fileURL().path(), c.savedAt);
        // After a rename, nothing may be written back at the old path.
        EXPECT_EQ(fs::exists(url.path()), c.savedAt == url.path());
        EXPECT_EQ(fs::exists(kept), c.otherKept);
        EXPECT_EQ(alerts, c.otherKept ? 1 : 0);
        ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));

        auto mine = FIFlashcardsDocument::initWithFileURL(URL::fileURLWithPath(c.savedAt));
        ASSERT_TRUE(call([&](auto done) { mine->openWithCompletionHandler(done); }));
        // Both the saved question and the unsaved rating reach the file the document saved to.
        EXPECT_EQ(firstCard(*mine)->top(), kMine);
        EXPECT_EQ(firstCard(*mine)->studyStats()->pastResults(), std::vector<std::int64_t>{2});
        ASSERT_TRUE(call([&](auto done) { mine->closeWithCompletionHandler(done); }));
        if (c.otherKept) {
            auto theirs = FIFlashcardsDocument::initWithFileURL(URL::fileURLWithPath(kept));
            ASSERT_TRUE(call([&](auto done) { theirs->openWithCompletionHandler(done); }));
            EXPECT_EQ(firstCard(*theirs)->top(), "the other deck's card");
            ASSERT_TRUE(call([&](auto done) { theirs->closeWithCompletionHandler(done); }));
        }
    }
}

// Another program changes the open deck's file while it has no unsaved
// changes: the document takes the other deck in at once (its delegate shows
// it), with nothing kept beside and no alert. A re-dating alone is no change.
TEST_F(FIFlashcardsDocumentTest, OpenDeckWithoutChangesTakesInAnotherProgramsVersion) {
    const std::string other = dir.file("Other.flashcards");
    ASSERT_NO_FATAL_FAILURE(createOtherDeck(other));
    struct Case {
        std::string label;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"another deck moved over it",
         [&] { fs::copy_file(other, dir.file("x.tmp")), fs::rename(dir.file("x.tmp"), url.path()); }},
        {"rewritten in place with another deck of just its size",
         [&] { rewriteInPlaceWithArchiveOfTheSameSize(url.path(), other); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(url.path());
        createDocument();
        {
            auto document = open();
            firstCard(*document)->setTop("mine, a question a good deal longer than the one of the other deck");
            document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
            ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
        }
        alerts = 0;
        auto delegate = std::make_shared<RecordingDelegate>();
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        document->setDelegate(delegate);
        ASSERT_TRUE(call([&](auto done) { document->openWithCompletionHandler(done); }));
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate->loaded == 1; }));
        // The file is re-dated first. delegate->loaded ends at 2 only if the re-dating alone
        // triggers no reload and the change that follows does.
        fs::last_write_time(url.path(), fs::last_write_time(url.path()) + std::chrono::hours(1));
        c.change();
        // The reload happens asynchronously, so the loop runs until the other deck's card appears
        // in the open document.
        ASSERT_TRUE(runMainLoopUntil([&] { return firstCard(*document)->top() == "the other deck's card"; }));
        drainMainLoop();
        EXPECT_EQ(delegate->loaded, 2);
        EXPECT_FALSE(document->hasUnsavedChanges());
        ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
        // Without unsaved changes, nothing is kept beside and no alert is shown.
        EXPECT_FALSE(fs::exists(dir.file("Spanish (changed elsewhere).flashcards")));
        EXPECT_EQ(alerts, 0);
    }
}

TEST_F(FIFlashcardsDocumentTest, ThumbnailIsDrawnOncePerCoverChange) {
    createDocument();
    auto document = open();
    document->deck()->coverStyle()->setStartHexColor("#ff0000");
    // The end colour has no leading '#', yet the blue bottom pixel shows it is still used.
    document->deck()->coverStyle()->setEndHexColor("0000ff");
    document->didChangeCoverStyle();
    ASSERT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    // One cover change means one icon draw during the save, after which no thumbnail update is
    // pending.
    EXPECT_EQ(iconDraws, 1);
    EXPECT_FALSE(document->needsThumbnailUpdate());
    // The thumbnail is stored with the deck file and read back from there.
    auto png = Document::thumbnailDataForFileAtURL(url);
    ASSERT_TRUE(png);
    auto thumbnail = Image::imageWithData(*png);
    ASSERT_TRUE(thumbnail);
    // 1024 by 720 pixels, so (512, 360) is the centre, where the green icon lies.
    EXPECT_EQ(thumbnail->pixelWidth(), 1024);
    EXPECT_EQ(thumbnail->pixelHeight(), 720);
    EXPECT_GT(thumbnail->colorAtPixel(2, 1).red(), 0.95);        // gradient starts red at the top
    EXPECT_GT(thumbnail->colorAtPixel(2, 718).blue(), 0.95);     // and ends blue at the bottom
    EXPECT_GT(thumbnail->colorAtPixel(512, 360).green(), 0.95);  // the icon, centred

    // A card change alone does not redraw the thumbnail; only the next cover change does.
    document->didChangeCardContents();
    ASSERT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(iconDraws, 1);
    document->didChangeCoverStyle();
    ASSERT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    EXPECT_EQ(iconDraws, 2);

    // Without a cover icon resource the gradient alone is drawn.
    FIFlashcardsDocument::setCoverIconImageProvider(nullptr);
    // With a width of 455.9 the image is 455 pixels wide and 320 high, close to the 1024:720 shape
    // of the full thumbnail. The height of 10 does not limit it.
    auto plain = document->_makeThumbnailImageOfMaximumSize(Size{455.9, 10}, document->deck()->coverStyle());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth(), 455);
    EXPECT_EQ(plain->pixelHeight(), 320);
    // With no icon provider the centre shows only the gradient, with no green.
    EXPECT_LT(plain->colorAtPixel(227, 160).green(), 0.05);
    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
}

// The thumbnail comes from the save's own snapshot: a cover changed on the
// main thread after the save started (while the file queue was busy) is not
// drawn by that save, and the deck written is the one of the snapshot.
TEST_F(FIFlashcardsDocumentTest, SaveDrawsTheThumbnailFromItsSnapshot) {
    createDocument();
    auto document = open();
    document->deck()->coverStyle()->setStartHexColor("#ff0000");
    document->deck()->coverStyle()->setEndHexColor("#ff0000");
    document->didChangeCoverStyle();

    // The semaphore blocks the file queue, so the save waits there after its snapshot is taken on
    // the main thread.
    DispatchSemaphore gate(0);
    document->performAsynchronousFileAccessUsingBlock([gate]() mutable { gate.wait(); });
    std::optional<bool> saved;
    document->autosaveWithCompletionHandler([&](bool ok) { saved = ok; });  // snapshot taken now
    // These changes come after the snapshot. They must not reach this save's thumbnail or its
    // deck, only the save at close.
    document->deck()->coverStyle()->setStartHexColor("#0000ff");
    document->deck()->coverStyle()->setEndHexColor("#0000ff");
    firstCard(*document)->setTop("changed after the snapshot");
    document->didChangeCardContents();
    gate.signal();
    ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);

    auto thumbnail = Image::imageWithData(*Document::thumbnailDataForFileAtURL(url));
    ASSERT_TRUE(thumbnail);
    // A red pixel with no blue at the top shows the thumbnail was drawn from the snapshot's red
    // cover.
    EXPECT_GT(thumbnail->colorAtPixel(2, 1).red(), 0.95);
    EXPECT_LT(thumbnail->colorAtPixel(2, 1).blue(), 0.05);
    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));  // saves the rest
    EXPECT_EQ(firstCard(*open())->top(), "changed after the snapshot");
}

TEST_F(FIFlashcardsDocumentTest, CustomCoverImageIsReadDuringTheSaveWithoutDeadlock) {
    createDocument();
    auto document = open();
    // An image stored as an attachment and named as the custom cover. Its colour has full red and
    // blue and no green, which the centre pixel check looks for.
    auto png = solidImage(Size{455, 320}, Color::rgb(0xff00ff))->pngData();
    document->addNewAttachmentWithData(*png, std::string("cover.png"));
    document->deck()->coverStyle()->setCustomImageName(std::string("cover.png"));
    document->didChangeCoverStyle();
    // The save reads the cover attachment while it runs, and the completion arriving shows this
    // did not block.
    ASSERT_TRUE(call([&](auto done) { document->autosaveWithCompletionHandler(done); }));
    // A custom image takes the icon's place, so the provider is never asked.
    EXPECT_EQ(iconDraws, 0);
    auto thumbnail = Image::imageWithData(*Document::thumbnailDataForFileAtURL(url));
    ASSERT_TRUE(thumbnail);
    Color c = thumbnail->colorAtPixel(512, 360);
    EXPECT_GT(c.red(), 0.95);
    EXPECT_GT(c.blue(), 0.95);
    EXPECT_LT(c.green(), 0.05);

    // Pruning keeps the cover image even when no card names it.
    document->pruneAttachmentsOnlyKeepingFilesWithNames({});
    waitForFileQueue(document);
    // Even pruning with an empty list of names keeps the cover attachment.
    EXPECT_TRUE(document->zipBackedPersistence()->hasCardAttachmentWithName(std::string("cover.png")));
    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
}

TEST_F(FIFlashcardsDocumentTest, AttachmentsAreReadAndSharedOffTheMainThread) {
    createDocument();
    auto document = open();
    document->addNewAttachmentWithData(Data{7, 8, 9}, std::string("pic.png"));
    // The package folder holds the attachment's file once a save wrote it.
    waitForFileQueue(document);
    EXPECT_TRUE(document->hasUnsavedChanges());
    ASSERT_TRUE(call([&](auto d) { document->autosaveWithCompletionHandler(d); }));
    std::optional<Data> data;
    std::optional<URL> shared;
    bool done = false;
    // The background thread reads the attachment and gets a sharing URL while the main loop keeps
    // running here. It signals that it is done by posting to the main queue.
    std::thread reader([&] {
        data = document->dataForAttachmentWithName(std::string("pic.png"));
        shared = document->fileURLforSharingAttachmentWithFileName(std::string("pic.png"));
        DispatchQueue::main().async([&] { done = true; });
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    reader.join();
    EXPECT_EQ(data, (Data{7, 8, 9}));
    ASSERT_TRUE(shared);
    EXPECT_EQ(readText(shared->path()), std::string("\x07\x08\x09"));
    // rfind at position 0 checks for a prefix, so the shared copy must lie inside the caches
    // directory.
    EXPECT_EQ(shared->path().rfind(AppContainer::cachesDirectory(), 0), 0u);
    ASSERT_TRUE(call([&](auto d) { document->closeWithCompletionHandler(d); }));
}

TEST_F(FIFlashcardsDocumentTest, AttachmentNamesAreKeptAfterReopeningOrRefusedWhenAdded) {
    // A name as long as a file name may be is saved and saved again; a name
    // that unpacking would split is refused at once, and the deck still saves.
    const std::string longName = std::string(250, 'l') + ".png";
    const std::string backslash = "back\\slash.png";
    createDocument();
    auto document = open();
    document->addNewAttachmentWithData(Data{1}, longName);
    document->addNewAttachmentWithData(Data{2}, backslash);
    waitForFileQueue(document);
    // The queued add of the backslash name stores nothing, while a direct add reports the refusal
    // in FCPersistenceErrorDomain.
    EXPECT_FALSE(document->zipBackedPersistence()->hasCardAttachmentWithName(backslash));
    Error refused;
    EXPECT_FALSE(document->zipBackedPersistence()->addNewAttachmentWithData(Data{2}, backslash, &refused));
    EXPECT_EQ(refused.domain(), FCPersistenceErrorDomain);
    ASSERT_TRUE(call([&](auto d) { document->autosaveWithCompletionHandler(d); }));
    document->didChangeCardContents();
    ASSERT_TRUE(call([&](auto d) { document->autosaveWithCompletionHandler(d); }));
    ASSERT_TRUE(call([&](auto d) { document->closeWithCompletionHandler(d); }));

    auto reopened = open();
    EXPECT_TRUE(reopened->zipBackedPersistence()->hasCardAttachmentWithName(longName));
    EXPECT_FALSE(reopened->zipBackedPersistence()->hasCardAttachmentWithName(backslash));
    reopened->didChangeCardContents();
    ASSERT_TRUE(call([&](auto d) { reopened->autosaveWithCompletionHandler(d); }));
    ASSERT_TRUE(call([&](auto d) { reopened->closeWithCompletionHandler(d); }));
    // After every save and the reopening, the deck is the only file left in the folder.
    EXPECT_EQ(std::vector<std::string>{"Spanish.flashcards"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.str())) names.push_back(e.path().filename().string());
        return names;
    }());
}

TEST_F(FIFlashcardsDocumentTest, HostileArchivesOpenToADeckThatSavesOrFailClearly) {
    createDocument();
    // The entries of a good deck, to which each case adds its own.
    std::vector<TestZipEntry> good;
    {
        // The entries of a freshly created deck, unpacked and read back from its own archive.
        const fs::path unpacked = dir.path() / "good";
        ASSERT_TRUE(SSZipArchive::unzipFileAtPath(url.path(), unpacked.string()));
        for (const auto& name : treeOf(unpacked))
            if (name.back() != '/') good.push_back({name, readText((unpacked / name).string()), 0});
    }
    std::string deep;
    // 2000 levels of "d/" make a folder path of 4000 characters.
    for (int i = 0; i < 2000; ++i) deep += "d/";
    TestZipEntry bomb{"Data/Files/zeros.png", ""};
    // Each bomb entry holds 1 << 20, that is 1,048,576, in its zeros field, and the bomb case adds
    // 64 of them.
    bomb.zeros = 1 << 20;
    struct Case {
        std::string label;
        std::vector<TestZipEntry> extra;
        std::string domain;  // empty: the deck opens, takes a rating and saves
        std::int64_t code = 0;
    };
    // An empty domain means the archive must open, take a rating, save and reopen with that
    // rating. Otherwise the open must fail with that domain and code. Only the bomb and the name
    // leading outside the folder are refused.
    const std::vector<Case> cases = {
        {"name not UTF-8", {{"Data/Files/caf\xe9.png", "x"}}, ""},
        {"encrypted entry",
         {{"Data/Files/secret.png", "x", Z_DEFAULT_COMPRESSION, 0, 0, std::nullopt, std::nullopt, 0, 0,
           std::string("pw")}},
         ""},
        {"60,000-byte name", {{"Data/Files/" + std::string(60000, 'n'), "x"}}, ""},
        {"damaged attachment", {{"Data/Files/bad.png", "image", 0, 0, 0, 0xDEADBEEFu}}, ""},
        {"impossible size", {{"Data/Files/lie.png", "tiny", 0, 0, 0, std::nullopt, 0xFFFFFFF0u}}, ""},
        {"folders 2,000 deep", {{deep + "bottom.png", "x"}}, ""},
        {"symbolic link", {{"Data/Files/link.png", "/etc/passwd", 0, 0xA1FF0000u, 0x0314}}, ""},
        {"file where a folder is", {{"Data", "x"}}, ""},
        {"unpacks to far more than it holds", std::vector<TestZipEntry>(64, bomb), "FCPersistenceErrorDomain", -1},
        {"name outside the folder", {{"../outside.png", "x"}}, "FCPersistenceErrorDomain", -1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        std::vector<TestZipEntry> entries = good;
        for (std::size_t k = 0; k < c.extra.size(); ++k) {
            entries.push_back(c.extra[k]);
            // Cases with several extra entries give each one an index suffix, so that the names
            // differ.
            if (c.extra.size() > 1) entries.back().name += std::to_string(k);
        }
        fs::remove(url.path());
        writeTestZip(url.path(), entries);
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        const bool opened = call([&](auto done) { document->openWithCompletionHandler(done); });
        if (!c.domain.empty()) {
            EXPECT_FALSE(opened);
            ASSERT_TRUE(document->lastError());
            EXPECT_EQ(document->lastError()->domain(), c.domain);
            EXPECT_EQ(document->lastError()->code(), c.code);
            // Every refusal carries an underlying error except the name that leads outside the
            // folder.
            EXPECT_TRUE(document->lastError()->underlyingError() || c.label == "name outside the folder");
            continue;
        }
        ASSERT_TRUE(opened);
        firstCard(*document)->updateLeitnerRating(3);
        document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
        EXPECT_TRUE(call([&](auto d) { document->autosaveWithCompletionHandler(d); }));
        ASSERT_TRUE(call([&](auto d) { document->closeWithCompletionHandler(d); }));
        // Closing leaves no unpacked folder, even after an odd archive.
        EXPECT_TRUE(cacheFolders().empty());
        auto reopened = open();
        EXPECT_EQ(firstCard(*reopened)->studyStats()->pastResults(), std::vector<std::int64_t>{3});
        ASSERT_TRUE(call([&](auto d) { reopened->closeWithCompletionHandler(d); }));
    }
}

// A save copies the entries of unchanged files across from the deck file it
// replaces. Bytes of that file rewritten in place from outside, its size and
// time kept, are never saved under the CRC-32 of what they were: the entry is
// zipped from the package folder instead, and later saves copy nothing from
// that file. Each save, three in a row, and the saves after reopening keep
// every attachment.
TEST_F(FIFlashcardsDocumentTest, BytesChangedInPlaceFromOutsideAreNotSavedAsTheyWere) {
    // x-0.jpeg is larger than what the zip writer holds before it writes out.
    auto imageBytes = [](std::size_t size) {
        std::string bytes(size, '\0');
        // Each byte depends only on its index, so every case rebuilds exactly the same image to
        // compare against.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        return bytes;
    };
    const std::map<std::string, std::string> images = {{"x-0.jpeg", imageBytes(300000)},
                                                       {"x-1.jpeg", imageBytes(3000)}};
    struct Case {
        std::string label;
        bool savedBefore;  // else the package folder is made by an attachment added
        std::uint64_t at;  // the byte of x-0.jpeg's stored bytes rewritten
    };
    const std::vector<Case> cases = {
        {"saved before, a byte near the end of the image", true, 299990},
        {"saved before, a byte of a block's header", true, 32768 + 5 + 1},
        {"unpacked by an attachment added, a byte of the image", false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A deck of twelve cards that show x-0.jpeg, the first also x-1.jpeg.
        {
            // A fresh deck is built, saved and closed for each case, so the cases do not affect
            // one another.
            fs::remove(url.path());
            auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(url);
            FCCardArray cards;
            for (int i = 0; i < 12; ++i)
                cards.push_back(FCStudyCard::studyCardWithTop("<img src=\"card-attachment://x-0.jpeg\">",
                                                              i == 0 ? "<img src='card-attachment://x-1.jpeg'>" : "",
                                                              0));
            document->deck()->setCards(std::move(cards));
            document->deck()->finishInitialization();
            for (const auto& [name, bytes] : images)
                document->addNewAttachmentWithData(Data(bytes.begin(), bytes.end()), name);
            waitForFileQueue(document);
            ASSERT_TRUE(call([&](auto done) { document->saveToURL(url, DocumentSaveOperation::ForCreating, done); }));
            ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
        }
        auto document = open();
        auto changeASetting = [&](std::int64_t value) {
            document->userDocumentSettings()->setIntegerSetting(value, "MCQuestionsPerTest");
            document->didUpdateUserDocumentSettings();
        };
        if (c.savedBefore) {
            // Either branch leaves the open document with an unpacked package folder before the
            // deck file is changed.
            changeASetting(1);
            ASSERT_TRUE(call([&](auto d) { document->autosaveWithCompletionHandler(d); }));
        } else {
            document->addNewAttachmentWithData(Data{1, 2, 3}, std::string("y.png"));
            waitForFileQueue(document);
        }
        // One byte of x-0.jpeg's stored bytes changes, while the file's size and date stay as they
        // were.
        rewriteByteInPlace(url.path(), "Data/Files/x-0.jpeg", c.at);
        const std::string package = document->zipBackedPersistence()->cachedFilePackageURL()->path();
        // Cleared so that the first save's log line can be found.
        TWLogger::sharedInstance().setMessageBacklog({});
        for (int save = 1; save <= 3; ++save) {
            SCOPED_TRACE("save " + std::to_string(save));
            // Each save needs a change to write. The setting becomes 11, 12 and 13 in turn, which
            // is why 13 is read after reopening.
            changeASetting(10 + save);
            ASSERT_TRUE(call([&](auto d) { document->autosaveWithCompletionHandler(d); }));
            if (save == 1) {
                // The first save logs the changed entry by name, together with the deck file's
                // path.
                EXPECT_TRUE(backlogContains("Zip entry Data/Files/x-0.jpeg of " + url.path() + " changed"));
            }
            expectFileHoldsThePackage(url.path(), package, *document->deck());
            // The package copy keeps the original image and never takes on the rewritten byte.
            EXPECT_TRUE(readText(package + "/Data/Files/x-0.jpeg") == images.at("x-0.jpeg"));
        }
        ASSERT_TRUE(call([&](auto d) { document->closeWithCompletionHandler(d); }));

        auto reopened = open();
        EXPECT_EQ(reopened->userDocumentSettings()->integerSettingForKey("MCQuestionsPerTest"), 13);
        firstCard(*reopened)->updateLeitnerRating(2);
        reopened->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
        ASSERT_TRUE(call([&](auto d) { reopened->autosaveWithCompletionHandler(d); }));
        const std::string reopenedPackage = reopened->zipBackedPersistence()->cachedFilePackageURL()->path();
        // After reopening and another save, the file still holds every attachment byte for byte.
        expectFileHoldsThePackage(url.path(), reopenedPackage, *reopened->deck());
        for (const auto& [name, bytes] : images)
            EXPECT_TRUE(readText(reopenedPackage + "/Data/Files/" + name) == bytes) << name;
        ASSERT_TRUE(call([&](auto d) { reopened->closeWithCompletionHandler(d); }));
    }
}

TEST_F(FIFlashcardsDocumentTest, DeckWhoseFileNameIsNotUTF8OpensAndSaves) {
    // The file name holds a byte that is not valid UTF-8, and the title keeps it as it is.
    url = URL::fileURLWithPath(dir.file("Espa\xf1ol.flashcards"));
    createDocument();
    auto document = open();
    EXPECT_EQ(document->deckTitle(), "Espa\xf1ol");
    firstCard(*document)->updateLeitnerRating(1);
    document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
    EXPECT_TRUE(call([&](auto d) { document->autosaveWithCompletionHandler(d); }));
    ASSERT_TRUE(call([&](auto d) { document->closeWithCompletionHandler(d); }));
    EXPECT_EQ(firstCard(*open())->studyStats()->pastResults(), std::vector<std::int64_t>{1});
}

TEST_F(FIFlashcardsDocumentTest, SynchronousSaveFromABackgroundThreadReturnsTheOutcome) {
    createDocument();
    auto document = std::make_shared<FailingWriteDocument>(url);
    ASSERT_TRUE(call([&](auto done) { document->openWithCompletionHandler(done); }));
    document->didChangeCardContents();
    std::vector<bool> outcomes;
    bool done = false;
    // fiSynchronouslySaveToURL blocks the background thread and returns the save's outcome, while
    // the main loop keeps running here.
    std::thread saver([&] {
        outcomes.push_back(document->fiSynchronouslySaveToURL(url, DocumentSaveOperation::ForOverwriting));
        document->fail = false;
        outcomes.push_back(document->fiSynchronouslySaveToURL(url, DocumentSaveOperation::ForOverwriting));
        DispatchQueue::main().async([&] { done = true; });
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    saver.join();
    // The failing first save returns false. The second returns true and leaves no unsaved changes.
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    EXPECT_FALSE(document->hasUnsavedChanges());
    ASSERT_TRUE(call([&](auto d) { document->closeWithCompletionHandler(d); }));
}

TEST_F(FIFlashcardsDocumentTest, DeletionElsewhereWaitsForTheDelegate) {
    createDocument();
    auto document = open();
    std::optional<bool> completedWithoutError;
    auto completion = [&](const Error* error) { completedWithoutError = error == nullptr; };

    // With no delegate, the completion runs at once and without an error.
    document->accommodatePresentedItemDeletionWithCompletionHandler(completion);
    ASSERT_TRUE(completedWithoutError);  // no delegate: at once
    EXPECT_TRUE(*completedWithoutError);

    completedWithoutError.reset();
    auto delegate = std::make_shared<RecordingDelegate>();
    document->setDelegate(delegate);
    document->accommodatePresentedItemDeletionWithCompletionHandler(completion);
    // With a delegate, the completion is held until the delegate calls the completion it stored.
    ASSERT_TRUE(runMainLoopUntil([&] { return bool(delegate->pendingDeletion); }));
    EXPECT_FALSE(completedWithoutError);
    delegate->pendingDeletion();
    ASSERT_TRUE(completedWithoutError);
    EXPECT_TRUE(*completedWithoutError);
    ASSERT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
}

TEST_F(FIFlashcardsDocumentTest, ErrorsAreStoredAndAlertedOnlyWhenTheUserMayBeAsked) {
    auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(url);
    struct Case {
        Error error;
        bool interaction;
        int alerts;
    };
    // Every error is stored as lastError. An alert follows only when interaction is allowed. Code
    // 112233 in FCPersistenceErrorDomain never alerts, while the same code in NSCocoaErrorDomain
    // does.
    for (const auto& c : std::vector<Case>{{Error(FCPersistenceErrorDomain, 112233), true, 0},
                                           {Error(FCPersistenceErrorDomain, -1), false, 0},
                                           {Error(FCPersistenceErrorDomain, -1), true, 1},
                                           {Error(NSCocoaErrorDomain, 112233), true, 1}}) {
        SCOPED_TRACE(c.error.description());
        alerts = 0;
        document->handleError(c.error, c.interaction);
        EXPECT_EQ(document->lastError(), c.error);
        drainMainLoop();
        EXPECT_EQ(alerts, c.alerts);
    }
    document->clearLastError();
    EXPECT_FALSE(document->lastError());
}

}  // namespace

// A rating's report moves the deck's counts by the rated card alone; after
// every report they must be what counting the whole deck gives.
TEST_F(FIFlashcardsDocumentTest, RatingReportsKeepTheCountsOfAFullRecount) {
    enum class Report { none, card, identifier };
    struct Step {
        int card;  // 0 never rated, 1 studied both ways, 2 right forward but wrong reversed
        bool reversed;
        std::int64_t rating;
        Report report;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool countsSetFromOutside = false;
    };
    const auto R = Report::card, N = Report::none, I = Report::identifier;
    const std::vector<Case> cases = {
        {"right on a new card", {{0, false, 1, R}}},
        {"unsure on a new card", {{0, false, 3, R}}},
        {"wrong on a studied card", {{1, false, 2, R}}},
        {"wrong on a studied card answer first", {{1, true, 2, R}}},
        {"right answer first completes a half-studied card", {{2, true, 1, R}}},
        {"wrong forward on a half-studied card", {{2, false, 2, R}}},
        {"back and forth on one card, each reported", {{1, false, 2, R}, {1, false, 1, R}, {1, true, 3, R}}},
        {"both directions rated, reported once", {{0, false, 1, N}, {0, true, 2, N}, {0, true, 1, R}}},
        {"a second right on the same day", {{0, false, 1, R}, {0, false, 1, R}, {0, true, 1, R}}},
        {"several cards in turn", {{0, false, 1, R}, {2, true, 1, R}, {1, false, 2, R}, {2, false, 2, R}}},
        {"a report by identifier counts, later reports start from it",
         {{0, false, 1, N}, {1, false, 2, I}, {0, false, 2, R}, {1, true, 1, R}}},
        {"counts set from outside are recounted", {{0, false, 1, R}, {2, true, 1, R}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(url);
        auto deck = std::make_shared<FCDeck>();
        // Index i of forward and reverse gives card i's past results in each direction, which
        // produces the three kinds of card described for Step.
        const std::vector<std::vector<std::int64_t>> forward = {{}, {2, 1}, {1}}, reverse = {{}, {1}, {1, 2}};
        for (std::size_t i = 0; i < forward.size(); ++i) {
            auto card = FCStudyCard::studyCardWithTop("top " + std::to_string(i), "bottom", 0);
            card->setStudyStats(FCStudyStats::statsWithLegacyPastResults(forward[i]));
            card->setReverseStudyStats(FCStudyStats::statsWithLegacyPastResults(reverse[i]));
            deck->cards().push_back(card);
        }
        deck->finishInitialization();
        document->setDeck(deck);
        // Sets a count the cards do not bear out, which the next report must correct by
        // recounting.
        if (c.countsSetFromOutside) deck->setUnstudiedStudyCardsCount(1);

        for (const auto& step : c.steps) {
            std::shared_ptr<FCStudyCard> card = std::static_pointer_cast<FCStudyCard>(deck->cards().at(step.card));
            // Wrapping a card in FCReversedStudyCard rates the reverse direction of that card.
            if (step.reversed) card = std::make_shared<FCReversedStudyCard>(card);
            card->updateLeitnerRating(step.rating);
            // Steps without a report change the ratings, and a later report must still account for
            // them.
            if (step.report == Report::none) continue;
            if (step.report == Report::card)
                document->didUpdateStudyStatsForCard(card);
            else
                document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
            // A duplicate recounted from scratch is the reference the incremental counts must
            // match.
            const auto recounted = deck->duplicate();
            recounted->updateStudyCardsCountAndDeckProgress();
            EXPECT_EQ(deck->studyCardsCount(), 3);
            EXPECT_EQ(deck->unstudiedStudyCardsCount(), recounted->unstudiedStudyCardsCount());
            EXPECT_DOUBLE_EQ(deck->studyProgress(), recounted->studyProgress());
        }
        EXPECT_TRUE(document->hasUnsavedChanges());
        // Marks the document as unchanged again before it goes.
        document->updateChangeCount(DocumentChangeKind::Cleared);
    }
}

// A document that goes lets go of its deck, a large one from another thread:
// nothing keeps the deck's cards alive after it.
TEST_F(FIFlashcardsDocumentTest, ADocumentThatGoesLetsGoOfItsDeck) {
    // Runs once with three cards and once with kDeckFreedElsewhereFrom cards. The main loop runs
    // until both weak pointers expire, because the larger deck is released later, from another
    // thread.
    for (const std::int64_t count : {std::int64_t{3}, FIDeckDocument::kDeckFreedElsewhereFrom}) {
        SCOPED_TRACE(count);
        auto deck = std::make_shared<FCDeck>();
        FCCardArray cards;
        for (std::int64_t i = 0; i < count; ++i)
            cards.push_back(FCStudyCard::studyCardWithTop("top " + std::to_string(i), "bottom", 0));
        deck->setCards(std::move(cards));
        deck->finishInitialization();
        ASSERT_EQ(count, deck->studyCardsCount());
        const std::weak_ptr<FCDeck> weakDeck = deck;
        // The weak pointer to a card shows that the cards go with the deck, not only the deck
        // object.
        const std::weak_ptr<FCCard> card = deck->cards().back();
        auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(url);
        document->setDeck(std::move(deck));
        document.reset();
        ASSERT_TRUE(runMainLoopUntil([&] { return weakDeck.expired() && card.expired(); }));
    }
}

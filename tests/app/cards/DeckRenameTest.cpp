/*
 * Checks renaming a deck from its title field. The title becomes a file name with the .flashcards
 * extension, and the library is asked whether that name is free. The file is then moved, the
 * library is told the old and new names, and the completion runs on the main thread. A gated
 * document holds one save inside its write on a semaphore, so a rename can start during a save.
 * The tests check that the rename waits as a file coordination, that saves asked for meanwhile
 * land in the new file, and that the library hears of it even after the card list is gone. SetUp
 * first saves the deck to disk; TearDown closes it.
 */
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/cards/CardListTestSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/controllers/AlertController.h"
#include "support/MainLoop.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// A current-format document whose next save, once armed, waits in its write
// until released.
class GatedFlashcardsDocument : public RecordingFlashcardsDocument {
public:
    using RecordingFlashcardsDocument::RecordingFlashcardsDocument;
    // exchange(false) reads and clears armed in one step, so only the next write is held and later
    // saves write without waiting. writing tells the test that the held write has begun.
    std::atomic<bool> armed{false};
    std::atomic<bool> writing{false};
    // The semaphore starts at 0, so the armed write blocks until the test calls signal.
    DispatchSemaphore gate{0};
    using FIFlashcardsDocument::writeContents;
    bool writeContents(const std::any& contents, const URL& url, DocumentSaveOperation operation,
                       const std::optional<URL>& original, Error* error) override {
        if (armed.exchange(false)) {
            writing = true;
            gate.wait();
        }
        // Once released, the write goes on as the base document's write.
        return FIFlashcardsDocument::writeContents(contents, url, operation, original, error);
    }
};

// The deck "Spanish" saved as Spanish.flashcards in the test's folder, shown
// at the top level.
class DeckRenameTest : public CardListTest {
protected:
    void SetUp() override {
        CardListTest::SetUp();
        std::optional<bool> saved;
        // The document is created on disk first so a rename has a file to move. The main loop runs
        // until the completion reports success.
        document->saveToURL(document->fileURL(), DocumentSaveOperation::ForCreating, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(*saved);
        show();
    }
    void TearDown() override {
        // The document lets go of its file before the folder goes.
        std::optional<bool> closed;
        document->closeWithCompletionHandler([&](bool ok) { closed = ok; });
        EXPECT_TRUE(runMainLoopUntil([&] { return closed.has_value(); }));
        CardListTest::TearDown();
    }

    // Lists the folder's file names, leaving out those that start with a dot, and sorts them so
    // comparisons do not depend on directory order.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".", 0) != 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Edits the title to the text and presses return; whether editing ended.
    bool enterTitle(const std::string& text) {
        auto& field = *list->titleTextField();
        // becomeFirstResponder starts editing so that pressing return ends it, which is what
        // starts the rename in these tests.
        EXPECT_TRUE(field.becomeFirstResponder());
        field.setText(text);
        return UIDriver::pressReturn(field);
    }

    bool reported(const std::string& call) const {
        // True only if some recorded library call equals the string exactly.
        return std::find(library->calls.begin(), library->calls.end(), call) != library->calls.end();
    }

    // A second deck of the same cards, saved under the name and shown, with
    // no report recorded yet.
    std::shared_ptr<GatedFlashcardsDocument> showGatedDeck(const std::string& name) {
        // The second document gets the first one's deck and fresh user settings, and is then
        // created on disk in the same folder.
        auto gated = std::make_shared<GatedFlashcardsDocument>(URL::fileURLWithPath(folder.file(name + ".flashcards")));
        gated->setDeck(document->deck());
        gated->setUserDocumentSettings(std::make_shared<FCCUserDocumentSettings>());
        std::optional<bool> created;
        gated->saveToURL(gated->fileURL(), DocumentSaveOperation::ForCreating, [&](bool ok) { created = ok; });
        // Returns null if creation fails or never finishes; callers assert against that.
        if (!runMainLoopUntil([&] { return created.has_value(); }) || !*created) return nullptr;
        show(gated);
        // Clearing calls drops whatever was recorded while creating and showing it.
        library->calls.clear();
        return gated;
    }

    // Changes the first card and starts an autosave that waits in its write
    // until the gate opens; `result` takes the save's outcome.
    void startHeldSave(GatedFlashcardsDocument& gated, const std::string& top, std::optional<bool>& result) {
        // The card change gives the autosave something to write. Arming just before the autosave
        // holds exactly that save. result is captured by reference, so the caller's optional must
        // outlive the save.
        hola->setTop(top);
        gated.didChangeCardContents();
        gated.armed = true;
        gated.autosaveWithCompletionHandler([&result](bool ok) { result = ok; });
        // Waiting for writing makes sure the write is under way before the caller starts a rename.
        ASSERT_TRUE(runMainLoopUntil([&] { return gated.writing.load(); }));
    }

    void closeDocument(Document& doc) {
        std::optional<bool> closed;
        doc.closeWithCompletionHandler([&](bool ok) { closed = ok; });
        EXPECT_TRUE(runMainLoopUntil([&] { return closed.has_value(); }));
    }
};

}  // namespace

TEST_F(DeckRenameTest, TheFileNameIsTheTitleWithTheDecksExtension) {
    struct Case {
        const char* title;
        const char* fileName;
    };
    // .flashcards is appended unless the title already ends with it: Notes.txt becomes
    // Notes.txt.flashcards, while Spanish.flashcards stays as it is.
    for (const auto& c : {Case{"Spanish", "Spanish.flashcards"}, Case{"Notes.txt", "Notes.txt.flashcards"},
                          Case{"Spanish.flashcards", "Spanish.flashcards"}, Case{"a.b c", "a.b c.flashcards"}})
        EXPECT_EQ(c.fileName, list->fileName(c.title)) << c.title;

    // An absent title is never available, and no library call is made for it.
    EXPECT_FALSE(list->isDeckNameAvailable(std::nullopt));
    // The library is asked with the file name: French becomes French.flashcards, which is taken.
    // German.flashcards is free and gets no second extension.
    library->takenNames = {"French.flashcards"};
    EXPECT_FALSE(list->isDeckNameAvailable(std::string("French")));
    EXPECT_TRUE(list->isDeckNameAvailable(std::string("German.flashcards")));
    EXPECT_EQ((std::vector<std::string>{"available? French.flashcards", "available? German.flashcards"}),
              library->calls);
    // Without a delegate no name is available.
    list->setDeckChangeDelegate(std::weak_ptr<DeckChangeDelegate>());
    EXPECT_FALSE(list->isDeckNameAvailable(std::string("German")));
}

TEST_F(DeckRenameTest, ARenameMovesTheFileReportsThenCompletesAndLaterSavesGoThere) {
    const URL oldURL = document->fileURL();
    // Return on the new title asks whether the name is free, moves the file and then reports the
    // old and new file names. The loop waits for that report.
    ASSERT_TRUE(enterTitle("Espa\xC3\xB1ol"));
    ASSERT_TRUE(runMainLoopUntil([&] { return reported("title Spanish.flashcards Espa\xC3\xB1ol.flashcards"); }));
    EXPECT_EQ((std::vector<std::string>{"available? Espa\xC3\xB1ol.flashcards",
                                        "title Spanish.flashcards Espa\xC3\xB1ol.flashcards"}),
              library->calls);
    // Only the renamed file remains, and the document's URL points to it in the same folder.
    EXPECT_EQ((std::vector<std::string>{"Espa\xC3\xB1ol.flashcards"}), filesInFolder());
    EXPECT_EQ(oldURL.URLByDeletingLastPathComponent().URLByAppendingPathComponent("Espa\xC3\xB1ol.flashcards"),
              document->fileURL());
    EXPECT_EQ("Espa\xC3\xB1ol", list->titleTextField()->text());

    // The report comes before the completion, both on the main thread.
    library->calls.clear();
    std::vector<std::string> order;
    bool completedOnMain = false;
    // The completion copies calls at the moment it runs, so finding the report there shows that
    // the report came first.
    list->_renameDocumentToNewName("Deutsch", [&] {
        order = library->calls;
        completedOnMain = isMainThread();
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return !order.empty(); }));
    EXPECT_EQ((std::vector<std::string>{"title Espa\xC3\xB1ol.flashcards Deutsch.flashcards"}), order);
    EXPECT_TRUE(completedOnMain);

    // The open document saves to its new file; the old ones stay gone.
    hola->setTop(
        std::string("Buenos d\xC3\xAD"
                    "as"));
    // An autosave after the renames writes to Deutsch.flashcards, and no file under an older name
    // reappears.
    document->didChangeCardContents();
    std::optional<bool> saved;
    document->autosaveWithCompletionHandler([&](bool ok) { saved = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    EXPECT_EQ((std::vector<std::string>{"Deutsch.flashcards"}), filesInFolder());
    // Opening the file in a separate document shows the edited text was saved there. That document
    // is closed again before TearDown.
    auto reopened = std::make_shared<FIFlashcardsDocument>(URL::fileURLWithPath(folder.file("Deutsch.flashcards")));
    std::optional<bool> opened;
    reopened->openWithCompletionHandler([&](bool ok) { opened = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    ASSERT_FALSE(reopened->deck()->cards().empty());
    EXPECT_EQ(
        "Buenos d\xC3\xAD"
        "as",
        static_cast<FCStudyCard&>(*reopened->deck()->cards()[0]).top());
    std::optional<bool> closed;
    reopened->closeWithCompletionHandler([&](bool ok) { closed = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return closed.has_value(); }));
}

TEST_F(DeckRenameTest, TheUnchangedNameDoesNoFileWork) {
    // Surrounding whitespace and the extension do not count. All three titles give
    // Spanish.flashcards, so nothing is asked, moved or shown.
    for (const char* title : {"Spanish", "  Spanish\n", "Spanish.flashcards"}) {
        ASSERT_TRUE(enterTitle(title));
        drainMainLoop();
        // The extra half second gives any delayed work or alert time to show up before the checks.
        advance(0.5);
        EXPECT_TRUE(library->calls.empty()) << title;
        EXPECT_EQ((std::vector<std::string>{"Spanish.flashcards"}), filesInFolder());
        EXPECT_EQ(nullptr, UIDriver::presentedAlert());
    }
}

// The name was free when asked, but a file of that name appears before the
// move: it is neither overwritten nor lost, and the old title comes back.
TEST_F(DeckRenameTest, AFileThatAppearsBeforeTheMoveIsKeptAndTheTitleComesBack) {
    const URL oldURL = document->fileURL();
    // takenNames does not list this file, so the availability check passes and only the move runs
    // into it.
    ASSERT_TRUE(writeStringAtomically("precious", folder.file("Taken.flashcards")));
    ASSERT_TRUE(enterTitle("Taken"));
    ASSERT_TRUE(runMainLoopUntil([] { return UIDriver::presentedAlert() != nullptr; }));
    auto alert = UIDriver::presentedAlert();
    // The failure alert has a title, no message and one OK action, and the field shows the old
    // title again.
    EXPECT_EQ("The deck name could not be changed.", alert->title());
    EXPECT_EQ(std::nullopt, alert->message());
    ASSERT_EQ(1u, alert->actions().size());
    EXPECT_EQ("OK", alert->actions()[0]->title());
    EXPECT_EQ("Spanish", list->titleTextField()->text());
    // Only the availability question reached the library; there is no title report.
    EXPECT_EQ((std::vector<std::string>{"available? Taken.flashcards"}), library->calls);
    EXPECT_EQ((std::vector<std::string>{"Spanish.flashcards", "Taken.flashcards"}), filesInFolder());
    // The existing file keeps its contents and the document keeps its old URL.
    auto kept = dataWithContentsOfFile(folder.file("Taken.flashcards"));
    ASSERT_TRUE(kept);
    EXPECT_EQ("precious", std::string(kept->begin(), kept->end()));
    EXPECT_EQ(oldURL, document->fileURL());
    UIDriver::tapAlertAction(*alert, "OK");
    advance(0.5);
}

// A rename asked for while the document saves waits for the save; the save
// that was asked for meanwhile, and every later one, goes to the new name.
TEST_F(DeckRenameTest, ARenameDuringASaveWaitsAndTheDocumentSavesUnderItsNewName) {
    // French is a second deck on disk, and its autosave is held inside the write.
    auto french = showGatedDeck("French");
    ASSERT_NE(nullptr, french);
    std::optional<bool> firstSave;
    startHeldSave(*french, "Bonjour", firstSave);

    bool completed = false;
    // The rename starts while the write is held. The loop waits until it is queued as a waiting
    // file coordination.
    list->_renameDocumentToNewName(
        "Fran\xC3\xA7"
        "ais",
        [&] { completed = true; });
    ASSERT_TRUE(runMainLoopUntil([] { return FileCoordinator::numberOfWaitingCoordinations() >= 1; }));
    // A second change and autosave are asked for while both the write and the rename wait.
    hola->setTop(std::string("Salut"));
    french->didChangeCardContents();
    std::optional<bool> secondSave;
    french->autosaveWithCompletionHandler([&](bool ok) { secondSave = ok; });
    drainMainLoop();
    // Nothing completes and nothing reaches the library until the gate opens.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(library->calls.empty());
    // Releasing the write lets the first save, the rename and the second save all complete
    // successfully.
    french->gate.signal();
    ASSERT_TRUE(runMainLoopUntil([&] { return completed && firstSave && secondSave; }));
    EXPECT_TRUE(*firstSave);
    EXPECT_TRUE(*secondSave);
    EXPECT_EQ((std::vector<std::string>{"title French.flashcards Fran\xC3\xA7"
                                        "ais.flashcards"}),
              library->calls);
    // Spanish.flashcards belongs to the fixture's own document, and French.flashcards is gone.
    EXPECT_EQ((std::vector<std::string>{"Fran\xC3\xA7"
                                        "ais.flashcards",
                                        "Spanish.flashcards"}),
              filesInFolder());

    // Closing French writes no file under its old name.
    std::optional<bool> closed;
    french->closeWithCompletionHandler([&](bool ok) { closed = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return closed.has_value(); }));
    EXPECT_EQ((std::vector<std::string>{"Fran\xC3\xA7"
                                        "ais.flashcards",
                                        "Spanish.flashcards"}),
              filesInFolder());
    // Reopening the new file shows Salut, the second save's text, so that save went to the new
    // name.
    auto reopened =
        std::make_shared<FIFlashcardsDocument>(URL::fileURLWithPath(folder.file("Fran\xC3\xA7"
                                                                                "ais.flashcards")));
    std::optional<bool> opened;
    reopened->openWithCompletionHandler([&](bool ok) { opened = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    EXPECT_EQ("Salut", static_cast<FCStudyCard&>(*reopened->deck()->cards()[0]).top());
    // closed is reset so it can be reused for the reopened document.
    closed.reset();
    reopened->closeWithCompletionHandler([&](bool ok) { closed = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return closed.has_value(); }));
}

// A rename held up by a long save finishes after the user has closed the
// deck and its card list is gone: the library still learns of the new file.
TEST_F(DeckRenameTest, ARenameThatOutlivesItsCardListStillReachesTheLibrary) {
    auto french = showGatedDeck("French");
    ASSERT_NE(nullptr, french);
    std::optional<bool> save;
    startHeldSave(*french, "Bonjour", save);
    // The rename is started through the title field while French's save is held, and it waits as a
    // file coordination.
    ASSERT_TRUE(
        enterTitle("Fran\xC3\xA7"
                   "ais"));
    ASSERT_TRUE(runMainLoopUntil([] { return FileCoordinator::numberOfWaitingCoordinations() >= 1; }));

    // Hiding the window and resetting window, navigation and list releases the test's owners. The
    // weak pointer confirms the list is destroyed before the rename can finish.
    std::weak_ptr<CardListTableViewController> gone = list;
    window->setHidden(true);
    window.reset();
    navigation.reset();
    list.reset();
    drainMainLoop();
    ASSERT_TRUE(gone.expired());

    // Releasing the write lets the save and the waiting rename finish. The title report still
    // arrives though the list is gone.
    french->gate.signal();
    ASSERT_TRUE(runMainLoopUntil([&] {
        return save.has_value() && reported(
                                       "title French.flashcards Fran\xC3\xA7"
                                       "ais.flashcards");
    }));
    EXPECT_EQ((std::vector<std::string>{"Fran\xC3\xA7"
                                        "ais.flashcards",
                                        "Spanish.flashcards"}),
              filesInFolder());
    // French is closed here because TearDown closes only the fixture's own document.
    closeDocument(*french);
}

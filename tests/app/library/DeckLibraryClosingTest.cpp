/*
 * Tests how the library closes the open deck: which document is current and whose delegate it is,
 * when the completion comes, the "Saving…" subtitle while a close is pending, the details cache's
 * ignored document, the hooks to local and cloud documents controllers, alerts after failed
 * closes, and closing on navigation and app state changes. A ScriptedDeckDocument closes only when
 * a test calls finishClose, so each test can check what holds while the close is pending and after
 * it ends. The open helper makes a document current without presenting anything and tells the
 * details cache to ignore its URL.
 */
#include <gtest/gtest.h>

#include "DeckLibraryTestSupport.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/LocalDocumentsController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

class DeckLibraryClosingTest : public DeckLibraryTest {
protected:
    void SetUp() override {
        DeckLibraryTest::SetUp();
        alpha = localItem("Alpha.flashcards");
        beta = localItem("Beta.flashcards");
        documents->deliver({alpha, beta}, {DocumentItemAnimation::reload()});
    }
    // The document as the opening leaves it: open in the library, and not
    // read by the details cache.
    std::shared_ptr<ScriptedDeckDocument> open(const URL& url, bool legacy = false,
                                               unsigned state = DocumentStateNormal) {
        // The legacy flag and the starting state are passed through; by default the document is
        // not legacy and is in the normal state.
        auto document = std::make_shared<ScriptedDeckDocument>(url, legacy, state);
        library->setCurrentlyOpenDocument(document);
        // Without this the cache's ignored identifier would not be the open deck's, which the
        // checks after each close depend on.
        library->documentDetailsCache()->ignoreDocument(url);
        return document;
    }
    // The cache's numeric identifier for a URL, compared with ignoreDocumentWithIdentifier.
    std::int64_t identifier(const URL& url) {
        return library->documentDetailsCache()->documentIdentifierProvider().identifier(url);
    }

    std::shared_ptr<DocumentItem> alpha, beta;
};

TEST_F(DeckLibraryClosingTest, TheOpenDocumentIsTheLibrarysAndTheAppsCurrentOne) {
    auto first = open(alpha->url());
    // Making a document current sets the library as its delegate and makes it the app's current
    // document.
    EXPECT_EQ(library, std::dynamic_pointer_cast<DeckLibraryTableViewController>(first->delegate()));
    EXPECT_EQ(first, FIAppDelegateDocuments::currentDocument());
    auto second = open(beta->url());
    // Replacing the current document detaches the earlier one; clearing it detaches the last one
    // as well.
    EXPECT_EQ(nullptr, first->delegate());
    EXPECT_NE(nullptr, second->delegate());
    EXPECT_EQ(second, FIAppDelegateDocuments::currentDocument());
    library->setCurrentlyOpenDocument(nullptr);
    EXPECT_EQ(nullptr, second->delegate());
    EXPECT_EQ(nullptr, FIAppDelegateDocuments::currentDocument());
}

TEST_F(DeckLibraryClosingTest, NothingToCloseCompletesOnceAfterTheCall) {
    int completions = 0;
    // Settles and clears the log backlog first, so libraryLines counts only what this close
    // writes.
    settle();
    TWLogger::sharedInstance().setMessageBacklog({});
    library->_closeCurrentlyOpenDocumentIfNeeded([&] { ++completions; });
    // Even with nothing to close, the completion is never called synchronously: it comes once, on
    // the next drain, and nothing is logged.
    EXPECT_EQ(0, completions);
    drainMainLoop();
    EXPECT_EQ(1, completions);
    EXPECT_EQ(0u, libraryLines());
}

TEST_F(DeckLibraryClosingTest, AClosedDocumentIsOnlyDetached) {
    // Already closed when made current, so the library only detaches it.
    auto document = open(alpha->url(), false, DocumentStateClosed);
    int completions = 0;
    library->_closeCurrentlyOpenDocumentIfNeeded([&] { ++completions; });
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    EXPECT_EQ(nullptr, document->delegate());
    EXPECT_EQ(nullptr, FIAppDelegateDocuments::currentDocument());
    EXPECT_EQ(0, completions);
    drainMainLoop();
    EXPECT_EQ(1, completions);
    // No close call, no pending entry and no "Will close" log; the row shows its date again.
    EXPECT_EQ(0, document->closeCalls);
    EXPECT_TRUE(library->documentsPendingClose().empty());
    EXPECT_EQ(0u, loggedCount("Will close document at: " + alpha->url().description()));
    EXPECT_EQ("Today, 09:00", subtitle(0));
}

TEST_F(DeckLibraryClosingTest, ARowReadsSavingWhileItsDeckCloses) {
    // Runs once for a successful close and once for a failed one.
    for (bool success : {true, false}) {
        SCOPED_TRACE(success ? "closed" : "failed");
        auto document = open(alpha->url());
        // Only the failing run gets a last error, whose description the warning must contain.
        if (!success) document->setLastError(Error("FCPersistenceErrorDomain", 4));
        int completions = 0;
        library->_closeCurrentlyOpenDocumentIfNeeded([&] { ++completions; });
        EXPECT_EQ(nullptr, library->currentlyOpenDocument());
        EXPECT_EQ(1, document->closeCalls);
        // While the close is pending the URL is in documentsPendingClose and the row reads
        // "Saving…".
        EXPECT_EQ(1u, library->documentsPendingClose().count(alpha->url()));
        EXPECT_EQ("Saving…", subtitle(0));
        EXPECT_TRUE(logged(" INFO", "_closeCurrentlyOpenDocumentIfNeeded(completion:)",
                           "Closing document at: " + alpha->url().path()));
        EXPECT_TRUE(logged("DEBUG", "willCloseDocument(at:)", "Will close document at: " + alpha->url().description()));

        // Finishing the close, either way, clears the pending entry, restores the date, clears the
        // cache's ignored identifier and calls the completion once.
        document->finishClose(success);
        drainMainLoop();
        EXPECT_EQ(1, completions);
        EXPECT_TRUE(library->documentsPendingClose().empty());
        EXPECT_EQ("Today, 09:00", subtitle(0));
        EXPECT_EQ(std::nullopt, library->documentDetailsCache()->ignoreDocumentWithIdentifier());
        EXPECT_TRUE(logged("DEBUG", "didCloseDocument(at:)", "Did close document at: " + alpha->url().description()));
        if (success)
            EXPECT_TRUE(logged(" INFO", "_closeCurrentlyOpenDocumentIfNeeded(completion:)",
                               "Closed document: Alpha.flashcards"));
        else
            EXPECT_TRUE(logged(" WARN", "_closeCurrentlyOpenDocumentIfNeeded(completion:)",
                               "Error closing document at: " + alpha->url().path() +
                                   ". Last error: " + document->lastError()->description()));
        // Not a local controller (nor a cloud one): no hook is called.
        EXPECT_EQ(0u, documents->count("documentDidChange " + alpha->url().path()));
    }
    // A failed close without an error says so.
    auto document = open(alpha->url());
    // Called without a completion; a failed close with no last error logs nil in its place.
    library->_closeCurrentlyOpenDocumentIfNeeded();
    document->finishClose(false);
    drainMainLoop();
    EXPECT_TRUE(logged(" WARN", "_closeCurrentlyOpenDocumentIfNeeded(completion:)",
                       "Error closing document at: " + alpha->url().path() + ". Last error: nil"));
}

// Only the local controller reacts to closes: after each, successful or not, it lists the folder
// again.
TEST_F(DeckLibraryClosingTest, TheLocalControllerIsToldOfEveryCloseAndTheCloudOneOfNone) {
    // The local controller over a folder with the deck: after each close it
    // lists the changed file again and delivers.
    TempDir folder;
    const std::string path = folder.file("Alpha.flashcards");
    ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(path, dataFromString("deck")));
    auto local = LocalDocumentsController::create(URL::fileURLWithPath(folder.str(), true));
    library->setDocumentsController(local);
    local->startListing();
    // Waits for the first listing; its item is kept to see a new one replace it after each close.
    ASSERT_TRUE(runMainLoopUntil([&] { return library->documentItems().size() == 1; }));
    const auto listed = library->documentItems().front();
    for (bool success : {true, false}) {
        auto document = open(URL::fileURLWithPath(path));
        library->_closeCurrentlyOpenDocumentIfNeeded();
        document->finishClose(success);
        ASSERT_TRUE(runMainLoopUntil([&] { return library->documentItems().front() != listed; }))
            << "the local list was not made again";
        // Waits until the local controller's background queue is idle so the next run starts from
        // a settled listing.
        settleWorker(*local->backgroundWorkerQueue());
    }

    auto cloud = std::make_shared<RecordingCloudDocumentsController>();
    library->setDocumentsController(cloud);
    for (bool success : {true, false}) {
        auto document = open(alpha->url());
        int completions = 0;
        library->_closeCurrentlyOpenDocumentIfNeeded([&] { ++completions; });
        document->finishClose(success);
        drainMainLoop();
        // With the cloud controller each close still completes once, and the controller records no
        // call.
        EXPECT_EQ(1, completions);
    }
    EXPECT_TRUE(cloud->calls.empty());
}

TEST_F(DeckLibraryClosingTest, ADeckOpenedWhileAnotherClosesStaysIgnored) {
    auto first = open(alpha->url());
    // Alpha's close is left pending while Beta becomes current.
    library->_closeCurrentlyOpenDocumentIfNeeded();
    // Beta opens before Alpha has finished closing.
    auto second = open(beta->url());
    first->finishClose(true);
    drainMainLoop();
    // Alpha finishing its close leaves Beta as the ignored document; only Beta's own close clears
    // it.
    EXPECT_EQ(std::optional<std::int64_t>(identifier(beta->url())),
              library->documentDetailsCache()->ignoreDocumentWithIdentifier());
    EXPECT_EQ(second, library->currentlyOpenDocument());

    library->_closeCurrentlyOpenDocumentIfNeeded();
    second->finishClose(true);
    drainMainLoop();
    EXPECT_EQ(std::nullopt, library->documentDetailsCache()->ignoreDocumentWithIdentifier());
}

TEST_F(DeckLibraryClosingTest, AFailedCloseSaysWhatWasNotSavedAndKeepsTheDeckOpen) {
    // Counts the windows whose top controller is an alert.
    auto alertCount = [] {
        int n = 0;
        for (const auto& w : Application::shared().windows())
            if (UIDriver::topViewController(*w) &&
                std::dynamic_pointer_cast<AlertController>(UIDriver::topViewController(*w)))
                ++n;
        return n;
    };
    // The save before the close failed and the document kept its changes:
    // the user is told, and the deck is the library's again, open, to close
    // once there is room (or, opened again, it is the same document).
    auto current = open(alpha->url());
    // An out-of-space error on a failed close gives a "Deck Not Saved" alert naming the deck; the
    // document is not closed and no close is pending.
    current->setLastError(Error(NSCocoaErrorDomain, NSFileWriteOutOfSpaceError));
    library->_closeCurrentlyOpenDocumentIfNeeded();
    current->finishClose(false);
    drainMainLoop();
    advance(ViewController::kTransitionDuration);
    ASSERT_EQ(1, alertCount());
    auto notSaved = UIDriver::presentedAlert();
    ASSERT_NE(nullptr, notSaved);
    EXPECT_EQ(std::optional<std::string>("Deck Not Saved"), notSaved->title());
    EXPECT_NE(std::string::npos, notSaved->message().value_or("").find("Your changes to \u201CAlpha\u201D"));
    EXPECT_FALSE(current->documentState() & DocumentStateClosed);
    EXPECT_EQ(0u, library->documentsPendingClose().count(alpha->url()));
    ASSERT_TRUE(UIDriver::tapAlertAction(*notSaved, "OK"));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(0, alertCount());
    // Cleanup, only if the library holds the document as current again: close it for real so it
    // does not stay open.
    if (library->currentlyOpenDocument() == current) {
        library->_closeCurrentlyOpenDocumentIfNeeded();
        current->finishClose(true);
        drainMainLoop();
    }

    // A legacy document that closed although its save failed has shown no
    // alert of its own: the library shows the save-error alert once.
    auto legacy = open(URL::fileURLWithPath("/decks/Old.studydeck"), true);
    // With a legacy document the failed close brings the save-error alert, with OK as its second
    // action.
    legacy->setLastError(Error("FCPersistenceErrorDomain", 4));
    library->_closeCurrentlyOpenDocumentIfNeeded();
    // Failed with the second argument set, the case the comment above calls closed although its
    // save failed.
    legacy->finishClose(false, true);
    drainMainLoop();
    advance(ViewController::kTransitionDuration);
    ASSERT_EQ(1, alertCount());
    auto alert = UIDriver::presentedAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(Bundle::main().localizedString("ErrorSavingDeckTitle", "", "Localizable"), alert->title());
    ASSERT_EQ(2u, alert->actions().size());
    EXPECT_EQ(std::optional<std::string>("OK"), alert->actions()[1]->title());

    // A legacy close that succeeds shows nothing more.
    auto again = open(URL::fileURLWithPath("/decks/Old.studydeck"), true);
    // A successful legacy close shows no further alert; only the earlier one is still up.
    library->_closeCurrentlyOpenDocumentIfNeeded();
    again->finishClose(true);
    drainMainLoop();
    EXPECT_EQ(1, alertCount());

    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "OK"));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(0, alertCount());
}

TEST_F(DeckLibraryClosingTest, ComingBackToTheLibraryClosesTheDeck) {
    auto document = open(alpha->url());
    // Pushing another controller over the library leaves the deck open; popping back to the
    // library starts the close.
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    drainMainLoop();
    EXPECT_EQ(0, document->closeCalls);
    navigation->popViewControllerAnimated(false);
    drainMainLoop();
    EXPECT_EQ(1, document->closeCalls);
    EXPECT_EQ("Saving…", subtitle(0));
    document->finishClose(true);
    drainMainLoop();
    EXPECT_EQ("Today, 09:00", subtitle(0));
}

TEST_F(DeckLibraryClosingTest, TheBackgroundPausesAndTheForegroundResumesTheListing) {
    auto document = open(alpha->url());
    // Only calls made after this point are compared, so calls from SetUp do not count.
    const auto before = documents->calls.size();
    Application::shared().didEnterBackground();
    Application::shared().willEnterForeground();
    // Going to the background and back pauses and then resumes the documents controller's updates,
    // once each, in that order.
    EXPECT_EQ((std::vector<std::string>{"disableUpdates", "enableUpdates"}),
              std::vector<std::string>(documents->calls.begin() + static_cast<std::ptrdiff_t>(before),
                                       documents->calls.end()));
    EXPECT_TRUE(
        logged("DEBUG", "handleAppDidEnterBackgroundNotification(_:)", "Paused query after entering background"));
    EXPECT_TRUE(
        logged("DEBUG", "handleAppWillEnterForegroundNotification(_:)", "Resumed query after entering foreground"));
    EXPECT_EQ(0, document->closeCalls) << "the open deck stays open in the background";

    // With the cloud controller: its query pauses and resumes once each.
    auto cloud = std::make_shared<RecordingCloudDocumentsController>();
    // The cloud controller records the same pair; the open deck is then detached for cleanup.
    library->setDocumentsController(cloud);
    Application::shared().didEnterBackground();
    Application::shared().willEnterForeground();
    EXPECT_EQ((std::vector<std::string>{"disableUpdates", "enableUpdates"}), cloud->calls);
    library->setCurrentlyOpenDocument(nullptr);
}

}  // namespace

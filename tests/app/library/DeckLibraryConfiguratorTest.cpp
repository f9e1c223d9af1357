/*
 * Tests the static DeckLibraryConfigurator calls against the library set up by DeckLibraryTest:
 * switching between local and cloud document controllers, rejecting arguments that are not the
 * library, the URL lists built from the items shown, naming, announcing and opening decks,
 * dismissing the deck split view, and presenting the shared-deck download screen. The fixture
 * below clears the static hooks that tests install. countCloudQueries records every metadata query
 * backend that is made, so a test can count the cloud listings started and post results through
 * them. Asynchronous effects are waited for by running the main loop and moving the virtual clock
 * forward.
 */
#include "app/library/DeckLibraryConfigurator.h"

#include <gtest/gtest.h>

#include <atomic>

#include "DeckLibraryTestSupport.h"
#include "app/net/DownloadSharedDeckViewController.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "support/TestEnvironment.h"

using namespace memorant_test;

namespace {

// Keeps the order of `urls`, so tests compare ordered lists of file names rather than sets.
std::vector<std::string> fileNames(const std::vector<URL>& urls) {
    std::vector<std::string> names;
    for (const auto& url : urls) names.push_back(url.lastPathComponent());
    return names;
}

class DeckLibraryConfiguratorTest : public DeckLibraryTest {
protected:
    // Clears the controller makers, the metadata backend factory and the containers root, which
    // are static and would otherwise carry into later tests. The base teardown runs last, after
    // these hooks are gone.
    void TearDown() override {
        DeckLibraryConfigurator::setDocumentsControllerMakers(nullptr, nullptr);
        MetadataQuery::setDefaultBackendFactory(nullptr);
        UbiquityContainer::setContainersRoot("");
        DeckLibraryTest::TearDown();
    }
    // The switches make their controllers with the plain initialisers; the
    // cloud one's query runs on a scripted backend, counted here.
    void countCloudQueries() {
        // Points the ubiquity containers root at this fixture's temporary directory.
        UbiquityContainer::setContainersRoot(containers.path());
        // Called once for each backend a metadata query asks for. Each backend is kept in
        // `backends`, so its size is the number of cloud queries started, and tests can post
        // updates through them. The captured `this` stays valid because TearDown clears the
        // factory.
        MetadataQuery::setDefaultBackendFactory([this] {
            auto backend = std::make_shared<ScriptedMetadataQueryBackend>();
            backends.push_back(backend);
            return backend;
        });
    }
    // Root directory for cloud containers. It exists only for this fixture's lifetime.
    TempDir containers;
    // One entry for each cloud query backend made, in order of creation.
    std::vector<std::shared_ptr<ScriptedMetadataQueryBackend>> backends;
};

TEST_F(DeckLibraryConfiguratorTest, SwitchingToTheCloudTwiceStartsItsListingOnce) {
    countCloudQueries();
    // Editing is turned on first so the test can check that switching storage turns it off.
    library->setEditing(true, false);
    DeckLibraryConfigurator::configureForCloudStorage(library);
    // The cast yields null unless the switch installed a cloud controller.
    auto cloud = std::dynamic_pointer_cast<CloudDocumentsController>(library->documentsController());
    ASSERT_NE(nullptr, cloud);
    // The old controller lost the library and stopped; editing ended.
    EXPECT_EQ(1u, documents->count("stopListing"));
    EXPECT_FALSE(library->isEditing());
    EXPECT_TRUE(DeckLibraryConfigurator::isUsingCloudStorage(library));
    ASSERT_EQ(1u, backends.size());
    EXPECT_TRUE(backends[0]->isRunning());
    // The old controller's deliveries no longer reach the library; the list
    // shown stays until the new one delivers.
    documents->deliver({localItem("Old.flashcards")}, {DocumentItemAnimation::reload()});
    EXPECT_TRUE(library->documentItems().empty());

    // A second switch to the same storage keeps the same controller and starts no new query; the
    // backend count stays at one.
    DeckLibraryConfigurator::configureForCloudStorage(library);
    EXPECT_EQ(cloud, library->documentsController());
    EXPECT_EQ(1u, backends.size());

    // The new controller's list reaches the library.
    backends[0]->postUpdate({cloudItem("Remote.flashcards")}, {}, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return library->documentItems().size() == 1; }));
    EXPECT_EQ("Remote.flashcards", library->documentItems()[0]->url().lastPathComponent());

    // Back to local storage: the query stops, and a second call changes nothing.
    DeckLibraryConfigurator::configureForLocalStorage(library);
    auto local = std::dynamic_pointer_cast<LocalDocumentsController>(library->documentsController());
    ASSERT_NE(nullptr, local);
    EXPECT_FALSE(backends[0]->isRunning());
    EXPECT_FALSE(DeckLibraryConfigurator::isUsingCloudStorage(library));
    // Switching to local storage again keeps the existing local controller.
    DeckLibraryConfigurator::configureForLocalStorage(library);
    EXPECT_EQ(local, library->documentsController());
    // Waits for the local controller's background worker so its work ends before teardown.
    settleWorker(*local->backgroundWorkerQueue());
}

TEST_F(DeckLibraryConfiguratorTest, TheStorageSwitchesIgnoreAnythingButTheLibrary) {
    countCloudQueries();
    // Empties the log backlog so the test can check that ignoring the other objects logs nothing.
    TWLogger::sharedInstance().setMessageBacklog({});
    // Three kinds of non-library argument: an empty AnyObject, a plain view controller, and a
    // string.
    for (const AnyObject& other : {AnyObject(), AnyObject(std::make_shared<ViewController>()), AnyObject("library")}) {
        DeckLibraryConfigurator::configureForLocalStorage(other);
        DeckLibraryConfigurator::configureForCloudStorage(other);
    }
    // No backend was made, so no cloud query started, and the library kept its controller.
    EXPECT_TRUE(backends.empty());
    EXPECT_EQ(documents, library->documentsController());
    EXPECT_TRUE(TWLogger::sharedInstance().messageBacklog().empty());
}

TEST_F(DeckLibraryConfiguratorTest, AnythingButTheLibraryStopsTheOtherCalls) {
    const AnyObject other(std::make_shared<ViewController>());
    // Unlike the storage switches, these calls end the process with the quoted message.
    // EXPECT_DEATH runs each call in a child process.
    EXPECT_DEATH(DeckLibraryConfigurator::isUsingCloudStorage(other), "not a DeckLibraryTableViewController");
    EXPECT_DEATH(DeckLibraryConfigurator::localDocumentURLs(AnyObject()), "not a DeckLibraryTableViewController");
    EXPECT_DEATH(DeckLibraryConfigurator::dismissDeckSplitViewControllerWithAnimated(false, other, [] {}),
                 "not a DeckLibraryTableViewController");
}

TEST_F(DeckLibraryConfiguratorTest, TheURLListsFollowTheItemsShown) {
    struct Row {
        std::shared_ptr<DocumentItem> item;
        // The expected membership of the item in each of the four URL lists.
        bool local, currentWithoutLegacy, currentWithLegacy, needingDownload;
    };
    // Marks an item as a legacy study deck and returns it so it can be used inline in the table.
    auto legacy = [](std::shared_ptr<DocumentItem> item) {
        item->setLegacyStudydeckDocument(true);
        return item;
    };
    // cloudItemNamed(name, downloaded, current, external, status)
    const std::vector<Row> rows = {
        {localItem("Local.flashcards"), true, false, false, false},
        {legacy(localItem("LocalOld.studydeck")), true, false, false, false},
        {cloudItemNamed("Current.flashcards", true, true, false, std::nullopt), false, true, true, false},
        // Downloaded or not and the status text do not count.
        {cloudItemNamed("CurrentNotDownloaded.flashcards", false, true, false, "↑"), false, true, true, false},
        {cloudItemNamed("Stale.flashcards", true, false, false, "↓"), false, false, false, true},
        {cloudItemNamed("Promised.flashcards", false, false, false, std::nullopt), false, false, false, true},
        {cloudItemNamed("ExternalCurrent.flashcards", true, true, true, std::nullopt), false, false, false, false},
        {cloudItemNamed("ExternalStale.flashcards", false, false, true, std::nullopt), false, false, false, false},
        {legacy(cloudItemNamed("OldCurrent.studydeck", true, true, false, std::nullopt)), false, false, true, false},
        {legacy(cloudItemNamed("OldStale.studydeck", false, false, false, std::nullopt)), false, false, false, false},
    };
    // Builds the expected name lists in table order. For example, Current.flashcards is current
    // and not external, so it is in both current lists. OldCurrent.studydeck is legacy, so it is
    // only in the list that includes legacy items. External items are in no list.
    std::vector<std::shared_ptr<DocumentItem>> items;
    std::vector<std::string> local, currentWithout, currentWith, needing;
    for (const auto& row : rows) {
        items.push_back(row.item);
        const auto name = row.item->url().lastPathComponent();
        if (row.local) local.push_back(name);
        if (row.currentWithoutLegacy) currentWithout.push_back(name);
        if (row.currentWithLegacy) currentWith.push_back(name);
        if (row.needingDownload) needing.push_back(name);
    }
    // Nothing listed yet: every list is empty.
    EXPECT_TRUE(DeckLibraryConfigurator::localDocumentURLs(library).empty());
    EXPECT_TRUE(DeckLibraryConfigurator::cloudDocumentURLsNeedingDownload(library).empty());

    // In reverse order as well: the lists keep the order shown.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        if (reversed) {
            // Reverses the items and every expected list together, so the second pass checks that
            // each list follows the order shown rather than a sort.
            std::reverse(items.begin(), items.end());
            for (auto* list : {&local, &currentWithout, &currentWith, &needing})
                std::reverse(list->begin(), list->end());
        }
        // A reload delivery replaces the whole list, so the reversed pass does not add to the
        // first.
        documents->deliver(items, {DocumentItemAnimation::reload()});
        EXPECT_EQ(local, fileNames(DeckLibraryConfigurator::localDocumentURLs(library)));
        EXPECT_EQ(currentWithout,
                  fileNames(DeckLibraryConfigurator::cloudDocumentURLsWithCurrentLocalVersion(library, false)));
        EXPECT_EQ(currentWith,
                  fileNames(DeckLibraryConfigurator::cloudDocumentURLsWithCurrentLocalVersion(library, true)));
        EXPECT_EQ(needing, fileNames(DeckLibraryConfigurator::cloudDocumentURLsNeedingDownload(library)));
    }
}

TEST_F(DeckLibraryConfiguratorTest, NamingAnnouncingAndOpeningImportedDecks) {
    TempDir folder;
    auto local = LocalDocumentsController::create(URL::fileURLWithPath(folder.path().string(), true));
    library->setDocumentsController(local);
    // An existing Imported.flashcards takes the plain name, so the next free URL is Imported
    // 2.flashcards.
    ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(folder.file("Imported.flashcards"), Data{'x'}));
    auto url = DeckLibraryConfigurator::nextAvailableURLforNewDocumentWithBaseName("Imported", "flashcards", library);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(folder.file("Imported 2.flashcards"), url->path());
    // The configurator's local directory equals that of a local controller made with default
    // settings.
    EXPECT_EQ(LocalDocumentsController::create()->documentsDirectory(),
              DeckLibraryConfigurator::localDocumentsDirectoryURL());
    // Restores the scripted controller and waits for the temporary one's worker before its folder
    // goes away.
    library->setDocumentsController(documents);
    settleWorker(*local->backgroundWorkerQueue());

    // Both names of the announcement tell the documents controller.
    DeckLibraryConfigurator::didAddDocumentAtURL(URL::fileURLWithPath("/decks/A.flashcards"), library);
    DeckLibraryConfigurator::didAddDocumentAtURLDeckLibraryViewController(URL::fileURLWithPath("/decks/B.flashcards"),
                                                                          library);
    EXPECT_EQ(1u, documents->count("documentWasAdded /decks/A.flashcards"));
    EXPECT_EQ(1u, documents->count("documentWasAdded /decks/B.flashcards"));

    // Opening: the caller's thumbnail flag, no other flag, whatever `animated` says.
    library->setDeckDocumentMaker(
        [](const URL& url, bool) { return std::make_shared<ScriptedDeckDocument>(url, false, DocumentStateClosed); });
    // The three calls cover thumbnail on or off and animated on or off.
    DeckLibraryConfigurator::openDocumentAtURL(URL::fileURLWithPath("/decks/C.flashcards"), true, true, library);
    DeckLibraryConfigurator::openDocumentAtURL(URL::fileURLWithPath("/decks/D.flashcards"), true, false, library);
    DeckLibraryConfigurator::openDocumentAtURL(URL::fileURLWithPath("/decks/E.flashcards"), false, false, library);
    const auto& requests = library->operationRequests();
    ASSERT_EQ(3u, requests.size());
    for (const auto& request : requests) {
        EXPECT_FALSE(request.openToChangeCover);
        EXPECT_FALSE(request.editFirstCardRightAway);
        // Every request has the same `animated` value as the first, whatever `animated` value was
        // passed.
        EXPECT_EQ(requests[0].animated, request.animated);
    }
    EXPECT_TRUE(requests[0].regenerateThumbnail);
    EXPECT_TRUE(requests[1].regenerateThumbnail);
    EXPECT_FALSE(requests[2].regenerateThumbnail);
    // Clears the pending open URL the requests left and drains the main loop before teardown.
    library->setDocumentURLpendingOpen(std::nullopt);
    drainMainLoop();
}

TEST_F(DeckLibraryConfiguratorTest, DismissingTheDeckSplitView) {
    // No deck open: done before the call returns.
    int completions = 0;
    // With no split view presented, the completion runs synchronously.
    DeckLibraryConfigurator::dismissDeckSplitViewControllerWithAnimated(true, library, [&] { ++completions; });
    EXPECT_EQ(1, completions);

    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        auto split = std::make_shared<SplitViewController>();
        // Full-screen presentation, so the split view is what the library presents.
        split->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        // Both records the split view in the library and presents it without animation.
        library->setPresentedDeckSplitViewController(split);
        library->presentViewController(split, false);
        drainMainLoop();
        completions = 0;
        // The completion also checks that the library has dropped its split view reference before
        // the completion runs.
        DeckLibraryConfigurator::dismissDeckSplitViewControllerWithAnimated(animated, library, [&] {
            EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
            ++completions;
        });
        // With a deck shown, the completion never runs synchronously.
        EXPECT_EQ(0, completions);
        drainMainLoop();
        // An animated dismissal finishes only after one transition duration on the virtual clock.
        if (animated) {
            EXPECT_EQ(0, completions);
            advance(ViewController::kTransitionDuration);
        }
        EXPECT_EQ(1, completions);
        EXPECT_EQ(nullptr, library->presentedViewController());
    }
}

TEST_F(DeckLibraryConfiguratorTest, TheSharedDeckCommandReachesTheLibrary) {
    DeckLibraryConfigurator::presentDownloadSharedDeckViewControllerForPublicDeckIdentifier("xyz", library);
    auto download = std::dynamic_pointer_cast<DownloadSharedDeckViewController>(library->presentedViewController());
    ASSERT_NE(nullptr, download);
    EXPECT_EQ("xyz", download->publicDeckIdentifier());
    // Lets the presentation finish, then dismisses without animation so the test ends with nothing
    // presented.
    advance(ViewController::kTransitionDuration);
    library->dismissViewController(false);
    drainMainLoop();
}

}  // namespace

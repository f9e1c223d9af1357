// Opening decks from the library screen, on the virtual clock, with deck
// files on disk whose opens the test holds, fails or puts in conflict.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/cards/CardListTableViewController.h"
#include "app/cards/DeckSplitScenes.h"
#include "app/cards/EditStudyCardViewController.h"
#include "app/library/DeckLibraryConfigurator.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "app/library/DeckMasterNavigationController.h"
#include "app/library/DiffableDeckListDataSource.h"
#include "app/library/DocumentItemDetails.h"
#include "app/library/DocumentItemDetailsHelper.h"
#include "app/library/PickCoverStyleController.h"
#include "app/library/ScriptedDeckDocuments.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/DocumentDetailsCache.h"
#include "app/views/DocumentItemTableViewCell.h"
#include "documents/FCPersistenceError.h"
#include "documents/FCZipBackedBinaryDocumentPersistence.h"
#include "model/FCCoverStyle.h"
#include "model/TWLogger.h"
#include "platform/analytics/Analytics.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/views/Window.h"
#include "support/ListedDocumentsController.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// The card editor's segue of the card list is the card editor's to define;
// here it leads to a screen that only records that it came.
class EditorSegueStandIn : public ViewController {};

// Gathers every logger backlog line that contains the text anywhere in it. The tests use it to
// check that a message was logged exactly once, so SetUp empties the backlog and makes it large
// enough that earlier lines are neither counted nor dropped.
std::vector<std::string> logLinesContaining(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// Builds a cover style from two hex colours and an icon name. The custom image name is an empty
// optional unless the caller passes one, as the picker test does with "cover.png".
std::shared_ptr<FCCoverStyle> coverStyle(const char* start, const char* end, const char* icon,
                                         std::optional<std::string> customImage = std::nullopt) {
    auto style = std::make_shared<FCCoverStyle>();
    style->setStartHexColor(std::string(start));
    style->setEndHexColor(std::string(end));
    style->setIconName(std::string(icon));
    style->setCustomImageName(std::move(customImage));
    return style;
}

}  // namespace

// Fixture: the library table holds three rows, deck a with 3 cards and a Globe cover, deck b with
// 12 cards, and a ".studydeck" file, shown in a navigation controller in a key window. Opens and
// closes go through scripted hooks that record "open …" and "close …" events and can hold, fail or
// put an open in conflict.
class DeckLibraryOpenDeckTest : public UITest {
protected:
    void SetUp() override {
        // A large, empty backlog and a cleared analytics store make every count below see only
        // this test's lines and events.
        TWLogger::sharedInstance().setMessageBacklogSize(100000);
        TWLogger::sharedInstance().setMessageBacklog({});
        Analytics::shared().clear();
        Storyboard::extendStoryboard(
            DeckLibraryTableViewController::kStoryboardName, "zz-open-deck-test", [](Storyboard& s) {
                s.addScene<EditorSegueStandIn>("EditorSegueStandIn");
                s.addSegue(CardListTableViewController::kSceneIdentifier, "ShowEditorDetailSegue", "EditorSegueStandIn",
                           StoryboardSegueKind::Modal);
            });
        // The decks are written before the hooks' events are cleared, so writing them adds nothing
        // to the event sequences the tests compare.
        writeFlashcardsDeck(a, 3, coverStyle("#3996f9", "#93ddfe", "Globe"));
        writeFlashcardsDeck(b, 12);
        hooks->events.clear();

        library = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                      ->instantiate<DeckLibraryTableViewController>(DeckLibraryTableViewController::kSceneIdentifier);
        ASSERT_NE(nullptr, library);
        // The documents controller and the scripted hooks are set before the library goes into the
        // window, so its first listing and every open already use them.
        library->setDocumentsController(documents);
        useScriptedDeckDocuments(*library, hooks);
        window = std::make_shared<Window>();
        window->setRootViewController(std::make_shared<NavigationController>(library));
        window->makeKeyAndVisible();
        // The library is on screen before the rows arrive. They are delivered as a, b, then
        // legacy, the order rowOf maps to rows 0, 1 and 2.
        drainMainLoop();
        documents->deliver({std::make_shared<DocumentItem>(a), std::make_shared<DocumentItem>(b),
                            std::make_shared<DocumentItem>(legacy)});
        // Rows are configured again when their details arrive, which shows
        // the waiting indicator of a pending row at once: the tests start
        // once every row's details are in and no read is left.
        const auto& cache = *library->documentDetailsCache();
        // Both conditions are needed: three identifiers up to date means every row has its
        // details, and an empty background queue means no read can reconfigure a row during a
        // test.
        ASSERT_TRUE(runMainLoopUntil([&cache] {
            return cache.upToDateDocumentIdentifiers().size() == 3 && cache.backgroundQueue()->operationCount() == 0;
        }));
        drainMainLoop();
    }
    void TearDown() override {
        // Whatever is still open is closed and saved before the folder goes.
        if (!library) return UITest::TearDown();
        // The picker is dropped and any presentation is dismissed without animation. Then the
        // library's close of its open deck runs, and the wait lasts until its completion has
        // fired.
        library->setPickCoverStyleController(nullptr);
        if (auto presented = library->presentedViewController()) presented->dismissViewController(false);
        library->_closeCurrentlyOpenDocumentIfNeeded([this] { closedAtEnd = true; });
        EXPECT_TRUE(runMainLoopUntil([this] { return closedAtEnd; }));
        // Hiding the windows and clearing the document class's static error presenter keeps this
        // test's state out of the next one. The storyboard extension is then replaced by an empty
        // one under the same name.
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        FIFlashcardsDocument::setErrorAlertPresenter(nullptr);
        Storyboard::extendStoryboard(DeckLibraryTableViewController::kStoryboardName, "zz-open-deck-test",
                                     [](Storyboard&) {});
        UITest::TearDown();
    }

    // Follows SetUp's delivery order: a is row 0, b is row 1, and any other URL maps to row 2, the
    // legacy deck's row.
    IndexPath rowOf(const URL& url) { return IndexPath::forRow(url == a ? 0 : url == b ? 1 : 2, 0); }
    // Yields null when the cell at that row is not a DocumentItemTableViewCell.
    std::shared_ptr<DocumentItemTableViewCell> cellOf(const URL& url) {
        return std::dynamic_pointer_cast<DocumentItemTableViewCell>(
            library->tableView()->cellForRowAtIndexPath(rowOf(url)));
    }
    // Returns whether the driver's tap reached the row, which is why the tests assert it.
    bool tapRow(const URL& url) { return UIDriver::tapRow(*library->tableView(), rowOf(url)); }
    // Runs until the deck's split view is shown over the library.
    ::testing::AssertionResult waitForPresentedDeck() {
        // A deck split view alone is not enough: it must also be what the library presents, so an
        // alert shown instead keeps this waiting. On success the clock moves one transition so the
        // presentation has finished.
        auto shown = runMainLoopUntil([this] {
            return library->presentedDeckSplitViewController() &&
                   library->presentedViewController() == library->presentedDeckSplitViewController();
        });
        if (shown) advance(ViewController::kTransitionDuration);
        return shown;
    }
    // The split's first view controller is the master navigation controller, and its root is the
    // card list. The split view is dereferenced unchecked, so this is only called while a deck is
    // presented.
    std::shared_ptr<CardListTableViewController> cardList() {
        auto master = std::dynamic_pointer_cast<DeckMasterNavigationController>(
            library->presentedDeckSplitViewController()->viewControllers().front());
        return std::dynamic_pointer_cast<CardListTableViewController>(master->viewControllers().front());
    }
    std::vector<std::string> events() const { return hooks->events; }
    // Scripts are keyed by the file's path, so scripting the same URL again replaces the earlier
    // script, as the looped tests do on each pass.
    void script(const URL& url, ScriptedOpen open) { hooks->scripts[url.path()] = std::move(open); }

    // Members are initialised in declaration order, so dir must come before a, b and legacy, whose
    // URLs are built from it.
    TempDir dir;
    URL a = URL::fileURLWithPath(dir.file("Spanish.flashcards"));
    URL b = URL::fileURLWithPath(dir.file("Capitals.flashcards"));
    URL legacy = URL::fileURLWithPath(dir.file("Old.studydeck"));
    // Shared with the library through useScriptedDeckDocuments, so the test reads the same events
    // list the scripted documents append to.
    std::shared_ptr<ScriptedDocumentHooks> hooks = std::make_shared<ScriptedDocumentHooks>();
    std::shared_ptr<ListedDocumentsController> documents = std::make_shared<ListedDocumentsController>();
    std::shared_ptr<DeckLibraryTableViewController> library;
    std::shared_ptr<Window> window;
    bool closedAtEnd = false;
};

TEST_F(DeckLibraryOpenDeckTest, ATappedRowPresentsTheDeckInItsSplitViewWithTheConfiguredCardList) {
    ASSERT_TRUE(tapRow(a));
    ASSERT_TRUE(waitForPresentedDeck());
    // Only the open is recorded, because the deck stays open while it is shown.
    EXPECT_EQ(std::vector<std::string>{"open Spanish.flashcards"}, events());

    auto document = library->currentlyOpenDocument();
    ASSERT_TRUE(std::dynamic_pointer_cast<FIFlashcardsDocument>(document));
    EXPECT_EQ(a, document->fileURL());
    EXPECT_EQ(library, std::dynamic_pointer_cast<DeckLibraryTableViewController>(document->delegate()));
    EXPECT_EQ(document, FIAppDelegateDocuments::currentDocument());
    // No URL is left pending once the open has ended, and the details cache has an identifier to
    // ignore while the deck is open.
    EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
    EXPECT_TRUE(library->documentDetailsCache()->ignoreDocumentWithIdentifier().has_value());

    // The split view: beside the secondary, the library its delegate, full
    // screen over the library.
    auto split = library->presentedDeckSplitViewController();
    EXPECT_EQ(kDeckSplitViewControllerScene, split->storyboardIdentifier());
    EXPECT_EQ(SplitViewControllerDisplayMode::OneBesideSecondary, split->preferredDisplayMode());
    EXPECT_EQ(library, std::dynamic_pointer_cast<DeckLibraryTableViewController>(split->delegate().lock()));
    EXPECT_EQ(ModalPresentationStyle::FullScreen, split->modalPresentationStyle());
    EXPECT_EQ(split, UIDriver::topViewController(*window));

    // The card list's fields.
    auto list = cardList();
    ASSERT_TRUE(list);
    EXPECT_EQ(document, list->document());
    ASSERT_TRUE(list->documentDeails());
    EXPECT_EQ(3, list->documentDeails()->numberOfStudyCards());
    EXPECT_EQ(library, std::dynamic_pointer_cast<DeckLibraryTableViewController>(list->deckChangeDelegate()));
    EXPECT_EQ(library, std::dynamic_pointer_cast<DeckLibraryTableViewController>(list->cardListDelegate()));
    EXPECT_FALSE(list->isReadOnlyVersionPreview());
    ASSERT_TRUE(list->presentationMode());
    EXPECT_EQ(PresentationMode::Tag::topLevelCards, list->presentationMode()->tag());
    // Three rows, one for each of the 3 cards written for deck a in SetUp.
    EXPECT_EQ(3, list->tableView()->numberOfRowsInSection(0));
    // No card is selected, unlike the open later on that also asks for the first card's editor.
    EXPECT_EQ(std::nullopt, list->tableView()->indexPathForSelectedRow());

    // "OpenDeck" with the card count in its range.
    auto recorded = Analytics::shared().events();
    // Exactly one analytics event is recorded for one open.
    ASSERT_EQ(1u, recorded.size());
    EXPECT_EQ("OpenDeck", recorded[0].name);
    // Deck a's 3 cards fall in the "up to 10" range. Deck b's 12 cards give "11 - 20" in a later
    // test.
    EXPECT_EQ("up to 10", recorded[0].properties["numCards2"].stringValue());
    // Only the presence of "fileSize2" is checked, because its value depends on the written
    // archive.
    EXPECT_TRUE(recorded[0].properties.find("fileSize2"));

    // No thumbnail was asked for: the deck is unchanged.
    EXPECT_FALSE(document->hasUnsavedChanges());
    // Each step of the open logs one line, in the "LEVEL| message" form that the prefixes match.
    for (const char* line : {"DEBUG| Request to open: ", " INFO| About to open document: ",
                             " INFO| Completion handler for opening document: ", "DEBUG| Document state: normal",
                             "DEBUG| Success opening: "})
        EXPECT_EQ(1u, logLinesContaining(line).size()) << line;
    EXPECT_EQ(1u, logLinesContaining(". Success opening: true").size());

    // The card list's close: the split view goes, and the library, shown
    // again, closes the deck.
    list->closeDeck();
    // One transition lets the dismissal finish before the presented controllers are checked.
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
    EXPECT_EQ(nullptr, library->presentedViewController());
    // The close event arrives through the main loop after the dismissal, so the test waits for the
    // second event.
    ASSERT_TRUE(runMainLoopUntil([this] { return events().size() == 2; }));
    EXPECT_EQ("close Spanish.flashcards", events()[1]);
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    list->closeDeck();  // nothing is presented any more
}

TEST_F(DeckLibraryOpenDeckTest, ADeckTheLibraryCannotShowIsClosedAgain) {
    // An alert holds the window's one presentation, so the deck's split view is refused.
    auto alert =
        AlertController::alertControllerWithTitle(std::string("Busy"), std::nullopt, AlertControllerStyle::Alert);
    // The alert is presented without animation, so it is already in place when the open completes.
    library->presentViewController(alert, false);
    // All flags but the last are false here. The calls that ask for the cover picker set the
    // third, and the call that asks for the first card's editor and a thumbnail sets the second
    // and fourth.
    library->_openDocumentAtURL(a, false, false, false, true);
    ASSERT_TRUE(runMainLoopUntil([this] { return events().size() == 2; }));
    // The document opened but could not be shown, so it is closed again, no split view appears and
    // the alert stays presented.
    EXPECT_EQ((std::vector<std::string>{"open Spanish.flashcards", "close Spanish.flashcards"}), events());
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
    EXPECT_EQ(alert, library->presentedViewController());
    EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
    EXPECT_EQ(1u, logLinesContaining(" WARN| Could not show document: " + a.description()).size());
}

TEST_F(DeckLibraryOpenDeckTest, TheSameRowTwiceOpensOnceAndTheIndicatorWaitsAQuarterSecond) {
    // With the third field true, the open waits until hooks->finish, so the second tap arrives
    // while the first open is still pending.
    script(a, {OpenOutcome::opens, std::nullopt, true});
    ASSERT_TRUE(tapRow(a));
    // The second tap on the same row adds no event. It is refused and logged once.
    ASSERT_TRUE(tapRow(a));
    EXPECT_EQ(std::vector<std::string>{"open Spanish.flashcards"}, events());
    auto refused = logLinesContaining("Already opening this document: ");
    ASSERT_EQ(1u, refused.size());
    // A position of 0 means the line starts with the INFO prefix and the URL is followed directly
    // by " |".
    EXPECT_EQ(0u, refused[0].find(" INFO| Already opening this document: " + a.description() + " |"));

    // The indicator is due 0.25 s after the tap: at 0.24 s it is not wanted, and one more 0.01 s
    // makes it wanted and creates its view.
    advance(0.24);
    EXPECT_FALSE(cellOf(a)->wantsPendingOpenIndicator());
    advance(0.01);
    EXPECT_TRUE(cellOf(a)->wantsPendingOpenIndicator());
    EXPECT_TRUE(cellOf(a)->pendingOpenIndicatorView());
    EXPECT_FALSE(cellOf(b)->wantsPendingOpenIndicator());

    // finish returns whether a held open for a was there to finish.
    ASSERT_TRUE(hooks->finish(a));
    ASSERT_TRUE(waitForPresentedDeck());
    // Once the deck is presented, the row's indicator is no longer wanted and its view is gone.
    EXPECT_FALSE(cellOf(a)->wantsPendingOpenIndicator());
    EXPECT_EQ(nullptr, cellOf(a)->pendingOpenIndicatorView());
}

TEST_F(DeckLibraryOpenDeckTest, AnOpenThatEndsWithinAQuarterSecondNeverShowsTheIndicator) {
    script(b, {OpenOutcome::opens, std::nullopt, true});
    ASSERT_TRUE(tapRow(b));
    // At 0.2 s the open finishes before the 0.25 s delay. Advancing a further second shows that
    // the delayed indicator does not appear after the open has ended.
    advance(0.2);
    ASSERT_TRUE(hooks->finish(b));
    ASSERT_TRUE(waitForPresentedDeck());
    advance(1);
    EXPECT_FALSE(cellOf(b)->wantsPendingOpenIndicator());
    EXPECT_EQ(nullptr, cellOf(b)->pendingOpenIndicatorView());
    // Deck b's 12 cards fall in the "11 - 20" range.
    EXPECT_EQ("11 - 20", Analytics::shared().events().at(0).properties["numCards2"].stringValue());
}

TEST_F(DeckLibraryOpenDeckTest, DeckAThenDeckBClosesAAndGoesOnWithB) {
    script(a, {OpenOutcome::opens, std::nullopt, true});
    script(b, {OpenOutcome::opens, std::nullopt, true});
    ASSERT_TRUE(tapRow(a));
    ASSERT_TRUE(tapRow(b));
    // The second tap replaces the pending URL with b while a's open is still held.
    EXPECT_EQ(b, library->documentURLpendingOpen());

    // A's open ends: B is pending, so A is closed and B's open goes on.
    ASSERT_TRUE(hooks->finish(a));
    ASSERT_TRUE(runMainLoopUntil([this] { return events().size() == 3; }));
    EXPECT_EQ(
        (std::vector<std::string>{"open Spanish.flashcards", "open Capitals.flashcards", "close Spanish.flashcards"}),
        events());
    auto handedOver = logLinesContaining("Use tapped on another document: ");
    ASSERT_EQ(1u, handedOver.size());
    // The handover is logged once, naming the newly tapped URL first and the closed one second.
    EXPECT_NE(std::string::npos, handedOver[0].find("DEBUG| Use tapped on another document: " + b.description() +
                                                    ". Closing this one: " + a.description() + " |"));
    EXPECT_EQ(b, library->documentURLpendingOpen());
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
    // At 0.3 s, past the 0.25 s delay, b's row shows the indicator and a's row does not.
    advance(0.3);
    EXPECT_TRUE(cellOf(b)->wantsPendingOpenIndicator());
    EXPECT_FALSE(cellOf(a)->wantsPendingOpenIndicator());

    ASSERT_TRUE(hooks->finish(b));
    ASSERT_TRUE(waitForPresentedDeck());
    EXPECT_EQ(b, library->currentlyOpenDocument()->fileURL());
    EXPECT_EQ(library->currentlyOpenDocument(), cardList()->document());
}

TEST_F(DeckLibraryOpenDeckTest, AFailedOpenShowsTheErrorAlertAndClosesTheDocument) {
    // The error's description is "Unreadable deck" and its underlying POSIX error's is "I/O". The
    // alert joins them as "Unreadable deck - I/O".
    Error chained("DeckDocumentPersistence", 3, Value::dictionary({{NSLocalizedDescriptionKey, "Unreadable deck"}}));
    chained.setUnderlyingError(Error(NSPOSIXErrorDomain, 5, Value::dictionary({{NSLocalizedDescriptionKey, "I/O"}})));
    // For the newer-version error, the alert shows the recovery suggestion rather than the
    // description. With no error, the alert has no message and the log prints "nil".
    const struct {
        const char* what;
        std::optional<Error> error;
        std::optional<std::string> message;
    } cases[] = {
        {"an error with an underlying one", chained, "Unreadable deck - I/O"},
        {"a deck of a newer version",
         Error(FCPersistenceErrorDomain, FCPersistenceErrorUnsupportedFormatVersion,
               Value::dictionary({{NSLocalizedDescriptionKey, "Made by a newer version"},
                                  {NSLocalizedRecoverySuggestionErrorKey, "Please update the app."}})),
         "Please update the app."},
        {"no error", std::nullopt, std::nullopt},
    };
    // Each pass clears the backlog and the events so that its counts start fresh, and it scripts a
    // again with this case's error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TWLogger::sharedInstance().setMessageBacklog({});
        hooks->events.clear();
        // With the third field false, the failing open ends on its own without hooks->finish.
        script(a, {OpenOutcome::fails, c.error, false});
        ASSERT_TRUE(tapRow(a));
        // The alert is presented through the main loop, and one transition later it is fully
        // shown.
        ASSERT_TRUE(runMainLoopUntil([this] { return library->presentedViewController() != nullptr; }));
        advance(ViewController::kTransitionDuration);
        auto alert = std::dynamic_pointer_cast<AlertController>(library->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_EQ("Error Opening the Document", alert->title());
        EXPECT_EQ(c.message, alert->message());
        // There are two actions, in this order: "Contact Support", then "OK".
        ASSERT_EQ(2u, alert->actions().size());
        EXPECT_EQ("Contact Support", alert->actions()[0]->title());
        EXPECT_EQ("OK", alert->actions()[1]->title());
        // The warning embeds the error's description, or "nil" when there is none, and is logged
        // once per failed open.
        EXPECT_EQ(1u, logLinesContaining(
                          " WARN| Error opening document: " + (c.error ? c.error->description() : std::string("nil")) +
                          ". Closing document again.")
                          .size());
        EXPECT_EQ(1u, logLinesContaining(". Success opening: false").size());
        EXPECT_EQ((std::vector<std::string>{"open Spanish.flashcards", "close Spanish.flashcards"}), events());
        EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
        EXPECT_EQ(nullptr, library->currentlyOpenDocument());
        EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
        // Tapping OK dismisses the alert, so the next pass can present its own.
        ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "OK"));
        advance(ViewController::kTransitionDuration);
    }

    // The deck can be asked for again, and "Contact Support" starts the
    // feedback mail (no mail account here: its not-configured alert).
    ASSERT_TRUE(tapRow(a));
    ASSERT_TRUE(runMainLoopUntil([this] { return library->presentedViewController() != nullptr; }));
    advance(ViewController::kTransitionDuration);
    auto alert = std::dynamic_pointer_cast<AlertController>(library->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Contact Support"));
    advance(ViewController::kTransitionDuration);
    // The mail path shows an AlertView rather than an AlertController. Clicking its cancel button
    // clears it before teardown.
    auto mailAlerts = AlertView::visibleAlertViews();
    ASSERT_EQ(1u, mailAlerts.size());
    EXPECT_EQ("Mail is not configured", mailAlerts[0]->title());
    mailAlerts[0]->clickButtonAtIndex(mailAlerts[0]->cancelButtonIndex());
}

TEST_F(DeckLibraryOpenDeckTest, AReadOnlyFileIsMadeWritableOrEndsInTheLockedAlert) {
    // A superuser may write every file, so the file's permissions are scripted.
    for (const bool canBeMadeWritable : {true, false}) {
        SCOPED_TRACE(canBeMadeWritable ? "made writable" : "stays locked");
        TWLogger::sharedInstance().setMessageBacklog({});
        hooks->events.clear();
        // Starts false, so the first writability check reports the deck as not writable.
        bool writable = false;
        std::vector<std::uint32_t> changes;
        // Three callables: a writability check by path, an attributes reader that always reports
        // 0444, and a permission setter. The setter records the requested mode, makes the file
        // writable only when canBeMadeWritable is true, and returns true in both cases.
        library->setDeckFilePermissions({
            [&](const std::string&) { return writable; },
            [](const std::string&, Error*) {
                FileAttributes attributes;
                attributes.posixPermissions = 0444;
                return std::optional<FileAttributes>(attributes);
            },
            [&](const std::string&, std::uint32_t permissions, Error*) {
                changes.push_back(permissions);
                writable = canBeMadeWritable;
                return true;
            },
        });
        ASSERT_TRUE(tapRow(a));
        ASSERT_TRUE(runMainLoopUntil([this] { return library->presentedViewController() != nullptr; }));
        advance(ViewController::kTransitionDuration);
        // One change was requested, from 0444 to 0644, which the log below prints as 0o444 and
        // 0o644.
        EXPECT_EQ(std::vector<std::uint32_t>{0644}, changes);
        EXPECT_EQ(1u, logLinesContaining(" WARN| Document is locked/not writable: " + a.path() +
                                         ". Trying to make writable...")
                          .size());
        EXPECT_EQ(1u, logLinesContaining(" INFO| Updated permissions from: 0o444 to: 0o644 for: " + a.path()).size());
        EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
        // A file made writable opens and is shown. It is closed and the close event awaited, so
        // the next pass starts with nothing open.
        if (canBeMadeWritable) {
            EXPECT_EQ(library->presentedDeckSplitViewController(), library->presentedViewController());
            EXPECT_EQ(a, library->currentlyOpenDocument()->fileURL());
            cardList()->closeDeck();
            advance(ViewController::kTransitionDuration);
            ASSERT_TRUE(runMainLoopUntil([this] { return events().size() == 2; }));
        } else {
            auto alert = std::dynamic_pointer_cast<AlertController>(library->presentedViewController());
            ASSERT_TRUE(alert);
            EXPECT_EQ("Error Opening the Document", alert->title());
            // value_or("") means a missing message makes find return npos and fails the check. A
            // position of 0 means the message starts with the locked text.
            EXPECT_EQ(0u, alert->message().value_or("").find("The document is locked."));
            ASSERT_EQ(2u, alert->actions().size());
            EXPECT_EQ("Contact Support", alert->actions()[0]->title());
            EXPECT_EQ("OK", alert->actions()[1]->title());
            EXPECT_EQ(
                1u,
                logLinesContaining(" WARN| Document still not writable. Won't open. Closing document again.").size());
            EXPECT_EQ(nullptr, library->currentlyOpenDocument());
            EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
            EXPECT_EQ((std::vector<std::string>{"open Spanish.flashcards", "close Spanish.flashcards"}), events());
            ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "OK"));
            advance(ViewController::kTransitionDuration);
        }
    }
}

TEST_F(DeckLibraryOpenDeckTest, ADeckInConflictIsClosedAndHandedToTheConflictBrowser) {
    // The conflict outcome opens, closes and records a's URL as a conflict request. No alert is
    // presented and no OpenDeck event is recorded.
    script(a, {OpenOutcome::inConflict, std::nullopt, false});
    ASSERT_TRUE(tapRow(a));
    ASSERT_TRUE(runMainLoopUntil([this] { return !library->conflictResolutionRequests().empty(); }));
    EXPECT_EQ(std::vector<URL>{a}, library->conflictResolutionRequests());
    EXPECT_EQ((std::vector<std::string>{"open Spanish.flashcards", "close Spanish.flashcards"}), events());
    EXPECT_EQ(
        1u, logLinesContaining(" INFO| Document in conflict. Closing and showing conflict resolution browser.").size());
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
    EXPECT_EQ(nullptr, library->presentedViewController());
    EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
    EXPECT_TRUE(Analytics::shared().events().empty());
}

TEST_F(DeckLibraryOpenDeckTest, TheFirstCardsEditorAfterThePresentationAndAForcedThumbnail) {
    // With the pad idiom, the split view keeps both columns, which the last check relies on.
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // The second and fourth flags are set: open deck b, show its first card's editor and force a
    // thumbnail update.
    library->_openDocumentAtURL(b, true, false, true, true);
    // The wait ends as soon as the split view exists, before its transition, so the selection can
    // be checked before and after the presentation completes.
    ASSERT_TRUE(runMainLoopUntil([this] { return library->presentedDeckSplitViewController() != nullptr; }));
    auto list = cardList();
    // Not before the presentation has completed.
    EXPECT_EQ(std::nullopt, list->tableView()->indexPathForSelectedRow());
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(IndexPath::forRow(0, 0), list->tableView()->indexPathForSelectedRow());
    EXPECT_TRUE(std::dynamic_pointer_cast<EditorSegueStandIn>(UIDriver::topViewController(*window)));

    auto document = std::dynamic_pointer_cast<FIFlashcardsDocument>(library->currentlyOpenDocument());
    ASSERT_TRUE(document);
    // The forced thumbnail marks the document as needing a thumbnail update and as having unsaved
    // changes, and logs the file name once.
    EXPECT_TRUE(document->needsThumbnailUpdate());
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_EQ(1u, logLinesContaining("DEBUG| Forcing update of thumbnail for document: Capitals.flashcards").size());
    // Two columns on the pad: nothing collapsed.
    EXPECT_EQ(2u, library->presentedDeckSplitViewController()->viewControllers().size());
}

TEST_F(DeckLibraryOpenDeckTest, OnAPhoneTheLibraryCollapsesTheBlankDetailAway) {
    ASSERT_TRUE(tapRow(a));
    ASSERT_TRUE(waitForPresentedDeck());
    auto split = library->presentedDeckSplitViewController();
    // The split view is collapsed and its master holds only the card list.
    EXPECT_TRUE(split->isCollapsed());
    auto master = std::dynamic_pointer_cast<DeckMasterNavigationController>(split->viewControllers().front());
    ASSERT_TRUE(master);
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{cardList()}, master->viewControllers());
    // The library answers true when asked to collapse a secondary whose root is an edit-card
    // controller.
    EXPECT_TRUE(library->collapseSecondaryViewController(
        *split, *std::make_shared<NavigationController>(std::make_shared<EditStudyCardViewController>()), *master));
}

TEST_F(DeckLibraryOpenDeckTest, PickingACoverChangesTheRowAndTheDeckAndTheFinishedPickerSavesIt) {
    // Deck A has a custom cover image; picking drops it.
    {
        // Rewrites deck a with "cover.png" as its custom image name and a three-byte attachment of
        // that name. It is saved for creating and closed before the library reads it.
        auto withImage =
            FIFlashcardsDocument::initNewDocumentWithFileURL(a, coverStyle("#3996f9", "#93ddfe", "Globe", "cover.png"));
        withImage->addNewAttachmentWithData(Data{'p', 'n', 'g'}, "cover.png");
        std::optional<bool> saved;
        withImage->saveToURL(a, DocumentSaveOperation::ForCreating, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
        bool closed = false;
        withImage->closeWithCompletionHandler([&](bool) { closed = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return closed; }));
    }
    // Only in editing mode does the row show the edit-cover indicator, and a tap on its cover
    // image asks for the picker.
    library->setEditing(true, false);
    ASSERT_TRUE(cellOf(a)->wantsEditCoverIndictator());
    ASSERT_TRUE(UIDriver::tap(*cellOf(a)->coverImageView()));
    ASSERT_TRUE(runMainLoopUntil([this] { return library->pickCoverStyleController() != nullptr; }));

    auto picker = library->pickCoverStyleController();
    EXPECT_EQ(library, std::dynamic_pointer_cast<DeckLibraryTableViewController>(picker->delegate().lock()));
    EXPECT_EQ(library->view(), picker->containerView());
    EXPECT_EQ(a, picker->documentURL());
    EXPECT_EQ(1, picker->pickerView()->selectedRowInComponent(0));  // "#3996f9"
    EXPECT_EQ(6, picker->pickerView()->selectedRowInComponent(1));  // "Globe"
    // For the picker, the deck is opened but not presented, and no URL is left pending.
    auto document = std::dynamic_pointer_cast<FIFlashcardsDocument>(library->currentlyOpenDocument());
    ASSERT_TRUE(document);
    EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
    EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());

    // Row 4 of the colour component sets both colours. The icon stays "Globe", and the custom
    // image name is cleared.
    UIDriver::pickRow(*picker->pickerView(), 4, 0);
    auto picked = document->deck()->coverStyle();
    EXPECT_EQ("#f56b0b", picked->startHexColor());
    EXPECT_EQ("#fdac34", picked->endHexColor());
    EXPECT_EQ("Globe", picked->iconName());
    EXPECT_EQ(std::nullopt, picked->customImageName());
    EXPECT_TRUE(document->needsThumbnailUpdate());
    EXPECT_TRUE(document->hasUnsavedChanges());
    // The row shows the new cover at once: its icon on the style's colour.
    const auto& helper = DocumentItemDetailsHelper::shared();
    auto expected = helper.coverStyleImage(picked, helper.coverImageSize());
    auto cover = cellOf(a)->coverImageView();
    ASSERT_TRUE(cellOf(a)->coverImage());
    EXPECT_EQ(expected->coverImage()->size(), cellOf(a)->coverImage()->size());
    EXPECT_EQ(cellOf(a)->coverImage(), cover->image());
    ASSERT_TRUE(expected->coverImageBackgroundColor());
    // A missing background colour falls back to clear, so the comparison fails instead of being
    // skipped.
    EXPECT_TRUE(
        colorNear(*expected->coverImageBackgroundColor(), cover->backgroundColor().value_or(Color::clearColor())));
    EXPECT_EQ(ContentMode::Center, cover->contentMode());

    // A tap in the library's empty space (above the picker at the bottom)
    // closes the picker, which closes and saves the deck with its new cover.
    ASSERT_TRUE(UIDriver::tap(*window, Point(200, 500)));
    // The picker is gone as soon as the tap lands, but the close event and save arrive later
    // through the main loop.
    EXPECT_EQ(nullptr, library->pickCoverStyleController());
    ASSERT_TRUE(runMainLoopUntil([this] { return events().size() == 2; }));
    EXPECT_EQ("close Spanish.flashcards", events()[1]);
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    // The set of documents pending close empties once the save and close have finished.
    EXPECT_TRUE(runMainLoopUntil([this] { return library->documentsPendingClose().empty(); }));

    // Reading the file back shows the picked colour was saved and the "cover.png" attachment is
    // gone.
    auto reread = FIFlashcardsDocument::initWithFileURL(a);
    std::optional<bool> opened;
    reread->openWithCompletionHandler([&](bool ok) { opened = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    EXPECT_EQ("#f56b0b", reread->deck()->coverStyle()->startHexColor());
    EXPECT_EQ(std::nullopt, reread->zipBackedPersistence()->dataForAttachmentWithName(std::string("cover.png")));
    bool closed = false;
    reread->closeWithCompletionHandler([&](bool) { closed = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return closed; }));
}

TEST_F(DeckLibraryOpenDeckTest, APickOnlyReachesTheOpenCurrentFormatDeckOfAVisibleRow) {
    // The library is not in editing mode: the picker is reached through _openDocumentAtURL with
    // the third flag set.
    ASSERT_TRUE(library->tableView()->isEditing() == false);
    library->_openDocumentAtURL(a, false, true, false, true);
    ASSERT_TRUE(runMainLoopUntil([this] { return library->pickCoverStyleController() != nullptr; }));
    auto document = library->currentlyOpenDocument();
    // The style is kept so the unchanged cases can be compared by pointer.
    const auto before = document->deck()->coverStyle();
    auto style = coverStyle("#f56b0b", "#fdac34", "Leaf");
    auto& picker = *library->pickCoverStyleController();

    // Another document's URL, or a URL without a row, changes nothing.
    library->pickCoverStyleController(picker, style, b);
    library->pickCoverStyleController(picker, style, URL::fileURLWithPath(dir.file("Gone.flashcards")));
    library->pickCoverStyleController(picker, style, std::nullopt);
    EXPECT_EQ(before, document->deck()->coverStyle());
    EXPECT_FALSE(document->hasUnsavedChanges());
    // With a's URL, the given style object becomes the deck's style; pointer equality checks it.
    library->pickCoverStyleController(picker, style, a);
    EXPECT_EQ(style, document->deck()->coverStyle());

    // A second cover request while the picker shows only takes it away,
    // which closes the deck.
    library->_openDocumentAtURL(b, false, true, false, true);
    ASSERT_TRUE(runMainLoopUntil([this] { return library->pickCoverStyleController() == nullptr; }));
    // The picker goes first, then the close of deck a completes, so the test waits for each in
    // turn.
    ASSERT_TRUE(runMainLoopUntil([this] { return library->currentlyOpenDocument() == nullptr; }));
}

TEST_F(DeckLibraryOpenDeckTest, ACoverChangeOfALegacyDeckDoesNothing) {
    // A legacy deck with the cover flag is only logged as requested. No open starts, so there are
    // no events, no picker and nothing pending.
    library->_openDocumentAtURL(legacy, false, true, false, true);
    drainMainLoop();
    // One second is well past the 0.25 s indicator delay, so an indicator scheduled for the legacy
    // row would have appeared.
    advance(1);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
    EXPECT_EQ(nullptr, library->pickCoverStyleController());
    EXPECT_EQ(1u, logLinesContaining("Request to open: ").size());
    EXPECT_TRUE(logLinesContaining("About to open").empty());
    EXPECT_FALSE(cellOf(legacy)->wantsPendingOpenIndicator());
}

// The request leaves no URL pending after an unsupported extension, so the
// same URL can be asked for again (and is refused again as unsupported, not
// as already opening).
TEST_F(DeckLibraryOpenDeckTest, AnUnsupportedExtensionLeavesNothingPending) {
    const URL text = URL::fileURLWithPath(dir.file("notes.txt"));
    library->_openDocumentAtURL(text, false, false, false, true);
    EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
    library->_openDocumentAtURL(text, false, false, false, true);
    // Each of the two requests logs its own unsupported-type warning, and neither is refused as
    // already opening.
    EXPECT_EQ(2u, logLinesContaining(" WARN| Unsupported document type: " + text.description()).size());
    EXPECT_TRUE(logLinesContaining("Already opening this document").empty());
    EXPECT_TRUE(events().empty());
    // Neither an alert view nor a presented controller is shown for the unsupported file.
    EXPECT_TRUE(AlertView::visibleAlertViews().empty());
    EXPECT_EQ(nullptr, library->presentedViewController());
}

// A deck opened while another is still open here (the cover picker's, or
// one opened from outside the library) closes that one first, its row
// reading "Saving…" meanwhile, and only then takes the new one, so the
// first deck's changes are saved.
TEST_F(DeckLibraryOpenDeckTest, ADeckStillOpenIsClosedAndSavedBeforeTheNewOneTakesItsPlace) {
    library->_openDocumentAtURL(a, false, true, false, true);
    ASSERT_TRUE(runMainLoopUntil([this] { return library->pickCoverStyleController() != nullptr; }));
    auto first = library->currentlyOpenDocument();
    // Picking row 5 changes deck a's cover, so it has unsaved changes when deck b is asked for.
    UIDriver::pickRow(*library->pickCoverStyleController()->pickerView(), 5, 0);
    ASSERT_TRUE(first->hasUnsavedChanges());

    bool savingShownWhileClosing = false;
    // Runs when a document is closed. For deck a it records whether a was listed as pending close
    // at that moment.
    hooks->onClose = [&](const URL& url) {
        if (url == a) savingShownWhileClosing = library->documentsPendingClose().count(a) == 1;
    };
    library->_openDocumentAtURL(b, false, false, false, true);
    ASSERT_TRUE(waitForPresentedDeck());
    EXPECT_EQ(
        (std::vector<std::string>{"open Spanish.flashcards", "open Capitals.flashcards", "close Spanish.flashcards"}),
        events());
    EXPECT_TRUE(savingShownWhileClosing);
    // The first deck was saved before it closed, and its delegate was cleared.
    EXPECT_FALSE(first->hasUnsavedChanges());
    EXPECT_TRUE(first->documentState() & DocumentStateClosed);
    // Presenting the new deck ended the picker; the presented deck stays open.
    EXPECT_EQ(nullptr, library->pickCoverStyleController());
    EXPECT_FALSE(library->currentlyOpenDocument()->documentState() & DocumentStateClosed);
    EXPECT_EQ(nullptr, first->delegate());
    EXPECT_EQ(b, library->currentlyOpenDocument()->fileURL());
    EXPECT_EQ(library->currentlyOpenDocument(), FIAppDelegateDocuments::currentDocument());
    // Deck a leaves the pending-close set once its save and close have finished.
    EXPECT_TRUE(runMainLoopUntil([this] { return library->documentsPendingClose().empty(); }));
}

// Each save of the open deck writes a new file and renames it over the deck:
// the deck keeps its identifier, so the details cache goes on leaving it
// alone, and closing it through its close button ends that.
TEST_F(DeckLibraryOpenDeckTest, AnOpenDeckSavedThreeTimesKeepsItsIdentifierUntilItsCloseEndsTheIgnoring) {
    ASSERT_TRUE(tapRow(a));
    ASSERT_TRUE(waitForPresentedDeck());
    auto& cache = *library->documentDetailsCache();
    // The deck's identifier comes from the cache's provider. The cache ignores that identifier
    // while the deck is open.
    const std::int64_t identifier = cache.documentIdentifierProvider().identifier(a);
    EXPECT_EQ(identifier, cache.ignoreDocumentWithIdentifier());
    auto document = std::dynamic_pointer_cast<FIFlashcardsDocument>(library->currentlyOpenDocument());
    ASSERT_TRUE(document);
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        // The inode before each save shows that a different file is in place afterwards.
        struct stat before;
        ASSERT_EQ(0, ::stat(a.path().c_str(), &before));
        // Marks a content change before each save.
        document->didChangeCardContents();
        std::optional<bool> saved;
        document->saveToURL(a, DocumentSaveOperation::ForOverwriting, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(*saved);
        struct stat after;
        ASSERT_EQ(0, ::stat(a.path().c_str(), &after));
        EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the deck's place
        // The identifier survives the new inode, so the cache keeps ignoring the same deck after
        // every save.
        EXPECT_EQ(identifier, cache.documentIdentifierProvider().identifier(a));
        EXPECT_EQ(identifier, cache.ignoreDocumentWithIdentifier());
    }

    // The card list's close button is its left bar button item.
    auto close = cardList()->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(close);
    ASSERT_TRUE(UIDriver::tap(*close));
    advance(ViewController::kTransitionDuration);
    // The wait covers three things: the split view dismissed, no document open and nothing pending
    // close. Then the cache stops ignoring the deck.
    ASSERT_TRUE(runMainLoopUntil([this] {
        return !library->presentedViewController() && !library->currentlyOpenDocument() &&
               library->documentsPendingClose().empty();
    }));
    EXPECT_TRUE(document->documentState() & DocumentStateClosed);
    EXPECT_EQ(std::nullopt, cache.ignoreDocumentWithIdentifier());
}

// A deck opened from outside the library (a file handed to the app) while
// another deck is shown takes its place on screen.
TEST_F(DeckLibraryOpenDeckTest, AnOpenWhileADeckIsShownEndsInTheNewDeck) {
    ASSERT_TRUE(tapRow(a));
    ASSERT_TRUE(waitForPresentedDeck());
    auto first = library->currentlyOpenDocument();
    auto firstSplit = library->presentedDeckSplitViewController();

    // The configurator's open, used for a file handed to the app, targets this library while deck
    // a is still shown.
    DeckLibraryConfigurator::openDocumentAtURL(b, false, true, library);
    // The wait needs a split view other than the first one, and it must be the presented
    // controller.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return library->presentedDeckSplitViewController() &&
               library->presentedDeckSplitViewController() != firstSplit &&
               library->presentedViewController() == library->presentedDeckSplitViewController();
    }));
    advance(ViewController::kTransitionDuration);
    EXPECT_TRUE(first->documentState() & DocumentStateClosed);
    ASSERT_TRUE(library->currentlyOpenDocument());
    EXPECT_EQ(b, library->currentlyOpenDocument()->fileURL());
    EXPECT_FALSE(library->currentlyOpenDocument()->documentState() & DocumentStateClosed);
    EXPECT_EQ(library->currentlyOpenDocument(), cardList()->document());
    // The first split view is no longer presented by anything, and no URL is left pending.
    EXPECT_EQ(nullptr, firstSplit->presentingViewController());
    EXPECT_EQ(std::nullopt, library->documentURLpendingOpen());
}

// A damaged deck fails to open: the library tells the user that opening it
// failed, and the document shows no alert of its own (which speaks of saving).
TEST_F(DeckLibraryOpenDeckTest, ADamagedDeckShowsTheOpeningAlertAndNoOther) {
    // Installs the app's document hooks, so any alert of the document's own would show and be
    // caught by the check below.
    FIAppDelegateDocuments::installDocumentHooks();
    // The intact file is read once; the truncated case writes its first half.
    const auto whole = dataWithContentsOfFile(a.path());
    ASSERT_TRUE(whole);
    auto& files = FileManager::defaultManager();
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"a truncated zip",
         [&] { files.createFileAtPath(a.path(), Data(whole->begin(), whole->begin() + whole->size() / 2)); }},
        {"random bytes",
         [&] {
             Data bytes;
             // 4096 bytes are computed from their index, so every run writes the same content.
             for (unsigned i = 0; i < 4096; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 13));
             files.createFileAtPath(a.path(), bytes);
         }},
        {"an empty file", [&] { files.createFileAtPath(a.path(), Data()); }},
        {"a folder", [&] { files.createDirectoryAtPath(a.path(), true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the previous pass left, including the folder, is removed before this case
        // damages the path.
        files.removeItemAtPath(a.path());
        c.damage();
        ASSERT_TRUE(tapRow(a));
        ASSERT_TRUE(runMainLoopUntil([this] { return library->presentedViewController() != nullptr; }));
        advance(ViewController::kTransitionDuration);
        // Draining after the transition gives any later alert time to be presented before the
        // check.
        drainMainLoop();
        auto alert = std::dynamic_pointer_cast<AlertController>(library->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_EQ("Error Opening the Document", alert->title());
        // The driver's presented alert is this one, so nothing else was presented over it.
        EXPECT_EQ(alert, UIDriver::presentedAlert());  // no alert above it
        EXPECT_EQ(nullptr, library->currentlyOpenDocument());
        // OK dismisses the alert, leaving the library free for the next case.
        ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "OK"));
        advance(ViewController::kTransitionDuration);
    }
}

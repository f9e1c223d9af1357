/*
 * Tests how the deck library answers a deck reloaded from disk or deleted on another device, the
 * version browser, pull to refresh and shared-deck downloads. The fixture delivers two local
 * decks, stubs the deck file permission hooks and installs a document maker that keeps every
 * OpenableDeckDocument it makes in `made`, so a test can count how often a deck was opened again.
 * Tests move time themselves with drainMainLoop, advance and settleTransitions, so each
 * presentation or dismissal only finishes after such a call. Alerts are found by walking each
 * visible window's chain of presented controllers. TearDown dismisses what is left and hides extra
 * windows so no alert or window carries over into the next test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DeckLibraryTestSupport.h"
#include "app/net/DownloadSharedDeckViewController.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/VersionBrowserTableViewController.h"
#include "app/views/StandaloneAlertController.h"
#include "documents/FCPersistenceError.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCDeck.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// A deck document that opens at once with an empty deck, closes when the
// test says so (ScriptedDeckDocument) and saves with the result it is given.
class OpenableDeckDocument : public ScriptedDeckDocument {
public:
    // Built through ScriptedDeckDocument with false as its second argument, which the closing
    // fixture's open helper passes as its legacy flag.
    explicit OpenableDeckDocument(URL url) : ScriptedDeckDocument(std::move(url), false) {}
    // Opening never reads the file: the empty deck and the normal state are set first, and the
    // success completion is queued on the main queue, so a caller sees it only once the main loop
    // is drained.
    void openWithCompletionHandler(Completion completion) override {
        setDeck(std::make_shared<FCDeck>());
        setDocumentState(DocumentStateNormal);
        // Copying the completion into the block keeps it alive until the queued call runs, after
        // this method has returned.
        DispatchQueue::main().async([completion] { completion(true); });
    }
    // Each save is recorded before its result is queued, and saveSucceeds is captured at call
    // time, so changing it afterwards does not change a save already pending. A null completion is
    // skipped.
    void saveToURL(const URL& url, DocumentSaveOperation operation, Completion completion) override {
        saves.push_back({url, operation});
        DispatchQueue::main().async([completion, ok = saveSucceeds] {
            if (completion) completion(ok);
        });
    }
    // One recorded save call: the target URL and the save operation it was asked for.
    struct Save {
        URL url;
        DocumentSaveOperation operation;
    };
    // Saves in the order they were asked for; KeepWritesTheDeckBack checks the first one.
    std::vector<Save> saves;
    bool saveSucceeds = true;
};

// A ".flashcards" document whose writing always fails.
class UnwritableFlashcardsDocument : public FIFlashcardsDocument {
public:
    using FIFlashcardsDocument::FIFlashcardsDocument;
    // Writing always fails, setting an error in FCPersistenceErrorDomain with code -1 whose
    // localized description is the message the Keep test expects to see in the save-error alert.
    bool writeContents(const std::any&, const URL&, DocumentSaveOperation, const std::optional<URL>&,
                       Error* error) override {
        Error::set(error, Error(FCPersistenceErrorDomain, -1,
                                Value::dictionary({{NSLocalizedDescriptionKey, "The disk is full."}})));
        return false;
    }
};

// Starts with Alpha and Beta listed and with every deck document coming from the maker below.
class DeckLibraryChangesTest : public DeckLibraryTest {
protected:
    void SetUp() override {
        DeckLibraryTest::SetUp();
        alpha = localItem("Alpha.flashcards");
        beta = localItem("Beta.flashcards");
        // Delivered in this order, with a reload animation.
        documents->deliver({alpha, beta}, {DocumentItemAnimation::reload()});
        // Stubs the three permission hooks: the first returns true for any path, the second yields
        // no attributes, and the third returns false without setting the error.
        library->setDeckFilePermissions({
            [](const std::string&) { return true; },
            [](const std::string&, Error*) { return std::optional<FileAttributes>(); },
            [](const std::string&, std::uint32_t, Error*) { return false; },
        });
        // The bool argument is ignored. Every document made is appended to made, so made.back() is
        // always the newest and made.size() counts the opens.
        library->setDeckDocumentMaker([this](const URL& url, bool) -> std::shared_ptr<FIDeckDocument> {
            auto document = std::make_shared<OpenableDeckDocument>(url);
            made.push_back(document);
            return document;
        });
    }
    void TearDown() override {
        // An alert in a window of its own holds that window until it goes.
        for (const auto& alert : visibleAlerts()) alert->dismissViewController(false);
        // Lets the dismissals finish before the windows are hidden.
        drainMainLoop();
        // Hides every window but the fixture's own, so windows left by standalone alerts are
        // skipped by visibleAlerts in the next test.
        for (const auto& other : Application::shared().windows())
            if (other != window) other->setHidden(true);
        // Resets the error alert presenter so one set during a test does not serve the next.
        FIFlashcardsDocument::setErrorAlertPresenter(nullptr);
        DeckLibraryTest::TearDown();
    }

    // Opens Alpha as a user would and waits for its split view.
    std::shared_ptr<OpenableDeckDocument> openAlpha() {
        // Drains the main loop for the queued open completion, then waits one transition so the
        // split view has finished appearing before the checks. Returns null if the maker was never
        // called.
        library->_openDocumentAtURL(alpha->url(), false, false, false, true);
        drainMainLoop();
        advance(ViewController::kTransitionDuration);
        EXPECT_NE(nullptr, library->presentedDeckSplitViewController());
        EXPECT_EQ(library->presentedDeckSplitViewController(), library->presentedViewController());
        return made.empty() ? nullptr : made.back();
    }
    // One transition duration; tests that replace an alert call it twice, once for the dismissal
    // and once for the new presentation.
    void settleTransitions() { advance(ViewController::kTransitionDuration); }

    // Reports the document reloaded from disk; the alert then over the deck's
    // split view, if any.
    std::shared_ptr<AlertController> alertAfterReload(const std::shared_ptr<OpenableDeckDocument>& document) {
        // Requires a presented split view: its pointer is dereferenced without a check. Returns
        // null when nothing, or something that is not an alert, sits over it.
        library->deckDocumentLoadedFromDisk(document);
        settleTransitions();
        return std::dynamic_pointer_cast<AlertController>(
            library->presentedDeckSplitViewController()->presentedViewController());
    }

    // The alerts on screen, in every window, topmost window last.
    std::vector<std::shared_ptr<AlertController>> visibleAlerts() {
        // Goes from each window's root through every presented controller; controllers that are
        // not alerts are skipped but the walk goes on past them, so an alert presented over
        // another alert is found too.
        std::vector<std::shared_ptr<AlertController>> alerts;
        for (const auto& w : Application::shared().windows()) {
            if (w->isHidden()) continue;
            for (auto c = w->rootViewController(); c; c = c->presentedViewController())
                if (auto alert = std::dynamic_pointer_cast<AlertController>(c)) alerts.push_back(alert);
        }
        return alerts;
    }

    std::shared_ptr<DocumentItem> alpha, beta;
    std::vector<std::shared_ptr<OpenableDeckDocument>> made;
};

// --- Reloaded from disk ---

TEST_F(DeckLibraryChangesTest, AReloadOfAnotherDocumentOnlyLogs) {
    // A document with Beta's URL that the library has never opened, so it is never the current
    // document.
    auto stray = std::make_shared<OpenableDeckDocument>(beta->url());
    // With no deck open the log names the current document as nil and nothing is shown.
    library->deckDocumentLoadedFromDisk(stray);
    EXPECT_TRUE(
        logged("DEBUG", "deckDocumentLoaded(fromDisk:)", "Document reloaded from disk: /decks/Beta.flashcards"));
    EXPECT_TRUE(logged(" INFO", "deckDocumentLoaded(fromDisk:)",
                       "Document reloaded from disk: /decks/Beta.flashcards, but is not current document: nil"));

    openAlpha();
    // Once Alpha is open the same notice only logs, now naming Alpha as the current document, and
    // nothing is presented over Alpha's split view.
    library->deckDocumentLoadedFromDisk(stray);
    settleTransitions();
    EXPECT_TRUE(logged(" INFO", "deckDocumentLoaded(fromDisk:)",
                       "Document reloaded from disk: /decks/Beta.flashcards, but is not current document: "
                       "/decks/Alpha.flashcards"));
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_EQ(nullptr, library->presentedDeckSplitViewController()->presentedViewController());
}

TEST_F(DeckLibraryChangesTest, ShowChangesClosesTheDeckAndOpensItAgain) {
    // The split view is kept so the test can see it stay while the deck closes and be replaced
    // once the deck opens again.
    auto first = openAlpha();
    auto split = library->presentedDeckSplitViewController();

    // The alert comes over the deck's split view.
    auto alert = alertAfterReload(first);
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Deck Changed on Another Device", alert->title());
    EXPECT_EQ(std::nullopt, alert->message());
    EXPECT_EQ(AlertControllerStyle::Alert, alert->preferredStyle());
    ASSERT_EQ(1u, alert->actions().size());
    EXPECT_EQ("Show Changes", alert->actions()[0]->title());
    EXPECT_EQ(AlertActionStyle::Default, alert->actions()[0]->style());

    // Show Changes asks the current document to close; the library forgets it at once but keeps
    // the split view up.
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Show Changes"));
    settleTransitions();
    EXPECT_TRUE(logged(" INFO", "deckDocumentLoaded(fromDisk:)", "User tapped: Show Changes"));
    EXPECT_TRUE(logged(" INFO", "closeAndReopenCurrentlyOpenDocument()",
                       "Closing and re-opening current document: /decks/Alpha.flashcards"));
    EXPECT_EQ(1, first->closeCalls);
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    // The split view stays until the deck has closed.
    EXPECT_EQ(split, library->presentedViewController());
    // Counted now so exactly one new operation request can be asserted after the close finishes.
    const auto requestsBefore = library->operationRequests().size();

    // Only this call completes the close, which is what lets the reopening go ahead.
    first->finishClose(true);
    drainMainLoop();
    // Taken away without animation, then the same file is opened with no flags.
    EXPECT_NE(split, library->presentedViewController());
    ASSERT_EQ(requestsBefore + 1, library->operationRequests().size());
    const auto& reopen = library->operationRequests().back();
    EXPECT_EQ(DeckLibraryTableViewController::OperationRequest::Kind::Open, reopen.kind);
    EXPECT_EQ(alpha->url(), reopen.url);
    // Every flag of the reopen request is false, so none of the thumbnail, cover, first-card or
    // animation options carry over.
    EXPECT_FALSE(reopen.regenerateThumbnail || reopen.openToChangeCover || reopen.editFirstCardRightAway ||
                 reopen.animated);
    settleTransitions();
    // The maker ran twice: once for the first open and once for the reopening.
    ASSERT_EQ(2u, made.size());
    EXPECT_EQ(made[1], library->currentlyOpenDocument());
    ASSERT_NE(nullptr, library->presentedDeckSplitViewController());
    EXPECT_NE(split, library->presentedDeckSplitViewController());
    EXPECT_EQ(library->presentedDeckSplitViewController(), library->presentedViewController());

    // The document may ask for the same itself.
    library->closeAndReopenDocument(made[1]);
    made[1]->finishClose(true);
    drainMainLoop();
    settleTransitions();
    EXPECT_EQ(3u, made.size());
    EXPECT_EQ(made[2], library->currentlyOpenDocument());

    // With no deck open nothing is opened.
    library->setCurrentlyOpenDocument(nullptr);
    library->closeAndReopenCurrentlyOpenDocument();
    drainMainLoop();
    settleTransitions();
    EXPECT_TRUE(
        logged(" INFO", "closeAndReopenCurrentlyOpenDocument()", "Closing and re-opening current document: nil"));
    EXPECT_EQ(3u, made.size());
}

// An earlier changed-deck alert is dismissed and replaced, while any other alert is left in place
// and the notice goes into a window of its own.
TEST_F(DeckLibraryChangesTest, ANewNoticeReplacesOnlyAnEarlierChangedDeckAlert) {
    auto document = openAlpha();
    auto split = library->presentedDeckSplitViewController();
    auto earlier = alertAfterReload(document);
    ASSERT_NE(nullptr, earlier);

    // Over the earlier changed-deck alert: it goes, and the new one comes.
    library->deckDocumentLoadedFromDisk(document);
    settleTransitions();
    // The second wait covers the new alert's presentation after the earlier one's dismissal.
    settleTransitions();
    auto later = std::dynamic_pointer_cast<AlertController>(split->presentedViewController());
    ASSERT_NE(nullptr, later);
    EXPECT_NE(earlier, later);
    // The earlier alert is no longer presented by anything, and it is the only alert visible
    // before this check.
    EXPECT_EQ(nullptr, earlier->presentingViewController());
    EXPECT_EQ(1u, visibleAlerts().size());
    // Reopens the deck so the next part runs against a fresh document; reopened must differ from
    // document.
    ASSERT_TRUE(UIDriver::tapAlertAction(*later, "Show Changes"));
    settleTransitions();
    document->finishClose(true);
    drainMainLoop();
    settleTransitions();
    auto reopened = made.back();
    ASSERT_NE(document, reopened);

    // Over another alert (here: a deck being deleted): that alert stays, and
    // the changed-deck alert comes in a window of its own.
    auto deleting = AlertController::alertControllerWithTitle(std::string("Deleting Deck…"), std::nullopt,
                                                              AlertControllerStyle::Alert);
    // Stands for any alert that is not a changed-deck alert, presented over the new split view.
    library->presentedDeckSplitViewController()->presentViewController(deleting, true);
    settleTransitions();
    library->deckDocumentLoadedFromDisk(reopened);
    settleTransitions();
    EXPECT_EQ(deleting, library->presentedDeckSplitViewController()->presentedViewController());
    EXPECT_FALSE(deleting->isBeingDismissed());
    auto alerts = visibleAlerts();
    ASSERT_EQ(2u, alerts.size());
    // The second visible alert is a standalone one with a window of its own, shown beside the
    // deletion alert rather than over it.
    auto own = std::dynamic_pointer_cast<StandaloneAlertController>(alerts[1]);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ("Deck Changed on Another Device", own->title());
    EXPECT_NE(nullptr, own->parentWindow());

    // A further notice replaces that one, in a window of its own again.
    library->deckDocumentLoadedFromDisk(reopened);
    settleTransitions();
    settleTransitions();
    alerts = visibleAlerts();
    ASSERT_EQ(2u, alerts.size());
    EXPECT_EQ(deleting, alerts[0]);
    EXPECT_NE(own, alerts[1]);
    EXPECT_EQ(nullptr, own->parentWindow());
}

// An alert presented over the earlier changed-deck alert keeps that alert up too: neither is
// dismissed and the notice goes into a window of its own.
TEST_F(DeckLibraryChangesTest, AnAlertAskedOverAnEarlierChangedDeckAlertIsNotTakenAwayWithIt) {
    auto document = openAlpha();
    auto split = library->presentedDeckSplitViewController();
    auto earlier = alertAfterReload(document);
    ASSERT_NE(nullptr, earlier);
    // The deletion question asked while the changed-deck alert is up comes over it.
    auto question = AlertController::alertControllerWithTitle(std::string("Deleting Deck…"), std::nullopt,
                                                              AlertControllerStyle::Alert);
    earlier->presentViewController(question, true);
    settleTransitions();

    library->deckDocumentLoadedFromDisk(document);
    settleTransitions();
    settleTransitions();
    EXPECT_EQ(earlier, split->presentedViewController());
    EXPECT_EQ(question, earlier->presentedViewController());
    EXPECT_FALSE(earlier->isBeingDismissed());
    EXPECT_FALSE(question->isBeingDismissed());
    auto alerts = visibleAlerts();
    // Three alerts: the earlier one and the question in the main window's chain, then the
    // standalone one in its window.
    ASSERT_EQ(3u, alerts.size());
    auto newest = std::dynamic_pointer_cast<StandaloneAlertController>(alerts[2]);
    ASSERT_NE(nullptr, newest);
    EXPECT_EQ("Deck Changed on Another Device", newest->title());
    EXPECT_NE(nullptr, newest->parentWindow());
}

// --- Deleted on another device ---

TEST_F(DeckLibraryChangesTest, DeleteClosesTheDeckTakesItsSplitViewAwayAndCompletesOnce) {
    auto document = openAlpha();
    auto split = library->presentedDeckSplitViewController();
    int completions = 0;
    // The completion counter is captured by reference, so it is read after each step to check the
    // completion is called exactly once and only at the end.
    library->deckDocumentDeletedOnAnotherDevice(document, [&] { ++completions; });
    settleTransitions();
    auto alert = std::dynamic_pointer_cast<AlertController>(split->presentedViewController());
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Deck Deleted on Another Device", alert->title());
    EXPECT_EQ("If you keep it, it will remain stored in iCloud.", alert->message());
    ASSERT_EQ(2u, alert->actions().size());
    EXPECT_EQ("Delete", alert->actions()[0]->title());
    // Delete has the cancel style and Keep the default style.
    EXPECT_EQ(AlertActionStyle::Cancel, alert->actions()[0]->style());
    EXPECT_EQ("Keep", alert->actions()[1]->title());
    EXPECT_EQ(AlertActionStyle::Default, alert->actions()[1]->style());

    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Delete"));
    settleTransitions();
    // Delete asks for the close but the completion waits for it to finish.
    EXPECT_EQ(1, document->closeCalls);
    EXPECT_EQ(0, completions);
    document->finishClose(true);
    drainMainLoop();
    // The split view goes with animation; the completion comes after it.
    EXPECT_TRUE(split->isBeingDismissed());
    EXPECT_EQ(0, completions);
    settleTransitions();
    EXPECT_EQ(1, completions);
    EXPECT_EQ(nullptr, library->presentedDeckSplitViewController());
    EXPECT_EQ(nullptr, library->presentedViewController());
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());
    EXPECT_TRUE(document->saves.empty());
    // Five more seconds still give a single completion.
    advance(5);
    EXPECT_EQ(1, completions);
}

// Keep saves the document over its own URL, calls the completion once the save finishes and leaves
// the deck open with no close.
TEST_F(DeckLibraryChangesTest, KeepWritesTheDeckBackAndCompletesOnce) {
    auto document = openAlpha();
    int completions = 0;
    library->deckDocumentDeletedOnAnotherDevice(document, [&] { ++completions; });
    settleTransitions();
    auto alert = UIDriver::presentedAlert();
    ASSERT_NE(nullptr, alert);
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Keep"));
    settleTransitions();
    drainMainLoop();
    ASSERT_EQ(1u, document->saves.size());
    EXPECT_EQ(alpha->url(), document->saves[0].url);
    EXPECT_EQ(DocumentSaveOperation::ForOverwriting, document->saves[0].operation);
    EXPECT_EQ(1, completions);
    // The deck stays open.
    EXPECT_EQ(document, library->currentlyOpenDocument());
    EXPECT_EQ(library->presentedDeckSplitViewController(), library->presentedViewController());
    EXPECT_EQ(0, document->closeCalls);
}

TEST_F(DeckLibraryChangesTest, KeepWhoseSaveFailsShowsTheSaveErrorOnceAndStillCompletes) {
    // Uses a real flashcards document, so a file is first created in a temporary folder by saving
    // a new document for creating and closing it.
    FIAppDelegateDocuments::installDocumentHooks();
    TempDir dir;
    const URL url = URL::fileURLWithPath(dir.file("Alpha.flashcards"));
    {
        auto created = FIFlashcardsDocument::initNewDocumentWithFileURL(url);
        std::optional<bool> saved;
        created->saveToURL(url, DocumentSaveOperation::ForCreating, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(*saved);
        std::optional<bool> closed;
        created->closeWithCompletionHandler([&](bool ok) { closed = ok; });
        ASSERT_TRUE(runMainLoopUntil([&] { return closed.has_value(); }));
    }
    // Opened from that file, but every later write it does fails.
    auto document = std::make_shared<UnwritableFlashcardsDocument>(url);
    std::optional<bool> opened;
    document->openWithCompletionHandler([&](bool ok) { opened = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    // Made current without any split view, so the deletion question is found by
    // UIDriver::presentedAlert rather than over a split view.
    library->setCurrentlyOpenDocument(document);

    int completions = 0;
    library->deckDocumentDeletedOnAnotherDevice(document, [&] { ++completions; });
    settleTransitions();
    auto alert = UIDriver::presentedAlert();
    ASSERT_NE(nullptr, alert);
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Keep"));
    settleTransitions();
    // The failing save runs through the real document, so the test waits for the completion
    // instead of draining once.
    ASSERT_TRUE(runMainLoopUntil([&] { return completions > 0; }));
    settleTransitions();
    EXPECT_EQ(1, completions);
    auto alerts = visibleAlerts();
    ASSERT_EQ(1u, alerts.size());
    // Exactly one save-error alert: the localized title and the error's description as its
    // message.
    EXPECT_EQ(Bundle::main().localizedString("ErrorSavingDeckTitle", "", "Localizable"), alerts[0]->title());
    EXPECT_EQ("The disk is full.", alerts[0]->message());
    ASSERT_TRUE(UIDriver::tapAlertAction(*alerts[0], "OK"));
    settleTransitions();
    // Detaches and closes the document so nothing is left open for the next test.
    library->setCurrentlyOpenDocument(nullptr);
    std::optional<bool> closed;
    document->closeWithCompletionHandler([&](bool ok) { closed = ok; });
    ASSERT_TRUE(runMainLoopUntil([&] { return closed.has_value(); }));
    settleTransitions();
}

// The deletion question is never dismissed by a reload notice: its Delete
// still ends the deletion.
TEST_F(DeckLibraryChangesTest, AReloadNoticeLeavesTheDeletionQuestionToBeAnswered) {
    auto document = openAlpha();
    int completions = 0;
    library->deckDocumentDeletedOnAnotherDevice(document, [&] { ++completions; });
    settleTransitions();
    auto question = library->presentedDeckSplitViewController()->presentedViewController();
    library->deckDocumentLoadedFromDisk(document);
    settleTransitions();
    settleTransitions();
    auto alerts = visibleAlerts();
    ASSERT_EQ(2u, alerts.size());
    EXPECT_EQ(question, alerts[0]);
    EXPECT_EQ("Deck Changed on Another Device", alerts[1]->title());

    // Answering Delete still closes the deck, dismisses the split view and calls the completion
    // once.
    ASSERT_TRUE(UIDriver::tapAlertAction(*alerts[0], "Delete"));
    settleTransitions();
    document->finishClose(true);
    drainMainLoop();
    settleTransitions();
    EXPECT_EQ(1, completions);
    EXPECT_EQ(nullptr, library->presentedViewController());

    // Show Changes now has no deck to open.
    ASSERT_TRUE(UIDriver::tapAlertAction(*alerts[1], "Show Changes"));
    settleTransitions();
    drainMainLoop();
    EXPECT_EQ(1u, made.size());
}

// --- Versions ---

TEST_F(DeckLibraryChangesTest, VersionsAndConflictsOpenTheVersionBrowser) {
    TempDir folder;
    auto gamma = localItem("Gamma.flashcards", folder.path().string());
    // Gamma lies in a temporary folder and gets a one-byte file at its path.
    ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(gamma->url().path(), Data{'x'}));
    // Gamma is delivered first, so it is row 0 of section 0, the row swiped below.
    documents->deliver({gamma, alpha}, {DocumentItemAnimation::reload()});
    const struct {
        bool conflicts;
        const char* title;
    } cases[] = {{false, "Document Versions"}, {true, "Conflicting Versions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.conflicts) {
            library->showConflictResolutionForDocument(gamma->url());
            EXPECT_TRUE(logged(" INFO", "showConflictResolutionForDocument(at:)",
                               "Showing conflict resolution for: " + gamma->url().path()));
        } else {
            // Without conflicts the browser is reached through the row's swipe action instead of a
            // direct call.
            UIDriver::swipeRow(table(), {0, 0});
            ASSERT_TRUE(UIDriver::tapSwipeAction(table(), "Versions"));
        }
        auto browser = std::dynamic_pointer_cast<VersionBrowserTableViewController>(navigation->topViewController());
        ASSERT_NE(nullptr, browser);
        EXPECT_EQ(gamma->url(), browser->documentUrl());
        // The browser shares the library's documents controller and uses the library as its split
        // view delegate.
        EXPECT_EQ(std::static_pointer_cast<DocumentsController>(documents), browser->documentsController());
        EXPECT_EQ(std::static_pointer_cast<SplitViewControllerDelegate>(library),
                  browser->cardListSplitViewControllerDelegate());
        EXPECT_EQ(c.conflicts, browser->presentationMode().isConflictResolution());
        EXPECT_TRUE(browser->presentationMode().versions().empty());
        EXPECT_EQ(c.title, browser->title());
        // Its versions load by themselves; then back to the library.
        auto spinning = [&] { return browser->activityIndicatorView()->isAnimating(); };
        auto timerDue = [&] { return RunLoop::main().nextTimerFireDate(RunLoop::kDefaultMode).has_value(); };
        // Bounded at 20 steps: each waits until a timer is due or the spinner stops, then moves
        // time on half a second so that timer fires.
        for (int step = 0; step < 20 && spinning(); ++step) {
            ASSERT_TRUE(runMainLoopUntil([&] { return timerDue() || !spinning(); }));
            advance(0.5);
        }
        EXPECT_FALSE(spinning());
        advance(0.5);
        // Dismisses an alert if loading the versions showed one, so it does not stay over the next
        // case.
        if (auto alert = UIDriver::presentedAlert()) UIDriver::tapAlertAction(*alert, "OK");
        // Popped without animation; the extra second lets the library become the top controller
        // again before the next case.
        navigation->popViewControllerAnimated(false);
        advance(1.0);
        EXPECT_EQ(library, navigation->topViewController());
    }

    // Without a navigation controller there is no browser.
    auto alone = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                     ->instantiate<DeckLibraryTableViewController>(DeckLibraryTableViewController::kSceneIdentifier);
    alone->showVersionsForDocument(gamma->url());
    alone->showConflictResolutionForDocument(gamma->url());
    EXPECT_EQ(nullptr, alone->navigationController());
}

// --- Pull to refresh ---

TEST_F(DeckLibraryChangesTest, RefreshingLocalDecksEndsAtOnceAndWritesNothing) {
    // With the fixture's local controller the refresh control stops at once and no helper file is
    // logged.
    auto control = table().refreshControl();
    ASSERT_TRUE(UIDriver::pullToRefresh(table()));
    EXPECT_FALSE(control->isRefreshing());
    drainMainLoop();
    EXPECT_EQ(0u, loggedCount("Forced iCloud reload by placing .reload file."));
}

TEST_F(DeckLibraryChangesTest, RefreshingCloudDecksWritesTheHelperFileAndEndsAfterASecond) {
    TempDir containers;
    // Puts the ubiquity containers under a temporary folder, so the cloud controller's documents
    // directory and the helper file beside it lie there.
    UbiquityContainer::setContainersRoot(containers.path());
    auto cloud = std::make_shared<RecordingCloudDocumentsController>();
    library->setDocumentsController(cloud);
    auto folder = cloud->documentsDirectory();
    ASSERT_TRUE(folder.has_value());
    // The helper file is `.reload` in the parent folder of the documents directory.
    const std::string helper = folder->URLByDeletingLastPathComponent().path() + "/.reload";

    auto control = table().refreshControl();
    ASSERT_TRUE(UIDriver::pullToRefresh(table()));
    EXPECT_TRUE(control->isRefreshing());
    // Once exactly one thread sleeps, the helper file is read; by then it must have been written.
    ASSERT_TRUE(runMainLoopUntil([] { return Thread::numberOfSleepingThreads() == 1; }));
    auto text = FileManager::defaultManager().contentsAtPath(helper);
    ASSERT_TRUE(text.has_value());
    // The file holds only decimal digits, one or more, and their value is at most 99.
    const std::string number(text->begin(), text->end());
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(std::string::npos, number.find_first_not_of("0123456789"));
    EXPECT_LE(std::stoi(number), 99);
    EXPECT_TRUE(logged("DEBUG", "_helperFileReload(_:)", "Forced iCloud reload by placing .reload file."));

    // After 0.9 seconds the control is still refreshing.
    advance(0.9);
    EXPECT_TRUE(control->isRefreshing());
    // The last 0.1 seconds are moved on the clock directly, reaching one second; the refresh then
    // ends when the main loop runs.
    virtualClock.clock().advance(0.1);
    ASSERT_TRUE(runMainLoopUntil([&] { return !control->isRefreshing(); }));
    // Another pull writes the file again.
    ASSERT_TRUE(UIDriver::pullToRefresh(table()));
    ASSERT_TRUE(runMainLoopUntil([] { return Thread::numberOfSleepingThreads() == 1; }));
    virtualClock.clock().advance(1.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return !control->isRefreshing(); }));
    EXPECT_EQ(2u, loggedCount("Forced iCloud reload by placing .reload file."));
    // Restores the fixture's controller and an empty containers root so later tests do not see the
    // cloud setup.
    library->setDocumentsController(documents);
    UbiquityContainer::setContainersRoot("");
}

// --- Shared decks ---

TEST_F(DeckLibraryChangesTest, ASharedDeckWaitsUntilNoDeckIsOpen) {
    // With a deck open the download is refused: the split view stays and nothing is presented over
    // it.
    openAlpha();
    auto split = library->presentedDeckSplitViewController();
    library->presentDownloadSharedDeckViewController("abc123");
    settleTransitions();
    EXPECT_EQ(split, library->presentedViewController());
    EXPECT_EQ(nullptr, split->presentedViewController());
    auto alerts = visibleAlerts();
    ASSERT_EQ(1u, alerts.size());
    // The refusal is a standalone alert in a window of its own with a single OK action.
    auto refusal = std::dynamic_pointer_cast<StandaloneAlertController>(alerts[0]);
    ASSERT_NE(nullptr, refusal);
    EXPECT_NE(nullptr, refusal->parentWindow());
    EXPECT_EQ("Please close the current document before downloading a shared deck.", refusal->title());
    EXPECT_EQ(std::nullopt, refusal->message());
    ASSERT_EQ(1u, refusal->actions().size());
    EXPECT_EQ("OK", refusal->actions()[0]->title());
    EXPECT_EQ(AlertActionStyle::Default, refusal->actions()[0]->style());
    ASSERT_TRUE(UIDriver::tapAlertAction(*refusal, "OK"));
    settleTransitions();
    EXPECT_TRUE(visibleAlerts().empty());
}

TEST_F(DeckLibraryChangesTest, ASharedDeckIsDownloadedInAPopoverThatLoadsOncePresented) {
    // The download controller is presented at once, but it stays in its initial state and shows
    // nothing until the transition ends.
    library->presentDownloadSharedDeckViewController("abc123");
    auto download = std::dynamic_pointer_cast<DownloadSharedDeckViewController>(library->presentedViewController());
    ASSERT_NE(nullptr, download);
    EXPECT_EQ("abc123", download->publicDeckIdentifier());
    EXPECT_EQ(ModalPresentationStyle::Popover, download->modalPresentationStyle());
    EXPECT_TRUE(download->isModalInPresentation());
    // The popover is 320 by 220 points and is its own adaptive presentation delegate.
    EXPECT_EQ((Size{320, 220}), download->preferredContentSize());
    EXPECT_EQ(std::static_pointer_cast<AdaptivePresentationControllerDelegate>(download),
              download->popoverPresentationController()->delegate().lock());
    EXPECT_EQ(DownloadSharedDeckViewController::State::initial, download->state());
    EXPECT_TRUE(download->shownStates().empty());
    settleTransitions();
    // After the presentation it has moved to loadingDetails, the only state it has shown.
    EXPECT_EQ(DownloadSharedDeckViewController::State::loadingDetails, download->state());
    EXPECT_EQ(
        std::vector<DownloadSharedDeckViewController::State>{DownloadSharedDeckViewController::State::loadingDetails},
        download->shownStates());
    // A tap outside does not take it away.
    UIDriver::tapOutsidePresentation(*download);
    settleTransitions();
    EXPECT_EQ(download, library->presentedViewController());
    // Dismissed without animation and drained, so it does not stay into the next test.
    library->dismissViewController(false);
    drainMainLoop();
}

}  // namespace

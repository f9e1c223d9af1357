// The card editor: the screen around the page, the page protocol on the
// scripted page, the formatting toolbar, images and paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/cards/CardListPresenter.h"
#include "app/cards/EditStudyCardViewController.h"
#include "app/cards/FCEditor.h"
#include "app/library/DeckOverviewViewController.h"
#include "app/study/DeckChangeDelegate.h"
#include "app/views/TextColorPickerView.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCCard.h"
#include "model/FCCardImageSupport.h"
#include "model/FCDeck.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/ImageCodec.h"
#include "platform/pickers/DocumentMenuViewController.h"
#include "platform/pickers/ImagePickerController.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/input/Keyboard.h"
#include "platform/ui/input/Pasteboard.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "platform/web/ScriptedPage.h"
#include "support/UIDriver.h"
#include "umbrella/EditorWebView.h"

namespace {

using memorant_test::drainMainLoop;

using Kind = EditStudyCardPresentationMode::Kind;

// The card list's side: the top level of a deck, with what the editor asks recorded.
struct FakePresenter : CardListPresenter {
    // The deck document the editor reads through document(). insert() also writes new cards
    // straight into this document's deck, so it has to be set before anything is added. SetUp sets
    // it.
    std::shared_ptr<FIDeckDocument> deckDocument;
    // Backs presentationMode(). card() and cardsArranged() dereference it without checking, so it
    // must hold a mode before the editor asks for a card. SetUp fills it with the top-level list.
    std::optional<::PresentationMode> mode;
    bool preview = false;
    // Every request from the editor, in order, as short strings: "select N", "study N", "topic N",
    // "memorize", "multipleChoice", "share". Tests compare the whole vector and clear it between
    // phases.
    std::vector<std::string> calls;

    const std::optional<::PresentationMode>& presentationMode() const override { return mode; }
    const std::shared_ptr<FIDeckDocument>& document() const override { return deckDocument; }
    bool isReadOnlyVersionPreview() const override { return preview; }
    // Answers nullptr for any index outside the current list. For example, index 5 of a two-card
    // list gives nullptr. The editor is expected to turn that into the blank mode and a log line.
    std::shared_ptr<FCCard> card(std::int64_t index) override {
        const auto& cards = mode->cards();
        if (index < 0 || index >= static_cast<std::int64_t>(cards.size())) return nullptr;
        return cards[static_cast<std::size_t>(index)];
    }
    void selectRow(std::int64_t index) override { calls.push_back("select " + std::to_string(index)); }
    FCCardArray cardsArranged(const std::shared_ptr<FCCard>&) override { return mode->cards(); }
    // Puts the card into the deck at index, then records "<what> <index>". The index must lie in
    // 0..size of the deck. The editor passes size to append, or the shown index plus one to insert
    // after a card.
    void insert(std::int64_t index, std::shared_ptr<FCCard> card, const char* what) {
        auto& cards = deckDocument->deck()->cards();
        cards.insert(cards.begin() + index, std::move(card));
        calls.push_back(std::string(what) + " " + std::to_string(index));
    }
    // The new study card has empty sides and number 100 + index, so a card added at 3 is numbered
    // 103. It stays apart from the 1-based numbers that addCards gives.
    void _insertNewStudyCardAtIndex(std::int64_t index) override {
        insert(index, FCStudyCard::studyCardWithTop("", "", 100 + index), "study");
    }
    // Same as the study case, but for a titleless topic card numbered 200 + index. The log entry
    // starts with "topic".
    void _insertNewTopicCardAtIndex(std::int64_t index) override {
        insert(index, FCTopicCard::topicCardWithTitle("", 200 + index), "topic");
    }
    void memorize(const AnyObject&) override { calls.push_back("memorize"); }
    void multipleChoice(const AnyObject&) override { calls.push_back("multipleChoice"); }
    void _shareDocument(const std::shared_ptr<BarButtonItem>&) override { calls.push_back("share"); }
};

// Records what the editor reports back to the deck: each changed card in order, each stored image
// with its name and bytes, and each list of image names handed over for an inventory. Statistics
// changes are ignored.
struct EditorChanges : DeckChangeDelegate {
    std::vector<std::shared_ptr<FCCard>> changedCards;
    std::vector<std::pair<std::string, Data>> attachments;
    std::vector<std::vector<std::string>> inventories;
    void didChangeStudyStatisticsForCard(const std::shared_ptr<FCStudyCard>&, bool) override {}
    void didChangeCard(const std::shared_ptr<FCCard>& card, const std::shared_ptr<ViewController>&) override {
        changedCards.push_back(card);
    }
    void addNewImageAttachmentWithName(const std::string& name, const Data& data,
                                       const std::shared_ptr<FCCard>&) override {
        attachments.emplace_back(name, data);
    }
    void runInventoryForImagesAndDeleteIfUnused(const std::vector<std::string>& names) override {
        inventories.push_back(names);
    }
};

// Searches every line of the shared logger's backlog for the text as a substring. SetUp lowers the
// threshold to debug, so debug-level lines from the editor are searchable too.
bool backlogContains(const std::string& text) {
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Builds the message a page posts to native code: the method name, its arguments and a fixed
// promise id. Native replies to such calls are the scripts that lastCall skips because they
// contain window._resolvePromise.
Value call(const std::string& method, Value::Array args = {}) {
    return Value::dictionary({{"method", method}, {"args", Value(std::move(args))}, {"promiseId", "1"}});
}

// Clamps the start to the number of recorded scripts, so a stale count gives an empty list rather
// than an iterator past the end. For example, from 10 with four scripts gives {}.
std::vector<std::string> scriptsSince(const ScriptedPage& page, std::size_t from) {
    const auto& all = page.evaluatedScripts();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

// The last script native code evaluated of its own accord (not a reply to a page call).
std::optional<std::string> lastCall(const ScriptedPage& page) {
    // Walks backward from the newest script and returns the first one that is not a promise reply.
    // A page call's own answer therefore never hides the script native code evaluated while
    // handling it.
    const auto& all = page.evaluatedScripts();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->find("window._resolvePromise") == std::string::npos) return *it;
    return std::nullopt;
}

// With the default start of zero this searches the page's whole history, including scripts from
// earlier loads in the same test.
bool anyScriptContains(const ScriptedPage& page, const std::string& text, std::size_t from = 0) {
    for (const auto& script : scriptsSince(page, from))
        if (script.find(text) != std::string::npos) return true;
    return false;
}

// The editor with the document menu played by the test when asked.
struct TestEditor : EditStudyCardViewController {
    // When true, the override only counts the request and presents nothing. The test then drives
    // documentPickerDidPickDocumentAtURL or documentPickerWasCancelled itself. When false, the
    // base class presents the real menu.
    bool playsTheDocumentMenu = false;
    int documentMenus = 0;
    void presentImageDocumentMenu(const std::shared_ptr<BarButtonItem>& sender) override {
        ++documentMenus;
        if (!playsTheDocumentMenu) EditStudyCardViewController::presentImageDocumentMenu(sender);
    }
};

// The members are built in declaration order, and that order matters. dir must exist before
// document takes a path inside it. editor must exist before navigation wraps it. The window is 390
// by 844 points, which the right-bar test treats as a phone.
class EditStudyCardTest : public memorant_test::UITest {
protected:
    memorant_test::TempDir dir;
    std::shared_ptr<FIFlashcardsDocument> document =
        FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath(dir.file("Spanish.flashcards")));
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<EditorChanges> changes = std::make_shared<EditorChanges>();
    std::shared_ptr<TestEditor> editor = std::make_shared<TestEditor>();
    std::shared_ptr<NavigationController> navigation = std::make_shared<NavigationController>(editor);
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 390, 844));

    // Wires the fake presenter to an empty deck and shows the navigation stack in a key window.
    // The half-second advance lets the editor appear before any test calls it.
    void SetUp() override {
        document->deck()->cards().clear();
        presenter->deckDocument = document;
        presenter->mode = ::PresentationMode::topLevelCards(document);
        // Debug level so that backlogContains can find the editor's debug messages, such as "Did
        // load DOM content" and "Keyboard will hide".
        TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelDebug);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        advance(0.5);
    }
    // Resets the process-wide state the tests change: the photo library folder, the general
    // pasteboard and the log level. Otherwise these would carry into the next test.
    void TearDown() override {
        window->setHidden(true);
        ImagePickerController::setPhotoLibraryFolder(std::nullopt);
        Pasteboard::generalPasteboard().setString(std::nullopt);
        TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelInfo);
        memorant_test::UITest::TearDown();
    }

    // A deck of study cards "Q0".."Qn-1".
    void addCards(int count) {
        // Appends rather than replaces. Calling addCards(1) and then addCards(2) leaves "Q0",
        // "Q0", "Q1", numbered 1, 1 and 2.
        for (int i = 0; i < count; ++i)
            document->deck()->cards().push_back(
                FCStudyCard::studyCardWithTop("Q" + std::to_string(i), "A" + std::to_string(i), i + 1));
    }
    // Answers nullptr when the card at index is a topic card. The index itself is not checked.
    std::shared_ptr<FCStudyCard> studyCard(std::size_t index) {
        return std::dynamic_pointer_cast<FCStudyCard>(document->deck()->cards()[index]);
    }
    // Calls showCardEditor with the read-only and solo flags and with the version-preview flag
    // off, then gives the page half a second to load.
    void edit(std::int64_t index, bool readOnly = false, bool solo = false) {
        editor->showCardEditor(index, readOnly, solo, false, presenter, changes);
        advance(0.5);
    }
    // The scripted page behind the editor's web view. It records every load and every evaluated
    // script, and it lets the test post page messages and answer evaluations.
    ScriptedPage& page() { return editor->webView()->page(); }
    std::vector<std::string> rightItemKinds() {
        std::vector<std::string> kinds;
        // Maps each right item to a name by identity against the editor's own items, and by system
        // item for share and done. An item that matches none of these is left out of the list.
        for (const auto& item : editor->navigationItem().rightBarButtonItems()) {
            if (item == editor->addCardBarItem())
                kinds.push_back("add");
            else if (item == editor->nextBarItem())
                kinds.push_back("next");
            else if (item == editor->prevBarItem())
                kinds.push_back("previous");
            else if (item == editor->addStudyCardBarItem())
                kinds.push_back("addStudyCard");
            else if (item == editor->addTopicCardBarItem())
                kinds.push_back("addTopicCard");
            else if (item->systemItem() == BarButtonSystemItem::Action)
                kinds.push_back("share");
            else if (item->systemItem() == BarButtonSystemItem::Done)
                kinds.push_back("done");
        }
        return kinds;
    }
    // Tags as these tests use them: 1 bold, 2 italic, 3 underline, 8 the list pop-up, 9 the
    // baseline pop-up, 12 the photo button, 13 the colour picker.
    std::shared_ptr<BarButtonItem> toolbarItem(std::int64_t tag) { return editor->editorToolbar().barButtonItem(tag); }
};

// --- The screen ---

TEST_F(EditStudyCardTest, TheTitleAndThePreviousAndNextButtonsFollowTheIndexWithinTheList) {
    addCards(1);
    edit(0);
    EXPECT_EQ("1/1", editor->title());
    EXPECT_FALSE(editor->prevBarItem()->isEnabled());
    EXPECT_FALSE(editor->nextBarItem()->isEnabled());
    // With a single card Next is disabled. Calling showNextCard anyway is expected to leave the
    // editor on index 0.
    editor->showNextCard(nullptr);
    EXPECT_EQ(0, editor->presentationMode().asCardEditor()->index);

    // The deck now holds three cards (see addCards), so card 1 is shown as "2/3": the index counts
    // from 1 over the list's length.
    addCards(2);
    edit(1, true, false);
    EXPECT_EQ("2/3", editor->title());
    EXPECT_TRUE(editor->prevBarItem()->isEnabled());
    EXPECT_TRUE(editor->nextBarItem()->isEnabled());
    // Moving from 1 to 2 asks the presenter to select row 2, keeps the read-only flag, and
    // disables Next at the last card.
    editor->showNextCard(nullptr);
    const auto* shown = editor->presentationMode().asCardEditor();
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(2, shown->index);
    EXPECT_EQ(document->deck()->cards()[2], shown->card);
    EXPECT_TRUE(shown->isReadOnly);  // the flags go along
    EXPECT_EQ(std::vector<std::string>{"select 2"}, presenter->calls);
    EXPECT_FALSE(editor->nextBarItem()->isEnabled());
    editor->showPreviousCard(nullptr);
    EXPECT_EQ(1, editor->presentationMode().asCardEditor()->index);

    // Nothing but the card editor has a title or moves.
    editor->showBlank(presenter, changes, false);
    EXPECT_EQ(std::nullopt, editor->title());
    EXPECT_FALSE(editor->nextBarItem()->isEnabled());
}

TEST_F(EditStudyCardTest, AnIndexWithoutACardShowsNothingAndIsLogged) {
    addCards(2);
    // The fake presenter returns nullptr for index 5 of two cards. The editor is expected to fall
    // back to blank and log the index.
    editor->showCardEditor(5, false, false, false, presenter, changes);
    EXPECT_EQ(Kind::blank, editor->presentationMode().kind());
    EXPECT_TRUE(backlogContains("No card at index 5 of the card list"));
    // An expired presenter (empty weak_ptr) also leads to blank instead of a card.
    editor->showCardEditor(0, false, false, false, std::weak_ptr<CardListPresenter>(), changes);
    EXPECT_EQ(Kind::blank, editor->presentationMode().kind());
}

// The list beside selects the row of the card added, as it does for a card
// shown by Previous or Next.
TEST_F(EditStudyCardTest, AddingPutsTheCardLastFromTheCoverOrBlankAndRightAfterAShownCard) {
    using Calls = std::vector<std::string>;
    addCards(3);
    editor->showDeckOverview("Spanish", "3 cards", nullptr, false, presenter, changes);
    // From the cover the new card goes at the end. With three cards that is index 3, so the
    // presenter sees "study 3" and the title becomes "4/4".
    editor->addNewStudyCard(nullptr);
    EXPECT_EQ((Calls{"study 3", "select 3"}), presenter->calls);
    ASSERT_NE(nullptr, editor->presentationMode().asCardEditor());
    EXPECT_EQ(3, editor->presentationMode().asCardEditor()->index);
    EXPECT_EQ("4/4", editor->title());

    presenter->calls.clear();
    // From a shown card the new one goes right after it, at index 1. The new card opens editable
    // and not solo, even though card 0 was shown read-only and solo.
    edit(0, true, true);
    editor->addNewTopicCard(nullptr);
    EXPECT_EQ((Calls{"topic 1", "select 1"}), presenter->calls);
    const auto* shown = editor->presentationMode().asCardEditor();
    EXPECT_EQ(1, shown->index);
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<FCTopicCard>(shown->card));
    EXPECT_FALSE(shown->isReadOnly);
    EXPECT_FALSE(shown->isSoloMode);

    presenter->calls.clear();
    // Three cards plus the two added above make five, so from blank the new card is appended at 5.
    editor->showBlank(presenter, changes, false);
    editor->addNewStudyCard(nullptr);
    EXPECT_EQ((Calls{"study 5", "select 5"}), presenter->calls);
}

TEST_F(EditStudyCardTest, AddingNeedsAPresenterADelegateAListThatTakesCardsAndNoPreview) {
    addCards(1);
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool offersTheSheet;  // the sheet asks only for the list, not for the delegate
    };
    // The cases run in order on one editor, so each leaves its mode for the next. The groups case
    // comes last because it also replaces the presenter's list.
    const std::vector<Case> cases = {
        {"no presenter", [&] { editor->showBlank(std::weak_ptr<CardListPresenter>(), changes, false); }, false},
        {"no delegate", [&] { editor->showBlank(presenter, std::weak_ptr<DeckChangeDelegate>(), false); }, true},
        {"a version preview", [&] { editor->showBlank(presenter, changes, true); }, false},
        {"groups",
         [&] {
             // A groups list built over the top-level cards. The test expects the editor to refuse
             // adding cards to it.
             presenter->mode = ::PresentationMode::groupForTopLevelCards(document, {}, *presenter->mode);
             editor->showBlank(presenter, changes, false);
         },
         false},
    };
    // Each case tries all three ways to add. The deck must keep its one card and the presenter
    // must receive no call at all.
    for (const auto& c : cases) {
        c.setUp();
        editor->addNewStudyCard(nullptr);
        editor->addNewTopicCard(nullptr);
        editor->popUpNewCardOptions(editor->addCardBarItem());
        advance(0.5);
        auto sheet = std::dynamic_pointer_cast<AlertController>(editor->presentedViewController());
        EXPECT_EQ(c.offersTheSheet, sheet != nullptr) << c.name;
        // With no delegate the sheet still appears, but tapping "Add Card" must add nothing
        // either.
        if (sheet) {
            UIDriver::tapAlertAction(*sheet, "Add Card");
            advance(0.5);
        }
        EXPECT_TRUE(presenter->calls.empty()) << c.name;
        EXPECT_EQ(1u, document->deck()->cards().size()) << c.name;
    }
}

TEST_F(EditStudyCardTest, TheNewCardSheetOffersACardOrATopic) {
    addCards(1);
    edit(0);
    editor->popUpNewCardOptions(editor->addCardBarItem());
    advance(0.5);
    auto sheet = std::dynamic_pointer_cast<AlertController>(editor->presentedViewController());
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(std::nullopt, sheet->title());
    // The sheet has no title and exactly three actions. The test taps "Add Topic" by title.
    ASSERT_EQ(3u, sheet->actions().size());
    ASSERT_TRUE(UIDriver::tapAlertAction(*sheet, "Add Topic"));
    advance(0.5);
    EXPECT_EQ((std::vector<std::string>{"topic 1", "select 1"}), presenter->calls);
}

TEST_F(EditStudyCardTest, TheBottomToolbarShowsForTheListAndNeverForSoloModalOrPreview) {
    addCards(2);
    struct Case {
        const char* name;
        std::function<void()> show;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"a card of the list", [&] { edit(0); }, true},
        {"the cover", [&] { editor->showDeckOverview("S", "", nullptr, false, presenter, changes); }, true},
        {"blank", [&] { editor->showBlank(presenter, changes, false); }, true},
        {"a solo card", [&] { edit(0, false, true); }, false},
        {"the modal editor",
         [&] {
             editor->showSingleCardModalEditor(
                 studyCard(0), [] {}, changes);
         },
         false},
        {"the cover of a version preview",
         [&] { editor->showDeckOverview("Preview", "", nullptr, true, presenter, changes); }, false},
        {"a card of a version preview", [&] { editor->showCardEditor(0, true, false, true, presenter, changes); },
         false},
    };
    // The cases run in sequence. Each show is followed by half a second, so the navigation toolbar
    // has settled before it is checked.
    for (const auto& c : cases) {
        c.show();
        advance(0.5);
        EXPECT_EQ(!c.shown, navigation->isToolbarHidden()) << c.name;
    }
    // The list toolbar has three items. The first sends memorize and the third sends
    // multipleChoice to the presenter, in that order in the log.
    edit(1);
    ASSERT_EQ(3u, editor->toolbarItems().size());
    EXPECT_EQ("Memorize", editor->toolbarItems()[0]->title());
    EXPECT_EQ("Multiple Choice", editor->toolbarItems()[2]->title());
    editor->toolbarItems()[0]->sendAction();
    editor->toolbarItems()[2]->sendAction();
    EXPECT_EQ((std::vector<std::string>{"memorize", "multipleChoice"}), presenter->calls);
}

TEST_F(EditStudyCardTest, TheRightBarButtonsFollowTheModeAndTheOverlay) {
    addCards(2);
    edit(0);
    // Previous, next and add, in that order, for a list card on this phone-sized window.
    EXPECT_EQ((std::vector<std::string>{"previous", "next", "add"}), rightItemKinds());  // a phone
    editor->showDeckOverview("S", "", nullptr, false, presenter, changes);
    EXPECT_EQ(std::vector<std::string>{"add"}, rightItemKinds());
    editor->showSingleCardModalEditor(
        studyCard(0), [] {}, changes);
    EXPECT_EQ(std::vector<std::string>{"done"}, rightItemKinds());
    edit(0, false, true);
    EXPECT_TRUE(rightItemKinds().empty());
    edit(0);
    // The overlay empties both the right bar items and the bottom toolbar items, yet the toolbar
    // itself stays visible.
    editor->showDimmingOverlay(false);
    EXPECT_TRUE(rightItemKinds().empty());
    EXPECT_TRUE(editor->toolbarItems().empty());
    EXPECT_FALSE(navigation->isToolbarHidden());
}

TEST_F(EditStudyCardTest, TheOverlayShownTwiceIsOneOverlayAndHidingNothingDoesNothing) {
    addCards(1);
    edit(0);
    // Hiding while nothing is dimmed must neither fail nor add or remove a view.
    editor->hideDimmingOverlay(false);
    EXPECT_FALSE(editor->isDimmed());
    const auto before = editor->view()->subviews().size();
    // A second show reuses the first overlay, so the subview count goes up by one only.
    editor->showDimmingOverlay(true);
    auto overlay = editor->dimmingOverlayView();
    ASSERT_NE(nullptr, overlay);
    editor->showDimmingOverlay(true);
    EXPECT_EQ(overlay, editor->dimmingOverlayView());
    EXPECT_EQ(before + 1, editor->view()->subviews().size());
    advance(0.5);
    // After the animation the overlay's alpha is 0.2 while its background colour is opaque. The
    // dimming comes from the view's alpha, not from the colour's.
    EXPECT_NEAR(0.2, overlay->alpha(), 1e-9);
    EXPECT_EQ(1.0, overlay->backgroundColor()->alpha());
    // isDimmed turns false at once, but the overlay leaves its superview only after the
    // half-second animation.
    editor->hideDimmingOverlay(true);
    EXPECT_FALSE(editor->isDimmed());
    advance(0.5);
    EXPECT_EQ(nullptr, overlay->superview());
    EXPECT_EQ(before, editor->view()->subviews().size());
}

TEST_F(EditStudyCardTest, TheCoverIsAChildThatGoesBeforeTheNextContentAndStaysBelowTheOverlay) {
    addCards(1);
    // The overlay is shown first, yet the cover's view must end up below it, with the overlay
    // still the last subview.
    editor->showDimmingOverlay(false);
    editor->showDeckOverview("Spanish", "1 card", nullptr, false, presenter, changes);
    const auto* cover = editor->presentationMode().asCoverCard();
    ASSERT_NE(nullptr, cover);
    auto overview = cover->deckOverview;
    ASSERT_NE(nullptr, overview);
    EXPECT_EQ("Spanish", overview->deckTitle());
    EXPECT_EQ("1 card", overview->deckSubtitle());
    EXPECT_EQ(editor, overview->parentViewController());
    const auto& subviews = editor->view()->subviews();
    EXPECT_EQ(editor->dimmingOverlayView(), subviews.back());
    EXPECT_NE(subviews.end(), std::find(subviews.begin(), subviews.end(), overview->view()));
    EXPECT_EQ(Color::systemBackgroundColor(), *editor->webView()->backgroundColor());

    // Going to a card detaches the cover as a child and removes its view. The web view background
    // switches from the system background to white.
    edit(0);
    EXPECT_EQ(nullptr, overview->parentViewController());
    EXPECT_EQ(nullptr, overview->view()->superview());
    EXPECT_TRUE(editor->childViewControllers().empty());
    EXPECT_EQ(Color::white(1), *editor->webView()->backgroundColor());
}

TEST_F(EditStudyCardTest, DoneEditingModallyRunsTheCompletionOrLogsTheInvalidState) {
    addCards(1);
    const std::vector<std::pair<std::function<void()>, std::string>> invalid = {
        {[&] { editor->showDeckOverview("S", "", nullptr, false, presenter, changes); }, "coverCard"},
        {[&] { edit(0); }, "cardEditor"},
        {[&] { editor->showBlank(presenter, changes, false); }, "blank"},
    };
    // In each non-modal mode, doneEditingModally logs the mode's name as an invalid state and
    // leaves the mode as it was.
    for (const auto& [show, name] : invalid) {
        show();
        const auto kind = editor->presentationMode().kind();
        editor->doneEditingModally(nullptr);
        EXPECT_TRUE(backlogContains("INVALID presentation state after 'doneEditingModally': " + name)) << name;
        EXPECT_EQ(kind, editor->presentationMode().kind()) << name;
    }
    // In the modal mode the completion runs exactly once. The editor then returns to blank and
    // drops its deck change delegate.
    int completed = 0;
    editor->showSingleCardModalEditor(
        studyCard(0), [&] { ++completed; }, changes);
    editor->doneEditingModally(nullptr);
    EXPECT_EQ(1, completed);
    EXPECT_EQ(Kind::blank, editor->presentationMode().kind());
    EXPECT_EQ(nullptr, editor->deckChangeDelegate());
}

// --- The page ---

TEST_F(EditStudyCardTest, TemplatesAreFilledInOnePassAndReadOnlyPagesGetNoHandlerNorToolbar) {
    // A study template with every placeholder the filler knows. The read-only case shows that the
    // onclick placeholder becomes empty, leaving "<div >".
    const std::string study =
        "<b id=q>@@Question@@</b><i id=a>@@Answer@@</i>[@@QuestionPlaceholder@@|@@AnswerPlaceholder@@]"
        "<body data-editable=\"@@Editable@@\"><div @@BottomEditorOnClick@@>";
    struct Case {
        const char* name;
        std::string question, answer;
        bool editable;
        std::string expected;
    };
    const std::string onClick = "onclick=\"document.getElementById('bottom-editor').focus();\"";
    // Values are not scanned again after substitution. A question that contains "@@Answer@@" keeps
    // it literally while the template's own @@Answer@@ is filled.
    const std::vector<Case> cases = {
        {"plain", "hola", "hello", true,
         "<b id=q>hola</b><i id=a>hello</i>[Question|Answer]<body data-editable=\"true\"><div " + onClick + ">"},
        {"a question holding a placeholder stays as written", "say @@Answer@@ and @@Editable@@", "x", true,
         "<b id=q>say @@Answer@@ and @@Editable@@</b><i id=a>x</i>[Question|Answer]<body data-editable=\"true\"><div " +
             onClick + ">"},
        {"read-only", "q", "a", false,
         "<b id=q>q</b><i id=a>a</i>[Question|Answer]<body data-editable=\"false\"><div >"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected,
                  EditStudyCardViewController::filledStudyCardTemplate(study, c.question, c.answer, c.editable))
            << c.name;
    // In the topic template the title is inserted once. The title's own "@@TopicLabel@@" stays
    // literal, while the template's label becomes "Topic".
    EXPECT_EQ("<h1>@@TopicLabel@@ x</h1>[false|Topic|Topic]",
              EditStudyCardViewController::filledTopicCardTemplate(
                  "<h1>@@Title@@</h1>[@@Editable@@|@@TopicPlaceholder@@|@@TopicLabel@@]", "@@TopicLabel@@ x", false));
}

TEST_F(EditStudyCardTest, EachModeLoadsItsPageWithTheToolbarOnlyForAnEditableStudyCard) {
    addCards(1);
    document->deck()->cards().push_back(FCTopicCard::topicCardWithTitle("Verbs", 7));
    // A placeholder inside the card's text must reach the loaded page unchanged, which the first
    // search checks.
    studyCard(0)->setTop("<p>@@Answer@@</p>");
    edit(0);
    const auto& load = page().loads().back();
    ASSERT_TRUE(load.html);
    EXPECT_NE(std::string::npos, load.html->find("<p>@@Answer@@</p>"));
    EXPECT_NE(std::string::npos, load.html->find("data-editable=\"true\""));
    // Every editable study page carries a Content-Security-Policy. Its base URL is the app
    // bundle's resource folder, so relative resources in the page resolve there.
    EXPECT_NE(std::string::npos, load.html->find("Content-Security-Policy"));
    ASSERT_TRUE(load.baseURL);
    // Only the editable study card gets the formatting toolbar as its keyboard accessory. The
    // read-only study card and the topic card get none.
    EXPECT_EQ(URL::fileURLWithPath(Bundle::main().resourcePath(), true).path(), load.baseURL->path());
    EXPECT_EQ(editor->editorToolbar().toolbar(), editor->webView()->accessoryInputView());
    EXPECT_TRUE(editor->didUpdateEditor());

    edit(0, true);
    EXPECT_NE(std::string::npos, page().loads().back().html->find("data-editable=\"false\""));
    EXPECT_EQ(std::string::npos, page().loads().back().html->find("onclick"));
    EXPECT_EQ(nullptr, editor->webView()->accessoryInputView());

    edit(1);
    EXPECT_NE(std::string::npos, page().loads().back().html->find("id=\"title-editor\""));
    EXPECT_NE(std::string::npos, page().loads().back().html->find(">Verbs<"));
    EXPECT_EQ(nullptr, editor->webView()->accessoryInputView());

    // Blank loads an empty page with no base URL.
    editor->showBlank(presenter, changes, false);
    EXPECT_EQ("", page().loads().back().html);
    EXPECT_EQ(std::nullopt, page().loads().back().baseURL);
}

TEST_F(EditStudyCardTest, InputEventsReachTheCardAndTheDelegateAndMalformedOnesAreDropped) {
    addCards(1);
    document->deck()->cards().push_back(FCTopicCard::topicCardWithTitle("Verbs", 7));
    edit(0);
    // Checks that the page accepted the message, then drains the main loop, because the handler's
    // effect lands there.
    const auto post = [&](Value::Array args) {
        EXPECT_TRUE(
            page().postMessage(EditStudyCardViewController::kHandlerName, call("handleEditorInputChanged", args)));
        drainMainLoop();
    };
    post({"top-editor", "<b>Q</b>"});
    // The bottom text equals the stored "A0", so no change is reported. The delegate sees only the
    // top change.
    post({"bottom-editor", "A0"});  // the same text: nothing
    EXPECT_EQ("<b>Q</b>", studyCard(0)->top());
    ASSERT_EQ(1u, changes->changedCards.size());
    EXPECT_EQ(document->deck()->cards()[0], changes->changedCards[0]);

    // The malformed cases are a missing text, an unknown editor id, a non-string id and a
    // non-string text. None may change the card, and they are logged.
    for (const auto& bad : std::vector<Value::Array>{
             {"top-editor"}, {"side-editor", "x"}, {Value(1), "x"}, {"bottom-editor", Value(2)}}) {
        post(bad);
        EXPECT_EQ("A0", studyCard(0)->bottom());
    }
    EXPECT_TRUE(backlogContains("Invalid change event: "));
    // A title event on a study card is ignored, so the changed count stays one.
    post({"title-editor", "x"});  // no title on a study card
    EXPECT_EQ(1u, changes->changedCards.size());

    edit(1);
    post({"title-editor", "Irregular verbs"});
    EXPECT_EQ("Irregular verbs", std::dynamic_pointer_cast<FCTopicCard>(document->deck()->cards()[1])->title());
    EXPECT_EQ(2u, changes->changedCards.size());
}

TEST_F(EditStudyCardTest, ARemovedImageIsCollectedOncePerChangeAndHandedOverOnceWhenTheEditorGoes) {
    addCards(1);
    // The two images use double and single quotes around the source, and both forms must be
    // recognised as attachment names.
    studyCard(0)->setBottom("<img src=\"card-attachment://a.jpg\"><img src='card-attachment://b.jpg'>");
    edit(0);
    auto post = [&](const std::string& html) {
        page().postMessage(EditStudyCardViewController::kHandlerName,
                           call("handleEditorInputChanged", {"bottom-editor", html}));
        drainMainLoop();
    };
    // Dropping a.jpg collects it. The next post keeps b.jpg, so nothing is added and a.jpg is not
    // listed twice.
    post("<img src='card-attachment://b.jpg'> text");
    post("<img src='card-attachment://b.jpg'> more text");
    EXPECT_EQ(std::vector<std::string>{"a.jpg"}, editor->imagesThatMayHaveBeenDeleted());
    // Removing the rest adds b.jpg after a.jpg, in the order they disappeared.
    post("none");
    EXPECT_EQ((std::vector<std::string>{"a.jpg", "b.jpg"}), editor->imagesThatMayHaveBeenDeleted());

    // Leaving the screen hands the collected names to the delegate in one inventory and empties
    // the list.
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    advance(0.5);
    ASSERT_EQ(1u, changes->inventories.size());
    EXPECT_EQ((std::vector<std::string>{"a.jpg", "b.jpg"}), changes->inventories[0]);
    EXPECT_TRUE(editor->imagesThatMayHaveBeenDeleted().empty());
    // Pruning again with nothing collected must not call the delegate a second time.
    editor->pruneImagesThatMayHaveBeenDeleted();
    EXPECT_EQ(1u, changes->inventories.size());
}

TEST_F(EditStudyCardTest, TheDOMLoadInstallsTheInputListenersAndTheKeyboardEndsEditing) {
    addCards(1);
    edit(0);
    // Counts the scripts before the DOM load message, so only scripts evaluated in reply to it are
    // searched.
    const auto from = page().evaluatedScripts().size();
    page().postMessage("events", call("didLoadDOMContent"));
    drainMainLoop();
    const auto scripts = scriptsSince(page(), from);
    const auto listener = std::find(scripts.begin(), scripts.end(), EditStudyCardViewController::inputListenerScript());
    ASSERT_NE(scripts.end(), listener);
    EXPECT_NE(std::string::npos,
              listener->find("window.nativeApp.editorViewController.handleEditorInputChanged(event.currentTarget.id, "
                             "event.currentTarget.innerHTML)"));
    // Fails the listener script's evaluation with a JavaScript exception. The editor must log the
    // error rather than stop.
    page().answerEvaluation(from + static_cast<std::size_t>(listener - scripts.begin()),
                            ScriptedPage::Outcome::failure(ScriptedPage::javaScriptExceptionError("boom")));
    drainMainLoop();
    EXPECT_TRUE(backlogContains("Error adding input change listeners: "));
    EXPECT_TRUE(backlogContains("Did load DOM content"));

    // While the editor is on screen, the keyboard hiding makes the page blur its focused element.
    NotificationCenter::defaultCenter().postNotificationName(kKeyboardWillHideNotification);
    EXPECT_EQ("(function(){ window.fcEditor.blurFocusedElement();})();", page().lastEvaluatedScript());
    EXPECT_TRUE(backlogContains("Keyboard will hide"));

    // Away from the screen the keyboard is not observed.
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    advance(0.5);
    // After another controller is pushed, the editor has stopped observing, so the same
    // notification evaluates no script.
    const auto count = page().evaluatedScripts().size();
    NotificationCenter::defaultCenter().postNotificationName(kKeyboardWillHideNotification);
    EXPECT_EQ(count, page().evaluatedScripts().size());
}

// The editor pages as the editor fills them, for the browser test
// (tests/web/edit-card.test.mjs): an editable study card whose text carries
// script that must not run, a read-only one, a topic, and the listener
// script native code evaluates on each DOM load.
TEST_F(EditStudyCardTest, WritesTheEditorPagesFixture) {
    // The output folder comes from MEMORANT_WEB_FIXTURES when set and non-empty. Otherwise it is a
    // web-fixtures folder next to the test binary, found through /proc/self/exe, which exists on
    // Linux.
    const char* env = std::getenv("MEMORANT_WEB_FIXTURES");
    const std::filesystem::path folder =
        env && *env ? std::filesystem::path(env)
                    : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "web-fixtures";
    std::filesystem::create_directories(folder);
    // The question holds a script element and an image whose onerror sets a flag. The answer holds
    // a placeholder that must stay literal in the page.
    document->deck()->cards().push_back(FCStudyCard::studyCardWithTop(
        "Hola <script>window.__cardScriptRan = 'script';</script>"
        "<img src=\"card-attachment://missing.jpg\" onerror=\"window.__cardScriptRan = 'onerror'\">",
        "Hello @@Question@@", 1));
    document->deck()->cards().push_back(FCTopicCard::topicCardWithTitle("Verbs", 2));
    auto write = [&](const std::string& name, const std::string& text) {
        Error error;
        ASSERT_TRUE(writeDataAtomically(Data(text.begin(), text.end()), (folder / name).string(), &error))
            << error.description();
    };
    // Each page is named by its file name, the card index and the read-only flag. Both study pages
    // show card 0, and the topic page shows card 1.
    const std::vector<std::tuple<const char*, std::int64_t, bool>> pages = {{"edit-study-card.html", 0, false},
                                                                            {"edit-study-card-readonly.html", 0, true},
                                                                            {"edit-topic-card.html", 1, false}};
    for (const auto& [name, index, readOnly] : pages) {
        edit(index, readOnly);
        ASSERT_TRUE(page().loads().back().html);
        write(name, *page().loads().back().html);
    }
    // The listener script is written as a file of its own, since native code evaluates it on each
    // DOM load rather than embedding it in the page.
    write("editor-input-listeners.js", EditStudyCardViewController::inputListenerScript());
}

TEST(EditorNumberTextTest, NumbersAreTheShortestExactTextWithAFractionalDigit) {
    const std::vector<std::pair<double, std::string>> cases = {{425, "425.0"},
                                                               {318.75, "318.75"},
                                                               {0.1, "0.1"},
                                                               {0, "0.0"},
                                                               {1e21, "1000000000000000000000.0"},
                                                               {2.0 / 3, "0.6666666666666666"},
                                                               {NAN, "null"}};
    // Numbers are written without exponent and with at least one fractional digit. For example,
    // 1e21 becomes twenty-two digits then ".0", and 2/3 keeps sixteen digits. NaN becomes the
    // JavaScript literal null.
    for (const auto& [value, text] : cases) EXPECT_EQ(text, editorNumberText(value)) << value;
}

// --- The formatting toolbar ---

TEST_F(EditStudyCardTest, FormattingReportsTintTheButtonsAndMalformedReportsChangeNothing) {
    addCards(1);
    edit(0);
    // Posts the page's formatting report, a list of booleans, and drains the main loop so the
    // tints are updated before they are checked.
    auto report = [&](Value::Array args) {
        page().postMessage(EditStudyCardViewController::kHandlerName, call("updateFormattingButtons", args));
        drainMainLoop();
    };
    // Only the inactive tint is pinned to a colour here. The active one is compared by identity
    // only.
    const auto red = GlobalEditCardToolbar::activeTint(), blue = GlobalEditCardToolbar::inactiveTint();
    EXPECT_EQ(Color(0, 122 / 255.0, 1, 1), blue);
    struct Case {
        Value::Array report;
        std::vector<std::int64_t> active;
    };
    // The report positions map to tags as follows. Positions 0, 1 and 2 light bold, italic and
    // underline. Positions 3 and 4 light the baseline button (9), and positions 5 and 6 light the
    // list button (8). For example, the third report lights tags 9 and 8. An eighth value is
    // tolerated.
    const std::vector<Case> cases = {
        {{true, false, true, false, false, false, false}, {1, 3}},
        {{false, true, false, true, false, false, false}, {2, 9}},
        {{false, false, false, false, true, false, true}, {9, 8}},
        {{false, false, false, false, false, true, false, true}, {8}},
    };
    // Each report sets every tint anew, so a button lit by the previous report goes back to the
    // inactive tint.
    for (const auto& c : cases) {
        report(c.report);
        for (std::int64_t tag : {1, 2, 3, 8, 9}) {
            const bool active = std::find(c.active.begin(), c.active.end(), tag) != c.active.end();
            EXPECT_EQ(active ? red : blue, toolbarItem(tag)->tintColor()) << "tag " << tag;
        }
    }
    EXPECT_TRUE(editor->currentTextAttributes().isUnorderedList);
    // Six values and a non-boolean value are both rejected. Bold keeps the tint from the last
    // valid report, which had it off, and the rejection is logged.
    report({true, true, true, true, true, true});
    report({true, true, true, "yes", true, true, true});
    EXPECT_EQ(blue, toolbarItem(1)->tintColor());
    EXPECT_TRUE(backlogContains("Invalid formatting parameter: "));
    // A new page starts with nothing active.
    edit(0);
    // Loading a page resets the remembered attributes, so the list button loses the tint the last
    // report gave it.
    EXPECT_EQ(TextAttributes{}, editor->currentTextAttributes());
    EXPECT_EQ(blue, toolbarItem(8)->tintColor());
}

TEST_F(EditStudyCardTest, TheToolbarHasItsItemsInOrderAndSendsTheCommands) {
    addCards(1);
    edit(0);
    const auto& items = editor->editorToolbar().toolbar()->items();
    std::vector<std::int64_t> tags;
    // Untagged items have tag zero and are skipped. Seven tagged items out of fourteen appear in
    // this order.
    for (const auto& item : items)
        if (item->tag()) tags.push_back(item->tag());
    EXPECT_EQ((std::vector<std::int64_t>{13, 1, 2, 3, 8, 9, 12}), tags);
    EXPECT_EQ(14u, items.size());
    // The toolbar is 1000 by 44 points, wider than the 390-point window.
    EXPECT_EQ(Rect(0, 0, 1000, 44), editor->editorToolbar().toolbar()->frame());
    struct Case {
        std::function<void()> act;
        std::string script;
    };
    const std::vector<Case> cases = {
        {[&] { toolbarItem(1)->sendAction(); }, "window.fcEditor.execFormattingCommand('bold')"},
        {[&] { toolbarItem(2)->sendAction(); }, "window.fcEditor.execFormattingCommand('italic')"},
        {[&] { toolbarItem(3)->sendAction(); }, "window.fcEditor.execFormattingCommand('underline')"},
        {[&] { editor->insertUnorderedListAction(); }, "window.fcEditor.execFormattingCommand('insertUnorderedList')"},
        {[&] { editor->insertOrderedListAction(); }, "window.fcEditor.execFormattingCommand('insertOrderedList')"},
        {[&] { editor->superscriptAction(); }, "window.fcEditor.execFormattingCommand('superscript')"},
        {[&] { editor->subscriptAction(); }, "window.fcEditor.execFormattingCommand('subscript')"},
        {[&] { editor->indentAction(); }, "window.fcEditor.execFormattingCommand('indent')"},
        {[&] { editor->outdentAction(); }, "window.fcEditor.execFormattingCommand('outdent')"},
    };
    // Each action evaluates exactly one formatting command, so the newest script is the one it
    // sent.
    for (const auto& c : cases) {
        c.act();
        EXPECT_EQ(c.script, page().lastEvaluatedScript());
    }
    // The list actions close the list pop-up at once.
    editor->popUpListOptions(toolbarItem(8));
    // With the list pop-up open, indent runs its command and closes the pop-up in the same call.
    advance(0.5);
    ASSERT_NE(nullptr, editor->formattingOptionsPopupViewController());
    editor->indentAction();
    EXPECT_EQ(nullptr, editor->formattingOptionsPopupViewController());
}

TEST_F(EditStudyCardTest, ASecondTapClosesThePopUpAndIndentIsOnlyForLists) {
    addCards(1);
    edit(0);
    // The list pop-up is a popover of 160 by 46 points anchored at the list button.
    editor->popUpListOptions(toolbarItem(8));
    advance(0.5);
    auto popup = editor->formattingOptionsPopupViewController();
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ(popup, editor->presentedViewController());
    EXPECT_EQ(ModalPresentationStyle::Popover, popup->modalPresentationStyle());
    EXPECT_EQ(Size(160, 46), popup->preferredContentSize());
    EXPECT_EQ(toolbarItem(8), popup->popoverPresentationController()->barButtonItem());
    // Tags 10 and 11 inside the list options are indent and outdent. They stay disabled while the
    // last report says no list is active.
    auto* indent = dynamic_cast<Button*>(editor->listOptionsView()->viewWithTag(10));
    auto* outdent = dynamic_cast<Button*>(editor->listOptionsView()->viewWithTag(11));
    ASSERT_TRUE(indent && outdent);
    EXPECT_FALSE(indent->isEnabled());
    EXPECT_FALSE(outdent->isEnabled());

    // Tapping the same button while its pop-up is open closes it instead of opening a second one.
    editor->popUpListOptions(toolbarItem(8));
    advance(0.5);
    EXPECT_EQ(nullptr, editor->formattingOptionsPopupViewController());
    EXPECT_EQ(nullptr, editor->presentedViewController());

    // Only the seventh flag is set, which the tint check below ties to list option tag 4. This
    // enables indent and outdent when the pop-up next opens.
    page().postMessage(EditStudyCardViewController::kHandlerName,
                       call("updateFormattingButtons", {false, false, false, false, false, false, true}));
    drainMainLoop();
    editor->popUpListOptions(toolbarItem(8));
    advance(0.5);
    EXPECT_TRUE(indent->isEnabled());
    EXPECT_TRUE(outdent->isEnabled());
    EXPECT_EQ(GlobalEditCardToolbar::activeTint(), editor->listOptionsView()->viewWithTag(4)->tintColor());
    EXPECT_EQ(GlobalEditCardToolbar::inactiveTint(), editor->listOptionsView()->viewWithTag(5)->tintColor());
    // A tap outside closes it too.
    UIDriver::tapOutsidePresentation(*editor->formattingOptionsPopupViewController());
    // A tap outside goes through the popover dismissal path, which logs the dismissal.
    advance(0.5);
    EXPECT_EQ(nullptr, editor->formattingOptionsPopupViewController());
    EXPECT_TRUE(backlogContains("Dismissed popover"));

    // The baseline pop-up is narrower, at 86 by 46 points.
    editor->popUpBaselineOptions(toolbarItem(9));
    advance(0.5);
    EXPECT_EQ(Size(86, 46), editor->formattingOptionsPopupViewController()->preferredContentSize());

    // Every choice is drawn in its tint, never white on the white pop-up.
    for (const auto& options : {editor->listOptionsView(), editor->baselineOptionsView()})
        for (const auto& view : options->subviews()) {
            // Every subview of both option views must be a Button. An enabled choice draws its
            // title in its own tint, and a disabled one in gray.
            auto* choice = dynamic_cast<Button*>(view.get());
            ASSERT_NE(nullptr, choice);
            EXPECT_NE(Color::whiteColor(), choice->currentTitleColor()) << choice->currentTitle().value_or("");
            EXPECT_EQ(choice->isEnabled() ? choice->tintColor() : Color::grayColor(), choice->currentTitleColor())
                << choice->currentTitle().value_or("");
        }
}

TEST_F(EditStudyCardTest, TheColourPickerPreselectsTheCaretsColoursInOrderWithTransparentLast) {
    addCards(1);
    edit(0);
    auto picker = editor->textColorPickerView();
    ASSERT_NE(nullptr, picker);
    struct Case {
        std::optional<Value> foreground, background;
        std::int64_t foregroundRow, backgroundRow;
    };
    // The scheme: "72FCE9" at row 4, "FFFFFF" at 24, "000000" at 28; the background list ends with transparent at 29.
    const std::vector<Case> cases = {
        {Value("rgb(114, 252, 233)"), Value("rgba(0, 0, 0, 0)"), 4, 29},
        {std::nullopt, std::nullopt, 28, 24},
        {Value("rgb(1, 2, 3)"), Value(5), 0, 24},
    };
    for (const auto& c : cases) {
        // Opening the picker first asks the page for the caret's text colour only. The background
        // query goes out once that answer has arrived.
        const auto from = page().evaluatedScripts().size();
        editor->popUpColorOptions(toolbarItem(13));
        // Exactly one script is evaluated on opening, so the two queries are never in flight
        // together.
        EXPECT_EQ(std::vector<std::string>{"document.queryCommandValue('foreColor')"}, scriptsSince(page(), from));
        page().answerLastEvaluation(ScriptedPage::Outcome::value(c.foreground));
        drainMainLoop();
        EXPECT_EQ("document.queryCommandValue('backColor')", page().lastEvaluatedScript());
        page().answerLastEvaluation(ScriptedPage::Outcome::value(c.background));
        advance(0.5);
        // rgb(114, 252, 233) is 72FCE9 in hex, which selects row 4. Fully transparent black
        // selects the last background row. When no colour comes back, the text colour goes to row
        // 28 and the background to row 24. The unlisted rgb(1, 2, 3) gives row 0, and the number 5
        // is treated like no background.
        EXPECT_EQ(c.foregroundRow, picker->pickerView()->selectedRowInComponent(0));
        EXPECT_EQ(c.backgroundRow, picker->pickerView()->selectedRowInComponent(1));
        ASSERT_NE(nullptr, editor->formattingOptionsPopupViewController());
        EXPECT_EQ(Size(220, 200), editor->formattingOptionsPopupViewController()->preferredContentSize());
        // A second tap on the colour button closes the picker. The loop depends on this to start
        // the next case with none open.
        editor->popUpColorOptions(toolbarItem(13));  // closes it
        advance(0.5);
        EXPECT_EQ(nullptr, editor->formattingOptionsPopupViewController());
    }
    // The background list is the text list with transparent appended, so background row 29 is
    // transparent.
    EXPECT_EQ(Color::clearColor(), picker->backgroundColors().back());
    EXPECT_EQ(picker->foregroundColors().size() + 1, picker->backgroundColors().size());

    // Selecting a row and calling the change handler sends that colour as a lower-case hex string.
    // Transparent is sent by name.
    picker->pickerView()->selectRow(1, 0, false);
    picker->foregroundColorChanged();
    EXPECT_EQ("window.fcEditor.execFormattingCommand('foreColor', '#00a2ff')", page().lastEvaluatedScript());
    picker->pickerView()->selectRow(29, 1, false);
    picker->backgroundColorChanged();
    EXPECT_EQ("window.fcEditor.execFormattingCommand('backColor', 'transparent')", page().lastEvaluatedScript());
    picker->pickerView()->selectRow(0, 1, false);
    picker->backgroundColorChanged();
    EXPECT_EQ("window.fcEditor.execFormattingCommand('backColor', '#56c1ff')", page().lastEvaluatedScript());
}

// --- Images and paste ---

std::shared_ptr<Image> picture(double width, double height) {
    // A blank image of the given size at scale 1. The draw block does nothing, so only the size
    // matters.
    return Image::render({width, height}, 1, [](GraphicsContext&) {});
}

TEST(EditStudyCardImageTest, ImagesWiderThan850PointsAreRedrawn850WideWithTheHeightFloored) {
    auto narrow = picture(850, 300);
    // An image exactly 850 points wide comes back as the same object, not a copy.
    EXPECT_EQ(narrow, EditStudyCardViewController::downscaledImage(narrow));
    // 851 by 100 scales by 850/851, which gives a height of about 99.88. This is floored to 99,
    // and the image is redrawn at scale 1.
    auto wide = EditStudyCardViewController::downscaledImage(picture(851, 100));
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(Size(850, 99), wide->size());
    EXPECT_EQ(1.0, wide->scale());
    // A null image gives null back.
    EXPECT_EQ(nullptr, EditStudyCardViewController::downscaledImage(nullptr));
}

class EditStudyCardImagesTest : public EditStudyCardTest {
protected:
    // A separate temporary folder for the photo library, so its pictures stay apart from the files
    // under dir.
    memorant_test::TempDir photos;

    // Opens the source sheet; returns the placeholder's id.
    std::string openSourceSheet() {
        // The photo button inserts a placeholder at the caret and opens the source sheet. The
        // sheet is the one held as the formatting pop-up.
        editor->insertPhoto(toolbarItem(12));
        advance(0.5);
        EXPECT_NE(nullptr, std::dynamic_pointer_cast<AlertController>(editor->formattingOptionsPopupViewController()));
        const auto id = editor->temporaryImageInsertionPointMarkerId();
        EXPECT_TRUE(id.has_value());
        // Returns an empty id after a failed expectation, so the caller's later checks still run.
        return id.value_or("");
    }
    void choose(const std::string& title) {
        auto sheet = std::dynamic_pointer_cast<AlertController>(editor->presentedViewController());
        ASSERT_NE(nullptr, sheet);
        ASSERT_TRUE(UIDriver::tapAlertAction(*sheet, title));
        advance(0.5);
    }
    std::string removal(const std::string& id) {
        // The exact script the editor evaluates to remove a placeholder. The id is placed between
        // backticks.
        return "(function(){ window.fcEditor.deleteInsertImagePlaceholderWithId(`" + id + "`);})();";
    }
    void writePNG(const std::string& path, double width, double height) {
        ASSERT_TRUE(picture(width, height)->writePNG(path));
    }
};

TEST_F(EditStudyCardImagesTest, TheSheetPutsAPlaceholderAtTheCaretAndEveryWayOutRemovesIt) {
    addCards(1);
    edit(0);
    const auto id = openSourceSheet();
    // The placeholder's id is 32 characters long. The insertion script embeds it as a 10 by 10
    // image with the placeholder class.
    EXPECT_EQ(32u, id.size());
    EXPECT_EQ(
        "(function(){ window.fcEditor.insertHtmlSnippet(`<img width=\"10\" height=\"10\" "
        "class=\"fcInsertSoonImagePlaceholder\" id=\"" +
            id + "\">`);})();",
        page().lastEvaluatedScript());
    // Only the sources there are: no camera, and no photo library without its folder.
    auto titles = [&] {
        // Collects the action titles of whatever alert is presented. With no alert the list is
        // empty.
        std::vector<std::optional<std::string>> shown;
        auto sheet = std::dynamic_pointer_cast<AlertController>(editor->presentedViewController());
        if (sheet)
            for (const auto& action : sheet->actions()) shown.push_back(action->title());
        return shown;
    };
    // Without a photo library folder there are only two actions. The camera is never offered.
    EXPECT_EQ((std::vector<std::optional<std::string>>{"Insert from…", "Cancel"}), titles());
    choose("Cancel");
    EXPECT_EQ(removal(id), page().lastEvaluatedScript());
    EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId());
    EXPECT_EQ(nullptr, editor->formattingOptionsPopupViewController());
    // With a folder set, "Browse Photos" appears before "Insert from…".
    ImagePickerController::setPhotoLibraryFolder(photos.str());
    openSourceSheet();
    EXPECT_EQ((std::vector<std::optional<std::string>>{"Browse Photos", "Insert from…", "Cancel"}), titles());
    choose("Cancel");

    // A second tap on the photo button closes the sheet; a tap outside too.
    auto again = openSourceSheet();
    // Tapping the photo button again while the sheet is open closes it and removes that sheet's
    // placeholder.
    editor->insertPhoto(toolbarItem(12));
    advance(0.5);
    EXPECT_EQ(nullptr, editor->presentedViewController());
    EXPECT_EQ(removal(again), page().lastEvaluatedScript());

    // The photo library, cancelled.
    const auto cancelled = openSourceSheet();
    // The library picker accepts images only and allows no editing.
    choose("Browse Photos");
    auto picker = std::dynamic_pointer_cast<ImagePickerController>(editor->presentedViewController());
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ(std::vector<std::string>{kUTTypeImage}, picker->mediaTypes());
    EXPECT_FALSE(picker->allowsEditing());
    // Cancelling the picker removes the placeholder and dismisses the picker without storing
    // anything.
    picker->cancel();
    advance(0.5);
    EXPECT_EQ(removal(cancelled), page().lastEvaluatedScript());
    EXPECT_EQ(nullptr, editor->presentedViewController());
    EXPECT_TRUE(changes->attachments.empty());
}

TEST_F(EditStudyCardImagesTest, OnATabletTheSheetIsAPopoverAndATapOutsideRemovesThePlaceholder) {
    // The pad idiom makes the source sheet a popover anchored at the photo button.
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    addCards(1);
    edit(0);
    const auto id = openSourceSheet();
    auto sheet = editor->presentedViewController();
    ASSERT_NE(nullptr, sheet->popoverPresentationController());
    EXPECT_EQ(toolbarItem(12), sheet->popoverPresentationController()->barButtonItem());
    ASSERT_TRUE(UIDriver::tapOutsidePresentation(*sheet));
    advance(0.5);
    EXPECT_EQ(removal(id), page().lastEvaluatedScript());
    EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId());
    EXPECT_EQ(nullptr, editor->formattingOptionsPopupViewController());

    // The photo library's picker is a popover too; dismissing it removes the placeholder.
    ImagePickerController::setPhotoLibraryFolder(photos.str());
    // On a pad the library picker is kept as its own popover controller. Tapping outside it clears
    // that reference and removes the placeholder.
    const auto next = openSourceSheet();
    choose("Browse Photos");
    auto picker = editor->imagePickerPopoverViewController();
    ASSERT_NE(nullptr, picker);
    advance(0.5);
    ASSERT_EQ(picker, editor->presentedViewController());
    ASSERT_TRUE(UIDriver::tapOutsidePresentation(*picker));
    advance(0.5);
    EXPECT_EQ(removal(next), page().lastEvaluatedScript());
    EXPECT_EQ(nullptr, editor->imagePickerPopoverViewController());
    EXPECT_TRUE(backlogContains("Dismissed image picker popover"));
}

TEST_F(EditStudyCardImagesTest, APickedPhotoIsStoredAsAJPEGAttachmentAndReplacesThePlaceholder) {
    addCards(1);
    edit(0);
    ImagePickerController::setPhotoLibraryFolder(photos.str());
    // The picture is 1700 by 1000 points, twice the 850-point limit in width, so it is stored at
    // 850 by 500.
    writePNG(photos.file("a.png"), 1700, 1000);
    const auto id = openSourceSheet();
    choose("Browse Photos");
    auto picker = std::dynamic_pointer_cast<ImagePickerController>(editor->presentedViewController());
    ASSERT_NE(nullptr, picker);
    const auto before = page().evaluatedScripts().size();
    // Picking photo 0 stores it through the delegate and replaces the placeholder in one step.
    ASSERT_TRUE(picker->pickPhotoAtIndex(0));
    advance(0.5);
    ASSERT_EQ(1u, changes->attachments.size());
    const auto& [name, data] = changes->attachments[0];
    // The name is a 32-character id followed by ".jpg", 36 characters in all.
    EXPECT_EQ(36u, name.size());
    EXPECT_EQ(".jpg", name.substr(32));
    auto stored = imageWithJPEGData(data);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(Size(850, 500), stored->size());
    const auto scripts = scriptsSince(page(), before);
    // Only one script follows the pick: the placeholder is updated in place, so no removal is
    // needed.
    ASSERT_EQ(1u, scripts.size());  // nothing left to remove
    // Arguments after the source are two display dimensions and then the stored pixel size. Here
    // they are 425.0, 250.0 and then 850.0, 500.0. A 300 by 200 file below gets 300.0, 200.0
    // twice.
    EXPECT_EQ("window.fcEditor.updateInsertImagePlaceholder('" + id + "', 'card-attachment://" + name +
                  "', 425.0, 250.0, 850.0, 500.0)",
              scripts[0]);
    EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId());
    EXPECT_EQ(nullptr, editor->presentedViewController());
}

TEST_F(EditStudyCardImagesTest, ImageFilesThatCannotBeShownInsertNothingAndLeaveNoPlaceholder) {
    addCards(1);
    edit(0);
    writePNG(dir.file("good.png"), 300, 200);
    auto good = FileManager::defaultManager().contentsAtPath(dir.file("good.png"));
    ASSERT_TRUE(good);
    // The first half of a valid PNG, cut off mid-file.
    Data truncated(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(good->size() / 2));
    // A PNG header that claims 20,000 by 20,000 pixels (400 megapixels).
    Data huge(good->begin(), good->begin() + 33);
    // Byte offsets 16 and 20 hold the big-endian width and height fields of the PNG header chunk.
    // The 33 bytes kept are the signature plus that chunk.
    for (int at : {16, 20}) {
        huge[at] = 0x00, huge[at + 1] = 0x00, huge[at + 2] = 0x4E, huge[at + 3] = 0x20;
    }
    // Three unreadable files: bytes that are no image, a cut-off PNG, and a header that is too
    // large. Each must insert nothing and remove its placeholder.
    const std::vector<std::pair<const char*, Data>> files = {
        {"noise", dataFromString("not an image at all")}, {"truncated", truncated}, {"huge", huge}};
    // The menu is not presented, so each pick calls the document picker callback directly.
    editor->playsTheDocumentMenu = true;
    // Picks the file through "Insert from…"; returns the placeholder's id.
    auto pick = [&](const std::string& path) {
        const auto id = openSourceSheet();
        choose("Insert from…");
        EXPECT_EQ(id, editor->temporaryImageInsertionPointMarkerId());
        // The picked URL goes to the callback while the placeholder id is still set. The editor
        // must clear it on every outcome.
        editor->documentPickerDidPickDocumentAtURL(URL::fileURLWithPath(path));
        return id;
    };
    for (const auto& [what, bytes] : files) {
        const std::string path = dir.file(std::string(what) + ".bin");
        ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(path, bytes));
        const auto id = pick(path);
        EXPECT_EQ(removal(id), page().lastEvaluatedScript()) << what;
        EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId()) << what;
        EXPECT_TRUE(changes->attachments.empty()) << what;
    }
    // A path with no file makes reading fail. The error is logged and the placeholder is removed
    // as well.
    const auto id = pick(dir.file("missing.png"));
    EXPECT_TRUE(backlogContains("Error reading image: "));
    EXPECT_EQ(removal(id), page().lastEvaluatedScript());

    // A cancelled document menu leaves no placeholder.
    const auto cancelled = openSourceSheet();
    choose("Insert from…");
    editor->documentPickerWasCancelled();
    EXPECT_EQ(removal(cancelled), page().lastEvaluatedScript());

    // A good file is stored unchanged in size.
    const auto kept = openSourceSheet();
    // 300 points is under the 850-point limit, so the stored size matches the file's own size.
    choose("Insert from…");
    editor->documentPickerDidPickDocumentAtURL(URL::fileURLWithPath(dir.file("good.png")));
    ASSERT_EQ(1u, changes->attachments.size());
    EXPECT_NE(std::string::npos, page().lastEvaluatedScript()->find("'" + kept + "'"));
    EXPECT_NE(std::string::npos, page().lastEvaluatedScript()->find("300.0, 200.0, 300.0, 200.0)"));

    // Through the real menu: the image types, the browser's picker, the file.
    editor->playsTheDocumentMenu = false;
    // With the real menu, the presented menu offers the supported image types.
    openSourceSheet();
    choose("Insert from…");
    advance(0.5);
    auto menu = std::dynamic_pointer_cast<DocumentMenuViewController>(editor->presentedViewController());
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(FCCardImageSupport::supportedImageTypes(), menu->documentTypes());
    // Choosing the document browser place presents a document picker. Picking there stores a
    // second attachment and clears the placeholder.
    ASSERT_TRUE(menu->userDidSelectOption(DocumentMenuViewController::kDocumentBrowserPlaceTitle));
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<DocumentPickerViewController>(editor->presentedViewController());
    ASSERT_NE(nullptr, picker);
    ASSERT_TRUE(picker->userDidPickDocumentAtURL(URL::fileURLWithPath(dir.file("good.png"))));
    advance(0.5);
    EXPECT_EQ(2u, changes->attachments.size());
    EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId());
}

// However the "Insert from…" menu goes (a tap outside it, a second tap on the
// photo button, a place chosen and then given up), its placeholder goes too,
// and the photo button opens the source sheet again afterwards.
TEST_F(EditStudyCardImagesTest, TheInsertFromMenuLeavesNoPlaceholderHoweverItCloses) {
    // Each way out is checked with expectNoPlaceholder. It needs the removal script for the newest
    // id, no marker and nothing presented.
    addCards(1);
    edit(0);
    // The photo button sits on the keyboard's toolbar, which this screen
    // does not show: its action stands for the tap.
    auto photo = toolbarItem(12);
    ASSERT_NE(nullptr, photo);
    // Taps the photo button and "Insert from…"; returns the menu.
    std::string id;
    // Records the id of each newly opened sheet in id, so expectNoPlaceholder compares against the
    // newest placeholder.
    auto openMenu = [&]() -> std::shared_ptr<DocumentMenuViewController> {
        id = openSourceSheet();
        choose("Insert from…");
        advance(0.5);
        return std::dynamic_pointer_cast<DocumentMenuViewController>(editor->presentedViewController());
    };
    auto expectNoPlaceholder = [&](const char* how) {
        EXPECT_EQ(removal(id), page().lastEvaluatedScript()) << how;
        EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId()) << how;
        EXPECT_EQ(nullptr, editor->presentedViewController()) << how;
    };

    auto menu = openMenu();
    ASSERT_NE(nullptr, menu);
    // A popover on a phone too, anchored at the photo button.
    EXPECT_EQ(ModalPresentationStyle::Popover,
              menu->presentationController()->adaptedPresentationStyle(window->traitCollection()));
    // The menu's adapted style stays popover at the window's traits, anchored at the photo button
    // itself.
    EXPECT_EQ(photo, menu->popoverPresentationController()->barButtonItem());
    ASSERT_TRUE(UIDriver::tapOutsidePresentation(*menu));
    advance(0.5);
    expectNoPlaceholder("tap outside");

    // A second tap on the photo button with the menu open closes it and removes its placeholder.
    ASSERT_NE(nullptr, openMenu());
    editor->insertPhoto(photo);
    advance(0.5);
    expectNoPlaceholder("second tap");

    menu = openMenu();
    ASSERT_NE(nullptr, menu);
    // Choosing a place and then cancelling the document picker must also clean up.
    ASSERT_TRUE(menu->userDidSelectOption(DocumentMenuViewController::kDocumentBrowserPlaceTitle));
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<DocumentPickerViewController>(editor->presentedViewController());
    ASSERT_NE(nullptr, picker);
    ASSERT_TRUE(picker->userDidCancel());
    advance(0.5);
    expectNoPlaceholder("picker cancelled");

    openSourceSheet();
    choose("Cancel");
}

// The placeholder stands in the page only: the HTML the page sends while it
// is there reaches the card without it, and going on to another card gives
// up the choice, so that a file picked afterwards is stored nowhere.
TEST_F(EditStudyCardImagesTest, APlaceholderNeverReachesACardAndAnotherCardEndsTheChoice) {
    addCards(2);
    edit(0);
    auto post = [&](const std::string& html) {
        page().postMessage(EditStudyCardViewController::kHandlerName,
                           call("handleEditorInputChanged", {"bottom-editor", html}));
        drainMainLoop();
    };
    const auto id = openSourceSheet();
    // HTML that contains the placeholder reaches the card with that image removed, so the card
    // keeps "A0 and more".
    post("A0 and more<img width=\"10\" height=\"10\" class=\"fcInsertSoonImagePlaceholder\" id=\"" + id + "\">");
    EXPECT_EQ("A0 and more", studyCard(0)->bottom());
    // The placeholder is also found when the tag is upper case, when the class is one of several,
    // and when the attributes come in another order. Other images stay.
    post("<IMG class=\"x fcInsertSoonImagePlaceholder\" id=\"" + id + "\" width=10>A0<img src=\"a.png\">");
    EXPECT_EQ("A0<img src=\"a.png\">", studyCard(0)->bottom());
    choose("Insert from…");
    advance(0.5);
    auto menu = std::dynamic_pointer_cast<DocumentMenuViewController>(editor->presentedViewController());
    ASSERT_NE(nullptr, menu);
    ASSERT_TRUE(menu->userDidSelectOption(DocumentMenuViewController::kDocumentBrowserPlaceTitle));
    advance(0.5);
    ASSERT_NE(nullptr, std::dynamic_pointer_cast<DocumentPickerViewController>(editor->presentedViewController()));

    // Showing another card drops the marker and dismisses the document picker.
    edit(1);
    EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId());
    EXPECT_EQ(nullptr, editor->presentedViewController());
    writePNG(dir.file("late.png"), 30, 20);
    // A file delivered after that is neither stored nor inserted in the new page.
    editor->documentPickerDidPickDocumentAtURL(URL::fileURLWithPath(dir.file("late.png")));
    EXPECT_TRUE(changes->attachments.empty());
    EXPECT_FALSE(anyScriptContains(page(), "updateInsertImagePlaceholder"));
}

TEST_F(EditStudyCardImagesTest, WithoutAChangeDelegateTheImageIsNotShownEither) {
    addCards(1);
    // The delegate is empty while a card is shown, so a picked image has nowhere to be stored.
    editor->showCardEditor(0, false, false, false, presenter, std::weak_ptr<DeckChangeDelegate>());
    advance(0.5);
    const auto id = openSourceSheet();
    // The image is refused before any attachment is made. The placeholder is removed and the
    // refusal is logged.
    editor->insertImage(picture(100, 50));
    EXPECT_EQ(removal(id), page().lastEvaluatedScript());
    EXPECT_EQ(std::nullopt, editor->temporaryImageInsertionPointMarkerId());
    EXPECT_FALSE(anyScriptContains(page(), "updateInsertImagePlaceholder"));
    EXPECT_TRUE(backlogContains("The image cannot be stored"));
}

TEST_F(EditStudyCardImagesTest, PasteInsertsThePasteboardsTextOrItsRTFAsPlainHTML) {
    addCards(1);
    edit(0);
    // Posts the page's paste call and drains the main loop. lastCall then skips the reply to that
    // call.
    auto paste = [&] {
        page().postMessage(EditStudyCardViewController::kHandlerName, call("pasteClean"));
        drainMainLoop();
    };
    auto insertion = [](const std::string& html) {
        return "(function(){ window.fcEditor.insertHtmlSnippet(`" + html + "`);})();";
    };
    // The text is escaped for HTML: the apostrophe becomes &#x27;, and <, > and & become entities.
    // Each of CRLF, CR and LF becomes one <br/>.
    Pasteboard::generalPasteboard().setString("it's\r\nok\rnow\n<b>&");
    paste();
    EXPECT_EQ(insertion("it&#x27;s<br/>ok<br/>now<br/>&lt;b&gt;&amp;"), lastCall(page()));

    // An item holding only the plain-text type is pasted as that text.
    Pasteboard::generalPasteboard().setItem({{Pasteboard::kPlainTextType, dataFromString("plain")}});
    paste();
    EXPECT_EQ(insertion("plain"), lastCall(page()));

    // RTF is reduced to plain text. The \'e9 hex escape becomes é, bold markup is dropped, and
    // \par becomes <br/>.
    Pasteboard::generalPasteboard().setItem(
        {{Pasteboard::kRTFType, dataFromString("{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Caf\\'e9 \\b bold\\b0\\par "
                                               "line}")}});
    paste();
    EXPECT_EQ(insertion("Café bold<br/>line"), lastCall(page()));

    // From here on no insertion may appear. This covers an RTF group that never closes and an item
    // holding only PNG data.
    const auto count = page().evaluatedScripts().size();
    Pasteboard::generalPasteboard().setItem({{Pasteboard::kRTFType, dataFromString("{\\rtf1 open")}});
    paste();
    Pasteboard::generalPasteboard().setItem({{"public.png", Data{1, 2, 3}}});
    paste();
    EXPECT_FALSE(anyScriptContains(page(), "insertHtmlSnippet", count));
}

}  // namespace

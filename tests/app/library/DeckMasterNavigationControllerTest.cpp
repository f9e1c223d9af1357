/*
 * Checks the deck's split view: a master navigation stack holding the card list, and a detail
 * navigation controller with the card editor, across collapse and expand. A test storyboard pairs
 * DeckContentStandIn, which acts as the card list and counts editor setups and new details, with
 * the real split scenes. LibraryStandIn presents the split full screen and answers each collapse
 * with `deckSplitViewDropsSecondary`, recording every answer. The fixture switches the device
 * idiom between pad and phone and drains the main loop, which collapses or expands the split.
 * Table-driven tests check the drop rule and the two lookups of DeckMasterNavigationController
 * directly.
 */
#include <gtest/gtest.h>

#include "app/cards/DeckSplitScenes.h"
#include "app/cards/EditStudyCardViewController.h"
#include "app/library/DeckLibrarySplitViewCollapse.h"
#include "app/library/DeckMasterNavigationController.h"
#include "model/FCCard.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/tables/TableViewController.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

using Kind = EditStudyCardPresentationMode::Kind;

// Deck content on the master side, as the card list behaves towards the
// editor: rows of cards, optionally a last row that opens a group (another
// such list, pushed); a tapped card shows in the editor, which is the
// detail's while two columns show and a new detail pushed here while one
// does. It counts the editors it configures.
class DeckContentStandIn : public TableViewController, public DeckMasterContentViewController {
public:
    // The same name registers the scene and instantiates the group's list when the group row is
    // tapped.
    static constexpr const char* kScene = "DeckContentStandIn";

    std::vector<std::shared_ptr<FCStudyCard>> cards;
    std::vector<std::shared_ptr<FCStudyCard>> groupCards;  // non-empty: the last row opens them
    std::optional<std::int64_t> selectedCard;              // the row of the card last tapped
    // `configured` counts every editor setup, including those the master asks for when this list
    // becomes visible again. `detailsMade` counts new detail navigation controllers only.
    int configured = 0;
    int detailsMade = 0;

    // Instantiates from the list's own storyboard, so the detail comes from the test's split
    // scenes. The cast assumes the detail scene's top controller is the card editor.
    std::shared_ptr<NavigationController> instantiateDeckDetailEditor() override {
        ++detailsMade;
        auto detail = storyboard()->instantiate<NavigationController>(kDeckDetailViewControllerScene);
        configureEditor(static_cast<EditStudyCardViewController&>(*detail->topViewController()));
        return detail;
    }

    // With a selected row the editor edits that card at that index; for example, after tapping row
    // 1 it gets `cardEditor(cards[1], 1, false, false)`. With no selection it shows the cover.
    void configureEditor(EditStudyCardViewController& editor) override {
        ++configured;
        if (selectedCard)
            editor.setPresentationMode(
                EditStudyCardPresentationMode::cardEditor(cards[*selectedCard], *selectedCard, false, false));
        else
            editor.setPresentationMode(EditStudyCardPresentationMode::coverCard(nullptr));
    }

    std::int64_t numberOfSectionsInTableView(TableView&) override { return 1; }
    // With three cards and a group there are four rows, and row 3 opens the group.
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override {
        return static_cast<std::int64_t>(cards.size() + (groupCards.empty() ? 0 : 1));
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override {
        // Plain cells are enough here, because the tests only tap rows.
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
    }
    // The group check is reached only when a group row exists. The pushed list gets the group's
    // cards and no group of its own, so it has no group row.
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override {
        auto master = std::static_pointer_cast<DeckMasterNavigationController>(navigationController());
        if (indexPath.row == static_cast<std::int64_t>(cards.size())) {
            auto group = storyboard()->instantiate<DeckContentStandIn>(kScene);
            group->cards = groupCards;
            master->pushViewController(group, true);
            return;
        }
        // The selection is stored first, because `configureEditor` reads it.
        selectedCard = indexPath.row;
        // When a detail can be found (the split's secondary, or the detail on top of the stack
        // while collapsed), the editor is reconfigured in place.
        if (auto detail = master->detailNavigationController(*enclosingSplitViewController(*this))) {
            configureEditor(static_cast<EditStudyCardViewController&>(*detail->topViewController()));
            return;
        }
        // With no detail found (one column, list on top), a new detail is pushed, and
        // `detailsMade` counts it.
        master->pushViewController(instantiateDeckDetailEditor(), true);
    }
};

// The library's part: presents the deck's split view and decides collapses.
class LibraryStandIn : public ViewController, public SplitViewControllerDelegate {
public:
    std::shared_ptr<SplitViewController> presented;
    std::vector<bool> answers;

    // Each collapse appends its answer; true means the secondary is dropped rather than kept on
    // the master stack.
    bool collapseSecondaryViewController(SplitViewController&, ViewController& secondary, ViewController&) override {
        answers.push_back(deckSplitViewDropsSecondary(secondary));
        return answers.back();
    }

    // Each call builds a new split from the test storyboard. `shared_from_this` requires this
    // object to be owned by a shared_ptr, as the fixture does. The cards go into the list before
    // presentation, so its first load already shows them.
    void presentDeck(std::vector<std::shared_ptr<FCStudyCard>> cards, std::vector<std::shared_ptr<FCStudyCard>> group) {
        presented = Storyboard::storyboardWithName("DeckScenesTest")
                        ->instantiate<SplitViewController>(kDeckSplitViewControllerScene);
        presented->setPreferredDisplayMode(SplitViewControllerDisplayMode::OneBesideSecondary);
        presented->setDelegate(std::dynamic_pointer_cast<SplitViewControllerDelegate>(shared_from_this()));
        auto list = std::static_pointer_cast<DeckContentStandIn>(master()->viewControllers().front());
        list->cards = std::move(cards);
        list->groupCards = std::move(group);
        presented->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        presentViewController(presented, true);
    }
    // Valid only after `presentDeck`: the master is the split's first view controller.
    std::shared_ptr<DeckMasterNavigationController> master() const {
        return std::dynamic_pointer_cast<DeckMasterNavigationController>(presented->viewControllers().front());
    }
};

void defineStoryboard(Storyboard& s) {
    s.addScene<DeckContentStandIn>(DeckContentStandIn::kScene);
    addDeckSplitScenes(s, DeckContentStandIn::kScene);
}

// The static key gives every card a distinct key (1, 2, 3, …). It keeps counting across tests,
// because fixture members are rebuilt for each test.
std::shared_ptr<FCStudyCard> card(const std::string& top) {
    static std::int64_t key = 0;
    return FCStudyCard::studyCardWithTop(top, "answer", ++key);
}

// Expects the detail to be a navigation controller topped by the card editor and records a failure
// otherwise.
EditStudyCardViewController& editorOf(const std::shared_ptr<ViewController>& detail) {
    auto navigation = std::dynamic_pointer_cast<NavigationController>(detail);
    EXPECT_TRUE(navigation);
    auto editor = std::dynamic_pointer_cast<EditStudyCardViewController>(navigation->topViewController());
    EXPECT_TRUE(editor);
    return *editor;
}

}  // namespace

class DeckSplitViewTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // The test storyboard exists only during each test; TearDown removes it.
        Storyboard::registerStoryboard("DeckScenesTest", defineStoryboard);
    }
    void TearDown() override {
        // Hides every window, including the one holding the presented split, so nothing stays
        // visible for the next test.
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        Storyboard::unregisterStoryboard("DeckScenesTest");
        UITest::TearDown();
    }

    // The idiom is set before the window shows, so the split starts collapsed on phone and
    // expanded on pad. Advancing by one transition lets the presentation finish on the virtual
    // clock.
    void openDeck(UserInterfaceIdiom idiom) {
        Device::current().setUserInterfaceIdiom(idiom);
        window = std::make_shared<Window>();
        window->setRootViewController(library);
        window->makeKeyAndVisible();
        drainMainLoop();
        library->presentDeck(cards, group);
        advance(ViewController::kTransitionDuration);
        split = library->presented;
        master = library->master();
        list = std::static_pointer_cast<DeckContentStandIn>(master->viewControllers().front());
    }
    void turnTo(UserInterfaceIdiom idiom) {
        Device::current().setUserInterfaceIdiom(idiom);
        // Draining the main loop lets the size change reach the split, which collapses or expands.
        drainMainLoop();
    }

    // Three cards plus a one-card group make four rows in the deck's list.
    std::vector<std::shared_ptr<FCStudyCard>> cards{card("uno"), card("dos"), card("tres")};
    std::vector<std::shared_ptr<FCStudyCard>> group{card("cuatro")};
    std::shared_ptr<LibraryStandIn> library = std::make_shared<LibraryStandIn>();
    std::shared_ptr<Window> window;
    std::shared_ptr<SplitViewController> split;
    std::shared_ptr<DeckMasterNavigationController> master;
    std::shared_ptr<DeckContentStandIn> list;
};

TEST_F(DeckSplitViewTest, TheSceneIsASplitOfTheMasterWithTheCardListAndADetailEditor) {
    // On pad the split shows two columns, and the master acts as its own delegate.
    openDeck(UserInterfaceIdiom::Pad);
    EXPECT_EQ(split, UIDriver::topViewController(*window));
    ASSERT_EQ(2u, split->viewControllers().size());
    EXPECT_EQ(SplitViewControllerDisplayMode::OneBesideSecondary, split->preferredDisplayMode());
    EXPECT_EQ(library, split->delegate().lock());
    ASSERT_TRUE(master);
    EXPECT_EQ(master, master->delegate().lock());
    EXPECT_EQ(std::dynamic_pointer_cast<DeckMasterContentViewController>(list), master->masterContentViewController());
    EXPECT_EQ(split->viewControllers()[1], master->detailNavigationController(*split));
    EXPECT_EQ(Kind::blank, editorOf(split->viewControllers()[1]).presentationMode().kind());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(editorOf(split->viewControllers()[1]).isVisible());
    EXPECT_EQ(list->storyboard(), editorOf(split->viewControllers()[1]).storyboard());
}

TEST_F(DeckSplitViewTest, AnEditedCardSurvivesACollapseAndComesBackWithoutAnimation) {
    openDeck(UserInterfaceIdiom::Pad);
    auto detail = split->viewControllers()[1];
    // Tapping while two columns show reconfigures the existing detail instead of pushing one.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath::forRow(1, 0)));
    const auto* editing = editorOf(detail).presentationMode().asCardEditor();
    ASSERT_TRUE(editing);
    EXPECT_EQ(cards[1], editing->card);
    EXPECT_EQ(1, editing->index);

    // The width turns compact: the library keeps the editor, which lies on
    // top of the master stack now.
    turnTo(UserInterfaceIdiom::Phone);
    // One collapse so far, answered "keep", because the editor is editing a card.
    EXPECT_EQ(std::vector<bool>{false}, library->answers);
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(detail, master->topViewController());
    EXPECT_EQ(detail, master->detailNavigationController(*split));
    EXPECT_TRUE(editorOf(detail).isVisible());
    EXPECT_EQ(Kind::cardEditor, editorOf(detail).presentationMode().kind());

    // Regular again: the same detail goes back to the secondary side, popped
    // without animation (done before the clock moves).
    const int configuredBefore = list->configured;
    turnTo(UserInterfaceIdiom::Pad);
    EXPECT_FALSE(split->isCollapsed());
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{master, detail}), split->viewControllers());
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{list}, master->viewControllers());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(editorOf(detail).isVisible());
    EXPECT_EQ(split, detail->parentViewController());
    // Expanding moved the same detail back to the secondary side, so no new detail was
    // instantiated.
    EXPECT_EQ(0, list->detailsMade);
    EXPECT_EQ(cards[1], editorOf(detail).presentationMode().asCardEditor()->card);
    // Showing the list again on the master side refreshed the editor.
    EXPECT_EQ(configuredBefore + 1, list->configured);
}

TEST_F(DeckSplitViewTest, MovingBetweenListsRefreshesTheEditorOnlyWhileTwoColumnsShow) {
    openDeck(UserInterfaceIdiom::Pad);
    auto detail = split->viewControllers()[1];
    // Selects the third card, so the list's `selectedCard` is 2.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath::forRow(2, 0)));

    // Into the group: the group's list (nothing selected) shows the cover.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath::forRow(3, 0)));
    advance(ViewController::kTransitionDuration);
    auto groupList = std::dynamic_pointer_cast<DeckContentStandIn>(master->topViewController());
    ASSERT_TRUE(groupList);
    // The group list was configured once when it became the master content; having no selection,
    // it chose the cover.
    EXPECT_EQ(1, groupList->configured);
    EXPECT_EQ(std::dynamic_pointer_cast<DeckMasterContentViewController>(groupList),
              master->masterContentViewController());
    EXPECT_EQ(Kind::coverCard, editorOf(detail).presentationMode().kind());

    // And back: the deck's list shows its selected card again.
    ASSERT_TRUE(UIDriver::tapBackButton(*master));
    advance(ViewController::kTransitionDuration);
    // Popping back made the deck's list the master content again, which reconfigured the editor
    // with its selected card.
    EXPECT_EQ(cards[2], editorOf(detail).presentationMode().asCardEditor()->card);

    // Collapsed while the group shows the cover: the detail is dropped.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath::forRow(3, 0)));
    advance(ViewController::kTransitionDuration);
    groupList = std::dynamic_pointer_cast<DeckContentStandIn>(master->topViewController());
    turnTo(UserInterfaceIdiom::Phone);
    // This test's only collapse is answered "drop", because the editor showed the cover.
    EXPECT_EQ(std::vector<bool>{true}, library->answers);
    EXPECT_EQ(nullptr, detail->parentViewController());
    EXPECT_EQ(groupList, master->topViewController());
    EXPECT_EQ(nullptr, master->detailNavigationController(*split));

    // Back to the deck's list in one column: no editor is touched.
    const int listConfigured = list->configured;
    const int groupConfigured = groupList->configured;
    ASSERT_TRUE(UIDriver::tapBackButton(*master));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(listConfigured, list->configured);
    EXPECT_EQ(groupConfigured, groupList->configured);

    // Regular again: a fresh detail from the scene, for the selected card.
    turnTo(UserInterfaceIdiom::Pad);
    // No detail existed while collapsed, so expanding made a fresh one through
    // `instantiateDeckDetailEditor`. The list's selection, still 2, is shown.
    EXPECT_EQ(1, list->detailsMade);
    ASSERT_EQ(2u, split->viewControllers().size());
    auto fresh = split->viewControllers()[1];
    EXPECT_NE(detail, fresh);
    EXPECT_EQ(kDeckDetailViewControllerScene, fresh->storyboardIdentifier());
    EXPECT_EQ(cards[2], editorOf(fresh).presentationMode().asCardEditor()->card);
    EXPECT_TRUE(editorOf(fresh).isVisible());
}

TEST_F(DeckSplitViewTest, OpenedInACompactWidthTheBlankDetailIsDroppedAndATappedCardIsPushed) {
    openDeck(UserInterfaceIdiom::Phone);
    // Opened on phone, the split collapses at once, and its blank detail is dropped.
    EXPECT_EQ(std::vector<bool>{true}, library->answers);
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{list}, master->viewControllers());
    EXPECT_EQ(nullptr, master->detailNavigationController(*split));

    // While collapsed with the list on top no detail is found, so the tap pushes a new one.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath::forRow(1, 0)));
    advance(ViewController::kTransitionDuration);
    auto detail = master->topViewController();
    EXPECT_EQ(detail, master->detailNavigationController(*split));
    EXPECT_EQ(cards[1], editorOf(detail).presentationMode().asCardEditor()->card);
    EXPECT_TRUE(editorOf(detail).isVisible());

    turnTo(UserInterfaceIdiom::Pad);
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{master, detail}), split->viewControllers());
    // The pushed detail moved to the secondary side on expanding, so `detailsMade` stays at the
    // single push.
    EXPECT_EQ(1, list->detailsMade);
}

// Only the card-editor mode keeps the secondary, whatever its index or read-only flags. Anything
// else, including a secondary that is not a navigation controller, is dropped.
TEST(DeckSplitViewCollapse, OnlyAnEditorEditingACardIsKept) {
    auto editorIn = [](EditStudyCardPresentationMode mode) -> std::shared_ptr<ViewController> {
        auto editor = std::make_shared<EditStudyCardViewController>();
        editor->setPresentationMode(std::move(mode));
        return std::make_shared<NavigationController>(editor);
    };
    auto studyCard = FCStudyCard::studyCardWithTop("q", "a", 7);
    const struct {
        const char* what;
        std::shared_ptr<ViewController> secondary;
        bool drops;
    } cases[] = {
        {"no navigation controller", std::make_shared<EditStudyCardViewController>(), true},
        {"an empty navigation controller", std::make_shared<NavigationController>(), true},
        {"another screen on top", std::make_shared<NavigationController>(std::make_shared<ViewController>()), true},
        {"a card being edited", editorIn(EditStudyCardPresentationMode::cardEditor(studyCard, 3, false, false)), false},
        {"a read-only solo card", editorIn(EditStudyCardPresentationMode::cardEditor(studyCard, 0, true, true)), false},
        {"the cover", editorIn(EditStudyCardPresentationMode::coverCard(nullptr)), true},
        {"a single card sheet", editorIn(EditStudyCardPresentationMode::singleCardModalEditor(studyCard, [] {})), true},
        {"nothing", editorIn(EditStudyCardPresentationMode::blank()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.drops, deckSplitViewDropsSecondary(*c.secondary));
    }
}

TEST(DeckMasterNavigation, TheDetailIsLookedUpInTheSplitViewOrOnTopOfTheStack) {
    auto content = std::make_shared<DeckContentStandIn>();
    auto detail = std::make_shared<NavigationController>(std::make_shared<EditStudyCardViewController>());
    // `secondary` decides between the expanded lookup (the split's second controller) and the
    // collapsed one (the top of the master stack).
    const struct {
        const char* what;
        std::vector<std::shared_ptr<ViewController>> stack;
        std::shared_ptr<ViewController> secondary;  // null: collapsed
        std::shared_ptr<NavigationController> expected;
    } cases[] = {
        {"expanded", {content}, detail, detail},
        {"expanded, a secondary that is no navigation controller",
         {content},
         std::make_shared<EditStudyCardViewController>(),
         nullptr},
        {"collapsed, content on top", {content}, nullptr, nullptr},
        {"collapsed, the detail on top", {content, detail}, nullptr, detail},
        {"collapsed, another screen on top", {content, std::make_shared<ViewController>()}, nullptr, nullptr},
        {"collapsed, an empty stack", {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto master = std::make_shared<DeckMasterNavigationController>();
        master->setViewControllers(c.stack, false);
        auto split = std::make_shared<SplitViewController>();
        split->setViewControllers(c.secondary ? std::vector<std::shared_ptr<ViewController>>{master, c.secondary}
                                              : std::vector<std::shared_ptr<ViewController>>{master});
        EXPECT_EQ(c.expected, master->detailNavigationController(*split));
        // `content` and `detail` are shared by every case, so both containers are emptied to
        // detach them before the next case adds them elsewhere.
        split->setViewControllers({});
        master->setViewControllers({}, false);
    }
}

TEST(DeckMasterNavigation, TheMasterContentIsTheDeckContentNearestTheTop) {
    auto root = std::make_shared<DeckContentStandIn>();
    auto group = std::make_shared<DeckContentStandIn>();
    auto master = std::make_shared<DeckMasterNavigationController>(root);
    EXPECT_EQ(std::dynamic_pointer_cast<DeckMasterContentViewController>(root), master->masterContentViewController());
    // A plain controller on top is skipped, and the group, being nearer the top than the root,
    // wins.
    master->setViewControllers({root, group, std::make_shared<ViewController>()}, false);
    EXPECT_EQ(std::dynamic_pointer_cast<DeckMasterContentViewController>(group), master->masterContentViewController());
}

TEST(DeckMasterNavigationDeathTest, NoDeckContentOnTheStackStopsTheApp) {
    // The "threadsafe" style reruns the death test in a fresh process, which avoids forking a
    // process whose UI state is already set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto master = std::make_shared<DeckMasterNavigationController>(std::make_shared<ViewController>());
    // The expected text is a regular expression, so the sentence's final period is escaped.
    EXPECT_DEATH(master->masterContentViewController(),
                 "Fatal error: No DeckMasterContentViewController on master navigation view controller's stack\\.: "
                 "file DeckMasterNavigationController");
}

/*
 * Tests a table view controller shown in a navigation controller inside a window. The tests cover
 * bar insets, row moves while editing, recorded row updates, tap recognisers on rows, trait-change
 * callbacks, a segmented control and a search bar's delegate. Names serves the rows from its names
 * vector, rewrites that vector when the table commits a move, and logs move and trait callbacks so
 * the tests can check their order. The fixture builds the controller, navigation controller and
 * window in SetUp and drains the main loop before any test reads layout.
 */
#include <gtest/gtest.h>

#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/TransitionCoordinator.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/tables/TableViewController.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// A list of names that can be reordered; it records what it hears.
class Names : public TableViewController {
public:
    // The rows' data in display order; moveRowAtIndexPath rewrites it so the vector and the table
    // keep the same order.
    std::vector<std::string> names{"a", "b", "c", "d"};
    // One "move from to" entry for each move the table commits; the editing test expects a refused
    // move and a move kept in place to add nothing here.
    std::vector<std::string> events;
    // When true, the target delegate answers every proposed destination with the source row, so a
    // drag leaves the row where it was.
    bool keepInPlace = false;
    // Trait callbacks in the order they arrive, including the alongside block's run, so the trait
    // test can compare the whole sequence.
    std::vector<std::string> traitEvents;

    void viewDidLoad() override { tableView()->registerClass<TableViewCell>("Cell"); }
    std::int64_t numberOfSectionsInTableView(TableView&) override { return 1; }
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return std::ssize(names); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("Cell", p);
        cell->textLabel()->setText(names[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    // Row 3 can never move; with the four starting names that is "d", the last row.
    bool canMoveRowAtIndexPath(TableView&, const IndexPath& p) override { return p.row != 3; }
    // Erases before inserting, so to.row indexes the list after removal: moving 0 to 2 in a b c d
    // gives b c d and then b c a d, as the editing test expects.
    void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
        events.push_back("move " + std::to_string(from.row) + " " + std::to_string(to.row));
        auto name = names[static_cast<std::size_t>(from.row)];
        names.erase(names.begin() + from.row);
        names.insert(names.begin() + to.row, name);
    }
    IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath& from,
                                                       const IndexPath& proposed) override {
        return keepInPlace ? from : proposed;
    }
    // Logs the incoming style, then registers an alongside block; the trait test expects that
    // block to run before traitCollectionDidChange.
    void willTransitionToTraitCollection(const TraitCollection& traits,
                                         const std::shared_ptr<ViewControllerTransitionCoordinator>& c) override {
        traitEvents.push_back(traits.userInterfaceStyle == UserInterfaceStyle::Dark ? "will dark" : "will light");
        c->animateAlongsideTransition([this] { traitEvents.push_back("alongside"); });
    }
    void traitCollectionDidChange(const std::optional<TraitCollection>&) override { traitEvents.push_back("did"); }
};

class TableEditingTest : public UITest {
protected:
    // The root controller is set before the window is shown, and the drain lets layout settle so
    // insets and offsets hold their final values when tests read them.
    void SetUp() override {
        names = std::make_shared<Names>();
        navigation = std::make_shared<NavigationController>(names);
        window = std::make_shared<Window>(Rect(0, 0, 390, 844));
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        drainMainLoop();
    }
    void TearDown() override {
        // Takes the window off screen before the base fixture tears down.
        window->setHidden(true);
        UITest::TearDown();
    }
    std::shared_ptr<Names> names;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(TableEditingTest, TheFirstRowsStartBelowTheNavigationBar) {
    auto table = names->tableView();
    const double barBottom = navigation->navigationBar()->frame().maxY();
    // The top layout guide, the content inset and the negated resting offset all equal the
    // navigation bar's bottom edge.
    EXPECT_DOUBLE_EQ(barBottom, names->topLayoutGuideLength());
    EXPECT_DOUBLE_EQ(-barBottom, table->contentOffset().y);
    EXPECT_DOUBLE_EQ(barBottom, table->adjustedContentInset().top);
    // Tapping row 0 taps the row, not the bar over it.
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 0}));
    EXPECT_EQ(IndexPath({0, 0}), table->indexPathForSelectedRow());
    // A drag cannot leave the content resting under the bar.
    UIDriver::pan(*window, Point{200, 300}, Point{0, 200});
    advance(1);
    EXPECT_DOUBLE_EQ(-barBottom, table->contentOffset().y);
    // Showing the toolbar insets the bottom.
    navigation->setToolbarHidden(false, false);
    EXPECT_DOUBLE_EQ(Toolbar::kHeight, table->barInsets().bottom);
    // With the bar hidden, the top inset and the resting offset both drop to 0.
    navigation->setNavigationBarHidden(true, false);
    EXPECT_DOUBLE_EQ(0, table->barInsets().top);
    EXPECT_DOUBLE_EQ(0, table->contentOffset().y);
}

TEST_F(TableEditingTest, RowsMoveWhereTheDelegateLetsThemWhileEditing) {
    auto table = names->tableView();
    // moveRow returns nullopt when the controller is not editing.
    EXPECT_EQ(std::nullopt, UIDriver::moveRow(*table, IndexPath{0, 0}, IndexPath{0, 2}));  // not editing
    names->setEditing(true, false);
    // Selects row 1 ("b") before the move, so the test can check that the selection follows its
    // row.
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    // Moving "a" from 0 to 2 shifts "b" from row 1 up to row 0, which is where the selection is
    // then expected.
    EXPECT_EQ(IndexPath({0, 2}), UIDriver::moveRow(*table, IndexPath{0, 0}, IndexPath{0, 2}));
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a", "d"}), names->names);
    EXPECT_EQ("a", table->cellForRowAtIndexPath(IndexPath{0, 2})->textLabel()->text());
    // The selected row moved up with the others.
    EXPECT_EQ(IndexPath({0, 0}), table->indexPathForSelectedRow());
    // A row that cannot move, a place outside the table, and a delegate that keeps the row.
    EXPECT_EQ(std::nullopt, UIDriver::moveRow(*table, IndexPath{0, 3}, IndexPath{0, 0}));
    // Row 4 lies past the last of the four rows, so the move is refused.
    EXPECT_EQ(std::nullopt, UIDriver::moveRow(*table, IndexPath{0, 0}, IndexPath{0, 4}));
    names->keepInPlace = true;
    // With keepInPlace set, the delegate returns the source, so the move ends at {0, 1} and logs
    // no event.
    EXPECT_EQ(IndexPath({0, 1}), UIDriver::moveRow(*table, IndexPath{0, 1}, IndexPath{0, 3}));
    EXPECT_EQ((std::vector<std::string>{"move 0 2"}), names->events);
}

TEST_F(TableEditingTest, RowChangesAreRecordedWithTheirAnimationAndBrackets) {
    auto table = names->tableView();
    // A reload outside any brackets is recorded with the flag false; the changes made inside
    // beginUpdates are recorded with it true.
    table->reloadRowsAtIndexPaths({IndexPath{0, 1}}, TableViewRowAnimation::None);
    table->beginUpdates();
    table->beginUpdates();
    // Each time, the data changes before the table is told, so the row counts agree with the
    // reported update.
    names->names.erase(names->names.begin());
    table->deleteRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::Fade);
    // The inner endUpdates only closes the nested bracket, so the table is still inside updates
    // until the outer one ends.
    table->endUpdates();
    EXPECT_TRUE(table->isInsideUpdates());
    names->names.push_back("e");
    table->insertRowsAtIndexPaths({IndexPath{0, 3}}, TableViewRowAnimation::Top);
    table->endUpdates();
    EXPECT_FALSE(table->isInsideUpdates());
    using Kind = TableViewRowUpdate::Kind;
    EXPECT_EQ((std::vector<TableViewRowUpdate>{
                  {Kind::Reload, {IndexPath{0, 1}}, TableViewRowAnimation::None, false},
                  {Kind::Delete, {IndexPath{0, 0}}, TableViewRowAnimation::Fade, true},
                  {Kind::Insert, {IndexPath{0, 3}}, TableViewRowAnimation::Top, true},
              }),
              table->recordedRowAnimations());
    // Clearing empties the record, so a test can isolate the updates of one step.
    table->clearRecordedRowAnimations();
    EXPECT_TRUE(table->recordedRowAnimations().empty());
}

TEST_F(TableEditingTest, ADoubleTapRecogniserTakesTheSecondTapOnly) {
    auto table = names->tableView();
    int singles = 0, doubles = 0;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    // With cancelsTouchesInView off, the single-tap recogniser fires and the row still receives
    // its touches, so the tap also selects the row.
    single->setCancelsTouchesInView(false);
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
    twice->setNumberOfTapsRequired(2);
    table->addGestureRecognizer(single);
    table->addGestureRecognizer(twice);
    auto cell = table->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_TRUE(UIDriver::tap(*cell));
    EXPECT_EQ(1, singles);
    EXPECT_EQ(0, doubles);
    EXPECT_EQ(IndexPath({0, 1}), table->indexPathForSelectedRow());
    // A double tap adds one to each count: the single recogniser takes the first tap and the
    // double recogniser takes the second.
    ASSERT_TRUE(UIDriver::doubleTap(*cell));
    EXPECT_EQ(2, singles);
    EXPECT_EQ(1, doubles);
}

TEST_F(TableEditingTest, ADoubleTapRecogniserThatDelaysTouchesKeepsTheFirstTapFromTheRow) {
    auto table = names->tableView();
    int doubles = 0;
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
    twice->setNumberOfTapsRequired(2);
    // delaysTouchesBegan holds touches back from the row while the recogniser might still succeed;
    // on a double tap it succeeds, so the row never sees them.
    twice->setDelaysTouchesBegan(true);
    auto cell = table->cellForRowAtIndexPath(IndexPath{0, 2});
    cell->addGestureRecognizer(twice);
    ASSERT_TRUE(UIDriver::doubleTap(*cell));
    EXPECT_EQ(1, doubles);
    EXPECT_FALSE(table->indexPathForSelectedRow()) << "the row was never selected";
    // A lone tap still reaches the row.
    ASSERT_TRUE(UIDriver::tap(*cell));
    EXPECT_EQ(IndexPath({0, 2}), table->indexPathForSelectedRow());
    EXPECT_EQ(1, doubles);
}

TEST_F(TableEditingTest, ATraitChangeRunsTheAlongsideBlocksAtOnceBeforeTellingOfIt) {
    // Changing the main screen's style reaches Names through the window and navigation controller,
    // which triggers the callbacks logged in traitEvents.
    Screen::main().setUserInterfaceStyle(UserInterfaceStyle::Dark);
    EXPECT_EQ((std::vector<std::string>{"will dark", "alongside", "did"}), names->traitEvents);
}

TEST(SegmentedControl, AUsersChoiceSendsValueChangedAndCodeSendsNothing) {
    SegmentedControl control({"None", "Boxes"});
    int changes = 0;
    // The target counts value-changed events only.
    control.addTarget([&](Control&) { ++changes; }, ControlEventValueChanged);
    EXPECT_EQ(SegmentedControl::kNoSegment, control.selectedSegmentIndex());
    // A selection made from code sends no event; only userSelectSegment reports one.
    control.setSelectedSegmentIndex(1);
    EXPECT_EQ(0, changes);
    EXPECT_TRUE(control.userSelectSegment(0));
    EXPECT_EQ(0, control.selectedSegmentIndex());
    EXPECT_EQ(1, changes);
    // Index 2 is past the two segments, so the user selection fails; a disabled control also
    // refuses any selection.
    EXPECT_FALSE(control.userSelectSegment(2));
    control.setEnabled(false);
    EXPECT_FALSE(control.userSelectSegment(1));
    EXPECT_EQ(0, control.selectedSegmentIndex());
    EXPECT_EQ(1, changes);
    // Inserting a segment at 0 shifts the selected segment from index 0 to 1.
    control.insertSegmentWithTitle("First", 0);
    EXPECT_EQ(1, control.selectedSegmentIndex());
    EXPECT_EQ("First", control.titleForSegmentAtIndex(0));
    // A title asked for past the last segment comes back as nullopt.
    EXPECT_EQ(std::nullopt, control.titleForSegmentAtIndex(3));
}

// The grouping control's titles in the widths it is shown at: whole at the
// regular size where they fit, whole on two lines at a size read with ease
// in the tablet's narrow column, and cut only where nothing else fits.
TEST(SegmentedControl, TitlesTooLongTakeTwoLinesBeforeShrinkingOutOfReach) {
    // Each case gives the control's frame, whether any title is expected to be cut, whether
    // segment 1 is expected on two lines, and the smallest font size allowed for that segment.
    struct Case {
        double width, height;
        bool cut;
        bool twoLines;
        double smallestSize;
    };
    // The legible size scales the 13-point base title size; the two cut or shrunk cases use the
    // minimum scale instead.
    const double legible = 13 * SegmentedControl::kLegibleTitleScale;
    // 358 by 28 fits every title whole at 11.5 points or more; 288 by 36 wraps "Spaced
    // Repetition"; 288 by 28 shrinks it on one line; 120 by 36 must cut.
    for (const Case& c : {Case{358, 28, false, false, 11.5}, Case{288, 36, false, true, legible},
                          Case{288, 28, false, false, 13 * SegmentedControl::kMinimumTitleScale},
                          Case{120, 36, true, false, 13 * SegmentedControl::kMinimumTitleScale}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SegmentedControl control({"None", "Spaced Repetition", "Difficulty", "Last Studied"});
        control.setFrame(Rect(0, 0, c.width, c.height));
        control.setSelectedSegmentIndex(1);
        bool cut = false;
        double right = 0;
        // Segments tile the width with no gaps, so each one starts at the previous one's right
        // edge, and each title rect stays inside its segment and the height.
        for (std::int64_t i = 0; i < control.numberOfSegments(); ++i) {
            cut = cut || control.isTitleCutForSegmentAtIndex(i);
            const Rect segment = control.rectForSegmentAtIndex(i);
            EXPECT_DOUBLE_EQ(right, segment.minX());
            right = segment.maxX();
            const Rect title = control.titleRectForSegmentAtIndex(i);
            EXPECT_GE(title.minX(), segment.minX());
            EXPECT_LE(title.maxX(), segment.maxX() + 1e-9);
            EXPECT_GE(title.minY(), 0);
            EXPECT_LE(title.maxY(), c.height);
        }
        // The segments together span exactly the frame's width.
        EXPECT_NEAR(c.width, right, 1e-9);
        EXPECT_EQ(c.cut, cut);
        // The height the titles ask for: one line's, or two lines' in the narrow column.
        if (c.height >= 36) {
            // Only a two-line title makes sizeThatFits ask for more than the standard height.
            EXPECT_EQ(c.twoLines, control.sizeThatFits(Size(c.width, 36)).height > SegmentedControl::kHeight);
        }
        EXPECT_GE(control.titleFontForSegmentAtIndex(1).pointSize(), c.smallestSize - 1e-9);
        // value_or("") makes a missing title count as having no line break.
        const std::string shown = control.displayedTitleForSegmentAtIndex(1).value_or("");
        if (c.twoLines)
            EXPECT_EQ("Spaced\nRepetition", shown);
        else
            EXPECT_EQ(std::string::npos, shown.find('\n'));
        // A title of one word stays on one line.
        EXPECT_EQ(std::string::npos, control.displayedTitleForSegmentAtIndex(2).value_or("").find('\n'));
    }
}

namespace {

// Records the search bar's delegate calls in order. mayBegin decides whether editing may start,
// and any text change of "!" is refused, so that typing fails and logs nothing.
struct SearchRecorder : SearchBarDelegate {
    std::vector<std::string> events;
    bool mayBegin = true;
    bool searchBarShouldBeginEditing(SearchBar&) override { return mayBegin; }
    void searchBarTextDidBeginEditing(SearchBar&) override { events.push_back("begin"); }
    void textDidChange(SearchBar&, const std::string& text) override { events.push_back("text " + text); }
    bool shouldChangeTextInRange(SearchBar&, Range, const std::string& text) override { return text != "!"; }
    void searchBarTextDidEndEditing(SearchBar& bar) override { events.push_back("end " + bar.text()); }
    void searchBarSearchButtonClicked(SearchBar&) override { events.push_back("search"); }
};

}  // namespace

TEST_F(TableEditingTest, ASearchBarTellsItsDelegateWhatTheUserDoes) {
    auto bar = SearchBar::make();
    names->view()->addSubview(bar);
    auto recorder = std::make_shared<SearchRecorder>();
    bar->setDelegate(recorder);
    recorder->mayBegin = false;
    // With mayBegin false the delegate vetoes, so the bar does not become first responder.
    EXPECT_FALSE(bar->becomeFirstResponder());
    recorder->mayBegin = true;
    ASSERT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(bar->isFirstResponder());
    auto& field = *bar->searchTextField();
    EXPECT_TRUE(UIDriver::typeText(field, "ab"));
    EXPECT_FALSE(UIDriver::typeText(field, "!"));
    // setText from code reaches the field without a "text" event, yet the end event later reads
    // "code".
    bar->setText(std::string("code"));  // not the user's: no report
    EXPECT_TRUE(UIDriver::pressReturn(field));
    // endEditing(true) makes the bar resign, which delivers the "end code" event.
    EXPECT_TRUE(names->view()->endEditing(true));
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_EQ((std::vector<std::string>{"begin", "text ab", "search", "end code"}), recorder->events);
    // Setting nullopt reads back as the empty string.
    bar->setText(std::nullopt);
    EXPECT_EQ("", bar->text());
}

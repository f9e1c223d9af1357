/*
 * Tests TableView on its own, with Rows acting as both data source and delegate. Rows serves names
 * from its sections vector, logs delegate calls as strings, counts cells made and heights asked,
 * and has switches that change its answers. The fixture's make builds a 320-point-wide table,
 * registers "Cell", sets Rows in both roles and reloads, so each test starts with cells already
 * laid out. The tests cover which rows get cells, scroll targets between bars, the offset after
 * rows are lost, cell reuse on reload, row heights, very long lists, selection, swipe actions,
 * update checks, and header and footer display.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Error.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/tables/TableView.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// Rows of names in sections; the delegate side records what it hears.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    // One vector of names per section; by default a single section holds five rows.
    std::vector<std::vector<std::string>> sections{{"a", "b", "c", "d", "e"}};
    // Delegate calls logged as strings; take returns them and empties the list, so each check sees
    // only the latest step.
    std::vector<std::string> events;
    // Rows in this set answer false to shouldHighlight, and a tap on them selects nothing.
    std::set<IndexPath> unhighlightable;
    std::optional<double> height;         // heightForRowAtIndexPath when set
    std::vector<Rect> configuredFrames;   // of each cell as it was configured
    std::vector<bool> configuredInTable;  // whether each cell was in the table then
    bool returnsAnotherCell = false;      // a new cell instead of the one dequeued
    bool deselectsOnSelect = false;       // with animation, as a row that opens something does
    // When empty, trailingSwipeActions returns nullptr, which the swipe test shows leaves the row
    // with a default Delete action.
    std::function<std::shared_ptr<SwipeActionsConfiguration>(const IndexPath&)> swipeActions;
    // Incremented by every cellForRowAtIndexPath call, so the tests can tell which rows were asked
    // for.
    int cellsMade = 0;
    // Incremented by every height query; the long-list test resets it to bound the work one scroll
    // does.
    int heightsAsked = 0;

    std::int64_t numberOfSectionsInTableView(TableView&) override { return std::ssize(sections); }
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t s) override {
        return std::ssize(sections[static_cast<std::size_t>(s)]);
    }
    // Records the dequeued cell's frame and superview before any swap, so configuredInTable
    // describes the table's own cell even when returnsAnotherCell replaces it.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
        ++cellsMade;
        auto cell = table.dequeueReusableCell("Cell", p);
        configuredFrames.push_back(cell->frame());
        configuredInTable.push_back(cell->superview() == &table);
        if (returnsAnotherCell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, std::int64_t s) override {
        return "Section " + std::to_string(s);
    }
    bool commitsEditingStyle() const override { return true; }
    // Logs the commit first; only a delete then removes the name and tells the table, data before
    // table, so the row counts agree.
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& p) override {
        events.push_back("commit " + name(p));
        if (style != TableViewCellEditingStyle::Delete) return;
        auto& rows = sections[static_cast<std::size_t>(p.section)];
        rows.erase(rows.begin() + p.row);
        table.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Automatic);
    }

    void willDisplayCell(TableView&, TableViewCell&, const IndexPath& p) override {
        events.push_back("display " + name(p));
    }
    double heightForRowAtIndexPath(TableView& table, const IndexPath& p) override {
        ++heightsAsked;
        // Without a set height, it defers to the base delegate's default.
        return height ? *height : TableViewDelegate::heightForRowAtIndexPath(table, p);
    }
    bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath& p) override { return !unhighlightable.count(p); }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& p) override {
        events.push_back("select " + name(p));
        // Deselecting inside the select callback produces the fading flash that the flash test
        // renders.
        if (deselectsOnSelect) table.deselectRowAtIndexPath(p, true);
    }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& p) override { events.push_back("deselect " + name(p)); }
    std::shared_ptr<SwipeActionsConfiguration> trailingSwipeActionsConfigurationForRowAtIndexPath(
        TableView&, const IndexPath& p) override {
        return swipeActions ? swipeActions(p) : nullptr;
    }
    // std::exchange hands back the events logged so far and leaves the list empty.
    std::vector<std::string> take() { return std::exchange(events, {}); }

private:
    // Gives "?" for a row past the end of its section instead of indexing out of range.
    std::string name(const IndexPath& p) const {
        const auto& rows = sections[static_cast<std::size_t>(p.section)];
        return p.row < std::ssize(rows) ? rows[static_cast<std::size_t>(p.row)] : "?";
    }
};

using Events = std::vector<std::string>;

}  // namespace

class TableViewTest : public UITest {
protected:
    // A plain table 5 rows of 44 points tall (with a 28-point header).
    void make(double height = 28 + 5 * 44) {
        table = std::make_shared<TableView>(Rect(0, 0, 320, height));
        table->registerClass<TableViewCell>("Cell");
        table->setDataSource(rows);
        table->setDelegate(rows);
        table->reloadData();
    }
    // Collects the text of each visible row in the order indexPathsForVisibleRows gives; every
    // visible cell must have text, since it is dereferenced.
    std::vector<std::string> texts() {
        std::vector<std::string> result;
        for (const auto& p : table->indexPathsForVisibleRows())
            result.push_back(*table->cellForRowAtIndexPath(p)->textLabel()->text());
        return result;
    }

    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, CellsExistOnlyForRowsInsideTheBounds) {
    // The table is tall enough for the header and three rows, so only a, b and c get cells.
    make(28 + 3 * 44);
    EXPECT_EQ((Events{"a", "b", "c"}), texts());
    EXPECT_EQ((Events{"display a", "display b", "display c"}), rows->take());
    EXPECT_EQ(nullptr, table->cellForRowAtIndexPath({0, 3}));
    // The content size still covers all five rows.
    EXPECT_EQ((Size{320, 28 + 5 * 44}), table->contentSize());
    EXPECT_EQ(Rect(0, 28 + 3 * 44, 320, 44), table->rectForRowAtIndexPath({0, 3}));

    // Scrolled by two rows: a and b leave (their cells are reused), d and e come.
    auto a = table->cellForRowAtIndexPath({0, 0});
    // An offset of 116 puts row c's top at the top of the bounds, which then run to 276 and show
    // c, d and e; the header, at 0 to 28, is out of view.
    table->setContentOffset({0, 28 + 2 * 44});
    EXPECT_EQ((Events{"c", "d", "e"}), texts());
    EXPECT_EQ(nullptr, table->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(nullptr, table->headerViewForSection(0));
    // Five cells made in all: a, b and c at first, then d and e after the scroll.
    EXPECT_EQ(5, rows->cellsMade);
    // a's cell is reused for one of the rows that came into view.
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3}) == a || table->cellForRowAtIndexPath({0, 4}) == a);

    // Scrolling a row into view makes its cell; the header comes back at the top.
    table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
    // Top puts row 0's top, at 28, at the offset, since there are no bar insets here.
    EXPECT_EQ(Point(0, 28), table->contentOffset());
    table->setContentOffset({0, 0});
    ASSERT_NE(nullptr, table->headerViewForSection(0));
    EXPECT_EQ(Rect(0, 0, 320, 28), table->headerViewForSection(0)->frame());
}

// Under a top bar and above a bottom toolbar, a row scrolled to shows whole
// between them: the last row too, which may take the list past its end by
// the toolbar's height.
TEST_F(TableViewTest, ScrollingToARowPlacesItBetweenTheBars) {
    make(28 + 3 * 44);
    // A 20-point bar above and a 44-point toolbar below.
    table->setBarInsets(EdgeInsets{20, 0, 44, 0});
    struct Case {
        IndexPath row;
        TableViewScrollPosition position;
        double offset;
    } cases[] = {
        {{0, 4}, TableViewScrollPosition::Middle, 28 + 5 * 44 - (28 + 3 * 44) + 44},
        {{0, 4}, TableViewScrollPosition::Bottom, 28 + 5 * 44 - (28 + 3 * 44) + 44},
        {{0, 0}, TableViewScrollPosition::Top, 28 - 20},
        {{0, 3}, TableViewScrollPosition::None, 28 + 4 * 44 - 20 - (3 * 44 + 28 - 20 - 44)},
    };
    for (const auto& c : cases) {
        // Each case starts from -20, the resting offset under the top bar.
        table->setContentOffset({0, -20});
        table->scrollToRowAtIndexPath(c.row, c.position, false);
        EXPECT_EQ(Point(0, c.offset), table->contentOffset()) << c.row.row;
        const Rect row = table->rectForRowAtIndexPath(c.row);
        // The row must lie whole between the bottom of the top bar and the top of the toolbar.
        EXPECT_GE(row.minY(), table->contentOffset().y + 20) << c.row.row;
        EXPECT_LE(row.maxY(), table->contentOffset().y + table->bounds().size.height - 44) << c.row.row;
    }
}

// A list scrolled to its end that loses rows, however it is told (a delete,
// a batch, a reload), comes to rest at its new end: no empty band stays where
// the rows were, and the last row stands above the bottom toolbar. A list that
// still reaches past the view keeps its offset where it can.
TEST_F(TableViewTest, AListScrolledToItsEndThatLosesRowsRestsAtItsNewEnd) {
    enum class How { Delete, Batch, Reload };
    for (How how : {How::Delete, How::Batch, How::Reload}) {
        rows->sections = {{"a", "b", "c", "d", "e", "f", "g", "h"}};
        make(28 + 3 * 44);
        table->setBarInsets(EdgeInsets{20, 0, 44, 0});
        table->scrollToRowAtIndexPath({0, 7}, TableViewScrollPosition::Bottom, false);
        const double end = table->contentOffset().y;
        // The end offset is 380 - 160 + 44 = 264.
        ASSERT_EQ(28 + 8 * 44 - (28 + 3 * 44) + 44, end);

        rows->sections[0].pop_back();
        if (how == How::Delete)
            table->deleteRowsAtIndexPaths({{0, 7}}, TableViewRowAnimation::Automatic);
        else if (how == How::Batch)
            table->performBatchUpdates({{0, 7}}, {}, {}, TableViewRowAnimation::Automatic);
        else
            table->reloadData();
        // Losing one 44-point row lowers the farthest offset to 220, where rows e, f and g meet
        // the bounds.
        EXPECT_EQ(Point(0, end - 44), table->contentOffset()) << static_cast<int>(how);
        EXPECT_EQ((Events{"e", "f", "g"}), texts()) << static_cast<int>(how);

        // All rows gone: the list rests at its top, under the bar.
        rows->sections[0].clear();
        table->reloadData();
        // With no rows left, the offset falls back to -20, the top inset.
        EXPECT_EQ(Point(0, -20), table->contentOffset()) << static_cast<int>(how);
    }

    // A deleted row far above the end leaves the offset alone.
    rows->sections = {{"a", "b", "c", "d", "e", "f", "g", "h"}};
    make(28 + 3 * 44);
    // With eight rows and no bars, the farthest offset is 380 - 160 = 220; after the delete it is
    // 176, so 116 still fits and stays.
    table->setContentOffset({0, 28 + 2 * 44});
    rows->sections[0].erase(rows->sections[0].begin());
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Automatic);
    EXPECT_EQ(Point(0, 28 + 2 * 44), table->contentOffset());
}

TEST_F(TableViewTest, AReloadReusesTheShownCellsInPlaceAndTakesTheRestOutOfTheTable) {
    // With 50-point rows, the table fits its header and all five rows.
    rows->height = 50;
    make(28 + 5 * 50);
    auto cellsIn = [&] {
        std::size_t n = 0;
        // Counts only the cell subviews, leaving out headers and other views.
        for (const auto& view : table->subviews()) n += dynamic_cast<TableViewCell*>(view.get()) != nullptr;
        return n;
    };
    ASSERT_EQ(5u, cellsIn());
    // Each cell is at its row's size and in the table while its data source
    // configures it (so that it is laid out once, where it is shown).
    for (const Rect& frame : rows->configuredFrames) EXPECT_EQ((Size{320, 50}), frame.size);
    EXPECT_EQ(std::vector<bool>(5, true), rows->configuredInTable);

    // Raw pointers serve only as identities; the table keeps the cells alive.
    std::set<TableViewCell*> before;
    for (const auto& p : table->indexPathsForVisibleRows()) before.insert(table->cellForRowAtIndexPath(p).get());

    rows->sections = {{"x", "y"}};
    rows->configuredFrames.clear();
    table->reloadData();
    EXPECT_EQ((Events{"x", "y"}), texts());
    // The new rows' cells are cells the table had; the three left over are out.
    for (const auto& p : table->indexPathsForVisibleRows())
        EXPECT_TRUE(before.count(table->cellForRowAtIndexPath(p).get()));
    EXPECT_EQ(2u, cellsIn());
    // Each cell is configured already at its final frame: row 0 at 28 and row 1 at 28 + 50 = 78.
    EXPECT_EQ((std::vector<Rect>{Rect(0, 28, 320, 50), Rect(0, 78, 320, 50)}), rows->configuredFrames);
    EXPECT_EQ(Rect(0, 78, 320, 50), table->cellForRowAtIndexPath({0, 1})->frame());

    // A data source that returns other cells than it dequeued leaves none of
    // the dequeued ones behind in the table.
    rows->returnsAnotherCell = true;
    rows->sections = {{"p", "q", "r"}};
    table->reloadData();
    EXPECT_EQ((Events{"p", "q", "r"}), texts());
    // Only the three returned cells remain, so no dequeued cell is left behind in the table.
    EXPECT_EQ(3u, cellsIn());
}

TEST_F(TableViewTest, HeightsComeFromTheDelegateOrTheCellWithEstimatesForTheRest) {
    // TallCell always asks for 100 points of height, which the table uses when the delegate
    // returns the automatic dimension.
    struct TallCell : TableViewCell {
        using TableViewCell::TableViewCell;
        Size sizeThatFits(Size size) const override { return {size.width, 100}; }
    };
    rows->height = kTableViewAutomaticDimension;
    table = std::make_shared<TableView>(Rect(0, 0, 320, 28 + 150));
    table->registerClass<TallCell>("Cell");
    // Rows without a cell count at this 60-point estimate.
    table->setEstimatedRowHeight(60);
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
    // a and b are measured at 100; c to e, without cells, count 60 each.
    EXPECT_EQ((Events{"a", "b"}), texts());
    // b starts at 28 + 100 = 128.
    EXPECT_EQ(Rect(0, 128, 320, 100), table->rectForRowAtIndexPath({0, 1}));
    // d starts after a and b (200) and c's estimated 60, at 288.
    EXPECT_EQ(Rect(0, 28 + 200 + 60, 320, 60), table->rectForRowAtIndexPath({0, 3}));
    EXPECT_EQ(28 + 200 + 3 * 60, table->contentSize().height);

    // With a fixed 30 points, the header plus five rows come to exactly the 178-point height, so
    // every row has a cell.
    rows->height = 30;
    table->reloadData();
    EXPECT_EQ(5u, table->visibleCells().size());
    EXPECT_EQ(28 + 5 * 30, table->contentSize().height);
}

TEST_F(TableViewTest, AScrolledLongListShowsTheRowsInViewAtTheirPlacesAndAsksOnlyForThem) {
    // Three sections of 20,000 rows under titled headers, 300 points in view.
    rows->sections.assign(3, {});
    for (std::size_t s = 0; s < 3; ++s)
        for (int r = 0; r < 20000; ++r) rows->sections[s].push_back(std::to_string(s) + "." + std::to_string(r));
    make(300);
    // One section's height: its 28-point header plus 20,000 rows of 44 points.
    const double section = 28 + 20000 * 44;
    struct Case {
        const char* where;
        double offset;
    };
    for (const Case& c : {Case{"top", 0}, Case{"within a row", 28 + 44 * 500 + 13},
                          Case{"across the end of a section", section - 100}, Case{"a section's header", 2 * section - 10},
                          Case{"back near the top", 50}, Case{"the end", 3 * section - 300}}) {
        SCOPED_TRACE(c.where);
        rows->heightsAsked = 0;
        table->setContentOffset({0, c.offset});
        EXPECT_LE(rows->heightsAsked, 20) << "a scroll asks for the rows in view, not for every row";
        // Exactly the rows that meet the bounds have cells, at their rows' places.
        std::vector<std::string> expected;
        for (std::int64_t s = 0; s < 3; ++s) {
            const double top = static_cast<double>(s) * section + 28;
            // Starts one row before the row under the offset, clamped at 0 minus one, and runs
            // while rows begin above the bottom of the bounds. For offset 22041, (22041 - 28) / 44
            // = 500.3 gives a start of 499; row 499 ends at 22028, at or above the offset, so it
            // is skipped and row 500 is the first expected.
            for (auto r = static_cast<std::int64_t>(std::max(0.0, (c.offset - top) / 44) - 1);
                 r < 20000 && top + static_cast<double>(r) * 44 < c.offset + 300; ++r) {
                if (r < 0 || top + static_cast<double>(r + 1) * 44 <= c.offset) continue;
                expected.push_back(std::to_string(s) + "." + std::to_string(r));
                EXPECT_EQ(Rect(0, top + static_cast<double>(r) * 44, 320, 44), table->rectForRowAtIndexPath({s, r}));
                auto cell = table->cellForRowAtIndexPath({s, r});
                ASSERT_NE(nullptr, cell);
                EXPECT_EQ(table->rectForRowAtIndexPath({s, r}), cell->frame());
            }
        }
        EXPECT_EQ(expected, texts());
        // The content height covers all 60,000 rows even though only the rows in view were asked
        // for.
        EXPECT_EQ(3 * section, table->contentSize().height);
    }
    // So does a layout pass of the table in place.
    rows->heightsAsked = 0;
    // A forced layout pass without scrolling must also stay within the rows in view.
    table->setNeedsLayout();
    table->layoutIfNeeded();
    EXPECT_LE(rows->heightsAsked, 20) << "a layout pass asks for the rows in view, not for every row";
    EXPECT_EQ(3 * section, table->contentSize().height);

    table->setContentOffset({0, 2 * section - 10});
    ASSERT_NE(nullptr, table->headerViewForSection(2));
    // Section 2's header sits at the section's top, 2 * section.
    EXPECT_EQ(Rect(0, 2 * section, 320, 28), table->headerViewForSection(2)->frame());

    // A height the delegate changes shows as soon as a scroll shows its row:
    // the rows below it move.
    rows->height = 60;
    const double taller = 28 + 20000 * 60;
    table->setContentOffset({0, 2 * taller});
    // Row {0, 1} now starts at 28 + 60.
    EXPECT_EQ(Rect(0, 28 + 60, 320, 60), table->rectForRowAtIndexPath({0, 1}));
    EXPECT_EQ(3 * taller, table->contentSize().height);
    EXPECT_EQ(Rect(0, 2 * taller + 28, 320, 60), table->rectForRowAtIndexPath({2, 0}));
    auto first = table->cellForRowAtIndexPath({2, 0});
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(table->rectForRowAtIndexPath({2, 0}), first->frame());
    EXPECT_EQ(Rect(0, 2 * taller, 320, 28), table->headerViewForSection(2)->frame());
}

TEST_F(TableViewTest, ATapSelectsOneRowAndTellsTheDelegate) {
    make();
    // Clears the display events from the initial load.
    rows->take();
    ASSERT_TRUE(UIDriver::tapRow(*table, {0, 1}));
    ASSERT_TRUE(UIDriver::tapRow(*table, {0, 3}));
    // Tapping d deselects b first, so the delegate hears the deselect before the new select.
    EXPECT_EQ((Events{"select b", "deselect b", "select d"}), rows->take());
    EXPECT_EQ((std::vector<IndexPath>{{0, 3}}), table->indexPathsForSelectedRows());
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

    // A row that may not highlight is not selected; code selects silently.
    rows->unhighlightable = {{0, 0}};
    EXPECT_FALSE(UIDriver::tapRow(*table, {0, 0}));
    // Selection and deselection made from code notify the delegate of nothing.
    table->selectRowAtIndexPath(IndexPath{0, 2}, true, TableViewScrollPosition::None);
    table->deselectRowAtIndexPath({0, 2}, true);
    EXPECT_TRUE(rows->take().empty());
    EXPECT_EQ(std::nullopt, table->indexPathForSelectedRow());

    // Selection survives scrolling the row out and back in.
    table->selectRowAtIndexPath(IndexPath{0, 4}, false, TableViewScrollPosition::None);
    // Shrinking the frame to the header plus one row takes row 4's cell away; the selection must
    // survive on the index path.
    table->setFrame(Rect(0, 0, 320, 28 + 44));
    EXPECT_EQ(nullptr, table->cellForRowAtIndexPath({0, 4}));
    table->scrollToRowAtIndexPath({0, 4}, TableViewScrollPosition::Bottom, false);
    ASSERT_NE(nullptr, table->cellForRowAtIndexPath({0, 4}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 4})->isSelected());
}

TEST_F(TableViewTest, ARowDeselectedWithAnimationAsItIsTappedFlashesItsSelectionLookAway) {
    make();
    rows->deselectsOnSelect = true;
    // A point near the row's right edge, clear of its text, so its color is the row background.
    const Point inRow(310, 28 + 44 + 22);  // row b, right of its text
    const Color look = Color::rgb(0xD1D1D6), white = Color::rgb(0xFFFFFF);
    ASSERT_TRUE(UIDriver::tapRow(*table, {0, 1}));
    EXPECT_EQ(std::nullopt, table->indexPathForSelectedRow());
    // The row is deselected at once, yet it is drawn in its selected look at the start of the
    // fade.
    EXPECT_TRUE(colorNear(renderPNG(*table, "flash-start")->colorAtPoint(inRow), look, 0.02));
    advance(TableViewCell::kDeselectionFadeDuration / 2);
    const Color half = renderPNG(*table, "flash-half")->colorAtPoint(inRow);
    // Halfway through, the red channel lies between the selected look and white.
    EXPECT_GT(half.red(), look.red() + 0.03);
    EXPECT_LT(half.red(), 1 - 0.03);
    advance(TableViewCell::kDeselectionFadeDuration);
    EXPECT_TRUE(colorNear(renderPNG(*table, "flash-end")->colorAtPoint(inRow), white));

    // Selected again while it fades, the row shows its whole look and keeps it.
    ASSERT_TRUE(UIDriver::tapRow(*table, {0, 1}));
    advance(TableViewCell::kDeselectionFadeDuration / 2);
    // Selecting again mid-fade shows the full look at once, and the rest of the fade must not wash
    // it out.
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    EXPECT_TRUE(colorNear(renderPNG(*table, "again")->colorAtPoint(inRow), look, 0.02));
    advance(TableViewCell::kDeselectionFadeDuration);
    EXPECT_TRUE(colorNear(renderPNG(*table, "again-end")->colorAtPoint(inRow), look, 0.02));
}

TEST_F(TableViewTest, MultipleSelectionWhileEditingKeepsTheOrderOfSelection) {
    make();
    // Multiple selection applies only during editing, so this tap selects a single row.
    table->setAllowsMultipleSelectionDuringEditing(true);
    EXPECT_TRUE(UIDriver::tapRow(*table, {0, 4}));  // not editing: single selection
    // Entering editing clears the earlier selection.
    table->setEditing(true, true);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->isEditing());
    rows->take();
    // The list keeps the order of the taps, 3 then 0 then 2.
    for (std::int64_t row : {3, 0, 2}) UIDriver::tapRow(*table, {0, row});
    EXPECT_EQ((std::vector<IndexPath>{{0, 3}, {0, 0}, {0, 2}}), table->indexPathsForSelectedRows());
    // indexPathForSelectedRow gives {0, 0} here, neither the first nor the last row tapped.
    EXPECT_EQ(IndexPath(0, 0), table->indexPathForSelectedRow());
    UIDriver::tapRow(*table, {0, 0});  // a second tap deselects
    EXPECT_EQ((Events{"select d", "select a", "select c", "deselect a"}), rows->take());
    EXPECT_EQ((std::vector<IndexPath>{{0, 3}, {0, 2}}), table->indexPathsForSelectedRows());

    // Deleting a row above moves the selection with its rows.
    ASSERT_TRUE(UIDriver::deleteRow(*table, {0, 1}));
    EXPECT_EQ((Events{"commit b", "display a", "display c", "display d", "display e"}), rows->take());
    EXPECT_EQ((std::vector<IndexPath>{{0, 2}, {0, 1}}), table->indexPathsForSelectedRows());
    EXPECT_EQ((Events{"a", "c", "d", "e"}), texts());
    table->setEditing(false, true);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    // deleteRow fails outside editing.
    EXPECT_FALSE(UIDriver::deleteRow(*table, {0, 1}));  // only while editing
}

TEST_F(TableViewTest, SwipeActionsRunTheirHandlerAndCloseOnCompletion) {
    make();
    // Holds Rename's completion, so the test decides when the actions close.
    ContextualAction::Completion pending;
    std::vector<std::string> ran;
    rows->swipeActions = [&](const IndexPath& p) -> std::shared_ptr<SwipeActionsConfiguration> {
        // Row 4 gets an empty configuration, so swiping it opens nothing.
        if (p.row == 4) return SwipeActionsConfiguration::configurationWithActions({});
        auto rename = ContextualAction::contextualActionWithStyle(
            ContextualAction::Style::Normal, std::string("Rename"),
            [&](ContextualAction& action, View& source, ContextualAction::Completion done) {
                // The handler's source view is the row's cell.
                ran.push_back(*action.title() + (dynamic_cast<TableViewCell*>(&source) ? " on cell" : ""));
                pending = std::move(done);
            });
        auto remove = ContextualAction::contextualActionWithStyle(
            ContextualAction::Style::Destructive, std::string("Delete"),
            [&](ContextualAction& action, View&, ContextualAction::Completion done) {
                ran.push_back(*action.title());
                done(true);
            });
        // Delete comes first, which makes it the action a full swipe performs.
        auto configuration = SwipeActionsConfiguration::configurationWithActions({remove, rename});
        // Row 3 turns off full-swipe performance.
        configuration->setPerformsFirstActionWithFullSwipe(p.row != 3);
        return configuration;
    };
    auto configuration = UIDriver::swipeRow(*table, {0, 1});
    ASSERT_NE(nullptr, configuration);
    EXPECT_EQ(2u, configuration->actions().size());
    EXPECT_EQ(IndexPath(0, 1), table->swipedRow());
    // The actions stay open until the handler calls its completion.
    ASSERT_TRUE(UIDriver::tapSwipeAction(*table, "Rename"));
    EXPECT_EQ((Events{"Rename on cell"}), ran);
    EXPECT_EQ(IndexPath(0, 1), table->swipedRow());
    // The completion closes the actions even when it reports false.
    pending(false);
    EXPECT_EQ(std::nullopt, table->swipedRow());
    EXPECT_FALSE(UIDriver::tapSwipeAction(*table, "Delete"));  // closed

    // A full swipe performs the first action, where allowed.
    EXPECT_TRUE(UIDriver::fullSwipeRow(*table, {0, 2}));
    EXPECT_FALSE(UIDriver::fullSwipeRow(*table, {0, 3}));
    EXPECT_EQ((Events{"Rename on cell", "Delete"}), ran);
    EXPECT_EQ(nullptr, UIDriver::swipeRow(*table, {0, 4}));  // no actions, nothing opens

    // Without a configuration of its own the row offers Delete, which commits.
    rows->swipeActions = nullptr;
    rows->take();
    ASSERT_NE(nullptr, UIDriver::swipeRow(*table, {0, 0}));
    ASSERT_TRUE(UIDriver::tapSwipeAction(*table, "Delete"));
    EXPECT_EQ("commit a", rows->take().front());
    EXPECT_EQ(4, table->numberOfRowsInSection(0));
}

// A finger reveals the actions: a drag to the left along a row shows them as
// buttons at its trailing edge (the first outermost), a tap on one runs it,
// and the buttons go when the actions close. Up and down still scrolls.
TEST_F(TableViewTest, AFingerSwipingARowLeftRevealsItsActionsAsButtonsATapRuns) {
    make();
    std::vector<std::string> ran;
    rows->swipeActions = [&](const IndexPath& p) -> std::shared_ptr<SwipeActionsConfiguration> {
        std::vector<std::shared_ptr<ContextualAction>> actions;
        for (const char* title : {"Versions", "Delete"})
            actions.push_back(ContextualAction::contextualActionWithStyle(
                ContextualAction::Style::Normal, std::string(title),
                [&ran, p](ContextualAction& action, View&, ContextualAction::Completion done) {
                    ran.push_back(*action.title() + " " + std::to_string(p.row));
                    done(true);
                }));
        return SwipeActionsConfiguration::configurationWithActions(actions);
    };
    // Searches row 2's cell depth first for a button with this title; it returns null once the
    // cell or the button is gone.
    auto buttonTitled = [&](const std::string& title) -> Button* {
        auto cell = table->cellForRowAtIndexPath({0, 2});
        std::function<Button*(View&)> find = [&](View& view) -> Button* {
            if (auto button = dynamic_cast<Button*>(&view); button && button->currentTitle() == title) return button;
            for (const auto& child : view.subviews())
                if (auto found = child ? find(*child) : nullptr) return found;
            return nullptr;
        };
        return cell ? find(*cell) : nullptr;
    };

    const Rect row = table->rectForRowAtIndexPath({0, 2});
    // A drag mostly to the left, starting in the middle of row 2.
    ASSERT_TRUE(UIDriver::pan(*table, {row.midX(), row.midY()}, {-120, 4}, {-600, 0}));
    EXPECT_EQ(IndexPath(0, 2), table->swipedRow());
    Button* versions = buttonTitled("Versions");
    Button* remove = buttonTitled("Delete");
    ASSERT_TRUE(versions && remove);
    // Versions, listed first, sits farther right than Delete, at the outermost edge.
    EXPECT_GT(versions->convertRectToView(versions->bounds(), table.get()).minX(),
              remove->convertRectToView(remove->bounds(), table.get()).minX());
    const Rect shown = remove->convertRectToView(remove->bounds(), table.get());
    // Taps the middle of Delete's button in table coordinates; its handler completes at once,
    // which closes the actions and removes the buttons.
    ASSERT_TRUE(UIDriver::tap(*table, {shown.midX(), shown.midY()}));
    EXPECT_EQ((Events{"Delete 2"}), ran);
    EXPECT_EQ(std::nullopt, table->swipedRow());
    EXPECT_EQ(nullptr, buttonTitled("Delete"));

    // A drag mostly up and down reveals nothing.
    UIDriver::pan(*table, {row.midX(), row.midY()}, {-20, 100});
    EXPECT_EQ(std::nullopt, table->swipedRow());
}

TEST_F(TableViewTest, ReloadingRowsAsksForThoseCellsAndUpdatesMustAddUp) {
    make();
    rows->sections[0][2] = "C";
    const int before = rows->cellsMade;
    // Reloading one row makes exactly one cell.
    table->reloadRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::None);
    EXPECT_EQ(before + 1, rows->cellsMade);
    EXPECT_EQ((Events{"a", "b", "C", "d", "e"}), texts());

    // The data source gained a row but the table is told of a deletion.
    rows->sections[0].push_back("f");
    // The data source now has six rows while the table is told of a deletion to four, so the
    // update throws; the insert that matches the data then succeeds.
    EXPECT_THROW(table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade), NamedException);
    table->insertRowsAtIndexPaths({{0, 5}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(6, table->numberOfRowsInSection(0));
}

TEST_F(TableViewTest, TheDelegateIsToldEachTimeAFooterOrHeaderComesIntoView) {
    // Gives a header title to section 0 only and a footer to every section. It logs each header
    // and footer about to show, with a footer logged by its label text when it is a header-footer
    // view.
    struct Footers : Rows {
        std::vector<std::string> shown;
        std::optional<std::string> titleForHeaderInSection(TableView&, std::int64_t section) override {
            return section == 0 ? std::optional<std::string>("Top") : std::nullopt;
        }
        std::optional<std::string> titleForFooterInSection(TableView&, std::int64_t section) override {
            return "Footer " + std::to_string(section);
        }
        void willDisplayHeaderView(TableView&, View&, std::int64_t section) override {
            shown.push_back("header " + std::to_string(section));
        }
        void willDisplayFooterView(TableView&, View& view, std::int64_t) override {
            auto* footer = dynamic_cast<TableViewHeaderFooterView*>(&view);
            shown.push_back(footer ? *footer->textLabel()->text() : "not a footer view");
        }
    };
    auto footers = std::make_shared<Footers>();
    footers->sections = {{"a"}, {"b"}, {"c"}, {"d"}};
    rows = footers;
    // A grouped table only 100 points tall, so only some sections' headers and footers fit at
    // once.
    table = std::make_shared<TableView>(Rect(0, 0, 320, 100), TableViewStyle::Grouped);
    table->registerClass<TableViewCell>("Cell");
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
    // At first only section 0's header and footer meet the bounds.
    EXPECT_EQ((Events{"header 0", "Footer 0"}), footers->shown);
    footers->shown.clear();
    // Scrolling to the end brings the footers of sections 2 and 3 into view.
    table->setContentOffset({0, table->contentSize().height - 100});
    table->layoutIfNeeded();
    EXPECT_EQ((Events{"Footer 2", "Footer 3"}), footers->shown);
    footers->shown.clear();
    table->setContentOffset({0, 0});
    table->layoutIfNeeded();
    // Coming back to the top, section 0's header and footer are reported again.
    EXPECT_EQ((Events{"header 0", "Footer 0"}), footers->shown) << "told again as it comes back";
}

TEST_F(TableViewTest, HeaderViewsAccessoriesAndBackgrounds) {
    struct Headers : Rows {
        // Section 0 returns nullptr, and only section 1 gets a dequeued custom header; header
        // heights are 20 for section 0 and 50 otherwise.
        std::shared_ptr<View> viewForHeaderInSection(TableView& table, std::int64_t section) override {
            if (section == 0) return nullptr;
            auto header = table.dequeueReusableHeaderFooterView("Header");
            header->textLabel()->setText("Custom");
            return header;
        }
        double heightForHeaderInSection(TableView&, std::int64_t section) override { return section ? 50 : 20; }
    };
    auto headers = std::make_shared<Headers>();
    headers->sections = {{"a"}, {"b"}};
    rows = headers;
    table = std::make_shared<TableView>(Rect(0, 0, 320, 400), TableViewStyle::Grouped);
    table->registerClass<TableViewCell>("Cell");
    table->registerHeaderFooterClass<TableViewHeaderFooterView>("Header");
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
    auto custom = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerViewForSection(1));
    ASSERT_NE(nullptr, custom);
    EXPECT_EQ("Header", custom->reuseIdentifier());
    // Section 1's header comes after section 0's 20-point header and its one 44-point row.
    EXPECT_EQ(Rect(0, 20 + 44, 320, 50), custom->frame());
    EXPECT_EQ(Rect(0, 20 + 44 + 50, 320, 44), table->rectForRowAtIndexPath({1, 0}));

    auto cell = table->cellForRowAtIndexPath({0, 0});
    // A checkmark accessory narrows the content view below the full 320 points.
    cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
    cell->layoutIfNeeded();
    EXPECT_LT(cell->contentView()->frame().size.width, 320);
    auto background = std::make_shared<View>();
    table->setBackgroundView(background);
    // The background view becomes the first subview, behind every row.
    EXPECT_EQ(table->subviews().front(), background);
    auto selected = std::make_shared<View>();
    cell->setSelectedBackgroundView(selected);
    // The selected background stays hidden until its row is selected.
    EXPECT_TRUE(selected->isHidden());
    UIDriver::tapRow(*table, {0, 0});
    EXPECT_FALSE(selected->isHidden());
}

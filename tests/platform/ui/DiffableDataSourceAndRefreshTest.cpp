/*
 * Drives a table view through a diffable data source and checks what each applied snapshot does:
 * which items the cell provider is asked to configure, which row updates the table records, and
 * which cells and selections survive. A second fixture checks that a refresh control on a table
 * refreshes once per pull or long enough drag, and holds the content below itself until refreshing
 * ends. It also checks that the shared application posts its background and foreground
 * notifications. The fixture table shows exactly five 44-point rows, and every expectation about
 * rows in view rests on that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/tables/TableViewDiffableDataSource.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

using Source = TableViewDiffableDataSource<int, std::string>;
using Snapshot = Source::Snapshot;

// Sections are appended first, since items appended with no section go to the last section
// appended (the snapshot test below finds "cd" in section 1), so the default {0} puts every item
// in section 0.
Snapshot snapshotOf(const std::vector<std::string>& items, std::vector<int> sections = {0}) {
    Snapshot snapshot;
    snapshot.appendSections(sections);
    snapshot.appendItems(items);
    return snapshot;
}

// One item per character, so "abc" gives {"a", "b", "c"} and an empty text gives no items.
std::vector<std::string> letters(const std::string& text) {
    std::vector<std::string> items;
    for (char c : text) items.push_back(std::string(1, c));
    return items;
}

// A table 5 rows of 44 points high over a data source whose cells show
// their item; it counts what the cell provider was asked for.
class DiffableDataSourceTest : public UITest {
protected:
    // The table is 220 points high, so five 44-point rows fit. The cell provider logs each item
    // into `asked` before dequeuing, which is how the tests count configurations.
    void SetUp() override {
        table = std::make_shared<TableView>(Rect(0, 0, 320, 5 * 44));
        table->registerClass<TableViewCell>("Cell");
        source = Source::make(table, [this](TableView& t, const IndexPath& p, const std::string& item) {
            asked.push_back(item);
            auto cell = t.dequeueReusableCell("Cell", p);
            cell->textLabel()->setText(item);
            return cell;
        });
    }

    // The texts of the cells in view, top to bottom.
    std::vector<std::string> shown() const {
        std::vector<std::string> texts;
        for (const auto& p : table->indexPathsForVisibleRows())
            texts.push_back(table->cellForRowAtIndexPath(p)->textLabel()->text().value_or("?"));
        return texts;
    }

    std::shared_ptr<TableView> table;
    std::shared_ptr<Source> source;
    std::vector<std::string> asked;
};

// The snapshot holds 26 items, but only rows 0 to 4 fit in 220 points, so only "a" to "e" are
// configured. A first snapshot records no row animations even when applied animated.
TEST_F(DiffableDataSourceTest, FirstSnapshotLoadsOnlyTheRowsInView) {
    source->applySnapshot(snapshotOf(letters("abcdefghijklmnopqrstuvwxyz")), true);
    EXPECT_EQ(26, table->numberOfRowsInSection(0));
    EXPECT_EQ(letters("abcde"), asked);
    EXPECT_EQ(letters("abcde"), shown());
    EXPECT_TRUE(table->recordedRowAnimations().empty());
    EXPECT_EQ(std::optional<std::string>("c"), source->itemIdentifierForIndexPath({0, 2}));
    EXPECT_EQ(std::optional<IndexPath>(IndexPath{0, 25}), source->indexPathForItemIdentifier("z"));
}

TEST_F(DiffableDataSourceTest, DifferencesKeepTheCellsOfRowsThatStay) {
    source->applySnapshot(snapshotOf(letters("abcdefgh")), true);
    auto cellOfB = table->cellForRowAtIndexPath({0, 1});
    // "d" is in row 3 now and again after the change, since "a" leaves row 0 and "x" takes it, so
    // the selection must stay at row 3.
    table->selectRowAtIndexPath(IndexPath{0, 3}, false, TableViewScrollPosition::None);  // "d"
    asked.clear();
    table->clearRecordedRowAnimations();

    // "a" goes, "x" comes first, "e" moves to the end.
    source->setDefaultRowAnimation(TableViewRowAnimation::Fade);
    source->applySnapshot(snapshotOf(letters("xbcdfghe")), true);

    EXPECT_EQ(letters("xf"), asked) << "only the new row and the row new in view are configured";
    EXPECT_EQ(letters("xbcdf"), shown());
    EXPECT_EQ(cellOfB, table->cellForRowAtIndexPath({0, 1}));
    EXPECT_EQ(std::vector<IndexPath>{IndexPath({0, 3})}, table->indexPathsForSelectedRows());
    using Kind = TableViewRowUpdate::Kind;
    // "a" is deleted at old row 0, "x" is inserted at new row 0, and "e" moves from old row 4 to
    // new row 7; the rows that keep their place yield no update.
    EXPECT_EQ((std::vector<TableViewRowUpdate>{
                  {Kind::Delete, {IndexPath{0, 0}}, TableViewRowAnimation::Fade, true},
                  {Kind::Insert, {IndexPath{0, 0}}, TableViewRowAnimation::Fade, true},
                  {Kind::Move, {IndexPath{0, 4}, IndexPath{0, 7}}, TableViewRowAnimation::Fade, true},
              }),
              table->recordedRowAnimations());
    EXPECT_FALSE(table->isInsideUpdates());

    // Without animation the changes carry none.
    table->clearRecordedRowAnimations();
    // From "xbcdfghe" only "x" goes, so a single delete is recorded, with animation None.
    source->applySnapshot(snapshotOf(letters("bcdfghe")), false);
    ASSERT_EQ(1u, table->recordedRowAnimations().size());
    EXPECT_EQ(TableViewRowAnimation::None, table->recordedRowAnimations()[0].animation);
}

TEST_F(DiffableDataSourceTest, AnyReorderingEndsInTheNewOrder) {
    // Each expected count is the items kept minus the longest run of them still in their old
    // order. "hgfedcba" keeps one letter in order, giving 8 - 1 = 7; "dcbaQhgfe" keeps two, such
    // as "d" then "h", giving 8 - 2 = 6. Replacements as in "aXcYeZgh" count as deletes and
    // inserts.
    const struct {
        const char* before;
        const char* after;
        std::size_t moves;
    } cases[] = {
        {"abcdefgh", "hgfedcba", 7},  {"abcdefgh", "bcdefgha", 1}, {"abcdefgh", "habcdefg", 1},
        {"abcdefgh", "aXcYeZgh", 0},  {"abcdefgh", "", 0},         {"", "abc", 0},
        {"abcdefgh", "dcbaQhgfe", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        // Each case starts from `before` applied without animation, and the records are cleared so
        // that only the change to `after` is counted.
        source->applySnapshot(snapshotOf(letters(c.before)), false);
        table->clearRecordedRowAnimations();
        source->applySnapshot(snapshotOf(letters(c.after)), false);
        std::size_t moves = 0;
        for (const auto& update : table->recordedRowAnimations())
            if (update.kind == TableViewRowUpdate::Kind::Move) ++moves;
        EXPECT_EQ(c.moves, moves);
        const auto expected = letters(c.after);
        ASSERT_EQ(static_cast<std::int64_t>(expected.size()), table->numberOfRowsInSection(0));
        // Only the first min(5, n) rows can be in view, so an empty `after` expects nothing shown.
        const std::vector<std::string> firstRows(expected.begin(),
                                                 expected.begin() + std::min<std::size_t>(5, expected.size()));
        EXPECT_EQ(firstRows, shown());
    }
}

TEST_F(DiffableDataSourceTest, ReloadedItemsAreConfiguredAgainWhenInView) {
    source->applySnapshot(snapshotOf(letters("abcdefgh")), true);
    asked.clear();
    auto snapshot = source->snapshot();
    // "b" is in row 1, in view; "h" is in row 7, below the five visible rows.
    snapshot.reloadItems(letters("bh"));
    source->applySnapshot(snapshot, false);
    EXPECT_EQ(letters("b"), asked) << "\"h\" is out of view";
    // Once applied, the snapshot read back from the source holds no reload marks.
    EXPECT_TRUE(source->snapshot().reloadedItemIdentifiers().empty());

    // Scrolling brings rows into view, and only those are asked for.
    asked.clear();
    // An offset of 132 points puts rows 3 to 7 in view; "d" and "e" were already loaded, so only
    // "f", "g" and "h" are configured.
    table->setContentOffset({0, 3 * 44});
    EXPECT_EQ(letters("fgh"), asked);
}

TEST_F(DiffableDataSourceTest, OtherSectionsReloadTheTable) {
    source->applySnapshot(snapshotOf(letters("ab")), true);
    asked.clear();
    Snapshot two;
    two.appendSections({0, 1});
    two.appendItems(letters("a"), 0);
    two.appendItems(letters("bc"), 1);
    // Adding a section reloads the table, so all three items, all of them in view, are configured
    // again.
    source->applySnapshot(two, true);
    EXPECT_EQ(2, table->numberOfSections());
    EXPECT_EQ(letters("abc"), asked);
    EXPECT_EQ(std::optional<IndexPath>(IndexPath{1, 1}), source->indexPathForItemIdentifier("c"));

    // Between sections an item moves.
    table->clearRecordedRowAnimations();
    Snapshot across;
    across.appendSections({0, 1});
    across.appendItems(letters("ac"), 0);
    across.appendItems(letters("b"), 1);
    source->applySnapshot(across, true);
    ASSERT_EQ(1u, table->recordedRowAnimations().size());
    // Only "c" is recorded, moving from (1, 1) to (0, 1); "a" and "b" keep their index paths.
    EXPECT_EQ((std::vector<IndexPath>{{1, 1}, {0, 1}}), table->recordedRowAnimations()[0].indexPaths);
    EXPECT_EQ(letters("acb"), shown());
}

// A snapshot refuses items before it has sections, a section added twice, an item in two sections,
// and a reload of an unknown item. Deleting an unknown item such as "z" is ignored, and deleting
// "b" also drops it from the reload marks, leaving only "c".
TEST(DiffableDataSourceSnapshot, KeepsItemsOnceAndRefusesMisuse) {
    Snapshot snapshot;
    EXPECT_THROW(snapshot.appendItems(letters("a")), NamedException);
    snapshot.appendSections({0, 1});
    EXPECT_THROW(snapshot.appendSections({1}), NamedException);
    snapshot.appendItems(letters("ab"), 0);
    snapshot.appendItems(letters("cd"));
    EXPECT_THROW(snapshot.appendItems(letters("a"), 1), NamedException);
    EXPECT_THROW(snapshot.reloadItems(letters("z")), NamedException);
    snapshot.reloadItems(letters("bc"));
    snapshot.deleteItems(letters("bz"));
    EXPECT_EQ(letters("acd"), snapshot.itemIdentifiers());
    EXPECT_EQ(letters("cd"), snapshot.itemIdentifiersInSection(1));
    // The index counts across sections: in the whole list a, c, d, "c" comes only after "a".
    EXPECT_EQ(std::optional<std::size_t>(1), snapshot.indexOfItem("c"));
    EXPECT_EQ(letters("c"), snapshot.reloadedItemIdentifiers());
    EXPECT_EQ(3u, snapshot.numberOfItems());
}

TEST_F(DiffableDataSourceTest, ABatchThatDoesNotAddUpIsRefused) {
    source->applySnapshot(snapshotOf(letters("abc")), true);
    // The data source answers three rows; a batch that deletes one disagrees.
    EXPECT_THROW(table->performBatchUpdates({IndexPath{0, 0}}, {}, {}, TableViewRowAnimation::None), NamedException);
    // Here the counts balance, 3 - 1 + 1 = 3, yet row 7 lies past the three rows, and the batch is
    // still refused.
    EXPECT_THROW(table->performBatchUpdates({IndexPath{0, 7}}, {IndexPath{0, 0}}, {}, TableViewRowAnimation::None),
                 NamedException);
}

class RefreshAndBackgroundTest : public UITest {};

TEST_F(RefreshAndBackgroundTest, APullRefreshesOnceUntilEnded) {
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 200));
    EXPECT_FALSE(UIDriver::pullToRefresh(*table));
    auto control = std::make_shared<RefreshControl>();
    int sent = 0;
    control->addTarget([&](Control&) { ++sent; }, ControlEventValueChanged);
    table->setRefreshControl(control);
    EXPECT_EQ(table.get(), control->superview());

    EXPECT_TRUE(UIDriver::pullToRefresh(*table));
    EXPECT_TRUE(control->isRefreshing());
    // While refreshing, a second pull is refused and sends nothing, so `sent` stays 1 until
    // endRefreshing.
    EXPECT_FALSE(UIDriver::pullToRefresh(*table));
    EXPECT_EQ(1, sent);
    control->endRefreshing();
    EXPECT_TRUE(UIDriver::pullToRefresh(*table));
    EXPECT_EQ(2, sent);

    control->endRefreshing();
    table->setScrollEnabled(false);
    // With scrolling disabled the pull is refused, even though refreshing has ended.
    EXPECT_FALSE(UIDriver::pullToRefresh(*table));
    table->setRefreshControl(nullptr);
    EXPECT_EQ(nullptr, control->superview());
}

// A drag down on a list shorter than its view reaches the control: far
// enough, it refreshes while the finger is down, the content rests below the
// control until refreshing ends, then goes back up; a short drag does not.
// At rest the control is not drawn (it would show through a bar above).
TEST_F(RefreshAndBackgroundTest, ADragDownFarEnoughRefreshesAndRestsUntilEnded) {
    auto window = std::make_shared<View>(Rect(0, 0, 320, 400));
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 400));
    window->addSubview(table);
    auto control = std::make_shared<RefreshControl>();
    int sent = 0;
    control->addTarget([&](Control&) { ++sent; }, ControlEventValueChanged);
    table->setRefreshControl(control);
    EXPECT_TRUE(control->isHidden());

    // The drag stops twenty points short of the trigger distance, so no event is sent, and after a
    // second the content is back at offset 0.
    ASSERT_TRUE(UIDriver::pan(*window, {160, 100}, {0, RefreshControl::kTriggerDistance - 20}, {}, 4));
    advance(1);
    EXPECT_EQ(0, sent);
    EXPECT_EQ(0, table->contentOffset().y);

    ASSERT_TRUE(UIDriver::pan(*window, {160, 100}, {0, 280}, {}, 4));
    // The event is sent during the 280-point drag itself, before the clock moves.
    EXPECT_EQ(1, sent);
    EXPECT_TRUE(control->isRefreshing());
    advance(1);
    EXPECT_FALSE(control->isHidden());
    // The content rests one control height below its top, and the control fills the band above row
    // 0 across the table's width.
    EXPECT_EQ(-RefreshControl::kHeight, table->contentOffset().y);
    EXPECT_EQ(Rect(0, -RefreshControl::kHeight, 320, RefreshControl::kHeight), control->frame());

    control->endRefreshing();
    advance(1);
    EXPECT_EQ(0, table->contentOffset().y);
    EXPECT_TRUE(control->isHidden());

    // A list laid out wider (a tablet's library) keeps the control across it.
    table->setFrame(Rect(0, 0, 820, 400));
    table->layoutIfNeeded();
    EXPECT_EQ(Rect(0, -RefreshControl::kHeight, 820, RefreshControl::kHeight), control->frame());
}

TEST_F(RefreshAndBackgroundTest, BackgroundAndForegroundArePosted) {
    std::vector<std::string> heard;
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {Application::kDidEnterBackgroundNotification, Application::kWillEnterForegroundNotification})
        center.addObserver(&heard, std::string(name), {}, [&](const Notification& n) { heard.push_back(n.name()); });
    // Each call flips isInBackground and posts one of the two names the observers were added for,
    // in call order.
    Application::shared().didEnterBackground();
    EXPECT_TRUE(Application::shared().isInBackground());
    Application::shared().willEnterForeground();
    EXPECT_FALSE(Application::shared().isInBackground());
    // The observers capture `heard` by reference, so they are removed before the test ends and the
    // vector goes away.
    center.removeObserver(&heard);
    EXPECT_EQ((std::vector<std::string>{"UIApplicationDidEnterBackgroundNotification",
                                        "UIApplicationWillEnterForegroundNotification"}),
              heard);
}

}  // namespace

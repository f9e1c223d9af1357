/*
 * Tests FITableViewCellWithDrawer, a table cell whose content view sits in a horizontal scroll
 * view on top of a drawer view. Dragging left slides the content over the fixed drawer, and on
 * release the content animates back. The fixture builds a 320x60 cell, installs a content view and
 * a Drawer, and lays it out before each test. The tests check the view tree, layout with a peek
 * width, drag offsets capped at the drawer's width, and the return animation. They also check
 * selection colours per interface style and how editing and the 1x1 canaryView decide whether the
 * drawer is hidden.
 */
#include <gtest/gtest.h>

#include "app/views/ColorAdditions.h"
#include "app/views/FITableViewCellWithDrawer.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/tables/TableView.h"
#include "support/UIDriver.h"

using memorant_test::colorNear;

namespace {

// Counts selection-change notifications, so a test can check that the cell tells a drawer
// observing selection about each setSelected call.
class Drawer : public View, public FITableViewCellSelectionObserver {
public:
    using View::View;
    int selectionChanges = 0;
    void tableViewCellSelectionChanged(FITableViewCellWithDrawer&) override { ++selectionChanges; }
};

}  // namespace

class FITableViewCellWithDrawerTest : public memorant_test::UITest {
protected:
    // The frame comes first and both views are installed before layoutIfNeeded, so the frames the
    // tests read already reflect the 320x60 layout.
    void SetUp() override {
        cell->setFrame(Rect(0, 0, 320, 60));
        content->setBackgroundColor(Color::systemBackgroundColor());
        cell->setCustomContentView(content);
        cell->setDrawerView(drawer);
        cell->layoutIfNeeded();
    }

    // The content's horizontal scroll offset: 0 at rest, and positive as the content slides left
    // over the drawer.
    double offset() const { return cell->scrollView()->contentOffset().x; }
    // What the drawer shows on screen, in the cell's coordinates.
    Rect drawerOnScreen() const { return drawer->convertRectToView(drawer->bounds(), cell.get()); }

    std::shared_ptr<FITableViewCellWithDrawer> cell =
        FITableViewCellWithDrawer::make(TableViewCellStyle::Default, "Card");
    std::shared_ptr<View> content = std::make_shared<View>();
    std::shared_ptr<Drawer> drawer = std::make_shared<Drawer>();
};

TEST_F(FITableViewCellWithDrawerTest, SetUpAndLayout) {
    auto canary = cell->canaryView();
    // The marker is a 1x1 blue view at the origin; later tests show that its colour decides
    // whether the drawer is shown.
    EXPECT_EQ(Rect(0, 0, 1, 1), canary->frame());
    EXPECT_EQ(Color::blueColor(), *canary->backgroundColor());
    const auto& scroll = cell->scrollView();
    EXPECT_EQ(cell->contentView().get(), scroll->superview());
    // The scroll view takes no touches itself, but its pan recogniser is attached to the cell's
    // contentView, so drags anywhere on the cell drive the scroll.
    EXPECT_FALSE(scroll->isUserInteractionEnabled());
    EXPECT_FALSE(scroll->showsHorizontalScrollIndicator());
    EXPECT_EQ(cell->contentView().get(), scroll->panGestureRecognizer()->view());
    // The drawer lies beneath the content, which takes no touches itself.
    EXPECT_EQ((std::vector<std::shared_ptr<View>>{drawer, content}), scroll->subviews());
    EXPECT_FALSE(content->isUserInteractionEnabled());
    EXPECT_EQ(Rect(0, 0, 320, 60), scroll->frame());
    EXPECT_EQ(Rect(0, 0, 320, 60), drawer->frame());
    EXPECT_EQ(Rect(0, 0, 320, 60), content->frame());
    // A content width of 640, twice the 320-point cell width, leaves room to scroll one full cell
    // width to the left.
    EXPECT_EQ((Size{640, 60}), scroll->contentSize());

    cell->setDrawerViewPeekWidth(44);
    cell->layoutIfNeeded();
    // A peek width of 44 narrows the content to 320 - 44 = 276 points.
    EXPECT_EQ(Rect(0, 0, 276, 60), content->frame());
    // At rest the drawer's rightmost 44 points show beside the content.
    drawer->setBackgroundColor(Color::redColor());
    auto picture = renderPNG(*cell, "drawer");
    // Pixel 270 falls inside the 276-wide content, which shows white, while pixel 280 lies past it
    // and shows the red drawer.
    EXPECT_TRUE(colorNear(picture->colorAtPixel(270, 30), Color::whiteColor()));
    EXPECT_TRUE(colorNear(picture->colorAtPixel(280, 30), Color::redColor()));
    EXPECT_TRUE(drawerOnScreen().contains({300, 30}));

    // A new content view replaces the old one on top.
    auto other = std::make_shared<View>();
    // Setting a new content view removes the old one from its superview and adds the new one last,
    // so it is topmost.
    cell->setCustomContentView(other);
    EXPECT_EQ(nullptr, content->superview());
    EXPECT_EQ(other, scroll->subviews().back());
}

TEST_F(FITableViewCellWithDrawerTest, DragUncoversTheDrawerWithinItsWidthAndSlidesBack) {
    // To the right nothing moves.
    ASSERT_TRUE(UIDriver::pan(*cell, {160, 30}, {80, 0}));
    EXPECT_DOUBLE_EQ(0, offset());

    // To the left the content slides over a drawer that stays put, up to the drawer's width.
    double offsets[2] = {-1, -1};
    Rect drawerDuring;
    // Watch forwards both callbacks to the cell's own handlers so the cell's behaviour still runs.
    // Alongside, it records the first two offsets and the drawer's rectangle in cell coordinates
    // after every scroll.
    struct Watch : ScrollViewDelegate {
        View* drawerView;
        FITableViewCellWithDrawer* cell;
        double* seen;
        Rect* drawer;
        int count = 0;
        void scrollViewDidScroll(ScrollView& s) override {
            cell->scrollViewDidScroll(s);
            // Only two offsets fit the array. Later callbacks, such as the one at release, still
            // update the drawer rectangle but record no offset.
            if (count < 2) seen[count++] = s.contentOffset().x;
            *drawer = drawerView->convertRectToView(drawerView->bounds(), cell);
        }
        void scrollViewWillEndDragging(ScrollView& s, Point v, Point* t) override {
            cell->scrollViewWillEndDragging(s, v, t);
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->drawerView = drawer.get();
    watch->cell = cell.get();
    watch->seen = offsets;
    watch->drawer = &drawerDuring;
    cell->scrollView()->setDelegate(watch);
    cell->setHighlighted(true);
    // The second step asks for 800 points to the left, but the offset stops at 320, the drawer's
    // width.
    UIDriver::pan(*cell, {300, 30}, {-500, 0}, {-800, 0}, 2);
    EXPECT_DOUBLE_EQ(250, offsets[0]);
    EXPECT_DOUBLE_EQ(320, offsets[1]);
    // The drawer's on-screen rectangle stays at the cell's bounds while the content scrolls, so
    // the drawer does not move with the scroll.
    EXPECT_EQ(Rect(0, 0, 320, 60), drawerDuring);

    // On release: unhighlighted, and back to 0 in 0.3 s with an ease-out curve.
    EXPECT_FALSE(cell->isHighlighted());
    // The model offset is already 0 at release; the slide back is only a "bounds" animation on the
    // layer.
    EXPECT_DOUBLE_EQ(0, offset());
    auto back = std::dynamic_pointer_cast<const BasicAnimation>(cell->scrollView()->layer().animationForKey("bounds"));
    ASSERT_NE(nullptr, back);
    EXPECT_DOUBLE_EQ(FITableViewCellWithDrawer::kReturnDuration, back->duration());
    EXPECT_EQ(MediaTimingFunction::named(MediaTimingFunction::Name::EaseOut), back->timingFunction());
    auto shown = [&] {
        return std::get<Rect>(*cell->scrollView()->layer().presentationValueForKey("bounds")).origin.x;
    };
    // The presentation starts at 320 and, at half of the 0.3 s, lies below 160, so the ease-out
    // curve covers more than half the distance in the first half of the time.
    EXPECT_DOUBLE_EQ(320, shown());
    advance(0.15);
    EXPECT_GT(shown(), 0);
    EXPECT_LT(shown(), 160);
    advance(0.15);
    EXPECT_DOUBLE_EQ(0, shown());
}

// Selected cells get a grey per style, D0D0D0 in light and 3A3A3C in dark. Unselected cells get
// white or black. While editing, the content is clear even when the cell is selected.
TEST_F(FITableViewCellWithDrawerTest, SelectionColoursFollowTheStyle) {
    struct Case {
        UserInterfaceStyle style;
        bool editing, selected;
        Color expected;
    } cases[] = {
        {UserInterfaceStyle::Light, false, true, *twColorFromHexString("D0D0D0")},
        {UserInterfaceStyle::Dark, false, true, *twColorFromHexString("3A3A3C")},
        {UserInterfaceStyle::Light, false, false, Color::whiteColor()},
        {UserInterfaceStyle::Dark, false, false, Color::blackColor()},
        {UserInterfaceStyle::Light, true, true, Color::clearColor()},
    };
    int changes = 0;
    for (const auto& c : cases) {
        cell->setOverrideUserInterfaceStyle(c.style);
        cell->setEditing(c.editing);
        cell->setSelected(c.selected, false);
        // The count goes up on every call, including the second selected=true in a row, so the
        // drawer is told even when the value does not change.
        EXPECT_EQ(++changes, drawer->selectionChanges);
        // The colours can depend on the style, so they are resolved against the cell's own traits
        // before they are compared.
        TraitCollection traits = cell->traitCollection();
        EXPECT_TRUE(colorNear(content->backgroundColor()->resolvedColor(traits), c.expected))
            << static_cast<int>(c.style) << c.editing << c.selected;
    }
}

TEST_F(FITableViewCellWithDrawerTest, EditingAndHighlightHideTheDrawer) {
    // Entering editing hides the drawer and switches the cell to the default selection style.
    // Leaving editing restores style None and the system background.
    cell->setEditing(true);
    EXPECT_TRUE(drawer->isHidden());
    EXPECT_EQ(TableViewCellSelectionStyle::Default, cell->selectionStyle());
    // The table's highlight clears the marker's colour: still hidden while editing.
    cell->setHighlighted(true);
    EXPECT_TRUE(colorNear(*cell->canaryView()->backgroundColor(), Color::clearColor()));
    EXPECT_TRUE(drawer->isHidden());
    cell->setHighlighted(false);
    EXPECT_TRUE(drawer->isHidden());

    cell->setEditing(false);
    EXPECT_FALSE(drawer->isHidden());
    EXPECT_EQ(TableViewCellSelectionStyle::None, cell->selectionStyle());
    EXPECT_EQ(Color::systemBackgroundColor(), *content->backgroundColor());
    // Without editing the marker alone decides.
    cell->canaryView()->setBackgroundColor(Color::clearColor());
    EXPECT_TRUE(drawer->isHidden());
    cell->canaryView()->setBackgroundColor(Color::blueColor());
    EXPECT_FALSE(drawer->isHidden());
    // A missing marker colour hides the drawer just as clear does; only a visible colour shows it.
    cell->canaryView()->setBackgroundColor(std::nullopt);
    EXPECT_TRUE(drawer->isHidden());
}

// Both dequeuing a registered class and loading from a nib must run the setup, so the scroll view
// and the marker exist whichever way the cell is made.
TEST_F(FITableViewCellWithDrawerTest, RegisteredClassIsSetUp) {
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
    table->registerClass<FITableViewCellWithDrawer>("Card");
    auto made = std::dynamic_pointer_cast<FITableViewCellWithDrawer>(table->dequeueReusableCell("Card", {0, 0}));
    ASSERT_NE(nullptr, made);
    EXPECT_NE(nullptr, made->scrollView());
    auto fromNib = instantiateFromNib<FITableViewCellWithDrawer>(Rect(0, 0, 320, 60));
    EXPECT_NE(nullptr, fromNib->canaryView());
}

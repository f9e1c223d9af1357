/*
 * Tests the card list's accessory views by drawing them and checking the result. The separator
 * footer is rendered to a PNG at scale 2 and read back, and each row of pixels in the separator
 * colour becomes a line position in points. The ratings drawer is checked for its top-height
 * constraints in both layouts, for its frames after layout, and for how it is built from an
 * interface file. A table of cell states shows when the selection strip appears.
 */
#include <gtest/gtest.h>

#include "app/cards/DoubleRatingsHistoryView.h"
#include "app/cards/EmtpyTableViewImpersonatorView.h"
#include "app/views/FITableViewCellWithDrawer.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/drawing/ViewRendering.h"

using namespace memorant_test;

namespace {

class AccessoryViewsTest : public UITest {
protected:
    // The rows of pixels (at scale 2) that show the separator colour, at x.
    std::vector<double> lineYs(EmtpyTableViewImpersonatorView& view, const std::string& name, double x) {
        // The picture goes into the fixture's pictures folder, so a failing run leaves the PNG
        // behind to look at.
        const std::string path = pictures.file(name + ".png");
        EXPECT_TRUE(writeViewPNG(view, path, 2));
        // The file is read back from disk. If it cannot be loaded, the empty result makes the
        // callers' comparisons fail instead of crashing.
        auto image = Image::imageWithContentsOfFile(path);
        std::vector<double> ys;
        if (!image) return ys;
        // Scans one column, x points from the left, which is pixel column x*2 at scale 2. A
        // matching pixel row y is reported as y/2 points, so pixel row 88 becomes 44.
        for (int y = 0; y < image->pixelHeight(); ++y)
            if (colorNear(image->colorAtPixel(static_cast<int>(x * 2), y), Color::redColor(), 0.05))
                ys.push_back(y / 2.0);
        return ys;
    }
};

}  // namespace

TEST_F(AccessoryViewsTest, TheFooterDrawsSeparatorsOneRowApartFromTheLeftInset) {
    EmtpyTableViewImpersonatorView defaults;
    EXPECT_FALSE(defaults.skipFirstSeparator());
    EXPECT_DOUBLE_EQ(42, defaults.leftInset());
    EXPECT_DOUBLE_EQ(44, defaults.rowHeight());
    EXPECT_TRUE(colorNear(defaults.separatorColor(), Color::lightGrayColor()));

    // Red separators cannot be confused with the rest of the drawing, and the 0.05 tolerance
    // allows for slight colour changes when the image is encoded.
    auto footer = std::make_shared<EmtpyTableViewImpersonatorView>(Rect(0, 0, 200, 100));
    footer->setSeparatorColor(Color::redColor());
    footer->setLeftInset(16);
    // Lines go at every multiple of the 44-point row height that lies inside the 100-point height:
    // 0, 44 and 88. The next one, at 132, would fall outside the view.
    EXPECT_EQ((std::vector<double>{0, 44, 88}), lineYs(*footer, "footer", 100));
    // Left of the inset nothing is drawn.
    EXPECT_TRUE(lineYs(*footer, "footer-left", 10).empty());
    footer->setSkipFirstSeparator(true);
    // Skipping the first separator removes only the line at 0; the others keep their places.
    EXPECT_EQ((std::vector<double>{44, 88}), lineYs(*footer, "footer-editing", 100));
    // A footer lower than a row still gets its first line.
    auto low = std::make_shared<EmtpyTableViewImpersonatorView>(Rect(0, 0, 200, 10));
    low->setSeparatorColor(Color::redColor());
    // The line at 0 is drawn even though the footer is only 10 points high, less than one 44-point
    // row.
    EXPECT_EQ((std::vector<double>{0}), lineYs(*low, "footer-low", 100));
    // A row height of zero draws the first line once instead of never finishing.
    footer->setSkipFirstSeparator(false);
    footer->setRowHeight(0);
    // With the row height at zero, stepping from one line to the next would never move forward.
    // The footer draws only the line at 0.
    EXPECT_EQ((std::vector<double>{0}), lineYs(*footer, "footer-zero-rows", 100));
}

TEST_F(AccessoryViewsTest, TheDrawerKeepsExactlyOneTopHeightConstraint) {
    auto drawer = DoubleRatingsHistoryView::make(Rect(0, 0, 80, 58));
    // Counts the drawer's constraints on the height of its top history view. Exactly one means
    // that switching layouts replaces the constraint rather than adding another beside it.
    auto activeTopHeights = [&] {
        int n = 0;
        for (const auto& c : drawer->constraints())
            if (c->firstItem() == drawer->topRatingsHistoryView() && c->firstAttribute() == LayoutAttribute::Height)
                ++n;
        return n;
    };
    EXPECT_EQ(1, activeTopHeights());
    EXPECT_DOUBLE_EQ(1.0, drawer->topViewHeightConstraint()->multiplier());
    // The constraint made for the double layout is kept, so it can be checked after the switch
    // back to the single layout has turned it off.
    drawer->configureForDoubleViewLayout();
    auto doubleConstraint = drawer->topViewHeightConstraint();
    drawer->configureForSingleViewLayout();
    EXPECT_FALSE(doubleConstraint->isActive());
    EXPECT_EQ(1, activeTopHeights());
    drawer->configureForDoubleViewLayout();
    drawer->layoutSubviews();
    // In the double layout the 58-point height is split evenly: the top view is 29 high and the
    // bottom view starts at 29.
    EXPECT_DOUBLE_EQ(29, drawer->topRatingsHistoryView()->frame().size.height);
    EXPECT_DOUBLE_EQ(29, drawer->bottomRatingsHistoryView()->frame().origin.y);
    // The selection strip is 4 points wide along the right edge: 80 - 4 = 76.
    EXPECT_EQ(Rect(76, 0, 4, 58), drawer->coverSelectionView()->frame());

    // From an interface file the drawer is built alike, in the single layout.
    auto archived = instantiateFromNib<DoubleRatingsHistoryView>(Rect(0, 0, 80, 58));
    ASSERT_NE(nullptr, archived->topRatingsHistoryView());
    EXPECT_EQ(3u, archived->subviews().size());
    EXPECT_TRUE(archived->coverSelectionView()->isHidden());
    EXPECT_DOUBLE_EQ(1.0, archived->topViewHeightConstraint()->multiplier());
}

TEST_F(AccessoryViewsTest, TheSelectionStripShowsOnlyForASelectedUnratedCardOutsideEditing) {
    auto drawer = DoubleRatingsHistoryView::make(Rect(0, 0, 80, 58));
    auto cell = FITableViewCellWithDrawer::make(TableViewCellStyle::Default, std::string("c"));
    // The strip shows only for a selected cell that is not being edited and whose top ratings
    // label has no text. Any one of unselected, editing or non-empty ratings text hides it.
    const struct {
        bool selected, editing;
        const char* ratings;
        bool stripShown;
    } cases[] = {
        {true, false, nullptr, true},
        {false, false, nullptr, false},
        {true, true, nullptr, false},
        {true, false, "\xE2\x9C\x93", false},
    };
    for (const auto& c : cases) {
        cell->setSelected(c.selected);
        cell->setEditing(c.editing);
        drawer->topRatingsHistoryView()->ratingsHistoryLabel()->setText(
            c.ratings ? std::optional<std::string>(c.ratings) : std::nullopt);
        // The drawer decides only when it is told of a change. The cell's state and the label text
        // are set first, so each case is judged on its own values.
        drawer->tableViewCellSelectionChanged(*cell);
        EXPECT_EQ(c.stripShown, !drawer->coverSelectionView()->isHidden())
            << c.selected << c.editing << (c.ratings != nullptr);
    }
}

/*
 * Checks the snapshot helpers. viewAsImage renders a view into an image at the main screen's
 * scale, savePNG and saveJPEG encode that snapshot to files and report failure through an optional
 * Error, and the constraint helpers build centring and visual-format constraints for a child view.
 */
#include <gtest/gtest.h>

#include "app/views/UIViewSnapshot.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/View.h"
#include "support/TestEnvironment.h"

namespace {

TEST(UIViewSnapshot, SnapshotsAtTheScreenScaleAndSavesFiles) {
    auto view = std::make_shared<View>(Rect{{30, 40}, {10, 5}});
    view->setBackgroundColor(Color::redColor());
    // The image takes the frame's size in points (10 by 5) and ignores the frame's origin (30,
    // 40).
    auto image = viewAsImage(*view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{10, 5}));
    EXPECT_DOUBLE_EQ(image->scale(), Screen::main().scale());
    EXPECT_EQ(image->colorAtPoint({5, 2}), Color::redColor());

    // TempDir gives the test its own directory, so file names cannot collide with other runs.
    memorant_test::TempDir dir;
    ASSERT_TRUE(savePNG(*view, dir.file("v.png")));
    auto png = Image::imageWithContentsOfFile(dir.file("v.png"));
    ASSERT_TRUE(png);
    // colorAtPixel addresses raw pixels; pixel (3, 3) lies inside the 10 by 5 red fill at any
    // scale of 1 or more.
    EXPECT_EQ(png->colorAtPixel(3, 3), Color::redColor());

    ASSERT_TRUE(saveJPEG(*view, dir.file("v.jpg"), 0.8));
    auto jpeg = imageWithEncodedData(*dataWithContentsOfFile(dir.file("v.jpg")));
    ASSERT_TRUE(jpeg);
    // JPEG is lossy, so only the red channel is compared, with a tolerance of 0.03 from full red.
    EXPECT_NEAR(jpeg->colorAtPixel(3, 3).red(), 1, 0.03);

    Error error;
    // Writing into a subfolder that does not exist must fail and also fill the error, leaving a
    // non-empty domain.
    EXPECT_FALSE(savePNG(*view, dir.file("missing/v.png"), &error));
    EXPECT_FALSE(error.domain().empty());
}

TEST(UIViewSnapshot, ConstraintShortcuts) {
    auto superview = std::make_shared<View>(Rect{{0, 0}, {100, 100}});
    auto child = std::make_shared<View>();
    superview->addSubview(child);

    // The two centring constraints come back in CenterX, CenterY order, each tying the child's
    // attribute to the same attribute of the superview with multiplier 1 and constant 0.
    auto centre = twConstraintsToCenterView(child, superview);
    ASSERT_EQ(centre.size(), 2u);
    EXPECT_EQ(centre[0]->firstAttribute(), LayoutAttribute::CenterX);
    EXPECT_EQ(centre[1]->firstAttribute(), LayoutAttribute::CenterY);
    for (const auto& c : centre) {
        EXPECT_EQ(c->firstItem(), child);
        EXPECT_EQ(c->secondItem(), superview);
        EXPECT_EQ(c->secondAttribute(), c->firstAttribute());
        EXPECT_EQ(c->multiplier(), 1);
        EXPECT_EQ(c->constant(), 0);
    }
    // The centring helper only returns its constraints; unlike the visual-format helper below, it
    // does not install them on the superview.
    EXPECT_TRUE(superview->constraints().empty());

    auto added = twAddConstraintsWithVisualFormat(*superview, "H:|-10-[child]-10-|", {{"child", child}});
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(superview->constraints().size(), 2u);
}

}  // namespace

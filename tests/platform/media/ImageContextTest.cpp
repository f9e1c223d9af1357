/*
 * Exercises the image-context functions as a per-thread stack. beginImageContextWithOptions pushes
 * a bitmap context that becomes GraphicsContext::current, imageFromCurrentImageContext snapshots
 * the top context, and endImageContext pops it. The tests check that scale 0 takes the main
 * screen's scale, that opaque contexts start black and others transparent, that an inner context
 * restores the outer one when ended, and that drawing or ending with no context does nothing.
 */
#include "platform/media/ImageContext.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"

namespace {

// A 10 x 10 point image at scale 1, red in the top five rows and blue in the bottom five, so
// stretching shows in where the colours meet.
std::shared_ptr<Image> twoColourImage() {
    return Image::render(Size{10, 10}, 1, [](GraphicsContext& c) {
        c.setFillColor(Color::redColor());
        c.fillRect(Rect(0, 0, 10, 5));
        c.setFillColor(Color::blueColor());
        c.fillRect(Rect(0, 5, 10, 5));
    });
}

TEST(ImageContext, ContextsAreInPointsAtTheScreensScaleAndNest) {
    const double scale = Screen::main().scale();
    EXPECT_FALSE(imageFromCurrentImageContext());
    // A scale of 0 stands for the main screen's scale, as the size and pixel-width checks below
    // confirm.
    beginImageContextWithOptions(Size{64, 45}, false, 0);
    GraphicsContext* outer = GraphicsContext::current();
    ASSERT_TRUE(outer);
    {
        beginImageContextWithOptions(Size{4, 4}, true, 1);
        auto inner = imageFromCurrentImageContext();
        ASSERT_TRUE(inner);
        EXPECT_EQ(4, inner->pixelWidth());
        EXPECT_EQ(Color::blackColor(), inner->colorAtPixel(1, 1));  // opaque starts black
        endImageContext();
    }
    EXPECT_EQ(outer, GraphicsContext::current());
    auto image = imageFromCurrentImageContext();
    endImageContext();
    EXPECT_FALSE(GraphicsContext::current());
    ASSERT_TRUE(image);
    EXPECT_EQ((Size{64, 45}), image->size());
    EXPECT_EQ(scale, image->scale());
    // At scale 2, for example, the 64-point width gives 128 pixels.
    EXPECT_EQ(static_cast<int>(64 * scale), image->pixelWidth());
    EXPECT_EQ(0, image->colorAtPixel(3, 3).alpha());  // not opaque starts clear
    endImageContext();                                // nothing left to end
}

TEST(ImageContext, AnImageDrawnInARectangleIsStretchedToIt) {
    auto source = twoColourImage();
    beginImageContextWithOptions(Size{64, 45}, false, 0);
    source->drawInRect(Rect(0, 0, 64, 45));
    auto image = imageFromCurrentImageContext();
    endImageContext();
    EXPECT_EQ(Color::redColor(), image->colorAtPoint(Point{1, 1}));
    EXPECT_EQ(Color::redColor(), image->colorAtPoint(Point{62, 18}));
    // Stretched to 45 points high, the red-blue border moves from 5 to 22.5, so y = 18 is still
    // red and y = 27 is already blue.
    EXPECT_EQ(Color::blueColor(), image->colorAtPoint(Point{62, 27}));
    EXPECT_EQ(Color::blueColor(), image->colorAtPoint(Point{1, 44}));
    source->drawInRect(Rect(0, 0, 1, 1));  // no context: nothing happens
}

TEST(ImageContext, EachThreadHasItsOwnContexts) {
    beginImageContextWithOptions(Size{2, 2}, false, 1);
    GraphicsContext* mine = GraphicsContext::current();
    // The new thread starts with an empty stack, and its push and pop leave this thread's context
    // untouched.
    std::thread other([] {
        EXPECT_FALSE(GraphicsContext::current());
        beginImageContextWithOptions(Size{3, 3}, false, 1);
        EXPECT_EQ(3, imageFromCurrentImageContext()->pixelWidth());
        endImageContext();
    });
    other.join();
    EXPECT_EQ(mine, GraphicsContext::current());
    endImageContext();
}

}  // namespace

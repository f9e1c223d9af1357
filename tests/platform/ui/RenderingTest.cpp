/*
 * Renders views, layers, images and labels off screen through the UITest fixture and checks the
 * colours of chosen pixels. renderPNG draws a view and returns an image that is sampled by pixel,
 * and Image::render draws a closure into a fresh image of a given size and scale. The bundle test
 * changes the main resource path and the screen scale; a scope guard resets the path when the test
 * returns. The last test draws the layer tree by hand onto clear pixels and compares the bytes
 * with what renderViewToImage produces.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>

#include "platform/foundation/Bundle.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/animation/Layer.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"

using memorant_test::colorNear;
using memorant_test::UITest;

namespace {

// A view that draws a filled square in its middle with the current colours.
class SquareView : public View {
public:
    using View::View;
    // The square is inset by a quarter of each side. For a 40 by 40 view it spans 10 to 30 on both
    // axes, so pixel (20, 20) falls inside it and (2, 2) falls outside.
    void drawRect(const Rect&) override {
        setFillColor(Color::labelColor());  // black in light, white in dark
        GraphicsContext::current()->fillRect(bounds().insetBy(bounds().size.width / 4, bounds().size.height / 4));
    }
};

}  // namespace

class RenderingTest : public UITest {};

TEST_F(RenderingTest, ViewTreeWithLayersDrawsToPNG) {
    // A 100 by 100 white root. The checks below sample one pixel in each quarter, each quarter
    // being covered by a different child.
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    root->setBackgroundColor(Color::whiteColor());
    auto veil = std::make_shared<View>(Rect(50, 0, 50, 50));
    veil->setBackgroundColor(Color::blueColor());
    // Half-alpha blue over white gives red and green of 0.5 and blue of 1, which is the colour
    // expected at (75, 25) within 2/255 of rounding.
    veil->setAlpha(0.5);
    root->addSubview(veil);
    auto rounded = std::make_shared<View>(Rect(0, 50, 50, 50));
    rounded->setBackgroundColor(Color::greenColor());
    rounded->layer().setCornerRadius(20);
    root->addSubview(rounded);
    // Half a ring, stroked from the left round over the top.
    auto ring = ShapeLayer::layer();
    ring->setFrame(Rect(50, 50, 50, 50));
    Path circle;
    // The arc is a full turn starting at angle π, centred at (75, 75) in root coordinates. A
    // stroke end of 0.5 keeps the first half, which the test expects to run over the top: (75, 55)
    // lies 20 above the centre and (75, 95) lies 20 below.
    circle.addArc({25, 25}, 20, M_PI, 3 * M_PI, true);
    ring->setPath(circle);
    // With no fill, only the 4-point stroke colours pixels, and the white root shows through
    // inside the ring.
    ring->setFillColor(std::nullopt);
    ring->setStrokeColor(Color::redColor());
    ring->setLineWidth(4);
    ring->setStrokeEnd(0.5);
    root->layer().addSublayer(ring);

    auto image = renderPNG(*root, "tree");
    ASSERT_NE(nullptr, image);
    // 100 pixels for 100 points means one pixel per point, so pixel and point coordinates agree in
    // these checks.
    EXPECT_EQ(100, image->pixelWidth());
    EXPECT_TRUE(colorNear(image->colorAtPixel(10, 10), Color::whiteColor()));
    EXPECT_TRUE(colorNear(image->colorAtPixel(75, 25), Color(0.5, 0.5, 1), 2.0 / 255));
    EXPECT_TRUE(colorNear(image->colorAtPixel(25, 75), Color::greenColor()));
    EXPECT_TRUE(colorNear(image->colorAtPixel(51, 51), Color::whiteColor()));  // cut off by the corner
    EXPECT_TRUE(colorNear(image->colorAtPixel(75, 55), Color::redColor()));    // top of the ring
    EXPECT_TRUE(colorNear(image->colorAtPixel(75, 95), Color::whiteColor()));  // bottom not stroked
}

TEST_F(RenderingTest, DrawingUsesTheViewsInterfaceStyle) {
    auto view = std::make_shared<SquareView>(Rect(0, 0, 40, 40));
    // Drawn without an override, label colour renders black in the middle of the square.
    EXPECT_TRUE(colorNear(renderPNG(*view, "light")->colorAtPixel(20, 20), Color::blackColor()));
    view->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    // In dark style the system background is expected black around the square and the label colour
    // white inside it.
    view->setBackgroundColor(Color::systemBackgroundColor());
    auto dark = renderPNG(*view, "dark");
    EXPECT_TRUE(colorNear(dark->colorAtPixel(20, 20), Color::whiteColor()));
    EXPECT_TRUE(colorNear(dark->colorAtPixel(2, 2), Color::blackColor()));
}

TEST_F(RenderingTest, TemplateImagesTakeTheTint) {
    // A 10 by 10 point image at scale 2 is 20 pixels wide. Only the left half, x from 0 to 5, is
    // filled.
    auto dot = Image::render({10, 10}, 2, [](GraphicsContext& c) {
        c.setFillColor(Color::blackColor());
        c.fillRect(Rect(0, 0, 5, 10));
    });
    EXPECT_EQ((Size{10, 10}), dot->size());
    EXPECT_EQ(20, dot->pixelWidth());
    // Through PNG bytes and back.
    auto copy = Image::imageWithData(*dot->pngData(), 2);
    ASSERT_NE(nullptr, copy);
    // colorAtPoint takes points. (2, 5) is in the filled half, and (8, 5) is in the half that was
    // never drawn.
    EXPECT_TRUE(colorNear(copy->colorAtPoint({2, 5}), Color::blackColor()));
    EXPECT_TRUE(colorNear(copy->colorAtPoint({8, 5}), Color::clearColor()));
    // Three bytes that are not PNG data give no image rather than an empty one.
    EXPECT_EQ(nullptr, Image::imageWithData(Data{1, 2, 3}));

    // A template image is drawn in the tint colour wherever it is opaque, so the black half turns
    // red and the clear half stays clear.
    auto view = std::make_shared<ImageView>(dot->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate));
    view->setTintColor(Color::redColor());
    auto picture = renderPNG(*view, "template");
    EXPECT_TRUE(colorNear(picture->colorAtPixel(2, 5), Color::redColor()));
    EXPECT_TRUE(colorNear(picture->colorAtPixel(8, 5), Color::clearColor()));
}

TEST_F(RenderingTest, LabelsDrawTheirText) {
    auto label = std::make_shared<Label>(Rect(0, 0, 120, 30));
    label->setBackgroundColor(Color::whiteColor());
    label->setText("WWWW");
    label->setFont(Font::boldSystemFont(24));
    auto picture = renderPNG(*label, "label");
    // Counts pixels with red below 0.5. On the white background only the glyphs can produce them,
    // so more than 50 of the 3600 pixels shows that text was drawn.
    int dark = 0;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 30; ++y) dark += picture->colorAtPixel(x, y).red() < 0.5 ? 1 : 0;
    EXPECT_GT(dark, 50);
    EXPECT_GT(label->intrinsicContentSize().width, 40);
}

TEST_F(RenderingTest, NamedImagesComeFromTheBundleAtTheScreensScale) {
    memorant_test::TempDir resources;
    auto square = [](double scale) {
        return Image::render({8, 8}, scale, [](GraphicsContext& c) {
            c.setFillColor(Color::blackColor());
            c.fillRect(Rect(0, 0, 8, 8));
        });
    };
    // Pencil gets both a 1x and an @2x file, while Plain only gets 1x. Each file is an 8-point
    // square, so the @2x file is 16 pixels across.
    ASSERT_TRUE(square(1)->writePNG(resources.file("Pencil.png")));
    ASSERT_TRUE(square(2)->writePNG(resources.file("Pencil@2x.png")));
    ASSERT_TRUE(square(1)->writePNG(resources.file("Plain.png")));
    Bundle::setMainResourcePath(resources.str());
    // The destructor restores the path even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { Bundle::setMainResourcePath(""); }
    } restore;

    Screen::main().setScale(3);  // no @3x: the @2x picture is the best there is
    auto pencil = Image::named("Pencil");
    ASSERT_NE(nullptr, pencil);
    // The @2x file is read at scale 2, so its 16 pixels still make an 8 by 8 point size.
    EXPECT_DOUBLE_EQ(2, pencil->scale());
    EXPECT_EQ((Size{8, 8}), pencil->size());
    auto plain = Image::named("Plain");
    ASSERT_NE(nullptr, plain);
    EXPECT_DOUBLE_EQ(1, plain->scale());
    EXPECT_EQ(nullptr, Image::named("Missing"));
    EXPECT_EQ(nullptr, Image::imageWithContentsOfFile(resources.file("Missing.png")));
}

// A view painted all over with one opaque colour starts its picture as that
// colour instead of clear; the picture must be the one its layer tree draws
// on clear pixels, byte for byte, and views that do not cover their picture
// with an opaque colour must still start clear.
TEST_F(RenderingTest, AViewPaintedAllOverPicturesAsItsLayerTreeDraws) {
    // Each case varies the frame, scale, background and corner radius. The children are the same
    // in every case: a square, and a red half-alpha veil.
    struct Case {
        const char* name;
        Rect frame;
        double scale;
        Color background;
        double cornerRadius;
    };
    const Case cases[] = {
        {"opaque at an odd origin", Rect(3.5, 7.25, 40, 30), 2, Color(0.3, 0.6, 0.9), 0},
        {"components beyond the range", Rect(0, 0, 40, 30), 3, Color(1.2, 0.5, -0.1), 0},
        {"dark dynamic colour", Rect(1, 1, 40, 30), 2, Color::systemBackgroundColor(), 0},
        {"part of a pixel left over", Rect(0, 0, 40.25, 30), 2, Color::whiteColor(), 0},
        {"rounded corners", Rect(0, 0, 40, 30), 2, Color::whiteColor(), 6},
        {"translucent background", Rect(0, 0, 40, 30), 2, Color(0.2, 0.4, 0.6, 0.5), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<View>(c.frame);
        view->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
        view->setBackgroundColor(c.background);
        view->layer().setCornerRadius(c.cornerRadius);
        view->addSubview(std::make_shared<SquareView>(Rect(4, 4, 20, 20)));
        // The veil spans x from 20 to 50, beyond the 40-point width, so the picture must clip it
        // just as the layer tree does.
        auto veil = std::make_shared<View>(Rect(20, 10, 30, 30));  // hangs over the right edge
        veil->setBackgroundColor(Color::redColor());
        veil->setAlpha(0.5);
        view->addSubview(veil);

        auto picture = renderViewToImage(*view, c.scale);
        // The reference is drawn into a fresh image at the same size and scale. performAsCurrent
        // makes the view's dark traits resolve the dynamic colours.
        auto drawn = Image::render(view->bounds().size, c.scale, [&](GraphicsContext& context) {
            view->traitCollection().performAsCurrent([&] {
                // Shifts by minus the frame origin so the view's origin lands at the image's
                // origin. For the first case the shift is (-3.5, -7.25).
                context.translate(-c.frame.origin.x, -c.frame.origin.y);
                view->layer().renderInContext(context);
            });
        });
        ASSERT_EQ(drawn->pixelWidth(), picture->pixelWidth());
        ASSERT_EQ(drawn->pixelHeight(), picture->pixelHeight());
        // The two surfaces must share a stride before their raw buffers can be compared in one
        // memcmp. That memcmp covers stride times height bytes, row padding included.
        const int stride = cairo_image_surface_get_stride(drawn->surface());
        ASSERT_EQ(stride, cairo_image_surface_get_stride(picture->surface()));
        EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(drawn->surface()),
                                 cairo_image_surface_get_data(picture->surface()),
                                 static_cast<std::size_t>(stride) * drawn->pixelHeight()));
    }
}

/*
 * Tests the image effect helpers: the box size and saturation matrix they derive, blur,
 * saturation, tint and mask applied through applyBlurWithRadius, the light, extra light, dark and
 * tint presets, and twImageWithTintColor. The fixture pins the main screen's scale to 1 so pixel
 * and point coordinates agree, and it restores the old scale afterwards. Images are drawn in code,
 * which makes the expected pixel values exact.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/views/UIImageImageEffects.h"
#include "model/TWLogger.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"

namespace {

// The scale is saved and put back because Screen::main() is shared by all tests.
class ImageEffects : public ::testing::Test {
protected:
    void SetUp() override {
        savedScale_ = Screen::main().scale();
        Screen::main().setScale(1);
    }
    void TearDown() override { Screen::main().setScale(savedScale_); }

    // Black on the left half, white on the right, opaque.
    static std::shared_ptr<Image> halfAndHalf(Size size) {
        return Image::render(size, 1, [&](GraphicsContext& context) {
            context.setFillColor(Color::whiteColor());
            context.fillRect({{0, 0}, size});
            context.setFillColor(Color::blackColor());
            context.fillRect({{0, 0}, {size.width / 2, size.height}});
        });
    }
    static std::shared_ptr<Image> solid(Size size, const Color& color, double scale = 1) {
        return Image::render(size, scale, [&](GraphicsContext& context) {
            context.setFillColor(color);
            context.fillRect({{0, 0}, size});
        });
    }
    // Sizes are compared first so that colorAtPixel is never read out of range on the smaller
    // image.
    static bool samePixels(const Image& a, const Image& b) {
        if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x)
                if (!(a.colorAtPixel(x, y) == b.colorAtPixel(x, y))) return false;
        return true;
    }

private:
    double savedScale_ = 2;
};

// Each pixel radius becomes a box width that is always odd. A radius of 0 still gives a box of 1,
// not 0.
TEST_F(ImageEffects, BoxSizeIsOddAndFollowsTheGaussianApproximation) {
    struct Case {
        double pixelRadius;
        std::uint32_t box;
    } cases[] = {
        {20, 39},   // radius 10 at scale 2: 38 made odd
        {60, 113},  // the light effect at scale 2: 112.8 rounds to 113
        {40, 75},   // 75.7 rounds down to 75, already odd
        {0, 1},
        {1, 3},     // 2.38 rounds to 2, made odd
        {2, 5},     // 4.26 rounds to 4, made odd
    };
    for (const auto& c : cases) EXPECT_EQ(blurBoxSizeForPixelRadius(c.pixelRadius), c.box) << c.pixelRadius;
}

// Entries are fixed point with 256 standing for 1.0. Entry 15 is 256 and the rest of the alpha row
// and column are 0, so alpha passes unchanged. A factor of -1 makes some entries negative, so the
// type must be signed.
TEST_F(ImageEffects, SaturationMatrixEntriesAreRoundedTimes256) {
    std::int16_t m[16];
    saturationMatrixForFactor(1.8, m);
    const std::int16_t expected18[16] = {446, -15, -15, 0, -146, 314, -146, 0, -44, -44, 417, 0, 0, 0, 0, 256};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected18[i]) << "entry " << i;
    saturationMatrixForFactor(-1.0, m);
    const std::int16_t expectedMinus1[16] = {-219, 37, 37, 0, 366, 110, 366, 0, 109, 109, -147, 0, 0, 0, 0, 256};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expectedMinus1[i]) << "entry " << i;
}

// A radius of 2 at scale 1 gives box 5, so each pass spreads 2 pixels and three passes spread 6.
// The edge at x = 20 is blurred only over about 14 to 25, which leaves x = 2 and x = 37 untouched.
TEST_F(ImageEffects, BlurSoftensAnEdgeAndKeepsTheFarSides) {
    auto source = halfAndHalf({40, 8});
    auto blurred = applyBlurWithRadius(source, 2, std::nullopt, 1, nullptr);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pixelWidth(), 40);
    EXPECT_EQ(blurred->pixelHeight(), 8);
    // Box 5, three passes: the blur reaches 6 pixels either side of the edge.
    EXPECT_EQ(blurred->colorAtPixel(2, 4), Color::blackColor());
    EXPECT_EQ(blurred->colorAtPixel(37, 4), Color::whiteColor());
    double left = blurred->colorAtPixel(19, 4).red(), right = blurred->colorAtPixel(20, 4).red();
    EXPECT_GT(left, 0.2);
    EXPECT_LT(right, 0.8);
    EXPECT_NEAR(left + right, 1.0, 0.02);  // symmetric around the edge
    double previous = 0;
    // Across the edge the red value must never fall, from 13 to 26.
    for (int x = 13; x <= 26; ++x) {
        double value = blurred->colorAtPixel(x, 4).red();
        EXPECT_GE(value, previous) << x;
        previous = value;
    }
    // Every column is uniform before the blur, so rows 0 and 7 must come out the same.
    EXPECT_EQ(blurred->colorAtPixel(19, 0), blurred->colorAtPixel(19, 7));  // rows alike
}

TEST_F(ImageEffects, ResultIsAtTheScreenScale) {
    // At scale 2 a width of 10 points becomes 20 pixels, while the size in points stays the same.
    Screen::main().setScale(2);
    auto blurred = applyBlurWithRadius(halfAndHalf({10, 6}), 1, std::nullopt, 1, nullptr);
    ASSERT_TRUE(blurred);
    EXPECT_DOUBLE_EQ(blurred->scale(), 2);
    EXPECT_EQ(blurred->pixelWidth(), 20);
    EXPECT_EQ(blurred->size().height, 6);
}

// Radius 0 and saturation 1 ask for no effect, but the result is still a new image object.
TEST_F(ImageEffects, NoEffectWantedGivesAnUnchangedCopy) {
    auto source = halfAndHalf({12, 4});
    auto copy = applyBlurWithRadius(source, 0, std::nullopt, 1, nullptr);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, source);
    EXPECT_TRUE(samePixels(*copy, *source));
}

TEST_F(ImageEffects, SaturationChangeWithoutBlurIsApplied) {
    // A saturation factor of 0 makes the image gray.
    auto gray = applyBlurWithRadius(solid({4, 4}, Color::redColor()), 0, std::nullopt, 0, nullptr);
    ASSERT_TRUE(gray);
    Color c = gray->colorAtPixel(1, 1);
    // Red's luminance: 255 * round(0.2126 * 256) / 256, truncated, in every channel.
    EXPECT_NEAR(c.red(), 53 / 255.0, 1e-9);
    EXPECT_NEAR(c.green(), 53 / 255.0, 1e-9);
    EXPECT_NEAR(c.blue(), 53 / 255.0, 1e-9);
}

TEST_F(ImageEffects, TintIsLaidOverTheResult) {
    // Half-opaque red over white: green = 1 × 0.5 + 0 × 0.5 = 0.5, red stays 1 and the result
    // stays opaque.
    auto tinted = applyBlurWithRadius(solid({4, 4}, Color::whiteColor()), 0, Color(1, 0, 0, 0.5), 1, nullptr);
    ASSERT_TRUE(tinted);
    Color c = tinted->colorAtPixel(2, 2);
    EXPECT_NEAR(c.red(), 1, 0.01);
    EXPECT_NEAR(c.green(), 0.5, 0.01);
    EXPECT_NEAR(c.alpha(), 1, 0.01);
}

// A clear mask lets the effect through nowhere, and an opaque mask lets it through everywhere.
TEST_F(ImageEffects, MaskLimitsTheEffect) {
    auto source = halfAndHalf({40, 8});
    auto clearMask = solid({40, 8}, Color::clearColor());
    auto masked = applyBlurWithRadius(source, 2, std::nullopt, 1, clearMask);
    ASSERT_TRUE(masked);
    EXPECT_TRUE(samePixels(*masked, *source));
    auto fullMask = solid({20, 4}, Color::blackColor());  // any size: stretched over the image
    auto full = applyBlurWithRadius(source, 2, std::nullopt, 1, fullMask);
    auto unmasked = applyBlurWithRadius(source, 2, std::nullopt, 1, nullptr);
    EXPECT_TRUE(samePixels(*full, *unmasked));
}

// A null image, or one with a dimension below 1 point, gives a null result, and the size error is
// written to the logger.
TEST_F(ImageEffects, NilAndTooSmallImagesGiveNothing) {
    EXPECT_FALSE(applyBlurWithRadius(nullptr, 10, std::nullopt, 1, nullptr));
    EXPECT_FALSE(applyLightEffect(nullptr));
    EXPECT_FALSE(twImageWithTintColor(nullptr, Color::redColor(), 1));

    auto narrow = Image::render({0.5, 10}, 2, {});
    EXPECT_FALSE(applyBlurWithRadius(narrow, 10, std::nullopt, 1, nullptr));
    auto backlog = TWLogger::sharedInstance().messageBacklog();
    ASSERT_FALSE(backlog.empty());
    EXPECT_NE(backlog.front().find("*** error: invalid size: (0.50 x 10.00). Both dimensions must be >= 1: "),
              std::string::npos)
        << backlog.front();
    EXPECT_FALSE(applyDarkEffect(Image::render({10, 0.5}, 2, {})));
}

// The tint is laid over a value v between 0 and 1, so the red value lies in [white × alpha, white
// × alpha + (1 − alpha)]. For dark that is 0.11 × 0.73 ≈ 0.08 up to about 0.35.
TEST_F(ImageEffects, PresetsKeepTheSizeAndLayTheirTint) {
    auto source = halfAndHalf({16, 16});
    struct Case {
        const char* name;
        std::shared_ptr<Image> result;
        double white;  // the preset's tint, laid over an opaque image
        double alpha;
    } cases[] = {
        {"light", applyLightEffect(source), 1.0, 0.3},
        {"extra light", applyExtraLightEffect(source), 0.97, 0.82},
        {"dark", applyDarkEffect(source), 0.11, 0.73},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.result) << c.name;
        EXPECT_EQ(c.result->size(), source->size()) << c.name;
        // Whatever the blur made of the middle, the tint pulls it towards its white level.
        double red = c.result->colorAtPixel(8, 8).red();
        EXPECT_GE(red, c.white * c.alpha - 0.01) << c.name;
        EXPECT_LE(red, c.white * c.alpha + (1 - c.alpha) + 0.01) << c.name;
    }
    // A blue tint must leave the middle pixel bluer than it is red.
    auto tinted = applyTintEffectWithColor(source, Color::blueColor());
    ASSERT_TRUE(tinted);
    EXPECT_GT(tinted->colorAtPixel(8, 8).blue(), tinted->colorAtPixel(8, 8).red());
}

// The color components are kept and the alpha is set to 0.6, whatever it was.
TEST_F(ImageEffects, TintEffectColorKeepsComponentsAndSetsAlpha) {
    EXPECT_EQ(tintEffectColorForColor(Color::white(0.3, 0.9)), Color::white(0.3, 0.6));
    EXPECT_EQ(tintEffectColorForColor(Color(0.1, 0.2, 0.3, 1)), Color(0.1, 0.2, 0.3, 0.6));
}

TEST_F(ImageEffects, TintColorFillsTheShapeOnly) {
    // A dot in the left half of a clear image.
    auto shape = Image::render({10, 10}, 1, [](GraphicsContext& context) {
        context.setFillColor(Color::blackColor());
        context.fillRect({{0, 0}, {5, 10}});
    });
    // The result is at scale 2 although the fixture set the screen to 1.
    auto tinted = twImageWithTintColor(shape, Color::redColor(), 1);
    ASSERT_TRUE(tinted);
    EXPECT_DOUBLE_EQ(tinted->scale(), 2);
    EXPECT_EQ(tinted->size(), shape->size());
    // At scale 2, pixel 2 is point 1, inside the black half, and pixel 15 is point 7.5, in the
    // clear half.
    EXPECT_EQ(tinted->colorAtPixel(2, 2), Color::redColor());
    EXPECT_EQ(tinted->colorAtPixel(15, 2).alpha(), 0);

    // With 0 as the last argument the size is kept but every pixel is clear.
    auto none = twImageWithTintColor(shape, Color::redColor(), 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), shape->size());
    for (int y = 0; y < none->pixelHeight(); ++y)
        for (int x = 0; x < none->pixelWidth(); ++x) ASSERT_EQ(none->colorAtPixel(x, y).alpha(), 0);
}

}  // namespace

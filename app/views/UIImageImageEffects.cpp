/*
 * Produces blurred, re-saturated and tinted copies of an image. applyBlurWithRadius draws the
 * image into a bitmap, then runs three box-convolution passes and a colour-matrix pass between two
 * ping-pong buffers. It then composites the original, the effect (optionally masked) and the tint
 * into a final bitmap. The presets only pick the radius, the tint and the saturation.
 */
#include "app/views/UIImageImageEffects.h"

#include <cfloat>
#include <cmath>

#include "model/TWLogger.h"
#include "platform/foundation/Format.h"
#include "platform/media/BitmapContext.h"
#include "platform/media/ImageProcessing.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"

namespace {

std::string describeImage(const Image& image) {
    // Pointer and size, for the error log only.
    return stringWithFormat("<Image: %p>, %@", static_cast<const void*>(&image), describe(image.size()));
}

}  // namespace

std::shared_ptr<Image> applyLightEffect(const std::shared_ptr<Image>& image) {
    return applyBlurWithRadius(image, 30, Color::white(1.0, 0.3), 1.8, nullptr);
}

std::shared_ptr<Image> applyExtraLightEffect(const std::shared_ptr<Image>& image) {
    return applyBlurWithRadius(image, 20, Color::white(0.97, 0.82), 1.8, nullptr);
}

std::shared_ptr<Image> applyDarkEffect(const std::shared_ptr<Image>& image) {
    return applyBlurWithRadius(image, 20, Color::white(0.11, 0.73), 1.8, nullptr);
}

Color tintEffectColorForColor(const Color& tintColor) {
    // Every colour here answers in red, green and blue (a grey has equal
    // components), so its white level survives as it is.
    double r = 0, g = 0, b = 0, a = 0;
    // When the components can't be read, the colour comes back as given, with its own alpha rather
    // than 0.6.
    if (tintColor.getRed(&r, &g, &b, &a)) return Color(r, g, b, 0.6);
    return tintColor;
}

std::shared_ptr<Image> applyTintEffectWithColor(const std::shared_ptr<Image>& image, const Color& tintColor) {
    // Saturation −1 is far from 1, so the matrix pass runs along with the blur.
    return applyBlurWithRadius(image, 10, tintEffectColorForColor(tintColor), -1.0, nullptr);
}

std::uint32_t blurBoxSizeForPixelRadius(double pixelRadius) {
    // Three box passes approximate a Gaussian: radius 10 points at scale 2 is 20 pixels, and 20 ×
    // 3 × √(2π) / 4 + 0.5 ≈ 38.1 floors to 38, which | 1 makes 39; an odd width keeps a centre
    // pixel.
    auto size = static_cast<std::uint32_t>(std::floor(pixelRadius * 3.0 * std::sqrt(2 * M_PI) / 4 + 0.5));
    return size | 1;
}

void saturationMatrixForFactor(double s, std::int16_t matrix[16]) {
    const double floating[16] = {
        0.0722 + 0.9278 * s, 0.0722 - 0.0722 * s, 0.0722 - 0.0722 * s, 0,
        0.7152 - 0.7152 * s, 0.7152 + 0.2848 * s, 0.7152 - 0.7152 * s, 0,
        0.2126 - 0.2126 * s, 0.2126 - 0.2126 * s, 0.2126 + 0.7873 * s, 0,
        0,                   0,                   0,                   1,
    };
    // Fixed point with divisor 256: s = 1 gives 256 on the diagonal and 0 elsewhere, the identity;
    // s = 0 puts one luminance weight across each row.
    for (int i = 0; i < 16; ++i) matrix[i] = static_cast<std::int16_t>(std::round(floating[i] * 256));
}

std::shared_ptr<Image> applyBlurWithRadius(const std::shared_ptr<Image>& image, double blurRadius,
                                           const std::optional<Color>& tintColor, double saturationDeltaFactor,
                                           const std::shared_ptr<Image>& maskImage) {
    if (!image) return nullptr;
    const Size size = image->size();
    if (size.width < 1 || size.height < 1) {
        TWLogError("*** error: invalid size: (%.2f x %.2f). Both dimensions must be >= 1: %@", size.width,
                   size.height, describeImage(*image));
        return nullptr;
    }
    const Rect imageRect{{0, 0}, size};
    const double scale = Screen::main().scale();
    // Differences below FLT_EPSILON count as none: radius 0 skips blurring, and factor 1.0 skips
    // the matrix.
    const bool hasBlur = blurRadius > FLT_EPSILON;
    const bool hasSaturationChange = std::fabs(saturationDeltaFactor - 1.0) > FLT_EPSILON;

    std::shared_ptr<Image> effectImage;
    if (hasBlur || hasSaturationChange) {
        // Our contexts put the origin at the top left already, so the image
        // goes in upright without a flip.
        BitmapContext contextA(size, scale);
        contextA.context().drawImage(*image, imageRect);
        BitmapContext contextB(size, scale);
        ImageBuffer bufferA = contextA.buffer();
        ImageBuffer bufferB = contextB.buffer();
        // Tracks which context holds the latest pixels as the passes alternate between the
        // buffers.
        BitmapContext* result = &contextA;

        if (hasBlur) {
            const std::uint32_t box = blurBoxSizeForPixelRadius(blurRadius * scale);
            const int k = static_cast<int>(box);
            // A → B, B → A, A → B: the three passes leave the blur in B.
            boxConvolveARGB8888(bufferA, bufferB, k, k);
            boxConvolveARGB8888(bufferB, bufferA, k, k);
            boxConvolveARGB8888(bufferA, bufferB, k, k);
            result = &contextB;
        }
        if (hasSaturationChange) {
            std::int16_t matrix[16];
            saturationMatrixForFactor(saturationDeltaFactor, matrix);
            // The matrix reads from the current result and writes to the other buffer, which then
            // becomes the result.
            if (result == &contextB) {
                matrixMultiplyARGB8888(bufferB, bufferA, matrix, 256);
                result = &contextA;
            } else {
                matrixMultiplyARGB8888(bufferA, bufferB, matrix, 256);
                result = &contextB;
            }
        }
        // Both contexts are marked after the buffer passes wrote into their pixels, before the
        // image is taken from the one holding the result.
        contextA.markDirty();
        contextB.markDirty();
        effectImage = result->makeImage();
    }

    // The output is at the main screen's scale; the original goes down first, so areas the mask
    // hides keep it.
    BitmapContext output(size, scale);
    GraphicsContext& context = output.context();
    context.drawImage(*image, imageRect);
    // The effect goes over the image whenever one was made, so a saturation
    // change without blur shows too.
    if (effectImage) {
        if (maskImage) {
            output.drawImageThroughMask(*effectImage, imageRect, *maskImage);
        } else {
            context.drawImage(*effectImage, imageRect);
        }
    }
    // The tint covers the whole rect last, over original and effect; with neither blur nor
    // saturation change, only this alters the image.
    if (tintColor) {
        context.saveGState();
        context.setFillColor(*tintColor);
        context.fillRect(imageRect);
        context.restoreGState();
    }
    return output.makeImage();
}

std::shared_ptr<Image> twImageWithTintColor(const std::shared_ptr<Image>& image, const Color& tintColor,
                                            double intensity) {
    if (!image) return nullptr;
    const Size size = image->size();
    // The scale is fixed at 2 here, unlike the blur path.
    BitmapContext output(size, 2.0);
    output.fillShapeOfImage(*image, {{0, 0}, size}, tintColor, intensity, BlendMode::Overlay);
    return output.makeImage();
}

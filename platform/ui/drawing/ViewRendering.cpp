#include "platform/ui/drawing/ViewRendering.h"

#include <cmath>

#include "platform/ui/animation/Layer.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/views/View.h"

namespace {

bool wholePixels(double points, double scale) {
    return std::floor(points * scale) == points * scale;
}

}  // namespace

std::shared_ptr<Image> renderViewToImage(View& view, double scale) {
    view.layoutIfNeeded();
    const Rect frame = view.frame();
    const Size size = view.bounds().size;
    if (scale <= 0) scale = 1;
    std::shared_ptr<Image> image;
    view.traitCollection().performAsCurrent([&] {
        Layer& layer = view.layer();
        // The layer draws itself where it sits in its superview; that spot
        // moves to the origin.
        const auto moveToOrigin = [&](GraphicsContext& context) {
            context.translate(-frame.origin.x, -frame.origin.y);
        };
        // A view painted all over with an opaque colour (a page, a screen)
        // starts as that colour, not as clear pixels painted over again.
        const auto background = layer.opaqueBackground();
        if (background && background->frame == Rect(frame.origin, size) && wholePixels(size.width, scale) &&
            wholePixels(size.height, scale)) {
            image = Image::renderOver(background->color, size, scale, [&](GraphicsContext& context) {
                moveToOrigin(context);
                layer.renderInContextOverBackground(context);
            });
        } else {
            image = Image::render(size, scale, [&](GraphicsContext& context) {
                moveToOrigin(context);
                layer.renderInContext(context);
            });
        }
    });
    return image;
}

bool writeViewPNG(View& view, const std::string& path, double scale, Error* error) {
    Error::clear(error);
    return renderViewToImage(view, scale)->writePNG(path, error);
}

/*
 * Draws one shared image into the view at a place set by the content mode. imageRect turns the
 * bounds and the image's size into a drawing rectangle, and drawRect hands that rectangle and the
 * tint colour to the current graphics context. The image's own size is the intrinsic size for
 * layout, and changing the image invalidates both that size and the drawing.
 */
#include "platform/ui/views/ImageView.h"

#include "platform/ui/drawing/GraphicsContext.h"

ImageView::ImageView() : ImageView(Rect()) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(const Coder& coder) : ImageView(coder.frame) {}

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView(Rect()) {
    // The frame takes the image's size at the origin only here; setImage later leaves the frame
    // alone.
    if (image) setFrame(Rect(Point{}, image->size()));
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Rect ImageView::imageRect() const {
    if (!image_) return Rect();
    const Rect b = bounds();
    const Size s = image_->size();
    const double bw = b.size.width, bh = b.size.height;
    switch (contentMode()) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // A zero or negative image size would divide by zero, so the image fills the bounds
            // instead.
            if (s.width <= 0 || s.height <= 0) return b;
            double sx = bw / s.width, sy = bh / s.height;
            // Fit takes the smaller scale so the whole image shows, and fill the larger so no part
            // of the bounds is empty. A 50×50 image in 200×100 bounds gives scales 4 and 2, so fit
            // draws 100×100 at x 50, y 0 and fill draws 200×200 at x 0, y −50.
            double k = contentMode() == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = s.width * k, h = s.height * k;
            return Rect(b.origin.x + (bw - w) / 2, b.origin.y + (bh - h) / 2, w, h);
        }
        default:
            break;
    }
    // Other modes keep the image's own size, centred by default. The two switches below then pin
    // the vertical and horizontal edges apart, so TopLeft passes through both. An image larger
    // than the bounds gets negative offsets.
    double x = b.origin.x + (bw - s.width) / 2, y = b.origin.y + (bh - s.height) / 2;
    switch (contentMode()) {
        case ContentMode::Top:
        case ContentMode::TopLeft:
        case ContentMode::TopRight:
            y = b.origin.y;
            break;
        case ContentMode::Bottom:
        case ContentMode::BottomLeft:
        case ContentMode::BottomRight:
            y = b.origin.y + bh - s.height;
            break;
        default:
            break;
    }
    switch (contentMode()) {
        case ContentMode::Left:
        case ContentMode::TopLeft:
        case ContentMode::BottomLeft:
            x = b.origin.x;
            break;
        case ContentMode::Right:
        case ContentMode::TopRight:
        case ContentMode::BottomRight:
            x = b.origin.x + bw - s.width;
            break;
        default:
            break;
    }
    return Rect(x, y, s.width, s.height);
}

void ImageView::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context || !image_) return;
    context->drawImage(*image_, imageRect(), tintColor());
}

Size ImageView::intrinsicContentSize() const {
    if (!image_) return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric};
    return image_->size();
}

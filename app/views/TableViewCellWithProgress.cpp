/*
 * Fills a strip at the right of the cell whose width is the progress fraction, and redraws on
 * every change of either value.
 */
#include "app/views/TableViewCellWithProgress.h"

#include "platform/ui/drawing/GraphicsContext.h"

void TableViewCellWithProgress::setProgress(double progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void TableViewCellWithProgress::setProgressColor(std::optional<Color> color) {
    progressColor_ = std::move(color);
    setNeedsDisplay();
}

void TableViewCellWithProgress::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context || !progressColor_) return;
    const Rect b = bounds();
    context->setFillColor(*progressColor_);
    // Width 300 at progress 0.25 fills x from 225 to 300; progress is not clamped.
    context->fillRect(
        Rect(b.minX() + b.size.width * (1 - progress_), b.minY(), b.size.width * progress_, b.size.height));
}

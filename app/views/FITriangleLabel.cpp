/*
 * Draws a label over a translucent dark triangle filling its upper-right half, with the text
 * nudged by an offset.
 */
#include "app/views/FITriangleLabel.h"

#include "platform/ui/drawing/GraphicsContext.h"

void FITriangleLabel::drawRect(const Rect& rect) {
    if (auto* context = GraphicsContext::current()) {
        const Rect b = bounds();
        // The fill colour is saved and restored so it does not carry into the text drawn
        // afterwards.
        context->saveGState();
        Path triangle;
        triangle.moveTo({b.minX(), b.minY()});
        triangle.lineTo({b.maxX(), b.minY()});
        triangle.lineTo({b.maxX(), b.maxY()});
        triangle.closeSubpath();
        context->setFillColor(Color::blackColor().withAlphaComponent(0.4));
        context->fillPath(triangle);
        context->restoreGState();
    }
    // Text is drawn last, over the triangle; without a context only the text is drawn.
    Label::drawRect(rect);
}

void FITriangleLabel::drawTextInRect(const Rect& rect) {
    Label::drawTextInRect(rect.offsetBy(5, -4));
}

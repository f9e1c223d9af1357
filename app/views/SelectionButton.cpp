/*
 * Draws a round check box straight from the button's selection state, scaled to any bounds.
 */
#include "app/views/SelectionButton.h"

#include <cmath>

#include "platform/ui/drawing/GraphicsContext.h"

void SelectionButton::drawRect(const Rect&) {
    const Rect b = bounds();
    const double w = b.size.width, h = b.size.height;
    if (isSelected()) {
        setFillColor(tintColor());
        BezierPath::ovalInRect(b).fill();
        BezierPath tick;
        // Tick points are fractions of the bounds, rounded: a 20 × 20 button gets (4, 11), (7,
        // 14), (14, 6).
        tick.moveTo({std::round(0.22 * w), std::round(0.55 * h)});
        tick.lineTo({std::round(0.36 * w), std::round(0.68 * h)});
        tick.lineTo({std::round(0.72 * w), std::round(0.32 * h)});
        tick.setLineWidth(1);
        tick.setLineCapStyle(LineCap::Square);
        setStrokeColor(Color::whiteColor());
        tick.stroke();
    } else {
        // Inset by the line width so the stroke's outer half stays within bounds.
        BezierPath ring = BezierPath::ovalInRect(b.insetBy(1, 1));
        ring.setLineWidth(1);
        setStrokeColor(Color::lightGrayColor());
        ring.stroke();
    }
}

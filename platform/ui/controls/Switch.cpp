/*
 * Keeps the on state and an optional tint, and draws a capsule track with a round thumb from them.
 * setOn only redraws; performTap flips the state and then sends ValueChanged.
 */
#include "platform/ui/controls/Switch.h"

#include "platform/ui/drawing/GraphicsContext.h"

Switch::Switch() : Switch(Rect(0, 0, kSize.width, kSize.height)) {}

Switch::Switch(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

Switch::Switch(const Coder& coder) : Switch(coder.frame) {}

// The animated flag is ignored, and setting the current value does not even redraw.
void Switch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTintColor_ = std::move(color);
    setNeedsDisplay();
}

void Switch::performTap() {
    if (!isEnabled()) return;
    // Holds the switch alive while action targets run.
    auto keep = weak_from_this().lock();
    // The state flips before the actions go out, so targets read the new value.
    setOn(!on_, true);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::drawRect(const Rect&) {
    GraphicsContext* context = GraphicsContext::current();
    if (!context) return;
    const Rect b = bounds();
    const double height = std::min(b.size.height, kSize.height);
    // The track is capped at 51 x 31, centred vertically and set at the left edge.
    const Rect track(b.origin.x, b.origin.y + (b.size.height - height) / 2, std::min(b.size.width, kSize.width),
                     height);
    Path path;
    path.addRoundedRect(track, height / 2);
    // Without a tint set, a built-in on colour is used.
    context->setFillColor(on_ ? onTintColor_.value_or(Color::rgb(0x34C759)) : Color::white(0.9));
    context->fillPath(path);
    const double inset = 2;
    const double thumb = height - 2 * inset;
    // The thumb is 31 - 4 = 27 wide; when on it sits at 51 - 2 - 27 = 24 from the left, when off
    // at 2.
    const double x = on_ ? track.maxX() - inset - thumb : track.minX() + inset;
    context->setFillColor(Color::whiteColor());
    context->fillEllipseInRect(Rect(x, track.minY() + inset, thumb, thumb));
}

/*
 * Draws and drives the remote's round keypad keys. Touch callbacks change the highlight through
 * setHighlighted, which asks for a redraw and restyles the weakly held label and image view;
 * drawRect then paints the ring and, while highlighted, its fill. A plain key reports a press to
 * its delegate. The solid subclass changes only the drawing, and the text-input subclass turns a
 * press into showing the keyboard and forwards typed text to its own delegate.
 */
#include "app/remote/DialPadButtonView.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/FatalError.h"
#include "platform/ui/drawing/GraphicsContext.h"

namespace {

// Shared by every key in the process; atomic, so reads while restyling and writes from
// setOlderDevice do not race.
std::atomic<bool> olderDevice{false};

Color highlightedForegroundColor() {
    return olderDevice ? Color::lightGrayColor() : Color::whiteColor();
}

}  // namespace

// ---- DialPadButtonView ----

DialPadButtonView::DialPadButtonView() = default;

DialPadButtonView::DialPadButtonView(const Rect& frame) : View(frame) {}

bool DialPadButtonView::isOlderDevice() {
    return olderDevice;
}

void DialPadButtonView::setOlderDevice(bool older) {
    olderDevice = older;
}

void DialPadButtonView::setImageView(const std::shared_ptr<ImageView>& imageView) {
    imageView_ = imageView;
    // A newly attached image view takes the current state's tint at once instead of waiting for
    // the next highlight change.
    if (imageView) imageView->setTintColor(highlighted_ ? highlightedForegroundColor() : Color::blackColor());
}

AccessibilityTraits DialPadButtonView::accessibilityTraits() const {
    return static_cast<AccessibilityTraits>(View::accessibilityTraits() | AccessibilityTraitButton |
                                            (selected_ ? AccessibilityTraitSelected : AccessibilityTraitNone));
}

void DialPadButtonView::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    restyle();
}

void DialPadButtonView::restyle() {
    setNeedsDisplay();
    // Label and image view are weak, and one that has been released is simply skipped.
    // Unhighlighted, the label gets back its stored original colour, or keeps the colour it has
    // when none was stored; the point size stays and only the weight changes.
    if (auto label = label_.lock()) {
        if (highlighted_)
            label->setTextColor(highlightedForegroundColor());
        else if (originalLabelTextColor_)
            label->setTextColor(*originalLabelTextColor_);
        label->setFont(
            Font::systemFont(label->font().pointSize(), highlighted_ ? FontWeight::Regular : FontWeight::Thin));
    }
    if (auto imageView = imageView_.lock())
        imageView->setTintColor(highlighted_ ? highlightedForegroundColor() : Color::blackColor());
}

void DialPadButtonView::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context) return;
    const Rect b = bounds();
    // Inset by 1 on each side so the 1.5-wide stroke, centred on the path, stays inside the
    // bounds; an 80 by 80 key gets a 78 by 78 ring at (1, 1).
    const Rect ring(b.origin.x + 1, b.origin.y + 1, b.size.width - 2, b.size.height - 2);
    context->setStrokeColor(Color::whiteColor());
    context->setLineWidth(1.5);
    context->strokeEllipseInRect(ring);
    if (highlighted_) {
        context->setFillColor(Color::whiteColor());
        context->fillEllipseInRect(ring);
    }
}

void DialPadButtonView::touchesBegan(Point) {
    if (!isUserInteractionEnabled()) return;
    setHighlighted(true);
}

void DialPadButtonView::touchesMoved(Point point) {
    // A selected key keeps its highlight however the finger moves; otherwise leaving the bounds
    // drops it, and dragging back in does not restore it.
    if (!isUserInteractionEnabled() || selected_) return;
    if (!bounds().contains(point)) setHighlighted(false);
}

void DialPadButtonView::touchesEnded(Point) {
    if (!isUserInteractionEnabled()) return;
    // The highlight shows whether the finger stayed on the key, so lifting after dragging off
    // sends nothing.
    if (highlighted_) press();
    if (!selected_) setHighlighted(false);
}

void DialPadButtonView::touchesCancelled() {
    if (!isUserInteractionEnabled() || selected_) return;
    setHighlighted(false);
}

void DialPadButtonView::press() {
    if (auto delegate = delegate_.lock()) delegate->dialPadButtonPressed(*this);
}

// ---- SolidDialPadButtonView ----

void SolidDialPadButtonView::setFillColor(const Color& color) {
    fillColor_ = color;
    setNeedsDisplay();
}

void SolidDialPadButtonView::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context) return;
    context->setFillColor(fillColor_);
    context->fillEllipseInRect(bounds());
    if (isHighlighted()) {
        // Draws 30% black over the fill colour, which darkens any fill colour alike.
        context->setFillColor(Color(0, 0, 0, 0.3));
        context->fillEllipseInRect(bounds());
    }
}

// ---- TextInputDialButtonView ----

TextInputDialButtonView::TextInputDialButtonView() = default;

TextInputDialButtonView::TextInputDialButtonView(const Coder&) {
    fatalError("Not supported. Use init()");
}

void TextInputDialButtonView::press() {
    becomeFirstResponder();
}

void TextInputDialButtonView::insertText(const std::string& text) {
    // Only the Done key's "\n" on its own hides the keyboard; a newline inside longer text is kept
    // as a blank below.
    if (text == "\n") {
        resignFirstResponder();
        return;
    }
    std::string line = text;
    // "a\r\nb" arrives as "a  b": each CR and each LF becomes one blank, so the length is kept.
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (auto delegate = textInputDelegate_.lock()) delegate->textInputDialButtonDidInsertText(*this, line);
}

void TextInputDialButtonView::deleteBackward() {
    if (auto delegate = textInputDelegate_.lock()) delegate->textInputDialButtonDidDeleteBackward(*this);
}

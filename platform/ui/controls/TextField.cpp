/*
 * Holds the text either as plain text or as attributed text, setting one clearing the other, and
 * draws it with border, selection, caret, placeholder and clear button. Offsets in the selection,
 * replaceCharacters and caret positions count UTF-16 code units, so text is converted before
 * slicing. Becoming and resigning first responder turn editing on and off, start and stop the
 * blinking caret, show or hide input views, then send actions before telling the delegate.
 * textRectForBounds, clearButtonRect and caretRectForPosition are shared by drawing, sizing and
 * the caret timer.
 */
#include "platform/ui/controls/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/animation/LiveAnimation.h"
#include "platform/ui/input/InputAccessory.h"
#include "platform/ui/text/AttributedTextDrawing.h"
#include "platform/ui/text/TextTruncation.h"

namespace {

// The caret's blink: on and off for this long each (seconds).
constexpr double kCaretBlinkInterval = 0.5;
// The clear button's side; it sits 6 points in from the right edge.
constexpr double kClearButtonSide = 16;
// Horizontal room between a border and the text.
constexpr double kBorderPadding = 7;

Color placeholderColor() {
    return Color::dynamic(Color(0.235, 0.235, 0.263, 0.3), Color(0.922, 0.922, 0.961, 0.3));
}

}  // namespace

TextField::TextField() : TextField(Rect()) {}

TextField::TextField(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

TextField::TextField(const Coder& coder) : TextField(coder.frame) {}

TextField::~TextField() {
    // Stops the blink timer so it does not keep firing after the field is gone.
    stopCaret();
}

std::size_t TextField::textLength() const {
    // Counts UTF-16 units, not bytes: "é" is 2 bytes but 1 unit.
    return toUTF16(text().value_or("")).size();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    setNeedsDisplay();
}

void TextField::setSelectedRange(Range range) {
    const std::size_t length = textLength();
    const std::size_t location = std::min(range.location, length);
    // Location is clamped to the length, then the length to what remains: for text of length 5,
    // {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
    selectedRange_ = {location, std::min(range.length, length - location)};
    // Turning the caret on shows it at once after a move instead of waiting for the next blink.
    caretOn_ = true;
    setNeedsDisplay();
}

void TextField::setInputAccessoryView(std::shared_ptr<View> view) {
    // The old accessory is hidden before it is replaced, so it is not left on screen.
    if (editing_) InputAccessory::hide(*this);
    inputAccessoryView_ = std::move(view);
    if (editing_ && inputAccessoryView_) InputAccessory::show(*this, inputAccessoryView_);
}

void TextField::startCaret() {
    // Stops any running timer first, so two never blink at once.
    stopCaret();
    caretOn_ = true;
    // Without live animation the caret stays on and no timer is made.
    if (!LiveAnimation::isEnabled()) return;
    // The timer captures a weak pointer, so it does not keep the field alive; once the field is
    // gone the callback does nothing.
    std::weak_ptr<View> weak = weak_from_this();
    caretTimer_ = Timer::scheduledTimer(kCaretBlinkInterval, true, [weak](Timer&) {
        auto self = std::static_pointer_cast<TextField>(weak.lock());
        if (!self) return;
        LiveAnimation::stepped(self->layer());
        self->caretOn_ = !self->caretOn_;
        // A blink changes the caret's pixels alone.
        if (self->selectedRange_.length == 0)
            self->layer().setNeedsDisplayInRect(self->caretRectForPosition({self->selectedRange_.location}));
        else
            self->setNeedsDisplay();
    });
}

void TextField::stopCaret() {
    // Invalidates before dropping the timer, so the run loop stops firing it.
    if (caretTimer_) caretTimer_->invalidate();
    caretTimer_.reset();
}

std::optional<std::string> TextField::text() const {
    // Attributed text, when present, is the text.
    if (attributedText_) return attributedText_->string();
    return text_;
}

void TextField::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    attributedText_.reset();
    // Setting text puts the caret at the end with nothing selected.
    selectedRange_ = {textLength(), 0};
    setNeedsDisplay();
}

void TextField::setAttributedText(std::optional<AttributedString> text) {
    attributedText_ = std::move(text);
    text_.reset();
    selectedRange_ = {textLength(), 0};
    setNeedsDisplay();
}

Rect TextField::textRectForBounds(const Rect& bounds) const {
    const double padding = borderStyle_ == TextBorderStyle::None ? 0 : kBorderPadding;
    double right = padding;
    // With the clear button shown the right side takes 16 + 2 x 6 = 28, border or not. A bordered
    // field 200 wide gives a text area from 7, 165 wide.
    if (showsClearButton()) right = kClearButtonSide + 2 * 6;
    return Rect(bounds.origin.x + padding, bounds.origin.y, std::max(0.0, bounds.size.width - padding - right),
                bounds.size.height);
}

bool TextField::showsClearButton() const {
    // Empty text hides the button in every mode.
    if (textLength() == 0) return false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::WhileEditing:
            return editing_;
        case TextFieldViewMode::UnlessEditing:
            return !editing_;
        case TextFieldViewMode::Always:
            return true;
    }
    return false;
}

Rect TextField::clearButtonRect() const {
    if (!showsClearButton()) return Rect();
    const Rect b = bounds();
    return Rect(b.maxX() - 6 - kClearButtonSide, b.midY() - kClearButtonSide / 2, kClearButtonSide, kClearButtonSide);
}

// How far text wider than the field is scrolled while it is edited: so that
// its end, where typing goes, shows (on the left for text that runs right
// to left).
static double scrolledBy(const Font& font, const std::string& value, double full, double width) {
    // Full 300 in a width of 200 scrolls by 100; text running right to left is not shifted, since
    // its end is already on the left.
    return font.runsRightToLeft(value) ? 0 : full - width;
}

Rect TextField::caretRectForPosition(TextPosition position) const {
    const std::string value = text().value_or("");
    std::u16string units = toUTF16(value);
    // The prefix goes back to UTF-8 because caretOffset takes a byte count; a position past the
    // end counts as the end.
    std::string prefix = fromUTF16(std::u16string_view(units).substr(0, std::min(position.offset, units.size())));
    const Rect area = textRectForBounds(bounds());
    const double full = font_.sizeOfText(value).width;
    // Where the character lies in the line as drawn (either way it runs).
    double x = area.origin.x + std::clamp(font_.caretOffset(value, prefix.size()), 0.0, full);
    // Text too wide is shifted only while editing; alignment applies only when the text fits.
    // Width 100 with text 60 centred adds 20.
    if (full > area.size.width) {
        if (editing_) x -= scrolledBy(font_, value, full, area.size.width);
    } else if (textAlignment_ == TextAlignment::Center) {
        x += (area.size.width - full) / 2;
    } else if (textAlignment_ == TextAlignment::Right) {
        x += area.size.width - full;
    }
    const double lineHeight = font_.lineHeight();
    // The caret is 2 points wide and one line tall, centred vertically.
    return Rect(x, (bounds().size.height - lineHeight) / 2, 2, lineHeight);
}

bool TextField::becomeFirstResponder() {
    // A field already editing answers yes without telling anyone again.
    if (editing_) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = weak_from_this().lock();
    auto delegate = delegate_.lock();
    // The delegate can refuse before the responder chain is touched.
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    // Editing, the caret and the input views are set up before actions and the delegate run, so
    // they see an editing field.
    editing_ = true;
    startCaret();
    if (inputView_) InputAccessory::showInputView(*this, inputView_);
    if (inputAccessoryView_) InputAccessory::show(*this, inputAccessoryView_);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    if (delegate) delegate->textFieldDidBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    // A field not editing resigns without asking the delegate.
    if (!editing_) return Control::resignFirstResponder();
    auto keep = weak_from_this().lock();
    auto delegate = delegate_.lock();
    // A delegate refusal keeps the field editing and first responder.
    if (delegate && !delegate->textFieldShouldEndEditing(*this)) return false;
    editing_ = false;
    stopCaret();
    InputAccessory::hide(*this);
    InputAccessory::hideInputView(*this);
    setNeedsDisplay();
    Control::resignFirstResponder();
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    if (delegate) delegate->textFieldDidEndEditing(*this);
    return true;
}

void TextField::performTap() {
    if (!isEnabled()) return;
    auto keep = weak_from_this().lock();
    Control::performTap();
    // The tap's own handling runs before editing begins.
    becomeFirstResponder();
}

void TextField::performTapAtPoint(Point point) {
    if (!isEnabled()) return;
    // The clear button's tap area reaches 6 points beyond it on each side, 28 x 28 in all.
    if (!clearButtonRect().insetBy(-6, -6).contains(point)) {
        performTap();
        return;
    }
    auto keep = weak_from_this().lock();
    // The delegate can refuse the clear, leaving text and editing as they were.
    if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldClear(*this)) return;
    setText(std::string());
    sendActionsForControlEvents(ControlEventEditingChanged);
    // After a clear the field begins editing if it was not.
    if (!editing_) becomeFirstResponder();
}

bool TextField::replaceCharacters(Range range, const std::string& replacement) {
    std::u16string units = toUTF16(text().value_or(""));
    // Checked in UTF-16 units, with the subtraction written so that no sum can overflow: with 5
    // units, {4, 2} is rejected.
    if (range.location > units.size() || range.length > units.size() - range.location) return false;
    auto keep = weak_from_this().lock();
    if (auto delegate = delegate_.lock();
        delegate && !delegate->textFieldShouldChangeCharactersInRange(*this, range, replacement))
        return false;
    const std::u16string inserted = toUTF16(replacement);
    units.replace(range.location, range.length, inserted);
    // setText turns attributed text plain and puts the caret at the end, so the next line moves it
    // after the insertion: "hello" with {1, 3} replaced by "a" gives "hao", caret at 2.
    setText(fromUTF16(units));
    selectedRange_ = {range.location + inserted.size(), 0};
    caretOn_ = true;
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextField::returnKeyPressed() {
    auto keep = weak_from_this().lock();
    auto delegate = delegate_.lock();
    // With no delegate, return is accepted.
    bool agreed = !delegate || delegate->textFieldShouldReturn(*this);
    // Only sends EditingDidEndOnExit; the field does not resign here.
    if (agreed) sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return agreed;
}

void TextField::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context) return;
    const Rect b = bounds();
    switch (borderStyle_) {
        case TextBorderStyle::None:
            break;
        case TextBorderStyle::RoundedRect: {
            Path border;
            // Inset by half a point so the 0.5-point stroke stays inside the bounds.
            border.addRoundedRect(b.insetBy(0.5, 0.5), 5);
            context->setFillColor(Color::systemBackgroundColor());
            context->fillPath(border);
            context->setLineWidth(0.5);
            context->setStrokeColor(Color::dynamic(Color::rgb(0xC7C7CC), Color::rgb(0x48484A)));
            context->strokePath(border);
            break;
        }
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel:
            context->setLineWidth(borderStyle_ == TextBorderStyle::Bezel ? 1.5 : 1);
            context->setStrokeColor(borderStyle_ == TextBorderStyle::Bezel ? Color::systemGrayColor()
                                                                           : Color::labelColor());
            context->strokeRect(b.insetBy(0.75, 0.75));
            break;
    }
    const Rect area = textRectForBounds(b);
    const double lineHeight = font_.lineHeight();
    const Rect line(area.origin.x, (b.size.height - lineHeight) / 2, area.size.width, lineHeight);
    const std::string value = text().value_or("");
    context->saveGState();
    // The clip keeps scrolled text, selection and caret out of the padding and the clear button.
    context->clipToRect(area);
    if (editing_ && selectedRange_.length > 0) {
        const double start = caretRectForPosition({selectedRange_.location}).minX();
        const double end = caretRectForPosition({selectedRange_.location + selectedRange_.length}).minX();
        // Taking the lesser x covers selections in text running right to left.
        const double from = std::min(start, end);
        context->setFillColor(tintColor().withAlphaComponent(0.25));
        context->fillRect(Rect(from, line.minY(), std::max(start, end) - from, lineHeight));
    }
    // Attributed text without styled runs is drawn as plain text.
    const bool styled = attributedText_ && hasStyledRuns(*attributedText_);
    if (!value.empty()) {
        context->setFillColor(isEnabled() ? textColor_ : Color::secondaryLabelColor());
        const double full =
            styled ? measureAttributedText(*attributedText_, font_, 0, false).width : font_.sizeOfText(value).width;
        // While editing overflowing text, even styled text is drawn plain so it can be scrolled.
        if (styled && !(editing_ && full > area.size.width)) {
            // Each run in its own font, colour and underline, as a label
            // draws it; a disabled field greys them all.
            AttributedString shown = *attributedText_;
            if (!isEnabled()) {
                AttributedString::Attributes grey;
                grey.foregroundColor = Color::secondaryLabelColor();
                shown.addAttributes(grey, Range{0, shown.string().size()});
            }
            context->drawAttributedText(shown, line, font_, textAlignment_, false, TruncationPosition::Tail);
        } else if (editing_ && full > area.size.width) {
            // Scrolled so that the end, where typing goes, shows.
            context->drawText(
                value,
                Rect(area.origin.x - scrolledBy(font_, value, full, area.size.width), line.minY(), full, lineHeight),
                font_, TextAlignment::Left);
        } else {
            // Without editing, overflowing text is cut with an ellipsis.
            context->drawText(truncatedText(value, font_, area.size.width), line, font_, textAlignment_);
        }
    } else if (placeholder_ && !placeholder_->empty()) {
        context->setFillColor(placeholderColor());
        context->drawText(truncatedText(*placeholder_, font_, area.size.width), line, font_, textAlignment_);
    }
    if (isCaretVisible() && selectedRange_.length == 0) {
        const Rect caret = caretRectForPosition({selectedRange_.location});
        if (!caret.isEmpty()) {
            context->setFillColor(tintColor());
            context->fillRect(caret);
        }
    }
    // The state is restored before the clear button, which lies outside the clipped area.
    context->restoreGState();
    if (const Rect clear = clearButtonRect(); !clear.isEmpty()) {
        context->setFillColor(Color::dynamic(Color::rgb(0xC7C7CC), Color::rgb(0x636366)));
        context->fillEllipseInRect(clear);
        Path cross;
        // The cross is inset 5 points in the 16-point circle, so each stroke spans 6 points.
        cross.moveTo({clear.minX() + 5, clear.minY() + 5});
        cross.lineTo({clear.maxX() - 5, clear.maxY() - 5});
        cross.moveTo({clear.maxX() - 5, clear.minY() + 5});
        cross.lineTo({clear.minX() + 5, clear.maxY() - 5});
        context->setLineWidth(1.5);
        context->setStrokeColor(Color::systemBackgroundColor());
        context->strokePath(cross);
    }
}

Size TextField::sizeThatFits(Size) const {
    const Size text = intrinsicContentSize();
    const bool bordered = borderStyle_ != TextBorderStyle::None;
    const double padding = bordered ? kBorderPadding : 0;
    const double right = showsClearButton() ? kClearButtonSide + 2 * 6 : padding;
    // A point more for the caret after the last character.
    return {std::ceil(text.width + padding + right + 1), std::ceil(text.height + (bordered ? 2 * 4 : 0))};
}

Size TextField::intrinsicContentSize() const {
    // Measures the text, or the placeholder when there is no text, or nothing.
    Size size = font_.sizeOfText(text().value_or(placeholder_.value_or("")));
    return {size.width, size.height};
}

/*
 * Builds a search bar from a grey field with a drawn magnifier and a hidden system Cancel button,
 * relaying the field's delegate calls and edit events to the bar's delegate. The bar is built
 * through make, which runs setUp after make_shared so weak_from_this can lock. Beginning editing
 * shows Cancel and ending hides it, each laying the bar out at once; cancel clears the text, ends
 * editing and reports the click.
 */
#include "platform/ui/controls/SearchBar.h"

namespace {

constexpr double kMagnifierRoom = 28;
constexpr double kCancelGap = 8;

// The bar's field: a grey rounded field with a magnifier before the text.
class SearchTextField : public TextField {
public:
    using TextField::TextField;

    Rect textRectForBounds(const Rect& bounds) const override {
        Rect rect = TextField::textRectForBounds(bounds);
        // Moves the text start to kMagnifierRoom from the field's left edge: a base inset of 7
        // gives a shift of 21, and the width shrinks by 21.
        const double shift = kMagnifierRoom - (rect.origin.x - bounds.origin.x);
        return Rect(rect.origin.x + shift, rect.origin.y, std::max(0.0, rect.size.width - shift), rect.size.height);
    }

    void drawRect(const Rect& rect) override {
        auto* context = GraphicsContext::current();
        if (!context) return;
        const Rect b = bounds();
        Path field;
        field.addRoundedRect(b, 10);
        context->setFillColor(Color(0.463, 0.463, 0.502, 0.12));
        context->fillPath(field);
        // Text is drawn over the grey fill and under the magnifier.
        TextField::drawRect(rect);
        // The magnifier: a ring and its handle.
        const Point center{b.minX() + 14, b.midY() - 1.5};
        context->setLineWidth(1.8);
        context->setLineCap(LineCap::Round);
        context->setStrokeColor(Color::secondaryLabelColor());
        context->strokeEllipseInRect(Rect(center.x - 5.5, center.y - 5.5, 11, 11));
        Path handle;
        handle.moveTo({center.x + 4, center.y + 4});
        handle.lineTo({center.x + 8, center.y + 8});
        context->strokePath(handle);
    }
};

}  // namespace

// Passes the field's questions and notices on to the bar's delegate.
class SearchBar::FieldDelegate : public TextFieldDelegate {
public:
    explicit FieldDelegate(SearchBar& bar) : bar_(bar) {}

    // With no delegate, editing may begin; the other should-methods also allow when none is set.
    bool textFieldShouldBeginEditing(TextField&) override {
        auto delegate = bar_.delegate_.lock();
        return !delegate || delegate->searchBarShouldBeginEditing(bar_);
    }
    void textFieldDidBeginEditing(TextField&) override {
        bar_.showCancelButton(true);
        if (auto delegate = bar_.delegate_.lock()) delegate->searchBarTextDidBeginEditing(bar_);
    }
    bool textFieldShouldEndEditing(TextField&) override {
        auto delegate = bar_.delegate_.lock();
        return !delegate || delegate->searchBarShouldEndEditing(bar_);
    }
    void textFieldDidEndEditing(TextField&) override {
        bar_.showCancelButton(false);
        if (auto delegate = bar_.delegate_.lock()) delegate->searchBarTextDidEndEditing(bar_);
    }
    bool textFieldShouldChangeCharactersInRange(TextField&, Range range, const std::string& replacement) override {
        auto delegate = bar_.delegate_.lock();
        return !delegate || delegate->shouldChangeTextInRange(bar_, range, replacement);
    }
    bool textFieldShouldReturn(TextField&) override {
        if (auto delegate = bar_.delegate_.lock()) delegate->searchBarSearchButtonClicked(bar_);
        // Always returns true, whatever the delegate does.
        return true;
    }

private:
    // Refers back to the bar that creates and holds this delegate.
    SearchBar& bar_;
};

std::shared_ptr<SearchBar> SearchBar::make(const Rect& frame) {
    auto bar = std::make_shared<SearchBar>(frame);
    bar->setUp();
    return bar;
}

void SearchBar::setUp() {
    // A first frame from the bar's width; layoutSubviews sets the final one.
    field_ = std::make_shared<SearchTextField>(Rect(8, 10, std::max(0.0, bounds().size.width - 16), 36));
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    // What an empty bar shows until it is given a placeholder of its own.
    field_->setPlaceholder(std::string("Search"));
    fieldDelegate_ = std::make_shared<FieldDelegate>(*this);
    field_->setDelegate(fieldDelegate_);
    // Actions stored on the children capture the bar weakly, so they don't own their parent; once
    // it is gone they do nothing.
    std::weak_ptr<View> weak = weak_from_this();
    field_->addTarget(
        [weak](Control& sender) {
            auto self = std::static_pointer_cast<SearchBar>(weak.lock());
            if (!self) return;
            if (auto delegate = self->delegate_.lock())
                delegate->textDidChange(*self, static_cast<TextField&>(sender).text().value_or(""));
        },
        ControlEventEditingChanged);
    addSubview(field_);
    cancelButton_ = std::make_shared<Button>(ButtonType::System);
    cancelButton_->setTitle(std::string("Cancel"), ControlStateNormal);
    cancelButton_->titleLabel()->setFont(Font::systemFont(17));
    cancelButton_->setHidden(true);
    cancelButton_->addTarget(
        [weak](Control&) {
            if (auto self = std::static_pointer_cast<SearchBar>(weak.lock())) self->cancel();
        },
        ControlEventTouchUpInside);
    addSubview(cancelButton_);
}

void SearchBar::showCancelButton(bool shows) {
    // Returns early when already in the wanted state; otherwise lays out at once so the field
    // resizes with the button.
    if (cancelButton_->isHidden() != shows) return;
    cancelButton_->setHidden(!shows);
    setNeedsLayout();
    layoutIfNeeded();
}

void SearchBar::cancel() {
    // Holds the bar alive through the delegate calls below.
    auto keep = shared_from_this();
    const bool hadText = !text().empty();
    field_->setText(std::string());
    // textDidChange is sent only when there was text, so cancelling an empty bar reports just the
    // click.
    if (hadText)
        if (auto delegate = delegate_.lock()) delegate->textDidChange(*this, "");
    field_->resignFirstResponder();
    if (auto delegate = delegate_.lock()) delegate->searchBarCancelButtonClicked(*this);
}

void SearchBar::layoutSubviews() {
    View::layoutSubviews();
    if (!field_) return;
    double width = std::max(0.0, bounds().size.width - 16);
    if (cancelButton_ && !cancelButton_->isHidden()) {
        const double cancelWidth = cancelButton_->intrinsicContentSize().width;
        // Example: 375 wide with a 60-wide Cancel gives 359, then 359 - 60 - 8 = 291 for the
        // field, with Cancel at x 307.
        width = std::max(0.0, width - cancelWidth - kCancelGap);
        cancelButton_->setFrame(Rect(8 + width + kCancelGap, 10, cancelWidth, bounds().size.height - 20));
    }
    field_->setFrame(Rect(8, 10, width, bounds().size.height - 20));
}

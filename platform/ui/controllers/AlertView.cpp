/*
 * Lays out the box shared by alerts and action sheets, and implements the older self-presenting
 * AlertView on top of it. For a given width and height limit, AlertBoxView computes an Arrangement
 * of texts, fields, buttons, rounded groups and hairlines; the same arrangement both sizes the box
 * and lays it out. placeIn positions the box inside whatever view hosts it, and dims that view
 * unless it is a popover. AlertView builds a box when shown and puts itself in an alert-level
 * window. It stays alive in a static list until a click, cancel or dismissal hides it and tells
 * the delegate.
 */
#include "platform/ui/controllers/AlertView.h"

#include <algorithm>

#include "platform/ui/application/Application.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/views/Window.h"

namespace {

constexpr double kPadding = 16;
constexpr double kTextTop = 20;
constexpr double kTextGap = 4;
constexpr double kFieldHeight = 28;
constexpr double kFieldGap = 8;
constexpr double kAlertButtonHeight = 44;
// A sheet's buttons are taller than an alert's, matching the larger type addButton gives them.
constexpr double kSheetButtonHeight = 57;
constexpr double kSheetHeaderPadding = 14;
constexpr double kHairline = 0.5;
constexpr double kCornerRadius = 13;
// Between a sheet's boxes, and between a sheet and the edges of the screen.
constexpr double kSheetGap = 8;
constexpr double kSheetMaxWidth = 400;
// Between an alert and the edges of the screen.
constexpr double kAlertMargin = 16;
// What a box that scrolls its texts shows of them at least.
constexpr double kMinimumTextHeight = 72;

Color dimmingColor() {
    // Black at one-fifth opacity behind a full-screen alert or sheet.
    return Color::blackColor().withAlphaComponent(0.2);
}

// The application's tint: that of its lowest window that sets one (the main
// window, which the app tints at launch).
std::optional<Color> applicationTintColor() {
    // Windows at alert level or above are skipped, so an alert's own window never supplies the
    // tint.
    for (const auto& window : Application::shared().windows())
        if (window->windowLevel() < kWindowLevelAlert && window->ownTintColor()) return window->ownTintColor();
    return std::nullopt;
}

std::vector<std::shared_ptr<AlertView>>& shownAlertViews() {
    // Strong references: a shown AlertView stays alive here even if its creator drops it, until
    // hide removes it.
    static std::vector<std::shared_ptr<AlertView>> shown;
    return shown;
}
}  // namespace

// --- AlertBoxView ---

struct AlertBoxView::Arrangement {
    Rect texts;           // the scroll view of the texts, in the box
    double textsHeight = 0;  // all of the texts, in the scroll view
    Rect title, message;  // in the scroll view
    std::vector<Rect> fields, buttons, groups, hairlines;
    double height = 0;
};

// The box starts at the alert width with no height; layout later gives it its frame.
AlertBoxView::AlertBoxView(bool actionSheet) : View(Rect(0, 0, kAlertWidth, 0)), actionSheet_(actionSheet) {
    setOpaque(false);
    textScroll_ = std::make_shared<ScrollView>(Rect());
    textScroll_->setBackgroundColor(std::nullopt);
    textScroll_->setBounces(false);
    textScroll_->setShowsHorizontalScrollIndicator(false);
    // Never adjusted for safe areas, so the texts start exactly at the top of the box.
    textScroll_->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
    addSubview(textScroll_);
    titleLabel_ = std::make_shared<Label>();
    messageLabel_ = std::make_shared<Label>();
    for (const auto& label : {titleLabel_, messageLabel_}) {
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setLineBreakMode(LineBreakMode::WordWrapping);
        textScroll_->addSubview(label);
    }
    // A sheet's texts are small and grey above its choices; an alert's title
    // is what it asks.
    titleLabel_->setFont(Font::boldSystemFont(actionSheet ? 13 : 17));
    titleLabel_->setAccessibilityTraits(AccessibilityTraitHeader);
    messageLabel_->setFont(Font::systemFont(13));
    if (actionSheet) {
        titleLabel_->setTextColor(Color::secondaryLabelColor());
        messageLabel_->setTextColor(Color::secondaryLabelColor());
    }
}

void AlertBoxView::setCancelApart(bool apart) {
    if (apart == cancelApart_) return;
    cancelApart_ = apart;
    setNeedsLayout();
}

void AlertBoxView::setTexts(const std::optional<std::string>& title, const std::optional<std::string>& message) {
    // An empty string counts as no text, so it takes no room in arrange.
    titleLabel_->setText(title && !title->empty() ? title : std::nullopt);
    messageLabel_->setText(message && !message->empty() ? message : std::nullopt);
    contentChanged();
}

void AlertBoxView::setTextFields(std::vector<std::shared_ptr<TextField>> fields) {
    fields_ = std::move(fields);
    for (const auto& field : fields_)
        if (field->superview() != this) addSubview(field);
    contentChanged();
}

std::shared_ptr<Button> AlertBoxView::addButton(const std::optional<std::string>& title, AlertActionStyle style,
                                                bool enabled) {
    auto button = Button::buttonWithType(ButtonType::System);
    // Sheet choices use larger type than alert buttons, and Cancel is bold in both.
    const double size = actionSheet_ ? 20 : 17;
    button->titleLabel()->setFont(style == AlertActionStyle::Cancel ? Font::boldSystemFont(size)
                                                                    : Font::systemFont(size));
    button->setTitle(title, ControlStateNormal);
    button->setEnabled(enabled);
    // The others take the tint colour, grey when disabled.
    if (style == AlertActionStyle::Destructive) {
        button->setTitleColor(Color::systemRedColor(), ControlStateNormal);
        button->setTitleColor(Color::grayColor(), ControlStateDisabled);
    }
    addSubview(button);
    // buttons_ and styles_ stay parallel: index i in one matches index i in the other.
    buttons_.push_back(button);
    styles_.push_back(style);
    contentChanged();
    return button;
}

void AlertBoxView::removeButtons() {
    for (const auto& button : buttons_) button->removeFromSuperview();
    buttons_.clear();
    styles_.clear();
    contentChanged();
}

// The box's height follows what it shows, and the view around it places it.
void AlertBoxView::contentChanged() {
    setNeedsLayout();
    // The container is told as well, because placeIn runs from its layout and sizes and places the
    // box.
    if (auto container = superview()) container->setNeedsLayout();
}

bool AlertBoxView::sideBySide(double width) const {
    // Only an alert with exactly two buttons qualifies, and each title's natural width must fit in
    // half the width less the padding; at width 270, a title may be up to 119 wide.
    if (actionSheet_ || buttons_.size() != 2) return false;
    for (const auto& button : buttons_)
        if (button->titleLabel()->sizeThatFits({0, 0}).width > width / 2 - kPadding) return false;
    return true;
}

AlertBoxView::Arrangement AlertBoxView::arrange(double width, bool cancelApart, double maxHeight) const {
    Arrangement a;
    // Example: an alert whose title measures 21 and message 16 puts the title at y 20 and the
    // message at 45, giving textsHeight 81. Two side-by-side buttons then end at 125, which is the
    // box's height.
    const double textWidth = std::max(0.0, width - 2 * kPadding);
    const bool hasTitle = titleLabel_->text().has_value(), hasMessage = messageLabel_->text().has_value();
    // The texts with the space around them, which scroll together.
    double textsHeight = 0;
    // With neither text, the texts area has zero height and the first button gets no hairline
    // above it.
    if (hasTitle || hasMessage) {
        double y = actionSheet_ ? kSheetHeaderPadding : kTextTop;
        if (hasTitle) {
            a.title = Rect(kPadding, y, textWidth, titleLabel_->sizeThatFits({textWidth, 0}).height);
            y = a.title.maxY() + (hasMessage ? kTextGap : 0);
        }
        if (hasMessage) {
            a.message = Rect(kPadding, y, textWidth, messageLabel_->sizeThatFits({textWidth, 0}).height);
            y = a.message.maxY();
        }
        textsHeight = y + (actionSheet_ ? kSheetHeaderPadding : kTextTop);
    }
    a.textsHeight = textsHeight;
    arrangeBelowTexts(a, width, cancelApart, textsHeight);
    // Too tall for the room: the texts give way (down to a few lines) and
    // scroll; the fields and buttons stay whole.
    if (maxHeight > 0 && a.height > maxHeight && textsHeight > 0) {
        // The texts shrink by the excess, but not below min(textsHeight, 72). With 300 of text and
        // 100 too much, they show 200; with 100 of text and 200 too much, they show 72, and the
        // box stays taller than maxHeight.
        const double shown = std::max(std::min(textsHeight, kMinimumTextHeight), textsHeight - (a.height - maxHeight));
        // Only the part below the texts is rearranged; the title and message keep their
        // full-height positions inside the scroll view.
        arrangeBelowTexts(a, width, cancelApart, shown);
    }
    return a;
}

void AlertBoxView::arrangeBelowTexts(Arrangement& a, double width, bool cancelApart, double textsShown) const {
    const double textWidth = std::max(0.0, width - 2 * kPadding);
    a.texts = Rect(0, 0, width, textsShown);
    a.fields.clear();
    a.buttons.clear();
    a.groups.clear();
    a.hairlines.clear();
    double y = textsShown;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        a.fields.push_back(Rect(kPadding, y, textWidth, kFieldHeight));
        // Fields sit 8 apart, with 16 below the last one; the first one starts directly at the
        // bottom of the texts.
        y += kFieldHeight + (i + 1 < fields_.size() ? kFieldGap : kPadding);
    }
    const double buttonHeight = actionSheet_ ? kSheetButtonHeight : kAlertButtonHeight;
    // groupTop marks where the current rounded group starts; a hairline is drawn only when
    // something in that group lies above the button.
    double groupTop = 0;
    // Each button below a hairline; with nothing above the first, it has none.
    auto stack = [&](std::size_t i) {
        if (y > groupTop) a.hairlines.push_back(Rect(0, y, width, kHairline));
        a.buttons[i] = Rect(0, y, width, buttonHeight);
        y += buttonHeight;
    };
    a.buttons.resize(buttons_.size());
    if (sideBySide(width)) {
        a.hairlines.push_back(Rect(0, y, width, kHairline));
        a.hairlines.push_back(Rect(width / 2, y, kHairline, buttonHeight));
        a.buttons[0] = Rect(0, y, width / 2, buttonHeight);
        a.buttons[1] = Rect(width / 2, y, width / 2, buttonHeight);
        y += buttonHeight;
    } else {
        // Example: a sheet with Cancel apart, no texts and buttons A, Cancel, B. A sits at 0 with
        // no hairline, and B at 57 with one, so the first group runs from 0 to 114. After the gap,
        // Cancel sits at 122 with no hairline; its group runs from 122 to 179, and the height is
        // 179.
        const bool apart = actionSheet_ && cancelApart;
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            if (!apart || styles_[i] != AlertActionStyle::Cancel) stack(i);
        if (apart && std::find(styles_.begin(), styles_.end(), AlertActionStyle::Cancel) != styles_.end()) {
            // When Cancel is the only button and nothing lies above it, no empty first group is
            // made.
            if (y > 0) {
                a.groups.push_back(Rect(0, 0, width, y));
                y += kSheetGap;
            }
            groupTop = y;
            for (std::size_t i = 0; i < buttons_.size(); ++i)
                if (styles_[i] == AlertActionStyle::Cancel) stack(i);
        }
    }
    // The last group, or the only one when Cancel is not apart, runs from groupTop to the bottom.
    a.groups.push_back(Rect(0, groupTop, width, y - groupTop));
    a.height = y;
}

Size AlertBoxView::sizeThatFits(Size size) const {
    // Only a sheet honours the proposed width; an alert always takes kAlertWidth. The proposed
    // height is a limit past which the texts scroll, and 0 means no limit.
    const double width = actionSheet_ && size.width > 0 ? size.width : kAlertWidth;
    return {width, arrange(width, cancelApart_, size.height).height};
}

Size AlertBoxView::popoverSize() const {
    // A popover has no separate Cancel group and no height limit.
    return {kAlertWidth, arrange(kAlertWidth, false, 0).height};
}

void AlertBoxView::layoutSubviews() {
    const Arrangement a = arrange(bounds().size.width, cancelApart_, bounds().size.height);
    textScroll_->setFrame(a.texts);
    textScroll_->setContentSize({a.texts.size.width, a.textsHeight});
    // Scrolling is on only when the texts were cut down.
    textScroll_->setScrollEnabled(a.textsHeight > a.texts.size.height);
    titleLabel_->setFrame(a.title);
    messageLabel_->setFrame(a.message);
    for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->setFrame(a.fields[i]);
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(a.buttons[i]);
    groups_ = a.groups;
    hairlines_ = a.hairlines;
    showParts();
}

// The rounded groups and the hairlines are views of their own, behind the
// texts, fields and buttons: the box hides what lies under it, as a view with
// an opaque background does.
void AlertBoxView::showParts() {
    // Part views are rebuilt only when their count changes; otherwise the existing ones are
    // reframed.
    if (parts_.size() != groups_.size() + hairlines_.size()) {
        for (const auto& part : parts_) part->removeFromSuperview();
        parts_.clear();
        for (std::size_t i = 0; i < groups_.size() + hairlines_.size(); ++i) {
            auto part = std::make_shared<View>(Rect());
            part->setUserInteractionEnabled(false);
            // Inserted at the bottom of the subview order, groups first, so hairlines draw over
            // groups and everything else draws over both.
            insertSubview(part, i);
            parts_.push_back(part);
        }
    }
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const bool group = i < groups_.size();
        parts_[i]->setFrame(group ? groups_[i] : hairlines_[i - groups_.size()]);
        parts_[i]->setBackgroundColor(group ? Color::secondarySystemBackgroundColor() : Color::separatorColor());
        parts_[i]->layer().setCornerRadius(group ? kCornerRadius : 0);
    }
}

void AlertBoxView::placeIn(View& container, AlertBoxView& box) {
    const Rect b = container.bounds();
    const Window* window = container.window();
    // A container whose frame differs in size from its window's bounds is taken to be inside a
    // popover.
    const bool popover = window && container.frame().size != window->bounds().size;
    container.setBackgroundColor(popover ? std::nullopt : std::optional<Color>(dimmingColor()));
    // Every alert in the app's tint, also one in a window of its own.
    if (auto tint = applicationTintColor(); tint && !(box.ownTintColor() && *box.ownTintColor() == *tint))
        box.setTintColor(tint);
    if (popover) {
        box.setCancelApart(false);
        box.setFrame(b);
        return;
    }
    const EdgeInsets safe = container.safeAreaInsets();
    if (!box.isActionSheet()) {
        const double room = b.size.height - safe.top - safe.bottom - 2 * kAlertMargin;
        // The room is clamped to at least 1, because arrange treats a limit of 0 or less as no
        // limit.
        const Size size = box.sizeThatFits({0, std::max(room, 1.0)});
        // Centred vertically within the safe area, not within the full bounds.
        const double middle = b.minY() + safe.top + (b.size.height - safe.top - safe.bottom) / 2;
        box.setFrame(Rect(b.midX() - size.width / 2, middle - size.height / 2, size.width, size.height));
        return;
    }
    const bool compact = container.traitCollection().horizontalSizeClass == UserInterfaceSizeClass::Compact;
    // Only a compact-width sheet sets Cancel apart and sits at the bottom; a regular-width sheet
    // is centred.
    box.setCancelApart(compact);
    const double width =
        compact ? std::min(kSheetMaxWidth, b.size.width - 2 * kSheetGap) : std::min(kAlertWidth, b.size.width);
    const Size size = box.sizeThatFits({width, std::max(1.0, b.size.height - safe.top - safe.bottom - 2 * kSheetGap)});
    const double bottom = b.maxY() - safe.bottom - kSheetGap;
    box.setFrame(
        Rect(b.midX() - width / 2, compact ? bottom - size.height : b.midY() - size.height / 2, width, size.height));
}

// --- AlertView ---

void AlertViewDelegate::alertViewCancel(AlertView& alertView) {
    // The default reports a click on the cancel button when there is one.
    if (alertView.cancelButtonIndex() >= 0) alertViewClickedButtonAtIndex(alertView, alertView.cancelButtonIndex());
}

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::optional<std::string> cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : View(Rect(0, 0, 270, 120)), title_(std::move(title)), message_(std::move(message)) {
    // A cancel button, when given, takes index 0, and the other buttons follow it.
    if (cancelButtonTitle) cancelButtonIndex_ = addButtonWithTitle(*cancelButtonTitle);
    for (const auto& other : otherButtonTitles) addButtonWithTitle(other);
}

std::int64_t AlertView::addButtonWithTitle(const std::string& title) {
    buttonTitles_.push_back(title);
    // Returns the new button's index, which is its position in the title list.
    return static_cast<std::int64_t>(buttonTitles_.size()) - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(std::int64_t index) const {
    // Out-of-range indexes, negative ones included, give no title.
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttonTitles_[static_cast<std::size_t>(index)];
}

void AlertView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    if (box_) box_->setTexts(title_, message_);
}

void AlertView::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    if (box_) box_->setTexts(title_, message_);
}

void AlertView::show() {
    // Showing again does nothing until the alert has been hidden.
    if (visible_) return;
    visible_ = true;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    shownAlertViews().push_back(self);
    if (!box_) {
        box_ = std::make_shared<AlertBoxView>(false);
        addSubview(box_);
    }
    box_->setTexts(title_, message_);
    // Buttons are rebuilt from the titles on every show, so titles added between shows appear.
    box_->removeButtons();
    std::weak_ptr<AlertView> weak = self;
    for (std::size_t i = 0; i < buttonTitles_.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        auto button = box_->addButton(
            buttonTitles_[i], index == cancelButtonIndex_ ? AlertActionStyle::Cancel : AlertActionStyle::Default, true);
        button->setTag(index);
        button->addTarget(
            [weak, index](Control&) {
                if (auto alert = weak.lock()) alert->clickButtonAtIndex(index);
            },
            ControlEventTouchUpInside);
    }
    // The window is made once, at alert level, and reused on later shows.
    if (!window_) {
        window_ = std::make_shared<Window>();
        window_->setWindowLevel(kWindowLevelAlert);
    }
    // Filling the window makes placeIn treat the alert as full-screen, so it dims.
    setFrame(window_->bounds());
    window_->addSubview(self);
    window_->setHidden(false);
    setNeedsLayout();
}

void AlertView::layoutSubviews() {
    if (box_) AlertBoxView::placeIn(*this, *box_);
}

// Hides without the click callback; only alertViewDidDismissWithButtonIndex reaches the delegate,
// and the animated flag is ignored.
void AlertView::dismissWithClickedButtonIndex(std::int64_t index, bool) {
    hide(index);
}

void AlertView::clickButtonAtIndex(std::int64_t index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    // Holds the alert alive through the delegate call and hide, since hide drops it from the shown
    // list and from its window.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->alertViewClickedButtonAtIndex(*this, index);
    hide(index);
}

void AlertView::cancel() {
    if (!visible_) return;
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->alertViewCancel(*this);
    // Hidden with the cancel index, which the delegate's did-dismiss call receives.
    hide(cancelButtonIndex_);
}

void AlertView::hide(std::int64_t index) {
    if (!visible_) return;
    auto keep = shared_from_this();
    // Cleared before the delegate is told, so a delegate can show the alert again from its
    // callback.
    visible_ = false;
    if (window_) {
        window_->setHidden(true);
        removeFromSuperview();
    }
    auto& shown = shownAlertViews();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const auto& a) { return a.get() == this; }),
                shown.end());
    if (auto delegate = delegate_.lock()) delegate->alertViewDidDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlertViews() {
    // Returns a copy, so callers may hide alerts while iterating over it.
    return shownAlertViews();
}

bool AlertView::accessibilityPerformEscape() {
    // Escape works only while the alert is shown and has a cancel button.
    if (!visible_ || cancelButtonIndex_ < 0) return false;
    cancel();
    return true;
}

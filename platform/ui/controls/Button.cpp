/*
 * Lays out a control made of an image view and a title label whose content follows the control
 * state. Titles, attributed titles, title colours and images are kept in maps keyed by state mask
 * and resolved through lookUp. Every setter, and every change of state, enabled or tint, calls
 * updateContent, which pushes the resolved values into the subviews and requests layout.
 * layoutSubviews and intrinsicContentSize both measure only the visible subviews, plus the content
 * insets.
 */
#include "platform/ui/controls/Button.h"

#include <algorithm>

namespace {
// Between the image and the title of a button that shows both.
constexpr double kImageTitleSpacing = 4;
}  // namespace

Button::Button(ButtonType type) : Control(Rect()), type_(type) {
    setUp();
}

Button::Button(const Rect& frame) : Control(frame) {
    setUp();
}

Button::Button(const Coder& coder) : Control(coder.frame) {
    setUp();
}

void Button::setUp() {
    setOpaque(false);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(15));
    // The label is as wide as its text (layoutSubviews centres it); a title
    // cut short keeps its start.
    titleLabel_->setTextAlignment(TextAlignment::Left);
    titleLabel_->setHidden(true);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    imageView_->setHidden(true);
    // The title label is added after the image view, so it sits above it.
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Both subviews start hidden; this shows whichever of them the initial state gives content to.
    updateContent();
}

template <class T>
std::optional<T> Button::lookUp(const std::map<unsigned, T>& values, unsigned state) {
    // Resolution order is the exact mask, then Selected alone when the selected bit is set, then
    // Normal. For Selected|Highlighted with only Normal set, the first two lookups miss and
    // Normal's value is used.
    auto it = values.find(state);
    if (it == values.end() && (state & ControlStateSelected)) it = values.find(ControlStateSelected);
    if (it == values.end()) it = values.find(ControlStateNormal);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title)
        titles_[state] = *title;
    else
        titles_.erase(state);
    updateContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookUp(titles_, state);
}

std::optional<std::string> Button::currentTitle() const {
    // An attributed title wins over a plain one for the same state.
    if (auto attributed = attributedTitleForState(state())) return attributed->string();
    return titleForState(state());
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title)
        attributedTitles_[state] = std::move(*title);
    else
        attributedTitles_.erase(state);
    updateContent();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    return lookUp(attributedTitles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    updateContent();
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
    return lookUp(titleColors_, state);
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    updateContent();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    return lookUp(images_, state).value_or(nullptr);
}

Color Button::currentTitleColor() const {
    if (auto color = titleColorForState(state())) return *color;
    if (type_ == ButtonType::System || type_ == ButtonType::InfoLight)
        return isEnabled() ? tintColor() : Color::grayColor();
    return Color::whiteColor();
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentEdgeInsets_ = insets;
    invalidateIntrinsicContentSize();
}

void Button::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    // A state change alters what lookUp resolves, so the content is recomputed.
    updateContent();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    updateContent();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    updateContent();
}

void Button::tintColorDidChange() {
    updateContent();
}

void Button::updateContent() {
    // Returns until setUp has made the subviews.
    if (!titleLabel_) return;
    auto attributed = attributedTitleForState(state());
    auto title = attributed ? std::optional<std::string>(attributed->string()) : currentTitle();
    // A title or image the button shows already is not set again: that would
    // only have it measured and drawn again (a change of state keeps them).
    if (attributed || titleLabel_->attributedText() || titleLabel_->text() != title) titleLabel_->setText(title);
    titleLabel_->setHidden(!title);
    titleLabel_->setTextColor(currentTitleColor());
    // The attributed title is applied last, after the plain text and the colour.
    if (attributed) titleLabel_->setAttributedText(attributed);
    auto image = currentImage();
    // The information button draws its symbol unless given an image.
    if (!image && type_ == ButtonType::InfoLight) image = Image::systemImageNamed("info.circle");
    if (imageView_->image() != image) imageView_->setImage(image);
    imageView_->setHidden(!image);
    // A system button's template image takes its title's colour (dimmed when disabled).
    if (type_ != ButtonType::Custom) imageView_->setTintColor(currentTitleColor());
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

double Button::imageTitleSpacing() const {
    // The gap counts only when both the image and the title are shown.
    return imageView_->isHidden() || titleLabel_->isHidden() ? 0 : kImageTitleSpacing;
}

void Button::layoutSubviews() {
    // The image, then the title beside it, centred together; the title gives
    // way where the button is too narrow (its label cuts it).
    const Rect content = insetRect(bounds(), contentEdgeInsets_);
    Size imageSize = imageView_->isHidden() ? Size{} : imageView_->intrinsicContentSize();
    const double beforeTitle = imageSize.width + imageTitleSpacing();
    Size titleSize =
        titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits({content.size.width - beforeTitle, 0});
    // The title never gets a negative width. With content 100 wide, a 20-wide image and a 50-wide
    // title, beforeTitle is 24, the total is 74 and x is midX − 37. With content 60 wide, the
    // title shrinks to 36 and the pair starts at the left edge; when even the image and the gap do
    // not fit, the title gets width 0.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.size.width - beforeTitle));
    double x = content.midX() - (beforeTitle + titleSize.width) / 2;
    // When the pair overflows, it is pinned to the left edge rather than centred, so the image
    // stays at the start.
    if (content.size.width < beforeTitle + titleSize.width) x = content.minX();
    imageView_->setFrame(Rect(x, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height));
    titleLabel_->setFrame(
        Rect(x + beforeTitle, content.midY() - titleSize.height / 2, titleSize.width, titleSize.height));
}

Size Button::intrinsicContentSize() const {
    Size imageSize = imageView_->isHidden() ? Size{} : imageView_->intrinsicContentSize();
    Size titleSize = titleLabel_->isHidden() ? Size{} : titleLabel_->intrinsicContentSize();
    // A 20×20 image and a 50×18 title with zero insets give 20 + 4 + 50 = 74 wide by 20 high.
    return {
        imageSize.width + imageTitleSpacing() + titleSize.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
        std::max(imageSize.height, titleSize.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
}

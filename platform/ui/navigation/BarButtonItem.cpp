/*
 * Builds bar button items and the views a bar shows for them. The factories fill an item's fields,
 * and BarButtonItemViews::viewForItem makes a custom view, a space or a BarItemButton, which it
 * records weakly in the item's view_. After that, each setter calls updateView, which pushes the
 * item's state onto that button. lookAlike and naturalSize let NavigationBar and Toolbar decide
 * whether to fade and how wide to lay items out.
 */
#include "platform/ui/navigation/BarButtonItem.h"

#include <algorithm>

#include "platform/ui/controls/Button.h"
#include "platform/ui/drawing/SymbolIcons.h"

namespace {

// Only these six items have a title; any other (Add, Play, Trash, ...) returns nullopt and is
// shown by its symbol.
std::optional<std::string> systemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done:
            return "Done";
        case BarButtonSystemItem::Cancel:
            return "Cancel";
        case BarButtonSystemItem::Edit:
            return "Edit";
        case BarButtonSystemItem::Save:
            return "Save";
        case BarButtonSystemItem::Undo:
            return "Undo";
        case BarButtonSystemItem::Redo:
            return "Redo";
        default:
            return std::nullopt;
    }
}

// The button a bar shows for an item; it sends the item's action.
class BarItemButton : public Button {
public:
    // The one size updateView uses for both styles; only the weight differs (bold for Done).
    static constexpr double kFontSize = 17;
    // What does not fit (a title the bar narrowed) is cut at its edges.
    BarItemButton() : Button(ButtonType::System) { layer().setMasksToBounds(true); }
};

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem systemItem, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = systemItem;
    item->title_ = systemTitle(systemItem);
    // A ready-made item without a title shows its symbol (and is named by it).
    if (!item->title_)
        if (auto symbol = SymbolIcons::symbolForSystemItem(systemItem)) item->image_ = Image::systemImageNamed(*symbol);
    // Done is the one system item that also gets the Done style, so its title is set in the bold
    // font.
    if (systemItem == BarButtonSystemItem::Done) item->style_ = BarButtonItemStyle::Done;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, BarButtonItemStyle style,
                                                        Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> customView) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(customView);
    return item;
}

BarButtonItem::~BarButtonItem() = default;

void BarButtonItem::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    updateView();
}

void BarButtonItem::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    updateView();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
    customView_ = std::move(view);
}

// Checked in this order: the set label, a non-empty title, then the name of a system symbol. For
// example, an image item with title "" and a system symbol is named by the symbol.
std::optional<std::string> BarButtonItem::accessibilityLabel() const {
    if (accessibilityLabel_) return accessibilityLabel_;
    if (title_ && !title_->empty()) return title_;
    if (image_ && image_->systemSymbolName())
        return SymbolIcons::accessibilityNameForSymbol(*image_->systemSymbolName());
    return std::nullopt;
}

void BarButtonItem::setAccessibilityLabel(std::optional<std::string> label) {
    accessibilityLabel_ = std::move(label);
    // Only a BarItemButton gets the label; a custom view or a space shown for the item is left as
    // it is.
    if (auto button = std::dynamic_pointer_cast<BarItemButton>(view_.lock()))
        button->setAccessibilityLabel(accessibilityLabel());
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Only the button's state changes: its font, title, image and size stay.
    if (auto button = std::dynamic_pointer_cast<BarItemButton>(view_.lock())) button->setEnabled(enabled_);
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
    tintColor_ = std::move(color);
    updateView();
}

void BarButtonItem::sendAction() {
    if (!enabled_ || !action_) return;
    // Holding a strong reference keeps the item alive even if the action drops the last other
    // reference. Copying the action means setAction inside the call cannot destroy the function
    // that is running.
    auto keep = shared_from_this();
    auto action = action_;
    action(*this);
}

void BarButtonItem::updateView() {
    // This does nothing unless the item is shown by a live BarItemButton; custom views, spaces and
    // unshown items are skipped.
    auto button = std::dynamic_pointer_cast<BarItemButton>(view_.lock());
    if (!button) return;
    button->titleLabel()->setFont(style_ == BarButtonItemStyle::Done ? Font::boldSystemFont(BarItemButton::kFontSize)
                                                                     : Font::systemFont(BarItemButton::kFontSize));
    button->setTitle(title_, ControlStateNormal);
    button->setImage(image_, ControlStateNormal);
    button->setEnabled(enabled_);
    button->setTintColor(tintColor_);
    button->setAccessibilityLabel(accessibilityLabel());
    button->sizeToFit();
    // A new width moves the items beside it: the bar places them again.
    if (auto bar = button->superview()) bar->setNeedsLayout();
}

std::shared_ptr<View> BarButtonItemViews::viewForItem(BarButtonItem& item) {
    if (item.customView_) {
        item.view_ = item.customView_;
        return item.customView_;
    }
    // A space takes width_ as it stands now; Toolbar's layout later gives flexible spaces their
    // share.
    if (item.systemItem_ == BarButtonSystemItem::FlexibleSpace || item.systemItem_ == BarButtonSystemItem::FixedSpace) {
        auto space = std::make_shared<View>(Rect(0, 0, item.width_, 0));
        space->setUserInteractionEnabled(false);
        item.view_ = space;
        return space;
    }
    auto button = std::make_shared<BarItemButton>();
    // The target captures the item weakly so the button does not keep it alive; a tap after the
    // item is gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item.weak_from_this();
    button->addTarget(
        [weak](Control&) {
            if (auto strong = weak.lock()) strong->sendAction();
        },
        ControlEventTouchUpInside);
    item.view_ = button;
    // This must come after view_ is set, because updateView reads the button through it.
    item.updateView();
    return button;
}

bool BarButtonItemViews::lookAlike(const std::vector<std::shared_ptr<BarButtonItem>>& a,
                                   const std::vector<std::shared_ptr<BarButtonItem>>& b) {
    // Two distinct Image objects count as alike when surface, scale and rendering mode match; two
    // nulls are alike, one null is not.
    const auto sameImage = [](const std::shared_ptr<Image>& x, const std::shared_ptr<Image>& y) {
        if (!x || !y) return x == y;
        return x->surface() == y->surface() && x->scale() == y->scale() && x->renderingMode() == y->renderingMode();
    };
    const auto alike = [&](const std::shared_ptr<BarButtonItem>& x, const std::shared_ptr<BarButtonItem>& y) {
        // NavigationBar puts nullptr between its sides, so a null matches only another null.
        if (x == y) return true;
        if (!x || !y) return false;
        return x->customView_ == y->customView_ && x->systemItem_ == y->systemItem_ && x->title_ == y->title_ &&
               sameImage(x->image_, y->image_) && x->style_ == y->style_ && x->enabled_ == y->enabled_ &&
               x->tintColor_ == y->tintColor_ && x->width_ == y->width_ &&
               x->accessibilityLabel() == y->accessibilityLabel();
    };
    // The sizes are compared first because std::equal with three iterators reads b for as many
    // elements as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), alike);
}

Size BarButtonItemViews::naturalSize(const View& view, double barHeight) {
    Size size = view.frame().size;
    // A bar button always re-fits its content, since an earlier layout may have narrowed its
    // frame.
    if (dynamic_cast<const BarItemButton*>(&view) || size.width <= 0 || size.height <= 0)
        size = view.sizeThatFits({0, 0});
    // Worked numbers with barHeight 44: a fitted height of 0 becomes 44, 60 becomes 44, and 30
    // stays 30.
    size.height = std::min(size.height > 0 ? size.height : barHeight, barHeight);
    return size;
}

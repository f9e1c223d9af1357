/*
 * A table row view that owns a content view holding an optional text label, detail label and image
 * view, and draws accessory marks, editing controls, a separator, selection backgrounds and a
 * swipe-actions view around it. The label and image accessors create their views on first use,
 * styled by the cell style. Setters store state and call an update helper that adds or removes
 * subviews and asks for layout. layoutSubviews then places everything: it fills from the trailing
 * edge inward and shifts it all left by the revealed swipe width. While the row is selected or
 * highlighted, opaque backgrounds inside the content view are cleared, and they are restored once
 * it is neither.
 */
#include "platform/ui/tables/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application/Screen.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/views/ImageView.h"

namespace {

// Used as the leading inset of the first content item, as the gap before an accessory, and as the
// trailing text inset when there is no accessory.
constexpr double kMargin = 16;
// The leading room the editing control takes while editing.
constexpr double kEditingControlWidth = 38;
// Reserved at the trailing edge while the reorder grip shows; the same value is the grip's natural
// width.
constexpr double kReorderControlWidth = 44;

// A mark the cell draws beside its content: an accessory type's mark, an
// editing control or the reorder grip. Marks take no touches (a tap on a
// disclosure chevron taps the row), except the delete circle.
class CellMark : public Control {
public:
    // Picks what drawRect draws; the three circle kinds share the editing control's width.
    enum class Kind { Chevron, Checkmark, Detail, DetailChevron, DeleteCircle, InsertCircle, SelectionCircle, ReorderGrip };

    // With no tap callback the mark takes no touches, so they reach the row; updateEditingControls
    // passes a callback only to the delete circle.
    CellMark(Kind kind, std::function<void()> tapped = nullptr)
        : Control(Rect(Point(), naturalSize(kind))), kind_(kind), tapped_(std::move(tapped)) {
        setOpaque(false);
        setUserInteractionEnabled(tapped_ != nullptr);
    }

    // Gives the initial frame size; layoutSubviews reads an accessory's frame size, so a chevron
    // is laid out 10 wide and 20 high.
    static Size naturalSize(Kind kind) {
        switch (kind) {
            case Kind::Chevron:
                return {10, 20};
            case Kind::Checkmark:
                return {16, 20};
            case Kind::Detail:
                return {22, 22};
            case Kind::DetailChevron:
                return {44, 22};
            case Kind::DeleteCircle:
            case Kind::InsertCircle:
            case Kind::SelectionCircle:
                return {kEditingControlWidth, 44};
            case Kind::ReorderGrip:
                return {kReorderControlWidth, 44};
        }
        return {};
    }

    // The lock keeps the mark alive if the callback removes it from the cell, and the copy keeps
    // the callable alive while it runs even if tapped_ is replaced.
    void performTap() override {
        if (!tapped_) return;
        auto keep = weak_from_this().lock();
        auto tapped = tapped_;
        tapped();
    }

    // Every shape is placed relative to the bounds' centre or edges; with no current context
    // nothing is drawn.
    void drawRect(const Rect&) override {
        auto* context = GraphicsContext::current();
        if (!context) return;
        const Rect b = bounds();
        context->setLineCap(LineCap::Round);
        context->setLineJoin(LineJoin::Round);
        switch (kind_) {
            case Kind::Chevron:
                drawChevron(*context, Point{b.maxX() - 2, b.midY()});
                break;
            case Kind::Checkmark: {
                Path check;
                check.moveTo({b.midX() - 7, b.midY()});
                check.lineTo({b.midX() - 2, b.midY() + 5});
                check.lineTo({b.midX() + 7, b.midY() - 6});
                context->setLineWidth(2.2);
                context->setStrokeColor(tintColor());
                context->strokePath(check);
                break;
            }
            case Kind::Detail:
                drawDetail(*context, Point{b.midX(), b.midY()});
                break;
            case Kind::DetailChevron:
                drawDetail(*context, Point{b.minX() + 11, b.midY()});
                drawChevron(*context, Point{b.maxX() - 2, b.midY()});
                break;
            case Kind::DeleteCircle:
            case Kind::InsertCircle: {
                // A 22-point circle centred in the mark; the sign is inset 6 on each side, so the
                // bar is 10 points long.
                const Rect circle(b.midX() - 11, b.midY() - 11, 22, 22);
                context->setFillColor(kind_ == Kind::DeleteCircle ? Color::systemRedColor() : Color::rgb(0x34C759));
                context->fillEllipseInRect(circle);
                Path sign;
                sign.moveTo({circle.minX() + 6, circle.midY()});
                sign.lineTo({circle.maxX() - 6, circle.midY()});
                if (kind_ == Kind::InsertCircle) {
                    sign.moveTo({circle.midX(), circle.minY() + 6});
                    sign.lineTo({circle.midX(), circle.maxY() - 6});
                }
                context->setLineWidth(2.5);
                context->setStrokeColor(Color::whiteColor());
                context->strokePath(sign);
                break;
            }
            case Kind::SelectionCircle: {
                const Rect circle(b.midX() - 11, b.midY() - 11, 22, 22);
                // Unselected shows only the ring, inset by half its 1.5 line width so the stroke
                // stays inside the 22-point circle.
                if (!isSelected()) {
                    context->setLineWidth(1.5);
                    context->setStrokeColor(Color::dynamic(Color::white(0.77), Color::white(0.35)));
                    context->strokeEllipseInRect(circle.insetBy(0.75, 0.75));
                    break;
                }
                context->setFillColor(tintColor());
                context->fillEllipseInRect(circle);
                Path check;
                check.moveTo({circle.midX() - 5, circle.midY()});
                check.lineTo({circle.midX() - 1.5, circle.midY() + 4});
                check.lineTo({circle.midX() + 5.5, circle.midY() - 4});
                context->setLineWidth(2.2);
                context->setStrokeColor(Color::whiteColor());
                context->strokePath(check);
                break;
            }
            case Kind::ReorderGrip: {
                Path grip;
                // Three 18-point bars, 5 points apart, centred vertically.
                for (double dy : {-5.0, 0.0, 5.0}) {
                    grip.moveTo({b.midX() - 9, b.midY() + dy});
                    grip.lineTo({b.midX() + 9, b.midY() + dy});
                }
                context->setLineWidth(1.5);
                context->setStrokeColor(Color::systemGrayColor());
                context->strokePath(grip);
                break;
            }
        }
    }

private:
    // A chevron pointing right whose tip is at the point.
    static void drawChevron(GraphicsContext& context, Point tip) {
        Path chevron;
        chevron.moveTo({tip.x - 6, tip.y - 6.5});
        chevron.lineTo(tip);
        chevron.lineTo({tip.x - 6, tip.y + 6.5});
        context.setLineWidth(2);
        context.setStrokeColor(Color::dynamic(Color::white(0.77), Color::white(0.35)));
        context.strokePath(chevron);
    }

    // The round information button, centred on the point.
    void drawDetail(GraphicsContext& context, Point center) const {
        context.setLineWidth(1.5);
        context.setStrokeColor(tintColor());
        context.strokeEllipseInRect(Rect(center.x - 10, center.y - 10, 20, 20));
        context.setFillColor(tintColor());
        context.fillEllipseInRect(Rect(center.x - 1.25, center.y - 6, 2.5, 2.5));
        context.fillRect(Rect(center.x - 1, center.y - 2, 2, 8));
    }

    Kind kind_;
    std::function<void()> tapped_;
};

// None yields no view, so updateAccessory adds nothing and layout reserves no accessory room.
std::shared_ptr<View> accessoryMark(TableViewCellAccessoryType type) {
    switch (type) {
        case TableViewCellAccessoryType::None:
            return nullptr;
        case TableViewCellAccessoryType::DisclosureIndicator:
            return std::make_shared<CellMark>(CellMark::Kind::Chevron);
        case TableViewCellAccessoryType::Checkmark:
            return std::make_shared<CellMark>(CellMark::Kind::Checkmark);
        case TableViewCellAccessoryType::DetailButton:
            return std::make_shared<CellMark>(CellMark::Kind::Detail);
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return std::make_shared<CellMark>(CellMark::Kind::DetailChevron);
    }
    return nullptr;
}

// The width a label's text takes on one line.
double textWidth(const std::shared_ptr<Label>& label) {
    // Zero for a missing label or for missing or empty text, so layOutLabels gives such a label no
    // width.
    return label && label->text() && !label->text()->empty() ? label->intrinsicContentSize().width : 0;
}

}  // namespace

// Starts 320 by 44; setUp makes the content view at that size.
TableViewCell::TableViewCell(TableViewCellStyle style, std::optional<std::string> reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setUp();
}

// Only the frame is taken from the coder.
TableViewCell::TableViewCell(const Coder& coder) : View(coder.frame) {
    setUp();
}

// The content view must exist before the label and image accessors run, because they add their
// views to it.
void TableViewCell::setUp() {
    setBackgroundColor(Color::systemBackgroundColor());
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
}

// Created on first access, and only existing labels are laid out, so merely reading this getter
// changes the layout; Value2 gives the text label a semibold 14-point right-aligned look in the
// tint colour.
const std::shared_ptr<Label>& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        if (style_ == TableViewCellStyle::Value2) {
            textLabel_->setFont(Font::systemFont(14, FontWeight::Semibold));
            textLabel_->setTextColor(tintColor());
            textLabel_->setTextAlignment(TextAlignment::Right);
        }
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

// Styled per cell style: small secondary text under the title for Subtitle, 15-point text for
// Value2, and secondary right-aligned text for Default and Value1.
const std::shared_ptr<Label>& TableViewCell::detailTextLabel() {
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        switch (style_) {
            case TableViewCellStyle::Subtitle:
                detailTextLabel_->setFont(Font::systemFont(12));
                detailTextLabel_->setTextColor(Color::secondaryLabelColor());
                break;
            case TableViewCellStyle::Value2:
                detailTextLabel_->setFont(Font::systemFont(15));
                break;
            case TableViewCellStyle::Default:
            case TableViewCellStyle::Value1:
                detailTextLabel_->setTextColor(Color::secondaryLabelColor());
                detailTextLabel_->setTextAlignment(TextAlignment::Right);
                break;
        }
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

// Created on first access; layoutSubviews then makes it a square as tall as the row minus 8.
const std::shared_ptr<ImageView>& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    updateAccessory();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    accessoryView_ = std::move(view);
    updateAccessory();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type) {
    editingAccessoryType_ = type;
    updateAccessory();
}

void TableViewCell::updateAccessory() {
    // While editing the editing accessory type is shown; a custom accessory view overrides either
    // type.
    const TableViewCellAccessoryType type = editing_ ? editingAccessoryType_ : accessoryType_;
    // What is shown already stays: a row configured again with the same
    // accessory keeps its view and its layout.
    if (accessoryView_ ? shownAccessory_ == accessoryView_ && accessoryView_->superview() == this : shownMark_ == type)
        return;
    // The old view leaves the cell before it is replaced, so a type change never leaves two marks.
    if (shownAccessory_) shownAccessory_->removeFromSuperview();
    // shownMark_ is cleared when a custom view is shown, so going back to a type always builds a
    // fresh mark.
    shownAccessory_ = accessoryView_ ? accessoryView_ : accessoryMark(type);
    shownMark_ = accessoryView_ ? std::nullopt : std::optional<TableViewCellAccessoryType>(type);
    if (shownAccessory_) addSubview(shownAccessory_);
    setNeedsLayout();
}

// Index 0 puts the background view behind every other subview.
void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) {
        // Sits just above the background view, or at the bottom when there is none.
        insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
        selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
    }
    setNeedsLayout();
}

// Fades only on an animated deselection while not highlighted; what fades is the custom selected
// background, or else the built-in highlight if it is showing.
void TableViewCell::setSelected(bool selected, bool animated) {
    // The look shown now, if the deselection takes it away.
    std::shared_ptr<View> shown;
    if (animated && selected_ && !selected && !highlighted_) {
        if (selectedBackgroundView_)
            shown = selectedBackgroundView_;
        else if (highlightView_ && !highlightView_->isHidden())
            shown = highlightView_;
    }
    // updateSelectionBackgrounds hides the old look first; it is then shown again below so its
    // alpha can animate to 0.
    selected_ = selected;
    updateSelectionBackgrounds();
    if (shown && View::areAnimationsEnabled()) {
        // Marks the fade so that any later updateSelectionBackgrounds call cancels it and restores
        // full alpha.
        fadingSelection_ = shown;
        shown->setHidden(false);
        // A weak reference keeps the pending animation from holding the cell alive.
        std::weak_ptr<TableViewCell> weak = std::static_pointer_cast<TableViewCell>(shared_from_this());
        View::animate(
            kDeselectionFadeDuration, [&shown] { shown->setAlpha(0); },
            [weak, shown](bool) {
                // Whole again, and hidden unless the row is selected by now.
                auto cell = weak.lock();
                // Acts only if this fade is still the current one, so a newer fade or an earlier
                // reset is not undone.
                if (cell && cell->fadingSelection_ == shown) cell->updateSelectionBackgrounds();
            });
    }
    // Only the selection circle mirrors selection; delete and insert circles are left as they are.
    if (auto mark = std::dynamic_pointer_cast<Control>(editingControl_); mark && decoration_.showsSelectionMark)
        mark->setSelected(selected);
}

// The animated flag is ignored; the highlight changes at once.
void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateSelectionBackgrounds();
}

// A repeated value returns early, so the controls are not rebuilt.
void TableViewCell::setEditing(bool editing, bool) {
    if (editing == editing_) return;
    editing_ = editing;
    updateAccessory();
    updateEditingControls();
}

void TableViewCell::setTableDecoration(TableDecoration decoration) {
    // Outside editing the controls do not show: a decoration like the one
    // the row has changes nothing.
    const bool same = !editing_ && decoration.showsSeparator == decoration_.showsSeparator &&
                      decoration.separatorInset == decoration_.separatorInset &&
                      decoration.separatorColor == decoration_.separatorColor &&
                      decoration.editingStyle == decoration_.editingStyle &&
                      decoration.showsSelectionMark == decoration_.showsSelectionMark &&
                      decoration.showsReorderControl == decoration_.showsReorderControl &&
                      (!decoration.showsSeparator || separatorView_);
    // Stored even when nothing visible changes, so controls built later use the newest callbacks.
    decoration_ = std::move(decoration);
    if (same) return;
    // The separator is created once and later hidden rather than removed.
    if (decoration_.showsSeparator && !separatorView_) {
        separatorView_ = std::make_shared<View>();
        separatorView_->setUserInteractionEnabled(false);
        addSubview(separatorView_);
    }
    if (separatorView_) {
        separatorView_->setHidden(!decoration_.showsSeparator);
        // With no colour given, the system separator colour is used.
        separatorView_->setBackgroundColor(decoration_.separatorColor.value_or(Color::separatorColor()));
    }
    updateEditingControls();
}

// Both controls are rebuilt from scratch on every call; the selection circle takes precedence over
// a delete or insert circle.
void TableViewCell::updateEditingControls() {
    for (auto* control : {&editingControl_, &reorderControl_}) {
        if (*control) (*control)->removeFromSuperview();
        control->reset();
    }
    if (editing_ && decoration_.showsSelectionMark) {
        auto mark = std::make_shared<CellMark>(CellMark::Kind::SelectionCircle);
        mark->setSelected(selected_);
        editingControl_ = mark;
        addSubview(editingControl_);
    } else if (editing_ && decoration_.editingStyle != TableViewCellEditingStyle::None) {
        const bool deletes = decoration_.editingStyle == TableViewCellEditingStyle::Delete;
        editingControl_ = std::make_shared<CellMark>(
            deletes ? CellMark::Kind::DeleteCircle : CellMark::Kind::InsertCircle,
            deletes && decoration_.deleteControlTapped ? decoration_.deleteControlTapped : nullptr);
        addSubview(editingControl_);
    }
    if (editing_ && decoration_.showsReorderControl) {
        reorderControl_ = std::make_shared<CellMark>(CellMark::Kind::ReorderGrip);
        // The grip takes touches only when a reorder callback is given.
        if (auto dragged = decoration_.reorderDragged) {
            // The grip follows a vertical drag; where it ends, the row goes.
            auto drag = std::make_shared<PanGestureRecognizer>([dragged](GestureRecognizer& recognizer) {
                auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
                // Only the final vertical translation is reported, once, when the pan ends;
                // intermediate changes are ignored.
                if (pan.state() == GestureRecognizerState::Ended) dragged(pan.translationInView(nullptr).y);
            });
            reorderControl_->setUserInteractionEnabled(true);
            reorderControl_->addGestureRecognizer(drag);
        }
        addSubview(reorderControl_);
    }
    // Keeps the swipe actions above the controls just added.
    if (swipeActionsView_) bringSubviewToFront(swipeActionsView_.get());
    setNeedsLayout();
}

// Clearing when nothing is shown does nothing; the clip setting is recorded only when no swipe
// view is present, so removing the last one restores it.
void TableViewCell::setSwipeActionsView(std::shared_ptr<View> view) {
    if (!view && !swipeActionsView_) return;
    if (swipeActionsView_)
        swipeActionsView_->removeFromSuperview();
    else
        clippedBeforeSwipe_ = clipsToBounds();
    swipeActionsView_ = std::move(view);
    // The width is read from the view's frame once, when it is set; later frame changes to the
    // view are not picked up.
    swipeActionsWidth_ = swipeActionsView_ ? swipeActionsView_->frame().size.width : 0;
    // No reveal width means the actions show at full width.
    swipeRevealWidth_.reset();
    // The content slides under the buttons; it does not show beyond the row.
    setClipsToBounds(swipeActionsView_ ? true : clippedBeforeSwipe_);
    setNeedsLayout();
    if (swipeActionsView_) {
        addSubview(swipeActionsView_);
        // Laid out at once so the new view has its frame before it is drawn.
        layoutIfNeeded();
    }
}

// Equal values return early to skip a layout pass; layoutSubviews clamps the width to 0 through
// the cell width.
void TableViewCell::setSwipeRevealWidth(std::optional<double> width) {
    if (width == swipeRevealWidth_) return;
    swipeRevealWidth_ = width;
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::updateSelectionBackgrounds() {
    // Shown again (or replaced) while it faded: at once, and whole.
    if (fadingSelection_) {
        fadingSelection_->layer().removeAnimationForKey("opacity");
        fadingSelection_->setAlpha(1);
        fadingSelection_.reset();
    }
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
    // clear means selected or highlighted with a visible selection style; the built-in highlight
    // shows only when there is no custom selected background.
    const bool clear = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    const bool highlights = clear && !selectedBackgroundView_;
    if (highlights && !highlightView_) {
        highlightView_ = std::make_shared<View>(bounds());
        highlightView_->setUserInteractionEnabled(false);
        highlightView_->setBackgroundColor(Color::dynamic(Color::rgb(0xD1D1D6), Color::rgb(0x3A3A3C)));
        // Created once, above the background view, and afterwards only hidden or shown.
        insertSubview(highlightView_, backgroundView_ ? 1 : 0);
    }
    if (highlightView_) highlightView_->setHidden(!highlights);
    // The saving and restoring below run only when clear changes, so colours are saved once per
    // selection.
    if (clear == backgroundsCleared_) return;
    backgroundsCleared_ = clear;
    if (clear) {
        // Walks the whole content subtree, saving each background with nonzero alpha and making it
        // clear so the selection look shows through.
        std::function<void(View&)> visit = [&](View& view) {
            for (const auto& child : view.subviews()) {
                if (auto color = child->backgroundColor(); color && color->alpha() > 0) {
                    savedBackgrounds_.emplace_back(child, *color);
                    child->setBackgroundColor(Color::clearColor());
                }
                visit(*child);
            }
        };
        visit(*contentView_);
    } else {
        // Moved out first, leaving the list empty for the next selection; views that no longer
        // exist are skipped.
        auto saved = std::move(savedBackgrounds_);
        savedBackgrounds_.clear();
        for (auto& [weak, color] : saved)
            if (auto view = weak.lock()) view->setBackgroundColor(color);
    }
}

// Example: width 320, height 44, editing with a delete circle and grip, and a 10-wide chevron:
// left is 38, right becomes 276, the chevron sits at x 250, and the content view spans 38 to 250.
void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    const double height = b.size.height;
    // Revealed swipe actions take the trailing edge; the rest slides aside.
    double shift = 0;
    if (swipeActionsView_) {
        // The actions are never wider than the row; a set reveal width overrides their full width.
        const double width = std::min(b.size.width, swipeActionsWidth_);
        const double shown = swipeRevealWidth_ ? std::clamp(*swipeRevealWidth_, 0.0, b.size.width) : width;
        swipeActionsView_->setFrame(Rect(b.size.width - shown, 0, shown, height));
        // Backgrounds, controls, content and separator all move left by the revealed width.
        shift = -shown;
    }
    if (backgroundView_) backgroundView_->setFrame(b.offsetBy(shift, 0));
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b.offsetBy(shift, 0));
    if (highlightView_) highlightView_->setFrame(b.offsetBy(shift, 0));

    double left = 0, right = b.size.width;
    if (editingControl_) {
        // Starts 8 in, leaving 30 of the 38 reserved points for the control.
        editingControl_->setFrame(Rect(shift + 8, 0, kEditingControlWidth - 8, height));
        left = kEditingControlWidth;
    }
    if (reorderControl_) {
        right -= kReorderControlWidth;
        reorderControl_->setFrame(Rect(shift + right, 0, kReorderControlWidth, height));
    }
    if (shownAccessory_) {
        Size size = shownAccessory_->frame().size;
        // An accessory with an empty frame gets 24 points of width and the full row height.
        if (size.width <= 0 || size.height <= 0) size = {24, height};
        size.height = std::min(size.height, height);
        shownAccessory_->setFrame(
            Rect(shift + right - kMargin - size.width, (height - size.height) / 2, size.width, size.height));
        right -= kMargin + size.width;
    }
    contentView_->setFrame(Rect(shift + left, 0, std::max(0.0, right - left), height));

    double x = kMargin;
    if (imageView_) {
        // At height 44 the image is 36 square at y 4, and text starts at 16 + 36 + 12 = 64.
        const double side = std::max(0.0, height - 8);
        imageView_->setFrame(Rect(x, 4, side, side));
        x += side + 12;
    }
    // Beside an accessory the text stops short of it; else at the margin.
    const double contentWidth = contentView_->frame().size.width;
    // With a content width of 212, x at 64 and an accessory, the labels get 212 − 64 − 8 = 140.
    layOutLabels(x, std::max(0.0, contentWidth - x - (shownAccessory_ ? 8 : kMargin)), height);

    if (separatorView_) {
        const EdgeInsets inset = separatorInset_.value_or(decoration_.separatorInset);
        // An inset set on the cell is used as given; the decoration inset is pushed at least to
        // the text start so the line runs under the text, for example 64 rather than 16.
        const double start = shift + left + (separatorInset_ ? inset.left : std::max(inset.left, x));
        // One device pixel: 0.5 points at scale 2, and never more than 1 point.
        const double hairline = 1 / std::max(1.0, Screen::main().scale());
        separatorView_->setFrame(
            Rect(start, height - hairline, std::max(0.0, shift + b.size.width - inset.right - start), hairline));
        // The separator is raised above content and controls; the swipe actions are then raised
        // above everything.
        bringSubviewToFront(separatorView_.get());
    }
    if (swipeActionsView_) bringSubviewToFront(swipeActionsView_.get());
}

void TableViewCell::layOutLabels(double x, double width, double height) {
    const bool hasText = textLabel_ != nullptr, hasDetail = detailTextLabel_ != nullptr;
    if (hasText && hasDetail && style_ == TableViewCellStyle::Subtitle) {
        // Two lines, as one block centred in the row.
        const double top = textLabel_->font().lineHeight(), bottom = detailTextLabel_->font().lineHeight();
        // The gap is at most 2 and shrinks in short rows; line heights of 20 and 15 in a 44 row
        // give gap 2 and y = (44 − 37) / 2 = 3.5.
        const double gap = std::max(0.0, std::min(2.0, height - top - bottom));
        const double y = std::max(0.0, (height - top - bottom - gap) / 2);
        textLabel_->setFrame(Rect(x, y, width, std::ceil(top)));
        detailTextLabel_->setFrame(Rect(x, y + top + gap, width, std::ceil(bottom)));
        return;
    }
    if (hasText && hasDetail && style_ == TableViewCellStyle::Value2) {
        // A narrow right-aligned column for the text label, the detail after it.
        const double column = std::min(width / 3, 80.0), gap = 6;
        textLabel_->setFrame(Rect(x, 0, column, height));
        detailTextLabel_->setFrame(Rect(x + column + gap, 0, std::max(0.0, width - column - gap), height));
        return;
    }
    if (hasText && hasDetail) {
        // Each label takes its text's width; when both do not fit, the
        // shorter one keeps its width if it needs at most half, else each gets half.
        const double gap = 8, room = std::max(0.0, width - gap);
        double textW = textWidth(textLabel_), detailW = textWidth(detailTextLabel_);
        // With 200 of room, text 150 and detail 80, the detail needs at most half, so text gets
        // 120; with both at 150, each gets 100.
        if (textW + detailW > room) {
            if (detailW <= room / 2)
                textW = room - detailW;
            else if (textW <= room / 2)
                detailW = room - textW;
            else
                textW = detailW = room / 2;
        }
        textLabel_->setFrame(Rect(x, 0, textW, height));
        // The detail is aligned to the trailing end of the given width.
        detailTextLabel_->setFrame(Rect(x + width - detailW, 0, detailW, height));
        return;
    }
    // A lone label fills the whole text area.
    if (hasText) textLabel_->setFrame(Rect(x, 0, width, height));
    if (hasDetail) detailTextLabel_->setFrame(Rect(x, 0, width, height));
}

/*
 * Resolves how a presented controller is shown and dismissed. adaptedPresentationStyle is the
 * shared first step: the frame, user-dismissal and arrow methods all branch on the style it
 * returns. A form sheet in regular width is centred at its preferred size, and every other
 * non-popover style fills the window. A popover is placed around the rectangle from
 * anchorRectInWindow, and arrowForFrame recomputes that anchor to aim its arrow at it.
 */
#include "platform/ui/controllers/PresentationController.h"

#include <algorithm>

namespace {

// Fallbacks used by orDefault when the preferred content size has a zero or negative side;
// kPopoverGap lifts an unanchored popover off the bottom edge.
constexpr Size kFormSheetSize{540, 620};
constexpr Size kPopoverSize{320, 480};
constexpr double kPopoverGap = 8;

// The size is cut to the bounds first, so the result never leaves them: 540 x 620 in bounds of
// 1024 x 600 at the origin gives 540 x 600 at (242, 0).
Rect centred(const Rect& bounds, Size size) {
    size.width = std::min(size.width, bounds.size.width);
    size.height = std::min(size.height, bounds.size.height);
    return Rect(bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height);
}

// Each side is chosen on its own: {0, 300} with a 540 x 620 fallback gives 540 x 300.
Size orDefault(Size size, Size fallback) {
    return {size.width > 0 ? size.width : fallback.width, size.height > 0 ? size.height : fallback.height};
}

}  // namespace

ModalPresentationStyle PresentationController::adaptedPresentationStyle(const TraitCollection& traits) {
    ModalPresentationStyle style = presented_->modalPresentationStyle();
    if (style == ModalPresentationStyle::Automatic) style = ModalPresentationStyle::PageSheet;
    // Outside compact width nothing adapts; inside it, only popovers and form sheets do, and only
    // then is the delegate asked.
    if (traits.horizontalSizeClass != UserInterfaceSizeClass::Compact) return style;
    if (style != ModalPresentationStyle::Popover && style != ModalPresentationStyle::FormSheet) return style;
    ModalPresentationStyle answer = ModalPresentationStyle::Automatic;
    // With no delegate alive the answer stays Automatic, so a popover still becomes a form sheet.
    if (auto delegate = delegate_.lock())
        answer = delegate->adaptivePresentationStyleForPresentationController(*this, traits);
    if (answer == ModalPresentationStyle::None) return style;
    if (answer != ModalPresentationStyle::Automatic) return answer;
    return style == ModalPresentationStyle::Popover ? ModalPresentationStyle::FormSheet : style;
}

Rect PresentationController::frameOfPresentedViewInContainerView(const Rect& windowBounds,
                                                                 const TraitCollection& traits) {
    // A form sheet adapted away in compact width falls through and fills the window like every
    // other style.
    if (adaptedPresentationStyle(traits) == ModalPresentationStyle::FormSheet &&
        traits.horizontalSizeClass != UserInterfaceSizeClass::Compact)
        return centred(windowBounds, orDefault(presented_->preferredContentSize(), kFormSheetSize));
    return windowBounds;
}

bool PresentationController::dismissByUser(bool isSwipe) {
    auto presenting = presentingViewController();
    // These early refusals return false without telling the delegate; did-attempt is reported only
    // for a modal-in-presentation controller or a refusing delegate.
    if (!presenting || presented_->isBeingDismissed() || presented_->isBeingPresented()) return false;
    const auto style = adaptedPresentationStyle(presented_->traitCollection());
    const bool tapOutsideWorks = style == ModalPresentationStyle::Popover;
    const bool swipeWorks = style == ModalPresentationStyle::PageSheet || style == ModalPresentationStyle::FormSheet;
    // A tap dismisses only a popover, and a swipe only a page or form sheet.
    if (isSwipe ? !swipeWorks : !tapOutsideWorks) return false;
    // The presented controller must already be owned by a shared_ptr. Capturing it keeps it alive
    // until the completion reads its presentation controller, while the weakly held delegate is
    // skipped if it has gone.
    auto keep = presented_->shared_from_this();
    auto delegate = delegate_.lock();
    if (presented_->isModalInPresentation() || (delegate && !delegate->presentationControllerShouldDismiss(*this))) {
        if (delegate) delegate->presentationControllerDidAttemptToDismiss(*this);
        return false;
    }
    if (delegate) delegate->presentationControllerWillDismiss(*this);
    std::weak_ptr<AdaptivePresentationControllerDelegate> weakDelegate = delegate_;
    presented_->dismissViewController(true, [keep, weakDelegate] {
        if (auto d = weakDelegate.lock()) d->presentationControllerDidDismiss(*keep->presentationController());
    });
    return true;
}

Rect PopoverPresentationController::anchorRectInWindow() const {
    // A bar button item wins over a source view. If the item's view is off screen, the result is
    // empty rather than falling back to the source view.
    if (barButtonItem_) {
        auto view = barButtonItem_->view();
        if (view && view->window()) return view->convertRectToView(view->bounds(), nullptr);
        return Rect();
    }
    auto view = sourceView_.lock();
    if (!view || !view->window()) return Rect();
    // Only a rect with no positive side counts as empty; a line of zero height is used as given.
    const Rect rect = sourceRect_.size.width > 0 || sourceRect_.size.height > 0 ? sourceRect_ : view->bounds();
    return view->convertRectToView(rect, nullptr);
}

Rect PopoverPresentationController::frameOfPresentedViewInContainerView(const Rect& windowBounds,
                                                                        const TraitCollection& traits) {
    if (adaptedPresentationStyle(traits) != ModalPresentationStyle::Popover)
        return PresentationController::frameOfPresentedViewInContainerView(windowBounds, traits);
    const Size size = orDefault(presentedViewController().preferredContentSize(), kPopoverSize);
    const Rect anchor = anchorRectInWindow();
    // An anchor that is not on screen (its bar went away) points nowhere:
    // the popover shows along the bottom, where a phone's sheets rise from,
    // and leaves the middle of the screen in view.
    if (anchor == Rect()) {
        const Rect middle = centred(windowBounds, size);
        return Rect(middle.minX(), std::max(windowBounds.minY(), windowBounds.maxY() - middle.height() - kPopoverGap),
                    middle.width(), middle.height());
    }
    // Within a margin of the window's edges, beyond the arrow's reach of the
    // anchor: below it where it fits, else above it; it never covers it.
    const Rect room(windowBounds.minX() + kPopoverMargin, windowBounds.minY() + kPopoverMargin,
                    std::max(0.0, windowBounds.size.width - 2 * kPopoverMargin),
                    std::max(0.0, windowBounds.size.height - 2 * kPopoverMargin));
    // Example: window 375 x 667, anchor (300, 40, 44 x 44), size 320 x 480. x = 322 - 160 = 162
    // and y = 84 + 13 = 97; 577 fits within 657, so the popover stays below, and x is clamped to
    // 45.
    double x = anchor.midX() - size.width / 2;
    double y = anchor.maxY() + kPopoverArrowHeight;
    if (y + size.height > room.maxY() && anchor.minY() - kPopoverArrowHeight - size.height >= room.minY())
        y = anchor.minY() - kPopoverArrowHeight - size.height;
    // The max keeps clamp's upper bound at or above its lower bound when the popover is wider than
    // the room; the popover then starts at the room's edge and is cut to its size.
    x = std::clamp(x, room.minX(), std::max(room.minX(), room.maxX() - size.width));
    y = std::clamp(y, room.minY(), std::max(room.minY(), room.maxY() - size.height));
    return Rect(x, y, std::min(size.width, room.size.width), std::min(size.height, room.size.height));
}

std::optional<PopoverPresentationController::Arrow> PopoverPresentationController::arrowForFrame(
    const Rect& frame, const TraitCollection& traits) {
    // Only Up and Down arrows are ever made. The tip lies an arrow's height beyond the frame's
    // edge, so it touches the anchor only where the frame was not moved to fit.
    if (adaptedPresentationStyle(traits) != ModalPresentationStyle::Popover) return std::nullopt;
    const Rect anchor = anchorRectInWindow();
    if (anchor == Rect()) return std::nullopt;
    // Along the edge that faces the anchor, kept clear of the rounded corners.
    const double inset = kPopoverCornerRadius + kPopoverArrowHalfWidth;
    // The inset is 10 + 13 = 23, so a frame narrower than 46 has no room for an arrow between its
    // corners.
    if (frame.size.width < 2 * inset) return std::nullopt;
    const double x = std::clamp(anchor.midX(), frame.minX() + inset, frame.maxX() - inset);
    // An arrow needs the frame wholly below or wholly above the anchor, and that direction must be
    // permitted.
    if (frame.minY() >= anchor.maxY() && (arrowDirections_ & PopoverArrowDirectionUp))
        return Arrow{PopoverArrowDirectionUp, {x, frame.minY() - kPopoverArrowHeight},
                     {x - kPopoverArrowHalfWidth, frame.minY()}, {x + kPopoverArrowHalfWidth, frame.minY()}};
    if (frame.maxY() <= anchor.minY() && (arrowDirections_ & PopoverArrowDirectionDown))
        return Arrow{PopoverArrowDirectionDown, {x, frame.maxY() + kPopoverArrowHeight},
                     {x - kPopoverArrowHalfWidth, frame.maxY()}, {x + kPopoverArrowHalfWidth, frame.maxY()}};
    return std::nullopt;
}

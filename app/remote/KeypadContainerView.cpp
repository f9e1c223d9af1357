/*
 * Lays out the container's direct subviews from its own equal-relation constraints, without a
 * constraint solver. For each subview every matching constraint becomes a known attribute value in
 * the container's coordinates. placeAxis then derives the horizontal and vertical size and origin
 * from those values, falling back to the subview's fitting size. Removing a subview drops every
 * constraint that mentions it.
 */
#include "app/remote/KeypadContainerView.h"

#include <map>

#include "platform/ui/views/LayoutConstraint.h"

namespace {

// The value of an attribute of a frame given in the container's coordinates.
std::optional<double> attributeOf(const Rect& frame, LayoutAttribute attribute) {
    switch (attribute) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
            return frame.minX();
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
            return frame.maxX();
        case LayoutAttribute::Top:
            return frame.minY();
        case LayoutAttribute::Bottom:
            return frame.maxY();
        case LayoutAttribute::Width:
            return frame.width();
        case LayoutAttribute::Height:
            return frame.height();
        case LayoutAttribute::CenterX:
            return frame.midX();
        case LayoutAttribute::CenterY:
            return frame.midY();
        // Other attributes have no value here, and a constraint that reads one is skipped.
        default:
            return std::nullopt;
    }
}

// Left and Right are stored as Leading and Trailing, so both spellings land on the same key of the
// known values.
LayoutAttribute canonical(LayoutAttribute attribute) {
    if (attribute == LayoutAttribute::Left) return LayoutAttribute::Leading;
    if (attribute == LayoutAttribute::Right) return LayoutAttribute::Trailing;
    return attribute;
}

// Places one axis from what is known of it: a size, a centre, a low edge and a
// high edge (any of them may be missing).
void placeAxis(const std::map<LayoutAttribute, double>& known, LayoutAttribute low, LayoutAttribute high,
               LayoutAttribute centre, LayoutAttribute extent, double fittingSize, double& origin, double& size) {
    auto value = [&](LayoutAttribute a) -> std::optional<double> {
        auto it = known.find(a);
        return it == known.end() ? std::nullopt : std::optional<double>(it->second);
    };
    const auto lowEdge = value(low), highEdge = value(high), middle = value(centre), length = value(extent);
    // The size comes from an explicit extent first, then from both edges, then from the fitting
    // size; edges at 20 and 100 give a width of 80.
    if (length)
        size = *length;
    else if (lowEdge && highEdge)
        size = *highEdge - *lowEdge;
    else
        size = fittingSize;
    // The origin comes from the centre first, then the low edge, then the high edge; with none of
    // them it is left as it was. A centre of 120 with a width of 60 gives an origin of 90.
    if (middle)
        origin = *middle - size / 2;
    else if (lowEdge)
        origin = *lowEdge;
    else if (highEdge)
        origin = *highEdge - size;
}

}  // namespace

void KeypadContainerView::layoutSubviews() {
    for (const auto& subview : subviews()) {
        std::map<LayoutAttribute, double> known;
        for (const auto& constraint : constraints()) {
            // Only constraints whose first item is this subview and whose relation is Equal count;
            // inequalities are ignored.
            if (constraint->firstItem() != subview || constraint->relation() != LayoutRelation::Equal) continue;
            double value = constraint->constant();
            if (auto second = constraint->secondItem()) {
                // The second item's frame is taken in the container's coordinates: the container
                // itself gives its bounds, and a view without a superview gives its frame as it
                // stands.
                const Rect secondFrame = second.get() == this ? bounds()
                                         : second->superview()
                                             ? second->superview()->convertRectToView(second->frame(), this)
                                             : second->frame();
                const auto base = attributeOf(secondFrame, constraint->secondAttribute());
                if (!base) continue;
                // A centre x of 160 with multiplier 1 and constant -40 gives 120. A constraint
                // without a second item keeps its constant alone, such as a fixed width of 60.
                value = *base * constraint->multiplier() + constraint->constant();
            }
            // A later constraint on the same attribute overwrites an earlier one.
            known[canonical(constraint->firstAttribute())] = value;
        }
        // A subview that no constraint speaks of keeps its frame.
        if (known.empty()) continue;
        const Rect old = subview->frame();
        const Size fitting = subview->sizeThatFits(old.size);
        Rect frame = old;
        placeAxis(known, LayoutAttribute::Leading, LayoutAttribute::Trailing, LayoutAttribute::CenterX,
                  LayoutAttribute::Width, fitting.width, frame.origin.x, frame.size.width);
        placeAxis(known, LayoutAttribute::Top, LayoutAttribute::Bottom, LayoutAttribute::CenterY,
                  LayoutAttribute::Height, fitting.height, frame.origin.y, frame.size.height);
        // Only a changed frame is set.
        if (!(frame == old)) subview->setFrame(frame);
    }
}

void KeypadContainerView::willRemoveSubview(View* subview) {
    std::vector<std::shared_ptr<LayoutConstraint>> involving;
    for (const auto& installed : constraints())
        if (installed->firstItem().get() == subview || installed->secondItem().get() == subview)
            involving.push_back(installed);
    // The constraints are collected first and removed together rather than while iterating
    // constraints(). This leaves none pointing at the view being removed.
    removeConstraints(involving);
}

/*
 * Each view owns a layer whose delegate it is, so the layer calls back for drawing and layout.
 * Geometry and appearance setters write to the layer first and then offer the old and new value to
 * animateLayerKey, which turns them into basic, spring or keyframe animations according to the
 * innermost scope on a per-thread stack that View::animate and its variants push and pop.
 * Hierarchy changes keep subviews_ and the sublayers in the same order, tell each view and its
 * view controller about window moves before and after, and drop ancestors' constraints tied to a
 * removed tree. Completions run on the main loop after delay plus duration, whether or not any
 * change was animated.
 */
#include "platform/ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/application/MainLoopDelay.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/Window.h"

namespace {

// What a keyframe animation block collects: per layer and key, the value
// before the block and the changes of each keyframe.
struct KeyframeTrack {
    // Weak, so a track does not keep its layer alive; a layer gone by the end of the block is
    // skipped.
    std::weak_ptr<Layer> layer;
    std::string key;
    // The value before the first change, or what is shown on screen when BeginFromCurrentState
    // finds the key in flight.
    AnimationValue start;
    struct Change {
        // Fractions of the whole keyframe animation, from the enclosing addKeyframe call, or 0 and
        // 1 for a change made directly in the block.
        double start, duration;
        AnimationValue to;
    };
    std::vector<Change> changes;
};

// The animation block being run (View::animate), innermost last.
struct AnimationScope {
    // Zero or less means changes made in this scope are not animated: performWithoutAnimation
    // pushes such a scope.
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    // Points at the tracks vector owned by the animateKeyframes call; addKeyframe copies the
    // scope, so nested keyframes share the same vector.
    std::vector<KeyframeTrack>* keyframes = nullptr;  // inside animateKeyframes
    double relativeStart = 0;
    double relativeDuration = 1;
    // Set only by the spring variant of animate, already clamped to 0.01 through 1.
    std::optional<double> springDampingRatio = std::nullopt;  // inside a spring animation
    double springVelocity = 0;
};
// Per thread, so animation blocks on one thread never affect another; the last entry decides how
// changes are recorded.
thread_local std::vector<AnimationScope> animationScopes;
// When off, recordsAnimations is false everywhere and completions are scheduled after zero
// seconds.
thread_local bool animationsEnabled = true;

// Whether changes are offered for animating now: inside View::animate, with
// animations on.
bool recordsAnimations() {
    return !animationScopes.empty() && animationsEnabled;
}

std::optional<MediaTimingFunction> curveFor(unsigned options) {
    // The two bits at 16 and 17 pick the curve; any value of them other than the ease-in, ease-out
    // and linear constants gets ease-in-ease-out, so a curve is always returned.
    switch (options & (3u << 16)) {
        case ViewAnimationOptionCurveEaseIn:
            return MediaTimingFunction::named(MediaTimingFunction::Name::EaseIn);
        case ViewAnimationOptionCurveEaseOut:
            return MediaTimingFunction::named(MediaTimingFunction::Name::EaseOut);
        case ViewAnimationOptionCurveLinear:
            return MediaTimingFunction::named(MediaTimingFunction::Name::Linear);
        default:
            return MediaTimingFunction::named(MediaTimingFunction::Name::EaseInEaseOut);
    }
}

// Calls the completion once the clock has moved on by `seconds` (from the
// main run loop in any case).
void scheduleCompletion(double seconds, std::function<void(bool)> completion) {
    // An empty completion schedules nothing.
    if (!completion) return;
    // The completion always receives true.
    performOnMainLoopAfter(seconds, [completion = std::move(completion)] { completion(true); });
}

// For a spring of unit mass, stiffness is the square of the natural frequency and damping twice
// ratio times frequency; frequency 10 with ratio 0.5 gives stiffness 100 and damping 10.
void tuneSpring(SpringAnimation& spring, double naturalFrequency, double dampingRatio) {
    spring.setMass(1);
    spring.setStiffness(naturalFrequency * naturalFrequency);
    spring.setDamping(2 * dampingRatio * naturalFrequency);
}

// A spring of unit mass with the damping ratio whose swing has died down to
// a thousandth of the distance after `duration` seconds: the natural
// frequency starts from the decay of the envelope and is corrected by the
// settling time found (the factors do not depend on the frequency alone, so
// a few rounds); the results are kept per ratio, velocity and duration.
std::shared_ptr<SpringAnimation> springAnimation(const std::string& key, double duration, double dampingRatio,
                                                 double initialVelocity) {
    // Keyed by the exact doubles of duration (after raising it to 0.01), ratio and velocity, and
    // never cleared.
    static std::map<std::tuple<double, double, double>, double> frequencies;
    // Keeps the first guess below from dividing by zero; the ratio cannot be zero because the
    // caller clamps it to at least 0.01.
    duration = std::max(duration, 0.01);
    auto spring = SpringAnimation::animationWithKeyPath(key);
    spring->setInitialVelocity(initialVelocity);
    const auto parameters = std::make_tuple(duration, dampingRatio, initialVelocity);
    auto known = frequencies.find(parameters);
    if (known == frequencies.end()) {
        // The envelope exp(−ratio·frequency·t) falls to a thousandth when t =
        // ln(1000)/(ratio·frequency); for 0.5 seconds at ratio 1 that gives about 6.91/0.5 ≈ 13.8.
        double frequency = std::log(1000.0) / (dampingRatio * duration);
        for (int round = 0; round < 4; ++round) {
            tuneSpring(*spring, frequency, dampingRatio);
            // A spring that settles too slowly gets a proportionally higher frequency: settling in
            // 0.6 seconds against a target of 0.5 multiplies the frequency by 1.2.
            frequency *= spring->settlingDuration() / duration;
        }
        known = frequencies.emplace(parameters, frequency).first;
    }
    // Needed even after the loop, which left the spring tuned to the frequency before its last
    // correction.
    tuneSpring(*spring, known->second, dampingRatio);
    return spring;
}

// Runs a block of changes inside an animation scope.
void runInScope(const AnimationScope& scope, const std::function<void()>& block) {
    animationScopes.push_back(scope);
    // The destructor pops the scope even if the block throws, keeping the stack balanced.
    struct Pop {
        ~Pop() { animationScopes.pop_back(); }
    } pop;
    if (block) block();
}

void propagateWillMoveToWindow(View& view, Window* window) {
    // Pre-order: the controller hears before its root view, and each view before its subviews,
    // iterated on a copy so a callback may change the subviews.
    if (ViewController* controller = view.viewController()) controller->rootViewWillMoveToWindow(window != nullptr);
    view.willMoveToWindow(window);
    auto children = view.subviews();
    for (auto& child : children) propagateWillMoveToWindow(*child, window);
}

void propagateDidMoveToWindow(View& view) {
    // Here the view hears before its controller, then its subviews in pre-order, again over a
    // copy.
    view.didMoveToWindow();
    if (ViewController* controller = view.viewController()) controller->rootViewDidMoveToWindow();
    auto children = view.subviews();
    for (auto& child : children) propagateDidMoveToWindow(*child);
}

}  // namespace

View::View() : View(Rect()) {}

View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) {
    // Makes the layer call drawLayer and layoutSublayersOfLayer on this view.
    layer_->setDelegate(this);
    layer_->setFrame(frame);
}

View::View(const Coder& coder) : View(coder.frame) {}

View::~View() {
    // The layer may be held elsewhere; clearing its delegate stops callbacks into a destroyed
    // view.
    layer_->setDelegate(nullptr);
    // These back pointers do not own; nulling them keeps children, recognisers and constraints
    // from pointing at this view.
    for (auto& child : subviews_) child->superview_ = nullptr;
    for (auto& recognizer : gestureRecognizers_) recognizer->view_ = nullptr;
    for (auto& constraint : constraints_) constraint->installedOn_ = nullptr;
}

// --- Geometry ---

void View::setFrame(const Rect& frame) {
    // Read before the frame is set, because setting the frame changes both position and bounds on
    // the layer.
    const Point oldPosition = layer_->position();
    const Rect oldBounds = layer_->bounds();
    layer_->setFrame(frame);
    // Laying rows out sets many frames outside any animation: the changes
    // are offered for animating only inside one.
    if (recordsAnimations()) {
        if (oldPosition != layer_->position()) animateLayerKey("position", oldPosition, layer_->position());
        if (oldBounds != layer_->bounds()) animateLayerKey("bounds", oldBounds, layer_->bounds());
    }
    // Only a size change lays the view out again, animated or not; a move alone does not.
    if (oldBounds.size != layer_->bounds().size) setNeedsLayout();
}

void View::setBounds(const Rect& bounds) {
    const Rect old = layer_->bounds();
    // Equal bounds neither animate nor lay out; animateLayerKey itself ignores the change outside
    // an animation block.
    if (old == bounds) return;
    layer_->setBounds(bounds);
    animateLayerKey("bounds", old, bounds);
    if (old.size != bounds.size) setNeedsLayout();
}

void View::setCenter(Point center) {
    const Point old = layer_->position();
    layer_->setPosition(center);
    if (old != center) animateLayerKey("position", old, center);
}

void View::setTransform(const AffineTransform& transform) {
    const AffineTransform old = layer_->affineTransform();
    layer_->setAffineTransform(transform);
    if (old != transform) animateLayerKey("transform", old, transform);
}

Point View::convertPointToView(Point point, const View* view) const {
    // Up to the root of this tree...
    const View* v = this;
    // Each step converts into the parent's coordinates, ending in the root's (the window's when
    // the view is in one).
    while (v->superview_) {
        point = v->layer_->convertToSuperlayer(point);
        v = v->superview_;
    }
    // A null target returns the point in root coordinates.
    if (!view) return point;
    // ...and down to the other view.
    std::vector<const View*> chain;
    // The chain holds the target and its ancestors below the root; applying it in reverse goes
    // from just under the root down to the target.
    for (const View* u = view; u->superview_; u = u->superview_) chain.push_back(u);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->layer_->convertFromSuperlayer(point);
    return point;
}

Point View::convertPointFromView(Point point, const View* view) const {
    // With a null source the point is taken to be in root coordinates and converted down to this
    // view.
    if (view) return view->convertPointToView(point, this);
    std::vector<const View*> chain;
    for (const View* u = this; u->superview_; u = u->superview_) chain.push_back(u);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->layer_->convertFromSuperlayer(point);
    return point;
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    Point a = convertPointToView({rect.minX(), rect.minY()}, view);
    Point b = convertPointToView({rect.maxX(), rect.maxY()}, view);
    // Only two opposite corners are converted; taking minima and absolute differences keeps the
    // size positive when an axis is flipped on the way.
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// --- Appearance ---

void View::setHidden(bool hidden) {
    // Hiding is never animated.
    layer_->setHidden(hidden);
}

void View::setAlpha(double alpha) {
    const double old = layer_->opacity();
    layer_->setOpacity(alpha);
    if (old != alpha) animateLayerKey("opacity", old, alpha);
}

void View::setBackgroundColor(const std::optional<Color>& color) {
    auto old = layer_->backgroundColor();
    layer_->setBackgroundColor(color);
    // Animated only when both the old and the new colour exist and differ; setting or clearing a
    // colour switches at once.
    if (old && color && !(*old == *color)) animateLayerKey("backgroundColor", *old, *color);
}

Color View::tintColor() const {
    // The nearest colour set on this view or an ancestor wins; with none, system blue.
    for (const View* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return Color::systemBlueColor();
}

View::TintAdjustmentMode View::tintAdjustmentMode() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->tintAdjustmentMode_ != TintAdjustmentMode::Automatic) return v->tintAdjustmentMode_;
    return TintAdjustmentMode::Normal;
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = std::move(color);
    notifyTintColorChange();
}

void View::notifyTintColorChange() {
    // What the view draws in its tint colour is drawn anew.
    setNeedsDisplay();
    tintColorDidChange();
    auto children = subviews_;
    // Only children without their own tint colour inherit the change, and so only they are told; a
    // copy of the list is walked so callbacks may change it.
    for (auto& child : children)
        if (!child->tintColor_) child->notifyTintColorChange();
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

// --- Traits ---

TraitCollection View::traitCollection() const {
    // Starts from the main screen's traits; only the interface style is overridden, by the nearest
    // view up the tree that sets one.
    TraitCollection traits = Screen::main().traitCollection();
    for (const View* v = this; v; v = v->superview_) {
        if (v->overrideUserInterfaceStyle_ != UserInterfaceStyle::Unspecified) {
            traits.userInterfaceStyle = v->overrideUserInterfaceStyle_;
            break;
        }
    }
    return traits;
}

// --- Hierarchy ---

void View::addSubview(const std::shared_ptr<View>& view) {
    // One past the end, clamped in insertSubviewAt, so the view always ends up last, also when it
    // is already a subview and is first taken out.
    insertSubviewAt(view, subviews_.size() + 1);
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    insertSubviewAt(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    std::size_t index = it == subviews_.end() ? subviews_.size() + 1 : static_cast<std::size_t>(it - subviews_.begin());
    // Moving a view that sits below the sibling shifts the sibling down by one.
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) --index;
    }
    insertSubviewAt(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    // An unknown sibling puts the view last; otherwise one past the sibling, lowered as in
    // insertSubviewBelow when the view sat before it.
    std::size_t index =
        it == subviews_.end() ? subviews_.size() + 1 : static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) --index;
    }
    insertSubviewAt(view, index);
}

void View::insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index) {
    // Null or the view itself is ignored.
    if (!view || view.get() == this) return;
    // Holds the view while it is erased from its old parent's list, which may hold its last
    // reference.
    auto keep = view;
    // Moving within the same parent only reorders the view and its layer, with no callbacks,
    // layout or tint refresh.
    if (view->superview_ == this) {
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
    } else {
        // Order: the view hears willMoveToSuperview, the old window forgets a first responder
        // inside it and the tree hears willMoveToWindow, then the old parent hears
        // willRemoveSubview before the view leaves its list.
        Window* newWindow = window();
        Window* oldWindow = view->window();
        view->willMoveToSuperview(this);
        if (oldWindow != newWindow) {
            if (oldWindow) oldWindow->forgetFirstResponderIn(view.get());
            propagateWillMoveToWindow(*view, newWindow);
        }
        if (View* old = view->superview_) {
            old->willRemoveSubview(view.get());
            old->subviews_.erase(std::find(old->subviews_.begin(), old->subviews_.end(), view));
        }
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
        view->superview_ = this;
        // Placing the layer below the next subview's layer keeps the sublayer order the same as
        // subviews_; the last subview's layer goes on top.
        if (index + 1 < subviews_.size())
            layer_->insertSublayerBelow(view->layer_, subviews_[index + 1]->layer_.get());
        else
            layer_->addSublayer(view->layer_);
        // Afterwards: didMoveToWindow on the tree if the window changed, didMoveToSuperview, the
        // parent's didAddSubview, a tint refresh for the moved tree and a layout.
        if (oldWindow != newWindow) propagateDidMoveToWindow(*view);
        view->didMoveToSuperview();
        didAddSubview(view.get());
        view->notifyTintColorChange();
        view->setNeedsLayout();
        return;
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (index + 1 < subviews_.size())
        layer_->insertSublayerBelow(view->layer_, subviews_[index + 1]->layer_.get());
    else
        layer_->addSublayer(view->layer_);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // Keeps the view alive once its parent's list drops it; this needs the view to be owned by a
    // shared_ptr.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    // The parent hears first, then the view; window callbacks and the first-responder reset happen
    // only if it was in a window.
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow) {
        oldWindow->forgetFirstResponderIn(this);
        propagateWillMoveToWindow(*this, nullptr);
    }
    auto& siblings = parent->subviews_;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) { return v.get() == this; }));
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    // Constraints of the former ancestors that tie this tree in go with it.
    auto involvesThisTree = [&](const std::shared_ptr<LayoutConstraint>& c) {
        auto first = c->firstItem(), second = c->secondItem();
        return (first && first->isDescendantOfView(this)) || (second && second->isDescendantOfView(this));
    };
    for (View* ancestor = parent; ancestor; ancestor = ancestor->superview_) {
        // Collected first because removeConstraints erases from constraints_; isDescendantOfView
        // also matches this view itself. Constraints installed on this view or below stay with it.
        std::vector<std::shared_ptr<LayoutConstraint>> stale;
        for (const auto& c : ancestor->constraints_)
            if (involvesThisTree(c)) stale.push_back(c);
        ancestor->removeConstraints(stale);
    }
    // By now window() is null for every view in the tree, as its didMoveToWindow sees.
    if (oldWindow) propagateDidMoveToWindow(*this);
    didMoveToSuperview();
}

void View::bringSubviewToFront(const View* view) {
    // At the front already (its layer too): nothing moves. Rows lay out their
    // separator on top on every pass.
    if (!subviews_.empty() && subviews_.back().get() == view && !layer_->sublayers().empty() &&
        layer_->sublayers().back() == view->layer_)
        return;
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    // A view that is not a subview leaves everything as it is.
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    layer_->addSublayer(keep->layer_);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    // Index 0 puts the layer behind its siblings, matching the front of subviews_.
    layer_->insertSublayer(keep->layer_, 0);
}

bool View::isDescendantOfView(const View* view) const {
    // True for the view itself too.
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

View* View::viewWithTag(std::int64_t tag) {
    // Depth first, this view before its subviews in order; the first match is returned.
    if (tag_ == tag) return this;
    for (auto& child : subviews_)
        if (View* found = child->viewWithTag(tag)) return found;
    return nullptr;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // Only the root of the tree is checked, so a window with no superview returns itself and a
    // tree not under a window returns null.
    return v->isWindow_ ? static_cast<Window*>(const_cast<View*>(v)) : nullptr;
}

// --- Layout ---

void View::setNeedsLayout() {
    layer_->setNeedsLayout();
    // A view outside any window only marks its layer; no layout pass is scheduled.
    if (Window* w = window()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
    layer_->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const {
    // Returns the current size, so sizeToFit leaves the frame as it is unless a subclass overrides
    // this.
    return bounds().size;
}

void View::sizeToFit() {
    Rect f = frame();
    f.size = sizeThatFits(bounds().size);
    setFrame(f);
}

float View::contentHuggingPriorityForAxis(LayoutConstraintAxis axis) const {
    // Index 0 holds the horizontal axis, 1 the vertical.
    return huggingPriority_[axis == LayoutConstraintAxis::Horizontal ? 0 : 1];
}

void View::setContentHuggingPriority(float priority, LayoutConstraintAxis axis) {
    huggingPriority_[axis == LayoutConstraintAxis::Horizontal ? 0 : 1] = priority;
}

float View::contentCompressionResistancePriorityForAxis(LayoutConstraintAxis axis) const {
    return compressionPriority_[axis == LayoutConstraintAxis::Horizontal ? 0 : 1];
}

void View::setContentCompressionResistancePriority(float priority, LayoutConstraintAxis axis) {
    compressionPriority_[axis == LayoutConstraintAxis::Horizontal ? 0 : 1] = priority;
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    // A constraint lives on one view at a time: installing it elsewhere takes it off its old view
    // first, and adding it again to the same view does nothing.
    if (!constraint || constraint->installedOn_ == this) return;
    if (constraint->installedOn_) constraint->installedOn_->removeConstraint(constraint);
    constraints_.push_back(constraint);
    constraint->installedOn_ = this;
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    // A constraint not installed here is ignored, without a layout.
    if (it == constraints_.end()) return;
    (*it)->installedOn_ = nullptr;
    constraints_.erase(it);
    setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) removeConstraint(c);
}

EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    // Outside a window there is no safe area.
    if (!w) return {};
    EdgeInsets insets = w->windowSafeAreaInsets();
    Rect inWindow = convertRectToView(bounds(), nullptr);
    Rect windowBounds = w->bounds();
    // Each edge keeps only the part of the window's inset that overlaps the bounds, never below
    // zero: with a top inset of 44, a view whose top lies at 20 in the window gets 24 and one at
    // 100 gets 0; a bottom 10 above the window's end against an inset of 34 gets 24.
    return {std::max(0.0, insets.top - inWindow.minY()), std::max(0.0, insets.left - inWindow.minX()),
            std::max(0.0, inWindow.maxY() - (windowBounds.maxY() - insets.bottom)),
            std::max(0.0, inWindow.maxX() - (windowBounds.maxX() - insets.right))};
}

// --- Touches ---

View* View::hitTest(Point point) {
    // A hidden, non-interactive or nearly transparent view takes no touch, and neither does
    // anything inside it.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    // Subviews reaching outside the bounds cannot be hit there.
    if (!pointInside(point)) return nullptr;
    // The frontmost subview is tried first, with the point converted into its coordinates.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (View* hit = (*it)->hitTest((*it)->layer_->convertFromSuperlayer(point))) return hit;
    }
    return this;
}

bool View::pointInside(Point point) const {
    return bounds().contains(point);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    if (recognizer->view_ == this) return;
    // A recogniser belongs to one view; adding it here takes it from the previous one.
    if (recognizer->view_) recognizer->view_->removeGestureRecognizer(recognizer.get());
    gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](const auto& r) { return r.get() == recognizer; });
    if (it == gestureRecognizers_.end()) return;
    (*it)->view_ = nullptr;
    gestureRecognizers_.erase(it);
}

// --- Responder ---

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    Window* w = window();
    // Without a window no view becomes first responder.
    return w && w->setFirstResponder(this);
}

bool View::resignFirstResponder() {
    // Always reports success.
    if (Window* w = window()) w->clearFirstResponder(this);
    return true;
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == static_cast<const Responder*>(this);
}

bool View::endEditing(bool force) {
    Window* w = window();
    if (!w) return true;
    auto* responder = dynamic_cast<View*>(w->firstResponder());
    // Only a first responder inside this view's tree is asked to resign; otherwise there is
    // nothing to end.
    if (!responder || !responder->isDescendantOfView(this)) return true;
    bool resigned = responder->resignFirstResponder();
    // When forced, a first responder that refuses is dropped by the window anyway, and the call
    // reports success.
    if (!resigned && force) w->forgetFirstResponderIn(responder);
    return resigned || force;
}

// --- Associated objects ---

void View::setAssociatedObject(const void* key, std::shared_ptr<void> object) {
    // A null object removes the entry; keys compare by address.
    if (object)
        associatedObjects_[key] = std::move(object);
    else
        associatedObjects_.erase(key);
}

std::shared_ptr<void> View::associatedObject(const void* key) const {
    auto it = associatedObjects_.find(key);
    return it == associatedObjects_.end() ? nullptr : it->second;
}

// --- Layer delegate ---

namespace {
// Set by the base drawRect, so drawLayer can tell a view that draws nothing of its own.
thread_local bool drewNothing = false;
}

void View::drawRect(const Rect&) {
    drewNothing = true;
}

bool View::drawLayer(Layer& layer, GraphicsContext& context) {
    // Only the view's own layer is drawn here; any other layer is left to its default.
    if (&layer != layer_.get()) return false;
    GraphicsContext::Scope scope(context);
    drewNothing = false;
    // Drawing runs with the view's traits current, so dynamic colours resolve for this view.
    traitCollection().performAsCurrent([&] { drawRect(bounds()); });
    // True when a subclass's drawRect ran without calling the base one.
    return !drewNothing;
}

void View::layoutSublayersOfLayer(Layer& layer) {
    if (&layer != layer_.get()) return;
    // Layout callbacks may remove the view; this keeps it alive until they return.
    auto keep = shared_from_this();
    traitCollection().performAsCurrent([&] {
        // The controller hears before and after the view lays out, all with the view's traits
        // current.
        if (viewController_) viewController_->viewWillLayoutSubviews();
        layoutSubviews();
        if (viewController_) viewController_->viewDidLayoutSubviews();
    });
}

// --- Animations ---

void View::animateLayerKey(const std::string& key, const AnimationValue& from, const AnimationValue& to) {
    if (!recordsAnimations()) return;
    const AnimationScope& scope = animationScopes.back();
    // A zero-duration scope (performWithoutAnimation) drops the change, so the new value shows at
    // once.
    if (scope.duration <= 0) return;
    // Inside animateKeyframes one track is kept per layer and key: the first change fixes its
    // start value, each change adds a keyframe.
    if (scope.keyframes) {
        auto& tracks = *scope.keyframes;
        auto track = std::find_if(tracks.begin(), tracks.end(),
                                  [&](const KeyframeTrack& t) { return t.layer.lock() == layer_ && t.key == key; });
        if (track == tracks.end()) {
            AnimationValue start = from;
            // What is shown now differs from the value before the change only
            // while an animation of the key is in flight (the model value has
            // already changed).
            if (scope.options & ViewAnimationOptionBeginFromCurrentState) {
                bool inFlight = false;
                // Any running animation counts if it animates this key path, whatever name it was
                // added under.
                for (const auto& name : layer_->animationKeys()) {
                    auto running = layer_->animationForKey(name);
                    if (running && running->animatesKeyPath(key)) inFlight = true;
                }
                if (inFlight)
                    if (auto shown = layer_->presentationValueForKey(key)) start = *shown;
            }
            tracks.push_back({layer_, key, start, {}});
            track = tracks.end() - 1;
        }
        track->changes.push_back({scope.relativeStart, scope.relativeDuration, to});
        return;
    }
    std::shared_ptr<BasicAnimation> animation;
    // A spring scope gets a spring tuned to settle in the scope's duration; otherwise the curve
    // comes from the option bits.
    if (scope.springDampingRatio) {
        animation = springAnimation(key, scope.duration, *scope.springDampingRatio, scope.springVelocity);
    } else {
        animation = BasicAnimation::animationWithKeyPath(key);
        animation->setTimingFunction(curveFor(scope.options));
    }
    animation->setFromValue(from);
    animation->setToValue(to);
    animation->setDuration(scope.duration);
    // A delay moves the begin time on the media clock, and the backwards fill shows the old value
    // until then.
    if (scope.delay > 0) {
        animation->setBeginTime(currentMediaTime() + scope.delay);
        animation->setFillMode(FillMode::Backwards);
    }
    layer_->addAnimation(animation, key);
}

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    runInScope({duration, delay, options}, animations);
    // Negative delays and durations count as zero; with animations off the completion runs on the
    // next pass.
    scheduleCompletion(animationsEnabled ? std::max(0.0, delay) + std::max(0.0, duration) : 0, std::move(completion));
}

void View::animate(double duration, double delay, double dampingRatio, double initialVelocity, unsigned options,
                   const std::function<void()>& animations, std::function<void(bool)> completion) {
    AnimationScope scope{duration, delay, options};
    // At most critically damped and never zero, which also keeps the frequency guess finite.
    scope.springDampingRatio = std::clamp(dampingRatio, 0.01, 1.0);
    scope.springVelocity = initialVelocity;
    runInScope(scope, animations);
    scheduleCompletion(animationsEnabled ? std::max(0.0, delay) + std::max(0.0, duration) : 0, std::move(completion));
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, ViewAnimationOptionNone, animations, std::move(completion));
}

void View::transition(View& view, double duration, unsigned options, const std::function<void()>& animations,
                      std::function<void(bool)> completion) {
    // Indexed by the three option bits from 20; entry 0 means no transition.
    static const std::pair<const char*, const char*> kinds[] = {
        {"", ""},
        {"flip", "fromLeft"},
        {"flip", "fromRight"},
        {"pageCurl", "fromBottom"},
        {"pageUnCurl", "fromTop"},
        {"fade", ""},
        {"flip", "fromTop"},
        {"flip", "fromBottom"},
    };
    const unsigned kind = (options >> 20) & 7u;
    // The transition animation is added only when animations are on and the duration is positive.
    if (kind != 0 && animationsEnabled && duration > 0) {
        auto animation = std::make_shared<TransitionAnimation>(kinds[kind].first, kinds[kind].second);
        animation->setDuration(duration);
        animation->setTimingFunction(curveFor(options));
        view.layer().addAnimation(animation, std::string("transition"));
    }
    // The changes themselves are applied at once; the transition animation is what shows them
    // changing.
    performWithoutAnimation(animations);
    // The completion waits for the duration only, as no delay is taken.
    scheduleCompletion(animationsEnabled ? std::max(0.0, duration) : 0, std::move(completion));
}

void View::animateKeyframes(double duration, double delay, unsigned options, const std::function<void()>& animations,
                            std::function<void(bool)> completion) {
    std::vector<KeyframeTrack> tracks;
    {
        // Popped at the end of the inner block, before the collected tracks are turned into
        // animations.
        animationScopes.push_back({duration, delay, options, &tracks, 0, 1});
        struct Pop {
            ~Pop() { animationScopes.pop_back(); }
        } pop;
        if (animations) animations();
    }
    for (auto& track : tracks) {
        auto layer = track.layer.lock();
        if (!layer) continue;
        // Stable, so changes starting at the same time keep the order they were made in.
        std::stable_sort(track.changes.begin(), track.changes.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        // Example: start 0 and one change from 0.25 for 0.5 to 10 give values 0, 0, 10, 10 at key
        // times 0, 0.25, 0.75, 1; the old value holds until a change starts, and the last one
        // holds to the end.
        std::vector<AnimationValue> values{track.start};
        std::vector<double> keyTimes{0};
        AnimationValue current = track.start;
        for (const auto& change : track.changes) {
            // Clamped so key times never go backwards or past 1: a keyframe overlapping the
            // previous one starts where that one ended.
            const double start = std::clamp(change.start, keyTimes.back(), 1.0);
            const double end = std::clamp(change.start + change.duration, start, 1.0);
            values.push_back(current);
            keyTimes.push_back(start);
            values.push_back(change.to);
            keyTimes.push_back(end);
            current = change.to;
        }
        values.push_back(current);
        keyTimes.push_back(1);
        auto animation = KeyframeAnimation::animationWithKeyPath(track.key);
        animation->setValues(std::move(values));
        animation->setKeyTimes(std::move(keyTimes));
        animation->setDuration(duration);
        if (delay > 0) {
            animation->setBeginTime(currentMediaTime() + delay);
            animation->setFillMode(FillMode::Backwards);
        }
        layer->addAnimation(animation, track.key);
    }
    scheduleCompletion(animationsEnabled ? std::max(0.0, delay) + std::max(0.0, duration) : 0, std::move(completion));
}

void View::addKeyframe(double relativeStartTime, double relativeDuration, const std::function<void()>& animations) {
    // Outside animateKeyframes the changes run in whatever scope encloses them: animated by an
    // enclosing animate block, or else at once.
    if (animationScopes.empty() || !animationScopes.back().keyframes) {
        if (animations) animations();
        return;
    }
    AnimationScope scope = animationScopes.back();
    scope.relativeStart = relativeStartTime;
    scope.relativeDuration = relativeDuration;
    runInScope(scope, animations);
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    // A zero-duration scope rather than none, so changes inside an animation block are still not
    // animated.
    runInScope({0, 0, 0}, actions);
}

bool View::areAnimationsEnabled() {
    return animationsEnabled;
}
void View::setAnimationsEnabled(bool enabled) {
    // Applies only to the calling thread.
    animationsEnabled = enabled;
}

/*
 * Runs a simple physics simulation that moves views' centres. Behaviours form trees under an
 * animator and hold it only weakly. Whenever one changes, it calls wake, which starts a repeating
 * main-loop timer. Each step gathers the items of all behaviours in depth-first order and lets
 * every behaviour's applyForces change the velocities the animator keeps per view pointer. It then
 * moves each centre by velocity times dt without view animation, lets resolve push items back and
 * correct velocities, and runs actions. The timer stops after enough resting steps or when no
 * behaviour is left.
 */
#include "platform/ui/animation/DynamicAnimator.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/views/View.h"

namespace {

// Velocity change per second of push, per unit of push magnitude, for an item of mass 1.
constexpr double kPushPointsPerSecond = 100;
// The area, in square points, of an item of mass 1.
constexpr double kUnitArea = 100 * 100;
// A move smaller than this over a step counts as resting.
constexpr double kRestingDistance = 0.01;

// Mass is area over 100 × 100: a 200 × 100 item has mass 2 and gains half the velocity from the
// same push. A zero-area item counts as mass 1, so a push never divides by zero; a negative size
// counts by its absolute area.
double massOf(const View& item) {
    const Size size = item.bounds().size;
    const double area = std::abs(size.width * size.height);
    return area > 0 ? area / kUnitArea : 1;
}

}  // namespace

// --- DynamicBehavior ---

void DynamicBehavior::addChildBehavior(const std::shared_ptr<DynamicBehavior>& behavior) {
    // Null and an already held behaviour (same pointer) are ignored.
    if (!behavior || std::find(children_.begin(), children_.end(), behavior) != children_.end()) return;
    children_.push_back(behavior);
    // The child takes the parent's animator, which is null while the parent is in none;
    // setAnimator passes it on down the child's own children.
    behavior->setAnimator(animator_.lock());
    wakeAnimator();
}

void DynamicBehavior::removeChildBehavior(const DynamicBehavior* behavior) {
    auto found = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == behavior; });
    if (found == children_.end()) return;
    // The copy keeps the child alive after the erase so it can still be detached.
    auto child = *found;
    children_.erase(found);
    child->setAnimator(nullptr);
    wakeAnimator();
}

void DynamicBehavior::setAction(Action action) {
    action_ = std::move(action);
    wakeAnimator();
}

void DynamicBehavior::wakeAnimator() const {
    if (auto animator = animator_.lock()) animator->wake();
}

// Also called with null on removal, so didMoveToAnimator sees departures as well as arrivals; the
// whole subtree follows the parent.
void DynamicBehavior::setAnimator(const std::shared_ptr<DynamicAnimator>& animator) {
    animator_ = animator;
    didMoveToAnimator(animator.get());
    for (auto& child : children_) child->setAnimator(animator);
}

// --- DynamicItemListBehavior ---

DynamicItemListBehavior::DynamicItemListBehavior(std::vector<std::shared_ptr<View>> items) {
    for (auto& item : items)
        if (item) items_.push_back(std::move(item));
}

void DynamicItemListBehavior::addItem(const std::shared_ptr<View>& item) {
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end()) return;
    items_.push_back(item);
    wakeAnimator();
}

// Removes every entry for the pointer; the item's velocity in the animator is dropped at the next
// step once no behaviour lists it.
void DynamicItemListBehavior::removeItem(const View* item) {
    std::erase_if(items_, [&](const auto& i) { return i.get() == item; });
}

// --- GravityBehavior ---

double GravityBehavior::magnitude() const {
    return std::hypot(direction_.dx, direction_.dy);
}

// Rescales the direction to the new length: (3, 4) has length 5, so a magnitude of 2 gives (1.2,
// 1.6). A negative magnitude turns the direction round.
void GravityBehavior::setMagnitude(double magnitude) {
    const double length = this->magnitude();
    if (length == 0)
        direction_ = {0, magnitude};
    else
        direction_ = {direction_.dx / length * magnitude, direction_.dy / length * magnitude};
    wakeAnimator();
}

void GravityBehavior::applyForces(DynamicAnimator& animator, double dt) {
    // Velocity added per step per unit of direction: with the default (0, 1) and dt of 1/60, dy
    // grows by about 16.7 points per second each step.
    const double scale = kPointsPerSecondSquaredPerMagnitude * dt;
    for (const auto& item : items()) {
        Vector v = animator.velocity(item.get());
        v.dx += direction_.dx * scale;
        v.dy += direction_.dy * scale;
        animator.setVelocity(item.get(), v);
    }
}

// --- CollisionBehavior ---

void CollisionBehavior::setTranslatesReferenceBoundsIntoBoundaryWithInsets(const EdgeInsets& insets) {
    translatesBounds_ = true;
    insets_ = insets;
    wakeAnimator();
}

void CollisionBehavior::resolve(DynamicAnimator& animator) {
    auto reference = animator.referenceView();
    // Nothing is corrected unless the reference bounds are used and the reference view still
    // exists.
    if (!translatesBounds_ || !reference) return;
    const Rect boundary = insetRect(reference->bounds(), insets_);
    for (const auto& item : items()) {
        const Size size = item->bounds().size;
        Point c = item->center();
        Vector v = animator.velocity(item.get());
        const double e = animator.elasticity(item.get());
        const double halfW = size.width / 2, halfH = size.height / 2;
        bool moved = false;
        // Each axis is checked on its own, so a corner hit corrects both. The velocity is reversed
        // only when it points outwards: with elasticity 0.5, a dx of −200 at the left edge becomes
        // 100, while an item already moving back in keeps its velocity.
        if (c.x - halfW < boundary.minX()) {
            c.x = boundary.minX() + halfW;
            if (v.dx < 0) v.dx = -v.dx * e;
            moved = true;
        } else if (c.x + halfW > boundary.maxX()) {
            c.x = boundary.maxX() - halfW;
            if (v.dx > 0) v.dx = -v.dx * e;
            moved = true;
        }
        if (c.y - halfH < boundary.minY()) {
            c.y = boundary.minY() + halfH;
            if (v.dy < 0) v.dy = -v.dy * e;
            moved = true;
        } else if (c.y + halfH > boundary.maxY()) {
            c.y = boundary.maxY() - halfH;
            if (v.dy > 0) v.dy = -v.dy * e;
            moved = true;
        }
        if (!moved) continue;
        // Set without view animation so the correction takes effect at once, as the step's own
        // move does.
        View::performWithoutAnimation([&] { item->setCenter(c); });
        animator.setVelocity(item.get(), v);
    }
}

// --- PushBehavior ---

PushBehavior::PushBehavior(std::vector<std::shared_ptr<View>> items, PushBehaviorMode mode)
    : DynamicItemListBehavior(std::move(items)), mode_(mode) {}

// Angle 0 gives (magnitude, 0); the x part follows the cosine, the y part the sine.
Vector PushBehavior::pushDirection() const {
    return {std::cos(angle_) * magnitude_, std::sin(angle_) * magnitude_};
}

void PushBehavior::setActive(bool active) {
    active_ = active;
    if (active) wakeAnimator();
}

void PushBehavior::applyForces(DynamicAnimator& animator, double dt) {
    if (!active_) return;
    const Vector push = pushDirection();
    // An instantaneous push is an impulse; a continuous one a force.
    const double factor = kPushPointsPerSecond * (mode_ == PushBehaviorMode::Instantaneous ? 1 : dt);
    // With magnitude 1 and a 100 × 100 item, an instantaneous push adds 100 points per second
    // once, while a continuous one at dt 1/60 adds about 1.67 each step.
    for (const auto& item : items()) {
        const double mass = massOf(*item);
        Vector v = animator.velocity(item.get());
        v.dx += push.dx * factor / mass;
        v.dy += push.dy * factor / mass;
        animator.setVelocity(item.get(), v);
    }
    // Spent after its one step, which also ends its hold on the animator through isBusy.
    if (mode_ == PushBehaviorMode::Instantaneous) active_ = false;
}

// --- DynamicItemBehavior ---

void DynamicItemBehavior::addLinearVelocity(Vector velocity, const View* item) {
    const auto& list = items();
    // Items the behaviour does not list are ignored.
    if (std::find_if(list.begin(), list.end(), [&](const auto& i) { return i.get() == item; }) == list.end()) return;
    if (auto animator = dynamicAnimator()) {
        Vector v = animator->velocity(item);
        animator->setVelocity(item, {v.dx + velocity.dx, v.dy + velocity.dy});
        animator->wake();
    } else {
        // Held until the behaviour joins an animator; several calls for one item add up there.
        pending_.emplace_back(item, velocity);
    }
}

Vector DynamicItemBehavior::linearVelocityForItem(const View* item) const {
    auto animator = dynamicAnimator();
    return animator ? animator->velocity(item) : Vector{};
}

void DynamicItemBehavior::didMoveToAnimator(DynamicAnimator* animator) {
    if (!animator) return;
    // Taken out first so the list is empty whatever adding the velocities leads to.
    auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& [item, velocity] : pending) {
        Vector v = animator->velocity(item);
        animator->setVelocity(item, {v.dx + velocity.dx, v.dy + velocity.dy});
    }
}

void DynamicItemBehavior::applyForces(DynamicAnimator& animator, double dt) {
    if (resistance_ <= 0) return;
    // A linear damping factor that never drops below zero: resistance 2 at dt 1/60 keeps about
    // 96.7 % of the velocity per step, while resistance 60 or more stops the items in one step.
    const double keep = std::max(0.0, 1 - resistance_ * dt);
    for (const auto& item : items()) {
        Vector v = animator.velocity(item.get());
        animator.setVelocity(item.get(), {v.dx * keep, v.dy * keep});
    }
}

// --- DynamicAnimator ---

std::shared_ptr<DynamicAnimator> DynamicAnimator::make(const std::shared_ptr<View>& referenceView) {
    // The animator must be owned by a shared pointer: addBehavior calls shared_from_this, which
    // throws std::bad_weak_ptr otherwise, and wake needs weak_from_this for its timer.
    return std::make_shared<DynamicAnimator>(referenceView);
}

DynamicAnimator::DynamicAnimator(std::weak_ptr<View> referenceView) : referenceView_(std::move(referenceView)) {}

// The timer holds only a weak pointer, but stopping it also takes it off the main loop.
DynamicAnimator::~DynamicAnimator() {
    stopTimer();
}

void DynamicAnimator::addBehavior(const std::shared_ptr<DynamicBehavior>& behavior) {
    if (!behavior || std::find(behaviors_.begin(), behaviors_.end(), behavior) != behaviors_.end()) return;
    behaviors_.push_back(behavior);
    behavior->setAnimator(shared_from_this());
    wake();
}

void DynamicAnimator::removeBehavior(const DynamicBehavior* behavior) {
    auto found =
        std::find_if(behaviors_.begin(), behaviors_.end(), [&](const auto& b) { return b.get() == behavior; });
    if (found == behaviors_.end()) return;
    // Kept alive while it is detached after the erase.
    auto removed = *found;
    behaviors_.erase(found);
    removed->setAnimator(nullptr);
    if (behaviors_.empty())
        stopTimer();
    else
        wake();
}

void DynamicAnimator::removeAllBehaviors() {
    // Taken out first so the detached behaviours see an empty list; all velocities are forgotten
    // with them.
    auto removed = std::move(behaviors_);
    behaviors_.clear();
    for (auto& behavior : removed) behavior->setAnimator(nullptr);
    velocities_.clear();
    stopTimer();
}

std::vector<std::shared_ptr<DynamicBehavior>> DynamicAnimator::allBehaviors() const {
    std::vector<std::shared_ptr<DynamicBehavior>> all;
    // Used as a stack, reversed so the first behaviour is popped first: behaviours A and B, with A
    // holding child C, come out as A, C, B, each parent before its children.
    std::vector<std::shared_ptr<DynamicBehavior>> pending(behaviors_.rbegin(), behaviors_.rend());
    while (!pending.empty()) {
        auto behavior = pending.back();
        pending.pop_back();
        all.push_back(behavior);
        const auto& children = behavior->childBehaviors();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return all;
}

// An item with no entry has zero velocity.
Vector DynamicAnimator::velocity(const View* item) const {
    auto found = velocities_.find(item);
    return found == velocities_.end() ? Vector{} : found->second;
}

void DynamicAnimator::setVelocity(const View* item, Vector velocity) {
    velocities_[item] = velocity;
}

// Every item behaviour in the tree that lists the item counts: 0.3 and 0.8 give 0.8, and none, or
// only negative values, give 0.
double DynamicAnimator::elasticity(const View* item) const {
    double e = 0;
    for (const auto& behavior : allBehaviors()) {
        auto properties = std::dynamic_pointer_cast<DynamicItemBehavior>(behavior);
        if (!properties) continue;
        const auto& items = properties->items();
        if (std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.get() == item; }) != items.end())
            e = std::max(e, properties->elasticity());
    }
    return e;
}

void DynamicAnimator::wake() {
    // Any change restarts the count of resting steps, so a running animator does not pause
    // straight after it.
    restingSteps_ = 0;
    if (timer_ || behaviors_.empty()) return;
    // The timer captures a weak pointer so it never keeps the animator alive; a fire after the
    // animator is gone does nothing.
    std::weak_ptr<DynamicAnimator> weak = weak_from_this();
    timer_ = Timer::scheduledTimer(kStepInterval, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->step();
    });
}

void DynamicAnimator::stopTimer() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void DynamicAnimator::step(double dt) {
    // Holds the animator through the step, since an action may release its last owner.
    auto keep = shared_from_this();
    ++steps_;
    // A snapshot: behaviours added during the step act from the next step on.
    const auto behaviors = allBehaviors();

    // The items of this step, each once, and where they start.
    std::vector<std::shared_ptr<View>> items;
    // Items listed by several behaviours are moved once, in the order first met.
    std::set<const View*> seen;
    for (const auto& behavior : behaviors)
        for (auto& item : behavior->behaviorItems())
            if (seen.insert(item.get()).second) items.push_back(item);
    // Velocities of views no behaviour lists any more are dropped.
    std::erase_if(velocities_, [&](const auto& entry) { return !seen.count(entry.first); });
    std::vector<Point> start;
    for (const auto& item : items) start.push_back(item->center());

    // Forces accumulate in the shared velocity map, in the order of allBehaviors.
    for (const auto& behavior : behaviors) behavior->applyForces(*this, dt);
    View::performWithoutAnimation([&] {
        for (const auto& item : items) {
            const Vector v = velocity(item.get());
            if (v.dx == 0 && v.dy == 0) continue;
            const Point c = item->center();
            item->setCenter({c.x + v.dx * dt, c.y + v.dy * dt});
        }
    });
    // Corrections see the moved centres and may move them back.
    for (const auto& behavior : behaviors) behavior->resolve(*this);

    // Measured over the whole step, corrections included; a step with no items counts as resting.
    bool resting = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Point c = items[i]->center();
        if (std::hypot(c.x - start[i].x, c.y - start[i].y) > kRestingDistance) resting = false;
    }
    // isBusy is read before the action runs; by default any action counts, so a behaviour with an
    // action keeps the animator running.
    bool busy = false;
    for (const auto& behavior : behaviors) {
        if (behavior->isBusy()) busy = true;
        // A behaviour removed by an earlier action of this step no longer acts.
        if (behavior->action_ && behavior->dynamicAnimator().get() == this) {
            // A copy, so an action that replaces or clears itself through setAction still runs to
            // its end.
            auto action = behavior->action_;
            action();
        }
    }
    // With kRestingStepsToPause at 10, ten quiet steps in a row pause the animator; any motion or
    // busy behaviour resets the count.
    restingSteps_ = resting && !busy ? restingSteps_ + 1 : 0;
    // Also stops when an action has removed every behaviour.
    if (behaviors_.empty() || restingSteps_ >= kRestingStepsToPause) stopTimer();
}

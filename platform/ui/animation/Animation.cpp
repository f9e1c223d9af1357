/*
 * Computes what animated layer properties show at a given time. Animation::apply places a local
 * time before, inside or after the active span and hands a time within one play to the subclass's
 * applyActive, which writes into the running value. BasicAnimation mixes from and to by an eased
 * or spring progress, KeyframeAnimation picks a segment of its value list, and AnimationGroup
 * forwards to its children with shifted times. Every mix goes through interpolate, which pairs
 * values of the same kind field by field. Time comes from currentMediaTime, which the process-wide
 * MediaTimeHold counter can freeze.
 */
#include "platform/ui/animation/Animation.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/Date.h"

namespace {

// Declared only; each AnimationValue alternative has its own specialization below, chosen by
// interpolate through std::visit.
template <class T>
T lerpValue(const T& a, const T& b, double t);

template <>
double lerpValue(const double& a, const double& b, double t) {
    return a + (b - a) * t;
}
template <>
Point lerpValue(const Point& a, const Point& b, double t) {
    return {lerpValue(a.x, b.x, t), lerpValue(a.y, b.y, t)};
}
template <>
Size lerpValue(const Size& a, const Size& b, double t) {
    return {lerpValue(a.width, b.width, t), lerpValue(a.height, b.height, t)};
}
template <>
Rect lerpValue(const Rect& a, const Rect& b, double t) {
    return Rect(lerpValue(a.origin, b.origin, t), lerpValue(a.size, b.size, t));
}
template <>
Color lerpValue(const Color& a, const Color& b, double t) {
    return Color(lerpValue(a.red(), b.red(), t), lerpValue(a.green(), b.green(), t), lerpValue(a.blue(), b.blue(), t),
                 lerpValue(a.alpha(), b.alpha(), t));
}
template <>
AffineTransform lerpValue(const AffineTransform& a, const AffineTransform& b, double t) {
    return {lerpValue(a.a, b.a, t), lerpValue(a.b, b.b, t),   lerpValue(a.c, b.c, t),
            lerpValue(a.d, b.d, t), lerpValue(a.tx, b.tx, t), lerpValue(a.ty, b.ty, t)};
}

}  // namespace

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double fraction) {
    // Different kinds cannot be mixed, so a double against a Point gives the Point unchanged.
    if (from.index() != to.index()) return to;
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            // The indices match, so std::get on `to` finds the same kind as `a`.
            return lerpValue<T>(a, std::get<T>(to), fraction);
        },
        from);
}

std::optional<double> animationDouble(const std::optional<AnimationValue>& value) {
    if (!value || !std::holds_alternative<double>(*value)) return std::nullopt;
    return std::get<double>(*value);
}

std::optional<Color> animationColor(const std::optional<AnimationValue>& value) {
    if (!value || !std::holds_alternative<Color>(*value)) return std::nullopt;
    return std::get<Color>(*value);
}

namespace {
// The number of live holds and the time they froze; both are shared by every caller of
// currentMediaTime.
std::atomic<int> gMediaTimeHolds{0};
std::atomic<double> gHeldMediaTime{0};
}  // namespace

double currentMediaTime() {
    if (gMediaTimeHolds > 0) return gHeldMediaTime;
    return Clock::current().now().timeIntervalSinceReferenceDate();
}

MediaTimeHold::MediaTimeHold() {
    // Only the first hold reads the clock; nested holds keep that moment, so they all see one
    // time.
    if (gMediaTimeHolds == 0) gHeldMediaTime = Clock::current().now().timeIntervalSinceReferenceDate();
    ++gMediaTimeHolds;
}

MediaTimeHold::~MediaTimeHold() {
    --gMediaTimeHolds;
}

// --- MediaTimingFunction ---

MediaTimingFunction MediaTimingFunction::named(Name name) {
    switch (name) {
        case Name::Linear:
            return {0, 0, 1, 1};
        case Name::EaseIn:
            return {0.42, 0, 1, 1};
        case Name::EaseOut:
            return {0, 0, 0.58, 1};
        case Name::EaseInEaseOut:
            return {0.42, 0, 0.58, 1};
        case Name::Default:
            break;
    }
    // Default and any unlisted name get this curve.
    return {0.25, 0.1, 0.25, 1};
}

double MediaTimingFunction::evaluate(double t) const {
    // The ends are pinned so that out-of-range input gives exactly 0 or 1.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    auto bezier = [](double p1, double p2, double s) {
        double u = 1 - s;
        // One coordinate of a cubic Bézier whose end points are 0 and 1, in Bernstein form.
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Find s with x(s) = t by bisection (x is monotonic for control x in 0..1).
    double lo = 0, hi = 1, s = t;
    // Each pass halves the bracket around s; 60 passes narrow it to 2^-60, and a hit within 1e-12
    // stops early.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        double x = bezier(c1x_, c2x_, s);
        if (std::abs(x - t) < 1e-12) break;
        (x < t ? lo : hi) = s;
    }
    // Returns y at the s found. For Linear, x and y share control points, so the result equals t.
    return bezier(c1y_, c2y_, s);
}

// --- Animation ---

double Animation::easedFraction(double t) const {
    double d = effectiveDuration();
    // Linear progress through one play, clamped to 0..1: with a duration of 0.25, t = 0.1 gives
    // 0.4.
    double fraction = d > 0 ? std::clamp(t / d, 0.0, 1.0) : 1.0;
    // Without a timing function the progress stays linear.
    return timingFunction_ ? timingFunction_->evaluate(fraction) : fraction;
}

void Animation::apply(const std::string& keyPath, double localTime, const std::optional<AnimationValue>& model,
                      std::optional<AnimationValue>& value) const {
    if (!animatesKeyPath(keyPath)) return;
    const double d = effectiveDuration();
    if (localTime < 0) {
        // Before the start, a backward fill holds the first frame (t = 0).
        if (fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both) applyActive(keyPath, 0, model, value);
        return;
    }
    // The active span is the duration times the repeat count: a 1 s duration repeated 2.5 times
    // ends at 2.5 s, and a forward fill then holds t = d.
    if (localTime >= activeDuration()) {
        if (fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both) applyActive(keyPath, d, model, value);
        return;
    }
    // fmod wraps the time into the current play: a 1 s duration at localTime 1.3 applies t = 0.3.
    applyActive(keyPath, std::fmod(localTime, d), model, value);
}

// --- BasicAnimation ---

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
}

double BasicAnimation::progressAt(double t) const {
    return easedFraction(t);
}

void BasicAnimation::applyActive(const std::string&, double t, const std::optional<AnimationValue>& model,
                                 std::optional<AnimationValue>& value) const {
    // A missing from value starts at what earlier animations left, and a missing to value ends at
    // the layer's model value.
    std::optional<AnimationValue> from = fromValue_ ? fromValue_ : value;
    std::optional<AnimationValue> to = toValue_ ? toValue_ : model;
    if (!from || !to) return;
    // Spring progress can pass 1, so interpolate then extrapolates beyond `to`.
    value = interpolate(*from, *to, progressAt(t));
}

// --- KeyframeAnimation ---

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string keyPath) {
    return std::make_shared<KeyframeAnimation>(std::move(keyPath));
}

std::optional<AnimationValue> KeyframeAnimation::valueAtFraction(double fraction) const {
    if (values_.empty()) return std::nullopt;
    if (values_.size() == 1) return values_.front();
    const std::size_t n = values_.size();
    auto timeOf = [&](std::size_t i) {
        // Key times count only when there is one per value; otherwise 3 values sit at 0, 0.5 and
        // 1.
        return keyTimes_.size() == n ? keyTimes_[i] : static_cast<double>(i) / static_cast<double>(n - 1);
    };
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction <= timeOf(0)) return values_.front();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double start = timeOf(i), end = timeOf(i + 1);
        if (fraction > end) continue;
        // Two equal key times make a jump straight to the later value.
        if (end <= start) return values_[i + 1];
        // With key times 0, 0.5 and 1, a fraction of 0.75 mixes values 1 and 2 half and half.
        return interpolate(values_[i], values_[i + 1], (fraction - start) / (end - start));
    }
    return values_.back();
}

void KeyframeAnimation::applyActive(const std::string&, double t, const std::optional<AnimationValue>&,
                                    std::optional<AnimationValue>& value) const {
    // An empty list leaves the value untouched; the model value plays no part.
    if (auto v = valueAtFraction(easedFraction(t))) value = *v;
}

// --- SpringAnimation ---

std::shared_ptr<SpringAnimation> SpringAnimation::animationWithKeyPath(std::string keyPath) {
    return std::make_shared<SpringAnimation>(std::move(keyPath));
}

double SpringAnimation::displacementAt(double t) const {
    // Natural frequency and damping ratio. The defaults (mass 1, stiffness 100, damping 10) give
    // w0 = 10 and zeta = 0.5, the oscillating branch.
    const double w0 = std::sqrt(stiffness_ / mass_);
    const double zeta = damping_ / (2 * std::sqrt(stiffness_ * mass_));
    const double v0 = initialVelocity_;
    // Below critical damping the displacement starts at 1 and decays while it oscillates; a
    // velocity towards the end lowers it faster.
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * w0 * t) * (std::cos(wd * t) + (zeta * w0 - v0) / wd * std::sin(wd * t));
    }
    if (zeta == 1) return std::exp(-w0 * t) * (1 + (w0 - v0) * t);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -w0 * (zeta - root), r2 = -w0 * (zeta + root);
    // c2 makes the displacement start at 1 with slope -v0.
    const double c2 = (-v0 - r1) / (r2 - r1);
    return (1 - c2) * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

double SpringAnimation::settlingDuration() const {
    // Cached until a setter changes mass, stiffness, damping or velocity.
    if (settling_) return *settling_;
    constexpr double kStep = 0.001, kLimit = 60, kThreshold = 0.001;
    double last = 0;
    const int steps = static_cast<int>(kLimit / kStep);
    // Scans 60001 samples for the last one still at or above the threshold, so a late overshoot
    // still counts; the result is one step past it, capped at 60 s.
    for (int i = 0; i <= steps; ++i) {
        double t = i * kStep;
        if (std::abs(displacementAt(t)) >= kThreshold) last = t;
    }
    settling_ = std::min(kLimit, last + kStep);
    return *settling_;
}

double SpringAnimation::progressAt(double t) const {
    // From the settling time on, progress is exactly 1 and drops the leftover motion.
    if (t >= settlingDuration()) return 1;
    return 1 - displacementAt(t);
}

// --- AnimationGroup ---

std::shared_ptr<Animation> AnimationGroup::copy() const {
    auto group = std::make_shared<AnimationGroup>(*this);
    // The children are copied too, so a copy shares no child with its source.
    for (auto& child : group->animations_) child = child->copy();
    return group;
}

bool AnimationGroup::animatesKeyPath(const std::string& keyPath) const {
    for (const auto& child : animations_)
        if (child->animatesKeyPath(keyPath)) return true;
    return false;
}

void AnimationGroup::applyActive(const std::string& keyPath, double t, const std::optional<AnimationValue>& model,
                                 std::optional<AnimationValue>& value) const {
    // A child's local time is the group time minus its begin time, and its own apply handles fill
    // and repeat. Children run in order, each seeing the value the earlier ones left.
    for (const auto& child : animations_) child->apply(keyPath, t - child->beginTime(), model, value);
}

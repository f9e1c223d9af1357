/*
 * Implements a tree of layers that hold geometry, drawing state and animations, and render
 * themselves with Cairo. Parents own their sublayers through shared pointers while each child
 * keeps a raw pointer back, and a counter of sublayer changes lets a layout walk notice edits made
 * during it. Display and layout are deferred: flags are set now, with layout marks carried up the
 * tree, and are honoured later by displayIfNeeded and layoutIfNeeded. Properties are read and
 * written by string key, and running animations are applied over those model values to give the
 * presentation values that rendering uses. Shape, text and gradient layers add keys and their own
 * drawing.
 */
#include "platform/ui/animation/Layer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

Layer::Layer() = default;

Layer::~Layer() {
    // Sublayers may outlive this layer through other owners, so their back pointers are cleared
    // rather than left dangling.
    for (auto& sublayer : sublayers_) sublayer->superlayer_ = nullptr;
    // Pending end timers are taken off the run loop; their callbacks hold only a weak pointer to
    // the layer.
    for (auto& running : animations_)
        if (running.timer) running.timer->invalidate();
}

// --- Geometry ---

void Layer::setBounds(const Rect& bounds) {
    // Only a change of size asks for layout; moving the bounds origin does not.
    if (bounds.size != bounds_.size) setNeedsLayout();
    bounds_ = bounds;
}

// Without a transform the frame is the bounds placed so the anchor point sits at the position:
// position (50, 50), anchor (0.5, 0.5) and size 100 × 40 give (0, 30, 100, 40).
Rect Layer::frame() const {
    const double w = bounds_.size.width, h = bounds_.size.height;
    if (transform_.isIdentity()) return Rect(position_.x - anchorPoint_.x * w, position_.y - anchorPoint_.y * h, w, h);
    // The rectangle around the anchor is transformed, then moved to the position.
    Rect local(-anchorPoint_.x * w, -anchorPoint_.y * h, w, h);
    return transform_.apply(local).offsetBy(position_.x, position_.y);
}

// Keeps the bounds origin and derives the position from the anchor point; the transform is not
// taken into account.
void Layer::setFrame(const Rect& frame) {
    Rect b = bounds_;
    b.size = frame.size;
    setBounds(b);
    position_ = {frame.origin.x + anchorPoint_.x * frame.size.width,
                 frame.origin.y + anchorPoint_.y * frame.size.height};
}

// The point is taken relative to the spot in the bounds that the anchor marks, transformed, then
// moved to the position. With bounds (0, 0, 100, 100) and anchor (0.5, 0.5), the point (50, 50)
// maps to the position itself.
Point Layer::convertToSuperlayer(Point p) const {
    Point local{p.x - (bounds_.origin.x + anchorPoint_.x * bounds_.size.width),
                p.y - (bounds_.origin.y + anchorPoint_.y * bounds_.size.height)};
    Point moved = transform_.apply(local);
    return {position_.x + moved.x, position_.y + moved.y};
}

// The exact reverse of convertToSuperlayer, through the inverted transform.
Point Layer::convertFromSuperlayer(Point p) const {
    Point local = transform_.inverted().apply(Point{p.x - position_.x, p.y - position_.y});
    return {local.x + bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
            local.y + bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
}

// --- Tree ---

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    // An index past the end is clamped to the size in insertSublayer, so the layer goes on top.
    insertSublayer(layer, sublayers_.size() + 1);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    // Null and the layer itself are ignored.
    if (!layer || layer.get() == this) return;
    // Holds the layer while it leaves its old parent, whose list may be its only owner.
    auto keep = layer;
    // Removing first also covers a layer moved within this same list, so the index refers to the
    // list without it.
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    // Counts every change to the list, which layOutHeldBranch compares to notice edits made during
    // its walk.
    ++sublayersChanges_;
    keep->superlayer_ = this;
    // A layer that comes with something to lay out is found by the next pass.
    if (keep->needsLayout_ || keep->sublayerNeedsLayout_) markHoldingLayout(this);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer) return;
    auto keep = layer;
    keep->removeFromSuperlayer();
    // Searched after the layer was removed, so the sibling's index is current; an absent sibling
    // puts the layer at the bottom.
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == sibling; });
    insertSublayer(keep, it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer) return;
    auto keep = layer;
    keep->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == sibling; });
    // An absent sibling puts the layer on top; otherwise it goes just past the sibling.
    insertSublayer(keep,
                   it == sublayers_.end() ? sublayers_.size() : static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // The parent's list may be this layer's only owner; the reference keeps it alive until the
    // method returns.
    auto keep = shared_from_this();
    auto& siblings = parent->sublayers_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](const auto& l) { return l.get() == this; }),
                   siblings.end());
    // Lets a layout walk over the parent notice the removal.
    ++parent->sublayersChanges_;
    superlayer_ = nullptr;
}

// --- Display and layout ---

void Layer::setNeedsDisplay() {
    // Marks the whole content as damaged, which takeContentDamage reports as the full bounds.
    needsDisplay_ = true;
    contentDamageWhole_ = true;
}

void Layer::setNeedsDisplayInRect(const Rect& rect) {
    needsDisplay_ = true;
    // Empty rectangles add no damage, and once the whole content is damaged a part adds nothing.
    if (rect.isEmpty() || contentDamageWhole_) return;
    if (!contentDamage_) {
        contentDamage_ = rect;
        return;
    }
    // The damage grows to the box around both rectangles: (0, 0, 10, 10) and (20, 5, 10, 10) give
    // (0, 0, 30, 15).
    const double minX = std::min(contentDamage_->minX(), rect.minX());
    const double minY = std::min(contentDamage_->minY(), rect.minY());
    contentDamage_ = Rect(minX, minY, std::max(contentDamage_->maxX(), rect.maxX()) - minX,
                          std::max(contentDamage_->maxY(), rect.maxY()) - minY);
}

std::optional<Rect> Layer::takeContentDamage() {
    // Returns the full bounds, the accumulated box, or nothing, and resets the damage for the next
    // round.
    std::optional<Rect> damage = contentDamageWhole_ ? std::optional<Rect>(bounds_) : contentDamage_;
    contentDamageWhole_ = false;
    contentDamage_.reset();
    return damage;
}

bool Layer::isAnimatingAt(double mediaTime) const {
    // Both ends of each animation's active span count as animating.
    for (const auto& running : animations_)
        if (mediaTime >= running.startTime && mediaTime <= running.startTime + running.animation->activeDuration())
            return true;
    return false;
}

bool Layer::hasAnimationAfter(double mediaTime) const {
    for (const auto& running : animations_)
        if (mediaTime < running.startTime + running.animation->activeDuration()) return true;
    return false;
}

bool Layer::outsideRenderRegion() const {
    // With no region, or one made for another branch generation, the layer is not culled.
    if (!renderRegion_ || branchGeneration_ != renderRegion_->generation) return false;
    // Culled only when its branch box meets none of the region's boxes.
    for (const auto& box : renderRegion_->boxes)
        if (box.intersects(branchBox_)) return false;
    return true;
}

void Layer::displayIfNeeded() {
    if (needsDisplay_) display();
}

void Layer::display() {
    needsDisplay_ = false;
    ++displayCount_;
}

// No key forces a redisplay here; subclasses may override.
bool Layer::needsDisplayForKey(const std::string&) const {
    return false;
}

// Without a delegate nothing is drawn; the result tells render whether the layer drew anything of
// its own.
bool Layer::drawInContext(GraphicsContext& context) {
    return delegate_ && delegate_->drawLayer(*this, context);
}

void Layer::setNeedsLayout() {
    needsLayout_ = true;
    // Carries the mark up from the superlayer so a layout pass starting higher finds this layer.
    markHoldingLayout(superlayer_);
}

void Layer::markHoldingLayout(Layer* layer) {
    // Marked up to the first layer marked already (its own are, unless a pass
    // is walking down to it right now).
    for (; layer && !layer->sublayerNeedsLayout_; layer = layer->superlayer_) layer->sublayerNeedsLayout_ = true;
}

// A null result from weak_from_this, for a layer not owned by a shared pointer, still lets the
// layout run.
void Layer::layoutIfNeeded() {
    // A branch that holds nothing to lay out is not walked.
    if (!needsLayout_ && !sublayerNeedsLayout_) return;
    // The layer lives through its own layout, whatever that takes out.
    auto keep = weak_from_this().lock();
    layOutHeldBranch();
}

void Layer::layOutHeldBranch() {
    // The flag is cleared before layoutSublayers so the delegate can ask for layout again.
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSublayers();
    }
    // The layout above may have marked sublayers; a mark made while they are
    // walked is found by this walk or, for one walked already, the next pass.
    if (!sublayerNeedsLayout_) return;
    // Cleared before the walk, so a mark made during it sets it again for the next pass.
    sublayerNeedsLayout_ = false;
    // Only the sublayers with something to lay out are held, each while it
    // is laid out (so it need not take a reference to itself). Should a
    // layout change this layer's sublayers, the walk goes on over a copy of
    // them as they are then (those laid out already have nothing left to do).
    const std::uint64_t changes = sublayersChanges_;
    for (std::size_t i = 0; i < sublayers_.size(); ++i) {
        const Layer& sublayer = *sublayers_[i];
        // Sublayers with nothing to lay out are skipped without taking a reference.
        if (!sublayer.needsLayout_ && !sublayer.sublayerNeedsLayout_) continue;
        auto hold = sublayers_[i];
        hold->layOutHeldBranch();
        // A change to the list during a sublayer's layout makes the indices unreliable, so the
        // walk goes on over a copy through layoutIfNeeded, which skips the sublayers already done.
        if (sublayersChanges_ != changes) {
            auto sublayers = sublayers_;
            for (auto& rest : sublayers) rest->layoutIfNeeded();
            return;
        }
    }
}

// All layout is left to the delegate; without one, nothing moves.
void Layer::layoutSublayers() {
    if (delegate_) delegate_->layoutSublayersOfLayer(*this);
}

// --- Key-value access ---

namespace {

// The transform scaled uniformly to `scale`, its rotation and translation kept.
AffineTransform withUniformScale(const AffineTransform& transform, double scale) {
    // Keeps only the rotation found from a and b, with skew and unequal scaling dropped: a
    // transform of scale 2 rotated 90° (a = 0, b = 2) set to 3 keeps the 90° and takes scale 3.
    AffineTransform scaled = AffineTransform::scale(scale, scale)
                                 .concatenating(AffineTransform::rotation(std::atan2(transform.b, transform.a)));
    // The translation is carried over unchanged.
    scaled.tx = transform.tx;
    scaled.ty = transform.ty;
    return scaled;
}

}  // namespace

std::optional<AnimationValue> Layer::valueForKey(const std::string& key) const {
    // Unknown keys and unset colours give nothing.
    if (key == "opacity") return opacity_;
    if (key == "position") return position_;
    if (key == "position.x") return position_.x;
    if (key == "position.y") return position_.y;
    // The scale reads as the length of the transformed x axis.
    if (key == "transform.scale") return std::hypot(transform_.a, transform_.b);
    if (key == "bounds") return bounds_;
    if (key == "transform") return transform_;
    if (key == "cornerRadius") return cornerRadius_;
    if (key == "borderWidth") return borderWidth_;
    if (key == "backgroundColor")
        return backgroundColor_ ? std::optional<AnimationValue>(*backgroundColor_) : std::nullopt;
    if (key == "borderColor") return borderColor_ ? std::optional<AnimationValue>(*borderColor_) : std::nullopt;
    return std::nullopt;
}

bool Layer::setValueForKey(const std::string& key, const AnimationValue& value) {
    // Any value animationDouble converts is accepted as a number; a value of the wrong type for
    // its key makes the call return false and changes nothing.
    auto number = animationDouble(value);
    auto color = animationColor(value);
    if (key == "opacity" && number)
        opacity_ = *number;
    else if (key == "position" && std::holds_alternative<Point>(value))
        position_ = std::get<Point>(value);
    else if (key == "position.x" && number)
        position_.x = *number;
    else if (key == "position.y" && number)
        position_.y = *number;
    else if (key == "transform.scale" && number)
        transform_ = withUniformScale(transform_, *number);
    else if (key == "bounds" && std::holds_alternative<Rect>(value))
        setBounds(std::get<Rect>(value));
    else if (key == "transform" && std::holds_alternative<AffineTransform>(value))
        transform_ = std::get<AffineTransform>(value);
    else if (key == "cornerRadius" && number)
        cornerRadius_ = *number;
    else if (key == "borderWidth" && number)
        borderWidth_ = *number;
    else if (key == "backgroundColor" && color)
        backgroundColor_ = color;
    else if (key == "borderColor" && color)
        borderColor_ = color;
    else
        return false;
    // With the base needsDisplayForKey this never redisplays; subclasses choose their keys.
    if (needsDisplayForKey(key)) setNeedsDisplay();
    return true;
}

std::optional<AnimationValue> Layer::presentationValueForKey(const std::string& key) const {
    const auto model = valueForKey(key);
    auto value = model;
    // With no animations the model value is shown as it is.
    if (animations_.empty()) return value;
    const double now = currentMediaTime();
    const auto run = [&](const std::string& path, const std::optional<AnimationValue>& base,
                         std::optional<AnimationValue>& shown) {
        // Every running animation is applied in the order added, each given the model value as
        // base, the value shown so far and the time since its own start.
        for (const auto& running : animations_) running.animation->apply(path, now - running.startTime, base, shown);
    };
    run(key, model, value);
    // What animates a part of a property shows in the whole of it.
    const auto part = [&](const std::string& path, double shownPart) {
        // Each part starts from the whole's shown component, with the part's model value as base;
        // a non-numeric result leaves the component as it was.
        std::optional<AnimationValue> partValue = shownPart;
        run(path, valueForKey(path), partValue);
        return animationDouble(partValue).value_or(shownPart);
    };
    if (key == "position" && value && std::holds_alternative<Point>(*value)) {
        Point& point = std::get<Point>(*value);
        // An animation of position.x or position.y shows in the whole position.
        point = {part("position.x", point.x), part("position.y", point.y)};
    } else if (key == "transform" && value && std::holds_alternative<AffineTransform>(*value)) {
        AffineTransform& transform = std::get<AffineTransform>(*value);
        const double scale = std::hypot(transform.a, transform.b);
        const double shownScale = part("transform.scale", scale);
        // Rebuilt only when a scale animation changed the scale, so an unanimated rotation or skew
        // is kept as it is.
        if (shownScale != scale) transform = withUniformScale(transform, shownScale);
    }
    return value;
}

double Layer::presentationDouble(const std::string& key) const {
    // Missing or non-numeric values read as 0.
    return animationDouble(presentationValueForKey(key)).value_or(0);
}

std::optional<Color> Layer::presentationColor(const std::string& key) const {
    return animationColor(presentationValueForKey(key));
}

// --- Animations ---

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::optional<std::string>& key) {
    if (!animation) return;
    // An unnamed animation replaces nothing, so several may run at once under the empty key.
    const std::string name = key.value_or("");
    if (!name.empty()) removeAnimationForKey(name);
    Running running;
    running.key = name;
    running.animation = animation->copy();
    // A positive begin time is taken as an absolute media time; otherwise the animation starts
    // now.
    running.startTime = running.animation->beginTime() > 0 ? running.animation->beginTime() : currentMediaTime();
    // The timer finds its entry by this pointer; it holds the layer weakly so it never keeps it
    // alive.
    const Animation* identity = running.animation.get();
    std::weak_ptr<Layer> weak = weak_from_this();
    // A one-shot timer due at the end of the active span.
    running.timer = std::make_shared<Timer>(Date(running.startTime + running.animation->activeDuration()), 0, false,
                                            [weak, identity](Timer&) {
                                                if (auto layer = weak.lock()) layer->animationTimerFired(identity);
                                            });
    // A decoration that repeats for hours or for ever (a pulsing ring, a
    // hint's hand) has no end anyone waits for: its end is not scheduled, as
    // the main loop would count it as work still to do (and a quit, which
    // waits for the loop's work, would wait for it). Held by its fill mode,
    // it keeps showing as it would have ended.
    if (running.animation->activeDuration() <= kLongestScheduledAnimationSeconds)
        RunLoop::main().addTimer(running.timer, RunLoop::kCommonModes);
    // A transition is recorded, not drawn: nothing on screen moves for it,
    // unless a delegate waits for its end (which may change the screen).
    const bool drawsNothing =
        dynamic_cast<const TransitionAnimation*>(running.animation.get()) && !running.animation->delegate();
    // Only shorter animations that draw something extend the time until which the layer counts as
    // animating.
    if (running.animation->activeDuration() <= kWatchedAnimationSeconds && !drawsNothing)
        animatingUntil_ = std::max(animatingUntil_, running.startTime + running.animation->activeDuration());
    // Kept so the delegate can be told after the entry has moved into the list.
    auto started = running.animation;
    animations_.push_back(std::move(running));
    if (started->delegate()) started->delegate()->animationDidStart(*started);
}

void Layer::animationTimerFired(const Animation* animation) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](const Running& r) { return r.animation.get() == animation; });
    if (it == animations_.end()) return;
    auto finished = it->animation;
    // A cleared timer marks the animation as finished, so a later removal does not report a stop
    // again.
    it->timer.reset();
    // An animation not removed on completion stays listed and keeps being applied by its fill
    // mode.
    if (finished->isRemovedOnCompletion()) animations_.erase(it);
    // The delegate hears of a finished end after the list is settled.
    if (finished->delegate()) finished->delegate()->animationDidStop(*finished, true);
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
    for (const auto& running : animations_)
        if (!key.empty() && running.key == key) return running.animation;
    return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Running& r) { return r.key == key; });
    if (it == animations_.end()) return;
    auto removed = it->animation;
    // Only an animation whose end is still pending reports an unfinished stop; one that ended
    // already was reported.
    bool wasRunning = static_cast<bool>(it->timer);
    if (it->timer) it->timer->invalidate();
    animations_.erase(it);
    if (wasRunning && removed->delegate()) removed->delegate()->animationDidStop(*removed, false);
}

void Layer::removeAllAnimations() {
    // Taken out first so delegates told of the stop see an empty list and can add animations anew.
    auto all = std::move(animations_);
    animations_.clear();
    for (auto& running : all) {
        bool wasRunning = static_cast<bool>(running.timer);
        if (running.timer) running.timer->invalidate();
        if (wasRunning && running.animation->delegate())
            running.animation->delegate()->animationDidStop(*running.animation, false);
    }
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& running : animations_)
        if (!running.key.empty()) keys.push_back(running.key);
    return keys;
}

std::optional<double> Layer::animationStartTime(const std::string& key) const {
    for (const auto& running : animations_)
        if (running.key == key) return running.startTime;
    return std::nullopt;
}

// --- Rendering ---

void Layer::renderInContext(GraphicsContext& context) {
    // Paints the background colour; the other entry leaves it out for callers that have painted it
    // already.
    render(context, true);
}

void Layer::renderInContextOverBackground(GraphicsContext& context) {
    render(context, false);
}

std::optional<Layer::OpaqueBackground> Layer::opaqueBackground() const {
    // A background counts as opaque only when visible, fully opaque, square-cornered,
    // untransformed and filled with a fully opaque colour.
    if (hidden_ || presentationDouble("opacity") < 1 || presentationDouble("cornerRadius") != 0) return std::nullopt;
    if (!std::get<AffineTransform>(*presentationValueForKey("transform")).isIdentity()) return std::nullopt;
    auto color = presentationColor("backgroundColor");
    if (!color || color->alpha() < 1) return std::nullopt;
    const Point position = std::get<Point>(*presentationValueForKey("position"));
    const Size size = std::get<Rect>(*presentationValueForKey("bounds")).size;
    // The layer's frame from presentation values: position minus the anchor's share of the size.
    return OpaqueBackground{Rect(position.x - anchorPoint_.x * size.width, position.y - anchorPoint_.y * size.height,
                                 size.width, size.height),
                            *color};
}

void Layer::render(GraphicsContext& context, bool paintBackground) {
    if (hidden_) return;
    const double opacity = presentationDouble("opacity");
    // Invisible and culled layers draw nothing, their sublayers included.
    if (opacity <= 0 || outsideRenderRegion()) return;
    // Keeps the layer alive while a delegate draws; null for a layer not owned by a shared
    // pointer.
    auto keep = weak_from_this().lock();
    const Point position = std::get<Point>(*presentationValueForKey("position"));
    const Rect bounds = std::get<Rect>(*presentationValueForKey("bounds"));
    const AffineTransform transform = std::get<AffineTransform>(*presentationValueForKey("transform"));

    context.saveGState();
    // The three moves put the anchor point of the bounds at the position, with the transform
    // turning around that point.
    context.translate(position.x, position.y);
    context.concat(transform);
    context.translate(-(bounds.origin.x + anchorPoint_.x * bounds.size.width),
                      -(bounds.origin.y + anchorPoint_.y * bounds.size.height));
    // Below full opacity the layer and its sublayers are drawn to a group and painted once, so
    // overlaps do not show through each other.
    const bool group = opacity < 1;
    if (group) cairo_push_group(context.cairo());

    const double radius = presentationDouble("cornerRadius");
    Path shape;
    shape.addRoundedRect(bounds, radius);
    // The rounded shape clips the content and sublayers; the border drawn later is clipped too.
    if (masksToBounds_) context.clipToPath(shape);
    // Drawn in part, a filled rectangle keeps to the region's bounds; any
    // other drawing of the layer's own is drawn whole as the whole picture
    // has it (a clip that cuts a shape, a text or a scaled image can move
    // its edge pixels by a rounding step), and where it reaches past the
    // bounds it is noted, to be undone there.
    const RenderRegion* bounded = renderRegion_ && renderRegion_->bounds ? renderRegion_ : nullptr;
    // Records own drawing for a bounded region: in a region of another generation it marks that
    // something was drawn anywhere; otherwise only the part past the bounds is added up.
    auto drewOwn = [&] {
        if (!bounded) return;
        if (branchGeneration_ != bounded->generation) {
            bounded->drawnAnywhere = true;
            return;
        }
        if (bounded->bounds->contains(ownBox_)) return;
        auto& past = bounded->drawnPast;
        past = past ? past->united(ownBox_) : ownBox_;
    };
    if (auto background = paintBackground ? presentationColor("backgroundColor") : std::nullopt) {
        context.setFillColor(*background);
        cairo_t* cr = context.cairo();
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        // A square fill with no rotation or skew in the device matrix can be cut exactly to the
        // region's pixel box, so it need not be recorded.
        if (bounded && radius == 0 && matrix.xy == 0 && matrix.yx == 0) {
            const PixelBox& within = *bounded->bounds;
            cairo_save(cr);
            // The pixel box is in device space, so it is clipped under the identity matrix before
            // the layer's matrix returns for the fill.
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, within.x0, within.y0, within.x1 - within.x0, within.y1 - within.y0);
            cairo_clip(cr);
            cairo_set_matrix(cr, &matrix);
            context.fillPath(shape);
            cairo_restore(cr);
        } else {
            context.fillPath(shape);
            drewOwn();
        }
    }
    // Content is brought up to date before it is drawn.
    displayIfNeeded();
    // Own state for the content drawing, so what it sets does not reach the sublayers or the
    // border.
    context.saveGState();
    if (drawInContext(context)) drewOwn();
    context.restoreGState();
    // A copy, so drawing that changes the tree does not upset the loop.
    auto sublayers = sublayers_;
    for (auto& sublayer : sublayers) sublayer->renderInContext(context);
    // The border is drawn after the sublayers, on top of them.
    const double borderWidth = presentationDouble("borderWidth");
    auto borderColor = presentationColor("borderColor");
    if (borderWidth > 0 && borderColor) {
        drewOwn();
        Path border;
        // Inset by half the width so the stroke stays inside the bounds, with the radius reduced
        // to match: width 4 and radius 10 give an inset of 2 and a radius of 8.
        border.addRoundedRect(bounds.insetBy(borderWidth / 2, borderWidth / 2),
                              std::max(0.0, radius - borderWidth / 2));
        context.setLineWidth(borderWidth);
        context.setStrokeColor(*borderColor);
        context.strokePath(border);
    }

    // The group is painted with the layer's opacity as a whole.
    if (group) {
        cairo_pop_group_to_source(context.cairo());
        cairo_paint_with_alpha(context.cairo(), opacity);
    }
    context.restoreGState();
}

// --- ShapeLayer ---

std::optional<AnimationValue> ShapeLayer::valueForKey(const std::string& key) const {
    if (key == "strokeStart") return strokeStart_;
    if (key == "strokeEnd") return strokeEnd_;
    if (key == "lineWidth") return lineWidth_;
    if (key == "lineDashPhase") return lineDashPhase_;
    if (key == "strokeColor") return strokeColor_ ? std::optional<AnimationValue>(*strokeColor_) : std::nullopt;
    if (key == "fillColor") return fillColor_ ? std::optional<AnimationValue>(*fillColor_) : std::nullopt;
    // Other keys fall through to the base layer.
    return Layer::valueForKey(key);
}

bool ShapeLayer::setValueForKey(const std::string& key, const AnimationValue& value) {
    auto number = animationDouble(value);
    auto color = animationColor(value);
    if (key == "strokeStart" && number)
        strokeStart_ = *number;
    else if (key == "strokeEnd" && number)
        strokeEnd_ = *number;
    else if (key == "lineWidth" && number)
        lineWidth_ = *number;
    else if (key == "lineDashPhase" && number)
        lineDashPhase_ = *number;
    else if (key == "strokeColor" && color)
        strokeColor_ = color;
    else if (key == "fillColor" && color)
        fillColor_ = color;
    else
        return Layer::setValueForKey(key, value);
    // Every shape key changes the drawing, so any of them asks for redisplay.
    setNeedsDisplay();
    return true;
}

bool ShapeLayer::drawInContext(GraphicsContext& context) {
    // Without a path nothing is drawn, not even the fill.
    if (!path_) return false;
    const auto fill = presentationColor("fillColor");
    if (fill) {
        context.setFillColor(*fill);
        context.fillPath(*path_);
    }
    auto stroke = presentationColor("strokeColor");
    const double width = presentationDouble("lineWidth");
    const double from = presentationDouble("strokeStart"), to = presentationDouble("strokeEnd");
    // No stroke without a colour, with a width of 0 or less, or when the end does not pass the
    // start: strokeStart and strokeEnd both at 0.2 draw no line. The result still reports a drawn
    // fill.
    if (!stroke || width <= 0 || to <= from) return fill.has_value();
    context.setStrokeColor(*stroke);
    context.setLineWidth(width);
    context.setLineCap(lineCap_);
    context.setLineJoin(lineJoin_);
    context.setLineDash(presentationDouble("lineDashPhase"), lineDashPattern_);
    // Strokes only the fraction of the path between the two values.
    context.strokePath(*path_, from, to);
    return true;
}

// --- TextLayer ---

std::optional<AnimationValue> TextLayer::valueForKey(const std::string& key) const {
    if (key == "fontSize") return fontSize_;
    // The foreground colour is always set, so the key always has a value.
    if (key == "foregroundColor") return foregroundColor_;
    return Layer::valueForKey(key);
}

bool TextLayer::setValueForKey(const std::string& key, const AnimationValue& value) {
    if (key == "fontSize" && animationDouble(value))
        fontSize_ = *animationDouble(value);
    else if (key == "foregroundColor" && animationColor(value))
        foregroundColor_ = *animationColor(value);
    else
        return Layer::setValueForKey(key, value);
    // Every text key changes the drawing, so any of them asks for redisplay.
    setNeedsDisplay();
    return true;
}

bool TextLayer::drawInContext(GraphicsContext& context) {
    // An empty string draws nothing.
    if (string_.empty()) return false;
    // Any alignment mode other than centre or right draws left-aligned.
    TextAlignment alignment = TextAlignment::Left;
    if (alignmentMode_ == TextLayerAlignment::Center) alignment = TextAlignment::Center;
    if (alignmentMode_ == TextLayerAlignment::Right) alignment = TextAlignment::Right;
    // Falls back to the model colour when no presentation colour comes back.
    context.setFillColor(presentationColor("foregroundColor").value_or(foregroundColor_));
    context.drawText(string_, bounds(), font_.withSize(presentationDouble("fontSize")), alignment, wrapped_);
    return true;
}

// --- GradientLayer ---

std::optional<AnimationValue> GradientLayer::valueForKey(const std::string& key) const {
    if (key == "startPoint") return startPoint_;
    if (key == "endPoint") return endPoint_;
    return Layer::valueForKey(key);
}

bool GradientLayer::setValueForKey(const std::string& key, const AnimationValue& value) {
    if (key == "startPoint" && std::holds_alternative<Point>(value))
        startPoint_ = std::get<Point>(value);
    else if (key == "endPoint" && std::holds_alternative<Point>(value))
        endPoint_ = std::get<Point>(value);
    else
        return Layer::setValueForKey(key, value);
    // Every gradient key changes the drawing, so any of them asks for redisplay.
    setNeedsDisplay();
    return true;
}

bool GradientLayer::drawInContext(GraphicsContext& context) {
    // With no colours nothing is drawn.
    if (colors_.empty()) return false;
    const Rect b = bounds();
    // Start and end points are unit coordinates in the bounds: bounds (0, 0, 200, 100) and
    // startPoint (0.5, 0) give (100, 0).
    auto at = [&](Point unit) {
        return Point{b.origin.x + unit.x * b.size.width, b.origin.y + unit.y * b.size.height};
    };
    // The gradient is kept within the bounds.
    context.clipToRect(b);
    // Without locations an empty list is passed on.
    context.drawLinearGradient(colors_, locations_.value_or(std::vector<double>{}),
                               at(std::get<Point>(*presentationValueForKey("startPoint"))),
                               at(std::get<Point>(*presentationValueForKey("endPoint"))));
    return true;
}

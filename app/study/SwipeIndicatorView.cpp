/*
 * Draws and animates the swipe hint. drawRect strokes a fixed arc and arrow head in the tint
 * colour, while a separate hand layer, built once in awakeFromNib, is moved by layer animations.
 * awakeFromNib has to run before animateHand does anything, because handLayer_ stays null until
 * then. startAnimating fades the whole view in and then calls animateHand; stopAnimating hides the
 * view and strips the hand's animations. The hand picture is rendered once and shared by every
 * instance.
 */
#include "app/study/SwipeIndicatorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/animation/Animation.h"
#include "platform/ui/animation/PathAnimation.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/Image.h"

namespace {

// The hand itself: the picture's shape filled with the tint colour of the
// view that shows it, as the picture masks a layer of that colour.
class TintedImageLayer : public Layer {
public:
    // The picture is switched to template mode so that its shape is drawn in the colour passed to
    // drawImage.
    TintedImageLayer(std::shared_ptr<Image> image, std::weak_ptr<View> owner)
        : image_(image ? image->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate) : nullptr),
          owner_(std::move(owner)) {}

    // Draws what the base layer draws first. With no picture, or with the owner destroyed, it only
    // reports the base result; otherwise it paints the hand over the whole bounds and reports that
    // it drew.
    bool drawInContext(GraphicsContext& context) override {
        const bool delegated = Layer::drawInContext(context);
        auto owner = owner_.lock();
        if (!image_ || !owner) return delegated;
        context.drawImage(*image_, bounds(), owner->tintColor());
        return true;
    }

private:
    std::shared_ptr<Image> image_;
    // Weak because this layer sits in the owner's own layer tree; a strong pointer would keep the
    // view and the layer alive through each other.
    std::weak_ptr<View> owner_;
};

// The hand's outlines: the raised index finger, the palm, the knuckles of
// the curled fingers and the thumb, in a picture of 24 x 30 points.
std::vector<Path> handShapes() {
    // Coordinates are in the 24 x 30 picture, and the shapes overlap: the index finger reaches
    // down to 18.5, into the palm that starts at 13.
    std::vector<Path> shapes(5);
    shapes[0].addRoundedRect(Rect(8.5, 1.5, 6, 17), 3);    // index finger
    shapes[1].addRoundedRect(Rect(5.5, 13, 16, 15.5), 5);  // palm
    shapes[2].addRoundedRect(Rect(14, 10.5, 4, 7), 2);     // middle finger's knuckle
    shapes[3].addRoundedRect(Rect(17.5, 12, 4, 6.5), 2);   // ring finger's knuckle
    shapes[4].addRoundedRect(Rect(2, 15, 6.5, 9), 3.25);   // thumb
    return shapes;
}

}  // namespace

std::shared_ptr<Image> SwipeIndicatorView::pointingFingerImage() {
    // Built on the first call only, as a function-local static, and the same image is returned
    // afterwards.
    static const std::shared_ptr<Image> image = [] {
        const Size size{24, 30};
        // At least twice the point size, so a 1x screen still gets a 48 x 60 pixel bitmap.
        const double scale = std::max(2.0, Screen::main().scale());
        auto drawn = Image::render(size, scale, [](GraphicsContext& context) {
            const auto shapes = handShapes();
            // The outline of the whole hand, then its inside lighter, which
            // also covers the outlines where the shapes overlap.
            context.setStrokeColor(Color::blackColor());
            context.setLineWidth(3);
            context.setLineJoin(LineJoin::Round);
            for (const auto& shape : shapes) context.strokePath(shape);
            // SOURCE replaces pixels instead of blending them, so the 30% fill erases the inner
            // half of every 3-point stroke, including where one shape's outline crosses another,
            // and leaves only the outer outline dark.
            cairo_set_operator(context.cairo(), CAIRO_OPERATOR_SOURCE);
            context.setFillColor(Color::blackColor().withAlphaComponent(0.3));
            for (const auto& shape : shapes) context.fillPath(shape);
            // Back to normal blending, so the creases draw on top of the fill.
            cairo_set_operator(context.cairo(), CAIRO_OPERATOR_OVER);
            // The creases between the curled fingers and where the finger
            // leaves the palm.
            Path creases;
            creases.moveTo({14.5, 15});
            creases.lineTo({14.5, 19});
            creases.moveTo({18, 16.5});
            creases.lineTo({18, 19.5});
            creases.moveTo({8.5, 20.5});
            creases.lineTo({11, 22});
            context.setLineWidth(1);
            context.setLineCap(LineCap::Round);
            context.strokePath(creases);
        });
        return drawn->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate);
    }();
    return image;
}

void SwipeIndicatorView::awakeFromNib() {
    View::awakeFromNib();
    auto image = pointingFingerImage();
    // Falls back to the picture's known size when no image is available.
    const Size size = image ? image->size() : Size{24, 30};
    const Rect bounds = this->bounds();
    handLayer_ = Layer::layer();
    handLayer_->setFrame(Rect{{0, 0}, size});
    // Centred on the view and rounded down: bounds of 101 x 51 put the hand at (50, 25).
    handLayer_->setPosition(Point{std::floor(bounds.size.width / 2), std::floor(bounds.size.height / 2)});

    auto backing = Layer::layer();
    // An opaque patch under the index finger in the view's own background colour, read here before
    // that background is cleared below, so the finger's translucent inside shows that colour and
    // not what lies behind the view.
    backing->setFrame(Rect{{5, 0}, {10, 15}});
    backing->setBackgroundColor(backgroundColor().value_or(Color::whiteColor()));
    handLayer_->addSublayer(backing);
    auto tinted = std::make_shared<TintedImageLayer>(image, weak_from_this());
    tinted->setFrame(handLayer_->bounds());
    handLayer_->addSublayer(tinted);

    // The hand and the view both start invisible; the view's alpha rises in startAnimating, and
    // the hand appears only through animateHand's opacity animation.
    handLayer_->setOpacity(0);
    layer().addSublayer(handLayer_);
    setBackgroundColor(Color::clearColor());
    setAlpha(0);
}

void SwipeIndicatorView::drawRect(const Rect&) {
    const double width = bounds().size.width, height = bounds().size.height;
    setStrokeColor(tintColor());
    BezierPath arc;
    // With bounds of 200 x 40, the arc runs from (2, 20) to (198, 20), bending towards the control
    // point (100, 0) at the top.
    const Point from{std::round(0.01 * width), std::round(0.5 * height)};
    arc.moveTo(from);
    KeyframePathAnimation::addQuadCurve(arc.path(), from, Point{std::round(0.5 * width), 0},
                                        Point{std::round(0.99 * width), std::round(0.5 * height)});
    arc.setLineWidth(1);
    arc.setLineCapStyle(LineCap::Butt);
    arc.stroke();
    // The head sits one point right of the arc's start: for 200 x 40 it is at (3, 20), with
    // strokes from (6, 15) and on to (8, 23), so it points left.
    arrowHeadPath(Point{std::floor(0.01 * width + 1), std::floor(0.5 * height)}).stroke();
}

BezierPath SwipeIndicatorView::arrowHeadPath(Point at) const {
    BezierPath path;
    path.moveTo(Point{std::floor(at.x + 3), std::floor(at.y - 5)});
    path.lineTo(at);
    path.lineTo(Point{std::floor(at.x + 5), std::floor(at.y + 3)});
    path.setLineWidth(1);
    path.setLineCapStyle(LineCap::Round);
    path.setLineJoinStyle(LineJoin::Miter);
    return path;
}

Path SwipeIndicatorView::handPath() const {
    const double width = bounds().size.width, height = bounds().size.height;
    Path path;
    // Runs right to left: for 200 x 40 it goes from (140, 22) through the control point (100, 15)
    // to (64, 22), a shallow arch two points below the middle.
    const Point from{std::floor(0.7 * width), std::floor(0.5 * height + 2)};
    path.moveTo(from);
    KeyframePathAnimation::addQuadCurve(path, from, Point{std::floor(0.5 * width), std::floor(0.34 * height + 2)},
                                        Point{std::floor(0.32 * width), std::floor(0.5 * height + 2)});
    return path;
}

void SwipeIndicatorView::startAnimating() {
    std::weak_ptr<View> weakSelf = weak_from_this();
    // 5.8 s in all: the first keyframe does nothing for 4 s, the second raises alpha to 1 over the
    // next 0.8 s, and the completion comes after a last second.
    View::animateKeyframes(
        5.8, 0, ViewAnimationOptionBeginFromCurrentState,
        [this] {
            View::addKeyframe(0, 4.0 / 5.8, [] {});
            View::addKeyframe(4.0 / 5.8, 0.8 / 5.8, [this] { setAlpha(1); });
        },
        [weakSelf](bool) {
            // The view may be gone after 5.8 s; the weak pointer skips the hand animation then.
            if (auto self = std::static_pointer_cast<SwipeIndicatorView>(weakSelf.lock())) self->animateHand();
        });
}

void SwipeIndicatorView::animateHand() {
    if (!handLayer_) return;
    auto opacity = BasicAnimation::animationWithKeyPath("opacity");
    opacity->setFromValue(0.0);
    opacity->setToValue(1.0);
    // Near-instant, so the hand appears at the very start of each cycle.
    opacity->setDuration(0.0001);
    auto move = KeyframePathAnimation::animationWithKeyPath("position");
    move->setPath(handPath());
    move->setDuration(0.2);
    auto rotation = BasicAnimation::animationWithKeyPath("transform.rotation");
    // Radians, about 20 degrees each way.
    rotation->setFromValue(0.349066);
    rotation->setToValue(-0.349066);
    rotation->setDuration(0.2);
    auto group = AnimationGroup::animation();
    group->setAnimations({opacity, move, rotation});
    // The move and the turn take the first 0.2 s of each 3.2 s cycle, and forwards fill holds the
    // hand at its end pose for the remaining 3 s; 10000 repeats last about 8.9 hours.
    group->setDuration(3.2);
    group->setRepeatCount(10000);
    group->setTimingFunction(MediaTimingFunction::named(MediaTimingFunction::Name::EaseInEaseOut));
    for (const auto& animation : std::initializer_list<std::shared_ptr<Animation>>{opacity, move, rotation, group}) {
        animation->setFillMode(FillMode::Forwards);
        // Kept after finishing, so the hand does not drop back to its model opacity of 0 when a
        // run completes.
        animation->setRemovedOnCompletion(false);
    }
    handLayer_->addAnimation(group, "moveHandLayer");
}

void SwipeIndicatorView::stopAnimating() {
    View::animate(0, 0, ViewAnimationOptionBeginFromCurrentState, [this] { setAlpha(0); });
    // Removing the animations returns the hand to its model opacity of 0, while the zero-length
    // animation above sets the view's alpha to 0 straight away.
    if (handLayer_) handLayer_->removeAllAnimations();
}

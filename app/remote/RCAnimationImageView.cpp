/*
 * Draws a small animated scene in layers: a grey dot with two rings that pulse around it, and a
 * cover that slides down inside a clipping container. RCAnimationImageView builds the inner
 * Animation_RCAnimationImageView once when loaded and keeps it the size of the image view.
 * setupAnimations has to come after that setup, since before it the calls find no layers and do
 * nothing. The keyframe helpers turn segment lengths into key times over one shared period.
 */
#include "app/remote/RCAnimationImageView.h"

#include <limits>

#include "platform/ui/animation/Animation.h"

namespace {

// "Forever", as the platform spells it for repeating animations.
constexpr double kRepeatForever = std::numeric_limits<float>::max();

// Draws a circle outline, because the corner radius is half the width of a square frame. It starts
// invisible, and only the pulse makes it show.
std::shared_ptr<Layer> ringLayer(const Rect& frame) {
    auto ring = Layer::layer();
    ring->setFrame(frame);
    ring->setBorderColor(Color::grayColor());
    ring->setBorderWidth(1);
    ring->setCornerRadius(frame.size.width / 2);
    ring->setOpacity(0);
    return ring;
}

std::shared_ptr<KeyframeAnimation> keyframes(const std::string& keyPath, std::vector<double> values,
                                             const std::vector<double>& segmentLengths) {
    auto animation = KeyframeAnimation::animationWithKeyPath(keyPath);
    animation->setValues(std::vector<AnimationValue>(values.begin(), values.end()));
    animation->setKeyTimes(
        Animation_RCAnimationImageView::keyTimes(segmentLengths, Animation_RCAnimationImageView::kPeriod));
    animation->setDuration(Animation_RCAnimationImageView::kPeriod);
    animation->setRepeatCount(kRepeatForever);
    return animation;
}

}  // namespace

std::vector<double> Animation_RCAnimationImageView::keyTimes(const std::vector<double>& segmentLengths,
                                                             double period) {
    // Key times start at 0 and add a running sum over the period for each segment, giving one more
    // time than there are segments, to match the value count. Segments {0.5, 0.5} over a period of
    // 2 give {0, 0.25, 0.5}.
    std::vector<double> times{0};
    double sum = 0;
    for (double length : segmentLengths) {
        sum += length;
        times.push_back(sum / period);
    }
    return times;
}

void Animation_RCAnimationImageView::awakeFromNib() {
    View::awakeFromNib();
    if (!didSetup_) setupLayers();
}

void Animation_RCAnimationImageView::setupLayers() {
    didSetup_ = true;
    // The 6 by 6 dot with corner radius 3 is a disc; the rings grow it by 4 and 8 on each side, to
    // 14 and 22 wide.
    const Rect circle(163.5, 70, 6, 6);
    circleLayer_ = Layer::layer();
    circleLayer_->setFrame(circle);
    circleLayer_->setBackgroundColor(Color::grayColor());
    circleLayer_->setBorderColor(Color::blackColor());
    circleLayer_->setBorderWidth(0.5);
    circleLayer_->setCornerRadius(3);
    circleLayer_->setOpacity(1);
    rayLayer_ = ringLayer(circle.insetBy(-4, -4));
    outerRay_ = ringLayer(circle.insetBy(-8, -8));

    auto coverContainer = Layer::layer();
    coverContainer->setFrame(Rect(22, 6, 101, 60));
    coverContainer->setBorderWidth(0);
    // Clips the cover where it slides below the container.
    coverContainer->setMasksToBounds(true);
    coverLayer_ = Layer::layer();
    // The cover's centre y is 23 + 28 / 2 = 37, the first value of the move animation, so the
    // slide starts without a jump. At 60 the cover spans 46 to 74 in a container 60 high, so about
    // its lower half is clipped.
    coverLayer_->setFrame(Rect(30, 23, 41, 28));
    coverLayer_->setBackgroundColor(Color::lightGrayColor());
    coverLayer_->setBorderColor(Color::darkGrayColor());
    coverLayer_->setBorderWidth(1);
    // Turned about the z axis through its centre (the anchor point).
    coverLayer_->setAffineTransform(AffineTransform::rotation(-0.03490658503988659));
    coverContainer->addSublayer(coverLayer_);

    // Added bottom to top: the cover lies under the outer ring, then the inner ring, with the dot
    // on top.
    layer().addSublayer(coverContainer);
    layer().addSublayer(outerRay_);
    layer().addSublayer(rayLayer_);
    layer().addSublayer(circleLayer_);
}

std::shared_ptr<Animation> Animation_RCAnimationImageView::pulseGroup() {
    auto group = AnimationGroup::animation();
    group->setDuration(kPeriod);
    group->setRepeatCount(kRepeatForever);
    // Scale grows from 0 to 1, holds, drops to 0 at once through a zero-length segment, and grows
    // again. Opacity holds at 1, fades, stays at 0, then jumps back to 1 and fades once more.
    group->setAnimations({keyframes("transform.scale", {0, 1, 1, 0, 1}, {1.0, 1.0, 0.0, 1.0}),
                          keyframes("opacity", {1, 1, 0, 0, 1, 1, 0}, {0.5, 0.6, 0.9, 0.0, 0.5, 0.6})});
    return group;
}

void Animation_RCAnimationImageView::setupAnimations() {
    // Before setupLayers the ring and cover layers do not exist.
    if (!didSetup_) return;
    outerRay_->addAnimation(pulseGroup(), std::string("scale"));
    rayLayer_->addAnimation(pulseGroup(), std::string("scale"));
    auto move = keyframes("position.y", {37, 37, 60, 60, 37}, {1.1, 0.5, 1.5, 0.5});
    // Stays on the layer with its final value showing once it completes, instead of the layer
    // returning to its own position.
    move->setRemovedOnCompletion(false);
    move->setFillMode(FillMode::Forwards);
    coverLayer_->addAnimation(move, std::string("move"));
}

void RCAnimationImageView::awakeFromNib() {
    ImageView::awakeFromNib();
    // A second load does not add another animation view.
    if (didSetup_) return;
    animationView_ = std::make_shared<Animation_RCAnimationImageView>(bounds());
    addSubview(animationView_);
    animationView_->setupLayers();
    didSetup_ = true;
}

void RCAnimationImageView::layoutSubviews() {
    ImageView::layoutSubviews();
    // Follows this view's size; the layers inside keep their frames.
    if (animationView_) animationView_->setFrame(bounds());
}

void RCAnimationImageView::setupAnimations() {
    if (animationView_) animationView_->setupAnimations();
}

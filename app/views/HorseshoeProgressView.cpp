/*
 * Builds and animates a score gauge from layers. A grey arc is the track, a coloured arc of the
 * same path shows progress through its strokeEnd, and a CountingLayer holds the percentage text.
 * The layers are built once in the Coder constructor. animateProgress drives the arc's length and
 * colour, and setProgressInPercent sets the text and animates the counting layer's
 * progressInPercent. animateIn gives a score of zero a brief tick.
 */
#include "app/views/HorseshoeProgressView.h"

#include <algorithm>
#include <cmath>

#include "app/views/ColorAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/ui/application/Screen.h"

bool CountingLayer::needsDisplayForKey(const std::string& key) const {
    // Redrawing on this key makes every animation frame of progressInPercent repaint the text.
    return key == "progressInPercent" || TextLayer::needsDisplayForKey(key);
}

std::optional<AnimationValue> CountingLayer::valueForKey(const std::string& key) const {
    if (key == "progressInPercent") return static_cast<double>(progressInPercent_);
    return TextLayer::valueForKey(key);
}

bool CountingLayer::setValueForKey(const std::string& key, const AnimationValue& value) {
    if (key == "progressInPercent" && animationDouble(value)) {
        // Animated values are truncated: 42.7 is stored as 42. Values that are not doubles go to
        // the base layer.
        progressInPercent_ = static_cast<std::int64_t>(*animationDouble(value));
        setNeedsDisplay();
        return true;
    }
    return TextLayer::setValueForKey(key, value);
}

HorseshoeProgressView::HorseshoeProgressView(const Coder& coder) : View(coder) {
    const double w = bounds().size.width, h = bounds().size.height;

    auto track = makeArcLayer();
    track->setStrokeColor(Color::systemGrayColor());
    // Half a point thinner than the 8-point progress arc, so the coloured stroke covers the track.
    track->setLineWidth(kLineWidth - 0.5);
    layer().addSublayer(track);

    progressLayer_ = makeArcLayer();
    progressLayer_->setStrokeColor(twColorFromHexString("FF0000"));
    // The progress arc starts empty.
    progressLayer_->setStrokeEnd(0);
    layer().addSublayer(progressLayer_);

    // The text band runs from m − t to m, with its font as tall as the band: for a height of 100,
    // t = 30, m = 60, and the band covers y 30 to 60.
    const double t = std::round(h * 0.3), m = std::round(h * 0.6);
    countingLayer_ = std::make_shared<CountingLayer>();
    countingLayer_->setFrame(Rect(0, m - t, w, t));
    countingLayer_->setFont(Font::systemFont(Font::systemFontSize()));
    countingLayer_->setFontSize(t);
    countingLayer_->setForegroundColor(Color::blackColor());
    countingLayer_->setContentsScale(Screen::main().scale());
    countingLayer_->setAlignmentMode(TextLayerAlignment::Center);
    layer().addSublayer(countingLayer_);
}

std::shared_ptr<ShapeLayer> HorseshoeProgressView::makeArcLayer() const {
    const Rect b = bounds();
    auto arc = ShapeLayer::layer();
    arc->setFrame(b);
    arc->setLineWidth(kLineWidth);
    arc->setLineJoin(LineJoin::Round);
    arc->setLineCap(LineCap::Butt);
    arc->setFillColor(std::nullopt);
    Path path;
    // The arc is centred in the bounds with a radius of half the shorter side (200×150 gives 75)
    // and runs from kStartAngle to kEndAngle with the flag set.
    path.addArc({b.size.width / 2, b.size.height / 2}, std::min(b.size.width, b.size.height) / 2, kStartAngle,
                kEndAngle, true);
    arc->setPath(path);
    return arc;
}

Color HorseshoeProgressView::colorForPercent(std::int64_t percent) {
    // The percentage becomes a fraction for the interpolation: 50 passes 0.5.
    return twColorByInterpolating(static_cast<double>(percent) / 100, *twColorFromHexString("FF0000"),
                                  *twColorFromHexString("FFCC00"), *twColorFromHexString("2db507"));
}

void HorseshoeProgressView::animateIn() {
    auto rise = BasicAnimation::animationWithKeyPath("strokeEnd");
    rise->setFromValue(0.0);
    rise->setToValue(0.1);
    rise->setDuration(0.5);
    rise->setTimingFunction(MediaTimingFunction::named(MediaTimingFunction::Name::EaseIn));

    auto fall = SpringAnimation::animationWithKeyPath("strokeEnd");
    fall->setFromValue(0.1);
    fall->setToValue(0.0);
    // The spring back from 0.1 to 0 starts when the rise ends, at 0.5 s; the group lasts for both
    // phases.
    fall->setBeginTime(rise->duration());
    fall->setStiffness(200);
    fall->setDamping(5);
    fall->setDuration(fall->settlingDuration());

    auto group = AnimationGroup::animation();
    group->setAnimations({rise, fall});
    group->setDuration(rise->duration() + fall->duration());
    for (Animation* a : {static_cast<Animation*>(rise.get()), static_cast<Animation*>(fall.get()),
                         static_cast<Animation*>(group.get())}) {
        // Each animation and the group keep their final state instead of being removed when
        // finished.
        a->setRemovedOnCompletion(false);
        a->setFillMode(FillMode::Forwards);
    }
    progressLayer_->addAnimation(group, std::string("strokeEnd"));
}

double HorseshoeProgressView::animateProgress(std::int64_t percent) {
    const double f = static_cast<double>(percent) / 100;
    // The ease-in fill stops 5 points short and a spring covers the rest. At 80, the fill runs 0
    // to 0.75 over 1 s, then springs 0.75 to 0.8. At 3, p clamps to 0, so only the spring moves.
    const double p = std::max(0.0, f - 0.05);

    auto fill = BasicAnimation::animationWithKeyPath("strokeEnd");
    fill->setFromValue(0.0);
    fill->setToValue(p);
    fill->setDuration(1.0);
    fill->setTimingFunction(MediaTimingFunction::named(MediaTimingFunction::Name::EaseIn));

    auto settle = SpringAnimation::animationWithKeyPath("strokeEnd");
    settle->setFromValue(p);
    settle->setToValue(f);
    settle->setBeginTime(fill->duration());
    settle->setStiffness(300);
    settle->setDuration(settle->settlingDuration());

    const Color endColor = colorForPercent(percent);
    auto color = BasicAnimation::animationWithKeyPath("strokeColor");
    color->setFromValue(colorForPercent(0));
    color->setToValue(endColor);
    // The colour runs from the zero-score colour to the final one during the fill phase only.
    color->setDuration(fill->duration());

    auto group = AnimationGroup::animation();
    group->setAnimations({color, fill, settle});
    group->setDuration(fill->duration() + settle->duration());

    // The model is set to the end length and colour, so the arc shows them once the animations are
    // done.
    progressLayer_->setStrokeEnd(f);
    progressLayer_->setStrokeColor(endColor);
    progressLayer_->addAnimation(group, std::string("strokeEnd"));
    return fill->duration();
}

void HorseshoeProgressView::setProgressInPercent(std::int64_t percent, double duration) {
    // The score is read as what the gauge comes to.
    setAccessibilityLabel(Bundle::main().localizedString("MultipleChoiceSummaryScoreLabel", "Score"));
    setAccessibilityValue(std::to_string(percent) + "%");
    auto count = BasicAnimation::animationWithKeyPath("progressInPercent");
    count->setDuration(duration);
    count->setFromValue(0.0);
    count->setToValue(static_cast<double>(percent));

    // The model value and text are set to the final figure (75 gives "75%"), and the animation
    // counts from 0 up to it.
    countingLayer_->setProgressInPercent(percent);
    countingLayer_->setString(stringWithFormat("%ld%%", static_cast<long>(percent)));
    countingLayer_->setNeedsDisplay();
    countingLayer_->addAnimation(count, std::string("progressInPercent"));
}

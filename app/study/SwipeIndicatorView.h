#pragma once

#include <memory>

#include "platform/ui/animation/Layer.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/views/View.h"

// The hint on a test's start page: an arc with an arrow head to the left and
// a hand (the picture pointingFingerImage in the tint colour) that swipes
// along a low arch, repeatedly, after 4 s of waiting and a fade-in. Made from
// a nib.
class SwipeIndicatorView : public View {
public:
    using View::View;

    const std::shared_ptr<Layer>& handLayer() const { return handLayer_; }
    // The hand, 24 x 30 points, drawn as a template: a raised index finger
    // over a palm with the knuckles of the curled fingers and the thumb, in
    // outline with a lighter inside.
    static std::shared_ptr<Image> pointingFingerImage();

    void awakeFromNib() override;
    void drawRect(const Rect& rect) override;

    // Waits 4 s, fades in over 0.8 s, then animates the hand.
    void startAnimating();
    // The group "moveHandLayer": the hand shows, travels along handPath() and
    // turns from 20 degrees to -20 degrees in 0.2 s, every 3.2 s.
    void animateHand();
    // Hides the hint at once and stops the hand.
    void stopAnimating();

    BezierPath arrowHeadPath(Point at) const;
    Path handPath() const;

private:
    std::shared_ptr<Layer> handLayer_;
};

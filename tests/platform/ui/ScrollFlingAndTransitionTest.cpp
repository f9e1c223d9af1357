/*
 * Drives a ScrollView with simulated pans and the fixture's clock, checking the order of delegate
 * calls, the fling target and when deceleration ends. Animated setContentOffset is checked both
 * for no motion and for jumps longer than the view, where the shown bounds are read from the
 * layer's presentation value while contentOffset already holds the target. SizeProbe logs a size
 * transition and the alongside and completion blocks it registers. The last test checks that a
 * snapshot keeps the view's earlier look.
 */
#include <gtest/gtest.h>

#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/MainLoopDelay.h"
#include "platform/ui/controllers/TransitionCoordinator.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/SnapshotView.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {
// Logs each delegate callback by name in the order it arrives. It keeps the velocity and proposed
// target passed on the end of dragging. When stop is set, it sets the current offset from inside
// that callback, which the test expects to cancel the fling.
struct FlingLog : ScrollViewDelegate {
    std::vector<std::string> calls;
    Point velocity;
    Point proposed;
    bool stop = false;
    // t points at the proposed resting offset. It is read before stop may change the scroll.
    void scrollViewWillEndDragging(ScrollView& s, Point v, Point* t) override {
        velocity = v;
        proposed = *t;
        if (stop) s.setContentOffset(s.contentOffset());
        calls.push_back("willEnd");
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEnd moving" : "didEnd");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("decelerated"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("animated"); }
};
}  // namespace

class ScrollFlingAndTransitionTest : public UITest {};

TEST_F(ScrollFlingAndTransitionTest, AFlingDeceleratesToItsTargetOnTheClock) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 50));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 50));
    root->addSubview(scroll);
    scroll->setContentSize({5000, 50});
    scroll->setDecelerationRate(ScrollView::kDecelerationRateFast);
    auto log = std::make_shared<FlingLog>();
    scroll->setDelegate(log);

    // 1000 points per second to the left: 1 point per millisecond along the
    // offset, coming to rest 99 points further at the fast rate.
    ASSERT_TRUE(UIDriver::pan(*root, {50, 25}, {-20, 0}, {-1000, 0}));
    EXPECT_EQ((Point{1, 0}), log->velocity);
    // The pan leaves the offset at 20, and the fast rate adds 99 more: 20 + 99 = 119.
    EXPECT_NEAR(119, log->proposed.x, 1e-9);
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_EQ((std::vector<std::string>{"willEnd", "didEnd moving"}), log->calls);
    // Still decelerating 10 ms before kDecelerationDuration; the last 10 ms ends it and brings the
    // "decelerated" call.
    advance(ScrollView::kDecelerationDuration - 0.01);
    EXPECT_TRUE(scroll->isDecelerating());
    advance(0.01);
    EXPECT_EQ((std::vector<std::string>{"willEnd", "didEnd moving", "decelerated"}), log->calls);
    EXPECT_NEAR(119, scroll->contentOffset().x, 1e-9);

    // A fling at the normal rate towards the start stops at the edge.
    scroll->setDecelerationRate(ScrollView::kDecelerationRateNormal);
    // Starting from 119 and flinging towards the start, the proposed target is clamped to the edge
    // at 0 rather than going negative.
    UIDriver::pan(*root, {50, 25}, {0, 0}, {1000, 0});
    EXPECT_DOUBLE_EQ(0, log->proposed.x);
    // A full second lets the normal-rate fling finish before the next pan starts.
    advance(1);

    // Setting the offset while asked stops the scroll where it is.
    log->calls.clear();
    log->stop = true;
    // A 30-point drag from 0 leaves the offset at 30. The delegate's stop makes "didEnd" report no
    // deceleration.
    UIDriver::pan(*root, {50, 25}, {-30, 0}, {-3000, 0});
    EXPECT_EQ((std::vector<std::string>{"willEnd", "didEnd"}), log->calls);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_DOUBLE_EQ(30, scroll->contentOffset().x);
}

namespace {
// Records the target width next to the width the view has when asked. It then registers an
// alongside block, which logs the width while the transition runs, and a completion block.
struct SizeProbe : ViewController {
    std::vector<std::string> calls;
    void viewWillTransitionToSize(Size size,
                                  const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) override {
        ViewController::viewWillTransitionToSize(size, coordinator);
        calls.push_back("will " + std::to_string(static_cast<int>(size.width)) + " at " +
                        std::to_string(static_cast<int>(view()->bounds().size.width)));
        coordinator->animateAlongsideTransition(
            [this] {
                calls.push_back("alongside at " + std::to_string(static_cast<int>(view()->bounds().size.width)));
            },
            [this] { calls.push_back("completed"); });
    }
};
}  // namespace

TEST_F(ScrollFlingAndTransitionTest, AnAnimatedScrollToWhereTheViewStandsEndsOnTheNextPass) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 50));
    scroll->setContentSize({100, 500});
    auto log = std::make_shared<FlingLog>();
    scroll->setDelegate(log);
    scroll->setContentOffset({0, 40});

    // Nothing moves: no scroll's duration counted as motion, the end told at once.
    scroll->setContentOffset({0, 40}, true);
    EXPECT_EQ(nullptr, scroll->layer().animationForKey("bounds"));
    EXPECT_FALSE(mainLoopDelaysPending());
    drainMainLoop();
    EXPECT_EQ((std::vector<std::string>{"animated"}), log->calls);

    // Elsewhere: the scroll animates and ends on the clock.
    scroll->setContentOffset({0, 80}, true);
    EXPECT_NE(nullptr, scroll->layer().animationForKey("bounds"));
    EXPECT_TRUE(mainLoopDelaysPending());
    advance(ScrollView::kScrollAnimationDuration);
    EXPECT_EQ((std::vector<std::string>{"animated", "animated"}), log->calls);
    EXPECT_EQ((Point{0, 80}), scroll->contentOffset());
}

TEST_F(ScrollFlingAndTransitionTest, AnAnimatedScrollFartherThanTheViewSlidesOverItsLastLength) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 50));
    scroll->setContentSize({1000, 50000});
    auto log = std::make_shared<FlingLog>();
    scroll->setDelegate(log);
    // Reads the bounds origin currently shown by the layer's presentation value, which can differ
    // from contentOffset while an animation runs.
    const auto shownOrigin = [&] { return std::get<Rect>(*scroll->layer().presentationValueForKey("bounds")).origin; };

    // Far down (and a little across): the motion starts a view's height
    // above the end, across it from where it stood.
    scroll->setContentOffset({30, 40000}, true);
    EXPECT_EQ((Point{30, 40000}), scroll->contentOffset());
    // The view is 50 high, so motion starts at 40000 − 50 = 39950. Across, the 30-point move is
    // shorter than the 100-point width, so x starts at 0, where the view stood.
    EXPECT_EQ((Point{0, 39950}), shownOrigin());
    advance(ScrollView::kScrollAnimationDuration);
    EXPECT_EQ((Point{30, 40000}), shownOrigin());
    EXPECT_EQ((std::vector<std::string>{"animated"}), log->calls);

    // Far back up, and far across too: a view's length from the end each way.
    scroll->setContentOffset({800, 100}, true);
    // From (30, 40000) to (800, 100): both moves exceed the view's size. The start is therefore
    // 800 − 100 = 700 across and 100 + 50 = 150 down.
    EXPECT_EQ((Point{700, 150}), shownOrigin());
    advance(ScrollView::kScrollAnimationDuration);
    EXPECT_EQ((Point{800, 100}), scroll->contentOffset());

    // Within a view's length: the motion starts where the view stands.
    scroll->setContentOffset({800, 130}, true);
    // A 30-point move is within the 50-point height, so the motion starts at 100, where the view
    // stands.
    EXPECT_EQ((Point{800, 100}), shownOrigin());
    advance(ScrollView::kScrollAnimationDuration);
    EXPECT_EQ((Point{800, 130}), shownOrigin());
}

TEST_F(ScrollFlingAndTransitionTest, SizeTransitionsReachChildrenAndCompleteOnTheClock) {
    auto parent = std::make_shared<SizeProbe>();
    auto child = std::make_shared<SizeProbe>();
    parent->view()->setFrame(Rect(0, 0, 390, 844));
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());

    // Sends the parent a size change lasting 0.3 seconds. The parent's view is expected to carry a
    // bounds animation while it runs.
    transitionViewControllerToSize(*parent, {844, 390}, 0.3);
    // At "will" time the bounds are still 390 wide. Inside the alongside block they already read
    // 844.
    EXPECT_EQ((std::vector<std::string>{"will 844 at 390", "alongside at 844"}), parent->calls);
    // The child gets the same two calls, showing the transition is passed on to children.
    EXPECT_EQ(2u, child->calls.size());
    EXPECT_NE(nullptr, parent->view()->layer().animationForKey("bounds"));
    advance(0.3);
    EXPECT_EQ("completed", parent->calls.back());
    EXPECT_EQ("completed", child->calls.back());
}

TEST_F(ScrollFlingAndTransitionTest, ASnapshotKeepsWhatTheViewShowed) {
    auto view = std::make_shared<View>(Rect(10, 20, 40, 30));
    view->setBackgroundColor(Color::redColor());
    // Taken after screen updates. The later change to blue must not reach the snapshot, which
    // still shows red at (20, 15).
    auto snapshot = SnapshotView::snapshotOfView(*view, true);
    view->setBackgroundColor(Color::blueColor());
    // The snapshot's frame keeps the view's size but starts at the origin, not at (10, 20).
    EXPECT_EQ(Rect(0, 0, 40, 30), snapshot->frame());
    EXPECT_EQ(view, snapshot->snapshottedView());
    EXPECT_FALSE(snapshot->isUserInteractionEnabled());
    auto image = renderPNG(*snapshot, "snapshot");
    EXPECT_TRUE(colorNear(image->colorAtPixel(20, 15), Color::redColor()));
}

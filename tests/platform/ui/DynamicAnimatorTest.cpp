/*
 * Steps a dynamic animator over a reference view on the virtual clock, one step of kStepInterval
 * at a time, and checks how its behaviours move a 100-point item. Gravity, collision bounds with
 * elasticity, an instantaneous push and per-item velocities are added to the animator. The
 * animator runs while a behaviour is attached and something can still move, and pauses otherwise.
 * A behaviour reports its animator while attached and null after removal, and children attached
 * through a parent do the same.
 */
#include <gtest/gtest.h>

#include "platform/ui/UITestFixture.h"
#include "platform/ui/animation/DynamicAnimator.h"

using namespace memorant_test;

namespace {

constexpr double dt = DynamicAnimator::kStepInterval;

class DynamicAnimatorTest : public UITest {
protected:
    std::shared_ptr<View> reference = std::make_shared<View>(Rect(0, 0, 390, 844));
    std::shared_ptr<View> item = std::make_shared<View>(Rect(150, 350, 100, 100));  // centre (200, 400)
    std::shared_ptr<DynamicAnimator> animator = DynamicAnimator::make(reference);

    void SetUp() override { reference->addSubview(item); }
};

TEST_F(DynamicAnimatorTest, GravityAcceleratesItemsStepByStepOnTheClock) {
    auto gravity = std::make_shared<GravityBehavior>(std::vector<std::shared_ptr<View>>{item});
    EXPECT_EQ((Vector{0, 1}), gravity->gravityDirection());
    gravity->setGravityDirection({0, -1});
    // Magnitude scales the unit direction, so (0, -1) at 0.125 reads back as (0, -0.125), which
    // the test takes as 125 points/s².
    gravity->setMagnitude(0.125);
    EXPECT_EQ((Vector{0, -0.125}), gravity->gravityDirection());
    animator->addBehavior(gravity);
    EXPECT_TRUE(animator->isRunning());
    EXPECT_EQ(animator, gravity->dynamicAnimator());

    // Semi-implicit Euler: v += a dt, then x += v dt; a = 125 points/s² upwards.
    advance(dt);
    EXPECT_EQ(1, animator->stepCount());
    // After one step v = -125 dt and y = 400 - 125 dt².
    EXPECT_NEAR(400 - 125 * dt * dt, item->center().y, 1e-9);
    advance(2 * dt);
    EXPECT_EQ(3, animator->stepCount());
    // Steps two and three add velocities of -250 dt and -375 dt, so in all the item has risen 125
    // dt² × (1 + 2 + 3).
    EXPECT_NEAR(400 - 125 * dt * dt * (1 + 2 + 3), item->center().y, 1e-9);
    EXPECT_DOUBLE_EQ(200, item->center().x);

    animator->removeBehavior(gravity.get());
    EXPECT_EQ(nullptr, gravity->dynamicAnimator());
    EXPECT_FALSE(animator->isRunning());
    // With no behaviour left, the clock moves on but no step is taken.
    advance(1);
    EXPECT_EQ(3, animator->stepCount());
}

TEST_F(DynamicAnimatorTest, CollisionsKeepItemsInsideTheInsetBoundsAndBounceByElasticity) {
    const std::vector<std::shared_ptr<View>> items{item};
    auto gravity = std::make_shared<GravityBehavior>(items);
    gravity->setGravityDirection({0, -1});
    auto collision = std::make_shared<CollisionBehavior>(items);
    // An inset of 100 at the top keeps the item's top edge at or below y = 100 while gravity pulls
    // it up.
    collision->setTranslatesReferenceBoundsIntoBoundaryWithInsets({100, 0, 0, 0});
    auto properties = std::make_shared<DynamicItemBehavior>(items);
    properties->setElasticity(0.5);
    animator->addBehavior(gravity);
    animator->addBehavior(collision);
    animator->addBehavior(properties);

    double highest = 1e9;
    bool bounced = false;
    for (int i = 0; i < 60; ++i) {
        advance(dt);
        highest = std::min(highest, item->frame().minY());
        // A positive dy, which is downward, means the item has bounced off the top boundary.
        if (properties->linearVelocityForItem(item.get()).dy > 0) bounced = true;
    }
    EXPECT_GE(highest, 100 - 1e-9);
    EXPECT_TRUE(bounced);
    // It comes to rest against the boundary; the animator pauses.
    advance(10);
    // At rest the top edge lies on y = 100, so the centre is at 100 + 50 = 150.
    EXPECT_NEAR(150, item->center().y, 0.1);
    EXPECT_FALSE(animator->isRunning());
    // A new velocity wakes it.
    properties->addLinearVelocity({0, 300}, item.get());
    EXPECT_TRUE(animator->isRunning());
}

TEST_F(DynamicAnimatorTest, AnInstantaneousPushActsOnceAndHeavierItemsMoveLess) {
    auto big = std::make_shared<View>(Rect(0, 600, 200, 200));
    reference->addSubview(big);
    auto push = std::make_shared<PushBehavior>(std::vector<std::shared_ptr<View>>{item, big},
                                               PushBehaviorMode::Instantaneous);
    push->setMagnitude(-1);  // angle 0: to the left
    EXPECT_TRUE(push->active());
    animator->addBehavior(push);
    advance(dt);
    EXPECT_FALSE(push->active());
    auto properties = std::make_shared<DynamicItemBehavior>(std::vector<std::shared_ptr<View>>{item, big});
    animator->addBehavior(properties);
    // The same push gives the 100 × 100 item -100 points/s, and the 200 × 200 item, with four
    // times the area, a quarter of that.
    EXPECT_EQ((Vector{-100, 0}), properties->linearVelocityForItem(item.get()));
    EXPECT_EQ((Vector{-25, 0}), properties->linearVelocityForItem(big.get()));
    advance(dt);
    // The velocity lasts through the second step, so the item has moved 100 dt twice.
    EXPECT_NEAR(200 - 2 * 100 * dt, item->center().x, 1e-9);
    EXPECT_EQ((Vector{-100, 0}), properties->linearVelocityForItem(item.get()));
}

TEST_F(DynamicAnimatorTest, ItemBehavioursAddVelocitiesAndActionsRunAfterEveryStep) {
    auto properties = std::make_shared<DynamicItemBehavior>(std::vector<std::shared_ptr<View>>{item});
    // Added before the behaviour is in an animator: applied when it is.
    properties->addLinearVelocity({60, 0}, item.get());
    properties->addLinearVelocity({0, 60}, reference.get());  // not an item of it: nothing
    // A velocity added while the behaviour is detached is held back, so it reads zero until the
    // behaviour joins an animator.
    EXPECT_EQ((Vector{}), properties->linearVelocityForItem(item.get()));
    std::vector<double> seen;
    std::weak_ptr<DynamicItemBehavior> weak = properties;
    // The action captures the behaviour weakly rather than owning it. On the third call it removes
    // the behaviour from its own animator.
    properties->setAction([&, weak] {
        seen.push_back(item->center().x);
        if (seen.size() == 3)
            if (auto self = weak.lock()) self->dynamicAnimator()->removeBehavior(self.get());
    });
    animator->addBehavior(properties);
    EXPECT_EQ((Vector{60, 0}), properties->linearVelocityForItem(item.get()));
    advance(10 * dt);
    // At 60 points/s each step moves the item one point, so the three steps give 201, 202 and 203.
    // After the removal the remaining ticks take no step.
    EXPECT_EQ((std::vector<double>{201, 202, 203}), seen);
    EXPECT_TRUE(animator->behaviors().empty());
    EXPECT_FALSE(animator->isRunning());

    // Child behaviours act with their parent.
    auto parent = std::make_shared<DynamicBehavior>();
    auto gravity = std::make_shared<GravityBehavior>(std::vector<std::shared_ptr<View>>{item});
    parent->addChildBehavior(gravity);
    animator->addBehavior(parent);
    // Adding the parent attaches its child gravity to the same animator.
    EXPECT_EQ(animator, gravity->dynamicAnimator());
    advance(dt);
    EXPECT_GT(item->center().y, 400);
    animator->removeAllBehaviors();
    EXPECT_EQ(nullptr, gravity->dynamicAnimator());
}

}  // namespace

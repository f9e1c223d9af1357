/*
 * Tests spring view animations, layer key paths that reach one part of a position or transform,
 * the shared device's model and name, the application's idle-timer flag, and attributed button
 * titles per control state. The view tests move time with advance from the UITest fixture. They
 * read in-flight values from the layer's presentation, while the model value changes at once. The
 * Device and Application tests change shared singletons and put back the defaults at the end, so
 * later tests start from the same state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controls/Button.h"

using memorant_test::UITest;

namespace {

class SpringViewAnimationTest : public UITest {};

// Reads the layer's presentation x of position, not the model centre; std::get throws if the value
// held there is not a Point.
double shownX(const View& view) {
    return std::get<Point>(*view.layer().presentationValueForKey("position")).x;
}

TEST_F(SpringViewAnimationTest, ChangesFollowADampedSpringAndTheCompletionComesAfterTheDuration) {
    struct Case {
        double damping, velocity;
        bool overshoots;
    };
    // A damping ratio of 0.55 (underdamped, with a starting velocity) must pass 110, while a ratio
    // of 1.0 (critically damped) must not.
    for (const Case& c : {Case{0.55, 0.2, true}, Case{1.0, 0.0, false}}) {
        SCOPED_TRACE(c.damping);
        auto view = std::make_shared<View>(Rect(0, 0, 20, 20));  // centre x 10
        std::vector<bool> completions;
        View::animate(
            0.8, 0, c.damping, c.velocity, ViewAnimationOptionNone, [&] { view->setCenter({110, 10}); },
            [&](bool finished) { completions.push_back(finished); });
        EXPECT_EQ(view->center().x, 110) << "the model value changes at once";
        auto spring = std::dynamic_pointer_cast<const SpringAnimation>(view->layer().animationForKey("position"));
        ASSERT_NE(spring, nullptr);
        EXPECT_EQ(spring->initialVelocity(), c.velocity);
        // The ratio is c / (2√(k·m)), so the spring's raw damping, stiffness and mass must map
        // back to the ratio passed to animate.
        EXPECT_NEAR(spring->damping() / (2 * std::sqrt(spring->stiffness() * spring->mass())), c.damping, 1e-9);
        EXPECT_DOUBLE_EQ(shownX(*view), 10);

        double furthest = 10;
        // Seven steps of 0.1 reach 0.7 s, still short of the 0.8 s duration, so no completion is
        // expected yet.
        for (int step = 0; step < 7; ++step) {
            advance(0.1);
            furthest = std::max(furthest, shownX(*view));
        }
        // The half point of slack means a spring that only nears 110 from below is not counted as
        // overshooting.
        EXPECT_EQ(furthest > 110.5, c.overshoots) << furthest;
        EXPECT_NEAR(shownX(*view), 110, 1.0) << "nearly settled by the end";
        EXPECT_TRUE(completions.empty());
        // The eighth step reaches 0.8 s: the completion runs once with true, and the shown value
        // equals the model value.
        advance(0.1);
        EXPECT_EQ(completions, std::vector<bool>{true});
        EXPECT_DOUBLE_EQ(shownX(*view), 110);
    }
}

TEST_F(SpringViewAnimationTest, CompletionsRunOnceAlsoForViewsGoneOrAnimationsReplaced) {
    auto sprung = std::make_shared<View>(Rect(0, 0, 20, 20));
    auto keyed = std::make_shared<View>(Rect(0, 0, 20, 20));
    std::vector<std::string> completed;
    View::animate(
        0.8, 0, 0.55, 0.2, ViewAnimationOptionNone, [&] { sprung->setCenter({100, 10}); },
        [&](bool) { completed.push_back("spring"); });
    View::animateKeyframes(
        0.5, 0, ViewAnimationOptionNone,
        [&] { View::addKeyframe(0, 1, [&] { keyed->setAlpha(0); }); },
        [&](bool) { completed.push_back("keyframes"); });
    // The spring's completion must still run although its view is released before it settles.
    sprung.reset();  // the view goes before its spring settles
    // The new opacity animation takes the keyframes' key, yet the keyframes' completion must still
    // run once.
    View::animate(0.1, [&] { keyed->setAlpha(1); });  // replaces the keyframes' opacity
    // At 0.5 s only the 0.5 s keyframes are due; the 0.8 s spring follows after 0.3 s more.
    advance(0.5);
    EXPECT_EQ(completed, std::vector<std::string>{"keyframes"});
    advance(0.3);
    EXPECT_EQ(completed, (std::vector<std::string>{"keyframes", "spring"}));
    // Five more seconds add nothing, so neither completion runs a second time.
    advance(5);
    EXPECT_EQ(completed.size(), 2u);
}

TEST_F(SpringViewAnimationTest, LayerKeysReachPartsOfPositionAndTransform) {
    auto layer = Layer::layer();
    layer->setPosition({5, 37});
    layer->setAffineTransform(AffineTransform::rotation(0.5));
    EXPECT_EQ(animationDouble(layer->valueForKey("position.y")), 37);
    // A pure rotation of 0.5 has scale hypot(cos 0.5, sin 0.5) = 1.
    EXPECT_NEAR(*animationDouble(layer->valueForKey("transform.scale")), 1, 1e-12);
    ASSERT_TRUE(layer->setValueForKey("position.x", 9.0));
    ASSERT_TRUE(layer->setValueForKey("transform.scale", 2.0));
    EXPECT_EQ(layer->position(), (Point{9, 37}));
    EXPECT_NEAR(*animationDouble(layer->valueForKey("transform.scale")), 2, 1e-12);
    EXPECT_NEAR(std::atan2(layer->affineTransform().b, layer->affineTransform().a), 0.5, 1e-12) << "rotation kept";

    // An animation of a part shows in the whole property (as drawn).
    auto slide = KeyframeAnimation::animationWithKeyPath("position.y");
    slide->setValues({37.0, 60.0});
    slide->setDuration(1);
    layer->addAnimation(slide, std::string("move"));
    auto pulse = BasicAnimation::animationWithKeyPath("transform.scale");
    pulse->setFromValue(0.0);
    pulse->setToValue(1.0);
    pulse->setDuration(1);
    layer->addAnimation(pulse, std::string("scale"));
    advance(0.5);
    // Halfway from 37 to 60 gives y 48.5, and x keeps the model value of 9.
    EXPECT_EQ(std::get<Point>(*layer->presentationValueForKey("position")), (Point{9, 48.5}));
    const auto shown = std::get<AffineTransform>(*layer->presentationValueForKey("transform"));
    // The pulse is halfway from 0 to 1, so the shown scale is 0.5, and the angle is still the
    // model's 0.5.
    EXPECT_NEAR(std::hypot(shown.a, shown.b), 0.5, 1e-12);
    EXPECT_NEAR(std::atan2(shown.b, shown.a), 0.5, 1e-12);
}

TEST(DeviceTest, ModelFollowsTheIdiomAndNamesCanBeSet) {
    Device& device = Device::current();
    // The default phone idiom gives "iPhone"; an explicit model overrides the idiom until it is
    // cleared with nullopt.
    EXPECT_EQ(device.model(), "iPhone");
    device.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ(device.model(), "iPad");
    device.setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    device.setModel(std::string("iPod touch"));
    EXPECT_EQ(device.model(), "iPod touch");
    device.setModel(std::nullopt);

    EXPECT_FALSE(device.name().empty());
    device.setName(std::string("Ada's Phone"));
    EXPECT_EQ(device.name(), "Ada's Phone");
    device.setName(std::nullopt);
    // Clearing the name brings back a default name, not the one set before.
    EXPECT_NE(device.name(), "Ada's Phone");
}

TEST(ApplicationTest, TheIdleTimerFlagIsKept) {
    EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
    Application::shared().setIdleTimerDisabled(true);
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
    Application::shared().setIdleTimerDisabled(false);
}

TEST(ButtonAttributedTitleTest, AnAttributedTitleShowsInPlaceOfThePlainOne) {
    Button button;
    button.setTitle(std::string("plain"), ControlStateNormal);
    AttributedString::Attributes red;
    red.foregroundColor = Color(1, 0, 0, 1);
    button.setAttributedTitle(AttributedString("rich", red), ControlStateNormal);
    EXPECT_EQ(button.titleLabel()->text(), "rich");
    ASSERT_TRUE(button.titleLabel()->attributedText());
    // The highlighted state has no attributed title of its own, so it takes the normal state's
    // title.
    EXPECT_EQ(button.attributedTitleForState(ControlStateHighlighted)->string(), "rich") << "normal stands for all";
    button.setAttributedTitle(AttributedString("pressed"), ControlStateHighlighted);
    button.setHighlighted(true);
    EXPECT_EQ(button.titleLabel()->text(), "pressed");
    button.setHighlighted(false);
    // With the normal attributed title cleared, the label falls back to the plain title and holds
    // no attributed text.
    button.setAttributedTitle(std::nullopt, ControlStateNormal);
    EXPECT_EQ(button.titleLabel()->text(), "plain");
    EXPECT_FALSE(button.titleLabel()->attributedText());
}

}  // namespace

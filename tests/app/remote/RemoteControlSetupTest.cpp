/*
 * Drives the remote-control setup screen on a virtual clock to check four things: its delayed
 * troubleshooting button, its device-specific texts, the help page both buttons open, and its
 * looping illustration. The fixture registers two storyboards, puts a plain root controller in a
 * visible window and instantiates the setup scene. Tests present the scene with show() and remove
 * it with leave(); each advances one transition so visibility is settled before asserting. Timed
 * behaviour is read from layers' presentation values, which follow running animations, rather than
 * from model values. The last test calls the key-time helper directly, with no fixture.
 */
#include "app/remote/RemoteControlSetupViewController.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/views/FIHelpContentViewController.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "platform/web/WebView.h"
#include "support/MainLoop.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// The setup screen alone, presented full screen over a plain screen.
class RemoteControlSetupTest : public VirtualClockTest {
protected:
    void SetUp() override {
        // A fixed device model gives the subtitle test a known name to look for; TearDown clears
        // it again with nullopt.
        Device::current().setModel(std::string("iPad"));
        // Each registration is undone under the same name in TearDown, so every test starts from
        // freshly registered scenes.
        Storyboard::registerStoryboard("SetupTest", [](Storyboard& s) { RemoteControlSetupViewController::addScene(s); });
        Storyboard::registerStoryboard("Main_nextgen", [](Storyboard& s) {
            s.addScene<FIHelpContentViewController>("HelpContentViewController");
        });
        // The root must sit in a key, visible window before it can present the setup screen;
        // draining the loop lets the window's pending main-loop work run first.
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        drainMainLoop();
        setup = Storyboard::storyboardWithName("SetupTest")
                    ->instantiate<RemoteControlSetupViewController>(RemoteControlSetupViewController::kSceneIdentifier);
        ASSERT_NE(setup, nullptr);
        // The style is set once here, before any test presents the scene, because show() only
        // presents.
        setup->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    }
    void TearDown() override {
        // Dismissing without animation covers tests that stopped with the screen still up. Hiding
        // the window and draining come before the storyboards are unregistered.
        if (root->presentedViewController()) root->dismissViewController(false);
        window->setHidden(true);
        drainMainLoop();
        Storyboard::unregisterStoryboard("SetupTest");
        Storyboard::unregisterStoryboard("Main_nextgen");
        Device::current().setModel(std::nullopt);
    }
    // A fatal assertion inside a helper only returns from the helper, so callers wrap show() and
    // leave() in ASSERT_NO_FATAL_FAILURE to stop the test.
    void show() {
        root->presentViewController(setup, true);
        advance(ViewController::kTransitionDuration);
        ASSERT_TRUE(setup->isVisible());
    }
    void leave() {
        root->dismissViewController(true);
        advance(ViewController::kTransitionDuration);
        ASSERT_FALSE(setup->isVisible());
    }
    // Dereferences the animation view without a check, so call this only after the view has
    // loaded, as show() does.
    Animation_RCAnimationImageView& illustration() { return *setup->rcImageView()->animationView(); }

    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<RemoteControlSetupViewController> setup;
};

// Trace: shown, then after 9.9 s it leaves, and 5 s more pass. A request started at the first
// appearance would have fired within those 5 s, so alpha still 0 shows it was cancelled. The
// second appearance reaches 10 s only after 9.9 + 0.1 s.
TEST_F(RemoteControlSetupTest, TheTroubleshootingButtonFadesInOnlyAfterTenSecondsOnScreen) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto troubleshooting = setup->delayedTroubleshootingButton();
    EXPECT_EQ(troubleshooting->alpha(), 0);
    advance(9.9);
    ASSERT_NO_FATAL_FAILURE(leave());
    advance(5);
    EXPECT_EQ(troubleshooting->alpha(), 0) << "left within 10 s: never shown";

    ASSERT_NO_FATAL_FAILURE(show());
    advance(9.9);
    EXPECT_EQ(troubleshooting->alpha(), 0) << "the earlier appearance's request was cancelled";
    advance(0.1);
    // The model alpha jumps to 1 at once, while the presentation opacity is still below 1 and only
    // reaches 1 after the fade-in duration.
    EXPECT_EQ(troubleshooting->alpha(), 1);
    EXPECT_LT(troubleshooting->layer().presentationDouble("opacity"), 1) << "it fades in";
    advance(RemoteControlSetupViewController::kFadeInDuration);
    EXPECT_EQ(troubleshooting->layer().presentationDouble("opacity"), 1);
}

TEST_F(RemoteControlSetupTest, TextsNameTheDeviceAndTheInstructionsTakeTheTint) {
    // Loading the view is enough to build the labels and button; nothing needs to be presented.
    setup->loadViewIfNeeded();
    const std::string subTitle = setup->subTitleLabel()->text().value_or("");
    EXPECT_NE(subTitle.find("your iPad"), std::string::npos) << subTitle;
    // The DEVICE token must be replaced, not left beside the device name.
    EXPECT_EQ(subTitle.find("DEVICE"), std::string::npos);

    const Color tint(0.2, 0.4, 0.6, 1);
    setup->updateTint(tint);
    const auto normal = setup->instructionsButton()->attributedTitleForState(ControlStateNormal);
    const auto highlighted = setup->instructionsButton()->attributedTitleForState(ControlStateHighlighted);
    ASSERT_TRUE(normal && highlighted);
    // The first sentence stays black in both states. From the index just past it, the link text
    // takes the tint when normal and the tint at 0.3 alpha when highlighted.
    const std::string first = "Choose \u201cPair with Phone Remote\u201d in the desktop app to begin. ";
    EXPECT_EQ(normal->string(), first + "Detailed instructions here.");
    EXPECT_EQ(normal->attributesAtIndex(0).foregroundColor, Color::blackColor());
    EXPECT_EQ(normal->attributesAtIndex(first.size()).foregroundColor, tint);
    EXPECT_EQ(highlighted->attributesAtIndex(0).foregroundColor, Color::blackColor());
    EXPECT_EQ(highlighted->attributesAtIndex(first.size()).foregroundColor, tint.withAlphaComponent(0.3));
    // Zero lines lets the long title wrap onto as many lines as it needs.
    EXPECT_EQ(setup->instructionsButton()->titleLabel()->numberOfLines(), 0);
}

TEST_F(RemoteControlSetupTest, BothButtonsOpenTheHelpPageAndDoneClosesIt) {
    ASSERT_NO_FATAL_FAILURE(show());
    // Waiting one second past the troubleshooting delay makes the delayed button visible, so both
    // buttons can be tapped.
    advance(RemoteControlSetupViewController::kTroubleshootingDelay + 1);
    // Each button must present a navigation controller topped by the help page. The right bar item
    // then dismisses it, so nothing is presented before the next button is tried.
    for (auto button : {setup->instructionsButton(), setup->delayedTroubleshootingButton()}) {
        ASSERT_TRUE(UIDriver::tap(*button));
        advance(ViewController::kTransitionDuration);
        auto navigation = std::dynamic_pointer_cast<NavigationController>(setup->presentedViewController());
        ASSERT_NE(navigation, nullptr);
        auto help = std::dynamic_pointer_cast<FIHelpContentViewController>(navigation->topViewController());
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->title(), "Remote Control");
        EXPECT_EQ(help->helpContentFilename(), "rc-instructions.html");
        // The page is found by file name inside the app's bundled resources, checked through the
        // URL's last path component.
        ASSERT_TRUE(help->webView() && help->webView()->url()) << "the page ships with the app";
        EXPECT_EQ(lastPathComponent(help->webView()->url()->path()), "rc-instructions.html");
        ASSERT_TRUE(UIDriver::tap(*help->navigationItem().rightBarButtonItem()));
        advance(ViewController::kTransitionDuration);
        EXPECT_EQ(setup->presentedViewController(), nullptr);
    }
}

TEST_F(RemoteControlSetupTest, TheIllustrationPulsesAndSlidesWithItsKeyTimes) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto& view = illustration();
    EXPECT_TRUE(view.didSetup());
    // The order of sublayers matters: the outer ray at index 1 and the circle at index 3.
    EXPECT_EQ(view.layer().sublayers().size(), 4u);
    EXPECT_EQ(view.layer().sublayers()[1], view.outerRay());
    EXPECT_EQ(view.layer().sublayers()[3], view.circleLayer());
    EXPECT_EQ(view.rayLayer()->frame(), Rect(159.5, 66, 14, 14));
    EXPECT_EQ(view.outerRay()->cornerRadius(), 11);
    // The animations are added only after kAnimationsDelay, so right after appearing the cover has
    // none.
    EXPECT_TRUE(view.coverLayer()->animationKeys().empty()) << "the animations start half a second later";
    advance(RemoteControlSetupViewController::kAnimationsDelay);

    for (const auto& ring : {view.outerRay(), view.rayLayer()}) {
        auto group = std::dynamic_pointer_cast<const AnimationGroup>(ring->animationForKey("scale"));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->duration(), 7.0);
        // A repeat count of the largest float keeps the 7 s group looping for as long as the layer
        // shows.
        EXPECT_EQ(group->repeatCount(), std::numeric_limits<float>::max());
        ASSERT_EQ(group->animations().size(), 2u);
        auto scale = std::dynamic_pointer_cast<const KeyframeAnimation>(group->animations()[0]);
        auto opacity = std::dynamic_pointer_cast<const KeyframeAnimation>(group->animations()[1]);
        ASSERT_TRUE(scale && opacity);
        EXPECT_EQ(scale->keyPath(), "transform.scale");
        // Key times are fractions of the 7 s period: the scale keyframes fall at 0, 1, 2, 2 and 3
        // s. The repeated 2/7 makes an instant jump, and the opacity keyframes fall at 0, 0.5,
        // 1.1, 2.0, 2.0, 2.5 and 3.1 s.
        EXPECT_EQ(scale->keyTimes(), (std::vector<double>{0, 1 / 7.0, 2 / 7.0, 2 / 7.0, 3 / 7.0}));
        EXPECT_EQ(opacity->keyTimes(),
                  (std::vector<double>{0, 0.5 / 7, 1.1 / 7, 2.0 / 7, 2.0 / 7, 2.5 / 7, 3.1 / 7}));
    }
    auto move = std::dynamic_pointer_cast<const KeyframeAnimation>(view.coverLayer()->animationForKey("move"));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->keyPath(), "position.y");
    // The cover moves at 0, 1.1, 1.6, 3.1 and 3.6 s. Keeping the animation after completion with a
    // forwards fill holds its last value rather than snapping back to the model position.
    EXPECT_EQ(move->keyTimes(), (std::vector<double>{0, 1.1 / 7, 1.6 / 7, 3.1 / 7, 3.6 / 7}));
    EXPECT_FALSE(move->isRemovedOnCompletion());
    EXPECT_EQ(move->fillMode(), FillMode::Forwards);

    // What shows over one period: the rings pulse, the cover slides down and back.
    struct Moment {
        double at;
        double ringScale, ringOpacity, coverY;
    };
    // Moments are seconds after the animations start. At 1.0 s the opacity is 0.5 s into its 0.6 s
    // segment from 0.5 to 1.1 s, giving 1 - 0.5/0.6. At 2.5 s the scale is back at 0.5 after the
    // jump at 2 s, and the cover rests at 60.
    const Moment moments[] = {{0.5, 0.5, 1, 37}, {1.0, 1, 1 - 0.5 / 0.6, 37}, {2.5, 0.5, 1, 60}, {5.0, 1, 0, 37}};
    double elapsed = 0;
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.at);
        // Advancing only the difference lands the clock exactly on each moment, counted from the
        // point reached after kAnimationsDelay.
        advance(moment.at - elapsed);
        elapsed = moment.at;
        EXPECT_NEAR(view.outerRay()->presentationDouble("transform.scale"), moment.ringScale, 1e-9);
        EXPECT_NEAR(view.rayLayer()->presentationDouble("opacity"), moment.ringOpacity, 1e-9);
        EXPECT_NEAR(view.coverLayer()->presentationDouble("position.y"), moment.coverY, 1e-9);
        EXPECT_EQ(view.circleLayer()->presentationDouble("opacity"), 1);
    }
    // The model opacity is 0, so the rings show only while an animation drives their presentation
    // value.
    EXPECT_EQ(view.rayLayer()->opacity(), 0) << "outside the animation the rings are invisible";
}

// Appearing again must replace, not stack, the animations. Each layer holds just its one key, with
// a start time later than the first run's, and the cover is back at its start position of 37.
TEST_F(RemoteControlSetupTest, AppearingAgainStartsTheIllustrationOverUnderTheSameKeys) {
    ASSERT_NO_FATAL_FAILURE(show());
    advance(RemoteControlSetupViewController::kAnimationsDelay);
    auto& view = illustration();
    const auto firstStart = view.coverLayer()->animationStartTime("move");
    ASSERT_TRUE(firstStart);
    ASSERT_NO_FATAL_FAILURE(leave());
    advance(3);
    ASSERT_NO_FATAL_FAILURE(show());
    advance(RemoteControlSetupViewController::kAnimationsDelay);
    for (const auto& [layer, key] : {std::pair{view.outerRay(), "scale"}, std::pair{view.rayLayer(), "scale"},
                                      std::pair{view.coverLayer(), "move"}}) {
        EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{key});
        EXPECT_GT(*layer->animationStartTime(key), *firstStart);
    }
    EXPECT_NEAR(view.coverLayer()->presentationDouble("position.y"), 37, 1e-9) << "started over";
}

// keyTimes starts at 0 and adds each duration divided by the period. For {1, 0, 2.5} over 5 that
// gives 0, 0.2, 0.2 and 0.7, where the zero duration repeats the previous time; an empty list
// gives just {0}.
TEST(RCAnimationImageViewTest, KeyTimesAreTheRunningSumsOverThePeriod) {
    EXPECT_EQ(Animation_RCAnimationImageView::keyTimes({}, 7), std::vector<double>{0});
    EXPECT_EQ(Animation_RCAnimationImageView::keyTimes({1, 0, 2.5}, 5), (std::vector<double>{0, 0.2, 0.2, 0.7}));
    // A view built in code has no animation view, and setupAnimations must leave it that way
    // without failing.
    RCAnimationImageView plain;
    plain.setupAnimations();  // made in code: no animation view, nothing happens
    EXPECT_EQ(plain.animationView(), nullptr);
}

}  // namespace

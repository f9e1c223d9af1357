/*
 * Drives windows and view controllers through their lifecycle on the virtual clock: root
 * controllers following their window, key status and levels, presenting and dismissing, alerts,
 * animated presentations while LiveAnimation is on, and first responders. ProbeController logs
 * each lifecycle callback by name. take() hands back the log and clears it, so each check sees
 * only the calls made since the previous one. The fixture's TearDown hides every window the
 * application still lists before the base fixture resets the screen and device.
 */
#include <gtest/gtest.h>

#include "platform/ui/UITestFixture.h"
#include "platform/ui/animation/Layer.h"
#include "platform/ui/animation/LiveAnimation.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using memorant_test::UITest;

namespace {

// Records its lifecycle calls.
class ProbeController : public ViewController {
public:
    // Lifecycle callbacks in the order they arrive, appended by the overrides below.
    std::vector<std::string> calls;
    void loadView() override {
        calls.push_back("loadView");
        // Calls the base so the controller still gets its view; this override only records the
        // name.
        ViewController::loadView();
    }
    void viewDidLoad() override { calls.push_back("viewDidLoad"); }
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
    // Off by default, so that layout callbacks, which any drain of the main loop may trigger, do
    // not mix into the lifecycle checks.
    bool recordsLayout = false;
    void viewWillLayoutSubviews() override {
        if (recordsLayout) calls.push_back("willLayout");
    }
    void viewDidLayoutSubviews() override {
        if (recordsLayout) calls.push_back("didLayout");
    }
    // Swaps in an empty list and returns the old one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

}  // namespace

class WindowAndControllerTest : public UITest {
protected:
    void TearDown() override {
        // Windows a test has shown would otherwise still be listed by the shared Application when
        // the next test starts.
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        UITest::TearDown();
    }
};

TEST_F(WindowAndControllerTest, RootControllerFollowsItsWindow) {
    auto root = std::make_shared<ProbeController>();
    root->recordsLayout = true;
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->setRootViewController(root);
    // Setting the root loads its view at once, sized to the window's 320×480 frame, before
    // anything appears.
    EXPECT_EQ((Calls{"loadView", "viewDidLoad"}), root->take());
    EXPECT_EQ(Rect(0, 0, 320, 480), root->view()->frame());
    window->makeKeyAndVisible();
    // Appearance follows the window being shown; the layout callbacks come only when the main loop
    // runs.
    EXPECT_EQ((Calls{"willAppear", "didAppear"}), root->take());
    EXPECT_TRUE(root->isVisible());
    memorant_test::drainMainLoop();
    EXPECT_EQ((Calls{"willLayout", "didLayout"}), root->take());
    window->setHidden(true);
    // Hiding the window makes the root disappear.
    EXPECT_EQ((Calls{"willDisappear", "didDisappear"}), root->take());
    root->view();  // loaded once only
    // Asking for the view again does not reload it.
    EXPECT_TRUE(root->take().empty());
}

TEST_F(WindowAndControllerTest, KeyWindowAndLevels) {
    auto main = std::make_shared<Window>();
    auto overlay = std::make_shared<Window>();
    overlay->setWindowLevel(kWindowLevelAlert);
    main->makeKeyAndVisible();
    overlay->makeKeyAndVisible();
    main->makeKeyWindow();
    EXPECT_TRUE(main->isKeyWindow());
    EXPECT_FALSE(overlay->isKeyWindow());
    // Making main key again moves key status without changing the list, which still reads main,
    // then overlay.
    EXPECT_EQ((std::vector<std::shared_ptr<Window>>{main, overlay}), Application::shared().windows());
    // Hiding the key window hands key status to the topmost one left.
    main->setHidden(true);
    // Key status passes to overlay, the one window still shown.
    EXPECT_EQ(overlay, Application::shared().keyWindow());
    overlay.reset();
    // Dropping the test's last reference to overlay leaves no key window and an empty list, so the
    // application does not keep windows alive.
    EXPECT_EQ(nullptr, Application::shared().keyWindow());
    EXPECT_TRUE(Application::shared().windows().empty());
}

TEST_F(WindowAndControllerTest, PresentingAndDismissingTakeTheirTimeOnTheClock) {
    auto root = std::make_shared<ProbeController>();
    auto window = std::make_shared<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    memorant_test::drainMainLoop();
    root->take();

    auto modal = std::make_shared<ProbeController>();
    modal->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    int presented = 0;
    root->presentViewController(modal, true, [&] { ++presented; });
    // An animated present loads the modal and starts both sides' transitions at once: willAppear
    // on the modal and willDisappear on the root. The did-callbacks wait for the clock.
    EXPECT_EQ((Calls{"loadView", "viewDidLoad", "willAppear"}), modal->take());
    EXPECT_EQ((Calls{"willDisappear"}), root->take());
    EXPECT_EQ(modal, root->presentedViewController());
    EXPECT_EQ(root, modal->presentingViewController());
    // The presented view goes into the presenter's window at once.
    EXPECT_EQ(window.get(), modal->view()->window());
    EXPECT_TRUE(modal->isBeingPresented());
    advance(0.2);
    EXPECT_EQ(0, presented);
    advance(0.1);
    // Nothing completes at 0.2 s. By 0.3 s the transition is done, the completion has run once,
    // and both did-callbacks have arrived.
    EXPECT_EQ(1, presented);
    EXPECT_EQ((Calls{"didAppear"}), modal->take());
    EXPECT_EQ((Calls{"didDisappear"}), root->take());

    // Only one at a time; a controller off screen presents nothing.
    root->presentViewController(std::make_shared<ViewController>(), false);
    std::make_shared<ViewController>()->presentViewController(std::make_shared<ViewController>(), false);
    memorant_test::drainMainLoop();
    // A second present while one is already showing, and a present from a controller with no
    // window, both leave the existing modal in place.
    EXPECT_EQ(modal, root->presentedViewController());

    // A presented controller asks its presenter to dismiss it.
    auto top = std::make_shared<ProbeController>();
    modal->presentViewController(top, false);
    memorant_test::drainMainLoop();
    // Dismissing from top goes to its presenter, modal, which is itself still presented by root.
    top->dismissViewController(false);
    memorant_test::drainMainLoop();
    EXPECT_EQ(nullptr, modal->presentedViewController());
    EXPECT_EQ(modal, root->presentedViewController());

    // Dismissing from the root takes everything above it.
    modal->presentViewController(top, false);
    memorant_test::drainMainLoop();
    modal->take();
    top->take();
    int dismissed = 0;
    // Dismissing from root takes away both top and modal, and by the time the completion runs root
    // presents nothing.
    root->dismissViewController(false, [&] {
        ++dismissed;
        EXPECT_EQ(nullptr, root->presentedViewController());
    });
    EXPECT_EQ((Calls{"willDisappear"}), top->take());
    // Both presented controllers get willDisappear synchronously even without animation.
    // didDisappear, the completion and root's reappearance all come on the main loop.
    EXPECT_EQ((Calls{"willDisappear"}), modal->take());
    memorant_test::drainMainLoop();
    EXPECT_EQ(1, dismissed);
    EXPECT_EQ((Calls{"didDisappear"}), top->take());
    EXPECT_EQ((Calls{"didDisappear"}), modal->take());
    EXPECT_EQ((Calls{"willAppear", "didAppear"}), root->take());
    // After dismissal the modal's view has left the window and both presentation links are
    // cleared.
    EXPECT_EQ(nullptr, modal->view()->window());
    EXPECT_EQ(nullptr, modal->presentingViewController());
    EXPECT_EQ(nullptr, modal->presentedViewController());
}

TEST_F(WindowAndControllerTest, AlertActionRunsItsHandlerOnceTheAlertIsGone) {
    auto root = std::make_shared<ViewController>();
    auto window = std::make_shared<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto alert = AlertController::alertControllerWithTitle("Title", "Message", AlertControllerStyle::Alert);
    std::vector<std::string> handled;
    auto disabled = AlertAction::actionWithTitle("Later", AlertActionStyle::Default,
                                                 [&](AlertAction&) { handled.push_back("Later"); });
    // A disabled action cannot be tapped.
    disabled->setEnabled(false);
    alert->addAction(disabled);
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default, [&](AlertAction& action) {
        handled.push_back(*action.title());
        EXPECT_EQ(nullptr, root->presentedViewController());
    }));
    alert->addAction(AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel));
    root->presentViewController(alert, true);
    EXPECT_EQ(alert, UIDriver::presentedAlert());

    // Tapping the disabled action or a title that has no action fails; only OK succeeds.
    EXPECT_FALSE(UIDriver::tapAlertAction(*alert, "Later"));
    EXPECT_FALSE(UIDriver::tapAlertAction(*alert, "Missing"));
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "OK"));
    // A second tap while it goes away does nothing.
    UIDriver::tapAlertAction(*alert, "Cancel");
    EXPECT_TRUE(handled.empty());
    advance(ViewController::kTransitionDuration);
    // Handlers wait for the dismissal transition: only after kTransitionDuration does OK's handler
    // run, and by then root presents nothing.
    EXPECT_EQ(std::vector<std::string>{"OK"}, handled);
    EXPECT_EQ(nullptr, UIDriver::presentedAlert());
}

TEST_F(WindowAndControllerTest, AWatchedPresentationMovesUntilItEnds) {
    // A screen someone watches: the presentation moves over its time, as the
    // dismissal does, instead of standing still until it ends.
    LiveAnimation::setEnabled(true);
    // Turns LiveAnimation off again when the test returns, including an early return through a
    // failed ASSERT.
    struct Off {
        ~Off() { LiveAnimation::setEnabled(false); }
    } off;
    auto root = std::make_shared<ViewController>();
    auto window = std::make_shared<Window>(Rect(0, 0, 400, 800));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    memorant_test::drainMainLoop();

    // A full-screen view slides up from below the window into its place.
    auto modal = std::make_shared<ViewController>();
    modal->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    root->presentViewController(modal, true);
    const Layer& layer = modal->view()->layer();
    const double resting = layer.position().y;
    const auto presentedY = [&] { return std::get<Point>(*layer.presentationValueForKey("position")).y; };
    // Right after presenting, the modal's presented position is one window height (800) below its
    // resting place.
    EXPECT_DOUBLE_EQ(resting + 800, presentedY());
    advance(ViewController::kTransitionDuration / 2);
    // Halfway through it lies strictly between the two; at the end it rests in place and the
    // presentation is over.
    EXPECT_GT(presentedY(), resting);
    EXPECT_LT(presentedY(), resting + 800);
    advance(ViewController::kTransitionDuration / 2);
    EXPECT_DOUBLE_EQ(resting, presentedY());
    EXPECT_FALSE(modal->isBeingPresented());

    // An alert fades in over it; dismissed at once, it fades from where it is.
    auto alert = AlertController::alertControllerWithTitle("Title", "Message", AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
    modal->presentViewController(alert, true);
    const Layer& faded = alert->view()->layer();
    // The alert starts fully transparent and is opaque after one transition duration.
    EXPECT_DOUBLE_EQ(0, faded.presentationDouble("opacity"));
    advance(ViewController::kTransitionDuration);
    EXPECT_DOUBLE_EQ(1, faded.presentationDouble("opacity"));

    // Not watched: nothing moves, and the transition takes its time all the same.
    LiveAnimation::setEnabled(false);
    alert->dismissViewController(false);
    // The unanimated dismissal is finished once the loop drains, so the modal can present again.
    memorant_test::drainMainLoop();
    auto unwatched = AlertController::alertControllerWithTitle("Title", "Message", AlertControllerStyle::Alert);
    modal->presentViewController(unwatched, true);
    // With LiveAnimation off, the alert shows at full opacity at once, yet it still counts as
    // being presented until the transition time has passed.
    EXPECT_DOUBLE_EQ(1, unwatched->view()->layer().presentationDouble("opacity"));
    EXPECT_TRUE(unwatched->isBeingPresented());
    advance(ViewController::kTransitionDuration);
    EXPECT_FALSE(unwatched->isBeingPresented());

    // A popover fades in where it hangs, as an alert does.
    unwatched->dismissViewController(false);
    memorant_test::drainMainLoop();
    LiveAnimation::setEnabled(true);
    auto popover = std::make_shared<ViewController>();
    popover->setModalPresentationStyle(ModalPresentationStyle::Popover);
    popover->popoverPresentationController()->setSourceView(modal->view());
    modal->presentViewController(popover, true);
    const Layer& hanging = popover->view()->layer();
    EXPECT_DOUBLE_EQ(0, hanging.presentationDouble("opacity"));
    // The popover's presented position equals its model position, so it does not slide; only its
    // opacity moves from 0 to 1.
    EXPECT_DOUBLE_EQ(hanging.position().y, std::get<Point>(*hanging.presentationValueForKey("position")).y);
    advance(ViewController::kTransitionDuration);
    EXPECT_DOUBLE_EQ(1, hanging.presentationDouble("opacity"));
}

TEST_F(WindowAndControllerTest, FirstResponderNeedsAWindowAndOneAtATime) {
    auto window = std::make_shared<Window>();
    auto first = std::make_shared<TextField>(Rect(0, 0, 100, 30));
    auto second = std::make_shared<TextField>(Rect(0, 40, 100, 30));
    // A text field outside any window cannot become first responder.
    EXPECT_FALSE(first->becomeFirstResponder());
    window->addSubview(first);
    window->addSubview(second);
    EXPECT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_TRUE(second->becomeFirstResponder());
    // A window has one first responder at a time: when second takes it, first stops editing.
    EXPECT_FALSE(first->isEditing());
    EXPECT_EQ(second.get(), window->firstResponder());
    // Leaving the window ends editing.
    second->removeFromSuperview();
    EXPECT_FALSE(second->isEditing());
    // Removing the first responder from its window ends editing and clears the window's first
    // responder.
    EXPECT_EQ(nullptr, window->firstResponder());
}

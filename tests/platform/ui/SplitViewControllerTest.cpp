/*
 * Tests how SplitViewController collapses and expands as the device idiom switches between pad and
 * phone. The fixture builds a primary navigation with the list at its root and a detail navigation
 * with the editor at its root, shown in a 1000 by 700 window. SplitLog writes the delegate's asks
 * into the same CallLog that the probes fill with appearance lines, so their relative order can be
 * checked. The idiom is set before show so the split starts expanded, and useIdiom drains the main
 * loop so the collapse or expansion completes before the checks.
 */
#include <gtest/gtest.h>

#include "platform/ui/ControllerProbe.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// Records what the split view asks and answers as told.
class SplitLog : public SplitViewControllerDelegate {
public:
    explicit SplitLog(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    // Logs the pair by title, with "?" where a title is missing. Returning true makes the split
    // drop the secondary instead of pushing it onto the primary.
    bool collapseSecondaryViewController(SplitViewController&, ViewController& secondary,
                                         ViewController& primary) override {
        log_->add("collapse " + secondary.title().value_or("?") + " onto " + primary.title().value_or("?"));
        return handlesCollapse;
    }
    // Returns separated, which is null by default. With null, the default expansion pops the
    // detail back out, or a primary that separates itself is asked.
    std::shared_ptr<ViewController> separateSecondaryViewController(SplitViewController&,
                                                                    ViewController& primary) override {
        log_->add("separate from " + primary.title().value_or("?"));
        return separated;
    }
    bool handlesCollapse = false;
    std::shared_ptr<ViewController> separated;

private:
    std::shared_ptr<CallLog> log_;
};

// A primary that makes its own secondary on expanding.
class OwnSecondaryPrimary : public Probe<NavigationController>, public SplitViewPrimaryController {
public:
    using Probe<NavigationController>::Probe;
    // Counts the asks so the test can check the primary is asked once, after the delegate gives
    // nothing.
    std::shared_ptr<ViewController> separateSecondaryViewController(SplitViewController&) override {
        ++asked;
        return fresh;
    }
    int asked = 0;
    std::shared_ptr<ViewController> fresh;
};

}  // namespace

class SplitViewControllerTest : public UITest {
protected:
    void TearDown() override {
        // Hides every application window so none stays visible into the next test.
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        UITest::TearDown();
    }

    // The split view of the primary navigation (list at its root) and the
    // detail navigation (editor at its root), shown in a window.
    void show(std::shared_ptr<NavigationController> primaryNavigation = nullptr) {
        // With no navigation passed in, a fresh one is built around the list. Its title "Primary"
        // appears in the delegate's log lines.
        primary = primaryNavigation ? primaryNavigation : std::make_shared<NavigationController>(list);
        primary->setTitle("Primary");
        split->setViewControllers({primary, detail});
        split->setDelegate(delegate);
        window->setRootViewController(split);
        window->makeKeyAndVisible();
        drainMainLoop();
    }

    static void useIdiom(UserInterfaceIdiom idiom) {
        Device::current().setUserInterfaceIdiom(idiom);
        drainMainLoop();
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<SplitLog> delegate = std::make_shared<SplitLog>(log);
    std::shared_ptr<Probe<>> list = std::make_shared<Probe<>>("List", log);
    std::shared_ptr<Probe<>> editor = std::make_shared<Probe<>>("Editor", log);
    // Members initialise in declaration order, so log and editor already exist when this lambda
    // builds the detail navigation.
    std::shared_ptr<Probe<NavigationController>> detail = [this] {
        auto d = std::make_shared<Probe<NavigationController>>("Detail", log);
        d->setViewControllers({editor}, false);
        return d;
    }();
    std::shared_ptr<NavigationController> primary;
    std::shared_ptr<SplitViewController> split = std::make_shared<SplitViewController>();
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 1000, 700));
};

TEST_F(SplitViewControllerTest, ExpandedShowsBothColumnsAsTheDisplayModeSays) {
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    show();
    EXPECT_FALSE(split->isCollapsed());
    ASSERT_EQ(2u, split->viewControllers().size());
    EXPECT_EQ(detail, split->viewControllers()[1]);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(split, enclosingSplitViewController(*editor));
    EXPECT_EQ(split, enclosingSplitViewController(*list));
    EXPECT_EQ(nullptr, enclosingSplitViewController(*split));
    log->take();

    struct Case {
        SplitViewControllerDisplayMode mode;
        // An empty frame marks a mode in which the list is off screen.
        Rect primaryFrame;  // empty: off screen
        Rect secondaryFrame;
    };
    const Case cases[] = {
        {SplitViewControllerDisplayMode::OneBesideSecondary, Rect(0, 0, 320, 700), Rect(320, 0, 680, 700)},
        {SplitViewControllerDisplayMode::SecondaryOnly, Rect(), Rect(0, 0, 1000, 700)},
        {SplitViewControllerDisplayMode::OneOverSecondary, Rect(0, 0, 320, 700), Rect(0, 0, 1000, 700)},
        {SplitViewControllerDisplayMode::Automatic, Rect(0, 0, 320, 700), Rect(320, 0, 680, 700)},
    };
    // The values callers pass on as numbers.
    EXPECT_EQ(2, static_cast<int>(SplitViewControllerDisplayMode::OneBesideSecondary));
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        split->setPreferredDisplayMode(c.mode);
        drainMainLoop();
        EXPECT_EQ(c.mode, split->preferredDisplayMode());
        // A frame is only compared when the primary is on screen.
        EXPECT_EQ(!c.primaryFrame.isEmpty(), list->isVisible());
        if (!c.primaryFrame.isEmpty()) {
            EXPECT_EQ(c.primaryFrame, primary->view()->frame());
        }
        EXPECT_EQ(c.secondaryFrame, detail->view()->frame());
        EXPECT_TRUE(editor->isVisible());
    }
    // Going off screen and back with the mode: the list comes back once.
    EXPECT_EQ((Lines{"List.willDisappear", "List.didDisappear", "List.willAppear", "List.didAppear"}), log->take());
}

TEST_F(SplitViewControllerTest, ByDefaultCollapsingPushesTheDetailAndExpandingPopsItBack) {
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    show();
    log->take();

    // On phone the delegate answers false, so the detail is pushed onto the primary, leaving one
    // view controller in the split.
    useIdiom(UserInterfaceIdiom::Phone);
    EXPECT_TRUE(split->isCollapsed());
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ("collapse Detail onto Primary", log->take().front());
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{primary}, split->viewControllers());
    ASSERT_EQ(2u, primary->viewControllers().size());
    EXPECT_EQ(detail, primary->topViewController());
    EXPECT_EQ(primary, detail->parentViewController());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(list->isVisible());
    // Collapsed, the primary fills the whole window.
    EXPECT_EQ(window->bounds(), primary->view()->frame());

    useIdiom(UserInterfaceIdiom::Pad);
    EXPECT_FALSE(split->isCollapsed());
    ASSERT_FALSE(log->lines.empty());
    // On expanding, the delegate returns null, and the detail is popped from the primary stack and
    // made the secondary again.
    EXPECT_EQ("separate from Primary", log->take().front());
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{primary, detail}), split->viewControllers());
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{list}, primary->viewControllers());
    // The pop's end does not take the detail from its new parent.
    drainMainLoop();
    EXPECT_EQ(split, detail->parentViewController());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Rect(320, 0, 680, 700), detail->view()->frame());
}

TEST_F(SplitViewControllerTest, ADelegateThatHandlesTheCollapseDropsTheDetailAndGivesANewOne) {
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    show();
    // When the delegate takes the collapse, the detail is dropped, with no parent and its editor
    // not visible.
    delegate->handlesCollapse = true;
    useIdiom(UserInterfaceIdiom::Phone);
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{list}, primary->viewControllers());
    EXPECT_EQ(nullptr, detail->parentViewController());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(list->isVisible());

    auto fresh = std::make_shared<Probe<>>("Fresh", log);
    // On the next expansion the delegate's fresh controller becomes the secondary.
    delegate->separated = fresh;
    useIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{primary, fresh}), split->viewControllers());
    EXPECT_TRUE(fresh->isVisible());
}

TEST_F(SplitViewControllerTest, APrimaryThatSeparatesItselfIsAskedWhenTheDelegateGivesNothing) {
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    auto own = std::make_shared<OwnSecondaryPrimary>("Own", log);
    own->setViewControllers({list}, false);
    show(own);
    // The delegate takes the collapse and later separates nothing, so the primary's own method
    // supplies the secondary.
    delegate->handlesCollapse = true;
    useIdiom(UserInterfaceIdiom::Phone);

    own->fresh = std::make_shared<Probe<>>("Fresh", log);
    useIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ(1, own->asked);
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{own, own->fresh}), split->viewControllers());

    // Nothing to separate: one column of the primary, not collapsed.
    useIdiom(UserInterfaceIdiom::Phone);
    // With neither the delegate nor the primary giving a secondary, the split expands to one
    // column holding only the primary, filling the window.
    own->fresh = nullptr;
    useIdiom(UserInterfaceIdiom::Pad);
    EXPECT_FALSE(split->isCollapsed());
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{own}, split->viewControllers());
    EXPECT_EQ(window->bounds(), own->view()->frame());
}

TEST_F(SplitViewControllerTest, ShownInACompactWidthItCollapsesBeforeItAppears) {
    // No pad idiom is set here, so the split is shown in a compact width.
    log->take();
    show();
    EXPECT_TRUE(split->isCollapsed());
    const Lines lines = log->take();
    // Asked before anything appears.
    auto asked = std::find(lines.begin(), lines.end(), "collapse Detail onto Primary");
    ASSERT_NE(lines.end(), asked);
    EXPECT_LT(asked, std::find(lines.begin(), lines.end(), "Editor.willAppear"));
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "collapse Detail onto Primary"));
    EXPECT_EQ(detail, primary->topViewController());
    EXPECT_TRUE(editor->isVisible());
    // The editor appears once, on top of the stack.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Editor.didAppear"));

    // A secondary set while collapsed is collapsed at once.
    auto other = std::make_shared<Probe<NavigationController>>("Other", log);
    delegate->handlesCollapse = true;
    // A secondary set while collapsed is passed straight to the delegate. Since the delegate takes
    // the collapse, other is dropped and gets no parent.
    split->setViewControllers({primary, other});
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{primary}, split->viewControllers());
    EXPECT_EQ(nullptr, other->parentViewController());
}

// Collapsed, the detail's bar is the one on screen: a tap where its items
// are drawn reaches them (no bar of the primary lies over them), and its back
// button at its root goes back to the list. Expanded again, it has no back.
TEST_F(SplitViewControllerTest, CollapsedTheDetailsOwnBarTakesTapsAndGoesBackToTheList) {
    int added = 0;
    // Each tap on Add adds 1 and each tap on Next adds 10, so a total of 11 shows each item was
    // tapped exactly once.
    auto add = BarButtonItem::withSystemItem(BarButtonSystemItem::Add, [&](BarButtonItem&) { ++added; });
    list->setTitle("List");
    editor->navigationItem().setRightBarButtonItems({add}, false);
    show();
    ASSERT_TRUE(split->isCollapsed());
    ASSERT_EQ(detail, primary->topViewController());
    drainMainLoop();

    // The bar's items change while it is shown: the new one takes the tap.
    auto next = BarButtonItem::withTitle("Next", BarButtonItemStyle::Plain, [&](BarButtonItem&) { added += 10; });
    editor->navigationItem().setRightBarButtonItems({add, next}, false);
    for (const auto& item : {add, next}) {
        auto view = item->view();
        ASSERT_TRUE(view && view->window());
        // A nullptr target converts the centre of the item's view into window coordinates for the
        // tap.
        UIDriver::tap(*window, view->convertPointToView(view->bounds().center(), nullptr));
    }
    EXPECT_EQ(11, added);

    // Collapsed, the detail sits on the primary stack, so its bar offers a back button even at its
    // root.
    auto back = detail->navigationBar()->backButtonItem();
    ASSERT_TRUE(back);
    auto view = back->view();
    UIDriver::tap(*window, view->convertPointToView(view->bounds().center(), nullptr));
    // After the pop animation the stack is back to the list alone, with the primary's bar visible.
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(std::vector<std::shared_ptr<ViewController>>{list}, primary->viewControllers());
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(primary->navigationBar()->isHidden());

    // The detail is pushed again without animation, so the following expansion has a secondary to
    // separate.
    primary->pushViewController(detail, false);
    drainMainLoop();
    useIdiom(UserInterfaceIdiom::Pad);
    advance(ViewController::kTransitionDuration);
    ASSERT_FALSE(split->isCollapsed());
    // Once expanded, the detail is a column of its own, and its bar loses the back button.
    EXPECT_EQ(nullptr, detail->navigationBar()->backButtonItem());
}

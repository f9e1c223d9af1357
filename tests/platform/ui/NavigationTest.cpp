#include <gtest/gtest.h>

#include "platform/ui/ControllerProbe.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace memorant_test;

class NavigationTest : public UITest {
protected:
    void TearDown() override {
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        UITest::TearDown();
    }

    // A navigation controller with A at the root, shown in a window.
    void show() {
        navigation = std::make_shared<NavigationController>(a);
        navigation->setDelegate(delegate);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        drainMainLoop();
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<NavigationLog> delegate = std::make_shared<NavigationLog>(log);
    std::shared_ptr<Probe<>> a = std::make_shared<Probe<>>("A", log);
    std::shared_ptr<Probe<>> b = std::make_shared<Probe<>>("B", log);
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window = std::make_shared<Window>();
};

TEST_F(NavigationTest, PushAndPopCallTheLifecycleInOrder) {
    show();
    EXPECT_EQ((Lines{"A.willMove", "A.didMove", "A.didLoad", "A.willAppear", "A.didAppear"}), log->take());

    // Animated push: the will-callbacks now, the rest after the transition.
    navigation->pushViewController(b, true);
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{a, b}), navigation->viewControllers());
    EXPECT_EQ((Lines{"B.willMove", "B.didLoad", "willShow B", "A.willDisappear", "B.willAppear"}), log->take());
    advance(0.29);
    EXPECT_TRUE(log->take().empty());
    advance(0.01);
    EXPECT_EQ((Lines{"A.didDisappear", "B.didAppear", "B.didMove", "didShow B"}), log->take());
    EXPECT_EQ(navigation, b->navigationController());
    EXPECT_EQ(navigation->view().get(), b->view()->superview());
    EXPECT_EQ(nullptr, a->view()->superview());
    EXPECT_EQ(b, UIDriver::visibleViewController(*window));

    // The back button is titled after A and pops, animated.
    auto back = navigation->navigationBar()->backButtonItem();
    ASSERT_NE(nullptr, back);
    EXPECT_EQ("A", back->title());
    ASSERT_TRUE(UIDriver::tapBackButton(*navigation));
    EXPECT_EQ((Lines{"B.willMove(nil)", "willShow A", "B.willDisappear", "A.willAppear"}), log->take());
    advance(0.3);
    EXPECT_EQ((Lines{"B.didDisappear", "A.didAppear", "B.didMove(nil)", "didShow A"}), log->take());
    EXPECT_EQ(nullptr, b->parentViewController());
    EXPECT_EQ(nullptr, navigation->navigationBar()->backButtonItem());

    // Not animated: the rest comes on the next pass of the main loop.
    navigation->pushViewController(b, false);
    log->take();
    drainMainLoop();
    EXPECT_EQ((Lines{"A.didDisappear", "B.didAppear", "B.didMove", "didShow B"}), log->take());
    // Popping at the root does nothing; popping to root returns what left.
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{b}), navigation->popToRootViewControllerAnimated(false));
    EXPECT_EQ(nullptr, navigation->popViewControllerAnimated(false));
    drainMainLoop();
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{a}), navigation->viewControllers());
}

// Animated, a push slides the new view in from the trailing edge over the old
// one and a pop slides the top one out over the one below; both rest where
// the stack puts them.
TEST_F(NavigationTest, AnimatedPushAndPopSlideTheViews) {
    Screen::main().setBounds(Rect(0, 0, 390, 844));
    show();
    const Rect whole = navigation->view()->bounds();
    const auto shownX = [](View& view) {
        const auto at = view.layer().presentationValueForKey("position");
        return std::get<Point>(*at).x - view.bounds().size.width / 2;
    };
    navigation->pushViewController(b, true);
    advance(0.15);
    EXPECT_GT(shownX(*b->view()), 0);
    EXPECT_LT(shownX(*b->view()), whole.size.width);
    EXPECT_LT(shownX(*a->view()), 0);
    advance(0.15);
    EXPECT_EQ(whole, b->view()->frame());

    navigation->popViewControllerAnimated(true);
    const auto& subviews = navigation->view()->subviews();
    const auto order = [&](const View* v) { return std::find_if(subviews.begin(), subviews.end(), [&](auto& s) { return s.get() == v; }); };
    EXPECT_LT(order(a->view().get()), order(b->view().get()));  // the leaving one on top
    advance(0.15);
    EXPECT_GT(shownX(*b->view()), 0);
    EXPECT_LT(shownX(*a->view()), 0);
    advance(0.15);
    EXPECT_EQ(whole, a->view()->frame());
    EXPECT_EQ(nullptr, b->view()->superview());
}

TEST_F(NavigationTest, APushDuringATransitionFinishesItFirst) {
    show();
    auto c = std::make_shared<Probe<>>("C", log);
    navigation->pushViewController(b, true);
    log->take();
    navigation->pushViewController(c, true);
    EXPECT_EQ((Lines{"C.willMove", "A.didDisappear", "B.didAppear", "B.didMove", "didShow B", "C.didLoad", "willShow C",
                     "B.willDisappear", "C.willAppear"}),
              log->take());
    advance(0.3);
    EXPECT_EQ((Lines{"B.didDisappear", "C.didAppear", "C.didMove", "didShow C"}), log->take());
    // The earlier transition's timer does not finish the later one twice.
    advance(1);
    EXPECT_TRUE(log->take().empty());
}

TEST_F(NavigationTest, OffScreenTheStackChangesAndTheTopAppearsWithTheController) {
    navigation = std::make_shared<NavigationController>(a);
    EXPECT_EQ(navigation, a->navigationController());  // a child from the start
    EXPECT_EQ((Lines{"A.willMove", "A.didMove"}), log->take());
    navigation->pushViewController(b, false);
    EXPECT_EQ((Lines{"B.willMove", "B.didMove"}), log->take());
    window->setRootViewController(navigation);
    log->take();
    window->makeKeyAndVisible();
    EXPECT_EQ((Lines{"B.willAppear", "B.didAppear"}), log->take());
    EXPECT_FALSE(a->isViewLoaded());
}

TEST_F(NavigationTest, SwipeBackFollowsTheGesturesEnabledFlag) {
    show();
    navigation->pushViewController(b, false);
    drainMainLoop();
    navigation->interactivePopGestureRecognizer()->setEnabled(false);
    EXPECT_FALSE(UIDriver::swipeBack(*navigation));
    drainMainLoop();
    EXPECT_EQ(b, navigation->topViewController());
    navigation->interactivePopGestureRecognizer()->setEnabled(true);
    EXPECT_TRUE(UIDriver::swipeBack(*navigation));
    advance(0.3);
    EXPECT_EQ(a, navigation->topViewController());
    // At the root a swipe pops nothing.
    UIDriver::swipeBack(*navigation);
    advance(0.3);
    EXPECT_EQ(a, navigation->topViewController());
}

TEST_F(NavigationTest, BarShowsTheTopItemAndItsButtonsPerState) {
    Screen::main().setBounds(Rect(0, 0, 390, 844));
    window->setSafeAreaInsets({47, 0, 34, 0});
    show();
    const auto& bar = navigation->navigationBar();
    EXPECT_EQ(Rect(0, 47, 390, 44), bar->frame());
    EXPECT_EQ("A", bar->titleLabel()->text());

    // Items set without animation: shown at once, no fade.
    int added = 0;
    auto add = BarButtonItem::withSystemItem(BarButtonSystemItem::Add, [&](BarButtonItem&) { ++added; });
    a->navigationItem().setRightBarButtonItem(add);
    EXPECT_EQ(nullptr, bar->layer().animationForKey("transition"));
    ASSERT_NE(nullptr, add->view());
    EXPECT_EQ(bar.get(), add->view()->superview());
    EXPECT_GT(add->view()->frame().minX(), 390 / 2);
    EXPECT_TRUE(UIDriver::tap(*add));
    add->setEnabled(false);
    EXPECT_FALSE(UIDriver::tap(*add));
    EXPECT_EQ(1, added);

    // The edit button toggles editing and its own title; set animated, the
    // bar fades its content.
    a->navigationItem().setLeftBarButtonItems({a->editButtonItem()}, true);
    auto fade = bar->layer().animationForKey("transition");
    ASSERT_NE(nullptr, fade);
    EXPECT_DOUBLE_EQ(NavigationBar::kBarAnimationDuration, fade->duration());
    EXPECT_EQ("Edit", a->editButtonItem()->title());
    ASSERT_TRUE(UIDriver::tap(*a->editButtonItem()));
    EXPECT_TRUE(a->isEditing());
    EXPECT_EQ("Done", a->editButtonItem()->title());

    // A title view takes the title's place; items of a controller below the
    // top are not shown and cannot be tapped.
    auto titleView = std::make_shared<View>(Rect(0, 0, 120, 30));
    b->navigationItem().setTitleView(titleView);
    navigation->pushViewController(b, false);
    drainMainLoop();
    EXPECT_EQ(bar.get(), titleView->superview());
    EXPECT_TRUE(bar->titleLabel()->isHidden());
    EXPECT_EQ(nullptr, add->view());
    add->setEnabled(true);
    EXPECT_FALSE(UIDriver::tap(*add));
    // An item hiding the back button leaves the left side empty.
    b->navigationItem().setHidesBackButton(true);
    EXPECT_EQ(nullptr, bar->backButtonItem());
}

TEST_F(NavigationTest, ToolbarShowsTheTopControllersItemsAndSlidesInAnimated) {
    show();
    int played = 0;
    auto play = BarButtonItem::withSystemItem(BarButtonSystemItem::Play, [&](BarButtonItem&) { ++played; });
    a->setToolbarItems({BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), play});
    EXPECT_TRUE(navigation->isToolbarHidden());
    EXPECT_FALSE(UIDriver::tap(*play));  // hidden

    navigation->setToolbarHidden(false, true);
    EXPECT_FALSE(navigation->toolbar()->isHidden());
    EXPECT_NE(nullptr, navigation->toolbar()->layer().animationForKey("position"));
    EXPECT_EQ(Rect(0, 844 - 44, 390, 44), navigation->toolbar()->frame());
    ASSERT_TRUE(UIDriver::tap(*play));
    EXPECT_EQ(1, played);
    // The play item sits at the right, past the flexible space.
    EXPECT_GT(play->view()->frame().minX(), 300);

    navigation->pushViewController(b, false);
    EXPECT_TRUE(navigation->toolbar()->items().empty());
    navigation->setToolbarHidden(true, false);
    EXPECT_TRUE(navigation->toolbar()->isHidden());
}

// A fade between two pictures alike shows nothing: bars given items that look
// as those they show do not fade, and a fade (recorded, never drawn) does not
// keep the screen counted as moving.
TEST_F(NavigationTest, BarsGivenItemsThatLookAsTheShownOnesDoNotFade) {
    show();
    const auto& bar = navigation->navigationBar();
    const auto& toolbar = navigation->toolbar();
    auto titled = [](const char* title) { return BarButtonItem::withTitle(title, BarButtonItemStyle::Plain); };
    auto symbol = [] {
        return BarButtonItem::withImage(Image::systemImageNamed("chevron.down"), BarButtonItemStyle::Plain);
    };
    const auto settled = [&] {
        advance(1);
        return !bar->layer().animationForKey("transition") && !toolbar->layer().animationForKey("transition");
    };
    toolbar->setItems({titled("Memorize"), symbol()}, true);
    a->navigationItem().setRightBarButtonItems({titled("Share"), symbol()}, true);
    EXPECT_NE(nullptr, toolbar->layer().animationForKey("transition"));
    EXPECT_NE(nullptr, bar->layer().animationForKey("transition"));
    EXPECT_LE(Layer::animatingUntil(), currentMediaTime());
    ASSERT_TRUE(settled());

    // New items, alike: no fade.
    toolbar->setItems({titled("Memorize"), symbol()}, true);
    a->navigationItem().setRightBarButtonItems({titled("Share"), symbol()}, true);
    EXPECT_TRUE(settled());
    EXPECT_EQ("Memorize", toolbar->items().front()->title());

    // What differs fades: a title, a state, an item fewer, a picture.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool onToolbar;
    };
    auto off = titled("Memorize");
    off->setEnabled(false);
    const Case cases[] = {
        {"another title",
         [&] {
             toolbar->setItems({titled("Study"), symbol()}, true);
         },
         true},
        {"an item turned off",
         [&] {
             toolbar->setItems({off, symbol()}, true);
         },
         true},
        {"an item fewer", [&] { a->navigationItem().setRightBarButtonItems({titled("Share")}, true); }, false},
        {"another picture",
         [&] {
             a->navigationItem().setRightBarButtonItems(
                 {titled("Share"),
                  BarButtonItem::withImage(Image::systemImageNamed("chevron.up"), BarButtonItemStyle::Plain)},
                 true);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const View& changed = c.onToolbar ? static_cast<const View&>(*toolbar) : *bar;
        EXPECT_NE(nullptr, changed.layer().animationForKey("transition"));
        ASSERT_TRUE(settled());
    }
}

TEST_F(NavigationTest, TraitChangesAndMemoryWarningsReachEveryControllerOnScreen) {
    struct Traits : ViewController {
        std::vector<UserInterfaceStyle> previous;
        int warnings = 0;
        void traitCollectionDidChange(const std::optional<TraitCollection>& p) override {
            previous.push_back(p->userInterfaceStyle);
        }
        void didReceiveMemoryWarning() override { ++warnings; }
    };
    auto top = std::make_shared<Traits>();
    auto presented = std::make_shared<Traits>();
    navigation = std::make_shared<NavigationController>(top);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    navigation->presentViewController(presented, false);
    drainMainLoop();

    Screen::main().setUserInterfaceStyle(UserInterfaceStyle::Dark);
    Screen::main().setUserInterfaceStyle(UserInterfaceStyle::Dark);  // no change, no call
    Application::shared().didReceiveMemoryWarning();
    for (auto* c : {top.get(), presented.get()}) {
        EXPECT_EQ((std::vector<UserInterfaceStyle>{UserInterfaceStyle::Light}), c->previous);
        EXPECT_EQ(1, c->warnings);
    }
}

/*
 * Exercises the View tree against a virtual clock: the order of subviews and their layers,
 * coordinate conversion through bounds and transforms, hit testing, inherited tint and traits,
 * layout passes, and animations. Small View subclasses count the calls the platform makes to them.
 * Each test compares those counts before and after one change, because attaching to a window may
 * already have run layout. The UITest fixture puts the screen style, scale, bounds and device
 * idiom back after each test.
 */
#include <gtest/gtest.h>

#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/Window.h"

using memorant_test::UITest;

namespace {

// Counts what the platform tells a view.
class ProbeView : public View {
public:
    using View::View;
    // The counters start at zero and only grow, so tests read them as differences from a baseline
    // rather than as absolute values.
    int layouts = 0, tintChanges = 0, windowMoves = 0;
    // Set from window() on every move, so it reads null once the view has left its window.
    Window* lastWindow = nullptr;
    void layoutSubviews() override { ++layouts; }
    void tintColorDidChange() override { ++tintChanges; }
    void didMoveToWindow() override {
        ++windowMoves;
        lastWindow = window();
    }
};

// Takes a view out of its superview when it is laid out.
class RemovingView : public ProbeView {
public:
    using ProbeView::ProbeView;
    // The view to take out on the next layout. It is cleared afterwards, so later layouts remove
    // nothing.
    std::shared_ptr<View> victim;
    void layoutSubviews() override {
        ProbeView::layoutSubviews();
        if (victim) victim->removeFromSuperview();
        victim.reset();
    }
};

// Gives its child another width each time it is laid out.
class ResizingView : public ProbeView {
public:
    using ProbeView::ProbeView;
    std::shared_ptr<View> child;
    void layoutSubviews() override {
        ProbeView::layoutSubviews();
        // The base call has already incremented layouts, so the first layout gives width 11, the
        // second 12, and so on. The size differs each time, and that is what makes the child need
        // layout again.
        if (child) child->setFrame(Rect(0, 0, 10 + layouts, 10));
    }
};

// Collects raw pointers to the direct sublayers in order, so a layer with no view behind it can be
// compared alongside the views' layers.
std::vector<const Layer*> layersOf(const View& view) {
    std::vector<const Layer*> layers;
    for (const auto& l : view.layer().sublayers()) layers.push_back(l.get());
    return layers;
}

}  // namespace

class ViewTest : public UITest {};

TEST_F(ViewTest, SubviewsAndTheirLayersKeepOneOrder) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    auto decoration = Layer::layer();
    root->addSubview(a);
    root->layer().addSublayer(decoration);  // a layer that is no view's
    root->addSubview(b);
    root->insertSubview(c, 0);
    // c is inserted at index 0, so it goes before a and b. The loose decoration layer keeps its
    // slot between a's and b's layers, so view indices and layer indices differ.
    ASSERT_EQ((std::vector<std::shared_ptr<View>>{c, a, b}), root->subviews());
    EXPECT_EQ((std::vector<const Layer*>{&c->layer(), &a->layer(), decoration.get(), &b->layer()}), layersOf(*root));

    // Moving c above b gives a, b, c. Sending b to the back then gives b, a, c, and inserting a
    // below b restores a, b, c, with a's layer first.
    root->insertSubviewAbove(c, b.get());
    EXPECT_EQ((std::vector<std::shared_ptr<View>>{a, b, c}), root->subviews());
    root->sendSubviewToBack(b.get());
    root->insertSubviewBelow(a, b.get());
    EXPECT_EQ((std::vector<std::shared_ptr<View>>{a, b, c}), root->subviews());
    EXPECT_EQ(&a->layer(), layersOf(*root).front());

    // Moving a view to another parent takes it out of the first.
    auto other = std::make_shared<View>();
    // Adding b to another view takes it out of root first, so it is never in two subview lists.
    other->addSubview(b);
    EXPECT_EQ(other.get(), b->superview());
    EXPECT_EQ((std::vector<std::shared_ptr<View>>{a, c}), root->subviews());
    b->removeFromSuperview();
    EXPECT_EQ(nullptr, b->superview());
    // Removal also detaches the layer, not only the view link.
    EXPECT_EQ(nullptr, b->layer().superlayer());
    c->setTag(7);
    EXPECT_EQ(c.get(), root->viewWithTag(7));
}

TEST_F(ViewTest, GeometryAndConversions) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto scrolled = std::make_shared<View>(Rect(10, 20, 100, 100));
    scrolled->setBounds(Rect(30, 0, 100, 100));  // content moved 30 to the left
    auto child = std::make_shared<View>(Rect(40, 5, 10, 10));
    root->addSubview(scrolled);
    scrolled->addSubview(child);
    // The center comes from the frame: (10 + 100/2, 20 + 100/2) = (60, 70).
    EXPECT_EQ((Point{60, 70}), scrolled->center());
    // The child's origin (40, 5) lies in scrolled's bounds space, whose origin is (30, 0). In root
    // that becomes 40 - 30 + 10 = 20 and 5 - 0 + 20 = 25.
    EXPECT_EQ((Point{20, 25}), child->convertPointToView({0, 0}, root.get()));
    EXPECT_EQ((Point{0, 0}), child->convertPointFromView({20, 25}, root.get()));
    EXPECT_EQ((Point{0, 0}), root->convertPointToView({20, 25}, child.get()));

    // A transform moves the frame but not the bounds.
    child->setTransform(AffineTransform::scale(2, 2));
    // Scaling about the centre (45, 10) doubles the frame to 20×20 at (35, 0), while the bounds
    // stay 10×10.
    EXPECT_EQ(Rect(40, 5, 10, 10).size, child->bounds().size);
    EXPECT_EQ(Rect(35, 0, 20, 20), child->frame());
    // The child's (0, 0) is 5 left of and 5 above its centre. Scaled, that offset becomes 10,
    // giving (35, 0) in scrolled, then 35 - 30 + 10 = 15 and 0 + 20 = 20 in root.
    EXPECT_EQ((Point{15, 20}), child->convertPointToView({0, 0}, root.get()));
}

TEST_F(ViewTest, HitTestingSkipsWhatCannotBeTouched) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto panel = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto button = std::make_shared<View>(Rect(10, 10, 20, 20));
    root->addSubview(panel);
    panel->addSubview(button);
    // (15, 15) falls inside panel and inside button (10 to 30), so the deepest view wins. (40, 40)
    // is only in panel, (80, 80) only in root, and (150, 10) lies outside root, giving null.
    EXPECT_EQ(button.get(), root->hitTest({15, 15}));
    EXPECT_EQ(panel.get(), root->hitTest({40, 40}));
    EXPECT_EQ(root.get(), root->hitTest({80, 80}));
    EXPECT_EQ(nullptr, root->hitTest({150, 10}));

    struct Case {
        const char* what;
        std::function<void(View&)> change;
    } cases[] = {
        {"hidden", [](View& v) { v.setHidden(true); }},
        {"no interaction", [](View& v) { v.setUserInteractionEnabled(false); }},
        {"transparent", [](View& v) { v.setAlpha(0); }},
    };
    for (const auto& c : cases) {
        // Each probe covers the button exactly and is added last, so it is on top and wins until
        // its change is applied. After that the button underneath is found again, and removing the
        // probe keeps the cases independent.
        auto probe = std::make_shared<View>(Rect(10, 10, 20, 20));
        panel->addSubview(probe);
        EXPECT_EQ(probe.get(), root->hitTest({15, 15})) << c.what;
        c.change(*probe);
        EXPECT_EQ(button.get(), root->hitTest({15, 15})) << c.what;
        probe->removeFromSuperview();
    }
}

TEST_F(ViewTest, TintIsInheritedAndChangesAreAnnounced) {
    auto root = std::make_shared<View>();
    auto child = std::make_shared<ProbeView>();
    root->addSubview(child);
    // With no tint set anywhere, the default is system blue.
    EXPECT_EQ(Color::systemBlueColor(), child->tintColor());
    const int before = child->tintChanges;
    root->setTintColor(Color::redColor());
    EXPECT_EQ(Color::redColor(), child->tintColor());
    // Inheriting a new tint tells the child once.
    EXPECT_EQ(before + 1, child->tintChanges);
    child->setTintColor(Color::greenColor());
    root->setTintColor(Color::blueColor());  // the child keeps its own
    EXPECT_EQ(Color::greenColor(), child->tintColor());
    // The child's own green and the root's blue together add one more announcement, and the root's
    // colour no longer reaches the child.
    EXPECT_EQ(before + 2, child->tintChanges);
}

TEST_F(ViewTest, DynamicColoursFollowTheInterfaceStyle) {
    auto root = std::make_shared<View>();
    auto child = std::make_shared<View>();
    root->addSubview(child);
    const Color background = Color::systemBackgroundColor();
    EXPECT_EQ(UserInterfaceStyle::Light, child->traitCollection().userInterfaceStyle);
    // Dynamic colours resolve against the child's traits, which come from the screen's light style
    // here, so the system background is white.
    EXPECT_TRUE(memorant_test::colorNear(background.resolvedColor(child->traitCollection()), Color::whiteColor()));

    root->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    // An override on the root reaches the child's traits and turns the background black.
    EXPECT_TRUE(memorant_test::colorNear(background.resolvedColor(child->traitCollection()), Color::blackColor()));
    Screen::main().setUserInterfaceStyle(UserInterfaceStyle::Dark);
    root->setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    // A light override on the root beats the screen's dark style for every view under it.
    EXPECT_EQ(UserInterfaceStyle::Light, child->traitCollection().userInterfaceStyle);
    // Outside any view, the screen's style counts.
    EXPECT_TRUE(
        memorant_test::colorNear(Color::labelColor().resolvedColor(TraitCollection::current()), Color::whiteColor()));
    TraitCollection light;
    // A trait collection made current holds only inside the block, where the label colour resolves
    // with red component 0 instead of following the dark screen.
    light.performAsCurrent([&] { EXPECT_DOUBLE_EQ(0, Color::labelColor().red()); });

    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // Switching the idiom to pad gives a regular horizontal size class and a screen width of 820.
    // The fixture's TearDown puts the phone idiom and the screen bounds back.
    EXPECT_EQ(UserInterfaceSizeClass::Regular, child->traitCollection().horizontalSizeClass);
    EXPECT_EQ(820, Screen::main().bounds().size.width);
}

TEST_F(ViewTest, LayoutRunsOnceOnTheMainLoopForViewsInAWindow) {
    auto window = std::make_shared<Window>(Rect(0, 0, 100, 100));
    window->makeKeyAndVisible();
    auto view = std::make_shared<ProbeView>(Rect(0, 0, 10, 10));
    window->addSubview(view);
    // The added view is the last, topmost subview.
    EXPECT_EQ(view.get(), window->subviews().back().get());
    EXPECT_EQ(1, view->windowMoves);
    EXPECT_EQ(window.get(), view->lastWindow);
    // Layout does not run when the view is added but on the main loop, so at least one layout has
    // happened once the loop is drained.
    memorant_test::drainMainLoop();
    const int after = view->layouts;
    EXPECT_GE(after, 1);
    view->setNeedsLayout();
    view->setNeedsLayout();
    // Two setNeedsLayout calls made before the loop runs produce one layout, not two.
    memorant_test::drainMainLoop();
    EXPECT_EQ(after + 1, view->layouts);
    // A change of size asks for layout; a move does not.
    view->setFrame(Rect(5, 5, 10, 10));
    // A frame change that only moves the origin does not mark the view, so layoutIfNeeded does
    // nothing here. The width change from 10 to 20 below does mark it.
    view->layoutIfNeeded();
    EXPECT_EQ(after + 1, view->layouts);
    view->setFrame(Rect(5, 5, 20, 10));
    view->layoutIfNeeded();
    EXPECT_EQ(after + 2, view->layouts);
    view->removeFromSuperview();
    // Leaving the window counts as a second move, and window() is then null.
    EXPECT_EQ(2, view->windowMoves);
    EXPECT_EQ(nullptr, view->lastWindow);
    window->setHidden(true);
}

TEST_F(ViewTest, APassLaysOutWhatIsMarkedDeepInTheTreeWhatALayoutResizesAndWhatComesMarked) {
    auto window = std::make_shared<Window>(Rect(0, 0, 100, 100));
    window->makeKeyAndVisible();
    auto outer = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto middle = std::make_shared<ResizingView>(Rect(0, 0, 40, 40));
    auto inner = std::make_shared<ProbeView>(Rect(0, 0, 10, 10));
    auto other = std::make_shared<ProbeView>(Rect(0, 0, 10, 10));
    middle->child = inner;
    middle->addSubview(inner);
    outer->addSubview(middle);
    outer->addSubview(other);
    window->addSubview(outer);
    memorant_test::drainMainLoop();
    // Baselines are taken after the first pass, because adding views to a window already lays them
    // out.
    const int middleLayouts = middle->layouts, innerLayouts = inner->layouts, otherLayouts = other->layouts;

    // One pass (the window's) each time.
    inner->setNeedsLayout();
    window->layoutIfNeeded();
    // Marking inner alone lays out only inner. Its ancestor middle and its sibling other are
    // untouched.
    EXPECT_EQ(innerLayouts + 1, inner->layouts);
    EXPECT_EQ(middleLayouts, middle->layouts);
    EXPECT_EQ(otherLayouts, other->layouts);

    // The middle view's layout resizes the inner one: the same pass lays it out.
    middle->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(middleLayouts + 1, middle->layouts);
    // middle's layout resizes inner, and the same layoutIfNeeded call lays inner out again, so
    // inner ends two above its baseline.
    EXPECT_EQ(innerLayouts + 2, inner->layouts);

    // A view marked while out of the window is laid out once it is in.
    auto late = std::make_shared<View>(Rect(0, 0, 20, 20));
    auto lateChild = std::make_shared<ProbeView>(Rect(0, 0, 10, 10));
    late->addSubview(lateChild);
    // late is laid out while detached, and lateChild is then marked outside any window.
    late->layoutIfNeeded();
    const int lateLayouts = lateChild->layouts;
    lateChild->setNeedsLayout();
    other->addSubview(late);
    window->layoutIfNeeded();
    // The mark set outside the window survives insertion and is honoured by the window's pass.
    EXPECT_EQ(lateLayouts + 1, lateChild->layouts);

    // A layout that takes a sibling out (one walked already, only it holding
    // it) does not make the pass miss the sibling after it.
    auto first = std::make_shared<ProbeView>(Rect(0, 0, 10, 10));
    auto remover = std::make_shared<RemovingView>(Rect(0, 0, 10, 10));
    auto last = std::make_shared<ProbeView>(Rect(0, 0, 10, 10));
    for (const auto& view : {std::static_pointer_cast<View>(first), std::static_pointer_cast<View>(remover),
                             std::static_pointer_cast<View>(last)})
        outer->addSubview(view);
    memorant_test::drainMainLoop();
    const int lastLayouts = last->layouts, removerLayouts = remover->layouts;
    // Handing first to remover and dropping the test's own pointer leaves outer's subview list and
    // remover's victim as its only holders. Removing it during layout therefore shrinks the list
    // the pass is walking.
    remover->victim = first;
    first.reset();
    remover->setNeedsLayout();
    last->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(removerLayouts + 1, remover->layouts);
    // last was marked after remover, and it is still laid out even though the list shrank under
    // the pass.
    EXPECT_EQ(lastLayouts + 1, last->layouts);
    // middle, other, remover and last remain; first is gone.
    EXPECT_EQ(4u, outer->subviews().size());
    window->setHidden(true);
}

TEST_F(ViewTest, AnimatedChangesBecomeLayerAnimationsOnTheClock) {
    auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
    view->setAlpha(1);
    std::vector<bool> completions;
    // A linear curve over 0.4 s. Inside the block the model values change at once, while the
    // opacity and position changes are recorded as layer animations.
    View::animate(
        0.4, 0, ViewAnimationOptionCurveLinear,
        [&] {
            view->setAlpha(0);
            view->setCenter({150, 50});
        },
        [&](bool finished) { completions.push_back(finished); });
    // The view has its new values at once; its layer shows the way there.
    EXPECT_DOUBLE_EQ(0, view->alpha());
    auto fade = std::dynamic_pointer_cast<const BasicAnimation>(view->layer().animationForKey("opacity"));
    ASSERT_NE(nullptr, fade);
    EXPECT_DOUBLE_EQ(0.4, fade->duration());
    advance(0.1);
    // After 0.1 s of 0.4 s the animation is a quarter done: opacity going from 1 to 0 reads 0.75,
    // and center x going from 50 to 150 reads 75.
    EXPECT_NEAR(0.75, view->layer().presentationDouble("opacity"), 1e-9);
    EXPECT_NEAR(75, std::get<Point>(*view->layer().presentationValueForKey("position")).x, 1e-9);
    EXPECT_TRUE(completions.empty());
    advance(0.3);
    // At 0.4 s the completion runs once with finished true, and the finished animations have been
    // removed from the layer.
    EXPECT_EQ(std::vector<bool>{true}, completions);
    EXPECT_TRUE(view->layer().animationKeys().empty());

    // Without animation nothing is recorded; the completion still comes from the loop.
    View::performWithoutAnimation([&] { view->setAlpha(1); });
    View::animate(
        0, [&] { view->setAlpha(0.5); }, [&](bool) { completions.push_back(true); });
    EXPECT_TRUE(view->layer().animationKeys().empty());
    // A zero-duration animate records nothing. Its completion is not called synchronously: the
    // count stays at one until the main loop drains.
    EXPECT_EQ(1u, completions.size());
    memorant_test::drainMainLoop();
    EXPECT_EQ(2u, completions.size());

    bool flipped = false;
    // A flip transition is recorded under the key "transition", and the alpha change inside it
    // gets no opacity animation of its own.
    View::transition(
        *view, 0.5, ViewAnimationOptionTransitionFlipFromLeft, [&] { view->setAlpha(1); },
        [&](bool) { flipped = true; });
    auto flip = std::dynamic_pointer_cast<const TransitionAnimation>(view->layer().animationForKey("transition"));
    ASSERT_NE(nullptr, flip);
    EXPECT_EQ("flip", flip->type());
    EXPECT_EQ("fromLeft", flip->subtype());
    EXPECT_EQ(nullptr, view->layer().animationForKey("opacity"));
    // The completion runs once the 0.5 s transition has played out on the clock.
    advance(0.5);
    EXPECT_TRUE(flipped);
}

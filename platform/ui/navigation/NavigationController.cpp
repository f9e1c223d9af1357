/*
 * Keeps a stack of child controllers, shows the top one's view in its own container view, and
 * keeps a navigation bar and a toolbar in step with the stack. Push, pop and setViewControllers
 * change the stack, then call show(), which moves the views, begins appearance transitions and
 * records a Transition. finishTransition ends that transition after a main-loop delay, or at the
 * start of the next show(). updateBars builds the bar's items from the outer navigation
 * controller's stack, when there is one, followed by this stack. layoutContent places the bars at
 * the edges of the safe area and is run by the container on every layout pass.
 */
#include "platform/ui/navigation/NavigationController.h"

#include <algorithm>

#include "platform/ui/application/MainLoopDelay.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/views/ScrollView.h"

namespace {

// Width from the container's left edge within which a pan must begin to count as a pop gesture.
constexpr double kEdgeWidth = 20;
// An ended edge pan faster than this pops even when it has moved less than half the width.
constexpr double kPopVelocity = 500;

}  // namespace

// The navigation controller's own view: it lays out the bars and the top
// controller's view whenever it is laid out.
class NavigationContainerView : public View {
public:
    // owner_ is a raw pointer; the controller's destructor nulls it.
    NavigationContainerView(const Rect& frame, NavigationController& owner) : View(frame), owner_(&owner) {}
    void layoutSubviews() override {
        // With a null owner, layout does nothing.
        if (owner_) owner_->layoutContent();
    }
    NavigationController* owner_;
};

// State of a pending show() that finishTransition still has to complete: which views and
// appearance calls to end, which popped controllers to remove, and whether `to` still needs
// didMoveToParentViewController.
struct NavigationController::Transition {
    std::shared_ptr<ViewController> from;
    std::shared_ptr<ViewController> to;
    std::vector<std::shared_ptr<ViewController>> leaving;
    bool isPush = false;
    bool animated = false;
};

NavigationController::NavigationController() {
    isNavigationController_ = true;
}

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController)
    : NavigationController() {
    // A null root, or one that already has a parent, leaves the stack empty.
    if (!rootViewController || rootViewController->parentViewController()) return;
    adoptChildAtConstruction(rootViewController);
    stack_.push_back(std::move(rootViewController));
}

NavigationController::~NavigationController() {
    // Clears the container's back pointer so later layout passes of the container do not reach a
    // destroyed controller.
    if (auto* container = dynamic_cast<NavigationContainerView*>(viewIfLoaded().get())) container->owner_ = nullptr;
}

void NavigationController::loadView() {
    auto container = std::make_shared<NavigationContainerView>(Screen::main().bounds(), *this);
    setView(container);
    // The getter attaches the pan to view(), which is the container just set.
    interactivePopGestureRecognizer();
    container->addSubview(navigationBar());
    container->addSubview(toolbar());
    // The stored flags are applied again because the bars may have been made before the flags last
    // changed.
    toolbar_->setHidden(toolbarHidden_);
    navigationBar_->setHidden(navigationBarHidden_);
    // A stack set before the view loaded is shown here without a transition; index 0 keeps it
    // behind the bars.
    if (auto top = topViewController()) {
        shown_ = top;
        container->insertSubview(top->view(), 0);
    }
    updateBars(false);
    layoutContent();
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    if (!navigationBar_) {
        navigationBar_ = std::make_shared<NavigationBar>();
        // A weak pointer, so the action held by the bar, which this controller owns, does not keep
        // the controller alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        navigationBar_->setBackAction([weak](BarButtonItem&) {
            auto self = std::static_pointer_cast<NavigationController>(weak.lock());
            // The controller is gone, so the tap does nothing.
            if (!self) return;
            // At its root, a nested navigation controller's back button goes back in the outer one.
            auto outer = self->stack_.size() < 2 ? self->outerNavigationController() : nullptr;
            (outer ? outer : self)->popViewControllerAnimated(true);
        });
    }
    return navigationBar_;
}

const std::shared_ptr<Toolbar>& NavigationController::toolbar() {
    if (!toolbar_) {
        toolbar_ = std::make_shared<Toolbar>();
        // Applies the stored flag, so a setToolbarHidden call made before the toolbar exists still
        // takes effect.
        toolbar_->setHidden(toolbarHidden_);
    }
    return toolbar_;
}

const std::shared_ptr<PanGestureRecognizer>& NavigationController::interactivePopGestureRecognizer() {
    if (!popGesture_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The recognizer also holds only a weak pointer and forwards every state change to
        // handlePopGesture.
        popGesture_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->handlePopGesture(recognizer);
        });
        view()->addGestureRecognizer(popGesture_);
    }
    return popGesture_;
}

void NavigationController::handlePopGesture(GestureRecognizer& recognizer) {
    auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
    const View* container = viewIfLoaded().get();
    if (pan.state() == GestureRecognizerState::Began) {
        // The pan is armed only if it begins within kEdgeWidth of the left edge and there is a
        // controller to pop back to; a start at x 12 on a two-deep stack arms it, a start at x 30
        // does not.
        popGestureFromEdge_ = pan.locationInView(container).x <= kEdgeWidth && stack_.size() > 1;
    } else if (pan.state() == GestureRecognizerState::Ended && popGestureFromEdge_) {
        // Disarmed first, so each armed pan pops at most once.
        popGestureFromEdge_ = false;
        const double width = container ? container->bounds().size.width : 0;
        // On a 390-wide view a drag of 200 pops because it exceeds 195; a drag of 100 pops only
        // with a velocity above 500. Without a loaded view the width is 0, so any rightward drag
        // pops.
        if (pan.translationInView(container).x > width / 2 || pan.velocityInView(container).x > kPopVelocity)
            popViewControllerAnimated(true);
    } else if (pan.state() == GestureRecognizerState::Cancelled || pan.state() == GestureRecognizerState::Failed) {
        // A cancelled or failed pan disarms without popping.
        popGestureFromEdge_ = false;
    }
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    // Follows the chain of presented controllers to its last one; with nothing presented, the top
    // of the stack is visible.
    if (auto presented = presentedViewController()) {
        while (auto next = presented->presentedViewController()) presented = next;
        return presented;
    }
    return topViewController();
}

// --- Changing the stack ---

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    // A null controller, one with a parent, or one already on the stack is ignored, so no
    // controller appears on the stack twice.
    if (!controller || controller->parentViewController() ||
        std::find(stack_.begin(), stack_.end(), controller) != stack_.end())
        return;
    // Keeps this controller alive while the calls below run delegate and controller code.
    auto keep = shared_from_this();
    auto from = topViewController();
    // The child is added before show() runs; its didMoveToParentViewController call waits for the
    // end of the transition.
    addChildViewController(controller);
    stack_.push_back(controller);
    show(from, controller, {}, true, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    // With fewer than two controllers there is nothing to pop, and null is returned.
    if (stack_.size() < 2) return nullptr;
    // Pops to the controller just below the top: on A,B,C it pops to B and returns C.
    auto popped = popToViewController(stack_[stack_.size() - 2], animated);
    return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // A target that is not on the stack, or is already the top, changes nothing and gives an empty
    // result.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    auto keep = shared_from_this();
    // Holds everything above the target, bottom to top: popToRoot on A,B,C returns B,C.
    std::vector<std::shared_ptr<ViewController>> leaving(it + 1, stack_.end());
    // willMoveToParentViewController(nullptr) runs from the top down before the stack shrinks; the
    // controllers stay children until the transition ends.
    for (auto l = leaving.rbegin(); l != leaving.rend(); ++l) (*l)->willMoveToParentViewController(nullptr);
    auto from = topViewController();
    stack_.erase(it + 1, stack_.end());
    show(from, controller, leaving, false, animated);
    return leaving;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    auto keep = shared_from_this();
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> leaving;
    // Each old controller missing from the new list is told it will leave and is queued for
    // removal.
    for (const auto& old : stack_)
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
            old->willMoveToParentViewController(nullptr);
            leaving.push_back(old);
        }
    std::shared_ptr<ViewController> to = controllers.empty() ? nullptr : controllers.back();
    // The change counts as a push only when the new top was not on the old stack. This sets the
    // slide direction and whether the top is owed didMoveToParentViewController.
    const bool isPush = to && std::find(stack_.begin(), stack_.end(), to) == stack_.end();
    for (const auto& controller : controllers)
        if (controller->parentViewController().get() != this) {
            addChildViewController(controller);
            // New controllers below the top are told at once; the new top is told when the
            // transition ends.
            if (controller != to) controller->didMoveToParentViewController(this);
        }
    stack_ = std::move(controllers);
    // When the top does not change (both null included), no views move: the leavers are removed at
    // once and only the bars update.
    if (to == from) {
        for (const auto& l : leaving) l->removeFromParentViewController();
        updateBars(animated);
        return;
    }
    show(from, to, leaving, isPush, animated);
}

// --- Showing the top ---

void NavigationController::show(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                std::vector<std::shared_ptr<ViewController>> leaving, bool isPush, bool animated) {
    // Any earlier transition is ended first, so at most one is pending and its appearance calls
    // and removals are not lost.
    finishTransition();
    // While unloaded or off screen, no appearance calls, delegate calls or animation are made.
    if (!isViewLoaded() || !isVisible()) {
        // Off screen: the views change places now; appearance comes with
        // the navigation controller's own.
        if (isViewLoaded()) {
            if (from && from->isViewLoaded() && from->view()->superview() == view().get())
                from->view()->removeFromSuperview();
            if (to) view()->insertSubview(to->view(), 0);
            shown_ = to;
            updateBars(false);
            layoutContent();
        }
        // The parent calls a transition would owe are made at once.
        if (isPush && to) to->didMoveToParentViewController(this);
        for (const auto& l : leaving) l->removeFromParentViewController();
        return;
    }
    if (to) to->loadViewIfNeeded();
    auto delegate = delegate_.lock();
    if (delegate && to) delegate->willShowViewController(*this, *to, animated);
    if (from) from->beginAppearanceTransition(false, animated);
    // Tells whether the old view sits in this container, which decides the view order and whether
    // to animate.
    const bool fromShown = from && from->isViewLoaded() && from->view()->superview() == view().get();
    if (to) {
        to->beginAppearanceTransition(true, animated);
        view()->insertSubview(to->view(), 0);
        // The new view goes above the old one on a push or an unanimated pop. On an animated pop
        // it goes below, so the old view slides away over it.
        if (fromShown) {
            // A pop uncovers the controller below as the top one leaves.
            if (isPush || !animated)
                view()->insertSubviewAbove(to->view(), from->view().get());
            else
                view()->insertSubviewBelow(to->view(), from->view().get());
        }
    }
    // shown_ changes before layout, so layoutContent frames the new view.
    shown_ = to;
    updateBars(animated);
    layoutContent();
    // Animated, the views slide: a push brings the new one in from the
    // trailing edge over the old one, which gives way by a third; a pop the
    // other way round.
    if (animated && fromShown && to && View::areAnimationsEnabled()) {
        // On a 390-wide view a push starts the new view at x 390 and moves the old one to -130. A
        // pop starts the new view at -130 and moves the old one to 390.
        const Rect b = view()->bounds();
        const double width = b.size.width;
        auto toView = to->view();
        auto fromView = from->view();
        // The start frame is set without animation, so only the move to the bounds animates.
        View::performWithoutAnimation([&] { toView->setFrame(b.offsetBy(isPush ? width : -width / 3, 0)); });
        View::animate(kTransitionDuration, 0, ViewAnimationOptionCurveEaseInOut, [&] {
            toView->setFrame(b);
            fromView->setFrame(b.offsetBy(isPush ? -width / 3 : width, 0));
        });
    }
    transition_ = std::make_unique<Transition>(Transition{from, to, std::move(leaving), isPush, animated});
    // Each show() bumps the generation. A delayed finish whose number no longer matches does
    // nothing, because the next show() already finished that transition.
    const std::uint64_t generation = ++transitionGeneration_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Even when not animated, finishing waits one main-loop turn with a zero delay.
    performOnMainLoopAfter(animated ? kTransitionDuration : 0, [weak, generation] {
        auto self = std::static_pointer_cast<NavigationController>(weak.lock());
        if (self && self->transitionGeneration_ == generation) self->finishTransition();
    });
}

void NavigationController::finishTransition() {
    if (!transition_) return;
    // Taken out first, so re-entrant calls from the callbacks below find nothing pending.
    auto transition = std::move(transition_);
    auto keep = shared_from_this();
    // The old view is removed only if it is no longer the shown one and is still in this
    // container.
    if (transition->from && transition->from != shown_ && transition->from->isViewLoaded() &&
        transition->from->view()->superview() == viewIfLoaded().get())
        transition->from->view()->removeFromSuperview();
    if (transition->from) transition->from->endAppearanceTransition();
    if (transition->to) transition->to->endAppearanceTransition();
    // The pushed controller is told it moved only after its appearance has ended.
    if (transition->isPush && transition->to) transition->to->didMoveToParentViewController(this);
    // A popped controller may have found another parent meanwhile (a split
    // view takes back its secondary as soon as it is popped).
    for (const auto& l : transition->leaving)
        if (l->parentViewController().get() == this) l->removeFromParentViewController();
    if (auto delegate = delegate_.lock(); delegate && transition->to)
        delegate->didShowViewController(*this, *transition->to, transition->animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    if (!shown_) return {};
    return {shown_};
}

// --- Bars ---

std::shared_ptr<NavigationController> NavigationController::outerNavigationController() const {
    // Non-null only when the direct parent is a navigation controller.
    return std::dynamic_pointer_cast<NavigationController>(parentViewController());
}

bool NavigationController::showsNestedBars() const {
    // While true, layoutContent hides this controller's bars.
    return std::dynamic_pointer_cast<NavigationController>(shown_) != nullptr;
}

void NavigationController::didMoveToParentViewController(ViewController* parent) {
    // After the base call, the bars are rebuilt because the outer stack's items are added or
    // dropped.
    ViewController::didMoveToParentViewController(parent);
    // Nested or not any more: the bar's items start with the outer stack's or not.
    if (isViewLoaded()) updateBars(false);
}

void NavigationController::updateBars(bool animated) {
    // Items run bottom to top; when nested, the outer items below this controller come first, so
    // the back button at the nested root leads into the outer stack.
    std::vector<std::shared_ptr<NavigationItem>> items;
    if (auto outer = outerNavigationController())
        for (const auto& controller : outer->stack_) {
            if (controller.get() == this) break;
            // An aliasing shared_ptr: it owns the controller but points at its navigationItem, so
            // the item lives as long as the controller.
            items.push_back(std::shared_ptr<NavigationItem>(controller, &controller->navigationItem()));
        }
    for (const auto& controller : stack_) {
        controller->navigationItem();
        // navigationItem() is made on first use; share the controller's own.
        items.push_back(std::shared_ptr<NavigationItem>(controller, &controller->navigationItem()));
    }
    navigationBar()->setItems(std::move(items), animated);
    auto top = topViewController();
    // The toolbar shows the top controller's toolbarItems, or nothing when the stack is empty.
    toolbar()->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{}, animated);
    // A nested navigation controller on top rebuilds its own bar too, since its items start with
    // this stack's.
    if (auto nested = std::dynamic_pointer_cast<NavigationController>(top); nested && nested->isViewLoaded())
        nested->updateBars(animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    navigationBarHidden_ = hidden;
    navigationBar()->setHidden(hidden);
    if (animated && View::areAnimationsEnabled()) {
        auto fade = std::make_shared<TransitionAnimation>("fade", "");
        fade->setDuration(NavigationBar::kBarAnimationDuration);
        // The fade is added after the hidden state changes, so the change fades over
        // kBarAnimationDuration.
        navigationBar_->layer().addAnimation(fade, std::string("transition"));
    }
    layoutContent();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    // With no change, it returns before any animation.
    if (hidden == toolbarHidden_) return;
    toolbarHidden_ = hidden;
    // Before load, only the flag and the toolbar change; layout uses them later.
    if (!isViewLoaded()) {
        toolbar()->setHidden(hidden);
        return;
    }
    // With bounds 390x844 and safe insets 47 top, 34 bottom: the content frame spans y 47 to 810,
    // onScreen is at y 766, and offScreen is at y 844.
    const Rect shown = contentFrame();
    const Rect bounds = view()->bounds();
    const double barHeight = Toolbar::kHeight;
    const Rect onScreen(0, shown.maxY() - barHeight, bounds.size.width, barHeight);
    const Rect offScreen(0, bounds.maxY(), bounds.size.width, barHeight);
    // Shown during the slide, so a toolbar being hidden is seen leaving.
    toolbar_->setHidden(false);
    toolbar_->setFrame(hidden ? onScreen : offScreen);
    View::animate(animated ? NavigationBar::kBarAnimationDuration : 0,
                  [&] { toolbar_->setFrame(hidden ? offScreen : onScreen); });
    toolbar_->setHidden(hidden);
    layoutContent();
}

Rect NavigationController::contentFrame() const {
    const auto& container = viewIfLoaded();
    if (!container) return Rect();
    const EdgeInsets safe = container->safeAreaInsets();
    const Rect b = container->bounds();
    // Only the top and bottom safe insets are removed; the side insets are not. With no view
    // loaded, the result is an empty rect.
    return Rect(b.origin.x, b.origin.y + safe.top, b.size.width, b.size.height - safe.top - safe.bottom);
}

void NavigationController::layoutContent() {
    const auto& container = viewIfLoaded();
    if (!container) return;
    const Rect b = container->bounds();
    const Rect safe = contentFrame();
    if (navigationBar_) navigationBar_->setFrame(Rect(0, safe.minY(), b.size.width, NavigationBar::kHeight));
    // A hidden toolbar keeps its last frame, which setToolbarHidden left off screen.
    if (toolbar_ && !toolbarHidden_)
        toolbar_->setFrame(Rect(0, safe.maxY() - Toolbar::kHeight, b.size.width, Toolbar::kHeight));
    if (shown_ && shown_->isViewLoaded()) {
        // The content view fills the whole bounds, under the bars; only a scroll view gets insets
        // for them.
        shown_->view()->setFrame(b);
        // A scrolling content starts below the bars that lie over it.
        if (auto* scrollView = dynamic_cast<ScrollView*>(shown_->view().get())) {
            // With the numbers above: top is 47+44 = 91, and bottom is 844−(810−44) = 78, the
            // toolbar plus the bottom safe inset.
            const double top = navigationBar_ && !navigationBarHidden_ ? safe.minY() + NavigationBar::kHeight : 0;
            const double bottom = toolbar_ && !toolbarHidden_ ? b.maxY() - (safe.maxY() - Toolbar::kHeight) : 0;
            scrollView->setBarInsets(EdgeInsets{top, 0, bottom, 0});
        }
    }
    // The bars are raised on every pass, so content views inserted at index 0 stay beneath them.
    if (navigationBar_) container->bringSubviewToFront(navigationBar_.get());
    if (toolbar_) container->bringSubviewToFront(toolbar_.get());
    // A nested navigation controller on top shows its bars where these are.
    const bool nested = showsNestedBars();
    // The stored flags are combined with the nested case on every layout, so the bars show again
    // when a nested controller leaves the top.
    if (navigationBar_) navigationBar_->setHidden(navigationBarHidden_ || nested);
    if (toolbar_) toolbar_->setHidden(toolbarHidden_ || nested);
}

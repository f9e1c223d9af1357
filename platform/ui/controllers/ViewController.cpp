/*
 * Implements controller behaviour: a view made on first access (storyboard loader, else a
 * screen-sized view), parent and child links, and an appearance state cycle forwarded to children
 * whose views sit inside this view. Presentation always goes through the root ancestor. It records
 * the presented and presenting links, begins appearance transitions at once, and ends them on the
 * main loop after kTransitionDuration, or zero when not animated. Dismissal tears down the whole
 * chain of presented controllers the same way. Segues are looked up in the storyboard the
 * controller came from, passed to prepareForSegue, then performed by StoryboardSegue.
 */
#include "platform/ui/controllers/ViewController.h"

#include <algorithm>

#include "platform/foundation/Error.h"
#include "platform/ui/animation/Animation.h"
#include "platform/ui/animation/LiveAnimation.h"
#include "platform/ui/application/MainLoopDelay.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The view keeps a raw back pointer. It is cleared only while it still points here, so a view
    // since handed to another controller keeps its new owner.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    // Children adopted during construction point back here by raw pointer; clearing it keeps them
    // from holding a dangling one.
    for (const auto& child : children_)
        if (child->constructingParent_ == this) child->constructingParent_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        // loadView may leave no view, so a screen-sized view stands in. viewDidLoad runs whenever
        // an access finds no view, including again after setView(nullptr).
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void ViewController::loadView() {
    // The storyboard loader goes first; if it sets no view, the plain view below is used.
    if (viewLoader_) {
        viewLoader_(*this);
        if (view_) return;
    }
    setView(std::make_shared<View>(Screen::main().bounds()));
}

void ViewController::setStoryboardScene(std::shared_ptr<Storyboard> storyboard, std::string identifier,
                                        std::function<void(ViewController&)> viewLoader) {
    storyboard_ = std::move(storyboard);
    sceneIdentifier_ = std::move(identifier);
    // Called by Storyboard right after the factory; performSegueWithIdentifier needs the
    // storyboard and identifier to find segues.
    viewLoader_ = std::move(viewLoader);
}

TraitCollection ViewController::traitCollection() const {
    // Before the view exists, traits come from the main screen, so reading them never loads the
    // view.
    return view_ ? view_->traitCollection() : Screen::main().traitCollection();
}

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    navigationItem().setTitle(title_);
}

// --- Navigation ---

NavigationItem& ViewController::navigationItem() {
    // Made on first request, seeded with the current title.
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return *navigationItem_;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The walk starts at this controller, so a navigation controller returns itself.
    // shared_from_this requires shared ownership.
    for (auto c = std::const_pointer_cast<ViewController>(shared_from_this()); c; c = c->parentViewController())
        if (c->isNavigationController_) return std::static_pointer_cast<NavigationController>(std::move(c));
    return nullptr;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
    toolbarItems_ = std::move(items);
    auto navigation = navigationController();
    // The toolbar is updated only when this is the top controller; otherwise the items are just
    // stored.
    if (navigation && navigation->topViewController().get() == this)
        navigation->toolbar()->setItems(toolbarItems_, animated);
}

// --- Editing ---

void ViewController::setEditing(bool editing, bool) {
    editing_ = editing;
    // The button follows the state only if it already exists; editButtonItem reads editing_ when
    // it makes it.
    if (editButtonItem_) editButtonItem_->setTitle(std::string(editing ? "Done" : "Edit"));
    if (editButtonItem_) editButtonItem_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain);
}

const std::shared_ptr<BarButtonItem>& ViewController::editButtonItem() {
    if (!editButtonItem_) {
        // Weak so the button, which this controller holds, does not keep the controller alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        editButtonItem_ = BarButtonItem::withTitle(editing_ ? "Done" : "Edit",
                                                   editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain,
                                                   [weak](BarButtonItem&) {
                                                       if (auto self = weak.lock())
                                                           self->setEditing(!self->isEditing(), true);
                                                   });
    }
    return editButtonItem_;
}

// --- Child controllers ---

std::shared_ptr<ViewController> ViewController::parentViewController() const {
    if (auto parent = parent_.lock()) return parent;
    // A container's constructor adopts its first children before it is
    // shared; they find it once it is.
    return constructingParent_ ? constructingParent_->weak_from_this().lock() : nullptr;
}

void ViewController::adoptChildAtConstruction(const std::shared_ptr<ViewController>& child) {
    // The container is not yet owned by a shared_ptr, so the raw constructingParent_ stands in
    // until parentViewController can lock it. Null or already-parented children are skipped.
    // Unlike addChildViewController, this also calls didMoveToParentViewController.
    if (!child || child->parentViewController() || child->constructingParent_) return;
    child->willMoveToParentViewController(this);
    child->constructingParent_ = this;
    children_.push_back(child);
    child->didMoveToParentViewController(this);
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Ignores null, this controller itself, and a child it already has. Only willMove is called
    // here; didMove is left to the caller.
    if (!child || child.get() == this) return;
    if (child->parentViewController().get() == this) return;
    child->willMoveToParentViewController(this);
    // A child taken from another parent is first removed from that parent's list.
    if (auto old = child->parentViewController()) {
        auto& siblings = old->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->parent_ = weak_from_this();
    child->constructingParent_ = nullptr;
    children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
    auto parent = parentViewController();
    if (!parent) return;
    // Erasing from the parent's list may drop the last owner, so this reference keeps the
    // controller alive until the method ends.
    auto keep = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_.reset();
    constructingParent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> result;
    // Children count only when forwarding is on, this view is loaded, and the child's view lies
    // inside it. A child whose view is not installed gets no appearance calls.
    if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return result;
    for (const auto& child : children_)
        if (child->view_ && child->view_->isDescendantOfView(view_.get())) result.push_back(child);
    return result;
}

void ViewController::rootViewWillMoveToWindow(bool toWindow) {
    auto parent = parentViewController();
    // Acts only for a child of a visible, forwarding parent whose root view enters or leaves a
    // window.
    if (!parent || !parent->shouldAutomaticallyForwardAppearanceMethods() || !parent->isVisible()) return;
    // Already heading that way, for example toWindow with Appearing, so there is nothing to begin.
    // The flag pairs this begin with rootViewDidMoveToWindow.
    if (toWindow == (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing)) return;
    windowMoveTransition_ = true;
    beginAppearanceTransition(toWindow, false);
}

void ViewController::rootViewDidMoveToWindow() {
    if (!windowMoveTransition_) return;
    windowMoveTransition_ = false;
    endAppearanceTransition();
}

// --- Appearance ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Locked weakly so an unshared controller gets null instead of a throw, while a shared one
    // stays alive through its callbacks.
    auto keep = weak_from_this().lock();
    if (appearing) {
        // A repeated begin in the same direction is ignored; reversing from Disappearing is
        // allowed.
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        // Loads the view so viewDidLoad precedes viewWillAppear.
        view();
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children are gathered after this controller's callback, so one added in viewWillAppear is
    // included.
    for (const auto& child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        // An end with no transition in progress does nothing and does not reach the children.
        return;
    }
    for (const auto& child : appearanceChildren()) child->endAppearanceTransition();
}

// --- Presentation ---

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    if (style == modalPresentationStyle_) return;
    modalPresentationStyle_ = style;
    // The platform makes a new presentation controller for the new style.
    if (!presented_ && !presenting_.lock()) presentationController_.reset();
}

std::shared_ptr<PresentationController> ViewController::presentationController() {
    // A child controller has no presentation controller.
    if (parentViewController()) return nullptr;
    if (!presentationController_) {
        // The class follows the style at first request. setModalPresentationStyle drops it while
        // not presenting, so the next request matches the new style.
        if (modalPresentationStyle_ == ModalPresentationStyle::Popover)
            presentationController_ = std::make_shared<PopoverPresentationController>(*this);
        else
            presentationController_ = std::make_shared<PresentationController>(*this);
    }
    return presentationController_;
}

std::shared_ptr<PopoverPresentationController> ViewController::popoverPresentationController() {
    // A non-popover style gives null even when a presentation controller exists.
    if (modalPresentationStyle_ != ModalPresentationStyle::Popover) return nullptr;
    return std::dynamic_pointer_cast<PopoverPresentationController>(presentationController());
}

bool ViewController::coversPresenter() const {
    // Only FullScreen makes the presenter disappear; FormSheet and Popover leave it appeared.
    return modalPresentationStyle_ == ModalPresentationStyle::FullScreen;
}

ViewController* ViewController::rootAncestor() {
    ViewController* c = this;
    while (auto parent = c->parentViewController()) c = parent.get();
    return c;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    const ViewController* c = this;
    // Walks up through parents, so a child reports what an ancestor presented.
    while (!c->presented_) {
        auto parent = c->parentViewController();
        if (!parent) return nullptr;
        c = parent.get();
    }
    return c->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    const ViewController* c = this;
    // Likewise walks up until some ancestor has a presenter.
    while (c->presenting_.expired()) {
        auto parent = c->parentViewController();
        if (!parent) return nullptr;
        c = parent.get();
    }
    return c->presenting_.lock();
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    // A child's call is redirected to its topmost ancestor.
    if (ViewController* root = rootAncestor(); root != this) {
        root->presentViewController(controller, animated, std::move(completion));
        return;
    }
    // Silently ignored: null, self, something already presented, a controller already presented or
    // having a parent, or no loaded view here.
    if (!controller || controller.get() == this || presented_ || controller->presenting_.lock() ||
        controller->parentViewController() || !view_)
        return;
    Window* window = view_->window();
    // The presenter's view must be in a window.
    if (!window) return;
    auto self = shared_from_this();
    auto presentation = controller->presentationController();
    if (auto popover = std::dynamic_pointer_cast<PopoverPresentationController>(presentation)) {
        // A popover with no anchor throws before any state changes.
        if (!popover->barButtonItem() && !popover->sourceView())
            throw NamedException("NSGenericException",
                                 "The popover's presentation controller must have a non-nil sourceView or "
                                 "barButtonItem set before the presentation occurs.");
        if (auto delegate =
                std::dynamic_pointer_cast<PopoverPresentationControllerDelegate>(popover->delegate().lock()))
            delegate->prepareForPopoverPresentation(*popover);
    }
    // The links are set before the presented view loads, so its viewDidLoad already sees
    // presentingViewController.
    presented_ = controller;
    controller->presenting_ = self;
    controller->beingPresented_ = true;
    const auto& view = controller->view();
    view->setFrame(presentation->frameOfPresentedViewInContainerView(window->bounds(), window->traitCollection()));
    const bool covers = controller->coversPresenter();
    // The presented controller begins appearing first; the presenter begins disappearing only if
    // covered.
    controller->beginAppearanceTransition(true, animated);
    if (covers) beginAppearanceTransition(false, animated);
    window->addSubview(view);
    if (animated) animatePresentedView(*controller, true);
    // Captures hold both controllers until the delayed end. A zero delay still defers to the main
    // loop.
    performOnMainLoopAfter(animated ? kTransitionDuration : 0,
                           [self, controller, covers, completion = std::move(completion)] {
                               controller->beingPresented_ = false;
                               controller->endAppearanceTransition();
                               if (covers) self->endAppearanceTransition();
                               // Off screen now: a translucent bar of the cover
                               // must not let the presenter's screen through.
                               if (covers && self->presented_ == controller && !controller->beingDismissed_)
                                   self->setHiddenUnderCover(true);
                               if (completion) completion();
                           });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (ViewController* root = rootAncestor(); root != this) {
        root->dismissViewController(animated, std::move(completion));
        return;
    }
    auto self = shared_from_this();
    if (!presented_) {
        // A presented controller with nothing of its own forwards to its presenter. For example, A
        // presents B; B's dismiss calls A's, which dismisses B.
        if (auto presenter = presenting_.lock()) presenter->dismissViewController(animated, std::move(completion));
        return;
    }
    // A second dismissal while one runs is ignored.
    if (presented_->beingDismissed_) return;
    // Whatever the presented controller presents goes with it.
    std::vector<std::shared_ptr<ViewController>> chain;
    // The chain runs from the directly presented controller outward: A presents B, B presents C
    // gives [B, C].
    for (auto c = presented_; c; c = c->presented_) chain.push_back(c);
    // Deepest first, so C begins disappearing before B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beingDismissed_ = true;
        (*it)->beginAppearanceTransition(false, animated);
    }
    // Only the first chain member's style decides whether the presenter reappears.
    const bool covers = chain.front()->coversPresenter();
    // Unhides the presenter's view before it begins appearing.
    setHiddenUnderCover(false);
    if (covers) beginAppearanceTransition(true, animated);
    if (animated)
        for (const auto& controller : chain) animatePresentedView(*controller, false);
    performOnMainLoopAfter(animated ? kTransitionDuration : 0,
                           [self, chain, covers, completion = std::move(completion)] {
                               // Removes views deepest first, along with the dismissal animation
                               // whose forward fill held each view off screen.
                               for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                                   const auto& controller = *it;
                                   if (controller->isViewLoaded()) {
                                       controller->view()->removeFromSuperview();
                                       controller->view()->layer().removeAnimationForKey(kDismissalAnimationKey);
                                   }
                                   controller->setHiddenUnderCover(false);
                                   controller->endAppearanceTransition();
                               }
                               // Links are cleared only after every end transition, so
                               // viewDidDisappear still sees presentingViewController.
                               for (const auto& controller : chain) {
                                   controller->presented_.reset();
                                   controller->presenting_.reset();
                                   controller->beingDismissed_ = false;
                               }
                               self->presented_.reset();
                               self->setHiddenUnderCover(false);
                               if (covers) self->endAppearanceTransition();
                               if (completion) completion();
                           });
}

// An alert and a popover come and go where they stand, by fading; any
// other presented view comes up from below the window and goes back down.
static bool fadesInPlace(const ViewController& controller) {
    return dynamic_cast<const AlertController*>(&controller) ||
           controller.modalPresentationStyle() == ModalPresentationStyle::Popover;
}

// A screen someone watches sees a presented view come and go over the
// transition's time: an alert or a popover fades in and out where it hangs,
// any other presented view slides up from below the window and back down,
// so that the screen moves while the transition goes on instead of standing
// still until it ends. A view on its way out stays where its motion ends
// until it is taken away.
void ViewController::animatePresentedView(ViewController& controller, bool appearing) {
    // Does nothing when live animation is off; a never-loaded view is not loaded for this.
    if (!LiveAnimation::isEnabled() || !controller.isViewLoaded()) return;
    const auto& view = controller.view();
    Window* window = view->window();
    if (!window) return;
    Layer& layer = view->layer();
    // A dismissal cancels an unfinished presentation animation on the same layer.
    if (!appearing) layer.removeAnimationForKey(kPresentationAnimationKey);
    std::shared_ptr<BasicAnimation> motion;
    double shown = 0;
    double away = 0;
    if (fadesInPlace(controller)) {
        motion = BasicAnimation::animationWithKeyPath("opacity");
        shown = layer.opacity();
    } else {
        motion = BasicAnimation::animationWithKeyPath("position.y");
        shown = layer.position().y;
        // The slide distance is the window height: position.y 400 in an 800-tall window gives away
        // 1200.
        away = shown + window->bounds().size.height;
    }
    // Appearing runs from away to shown and disappearing the reverse; for a fade, away is opacity
    // 0.
    motion->setFromValue(appearing ? away : shown);
    motion->setToValue(appearing ? shown : away);
    motion->setDuration(kTransitionDuration);
    motion->setTimingFunction(MediaTimingFunction::named(appearing ? MediaTimingFunction::Name::EaseOut
                                                                   : MediaTimingFunction::Name::EaseIn));
    if (!appearing) {
        // Kept at its end value after finishing, until the dismissal completion removes the view
        // and the animation.
        motion->setFillMode(FillMode::Forwards);
        motion->setRemovedOnCompletion(false);
    }
    layer.addAnimation(motion, appearing ? kPresentationAnimationKey : kDismissalAnimationKey);
}

void ViewController::setHiddenUnderCover(bool hidden) {
    if (hidden == hiddenUnderCover_) return;
    // A view its controller hid itself stays as it is.
    if (hidden && (!view_ || view_->isHidden())) return;
    // The flag is set only when this code hides the view, so unhiding later touches only views
    // hidden here.
    hiddenUnderCover_ = hidden;
    if (view_) view_->setHidden(hidden);
}

// --- Segues ---

void ViewController::performSegueWithIdentifier(const std::string& identifier, const AnyObject& sender) {
    const Storyboard::SegueDefinition* definition =
        storyboard_ && sceneIdentifier_ ? storyboard_->segue(*sceneIdentifier_, identifier) : nullptr;
    if (!definition)
        throw NamedException("NSInvalidArgumentException", "Receiver (" + sceneIdentifier_.value_or("view controller") +
                                                               ") has no segue with identifier '" + identifier + "'");
    auto self = shared_from_this();
    // These copies keep the controller and its storyboard, which owns the definition, alive while
    // the destination is made.
    auto storyboard = storyboard_;
    // A new destination controller is made on every call.
    auto destination = storyboard->instantiateViewControllerWithIdentifier(definition->destinationScene);
    StoryboardSegue segue(identifier, self, destination, definition->kind);
    // prepareForSegue sees the destination before perform shows it.
    prepareForSegue(segue, sender);
    segue.perform(sender);
}

bool ViewController::triggerSegueWithIdentifier(const std::string& identifier, const AnyObject& sender) {
    auto keep = shared_from_this();
    // A veto returns false without making a destination.
    if (!shouldPerformSegueWithIdentifier(identifier, sender)) return false;
    performSegueWithIdentifier(identifier, sender);
    return true;
}

double ViewController::topLayoutGuideLength() {
    auto navigation = navigationController();
    // A navigation controller measuring itself falls through to its own safe area.
    if (navigation && navigation.get() != this && navigation->isViewLoaded() && !navigation->isNavigationBarHidden()) {
        // Measured in the frames of the navigation controller's view (this
        // view's bounds may be scrolled).
        const auto& bar = navigation->navigationBar();
        if (isViewLoaded() && view()->superview() && view()->superview() == bar->superview())
            return std::max(0.0, bar->frame().maxY() - view()->frame().minY());
        return bar->frame().maxY();
    }
    // Without a shown bar, the safe area top is used if the view is loaded, else 0, so the view is
    // not loaded here.
    return isViewLoaded() ? view()->safeAreaInsets().top : 0;
}

void ViewController::viewWillTransitionToSize(Size size,
                                              const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) {
    // Copied because a child's handler may change children_ during the loop.
    auto children = children_;
    for (const auto& child : children) child->viewWillTransitionToSize(size, coordinator);
}

namespace {

// A Cancel button the user sees in the view (a bar's Cancel item, a
// sheet's own), enabled and taking touches.
Button* shownCancelButton(View& view) {
    // A hidden, transparent or non-interactive view is skipped along with its whole subtree.
    if (view.isHidden() || view.alpha() <= 0 || !view.isUserInteractionEnabled()) return nullptr;
    if (auto button = dynamic_cast<Button*>(&view))
        if (button->isEnabled() && button->currentTitle() == std::optional<std::string>("Cancel")) return button;
    for (const auto& child : view.subviews())
        if (child)
            if (auto found = shownCancelButton(*child)) return found;
    return nullptr;
}

}  // namespace

bool ViewController::accessibilityPerformEscape() {
    // Only a presented controller that is not mid-transition and has a loaded view handles escape.
    if (!presentingViewController() || isBeingPresented() || isBeingDismissed() || !isViewLoaded()) return false;
    auto keep = shared_from_this();
    if (Button* cancel = shownCancelButton(*view())) {
        // Simulates the button's tap so its action runs as it would for the user.
        cancel->sendActionsForControlEvents(ControlEventTouchUpInside);
        return true;
    }
    auto presentation = presentationController();
    // Tries dismissByUser(false) and then dismissByUser(true), succeeding if either returns true.
    return presentation && (presentation->dismissByUser(false) || presentation->dismissByUser(true));
}

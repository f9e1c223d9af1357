/*
 * Manages a primary and an optional secondary child controller and switches between two columns
 * and one as the horizontal size class changes. On collapse the secondary goes to the delegate or
 * is pushed onto a navigation controller primary. On expand it comes back from the delegate, from
 * a SplitViewPrimaryController primary, or by popping the primary's top. installViews picks which
 * child views sit in the container view and layoutContent sizes them. The container calls
 * layoutContent on each layout through a raw back pointer.
 */
#include "platform/ui/navigation/SplitViewController.h"

#include <algorithm>

#include "platform/ui/application/Screen.h"
#include "platform/ui/navigation/NavigationController.h"

// The split view's own view: lays out the columns whenever it is laid out.
class SplitContainerView : public View {
public:
    SplitContainerView(const Rect& frame, SplitViewController& owner) : View(frame), owner_(&owner) {}
    void layoutSubviews() override {
        if (owner_) owner_->layoutContent();
    }
    SplitViewController* owner_;
};

SplitViewController::SplitViewController() = default;

SplitViewController::~SplitViewController() {
    // The view can outlive the controller, since others may hold it; clearing the back pointer
    // keeps layoutSubviews from reaching a destroyed controller.
    if (auto* container = dynamic_cast<SplitContainerView*>(viewIfLoaded().get())) container->owner_ = nullptr;
}

std::vector<std::shared_ptr<ViewController>> SplitViewController::viewControllers() const {
    std::vector<std::shared_ptr<ViewController>> result;
    if (primary_) result.push_back(primary_);
    if (secondary_) result.push_back(secondary_);
    return result;
}

void SplitViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    // Holds a reference to this controller for the whole call while children are detached and
    // attached.
    auto keep = shared_from_this();
    // Controllers past the second are ignored; an empty list clears both columns.
    controllers.resize(std::min<std::size_t>(controllers.size(), 2));
    for (auto* old : {&primary_, &secondary_}) {
        auto child = *old;
        // Both slots are emptied first; a controller still in the new list stays a child and is
        // only reassigned below.
        old->reset();
        if (!child || std::find(controllers.begin(), controllers.end(), child) != controllers.end()) continue;
        child->willMoveToParentViewController(nullptr);
        // The view is taken out only while it sits in the split view's own view; a secondary
        // pushed onto the primary's stack has another superview.
        if (child->isViewLoaded() && child->view()->superview() == viewIfLoaded().get())
            child->view()->removeFromSuperview();
        child->removeFromParentViewController();
    }
    std::vector<std::shared_ptr<ViewController>> added;
    for (const auto& controller : controllers) {
        if (!controller) continue;
        // Controllers that are already children, such as a kept primary, are not added again and
        // get no did-move call.
        if (controller->parentViewController().get() != this) {
            addChildViewController(controller);
            added.push_back(controller);
        }
    }
    primary_ = controllers.empty() ? nullptr : controllers[0];
    secondary_ = controllers.size() > 1 ? controllers[1] : nullptr;
    // Columns are installed before did-move so each new child's view is in place. When collapsed
    // with a primary, the new secondary is then collapsed onto it at once: it becomes a child and
    // is detached again.
    if (isViewLoaded()) {
        installViews();
        for (const auto& controller : added) controller->didMoveToParentViewController(this);
        if (collapsed_ && secondary_) collapse();
    } else {
        for (const auto& controller : added) controller->didMoveToParentViewController(this);
    }
}

void SplitViewController::showDetailViewController(std::shared_ptr<ViewController> controller) {
    // Collapsed, the detail is pushed onto the primary stack as a push is
    // shown: sliding in, when the split view is on screen.
    pushesDetailAnimated_ = collapsed_ && isVisible();
    // The flag reaches collapse() through setViewControllers and is cleared afterwards, so
    // collapses from size-class changes push without animation.
    setViewControllers({primary_, std::move(controller)});
    pushesDetailAnimated_ = false;
}

void SplitViewController::setPreferredDisplayMode(SplitViewControllerDisplayMode mode) {
    preferredDisplayMode_ = mode;
    // Lays the columns out again at once; before the view is loaded it only stores the mode.
    installViews();
}

void SplitViewController::loadView() {
    // The container starts with the main screen's bounds, and the columns are installed before the
    // first collapse or expand reads the size class.
    setView(std::make_shared<SplitContainerView>(Screen::main().bounds(), *this));
    installViews();
    updateCollapsedState();
}

void SplitViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    updateCollapsedState();
}

void SplitViewController::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    // Before the view exists, loadView takes the state, so changes are followed only once the view
    // is loaded.
    if (isViewLoaded()) updateCollapsedState();
}

void SplitViewController::updateCollapsedState() {
    // Any size class other than Compact counts as regular and expands; nothing happens when the
    // state already matches.
    const bool compact = traitCollection().horizontalSizeClass == UserInterfaceSizeClass::Compact;
    if (compact && !collapsed_)
        collapse();
    else if (!compact && collapsed_)
        expand();
}

void SplitViewController::collapse() {
    auto keep = shared_from_this();
    // Set first, so the installViews at the end hides the secondary column and lets the primary
    // fill the view.
    collapsed_ = true;
    // Without both a primary and a secondary there is nothing to hand over; only the state and the
    // views change.
    if (auto secondary = secondary_; secondary && primary_) {
        auto primary = primary_;
        auto delegate = delegate_.lock();
        const bool handled = delegate && delegate->collapseSecondaryViewController(*this, *secondary, *primary);
        // The secondary stops being a child whether or not the delegate handled it; when
        // unhandled, only a navigation controller primary takes it and any other primary drops it.
        detachSecondary();
        if (!handled) {
            if (auto navigation = std::dynamic_pointer_cast<NavigationController>(primary))
                navigation->pushViewController(secondary, pushesDetailAnimated_);
        }
    }
    installViews();
}

void SplitViewController::expand() {
    auto keep = shared_from_this();
    // Cleared first, so the secondary is shown beside the primary once it is installed.
    collapsed_ = false;
    std::shared_ptr<ViewController> secondary;
    if (auto primary = primary_) {
        if (auto delegate = delegate_.lock()) secondary = delegate->separateSecondaryViewController(*this, *primary);
        if (!secondary) {
            // A SplitViewPrimaryController primary that returns null gets no default pop;
            // popSecondaryFromPrimary is tried only for other primaries.
            if (auto* own = dynamic_cast<SplitViewPrimaryController*>(primary.get()))
                secondary = own->separateSecondaryViewController(*this);
            else
                secondary = popSecondaryFromPrimary(*primary);
        }
    }
    // With nothing returned, the primary fills the view alone while collapsed_ is false.
    if (secondary) installSecondary(std::move(secondary));
    installViews();
}

std::shared_ptr<ViewController> SplitViewController::popSecondaryFromPrimary(ViewController& primary) {
    auto* navigation = dynamic_cast<NavigationController*>(&primary);
    // Example: the stack [list, detailNavigation] returns detailNavigation and leaves [list];
    // [list, plainDetail] or a lone root returns null and leaves the stack unchanged.
    if (!navigation || navigation->viewControllers().size() < 2) return nullptr;
    if (!std::dynamic_pointer_cast<NavigationController>(navigation->topViewController())) return nullptr;
    return navigation->popViewControllerAnimated(false);
}

void SplitViewController::installSecondary(std::shared_ptr<ViewController> secondary) {
    // A controller just popped from the primary still hangs from it until
    // the pop's transition ends; it changes parents here.
    if (secondary->isViewLoaded() && secondary->view()->superview() &&
        secondary->view()->superview() != viewIfLoaded().get())
        secondary->view()->removeFromSuperview();
    addChildViewController(secondary);
    secondary_ = std::move(secondary);
    // Runs between becoming a child and did-move, so the view is already in the container when the
    // child is told.
    installViews();
    secondary_->didMoveToParentViewController(this);
}

std::shared_ptr<ViewController> SplitViewController::detachSecondary() {
    auto secondary = std::move(secondary_);
    secondary_.reset();
    if (!secondary) return nullptr;
    secondary->willMoveToParentViewController(nullptr);
    if (secondary->isViewLoaded() && secondary->view()->superview() == viewIfLoaded().get())
        secondary->view()->removeFromSuperview();
    secondary->removeFromParentViewController();
    return secondary;
}

void SplitViewController::installViews() {
    const auto& container = viewIfLoaded();
    if (!container) return;
    // The primary leaves the view only in SecondaryOnly with a secondary column shown; otherwise
    // it is shown whenever it exists.
    const bool showSecondary = secondary_ && !collapsed_;
    const bool showPrimary =
        primary_ && !(showSecondary && preferredDisplayMode_ == SplitViewControllerDisplayMode::SecondaryOnly);
    if (showSecondary && secondary_->view()->superview() != container.get())
        container->insertSubview(secondary_->view(), 0);
    if (primary_) {
        const bool installed = primary_->isViewLoaded() && primary_->view()->superview() == container.get();
        if (showPrimary && !installed)
            container->addSubview(primary_->view());
        else if (!showPrimary && installed)
            primary_->view()->removeFromSuperview();
    }
    layoutContent();
}

void SplitViewController::layoutContent() {
    const auto& container = viewIfLoaded();
    if (!container) return;
    const Rect b = container->bounds();
    const bool showSecondary = secondary_ && !collapsed_;
    // Example: at 1024 wide in OneBesideSecondary the primary gets x 0 and width 320, and the
    // secondary x 320 and width 704; at 300 wide the column takes all 300 and the secondary gets
    // width 0.
    const double columnWidth = std::min(kPrimaryColumnWidth, b.size.width);
    if (primary_ && primary_->isViewLoaded() && primary_->view()->superview() == container.get()) {
        // With no secondary column shown the primary fills the view; otherwise it keeps the column
        // width, also when it lies over a full-size secondary.
        const bool fills = !showSecondary;
        primary_->view()->setFrame(fills ? b : Rect(b.origin.x, b.origin.y, columnWidth, b.size.height));
    }
    if (showSecondary) {
        const bool beside = preferredDisplayMode_ == SplitViewControllerDisplayMode::Automatic ||
                            preferredDisplayMode_ == SplitViewControllerDisplayMode::OneBesideSecondary;
        secondary_->view()->setFrame(
            beside ? Rect(b.origin.x + columnWidth, b.origin.y, b.size.width - columnWidth, b.size.height) : b);
    }
}

std::shared_ptr<SplitViewController> enclosingSplitViewController(const ViewController& controller) {
    // Starts at the parent, not at the controller itself, and returns the nearest match; a
    // secondary pushed onto a navigation controller primary still finds the split view through
    // that primary.
    for (auto parent = controller.parentViewController(); parent; parent = parent->parentViewController())
        if (auto split = std::dynamic_pointer_cast<SplitViewController>(parent)) return split;
    return nullptr;
}

/*
 * Manages the master column of an open deck's split view and acts as its own navigation delegate.
 * masterContentViewController and contentOnTop find the deck content on the stack.
 * detailNavigationController picks the detail column from the split view's state.
 * separateSecondaryViewController rebuilds the secondary when the split view expands.
 * didShowViewController ties these together: after each push or pop while expanded, it lets the
 * content configure the detail's card editor.
 */
#include "app/library/DeckMasterNavigationController.h"

#include "app/cards/EditStudyCardViewController.h"
#include "platform/foundation/FatalError.h"

void DeckMasterNavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    // Registering as delegate here means didShowViewController runs for every later push or pop;
    // shared_from_this requires this controller to already be owned by a shared_ptr.
    setDelegate(std::dynamic_pointer_cast<NavigationControllerDelegate>(shared_from_this()));
}

std::shared_ptr<DeckMasterContentViewController> DeckMasterNavigationController::masterContentViewController() const {
    const auto& stack = viewControllers();
    // Walks from the top down, so a list pushed above the deck's card list wins over it.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto content = std::dynamic_pointer_cast<DeckMasterContentViewController>(*it)) return content;
    fatalError("No DeckMasterContentViewController on master navigation view controller's stack.");
}

std::shared_ptr<DeckMasterContentViewController> DeckMasterNavigationController::contentOnTop() const {
    return std::dynamic_pointer_cast<DeckMasterContentViewController>(topViewController());
}

std::shared_ptr<NavigationController> DeckMasterNavigationController::detailNavigationController(
    SplitViewController& splitViewController) const {
    std::shared_ptr<ViewController> candidate;
    const auto controllers = splitViewController.viewControllers();
    // Two controllers means expanded: the second is the detail; collapsed with content on top
    // leaves the candidate null, so null is returned.
    if (controllers.size() == 2)
        candidate = controllers[1];
    else if (!contentOnTop())
        candidate = topViewController();
    return std::dynamic_pointer_cast<NavigationController>(candidate);
}

std::shared_ptr<ViewController> DeckMasterNavigationController::separateSecondaryViewController(SplitViewController&) {
    // Content on top means no kept detail sits on the stack, so a fresh editor is built instead of
    // popping a list.
    if (auto content = contentOnTop()) return content->instantiateDeckDetailEditor();
    return popViewControllerAnimated(false);
}

void DeckMasterNavigationController::didShowViewController(NavigationController&, ViewController&, bool) {
    auto splitViewController = enclosingSplitViewController(*this);
    // Content on top is checked first, so the following masterContentViewController call always
    // finds one and never reaches its fatal error.
    if (!splitViewController || splitViewController->isCollapsed() || !contentOnTop()) return;
    auto content = masterContentViewController();
    auto detail = detailNavigationController(*splitViewController);
    if (!detail) return;
    // A detail whose top is not the card editor is left untouched.
    if (auto editor = std::dynamic_pointer_cast<EditStudyCardViewController>(detail->topViewController()))
        content->configureEditor(*editor);
}

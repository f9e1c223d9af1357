/*
 * Keeps the shown pages as child controllers whose views fill the container's view, and changes
 * them either when they are set directly or when a finished pan on the view counts as a swipe.
 * setViewControllers and swipe both go through show, which swaps the children; only swipe asks the
 * data source for the neighbour of the last shown page and tells the delegate. The pan recogniser
 * is made in loadView.
 */
#include "platform/ui/navigation/PageViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/views/View.h"

// Pages in both the old and the new list stay children with their views in place; only leaving
// pages get the will-move and remove steps, and only arriving pages get the add steps.
void PageViewController::show(std::vector<std::shared_ptr<ViewController>> pages) {
    const auto& container = view();
    for (const auto& old : viewControllers_) {
        if (std::find(pages.begin(), pages.end(), old) != pages.end()) continue;
        old->willMoveToParentViewController(nullptr);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    // Copied before the move so the second loop can tell which pages are new.
    const auto previous = viewControllers_;
    viewControllers_ = std::move(pages);
    for (const auto& page : viewControllers_) {
        if (std::find(previous.begin(), previous.end(), page) != previous.end()) continue;
        addChildViewController(page);
        // A new page starts at the container's full bounds; viewDidLayoutSubviews keeps it there
        // on later layouts.
        page->view()->setFrame(container->bounds());
        container->addSubview(page->view());
        page->didMoveToParentViewController(this);
    }
}

void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> viewControllers,
                                            PageViewControllerNavigationDirection direction, bool /*animated*/,
                                            std::function<void(bool finished)> completion) {
    // The direction is recorded but the change is immediate: animated is ignored and the
    // completion runs with true before this returns.
    lastDirection_ = direction;
    show(std::move(viewControllers));
    if (completion) completion(true);
}

bool PageViewController::swipe(PageViewControllerNavigationDirection direction, bool completes) {
    auto source = dataSource();
    if (!source || viewControllers_.empty()) return false;
    // Keep the shown page alive while the data source and delegate look at it.
    const auto current = viewControllers_.back();
    auto next = direction == PageViewControllerNavigationDirection::Forward
                    ? source->pageViewControllerViewControllerAfter(*this, *current)
                    : source->pageViewControllerViewControllerBefore(*this, *current);
    // With no neighbour the swipe is refused before the delegate hears anything.
    if (!next) return false;
    // Taken before show so previousViewControllers lists the pages as they were, even when the
    // swipe completes.
    const auto previous = viewControllers_;
    if (auto d = delegate()) d->pageViewControllerWillTransitionTo(*this, {next});
    // A cancelled swipe leaves the pages and lastDirection as they were, but the delegate is still
    // told, with completed false; finished is true either way.
    if (completes) {
        lastDirection_ = direction;
        show({next});
    }
    if (auto d = delegate()) d->pageViewControllerDidFinishAnimating(*this, true, previous, completes);
    return true;
}

void PageViewController::loadView() {
    ViewController::loadView();
    // The view the controller owns keeps the recogniser, so the callback holds the controller
    // weakly rather than in a reference cycle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    swipeRecognizer_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<PageViewController>(weak.lock()))
            self->handleDrag(static_cast<PanGestureRecognizer&>(recognizer));
    });
    view()->addGestureRecognizer(swipeRecognizer_);
}

void PageViewController::handleDrag(const PanGestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizerState::Ended) return;
    const View* container = viewIfLoaded().get();
    const bool horizontal = orientation_ == PageViewControllerNavigationOrientation::Horizontal;
    const Point translation = recognizer.translationInView(container);
    const Point velocity = recognizer.velocityInView(container);
    const double along = horizontal ? translation.x : translation.y;
    const double across = horizontal ? translation.y : translation.x;
    // A drag with no movement along the orientation, or with more across than along, is ignored;
    // for example, horizontal (30, -80) turns nothing.
    if (along == 0 || std::abs(across) > std::abs(along)) return;
    const double speed = horizontal ? velocity.x : velocity.y;
    // Without a loaded view the length is 0, so any drag that is not flicked back completes.
    const double length =
        container ? (horizontal ? container->bounds().size.width : container->bounds().size.height) : 0;
    // Flicked back, the page returns; flicked on, it turns; else it turns
    // when let go past the middle.
    const bool flickedBack = speed * along < 0 && std::abs(speed) > kSwipeCompletionVelocity;
    const bool flickedOn = speed * along > 0 && std::abs(speed) > kSwipeCompletionVelocity;
    // Example on a 400-point horizontal view: -250 at -100 points per second is no flick but
    // passes 200, so it completes Forward; -50 ending at +500 is flicked back, so a Forward swipe
    // is reported cancelled. A speed of exactly 300 is no flick.
    const bool completes = !flickedBack && (flickedOn || std::abs(along) > length / 2);
    swipe(along < 0 ? PageViewControllerNavigationDirection::Forward : PageViewControllerNavigationDirection::Reverse,
          completes);
}

void PageViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (!isViewLoaded()) return;
    for (const auto& page : viewControllers_) {
        if (page->isViewLoaded()) page->view()->setFrame(view()->bounds());
    }
}

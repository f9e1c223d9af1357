/*
 * Pages through a row of page controllers in one horizontal scroll view, where each page is two
 * screen-widths wide and each half is a "target index" the scroll can snap to. Target index 2 is
 * the left half of page 0 and 3 its right half, so page p owns indexes 2 + 2p and 2 + 2p + 1. The
 * content is numberOfPages_ + 2 slots wide. organizeVisiblePages keeps controllers only for pages
 * near the visible bounds, recycling the rest through the data source. The scroll view's delegate
 * is detached during programmatic jumps so that organizeVisiblePages and the progress reports do
 * not run mid-change. moveCurrentPageToPageNumber animates a snapshot of the current page into a
 * pile, then renumbers the next page's controller as the current page.
 */
#include "app/study/FIDoubleSidedPageViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/TWLogger.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/TransitionCoordinator.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/SnapshotView.h"

namespace {

constexpr double kTurnIntoPile = 0.08726646259971647;   // 5°
constexpr double kTurnOffScreen = -0.3490658503988659;  // −20°
constexpr double kPileScale = 0.4;

// Integer division rounded toward negative infinity. floorDiv(-3, 2) gives -2, where plain
// division gives -1. pageNumberForTargetIndex relies on this for indexes below 2.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// --- Geometry ---

Rect FIDoubleSidedPageViewController::frameForPageNumber(std::int64_t page, double w, double height) {
    // A page occupies two screen-widths starting at slot page + 1 (plus 10). So page 0 begins at
    // slotWidth + 10, the same offset as target index 2.
    return Rect(slotWidth(w) * static_cast<double>(page + 1) + 10, 0, 2 * w, height);
}

Point FIDoubleSidedPageViewController::offsetForTargetIndex(std::int64_t k, double w) {
    // Even indexes land on a page's left edge and odd ones one width further, on its right half.
    // For k = 5 the result is 2 × slotWidth + 10 + w.
    double x = slotWidth(w) * static_cast<double>(floorDiv(k, 2)) + 10;
    if (k % 2 != 0) x += w;
    return {x, 0};
}

std::int64_t FIDoubleSidedPageViewController::targetIndexForContentOffset(double x, double w, std::int64_t n) {
    // Each slot is taken as w + 10 wide. The result is clamped to at most the last right half, 2n
    // + 1, and at least the first real content index.
    const float quotient = static_cast<float>(x) / static_cast<float>(w + 10);
    auto k = static_cast<std::int64_t>(std::floor(quotient));
    k = std::min(k, 2 * n + 1);
    return std::max(k, kLeftSideIndexOfFirstRealContentPage);
}

std::int64_t FIDoubleSidedPageViewController::pageNumberForTargetIndex(std::int64_t k) {
    // Two target indexes per page, starting at 2: k = 2 and 3 give page 0, k = 4 gives page 1, and
    // k = 1 gives page -1.
    return floorDiv(k - 2, 2);
}

Point FIDoubleSidedPageViewController::originForPageTargetIndex(std::int64_t i, double w) {
    // Takes an index counted from the first real page (k − 2), so it lands where
    // offsetForTargetIndex(k) does. For i = 3, w + 2 × slotWidth + 10 equals the offset of k = 5.
    return {(i % 2 != 0 ? w : 0) + slotWidth(w) * static_cast<double>(floorDiv(i, 2) + 1) + 10, 0};
}

double FIDoubleSidedPageViewController::pageTurnProgressForContentOffset(double x, double scrollWidth) {
    const double s = scrollWidth + 10;
    const auto j = static_cast<std::int64_t>(std::floor(x / s));
    double position = static_cast<double>(j / 2 - 1);
    // The position is whole while on a left half and grows by the fraction crossed while on a
    // right half. With s = 400 and x = 1300, j = 3 and the position is 0 + 100 / 400 = 0.25.
    if (j % 2 != 0) position += std::fmod(x, s * static_cast<double>(j)) / s;
    return position;
}

FIDoubleSidedPageViewController::Snap FIDoubleSidedPageViewController::closestPageOffset(double x, double v, double w,
                                                                                         std::int64_t n, bool pad,
                                                                                         bool lastScrollForward) {
    const double s = w + 10;
    const auto i = static_cast<std::int64_t>(std::floor(static_cast<float>(x) / static_cast<float>(s)));
    const double r = std::fmod(x, s);
    std::int64_t k = i;
    if (pad) {
        // On iPad the snap moves forward once more than 20% of a slot is crossed, but only if the
        // last scroll went forward. Elsewhere it rounds at half a slot: with s = 400 and x = 1000,
        // the remainder 200 moves k from 2 to 3.
        if (r > 0.2 * s && lastScrollForward) k = i + 1;
    } else if (r >= 0.5 * s) {
        k = i + 1;
    }
    bool manual = false;
    // A fast flick (|v| ≥ 2) moves one index further. A slow, nonzero release is marked for the
    // manual snap animation instead.
    if (v >= 2.0)
        k += 1;
    else if (v <= -2.0)
        k -= 1;
    else if (v != 0)
        manual = true;
    // Pushing past either end of the content always uses the manual snap.
    if ((v > 0 && i == 2 * n + 1) || (i == 1 && v < 0)) manual = true;
    // Clamped to at most 2n and to at least the first real content index.
    k = std::max(std::min(k, 2 * n), kLeftSideIndexOfFirstRealContentPage);
    return {k, manual};
}

// --- Life cycle ---

FIDoubleSidedPageViewController::FIDoubleSidedPageViewController() = default;

FIDoubleSidedPageViewController::~FIDoubleSidedPageViewController() {
    // Detaches from the scroll view, which could outlive this controller.
    if (scrollView_) scrollView_->setDelegate({});
}

// Zero until the view loads. The geometry helpers then collapse to their fixed 10-point parts.
double FIDoubleSidedPageViewController::width() const {
    return viewIfLoaded() ? viewIfLoaded()->bounds().size.width : 0;
}

void FIDoubleSidedPageViewController::attachAsScrollViewDelegate(bool attach) {
    if (!scrollView_) return;
    if (attach)
        scrollView_->setDelegate(std::shared_ptr<ScrollViewDelegate>(shared_from_this(), this));
    else
        scrollView_->setDelegate({});
}

void FIDoubleSidedPageViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    scrollView_ = std::make_shared<ScrollView>(view()->bounds());
    scrollView_->setDecelerationRate(ScrollView::kDecelerationRateFast);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setBackgroundColor(Color::lightGrayColor());
    scrollView_->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
    view()->addSubview(scrollView_);
}

void FIDoubleSidedPageViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    updateContentInsetForPages();
}

void FIDoubleSidedPageViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    if (!scrollView_ || scrollView_->frame() == view()->bounds()) return;
    // The scroll view takes the view's width and height. The pages were made
    // for the size the view had when they loaded (the storyboard's, before the
    // screen gave it its own): when the size changes, they, the content and
    // the offset follow it, keeping the page on show, as in a rotation.
    const double oldWidth = scrollView_->bounds().size.width;
    // The page on show is read from the offset at the old width, before the frame changes.
    const std::int64_t target =
        oldWidth > 0 ? targetIndexForContentOffset(scrollView_->contentOffset().x, oldWidth, numberOfPages_)
                     : kLeftSideIndexOfFirstRealContentPage;
    scrollView_->setFrame(view()->bounds());
    const double w = width();
    const double height = view()->bounds().size.height;
    scrollView_->setContentSize({slotWidth(w) * static_cast<double>(numberOfPages_ + 2), height});
    View::performWithoutAnimation([&] {
        for (auto& [page, controller] : visible_)
            if (controller->viewIfLoaded()) controller->view()->setFrame(frameForPageNumber(page, w, height));
    });
    // With no pages, the offset is left as it is.
    if (numberOfPages_ > 0) scrollView_->setContentOffset(offsetForTargetIndex(target, w));
    updateContentInsetForPages();
}

void FIDoubleSidedPageViewController::reloadData() {
    loadViewIfNeeded();
    auto dataSource = dataSource_.lock();
    if (!dataSource) {
        std::fprintf(stderr, "Warning: no dataSource set for %s\n", "FIDoubleSidedPageViewController");
        return;
    }
    // Detaching the delegate while the old children are removed and the offset is reset keeps
    // scrollViewDidScroll from rebuilding pages from a stale count.
    auto keep = shared_from_this();
    scrollView_->setScrollEnabled(true);
    attachAsScrollViewDelegate(false);
    for (auto& [page, controller] : visible_) {
        controller->willMoveToParentViewController(nullptr);
        if (controller->viewIfLoaded()) controller->viewIfLoaded()->removeFromSuperview();
        controller->removeFromParentViewController();
    }
    // A negative count from the data source is treated as zero.
    numberOfPages_ = std::max<std::int64_t>(dataSource->numberOfPagesForDoubleSidedPageViewController(*this), 0);
    recycled_.clear();
    visible_.clear();
    const double w = width();
    scrollView_->setContentSize(
        {slotWidth(w) * static_cast<double>(numberOfPages_ + 2), scrollView_->bounds().size.height});
    // Starts on the left half of page 0.
    scrollView_->setContentOffset({frameForPageNumber(0, w, 0).origin.x, 0});
    organizeVisiblePages();
    updateContentInsetForPages();
    attachAsScrollViewDelegate(true);
}

std::int64_t FIDoubleSidedPageViewController::currentTargetIndex() const {
    return targetIndexForContentOffset(scrollView_ ? scrollView_->contentOffset().x : 0, width(), numberOfPages_);
}

std::int64_t FIDoubleSidedPageViewController::currentPageNumber() const {
    return pageNumberForTargetIndex(currentTargetIndex());
}

std::shared_ptr<ViewController> FIDoubleSidedPageViewController::currentPageViewController() const {
    auto found = visible_.find(currentPageNumber());
    return found == visible_.end() ? nullptr : found->second;
}

void FIDoubleSidedPageViewController::scrollToTargetIndex(std::int64_t k) {
    scrollView_->setContentOffset(offsetForTargetIndex(k, width()), true);
}

void FIDoubleSidedPageViewController::scrollToPreviousPage() {
    // Never goes back past the first content index. Going forward is bounded only by the offset
    // the scroll view allows.
    scrollToTargetIndex(std::max(currentTargetIndex() - 1, kLeftSideIndexOfFirstRealContentPage));
}

void FIDoubleSidedPageViewController::scrollToNextPage() {
    scrollToTargetIndex(currentTargetIndex() + 1);
}

void FIDoubleSidedPageViewController::openPageNumber(std::int64_t page) {
    // A number beyond the last page opens the last page.
    page = std::min(page, numberOfPages_ - 1);
    scrollView_->setContentOffset(offsetForTargetIndex(2 + 2 * page, width()));
}

void FIDoubleSidedPageViewController::nextPageAnimated(bool animated, std::function<void()> completion) {
    const std::int64_t next = currentPageNumber() + 1;
    if (!animated) {
        openPageNumber(next);
        // Without animation, the end-of-scroll handling runs right after the jump, as a finished
        // scroll would trigger.
        scrollViewDidReallyEnd();
        if (completion) completion();
        return;
    }
    // Leaving from an answer (odd index) and leaving from a question use different durations.
    const double duration = currentTargetIndex() % 2 != 0 ? kNextPageFromAnswerDuration : kNextPageFromQuestionDuration;
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::animate(
        duration, [&] { openPageNumber(next); },
        [weak, completion = std::move(completion)](bool) {
            auto self = std::static_pointer_cast<FIDoubleSidedPageViewController>(weak.lock());
            if (self) self->scrollViewDidReallyEnd();
            if (completion) completion();
        });
}

void FIDoubleSidedPageViewController::scrollViewDidReallyEnd() {
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock())
        delegate->doubleSidedPageViewControllerDidChangeRelativePagePosition(
            *this, pageTurnProgressForContentOffset(scrollView_->contentOffset().x, scrollView_->bounds().size.width));
    // Anything before the last page stops here. On the last page (or when there are no pages,
    // where n − 1 = −1) scrolling is disabled and the toolbar slides down by its own height.
    if (currentPageNumber() < numberOfPages_ - 1) return;
    scrollView_->setScrollEnabled(false);
    willShowLastPage();
    if (auto toolbar = bottomToolbar_.lock()) {
        // Slid below the screen, the bar hides: its buttons are not there to
        // find or tap until it comes back (unless it is on its way back).
        std::weak_ptr<View> weakToolbar = toolbar;
        View::animate(
            kToolbarHideDuration,
            [&] {
                Point center = toolbar->center();
                center.y += toolbar->bounds().size.height;
                toolbar->setCenter(center);
            },
            [weakToolbar](bool) {
                auto bar = weakToolbar.lock();
                if (bar && bar->superview() && bar->frame().minY() >= bar->superview()->bounds().maxY())
                    bar->setHidden(true);
            });
    }
}

// --- Scroll view ---

void FIDoubleSidedPageViewController::scrollViewDidScroll(ScrollView& scrollView) {
    const double x = scrollView.contentOffset().x;
    // Stores the drag direction for the iPad snap rule in closestPageOffset.
    didScrollToNextCardLastTime_ = x >= lastContentOffsetXWhileScrolling_;
    lastContentOffsetXWhileScrolling_ = x;
    organizeVisiblePages();
    if (auto delegate = delegate_.lock())
        delegate->doubleSidedPageViewControllerDidChangeRelativePagePosition(
            *this, pageTurnProgressForContentOffset(x, scrollView.bounds().size.width));
}

void FIDoubleSidedPageViewController::scrollViewWillEndDragging(ScrollView& scrollView, Point velocity,
                                                                Point* targetContentOffset) {
    // The snap is computed from where the scroll would come to rest, not from where the finger
    // lifted.
    if (!targetContentOffset) return;
    const double w = width();
    const bool pad = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    const Snap snap =
        closestPageOffset(targetContentOffset->x, velocity.x, w, numberOfPages_, pad, didScrollToNextCardLastTime_);
    const Point target = offsetForTargetIndex(snap.targetIndex, w);
    *targetContentOffset = target;
    if (!snap.manualAnimation) return;

    auto keep = shared_from_this();
    // Setting the offset to itself stops the system's deceleration so the manual animation can
    // take over.
    scrollView.setContentOffset(scrollView.contentOffset());
    if (auto delegate = delegate_.lock())
        delegate->doubleSidedPageViewControllerWillAnimateRelativePagePosition(
            *this, pageTurnProgressForContentOffset(target.x, scrollView.bounds().size.width), kManualSnapDuration);
    // Detached during the animation, and re-attached in the completion, which then runs the scroll
    // and end handling once by hand.
    attachAsScrollViewDelegate(false);
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::animate(
        kManualSnapDuration, [&] { scrollView.setContentOffset(target); },
        [weak](bool) {
            auto self = std::static_pointer_cast<FIDoubleSidedPageViewController>(weak.lock());
            if (!self) return;
            self->attachAsScrollViewDelegate(true);
            self->scrollViewDidScroll(*self->scrollView_);
            self->scrollViewDidReallyEnd();
        });
}

void FIDoubleSidedPageViewController::scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {
    if (!willDecelerate) scrollViewDidReallyEnd();
}

void FIDoubleSidedPageViewController::scrollViewDidEndDecelerating(ScrollView&) {
    scrollViewDidReallyEnd();
}

void FIDoubleSidedPageViewController::scrollViewDidEndScrollingAnimation(ScrollView&) {
    scrollViewDidReallyEnd();
}

// --- Pages ---

void FIDoubleSidedPageViewController::organizeVisiblePages() {
    if (!scrollView_) return;
    const Rect bounds = scrollView_->bounds();
    const double s = bounds.size.width + 10;
    const std::int64_t first =
        std::max(static_cast<std::int64_t>(std::floor(bounds.origin.x / s)) - 1, kLeftSideIndexOfFirstRealContentPage);
    const std::int64_t last = std::min(
        static_cast<std::int64_t>(std::floor((bounds.origin.x + bounds.size.width) / s)) + 1, 2 * numberOfPages_ + 1);
    // Leaving pages are collected first so visible_ is not changed while it is being iterated.
    std::vector<std::int64_t> leaving;
    for (const auto& [page, controller] : visible_) {
        const std::int64_t left = 2 + 2 * page, right = left + 1;
        // A page leaves only when both of its halves, 2 + 2p and 3 + 2p, fall outside the range.
        if (right < first || left > last) leaving.push_back(page);
    }
    for (std::int64_t page : leaving) {
        auto controller = visible_[page];
        visible_.erase(page);
        recycle(controller);
    }
    for (std::int64_t k = first; k <= last; ++k) {
        const std::int64_t page = pageNumberForTargetIndex(k);
        if (!visible_.count(page)) addViewControllerForPageNumber(page);
    }
}

void FIDoubleSidedPageViewController::recycle(const std::shared_ptr<ViewController>& controller) {
    // The controller is pooled before being detached, then the data source is told so it can
    // release its content.
    recycled_.push_back(controller);
    if (controller->viewIfLoaded()) controller->viewIfLoaded()->removeFromSuperview();
    controller->willMoveToParentViewController(nullptr);
    controller->removeFromParentViewController();
    if (auto dataSource = dataSource_.lock())
        dataSource->doubleSidedPageViewControllerDidRecycleViewController(*this, controller);
}

std::shared_ptr<ViewController> FIDoubleSidedPageViewController::dequeueRecycledPageViewController() {
    if (recycled_.empty()) return nullptr;
    // Returns the most recently recycled controller first. An empty pool returns null.
    auto controller = recycled_.back();
    recycled_.pop_back();
    return controller;
}

void FIDoubleSidedPageViewController::addViewControllerForPageNumber(std::int64_t page) {
    auto dataSource = dataSource_.lock();
    if (!dataSource) return;
    auto controller = dequeueRecycledPageViewController();
    if (controller) {
        // A reused controller is repointed at the new page by the data source. A new one is
        // created with animations off, and the earlier animation setting is restored afterwards.
        dataSource->doubleSidedPageViewControllerPrepareRecycledViewController(*this, controller, page);
    } else {
        const bool enabled = View::areAnimationsEnabled();
        View::setAnimationsEnabled(false);
        controller = dataSource->doubleSidedPageViewControllerViewControllerForPageNumber(*this, page);
        View::setAnimationsEnabled(enabled);
    }
    if (!controller) return;
    addChildViewController(controller);
    View::performWithoutAnimation(
        [&] { controller->view()->setFrame(frameForPageNumber(page, width(), view()->bounds().size.height)); });
    controller->didMoveToParentViewController(this);
    setContentInsetForPageViewController(*controller);
    scrollView_->addSubview(controller->view());
    visible_[page] = controller;
}

EdgeInsets FIDoubleSidedPageViewController::pageInsets() const {
    EdgeInsets insets;
    if (auto navigation = navigationController()) {
        const Rect bar = navigation->navigationBar()->frame();
        // The top inset reaches the navigation bar's bottom edge, and the bottom inset is the
        // toolbar's height.
        insets.top = bar.origin.y + bar.size.height;
    }
    if (auto toolbar = bottomToolbar_.lock()) insets.bottom = toolbar->bounds().size.height;
    return insets;
}

void FIDoubleSidedPageViewController::setContentInsetForPageViewController(ViewController& controller) {
    // Only children that implement the inset listener are told.
    if (auto* listener = dynamic_cast<FIContentInsetChangeListener*>(&controller))
        listener->scrollViewContentInsetDidChange(pageInsets());
}

void FIDoubleSidedPageViewController::updateContentInsetForPages() {
    // Iterates a copy, so a listener that changes visible_ does not break the loop.
    auto controllers = visible_;
    for (auto& [page, controller] : controllers) setContentInsetForPageViewController(*controller);
}

// --- The move into the pile ---

void FIDoubleSidedPageViewController::moveCurrentPageToPageNumber(std::int64_t toPageNumber,
                                                                  std::function<void()> completion) {
    auto keep = shared_from_this();
    const std::int64_t p = currentPageNumber();
    // The next page must exist to be revealed under the departing snapshot.
    if (!visible_.count(p + 1)) {
        addViewControllerForPageNumber(p + 1);
        TWLogDebug("Was missing next view controller for page: %ld. Added one.", static_cast<long>(p + 1));
    }
    auto found = visible_.find(p);
    if (found == visible_.end()) {
        TWLogWarning("No page view controller for current page: %ld", static_cast<long>(p));
        // The caller waits for the move to end (the study screen keeps its
        // rating buttons disabled until then): end it here too.
        if (completion) completion();
        return;
    }
    auto current = found->second;
    auto pageView = current->view();
    // The snapshot, with the page's shadow copied onto it, is what gets animated. The real page is
    // hidden beneath it and restored in finish.
    auto snapshot = SnapshotView::snapshotOfView(*pageView, false);
    snapshot->setFrame(pageView->frame());
    snapshot->layer().setShadowColor(pageView->layer().shadowColor());
    snapshot->layer().setShadowOffset(pageView->layer().shadowOffset());
    snapshot->layer().setShadowOpacity(pageView->layer().shadowOpacity());
    snapshot->layer().setShadowRadius(pageView->layer().shadowRadius());
    pageView->setHidden(true);
    scrollView_->insertSubviewBelow(snapshot, pageView.get());

    const Rect visibleRect = scrollView_->bounds();
    const Point c{visibleRect.origin.x + visibleRect.size.width / 2,
                  visibleRect.origin.y + visibleRect.size.height / 2};
    // The first 30% of the keyframes shrink the snapshot to 0.4 and centre it. Up to 70% it turns
    // 5° and moves 80 points left. A second animation then turns it and sends it two page widths
    // right while the scroll moves to page p + 1.
    const AffineTransform shrunk = AffineTransform::scale(kPileScale, kPileScale);
    const AffineTransform turned = AffineTransform::rotation(kTurnIntoPile).concatenating(shrunk);
    std::weak_ptr<ViewController> weak = weak_from_this();

    auto finish = [weak, snapshot, pageView, p, toPageNumber, completion](bool) {
        auto self = std::static_pointer_cast<FIDoubleSidedPageViewController>(weak.lock());
        if (!self) return;
        View::performWithoutAnimation([&] {
            pageView->setHidden(false);
            snapshot->removeFromSuperview();
            self->attachAsScrollViewDelegate(false);
            // Without the delegate, the jump back to page p's offset and the renumbering do not
            // trigger organizeVisiblePages midway.
            self->openPageNumber(p);
            auto nextFound = self->visible_.find(p + 1);
            std::shared_ptr<ViewController> next = nextFound == self->visible_.end() ? nullptr : nextFound->second;
            // The next card's controller is placed in page p's frame and kept. Every other
            // controller is recycled.
            if (next) next->view()->setFrame(frameForPageNumber(p, self->width(), self->view()->bounds().size.height));
            auto others = self->visible_;
            self->visible_.clear();
            for (auto& [page, controller] : others)
                if (controller != next) self->recycle(controller);
            if (!next) {
                std::vector<std::string> pages;
                for (auto& [page, controller] : others) pages.push_back(std::to_string(page));
                self->attachAsScrollViewDelegate(true);
                // The delegate is re-attached before throwing.
                throw NamedException(
                    "FIDoubleSidedPageViewControllerError",
                    stringWithFormat("Next view controller is nil. toPageNumber: %ld "
                                     "currentPageNumber: %ld numberOfPages: %ld we had "
                                     "pageViewControllers for pages: %@",
                                     static_cast<long>(toPageNumber), static_cast<long>(p),
                                     static_cast<long>(self->numberOfPages_), componentsJoinedByString(pages, ", ")));
            }
            // The next card's controller now stands as page p, and the usual neighbours are loaded
            // around it.
            self->visible_[p] = next;
            self->organizeVisiblePages();
            self->attachAsScrollViewDelegate(true);
        });
        if (completion) completion();
    };

    View::animateKeyframes(
        kMoveIntoPileDuration, 0, 0,
        [&] {
            View::addKeyframe(0, 0.3, [&] {
                snapshot->setTransform(shrunk);
                snapshot->setCenter(c);
            });
            View::addKeyframe(0.3, 0.7, [&] {
                snapshot->setTransform(turned);
                snapshot->setCenter({c.x - 80, c.y});
            });
        },
        [weak, snapshot, pageView, p, c, turned, finish](bool) {
            auto self = std::static_pointer_cast<FIDoubleSidedPageViewController>(weak.lock());
            if (!self) return;
            View::animate(
                kMoveOffScreenDuration,
                [&] {
                    snapshot->setTransform(AffineTransform::rotation(kTurnOffScreen).concatenating(turned));
                    snapshot->setCenter({c.x + 2 * pageView->frame().size.width, c.y});
                    self->openPageNumber(p + 1);
                },
                finish);
        });
}

// --- Rotation ---

void FIDoubleSidedPageViewController::viewWillTransitionToSize(
    Size size, const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    // Stored relative to the first real content index, for originForPageTargetIndex. An offset at
    // index 5 is kept as 3.
    targetIndexBeforeRotating_ = currentTargetIndex() - 2;
    std::weak_ptr<ViewController> weak = weak_from_this();
    coordinator->animateAlongsideTransition([weak] {
        auto self = std::static_pointer_cast<FIDoubleSidedPageViewController>(weak.lock());
        if (!self || !self->scrollView_) return;
        // The scroll view follows the view's size.
        self->scrollView_->setFrame(self->view()->bounds());
        const double w = self->width();
        const double height = self->view()->bounds().size.height;
        self->scrollView_->setContentSize(
            {slotWidth(w) * static_cast<double>(self->numberOfPages_ + 2), self->scrollView_->bounds().size.height});
        View::performWithoutAnimation([&] {
            for (auto& [page, controller] : self->visible_)
                controller->view()->setFrame(frameForPageNumber(page, w, height));
        });
        self->scrollView_->setContentOffset(originForPageTargetIndex(self->targetIndexBeforeRotating_, w));
    });
}

/*
 * Routes one finger from a root view to the nearest enclosing view that takes raw touches. The
 * constructor hit-tests and walks up to pick that view, moveTo forwards each move, and end or
 * cancel finishes the touch once, with every point converted into the view's own coordinates.
 */
#include "platform/ui/input/Touches.h"

#include <utility>

#include "platform/ui/views/View.h"

TrackedTouch::TrackedTouch(View& root, Point point) : root_(root), last_(point) {
    for (View* view = root.hitTest(point); view; view = view->superview()) {
        auto* handler = dynamic_cast<TouchHandling*>(view);
        if (!handler || !view->isUserInteractionEnabled()) continue;
        // Holding the view shared keeps local() able to convert points while the touch lasts.
        view_ = view->sharedView();
        handler_ = handler;
        break;
    }
    if (handler_) handler_->touchesBegan(local(point));
}

TrackedTouch::~TrackedTouch() {
    cancel();
}

Point TrackedTouch::local(Point point) const {
    return view_->convertPointFromView(point, &root_);
}

void TrackedTouch::moveTo(Point point) {
    last_ = point;
    if (handler_) handler_->touchesMoved(local(point));
}

void TrackedTouch::end() {
    // Clearing handler_ before calling means end and cancel report at most once, and the
    // destructor's cancel does nothing after either.
    auto* handler = std::exchange(handler_, nullptr);
    if (handler) handler->touchesEnded(local(last_));
}

void TrackedTouch::cancel() {
    auto* handler = std::exchange(handler_, nullptr);
    if (handler) handler->touchesCancelled();
}

bool touchUpInside(View& view) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    TrackedTouch touch(*root, view.convertPointToView(view.bounds().center(), root));
    const bool tracking = touch.isTracking();
    touch.end();
    return tracking;
}

/*
 * Wraps a medium spinner in a control placed just above its superview's content and tracks whether
 * a refresh runs; userPull starts one and sends value-changed actions, and endRefreshing stops the
 * spinner and tells an enclosing scroll view.
 */
#include "platform/ui/controls/RefreshControl.h"

#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/views/ScrollView.h"

RefreshControl::RefreshControl() : Control(Rect(0, -kHeight, 320, kHeight)) {
    // Seen only where the pull uncovers it; the spokes turn while it refreshes.
    spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Medium);
    spinner_->setHidesWhenStopped(false);
    addSubview(spinner_);
    setAccessibilityLabel(std::string("Refresh"));
}

void RefreshControl::layoutSubviews() {
    Control::layoutSubviews();
    const Size size = spinner_->bounds().size;
    // The spinner keeps its own size, centred.
    spinner_->setFrame(Rect(bounds().midX() - size.width / 2, bounds().midY() - size.height / 2, size.width,
                            size.height));
}

void RefreshControl::beginRefreshing() {
    refreshing_ = true;
    // Unhides the control even if it was hidden.
    setHidden(false);
    spinner_->startAnimating();
}

void RefreshControl::endRefreshing() {
    // A second call does nothing, so the scroll view hears once per refresh.
    if (!refreshing_) return;
    refreshing_ = false;
    spinner_->stopAnimating();
    if (auto scrollView = dynamic_cast<ScrollView*>(superview())) scrollView->refreshControlDidEndRefreshing();
}

bool RefreshControl::userPull() {
    if (refreshing_ || !isEnabled()) return false;
    beginRefreshing();
    sendActionsForControlEvents(ControlEventValueChanged);
    return true;
}

#pragma once

#include <memory>

#include "platform/ui/controls/Control.h"

class ActivityIndicatorView;

// The spinner a scroll view shows above its content while the user's pull
// makes its owner refresh (set on the scroll view with setRefreshControl).
// A pull (a drag down past kTriggerDistance, or UIDriver::pullToRefresh)
// starts refreshing and sends the value-changed actions once; further pulls
// do nothing until the owner calls endRefreshing. beginRefreshing shows the
// spinner without sending anything. While it refreshes, the content rests
// below it; when it ends, the content goes back up. Main thread only.
class RefreshControl : public Control {
public:
    static constexpr double kHeight = 60;
    // How far the content must be pulled down past its resting place.
    static constexpr double kTriggerDistance = 2 * kHeight;

    RefreshControl();

    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();

    // The user pulled the content down past the control: false (and nothing
    // sent) while it already refreshes or is disabled.
    bool userPull();

    void layoutSubviews() override;

private:
    bool refreshing_ = false;
    std::shared_ptr<ActivityIndicatorView> spinner_;
};

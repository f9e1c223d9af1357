/*
 * Counts running operations from their start and finish notifications and shows or hides the
 * application's network activity indicator from that count. A Shared block holds a mutex and a
 * back pointer to the manager. Notification observers, main-queue blocks and timers reach the
 * manager only through weak references to it, and the destructor clears the pointer so late
 * callbacks do nothing. Showing is done on the next main run loop pass. Hiding waits for a
 * one-shot timer, so a count that rises again before it fires keeps the indicator up. The key
 * isNetworkActivityIndicatorVisible is declared to depend on activityCount for value observers.
 */
#include "app/net/AFNetworkActivityIndicatorManager.h"

#include "app/net/AFURLConnectionOperation.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/application/Application.h"

namespace {
// Delay given to the one-shot timer that hides the indicator once the count reaches zero.
constexpr double kInvisibilityDelay = 0.17;

// A notification whose object is not an AFURLConnectionOperation, or whose request has no URL,
// does not change the count.
bool requestHasURL(const Notification& notification) {
    auto operation = notification.object().as<AFURLConnectionOperation>();
    return operation && operation->request().url().has_value();
}
}  // namespace

// Owned by the manager through a shared_ptr, while every callback holds it weakly. The manager
// pointer is nulled under the mutex in the destructor, so a callback that still locks the block
// sees null and returns.
struct AFNetworkActivityIndicatorManager::Shared {
    std::mutex mutex;
    AFNetworkActivityIndicatorManager* manager;
};

AFNetworkActivityIndicatorManager& AFNetworkActivityIndicatorManager::sharedManager() {
    // Allocated on the first call and returned by reference on every later call.
    static AFNetworkActivityIndicatorManager* manager = new AFNetworkActivityIndicatorManager();
    return *manager;
}

AFNetworkActivityIndicatorManager::AFNetworkActivityIndicatorManager() : shared_(std::make_shared<Shared>()) {
    shared_->manager = this;
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<Shared> weak = shared_;
    // Builds an observer for one member function. It filters by URL, locks Shared, and calls the
    // member only while the manager is still alive.
    auto on = [weak](void (AFNetworkActivityIndicatorManager::*change)()) {
        return [weak, change](const Notification& notification) {
            if (!requestHasURL(notification)) return;
            auto shared = weak.lock();
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            if (shared->manager) (shared->manager->*change)();
        };
    };
    startObserver_ = center.addObserverForName(kCorvexOperationDidStartNotification, {}, nullptr,
                                               on(&AFNetworkActivityIndicatorManager::incrementActivityCount));
    finishObserver_ = center.addObserverForName(kCorvexOperationDidFinishNotification, {}, nullptr,
                                                on(&AFNetworkActivityIndicatorManager::decrementActivityCount));
}

// Observers are removed first, then the back pointer is cleared under the mutex, so callbacks
// already queued on the main queue or run loop skip the manager.
AFNetworkActivityIndicatorManager::~AFNetworkActivityIndicatorManager() {
    startObserver_.reset();
    finishObserver_.reset();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->manager = nullptr;
    }
    if (activityIndicatorVisibilityTimer_) activityIndicatorVisibilityTimer_->invalidate();
}

bool AFNetworkActivityIndicatorManager::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void AFNetworkActivityIndicatorManager::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

long AFNetworkActivityIndicatorManager::activityCount() const {
    std::lock_guard lock(mutex_);
    return activityCount_;
}

bool AFNetworkActivityIndicatorManager::isNetworkActivityIndicatorVisible() const {
    // Visible exactly when at least one counted operation is running.
    return activityCount() > 0;
}

std::vector<std::string> AFNetworkActivityIndicatorManager::keyPathsForValuesAffectingValueForKey(
    const std::string& key) const {
    // Observers of visibility are notified whenever activityCount changes.
    if (key == "isNetworkActivityIndicatorVisible") return {"activityCount"};
    return {};
}

std::optional<Value> AFNetworkActivityIndicatorManager::valueForKey(const std::string& key) const {
    if (key == "activityCount") return Value(activityCount());
    if (key == "isNetworkActivityIndicatorVisible") return Value(isNetworkActivityIndicatorVisible());
    return std::nullopt;
}

void AFNetworkActivityIndicatorManager::setActivityCount(long count) {
    willChangeValueForKey("activityCount");
    {
        std::lock_guard lock(mutex_);
        activityCount_ = count;
    }
    didChangeValueForKey("activityCount");
    scheduleIndicatorUpdate();
}

void AFNetworkActivityIndicatorManager::incrementActivityCount() {
    willChangeValueForKey("activityCount");
    {
        std::lock_guard lock(mutex_);
        ++activityCount_;
    }
    didChangeValueForKey("activityCount");
    scheduleIndicatorUpdate();
}

void AFNetworkActivityIndicatorManager::decrementActivityCount() {
    willChangeValueForKey("activityCount");
    {
        std::lock_guard lock(mutex_);
        // Clamped at zero: a finish with no matching start, say count 0 minus 1, leaves 0 rather
        // than -1.
        activityCount_ = std::max(activityCount_ - 1, 0L);
    }
    didChangeValueForKey("activityCount");
    scheduleIndicatorUpdate();
}

void AFNetworkActivityIndicatorManager::scheduleIndicatorUpdate() {
    std::weak_ptr<Shared> weak = shared_;
    // The decision is made on the main queue under Shared's mutex. isEnabled() takes the separate
    // mutex_, so no lock is taken twice. A disabled manager keeps counting but never touches the
    // indicator.
    DispatchQueue::main().async([weak] {
        auto shared = weak.lock();
        if (!shared) return;
        std::lock_guard lock(shared->mutex);
        auto* self = shared->manager;
        if (!self || !self->isEnabled()) return;
        // When the count is positive the indicator is shown on the next main run loop pass, in
        // common modes, with no delay.
        if (self->isNetworkActivityIndicatorVisible()) {
            RunLoop::main().perform({RunLoop::kCommonModes}, [weak] {
                auto shared = weak.lock();
                if (!shared) return;
                std::lock_guard lock(shared->mutex);
                if (shared->manager) shared->manager->updateIndicator();
            });
            return;
        }
        std::shared_ptr<Timer> timer;
        {
            std::lock_guard lock(self->mutex_);
            // Any earlier hide timer is invalidated, so when the count drops to zero twice within
            // the delay only the latest timer fires.
            if (self->activityIndicatorVisibilityTimer_) self->activityIndicatorVisibilityTimer_->invalidate();
            self->activityIndicatorVisibilityTimer_ = timer = Timer::make(kInvisibilityDelay, false, [weak](Timer&) {
                auto shared = weak.lock();
                if (!shared) return;
                std::lock_guard lock(shared->mutex);
                if (shared->manager) shared->manager->updateIndicator();
            });
        }
        // The timer is added to the run loop after mutex_ is released.
        RunLoop::main().addTimer(timer, RunLoop::kCommonModes);
    });
}

void AFNetworkActivityIndicatorManager::updateIndicator() {
    // Reads the count when it runs, so a timer that fires after new activity began leaves the
    // indicator visible.
    Application::shared().setNetworkActivityIndicatorVisible(isNetworkActivityIndicatorVisible());
}

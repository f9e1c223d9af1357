// Background tasks and the network-activity indicator of the application.
#include <map>
#include <mutex>

#include "platform/ui/application/Application.h"

namespace {

// One process-wide state behind one mutex, because these calls may come from any thread. next
// starts at 1, so kInvalidBackgroundTask (0) is never handed out. The ordered map makes
// openBackgroundTasks() list identifiers in ascending order.
struct BackgroundState {
    std::mutex mutex;
    Application::BackgroundTaskIdentifier next = 1;
    std::map<Application::BackgroundTaskIdentifier, std::function<void()>> tasks;
    bool indicatorVisible = false;
    int indicatorSets = 0;
};

BackgroundState& state() {
    static BackgroundState s;
    return s;
}

}  // namespace

Application::BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Post-increment: the first task gets 1 and the second gets 2. An empty handler is accepted.
    const auto identifier = s.next++;
    s.tasks[identifier] = std::move(expirationHandler);
    return identifier;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    // Declared before the lock, so it is destroyed after the lock is released: the handler and
    // whatever it captured are destroyed outside the mutex.
    std::function<void()> released;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.tasks.find(identifier);
    // An unknown identifier, or one already ended, is ignored.
    if (it == s.tasks.end()) return;
    released = std::move(it->second);
    s.tasks.erase(it);
}

std::vector<Application::BackgroundTaskIdentifier> Application::openBackgroundTasks() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<BackgroundTaskIdentifier> out;
    for (const auto& [identifier, handler] : s.tasks) out.push_back(identifier);
    return out;
}

// Handlers are copied under the lock and called after it is released, so a handler can call
// endBackgroundTask without deadlock. Expiring ends no task: the tasks stay open until each is
// ended.
void Application::expireBackgroundTasks() {
    std::vector<std::function<void()>> handlers;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        for (const auto& [identifier, handler] : s.tasks)
            if (handler) handlers.push_back(handler);
    }
    for (auto& handler : handlers) handler();
}

bool Application::isNetworkActivityIndicatorVisible() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.indicatorVisible;
}

// The count goes up on every call, even when the value does not change.
void Application::setNetworkActivityIndicatorVisible(bool visible) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.indicatorVisible = visible;
    ++s.indicatorSets;
}

int Application::networkActivityIndicatorSetCount() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.indicatorSets;
}

/*
 * Keeps every review request's window in one process-wide list, in call order, guarded by a mutex.
 * requests returns a copy taken under the lock, so callers read it without holding the lock.
 */
#include "platform/ui/application/StoreReviewController.h"

namespace {

struct Requests {
    std::mutex mutex;
    std::vector<Window*> scenes;
};

Requests& requestsStore() {
    // Created with new and never deleted, so the store survives static destruction.
    static Requests* store = new Requests;
    return *store;
}

}  // namespace

void StoreReviewController::requestReviewInScene(Window* scene) {
    auto& store = requestsStore();
    std::lock_guard lock(store.mutex);
    store.scenes.push_back(scene);
}

std::vector<Window*> StoreReviewController::requests() {
    auto& store = requestsStore();
    std::lock_guard lock(store.mutex);
    return store.scenes;
}

std::size_t StoreReviewController::requestCount() { return requests().size(); }

void StoreReviewController::reset() {
    auto& store = requestsStore();
    std::lock_guard lock(store.mutex);
    store.scenes.clear();
}

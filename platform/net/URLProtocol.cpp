/*
 * Keeps a process-wide list of protocol classes and answers each load by asking them newest first.
 * Registration, removal, listing and the scan in load all take one mutex. Starting, stopping and
 * the unsupported-URL failure are posted to one shared loading queue, so none of them runs on the
 * caller's thread.
 */
#include "platform/net/URLProtocol.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/net/URLError.h"

namespace {

std::mutex& classesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<URLProtocol::ProtocolClass>& classes() {
    static std::vector<URLProtocol::ProtocolClass> registered;
    return registered;
}

DispatchQueue& loadingQueue() {
    // The queue is made on first use and kept in static storage; every async call below and the
    // sync in waitForLoadingThread go to this one queue.
    static std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("com.memorant.URLLoadingSystem");
    return *queue;
}

}  // namespace

bool URLProtocol::registerClass(ProtocolClass protocolClass) {
    std::lock_guard lock(classesMutex());
    auto& all = classes();
    // A duplicate name leaves the list unchanged, so the first class registered under a name keeps
    // its place and its functions.
    if (std::any_of(all.begin(), all.end(), [&](const ProtocolClass& c) { return c.name == protocolClass.name; }))
        return false;
    all.push_back(std::move(protocolClass));
    return true;
}

void URLProtocol::unregisterClass(const std::string& name) {
    std::lock_guard lock(classesMutex());
    auto& all = classes();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const ProtocolClass& c) { return c.name == name; }),
              all.end());
}

std::vector<std::string> URLProtocol::registeredClassNames() {
    std::lock_guard lock(classesMutex());
    std::vector<std::string> names;
    // Registration appends, so walking backwards puts the latest class first, the same order load
    // consults them in.
    for (auto it = classes().rbegin(); it != classes().rend(); ++it) names.push_back(it->name);
    return names;
}

void URLLoadingTask::cancel() {
    // The flag is set on the calling thread before anything is posted, so a second cancel posts
    // nothing; a task without a protocol has nothing to stop.
    if (cancelled_ || !protocol_) return;
    cancelled_ = true;
    // The posted block holds its own shared_ptr, so the protocol lives until stopLoading has run
    // even if the task is released first.
    auto protocol = protocol_;
    loadingQueue().async([protocol] { protocol->stopLoading(); });
}

std::shared_ptr<URLLoadingTask> URLLoadingSystem::load(const URLRequest& request,
                                                       std::shared_ptr<URLProtocolClient> client) {
    std::optional<URLProtocol::ProtocolClass> chosen;
    {
        std::lock_guard lock(classesMutex());
        auto& all = classes();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->canInitWithRequest(request)) {
                chosen = *it;
                break;
            }
    }
    auto task = std::make_shared<URLLoadingTask>();
    if (!chosen) {
        loadingQueue().async([client, request] {
            // With no class to answer, a protocol that does nothing is built only so the failure
            // callback has a URLProtocol to pass; it lives just for that call.
            struct Unanswered : URLProtocol {
                using URLProtocol::URLProtocol;
                void startLoading() override {}
                void stopLoading() override {}
            } none(request, client);
            client->urlProtocolDidFailWithError(none, makeURLError(kUnsupportedURLErrorCode, request.url()));
        });
        return task;
    }
    task->protocol_ = chosen->make(chosen->canonicalRequestForRequest(request), std::move(client));
    auto protocol = task->protocol_;
    loadingQueue().async([protocol] { protocol->startLoading(); });
    return task;
}

void URLLoadingSystem::waitForLoadingThread() {
    loadingQueue().sync([] {});
}

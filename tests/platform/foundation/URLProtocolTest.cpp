/*
 * Tests registering URL protocol classes and sending loads to them. MemoProtocol answers "memo:"
 * URLs, drops the query in its canonical request, and logs each start and stop to the shared Calls
 * log, as Client does for each callback. URLLoadingSystem::load gives the request to the newest
 * registered class that can take it and runs the load on a loading thread; waitForLoadingThread
 * lets the test read the log afterwards. Registration is process-wide, so the test unregisters
 * both classes at its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/foundation/MainThread.h"
#include "platform/net/URLProtocol.h"

namespace {

// Lines are added from the loading thread and taken on the test thread, so both go through the
// mutex.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::move(lines);
    }
};
// Global because the loading system makes the protocol instances itself, so the test cannot hand
// them a log.
Calls calls;

// Answers "memo:" URLs; its canonical form drops the query.
template <int Tag>
struct MemoProtocol : URLProtocol {
    using URLProtocol::URLProtocol;
    // Takes the request only when it has a URL whose scheme is exactly "memo". Comparing with an
    // optional makes a missing scheme count as no match.
    static bool canInitWithRequest(const URLRequest& r) {
        return r.url() && r.url()->scheme() == std::optional<std::string>("memo");
    }
    // Cuts at the first '?'. When none is found, find gives npos and substr keeps the whole text.
    // Example: "memo:/note?x=1" becomes "memo:/note", which is the URL the start line logs.
    static URLRequest canonicalRequestForRequest(const URLRequest& r) {
        URLRequest canonical = r;
        const std::string text = r.url()->absoluteString();
        canonical.setURL(URL::URLWithString(text.substr(0, text.find('?'))));
        return canonical;
    }
    // Calls the client in order, with a response, 2 bytes and then finish, all within startLoading
    // on the loading thread.
    void startLoading() override {
        calls.add(std::to_string(Tag) + " start " + request().url()->absoluteString() +
                  (isMainThread() ? " on main" : " off main"));
        client()->urlProtocolDidReceiveResponse(*this, response(), URLCacheStoragePolicy::Allowed);
        client()->urlProtocolDidLoadData(*this, Data{'h', 'i'});
        client()->urlProtocolDidFinishLoading(*this);
    }
    void stopLoading() override { calls.add(std::to_string(Tag) + " stop"); }
    // The length of 2 matches the two bytes startLoading sends.
    URLResponse response() const { return URLResponse(request().url(), "text/plain", 2, "utf-8"); }
};

URLRequest requestFor(const char* url) {
    return URLRequest(URL::URLWithString(url));
}

struct Client : URLProtocolClient {
    void urlProtocolDidReceiveResponse(URLProtocol&, const URLResponse& r, URLCacheStoragePolicy) override {
        calls.add("response " + r.MIMEType().value_or(""));
    }
    void urlProtocolDidLoadData(URLProtocol&, const Data& d) override { calls.add("data " + std::to_string(d.size())); }
    void urlProtocolDidFinishLoading(URLProtocol&) override { calls.add("finished"); }
    void urlProtocolDidFailWithError(URLProtocol&, const Error& e) override {
        calls.add("failed " + e.domain() + " " + std::to_string(e.code()));
    }
};

}  // namespace

// The newest registration is listed first and is asked first. A name already taken is refused,
// cancelling twice stops once, and a URL no class takes fails through the client.
TEST(URLProtocolTest, TheNewestClassThatCanAnswerLoadsOnTheLoadingThread) {
    ASSERT_TRUE(URLProtocol::registerClass<MemoProtocol<1>>("Memo1"));
    ASSERT_TRUE(URLProtocol::registerClass<MemoProtocol<2>>("Memo2"));
    // Registering under a name already in use fails and leaves the first class's entry in place.
    EXPECT_FALSE(URLProtocol::registerClass<MemoProtocol<3>>("Memo1"));
    auto names = URLProtocol::registeredClassNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ("Memo2", names[0]);
    EXPECT_EQ("Memo1", names[1]);

    auto client = std::make_shared<Client>();
    // Memo2 is the newest class, so it takes the load, and the log shows the canonical URL without
    // the query.
    auto task = URLLoadingSystem::load(requestFor("memo:/note?x=1"), client);
    URLLoadingSystem::waitForLoadingThread();
    EXPECT_EQ((std::vector<std::string>{"2 start memo:/note off main", "response text/plain", "data 2", "finished"}),
              calls.take());
    // The second cancel must not produce a second stop.
    task->cancel();
    task->cancel();
    URLLoadingSystem::waitForLoadingThread();
    EXPECT_EQ((std::vector<std::string>{"2 stop"}), calls.take());

    URLProtocol::unregisterClass("Memo2");
    URLLoadingSystem::load(requestFor("memo:/b"), client);
    // No registered class takes "other:", so the client hears a failure instead of a start.
    URLLoadingSystem::load(requestFor("other:/b"), client);
    URLLoadingSystem::waitForLoadingThread();
    EXPECT_EQ((std::vector<std::string>{"1 start memo:/b off main", "response text/plain", "data 2", "finished",
                                        "failed NSURLErrorDomain -1002"}),
              calls.take());
    URLProtocol::unregisterClass("Memo1");
}

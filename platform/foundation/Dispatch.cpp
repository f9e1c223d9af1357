/*
 * Runs blocks on serial, concurrent, global and main queues. Each queue other than main keeps its
 * own list of items and starts them on a shared worker pool that grows as needed. The main queue
 * hands its blocks to the main run loop. A queue's pump starts as many items as its width allows,
 * holds the rest back while a barrier runs, and runs again each time an item finishes. A sync call
 * queues a placeholder item and runs its block on the caller's thread once that item is started.
 * Delayed blocks ride timers on the main run loop or on a single timer thread. Semaphores and
 * groups share one wait helper that also wakes when the clock changes.
 */
#include "platform/foundation/Dispatch.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace {

Date clockNow() {
    return Clock::currentShared()->now();
}

// The worker threads behind every queue but the main one. A new thread starts
// whenever a task waits and no worker is idle, up to a cap, so blocks that
// wait for one another (latches, sync calls, operations waiting for the main
// thread) do not starve. Workers stay for the life of the process.
class ThreadPool {
public:
    static ThreadPool& shared() {
        static auto* pool = [] {
            auto* made = new ThreadPool;  // never destroyed: workers outlive static destruction
            ::pthread_atfork(nullptr, nullptr, [] { shared().forgetWorkers(); });
            return made;
        }();
        return *pool;
    }

    // Tasks submitted and not yet finished.
    std::size_t outstanding() {
        std::lock_guard lock(mutex_);
        return outstanding_;
    }

    void submit(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        ++outstanding_;
        tasks_.push_back(std::move(task));
        // A thread is added when the queued tasks outnumber the idle workers. For example, 2 idle
        // workers and 3 queued tasks start a third thread, until 64 threads exist. Otherwise one
        // idle worker is woken.
        if (tasks_.size() > idle_ && threads_ < kMaxThreads) {
            ++threads_;
            startThread("memorant.worker", [this] { work(); }).detach();
        } else {
            cv_.notify_one();
        }
    }

private:
    static constexpr std::size_t kMaxThreads = 64;

    // In a forked child: none of the workers came along, and the lock and
    // the condition may be in any state their waiters left them in. The pool
    // starts anew (what was queued stays undone, leaked).
    void forgetWorkers() {
        // Placement new rebuilds the lock, condition and queue without running their destructors,
        // since their old state is not usable.
        new (&mutex_) std::mutex;
        new (&cv_) std::condition_variable;
        new (&tasks_) std::deque<std::function<void()>>;
        threads_ = 0;
        idle_ = 0;
        outstanding_ = 0;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A worker counts as idle while it waits, which is what submit compares against.
            ++idle_;
            cv_.wait(lock, [&] { return !tasks_.empty(); });
            --idle_;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // The lock is released while the task runs, so other submits and workers are not held
            // up by it.
            lock.unlock();
            task();
            task = nullptr;  // the block's captures go before the lock is taken again
            lock.lock();
            // outstanding_ drops only after the task and its captures are gone, so
            // hasRunningBackgroundWork stays true until then.
            --outstanding_;
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t outstanding_ = 0;
};

// The thread whose run loop holds the timers of asyncAfter on queues other
// than the main one.
RunLoop& timerLoop() {
    static auto* loop = [] {
        // The timer thread sends its run loop back through the promise. The first caller blocks on
        // future.get() until that loop exists.
        auto promise = std::make_shared<std::promise<std::shared_ptr<RunLoop>>>();
        auto future = promise->get_future();
        startThread("memorant.timers", [promise] {
            RunLoop& loop = RunLoop::current();
            promise->set_value(loop.shared_from_this());
            loop.run();
        }).detach();
        // The loop is held by a shared pointer that is never freed, so it outlives static
        // destruction just like the detached thread.
        return new std::shared_ptr<RunLoop>(future.get());
    }();
    return **loop;
}

// This is set only while a block runs inside CurrentQueueScope. isCurrent relies on it for every
// queue other than main.
thread_local const DispatchQueue* tCurrentQueue = nullptr;

class CurrentQueueScope {
public:
    // The previous queue is saved and restored, so a sync from one queue's block into another
    // reports the right queue again once it returns.
    explicit CurrentQueueScope(const DispatchQueue* queue) : saved_(tCurrentQueue) { tCurrentQueue = queue; }
    ~CurrentQueueScope() { tCurrentQueue = saved_; }

private:
    const DispatchQueue* saved_;
};

// Waits on state->cv (with state->mutex held by `lock`) until ready() or the
// deadline on the current clock. A clock listener wakes the wait when a
// virtual clock moves or the clock is replaced; it takes the mutex before it
// notifies, so no wake-up is lost.
template <class State, class Ready>
bool waitUntilDeadline(std::unique_lock<std::mutex>& lock, const std::shared_ptr<State>& state, Date deadline,
                       Ready ready) {
    if (ready()) return true;
    // A distant-future deadline means a plain wait with no clock listener.
    if (deadline >= Date::distantFuture()) {
        state->cv.wait(lock, ready);
        return true;
    }
    // The listener holds only a weak pointer, so it does nothing once the state is gone.
    auto listener = Clock::addChangeListener([weak = std::weak_ptr<State>(state)] {
        if (auto s = weak.lock()) {
            std::lock_guard guard(s->mutex);
            s->cv.notify_all();
        }
    });
    bool ok = false;
    for (;;) {
        if (ready()) {
            ok = true;
            break;
        }
        auto clock = Clock::currentShared();
        Date now = clock->now();
        if (now >= deadline) break;
        if (clock->isVirtual()) {
            // A virtual clock does not advance with real time, so the wait has no timeout and
            // relies on the listener to wake it.
            state->cv.wait(lock);
        } else {
            // Each real-time wait lasts at most an hour before the loop reads the current clock
            // again.
            double seconds = std::min(deadline.timeIntervalSinceDate(now), 3600.0);
            state->cv.wait_for(lock, std::chrono::duration<double>(seconds));
        }
    }
    // The listener takes state->mutex, so the lock is released while the listener is removed, then
    // taken again because the caller expects it held.
    lock.unlock();
    Clock::removeChangeListener(listener);
    lock.lock();
    return ok;
}

}  // namespace

// ---- DispatchQueue ----

struct DispatchQueue::SyncWaiter {
    // This pairs a placeholder item with the thread blocked in syncImpl. pump sets go, and copies
    // the item's effective barrier flag, under this mutex.
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false;
    bool barrier = false;
};

DispatchQueue::DispatchQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}
DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, Attributes attributes) {
    return std::shared_ptr<DispatchQueue>(
        new DispatchQueue(std::move(label), attributes == Attributes::Serial ? Kind::Serial : Kind::Concurrent));
}

DispatchQueue& DispatchQueue::main() {
    // The queue is deliberately leaked, so it stays valid during static destruction. It is held by
    // a shared pointer so that shared_from_this works on it.
    static auto* queue = new std::shared_ptr<DispatchQueue>(new DispatchQueue("com.apple.main-thread", Kind::Main));
    return **queue;
}

DispatchQueue& DispatchQueue::global() {
    static auto* queue =
        new std::shared_ptr<DispatchQueue>(new DispatchQueue("com.apple.root.default-qos", Kind::Global));
    return **queue;
}

bool DispatchQueue::isCurrent() const {
    if (kind_ == Kind::Main) return isMainThread();
    return tCurrentQueue == this;
}

void DispatchQueue::concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& work,
                                      std::size_t helpers) {
    struct Shared {
        const std::function<void(std::size_t)>* work;
        std::size_t iterations;
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t done = 0;  // under the mutex
        std::exception_ptr failure;

        void run() {
            // fetch_add hands each index to exactly one caller. Threads that draw an index at or
            // past iterations stop, which covers helpers that start after all the work is claimed.
            for (std::size_t i; (i = next.fetch_add(1)) < iterations;) {
                std::exception_ptr thrown;
                try {
                    (*work)(i);
                } catch (...) {
                    thrown = std::current_exception();
                }
                std::lock_guard lock(mutex);
                // Only the first exception is kept. The others are dropped, and every index still
                // counts as done.
                if (thrown && !failure) failure = thrown;
                ++done;
                changed.notify_all();
            }
        }
    };
    if (iterations == 0) return;
    // The shared state is reference-counted because a helper may run after this call has returned,
    // and such a helper touches only next.
    auto shared = std::make_shared<Shared>();
    shared->work = &work;
    shared->iterations = iterations;
    try {
        // At most iterations - 1 helpers are queued, because the calling thread also takes
        // indices. So a single iteration runs entirely on the caller.
        for (std::size_t i = 0; i < std::min(helpers, iterations - 1); ++i)
            global().async([shared] { shared->run(); });
    } catch (...) {
        // Fewer helpers: this thread takes what they would have.
    }
    shared->run();
    std::unique_lock lock(shared->mutex);
    // The caller waits until every index has finished, including those taken by helpers, before it
    // rethrows. That keeps the work reference alive for as long as it is used.
    shared->changed.wait(lock, [&] { return shared->done == iterations; });
    if (shared->failure) std::rethrow_exception(shared->failure);
}

void DispatchQueue::concurrentPerformInRanges(
    std::size_t count, std::size_t parts,
    const std::function<void(std::size_t part, std::size_t begin, std::size_t end)>& work, std::size_t helpers) {
    if (parts == 0) return;
    // The length is the count divided by the parts, rounded up. Count 10 in 4 parts gives length 3
    // and the ranges [0,3) [3,6) [6,9) [9,10). Count 2 in 4 parts gives [0,1) [1,2) and two empty
    // [2,2) ranges.
    const std::size_t length = (count + parts - 1) / parts;
    concurrentPerform(
        parts,
        [&](std::size_t part) {
            const std::size_t begin = std::min(count, part * length);
            work(part, begin, std::min(count, begin + length));
        },
        helpers);
}

void DispatchQueue::async(std::function<void()> block) {
    if (!block) return;
    if (kind_ == Kind::Main) {
        // The mode list is leaked so it stays valid for blocks posted during static destruction.
        static const std::vector<std::string>* commonModes = new std::vector<std::string>{RunLoop::kCommonModes};
        RunLoop::main().perform(*commonModes, std::move(block));
        return;
    }
    enqueue({std::move(block), false, nullptr});
}

void DispatchQueue::async(DispatchGroup& group, std::function<void()> block) {
    group.enter();
    // The group is captured by value, and its copy shares the group's state, so leave() still
    // works after the caller's group is gone.
    async([group, block = std::move(block)]() mutable {
        if (block) block();
        group.leave();
    });
}

void DispatchQueue::asyncBarrier(std::function<void()> block) {
    if (!block) return;
    // The main queue runs one block at a time, so a barrier there is an ordinary async.
    if (kind_ == Kind::Main) {
        async(std::move(block));
        return;
    }
    enqueue({std::move(block), true, nullptr});
}

void DispatchQueue::sync(const std::function<void()>& block) {
    syncImpl(block, false);
}
void DispatchQueue::syncBarrier(const std::function<void()>& block) {
    syncImpl(block, true);
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> block) {
    asyncAfter(clockNow().byAddingTimeInterval(seconds), std::move(block));
}

void DispatchQueue::asyncAfter(Date deadline, std::function<void()> block) {
    if (!block) return;
    if (kind_ == Kind::Main) {
        auto timer = std::make_shared<Timer>(deadline, 0, false, [block = std::move(block)](Timer&) { block(); });
        RunLoop::main().addTimer(timer, RunLoop::kCommonModes);
        return;
    }
    auto timer = std::make_shared<Timer>(
        deadline, 0, false, [self = shared_from_this(), block = std::move(block)](Timer&) { self->async(block); });
    timerLoop().addTimer(timer, RunLoop::kDefaultMode);
}

bool DispatchQueue::hasRunningBackgroundWork() {
    return ThreadPool::shared().outstanding() > 0;
}

bool DispatchQueue::hasPendingBackgroundWork() {
    if (ThreadPool::shared().outstanding() > 0) return true;
    // Delayed blocks still waiting on the timer thread count as pending background work even
    // though no task is queued yet.
    return timerLoop().hasPendingWork();
}

void DispatchQueue::enqueue(Item item) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    // The item is added and then pumped, so it starts at once if the queue has room.
    pump();
}

void DispatchQueue::pump() {
    std::vector<Item> starting;
    {
        std::lock_guard lock(mutex_);
        // A serial queue starts one item at a time. Concurrent and global queues start every item
        // until a barrier appears.
        const int width = kind_ == Kind::Serial ? 1 : INT_MAX;
        while (!items_.empty() && !barrierRunning_) {
            Item& front = items_.front();
            // The barrier flag is kept only on concurrent queues. A barrier on the global or a
            // serial queue therefore runs as an ordinary item.
            front.barrier = front.barrier && kind_ == Kind::Concurrent;
            if (front.barrier) {
                // A barrier waits for every running item to finish. Once it starts,
                // barrierRunning_ stops the loop from starting anything behind it.
                if (running_ > 0) break;
                barrierRunning_ = true;
            } else if (running_ >= width) {
                break;
            }
            ++running_;
            starting.push_back(std::move(front));
            items_.pop_front();
        }
    }
    // Items are started outside the queue lock, so a block that enqueues onto the same queue does
    // not deadlock here.
    for (auto& item : starting) {
        // A sync placeholder is not given to the pool. Its waiting thread is woken and runs the
        // block itself, then reports back through itemFinished.
        if (item.waiter) {
            {
                std::lock_guard lock(item.waiter->mutex);
                item.waiter->go = true;
                item.waiter->barrier = item.barrier;
            }
            item.waiter->cv.notify_one();
            continue;
        }
        ThreadPool::shared().submit([self = shared_from_this(), block = std::move(item.block), barrier = item.barrier] {
            {
                CurrentQueueScope scope(self.get());
                block();
            }
            self->itemFinished(barrier);
        });
    }
}

void DispatchQueue::itemFinished(bool barrier) {
    {
        std::lock_guard lock(mutex_);
        // Finishing frees a slot, or lifts the barrier, and the pump that follows starts whatever
        // was waiting.
        --running_;
        if (barrier) barrierRunning_ = false;
    }
    pump();
}

void DispatchQueue::syncOnMain(const std::function<void()>& block) {
    if (isMainThread()) {
        block();
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto done = std::make_shared<Done>();
    // The block is captured by reference, which is valid because this thread waits below until it
    // has run.
    RunLoop::main().perform({RunLoop::kCommonModes}, [done, &block] {
        try {
            block();
        } catch (...) {
            // An exception thrown on the main thread is carried back and rethrown in the caller.
            done->error = std::current_exception();
        }
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
    if (done->error) std::rethrow_exception(done->error);
}

void DispatchQueue::syncImpl(const std::function<void()>& block, bool barrier) {
    if (!block) return;
    if (kind_ == Kind::Main) {
        syncOnMain(block);
        return;
    }
    // On a serial queue, the item running the current block occupies the only slot, so the
    // placeholder below could never start. Such a call aborts instead of hanging.
    if (kind_ == Kind::Serial && isCurrent()) {
        std::fprintf(stderr, "DispatchQueue: sync on the serial queue \"%s\" from its own block would deadlock\n",
                     label_.c_str());
        std::abort();
    }
    auto waiter = std::make_shared<SyncWaiter>();
    enqueue({nullptr, barrier, waiter});
    {
        std::unique_lock lock(waiter->mutex);
        waiter->cv.wait(lock, [&] { return waiter->go; });
    }
    // The slot is released by a destructor, so an exception thrown from the block still lets the
    // queue move on.
    struct Finish {
        DispatchQueue* queue;
        bool barrier;
        ~Finish() { queue->itemFinished(barrier); }
    } finish{this, waiter->barrier};
    CurrentQueueScope scope(this);
    block();
}

// ---- DispatchSemaphore ----

struct DispatchSemaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    long value = 0;
};

DispatchSemaphore::DispatchSemaphore(long value) : state_(std::make_shared<State>()) {
    state_->value = value;
}

void DispatchSemaphore::signal() {
    // A waiter may destroy the semaphore as soon as it sees the count: keep the state.
    auto state = state_;
    std::lock_guard lock(state->mutex);
    ++state->value;
    state->cv.notify_one();
}

void DispatchSemaphore::wait() {
    wait(Date::distantFuture());
}

bool DispatchSemaphore::wait(Date deadline) {
    std::unique_lock lock(state_->mutex);
    // On timeout the count is left unchanged and false is returned.
    if (!waitUntilDeadline(lock, state_, deadline, [&] { return state_->value > 0; })) return false;
    --state_->value;
    return true;
}

// ---- DispatchGroup ----

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    auto state = state_;  // a waiter may destroy the group as soon as it is empty
    decltype(State::notifications) ready;
    {
        std::lock_guard lock(state->mutex);
        // Leaving more times than entering is treated as a fatal misuse of the group.
        if (state->count <= 0) {
            std::fprintf(stderr, "DispatchGroup: leave() without enter()\n");
            std::abort();
        }
        if (--state->count == 0) {
            // Notifications are moved out and dispatched after the lock is released, so each block
            // runs on its queue and cannot re-enter this lock while it is held.
            ready = std::move(state->notifications);
            state->notifications.clear();
            state->cv.notify_all();
        }
    }
    for (auto& [queue, block] : ready) queue->async(std::move(block));
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> block) {
    {
        std::lock_guard lock(state_->mutex);
        // When nothing is pending, the block is queued at once. When work is pending, it waits for
        // the count to reach zero.
        if (state_->count > 0) {
            state_->notifications.emplace_back(queue.shared_from_this(), std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

void DispatchGroup::wait() {
    wait(Date::distantFuture());
}

bool DispatchGroup::wait(Date deadline) {
    std::unique_lock lock(state_->mutex);
    return waitUntilDeadline(lock, state_, deadline, [&] { return state_->count == 0; });
}

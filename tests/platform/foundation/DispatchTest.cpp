/*
 * Tests the dispatch layer: serial and concurrent queues, barriers, the main queue, delayed work
 * and semaphore timeouts on a virtual clock, groups, run-once tokens, parallel loops over indices
 * and ranges, and dispatch in a forked child. Blocks report back through atomics, latches and
 * semaphores, and blocking waits use kGuard so a broken queue fails instead of hanging. Main-queue
 * work runs only while the test thread pumps the main loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <mutex>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MainThread.h"
#include "support/ChildProcess.h"
#include "support/Events.h"
#include "support/MainLoop.h"

using memorant_test::drainMainLoop;
using memorant_test::runMainLoopUntil;

namespace {

// Guards against hangs: a wait that fails the test instead of blocking for good.
constexpr auto kGuard = std::chrono::seconds(20);

using memorant_test::Events;

TEST(Dispatch, SerialQueueRunsOneBlockAtATimeInOrder) {
    auto queue = DispatchQueue::create("com.memorant.test.serial");
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::vector<int> order;  // written only by the queue's blocks, one at a time
    for (int i = 0; i < 200; ++i)
        queue->async([&, i] {
            int now = ++inside;
            int seen = maxInside.load();
            // Raises maxInside to the current count with a compare-exchange loop; on failure seen
            // is reloaded, and the loop stops once the stored maximum is already as high.
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            EXPECT_TRUE(queue->isCurrent());
            order.push_back(i);
            --inside;
        });
    queue->sync([] {});  // after every block queued before it
    // A serial queue never has two blocks inside at once, so the highest count seen is 1.
    EXPECT_EQ(maxInside, 1);
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(queue->isCurrent());
}

TEST(Dispatch, ConcurrentQueuesRunBlocksSideBySide) {
    std::shared_ptr<DispatchQueue> created =
        DispatchQueue::create("com.memorant.test.concurrent", DispatchQueue::Attributes::Concurrent);
    DispatchQueue* queues[] = {created.get(), &DispatchQueue::global()};
    for (DispatchQueue* queue : queues) {
        SCOPED_TRACE(queue->label());
        constexpr int kBlocks = 4;
        std::latch allInside(kBlocks);  // opens only when all four run at the same time
        std::counting_semaphore<kBlocks> done(0);
        for (int i = 0; i < kBlocks; ++i)
            queue->async([&] {
                // Each block waits here until all four have arrived, so done is released only if
                // the queue really runs four at the same time.
                allInside.arrive_and_wait();
                done.release();
            });
        for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(done.try_acquire_for(kGuard)) << "the blocks did not overlap";
    }
}

TEST(Dispatch, BarrierWaitsForEarlierBlocksAndHoldsBackLaterOnes) {
    struct Case {
        bool sync;
        std::vector<std::string> expected;
    } cases[] = {
        {false, {"early", "early", "early", "barrier with 0 others inside", "later"}},
        {true, {"early", "early", "early", "barrier with 0 others inside", "syncBarrier returned", "later"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sync ? "syncBarrier" : "asyncBarrier");
        auto queue = DispatchQueue::create("com.memorant.test.barrier", DispatchQueue::Attributes::Concurrent);
        Events events;
        std::atomic<int> inside{0};
        std::counting_semaphore<3> started(0);
        std::counting_semaphore<3> gate(0);
        for (int i = 0; i < 3; ++i)
            queue->async([&] {
                ++inside;
                started.release();
                gate.acquire();
                events.add("early");
                --inside;
            });
        // All three early blocks are now running and held at the gate, so the barrier below is
        // queued behind blocks still inside.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(started.try_acquire_for(kGuard));

        // Records how many early blocks are still inside when the barrier runs; the expected 0
        // shows it waited for all of them.
        auto barrier = [&] { events.add("barrier with " + std::to_string(inside.load()) + " others inside"); };
        auto later = [&] { events.add("later"); };
        if (c.sync) {
            // syncBarrier blocks until the early blocks finish, and they wait on a gate only this
            // thread opens, so the call is made from a second thread.
            std::thread caller([&] {
                queue->syncBarrier(barrier);
                events.add("syncBarrier returned");
            });
            gate.release(3);
            caller.join();
            queue->async(later);
        } else {
            queue->asyncBarrier(barrier);
            queue->async(later);  // queued while the early blocks still run
            gate.release(3);
        }
        // An empty sync barrier waits for every block queued before it, later included, before the
        // events are read.
        queue->syncBarrier([] {});
        EXPECT_EQ(events.get(), c.expected);
    }
}

TEST(Dispatch, BlocksQueuedAfterABarrierWaitForIt) {
    auto queue = DispatchQueue::create("com.memorant.test.barrier2", DispatchQueue::Attributes::Concurrent);
    Events events;
    std::binary_semaphore barrierEntered(0), releaseBarrier(0);
    queue->asyncBarrier([&] {
        barrierEntered.release();
        releaseBarrier.acquire();
        events.add("barrier");
    });
    ASSERT_TRUE(barrierEntered.try_acquire_for(kGuard));
    std::atomic<int> laterRan{0};
    for (int i = 0; i < 3; ++i)
        queue->async([&] {
            ++laterRan;
            events.add("later");
        });
    // Checked right after queuing, while the barrier is held on releaseBarrier, so any later block
    // that had started would show here.
    EXPECT_EQ(laterRan, 0) << "nothing runs beside a barrier";
    releaseBarrier.release();
    queue->syncBarrier([] {});
    EXPECT_EQ(events.get(), (std::vector<std::string>{"barrier", "later", "later", "later"}));
}

TEST(Dispatch, MainQueueSyncRunsOnTheMainThread) {
    bool ranInline = false;
    DispatchQueue::main().sync([&] { ranInline = true; });
    EXPECT_TRUE(ranInline) << "on the main thread sync runs at once";

    std::atomic<bool> workerDone{false};
    bool ranOnMain = false;
    DispatchQueue::global().async([&] {
        // The worker blocks in main().sync until the test thread pumps the main loop; ranOnMain is
        // a plain bool, read only after workerDone is seen set.
        DispatchQueue::main().sync([&] { ranOnMain = isMainThread(); });
        workerDone = true;  // only after the main thread ran the block
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return workerDone.load(); }));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(DispatchQueue::main().isCurrent());
}

TEST(Dispatch, SyncResultReturnsTheBlocksValue) {
    auto queue = DispatchQueue::create("com.memorant.test.result");
    EXPECT_EQ(queue->syncResult([] { return std::string("from the queue"); }), "from the queue");
}

// The fixture supplies advance and virtualClock, so time moves only when the test advances it.
class DispatchClockTest : public memorant_test::VirtualClockTest {};

TEST_F(DispatchClockTest, AsyncAfterWaitsForTheVirtualClock) {
    std::vector<std::string> onMain;
    DispatchQueue::main().asyncAfter(2.0, [&] { onMain.push_back("main after 2"); });
    advance(1.9);
    EXPECT_TRUE(onMain.empty());
    // Reaching exactly 2.0 seconds makes the block due; the test expects advance to have run it on
    // the main queue before returning.
    advance(0.1);
    EXPECT_EQ(onMain, std::vector<std::string>{"main after 2"});

    auto queue = DispatchQueue::create("com.memorant.test.after");
    std::binary_semaphore ran(0);
    std::atomic<bool> onQueue{false};
    queue->asyncAfter(5.0, [&] {
        onQueue = queue->isCurrent();
        ran.release();
    });
    advance(4.9);
    // try_acquire does not block, so this only checks that the block has not run at 4.9 seconds.
    EXPECT_FALSE(ran.try_acquire()) << "not due yet";
    advance(0.1);
    // The block runs on the queue's own thread, so its release is awaited with the guard timeout.
    ASSERT_TRUE(ran.try_acquire_for(kGuard));
    EXPECT_TRUE(onQueue);
}

TEST_F(DispatchClockTest, SemaphoreWaitTimesOutOnTheVirtualClock) {
    struct Case {
        bool signal;
        bool expected;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        DispatchSemaphore semaphore(0);
        std::atomic<int> result{-1};
        // The deadline is 5 virtual seconds ahead; with no signal the waiter returns false once
        // the one-second steps reach it.
        const Date deadline = virtualClock.now().byAddingTimeInterval(5);
        std::thread waiter([&] { result = semaphore.wait(deadline) ? 1 : 0; });
        // The semaphore counts the signal, so the wait succeeds whether it comes before or after
        // the waiter starts.
        if (c.signal) semaphore.signal();
        while (result < 0) virtualClock.clock().advance(1);  // each step wakes the waiter
        waiter.join();
        EXPECT_EQ(result == 1, c.expected);
    }
}

TEST(Dispatch, SemaphoreCountsSignals) {
    DispatchSemaphore semaphore(2);
    semaphore.wait();
    semaphore.wait();
    // A deadline already reached makes wait return false at once instead of blocking.
    EXPECT_FALSE(semaphore.wait(Date::now())) << "the count is used up";
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(Date::now()));
}

TEST(Dispatch, GroupNotifiesOnceEveryBlockHasLeft) {
    DispatchGroup group;
    std::atomic<int> ran{0};
    bool notified = false;
    int ranWhenNotified = -1;
    auto queue = DispatchQueue::create("com.memorant.test.group", DispatchQueue::Attributes::Concurrent);
    // Five grouped blocks plus one manual enter and leave make six members, so the notify block
    // must see ran at 6.
    for (int i = 0; i < 5; ++i) queue->async(group, [&] { ++ran; });
    group.enter();
    DispatchQueue::global().async([&] {
        ++ran;
        group.leave();
    });
    group.notify(DispatchQueue::main(), [&] {
        notified = true;
        ranWhenNotified = ran;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return notified; }));
    EXPECT_EQ(ranWhenNotified, 6);
    // Once the group is empty, wait returns at once and a wait with a deadline succeeds.
    group.wait();
    EXPECT_TRUE(group.wait(Date::now()));

    bool immediate = false;
    DispatchGroup empty;
    empty.notify(DispatchQueue::main(), [&] { immediate = true; });
    // Runs the notify block that the empty group queued on the main queue.
    drainMainLoop();
    EXPECT_TRUE(immediate) << "an empty group notifies at once";
}

TEST(Dispatch, OnceRunsTheBlockOnce) {
    DispatchOnceToken token;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    // Four threads race on one token, and the call after they join shows a used token never runs
    // its block again.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { dispatchOnce(token, [&] { ++runs; }); });
    for (auto& t : threads) t.join();
    dispatchOnce(token, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

}  // namespace

TEST(Dispatch, ConcurrentPerformRunsEachIndexOnceAndThrowsTheFirstFailureAfterAll) {
    // A count of zero never calls the block.
    DispatchQueue::concurrentPerform(0, [](std::size_t) { FAIL() << "no index to run"; }, 3);
    std::vector<std::atomic<int>> runs(1000);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    DispatchQueue::concurrentPerform(
        runs.size(),
        [&](std::size_t i) {
            ++runs[i];
            // The short sleep keeps each index busy long enough for work to spread over more than
            // one thread.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        },
        3);
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& n) { return n == 1; }));
    EXPECT_GT(threads.size(), 1u);
    EXPECT_LE(threads.size(), 4u);
    // The others still run; the failure comes out once they have.
    std::atomic<int> ran{0};
    EXPECT_THROW(DispatchQueue::concurrentPerform(
                     100,
                     [&](std::size_t i) {
                         ++ran;
                         // Ten indices, 3, 13 and so on up to 93, throw; all 100 still run and a
                         // single runtime_error comes out afterward.
                         if (i % 10 == 3) throw std::runtime_error("index " + std::to_string(i));
                     },
                     3),
                 std::runtime_error);
    EXPECT_EQ(100, ran.load());
}

TEST(Dispatch, ConcurrentPerformInRangesCutsTheCountIntoPartsInOrderThatCoverItOnce) {
    struct Case {
        std::size_t count, parts;
    };
    for (const auto& [count, parts] : {Case{100, 16}, Case{10, 16}, Case{0, 4}, Case{7, 1}}) {
        // Each slot starts at SIZE_MAX, so a part the call never reports breaks the chain check;
        // every part, even an empty one, must be called.
        std::vector<std::pair<std::size_t, std::size_t>> ranges(parts, {SIZE_MAX, SIZE_MAX});
        DispatchQueue::concurrentPerformInRanges(
            count, parts, [&](std::size_t part, std::size_t begin, std::size_t end) { ranges[part] = {begin, end}; },
            3);
        std::size_t covered = 0;
        for (const auto& [begin, end] : ranges) {
            // Each range must begin where the previous part's ended, so parts are contiguous in
            // part order; with 10 in 16 parts at least six are empty, with begin equal to end.
            EXPECT_EQ(covered, begin) << count << " in " << parts;
            EXPECT_LE(begin, end) << count << " in " << parts;
            covered = end;
        }
        // The last part must end at count, so the ranges cover 0 to count exactly once; for 0 in 4
        // all four ranges are empty.
        EXPECT_EQ(count, covered) << count << " in " << parts;
    }
}

TEST(Dispatch, AForkedChildDispatchesOnWorkersOfItsOwn) {
    // The parent has a worker idle when it forks; the child has none of them.
    std::binary_semaphore ran{0};
    // Running one block makes sure the parent has a global worker thread before the fork.
    DispatchQueue::global().async([&] { ran.release(); });
    ran.acquire();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // back to waiting for work
    const auto outcome = memorant_test::runInChildWithMemoryBudget(1ull << 40, [] {
        ::alarm(10);  // a child that hangs ends by the signal
        std::binary_semaphore done{0};
        // fork copies only the calling thread, so the parent's idle worker is absent here; the
        // block runs only if the child starts workers of its own, or else the wait times out after
        // five seconds.
        DispatchQueue::global().async([&] { done.release(); });
        return done.try_acquire_for(std::chrono::seconds(5));
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(0, outcome.status);
}

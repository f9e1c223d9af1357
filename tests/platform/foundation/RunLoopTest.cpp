/*
 * Tests the run loop: telling the main thread from workers, the order of blocks, performs and
 * timers, nested runs and stop, work limited to modes, file descriptor sources, loops on worker
 * threads, wake-ups from other threads, and a loop made when no descriptor is left. Most tests
 * first post work and then turn the main loop through drainMainLoop, runMainLoopUntil or the
 * virtual clock, so nothing runs until the test lets the loop run. The fixture's events vector
 * records the order in which callbacks ran, and each test compares it with the order it expects.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "support/MainLoop.h"

using memorant_test::drainMainLoop;
using memorant_test::runMainLoopUntil;

namespace {

// Built on VirtualClockTest, so timers come due only as the test moves the virtual clock, and fire
// times are exact numbers rather than wall-clock readings.
class RunLoopTest : public memorant_test::VirtualClockTest {
protected:
    // Draining here stops blocks or timers a test left on the main loop from running during the
    // next test.
    void TearDown() override { drainMainLoop(); }
    std::vector<std::string> events;
};

// A plain TEST without the virtual clock. The worker writes its answers into locals that are read
// only after join, so no lock is needed.
TEST(MainThread, TestsRunOnTheMainThreadAndWorkersDoNot) {
    EXPECT_TRUE(isMainThread());
    EXPECT_TRUE(RunLoop::main().isCurrent());
    EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
    bool workerIsMain = true;
    RunLoop* workerLoop = nullptr;
    std::thread([&] {
        workerIsMain = isMainThread();
        workerLoop = &RunLoop::current();
    }).join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_NE(workerLoop, &RunLoop::main());
}

// Blocks from async and perform run in the order they were posted, and a block posted while
// draining runs after those already queued. Timers and asyncAfter then fire by due time, not by
// the order they were scheduled in.
TEST_F(RunLoopTest, MainQueueBlocksAndTimersRunInOrderOnTheVirtualClock) {
    const Date start = virtualClock.now();
    std::vector<double> firedAt;
    struct Scheduled {
        const char* name;
        double delay;
    } timers[] = {{"t3", 3}, {"t1", 1}, {"t2.5", 2.5}, {"t2", 2}};
    for (const auto& t : timers)
        Timer::scheduledTimer(t.delay, false, [&, name = t.name](Timer&) {
            events.push_back(name);
            firedAt.push_back(Date::now().timeIntervalSinceDate(start));
        });
    DispatchQueue::main().asyncAfter(1.5, [&] {
        events.push_back("after1.5");
        firedAt.push_back(Date::now().timeIntervalSinceDate(start));
    });
    DispatchQueue::main().async([&] {
        events.push_back("a");
        DispatchQueue::main().async([&] { events.push_back("c (posted by a)"); });
    });
    RunLoop::main().perform([&] { events.push_back("b"); });

    EXPECT_TRUE(events.empty()) << "nothing runs before the loop does";
    // One drain runs "a" and "b", then "c", which "a" queued behind "b".
    drainMainLoop();
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "c (posted by a)"}));

    events.clear();
    // At 0.5 s no timer or delayed block is due, so nothing may fire yet.
    virtualClock.advanceAndRun(0.5);
    EXPECT_TRUE(events.empty()) << "no timer is due after 0.5 s";
    // This brings the total to 0.5 + 2.5 = 3 s, exactly t3's due time, so all five fire in this
    // one call.
    virtualClock.advanceAndRun(2.5);
    EXPECT_EQ(events, (std::vector<std::string>{"t1", "after1.5", "t2", "t2.5", "t3"}));
    // Date::now reads the virtual clock, so each reading equals its due time exactly: 1, 1.5, 2,
    // 2.5 and 3.
    EXPECT_EQ(firedAt, (std::vector<double>{1, 1.5, 2, 2.5, 3})) << "each fired at its own time";
}

// A repeating timer with a 1 s interval fires at 1, 2 and 3 within 3.5 s. After invalidate it
// stays silent and leaves the loop with no pending fire date.
TEST_F(RunLoopTest, RepeatingTimerFiresOncePerIntervalUntilInvalidated) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { ++fired; });
    // 3.5 s covers the fire times 1, 2 and 3 but not 4, so the expected count is 3.
    advance(3.5);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    advance(5);
    EXPECT_EQ(fired, 3);
    // An invalidated timer no longer counts toward the loop's next fire date, so none is left.
    EXPECT_FALSE(RunLoop::main().nextTimerFireDate().has_value());
}

// A one-shot timer fires once in 10 s, although the clock passes its due time by far, and is then
// no longer valid.
TEST_F(RunLoopTest, ATimerThatDoesNotRepeatIsInvalidatedAfterFiring) {
    auto timer = Timer::scheduledTimer(2.0, false, [&](Timer&) { events.push_back("fired"); });
    advance(10);
    EXPECT_EQ(events, std::vector<std::string>{"fired"});
    EXPECT_FALSE(timer->isValid());
}

// runUntilDate inside a block runs the main loop again. The nested run first takes the block
// queued before it, then the block posted inside, whose clock jump makes the timer due. It returns
// only once the 1.5 s limit has passed, and then the outer block goes on.
TEST_F(RunLoopTest, NestedRunInsideACallbackRunsLaterWorkThenReturns) {
    DispatchQueue::main().async([&] {
        events.push_back("outer begins");
        // The limit is 1.5 s, so the 1.0 s timer falls inside the nested run and the 2 s jump
        // passes both.
        const Date limit = Date::now().byAddingTimeInterval(1.5);
        Timer::scheduledTimer(1.0, false, [&](Timer&) { events.push_back("timer in nested run"); });
        DispatchQueue::main().async([&] {
            events.push_back("block in nested run");
            // This moves the clock without running the loop, so it is the nested run that fires
            // the timer and then sees that its limit has passed.
            virtualClock.clock().advance(2);  // passes both the timer and the limit
        });
        RunLoop::current().runUntilDate(limit);
        events.push_back("outer ends");
    });
    DispatchQueue::main().async([&] { events.push_back("queued before the nested run"); });
    drainMainLoop();
    EXPECT_EQ(events, (std::vector<std::string>{"outer begins", "queued before the nested run", "block in nested run",
                                                "timer in nested run", "outer ends"}));
}

// stop ends only the innermost run, the one called inside the block. The outer drain keeps running
// and records "run returned".
TEST_F(RunLoopTest, StopEndsTheInnermostRun) {
    DispatchQueue::main().async([&] {
        // perform queues the stopping block on the loop, so it runs inside the nested run() below
        // and ends it.
        RunLoop::main().perform([&] {
            events.push_back("stopping");
            RunLoop::current().stop();
        });
        RunLoop::current().run();  // would run for good
        events.push_back("run returned");
    });
    drainMainLoop();
    EXPECT_EQ(events, (std::vector<std::string>{"stopping", "run returned"}));
}

// A perform runs only in a pass of a mode it was added for. Adding the tracking mode as a common
// mode makes blocks for kCommonModes run in tracking passes too.
TEST_F(RunLoopTest, RunsOnlyWhatWasAddedForTheMode) {
    const std::string modal = "RunLoopTest.modal";
    const std::string tracking = "RunLoopTest.tracking";
    // This puts tracking among the common modes, which is why the "common" block runs in the
    // tracking pass below.
    RunLoop::main().addCommonMode(tracking);
    struct Case {
        std::vector<std::string> modes;
        const char* name;
    } cases[] = {
        {{RunLoop::kDefaultMode}, "default"},
        {{modal}, "modal"},
        {{RunLoop::kCommonModes}, "common"},
        {{modal, tracking}, "modal+tracking"},
    };
    for (const auto& c : cases) RunLoop::main().perform(c.modes, [&, name = c.name] { events.push_back(name); });

    // With a limit already past, each runMode call makes one pass over the work for that mode.
    // Modal takes "modal" and "modal+tracking", but not "common", because modal is not a common
    // mode.
    RunLoop::main().runMode(modal, Date::distantPast());
    EXPECT_EQ(events, (std::vector<std::string>{"modal", "modal+tracking"}));
    events.clear();
    RunLoop::main().runMode(tracking, Date::distantPast());
    // "modal+tracking" already ran in the modal pass, so only "common" is left for tracking.
    EXPECT_EQ(events, std::vector<std::string>{"common"}) << "the tracking mode is one of the common modes";
    events.clear();
    drainMainLoop();
    EXPECT_EQ(events, std::vector<std::string>{"default"});
}

// Readiness of a pipe's two ends is reported on the main thread. A source added in two modes is
// let go in both once it is invalidated, and sourceCount counts sources, not modes.
TEST_F(RunLoopTest, FileDescriptorSourceReportsReadinessOnTheLoopThread) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    bool wasMain = false;
    auto reader = FileDescriptorSource::create(fds[0], FileDescriptorSource::Readable,
                                               [&](FileDescriptorSource& source, unsigned events) {
                                                   wasMain = isMainThread();
                                                   char buf[64];
                                                   if (events & FileDescriptorSource::Readable) {
                                                       ssize_t n = ::read(source.fd(), buf, sizeof buf);
                                                       if (n > 0) received.append(buf, n);
                                                   }
                                               });
    int writable = 0;
    auto writer = FileDescriptorSource::create(fds[1], FileDescriptorSource::Writable,
                                               [&](FileDescriptorSource& source, unsigned events) {
                                                   if (events & FileDescriptorSource::Writable) ++writable;
                                                   // A pipe's write end stays writable, so without
                                                   // clearing the interest the writer would be called
                                                   // on every pass and writable would pass 1.
                                                   source.setInterest(0);  // nothing more to write
                                               });
    const std::size_t sourcesBefore = RunLoop::main().sourceCount();
    RunLoop::main().addSource(reader);
    // Adding the same source in a second mode is what the weak_ptr check below relies on:
    // invalidation must drop it from both modes.
    RunLoop::main().addSource(reader, "OtherMode");
    RunLoop::main().addSource(writer);

    // The write is done and joined before the loop runs, so the data is waiting in the pipe and
    // the loop must report it when it next waits.
    std::thread([&] { ASSERT_EQ(::write(fds[1], "hello", 5), 5); }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return received == "hello"; }));
    EXPECT_TRUE(wasMain);
    EXPECT_EQ(writable, 1);

    reader->invalidate();
    // Data written after invalidate would be read if the reader's callback still ran.
    ASSERT_EQ(::write(fds[1], "more", 4), 4);
    drainMainLoop();
    EXPECT_EQ(received, "hello") << "an invalidated source hears nothing";
    // The loop lets it go, in every mode it was added for: a loop that serves
    // many short connections does not grow.
    std::weak_ptr<FileDescriptorSource> released = reader;
    reader.reset();
    EXPECT_TRUE(released.expired());
    // Only the writer is left, so the count is one above the count before the test.
    EXPECT_EQ(RunLoop::main().sourceCount(), sourcesBefore + 1);
    RunLoop::main().removeSource(writer);
    EXPECT_EQ(RunLoop::main().sourceCount(), sourcesBefore);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A worker thread runs its own loop. The promise hands that loop out as a shared_ptr, so the main
// thread can post to it and the worker's loop stays alive meanwhile.
TEST(RunLoop, WorkerThreadRunsItsOwnLoopUntilStopped) {
    std::promise<std::shared_ptr<RunLoop>> loopPromise;
    std::vector<std::string> events;  // touched only on the worker until it is joined
    std::thread worker([&] {
        RunLoop& loop = RunLoop::current();
        // shared_from_this shows that each thread's RunLoop is owned by a shared_ptr.
        loopPromise.set_value(loop.shared_from_this());
        loop.run();
        events.push_back("run returned");
    });
    auto loop = loopPromise.get_future().get();
    // This perform comes from the main thread, so it must wake the worker's waiting run. The block
    // runs on the worker and then stops that loop.
    loop->perform([&] {
        events.push_back(isMainThread() ? "main" : "worker");
        RunLoop::current().stop();
    });
    worker.join();
    EXPECT_EQ(events, (std::vector<std::string>{"worker", "run returned"}));
}

// 4 threads each post 25 blocks, so 100 must run. The main loop has to be woken by posts from
// other threads to see them all.
TEST(RunLoop, BlocksPostedFromOtherThreadsWakeTheMainLoop) {
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 25; ++j) DispatchQueue::main().async([&] { ++ran; });
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return ran == 100; }));
}

// Wake-ups are coalesced: a burst of posts costs one write. Each post that
// comes while the loop waits still wakes it, and a block the loop's own
// thread posts needs no wake-up: the next pass runs it before it waits.
TEST(RunLoop, EveryPostWakesAWaitingLoopAndOwnPostsNeedNoWakeUp) {
    // Each fourth post sleeps 200 µs, so some posts arrive while the loop waits and others come in
    // bursts.
    constexpr int kPosts = 200;
    std::atomic<int> ran{0};
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            DispatchQueue::main().async([&] { ++ran; });
            std::this_thread::sleep_for(std::chrono::microseconds(i % 4 == 0 ? 200 : 0));
        }
    });
    int timedOut = 0;
    // A pass that returns false while blocks are still missing counts as a timeout. Three timeouts
    // end the loop, so a lost wake-up fails the test instead of hanging it.
    while (ran < kPosts && timedOut < 3) {
        if (!RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::seconds(5)) &&
            ran < kPosts)
            ++timedOut;
    }
    poster.join();
    // Zero timeouts means every post found a way to wake the waiting loop.
    EXPECT_EQ(0, timedOut);
    EXPECT_EQ(kPosts, ran.load());

    bool ownRan = false;
    // Posted from the loop's own thread before the run, so the first pass runs it without any
    // wake-up.
    DispatchQueue::main().async([&] { ownRan = true; });
    EXPECT_TRUE(RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::seconds(5)));
    EXPECT_TRUE(ownRan);
}

// With every descriptor in use, a thread makes its loop and takes a block
// posted to it; the process exits 0 when the block ran.
void runALoopWithoutDescriptors() {
    // Lowers the descriptor limit to 64 and opens /dev/null until open fails, so no descriptor is
    // left.
    rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    std::promise<RunLoop*> made;
    std::atomic<bool> ran{false};
    std::thread thread([&] {
        RunLoop& loop = RunLoop::current();
        // A first run with nothing to do waits, with no descriptor to be woken by.
        loop.runUntilDate(Date::now().byAddingTimeInterval(0.05));
        // The loop is handed out only after its first run, so the block is posted to a loop that
        // was made, and has waited, without any descriptor.
        made.set_value(&loop);
        // The 10 s bound only caps the wait. The posted block's stop ends the run as soon as it
        // runs.
        loop.runUntilDate(Date::now().byAddingTimeInterval(10));
    });
    RunLoop* loop = made.get_future().get();
    loop->perform([&] {
        ran = true;
        loop->stop();
    });
    thread.join();
    // Runs in a death-test child, so the result goes back as the exit code: 0 only if the posted
    // block ran.
    std::exit(ran ? 0 : 1);
}

// EXPECT_EXIT runs the work in a child process, so using up descriptors does not affect the other
// tests. The child's stderr must also match "eventfd".
TEST(RunLoopWithoutDescriptors, ALoopMadeWhenNoneIsLeftRunsOnAndTakesWhatIsPosted) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime checks memory through a pipe of its own, which
    // it cannot open once the process has no descriptor left.
    GTEST_SKIP() << "needs descriptors the sanitizers' runtime takes";
#endif
    // The threadsafe style re-runs the test binary for the child instead of forking in place,
    // which suits a process that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runALoopWithoutDescriptors(), ::testing::ExitedWithCode(0), "eventfd");
}

}  // namespace

/*
 * Runs posted blocks, timers and file-descriptor sources on the thread that owns the loop, each
 * filtered by mode. Timers and sources keep weak references to the loops they were added to, so
 * changing or invalidating one wakes those loops. Loops keep shared references to timers and
 * sources and drop invalid ones during a pass. A pass runs ready blocks, then due timers, then
 * polls the sources together with an eventfd that other threads write to wake the loop. Nested
 * runs push frames, so stop() and currentMode() act on the innermost run.
 */
#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/foundation/MainThread.h"

namespace {

// Read through the shared Clock, which may be virtual, so timer dates follow that clock.
Date clockNow() {
    return Clock::currentShared()->now();
}

template <class T>
void addMode(std::vector<T>& modes, const T& mode) {
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
}

// Collects the loops that still exist, to wake them outside any lock.
std::vector<std::shared_ptr<RunLoop>> liveLoops(std::vector<std::weak_ptr<RunLoop>>& loops) {
    // Entries whose loop is gone are pruned as a side effect, so the list does not grow with loops
    // that have ended.
    std::vector<std::shared_ptr<RunLoop>> out;
    std::vector<std::weak_ptr<RunLoop>> kept;
    for (auto& weak : loops) {
        if (auto loop = weak.lock()) {
            out.push_back(loop);
            kept.push_back(weak);
        }
    }
    loops = std::move(kept);
    return out;
}

void addLoop(std::vector<std::weak_ptr<RunLoop>>& loops, const std::shared_ptr<RunLoop>& loop) {
    // lock() on a dead entry gives null, which never equals a live loop. A loop already in the
    // list is not added again.
    for (auto& weak : loops)
        if (weak.lock() == loop) return;
    loops.push_back(loop);
}

}  // namespace

// ---- Timer ----

Timer::Timer(Date fireDate, double interval, bool repeats, Block block)
    : fireDate_(fireDate),
      interval_(repeats ? std::max(interval, 0.0001) : interval),
      repeats_(repeats),
      block_(std::move(block)) {}

// The first firing is interval seconds after the clock's now. The constructor raises a repeating
// timer's interval to at least 0.0001 s, so the catch-up division in fireFromLoop never divides by
// zero.
std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Block block) {
    return std::make_shared<Timer>(clockNow().byAddingTimeInterval(interval), interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    auto timer = make(interval, repeats, std::move(block));
    // Added only to the calling thread's loop, in the default mode, so the timer fires only while
    // that loop runs in a mode matching it.
    RunLoop::current().addTimer(timer, RunLoop::kDefaultMode);
    return timer;
}

Date Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

void Timer::setFireDate(Date date) {
    {
        std::lock_guard lock(mutex_);
        fireDate_ = date;
    }
    // Waking the loops makes a waiting poll work out its time-out again from the new date.
    wakeLoops();
}

double Timer::timeInterval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

bool Timer::repeats() const {
    std::lock_guard lock(mutex_);
    return repeats_;
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void Timer::invalidate() {
    Block released;  // destroyed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        released = std::move(block_);
        block_ = nullptr;
    }
    wakeLoops();
}

// Fires by hand: the block runs outside the lock so it may call back into the timer. The fire date
// of a repeating timer is left as it is, and a one-shot timer is invalidated afterwards.
void Timer::fire() {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        block = block_;
    }
    if (block) block(*this);
    if (!repeats()) invalidate();
}

// firing_ stops a nested pass started inside the block from firing the same timer again. It also
// hides the timer from nextTimerLocked until the block returns.
bool Timer::fireFromLoop(Date now) {
    Block block;
    Date scheduled;
    {
        std::lock_guard lock(mutex_);
        if (!valid_ || firing_) return false;
        firing_ = true;
        block = block_;
        scheduled = fireDate_;
    }
    if (block) block(*this);
    Block released;
    std::lock_guard lock(mutex_);
    firing_ = false;
    if (!repeats_) {
        valid_ = false;
        released = std::move(block_);
        block_ = nullptr;
    } else if (valid_ && fireDate_ == scheduled) {
        // Skip the firings that were missed; the next one lies after now.
        double behind = now.timeIntervalSinceDate(scheduled);
        // Scheduled at 10.0 with interval 2 and now 15.5: behind is 5.5, steps is floor(2.75) + 1
        // = 3, and the next date is 16.0. The equality check above leaves alone a date that the
        // block set itself.
        double steps = std::floor(behind / interval_) + 1;
        // If the clock went back, behind is negative and steps may be 0 or less; max keeps the
        // next date at least one interval after the one just fired.
        fireDate_ = scheduled.byAddingTimeInterval(std::max(steps, 1.0) * interval_);
    }
    return true;
}

void Timer::wakeLoops() {
    std::vector<std::shared_ptr<RunLoop>> loops;
    {
        std::lock_guard lock(mutex_);
        // The loops are collected under the timer's lock and woken after it is released, so wakeUp
        // never runs with mutex_ held.
        loops = liveLoops(loops_);
    }
    for (auto& loop : loops) loop->wakeUp();
}

// ---- FileDescriptorSource ----

FileDescriptorSource::FileDescriptorSource(int fd, unsigned interest, Callback callback)
    : fd_(fd), interest_(interest), callback_(std::move(callback)) {}

std::shared_ptr<FileDescriptorSource> FileDescriptorSource::create(int fd, unsigned interest, Callback callback) {
    return std::make_shared<FileDescriptorSource>(fd, interest, std::move(callback));
}

unsigned FileDescriptorSource::interest() const {
    std::lock_guard lock(mutex_);
    return interest_;
}

void FileDescriptorSource::setInterest(unsigned interest) {
    {
        std::lock_guard lock(mutex_);
        interest_ = interest;
    }
    // Wakes the loops so a waiting poll rebuilds its descriptor list with the new events.
    wakeLoops();
}

bool FileDescriptorSource::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void FileDescriptorSource::invalidate() {
    Callback released;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        released = std::move(callback_);
        callback_ = nullptr;
    }
    wakeLoops();
}

void FileDescriptorSource::wakeLoops() {
    std::vector<std::shared_ptr<RunLoop>> loops;
    {
        std::lock_guard lock(mutex_);
        loops = liveLoops(loops_);
    }
    for (auto& loop : loops) loop->wakeUp();
}

// ---- RunLoop ----

const std::string& RunLoop::kDefaultMode = *new std::string("kCFRunLoopDefaultMode");
// Both mode names are allocated and never destroyed, so code running at exit can still compare
// against them.
const std::string& RunLoop::kCommonModes = *new std::string("kCFRunLoopCommonModes");

// An eventfd that a waiting poll watches. Shared with the clock listener so
// that a late listener call never writes to a closed descriptor.
//
// One write stands for every wake-up until the loop drains it: a burst of
// blocks posted from other threads costs one write and one read, not one
// each. The loop reads before it clears the flag, and looks at the posted
// blocks after draining, so a block posted while the flag was set is seen.
//
// Without a descriptor to spare (the process has used up its limit) the
// loop runs on without one: it looks again every kPollWithoutWaker instead
// of being woken, and makes its eventfd once a descriptor is free. A loop
// never stops the program for it.
struct RunLoop::Waker {
    // eventfd returns -1 when no descriptor is free; ready() tries again on the loop's own thread.
    std::atomic<int> fd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    // Set by the first wake after a drain, and every later wake returns before writing.
    mutable std::atomic<bool> signalled{false};
    bool told = false;  // the loop's thread only
    ~Waker() {
        if (fd >= 0) ::close(fd);
    }
    // The loop's own thread: true when it has its descriptor.
    bool ready() {
        if (fd.load() >= 0) return true;
        const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (made < 0) {
            if (!std::exchange(told, true))
                std::fprintf(stderr, "RunLoop: eventfd: %s; the loop looks for work every %d ms until one is free\n",
                             std::strerror(errno), kPollWithoutWaker);
            return false;
        }
        fd.store(made);
        return true;
    }
    void wake() const {
        if (signalled.exchange(true)) return;
        const int to = fd.load();
        if (to < 0) return;  // the loop looks on its own
        std::uint64_t one = 1;
        ssize_t n = ::write(to, &one, sizeof one);
        (void)n;  // EAGAIN only when the counter is full, and then the loop is awake anyway
    }
    // A single read returns and resets the eventfd counter, however many writes it holds.
    void drain() const {
        std::uint64_t value;
        ssize_t n = ::read(fd.load(), &value, sizeof value);
        (void)n;
        signalled.store(false);
    }
    static constexpr int kPollWithoutWaker = 10;
};

RunLoop::RunLoop(int threadId) : threadId_(threadId), waker_(std::make_shared<Waker>()) {
    commonModes_.push_back(kDefaultMode);
    // A clock change wakes the loop, so a poll that waits for a timer date works out its time-out
    // again.
    clockListener_ = Clock::addChangeListener([waker = waker_] { waker->wake(); });
}

RunLoop::~RunLoop() {
    Clock::removeChangeListener(clockListener_);
}

std::shared_ptr<RunLoop> RunLoop::makeLoop(int threadId) {
    // Held by shared_ptr because addTimer and addSource call shared_from_this on the loop.
    return std::shared_ptr<RunLoop>(new RunLoop(threadId));
}

RunLoop& RunLoop::main() {
    // Never destroyed: other threads may post to it while the process exits.
    static auto* loop = new std::shared_ptr<RunLoop>(makeLoop(static_cast<int>(::getpid())));
    return **loop;
}

RunLoop& RunLoop::current() {
    // The main thread uses the single loop from main() and never makes a thread_local one.
    if (isMainThread()) return main();
    thread_local std::shared_ptr<RunLoop> loop;
    // Each other thread makes its loop on first use, and the thread's own reference is dropped
    // when the thread ends.
    if (!loop) loop = makeLoop(currentThreadId());
    return *loop;
}

bool RunLoop::isMain() const {
    return this == &main();
}
bool RunLoop::isCurrent() const {
    return currentThreadId() == threadId_;
}

void RunLoop::checkThread() const {
    if (!isCurrent()) {
        std::fprintf(stderr, "RunLoop: a loop runs only on its own thread (loop of %d, called on %d)\n", threadId_,
                     currentThreadId());
        // A call from another thread stops the process instead of running the loop on the wrong
        // thread.
        std::abort();
    }
}

void RunLoop::wakeUp() {
    // The loop's own thread is not waiting: it looks at what was posted,
    // added or stopped before it waits again (every pass begins with the
    // blocks posted before it, and a pass that handled something does not
    // wait). So only other threads need to write.
    if (isCurrent()) return;
    waker_->wake();
}

bool RunLoop::hasPendingWork() const {
    // Only posted blocks and valid one-shot timers count as pending; repeating timers and sources
    // do not. The timers are copied out so that each timer's lock is taken after mutex_ is let go.
    std::vector<std::shared_ptr<Timer>> timers;
    {
        std::lock_guard lock(mutex_);
        if (!performs_.empty()) return true;
        for (const auto& entry : timers_) timers.push_back(entry.timer);
    }
    for (const auto& timer : timers)
        if (timer->isValid() && !timer->repeats()) return true;
    return false;
}

bool RunLoop::hasPostedBlocks() const {
    std::lock_guard lock(mutex_);
    return !performs_.empty();
}

void RunLoop::perform(std::function<void()> block) {
    perform({kDefaultMode}, std::move(block));
}

void RunLoop::perform(const std::vector<std::string>& modes, std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard lock(mutex_);
        // A block posted for exactly the common-modes name is marked, so it runs in any mode that
        // is common when a pass looks at it.
        if (modes.size() == 1 && modes.front() == kCommonModes) {
            // nextSequence_ orders blocks, and handleReady uses it to stop at the blocks posted
            // before the pass began.
            performs_.push_back({nextSequence_++, {}, std::move(block), true});
        } else {
            performs_.push_back({nextSequence_++, modes, std::move(block), false});
        }
    }
    wakeUp();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
    if (!timer) return;
    {
        std::lock_guard lock(mutex_);
        // Adding a timer that is already listed only adds the mode to its entry.
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](auto& e) { return e.timer == timer; });
        if (it == timers_.end())
            timers_.push_back({timer, {mode}});
        else
            addMode(it->modes, mode);
    }
    {
        std::lock_guard lock(timer->mutex_);
        // Taken after mutex_ is let go. Where both locks are held, as in handleReady and
        // nextTimerLocked, the loop's lock is always taken first.
        addLoop(timer->loops_, shared_from_this());
    }
    wakeUp();
}

void RunLoop::addSource(const std::shared_ptr<FileDescriptorSource>& source, const std::string& mode) {
    if (!source) return;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(sources_.begin(), sources_.end(), [&](auto& e) { return e.source == source; });
        if (it == sources_.end())
            sources_.push_back({source, {mode}});
        else
            addMode(it->modes, mode);
    }
    {
        std::lock_guard lock(source->mutex_);
        addLoop(source->loops_, shared_from_this());
    }
    wakeUp();
}

void RunLoop::removeSource(const std::shared_ptr<FileDescriptorSource>& source, const std::string& mode) {
    std::shared_ptr<FileDescriptorSource> released;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(sources_.begin(), sources_.end(), [&](auto& e) { return e.source == source; });
        if (it == sources_.end()) return;
        // Only the given mode is removed. The entry goes when no mode is left, and the source is
        // released after the lock.
        it->modes.erase(std::remove(it->modes.begin(), it->modes.end(), mode), it->modes.end());
        if (it->modes.empty()) {
            released = std::move(it->source);
            sources_.erase(it);
        }
    }
    wakeUp();
}

void RunLoop::addCommonMode(const std::string& mode) {
    std::lock_guard lock(mutex_);
    addMode(commonModes_, mode);
}

std::optional<std::string> RunLoop::currentMode() const {
    std::lock_guard lock(mutex_);
    if (frames_.empty()) return std::nullopt;
    return frames_.back()->mode;
}

bool RunLoop::isCommonMode(const std::string& mode) const {
    // Takes no lock itself; every caller in this file holds mutex_.
    return std::find(commonModes_.begin(), commonModes_.end(), mode) != commonModes_.end();
}

bool RunLoop::matches(const std::vector<std::string>& modes, const std::string& mode) const {
    for (const auto& m : modes) {
        if (m == mode) return true;
        // A timer added under kCommonModes matches the default mode, and any mode passed to
        // addCommonMode.
        if (m == kCommonModes && isCommonMode(mode)) return true;
    }
    return false;
}

std::optional<Date> RunLoop::nextTimerLocked(const std::string& mode) const {
    std::optional<Date> next;
    for (const auto& entry : timers_) {
        if (!matches(entry.modes, mode)) continue;
        std::lock_guard lock(entry.timer->mutex_);
        // A timer whose block is running is skipped, so a nested pass does not set its wait by
        // that timer's date.
        if (!entry.timer->valid_ || entry.timer->firing_) continue;
        if (!next || entry.timer->fireDate_ < *next) next = entry.timer->fireDate_;
    }
    return next;
}

std::optional<Date> RunLoop::nextTimerFireDate(const std::string& mode) const {
    std::lock_guard lock(mutex_);
    return nextTimerLocked(mode);
}

bool RunLoop::handleReady(const std::string& mode) {
    bool handled = false;

    // Blocks posted before this pass, one at a time and in order, so that a
    // nested run started by one of them goes on with the next.
    std::uint64_t last;
    {
        std::lock_guard lock(mutex_);
        // Blocks that this pass's own blocks post get a higher sequence and wait for the next
        // pass.
        last = nextSequence_ - 1;
    }
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            auto it = performs_.begin();
            // The scan looks for the first block of this mode. Blocks of other modes are skipped
            // but stay queued in order.
            for (; it != performs_.end() && it->sequence <= last; ++it)
                if (it->commonModes ? isCommonMode(mode) : matches(it->modes, mode)) break;
            if (it == performs_.end() || it->sequence > last) break;
            block = std::move(it->block);
            performs_.erase(it);
        }
        ++handledCount_;
        // Runs with no lock held, so the block may post, add timers or run the loop again.
        block();
        handled = true;
    }

    // Due timers, earliest first.
    Date now = clockNow();
    for (;;) {
        std::shared_ptr<Timer> due;
        std::vector<std::shared_ptr<Timer>> released;
        {
            std::lock_guard lock(mutex_);
            Date earliest = Date::distantFuture();
            for (auto it = timers_.begin(); it != timers_.end();) {
                std::unique_lock timerLock(it->timer->mutex_);
                if (!it->timer->valid_) {
                    timerLock.unlock();
                    // An invalidated timer leaves the list here, and its last reference is dropped
                    // with released after mutex_ is let go.
                    released.push_back(std::move(it->timer));
                    it = timers_.erase(it);
                    continue;
                }
                if (!it->timer->firing_ && it->timer->fireDate_ <= now && matches(it->modes, mode) &&
                    (!due || it->timer->fireDate_ < earliest)) {
                    due = it->timer;
                    earliest = it->timer->fireDate_;
                }
                ++it;
            }
        }
        // fireFromLoop returns false when the timer is already firing or was invalidated after it
        // was picked, and that ends the timer loop.
        if (!due || !due->fireFromLoop(now)) break;
        ++handledCount_;
        handled = true;
    }
    return handled;
}

std::size_t RunLoop::sourceCount() const {
    std::lock_guard lock(mutex_);
    return sources_.size();
}

bool RunLoop::hasSources() const {
    std::lock_guard lock(mutex_);
    return !sources_.empty();
}

bool RunLoop::handleSources(const std::string& mode, int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<FileDescriptorSource>> watched;
    std::vector<std::shared_ptr<FileDescriptorSource>> released;  // destroyed after the lock is let go
    if (!waker_->ready()) {
        // Not woken by other threads: the block they post is seen at the next look.
        waker_->signalled.store(false);
        // A wait of -1 (forever), or any longer wait, is cut to 10 ms.
        timeoutMs = timeoutMs < 0 ? Waker::kPollWithoutWaker : std::min(timeoutMs, Waker::kPollWithoutWaker);
    }
    // The waker is always fds[0]. With fd -1, poll ignores the entry.
    fds.push_back({waker_->fd.load(), POLLIN, 0});
    {
        std::lock_guard lock(mutex_);
        // Invalidated sources go, in every mode: a loop that serves many
        // short connections would otherwise keep one entry per connection.
        std::erase_if(sources_, [&](SourceEntry& entry) {
            if (entry.source->isValid()) return false;
            released.push_back(std::move(entry.source));
            return true;
        });
        for (const auto& entry : sources_) {
            if (!matches(entry.modes, mode)) continue;
            std::lock_guard sourceLock(entry.source->mutex_);
            // A source whose callback is running in an outer pass is not watched again until that
            // callback returns.
            if (!entry.source->valid_ || entry.source->handling_ || entry.source->fd_ < 0) continue;
            short events = 0;
            if (entry.source->interest_ & FileDescriptorSource::Readable) events |= POLLIN;
            if (entry.source->interest_ & FileDescriptorSource::Writable) events |= POLLOUT;
            if (!events) continue;
            fds.push_back({entry.source->fd_, events, 0});
            watched.push_back(entry.source);
        }
    }
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return false;  // time-out, or EINTR: the caller looks again
    // The waker is drained only when it reported an event, so a pending wake-up is never lost.
    if (fds[0].revents) waker_->drain();

    bool handled = false;
    for (std::size_t i = 1; i < fds.size(); ++i) {
        short revents = fds[i].revents;
        if (!revents) continue;
        unsigned events = 0;
        if (revents & POLLIN) events |= FileDescriptorSource::Readable;
        if (revents & POLLOUT) events |= FileDescriptorSource::Writable;
        if (revents & POLLHUP) events |= FileDescriptorSource::HangUp;
        if (revents & (POLLERR | POLLNVAL)) events |= FileDescriptorSource::Failure;
        // watched is one entry behind fds, because fds[0] is the waker.
        auto& source = watched[i - 1];
        FileDescriptorSource::Callback callback;
        {
            std::lock_guard lock(source->mutex_);
            // An earlier callback in this same loop may have invalidated this source.
            if (!source->valid_ || source->handling_) continue;
            source->handling_ = true;
            // The callback is copied, so one that invalidates its own source keeps running on this
            // copy.
            callback = source->callback_;
        }
        ++handledCount_;
        if (callback) callback(*source, events);
        {
            std::lock_guard lock(source->mutex_);
            source->handling_ = false;
        }
        handled = true;
    }
    return handled;
}

bool RunLoop::runPass(const std::string& mode, Date limitDate, std::optional<std::chrono::milliseconds> maxRealWait,
                      Frame& frame) {
    const auto realStart = std::chrono::steady_clock::now();
    for (;;) {
        bool handled = handleReady(mode);
        int timeoutMs = 0;
        // When something was handled or the run was stopped, the time-out stays 0 and poll only
        // checks for ready sources.
        if (!handled && !frame.stopped) {
            auto clock = Clock::currentShared();
            Date now = clock->now();
            if (now < limitDate) {
                timeoutMs = -1;
                // A virtual clock's time does not pass while the loop waits, so no date sets the
                // wait; the clock listener wakes the loop when that clock changes.
                if (!clock->isVirtual()) {
                    std::optional<Date> next;
                    {
                        std::lock_guard lock(mutex_);
                        next = nextTimerLocked(mode);
                    }
                    Date target = next && *next < limitDate ? *next : limitDate;
                    double seconds = target.timeIntervalSinceDate(now);
                    // A timer 0.0004 s away gives ceil(0.4) = 1 ms, so the wait never ends before
                    // the timer is due. Targets 1e6 s or more away keep -1.
                    if (seconds < 1e6) timeoutMs = static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000.0));
                }
                if (maxRealWait) {
                    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - realStart);
                    // maxRealWait is counted on the steady clock from the start of runPass, across
                    // every turn of this loop.
                    int remaining = static_cast<int>(std::max<long long>((*maxRealWait - spent).count(), 0));
                    timeoutMs = timeoutMs < 0 ? remaining : std::min(timeoutMs, remaining);
                }
            }
        }
        // After handling something, sources are only looked at when there
        // are any: the wake-up of what was handled is drained by the next
        // pass that waits.
        if ((!handled || hasSources()) && handleSources(mode, timeoutMs)) handled = true;
        if (handled) return true;
        // Nothing was handled, so the pass goes round again unless the run was stopped or its
        // limit date has passed.
        if (frame.stopped || clockNow() >= limitDate) return false;
        if (maxRealWait && std::chrono::steady_clock::now() - realStart >= *maxRealWait) return false;
    }
}

// Pushes a run's frame (for stop() and currentMode()) and pops it on the way out.
class RunLoop::FrameScope {
public:
    FrameScope(RunLoop& loop, Frame& frame) : loop_(loop) {
        // checkThread aborts before the frame is pushed.
        loop_.checkThread();
        std::lock_guard lock(loop_.mutex_);
        loop_.frames_.push_back(&frame);
    }
    ~FrameScope() {
        std::lock_guard lock(loop_.mutex_);
        loop_.frames_.pop_back();
    }

private:
    RunLoop& loop_;
};

bool RunLoop::runMode(const std::string& mode, Date limitDate) {
    Frame frame{mode};
    FrameScope scope(*this, frame);
    // Returns after the first turn of runPass that handled something, or false when the limit date
    // passes or the run is stopped.
    return runPass(mode, limitDate, std::nullopt, frame);
}

bool RunLoop::runMode(const std::string& mode, Date limitDate, std::chrono::milliseconds maxRealWait) {
    Frame frame{mode};
    FrameScope scope(*this, frame);
    return runPass(mode, limitDate, maxRealWait, frame);
}

void RunLoop::runUntilDate(Date limitDate) {
    // Runs pass after pass until stop() marks this frame or the clock reaches limitDate.
    Frame frame{kDefaultMode};
    FrameScope scope(*this, frame);
    while (!frame.stopped && clockNow() < limitDate) runPass(kDefaultMode, limitDate, std::nullopt, frame);
}

void RunLoop::run() {
    runUntilDate(Date::distantFuture());
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // With no run on the loop, stop() does nothing, so a stop called before a run begins has
        // no effect on it.
        if (frames_.empty()) return;
        // Only the innermost run stops; the outer runs go on once it returns.
        frames_.back()->stopped = true;
    }
    wakeUp();
}

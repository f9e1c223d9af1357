#include "platform/foundation/Thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "platform/foundation/Date.h"
#include "platform/foundation/Dispatch.h"

namespace {

std::atomic<std::size_t> gSleeping{0};
std::atomic<std::size_t> gFinishedSleeps{0};

}  // namespace

void Thread::sleepForTimeInterval(double seconds) {
    if (!(seconds > 0)) return;
    const Date deadline = Clock::current().now().byAddingTimeInterval(seconds);
    // Nobody signals this semaphore: the wait ends at the deadline, which a
    // timed semaphore wait measures on the current clock.
    DispatchSemaphore never(0);
    ++gSleeping;
    never.wait(deadline);
    --gSleeping;
    ++gFinishedSleeps;
}

std::size_t Thread::numberOfSleepingThreads() {
    return gSleeping.load();
}

std::size_t Thread::numberOfFinishedSleeps() {
    return gFinishedSleeps.load();
}

namespace {

// Room for the crash report's handler (backtrace and its writes), above a
// guard page that stops an overflow of the signal stack itself.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

}  // namespace

SignalStack::SignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = kSignalStackBytes + page;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kSignalStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    memory_ = memory;
    size_ = size;
}

SignalStack::~SignalStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory_, size_);
}

std::thread startThread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        SignalStack stack;
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
    });
}

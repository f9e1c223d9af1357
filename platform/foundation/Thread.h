#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

// What a thread may do to itself (NSThread's class methods).
class Thread {
public:
    // sleepForTimeInterval: blocks the calling thread until `seconds` have
    // passed on the injectable clock (Clock). On a virtual clock the thread
    // wakes only when the clock is set or advanced that far, so tests move
    // time on instead of waiting. Never call it on the main thread of a
    // program that drives its run loop.
    static void sleepForTimeInterval(double seconds);

    // How many threads sleep in sleepForTimeInterval right now (for tests
    // that advance the clock once a sleeper has taken its deadline).
    static std::size_t numberOfSleepingThreads();
    // How many sleeps have ended since the process started (a sleeper that
    // wakes and sleeps again between two looks leaves the count above).
    static std::size_t numberOfFinishedSleeps();
};

// A stack of its own for the signal handlers of the calling thread, for as
// long as the object lives (unless the thread has one already): a fatal
// signal, a stack overflow included, is then handled and reported on any
// thread, not only on the main one.
class SignalStack {
public:
    SignalStack();
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* memory_ = nullptr;
    std::size_t size_ = 0;
};

// Every thread the program starts begins here: named (the first 15 bytes of
// `name`, as the system keeps them) and with a SignalStack while `body` runs.
std::thread startThread(std::string name, std::function<void()> body);

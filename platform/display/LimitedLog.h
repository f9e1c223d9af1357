#pragma once

// The display's log under a flood: whatever a page or a peer sends, the log
// grows by a bounded number of lines a window of time. Of each kind of line
// (its text up to the first detail: a digit, a quote or a colon) the
// first kLinesPerKind of a window of kWindow are written; the others are
// counted, and once the window has passed one line says how many were left
// out. Safe from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class LimitedLog {
public:
    using Sink = std::function<void(const std::string& line)>;
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kLinesPerKind = 5;
    static constexpr std::chrono::seconds kWindow{10};
    // Kinds told apart at once; lines of others share one count.
    static constexpr std::size_t kMaxKinds = 64;

    explicit LimitedLog(Sink sink);
    void setSink(Sink sink);

    // Writes the line, or counts it when its kind has had its lines in this
    // window; true when a count now waits for flush.
    bool write(const std::string& line, Clock::time_point now = Clock::now());
    // Writes the counts of the windows that have passed; when the next one
    // passes, if a count waits.
    std::optional<Clock::time_point> flush(Clock::time_point now = Clock::now());

private:
    struct Kind {
        Clock::time_point since;
        std::size_t written = 0;
        std::size_t leftOut = 0;
    };

    std::mutex mutex_;
    Sink sink_;
    std::map<std::string, Kind> kinds_;
};

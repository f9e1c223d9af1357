/*
 * Caps how many lines of each kind reach the sink per window. write sorts each line into a kind,
 * passes on the first kLinesPerKind and counts the rest. flush reports those counts once the
 * window passes and gives the time of the next report. Both share kinds_ under mutex_.
 */
#include "platform/display/LimitedLog.h"

namespace {

constexpr const char* kOtherKind = "(other lines)";

// The line's text up to its first detail, after its prefix ("Display: "):
// a digit, a quote or a colon.
std::string kindOf(const std::string& line) {
    const std::size_t prefix = line.find(": ");
    const std::size_t from = prefix == std::string::npos ? 0 : prefix + 2;
    // "Display: frame 12 moved" cuts at "1" and trims to "Display: frame"; a line with no detail
    // is a kind by itself.
    std::string kind = line.substr(0, line.find_first_of("0123456789\"':", from));
    while (!kind.empty() && (kind.back() == ' ' || kind.back() == ':')) kind.pop_back();
    return kind;
}

}  // namespace

LimitedLog::LimitedLog(Sink sink) : sink_(std::move(sink)) {}

void LimitedLog::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

bool LimitedLog::write(const std::string& line, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::string name = kindOf(line);
    // Past 64 kinds, new kinds share one entry until flush erases old ones.
    if (!kinds_.contains(name) && kinds_.size() >= kMaxKinds) name = kOtherKind;
    auto [it, added] = kinds_.try_emplace(name, Kind{now});
    Kind& kind = it->second;
    // A count still waiting for flush keeps its window, so it is not lost.
    if (now - kind.since >= kWindow && kind.leftOut == 0) kind = Kind{now};
    if (kind.written < kLinesPerKind) {
        ++kind.written;
        if (sink_) sink_(line);
        return false;
    }
    ++kind.leftOut;
    return true;
}

std::optional<LimitedLog::Clock::time_point> LimitedLog::flush(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> next;
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        Kind& kind = it->second;
        const auto ends = kind.since + kWindow;
        if (now < ends) {
            if (kind.leftOut > 0 && (!next || ends < *next)) next = ends;
            ++it;
            continue;
        }
        if (kind.leftOut > 0 && sink_)
            sink_("Display: left out " + std::to_string(kind.leftOut) + " more lines like \"" + it->first +
                  "\" in " + std::to_string(kWindow.count()) + " s");
        // Kinds with nothing left out are erased too, freeing room under kMaxKinds.
        it = kinds_.erase(it);
    }
    return next;
}

#include "platform/document/FileChangeWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;

void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const auto slash = path.find_last_of('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct FileChangeWatcher::State {
    // Guarded by the hub's mutex.
    int watchDescriptor = -1;
    std::string folder;
    std::string name;
    std::function<void()> callback;
};

namespace {

// One inotify instance for the process, however many files are watched: the
// instances a user may have are few (128 by default) and shared with every
// other program of theirs. Folders watched by several watchers are watched
// once, and counted.
class Hub {
public:
    static Hub& shared() {
        static auto* hub = new Hub;  // never destroyed: watchers may go at exit
        return *hub;
    }

    std::mutex mutex;

    // mutex held. Whether the instance is there (made on first use).
    bool start() {
        if (fd_ >= 0) return true;
        if (failed_) return false;
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            failed_ = true;
            return false;
        }
        source_ = FileDescriptorSource::create(fd_, FileDescriptorSource::Readable,
                                               [this](FileDescriptorSource&, unsigned) { dispatch(); });
        RunLoop::main().addSource(source_, RunLoop::kCommonModes);
        return true;
    }

    // mutex held.
    int addWatch(const std::string& folder) {
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), kWatchMask);
        if (wd >= 0) ++references_[wd];
        return wd;
    }
    void removeWatch(int wd) {
        auto it = references_.find(wd);
        if (it == references_.end()) return;
        if (--it->second == 0) {
            references_.erase(it);
            ::inotify_rm_watch(fd_, wd);
        }
    }
    void add(const std::shared_ptr<FileChangeWatcher::State>& state) { states_.insert(state); }
    void remove(const std::shared_ptr<FileChangeWatcher::State>& state) { states_.erase(state); }

private:
    // Main run loop: reads what the kernel queued and calls, once each, the
    // watchers whose file an event names.
    void dispatch() {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(mutex);
            std::set<std::shared_ptr<FileChangeWatcher::State>> hit;
            alignas(inotify_event) char buffer[16 * 1024];
            for (;;) {
                const ssize_t length = ::read(fd_, buffer, sizeof buffer);
                if (length <= 0) break;
                for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                    inotify_event event;
                    std::memcpy(&event, buffer + at, sizeof event);
                    const char* eventName = buffer + at + sizeof(inotify_event);
                    for (const auto& state : states_) {
                        // An overflow may have dropped anyone's event.
                        if ((event.mask & IN_Q_OVERFLOW) ||
                            (event.wd == state->watchDescriptor && event.len > 0 && state->name == eventName))
                            hit.insert(state);
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
                }
            }
            for (const auto& state : hit)
                if (state->callback) callbacks.push_back(state->callback);
        }
        for (const auto& callback : callbacks) callback();
    }

    int fd_ = -1;
    bool failed_ = false;
    std::shared_ptr<FileDescriptorSource> source_;
    std::map<int, int> references_;
    std::set<std::shared_ptr<FileChangeWatcher::State>> states_;
};

}  // namespace

FileChangeWatcher::FileChangeWatcher(std::function<void()> callback) : state_(std::make_shared<State>()) {
    state_->callback = std::move(callback);
}

FileChangeWatcher::~FileChangeWatcher() {
    stop();
}

void FileChangeWatcher::watch(const std::string& path) {
    Hub& hub = Hub::shared();
    std::lock_guard lock(hub.mutex);
    if (!state_->callback || !hub.start()) return;  // stopped, or no watching: saves still check the file
    std::string folder, name;
    splitPath(path, folder, name);
    state_->name = name;
    if (folder == state_->folder && state_->watchDescriptor >= 0) return;
    if (state_->watchDescriptor >= 0) hub.removeWatch(state_->watchDescriptor);
    state_->folder = folder;
    state_->watchDescriptor = hub.addWatch(folder);
    hub.add(state_);
}

void FileChangeWatcher::stop() {
    Hub& hub = Hub::shared();
    std::lock_guard lock(hub.mutex);
    state_->callback = nullptr;
    if (state_->watchDescriptor >= 0) hub.removeWatch(state_->watchDescriptor);
    state_->watchDescriptor = -1;
    state_->folder.clear();
    hub.remove(state_);
}

#include "platform/document/FileChangeWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <utility>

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
    std::mutex mutex;
    int fd = -1;
    int watchDescriptor = -1;
    std::string folder;
    std::string name;
    std::function<void()> callback;
    std::shared_ptr<FileDescriptorSource> source;

    // Reads what the kernel queued; true when an event names the file.
    bool drain() {
        std::lock_guard lock(mutex);
        bool named = false;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* eventName = buffer + at + sizeof(inotify_event);
                // An overflow may have dropped one of ours.
                if (event.mask & IN_Q_OVERFLOW) named = true;
                if (event.wd == watchDescriptor && event.len > 0 && name == eventName) named = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
        return named;
    }
};

FileChangeWatcher::FileChangeWatcher(std::function<void()> callback) : state_(std::make_shared<State>()) {
    state_->callback = std::move(callback);
}

FileChangeWatcher::~FileChangeWatcher() {
    stop();
}

void FileChangeWatcher::watch(const std::string& path) {
    auto state = state_;
    std::lock_guard lock(state->mutex);
    std::string folder, name;
    splitPath(path, folder, name);
    if (state->fd < 0) {
        if (!state->callback) return;  // stopped
        state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (state->fd < 0) return;  // no watching: saves still check the file
        std::weak_ptr<State> weak = state;
        state->source = FileDescriptorSource::create(state->fd, FileDescriptorSource::Readable,
                                                     [weak](FileDescriptorSource&, unsigned) {
                                                         auto s = weak.lock();
                                                         if (!s || !s->drain()) return;
                                                         std::function<void()> callback;
                                                         {
                                                             std::lock_guard lock(s->mutex);
                                                             callback = s->callback;
                                                         }
                                                         if (callback) callback();
                                                     });
        RunLoop::main().addSource(state->source, RunLoop::kCommonModes);
    }
    state->name = name;
    if (folder == state->folder && state->watchDescriptor >= 0) return;
    if (state->watchDescriptor >= 0) ::inotify_rm_watch(state->fd, state->watchDescriptor);
    state->folder = folder;
    state->watchDescriptor = ::inotify_add_watch(state->fd, folder.c_str(), kWatchMask);
}

void FileChangeWatcher::stop() {
    std::lock_guard lock(state_->mutex);
    state_->callback = nullptr;
    if (state_->source) state_->source->invalidate();
    state_->source.reset();
    if (state_->fd >= 0) ::close(state_->fd);
    state_->fd = -1;
    state_->watchDescriptor = -1;
}

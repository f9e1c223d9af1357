#pragma once

// Hears of changes to one file by any program: the stand-in for the notices a
// file presenter gets when another process writes, replaces or renames its
// file. It watches the file's folder with inotify (a rename or a file moved
// over it is an event of the folder, not of the file) through a
// file-descriptor source on the main run loop, so at rest it costs no work;
// all watchers of the process share one inotify instance. Only entries named as the watched file count, and
// of those only what ends a change: written and closed, moved to or from that
// name, attributes changed. Partial writes (each write's IN_MODIFY) are not
// reported, so the file is looked at once the writer has closed it.

#include <functional>
#include <memory>
#include <string>

class FileChangeWatcher {
public:
    // The callback runs on the main run loop, once per batch of events.
    explicit FileChangeWatcher(std::function<void()> callback);
    ~FileChangeWatcher();
    FileChangeWatcher(const FileChangeWatcher&) = delete;
    FileChangeWatcher& operator=(const FileChangeWatcher&) = delete;

    // Watches the file at the path (from now on instead of any other). Safe
    // from any thread.
    void watch(const std::string& path);
    // Stops for good; the callback is not called after this returns on the
    // main thread.
    void stop();

    // What one watcher watches, kept where the shared instance finds it.
    struct State;

private:
    std::shared_ptr<State> state_;
};

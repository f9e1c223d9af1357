#pragma once

// One program per home: the program that runs on a data folder holds a lock
// on a file inside it (".memorant.lock", flock) and a Unix socket named
// after what the folder is, its disk and file number, not the path that
// named it (in the abstract namespace; both go when the process does,
// however it ends). A later start on the same folder, by whatever path,
// finds them taken, hands over what it was asked to open, as the phone hands
// a document to an app that runs, and ends. Only processes of the same user
// are heard.
//
// A request is one line: "open <URL>" or "show". The answer is one line: the
// address of the running program's window ("" without one).

#include <functional>
#include <memory>
#include <optional>
#include <string>

class FileDescriptorSource;

class SingleInstance {
public:
    // What the running program does with a request's URL (none for "show");
    // returns the window's address for the answer.
    using Handler = std::function<std::string(const std::optional<std::string>& url)>;

    // Takes the folder's socket; null when another program holds it (or it
    // cannot be made: then the reason is in `problem`).
    static std::unique_ptr<SingleInstance> claim(const std::string& folder, std::string* problem = nullptr);

    // Asks the program that holds the folder's socket to open the URL (or to
    // show itself); its window's address, or nullopt when none answered.
    static std::optional<std::string> handOver(const std::string& folder, const std::optional<std::string>& url);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Answers requests on the main run loop with the handler.
    void listen(Handler handler);

private:
    SingleInstance(int fd, int lockFd) : fd_(fd), lockFd_(lockFd) {}
    void accept();

    int fd_;
    int lockFd_;
    Handler handler_;
    std::shared_ptr<FileDescriptorSource> source_;
};

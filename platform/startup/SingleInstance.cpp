#include "platform/startup/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/foundation/Digest.h"
#include "platform/foundation/RunLoop.h"

namespace {

// The longest request heard; anything longer is not a request of ours.
constexpr std::size_t kMaximumRequestLength = 64 * 1024;

// The file inside the folder whose lock the running program holds.
constexpr const char* kLockFileName = ".memorant.lock";

// The folder's name for the socket: what the folder is (its disk and file
// number), not the path that names it, so that two paths to one folder (a
// link, a bind mount) meet at one socket. The canonical path where the
// folder cannot be looked at.
std::string identityOfFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return "dev:" + std::to_string(static_cast<unsigned long long>(st.st_dev)) +
               ":ino:" + std::to_string(static_cast<unsigned long long>(st.st_ino));
    std::error_code ec;
    std::string canonical = std::filesystem::weakly_canonical(folder, ec).string();
    return ec || canonical.empty() ? folder : canonical;
}

sockaddr_un addressForFolder(const std::string& folder, socklen_t* length) {
    const std::string identity = identityOfFolder(folder);
    const std::string name = "memorant-" + hexString(md5Digest(identity.data(), identity.size()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract namespace: a first byte of 0, no file.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

bool sameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

void setTimeouts(int fd, int seconds) {
    timeval limit{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the other side stops writing, or nullopt past the limit, on
// a failure or after the time limit.
std::optional<std::string> readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaximumRequestLength) return std::nullopt;
    }
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& folder, std::string* problem) {
    // The lock on a file inside the folder holds whatever path, or network
    // namespace, the other program came by; the socket is for handing over.
    const std::string lockPath = folder + "/" + kLockFileName;
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lockFd);
        if (problem)
            *problem = error == EWOULDBLOCK ? "" : std::string("Cannot lock ") + lockPath + ": " + std::strerror(error);
        return nullptr;
    }
    socklen_t length = 0;
    const sockaddr_un address = addressForFolder(folder, &length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (problem) *problem = std::string("Cannot make the program's socket: ") + std::strerror(errno);
        if (lockFd >= 0) ::close(lockFd);
        return nullptr;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        ::close(fd);
        if (lockFd >= 0) ::close(lockFd);
        if (problem)
            *problem =
                error == EADDRINUSE ? "" : std::string("Cannot take the program's socket: ") + std::strerror(error);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(fd, lockFd));
}

std::optional<std::string> SingleInstance::handOver(const std::string& folder, const std::optional<std::string>& url) {
    socklen_t length = 0;
    const sockaddr_un address = addressForFolder(folder, &length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    setTimeouts(fd, 10);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        writeAll(fd, (url ? "open " + *url : std::string("show")) + "\n") && ::shutdown(fd, SHUT_WR) == 0) {
        if (auto text = readAll(fd); text && !text->empty()) answer = firstLine(*text);
    }
    ::close(fd);
    return answer;
}

SingleInstance::~SingleInstance() {
    if (source_) source_->invalidate();
    ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::listen(Handler handler) {
    handler_ = std::move(handler);
    source_ = FileDescriptorSource::create(fd_, FileDescriptorSource::Readable,
                                           [this](FileDescriptorSource&, unsigned) { accept(); });
    RunLoop::main().addSource(source_, RunLoop::kCommonModes);
}

void SingleInstance::accept() {
    for (;;) {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        // A request comes whole at once; one that stalls is given up soon.
        setTimeouts(connection, 2);
        std::optional<std::string> request;
        if (sameUser(connection)) request = readAll(connection);
        if (request) {
            const std::string line = firstLine(*request);
            std::optional<std::string> url;
            if (line.rfind("open ", 0) == 0) url = line.substr(5);
            if (url || line == "show") writeAll(connection, handler_(url) + "\n");
        }
        ::close(connection);
    }
}

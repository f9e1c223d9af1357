/*
 * Catches fatal signals and uncaught exceptions, writes at most one crash report per process into
 * a file whose path is fixed at installation, and at the next start turns the report files it
 * finds into recorded reports. installHandlers fills gState and resets both flags before any
 * handler can run. A handler then goes through beginReport, writes the reason, and calls
 * endReport, which renames the partial file to its .crash name. processPendingReports reads those
 * files and may hold them in awaitingConfirmation_ for the user's answer. send copies each report
 * into the sent folder, records it and deletes the original. mutex_ guards the delegate, the
 * confirmation handler, the two lists and the installed flag.
 */
#include "platform/analytics/CrashReporting.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UUID.h"

namespace {

// previousActions is indexed in this same order, and both arrays get their size from std::size, so
// adding or reordering a signal keeps them in step.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Only files with this extension are picked up at the next start, so a .partial file left by a
// crash that happened during writing is never read.
constexpr const char* kReportExtension = "crash";

// Returns string literals only, so it can be called from the signal handler; a signal not in the
// list gives "?".
const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "?";
    }
}

// What the handlers need, fixed at installation: nothing is allocated while
// a crash is written.
struct InstalledState {
    bool installed = false;
    // Where the finished report ends up: <reports folder>/<UUID>.crash, cut to PATH_MAX - 1 bytes
    // by copyPath.
    char reportPath[PATH_MAX] = {};
    // Same stem with ".partial". The handler writes here and then renames, so the .crash file
    // appears only when whole.
    char partialPath[PATH_MAX] = {};
    // One saved action per entry of kFatalSignals, put back by uninstallHandlers.
    struct sigaction previousActions[std::size(kFatalSignals)] = {};
    std::terminate_handler previousTerminate = nullptr;
};

// gWriting is claimed by the first crash that starts a report. gWritten tells a second crashing
// thread that the first one has finished, or could not open the file, so it can stop waiting.
InstalledState gState;
std::atomic<bool> gWriting{false};
std::atomic<bool> gWritten{false};

// Loops because write may take fewer bytes than asked. It gives up without a word on an error or a
// zero-byte write, since nothing more can be done during a crash.
void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Formats without printf or allocation, filling a stack buffer from its end backwards. Example:
// -42 gives magnitude 42, then '2' and '4' at the end of the buffer, then '-', and the three bytes
// "-42" are written. The 24 bytes hold the 20 digits of the largest 64-bit magnitude plus a sign.
void writeNumber(int fd, long value) {
    char digits[24];
    int i = sizeof digits;
    bool negative = value < 0;
    // Negating in unsigned arithmetic keeps LONG_MIN correct, where -value would overflow.
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative) digits[--i] = '-';
    writeAll(fd, digits + i, sizeof digits - static_cast<std::size_t>(i));
}

// The report is written once per process, with calls that are safe in a
// signal handler only: begin opens the partial file and writes "Reason: ",
// the caller writes the reason, end adds the process and the stack and moves
// the file into place. begin gives -1 when another crash is being written or
// the file cannot be made.
int beginReport() {
    // exchange lets only the first caller through, even when several threads crash at once; every
    // later caller gets -1 and waits.
    if (gWriting.exchange(true)) return -1;
    // O_TRUNC clears any earlier partial file at this path; mode 0600 leaves the report readable
    // by its owner only.
    int fd = open(gState.partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Marks the report as done, so a second crashing thread does not wait the whole second for
        // a report that will never come.
        gWritten = true;
        return -1;
    }
    writeText(fd, "Reason: ");
    return fd;
}

// Takes the descriptor returned by beginReport. The reason the caller wrote in between lands on
// the first line, after "Reason: ", where processPendingReports reads it back.
void endReport(int fd) {
    writeText(fd, "\nProcess: ");
    writeNumber(fd, static_cast<long>(getpid()));
    writeText(fd, "\n\nBacktrace:\n");
    void* frames[128];
    // Captures at most 128 frames. backtrace_symbols_fd writes the symbols straight into the file,
    // without the allocation that backtrace_symbols needs.
    int count = backtrace(frames, static_cast<int>(std::size(frames)));
    backtrace_symbols_fd(frames, count, fd);
    // fsync comes before rename, so the renamed .crash file holds the whole report.
    fsync(fd);
    close(fd);
    // The rename is what makes the report visible to processPendingReports.
    rename(gState.partialPath, gState.reportPath);
    gWritten = true;
}

// A crash on a second thread waits (a second at most) for the first one's
// report before the process dies.
void waitForReportOfAnotherThread() {
    // 100 pauses of 10 ms each, so at most one second; the loop ends early once gWritten is set.
    timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < 100 && !gWritten.load(); ++i) nanosleep(&pause, nullptr);
}

// Runs on the thread's alternate stack when one is set (SA_ONSTACK). SA_RESETHAND has already put
// the default action back, so the raise at the end kills the process.
void fatalSignalHandler(int signal) {
    int fd = beginReport();
    if (fd >= 0) {
        writeText(fd, "Fatal signal ");
        writeNumber(fd, signal);
        writeText(fd, " (");
        writeText(fd, signalName(signal));
        writeText(fd, ")");
        endReport(fd);
    } else {
        waitForReportOfAnotherThread();
    }
    // SA_RESETHAND put the default action back: die of the same signal.
    raise(signal);
}

// Runs outside any signal handler, so it may allocate strings. It gets the name and reason by
// rethrowing the current exception; NamedException is tried before the general std::exception
// clause.
void terminateHandler() {
    std::string name = "std::terminate";
    std::string reason = "terminate called without an active exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const NamedException& e) {
            name = e.name();
            reason = e.reason();
        } catch (const std::exception& e) {
            name = "std::exception";
            reason = e.what();
        } catch (...) {
            name = "unknown exception";
            // An exception of unknown type has no text, so the reason is left empty.
            reason.clear();
        }
    }
    int fd = beginReport();
    if (fd >= 0) {
        writeText(fd, "Uncaught exception ");
        writeText(fd, name.c_str());
        writeText(fd, ": ");
        writeText(fd, reason.c_str());
        endReport(fd);
    } else {
        waitForReportOfAnotherThread();
    }
    // The abort that follows is part of this crash, not a second one.
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

// Copies at most PATH_MAX - 1 bytes and always adds the terminating zero, so the handler can hand
// the buffer to open. A longer path is cut short.
void copyPath(char (&to)[PATH_MAX], const std::string& from) {
    std::size_t n = std::min(from.size(), sizeof to - 1);
    std::memcpy(to, from.data(), n);
    to[n] = 0;
}

}  // namespace

// The filename is kept as given; send later reduces it to its last path component.
ErrorAttachmentLog ErrorAttachmentLog::attachmentWithText(const std::string& text, const std::string& filename) {
    return {filename, "text/plain", dataFromString(text)};
}

CrashReporting& CrashReporting::shared() {
    // The instance is allocated once and never deleted, so it is not destroyed at exit.
    static CrashReporting* instance = new CrashReporting;
    return *instance;
}

void CrashReporting::setDelegate(std::weak_ptr<CrashReportingDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<CrashReportingDelegate> CrashReporting::delegate() const {
    std::lock_guard lock(mutex_);
    // Returns null once the delegate is gone, since only a weak reference is held.
    return delegate_.lock();
}

std::string CrashReporting::reportsDirectory() {
    return stringByAppendingPathComponent(AppContainer::cachesDirectory(), "CrashReports");
}

std::string CrashReporting::sentReportsDirectory() {
    return stringByAppendingPathComponent(AppContainer::cachesDirectory(), "SentCrashReports");
}

// Installing first means a crash while old reports are being processed is itself reported.
void CrashReporting::start() {
    installHandlers();
    processPendingReports();
}

bool CrashReporting::handlersInstalled() const {
    std::lock_guard lock(mutex_);
    return gState.installed;
}

void CrashReporting::installHandlers() {
    std::lock_guard lock(mutex_);
    // A second call does nothing. Without this check, previousActions and previousTerminate would
    // be overwritten with this module's own handlers.
    if (gState.installed) return;
    const std::string folder = reportsDirectory();
    FileManager::defaultManager().createDirectoryAtPath(folder, true);
    // A fresh UUID at each install gives each process its own report name, so reports from earlier
    // runs are not overwritten.
    const std::string stem = stringByAppendingPathComponent(folder, UUID().UUIDString());
    copyPath(gState.reportPath, stem + "." + kReportExtension);
    copyPath(gState.partialPath, stem + ".partial");
    gWriting = false;
    gWritten = false;

    // backtrace() loads its unwinder on first use, which must not happen
    // inside a signal handler.
    void* frame[1];
    backtrace(frame, 1);

    // A stack overflow needs a stack of its own to report from; an alternate
    // stack someone else set up is kept. The installing thread keeps its
    // stack for good (the threads the program starts get theirs from
    // startThread).
    thread_local SignalStack* installingThreadStack = new SignalStack;
    (void)installingThreadStack;
    struct sigaction action {};
    action.sa_handler = fatalSignalHandler;
    // SA_RESETHAND lets fatalSignalHandler re-raise the signal and die of it. SA_ONSTACK uses the
    // alternate stack. The empty mask adds no other signals to block during the handler.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &action, &gState.previousActions[i]);
    }
    // The old terminate handler is kept only for uninstallHandlers; terminateHandler never calls
    // it.
    gState.previousTerminate = std::set_terminate(terminateHandler);
    gState.installed = true;
}

void CrashReporting::uninstallHandlers() {
    std::lock_guard lock(mutex_);
    if (!gState.installed) return;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &gState.previousActions[i], nullptr);
    }
    std::set_terminate(gState.previousTerminate);
    gState.installed = false;
}

void CrashReporting::processPendingReports() {
    const std::string folder = reportsDirectory();
    auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    if (!names) return;
    // Sorted by name so the order is the same on every run.
    std::sort(names->begin(), names->end());
    std::vector<FoundReport> found;
    for (const std::string& name : *names) {
        // Only finished .crash files count; .partial files and anything else in the folder are
        // left alone.
        if (pathExtension(name) != kReportExtension) continue;
        const std::string path = stringByAppendingPathComponent(folder, name);
        auto bytes = FileManager::defaultManager().contentsAtPath(path);
        // An unreadable file is skipped and stays on disk.
        if (!bytes) continue;
        ErrorReport report;
        report.identifier = stringByDeletingPathExtension(name);
        report.text = sanitizeUTF8(stringFromData(*bytes));
        // The first line runs up to the first newline, or is the whole text when there is none.
        // The reason is whatever follows the 8 characters of "Reason: ". Example: "Reason: Fatal
        // signal 11 (SIGSEGV)" gives "Fatal signal 11 (SIGSEGV)".
        std::string firstLine = report.text.substr(0, report.text.find('\n'));
        if (firstLine.rfind("Reason: ", 0) == 0) report.reason = firstLine.substr(8);
        found.push_back({std::move(report), path});
    }
    if (found.empty()) return;
    // The handler is copied under the lock and called without it, so it may call this object's
    // locking methods without deadlock.
    UserConfirmationHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = confirmationHandler_;
    }
    if (handler) {
        std::vector<ErrorReport> reports;
        for (const auto& one : found) reports.push_back(one.report);
        // True means the user is being asked. The reports then wait in awaitingConfirmation_,
        // replacing any still waiting, and their files stay on disk until the answer comes.
        if (handler(reports)) {
            std::lock_guard lock(mutex_);
            awaitingConfirmation_ = std::move(found);
            return;
        }
    }
    // With no handler, or a handler that returns false, every report is sent at once.
    for (const auto& one : found) send(one);
}

void CrashReporting::send(const FoundReport& found) {
    std::vector<ErrorAttachmentLog> attachments;
    // The delegate is asked on the calling thread, with the lock not held.
    if (auto delegate = this->delegate()) attachments = delegate->attachmentsWithCrashes(*this, found.report);
    FileManager& files = FileManager::defaultManager();
    const std::string sent = stringByAppendingPathComponent(sentReportsDirectory(), found.report.identifier);
    // When the folder cannot be made, nothing is written under it, but the report is still
    // recorded and its file removed.
    if (files.createDirectoryAtPath(sent, true)) {
        files.createFileAtPath(stringByAppendingPathComponent(sent, "report.txt"), dataFromString(found.report.text));
        for (const auto& attachment : attachments) {
            const std::string name = lastPathComponent(attachment.filename);
            // lastPathComponent keeps each attachment inside the folder. Names that are empty,
            // hidden, or equal to "report.txt" are not written, though they are still recorded.
            if (name.empty() || name[0] == '.' || name == "report.txt") continue;
            files.createFileAtPath(stringByAppendingPathComponent(sent, name), attachment.data);
        }
    }
    {
        std::lock_guard lock(mutex_);
        recorded_.push_back({found.report, std::move(attachments)});
    }
    // The report file is removed last, after the report has been recorded.
    files.removeItemAtPath(found.path);
}

void CrashReporting::setUserConfirmationHandler(UserConfirmationHandler handler) {
    std::lock_guard lock(mutex_);
    confirmationHandler_ = std::move(handler);
}

void CrashReporting::notifyWithUserConfirmation(UserConfirmation confirmation) {
    std::vector<FoundReport> waiting;
    {
        std::lock_guard lock(mutex_);
        // The reports are taken out under the lock and the list cleared, so a second answer finds
        // nothing and each report is handled once. send runs without the lock because it takes the
        // lock itself.
        waiting = std::move(awaitingConfirmation_);
        awaitingConfirmation_.clear();
    }
    for (const auto& one : waiting) {
        if (confirmation == UserConfirmation::Send)
            send(one);
        else
            FileManager::defaultManager().removeItemAtPath(one.path);
    }
}

std::vector<CrashReporting::RecordedReport> CrashReporting::recordedReports() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, taken under the lock.
    return recorded_;
}

void CrashReporting::clearRecordedReports() {
    std::lock_guard lock(mutex_);
    recorded_.clear();
}

/*
 * Runs the application's lifecycle and URL opening, and keeps a registry of delegate classes by
 * name. Each state step (become active, resign, background, foreground, terminate) updates the
 * state, calls the delegate, then posts its notification. Going to the background and terminating
 * both chain into document autosave, and the completion runs after the saves. openURL records
 * every URL. Web links are handed to xdg-open only when that is switched on, and an alert is shown
 * when no desktop can take them.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/document/Document.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/ApplicationDelegate.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/input/Pasteboard.h"
#include "platform/ui/views/Window.h"

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace {

struct DelegateClass {
    ApplicationDelegateClasses::Initializer initialize;
    ApplicationDelegateClasses::Factory factory;
    bool initialized = false;
};

// Allocated once and never deleted, so the mutex and the map stay usable during static
// destruction.
std::mutex& classesMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, DelegateClass>& classes() {
    static auto* map = new std::map<std::string, DelegateClass>;
    return *map;
}

// Off by default: until setHandsWebURLsToSystem(true), openURL only records URLs.
std::atomic<bool> gHandsWebURLsToSystem{false};

// The first executable `xdg-open` on the PATH, or "".
std::string xdgOpenPath() {
    // Empty PATH entries are skipped. With "/usr/bin::/bin", only /usr/bin/xdg-open and
    // /bin/xdg-open are checked.
    const char* path = std::getenv("PATH");
    if (!path) return {};
    for (const std::string& folder : componentsSeparatedByString(path, ":")) {
        if (folder.empty()) continue;
        std::string candidate = folder + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Starts `xdg-open <url>` with its output silenced and reaps it when it ends.
void handToSystem(const std::string& url) {
    // Searches PATH again on each call, and does nothing when xdg-open is not found.
    const std::string program = xdgOpenPath();
    if (program.empty()) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // argv needs mutable char pointers, so the strings are copied into local buffers that outlive
    // the spawn call.
    std::string arg0 = "xdg-open";
    std::string arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    // If the spawn fails, nothing is reported. On success, a detached thread waits for the child
    // so that it is reaped, and the caller does not wait.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
        startThread("memorant.waitpid", [pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }).detach();
    }
    // Runs whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
}

// Whether a desktop session can take a link: a display to show it on and
// xdg-open to hand it over.
bool desktopCanOpenLinks() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    const bool display = (x11 && *x11) || (wayland && *wayland);
    return display && !xdgOpenPath().empty();
}

// With no desktop to open it, the link is shown where the user can read it
// and copy it, to open it elsewhere.
void showLinkThatCannotBeOpened(const std::shared_ptr<Window>& window, const std::string& address) {
    // With no window or no root controller, the link is only recorded. Otherwise the alert goes on
    // the last controller in the chain of presentations that starts at the root.
    if (!window) return;
    auto shown = window->rootViewController();
    while (shown && shown->presentedViewController()) shown = shown->presentedViewController();
    if (!shown) return;
    auto alert = AlertController::alertControllerWithTitle(
        std::string("Open This Link Elsewhere"), "No browser can be opened from here. The address is:\n" + address,
        AlertControllerStyle::Alert);
    // The address is captured by value, so the copy button still works after this function
    // returns.
    alert->addAction(
        AlertAction::actionWithTitle(std::string("Copy Address"), AlertActionStyle::Default,
                                     [address](AlertAction&) { Pasteboard::generalPasteboard().setString(address); }));
    alert->addAction(AlertAction::actionWithTitle(std::string("OK"), AlertActionStyle::Cancel, nullptr));
    shown->presentViewController(alert, true);
}

void post(const char* name) {
    NotificationCenter::defaultCenter().post(Notification(name));
}

}  // namespace

namespace ApplicationDelegateClasses {

// Registering a name again replaces its entry and clears the initialized flag, so the new class
// set-up runs on its next makeDelegate.
void registerClass(const std::string& name, Initializer initialize, Factory factory) {
    std::lock_guard lock(classesMutex());
    classes()[name] = DelegateClass{std::move(initialize), std::move(factory), false};
}

// The flag is set under the lock, so only the first caller takes the set-up. The set-up and the
// factory are called after the lock is released, so they can register or make classes themselves.
std::shared_ptr<ApplicationDelegate> makeDelegate(const std::string& name) {
    Initializer initialize;
    Factory factory;
    {
        std::lock_guard lock(classesMutex());
        auto it = classes().find(name);
        // An entry with an empty factory is treated like an unknown name.
        if (it == classes().end() || !it->second.factory) return nullptr;
        if (!it->second.initialized) {
            it->second.initialized = true;
            initialize = it->second.initialize;
        }
        factory = it->second.factory;
    }
    if (initialize) initialize();
    return factory();
}

}  // namespace ApplicationDelegateClasses

void Application::setHandsWebURLsToSystem(bool hands) {
    gHandsWebURLsToSystem = hands;
}

void Application::openURL(const URL& url) {
    // Every URL is recorded first, whatever its scheme and whether or not it is handed on.
    openedURLs_.push_back(url);
    if (!gHandsWebURLsToSystem) return;
    // The scheme is lowercased, so "HTTPS" passes. A URL without a scheme becomes "" and is not
    // handed on.
    const std::string scheme = lowercaseString(url.scheme().value_or(""));
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
    if (desktopCanOpenLinks())
        handToSystem(url.absoluteString());
    else
        showLinkThatCannotBeOpened(keyWindow(), url.absoluteString());
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void Application::launchWithOptions(const Value& launchOptions, std::shared_ptr<ViewController> rootViewController) {
    // Copied so that a setDelegate call from inside a callback does not drop the delegate in the
    // middle of launch. The return values of both launching calls are ignored.
    auto delegate = delegate_;
    if (delegate) delegate->applicationWillFinishLaunchingWithOptions(*this, launchOptions);
    // The root is installed between will-finish and did-finish, and only when the delegate has a
    // window.
    if (delegate && rootViewController)
        if (auto window = delegate->window()) window->setRootViewController(std::move(rootViewController));
    if (delegate) delegate->applicationDidFinishLaunchingWithOptions(*this, launchOptions);
    post(kDidFinishLaunchingNotification);
    if (delegate) {
        if (auto window = delegate->window(); window && !window->isKeyWindow()) window->makeKeyAndVisible();
        // Options that are not a dictionary give a null Value, so no URL is handled.
        const Value& url = launchOptions.isDictionary() ? launchOptions[ApplicationLaunchOptionsURLKey] : Value();
        if (url.isString()) {
            // A string that does not parse as a URL is dropped. The delegate gets an empty options
            // dictionary.
            if (auto parsed = URL::URLWithString(url.stringValue())) {
                delegate->applicationOpenURL(*this, *parsed, Value::dictionary());
            }
        }
    }
    // Launching always ends with an activation, so the did-become-active notification follows
    // did-finish-launching.
    becomeActive();
}

// Does nothing when already active. The state changes before the delegate call, so the delegate
// sees Active.
void Application::becomeActive() {
    if (state_ == ApplicationState::Active) return;
    state_ = ApplicationState::Active;
    if (auto delegate = delegate_) delegate->applicationDidBecomeActive(*this);
    post(kDidBecomeActiveNotification);
}

// Does nothing unless active. The delegate is called while the state is still Active, and the
// notification is posted after the state becomes Inactive.
void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    if (auto delegate = delegate_) delegate->applicationWillResignActive(*this);
    state_ = ApplicationState::Inactive;
    post(kWillResignActiveNotification);
}

// No guard: a second call repeats the delegate call, the notification and the autosave. The state
// goes straight to Background, without a resign step.
void Application::didEnterBackground(std::function<void()> savesDone) {
    inBackground_ = true;
    state_ = ApplicationState::Background;
    if (auto delegate = delegate_) delegate->applicationDidEnterBackground(*this);
    post(kDidEnterBackgroundNotification);
    Document::autosaveDocumentsWithUnsavedChanges(std::move(savesDone));
}

// The state always returns to Inactive; only becomeActive makes it Active.
void Application::willEnterForeground() {
    inBackground_ = false;
    state_ = ApplicationState::Inactive;
    if (auto delegate = delegate_) delegate->applicationWillEnterForeground(*this);
    post(kWillEnterForegroundNotification);
}

void Application::terminate(std::function<void()> completion) {
    resignActive();
    // Will-terminate always follows the document saves. If already in the background, only the
    // saves run first; otherwise didEnterBackground runs and finish is its completion.
    auto finish = [this, completion = std::move(completion)] {
        if (auto delegate = delegate_) delegate->applicationWillTerminate(*this);
        post(kWillTerminateNotification);
        if (completion) completion();
    };
    if (inBackground_) {
        Document::autosaveDocumentsWithUnsavedChanges(std::move(finish));
    } else {
        didEnterBackground(std::move(finish));
    }
}

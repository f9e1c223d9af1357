/*
 * Keeps the application's record of visible windows and of the key window, and walks the
 * controller trees of those windows. Windows report when they show, hide, become key or go away.
 * Each visible window is stored as a raw pointer, used for identity checks, beside a weak pointer
 * that windows() resolves. keyWindow(), the handover of the key window on hide, and the controller
 * walks all build on windows() or on that list.
 */
#include "platform/ui/application/Application.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/TransitionCoordinator.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/Window.h"

// A function-local static: built on the first call, then the same object for the rest of the
// process.
Application& Application::shared() {
    static Application application;
    return application;
}

// Entries whose window has already been destroyed are skipped without being removed. stable_sort
// keeps the show order within a level: windows A, B, C shown with levels 1, 0, 1 come back as B,
// A, C.
std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> result;
    for (const auto& entry : visible_)
        if (auto window = entry.weak.lock()) result.push_back(window);
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return result;
}

// Matches by raw pointer. Returns nullptr when there is no key window, when it is not in the
// visible list, or when it has already been destroyed.
std::shared_ptr<Window> Application::keyWindow() const {
    for (const auto& entry : visible_)
        if (entry.window == key_) return entry.weak.lock();
    return nullptr;
}

// Showing a window twice adds it once. If the window is not owned by a shared_ptr, lock() gives an
// empty pointer, so the entry never appears in windows().
void Application::windowDidShow(Window& window) {
    for (const auto& entry : visible_)
        if (entry.window == &window) return;
    auto weak = window.weak_from_this();
    visible_.push_back({&window, std::static_pointer_cast<Window>(weak.lock())});
}

void Application::windowDidHide(Window& window) {
    // Read before windowDidGoAway, which clears key_.
    const bool wasKey = key_ == &window;
    windowDidGoAway(window);
    if (wasKey) {
        // The topmost remaining window takes over as key window.
        auto remaining = windows();
        if (!remaining.empty()) {
            // Set directly instead of through windowWillBecomeKey, so the hidden window gets no
            // resignKeyWindow call.
            key_ = remaining.back().get();
            remaining.back()->becomeKeyWindow();
        }
    }
}

// The old key window resigns before the new one becomes key. Asking again for the current key
// window does nothing.
void Application::windowWillBecomeKey(Window& window) {
    if (key_ == &window) return;
    Window* old = key_;
    key_ = &window;
    if (old) old->resignKeyWindow();
    window.becomeKeyWindow();
}

// Removes every entry for the window. If it was key, key_ is cleared without choosing a successor;
// only windowDidHide picks one.
void Application::windowDidGoAway(Window& window) {
    visible_.erase(
        std::remove_if(visible_.begin(), visible_.end(), [&](const Entry& e) { return e.window == &window; }),
        visible_.end());
    if (key_ == &window) key_ = nullptr;
}

// A depth-first walk that visits each parent before its children. Presented controllers are
// followed only from controllers that have no parent.
void Application::forEachController(const std::function<void(ViewController&)>& block) const {
    std::function<void(const std::shared_ptr<ViewController>&)> visit = [&](const std::shared_ptr<ViewController>& c) {
        if (!c) return;
        block(*c);
        auto children = c->childViewControllers();
        for (const auto& child : children) visit(child);
        if (!c->parentViewController()) visit(c->presentedViewController());
    };
    // Roots are taken in windows() order, lowest level first.
    for (const auto& window : windows()) visit(window->rootViewController());
}

void Application::didReceiveMemoryWarning() {
    NotificationCenter::defaultCenter().post(Notification("UIApplicationDidReceiveMemoryWarningNotification"));
    forEachController([](ViewController& c) { c.didReceiveMemoryWarning(); });
}

void Application::traitCollectionDidChange(const TraitCollection& previous) {
    // The change is not animated: what the controllers ask to run alongside
    // it runs at once, before they hear that it happened.
    const TraitCollection current = Screen::main().traitCollection();
    // A zero-duration coordinator, and the current traits are read once, so every controller gets
    // the same values.
    auto coordinator = std::make_shared<ViewControllerTransitionCoordinator>(0);
    forEachController([&](ViewController& c) { c.willTransitionToTraitCollection(current, coordinator); });
    coordinator->run({});
    forEachController([&](ViewController& c) { c.traitCollectionDidChange(previous); });
}

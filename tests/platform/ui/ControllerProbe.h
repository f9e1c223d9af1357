/*
 * Test doubles that write view-controller lifecycle and containment callbacks, and navigation
 * delegate callbacks, into one shared CallLog, so a test can check the order of calls across
 * several controllers at once. Probe derives from whatever controller type is given as its
 * template argument. Each override calls the base implementation first, then appends "name.event".
 * NavigationLog appends "willShow" and "didShow" lines carrying the shown controller's title.
 * Tests read and clear the log with take().
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/navigation/NavigationController.h"

namespace memorant_test {

// One log of lifecycle calls shared by several controllers, each line
// prefixed with the controller's name ("B.willAppear").
struct CallLog {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    // Hands back every line gathered so far and leaves the log empty, so each check sees only the
    // calls made since the previous take.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// A controller that records its lifecycle and containment calls.
template <class Base = ViewController>
class Probe : public Base {
public:
    // The name also becomes the controller's title, which NavigationLog prints, so both kinds of
    // line name a controller the same way.
    Probe(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {
        this->setTitle(name_);
    }
    void viewDidLoad() override {
        Base::viewDidLoad();
        add("didLoad");
    }
    void viewWillAppear(bool animated) override {
        Base::viewWillAppear(animated);
        add("willAppear");
    }
    void viewDidAppear(bool animated) override {
        Base::viewDidAppear(animated);
        add("didAppear");
    }
    void viewWillDisappear(bool animated) override {
        Base::viewWillDisappear(animated);
        add("willDisappear");
    }
    void viewDidDisappear(bool animated) override {
        Base::viewDidDisappear(animated);
        add("didDisappear");
    }
    void willMoveToParentViewController(ViewController* parent) override {
        Base::willMoveToParentViewController(parent);
        // A null parent means the controller is leaving its container, and is logged with the
        // "(nil)" suffix.
        add(parent ? "willMove" : "willMove(nil)");
    }
    void didMoveToParentViewController(ViewController* parent) override {
        Base::didMoveToParentViewController(parent);
        add(parent ? "didMove" : "didMove(nil)");
    }

private:
    void add(const std::string& what) { log_->add(name_ + "." + what); }
    std::string name_;
    std::shared_ptr<CallLog> log_;
};

// A navigation delegate writing into the same log.
class NavigationLog : public NavigationControllerDelegate {
public:
    explicit NavigationLog(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    // A controller without a title is logged as "?".
    void willShowViewController(NavigationController&, ViewController& c, bool) override {
        log_->add("willShow " + c.title().value_or("?"));
    }
    void didShowViewController(NavigationController&, ViewController& c, bool) override {
        log_->add("didShow " + c.title().value_or("?"));
    }

private:
    std::shared_ptr<CallLog> log_;
};

using Lines = std::vector<std::string>;

}  // namespace memorant_test

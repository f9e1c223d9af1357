/*
 * Keeps storyboard definitions in two process-wide maps: base definitions by name, and named
 * extensions grouped by storyboard name. Each storyboardWithName call builds a fresh Storyboard by
 * running the base definition and then each extension against it. The definitions fill the
 * storyboard's scene table through addScene and addSegue. instantiateViewControllerWithIdentifier
 * calls a scene's factory and hands the new controller its storyboard, identifier and view loader.
 * StoryboardSegue::perform shows a destination according to its kind, and falls back to a
 * presentation when the push or detail container is absent.
 */
#include "platform/ui/controllers/Storyboard.h"

#include "platform/foundation/Error.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"

namespace {

// Function-local static, built on first call, so registrations made from other files' static
// initializers find the map already constructed.
std::map<std::string, Storyboard::Definition>& registry() {
    static std::map<std::string, Storyboard::Definition> definitions;
    return definitions;
}

// Storyboard name, then extension name, then definition; the inner std::map keeps extensions
// sorted by name, which is the order storyboardWithName runs them in.
std::map<std::string, std::map<std::string, Storyboard::Definition>>& extensions() {
    static std::map<std::string, std::map<std::string, Storyboard::Definition>> definitions;
    return definitions;
}

}  // namespace

// --- StoryboardSegue ---

void StoryboardSegue::perform(const AnyObject& sender) {
    // A segue missing either end does nothing.
    if (!source_ || !destination_) return;
    switch (kind_) {
        case StoryboardSegueKind::Push:
            // Without a navigation controller, Push breaks out of the switch and ends in the
            // presentation below.
            if (auto navigation = source_->navigationController()) {
                navigation->pushViewController(destination_, true);
                return;
            }
            break;
        case StoryboardSegueKind::ShowDetail:
            // With no enclosing split view, ShowDetail also falls through to a presentation.
            if (auto split = enclosingSplitViewController(*source_)) {
                split->showDetailViewController(destination_);
                return;
            }
            break;
        case StoryboardSegueKind::Modal:
            break;
        case StoryboardSegueKind::FormSheet:
            // The style is set before presenting because presentationController() picks its class
            // from the style when it is first made.
            destination_->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
            break;
        case StoryboardSegueKind::Popover: {
            // Setting the Popover style first makes popoverPresentationController return a popover
            // controller. The anchor is chosen only if none is set: a bar button item sender
            // first, then a view sender, then the source's view if loaded. With none of these,
            // presentViewController throws.
            destination_->setModalPresentationStyle(ModalPresentationStyle::Popover);
            auto popover = destination_->popoverPresentationController();
            if (!popover->barButtonItem() && !popover->sourceView()) {
                if (auto item = sender.as<BarButtonItem>())
                    popover->setBarButtonItem(item);
                else if (auto view = sender.as<View>())
                    popover->setSourceView(view);
                else if (source_->isViewLoaded())
                    popover->setSourceView(source_->view());
            }
            break;
        }
    }
    // Reached by Modal, FormSheet and Popover, and by Push or ShowDetail when their container is
    // missing.
    source_->presentViewController(destination_, true);
}

// --- Storyboard ---

void Storyboard::registerStoryboard(const std::string& name, Definition definition) {
    // Replaces any earlier definition of that name; extensions registered for the name are left as
    // they are.
    registry()[name] = std::move(definition);
}

void Storyboard::unregisterStoryboard(const std::string& name) {
    // Removes only the base definition; storyboardWithName still succeeds if extensions remain for
    // the name.
    registry().erase(name);
}

void Storyboard::extendStoryboard(const std::string& name, const std::string& extension, Definition definition) {
    extensions()[name][extension] = std::move(definition);
}

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    auto it = registry().find(name);
    auto extensionsOfName = extensions().find(name);
    if (it == registry().end() && extensionsOfName == extensions().end())
        throw NamedException("NSInvalidArgumentException", "Could not find a storyboard named '" + name + "'");
    auto storyboard = std::make_shared<Storyboard>(name);
    if (it != registry().end()) {
        // The definition is copied before it runs, so a definition that re-registers this name
        // does not replace the function while it executes.
        auto definition = it->second;
        definition(*storyboard);
    }
    if (extensionsOfName != extensions().end()) {
        // The extension map is copied for the same reason: a definition calling extendStoryboard
        // for this name cannot disturb the loop.
        auto contributions = extensionsOfName->second;
        for (auto& [extension, definition] : contributions) definition(*storyboard);
    }
    return storyboard;
}

void Storyboard::addScene(const std::string& identifier, Factory factory, ViewLoader loader) {
    // operator[] keeps any segues already added for this identifier, so addSegue may come before
    // addScene. Adding the scene again replaces its factory and loader but keeps its segues.
    Scene& scene = scenes_[identifier];
    scene.factory = std::move(factory);
    scene.loader = std::move(loader);
}

void Storyboard::addSegue(const std::string& sourceScene, const std::string& identifier,
                          const std::string& destinationScene, StoryboardSegueKind kind) {
    // Creates a factory-less scene entry if the source was never added. A duplicate segue
    // identifier replaces the earlier segue.
    scenes_[sourceScene].segues[identifier] = SegueDefinition{destinationScene, kind};
}

const Storyboard::SegueDefinition* Storyboard::segue(const std::string& sourceScene,
                                                     const std::string& identifier) const {
    auto scene = scenes_.find(sourceScene);
    if (scene == scenes_.end()) return nullptr;
    auto it = scene->second.segues.find(identifier);
    // The pointer refers into this storyboard's own map and is valid only while the storyboard
    // lives.
    return it == scene->second.segues.end() ? nullptr : &it->second;
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    auto it = scenes_.find(identifier);
    // An entry that holds only segues and has no factory counts as missing.
    if (it == scenes_.end() || !it->second.factory)
        throw NamedException(
            "NSInvalidArgumentException",
            "Storyboard (" + name_ + ") doesn't contain a view controller with identifier '" + identifier + "'");
    // The factory gets this storyboard so that nested scenes, such as a navigation scene's root,
    // come from the same one. A null result is returned without scene data.
    auto controller = it->second.factory(*this);
    // shared_from_this needs the storyboard to be owned by a shared_ptr, as storyboardWithName
    // makes it. Each controller then holds the storyboard alive.
    if (controller) controller->setStoryboardScene(shared_from_this(), identifier, it->second.loader);
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    // Null only when no initial scene is set; an unknown initial identifier throws inside
    // instantiateViewControllerWithIdentifier.
    if (!initialScene_) return nullptr;
    return instantiateViewControllerWithIdentifier(*initialScene_);
}

void Storyboard::connectSegue(BarButtonItem& item, const std::shared_ptr<ViewController>& source,
                              std::string identifier) {
    // Held weakly so the item's action does not keep the source alive; a tap after the source is
    // gone does nothing.
    std::weak_ptr<ViewController> weak = source;
    item.setAction([weak, identifier = std::move(identifier)](BarButtonItem& sender) {
        if (auto controller = weak.lock())
            controller->triggerSegueWithIdentifier(identifier, sender.shared_from_this());
    });
}

void Storyboard::connectSegue(Control& control, const std::shared_ptr<ViewController>& source, std::string identifier) {
    std::weak_ptr<ViewController> weak = source;
    control.addTarget(
        [weak, identifier = std::move(identifier)](Control& sender) {
            if (auto controller = weak.lock())
                controller->triggerSegueWithIdentifier(identifier,
                                                       std::static_pointer_cast<View>(sender.shared_from_this()));
        },
        ControlEventTouchUpInside);
}

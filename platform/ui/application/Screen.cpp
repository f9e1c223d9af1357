/*
 * Holds the process's single device and main screen and builds the trait collection from them:
 * style and scale come from the screen, idiom from the device, and the horizontal size class
 * follows the idiom. Setting the idiom or the style snapshots the traits first, and tells the
 * application only when the traits differ afterwards. A thread-local override makes another trait
 * collection current while a block runs.
 */
#include "platform/ui/application/Screen.h"

#include <optional>

#include "platform/ui/application/Application.h"

Device& Device::current() {
    static Device device;
    return device;
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    // The snapshot must come before the assignment, because traitCollection reads the idiom live
    // from the device.
    const TraitCollection previous = Screen::main().traitCollection();
    idiom_ = idiom;
    if (!(previous == Screen::main().traitCollection())) Application::shared().traitCollectionDidChange(previous);
}

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::setUserInterfaceStyle(UserInterfaceStyle style) {
    const TraitCollection previous = traitCollection();
    style_ = style;
    if (!(previous == traitCollection())) Application::shared().traitCollectionDidChange(previous);
}

Rect Screen::bounds() const {
    // An empty stored rectangle means none was set, so for example a pad with no override gets 820
    // x 1180.
    if (!bounds_.isEmpty()) return bounds_;
    if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad) return Rect(0, 0, 820, 1180);
    return Rect(0, 0, 390, 844);
}

TraitCollection Screen::traitCollection() const {
    TraitCollection traits;
    traits.userInterfaceStyle = style_;
    traits.userInterfaceIdiom = Device::current().userInterfaceIdiom();
    bool pad = traits.userInterfaceIdiom == UserInterfaceIdiom::Pad;
    traits.horizontalSizeClass = pad ? UserInterfaceSizeClass::Regular : UserInterfaceSizeClass::Compact;
    traits.verticalSizeClass = UserInterfaceSizeClass::Regular;
    traits.displayScale = scale_;
    return traits;
}

namespace {
thread_local std::optional<TraitCollection> currentTraits;
}

TraitCollection TraitCollection::current() {
    if (currentTraits) return *currentTraits;
    return Screen::main().traitCollection();
}

void TraitCollection::performAsCurrent(const std::function<void()>& block) const {
    auto previous = currentTraits;
    currentTraits = *this;
    // The destructor puts the outer value back even if block throws, so nested calls unwind in
    // order.
    struct Restore {
        std::optional<TraitCollection> previous;
        ~Restore() { currentTraits = previous; }
    } restore{previous};
    block();
}

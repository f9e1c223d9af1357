/*
 * Builds the name read out for buttons, other controls, bar items and symbol images. Each function
 * tries its sources in a fixed order and returns the first non-empty one, or an empty string when
 * none gives a name.
 */
#include "platform/ui/AccessibleNames.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/View.h"

namespace AccessibleNames {

// A symbol without a known name is read by its own symbol name.
std::string ofSymbol(const std::string& symbol) {
    return SymbolIcons::accessibilityNameForSymbol(symbol).value_or(symbol);
}

std::string ofButton(const Button& button) {
    // Order tried: the current title, the attributed title of the current state, that of the
    // normal state, the image's symbol, then the info symbol for an info button.
    if (auto title = button.currentTitle(); title && !title->empty()) return *title;
    if (auto title = button.attributedTitleForState(button.state()); title && !title->string().empty())
        return title->string();
    if (auto title = button.attributedTitleForState(ControlStateNormal); title && !title->string().empty())
        return title->string();
    if (auto image = button.currentImage(); image && image->systemSymbolName())
        return ofSymbol(*image->systemSymbolName());
    if (button.buttonType() == ButtonType::InfoLight) return ofSymbol("info.circle");
    return {};
}

std::string withValue(const View& view, const std::string& label) {
    const auto& value = view.accessibilityValue();
    if (!value || value->empty()) return label;
    // Example: label "Volume" and value "50%" give "Volume, 50%"; an empty label gives just "50%".
    return label.empty() ? *value : label + ", " + *value;
}

std::string ofControl(const View& view) {
    // A set label wins even when it is empty, which leaves only the value.
    if (view.accessibilityLabel()) return withValue(view, *view.accessibilityLabel());
    if (auto button = dynamic_cast<const Button*>(&view)) return withValue(view, ofButton(*button));
    return {};
}

std::string ofBarItem(const BarButtonItem& item) {
    if (item.systemItem() == BarButtonSystemItem::FlexibleSpace || item.systemItem() == BarButtonSystemItem::FixedSpace)
        return {};
    if (item.customView()) return ofControl(*item.customView());
    if (auto label = item.accessibilityLabel()) return *label;
    if (item.image() && item.image()->systemSymbolName()) return ofSymbol(*item.image()->systemSymbolName());
    return {};
}

}  // namespace AccessibleNames

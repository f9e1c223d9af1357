/*
 * Builds the names spoken for symbols, buttons, controls, bar items and colours. Each function
 * tries its sources in a fixed order, returns the first non-empty one and otherwise returns an
 * empty string. ofBarItem falls back on ofControl for custom views, ofControl on ofButton, and
 * ofButton on ofSymbol for symbol images.
 */
#include "platform/ui/views/AccessibleNames.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls/Button.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/drawing/SymbolIcons.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/views/View.h"

namespace AccessibleNames {

std::string ofSymbol(const std::string& symbol) {
    // A symbol without a known name is spoken by its own symbol name.
    return SymbolIcons::accessibilityNameForSymbol(symbol).value_or(symbol);
}

std::string ofButton(const Button& button) {
    // Tries the plain title, the attributed title for the current state and then for the normal
    // state, the image's symbol, and finally the info button's glyph.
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
    // A label "Volume" with the value "50%" gives "Volume, 50%"; an empty label gives only the
    // value.
    const auto& value = view.accessibilityValue();
    if (!value || value->empty()) return label;
    return label.empty() ? *value : label + ", " + *value;
}

std::string ofControl(const View& view) {
    // Only checks that a label is present, so a label set to empty still takes precedence over a
    // button's title.
    if (view.accessibilityLabel()) return withValue(view, *view.accessibilityLabel());
    if (auto button = dynamic_cast<const Button*>(&view)) return withValue(view, ofButton(*button));
    return {};
}

std::string ofBarItem(const BarButtonItem& item) {
    // Spacers have no name.
    if (item.systemItem() == BarButtonSystemItem::FlexibleSpace || item.systemItem() == BarButtonSystemItem::FixedSpace)
        return {};
    if (item.customView()) return ofControl(*item.customView());
    if (auto label = item.accessibilityLabel()) return *label;
    if (item.image() && item.image()->systemSymbolName()) return ofSymbol(*item.image()->systemSymbolName());
    return {};
}

std::string ofColor(const Color& color) {
    if (color.alpha() < 0.05) return "No Color";
    const double r = std::clamp(color.red(), 0.0, 1.0), g = std::clamp(color.green(), 0.0, 1.0),
                 b = std::clamp(color.blue(), 0.0, 1.0);
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    // Lightness and chroma as in HSL; a chroma below 0.08 counts as gray.
    const double lightness = (high + low) / 2, chroma = high - low;
    if (chroma < 0.08) {
        if (lightness > 0.93) return "White";
        if (lightness > 0.7) return "Light Gray";
        if (lightness > 0.35) return "Gray";
        if (lightness > 0.12) return "Dark Gray";
        return "Black";
    }
    // Example: (1, 0.5, 0) has red highest and chroma 1, so fmod(0.5 + 6, 6) = 0.5, giving a hue
    // of 30 degrees, which is Orange at lightness 0.5. Example: (0.5, 0.25, 0) is also 30 degrees,
    // but its lightness of 0.25 makes it Brown.
    double hue = 0;
    if (high == r)
        hue = std::fmod((g - b) / chroma + 6, 6);
    else if (high == g)
        hue = (b - r) / chroma + 2;
    else
        hue = (r - g) / chroma + 4;
    hue *= 60;
    const char* name = hue < 15 || hue >= 335 ? "Red"
                       : hue < 45             ? "Orange"
                       : hue < 70             ? "Yellow"
                       : hue < 160            ? "Green"
                       : hue < 195            ? "Teal"
                       : hue < 255            ? "Blue"
                       : hue < 290            ? "Purple"
                                              : "Pink";
    // An orange this dark is brown.
    if (std::string(name) == "Orange" && lightness < 0.35) return "Brown";
    // Other hues above 0.72 lightness get "Light", and those below 0.3 get "Dark".
    if (lightness > 0.72) return std::string("Light ") + name;
    if (lightness < 0.3) return std::string("Dark ") + name;
    return name;
}

}  // namespace AccessibleNames

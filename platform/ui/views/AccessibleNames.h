#pragma once

// What a screen reader calls a control: the names the accessible layer over
// the browser screen reads (DisplayScreen) and the plain-text frame prints
// (HeadlessDisplay), kept here once so that both read a control alike.

#include <string>

class BarButtonItem;
class Button;
class Color;
class View;

namespace AccessibleNames {

// A symbol is read as what a control showing it does ("Add" for "plus",
// "Share" for "square.and.arrow.up"), else by its own name.
std::string ofSymbol(const std::string& symbol);
// A button: its title, else its attributed title (that of its state, else
// the normal one), else what the symbol it shows does (an info button's is
// "info.circle"); "" for none.
std::string ofButton(const Button& button);
// The label with what the view holds after it ("Score, 80%"): its
// accessibility value, where it has one.
std::string withValue(const View& view, const std::string& label);
// A view read as one control: its accessibility label, else (a button) its
// button's name, with its value after it; "" for a view nothing names.
std::string ofControl(const View& view);
// A bar item as the button its bar shows for it is read: its custom view's
// name, else the item's accessibility label (the label the shown button
// carries: the one set, its title, or what its system item or symbol
// does), else the name of its unknown symbol; "" for a space or an item
// nothing names.
std::string ofBarItem(const BarButtonItem& item);

// A colour as a person names it: its hue ("Red", "Orange", "Yellow",
// "Green", "Teal", "Blue", "Purple", "Pink"), "Light" or "Dark" before it
// where it is, or a grey ("White", "Light Gray", "Gray", "Dark Gray",
// "Black"); "No Color" for a clear one.
std::string ofColor(const Color& color);

}  // namespace AccessibleNames

#pragma once

// What the browser display shows and where its input lands: the app's
// visible windows, drawn as the platform draws them, and the accessible
// elements over them. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Error.h"
#include "platform/ui/animation/LayerDamage.h"
#include "platform/ui/drawing/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;
class Image;
class View;
class Window;

namespace DisplayScreen {

// The visible windows, lowest level first (the key window's alerts and
// presented controllers are in its tree, alert windows above it).
std::vector<std::shared_ptr<Window>> visibleWindows();
// The window a point of the screen reaches: the highest visible one whose
// hit test finds a view there.
std::shared_ptr<Window> windowAtPoint(Point point);

// The screen's picture at the scale: every visible window's layer tree.
std::shared_ptr<Image> render(double scale);
// The screen's picture drawn again only within the boxes (device pixels,
// as LayerDamage found them in the generation given, disjoint) into
// `surface`, an ARGB32 picture of the screen at the scale: within the boxes
// the pixels come out as render(scale) draws them (the layers wholly
// outside them are left out), outside them they are those of `before`
// (pixels of the same size and stride; null: the boxes must cover the
// picture). `behind` says where `surface` may differ from `before` as it
// comes (null: anywhere): only there are pixels taken from `before`, and the
// drawing touches pixels outside the boxes' bounding box only where a layer
// meeting it draws more than a filled rectangle, so that a small change
// costs little on a large screen. The windows are laid out first.
void renderDamage(cairo_surface_t* surface, const unsigned char* before, double scale,
                  const std::vector<Layer::PixelBox>& boxes, std::uint64_t generation,
                  const std::vector<Layer::PixelBox>* behind = nullptr);
// The visible windows laid out, as LayerDamage walks them.
std::vector<LayerDamage::Root> damageRoots();
// The picture as PNG bytes.
std::string pngBytes(const Image& image);
bool writePNG(const std::string& path, double scale, Error* error = nullptr);

// One element per control, row, bar item, alert action, text field and
// label shown, in drawing order:
// {"role", "name", "x", "y", "width", "height"} in screen points, with
// "disabled", "checked", "value", "placeholder" (what an empty text field
// shows in its stead, where that is not its name) and "focused" where they
// apply, "alert" (the
// number of the alert box it lies in), "presented" (it lies in a presented
// controller's view: a popover, a sheet), "reorder" (a row's reorder grip)
// and "hiddenTop" / "hiddenBottom" (the points of it that a bar hides: the
// element is what shows of it). A button is
// named by its title, else by what its symbol does (AccessibleNames); a row
// by its labels' texts (joined by ", "; one without a text by what it holds,
// a field alone by the field's name), an editing row's delete control and
// reorder grip by the row ("Delete Nouns", "Reorder Nouns"); a text field
// by its placeholder; a view that carries an
// accessibility label by that label, with the role of its traits (a button,
// else text), and a view that is not an accessibility element not at all. What the eye cannot see
// is left out: an element whose middle lies under a view drawn above it that
// hides it (an opaque background, a bar) or takes its touches (a presented
// controller, an alert, the dimming around a presented box), and one that a
// view around it clips away entirely. A row a bar hides in part is read by
// the part that shows.
nlohmann::json accessibleElements();

// What is wrong with the screen's layout, one readable line each (none when
// it looks right), from the drawn text of every visible label, button and
// bar item: two texts that overlap by more than a point, and a text that
// its view cuts (a line wider than the label, more lines than it shows, or
// clipped by a view around it) where the label does not ask for that: a
// button's title shows whole, and a label cuts only with a truncating or
// clipping line break mode and a limited number of lines; a text, button,
// progress bar or bar item that runs past the edge of the screen or of a
// view that clips it, and a text, button or bar item that lies wholly beyond
// them where no scroll view brings it into view (one being animated in or
// out is on its way). Text covered by
// an opaque view drawn above it does not count; a scroll view hiding part
// of its content does not cut it. (LayoutCheck.cpp)
std::vector<std::string> layoutFaults();
// The faults as a JSON array when the environment asks for the check
// (MEMORANT_DISPLAY_CHECK_LAYOUT is set), else none.
std::optional<nlohmann::json> layoutFaultsWhenChecked();

}  // namespace DisplayScreen

#include "platform/display/DisplayScreen.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/AccessibleNames.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/Window.h"

namespace DisplayScreen {

namespace {

using nlohmann::json;

json element(const char* role, const std::string& name, const Rect& rect) {
    return json{{"role", role},
                {"name", name},
                {"x", rect.origin.x},
                {"y", rect.origin.y},
                {"width", rect.size.width},
                {"height", rect.size.height}};
}

// The texts of the labels that share a line with the view among its
// siblings (a switch's caption beside it).
std::string captionBeside(const View& view) {
    const View* parent = view.superview();
    if (!parent) return {};
    std::vector<std::string> texts;
    const Rect frame = view.frame();
    for (const auto& sibling : parent->subviews()) {
        auto label = dynamic_cast<const Label*>(sibling.get());
        if (!label || label->isHidden() || label->alpha() <= 0 || !label->text() || label->text()->empty()) continue;
        const Rect other = label->frame();
        if (other.maxY() > frame.minY() && other.minY() < frame.maxY()) texts.push_back(*label->text());
    }
    return componentsJoinedByString(texts, ", ");
}

// The texts a row reads as its name: those of the labels it holds that are
// not hidden (a label under the row's content, as its rating marks, is read
// as a screen reader reads a cell; a button's title is the button's own
// name, not the row's), and what views that speak for themselves say.
void collectRowTexts(const View& view, std::vector<std::string>& texts) {
    if (view.isHidden() || view.alpha() <= 0 || view.isAccessibilityElement() == false) return;
    if (dynamic_cast<const Button*>(&view) || dynamic_cast<const TextField*>(&view) || dynamic_cast<const Switch*>(&view))
        return;
    if (auto label = dynamic_cast<const Label*>(&view)) {
        // (A label's own spaces at its ends are no part of what is read.)
        if (label->text())
            if (std::string text = stringByTrimmingWhitespaceAndNewlines(label->accessibilityLabel().value_or(*label->text()));
                !text.empty())
                texts.push_back(std::move(text));
        return;
    }
    if (view.accessibilityLabel()) {
        if (!(view.accessibilityTraits() & AccessibilityTraitButton)) texts.push_back(*view.accessibilityLabel());
        return;
    }
    for (const auto& child : view.subviews())
        if (child) collectRowTexts(*child, texts);
}

// The text of the first label shown in the view.
std::string firstLabelText(const View& view) {
    if (view.isHidden()) return {};
    if (auto label = dynamic_cast<const Label*>(&view); label && label->text() && !label->text()->empty())
        return *label->text();
    for (const auto& child : view.subviews())
        if (child)
            if (auto text = firstLabelText(*child); !text.empty()) return text;
    return {};
}

// What a picker chooses, for its name: its label, the caption beside it, or
// what the field it serves as keyboard is for (its label, placeholder or
// the row it lies in).
std::string pickerName(const PickerView& picker) {
    if (picker.accessibilityLabel()) return *picker.accessibilityLabel();
    if (auto caption = captionBeside(picker); !caption.empty()) return caption;
    for (const auto& window : Application::shared().windows()) {
        auto field = window ? dynamic_cast<TextField*>(window->firstResponder()) : nullptr;
        if (!field || field->inputView().get() != &picker) continue;
        if (field->accessibilityLabel()) return *field->accessibilityLabel();
        if (auto placeholder = field->placeholder(); placeholder && !placeholder->empty()) return *placeholder;
        for (View* view = field->superview(); view; view = view->superview())
            if (dynamic_cast<TableViewCell*>(view)) {
                if (auto text = firstLabelText(*view); !text.empty()) return text;
                break;
            }
    }
    return "Picker";
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double minX = std::max(a.minX(), b.minX()), maxX = std::min(a.maxX(), b.maxX());
    const double minY = std::max(a.minY(), b.minY()), maxY = std::min(a.maxY(), b.maxY());
    if (maxX <= minX || maxY <= minY) return std::nullopt;
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// Whether a view hides (or, over a presenter, takes the touches of) what was
// drawn before it within its frame: an opaque background, a bar's blurred
// one, a presented controller's view (an alert's dims what it covers, and
// the presenter takes no touch under it), the dimming around a presented
// box, and a shown alert view.
bool coversWhatLiesBeneath(View& view, double opacity) {
    if (opacity < 1) return false;
    if (auto bar = dynamic_cast<NavigationBar*>(&view)) return bar->hidesContentBeneath();
    if (auto bar = dynamic_cast<Toolbar*>(&view)) return bar->hidesContentBeneath();
    if (dynamic_cast<AlertView*>(&view)) return true;
    if (auto* window = dynamic_cast<Window*>(view.superview())) {
        if (window->presentationDimmingView().get() == &view) return true;
        if (ViewController* controller = view.viewController(); controller && controller->presentingViewController())
            return true;
    }
    auto background = view.backgroundColor();
    return background && background->alpha() >= 1;
}

// The elements of the windows in reading order: drawing order, except
// that a navigation bar is read before the screen below it and what a
// scroll view holds is read by its place on screen (top to bottom, then
// leading to trailing), as rows are seen after scrolling or regrouping. Those whose middle a view drawn later covers are left out (a
// screen reader does not read them and a tap there does not reach them).
//
// A row (a table's cell) is one element named by the texts of its labels;
// the controls in it are its children (their "row" is its index), a switch
// without a name of its own is named by the row, and the delete control and
// the reorder grip of an editing row say what they delete or move ("Delete
// Nouns", "Reorder Nouns"). Rows carry the number of the table they belong
// to ("table").
class Collector {
public:
    json elements() const {
        json out = json::array();
        std::vector<std::int64_t> outIndex(found_.size(), -1);
        for (const std::size_t i : order_) {
            const Found& found = found_[i];
            if (found.covered) continue;
            json item = found.item;
            if (found.row >= 0) {
                // What lies in a row that is not read is not read either.
                const std::int64_t parent = outIndex[static_cast<std::size_t>(found.row)];
                if (parent < 0) continue;
                item["row"] = parent;
            }
            outIndex[i] = static_cast<std::int64_t>(out.size());
            out.push_back(std::move(item));
        }
        return out;
    }

    // `clip`: the part of the screen the view's ancestors let show;
    // `opacity`: theirs and its together; `takesTouches`: no view above this
    // one turns touches away (a control that is not reached by them shows as
    // disabled).
    void visit(View& view, Rect clip, double opacity, bool takesTouches) {
        if (view.isHidden() || view.alpha() <= 0) return;
        opacity *= view.alpha();
        takesTouches = takesTouches && view.isUserInteractionEnabled();
        const Rect rect = view.convertRectToView(view.bounds(), nullptr);
        Rect onScreen = rect;
        if (Window* window = view.window()) onScreen = rect.offsetBy(window->frame().origin.x, window->frame().origin.y);
        if (onScreen.isEmpty()) return;
        const auto shown = intersection(onScreen, clip);
        if (!shown) return;
        shownPart_ = *shown;
        if (coversWhatLiesBeneath(view, opacity)) cover(view, *shown);
        if (view.clipsToBounds()) clip = *shown;
        // What a presented controller shows over part of the screen (a
        // popover, a sheet) lies on top: Escape closes it before it does
        // anything else. (One over the whole window is a screen of its own.)
        const bool outerPresented = presented_;
        if (auto* window = dynamic_cast<Window*>(view.superview()))
            if (ViewController* controller = view.viewController();
                controller && controller->presentingViewController() &&
                (view.frame().size.width < window->bounds().size.width || view.frame().size.height < window->bounds().size.height))
                presented_ = true;
        struct Restore {
            bool& flag;
            bool value;
            ~Restore() { flag = value; }
        } restore{presented_, outerPresented};

        if (auto field = dynamic_cast<TextField*>(&view)) {
            // A field goes by its label, else its placeholder; one without
            // either by the row it lies in (a value beside its caption), or,
            // outside a row (a title shown in a field), by its text.
            const auto placeholder = field->accessibilityLabel().value_or(field->placeholder().value_or(""));
            const bool byRow = placeholder.empty() && row_ >= 0;
            json item = element("textbox", placeholder.empty() ? field->text().value_or("") : placeholder, onScreen);
            item["value"] = field->text().value_or("");
            // An empty field that shows its placeholder apart from its name
            // (a default interval beside the box it is for) reads it too.
            if (const auto shown = field->placeholder();
                item["value"] == "" && shown && !shown->empty() && *shown != item["name"])
                item["placeholder"] = *shown;
            item["focused"] = field->isFirstResponder();
            item["disabled"] = !field->isEnabled() || !takesTouches;
            if (auto index = add(view, std::move(item)); index >= 0 && byRow)
                found_[static_cast<std::size_t>(index)].nameFromRow = "";
            return;
        }
        if (auto toggle = dynamic_cast<Switch*>(&view)) {
            // Named by its row, or by the caption beside it.
            const bool byRow = row_ >= 0 && !view.accessibilityLabel();
            json item = element("switch", byRow ? "" : captionBeside(view), onScreen);
            item["checked"] = toggle->isOn();
            item["disabled"] = !toggle->isEnabled() || !takesTouches;
            if (auto index = add(view, std::move(item)); index >= 0 && byRow)
                found_[static_cast<std::size_t>(index)].nameFromRow = "";
            return;
        }
        if (auto segmented = dynamic_cast<SegmentedControl*>(&view)) {
            const std::int64_t count = segmented->numberOfSegments();
            for (std::int64_t i = 0; i < count; ++i) {
                // Segments may differ in width: each lies where the control draws it.
                const Rect drawn = segmented->rectForSegmentAtIndex(i);
                Rect segment = onScreen;
                segment.origin.x += drawn.minX() - segmented->bounds().minX();
                segment.size.width = drawn.size.width;
                json item = element("radio", segmented->titleForSegmentAtIndex(i).value_or(""), segment);
                item["checked"] = segmented->selectedSegmentIndex() == i;
                item["disabled"] = !segmented->isEnabled() || !takesTouches;
                add(view, std::move(item));
            }
            return;
        }
        if (auto picker = dynamic_cast<PickerView*>(&view)) {
            addPicker(*picker, onScreen, takesTouches);
            return;
        }
        if (auto button = dynamic_cast<Button*>(&view)) {
            json item = element("button", AccessibleNames::ofButton(*button), onScreen);
            item["disabled"] = !button->isEnabled() || !takesTouches;
            if (button->isSelected()) item["checked"] = true;
            add(view, std::move(item));
            return;
        }
        if (cell_ && &view == cell_->editingControl().get()) {
            // The delete circle of an editing row; the selection mark is the
            // row's own state, and a tap on it a tap on the row.
            if (cell_->showsDeleteControl()) {
                json item = element("button", "Delete", onScreen);
                item["disabled"] = !takesTouches;
                if (auto index = add(view, std::move(item)); index >= 0)
                    found_[static_cast<std::size_t>(index)].nameFromRow = "Delete ";
            }
            return;
        }
        if (cell_ && &view == cell_->reorderControl().get()) {
            // The reorder grip of an editing row is read as the phone reads
            // it: "Reorder" and the row it moves. (It moves by a drag, not
            // a tap: the page drags it a row up or down for the arrow keys.)
            json item = element("button", "Reorder", onScreen);
            item["disabled"] = !takesTouches;
            item["reorder"] = true;
            if (auto index = add(view, std::move(item)); index >= 0)
                found_[static_cast<std::size_t>(index)].nameFromRow = "Reorder ";
            return;
        }
        if (auto label = dynamic_cast<Label*>(&view)) {
            if (!label->text() || label->text()->empty() || label->isAccessibilityElement() == false) return;
            if (label->accessibilityTraits() & AccessibilityTraitHeader) {
                json heading = element("heading", *label->text(), onScreen);
                heading["level"] = 1;
                add(view, std::move(heading));
            } else if (row_ < 0) {
                add(view, element("text", *label->text(), onScreen));
            }
            return;
        }
        if (view.accessibilityLabel() && !dynamic_cast<TableViewCell*>(&view)) {
            // A view that speaks for itself: what it draws inside is not read apart.
            const AccessibilityTraits traits = view.accessibilityTraits();
            const bool button = traits & AccessibilityTraitButton;
            // What a row holds is read as its name.
            if (!button && row_ >= 0) return;
            json item = element(button ? "button" : "text", "", onScreen);
            if (button) item["disabled"] = (traits & AccessibilityTraitNotEnabled) || !takesTouches;
            if (traits & AccessibilityTraitSelected) item["checked"] = true;
            add(view, std::move(item));
            return;
        }
        if (auto cell = dynamic_cast<TableViewCell*>(&view)) {
            visitRow(*cell, onScreen, clip, opacity, takesTouches);
            return;
        }
        if (auto bar = dynamic_cast<NavigationBar*>(&view)) addTitleOfTitleView(*bar);
        if (dynamic_cast<AlertBoxView*>(&view)) {
            // What an alert's box holds is read as the alert (a dialog that
            // takes the focus while it is shown).
            const std::int64_t outerAlert = alert_;
            alert_ = nextAlert_++;
            const std::size_t start = order_.size();
            visitChildren(view, clip, opacity, takesTouches);
            // An alert without a title (an action sheet) is headed, unseen,
            // by the control it hangs from, else by the screen it rises over.
            const bool titled = std::any_of(order_.begin() + static_cast<std::ptrdiff_t>(start), order_.end(),
                                            [&](std::size_t i) { return found_[i].item["role"] == "heading"; });
            std::string title = titled ? std::string() : sheetTitle(view);
            // (Else the heading of the screen it rises over, the last one read before it.)
            for (std::size_t i = start; !titled && title.empty() && i-- > 0;)
                if (found_[order_[i]].item["role"] == "heading" && !found_[order_[i]].item.contains("alert"))
                    title = found_[order_[i]].item["name"].get<std::string>();
            if (!title.empty()) {
                json heading = element("heading", title, Rect(onScreen.origin.x, onScreen.origin.y, onScreen.size.width, 0));
                heading["level"] = 1;
                heading["alert"] = alert_;
                if (presented_) heading["presented"] = true;
                found_.push_back({std::move(heading), &view, centre(onScreen), false, onScreen, row_, std::nullopt});
                order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(start), found_.size() - 1);
            }
            alert_ = outerAlert;
            return;
        }
        visitChildren(view, clip, opacity, takesTouches);
    }

private:
    struct Found {
        json item;
        const View* view;
        Point middle;
        bool covered = false;
        // The part of it that the views around it let show (the screen's
        // edges, a list's bounds), less what bars hide.
        std::optional<Rect> shown;
        // The index of the row it lies in (-1: none).
        std::int64_t row = -1;
        // Named by its row's name after this text (a switch, a delete
        // control, a reorder grip).
        std::optional<std::string> nameFromRow;
    };

    // Visits the children in drawing order (what is drawn later covers what
    // lies under it), then puts what they gave in reading order.
    void visitChildren(View& view, const Rect& clip, double opacity, bool takesTouches) {
        struct Part {
            const View* child;
            std::vector<std::size_t> found;
        };
        const bool scrolls = dynamic_cast<ScrollView*>(&view) != nullptr;
        // A bar's items are read as they are seen, leading to trailing (the
        // items on its trailing side are its subviews from the edge inwards).
        const bool bar = dynamic_cast<NavigationBar*>(&view) != nullptr || dynamic_cast<Toolbar*>(&view) != nullptr;
        // A split view's columns are read leading to trailing: the list
        // before the detail beside it, whichever is drawn first.
        const auto* splitController = dynamic_cast<const SplitViewController*>(view.viewController());
        const bool split = splitController && splitController->viewIfLoaded().get() == &view;
        const auto& subviews = view.subviews();
        const bool barOverOthers =
            std::any_of(subviews.begin() + (subviews.empty() ? 0 : 1), subviews.end(),
                        [](const auto& child) { return dynamic_cast<const NavigationBar*>(child.get()) != nullptr; });
        if (!scrolls && !barOverOthers && !bar && !split) {
            // Read as drawn: nothing to put in another order.
            for (const auto& child : subviews)
                if (child) visit(*child, clip, opacity, takesTouches);
            return;
        }
        const std::int64_t outerTable = table_;
        ScrollView* outerScrollView = scrollView_;
        if (scrolls) {
            table_ = nextTable_++;
            scrollView_ = static_cast<ScrollView*>(&view);
        }
        const std::size_t start = order_.size();
        std::vector<Part> parts;
        for (const auto& child : view.subviews()) {
            if (!child) continue;
            const std::size_t before = order_.size();
            visit(*child, clip, opacity, takesTouches);
            parts.push_back({child.get(), {order_.begin() + static_cast<std::ptrdiff_t>(before), order_.end()}});
        }
        table_ = outerTable;
        scrollView_ = outerScrollView;
        // What a scroll view holds is read in the order it is seen.
        if (scrolls)
            std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
                const Rect fa = a.child->frame(), fb = b.child->frame();
                if (fa.minY() != fb.minY()) return fa.minY() < fb.minY();
                return fa.minX() < fb.minX();
            });
        if (bar || split)
            std::stable_sort(parts.begin(), parts.end(),
                             [](const Part& a, const Part& b) { return a.child->frame().minX() < b.child->frame().minX(); });
        // A navigation bar is read before the screen it heads, drawn over it.
        std::stable_partition(parts.begin(), parts.end(),
                              [](const Part& part) { return dynamic_cast<const NavigationBar*>(part.child) != nullptr; });
        order_.resize(start);
        for (const auto& part : parts) order_.insert(order_.end(), part.found.begin(), part.found.end());
    }

    void visitRow(TableViewCell& cell, const Rect& onScreen, const Rect& clip, double opacity, bool takesTouches) {
        json row = element("row", "", onScreen);
        // A row whose cell takes no touches cannot be chosen.
        if (!takesTouches) row["disabled"] = true;
        // Rows picked among several while editing say whether they are; a
        // check mark is the chosen row of its section, and the others of a
        // section that has one are not chosen.
        if (cell.isEditing() && cell.editingControl() && !cell.showsDeleteControl()) {
            row["selected"] = cell.isSelected();
        } else if (cell.accessoryType() == TableViewCellAccessoryType::Checkmark) {
            row["selected"] = true;
        } else if (auto table = tableOf(cell)) {
            const auto section = table->indexPathForCell(cell);
            for (const auto& other : table->visibleCells())
                if (other && other->accessoryType() == TableViewCellAccessoryType::Checkmark && section &&
                    table->indexPathForCell(*other) && table->indexPathForCell(*other)->section == section->section) {
                    row["selected"] = false;
                    break;
                }
        }
        row["table"] = table_;
        // Whether its list scrolls on to more above or below (the keys that
        // move the focus past the rows shown scroll it).
        if (scrollView_ && scrollView_->isScrollEnabled()) {
            const double top = -scrollView_->adjustedContentInset().top;
            const double bottom = std::max(top, scrollView_->contentSize().height + scrollView_->adjustedContentInset().bottom -
                                                    scrollView_->bounds().size.height);
            const double offset = scrollView_->contentOffset().y;
            if (offset > top + 0.5) row["moreAbove"] = true;
            if (offset < bottom - 0.5) row["moreBelow"] = true;
        }
        const std::int64_t index = add(cell, std::move(row));
        if (index < 0) {
            visitChildren(cell, clip, opacity, takesTouches);
            return;
        }
        const std::int64_t outerRow = row_;
        TableViewCell* outerCell = cell_;
        row_ = index;
        cell_ = &cell;
        visitChildren(cell, clip, opacity, takesTouches);
        Found& found = found_[static_cast<std::size_t>(index)];
        std::vector<std::string> texts;
        for (const auto& child : cell.subviews())
            if (child) collectRowTexts(*child, texts);
        // A row that shows no text of its own (a field alone) is named by
        // what it holds.
        if (texts.empty())
            for (std::size_t i = static_cast<std::size_t>(index) + 1; i < found_.size(); ++i)
                if (found_[i].row == index && !found_[i].nameFromRow)
                    if (const std::string held = found_[i].item["name"].get<std::string>(); !held.empty())
                        texts.push_back(held);
        const std::string name =
            cell.accessibilityLabel() ? *cell.accessibilityLabel() : componentsJoinedByString(texts, ", ");
        found.item["name"] = name;
        for (std::size_t i = static_cast<std::size_t>(index) + 1; i < found_.size(); ++i)
            if (found_[i].row == index && found_[i].nameFromRow) found_[i].item["name"] = *found_[i].nameFromRow + name;
        row_ = outerRow;
        cell_ = outerCell;
    }

    // A picker's wheels, each a spin button with the row it shows: Up and
    // Down turn it by a row (a tap on the row above or below the band,
    // `step` points from its middle).
    void addPicker(PickerView& picker, const Rect& onScreen, bool takesTouches) {
        const std::int64_t components = picker.numberOfComponents();
        double left = picker.componentsLeft();
        for (std::int64_t component = 0; component < components; ++component) {
            const Size size = picker.rowSizeForComponent(component);
            const std::int64_t rows = picker.numberOfRowsInComponent(component);
            const std::int64_t selected = picker.selectedRowInComponent(component);
            Rect wheel = onScreen;
            wheel.origin.x += left;
            wheel.size.width = std::min(size.width, std::max(0.0, onScreen.size.width - left));
            left += size.width;
            if (wheel.isEmpty()) continue;
            std::string value;
            if (selected >= 0) {
                if (auto title = picker.titleForRow(selected, component)) value = *title;
                // Rows drawn as views of their own are read by their label,
                // a colour swatch by its colour, else by place.
                if (value.empty())
                    if (auto view = picker.shownViewForRow(selected, component)) {
                        if (view->accessibilityLabel()) value = *view->accessibilityLabel();
                        else if (auto background = view->backgroundColor())
                            value = AccessibleNames::ofColor(*background);
                    }
                if (value.empty()) value = std::to_string(selected + 1) + " of " + std::to_string(rows);
            }
            std::string name = pickerName(picker);
            if (components > 1) name += (name.empty() ? "" : ", ") + std::to_string(component + 1) + " of " + std::to_string(components);
            json item = element("spinbutton", name, wheel);
            item["value"] = value;
            item["valueNow"] = std::max<std::int64_t>(selected, 0);
            item["valueMax"] = std::max<std::int64_t>(rows - 1, 0);
            item["step"] = size.height;
            item["disabled"] = !takesTouches;
            if (presented_) item["presented"] = true;
            found_.push_back(
                {std::move(item), &picker, centre(wheel), false, intersection(wheel, shownPart_), row_, std::nullopt});
            order_.push_back(found_.size() - 1);
        }
    }

    // What heads an alert that has no title: the bar item or the control
    // it hangs from (on a tablet).
    static std::string sheetTitle(const View& box) {
        for (const View* view = &box; view; view = view->superview()) {
            auto alert = dynamic_cast<AlertController*>(view->viewController());
            if (!alert) continue;
            if (alert->title() && !alert->title()->empty()) return *alert->title();
            if (auto popover = alert->popoverPresentationController()) {
                if (popover->barButtonItem()) return AccessibleNames::ofBarItem(*popover->barButtonItem());
                if (auto source = popover->sourceView()) return AccessibleNames::ofControl(*source);
            }
            return {};
        }
        return {};
    }

    // A controller's title, else its bar's (a title shown in a field: its text).
    static std::string titleOf(ViewController& controller) {
        std::string title = controller.title().value_or("");
        if (title.empty()) title = controller.navigationItem().title().value_or("");
        if (auto field = std::dynamic_pointer_cast<TextField>(controller.navigationItem().titleView()); title.empty() && field)
            title = field->text().value_or("");
        return title;
    }

    static const TableView* tableOf(const View& cell) {
        for (const View* view = cell.superview(); view; view = view->superview())
            if (auto table = dynamic_cast<const TableView*>(view)) return table;
        return nullptr;
    }

    static Point centre(const Rect& rect) { return {rect.midX(), rect.midY()}; }

    // The title of a bar whose title is a view (a field holding the deck's
    // title): the heading a screen reader finds the screen by.
    void addTitleOfTitleView(NavigationBar& bar) {
        auto top = bar.topItem();
        if (!top || !top->titleView() || !bar.titleLabel()->isHidden()) return;
        std::string title = top->title().value_or("");
        if (auto field = std::dynamic_pointer_cast<TextField>(top->titleView()); title.empty() && field)
            title = field->text().value_or("");
        if (title.empty()) return;
        View& titleView = *top->titleView();
        Rect rect = titleView.convertRectToView(titleView.bounds(), nullptr);
        if (Window* window = titleView.window()) rect = rect.offsetBy(window->frame().origin.x, window->frame().origin.y);
        json heading = element("heading", title, rect);
        heading["level"] = 1;
        found_.push_back({std::move(heading), &bar, centre(rect), false, rect, row_, std::nullopt});
        order_.push_back(found_.size() - 1);
    }

    // The view's element, named by its accessibility label where it has one
    // (and what it holds after it); its index among those found, or -1 for
    // a view that is not an element.
    std::int64_t add(const View& view, json item) {
        if (view.isAccessibilityElement() == false) return -1;
        if (view.accessibilityLabel()) item["name"] = *view.accessibilityLabel();
        if (alert_ > 0) item["alert"] = alert_;
        if (presented_) item["presented"] = true;
        if (item["role"] == "text" || item["role"] == "button")
            item["name"] = AccessibleNames::withValue(view, item["name"].get<std::string>());
        const Point middle{item["x"].get<double>() + item["width"].get<double>() / 2,
                           item["y"].get<double>() + item["height"].get<double>() / 2};
        found_.push_back({std::move(item), &view, middle, false, shownPart_, row_, std::nullopt});
        order_.push_back(found_.size() - 1);
        return static_cast<std::int64_t>(found_.size()) - 1;
    }

    // What was found before `by` lies under it, unless `by` is within it (a
    // row's opaque content view lies on the row, not over it).
    // A bar drawn across the top or the bottom edge of an element (a row
    // scrolled half under the toolbar, a card's side under the bars) leaves
    // it the part that shows, so that its element does not lie over the
    // bar's own and a row half shown is read as a person sees it; the
    // element says how much of it the bar hides ("hiddenTop",
    // "hiddenBottom": the keys that move the focus there scroll it into
    // view). What a bar hides whole is not read.
    void cover(const View& by, const Rect& rect) {
        const bool bar = dynamic_cast<const NavigationBar*>(&by) || dynamic_cast<const Toolbar*>(&by);
        for (auto& found : found_) {
            if (found.covered || by.isDescendantOfView(found.view)) continue;
            // (A control whose middle is hidden is not read: a row is, by
            // what shows of it.)
            const bool row = found.item["role"] == "row";
            if (!row && rect.contains(found.middle)) {
                found.covered = true;
                continue;
            }
            if (bar && trimUnder(found, rect)) continue;
            if (rect.contains(found.middle)) found.covered = true;
        }
    }

    // Trims the element to what a bar over `rect` leaves of what shows of
    // it, when the bar lies across its whole width over its top or bottom
    // edge; whether it did (it is then covered if nothing of it shows).
    static bool trimUnder(Found& found, const Rect& rect) {
        const double y = found.item["y"].get<double>(), height = found.item["height"].get<double>();
        if (!found.shown) return false;
        const Rect element(found.item["x"].get<double>(), y, found.item["width"].get<double>(), height);
        const std::optional<Rect> visible = intersection(*found.shown, element);
        if (!visible) return false;
        if (rect.minX() > visible->minX() + 0.5 || rect.maxX() < visible->maxX() - 0.5) return false;
        if (rect.maxY() <= visible->minY() || rect.minY() >= visible->maxY()) return false;
        if (rect.minY() <= visible->minY() && rect.maxY() >= visible->maxY()) {
            found.covered = true;
            return true;
        }
        double top = y, bottom = y + height;
        if (rect.minY() <= visible->minY()) {
            top = rect.maxY();
            found.item["hiddenTop"] = found.item.value("hiddenTop", 0.0) + top - y;
        } else if (rect.maxY() >= visible->maxY()) {
            bottom = rect.minY();
            found.item["hiddenBottom"] = found.item.value("hiddenBottom", 0.0) + y + height - bottom;
        } else {
            return false;
        }
        found.item["y"] = top;
        found.item["height"] = bottom - top;
        found.shown = intersection(*visible, Rect(visible->minX(), top, visible->size.width, bottom - top));
        found.middle = {found.middle.x, (top + bottom) / 2};
        return true;
    }

public:
    // A screen that draws no heading is headed, unseen, by the title of the
    // controller on top (its bar's title where it has a bar that shows none).
    void addUnseenTitle(const std::vector<std::shared_ptr<Window>>& windows) {
        for (const auto& found : found_)
            if (!found.covered && found.item["role"] == "heading") return;
        for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
            ViewController* top = (*window)->rootViewController().get();
            if (!top) continue;
            for (int depth = 0; depth < 16; ++depth) {
                if (auto presented = top->presentedViewController(); presented && presented.get() != top) top = presented.get();
                else if (auto navigation = dynamic_cast<NavigationController*>(top); navigation && navigation->topViewController())
                    top = navigation->topViewController().get();
                else break;
            }
            // (An alert heads itself within its box.)
            if (dynamic_cast<AlertController*>(top)) return;
            const std::string title = titleOf(*top);
            auto view = top->viewIfLoaded();
            if (title.empty() || !view || !view->window()) continue;
            Rect rect = view->convertRectToView(view->bounds(), nullptr).offsetBy(view->window()->frame().origin.x,
                                                                                   view->window()->frame().origin.y);
            rect.size.height = 0;
            json heading = element("heading", title, rect);
            heading["level"] = 1;
            found_.push_back({std::move(heading), view.get(), centre(rect), false, rect, -1, std::nullopt});
            order_.insert(order_.begin(), found_.size() - 1);
            return;
        }
    }

private:
    // In drawing order, and the indices of those in reading order.
    std::vector<Found> found_;
    std::vector<std::size_t> order_;
    // The row being read (its index among those found, -1: none) and its cell.
    std::int64_t row_ = -1;
    TableViewCell* cell_ = nullptr;
    // The scroll view being read, if any.
    ScrollView* scrollView_ = nullptr;
    // What shows of the view being read.
    Rect shownPart_;
    // Whether what is read lies in a presented controller's view.
    bool presented_ = false;
    // The alert box being read, by number (0: none), and the next number.
    std::int64_t alert_ = 0;
    std::int64_t nextAlert_ = 1;
    // The scroll view being read, by number (0: none), and the next number.
    std::int64_t table_ = 0;
    std::int64_t nextTable_ = 1;
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<std::shared_ptr<Window>> visibleWindows() {
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto& window : Application::shared().windows())
        if (window && !window->isHidden()) windows.push_back(window);
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return windows;
}

std::shared_ptr<Window> windowAtPoint(Point point) {
    auto windows = visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const Point local{point.x - (*it)->frame().origin.x, point.y - (*it)->frame().origin.y};
        if ((*it)->hitTest(local)) return *it;
    }
    return nullptr;
}

std::shared_ptr<Image> render(double scale) {
    const Size size = Screen::main().bounds().size;
    auto windows = visibleWindows();
    return Image::render(size, scale, [&](GraphicsContext& context) {
        for (const auto& window : windows) {
            window->layoutIfNeeded();
            // A window's layer sits where the window's frame puts it on the screen.
            window->traitCollection().performAsCurrent([&] { window->layer().renderInContext(context); });
        }
    });
}

void renderDamage(cairo_surface_t* surface, const unsigned char* before, double scale,
                  const std::vector<Layer::PixelBox>& boxes, std::uint64_t generation,
                  const std::vector<Layer::PixelBox>* behind) {
    if (boxes.empty()) return;
    auto windows = visibleWindows();
    for (const auto& window : windows) window->layoutIfNeeded();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    auto row = [&](unsigned char* base, int y, int x) { return base + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4; };
    auto copyFromBefore = [&](int y, int from, int to) {
        if (to > from) std::memcpy(row(data, y, from), row(const_cast<unsigned char*>(before), y, from), static_cast<std::size_t>(to - from) * 4);
    };
    // The picture as it comes is made the one before where it may differ
    // from it (the whole of it when that is not known).
    const Layer::PixelBox screen{0, 0, width, height};
    if (before) {
        const std::vector<Layer::PixelBox> all{screen};
        for (const auto& box : behind ? *behind : all) {
            const Layer::PixelBox within = box.intersection(screen);
            for (int y = within.y0; y < within.y1; ++y) copyFromBefore(y, within.x0, within.x1);
        }
    }
    // The boxes start clear, as a new picture does.
    Layer::PixelBox bounds;
    for (const auto& box : boxes) {
        bounds = bounds.united(box);
        for (int y = box.y0; y < box.y1; ++y) std::memset(row(data, y, box.x0), 0, static_cast<std::size_t>(box.x1 - box.x0) * 4);
    }
    bounds = bounds.intersection(screen);
    if (bounds.isEmpty()) return;
    // Drawn as the whole screen is, on the whole picture, but for the layers
    // wholly outside the boxes; what they fill along the axes keeps to the
    // boxes' bounding box, the rest of their drawing is drawn whole. What
    // the layers draw outside the boxes is undone below.
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    Layer::RenderRegion region{generation, boxes, bounds, std::nullopt, false};
    {
        GraphicsContext context(cr);
        GraphicsContext::Scope scope(context);
        Layer::setRenderRegion(&region);
        for (const auto& window : windows) {
            window->layoutIfNeeded();
            window->traitCollection().performAsCurrent([&] { window->layer().renderInContext(context); });
        }
        Layer::setRenderRegion(nullptr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (region.drawnAnywhere)
        bounds = screen;
    else if (const auto& past = region.drawnPast)
        bounds = bounds.united(*past).intersection(screen);
    if (before) {
        // Outside the boxes the picture before stands.
        std::vector<std::pair<int, int>> spans;
        for (int y = bounds.y0; y < bounds.y1; ++y) {
            spans.clear();
            for (const auto& box : boxes)
                if (y >= box.y0 && y < box.y1) spans.emplace_back(box.x0, box.x1);
            std::sort(spans.begin(), spans.end());
            int x = bounds.x0;
            for (const auto& [from, to] : spans) {
                copyFromBefore(y, x, std::min(from, bounds.x1));
                x = std::max(x, to);
            }
            copyFromBefore(y, x, bounds.x1);
        }
    }
    cairo_surface_mark_dirty(surface);
}

std::vector<LayerDamage::Root> damageRoots() {
    std::vector<LayerDamage::Root> roots;
    for (const auto& window : visibleWindows()) {
        window->layoutIfNeeded();
        const TraitCollection traits = window->traitCollection();
        // What the window's dynamic colours resolve against.
        const std::uint64_t appearance =
            (static_cast<std::uint64_t>(traits.userInterfaceStyle) << 0) |
            (static_cast<std::uint64_t>(traits.userInterfaceIdiom) << 8) |
            (static_cast<std::uint64_t>(traits.horizontalSizeClass) << 16) |
            (static_cast<std::uint64_t>(traits.verticalSizeClass) << 24) |
            (static_cast<std::uint64_t>(std::lround(traits.displayScale * 100)) << 32);
        roots.push_back({&window->layer(), appearance});
    }
    return roots;
}

std::string pngBytes(const Image& image) {
    std::string bytes;
    cairo_surface_flush(image.surface());
    cairo_surface_write_to_png_stream(image.surface(), appendBytes, &bytes);
    return bytes;
}

bool writePNG(const std::string& path, double scale, Error* error) {
    return render(scale)->writePNG(path, error);
}

json accessibleElements() {
    const Rect screen = Screen::main().bounds();
    Collector collector;
    const auto windows = visibleWindows();
    for (const auto& window : windows) collector.visit(*window, screen, 1, true);
    collector.addUnseenTitle(windows);
    return collector.elements();
}

}  // namespace DisplayScreen

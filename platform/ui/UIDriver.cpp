/*
 * Plays a user's touches and keys against the view tree without real events. A point is hit-tested
 * into a chain from the touched view up to the root. The tap, long-press and pan recognisers along
 * that chain are asked whether they may begin and are stepped through their states by hand. A
 * control or table cell in the chain then gets the tap. Other helpers find the top controllers and
 * the frontmost alert, and pass row, refresh, picker and text actions to the views' own user
 * methods.
 */
#include "platform/ui/UIDriver.h"

#include "platform/foundation/StringUtils.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PresentationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace UIDriver {

namespace {

// The touched view and its ancestors up to the root, kept alive meanwhile.
std::vector<std::shared_ptr<View>> touchChain(View& root, Point point) {
    std::vector<std::shared_ptr<View>> chain;
    View* hit = root.hitTest(point);
    for (View* v = hit; v; v = v->superview()) {
        chain.push_back(v->shared_from_this());
        // The walk stops at the given root even if that root has a superview; a null hit test
        // gives an empty chain.
        if (v == &root) break;
    }
    return chain;
}

// A recogniser may begin only if it is enabled and its own canBegin holds; its delegate, while
// still alive, can veto it, and with no delegate the answer is yes.
bool mayBegin(GestureRecognizer& recognizer) {
    if (!recognizer.isEnabled() || !recognizer.canBegin()) return false;
    auto delegate = recognizer.delegate().lock();
    return !delegate || delegate->gestureRecognizerShouldBegin(recognizer);
}

bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
    auto da = a.delegate().lock();
    auto db = b.delegate().lock();
    return (da && da->shouldRecognizeSimultaneouslyWithGestureRecognizer(a, b)) ||
           (db && db->shouldRecognizeSimultaneouslyWithGestureRecognizer(b, a));
}

}  // namespace

// True when a view in the chain has a one-finger double-tap recogniser that delays touches began
// and may begin now.
bool doubleTapDelaysTouches(View& root, Point point) {
    for (const auto& view : touchChain(root, point))
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto tapRecognizer = std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer);
            if (tapRecognizer && tapRecognizer->numberOfTapsRequired() == 2 &&
                tapRecognizer->numberOfTouchesRequired() == 1 && tapRecognizer->delaysTouchesBegan() &&
                mayBegin(*tapRecognizer))
                return true;
        }
    return false;
}

bool tapInSeries(View& root, Point point, std::int64_t taps, TapReach reach) {
    auto chain = touchChain(root, point);
    if (chain.empty()) return false;
    std::vector<std::shared_ptr<GestureRecognizer>> fired;
    bool cancelsTouches = false;
    // A text field under a single tap begins editing: the tap recognisers of
    // the views around it (a tap on the background that ends editing) do
    // not take that tap from it, as a field's own recognisers win on the
    // platform.
    std::size_t reachable = chain.size();
    // Example: a tap on an enabled field inside a cell, chain [field, cell, table]: the field is
    // at index 0, so reachable is 1 and only the field's recognisers are tried.
    if (taps == 1)
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (auto* field = dynamic_cast<TextField*>(chain[i].get()); field && field->isEnabled()) {
                reachable = i + 1;
                break;
            }
    for (std::size_t at = 0; at < reachable; ++at) {
        const auto& view = chain[at];
        // ViewOnly tries no recogniser and goes straight to the control or cell.
        if (reach == TapReach::ViewOnly) break;
        auto recognizers = view->gestureRecognizers();
        for (const auto& recognizer : recognizers) {
            auto tapRecognizer = std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer);
            if (!tapRecognizer || tapRecognizer->numberOfTapsRequired() != taps ||
                tapRecognizer->numberOfTouchesRequired() != 1)
                continue;
            // A recogniser fires only if it may fire together with each one already fired on this
            // tap, so inner views' recognisers come first.
            bool allowed = true;
            for (const auto& other : fired) allowed = allowed && simultaneous(*other, *tapRecognizer);
            if (!allowed || !mayBegin(*tapRecognizer)) continue;
            tapRecognizer->setLocation(view->convertPointFromView(point, &root));
            // Reported recognised, then at once reset to Possible, ready for the next tap.
            tapRecognizer->setState(kGestureRecognizerStateRecognized);
            tapRecognizer->setState(GestureRecognizerState::Possible);
            cancelsTouches = cancelsTouches || tapRecognizer->cancelsTouchesInView();
            fired.push_back(tapRecognizer);
        }
    }
    // A fired recogniser that cancels touches keeps the tap from the control or cell, yet the tap
    // still counts as handled.
    if (cancelsTouches) return true;
    if (reach == TapReach::RecognizersOnly) return !fired.empty();
    // The innermost control or cell gets the tap; a disabled control ends the search.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (auto* control = dynamic_cast<Control*>(chain[i].get())) {
            if (!control->isEnabled()) break;
            control->performTapAtPoint(control->convertPointFromView(point, &root));
            return true;
        }
        if (auto* cell = dynamic_cast<TableViewCell*>(chain[i].get())) {
            // A cell counts only when the next view up the chain is a table; the row tap or any
            // fired recogniser makes it handled.
            auto* table = i + 1 < chain.size() ? dynamic_cast<TableView*>(chain[i + 1].get()) : nullptr;
            if (!table) continue;
            auto indexPath = table->indexPathForCell(*cell);
            return (indexPath && table->userTapRow(*indexPath)) || !fired.empty();
        }
    }
    return !fired.empty();
}

// The location is set before asking, so a delegate can decide by where the finger is; the first
// one that may begin wins.
std::shared_ptr<LongPressGestureRecognizer> longPressRecognizer(View& root, Point point) {
    for (const auto& view : touchChain(root, point))
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto longPress = std::dynamic_pointer_cast<LongPressGestureRecognizer>(recognizer);
            if (!longPress) continue;
            longPress->setLocation(view->convertPointFromView(point, &root));
            if (mayBegin(*longPress)) return longPress;
        }
    return nullptr;
}

bool tap(View& root, Point point) {
    return tapInSeries(root, point, 1);
}

bool doubleTap(View& root, Point point) {
    // A recogniser that delays touches keeps the first tap from the view: it
    // is still waiting for the second one.
    const bool first = tapInSeries(
        root, point, 1, doubleTapDelaysTouches(root, point) ? TapReach::RecognizersOnly : TapReach::RecognizersAndView);
    // first is already computed, so the second tap is always tried.
    return tapInSeries(root, point, 2) || first;
}

bool doubleTap(View& view) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    // The centre is hit-tested from the topmost ancestor, so a view covering that point takes the
    // tap instead.
    return doubleTap(*root, view.convertPointToView(view.bounds().center(), nullptr));
}

bool tap(View& view) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    const Rect b = view.bounds();
    return tap(*root, view.convertPointToView(b.center(), nullptr));
}

std::shared_ptr<PanGestureRecognizer> panRecognizer(View& root, Point start, Point translation, Point velocity) {
    for (const auto& view : touchChain(root, start)) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto panRecognizer = std::dynamic_pointer_cast<PanGestureRecognizer>(recognizer);
            if (!panRecognizer) continue;
            // Whether it begins may depend on where the finger started and goes.
            const Point startInView = view->convertPointFromView(start, &root);
            // Example: a start of (10, 20) in the view and a translation of (100, 0) put the
            // finger at (110, 20) while the delegate is asked; afterwards the recogniser is back
            // at (10, 20) with no motion.
            panRecognizer->setTranslation(translation, nullptr);
            panRecognizer->setVelocity(velocity);
            panRecognizer->setLocation({startInView.x + translation.x, startInView.y + translation.y});
            const bool begins = mayBegin(*panRecognizer);
            panRecognizer->setTranslation({0, 0}, nullptr);
            panRecognizer->setVelocity({0, 0});
            panRecognizer->setLocation(startInView);
            if (begins) return panRecognizer;
        }
    }
    return nullptr;
}

bool pan(View& root, Point start, Point translation, Point velocity, int steps) {
    auto chain = touchChain(root, start);  // kept alive while the pan runs
    auto panRecognizer = UIDriver::panRecognizer(root, start, translation, velocity);
    if (!panRecognizer) return false;
    const Point startInView = panRecognizer->locationInView(panRecognizer->view());
    panRecognizer->setState(GestureRecognizerState::Began);
    // Steps below 1 become 1. Example: a translation of (100, 0) in 4 steps sends Changed at 25,
    // 50, 75 and 100 points.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        const Point t{translation.x * f, translation.y * f};
        panRecognizer->setTranslation(t, nullptr);
        panRecognizer->setLocation({startInView.x + t.x, startInView.y + t.y});
        panRecognizer->setState(GestureRecognizerState::Changed);
    }
    // Velocity stays zero through the Changed steps, as panRecognizer left it, and is set only for
    // Ended.
    panRecognizer->setVelocity(velocity);
    panRecognizer->setState(GestureRecognizerState::Ended);
    panRecognizer->setState(GestureRecognizerState::Possible);
    return true;
}

std::shared_ptr<ViewController> topViewController(Window& window) {
    auto controller = window.rootViewController();
    while (controller && controller->presentedViewController()) controller = controller->presentedViewController();
    return controller;
}

std::shared_ptr<ViewController> visibleViewController(Window& window) {
    auto controller = topViewController(window);
    // Nested navigation controllers are descended in turn; one with an empty stack is itself the
    // result.
    while (auto navigation = std::dynamic_pointer_cast<NavigationController>(controller)) {
        auto top = navigation->topViewController();
        if (!top) break;
        controller = top;
    }
    return controller;
}

bool tap(BarButtonItem& item) {
    auto view = item.view();
    // Tappable only with a view in a window, enabled, and with no hidden view up to the root.
    if (!view || !view->window() || !item.isEnabled()) return false;
    for (View* v = view.get(); v; v = v->superview())
        if (v->isHidden()) return false;
    auto keep = item.shared_from_this();
    // A custom view is hit-tested at its centre; any other item view must be a Control and is
    // tapped directly.
    if (view == item.customView()) return tap(*view);
    auto* control = dynamic_cast<Control*>(view.get());
    if (!control) return false;
    control->performTap();
    return true;
}

bool tapBackButton(NavigationController& navigationController) {
    auto back = navigationController.navigationBar()->backButtonItem();
    return back && tap(*back);
}

bool swipeBack(NavigationController& navigationController) {
    auto keep = navigationController.shared_from_this();
    const auto& recognizer = navigationController.interactivePopGestureRecognizer();
    if (!recognizer->isEnabled()) return false;
    const Rect bounds = navigationController.view()->bounds();
    // Example: a view 390 wide swipes from (2, midY) to (294.5, midY) in one Changed step, ending
    // at velocity 1000. Only the enabled flag is checked, and no delegate is asked.
    const Point start{2, bounds.midY()};
    recognizer->setTranslation({0, 0}, nullptr);
    recognizer->setVelocity({0, 0});
    recognizer->setLocation(start);
    recognizer->setState(GestureRecognizerState::Began);
    recognizer->setTranslation({bounds.size.width * 0.75, 0}, nullptr);
    recognizer->setLocation({start.x + bounds.size.width * 0.75, start.y});
    recognizer->setState(GestureRecognizerState::Changed);
    recognizer->setVelocity({1000, 0});
    recognizer->setState(GestureRecognizerState::Ended);
    recognizer->setState(GestureRecognizerState::Possible);
    return true;
}

bool tapOutsidePresentation(ViewController& presented) {
    auto presentation = presented.presentationController();
    // The flag is false here and true in swipeDownPresentation; no presentation controller gives
    // false.
    return presentation && presentation->dismissByUser(false);
}

bool swipeDownPresentation(ViewController& presented) {
    auto presentation = presented.presentationController();
    return presentation && presentation->dismissByUser(true);
}

bool tapRow(TableView& table, const IndexPath& indexPath) {
    auto cell = table.cellForRowAtIndexPath(indexPath);
    // A row without a cell gives false; the cell is then tapped at its centre through hit-testing.
    if (!cell) return false;
    return tap(*cell);
}

std::shared_ptr<SwipeActionsConfiguration> swipeRow(TableView& table, const IndexPath& indexPath) {
    return table.userSwipeRow(indexPath);
}

bool tapSwipeAction(TableView& table, const std::string& title) {
    return table.userTapSwipeAction(title);
}

bool pullToRefresh(ScrollView& scrollView) {
    const auto& control = scrollView.refreshControl();
    if (!control || !scrollView.isScrollEnabled()) return false;
    return control->userPull();
}

bool fullSwipeRow(TableView& table, const IndexPath& indexPath) {
    return table.userFullSwipeRow(indexPath);
}

bool deleteRow(TableView& table, const IndexPath& indexPath) {
    return table.userDeleteRow(indexPath);
}

std::optional<IndexPath> moveRow(TableView& table, const IndexPath& from, const IndexPath& to) {
    return table.userMoveRow(from, to);
}

bool doubleTapRow(TableView& table, const IndexPath& indexPath) {
    auto cell = table.cellForRowAtIndexPath(indexPath);
    if (!cell) return false;
    return doubleTap(*cell);
}

std::shared_ptr<AlertController> presentedAlert() {
    auto windows = Application::shared().windows();
    // Windows are searched from the end of the list, looking only at each window's topmost
    // presented controller.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (auto alert = std::dynamic_pointer_cast<AlertController>(topViewController(**it))) return alert;
    }
    return nullptr;
}

bool tapAlertAction(AlertController& alert, const std::string& title) {
    for (const auto& action : alert.actions()) {
        // Disabled actions with the title are skipped; an enabled match without a button ends the
        // search with false.
        if (action->title() != title || !action->isEnabled()) continue;
        auto button = alert.buttonForAction(*action);
        if (!button) return false;
        button->performTap();
        return true;
    }
    return false;
}

bool tapAlertViewButton(AlertView& alertView, const std::string& title) {
    for (std::int64_t i = 0; i < alertView.numberOfButtons(); ++i) {
        if (alertView.buttonTitleAtIndex(i) == title) {
            alertView.clickButtonAtIndex(i);
            return true;
        }
    }
    return false;
}

void pickRow(PickerView& picker, std::int64_t row, std::int64_t component) {
    auto keep = picker.shared_from_this();
    // The delegate hears the row the picker now reports as selected, not necessarily the row asked
    // for.
    picker.selectRow(row, component, true);
    if (auto delegate = picker.delegate().lock())
        delegate->didSelectRow(picker, picker.selectedRowInComponent(component), component);
}

bool typeText(TextField& field, const std::string& text) {
    if (!field.isEditing()) return false;
    // Appends at the end: the position is the text's length in UTF-16 units, so "a😀" gives 3, and
    // a missing text inserts at 0.
    return field.replaceCharacters(Range{utf16Length(field.text().value_or("")), 0}, text);
}

bool pressReturn(TextField& field) {
    if (!field.isEditing()) return false;
    return field.returnKeyPressed();
}

}  // namespace UIDriver

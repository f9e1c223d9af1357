/*
 * Simulates a user's actions for tests. Touch helpers forward to EventDispatcher, and the helpers
 * that take a view first climb to its topmost ancestor and convert the view's centre into that
 * tree's coordinates. Controller lookups follow the presentation chain and then navigation stacks.
 * Table, picker, text field and alert helpers call the user-level entry points of those classes.
 * Several helpers hold a shared pointer to their target while they run, so that a callback
 * dropping the last other reference cannot destroy the object mid-call.
 */
#include "support/UIDriver.h"

#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/views/Window.h"

namespace UIDriver {

bool tap(View& root, Point point) {
    return EventDispatcher::tap(root, point);
}

bool tapInSeries(View& root, Point point, std::int64_t taps, TapReach reach) {
    return EventDispatcher::tapInSeries(root, point, taps, reach);
}

// When a double-tap recogniser delays touches at that point, the first tap goes only to
// recognisers.
bool doubleTap(View& root, Point point) {
    // A recogniser that delays touches keeps the first tap from the view: it
    // is still waiting for the second one.
    const bool first = EventDispatcher::tapInSeries(root, point, 1,
                                                    EventDispatcher::doubleTapDelaysTouches(root, point)
                                                        ? TapReach::RecognizersOnly
                                                        : TapReach::RecognizersAndView);
    // The second tap is on the left of ||, so it always runs; written the other way round, a taken
    // first tap would skip it. The result is true when either tap was taken.
    return EventDispatcher::tapInSeries(root, point, 2) || first;
}

bool doubleTap(View& view) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    // Converting with a null target yields coordinates of the tree's top level, which is the root
    // found by the loop.
    return doubleTap(*root, view.convertPointToView(view.bounds().center(), nullptr));
}

bool tap(View& view) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    const Rect b = view.bounds();
    return tap(*root, view.convertPointToView(b.center(), nullptr));
}

std::shared_ptr<PanGestureRecognizer> panRecognizer(View& root, Point start, Point translation, Point velocity) {
    return EventDispatcher::panRecognizer(root, start, translation, velocity);
}

bool pan(View& root, Point start, Point translation, Point velocity, int steps) {
    return EventDispatcher::pan(root, start, translation, velocity, steps);
}

std::shared_ptr<ViewController> topViewController(Window& window) {
    auto controller = window.rootViewController();
    while (controller && controller->presentedViewController()) controller = controller->presentedViewController();
    return controller;
}

std::shared_ptr<ViewController> visibleViewController(Window& window) {
    auto controller = topViewController(window);
    // Descends through nested navigation controllers and stops at one whose stack is empty,
    // returning that controller itself.
    while (auto navigation = std::dynamic_pointer_cast<NavigationController>(controller)) {
        auto top = navigation->topViewController();
        if (!top) break;
        controller = top;
    }
    return controller;
}

bool tap(BarButtonItem& item) {
    auto view = item.view();
    // An item counts as not shown when it has no view, its view is not in a window, or it is
    // disabled.
    if (!view || !view->window() || !item.isEnabled()) return false;
    for (View* v = view.get(); v; v = v->superview())
        if (v->isHidden()) return false;
    // Keeps the item alive while its action runs.
    auto keep = item.shared_from_this();
    // A custom view receives a real tap through hit-testing; any other item view must be a Control
    // and is tapped directly.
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
    // Keeps the controller alive in case the pop releases it.
    auto keep = navigationController.shared_from_this();
    const auto& recognizer = navigationController.interactivePopGestureRecognizer();
    if (!recognizer->isEnabled()) return false;
    const Rect bounds = navigationController.view()->bounds();
    // The drag starts 2 points from the left edge at mid-height and moves right by three quarters
    // of the width at 1000 points per second; a width of 390 gives a translation of 292.5. The
    // result is true whenever the recogniser is enabled, whether or not a pop happens.
    EventDispatcher::drag(*recognizer, {2, bounds.midY()}, {bounds.size.width * 0.75, 0}, {1000, 0});
    return true;
}

bool tapOutsidePresentation(ViewController& presented) {
    auto presentation = presented.presentationController();
    // false stands for a tap outside the presentation and true for a swipe down; either way the
    // result is false when the controller has no presentation.
    return presentation && presentation->dismissByUser(false);
}

bool swipeDownPresentation(ViewController& presented) {
    auto presentation = presented.presentationController();
    return presentation && presentation->dismissByUser(true);
}

bool tapRow(TableView& table, const IndexPath& indexPath) {
    // A null cell means the row is not in view, and nothing is tapped.
    auto cell = table.cellForRowAtIndexPath(indexPath);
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
    // Refuses without a refresh control or when scrolling is disabled; the control decides the
    // rest.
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
    // Walks the windows from last to first and returns the first one whose top controller is an
    // alert.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (auto alert = std::dynamic_pointer_cast<AlertController>(topViewController(**it))) return alert;
    }
    return nullptr;
}

bool tapAlertAction(AlertController& alert, const std::string& title) {
    for (const auto& action : alert.actions()) {
        // Disabled actions are skipped, but if the first enabled match has no button the search
        // stops with false instead of trying later matches.
        if (action->title() != title || !action->isEnabled()) continue;
        auto button = alert.buttonForAction(*action);
        if (!button) return false;
        button->performTap();
        return true;
    }
    return false;
}

bool tapAlertViewButton(AlertView& alertView, const std::string& title) {
    // Clicks the first button with a matching title, without checking whether it is enabled.
    for (std::int64_t i = 0; i < alertView.numberOfButtons(); ++i) {
        if (alertView.buttonTitleAtIndex(i) == title) {
            alertView.clickButtonAtIndex(i);
            return true;
        }
    }
    return false;
}

void pickRow(PickerView& picker, std::int64_t row, std::int64_t component) {
    // Keeps the picker alive while the delegate runs.
    auto keep = picker.shared_from_this();
    picker.selectRow(row, component, true);
    // The delegate is held weakly, so it is told only if it still exists. It receives the row read
    // back from the picker, not the requested one.
    if (auto delegate = picker.delegate().lock())
        delegate->didSelectRow(picker, picker.selectedRowInComponent(component), component);
}

bool typeText(TextField& field, const std::string& text) {
    if (!field.isEditing()) return false;
    // Inserts at the end: the range starts at the UTF-16 length of the current text with length 0,
    // so "ab" gives {2, 0}, and a field with no text gives {0, 0}.
    return field.replaceCharacters(Range{utf16Length(field.text().value_or("")), 0}, text);
}

bool pressReturn(TextField& field) {
    // Return is pressed only while the field is editing; otherwise the call is refused with false.
    if (!field.isEditing()) return false;
    return field.returnKeyPressed();
}

}  // namespace UIDriver

/*
 * Builds the share sheet. The app's activity types are merged with the platform's, less the
 * excluded ones, into the offered list, and loadView turns the offered activity objects, plus Copy
 * and Cancel, into buttons. Choosing an activity prepares it and installs a finish handler that
 * holds only weak pointers. It then either runs the activity's work or presents its controller in
 * the sheet's place. Each appearance is appended to a static record that tests read and reset.
 */
#include "platform/ui/controllers/ActivityViewController.h"

#include <algorithm>

#include "platform/ui/controllers/Activity.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/input/Pasteboard.h"

namespace {

// The sheet's view: it dims what it covers and places the list of choices
// as an action sheet's (in a popover, the list fills it).
class ShareSheetView : public View {
public:
    explicit ShareSheetView(std::shared_ptr<AlertBoxView> box) : box_(std::move(box)) { addSubview(box_); }
    // Placed as an alert box would be: outside a popover the list dims what it covers and sits
    // like an action sheet, and inside one it fills the popover.
    void layoutSubviews() override { AlertBoxView::placeIn(*this, *box_); }

private:
    std::shared_ptr<AlertBoxView> box_;
};

std::vector<ActivityViewController::Offer>& offers() {
    static std::vector<ActivityViewController::Offer> recorded;
    return recorded;
}

}  // namespace

const std::vector<std::string>& ActivityViewController::allActivityTypes() {
    static const std::vector<std::string> types{
        ActivityType::kAirDrop,           ActivityType::kMessage, ActivityType::kMail,
        ActivityType::kCopyToPasteboard,  ActivityType::kPrint,   ActivityType::kAddToReadingList,
        ActivityType::kSaveToFiles,
    };
    return types;
}

ActivityViewController::ActivityViewController(std::vector<Value> activityItems,
                                               std::vector<std::string> applicationActivities)
    : activityItems_(std::move(activityItems)), applicationActivities_(std::move(applicationActivities)) {
    setModalPresentationStyle(ModalPresentationStyle::Popover);
}

ActivityViewController::ActivityViewController(std::vector<Value> activityItems,
                                               std::vector<std::shared_ptr<Activity>> applicationActivities)
    : ActivityViewController(std::move(activityItems)) {
    for (auto& activity : applicationActivities) {
        // Null entries are dropped. An activity without a type is still kept as an object, but
        // chooseActivity and loadView never reach it, because it matches no offered type.
        if (!activity) continue;
        if (auto type = activity->activityType()) applicationActivities_.push_back(*type);
        activityObjects_.push_back(std::move(activity));
    }
}

bool ActivityViewController::chooseActivity(const std::string& activityType) {
    const auto offered = offeredActivityTypes();
    // Both checks run before any side effect, so a false return leaves the activity and the sheet
    // untouched. The type must be offered, and it must belong to an object that accepts the items.
    if (std::find(offered.begin(), offered.end(), activityType) == offered.end()) return false;
    // When two objects share a type, the first one wins.
    auto found = std::find_if(activityObjects_.begin(), activityObjects_.end(),
                              [&](const auto& activity) { return activity->activityType() == activityType; });
    if (found == activityObjects_.end() || !(*found)->canPerformWithActivityItems(activityItems_)) return false;
    auto activity = *found;
    activity->prepareWithActivityItems(activityItems_);
    auto controller = activity->activityViewController();
    auto presenter = presentingViewController();
    // The captures are weak because the activity stores the handler and the sheet owns the
    // activity; strong captures would form a cycle.
    std::weak_ptr<ViewController> weakSheet = weak_from_this();
    std::weak_ptr<ViewController> weakPresenter = presenter;
    // If the sheet's presenter still presents something, the presenter dismisses it; otherwise the
    // sheet dismisses what it presents itself. Either branch is skipped when its pointer has
    // expired.
    activity->setDidFinishHandler([weakSheet, weakPresenter](Activity&, bool) {
        // The sheet goes, with what it or its presenter shows for the activity.
        if (auto presenter = weakPresenter.lock(); presenter && presenter->presentedViewController())
            presenter->dismissViewController(true);
        else if (auto sheet = weakSheet.lock(); sheet && sheet->presentedViewController())
            sheet->dismissViewController(true);
    });
    // With no controller, the activity does its work itself and must call activityDidFinish; the
    // default performActivity finishes at once, not completed.
    if (!controller) {
        activity->performActivity();
    } else if (presenter) {
        // The activity's screen takes the sheet's place: the sheet goes
        // first, so that nothing of it stays drawn behind that screen.
        presenter->dismissViewController(true, [weakPresenter, controller] {
            // The presenter may be gone by the time the dismissal ends, so it is locked again
            // here.
            if (auto shown = weakPresenter.lock()) shown->presentViewController(controller, true);
        });
    } else {
        presentViewController(controller, true);
    }
    return true;
}

std::vector<std::string> ActivityViewController::offeredActivityTypes() const {
    // Example: app types Mail and X with Print excluded give Mail, X, AirDrop, Message,
    // CopyToPasteboard, AddToReadingList, SaveToFiles; the platform's Mail is dropped as a
    // duplicate.
    std::vector<std::string> offered;
    auto add = [&](const std::string& type) {
        if (std::find(excludedActivityTypes_.begin(), excludedActivityTypes_.end(), type) !=
            excludedActivityTypes_.end())
            return;
        if (std::find(offered.begin(), offered.end(), type) == offered.end()) offered.push_back(type);
    };
    for (const auto& type : applicationActivities_) add(type);
    for (const auto& type : allActivityTypes()) add(type);
    return offered;
}

void ActivityViewController::loadView() {
    // One choice per activity of the app's that can act on the items, then
    // Cancel. The platform's own activities send nothing off this machine
    // and are not listed.
    auto box = std::make_shared<AlertBoxView>(true);
    // Weak, so that the button targets do not keep the sheet alive through its own view.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto offered = offeredActivityTypes();
    for (const auto& activity : activityObjects_) {
        const auto type = activity->activityType();
        // An app activity gets a button only if it is offered and accepts the items, in the order
        // of activityObjects_; a missing title falls back to the type string.
        if (!type || std::find(offered.begin(), offered.end(), *type) == offered.end() ||
            !activity->canPerformWithActivityItems(activityItems_))
            continue;
        auto button = box->addButton(activity->activityTitle().value_or(*type), AlertActionStyle::Default, true);
        button->addTarget(
            [weak, type = *type](Control&) {
                if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock()))
                    self->chooseActivity(type);
            },
            ControlEventTouchUpInside);
    }
    // Of the platform's own activities, copying stays on this machine: it is
    // offered for items with text, and puts their text on the pasteboard.
    if (std::find(offered.begin(), offered.end(), ActivityType::kCopyToPasteboard) != offered.end() &&
        !textOfItems().empty()) {
        auto copy = box->addButton(std::string("Copy"), AlertActionStyle::Default, true);
        copy->addTarget(
            [weak](Control&) {
                if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->copyItems();
            },
            ControlEventTouchUpInside);
    }
    // Cancel dismisses through the presenter, and does nothing while the sheet itself presents an
    // activity's controller.
    auto cancel = box->addButton(std::string("Cancel"), AlertActionStyle::Cancel, true);
    cancel->addTarget(
        [weak](Control&) {
            auto self = weak.lock();
            if (!self || self->presentedViewController()) return;
            if (auto presenter = self->presentingViewController()) presenter->dismissViewController(true);
        },
        ControlEventTouchUpInside);
    setView(std::make_shared<ShareSheetView>(box));
    // The box's natural height sets the popover's size.
    setPreferredContentSize(box->popoverSize());
}

std::string ActivityViewController::textOfItems() const {
    // Non-string and empty items are skipped: the items "a", a number, "" and "b" give "a\nb".
    std::vector<std::string> texts;
    for (const Value& item : activityItems_)
        if (const std::string* text = item.asString(); text && !text->empty()) texts.push_back(*text);
    std::string joined;
    for (const auto& text : texts) joined += (joined.empty() ? "" : "\n") + text;
    return joined;
}

void ActivityViewController::copyItems() {
    // Ignored while an activity's controller is shown over the sheet.
    if (presentedViewController()) return;
    Pasteboard::generalPasteboard().setString(textOfItems());
    if (auto presenter = presentingViewController()) presenter->dismissViewController(true);
}

void ActivityViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Recorded on every appearance, not just the first. The anchor is kept only when the sheet is
    // a popover anchored at a bar button item.
    Offer offer{activityItems_, offeredActivityTypes(), excludedActivityTypes_, nullptr};
    if (auto popover = popoverPresentationController()) offer.anchorBarButtonItem = popover->barButtonItem();
    offers().push_back(std::move(offer));
}

const std::vector<ActivityViewController::Offer>& ActivityViewController::recordedOffers() {
    return offers();
}

void ActivityViewController::resetRecording() {
    offers().clear();
}

/*
 * Builds and runs the settings screen, whose scene is registered in code in the main storyboard
 * together with the screens it pushes. The scene loader fills fixed static sections and hands two
 * cells back to the controller, which depends on them from viewDidLoad onward. The cloud-storage
 * row is redrawn from three flags (isBusy_, isCloudAvailable_, isUsingCloudStorage_) by
 * updateICloudCell, which builds a new switch each time. Storage changes go to a weakly held
 * delegate through startMove, and the delegate's callbacks clear the busy flag and redraw. The
 * contact row sends plain feedback on a single tap and feedback with diagnostics on a double tap.
 */
#include "app/shell/SettingsTableViewController.h"

#include <algorithm>

#include "app/remote/RemoteControlUIViewController.h"
#include "app/shell/DiagnosticsTableViewController.h"
#include "app/shell/FIAppDelegate.h"
#include "app/shell/UserGuideTableViewController.h"
#include "app/views/FIHelpContentViewController.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"
#include "platform/net/ServiceHost.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/LayoutConstraint.h"

namespace {

constexpr const char* kMainStoryboardName = "Main";

// Cells are made with no reuse identifier, since they belong to static sections and are never
// dequeued.
std::shared_ptr<TableViewCell> makeCell(TableViewCellStyle style, const std::string& title,
                                        TableViewCellAccessoryType accessory = TableViewCellAccessoryType::None) {
    auto cell = std::make_shared<TableViewCell>(style, std::nullopt);
    cell->textLabel()->setText(title);
    cell->setAccessoryType(accessory);
    return cell;
}

// The settings scene: its rows, titles and footers.
void loadSettingsScene(SettingsTableViewController& controller, std::shared_ptr<TableViewCell>& iCloudCell,
                       std::shared_ptr<TableViewCell>& contactCell) {
    // The frame only seeds the view; the real size comes when the view is laid out.
    controller.setView(std::make_shared<TableView>(Rect(0, 0, 390, 844), TableViewStyle::Grouped));
    controller.setTitle("Settings");

    auto remote =
        makeCell(TableViewCellStyle::Default, "Remote Control", TableViewCellAccessoryType::DisclosureIndicator);
    // The Value1 style provides the detail label that updateICloudCell fills with the
    // not-signed-in text; selection is off because the switch handles the interaction.
    iCloudCell = makeCell(TableViewCellStyle::Value1, "Keep Decks in iCloud");
    iCloudCell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto guide = makeCell(TableViewCellStyle::Default, "User Guide", TableViewCellAccessoryType::DisclosureIndicator);
    contactCell = makeCell(TableViewCellStyle::Default, "Contact Support");
    auto diagnostics =
        makeCell(TableViewCellStyle::Default, "Diagnostics", TableViewCellAccessoryType::DisclosureIndicator);
    // Because the diagnostics row carries its own segue, didSelectRowAtIndexPath leaves it alone.
    diagnostics->setSelectionSegueIdentifier(
        std::string(SettingsTableViewController::rawValue(SettingsSegueIdentifier::ShowDiagnosticsSegue)));
    auto mac = makeCell(TableViewCellStyle::Default, "Memorant for Mac");
    auto windows = makeCell(TableViewCellStyle::Default, "Memorant for Windows");

    // The section order fixes the indexes used elsewhere: 0 Remote, 1 Storage, 2 Help and 3
    // Companion Apps, both in didSelectRowAtIndexPath and in willDisplayFooterView, where the
    // "DEVICE" and "Version" footers are rewritten.
    controller.setStaticSections({
        {"Remote",
         {remote},
         "Study on your computer and turn the cards from this DEVICE. Open the companion app on the computer "
         "first."},
        {"Storage",
         {iCloudCell},
         "With iCloud your decks are kept in iCloud Drive. Switching it off asks what happens to the decks on this "
         "device."},
        {"Help",
         {guide, contactCell, diagnostics},
         "Double-tap Contact Support to send the support team diagnostics with your mail."},
        {"Companion Apps", {mac, windows}, "Version"},
    });
}

// A missing key, or a value that is not a string, gives "n/a".
std::string infoStringOrNA(const std::string& key) {
    const Value& value = Bundle::main().objectForInfoDictionaryKey(key);
    const std::string* text = value.asString();
    return text ? *text : "n/a";
}

}  // namespace

// --- The storyboard ---

void SettingsTableViewController::addScenes(Storyboard& storyboard) {
    // The loader writes into iCloudTableViewCell_ and contactSupportCell_, which must be set
    // before viewDidLoad runs.
    storyboard.addScene<SettingsTableViewController>(kSceneIdentifier, [](SettingsTableViewController& controller) {
        loadSettingsScene(controller, controller.iCloudTableViewCell_, controller.contactSupportCell_);
    });
    // Both segues push; the diagnostics segue is performed by its cell, the user guide segue from
    // didSelectRowAtIndexPath.
    storyboard.addSegue(kSceneIdentifier, std::string(rawValue(SegueIdentifier::ShowUserGuideSegue)),
                        UserGuideTableViewController::kSceneIdentifier, StoryboardSegueKind::Push);
    storyboard.addSegue(kSceneIdentifier, std::string(rawValue(SegueIdentifier::ShowDiagnosticsSegue)),
                        kDiagnosticsSceneIdentifier, StoryboardSegueKind::Push);

    // The destination scenes are registered here as well, so that both segues find their screens.
    UserGuideTableViewController::addScene(storyboard, FIHelpContentViewController::kSceneIdentifier);
    storyboard.addScene<FIHelpContentViewController>(FIHelpContentViewController::kSceneIdentifier);
    DiagnosticsTableViewController::addScene(storyboard, kDiagnosticsSceneIdentifier);
}

namespace {

// The settings scene and what it leads to; the deck library's extension
// ("DeckLibrary") adds only its segue to this scene.
const bool kSettingsScenesRegistered =
    (Storyboard::extendStoryboard(kMainStoryboardName, "Settings", SettingsTableViewController::addScenes), true);

}  // namespace

// --- Lifecycle ---

void SettingsTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The recognizer holds the controller only weakly; the cell keeps the recognizer, and the
    // controller owns the cell's view, so a strong capture would form a cycle.
    auto doubleTap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<SettingsTableViewController>(weak.lock()))
            self->_contactTheDeveloperIncludeDiagnostics(recognizer.shared_from_this());
    });
    // Two taps are required, so a single tap is still an ordinary row selection that sends
    // feedback without diagnostics.
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->setDelaysTouchesBegan(true);
    // A missing cell means the scene was not loaded through loadSettingsScene, so this throws
    // rather than silently losing the double tap.
    if (!contactSupportCell_) throw FCInternalException("The contact-support cell is not connected");
    contactSupportCell_->addGestureRecognizer(doubleTap);
}

void SettingsTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
    // The row is rebuilt on each appearance so that it reflects flags changed while the screen was
    // hidden.
    updateICloudCell();
}

// --- The iCloud row ---

std::shared_ptr<Switch> SettingsTableViewController::makeSwitch() {
    auto toggle = std::make_shared<Switch>();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Every value change of the switch goes to _cloudSwitchChanged; the weak capture avoids a
    // cycle through the control's target.
    toggle->addTarget(
        [weak](Control& sender) {
            if (auto self = std::static_pointer_cast<SettingsTableViewController>(weak.lock()))
                self->_cloudSwitchChanged(std::static_pointer_cast<Switch>(sender.shared_from_this()));
        },
        ControlEventValueChanged);
    toggle->setTranslatesAutoresizingMaskIntoConstraints(false);
    return toggle;
}

std::shared_ptr<View> SettingsTableViewController::makeSwitchAccessoryView() {
    auto toggle = makeSwitch();
    const Size size = toggle->intrinsicContentSize();
    // The container is 8 points wider than the switch to leave a leading gap; a 51 by 31 switch
    // gives a 59 by 31 container.
    auto container = std::make_shared<View>(Rect(0, 0, size.width + 8, size.height));
    container->addSubview(toggle);
    toggle->setFrame(Rect(8, 0, size.width, size.height));
    const std::map<std::string, std::shared_ptr<View>> views{{"switchControl", toggle}};
    for (const char* format : {"H:|-8-[switchControl]|", "V:|[switchControl]|"})
        LayoutConstraint::activateConstraints(LayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));
    iCloudSwitch_ = toggle;
    // Clearing the spinner keeps it from still pointing at the spinner of an earlier busy
    // accessory.
    progressSpinner_ = nullptr;
    return container;
}

std::shared_ptr<View> SettingsTableViewController::makeBusySwitchAccessoryView() {
    auto toggle = makeSwitch();
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    const Size switchSize = toggle->intrinsicContentSize();
    const Size spinnerSize = spinner->intrinsicContentSize();
    const double height = std::max(switchSize.height, spinnerSize.height);
    // The width is the spinner plus an 8-point gap plus the switch, and the height the taller of
    // the two; a 20 by 20 spinner and a 51 by 31 switch give 79 by 31.
    auto container = std::make_shared<View>(Rect(0, 0, switchSize.width + 8 + spinnerSize.width, height));
    container->addSubview(spinner);
    container->addSubview(toggle);
    spinner->setFrame(Rect(0, 0, spinnerSize.width, height));
    toggle->setFrame(Rect(spinnerSize.width + 8, 0, switchSize.width, height));
    const std::map<std::string, std::shared_ptr<View>> views{{"progressControl", spinner}, {"switchControl", toggle}};
    for (const char* format :
         {"H:|[progressControl]-8-[switchControl]|", "V:|[progressControl]|", "V:|[switchControl]|"})
        LayoutConstraint::activateConstraints(LayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));
    iCloudSwitch_ = toggle;
    progressSpinner_ = spinner;
    return container;
}

// A new accessory and switch are built on each call, replacing iCloudSwitch_, so any state must
// come from the flags rather than the old switch.
void SettingsTableViewController::updateICloudCell() {
    std::shared_ptr<View> accessory;
    if (!isBusy_) {
        accessory = makeSwitchAccessoryView();
        // When idle, the switch is enabled only if the cloud is available; while busy it is always
        // disabled.
        iCloudSwitch_->setEnabled(isCloudAvailable_);
    } else {
        accessory = makeBusySwitchAccessoryView();
        iCloudSwitch_->setEnabled(false);
        progressSpinner_->startAnimating();
    }
    // Without the cell, only the switch state is set.
    if (iCloudTableViewCell_) {
        iCloudTableViewCell_->setAccessoryView(accessory);
        iCloudTableViewCell_->detailTextLabel()->setText(
            isCloudAvailable_ ? std::string() : Bundle::main().localizedString("iCloudNotSignedIn", "Not signed in"));
    }
    // The switch shows on only when cloud storage is both chosen and available, and it is set
    // without animation.
    iCloudSwitch_->setOn(isUsingCloudStorage_ && isCloudAvailable_, false);
}

void SettingsTableViewController::startMove(
    std::function<void(SettingsViewControllerDelegate&, std::weak_ptr<SettingsTableViewController>)> move) {
    // The busy state is drawn before the delegate is called; if the delegate calls back at once,
    // the row is simply drawn again.
    isBusy_ = true;
    updateICloudCell();
    // Without a delegate the row shows the change, and nothing moves.
    if (auto delegate = delegate_.lock())
        move(*delegate, std::static_pointer_cast<SettingsTableViewController>(shared_from_this()));
}

// The sender is used if it is a switch; otherwise the current switch stands in, and with neither
// nothing happens.
void SettingsTableViewController::_cloudSwitchChanged(const AnyObject& sender) {
    auto toggle = sender.as<Switch>();
    if (!toggle) toggle = iCloudSwitch_;
    if (!toggle) return;
    if (toggle->isOn()) {
        // Turning on changes the flag at once and needs no confirmation; the delegate's callback
        // only ends the busy state.
        isUsingCloudStorage_ = true;
        startMove([](SettingsViewControllerDelegate& delegate, std::weak_ptr<SettingsTableViewController> weak) {
            delegate.switchToCloudStorage([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->isBusy_ = false;
                self->updateICloudCell();
            });
        });
        return;
    }

    // Turning off first asks what happens to the decks on this device; the flag changes only once
    // the user picks an action.
    const Bundle& bundle = Bundle::main();
    const std::string model = Device::current().model();
    auto alert = AlertController::alertControllerWithTitle(
        bundle.localizedString("NotUsingiCloudTitle", "Not Using iCloud"),
        stringWithFormat(bundle.localizedString("NotUsingiCloudMessageFormat",
                                                "What would you like to do with the decks currently on this %@?"),
                         model),
        AlertControllerStyle::Alert);
    std::weak_ptr<SettingsTableViewController> weak =
        std::static_pointer_cast<SettingsTableViewController>(shared_from_this());
    alert->addAction(AlertAction::actionWithTitle(
        stringWithFormat(bundle.localizedString("KeepCopyOnDeviceActionFormat", "Keep a Copy on My %@"), model),
        AlertActionStyle::Default, [weak](AlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            self->isUsingCloudStorage_ = false;
            self->startMove(
                [](SettingsViewControllerDelegate& delegate, std::weak_ptr<SettingsTableViewController> weakSelf) {
                    delegate.switchToLocalStorageCopyingCloudDocuments([weakSelf](bool usingCloudStorage) {
                        auto screen = weakSelf.lock();
                        if (!screen) return;
                        screen->isBusy_ = false;
                        // The callback reports the resulting mode, which replaces the false set
                        // when the action was chosen; true means the deck library stayed in the
                        // cloud.
                        screen->isUsingCloudStorage_ = usingCloudStorage;
                        screen->updateICloudCell();
                    });
                });
        }));
    alert->addAction(AlertAction::actionWithTitle(
        stringWithFormat(bundle.localizedString("DeleteFromDeviceActionFormat", "Delete from My %@"), model),
        AlertActionStyle::Default, [weak](AlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            // The evicting path gets no result back, so the flag stays false after its callback.
            self->isUsingCloudStorage_ = false;
            self->startMove(
                [](SettingsViewControllerDelegate& delegate, std::weak_ptr<SettingsTableViewController> weakSelf) {
                    delegate.switchToLocalStorageEvictingCloudDocuments([weakSelf] {
                        auto screen = weakSelf.lock();
                        if (!screen) return;
                        screen->isBusy_ = false;
                        screen->updateICloudCell();
                    });
                });
        }));
    // The switch is captured weakly because updateICloudCell may have replaced it by the time the
    // action runs.
    std::weak_ptr<Switch> weakSwitch = toggle;
    alert->addAction(
        AlertAction::actionWithTitle(bundle.localizedString("ContinueUsingiCloudAction", "Continue Using iCloud"),
                                     AlertActionStyle::Default, [weakSwitch](AlertAction&) {
                                         // Continuing only turns the switch back on; the flags
                                         // stay as they were and no move starts.
                                         if (auto control = weakSwitch.lock()) control->setOn(true, true);
                                     }));
    // The alert has no cancel action, so it can end only through one of its three actions.
    presentViewController(alert, true);
}

// --- Rows ---

void SettingsTableViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The Storage section (1) is not handled, since its row works through its switch.
    switch (indexPath.section) {
        case 0:
            presentRemoteControl();
            break;
        case 2:
            // The user guide row passes its cell as the sender; prepareForSegue ignores the
            // sender.
            if (indexPath.row == 0)
                performSegueWithIdentifier(std::string(rawValue(SegueIdentifier::ShowUserGuideSegue)),
                                           tableView.cellForRowAtIndexPath(indexPath));
            else if (indexPath.row == 1)
                _contactTheDeveloper(tableView.cellForRowAtIndexPath(indexPath));
            // The diagnostics row performs its segue by itself.
            break;
        case 3:
            if (indexPath.row == 0)
                openLink("CompanionAppURL", companionAppURLString());
            else
                openLink("WindowsCompanionAppURL", windowsCompanionAppURLString());
            break;
        default:
            break;
    }
    // Every selected row is deselected, including those that did nothing.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void SettingsTableViewController::presentRemoteControl() {
    RemoteControlUIViewController::presentFrom(*this);
}

std::string SettingsTableViewController::companionAppURLString() {
    // The string table's value is used when present; otherwise the link is built from
    // serviceHost().
    return Bundle::main().localizedString("CompanionAppURL", "http://" + serviceHost() + "/");
}

std::string SettingsTableViewController::windowsCompanionAppURLString() {
    return Bundle::main().localizedString("WindowsCompanionAppURL", "http://" + serviceHost() + "/windows/");
}

void SettingsTableViewController::openLink(const std::string& key, const std::string& text) {
    // A value that is no absolute URL is a fault of the string table: the
    // row opens nothing rather than something else.
    auto url = URL::URLWithString(text);
    // Both unparsable strings and relative ones, which have no scheme, are rejected here.
    if (!url || !url->scheme()) {
        TWLogWarning("The link \"%@\" is not a URL: %@", key, text);
        return;
    }
    Application::shared().openURL(*url);
}

void SettingsTableViewController::_contactTheDeveloper(const AnyObject& /*sender*/) {
    // The single-tap row path sends feedback without diagnostics; the double tap set up in
    // viewDidLoad includes them.
    FIAppDelegate::shared()->sendFeedbackEmail();
}

void SettingsTableViewController::_contactTheDeveloperIncludeDiagnostics(const AnyObject& /*sender*/) {
    FIAppDelegate::shared()->sendFeedbackEmailIncludingDiagnosticsData();
}

// --- Footers ---

void SettingsTableViewController::willDisplayFooterView(TableView& /*tableView*/, View& view, std::int64_t section) {
    // Views that are not header-footer views are left as they are.
    auto* footer = dynamic_cast<TableViewHeaderFooterView*>(&view);
    if (!footer) return;
    const auto& label = footer->textLabel();
    if (section == 0) {
        // The "DEVICE" placeholder in the Remote footer is replaced with the device's model name.
        label->setText(stringByReplacingOccurrences(label->text().value_or(""), "DEVICE", Device::current().model()));
    } else if (section == 3) {
        // The footer text is replaced entirely; with both keys missing it reads "Version n/a
        // (n/a)".
        label->setText("Version " + infoStringOrNA("CFBundleShortVersionString") + " (" +
                       infoStringOrNA("CFBundleVersion") + ")");
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFont(Font::smallSystemFontSize()));
    }
}

// --- Segues ---

void SettingsTableViewController::prepareForSegue(StoryboardSegue& segue, const AnyObject& /*sender*/) {
    switch (segueIdentifier(segue)) {
        case SegueIdentifier::ShowUserGuideSegue: {
            auto guide = std::dynamic_pointer_cast<UserGuideTableViewController>(segue.destinationViewController());
            // Any other destination for this segue is treated as an internal error.
            if (!guide) throw FCInternalException("The user guide segue leads to another screen");
            // Without the help contents file the guide opens with nothing loaded, and only a
            // warning is logged.
            if (auto path = Bundle::main().pathForResource("HelpContents", "plist"))
                guide->loadEntries(URL::fileURLWithPath(*path));
            else
                TWLogWarning("The help contents are missing from the app's resources");
            break;
        }
        case SegueIdentifier::ShowDiagnosticsSegue:
            // The diagnostics screen needs no setup before it appears.
            break;
    }
}

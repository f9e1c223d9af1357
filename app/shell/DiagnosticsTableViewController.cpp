/*
 * Builds and runs the diagnostics screen: a grouped static table of three rows plus a footer
 * button, all created in code when the storyboard scene is instantiated. viewDidLoad attaches a
 * switch to the first cell, which mirrors and drives DiagnosticsController's debug-message
 * collection. Row taps are routed by section and row to the backtrace alert or the mail report.
 * The controller is its own mail-compose delegate and dismisses the composer when it finishes.
 * Switch and button handlers hold the controller weakly, so they do nothing once it is gone.
 */
#include "app/shell/DiagnosticsTableViewController.h"

#include <cstdio>
#include <exception>
#include <limits>

#include "app/shell/DiagnosticsController.h"
#include "app/shell/FIAppDelegate.h"
#include "app/views/FISystemInfo.h"
#include "app/views/StandaloneAlertController.h"
#include "model/TWLogger.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/Label.h"

namespace {

std::string infoStringOrUnknown(const std::string& key) {
    const std::string* text = Bundle::main().objectForInfoDictionaryKey(key).asString();
    return text ? *text : "???";
}

// Ends the process as an exception nothing catches would: the exception is
// current when the terminate handler (the crash service's) runs, so the
// report names it. No caller's catch can keep the app alive.
[[noreturn]] void raiseUncaughtException(const NamedException& exception) noexcept {
    std::rethrow_exception(std::make_exception_ptr(exception));
}

// A fresh default-style cell with no reuse identifier, since the static table holds its cells
// directly instead of dequeuing them.
std::shared_ptr<TableViewCell> makeCell(const std::string& title) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
    cell->textLabel()->setText(title);
    return cell;
}

}  // namespace

// Registers a factory for this scene that builds the whole view hierarchy of each instantiated
// controller. It must set collectDiagnosticsCell_ before viewDidLoad runs, because viewDidLoad
// throws without it.
void DiagnosticsTableViewController::addScene(Storyboard& storyboard, const std::string& sceneIdentifier) {
    storyboard.addScene<DiagnosticsTableViewController>(
        sceneIdentifier, [](DiagnosticsTableViewController& controller) {
            auto table = std::make_shared<TableView>(Rect(0, 0, 390, 844), TableViewStyle::Grouped);
            controller.setView(table);
            controller.setTitle("Diagnostics");
            controller.collectDiagnosticsCell_ = makeCell("Collect Debug Messages");
            controller.collectDiagnosticsCell_->setSelectionStyle(TableViewCellSelectionStyle::None);
            auto backtrace = makeCell("Generate Backtrace");
            auto report = makeCell("Send Diagnostics Report");
            // The order of sections and cells here fixes the index paths that
            // didSelectRowAtIndexPath tests: (0,1) is the backtrace cell and (1,0) the report
            // cell. Reordering cells here means changing that method too.
            controller.setStaticSections({
                {"Debug Messages",
                 {controller.collectDiagnosticsCell_, backtrace},
                 "Switch this on only when support asks you to. The app then writes more detail into its log until you "
                 "switch it off. A backtrace quits the app; send the crash report at the next start."},
                {"Report",
                 {report},
                 "Mails the app's log, its latest messages and an overview of your decks to the support team."},
            });

            auto footer = std::make_shared<View>(Rect(0, 0, 390, 64));
            auto button = std::make_shared<Button>(ButtonType::System);
            button->setFrame(Rect(16, 12, 358, 40));
            button->setTitle("Recreate the iCloud Documents Folder", ControlStateNormal);
            // Captured weakly so the button, which the controller's view owns, does not keep the
            // controller alive through its handler. The static cast back to this class holds
            // because this scene only ever makes this class.
            std::weak_ptr<ViewController> weak = controller.weak_from_this();
            button->addTarget(
                [weak](Control& sender) {
                    if (auto self = std::static_pointer_cast<DiagnosticsTableViewController>(weak.lock()))
                        self->recreateDocumentsFolder(sender.shared_from_this());
                },
                ControlEventTouchUpInside);
            footer->addSubview(button);
            table->setTableFooterView(footer);
            // The footer view also holds the button; this member only exposes it through
            // recreateDocumentsFolderButton().
            controller.recreateDocumentsFolderButton_ = button;
        });
}

// --- The switch ---

void DiagnosticsTableViewController::viewDidLoad() {
    // The base runs first, so the table is set up before the accessory view is attached.
    TableViewController::viewDidLoad();
    auto toggle = std::make_shared<Switch>();
    std::weak_ptr<ViewController> weak = weak_from_this();
    toggle->addTarget(
        [weak](Control& sender) {
            if (auto self = std::static_pointer_cast<DiagnosticsTableViewController>(weak.lock()))
                self->collectDiagnosticsSwitchAction(std::static_pointer_cast<Switch>(sender.shared_from_this()));
        },
        ControlEventValueChanged);
    // The switch starts from the shared controller's current state, so it shows "on" when
    // collection was already running from an earlier launch.
    toggle->setOn(DiagnosticsController::shared().isCollectingDebugMessages());
    // Thrown when the addScene factory did not run for this instance, for example for a controller
    // made by the constructor alone.
    if (!collectDiagnosticsCell_) throw FCInternalException("The collect-diagnostics cell is not connected");
    collectDiagnosticsCell_->setAccessoryView(toggle);
}

void DiagnosticsTableViewController::collectDiagnosticsSwitchAction(const AnyObject& sender) {
    // A sender that is not a Switch is ignored, and collection stays as it was.
    auto toggle = sender.as<Switch>();
    if (!toggle) return;
    if (toggle->isOn())
        DiagnosticsController::shared().startCollectingDebugMessages();
    else
        DiagnosticsController::shared().stopCollectingDebugMessages();
}

// --- Rows ---

void DiagnosticsTableViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The collect cell (0,0) has no selection style, and its switch takes its own input. Tapping
    // that cell only reaches the deselection below.
    if (indexPath.section == 0 && indexPath.row == 1)
        showBacktraceAlert();
    else if (indexPath.section == 1 && indexPath.row == 0)
        sendDiagnosticsReport();
    // Runs for every row, whichever branch was taken.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// --- The report ---

std::string DiagnosticsTableViewController::diagnosticsReportSubject() {
    // Example: with the name "Decks", version "2.1" and the default localization, the subject is
    // "Decks Diagnostics Report [v2.1 iOS]".
    return infoStringOrUnknown("CFBundleName") + " " +
           Bundle::main().localizedString("DiagnosticsReportEmailSubject", "Diagnostics Report") + " [v" +
           infoStringOrUnknown("CFBundleShortVersionString") + " iOS]";
}

std::string DiagnosticsTableViewController::diagnosticsReportBody() {
    // The three leading newlines leave room above the "---" separator for the user's own text.
    return "\n\n\n---\n" + FISystemInfo::systemInfo() +
           "\nApp version: " + infoStringOrUnknown("CFBundleShortVersionString") + "\n";
}

void DiagnosticsTableViewController::sendDiagnosticsReport() {
    const Bundle& bundle = Bundle::main();
    // Checked before any composer is made. Without a configured account, the user sees only this
    // alert and nothing else happens.
    if (!MailComposeViewController::canSendMail()) {
        auto alert = std::make_shared<AlertView>(
            bundle.localizedString("DiagnosticsMailNotConfiguredTitle", "Mail is not configured"),
            bundle.localizedString("DiagnosticsMailNotConfiguredMessage",
                                   "Please configure Mail first so that you can send and receive emails."),
            "OK");
        alert->show();
        return;
    }
    auto composer = MailComposeViewController::make();
    // make can still return null after canSendMail passed. Then only a warning is logged and no
    // alert is shown.
    if (!composer) {
        TWLogWarning("No mail composer for the diagnostics report");
        return;
    }
    // The cast succeeds because this class derives from MailComposeViewControllerDelegate. The
    // composer then reports back through mailComposeControllerDidFinish.
    composer->setMailComposeDelegate(std::dynamic_pointer_cast<MailComposeViewControllerDelegate>(shared_from_this()));
    composer->setSubject(diagnosticsReportSubject());
    composer->setToRecipients({FIAppDelegate::supportEmailAddress()});
    composer->setMessageBody(diagnosticsReportBody(), false);

    // shared() returns the launched delegate, or a standalone one when none has launched, so the
    // statistics call always has a receiver.
    composer->addAttachmentData(dataFromString(FIAppDelegate::shared()->_debugDocumentStatistics()), "text/plain",
                                "deck-stats.txt");
    // What the app wrote last may still wait in standard error's buffer.
    std::fflush(stderr);
    // With the largest possible count as the limit no tail is cut, so the whole file is attached.
    // A failed read drops only this attachment; the other two still go.
    if (auto log = DiagnosticsController::readLastCharactersOfFile(FIAppDelegate::logFilePath(),
                                                                   std::numeric_limits<std::uint64_t>::max()))
        composer->addAttachmentData(dataFromString(*log), "text/plain", "applicationlog.txt");
    composer->addAttachmentData(dataFromString(DiagnosticsController::messageBacklogText()), "text/plain",
                                "messagebacklog.txt");
    // Shown modally from this controller and dismissed only in mailComposeControllerDidFinish.
    presentViewController(composer, true);
}

void DiagnosticsTableViewController::mailComposeControllerDidFinish(MailComposeViewController& /*controller*/,
                                                                    MailComposeResult /*result*/,
                                                                    const std::optional<Error>& /*error*/) {
    // Dismisses for every outcome (sent, saved, cancelled or failed); neither result nor error is
    // examined.
    dismissViewController(true);
}

// --- The backtrace ---

void DiagnosticsTableViewController::showBacktraceAlert() {
    const Bundle& bundle = Bundle::main();
    // Each localized string falls back to its default text when the bundle has no entry for the
    // key.
    auto alert = AlertController::alertControllerWithTitle(
        bundle.localizedString("BacktraceAlertTitle", "Careful: Unsaved Data Will Be Lost"),
        bundle.localizedString("BacktraceAlertMessage",
                               "Only generate a backgrace if you have been asked to by Support.\n\nIf you proceed, the "
                               "app will quit without saving changes. Re-open the app and submit the crash report "
                               "when asked. Thank you."),
        AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle(
        bundle.localizedString("BacktraceAlertGenerate", "Generate"), AlertActionStyle::Destructive, [](AlertAction&) {
            raiseUncaughtException(
                NamedException("Generated_Backtrace on: " + Device::current().name(), "DIAGNOSTICSREPORT"));
        }));
    // Cancel has no handler; choosing it only closes the alert.
    alert->addAction(
        AlertAction::actionWithTitle(bundle.localizedString("Cancel", "Cancel"), AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

// --- The Documents folder ---

void DiagnosticsTableViewController::recreateDocumentsFolder(const AnyObject& /*sender*/) {
    TWLogInfo("Recreating Documents folder in iCloud Drive");
    // Nullopt when the cloud container cannot be reached. Then the method returns without an
    // alert, so the user sees nothing happen.
    auto container = UbiquityContainer::URLForUbiquityContainerIdentifier(std::string(kCloudContainerIdentifier));
    if (!container) return;
    // The second argument marks the appended component as a directory.
    const std::string path = container->URLByAppendingPathComponent("Documents", true).path();
    FileManager& files = FileManager::defaultManager();
    // Any item at the path counts, a plain file as well as a folder, so an existing file there
    // also stops the recreation.
    if (files.fileExistsAtPath(path)) {
        TWLogInfo("Documents folder exists.");
        return;
    }
    const Bundle& bundle = Bundle::main();
    Error error;
    std::shared_ptr<StandaloneAlertController> alert;
    // No intermediate folders are made, so this fails when the container folder itself is missing,
    // and the error is filled in.
    if (files.createDirectoryAtPath(path, false, &error)) {
        TWLogInfo("Did recreate Documents folder.");
        alert = StandaloneAlertController::alertControllerWithTitle(
            bundle.localizedString("RecreatedDocumentsFolder", "Recreated Documents Folder"), std::nullopt,
            AlertControllerStyle::Alert);
    } else {
        TWLogWarning("Error recreating Documents folder: %@", error.description());
        alert = StandaloneAlertController::alertControllerWithTitle(
            bundle.localizedString("RecreatedDocumentsFolderError", "Error"), std::nullopt,
            AlertControllerStyle::Alert);
        // Only the failure alert offers this action. It opens the delegate's feedback mail with
        // diagnostics data and captures nothing from this controller.
        alert->addAction(AlertAction::actionWithTitle(
            bundle.localizedString("Contact Support", "Contact Support"), AlertActionStyle::Default,
            [](AlertAction&) { FIAppDelegate::shared()->sendFeedbackEmailIncludingDiagnosticsData(); }));
    }
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Cancel));
    // Replaced on each recreation and readable through recreateDocumentsFolderAlert(). It keeps a
    // reference to the alert while the alert shows in its own window.
    recreateDocumentsFolderAlert_ = alert;
    // A separate window lets the alert appear without going through this controller's
    // presentation.
    alert->showInSeparateWindow();
}

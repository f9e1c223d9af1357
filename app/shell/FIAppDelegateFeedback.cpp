// The feedback mail and the crash-report attachment of the application
// delegate.

#include <string_view>

#include "app/library/DeckLibraryConfigurator.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "app/shell/DiagnosticsController.h"
#include "app/shell/FCDirectoryLister.h"
#include "app/shell/FIAppDelegate.h"
#include "app/views/FISystemInfo.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/TWLogger.h"
#include "platform/analytics/Analytics.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/views/Window.h"

namespace {

// Caps on the diagnostics text: the mail backlog in UTF-16 units and the crash-report log in
// characters.
constexpr std::size_t kMaximumBacklogLengthInMail = 2000;
constexpr std::uint64_t kMaximumLogLengthInCrashReport = 100000;

// The backlog within the mail's length. A cut one ends after its last whole
// line, so no line runs on into what follows; a first line too long for the
// mail is cut where the length ends.
std::string backlogForMail(const std::string& backlog) {
    // Example: a 2500-unit backlog gives a 2000-unit prefix; if its last newline sits at byte
    // 1900, the text is resized to 1901 bytes, ending on that newline.
    std::string text = prefixWithinUTF16Length(backlog, kMaximumBacklogLengthInMail);
    // Equal sizes mean nothing was cut, so the backlog is kept whole even when it does not end
    // with a newline.
    if (text.size() == backlog.size()) return text;
    if (const auto lineEnd = text.rfind('\n'); lineEnd != std::string::npos) text.resize(lineEnd + 1);
    return text;
}

std::string infoString(const std::string& key) {
    return Bundle::main().objectForInfoDictionaryKey(key).stringValue("???");
}

// The parts of the subject "<name> <EmailFeedback> [v<version> iOS]".
struct FeedbackSubject {
    // Each FeedbackSubject reads the bundle when it is constructed, so the composer and the mailto
    // fallback build the same parts.
    std::string name = infoString("CFBundleName");
    std::string feedback = Bundle::main().localizedString("EmailFeedback", "Feedback");
    std::string version = infoString("CFBundleShortVersionString");

    std::string text() const {
        // Example: name "Cards", feedback "Feedback" and version "3.1" give "Cards Feedback [v3.1
        // iOS]".
        return stringWithFormat("%@ %@ %@", name, feedback, stringWithFormat("[v%@ iOS]", version));
    }
};

// Only letters, digits and "-._~" stay as they are: "&", "?", "=", "#",
// blanks and every byte beyond ASCII are escaped.
std::string percentEncodedComponent(std::string_view text) {
    // Built once on first use and shared by every later call.
    static const URLAllowedCharacters unreserved =
        URLAllowedCharacters::fromCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    // Example: "a b&c" becomes "a%20b%26c".
    return stringByAddingPercentEncoding(text, unreserved);
}

// The question at start whether to send the report of a crash (after
// "Generate Backtrace" too): its answer goes to the crash service.
class CrashReportQuestion : public AlertViewDelegate {
public:
    // The cancel button "Don't Send" comes first, so the one other button, "Send", has index 1;
    // any other index counts as don't send.
    static constexpr std::int64_t kSendIndex = 1;

    static void ask() {
        const Bundle& bundle = Bundle::main();
        auto alert = std::make_shared<AlertView>(
            bundle.localizedString("CrashReportAlertTitle", "Send Crash Report?"),
            bundle.localizedString("CrashReportAlertMessage",
                                   "Memorant quit unexpectedly the last time. Do you want to send the crash report "
                                   "so that support can fix the issue?"),
            bundle.localizedString("CrashReportAlertDontSend", "Don't Send"),
            std::vector<std::string>{bundle.localizedString("CrashReportAlertSend", "Send")});
        // The static slot keeps the delegate alive until a button is clicked; a second ask
        // replaces the earlier question.
        current() = std::make_shared<CrashReportQuestion>();
        alert->setDelegate(current());
        alert->show();
    }

    void alertViewClickedButtonAtIndex(AlertView&, std::int64_t buttonIndex) override {
        // The crash service gets the user's answer from here, after the handler below has already
        // returned.
        CrashReporting::shared().notifyWithUserConfirmation(buttonIndex == kSendIndex
                                                                ? CrashReporting::UserConfirmation::Send
                                                                : CrashReporting::UserConfirmation::DontSend);
        TWLogInfo("Crash report %@", buttonIndex == kSendIndex ? "sent" : "not sent");
        // Frees the delegate once the answer has been passed on.
        current().reset();
    }

private:
    static std::shared_ptr<CrashReportQuestion>& current() {
        static std::shared_ptr<CrashReportQuestion> question;
        return question;
    }
};

}  // namespace

std::string FIAppDelegate::supportEmailAddress() {
    return Bundle::main().objectForInfoDictionaryKey("FISupportEmailAddress").stringValue();
}

std::string FIAppDelegate::contactEmailAddress() {
    return Bundle::main().objectForInfoDictionaryKey("FIContactEmailAddress").stringValue();
}

void FIAppDelegate::startAnalyticsAndCrashReporting() {
    // weak_from_this is empty unless this delegate is owned by a shared_ptr.
    CrashReporting::shared().setDelegate(weak_from_this());
    CrashReporting::shared().setUserConfirmationHandler([](const std::vector<ErrorReport>&) {
        // The alert shows once the launch has put the app's window up.
        DispatchQueue::main().async([] { CrashReportQuestion::ask(); });
        // The handler returns true at once; the answer comes later from the alert, through
        // notifyWithUserConfirmation.
        return true;
    });
    AnalyticsServices::start(Bundle::main().objectForInfoDictionaryKey("FIAnalyticsAppSecret").stringValue(),
                             {AnalyticsServiceKind::Analytics, AnalyticsServiceKind::Crashes});
}

void FIAppDelegate::sendFeedbackEmail() {
    _sendFeedbackEmailIncludeDiagnosticsData(false);
}

void FIAppDelegate::sendFeedbackEmailIncludingDiagnosticsData() {
    _sendFeedbackEmailIncludeDiagnosticsData(true);
}

void FIAppDelegate::_sendFeedbackEmailIncludeDiagnosticsData(bool includeDiagnostics) {
    const Bundle& bundle = Bundle::main();
    // With no mail account, the user sees only the alert: no composer opens and there is no mailto
    // fallback.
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
    // Only a composer that cannot be made falls back to a mailto URL, so that path carries no body
    // and no attachment.
    if (!composer) {
        _fallbackSendFeedbackEmail();
        return;
    }
    // The weak delegate makes mailComposeControllerDidFinish the point where the helper window is
    // released.
    composer->setMailComposeDelegate(weak_from_this());
    composer->setSubject(FeedbackSubject().text());
    // The choice of recipient is the only difference between the two kinds of mail before the body
    // is built.
    composer->setToRecipients({includeDiagnostics ? supportEmailAddress() : contactEmailAddress()});

    // The empty lines before the "---" separator leave room for the user's own text above the
    // system information.
    std::string body = "\n\n\n---\n" + FISystemInfo::systemInfo() +
                       stringWithFormat("\nApp version: %@\n", infoString("CFBundleShortVersionString"));
    if (includeDiagnostics) {
        // The backlog goes only into the diagnostics mail, after the version line.
        body += "\n\n" + backlogForMail(DiagnosticsController::messageBacklogText());
    }
    composer->setMessageBody(body, false);
    if (includeDiagnostics) {
        // The deck statistics go as an attachment rather than in the body, so the body stays
        // short.
        composer->addAttachmentData(dataFromString(_debugDocumentStatistics()), "text/plain", "deck-stats.txt");
    }

    auto window = std::make_shared<Window>();
    window->setRootViewController(std::make_shared<ViewController>());
    // One level above alerts, so the composer shows even over an alert that is open.
    window->setWindowLevel(kWindowLevelAlert + 1.0);
    window->makeKeyAndVisible();
    // Holding the window here keeps it alive while the composer is up;
    // mailComposeControllerDidFinish releases it.
    alertHelperWindow_ = window;
    window->rootViewController()->presentViewController(composer, true);
}

void FIAppDelegate::_fallbackSendFeedbackEmail() {
    const FeedbackSubject subject;
    const std::string tag =
        stringWithFormat("%%5Bv%@%%20%@%%5D", percentEncodedComponent(subject.version), percentEncodedComponent("iOS"));
    const std::string text =
        stringWithFormat("mailto:%@?subject=%@%%20%@%%20%@",
                         stringByAddingPercentEncoding(contactEmailAddress(), URLAllowedCharacters::URLPathAllowed()),
                         percentEncodedComponent(subject.name), percentEncodedComponent(subject.feedback), tag);
    // If the text still does not parse as a URL, the failure is only logged and no mail app opens.
    if (auto url = URL::URLWithString(text)) {
        Application::shared().openURL(*url);
    } else {
        TWLogWarning("Could not make the feedback mail URL: %@", text);
    }
}

std::string FIAppDelegate::_debugDocumentStatistics() const {
    std::string text;
    // When the first controller is not the deck library, the storage is reported as the local
    // container.
    const bool usingCloud = std::dynamic_pointer_cast<DeckLibraryTableViewController>(deckLibraryViewController()) &&
                            DeckLibraryConfigurator::isUsingCloudStorage(deckLibrary());
    text += stringWithFormat("Signed in to iCloud: %@\n", _isCloudAvailable() ? "YES" : "NO");
    text += stringWithFormat("Using              : %@\n", usingCloud ? "iCloud container" : "Local container");
    text += "\n";
    const std::string extension = FIFlashcardsDocument::flashcardsDocumentFileExtension();
    // The listings follow a fixed order: Documents, the cloud container, the legacy cloud
    // container, then Application Support, each filtered by the deck extension.
    FIDirectoryLister::addDirectoryListing(URL::fileURLWithPath(AppContainer::documentsDirectory(), true), text,
                                           extension);
    FIDirectoryLister::addDirectoryListing(debugCloudContainerURL(), text, extension);
    FIDirectoryLister::addDirectoryListing(debugLegacyCloudContainerURL(), text, extension);
    FIDirectoryLister::addDirectoryListing(URL::fileURLWithPath(AppContainer::applicationSupportDirectory(), true),
                                           text, extension);
    return text;
}

std::string FIAppDelegate::_applicationLogForCrashManager() const {
    // Each call logs a fresh UUID.
    TWLogInfo("Preparing log messages for crash report: %@", UUID().UUIDString());
    auto log = DiagnosticsController::shared().readLastLogMessagesForCrashReportWithMaximumLength(
        kMaximumLogLengthInCrashReport);
    // "n/a" is returned when the diagnostics controller gives no log.
    return log ? *log : "n/a";
}

void FIAppDelegate::mailComposeControllerDidFinish(MailComposeViewController& /*controller*/,
                                                   MailComposeResult /*result*/,
                                                   const std::optional<Error>& /*error*/) {
    // The window is moved out and the member cleared first, so a repeated finish call finds no
    // window and returns early.
    std::shared_ptr<Window> window = std::move(alertHelperWindow_);
    alertHelperWindow_ = nullptr;
    if (!window || !window->rootViewController()) return;
    // The window stays until the composer has gone, then goes with it.
    window->rootViewController()->dismissViewController(true, [window] { window->setHidden(true); });
}

std::vector<ErrorAttachmentLog> FIAppDelegate::attachmentsWithCrashes(CrashReporting& /*crashes*/,
                                                                      const ErrorReport& /*errorReport*/) {
    // Every report gets the same single attachment, whatever the report or the service passed in.
    return {ErrorAttachmentLog::attachmentWithText(_applicationLogForCrashManager(), "backlog.txt")};
}

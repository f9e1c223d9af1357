/*
 * Tests the diagnostics screen: the switch that turns debug-message collection on and off, the
 * mailed report with its attachments, the deliberate crash reported at the next start, and
 * recreating the cloud Documents folder. show() builds the screen from the Main storyboard inside
 * a navigation controller and replaces the window's root each time. The fixture points cloud
 * containers at a temporary folder and saves the logger's backlog and level. TearDown stops
 * collection, dismisses alerts and restores the saved state. Log lines are checked by searching
 * the logger's backlog.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "app/shell/DiagnosticsController.h"
#include "app/shell/DiagnosticsTableViewController.h"
#include "app/shell/FIAppDelegate.h"
#include "app/shell/SettingsTableViewController.h"
#include "app/views/FISystemInfo.h"
#include "app/views/StandaloneAlertController.h"
#include "model/TWLogger.h"
#include "platform/analytics/Analytics.h"
#include "platform/analytics/CrashReporting.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/Window.h"
#include "support/TestBundle.h"
#include "support/UIDriver.h"

namespace {

using memorant_test::drainMainLoop;

class DiagnosticsScreenTest : public memorant_test::UITest {
protected:
    void SetUp() override {
        // Saved before any test changes them, so TearDown can put the logger back.
        savedBacklog = logger.messageBacklog();
        savedLevel = logger.maxLogLevel();
        UbiquityContainer::setContainersRoot(containers.str());
    }
    void TearDown() override {
        // Collection is stopped before the saved level is restored, since stopping resets the
        // level to the one it saved; the other order would overwrite the restored value.
        DiagnosticsController::shared().stopCollectingDebugMessages();
        // Both kinds of alert are closed, then one second passes so dismissals finish before the
        // global state is restored.
        for (const auto& alert : AlertView::visibleAlertViews()) alert->dismissWithClickedButtonIndex(0, false);
        if (auto alert = UIDriver::presentedAlert()) UIDriver::tapAlertAction(*alert, "OK");
        advance(1);
        MailComposeViewController::setCanSendMail(false);
        UbiquityContainer::setContainersRoot("");
        logger.setMessageBacklog(savedBacklog);
        logger.setMaxLogLevel(savedLevel);
        Device::current().setName(std::nullopt);
        Bundle::setMainResourcePath("");
        window->setHidden(true);
        UITest::TearDown();
    }

    // Each call makes a new screen, so calling it again reads the current collection state afresh.
    // EXPECT rather than ASSERT because the helper returns a value.
    std::shared_ptr<DiagnosticsTableViewController> show() {
        screen = Storyboard::storyboardWithName("Main")->instantiate<DiagnosticsTableViewController>(
            SettingsTableViewController::kDiagnosticsSceneIdentifier);
        EXPECT_NE(nullptr, screen);
        window->setRootViewController(std::make_shared<NavigationController>(screen));
        window->makeKeyAndVisible();
        drainMainLoop();
        return screen;
    }
    std::shared_ptr<Switch> collectSwitch() {
        // Null when the cell's accessory view is not a Switch.
        return std::dynamic_pointer_cast<Switch>(screen->collectDiagnosticsCell()->accessoryView());
    }
    std::shared_ptr<MailComposeViewController> composer() {
        return std::dynamic_pointer_cast<MailComposeViewController>(screen->presentedViewController());
    }
    // True if any backlog line contains the text anywhere.
    bool logged(const std::string& text) {
        for (const auto& line : logger.messageBacklog())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string documentsPath() const {
        return containers.file(DiagnosticsTableViewController::kCloudContainerIdentifier) + "/Documents";
    }

    TWLogger& logger = TWLogger::sharedInstance();
    std::vector<std::string> savedBacklog;
    // Only a starting value; SetUp overwrites it with the logger's real level.
    std::uint32_t savedLevel = 2;
    memorant_test::TempDir containers;
    std::shared_ptr<DiagnosticsTableViewController> screen;
    std::shared_ptr<Window> window = std::make_shared<Window>();
};

TEST_F(DiagnosticsScreenTest, TheSwitchFollowsTheCollectionAndTurningItOffRestoresTheLevel) {
    show();
    ASSERT_NE(nullptr, collectSwitch());
    EXPECT_FALSE(collectSwitch()->isOn());

    // Level 1 before collecting starts, so the test can see it restored when collection stops.
    logger.setMaxLogLevel(1);
    DiagnosticsController::shared().startCollectingDebugMessages();
    show();
    EXPECT_TRUE(collectSwitch()->isOn()) << "opened while collecting";
    ASSERT_TRUE(UIDriver::tap(*collectSwitch()));
    EXPECT_FALSE(DiagnosticsController::shared().isCollectingDebugMessages());
    // Turning off restores the level saved at start and stores false in the defaults key.
    EXPECT_EQ(1u, logger.maxLogLevel());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(DiagnosticsController::collectDebugMessagesUserDefaultsKey));
    ASSERT_TRUE(UIDriver::tap(*collectSwitch()));
    EXPECT_TRUE(DiagnosticsController::shared().isCollectingDebugMessages());
    // Collecting raises the maximum log level to 3.
    EXPECT_EQ(3u, logger.maxLogLevel());

    // Only a switch switches.
    screen->collectDiagnosticsSwitchAction(std::make_shared<Button>());
    EXPECT_TRUE(DiagnosticsController::shared().isCollectingDebugMessages());
}

TEST_F(DiagnosticsScreenTest, TheReportCarriesTheStatisticsTheLogAndTheBacklogInOrder) {
    MailComposeViewController::setCanSendMail(true);
    const std::string logPath = FIAppDelegate::logFilePath();
    // The log folder is created first so the atomic write has a place for its file.
    FileManager::defaultManager().createDirectoryAtPath(stringByDeletingLastPathComponent(logPath), true);
    ASSERT_TRUE(writeStringAtomically("--- \n INFO| the whole log |\n", logPath));
    logger.setMessageBacklog({"newest", "older"});
    show();
    // Row {1, 0} sends the report; the row must be deselected once the composer is up.
    ASSERT_TRUE(UIDriver::tapRow(*screen->tableView(), {1, 0}));
    advance(1);
    auto mail = composer();
    ASSERT_NE(nullptr, mail);
    EXPECT_TRUE(screen->tableView()->indexPathsForSelectedRows().empty());
    EXPECT_EQ("Memorant Diagnostics Report [v2.0.0 iOS]", mail->subject());
    EXPECT_EQ(std::vector<std::string>{FIAppDelegate::supportEmailAddress()}, mail->toRecipients());
    EXPECT_FALSE(mail->isBodyHTML());
    // The body is three empty lines, a separator, the system info and the app version, as plain
    // text.
    EXPECT_EQ("\n\n\n---\n" + FISystemInfo::systemInfo() + "\nApp version: 2.0.0\n", mail->messageBody());
    const auto& attachments = mail->attachments();
    // The order is fixed: statistics, the log file, then the backlog joined with newlines in its
    // stored order, newest first.
    ASSERT_EQ(3u, attachments.size());
    EXPECT_EQ("deck-stats.txt", attachments[0].fileName);
    EXPECT_EQ(FIAppDelegate::shared()->_debugDocumentStatistics(), stringFromData(attachments[0].data));
    EXPECT_EQ("applicationlog.txt", attachments[1].fileName);
    EXPECT_EQ("--- \n INFO| the whole log |\n", stringFromData(attachments[1].data));
    EXPECT_EQ("messagebacklog.txt", attachments[2].fileName);
    EXPECT_EQ("newest\nolder", stringFromData(attachments[2].data));
    for (const auto& attachment : attachments) EXPECT_EQ("text/plain", attachment.mimeType);
    // Finishing with Sent dismisses the composer, leaving nothing presented.
    mail->finishWithResult(MailComposeResult::Sent);
    advance(1);
    EXPECT_EQ(nullptr, screen->presentedViewController());

    // Without a log file, and with the info dictionary's values missing.
    FileManager::defaultManager().removeItemAtPath(logPath);
    memorant_test::TestBundle bundle;
    Bundle::setMainResourcePath(bundle.dir.str());
    screen->sendDiagnosticsReport();
    advance(1);
    ASSERT_NE(nullptr, composer());
    EXPECT_EQ("??? Diagnostics Report [v??? iOS]", composer()->subject());
    EXPECT_NE(std::string::npos, composer()->messageBody().find("\nApp version: ???\n"));
    ASSERT_EQ(2u, composer()->attachments().size());
    EXPECT_EQ("deck-stats.txt", composer()->attachments()[0].fileName);
    EXPECT_EQ("messagebacklog.txt", composer()->attachments()[1].fileName);
    composer()->finishWithResult(MailComposeResult::Cancelled);
}

// Mail is unavailable here, as TearDown leaves it, so tapping the report row shows only an alert
// view and presents no composer.
TEST_F(DiagnosticsScreenTest, WithoutAMailAccountOnlyTheAlertAppears) {
    show();
    ASSERT_TRUE(UIDriver::tapRow(*screen->tableView(), {1, 0}));
    advance(1);
    auto alerts = AlertView::visibleAlertViews();
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ("Mail is not configured", alerts[0]->title());
    EXPECT_EQ("OK", alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()));
    EXPECT_EQ(nullptr, screen->presentedViewController());
}

TEST_F(DiagnosticsScreenTest, CancelKeepsTheAppAndGenerateEndsItWithAReportAtTheNextStart) {
    // The fast style forks and runs the statement in the child directly, so the child can use this
    // fixture's screen and window.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Old reports are cleared and the device name set, so the single report afterwards can be
    // matched exactly.
    FileManager::defaultManager().removeItemAtPath(CrashReporting::reportsDirectory());
    CrashReporting::shared().clearRecordedReports();
    AnalyticsServices::reset();
    Device::current().setName("Kim's Phone");
    show();

    // Row {0, 1} asks before crashing: Generate is destructive and Cancel only dismisses the
    // alert.
    ASSERT_TRUE(UIDriver::tapRow(*screen->tableView(), {0, 1}));
    advance(1);
    auto alert = UIDriver::presentedAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Careful: Unsaved Data Will Be Lost", alert->title());
    ASSERT_EQ(2u, alert->actions().size());
    EXPECT_EQ("Generate", alert->actions()[0]->title());
    EXPECT_EQ(AlertActionStyle::Destructive, alert->actions()[0]->style());
    EXPECT_EQ("Cancel", alert->actions()[1]->title());
    EXPECT_EQ(AlertActionStyle::Cancel, alert->actions()[1]->style());
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Cancel"));
    advance(1);
    EXPECT_EQ(nullptr, screen->presentedViewController());

    // The crash service runs, as the launch starts it; nothing the caller
    // could catch stops the exception.
    EXPECT_EXIT(
        {
            CrashReporting::shared().installHandlers();
            UIDriver::tapRow(*screen->tableView(), {0, 1});
            advance(1);
            try {
                // Generate must abort the child process. Neither the catch-all nor the exit(0)
                // after it may be reached, since the matcher expects death by SIGABRT.
                UIDriver::tapAlertAction(*UIDriver::presentedAlert(), "Generate");
                advance(1);
            } catch (...) {
            }
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "");

    // The next start offers the report, as the alert promised.
    FIAppDelegate::shared()->startAnalyticsAndCrashReporting();
    advance(1);
    // Back in the parent, starting crash reporting finds the child's report and asks first.
    // Nothing is recorded until button 1 is clicked, which records exactly one report with the
    // device name and a backlog attachment.
    ASSERT_FALSE(AlertView::visibleAlertViews().empty());
    auto question = AlertView::visibleAlertViews().back();
    EXPECT_EQ("Send Crash Report?", question->title());
    EXPECT_TRUE(CrashReporting::shared().recordedReports().empty());
    question->clickButtonAtIndex(1);
    auto reports = CrashReporting::shared().recordedReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("Uncaught exception Generated_Backtrace on: Kim's Phone: DIAGNOSTICSREPORT", reports[0].report.reason);
    ASSERT_EQ(1u, reports[0].attachments.size());
    EXPECT_EQ("backlog.txt", reports[0].attachments[0].filename);
    // Handlers, delegate and confirmation handler are cleared so later tests neither crash-report
    // nor see this report.
    CrashReporting::shared().uninstallHandlers();
    CrashReporting::shared().clearRecordedReports();
    CrashReporting::shared().setDelegate({});
    CrashReporting::shared().setUserConfirmationHandler({});
    AnalyticsServices::reset();
}

TEST_F(DiagnosticsScreenTest, TheDocumentsFolderIsRecreatedOnlyWhenItIsMissing) {
    show();
    // Signed out: only the first line.
    const auto token = UbiquityContainer::ubiquityIdentityToken();
    // With no identity token only the first log line is written and no alert is made; the token is
    // restored straight away.
    UbiquityContainer::setUbiquityIdentityToken(std::nullopt);
    logger.setMessageBacklog({});
    screen->recreateDocumentsFolder({});
    UbiquityContainer::setUbiquityIdentityToken(token);
    EXPECT_EQ(1u, logger.messageBacklog().size());
    EXPECT_TRUE(logged(" INFO| Recreating Documents folder in iCloud Drive |"));
    EXPECT_EQ(nullptr, screen->recreateDocumentsFolderAlert());

    // Missing (the container starts with it; here it was lost): made, with
    // the alert in a window of its own.
    ASSERT_TRUE(UbiquityContainer::URLForUbiquityContainerIdentifier(
        std::string(DiagnosticsTableViewController::kCloudContainerIdentifier)));
    ASSERT_TRUE(FileManager::defaultManager().removeItemAtPath(documentsPath()));
    // After the folder is removed, tapping the button creates it again, logs the fact and shows an
    // alert in a separate key window.
    ASSERT_TRUE(UIDriver::tap(*screen->recreateDocumentsFolderButton()));
    advance(1);
    bool isDirectory = false;
    EXPECT_TRUE(FileManager::defaultManager().fileExistsAtPath(documentsPath(), &isDirectory) && isDirectory);
    EXPECT_TRUE(logged(" INFO| Did recreate Documents folder. |"));
    auto alert = screen->recreateDocumentsFolderAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Recreated Documents Folder", alert->title());
    EXPECT_FALSE(alert->message());
    ASSERT_EQ(1u, alert->actions().size());
    EXPECT_EQ(AlertActionStyle::Cancel, alert->actions()[0]->style());
    auto ownWindow = alert->parentWindow();
    ASSERT_NE(nullptr, ownWindow);
    EXPECT_NE(window, ownWindow);
    EXPECT_TRUE(ownWindow->isKeyWindow());
    // OK hides the alert's own window.
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "OK"));
    advance(1);
    EXPECT_TRUE(ownWindow->isHidden());

    // There already: left alone, no alert.
    ASSERT_TRUE(writeStringAtomically("keep", documentsPath() + "/a deck.flashcards"));
    logger.setMessageBacklog({});
    screen->recreateDocumentsFolder({});
    EXPECT_TRUE(logged(" INFO| Documents folder exists. |"));
    // The same pointer as before means no new alert was made when the folder already existed.
    EXPECT_EQ(alert, screen->recreateDocumentsFolderAlert());
    // An existing folder is left alone, so a file placed in it survives.
    EXPECT_TRUE(FileManager::defaultManager().fileExistsAtPath(documentsPath() + "/a deck.flashcards"));
}

TEST_F(DiagnosticsScreenTest, AFolderThatCannotBeMadeShowsTheErrorWithContactSupport) {
    // A read-only container refuses the folder to anyone but the superuser;
    // a dangling link in its place refuses it to everyone.
    const std::string container = containers.file(DiagnosticsTableViewController::kCloudContainerIdentifier);
    ASSERT_TRUE(FileManager::defaultManager().createDirectoryAtPath(container, true));
    // Permissions do not stop the superuser, so in that case a dangling link occupies the
    // Documents name instead of making the container read-only.
    const bool superuser = ::geteuid() == 0;
    if (superuser)
        ASSERT_EQ(0, ::symlink("/nonexistent/target", documentsPath().c_str()));
    else
        ASSERT_EQ(0, ::chmod(container.c_str(), 0555));
    show();
    logger.setMessageBacklog({});
    screen->recreateDocumentsFolder({});
    advance(1);
    // The container is made writable again right after the attempt, so the rest of the test can
    // write there.
    if (!superuser) ::chmod(container.c_str(), 0755);
    EXPECT_TRUE(logged(" WARN| Error recreating Documents folder: "));
    auto alert = screen->recreateDocumentsFolderAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Error", alert->title());
    // The error alert offers Contact Support as a default action beside the cancelling OK.
    ASSERT_EQ(2u, alert->actions().size());
    EXPECT_EQ("Contact Support", alert->actions()[0]->title());
    EXPECT_EQ(AlertActionStyle::Default, alert->actions()[0]->style());
    EXPECT_EQ("OK", alert->actions()[1]->title());
    EXPECT_EQ(AlertActionStyle::Cancel, alert->actions()[1]->style());
    EXPECT_NE(nullptr, alert->parentWindow());

    // Contact Support writes to support with diagnostics (here: no mail account).
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Contact Support"));
    advance(1);
    auto alerts = AlertView::visibleAlertViews();
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ("Mail is not configured", alerts[0]->title());
}

}  // namespace

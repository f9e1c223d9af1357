/*
 * Crashes a child process in a death test, then starts the app delegate's analytics and crash
 * reporting in the parent. It checks that the pending report is offered to the user, sent with the
 * log file's content attached as backlog.txt, and kept in the sent-reports folder. The children
 * leave crash files in the reports directory, which the parent reads when it starts up or when
 * processPendingReports is called, so that directory and the recorded reports are cleared around
 * each test. One test covers three crashes: an uncaught exception, a crash with no log file, and a
 * declined report.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "app/shell/FIAppDelegate.h"
#include "model/TWLogger.h"
#include "platform/analytics/Analytics.h"
#include "platform/analytics/CrashReporting.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/AlertView.h"
#include "support/MainLoop.h"

namespace {

// The question the start asks about a crash report, answered with the button.
void answerCrashReportQuestion(const std::string& button) {
    // The alert appears asynchronously, so the main loop runs until one is shown. Exactly one
    // alert is expected, with Don't Send at index 0 and Send at index 1, and the helper waits for
    // it to close before returning.
    ASSERT_TRUE(memorant_test::runMainLoopUntil([] { return !AlertView::visibleAlertViews().empty(); }));
    auto alerts = AlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Send Crash Report?");
    ASSERT_EQ(alerts[0]->numberOfButtons(), 2);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Don't Send");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Send");
    alerts[0]->clickButtonAtIndex(button == "Send" ? 1 : 0);
    ASSERT_TRUE(memorant_test::runMainLoopUntil([] { return AlertView::visibleAlertViews().empty(); }));
}

class CrashReportAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fast style forks and runs the death statement directly in the child, so the child keeps
        // the parent's state as it stands at that point.
        GTEST_FLAG_SET(death_test_style, "fast");
        // Reports and recordings left by earlier tests would otherwise be offered or counted
        // again.
        FileManager::defaultManager().removeItemAtPath(CrashReporting::reportsDirectory());
        CrashReporting::shared().clearRecordedReports();
        AnalyticsServices::reset();
    }
    // Handlers, delegate and confirmation handler are process-wide, so they are removed to keep
    // them from acting in later tests; the log file is deleted for the same reason.
    void TearDown() override {
        CrashReporting::shared().uninstallHandlers();
        CrashReporting::shared().clearRecordedReports();
        CrashReporting::shared().setDelegate({});
        CrashReporting::shared().setUserConfirmationHandler({});
        AnalyticsServices::reset();
        FileManager::defaultManager().removeItemAtPath(FIAppDelegate::logFilePath());
    }
};

TEST_F(CrashReportAttachmentTest, ACrashedRunsReportCarriesTheLogTailAtTheNextStart) {
    const std::string log = "--- \n INFO| opened a deck |\n ERROR| about to fail |\n";
    const std::string logPath = FIAppDelegate::logFilePath();
    FileManager::defaultManager().createDirectoryAtPath(stringByDeletingLastPathComponent(logPath), true);
    // The log is written before the crash, and the report must carry exactly this text.
    ASSERT_TRUE(writeStringAtomically(log, logPath));

    // The earlier run: the crash service is running when nothing catches an
    // exception.
    EXPECT_EXIT(
        {
            CrashReporting::shared().installHandlers();
            std::thread([] { throw NamedException("Generated_Backtrace on: test", "DIAGNOSTICSREPORT"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");

    // The next start registers the delegate before the service looks at the
    // report, and offers the report to the user: sent once they say so.
    FIAppDelegate::shared()->startAnalyticsAndCrashReporting();
    // Starting configures analytics with this secret, and records nothing while the user has not
    // yet answered the question.
    EXPECT_EQ(AnalyticsServices::appSecret(), "memorant-local");
    EXPECT_TRUE(CrashReporting::shared().recordedReports().empty());
    answerCrashReportQuestion("Send");
    auto reports = CrashReporting::shared().recordedReports();
    ASSERT_EQ(reports.size(), 1u);
    // The reason joins the exception's name and its reason text.
    EXPECT_EQ(reports[0].report.reason, "Uncaught exception Generated_Backtrace on: test: DIAGNOSTICSREPORT");
    ASSERT_EQ(reports[0].attachments.size(), 1u);
    EXPECT_EQ(reports[0].attachments[0].filename, "backlog.txt");
    EXPECT_EQ(reports[0].attachments[0].contentType, "text/plain");
    EXPECT_EQ(reports[0].attachments[0].text(), log);
    // The logger notes that it gathered the log for the report, so the backlog has one line saying
    // so.
    const auto backlog = TWLogger::sharedInstance().messageBacklog();
    EXPECT_TRUE(std::any_of(backlog.begin(), backlog.end(), [](const std::string& line) {
        return line.find(" INFO| Preparing log messages for crash report: ") != std::string::npos;
    }));

    // Without a log file the attachment says so.
    FileManager::defaultManager().removeItemAtPath(logPath);
    // A signal crash goes through the same path as an exception; the first report is already
    // recorded, so the new one makes the count two.
    EXPECT_EXIT(
        {
            CrashReporting::shared().installHandlers();
            raise(SIGBUS);
        },
        ::testing::KilledBySignal(SIGBUS), "");
    CrashReporting::shared().processPendingReports();
    answerCrashReportQuestion("Send");
    reports = CrashReporting::shared().recordedReports();
    ASSERT_EQ(reports.size(), 2u);
    // The reason gives the signal by both number and name.
    EXPECT_EQ(reports[1].report.reason, "Fatal signal 7 (SIGBUS)");
    ASSERT_EQ(reports[1].attachments.size(), 1u);
    EXPECT_EQ(reports[1].attachments[0].text(), "n/a");
    // What was sent is kept where the user can find it.
    const std::string sent = stringByAppendingPathComponent(CrashReporting::sentReportsDirectory(),
                                                            reports[1].report.identifier);
    EXPECT_TRUE(FileManager::defaultManager().fileExistsAtPath(stringByAppendingPathComponent(sent, "report.txt")));
    // The sent copy keeps the attachment's text as a file under the same name.
    EXPECT_EQ(FileManager::defaultManager().contentsAtPath(stringByAppendingPathComponent(sent, "backlog.txt")),
              dataFromString("n/a"));

    // "Don't Send": the report is not sent and goes.
    EXPECT_EXIT(
        {
            CrashReporting::shared().installHandlers();
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // A declined report is neither recorded nor left behind as a .crash file in the reports
    // directory.
    CrashReporting::shared().processPendingReports();
    answerCrashReportQuestion("Don't Send");
    EXPECT_EQ(CrashReporting::shared().recordedReports().size(), 2u);
    auto left = FileManager::defaultManager().contentsOfDirectoryAtPath(CrashReporting::reportsDirectory());
    ASSERT_TRUE(left);
    for (const auto& name : *left) EXPECT_NE(pathExtension(name), "crash") << name;
}

}  // namespace

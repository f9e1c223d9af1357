/*
 * Checks that event properties keep typed values in the order they were first set and reach the
 * shared analytics log. It also checks that a crash in a child process leaves a report, and that
 * the next start of the services records that report once. Each crash runs in a death-test child,
 * so the parent process has no handlers until AnalyticsServices::start installs them. The fixture
 * clears recorded reports and the reports directory before each test, and removes handlers and
 * resets the services after it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "platform/analytics/Analytics.h"
#include "platform/analytics/CrashReporting.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Thread.h"

namespace {

// Recurses until the thread's stack is gone (far sooner than the count ends).
int overflow(long depth) {
    // A 1 KiB volatile frame that cannot be optimised away uses up the stack quickly.
    volatile char room[1024];
    room[0] = static_cast<char>(depth);
    if (depth > (1L << 40)) return room[0];
    // Adding room[0] after the call stops it from being a tail call, so every level keeps its
    // frame.
    return overflow(depth + 1) + room[0];
}

TEST(EventProperties, KeepEachValueWithItsKindAndOrder) {
    EventProperties properties;
    properties.setString("a", "first");
    // setInt64 takes the value before the key.
    properties.setInt64(-5, "second");
    properties.setInt64(7, "first");  // replaced in place, now an integer
    ASSERT_EQ(properties.properties().size(), 2u);
    EXPECT_EQ(properties.properties()[0], (EventProperties::Property{"first", std::int64_t{7}}));
    EXPECT_EQ(properties.properties()[1], (EventProperties::Property{"second", std::int64_t{-5}}));
    EXPECT_TRUE(properties.propertyForKey("first")->isInt64());
    EXPECT_EQ(properties.propertyForKey("third"), nullptr);

    // Clearing the shared log first makes these two events the only ones seen.
    Analytics::shared().clear();
    Analytics::shared().trackEvent("Typed", properties);
    Analytics::shared().trackEvent("Plain", Value::dictionary({{"k", "v"}}));
    auto events = Analytics::shared().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].typedProperties->properties(), properties.properties());
    // A typed event keeps its properties in typedProperties and leaves the plain dictionary empty,
    // while a plain event has no typed properties.
    EXPECT_EQ(events[0].properties.count(), 0u);
    EXPECT_FALSE(events[1].typedProperties);
    EXPECT_EQ(events[1].properties["k"].stringValue(), "v");
    Analytics::shared().clear();
}

// A crash in a child process leaves a report that the next start records.
class CrashReportingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fast style forks the child directly from the test process.
        GTEST_FLAG_SET(death_test_style, "fast");
        CrashReporting::shared().clearRecordedReports();
        FileManager::defaultManager().removeItemAtPath(CrashReporting::reportsDirectory());
    }
    void TearDown() override {
        CrashReporting::shared().uninstallHandlers();
        CrashReporting::shared().clearRecordedReports();
        AnalyticsServices::reset();
    }
};

TEST_F(CrashReportingTest, FatalSignalAndUncaughtExceptionAreReportedAtTheNextStart) {
    // The child's handler writes a report, and the signal still ends the child with SIGSEGV.
    EXPECT_EXIT(
        {
            CrashReporting::shared().installHandlers();
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // An exception that escapes a thread ends in abort, so this child dies by SIGABRT.
    EXPECT_EXIT(
        {
            CrashReporting::shared().installHandlers();
            std::thread([] { throw InvalidArgumentException("bad index 7"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // Handlers were installed only in the children.
    EXPECT_FALSE(CrashReporting::shared().handlersInstalled());

    // Starting with the crash service installs the handlers and records the reports the children
    // left on disk.
    AnalyticsServices::start("secret", {AnalyticsServiceKind::Analytics, AnalyticsServiceKind::Crashes});
    EXPECT_TRUE(AnalyticsServices::isStarted());
    EXPECT_EQ(AnalyticsServices::appSecret(), "secret");
    EXPECT_TRUE(CrashReporting::shared().handlersInstalled());
    AnalyticsServices::start("other", {});  // a second start changes nothing
    EXPECT_EQ(AnalyticsServices::appSecret(), "secret");

    auto reports = CrashReporting::shared().recordedReports();
    ASSERT_EQ(reports.size(), 2u);
    std::vector<std::string> reasons{reports[0].report.reason, reports[1].report.reason};
    // The two reports are sorted because they may be recorded in either order.
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons[0], "Fatal signal 11 (SIGSEGV)");
    EXPECT_EQ(reasons[1], "Uncaught exception NSInvalidArgumentException: bad index 7");
    for (const auto& recorded : reports) {
        EXPECT_NE(recorded.report.text.find("\nBacktrace:\n"), std::string::npos) << recorded.report.text;
        EXPECT_NE(recorded.report.text.find("\nProcess: "), std::string::npos);
        EXPECT_TRUE(recorded.attachments.empty());  // no delegate
    }
    // Recorded once: the files are gone.
    EXPECT_EQ(FileManager::defaultManager().contentsOfDirectoryAtPath(CrashReporting::reportsDirectory())->size(), 0u);
    // A second pass finds no files, so the count stays at two.
    CrashReporting::shared().processPendingReports();
    EXPECT_EQ(CrashReporting::shared().recordedReports().size(), 2u);
}


// The overflow happens on a thread made by startThread, and a report must still be written
// although that thread's stack is used up.
TEST_F(CrashReportingTest, AStackOverflowOnAnyThreadTheProgramStartsWritesItsReport) {
    EXPECT_EXIT(
        {
            CrashReporting::shared().installHandlers();
            startThread("overflow", [] { overflow(0); }).join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // Processing pending reports directly records the child's report without starting the
    // services.
    CrashReporting::shared().processPendingReports();
    auto reports = CrashReporting::shared().recordedReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].report.reason, "Fatal signal 11 (SIGSEGV)");
}

}  // namespace

/*
 * Tests the activity indicator manager: its count stops at zero, observers hear visibility
 * changes, and it counts the start and finish notifications of operations. When enabled it shows
 * the application's indicator at once and hides it only after a short delay. The fixture hides the
 * shared application's indicator before each test and records its set count, so setsSince counts
 * only the writes a test makes. advance steps the fixture's clock, so the hide delay can be
 * checked to the hundredth of a second without waiting.
 */
#include <gtest/gtest.h>

#include "app/net/AFNetworkActivityIndicatorManager.h"
#include "app/net/AFURLConnectionOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/application/Application.h"
#include "support/MainLoop.h"

using memorant_test::drainMainLoop;

namespace {

class ActivityIndicator : public memorant_test::VirtualClockTest {
protected:
    void SetUp() override {
        Application::shared().setNetworkActivityIndicatorVisible(false);
        // Read after the reset above, so that the reset's own write is not counted by setsSince.
        sets = Application::shared().networkActivityIndicatorSetCount();
    }
    bool visible() const { return Application::shared().isNetworkActivityIndicatorVisible(); }
    int setsSince() const { return Application::shared().networkActivityIndicatorSetCount() - sets; }

    AFNetworkActivityIndicatorManager manager;
    int sets = 0;
};

}  // namespace

// Three calls give three notifications, so even the decrement that leaves the count at zero is
// announced.
TEST_F(ActivityIndicator, CountNeverGoesBelowZeroAndObserversHearVisibility) {
    int told = 0;
    auto observation = manager.observe("isNetworkActivityIndicatorVisible", KVOOptionNone,
                                       [&](KVOObservable&, const KVOChange&) { ++told; });
    manager.decrementActivityCount();
    EXPECT_EQ(manager.activityCount(), 0);
    manager.incrementActivityCount();
    manager.incrementActivityCount();
    EXPECT_TRUE(manager.isNetworkActivityIndicatorVisible());
    EXPECT_EQ(told, 3);
    // Runs the work the calls queued on the main loop before the fixture and its manager go away.
    drainMainLoop();
}

// The fixture never enables the manager, so it keeps counting but never writes the indicator, not
// even once the hide delay has passed.
TEST_F(ActivityIndicator, DisabledCountsButNeverTouchesTheIndicator) {
    manager.incrementActivityCount();
    drainMainLoop();
    manager.decrementActivityCount();
    advance(1);
    EXPECT_EQ(setsSince(), 0);
    EXPECT_EQ(manager.activityCount(), 0);
}

// The hide delay lies between 0.16 and 0.18 s. A new increment 0.1 s after a finish keeps the
// indicator up, and 0.2 s later it is still shown because the count is 1 again.
TEST_F(ActivityIndicator, ShowsAtOnceAndHidesAfterTheDelayUnlessWorkResumes) {
    manager.setEnabled(true);
    manager.incrementActivityCount();
    drainMainLoop();
    EXPECT_TRUE(visible());

    manager.decrementActivityCount();
    advance(0.1);
    EXPECT_TRUE(visible());
    manager.incrementActivityCount();  // within 0.17 s of the finish
    drainMainLoop();
    advance(0.2);
    EXPECT_TRUE(visible());

    manager.decrementActivityCount();
    advance(0.16);
    EXPECT_TRUE(visible());
    advance(0.02);
    EXPECT_FALSE(visible());
}

// Only an operation whose request has a URL counts. The URL-less one's finish leaves the count at
// 1, and only the counted operation's finish brings it back to 0.
TEST_F(ActivityIndicator, CountsTheNotificationsOfOperationsWithAURL) {
    auto withURL = AFURLConnectionOperation::create(URLRequest(URL::URLWithString("http://127.0.0.1/x")));
    auto withoutURL = AFURLConnectionOperation::create(URLRequest(std::nullopt));
    auto& center = NotificationCenter::defaultCenter();
    center.postNotificationName(kCorvexOperationDidStartNotification, AnyObject(withURL));
    center.postNotificationName(kCorvexOperationDidStartNotification, AnyObject(withoutURL));
    EXPECT_EQ(manager.activityCount(), 1);
    center.postNotificationName(kCorvexOperationDidFinishNotification, AnyObject(withoutURL));
    EXPECT_EQ(manager.activityCount(), 1);
    center.postNotificationName(kCorvexOperationDidFinishNotification, AnyObject(withURL));
    EXPECT_EQ(manager.activityCount(), 0);
    drainMainLoop();
}

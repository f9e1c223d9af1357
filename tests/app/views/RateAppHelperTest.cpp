/*
 * Tests RateAppHelper's review prompt, which asks the store to review for a given scene. It asks
 * only when at least 14 days have passed both since the first launch date and since the last
 * request, and a date that is not stored counts as passed. When it asks, it logs an
 * SKStoreReviewRequest event with no properties and stores the current date under
 * FILastDateAskedForReview. The virtual clock is fixed at Date(800000000). SetUp clears both keys,
 * the review controller and the analytics log, and TearDown runs SetUp again so no state leaks
 * between tests.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/views/RateAppHelper.h"
#include "platform/analytics/Analytics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/application/StoreReviewController.h"
#include "platform/ui/views/Window.h"
#include "support/MainLoop.h"

namespace {

// Seconds in a day, because dates here are shifted by intervals in seconds.
constexpr double kDay = 24 * 60 * 60;

class RateAppHelperTest : public memorant_test::VirtualClockTest {
protected:
    void SetUp() override {
        virtualClock.clock().set(Date(800000000));
        defaults().removeObjectForKey("FILastDateAskedForReview");
        defaults().removeObjectForKey("FIFirstLaunchDate");
        StoreReviewController::reset();
        Analytics::shared().clear();
    }
    void TearDown() override { SetUp(); }

    static UserDefaults& defaults() { return UserDefaults::standard(); }
    // A missing value leaves the key absent, which stands for a date that was never stored.
    static void storeDaysAgo(const char* key, std::optional<double> days) {
        if (days) defaults().setObject(Value(Date::now().byAddingTimeInterval(-*days * kDay)), key);
    }
    static std::size_t reviewEvents() {
        std::size_t n = 0;
        for (const auto& event : Analytics::shared().events()) {
            // Only review events with no properties are counted.
            if (event.name == "SKStoreReviewRequest" && event.properties.count() == 0) ++n;
        }
        return n;
    }

    Window window;
};

// The cases probe the limits. Exactly 14 days asks, while 1.0 / kDay of a day (one second) short
// does not. A first launch 13.9 days ago blocks asking even when the last request is long past,
// and nothing stored at all asks.
TEST_F(RateAppHelperTest, AsksOnlyAfterFourteenDaysSinceFirstLaunchAndLastRequest) {
    struct Case {
        const char* name;
        std::optional<double> firstLaunchDaysAgo;
        std::optional<double> lastAskedDaysAgo;
        bool asks;
    } cases[] = {
        {"first launch 20 days ago, never asked", 20, std::nullopt, true},
        {"first launch 3 days ago, never asked", 3, std::nullopt, false},
        {"nothing stored", std::nullopt, std::nullopt, true},
        {"asked 5 days ago", 20, 5, false},
        {"asked exactly 14 days ago", 20, 14, true},
        {"asked a moment short of 14 days ago", 20, 14 - 1.0 / kDay, false},
        {"asked long ago, no first launch", std::nullopt, 30, true},
        {"first launch 13.9 days ago, asked long ago", 13.9, 30, false},
    };
    for (const auto& c : cases) {
        // Each case resets the shared fixture first, because the loop runs every case in one test.
        SetUp();
        storeDaysAgo("FIFirstLaunchDate", c.firstLaunchDaysAgo);
        storeDaysAgo("FILastDateAskedForReview", c.lastAskedDaysAgo);
        // Captured so that the cases that do not ask can check the stored date was left as it was.
        const auto lastAskedBefore = defaults().dateForKey("FILastDateAskedForReview");
        RateAppHelper::askToRateAppIfPossibleWithScene(&window);
        EXPECT_EQ(StoreReviewController::requestCount(), c.asks ? 1u : 0u) << c.name;
        EXPECT_EQ(reviewEvents(), c.asks ? 1u : 0u) << c.name;
        if (c.asks) {
            EXPECT_EQ(defaults().dateForKey("FILastDateAskedForReview"), Date::now()) << c.name;
            EXPECT_EQ(StoreReviewController::requests().front(), &window) << c.name;
        } else {
            EXPECT_EQ(defaults().dateForKey("FILastDateAskedForReview"), lastAskedBefore) << c.name;
        }
    }
}

TEST_F(RateAppHelperTest, AsksAgainOnlyFourteenDaysLater) {
    storeDaysAgo("FIFirstLaunchDate", 20);
    RateAppHelper::askToRateAppIfPossibleWithScene(&window);
    ASSERT_EQ(StoreReviewController::requestCount(), 1u);
    const Date asked = Date::now();

    advance(6 * 60 * 60);  // the same day
    RateAppHelper::askToRateAppIfPossibleWithScene(&window);
    // Six hours plus 13 days after the request is still inside 14 days, so no request is made.
    advance(13 * kDay);
    RateAppHelper::askToRateAppIfPossibleWithScene(&window);
    EXPECT_EQ(StoreReviewController::requestCount(), 1u);
    EXPECT_EQ(defaults().dateForKey("FILastDateAskedForReview"), asked);

    // Adding the remaining 18 hours reaches exactly 14 days, which is enough to ask again.
    advance(kDay - 6 * 60 * 60);  // 14 days after the request
    RateAppHelper::askToRateAppIfPossibleWithScene(&window);
    EXPECT_EQ(StoreReviewController::requestCount(), 2u);
    EXPECT_EQ(reviewEvents(), 2u);
    EXPECT_EQ(defaults().dateForKey("FILastDateAskedForReview"), Date::now());
}

TEST_F(RateAppHelperTest, StoredDateSurvivesInTheDefaultsFile) {
    RateAppHelper::askToRateAppIfPossibleWithScene(&window);
    // A fresh UserDefaults read from the same path still finds the date, so it was written to the
    // file.
    UserDefaults reread(defaults().path());
    EXPECT_EQ(reread.dateForKey("FILastDateAskedForReview"), Date::now());
}

TEST_F(RateAppHelperTest, NothingWithoutAScene) {
    // With no scene nothing is requested, nothing is logged and no date is stored.
    RateAppHelper::askToRateAppIfPossibleWithScene(nullptr);
    EXPECT_EQ(StoreReviewController::requestCount(), 0u);
    EXPECT_EQ(reviewEvents(), 0u);
    EXPECT_FALSE(defaults().dateForKey("FILastDateAskedForReview"));
}

}  // namespace

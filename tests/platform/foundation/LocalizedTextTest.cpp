/*
 * Checks locale-aware text handling against a pinned current locale and time zone. It covers the
 * standard string comparison and its sort keys, which must agree case by case and across threads.
 * It also covers the relative date formatter, which names days near the clock's now. Each test
 * pins both settings through a scoped helper whose destructor releases them, and the date tests
 * set a virtual clock before formatting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/LocalizedCompare.h"
#include "platform/foundation/RelativeDateFormatter.h"
#include "support/MainLoop.h"

namespace {

// Pins the process-wide current locale and zone for one scope. The destructor sets both to empty
// names, so a block's pinning ends with the block, as the nested scope in the locale test relies
// on.
struct LocaleAndZone {
    LocaleAndZone(const char* locale, const char* zone) {
        Locale::setCurrent(locale);
        TimeZone::setCurrent(zone);
    }
    ~LocaleAndZone() {
        Locale::setCurrent("");
        TimeZone::setCurrent("");
    }
};

// Reduces any comparison result to -1, 0 or 1, so results can be checked against the table
// whatever their magnitude: 5 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

TEST(LocalizedStandardCompare, CaseInsensitiveNumericAndAccentAware) {
    LocaleAndZone pinned("en_US", "UTC");
    // Each case expects the sign of a against b. The rows cover case folding, digit runs compared
    // as numbers (9 before 10, 007 equal to 7), an accent sorting after its plain letter, and a
    // prefix or empty string sorting first.
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"a", "B", -1},           {"B", "a", 1},          {"Deck 9", "Deck 10", -1},
        {"deck 10", "Deck 9", 1}, {"Deck", "deck", 0},    {"file2.txt", "File10.txt", -1},
        {"e", "\u00e9", -1},      {"Deck", "Deck 2", -1}, {"", "a", -1},
        {"x 007", "x 7", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(c.expected, sign(localizedStandardCompare(c.a, c.b)));
        // Sort keys order bytewise exactly as the comparison does.
        const std::string ka = localizedStandardSortKey(c.a), kb = localizedStandardSortKey(c.b);
        EXPECT_EQ(c.expected, sign(ka.compare(kb)));
    }
}

TEST(LocalizedStandardCompare, FollowsTheCurrentLocale) {
    // Swedish sorts "ä" after "z"; English beside "a".
    {
        // The inner block's pinning ends at its closing brace, before the English pinning below
        // takes over.
        LocaleAndZone pinned("sv_SE", "UTC");
        EXPECT_GT(localizedStandardCompare("\u00e4r", "zon"), 0);
        // The sort keys must follow the same locale: compared bytewise, the Swedish key for the
        // word starting with ä lands after the one for zon.
        EXPECT_GT(localizedStandardSortKey("\u00e4r"), localizedStandardSortKey("zon"));
    }
    LocaleAndZone pinned("en_US", "UTC");
    EXPECT_LT(localizedStandardCompare("\u00e4r", "zon"), 0);
    EXPECT_LT(localizedStandardSortKey("\u00e4r"), localizedStandardSortKey("zon"));
}

TEST(LocalizedStandardCompare, SortKeysAreConsistentAcrossThreads) {
    LocaleAndZone pinned("en_US", "UTC");
    std::vector<std::string> names;
    // Builds names from 100 down to 1, odd numbers lowercase and even ones capitalized, so sorting
    // must reverse the order and ignore case.
    for (int i = 100; i > 0; --i) names.push_back((i % 2 ? "deck " : "Deck ") + std::to_string(i));
    std::vector<std::vector<std::string>> keys(4);
    std::vector<std::thread> threads;
    // Four threads compute keys for the same names at once, and each must produce the same list as
    // the first.
    for (auto& out : keys) {
        threads.emplace_back([&names, &out] {
            for (const auto& name : names) out.push_back(localizedStandardSortKey(name));
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& out : keys) EXPECT_EQ(keys[0], out);
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices by the first thread's keys. Numeric comparison puts the numbers in value
    // order, so lowercase 1 leads, capital 2 follows, and 100, not 99, ends the list.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[0][a] < keys[0][b]; });
    EXPECT_EQ("deck 1", names[order.front()]);
    EXPECT_EQ("Deck 2", names[order[1]]);
    EXPECT_EQ("Deck 100", names[order.back()]);
}

class RelativeDateFormatterTest : public memorant_test::VirtualClockTest {};

TEST_F(RelativeDateFormatterTest, NamesTodayAndYesterdayOnTheClockInTheCurrentLocaleAndZone) {
    const RelativeDateFormatter withTime(RelativeDateFormatter::Style::Short, RelativeDateFormatter::Style::Short);
    const RelativeDateFormatter dateOnly(RelativeDateFormatter::Style::Short, RelativeDateFormatter::Style::None);
    struct Case {
        const char* locale;
        const char* zone;
        Date now;
        Date date;
        const char* withTime;
        const char* dateOnly;
    };
    // 2025-03-10 in Berlin (UTC+1): just after midnight and just before.
    const Date midnight = Date::fromTimeIntervalSince1970(1741561200);  // 2025-03-10 00:00 Berlin
    // Worked example for the UTC row: midnight in Berlin is 23:00 UTC the evening before. So now,
    // at midnight + 3660 s, is 00:01 UTC, and the date at midnight + 30 s is 23:00:30 UTC on the
    // previous day, hence Yesterday, 23:00.
    const Case cases[] = {
        {"en_GB", "Europe/Berlin", midnight.byAddingTimeInterval(60), midnight.byAddingTimeInterval(30), "Today, 00:00",
         "Today"},
        {"en_GB", "Europe/Berlin", midnight.byAddingTimeInterval(60), midnight.byAddingTimeInterval(-30),
         "Yesterday, 23:59", "Yesterday"},
        {"en_GB", "Europe/Berlin", midnight.byAddingTimeInterval(-60), midnight.byAddingTimeInterval(-90),
         "Today, 23:58", "Today"},
        {"en_GB", "Europe/Berlin", midnight, midnight.byAddingTimeInterval(-86400 * 2 - 1), "07/03/2025, 23:59",
         "07/03/2025"},
        {"en_GB", "Europe/Berlin", midnight, midnight.byAddingTimeInterval(86400 + 3600), "Tomorrow, 01:00",
         "Tomorrow"},
        {"en_GB", "Europe/Berlin", midnight, midnight.byAddingTimeInterval(-86400 * 400), "04/02/2024, 00:00",
         "04/02/2024"},
        // The same instant is yesterday in UTC.
        {"en_GB", "UTC", midnight.byAddingTimeInterval(3600 + 60), midnight.byAddingTimeInterval(30),
         "Yesterday, 23:00", "Yesterday"},
        {"de_DE", "Europe/Berlin", midnight, midnight.byAddingTimeInterval(-86400 - 1), "Vorgestern, 23:59",
         "Vorgestern"},
        {"de_DE", "Europe/Berlin", midnight, midnight.byAddingTimeInterval(-86400 * 3), "07.03.25, 00:00", "07.03.25"},
    };
    // For each row the locale and zone are pinned before the clock is set, and the two formatters
    // built before the loop serve every row.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.zone + " " + c.withTime);
        LocaleAndZone pinned(c.locale, c.zone);
        // The clock fixes the day that Today is measured from. Midnight minus two days and a
        // second lands three calendar days back and falls to a plain date in English, while the
        // German row at -86401 s lands two days back and still gets a word.
        virtualClock.clock().set(c.now);
        EXPECT_EQ(c.withTime, withTime.stringFromDate(c.date));
        EXPECT_EQ(c.dateOnly, dateOnly.stringFromDate(c.date));
    }
}

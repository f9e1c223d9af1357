/*
 * Tests the three card grouping strategies (spaced repetition, difficulty and last studied) and
 * the abstract base by handing them study cards with chosen rating histories and study dates and
 * checking the groups they ask a builder to make. RecordingBuilder keeps each requested group as a
 * RecordedGroup, and the helpers read titles, subtitles, flags, colours and card order back from
 * those records. Every test runs under a fixed zone and a virtual clock set by the fixture, so
 * "today", day boundaries and week buckets are repeatable. The last test moves the clock across
 * daylight-saving changes and checks the strategies against the per-card calendar rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/FCAbstractCardGroupingStrategy.h"
#include "model/FCDifficultyGroupingStrategy.h"
#include "model/FCLastStudiedGroupingStrategy.h"
#include "model/FCSpacedRepetitionGroupingStrategy.h"
#include "model/FCStudyStats.h"
#include "model/TWDateAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace {

using History = std::vector<std::int64_t>;
using Intervals = std::optional<std::vector<std::int64_t>>;

// A group as the builder was asked to make it.
struct RecordedGroup : FCCardGroup {
    // Copies of the arguments passed to makeGroupWithTitle, kept so tests can compare them with
    // expected rows.
    std::string title, subTitle;
    bool isSpecial = false, wantsScheduleNextButton = false;
    std::string color;
    FCStudyCardArray cards;

    // The tops of the group's cards in group order; a card without a top shows as "?", so a
    // missing top never matches a real name.
    std::vector<std::string> tops() const {
        std::vector<std::string> out;
        for (const auto& card : cards) out.push_back(card->top().value_or("?"));
        return out;
    }
};

// Builds RecordedGroup objects only, which lets recorded() and isEmptyGroup downcast every group
// the strategies return.
class RecordingBuilder : public FCGroupBuilder {
public:
    // The flag is returned by includeCardCountsInTitles; the spaced repetition and difficulty
    // tests show it decides whether subtitles read "1 card"/"no cards" or stay empty.
    explicit RecordingBuilder(bool includeCounts = false) : includeCounts_(includeCounts) {}

    std::shared_ptr<FCCardGroup> makeGroupWithTitle(const std::string& title, const std::string& subTitle,
                                                    bool isSpecial, bool wantsScheduleNextButton,
                                                    const std::string& progressHexColor, FCCardArray cards) override {
        auto group = std::make_shared<RecordedGroup>();
        group->title = title;
        group->subTitle = subTitle;
        group->isSpecial = isSpecial;
        group->wantsScheduleNextButton = wantsScheduleNextButton;
        group->color = progressHexColor;
        // The cards arrive as FCCardArray; each is downcast to FCStudyCard so tops() and the score
        // comparisons can read study fields.
        for (auto& card : cards) group->cards.push_back(std::static_pointer_cast<FCStudyCard>(std::move(card)));
        return group;
    }
    // Strategies ask this to decide whether counts go into subtitles; the last studied tests show
    // that strategy adds counts either way.
    bool includeCardCountsInTitles() const override { return includeCounts_; }
    bool isEmptyGroup(const std::shared_ptr<FCCardGroup>& group) const override {
        // The static_cast requires the group to have been made by this builder; a group from
        // another builder would be read wrongly.
        return static_cast<const RecordedGroup&>(*group).cards.empty();
    }

private:
    bool includeCounts_;
};

// Downcasts each returned group in order, so indexes into the result match indexes into the
// strategy's output.
std::vector<std::shared_ptr<const RecordedGroup>> recorded(const FCCardGroupArray& groups) {
    std::vector<std::shared_ptr<const RecordedGroup>> out;
    for (const auto& group : groups) out.push_back(std::static_pointer_cast<const RecordedGroup>(group));
    return out;
}

std::vector<std::string> titles(const FCCardGroupArray& groups) {
    std::vector<std::string> out;
    for (const auto& group : recorded(groups)) out.push_back(group->title);
    return out;
}

// The index of the group holding the card with this top, or -1.
int indexOfGroupWith(const FCCardGroupArray& groups, const std::string& top) {
    const auto all = recorded(groups);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto tops = all[i]->tops();
        if (std::find(tops.begin(), tops.end(), top) != tops.end()) return static_cast<int>(i);
    }
    return -1;
}

// "Now" is Monday 2024-05-06 12:00 in Berlin.
class FCGroupingStrategyTest : public ::testing::Test {
protected:
    // The zone is set before the clock so that the date built from calendar components is read in
    // that zone.
    void SetUp() override {
        TimeZone::setCurrent("Europe/Berlin");
        clock_->set(Calendar::dateFromComponents(2024, 5, 6, 12));
        Clock::setCurrent(clock_);
    }
    // Clears the clock and zone installed in SetUp so later tests do not inherit them.
    void TearDown() override {
        Clock::setCurrent(nullptr);
        TimeZone::setCurrent("");
    }

    // A date the given number of calendar days ago (negative: ahead), at the hour.
    static Date daysAgo(int days, int hour = 12) {
        // Counts from the fixed "now" components, not from the clock, so dates stay the same even
        // after a test moves the clock.
        return Calendar::byAdding(Calendar::dateFromComponents(2024, 5, 6, hour), 0, -days);
    }

    // A card named by its top, with a forward history studied at the date.
    static std::shared_ptr<FCStudyCard> card(const std::string& name, History history,
                                             std::optional<Date> lastStudied = std::nullopt) {
        // In histories, 1 is right, 2 wrong, 3 unsure and 0 no result, with the newest rating
        // last, as the case names below show.
        auto studyCard = FCStudyCard::studyCardWithTop(name, "answer " + name, 0);
        auto stats = FCStudyStats::statsWithLegacyPastResults(std::move(history));
        // A card with ratings but a nullopt date counts as "rated without a date", which several
        // strategies treat specially.
        stats->setLastStudied(lastStudied);
        studyCard->setStudyStats(stats);
        return studyCard;
    }

    // One shared clock per test; tests may call set() on it to move "now" and the strategies read
    // the new time.
    std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
};

// A history of only right answers; rights(n) puts a card in box n, e.g. rights(3) lands in "In 4
// Days" and rights(9) caps at box 8.
History rights(std::size_t count) {
    return History(count, 1);
}

}  // namespace

TEST_F(FCGroupingStrategyTest, AbstractStrategyHasNoGrouping) {
    // The backlog is emptied first so that its front entry is the one logged by this call.
    TWLogger::sharedInstance().setMessageBacklog({});
    FCAbstractCardGroupingStrategy strategy;
    RecordingBuilder builder;
    EXPECT_THROW(strategy.groupStudyCards({card("a", {1})}, true, builder), InvalidArgumentException);
    const auto backlog = TWLogger::sharedInstance().messageBacklog();
    ASSERT_FALSE(backlog.empty());
    EXPECT_EQ(0u, backlog.front().find("ERROR| Subclasses must implement groupStudyCards:ascending:groupBuilder:"))
        << backlog.front();
}

// ---- Spaced repetition ---------------------------------------------------------

TEST_F(FCGroupingStrategyTest, SpacedRepetitionMakesTenGroupsWithTheirTitlesFlagsAndColours) {
    // "another box 3" is wrong first and then right three times, so it ends in box 3 like "box 3"
    // and both fill "In 4 Days".
    const FCStudyCardArray cards = {
        card("new", {}),
        card("wrong", {1, 1, 2}, daysAgo(0)),
        card("box 3", rights(3), daysAgo(3)),
        card("another box 3", {2, 1, 1, 1}, daysAgo(1)),
        card("long term", rights(9), daysAgo(0)),
    };
    struct Row {
        const char* title;
        const char* subTitle;
        bool isSpecial, wantsScheduleNextButton;
        const char* color;
        std::size_t cardCount;
    } expected[] = {
        {"New Cards", "1 card", false, true, "838786", 1},
        {"Due Today", "1 card", true, false, "C82506", 1},
        {"Due Tomorrow", "no cards", false, false, "51A7F9", 0},
        {"In 2 Days", "no cards", false, false, "51A7F9", 0},
        {"In 4 Days", "2 cards", false, false, "51A7F9", 2},
        {"In 8 Days", "no cards", false, false, "51A7F9", 0},
        {"In 16 Days", "no cards", false, false, "51A7F9", 0},
        {"In 32 Days", "no cards", false, false, "51A7F9", 0},
        {"In 64 Days", "no cards", false, false, "51A7F9", 0},
        {"Long-Term Memory", "1 card", false, false, "51A7F9", 1},
    };

    FCSpacedRepetitionGroupingStrategy strategy;
    RecordingBuilder countingBuilder(true);
    // Group i holds non-due cards of box i - 1; here "long term" (box 8) goes to index 9,
    // "Long-Term Memory".
    const auto groups = recorded(strategy.groupStudyCards(cards, true, countingBuilder));
    ASSERT_EQ(std::size(expected), groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(expected[i].title, groups[i]->title);
        EXPECT_EQ(expected[i].subTitle, groups[i]->subTitle);
        EXPECT_EQ(expected[i].isSpecial, groups[i]->isSpecial);
        EXPECT_EQ(expected[i].wantsScheduleNextButton, groups[i]->wantsScheduleNextButton);
        EXPECT_EQ(expected[i].color, groups[i]->color);
        EXPECT_EQ(expected[i].cardCount, groups[i]->cards.size());
    }

    // Without counts the subtitles stay empty; an empty due group is not highlighted.
    RecordingBuilder plainBuilder(false);
    // With only a new card, "Due Today" (index 1) is empty, and it then loses the isSpecial
    // highlight it had above.
    const auto withoutDue = recorded(strategy.groupStudyCards({card("new", {})}, true, plainBuilder));
    ASSERT_EQ(10u, withoutDue.size());
    for (const auto& group : withoutDue) EXPECT_EQ("", group->subTitle) << group->title;
    EXPECT_FALSE(withoutDue[1]->isSpecial);
}

TEST_F(FCGroupingStrategyTest, SpacedRepetitionPlacesCardsByBoxAndReviewDate) {
    // Each case is studied alone; intervals left empty use the built-in waits of 1, 2, 4, ... days
    // by box.
    struct Case {
        const char* name;
        History history;
        std::optional<int> daysAgo;  // nullopt: rated but without a date
        Intervals intervals;
        const char* group;
    } cases[] = {
        {"box 3 studied 3 days ago waits 4 days", rights(3), 3, {}, "In 4 Days"},
        {"box 3 studied 4 days ago is due", rights(3), 4, {}, "Due Today"},
        {"box 3 long overdue", rights(3), 30, {}, "Due Today"},
        {"last rating wrong: box 0", {1, 1, 2}, 0, {}, "Due Today"},
        {"last rating unsure: box 0", {1, 1, 3}, 0, {}, "Due Today"},
        {"box 1 studied today", {1}, 0, {}, "Due Tomorrow"},
        {"box 1 studied yesterday", {1}, 1, {}, "Due Today"},
        {"nine rights end in box 8", rights(9), 0, {}, "Long-Term Memory"},
        {"rated without a date is due", {1, 1}, std::nullopt, {}, "Due Today"},
        {"last rating no result is new", {1, 0}, 0, {}, "New Cards"},
        {"own interval for box 2", {2, 1, 1}, 0, std::vector<std::int64_t>{3, 7}, "In 3 Days"},
        {"own interval for box 3", rights(3), 6, std::vector<std::int64_t>{3, 7}, "In 7 Days"},
        {"own interval for box 3 reached", rights(3), 7, std::vector<std::int64_t>{3, 7}, "Due Today"},
        {"box 4 falls back to 8 days", rights(4), 0, std::vector<std::int64_t>{3, 7}, "In 8 Days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FCSpacedRepetitionGroupingStrategy strategy;
        // With {3, 7}, box 2 waits 3 days and box 3 waits 7; box 4 has no entry and keeps its
        // built-in 8 days.
        strategy.configureWithBoxIntervals(c.intervals);
        RecordingBuilder builder;
        // A nullopt day count yields a card that has ratings but no study date.
        const std::optional<Date> studied = c.daysAgo ? std::optional<Date>(daysAgo(*c.daysAgo)) : std::nullopt;
        const auto groups = strategy.groupStudyCards({card("x", c.history, studied)}, true, builder);
        const int index = indexOfGroupWith(groups, "x");
        ASSERT_GE(index, 0);
        // The title, not the index, is checked, because own intervals change which title a box's
        // group carries.
        EXPECT_EQ(c.group, titles(groups)[static_cast<std::size_t>(index)]);
    }

    // A card without statistics (a deck prepared for sharing) is new.
    auto bare = FCStudyCard::studyCardWithTop("bare", "b", 0);
    // Index 0 is "New Cards", so a card whose stats are null is placed as new rather than failing.
    bare->setStudyStats(nullptr);
    FCSpacedRepetitionGroupingStrategy strategy;
    RecordingBuilder builder;
    EXPECT_EQ(0, indexOfGroupWith(strategy.groupStudyCards({bare}, true, builder), "bare"));
}

TEST_F(FCGroupingStrategyTest, GroupsKeepTheScoreOrderOfTheirCards) {
    // All three are due: -100, -75 and 0.01 (only unsure).
    const FCStudyCardArray cards = {card("unsure", {3}, daysAgo(0)), card("wrong", {2}, daysAgo(0)),
                                    card("right then wrong", {1, 2}, daysAgo(0))};
    // Cards are compared by score, lowest first when ascending, so "wrong" (-100) comes before
    // "right then wrong" (-75) and "unsure" (0.01).
    FCSpacedRepetitionGroupingStrategy strategy;
    RecordingBuilder builder;
    EXPECT_EQ((std::vector<std::string>{"wrong", "right then wrong", "unsure"}),
              recorded(strategy.groupStudyCards(cards, true, builder))[1]->tops());
    // Descending reverses the whole order, not just the ends.
    EXPECT_EQ((std::vector<std::string>{"unsure", "right then wrong", "wrong"}),
              recorded(strategy.groupStudyCards(cards, false, builder))[1]->tops());

    // The difficult band holds cards whose newest decided rating is wrong
    // and cards rated right whose recent score is low (23.33 here), each
    // ordered by its score over the default number of sessions.
    FCStudyCardArray difficult = cards;
    // Inserted first so that its place at the end of the group comes from its score, not from deck
    // order.
    difficult.insert(difficult.begin(), card("right then unsure", {2, 1, 3}, daysAgo(3)));
    FCDifficultyGroupingStrategy difficulty;
    const auto groups = recorded(difficulty.groupStudyCards(difficult, true, builder));
    // When ascending, "Difficult Cards" is the second group, after "Not Studied".
    EXPECT_EQ("Difficult Cards", groups[1]->title);
    EXPECT_EQ((std::vector<std::string>{"wrong", "right then wrong", "unsure", "right then unsure"}),
              groups[1]->tops());
}

// Each group holds its cards in the order of a stable sort by score, whether
// the deck has few distinct scores (placed by class) or many (sorted).
TEST_F(FCGroupingStrategyTest, GroupsOfManyCardsAreStableSortsOfTheirCardsByScore) {
    // Histories up to 2 ratings give few distinct scores; up to 24 give many, so both ways of
    // ordering a group are exercised.
    for (const std::size_t longest : {std::size_t{2}, std::size_t{24}}) {
        FCStudyCardArray cards;
        std::uint32_t seed = 1;
        // The 1200 cards are made the same way on every run, because the seed and step below are
        // fixed.
        for (int i = 0; i < 1200; ++i) {
            History history;
            const std::size_t length = 1 + static_cast<std::size_t>(i) % longest;
            for (std::size_t r = 0; r < length; ++r) {
                // A linear congruential step; the high bits are used to pick each rating, so every
                // history is repeatable.
                seed = seed * 1664525u + 1013904223u;
                // Gives 1, 2 or 3: right, wrong or unsure.
                history.push_back(1 + (seed >> 16) % 3);
            }
            // Study dates cycle over 40 days so that cards spread over due, waiting and long-ago
            // groups.
            cards.push_back(card("card " + std::to_string(i), history, daysAgo(i % 40)));
        }
        for (const bool ascending : {true, false}) {
            FCSpacedRepetitionGroupingStrategy spacedRepetition;
            FCDifficultyGroupingStrategy difficulty;
            for (FCAbstractCardGroupingStrategy* strategy :
                 std::initializer_list<FCAbstractCardGroupingStrategy*>{&spacedRepetition, &difficulty}) {
                RecordingBuilder builder;
                std::size_t grouped = 0;
                for (const auto& group : recorded(strategy->groupStudyCards(cards, ascending, builder))) {
                    // The group's cards in the deck's order, sorted stably.
                    FCStudyCardArray expected;
                    // The group's cards are collected in deck order, then stable-sorted by score;
                    // ties must keep deck order to match.
                    for (const auto& c : cards)
                        if (std::find(group->cards.begin(), group->cards.end(), c) != group->cards.end())
                            expected.push_back(c);
                    FCStatsSortDescriptor("studyStats", ascending).sortStudyCards(expected);
                    EXPECT_EQ(expected, group->cards) << group->title << ", histories up to " << longest;
                    grouped += group->cards.size();
                }
                // Every card must land in some group; a card lost or placed twice would change
                // this total.
                EXPECT_EQ(cards.size(), grouped);
            }
        }
    }
}

TEST_F(FCGroupingStrategyTest, ContainsDueCardsLooksAtBothDirectionsThroughTheTree) {
    // Builds one card carrying separate forward and reverse stats, each with its own history and
    // date.
    auto cardWithReverse = [](History forward, std::optional<Date> forwardDate, History reverse,
                              std::optional<Date> reverseDate) {
        auto studyCard = card("c", std::move(forward), forwardDate);
        auto stats = FCStudyStats::statsWithLegacyPastResults(std::move(reverse));
        stats->setLastStudied(reverseDate);
        studyCard->setReverseStudyStats(stats);
        return studyCard;
    };
    // Puts the card under a topic card, so containsDueCards has to look inside topics to find it.
    auto inTopic = [](std::shared_ptr<FCStudyCard> studyCard) {
        auto topic = FCTopicCard::topicCardWithTitle("topic", 0);
        topic->cards()->push_back(std::move(studyCard));
        return FCCardArray{topic};
    };
    struct Case {
        const char* name;
        FCCardArray cards;
        Intervals intervals;
        bool due;
    } cases[] = {
        {"no cards", {}, {}, false},
        {"unrated cards are never due", inTopic(cardWithReverse({}, {}, {}, {})), {}, false},
        {"forward due", inTopic(cardWithReverse({2}, daysAgo(0), {}, {})), {}, true},
        {"reverse due", inTopic(cardWithReverse({1}, daysAgo(0), {1, 1}, daysAgo(2))), {}, true},
        {"both waiting", inTopic(cardWithReverse({1}, daysAgo(0), {1, 1}, daysAgo(1))), {}, false},
        {"longer own interval", inTopic(cardWithReverse({1, 1}, daysAgo(2), {}, {})), std::vector<std::int64_t>{5},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The static check takes the whole tree and the intervals; one due direction in any card
        // is enough to report true.
        EXPECT_EQ(c.due, FCSpacedRepetitionGroupingStrategy::containsDueCards(c.cards, c.intervals));
    }
}

// ---- Difficulty ----------------------------------------------------------------

TEST_F(FCGroupingStrategyTest, DifficultyBandsOfTheRecentScore) {
    // Difficulty bands come from a score over the most recent sessions and, for cards rated right
    // today, the day studied.
    struct Case {
        const char* name;
        History history;
        int daysAgo;
        const char* group;
    } cases[] = {
        {"not studied", {}, 0, "Not Studied"},
        {"last rating no result", {1, 0}, 0, "Not Studied"},
        {"83.33 is memorized", {2, 1, 1}, 3, "Memorized"},
        {"66.67 is somewhat difficult", {1, 2, 1}, 3, "Somewhat Difficult"},
        {"66.67 rated right today", {1, 2, 1}, 0, "Somewhat Difficult (review tomorrow)"},
        {"only the last three sessions weigh", {2, 2, 2, 1, 1, 1}, 3, "Memorized"},
        {"wrong today", {1, 1, 2}, 0, "Difficult Cards"},
        {"only unsure", {3}, 0, "Difficult Cards"},
        {"right today but memorized", {1}, 0, "Memorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FCDifficultyGroupingStrategy strategy;
        RecordingBuilder builder;
        // Each case holds one card, so which band it lands in depends only on its own history and
        // date.
        const auto groups = strategy.groupStudyCards({card("x", c.history, daysAgo(c.daysAgo))}, true, builder);
        const int index = indexOfGroupWith(groups, "x");
        ASSERT_GE(index, 0);
        EXPECT_EQ(c.group, titles(groups)[static_cast<std::size_t>(index)]);
    }
}

TEST_F(FCGroupingStrategyTest, DifficultyMakesFiveGroupsAndSwapsTheOuterBandsWhenDescending) {
    // Studied a day ago so neither card lands in the "review tomorrow" band, which depends on
    // being rated today.
    const FCStudyCardArray cards = {card("difficult", {2}, daysAgo(1)), card("memorized", {1}, daysAgo(1))};
    struct Row {
        const char* title;
        const char* color;
        const char* subTitle;
    };
    const Row notStudied{"Not Studied", "838786", "no cards"};
    const Row difficult{"Difficult Cards", "C82506", "1 card"};
    const Row somewhat{"Somewhat Difficult", "C82506", "no cards"};
    const Row tomorrow{"Somewhat Difficult (review tomorrow)", "51A7F9", "no cards"};
    const Row memorized{"Memorized", "51A7F9", "1 card"};
    struct Case {
        bool ascending;
        std::vector<Row> rows;
    } cases[] = {
        {true, {notStudied, difficult, somewhat, tomorrow, memorized}},
        {false, {notStudied, memorized, somewhat, tomorrow, difficult}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascending ? "ascending" : "descending");
        FCDifficultyGroupingStrategy strategy;
        // Counts are asked for, so subtitles read "1 card" or "no cards".
        RecordingBuilder builder(true);
        const auto groups = recorded(strategy.groupStudyCards(cards, c.ascending, builder));
        ASSERT_EQ(c.rows.size(), groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(c.rows[i].title, groups[i]->title);
            EXPECT_EQ(c.rows[i].color, groups[i]->color);
            EXPECT_EQ(c.rows[i].subTitle, groups[i]->subTitle);
            // No difficulty group is highlighted or shows the schedule-next button, even when it
            // holds cards.
            EXPECT_FALSE(groups[i]->isSpecial);
            EXPECT_FALSE(groups[i]->wantsScheduleNextButton);
        }
    }
}

// ---- Last studied --------------------------------------------------------------

TEST_F(FCGroupingStrategyTest, LastStudiedPlacesCardsByStartedWeeks) {
    // Group 0 is "Not Studied"; week bucket b is group b + 1. A card studied
    // long ago keeps all week groups in the result.
    struct Case {
        // Week bucket is ceil(days / 7), capped at 7: 7 days gives bucket 1 (group 2), 8 gives
        // bucket 2 (group 3), 100 gives 7 (group 8).
        const char* name;
        History history;
        std::optional<int> daysAgo;
        // The hour of study; "late yesterday" at 23:00 still counts as one calendar day back, so
        // the bucket comes from calendar days, not elapsed hours.
        int hour;
        int group;
    } cases[] = {
        {"today", {1}, 0, 12, 1},
        {"early today", {1}, 0, 0, 1},
        {"late yesterday", {1}, 1, 23, 2},
        {"seven days ago", {1}, 7, 12, 2},
        {"eight days ago", {1}, 8, 12, 3},
        {"fourteen days ago", {1}, 14, 12, 3},
        {"fifteen days ago", {1}, 15, 12, 4},
        {"six weeks ago", {1}, 42, 12, 7},
        {"just over six weeks ago", {1}, 43, 12, 8},
        {"a hundred days ago", {1}, 100, 12, 8},
        {"not studied", {}, std::nullopt, 12, 0},
        {"last rating no result", {1, 0}, 3, 12, 0},
        // A date ahead of the clock counts as this week, however far ahead.
        {"three days ahead", {1}, -3, 12, 1},
        {"a month ahead", {1}, -30, 12, 1},
        // Rated without a date: as old as can be.
        {"rated without a date", {1}, std::nullopt, 12, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FCLastStudiedGroupingStrategy strategy;
        RecordingBuilder builder;
        // The hour is only used when a day count is given; nullopt cases have no study date.
        const std::optional<Date> studied = c.daysAgo ? std::optional<Date>(daysAgo(*c.daysAgo, c.hour)) : std::nullopt;
        const auto groups =
            strategy.groupStudyCards({card("x", c.history, studied), card("anchor", {1}, daysAgo(365))}, true, builder);
        // One "Not Studied" group plus eight week buckets, 0 through 7.
        ASSERT_EQ(9u, groups.size());
        EXPECT_EQ(c.group, indexOfGroupWith(groups, "x"));
    }
}

// Groups after the last non-empty one are dropped, as "only studied today" returning two groups
// shows.
TEST_F(FCGroupingStrategyTest, LastStudiedTitlesCountsColoursAndTrailingEmptyGroups) {
    struct Row {
        const char* title;
        const char* subTitle;
        const char* color;
    };
    struct Case {
        const char* name;
        FCStudyCardArray cards;
        std::vector<Row> rows;
    } cases[] = {
        {"only studied today",
         {card("a", {1}, daysAgo(0)), card("b", {1}, daysAgo(0))},
         {{"Not Studied", "no cards", "838786"}, {"Studied Today", "2 cards", "51A7F9"}}},
        {"nothing studied", {card("a", {})}, {{"Not Studied", "1 card", "838786"}}},
        {"no cards", {}, {{"Not Studied", "no cards", "838786"}}},
        // Empty groups between non-empty ones stay; a weak card turns its week red.
        {"gaps stay",
         {card("new", {}), card("today", {1}, daysAgo(0)), card("weak", {1, 2, 1}, daysAgo(9)),
          card("strong", {1}, daysAgo(9)), card("old", {2, 1, 1}, daysAgo(60))},
         {{"Not Studied", "1 card", "838786"},
          {"Studied Today", "1 card", "51A7F9"},
          {"Last Week", "no cards", "51A7F9"},
          {"Weeks Ago", "2 cards", "C82506"},
          {"Weeks Ago", "no cards", "51A7F9"},
          {"Weeks Ago", "no cards", "51A7F9"},
          {"Weeks Ago", "no cards", "51A7F9"},
          {"Weeks Ago", "no cards", "51A7F9"},
          {"Older Cards", "1 card", "51A7F9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FCLastStudiedGroupingStrategy strategy;
        // Counts appear whatever the builder asks for.
        RecordingBuilder builder(false);
        // Subtitles carry counts here although the builder was made with includeCounts false.
        const auto groups = recorded(strategy.groupStudyCards(c.cards, true, builder));
        ASSERT_EQ(c.rows.size(), groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            // Titles name only buckets 1 and 2 and the last bucket individually; buckets 3 to 6
            // all read "Weeks Ago".
            EXPECT_EQ(c.rows[i].title, groups[i]->title) << i;
            EXPECT_EQ(c.rows[i].subTitle, groups[i]->subTitle) << i;
            EXPECT_EQ(c.rows[i].color, groups[i]->color) << i;
            EXPECT_FALSE(groups[i]->isSpecial);
            EXPECT_FALSE(groups[i]->wantsScheduleNextButton);
        }
    }
}

// The per-pass day boundaries place every card where the per-card calendar
// rules do: studied at every fifth hour of the ten weeks before "now", with
// "now" on either side of both daylight-saving changes, in every box, with
// the built-in intervals and with own ones (none, negative, zero).
TEST_F(FCGroupingStrategyTest, DayBoundariesReadOncePlaceCardsAsTheCalendarRulesDo) {
    // Times just before, at and after local midnight around the zone's two daylight-saving
    // changes, where a day is 23 or 25 hours long.
    const Date nows[] = {
        Calendar::dateFromComponents(2024, 3, 31, 1, 30), Calendar::dateFromComponents(2024, 3, 31, 23, 59),
        Calendar::dateFromComponents(2024, 4, 1, 0, 0), Calendar::dateFromComponents(2024, 10, 27, 2, 30),
        Calendar::dateFromComponents(2024, 11, 3, 0, 1)};
    // Two runs: built-in intervals, and own ones that include zero and negative waits and an entry
    // beyond box 8.
    const Intervals intervalSets[] = {std::nullopt, std::vector<std::int64_t>{0, -3, 5, 1, 40, 2, 9}};
    for (Date now : nows) {
        // Moving the shared clock changes "now" for both strategies; the day boundaries they
        // compute must follow it.
        clock_->set(now);
        FCStudyCardArray cards;
        std::vector<std::size_t> boxes;
        // Study times run from 30 hours ahead of now to 70 days back in 5-hour steps, so they fall
        // at many clock hours across the changes.
        for (int hours = -30; hours < 70 * 24; hours += 5) {
            // Boxes cycle 0 through 8 across the cards.
            const std::size_t box = cards.size() % 9;
            History history(box, 1);
            // A leading wrong rating resets the count, so the card ends in the box equal to the
            // number of rights after it; box 0 is just {2}.
            history.insert(history.begin(), 2);
            cards.push_back(card(std::to_string(cards.size()), history, now.byAddingTimeInterval(-3600.0 * hours)));
        }
        for (const Intervals& intervals : intervalSets) {
            FCSpacedRepetitionGroupingStrategy strategy;
            strategy.configureWithBoxIntervals(intervals);
            RecordingBuilder builder;
            const auto groups = strategy.groupStudyCards(cards, true, builder);
            for (const auto& c : cards) {
                const auto stats = c->studyStats();
                // The per-card rule is the reference; no intervals is passed as an empty list.
                const bool due = stats->isDueWithBoxIntervals(intervals.value_or(std::vector<std::int64_t>{}));
                // A due card must be in "Due Today" (index 1), any other card in the group for its
                // box, 1 + box.
                const int expected = due ? 1 : 1 + static_cast<int>(stats->leitnerBox());
                EXPECT_EQ(indexOfGroupWith(groups, *c->top()), expected)
                    << now.description() << " studied " << stats->lastStudied()->description();
            }
        }
        FCLastStudiedGroupingStrategy lastStudied;
        RecordingBuilder builder;
        const auto groups = lastStudied.groupStudyCards(cards, true, builder);
        for (const auto& c : cards) {
            // Calendar days between the study date and now, in the current zone.
            const std::int64_t days = twDaysBetweenDate(*c->studyStats()->lastStudied(), now);
            // Zero or negative days (today or ahead of now) is week 0; otherwise weeks are rounded
            // up and capped at 7, e.g. 9 days gives 2.
            const int weeks = days <= 0 ? 0 : std::min(7, static_cast<int>(std::ceil(static_cast<float>(days) / 7.0f)));
            EXPECT_EQ(indexOfGroupWith(groups, *c->top()), 1 + weeks)
                << now.description() << " studied " << c->studyStats()->lastStudied()->description();
        }
    }
}

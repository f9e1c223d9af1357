/*
 * Checks how a card's rating history is turned into weighted confidence, difficulty, a combined
 * score and a 0–100 level, and how that history is stored compactly and read back from older
 * formats. It also covers merging histories and turning them into Leitner boxes and review dates.
 * In these cases 1 is a right answer, 2 a wrong one, 3 unsure and 0 no result. Most cases build
 * stats through statsWith and compare each public result with hand-worked numbers. The due cases
 * use a fixture that sets the clock, so they can cover days made longer or shorter by daylight
 * saving. The last tests cover sorting cards by score and showing a history as marks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <vector>

#include "model/FCStudyStats.h"
#include "model/TWMutableBitVector.h"
#include "tests/model/FCModelTestSupport.h"

using fc_test::statsWith;
using History = std::vector<std::int64_t>;

namespace {

// Ten right answers is more than the weighted window takes, so the "eight weighed" case shows that
// the extra ratings leave a perfect score at 100.
History tenRight() {
    return History(10, 1);
}

}  // namespace

// Apart from a no-result at the end, which gives combined 0, and a lone unsure, which gives 0.01,
// the combined score in these cases is the confidence when the newest right-or-wrong rating is
// right and minus the difficulty when it is wrong: {1,2} gives -75 and {2,3,1} gives 75.
TEST(FCStudyStats, ScoresAndLevelsFollowTheWeightedHistory) {
    struct Case {
        const char* name;
        History history;
        // The level maps the combined score from -100..100 onto 0..100 as (combined + 100) / 2, so
        // right-then-wrong gives (-75 + 100) / 2 = 12.5. It is -1 when nothing is rated or the
        // newest rating is a no-result.
        double confidence, difficulty, combined, level;
    } cases[] = {
        {"unrated", {}, 0, 0, 0, -1},
        {"one right", {1}, 100, 0, 100, 100},
        {"one wrong", {2}, 0, 100, -100, 0},
        {"only unsure", {3}, 0, 0, 0.01, 50.005},
        {"right then wrong", {1, 2}, 25, 75, -75, 12.5},
        // The newest unsure counts as a position and takes back a fifth of its weight.
        {"unsure after rights", {1, 1, 3}, 40, -10, 40, 70},
        {"unsure after right and wrong", {1, 2, 3}, 20.0 / 3, 70.0 / 3, -70.0 / 3, 115.0 / 3},
        // An unsure rating further back is skipped.
        {"unsure in the middle", {2, 3, 1}, 75, 25, 75, 87.5},
        {"ten rights, eight weighed", tenRight(), 100, 0, 100, 100},
        {"last rating no result", {1, 0}, 100, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stats = statsWith(c.history);
        EXPECT_NEAR(c.confidence, stats->relativeConfidence(), 1e-9);
        EXPECT_NEAR(c.difficulty, stats->relativeDifficulty(), 1e-9);
        EXPECT_NEAR(c.combined, stats->combinedConfidenceAndDifficulty(), 1e-9);
        // The level is read through a card, so a fresh card is given these stats.
        auto card = std::make_shared<FCStudyCard>();
        card->setStudyStats(stats);
        EXPECT_NEAR(c.level, card->topBottomConfidenceLevel(), 1e-9);
    }
}

// The weights rise in equal steps toward the newest rating. For three ratings with N=3 they are
// 16.67, 33.33 and 50, so {2,1,1} scores 33.33 + 50 = 83.33 and {1,2,1} scores 16.67 + 50 = 66.67.
// In the N=8 case the three rights weigh 18.33 + 21.67 + 25 = 65.
TEST(FCStudyStats, NumberOfRecentSessionsLimitsTheWindow) {
    struct Case {
        History history;
        std::int64_t sessions;
        double combined;
    } cases[] = {
        {{2, 1, 1}, 3, 250.0 / 3},  // weights 16.67, 33.33, 50
        {{1, 2, 1}, 3, 200.0 / 3},
        {{2, 2, 2, 1, 1, 1}, 3, 100},  // the wrong answers fall out of the window
        {{2, 2, 2, 1, 1, 1}, 8, 65},   // weights for six: 8.33, 11.67, 15, 18.33, 21.67, 25
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.combined,
                    statsWith(c.history)->combinedConfidenceAndDifficultyWithNumberOfRecentSessionsToWeight(c.sessions),
                    1e-9)
            << ::testing::PrintToString(c.history) << " N=" << c.sessions;
    }
}

// The paired call must match two single-window calls exactly, with EXPECT_EQ rather than a
// tolerance, so it cannot round differently on any of these histories.
TEST(FCStudyStats, TwoWindowsAtOnceScoreAsEachAlone) {
    // Unsure ratings inside and at the end, no-result ratings, histories
    // shorter and longer than the windows, one kept as 64-bit numbers, and
    // windows of no sessions.
    const History histories[] = {
        {},           {1},          {3},       {3, 3},          {2, 3},          {1, 3, 2, 3, 1, 1, 3},
        {1, 0, 1, 2}, {2, 2, 2, 1}, {1, 1, 1}, {2, 1, 3, 3, 1}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 2, 1},
        {1, 2, 300},
    };
    // These windows include swapped pairs, a window of zero or minus one, and a window of 70 over
    // histories of at most twelve ratings.
    const std::pair<std::int64_t, std::int64_t> windows[] = {{3, 8}, {8, 3}, {1, 2}, {5, 5}, {0, 4}, {-1, 0}, {70, 2}};
    for (const auto& history : histories) {
        auto stats = statsWith(history);
        for (const auto& [first, second] : windows) {
            const auto both =
                stats->combinedConfidenceAndDifficultyWithNumbersOfRecentSessionsToWeight(first, second);
            EXPECT_EQ(stats->combinedConfidenceAndDifficultyWithNumberOfRecentSessionsToWeight(first), both.first)
                << ::testing::PrintToString(history) << " N=" << first;
            EXPECT_EQ(stats->combinedConfidenceAndDifficultyWithNumberOfRecentSessionsToWeight(second), both.second)
                << ::testing::PrintToString(history) << " N=" << second;
        }
    }
}

// In {1,0,1} the no-result rating still takes a weight, so the rights get 25 + 125 = 150 while the
// weights sum to 225 instead of 100, and the logged line names that sum.
TEST(FCStudyStats, WarnsWhenNoResultRatingsUnbalanceTheWeights) {
    fc_test::clearLogBacklog();
    EXPECT_NEAR(150.0, statsWith({1, 0, 1})->relativeConfidence(), 1e-9);  // weights 25, 75, 125
    EXPECT_TRUE(fc_test::loggedLineContaining("Weighted calculation error. Sum not 100%: 225.000000"));

    // The backlog is cleared first so an earlier line cannot match; this ten-rating history has
    // weights that sum to 100 and must log nothing.
    fc_test::clearLogBacklog();
    statsWith({1, 2, 3, 1, 1, 2, 2, 1, 1, 3})->relativeConfidence();
    EXPECT_FALSE(fc_test::loggedLineContaining("Weighted calculation error"));
}

// mostRecentResult returns the last entry even when it is 0. mostRecentRightOrWrongResult goes
// back past no-result and unsure ratings to the last 1 or 2, and gives 0 when there is none, as
// for {3,3}.
TEST(FCStudyStats, CountsAndMostRecentResults) {
    auto stats = statsWith({1, 2, 1, 3, 0});
    EXPECT_EQ(5, stats->numberOfRatings());
    EXPECT_EQ(2, stats->numberOfRightRatings());
    EXPECT_EQ(1, stats->numberOfWrongRatings());
    EXPECT_EQ(0, stats->mostRecentResult());
    EXPECT_EQ(1, stats->mostRecentRightOrWrongResult());
    EXPECT_EQ(3, stats->ratingAtIndex(3));
    EXPECT_EQ(0, statsWith({3, 3})->mostRecentRightOrWrongResult());
}

// addRating sets the flag from ratings 1, 2 and 3 (true only for 3) and leaves it as it was for 0
// or other values. So {3,0} and {1,3,7} stay unsure and {0} stays not unsure, while the history
// still keeps every value, 7 included.
TEST(FCStudyStats, AddingARatingSetsTheUnsureFlagOnlyForRealRatings) {
    struct Case {
        History added;
        bool unsure;
    } cases[] = {
        {{3}, true}, {{3, 1}, false}, {{3, 0}, true}, {{1, 3, 7}, true}, {{3, 2}, false}, {{0}, false},
    };
    for (const auto& c : cases) {
        FCStudyStats stats;
        for (auto rating : c.added) stats.addRating(rating);
        EXPECT_EQ(c.added, stats.pastResults());
        EXPECT_EQ(c.unsure, stats.isUnsureAboutMostRecentResult()) << ::testing::PrintToString(c.added);
    }
}

// Unlike addRating, deriving looks only at the last entry and sets the flag true only when that
// entry is 3. So {3,0} clears a stored true, and an empty history gives false.
TEST(FCStudyStats, UnsureFlagCanBeDerivedFromTheHistory) {
    struct Case {
        History history;
        bool storedFlag, derived;
    } cases[] = {
        {{1, 3}, false, true}, {{3, 1}, true, false}, {{}, true, false}, {{3, 0}, true, false}, {{2, 3}, true, true},
    };
    for (const auto& c : cases) {
        auto stats = statsWith(c.history);
        stats->setUnsureAboutMostRecentResult(c.storedFlag);
        stats->updateUnsureFlagFromHistory();
        EXPECT_EQ(c.derived, stats->isUnsureAboutMostRecentResult()) << ::testing::PrintToString(c.history);
    }
}

// The flag and the date are kept apart from the history, so clearing has to reset all three.
TEST(FCStudyStats, ClearingEmptiesHistoryFlagAndDate) {
    auto stats = statsWith({1, 3});
    stats->setUnsureAboutMostRecentResult(true);
    stats->setLastStudied(Date(1000));
    stats->clearStatistics();
    EXPECT_TRUE(stats->pastResults().empty());
    EXPECT_FALSE(stats->isUnsureAboutMostRecentResult());
    EXPECT_FALSE(stats->lastStudied().has_value());
}

TEST(FCStudyStats, CopiesAreIndependent) {
    auto stats = statsWith({1, 2});
    stats->setUnsureAboutMostRecentResult(true);
    stats->setLastStudied(Date(42));
    auto copy = stats->copy();
    copy->addRating(1);
    EXPECT_EQ((History{1, 2}), stats->pastResults());
    EXPECT_EQ((History{1, 2, 1}), copy->pastResults());
    EXPECT_EQ(Date(42), copy->lastStudied());
    EXPECT_TRUE(statsWith({1, 2})->hasSameRatingsAs(*stats));
    EXPECT_FALSE(copy->hasSameRatingsAs(*stats));
}

// Histories are kept one byte a rating, in the object up to eight and in a
// growing block beyond; a rating no byte holds switches the history to 64-bit
// numbers. Every way in gives back exactly what went in, copies included.
TEST(FCStudyStats, CompactHistoriesKeepEveryRatingOfEveryLength) {
    // The lengths straddle 8 and its multiples, where the storage moves from the object to a block
    // and the block grows. The ratings cycle through 0, 1, 2 and 3, so every kind appears.
    for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 33, 300}) {
        History history;
        for (std::size_t i = 0; i < length; ++i) history.push_back(static_cast<std::int64_t>(i % 4));
        FCStudyStats added;
        for (auto r : history) added.addRating(r);
        auto taken = FCStudyStats::statsWithLegacyPastResults(history);
        EXPECT_EQ(added.pastResults(), history) << length;
        EXPECT_EQ(taken->pastResults(), history) << length;
        EXPECT_TRUE(added.hasSameRatingsAs(*taken->copy())) << length;

        // The binary form holds only the 1, 2 and 3 ratings, so reading it back gives the history
        // without its 0s.
        FCStudyStats packed;
        packed.setPastResultsBinaryData(added.pastResultsBinaryData());
        History packable;
        for (auto r : history)
            if (r != 0) packable.push_back(r);
        EXPECT_EQ(packed.pastResults(), packable) << length;
        EXPECT_EQ(added.pastResultsBinaryData().size(), added.pastResultsBinaryDataLength()) << length;

        // 1000 and -7 fit no byte, so the history switches to 64-bit numbers. A copy of it keeps
        // them exactly, with -7 the newest.
        added.addRating(1000);
        added.addRating(-7);
        auto wide = added.copy();
        history.push_back(1000);
        history.push_back(-7);
        EXPECT_EQ(wide->pastResults(), history) << length;
        EXPECT_EQ(wide->mostRecentResult(), -7) << length;
        // The wide values are left out of the binary form too, so it equals the form built from
        // the 0-free history alone.
        EXPECT_EQ(wide->pastResultsBinaryData(),
                  FCStudyStats::statsWithLegacyPastResults(packable)->pastResultsBinaryData())
            << length;
    }
}

// In the legacy bit text '1' is right, '0' wrong and '2' unsure, so "102" reads as {1,2,3}. The
// flag is set when the last rating read is unsure.
TEST(FCStudyStats, LegacyBitRatingsBecomeRatings) {
    struct Case {
        const char* bits;
        History ratings;
        bool unsure;
    } cases[] = {
        {"102", {1, 2, 3}, true}, {"1102", {1, 1, 2, 3}, true},
        {"21", {3, 1}, false},    {"1x", {1, 0}, false},  // a character the old formats never wrote: no result
        {"", {}, false},
    };
    for (const auto& c : cases) {
        auto stats = FCStudyStats::statsWithLegacyBitRatings(TWMutableBitVector::mutableBitVectorFromString(c.bits));
        EXPECT_EQ(c.ratings, stats->pastResults()) << c.bits;
        EXPECT_EQ(c.unsure, stats->isUnsureAboutMostRecentResult()) << c.bits;
    }
}

// Each rating fills two bits from the low end of a byte up, four to a byte. {1,2,3,1} packs into
// 0x79 as the pairs 01, 10, 11, 01 from bit 0, and the fifth rating, 2, starts a second byte,
// 0x02.
TEST(FCStudyStats, CompactRatingFormPacksTwoBitsPerRating) {
    struct Case {
        History history;
        Data bytes;
        History readBack;
    } cases[] = {
        {{1, 2, 3, 1, 2}, {0x79, 0x02}, {1, 2, 3, 1, 2}},
        {{1, 1, 1, 1}, {0x55}, {1, 1, 1, 1}},
        {{1, 0, 2}, {0x09}, {1, 2}},  // no-result ratings are left out
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        auto stats = statsWith(c.history);
        EXPECT_EQ(c.bytes, stats->pastResultsBinaryData()) << ::testing::PrintToString(c.history);
        FCStudyStats read;
        read.setPastResultsBinaryData(c.bytes);
        EXPECT_EQ(c.readBack, read.pastResults());
    }
}

// Setting the binary data replaces the whole history, so the 2 added first is gone, but the flag
// and date set here survive.
TEST(FCStudyStats, ReadingTheCompactFormStopsEachByteAtAnEmptyPair) {
    FCStudyStats stats;
    stats.addRating(2);
    stats.setUnsureAboutMostRecentResult(true);
    stats.setLastStudied(Date(7));
    stats.setPastResultsBinaryData({0x0D, 0x31, 0x00, 0x02});
    // 0x0D: 01, 11, then 00 ends the byte; 0x31: 01, 00 ends it (the 11 after is ignored).
    EXPECT_EQ((History{1, 3, 1, 2}), stats.pastResults());
    EXPECT_TRUE(stats.isUnsureAboutMostRecentResult());  // flag and date are stored apart
    EXPECT_EQ(Date(7), stats.lastStudied());
    // Empty bytes after a history that fills its room (inline, then a block) add nothing.
    for (std::size_t fullBytes : {2, 4}) {
        // 0x55 holds four rights, so two full bytes give 8 ratings and four give 16; the zero
        // bytes after them add nothing.
        Data bytes(fullBytes, 0x55);
        bytes.insert(bytes.end(), {0x00, 0x00});
        stats.setPastResultsBinaryData(bytes);
        EXPECT_EQ(History(fullBytes * 4, 1), stats.pastResults()) << fullBytes;
    }
}

// The merge keeps all of my history and appends theirs from the first index where the two differ.
// {1,2} against {1,3,1} share only the leading 1, so their 3 and 1 follow my 1 and 2, giving
// {1,2,3,1}. When theirs is a prefix of mine, nothing is added. The result is new stats: mine is
// unchanged, and its flag and date carry over.
TEST(FCStudyStats, ImportingRatingsAppendsFromTheFirstDifference) {
    struct Case {
        const char* name;
        History mine, theirs, merged;
    } cases[] = {
        {"theirs longer", {1, 2}, {1, 2, 3, 1}, {1, 2, 3, 1}},
        {"differ in the middle", {1, 2}, {1, 3, 1}, {1, 2, 3, 1}},
        {"theirs a prefix", {1, 2, 3}, {1, 2}, {1, 2, 3}},
        {"theirs empty", {1}, {}, {1}},
        {"mine empty", {}, {2, 1}, {2, 1}},
        {"differ at once", {1}, {2}, {1, 2}},
    };
    for (const auto& c : cases) {
        auto mine = statsWith(c.mine);
        mine->setUnsureAboutMostRecentResult(true);
        mine->setLastStudied(Date(5));
        auto merged = mine->statsByImportingDifferentRatingsFrom(*statsWith(c.theirs));
        EXPECT_EQ(c.merged, merged->pastResults()) << c.name;
        EXPECT_EQ(c.mine, mine->pastResults()) << c.name;
        EXPECT_TRUE(merged->isUnsureAboutMostRecentResult());
        EXPECT_EQ(Date(5), merged->lastStudied());
    }
}

// The box is the count of 1s at the end of the history, capped at 8. A wrong, unsure or no-result
// rating at the end gives box 0.
TEST(FCStudyStats, LeitnerBoxCountsTheTrailingRightAnswers) {
    struct Case {
        History history;
        std::int64_t box;
    } cases[] = {
        {{}, 0}, {{1, 1, 1}, 3}, {{1, 1, 2}, 0}, {{1, 3}, 0}, {{2, 1, 1}, 2}, {{1, 1, 0}, 0}, {History(9, 1), 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.box, statsWith(c.history)->leitnerBox()) << ::testing::PrintToString(c.history);
}

// With no custom intervals, box 0 waits 0 days and box b ≥ 1 waits 2^(b-1) days (box 3: 4, box 8:
// 128). The custom intervals {3,7} give boxes 2 and 3 three and seven days. Box 1 keeps 1 day, and
// box 4, past the end of the list, gets the default 2^3 = 8.
TEST(FCStudyStats, DaysUntilReviewPerBox) {
    const std::vector<std::int64_t> none;
    const std::vector<std::int64_t> custom = {3, 7};
    struct Case {
        std::int64_t box;
        const std::vector<std::int64_t>& intervals;
        std::int64_t days;
    } cases[] = {
        {0, none, 0},   {1, none, 1},   {2, none, 2},   {3, none, 4},   {8, none, 128},
        {1, custom, 1}, {2, custom, 3}, {3, custom, 7}, {4, custom, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.days, FCStudyStats::daysUntilReviewForBox(c.box, c.intervals)) << "box " << c.box;
}

// The fixture provides at() to build local dates and clock_ to set the time that the due checks
// read.
class FCStudyStatsDue : public fc_test::BerlinClockTest {};

// The review date adds the box's days as calendar days at the same local time. Box 2 from 30 March
// 10:00 lands on 1 April 10:00 even though only 47 hours pass.
TEST_F(FCStudyStatsDue, ReviewDatesCountCalendarDaysAcrossDaylightSavingChanges) {
    struct Case {
        const char* name;
        History history;
        Date lastStudied;
        Date reviewDate;
        double hoursLater;
    } cases[] = {
        // Two days over the 23-hour day of the spring change.
        {"spring", {1, 1}, at(2024, 3, 30, 10), at(2024, 4, 1, 10), 47},
        // One day over the 25-hour day of the autumn change.
        {"autumn", {1}, at(2024, 10, 26, 10), at(2024, 10, 27, 10), 25},
        {"plain", {1, 1, 1}, at(2024, 5, 1, 8), at(2024, 5, 5, 8), 96},
    };
    for (const auto& c : cases) {
        auto stats = statsWith(c.history);
        stats->setLastStudied(c.lastStudied);
        const auto review = stats->reviewDateWithBoxIntervals({});
        ASSERT_TRUE(review.has_value()) << c.name;
        EXPECT_EQ(c.reviewDate, *review) << c.name;
        EXPECT_DOUBLE_EQ(c.hoursLater * 3600, review->timeIntervalSinceDate(c.lastStudied)) << c.name;
    }
}

// A card is due from the local midnight that starts its review day, not from the review time
// itself. Box 2 studied on 30 March is not due at 23:30 on 31 March but is due at 00:10 on 1
// April. Box 0 and a card never studied are due at once.
TEST_F(FCStudyStatsDue, DueFromTheStartOfTheReviewDay) {
    struct Case {
        const char* name;
        History history;
        std::optional<Date> lastStudied;
        Date now;
        bool due;
    } cases[] = {
        {"spring: evening before", {1, 1}, at(2024, 3, 30, 10), at(2024, 3, 31, 23, 30), false},
        {"spring: just after midnight", {1, 1}, at(2024, 3, 30, 10), at(2024, 4, 1, 0, 10), true},
        {"autumn: before midnight", {1}, at(2024, 10, 26, 10), at(2024, 10, 26, 23, 59), false},
        {"autumn: early on the long day", {1}, at(2024, 10, 26, 10), at(2024, 10, 27, 0, 30), true},
        {"box 3 after three days", {1, 1, 1}, at(2024, 5, 1, 8), at(2024, 5, 4, 20), false},
        {"box 3 after four days", {1, 1, 1}, at(2024, 5, 1, 8), at(2024, 5, 5, 0, 1), true},
        {"long overdue", {1}, at(2024, 1, 1, 8), at(2024, 5, 5, 8), true},
        {"box 0", {1, 2}, at(2024, 5, 5, 8), at(2024, 5, 5, 9), true},
        {"never studied", {1, 1}, std::nullopt, at(2024, 5, 5, 9), true},
    };
    for (const auto& c : cases) {
        auto stats = statsWith(c.history);
        stats->setLastStudied(c.lastStudied);
        clock_->set(c.now);
        EXPECT_EQ(c.due, stats->isDueWithBoxIntervals({})) << c.name;
    }
}

// With {3,7}, box 2 waits 3 days, until 4 May 8:00, so at 23:00 on 3 May the card is not yet due.
// The default 2 days would have made 3 May its review day.
TEST_F(FCStudyStatsDue, CustomIntervalsMoveTheReviewDate) {
    auto stats = statsWith({1, 1});  // box 2: the first custom interval
    stats->setLastStudied(at(2024, 5, 1, 8));
    EXPECT_EQ(at(2024, 5, 4, 8), stats->reviewDateWithBoxIntervals({3, 7}));
    clock_->set(at(2024, 5, 3, 23));
    EXPECT_FALSE(stats->isDueWithBoxIntervals({3, 7}));
    EXPECT_TRUE(stats->isDueWithBoxIntervals({}));
}

// Ascending puts low scores first and unrated cards last. The reversed descriptor flips the
// scores, but unrated cards still come last.
TEST(FCStatsSortDescriptor, OrdersByScoreWithUnratedCardsLast) {
    auto make = [](const char* name, History history) {
        auto card = fc_test::studyCard(name, "");
        card->setStudyStats(statsWith(std::move(history)));
        return card;
    };
    const auto unrated = make("unrated", {});
    const auto right = make("right", {1});             // 100
    const auto wrong = make("wrong", {2});             // -100
    const auto unsureOnce = make("unsure once", {3});  // 0.01, one rating
    const auto unsureTwice = make("unsure twice", {3, 3});
    const auto mixed = make("mixed", {1, 2});  // -75
    const FCStudyCardArray input = {unrated, right, wrong, unsureTwice, unsureOnce, mixed};

    auto names = [](const FCStudyCardArray& cards) {
        std::vector<std::string> out;
        for (const auto& c : cards) out.push_back(*c->top());
        return out;
    };
    FCStatsSortDescriptor ascending("studyStats", true);
    FCStudyCardArray sorted = input;
    ascending.sortStudyCards(sorted);
    EXPECT_EQ((std::vector<std::string>{"wrong", "mixed", "unsure once", "unsure twice", "right", "unrated"}),
              names(sorted));

    const FCStatsSortDescriptor descending = ascending.reversedSortDescriptor();
    EXPECT_EQ("studyStats", descending.key());
    EXPECT_FALSE(descending.ascending());
    sorted = input;
    descending.sortStudyCards(sorted);
    EXPECT_EQ((std::vector<std::string>{"right", "unsure twice", "unsure once", "mixed", "wrong", "unrated"}),
              names(sorted));

    EXPECT_EQ(0, ascending.compareObject(*right, *right));
    EXPECT_EQ(0, ascending.compareObject(*unrated, *make("also unrated", {})));
    // Scores alone decide here: {1} and {1,1} both score 100 and compare equal.
    EXPECT_EQ(0, ascending.compareObject(*right, *make("also right", {1, 1})));
    // An unrated card sorts after even a wrong one when descending.
    EXPECT_EQ(1, descending.compareObject(*unrated, *wrong));
    EXPECT_EQ(-1, descending.compareObject(*wrong, *unrated));
}

// The sort of precomputed keys gives a stable sort's order, whether the keys
// hold a few distinct values (counted and placed) or many (sorted), with both
// zeros one value and equal scores told apart by their counts.
TEST(FCStatsSortDescriptor, SortedPositionsAreAStableSortOfTheKeys) {
    // The fixed seed gives the same keys on every run.
    std::mt19937 random(7);
    for (const bool ascending : {true, false}) {
        const FCStatsSortDescriptor order("studyStats", ascending);
        for (const std::size_t distinct : {std::size_t{1}, std::size_t{9}, std::size_t{5000}}) {
            // The scores start with both zeros, the lone-unsure score and the two ends of the
            // range, then add random scores up to the number of distinct values wanted.
            std::vector<double> scores = {0.0, -0.0, FCStudyStats::kOnlyUnsureScore, 100.0, -100.0};
            while (scores.size() < distinct) scores.push_back(std::uniform_real_distribution<>(-100, 100)(random));
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
                std::vector<FCStatsSortDescriptor::Key> keys;
                for (std::uint32_t i = 0; i < count; ++i)
                    keys.push_back(order.keyOf(scores[random() % std::min(distinct, scores.size())], random() % 3, i));
                std::vector<std::uint32_t> expected(count);
                for (std::uint32_t i = 0; i < count; ++i) expected[i] = i;
                // The reference order is a stable sort on primary and then secondary, so equal
                // keys keep their input order.
                std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                    const auto &ka = keys[a], &kb = keys[b];
                    return ka.primary < kb.primary || (ka.primary == kb.primary && ka.secondary < kb.secondary);
                });
                std::vector<std::uint32_t> sorted;
                order.sortedPositions(keys, sorted);
                EXPECT_EQ(expected, sorted) << "ascending " << ascending << ", " << distinct << " values, " << count
                                            << " keys";

                // Classed by tag as they come (as a grouping does, the tag
                // its group): each key's place among the keys of its tag is
                // its place in a stable sort by tag and then by key.
                for (auto& key : keys) key.tag = static_cast<std::uint32_t>(random() % 4);
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](std::uint32_t a, std::uint32_t b) { return keys[a].tag < keys[b].tag; });
                FCStatsSortDescriptor::KeyClasses classes;
                classes.reset(0, true);
                for (const auto& key : keys) classes.add(key);
                // Many values give up the classes, for a comparison sort.
                EXPECT_EQ(distinct > 1000 && count > 1, classes.gaveUp())
                    << distinct << " values, " << count << " keys";
                if (classes.gaveUp()) continue;
                std::vector<std::uint32_t> starts, tagStart(5), placed(count);
                // tagStart[t + 1] first counts the keys of tag t. The running sum then makes
                // tagStart[t] the number of keys with a smaller tag, which is where tag t's keys
                // begin.
                for (const auto& key : keys) ++tagStart[key.tag + 1];
                for (std::size_t tag = 1; tag < tagStart.size(); ++tag) tagStart[tag] += tagStart[tag - 1];
                classes.startsInOrder(starts);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint32_t valueClass = classes.classOf()[i];
                    EXPECT_EQ(keys[i].tag, classes.tagOf(valueClass));
                    // starts[valueClass] goes up after each use, so the keys of one class fill
                    // their places in input order.
                    placed[tagStart[keys[i].tag] + starts[valueClass]++] = i;
                }
                EXPECT_EQ(expected, placed)
                    << "ascending " << ascending << ", " << distinct << " values, " << count << " keys, by tag";
            }
        }
    }
}

// 1 shows ✓, 2 ✗ and 3 ‒, while 0 and 9 add no mark. A value that is neither stats nor an array,
// or a null pointer, gives "n/a". With bullets turned on, an unsure rating shows •.
TEST(FCStudyStatsResultsToTextTransformer, OneMarkPerRating) {
    FCStudyStatsResultsToTextTransformer transformer;
    EXPECT_EQ("✓✗‒", transformer.transformedValue(*statsWith({1, 2, 3, 0})));
    EXPECT_EQ("✓✗‒", transformer.transformedValue(Value::array({1, 2, 3, 9})));
    EXPECT_EQ("", transformer.transformedValue(*statsWith({})));
    EXPECT_EQ("n/a", transformer.transformedValue(Value("1,2")));
    EXPECT_EQ("n/a", transformer.transformedValue(std::shared_ptr<FCStudyStats>()));
    transformer.setUseBulletForUnsure(true);
    EXPECT_EQ("•✓", transformer.transformedValue(statsWith({3, 1})));
}

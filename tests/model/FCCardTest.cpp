/*
 * Checks the card model through its public calls: key strings, versionstamps and version history,
 * the study queries on forward and reverse statistics, the same-day rating rule, walks over topic
 * trees, and deep copies. Cards come from the support helpers, and `statsWith` builds statistics
 * from a list of past ratings. Rating tests run on a fixture clock, so each step's date and local
 * day are fixed. Each table-driven test streams its case into the failure message, so a failing
 * row names itself.
 */
#include <gtest/gtest.h>

#include "model/FCCard.h"
#include "model/FCReversedStudyCard.h"
#include "model/FCStudyStats.h"
#include "platform/foundation/Error.h"
#include "tests/model/FCModelTestSupport.h"

using fc_test::statsWith;
using fc_test::studyCard;
using History = std::vector<std::int64_t>;

// `primaryKeyFromString` drops the first character, of any byte length, and reads a leading signed
// integer from the rest. Trailing text is ignored and no digits give 0. So "42" loses the '4' and
// yields 2, "c 12" still yields 12, and "c12abc" yields 12.
TEST(FCCard, PrimaryKeyStringsBothWays) {
    struct Case {
        const char* text;
        std::int64_t key;
    } cases[] = {
        {"c42", 42}, {"x7", 7}, {"", 0}, {"c", 0}, {"c-3", -3}, {"c 12", 12}, {"c12abc", 12}, {"42", 2}, {"cabc", 0},
        // The first character goes whole, however many bytes it takes.
        {"\u00e912", 12}, {"\u20ac7", 7}, {"\U0001F600-5", -5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.key, FCCard::primaryKeyFromString(c.text)) << '"' << c.text << '"';

    // `primaryKeyAsString` writes the "c" prefix, so key 12 goes to "c12" and parses back to 12.
    auto card = studyCard("", "", 12);
    EXPECT_EQ("c12", card->primaryKeyAsString());
    EXPECT_EQ(12, FCCard::primaryKeyFromString(card->primaryKeyAsString()));
}

// The stamp digests the top followed by the bottom of a study card, or the title of a topic card.
// A study card with both sides missing still gets a stamp, but an untitled topic gets none.
TEST(FCCard, VersionstampsDigestTheContent) {
    EXPECT_EQ("187ef4436122d1cc2f40dc2b92f0eba0", studyCard("a", "b")->versionstamp());  // MD5 of "ab"
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e",
              FCStudyCard::studyCardWithTop(std::nullopt, std::nullopt, 1)->versionstamp());
    EXPECT_EQ("25812bf456959aa5f28dc570f341a3ba", FCTopicCard::topicCardWithTitle("Topic", 1)->versionstamp());
    EXPECT_FALSE(FCTopicCard::topicCardWithTitle(std::nullopt, 1)->versionstamp().has_value());
}

// Thirty distinct tops give thirty stamps. Only the newest 25 remain, oldest first, so history
// equals stamps[5..29].
TEST(FCCard, VersionHistoryKeepsTheNewest25AndSkipsRepeats) {
    auto card = studyCard("", "");
    std::vector<std::string> stamps;
    for (int i = 0; i < 30; ++i) {
        card->setTop("side " + std::to_string(i));
        card->recordVersionIfNeeded();
        stamps.push_back(*card->versionstamp());
    }
    EXPECT_EQ(std::vector<std::string>(stamps.begin() + 5, stamps.end()), card->versionHistory());

    auto repeated = studyCard("a", "b");
    repeated->recordVersionIfNeeded();
    repeated->recordVersionIfNeeded();
    EXPECT_EQ(1u, repeated->versionHistory().size());
    // After "changed", setting the top back to "a" gives a stamp equal to the first one. It is
    // still recorded, because it differs from the newest entry.
    repeated->setTop("changed");
    repeated->recordVersionIfNeeded();
    repeated->setTop("a");
    repeated->recordVersionIfNeeded();
    EXPECT_EQ(3u, repeated->versionHistory().size());  // only a repeat of the newest stamp is skipped

    // A card without a stamp records nothing and does not throw.
    auto untitled = FCTopicCard::topicCardWithTitle(std::nullopt, 1);
    untitled->recordVersionIfNeeded();
    EXPECT_TRUE(untitled->versionHistory().empty());
}

// The log backlog is cleared first, so the log checks see only lines written by this test. The
// bare base class throws for `versionstamp`, `recordVersionIfNeeded` and `copy`, and the first
// call logs an ERROR line naming the method. It is neither a topic nor a study card and has no
// child list.
TEST(FCCard, PlainCardHasNoVersionstampOrCopy) {
    fc_test::clearLogBacklog();
    FCCard card;
    EXPECT_THROW(card.versionstamp(), InvalidArgumentException);
    EXPECT_TRUE(fc_test::loggedLineContaining("ERROR| Subclasses must implement versionstamp |FCCard:"));
    EXPECT_TRUE(fc_test::loggedLineContaining("| -[FCCard versionstamp]"));
    EXPECT_THROW(card.recordVersionIfNeeded(), InvalidArgumentException);
    EXPECT_THROW(card.copy(), InvalidArgumentException);
    EXPECT_FALSE(card.isTopicCard());
    EXPECT_FALSE(card.isStudyCard());
    EXPECT_EQ(nullptr, card.cards());
}

// `rfind(..., 0)` returning 0 means the text starts with the class name and the object's address,
// and it ends with the primary key.
TEST(FCCard, DescriptionNamesClassAndKey) {
    const std::string text = studyCard("", "", 12)->description();
    EXPECT_EQ(0u, text.rfind("<FCStudyCard: 0x", 0)) << text;
    EXPECT_TRUE(text.ends_with("> primary key: 12")) << text;
}

// The copy keeps the key, legacy id, sides and sequence number, but its version history starts
// empty. Both statistics objects are new instances with equal ratings, so rating the copy leaves
// the original at two ratings.
TEST(FCStudyCard, CopyIsDeepAndStartsANewVersionHistory) {
    auto card = studyCard("Q", "A", 7);
    card->setLegacyIdentifier("legacy");
    card->setSequenceNumber(3);
    card->setStudyStats(statsWith({1, 2}));
    card->setReverseStudyStats(statsWith({3}));
    card->recordVersionIfNeeded();

    auto copy = card->copy();
    EXPECT_EQ(7, copy->primaryKey());
    EXPECT_EQ("legacy", copy->legacyIdentifier());
    EXPECT_EQ("Q", copy->top());
    EXPECT_EQ("A", copy->bottom());
    EXPECT_EQ(3, copy->sequenceNumber());
    EXPECT_TRUE(copy->versionHistory().empty());
    EXPECT_NE(card->studyStats(), copy->studyStats());
    EXPECT_TRUE(copy->studyStats()->hasSameRatingsAs(*card->studyStats()));
    EXPECT_TRUE(copy->reverseStudyStats()->hasSameRatingsAs(*card->reverseStudyStats()));
    copy->studyStats()->addRating(1);
    EXPECT_EQ(2, card->studyStats()->numberOfRatings());
}

// The plain text strips tags from the top. If nothing is left, as with "<br>", or the top is
// missing, it falls back to the stripped bottom, and if both sides are missing it gives nullopt.
// `topAndBottom` turns missing sides into empty strings.
TEST(FCStudyCard, SidesAsTextAndPair) {
    struct Case {
        std::optional<std::string> top, bottom;
        std::optional<std::string> plain;
    } cases[] = {
        {"<b>Hi</b> there", "x", "Hi there"},
        {"<br>", "<i>Answer</i>", "Answer"},
        {std::nullopt, "A", "A"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto card = FCStudyCard::studyCardWithTop(c.top, c.bottom, 1);
        EXPECT_EQ(c.plain, card->plainTextTopOrBottom()) << c.top.value_or("(nil)");
        EXPECT_EQ((std::array<std::string, 2>{c.top.value_or(""), c.bottom.value_or("")}), card->topAndBottom());
    }
}

// A card counts as studied only when the forward history ends in 1 and the reverse history is
// empty or also ends in 1. A forward 1 with a reverse 2 is still unstudied, while {2,1}/{1,2,1} is
// studied. Empty forward history is unstudied.
TEST(FCStudyCard, UnstudiedUnlessBothDirectionsEndRight) {
    struct Case {
        History forward, reverse;
        bool unstudied;
    } cases[] = {
        {{1}, {}, false}, {{1}, {1}, false}, {{2, 1}, {1, 2, 1}, false}, {{1}, {2}, true},
        {{3}, {}, true},  {{}, {}, true},    {{1, 3}, {}, true},         {{1}, {3}, true},
    };
    for (const auto& c : cases) {
        auto card = studyCard("", "");
        card->setStudyStats(statsWith(c.forward));
        card->setReverseStudyStats(statsWith(c.reverse));
        EXPECT_EQ(c.unstudied, card->isUnstudied())
            << ::testing::PrintToString(c.forward) << " / " << ::testing::PrintToString(c.reverse);
    }
}

// The average covers only the directions that have ratings and is -1 when neither has any. A last
// rating of 1 scores 100 and 2 scores 0, so {1}/{2} gives 50. From {3}/{1} giving 75.0025, a lone
// 3 scores 50.005.
TEST(FCStudyCard, AverageLevelUsesTheRatedDirections) {
    struct Case {
        History forward, reverse;
        double average;
    } cases[] = {
        {{}, {}, -1}, {{1}, {}, 100}, {{}, {2}, 0}, {{1}, {2}, 50}, {{3}, {1}, 75.0025},
    };
    for (const auto& c : cases) {
        auto card = studyCard("", "");
        card->setStudyStats(statsWith(c.forward));
        card->setReverseStudyStats(statsWith(c.reverse));
        EXPECT_NEAR(c.average, card->averageConfidenceLevel(), 1e-9);
    }
}

// Lower sequence numbers come first. On equal numbers a plain card sorts before its reversed form.
// So aReversed against b compares 1 with 2 and gives -1 regardless of the reversal, while a
// against sameNumber (both 1, both plain) gives 0.
TEST(FCStudyCard, ComparesSequenceNumbersPlainBeforeReversed) {
    auto a = studyCard("a", "", 1);
    a->setSequenceNumber(1);
    auto b = studyCard("b", "", 2);
    b->setSequenceNumber(2);
    auto sameNumber = studyCard("c", "", 3);
    sameNumber->setSequenceNumber(1);
    FCReversedStudyCard aReversed(a);
    struct Case {
        const FCStudyCard& first;
        const FCStudyCard& second;
        int result;
    } cases[] = {
        {*a, *b, -1},        {*b, *a, 1},          {*a, aReversed, -1},
        {aReversed, *a, 1},  {*a, *sameNumber, 0}, {aReversed, aReversed, 0},
        {aReversed, *b, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.first.compareSquenceNumbers(c.second));
}

// The fixture supplies `clock_`, which drives `Date::now()`, and `at()`, which builds dates. The
// cases below show calendar days counted in Berlin local time.
class FCStudyCardRating : public fc_test::BerlinClockTest {};

// A 1 that follows a 1 on the same local day appends nothing and only moves lastStudied. Any other
// rating pair, or a 1 on the next day, is appended. On 31 March 2024, the European spring clock
// change, the day is shorter, yet both ratings still fall on one day. The reverse statistics stay
// untouched throughout.
TEST_F(FCStudyCardRating, ASecondRightAnswerOnTheSameDayOnlyMovesTheDate) {
    struct Step {
        Date when;
        std::int64_t rating;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        History history;
    } cases[] = {
        {"right twice a day", {{at(2024, 5, 6, 9), 1}, {at(2024, 5, 6, 18), 1}}, {1}},
        {"wrong after right", {{at(2024, 5, 6, 9), 1}, {at(2024, 5, 6, 18), 2}}, {1, 2}},
        {"unsure after right", {{at(2024, 5, 6, 9), 1}, {at(2024, 5, 6, 18), 3}}, {1, 3}},
        {"right after unsure", {{at(2024, 5, 6, 9), 3}, {at(2024, 5, 6, 18), 1}}, {3, 1}},
        {"over midnight", {{at(2024, 5, 6, 23, 50), 1}, {at(2024, 5, 7, 0, 10), 1}}, {1, 1}},
        // Both on the 6th in Berlin, on the 5th and the 6th in UTC.
        {"local calendar day", {{at(2024, 5, 6, 0, 30), 1}, {at(2024, 5, 6, 23, 30), 1}}, {1}},
        {"short spring day", {{at(2024, 3, 31, 0, 30), 1}, {at(2024, 3, 31, 23, 30), 1}}, {1}},
        {"three rights a day", {{at(2024, 5, 6, 9), 1}, {at(2024, 5, 6, 10), 1}, {at(2024, 5, 6, 11), 1}}, {1}},
    };
    for (const auto& c : cases) {
        auto card = studyCard("", "");
        for (const auto& step : c.steps) {
            // The clock is set before each rating, because the rating reads the current time for
            // both the day check and lastStudied.
            clock_->set(step.when);
            card->updateLeitnerRating(step.rating);
        }
        EXPECT_EQ(c.history, card->studyStats()->pastResults()) << c.name;
        EXPECT_EQ(c.steps.back().when, card->studyStats()->lastStudied()) << c.name;
        EXPECT_TRUE(card->reverseStudyStats()->pastResults().empty()) << c.name;
    }
}

// Reverse ratings follow the same rule: a second 1 an hour later only moves lastStudied to the
// advanced clock time. `_internalRate` and `_internalRateReverse` append on every call.
TEST_F(FCStudyCardRating, ReverseAndInternalRatings) {
    auto card = studyCard("", "");
    card->updateReverseLeitnerRating(1);
    clock_->advance(3600);
    card->updateReverseLeitnerRating(1);
    EXPECT_EQ((History{1}), card->reverseStudyStats()->pastResults());
    EXPECT_EQ(Date::now(), card->reverseStudyStats()->lastStudied());
    EXPECT_TRUE(card->studyStats()->pastResults().empty());

    // The internal forms skip the same-day rule.
    card->_internalRate(1);
    card->_internalRate(1);
    card->_internalRateReverse(1);
    EXPECT_EQ((History{1, 1}), card->studyStats()->pastResults());
    EXPECT_EQ((History{1, 1}), card->reverseStudyStats()->pastResults());
}

// With forward statistics set to null, rating does nothing and creates no statistics. The card
// still reads as unstudied with confidence -1.
TEST_F(FCStudyCardRating, RatingACardWithoutStatisticsChangesNothing) {
    auto card = studyCard("", "");
    card->setStudyStats(nullptr);
    card->updateLeitnerRating(1);
    EXPECT_EQ(nullptr, card->studyStats());
    EXPECT_TRUE(card->isUnstudied());
    EXPECT_EQ(-1, card->topBottomConfidenceLevel());
}

// The tree is root[empty, middle[empty, s2, inner[s3]], s1]. Empty topics count nothing, and
// deepStudyCardCountFor on an empty list is 0.
TEST(FCTopicCard, SubtreeQueriesWalkDepthFirst) {
    auto s1 = studyCard("1", "");
    auto s2 = studyCard("2", "");
    auto s3 = studyCard("3", "");
    auto inner = FCTopicCard::topicCardWithTitle("inner", 0);
    inner->cards()->push_back(s3);
    auto middle = FCTopicCard::topicCardWithTitle("middle", 0);
    middle->setCards({FCTopicCard::topicCardWithTitle("empty", 0), s2, inner});
    auto root = FCTopicCard::topicCardWithTitle("root", 0);
    root->setCards({FCTopicCard::topicCardWithTitle("empty", 0), middle, s1});

    EXPECT_EQ(3, root->deepStudyCardCount());
    EXPECT_EQ(0, FCTopicCard::deepStudyCardCountFor({}));
    // `findAllStudyCardsIn` appends after cards already in the output. The pre-seeded s1 stays
    // first, then the depth-first walk adds s2, s3, s1. `findFirstStudyCard` goes past the empty
    // topic to s2.
    FCStudyCardArray found = {s1};
    FCTopicCard::findAllStudyCardsIn(*root->cards(), found);
    EXPECT_EQ((FCStudyCardArray{s1, s2, s3, s1}), found);
    EXPECT_EQ(s2, root->findFirstStudyCard());
    EXPECT_EQ(s3, inner->findFirstStudyCard());
    EXPECT_EQ(nullptr, FCTopicCard::topicCardWithTitle("empty", 0)->findFirstStudyCard());
}

// A long list is walked on several threads; the cards come in the same
// order, after those already found.
TEST(FCTopicCard, AllStudyCardsOfALongListComeDepthFirst) {
    // Every 997th index, including 0, holds a topic with its own study card, a null entry and a
    // nested topic. Other multiples of 101 are bare nulls. Nulls add nothing to `expected`, so the
    // result must skip them wherever they sit.
    auto before = studyCard("before", "");
    FCCardArray cards;
    FCStudyCardArray expected = {before};
    for (int i = 0; i < 90000; ++i) {
        if (i % 997 == 0) {
            auto inner = FCTopicCard::topicCardWithTitle("inner", 0);
            auto deepest = studyCard("deep " + std::to_string(i), "");
            inner->cards()->push_back(deepest);
            auto topic = FCTopicCard::topicCardWithTitle("topic", 0);
            auto within = studyCard("within " + std::to_string(i), "");
            topic->setCards({within, nullptr, inner});
            cards.push_back(topic);
            expected.insert(expected.end(), {within, deepest});
        } else if (i % 101 == 0) {
            cards.push_back(nullptr);
        } else {
            auto card = studyCard(std::to_string(i), "");
            cards.push_back(card);
            expected.push_back(card);
        }
    }
    FCStudyCardArray found = {before};
    FCTopicCard::findAllStudyCardsIn(cards, found);
    // Sizes are asserted first. The bulk compare uses `==` inside EXPECT_TRUE, so a failure does
    // not print two lists of about 90000 cards.
    ASSERT_EQ(expected.size(), found.size());
    EXPECT_TRUE(expected == found);
}

// Copying a topic copies every level. The nested topic, its study card and that card's statistics
// are new objects, while keys, titles, legacy id and sides carry over.
TEST(FCTopicCard, CopyIsDeep) {
    auto leaf = studyCard("Q", "A", 3);
    auto inner = FCTopicCard::topicCardWithTitle("inner", 2);
    inner->cards()->push_back(leaf);
    auto topic = FCTopicCard::topicCardWithTitle("outer", 1);
    topic->setLegacyIdentifier("t1");
    topic->cards()->push_back(inner);

    auto copy = topic->copy();
    EXPECT_EQ(1, copy->primaryKey());
    EXPECT_EQ("outer", copy->title());
    EXPECT_EQ("t1", copy->legacyIdentifier());
    ASSERT_EQ(1u, copy->cards()->size());
    const auto& innerCopy = copy->cards()->front();
    EXPECT_NE(inner, innerCopy);
    ASSERT_TRUE(innerCopy->isTopicCard());
    const auto& leafCopy = innerCopy->cards()->front();
    EXPECT_NE(leaf, leafCopy);
    EXPECT_EQ("Q", std::static_pointer_cast<FCStudyCard>(leafCopy)->top());
    EXPECT_NE(leaf->studyStats(), std::static_pointer_cast<FCStudyCard>(leafCopy)->studyStats());
}

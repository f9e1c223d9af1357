/*
 * Checks the deck model: defaults, primary key and sequence numbering, study counts and progress,
 * incremental count updates for added and removed cards, depth-first traversal with early stop,
 * rotation of card lists, duplication and thread-safe key issuing. `SampleTree` gives a small tree
 * with two of three study cards studied. `finishInitialization` is called after `setCards`
 * wherever keys, sequence numbers or counts are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "model/FCDeck.h"
#include "model/FCStudyStats.h"
#include "tests/model/FCModelTestSupport.h"

using fc_test::statsWith;
using fc_test::studyCard;

namespace {

// A study card whose one forward rating is 1 counts as studied. Cards from `studyCard` alone count
// as unstudied.
std::shared_ptr<FCStudyCard> studied(const std::string& name) {
    auto card = studyCard(name, "");
    card->setStudyStats(statsWith({1}));
    return card;
}

// [topic A [study 1, study 2], study 3]
struct SampleTree {
    std::shared_ptr<FCTopicCard> topic = FCTopicCard::topicCardWithTitle("A", 0);
    // s1 and s3 are studied and s2 is not, so the tree holds three study cards with one unstudied.
    std::shared_ptr<FCStudyCard> s1 = studied("1"), s2 = studyCard("2", ""), s3 = studied("3");
    SampleTree() { topic->setCards({s1, s2}); }
    FCCardArray cards() const { return {topic, s3}; }
};

// Records topics as "T:" plus the title and study cards by their top. Setting `*stop` on the
// matching name ends the walk, and the default empty name never matches the names used here.
std::vector<std::string> visitNames(const FCCardArray& cards, const std::string& stopAt = "") {
    std::vector<std::string> names;
    FCDeck::traverseAllCards(cards, [&](const std::shared_ptr<FCCard>& card, bool isTopic, bool* stop) {
        const std::string name = isTopic ? "T:" + *std::static_pointer_cast<FCTopicCard>(card)->title()
                                         : *std::static_pointer_cast<FCStudyCard>(card)->top();
        names.push_back(name);
        if (name == stopAt) *stop = true;
    });
    return names;
}

}  // namespace

// A new deck has used no key yet, so the first key handed out is 1.
TEST(FCDeck, NewDeckDefaults) {
    FCDeck deck;
    EXPECT_EQ(0, deck.preferredStudyDirection());
    EXPECT_TRUE(deck.cards().empty());
    ASSERT_NE(nullptr, deck.coverStyle());
    EXPECT_EQ(*FCCoverStyle::defaultStyle(), *deck.coverStyle());
    EXPECT_EQ(0, deck.lastUsedCardPrimaryKey());
    EXPECT_EQ(1, deck.nextAvailableCardPrimaryKey());

    auto legacy = FCDeck::legacyDeckWithTitle("Title", "id-1");
    EXPECT_EQ("Title", legacy->legacyTitle());
    EXPECT_EQ("id-1", legacy->legacyIdentifier());
}

// Keys go to every card in depth-first order, topics included: topic 1, s1 2, s2 3, s3 4, so the
// next key is 5. Sequence numbers go to study cards only, starting at 1. Two of three studied
// gives progress 200/3.
TEST(FCDeck, FinishingNumbersKeysAndSequenceDepthFirst) {
    SampleTree tree;
    FCDeck deck;
    deck.setCards(tree.cards());
    deck.finishInitialization();

    EXPECT_EQ(1, tree.topic->primaryKey());
    EXPECT_EQ(2, tree.s1->primaryKey());
    EXPECT_EQ(3, tree.s2->primaryKey());
    EXPECT_EQ(4, tree.s3->primaryKey());
    EXPECT_EQ(1, tree.s1->sequenceNumber());
    EXPECT_EQ(2, tree.s2->sequenceNumber());
    EXPECT_EQ(3, tree.s3->sequenceNumber());
    EXPECT_EQ(3, deck.studyCardsCount());
    EXPECT_EQ(1, deck.unstudiedStudyCardsCount());
    EXPECT_DOUBLE_EQ(200.0 / 3, deck.studyProgress());
    EXPECT_EQ(5, deck.nextAvailableCardPrimaryKey());
}

// Progress is 100 × (count − unstudied) / count, or 0 when there are no study cards, so three of
// four studied gives 75.
TEST(FCDeck, ProgressIsTheShareOfStudiedCards) {
    struct Case {
        const char* name;
        FCCardArray cards;
        std::int64_t count, unstudied;
        double progress;
    } cases[] = {
        {"no cards", {}, 0, 0, 0},
        {"only a topic", {FCTopicCard::topicCardWithTitle("empty", 0)}, 0, 0, 0},
        {"three of four studied", {studied("a"), studied("b"), studyCard("c", ""), studied("d")}, 4, 1, 75.0},
        {"none studied", {studyCard("a", "")}, 1, 1, 0},
        {"all studied", {studied("a")}, 1, 0, 100},
    };
    for (const auto& c : cases) {
        FCDeck deck;
        deck.setCards(c.cards);
        deck.finishInitialization();
        EXPECT_EQ(c.count, deck.studyCardsCount()) << c.name;
        EXPECT_EQ(c.unstudied, deck.unstudiedStudyCardsCount()) << c.name;
        EXPECT_DOUBLE_EQ(c.progress, deck.studyProgress()) << c.name;
    }
}

// The recount picks up s2's new rating and the card inserted in front: 4 cards with only the new
// one unstudied gives 75. The new card keeps sequence number 0 and its key 5 until renumbering.
TEST(FCDeck, RecountingAndRenumberingLeaveKeysAlone) {
    SampleTree tree;
    FCDeck deck;
    deck.setCards(tree.cards());
    deck.finishInitialization();

    tree.s2->setStudyStats(statsWith({1}));
    auto added = studyCard("new", "", deck.nextAvailableCardPrimaryKey());
    deck.cards().insert(deck.cards().begin(), added);
    deck.updateStudyCardsCountAndDeckProgress();
    EXPECT_EQ(4, deck.studyCardsCount());
    EXPECT_EQ(1, deck.unstudiedStudyCardsCount());
    EXPECT_DOUBLE_EQ(75.0, deck.studyProgress());
    EXPECT_EQ(0, added->sequenceNumber());
    EXPECT_EQ(5, added->primaryKey());

    fc_test::clearLogBacklog();
    // Renumbering logs a DEBUG line. It walks depth first, so the new card gets 1, s1 2, s2 3 and
    // s3 4, and the primary keys stay unchanged.
    deck.updateCardSequenceNumbers();
    EXPECT_TRUE(fc_test::loggedLineContaining("DEBUG| Updating sequence numbers |FCDeck.cpp:"));
    EXPECT_EQ(1, added->sequenceNumber());
    EXPECT_EQ(2, tree.s1->sequenceNumber());
    EXPECT_EQ(4, tree.s3->sequenceNumber());
    EXPECT_EQ(2, tree.s1->primaryKey());
    EXPECT_EQ(1, tree.topic->primaryKey());
}

// Removing cards counts those alone and comes to what a recount of the
// cards left finds; counts set from outside are counted again.
TEST(FCDeck, RemovingCardsCountsTheRemovedOnesAsARecountWould) {
    struct Case {
        const char* name;
        int removedIndex;  // among [topic A [1, 2], 3]: 0 the topic, 1 card 3
        bool ratedBeforeRemoval;
        bool countsSetFromOutside;
        std::int64_t count, unstudied;
    } cases[] = {
        {"a studied card", 1, false, false, 2, 1},
        {"a topic with a studied and an unstudied card", 0, false, false, 1, 0},
        {"a card rated since the count, taken as it was counted", 1, true, false, 2, 1},
        {"counts set from outside: the deck is counted", 1, false, true, 2, 1},
    };
    // In the tree [topic A [1, 2], 3], removing card 3 leaves 2 cards with 1 unstudied. Removing
    // the topic leaves only card 3, studied. A card rated 2 after the count is still subtracted as
    // counted, as studied. When the count was overwritten with 40, the deck is recounted instead
    // of subtracted from.
    for (const auto& c : cases) {
        SampleTree tree;
        FCDeck deck;
        deck.setCards(tree.cards());
        deck.finishInitialization();
        if (c.countsSetFromOutside) deck.setStudyCardsCount(40);
        const auto removed = deck.cards()[static_cast<std::size_t>(c.removedIndex)];
        if (c.ratedBeforeRemoval) std::static_pointer_cast<FCStudyCard>(removed)->updateLeitnerRating(2);
        deck.cards().erase(deck.cards().begin() + c.removedIndex);
        deck.updateStudyCardsCountAndDeckProgressForRemovedCards({removed});
        EXPECT_EQ(c.count, deck.studyCardsCount()) << c.name;
        EXPECT_EQ(c.unstudied, deck.unstudiedStudyCardsCount()) << c.name;
        EXPECT_DOUBLE_EQ(c.count ? 100.0 * double(c.count - c.unstudied) / double(c.count) : 0, deck.studyProgress())
            << c.name;
        // A fresh deck holding the same remaining cards is recounted in full, and the incremental
        // result must match it.
        FCDeck recounted;
        recounted.setCards(deck.cards());
        recounted.updateStudyCardsCountAndDeckProgress();
        EXPECT_EQ(recounted.studyCardsCount(), deck.studyCardsCount()) << c.name;
        EXPECT_EQ(recounted.unstudiedStudyCardsCount(), deck.unstudiedStudyCardsCount()) << c.name;
    }
    // Added cards are taken in as they are now, as a recount would.
    {
        // The topic joins after s2 is rated 1, so all three cards count as studied. Taking the
        // card into the count clears its `unstudiedBeforeUncountedRatings`.
        SampleTree tree;
        FCDeck deck;
        deck.setCards({tree.s3});
        deck.finishInitialization();
        deck.cards().push_back(tree.topic);
        tree.s2->updateLeitnerRating(1);
        deck.updateStudyCardsCountAndDeckProgressForAddedCards({tree.topic});
        EXPECT_EQ(3, deck.studyCardsCount());
        EXPECT_EQ(0, deck.unstudiedStudyCardsCount());
        EXPECT_DOUBLE_EQ(100.0, deck.studyProgress());
        EXPECT_EQ(std::nullopt, tree.s2->unstudiedBeforeUncountedRatings());
    }
    // A card that was never in the deck does not take the counts below zero.
    SampleTree tree;
    FCDeck deck;
    deck.setCards({tree.s3});
    deck.finishInitialization();
    deck.updateStudyCardsCountAndDeckProgressForRemovedCards({tree.topic, tree.s3});
    EXPECT_EQ(1, deck.studyCardsCount());
    EXPECT_EQ(0, deck.unstudiedStudyCardsCount());
}

// Each topic is visited before its children. A stop on "T:B" ends the whole walk, so B's child and
// card 3 are skipped too. A null visitor does not throw.
TEST(FCDeck, TraversalVisitsTopicsBeforeTheirChildrenAndStopsAtOnce) {
    SampleTree tree;
    auto nested = FCTopicCard::topicCardWithTitle("B", 0);
    nested->setCards({studyCard("4", "")});
    tree.topic->cards()->push_back(nested);
    const FCCardArray cards = tree.cards();

    EXPECT_EQ((std::vector<std::string>{"T:A", "1", "2", "T:B", "4", "3"}), visitNames(cards));
    EXPECT_EQ((std::vector<std::string>{"T:A", "1", "2", "T:B"}), visitNames(cards, "T:B"));  // children skipped too
    EXPECT_EQ((std::vector<std::string>{"T:A", "1"}), visitNames(cards, "1"));
    EXPECT_NO_THROW(FCDeck::traverseAllCards(cards, nullptr));
}

// The list is rotated so the start card comes first and the rest keep their cyclic order, so start
// 3 gives "34512". Matching is by pointer: null, or an equal but different card, leaves the order
// unchanged.
TEST(FCDeck, ArrangingRotatesToTheStartCard) {
    FCCardArray cards;
    for (int i = 1; i <= 5; ++i) cards.push_back(studyCard(std::to_string(i), ""));
    auto names = [](const FCCardArray& arranged) {
        std::string out;
        for (const auto& c : arranged) out += *std::static_pointer_cast<FCStudyCard>(c)->top();
        return out;
    };
    EXPECT_EQ("34512", names(FCDeck::arrangeCards(cards, cards[2])));
    EXPECT_EQ("12345", names(FCDeck::arrangeCards(cards, cards[0])));
    EXPECT_EQ("51234", names(FCDeck::arrangeCards(cards, cards[4])));
    EXPECT_EQ("12345", names(FCDeck::arrangeCards(cards, nullptr)));
    EXPECT_EQ("12345", names(FCDeck::arrangeCards(cards, studyCard("3", ""))));  // an equal card is not the card
    EXPECT_TRUE(FCDeck::arrangeCards({}, cards[0]).empty());

    FCStudyCardArray study;
    for (const auto& c : cards) study.push_back(std::static_pointer_cast<FCStudyCard>(c));
    EXPECT_EQ((FCStudyCardArray{study[3], study[4], study[0], study[1], study[2]}),
              FCDeck::arrangeStudyCards(study, study[3]));
}

// The duplicate copies identifiers, preferences, study count and progress. It starts with
// lastUsedCardPrimaryKey 0, its unstudied count reads 0, and its cover style is a new object.
TEST(FCDeck, DuplicateSharesNoCards) {
    SampleTree tree;
    FCDeck deck;
    deck.setLegacyIdentifier("id");
    deck.setLegacyTitle("Title");
    deck.setPreferredStudyDirection(2);
    deck.setTopPreferredLocaleIdentifier("de");
    deck.setBottomPreferredLocaleIdentifier("fr");
    deck.coverStyle()->setCustomImageName("cover.png");
    deck.setCards(tree.cards());
    deck.finishInitialization();

    auto copy = deck.duplicate();
    EXPECT_EQ("id", copy->legacyIdentifier());
    EXPECT_EQ("Title", copy->legacyTitle());
    EXPECT_EQ(2, copy->preferredStudyDirection());
    EXPECT_EQ("de", copy->topPreferredLocaleIdentifier());
    EXPECT_EQ("fr", copy->bottomPreferredLocaleIdentifier());
    EXPECT_EQ(3, copy->studyCardsCount());
    EXPECT_DOUBLE_EQ(deck.studyProgress(), copy->studyProgress());
    EXPECT_EQ(0, copy->unstudiedStudyCardsCount());
    EXPECT_EQ(0, copy->lastUsedCardPrimaryKey());
    EXPECT_NE(deck.coverStyle(), copy->coverStyle());
    EXPECT_EQ("cover.png", copy->coverStyle()->customImageName());

    // Both trees are walked in the same order, so each pair is a card and its copy: different
    // objects with the same key.
    std::vector<std::shared_ptr<FCCard>> original, copied;
    FCDeck::traverseAllCards(deck.cards(), [&](const auto& card, bool, bool*) { original.push_back(card); });
    FCDeck::traverseAllCards(copy->cards(), [&](const auto& card, bool, bool*) { copied.push_back(card); });
    ASSERT_EQ(original.size(), copied.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_NE(original[i], copied[i]);
        EXPECT_EQ(original[i]->primaryKey(), copied[i]->primaryKey());
    }
}

// One of three studied gives 33.33 with two decimals.
TEST(FCDeck, DebugDescription) {
    FCDeck deck;
    deck.setCards({studied("a"), studyCard("b", ""), studyCard("c", "")});
    deck.finishInitialization();
    EXPECT_EQ("Deck with 3 study cards, progress: 33.33", deck.debugDescription());
}

// Eight threads each take 2000 keys. Each thread's keys must ascend, and all 16000 must be
// distinct, run from 1 to 16000, and leave that as the last used key.
TEST(FCDeck, PrimaryKeysFromSeveralThreadsAreUnique) {
    FCDeck deck;
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 2000;
    std::vector<std::vector<std::int64_t>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only to its own vector, so the test itself needs no lock, and any
        // clash can come only from the deck.
        threads.emplace_back([&deck, &mine = keys[t]] {
            for (int i = 0; i < kKeysPerThread; ++i) mine.push_back(deck.nextAvailableCardPrimaryKey());
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<std::int64_t> all;
    for (const auto& mine : keys) {
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        all.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kKeysPerThread), all.size());
    EXPECT_EQ(1, *all.begin());
    EXPECT_EQ(kThreads * kKeysPerThread, *all.rbegin());
    EXPECT_EQ(kThreads * kKeysPerThread, deck.lastUsedCardPrimaryKey());
}

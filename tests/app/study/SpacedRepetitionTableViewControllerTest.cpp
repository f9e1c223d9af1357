/*
 * Tests for splitting a deck into the spaced-repetition screen's three groups (New Cards,
 * Difficult Cards, Due For Review), first through makeTopics directly and then through the screen
 * reached by the card list's segue. Helpers build study cards with forward and reverse ratings
 * added in order, topic cards holding child cards, and the list of a group's keys.
 */
#include <gtest/gtest.h>

#include "app/study/CardListStandIn.h"
#include "app/study/SpacedRepetitionTableViewController.h"
#include "model/FCStudyStats.h"
#include "platform/ui/controls/Switch.h"

using namespace memorant_test;

namespace {

std::shared_ptr<FCStudyCard> card(std::int64_t key, std::vector<std::int64_t> forward = {},
                                  std::vector<std::int64_t> reverse = {}) {
    // The top carries markup, and each card has the answer "A".
    auto made = FCStudyCard::studyCardWithTop("<b>Q" + std::to_string(key) + "</b>", "A", key);
    // Ratings are added in list order, so the last entry in a list is the card's latest rating.
    for (auto rating : forward) made->studyStats()->addRating(rating);
    for (auto rating : reverse) made->reverseStudyStats()->addRating(rating);
    return made;
}

std::shared_ptr<FCTopicCard> topic(std::int64_t key, FCCardArray children) {
    auto made = FCTopicCard::topicCardWithTitle("Topic " + std::to_string(key), key);
    made->setCards(std::move(children));
    return made;
}

std::vector<std::int64_t> keys(const FCTopicCard& group) {
    std::vector<std::int64_t> result;
    // Keys come in the group's own order, so the checks also cover ordering.
    for (const auto& c : *group.cards()) result.push_back(c->primaryKey());
    return result;
}

}  // namespace

// From the cases: a card with no forward rating is New, a latest forward rating of 2 or 3 makes it
// Difficult, and a latest rating of 1 places it in neither group. For example, card 4 rated 2 then
// 1 is left out, and card 5 rated 1 then 3 is Difficult.
TEST(SpacedRepetitionGroups, StudyCardsAreSortedByTheirLatestForwardResult) {
    struct Case {
        const char* name;
        FCCardArray deck;
        std::vector<std::int64_t> newKeys, difficultKeys;
    };
    FCCardArray neverRated;
    for (int key = 1; key <= 25; ++key) neverRated.push_back(card(key));
    // The last case holds eleven unrated cards across two topics; only the first ten in
    // depth-first order are New, so card 12 is left out.
    const std::vector<Case> cases{
        {"25 never rated: the first 10 in deck order", neverRated, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
        {"latest result decides",
         {card(1, {1}), card(2, {3}), card(3, {2}), card(4, {2, 1}), card(5, {1, 3}), card(6)},
         {6},
         {2, 3, 5}},
        {"reverse statistics play no part", {card(1, {}, {2}), card(2, {2}, {1}), card(3, {1}, {3})}, {1}, {2}},
        {"topics never join, their cards do, depth first",
         {card(1, {2}), topic(2, {card(3), topic(4, {card(5, {3}), card(6)})}), card(7)},
         {3, 6, 7},
         {1, 5}},
        {"the new-card limit counts across topics",
         {topic(100, {card(1), card(2), card(3), card(4), card(5), card(6)}),
          topic(101, {card(7), card(8), card(9), card(10), card(11, {2}), card(12)})},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto groups = SpacedRepetitionTableViewController::makeTopics(c.deck);
        // Every deck yields exactly three groups, with keys 1, 2 and 3 in that order, and the due
        // group is empty in every case.
        ASSERT_EQ(3u, groups.size());
        EXPECT_EQ("New Cards", groups[0]->title());
        EXPECT_EQ(1, groups[0]->primaryKey());
        EXPECT_EQ("Difficult Cards", groups[1]->title());
        EXPECT_EQ(2, groups[1]->primaryKey());
        EXPECT_EQ("Due For Review", groups[2]->title());
        EXPECT_EQ(3, groups[2]->primaryKey());
        EXPECT_EQ(c.newKeys, keys(*groups[0]));
        EXPECT_EQ(c.difficultKeys, keys(*groups[1]));
        EXPECT_TRUE(groups[2]->cards()->empty());
    }
}

class SpacedRepetitionGroupsScreen : public CardListScreenTest {};

TEST_F(SpacedRepetitionGroupsScreen, ShowsTheGroupsWithTheirCountsTheSwitchAndTheToolbar) {
    showCardList();
    // Cards 1 and 6 are unrated, so New; cards 3 and 5 have latest ratings of 3 and 2, so
    // Difficult; card 4's latest rating is 1, so it joins neither group.
    cardList->deckCards = {card(1), topic(2, {card(3, {3}), card(4, {1})}), card(5, {2}), card(6)};
    perform("SpacedRepetitionSegue");
    auto screen = std::dynamic_pointer_cast<SpacedRepetitionTableViewController>(navigation->topViewController());
    ASSERT_NE(nullptr, screen);
    EXPECT_FALSE(navigation->isToolbarHidden());

    auto table = screen->tableView();
    // Section 1 holds one row per group, and each row's detail text is that group's card count.
    ASSERT_EQ(3, table->numberOfRowsInSection(1));
    const std::vector<std::pair<std::string, std::string>> expected{
        {"New Cards", "2"}, {"Difficult Cards", "2"}, {"Due For Review", "0"}};
    for (std::int64_t row = 0; row < 3; ++row) {
        auto cell = table->cellForRowAtIndexPath({1, row});
        ASSERT_NE(nullptr, cell);
        EXPECT_EQ(expected[row].first, cell->textLabel()->text());
        EXPECT_EQ(expected[row].second, cell->detailTextLabel()->text());
    }
    // The switch is the accessory of section 2's first row, and it starts on.
    auto toggle = std::dynamic_pointer_cast<Switch>(table->cellForRowAtIndexPath({2, 0})->accessoryView());
    ASSERT_NE(nullptr, toggle);
    EXPECT_TRUE(toggle->isOn());

    // The groups were made when the segue was prepared: a rating afterwards
    // does not move a card while the screen is shown.
    std::static_pointer_cast<FCStudyCard>(cardList->deckCards[0])->studyStats()->addRating(2);
    table->reloadData();
    // Row 1 is Difficult Cards: it still counts 2 after card 1 gets a 2 and the table reloads.
    EXPECT_EQ("2", table->cellForRowAtIndexPath({1, 1})->detailTextLabel()->text());
}

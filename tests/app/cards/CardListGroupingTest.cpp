#include "app/cards/CardListTestSupport.h"

#include "model/FCDifficultyGroupingStrategy.h"
#include "model/FCLastStudiedGroupingStrategy.h"
#include "model/FCReversedStudyCard.h"
#include "model/FCSpacedRepetitionGroupingStrategy.h"
#include "platform/ui/controls/Button.h"

using namespace memorant_test;

namespace {

using Tag = PresentationMode::Tag;

// A strategy that records what it is given and makes one group of all cards.
class RecordingStrategy : public FCAbstractCardGroupingStrategy {
public:
    FCStudyCardArray input;
    bool ascending = false;
    FCCardGroupArray groupStudyCards(const FCStudyCardArray& cards, bool asc, FCGroupBuilder& builder) override {
        input = cards;
        ascending = asc;
        return {builder.makeGroupWithTitle("All", "ignored", true, true, "838786",
                                           FCCardArray(cards.begin(), cards.end()))};
    }
};

// Records the detail editor's refreshes through the hook.
struct DetailPaneRecorder {
    std::shared_ptr<ViewController> editor = std::make_shared<ViewController>();
    int configured = 0;
    void install() {
        CardListDetailEditor hook;
        hook.editorInDetailPane = [this](CardListTableViewController&) { return editor; };
        hook.mode = [](ViewController&) { return CardListDetailEditor::Mode::cardEditor; };
        hook.configureEditor = [this](CardListTableViewController&, ViewController&) { ++configured; };
        installCardListDetailEditor(hook);
    }
};

std::shared_ptr<CardGroup> groupTitled(const PresentationMode& mode, const std::string& title) {
    for (const auto& card : mode.cards())
        if (static_cast<FCTopicCard&>(*card).title() == title) return std::dynamic_pointer_cast<CardGroup>(card);
    return nullptr;
}

}  // namespace

TEST_F(CardListTest, TheGroupingControlChoosesTheStrategy) {
    document->userDocumentSettings()->setSpacedRepetitionBoxIntervalsWithIntervals(std::vector<std::int64_t>{3, 5});
    DetailPaneRecorder detail;
    detail.install();
    show();
    auto control = std::make_shared<SegmentedControl>(std::vector<std::string>{"0", "1", "2", "3", "4"});
    auto choose = [&](std::int64_t index) {
        control->setSelectedSegmentIndex(index);
        list->changeGrouping(*control);
    };
    choose(1);
    ASSERT_EQ(Tag::groupForTopLevelCards, list->presentationMode()->tag());
    auto spaced = std::dynamic_pointer_cast<FCSpacedRepetitionGroupingStrategy>(list->currentGroupingStrategy());
    ASSERT_NE(nullptr, spaced);
    EXPECT_EQ((std::vector<std::int64_t>{3, 5}), spaced->boxIntervals());
    EXPECT_EQ(Tag::topLevelCards, list->presentationMode()->originalPresentationMode()->tag());
    const std::weak_ptr<FCCard> replacedGroup = list->presentationMode()->cards().front();
    choose(2);
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<FCDifficultyGroupingStrategy>(list->currentGroupingStrategy()));
    // The groups replaced (a large deck's cards in them) are let go on a
    // later pass of the main loop, once the new rows are drawn.
    EXPECT_FALSE(replacedGroup.expired());
    drainMainLoop();
    EXPECT_TRUE(replacedGroup.expired());
    // Regrouping keeps the mode that was grouped first.
    EXPECT_EQ(Tag::topLevelCards, list->presentationMode()->originalPresentationMode()->tag());
    choose(3);
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<FCLastStudiedGroupingStrategy>(list->currentGroupingStrategy()));
    const auto groupedRows = list->tableView()->numberOfRowsInSection(0);
    EXPECT_EQ(static_cast<std::int64_t>(list->presentationMode()->cards().size()), groupedRows);
    EXPECT_EQ(3, detail.configured);
    // 4 and beyond only refresh the detail pane.
    choose(4);
    EXPECT_EQ(Tag::groupForTopLevelCards, list->presentationMode()->tag());
    EXPECT_EQ(4, detail.configured);
    choose(0);
    EXPECT_EQ(Tag::topLevelCards, list->presentationMode()->tag());
    EXPECT_EQ(nullptr, list->currentGroupingStrategy());
    EXPECT_EQ(3, list->tableView()->numberOfRowsInSection(0));
    EXPECT_EQ(5, detail.configured);

    // In a topic list that is not grouped, "none" changes nothing.
    auto child = openRow(1);
    ASSERT_EQ(Tag::topic, child->presentationMode()->tag());
    control->setSelectedSegmentIndex(0);
    child->changeGrouping(*control);
    EXPECT_EQ(Tag::topic, child->presentationMode()->tag());
    control->setSelectedSegmentIndex(2);
    child->changeGrouping(*control);
    ASSERT_EQ(Tag::groupForTopic, child->presentationMode()->tag());
    EXPECT_EQ(verbs, child->presentationMode()->topicCard());
}

TEST_F(CardListTest, GroupsAreMadeFromTheStudyCardsAndOneReversedCardPerReverseRating) {
    comer->updateReverseLeitnerRating(1);
    ser->updateReverseLeitnerRating(2);
    ser->updateReverseLeitnerRating(1);
    show();
    RecordingStrategy strategy;
    const auto groups = list->groups(document->deck()->cards(), strategy);
    ASSERT_EQ(7u, strategy.input.size());
    const std::vector<std::shared_ptr<FCStudyCard>> forward(strategy.input.begin(), strategy.input.begin() + 5);
    EXPECT_EQ((FCStudyCardArray{hola, comer, beber, ser, adios}), forward);
    for (std::size_t i : {5u, 6u}) EXPECT_TRUE(strategy.input[i]->isReversed());
    EXPECT_EQ(comer->top(), strategy.input[5]->bottom());
    EXPECT_EQ(ser->top(), strategy.input[6]->bottom());
    EXPECT_TRUE(strategy.ascending);

    ASSERT_EQ(1u, groups.size());
    auto all = std::dynamic_pointer_cast<CardGroup>(groups[0]);
    ASSERT_NE(nullptr, all);
    EXPECT_EQ("All", all->title());
    EXPECT_EQ(7u, all->cards()->size());
    EXPECT_TRUE(all->wantsScheduleNextButton());
    EXPECT_FALSE(all->wantsSpacedRepetitionSetupButton());
    EXPECT_EQ("838786", all->progressHexColor());
    EXPECT_EQ(document->deck()->lastUsedCardPrimaryKey(), all->primaryKey());

    // The builder's answers.
    EXPECT_FALSE(list->includeCardCountsInTitles());
    EXPECT_FALSE(list->isEmptyGroup(all));
    EXPECT_TRUE(list->isEmptyGroup(CardGroup::make(std::string("Empty"), 1, false, false, std::nullopt)));
    EXPECT_FALSE(list->isEmptyGroup(nullptr));
}

TEST_F(CardListTest, SpacedRepetitionEndsWithTheSetupRowAlsoForAnEmptyDeck) {
    show();
    FCSpacedRepetitionGroupingStrategy strategy;
    auto groups = list->groups(document->deck()->cards(), strategy);
    ASSERT_FALSE(groups.empty());
    auto setup = std::dynamic_pointer_cast<CardGroup>(groups.back());
    ASSERT_NE(nullptr, setup);
    EXPECT_EQ("", setup->title());
    EXPECT_TRUE(setup->wantsSpacedRepetitionSetupButton());
    EXPECT_FALSE(setup->wantsScheduleNextButton());
    EXPECT_EQ(std::nullopt, setup->progressHexColor());
    EXPECT_TRUE(setup->cards()->empty());
    EXPECT_EQ(document->deck()->lastUsedCardPrimaryKey(), setup->primaryKey());
    for (std::size_t i = 0; i + 1 < groups.size(); ++i)
        EXPECT_FALSE(std::dynamic_pointer_cast<CardGroup>(groups[i])->wantsSpacedRepetitionSetupButton());

    groups = list->groups({}, strategy);
    ASSERT_FALSE(groups.empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<CardGroup>(groups.back())->wantsSpacedRepetitionSetupButton());

    // An old-format deck has no next key to hand out.
    auto legacy = std::make_shared<FILegacyDeckDocument>(URL::fileURLWithPath(folder.file("Old.studydeck")));
    legacy->setDeck(std::make_shared<FCDeck>());
    auto cardList = std::make_shared<CardListTableViewController>();
    cardList->setDocument(legacy);
    groups = cardList->groups({}, strategy);
    EXPECT_EQ(9999, groups.back()->primaryKey());
}

TEST_F(CardListTest, AGroupShownInAChildListIsFoundAgainByTitleAfterRatings) {
    show();
    ASSERT_TRUE(list->groupingOptionsControl()->userSelectSegment(1));
    auto newCards = groupTitled(*list->presentationMode(), "New Cards");
    ASSERT_NE(nullptr, newCards);
    ASSERT_EQ(5u, newCards->cards()->size());
    std::int64_t row = 0;
    while (list->presentationMode()->cards()[static_cast<std::size_t>(row)] != newCards) ++row;
    auto child = openRow(row);
    ASSERT_EQ(Tag::groupContent, child->presentationMode()->tag());
    EXPECT_EQ("New Cards", child->titleTextField()->text());
    EXPECT_EQ(nullptr, child->tableView()->tableHeaderView());

    // A rating in a study session started from the group.
    hola->updateLeitnerRating(1);
    child->didChangeStudyStatisticsForCard(hola, true);
    EXPECT_TRUE(child->needsGroupContentsUpdate());
    EXPECT_TRUE(list->needsGroupContentsUpdate());
    child->viewWillAppear(false);
    EXPECT_FALSE(child->needsGroupContentsUpdate());
    auto regrouped = std::dynamic_pointer_cast<CardGroup>(child->presentationMode()->topicCard());
    ASSERT_NE(nullptr, regrouped);
    EXPECT_NE(newCards, regrouped);
    EXPECT_EQ("New Cards", regrouped->title());
    EXPECT_EQ(4u, regrouped->cards()->size());
    EXPECT_EQ(4, child->tableView()->numberOfRowsInSection(0));
    // The parent shows the new grouping too.
    EXPECT_EQ(regrouped, groupTitled(*list->presentationMode(), "New Cards"));

    // A group that no longer exists comes back empty, with its title and key.
    auto gone = list->regroupedGroup(FCTopicCard::topicCardWithTitle(std::string("Box 12"), 42));
    EXPECT_EQ("Box 12", gone->title());
    EXPECT_EQ(42, gone->primaryKey());
    EXPECT_TRUE(gone->cards()->empty());
    EXPECT_EQ(nullptr, std::dynamic_pointer_cast<CardGroup>(gone));
}

TEST_F(CardListTest, ScheduleNextRatesTheFirstCardOfTheGroupUnsureAndRegroups) {
    show();
    ASSERT_TRUE(list->groupingOptionsControl()->userSelectSegment(1));
    auto before = list->presentationMode()->cards();
    auto newCards = groupTitled(*list->presentationMode(), "New Cards");
    ASSERT_NE(nullptr, newCards);
    auto first = std::static_pointer_cast<FCStudyCard>(newCards->cards()->front());
    std::int64_t row = 0;
    while (before[static_cast<std::size_t>(row)] != newCards) ++row;
    auto cell = list->tableView()->cellForRowAtIndexPath(IndexPath{0, row});
    ASSERT_NE(nullptr, cell);
    auto* button =
        dynamic_cast<Button*>(cell->contentView()->viewWithTag(CardListTableViewController::kScheduleNextButtonTag));
    ASSERT_NE(nullptr, button);
    ASSERT_TRUE(button->isEnabled());
    ASSERT_TRUE(UIDriver::tap(*button));
    ASSERT_EQ(1, first->studyStats()->numberOfRatings());
    EXPECT_EQ((std::vector<std::int64_t>{3}), first->studyStats()->pastResults());
    EXPECT_EQ(1, document->multipleStatsReports);
    EXPECT_NE(before, list->presentationMode()->cards());
    EXPECT_EQ(4u, groupTitled(*list->presentationMode(), "New Cards")->cards()->size());

    // A button outside every row does nothing.
    auto loose = std::make_shared<View>(Rect(0, -500, 10, 10));
    list->tableView()->addSubview(loose);
    list->scheduleNextSpacedRepetitionCard(*loose);
    EXPECT_EQ(1, document->multipleStatsReports);
}

TEST_F(CardListTest, NewBoxIntervalsAreStoredAndRegroupTheList) {
    show();
    ASSERT_TRUE(list->groupingOptionsControl()->userSelectSegment(2));
    auto handler = CardListTableViewController::spacedRepetitionSetupHandler(list, document);
    handler(std::vector<std::int64_t>{2, 4, 8});
    EXPECT_EQ((std::vector<std::int64_t>{2, 4, 8}), document->userDocumentSettings()->spacedRepetitionBoxIntervals());
    auto spaced = std::dynamic_pointer_cast<FCSpacedRepetitionGroupingStrategy>(list->currentGroupingStrategy());
    ASSERT_NE(nullptr, spaced);
    EXPECT_EQ((std::vector<std::int64_t>{2, 4, 8}), spaced->boxIntervals());
    EXPECT_TRUE(document->hasUnsavedChanges());
    // Once the list is gone, the intervals are still stored.
    std::weak_ptr<CardListTableViewController> gone;
    {
        auto cardList = std::make_shared<CardListTableViewController>();
        gone = cardList;
    }
    CardListTableViewController::spacedRepetitionSetupHandler(gone, document)(std::nullopt);
    EXPECT_EQ(std::nullopt, document->userDocumentSettings()->spacedRepetitionBoxIntervals());
}

namespace {

// Whether two lists hold the same cards in the same order: the same study
// cards, and reversed views of the same cards where one holds a view.
bool sameCards(const FCCardArray& got, const FCCardArray& expected) {
    if (got.size() != expected.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto* view = dynamic_cast<const FCReversedStudyCard*>(got[i].get());
        const auto* expectedView = dynamic_cast<const FCReversedStudyCard*>(expected[i].get());
        if (!view != !expectedView) return false;
        if (view ? view->originalCard() != expectedView->originalCard() : got[i] != expected[i]) return false;
    }
    return true;
}

// A history from a number: `length` ratings (right, wrong or unsure) read
// from its digits in base 3, studied `daysAgo` days ago.
std::shared_ptr<FCStudyStats> history(std::uint64_t digits, int length, int daysAgo) {
    auto stats = std::make_shared<FCStudyStats>();
    for (int r = 0; r < length; ++r, digits /= 3) stats->addRating(static_cast<std::int64_t>(digits % 3) + 1);
    stats->setLastStudied(Date::now().byAddingTimeInterval(-86400.0 * daysAgo));
    return stats;
}

// The groups one pass of a strategy makes of a deck's study cards and a
// reversed view of each one rated answer first.
FCCardGroupArray onePass(FCAbstractCardGroupingStrategy& strategy, const FCDeck& deck, FCGroupBuilder& builder) {
    FCStudyCardArray studyCards;
    FCTopicCard::findAllStudyCardsIn(deck.cards(), studyCards);
    const std::size_t tree = studyCards.size();
    for (std::size_t i = 0; i < tree; ++i)
        if (auto reverse = studyCards[i]->storedReverseStudyStats(); reverse && reverse->numberOfRatings() > 0)
            studyCards.push_back(std::make_shared<FullyReversedStudyCard>(studyCards[i]));
    return strategy.groupStudyCards(studyCards, true, builder);
}

// The list shows the groups of its grouping strategy, as one pass of the
// strategy makes them of the deck as it is: the same titles and colours, the
// same cards in the same order.
void expectTheGroupsOfOnePass(CardListTableViewController& list, const FCDeck& deck, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_NE(nullptr, list.currentGroupingStrategy());
    ASSERT_TRUE(list.presentationMode()->is(Tag::groupForTopLevelCards));
    const FCCardArray& shown = list.presentationMode()->groups();
    const FCCardGroupArray expected = onePass(*list.currentGroupingStrategy(), deck, list);
    // Spaced repetition ends with its setup row.
    const bool spaced =
        std::dynamic_pointer_cast<FCSpacedRepetitionGroupingStrategy>(list.currentGroupingStrategy()) != nullptr;
    ASSERT_EQ(expected.size() + (spaced ? 1 : 0), shown.size());
    for (std::size_t g = 0; g < expected.size(); ++g) {
        const auto group = CardGroup::of(expected[g]);
        const auto& got = static_cast<const FCTopicCard&>(*shown[g]);
        EXPECT_EQ(group->title(), got.title()) << "group " << g;
        ASSERT_NE(nullptr, CardGroup::of(got));
        EXPECT_EQ(group->progressHexColor(), CardGroup::of(got)->progressHexColor()) << "group " << g;
        EXPECT_TRUE(sameCards(*got.cards(), *group->cards()))
            << "group " << g << ": " << got.cards()->size() << " cards for " << group->cards()->size();
    }
}

// A deck of `count` study cards at its top level, each with a history of up
// to four ratings, the first `rated` of them rated answer first too.
std::shared_ptr<FCDeck> largeDeck(std::size_t count) {
    FCCardArray cards;
    for (std::size_t i = 0; i < count; ++i) {
        auto card = studyCard("Q" + std::to_string(i), "A", static_cast<std::int64_t>(i) + 1);
        if (i % 5) card->setStudyStats(history(i * 7919, 1 + static_cast<int>(i % 4), static_cast<int>(i % 20)));
        if (i % 31 == 0) card->updateReverseLeitnerRating(1);
        cards.push_back(card);
    }
    auto deck = std::make_shared<FCDeck>();
    deck->setCards(cards);
    deck->finishInitialization();
    return deck;
}

}  // namespace

// A large deck's grouping walks its cards in parts on several threads: its
// groups hold exactly the cards, in exactly the order, that the strategy
// gives for the same cards in one pass, whether the parts' scores are few
// (classed in parts) or many (a part gives up and the deck is walked in one
// pass), and again after the cards changed.
TEST_F(CardListTest, ALargeDecksGroupingWalkedInPartsEndsWithTheGroupsOfOnePass) {
    document->userDocumentSettings()->setSpacedRepetitionBoxIntervalsWithIntervals(std::vector<std::int64_t>{1, 3});
    struct Case {
        const char* what;
        int longest;  // ratings in a history at most
    };
    for (const Case& c : {Case{"few scores", 4}, Case{"many scores", 24}}) {
        SCOPED_TRACE(c.what);
        // Beyond the size walked in parts; now and then a topic of a few
        // cards, cards without statistics, and cards rated answer first.
        const std::size_t count = FCAbstractCardGroupingStrategy::kWalkedInPartsFrom + 3001;
        std::uint64_t seed = 88172645463325252ull;
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        auto makeCard = [&](std::int64_t key) {
            auto card = studyCard("Q" + std::to_string(key), "A", key);
            const std::uint64_t roll = next();
            if (roll % 7 != 0)
                card->setStudyStats(history(roll >> 8, 1 + static_cast<int>((roll >> 3) % c.longest),
                                            static_cast<int>((roll >> 40) % 60) - 1));
            if (roll % 13 == 0) card->updateReverseLeitnerRating(1 + static_cast<std::int64_t>((roll >> 20) % 3));
            return card;
        };
        FCCardArray cards;
        std::int64_t key = 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 9973 == 0) {
                auto topic = FCTopicCard::topicCardWithTitle(std::string("Topic"), key++);
                for (int k = 0; k < 3; ++k) topic->cards()->push_back(makeCard(key++));
                cards.push_back(topic);
            }
            cards.push_back(makeCard(key++));
        }
        auto deck = std::make_shared<FCDeck>();
        deck->setCards(cards);
        deck->finishInitialization();
        document->setDeck(deck);
        show();
        auto control = std::make_shared<SegmentedControl>(std::vector<std::string>{"0", "1", "2", "3"});

        auto expectOnePass = [&](const std::string& when) {
            SCOPED_TRACE(when);
            for (std::int64_t segment : {1, 2, 3}) {
                control->setSelectedSegmentIndex(segment);
                list->changeGrouping(*control);
                advance(0.01);
                expectTheGroupsOfOnePass(*list, *deck, "segment " + std::to_string(segment));
            }
        };
        expectOnePass("first");

        // The cards change: ratings, answer first too, a card gone and one added.
        for (std::size_t i = 5; i < deck->cards().size(); i += 1009) {
            auto& card = *deck->cards()[i];
            if (!card.isStudyCard()) continue;
            auto& study = static_cast<FCStudyCard&>(card);
            study.updateLeitnerRating(1 + static_cast<std::int64_t>(i % 3));
            if (i % 2) study.updateReverseLeitnerRating(2);
        }
        deck->cards().erase(deck->cards().begin() + 40000);
        deck->cards().insert(deck->cards().begin() + 20000, makeCard(key++));
        list->didAddOrRemoveCardsWithUpdateChangeCount(true, true);
        expectOnePass("after the cards changed");
        control->setSelectedSegmentIndex(0);
        list->changeGrouping(*control);
        advance(0.01);
    }
}

// A large deck's grouping is worked out on the pass after the tap (once the
// segment chosen is drawn); whatever comes to the list before that finds it
// worked out first, as it would have been at the tap, and cards changed in
// between are grouped as they are by then.
TEST_F(CardListTest, ALargeDecksGroupingIsWorkedOutAfterTheTapAndBeforeWhatComesNext) {
    auto deck = largeDeck(FCAbstractCardGroupingStrategy::kWalkedInPartsFrom + 10);
    document->setDeck(deck);
    show();
    auto& control = *list->groupingOptionsControl();

    // Cards that change before the grouping is worked out are grouped as they are then.
    ASSERT_TRUE(control.userSelectSegment(2));
    EXPECT_TRUE(list->hasPendingGrouping());
    EXPECT_EQ(Tag::topLevelCards, list->presentationMode()->tag());
    static_cast<FCStudyCard&>(*deck->cards()[10]).updateLeitnerRating(2);
    static_cast<FCStudyCard&>(*deck->cards()[11]).updateReverseLeitnerRating(1);
    deck->cards().erase(deck->cards().begin() + 12);
    advance(0.01);
    EXPECT_FALSE(list->hasPendingGrouping());
    ASSERT_NE(nullptr, std::dynamic_pointer_cast<FCDifficultyGroupingStrategy>(list->currentGroupingStrategy()));
    expectTheGroupsOfOnePass(*list, *deck, "changed while pending");

    // A second tap before the first is worked out: the second one's grouping.
    ASSERT_TRUE(control.userSelectSegment(3));
    ASSERT_TRUE(control.userSelectSegment(1));
    advance(0.01);
    ASSERT_NE(nullptr, std::dynamic_pointer_cast<FCSpacedRepetitionGroupingStrategy>(list->currentGroupingStrategy()));
    expectTheGroupsOfOnePass(*list, *deck, "tapped twice");
    // "None" before it is worked out: no grouping.
    ASSERT_TRUE(control.userSelectSegment(2));
    ASSERT_TRUE(control.userSelectSegment(0));
    advance(0.01);
    EXPECT_EQ(nullptr, list->currentGroupingStrategy());
    EXPECT_EQ(Tag::topLevelCards, list->presentationMode()->tag());

    // A card's change reported, or a search typed, before it is worked out:
    // the grouping is worked out first, and the search looks in its groups.
    ASSERT_TRUE(control.userSelectSegment(3));
    EXPECT_TRUE(list->hasPendingGrouping());
    list->didChangeStudyStatisticsForCard(std::static_pointer_cast<FCStudyCard>(deck->cards()[3]), false);
    EXPECT_FALSE(list->hasPendingGrouping());
    EXPECT_EQ(Tag::groupForTopLevelCards, list->presentationMode()->tag());
    ASSERT_TRUE(control.userSelectSegment(2));
    EXPECT_TRUE(list->hasPendingGrouping());
    ASSERT_TRUE(list->searchBar()->becomeFirstResponder());
    EXPECT_TRUE(UIDriver::typeText(*list->searchBar()->searchTextField(), "Q7"));
    advance(0.01);
    ASSERT_EQ(Tag::filteredCards, list->presentationMode()->tag());
    EXPECT_EQ(Tag::groupForTopLevelCards, list->presentationMode()->originalPresentationMode()->tag());
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<FCDifficultyGroupingStrategy>(list->currentGroupingStrategy()));
}

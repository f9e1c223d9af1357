#include "app/cards/CardGroup.h"
#include "app/cards/CardListSearch.h"
#include "app/cards/CardListTestSupport.h"
#include "model/FCHtmlToPlainTextValueTransformer.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/views/Label.h"

using namespace memorant_test;

namespace {

using Tag = PresentationMode::Tag;

// Types a new query into the list's search bar, replacing the one before.
void typeQuery(CardListTableViewController& list, const std::string& query) {
    auto& field = *list.searchBar()->searchTextField();
    if (!list.searchBar()->isFirstResponder()) {
        ASSERT_TRUE(list.searchBar()->becomeFirstResponder());
    }
    field.setText(std::string());
    ASSERT_TRUE(UIDriver::typeText(field, query));
}

// The study cards under `cards`, depth first, whose top or bottom, as plain
// text folded for searching, contains the folded query without the blanks
// and tabs around it: what a search finds, the plain way.
FCCardArray referenceSearch(const FCCardArray& cards, std::string query) {
    query.erase(0, query.find_first_not_of(" \t"));
    query.erase(query.find_last_not_of(" \t") + 1);
    const std::string folded = foldedForSearch(query);
    const FCHtmlToPlainTextValueTransformer transformer;
    const auto has = [&](const std::optional<std::string>& html) {
        const auto text = html ? transformer.transformedValue(*html) : std::nullopt;
        return text && foldedForSearch(*text).find(folded) != std::string::npos;
    };
    FCCardArray found;
    const auto walk = [&](const auto& self, const FCCardArray& level) -> void {
        for (const auto& card : level) {
            if (!card->isStudyCard()) {
                if (const FCCardArray* children = card->cards()) self(self, *children);
                continue;
            }
            const auto& study = static_cast<const FCStudyCard&>(*card);
            if (has(study.top()) || has(study.bottom())) found.push_back(card);
        }
    };
    if (!folded.empty()) walk(walk, cards);
    return found;
}

// Cards of every kind a search meets: markup and character references,
// case and accents, empty and missing sides, nested topics; and enough plain
// ones that texts are derived in several pieces and slices.
FCCardArray mixedCards(std::size_t plain) {
    FCCardArray cards{
        studyCard("<b>Caf\xC3\xA9</b> au lait", "coffee &amp; milk", 1),
        studyCard("CAFE", "", 2),
        topicCard("Topic", 3,
                  {studyCard("na<i>\xC3\xAF</i>ve", "Word <br>seven", 4),
                   topicCard("Deeper", 5, {studyCard("x&lt;y", "", 6), studyCard("", "\xC3\x89t\xC3\xA9", 7)})}),
    };
    for (std::size_t i = 0; i < plain; ++i)
        cards.push_back(studyCard("<p>card " + std::to_string(i) + "</p>", "word" + std::to_string(i % 7),
                                  static_cast<std::int64_t>(100 + i)));
    return cards;
}

}  // namespace

// Typing forward narrows the query, deleting widens it again, and a changed
// card is found as it is now: each result is what the plain search finds, in
// the deck's order.
TEST_F(CardListTest, SearchFindsWhatAPlainSearchFindsWhileTypingAndDeleting) {
    document->deck()->setCards(mixedCards(3 * CardListSearch::kSliceCards));
    show();
    const char* queries[] = {"c",     "ca",   "caf", "cafe", "caf\xC3\xA9", "CAF\xC3\x89 ", "caf", "c", "card 1",
                             "card 12", "card 1", "word3", "word", "&", "x<y", "<b>", "na\xC3\xAF", "NAIVE",
                             "\xC3\xA9t\xC3\xA9", "ete", " milk", "zzz", "e"};
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        typeQuery(*list, query);
        drainMainLoop();
        ASSERT_TRUE(list->presentationMode()->is(Tag::filteredCards));
        EXPECT_EQ(referenceSearch(document->deck()->cards(), query), list->presentationMode()->cards());
    }
    // A card edited between two keystrokes: the next search reads it anew.
    auto edited = std::static_pointer_cast<FCStudyCard>(document->deck()->cards()[10]);
    edited->setBottom(std::string("a Caf\xC3\xA9 too"));
    list->didChangeCard(edited, nullptr);
    for (const char* query : {"cafe", "caf", "word3"}) {
        SCOPED_TRACE(query);
        typeQuery(*list, query);
        drainMainLoop();
        ASSERT_TRUE(list->presentationMode()->is(Tag::filteredCards));
        EXPECT_EQ(referenceSearch(document->deck()->cards(), query), list->presentationMode()->cards());
    }
}

// Texts derived ahead, off the main thread, give the same results as those
// derived while searching; a card changed after its HTML was taken is read
// again, whether the search comes before the texts are ready or after. The
// main loop takes the texts in on its own once they are derived: a first
// search then finds every card's text in place.
TEST_F(CardListTest, TextsDerivedAheadFindWhatAPlainSearchFinds) {
    enum class Before { TakenBySearch, TakenByMainLoop, StillComing };
    for (const Before before : {Before::TakenBySearch, Before::TakenByMainLoop, Before::StillComing}) {
        SCOPED_TRACE(before == Before::TakenBySearch     ? "texts ready"
                     : before == Before::TakenByMainLoop ? "texts taken in by the main loop"
                                                         : "texts still coming");
        document->deck()->setCards(mixedCards(5 * CardListSearch::kSliceCards));
        const auto& cards = document->deck()->cards();
        CardSearchIndex index;
        index.prepare(cards);
        auto changed = std::static_pointer_cast<FCStudyCard>(cards[20]);
        changed->setTop(std::string("<p>now a cafe</p>"));
        if (before == Before::TakenBySearch) {
            EXPECT_TRUE(index.takePrepared(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
        } else if (before == Before::TakenByMainLoop) {
            // The workers take their time; the main loop's slices come on its clock.
            ASSERT_TRUE(runMainLoopUntil([&] {
                advance(0.004);
                return !index.isPreparing();
            }));
            std::size_t known = 0;
            for (std::uint32_t slot = 0; slot < index.cardCount(); ++slot) known += index.isKnown(slot);
            // All but the card changed, when it changed after its HTML was
            // taken; then a search does not take all for known.
            EXPECT_LE(index.cardCount() - 1, known);
            std::vector<CardSearchIndex::Visit> visits;
            FCStudyCardArray views;
            EXPECT_EQ(known == index.cardCount(), index.allKnown(index.visitsOf(cards, visits, views)));
            // Prepared with nothing changed since: a search takes all for known.
            CardSearchIndex unchanged;
            unchanged.prepare(cards);
            ASSERT_TRUE(runMainLoopUntil([&] {
                advance(0.004);
                return !unchanged.isPreparing();
            }));
            EXPECT_TRUE(unchanged.allKnown(unchanged.visitsOf(cards, visits, views)));
        }
        for (const char* query : {"cafe", "card 2", "word5", "\xC3\xA9t\xC3\xA9"}) {
            SCOPED_TRACE(query);
            CardListSearch search(PresentationMode::topLevelCards(document), foldedForSearch(query));
            while (!search.advance(index, std::chrono::milliseconds(8))) {
            }
            EXPECT_EQ(referenceSearch(cards, query), search.takeFound());
        }
        EXPECT_FALSE(index.isPreparing());
    }
}

// The preparation goes a small step at a time (the walk through the cards,
// the copying of their HTML, the taking in of the texts); cards edited, added
// and removed between two steps, wherever the preparation is, are found as
// they are now, whether a search finishes the preparation or the main loop.
TEST_F(CardListTest, CardsChangedWhilePreparingAreFoundAsTheyAre) {
    const auto step = [](CardSearchIndex& index) { index.takePrepared(std::chrono::steady_clock::now()); };
    for (const std::size_t editAt : {0, 1, 3, 10, 30, 60, 90, 140}) {
        for (const bool mainLoopFinishes : {false, true}) {
            SCOPED_TRACE(std::to_string(editAt) + (mainLoopFinishes ? " steps, main loop" : " steps, search"));
            document->deck()->setCards(mixedCards(3 * CardListSearch::kSliceCards));
            CardSearchIndex index;
            index.prepare([this] { return &document->deck()->cards(); });
            for (std::size_t i = 0; i < editAt; ++i) step(index);

            // A side edited, a card removed, one added, a nested one edited.
            FCCardArray cards = document->deck()->cards();
            std::static_pointer_cast<FCStudyCard>(cards[30])->setTop(std::string("<p>now a caf\xC3\xA9</p>"));
            index.cardsDidChange();
            for (std::size_t i = 0; i < 3; ++i) step(index);
            cards.erase(cards.begin() + 1);  // "CAFE"
            cards.insert(cards.begin() + 5000, studyCard("new <b>cafe</b>", "ete", 99999));
            document->deck()->setCards(cards);
            index.cardsDidChange();
            for (std::size_t i = 0; i < 3; ++i) step(index);
            const auto& topic = *cards[1]->cards();
            std::static_pointer_cast<FCStudyCard>(topic[0])->setBottom(std::string("word5 cafe"));
            index.cardsDidChange();
            step(index);

            if (mainLoopFinishes) {
                ASSERT_TRUE(runMainLoopUntil([&] {
                    advance(0.004);
                    return !index.isPreparing();
                }));
            }
            for (const char* query : {"cafe", "card 2", "word5", "ete", "new"}) {
                SCOPED_TRACE(query);
                CardListSearch search(PresentationMode::topLevelCards(document), foldedForSearch(query));
                while (!search.advance(index, std::chrono::milliseconds(8))) {
                }
                EXPECT_EQ(referenceSearch(document->deck()->cards(), query), search.takeFound());
            }
            EXPECT_FALSE(index.isPreparing());
        }
    }
}

TEST_F(CardListTest, SearchMatchesCaseAndAccentsInAnyScript) {
    auto uebung = studyCard(
        "<b>\xC3\x9C"
        "bung</b> macht den Meister",
        "practice", 20);
    auto sophia = studyCard("wisdom", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", 21);  // σοφία
    auto strasse = studyCard(
        "Stra\xC3\x9F"
        "e",
        "street", 22);  // Straße
    auto cards = document->deck()->cards();
    cards.insert(cards.end(), {uebung, sophia, strasse});
    document->deck()->setCards(cards);
    show();
    const struct {
        const char* query;
        FCCardArray found;
    } cases[] = {
        {"\xC3\xBC"
         "bung",
         {uebung}},                                              // übung
        {"UEBUNG", {}},                                          // no spelling rules, only case and accents
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", {sophia}},  // ΣΟΦΙΑ
        {"STRASSE", {strasse}},                                  // ß folds to ss
        {"ADIOS", {adios}},
        {"\xC3\xA0"
         "dios",
         {adios}},  // àdios: accents are dropped on both sides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        typeQuery(*list, c.query);
        ASSERT_EQ(Tag::filteredCards, list->presentationMode()->tag());
        EXPECT_EQ(c.found, list->presentationMode()->cards());
    }
}

TEST_F(CardListTest, AGroupSubtitleStartsWithACapitalInAnyScript) {
    show();
    auto group = [&](const char* title) {
        auto made = CardGroup::make(std::string(title), 8, false, false, std::nullopt);
        made->cards()->push_back(studyCard("q", "a", 100));
        return made;
    };
    list->setPresentationMode(
        PresentationMode::groupForTopLevelCards(document,
                                                {group("Box 2 (\xC3\xBC"
                                                       "berf\xC3\xA4llig)"),
                                                 group("Box 3 (\xCF\x83\xCE\xAE\xCE\xBC\xCE\xB5\xCF\x81\xCE\xB1)")},
                                                PresentationMode::topLevelCards(document)));
    list->tableView()->reloadData();
    const char* subtitles[] = {
        "\xC3\x9C"
        "berf\xC3\xA4llig",
        "\xCE\xA3\xCE\xAE\xCE\xBC\xCE\xB5\xCF\x81\xCE\xB1"};  // Überfällig, Σήμερα
    for (std::int64_t row = 0; row < 2; ++row) {
        auto cell = list->tableView()->cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_NE(nullptr, cell);
        auto* subtitle =
            dynamic_cast<Label*>(cell->contentView()->viewWithTag(CardListTableViewController::kSubtitleLabelTag));
        ASSERT_NE(nullptr, subtitle);
        EXPECT_EQ(subtitles[row], subtitle->text());
    }
}

// A deck larger than one slice of a search: the search goes on between turns
// of the main loop, and what happens to the deck meanwhile shows in its rows.
TEST_F(CardListTest, TypingASearchWhileTheDeckChangesGetsTheRowsOfTheDeckAsItIs) {
    FCCardArray cards;
    const std::size_t count = 3 * CardListSearch::kSliceCards;
    for (std::size_t i = 0; i < count; ++i) {
        const bool needle = i % 1000 == 500;
        cards.push_back(studyCard("<p>card " + std::to_string(i) + (needle ? " Needle" : "") + "</p>", "answer",
                                  static_cast<std::int64_t>(100 + i)));
    }
    document->deck()->setCards(cards);
    show();

    typeQuery(*list, "needle");
    ASSERT_EQ(Tag::topLevelCards, list->presentationMode()->tag()) << "the search took one slice";
    // While it goes on: a card it has visited now matches, a matching card it
    // has not reached yet goes, and a new matching card comes at the end.
    auto edited = std::static_pointer_cast<FCStudyCard>(cards[1]);
    edited->setBottom(std::string("a needle too"));
    list->didChangeCard(edited, nullptr);
    auto deckCards = document->deck()->cards();
    const auto removed = deckCards[11500];
    deckCards.erase(deckCards.begin() + 11500);
    auto added = studyCard("NEEDLE", "new", 99999);
    deckCards.push_back(added);
    document->deck()->setCards(deckCards);
    list->didAddOrRemoveCardsWithUpdateChangeCount(true, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return list->presentationMode()->is(Tag::filteredCards); }));

    FCCardArray expected;
    for (const auto& card : deckCards) {
        const auto& study = static_cast<const FCStudyCard&>(*card);
        if (study.top()->find("eedle") != std::string::npos || study.top()->find("EEDLE") != std::string::npos ||
            study.bottom()->find("needle") != std::string::npos)
            expected.push_back(card);
    }
    ASSERT_EQ(std::size_t{13}, expected.size());  // 12 planted, one removed, one edited, one added
    EXPECT_EQ(expected, list->presentationMode()->cards());
    EXPECT_EQ(13, list->tableView()->numberOfRowsInSection(0));

    // A later keystroke drops the search under way: only its results show.
    typeQuery(*list, "card 1");
    EXPECT_TRUE(UIDriver::typeText(*list->searchBar()->searchTextField(), "0345"));
    drainMainLoop();
    ASSERT_EQ(Tag::filteredCards, list->presentationMode()->tag());
    EXPECT_EQ((std::vector<std::string>{"<p>card 10345</p>"}), rowTitles(*list));
}

// The list keeps each card's searchable text between searches: after most of
// the deck is gone and what is left is edited, a search sees the deck as it is.
TEST_F(CardListTest, SearchingAgainAfterTheDeckShrankAndChangedFindsTheCardsAsTheyAre) {
    {
        FCCardArray cards;
        for (std::size_t i = 0; i < 3 * CardListSearch::kSliceCards; ++i)
            cards.push_back(studyCard("card " + std::to_string(i) + " needle", "answer", 100 + std::int64_t(i)));
        document->deck()->setCards(cards);
    }
    show();
    typeQuery(*list, "needle");
    drainMainLoop();
    ASSERT_EQ(3 * CardListSearch::kSliceCards, list->presentationMode()->cards().size());

    // The list's own rows let go of the removed cards when the search ends.
    typeQuery(*list, "");
    drainMainLoop();
    auto kept = document->deck()->cards();
    kept.resize(3);
    auto added = studyCard("new", "another NEEDLE", 99999);
    kept.push_back(added);
    document->deck()->setCards(kept);
    list->didAddOrRemoveCardsWithUpdateChangeCount(true, true);
    typeQuery(*list, "needle");
    drainMainLoop();
    EXPECT_EQ(kept, list->presentationMode()->cards());

    auto edited = std::static_pointer_cast<FCStudyCard>(kept[1]);
    edited->setTop(std::string("<i>no longer</i>"));
    list->didChangeCard(edited, nullptr);
    for (const auto* query : {"needle", "no longer"}) {
        typeQuery(*list, query);
        drainMainLoop();
        const FCCardArray expected =
            std::string(query) == "needle" ? FCCardArray{kept[0], kept[2], added} : FCCardArray{edited};
        EXPECT_EQ(expected, list->presentationMode()->cards()) << query;
    }
}

// The index holds the cards it has seen until it goes; then it lets go of
// them, a large deck's from another thread, so that none is kept alive.
TEST_F(CardListTest, AnIndexThatGoesLetsGoOfItsCards) {
    for (const std::size_t count : {std::size_t{10}, CardSearchIndex::kFreedElsewhereFrom}) {
        SCOPED_TRACE(count);
        FCCardArray cards;
        for (std::size_t i = 0; i < count; ++i)
            cards.push_back(studyCard("card " + std::to_string(i), "", static_cast<std::int64_t>(i + 1)));
        const std::weak_ptr<FCCard> first = cards.front(), last = cards.back();
        {
            CardSearchIndex index;
            index.prepare(cards);
            ASSERT_TRUE(index.takePrepared(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
            std::vector<CardSearchIndex::Visit> visits;
            FCStudyCardArray views;
            index.visitsOf(cards, visits, views);
            EXPECT_TRUE(index.matches(visits.back().slot, foldedForSearch("card")));
            cards.clear();
            EXPECT_FALSE(first.expired());
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return first.expired() && last.expired(); }));
    }
}

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/cards/CardListPresentationMode.h"
#include "model/FCCard.h"
#include "model/FCHtmlToPlainTextValueTransformer.h"

// The plain text of both sides of study cards, folded for searching
// (foldedForSearch), kept for each card and derived again only when a side of
// the card changed (its sidesChangeCount moved). A reversed view is looked up
// as the card it shows: its sides are the same two texts.
//
// The texts live in one buffer, each side followed by a zero byte, so that a
// query without one is looked for in the whole buffer at once (scan) and a
// match never spans two sides. Each card's slot holds on to the card, so that
// no other card can come to the slot's address while the slot is there, and a
// search may refer to the cards it is going to visit by their slots alone; a
// finished search lets go of the cards nobody else holds any more. Slots are
// made in the order cards are first met, so a search that visits the cards in
// the same order as before reads them one after the other.
//
// Deriving the texts of a whole deck is the costly part of a first search: a
// list prepares them ahead (prepare). The cards are read on the main thread
// alone, so the walk through them (which makes their slots) and the copying
// of their HTML go in slices between the main loop's other work; the workers
// derive the texts off the main thread from those copies, and the main loop
// takes the texts in, in slices too, as the workers finish them. A search
// takes what is ready, helps with the rest and derives on the main thread
// only what changed since.
class CardSearchIndex {
public:
    // One study card a search visits: its slot, and the reversed view it was
    // met as (an index into the search's views) or kNoView.
    struct Visit {
        static constexpr std::uint32_t kNoView = ~std::uint32_t{0};
        std::uint32_t slot;
        std::uint32_t view;
    };

    // Where a scan of the buffer is (see scan).
    struct Scan {
        std::size_t at = 0;
        std::size_t end = 0;
        std::size_t owner = 0;
        std::uint64_t textsGeneration = 0;
    };

    // From this many cards, the index is freed on another thread.
    static constexpr std::size_t kFreedElsewhereFrom = 50000;

    CardSearchIndex() = default;
    ~CardSearchIndex();
    CardSearchIndex(const CardSearchIndex&) = delete;
    CardSearchIndex& operator=(const CardSearchIndex&) = delete;

    // The study cards under `cards`, depth first, as the deck's traversal
    // goes, each with a slot. The text of a new slot, or of a card whose
    // sides changed since, is derived when the slot is first matched.
    void collect(const FCCardArray& cards, std::vector<Visit>& visits, FCStudyCardArray& views);

    // The same as collect, taken from the last collect of the same cards
    // (the same cards at the top, and the slots where they were) unless
    // cardsDidChange was called since.
    // Returns the collect's number, for allKnown.
    std::uint64_t visitsOf(const FCCardArray& cards, std::vector<Visit>& visits, FCStudyCardArray& views);
    // Whether the texts of all the cards of that collect are known, as a
    // search that went through them all saw (markAllKnown) and nothing
    // since made one unknown.
    bool allKnown(std::uint64_t collect) const {
        return lastCollect_ && lastCollect_->number == collect && lastCollect_->allKnown;
    }
    void markAllKnown(std::uint64_t collect) {
        if (lastCollect_ && lastCollect_->number == collect) lastCollect_->allKnown = true;
    }
    // The cards under those collected may have changed: a card's sides, its
    // place, cards added or removed. The next visits are collected anew.
    // A preparation still walking the cards starts its walk over.
    void cardsDidChange();

    // Whether the folded plain text of the top or bottom of the card in the
    // slot contains the folded query.
    bool matches(std::uint32_t slot, std::string_view foldedQuery);
    // Whether the text of the card in the slot is known now (matching it
    // derives nothing).
    bool isKnown(std::uint32_t slot) const { return slots_[slot].filled; }
    // Derives the text of the card in the slot unless it is known.
    void know(std::uint32_t slot);

    const std::shared_ptr<FCStudyCard>& cardInSlot(std::uint32_t slot) const { return slots_[slot].card; }

    // Moves on whenever slots move, which makes the visits collected before
    // stale.
    std::uint64_t generation() const { return generation_; }
    // Moves on whenever texts move in the buffer, which makes a scan under
    // way stale.
    std::uint64_t textsGeneration() const { return textsGeneration_; }

    // The first place of `query` (not empty) in [at, end), or end.
    static const char* find(const char* at, const char* end, std::string_view query);

    // A scan of every known text for a query that is not empty and holds no
    // zero byte: sets in `matched` (a bit per slot) the slots whose top or
    // bottom contains it. Starts with a Scan{} (and `matched` cleared), goes
    // on until `deadline`; true once it has read to the end of the texts
    // known when it started.
    bool scan(Scan& scan, std::string_view foldedQuery, std::vector<std::uint64_t>& matched,
              std::chrono::steady_clock::time_point deadline);

    // Called when a search has visited `visitedCards` cards: when many more
    // cards have slots, the slots of the cards only this index holds go.
    void searchDidFinish(std::size_t visitedCards);

    std::size_t cardCount() const { return slots_.size(); }

    // Starts deriving, off the main thread, the texts of the study cards under
    // the cards `cards` gives whose texts are not known; nothing when that is
    // under way. `cards` is asked again at each slice of the walk through the
    // cards (the walk starts over when it gives other cards; nothing more is
    // prepared once it gives none).
    void prepare(std::function<const FCCardArray*()> cards);
    // The same for cards that stay where they are until the texts are in.
    void prepare(const FCCardArray& cards) {
        prepare([cards = &cards] { return cards; });
    }
    // Whether texts derived off the main thread are still to come.
    bool isPreparing() const { return preparation_ != nullptr; }
    // Takes the texts derived off the main thread that are ready, helping
    // with the rest until `deadline` (waiting for pieces others derive); true
    // once nothing is left to come.
    bool takePrepared(std::chrono::steady_clock::time_point deadline);
    // Takes the texts derived off the main thread that are ready, a piece at
    // a time until `deadline`, neither helping nor waiting; true once nothing
    // is left to come. Once the workers start, the main loop does this in
    // slices on its own, so that a first search finds the texts in place.
    bool installPrepared(std::chrono::steady_clock::time_point deadline);

private:
    struct Slot {
        std::shared_ptr<FCStudyCard> card;
        std::size_t offset = 0;
        std::uint32_t sidesChangeCount = 0;
        std::uint32_t topLength = 0;
        std::uint32_t bottomLength = 0;
        bool filled = false;
    };
    // The start of a slot's text in the buffer; stale when the slot's text
    // has moved or is not known any more.
    struct Owner {
        std::size_t offset;
        std::uint32_t slot;
    };
    struct Preparation;
    struct Collect {
        std::uint64_t number = 0;
        bool allKnown = false;
        std::uint64_t generation;
        std::vector<const FCCard*> top;
        std::vector<Visit> visits;
        FCStudyCardArray views;
    };

    std::uint32_t slotFor(const std::shared_ptr<FCStudyCard>& card, std::size_t& hint);
    // One study card met by a walk through the cards: its slot (the card
    // given by `hint` when it is the next one), marked for a new text when
    // its sides changed, and its visit. Returns the slot's index.
    std::uint32_t visitStudyCard(const std::shared_ptr<FCCard>& card, std::size_t& hint, std::vector<Visit>& visits,
                                 FCStudyCardArray& views);
    // Whether the last collect is one of these cards (the same at the top,
    // the slots where they were).
    bool lastCollectIsOf(const FCCardArray& cards) const;
    void keepCollect(const FCCardArray& cards, std::vector<Visit> visits, FCStudyCardArray views);
    void fill(std::uint32_t index);
    void append(std::uint32_t index, std::string_view top, std::string_view bottom);
    bool ownsText(const Owner& owner) const {
        const Slot& slot = slots_[owner.slot];
        return slot.filled && slot.offset == owner.offset;
    }
    void compact();
    // Walks the cards of the preparation, then copies the HTML of those whose
    // texts are not known, until `deadline`; once all is copied, the workers
    // start. True then, or when nothing is left to prepare.
    bool gatherForPreparation(std::chrono::steady_clock::time_point deadline);
    bool collectForPreparation(std::chrono::steady_clock::time_point deadline);
    bool copyForPreparation(std::chrono::steady_clock::time_point deadline);
    void gatherForPreparationLater();
    void installPreparedLater();
    // Once the prepared texts are in: when they made every card of the last
    // collect known, a search through those cards derives nothing and need
    // not look at each card for it.
    void markAllKnownIfSo();

    FCHtmlToPlainTextValueTransformer transformer_;
    std::vector<Slot> slots_;
    std::unordered_map<const FCStudyCard*, std::uint32_t> slotOfCard_;
    std::string texts_;
    std::vector<Owner> owners_;
    std::size_t staleBytes_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t textsGeneration_ = 0;
    std::shared_ptr<Preparation> preparation_;
    std::unique_ptr<Collect> lastCollect_;
    std::uint64_t collects_ = 0;
    // Held while the index is there: what is left for later on the main queue
    // finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One search of a card list: the study cards under the base mode's cards,
// visited depth first, collected in visiting order when their top or bottom
// contains the query. The work is done in slices so that the main thread
// answers the next keystroke between them: the texts not known yet are
// derived, then every text is scanned for the query at once, then the cards
// visited are taken in order.
class CardListSearch {
public:
    // At most this many cards have their text derived in one slice (a card
    // whose text is known costs little to match: only the time bounds those).
    static constexpr std::size_t kSliceCards = 4096;

    // An empty query visits nothing and finds nothing.
    CardListSearch(PresentationMode base, std::string foldedQuery);

    // Matches the next cards, until every card is visited, kSliceCards cards
    // had their text derived or `budget` has passed; true once every card is
    // visited.
    bool advance(CardSearchIndex& index, std::chrono::nanoseconds budget);

    const PresentationMode& base() const { return base_; }
    const std::string& foldedQuery() const { return query_; }
    FCCardArray takeFound() { return std::move(found_); }

private:
    enum class Phase { Derive, Scan, Take };
    void start(CardSearchIndex& index);

    PresentationMode base_;
    std::string query_;
    bool started_ = false;
    Phase phase_ = Phase::Derive;
    std::uint64_t indexGeneration_ = 0;
    std::vector<CardSearchIndex::Visit> visits_;
    FCStudyCardArray views_;
    std::size_t next_ = 0;
    std::uint64_t collect_ = 0;
    CardSearchIndex::Scan scan_;
    std::vector<std::uint64_t> matched_;
    FCCardArray found_;
};

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "model/FCCard.h"
#include "model/FCGroupBuilder.h"
#include "model/FCStudyStats.h"
#include "platform/foundation/Dispatch.h"

class FCStudyStats;

// Hands a grouping its study cards in order: the study cards of a tree of
// cards, walked depth first, then the cards the collector adds after them
// (appendAfterTree). Each card is a reference the grouping keeps; its forward
// statistics are null for a card without statistics (cards of a deck
// prepared for sharing carry none). Statistics that a view makes up for the
// time being are kept in `viewStats`, so that they live as long as the
// grouping looks at them.
class FCStudyCardCollector {
public:
    virtual ~FCStudyCardCollector() = default;

    // The tree whose study cards are collected.
    virtual const FCCardArray& tree() const = 0;
    // After the tree's study cards: appends the cards that follow them, with
    // their forward statistics. `rated` holds the positions in `cards` of the
    // tree's study cards rated answer first (isRatedAnswerFirst).
    virtual void appendAfterTree(FCStudyCardArray& cards, const std::vector<std::size_t>& rated,
                                 std::vector<const FCStudyStats*>& forwardStats,
                                 std::vector<std::shared_ptr<const FCStudyStats>>& viewStats) = 0;

    // Appends all the cards to `cards` and their forward statistics to
    // `forwardStats`.
    void collect(FCStudyCardArray& cards, std::vector<const FCStudyStats*>& forwardStats,
                 std::vector<std::shared_ptr<const FCStudyStats>>& viewStats);

    // The study cards of a tree in order, appended to `cards`: `visit(stats,
    // position)` is called with each card's forward statistics as the walk
    // passes the card (a grouping looks at the card while it is at hand, not
    // in a second pass over the cards), and the positions of those rated
    // answer first are appended to `rated`.
    template <typename Visit>
    static void walkStudyCards(const FCCardArray& tree, FCStudyCardArray& cards,
                               std::vector<std::shared_ptr<const FCStudyStats>>& viewStats,
                               std::vector<std::size_t>& rated, const Visit& visit) {
        walkStudyCards(tree, 0, tree.size(), cards, viewStats, rated, visit);
    }
    // The same for the cards of the tree's top level in [begin, end) and
    // what lies under them.
    template <typename Visit>
    static void walkStudyCards(const FCCardArray& tree, std::size_t begin, std::size_t end, FCStudyCardArray& cards,
                               std::vector<std::shared_ptr<const FCStudyStats>>& viewStats,
                               std::vector<std::size_t>& rated, const Visit& visit) {
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = begin; i < end; ++i) {
            if (i + kAhead < end) __builtin_prefetch(tree[i + kAhead].get());
            const FCCard* card = tree[i].get();
            if (!card) continue;
            if (card->isStudyCard()) {
                const auto& studyCard = static_cast<const FCStudyCard&>(*card);
                if (isRatedAnswerFirst(studyCard)) rated.push_back(cards.size());
                visit(forwardStatsOf(studyCard, viewStats), cards.size());
                cards.push_back(std::static_pointer_cast<FCStudyCard>(tree[i]));
            } else if (const FCCardArray* children = card->cards()) {
                walkStudyCards(*children, cards, viewStats, rated, visit);
            }
        }
    }

    // A card's forward statistics: its own, read in place, or those a
    // reversed view answers with, kept in `viewStats`.
    static const FCStudyStats* forwardStatsOf(const FCStudyCard& card,
                                              std::vector<std::shared_ptr<const FCStudyStats>>& viewStats) {
        // Only reversed views answer studyStats with other statistics than their own.
        return card.isReversed() ? viewForwardStats(card, viewStats) : card.storedStudyStats().get();
    }

    // Whether a study card has been rated answer first: its reverse
    // statistics (for a reversed view, the statistics it answers as reverse)
    // hold a rating.
    static bool isRatedAnswerFirst(const FCStudyCard& card) {
        if (card.isReversed()) return isReversedViewRatedAnswerFirst(card);
        const FCStudyStats* reverse = card.storedReverseStudyStats().get();
        return reverse && reverse->numberOfRatings() > 0;
    }

private:
    static const FCStudyStats* viewForwardStats(const FCStudyCard& card,
                                                std::vector<std::shared_ptr<const FCStudyStats>>& viewStats);
    static bool isReversedViewRatedAnswerFirst(const FCStudyCard& card);
};

// The common base of the ways the card list can group a deck's study cards by
// learning state. A strategy sorts the cards by the score of their forward
// statistics, distributes them into groups (each keeping the sorted order) and
// asks the builder for one group object per group.
//
// Group colours handed to the builder: grey for cards not studied yet, red for
// groups that need work, blue for groups that are fine for now.
class FCAbstractCardGroupingStrategy {
public:
    static constexpr const char* kNotStudiedHexColor = "838786";
    static constexpr const char* kNeedsWorkHexColor = "C82506";
    static constexpr const char* kFineHexColor = "51A7F9";

    virtual ~FCAbstractCardGroupingStrategy();

    // The group objects in display order. The base has no grouping of its own:
    // it logs and throws InvalidArgumentException.
    virtual FCCardGroupArray groupStudyCards(const FCStudyCardArray& cards, bool ascending,
                                             FCGroupBuilder& groupBuilder);
    // The same, taking the cards' references over from the list (its
    // elements are left empty): the groups get them without taking new ones.
    // By default, groupStudyCards on the list.
    virtual FCCardGroupArray groupTakenStudyCards(FCStudyCardArray&& cards, bool ascending,
                                                  FCGroupBuilder& groupBuilder);
    // The same for the cards the collector hands over, each looked at as it
    // comes (one pass over the cards instead of two): `list` takes them (it
    // is emptied first; its elements are left empty afterwards). By default,
    // the collected list through groupTakenStudyCards.
    virtual FCCardGroupArray groupCollectedStudyCards(FCStudyCardCollector& collector, FCStudyCardArray& list,
                                                      bool ascending, FCGroupBuilder& groupBuilder);

    // "no cards", "1 card", "5 cards" (localized).
    static std::string localizedCardCount(std::int64_t count);

    // From this many cards at the top of a collector's tree, its grouping
    // walks the tree in parts on several threads (see GroupedStudyCards).
    static constexpr std::size_t kWalkedInPartsFrom = std::size_t{1} << 16;
    static constexpr std::size_t kWalkHelpers = 3;
    static constexpr std::size_t kWalkParts = 4 * (kWalkHelpers + 1);

protected:
    // The cards ordered by the combined score of their forward statistics;
    // unrated cards last.
    static FCStudyCardArray sortedStudyCards(const FCStudyCardArray& cards, bool ascending);

    // A card's group and, worked out on the way, the combined score of its
    // statistics (the default number of sessions weighed) that orders it.
    struct GroupAndScore {
        int group;
        double score;
    };

    // The cards distributed into Count groups, each group in the order of
    // sortedStudyCards: each card's score and the strategy's
    // `classify(stats)` (its group, below Count, or a GroupAndScore when the
    // strategy works the score out anyway) are worked out once, as the
    // collector's walk passes the card (for a list, in one pass over the
    // cards' statistics in the list's order); the groups then take
    // the cards' references over from the list (its elements are left
    // empty). A strategy hands each group's cards over to the builder.
    //
    // A collector's tree of at least kWalkedInPartsFrom cards at its top
    // level (a large deck's) is walked in parts on several threads at once,
    // the calling thread waiting for them (the cards do not change
    // meanwhile): `classify` is then called from those threads side by side,
    // so it may only read what it shares or guard what it writes (a card's
    // answer must not depend on which cards it saw before). The parts'
    // classes of equal keys are joined in the tree's order, so each group
    // holds its cards in the order one walk gives them.

    template <std::size_t Count>
    class GroupedStudyCards {
    public:
        template <typename Classify>
        GroupedStudyCards(FCStudyCardArray& cards, bool ascending, Classify classify)
            : GroupedStudyCards(cards, nullptr, ascending, classify) {}

        // With a collector, `cards` is emptied and takes the collected cards;
        // without one, the cards of the list.
        template <typename Classify>
        GroupedStudyCards(FCStudyCardArray& cards, FCStudyCardCollector* collector, bool ascending, Classify classify) {
            // This thread's lists of the last grouping take the next one's
            // (emptied): a large deck's lists are not fresh pages each time.
            thread_local std::vector<const FCStudyStats*> statistics;
            thread_local std::vector<std::shared_ptr<const FCStudyStats>> viewStats;
            thread_local std::vector<FCStatsSortDescriptor::Key> keys;
            thread_local std::vector<std::uint32_t> sorted;
            thread_local std::vector<std::size_t> rated;
            thread_local FCStatsSortDescriptor::KeyClasses classes;
            thread_local std::vector<std::uint32_t> starts;
            statistics.clear();
            viewStats.clear();
            keys.clear();
            classes.reset(collector ? 0 : cards.size(), true);
            const FCStatsSortDescriptor order("studyStats", ascending);
            const FCStudyStats& noStatistics = emptyStats();
            // Each card's key: its score and, in the tag, its group (whose
            // cards are counted).
            std::array<std::size_t, Count> sizes{};
            const auto addKey = [&](const FCStudyStats* statsOrNull, std::size_t i) {
                const FCStudyStats& stats = statsOrNull ? *statsOrNull : noStatistics;
                const FCStatsSortDescriptor::Key& key =
                    keys.emplace_back(keyOf(order, classify, stats, static_cast<std::uint32_t>(i)));
                ++sizes[key.tag];
                classes.add(key);
            };
            constexpr std::size_t kAhead = 8;
            if (collector) {
                // The tree's cards are looked at as the walk passes them;
                // the few added after them, from their statistics below.
                cards.clear();
                rated.clear();
                const FCCardArray& tree = collector->tree();
                if (tree.size() >= kWalkedInPartsFrom && groupInParts(*collector, order, classify, viewStats)) return;
                FCStudyCardCollector::walkStudyCards(tree, cards, viewStats, rated, addKey);
                collector->appendAfterTree(cards, rated, statistics, viewStats);
            } else {
                statistics.reserve(cards.size());
                for (std::size_t i = 0; i < cards.size(); ++i) {
                    if (i + kAhead < cards.size()) __builtin_prefetch(cards[i + kAhead].get());
                    statistics.push_back(FCStudyCardCollector::forwardStatsOf(*cards[i], viewStats));
                }
            }
            // The statistics lie apart in memory: each is fetched a few cards
            // ahead, while the scores of the cards before it are worked out.
            const std::size_t first = keys.size();
            keys.reserve(first + statistics.size());
            for (std::size_t i = 0; i < statistics.size(); ++i) {
                if (i + kAhead < statistics.size()) __builtin_prefetch(statistics[i + kAhead]);
                addKey(statistics[i], first + i);
            }
            for (std::size_t g = 0; g < Count; ++g) groups[g].resize(sizes[g]);
            if (!classes.gaveUp()) {
                // Few values (as good as always): each card goes straight to
                // its place in its group, the cards taken in their order.
                classes.startsInOrder(starts);
                const std::vector<std::uint32_t>& classOf = classes.classOf();
                for (std::size_t i = 0; i < classOf.size(); ++i) {
                    const std::uint32_t valueClass = classOf[i];
                    groups[classes.tagOf(valueClass)][starts[valueClass]++] = std::move(cards[i]);
                }
                return;
            }
            order.sortedPositions(keys, sorted);
            std::array<std::shared_ptr<FCCard>*, Count> next;
            for (std::size_t g = 0; g < Count; ++g) next[g] = groups[g].data();
            for (std::uint32_t position : sorted) *next[keys[position].tag]++ = std::move(cards[position]);
        }

        std::array<FCCardArray, Count> groups;

    private:
        // What one thread's part of the walk collected: its cards in order
        // and their classes of equal keys (positions counted from the
        // part's first card).
        struct Part {
            FCStudyCardArray cards;
            std::vector<std::shared_ptr<const FCStudyStats>> viewStats;
            std::vector<std::size_t> rated;
            FCStatsSortDescriptor::KeyClasses classes;
            std::array<std::size_t, Count> sizes{};
            // Where the part's next card of each of its classes goes in its group.
            std::vector<std::uint32_t> next;
        };

        // Groups the collector's cards in kWalkParts parts of the tree's top
        // level, walked on the calling thread and kWalkHelpers workers, and
        // one more part for the cards added after the tree. The parts' classes
        // are joined into one order, each part's cards go to their places
        // from there, again side by side. False, with nothing grouped, when
        // a part's keys have too many values to be classed (the caller
        // groups them in one walk then).
        template <typename Classify>
        bool groupInParts(FCStudyCardCollector& collector, const FCStatsSortDescriptor& order, Classify& classify,
                          std::vector<std::shared_ptr<const FCStudyStats>>& viewStats) {
            // The parts' lists are kept for the next grouping on this thread
            // (the workers reach them through this reference: by its own
            // name, each would find its own).
            thread_local std::vector<Part> kept;
            thread_local FCStatsSortDescriptor::KeyClasses joined;
            thread_local std::vector<std::uint32_t> starts;
            thread_local std::vector<std::uint32_t> classInJoined;
            std::vector<Part>& parts = kept;
            parts.resize(kWalkParts + 1);
            const FCCardArray& tree = collector.tree();
            const FCStudyStats& noStatistics = emptyStats();
            const auto classOne = [&](Part& part, const FCStudyStats* statsOrNull, std::size_t i) {
                const FCStudyStats& stats = statsOrNull ? *statsOrNull : noStatistics;
                const FCStatsSortDescriptor::Key key = keyOf(order, classify, stats, static_cast<std::uint32_t>(i));
                ++part.sizes[key.tag];
                part.classes.add(key);
            };
            const auto startPart = [](Part& part, std::size_t expected) {
                part.cards.clear();
                part.viewStats.clear();
                part.rated.clear();
                part.sizes = {};
                part.classes.reset(expected, true);
                part.cards.reserve(expected);
            };
            DispatchQueue::concurrentPerformInRanges(
                tree.size(), kWalkParts,
                [&](std::size_t index, std::size_t begin, std::size_t end) {
                    Part& part = parts[index];
                    startPart(part, end - begin);
                    FCStudyCardCollector::walkStudyCards(
                        tree, begin, end, part.cards, part.viewStats, part.rated,
                        [&](const FCStudyStats* stats, std::size_t i) { classOne(part, stats, i); });
                },
                kWalkHelpers);
            // The cards added after the tree's: those rated answer first, handed
            // to the collector at the front of a list of their own.
            Part& after = parts[kWalkParts];
            std::size_t ratedCount = 0;
            for (std::size_t p = 0; p < kWalkParts; ++p) ratedCount += parts[p].rated.size();
            startPart(after, 2 * ratedCount);
            std::vector<std::size_t> ratedAtFront(ratedCount);
            for (std::size_t i = 0; i < ratedCount; ++i) ratedAtFront[i] = i;
            for (std::size_t p = 0; p < kWalkParts; ++p)
                for (std::size_t i : parts[p].rated) after.cards.push_back(parts[p].cards[i]);
            std::vector<const FCStudyStats*> afterStats;
            collector.appendAfterTree(after.cards, ratedAtFront, afterStats, viewStats);
            after.cards.erase(after.cards.begin(), after.cards.begin() + static_cast<std::ptrdiff_t>(ratedCount));
            for (std::size_t i = 0; i < afterStats.size(); ++i) classOne(after, afterStats[i], i);
            const auto letGo = [&] {
                for (Part& part : parts) {
                    part.cards.clear();
                    part.viewStats.clear();
                }
            };
            for (const Part& part : parts)
                if (part.classes.gaveUp()) {
                    letGo();
                    return false;
                }

            // One order of all the parts' classes; each part's cards of a
            // class follow those of the parts before it.
            joined.reset(0, true);
            for (Part& part : parts) joined.addClassesOf(part.classes, classInJoined);
            joined.startsInOrder(starts);
            std::array<std::size_t, Count> sizes{};
            for (Part& part : parts) {
                joined.addClassesOf(part.classes, classInJoined, false);
                part.next.resize(classInJoined.size());
                for (std::size_t c = 0; c < classInJoined.size(); ++c) {
                    part.next[c] = starts[classInJoined[c]];
                    starts[classInJoined[c]] += part.classes.countOf(static_cast<std::uint32_t>(c));
                }
                for (std::size_t g = 0; g < Count; ++g) sizes[g] += part.sizes[g];
            }
            for (std::size_t g = 0; g < Count; ++g) groups[g].resize(sizes[g]);
            DispatchQueue::concurrentPerform(
                parts.size(),
                [&](std::size_t p) {
                    Part& part = parts[p];
                    const std::vector<std::uint32_t>& classOf = part.classes.classOf();
                    for (std::size_t i = 0; i < classOf.size(); ++i) {
                        const std::uint32_t valueClass = classOf[i];
                        groups[part.classes.tagOf(valueClass)][part.next[valueClass]++] = std::move(part.cards[i]);
                    }
                },
                kWalkHelpers);
            letGo();
            return true;
        }

    public:
        // A card's key: its score and, in the tag, its group.
        template <typename Classify>
        static FCStatsSortDescriptor::Key keyOf(const FCStatsSortDescriptor& order, Classify& classify,
                                                const FCStudyStats& stats, std::uint32_t position) {
            const auto classified = classify(stats);
            FCStatsSortDescriptor::Key key;
            if constexpr (std::is_same_v<decltype(classified), const GroupAndScore>) {
                key = order.keyOf(classified.score, stats.numberOfRatings(), position);
                key.tag = static_cast<std::uint32_t>(classified.group);
            } else {
                key = order.keyOf(stats, position);
                key.tag = static_cast<std::uint32_t>(classified);
            }
            return key;
        }
    };

    // The localized count when the builder wants counts in titles, else "".
    static std::string countOrEmpty(const FCGroupBuilder& groupBuilder, std::size_t count);

    // A localized card count, as localizedCardCount gives it: the words are
    // looked up once, for all the groups of one grouping.
    class CardCountText {
    public:
        CardCountText();
        std::string operator()(std::int64_t count) const;

    private:
        std::string zero_, one_, twoOrMore_;
    };

    // A text of the common table, with its English text when the table lacks the key.
    static std::string commonLocalizedString(const std::string& key, const std::string& englishText);

    // The empty history that stands for a card without statistics.
    static const FCStudyStats& emptyStats();
};

/*
 * Holds the shared parts of the grouping strategies. The default groupings hand over one to the
 * next, from a collector to a taken list to groupStudyCards, which the base lacks. Also here are
 * the collector's walk of a tree followed by its added cards, sorting by statistics, localized
 * card counts and the shared empty statistics.
 */
#include "model/FCAbstractCardGroupingStrategy.h"

#include "model/FCNumberAdditions.h"
#include "model/FCStudyStats.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"

FCAbstractCardGroupingStrategy::~FCAbstractCardGroupingStrategy() = default;

FCCardGroupArray FCAbstractCardGroupingStrategy::groupStudyCards(const FCStudyCardArray&, bool, FCGroupBuilder&) {
    // Each default grouping ends here unless a subclass overrides one of the three grouping
    // methods.
    TWLogError("Subclasses must implement %@", "groupStudyCards:ascending:groupBuilder:");
    throw InvalidArgumentException(
        "-[FCAbstractCardGroupingStrategy groupStudyCards:ascending:groupBuilder:]: unrecognized selector sent to "
        "instance");
}

FCCardGroupArray FCAbstractCardGroupingStrategy::groupTakenStudyCards(FCStudyCardArray&& cards, bool ascending,
                                                                      FCGroupBuilder& groupBuilder) {
    return groupStudyCards(cards, ascending, groupBuilder);
}

FCCardGroupArray FCAbstractCardGroupingStrategy::groupCollectedStudyCards(FCStudyCardCollector& collector,
                                                                          FCStudyCardArray& list, bool ascending,
                                                                          FCGroupBuilder& groupBuilder) {
    // Both lists are local: the forward statistics gathered here are dropped, and view-made
    // statistics live only until grouping returns.
    std::vector<const FCStudyStats*> forwardStats;
    std::vector<std::shared_ptr<const FCStudyStats>> viewStats;
    // Emptied first so that the positions the walk records in `rated`, taken from cards.size(),
    // count from this list's first card.
    list.clear();
    collector.collect(list, forwardStats, viewStats);
    return groupTakenStudyCards(std::move(list), ascending, groupBuilder);
}

std::string FCAbstractCardGroupingStrategy::localizedCardCount(std::int64_t count) {
    // The three words are looked up again on every call; a CardCountText keeps them for many
    // counts.
    return CardCountText()(count);
}

FCAbstractCardGroupingStrategy::CardCountText::CardCountText()
    : zero_(commonLocalizedString("PluralizeNoCards", "no cards")),
      one_(commonLocalizedString("PluralizeOneCard", "card")),
      twoOrMore_(commonLocalizedString("PluralizeTwoOrMoreCards", "cards")) {}

std::string FCAbstractCardGroupingStrategy::CardCountText::operator()(std::int64_t count) const {
    return fcPluralizeZero(count, zero_, one_, twoOrMore_);
}

FCStudyCardArray FCAbstractCardGroupingStrategy::sortedStudyCards(const FCStudyCardArray& cards, bool ascending) {
    // Copies the card references, not the cards, so the caller's order stays as it was.
    FCStudyCardArray sorted = cards;
    FCStatsSortDescriptor("studyStats", ascending).sortStudyCards(sorted);
    return sorted;
}

std::string FCAbstractCardGroupingStrategy::countOrEmpty(const FCGroupBuilder& groupBuilder, std::size_t count) {
    // Without counts in titles, nothing is looked up.
    if (!groupBuilder.includeCardCountsInTitles()) return {};
    return localizedCardCount(static_cast<std::int64_t>(count));
}

std::string FCAbstractCardGroupingStrategy::commonLocalizedString(const std::string& key,
                                                                  const std::string& englishText) {
    return Bundle::main().localizedString(key, englishText, "FCCommonLocalizable");
}

void FCStudyCardCollector::collect(FCStudyCardArray& cards, std::vector<const FCStudyStats*>& forwardStats,
                                   std::vector<std::shared_ptr<const FCStudyStats>>& viewStats) {
    std::vector<std::size_t> rated;
    walkStudyCards(tree(), cards, viewStats, rated,
                   [&](const FCStudyStats* stats, std::size_t) { forwardStats.push_back(stats); });
    appendAfterTree(cards, rated, forwardStats, viewStats);
}

const FCStudyStats* FCStudyCardCollector::viewForwardStats(
    const FCStudyCard& card, std::vector<std::shared_ptr<const FCStudyStats>>& viewStats) {
    // The shared pointer is kept in viewStats so the raw pointer returned stays valid while that
    // list holds it.
    viewStats.push_back(card.studyStats());
    return viewStats.back().get();
}

bool FCStudyCardCollector::isReversedViewRatedAnswerFirst(const FCStudyCard& card) {
    // Goes through reverseStudyStats rather than the stored statistics, which a reversed view
    // answers with others.
    const auto viewStats = card.reverseStudyStats();
    return viewStats && viewStats->numberOfRatings() > 0;
}

const FCStudyStats& FCAbstractCardGroupingStrategy::emptyStats() {
    // Made on first use, once even with concurrent first calls as C++ guarantees for function
    // statics, and never released, so the reference stays valid.
    static const auto kNoStatistics = std::make_shared<const FCStudyStats>();
    return *kNoStatistics;
}

#include "model/FCDifficultyGroupingStrategy.h"

#include <array>
#include <mutex>
#include <optional>

#include "model/FCStudyStats.h"
#include "model/TWDateAdditions.h"

namespace {

// The score bands weigh this many recent sessions.
constexpr std::int64_t kRecentSessions = 3;
constexpr double kDifficultBelow = 50.0;
constexpr double kMemorizedFrom = 80.0;

}  // namespace

FCCardGroupArray FCDifficultyGroupingStrategy::groupStudyCards(const FCStudyCardArray& cards, bool ascending,
                                                               FCGroupBuilder& groupBuilder) {
    return groupTakenStudyCards(FCStudyCardArray(cards), ascending, groupBuilder);
}

FCCardGroupArray FCDifficultyGroupingStrategy::groupTakenStudyCards(FCStudyCardArray&& cards, bool ascending,
                                                                    FCGroupBuilder& groupBuilder) {
    return groupCards(cards, nullptr, ascending, groupBuilder);
}

FCCardGroupArray FCDifficultyGroupingStrategy::groupCollectedStudyCards(FCStudyCardCollector& collector,
                                                                        FCStudyCardArray& list, bool ascending,
                                                                        FCGroupBuilder& groupBuilder) {
    return groupCards(list, &collector, ascending, groupBuilder);
}

FCCardGroupArray FCDifficultyGroupingStrategy::groupCards(FCStudyCardArray& cards, FCStudyCardCollector* collector,
                                                          bool ascending, FCGroupBuilder& groupBuilder) {
    enum Band { NotStudied, Difficult, SomewhatDifficult, SomewhatDifficultForTomorrow, Memorized };
    // The calendar's days around now only when a card of the middle band asks
    // whether it was rated today: working them out costs more than a small
    // deck's grouping. Once, whichever thread of a large deck's walk asks first.
    std::optional<TWDaysAroundNow> days;
    std::once_flag daysOnce;
    // The band's score (the recent sessions) and the order's (the default
    // number of them) come from one look at the history.
    auto bandOf = [&](const FCStudyStats& stats) {
        if (stats.mostRecentResult() == 0) return GroupAndScore{NotStudied, 0.0};
        // The combined score of a history whose newest decided rating is
        // wrong is minus its difficulty, at most 0, and that of only unsure
        // ratings 0.01, over any number of sessions: such a card is difficult
        // whatever its recent sessions, and only the score that orders it is
        // worked out.
        switch (stats.mostRecentRightOrWrongResult()) {
            case FCStudyStats::kRight:
                break;
            case FCStudyStats::kWrong:
                return GroupAndScore{Difficult, -stats.relativeDifficultyWithNumberOfRecentSessionsToWeight(
                                                    FCStudyStats::kDefaultNumberOfRecentSessionsToWeight)};
            default:
                return GroupAndScore{Difficult, FCStudyStats::kOnlyUnsureScore};
        }
        const auto [score, orderScore] = stats.combinedConfidenceAndDifficultyWithNumbersOfRecentSessionsToWeight(
            kRecentSessions, FCStudyStats::kDefaultNumberOfRecentSessionsToWeight);
        if (score < kDifficultBelow) return GroupAndScore{Difficult, orderScore};
        if (score >= kMemorizedFrom) return GroupAndScore{Memorized, orderScore};
        const std::optional<Date> lastStudied = stats.lastStudied();
        if (lastStudied) std::call_once(daysOnce, [&] { days.emplace(); });
        const bool ratedRightToday =
            lastStudied && days->isToday(*lastStudied) && stats.mostRecentResult() == FCStudyStats::kRight;
        return GroupAndScore{ratedRightToday ? SomewhatDifficultForTomorrow : SomewhatDifficult, orderScore};
    };
    GroupedStudyCards<5> grouped(cards, collector, ascending, bandOf);
    auto& bands = grouped.groups;
    FCCardArray& notStudied = bands[NotStudied];
    FCCardArray& difficult = bands[Difficult];
    FCCardArray& somewhatDifficult = bands[SomewhatDifficult];
    FCCardArray& somewhatDifficultForTomorrow = bands[SomewhatDifficultForTomorrow];
    FCCardArray& memorized = bands[Memorized];

    auto makeGroup = [&](const char* key, const char* englishText, const char* color, FCCardArray& members) {
        const std::string subTitle = countOrEmpty(groupBuilder, members.size());
        return groupBuilder.makeGroupWithTitle(commonLocalizedString(key, englishText), subTitle, false, false, color,
                                               std::move(members));
    };
    auto difficultGroup =
        makeGroup("DifficultyGroupingDifficultCards", "Difficult Cards", kNeedsWorkHexColor, difficult);
    auto somewhatDifficultGroup =
        makeGroup("DifficultyGroupingSomewhatDifficult", "Somewhat Difficult", kNeedsWorkHexColor, somewhatDifficult);
    auto forTomorrowGroup =
        makeGroup("DifficultyGroupingSomewhatDifficultForTomorrow", "Somewhat Difficult (review tomorrow)",
                  kFineHexColor, somewhatDifficultForTomorrow);
    auto memorizedGroup = makeGroup("DifficultyGroupingMemorized", "Memorized", kFineHexColor, memorized);
    auto notStudiedGroup = makeGroup("DifficultyGroupingNotStudied", "Not Studied", kNotStudiedHexColor, notStudied);

    if (ascending) return {notStudiedGroup, difficultGroup, somewhatDifficultGroup, forTomorrowGroup, memorizedGroup};
    return {notStudiedGroup, memorizedGroup, somewhatDifficultGroup, forTomorrowGroup, difficultGroup};
}

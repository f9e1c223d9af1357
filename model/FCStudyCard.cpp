/*
 * Implements a two-sided study card holding top and bottom text and one statistics object per
 * direction, top-to-bottom and bottom-to-top. Statistics pass through storable and owning.
 * storable turns a pointer that shares the card's own ownership into one that owns nothing, and
 * owning turns such a pointer back into one that keeps the card alive. Ratings go through
 * recordRating, and the Leitner variants first note whether the card was unstudied and apply the
 * same-day rule. keyPathsForValuesAffectingValueForKey ties derived values such as confidence
 * levels and plain text to the keys they depend on.
 */
#include <algorithm>
#include <typeinfo>

#include "model/FCCard.h"
#include "model/FCDigest.h"
#include "model/FCHtmlToPlainTextValueTransformer.h"
#include "model/FCReversedStudyCard.h"
#include "model/FCStudyList.h"
#include "model/FCStudyStats.h"
#include "model/TWDateAdditions.h"

namespace {

// Level of one direction: -1 when unrated, else the score mapped from
// -100..100 onto 0..100.
double confidenceLevel(const std::shared_ptr<FCStudyStats>& stats) {
    // A missing statistics object and a score of exactly 0 both count as unrated and give -1.
    // Otherwise -100 maps to 0, 40 to 70 (40 / 100 * 50 + 50) and 100 to 100.
    const double score = stats ? stats->combinedConfidenceAndDifficulty() : 0.0;
    if (score == 0.0) return -1.0;
    return score / 100.0 * 50.0 + 50.0;
}

// Conversion uses the transformer bound to the calling thread; a missing side stays missing
// instead of becoming an empty string.
std::optional<std::string> plainText(const std::optional<std::string>& html) {
    if (!html) return std::nullopt;
    return FCHtmlToPlainTextValueTransformer::valueTransformerForCurrentThread().transformedValue(*html);
}

}  // namespace

FCStudyCard::FCStudyCard()
    : studyStats_(std::make_shared<FCStudyStats>()), reverseStudyStats_(std::make_shared<FCStudyStats>()) {}

FCStudyCard::FCStudyCard(FCCardSides sides, std::shared_ptr<FCStudyStats> stats,
                         std::shared_ptr<FCStudyStats> reverseStats, std::int64_t primaryKey,
                         std::int64_t sequenceNumber)
    : FCCard(primaryKey),
      sides_(std::move(sides)),
      studyStats_(std::move(stats)),
      reverseStudyStats_(std::move(reverseStats)),
      sequenceNumber_(sequenceNumber) {}

FCStudyCard::~FCStudyCard() = default;

std::shared_ptr<FCStudyCard> FCStudyCard::studyCardWithTop(std::optional<std::string> top,
                                                           std::optional<std::string> bottom, std::int64_t primaryKey) {
    auto card = std::make_shared<FCStudyCard>();
    card->sides_ = FCCardSides(FCCardSides::view(top), FCCardSides::view(bottom));
    card->setPrimaryKey(primaryKey);
    return card;
}

std::optional<std::string> FCStudyCard::top() const {
    return FCCardSides::toString(sides_.top());
}

void FCStudyCard::setTop(std::optional<std::string> top) {
    willChangeValueForKey("top");
    sides_.setTop(FCCardSides::view(top));
    ++sidesChangeCount_;
    didChangeValueForKey("top");
}

std::optional<std::string> FCStudyCard::bottom() const {
    return FCCardSides::toString(sides_.bottom());
}

void FCStudyCard::setBottom(std::optional<std::string> bottom) {
    willChangeValueForKey("bottom");
    sides_.setBottom(FCCardSides::view(bottom));
    ++sidesChangeCount_;
    didChangeValueForKey("bottom");
}

std::shared_ptr<FCStudyStats> FCStudyCard::owning(const std::shared_ptr<FCStudyStats>& stats) const {
    // A non-null pointer with a use count of 0 owns nothing; storable makes such pointers for
    // statistics that share the card's owner. Here it is rebuilt on the card's own owner, so the
    // caller's copy keeps card and statistics alive. Any other pointer is returned as it is. If no
    // shared pointer holds the card, the rebuilt one again owns nothing.
    if (!stats || stats.use_count() != 0) return stats;
    return std::shared_ptr<FCStudyStats>(weak_from_this().lock(), stats.get());
}

std::shared_ptr<FCStudyStats> FCStudyCard::storable(std::shared_ptr<FCStudyStats> stats) const {
    const std::weak_ptr<const FCCard> self = weak_from_this();
    // Two pointers share an owner when neither is owner_before the other. Only a pointer sharing
    // the live card's owner is stored without ownership: kept as is, the card would hold a
    // reference to its own owner and never be released.
    if (!stats || stats.owner_before(self) || self.owner_before(stats) || self.expired()) return stats;
    return std::shared_ptr<FCStudyStats>(std::shared_ptr<FCStudyStats>(), stats.get());
}

std::shared_ptr<FCStudyStats> FCStudyCard::studyStats() const {
    return owning(studyStats_);
}

void FCStudyCard::setStudyStats(std::shared_ptr<FCStudyStats> stats) {
    willChangeValueForKey("studyStats");
    studyStats_ = storable(std::move(stats));
    didChangeValueForKey("studyStats");
}

std::shared_ptr<FCStudyStats> FCStudyCard::reverseStudyStats() const {
    return owning(reverseStudyStats_);
}

void FCStudyCard::setReverseStudyStats(std::shared_ptr<FCStudyStats> stats) {
    willChangeValueForKey("reverseStudyStats");
    reverseStudyStats_ = storable(std::move(stats));
    didChangeValueForKey("reverseStudyStats");
}

std::int64_t FCStudyCard::sequenceNumber() const {
    return sequenceNumber_;
}

void FCStudyCard::setSequenceNumber(std::int64_t number) {
    willChangeValueForKey("sequenceNumber");
    sequenceNumber_ = number;
    didChangeValueForKey("sequenceNumber");
}

std::array<std::string, 2> FCStudyCard::topAndBottom() const {
    return {top().value_or(""), bottom().value_or("")};
}

std::optional<std::string> FCStudyCard::plainTextTopOrBottom() const {
    // The bottom is used when the top is missing or its plain text is empty.
    std::optional<std::string> text = plainText(top());
    if (!text || text->empty()) text = plainText(bottom());
    return text;
}

double FCStudyCard::topBottomConfidenceLevel() const {
    return confidenceLevel(studyStats());
}

double FCStudyCard::bottomTopConfidenceLevel() const {
    return confidenceLevel(reverseStudyStats());
}

double FCStudyCard::averageConfidenceLevel() const {
    const double forward = topBottomConfidenceLevel();
    const double reverse = bottomTopConfidenceLevel();
    // An unrated direction (-1) is left out of the average, and if both are unrated the result is
    // -1. For levels 70 and 30 the result is 50.
    if (forward < 0) return reverse;
    if (reverse < 0) return forward;
    return (forward + reverse) / 2.0;
}

bool FCStudyCard::isUnstudied() const {
    // A plain card's own statistics, read in place: counting a deck asks every
    // card, and copying out two shared pointers each time cost more than the
    // test. A view that supplies its statistics otherwise is asked for them.
    const bool plain = typeid(*this) == typeid(FCStudyCard);
    // The copies keep a view's statistics alive while they are read through the raw pointers
    // below; for a plain card they stay null.
    const std::shared_ptr<FCStudyStats> forwardCopy = plain ? nullptr : studyStats();
    const FCStudyStats* forward = plain ? studyStats_.get() : forwardCopy.get();
    // A card is unstudied unless the forward direction's last result is right. A reverse direction
    // with no ratings does not count against the card; once it is rated, its last result must be
    // right too.
    if (!forward || forward->mostRecentResult() != FCStudyStats::kRight) return true;
    const std::shared_ptr<FCStudyStats> reverseCopy = plain ? nullptr : reverseStudyStats();
    const FCStudyStats* reverse = plain ? reverseStudyStats_.get() : reverseCopy.get();
    if (!reverse || reverse->numberOfRatings() == 0) return false;
    return reverse->mostRecentResult() != FCStudyStats::kRight;
}

int FCStudyCard::compareSquenceNumbers(const FCStudyCard& other) const {
    const std::int64_t mine = sequenceNumber();
    const std::int64_t theirs = other.sequenceNumber();
    if (mine != theirs) return mine < theirs ? -1 : 1;
    // Equal sequence numbers put the forward card before the reversed one; two cards of the same
    // direction compare equal.
    if (!isReversed() && other.isReversed()) return -1;
    if (isReversed() && !other.isReversed()) return 1;
    return 0;
}

// One study result. A second right answer on the same calendar day adds
// nothing to the history; it only moves the date.
void FCStudyCard::recordRating(FCStudyStats* stats, std::int64_t rating, bool sameDayRule) {
    if (!stats) return;
    // The date moves without a new rating only when the last study was today, the last result was
    // right and the new rating is neither wrong nor unsure. Any other case adds the rating and
    // sets the date.
    if (sameDayRule && stats->lastStudied() && twIsToday(*stats->lastStudied()) && rating != FCStudyStats::kWrong &&
        rating != FCStudyStats::kUnsure && stats->mostRecentResult() == FCStudyStats::kRight) {
        stats->setLastStudied(Date::now());
        return;
    }
    stats->addRating(rating);
    stats->setLastStudied(Date::now());
}

std::optional<bool> FCStudyCard::unstudiedBeforeUncountedRatings() const {
    // kNotRated means no rating since the last count; otherwise the stored 1 or 0 says whether the
    // card was unstudied.
    if (unstudiedBeforeUncountedRatings_ == kNotRated) return std::nullopt;
    return unstudiedBeforeUncountedRatings_ != 0;
}

// Only the first rating since the deck counted the card is noted: the deck's
// counts still reflect the state before it.
void FCStudyCard::noteStateBeforeRating() {
    if (unstudiedBeforeUncountedRatings_ == kNotRated) unstudiedBeforeUncountedRatings_ = isUnstudied() ? 1 : 0;
}

void FCStudyCard::updateLeitnerRating(std::int64_t rating) {
    // This must run before the rating is recorded, so isUnstudied still sees the statistics as
    // they were.
    noteStateBeforeRating();
    willChangeValueForKey("studyStats");
    recordRating(studyStats().get(), rating, true);
    didChangeValueForKey("studyStats");
}

void FCStudyCard::updateReverseLeitnerRating(std::int64_t rating) {
    noteStateBeforeRating();
    willChangeValueForKey("reverseStudyStats");
    recordRating(reverseStudyStats().get(), rating, true);
    didChangeValueForKey("reverseStudyStats");
}

void FCStudyCard::_internalRate(std::int64_t rating) {
    willChangeValueForKey("studyStats");
    // Unlike the Leitner updates, this adds every rating, even a repeated right answer today, and
    // leaves the noted state before rating untouched.
    recordRating(studyStats().get(), rating, false);
    didChangeValueForKey("studyStats");
}

void FCStudyCard::_internalRateReverse(std::int64_t rating) {
    willChangeValueForKey("reverseStudyStats");
    recordRating(reverseStudyStats().get(), rating, false);
    didChangeValueForKey("reverseStudyStats");
}

std::optional<std::string> FCStudyCard::versionstamp() const {
    // The stamp depends only on the two sides' text, joined with nothing between. A missing side
    // counts as an empty one, and neither statistics nor sequence number change it.
    return fcMD5HexDigest(top().value_or("") + bottom().value_or(""));
}

std::shared_ptr<FCStudyCard> FCStudyCard::copy() const {
    auto card = std::make_shared<FCStudyCard>();
    card->setLegacyIdentifier(legacyIdentifier());
    card->setPrimaryKey(primaryKey());
    const auto top = this->top();
    const auto bottom = this->bottom();
    card->sides_ = FCCardSides(FCCardSides::view(top), FCCardSides::view(bottom));
    card->sequenceNumber_ = sequenceNumber();
    const auto forward = studyStats();
    const auto reverse = reverseStudyStats();
    // Each direction gets the result of its statistics' copy() rather than the source's object; a
    // missing direction stays missing.
    card->studyStats_ = forward ? forward->copy() : nullptr;
    card->reverseStudyStats_ = reverse ? reverse->copy() : nullptr;
    return card;
}

std::shared_ptr<FCCard> FCStudyCard::copyCard() const {
    return copy();
}

FCStudyCardArray FCStudyCard::buildStudyCardListFrom(const FCStudyCardArray& cards, std::int64_t studyDirection) {
    return FCStudyList::forDirection(cards, studyDirection).cards();
}

std::vector<std::string> FCStudyCard::keyPathsForValuesAffectingValueForKey(const std::string& key) const {
    // Observers of a derived key are notified when any listed key changes. averageConfidenceLevel
    // depends on the two level keys, which in turn depend on the statistics' scores.
    if (key == "topAndBottom" || key == "plainTextTopOrBottom") return {"top", "bottom"};
    if (key == "topBottomConfidenceLevel") return {"self.studyStats.combinedConfidenceAndDifficulty"};
    if (key == "bottomTopConfidenceLevel") return {"self.reverseStudyStats.combinedConfidenceAndDifficulty"};
    if (key == "averageConfidenceLevel") return {"self.topBottomConfidenceLevel", "self.bottomTopConfidenceLevel"};
    return FCCard::keyPathsForValuesAffectingValueForKey(key);
}

std::shared_ptr<KVOObservable> FCStudyCard::observableForKey(const std::string& key) const {
    // This returns the owning form from studyStats(), so the observed statistics and the card stay
    // alive while an observer holds them.
    if (key == "studyStats") return studyStats();
    if (key == "reverseStudyStats") return reverseStudyStats();
    return FCCard::observableForKey(key);
}

/*
 * Keeps a card's history of study ratings in a compact store, derives scores, review dates and a
 * packed stored form from it, and sorts cards by those scores. Up to kInlineRatings ratings lie in
 * the object's own bytes and longer histories in a heap block. If any rating falls outside the
 * int8 range, the whole history moves to a vector of 64-bit numbers. wide_ and count_ together say
 * which union member is live, so every path that replaces the ratings calls releaseRatings first.
 * Setters wrap changes in will/did-change notifications, while the builders of fresh objects set
 * fields directly.
 */
#include "model/FCStudyStats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/FCCard.h"
#include "model/TWDateAdditions.h"
#include "model/TWLogger.h"
#include "model/TWMutableBitVector.h"

namespace {

// The rating codes are taken from the class so the free functions below can use them unqualified.
constexpr std::int64_t kRight = FCStudyStats::kRight;
constexpr std::int64_t kWrong = FCStudyStats::kWrong;
constexpr std::int64_t kUnsure = FCStudyStats::kUnsure;

// The first weight of the window is the even share divided by this.
constexpr double kFirstWeightDivisor = 2.0;
// A newest unsure rating takes back this share of its weight.
constexpr double kUnsurePenalty = 0.2;
constexpr double kOnlyUnsureScore = FCStudyStats::kOnlyUnsureScore;

}  // namespace

FCStudyStats::FCStudyStats() = default;

// Copies the history into storage of the same kind. A wide history gets a new vector. A byte
// history past the inline room gets a fresh block of bit_ceil(count) bytes, the size appendRating
// expects, because it grows a heap block only when count_ is a power of two.
FCStudyStats::FCStudyStats(const FCStudyStats& other)
    : KVOObservable(other),
      isUnsureAboutMostRecentResult_(other.isUnsureAboutMostRecentResult_),
      hasLastStudied_(other.hasLastStudied_),
      lastStudied_(other.lastStudied_) {
    if (other.wide_) {
        ratings_.wide = new std::vector<std::int64_t>(*other.ratings_.wide);
        wide_ = true;
        count_ = other.count_;
        return;
    }
    // For example, a byte history of 40 ratings past the inline room is copied into a 64-byte
    // block.
    const std::int8_t* bytes = other.ratingBytes();
    if (other.count_ > kInlineRatings) {
        ratings_.bytes = new std::int8_t[std::bit_ceil(other.count_)];
        std::memcpy(ratings_.bytes, bytes, other.count_);
    } else {
        std::memcpy(ratings_.small, bytes, other.count_);
    }
    count_ = other.count_;
}

FCStudyStats::~FCStudyStats() {
    releaseRatings();
}

// Frees whichever store is live, as told by wide_ and count_, so it must run before either
// changes. Afterwards the object holds an empty inline history and any store can be built fresh.
void FCStudyStats::releaseRatings() {
    if (wide_)
        delete ratings_.wide;
    else if (count_ > kInlineRatings)
        delete[] ratings_.bytes;
    ratings_ = Ratings{};
    count_ = 0;
    wide_ = false;
}

// Adds one rating at the end and keeps the storage kind: once wide, the history stays wide. Byte
// ratings fill the inline room first, then a heap block that doubles whenever count_ reaches its
// size.
void FCStudyStats::appendRating(std::int64_t rating) {
    if (wide_) {
        ratings_.wide->push_back(rating);
        count_ = static_cast<std::uint32_t>(ratings_.wide->size());
        return;
    }
    if (rating < std::numeric_limits<std::int8_t>::min() || rating > std::numeric_limits<std::int8_t>::max()) {
        // The vector is built before releaseRatings, since pastResults reads the bytes that the
        // release frees. count_ is set afterwards because the release zeroes it.
        auto wide = std::make_unique<std::vector<std::int64_t>>(pastResults());
        wide->push_back(rating);
        releaseRatings();
        count_ = static_cast<std::uint32_t>(wide->size());
        ratings_.wide = wide.release();
        wide_ = true;
        return;
    }
    const auto value = static_cast<std::int8_t>(rating);
    if (count_ < kInlineRatings) {
        ratings_.small[count_++] = value;
        return;
    }
    // A full block (the inline one, or a heap block at a power of two) grows.
    if (count_ == kInlineRatings || std::has_single_bit(count_)) {
        // For example, at count_ 64 the 64-byte block is full and is replaced by one of 128.
        // Counts 65 to 127 then write into the room left.
        auto* grown = new std::int8_t[static_cast<std::size_t>(count_) * 2];
        std::memcpy(grown, ratingBytes(), count_);
        if (count_ > kInlineRatings) delete[] ratings_.bytes;
        ratings_.bytes = grown;
    }
    ratings_.bytes[count_++] = value;
}

// Replaces the history with a copy of count ratings and sends no notification. If any rating lies
// outside int8, the whole copy is kept wide; otherwise it is kept as bytes, inline or in a block
// of bit_ceil(count). The scan stops at the first rating that does not fit.
void FCStudyStats::assignRatings(const std::int64_t* ratings, std::size_t count) {
    releaseRatings();
    bool fitsBytes = true;
    for (std::size_t i = 0; i < count && fitsBytes; ++i)
        fitsBytes = ratings[i] >= std::numeric_limits<std::int8_t>::min() &&
                    ratings[i] <= std::numeric_limits<std::int8_t>::max();
    if (!fitsBytes) {
        ratings_.wide = new std::vector<std::int64_t>(ratings, ratings + count);
        wide_ = true;
        count_ = static_cast<std::uint32_t>(count);
        return;
    }
    std::int8_t* out = ratings_.small;
    if (count > kInlineRatings) out = ratings_.bytes = new std::int8_t[std::bit_ceil(count)];
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int8_t>(ratings[i]);
    count_ = static_cast<std::uint32_t>(count);
}

namespace {

// What one byte of the packed form holds: its ratings (up to four, each a
// byte, oldest first) and their count.
struct PackedByte {
    std::int8_t ratings[4];
    std::uint8_t count;
};

// Builds the decode table at compile time: for each byte value, the ratings of its 2-bit pairs
// from the low bits up, stopping at the first 00 pair. For example, 0x39 (pairs 01, 10, 11, 00)
// gives 1, 2, 3 with count 3, and 0x31 (01, 00, 11) gives only 1.
constexpr std::array<PackedByte, 256> makePackedBytes() {
    std::array<PackedByte, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        PackedByte& entry = table[byte];
        for (unsigned pair = 0; pair < 4; ++pair) {
            const unsigned rating = (byte >> (2 * pair)) & 0x3;
            if (rating == 0) break;
            entry.ratings[entry.count++] = static_cast<std::int8_t>(rating);
        }
    }
    return table;
}

constexpr std::array<PackedByte, 256> kPackedBytes = makePackedBytes();

}  // namespace

// Each byte from its low bits up: 01 right, 10 wrong, 11 unsure; a 00 pair
// ends the byte. A deck's histories are read one table look-up a byte.
void FCStudyStats::assignPackedRatings(const std::uint8_t* packed, std::size_t length) {
    // A first pass counts the ratings so that the store is sized once.
    releaseRatings();
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) count += kPackedBytes[packed[i]].count;
    // Each byte's four places copied whole, the next byte's ratings written
    // over the places left empty: into room for four more than the count.
    std::int8_t inlineRoom[kInlineRatings + 4] = {};
    std::unique_ptr<std::int8_t[]> block;
    std::int8_t* out = inlineRoom;
    if (count > kInlineRatings) {
        // The block holds at least count + 4 bytes, because the last byte's memcpy writes all four
        // places even past the count. For a count of 62 past the inline room this is max(64, 66) =
        // 66 bytes.
        block.reset(new std::int8_t[std::max<std::size_t>(std::bit_ceil(count), count + 4)]);
        out = block.get();
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const PackedByte& entry = kPackedBytes[packed[i]];
        std::memcpy(out + at, entry.ratings, sizeof entry.ratings);
        at += entry.count;
    }
    // Only kInlineRatings bytes are copied back, since the spare places of inlineRoom held nothing
    // but the last byte's overrun.
    if (block)
        ratings_.bytes = block.release();
    else
        std::memcpy(ratings_.small, inlineRoom, kInlineRatings);
    count_ = static_cast<std::uint32_t>(count);
}

// Builds stats from a plain list of ratings without notifications, leaving the unsure flag and the
// last-studied date at their defaults.
std::shared_ptr<FCStudyStats> FCStudyStats::statsWithLegacyPastResults(std::vector<std::int64_t> pastResults) {
    auto stats = std::make_shared<FCStudyStats>();
    stats->assignRatings(pastResults.data(), pastResults.size());
    return stats;
}

std::shared_ptr<FCStudyStats> FCStudyStats::statsWithLegacyBitRatings(const TWMutableBitVector& bits) {
    auto stats = std::make_shared<FCStudyStats>();
    // The digits themselves: a character the older formats did not write
    // becomes "no result" rather than one of the three ratings.
    for (char c : bits.serializeToString()) {
        switch (c) {
            case '0':
                stats->appendRating(kWrong);
                break;
            case '1':
                stats->appendRating(kRight);
                break;
            case '2':
                stats->appendRating(kUnsure);
                break;
            default:
                stats->appendRating(0);
                break;
        }
    }
    // The flag follows the history here, so a string ending in '2' reads as unsure.
    stats->isUnsureAboutMostRecentResult_ = stats->mostRecentResult() == kUnsure;
    return stats;
}

// Always returns a fresh vector of 64-bit ratings, whichever way they are stored.
std::vector<std::int64_t> FCStudyStats::pastResults() const {
    if (wide_) return *ratings_.wide;
    const std::int8_t* bytes = ratingBytes();
    return std::vector<std::int64_t>(bytes, bytes + count_);
}

// Observers of pastResults are notified around the replacement. The unsure flag is not re-derived
// here; updateUnsureFlagFromHistory does that.
void FCStudyStats::setPastResults(std::vector<std::int64_t> pastResults) {
    willChangeValueForKey("pastResults");
    assignRatings(pastResults.data(), pastResults.size());
    didChangeValueForKey("pastResults");
}

void FCStudyStats::setUnsureAboutMostRecentResult(bool unsure) {
    willChangeValueForKey("isUnsureAboutMostRecentResult");
    isUnsureAboutMostRecentResult_ = unsure;
    didChangeValueForKey("isUnsureAboutMostRecentResult");
}

// A nullopt date is kept as hasLastStudied_ false with a default Date, so lastStudied_ means
// nothing without the flag.
void FCStudyStats::setLastStudied(std::optional<Date> date) {
    willChangeValueForKey("lastStudied");
    hasLastStudied_ = date.has_value();
    lastStudied_ = date.value_or(Date());
    didChangeValueForKey("lastStudied");
}

// Fills the object from its stored form without notifying observers. The unsure flag follows the
// newest rating.
void FCStudyStats::initializeFromStoredForm(const std::uint8_t* packed, std::size_t length,
                                            const std::optional<Date>& lastStudied) {
    assignPackedRatings(packed, length);
    hasLastStudied_ = lastStudied.has_value();
    lastStudied_ = lastStudied.value_or(Date());
    isUnsureAboutMostRecentResult_ = mostRecentResult() == kUnsure;
}

// Calls the notifying setter only when the flag actually changes.
void FCStudyStats::updateUnsureFlagFromHistory() {
    const bool unsure = mostRecentResult() == kUnsure;
    if (unsure != isUnsureAboutMostRecentResult_) setUnsureAboutMostRecentResult(unsure);
}

// Scans the whole history, so each call is linear in the number of ratings.
std::int64_t FCStudyStats::numberOfRightRatings() const {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) n += ratingAt(i) == kRight;
    return n;
}

std::int64_t FCStudyStats::numberOfWrongRatings() const {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) n += ratingAt(i) == kWrong;
    return n;
}

// Returns 0 for an empty history, which the score functions read as never rated.
std::int64_t FCStudyStats::mostRecentResult() const {
    return count_ == 0 ? 0 : ratingAt(count_ - 1);
}

// Walks back past unsure and other codes to the newest right or wrong rating. It returns 0 when
// there is none, for example when the history holds only unsure ratings.
std::int64_t FCStudyStats::mostRecentRightOrWrongResult() const {
    for (std::size_t i = count_; i-- > 0;) {
        const std::int64_t rating = ratingAt(i);
        if (rating == kRight || rating == kWrong) return rating;
    }
    return 0;
}

// Appends within one pastResults notification. Only codes from kRight to kUnsure set the unsure
// flag (true only for kUnsure), so a code such as 0 leaves the flag as it was.
void FCStudyStats::addRating(std::int64_t rating) {
    willChangeValueForKey("pastResults");
    appendRating(rating);
    if (rating >= kRight && rating <= kUnsure) setUnsureAboutMostRecentResult(rating == kUnsure);
    didChangeValueForKey("pastResults");
}

// Each setter notifies on its own key.
void FCStudyStats::clearStatistics() {
    setPastResults({});
    setUnsureAboutMostRecentResult(false);
    setLastStudied(std::nullopt);
}

double FCStudyStats::relativeConfidence() const {
    return relativeConfidenceWithNumberOfRecentSessionsToWeight(kDefaultNumberOfRecentSessionsToWeight);
}

double FCStudyStats::relativeDifficulty() const {
    return relativeDifficultyWithNumberOfRecentSessionsToWeight(kDefaultNumberOfRecentSessionsToWeight);
}

double FCStudyStats::combinedConfidenceAndDifficulty() const {
    return combinedConfidenceAndDifficultyWithNumberOfRecentSessionsToWeight(kDefaultNumberOfRecentSessionsToWeight);
}

double FCStudyStats::relativeConfidenceWithNumberOfRecentSessionsToWeight(std::int64_t n) const {
    return weightedScore(kRight, n);
}

double FCStudyStats::relativeDifficultyWithNumberOfRecentSessionsToWeight(std::int64_t n) const {
    return weightedScore(kWrong, n);
}

// The newest right-or-wrong rating picks the score. After wrong it is the difficulty negated;
// after right it is the confidence. A history with neither gives kOnlyUnsureScore, and an empty
// history, or one whose newest rating is 0, gives 0.
double FCStudyStats::combinedConfidenceAndDifficultyWithNumberOfRecentSessionsToWeight(std::int64_t n) const {
    if (mostRecentResult() == 0) return 0.0;
    switch (mostRecentRightOrWrongResult()) {
        case kWrong:
            return -relativeDifficultyWithNumberOfRecentSessionsToWeight(n);
        case kRight:
            return relativeConfidenceWithNumberOfRecentSessionsToWeight(n);
        default:
            return kOnlyUnsureScore;
    }
}

// Makes the same choice for two window sizes at once, sharing one walk through the history.
std::pair<double, double> FCStudyStats::combinedConfidenceAndDifficultyWithNumbersOfRecentSessionsToWeight(
    std::int64_t first, std::int64_t second) const {
    if (mostRecentResult() == 0) return {0.0, 0.0};
    switch (mostRecentRightOrWrongResult()) {
        case kWrong: {
            const auto scores = weightedScores<2>(kWrong, {first, second});
            return {-scores[0], -scores[1]};
        }
        case kRight: {
            const auto scores = weightedScores<2>(kRight, {first, second});
            return {scores[0], scores[1]};
        }
        default:
            return {kOnlyUnsureScore, kOnlyUnsureScore};
    }
}

namespace {

// The first weight and the step of a window of n decided ratings: the even
// share 100 / n, the first weight that share divided, the weights rising by
// the step to the newest. Worked out once for the windows a deck has.
struct WindowWeights {
    double first = 0;
    double step = 0;
};

// Worked example for n = 4: base 25, first 12.5, step 2·12.5/3 ≈ 8.33, giving weights 12.5, 20.83,
// 29.17 and 37.5, which add to 100. In general n·first + step·n(n−1)/2 = n·base = 100. n must be
// at least 2 because n − 1 divides.
constexpr WindowWeights windowWeights(std::int64_t n) {
    const double base = 100.0 / static_cast<double>(n);
    const double first = base / kFirstWeightDivisor;
    return {first, 2.0 * (base - first) / static_cast<double>(n - 1)};
}

constexpr std::size_t kTabledWindows = 64;
// Holds precomputed weights for windows 2 to 64. Entries 0 and 1 stay zero and are never read,
// since the cases n = 1 and n ≤ 0 return before the look-up.
constexpr std::array<WindowWeights, kTabledWindows + 1> kWindowWeights = [] {
    std::array<WindowWeights, kTabledWindows + 1> table{};
    for (std::size_t n = 2; n <= kTabledWindows; ++n) table[n] = windowWeights(static_cast<std::int64_t>(n));
    return table;
}();

// The weighted scores of one target over windows of several sizes (numbers
// of recent sessions), from a history held as bytes or as 64-bit numbers:
// one walk back serves every window.
template <typename Rating, std::size_t Windows>
std::array<double, Windows> weightedScoresOf(const Rating* ratings, std::size_t count, std::int64_t target,
                                             const std::array<std::int64_t, Windows>& sessions) {
    std::array<double, Windows> scores{};
    if (count == 0) return scores;
    const std::size_t newest = count - 1;
    const bool newestIsUnsure = ratings[newest] == kUnsure;
    // Unsure ratings take part only as the newest one.
    auto counts = [&](std::size_t i) { return ratings[i] != kUnsure || i == newest; };

    // One walk back from the newest rating finds the newest decided rating,
    // the start of each window (its sessions counted positions back) and the
    // number of decided ratings, counted as far as it matters: a window's n
    // is at most its sessions. A window of no sessions scores 0.
    std::array<std::size_t, Windows> start{};
    // mostSessions is the largest window. startsMissing is the number of windows of positive size
    // whose start has not been found yet.
    std::int64_t mostSessions = 0;
    std::int64_t startsMissing = 0;
    for (std::size_t w = 0; w < Windows; ++w) {
        mostSessions = std::max(mostSessions, sessions[w]);
        startsMissing += sessions[w] > 0;
    }
    std::int64_t counted = 0;
    // An unsure newest rating is one of the weighted positions, so decided starts at 1 for it.
    std::int64_t decided = newestIsUnsure ? 1 : 0;
    std::int64_t newestDecided = 0;
    for (std::size_t i = count; i-- > 0;) {
        const Rating rating = ratings[i];
        if (rating == kRight || rating == kWrong) {
            if (newestDecided == 0) newestDecided = rating;
            ++decided;
        }
        // counted numbers the weighted positions from the newest, and a window of s sessions
        // starts where counted reaches s. Codes such as 0 count as positions here but not as
        // decided ratings.
        if (startsMissing > 0 && counts(i)) {
            ++counted;
            for (std::size_t w = 0; w < Windows; ++w) {
                if (counted == sessions[w]) {
                    start[w] = i;
                    --startsMissing;
                }
            }
        }
        // Stops once every start is found, enough decided ratings have been seen to cap every n,
        // and the newest decided rating is known. A window longer than the history keeps start 0
        // and so covers all of it.
        if (startsMissing == 0 && decided >= mostSessions && newestDecided != 0) break;
    }

    for (std::size_t w = 0; w < Windows; ++w) {
        if (sessions[w] <= 0) continue;
        // Worked example: history R W U R with a window of 3. Walking back, R, W and R are decided
        // and counted, and the older U is skipped, so the start is 0 and n is 3.
        const std::int64_t n = std::min(decided, sessions[w]);
        // A single decided position scores all or nothing. For example, a window of 1 over R U
        // gives 100 for right, because newestDecided is R.
        if (n == 1) {
            scores[w] = newestDecided == target ? 100.0 : 0.0;
            continue;
        }
        if (n <= 0) continue;
        const WindowWeights weights = n <= static_cast<std::int64_t>(kTabledWindows)
                                          ? kWindowWeights[static_cast<std::size_t>(n)]
                                          : windowWeights(n);

        // Continuing the example with n = 3, the weights are 16.67, 33.33 and 50 for R, W and R.
        // The score for right is then 16.67 + 50 = 66.67.
        double score = 0.0;
        double totalWeight = 0.0;
        std::int64_t k = 0;
        for (std::size_t i = start[w]; i <= newest; ++i) {
            if (!counts(i)) continue;
            const double weight = weights.first + static_cast<double>(k) * weights.step;
            if (ratings[i] == target) {
                score += weight;
            } else if (ratings[i] == kUnsure) {
                score -= kUnsurePenalty * weight;
            }
            totalWeight += weight;
            ++k;
        }
        // Ratings of 0 in the window count as positions but not towards n, so the
        // weights no longer add up. (It rounds to 100 exactly when in [99.5, 100.5).)
        if (!(totalWeight >= 99.5 && totalWeight < 100.5))
            TWLogWarning("Weighted calculation error. Sum not 100%%: %f", totalWeight);
        scores[w] = score;
    }
    return scores;
}

}  // namespace

// The share of the target rating among the newest sessions, weighted so that
// the weights rise linearly towards the newest rating and add up to 100. An
// unsure rating takes part only as the newest one, where it takes back a part
// of its weight; unsure ratings further back are skipped.
double FCStudyStats::weightedScore(std::int64_t target, std::int64_t sessions) const {
    // Returns the single-window case of weightedScores.
    return weightedScores<1>(target, {sessions})[0];
}

template <std::size_t Windows>
std::array<double, Windows> FCStudyStats::weightedScores(std::int64_t target,
                                                         const std::array<std::int64_t, Windows>& sessions) const {
    // Reads the ratings in whichever form they are stored, 64-bit or bytes, through the same
    // template.
    if (wide_) return weightedScoresOf(ratings_.wide->data(), count_, target, sessions);
    return weightedScoresOf(ratingBytes(), count_, target, sessions);
}

// Boxes 0 and 1 wait their own number of days. A box b of 2 or more takes boxIntervals[b − 2] when
// one is given, and 2^(b−1) days otherwise; for example, box 4 with two intervals gives 8.
std::int64_t FCStudyStats::daysUntilReviewForBox(std::int64_t box, const std::vector<std::int64_t>& boxIntervals) {
    if (box <= 1) return box;
    const auto index = static_cast<std::size_t>(box - 2);
    if (index < boxIntervals.size()) return boxIntervals[index];
    return std::int64_t{1} << (box - 1);
}

// There is no date for box 0 or for a card never studied. The interval is clamped to the int range
// and passed with the last study date to twDateOffsetByMonths.
std::optional<Date> FCStudyStats::reviewDateWithBoxIntervals(const std::vector<std::int64_t>& boxIntervals) const {
    const std::int64_t box = leitnerBox();
    if (box == 0 || !hasLastStudied_) return std::nullopt;
    const std::int64_t days = std::clamp<std::int64_t>(
        daysUntilReviewForBox(box, boxIntervals), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return twDateOffsetByMonths(lastStudied_, 0, static_cast<int>(days));
}

// A card is due when it has no review date, or when its review date is today or already past.
bool FCStudyStats::isDueWithBoxIntervals(const std::vector<std::int64_t>& boxIntervals) const {
    const std::optional<Date> reviewDate = reviewDateWithBoxIntervals(boxIntervals);
    if (!reviewDate) return true;
    return twIsToday(*reviewDate) || twIsMoreRecentThan(Date::now(), reviewDate);
}

// Histories are equal only with the same count and the same rating at each position, whatever
// their storage kinds.
bool FCStudyStats::hasSameRatingsAs(const FCStudyStats& other) const {
    if (count_ != other.count_) return false;
    for (std::size_t i = 0; i < count_; ++i)
        if (ratingAt(i) != other.ratingAt(i)) return false;
    return true;
}

// Keeps this history and appends other's ratings from the first index where the two differ or this
// one ends. For example, this R W and other R U R give R W U R. If other is a prefix of this, the
// copy is unchanged. The unsure flag is copied from this, not re-derived.
std::shared_ptr<FCStudyStats> FCStudyStats::statsByImportingDifferentRatingsFrom(const FCStudyStats& other) const {
    auto merged = copy();
    for (std::size_t i = 0; i < other.count_; ++i) {
        if (i >= count_ || ratingAt(i) != other.ratingAt(i)) {
            for (std::size_t j = i; j < other.count_; ++j) merged->appendRating(other.ratingAt(j));
            break;
        }
    }
    return merged;
}

std::shared_ptr<FCStudyStats> FCStudyStats::copy() const {
    return std::make_shared<FCStudyStats>(*this);
}

// One byte for every four packable ratings, rounded up; for example, 5 packable ratings need 2
// bytes. Ratings outside kRight to kUnsure are left out of the stored form.
std::size_t FCStudyStats::pastResultsBinaryDataLength() const {
    std::size_t packable = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const std::int64_t rating = ratingAt(i);
        packable += rating >= kRight && rating <= kUnsure;
    }
    return (packable + 3) / 4;
}

// Puts each rating in the next 2-bit pair, starting from the low bits. A partly filled last byte
// ends in 00 pairs, which the reader takes as the end of that byte. The count returned equals
// pastResultsBinaryDataLength.
std::size_t FCStudyStats::writePastResultsBinaryData(std::uint8_t* out) const {
    std::size_t written = 0;
    std::uint8_t byte = 0;
    int pairs = 0;
    auto pack = [&](std::int64_t rating) {
        if (rating < kRight || rating > kUnsure) return;
        byte |= static_cast<std::uint8_t>(rating << (2 * pairs));
        if (++pairs == 4) {
            out[written++] = byte;
            byte = 0;
            pairs = 0;
        }
    };
    if (wide_) {
        for (std::int64_t rating : *ratings_.wide) pack(rating);
    } else {
        const std::int8_t* bytes = ratingBytes();
        for (std::size_t i = 0; i < count_; ++i) pack(bytes[i]);
    }
    if (pairs > 0) out[written++] = byte;
    return written;
}

// Sizes the room first, writes in place, then trims to the bytes actually written.
void FCStudyStats::appendPastResultsBinaryData(Data& out) const {
    const std::size_t at = out.size();
    out.resize(at + pastResultsBinaryDataLength());
    out.resize(at + writePastResultsBinaryData(out.data() + at));
}

Data FCStudyStats::pastResultsBinaryData() const {
    Data data;
    data.reserve(pastResultsBinaryDataLength());
    appendPastResultsBinaryData(data);
    return data;
}

// Replaces the ratings from the stored form inside a pastResults notification. The unsure flag is
// left as it was.
void FCStudyStats::setPastResultsBinaryData(const Data& data) {
    willChangeValueForKey("pastResults");
    assignPackedRatings(data.data(), data.size());
    didChangeValueForKey("pastResults");
}

// Tells observers that combinedConfidenceAndDifficulty changes whenever either of these two keys
// does.
std::vector<std::string> FCStudyStats::keyPathsForValuesAffectingValueForKey(const std::string& key) const {
    if (key == "combinedConfidenceAndDifficulty") return {"isUnsureAboutMostRecentResult", "pastResults"};
    return KVOObservable::keyPathsForValuesAffectingValueForKey(key);
}

// --- FCStatsSortDescriptor ---

namespace {

// A card without stats scores 0, which the descriptor sorts as unrated.
double forwardScore(const FCStudyCard& card) {
    const auto stats = card.studyStats();
    return stats ? stats->combinedConfidenceAndDifficulty() : 0.0;
}

std::int64_t forwardRatingCount(const FCStudyCard& card) {
    const auto stats = card.studyStats();
    return stats ? stats->numberOfRatings() : 0;
}

template <typename T>
int compareAscending(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

FCStatsSortDescriptor::FCStatsSortDescriptor(std::string key, bool ascending)
    : key_(std::move(key)), ascending_(ascending) {}

// Among two equal scores that are the unsure-only score, the card with fewer ratings comes first
// in ascending order. The direction flips every result except the rule that puts unrated cards
// last.
int FCStatsSortDescriptor::compareScores(double a, std::int64_t countA, double b, std::int64_t countB) const {
    // Unrated cards come last whichever the direction.
    if (a == 0.0 && b == 0.0) return 0;
    if (a == 0.0) return 1;
    if (b == 0.0) return -1;

    int result = compareAscending(a, b);
    if (result == 0 && FCStudyStats::isOnlyUnsureScore(a)) {
        result = compareAscending(countA, countB);
    }
    return ascending_ ? result : -result;
}

int FCStatsSortDescriptor::compareObject(const FCStudyCard& first, const FCStudyCard& second) const {
    // The same object compares equal without its score being worked out.
    if (&first == &second) return 0;
    return compareScores(forwardScore(first), forwardRatingCount(first), forwardScore(second),
                         forwardRatingCount(second));
}

// Each key carries its card's position, so only keys are sorted and the cards are then moved into
// place. Both sorting paths are stable, so equal keys keep their input order.
void FCStatsSortDescriptor::sortStudyCards(std::vector<std::shared_ptr<FCStudyCard>>& cards) const {
    // Each score is worked out once, not in every comparison.
    std::vector<Key> keys;
    keys.reserve(cards.size());
    for (const auto& card : cards)
        keys.push_back(keyOf(forwardScore(*card), forwardRatingCount(*card), static_cast<std::uint32_t>(keys.size())));
    sortKeys(keys);
    std::vector<std::shared_ptr<FCStudyCard>> sorted;
    sorted.reserve(cards.size());
    for (const Key& key : keys) sorted.push_back(std::move(cards[key.position]));
    cards = std::move(sorted);
}

namespace {

// The order of two keys' (primary, secondary) pairs.
bool valueBefore(double primaryA, std::int64_t secondaryA, double primaryB, std::int64_t secondaryB) {
    return primaryA < primaryB || (primaryA == primaryB && secondaryA < secondaryB);
}

bool keyBefore(const FCStatsSortDescriptor::Key& a, const FCStatsSortDescriptor::Key& b) {
    return valueBefore(a.primary, a.secondary, b.primary, b.secondary);
}

}  // namespace

void FCStatsSortDescriptor::sortKeys(std::vector<Key>& keys) const {
    // order is thread_local, so repeated sorts on one thread reuse its storage.
    thread_local std::vector<std::uint32_t> order;
    sortedPositions(keys, order);
    std::vector<Key> sorted;
    sorted.reserve(keys.size());
    for (std::uint32_t i : order) sorted.push_back(keys[i]);
    keys = std::move(sorted);
}

void FCStatsSortDescriptor::sortedPositions(const std::vector<Key>& keys, std::vector<std::uint32_t>& order) const {
    // Each key is placed after the keys of smaller values in its own order
    // (a stable sort in linear time); with many distinct values, a stable
    // sort of all keys. The classes and starts of this thread's last sort
    // take the next: a large deck's sort does not fault fresh pages in each
    // time. Each place of `order` is written below, so its old values are
    // left as they are until then.
    thread_local KeyClasses classes;
    thread_local std::vector<std::uint32_t> start;
    classes.reset(keys.size(), false);
    // Stops calling add as soon as the classes give up.
    for (const Key& key : keys)
        if (!classes.add(key)) break;
    order.resize(keys.size());
    // Too many distinct values, or a NaN score: all keys go through stable_sort on (primary,
    // secondary) instead.
    if (classes.gaveUp()) {
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keyBefore(keys[a], keys[b]); });
        return;
    }
    classes.startsInOrder(start);
    const std::vector<std::uint32_t>& classOf = classes.classOf();
    // Counting placement. For keys with values b, a, b, the starts are a→0 and b→1, so order
    // becomes 1, 0, 2 and equal keys keep their order.
    for (std::size_t i = 0; i < keys.size(); ++i) order[start[classOf[i]]++] = static_cast<std::uint32_t>(i);
}

// Empties the classes for a new set of keys. The hash table starts with 128 free slots.
void FCStatsSortDescriptor::KeyClasses::reset(std::size_t expectedKeys, bool byTag) {
    byTag_ = byTag;
    gaveUp_ = false;
    expectedKeys_ = expectedKeys;
    bits_ = 7;
    table_.assign(std::size_t{1} << bits_, kFree);
    values_.clear();
    counts_.clear();
    classOf_.clear();
    classOf_.reserve(expectedKeys);
}

std::uint32_t FCStatsSortDescriptor::KeyClasses::addClass(const Value& value, std::size_t slot) {
    const double primary = std::bit_cast<double>(value.primaryBits);
    // Gives up, returning kFree, when adding a class would pass an eighth of the keys plus 64, or
    // when the primary is NaN, which the ordering cannot place. For example, with 8000 expected
    // keys and 1064 classes already, the next new value gives up.
    if (values_.size() >= std::max(expectedKeys_, classOf_.size() + 1) / 8 + 64 || std::isnan(primary)) {
        gaveUp_ = true;
        return kFree;
    }
    return insertClass(value, slot);
}

std::uint32_t FCStatsSortDescriptor::KeyClasses::insertClass(const Value& value, std::size_t slot) {
    // Keeps the table at most half full. When that would be passed, it doubles the table,
    // re-enters every value at slotOf and recomputes the new value's slot, since the old slot
    // belonged to the smaller table.
    if (2 * (values_.size() + 1) > table_.size()) {
        ++bits_;
        table_.assign(table_.size() * 2, kFree);
        for (std::uint32_t v = 0; v < values_.size(); ++v) table_[slotOf(values_[v])] = v;
        slot = slotOf(value);
    }
    const auto valueClass = static_cast<std::uint32_t>(values_.size());
    table_[slot] = valueClass;
    values_.push_back(value);
    counts_.push_back(0);
    return valueClass;
}

void FCStatsSortDescriptor::KeyClasses::addClassesOf(const KeyClasses& other, std::vector<std::uint32_t>& classHere,
                                                     bool addCounts) {
    // Maps each of other's classes to the class here with the same value, adding new classes as
    // needed without the give-up limit. When asked, it also adds other's counts.
    classHere.resize(other.values_.size());
    for (std::size_t c = 0; c < other.values_.size(); ++c) {
        const Value& value = other.values_[c];
        const std::size_t slot = slotOf(value);
        std::uint32_t valueClass = table_[slot];
        if (valueClass == kFree) valueClass = insertClass(value, slot);
        classHere[c] = valueClass;
        if (addCounts) counts_[valueClass] += other.counts_[c];
    }
}

void FCStatsSortDescriptor::KeyClasses::startsInOrder(std::vector<std::uint32_t>& start) const {
    // The classes in order; where each one's keys start.
    thread_local std::vector<std::uint32_t> ordered;
    // Sorts the classes by tag, then by value. Each class starts at the running sum of the earlier
    // counts, and the sum restarts at 0 for each tag. For example, under one tag, count 3 for 0.5
    // and count 2 for 1.0 give starts 0 and 3.
    ordered.resize(values_.size());
    for (std::uint32_t c = 0; c < ordered.size(); ++c) ordered[c] = c;
    std::sort(ordered.begin(), ordered.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Value &va = values_[a], &vb = values_[b];
        if (va.tag != vb.tag) return va.tag < vb.tag;
        return valueBefore(std::bit_cast<double>(va.primaryBits), va.secondary, std::bit_cast<double>(vb.primaryBits),
                           vb.secondary);
    });
    start.resize(values_.size());
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const std::uint32_t c = ordered[i];
        if (i > 0 && values_[c].tag != values_[ordered[i - 1]].tag) next = 0;
        start[c] = next;
        next += counts_[c];
    }
}

// --- FCStudyStatsResultsToTextTransformer ---

std::string FCStudyStatsResultsToTextTransformer::text(const std::vector<std::int64_t>& ratings) const {
    // Turns each right, wrong or unsure rating into one mark. Any other code adds nothing, so
    // ratings of 0 do not show.
    std::string text;
    for (std::int64_t rating : ratings) {
        switch (rating) {
            case kRight:
                text += "✓";
                break;
            case kWrong:
                text += "✗";
                break;
            case kUnsure:
                text += useBulletForUnsure_ ? "•" : "‒";
                break;
            default:
                break;
        }
    }
    return text;
}

std::string FCStudyStatsResultsToTextTransformer::transformedValue(const Value& value) const {
    // A value that is not an array shows as n/a. Its elements are read as integers and shown like
    // a history.
    const Value::Array* array = value.asArray();
    if (!array) return "n/a";
    std::vector<std::int64_t> ratings;
    ratings.reserve(array->size());
    for (const Value& element : *array) ratings.push_back(element.integerValue());
    return text(ratings);
}

std::string FCStudyStatsResultsToTextTransformer::transformedValue(const FCStudyStats& stats) const {
    return text(stats.pastResults());
}

std::string FCStudyStatsResultsToTextTransformer::transformedValue(const std::shared_ptr<FCStudyStats>& stats) const {
    // Null stats show n/a, like a value that is not an array.
    return stats ? text(stats->pastResults()) : "n/a";
}

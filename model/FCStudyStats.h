#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/Value.h"

class FCStudyCard;
class TWMutableBitVector;

// The rating history of one card in one study direction, oldest first, with the
// scores derived from it. Ratings: 1 right, 2 wrong, 3 unsure, 0 no result.
//
// Observable keys: "pastResults", "isUnsureAboutMostRecentResult" and
// "lastStudied" are announced by their setters (and by addRating and
// clearStatistics); "combinedConfidenceAndDifficulty" depends on the first two.
class FCStudyStats : public KVOObservable {
public:
    // Number of recent sessions the scores weigh unless told otherwise.
    static constexpr std::int64_t kDefaultNumberOfRecentSessionsToWeight = 8;
    // The ratings.
    static constexpr std::int64_t kRight = 1;
    static constexpr std::int64_t kWrong = 2;
    static constexpr std::int64_t kUnsure = 3;
    // The combined score of a history of only unsure ratings.
    static constexpr double kOnlyUnsureScore = 0.01;
    // Whether a combined score is that of only unsure ratings.
    static bool isOnlyUnsureScore(double score) {
        return std::fabs(score - kOnlyUnsureScore) <= std::numeric_limits<float>::epsilon();
    }

    FCStudyStats();
    // A copy of the history, flag and date, without observers.
    FCStudyStats(const FCStudyStats& other);
    FCStudyStats& operator=(const FCStudyStats&) = delete;
    ~FCStudyStats() override;

    // A history taken over as it is (older formats kept plain rating arrays).
    static std::shared_ptr<FCStudyStats> statsWithLegacyPastResults(std::vector<std::int64_t> pastResults);
    // A history from the older formats' bit ratings: 0 wrong, 1 right, 2 unsure,
    // any other value no result. The unsure flag follows the last rating.
    static std::shared_ptr<FCStudyStats> statsWithLegacyBitRatings(const TWMutableBitVector& bits);

    // --- Stored state ---
    // The history is kept compact (one byte a rating); this gives it as numbers.
    std::vector<std::int64_t> pastResults() const;
    void setPastResults(std::vector<std::int64_t> pastResults);
    bool isUnsureAboutMostRecentResult() const { return isUnsureAboutMostRecentResult_; }
    void setUnsureAboutMostRecentResult(bool unsure);
    std::optional<Date> lastStudied() const {
        return hasLastStudied_ ? std::optional<Date>(lastStudied_) : std::nullopt;
    }
    void setLastStudied(std::optional<Date> date);

    // Sets the unsure flag from the history: YES exactly when the newest rating
    // is 3. Readers of stored statistics call it after reading, so that the
    // flag always agrees with the history it describes.
    void updateUnsureFlagFromHistory();

    // --- Queries ---
    // The caller keeps the index below numberOfRatings().
    std::int64_t ratingAtIndex(std::size_t index) const { return ratingAt(index); }
    std::int64_t numberOfRatings() const { return static_cast<std::int64_t>(count_); }
    std::int64_t numberOfRightRatings() const;
    std::int64_t numberOfWrongRatings() const;
    // The newest rating, 0 for an empty history.
    std::int64_t mostRecentResult() const;
    // The newest rating that is 1 or 2, else 0.
    std::int64_t mostRecentRightOrWrongResult() const;

    // --- Changes ---
    // Appends the rating; a rating of 1 to 3 also sets the unsure flag to (rating == 3).
    void addRating(std::int64_t rating);
    // Empty history, flag off, no date.
    void clearStatistics();

    // --- Scores ---
    // Weighted share (0..100) of right (confidence) or wrong (difficulty)
    // ratings among the recent sessions; the newest weighs most.
    double relativeConfidence() const;
    double relativeDifficulty() const;
    // Signed score from -100 to 100: 0 unrated, minus the difficulty when the
    // newest decided rating is wrong, the confidence when it is right, and 0.01
    // when only unsure ratings exist.
    double combinedConfidenceAndDifficulty() const;
    double relativeConfidenceWithNumberOfRecentSessionsToWeight(std::int64_t n) const;
    double relativeDifficultyWithNumberOfRecentSessionsToWeight(std::int64_t n) const;
    double combinedConfidenceAndDifficultyWithNumberOfRecentSessionsToWeight(std::int64_t n) const;
    // The combined score for two numbers of recent sessions at once, with one
    // look at the history: what the call above gives for each.
    std::pair<double, double> combinedConfidenceAndDifficultyWithNumbersOfRecentSessionsToWeight(
        std::int64_t first, std::int64_t second) const;

    // --- Spaced repetition ---
    // The Leitner box: the number of right ratings at the end of the history,
    // up to 8 (boxes beyond are not told apart).
    static constexpr std::int64_t kMaxLeitnerBox = 8;
    std::int64_t leitnerBox() const {
        std::int64_t box = 0;
        for (std::size_t i = count_; i-- > 0 && ratingAt(i) == kRight && box < kMaxLeitnerBox;) ++box;
        return box;
    }
    // Days until a card of the box is due again: the box itself for 0 and 1;
    // from box 2 on the interval boxIntervals[box - 2] when given, else 2^(box-1).
    static std::int64_t daysUntilReviewForBox(std::int64_t box, const std::vector<std::int64_t>& boxIntervals);
    // The day the history is due for review: lastStudied moved forward by the
    // box's days on the calendar; nullopt when due at once (box 0 or never studied).
    std::optional<Date> reviewDateWithBoxIntervals(const std::vector<std::int64_t>& boxIntervals) const;
    // Due when the box is 0, never studied, or the review date lies today or has passed.
    bool isDueWithBoxIntervals(const std::vector<std::int64_t>& boxIntervals) const;

    // --- Comparison, merging, copies ---
    bool hasSameRatingsAs(const FCStudyStats& other) const;
    // A copy of this history with the other's ratings appended from the first
    // index at which the two differ. Keeps this object's flag and date.
    std::shared_ptr<FCStudyStats> statsByImportingDifferentRatingsFrom(const FCStudyStats& other) const;
    // History, flag and date; no observers.
    std::shared_ptr<FCStudyStats> copy() const;

    // --- Compact form ---
    // Ratings 1 to 3 packed two bits each, four to a byte, the oldest in the low
    // bits; other ratings are left out. The flag and the date are stored apart.
    Data pastResultsBinaryData() const;
    // Appends the same bytes to the buffer; writes them at `out` (room for
    // pastResultsBinaryDataLength() bytes) and gives their count; their count alone.
    void appendPastResultsBinaryData(Data& out) const;
    std::size_t writePastResultsBinaryData(std::uint8_t* out) const;
    std::size_t pastResultsBinaryDataLength() const;
    // Replaces the history with the ratings of the data (a 00 pair ends its
    // byte). Leaves the flag and the date alone.
    void setPastResultsBinaryData(const Data& data);

    // For readers filling an object that nobody can observe yet: the history
    // from its compact form, the date, and the unsure flag from the history,
    // set directly (nothing is announced).
    void initializeFromStoredForm(const std::uint8_t* packed, std::size_t length,
                                  const std::optional<Date>& lastStudied);
    // The newest rating of a history in its compact form, 0 when it holds
    // none: what mostRecentResult() gives once it is read.
    static std::int64_t mostRecentResultOfStoredForm(const std::uint8_t* packed, std::size_t length) {
        // The last byte holding a rating; its ratings end at its first 00 pair.
        for (std::size_t i = length; i-- > 0;) {
            const unsigned byte = packed[i];
            if ((byte & 3) == 0) continue;
            int places = 1;
            while (places < 4 && ((byte >> (2 * places)) & 3) != 0) ++places;
            return (byte >> (2 * (places - 1))) & 3;
        }
        return 0;
    }

    // --- Observation ---
    std::vector<std::string> keyPathsForValuesAffectingValueForKey(const std::string& key) const override;

private:
    double weightedScore(std::int64_t target, std::int64_t n) const;
    template <std::size_t Windows>
    std::array<double, Windows> weightedScores(std::int64_t target,
                                               const std::array<std::int64_t, Windows>& sessions) const;

    // --- The compact history ---
    // Ratings are bytes: up to kInlineRatings in the object itself, more in a
    // heap block whose capacity is the count rounded up to a power of two. A
    // history holding a number outside -128..127 (only older formats could
    // store one) keeps 64-bit numbers instead.
    static constexpr std::uint32_t kInlineRatings = 8;
    std::int64_t ratingAt(std::size_t index) const {
        if (wide_) return (*ratings_.wide)[index];
        return count_ <= kInlineRatings ? ratings_.small[index] : ratings_.bytes[index];
    }
    const std::int8_t* ratingBytes() const { return count_ <= kInlineRatings ? ratings_.small : ratings_.bytes; }
    void appendRating(std::int64_t rating);
    void assignRatings(const std::int64_t* ratings, std::size_t count);
    void assignPackedRatings(const std::uint8_t* packed, std::size_t length);
    void releaseRatings();

    union Ratings {
        std::int8_t small[kInlineRatings];
        std::int8_t* bytes;
        std::vector<std::int64_t>* wide;
    };
    Ratings ratings_{};
    std::uint32_t count_ = 0;
    bool wide_ = false;
    bool isUnsureAboutMostRecentResult_ = false;
    bool hasLastStudied_ = false;
    Date lastStudied_;
};

// Orders study cards by the combined score of their forward statistics;
// unrated cards come last in both directions. The key names the statistics
// ("studyStats").
class FCStatsSortDescriptor {
public:
    FCStatsSortDescriptor(std::string key, bool ascending);

    const std::string& key() const { return key_; }
    bool ascending() const { return ascending_; }

    // -1, 0 or 1.
    int compareObject(const FCStudyCard& first, const FCStudyCard& second) const;
    // Sorts in place, keeping the order of cards that compare equal.
    void sortStudyCards(std::vector<std::shared_ptr<FCStudyCard>>& cards) const;
    // The same order for cards whose scores are worked out beforehand: each
    // key holds a card's score, its forward rating count and its position.
    // The order of compareObject folded into two numbers compared in turn:
    // the score (negated when descending, infinite when unrated) and, for
    // scores of only unsure ratings, the rating count (negated likewise).
    struct Key {
        double primary;
        std::int64_t secondary;
        std::uint32_t position;
        // Free for the caller (a grouping keeps each card's group here); the
        // order does not look at it.
        std::uint32_t tag = 0;
    };
    Key keyOf(const FCStudyStats& forwardStats, std::uint32_t position) const {
        return keyOf(forwardStats.combinedConfidenceAndDifficulty(), forwardStats.numberOfRatings(), position);
    }
    Key keyOf(double score, std::int64_t ratingCount, std::uint32_t position) const {
        // As compareScores: unrated last in both directions; equal scores
        // equal, unless they are the score of only unsure ratings, then the
        // counts decide.
        if (score == 0.0) return {std::numeric_limits<double>::infinity(), 0, position};
        const std::int64_t secondary = FCStudyStats::isOnlyUnsureScore(score) ? ratingCount : 0;
        return ascending_ ? Key{score, secondary, position} : Key{-score, -secondary, position};
    }
    // Sorts the keys, keeping the order of keys that compare equal.
    void sortKeys(std::vector<Key>& keys) const;
    // The same order as the indexes of the keys in `keys`, into `order`
    // (whose memory is reused); the keys stay as they are.
    void sortedPositions(const std::vector<Key>& keys, std::vector<std::uint32_t>& order) const;

    // Keys put into classes of equal value as they come, for a sort in
    // linear time: scores come from short rating histories, so a deck has few
    // distinct ones. Classed by tag, the keys of a class also share their tag
    // and the tags come first in the order. With more classes than 64 and an
    // eighth of the keys (of the keys expected, when more), or at a NaN, the
    // classes give up: so many values want a comparison sort.
    class KeyClasses {
    public:
        // No keys yet (the memory of the last ones is kept for these).
        void reset(std::size_t expectedKeys, bool byTag);
        // Classes the next key; false once the classes gave up.
        bool add(const Key& key) {
            if (gaveUp_) return false;
            // Adding +0 makes the one zero there is, so that equal values have equal bits.
            const Value value{std::bit_cast<std::uint64_t>(key.primary + 0.0), key.secondary, byTag_ ? key.tag : 0};
            const std::size_t slot = slotOf(value);
            std::uint32_t valueClass = table_[slot];
            if (valueClass == kFree && (valueClass = addClass(value, slot)) == kFree) return false;
            classOf_.push_back(valueClass);
            ++counts_[valueClass];
            return true;
        }
        bool gaveUp() const { return gaveUp_; }
        // Each key's class, in the order the keys came.
        const std::vector<std::uint32_t>& classOf() const { return classOf_; }
        std::uint32_t tagOf(std::uint32_t valueClass) const { return values_[valueClass].tag; }
        // Where each class's keys start in the order: among all the keys, or
        // among the keys of its tag when classed by tag.
        void startsInOrder(std::vector<std::uint32_t>& start) const;
        // The number of keys of a class.
        std::uint32_t countOf(std::uint32_t valueClass) const { return counts_[valueClass]; }
        // Takes in the classes of keys classed elsewhere (in parts, classed
        // the same way): `classHere` gets each one's class here, and with
        // `addCounts` each one's keys count here too (their own classes,
        // classOf, stay with the other). Classes taken in this way never
        // give up.
        void addClassesOf(const KeyClasses& other, std::vector<std::uint32_t>& classHere, bool addCounts = true);

    private:
        struct Value {
            std::uint64_t primaryBits;
            std::int64_t secondary;
            std::uint32_t tag;
            bool operator==(const Value&) const = default;
        };
        static constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
        // The slot of a value: from the top bits of a multiplicative hash,
        // which depend on every bit of the value (a score's own low bits are
        // mostly zero), the first slot that is free or holds the value.
        std::size_t slotOf(const Value& value) const {
            const std::uint64_t h =
                (value.primaryBits ^ (static_cast<std::uint64_t>(value.secondary) * 0xFF51AFD7ED558CCDull) ^
                 (static_cast<std::uint64_t>(value.tag) * 0xC4CEB9FE1A85EC53ull)) *
                0x9E3779B97F4A7C15ull;
            const std::size_t mask = table_.size() - 1;
            std::size_t slot = static_cast<std::size_t>(h >> (64 - bits_));
            while (table_[slot] != kFree && !(values_[table_[slot]] == value)) slot = (slot + 1) & mask;
            return slot;
        }
        // A new class for the value whose slot is free, or kFree when the classes give up.
        std::uint32_t addClass(const Value& value, std::size_t slot);
        // The same, never giving up.
        std::uint32_t insertClass(const Value& value, std::size_t slot);

        bool byTag_ = false;
        bool gaveUp_ = false;
        std::size_t expectedKeys_ = 0;
        unsigned bits_ = 0;
        // Indexes into values_ in open-addressed slots, twice as many as values.
        std::vector<std::uint32_t> table_;
        std::vector<Value> values_;
        std::vector<std::uint32_t> counts_;
        std::vector<std::uint32_t> classOf_;
    };

    FCStatsSortDescriptor copy() const { return *this; }
    FCStatsSortDescriptor reversedSortDescriptor() const { return FCStatsSortDescriptor(key_, !ascending_); }

private:
    int compareScores(double a, std::int64_t countA, double b, std::int64_t countB) const;

    std::string key_;
    bool ascending_;
};

// The text form of a history: one mark per rating, "✓" right, "✗" wrong,
// "‒" unsure (or "•" with useBulletForUnsure).
class FCStudyStatsResultsToTextTransformer {
public:
    bool useBulletForUnsure() const { return useBulletForUnsure_; }
    void setUseBulletForUnsure(bool value) { useBulletForUnsure_ = value; }

    // An array of rating numbers, or anything else ("n/a").
    std::string transformedValue(const Value& value) const;
    std::string transformedValue(const FCStudyStats& stats) const;
    // A null pointer gives "n/a".
    std::string transformedValue(const std::shared_ptr<FCStudyStats>& stats) const;

private:
    std::string text(const std::vector<std::int64_t>& ratings) const;

    bool useBulletForUnsure_ = false;
};

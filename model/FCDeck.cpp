/*
 * Keeps a deck's title, identifier and cover style behind one lock and its card key counter behind
 * another, and keeps the study card count, unstudied count and progress percentage in step with
 * the tree of topics and cards. A full count walks the tree depth first and can renumber keys and
 * sequence numbers as it goes. Rating, adding or removing cards adjusts the counts by difference
 * instead, falling back to a full count when `countsFollowCards_` is false or the result is out of
 * range. It also copies decks and rotates card lists to start at a chosen card.
 */
#include "model/FCDeck.h"

#include <algorithm>

#include "model/TWLogger.h"
#include "platform/foundation/Format.h"

FCDeck::FCDeck() : coverStyle_(FCCoverStyle::defaultStyle()) {}

std::shared_ptr<FCDeck> FCDeck::legacyDeckWithTitle(std::optional<std::string> title,
                                                    std::optional<std::string> identifier) {
    auto deck = std::make_shared<FCDeck>();
    deck->setLegacyTitle(std::move(title));
    deck->setLegacyIdentifier(std::move(identifier));
    return deck;
}

std::optional<std::string> FCDeck::legacyIdentifier() const {
    std::lock_guard<std::mutex> guard(propertyLock_);
    return legacyIdentifier_;
}

void FCDeck::setLegacyIdentifier(std::optional<std::string> identifier) {
    std::lock_guard<std::mutex> guard(propertyLock_);
    legacyIdentifier_ = std::move(identifier);
}

std::optional<std::string> FCDeck::legacyTitle() const {
    std::lock_guard<std::mutex> guard(propertyLock_);
    return legacyTitle_;
}

void FCDeck::setLegacyTitle(std::optional<std::string> title) {
    std::lock_guard<std::mutex> guard(propertyLock_);
    legacyTitle_ = std::move(title);
}

std::shared_ptr<FCCoverStyle> FCDeck::coverStyle() const {
    std::lock_guard<std::mutex> guard(propertyLock_);
    return coverStyle_;
}

void FCDeck::setCoverStyle(std::shared_ptr<FCCoverStyle> style) {
    std::lock_guard<std::mutex> guard(propertyLock_);
    coverStyle_ = std::move(style);
}

std::int64_t FCDeck::lastUsedCardPrimaryKey() const {
    std::lock_guard<std::mutex> guard(keyLock_);
    return lastUsedCardPrimaryKey_;
}

void FCDeck::setLastUsedCardPrimaryKey(std::int64_t key) {
    std::lock_guard<std::mutex> guard(keyLock_);
    lastUsedCardPrimaryKey_ = key;
}

// Pre-increments under `keyLock_`: with a last used key of 41 the caller gets 42, and two threads
// never get the same key.
std::int64_t FCDeck::nextAvailableCardPrimaryKey() {
    std::lock_guard<std::mutex> guard(keyLock_);
    return ++lastUsedCardPrimaryKey_;
}

std::string FCDeck::debugDescription() const {
    return stringWithFormat("Deck with %ld study cards, progress: %.2f", studyCardsCount_, studyProgress_);
}

// Cover style and each card are copied through `copy()`, with null cards kept as null; the counts
// and progress are copied as plain values.
std::shared_ptr<FCDeck> FCDeck::duplicate() const {
    auto deck = std::make_shared<FCDeck>();
    deck->setLegacyIdentifier(legacyIdentifier());
    deck->setLegacyTitle(legacyTitle());
    deck->studyCardsCount_ = studyCardsCount_;
    deck->studyProgress_ = studyProgress_;
    const auto style = coverStyle();
    deck->setCoverStyle(style ? style->copy() : nullptr);
    deck->preferredStudyDirection_ = preferredStudyDirection_;
    deck->topPreferredLocaleIdentifier_ = topPreferredLocaleIdentifier_;
    deck->bottomPreferredLocaleIdentifier_ = bottomPreferredLocaleIdentifier_;
    deck->cards_.reserve(cards_.size());
    for (const auto& card : cards_) deck->cards_.push_back(card ? card->copy() : nullptr);
    return deck;
}

// Keys continue from `lastUsedCardPrimaryKey_` rather than starting again, so they follow on from
// any key set before.
void FCDeck::finishInitialization() {
    countAndNumberCards(true);
}

void FCDeck::updateStudyCardsCountAndDeckProgress() {
    countAndNumberCards(false);
}

namespace {

// Every card depth first, a topic before its cards, the visitor called in
// place (counting visits every card of a deck after each change report).
template <class Visit>
void visitAllCards(const FCCardArray& cards, Visit& visit) {
    // The visitor also sees null entries (with `isTopic` false), so every visitor checks for null
    // itself; a topic whose `cards()` is null is visited without descending.
    for (const auto& card : cards) {
        const bool isTopic = card && card->isTopicCard();
        visit(card, isTopic);
        if (isTopic)
            if (const FCCardArray* children = card->cards()) visitAllCards(*children, visit);
    }
}

}  // namespace

void FCDeck::countAndNumberCards(bool renumber) {
    std::int64_t studyCards = 0;
    std::int64_t unstudied = 0;
    auto count = [&](const std::shared_ptr<FCCard>& card, bool isTopic) {
        // Topics pass only to take a new key; cards that are neither topics nor study cards take
        // no key and are not counted.
        if (!card || (!isTopic && !card->isStudyCard())) return;
        if (renumber) card->setPrimaryKey(nextAvailableCardPrimaryKey());
        if (isTopic) return;
        auto& studyCard = static_cast<FCStudyCard&>(*card);
        // Clearing the marker records that the counts now include the card as it is.
        studyCard.clearUnstudiedBeforeUncountedRatings();
        ++studyCards;
        if (studyCard.isUnstudied()) ++unstudied;
        // Sequence numbers start at 1 in depth-first order, so the first study card under the
        // first topic gets 1.
        if (renumber) studyCard.setSequenceNumber(studyCards);
    };
    visitAllCards(cards_, count);
    setCountsAndProgress(studyCards, unstudied);
}

void FCDeck::updateStudyCardsCountAndDeckProgressForRatedCard(FCStudyCard& card) {
    // Holds whether the card was unstudied when the counts last took it in; when it is empty the
    // difference is unknown and the deck is counted again.
    const std::optional<bool> wasUnstudied = card.unstudiedBeforeUncountedRatings();
    if (!countsFollowCards_ || !wasUnstudied) {
        updateStudyCardsCountAndDeckProgress();
        return;
    }
    card.clearUnstudiedBeforeUncountedRatings();
    // With 10 study cards and 4 unstudied, a card that was unstudied and is now studied gives 4 +
    // 0 - 1 = 3, and progress becomes 70.
    const std::int64_t unstudied = unstudiedStudyCardsCount_ + (card.isUnstudied() ? 1 : 0) - (*wasUnstudied ? 1 : 0);
    // Out of range only for a card that is not in this deck: count the deck.
    if (unstudied < 0 || unstudied > studyCardsCount_) {
        updateStudyCardsCountAndDeckProgress();
        return;
    }
    setCountsAndProgress(studyCardsCount_, unstudied);
}

void FCDeck::updateStudyCardsCountAndDeckProgressForRemovedCards(const FCCardArray& removed) {
    updateCountsForCards(removed, -1);
}

void FCDeck::updateStudyCardsCountAndDeckProgressForAddedCards(const FCCardArray& added) {
    updateCountsForCards(added, +1);
}

void FCDeck::updateCountsForCards(const FCCardArray& cards, int sign) {
    if (!countsFollowCards_) {
        updateStudyCardsCountAndDeckProgress();
        return;
    }
    std::int64_t studyCards = 0;
    std::int64_t unstudied = 0;
    auto count = [&](const std::shared_ptr<FCCard>& card, bool isTopic) {
        if (!card || isTopic || !card->isStudyCard()) return;
        auto& studyCard = static_cast<FCStudyCard&>(*card);
        ++studyCards;
        // A removed card is subtracted as the counts last saw it, so a card rated after being
        // counted still takes back what it added.
        if (sign < 0) {
            // As the counts last took it in: rated since, as it was then.
            if (studyCard.unstudiedBeforeUncountedRatings().value_or(studyCard.isUnstudied())) ++unstudied;
        } else {
            // Taken in as it is now.
            studyCard.clearUnstudiedBeforeUncountedRatings();
            if (studyCard.isUnstudied()) ++unstudied;
        }
    };
    visitAllCards(cards, count);
    // Removing 3 study cards, 1 of them unstudied, from 10 and 4 gives 7 and 3; adding them gives
    // 13 and 5.
    const std::int64_t newCards = studyCardsCount_ + sign * studyCards;
    const std::int64_t newUnstudied = unstudiedStudyCardsCount_ + sign * unstudied;
    // Out of range only for cards that were not in this deck: count the deck.
    if (newCards < 0 || newUnstudied < 0 || newUnstudied > newCards) {
        updateStudyCardsCountAndDeckProgress();
        return;
    }
    setCountsAndProgress(newCards, newUnstudied);
}

// Takes stored counts as they are instead of walking the tree; no card's key or sequence number is
// touched.
void FCDeck::finishInitializationOfNumberedCards(std::int64_t lastUsedCardPrimaryKey, std::int64_t studyCardsCount,
                                                 std::int64_t unstudiedStudyCardsCount) {
    setLastUsedCardPrimaryKey(lastUsedCardPrimaryKey);
    setCountsAndProgress(studyCardsCount, unstudiedStudyCardsCount);
}

void FCDeck::setCountsAndProgress(std::int64_t studyCards, std::int64_t unstudied) {
    studyCardsCount_ = studyCards;
    unstudiedStudyCardsCount_ = unstudied;
    // From here on, ratings and added or removed cards may adjust the counts by difference instead
    // of a full count.
    countsFollowCards_ = true;
    // The share of study cards that are studied, in percent: 8 cards with 2 unstudied give 6 / 8 *
    // 100 = 75. An empty deck gives 0 rather than dividing by zero.
    studyProgress_ =
        studyCards == 0 ? 0.0 : static_cast<double>(studyCards - unstudied) / static_cast<double>(studyCards) * 100.0;
}

// Renumbers only study cards, from 1 in depth-first order; keys and counts stay as they are.
void FCDeck::updateCardSequenceNumbers() {
    TWLogDebug("Updating sequence numbers");
    std::int64_t sequenceNumber = 0;
    auto number = [&](const std::shared_ptr<FCCard>& card, bool isTopic) {
        if (card && !isTopic && card->isStudyCard())
            static_cast<FCStudyCard&>(*card).setSequenceNumber(++sequenceNumber);
    };
    visitAllCards(cards_, number);
}

namespace {

// Returns true when the visitor asked to stop.
bool traverse(const FCCardArray& cards, const FCDeck::CardVisitor& forEach) {
    for (const auto& card : cards) {
        const bool isTopic = card && card->isTopicCard();
        bool stop = false;
        // Unlike `visitAllCards`, an empty visitor is allowed and the walk still goes through
        // every card.
        if (forEach) forEach(card, isTopic, &stop);
        // Stopping on a topic skips its children, and the true result carries the stop out through
        // every level of recursion.
        if (stop) return true;
        if (isTopic) {
            if (const FCCardArray* children = card->cards()) {
                if (traverse(*children, forEach)) return true;
            }
        }
    }
    return false;
}

template <typename Card>
std::vector<std::shared_ptr<Card>> rotated(const std::vector<std::shared_ptr<Card>>& cards,
                                           const std::shared_ptr<Card>& start) {
    // With no start, or a start not in the list, the list comes back unchanged.
    if (!start) return cards;
    // `std::find` compares the shared pointers, so the start has to be the same object, not an
    // equal one; the first match is used.
    const auto it = std::find(cards.begin(), cards.end(), start);
    if (it == cards.end()) return cards;
    std::vector<std::shared_ptr<Card>> result;
    result.reserve(cards.size());
    // Starting at c, [a, b, c, d] becomes [c, d, a, b].
    result.insert(result.end(), it, cards.end());
    result.insert(result.end(), cards.begin(), it);
    return result;
}

}  // namespace

void FCDeck::traverseAllCards(const FCCardArray& cards, const CardVisitor& forEach) {
    traverse(cards, forEach);
}

FCCardArray FCDeck::arrangeCards(const FCCardArray& cards, const std::shared_ptr<FCCard>& startingWith) {
    return rotated(cards, startingWith);
}

FCStudyCardArray FCDeck::arrangeStudyCards(const FCStudyCardArray& cards,
                                           const std::shared_ptr<FCStudyCard>& startingWith) {
    return rotated(cards, startingWith);
}

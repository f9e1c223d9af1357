#include "model/FCCard.h"
#include "model/FCDigest.h"

#include <algorithm>

#include "platform/foundation/Dispatch.h"

namespace {

// Making deferred children is rare (once per topic of a deck read from a
// file) and may use memory that only one thread at a time may take from
// (FCCardArena): one lock for all.
std::mutex& deferredCardsLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

}  // namespace

FCTopicCard::FCTopicCard() = default;

FCTopicCard::~FCTopicCard() {
    delete deferred_.load(std::memory_order_acquire);
}

void FCTopicCard::setDeferredCards(std::unique_ptr<FCDeferredCards> deferred) {
    std::lock_guard guard(deferredCardsLock());
    delete deferred_.exchange(deferred.release(), std::memory_order_acq_rel);
}

bool FCTopicCard::lookAtDeferredCards(const std::function<bool(const FCDeferredCards&)>& look) const {
    std::lock_guard guard(deferredCardsLock());
    const FCDeferredCards* deferred = deferred_.load(std::memory_order_acquire);
    return deferred && look(*deferred);
}

void FCTopicCard::makeDeferredCardsNow() const {
    std::lock_guard guard(deferredCardsLock());
    FCDeferredCards* deferred = deferred_.load(std::memory_order_acquire);
    if (!deferred) return;  // another thread made them meanwhile
    cards_ = deferred->makeCards();
    deferred_.store(nullptr, std::memory_order_release);
    delete deferred;
}

std::shared_ptr<FCTopicCard> FCTopicCard::topicCardWithTitle(std::optional<std::string> title,
                                                             std::int64_t primaryKey) {
    auto topic = std::make_shared<FCTopicCard>();
    topic->setTitle(std::move(title));
    topic->setPrimaryKey(primaryKey);
    return topic;
}

std::optional<std::string> FCTopicCard::title() const {
    std::lock_guard<std::mutex> guard(propertyLock());
    return title_;
}

void FCTopicCard::setTitle(std::optional<std::string> title) {
    willChangeValueForKey("title");
    {
        std::lock_guard<std::mutex> guard(propertyLock());
        title_ = std::move(title);
    }
    didChangeValueForKey("title");
}

void FCTopicCard::setCards(FCCardArray cards) {
    willChangeValueForKey("cards");
    // Only a topic with deferred children takes the lock: topics are made
    // while it is held.
    if (deferred_.load(std::memory_order_acquire)) setDeferredCards(nullptr);
    cards_ = std::move(cards);
    didChangeValueForKey("cards");
}

std::optional<std::string> FCTopicCard::versionstamp() const {
    const std::optional<std::string> text = title();
    if (!text) return std::nullopt;
    return fcMD5HexDigest(*text);
}

namespace {

// A list of at least this many cards is walked on several threads, in
// segments: fetching each card from memory and counting one more owner of
// it is what the walk costs. The study cards of each segment are counted
// first, so that each segment then fills its own part of the one array (a
// second array of a million cards, joined after, costs as much again).
constexpr std::size_t kCardsWalkedAtOnce = std::size_t{1} << 16;
constexpr std::size_t kWalkHelpers = 3;
constexpr std::size_t kWalkSegments = 4 * (kWalkHelpers + 1);

// Each study card of cards[begin, end) and of the topics among them, depth
// first, given to `take`.
template <typename Take>
void visitStudyCards(const FCCardArray& cards, std::size_t begin, std::size_t end, Take& take) {
    for (std::size_t i = begin; i < end; ++i) {
        // The cards lie apart in memory: each is fetched while earlier ones are handled.
        if (i + 8 < end) __builtin_prefetch(cards[i + 8].get());
        const auto& card = cards[i];
        if (!card) continue;
        if (card->isStudyCard()) {
            take(card);
        } else if (const FCCardArray* children = card->cards()) {
            visitStudyCards(*children, 0, children->size(), take);
        }
    }
}

// The study cards of cards[begin, end) and of the topics among them.
std::int64_t countStudyCards(const FCCardArray& cards, std::size_t begin, std::size_t end) {
    std::int64_t count = 0;
    auto counting = [&count](const std::shared_ptr<FCCard>&) { ++count; };
    visitStudyCards(cards, begin, end, counting);
    return count;
}

}  // namespace

std::int64_t FCTopicCard::deepStudyCardCount() const {
    // Children not made yet may know their count: counting them must not make them.
    std::int64_t known = 0;
    if (hasDeferredCards() && lookAtDeferredCards([&](const FCDeferredCards& deferred) {
            const auto count = deferred.deepStudyCardCount();
            if (count) known = *count;
            return count.has_value();
        }))
        return known;
    return deepStudyCardCountFor(*cards());
}

std::int64_t FCTopicCard::deepStudyCardCountFor(const FCCardArray& cards) {
    return countStudyCards(cards, 0, cards.size());
}

void FCTopicCard::findAllStudyCardsIn(const FCCardArray& cards, FCStudyCardArray& placeIn) {
    if (cards.size() < kCardsWalkedAtOnce) {
        // A deck's cards are mostly study cards: room for these at least
        // (grown as a vector grows: topic after topic asks for more).
        if (const std::size_t wanted = placeIn.size() + cards.size(); wanted > placeIn.capacity())
            placeIn.reserve(std::max(wanted, 2 * placeIn.capacity()));
        auto append = [&placeIn](const std::shared_ptr<FCCard>& card) {
            placeIn.push_back(std::static_pointer_cast<FCStudyCard>(card));
        };
        visitStudyCards(cards, 0, cards.size(), append);
        return;
    }
    // A topic's deferred cards are made under their own lock by whichever
    // thread asks first; the second walk finds them made.
    std::vector<std::size_t> starts(kWalkSegments + 1, 0);
    DispatchQueue::concurrentPerformInRanges(
        cards.size(), kWalkSegments,
        [&](std::size_t segment, std::size_t begin, std::size_t end) {
            starts[segment + 1] = static_cast<std::size_t>(countStudyCards(cards, begin, end));
        },
        kWalkHelpers);
    starts[0] = placeIn.size();
    for (std::size_t segment = 0; segment < kWalkSegments; ++segment) starts[segment + 1] += starts[segment];
    placeIn.resize(starts.back());
    DispatchQueue::concurrentPerformInRanges(
        cards.size(), kWalkSegments,
        [&](std::size_t segment, std::size_t begin, std::size_t end) {
            std::shared_ptr<FCStudyCard>* next = placeIn.data() + starts[segment];
            std::shared_ptr<FCStudyCard>* const limit = placeIn.data() + starts[segment + 1];
            auto filling = [&next, limit](const std::shared_ptr<FCCard>& card) {
                if (next != limit) *next++ = std::static_pointer_cast<FCStudyCard>(card);
            };
            visitStudyCards(cards, begin, end, filling);
        },
        kWalkHelpers);
}

std::shared_ptr<FCStudyCard> FCTopicCard::findFirstStudyCard() const {
    for (const auto& card : *cards()) {
        if (!card) continue;
        if (card->isStudyCard()) return std::static_pointer_cast<FCStudyCard>(card);
        if (card->isTopicCard()) {
            if (auto found = static_cast<const FCTopicCard&>(*card).findFirstStudyCard()) return found;
        }
    }
    return nullptr;
}

std::shared_ptr<FCTopicCard> FCTopicCard::copy() const {
    auto topic = std::make_shared<FCTopicCard>();
    topic->setPrimaryKey(primaryKey());
    topic->title_ = title();
    const FCCardArray& children = *cards();
    topic->cards_.reserve(children.size());
    for (const auto& card : children) topic->cards_.push_back(card ? card->copy() : nullptr);
    topic->setLegacyIdentifier(legacyIdentifier());
    return topic;
}

std::shared_ptr<FCCard> FCTopicCard::copyCard() const {
    return copy();
}

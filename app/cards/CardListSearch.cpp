#include "app/cards/CardListSearch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/FCReversedStudyCard.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StringUtils.h"

namespace {

// The cards lie apart in memory: while the card at `i` is looked at, the one
// a few places on is fetched (the two cache lines read of it).
inline void fetchAhead(const FCCardArray& level, std::size_t i) {
    constexpr std::size_t kAhead = 8;
    if (i + kAhead >= level.size()) return;
    const char* ahead = reinterpret_cast<const char*>(level[i + kAhead].get());
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + sizeof(FCStudyCard) - 1);
}

using SteadyClock = std::chrono::steady_clock;

bool contains(std::string_view text, std::string_view query) {
    return text.size() >= query.size() && memmem(text.data(), text.size(), query.data(), query.size()) != nullptr;
}

// The folded plain text of one side's HTML; empty for none.
std::string foldedPlainText(const FCHtmlToPlainTextValueTransformer& transformer, std::optional<std::string_view> html) {
    auto text = html ? transformer.transformedValue(*html) : std::nullopt;
    return text ? foldedForSearch(*text) : std::string();
}

// How much of the buffer a scan reads between two looks at the clock.
constexpr std::size_t kScanChunk = 256 * 1024;

// The HTML of a deck is copied for its preparation in slices this long, this
// far apart, so that the main loop answers input between them.
constexpr std::chrono::milliseconds kCopySlice{4};
constexpr double kCopyPause = 0.004;

}  // namespace

// Where the query's first and last bytes both are, sixteen places at a time,
// and only there the bytes between: most text has neither, where a general
// search (memmem) walks byte by byte.
const char* CardSearchIndex::find(const char* at, const char* end, std::string_view query) {
    const std::size_t length = query.size();
    if (length == 1) {
        const void* hit = std::memchr(at, query[0], static_cast<std::size_t>(end - at));
        return hit ? static_cast<const char*>(hit) : end;
    }
    if (static_cast<std::size_t>(end - at) < length) return end;
    const char* last = end - length;  // the last place the query may start
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(query[0]);
    const __m128i final = _mm_set1_epi8(query[length - 1]);
    for (; at + 16 <= last + 1; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + length - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, final))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(at + bit + 1, query.data() + 1, length - 2) == 0) return at + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; at <= last; ++at)
        if (at[0] == query[0] && std::memcmp(at + 1, query.data() + 1, length - 1) == 0) return at;
    return end;
}

// Texts derived off the main thread. On the main thread, a slice at a time:
// a walk through the cards (Collect: each card gets its slot, and those whose
// texts are not known are noted), then copies of their HTML (Copy), cut into
// pieces; then the workers (and a search on the main thread that needs them)
// claim the pieces one at a time (Derive). Only the pieces are shared: each
// piece's HTML is written before the workers start, its output by the one
// thread that claimed it, read on the main thread once it is marked done.
struct CardSearchIndex::Preparation {
    static constexpr std::size_t kPieceCards = 2048;
    static constexpr std::size_t kWorkers = 3;

    enum class Phase { Collect, Copy, Derive };

    struct Entry {
        std::uint32_t slot;
        std::uint32_t sidesChangeCount;
        std::size_t htmlOffset;  // in its piece's HTML
        std::uint32_t topLength;
        std::uint32_t bottomLength;
        bool hasTop;
        bool hasBottom;
    };
    struct Piece {
        std::string html;                    // of its entries, each top then bottom
        std::string texts;                   // top and bottom of each entry, one after the other
        std::vector<std::uint32_t> lengths;  // of each top and bottom
        bool done = false;                   // under the mutex
        bool installed = false;              // main thread
    };
    // Where the walk through the cards is: a level of the tree, held by the
    // card whose children it is (none for the top), and the next card in it.
    struct Frame {
        std::shared_ptr<FCCard> owner;
        const FCCardArray* level;
        std::size_t next;
    };

    Phase phase = Phase::Collect;
    std::uint64_t generation = 0;
    std::function<const FCCardArray*()> cards;

    // The walk (Collect): what it has visited so far, as a collect does.
    const FCCardArray* top = nullptr;
    std::size_t topSize = 0;
    bool walkAgain = true;
    std::vector<Frame> frames;
    std::size_t hint = 0;
    std::vector<Visit> visits;
    FCStudyCardArray views;
    std::vector<bool> queued;

    // The slots whose HTML is copied (Copy), and how many are.
    std::vector<std::uint32_t> toCopy;
    std::size_t copied = 0;
    std::size_t htmlBytes = 0;
    std::vector<Entry> entries;
    std::vector<Piece> pieces;
    bool reserved = false;  // room made in the index for the texts

    std::atomic<std::size_t> nextPiece{0};
    std::mutex mutex;
    std::condition_variable pieceDone;
    std::size_t donePieces = 0;  // under the mutex

    // Derives the next piece nobody has claimed; false when none is left.
    bool deriveNext(const FCHtmlToPlainTextValueTransformer& transformer) {
        const std::size_t index = nextPiece.fetch_add(1, std::memory_order_relaxed);
        if (index >= pieces.size()) return false;
        Piece& piece = pieces[index];
        const std::size_t first = index * kPieceCards;
        const std::size_t last = std::min(entries.size(), first + kPieceCards);
        piece.lengths.reserve(2 * (last - first));
        const std::string_view all(piece.html);
        for (std::size_t i = first; i < last; ++i) {
            const Entry& entry = entries[i];
            const auto top = entry.hasTop ? std::optional(all.substr(entry.htmlOffset, entry.topLength)) : std::nullopt;
            const auto bottom = entry.hasBottom
                                    ? std::optional(all.substr(entry.htmlOffset + entry.topLength, entry.bottomLength))
                                    : std::nullopt;
            for (const auto& side : {top, bottom}) {
                const std::string text = foldedPlainText(transformer, side);
                piece.lengths.push_back(static_cast<std::uint32_t>(text.size()));
                piece.texts += text;
            }
        }
        piece.html = {};
        std::lock_guard lock(mutex);
        piece.done = true;
        ++donePieces;
        pieceDone.notify_all();
        return true;
    }

    // No more pieces are claimed.
    void abandon() { nextPiece.store(pieces.size(), std::memory_order_relaxed); }
};

CardSearchIndex::~CardSearchIndex() {
    if (preparation_) preparation_->abandon();
    // The index of a large deck (a slot, an entry in the map and a text for
    // each card) takes tens of milliseconds to free at a million cards: it
    // is freed on another thread, so that the list going away (Close Deck)
    // does not hold up the main thread's next frame. A small one goes here.
    if (slots_.size() < kFreedElsewhereFrom) return;
    struct Held {
        std::vector<Slot> slots;
        std::unordered_map<const FCStudyCard*, std::uint32_t> slotOfCard;
        std::string texts;
        std::vector<Owner> owners;
        std::unique_ptr<Collect> lastCollect;
    };
    auto held = std::make_shared<Held>(Held{std::move(slots_), std::move(slotOfCard_), std::move(texts_),
                                            std::move(owners_), std::move(lastCollect_)});
    DispatchQueue::global().async([held = std::move(held)]() mutable { held.reset(); });
}

std::uint32_t CardSearchIndex::visitStudyCard(const std::shared_ptr<FCCard>& card, std::size_t& hint,
                                              std::vector<Visit>& visits, FCStudyCardArray& views) {
    const auto& study = static_cast<const FCStudyCard&>(*card);
    const FCReversedStudyCard* view = study.isReversed() ? &static_cast<const FCReversedStudyCard&>(study) : nullptr;
    std::uint32_t index;
    std::uint32_t viewIndex = Visit::kNoView;
    if (view && view->originalCard()) {
        index = slotFor(view->originalCard(), hint);
        viewIndex = static_cast<std::uint32_t>(views.size());
        views.push_back(std::static_pointer_cast<FCStudyCard>(card));
    } else if (hint < slots_.size() && slots_[hint].card.get() == &study) {
        index = static_cast<std::uint32_t>(hint++);
    } else {
        index = slotFor(std::static_pointer_cast<FCStudyCard>(card), hint);
    }
    // The card is at hand: whether its sides changed is seen now, the text is derived when matched.
    Slot& slot = slots_[index];
    if (slot.sidesChangeCount != slot.card->sidesChangeCount() && slot.filled) {
        slot.filled = false;
        if (lastCollect_) lastCollect_->allKnown = false;
    }
    visits.push_back(Visit{index, viewIndex});
    return index;
}

bool CardSearchIndex::lastCollectIsOf(const FCCardArray& cards) const {
    if (!lastCollect_ || lastCollect_->generation != generation_ || lastCollect_->top.size() != cards.size())
        return false;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (lastCollect_->top[i] != cards[i].get()) return false;
    return true;
}

void CardSearchIndex::keepCollect(const FCCardArray& cards, std::vector<Visit> visits, FCStudyCardArray views) {
    auto last = std::make_unique<Collect>();
    last->visits = std::move(visits);
    last->views = std::move(views);
    last->generation = generation_;
    last->number = ++collects_;
    last->top.reserve(cards.size());
    for (const auto& card : cards) last->top.push_back(card.get());
    lastCollect_ = std::move(last);
}

void CardSearchIndex::collect(const FCCardArray& cards, std::vector<Visit>& visits, FCStudyCardArray& views) {
    std::size_t hint = 0;
    const auto visitAll = [&](const auto& self, const FCCardArray& level) -> void {
        for (std::size_t i = 0; i < level.size(); ++i) {
            fetchAhead(level, i);
            const auto& card = level[i];
            if (!card) continue;
            if (!card->isStudyCard()) {
                if (const FCCardArray* children = card->cards()) self(self, *children);
                continue;
            }
            visitStudyCard(card, hint, visits, views);
        }
    };
    visitAll(visitAll, cards);
}

std::uint64_t CardSearchIndex::visitsOf(const FCCardArray& cards, std::vector<Visit>& visits,
                                        FCStudyCardArray& views) {
    if (!lastCollectIsOf(cards)) {
        std::vector<Visit> collected;
        FCStudyCardArray collectedViews;
        collect(cards, collected, collectedViews);
        keepCollect(cards, std::move(collected), std::move(collectedViews));
    }
    visits.insert(visits.end(), lastCollect_->visits.begin(), lastCollect_->visits.end());
    views.insert(views.end(), lastCollect_->views.begin(), lastCollect_->views.end());
    return lastCollect_->number;
}

std::uint32_t CardSearchIndex::slotFor(const std::shared_ptr<FCStudyCard>& card, std::size_t& hint) {
    std::uint32_t index;
    if (hint < slots_.size() && slots_[hint].card == card) {
        index = static_cast<std::uint32_t>(hint);
    } else if (auto found = slotOfCard_.find(card.get()); found != slotOfCard_.end()) {
        index = found->second;
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(Slot{card});
        slotOfCard_.emplace(card.get(), index);
    }
    hint = std::size_t{index} + 1;
    return index;
}

bool CardSearchIndex::matches(std::uint32_t index, std::string_view foldedQuery) {
    know(index);
    const Slot& slot = slots_[index];
    const std::string_view texts(texts_);
    return contains(texts.substr(slot.offset, slot.topLength), foldedQuery) ||
           contains(texts.substr(slot.offset + slot.topLength + 1, slot.bottomLength), foldedQuery);
}

void CardSearchIndex::know(std::uint32_t index) {
    if (!slots_[index].filled) fill(index);
}

void CardSearchIndex::fill(std::uint32_t index) {
    Slot& slot = slots_[index];
    const FCCardSides& sides = slot.card->storedSides();
    const std::string top = foldedPlainText(transformer_, sides.top());
    const std::string bottom = foldedPlainText(transformer_, sides.bottom());
    slot.sidesChangeCount = slot.card->sidesChangeCount();
    append(index, top, bottom);
}

void CardSearchIndex::append(std::uint32_t index, std::string_view top, std::string_view bottom) {
    Slot& slot = slots_[index];
    // The text it had, if any, stays in the buffer until compacted.
    if (slot.topLength + slot.bottomLength > 0 || slot.filled) staleBytes_ += std::size_t{slot.topLength} + slot.bottomLength + 2;
    slot.filled = true;
    slot.offset = texts_.size();
    slot.topLength = static_cast<std::uint32_t>(top.size());
    slot.bottomLength = static_cast<std::uint32_t>(bottom.size());
    texts_ += top;
    texts_ += '\0';
    texts_ += bottom;
    texts_ += '\0';
    owners_.push_back(Owner{slot.offset, index});
    if (staleBytes_ >= 4096 && staleBytes_ * 2 >= texts_.size()) compact();
}

bool CardSearchIndex::scan(Scan& scan, std::string_view query, std::vector<std::uint64_t>& matched,
                           SteadyClock::time_point deadline) {
    // Texts that moved since the scan started: it starts over.
    if (scan.end != 0 && scan.textsGeneration != textsGeneration_) {
        scan = Scan{};
        std::fill(matched.begin(), matched.end(), 0);
    }
    if (scan.end == 0) {
        scan.end = texts_.size();
        scan.textsGeneration = textsGeneration_;
    }
    const char* texts = texts_.data();
    const std::size_t slotsMarked = matched.size() * 64;
    while (scan.at < scan.end) {
        // A match starts in this chunk; it may end past it.
        const std::size_t chunkEnd = std::min(scan.end, scan.at + kScanChunk);
        const std::size_t limit = std::min(scan.end, chunkEnd + query.size() - 1);
        std::size_t at = scan.at;
        while (at < chunkEnd) {
            const std::size_t position =
                static_cast<std::size_t>(CardSearchIndex::find(texts + at, texts + limit, query) - texts);
            if (position >= chunkEnd) break;
            // The text the match lies in (texts are separated by zero
            // bytes, which the query does not hold), and on past it.
            while (scan.owner + 1 < owners_.size() && owners_[scan.owner + 1].offset <= position) ++scan.owner;
            const Owner& owner = owners_[scan.owner];
            if (owner.slot < slotsMarked && ownsText(owner))
                matched[owner.slot / 64] |= std::uint64_t{1} << (owner.slot % 64);
            at = scan.owner + 1 < owners_.size() ? owners_[scan.owner + 1].offset : scan.end;
        }
        scan.at = std::max(at, chunkEnd);
        if (scan.at < scan.end && SteadyClock::now() >= deadline) return false;
    }
    return true;
}

void CardSearchIndex::searchDidFinish(std::size_t visitedCards) {
    if (slots_.size() <= visitedCards + visitedCards / 4 + 1024) return;
    std::erase_if(slots_, [this](const Slot& slot) { return slot.card.use_count() <= 1; });
    slotOfCard_.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i)
        slotOfCard_.emplace(slots_[i].card.get(), static_cast<std::uint32_t>(i));
    compact();
    ++generation_;
}

void CardSearchIndex::compact() {
    std::string kept;
    kept.reserve(texts_.size() - std::min(staleBytes_, texts_.size()));
    owners_.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (!slot.filled) {
            // Derived anew when it is matched: its old text goes.
            slot.topLength = slot.bottomLength = 0;
            continue;
        }
        const std::size_t length = std::size_t{slot.topLength} + slot.bottomLength + 2;
        const std::size_t offset = kept.size();
        kept.append(texts_, slot.offset, length);
        slot.offset = offset;
        owners_.push_back(Owner{offset, static_cast<std::uint32_t>(i)});
    }
    texts_ = std::move(kept);
    staleBytes_ = 0;
    ++textsGeneration_;
}

void CardSearchIndex::cardsDidChange() {
    lastCollect_.reset();
    if (preparation_ && preparation_->phase == Preparation::Phase::Collect) preparation_->walkAgain = true;
}

void CardSearchIndex::prepare(std::function<const FCCardArray*()> cards) {
    if (preparation_) return;
    auto preparation = std::make_shared<Preparation>();
    preparation->cards = std::move(cards);
    preparation_ = std::move(preparation);
    // The walk and the copying go in slices between the main loop's other work.
    gatherForPreparationLater();
}

bool CardSearchIndex::gatherForPreparation(SteadyClock::time_point deadline) {
    if (!preparation_) return true;
    if (preparation_->phase == Preparation::Phase::Collect && !collectForPreparation(deadline)) return false;
    if (!preparation_) return true;
    if (preparation_->phase == Preparation::Phase::Copy) {
        // Slots moved: the slots noted are not those cards' any more.
        if (preparation_->generation != generation_) {
            preparation_.reset();
            return true;
        }
        return copyForPreparation(deadline);
    }
    return true;
}

bool CardSearchIndex::collectForPreparation(SteadyClock::time_point deadline) {
    Preparation& preparation = *preparation_;
    const FCCardArray* top = preparation.cards();
    if (!top) {
        preparation_.reset();
        return true;
    }
    // The cards changed, or slots moved, since the walk started: it starts over.
    if (preparation.walkAgain || top != preparation.top || top->size() != preparation.topSize ||
        preparation.generation != generation_) {
        preparation.walkAgain = false;
        preparation.top = top;
        preparation.topSize = top->size();
        preparation.generation = generation_;
        preparation.frames = {Preparation::Frame{nullptr, top, 0}};
        preparation.hint = 0;
        preparation.visits.clear();
        preparation.views.clear();
        preparation.queued.clear();
        preparation.toCopy.clear();
        // Room for a flat deck's slots at once: growing them would copy
        // them all in one go.
        preparation.visits.reserve(top->size());
        if (slots_.capacity() < top->size()) slots_.reserve(top->size());
        if (slotOfCard_.size() < top->size()) slotOfCard_.reserve(top->size());
    }
    std::size_t& hint = preparation.hint;
    std::size_t steps = 0;
    while (!preparation.frames.empty()) {
        Preparation::Frame& frame = preparation.frames.back();
        const FCCardArray& level = *frame.level;
        if (frame.next >= level.size()) {
            preparation.frames.pop_back();
            continue;
        }
        if (++steps % 256 == 0 && SteadyClock::now() >= deadline) return false;
        const std::size_t i = frame.next++;
        fetchAhead(level, i);
        const auto& card = level[i];
        if (!card) continue;
        if (!card->isStudyCard()) {
            // `frame` goes stale as the frames grow.
            if (const FCCardArray* children = card->cards())
                preparation.frames.push_back(Preparation::Frame{card, children, 0});
            continue;
        }
        const std::uint32_t index = visitStudyCard(card, hint, preparation.visits, preparation.views);
        const Slot& slot = slots_[index];
        if (!slot.filled) {
            if (preparation.queued.size() <= index)
                preparation.queued.resize(std::max<std::size_t>(slots_.size(), index + 1));
            if (!preparation.queued[index]) {
                preparation.queued[index] = true;
                preparation.toCopy.push_back(index);
            }
        }
    }
    // The walk is a collect of these cards: a search through them takes it
    // unless one was made since.
    if (!lastCollectIsOf(*top)) keepCollect(*top, std::move(preparation.visits), std::move(preparation.views));
    preparation.frames = {};
    preparation.visits = {};
    preparation.views = {};
    preparation.queued = {};
    preparation.cards = nullptr;
    if (preparation.toCopy.empty()) {
        preparation_.reset();
        markAllKnownIfSo();
        return true;
    }
    preparation.entries.reserve(preparation.toCopy.size());
    preparation.pieces.resize((preparation.toCopy.size() + Preparation::kPieceCards - 1) / Preparation::kPieceCards);
    preparation.phase = Preparation::Phase::Copy;
    return true;
}

bool CardSearchIndex::copyForPreparation(SteadyClock::time_point deadline) {
    Preparation& preparation = *preparation_;
    const std::size_t total = preparation.toCopy.size();
    while (preparation.copied < total) {
        const std::uint32_t index = preparation.toCopy[preparation.copied];
        const Slot& slot = slots_[index];
        const FCCardSides& sides = slot.card->storedSides();
        const auto top = sides.top();
        const auto bottom = sides.bottom();
        // Each piece has its HTML apart: nothing long grows (and is copied
        // as it grows) in one slice.
        std::string& html = preparation.pieces[preparation.copied / Preparation::kPieceCards].html;
        preparation.entries.push_back(Preparation::Entry{index, slot.card->sidesChangeCount(), html.size(),
                                                         static_cast<std::uint32_t>(top ? top->size() : 0),
                                                         static_cast<std::uint32_t>(bottom ? bottom->size() : 0),
                                                         top.has_value(), bottom.has_value()});
        if (top) html += *top;
        if (bottom) html += *bottom;
        preparation.htmlBytes += (top ? top->size() : 0) + (bottom ? bottom->size() : 0);
        if (++preparation.copied % 256 == 0 && preparation.copied < total && SteadyClock::now() >= deadline)
            return false;
    }
    preparation.toCopy = {};
    preparation.phase = Preparation::Phase::Derive;
    const std::size_t workers = std::min(preparation.pieces.size(), Preparation::kWorkers);
    for (std::size_t i = 0; i < workers; ++i)
        DispatchQueue::global().async([preparation = preparation_] {
            const auto& transformer = FCHtmlToPlainTextValueTransformer::valueTransformerForCurrentThread();
            while (preparation->deriveNext(transformer)) {
            }
        });
    installPreparedLater();
    return true;
}

void CardSearchIndex::gatherForPreparationLater() {
    // A timer, not a block posted to the main queue: the screen is not
    // reported busy for it.
    DispatchQueue::main().asyncAfter(kCopyPause, [this, alive = std::weak_ptr<bool>(alive_),
                                                  preparation = std::weak_ptr<Preparation>(preparation_)] {
        if (!alive.lock() || !preparation_ || preparation_ != preparation.lock()) return;
        if (!gatherForPreparation(SteadyClock::now() + kCopySlice)) gatherForPreparationLater();
    });
}

void CardSearchIndex::installPreparedLater() {
    // A timer, as for the copying: the screen is not reported busy for it.
    DispatchQueue::main().asyncAfter(kCopyPause, [this, alive = std::weak_ptr<bool>(alive_),
                                                  preparation = std::weak_ptr<Preparation>(preparation_)] {
        if (!alive.lock() || !preparation_ || preparation_ != preparation.lock()) return;
        if (!installPrepared(SteadyClock::now() + kCopySlice)) installPreparedLater();
    });
}

bool CardSearchIndex::installPrepared(SteadyClock::time_point deadline) {
    if (!preparation_) return true;
    Preparation& preparation = *preparation_;
    // Slots moved: the pieces name slots that are not theirs any more.
    if (preparation.generation != generation_) {
        preparation.abandon();
        preparation_.reset();
        return true;
    }
    if (preparation.phase != Preparation::Phase::Derive) return false;
    // Room for all the texts at once (their HTML's length is about theirs):
    // the buffer growing as they come would copy all it holds in one slice.
    if (!preparation.reserved) {
        preparation.reserved = true;
        texts_.reserve(texts_.size() + preparation.htmlBytes + 2 * preparation.entries.size());
        owners_.reserve(owners_.size() + preparation.entries.size());
    }
    for (;;) {
        Preparation::Piece* piece = nullptr;
        bool all = true;
        {
            std::lock_guard lock(preparation.mutex);
            for (auto& candidate : preparation.pieces) {
                if (candidate.installed) continue;
                all = false;
                if (candidate.done) {
                    piece = &candidate;
                    break;
                }
            }
        }
        if (all) {
            // What it held for a large deck (an entry for each card) takes
            // milliseconds to free: it goes on another thread.
            DispatchQueue::global().async([done = std::move(preparation_)]() mutable { done.reset(); });
            markAllKnownIfSo();
            return true;
        }
        if (!piece) return false;
        const std::size_t index = static_cast<std::size_t>(piece - preparation.pieces.data());
        const std::size_t first = index * Preparation::kPieceCards;
        const std::string_view texts(piece->texts);
        std::size_t at = 0;
        for (std::size_t k = 0; 2 * k < piece->lengths.size(); ++k) {
            const Preparation::Entry& entry = preparation.entries[first + k];
            const std::string_view top = texts.substr(at, piece->lengths[2 * k]);
            const std::string_view bottom = texts.substr(at + top.size(), piece->lengths[2 * k + 1]);
            at += top.size() + bottom.size();
            Slot& slot = slots_[entry.slot];
            // A card changed since its HTML was copied is derived again when matched.
            if (slot.filled || slot.card->sidesChangeCount() != entry.sidesChangeCount) continue;
            slot.sidesChangeCount = entry.sidesChangeCount;
            append(entry.slot, top, bottom);
        }
        piece->installed = true;
        piece->texts = {};
        piece->lengths = {};
        if (SteadyClock::now() >= deadline) return false;
    }
}

void CardSearchIndex::markAllKnownIfSo() {
    if (!lastCollect_ || lastCollect_->allKnown || lastCollect_->generation != generation_) return;
    for (const Visit& visit : lastCollect_->visits)
        if (!slots_[visit.slot].filled) return;
    lastCollect_->allKnown = true;
}

bool CardSearchIndex::takePrepared(SteadyClock::time_point deadline) {
    if (!preparation_) return true;
    // A search needs the texts now: the walk and the copying are done in its slices.
    if (!gatherForPreparation(deadline)) return false;
    for (;;) {
        if (installPrepared(deadline)) return true;
        if (SteadyClock::now() >= deadline) return false;
        Preparation& preparation = *preparation_;
        // Helps with a piece nobody has claimed; else waits for one.
        if (!preparation.deriveNext(transformer_)) {
            std::unique_lock lock(preparation.mutex);
            const std::size_t before = preparation.donePieces;
            preparation.pieceDone.wait_until(lock, deadline, [&] { return preparation.donePieces != before; });
        }
    }
}

CardListSearch::CardListSearch(PresentationMode base, std::string foldedQuery)
    : base_(std::move(base)), query_(std::move(foldedQuery)) {}

void CardListSearch::start(CardSearchIndex& index) {
    visits_.clear();
    views_.clear();
    found_.clear();
    next_ = 0;
    phase_ = Phase::Derive;
    scan_ = {};
    matched_.clear();
    indexGeneration_ = index.generation();
    started_ = true;
    if (!query_.empty()) collect_ = index.visitsOf(base_.cards(), visits_, views_);
}

bool CardListSearch::advance(CardSearchIndex& index, std::chrono::nanoseconds budget) {
    const auto deadline = SteadyClock::now() + budget;
    // The visits name slots: when the slots moved, the search starts over.
    if (!started_ || indexGeneration_ != index.generation()) start(index);
    if (phase_ == Phase::Derive) {
        // What was derived off the main thread first, helping with the rest.
        if (!visits_.empty() && index.isPreparing() && !index.takePrepared(deadline)) return false;
        std::size_t derived = 0;
        // A search before went through the same cards and knew them all.
        if (index.allKnown(collect_)) next_ = visits_.size();
        while (next_ < visits_.size()) {
            const CardSearchIndex::Visit visit = visits_[next_];
            if (!index.isKnown(visit.slot)) {
                if (derived++ == kSliceCards) break;
                index.know(visit.slot);
            }
            ++next_;
            if (next_ % 256 == 0 && SteadyClock::now() >= deadline) break;
        }
        if (next_ < visits_.size()) return false;
        index.markAllKnown(collect_);
        next_ = 0;
        // A query with a zero byte is matched text by text (the texts are
        // separated by zero bytes).
        if (visits_.empty() || query_.find('\0') != std::string::npos) {
            phase_ = Phase::Take;
        } else {
            phase_ = Phase::Scan;
            matched_.assign((index.cardCount() + 63) / 64, 0);
        }
    }
    if (phase_ == Phase::Scan) {
        if (!index.scan(scan_, query_, matched_, deadline)) return false;
        phase_ = Phase::Take;
    }
    while (next_ < visits_.size()) {
        const CardSearchIndex::Visit visit = visits_[next_++];
        const bool hit = matched_.empty() ? index.matches(visit.slot, query_)
                                          : (matched_[visit.slot / 64] >> (visit.slot % 64)) & 1;
        if (hit)
            found_.push_back(visit.view == CardSearchIndex::Visit::kNoView ? index.cardInSlot(visit.slot)
                                                                           : views_[visit.view]);
        if (next_ % 4096 == 0 && SteadyClock::now() >= deadline) break;
    }
    if (next_ < visits_.size()) return false;
    const std::size_t visited = visits_.size();
    visits_ = {};
    views_ = {};
    matched_ = {};
    // An empty query visits no card by its own choice: the texts the index
    // knows stay for the next query (letting go of them would walk every
    // slot while the field is being cleared).
    if (!query_.empty()) index.searchDidFinish(visited);
    return true;
}

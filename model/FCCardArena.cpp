#include "model/FCCardArena.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MemoryPages.h"

// Under the leak checker the chunks are scanned like the heap: blocks that
// only objects in a chunk point to (a topic's list of cards, a long history)
// are reachable, not leaked.
#if defined(__SANITIZE_ADDRESS__)
#define FC_CARD_ARENA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FC_CARD_ARENA_LEAK_CHECKED 1
#endif
#endif
#ifdef FC_CARD_ARENA_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

std::atomic<std::size_t> FCCardArena::bytesInChunks_{0};

namespace {

// Chunks of arenas that are gone, mapped and already faulted in, for the next
// arena: a deck opened after another was closed reuses its memory instead of
// having the system map and zero every page again. Left alive at exit, as
// arenas may go on any thread until then.
struct ChunkPool {
    std::mutex lock;
    std::vector<void*> chunks;
    // The preparation under way, if any (one at a time: a read that starts
    // while another prepares takes what it leaves).
    std::shared_ptr<FCCardArena::Preparation::State> preparing;
};

ChunkPool& chunkPool() {
    static ChunkPool* pool = [] {
        auto* made = new ChunkPool();
        // In a forked child no helper came along: the lock starts anew and
        // nothing is being prepared (what was is left, leaked).
        ::pthread_atfork(nullptr, nullptr, [] {
            ChunkPool& forked = chunkPool();
            new (&forked.lock) std::mutex;
            new (&forked.preparing) std::shared_ptr<FCCardArena::Preparation::State>();
        });
        return made;
    }();
    return *pool;
}

}  // namespace

void FCCardArena::finishReading() noexcept {
    const std::int64_t objects = allocations_;
    if (references_.fetch_add(objects - kReaderReferences, std::memory_order_acq_rel) + objects - kReaderReferences ==
        0)
        delete this;
}

FCCardArena::~FCCardArena() {
    ChunkPool& pool = chunkPool();
    std::lock_guard guard(pool.lock);
    for (void* chunk : chunks_) {
#ifdef FC_CARD_ARENA_LEAK_CHECKED
        __lsan_unregister_root_region(chunk, kChunkSize);
#endif
        if (pool.chunks.size() < kMaxPooledChunks) {
            pool.chunks.push_back(chunk);  // room reserved when the chunk was added
        } else {
            ::munmap(chunk, kChunkSize);
        }
    }
    bytesInChunks_.fetch_sub(chunks_.size() * kChunkSize, std::memory_order_relaxed);
}

std::size_t FCCardArena::pooledChunks() {
    ChunkPool& pool = chunkPool();
    std::lock_guard guard(pool.lock);
    return pool.chunks.size();
}

void FCCardArena::releasePooledChunks() {
    ChunkPool& pool = chunkPool();
    std::lock_guard guard(pool.lock);
    for (void* chunk : pool.chunks) ::munmap(chunk, kChunkSize);
    pool.chunks.clear();
}

namespace {

// `count` chunks of fresh memory one after the other, the first aligned to
// the chunk size (which `owning` finds an object's arena by): mapped with
// room to start at a multiple of it, the rest given back. Null when the
// system has no room for them. Small pages: asking for huge ones made the
// first read of a large deck stall for a tenth of a second and more whenever
// the system had to compact memory for them.
char* mapChunks(std::size_t count) {
    constexpr std::size_t size = FCCardArena::kChunkSize;
    const std::size_t length = (count + 1) * size;
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<char*>(mapped);
    auto* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + size - 1) &
                                            ~static_cast<std::uintptr_t>(size - 1));
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    char* tail = aligned + count * size;
    const std::size_t tailLength = static_cast<std::size_t>(start + length - tail);
    if (tailLength > 0) ::munmap(tail, tailLength);
    return aligned;
}

}  // namespace

struct FCCardArena::Preparation::State {
    // All under the pool's lock.
    std::size_t remaining = 0;  // chunks still to prepare
    std::size_t inFlight = 0;   // helpers started and not done
    std::size_t pending = 0;    // chunks the helpers took on, not yet in the pool
    std::size_t ahead = 0;      // chunks ready or on their way at most
    bool stopped = false;
    std::condition_variable helperDone;
};

namespace {

using PreparationState = FCCardArena::Preparation::State;

// Helpers to start so that the preparation's chunks ahead are ready or on
// their way; the pool's lock held.
std::size_t helpersWanted(ChunkPool& pool, PreparationState& state) {
    using Preparation = FCCardArena::Preparation;
    const std::size_t coming = pool.chunks.size() + state.pending + state.inFlight;
    if (state.stopped || state.inFlight >= Preparation::kHelpers || coming >= state.ahead) return 0;
    const std::size_t wanted =
        std::min({state.remaining, Preparation::kHelpers - state.inFlight, state.ahead - coming});
    state.inFlight += wanted;
    return wanted;
}

void prepareChunks(const std::shared_ptr<PreparationState>& state);

void startHelpers(const std::shared_ptr<PreparationState>& state, std::size_t helpers) {
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            DispatchQueue::global().async([state] { prepareChunks(state); });
        } catch (...) {
            ChunkPool& pool = chunkPool();
            std::lock_guard guard(pool.lock);
            state->inFlight -= helpers - i;
            state->helperDone.notify_all();
            return;
        }
    }
}

// One helper: maps chunks, a batch at a time, and faults them in one by one
// into the pool while the preparation wants more ready.
void prepareChunks(const std::shared_ptr<PreparationState>& state) {
    using Preparation = FCCardArena::Preparation;
    constexpr std::size_t size = FCCardArena::kChunkSize;
    ChunkPool& pool = chunkPool();
    std::unique_lock guard(pool.lock);
    for (;;) {
        const std::size_t coming = pool.chunks.size() + state->pending;
        if (state->stopped || state->remaining == 0 || coming >= state->ahead) break;
        const std::size_t batch = std::min({state->remaining, Preparation::kBatchChunks, state->ahead - coming});
        state->remaining -= batch;
        state->pending += batch;
        guard.unlock();
        char* chunks = mapChunks(batch);
        guard.lock();
        if (!chunks) {
            state->pending -= batch;
            state->remaining = 0;  // out of memory: the reading finds out on its own
            break;
        }
        std::size_t pooled = 0;
        while (pooled < batch && !state->stopped) {
            char* chunk = chunks + pooled * size;
            guard.unlock();
            faultInPages(chunk, size);
            guard.lock();
            // Room for this many is reserved while the preparation lives.
            if (pool.chunks.size() >= std::max(FCCardArena::kMaxPooledChunks, state->ahead)) break;
            pool.chunks.push_back(chunk);
            --state->pending;
            ++pooled;
        }
        if (pooled < batch) {
            // Stopped, or the pool is full: the rest goes back.
            state->pending -= batch - pooled;
            guard.unlock();
            ::munmap(chunks + pooled * size, (batch - pooled) * size);
            guard.lock();
            break;
        }
    }
    --state->inFlight;
    state->helperDone.notify_all();
}

}  // namespace

FCCardArena::Preparation::Preparation(std::size_t expectedBytes) {
    ChunkPool& pool = chunkPool();
    std::size_t helpers = 0;
    {
        std::lock_guard guard(pool.lock);
        const std::size_t wanted = expectedBytes / kChunkSize;
        if (wanted <= pool.chunks.size()) return;
        const std::size_t ahead = std::min(wanted, kAheadChunks);
        try {
            pool.chunks.reserve(std::max(kMaxPooledChunks, ahead));
            state_ = std::make_shared<State>();
        } catch (const std::bad_alloc&) {
            return;  // read as it would without
        }
        if (pool.preparing) pool.preparing->stopped = true;
        pool.preparing = state_;
        state_->remaining = wanted - pool.chunks.size();
        state_->ahead = ahead;
        helpers = helpersWanted(pool, *state_);
    }
    startHelpers(state_, helpers);
}

FCCardArena::Preparation::~Preparation() {
    if (!state_) return;
    ChunkPool& pool = chunkPool();
    std::unique_lock guard(pool.lock);
    state_->stopped = true;
    if (pool.preparing == state_) pool.preparing.reset();
    // A helper finishes the chunk it faults in (a fraction of a millisecond)
    // and gives back the rest of its batch, so that none comes to the pool
    // after the preparation is gone.
    state_->helperDone.wait(guard, [&] { return state_->inFlight == 0; });
    // What the reading left beyond what the pool keeps goes back.
    std::vector<void*> extra;
    if (pool.chunks.size() > kMaxPooledChunks && !pool.preparing) {
        extra.assign(pool.chunks.begin() + kMaxPooledChunks, pool.chunks.end());
        pool.chunks.resize(kMaxPooledChunks);
    }
    guard.unlock();
    for (void* chunk : extra) ::munmap(chunk, kChunkSize);
}

void FCCardArena::addChunk() {
    chunks_.reserve(chunks_.size() + 1);  // before mapping, so that a failure here leaks nothing
    void* reused = nullptr;
    std::shared_ptr<Preparation::State> preparing;
    std::size_t helpers = 0;
    {
        ChunkPool& pool = chunkPool();
        std::lock_guard guard(pool.lock);
        // Room for every chunk that may come back, so that giving one back never allocates.
        pool.chunks.reserve(kMaxPooledChunks);
        if (!pool.chunks.empty()) {
            reused = pool.chunks.back();
            pool.chunks.pop_back();
        }
        if (pool.preparing) {
            preparing = pool.preparing;
            helpers = helpersWanted(pool, *preparing);
        }
    }
    if (helpers > 0) startHelpers(preparing, helpers);
    if (reused) {
        useChunk(static_cast<char*>(reused));
        return;
    }
    char* mapped = mapChunks(1);
    if (!mapped) throw std::bad_alloc();
    useChunk(mapped);
}

void FCCardArena::useChunk(char* chunk) {
#ifdef FC_CARD_ARENA_LEAK_CHECKED
    __lsan_register_root_region(chunk, kChunkSize);
#endif
    chunks_.push_back(chunk);
    bytesInChunks_.fetch_add(kChunkSize, std::memory_order_relaxed);
    FCCardArena* owner = this;
    std::memcpy(chunk, &owner, sizeof owner);
    next_ = chunk + ((sizeof owner + kAlignment - 1) & ~(kAlignment - 1));
    end_ = chunk + kChunkSize;
}

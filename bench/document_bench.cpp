// A ".flashcards" document of 1,000 to 200,000 study cards through its life
// cycle, each step against the floor of its own direction, measured on the
// same file and interleaved with it in the same loop (see BenchFloors.h):
//
//   BM_OpenDocument           open (read and build the deck) vs. the read
//                             floor; closing and tearing the deck down happen
//                             outside the timed part
//   BM_OpenRateSaveClose      open, rate one card, save (the first save also
//                             unpacks the package into the cache), close vs.
//                             a floor that reads and writes the same bytes
//                             (read floor + write floor); the save flushes the
//                             new file and its folder to the disk, so the
//                             ratio is also given against the floor followed
//                             by the same two flushes ("floor_sync_ms",
//                             "open_rate_save_close_over_synced_floor")
//   BM_RateAndSaveOpenDocument  one more rating and save of a document that
//                             has its cache vs. the write floor followed by
//                             the same two flushes the save makes (the new
//                             file and its folder)
//
//   BM_OpenRateSaveCloseProcess  the same as whole processes: this program
//                             started again to open, rate, save and close the
//                             file and exit, vs. started again to do the floor
//                             (read floor, write floor, the two flushes) and
//                             exit; both pay the same start and exit
//                             ("process_over_floor_process", CPU time from
//                             the children's usage)
//   BM_OpenDeckResidentMemory  a child process opens the file and reports how
//                             far its resident set grew per card, from its
//                             very start ("resident_bytes_per_card") and from
//                             an idle app that has opened and closed another,
//                             small deck ("resident_bytes_per_card_above_idle"),
//                             and what the idle app's growth is made of
//
// Each reports the medians in ms, "<step>_over_floor" (wall time) and
// "<step>_cpu_over_floor" (CPU time of the whole process, all threads).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <map>
#include <memory>

#include "bench/BenchDeck.h"
#include "bench/BenchFloors.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/TWLogger.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"

namespace {

namespace fs = std::filesystem;

// Runs the main loop until the operation's completion arrived.
bool await(const std::function<void(Document::Completion)>& start) {
    std::optional<bool> result;
    start([&](bool ok) { result = ok; });
    while (!result)
        RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::milliseconds(50));
    return *result;
}

constexpr int kSmallDeckCards = 100;

struct Fixture {
    int cards;
    fs::path dir = fs::temp_directory_path() / ("document_bench." + UUID().UUIDString());
    URL url = URL::fileURLWithPath((dir / "Big.flashcards").string());
    // Another, small deck: what an idle app has opened and closed before.
    URL smallURL = URL::fileURLWithPath((dir / "Small.flashcards").string());
    std::string floorPath = (dir / "Floor.zip").string();
    std::size_t cardsOffset = 0;
    Data recordsHead;
    Data uncompressedCards;
    bench::ArchiveCopyPlan copyPlan;  // the document's entries, from a copy the saves leave be

    explicit Fixture(int studyCards) : cards(studyCards) {
        fs::create_directories(dir);
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        document->setDeck(makeBenchDeck(studyCards, false));
        document->setUserDocumentSettings(std::make_shared<FCCUserDocumentSettings>());
        await([&](auto done) { document->saveToURL(url, DocumentSaveOperation::ForCreating, done); });
        await([&](auto done) { document->closeWithCompletionHandler(done); });
        auto small = FIFlashcardsDocument::initWithFileURL(smallURL);
        small->setDeck(makeBenchDeck(kSmallDeckCards, false));
        small->setUserDocumentSettings(std::make_shared<FCCUserDocumentSettings>());
        await([&](auto done) { small->saveToURL(smallURL, DocumentSaveOperation::ForCreating, done); });
        await([&](auto done) { small->closeWithCompletionHandler(done); });
        Data records = bench::unzipRecords(url.path());
        cardsOffset = bench::cardBlockOffset(records);
        recordsHead.assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(cardsOffset));
        uncompressedCards = *BPSnappy::uncompressData(records, cardsOffset);
        const fs::path source = dir / "Source.flashcards";
        fs::copy_file(url.path(), source);
        copyPlan = *bench::planArchiveCopy(source.string());
    }
    ~Fixture() { fs::remove_all(dir); }

    bool readFloor() const { return bench::readFloor(url.path(), cardsOffset); }
    // A new file, as the document's save writes.
    bool writeFloor() const {
        fs::remove(floorPath);
        return bench::writeFloor(recordsHead, uncompressedCards, copyPlan, floorPath);
    }
};

bench::FixturesBySize<Fixture>& environment() {
    static bench::FixturesBySize<Fixture> fixtures("document_bench");
    return fixtures;
}

std::shared_ptr<FCStudyCard> someCard(FCDeck& deck) {
    auto topic = deck.cards()[deck.cards().size() / 2];
    return std::static_pointer_cast<FCStudyCard>((*topic->cards())[topic->cards()->size() / 2]);
}

void BM_OpenDocument(benchmark::State& state) {
    auto& f = environment().fixture(static_cast<int>(state.range(0)));
    bench::Timing open(CLOCK_PROCESS_CPUTIME_ID), floor(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        if (!bench::timeWarm(floor, [&] { return f.readFloor(); })) state.SkipWithError("floor failed");

        auto document = FIFlashcardsDocument::initWithFileURL(f.url);
        open.start();
        if (!await([&](auto done) { document->openWithCompletionHandler(done); })) state.SkipWithError("open failed");
        state.SetIterationTime(open.stop());
        await([&](auto done) { document->closeWithCompletionHandler(done); });
        document.reset();  // outside the timed part: manual time
        bench::settleAllocator();
    }
    bench::reportAgainstFloor(state, "open", "floor_read", open, floor);
}

// Open, rate one card through its change report, save, close.
void BM_OpenRateSaveClose(benchmark::State& state) {
    auto& f = environment().fixture(static_cast<int>(state.range(0)));
    bench::Timing whole(CLOCK_PROCESS_CPUTIME_ID), floor(CLOCK_PROCESS_CPUTIME_ID), sync(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        if (!bench::timeWarm(floor, [&] { return f.readFloor() && f.writeFloor(); }))
            state.SkipWithError("floor failed");
        sync.start();
        if (!bench::syncFileAndFolder(f.floorPath)) state.SkipWithError("floor sync failed");
        sync.stop();

        whole.start();
        {
            auto document = FIFlashcardsDocument::initWithFileURL(f.url);
            await([&](auto done) { document->openWithCompletionHandler(done); });
            someCard(*document->deck())->updateLeitnerRating(1);
            document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
            if (!await([&](auto done) { document->autosaveWithCompletionHandler(done); }))
                state.SkipWithError("save failed");
            await([&](auto done) { document->closeWithCompletionHandler(done); });
        }
        state.SetIterationTime(whole.stop());
        bench::settleAllocator();
    }
    bench::reportAgainstFloor(state, "open_rate_save_close", "floor_read_write", whole, floor);
    state.counters["floor_sync_ms"] = sync.wall.median() * 1e3;
    state.counters["open_rate_save_close_over_synced_floor"] =
        whole.wall.median() / (floor.wall.median() + sync.wall.median());
}

// One more rating and save on a document that already has its cache.
void BM_RateAndSaveOpenDocument(benchmark::State& state) {
    auto& f = environment().fixture(static_cast<int>(state.range(0)));
    auto document = FIFlashcardsDocument::initWithFileURL(f.url);
    await([&](auto done) { document->openWithCompletionHandler(done); });
    someCard(*document->deck())->updateLeitnerRating(2);
    document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
    await([&](auto done) { document->autosaveWithCompletionHandler(done); });
    bench::Timing save(CLOCK_PROCESS_CPUTIME_ID), floor(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        if (!bench::timeWarm(floor, [&] { return f.writeFloor() && bench::syncFileAndFolder(f.floorPath); }))
            state.SkipWithError("floor failed");

        save.start();
        someCard(*document->deck())->updateLeitnerRating(3);
        document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
        if (!await([&](auto done) { document->autosaveWithCompletionHandler(done); }))
            state.SkipWithError("save failed");
        state.SetIterationTime(save.stop());
    }
    await([&](auto done) { document->closeWithCompletionHandler(done); });
    bench::reportAgainstFloor(state, "rate_and_save", "floor_write_sync", save, floor);
}

// --- Whole processes ---

// Set in a child's environment: "open-rate-save-close", "open-memory" or
// "floor", the file, for the floor the card block's offset and the file to
// write, for the memory the file to write the figure to.
constexpr const char* kChildStep = "DOCUMENT_BENCH_CHILD";
constexpr const char* kChildFile = "DOCUMENT_BENCH_FILE";
constexpr const char* kChildOffset = "DOCUMENT_BENCH_OFFSET";
constexpr const char* kChildOutput = "DOCUMENT_BENCH_OUTPUT";
constexpr const char* kChildContainer = "DOCUMENT_BENCH_CONTAINER";
constexpr const char* kChildSmallFile = "DOCUMENT_BENCH_SMALL_FILE";

// The memory of this process resident now: all of it, the part backed by
// files (code and data of the program and its libraries, mapped files) and
// the anonymous part (heap, stacks, the allocator's arenas), in bytes; and its
// threads.
struct Resident {
    long bytes = 0, fileBytes = 0, anonymousBytes = 0, threads = 0;
    static Resident now() {
        Resident r;
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (!status) return r;
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            long value = 0;
            if (std::sscanf(line, "VmRSS: %ld kB", &value) == 1) r.bytes = value * 1024;
            if (std::sscanf(line, "RssFile: %ld kB", &value) == 1) r.fileBytes = value * 1024;
            if (std::sscanf(line, "RssAnon: %ld kB", &value) == 1) r.anonymousBytes = value * 1024;
            if (std::sscanf(line, "Threads: %ld", &value) == 1) r.threads = value;
        }
        std::fclose(status);
        return r;
    }
};

// The child's whole work; its exit status.
int runChild(const std::string& step) {
    const std::string file = std::getenv(kChildFile);
    if (step == "floor") {
        const std::size_t offset = std::stoull(std::getenv(kChildOffset));
        const std::string output = std::getenv(kChildOutput);
        auto records = bench::readRecordsEntry(file);
        auto cards = records ? bench::uncompressCards(*records, offset) : std::nullopt;
        auto plan = bench::planArchiveCopy(file);
        if (!cards || !plan) return 2;
        Data head(records->data(), records->data() + offset);
        if (!bench::writeFloor(head, cards->data(), cards->length, *plan, output) ||
            !bench::syncFileAndFolder(output))
            return 3;
        return 0;
    }
    // The process as it starts, before it does anything ("cold").
    const Resident cold = Resident::now();
    TWLogger::sharedInstance().setMaxLogLevel(0);
    AppContainer::setRoot(std::getenv(kChildContainer));
    // An app that is up and idle: its queues started, another, small deck
    // opened and closed (so that the code, the threads and what is kept
    // between decks are there).
    Resident idle = cold;
    if (step == "open-memory") {
        auto small = FIFlashcardsDocument::initWithFileURL(URL::fileURLWithPath(std::getenv(kChildSmallFile)));
        if (!await([&](auto done) { small->openWithCompletionHandler(done); })) return 2;
        await([&](auto done) { small->closeWithCompletionHandler(done); });
        small.reset();
        idle = Resident::now();
    }
    auto document = FIFlashcardsDocument::initWithFileURL(URL::fileURLWithPath(file));
    if (!await([&](auto done) { document->openWithCompletionHandler(done); })) return 2;
    if (step == "open-memory") {
        const Resident open = Resident::now();
        std::FILE* out = std::fopen(std::getenv(kChildOutput), "w");
        if (!out) return 3;
        std::fprintf(out, "%ld %ld %ld %ld %ld %ld\n", open.bytes - cold.bytes, open.bytes - idle.bytes,
                     idle.fileBytes - cold.fileBytes, idle.anonymousBytes - cold.anonymousBytes, idle.threads,
                     open.anonymousBytes - idle.anonymousBytes);
        return std::fclose(out) == 0 ? 0 : 3;
    }
    someCard(*document->deck())->updateLeitnerRating(1);
    document->didUpdateStudyStatsForCardWithIdentifier(std::nullopt);
    if (!await([&](auto done) { document->autosaveWithCompletionHandler(done); })) return 3;
    await([&](auto done) { document->closeWithCompletionHandler(done); });
    return 0;
}

// A child started with the step in its environment does its work and exits
// before the benchmarks' main runs.
[[maybe_unused]] const int childExit = [] {
    if (const char* step = std::getenv(kChildStep)) {
        std::fflush(nullptr);
        std::_Exit(runChild(step));
    }
    return 0;
}();

// Runs this program as a child for the step; its wall and CPU time (user and
// system, all its threads).
bool runChildProcess(const std::vector<std::string>& environment, double& wallSeconds, double& cpuSeconds) {
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DOCUMENT_BENCH_", 15) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    auto start = bench::SteadyClock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    wallSeconds = bench::secondsSince(start);
    cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_OpenRateSaveCloseProcess(benchmark::State& state) {
    auto& f = environment().fixture(static_cast<int>(state.range(0)));
    const std::string container = AppContainer::root();
    bench::Samples wall, cpu, floorWall, floorCPU;
    for (auto _ : state) {
        double w = 0, c = 0;
        fs::remove(f.floorPath);
        if (!runChildProcess({std::string(kChildStep) + "=floor", std::string(kChildFile) + "=" + f.url.path(),
                              std::string(kChildOffset) + "=" + std::to_string(f.cardsOffset),
                              std::string(kChildOutput) + "=" + f.floorPath},
                             w, c)) {
            state.SkipWithError("floor process failed");
            break;
        }
        floorWall.add(w);
        floorCPU.add(c);
        if (!runChildProcess(
                {std::string(kChildStep) + "=open-rate-save-close", std::string(kChildFile) + "=" + f.url.path(),
                 std::string(kChildContainer) + "=" + container},
                w, c)) {
            state.SkipWithError("open-rate-save-close process failed");
            break;
        }
        wall.add(w);
        cpu.add(c);
        state.SetIterationTime(w);
    }
    state.counters["process_ms"] = wall.median() * 1e3;
    state.counters["floor_process_ms"] = floorWall.median() * 1e3;
    state.counters["process_over_floor_process"] = wall.median() / floorWall.median();
    state.counters["process_cpu_over_floor_process"] = cpu.median() / floorCPU.median();
    bench::checkFloorIsFaster(state, "process", wall.median(), floorWall.median());
}

// What an open deck holds in memory: a child process opens the document
// and reports how far its resident set grew, from its very start ("cold":
// "resident_bytes_per_card") and from an idle app, one that has opened and
// closed another, small deck ("resident_bytes_per_card_above_idle"; of it the
// anonymous memory, "anonymous_bytes_per_card_above_idle"); medians of the
// runs. What makes the difference, the idle app's growth from its start, is
// given whole: the part backed by files ("idle_file_backed_kb": the code of
// the program and its libraries faulted in), the anonymous part
// ("idle_anonymous_kb") and its threads ("idle_threads").
void BM_OpenDeckResidentMemory(benchmark::State& state) {
    auto& f = environment().fixture(static_cast<int>(state.range(0)));
    const std::string output = (f.dir / "memory.txt").string();
    bench::Samples perCard, perCardAboveIdle, anonymousPerCard, idleFile, idleAnonymous, idleThreads;
    for (auto _ : state) {
        double wall = 0, cpu = 0;
        fs::remove(output);
        long cold = -1, aboveIdle = -1, file = 0, anonymous = 0, threads = 0, anonymousAboveIdle = 0;
        if (runChildProcess({std::string(kChildStep) + "=open-memory", std::string(kChildFile) + "=" + f.url.path(),
                             std::string(kChildSmallFile) + "=" + f.smallURL.path(),
                             std::string(kChildContainer) + "=" + AppContainer::root(),
                             std::string(kChildOutput) + "=" + output},
                            wall, cpu)) {
            if (std::FILE* in = std::fopen(output.c_str(), "r")) {
                if (std::fscanf(in, "%ld %ld %ld %ld %ld %ld", &cold, &aboveIdle, &file, &anonymous, &threads,
                                &anonymousAboveIdle) != 6)
                    cold = -1;
                std::fclose(in);
            }
        }
        if (cold < 0) {
            state.SkipWithError("open-memory process failed");
            break;
        }
        perCard.add(static_cast<double>(cold) / f.cards);
        perCardAboveIdle.add(static_cast<double>(aboveIdle) / f.cards);
        anonymousPerCard.add(static_cast<double>(anonymousAboveIdle) / f.cards);
        idleFile.add(static_cast<double>(file) / 1024);
        idleAnonymous.add(static_cast<double>(anonymous) / 1024);
        idleThreads.add(static_cast<double>(threads));
        state.SetIterationTime(wall);
    }
    state.counters["resident_bytes_per_card"] = perCard.median();
    state.counters["resident_bytes_per_card_above_idle"] = perCardAboveIdle.median();
    state.counters["anonymous_bytes_per_card_above_idle"] = anonymousPerCard.median();
    state.counters["idle_file_backed_kb"] = idleFile.median();
    state.counters["idle_anonymous_kb"] = idleAnonymous.median();
    state.counters["idle_threads"] = idleThreads.median();
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int cards : {1000, 10000, 50000, 200000}) b->Arg(cards);
}

}  // namespace

BENCHMARK(BM_OpenDocument)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRateSaveClose)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RateAndSaveOpenDocument)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRateSaveCloseProcess)->Apply(sizes)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDeckResidentMemory)->Apply(sizes)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

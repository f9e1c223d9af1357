// A tap on a deck's row in the deck library (from the app's storyboard, in a
// phone-sized window) until the deck's card list is shown in its split view,
// for decks of 1,000, 50,000 and 200,000 study cards saved with the default
// cover style. The deck is closed and the split view dismissed outside the
// timing. The library's row details are read before the first tap.
//
// Floor, in the same loop: the deck's read floor (BenchFloors.h: the records
// entry unzipped into memory and its card block uncompressed). Reports the medians
// in ms, "open_over_floor" (wall time) and "open_cpu_over_floor" (CPU time of
// the whole process: the read runs on another thread); a floor that is not faster stops the
// benchmark with an error.
//
// BM_OpenFlatDeck: opening a flat deck (its study cards all at the top
// level, as a deck imported from a list is) as a document until its
// completion, for 1,000, 200,000 and 1,000,000 cards with a few ratings each.
// Floor: the deck's read floor, as above. Beside it, from the same card
// block: the cards made one by one on one thread ("cards_one_by_one_ms") and
// as the document makes them ("cards_made_ms", the long runs on several
// threads).
//
// Beside it, what the tap costs over reading the deck at all: the same file
// opened as a new document of its own (its open until the completion, no
// screen; closed outside the timing), reported as
// "document_read_ms", "open_over_document_read" and
// "open_cpu_over_document_read".

#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/cards/CardListTableViewController.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "app/storage/DocumentDetailsCache.h"
#include "bench/BenchDeck.h"
#include "bench/BenchFloors.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCCardRecords.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCCoverStyle.h"
#include "model/TWLogger.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"
#include "tests/support/ListedDocumentsController.h"

namespace {

namespace fs = std::filesystem;

// Runs the main loop until `done` holds (or about ten seconds went by).
bool runUntil(const std::function<bool()>& done) {
    for (int pass = 0; pass < 10000; ++pass) {
        if (done()) return true;
        RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::milliseconds(1));
    }
    return done();
}

bool await(const std::function<void(Document::Completion)>& start) {
    std::optional<bool> result;
    start([&](bool ok) { result = ok; });
    runUntil([&] { return result.has_value(); });
    return result.value_or(false);
}

// The deck written to `url` as a new document, and closed.
void writeDeck(const URL& url, const std::shared_ptr<FCDeck>& deck) {
    auto document = FIFlashcardsDocument::initWithFileURL(url);
    document->setDeck(deck);
    document->setUserDocumentSettings(std::make_shared<FCCUserDocumentSettings>());
    await([&](auto done) { document->saveToURL(url, DocumentSaveOperation::ForCreating, done); });
    await([&](auto done) { document->closeWithCompletionHandler(done); });
}

// The floor (the card block unzipped and uncompressed alone) read once,
// timed between allocators at rest; timing is paused when it returns.
void readFloorOnce(benchmark::State& state, const URL& url, std::size_t cardsOffset, bench::Timing& floor) {
    bench::settleAllocator();
    state.ResumeTiming();
    floor.start();
    if (!bench::readFloor(url.path(), cardsOffset)) state.SkipWithError("read floor failed");
    floor.stop();
    state.PauseTiming();
    bench::settleAllocator();
}

// The document at `url` read once, its read timed; timing is paused when it
// returns (the document closed).
void readDocumentOnce(benchmark::State& state, const URL& url, bench::Timing& timing) {
    auto document = FIFlashcardsDocument::initWithFileURL(url);
    timing.start();
    const bool read = await([&](auto done) { document->openWithCompletionHandler(done); });
    timing.stop();
    state.PauseTiming();
    if (!read || !document->deck()) state.SkipWithError("the document read failed");
    await([&](auto done) { document->closeWithCompletionHandler(done); });
}

void BM_TapDeckRowToCardList(benchmark::State& state) {
    TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelInfo);
    const fs::path dir = fs::temp_directory_path() / ("open_deck_bench." + UUID().UUIDString());
    fs::create_directories(dir);
    const URL url = URL::fileURLWithPath((dir / "Big.flashcards").string());
    {
        auto deck = makeBenchDeck(static_cast<int>(state.range(0)), false);
        deck->setCoverStyle(FCCoverStyle::defaultStyle());
        writeDeck(url, deck);
    }

    const std::size_t cardsOffset = bench::cardBlockOffset(bench::unzipRecords(url.path()));

    auto library = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                       ->instantiate<DeckLibraryTableViewController>(DeckLibraryTableViewController::kSceneIdentifier);
    auto documents = std::make_shared<ListedDocumentsController>();
    library->setDocumentsController(documents);
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->setRootViewController(std::make_shared<NavigationController>(library));
    window->makeKeyAndVisible();
    documents->deliver({std::make_shared<DocumentItem>(url, std::nullopt)}, {DocumentItemAnimation::reload()});
    const auto& cache = *library->documentDetailsCache();
    runUntil([&] {
        return cache.upToDateDocumentIdentifiers().size() == 1 && cache.backgroundQueue()->operationCount() == 0;
    });

    auto shownCardList = [&]() -> bool {
        auto split = library->presentedDeckSplitViewController();
        if (!split || library->presentedViewController() != split) return false;
        auto master = std::dynamic_pointer_cast<NavigationController>(split->viewControllers().front());
        auto list = std::dynamic_pointer_cast<CardListTableViewController>(master->viewControllers().front());
        return list && list->isViewLoaded() && list->presentationMode();
    };

    bench::Timing ours(CLOCK_PROCESS_CPUTIME_ID), floor(CLOCK_PROCESS_CPUTIME_ID),
        documentRead(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        ours.start();
        if (!UIDriver::tapRow(*library->tableView(), IndexPath{0, 0})) state.SkipWithError("no row to tap");
        if (!runUntil(shownCardList)) state.SkipWithError("the card list was not shown");
        ours.stop();

        state.PauseTiming();
        bool closed = false;
        if (auto presented = library->presentedViewController()) presented->dismissViewController(false);
        library->_closeCurrentlyOpenDocumentIfNeeded([&] { closed = true; });
        runUntil([&] { return closed && cache.backgroundQueue()->operationCount() == 0; });
        readFloorOnce(state, url, cardsOffset, floor);
        state.ResumeTiming();
        readDocumentOnce(state, url, documentRead);
        bench::settleAllocator();
        state.ResumeTiming();
    }
    state.counters["first_open_ms"] = ours.wall.seconds.front() * 1e3;
    bench::reportAgainstFloor(state, "open", "floor_read", ours, floor);
    state.counters["document_read_ms"] = documentRead.wall.median() * 1e3;
    state.counters["open_over_document_read"] = ours.wall.median() / documentRead.wall.median();
    state.counters["open_cpu_over_document_read"] = ours.cpu.median() / documentRead.cpu.median();
    if (!(floor.wall.median() < ours.wall.median())) state.SkipWithError("the floor is not faster than the step");
    window->setHidden(true);
    runUntil([&] { return cache.backgroundQueue()->operationCount() == 0; });
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_TapDeckRowToCardList)->Arg(1000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A flat deck of `count` study cards with a few ratings each.
std::shared_ptr<FCDeck> makeFlatDeck(int count) {
    auto deck = std::make_shared<FCDeck>();
    FCCardArray cards;
    cards.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        auto card = FCStudyCard::studyCardWithTop("Question " + std::to_string(n) + ": what is <b>this</b>?",
                                                  "Answer " + std::to_string(n) + " with a few more words", 0);
        auto stats = std::make_shared<FCStudyStats>();
        for (int r = 0; r < n % 4; ++r) stats->addRating(1 + (n + r) % 3);
        card->setStudyStats(stats);
        cards.push_back(card);
    }
    deck->setCards(std::move(cards));
    deck->finishInitialization();
    return deck;
}

void BM_OpenFlatDeck(benchmark::State& state) {
    TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelInfo);
    const fs::path dir = fs::temp_directory_path() / ("open_deck_bench." + UUID().UUIDString());
    fs::create_directories(dir);
    const URL url = URL::fileURLWithPath((dir / "Flat.flashcards").string());
    writeDeck(url, makeFlatDeck(static_cast<int>(state.range(0))));
    const std::size_t cardsOffset = bench::cardBlockOffset(bench::unzipRecords(url.path()));
    bench::RawBytes recordsBytes;
    std::optional<bench::RawBytes> raw;
    if (bench::readRecordsEntryInto(url.path(), recordsBytes)) raw = bench::uncompressCards(recordsBytes, cardsOffset);
    if (!raw) {
        state.SkipWithError("the card block does not uncompress");
        return;
    }
    auto block = std::make_shared<BPSnappy::Block>(raw->length);
    std::memcpy(block->data(), raw->data(), raw->length);
    FCCBinaryDocumentPersistence schemas;
    const FCCCardRecordCodec codec(schemas.cardsSchema());

    bench::Timing open(CLOCK_PROCESS_CPUTIME_ID), floor(CLOCK_PROCESS_CPUTIME_ID),
        oneByOne(CLOCK_PROCESS_CPUTIME_ID), made(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        readDocumentOnce(state, url, open);
        readFloorOnce(state, url, cardsOffset, floor);
        {
            oneByOne.start();
            auto cards = codec.read(block->view());
            oneByOne.stop();
            if (!cards) state.SkipWithError("the cards did not read");
        }
        bench::settleAllocator();
        {
            made.start();
            auto cards = codec.readDeferringTopics(block);
            made.stop();
            if (!cards) state.SkipWithError("the cards did not read");
        }
        bench::settleAllocator();
        state.ResumeTiming();
    }
    bench::reportAgainstFloor(state, "open", "floor_read", open, floor);
    state.counters["cards_one_by_one_ms"] = oneByOne.wall.median() * 1e3;
    state.counters["cards_made_ms"] = made.wall.median() * 1e3;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_OpenFlatDeck)->Arg(1000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The card list of an open deck of 1,000, 50,000 and 200,000 study cards
// (BenchDeck's topics of 100 cards, each card rated), from the app's
// storyboard in a phone-sized window, driven as a user does:
//
//   BM_SearchKeystroke  the search bar holds "answer 12"; one keystroke ("3")
//                       is typed and the main loop runs until the list shows
//                       the results. The list has searched before (its cards'
//                       texts are known); the first search of the list is
//                       reported apart ("first_search_ms"), and so is the
//                       longest single pass of the main loop during a
//                       keystroke ("longest_pass_ms": what the main thread
//                       held on to at once). Floor: the same query looked
//                       for in the folded plain texts of the same cards, kept
//                       in memory one after the other in one buffer (each
//                       followed by a zero byte), read once from start to
//                       end with the search's own byte search; a match takes
//                       its card and the reading goes on after that card.
//   BM_GroupingSwitch   a tap on a segment of the grouping control (1 spaced
//                       repetition, 2 difficulty, 3 last studied) until the
//                       table shows the groups; the control goes back to "no
//                       grouping" outside the timing. Floor: one pass over
//                       the same cards putting each into its bucket by its
//                       statistics' latest result and score.
//   BM_DeleteOneCard    a flat deck (no topics): the list is editing, one
//                       card in the middle is selected and deleted ("Delete
//                       Selected Cards"), and the main loop runs until it has
//                       nothing left to do; the longest single pass of the
//                       main loop is reported ("longest_pass_ms": how long
//                       the window stood without a frame). Floor: erasing one
//                       element in the middle of a vector of as many
//                       pointers.
//   BM_CloseDeck        a flat deck (no topics) whose list has searched once:
//                       the list leaves the window and the document is
//                       closed and let go, as Close Deck does, and the main
//                       loop runs until the close has completed and it has
//                       nothing left to do; the longest single pass of the
//                       main loop is reported ("longest_pass_ms"). Floor:
//                       the same close of a flat deck of 1,000 cards (what
//                       closing costs when the deck's size adds nothing).
//
// Each reports medians in ms, "<step>_over_floor" (wall time) and
// "<step>_cpu_over_floor" (the main thread's CPU time); a floor that is not
// faster than the step it divides stops the benchmark with an error.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "app/cards/CardListSearch.h"
#include "app/cards/CardListTableViewController.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "bench/BenchDeck.h"
#include "bench/BenchFloors.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCHtmlToPlainTextValueTransformer.h"
#include "model/FCStudyStats.h"
#include "model/TWLogger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

namespace {

namespace fs = std::filesystem;
using Tag = CardListTableViewController::PresentationMode::Tag;

// One open deck of `cards` study cards and its card list on screen.
struct Screen {
    fs::path dir = fs::temp_directory_path() / ("card_list_bench." + UUID().UUIDString());
    std::shared_ptr<FIFlashcardsDocument> document;
    std::shared_ptr<CardListTableViewController> list;
    std::shared_ptr<Window> window;
    FCStudyCardArray cards;

    explicit Screen(int count, bool flat = false) {
        TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelInfo);
        fs::create_directories(dir);
        document =
            FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath((dir / "Big.flashcards").string()));
        document->setDeck(flat ? makeFlatBenchDeck(count) : makeBenchDeck(count, true));
        FCTopicCard::findAllStudyCardsIn(document->deck()->cards(), cards);
        list = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                   ->instantiate<CardListTableViewController>(CardListTableViewController::kSceneIdentifier);
        list->setDocument(document);
        list->setPresentationMode(CardListTableViewController::PresentationMode::topLevelCards(document));
        window = std::make_shared<Window>(Rect(0, 0, 390, 844));
        window->setRootViewController(std::make_shared<NavigationController>(list));
        window->makeKeyAndVisible();
        runAll();
    }
    ~Screen() {
        window->setHidden(true);
        runAll();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs what is ready on the main loop; returns the longest pass in seconds.
    static double runAll() {
        double longest = 0;
        for (;;) {
            const auto start = bench::SteadyClock::now();
            if (!RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantPast())) break;
            longest = std::max(longest, bench::secondsSince(start));
        }
        return longest;
    }

    void resetToTopLevel() {
        list->setPresentationMode(CardListTableViewController::PresentationMode::topLevelCards(document));
        list->tableView()->reloadData();
        runAll();
    }
};

// Medians in ms and the ratios of wall and CPU time (the main thread's: the
// steps run there); an error when the floor is not faster.
void report(benchmark::State& state, const std::string& step, const bench::Timing& ours, const bench::Timing& floor) {
    bench::reportAgainstFloor(state, step, "floor", ours, floor);
    if (!(floor.wall.median() < ours.wall.median())) state.SkipWithError("the floor is not faster than the step");
}

void BM_SearchKeystroke(benchmark::State& state) {
    Screen screen(static_cast<int>(state.range(0)));
    auto& bar = *screen.list->searchBar();
    auto& field = *bar.searchTextField();
    bar.becomeFirstResponder();
    const std::string typed = "answer 12", keystroke = "3";

    auto typeAndWait = [&](bench::Timing& timing, double* longestPass) {
        screen.resetToTopLevel();
        field.setText(typed);
        timing.start();
        UIDriver::typeText(field, keystroke);
        double longest = 0;
        while (!screen.list->presentationMode()->is(Tag::filteredCards)) longest = std::max(longest, Screen::runAll());
        const double seconds = timing.stop();
        if (longestPass) *longestPass = std::max(*longestPass, longest);
        return seconds;
    };
    bench::Timing first;
    state.counters["first_search_ms"] = typeAndWait(first, nullptr) * 1e3;
    const std::size_t expected = screen.list->presentationMode()->cards().size();

    // The floor's texts: each side's plain text, folded, one after the other
    // in one buffer, made outside the timing.
    const std::string query = foldedForSearch(typed + keystroke);
    std::string buffer;
    std::vector<std::size_t> ends;  // of each card's two texts in the buffer
    const FCHtmlToPlainTextValueTransformer transformer;
    for (const auto& card : screen.cards) {
        for (const auto& side : {card->top(), card->bottom()}) {
            buffer += foldedForSearch(transformer.transformedValue(side.value_or("")).value_or(""));
            buffer += '\0';
        }
        ends.push_back(buffer.size());
    }

    bench::Timing ours, floor;
    double longestPass = 0;
    for (auto _ : state) {
        typeAndWait(ours, &longestPass);
        if (screen.list->presentationMode()->cards().size() != expected) state.SkipWithError("wrong results");

        floor.start();
        FCCardArray found;
        const char* const start = buffer.data();
        const char* const end = start + buffer.size();
        std::size_t card = 0;
        for (const char* at = start; at < end;) {
            const char* hit = CardSearchIndex::find(at, end, query);
            if (hit == end) break;
            while (ends[card] <= static_cast<std::size_t>(hit - start)) ++card;
            found.push_back(screen.cards[card]);
            at = start + ends[card];
        }
        benchmark::DoNotOptimize(found.data());
        floor.stop();
        if (found.size() != expected) state.SkipWithError("the floor found other cards");
    }
    state.counters["longest_pass_ms"] = longestPass * 1e3;
    state.counters["found"] = static_cast<double>(expected);
    report(state, "keystroke", ours, floor);
}
BENCHMARK(BM_SearchKeystroke)->Arg(1000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_GroupingSwitch(benchmark::State& state) {
    Screen screen(static_cast<int>(state.range(0)));
    const std::int64_t segment = state.range(1);
    auto& control = *screen.list->groupingOptionsControl();
    bench::Timing ours, floor;
    const auto bucketOf = [](const FCStudyStats& stats) {
        return stats.mostRecentResult() == 0
                   ? 0
                   : 1 + static_cast<int>(std::clamp(stats.combinedConfidenceAndDifficulty(), 0.0, 99.0) / 25);
    };
    // The floors' buckets are kept from one step to the next (emptied, not
    // given back): warm, as in a program that does this often.
    std::array<FCStudyCardArray, 5> buckets;
    for (auto _ : state) {
        ours.start();
        control.userSelectSegment(segment);
        Screen::runAll();
        ours.stop();
        if (!screen.list->presentationMode()->is(Tag::groupForTopLevelCards)) state.SkipWithError("not grouped");

        floor.start();
        for (const auto& card : screen.cards)
            buckets[static_cast<std::size_t>(bucketOf(*card->storedStudyStats()))].push_back(card);
        benchmark::DoNotOptimize(buckets.data());
        floor.stop();

        state.PauseTiming();
        for (auto& bucket : buckets) bucket.clear();
        control.userSelectSegment(0);
        Screen::runAll();
        state.ResumeTiming();
    }
    report(state, "grouping", ours, floor);
}
// A switch of a small deck takes some 50 microseconds, within the machine's
// noise: its medians are taken over more switches.
BENCHMARK(BM_GroupingSwitch)->ArgsProduct({{1000}, {1, 2, 3}})->Unit(benchmark::kMillisecond)->Iterations(201);
BENCHMARK(BM_GroupingSwitch)
    ->ArgsProduct({{50000, 200000}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_DeleteOneCard(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Screen screen(static_cast<int>(count), true);
    screen.list->setEditing(true, false);
    Screen::runAll();
    auto table = screen.list->tableView();
    bench::Timing ours, floor;
    double longestPass = 0;
    std::vector<std::shared_ptr<int>> pointers(count);
    for (auto& pointer : pointers) pointer = std::make_shared<int>(0);
    for (auto _ : state) {
        const std::size_t before = screen.document->deck()->cards().size();
        const IndexPath middle{0, static_cast<std::int64_t>(before / 2)};
        table->selectRowAtIndexPath(middle, false, TableViewScrollPosition::None);
        screen.list->didSelectRowAtIndexPath(*table, middle);
        Screen::runAll();
        ours.start();
        const auto started = bench::SteadyClock::now();
        screen.list->deleteSelectedCards();
        longestPass = std::max(longestPass, bench::secondsSince(started));
        longestPass = std::max(longestPass, Screen::runAll());
        ours.stop();
        if (screen.document->deck()->cards().size() != before - 1) state.SkipWithError("not deleted");

        floor.start();
        pointers.erase(pointers.begin() + static_cast<std::ptrdiff_t>(pointers.size() / 2));
        benchmark::DoNotOptimize(pointers.data());
        floor.stop();
    }
    state.counters["longest_pass_ms"] = longestPass * 1e3;
    report(state, "delete", ours, floor);
}
BENCHMARK(BM_DeleteOneCard)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kCloseFloorCards = 1000;

// Closes the list of `screen` as Close Deck does, after it has searched once;
// the longest pass of the main loop goes into `longestPass`. Called and
// returns with the benchmark's timing paused.
void closeDeck(benchmark::State& state, std::optional<Screen>& screen, bench::Timing& timing, double& longestPass) {
    auto& field = *screen->list->searchBar()->searchTextField();
    screen->list->searchBar()->becomeFirstResponder();
    UIDriver::typeText(field, "answer 1");
    while (!screen->list->presentationMode()->is(Tag::filteredCards)) Screen::runAll();
    field.setText(std::string());
    screen->resetToTopLevel();
    if (screen->document->hasUnsavedChanges()) screen->document->updateChangeCount(DocumentChangeKind::Cleared);
    screen->cards.clear();
    state.ResumeTiming();

    bool closed = false;
    timing.start();
    const auto started = bench::SteadyClock::now();
    screen->window->setRootViewController(std::make_shared<ViewController>());
    screen->list.reset();
    // The completion holds the document, as the library's does: the
    // document goes when the close has completed, on the main thread.
    auto document = std::move(screen->document);
    document->closeWithCompletionHandler([&closed, document](bool) { closed = true; });
    document.reset();
    longestPass = std::max(longestPass, bench::secondsSince(started));
    while (!closed) {
        longestPass = std::max(longestPass, Screen::runAll());
        RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::milliseconds(1));
    }
    longestPass = std::max(longestPass, Screen::runAll());
    timing.stop();

    state.PauseTiming();
    screen.reset();
    while (DispatchQueue::hasPendingBackgroundWork() || DispatchQueue::hasRunningBackgroundWork())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bench::settleAllocator();
}

void BM_CloseDeck(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    bench::Timing ours, floor;
    double longestPass = 0, floorLongestPass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Screen> screen(std::in_place, count, true);
        closeDeck(state, screen, ours, longestPass);
        std::optional<Screen> small(std::in_place, kCloseFloorCards, true);
        closeDeck(state, small, floor, floorLongestPass);
        state.ResumeTiming();
    }
    state.counters["longest_pass_ms"] = longestPass * 1e3;
    state.counters["floor_longest_pass_ms"] = floorLongestPass * 1e3;
    report(state, "close", ours, floor);
}
BENCHMARK(BM_CloseDeck)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

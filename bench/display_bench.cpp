// Tap-to-frame latency of the browser display: a pointer up sent by a page
// over a real WebSocket connection until that page has received the first
// frame that shows the tap's effect and drawn it as the page does (an
// update's copies applied, each part's PNG decoded with cairo's PNG reader
// and put in its rectangle of the page's picture).
//
//   BM_TapToFrame/library    the deck library with 2,000 decks, launched from
//                            the app's storyboard; the tap is on "Edit", then
//                            on "Done", and so on (every row in view and the
//                            bar change).
//   BM_TapToFrame/card_list  the card list of a 50,000-card deck (topics of
//                            100 cards), in editing; the tap is on the first
//                            row, selecting and deselecting it (the row, the
//                            title and the toolbar change).
//   BM_DragStep/cards:N      a step of a held drag on a flat list of N cards
//                            (below, with its own counters).
//
// The library's tap is answered by the frame that shows the other title; the
// card list's by the first frame whose elements differ from those shown
// before the tap.
//
// The main thread runs the program's own run loop as the program does (a pass
// waits for input at most as long as the display allows, then the display is
// told whether it handled anything and sends a frame when one is due); the
// page's connection (a Boost.Beast client) reads, decodes and writes on a
// thread of its own and time-stamps what it receives there. Before each tap
// the pointer goes down and the screen is left to settle; after it, the
// screen settles again, then a ping goes over the same connection.
//
// Reported per tap: "tap_p50_ms", "tap_p95_ms"; the frame's size
// ("frame_bytes", median) beside the whole picture's ("whole_frame_bytes", the
// first frame of a page that connects before the taps) and the taps answered
// by a whole frame ("whole_frames"). The floor, in the same run over the same connection: the
// round trip of an empty message the server answers at once (a ping and its
// pong), "floor_p50_ms" and "floor_p95_ms", with "p50_over_floor" and
// "p95_over_floor". A floor that is not faster than the tap stops the
// benchmark with an error.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "BenchDeck.h"
#include "BenchDeckFolder.h"
#include "app/cards/CardListTableViewController.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/TWLogger.h"
#include "platform/display/BrowserDisplay.h"
#include "platform/display/DisplayFrame.h"
#include "platform/display/DisplayScreen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "tests/platform/display/DisplayPage.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

// What the page's connection received, stamped on its thread once handled.
struct Received {
    SteadyClock::time_point at;
    std::size_t bytes = 0;
    bool frame = false;  // else a pong
    bool full = false;
    json elements;        // a frame's
    std::string failure;  // a frame the page could not draw
};

// A page's live connection, on a thread of its own.
class PageClient {
public:
    PageClient(int port, const std::string& token) {
        memorant_test::connectAsPage(ws_, port, token);
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        ws_.read_message_max(BrowserDisplay::kMaxFrameBytes);
        ws_.text(true);
        read();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~PageClient() {
        io_.stop();
        thread_.join();
    }
    PageClient(const PageClient&) = delete;
    PageClient& operator=(const PageClient&) = delete;

    // Sends a text message; the time it was handed over.
    SteadyClock::time_point send(std::string text) {
        const auto now = SteadyClock::now();
        asio::post(io_, [this, text = std::move(text)]() mutable {
            outbox_.push_back(std::move(text));
            if (outbox_.size() == 1) write();
        });
        return now;
    }

    std::vector<Received> take() {
        std::lock_guard lock(mutex_);
        std::vector<Received> all(received_.begin(), received_.end());
        received_.clear();
        return all;
    }

private:
    void write() {
        ws_.async_write(asio::buffer(outbox_.front()), [this](beast::error_code ec, std::size_t) {
            outbox_.pop_front();
            if (!ec && !outbox_.empty()) write();
        });
    }

    void read() {
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t bytes) {
            if (ec) return;
            Received event;
            event.bytes = bytes;
            event.frame = ws_.got_binary();
            if (event.frame) {
                const std::string message = beast::buffers_to_string(buffer_.data());
                if (picture_.apply(message, &event.failure)) {
                    event.full = picture_.header()["full"];
                    event.elements = picture_.elements();
                }
            }
            event.at = SteadyClock::now();
            buffer_.consume(buffer_.size());
            {
                std::lock_guard lock(mutex_);
                received_.push_back(std::move(event));
            }
            read();
        });
    }

    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_{io_};
    beast::flat_buffer buffer_;
    memorant_test::FramePicture picture_;
    std::deque<std::string> outbox_;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<Received> received_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// The display on the app's windows, a page connected to it, and the main loop
// run as the program runs it.
class Bench {
public:
    explicit Bench(benchmark::State& state) : state_(state) {
        BrowserDisplay::Options options;
        options.pageDirectory = stringByAppendingPathComponent(Bundle::main().resourcePath(), "display");
        if (!display_.start(options)) {
            state.SkipWithError("the display does not start");
            return;
        }
        client_ = std::make_unique<PageClient>(display_.server().port(), display_.server().token());
    }

    // One pass of the main loop, as the program makes it.
    void pass() {
        const bool handled = RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(),
                                                     display_.maximumWait(std::chrono::milliseconds(50)));
        display_.passEnded(handled);
        for (auto& event : client_->take()) {
            if (!event.failure.empty())
                state_.SkipWithError(("the page cannot draw a frame: " + event.failure).c_str());
            if (event.frame) {
                elements_ = event.elements;
            }
            events_.push_back(std::move(event));
        }
    }

    // Runs the main loop until what the page received after `since` holds one
    // that `matches`; false after 10 s.
    template <typename Matches>
    std::optional<Received> runUntilReceived(SteadyClock::time_point since, Matches matches) {
        const auto limit = SteadyClock::now() + std::chrono::seconds(10);
        while (SteadyClock::now() < limit) {
            for (const auto& event : events_)
                if (event.at >= since && matches(event)) return event;
            pass();
        }
        return std::nullopt;
    }

    // Runs the main loop for that long.
    void runFor(std::chrono::milliseconds span) {
        const auto until = SteadyClock::now() + span;
        while (SteadyClock::now() < until) pass();
    }

    // Runs the main loop until no frame came for a while (animations done).
    void settle() {
        constexpr auto kQuiet = std::chrono::milliseconds(150);
        const auto limit = SteadyClock::now() + std::chrono::seconds(10);
        auto last = SteadyClock::now();
        while (SteadyClock::now() - last < kQuiet && SteadyClock::now() < limit) {
            pass();
            for (const auto& event : events_)
                if (event.frame) last = std::max(last, event.at);
            events_.clear();
        }
    }

    // The size of the whole picture of the screen as it stands: the first
    // frame of a page that connects now.
    void measureWholeFrame() {
        PageClient fresh(display_.server().port(), display_.server().token());
        const auto limit = SteadyClock::now() + std::chrono::seconds(10);
        while (SteadyClock::now() < limit) {
            pass();
            for (const auto& event : fresh.take())
                if (event.frame) {
                    wholeFrameBytes_ = event.bytes;
                    return;
                }
        }
    }

    // The middle of the element of that role and name in the page's last frame.
    std::optional<std::pair<double, double>> find(const std::string& role, const std::string& name) const {
        for (const auto& element : elements_)
            if (element["role"] == role && (name.empty() || element["name"] == name))
                return std::pair{element["x"].get<double>() + element["width"].get<double>() / 2,
                                 element["y"].get<double>() + element["height"].get<double>() / 2};
        return std::nullopt;
    }

    // A tap at the point, timed from the pointer up sent to the first frame
    // drawn that shows its effect (a step of the benchmark when `timed`): one
    // whose elements `shows`, by default one whose elements differ from those
    // shown when the pointer went up.
    template <typename Shows>
    void tap(std::pair<double, double> at, bool timed, Shows shows) {
        pointer("down", at);
        settle();
        const json before = elements_;
        const auto sent = pointer("up", at);
        auto frame = runUntilReceived(sent, [&](const Received& event) {
            return event.frame && event.failure.empty() && shows(before, event.elements);
        });
        if (!frame) {
            state_.SkipWithError("no frame came after a tap");
            return;
        }
        settle();
        if (timed) answered(sent, *frame);
    }
    void tap(std::pair<double, double> at, bool timed = true) {
        tap(at, timed, [](const json& before, const json& after) { return before != after; });
    }

    // A pointer event at the point, as the page sends it; the time it was sent.
    SteadyClock::time_point pointer(const char* phase, std::pair<double, double> at) {
        // As the page stamps its events: milliseconds since it loaded.
        const double t = std::chrono::duration<double, std::milli>(SteadyClock::now() - started_).count();
        return client_->send(
            json{{"type", "pointer"}, {"phase", phase}, {"x", at.first}, {"y", at.second}, {"t", t}}.dump());
    }

    // Times a step of the benchmark, from the input sent to the frame that
    // answered it, then takes the floor: a ping over the same connection.
    void answered(SteadyClock::time_point sent, const Received& frame) {
        const double seconds = std::chrono::duration<double>(frame.at - sent).count();
        state_.SetIterationTime(seconds);
        taps_.push_back(seconds);
        frameBytes_.push_back(static_cast<double>(frame.bytes));
        wholeFrames_ += frame.full;

        const auto pinged = client_->send(json{{"type", "ping"}, {"id", ++pings_}}.dump());
        auto pong = runUntilReceived(pinged, [](const Received& event) { return !event.frame; });
        if (!pong) {
            state_.SkipWithError("no pong came");
            return;
        }
        floor_.push_back(std::chrono::duration<double>(pong->at - pinged).count());
    }

    // The counters of the steps timed (`step` names them: "tap_p50_ms").
    void report(const std::string& step = "tap") {
        const double tap50 = percentile(taps_, 0.5), tap95 = percentile(taps_, 0.95);
        const double floor50 = percentile(floor_, 0.5), floor95 = percentile(floor_, 0.95);
        state_.counters[step + "_p50_ms"] = tap50 * 1e3;
        state_.counters[step + "_p95_ms"] = tap95 * 1e3;
        state_.counters["floor_p50_ms"] = floor50 * 1e3;
        state_.counters["floor_p95_ms"] = floor95 * 1e3;
        state_.counters["frame_bytes"] = percentile(frameBytes_, 0.5);
        if (wholeFrameBytes_ > 0) state_.counters["whole_frame_bytes"] = static_cast<double>(wholeFrameBytes_);
        state_.counters["whole_frames"] = wholeFrames_;
        if (floor50 > 0) {
            state_.counters["p50_over_floor"] = tap50 / floor50;
            state_.counters["p95_over_floor"] = tap95 / floor95;
        }
        if (!(floor50 < tap50)) state_.SkipWithError(("the floor is not faster than the " + step + " it divides").c_str());
    }

    BrowserDisplay& display() { return display_; }

private:
    benchmark::State& state_;
    const SteadyClock::time_point started_ = SteadyClock::now();
    BrowserDisplay display_;
    std::unique_ptr<PageClient> client_;
    std::vector<Received> events_;
    json elements_ = json::array();
    std::size_t wholeFrameBytes_ = 0;
    std::vector<double> taps_, floor_, frameBytes_;
    double wholeFrames_ = 0;
    int pings_ = 0;
};

// The window of a screen, phone-sized, shown until the object goes.
struct ShownWindow {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    explicit ShownWindow(std::shared_ptr<ViewController> root) {
        window->setRootViewController(std::make_shared<NavigationController>(std::move(root)));
        window->makeKeyAndVisible();
    }
    ~ShownWindow() { window->setHidden(true); }
};

constexpr std::size_t kDecks = 2000;

void BM_TapToFrameLibrary(benchmark::State& state) {
    TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelInfo);
    static BenchDeckFolder folder("display_bench", kDecks,
                                  [deck = makeBenchDeck(20, true)](std::size_t) { return deck; });
    if (folder.decks.size() != kDecks) state.SkipWithError("writing the decks failed");
    auto library = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                       ->instantiate<DeckLibraryTableViewController>(DeckLibraryTableViewController::kSceneIdentifier);
    ShownWindow shown(library);
    Bench bench(state);
    if (!bench.runUntilReceived(SteadyClock::time_point{}, [&](const Received&) {
            return library->tableView()->numberOfRowsInSection(0) == kDecks;
        }))
        state.SkipWithError("the library did not list the decks");
    bench.settle();
    bench.measureWholeFrame();
    bool editing = false;
    for (auto _ : state) {
        auto button = bench.find("button", editing ? "Done" : "Edit");
        if (!button) {
            state.SkipWithError("no Edit or Done button");
            break;
        }
        // The frame that shows the other title.
        bench.tap(*button, true, [&](const json&, const json& elements) {
            for (const auto& element : elements)
                if (element["role"] == "button" && element["name"] == (editing ? "Edit" : "Done")) return true;
            return false;
        });
        editing = !editing;
    }
    bench.report();
}
BENCHMARK(BM_TapToFrameLibrary)
    ->Name("BM_TapToFrame/library")
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// The deck's card list shown in a window, handed to `use`; its file's folder
// is removed afterwards.
void withCardList(std::shared_ptr<FCDeck> deck, const std::function<void(CardListTableViewController&)>& use) {
    TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelInfo);
    const fs::path dir = fs::temp_directory_path() / ("display_bench." + UUID().UUIDString());
    fs::create_directories(dir);
    {
        auto document =
            FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath((dir / "Big.flashcards").string()));
        document->setDeck(std::move(deck));
        auto list = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                        ->instantiate<CardListTableViewController>(CardListTableViewController::kSceneIdentifier);
        list->setDocument(document);
        list->setPresentationMode(CardListTableViewController::PresentationMode::topLevelCards(document));
        ShownWindow shown(list);
        use(*list);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A 50,000-card deck's card list (topics of 100 cards) shown in a window.
void withBigCardList(const std::function<void(CardListTableViewController&)>& use) {
    withCardList(makeBenchDeck(50000, true), use);
}

void BM_TapToFrameCardList(benchmark::State& state) {
    withBigCardList([&](CardListTableViewController& list) {
        Bench bench(state);
        bench.settle();
        if (auto edit = bench.find("button", "Edit"))
            bench.tap(*edit, false);
        else
            state.SkipWithError("no Edit button");
        if (!list.tableView()->isEditing()) state.SkipWithError("the list is not in editing");
        bench.measureWholeFrame();
        for (auto _ : state) {
            auto row = bench.find("row", "");
            if (!row) {
                state.SkipWithError("no row");
                break;
            }
            bench.tap(*row);
        }
        bench.report();
    });
}
BENCHMARK(BM_TapToFrameCardList)
    ->Name("BM_TapToFrame/card_list")
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Packing the rows of a list that changed as a whole (a search keystroke
// shows other cards): the picture of a 50,000-card list, its rows below the
// bar as rectangles of one row each (as the frame finds them), packed as the
// frame's parts.
//
//   BM_PackChangedRows/together:0  each rectangle's PNG after the other
//   BM_PackChangedRows/together:1  DisplayFrame::pngParts (the frame's way)
//
// Reported: "rows" and "bytes" (both ways give the same bytes).
void BM_PackChangedRows(benchmark::State& state) {
    const bool together = state.range(0) != 0;
    withBigCardList([&](CardListTableViewController& list) {
        {
            Bench bench(state);
            bench.settle();
        }
        const double scale = 2;
        std::shared_ptr<Image> picture = DisplayScreen::render(scale);
        cairo_surface_flush(picture->surface());
        cairo_surface_t* surface = picture->surface();
        const DisplayFrame::Pixels pixels{cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                                          cairo_image_surface_get_height(surface),
                                          cairo_image_surface_get_stride(surface)};
        // Rows as the list draws them at this scale, below the bars.
        const int rowHeight = static_cast<int>(list.tableView()->rowHeight() * scale);
        std::vector<DisplayFrame::PixelRect> rows;
        for (int y = pixels.height / 8; y + rowHeight <= pixels.height; y += rowHeight + 2)
            rows.push_back({0, y, pixels.width, rowHeight});
        std::size_t bytes = 0;
        for (auto _ : state) {
            bytes = 0;
            if (together) {
                for (const auto& part : DisplayFrame::pngParts(pixels, rows)) bytes += part.png.size();
            } else {
                for (const auto& rect : rows) bytes += DisplayFrame::png(pixels, rect).size();
            }
            benchmark::DoNotOptimize(bytes);
        }
        state.counters["rows"] = static_cast<double>(rows.size());
        state.counters["bytes"] = static_cast<double>(bytes);
    });
}
BENCHMARK(BM_PackChangedRows)
    ->Name("BM_PackChangedRows")
    ->ArgName("together")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// A held drag on a flat list: each step moves the finger a few points up
// and is timed from the move sent until the page has drawn the frame that
// follows it, the list's rows scrolled (the pan's change, the rows tiled for
// the new offset, the frame drawn, compared, packed and sent). The floor:
// the ping after each step, over the same connection. A step should cost
// what the rows in view cost, whatever the length of the list.
//
//   BM_DragStep/cards:N   a deck of N study cards, none in a topic
//
// Reported: "step_p50_ms", "step_p95_ms" beside "floor_p50_ms",
// "floor_p95_ms" and their ratios, the frame's size ("frame_bytes") and the
// steps answered by a whole frame ("whole_frames").
std::shared_ptr<FCDeck> makeFlatDeck(std::int64_t cards) {
    auto deck = std::make_shared<FCDeck>();
    FCCardArray all;
    all.reserve(static_cast<std::size_t>(cards));
    for (std::int64_t n = 0; n < cards; ++n)
        all.push_back(FCStudyCard::studyCardWithTop("Question " + std::to_string(n),
                                                    "Answer " + std::to_string(n), 0));
    deck->setCards(std::move(all));
    deck->finishInitialization();
    return deck;
}

void BM_DragStep(benchmark::State& state) {
    withCardList(makeFlatDeck(state.range(0)), [&](CardListTableViewController& list) {
        Bench bench(state);
        bench.settle();
        auto table = list.tableView();
        constexpr double kStep = 4;
        std::pair<double, double> at{195, 780};
        bench.pointer("down", at);
        bench.settle();
        // The drag begins once the finger has gone past its slop.
        const double resting = table->contentOffset().y;
        for (int i = 0; i < 20 && table->contentOffset().y == resting; ++i) {
            at.second -= kStep;
            bench.pointer("move", at);
            bench.settle();
        }
        if (table->contentOffset().y == resting) state.SkipWithError("the list does not scroll");
        for (auto _ : state) {
            // A frame interval after the last frame: the step is drawn when
            // it is handled, not held back to the frame rate.
            bench.runFor(std::chrono::milliseconds(20));
            at.second -= kStep;
            const double offset = table->contentOffset().y;
            const auto sent = bench.pointer("move", at);
            auto frame = bench.runUntilReceived(sent, [&](const Received& event) {
                return event.frame && event.failure.empty() && table->contentOffset().y != offset;
            });
            if (!frame) {
                state.SkipWithError("no frame came after a move");
                break;
            }
            bench.answered(sent, *frame);
        }
        bench.pointer("up", at);
        bench.settle();
        bench.report("step");
        state.counters["cards"] = static_cast<double>(state.range(0));
    });
}
BENCHMARK(BM_DragStep)
    ->ArgName("cards")
    ->Arg(1000)
    ->Arg(200000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

}  // namespace

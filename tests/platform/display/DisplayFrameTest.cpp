// The browser display's frames as a page receives them over a real loopback
// connection: only what changed, and a page that applies them, whenever it
// joined, shows the screen as the platform draws it.
#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include "DisplayPage.h"
#include "platform/display/BrowserDisplay.h"
#include "platform/display/DisplayFrame.h"
#include "platform/display/DisplayScreen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/animation/LayerDamage.h"
#include "platform/ui/animation/LiveAnimation.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/Window.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using memorant_test::FramePicture;

constexpr double kScale = 2;

class DisplayFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(page.file("index.html")) << "<!DOCTYPE html>";
        window = std::make_shared<Window>();
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
        for (int i = 0; i < 3; ++i) {
            auto label = std::make_shared<Label>(Rect(16, 200 + 60 * i, 300, 30));
            label->setText("Row " + std::to_string(i));
            window->addSubview(label);
            rows.push_back(label);
        }
        button = std::make_shared<Button>(Rect(20, 100, 120, 44));
        button->setTitle("Study", ControlStateNormal);
        window->addSubview(button);
        ASSERT_TRUE(display.start(BrowserDisplay::Options{0, kScale, page.str()}));
    }
    void TearDown() override { window->setHidden(true); }

    std::unique_ptr<websocket::stream<beast::tcp_stream>> connect() {
        auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(io);
        memorant_test::connectAsPage(*ws, display.server().port(), display.server().token());
        return ws;
    }

    // Runs passes of the main loop until the display has sent one more frame
    // (each pass does what is queued, as the program's passes do).
    void sendFrame() {
        const std::size_t sent = display.framesSent();
        ASSERT_TRUE(memorant_test::runMainLoopUntil([&] {
            memorant_test::drainMainLoop();
            display.passEnded(true);
            return display.framesSent() > sent;
        }));
    }

    static std::string read(websocket::stream<beast::tcp_stream>& ws) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }

    // Whether the picture is the screen as drawn now.
    static bool showsTheScreen(const FramePicture& picture) {
        auto screen = DisplayScreen::render(kScale);
        return picture.equals(screen->surface());
    }

    memorant_test::TempDir page;
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<Label>> rows;
    std::shared_ptr<Button> button;
    BrowserDisplay display;
    asio::io_context io;
};

TEST_F(DisplayFrameTest, AChangeSendsOnlyItsRectanglesAndThePagesPictureIsTheScreen) {
    auto ws = connect();
    sendFrame();
    FramePicture picture;
    const std::string first = read(*ws);
    std::string reason;
    ASSERT_TRUE(picture.apply(first, &reason)) << reason;
    EXPECT_TRUE(picture.header()["full"]);
    EXPECT_TRUE(showsTheScreen(picture));

    // Each change, and the views whose rectangles its frame may touch (none: the whole picture), give or
    // take the point a glyph's ink may stray over its label's edge.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<Rect> within;
    };
    const Case cases[] = {
        {"a row's text", [&] { rows[1]->setText("Row one, renamed"); }, {rows[1]->frame()}},
        {"a button's colour", [&] { button->setBackgroundColor(Color(0.9, 0.2, 0.1)); }, {button->frame()}},
        {"two rows apart",
         [&] {
             rows[0]->setText("First");
             rows[2]->setText("Third");
         },
         {rows[0]->frame(), rows[2]->frame()}},
        {"the whole window, see-through", [&] { window->setBackgroundColor(Color(0.2, 0.3, 0.4, 0.5)); }, {}},
        {"back after the whole", [&] { rows[1]->setText("Row 1"); }, {rows[1]->frame()}},
    };
    for (const auto& c : cases) {
        c.change();
        sendFrame();
        const std::string frame = read(*ws);
        ASSERT_TRUE(picture.apply(frame, &reason)) << c.what << ": " << reason;
        EXPECT_TRUE(showsTheScreen(picture)) << c.what;
        const auto& header = picture.header();
        EXPECT_EQ(c.within.empty(), header["full"].get<bool>()) << c.what;
        EXPECT_NE(std::string::npos, picture.elements().dump().find("\"name\":\"Row ")) << c.what;
        if (c.within.empty()) continue;
        EXPECT_EQ(c.within.size(), header["parts"].size()) << c.what;
        for (const auto& part : header["parts"]) {
            const Rect rect(part["x"].get<double>() / kScale, part["y"].get<double>() / kScale,
                            part["width"].get<double>() / kScale, part["height"].get<double>() / kScale);
            bool inside = false;
            for (const auto& view : c.within) {
                const Rect allowed = view.insetBy(-1, -1);
                inside = inside || (rect.minX() >= allowed.minX() && rect.maxX() <= allowed.maxX() &&
                                    rect.minY() >= allowed.minY() && rect.maxY() <= allowed.maxY());
            }
            EXPECT_TRUE(inside) << c.what << ": " << part.dump();
        }
        EXPECT_LT(frame.size() * 4, first.size()) << c.what;
    }
}

TEST_F(DisplayFrameTest, ContentThatMovesGoesAsACopyOfWhatThePageHas) {
    // A list of rows, as a table shows them, on a screen that other views share.
    auto list = std::make_shared<View>(Rect(0, 380, 390, 420));
    list->setBackgroundColor(Color::whiteColor());
    for (int i = 0; i < 14; ++i) {
        auto label = std::make_shared<Label>(Rect(16, 30 * i, 340, 26));
        label->setText("Deck " + std::to_string(i) + ", 20 cards, studied today");
        list->addSubview(label);
    }
    auto content = list->subviews();
    window->addSubview(list);
    auto ws = connect();
    sendFrame();
    FramePicture picture;
    const std::string first = read(*ws);
    std::string reason;
    ASSERT_TRUE(picture.apply(first, &reason)) << reason;

    struct Case {
        const char* what;
        double dx, dy;
    };
    const Case cases[] = {
        {"scrolled up", 0, -45},
        {"scrolled down", 0, 30},
        {"shifted sideways, as rows make room for their editing controls", 38, 0},
        {"shifted back", -38, 0},
    };
    for (const auto& c : cases) {
        for (const auto& row : content) row->setFrame(row->frame().offsetBy(c.dx, c.dy));
        sendFrame();
        const std::string frame = read(*ws);
        ASSERT_TRUE(picture.apply(frame, &reason)) << c.what << ": " << reason;
        EXPECT_TRUE(showsTheScreen(picture)) << c.what;
        EXPECT_FALSE(picture.header()["full"]) << c.what;
        EXPECT_FALSE(picture.header().value("copies", nlohmann::json::array()).empty()) << c.what;
        // Far less than the pictures of the rows that moved.
        EXPECT_LT(frame.size() * 4, first.size()) << c.what;
    }
}

TEST_F(DisplayFrameTest, ANewConnectionGetsTheWholeScreenAfterUpdates) {
    auto early = connect();
    sendFrame();
    FramePicture earlyPicture;
    ASSERT_TRUE(earlyPicture.apply(read(*early)));
    rows[0]->setText("Changed");
    sendFrame();
    ASSERT_TRUE(earlyPicture.apply(read(*early)));
    ASSERT_FALSE(earlyPicture.header()["full"]);

    // A reload or a second tab: its first frame stands alone and is the screen now.
    auto late = connect();
    FramePicture latePicture;
    std::string reason;
    ASSERT_TRUE(latePicture.apply(read(*late), &reason)) << reason;
    EXPECT_TRUE(latePicture.header()["full"]);
    EXPECT_TRUE(showsTheScreen(latePicture));

    // Both keep up with the next change as an update.
    rows[2]->setText("Changed too");
    sendFrame();
    for (auto* ws : {early.get(), late.get()}) {
        FramePicture& picture = ws == early.get() ? earlyPicture : latePicture;
        ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
        EXPECT_FALSE(picture.header()["full"]);
        EXPECT_TRUE(showsTheScreen(picture));
    }
}

// The elements and the web frames' state make most of a header: an update
// carries them only when they changed (the page keeps the last it got), and
// a frame that stands alone, as a page that comes later gets, carries both.
TEST_F(DisplayFrameTest, AnUpdateRepeatsNoUnchangedElementsAndANewPageGetsThemAll) {
    auto early = connect();
    sendFrame();
    FramePicture picture;
    std::string reason;
    ASSERT_TRUE(picture.apply(read(*early), &reason)) << reason;
    ASSERT_TRUE(picture.header().contains("elements"));
    ASSERT_TRUE(picture.header().contains("webFrames"));

    struct Case {
        const char* what;
        std::function<void()> change;
        bool elementsChange;
    };
    const Case cases[] = {
        {"a button's colour", [&] { button->setBackgroundColor(Color(0.9, 0.2, 0.1)); }, false},
        {"a row's text", [&] { rows[1]->setText("Row one, renamed"); }, true},
        {"a button's title", [&] { button->setTitle("Studied", ControlStateNormal); }, true},
        {"the colour back", [&] { button->setBackgroundColor(Color::whiteColor()); }, false},
    };
    for (const auto& c : cases) {
        c.change();
        sendFrame();
        ASSERT_TRUE(picture.apply(read(*early), &reason)) << c.what << ": " << reason;
        const auto& header = picture.header();
        EXPECT_FALSE(header["full"]) << c.what;
        EXPECT_EQ(c.elementsChange, header.contains("elements")) << c.what;
        EXPECT_FALSE(header.contains("webFrames")) << c.what;
        EXPECT_EQ(DisplayScreen::accessibleElements(), picture.elements()) << c.what;
        EXPECT_TRUE(showsTheScreen(picture)) << c.what;
    }

    // The newest frame is an update without elements: a page that comes now
    // gets the whole screen with all of them.
    auto late = connect();
    FramePicture latePicture;
    ASSERT_TRUE(latePicture.apply(read(*late), &reason)) << reason;
    EXPECT_TRUE(latePicture.header()["full"]);
    EXPECT_EQ(DisplayScreen::accessibleElements(), latePicture.header()["elements"]);
    EXPECT_EQ(picture.webFrames(), latePicture.header()["webFrames"]);
    EXPECT_TRUE(showsTheScreen(latePicture));
}

// A caret's blink changes the caret's pixels and nothing else: its frame is
// the caret's rectangle alone, without elements. A pass that does more than
// blink reads the screen anew.
TEST_F(DisplayFrameTest, ACaretsBlinkSendsItsPixelsAloneAndWhatElseThePassDidIsRead) {
    memorant_test::ScopedVirtualClock clock;
    LiveAnimation::setEnabled(true);
    auto field = std::make_shared<TextField>(Rect(16, 400, 300, 34));
    field->setText("Deck");
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    LiveAnimation::setEnabled(false);
    auto ws = connect();
    sendFrame();
    FramePicture picture;
    std::string reason;
    ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;

    // Passes as the program runs them, from the next blink to the frame it
    // sends; a frame interval after the last frame, as a blink comes, so
    // that the pass of the blink draws.
    bool stepsAlone = false;
    auto blinkAndSend = [&](std::function<void()> alongside) {
        const auto rested = std::chrono::steady_clock::now();
        ASSERT_TRUE(memorant_test::runMainLoopUntil(
            [&] { return std::chrono::steady_clock::now() - rested > std::chrono::milliseconds(20); }));
        if (alongside) RunLoop::main().perform(alongside);
        clock.clock().advance(0.5);
        const std::size_t sent = display.framesSent();
        for (int pass = 0; display.framesSent() == sent; ++pass) {
            ASSERT_LT(pass, 100000) << "no frame comes";
            const LiveAnimation::PassWatch watch;
            const bool handled =
                RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::milliseconds(5));
            if (handled) stepsAlone = watch.stepsAlone();
            display.passEnded(handled, watch.stepsAlone());
        }
        ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
        EXPECT_TRUE(showsTheScreen(picture));
    };
    for (int blink = 0; blink < 2; ++blink) {
        blinkAndSend(nullptr);
        EXPECT_TRUE(stepsAlone) << "blink " << blink;
        const auto& header = picture.header();
        EXPECT_FALSE(header.contains("elements")) << "blink " << blink;
        ASSERT_EQ(1u, header["parts"].size()) << "blink " << blink;
        const auto& part = header["parts"][0];
        const Rect caret = field->convertRectToView(field->caretRectForPosition({4}), nullptr).insetBy(-2, -2);
        EXPECT_LE(part["width"].get<double>() / kScale, caret.size.width) << part.dump();
        EXPECT_LE(part["height"].get<double>() / kScale, caret.size.height) << part.dump();
    }

    // Work that came in the same pass as a blink is no blink's.
    blinkAndSend([&] { rows[0]->setText("Renamed beside a blink"); });
    EXPECT_FALSE(stepsAlone);
    EXPECT_EQ(DisplayScreen::accessibleElements(), picture.elements());
    EXPECT_NE(std::string::npos, picture.header()["elements"].dump().find("Renamed beside a blink"));
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(field->isEditing());
    field->removeFromSuperview();
}

// The screen drawn whole (`before`), the damage tracking's walk of it, and
// a picture of its size to draw the screen on in part.
struct PictureInPart {
    PictureInPart() : whole(DisplayScreen::render(kScale)) {
        cairo_surface_flush(whole->surface());
        width = cairo_image_surface_get_width(whole->surface());
        height = cairo_image_surface_get_height(whole->surface());
        stride = cairo_image_surface_get_stride(whole->surface());
        before = cairo_image_surface_get_data(whole->surface());
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        data = cairo_image_surface_get_data(surface);
        damage.update(DisplayScreen::damageRoots(), kScale, width, height);
    }
    ~PictureInPart() { cairo_surface_destroy(surface); }
    PictureInPart(const PictureInPart&) = delete;
    PictureInPart& operator=(const PictureInPart&) = delete;

    // The boxes drawn anew on the picture (`behind`: where it lags).
    void drawInPart(const std::vector<Layer::PixelBox>& boxes, const std::vector<Layer::PixelBox>* behind = nullptr) {
        DisplayScreen::renderDamage(surface, before, kScale, boxes, damage.generation(), behind);
        cairo_surface_flush(surface);
    }

    std::shared_ptr<Image> whole;
    int width = 0, height = 0, stride = 0;
    const unsigned char* before = nullptr;
    cairo_surface_t* surface = nullptr;
    unsigned char* data = nullptr;
    LayerDamage damage;
};

// A small change (a caret's blink) costs what it draws, not the screen's
// size: the picture drawn on is touched only within the bounding box of the
// boxes drawn anew, the layers that draw more than fills there (the rows'
// texts, drawn whole) and where it is said to lag behind the picture before;
// there it becomes that picture, in the boxes the screen as drawn whole.
TEST_F(DisplayFrameTest, APartialRedrawTouchesOnlyItsBoxesTheLayersMeetingThemAndWhereThePictureLagged) {
    PictureInPart picture;
    const int width = picture.width, height = picture.height, stride = picture.stride;
    const unsigned char* before = picture.before;
    unsigned char* data = picture.data;
    ASSERT_EQ(stride, cairo_image_surface_get_stride(picture.surface));
    // Everything stale; the picture before is what the screen draws.
    const std::uint32_t stale = 0xff00ff00;
    for (int y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride), width, stale);
    cairo_surface_mark_dirty(picture.surface);

    const auto box = [](const Rect& points, double grown = 0) {
        return Layer::PixelBox{static_cast<int>((points.minX() - grown) * kScale),
                               static_cast<int>((points.minY() - grown) * kScale),
                               static_cast<int>((points.maxX() + grown) * kScale),
                               static_cast<int>((points.maxY() + grown) * kScale)};
    };
    // Over two rows' texts (their bounding box takes in the gap between
    // them), and where the button lags.
    const std::vector<Layer::PixelBox> boxes{box(Rect(16, 260, 60, 30)), box(Rect(16, 320, 60, 30))};
    const Layer::PixelBox bounds{boxes[0].x0, boxes[0].y0, boxes[1].x1, boxes[1].y1};
    const std::vector<Layer::PixelBox> behind{box(Rect(20, 100, 120, 44))};
    // The two rows' labels, with room for what a text draws past them.
    const Layer::PixelBox rowsMet = box(Rect(16, 260, 300, 90), 4);
    picture.drawInPart(boxes, &behind);

    const auto pixel = [&](const unsigned char* pixels, int x, int y) {
        return *reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride + x * 4);
    };
    const auto inside = [](const Layer::PixelBox& b, int x, int y) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; };
    int drawn = 0, caughtUp = 0, undone = 0, untouched = 0, wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t got = pixel(data, x, y);
            const bool same = got == pixel(before, x, y);
            if (inside(bounds, x, y) || inside(behind[0], x, y)) {
                (inside(bounds, x, y) ? drawn : caughtUp) += same;
                wrong += !same;
            } else if (got != stale && inside(rowsMet, x, y)) {
                undone += same;
                wrong += !same;
            } else {
                untouched += got == stale;
                wrong += got != stale;
            }
        }
    EXPECT_EQ(0, wrong) << drawn << " drawn, " << caughtUp << " caught up, " << undone << " undone, " << untouched
                        << " untouched";
    EXPECT_GT(drawn, 0);
    EXPECT_GT(caughtUp, 0);
}

// A layer of its own kind that draws after what its delegate draws (the
// base's part): drawn in part, what it draws past the boxes is undone
// there, so a translucent fill is not laid twice over the picture before
// and the label above it keeps its text.
TEST_F(DisplayFrameTest, WhatALayerDrawsAfterItsBasePastTheBoxesIsUndone) {
    class TranslucentLayer : public Layer {
    public:
        bool drawInContext(GraphicsContext& context) override {
            Layer::drawInContext(context);
            context.setFillColor(Color(1, 0, 0, 0.5));
            context.fillRect(bounds());
            return true;
        }
    };
    auto translucent = std::make_shared<TranslucentLayer>();
    translucent->setFrame(Rect(10, 190, 320, 100));
    window->layer().insertSublayer(translucent, 0);

    PictureInPart picture;
    ASSERT_EQ(picture.stride, cairo_image_surface_get_stride(picture.surface));
    // Within the translucent layer, over a part of the first row's text.
    picture.drawInPart({{static_cast<int>(20 * kScale), static_cast<int>(200 * kScale), static_cast<int>(60 * kScale),
                         static_cast<int>(230 * kScale)}});

    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * picture.stride;
        wrong += std::memcmp(picture.data + at, picture.before + at, static_cast<std::size_t>(picture.width) * 4) != 0;
    }
    EXPECT_EQ(0, wrong) << "rows unlike the whole picture";
    translucent->removeFromSuperlayer();
}

// A page can tell a screen at rest from one in the middle of a push, however
// long a frame takes to come: frames say while the screen moves on its own,
// and without any input one more comes when it has come to rest.
TEST_F(DisplayFrameTest, FramesSayWhileTheScreenMovesAndOneMoreComesWhenItRests) {
    auto first = std::make_shared<ViewController>();
    auto navigation = std::make_shared<NavigationController>(first);
    window->setRootViewController(navigation);
    auto ws = connect();
    sendFrame();
    FramePicture picture;
    std::string reason;
    ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
    EXPECT_FALSE(picture.header()["animating"]);

    navigation->pushViewController(std::make_shared<ViewController>(), true);
    bool resting = false;
    for (int frames = 0; !resting; ++frames) {
        ASSERT_LT(frames, 200) << "the push never comes to rest";
        const std::size_t sent = display.framesSent();
        ASSERT_TRUE(memorant_test::runMainLoopUntil([&] {
            display.passEnded(false);
            return display.framesSent() > sent;
        }));
        ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
        resting = !picture.header()["animating"].get<bool>();
        // The first screen leaves the view tree when the push ends, not before.
        EXPECT_EQ(resting, first->view()->superview() == nullptr) << "frame " << frames;
    }
    EXPECT_TRUE(showsTheScreen(picture));
}

// Work queued on the main loop may change the screen on the next pass (a
// screen that has come up queues the alert that says it cannot start): a
// frame drawn while it waits says the screen moves, and a frame that says it
// rests shows what the work did.
TEST_F(DisplayFrameTest, FramesSayTheScreenMovesWhileQueuedWorkWaits) {
    auto ws = connect();
    sendFrame();
    FramePicture picture;
    std::string reason;
    ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
    ASSERT_FALSE(picture.header()["animating"]);

    // The work queues itself again until a frame has gone out (or for a
    // while), then changes a row.
    const std::size_t before = display.framesSent();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool changed = false;
    std::function<void()> work = [&] {
        if (display.framesSent() == before && std::chrono::steady_clock::now() < giveUp) {
            RunLoop::main().perform(work);
            return;
        }
        rows[0]->setText("Changed by queued work");
        changed = true;
    };
    RunLoop::main().perform(work);
    bool resting = false;
    for (int frames = 0; !resting; ++frames) {
        ASSERT_LT(frames, 20) << "the screen never comes to rest";
        // Passes of the main loop as the program runs them.
        const std::size_t sent = display.framesSent();
        for (int pass = 0; display.framesSent() == sent; ++pass) {
            ASSERT_LT(pass, 100000) << "no frame comes";
            display.passEnded(
                RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::milliseconds(5)));
        }
        ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
        resting = !picture.header()["animating"].get<bool>();
        if (frames == 0) {
            EXPECT_FALSE(resting) << "the first frame is drawn while the work waits";
        }
        EXPECT_TRUE(!resting || changed) << "frame " << frames;
    }
    EXPECT_TRUE(showsTheScreen(picture));
}

// A tap is answered at once: what its release changes goes out in the pass
// that handled it, also when the frame before went out a moment ago, not a
// frame interval after that one.
TEST_F(DisplayFrameTest, ATapIsSentByThePassThatHandledIt) {
    int taps = 0;
    button->addTarget(
        [&](Control&) { button->setTitle("Studied " + std::to_string(++taps), ControlStateNormal); },
        ControlEventTouchUpInside);
    auto ws = connect();
    sendFrame();
    FramePicture picture;
    std::string reason;
    ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;

    const Point centre = button->center();
    const auto pointer = [&](const char* phase) {
        ws->write(asio::buffer(
            nlohmann::json{{"type", "pointer"}, {"phase", phase}, {"x", centre.x}, {"y", centre.y}, {"t", 0}}.dump()));
    };
    for (int tap = 1; tap <= 2; ++tap) {
        // A frame has just gone out (the screen changed on its own) as the
        // finger comes down and up.
        rows[0]->setText("Before tap " + std::to_string(tap));
        sendFrame();
        pointer("down");
        pointer("up");
        ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
        // Passes as the program runs them, until one handles the release.
        // The press may come in a pass of its own, which draws the pressed
        // look at once; the release's pass draws all the same.
        const std::size_t sent = display.framesSent();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (taps < tap) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "tap " << tap << " is never handled";
            const std::size_t before = display.framesSent();
            display.passEnded(
                RunLoop::main().runMode(RunLoop::kDefaultMode, Date::distantFuture(), std::chrono::milliseconds(5)));
            if (taps == tap) {
                ASSERT_EQ(before + 1, display.framesSent()) << "tap " << tap << " is not drawn by the pass that handled it";
            }
        }
        for (std::size_t frame = sent; frame < display.framesSent(); ++frame)
            ASSERT_TRUE(picture.apply(read(*ws), &reason)) << reason;
        EXPECT_NE(std::string::npos, picture.elements().dump().find("Studied " + std::to_string(tap))) << tap;
        EXPECT_TRUE(showsTheScreen(picture)) << tap;
    }
}

TEST(DisplayFrame, ChangedRectsHoldEveryDifferentPixelInOneRectanglePerBandOfRows) {
    constexpr int kWidth = 40, kHeight = 60;
    std::vector<std::uint32_t> before(kWidth * kHeight, 0xffffffff);
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changed;  // (x, y)
        std::vector<DisplayFrame::PixelRect> rects;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one pixel", {{5, 7}}, {{5, 7, 1, 1}}},
        {"the first and the last pixel", {{0, 0}, {kWidth - 1, kHeight - 1}}, {{0, 0, 1, 1}, {39, 59, 1, 1}}},
        {"close rows share a band", {{3, 10}, {30, 10 + DisplayFrame::kRowGap}}, {{3, 10, 28, 9}}},
        {"rows further apart do not",
         {{3, 10}, {30, 11 + DisplayFrame::kRowGap}},
         {{3, 10, 1, 1}, {30, 11 + DisplayFrame::kRowGap, 1, 1}}},
    };
    for (const auto& c : cases) {
        auto after = before;
        for (const auto& [x, y] : c.changed) after[static_cast<std::size_t>(y * kWidth + x)] = 0xff000000;
        auto pixels = [](const std::vector<std::uint32_t>& p) {
            return DisplayFrame::Pixels{reinterpret_cast<const unsigned char*>(p.data()), kWidth, kHeight, kWidth * 4};
        };
        EXPECT_EQ(c.rects, DisplayFrame::changedRects(pixels(before), pixels(after))) << c.what;
    }
}

// A list scrolled either way by two rows, its rows apart by lines that stay
// where they were (so each row changes alone): the copies, applied in their
// order as the page applies them, leave only the rows that came into view to
// be sent as pictures.
TEST(DisplayFrame, CopiesOfAListScrolledEitherWayLeaveOnlyTheRowsThatCameIntoView) {
    constexpr int kWidth = 200, kRule = DisplayFrame::kRowGap + 4, kRow = 36 + kRule, kRows = 10;
    constexpr int kHeight = kRow * kRows, kShift = 2 * kRow;
    // Row `row`'s pixels: a pattern of its own over 36 lines, then a rule.
    auto listFrom = [](int firstRow) {
        std::vector<std::uint32_t> p(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int row = firstRow + y / kRow;
                const std::uint32_t hash = static_cast<std::uint32_t>(row * 7919 + (x / 3) * 104729 + (y % kRow) * 31);
                p[static_cast<std::size_t>(y * kWidth + x)] =
                    y % kRow >= 36 ? 0xffc8c6c6 : 0xff000000 | (hash * 2654435761u >> 8);
            }
        return p;
    };
    auto pixels = [](const std::vector<std::uint32_t>& p) {
        return DisplayFrame::Pixels{reinterpret_cast<const unsigned char*>(p.data()), kWidth, kHeight, kWidth * 4};
    };
    struct Case {
        const char* what;
        int firstBefore, firstAfter;
    };
    const Case cases[] = {{"scrolled down the list (rows move up)", 5, 7}, {"scrolled back up (rows move down)", 7, 5}};
    for (const auto& c : cases) {
        const auto before = listFrom(c.firstBefore), after = listFrom(c.firstAfter);
        const auto changed = DisplayFrame::changedRects(pixels(before), pixels(after));
        ASSERT_EQ(static_cast<std::size_t>(kRows), changed.size()) << c.what << ": each row changes alone";
        const auto copies = DisplayFrame::findCopies(pixels(before), pixels(after), changed);
        auto moved = before;
        DisplayFrame::applyCopies(reinterpret_cast<unsigned char*>(moved.data()), kWidth * 4, copies);
        std::int64_t left = 0;
        for (const auto& rect : DisplayFrame::changedRects(pixels(moved), pixels(after))) left += rect.area();
        EXPECT_LE(left, std::int64_t{kWidth} * kShift) << c.what;
    }
}

// The rectangles sent as parts: slivers close together go as one part, rows
// far apart stay apart, and a wide band does not swallow a column of slivers
// below it; every changed pixel lies in a part, and there are never more
// than kMostParts.
TEST(DisplayFrame, PartsJoinSliversThatLieCloseButNotRowsFarApart) {
    using DisplayFrame::PixelRect;
    auto column = [](int x, int width, int height, int count, int top = 0) {
        std::vector<PixelRect> rects;
        for (int i = 0; i < count; ++i) rects.push_back({x, top + 34 * i, width, height});
        return rects;
    };
    std::vector<PixelRect> scattered;
    for (int i = 0; i < 300; ++i) scattered.push_back({(i * 97) % 700, i * 5, 3 + i % 40, 2});
    auto bandThenColumn = column(770, 4, 26, 40, 20);
    bandThenColumn.insert(bandThenColumn.begin(), PixelRect{0, 0, 780, 12});
    struct Case {
        const char* what;
        std::vector<PixelRect> rects;
        std::size_t parts;  // 0: any number up to kMostParts
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"a column of labels sliding in", column(770, 10, 20, 48), 1},
        {"two rows of a list far apart", {{0, 0, 780, 30}, {0, 200, 780, 30}}, 2},
        {"a band above a column of slivers", bandThenColumn, 2},
        {"hundreds of scattered specks", scattered, 0},
    };
    for (const auto& c : cases) {
        const auto parts = DisplayFrame::partRects(c.rects);
        if (c.parts != 0) {
            EXPECT_EQ(c.parts, parts.size()) << c.what;
        }
        EXPECT_LE(parts.size(), DisplayFrame::kMostParts) << c.what;
        std::int64_t held = 0, sent = 0;
        for (const auto& rect : c.rects) {
            held += rect.area();
            const bool covered = std::any_of(parts.begin(), parts.end(), [&](const PixelRect& part) {
                return part.x <= rect.x && part.y <= rect.y && part.x + part.width >= rect.x + rect.width &&
                       part.y + part.height >= rect.y + rect.height;
            });
            EXPECT_TRUE(covered) << c.what << ": " << rect.x << "," << rect.y;
        }
        for (const auto& part : parts) sent += part.area();
        if (c.parts != 0) {
            EXPECT_LE(sent, 2 * held + DisplayFrame::kPartSlack * std::ssize(parts)) << c.what;
        }
    }
}

// Rectangles packed together come out as each packed alone would: the same
// bands, the same bytes, in the rectangles' order, whichever thread made them.
TEST(DisplayFrame, PartsPackedTogetherAreThoseOfEachRectangleAlone) {
    constexpr int kWidth = 300, kHeight = 700;
    std::vector<std::uint32_t> picture(kWidth * kHeight);
    // Stripes, a gradient and translucent pixels: neither flat nor alike.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture[static_cast<std::size_t>(y * kWidth + x)] =
                y >= 600 ? 0x80402010u : 0xff000000u | static_cast<std::uint32_t>((x * 7 + y / 3) & 0xff) << 8 |
                                             static_cast<std::uint32_t>((y % 13) * 19);
    const DisplayFrame::Pixels pixels{reinterpret_cast<const unsigned char*>(picture.data()), kWidth, kHeight,
                                      kWidth * 4};
    const std::vector<DisplayFrame::PixelRect> cases[] = {
        {},
        {{5, 7, 1, 1}},
        // Rows of a list, one tall enough for bands of its own, a translucent one.
        {{0, 0, kWidth, 40}, {0, 50, kWidth, 500}, {10, 560, 200, 30}, {0, 600, kWidth, 100}, {3, 3, 2, 2}},
    };
    for (const auto& rects : cases) {
        std::vector<DisplayFrame::Part> alone;
        for (const auto& rect : rects)
            for (auto& part : DisplayFrame::pngBands(pixels, rect)) alone.push_back(std::move(part));
        const auto together = DisplayFrame::pngParts(pixels, rects);
        ASSERT_EQ(alone.size(), together.size()) << rects.size() << " rectangles";
        for (std::size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(alone[i].rect, together[i].rect) << "part " << i;
            EXPECT_FALSE(together[i].png.empty()) << "part " << i;
            EXPECT_EQ(DisplayFrame::png(pixels, together[i].rect), together[i].png) << "part " << i;
        }
    }
    // The tall rectangle is cut in bands that tile it.
    const auto parts = DisplayFrame::pngParts(pixels, {{0, 50, kWidth, 500}});
    int rows = 0;
    for (const auto& part : parts) {
        EXPECT_EQ(50 + rows, part.rect.y);
        rows += part.rect.height;
    }
    EXPECT_EQ(500, rows);
}

}  // namespace

#include "platform/display/BrowserDisplay.h"

#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/display/DisplayFrame.h"
#include "platform/display/DisplayInput.h"
#include "platform/display/DisplayScreen.h"
#include "platform/display/WebFrames.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/animation/Animation.h"
#include "platform/ui/animation/Layer.h"
#include "platform/ui/animation/LayerDamage.h"
#include "platform/ui/animation/LiveAnimation.h"
#include "platform/ui/application/MainLoopDelay.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"

namespace {

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);
// How often a decoration that moves for ever (a hint's hand, the remote
// control's rings) is drawn while nothing else moves.
constexpr auto kDecorationInterval = std::chrono::microseconds(1000000 / 30);

// A server takes what descriptors the system lets it: the soft limit goes
// up to the hard one (its connections stay within their own bound below it).
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

struct BrowserDisplay::State : std::enable_shared_from_this<State> {
    DisplayServer server;
    DisplayInput input;
    std::shared_ptr<WebFrames> frames;
    // The picture's pixels for each point: the finest the screen is drawn
    // at, or the page's own display density when that is coarser.
    double scale = 2;
    double finestScale = 2;
    // Through the server's log, within its bound of lines.
    void log(const std::string& line) { server.log(line); }
    // Messages handed to the main thread and not taken yet, and whether the
    // connections' reading is paused for them (both under the lock).
    std::mutex pendingLock;
    std::size_t pendingMessages = 0;
    bool readingPaused = false;

    bool dirty = true;
    std::chrono::steady_clock::time_point lastFrame{};
    // When the screen was last drawn, whether or not it had changed: while
    // only an animation runs, it is drawn once a frame interval, not once a pass.
    std::chrono::steady_clock::time_point lastDrawn{};
    // Input handed to the main queue and not yet handled: the pass that
    // handles it follows at once, and draws what it changes.
    std::size_t inputWaiting = 0;
    // Since when a frame has waited for such input (none: not waiting).
    std::optional<std::chrono::steady_clock::time_point> waitingForInputSince;
    // A press, a release, a key or an edit was handled since the last
    // drawing: what it changed goes out as soon as the pass is done.
    bool inputToShow = false;
    // The picture of the last frame sent and the picture being drawn: the
    // next frame is drawn on the spare one where the layers changed
    // (LayerDamage), the rest taken from the last one. Then the two change
    // places.
    struct Canvas {
        cairo_surface_t* surface = nullptr;
        Canvas(int width, int height) : surface(newImageSurface(width, height)) {}
        ~Canvas() { cairo_surface_destroy(surface); }
        Canvas(const Canvas&) = delete;
        Canvas& operator=(const Canvas&) = delete;
        DisplayFrame::Pixels pixels() const {
            return {cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                    cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface)};
        }
    };
    std::shared_ptr<Canvas> current;
    std::shared_ptr<Canvas> spare;
    // Where the spare picture may differ from the current one (none: it is
    // not known): the boxes drawn anew on the current one when they changed
    // places. Only there is the spare one made the current one before a
    // frame is drawn on it, not the whole screen for each blink of a caret.
    std::optional<std::vector<Layer::PixelBox>> spareBehind;
    // Whether the page has the current picture (false: the next frame
    // stands alone).
    bool currentSent = false;
    LayerDamage damage;
    // The last frame's header without its elements and web frames, and
    // those two as JSON: a frame carries them only when they changed.
    std::string lastHeader;
    std::string lastElements;
    std::string lastWebFrames;
    // The elements and web frames as the screen was last read.
    std::string readElements;
    std::string readWebFrames;
    // Whether the screen may have changed since it was last read whole (its
    // layers walked, its elements and web frames read): anything but live
    // animations' steps ran since.
    bool screenStale = true;
    std::optional<nlohmann::json> lastLayoutFaults;
    // With MEMORANT_DISPLAY_VERIFY set, every picture drawn in part is
    // compared with the whole one; the mismatches so far.
    const bool verify = std::getenv("MEMORANT_DISPLAY_VERIFY") != nullptr;
    std::size_t redrawMismatches = 0;
    // The last picture with the copies of a frame applied, kept between
    // frames (a picture's worth of memory, not asked for anew each time).
    std::vector<unsigned char> moved;
    std::size_t framesSent = 0;
    // Whether the last frame sent said the screen was moving on its own.
    bool lastSentAnimating = false;

    // Whether only a decoration's animation moves the screen: a layer drawn
    // last time animates (LayerDamage::moving) while nothing waits on an end
    // (screenMoves). It is drawn while a page watches, at its own rate; its
    // frames say "decorating", so that a page tells them from a change.
    bool decorates() const { return damage.moving() && !screenMoves() && server.viewerCount() > 0; }

    // Server thread: hands the message to the main thread. Past a bound of
    // messages the main thread has not taken yet, the connections stop
    // reading until it has taken half of them: input waits in the sockets
    // and the browsers, none is dropped, and none gathers here.
    void received(std::string message) {
        bool paused = false;
        {
            std::lock_guard lock(pendingLock);
            if (++pendingMessages >= kMaxPendingMessages && !readingPaused) {
                readingPaused = paused = true;
                server.setReadingPaused(true);
            }
        }
        if (paused)
            log("Display: input comes faster than the app takes it; reading paused at " +
                std::to_string(kMaxPendingMessages) + " waiting messages");
        RunLoop::main().perform([weak = weak_from_this(), message = std::move(message)] {
            if (auto self = weak.lock()) self->handle(message);
        });
    }

    void handle(const std::string& text) {
        {
            std::lock_guard lock(pendingLock);
            if (--pendingMessages <= kMaxPendingMessages / 2 && readingPaused) {
                readingPaused = false;
                server.setReadingPaused(false);
            }
        }
        dirty = true;
        // Nesting is bounded as the text is read: nothing below walks a
        // value deeper than that.
        bool tooDeep = false;
        auto parsed = parseJSONWithinDepth(text, DisplayServer::kMaxMessageDepth, &tooDeep);
        std::string reason =
            tooDeep ? "nested deeper than " + std::to_string(DisplayServer::kMaxMessageDepth) : std::string("not JSON");
        if (parsed && parsed->is_object() && parsed->value("type", "") == "web" && frames) {
            if (frames->handle(*parsed, reason)) return;
        } else if (parsed && parsed->is_object() && parsed->value("type", "") == "density") {
            if (takeDensity(*parsed)) return;
            reason = "no density";
        } else if (parsed) {
            nlohmann::json message = std::move(*parsed);
            // A frame's script messages reach their handlers through the main
            // queue; input takes the same way so that a tap meets what a page
            // said before it (a choice marked, then Check tapped).
            ++inputWaiting;
            DispatchQueue::main().async([weak = weak_from_this(), message = std::move(message), text] {
                auto self = weak.lock();
                if (!self) return;
                --self->inputWaiting;
                self->dirty = true;
                if (showsAtOnce(message)) self->inputToShow = true;
                std::string why;
                if (!self->input.handle(message, why))
                    self->log("Display: ignored a message (" + why + "): " + escapedExcerpt(text, 120));
                // The page learns once a tap was answered, with what it
                // set off (a script for a card's page) before the frames.
                if (const auto tap = message.is_object() ? message.find("tap") : message.end();
                    self->frames && tap != message.end() && tap->is_string() && tap->get<std::string>().size() <= 100)
                    DispatchQueue::main().async(
                        [weak = std::weak_ptr<WebFrames>(self->frames), name = tap->get<std::string>()] {
                            if (auto frames = weak.lock()) frames->tapAnswered(name);
                        });
            });
            return;
        }
        log("Display: ignored a message (" + reason + "): " + escapedExcerpt(text, 120));
    }

    std::chrono::steady_clock::time_point nextDrawing() const;

    // A page's display density (its device pixels for each CSS pixel): the
    // picture is drawn with as many pixels for each point, whole ones, up to
    // the finest scale. A picture finer than the display is scaled down
    // there, and costs the square of the difference to draw, send and decode.
    // The newest page's density holds. False when there is no density.
    bool takeDensity(const nlohmann::json& message) {
        const auto found = message.find("scale");
        if (found == message.end() || !found->is_number()) return false;
        const double density = found->get<double>();
        if (!std::isfinite(density) || density <= 0) return false;
        scale = std::clamp(std::ceil(density - 1e-3), 1.0, finestScale);
        return true;
    }

    // Whether the input is one a person waits to see answered: a press, a
    // release, a key or an edit. A pointer's moves and the wheel's come in
    // streams and are drawn at the frame rate.
    static bool showsAtOnce(const nlohmann::json& message) {
        if (!message.is_object()) return false;
        const std::string type = message.value("type", "");
        if (type == "pointer") return message.value("phase", "") != "move";
        return type == "key" || type == "edit";
    }

    using Pixels = DisplayFrame::Pixels;

    // Whether the screen changes without input: an animation, a transition
    // or an animation's completion is under way.
    static bool screenMoves() {
        const double now = currentMediaTime();
        return now < Layer::animatingUntil() || mainLoopDelaysPending();
    }
    // Whether the pass that just ended left the app busy: it handled
    // something and queued more work on the main loop, which the next pass
    // does at once and which may change the screen (a screen just come up
    // queues the alert that says it cannot start). Such a frame says the
    // screen moves. (A timer is no such work: it waits for its time.)
    static bool busyAfter(bool handledSomething) { return handledSomething && RunLoop::main().hasPostedBlocks(); }

    static DisplayFrame::Pixels pixelsOf(const Image& image) {
        cairo_surface_t* surface = image.surface();
        return {cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface)};
    }

    static std::int64_t areaOf(const std::vector<DisplayFrame::PixelRect>& rects) {
        std::int64_t area = 0;
        for (const auto& rect : rects) area += rect.area();
        return area;
    }

    // The frame that stands alone: the whole picture. Reads only the
    // picture and header given, which nothing changes once drawn.
    static std::string wholeFrame(const Pixels& pixels, const std::string& header) {
        const DisplayFrame::PixelRect all{0, 0, pixels.width, pixels.height};
        return DisplayFrame::message(header, true, DisplayFrame::pngBands(pixels, all));
    }

    // A picture to draw the next frame on: the spare one, unless the server
    // still holds it for a page that may need it whole, or its size is not
    // the screen's.
    void prepareSpare(int width, int height) {
        if (!spare || spare.use_count() != 1 || spare->pixels().width != width || spare->pixels().height != height) {
            spare = std::make_shared<Canvas>(width, height);
            spareBehind.reset();
        }
    }

    // The object's JSON text with members added (their values JSON text).
    static std::string withMembers(const std::string& object,
                                   std::initializer_list<std::pair<const char*, const std::string*>> members) {
        std::string text = object.substr(0, object.rfind('}'));
        for (const auto& [name, value] : members) {
            if (!value) continue;
            if (text.find_first_not_of(" {") != std::string::npos) text += ',';
            text += '"';
            text += name;
            text += "\":";
            text += *value;
        }
        return text + "}";
    }

    // Compares the picture drawn in part with the screen drawn whole; a
    // difference is logged with where it lies.
    void verifyPicture(const Canvas& drawn, const std::vector<Layer::PixelBox>& boxes) {
        std::shared_ptr<Image> whole = DisplayScreen::render(scale);
        cairo_surface_flush(whole->surface());
        const Pixels expected = pixelsOf(*whole);
        const Pixels got = drawn.pixels();
        if (expected.width != got.width || expected.height != got.height) return;
        // The same screen drawn twice may round an antialiased edge one step
        // apart (the drawing library's fast paths): a difference is a
        // channel off by more than that.
        const auto channelsApart = [](const Pixels& a, const Pixels& b, int x, int y) {
            const auto* p = a.data + static_cast<std::size_t>(y) * a.stride + static_cast<std::size_t>(x) * 4;
            const auto* q = b.data + static_cast<std::size_t>(y) * b.stride + static_cast<std::size_t>(x) * 4;
            int most = 0;
            for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(int{p[c]} - int{q[c]}));
            return most;
        };
        std::vector<DisplayFrame::PixelRect> differ;
        for (const auto& rect : DisplayFrame::changedRects(expected, got)) {
            bool apart = false;
            for (int y = rect.y; !apart && y < rect.y + rect.height; ++y)
                for (int x = rect.x; !apart && x < rect.x + rect.width; ++x)
                    apart = channelsApart(expected, got, x, y) > 1;
            if (apart) differ.push_back(rect);
        }
        if (differ.empty()) return;
        ++redrawMismatches;
        std::string where;
        for (const auto& rect : differ)
            where += " " + std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
                     std::to_string(rect.x) + "+" + std::to_string(rect.y);
        // The first pixel that differs, both ways, and what was drawn anew.
        const auto& first = differ.front();
        const auto pixelAt = [](const Pixels& p, int x, int y) {
            std::uint32_t value;
            std::memcpy(&value, p.data + static_cast<std::size_t>(y) * p.stride + static_cast<std::size_t>(x) * 4, 4);
            char text[16];
            std::snprintf(text, sizeof text, "%08x", value);
            return std::string(text);
        };
        int x = first.x, y = first.y;
        [&] {
            for (y = first.y; y < first.y + first.height; ++y)
                for (x = first.x; x < first.x + first.width; ++x)
                    if (channelsApart(expected, got, x, y) > 1) return;
        }();
        std::string drawnAnew;
        for (const auto& box : boxes)
            drawnAnew += " " + std::to_string(box.x1 - box.x0) + "x" + std::to_string(box.y1 - box.y0) + "+" +
                         std::to_string(box.x0) + "+" + std::to_string(box.y0);
        log("Display: ERROR: a picture drawn in part differs from the whole one at" + where + " (at " +
            std::to_string(x) + "," + std::to_string(y) + " " + pixelAt(got, x, y) + " for " + pixelAt(expected, x, y) +
            "; drawn anew:" + (drawnAnew.empty() ? " nothing" : drawnAnew) + ")");
    }

    // Only the rectangles that changed since the last frame, when they are
    // under half the screen and the size is the same; else the whole picture.
    // False when nothing changed: the next pass may send at once.
    bool sendFrameIfChanged(bool busy, bool decorating, bool stepsAlone) {
        const Size size = Screen::main().bounds().size;
        const int width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
        const int height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
        // The damage found and the picture drawn show the same moment.
        std::optional<MediaTimeHold> hold(std::in_place);
        const bool sameSize = current && current->pixels().width == width && current->pixels().height == height;
        // (While native code waits on a page's answer the screen is not at
        // rest either: a popover may come with it.)
        const bool animating = busy || screenMoves() || (frames && frames->awaitsAnswers());
        // After nothing but live animations' steps on a screen at rest, only
        // the stepped layers' content changed: the screen is not read anew
        // (its layers walked, its elements and web frames read).
        const bool readAll =
            screenStale || !stepsAlone || !sameSize || animating || decorating || lastSentAnimating || damage.moving();
        std::optional<std::vector<Layer::PixelBox>> found;
        if (!readAll) found = damage.updateContent(LiveAnimation::takeSteppedLayers());
        const bool walked = !found;
        if (walked) {
            LiveAnimation::takeSteppedLayers();
            found = damage.update(DisplayScreen::damageRoots(), scale, width, height);
        }
        std::vector<Layer::PixelBox> boxes = std::move(*found);
        if (!sameSize) boxes = {{0, 0, width, height}};
        // Nothing to draw: the picture is the last one.
        const bool drawn = !boxes.empty();
        if (drawn) {
            prepareSpare(width, height);
            DisplayScreen::renderDamage(spare->surface, sameSize ? current->pixels().data : nullptr, scale, boxes,
                                        damage.generation(), spareBehind ? &*spareBehind : nullptr);
        }
        const std::shared_ptr<Canvas> picture = drawn ? spare : current;
        if (verify) verifyPicture(*picture, boxes);
        hold.reset();
        std::vector<DisplayFrame::PixelRect> areas;
        for (const auto& box : boxes) areas.push_back({box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0});

        nlohmann::json headerJSON{
            {"width", size.width}, {"height", size.height}, {"scale", scale}, {"animating", animating}};
        if (decorating) headerJSON["decorating"] = true;
        if (walked) lastLayoutFaults = DisplayScreen::layoutFaultsWhenChecked();
        if (lastLayoutFaults) headerJSON["layoutFaults"] = *lastLayoutFaults;
        if (verify) headerJSON["redrawMismatches"] = redrawMismatches;
        std::string header = headerJSON.dump();
        if (walked) {
            readElements = DisplayScreen::accessibleElements().dump();
            if (frames) readWebFrames = frames->state().dump();
            screenStale = false;
        }
        std::string elements = readElements;
        std::string webFrames = readWebFrames;
        const Pixels pixels = picture->pixels();
        // Where the new picture differs from the last one: within the damage.
        std::vector<DisplayFrame::PixelRect> changed;
        if (sameSize) changed = DisplayFrame::changedRectsWithin(current->pixels(), pixels, areas);
        const bool elementsChanged = elements != lastElements;
        const bool webFramesChanged = webFrames != lastWebFrames;
        if (sameSize && changed.empty() && header == lastHeader && !elementsChanged && !webFramesChanged && currentSent)
            return false;
        std::int64_t changedArea = areaOf(changed);
        const bool update = sameSize && currentSent;
        // Content that moved goes as copies of what the page has, and only
        // what they leave different as pictures; when that is much less.
        std::vector<DisplayFrame::Copy> copies;
        if (update) copies = DisplayFrame::findCopies(current->pixels(), pixels, changed);
        if (!copies.empty()) {
            const Pixels before = current->pixels();
            moved.assign(before.data, before.data + static_cast<std::size_t>(before.stride) *
                                                        static_cast<std::size_t>(before.height));
            DisplayFrame::applyCopies(moved.data(), before.stride, copies);
            auto left = DisplayFrame::changedRectsWithin({moved.data(), before.width, before.height, before.stride},
                                                         pixels, changed);
            if (const std::int64_t leftArea = areaOf(left); leftArea * 2 < changedArea) {
                changed = std::move(left);
                changedArea = leftArea;
            } else {
                copies.clear();
            }
        }
        const bool whole = !update || changedArea * 2 > std::int64_t{pixels.width} * pixels.height;
        if (whole) copies.clear();

        // A frame that stands alone carries the elements and the web frames;
        // an update, those that changed since the frame before.
        const std::string* webFramesMember = frames ? &webFrames : nullptr;
        std::string wholeHeader = withMembers(header, {{"elements", &elements}, {"webFrames", webFramesMember}});
        std::string frame;
        std::function<std::string()> makeWhole;
        if (whole) {
            frame = wholeFrame(pixels, wholeHeader);
        } else {
            std::vector<DisplayFrame::Part> parts = DisplayFrame::pngParts(pixels, DisplayFrame::partRects(changed));
            const std::string updateHeader =
                withMembers(header, {{"elements", elementsChanged ? &elements : nullptr},
                                     {"webFrames", webFramesChanged ? webFramesMember : nullptr}});
            frame = DisplayFrame::message(updateHeader, false, parts, copies);
            makeWhole = [canvas = picture, wholeHeader = std::move(wholeHeader)] {
                return wholeFrame(canvas->pixels(), wholeHeader);
            };
        }
        if (drawn) {
            std::swap(current, spare);
            spareBehind = boxes;
        }
        if (!sameSize) {
            spare.reset();
            spareBehind.reset();
        }
        if (frame.size() > kMaxFrameBytes) {
            log("Display: a frame of " + std::to_string(frame.size()) + " bytes is over the bound; not sent");
            // The next frame stands alone: no page has this one to update.
            currentSent = false;
            return true;
        }
        currentSent = true;
        lastHeader = std::move(header);
        lastElements = std::move(elements);
        lastWebFrames = std::move(webFrames);
        lastSentAnimating = animating;
        server.publishFrame(std::move(frame), std::move(makeWhole));
        ++framesSent;
        return true;
    }
};

BrowserDisplay::BrowserDisplay() : state_(std::make_shared<State>()) {}

BrowserDisplay::~BrowserDisplay() {
    if (state_->frames && PageEngine::current() == state_->frames) PageEngine::setCurrent(nullptr);
    state_->server.stop();
}

bool BrowserDisplay::start(const Options& options, Error* error) {
    state_->scale = options.scale;
    state_->finestScale = options.scale;
    raiseDescriptorLimit();
    DisplayServer::Options serverOptions;
    serverOptions.port = options.port;
    serverOptions.pageDirectory = options.pageDirectory.empty()
                                      ? stringByAppendingPathComponent(Bundle::main().resourcePath(), "display")
                                      : options.pageDirectory;
    // Web frames' messages carry card HTML, images inline included.
    serverOptions.maxMessageBytes = WebFrames::kSocketMessageBytes;
    std::weak_ptr<State> weak = state_;
    state_->server.setMessageHandler([weak](std::string message) {
        if (auto state = weak.lock()) state->received(std::move(message));
    });
    // A new page draws the newest frame; one is made if none was yet.
    state_->server.setConnectHandler([weak] {
        RunLoop::main().perform([weak] {
            if (auto state = weak.lock()) state->dirty = true;
        });
    });
    // A page that goes may have run the frames: the pages left choose again.
    state_->server.setDisconnectHandler([weak] {
        RunLoop::main().perform([weak] {
            if (auto state = weak.lock(); state && state->frames) {
                state->frames->pageLeft();
                state->dirty = true;
            }
        });
    });
    // Web views' pages run in frames of the page.
    auto engine = FileManager::defaultManager().contentsAtPath(
        stringByAppendingPathComponent(serverOptions.pageDirectory, "frame-engine.js"));
    state_->frames =
        std::make_shared<WebFrames>(engine ? stringFromData(*engine) : std::string(), [weak](const std::string& line) {
            if (auto state = weak.lock()) state->log(line);
        });
    state_->server.setRequestHandler([frames = std::weak_ptr<WebFrames>(state_->frames)](
                                         const std::string& target, const DisplayServer::Responder& respond) {
        auto engine = frames.lock();
        return engine && engine->serve(target, respond);
    });
    if (!state_->server.start(serverOptions, error)) return false;
    state_->frames->setPort(state_->server.port());
    PageEngine::setCurrent(state_->frames);
    return true;
}

DisplayServer& BrowserDisplay::server() {
    return state_->server;
}

void BrowserDisplay::setLogSink(DisplayServer::LogSink sink) {
    state_->server.setLogSink(std::move(sink));
}

// When the next drawing is due: a frame interval after the last frame; while
// only an animation runs, also a frame interval after the last drawing. What
// a press, a release, a key or an edit changed is due at once, however soon
// after the frame before (the press's own, when a release follows it
// quickly): the frame interval then runs from that frame, so that an
// animation the input started (a dismissal, a push) has its first motion an
// interval after it, and one frame an interval at most from there on.
std::chrono::steady_clock::time_point BrowserDisplay::State::nextDrawing() const {
    if (inputToShow) return {};
    const auto afterFrame = lastFrame + kFrameInterval;
    if (dirty) return afterFrame;
    return std::max(afterFrame, lastDrawn + (decorates() ? kDecorationInterval : kFrameInterval));
}

void BrowserDisplay::passEnded(bool handledSomething, bool stepsAlone) {
    State& state = *state_;
    if (handledSomething && !stepsAlone) state.screenStale = true;
    // Animations play: frames follow them until the last one ends, and one
    // more tells the page that the screen is still.
    state.dirty = state.dirty || handledSomething || state.lastSentAnimating;
    const bool animating = State::screenMoves();
    const bool decorating = !state.dirty && state.decorates();
    const auto now = std::chrono::steady_clock::now();
    if ((!state.dirty && !animating && !decorating) || now < state.nextDrawing()) return;
    // Input that the next pass handles is drawn with what it changes, not
    // first without it; for a frame interval at most, so that a stream of
    // input does not hold the screen back.
    if (state.inputWaiting > 0) {
        if (!state.waitingForInputSince) state.waitingForInputSince = now;
        if (now - *state.waitingForInputSince < kFrameInterval) return;
    }
    state.waitingForInputSince.reset();
    state.dirty = false;
    state.inputToShow = false;
    state.lastDrawn = now;
    // A pass that changed nothing on screen does not hold the next frame
    // back by a frame's interval.
    if (state.sendFrameIfChanged(state.busyAfter(handledSomething), decorating, stepsAlone)) state.lastFrame = now;
}

std::chrono::milliseconds BrowserDisplay::maximumWait(std::chrono::milliseconds wait) const {
    if (!state_->dirty && !State::screenMoves() && !state_->lastSentAnimating && !state_->decorates()) return wait;
    const auto due = state_->nextDrawing() - std::chrono::steady_clock::now();
    return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(due) + std::chrono::milliseconds(1),
                      std::chrono::milliseconds(1), wait);
}

std::size_t BrowserDisplay::framesSent() const {
    return state_->framesSent;
}

void BrowserDisplay::askPagesForWhatTheyHold() {
    if (!state_->frames) return;
    state_->frames->askForWhatPagesHold();
    // The ask goes with the next frame.
    state_->dirty = true;
    state_->screenStale = true;
}

bool BrowserDisplay::pagesHaveSaidAll() const {
    return !state_->frames || state_->server.viewerCount() == 0 || state_->frames->pagesHaveSaidAll();
}

#include "platform/ui/input/EventDispatcher.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/input/Touches.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/Window.h"

namespace {

// How far a finger may wander and still tap.
constexpr double kTapSlop = 10;
// How soon (seconds) and how near a second tap must follow the first to
// make a double tap.
constexpr double kDoubleTapInterval = 0.35;
constexpr double kDoubleTapSlop = 20;

// --- Hit-testing: the touched view and its ancestors ---

// The touched view and its ancestors up to the root, kept alive meanwhile.
std::vector<std::shared_ptr<View>> touchChain(View& root, Point point) {
    std::vector<std::shared_ptr<View>> chain;
    View* hit = root.hitTest(point);
    for (View* v = hit; v; v = v->superview()) {
        chain.push_back(v->shared_from_this());
        if (v == &root) break;
    }
    return chain;
}

bool mayBegin(GestureRecognizer& recognizer) {
    if (!recognizer.isEnabled() || !recognizer.canBegin()) return false;
    auto delegate = recognizer.delegate().lock();
    return !delegate || delegate->gestureRecognizerShouldBegin(recognizer);
}

bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
    auto da = a.delegate().lock();
    auto db = b.delegate().lock();
    return (da && da->shouldRecognizeSimultaneouslyWithGestureRecognizer(a, b)) ||
           (db && db->shouldRecognizeSimultaneouslyWithGestureRecognizer(b, a));
}

Point inWindow(const Window& window, Point point) {
    return {point.x - window.frame().origin.x, point.y - window.frame().origin.y};
}

Responder* focusedResponder() {
    auto window = Application::shared().keyWindow();
    return window ? window->firstResponder() : nullptr;
}

// A Cancel button the user sees in the view, enabled and taking touches.
Button* shownCancelButton(View& view) {
    if (view.isHidden() || view.alpha() <= 0 || !view.isUserInteractionEnabled()) return nullptr;
    if (auto button = dynamic_cast<Button*>(&view))
        return button->isEnabled() && button->currentTitle() == std::optional<std::string>("Cancel") ? button : nullptr;
    for (const auto& child : view.subviews())
        if (child)
            if (auto found = shownCancelButton(*child)) return found;
    return nullptr;
}

}  // namespace

// --- The finger's state machine ---

struct EventDispatcher::Finger {
    std::shared_ptr<Window> window;
    std::unique_ptr<TrackedTouch> touch;
    Point start, last;
    double startTime = 0, lastTime = 0;
    Point velocity;
    // Where the finger was over the last moments (sender's time in ms): the
    // velocity is taken over them, not over two moves that may have come
    // close together (a busy sender sends moves late, then at once).
    struct Sample {
        double time;
        Point point;
    };
    std::deque<Sample> recent;
    bool moved = false;

    // The pan the finger began once it left the tap slop: it follows the
    // finger (Changed on each move) until it lifts (Ended) or is cancelled.
    // Tried once per touch: a movement no recogniser takes pans nothing.
    std::shared_ptr<PanGestureRecognizer> pan;
    bool panTried = false;

    // A long-press recogniser under the finger: the timer begins it once the
    // finger has stayed down long enough; then it follows the finger.
    std::shared_ptr<LongPressGestureRecognizer> longPress;
    std::shared_ptr<Timer> longPressTimer;
    bool pressing = false;

    // The last lone tap, for a second one to make a double tap; and its
    // delivery to the view while a recogniser waits for that second tap.
    struct LastTap {
        std::weak_ptr<View> window;
        Point point;
        double time = 0;
    };
    std::optional<LastTap> lastTap;
    std::shared_ptr<Timer> heldTap;

    ~Finger() {
        stopLongPress();
        if (heldTap) heldTap->invalidate();
    }

    void down(const std::shared_ptr<Window>& target, Point point, double time) {
        cancel();
        window = target;
        if (!window) return;
        start = last = inWindow(*window, point);
        startTime = lastTime = time;
        velocity = {};
        recent.assign(1, Sample{time, start});
        moved = false;
        panTried = false;
        touch = std::make_unique<TrackedTouch>(*window, start);
        if (!touch->isTracking()) touch.reset();
        if (!touch) armLongPress();
    }

    static constexpr double kStillBeforeRelease = 0.1;
    static constexpr double kVelocitySpan = 0.1;

    void move(Point point, double time) {
        if (!window) return;
        const Point local = inWindow(*window, point);
        const bool changed = local != last;
        const double seconds = (time - lastTime) / 1000;
        if (changed) {
            recent.push_back({time, local});
            while (recent.size() > 2 && time - recent[1].time >= kVelocitySpan * 1000) recent.pop_front();
            if (const double span = (time - recent.front().time) / 1000; span > 0)
                velocity = {(local.x - recent.front().point.x) / span, (local.y - recent.front().point.y) / span};
            last = local;
            lastTime = time;
        } else if (seconds > kStillBeforeRelease) {
            // A finger that rested before it lifted lifts without speed; the
            // release's own event at the last point keeps the swipe's speed.
            velocity = {};
            lastTime = time;
            recent.assign(1, Sample{time, local});
        }
        moved = moved || std::hypot(local.x - start.x, local.y - start.y) > kTapSlop;
        if (touch) touch->moveTo(local);
        // A press the timer began while this movement was still on its way
        // (a busy main loop): by the sender's clock the finger had already
        // wandered, so the press is called off and the finger pans.
        if (pressing && time - startTime < longPress->minimumPressDuration() * 1000 &&
            std::hypot(local.x - start.x, local.y - start.y) > longPress->allowableMovement()) {
            longPress->setState(GestureRecognizerState::Cancelled);
            longPress->setState(GestureRecognizerState::Possible);
            stopLongPress();
        }
        if (pressing && changed) {
            longPress->setLocation(longPress->view()->convertPointFromView(local, window.get()));
            longPress->setState(GestureRecognizerState::Changed);
        } else if (!pressing && longPress &&
                   std::hypot(local.x - start.x, local.y - start.y) > longPress->allowableMovement()) {
            stopLongPress();
        }
        if (pan && !pan->isEnabled()) {
            // Its view stopped taking drags (a pager on its last page).
            endPan(GestureRecognizerState::Cancelled);
        } else if (pan) {
            if (changed) followPan(GestureRecognizerState::Changed);
        } else if (moved && !panTried && !touch && !pressing) {
            beginPan();
        }
    }

    // The recogniser that takes the movement so far begins where the finger
    // went down and at once follows it to where it is.
    void beginPan() {
        panTried = true;
        // A tap held back for a second one reaches its view before the drag.
        deliverHeldTap();
        if (!window) return;
        const Point translation{last.x - start.x, last.y - start.y};
        auto chosen = panRecognizer(*window, start, translation, velocity);
        if (!chosen) return;
        pan = std::move(chosen);
        pan->setState(GestureRecognizerState::Began);
        if (pan) followPan(GestureRecognizerState::Changed);
    }

    // Moves the pan to a state with the finger's translation, location and
    // velocity as they are now.
    void followPan(GestureRecognizerState state) {
        auto recognizer = pan;  // the actions may end the touch
        recognizer->setTranslation({last.x - start.x, last.y - start.y}, nullptr);
        recognizer->setVelocity(velocity);
        if (View* view = recognizer->view(); view && window)
            recognizer->setLocation(view->convertPointFromView(last, window.get()));
        recognizer->setState(state);
    }

    void endPan(GestureRecognizerState state) {
        if (!pan) return;
        followPan(state);
        if (auto recognizer = std::exchange(pan, nullptr)) recognizer->setState(GestureRecognizerState::Possible);
    }

    // `alone`: a tap that is one of its own (a key's activation), never
    // half of a double tap.
    void up(Point point, double time, bool alone) {
        if (!window) return;
        move(point, time);
        // The sender's clock says the finger stayed long enough even when the
        // main loop was too busy to notice in time.
        if (longPressTimer && longPressTimer->isValid() && time - startTime >= longPress->minimumPressDuration() * 1000)
            longPressTimer->fire();
        auto keep = window;
        if (pressing) {
            longPress->setState(GestureRecognizerState::Ended);
            longPress->setState(GestureRecognizerState::Possible);
        } else if (touch) {
            touch->end();
        } else if (pan) {
            endPan(GestureRecognizerState::Ended);
        } else if (!moved) {
            tapAt(*keep, time, alone);
        }
        stopLongPress();
        touch.reset();
        window.reset();
    }

    void cancel() {
        if (pressing) {
            longPress->setState(GestureRecognizerState::Cancelled);
            longPress->setState(GestureRecognizerState::Possible);
        }
        stopLongPress();
        endPan(GestureRecognizerState::Cancelled);
        if (touch) touch->cancel();
        touch.reset();
        window.reset();
    }

    void armLongPress() {
        longPress = longPressRecognizer(*window, start);
        if (!longPress) return;
        longPressTimer = Timer::scheduledTimer(longPress->minimumPressDuration(), false, [this](Timer&) {
            if (!window || !longPress || !longPress->view()) return;
            pressing = true;
            longPress->setLocation(longPress->view()->convertPointFromView(last, window.get()));
            longPress->setState(GestureRecognizerState::Began);
        });
    }

    void stopLongPress() {
        if (longPressTimer) longPressTimer->invalidate();
        longPressTimer.reset();
        longPress.reset();
        pressing = false;
    }

    // A lifted finger that stayed: the second of a double tap when it
    // follows a lone tap closely enough, else a tap that may begin one.
    void tapAt(Window& target, double time, bool alone) {
        if (alone) {
            deliverHeldTap();
            lastTap.reset();
            tap(target, start);
            return;
        }
        const bool second = lastTap && lastTap->window.lock().get() == &target &&
                            time - lastTap->time <= kDoubleTapInterval * 1000 &&
                            std::hypot(start.x - lastTap->point.x, start.y - lastTap->point.y) <= kDoubleTapSlop;
        if (second) {
            // The recogniser that held the first tap back has its second one.
            if (heldTap) heldTap->invalidate();
            lastTap.reset();
            tapInSeries(target, start, 2);
            return;
        }
        deliverHeldTap();
        lastTap = LastTap{target.weak_from_this(), start, time};
        if (!doubleTapDelaysTouches(target, start)) {
            tap(target, start);
            return;
        }
        tapInSeries(target, start, 1, TapReach::RecognizersOnly);
        heldTap = Timer::scheduledTimer(kDoubleTapInterval, false,
                                        [this, weak = target.weak_from_this(), point = start](Timer&) {
                                            lastTap.reset();
                                            if (auto held = weak.lock())
                                                tapInSeries(*held, point, 1, TapReach::ViewOnly);
                                        });
    }

    // A held-back tap goes to the view before anything that follows it.
    void deliverHeldTap() {
        if (auto held = heldTap) held->fire();
    }
};

EventDispatcher::EventDispatcher() : finger_(std::make_unique<Finger>()) {}

EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::touchDown(const std::shared_ptr<Window>& window, Point point, double time) {
    finger_->down(window, point, time);
}

void EventDispatcher::touchMoved(Point point, double time) {
    finger_->move(point, time);
}

void EventDispatcher::touchUp(Point point, double time, bool alone) {
    finger_->up(point, time, alone);
}

void EventDispatcher::touchCancelled() {
    finger_->cancel();
}

// --- Recognisers and controls ---

bool EventDispatcher::doubleTapDelaysTouches(View& root, Point point) {
    for (const auto& view : touchChain(root, point))
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto tapRecognizer = std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer);
            if (tapRecognizer && tapRecognizer->numberOfTapsRequired() == 2 &&
                tapRecognizer->numberOfTouchesRequired() == 1 && tapRecognizer->delaysTouchesBegan() &&
                mayBegin(*tapRecognizer))
                return true;
        }
    return false;
}

bool EventDispatcher::tapInSeries(View& root, Point point, std::int64_t taps, TapReach reach) {
    auto chain = touchChain(root, point);
    if (chain.empty()) return false;
    std::vector<std::shared_ptr<GestureRecognizer>> fired;
    bool cancelsTouches = false;
    // A text field under a single tap begins editing: the tap recognisers of
    // the views around it (a tap on the background that ends editing) do
    // not take that tap from it, as a field's own recognisers win on the
    // platform.
    std::size_t reachable = chain.size();
    if (taps == 1)
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (auto* field = dynamic_cast<TextField*>(chain[i].get()); field && field->isEnabled()) {
                reachable = i + 1;
                break;
            }
    for (std::size_t at = 0; at < reachable; ++at) {
        const auto& view = chain[at];
        if (reach == TapReach::ViewOnly) break;
        auto recognizers = view->gestureRecognizers();
        for (const auto& recognizer : recognizers) {
            auto tapRecognizer = std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer);
            if (!tapRecognizer || tapRecognizer->numberOfTapsRequired() != taps ||
                tapRecognizer->numberOfTouchesRequired() != 1)
                continue;
            bool allowed = true;
            for (const auto& other : fired) allowed = allowed && simultaneous(*other, *tapRecognizer);
            if (!allowed || !mayBegin(*tapRecognizer)) continue;
            tapRecognizer->setLocation(view->convertPointFromView(point, &root));
            tapRecognizer->setState(kGestureRecognizerStateRecognized);
            tapRecognizer->setState(GestureRecognizerState::Possible);
            cancelsTouches = cancelsTouches || tapRecognizer->cancelsTouchesInView();
            fired.push_back(tapRecognizer);
        }
    }
    if (cancelsTouches) return true;
    if (reach == TapReach::RecognizersOnly) return !fired.empty();
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (auto* control = dynamic_cast<Control*>(chain[i].get())) {
            if (!control->isEnabled()) break;
            control->performTapAtPoint(control->convertPointFromView(point, &root));
            return true;
        }
        if (auto* cell = dynamic_cast<TableViewCell*>(chain[i].get())) {
            auto* table = i + 1 < chain.size() ? dynamic_cast<TableView*>(chain[i + 1].get()) : nullptr;
            if (!table) continue;
            auto indexPath = table->indexPathForCell(*cell);
            return (indexPath && table->userTapRow(*indexPath)) || !fired.empty();
        }
    }
    return !fired.empty();
}

bool EventDispatcher::tap(View& root, Point point) {
    return tapInSeries(root, point, 1);
}

std::shared_ptr<LongPressGestureRecognizer> EventDispatcher::longPressRecognizer(View& root, Point point) {
    for (const auto& view : touchChain(root, point))
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto longPress = std::dynamic_pointer_cast<LongPressGestureRecognizer>(recognizer);
            if (!longPress) continue;
            longPress->setLocation(view->convertPointFromView(point, &root));
            if (mayBegin(*longPress)) return longPress;
        }
    return nullptr;
}

std::shared_ptr<PanGestureRecognizer> EventDispatcher::panRecognizer(View& root, Point start, Point translation,
                                                                     Point velocity) {
    for (const auto& view : touchChain(root, start)) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto panRecognizer = std::dynamic_pointer_cast<PanGestureRecognizer>(recognizer);
            if (!panRecognizer) continue;
            // Whether it begins may depend on where the finger started and goes.
            const Point startInView = view->convertPointFromView(start, &root);
            panRecognizer->setTranslation(translation, nullptr);
            panRecognizer->setVelocity(velocity);
            panRecognizer->setLocation({startInView.x + translation.x, startInView.y + translation.y});
            const bool begins = mayBegin(*panRecognizer);
            panRecognizer->setTranslation({0, 0}, nullptr);
            panRecognizer->setVelocity({0, 0});
            panRecognizer->setLocation(startInView);
            if (begins) return panRecognizer;
        }
    }
    return nullptr;
}

bool EventDispatcher::pan(View& root, Point start, Point translation, Point velocity, int steps) {
    auto chain = touchChain(root, start);  // kept alive while the pan runs
    auto recognizer = panRecognizer(root, start, translation, velocity);
    if (!recognizer) return false;
    const Point startInView = recognizer->locationInView(recognizer->view());
    recognizer->setState(GestureRecognizerState::Began);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        const Point t{translation.x * f, translation.y * f};
        recognizer->setTranslation(t, nullptr);
        recognizer->setLocation({startInView.x + t.x, startInView.y + t.y});
        recognizer->setState(GestureRecognizerState::Changed);
    }
    recognizer->setVelocity(velocity);
    recognizer->setState(GestureRecognizerState::Ended);
    recognizer->setState(GestureRecognizerState::Possible);
    return true;
}

void EventDispatcher::drag(PanGestureRecognizer& recognizer, Point start, Point translation, Point velocity,
                           int steps) {
    auto keep = recognizer.shared_from_this();
    recognizer.setTranslation({0, 0}, nullptr);
    recognizer.setVelocity({0, 0});
    recognizer.setLocation(start);
    recognizer.setState(GestureRecognizerState::Began);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        const Point t{translation.x * f, translation.y * f};
        recognizer.setTranslation(t, nullptr);
        recognizer.setLocation({start.x + t.x, start.y + t.y});
        recognizer.setState(GestureRecognizerState::Changed);
    }
    recognizer.setVelocity(velocity);
    recognizer.setState(GestureRecognizerState::Ended);
    recognizer.setState(GestureRecognizerState::Possible);
}

// --- Wheel and keys ---

void EventDispatcher::scroll(Window& window, Point point, Point delta) {
    View* hit = window.hitTest(inWindow(window, point));
    for (View* view = hit; view; view = view->superview()) {
        auto scrollView = dynamic_cast<ScrollView*>(view);
        if (!scrollView || !scrollView->isScrollEnabled()) continue;
        const EdgeInsets inset = scrollView->adjustedContentInset();
        const Size size = scrollView->bounds().size;
        const Size content = scrollView->contentSize();
        const double maxX = std::max(-inset.left, content.width + inset.right - size.width);
        const double maxY = std::max(-inset.top, content.height + inset.bottom - size.height);
        const Point offset = scrollView->contentOffset();
        scrollView->setContentOffset(
            {std::clamp(offset.x + delta.x, -inset.left, maxX), std::clamp(offset.y + delta.y, -inset.top, maxY)});
        return;
    }
}

bool EventDispatcher::editFocusedText(Range range, const std::string& text) {
    auto field = dynamic_cast<TextField*>(focusedResponder());
    if (!field) return false;
    const std::size_t units = field->text() ? utf16Length(*field->text()) : 0;
    const auto from = std::min(range.location, units);
    const auto count = std::min(range.length, units - from);
    field->replaceCharacters({from, count}, text);
    return true;
}

void EventDispatcher::keyPressed(const std::string& key) {
    Responder* responder = focusedResponder();
    if (auto field = dynamic_cast<TextField*>(responder)) {
        if (key == "Enter") field->returnKeyPressed();
    } else if (auto input = dynamic_cast<KeyInput*>(responder)) {
        if (key == "Enter")
            input->insertText("\n");
        else if (key == "Backspace")
            input->deleteBackward();
        else
            input->insertText(key);
    }
}

bool EventDispatcher::escape(const std::vector<std::shared_ptr<Window>>& windows) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto window = *it;
        const auto views = window->subviews();
        for (auto view = views.rbegin(); view != views.rend(); ++view)
            if (*view && (*view)->accessibilityPerformEscape()) return true;
        std::shared_ptr<ViewController> top;
        if (auto root = window->rootViewController())
            for (auto presented = root->presentedViewController(); presented;
                 presented = presented->presentedViewController())
                top = presented;
        if (top) return top->accessibilityPerformEscape();
        if (!window->rootViewController()) continue;
        if (Button* cancel = shownCancelButton(*window)) {
            cancel->sendActionsForControlEvents(ControlEventTouchUpInside);
            return true;
        }
        return false;
    }
    return false;
}

#include "platform/ui/views/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cairo.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/input/GestureRecognizer.h"

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    isWindow_ = true;
    layer().setHidden(true);
}

Window::~Window() {
    Application::shared().windowDidGoAway(*this);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    const bool visible = !isHidden();
    if (auto old = rootViewController_) {
        if (visible) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        rootViewController_.reset();
        if (visible) old->endAppearanceTransition();
    }
    rootViewController_ = std::move(controller);
    if (auto root = rootViewController_) {
        const auto& view = root->view();
        view->setFrame(bounds());
        if (visible) root->beginAppearanceTransition(true, false);
        insertSubview(view, 0);
        if (visible) root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    Application::shared().windowWillBecomeKey(*this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    auto keep = weak_from_this().lock();
    View::setHidden(hidden);
    if (!hidden) {
        Application::shared().windowDidShow(*this);
        if (rootViewController_) {
            rootViewController_->beginAppearanceTransition(true, false);
            rootViewController_->endAppearanceTransition();
        }
        scheduleLayout();
    } else {
        if (rootViewController_) {
            rootViewController_->beginAppearanceTransition(false, false);
            rootViewController_->endAppearanceTransition();
        }
        Application::shared().windowDidHide(*this);
    }
}

bool Window::setFirstResponder(Responder* responder) {
    if (responder == firstResponder_) return true;
    if (Responder* old = firstResponder_) {
        if (!old->canResignFirstResponder() || !old->resignFirstResponder()) return false;
        firstResponder_ = nullptr;
    }
    firstResponder_ = responder;
    return true;
}

void Window::clearFirstResponder(const Responder* responder) {
    if (firstResponder_ == responder) firstResponder_ = nullptr;
}

void Window::forgetFirstResponderIn(const View* view) {
    auto* current = dynamic_cast<View*>(firstResponder_);
    if (!current || !current->isDescendantOfView(view)) return;
    current->resignFirstResponder();
    firstResponder_ = nullptr;
}

namespace {
constexpr double kPresentedCornerRadius = 10;

// The colour a view shows at a point (its coordinates): that of the topmost
// view there with a background of its own.
std::optional<Color> colourAt(const View& view, Point point) {
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        const View& sub = **it;
        if (sub.isHidden() || sub.alpha() <= 0 || !sub.frame().contains(point)) continue;
        if (auto colour = colourAt(sub, view.convertPointToView(point, &sub))) return colour;
    }
    const auto background = view.backgroundColor();
    if (background && background->alpha() > 0) return background->withAlphaComponent(1);
    return std::nullopt;
}

// Dims the window around a presented box and lays the screen's background
// under the box, for a presented view that leaves parts of itself clear.
// While the box is shown nothing under the dimming takes a touch: a tap on
// it is a tap outside the box, which closes a popover (its presentation
// decides, and tells its delegate) and does nothing to a sheet.
class PresentationDimmingView : public View {
public:
    explicit PresentationDimmingView(const Rect& frame) : View(frame) {
        setBackgroundColor(Color::blackColor().withAlphaComponent(0.2));
        addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { tappedOutside(); }));
    }
    void setBox(const std::shared_ptr<View>& box) {
        box_ = box;
        drawnFor_ = box ? box->frame() : Rect();
        setNeedsDisplay();
    }
    // The backdrop follows the box where it moves.
    void followBox() {
        auto box = box_.lock();
        if (box && box->frame() != drawnFor_) setBox(box);
    }
    void drawRect(const Rect&) override {
        auto* context = GraphicsContext::current();
        auto box = box_.lock();
        if (!context || !box) return;
        Path backdrop;
        backdrop.addRoundedRect(box->frame(), kPresentedCornerRadius);
        context->setFillColor(Color::systemBackgroundColor());
        context->fillPath(backdrop);
    }

private:
    void tappedOutside() {
        auto box = box_.lock();
        ViewController* controller = box ? box->viewController() : nullptr;
        if (!controller) return;
        if (auto presentation = controller->presentationController()) presentation->dismissByUser(false);
    }

    std::weak_ptr<View> box_;
    Rect drawnFor_;
};

// The arrow of a popover, above its box: a triangle from the box's edge that
// faces the anchor to the anchor. It continues the box: it is painted with
// the pixels the box shows just inside that edge, so whatever the popover
// shows there (a menu's grey, a translucent bar's blurred material) runs on
// into the arrow and the two read as one shape. It reads what lies under it
// (that strip of the box with the triangle), so the screen draws it again
// whenever the box's edge beneath it changes.
//
// The view has no size: it draws in window coordinates past its bounds
// (layerContentExtent), takes no touch (a tap on the arrow is a tap beside
// the box, as on the dimming) and is no box of its own over a card page,
// whose hole for the popover takes in the arrow already.
class PopoverArrowView : public View {
public:
    // How far into the box the arrow reads, and where within that strip it
    // takes the box's pixels from.
    static constexpr double kStrip = 2;
    static constexpr double kSampleInset = 1.5;

    PopoverArrowView() : View(Rect()) {
        setUserInteractionEnabled(false);
        setBackgroundColor(std::nullopt);
    }

    // Points at the box's anchor when the box is a popover that has an
    // arrow; hidden otherwise.
    void setBox(const std::shared_ptr<View>& box) {
        box_ = box;
        drawnFor_ = box ? box->frame() : Rect();
        arrow_.reset();
        ViewController* controller = box ? box->viewController() : nullptr;
        auto* popover =
            controller ? dynamic_cast<PopoverPresentationController*>(controller->presentationController().get())
                       : nullptr;
        if (popover) arrow_ = popover->arrowForFrame(box->frame(), controller->traitCollection());
        setHidden(!arrow_);
        setNeedsDisplay();
    }
    // The arrow follows the box where it moves.
    void followBox() {
        auto box = box_.lock();
        if (box && box->frame() != drawnFor_) setBox(box);
    }

    // The triangle with the strip of the box it reads.
    std::optional<Rect> layerContentExtent(const Layer&) const override {
        if (!arrow_) return std::nullopt;
        const bool up = arrow_->direction == PopoverArrowDirectionUp;
        const double edge = arrow_->baseStart.y;
        const double top = up ? arrow_->tip.y : edge - kStrip;
        const double bottom = up ? edge + kStrip : arrow_->tip.y;
        return Rect(arrow_->baseStart.x, top, arrow_->baseEnd.x - arrow_->baseStart.x, bottom - top);
    }
    bool layerReadsBackdrop() const override { return !isHidden(); }

    void drawRect(const Rect&) override {
        auto* context = GraphicsContext::current();
        auto box = box_.lock();
        if (!context || !box || !arrow_) return;
        Path shape;
        shape.moveTo(arrow_->baseStart);
        shape.lineTo(arrow_->tip);
        shape.lineTo(arrow_->baseEnd);
        shape.closeSubpath();
        const bool up = arrow_->direction == PopoverArrowDirectionUp;
        const double sampleY = arrow_->baseStart.y + (up ? kSampleInset : -kSampleInset);
        if (paintWithRowAt(*context, shape, arrow_->baseStart.x, arrow_->baseEnd.x, sampleY)) return;
        // Drawn where nothing can be read back: the colour of the view that
        // shows at the edge.
        const Point edge{arrow_->tip.x - box->frame().minX(), arrow_->baseStart.y - box->frame().minY() +
                                                                   (up ? kSampleInset : -kSampleInset)};
        context->setFillColor(colourAt(*box, edge).value_or(Color::systemBackgroundColor()));
        context->fillPath(shape);
    }

private:
    // Fills the shape with the row of pixels drawn so far at `y` from `minX`
    // to `maxX` (window coordinates), stretched along the arrow's height.
    // False where the drawing does not go to pixels that can be read back
    // (or is rotated, or that row lies outside what is being drawn).
    bool paintWithRowAt(GraphicsContext& context, const Path& shape, double minX, double maxX, double y) {
        cairo_t* cr = context.cairo();
        cairo_surface_t* target = readableDrawnPixels(cr);
        if (!target) return false;
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        if (matrix.xx <= 0 || matrix.yy <= 0) return false;
        double clipLeft, clipTop, clipRight, clipBottom;
        cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
        if (y < clipTop || y >= clipBottom) return false;
        double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
        cairo_surface_get_device_scale(target, &scaleX, &scaleY);
        cairo_surface_get_device_offset(target, &offsetX, &offsetY);
        double startX = minX, startY = y, endX = maxX, endY = y;
        cairo_user_to_device(cr, &startX, &startY);
        cairo_user_to_device(cr, &endX, &endY);
        const int surfaceWidth = cairo_image_surface_get_width(target);
        const int surfaceHeight = cairo_image_surface_get_height(target);
        const int left = std::clamp(static_cast<int>(std::floor(startX * scaleX + offsetX)), 0, surfaceWidth);
        const int right = std::clamp(static_cast<int>(std::ceil(endX * scaleX + offsetX)), 0, surfaceWidth);
        const int row = static_cast<int>(std::floor(startY * scaleY + offsetY));
        if (right <= left || row < 0 || row >= surfaceHeight) return false;
        cairo_surface_flush(target);
        const int count = right - left;
        cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, count, 1);
        if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(pixels);
            return false;
        }
        cairo_surface_flush(pixels);
        std::memcpy(cairo_image_surface_get_data(pixels),
                    cairo_image_surface_get_data(target) +
                        static_cast<std::size_t>(row) * cairo_image_surface_get_stride(target) +
                        static_cast<std::size_t>(left) * 4,
                    static_cast<std::size_t>(count) * 4);
        cairo_surface_mark_dirty(pixels);
        // The pattern runs along the row's pixels from where they start in
        // window coordinates; every height takes the one row.
        double from = (left - offsetX) / scaleX, to = (right - offsetX) / scaleX, unused = startY;
        cairo_device_to_user(cr, &from, &unused);
        unused = startY;
        cairo_device_to_user(cr, &to, &unused);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixels);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_matrix_t toPattern;
        cairo_matrix_init(&toPattern, count / (to - from), 0, 0, 1, -from * count / (to - from), 0);
        cairo_pattern_set_matrix(pattern, &toPattern);
        cairo_save(cr);
        context.clipToPath(shape);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(pixels);
        return true;
    }

    std::weak_ptr<View> box_;
    Rect drawnFor_;
    std::optional<PopoverPresentationController::Arrow> arrow_;
};

// A presented controller's view that does not cover its window.
bool isPresentedBox(const View& view, const Rect& windowBounds) {
    ViewController* controller = view.viewController();
    return controller && controller->presentingViewController() && view.frame() != windowBounds;
}
}  // namespace

void Window::didAddSubview(View* subview) {
    std::erase(leaving_, subview);
    if (subview != dimmingView_.get() && subview != popoverArrowView_.get()) updatePresentationDimming();
}

void Window::willRemoveSubview(View* subview) {
    if (subview == dimmingView_.get() || subview == popoverArrowView_.get()) return;
    if (subview->layer().cornerRadius() == kPresentedCornerRadius && subview->viewController()) {
        subview->layer().setCornerRadius(0);
        subview->layer().setMasksToBounds(false);
    }
    // A view on its way out stays among the subviews while it leaves, and
    // what it does on leaving (a field in it resigning takes its input view
    // away) can ask for the dimming again: it counts as gone until then.
    std::erase_if(leaving_, [&](const View* view) {
        return std::none_of(subviews().begin(), subviews().end(), [&](const auto& s) { return s.get() == view; });
    });
    leaving_.push_back(subview);
    updatePresentationDimming();
}

void Window::layoutSubviews() {
    if (!dimmingView_) return;
    dimmingView_->setFrame(bounds());
    static_cast<PresentationDimmingView&>(*dimmingView_).followBox();
    if (popoverArrowView_) static_cast<PopoverArrowView&>(*popoverArrowView_).followBox();
}

void Window::updatePresentationDimming() {
    if (updatingDimming_) return;
    updatingDimming_ = true;
    std::shared_ptr<View> box;
    for (auto it = subviews().rbegin(); it != subviews().rend() && !box; ++it)
        if (std::find(leaving_.begin(), leaving_.end(), it->get()) == leaving_.end() && *it != dimmingView_ && isPresentedBox(**it, bounds())) box = *it;
    if (box) {
        if (!dimmingView_) dimmingView_ = std::make_shared<PresentationDimmingView>(bounds());
        static_cast<PresentationDimmingView&>(*dimmingView_).setBox(box);
        dimmingView_->setFrame(bounds());
        insertSubviewBelow(dimmingView_, box.get());
        if (!popoverArrowView_) popoverArrowView_ = std::make_shared<PopoverArrowView>();
        static_cast<PopoverArrowView&>(*popoverArrowView_).setBox(box);
        insertSubviewAbove(popoverArrowView_, box.get());
        if (box->layer().cornerRadius() == 0) {
            box->layer().setCornerRadius(kPresentedCornerRadius);
            box->layer().setMasksToBounds(true);
        }
    } else if (dimmingView_) {
        dimmingView_->removeFromSuperview();
        dimmingView_.reset();
        popoverArrowView_->removeFromSuperview();
        popoverArrowView_.reset();
    }
    updatingDimming_ = false;
}

void Window::scheduleLayout() {
    if (layoutScheduled_) return;
    std::weak_ptr<View> weak = weak_from_this();
    if (weak.expired()) return;  // still being made
    layoutScheduled_ = true;
    RunLoop::main().perform(std::vector<std::string>{RunLoop::kCommonModes}, [weak] {
        auto view = weak.lock();
        if (!view) return;
        auto* window = static_cast<Window*>(view.get());
        window->layoutScheduled_ = false;
        window->layoutIfNeeded();
    });
}

/*
 * Builds a two-wheel swatch picker in code inside a view loaded from an interface file, then in
 * awakeFromNib makes itself the picker's data source, delegate and tap-recognizer delegate, and
 * adds a label and an image beside the wheels. Wheel 0 shows foregroundColors, wheel 1
 * backgroundColors; selections and taps reach the owner through the three std::function members,
 * each checked for emptiness before it is called.
 */
#include "app/views/TextColorPickerView.h"

#include "platform/ui/animation/Layer.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/LayoutConstraint.h"

TextColorPickerView::TextColorPickerView(const Coder& coder) : View(coder) {
    // Created at the coder's bounds; layoutSubviews keeps it sized to the view afterwards.
    pickerView_ = std::make_shared<PickerView>(bounds());
    pickerView_->setAccessibilityLabel(std::string("Text Color"));
    addSubview(pickerView_);
}

void TextColorPickerView::awakeFromNib() {
    View::awakeFromNib();
    // shared_from_this needs the view to be owned by a shared_ptr by now; the picker keeps only
    // weak references back to it.
    auto self = std::static_pointer_cast<TextColorPickerView>(shared_from_this());
    // The interface file's connections.
    pickerView_->setDataSource(std::weak_ptr<PickerViewDataSource>(self));
    pickerView_->setDelegate(std::weak_ptr<PickerViewDelegate>(self));

    auto label = std::make_shared<Label>();
    label->setText("abc");
    label->setFont(Font::systemFont(16));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    pickerView_->addSubview(label);
    label_ = label;
    // The label sits vertically centred, 11 points in from the picker's leading edge.
    pickerView_->addConstraints({
        LayoutConstraint::constraintWithItem(label, LayoutAttribute::CenterY, LayoutRelation::Equal, pickerView_,
                                             LayoutAttribute::CenterY, 1, 0),
        LayoutConstraint::constraintWithItem(label, LayoutAttribute::Leading, LayoutRelation::Equal, pickerView_,
                                             LayoutAttribute::Leading, 1, 11),
    });

    auto imageView = std::make_shared<ImageView>(Image::named(kBackgroundColorImageName));
    imageView->setContentMode(ContentMode::Center);
    imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    pickerView_->addSubview(imageView);
    imageView_ = imageView;
    // A fixed 32 × 32 box, its trailing edge 8 points inside the picker's.
    imageView->addConstraints({
        LayoutConstraint::constraintWithItem(imageView, LayoutAttribute::Width, LayoutRelation::Equal, nullptr,
                                             LayoutAttribute::NotAnAttribute, 1, 32),
        LayoutConstraint::constraintWithItem(imageView, LayoutAttribute::Height, LayoutRelation::Equal, nullptr,
                                             LayoutAttribute::NotAnAttribute, 1, 32),
    });
    pickerView_->addConstraints({
        LayoutConstraint::constraintWithItem(imageView, LayoutAttribute::CenterY, LayoutRelation::Equal, pickerView_,
                                             LayoutAttribute::CenterY, 1, 0),
        LayoutConstraint::constraintWithItem(pickerView_, LayoutAttribute::Trailing, LayoutRelation::Equal, imageView,
                                             LayoutAttribute::Trailing, 1, 8),
    });

    std::weak_ptr<View> weak = self;
    // The handler holds the view weakly, so the recognizer the view owns does not keep it alive;
    // once the view is gone a tap does nothing.
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto view = std::static_pointer_cast<TextColorPickerView>(weak.lock()))
            view->pickerTappedWithTapRecognizer(recognizer);
    });
    tap->setDelegate(std::weak_ptr<GestureRecognizerDelegate>(self));
    addGestureRecognizer(tap);
}

void TextColorPickerView::layoutSubviews() {
    View::layoutSubviews();
    pickerView_->setFrame(bounds());
    const Rect picker = pickerView_->bounds();
    if (label_) {
        label_->sizeToFit();
        const Size size = label_->bounds().size;
        // Frames match the constraints: the label 11 points in and centred, the image a 32-point
        // square 8 points from the right edge.
        label_->setFrame(Rect(picker.minX() + 11, picker.midY() - size.height / 2, size.width, size.height));
    }
    if (imageView_) imageView_->setFrame(Rect(picker.maxX() - 8 - 32, picker.midY() - 16, 32, 32));
}

void TextColorPickerView::pickerTappedWithTapRecognizer(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizerState::Ended) return;
    const Rect b = pickerView_->bounds();
    const double rowHeight = colorViewSize.height;
    // The band is one row tall and centred: a 216-point picker is inset by (216 − 32) / 2 = 92 top
    // and bottom, leaving y 92 to 124, the selected row; only an ended tap inside it dismisses.
    const Rect band = b.insetBy(0, (b.size.height - rowHeight) / 2);
    if (band.contains(recognizer.locationInView(pickerView_.get())) && dismissPicker) dismissPicker();
}

std::int64_t TextColorPickerView::numberOfComponentsInPickerView(PickerView&) {
    return 2;
}

std::int64_t TextColorPickerView::numberOfRowsInComponent(PickerView&, std::int64_t component) {
    // Any component other than 0 counts as the background wheel.
    return static_cast<std::int64_t>(component == 0 ? foregroundColors_.size() : backgroundColors_.size());
}

std::optional<double> TextColorPickerView::rowHeightForComponent(PickerView&, std::int64_t) {
    return colorViewSize.height;
}

std::optional<double> TextColorPickerView::widthForComponent(PickerView&, std::int64_t) {
    return colorViewSize.width;
}

std::shared_ptr<View> TextColorPickerView::viewForRow(PickerView&, std::int64_t row, std::int64_t component,
                                                      std::shared_ptr<View> reusingView) {
    const auto& colors = component == 0 ? foregroundColors_ : backgroundColors_;
    // A reused swatch is cleared of layers first, since one that showed the no-colour triangle
    // would otherwise keep it.
    auto swatch = reusingView ? reusingView : std::make_shared<View>(Rect(Point{}, colorViewSize));
    // auto copies the list, so removing each layer does not change the list being walked.
    auto sublayers = swatch->layer().sublayers();
    for (auto& sublayer : sublayers) sublayer->removeFromSuperlayer();
    // An out-of-range row gets the cleared swatch unchanged.
    if (row < 0 || row >= static_cast<std::int64_t>(colors.size())) return swatch;
    const Color& color = colors[static_cast<std::size_t>(row)];
    // (The screen reader reads a swatch by its colour; the white one crossed is none.)
    swatch->setAccessibilityLabel(color.alpha() == 0 ? std::optional<std::string>("No Color") : std::nullopt);
    if (color.alpha() == 0) {
        // No colour: white, crossed by a black triangle over the upper left half.
        swatch->setBackgroundColor(Color::whiteColor());
        auto triangle = ShapeLayer::layer();
        triangle->setFrame(Rect(Point{}, colorViewSize));
        Path path;
        // The path (0, 32) → (0, 0) → (60, 0) closes along the diagonal, so the black covers the
        // half above it.
        path.moveTo({0, colorViewSize.height});
        path.lineTo({0, 0});
        path.lineTo({colorViewSize.width, 0});
        path.closeSubpath();
        triangle->setPath(path);
        triangle->setFillColor(Color::blackColor());
        swatch->layer().addSublayer(triangle);
    } else {
        swatch->setBackgroundColor(color);
    }
    return swatch;
}

void TextColorPickerView::didSelectRow(PickerView&, std::int64_t, std::int64_t component) {
    // The row is not passed on; each callback only says which wheel moved.
    if (component == 0 && foregroundColorChanged) foregroundColorChanged();
    if (component == 1 && backgroundColorChanged) backgroundColorChanged();
}

bool TextColorPickerView::shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) {
    // Always true, so this tap does not stop the picker's own gestures from recognising.
    return true;
}

/*
 * Builds the cover picker and drives it from opening to close. create() wires the picker, the
 * hidden field and the tap recogniser to one shared controller. present() turns both wheels to the
 * given style and makes the field first responder, so the picker shows in the keyboard's place.
 * Each wheel move builds a fresh FCCoverStyle from the rows under both wheels and sends it to the
 * delegate with the stored document URL. When the field's editing ends, the field and the
 * recogniser leave the container and the delegate is told the picker is done.
 */
#include "app/library/PickCoverStyleController.h"

#include "app/views/ColorAdditions.h"
#include "app/views/UIImagePDF.h"
#include "model/FCCoverStyle.h"
#include "platform/ui/input/TextInputAssistantItem.h"
#include "platform/ui/views/ImageView.h"

namespace {

// Component indices used by every data source call; any component other than 0 is treated as the
// icon wheel.
constexpr std::int64_t kColorComponent = 0;
constexpr std::int64_t kIconComponent = 1;

// Maps a failed lookup (FCNotFound) to row 0, so a style whose colour or icon is not in the lists
// opens on the first entry.
std::int64_t rowOrFirst(std::int64_t index) {
    return index == FCNotFound ? 0 : index;
}

}  // namespace

std::shared_ptr<PickCoverStyleController> PickCoverStyleController::create() {
    // Plain new because the constructor is private; the object must be owned by a shared_ptr
    // before self is handed out as data source and delegates below.
    std::shared_ptr<PickCoverStyleController> self(new PickCoverStyleController());
    self->pickerView_ = std::make_shared<PickerView>();
    self->pickerView_->setAccessibilityLabel(std::string("Cover Style"));
    self->pickerView_->setDataSource(self);
    self->pickerView_->setDelegate(self);

    self->helperTextField_ = std::make_shared<TextField>(Rect());
    self->helperTextField_->setTranslatesAutoresizingMaskIntoConstraints(false);
    self->helperTextField_->setInputView(self->pickerView_);
    // Emptying both button groups removes the shortcut bar that would otherwise sit above the
    // picker.
    self->helperTextField_->inputAssistantItem().setLeadingBarButtonGroups({});
    self->helperTextField_->inputAssistantItem().setTrailingBarButtonGroups({});
    self->helperTextField_->setDelegate(self);

    std::weak_ptr<PickCoverStyleController> weakSelf = self;
    // The recogniser is owned by the controller, so its action captures only a weak pointer; a tap
    // after the controller is gone does nothing.
    self->tapGestureRecognizer_ = std::make_shared<TapGestureRecognizer>([weakSelf](GestureRecognizer& recognizer) {
        if (auto strongSelf = weakSelf.lock()) strongSelf->handleTapToEndEditing(recognizer);
    });
    self->tapGestureRecognizer_->setCancelsTouchesInView(false);
    return self;
}

void PickCoverStyleController::present(const std::shared_ptr<View>& containerView, std::optional<URL> documentURL,
                                       const FCCoverStyle& coverStyle) {
    documentURL_ = std::move(documentURL);
    containerView_ = containerView;
    pickerView_->selectRow(rowOrFirst(FCCoverStyle::indexOfStartHexColor(coverStyle.startHexColor())), kColorComponent,
                           false);
    pickerView_->selectRow(rowOrFirst(FCCoverStyle::indexOfIconName(coverStyle.iconName())), kIconComponent, false);
    // The field joins the container before it is asked to become first responder, because the
    // request needs it to be in the view hierarchy.
    containerView->addSubview(helperTextField_);
    containerView->addGestureRecognizer(tapGestureRecognizer_);
    helperTextField_->becomeFirstResponder();
}

std::int64_t PickCoverStyleController::numberOfComponentsInPickerView(PickerView&) {
    return 2;
}

std::int64_t PickCoverStyleController::numberOfRowsInComponent(PickerView&, std::int64_t component) {
    return static_cast<std::int64_t>(component == kColorComponent ? FCCoverStyle::allHexColors().size()
                                                                  : FCCoverStyle::allIconNames().size());
}

std::optional<double> PickCoverStyleController::rowHeightForComponent(PickerView&, std::int64_t) {
    return kRowHeight;
}

std::shared_ptr<View> PickCoverStyleController::viewForRow(PickerView&, std::int64_t row, std::int64_t component,
                                                           std::shared_ptr<View>) {
    const auto index = static_cast<std::size_t>(row);
    if (component == kColorComponent) {
        auto swatch = std::make_shared<View>(Rect(Point(), kColorSwatchSize));
        // Each entry is a start/end colour pair; the swatch shows only the start colour.
        swatch->setBackgroundColor(twColorFromHexString(FCCoverStyle::allHexColors().at(index).first));
        return swatch;
    }
    const std::string name = FCCoverStyle::fileNameForIconName(FCCoverStyle::allIconNames().at(index)) + ".pdf";
    auto icon = std::make_shared<ImageView>(Rect(Point(), kIconSize));
    // If no PDF of that name loads, the row still gets an empty, tinted and labelled image view.
    if (auto image = imageWithPDFNamedFitSize(name, kIconSize))
        icon->setImage(image->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate));
    icon->setTintColor(Color::labelColor());
    icon->setContentMode(ContentMode::ScaleAspectFit);
    // Read by its name in words ("Light Bulb").
    std::string words;
    // Puts a space before each capital letter except a leading one, so "LightBulb" reads "Light
    // Bulb".
    for (const char c : FCCoverStyle::allIconNames().at(index)) {
        if (!words.empty() && c >= 'A' && c <= 'Z') words += ' ';
        words += c;
    }
    icon->setAccessibilityLabel(words);
    return icon;
}

void PickCoverStyleController::didSelectRow(PickerView& pickerView, std::int64_t, std::int64_t) {
    // Reads the selected row of both wheels rather than the row and component passed in, so the
    // style always holds both the current colour pair and the current icon.
    const auto& colors =
        FCCoverStyle::allHexColors().at(static_cast<std::size_t>(pickerView.selectedRowInComponent(kColorComponent)));
    auto style = std::make_shared<FCCoverStyle>();
    style->setIconName(
        FCCoverStyle::allIconNames().at(static_cast<std::size_t>(pickerView.selectedRowInComponent(kIconComponent))));
    style->setStartHexColor(colors.first);
    style->setEndHexColor(colors.second);
    // With no live delegate the new style is dropped.
    if (auto delegate = delegate_.lock()) delegate->pickCoverStyleController(*this, style, documentURL_);
}

void PickCoverStyleController::textFieldDidEndEditing(TextField&) {
    // The delegate may release its last reference in pickCoverStyleControllerDidFinish; this local
    // reference keeps the controller alive until the method returns.
    auto keep = shared_from_this();
    helperTextField_->removeFromSuperview();
    if (auto container = containerView_.lock()) container->removeGestureRecognizer(tapGestureRecognizer_.get());
    if (auto delegate = delegate_.lock()) delegate->pickCoverStyleControllerDidFinish(*this);
}

void PickCoverStyleController::handleTapToEndEditing(GestureRecognizer&) {
    // Forcing the end of editing triggers textFieldDidEndEditing, which does the teardown.
    helperTextField_->endEditing(true);
}

// The card editor's images (the source sheet, the photo picker, image
// files, storing them as attachments, pruning) and plain-text paste.
#include <cairo.h>

#include <cmath>

#include "app/cards/EditStudyCardViewController.h"
#include "app/cards/FCEditor.h"
#include "app/study/DeckChangeDelegate.h"
#include "model/FCCUniqueId.h"
#include "model/FCCard.h"
#include "model/FCCardImageSupport.h"
#include "model/TWLogger.h"
#include "model/TWStringAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageContext.h"
#include "platform/media/ImageDecoding.h"
#include "platform/pickers/DocumentMenuViewController.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/input/Pasteboard.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/text/RTFReader.h"
#include "umbrella/EditorWebView.h"

namespace {

// Looks the key up in the main bundle's Localizable table, with the English text passed as the
// default value.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

// Images wider than twice the page's largest display width are redrawn down to this width before
// they are stored (see downscaledImage).
constexpr double kStoredImageMaxWidth = 2 * EditStudyCardViewController::kImageMaxWidth;

}  // namespace

// --- The source sheet ---

void EditStudyCardViewController::insertPhoto(const std::shared_ptr<BarButtonItem>& sender) {
    // Without a button there is nothing to anchor the sheet to, so nothing happens.
    if (!sender) return;
    // A second tap on the photo button, while the sheet, another formatting pop-up or the picker
    // popover is still open, closes that instead of opening a new sheet.
    if (closeShownPopup()) {
        // Closing the source sheet abandons its placeholder.
        removeImagePlaceholder();
        return;
    }
    // Images go into a card being edited only.
    if (!presentationMode_.card() || !presentationMode_.isEditable() || !webView_) return;

    auto sheet =
        AlertController::alertControllerWithTitle(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    sheet->view()->setTintColor(Color(0, 0.47843137254901963, 1, 1));
    std::weak_ptr<EditStudyCardViewController> weakSelf = sharedSelf();
    std::weak_ptr<BarButtonItem> weakSender = sender;
    // Every action below runs through choice. The editor and the button are held weakly, so the
    // sheet's closures keep neither alive, and a tap after the editor is gone does nothing. Before
    // the action runs, the sheet is forgotten as the shown pop-up, since choosing an action
    // dismisses it. The button may be null by then.
    auto choice = [weakSelf, weakSender](
                      std::function<void(EditStudyCardViewController&, const std::shared_ptr<BarButtonItem>&)> then) {
        return [weakSelf, weakSender, then](AlertAction&) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->formattingOptionsPopupViewController_.reset();
            then(*self, weakSender.lock());
        };
    };
    // A source this machine does not have (no camera, no photo library) is
    // not offered: choosing it could only give nothing.
    if (ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary))
        sheet->addAction(AlertAction::actionWithTitle(
            localized("BrowsePhotos", "Browse Photos"), AlertActionStyle::Default,
            choice([](EditStudyCardViewController& self, const std::shared_ptr<BarButtonItem>& item) {
                self.showImagePicker(ImagePickerControllerSourceType::PhotoLibrary, item);
            })));
    if (ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera))
        sheet->addAction(AlertAction::actionWithTitle(
            localized("TakeAPicture", "Take a Picture"), AlertActionStyle::Default,
            choice([](EditStudyCardViewController& self, const std::shared_ptr<BarButtonItem>& item) {
                self.showImagePicker(ImagePickerControllerSourceType::Camera, item);
            })));
    // The document menu is offered with no availability check, so the sheet always has at least
    // this entry and Cancel.
    sheet->addAction(AlertAction::actionWithTitle(
        localized("PickPhotoFromDocumentPicker", "Insert from…"), AlertActionStyle::Default,
        choice([](EditStudyCardViewController& self, const std::shared_ptr<BarButtonItem>& item) {
            self.presentImageDocumentMenu(item);
        })));
    sheet->addAction(AlertAction::actionWithTitle(
        localized("Cancel", "Cancel"), AlertActionStyle::Cancel,
        choice([](EditStudyCardViewController& self, const std::shared_ptr<BarButtonItem>&) {
            self.removeImagePlaceholder();
        })));
    // On a tablet the sheet hangs from the photo button.
    if (traitCollection().userInterfaceIdiom == UserInterfaceIdiom::Pad)
        sheet->setModalPresentationStyle(ModalPresentationStyle::Popover);
    // The sheet is anchored to the button only when it has a popover presentation controller.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(sender);
    // A sheet dismissed by a tap outside takes its placeholder along.
    if (auto presentation = sheet->presentationController())
        presentation->setDelegate(std::weak_ptr<AdaptivePresentationControllerDelegate>(sharedSelf()));
    // The placeholder goes in before the sheet shows, marking where the image will land. The sheet
    // is recorded as the shown pop-up so that closeShownPopup and presentationControllerDidDismiss
    // can find it.
    insertImagePlaceholder();
    formattingOptionsPopupViewController_ = sheet;
    presentViewController(sheet, true);
}

// Puts a 10 by 10 img with the placeholder class and a fresh unique id into the page, and keeps
// the id. insertImage later replaces that element by its id, and withoutImagePlaceholder keeps it
// out of the card's stored HTML.
void EditStudyCardViewController::insertImagePlaceholder() {
    if (!webView_) return;
    // One placeholder at most: an earlier one still in the page goes first.
    removeImagePlaceholder();
    const std::string id = FCCUniqueId::makeUniqueId();
    temporaryImageInsertionPointMarkerId_ = id;
    FCEditor::make(*webView_)->insertHtmlSnippet("<img width=\"10\" height=\"10\" class=\"" +
                                                 std::string(kImagePlaceholderClass) + "\" id=\"" + id + "\">");
}

void EditStudyCardViewController::removeImagePlaceholder() {
    if (!temporaryImageInsertionPointMarkerId_) return;
    const std::string id = *temporaryImageInsertionPointMarkerId_;
    // Clearing the id before the page call makes a second call return at once. With no web view
    // left, only the id is forgotten.
    temporaryImageInsertionPointMarkerId_.reset();
    if (webView_) FCEditor::make(*webView_)->deleteInsertImagePlaceholderWithId(id);
}

void EditStudyCardViewController::abandonImageChoice() {
    // Acts only while an image choice is open, that is, while a placeholder id is held. Every step
    // after this check dismisses without animation.
    if (!temporaryImageInsertionPointMarkerId_) return;
    closePopupNow();
    if (auto picker = imagePickerPopoverViewController_) {
        imagePickerPopoverViewController_.reset();
        picker->dismissViewController(false);
    }
    // A picker shown over the editor (a document picker, or the photo
    // picker on a phone) goes too: what it would pick has no place left.
    if (auto shown = presentedViewController(); shown && !shown->isBeingDismissed()) dismissViewController(false);
    removeImagePlaceholder();
}

// --- Photo picker ---

void EditStudyCardViewController::showImagePicker(ImagePickerControllerSourceType sourceType,
                                                  const std::shared_ptr<BarButtonItem>& sender) {
    // If the source became unavailable after the sheet was built, no picker is shown, and the
    // placeholder it was meant to fill is removed.
    if (!ImagePickerController::isSourceTypeAvailable(sourceType)) {
        removeImagePlaceholder();
        return;
    }
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(sourceType);
    // Still images only, with no editing step, so the result normally carries the original image.
    picker->setMediaTypes({kUTTypeImage});
    picker->setAllowsEditing(false);
    picker->setDelegate(std::weak_ptr<ImagePickerControllerDelegate>(sharedSelf()));
    // On a tablet the picker is a popover on the button and is recorded. A second tap on the
    // button (closeShownPopup) or a tap outside (presentationControllerDidDismiss) can then close
    // it and drop the placeholder. Elsewhere the picker is presented without being recorded.
    if (traitCollection().userInterfaceIdiom == UserInterfaceIdiom::Pad) {
        picker->setModalPresentationStyle(ModalPresentationStyle::Popover);
        if (auto popover = picker->popoverPresentationController()) {
            popover->setBarButtonItem(sender);
            popover->setPermittedArrowDirections(PopoverArrowDirectionAny);
            popover->setDelegate(std::weak_ptr<AdaptivePresentationControllerDelegate>(sharedSelf()));
        }
        imagePickerPopoverViewController_ = picker;
    }
    presentViewController(picker, true);
}

// Dismissed with animation and forgotten as the popover. When the picker was never recorded, the
// reset has no effect.
void EditStudyCardViewController::dismissImagePicker(ImagePickerController& picker) {
    picker.dismissViewController(true);
    imagePickerPopoverViewController_.reset();
}

void EditStudyCardViewController::imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                                     const ImagePickerMediaInfo& info) {
    dismissImagePicker(picker);
    // An edited image is preferred when present, and any other media type inserts nothing. After a
    // successful insertImage the id is already cleared, so the removal after it does nothing. On
    // failure or another media type, that removal takes the placeholder out.
    if (info.mediaType == kUTTypeImage) insertImage(info.editedImage ? info.editedImage : info.originalImage);
    removeImagePlaceholder();
}

void EditStudyCardViewController::imagePickerControllerDidCancel(ImagePickerController& picker) {
    // The placeholder is removed first, then the picker is dismissed.
    removeImagePlaceholder();
    dismissImagePicker(picker);
}

// --- Image files ---

namespace {

// Hands the document menu's and picker's answers to the editor (held weakly).
class ImageDocumentMenuAnswers : public DocumentMenuDelegate, public DocumentPickerDelegate {
public:
    // The editor is kept weakly so that the answers, which the menu and picker hold, do not keep
    // the editor alive.
    explicit ImageDocumentMenuAnswers(std::weak_ptr<ViewController> editor) : editor_(std::move(editor)) {}

    void documentMenuDidPickDocumentPicker(DocumentMenuViewController&,
                                           const std::shared_ptr<DocumentPickerViewController>& picker) override {
        auto editor = this->editor();
        if (!editor) return;
        // The chosen picker gets these same answers as its delegate, through the weak self_, and
        // the editor presents it. With the editor gone, the picker is not shown.
        picker->setDelegate(self_);
        editor->presentViewController(picker, true);
    }
    void documentMenuWasCancelled(DocumentMenuViewController&) override {
        // Cancelling the menu is handled like cancelling the picker: the placeholder goes.
        if (auto editor = this->editor()) editor->documentPickerWasCancelled();
    }
    void documentPickerDidPickDocumentAtURL(DocumentPickerViewController&, const URL& url) override {
        if (auto editor = this->editor()) editor->documentPickerDidPickDocumentAtURL(url);
    }
    void documentPickerWasCancelled(DocumentPickerViewController&) override {
        if (auto editor = this->editor()) editor->documentPickerWasCancelled();
    }

    // Weak pointer to this object. presentImageDocumentMenu fills it in right after creation, so
    // the object can hand itself to the picker.
    std::weak_ptr<ImageDocumentMenuAnswers> self_;

private:
    // Null when the editor is gone or is not an EditStudyCardViewController.
    std::shared_ptr<EditStudyCardViewController> editor() const {
        return std::dynamic_pointer_cast<EditStudyCardViewController>(editor_.lock());
    }
    std::weak_ptr<ViewController> editor_;
};

}  // namespace

void EditStudyCardViewController::presentImageDocumentMenu(const std::shared_ptr<BarButtonItem>& sender) {
    // Image files of the supported types, picked from elsewhere; the answers
    // live as long as the menu and the picker hold them.
    auto answers = std::make_shared<ImageDocumentMenuAnswers>(weak_from_this());
    answers->self_ = answers;
    // The editor also keeps the latest answers, until the next menu replaces them.
    imageDocumentMenuAnswers_ = answers;
    // Import mode, limited to the image types FCCardImageSupport lists as supported.
    auto menu = std::make_shared<DocumentMenuViewController>(FCCardImageSupport::supportedImageTypes(),
                                                             DocumentPickerMode::Import);
    menu->setDelegate(std::static_pointer_cast<DocumentMenuDelegate>(answers));
    menu->setModalPresentationStyle(ModalPresentationStyle::Popover);
    if (auto popover = menu->popoverPresentationController()) {
        // Without a button, the popover hangs from the editor's view.
        if (sender)
            popover->setBarButtonItem(sender);
        else
            popover->setSourceView(view());
        // A tap outside the menu abandons the choice: the editor hears of it
        // and takes the placeholder out (presentationControllerDidDismiss).
        popover->setDelegate(std::weak_ptr<AdaptivePresentationControllerDelegate>(sharedSelf()));
    }
    // Shown, the menu is the pop-up a second tap on the photo button closes.
    std::weak_ptr<EditStudyCardViewController> weakSelf = sharedSelf();
    std::weak_ptr<ViewController> weakMenu = menu;
    // The menu is recorded only if it is still presented when the presentation completes, since it
    // may already have closed itself.
    presentViewController(menu, true, [weakSelf, weakMenu] {
        auto self = weakSelf.lock();
        auto shown = weakMenu.lock();
        if (self && shown && shown->presentingViewController()) self->formattingOptionsPopupViewController_ = shown;
    });
}

// Cancelling the document menu or the picker leaves no image, so the placeholder goes.
void EditStudyCardViewController::documentPickerWasCancelled() {
    removeImagePlaceholder();
}

void EditStudyCardViewController::documentPickerDidPickDocumentAtURL(const URL& url) {
    Error error;
    // The whole file is read, then decoded at scale 1.0 with at most kMaxImagePixels pixels. An
    // unreadable file, or data that does not decode, is only logged. The final removal does
    // nothing after a successful insertImage and clears the placeholder otherwise.
    auto data = FileManager::defaultManager().contentsAtPath(url.path(), &error);
    if (!data) {
        TWLogWarning("Error reading image: %s. Error: %s", url.description().c_str(), error.description().c_str());
    } else if (auto decoded = decodeImageData(*data, 1.0, kMaxImagePixels)) {
        insertImage(decoded->image);
    } else {
        TWLogWarning("Error reading image: %s. Error: not an image that can be shown", url.description().c_str());
    }
    removeImagePlaceholder();
}

// --- Storing an image ---

std::shared_ptr<Image> EditStudyCardViewController::downscaledImage(const std::shared_ptr<Image>& image) {
    // A null image gives null.
    if (!image) return nullptr;
    const Size size = image->size();
    // Images are never upscaled: one at or under the stored width comes back as the same object.
    if (size.width <= kStoredImageMaxWidth) return image;
    // The height keeps the aspect ratio. With W the stored width, an image 3W wide and 900 high
    // becomes W wide and 300 high.
    const double height = size.height * kStoredImageMaxWidth / size.width;
    // The new context is opaque only when the image's cairo surface is RGB24, which has no alpha.
    // Any other format, or no surface at all, keeps transparency.
    const bool opaque = image->surface() && cairo_image_surface_get_format(image->surface()) == CAIRO_FORMAT_RGB24;
    // Scale 1.0 makes pixels equal points. The context height is floored while the drawing uses
    // the exact height, so a fractional last row falls outside the context.
    beginImageContextWithOptions(Size(kStoredImageMaxWidth, std::floor(height)), opaque, 1.0);
    image->drawInRect(Rect(0, 0, kStoredImageMaxWidth, height));
    auto drawn = imageFromCurrentImageContext();
    endImageContext();
    return drawn;
}

void EditStudyCardViewController::insertImage(const std::shared_ptr<Image>& image) {
    // The image is downscaled, then encoded as JPEG at quality 1.0. If either step fails, the
    // placeholder goes and nothing is stored.
    auto scaled = downscaledImage(image);
    auto jpeg = scaled ? imageJPEGRepresentation(*scaled, 1.0) : std::nullopt;
    if (!scaled || !jpeg) {
        removeImagePlaceholder();
        return;
    }
    // With no placeholder or no page there is nowhere to put the image, so nothing is stored and
    // nothing else changes.
    if (!temporaryImageInsertionPointMarkerId_ || !webView_) return;
    auto card = presentationMode_.card();
    auto delegate = deckChangeDelegate();
    if (!delegate || !card) {
        // The page would show an image whose file nobody stores.
        TWLogWarning("The image cannot be stored: the editor has no change delegate");
        removeImagePlaceholder();
        return;
    }
    const std::string name = FCCUniqueId::makeUniqueId() + ".jpg";
    const std::string url = "card-attachment://" + name;
    // The file is handed to the change delegate before the page points at it.
    delegate->addNewImageAttachmentWithName(name, *jpeg, card);
    // The display size is derived from the pixel size and bounded by kImageMaxWidth. The page
    // script gets both sizes, display then native, and replaces the placeholder with this id by
    // the image.
    const auto shown = FCCardImageSupport::htmlImgActualSizeForNativeSize(
        FCCardImageSupport::Size{scaled->size().width, scaled->size().height}, kImageMaxWidth);
    webView_->evaluateJavaScript(
        "window.fcEditor.updateInsertImagePlaceholder('" + *temporaryImageInsertionPointMarkerId_ + "', '" + url +
        "', " + editorNumberText(shown.width) + ", " + editorNumberText(shown.height) + ", " +
        editorNumberText(scaled->size().width) + ", " + editorNumberText(scaled->size().height) + ")");
    // The placeholder is now used up, so later removeImagePlaceholder calls do nothing.
    temporaryImageInsertionPointMarkerId_.reset();
}

// --- Paste ---

void EditStudyCardViewController::pasteClean() {
    // Plain text is used before RTF, and RTF is reduced to plain text. Either way the text is
    // HTML-escaped before insertion. With neither type on the pasteboard, nothing happens.
    auto& board = Pasteboard::generalPasteboard();
    const bool hasText = board.containsPasteboardType(Pasteboard::kPlainTextType) ||
                         board.containsPasteboardType(Pasteboard::kUTF8PlainTextType);
    if (auto text = hasText ? board.string() : std::nullopt) {
        insertPlainText(twStringByEscapingHTML(*text));
    } else if (auto rtf = board.dataForPasteboardType(Pasteboard::kRTFType)) {
        auto plain = plainTextFromRTF(*rtf);
        // RTF that cannot be read pastes nothing.
        if (!plain) return;
        insertPlainText(twStringByEscapingHTML(*plain));
    }
}

void EditStudyCardViewController::insertPlainText(const std::string& text) {
    if (!webView_) return;
    // Apostrophes become &#39;. Line endings are then normalised before becoming breaks, CRLF
    // first: 'a\r\nb' becomes 'a\nb' and then 'a<br/>b'. Replacing lone \r first would turn that
    // pair into two breaks.
    std::string html = stringByReplacingOccurrences(text, "'", "&#39;");
    html = stringByReplacingOccurrences(html, "\r\n", "\n");
    html = stringByReplacingOccurrences(html, "\r", "\n");
    html = stringByReplacingOccurrences(html, "\n", "<br/>");
    FCEditor::make(*webView_)->insertHtmlSnippet(html);
}

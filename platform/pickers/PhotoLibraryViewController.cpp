/*
 * Shows the photo library as a table whose rows are fixed in paths_ when the view loads. A row
 * asks for its thumbnail when its cell is first made. requestThumbnail makes the thumbnail on a
 * background queue shared by all pickers and returns it to the main queue. There thumbnailArrived
 * records it in thumbnails_ and puts it into the row's cell if one is given. requested_ keeps a
 * path from being queued twice while its thumbnail is pending. thumbnails_ keeps every outcome,
 * including a null one for a file that yields no thumbnail. A tap finds the row's file in the
 * picker's current listing and picks it there.
 */
#include "platform/pickers/PhotoLibraryViewController.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/media/ImageDecoding.h"
#include "platform/pickers/ImagePickerController.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"

namespace {

// 56 + 8 = 64 points, leaving 4 points above and below the thumbnail.
constexpr double kRowHeight = PhotoLibraryViewController::kThumbnailSide + 8;

// One photo decoded at a time, for every picker: a library of large photos
// never holds more than one of them in memory.
DispatchQueue& thumbnailQueue() {
    // Created on first use and kept for the rest of the program.
    static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("org.memorant.photo-thumbnails");
    return *queue;
}

}  // namespace

PhotoLibraryViewController::PhotoLibraryViewController() {
    setTitle(std::string("Photos"));
}

std::shared_ptr<ImagePickerController> PhotoLibraryViewController::picker() const {
    // Null when the controller is not in a navigation stack, or the stack is not an
    // ImagePickerController.
    return std::dynamic_pointer_cast<ImagePickerController>(navigationController());
}

void PhotoLibraryViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The button's closure holds the controller weakly, so the controller, its bar button and the
    // closure do not keep one another alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
            // The cast holds because the weak pointer was taken from this object.
            auto self = std::static_pointer_cast<PhotoLibraryViewController>(weak.lock());
            if (!self) return;
            if (auto picker = self->picker()) picker->cancel();
        }));
    // The screen under the picker stays in place: nothing of it shows through.
    tableView()->setBackgroundColor(Color::systemBackgroundColor());
    tableView()->setRowHeight(kRowHeight);
    // Listed once; later changes to the folder show only if the view loads again.
    if (auto picker = this->picker()) paths_ = picker->photoPaths();
}

std::shared_ptr<Image> PhotoLibraryViewController::thumbnailForPath(const std::string& path) const {
    // Null both before a try and after a failed one; hasTriedThumbnailForPath tells the two apart.
    auto it = thumbnails_.find(path);
    return it == thumbnails_.end() ? nullptr : it->second;
}

std::shared_ptr<Image> PhotoLibraryViewController::makeThumbnail(const std::string& path, double scale) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    // The file size is checked before anything is read, so the bytes of a file that is too large
    // are never loaded. A stat error also gives no thumbnail.
    if (error || bytes > kMaxThumbnailFileBytes) return nullptr;
    auto data = FileManager::defaultManager().contentsAtPath(path);
    if (!data) return nullptr;
    // Uses the picker's pixel limit, so a thumbnail appears only for a photo the picker would
    // decode.
    auto decoded = decodeImageData(*data, 1.0, ImagePickerController::kMaxPhotoPixels);
    if (!decoded || !decoded->image) return nullptr;
    const Size size = decoded->image->size();
    if (size.width <= 0 || size.height <= 0) return nullptr;
    // The middle of the photo, filling the square.
    const double side = kThumbnailSide;
    // Aspect fill: for a 200×100 photo, fill = max(56/200, 56/100) = 0.56. The photo is drawn
    // 112×56 at x = -28, so its middle 56 points show.
    const double fill = std::max(side / size.width, side / size.height);
    const Rect drawn((side - size.width * fill) / 2, (side - size.height * fill) / 2, size.width * fill,
                     size.height * fill);
    auto image = decoded->image;
    // Rendered at the screen scale passed in, so the image is 56 × scale pixels on a side.
    return Image::render(Size{side, side}, scale, [&](GraphicsContext&) { image->drawInRect(drawn); });
}

void PhotoLibraryViewController::requestThumbnail(const std::string& path) {
    // thumbnails_ has no entry until the result arrives, so this map stops cells made in the
    // meantime from queuing the same file again. Entries are not removed, so a failed file is not
    // tried twice.
    if (requested_[path]) return;
    requested_[path] = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Read here on the main thread; the background block touches only its captured values.
    const double scale = Screen::main().scale();
    thumbnailQueue().async([weak, path, scale] {
        // Nobody looks any more: no need to decode.
        if (weak.expired()) return;
        // makeThumbnail is static and reads no member state, so it can run off the main thread.
        auto thumbnail = makeThumbnail(path, scale);
        DispatchQueue::main().async([weak, path, thumbnail = std::move(thumbnail)] {
            // Locked on the main queue; if the controller is gone by then, the result is dropped.
            if (auto self = std::static_pointer_cast<PhotoLibraryViewController>(weak.lock()))
                self->thumbnailArrived(path, thumbnail);
        });
    });
}

void PhotoLibraryViewController::thumbnailArrived(const std::string& path, std::shared_ptr<Image> thumbnail) {
    // Stored even when the row is gone or the view is unloaded, so a cell made later finds it.
    thumbnails_[path] = thumbnail;
    auto it = std::find(paths_.begin(), paths_.end(), path);
    if (it == paths_.end() || !isViewLoaded()) return;
    // The table has a single section, and the row is the path's position in paths_.
    const IndexPath indexPath{0, static_cast<std::int64_t>(it - paths_.begin())};
    // When the table gives no cell for the row, the next cellForRowAtIndexPath picks up the stored
    // result.
    if (auto cell = tableView()->cellForRowAtIndexPath(indexPath)) {
        if (thumbnail) {
            cell->imageView()->setImage(thumbnail);
            cell->imageView()->setAlpha(1);
        } else {
            // No picture of it: the symbol stays, dimmed.
            cell->imageView()->setAlpha(0.4);
        }
    }
}

std::int64_t PhotoLibraryViewController::numberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(paths_.size());
}

std::shared_ptr<TableViewCell> PhotoLibraryViewController::cellForRowAtIndexPath(TableView&,
                                                                                const IndexPath& indexPath) {
    // at() throws for a row outside paths_.
    const std::string& path = paths_.at(static_cast<std::size_t>(indexPath.row));
    // A new cell is made for every row that asks.
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::string("photo"));
    cell->textLabel()->setText(lastPathComponent(path));
    const bool tried = hasTriedThumbnailForPath(path);
    auto thumbnail = thumbnailForPath(path);
    cell->imageView()->setContentMode(ContentMode::ScaleAspectFit);
    cell->imageView()->setImage(thumbnail ? thumbnail : Image::systemImageNamed("photo"));
    // Dimmed only once a try has failed; while the thumbnail is pending the symbol shows at full
    // strength.
    cell->imageView()->setAlpha(tried && !thumbnail ? 0.4 : 1);
    if (!tried) requestThumbnail(path);
    return cell;
}

void PhotoLibraryViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto row = static_cast<std::size_t>(indexPath.row);
    auto picker = this->picker();
    if (!picker || row >= paths_.size()) return;
    // The photo shown in the row, wherever the library's order has put it since.
    const auto now = picker->photoPaths();
    auto it = std::find(now.begin(), now.end(), paths_[row]);
    // A file gone from the folder is not found, so nothing is picked and the picker stays open.
    if (it != now.end()) picker->pickPhotoAtIndex(static_cast<std::size_t>(it - now.begin()));
}

/*
 * Runs the photo picker over a folder of image files. The library folder is a static setting
 * shared by every picker and guarded by a mutex. photoPaths lists that folder, and
 * pickPhotoAtIndex decodes one file and hands it to the delegate. The root
 * PhotoLibraryViewController calls back into both.
 */
#include "platform/pickers/ImagePickerController.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/foundation/FileManager.h"
#include "platform/media/ImageDecoding.h"
#include "platform/pickers/PhotoLibraryViewController.h"
#include "platform/pickers/UserFolders.h"

namespace {

// Guards folder() so that the static setter, reset and lookup can run on different threads.
std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}
// Set by the program: a folder or none; unset: the user's pictures folder.
std::optional<std::optional<std::string>>& folder() {
    // Three states: empty means unset (the pictures folder is used), holding nullopt means no
    // library, holding a path means that folder.
    static std::optional<std::optional<std::string>> value;
    return value;
}

}  // namespace

// PhotoLibrary and SavedPhotosAlbum both depend on the same folder.
bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType sourceType) {
    if (sourceType == ImagePickerControllerSourceType::Camera) return false;
    return photoLibraryFolder().has_value();
}

void ImagePickerController::setPhotoLibraryFolder(std::optional<std::string> path) {
    std::lock_guard lock(folderMutex());
    // Passing nullopt stores an engaged value holding nullopt, which turns the library off. This
    // is unlike resetPhotoLibraryFolder.
    folder() = std::move(path);
}

void ImagePickerController::resetPhotoLibraryFolder() {
    std::lock_guard lock(folderMutex());
    folder().reset();
}

std::optional<std::string> ImagePickerController::photoLibraryFolder() {
    {
        std::lock_guard lock(folderMutex());
        // Copies the inner value, nullopt included, while still holding the lock.
        if (folder()) return *folder();
    }
    // Looked up after the lock is released, so the file system check does not hold the mutex.
    return UserFolders::picturesFolder();
}

ImagePickerController::ImagePickerController() : NavigationController(std::make_shared<PhotoLibraryViewController>()) {}

std::vector<std::string> ImagePickerController::photoPaths() const {
    std::vector<std::string> paths;
    auto library = photoLibraryFolder();
    if (!library) return paths;
    auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(*library);
    if (!names) return paths;
    // Sorted by byte order, so "Z.png" comes before "a.png". The same order is used when the view
    // lists and when a photo is picked.
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        if (name.empty() || name[0] == '.') continue;
        const std::string path = *library + "/" + name;
        std::error_code error;
        // is_directory follows links; on an error, such as a broken link, it gives false and the
        // entry is kept.
        if (std::filesystem::is_directory(path, error)) continue;
        paths.push_back(path);
    }
    return paths;
}

bool ImagePickerController::pickPhotoAtIndex(std::size_t index) {
    // Lists the folder again, so the index refers to the folder as it is now.
    const auto paths = photoPaths();
    if (index >= paths.size()) return false;
    ImagePickerMediaInfo info;
    info.mediaType = kUTTypeImage;
    if (auto data = FileManager::defaultManager().contentsAtPath(paths[index]))
        if (auto decoded = decodeImageData(*data, 1.0, kMaxPhotoPixels)) info.originalImage = decoded->image;
    // The delegate is held weakly; if it is gone nobody hears of the pick, yet the call still
    // returns true.
    if (auto receiver = delegate()) receiver->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    return true;
}

void ImagePickerController::cancel() {
    if (auto receiver = delegate()) receiver->imagePickerControllerDidCancel(*this);
}

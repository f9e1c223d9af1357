#include "platform/foundation/FileThumbnails.h"

#include <string>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/FileManager.h"

namespace {

std::string thumbnailStorePathForURL(const URL& url) {
    return AppContainer::cachesDirectory() + "/DocumentThumbnails/" + hexString(md5Digest(url.path())) + ".png";
}

// The same path for reading: the folders are not made on the way (the deck
// list looks up the thumbnail of every deck it shows).
std::string thumbnailReadPathForURL(const URL& url) {
    return AppContainer::root() + "/Library/Caches/DocumentThumbnails/" + hexString(md5Digest(url.path())) + ".png";
}

}  // namespace

namespace FileThumbnails {

std::optional<Data> thumbnailDataForFileAtURL(const URL& url) {
    return dataWithContentsOfFile(thumbnailReadPathForURL(url));
}

void storeThumbnailForFileAtURL(const Data& png, const URL& url) {
    auto& fm = FileManager::defaultManager();
    std::string path = thumbnailStorePathForURL(url);
    fm.createDirectoryAtPath(URL::fileURLWithPath(path).URLByDeletingLastPathComponent().path(), true);
    writeDataAtomically(png, path);
}

}  // namespace FileThumbnails

#pragma once

// Thumbnails kept with a file: the 1024 x 1024 picture a document's save
// stores for its file, read back by whoever lists the file (a document, the
// cloud container's promised items). The file system gives no room for an
// image in a file's extended attributes, so they are kept in the caches
// folder, one PNG per file path; a thumbnail does not follow a renamed file.

#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

// Dictionary of thumbnails by size key; values are PNG data.
inline constexpr const char* DocumentThumbnailDictionaryKey = "NSURLThumbnailDictionaryKey";
inline constexpr const char* DocumentThumbnail1024x1024SizeKey = "NSThumbnail1024x1024SizeKey";

namespace FileThumbnails {

// The thumbnail stored for the file (PNG data), nullopt when there is none.
std::optional<Data> thumbnailDataForFileAtURL(const URL& url);
// Keeps the thumbnail for the file, replacing the one it had.
void storeThumbnailForFileAtURL(const Data& png, const URL& url);

}  // namespace FileThumbnails

/*
 * Turns PDF pages into bitmaps at a requested size and caches them as PNG files under the caches
 * folder, with an optional process-wide map in memory on top. Size helpers derive the pixel size
 * from the page's media box. The URL path checks memory, then disk, then renders through PDFView
 * and writes the PNG; the data path checks disk only. Named and file variants resolve a bundle
 * resource or a path first.
 */
#include "app/views/UIImagePDF.h"

#include <cmath>
#include <map>
#include <mutex>

#include "app/views/PDFView.h"
#include "model/FCDigest.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"
#include "platform/media/BitmapContext.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/Image.h"

namespace {

// One map shared by all threads under the mutex; images stays null until caching is first enabled,
// and disabling keeps the map, so re-enabling brings its entries back.
struct MemoryCache {
    std::mutex mutex;
    bool enabled = false;
    std::unique_ptr<std::map<std::string, std::shared_ptr<Image>>> images;
};

MemoryCache& memoryCache() {
    // Allocated once and never freed, so it outlives static destruction at exit.
    static MemoryCache* cache = new MemoryCache;
    return *cache;
}

std::shared_ptr<Image> memoryCachedImage(const std::string& path) {
    auto& cache = memoryCache();
    std::lock_guard lock(cache.mutex);
    if (!cache.enabled || !cache.images) return nullptr;
    auto it = cache.images->find(path);
    return it == cache.images->end() ? nullptr : it->second;
}

void storeInMemoryCache(const std::string& path, const std::shared_ptr<Image>& image) {
    auto& cache = memoryCache();
    std::lock_guard lock(cache.mutex);
    // Null images are not stored, and nothing is stored while disabled.
    if (cache.enabled && cache.images && image) (*cache.images)[path] = image;
}

std::string cacheDirectory() {
    std::string dir = stringWithFormat("%@/__PDF_CACHE__", AppContainer::cachesDirectory());
    // Made on each call before the path is used, so a cleared caches folder is rebuilt.
    FileManager::defaultManager().createDirectoryAtPath(dir, true);
    return dir;
}

std::string pixelSizeText(Size size, double scaleFactor) {
    // Keys use pixels, not points: 100 × 50 at scale 2 is described as 200 × 100.
    return describe(Size{size.width * scaleFactor, size.height * scaleFactor});
}

// A readable cache file, or nullptr; an unreadable one (cut short by a crash
// while it was written by an older version, say) is rendered again.
std::shared_ptr<Image> cachedImage(const std::string& path, double scale) {
    if (!FileManager::defaultManager().fileExistsAtPath(path)) return nullptr;
    auto data = dataWithContentsOfFile(path);
    return data ? Image::imageWithData(*data, scale) : nullptr;
}

std::shared_ptr<Image> renderAndCache(const std::optional<URL>& url, const std::optional<Data>& data, Size size,
                                      double scale, std::int64_t page, const std::string& path) {
    BitmapContext context(size, scale);
    // The bitmap is the requested size in points at the given scale, and the page is stretched to
    // fill it.
    PDFView::renderIntoContext(context.context(), url, data, size, page);
    auto image = context.makeImage();
    // Written beside and renamed: a cache file is whole or absent. Failures
    // only cost a later render.
    if (auto png = imagePNGRepresentation(*image)) writeDataAtomically(*png, path);
    return image;
}

std::optional<Size> mediaBoxSize(const std::optional<URL>& url, std::int64_t page) {
    auto box = PDFView::mediaRectForURL(url, page);
    if (!box) return std::nullopt;
    return box->size;
}

// Rounds to float precision before the ceiling, so a quotient such as 100.0000001 becomes 100
// rather than 101.
float ceil32(double value) { return std::ceil(static_cast<float>(value)); }

}  // namespace

Size pdfSizeToFit(Size box, Size target) {
    // Scales by the larger ratio so both sides fit: a 612 × 792 box into 100 × 100 gives r = 7.92,
    // about 77.3 × 100, then 78 × 100.
    const float r = std::max(static_cast<float>(box.width / target.width), static_cast<float>(box.height / target.height));
    return {ceil32(box.width / r), ceil32(box.height / r)};
}

// Keeps the box's aspect: a 612 × 792 box at width 306 gets height 396.
Size pdfSizeAtWidth(Size box, double width) { return {width, ceil32(width / (box.width / box.height))}; }

// Width from height by the same aspect: height 396 gives width 306.
Size pdfSizeAtHeight(Size box, double height) { return {ceil32(box.width / box.height * height), height}; }

void setShouldCacheInMemory(bool shouldCache) {
    auto& cache = memoryCache();
    std::lock_guard lock(cache.mutex);
    cache.enabled = shouldCache;
    if (shouldCache && !cache.images) cache.images = std::make_unique<std::map<std::string, std::shared_ptr<Image>>>();
}

std::string cacheFilenameForData(const Data& data, Size size, double scaleFactor, std::int64_t page) {
    // The data's own digest, the pixel size and the page make the key; hashing the key again gives
    // a fixed-length file name.
    std::string key = stringWithFormat("%@ - %@ - %d", MD5(data), pixelSizeText(size, scaleFactor),
                                       static_cast<int>(page));
    return stringWithFormat("%@/%@.png", cacheDirectory(), MD5(std::string_view(key)));
}

std::string cacheFilenameForURL(const URL& url, Size size, double scaleFactor, std::int64_t page) {
    std::string fileSize, modificationDate;
    // Without attributes, size and date stay empty and the key rests on name, pixel size and page.
    if (auto attributes = FileManager::defaultManager().attributesOfItemAtPath(url.path())) {
        fileSize = stringWithFormat("%llu", static_cast<unsigned long long>(attributes->size));
        modificationDate = attributes->modificationDate.description();
    }
    // With size and modification date in the key, a rewritten file gets a new name rather than a
    // stale image; the old files stay on disk.
    std::string key = stringWithFormat("%@ - %@ - %@ - %@ - %d", url.lastPathComponent(), fileSize,
                                       modificationDate, pixelSizeText(size, scaleFactor), static_cast<int>(page));
    return stringWithFormat("%@/%@.png", cacheDirectory(), MD5(std::string_view(key)));
}

std::shared_ptr<Image> imageWithPDFURLAtSize(const std::optional<URL>& url, Size size, std::int64_t page) {
    if (!url) return nullptr;
    // The screen scale is in the key, so each scale has its own files.
    const double scale = Screen::main().scale();
    const std::string path = cacheFilenameForURL(*url, size, scale, page);
    // Memory first, then the PNG file, then a render; whatever is found is put in memory, which
    // does nothing while disabled.
    if (auto image = memoryCachedImage(path)) return image;
    auto image = cachedImage(path, scale);
    if (!image) image = renderAndCache(url, std::nullopt, size, scale, page, path);
    storeInMemoryCache(path, image);
    return image;
}

std::shared_ptr<Image> imageWithPDFData(const Data& data, Size size, std::int64_t page) {
    const double scale = Screen::main().scale();
    const std::string path = cacheFilenameForData(data, size, scale, page);
    // The memory cache is neither consulted nor filled here.
    if (auto image = cachedImage(path, scale)) return image;
    return renderAndCache(std::nullopt, data, size, scale, page, path);
}

std::shared_ptr<Image> imageWithPDFURLFitSize(const std::optional<URL>& url, Size size, std::int64_t page) {
    // A missing URL, document or page yields null before any cache lookup.
    auto box = mediaBoxSize(url, page);
    if (!box) return nullptr;
    return imageWithPDFURLAtSize(url, pdfSizeToFit(*box, size), page);
}

std::shared_ptr<Image> imageWithPDFURLAtWidth(const std::optional<URL>& url, double width, std::int64_t page) {
    auto box = mediaBoxSize(url, page);
    if (!box) return nullptr;
    return imageWithPDFURLAtSize(url, pdfSizeAtWidth(*box, width), page);
}

std::shared_ptr<Image> imageWithPDFURLAtHeight(const std::optional<URL>& url, double height, std::int64_t page) {
    auto box = mediaBoxSize(url, page);
    if (!box) return nullptr;
    return imageWithPDFURLAtSize(url, pdfSizeAtHeight(*box, height), page);
}

std::shared_ptr<Image> originalSizeImageWithPDFURL(const std::optional<URL>& url, std::int64_t page) {
    auto box = mediaBoxSize(url, page);
    if (!box) return nullptr;
    return imageWithPDFURLAtSize(url, *box, page);
}

std::shared_ptr<Image> originalSizeImageWithPDFData(const Data& data) {
    // Always page 1 of the data.
    auto box = PDFView::mediaRectForData(data, 1);
    if (!box) return nullptr;
    return imageWithPDFData(data, box->size, 1);
}

std::shared_ptr<Image> imageWithPDFNamedAtSize(const std::string& name, Size size, std::int64_t page) {
    return imageWithPDFURLAtSize(PDFView::resourceURLForName(name), size, page);
}

std::shared_ptr<Image> imageWithPDFNamedAtWidth(const std::string& name, double width, std::int64_t page) {
    return imageWithPDFURLAtWidth(PDFView::resourceURLForName(name), width, page);
}

std::shared_ptr<Image> imageWithPDFNamedAtHeight(const std::string& name, double height, std::int64_t page) {
    return imageWithPDFURLAtHeight(PDFView::resourceURLForName(name), height, page);
}

std::shared_ptr<Image> imageWithPDFNamedFitSize(const std::string& name, Size size, std::int64_t page) {
    return imageWithPDFURLFitSize(PDFView::resourceURLForName(name), size, page);
}

std::shared_ptr<Image> originalSizeImageWithPDFNamed(const std::string& name, std::int64_t page) {
    return originalSizeImageWithPDFURL(PDFView::resourceURLForName(name), page);
}

std::shared_ptr<Image> imageOrPDFNamed(const std::string& name) {
    const std::string extension = pathExtension(name);
    if (extension == "pdf") return originalSizeImageWithPDFNamed(name);
    // A .png extension is dropped before the named lookup; any other non-PDF name passes whole.
    return Image::named(extension == "png" ? stringByDeletingPathExtension(name) : name);
}

std::shared_ptr<Image> imageOrPDFWithContentsOfFile(const std::string& path) {
    // PDFs render at media-box size. Other files load as images; if that fails, their bytes are
    // decoded as encoded image data, and the result is null when the file can't be read.
    if (pathExtension(path) == "pdf") return originalSizeImageWithPDFURL(URL::fileURLWithPath(path));
    if (auto image = Image::imageWithContentsOfFile(path)) return image;
    auto data = dataWithContentsOfFile(path);
    return data ? imageWithEncodedData(*data) : nullptr;
}

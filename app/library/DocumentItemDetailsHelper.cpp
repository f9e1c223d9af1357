/*
 * Turns deck files into the details the deck library shows. It reads ".flashcards" metadata or a
 * legacy preview, then picks a cover in a fixed order of preference. Cover-style icons are
 * rendered from PDFs once per file name, fit size and screen scale. Each rendering is kept in a
 * mutex-guarded shared map, fronted by a per-thread map, so loaders on several threads reuse it.
 * The open-deck paths reuse the same pieces at 1092 x 768 and can hand back a quick result before
 * the full one arrives on the main queue.
 */
#include "app/library/DocumentItemDetailsHelper.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>

#include "app/views/ColorAdditions.h"
#include "app/views/UIImagePDF.h"
#include "documents/FCCDeckDocumentPersistence.h"
#include "documents/FCZipBackedBinaryDocumentPersistence.h"
#include "documents/FIDeckDocument.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/FCCDeckPreview.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/TWLogger.h"
#include "platform/cloud/PromisedItems.h"
#include "platform/document/Document.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/ImageContext.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"

namespace {

constexpr const char* kLogFile = "DocumentItemDetailsHelper";

// Every log line goes to the same log file name, with the caller's function name and line number
// attached.
void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, kLogFile, function, Value(line));
}

// Drops every '#', not only a leading one, so "#abc123" becomes "abc123" before the table lookup.
std::string withoutHashes(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c != '#') result += c;
    }
    return result;
}

// Draws the image stretched into an image context of that size in points (not
// opaque, the main screen's scale).
std::shared_ptr<Image> redrawn(const Image& image, Size size) {
    beginImageContextWithOptions(size, false, 0);
    image.drawInRect(Rect{{0, 0}, size});
    auto result = imageFromCurrentImageContext();
    endImageContext();
    return result;
}

using IconKey = std::tuple<std::string, double, double, double>;  // file name, fit size, screen scale

// Allocated once and never freed, so it outlives static destruction while worker threads may still
// lock it.
std::mutex& iconsMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Shared by all threads and guarded by iconsMutex; never freed, for the same reason as the mutex.
std::map<IconKey, std::shared_ptr<Image>>& icons() {
    static auto* map = new std::map<IconKey, std::shared_ptr<Image>>;
    return *map;
}

}  // namespace

DocumentItemDetailsHelper& DocumentItemDetailsHelper::shared() {
    static DocumentItemDetailsHelper* helper = new DocumentItemDetailsHelper;  // thread-safe static
    return *helper;
}

DocumentItemDetailsHelper::DocumentItemDetailsHelper() {
    // The placeholder is rendered once, in the constructor, so every later placeholder cover
    // shares this one image.
    beginImageContextWithOptions(coverImageSize_, false, 0);
    if (GraphicsContext* context = GraphicsContext::current()) {
        context->setFillColor(*twColorFromHexString(std::string("eeeeee")));
        context->fillRect(Rect{{0, 0}, coverImageSize_});
    }
    placeholderImage_ = imageFromCurrentImageContext();
    endImageContext();
}

// Each call makes a new details object, but they all share the single placeholder image.
std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::placeholderDetails() const {
    return std::make_shared<DocumentItemDetails>(placeholderImage_, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt);
}

const std::map<std::string, std::string>& DocumentItemDetailsHelper::coverBackgroundColorTable() {
    // Never destroyed: readers on the details workers may still look colours
    // up while the process exits.
    static const auto* table = new std::map<std::string, std::string>{
        {"cb9801", "ffb118"}, {"3996f9", "3293f5"}, {"f4314a", "f12234"}, {"6fa314", "81c31f"},
        {"f56b0b", "ea6d28"}, {"9a54c4", "cc4ae6"}, {"a4a8b6", "a3a8b7"},
    };
    return *table;
}

std::optional<Color> DocumentItemDetailsHelper::backgroundColor(const std::shared_ptr<FCCoverStyle>& coverStyle) {
    // A style whose start colour has no exact entry in the table, such as "#abc123", also yields
    // no colour.
    if (!coverStyle || !coverStyle->startHexColor()) return std::nullopt;
    const auto& table = coverBackgroundColorTable();
    auto it = table.find(withoutHashes(*coverStyle->startHexColor()));
    if (it == table.end()) return std::nullopt;
    return twColorFromHexString(it->second);
}

namespace {

// The screen scale is part of the key, so a change of scale renders anew rather than reusing a
// rendering at the wrong resolution.
std::optional<IconKey> iconKey(const std::shared_ptr<FCCoverStyle>& coverStyle, Size fitSize) {
    if (!coverStyle || !coverStyle->iconName()) return std::nullopt;
    const std::string name = FCCoverStyle::fileNameForIconName(*coverStyle->iconName()) + ".pdf";
    return IconKey{name, fitSize.width, fitSize.height, Screen::main().scale()};
}

std::shared_ptr<Image> sharedIcon(const IconKey& key) {
    // Only the lookup happens under the lock; rendering never does.
    std::lock_guard lock(iconsMutex());
    auto it = icons().find(key);
    return it != icons().end() ? it->second : nullptr;
}

}  // namespace

std::shared_ptr<Image> DocumentItemDetailsHelper::keptCoverStyleIcon(const std::shared_ptr<FCCoverStyle>& coverStyle,
                                                                     Size fitSize) {
    const auto key = iconKey(coverStyle, fitSize);
    // Reads only the shared map and never renders, so it is cheap enough for the main thread.
    return key ? sharedIcon(*key) : nullptr;
}

std::shared_ptr<Image> DocumentItemDetailsHelper::coverStyleIcon(const std::shared_ptr<FCCoverStyle>& coverStyle,
                                                                 Size fitSize) {
    // Fitting a PDF opens it for its page size before the rendering is found
    // in the cache folder; a list of hundreds of decks uses the same few
    // icons, so each rendering is kept here once it exists (images are
    // immutable and shared between threads).
    // Each thread keeps the few renderings it has used in front of the shared
    // map, so that the details workers do not take turns at its lock.
    const auto key = iconKey(coverStyle, fitSize);
    if (!key) return nullptr;
    thread_local std::map<IconKey, std::shared_ptr<Image>> threadIcons;
    // A hit here needs no lock at all.
    if (auto it = threadIcons.find(*key); it != threadIcons.end()) return it->second;
    std::shared_ptr<Image> icon = sharedIcon(*key);
    if (!icon) {
        // Rendered outside the lock so other threads are not blocked; two threads may render the
        // same key at once.
        icon = imageWithPDFNamedFitSize(std::get<0>(*key), fitSize);
        // A failed rendering is not stored, so the next call tries again.
        if (!icon) return nullptr;
        std::lock_guard lock(iconsMutex());
        // emplace keeps the first entry for a key, and the thread that lost the race adopts that
        // image, so all threads end up sharing one image per key.
        icon = icons().emplace(*key, icon).first->second;
    }
    threadIcons.emplace(*key, icon);
    return icon;
}

std::shared_ptr<Image> DocumentItemDetailsHelper::coverStyleCover(const std::shared_ptr<FCCoverStyle>& coverStyle,
                                                                  Size size) {
    if (!coverStyle) return nullptr;
    // For a 64 x 45 cover: round(0.9 × 45) = round(40.5) = 41, so the icon fits into 41 x 41.
    const double fitSide = std::round(0.9 * std::min(size.width, size.height));
    auto icon = coverStyleIcon(coverStyle, Size{fitSide, fitSide});
    if (!icon) return nullptr;
    // Either colour may be missing; then no gradient is drawn and the icon sits on a transparent
    // background.
    const auto start = twColorFromHexString(coverStyle->startHexColor());
    const auto end = twColorFromHexString(coverStyle->endHexColor());
    return Image::render(size, Screen::main().scale(), [&](GraphicsContext& context) {
        if (start && end) {
            // Saving and restoring the state keeps the clip from affecting the icon drawn
            // afterwards.
            context.saveGState();
            context.clipToRect(Rect{{0, 0}, size});
            context.drawLinearGradient({*start, *end}, {0.0, 1.0}, Point{0, 0}, Point{0, size.height});
            context.restoreGState();
        }
        const Size s = icon->size();
        // Centred and rounded to whole points: a 41 x 41 icon on 64 x 45 lands at x = round(11.5)
        // = 12, y = round(2) = 2.
        context.drawImage(*icon,
                          Rect{{std::round((size.width - s.width) / 2), std::round((size.height - s.height) / 2)}, s});
    });
}

std::shared_ptr<Image> DocumentItemDetailsHelper::fileThumbnail(const URL& url) {
    auto thumbnails = PromisedItems::promisedItemResourceValueForKey(url, DocumentThumbnailDictionaryKey);
    if (!thumbnails) return nullptr;
    const Value* png = thumbnails->find(DocumentThumbnail1024x1024SizeKey);
    if (!png || !png->asData()) return nullptr;
    // The PNG data is decoded at scale 1, so its size in points equals its size in pixels.
    return Image::imageWithData(*png->asData(), 1);
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::documentItemDetails(const URL& url,
                                                                                    Error* error) const {
    // Cleared first, so a successful call leaves no earlier error behind.
    Error::clear(error);
    const std::string extension = url.pathExtension();
    if (extension == FIFlashcardsDocument::flashcardsDocumentFileExtension()) {
        return _documentItemDetailsForFlashcardsDocumentAtURL(url, error);
    }
    if (extension == FILegacyDeckDocument::legacyDeckDocumentPathExtension()) {
        return legacyDocumentItemDetails(url, error);
    }
    return placeholderDetails();
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::loadMetadataOnlyForDocument(const URL& url) const {
    const std::string extension = url.pathExtension();
    if (extension == FIFlashcardsDocument::flashcardsDocumentFileExtension()) {
        // A deck with no thumbnail kept for it (one that came back to the
        // cloud by a move, say) shows the placeholder only until it is on
        // the device: its download brings its row to read the deck's cover.
        if (!fileThumbnail(url)) {
            // A failed download start is only logged; the placeholder or thumbnail details are
            // still returned.
            Error error;
            if (!PromisedItems::startDownloadingUbiquitousItemAtURL(url, &error)) {
                logLine(
                    "Error starting download for document: " + url.description() + ". Error: " + error.description(),
                    TWLogger::LevelWarning, "loadMetadataOnlyForDocument(at:)", __LINE__);
            }
        }
        // No count, progress or style is passed, so the cover is the promised thumbnail or else
        // the placeholder.
        return _documentItemDetails(std::nullopt, std::nullopt, nullptr, url);
    }
    if (extension == FILegacyDeckDocument::legacyDeckDocumentPathExtension()) {
        Error error;
        // Legacy packages carry no thumbnail to show, so their download is always started.
        if (!PromisedItems::startDownloadingUbiquitousItemAtURL(url, &error)) {
            logLine(
                "Error starting download for legacy document: " + url.description() + ". Error: " + error.description(),
                TWLogger::LevelWarning, "loadMetadataOnlyForDocument(at:)", __LINE__);
        }
    }
    return placeholderDetails();
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::_documentItemDetailsForFlashcardsDocumentAtURL(
    const URL& url, Error* error) const {
    Error::clear(error);
    logLine("Loading document item details for: " + url.description(), TWLogger::LevelDebug,
            "_documentItemDetailsForFlashcardsDocumentAtURL(_:)", __LINE__);
    FCZipBackedBinaryDocumentPersistence persistence;
    auto deck = persistence.readDeckMetadataFromURL(url, error);
    // Returns nullptr, leaving the error as the persistence layer set it.
    if (!deck) return nullptr;
    logLine("Fetched document item details for: " + url.lastPathComponent(), TWLogger::LevelDebug,
            "_documentItemDetailsForFlashcardsDocumentAtURL(_:)", __LINE__);
    return _documentItemDetails(deck->studyCardsCount(), deck->studyProgress(), deck->coverStyle(), url);
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::legacyDocumentItemDetails(const URL& url,
                                                                                          Error* error) const {
    Error::clear(error);
    auto preview = FCCDeckDocumentPersistence::previewForDeckAtURL(url, error);
    if (!preview) return nullptr;
    // A preview without a cover style gets the placeholder and no background.
    std::shared_ptr<Image> cover = coverStyleIcon(preview->coverStyle(), kCoverStyleIconSize);
    if (!cover) cover = placeholderImage_;
    // The preview's title becomes the legacy display name shown in place of the placeholder title.
    return std::make_shared<DocumentItemDetails>(cover, preview->studyCardsCount(), preview->studyProgress(),
                                                 backgroundColor(preview->coverStyle()), preview->title());
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::_documentItemDetails(
    std::optional<std::int64_t> studyCardCount, std::optional<double> studyProgress,
    const std::shared_ptr<FCCoverStyle>& coverStyle, const URL& url) const {
    const char* function = "_documentItemDetails(studyCardCount:studyProgress:coverStyle:url:)";
    std::shared_ptr<Image> cover;
    if (auto thumbnail = fileThumbnail(url)) {
        // The thumbnail is stretched, not fitted: a 1024 x 1024 image becomes 64 x 45 points.
        cover = redrawn(*thumbnail, coverImageSize_);
        if (cover) {
            logLine("Using scaled thumbnail for: " + url.lastPathComponent(), TWLogger::LevelDebug, function, __LINE__);
        }
    }
    if (!cover && coverStyle) {
        // The full style cover (gradient plus icon) is drawn here, so it matches what a thumbnail
        // of the deck would show.
        cover = coverStyleCover(coverStyle, coverImageSize_);
        if (cover) {
            logLine("No cover image. Using coverStyle for: " + url.lastPathComponent(), TWLogger::LevelDebug, function,
                    __LINE__);
        }
    }
    if (!cover) {
        logLine("No thumbnail or cover style. Using placeholder thumbnail for: " + url.lastPathComponent(),
                TWLogger::LevelDebug, function, __LINE__);
        // The placeholder gets no background colour, even when a style was passed.
        return std::make_shared<DocumentItemDetails>(placeholderImage_, studyCardCount, studyProgress, std::nullopt,
                                                     std::nullopt);
    }
    // With a thumbnail, the style's background colour is still attached when the style's start
    // colour is in the table.
    return std::make_shared<DocumentItemDetails>(cover, studyCardCount, studyProgress, backgroundColor(coverStyle),
                                                 std::nullopt);
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::coverStyleImage(
    const std::shared_ptr<FCCoverStyle>& coverStyle, Size size) const {
    // Fitted into a square of the size's height: 1092 x 768 gives 768 x 768.
    std::shared_ptr<Image> cover = coverStyleIcon(coverStyle, Size{size.height, size.height});
    if (!cover) cover = placeholderImage_;
    return std::make_shared<DocumentItemDetails>(cover, std::nullopt, std::nullopt, backgroundColor(coverStyle),
                                                 std::nullopt);
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::documentItemDetails(
    const FIDeckDocument& openDocument) const {
    auto deck = openDocument.deck();
    // Without a deck there is no style, so the result is the thumbnail or else the placeholder.
    if (!deck) return openDocumentDetails(openDocument.fileURL(), std::nullopt, std::nullopt, nullptr);
    return openDocumentDetails(openDocument.fileURL(), deck->studyCardsCount(), deck->studyProgress(),
                               deck->coverStyle());
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::openDocumentDetails(
    const URL& fileURL, std::optional<std::int64_t> count, std::optional<double> progress,
    const std::shared_ptr<FCCoverStyle>& coverStyle) const {
    if (auto thumbnail = fileThumbnail(fileURL)) {
        // The file's thumbnail is used at its own size, without a background colour.
        return std::make_shared<DocumentItemDetails>(thumbnail, count, progress, std::nullopt, std::nullopt);
    }
    // Only the image is taken from this; count and progress come from the arguments instead of its
    // empty values.
    auto large = coverStyleImage(coverStyle, kOpenDocumentCoverSize);
    return std::make_shared<DocumentItemDetails>(large->coverImage(), count, progress, backgroundColor(coverStyle),
                                                 std::nullopt);
}

std::shared_ptr<DocumentItemDetails> DocumentItemDetailsHelper::documentItemDetailsAtOnce(
    const FIDeckDocument& openDocument, std::function<void(std::shared_ptr<DocumentItemDetails>)> completion) const {
    auto deck = openDocument.deck();
    std::optional<std::int64_t> count;
    std::optional<double> progress;
    std::shared_ptr<FCCoverStyle> coverStyle;
    if (deck) {
        count = deck->studyCardsCount();
        progress = deck->studyProgress();
        // A copy: the deck's own style stays the main thread's.
        if (deck->coverStyle()) coverStyle = std::make_shared<FCCoverStyle>(*deck->coverStyle());
    }
    // 768 x 768 is the same fit size coverStyleImage uses for the open-deck cover, so a rendering
    // made by an earlier full load is found here.
    const Size iconSize{kOpenDocumentCoverSize.height, kOpenDocumentCoverSize.height};
    auto cover = keptCoverStyleIcon(coverStyle, iconSize);
    auto details = std::make_shared<DocumentItemDetails>(cover ? cover : placeholderImage_, count, progress,
                                                         backgroundColor(coverStyle), std::nullopt);
    DispatchQueue::global().async(
        [this, url = openDocument.fileURL(), count, progress, coverStyle, completion = std::move(completion)] {
            auto full = openDocumentDetails(url, count, progress, coverStyle);
            // The completion always runs on the main queue, after the quick details have been
            // returned.
            DispatchQueue::main().async([full, completion] { completion(full); });
        });
    return details;
}

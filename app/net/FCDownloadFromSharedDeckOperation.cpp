/*
 * Downloads a shared deck for the link in identifier() and hands it to the caller's blocks. main()
 * runs in order: it parses the public identifier from the link, reads the deck index, then the
 * deck description and the cards as JSON, then the images into a fresh temporary folder. It then
 * builds an FCDeck from the merged data and passes the deck and the image bytes to the blocks.
 * Progress climbs from 0.05 to 0.8. Every failing step goes through _failWithError, which sets the
 * message and cancels the operation. After each stage a cancelled operation returns with no
 * further message. All settable properties are guarded by mutex_, so they can be set from another
 * thread while main runs.
 */
#include "app/net/FCDownloadFromSharedDeckOperation.h"

#include <algorithm>
#include <iterator>

#include "app/net/URLFIJSON.h"
#include "documents/store/FCDeckStoreContext.h"
#include "model/FCDeck.h"
#include "model/FCJSONAdditions.h"
#include "model/FCStringAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UUID.h"
#include "platform/net/ServiceHost.h"
#include "platform/net/URLError.h"

namespace {

// The placeholder deck identifier the upload writes into attachment links.
constexpr const char* kSharedDeckPlaceholderIdentifier = "_blank";

// Looks the key up in the "FCCommonLocalizable" table and falls back to the English text given.
std::string commonText(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "FCCommonLocalizable");
}

// The "%@" is filled with the whole link when no deck identifier can be parsed from it.
std::string unableToIdentifyDeckFormat() {
    return commonText(
        "SharedDeckImportUnableToIdentifyDeckFormat",
        "Unable to identify deck. This does not seem to be a valid link to a deck on " + serviceDomainName() + ": %@");
}

// Images reuse the JSON read options but raise the per-read cap to 64 MiB and the total time-out
// to 300. The loop in _downloadDeckImagesToTempDir lowers the cap further to what the image budget
// has left.
URLContentReadOptions defaultImageReadOptions() {
    URLContentReadOptions options = fiDefaultJSONDownloadOptions();
    options.maxBytes = 64u * 1024 * 1024;
    options.totalTimeout = 300;
    return options;
}

// The raw (still percent-encoded) last segment of the URL's path: what comes
// after the last "/" before any query or fragment, trailing "/"s left out.
std::string rawLastPathSegment(const URL& url) {
    std::string text = url.absoluteString();
    if (const auto end = text.find_first_of("?#"); end != std::string::npos) text.erase(end);
    if (const auto scheme = text.find("://"); scheme != std::string::npos) {
        const auto pathStart = text.find('/', scheme + 3);
        text = pathStart == std::string::npos ? std::string() : text.substr(pathStart);
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

// The image options start from defaultImageReadOptions, so they allow larger reads than the JSON
// options.
FCDownloadFromSharedDeckOperation::FCDownloadFromSharedDeckOperation()
    : JSONReadOptions_(fiDefaultJSONDownloadOptions()), imageReadOptions_(defaultImageReadOptions()) {
    setTitle(std::string());
    setHeadline(commonText("SharedDeckImportHeadline", "Downloading cards from " + serviceDomainName()));
    setCurrentStep(std::string());
    setProgress(0.0);
    setLogoPath(std::nullopt);
}

std::shared_ptr<FCDownloadFromSharedDeckOperation> FCDownloadFromSharedDeckOperation::create() {
    return std::make_shared<FCDownloadFromSharedDeckOperation>();
}

// --- Properties ---

std::optional<URL> FCDownloadFromSharedDeckOperation::temporaryDirectoryURL() const {
    // Each accessor copies the value under mutex_. The blocks are returned as copies, so main can
    // call them without holding the lock.
    std::lock_guard lock(mutex_);
    return temporaryDirectoryURL_;
}
void FCDownloadFromSharedDeckOperation::setTemporaryDirectoryURL(std::optional<URL> url) {
    std::lock_guard lock(mutex_);
    temporaryDirectoryURL_ = std::move(url);
}
FCDownloadFromSharedDeckOperation::DeckBlock FCDownloadFromSharedDeckOperation::onCurrentQueueDidDownloadDeck() const {
    std::lock_guard lock(mutex_);
    return onCurrentQueueDidDownloadDeck_;
}
void FCDownloadFromSharedDeckOperation::setOnCurrentQueueDidDownloadDeck(DeckBlock block) {
    std::lock_guard lock(mutex_);
    onCurrentQueueDidDownloadDeck_ = std::move(block);
}
FCDownloadFromSharedDeckOperation::ImageBlock FCDownloadFromSharedDeckOperation::onCurrentQueueDidDownloadImage()
    const {
    std::lock_guard lock(mutex_);
    return onCurrentQueueDidDownloadImage_;
}
void FCDownloadFromSharedDeckOperation::setOnCurrentQueueDidDownloadImage(ImageBlock block) {
    std::lock_guard lock(mutex_);
    onCurrentQueueDidDownloadImage_ = std::move(block);
}
FCDownloadFromSharedDeckOperation::FinishBlock FCDownloadFromSharedDeckOperation::onCurrentQueueDidFinishDownload()
    const {
    std::lock_guard lock(mutex_);
    return onCurrentQueueDidFinishDownload_;
}
void FCDownloadFromSharedDeckOperation::setOnCurrentQueueDidFinishDownload(FinishBlock block) {
    std::lock_guard lock(mutex_);
    onCurrentQueueDidFinishDownload_ = std::move(block);
}
FCDownloadFromSharedDeckOperation::CardsBlock FCDownloadFromSharedDeckOperation::didDownloadCards() const {
    std::lock_guard lock(mutex_);
    return didDownloadCards_;
}
void FCDownloadFromSharedDeckOperation::setDidDownloadCards(CardsBlock block) {
    std::lock_guard lock(mutex_);
    didDownloadCards_ = std::move(block);
}
URLContentReadOptions FCDownloadFromSharedDeckOperation::JSONReadOptions() const {
    std::lock_guard lock(mutex_);
    return JSONReadOptions_;
}
void FCDownloadFromSharedDeckOperation::setJSONReadOptions(URLContentReadOptions options) {
    std::lock_guard lock(mutex_);
    JSONReadOptions_ = std::move(options);
}
URLContentReadOptions FCDownloadFromSharedDeckOperation::imageReadOptions() const {
    std::lock_guard lock(mutex_);
    return imageReadOptions_;
}
void FCDownloadFromSharedDeckOperation::setImageReadOptions(URLContentReadOptions options) {
    std::lock_guard lock(mutex_);
    imageReadOptions_ = std::move(options);
}

FCDownloadFromSharedDeckOperation::ImageBounds FCDownloadFromSharedDeckOperation::imageBounds() const {
    std::lock_guard lock(mutex_);
    return imageBounds_;
}
void FCDownloadFromSharedDeckOperation::setImageBounds(ImageBounds bounds) {
    std::lock_guard lock(mutex_);
    imageBounds_ = bounds;
}

// Each read given these options polls isCancelled(), so Cancel or _failWithError stops a read that
// is under way.
URLContentReadOptions FCDownloadFromSharedDeckOperation::withCancelCheck(URLContentReadOptions options) {
    // The operation outlives every read it makes (main waits for each), so
    // the check may hold it plainly.
    options.isCancelled = [this] { return isCancelled(); };
    return options;
}

// --- The download ---

void FCDownloadFromSharedDeckOperation::main() {
    // With no identifier the link is empty, the parse finds nothing, and the download fails with
    // the identify message.
    const std::string link = identifier().value_or("");
    TWLogDebug("Downloading from " + serviceDomainName() + ": %@", link);
    setCurrentStepOnMainThread(commonText("SharedDeckImportDownloadingCards", "Downloading cards…"));
    setProgressOnMainThread(0.05);

    const std::optional<std::string> publicIdentifier = _parseSharedDeckIdentifier(link);
    if (!publicIdentifier) {
        _failWithError(stringWithFormat(unableToIdentifyDeckFormat(), link));
        return;
    }

    const std::string indexURL =
        stringWithFormat("%@&pid=%@", "http://" + serviceHost() + "/share/api/?cmd=deckindex",
                         stringByAddingPercentEncoding(*publicIdentifier, URLAllowedCharacters::URLQueryAllowed()));
    const std::optional<Value> index = _downloadJSONObjectFrom(indexURL, Value::Type::Dictionary);
    setProgressOnMainThread(0.1);
    // A read stopped by cancelling also returns nullopt. Checking isCancelled() before !index
    // keeps a cancel from being reported as an error.
    if (isCancelled()) return;
    if (!index) {
        _failWithError(std::nullopt);
        return;
    }

    const Value* cardsURL = index->find("cards");
    const Value* deckInfoURL = index->find("deckInfo");
    const Value* files = index->find("files");
    // The index needs string "cards" and "deckInfo" entries and an array "files"; any other shape
    // fails with the general message.
    if (!cardsURL || !cardsURL->isString() || !deckInfoURL || !deckInfoURL->isString() || !files || !files->isArray()) {
        TWLogInfo("Invalid deck index: %@", escapedExcerpt(index->description()));
        _failWithError(std::nullopt);
        return;
    }
    std::vector<std::string> imageURLs;
    // A single non-string entry in "files" fails the whole download.
    for (const Value& entry : *files->asArray()) {
        if (!entry.isString()) {
            TWLogInfo("Invalid deck index: %@", escapedExcerpt(index->description()));
            _failWithError(std::nullopt);
            return;
        }
        imageURLs.push_back(entry.stringValue());
    }

    // The description and the cards are both read before either result is checked, so both
    // requests are made even when the first fails.
    const std::optional<Value> deckInfo = _downloadJSONObjectFrom(deckInfoURL->stringValue(), Value::Type::Dictionary);
    setProgressOnMainThread(0.2);
    if (isCancelled()) return;
    const std::optional<Value> cards = _downloadJSONObjectFrom(cardsURL->stringValue(), Value::Type::Array);
    setProgressOnMainThread(0.3);
    if (isCancelled()) return;
    if (!deckInfo || !cards) {
        _failWithError(std::nullopt);
        return;
    }

    // The description dictionary gets a "cards" entry holding the card array; this merged value is
    // what the deck is built from.
    Value downloadData = *deckInfo;
    downloadData.set("cards", *cards);

    setCurrentStepOnMainThread(commonText("SharedDeckImportDownloadingImages", "Downloading images…"));
    // The images take the progress from 0.3 to 0.7, one equal step per image.
    const std::optional<std::vector<std::string>> imagePaths = _downloadDeckImagesToTempDir(imageURLs, 0.3, 0.7);
    setProgressOnMainThread(0.7);
    if (isCancelled()) return;
    if (!imagePaths) {
        _failWithError(commonText("SharedDeckImportImageDownloadError", "Not all card images could be downloaded."));
        return;
    }

    std::shared_ptr<FCDeck> deck = FCDeckStoreContext::makeNewDeckFromDownloadData(downloadData);
    if (!deck) {
        TWLogWarning("Error making deck from serialized data: %@", escapedExcerpt(downloadData.description()));
        _failWithError(std::nullopt);
        return;
    }
    if (isCancelled()) return;

    // Strips the placeholder identifier "_blank" from the cards' attachment links.
    FCDeck::removeDeckIdentifier(kSharedDeckPlaceholderIdentifier, deck->cards());
    setProgressOnMainThread(0.75);
    // The deck block runs on the operation's own thread, before any image is handed over.
    if (DeckBlock block = onCurrentQueueDidDownloadDeck()) block(deck);

    // With an image block set, each image goes to it by file name and images stays empty.
    // Otherwise the images are gathered by name for didDownloadCards. A repeated name keeps the
    // last image's bytes.
    const ImageBlock imageBlock = onCurrentQueueDidDownloadImage();
    std::map<std::string, Data> images;
    for (const std::string& path : *imagePaths) {
        if (isCancelled()) return;
        Error error;
        // Reads back the file the image loop wrote into the temporary folder.
        std::optional<Data> data = dataWithContentsOfFile(path, &error);
        if (!data) {
            TWLogWarning("Error reading downloaded image: %@ Error: %@", path, error);
            _failWithError(std::nullopt);
            return;
        }
        const std::string name = lastPathComponent(path);
        if (imageBlock)
            imageBlock(name, *data);
        else
            images[name] = std::move(*data);
    }

    setProgressOnMainThread(0.8);
    if (isCancelled()) return;
    // The finish block runs on the operation's thread, before the cards block.
    if (FinishBlock block = onCurrentQueueDidFinishDownload()) block();
    if (CardsBlock block = didDownloadCards()) {
        const FCCardArray topLevelCards = deck->cards();
        // The block runs on the main thread while main() waits for it, so capturing topLevelCards
        // and images by reference stays valid.
        DispatchQueue::main().sync([&] { block(topLevelCards, images); });
    }
    // Example: a deck with 12 study cards shows "Downloaded 12 cards.".
    setCurrentStepOnMainThread(stringWithFormat(commonText("GeneralDownloadStepDoneFormat", "Downloaded %ld cards."),
                                                static_cast<long>(deck->studyCardsCount())));
}

std::optional<std::string> FCDownloadFromSharedDeckOperation::_parseSharedDeckIdentifier(const std::string& link) {
    // The domain's dots stay unescaped, as the service's links were always matched.
    const std::shared_ptr<RegularExpression> pattern = RegularExpression::make(serviceDomainName() + "/.*/(\\w+)");
    if (!pattern) return std::nullopt;
    const std::optional<RegularExpression::Match> match = pattern->firstMatch(link);
    // Requires exactly one capture group, and that the group took part in the match.
    if (!match || match->numberOfRanges() != 2 || !match->groups[1]) return std::nullopt;
    return match->group(1);
}

// An unparsable URL string is logged with URLErrorBadURL, the same way as a failed read. The text
// is parsed within receivedJSONLimits, and a top-level value of another type counts as a failure.
std::optional<Value> FCDownloadFromSharedDeckOperation::_downloadJSONObjectFrom(const std::string& urlString,
                                                                                Value::Type expectedType) {
    Error error;
    std::optional<std::string> text;
    if (const std::optional<URL> url = URL::URLWithString(urlString))
        text = fiReadWebURLAsUTF8Text(*url, withCancelCheck(JSONReadOptions()), &error);
    else
        error = makeURLError(URLErrorBadURL);
    if (!text) {
        TWLogWarning("Error downloading: %@ Error: %@", escapedExcerpt(urlString), escapedExcerpt(error.description()));
        return std::nullopt;
    }
    std::optional<Value> object = objectFromJSONString(*text, receivedJSONLimits());
    if (!object || object->type() != expectedType) {
        TWLogWarning("Invalid object type: %@ from JSON: %@", fiJSONClassName(object), escapedExcerpt(*text));
        return std::nullopt;
    }
    return object;
}

// Splits the escaped title into composed character sequences, so the cut never falls inside a
// character. NUL bytes are dropped, and the name stops before the first sequence that would pass
// kMaximumDeckFileNameBytes. A title that leaves nothing, such as "", becomes "Downloaded Deck".
std::string FCDownloadFromSharedDeckOperation::deckFileNameForTitle(const std::string& title) {
    std::string name;
    for (const std::string& character : composedCharacterSequences(fcEscapeIllegalCharactersInFileName(title))) {
        std::string kept;
        std::remove_copy(character.begin(), character.end(), std::back_inserter(kept), '\0');
        if (name.size() + kept.size() > kMaximumDeckFileNameBytes) break;
        name += kept;
    }
    return name.empty() ? std::string("Downloaded Deck") : name;
}

std::optional<std::string> FCDownloadFromSharedDeckOperation::imageFileNameForURLString(const std::string& urlString) {
    const std::optional<URL> url = URL::URLWithString(urlString);
    if (!url) return std::nullopt;
    const std::optional<std::string> name = stringByRemovingPercentEncoding(rawLastPathSegment(*url));
    if (!name || name->empty() || *name == "." || *name == "..") return std::nullopt;
    if (name->find_first_of(std::string("/\\\0", 3)) != std::string::npos) return std::nullopt;
    return name;
}

std::optional<std::vector<std::string>> FCDownloadFromSharedDeckOperation::_downloadDeckImagesToTempDir(
    const std::vector<std::string>& imageURLs, double startProgress, double endProgress) {
    std::vector<std::string> paths;
    // No images gives an empty list, and no folder is made.
    if (imageURLs.empty()) return paths;
    const ImageBounds bounds = imageBounds();
    // More URLs than bounds.count fails before any folder is made or any image is read.
    if (imageURLs.size() > bounds.count) {
        TWLogWarning("Error downloading images: %lu images, more than %lu",
                     static_cast<unsigned long>(imageURLs.size()), static_cast<unsigned long>(bounds.count));
        return std::nullopt;
    }

    const std::optional<URL> base = temporaryDirectoryURL();
    // A new UUID-named folder is made under temporaryDirectoryURL, or under the app's temporary
    // directory when that is unset, so separate downloads never share a folder.
    const std::string folder =
        stringByAppendingPathComponent(base ? base->path() : AppContainer::temporaryDirectory(), UUID().UUIDString());
    FileManager& files = FileManager::defaultManager();
    Error error;
    if (!files.createDirectoryAtPath(folder, true, &error)) {
        TWLogWarning("Error making temp directory: %@ Error: %@", folder, error);
        return std::nullopt;
    }

    // Example: 4 images from 0.3 to 0.7 give a step of 0.1, reporting 0.4, 0.5, 0.6 and 0.7.
    const double step = (endProgress - startProgress) / static_cast<double>(imageURLs.size());
    double progress = startProgress;
    URLContentReadOptions options = withCancelCheck(imageReadOptions());
    // Example: perImage 64 MiB and bounds.bytes 100 MiB cap the first image at 64 MiB. If it took
    // 60 MiB, the second is capped at 40 MiB.
    const std::uint64_t perImage = options.maxBytes;
    std::uint64_t bytesLeft = bounds.bytes;
    for (const std::string& entry : imageURLs) {
        if (isCancelled()) return std::nullopt;
        // No image may take more than the images together have left.
        options.maxBytes = std::min(perImage, bytesLeft);
        // The file name is checked before the request, so a URL with an unusable name fails
        // without any read.
        const std::optional<std::string> name = imageFileNameForURLString(entry);
        if (!name) {
            TWLogWarning("Error downloading: %@ Error: %@", escapedExcerpt(entry), "Invalid image file name");
            return std::nullopt;
        }
        std::optional<Data> data;
        if (const std::optional<URL> url = URL::URLWithString(entry))
            data = fiReadWebURL(*url, options, &error);
        else
            error = makeURLError(URLErrorBadURL);
        if (!data) {
            TWLogWarning("Error downloading: %@ Error: %@", escapedExcerpt(entry), escapedExcerpt(error.description()));
            return std::nullopt;
        }
        bytesLeft -= data->size();
        // The file is named after the URL's last path segment, so two URLs ending in the same name
        // write the same path.
        const std::string path = stringByAppendingPathComponent(folder, *name);
        if (!writeDataWithoutSyncing(*data, path, &error)) {
            TWLogWarning("Error writing to temp file: %@ Error: %@", escapedExcerpt(path), error);
            return std::nullopt;
        }
        TWLogDebug("Downloaded %@ to %@", escapedExcerpt(*name), escapedExcerpt(path));
        paths.push_back(path);
        progress += step;
        setProgressOnMainThread(progress);
    }
    return paths;
}

// The message, or the general one when none is given, is set on the main thread before cancel().
// After that, every isCancelled() check in main and in the reads is true.
void FCDownloadFromSharedDeckOperation::_failWithError(const std::optional<std::string>& message) {
    TWLogWarning("Error importing deck from " + serviceDomainName() + ": %@. Error: %@", identifier(), message);
    setErrorMessageOnMainThread(message
                                    ? *message
                                    : commonText("SharedDeckImportGeneralError",
                                                 "There was an error downloading the cards. Please try again later."));
    cancel();
}

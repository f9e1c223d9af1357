/*
 * Converts a deck and its settings to a package folder and back. On writing, encodeDeck serializes
 * the metadata, the settings and the cards into separate buffers. recordsFileContents joins them
 * into one records file, with the card block Snappy-compressed behind the two head records.
 * updateFileWrapperWithRecordsFile then places that file in the root folder with a Data/Version
 * file and a how-to text file. On reading, the version is checked, the root is kept as
 * mainFileWrapper_, and the metadata, settings and card block are parsed in that order from one
 * advancing offset; the cards go through the card codec first and the generic delimited parser
 * otherwise. The attachment methods work on Data/Files inside the same mainFileWrapper_, so they
 * see whichever root was last written, adopted or read.
 */
#include "documents/FCCBinaryDocumentPersistence.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <snappy.h>
#include <unordered_set>

#include "documents/FCFileWrapperAdditions.h"
#include "documents/FCPersistenceError.h"
#include "documents/records/FCCModelEntityClasses.h"
#include "documents/zip/FCZipBackedFileWrapper.h"
#include "model/FCCard.h"
#include "model/FCCardArena.h"
#include "model/FCDeck.h"
#include "model/FCLocalization.h"
#include "model/FCStudyStats.h"
#include "model/TWErrorAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"

namespace {

// The root entry holding every record; writing replaces it and reading looks it up under this
// exact name.
constexpr const char* kRecordsFileName = "All cards.memdeck";
// Holds the Version file and the Files folder of attachments.
constexpr const char* kDataFolderName = "Data";
constexpr const char* kVersionFileName = "Version";
constexpr const char* kFilesFolderName = "Files";

using SteadyClock = std::chrono::steady_clock;

// Elapsed wall time in milliseconds, used only by the debug log lines.
double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// A new, empty folder wrapper that is not yet added to any parent.
std::shared_ptr<FileWrapper> emptyFolderNamed(const std::string& name) {
    auto folder = FileWrapper::directoryWithFileWrappers();
    folder->setPreferredFilename(name);
    return folder;
}

// The folder under the name, added when there is none; nullptr when the
// parent is no folder or a file has the name.
std::shared_ptr<FileWrapper> folderNamed(FileWrapper& parent, const std::string& name) {
    if (!parent.isDirectory()) return nullptr;
    // An existing entry is never replaced, so a regular file named like the folder makes callers
    // skip what they would have put inside it.
    if (auto existing = parent.fileWrapperNamed(name)) return existing->isDirectory() ? existing : nullptr;
    auto folder = emptyFolderNamed(name);
    parent.addFileWrapper(folder);
    return folder;
}

// Reported when the records file is absent or ends before a record it must hold.
Error noDataError() { return FCPersistenceErrorWithRecoverySuggestionKey(FCPersistenceErrorGeneral, "ErrorNoDataInDocument"); }

// The statistics do not store the unsure flag: it follows from the history.
void updateUnsureFlagsFromHistory(const FCCardArray& cards) {
    // Topic cards are skipped; each study card recomputes the flag on both its forward and its
    // reverse statistics, whichever of them exist.
    FCDeck::traverseAllCards(cards, [](const std::shared_ptr<FCCard>& card, bool isTopic, bool*) {
        if (isTopic) return;
        auto studyCard = std::static_pointer_cast<FCStudyCard>(card);
        if (auto stats = studyCard->studyStats()) stats->updateUnsureFlagFromHistory();
        if (auto stats = studyCard->reverseStudyStats()) stats->updateUnsureFlagFromHistory();
    });
}

}  // namespace

// --- Schemas ---

FCCCardsDocumentSchema::FCCCardsDocumentSchema() {
    // Each property is tagged by a field number per entity class; reader and writer share these
    // schemas, so a number must stay with its property for stored records to parse back.
    mapNSStringProperty("top", 10, FCStudyCardEntityClass());
    mapNSStringProperty("bottom", 11, FCStudyCardEntityClass());
    mapObjectProperty("studyStats", 12, FCStudyCardEntityClass());
    mapObjectProperty("reverseStudyStats", 13, FCStudyCardEntityClass());
    mapNSStringProperty("title", 14, FCTopicCardEntityClass());
    mapNSMutableArrayProperty("cards", 15, FCTopicCardEntityClass());
    mapNSDateWithSecondsPrecisionProperty("lastStudied", 16, FCStudyStatsEntityClass());
    mapNSDataProperty("pastResultsBinaryData", 17, FCStudyStatsEntityClass());
}

FCCBinaryDocumentPersistence::Schemas::Schemas() {
    // The metadata record covers the deck's own fields and, through coverStyle, its cover style's
    // colors, icon and image name.
    metadata.mapObjectProperty("coverStyle", 10, FCDeckEntityClass());
    metadata.mapNSIntegerProperty("studyCardsCount", 11, FCDeckEntityClass());
    metadata.mapDoubleProperty("studyProgress", 12, FCDeckEntityClass());
    metadata.mapNSIntegerProperty("preferredStudyDirection", 13, FCDeckEntityClass());
    metadata.mapNSStringProperty("topPreferredLocaleIdentifier", 14, FCDeckEntityClass());
    metadata.mapNSStringProperty("bottomPreferredLocaleIdentifier", 15, FCDeckEntityClass());
    metadata.mapNSStringProperty("startHexColor", 16, FCCoverStyleEntityClass());
    metadata.mapNSStringProperty("endHexColor", 17, FCCoverStyleEntityClass());
    metadata.mapNSStringProperty("iconName", 18, FCCoverStyleEntityClass());
    metadata.mapNSStringProperty("customImageName", 19, FCCoverStyleEntityClass());
}

// Built once on first use (C++ static initialization is thread-safe) and shared by every caller.
const FCCBinaryDocumentPersistence::Schemas& FCCBinaryDocumentPersistence::sharedSchemas() {
    static const Schemas shared;
    return shared;
}

FCCBinaryDocumentPersistence::FCCBinaryDocumentPersistence() = default;

// A shared instance; encodeDeck is const, so it can be called on this instance without touching
// any document's wrapper.
const FCCBinaryDocumentPersistence& FCCBinaryDocumentPersistence::encoder() {
    static const FCCBinaryDocumentPersistence shared;
    return shared;
}

// The attachments folder path relative to the package root, "Data/Files".
std::string FCCBinaryDocumentPersistence::_cardImagesFolderSubpath() {
    return stringByAppendingPathComponent(kDataFolderName, kFilesFolderName);
}

// --- Writing ---

std::shared_ptr<FileWrapper> FCCBinaryDocumentPersistence::updateFileWrapperForDeck(
    const std::shared_ptr<FCDeck>& deck, const FCCUserDocumentSettings* settings, Error* error) {
    // Encoding is kept apart from the wrapper update, which changes mainFileWrapper_; an encoding
    // failure leaves the wrapper untouched.
    auto encoded = encodeDeck(deck, settings, error);
    if (!encoded) return nullptr;
    return updateFileWrapperWithEncodedDeck(*encoded, error);
}

std::optional<FCCEncodedDeck> FCCBinaryDocumentPersistence::encodeDeck(const std::shared_ptr<FCDeck>& deck,
                                                                       const FCCUserDocumentSettings* settings,
                                                                       Error* error) const {
    // A null deck is an error; no partial result is returned on any failure.
    Error::clear(error);
    if (!deck) {
        Error::set(error, twErrorWithDomain(BPBinaryProtocolErrorDomain, -1, "Object to serialize must not be nil."));
        return std::nullopt;
    }
    FCCEncodedDeck encoded;
    auto metadata = schemas_.metadata.serialize(BPObject::of(deck), error);
    if (!metadata) return std::nullopt;
    encoded.metadata = std::move(*metadata);
    auto settingsRecord = schemas_.settings.serializeUserDocumentSettings(settings, error);
    if (!settingsRecord) return std::nullopt;
    encoded.settings = std::move(*settingsRecord);
    // The count is stored with the encoded deck for callers that need it without the deck.
    encoded.studyCardsCount = deck->studyCardsCount();

    // One buffer, reserved for what a card of such a deck usually takes (not
    // zero-filled: the writer writes every byte it keeps).
    encoded.cards = BPBlock(static_cast<std::size_t>(std::max<std::int64_t>(deck->studyCardsCount(), 0)) * 96 + 256);
    // Shrunk to zero length so that the codec's write starts from an empty block.
    encoded.cards.shrink(0);
    // The codec declines cards of a form it cannot write; the generic serializer then handles them
    // and reports errors through error.
    if (!schemas_.cardCodec.write(deck->cards(), encoded.cards)) {
        // Cards of another form: the generic writer, with its errors.
        std::vector<BPObject> cards;
        cards.reserve(deck->cards().size());
        for (const auto& card : deck->cards()) cards.push_back(BPObject::of(card));
        auto records = schemas_.cards.serializeDelimited(cards, error);
        if (!records) return std::nullopt;
        // Replaces whatever the codec had written before it declined with the generic records.
        encoded.cards = BPBlock(records->size());
        // Skipped for empty records so that memcpy is never handed a possibly null pointer.
        if (!records->empty()) std::memcpy(encoded.cards.data(), records->data(), records->size());
    }
    return encoded;
}

std::optional<BPBlock> FCCBinaryDocumentPersistence::recordsFileContents(const FCCEncodedDeck& encoded,
                                                                         Error* error) {
    Error::clear(error);
    // The head, then the cards compressed right behind it: no copy of the
    // compressed block.
    const std::size_t head = encoded.metadata.size() + encoded.settings.size();
    const std::size_t cards = encoded.cards.size();
    // Reserves Snappy's worst-case bound so RawCompress cannot overrun; e.g. a 100-byte head and
    // 1,000 card bytes reserve 100 + MaxCompressedLength(1000). With no cards only the head is
    // reserved.
    std::optional<BPBlock> records(std::in_place, head + (cards > 0 ? snappy::MaxCompressedLength(cards) : 0));
    std::uint8_t* at = records->data();
    if (!encoded.metadata.empty()) std::memcpy(at, encoded.metadata.data(), encoded.metadata.size());
    if (!encoded.settings.empty())
        std::memcpy(at + encoded.metadata.size(), encoded.settings.data(), encoded.settings.size());
    std::size_t compressed = 0;
    if (cards > 0) {
        // Compresses straight into the buffer behind the head, so the compressed block is never
        // copied.
        snappy::RawCompress(reinterpret_cast<const char*>(encoded.cards.data()), cards,
                            reinterpret_cast<char*>(at + head), &compressed);
        // Zero output for non-empty input is treated as a failed compression.
        if (compressed == 0) {
            Error::set(error, twErrorWithDomain(BPBinaryProtocolErrorDomain, -1,
                                                stringWithFormat("Got 0 bytes after compressing %lu bytes.",
                                                                 static_cast<unsigned long>(cards))));
            return std::nullopt;
        }
    }
    // Trims to the real length; a deck with no card bytes yields a file of the head alone, with no
    // compressed block.
    records->shrink(head + compressed);
    return records;
}

std::shared_ptr<FileWrapper> FCCBinaryDocumentPersistence::updateFileWrapperWithEncodedDeck(
    const FCCEncodedDeck& encoded, Error* error) {
    Error::clear(error);
    auto start = SteadyClock::now();
    auto records = recordsFileContents(encoded, error);
    if (!records) return nullptr;
    const std::size_t recordsLength = records->size();
    // The bytes are copied into a Data for the regular-file wrapper.
    auto file = FileWrapper::regularFileWithContents(Data(records->data(), records->data() + recordsLength));
    file->setPreferredFilename(kRecordsFileName);
    updateFileWrapperWithRecordsFile(std::move(file));
    TWLogDebug("Preparing for save took %.2f ms for %lu bytes.", millisecondsSince(start),
               static_cast<unsigned long>(recordsLength));
    return mainFileWrapper_;
}

std::shared_ptr<FileWrapper> FCCBinaryDocumentPersistence::updateFileWrapperWithRecordsFile(
    std::shared_ptr<FileWrapper> recordsFile) {
    // A new document has no root yet; one is made here and kept.
    if (!mainFileWrapper_) mainFileWrapper_ = FileWrapper::directoryWithFileWrappers();
    FileWrapper& root = *mainFileWrapper_;

    // The Version file is added only when absent; when a regular file is named Data, folderNamed
    // returns nullptr and no Version is written.
    if (auto dataFolder = folderNamed(root, kDataFolderName))
        fcAddFileIfItDoesNotExistWithText(*dataFolder, kVersionFileName,
                                      stringWithFormat("%ld", static_cast<long>(binaryVersion())));

    // The old records entry is removed first so the root holds only one entry of this name.
    fcRemoveFileWrapperWithName(root, kRecordsFileName);
    recordsFile->setPreferredFilename(kRecordsFileName);
    root.addFileWrapper(std::move(recordsFile));

    // Any top-level file ending in .txt counts, so the how-to file is added only when the root has
    // no text file at all.
    bool hasTextFile = false;
    if (const FileWrapperMap* children = root.fileWrappers())
        for (const auto& [name, child] : *children)
            if (pathExtension(name) == "txt") hasTextFile = true;
    if (!hasTextFile)
        fcAddFileIfItDoesNotExistWithText(root, FCPersistenceLocalizedString("HowToFileName"),
                                          FCPersistenceLocalizedString("HowToFileContents"));
    return mainFileWrapper_;
}

std::string FCCBinaryDocumentPersistence::recordsFileName() {
    return kRecordsFileName;
}

// --- Reading ---

std::shared_ptr<FCDeck> FCCBinaryDocumentPersistence::readFromFileWrapper(
    const std::shared_ptr<FileWrapper>& root, std::shared_ptr<FCCUserDocumentSettings>* outUserDocumentSettings,
    Error* error) {
    // A full read: deck, settings and cards.
    return _readFromFileWrapper(root, outUserDocumentSettings, false, error);
}

std::shared_ptr<FCDeck> FCCBinaryDocumentPersistence::readDeckMetadataFromFileWrapper(
    const std::shared_ptr<FileWrapper>& root, Error* error) {
    // A metadata-only read: the deck comes back without cards and no settings are parsed.
    return _readFromFileWrapper(root, nullptr, true, error);
}

bool FCCBinaryDocumentPersistence::checkVersion(const std::shared_ptr<FileWrapper>& root, Error* error) {
    // A version of 0, as when there is no root or no Data folder, is reported as undetermined.
    std::int64_t version = 0;
    if (root)
        if (auto dataFolder = root->fileWrapperNamed(kDataFolderName))
            version = fcNSIntegerFromTextFileWrapperWithName(*dataFolder, kVersionFileName);
    if (version == 0) {
        Error::set(error, FCPersistenceErrorWithRecoverySuggestionKey(FCPersistenceErrorGeneral,
                                                                      "ErrorDocumentVersionCouldNotBeDetermined"));
        return false;
    }
    // Any other version, older or newer, is rejected as unsupported.
    if (version != binaryVersion()) {
        Error::set(error, FCPersistenceErrorWithRecoverySuggestionKey(FCPersistenceErrorUnsupportedFormatVersion,
                                                                      "ErrorUnsupportedDocumentFormatDownloadLatest"));
        return false;
    }
    return true;
}

// Takes the root without parsing it; mainFileWrapper_ changes only once the version check passes.
bool FCCBinaryDocumentPersistence::adoptFileWrapper(const std::shared_ptr<FileWrapper>& root, Error* error) {
    Error::clear(error);
    if (!checkVersion(root, error)) return false;
    mainFileWrapper_ = root;
    return true;
}

std::shared_ptr<FCDeck> FCCBinaryDocumentPersistence::_readFromFileWrapper(
    const std::shared_ptr<FileWrapper>& root, std::shared_ptr<FCCUserDocumentSettings>* outUserDocumentSettings,
    bool readOnlyMetadata, Error* error) {
    Error::clear(error);
    if (!checkVersion(root, error)) return nullptr;

    // Set before parsing, so a root whose records later fail to parse is still kept as the
    // document's wrapper.
    mainFileWrapper_ = root;
    auto start = SteadyClock::now();

    // The records of a zip read in place come in a block that is not
    // zero-filled first; any other file's as its contents.
    auto recordsFile = root->fileWrapperNamed(kRecordsFileName);
    std::optional<BPBlock> recordsBlock;
    std::optional<Data> recordsData;
    // A zip-backed entry hands over a block of its bytes; any other wrapper's contents are read as
    // Data.
    if (const auto* zipped = dynamic_cast<const FCZipBackedFileWrapper*>(recordsFile.get()))
        recordsBlock = zipped->regularFileBlock();
    else if (recordsFile)
        recordsData = recordsFile->regularFileContents();
    if (!recordsBlock && !recordsData) {
        Error::set(error, noDataError());
        return nullptr;
    }
    // records only views the block or the Data, so it may be read only while they are held.
    const BPBytes records = recordsBlock ? recordsBlock->view() : BPBytes(*recordsData);

    // A records file that ends before a record it must hold (a zero-byte file
    // above all) is a document without data, and is reported as one.
    std::size_t offset = 0;
    Error recordError;
    // offset moves past each record parsed; the settings and then the card block are read from
    // where the previous record ended.
    BPObject deckObject = schemas_.metadata.parseNextObjectIn(records, offset, &recordError);
    if (!deckObject) {
        // A parse error is passed on when there is one; otherwise running out of bytes is reported
        // as no data.
        Error::set(error, recordError ? recordError : noDataError());
        return nullptr;
    }
    // The first record must be a deck exactly; any other class is named in the error.
    auto deck = deckObject.exactly<FCDeck>();
    if (!deck) {
        Error::set(error, twErrorWithDomain(BPBinaryProtocolErrorDomain, -1,
                                            stringWithFormat("Expected record of class: %@, but got: %@", "FCDeck",
                                                             schemas_.metadata.classNameOfObject(deckObject))));
        return nullptr;
    }
    // Returns before the settings, leaving the deck without cards.
    if (readOnlyMetadata) return deck;

    // Parsed even when the caller does not ask for the settings, since the card block starts after
    // them.
    auto settings = schemas_.settings.parseSettingsAsNextObjectIn(records, offset, &recordError);
    if (!settings) {
        Error::set(error, recordError ? recordError : noDataError());
        return nullptr;
    }
    if (outUserDocumentSettings) *outUserDocumentSettings = settings;

    // The cards' memory is made ready on other threads while the records are
    // uncompressed and read.
    std::optional<FCCardArena::Preparation> preparation;
    // The card block's stated uncompressed length sizes the arena's preparation; when it cannot be
    // read nothing is prepared, and uncompressBlock reports the problem.
    if (const auto length = BPSnappy::statedLength(records, offset))
        preparation.emplace(FCCCardRecordCodec::arenaBytesFor(*length));
    // Uncompresses from offset to the end of the records.
    auto uncompressed = BPSnappy::uncompressBlock(records, offset, error);
    if (!uncompressed) return nullptr;
    // Taken before the buffers are released, because records views them and is not valid after the
    // resets below.
    const std::size_t recordsLength = records.size();
    // Frees the compressed bytes once the cards are uncompressed.
    recordsBlock.reset();
    recordsData.reset();
    // Held by a shared pointer, the form in which the codec's reader takes it; it also backs
    // cardRecords for the generic parser below.
    auto cardBlock = std::make_shared<const BPSnappy::Block>(std::move(*uncompressed));
    const BPBytes cardRecords = cardBlock->view();
    // The plain form in one pass, each topic's cards made when first asked
    // for; anything else through the generic reader.
    auto read = schemas_.cardCodec.readDeferringTopics(cardBlock);
    // The cards are made: no more memory is made ready for them. Stopped
    // before the records go, whose pages the system takes back meanwhile.
    preparation.reset();
    if (read) {
        // Read before read->cards is moved into the deck.
        const std::int64_t lastKey = read->lastPrimaryKey;
        deck->setCards(std::move(read->cards));
        // The codec supplies the last primary key and the card counts, which
        // finishInitializationOfNumberedCards takes directly.
        deck->finishInitializationOfNumberedCards(lastKey, read->studyCardsCount, read->unstudiedStudyCardsCount);
        TWLogDebug("Reading deck data took %.2f ms for %lu bytes.", millisecondsSince(start),
                   static_cast<unsigned long>(recordsLength));
        return deck;
    }
    // Generic path: the codec declined the block, so the delimited records are parsed as objects.
    auto cardObjects = schemas_.cards.parseDelimited(cardRecords, error);
    if (!cardObjects) return nullptr;

    FCCardArray cards;
    cards.reserve(cardObjects->size());
    for (const auto& object : *cardObjects) {
        // A single object that is not a card fails the whole read.
        auto card = FCCCardFromObject(object);
        if (!card) {
            Error::set(error, twErrorWithDomain(BPBinaryProtocolErrorDomain, -1,
                                                stringWithFormat("Expected record of class: %@, but got: %@",
                                                                 "FCCard", schemas_.cards.classNameOfObject(object))));
            return nullptr;
        }
        cards.push_back(std::move(card));
    }
    // The unsure flags are set before the cards go to the deck and its initialization.
    updateUnsureFlagsFromHistory(cards);
    deck->setCards(std::move(cards));
    deck->finishInitialization();

    TWLogDebug("Reading deck data took %.2f ms for %lu bytes.", millisecondsSince(start),
               static_cast<unsigned long>(recordsLength));
    return deck;
}

// --- Attachments ---

std::shared_ptr<FileWrapper> FCCBinaryDocumentPersistence::attachmentsFolder() const {
    // nullptr when there is no root or no Data entry, or when Files is missing or is not a folder.
    if (!mainFileWrapper_) return nullptr;
    auto dataFolder = mainFileWrapper_->fileWrapperNamed(kDataFolderName);
    if (!dataFolder) return nullptr;
    auto files = dataFolder->fileWrapperNamed(kFilesFolderName);
    return files && files->isDirectory() ? files : nullptr;
}

void FCCBinaryDocumentPersistence::addNewAttachmentWithData(const std::optional<Data>& data,
                                                            const std::optional<std::string>& fileName) {
    // Without data or a name nothing is added and no error is reported.
    if (!data || !fileName) return;
    if (!mainFileWrapper_) mainFileWrapper_ = FileWrapper::directoryWithFileWrappers();
    auto dataFolder = folderNamed(*mainFileWrapper_, kDataFolderName);
    // A regular file in place of Data or Files makes the attachment go silently unadded.
    auto files = dataFolder ? folderNamed(*dataFolder, kFilesFolderName) : nullptr;
    if (files) fcAddRegularFileNamed(*files, *fileName, *data);
}

void FCCBinaryDocumentPersistence::removeAttachmentWithName(const std::optional<std::string>& fileName) {
    if (!fileName) return;
    // With no attachments folder there is nothing to remove.
    if (auto files = attachmentsFolder()) fcRemoveFileWrapperWithName(*files, *fileName);
}

bool FCCBinaryDocumentPersistence::hasCardAttachmentWithName(const std::optional<std::string>& fileName) const {
    if (!fileName) return false;
    auto files = attachmentsFolder();
    return files && fcHasFileWrapperNamed(*files, *fileName);
}

std::optional<Data> FCCBinaryDocumentPersistence::dataForAttachmentWithName(
    const std::optional<std::string>& fileName) const {
    if (!fileName) return std::nullopt;
    auto files = attachmentsFolder();
    if (!files) return std::nullopt;
    auto file = files->fileWrapperNamed(*fileName);
    return file ? file->regularFileContents() : std::nullopt;
}

std::vector<std::string> FCCBinaryDocumentPersistence::attachmentsNotIn(
    const std::vector<std::string>& fileNamesToKeep, std::size_t* existingCount) const {
    // existingCount must point to a count; it is zeroed first so it reads 0 when there is no
    // folder.
    std::vector<std::string> toRemove;
    *existingCount = 0;
    auto files = attachmentsFolder();
    const FileWrapperMap* children = files ? files->fileWrappers() : nullptr;
    if (!children) return toRemove;
    // Names are looked up in a set, so duplicates in the keep list do not matter: with files a, b,
    // c and keep list a, a, d, the count is 3 and b and c are returned.
    std::unordered_set<std::string> keep(fileNamesToKeep.begin(), fileNamesToKeep.end());
    *existingCount = children->size();
    for (const auto& [name, child] : *children)
        if (!keep.count(name)) toRemove.push_back(name);
    return toRemove;
}

bool FCCBinaryDocumentPersistence::hasImagesToPruneBasedOnFileNamesToKeep(
    const std::vector<std::string>& fileNamesToKeep) const {
    // Without an attachments folder there is nothing to prune.
    if (!attachmentsFolder()) return false;
    std::size_t existing = 0;
    auto toRemove = attachmentsNotIn(fileNamesToKeep, &existing);
    TWLogInfo("Image inventory: %ld existing files, %ld files to keep, %ld files to remove.",
              static_cast<long>(existing), static_cast<long>(fileNamesToKeep.size()), static_cast<long>(toRemove.size()));
    return !toRemove.empty();
}

void FCCBinaryDocumentPersistence::pruneAttachmentsOnlyKeepingFilesWithNames(
    const std::optional<std::vector<std::string>>& fileNamesToKeep) {
    if (!fileNamesToKeep) return;
    auto files = attachmentsFolder();
    if (!files) return;
    std::size_t existing = 0;
    auto toRemove = attachmentsNotIn(*fileNamesToKeep, &existing);
    // Still used is the existing count less the removed ones: 20 files with 3 unused gives 17.
    TWLogInfo("Pruning %lu unused images (total: %lu, still used: %ld)", static_cast<unsigned long>(toRemove.size()),
              static_cast<unsigned long>(existing), static_cast<long>(existing - toRemove.size()));
    // The names are collected first and removed afterwards, so the folder's map is not changed
    // while it is iterated.
    for (const auto& name : toRemove) {
        TWLogDebug("Removing unused card image: %@", name);
        fcRemoveFileWrapperWithName(*files, name);
    }
}

std::optional<URL> FCCBinaryDocumentPersistence::fileURLforSharingAttachmentWithFileName(
    const std::optional<std::string>& fileName, const URL& documentURL) {
    // The URL is built from the path alone: Data, then Files, then the name; it does not check
    // that the file exists on disk.
    if (!fileName) return std::nullopt;
    return documentURL.URLByAppendingPathComponent(kDataFolderName, true)
        .URLByAppendingPathComponent(kFilesFolderName, true)
        .URLByAppendingPathComponent(*fileName);
}

/*
 * Implements the abstract base of the versioned deck store: building paths, the open logic that
 * versions share, and stub instance operations. A concrete store passes its version and a factory
 * to the protected open overloads; these build "<parent>/DeckLibrary_v<version>", check for that
 * folder or create it, then hand the path to the factory. The public overloads pass the base
 * version 0 and no factory, so they only log and give nullptr. Each instance operation here logs
 * an error, clears the caller's error when it takes one, and gives an empty or false result.
 */
#include "documents/store/FCDeckStore.h"

#include "model/TWFileSystem.h"
#include "model/TWLogger.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"

namespace {

const char* const kStoreFolderBaseName = "DeckLibrary";
const char* const kAbstractOpenMessage =
    "Programming error: deck store must be initialized with specific subclass. E.g.: [FCDeckStoreV2 openStore...]";

}  // namespace

// --- Class operations ---

std::int64_t FCDeckStore::storeVersion() {
    // The 0 answered here is the value that the open operations refuse.
    TWLogError("Programming error.");
    return 0;
}

std::string FCDeckStore::storePathForParentPath(const std::string& parentPath) {
    return storePathForParentPath(parentPath, storeVersion());
}

std::shared_ptr<FCDeckStore> FCDeckStore::openExistingDeckStoreInDirectory(const std::string& parentPath) {
    return openExistingDeckStoreInDirectory(parentPath, storeVersion(), nullptr);
}

std::shared_ptr<FCDeckStore> FCDeckStore::openDeckStoreInDirectory(const std::string& parentPath, Error* error) {
    return openDeckStoreInDirectory(parentPath, storeVersion(), nullptr, error);
}

std::string FCDeckStore::storePathForParentPath(const std::string& parentPath, std::int64_t version) {
    // For example, parent "/lib" and version 2 give "/lib/DeckLibrary_v2".
    return stringByAppendingPathComponent(parentPath, stringWithFormat("%@_v%ld", kStoreFolderBaseName, version));
}

std::shared_ptr<FCDeckStore> FCDeckStore::openExistingDeckStoreInDirectory(const std::string& parentPath,
                                                                           std::int64_t version,
                                                                           const Factory& make) {
    // Version 0 or a missing factory means the call came through the base, so nothing is opened.
    if (version == 0 || !make) {
        TWLogError("%@", kAbstractOpenMessage);
        return nullptr;
    }
    std::string path = storePathForParentPath(parentPath, version);
    // A missing folder, or a non-folder at the path, gives nullptr; this overload never creates
    // anything.
    if (!TWFileSystem::isDirectoryAtPath(path)) return nullptr;
    return make(std::move(path));
}

std::shared_ptr<FCDeckStore> FCDeckStore::openDeckStoreInDirectory(const std::string& parentPath,
                                                                   std::int64_t version, const Factory& make,
                                                                   Error* error) {
    // Cleared first, so a success leaves it unset; the refusal just below also returns nullptr
    // with no error set.
    Error::clear(error);
    if (version == 0 || !make) {
        TWLogError("%@", kAbstractOpenMessage);
        return nullptr;
    }
    std::string path = storePathForParentPath(parentPath, version);
    // An existing folder is used as it is; only a missing one is created.
    if (!TWFileSystem::isDirectoryAtPath(path)) {
        Error createError;
        if (!FileManager::defaultManager().createDirectoryAtPath(path, true, &createError)) {
            TWLogError("Error making deck store directory: %@. Error: %@", path, createError);
            Error::set(error, createError);
            return nullptr;
        }
    }
    return make(std::move(path));
}

std::int64_t FCDeckStore::classStoreVersion() const {
    // Calls the base's static storeVersion, so unless a subclass overrides this it logs and gives
    // 0.
    return storeVersion();
}

bool FCDeckStore::isSafeStoreName(const std::string& name) {
    // "deck1" passes; "", "a/b", "..x" and "a..b" fail, because ".." is searched as a substring
    // and not as a whole component.
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// --- Abstract instance operations ---

bool FCDeckStore::deckExistsWithIdentifier(const std::optional<std::string>&) const {
    // Each stub below logs and gives the empty answer for its type: false, nullopt or nothing.
    TWLogError("Programming error.");
    return false;
}

std::optional<Value> FCDeckStore::serializedDeckForIdentifier(const std::optional<std::string>&, Error* error) const {
    Error::clear(error);
    TWLogError("Programming error.");
    return std::nullopt;
}

std::optional<Value> FCDeckStore::serializedCardsForDeckIdentifier(const std::optional<std::string>&,
                                                                   Error* error) const {
    Error::clear(error);
    TWLogError("Programming error.");
    return std::nullopt;
}

void FCDeckStore::enumerateSerializedDecksUsingBlock(const SerializedDeckBlock&) const {
    TWLogError("Programming error.");
}

bool FCDeckStore::saveSerializedDeck(const std::optional<Value>&, Error* error) {
    Error::clear(error);
    TWLogError("Programming error.");
    return false;
}

bool FCDeckStore::markDeckAsDeleted(const std::optional<std::string>&, Error* error) {
    Error::clear(error);
    TWLogError("Programming error.");
    return false;
}

bool FCDeckStore::restoreDeckPendingDeletion(const std::optional<std::string>&, Error* error) {
    Error::clear(error);
    TWLogError("Programming error.");
    return false;
}

void FCDeckStore::pruneDeletedDecks() {
    TWLogError("Programming error.");
}

void FCDeckStore::pruneImagesKeepingImagesWithIdentifiers(const std::optional<std::set<std::string>>&,
                                                          const std::optional<std::string>&) {
    TWLogError("Programming error.");
}

std::optional<std::string> FCDeckStore::attachImageData(const std::optional<Data>&, const std::optional<std::string>&,
                                                        const std::optional<std::string>&,
                                                        const std::optional<std::string>&) {
    TWLogError("Programming error.");
    return std::nullopt;
}

std::optional<std::string> FCDeckStore::pathForExistingAttachment(const std::optional<std::string>&,
                                                                  const std::optional<std::string>&) const {
    TWLogError("Programming error.");
    return std::nullopt;
}

bool FCDeckStore::moveImageAtPath(const std::optional<std::string>&, const std::optional<std::string>&) {
    TWLogError("Programming error.");
    return false;
}

std::optional<std::string> FCDeckStore::_deckStatistics() const {
    TWLogError("Programming error.");
    return std::nullopt;
}

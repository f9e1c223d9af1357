/*
 * Keeps one FCDeck object per identifier for decks read from a single FCDeckStore.
 * deckForIdentifier checks cachedDecks_ before it reads the store; allDecks parses every listed
 * deck but returns the cached object where one exists. didAddDeck and didModifyDeck record
 * identifiers in modifiedDeckIdentifiers_, and hasChanges is true while that set is not empty;
 * markDeckAsDeleted clears both the cache entry and the mark. Attachment, deletion and pruning
 * calls go to the store with the deck's identifier. Importing runs didAddDeck for each external
 * deck this store lacks, and added and deleted decks are announced on the default notification
 * center.
 */
#include "documents/store/FCDeckStoreContext.h"

#include <algorithm>

#include "documents/store/FCDeckStore.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/FCLocalization.h"
#include "model/TWErrorAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Errors raised here use code 0 for a failed listing and code 1 for an import version mismatch.
const char* const kErrorDomain = "FCPersistenceErrorDomain";
// Key named in willChange/didChange and answered in valueForKey; no field stores hasChanges, it
// comes from the modified set.
const char* const kHasChangesKey = "hasChanges";

// An absent identifier becomes an empty AnyObject, so the deleted notification still fires,
// carrying no object.
AnyObject identifierObject(const std::optional<std::string>& identifier) {
    return identifier ? AnyObject(*identifier) : AnyObject();
}

}  // namespace

FCDeckStoreContext::FCDeckStoreContext(std::shared_ptr<FCDeckStore> deckStore) : deckStore_(std::move(deckStore)) {}

// The change notifications around the insert make observers of hasChanges read it again; they fire
// even when the identifier was already in the set and nothing changed.
void FCDeckStoreContext::insertModifiedIdentifier(const std::string& identifier) {
    willChangeValueForKey(kHasChangesKey);
    modifiedDeckIdentifiers_.insert(identifier);
    didChangeValueForKey(kHasChangesKey);
}

// Removal is wrapped the same way; erasing an identifier that isn't in the set still notifies.
void FCDeckStoreContext::eraseModifiedIdentifier(const std::string& identifier) {
    willChangeValueForKey(kHasChangesKey);
    modifiedDeckIdentifiers_.erase(identifier);
    didChangeValueForKey(kHasChangesKey);
}

std::optional<Value> FCDeckStoreContext::valueForKey(const std::string& key) const {
    // hasChanges is answered from the set here; every other key goes to the KVOObservable lookup.
    if (key == kHasChangesKey) return Value(hasChanges());
    return KVOObservable::valueForKey(key);
}

// --- Decks ---

std::shared_ptr<FCDeck> FCDeckStoreContext::makeNewDeckWithTitle(const std::optional<std::string>& title) {
    auto deck = std::make_shared<FCDeck>();
    deck->setLegacyTitle(title);
    // The identifier is set now so that didAddDeck can cache and mark the deck; a nullopt title is
    // passed through unchanged.
    deck->setLegacyIdentifier(makeUniqueId());
    deck->setCards({});
    deck->setCoverStyle(FCCoverStyle::defaultStyle());
    return deck;
}

std::shared_ptr<FCDeck> FCDeckStoreContext::deckForIdentifier(const std::optional<std::string>& identifier,
                                                              Error* error) {
    // Cleared first so that a cache hit reports no error.
    Error::clear(error);
    // A nullopt identifier skips the cache and goes to the store, which in the V1 store fails with
    // the general read error.
    if (identifier) {
        auto cached = cachedDecks_.find(*identifier);
        if (cached != cachedDecks_.end()) return cached->second;
    }
    auto serializedDeck = deckStore_->serializedDeckForIdentifier(identifier, error);
    // A store failure leaves the store's error in place; a value that doesn't parse as a deck
    // returns nullptr with the error still clear.
    if (!serializedDeck) return nullptr;
    auto deck = _deckFromSerializedDeck(*serializedDeck);
    if (!deck) return nullptr;
    // The key is the identifier parsed from the deck's own dictionary. A deck without one is
    // returned but not cached, so the next call reads it again.
    if (auto deckIdentifier = deck->legacyIdentifier()) cachedDecks_[*deckIdentifier] = deck;
    return deck;
}

std::optional<FCDeckStoreContext::DeckArray> FCDeckStoreContext::allDecks(Error* error) {
    Error::clear(error);
    DeckArray decks;
    // Set inside the block, because the enumeration itself returns nothing.
    bool failed = false;
    deckStore_->enumerateSerializedDecksUsingBlock(
        [&](const std::optional<Value>& serializedDeck, const Error& readError, bool* stop) {
            // The first unreadable deck, or a store folder that can't be listed, stops the
            // enumeration and fails the whole listing; decks gathered so far are discarded.
            if (readError || !serializedDeck) {
                TWLogWarning("Error listing deck: %@", readError);
                failed = true;
                *stop = true;
                return;
            }
            auto deck = _deckFromSerializedDeck(*serializedDeck);
            // A value that is no dictionary is dropped silently and doesn't count as a failure.
            if (!deck) return;
            auto identifier = deck->legacyIdentifier();
            if (identifier) {
                auto cached = cachedDecks_.find(*identifier);
                // The freshly parsed copy is thrown away in favour of the cached object, so
                // in-memory changes to a cached deck win over what is on disk.
                if (cached != cachedDecks_.end()) {
                    decks.push_back(cached->second);
                    return;
                }
                cachedDecks_[*identifier] = deck;
            }
            decks.push_back(std::move(deck));
        });
    if (failed) {
        // The caller gets only a generic localized error; the store's own error is logged.
        Error::set(error, twErrorWithDomain(kErrorDomain, 0, FCPersistenceLocalizedString("ErrorListingAllDecks")));
        return std::nullopt;
    }
    return decks;
}

std::shared_ptr<FCDeck> FCDeckStoreContext::firstAvailableDeckSortedWith(const DeckOrdering& ordering) {
    // Listing errors are swallowed here: a failed listing and an empty store both give nullptr.
    auto decks = allDecks(nullptr);
    if (!decks || decks->empty()) return nullptr;
    if (ordering) {
        // stable_sort keeps listing order among decks the ordering treats as equal.
        std::stable_sort(decks->begin(), decks->end(),
                         [&](const std::shared_ptr<FCDeck>& a, const std::shared_ptr<FCDeck>& b) {
                             return ordering(*a, *b);
                         });
    }
    return decks->front();
}

std::optional<FCCardArray> FCDeckStoreContext::cardsForDeckWithIdentifier(const std::optional<std::string>& identifier,
                                                                          Error* error) {
    Error::clear(error);
    Error readError;
    // The cards come straight from the store and bypass cachedDecks_, so changes made to a cached
    // deck's cards are not seen here.
    auto cards = deckStore_->serializedCardsForDeckIdentifier(identifier, &readError);
    if (!cards) {
        TWLogWarning("Error resolving cards for deck: %@. Error: %@", identifier, readError);
        Error::set(error, readError);
        return std::nullopt;
    }
    // The V1 store has already required the cards to be a JSON array before they reach this
    // conversion.
    return _cardsFromPrimitiveArray(*cards);
}

void FCDeckStoreContext::didModifyDeck(const std::shared_ptr<FCDeck>& deck) {
    // Null decks and decks without an identifier are ignored; only an identifier can be put in the
    // set.
    if (!deck) return;
    auto identifier = deck->legacyIdentifier();
    if (!identifier) {
        TWLogWarning("Can't mark a deck without identifier as modified.");
        return;
    }
    insertModifiedIdentifier(*identifier);
}

void FCDeckStoreContext::didAddDeck(const std::shared_ptr<FCDeck>& deck) {
    if (!deck) return;
    auto identifier = deck->legacyIdentifier();
    if (!identifier) {
        TWLogWarning("Can't add a deck without identifier.");
        return;
    }
    // Replaces any cached deck with the same identifier, so later reads return this object.
    cachedDecks_[*identifier] = deck;
    insertModifiedIdentifier(*identifier);
    // Posted after caching and marking, so observers already find the deck through
    // deckForIdentifier and see hasChanges set.
    NotificationCenter::defaultCenter().postNotificationName(kFCDeckAddedNotification, AnyObject(deck));
}

void FCDeckStoreContext::evictDeckFromCacheWithIdentifier(const std::optional<std::string>& identifier) {
    // Drops only the cached object; a modification mark stays, so hasChanges doesn't change.
    if (identifier) cachedDecks_.erase(*identifier);
}

// --- Attachments ---

std::optional<std::string> FCDeckStoreContext::attachImageData(const std::optional<Data>& data,
                                                               const std::optional<std::string>& fileExtension,
                                                               const std::shared_ptr<FCDeck>& deck) {
    // A null deck sends nullopt as the identifier, which the V1 store answers with nullopt; a
    // fresh makeUniqueId value becomes the file's base name.
    return deckStore_->attachImageData(data, fileExtension, deck ? deck->legacyIdentifier() : std::nullopt,
                                       makeUniqueId());
}

bool FCDeckStoreContext::moveImageAtPath(const std::optional<std::string>& path, const std::shared_ptr<FCDeck>& deck) {
    return deckStore_->moveImageAtPath(path, deck ? deck->legacyIdentifier() : std::nullopt);
}

std::optional<std::string> FCDeckStoreContext::pathForExistingAttachment(const std::optional<std::string>& fileName,
                                                                         const std::shared_ptr<FCDeck>& deck) const {
    return deckStore_->pathForExistingAttachment(fileName, deck ? deck->legacyIdentifier() : std::nullopt);
}

std::optional<std::string> FCDeckStoreContext::pathForExistingAttachment(
    const std::optional<std::string>& fileName, const std::optional<std::string>& deckIdentifier) const {
    return deckStore_->pathForExistingAttachment(fileName, deckIdentifier);
}

void FCDeckStoreContext::pruneImagesKeepingImagesWithIdentifiers(
    const std::optional<std::set<std::string>>& identifiers, const std::optional<std::string>& deckIdentifier) {
    deckStore_->pruneImagesKeepingImagesWithIdentifiers(identifiers, deckIdentifier);
}

// --- Deleting, restoring, importing ---

bool FCDeckStoreContext::markDeckAsDeleted(const std::optional<std::string>& identifier, Error* error) {
    Error::clear(error);
    // The store's error goes straight into the caller's.
    const bool deleted = deckStore_->markDeckAsDeleted(identifier, error);
    if (deleted) {
        // The V1 store also reports success for a nullopt identifier or a deck with no folder, so
        // the cache and mark are cleared and the notification is posted anyway.
        if (identifier) {
            cachedDecks_.erase(*identifier);
            eraseModifiedIdentifier(*identifier);
        }
        NotificationCenter::defaultCenter().postNotificationName(kFCDeckDeletedNotification,
                                                                 identifierObject(identifier));
    }
    return deleted;
}

bool FCDeckStoreContext::restoreDeckPendingDeletion(const std::optional<std::string>& identifier, Error* error) {
    Error::clear(error);
    // The store renames the pending folder back; if that fails, nothing is read or cached.
    if (!deckStore_->restoreDeckPendingDeletion(identifier, error)) return false;
    Error readError;
    // Read again through deckForIdentifier: a deck still in the cache comes back as it is,
    // otherwise it is read from the restored folder.
    auto deck = deckForIdentifier(identifier, &readError);
    if (!deck) {
        TWLogWarning("Error reading restored deck: %@ Error: %@", identifier, readError);
        Error::set(error, readError);
        return false;
    }
    // The restored deck is handled like a new one: cached, marked modified and announced.
    didAddDeck(deck);
    return true;
}

void FCDeckStoreContext::pruneDeletedDecks() {
    deckStore_->pruneDeletedDecks();
}

std::int64_t FCDeckStoreContext::importDecksFromExternalDeckStore(const FCDeckStore& externalDeckStore,
                                                                  Error* error) {
    Error::clear(error);
    // Only stores of the same version are imported; a mismatch returns -1 with the external
    // version in the localized message.
    const std::int64_t externalVersion = externalDeckStore.classStoreVersion();
    if (externalVersion != deckStore_->classStoreVersion()) {
        Error::set(error,
                   twErrorWithDomain(kErrorDomain, 1,
                                     stringWithFormat(FCPersistenceLocalizedString("ImportStoreVersionUnsupportedFormat"),
                                                      externalVersion)));
        return -1;
    }
    std::int64_t count = 0;
    externalDeckStore.enumerateSerializedDecksUsingBlock(
        [&](const std::optional<Value>& serializedDeck, const Error& readError, bool*) {
            if (readError || !serializedDeck) {
                TWLogWarning("Error importing external deck: %@", readError);
                return;
            }
            auto deck = _deckFromSerializedDeck(*serializedDeck);
            if (!deck) {
                TWLogWarning("Error parsing serialized deck while importing external deck.");
                return;
            }
            const auto identifier = deck->legacyIdentifier();
            const auto title = deck->legacyTitle();
            if (!identifier) {
                TWLogWarning("Error parsing serialized deck while importing external deck.");
                return;
            }
            // Existence is checked against this store's folders on disk, not against the cache.
            if (deckStore_->deckExistsWithIdentifier(identifier)) {
                TWLogInfo("Deck '%@' with identifier %@ already exists. Won't import again.", title, identifier);
                return;
            }
            // The deck is only cached and marked, so it reaches disk only once it is saved; count
            // counts these additions.
            didAddDeck(deck);
            ++count;
            TWLogInfo("Imported deck: %@/%@", title, identifier);
        });
    return count;
}

// --- Diagnostics ---

std::string FCDeckStoreContext::_cacheStats() const {
    // The sizes are cast to int64 to match the %ld formats.
    return stringWithFormat("Deck Cache: %ld decks, %ld modified", static_cast<std::int64_t>(cachedDecks_.size()),
                            static_cast<std::int64_t>(modifiedDeckIdentifiers_.size()));
}

std::string FCDeckStoreContext::_deckStatistics() {
    // Starts with the store's own statistics, then one tab-separated row per deck.
    std::string text = stringWithFormat("%@", deckStore_->_deckStatistics());
    text += "\nDecks:\n";
    Error error;
    auto decks = allDecks(&error);
    std::int64_t deckCount = 0;
    // When the listing fails, its error takes the place of the table and the total below reads 0.
    if (!decks) {
        text += stringWithFormat("  Error: %@", error);
    } else {
        text += "  Title\tNum Cards\tID \tStudy progress \tDownload date \tAuthor\n";
        std::int64_t studyCardsTotal = 0;
        for (const auto& deck : *decks) {
            text += stringWithFormat("  %@\t(%ld cards) \t<%@> \t%.2f\n", deck->legacyTitle(), deck->studyCardsCount(),
                                     deck->legacyIdentifier(), deck->studyProgress());
            studyCardsTotal += deck->studyCardsCount();
        }
        text += stringWithFormat("\n\n%ld study cards total\n", studyCardsTotal);
        deckCount = static_cast<std::int64_t>(decks->size());
    }
    text += stringWithFormat("%ld decks total\n", deckCount);
    return text;
}

/*
 * Reads and writes a deck package: a folder tree with small text files for the version, title,
 * study progress and study direction, JSON files for the cover, the preferred languages and a
 * nested table of contents, one JSON file per card in a cards folder, one per studied card in a
 * stats folder, and an attachments folder. Reading checks the version first, then rebuilds the
 * deck from the table of contents, recursing into topics. Writing only adds items that are absent
 * from mainFileWrapper_, and the didModify… and didAdd… methods remove the items a change makes
 * stale, so the next write regenerates just those; both sides also set hasUnsavedChanges_.
 * Previews are small JSON summaries built from a deck, a preview object, or the package files read
 * straight from disk.
 */
#include "documents/FCCDeckDocumentPersistence.h"

#include <cerrno>

#include "documents/FCFileWrapperAdditions.h"
#include "model/FCCDeckPreview.h"
#include "model/FCCardJSONSerialization.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/FCJSONAdditions.h"
#include "model/FCLocalization.h"
#include "model/FCStudyStats.h"
#include "model/TWErrorAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"

namespace {

using P = FCCDeckDocumentPersistence;

// The platform's error for text that is not in the expected encoding.
constexpr std::int64_t kFileReadInapplicableStringEncodingError = 261;

// Nested topics deeper than this are refused when reading (no real deck comes
// near it; it keeps a hostile table of contents from exhausting the stack).
constexpr int kMaxTopicDepth = 256;

// Every read failure shares the class's read domain and code; only the description varies.
Error readError(const std::string& description) {
    return twErrorWithDomain(P::kReadErrorDomain, P::kReadErrorCode, description);
}

// All write failures share this domain, code -1 and fixed message; the detail goes to the log at
// the call site.
Error saveError() {
    return twErrorWithDomain(P::kWriteErrorDomain, -1, "An error occurred while saving the deck.");
}

// A name that stays inside its folder when written.
bool isPlainFileName(const std::string& name) {
    // Rejects the empty name, "." and "..", and any name containing a slash or a NUL byte: "a/b"
    // and ".." are refused, "x.y" is accepted.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string fileNameWithExtension(const std::string& identifier, const std::string& extension) {
    return identifier + "." + extension;
}

// The bytes of a regular file child; nullopt when it is missing, a folder or unreadable.
std::optional<Data> contentsOfFileNamed(const FileWrapper* folder, const std::string& name) {
    // A null folder, an absent child and a child that is a folder all give nullopt, so callers
    // need one check only.
    if (!folder) return std::nullopt;
    auto child = folder->fileWrapperNamed(name);
    if (!child || child->isDirectory()) return std::nullopt;
    return child->regularFileContents();
}

// nullopt when the file cannot be read; otherwise whatever objectFromJSONData makes of its bytes.
std::optional<Value> jsonOfFileNamed(const FileWrapper* folder, const std::string& name) {
    auto data = contentsOfFileNamed(folder, name);
    if (!data) return std::nullopt;
    return objectFromJSONData(*data);
}

// Copies the names into a sorted set, which is empty when the folder has no child map; callers use
// it as a snapshot taken before they change the folder.
std::set<std::string> namesIn(const FileWrapper& folder) {
    std::set<std::string> names;
    if (const FileWrapperMap* children = folder.fileWrappers())
        for (const auto& [name, child] : *children) names.insert(name);
    return names;
}

// Only a dictionary or an array is serialized; any other kind of Value counts as a failure, which
// logs the label and sets saveError.
std::optional<Data> jsonDataOrLog(const Value& object, const char* typeLabel, Error* error) {
    std::optional<Data> data;
    if (const auto* dictionary = object.asDictionary())
        data = JSONData(*dictionary);
    else if (const auto* array = object.asArray())
        data = JSONData(*array);
    if (!data) {
        TWLogWarning("Error converting '%@' to JSON data.", typeLabel);
        Error::set(error, saveError());
    }
    return data;
}

// --- Cards and statistics in the package's own JSON layout ---

Value versionHistoryJSON(const FCCard& card) {
    // Stamps are written in the card's order as a plain JSON array of strings.
    Value::Array history;
    for (const auto& stamp : card.versionHistory()) history.emplace_back(stamp);
    return Value(std::move(history));
}

// The history of a card file: strings only; anything else is skipped.
std::vector<std::string> versionHistoryFromJSON(const Value& cardObject, const std::string& fileName) {
    // An absent or null key gives an empty history with no warning. A non-array value gives an
    // empty history with a warning. In an array only the strings are kept: ["a", 5, "b"] gives
    // ["a", "b"] and one warning.
    std::vector<std::string> history;
    const Value* value = cardObject.find("versionhistory");
    if (!value || value->isNull()) return history;
    bool skipped = !value->isArray();
    if (const auto* entries = value->asArray()) {
        for (const auto& entry : *entries) {
            if (const auto* stamp = entry.asString())
                history.push_back(*stamp);
            else
                skipped = true;
        }
    }
    if (skipped) TWLogWarning("Ignoring malformed version history of card: %@", fileName);
    return history;
}

// A null stats object, or one with neither a last-studied date nor a rating, counts as unstudied,
// so addCards writes no stats file for it.
bool hasStatistics(const std::shared_ptr<FCStudyStats>& stats) {
    return stats && (stats->lastStudied() || stats->numberOfRatings() > 0);
}

// Ratings outside 1..3 are written as 3, so [1, 5, 2] becomes 1, 3, 2. "firststudied" is always
// null. Null stats give an empty list and a null date; this happens when only the other direction
// has statistics.
Value statsJSON(const std::shared_ptr<FCStudyStats>& stats) {
    Value::Array results;
    std::optional<Date> lastStudied;
    if (stats) {
        for (std::int64_t rating : stats->pastResults())
            results.push_back(Value::dictionary({{"rating", Value(rating >= 1 && rating <= 3 ? rating : 3)}}));
        lastStudied = stats->lastStudied();
    }
    return Value::dictionary({{"pastresults", Value(std::move(results))},
                              {"firststudied", Value()},
                              {"laststudied", lastStudied ? Value(fcJSONRepresentation(*lastStudied)) : Value()}});
}

// Reading is lenient: bad values are replaced or dropped and logged once per object, and a stats
// object is always returned.
std::shared_ptr<FCStudyStats> statsFromJSON(const Value& object, const std::string& identifier) {
    bool malformed = false;
    std::vector<std::int64_t> ratings;
    if (const Value* results = object.find("pastresults"); results && !results->isNull()) {
        if (const auto* entries = results->asArray()) {
            for (const auto& entry : *entries) {
                // A missing, non-numeric or out-of-range rating counts as unsure.
                std::int64_t rating = 3;
                const Value* value = entry.find("rating");
                // A JSON boolean is refused here even where isNumber accepts it, so true never
                // becomes rating 1.
                if (value && value->isNumber() && !value->isBool()) {
                    rating = value->integerValue();
                    if (rating < 1 || rating > 3) rating = 3;
                } else {
                    malformed = true;
                }
                ratings.push_back(rating);
            }
        } else {
            // A "pastresults" value that is not an array leaves the ratings empty.
            malformed = true;
        }
    }
    std::optional<Date> lastStudied;
    // A null or absent date gives no last-studied date. A non-string is malformed. A string is
    // passed to fcDateFromJSONRepresentation as it is.
    if (const Value* value = object.find("laststudied"); value && !value->isNull()) {
        if (const auto* text = value->asString())
            lastStudied = fcDateFromJSONRepresentation(*text);
        else
            malformed = true;
    }
    if (malformed) TWLogWarning("Ignoring malformed values in study statistics for card: %@", identifier);

    // Taken before the ratings are moved away. [1, 2, 3] is unsure; [3, 1] and an empty list are
    // not.
    const bool unsure = !ratings.empty() && ratings.back() == 3;
    auto stats = FCStudyStats::statsWithLegacyPastResults(std::move(ratings));
    stats->setUnsureAboutMostRecentResult(unsure);
    stats->setLastStudied(lastStudied);
    return stats;
}

// Null cards and cards that are neither study nor topic cards are skipped. A missing identifier is
// written as "". Topic entries nest their children's entries recursively under the topic-cards
// key, which readCardEntries reads back.
Value tocJSON(const FCCardArray& cards) {
    Value::Array entries;
    for (const auto& card : cards) {
        if (!card) continue;
        const std::string identifier = card->legacyIdentifier().value_or("");
        if (card->isStudyCard()) {
            entries.push_back(Value::dictionary(
                {{P::_tocCardIdentifierKey(), identifier}, {P::_tocCardTypeKey(), P::_tocStudyCardType()}}));
        } else if (card->isTopicCard()) {
            entries.push_back(Value::dictionary({{P::_tocCardIdentifierKey(), identifier},
                                                 {P::_tocCardTypeKey(), P::_tocTopicCardType()},
                                                 {P::_tocTopicCardsKey(), tocJSON(*card->cards())}}));
        }
    }
    return Value(std::move(entries));
}

// An optional string of a JSON object: a string, or nil for null, a missing
// key and (logged) any other kind of value.
std::optional<std::string> optionalStringForKey(const Value& object, const std::string& key, const char* what) {
    const Value* value = object.find(key);
    if (!value || value->isNull()) return std::nullopt;
    if (const auto* text = value->asString()) return *text;
    TWLogWarning("Ignoring malformed value '%@' of %@", key, what);
    return std::nullopt;
}

}  // namespace

// --- Reading ---

std::shared_ptr<FCDeck> FCCDeckDocumentPersistence::readFromFileWrapper(
    std::shared_ptr<FileWrapper> wrapper, const std::optional<std::string>& deckIdentifier, Error* error) {
    // The wrapper becomes the root before any check, so it stays the root even after a failed
    // read. root is null when the wrapper is absent or is not a folder.
    Error::clear(error);
    mainFileWrapper_ = std::move(wrapper);
    const FileWrapper* root = mainFileWrapper_ && mainFileWrapper_->isDirectory() ? mainFileWrapper_.get() : nullptr;
    // The single failure exit: it logs the description, stores the error and yields nullptr.
    auto fail = [&](Error e) -> std::shared_ptr<FCDeck> {
        TWLogWarning("Error reading deck package: %@", e.localizedDescription());
        Error::set(error, e);
        return nullptr;
    };

    // No root gives version 0, and any version other than binaryVersion() fails before root is
    // dereferenced below.
    const std::int64_t version = root ? fcNSIntegerFromTextFileWrapperWithName(*root, _versionFileName()) : 0;
    if (version != binaryVersion()) {
        return fail(
            twErrorWithDomain(kReadErrorDomain, kUnsupportedVersionErrorCode,
                              stringWithFormat(FCPersistenceLocalizedString("UnsupportedDocumentVersionFormat"),
                                               static_cast<long>(version), static_cast<long>(binaryVersion()))));
    }

    auto deck = std::make_shared<FCDeck>();
    // The identifier comes from the caller, not from the package.
    if (!deckIdentifier) return fail(readError("Missing deck identifier"));
    deck->setLegacyIdentifier(deckIdentifier);

    auto title = fcStringForFileWrapperNamed(*root, _titleFileName());
    if (!title) return fail(readError("Missing title"));
    deck->setLegacyTitle(title);

    // Without a progress file, the empty string is parsed.
    deck->setStudyProgress(
        stringDoubleValue(fcStringForFileWrapperNamed(*root, _deckStudyProgressFileName()).value_or("")));

    Error cardsError;
    // The cards' error goes through a local Error so that fail can log it before passing it on.
    if (!readCards(*deck, &cardsError)) return fail(cardsError);

    // A languages file that is not a dictionary is only warned about; both keys are still looked
    // up in it and fall back to nullopt through optionalStringForKey.
    if (auto languages = jsonOfFileNamed(root, _languagesFileName())) {
        if (!languages->isDictionary()) TWLogWarning("Ignoring preferred languages that are no dictionary");
        deck->setTopPreferredLocaleIdentifier(optionalStringForKey(*languages, _cardTopKey(), "preferred languages"));
        deck->setBottomPreferredLocaleIdentifier(
            optionalStringForKey(*languages, _cardBottomKey(), "preferred languages"));
    }

    // Without a cover file, the deck gets FCCoverStyle::defaultStyle().
    deck->setCoverStyle(_coverStyleFromJSONDictionary(jsonOfFileNamed(root, _coverFileName())));
    deck->setPreferredStudyDirection(fcNSIntegerFromTextFileWrapperWithName(*root, _studyDirectionFileName()));

    // Runs after every field and all cards are set. The flag is then cleared because the tree now
    // matches the deck.
    deck->finishInitialization();
    hasUnsavedChanges_ = false;
    return deck;
}

bool FCCDeckDocumentPersistence::readCards(FCDeck& deck, Error* error) {
    // readCardEntries dereferences asArray() without a check, so the top-level table of contents
    // must be an array here.
    auto toc = jsonOfFileNamed(mainFileWrapper_.get(), _tableOfContentsFileName());
    if (!toc || !toc->isArray()) {
        Error::set(error, readError("Missing table of contents"));
        return false;
    }
    auto cardsFolder = folderNamed(_cardsFolderName());
    auto statsFolder = folderNamed(_statsFolderName());
    // A stats item that is not a folder is ignored as if absent, so every study card gets empty
    // statistics.
    if (!statsFolder && mainFileWrapper_->fileWrapperNamed(_statsFolderName()))
        TWLogWarning("Ignoring '%@' of the package: it is no folder", _statsFolderName());

    FCCardArray cards;
    // Starts at depth 0. An absent cards folder leaves cardsFolder null, so the first entry fails
    // as "Missing card"; an empty table of contents still succeeds.
    if (!readCardEntries(*toc, cardsFolder.get(), statsFolder.get(), 0, cards, error)) return false;
    deck.setCards(std::move(cards));
    return true;
}

// Builds into a local array and assigns it to into only on success, so the caller never sees part
// of a level. The first bad entry aborts the whole read.
bool FCCDeckDocumentPersistence::readCardEntries(const Value& entries, const FileWrapper* cardsFolder,
                                                 const FileWrapper* statsFolder, int depth, FCCardArray& into,
                                                 Error* error) {
    // The top level is depth 0, and each topic reads its children one deeper. A chain of 256
    // nested topics puts the last children at depth 256, which is refused.
    if (depth >= kMaxTopicDepth) {
        Error::set(error, readError("Invalid toc entry"));
        return false;
    }
    FCCardArray cards;
    for (const auto& entry : *entries.asArray()) {
        const Value* identifierValue = entry.find(_tocCardIdentifierKey());
        const Value* typeValue = entry.find(_tocCardTypeKey());
        if (!identifierValue || !typeValue || !identifierValue->isString() || !typeValue->isString()) {
            Error::set(error, readError("Invalid toc entry"));
            return false;
        }
        const std::string& identifier = *identifierValue->asString();
        const std::string& type = *typeValue->asString();

        const bool isStudyCard = type == _tocStudyCardType();
        // The type must equal one of the two known names exactly; anything else fails with the
        // identifier in the message.
        if (!isStudyCard && type != _tocTopicCardType()) {
            Error::set(error, readError(stringWithFormat("Unknown card type: %@", identifier)));
            return false;
        }
        // The identifier plus the type's extension, the same rule _cardFileNameForCard uses when
        // writing.
        const std::string fileName =
            fileNameWithExtension(identifier, isStudyCard ? _studyCardFileExtension() : _topicCardFileExtension());
        auto contents = contentsOfFileNamed(cardsFolder, fileName);
        if (!contents) {
            Error::set(error, readError(stringWithFormat("Missing card: %@", fileName)));
            return false;
        }
        auto object = objectFromJSONData(*contents);
        // Built once, then shared by every shape check of this card below.
        const Error malformed = readError(stringWithFormat("Malformed card: %@", fileName));
        if (!object || !object->isDictionary()) {
            Error::set(error, malformed);
            return false;
        }

        if (isStudyCard) {
            const Value* top = object->find(_cardTopKey());
            const Value* bottom = object->find(_cardBottomKey());
            // Study cards need top and bottom as strings; the type key inside the card file is not
            // checked.
            if (!top || !bottom || !top->isString() || !bottom->isString()) {
                Error::set(error, malformed);
                return false;
            }
            auto card = std::make_shared<FCStudyCard>();
            card->setLegacyIdentifier(identifier);
            card->setTop(*top->asString());
            card->setBottom(*bottom->asString());
            card->setVersionHistory(versionHistoryFromJSON(*object, fileName));
            if (!readStatsForCard(*card, identifier, statsFolder, error)) return false;
            cards.push_back(std::move(card));
        } else {
            const Value* title = object->find(_cardTitleKey());
            // A topic's children come from its table-of-contents entry, not from its card file,
            // which only holds the title and the history.
            const Value* children = entry.find(_tocTopicCardsKey());
            if (!title || !title->isString() || !children || !children->isArray()) {
                Error::set(error, malformed);
                return false;
            }
            auto topic = std::make_shared<FCTopicCard>();
            topic->setLegacyIdentifier(identifier);
            topic->setTitle(*title->asString());
            topic->setVersionHistory(versionHistoryFromJSON(*object, fileName));
            FCCardArray childCards;
            if (!readCardEntries(*children, cardsFolder, statsFolder, depth + 1, childCards, error)) return false;
            topic->setCards(std::move(childCards));
            cards.push_back(std::move(topic));
        }
    }
    into = std::move(cards);
    return true;
}

// Matches addCards, which writes no stats file for unstudied cards. An absent folder or file gives
// two fresh, empty stats objects. A file that is present but unreadable fails the whole read.
bool FCCDeckDocumentPersistence::readStatsForCard(FCStudyCard& card, const std::string& identifier,
                                                  const FileWrapper* statsFolder, Error* error) {
    const std::string fileName = statsFileNameForCardIdentifier(identifier);
    // Only presence is tested here. An item of that name that is a folder gives no JSON below and
    // so a malformed-statistics error.
    if (!statsFolder || !statsFolder->fileWrapperNamed(fileName)) {
        card.setStudyStats(std::make_shared<FCStudyStats>());
        card.setReverseStudyStats(std::make_shared<FCStudyStats>());
        return true;
    }
    auto object = jsonOfFileNamed(statsFolder, fileName);
    const Value* forward = object ? object->find("default") : nullptr;
    const Value* reverse = object ? object->find("reverse") : nullptr;
    // Both directions must be dictionaries, even when one of them was written from null stats.
    if (!forward || !reverse || !forward->isDictionary() || !reverse->isDictionary()) {
        Error::set(error, readError(stringWithFormat("Malformed study statistics for card: %@", identifier)));
        return false;
    }
    card.setStudyStats(statsFromJSON(*forward, identifier));
    card.setReverseStudyStats(statsFromJSON(*reverse, identifier));
    return true;
}

// --- Writing ---

std::shared_ptr<FileWrapper> FCCDeckDocumentPersistence::updateFileWrapperForDeck(FCDeck& deck, Error* error) {
    // Incremental: each item is written only when absent, trusting the notifications to have
    // removed stale ones. A write right after a read with no changes adds nothing. A root that is
    // not a folder is replaced by a new, empty folder.
    Error::clear(error);
    if (!mainFileWrapper_ || !mainFileWrapper_->isDirectory())
        mainFileWrapper_ = FileWrapper::directoryWithFileWrappers();
    FileWrapper& root = *mainFileWrapper_;

    fcAddFileIfItDoesNotExistWithText(root, _versionFileName(),
                                      stringWithFormat("%ld", static_cast<long>(binaryVersion())));
    // Written only when the deck has a title.
    if (auto title = deck.legacyTitle()) fcAddFileIfItDoesNotExistWithText(root, _titleFileName(), *title);
    // Two decimals: 0.456 is stored as "0.46".
    fcAddFileIfItDoesNotExistWithText(root, _deckStudyProgressFileName(),
                                      stringWithFormat("%.2f", deck.studyProgress()));
    fcAddFileIfItDoesNotExistWithText(root, _studyDirectionFileName(),
                                      stringWithFormat("%ld", static_cast<long>(deck.preferredStudyDirection())));

    auto cardsFolder = ensureFolder(root, _cardsFolderName());
    auto statsFolder = ensureFolder(root, _statsFolderName());
    // The names are snapshots taken before any card is added. On failure, nullptr is returned, but
    // the files already added stay in the tree.
    if (!addCards(deck.cards(), *cardsFolder, *statsFolder, namesIn(*cardsFolder), namesIn(*statsFolder), error))
        return nullptr;

    // Written after the cards, from the deck's current card order.
    if (!fcHasFileWrapperNamed(root, _tableOfContentsFileName())) {
        auto data = jsonDataOrLog(tocJSON(deck.cards()), "Table of Content", error);
        if (!data) return nullptr;
        fcAddFileIfItDoesNotExistWithData(root, _tableOfContentsFileName(), *data);
    }
    if (!fcHasFileWrapperNamed(root, _coverFileName())) {
        auto data = jsonDataOrLog(_coverStyleToJSONDictionary(deck.coverStyle()), "CoverStyle", error);
        if (!data) return nullptr;
        fcAddFileIfItDoesNotExistWithData(root, _coverFileName(), *data);
    }
    if (!fcHasFileWrapperNamed(root, _languagesFileName())) {
        // An absent locale becomes JSON null, which optionalStringForKey reads back as nullopt.
        auto optionalValue = [](const std::optional<std::string>& s) { return s ? Value(*s) : Value(); };
        Value languages =
            Value::dictionary({{_cardTopKey(), optionalValue(deck.topPreferredLocaleIdentifier())},
                               {_cardBottomKey(), optionalValue(deck.bottomPreferredLocaleIdentifier())}});
        auto data = jsonDataOrLog(languages, "Preferred languages", error);
        if (!data) return nullptr;
        fcAddFileIfItDoesNotExistWithData(root, _languagesFileName(), *data);
    }
    return mainFileWrapper_;
}

// Returns the existing folder. A regular file under the name is replaced by a new empty folder.
// The returned wrapper is the one the tree holds under the key addFileWrapper gives back.
std::shared_ptr<FileWrapper> FCCDeckDocumentPersistence::ensureFolder(FileWrapper& root, const std::string& name) {
    auto existing = root.fileWrapperNamed(name);
    if (existing && existing->isDirectory()) return existing;
    if (existing) {
        // A file where the package keeps a folder holds nothing readable.
        TWLogWarning("Replacing '%@' of the package by a folder", name);
        root.removeFileWrapper(existing);
    }
    auto folder = FileWrapper::directoryWithFileWrappers();
    folder->setPreferredFilename(name);
    // The tree may keep a copy of the added folder rather than the folder itself.
    return root.fileWrapperNamed(root.addFileWrapper(folder));
}

// Walks the card tree depth first, writing the file of each topic before its children. A card's
// JSON is written only when its name was absent from the snapshot, and recordVersionIfNeeded runs
// only then, so only rewritten cards touch their history. Unknown card kinds are skipped.
bool FCCDeckDocumentPersistence::addCards(const FCCardArray& cards, FileWrapper& cardsFolder, FileWrapper& statsFolder,
                                          const std::set<std::string>& cardNames,
                                          const std::set<std::string>& statsNames, Error* error) {
    for (const auto& card : cards) {
        if (!card || (!card->isStudyCard() && !card->isTopicCard())) continue;
        const auto identifier = card->legacyIdentifier();
        const std::string fileName = _cardFileNameForCard(*card);
        // The identifier names the card's files: it must stay a plain name.
        if (!identifier || !isPlainFileName(fileName) || !isPlainFileName(*identifier)) {
            TWLogWarning("Cannot save card without a usable identifier: %@", identifier);
            Error::set(error, saveError());
            return false;
        }

        if (card->isStudyCard()) {
            auto studyCard = std::static_pointer_cast<FCStudyCard>(card);
            if (!cardNames.count(fileName)) {
                card->recordVersionIfNeeded();
                Value object = Value::dictionary({{_tocCardTypeKey(), _tocStudyCardType()},
                                                  {_cardTopKey(), studyCard->top().value_or("")},
                                                  {_cardBottomKey(), studyCard->bottom().value_or("")},
                                                  {"versionhistory", versionHistoryJSON(*card)}});
                auto data = jsonDataOrLog(object, "StudyCard", error);
                if (!data) return false;
                fcAddFileIfItDoesNotExistWithData(cardsFolder, fileName, *data);
            }
            const std::string statsName = statsFileNameForCardIdentifier(*identifier);
            auto forward = studyCard->studyStats();
            auto reverse = studyCard->reverseStudyStats();
            // Written only when absent and when at least one direction has statistics. Both
            // directions always go into one file, the unstudied one as an empty list with null
            // date.
            if (!statsNames.count(statsName) && (hasStatistics(forward) || hasStatistics(reverse))) {
                Value object = Value::dictionary({{"default", statsJSON(forward)}, {"reverse", statsJSON(reverse)}});
                auto data = jsonDataOrLog(object, "Study Stats", error);
                if (!data) return false;
                fcAddFileIfItDoesNotExistWithData(statsFolder, statsName, *data);
            }
        } else {
            auto topic = std::static_pointer_cast<FCTopicCard>(card);
            if (!cardNames.count(fileName)) {
                card->recordVersionIfNeeded();
                Value object = Value::dictionary({{_tocCardTypeKey(), _tocTopicCardType()},
                                                  {_cardTitleKey(), topic->title().value_or("")},
                                                  {"versionhistory", versionHistoryJSON(*card)}});
                auto data = jsonDataOrLog(object, "TopicCard", error);
                if (!data) return false;
                fcAddFileIfItDoesNotExistWithData(cardsFolder, fileName, *data);
            }
            // Children get the same snapshots, so presence is always judged against the folders as
            // they were before this write.
            if (!addCards(*topic->cards(), cardsFolder, statsFolder, cardNames, statsNames, error)) return false;
        }
    }
    return true;
}

// --- Change notifications ---

std::shared_ptr<FileWrapper> FCCDeckDocumentPersistence::folderNamed(const std::string& name) const {
    // nullptr when there is no root, when the root is not a folder, or when the child is absent or
    // not a folder.
    if (!mainFileWrapper_ || !mainFileWrapper_->isDirectory()) return nullptr;
    auto folder = mainFileWrapper_->fileWrapperNamed(name);
    return folder && folder->isDirectory() ? folder : nullptr;
}

void FCCDeckDocumentPersistence::didModifyTitle() {
    // Each didModify method marks the document changed and removes only the item the next
    // updateFileWrapperForDeck must rebuild from the deck.
    hasUnsavedChanges_ = true;
    if (mainFileWrapper_) fcRemoveFileWrapperWithName(*mainFileWrapper_, _titleFileName());
}

void FCCDeckDocumentPersistence::didModifyCoverStyle() {
    hasUnsavedChanges_ = true;
    if (mainFileWrapper_) fcRemoveFileWrapperWithName(*mainFileWrapper_, _coverFileName());
}

void FCCDeckDocumentPersistence::didModifyPreferredLanguages() {
    hasUnsavedChanges_ = true;
    if (mainFileWrapper_) fcRemoveFileWrapperWithName(*mainFileWrapper_, _languagesFileName());
}

void FCCDeckDocumentPersistence::didModifyPreferredStudyDirection() {
    hasUnsavedChanges_ = true;
    if (mainFileWrapper_) fcRemoveFileWrapperWithName(*mainFileWrapper_, _studyDirectionFileName());
}

// New cards have no files yet, so those are written anyway; only the progress and the table of
// contents become stale.
void FCCDeckDocumentPersistence::didAddCards() {
    hasUnsavedChanges_ = true;
    if (!mainFileWrapper_) return;
    fcRemoveFileWrapperWithName(*mainFileWrapper_, _deckStudyProgressFileName());
    fcRemoveFileWrapperWithName(*mainFileWrapper_, _tableOfContentsFileName());
}

void FCCDeckDocumentPersistence::didReorderCards() {
    hasUnsavedChanges_ = true;
    if (mainFileWrapper_) fcRemoveFileWrapperWithName(*mainFileWrapper_, _tableOfContentsFileName());
}

void FCCDeckDocumentPersistence::didUpdateStudyStatsForCardWithIdentifier(
    const std::optional<std::string>& identifier) {
    // A null identifier is ignored entirely, without even marking a change.
    if (!identifier) return;
    hasUnsavedChanges_ = true;
    if (!mainFileWrapper_) return;
    // Progress depends on statistics, so it is rebuilt along with this card's stats file.
    fcRemoveFileWrapperWithName(*mainFileWrapper_, _deckStudyProgressFileName());
    if (auto stats = folderNamed(_statsFolderName()))
        fcRemoveFileWrapperWithName(*stats, statsFileNameForCardIdentifier(*identifier));
}

// Only the card's own file is dropped; the table of contents and the statistics stay. folderNamed
// copes with a missing root.
void FCCDeckDocumentPersistence::didUpdateContentsForCard(const std::shared_ptr<FCCard>& card) {
    if (!card) return;
    hasUnsavedChanges_ = true;
    if (auto cards = folderNamed(_cardsFolderName())) fcRemoveFileWrapperWithName(*cards, _cardFileNameForCard(*card));
}

// For each card the traversal yields, the card file and, for study cards, the stats file are
// removed, so deleted cards leave no files behind. The progress and the table of contents are
// rebuilt on the next write.
void FCCDeckDocumentPersistence::didDeleteCards(const FCCardArray& cards) {
    hasUnsavedChanges_ = true;
    if (!mainFileWrapper_) return;
    fcRemoveFileWrapperWithName(*mainFileWrapper_, _deckStudyProgressFileName());
    fcRemoveFileWrapperWithName(*mainFileWrapper_, _tableOfContentsFileName());
    auto cardsFolder = folderNamed(_cardsFolderName());
    auto statsFolder = folderNamed(_statsFolderName());
    FCDeck::traverseAllCards(cards, [&](const std::shared_ptr<FCCard>& card, bool, bool*) {
        if (!card) return;
        if (cardsFolder) fcRemoveFileWrapperWithName(*cardsFolder, _cardFileNameForCard(*card));
        if (statsFolder && card->isStudyCard())
            fcRemoveFileWrapperWithName(*statsFolder,
                                        statsFileNameForCardIdentifier(card->legacyIdentifier().value_or("")));
    });
}

void FCCDeckDocumentPersistence::didModifyEverything() {
    hasUnsavedChanges_ = true;
    // Every item is written again from the deck, except the attachments: the
    // deck does not hold them, so the new tree takes the folder over.
    auto files = folderNamed(_filesFolderName());
    // Without an attachments folder the root becomes null, and the next write or attachment starts
    // a new folder.
    mainFileWrapper_.reset();
    if (files) {
        mainFileWrapper_ = FileWrapper::directoryWithFileWrappers();
        mainFileWrapper_->addFileWrapper(files);
    }
}

// --- Attachments ---

void FCCDeckDocumentPersistence::addNewAttachmentWithData(const Data& data, const std::string& fileName) {
    // Refused names are only logged; the document is not marked changed.
    if (!isPlainFileName(fileName)) {
        TWLogWarning("Refusing card attachment with the name: %@", fileName);
        return;
    }
    // The root and the attachments folder are created on demand, so an attachment can be added
    // before the first write.
    if (!mainFileWrapper_ || !mainFileWrapper_->isDirectory())
        mainFileWrapper_ = FileWrapper::directoryWithFileWrappers();
    auto files = ensureFolder(*mainFileWrapper_, _filesFolderName());
    fcAddRegularFileNamed(*files, fileName, data);
    hasUnsavedChanges_ = true;
}

bool FCCDeckDocumentPersistence::hasCardAttachmentWithName(const std::string& name) const {
    auto files = folderNamed(_filesFolderName());
    return files && fcHasFileWrapperNamed(*files, name);
}

// nullopt when there is no attachments folder, no such file, or the item is a folder.
std::optional<Data> FCCDeckDocumentPersistence::dataForAttachmentWithName(const std::string& name) const {
    auto files = folderNamed(_filesFolderName());
    return contentsOfFileNamed(files.get(), name);
}

// The names are copied first, so removing children does not disturb the loop. A folder {a, b, c}
// kept with ["a"] loses b and c; an empty list removes every file. The document is marked changed
// only when something was removed.
void FCCDeckDocumentPersistence::pruneAttachmentsOnlyKeepingFilesWithNames(const std::vector<std::string>& names) {
    auto files = folderNamed(_filesFolderName());
    if (!files) return;
    const std::set<std::string> keep(names.begin(), names.end());
    bool removed = false;
    for (const auto& name : namesIn(*files)) {
        if (keep.count(name)) continue;
        TWLogDebug("Removing unused card image: %@", name);
        fcRemoveFileWrapperWithName(*files, name);
        removed = true;
    }
    if (removed) hasUnsavedChanges_ = true;
}

// --- Previews ---

std::optional<Data> FCCDeckDocumentPersistence::previewDataForDeck(const FCDeck& deck) const {
    // The download date is always null and the author always empty.
    Value::Dictionary preview{{"title", Value(deck.legacyTitle().value_or(""))},
                              {"downloadDate", Value()},
                              {"cover", _coverStyleToJSONDictionary(deck.coverStyle())},
                              {"author", _authorToJSONDictionary()},
                              {"progress", Value(deck.studyProgress())},
                              {"studyCards", Value(deck.studyCardsCount())}};
    return JSONData(preview);
}

Value FCCDeckDocumentPersistence::_coverStyleToJSONDictionary(const std::shared_ptr<FCCoverStyle>& style) {
    // A null style still yields the three keys, each as an empty string.
    if (!style) return Value::dictionary({{"startColor", ""}, {"endColor", ""}, {"icon", ""}});
    return JSONDictionary(*style);
}

std::shared_ptr<FCCoverStyle> FCCDeckDocumentPersistence::_coverStyleFromJSONDictionary(
    const std::optional<Value>& object) {
    // No JSON at all gives the default style; any value present is left to
    // coverStyleForJSONDictionary.
    if (!object) return FCCoverStyle::defaultStyle();
    return coverStyleForJSONDictionary(*object);
}

Value FCCDeckDocumentPersistence::_authorToJSONDictionary() {
    return Value::dictionary({{"name", ""}, {"externalId", ""}});
}

// The same layout as previewDataForDeck, filled from a preview object.
Value FCCDeckDocumentPersistence::_previewJSONDictionaryForDeckPreview(const FCCDeckPreview& preview) {
    return Value::dictionary({{"title", Value(preview.title().value_or(""))},
                              {"downloadDate", Value()},
                              {"cover", _coverStyleToJSONDictionary(preview.coverStyle())},
                              {"author", _authorToJSONDictionary()},
                              {"progress", Value(preview.studyProgress())},
                              {"studyCards", Value(preview.studyCardsCount())}});
}

// Only a dictionary is accepted. Bad fields fall back to "" and 0 with one warning: {"title": 5,
// "progress": "x"} gives title "", progress 0 and a single warning.
std::shared_ptr<FCCDeckPreview> FCCDeckDocumentPersistence::previewFromJSONData(
    const Data& data, const std::optional<std::string>& deckIdentifier) {
    Error parseError;
    auto object = objectFromJSONDataWithError(data, &parseError);
    if (!object || !object->isDictionary()) {
        TWLogWarning("Error parsing JSON preview data: %@",
                     parseError ? std::optional<std::string>(parseError.description()) : std::nullopt);
        return nullptr;
    }
    bool malformed = false;
    auto preview = std::make_shared<FCCDeckPreview>();
    preview->setIdentifier(deckIdentifier.value_or(""));

    std::string title;
    if (const Value* value = object->find("title")) {
        if (const auto* text = value->asString())
            title = *text;
        else
            malformed = !value->isNull();
    }
    preview->setTitle(title);
    // Null and absent values give nullptr silently. A number that is not a boolean is returned.
    // Anything else gives nullptr and marks the preview malformed.
    auto number = [&](const char* key) -> const Value* {
        const Value* value = object->find(key);
        if (!value || value->isNull()) return nullptr;
        if (value->isNumber() && !value->isBool()) return value;
        malformed = true;
        return nullptr;
    };
    const Value* studyCards = number("studyCards");
    preview->setStudyCardsCount(studyCards ? studyCards->integerValue() : 0);
    const Value* progress = number("progress");
    preview->setStudyProgress(progress ? progress->doubleValue() : 0);
    const Value* cover = object->find("cover");
    // Any cover value, of whatever kind, goes to the cover parser; only an absent key gives the
    // default style.
    preview->setCoverStyle(_coverStyleFromJSONDictionary(cover ? std::optional<Value>(*cover) : std::nullopt));
    if (malformed) TWLogWarning("Ignoring malformed values in deck preview: %@", deckIdentifier);
    return preview;
}

// Reads the package files on disk rather than a stored preview. The identifier is the last path
// component minus one extension.
std::shared_ptr<FCCDeckPreview> FCCDeckDocumentPersistence::previewForDeckAtURL(const URL& deckURL, Error* error) {
    auto data = rebuildMinimalPreviewDataForDeckAtURL(deckURL, error);
    if (!data) return nullptr;
    return previewFromJSONData(*data, stringByDeletingPathExtension(deckURL.lastPathComponent()));
}

// The title must be present and valid UTF-8. The cover file and the cards folder listing must be
// readable. Progress is optional and defaults to 0. Study cards are counted by file extension
// alone, so topics and their nesting do not matter.
std::optional<Data> FCCDeckDocumentPersistence::rebuildMinimalPreviewDataForDeckAtURL(const URL& deckURL,
                                                                                      Error* error) {
    Error::clear(error);
    const std::string path = deckURL.path();

    const std::string titlePath = stringByAppendingPathComponent(path, _titleFileName());
    auto titleData = dataWithContentsOfFile(titlePath, error);
    if (!titleData) return std::nullopt;
    std::string title = stringFromData(*titleData);
    if (!isValidUTF8(title)) {
        Value userInfo = Value::dictionary({{NSFilePathErrorKey, titlePath}});
        Error::set(error, Error(NSCocoaErrorDomain, kFileReadInapplicableStringEncodingError, std::move(userInfo)));
        return std::nullopt;
    }

    // The cover is parsed and written back through the style, so the preview holds the normalized
    // form. Unparseable cover bytes fall back to the default style through the nullopt path.
    auto coverData = dataWithContentsOfFile(stringByAppendingPathComponent(path, _coverFileName()), error);
    if (!coverData) return std::nullopt;

    double progress = 0;
    // No error pointer is passed here, so a missing progress file does not fail the rebuild.
    if (auto progressData = dataWithContentsOfFile(stringByAppendingPathComponent(path, _deckStudyProgressFileName())))
        progress = stringDoubleValue(stringFromData(*progressData));

    auto cardNames = FileManager::defaultManager().contentsOfDirectoryAtPath(
        stringByAppendingPathComponent(path, _cardsFolderName()), error);
    if (!cardNames) return std::nullopt;
    std::int64_t studyCards = 0;
    for (const auto& name : *cardNames)
        if (pathExtension(name) == _studyCardFileExtension()) ++studyCards;

    Value::Dictionary preview{
        {"title", Value(title)},
        {"downloadDate", Value()},
        {"cover", _coverStyleToJSONDictionary(_coverStyleFromJSONDictionary(objectFromJSONData(*coverData)))},
        {"author", _authorToJSONDictionary()},
        {"progress", Value(progress)},
        {"studyCards", Value(studyCards)}};
    auto data = JSONData(preview);
    // A serialization failure is reported as the generic save error.
    if (!data) Error::set(error, saveError());
    return data;
}

// The identifier is the file name with its two extensions stripped.
std::shared_ptr<FCCDeckPreview> FCCDeckDocumentPersistence::_loadPreviewFromURL(const URL& previewURL, Error* error) {
    Error::clear(error);
    auto data = dataWithContentsOfFile(previewURL.path(), error);
    if (!data) return nullptr;
    return previewFromJSONData(*data, deckIdentifierFromPreviewFileURL(previewURL));
}

// --- Names ---

std::string FCCDeckDocumentPersistence::_cardFileNameForCard(const FCCard& card) {
    // Anything that is not a topic card gets the study extension. Without an identifier the name
    // starts with "." plus the extension.
    return fileNameWithExtension(card.legacyIdentifier().value_or(""),
                                 card.isTopicCard() ? _topicCardFileExtension() : _studyCardFileExtension());
}

URL FCCDeckDocumentPersistence::previewFileURLforDeckURL(const URL& deckURL) {
    // Appends the preview extension to the deck URL, so the preview name has two extensions:
    // "abc.x" becomes "abc.x.<preview>".
    return deckURL.URLByAppendingPathExtension(defaultPreviewPathExtension());
}

std::string FCCDeckDocumentPersistence::deckIdentifierFromPreviewFileURL(const URL& previewURL) {
    // Strips both extensions: "abc.x.y" gives "abc".
    return stringByDeletingPathExtension(stringByDeletingPathExtension(previewURL.lastPathComponent()));
}

// Only the preview and deck extensions are recognized; any other extension gives nullopt.
std::optional<std::string> FCCDeckDocumentPersistence::deckIdentifierFromFilename(const std::string& fileName) {
    const std::string extension = pathExtension(fileName);
    if (extension == defaultPreviewPathExtension())
        return stringByDeletingPathExtension(stringByDeletingPathExtension(fileName));
    if (extension == defaultPathExtension()) return stringByDeletingPathExtension(fileName);
    return std::nullopt;
}

std::string FCCDeckDocumentPersistence::cardIdentifierFromCardURL(const URL& cardURL) {
    return stringByDeletingPathExtension(cardURL.lastPathComponent());
}

URL FCCDeckDocumentPersistence::fileURLforAttachmentWithFileName(const std::string& fileName, const URL& documentURL) {
    // The attachments folder is appended as a directory component, then the file name is appended
    // after it.
    return documentURL.URLByAppendingPathComponent(_filesFolderName(), true).URLByAppendingPathComponent(fileName);
}

std::string FCCDeckDocumentPersistence::statsFileNameForCardIdentifier(const std::string& identifier) {
    return fileNameWithExtension(identifier, _studyStatsFileExtension());
}

bool FCCDeckDocumentPersistence::isInternalFolderItem(const URL& url) {
    const std::string name = url.lastPathComponent();
    // Only the cards and stats folders count as internal; the attachments folder does not.
    return name == _cardsFolderName() || name == _statsFolderName();
}

// Always returns true after storing the error; a nullopt description becomes "n/a".
bool FCCDeckDocumentPersistence::fillReadError(Error* error, const std::optional<std::string>& description) {
    Error::set(error, readError(description.value_or("n/a")));
    return true;
}

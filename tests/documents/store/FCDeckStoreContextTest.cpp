/*
 * Exercises FCDeckStoreContext over a version-1 store seeded with two decks, d1 holding one study
 * card and d2 none. Each test gets a fresh context from the fixture and checks caching by
 * identifier, listing and ordering, the add, modify, delete and restore bookkeeping, importing
 * from a second store, attachment and card calls passed on to the store, and the diagnostic text.
 * NotificationLog subscribes to the deck-added and deck-deleted notifications for its lifetime, so
 * a test creates it just before the steps whose announcements it counts. OtherVersionStore reads
 * the version-1 layout but reports version 2, which drives the unsupported-version path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "documents/store/FCDeckStoreContext.h"
#include "documents/store/FCDeckStoreTestSupport.h"
#include "model/FCDeck.h"
#include "platform/foundation/NotificationCenter.h"

using namespace store_test;
using memorant_test::TempDir;

namespace {

// Records the context's notifications while it lives.
class NotificationLog {
public:
    // The lambdas capture this, so a copy of the log would still fill the original's vectors.
    NotificationLog() {
        auto& center = NotificationCenter::defaultCenter();
        // Each added notification's object is cast to FCDeck and appended, so tests can compare
        // pointer identity with the decks they hold.
        added_ = center.addObserverForName(kFCDeckAddedNotification, {}, nullptr,
                                           [this](const Notification& n) { addedDecks.push_back(n.object().as<FCDeck>()); });
        deleted_ = center.addObserverForName(kFCDeckDeletedNotification, {}, nullptr, [this](const Notification& n) {
            // A non-string object is recorded as nullopt rather than skipped, so the count still
            // rises for every deleted notification.
            deletedIdentifiers.push_back(n.object().string() ? std::optional<std::string>(*n.object().string())
                                                             : std::nullopt);
        });
    }
    // Filled in notification order and read directly by the tests.
    std::vector<std::shared_ptr<FCDeck>> addedDecks;
    std::vector<std::optional<std::string>> deletedIdentifiers;

private:
    // Handles returned by addObserverForName, held for the log's lifetime.
    std::shared_ptr<NotificationObserver> added_;
    std::shared_ptr<NotificationObserver> deleted_;
};

// A store of another format version, as a later store class would report.
class OtherVersionStore : public FCDeckStoreV1 {
public:
    explicit OtherVersionStore(std::string path) : FCDeckStoreV1(std::move(path)) {}
    // Only the reported version differs, so an import is turned away even though its files are
    // readable; the expected error text quotes this 2.
    std::int64_t classStoreVersion() const override { return 2; }
};

class DeckStoreContextTest : public DeckStoreV1Test {
protected:
    // Both decks are saved through the store before the context is built, so the context starts
    // with nothing modified and reads them from disk.
    void SetUp() override {
        DeckStoreV1Test::SetUp();
        save(serializedDeck("d1", "Alpha", Value::array({studyCardDictionary("c1", "Q", "A")})));
        save(serializedDeck("d2", "Beta"));
        // The context shares store_ with the fixture, so tests can check the disk effects of
        // context calls through store_ and deckPath.
        context_ = std::make_unique<FCDeckStoreContext>(store_);
    }

    std::unique_ptr<FCDeckStoreContext> context_;
};

// Writes "?" for a deck without an identifier, so a mismatch shows up in the assertion message
// instead of throwing.
std::vector<std::string> identifiersOf(const FCDeckStoreContext::DeckArray& decks) {
    std::vector<std::string> ids;
    for (const auto& deck : decks) ids.push_back(deck->legacyIdentifier().value_or("?"));
    return ids;
}

}  // namespace

TEST_F(DeckStoreContextTest, KeepsOneDeckObjectPerIdentifier) {
    Error error;
    auto deck = context_->deckForIdentifier("d1", &error);
    ASSERT_TRUE(deck) << error.description();
    EXPECT_EQ(deck->legacyTitle(), "Alpha");
    EXPECT_EQ(deck->preferredStudyDirection(), 1);
    ASSERT_EQ(deck->cards().size(), 1u);
    // A second lookup, even without an error pointer, returns the same cached object rather than a
    // new one.
    EXPECT_EQ(context_->deckForIdentifier("d1", nullptr), deck);

    auto all = context_->allDecks(&error);
    ASSERT_TRUE(all);
    EXPECT_EQ(identifiersOf(*all), (std::vector<std::string>{"d1", "d2"}));
    // allDecks reuses the cached d1 object and caches the d2 it reads, which the next lookup then
    // returns.
    EXPECT_EQ((*all)[0], deck);
    EXPECT_EQ(context_->deckForIdentifier("d2", nullptr), (*all)[1]);

    context_->evictDeckFromCacheWithIdentifier("d1");
    auto reread = context_->deckForIdentifier("d1", nullptr);
    ASSERT_TRUE(reread);
    // After eviction the deck is read again into a new object, and eviction alone marks nothing as
    // changed.
    EXPECT_NE(reread, deck);
    EXPECT_FALSE(context_->hasChanges());
    // Two decks are cached again, the reread d1 and the d2 from the listing, and none is modified.
    EXPECT_EQ(context_->_cacheStats(), "Deck Cache: 2 decks, 0 modified");

    // An unknown identifier yields null with code 0, the store's not-found code, while a missing
    // identifier gives code -1.
    EXPECT_EQ(context_->deckForIdentifier("missing", &error), nullptr);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(context_->deckForIdentifier(std::nullopt, &error), nullptr);
    EXPECT_EQ(error.code(), -1);
}

TEST_F(DeckStoreContextTest, ListingFailsWhenADeckCannotBeRead) {
    // d3 has a readable deckinfo but an unparsable cards file, so exactly one deck in the listing
    // fails.
    writeFile(deckPath("d3") + "/deckinfo", "{}");
    writeFile(deckPath("d3") + "/cards", "{not json");
    Error error;
    // One unreadable deck makes the whole listing fail with the context's listing error instead of
    // returning the two good decks.
    EXPECT_EQ(context_->allDecks(&error), std::nullopt);
    EXPECT_EQ(error.domain(), "FCPersistenceErrorDomain");
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), "An error occurred during listing decks.");
    // With the listing failing, there is no first deck either.
    EXPECT_EQ(context_->firstAvailableDeckSortedWith(nullptr), nullptr);
    // The diagnostic text shows the error line and counts zero decks rather than the two readable
    // ones.
    EXPECT_NE(context_->_deckStatistics().find("  Error: "), std::string::npos);
    EXPECT_NE(context_->_deckStatistics().find("0 decks total\n"), std::string::npos);
}

TEST_F(DeckStoreContextTest, FirstAvailableDeckFollowsTheOrdering) {
    // With a null comparator, d1, the first deck listed, is returned.
    EXPECT_EQ(context_->firstAvailableDeckSortedWith(nullptr)->legacyIdentifier(), "d1");
    // Descending by title puts "Beta" before "Alpha", so d2 comes first.
    auto byTitleDescending = [](const FCDeck& a, const FCDeck& b) { return a.legacyTitle() > b.legacyTitle(); };
    EXPECT_EQ(context_->firstAvailableDeckSortedWith(byTitleDescending)->legacyIdentifier(), "d2");

    TempDir empty;
    // A store in a fresh empty folder has no decks, so the result is null.
    FCDeckStoreContext emptyContext(FCDeckStoreV1::openDeckStoreInDirectory(empty.str(), nullptr));
    EXPECT_EQ(emptyContext.firstAvailableDeckSortedWith(nullptr), nullptr);
}

TEST_F(DeckStoreContextTest, AnnouncesAddedAndDeletedDecks) {
    // Created after SetUp, so only this test's announcements are counted.
    NotificationLog log;
    std::vector<bool> hasChangesSeen;
    // Records each new value of the context's hasChanges key; a change without a new value is read
    // from an empty Value.
    auto observation = context_->observe("hasChanges", KVOOptionNew, [&](KVOObservable&, const KVOChange& change) {
        hasChangesSeen.push_back(change.newValue.value_or(Value()).boolValue());
    });

    // The static maker only builds the deck, with a 16-hex-digit identifier, no cards and the
    // default cover; the context is untouched until didAddDeck.
    auto deck = FCDeckStoreContext::makeNewDeckWithTitle(std::string("New"));
    EXPECT_TRUE(std::regex_match(*deck->legacyIdentifier(), std::regex("[0-9a-f]{16}")));
    EXPECT_TRUE(deck->cards().empty());
    EXPECT_TRUE(deck->coverStyle()->isEqual(FCCoverStyle::defaultStyle().get()));
    EXPECT_FALSE(context_->hasChanges());

    // didAddDeck caches the deck, turns hasChanges on and posts one added notification carrying
    // the same object.
    context_->didAddDeck(deck);
    EXPECT_TRUE(context_->hasChanges());
    ASSERT_EQ(log.addedDecks.size(), 1u);
    EXPECT_EQ(log.addedDecks[0], deck);
    EXPECT_EQ(context_->deckForIdentifier(deck->legacyIdentifier(), nullptr), deck);
    EXPECT_EQ(hasChangesSeen, std::vector<bool>{true});

    // Deleting forgets the deck, even when the store has no such folder.
    Error error;
    // Deleting the only changed deck turns hasChanges off and drops it from the cache.
    EXPECT_TRUE(context_->markDeckAsDeleted(deck->legacyIdentifier(), &error));
    EXPECT_FALSE(context_->hasChanges());
    EXPECT_EQ(context_->cachedDecksByIdentifier().count(*deck->legacyIdentifier()), 0u);
    EXPECT_EQ(hasChangesSeen, (std::vector<bool>{true, false}));

    // Marking d2 modified records its identifier in modifiedDeckIdentifiers.
    context_->didModifyDeck(context_->deckForIdentifier("d2", nullptr));
    EXPECT_EQ(context_->modifiedDeckIdentifiers(), std::set<std::string>{"d2"});
    // Deleting d2 moves its folder aside in the store, and the deleted notifications carry both
    // identifiers in call order.
    EXPECT_TRUE(context_->markDeckAsDeleted("d2", &error));
    EXPECT_FALSE(store_->deckExistsWithIdentifier("d2"));
    EXPECT_EQ(log.deletedIdentifiers,
              (std::vector<std::optional<std::string>>{deck->legacyIdentifier(), std::string("d2")}));

    // A failed deletion announces nothing.
    std::filesystem::create_directories(deckPath("d1") + ".pendingDelete");
    // With d1.deck.pendingDelete already present, deleting d1 fails and sets the error.
    EXPECT_FALSE(context_->markDeckAsDeleted("d1", &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(log.deletedIdentifiers.size(), 2u);

    // Null decks are ignored by both calls, and no notification is posted.
    context_->didAddDeck(nullptr);
    context_->didModifyDeck(nullptr);
    EXPECT_EQ(log.addedDecks.size(), 1u);
}

TEST_F(DeckStoreContextTest, RestoredDecksComeBackAsAdded) {
    // d1 is deleted before the log exists, so the log sees only the restore.
    ASSERT_TRUE(context_->markDeckAsDeleted("d1", nullptr));
    NotificationLog log;
    Error error;
    // Restoring announces the deck, with its saved title, as added and records it as modified.
    ASSERT_TRUE(context_->restoreDeckPendingDeletion("d1", &error)) << error.description();
    ASSERT_EQ(log.addedDecks.size(), 1u);
    EXPECT_EQ(log.addedDecks[0]->legacyTitle(), "Alpha");
    EXPECT_EQ(context_->modifiedDeckIdentifiers(), std::set<std::string>{"d1"});

    // d2 was never deleted, so it has no pending folder to restore; the call fails and announces
    // nothing.
    EXPECT_FALSE(context_->restoreDeckPendingDeletion("d2", &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(log.addedDecks.size(), 1u);
}

TEST_F(DeckStoreContextTest, ImportsDecksTheStoreLacks) {
    TempDir otherParent;
    // A second version-1 store in another folder holds d1 under a different title, plus e1, e2 and
    // an unreadable deck.
    auto other = FCDeckStoreV1::openDeckStoreInDirectory(otherParent.str(), nullptr);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->saveSerializedDeck(serializedDeck("d1", "Alpha elsewhere"), nullptr));
    ASSERT_TRUE(other->saveSerializedDeck(serializedDeck("e1", "Echo"), nullptr));
    ASSERT_TRUE(other->saveSerializedDeck(serializedDeck("e2", "Foxtrot"), nullptr));
    // A deckinfo holding an array cannot be read, so the import meets one failing deck.
    writeFile(other->storePath() + "/broken.deck/deckinfo", "[]");

    NotificationLog log;
    Error error;
    // Only e1 and e2 count: the local d1 keeps its title, and the broken deck is skipped without
    // setting the error.
    EXPECT_EQ(context_->importDecksFromExternalDeckStore(*other, &error), 2);
    EXPECT_FALSE(error.isSet());
    EXPECT_EQ(context_->modifiedDeckIdentifiers(), (std::set<std::string>{"e1", "e2"}));
    EXPECT_EQ(log.addedDecks.size(), 2u);
    EXPECT_EQ(context_->deckForIdentifier("d1", nullptr)->legacyTitle(), "Alpha");
    // Nothing is written by an import: a second one adds the same decks again.
    EXPECT_FALSE(store_->deckExistsWithIdentifier("e1"));
    // The second import again counts 2 and posts two more added notifications, four in all.
    EXPECT_EQ(context_->importDecksFromExternalDeckStore(*other, &error), 2);
    EXPECT_EQ(log.addedDecks.size(), 4u);

    OtherVersionStore newer(other->storePath());
    // A store reporting version 2 is refused with -1 and code 1, and no deck is announced.
    EXPECT_EQ(context_->importDecksFromExternalDeckStore(newer, &error), -1);
    EXPECT_EQ(error.domain(), "FCPersistenceErrorDomain");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), "The store version (2) is unsupported.");
    EXPECT_EQ(log.addedDecks.size(), 4u);
}

TEST_F(DeckStoreContextTest, ForwardsAttachmentsAndCardsOfADeck) {
    auto deck = context_->deckForIdentifier("d1", nullptr);
    ASSERT_TRUE(deck);
    // The context makes a 16-hex-digit base name and keeps the given extension; the deck is passed
    // as an object.
    auto name = context_->attachImageData(dataFromString("img"), std::string("jpg"), deck);
    ASSERT_TRUE(name);
    EXPECT_TRUE(std::regex_match(*name, std::regex("[0-9a-f]{16}\\.jpg")));
    EXPECT_EQ(context_->pathForExistingAttachment(*name, deck), deckPath("d1") + "/files/" + *name);
    // The lookup also accepts the deck's identifier in place of the deck.
    EXPECT_EQ(context_->pathForExistingAttachment(*name, std::string("d1")), deckPath("d1") + "/files/" + *name);
    // Without a deck, attaching returns nothing.
    EXPECT_FALSE(context_->attachImageData(dataFromString("img"), std::string("jpg"), nullptr));

    TempDir source;
    writeFile(source.file("moved.gif"), "gif");
    // Moving keeps the source file's name, moved.gif.
    EXPECT_TRUE(context_->moveImageAtPath(source.file("moved.gif"), deck));
    // The keep set holds base names without extensions, so "moved" keeps moved.gif while the jpg
    // attached above is removed.
    context_->pruneImagesKeepingImagesWithIdentifiers(std::set<std::string>{"moved"}, std::string("d1"));
    EXPECT_FALSE(context_->pathForExistingAttachment(*name, deck));
    EXPECT_TRUE(context_->pathForExistingAttachment("moved.gif", deck));

    Error error;
    // The stored card dictionaries come back as card objects, the first a study card with top "Q".
    auto cards = context_->cardsForDeckWithIdentifier("d1", &error);
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<FCStudyCard>((*cards)[0])->top(), "Q");
    EXPECT_FALSE(context_->cardsForDeckWithIdentifier("missing", &error));
    EXPECT_TRUE(error.isSet());
}

TEST_F(DeckStoreContextTest, DescribesItsDecksForDiagnostics) {
    // 12.5 prints as 12.50; the empty download date and author add nothing after it, and the
    // totals count one study card across two decks.
    const std::string text = context_->_deckStatistics();
    EXPECT_EQ(text, "Store version: 1\nStore path   : " + store_->storePath() +
                        "\n\nDecks:\n"
                        "  Title\tNum Cards\tID \tStudy progress \tDownload date \tAuthor\n"
                        "  Alpha\t(1 cards) \t<d1> \t12.50\n"
                        "  Beta\t(0 cards) \t<d2> \t12.50\n"
                        "\n\n1 study cards total\n"
                        "2 decks total\n");
}

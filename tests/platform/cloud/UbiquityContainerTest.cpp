/*
 * Tests the ubiquity container and the promised-item helpers under a temporary root, which the
 * constructor installs as the containers root. The destructor restores the identity token captured
 * at construction, clears the root and turns downloads-finish-at-once back on. Each test may
 * therefore change these globals freely. The tests cover creating a container and its Documents
 * folder, checking identifiers, announcing token changes and archiving tokens, evicting an item to
 * a hidden ".icloud" placeholder and downloading it back, a race between polling and finishing a
 * download, and the errors for items that do not exist.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/cloud/PromisedItems.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/TestEnvironment.h"

using memorant_test::TempDir;

namespace {

class UbiquityContainerTest : public ::testing::Test {
protected:
    // Points containers at the temporary directory, so every container and item a test creates
    // lands inside it and is discarded with it.
    UbiquityContainerTest() { UbiquityContainer::setContainersRoot(root.str()); }
    ~UbiquityContainerTest() override {
        UbiquityContainer::setUbiquityIdentityToken(originalToken);
        UbiquityContainer::setContainersRoot("");
        // Puts back the default so that a test which left downloads pending does not affect the
        // next one.
        PromisedItems::setDownloadsFinishAtOnce(true);
    }
    URL url(const std::string& name) const { return URL::fileURLWithPath(root.file(name)); }
    void write(const std::string& name, const std::string& contents = "deck") {
        ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(root.file(name), dataFromString(contents)));
    }
    bool exists(const std::string& name) const {
        return FileManager::defaultManager().fileExistsAtPath(root.file(name));
    }

    TempDir root;
    // Captured by the member initializer before any test body runs. The destructor restores it
    // because one test signs out and then signs in with another token.
    const std::optional<UbiquityIdentityToken> originalToken = UbiquityContainer::ubiquityIdentityToken();
};

}  // namespace

TEST_F(UbiquityContainerTest, TheContainerExistsWhileSignedInAndTokenChangesAreAnnounced) {
    // The later change count assumes a token is present at the start, so the first clearing counts
    // as a change.
    ASSERT_TRUE(UbiquityContainer::ubiquityIdentityToken());  // the program starts signed in
    int changes = 0;
    // Counts every identity-change notification. The two calls below that actually change the
    // token give the count of 2.
    NotificationCenter::defaultCenter().addObserver(this, std::string(NSUbiquityIdentityDidChangeNotification), {},
                                                    [&](const Notification&) { ++changes; });

    auto container = UbiquityContainer::URLForUbiquityContainerIdentifier(std::string("iCloud.org.example"));
    ASSERT_TRUE(container);
    // The container is a directory named by its identifier directly under the root.
    EXPECT_EQ(root.file("iCloud.org.example"), URL::fileURLWithPath(container->path()).path());
    EXPECT_TRUE(exists("iCloud.org.example"));
    // A new container starts with its Documents folder; one that lost it
    // later stays without.
    EXPECT_TRUE(exists("iCloud.org.example/Documents"));
    // Once Documents is removed, asking for the container again still succeeds but does not create
    // the folder a second time.
    ASSERT_TRUE(FileManager::defaultManager().removeItemAtPath(root.file("iCloud.org.example/Documents")));
    ASSERT_TRUE(UbiquityContainer::URLForUbiquityContainerIdentifier(std::string("iCloud.org.example")));
    EXPECT_FALSE(exists("iCloud.org.example/Documents"));
    // The default container is the first one the info dictionary declares.
    EXPECT_EQ("iCloud.com.memorant.mas", UbiquityContainer::defaultContainerIdentifier());
    // The empty name, a parent reference and a name holding a slash are each refused.
    for (const char* bad : {"", "..", "a/b"}) {
        EXPECT_FALSE(UbiquityContainer::URLForUbiquityContainerIdentifier(std::string(bad))) << bad;
    }

    // After signing out no container is returned. Clearing the token a second time is no change
    // and sends no notification, so only this call and the switch to "someone" are counted.
    UbiquityContainer::setUbiquityIdentityToken(std::nullopt);
    EXPECT_FALSE(UbiquityContainer::URLForUbiquityContainerIdentifier(std::string("iCloud.org.example")));
    UbiquityContainer::setUbiquityIdentityToken(std::nullopt);  // no change, no notification
    UbiquityContainer::setUbiquityIdentityToken(UbiquityIdentityToken("someone"));
    EXPECT_EQ(2, changes);
    // Removed here, while the captured local counter is still alive, so the observer's lambda
    // never outlives it.
    NotificationCenter::defaultCenter().removeObserver(this);

    // The token survives the user defaults' bytes; other bytes are no token.
    const UbiquityIdentityToken token("someone");
    // A token survives a round trip through its archived bytes. The string's raw bytes, which are
    // not an archive, give no token.
    EXPECT_EQ(token, UbiquityIdentityToken::fromArchivedData(token.archivedData()));
    EXPECT_FALSE(UbiquityIdentityToken::fromArchivedData(dataFromString("someone")));
    EXPECT_NE(token, UbiquityIdentityToken("someone else"));
}

TEST_F(UbiquityContainerTest, APromisedItemIsReachableButNotOnTheDevice) {
    // "cards" is five bytes, which matches the file size of 5 checked below.
    write("Deck.flashcards", "cards");
    const auto before = PromisedItems::promisedItemResourceValues(url("Deck.flashcards"));
    ASSERT_TRUE(before);
    EXPECT_EQ(5u, before->fileSize);

    // Eviction replaces the file with a hidden placeholder named by a leading dot, the item's name
    // and ".icloud". The item is then reachable but not downloaded.
    ASSERT_TRUE(PromisedItems::evictUbiquitousItemAtURL(url("Deck.flashcards")));
    EXPECT_FALSE(exists("Deck.flashcards"));
    EXPECT_TRUE(exists(".Deck.flashcards.icloud"));
    EXPECT_FALSE(PromisedItems::isDownloaded(url("Deck.flashcards")));
    EXPECT_TRUE(PromisedItems::checkPromisedItemIsReachable(url("Deck.flashcards")));
    EXPECT_TRUE(PromisedItems::evictUbiquitousItemAtURL(url("Deck.flashcards")));  // evicted already
    // Identity, date and size answer for the promised item too.
    const auto promised = PromisedItems::promisedItemResourceValues(url("Deck.flashcards"));
    ASSERT_TRUE(promised);
    EXPECT_EQ(before->documentIdentifier, promised->documentIdentifier);
    EXPECT_EQ(before->contentModificationDate, promised->contentModificationDate);
    EXPECT_EQ(5u, promised->fileSize);

    // A pending download stays pending until it is finished.
    PromisedItems::setDownloadsFinishAtOnce(false);
    // With downloads not finishing at once, the item stays pending and absent. Only
    // finishDownloading brings back "cards" and removes the placeholder.
    ASSERT_TRUE(PromisedItems::startDownloadingUbiquitousItemAtURL(url("Deck.flashcards")));
    EXPECT_TRUE(PromisedItems::isDownloading(url("Deck.flashcards")));
    EXPECT_FALSE(exists("Deck.flashcards"));
    ASSERT_TRUE(PromisedItems::finishDownloading(url("Deck.flashcards")));
    EXPECT_FALSE(PromisedItems::isDownloading(url("Deck.flashcards")));
    EXPECT_EQ("cards", stringFromData(*FileManager::defaultManager().contentsAtPath(root.file("Deck.flashcards"))));
    EXPECT_FALSE(exists(".Deck.flashcards.icloud"));

    // At once: evicted and back in one call.
    PromisedItems::setDownloadsFinishAtOnce(true);
    // Downloads finish at once again, so eviction followed by starting a download puts the file
    // back within the one call.
    ASSERT_TRUE(PromisedItems::evictUbiquitousItemAtURL(url("Deck.flashcards")));
    ASSERT_TRUE(PromisedItems::startDownloadingUbiquitousItemAtURL(url("Deck.flashcards")));
    EXPECT_TRUE(exists("Deck.flashcards"));
}

TEST_F(UbiquityContainerTest, ADownloadSeenOverHasItsItemInPlace) {
    // A waiter on another thread polls as the storage move does: once the
    // download no longer shows as pending, the item must be on the device.
    write("Deck.flashcards", "cards");
    const URL deck = url("Deck.flashcards");
    PromisedItems::setDownloadsFinishAtOnce(false);
    // The race is repeated 300 times to improve the chance of hitting an ordering in which the
    // item stops showing as downloading before its file is in place.
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(PromisedItems::evictUbiquitousItemAtURL(deck));
        ASSERT_TRUE(PromisedItems::startDownloadingUbiquitousItemAtURL(deck));
        std::atomic<bool> started{false};
        bool missing = false;
        std::thread waiter([&] {
            // The main thread waits for this flag, so finishDownloading runs only once the waiter
            // has started and is polling or about to.
            started = true;
            while (PromisedItems::isDownloading(deck)) {
            }
            // A plain bool is enough here, because join orders this write before the main thread
            // reads it.
            missing = !PromisedItems::isDownloaded(deck);
        });
        while (!started) {
        }
        ASSERT_TRUE(PromisedItems::finishDownloading(deck));
        waiter.join();
        ASSERT_FALSE(missing) << "round " << round;
    }
}

TEST_F(UbiquityContainerTest, NothingThereIsNotReachable) {
    Error error;
    // A missing item makes every call below fail with the same Cocoa domain and code.
    EXPECT_FALSE(PromisedItems::checkPromisedItemIsReachable(url("None.flashcards"), &error));
    EXPECT_EQ(NSCocoaErrorDomain, error.domain());
    EXPECT_EQ(260, error.code());
    EXPECT_FALSE(PromisedItems::evictUbiquitousItemAtURL(url("None.flashcards"), &error));
    EXPECT_EQ(260, error.code());
    EXPECT_FALSE(PromisedItems::startDownloadingUbiquitousItemAtURL(url("None.flashcards"), &error));
    EXPECT_EQ(260, error.code());
    EXPECT_FALSE(PromisedItems::promisedItemResourceValues(url("None.flashcards"), &error));
    EXPECT_EQ(260, error.code());

    // Only a name with a leading dot, a non-empty item name and the ".icloud" suffix maps back to
    // an item.
    struct Case {
        const char* name;
        std::optional<std::string> item;
    } cases[] = {{".Deck.flashcards.icloud", "Deck.flashcards"},
                 {".icloud", std::nullopt},
                 {"..icloud", std::nullopt},
                 {"Deck.icloud", std::nullopt},
                 {".Deck.flashcards", std::nullopt},
                 {"...icloud", std::nullopt}};
    // The other cases give no item: no name at all between the dot and the suffix, a missing
    // leading dot, a missing suffix, or a leftover name of just ".".
    for (const Case& c : cases) EXPECT_EQ(c.item, PromisedItems::itemNameForPlaceholderName(c.name)) << c.name;
}

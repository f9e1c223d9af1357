/*
 * Tests how FileVersions and FileVersion keep, list, replace and remove the versions of a deck
 * file. The fixture writes "current" to a deck in a temporary directory, and each test adds
 * versions of chosen kinds through the add helper before checking the listings. Cloud-only
 * versions are delivered through a callback on the main loop, so the test spins the loop until a
 * flag set in that callback turns true. A global failure hook makes chosen operations fail;
 * TearDown clears it so it never carries over into the next test.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/cloud/FileVersion.h"
#include "platform/foundation/FileManager.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

using namespace memorant_test;

namespace {

std::string text(const std::string& path) {
    auto data = FileManager::defaultManager().contentsAtPath(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

Data bytes(const std::string& s) {
    return Data(s.begin(), s.end());
}

class FileVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with the deck holding "current". Later checks compare against this
        // text to prove that a failed replacement left the file untouched.
        ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(deck.path(), bytes("current")));
    }
    // The hook is shared by all of FileVersions. Clearing it here means a test that stops at a
    // failed assertion with its hook still set cannot make later tests fail.
    void TearDown() override { FileVersions::setFailureHook(nullptr); }

    // Adds one version beside the deck. Date, computer name and contents are stored only when
    // given; a version added without contents has nothing stored. Returns null and records a
    // non-fatal failure, with the error's description, when adding fails.
    std::shared_ptr<FileVersion> add(FileVersion::Kind kind, std::optional<std::string> contents,
                                     std::optional<Date> date = std::nullopt,
                                     std::optional<std::string> computer = std::nullopt) {
        FileVersions::NewVersion v;
        v.kind = kind;
        v.modificationDate = date;
        v.savingComputerName = std::move(computer);
        if (contents) v.contents = bytes(*contents);
        Error error;
        auto version = FileVersions::addVersion(deck, v, &error);
        EXPECT_NE(nullptr, version) << error.description();
        return version;
    }

    TempDir dir;
    URL deck = URL::fileURLWithPath(dir.file("Deck.flashcards"));
};

}  // namespace

// The versions of a file are kept beside it and listed in the order in
// which they came, each group by its own call; what a version says of
// itself survives the listing.
TEST_F(FileVersionTest, ListsTheCurrentTheDevicesTheCloudOnlyAndTheConflictVersions) {
    // Set before any version is added, so the current version reports "Desk" as its saving
    // computer.
    FileVersions::setSavingComputerOfCurrentVersion(deck, "Desk");
    auto older = add(FileVersion::Kind::Other, "older", Date(100), "Laptop");
    auto cloud = add(FileVersion::Kind::NonLocal, std::nullopt, Date(50));
    auto conflict = add(FileVersion::Kind::Conflict, "theirs", Date(200), "Phone");
    // Added with no date or computer. Marking it resolved keeps it in the list of other versions
    // but drops it from the unresolved conflicts checked below.
    auto resolved = add(FileVersion::Kind::Conflict, "old conflict");
    resolved->setResolved(true);

    auto current = FileVersion::currentVersionOfItemAtURL(deck);
    ASSERT_NE(nullptr, current);
    EXPECT_EQ(deck, current->url());
    EXPECT_EQ("Desk", current->localizedNameOfSavingComputer().value_or(""));
    EXPECT_EQ("Deck", current->localizedName().value_or(""));
    EXPECT_TRUE(current->hasLocalContents());
    EXPECT_TRUE(current->modificationDate().has_value());
    // A path with no file behind it has no current version.
    EXPECT_EQ(nullptr, FileVersion::currentVersionOfItemAtURL(URL::fileURLWithPath(dir.file("None.flashcards"))));

    auto others = FileVersion::otherVersionsOfItemAtURL(deck);
    // Three versions: the older one, the conflict and the resolved conflict. The NonLocal version
    // appears only in the asynchronous listing further down.
    ASSERT_EQ(3u, others.size());
    EXPECT_EQ(older->identifier(), others[0]->identifier());
    EXPECT_EQ("older", text(others[0]->url().path()));
    // The version's own file keeps the deck's name even though it lies at a different path.
    EXPECT_EQ("Deck.flashcards", others[0]->url().lastPathComponent());
    EXPECT_EQ(Date(100), others[0]->modificationDate());
    EXPECT_EQ("Laptop", others[0]->localizedNameOfSavingComputer().value_or(""));
    EXPECT_FALSE(others[0]->isConflict());
    EXPECT_TRUE(others[1]->isConflict());
    EXPECT_TRUE(others[2]->isResolved());

    auto conflicts = FileVersion::unresolvedConflictVersionsOfItemAtURL(deck);
    ASSERT_EQ(1u, conflicts.size());
    EXPECT_EQ(conflict->identifier(), conflicts[0]->identifier());
    EXPECT_NE(std::string::npos, conflicts[0]->description().find("conflict"));

    std::atomic<bool> delivered{false};
    std::vector<std::shared_ptr<FileVersion>> nonlocal;
    // The flag is atomic because the loop predicate reads it while this callback sets it.
    FileVersion::getNonlocalVersionsOfItemAtURL(deck, [&](auto versions, auto error) {
        EXPECT_FALSE(error.has_value());
        if (versions) nonlocal = *versions;
        delivered = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return delivered.load(); }));
    ASSERT_EQ(1u, nonlocal.size());
    EXPECT_EQ(cloud->identifier(), nonlocal[0]->identifier());
    EXPECT_FALSE(nonlocal[0]->hasLocalContents());
    EXPECT_FALSE(nonlocal[0]->modificationDate() == std::nullopt);

    // The listing can fail.
    FileVersions::setFailureHook([](FileVersions::Operation op, const URL&) -> std::optional<Error> {
        // Only the nonlocal listing fails; every other operation returns no error. So the code 7
        // seen below can only come from this listing.
        if (op == FileVersions::Operation::ListingNonlocalVersions) return Error("Cloud", 7);
        return std::nullopt;
    });
    delivered = false;
    std::optional<Error> failed;
    // Starts true, so the check below proves the callback itself reported that no versions came.
    bool gotVersions = true;
    FileVersion::getNonlocalVersionsOfItemAtURL(deck, [&](auto versions, auto error) {
        gotVersions = versions.has_value();
        failed = error;
        delivered = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return delivered.load(); }));
    EXPECT_FALSE(gotVersions);
    ASSERT_TRUE(failed);
    EXPECT_EQ(7, failed->code());
}

// Replacing by moving puts the version's contents in place and the version
// goes; removing the others leaves only the current version (with what is
// known of it); failures change nothing.
TEST_F(FileVersionTest, ReplacingAndRemovingChangeTheFileAndItsVersions) {
    FileVersions::setSavingComputerOfCurrentVersion(deck, "Desk");
    auto mine = add(FileVersion::Kind::Conflict, "mine");
    // A conflict version with no contents. Moving it into place must fail and leave the deck as it
    // was.
    auto missing = add(FileVersion::Kind::Conflict, std::nullopt);
    add(FileVersion::Kind::Other, "older");

    Error error;
    EXPECT_FALSE(missing->replaceItemAtURL(deck, FileVersion::ReplacingByMoving, &error));
    EXPECT_EQ(NSFileReadNoSuchFileError, error.code());
    EXPECT_EQ("current", text(deck.path()));

    // Every operation now fails with domain "X". Neither the move nor the removal below may change
    // the deck's text or its three versions.
    FileVersions::setFailureHook(
        [](FileVersions::Operation, const URL&) { return std::optional<Error>(Error("X", 1)); });
    EXPECT_FALSE(mine->replaceItemAtURL(deck, FileVersion::ReplacingByMoving, &error));
    EXPECT_FALSE(FileVersion::removeOtherVersionsOfItemAtURL(deck, &error));
    EXPECT_EQ("X", error.domain());
    EXPECT_EQ("current", text(deck.path()));
    EXPECT_EQ(3u, FileVersion::otherVersionsOfItemAtURL(deck).size());
    FileVersions::setFailureHook(nullptr);

    // With the hook cleared, moving "mine" into place succeeds and returns the deck's own URL.
    auto replaced = mine->replaceItemAtURL(deck, FileVersion::ReplacingByMoving, &error);
    ASSERT_TRUE(replaced) << error.description();
    EXPECT_EQ(deck, *replaced);
    EXPECT_EQ("mine", text(deck.path()));
    // The move uses up the version, so three other versions become two.
    EXPECT_EQ(2u, FileVersion::otherVersionsOfItemAtURL(deck).size());
    // Resolving a version that is gone stores nothing.
    mine->setResolved(true);
    // Only the contentless conflict is left unresolved; marking the moved version resolved does
    // not bring it back.
    EXPECT_EQ(1u, FileVersion::unresolvedConflictVersionsOfItemAtURL(deck).size());

    // Removing the other versions empties both lists, yet keeps the current version's saving
    // computer and the contents moved in.
    ASSERT_TRUE(FileVersion::removeOtherVersionsOfItemAtURL(deck, &error)) << error.description();
    EXPECT_TRUE(FileVersion::otherVersionsOfItemAtURL(deck).empty());
    EXPECT_TRUE(FileVersion::unresolvedConflictVersionsOfItemAtURL(deck).empty());
    EXPECT_EQ("Desk", FileVersion::currentVersionOfItemAtURL(deck)->localizedNameOfSavingComputer().value_or(""));
    EXPECT_EQ("mine", text(deck.path()));
    // Nothing left to remove.
    EXPECT_TRUE(FileVersion::removeOtherVersionsOfItemAtURL(URL::fileURLWithPath(dir.file("Other.flashcards"))));
}

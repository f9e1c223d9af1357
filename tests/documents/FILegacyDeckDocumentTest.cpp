/*
 * Tests that a legacy deck package opens, saves, stays untouched when read-only, fails cleanly,
 * and closes when deleted elsewhere. Each test opens its own copy of the biology package through
 * open(), which turns the main loop until the completion handler runs. Tests then change the deck
 * and call autosave(), which advances the virtual clock by the autosave delay. Save checks compare
 * each file's inode before and after: a new inode means the file was written anew. TearDown closes
 * every document a test left open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "documents/FCCDeckDocumentPersistence.h"
#include "documents/FILegacyDeckDocument.h"
#include "documents/LegacyPackageTestSupport.h"
#include "model/FCCDeckPreview.h"
#include "model/FCCard.h"
#include "model/FCDeck.h"
#include "model/FCStudyStats.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/MainLoop.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// Counts load callbacks; the failed-read cases expect exactly one even though the open fails.
class RecordingDelegate : public FIDeckDocumentDelegate {
public:
    void deckDocumentLoadedFromDisk(const std::shared_ptr<FIDeckDocument>&) override { ++loadedCount; }
    int loadedCount = 0;
};

// Every regular file of a package by its path inside it, with its inode.
std::map<std::string, ino_t> filesWithInodes(const std::string& package) {
    // Keying by relative path lets maps taken before and after a save be compared entry by entry,
    // while the inode tells a replaced file from one carried over.
    std::map<std::string, ino_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), package).string()] = inodeOf(entry.path().string());
        }
    }
    return files;
}

std::shared_ptr<FCStudyCard> studyCard(FCDeck& deck, const std::string& identifier) {
    std::shared_ptr<FCStudyCard> found;
    // The traversal also walks into topics, so "gene" and "allele" inside "genetics" are found; it
    // stops at the first matching study card and leaves the result null if none matches.
    FCDeck::traverseAllCards(deck.cards(), [&](const std::shared_ptr<FCCard>& card, bool, bool* stop) {
        if (card->isStudyCard() && card->legacyIdentifier() == identifier) {
            found = std::static_pointer_cast<FCStudyCard>(card);
            *stop = true;
        }
    });
    return found;
}

std::vector<std::int64_t> ratings(const std::shared_ptr<FCStudyStats>& stats) {
    // A card without a statistics object reads as no ratings, so "gene" in the unchanged fixture
    // compares equal to an empty vector.
    return stats ? stats->pastResults() : std::vector<std::int64_t>{};
}

class FILegacyDeckDocumentTest : public VirtualClockTest {
protected:
    // Each test works on a fresh copy in its own temporary folder, so saves never affect another
    // test.
    void SetUp() override { package = copyBiologyPackage(dir); }

    void TearDown() override {
        for (auto& document : opened) {
            // Skips documents already closed by a test or by deletion handling, so none is closed
            // twice.
            if (!(document->documentState() & DocumentStateClosed)) close(*document);
        }
    }

    // Opens the document at the path and waits for the outcome.
    std::shared_ptr<FILegacyDeckDocument> open(const std::string& path, bool* success = nullptr,
                                               std::shared_ptr<FIDeckDocumentDelegate> delegate = nullptr) {
        auto document = std::make_shared<FILegacyDeckDocument>(URL::fileURLWithPath(path, true));
        document->setDelegate(delegate);
        std::optional<bool> result;
        // The handler writes into a local by reference; waiting for it here keeps that local alive
        // until the handler has run.
        document->openWithCompletionHandler([&](bool ok) { result = ok; });
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
        // If the wait times out the result stays empty and counts as a failed open.
        if (success) *success = result.value_or(false);
        // Recorded even when the open failed, so TearDown still closes it.
        opened.push_back(document);
        return document;
    }

    void close(FILegacyDeckDocument& document) {
        std::optional<bool> result;
        document.closeWithCompletionHandler([&](bool ok) { result = ok; });
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    }

    // Lets the platform's autosave run and waits until it has saved.
    void autosave(FILegacyDeckDocument& document) {
        // Without a pending change no save would be scheduled, and the wait below would pass at
        // once without anything being written.
        ASSERT_TRUE(document.hasUnsavedChanges());
        // Moving the virtual clock by exactly the autosave delay is what triggers the save; no
        // real time passes.
        advance(Document::autosaveDelay());
        ASSERT_TRUE(runMainLoopUntil([&] { return !document.hasUnsavedChanges(); }));
        // The streamed message is only evaluated when the check fails, which is when lastError()
        // is expected to be set.
        EXPECT_FALSE(document.documentState() & DocumentStateSavingError) << document.lastError()->description();
    }

    // Names in the package's folder other than the package and its preview
    // (left-overs of a save).
    std::vector<std::string> strayItemsBesidePackage() const {
        std::vector<std::string> stray;
        // Only the top level of the folder is listed, where a save could leave temporary items
        // next to the package.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "Biology.studydeck" && name != "Biology.studydeck.deckpreview") stray.push_back(name);
        }
        return stray;
    }

    TempDir dir;
    std::string package;
    std::vector<std::shared_ptr<FILegacyDeckDocument>> opened;
};

// The fixture: "cell" (forward 2,1,3 and reverse 1, with a statistics file),
// a topic "genetics" with "gene" and "allele" (no statistics), direction 2.
struct ChangeCase {
    const char* name;
    std::function<void(FILegacyDeckDocument&, FCDeck&)> change;
    std::set<std::string> rewritten;     // files written anew (all others stay hard links)
    std::function<void(FCDeck&)> check;  // on the deck read back
};

const ChangeCase kChangeCases[] = {
    {"rating of one card",
     [](FILegacyDeckDocument& document, FCDeck& deck) {
         studyCard(deck, "gene")->updateLeitnerRating(1);
         // Reporting one card should rewrite only the progress file and that card's statistics
         // file.
         document.didUpdateStudyStatsForCardWithIdentifier(std::string("gene"));
     },
     {"progress", "stats/gene.stats"},
     [](FCDeck& deck) {
         EXPECT_EQ(ratings(studyCard(deck, "gene")->studyStats()), (std::vector<std::int64_t>{1}));
         EXPECT_EQ(ratings(studyCard(deck, "cell")->studyStats()), (std::vector<std::int64_t>{2, 1, 3}));
     }},
    {"ratings of several cards",
     [](FILegacyDeckDocument& document, FCDeck& deck) {
         studyCard(deck, "allele")->updateLeitnerRating(2);
         studyCard(deck, "cell")->updateReverseLeitnerRating(2);
         document.didUpdateStudyStatisticsForMultipleCards();
     },
     // Every card that has statistics gets its file written again.
     {"progress", "stats/cell.stats", "stats/allele.stats"},
     [](FCDeck& deck) {
         EXPECT_EQ(ratings(studyCard(deck, "allele")->studyStats()), (std::vector<std::int64_t>{2}));
         EXPECT_EQ(ratings(studyCard(deck, "cell")->reverseStudyStats()), (std::vector<std::int64_t>{1, 2}));
         EXPECT_EQ(ratings(studyCard(deck, "gene")->studyStats()), std::vector<std::int64_t>{});
     }},
    {"preferred study direction",
     [](FILegacyDeckDocument& document, FCDeck&) { document.updatePreferredStudyDirection(1); },
     {"studydirection"},
     [](FCDeck& deck) { EXPECT_EQ(deck.preferredStudyDirection(), 1); }},
};

}  // namespace

TEST_F(FILegacyDeckDocumentTest, SavedChangesReadBackAndOnlyStaleFilesAreRewritten) {
    // Each case gets its own copy, so inode baselines never carry over between cases.
    for (const auto& c : kChangeCases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const std::string path = copyBiologyPackage(caseDir);
        const auto before = filesWithInodes(path);

        bool ok = false;
        auto document = open(path, &ok);
        ASSERT_TRUE(ok) << document->lastError()->description();
        ASSERT_TRUE(document->deck());
        c.change(*document, *document->deck());
        autosave(*document);

        const auto after = filesWithInodes(path);
        std::set<std::string> rewritten;
        for (const auto& [file, inode] : after) {
            auto old = before.find(file);
            // A path that did not exist before also counts; "stats/gene.stats" is new because
            // "gene" had no statistics file.
            if (old == before.end() || old->second != inode) rewritten.insert(file);
        }
        EXPECT_EQ(rewritten, c.rewritten);
        // The reverse check: no file of the old package may be missing after the save.
        for (const auto& [file, inode] : before) EXPECT_TRUE(after.count(file)) << file << " is gone";
        EXPECT_TRUE(fs::exists(path + ".deckpreview"));
        close(*document);

        // Reopening reads from disk, so check() sees what was saved rather than the in-memory
        // deck.
        auto reopened = open(path, &ok);
        ASSERT_TRUE(ok);
        c.check(*reopened->deck());
        close(*reopened);
    }
}

TEST_F(FILegacyDeckDocumentTest, SaveRefreshesPreviewAndLeavesNothingBeside) {
    bool ok = false;
    auto document = open(package, &ok);
    ASSERT_TRUE(ok);
    auto deck = document->deck();
    studyCard(*deck, "gene")->updateLeitnerRating(1);
    document->didUpdateStudyStatsForCardWithIdentifier(std::string("gene"));
    autosave(*document);

    // The preview sits beside the package, named after it with ".deckpreview" appended.
    const std::string previewPath =
        FILegacyDeckDocument::previewFileURLforLegacyDeckURL(URL::fileURLWithPath(package)).path();
    EXPECT_EQ(previewPath, package + ".deckpreview");
    auto preview =
        FCCDeckDocumentPersistence::previewFromJSONData(dataFromString(readFileText(previewPath)), "Biology");
    ASSERT_TRUE(preview);
    // Three study cards: "cell", "gene" and "allele".
    EXPECT_EQ(preview->studyCardsCount(), 3);
    EXPECT_DOUBLE_EQ(preview->studyProgress(), deck->studyProgress());
    // The progress file holds the deck's progress with two decimals, formatted the same way here.
    EXPECT_EQ(readFileText(package + "/progress"), stringWithFormat("%.2f", deck->studyProgress()));
    EXPECT_TRUE(strayItemsBesidePackage().empty());

    // A second save over the saved package works the same way.
    document->updatePreferredStudyDirection(0);
    autosave(*document);
    EXPECT_EQ(readFileText(package + "/studydirection"), "0");
    EXPECT_TRUE(strayItemsBesidePackage().empty());
}

TEST_F(FILegacyDeckDocumentTest, ReadOnlyDocumentNeverRecordsChanges) {
    bool ok = false;
    auto document = open(package, &ok);
    ASSERT_TRUE(ok);
    // Set after the open, so the document has loaded normally and only its change recording is
    // tested.
    document->setReadOnly(true);
    const auto before = filesWithInodes(package);

    studyCard(*document->deck(), "gene")->updateLeitnerRating(1);
    document->didUpdateStudyStatsForCardWithIdentifier(std::string("gene"));
    document->updatePreferredStudyDirection(0);
    // Both reports are ignored, so no autosave gets scheduled.
    EXPECT_FALSE(document->hasUnsavedChanges());
    // Twice the delay leaves room for any autosave to fire if one had been scheduled.
    advance(Document::autosaveDelay() * 2);
    close(*document);

    // Identical inodes mean no file was replaced, added or removed.
    EXPECT_EQ(filesWithInodes(package), before);
    EXPECT_FALSE(fs::exists(package + ".deckpreview"));
}

TEST_F(FILegacyDeckDocumentTest, FailedReadFailsWithItsErrorAndStillTellsTheDelegate) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> makePackage;
        std::string domain;
        std::int64_t code;  // checked when the domain is given
    };
    const Case cases[] = {
        {"version 2",
         [](const TempDir& d) {
             auto path = copyBiologyPackage(d);
             writeFileText(path + "/version", "2");
             return path;
         },
         "DeckDocumentPersistence", 1001},
        {"missing card file",
         [](const TempDir& d) {
             auto path = copyBiologyPackage(d);
             fs::remove(path + "/cards/gene.card");
             return path;
         },
         "DeckDocumentPersistence", 1000},
        {"no package", [](const TempDir& d) { return d.file("Missing.studydeck"); }, "NSCocoaErrorDomain", 260},
        // An empty file where the package folder should be is there, but cannot be read.
        {"empty file",
         [](const TempDir& d) {
             writeFileText(d.file("Empty.studydeck"), "");
             return d.file("Empty.studydeck");
         },
         "NSCocoaErrorDomain", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        auto delegate = std::make_shared<RecordingDelegate>();
        bool ok = true;
        auto document = open(c.makePackage(caseDir), &ok, delegate);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(document->deck());
        ASSERT_TRUE(document->lastError());
        // Every case here sets a domain; with an empty one only the presence of an error would be
        // checked.
        if (!c.domain.empty()) {
            EXPECT_EQ(document->lastError()->domain(), c.domain);
            EXPECT_EQ(document->lastError()->code(), c.code);
        }
        // The delegate is told after the completion, so the test waits for the call instead of
        // checking at once.
        EXPECT_TRUE(runMainLoopUntil([&] { return delegate->loadedCount == 1; }));
        // Clearing must leave no error behind.
        document->clearLastError();
        EXPECT_FALSE(document->lastError());
    }
}

TEST_F(FILegacyDeckDocumentTest, DeletedOnAnotherDeviceClosesAnnouncesAndNeverSavesAgain) {
    bool ok = false;
    auto document = open(package, &ok);
    ASSERT_TRUE(ok);
    // An unsaved rating: a close that saved it would bring the package back.
    studyCard(*document->deck(), "gene")->updateLeitnerRating(1);
    document->didUpdateStudyStatsForCardWithIdentifier(std::string("gene"));
    ASSERT_TRUE(document->hasUnsavedChanges());

    std::vector<std::string> events;
    auto observer = NotificationCenter::defaultCenter().addObserverForName(
        std::string(FIDeckDocumentDeletedOnAnotherDeviceNotification), nullptr, nullptr,
        [&](const Notification& notification) {
            // The notification names this document and only arrives once it is already closed.
            EXPECT_TRUE(notification.object() == AnyObject(document));
            EXPECT_TRUE(document->documentState() & DocumentStateClosed);
            events.push_back("notification");
        });

    // The package is removed before the deletion is reported, as it would be by another device.
    fs::remove_all(package);
    document->accommodatePresentedItemDeletionWithCompletionHandler([&](const Error* error) {
        EXPECT_EQ(error, nullptr);
        events.push_back("completion");
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return events.size() == 2; }));
    // The completion handler runs before the notification is posted.
    EXPECT_EQ(events, (std::vector<std::string>{"completion", "notification"}));

    // Later reports and saves change nothing on disk.
    document->didUpdateStudyStatsForCardWithIdentifier(std::string("cell"));
    EXPECT_FALSE(document->hasUnsavedChanges());
    std::optional<bool> saved;
    // An explicit save to the old location must fail rather than recreate the package.
    document->saveToURL(URL::fileURLWithPath(package, true), DocumentSaveOperation::ForCreating,
                        [&](bool success) { saved = success; });
    ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
    // After the autosave window passes and pending main-loop work runs, no further events arrive
    // and nothing reappears on disk.
    advance(Document::autosaveDelay() * 2);
    drainMainLoop();

    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(package + ".deckpreview"));
}

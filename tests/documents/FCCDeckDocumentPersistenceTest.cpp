/*
 * Exercises FCCDeckDocumentPersistence end to end: a package directory is opened into a file
 * wrapper tree and a deck, the deck is changed and the persistence is told about it through its
 * did… methods, and updateFileWrapperForDeck builds the tree a save would write. Written next to
 * the original with writeToURL, unchanged files share the original's inode, so the tests can tell
 * linked files from rewritten ones. Helpers open packages, list the wrapper nodes that carry
 * in-memory contents, and search the shared logger's backlog. Read-error cases start from a small
 * in-memory package and change one file each. Preview tests cover the JSON preview, its rebuild
 * from disk and the naming helpers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "documents/FCCDeckDocumentPersistence.h"
#include "documents/FIDeckDocumentFileWrapper.h"
#include "documents/LegacyPackageTestSupport.h"
#include "model/FCCDeckPreview.h"
#include "model/FCCardJSONSerialization.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/FCJSONAdditions.h"
#include "model/FCStudyStats.h"
#include "model/TWLogger.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

using Persistence = FCCDeckDocumentPersistence;

// Keeps the opened wrapper next to the deck so tests can check that mainFileWrapper, and the root
// returned by a save, are that same object.
struct OpenPackage {
    std::shared_ptr<FIDeckDocumentFileWrapper> wrapper;
    std::shared_ptr<FCDeck> deck;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function returning a
// value, so callers must ASSERT on the deck themselves. If the wrapper cannot be made, the deck
// stays null and no read is tried. The default identifier is the one the Biology tests expect back
// from legacyIdentifier.
OpenPackage openPackage(Persistence& persistence, const std::string& path, const std::string& identifier = "Biology") {
    Error error;
    OpenPackage open;
    open.wrapper = FIDeckDocumentFileWrapper::initWithDocumentURL(URL::fileURLWithPath(path), &error);
    EXPECT_TRUE(open.wrapper) << error.description();
    if (!open.wrapper) return open;
    open.deck = persistence.readFromFileWrapper(open.wrapper, identifier, &error);
    EXPECT_TRUE(open.deck) << error.description();
    return open;
}

// Gives null both for an index past the end and for a card that is a topic, so a single
// ASSERT_TRUE on the result catches either case.
std::shared_ptr<FCStudyCard> studyCardAt(const FCCardArray& cards, std::size_t index) {
    return index < cards.size() ? std::dynamic_pointer_cast<FCStudyCard>(cards[index]) : nullptr;
}

// Anything that does not parse as JSON yields an empty Value, so a comparison against it fails
// instead of dereferencing an empty optional.
Value jsonAt(const std::shared_ptr<FileWrapper>& root, const std::string& path) {
    return objectFromJSONString(textAt(root, path)).value_or(Value());
}

// The paths of the files a save would write from memory (the others are linked).
void collectRewritten(const FileWrapper& node, const std::string& prefix, std::set<std::string>& out) {
    // Regular files have no children, so the recursion ends here.
    const FileWrapperMap* children = node.fileWrappers();
    if (!children) return;
    // The prefix grows by "name/" at each folder, giving paths such as "stats/gene.stats" that
    // match the expected sets directly.
    for (const auto& [name, child] : *children) {
        if (child->isDirectory()) {
            collectRewritten(*child, prefix + name + "/", out);
            continue;
        }
        // A node counts as rewritten when it is not the package's own wrapper type or when it
        // carries in-memory contents; nodes that still stand for the file on disk are left out.
        // After a single rating, for example, only "progress" and "stats/gene.stats" pass.
        auto ours = std::dynamic_pointer_cast<FIDeckDocumentFileWrapper>(child);
        if (!ours || ours->ourRegularFileContents()) out.insert(prefix + name);
    }
}

// Searches the whole backlog of the shared logger, so tests clear it with setMessageBacklog({})
// first; otherwise a line logged by an earlier test could satisfy the check.
bool loggedLineContaining(const std::string& text) {
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The in-memory package most read-error cases start from.
std::map<std::string, std::string> minimalPackage() {
    // One study card "a" and one empty topic "t". The end of ReadErrorsNameWhatIsWrong shows that
    // this package reads without error, so each failing case is caused by its own change alone.
    return {{"version", "1"},
            {"title", "Chemistry"},
            {"toc.json", R"([{"identifier":"a","type":"s"},{"identifier":"t","type":"t","cards":[]}])"},
            {"cards/a.card", R"({"type":"s","top":"Q","bottom":"A","versionhistory":[]})"},
            {"cards/t.topic", R"({"type":"t","title":"Topic","versionhistory":[]})"}};
}

}  // namespace

// Reads a copy of the Biology package and checks the deck settings, the top-level card, the nested
// topic, both statistics of a card, primary keys and attachment data.
TEST(FCCDeckDocumentPersistence, ReadsPackageWithTopicsStatisticsAndImages) {
    TempDir dir;
    const std::string path = copyBiologyPackage(dir);
    Persistence persistence;
    auto open = openPackage(persistence, path);
    ASSERT_TRUE(open.deck);
    const FCDeck& deck = *open.deck;

    EXPECT_EQ(deck.legacyIdentifier(), "Biology");
    EXPECT_EQ(deck.legacyTitle(), "Biology");
    EXPECT_EQ(deck.preferredStudyDirection(), 2);
    EXPECT_EQ(deck.topPreferredLocaleIdentifier(), "en");
    EXPECT_EQ(deck.bottomPreferredLocaleIdentifier(), std::nullopt);
    EXPECT_EQ(deck.coverStyle()->startHexColor(), "#f4314a");
    EXPECT_EQ(deck.coverStyle()->endHexColor(), "#ff728f");
    EXPECT_EQ(deck.coverStyle()->iconName(), "Globe");
    // Three study cards: cell at the top level plus gene and allele inside the Genetics topic; the
    // topic itself is not counted.
    EXPECT_EQ(deck.studyCardsCount(), 3);
    // The wrapper read from becomes the main wrapper, and a fresh read leaves no unsaved changes.
    EXPECT_EQ(persistence.mainFileWrapper(), open.wrapper);
    EXPECT_FALSE(persistence.hasUnsavedChanges());

    ASSERT_EQ(deck.cards().size(), 2u);
    auto cell = studyCardAt(deck.cards(), 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->legacyIdentifier(), "cell");
    EXPECT_EQ(cell->top(), "<p>Cell</p><img src=\"card-attachment://cell.png\">");
    EXPECT_EQ(cell->bottom(), "The smallest unit of life");
    // Version history entries are kept as the strings stored in the card file.
    EXPECT_EQ(cell->versionHistory(), std::vector<std::string>{"0f3c"});
    EXPECT_EQ(cell->studyStats()->pastResults(), (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_TRUE(cell->studyStats()->isUnsureAboutMostRecentResult());
    ASSERT_TRUE(cell->studyStats()->lastStudied());
    // 2014-03-01T18:05:09.123+0100
    EXPECT_NEAR(cell->studyStats()->lastStudied()->timeIntervalSince1970(), 1393693509.123, 0.0005);
    // The reverse direction is read from the same statistics file but kept separate; here it has
    // one result and no last-studied date.
    EXPECT_EQ(cell->reverseStudyStats()->pastResults(), std::vector<std::int64_t>{1});
    EXPECT_FALSE(cell->reverseStudyStats()->isUnsureAboutMostRecentResult());
    EXPECT_FALSE(cell->reverseStudyStats()->lastStudied());

    auto topic = std::dynamic_pointer_cast<FCTopicCard>(deck.cards()[1]);
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic->title(), "Genetics");
    // A topic holds its own card list, and the study cards in it are reached through cards() of
    // the topic rather than of the deck.
    ASSERT_EQ(topic->cards()->size(), 2u);
    auto allele = studyCardAt(*topic->cards(), 1);
    ASSERT_TRUE(allele);
    EXPECT_EQ(allele->legacyIdentifier(), "allele");
    // No statistics file: two empty statistics.
    ASSERT_TRUE(allele->studyStats() && allele->reverseStudyStats());
    EXPECT_EQ(allele->studyStats()->numberOfRatings() + allele->reverseStudyStats()->numberOfRatings(), 0);
    // Keys are handed out depth first.
    EXPECT_EQ(cell->primaryKey(), 1);
    // Depth first: cell gets 1, the Genetics topic 2, gene 3, and so allele, the second card
    // inside the topic, gets 4.
    EXPECT_EQ(allele->primaryKey(), 4);

    EXPECT_TRUE(persistence.hasCardAttachmentWithName("cell.png"));
    EXPECT_FALSE(persistence.hasCardAttachmentWithName("other.png"));
    // The attachment bytes must be exactly those of the file in the package's files folder.
    auto image = persistence.dataForAttachmentWithName("cell.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(stringFromData(*image), readFileText(path + "/files/cell.png"));
}

// After one rating, only the progress file and the rated card's statistics are rewritten; every
// other file in the saved copy is linked to the original.
TEST(FCCDeckDocumentPersistence, SavingAfterARatingRewritesOnlyStaleFilesAndLinksTheRest) {
    TempDir dir;
    const std::string path = copyBiologyPackage(dir);
    Persistence persistence;
    auto open = openPackage(persistence, path);
    ASSERT_TRUE(open.deck);

    auto topic = open.deck->cards()[1];
    auto gene = studyCardAt(*topic->cards(), 0);
    // The order matches what the app does: rate the card, recompute the deck's count and progress,
    // then tell the persistence which card's statistics changed, which marks that card's stats
    // file and the progress file as stale.
    gene->updateLeitnerRating(1);
    open.deck->updateStudyCardsCountAndDeckProgress();
    persistence.didUpdateStudyStatsForCardWithIdentifier(gene->legacyIdentifier());
    EXPECT_TRUE(persistence.hasUnsavedChanges());

    Error error;
    // With an opened package the existing tree is updated in place, so the returned root is the
    // wrapper that was opened.
    auto root = persistence.updateFileWrapperForDeck(*open.deck, &error);
    ASSERT_EQ(root, open.wrapper) << error.description();
    std::set<std::string> rewritten;
    collectRewritten(*root, "", rewritten);
    // gene had no statistics file before this save (checked below), so "stats/gene.stats" is a new
    // in-memory node.
    EXPECT_EQ(rewritten, (std::set<std::string>{"progress", "stats/gene.stats"}));

    const std::string saved = dir.file("Saved.studydeck");
    // Passing the original package as the original contents URL lets unchanged nodes be linked
    // instead of copied; the inode comparisons below depend on that.
    ASSERT_TRUE(
        root->writeToURL(URL::fileURLWithPath(saved), FileWrapper::WritingNone, URL::fileURLWithPath(path), &error))
        << error.description();
    for (const char* unchanged :
         {"version", "title", "studydirection", "toc.json", "cover.json", "languages.json", "cards/cell.card",
          "cards/genetics.topic", "cards/gene.card", "cards/allele.card", "stats/cell.stats", "files/cell.png"}) {
        // A nonzero inode guards against two absent files both reporting 0 and comparing equal.
        EXPECT_NE(inodeOf(saved + "/" + unchanged), 0u) << unchanged;
        EXPECT_EQ(inodeOf(saved + "/" + unchanged), inodeOf(path + "/" + unchanged)) << unchanged;
    }
    // progress gets a new file, written with two decimals, the same format used for "33.33" in the
    // original.
    EXPECT_NE(inodeOf(saved + "/progress"), inodeOf(path + "/progress"));
    EXPECT_EQ(readFileText(saved + "/progress"), stringWithFormat("%.2f", open.deck->studyProgress()));
    EXPECT_EQ(readFileText(path + "/progress"), "33.33");  // the old package is untouched
    // The new statistics went only into the saved copy; the original package still has no file for
    // gene.
    EXPECT_FALSE(fs::exists(path + "/stats/gene.stats"));

    Persistence reread;
    // Reading the saved copy shows the rating stored as a single past result of 1 with a
    // last-studied date, while the reverse direction stays unrated.
    auto again = openPackage(reread, saved);
    ASSERT_TRUE(again.deck);
    auto savedGene = studyCardAt(*again.deck->cards()[1]->cards(), 0);
    EXPECT_EQ(savedGene->studyStats()->pastResults(), std::vector<std::int64_t>{1});
    EXPECT_TRUE(savedGene->studyStats()->lastStudied());
    EXPECT_EQ(savedGene->reverseStudyStats()->numberOfRatings(), 0);
}

// A package may lack its "stats" or "files" folder; the first save after a
// rating or a new image then adds the folder to the opened tree.
TEST(FCCDeckDocumentPersistence, PackageWithoutStatsOrFilesFolderSaves) {
    TempDir dir;
    const std::string path = copyBiologyPackage(dir);
    // Removing both folders leaves the opened tree with neither, so the save below has to add
    // them.
    fs::remove_all(path + "/stats");
    fs::remove_all(path + "/files");
    Persistence persistence;
    auto open = openPackage(persistence, path);
    ASSERT_TRUE(open.deck);

    auto cell = studyCardAt(open.deck->cards(), 0);
    cell->updateLeitnerRating(2);
    persistence.didUpdateStudyStatsForCardWithIdentifier("cell");
    // Adding an attachment before any files folder exists must create it within the opened tree.
    persistence.addNewAttachmentWithData(dataFromString("png bytes"), "new.png");

    Error error;
    auto root = persistence.updateFileWrapperForDeck(*open.deck, &error);
    ASSERT_TRUE(root) << error.description();
    const std::string saved = dir.file("Saved.studydeck");
    ASSERT_TRUE(
        root->writeToURL(URL::fileURLWithPath(saved), FileWrapper::WritingNone, URL::fileURLWithPath(path), &error))
        << error.description();
    EXPECT_EQ(readFileText(saved + "/files/new.png"), "png bytes");
    // Adding folders does not force other files to be rewritten; the card file is still linked.
    EXPECT_EQ(inodeOf(saved + "/cards/cell.card"), inodeOf(path + "/cards/cell.card"));

    Persistence reread;
    auto again = openPackage(reread, saved);
    ASSERT_TRUE(again.deck);
    // The rating of 2 survives the save and re-read even though the stats folder did not exist at
    // first.
    EXPECT_EQ(studyCardAt(again.deck->cards(), 0)->studyStats()->pastResults(), std::vector<std::int64_t>{2});
    EXPECT_TRUE(reread.hasCardAttachmentWithName("new.png"));
}

// Each case breaks the minimal package in one way and checks the error domain, code and message
// the read reports.
TEST(FCCDeckDocumentPersistence, ReadErrorsNameWhatIsWrong) {
    struct Case {
        const char* what;
        std::map<std::string, std::optional<std::string>> changes;  // nullopt removes the file
        std::int64_t code;
        std::string text;
        // Defaults to the identifier the minimal package reads with; the "no identifier" case
        // passes nullopt instead.
        std::optional<std::string> identifier = "Chemistry";
    };
    // In these cases a version that is absent or not a number is reported as 0, and version errors
    // use code 1001 while all other read errors use 1000.
    const std::string unsupported = "Unsupported document version: %ld (supported is only version 1).";
    // Some distinct faults share a message: a title that is not UTF-8 reads as a missing title,
    // and a toc that is an object or not JSON at all reads as a missing table of contents. Card
    // messages name the file with its extension, statistics messages only the identifier.
    const std::vector<Case> cases = {
        {"version 2", {{"version", "2"}}, 1001, stringWithFormat(unsupported, 2L)},
        {"no version", {{"version", std::nullopt}}, 1001, stringWithFormat(unsupported, 0L)},
        {"version not a number", {{"version", "one"}}, 1001, stringWithFormat(unsupported, 0L)},
        {"no identifier", {}, 1000, "Missing deck identifier", std::nullopt},
        {"no title", {{"title", std::nullopt}}, 1000, "Missing title"},
        {"title not UTF-8", {{"title", "\xff\xfe"}}, 1000, "Missing title"},
        {"no toc", {{"toc.json", std::nullopt}}, 1000, "Missing table of contents"},
        {"toc an object", {{"toc.json", R"({"identifier":"a","type":"s"})"}}, 1000, "Missing table of contents"},
        {"toc not JSON", {{"toc.json", "[{"}}, 1000, "Missing table of contents"},
        {"entry without type", {{"toc.json", R"([{"identifier":"a"}])"}}, 1000, "Invalid toc entry"},
        {"entry a string", {{"toc.json", R"(["a"])"}}, 1000, "Invalid toc entry"},
        {"identifier a number", {{"toc.json", R"([{"identifier":7,"type":"s"}])"}}, 1000, "Invalid toc entry"},
        {"unknown type", {{"toc.json", R"([{"identifier":"A","type":"x"}])"}}, 1000, "Unknown card type: A"},
        {"card file missing", {{"toc.json", R"([{"identifier":"b","type":"s"}])"}}, 1000, "Missing card: b.card"},
        {"cards folder a file",
         {{"cards/a.card", std::nullopt}, {"cards/t.topic", std::nullopt}, {"cards", "x"}},
         1000,
         "Missing card: a.card"},
        {"card an array", {{"cards/a.card", "[]"}}, 1000, "Malformed card: a.card"},
        {"card top a number", {{"cards/a.card", R"({"top":1,"bottom":"A"})"}}, 1000, "Malformed card: a.card"},
        {"card without bottom", {{"cards/a.card", R"({"top":"Q"})"}}, 1000, "Malformed card: a.card"},
        {"topic without title", {{"cards/t.topic", R"({"type":"t"})"}}, 1000, "Malformed card: t.topic"},
        {"topic entry without cards",
         {{"toc.json", R"([{"identifier":"t","type":"t"}])"}},
         1000,
         "Malformed card: t.topic"},
        {"topic cards an object",
         {{"toc.json", R"([{"identifier":"t","type":"t","cards":{}}])"}},
         1000,
         "Malformed card: t.topic"},
        {"child entry broken",
         {{"toc.json", R"([{"identifier":"t","type":"t","cards":[{"type":"s"}]}])"}},
         1000,
         "Invalid toc entry"},
        {"stats without reverse",
         {{"stats/a.stats", R"({"default":{"pastresults":[]}})"}},
         1000,
         "Malformed study statistics for card: a"},
        {"stats default an array",
         {{"stats/a.stats", R"({"default":[],"reverse":{}})"}},
         1000,
         "Malformed study statistics for card: a"},
        {"stats not JSON", {{"stats/a.stats", "{"}}, 1000, "Malformed study statistics for card: a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> files = minimalPackage();
        // A value replaces or adds the file at that path; nullopt removes it, which is how a
        // "cards" file can stand in place of the folder.
        for (const auto& [path, contents] : c.changes) {
            if (contents)
                files[path] = *contents;
            else
                files.erase(path);
        }
        auto tree = treeFromFiles(files);
        Persistence persistence;
        Error error(NSCocoaErrorDomain, 1);  // cleared on entry
        // The preset error must be replaced by the read, since domain and code are checked right
        // after.
        EXPECT_FALSE(persistence.readFromFileWrapper(tree, c.identifier, &error));
        EXPECT_EQ(error.domain(), "DeckDocumentPersistence");
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), c.text);
        // A failed read still leaves the tree it was given as the main wrapper.
        EXPECT_EQ(persistence.mainFileWrapper(), tree);
        // Without an error pointer the read fails all the same.
        EXPECT_FALSE(Persistence().readFromFileWrapper(tree, c.identifier, nullptr));
    }
    Persistence persistence;
    // The unchanged package reads, so no case above fails for a reason shared by all.
    EXPECT_TRUE(persistence.readFromFileWrapper(treeFromFiles(minimalPackage()), "Chemistry"));
}

// Values of the wrong type inside files that do parse do not fail the read; they are dropped or
// replaced by defaults, and a warning is logged per affected file.
TEST(FCCDeckDocumentPersistence, WrongValuesInsideReadableFilesAreSkippedWithALogLine) {
    auto files = minimalPackage();
    files["stats/a.stats"] =
        R"({"default":{"pastresults":[{"rating":0},{"rating":7},{"rating":"2"},{},5,{"rating":2}],"laststudied":12},)"
        R"("reverse":{"pastresults":[{"rating":1},{"rating":3}],"laststudied":"not a date"}})";
    files["cards/a.card"] = R"({"type":"s","top":"Q","bottom":"A","versionhistory":["x",5,null]})";
    files["languages.json"] = R"({"top":5,"bottom":"de"})";
    files["cover.json"] = R"({"startColor":"","endColor":"00FF00"})";
    TWLogger::sharedInstance().setMessageBacklog({});

    Persistence persistence;
    Error error;
    auto deck = persistence.readFromFileWrapper(treeFromFiles(files), "Chemistry", &error);
    ASSERT_TRUE(deck) << error.description();
    auto card = studyCardAt(deck->cards(), 0);
    // Every stats entry that is not an object with a usable integer rating comes out as 3 here:
    // rating 0, rating 7, the string "2", the empty object and the bare 5. Only the final rating 2
    // is kept as given.
    EXPECT_EQ(card->studyStats()->pastResults(), (std::vector<std::int64_t>{3, 3, 3, 3, 3, 2}));
    // In the cases shown, a most recent result of 3 goes with isUnsureAboutMostRecentResult true,
    // and a result of 2 with false.
    EXPECT_FALSE(card->studyStats()->isUnsureAboutMostRecentResult());
    // A number for laststudied is not taken as a date, nor, below, is the string "not a date".
    EXPECT_FALSE(card->studyStats()->lastStudied());
    EXPECT_EQ(card->reverseStudyStats()->pastResults(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_TRUE(card->reverseStudyStats()->isUnsureAboutMostRecentResult());
    EXPECT_FALSE(card->reverseStudyStats()->lastStudied());
    // Only string entries of the version history are kept; 5 and null are dropped.
    EXPECT_EQ(card->versionHistory(), std::vector<std::string>{"x"});
    // A top language that is not a string is read as none, while the bottom one is kept.
    EXPECT_EQ(deck->topPreferredLocaleIdentifier(), std::nullopt);
    EXPECT_EQ(deck->bottomPreferredLocaleIdentifier(), "de");
    // An empty start colour falls back to the default, the end colour is kept as given without a
    // leading '#', and the absent icon name takes the default.
    EXPECT_EQ(deck->coverStyle()->startHexColor(), FCCoverStyle::defaultStartHexColor());
    EXPECT_EQ(deck->coverStyle()->endHexColor(), "00FF00");
    EXPECT_EQ(deck->coverStyle()->iconName(), FCCoverStyle::defaultIconName());
    EXPECT_TRUE(loggedLineContaining("WARN| Ignoring malformed values in study statistics for card: a"));
    EXPECT_TRUE(loggedLineContaining("WARN| Ignoring malformed version history of card: a.card"));
}

// Builds a deck in code with no package behind it, saves it, checks the contents of every file and
// then reads the tree back.
TEST(FCCDeckDocumentPersistence, WritesEveryItemOfADeckBuiltInCode) {
    auto deck = FCDeck::legacyDeckWithTitle("Chemistry", "chem");
    auto water = FCStudyCard::studyCardWithTop("H<sub>2</sub>O", std::nullopt, 0);
    water->setLegacyIdentifier("water");
    // The fraction of a second is there to check that the timestamp survives writing and reading
    // without being rounded.
    const Date studied = Date::fromTimeIntervalSince1970(1400000000.25);
    // 0 and 7 are written as rating 3 (see the expected stats file below), so the results read
    // back are {3, 3, 2}.
    water->studyStats()->setPastResults({0, 7, 2});
    water->studyStats()->setLastStudied(studied);
    auto acids = FCTopicCard::topicCardWithTitle("Acids", 0);
    acids->setLegacyIdentifier("acids");
    auto vinegar = FCStudyCard::studyCardWithTop("Vinegar", "Acetic acid", 0);
    vinegar->setLegacyIdentifier("vinegar");
    acids->setCards({vinegar});
    deck->setCards({water, acids});
    deck->finishInitialization();
    deck->setStudyProgress(0.5);
    deck->setPreferredStudyDirection(1);
    deck->setTopPreferredLocaleIdentifier("fr");

    Persistence persistence;
    Error error;
    // With no main wrapper yet, the save builds a complete new tree.
    auto root = persistence.updateFileWrapperForDeck(*deck, &error);
    ASSERT_TRUE(root) << error.description();
    EXPECT_EQ(textAt(root, "version"), "1");
    EXPECT_EQ(textAt(root, "title"), "Chemistry");
    // 0.5 is written with "%.2f" as "0.50".
    EXPECT_EQ(textAt(root, "progress"), "0.50");
    EXPECT_EQ(textAt(root, "studydirection"), "1");
    EXPECT_EQ(jsonAt(root, "toc.json"),
              Value::array(
                  {Value::dictionary({{"identifier", "water"}, {"type", "s"}}),
                   Value::dictionary(
                       {{"identifier", "acids"},
                        {"type", "t"},
                        {"cards", Value::array({Value::dictionary({{"identifier", "vinegar"}, {"type", "s"}})})}})}));
    ASSERT_EQ(water->versionHistory().size(), 1u);  // recorded when its file was written
    // A bottom of nullopt is written as an empty string.
    EXPECT_EQ(jsonAt(root, "cards/water.card"),
              Value::dictionary({{"type", "s"},
                                 {"top", "H<sub>2</sub>O"},
                                 {"bottom", ""},
                                 {"versionhistory", Value::array({water->versionHistory()[0]})}}));
    // Topic files hold type, title and version history; their child list lives in toc.json only.
    EXPECT_EQ(jsonAt(root, "cards/acids.topic"),
              Value::dictionary(
                  {{"type", "t"}, {"title", "Acids"}, {"versionhistory", Value::array({acids->versionHistory()[0]})}}));
    auto rating = [](int n) { return Value::dictionary({{"rating", n}}); };
    EXPECT_EQ(jsonAt(root, "stats/water.stats"),
              Value::dictionary(
                  {{"default", Value::dictionary({{"pastresults", Value::array({rating(3), rating(3), rating(2)})},
                                                  {"firststudied", Value()},
                                                  {"laststudied", fcJSONRepresentation(studied)}})},
                   {"reverse",
                    Value::dictionary(
                        {{"pastresults", Value::array()}, {"firststudied", Value()}, {"laststudied", Value()}})}}));
    EXPECT_EQ(textAt(root, "stats/vinegar.stats"), "(none)");  // never studied: no file
    EXPECT_EQ(jsonAt(root, "cover.json"), JSONDictionary(*deck->coverStyle()));
    // An unset bottom language is written as JSON null.
    EXPECT_EQ(jsonAt(root, "languages.json"), Value::dictionary({{"top", "fr"}, {"bottom", Value()}}));

    Persistence reread;
    // The read takes its identifier from the caller, here "chem", rather than from any file in the
    // tree.
    auto again = reread.readFromFileWrapper(root, "chem", &error);
    ASSERT_TRUE(again) << error.description();
    auto readWater = studyCardAt(again->cards(), 0);
    EXPECT_EQ(readWater->top(), "H<sub>2</sub>O");
    EXPECT_EQ(readWater->studyStats()->pastResults(), (std::vector<std::int64_t>{3, 3, 2}));
    EXPECT_EQ(readWater->studyStats()->lastStudied(), studied);
    EXPECT_EQ(again->preferredStudyDirection(), 1);
    EXPECT_EQ(again->topPreferredLocaleIdentifier(), "fr");
}

// A study card whose identifier is absent, empty or contains a slash cannot name a file in the
// cards folder, and the whole save fails with one generic error.
TEST(FCCDeckDocumentPersistence, CardsWhoseIdentifierIsNoPlainFileNameAreNotWritten) {
    for (std::optional<std::string> identifier : {std::optional<std::string>(), std::optional<std::string>("../evil"),
                                                  std::optional<std::string>("a/b"), std::optional<std::string>("")}) {
        SCOPED_TRACE(identifier.value_or("(nil)"));
        auto deck = FCDeck::legacyDeckWithTitle("T", "t");
        auto card = FCStudyCard::studyCardWithTop("Q", "A", 0);
        card->setLegacyIdentifier(identifier);
        deck->setCards({card});
        Persistence persistence;
        Error error;
        // The save fails as a whole rather than skipping the card.
        EXPECT_FALSE(persistence.updateFileWrapperForDeck(*deck, &error));
        EXPECT_EQ(error.domain(), "FCPersistence");
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.localizedDescription(), "An error occurred while saving the deck.");
        // No file reached through "../" exists in the tree after the failed save.
        EXPECT_EQ(textAt(persistence.mainFileWrapper(), "cards/../evil.card"), "(none)");
    }
}

// Each case sends one change notification to a freshly opened Biology package and checks which
// files the next save rewrites and which it drops.
TEST(FCCDeckDocumentPersistence, ChangeNotificationsDropExactlyTheStaleItems) {
    using Change = std::function<void(Persistence&, FCDeck&)>;
    struct Case {
        const char* what;
        Change change;
        std::set<std::string> rewritten;
        // Items that must be absent from the saved tree; most cases expect none.
        std::set<std::string> gone = {};
    };
    // In the Biology package the second top-level card is the Genetics topic.
    auto topicOf = [](FCDeck& deck) { return deck.cards()[1]; };
    const std::vector<Case> cases = {
        {"added cards", [](Persistence& p, FCDeck&) { p.didAddCards(); }, {"progress", "toc.json"}},
        {"reordered", [](Persistence& p, FCDeck&) { p.didReorderCards(); }, {"toc.json"}},
        {"title", [](Persistence& p, FCDeck&) { p.didModifyTitle(); }, {"title"}},
        {"cover", [](Persistence& p, FCDeck&) { p.didModifyCoverStyle(); }, {"cover.json"}},
        {"languages", [](Persistence& p, FCDeck&) { p.didModifyPreferredLanguages(); }, {"languages.json"}},
        {"direction", [](Persistence& p, FCDeck&) { p.didModifyPreferredStudyDirection(); }, {"studydirection"}},
        {"rating",
         [](Persistence& p, FCDeck&) { p.didUpdateStudyStatsForCardWithIdentifier("cell"); },
         {"progress", "stats/cell.stats"}},
        {"rating of nobody",
         [](Persistence& p, FCDeck&) { p.didUpdateStudyStatsForCardWithIdentifier(std::nullopt); },
         {}},
        {"card in a topic edited",
         [&](Persistence& p, FCDeck& d) { p.didUpdateContentsForCard((*topicOf(d)->cards())[0]); },
         {"cards/gene.card"}},
        {"topic deleted",
         [&](Persistence& p, FCDeck& d) {
             // The deck is edited first and then notified with the removed cards; deleting the
             // topic also drops the files of both cards inside it.
             auto topic = topicOf(d);
             d.cards().pop_back();
             p.didDeleteCards({topic});
         },
         {"progress", "toc.json"},
         {"cards/genetics.topic", "cards/gene.card", "cards/allele.card"}},
        {"card with statistics deleted",
         [](Persistence& p, FCDeck& d) {
             // The deleted card's statistics file goes along with its card file.
             auto cell = d.cards()[0];
             d.cards().erase(d.cards().begin());
             p.didDeleteCards({cell});
         },
         {"progress", "toc.json"},
         {"cards/cell.card", "stats/cell.stats"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = copyBiologyPackage(dir);
        Persistence persistence;
        auto open = openPackage(persistence, path);
        ASSERT_TRUE(open.deck);
        c.change(persistence, *open.deck);
        // The unsaved flag is set exactly when some file is stale, so "rating of nobody" with a
        // nullopt identifier leaves it clear.
        EXPECT_EQ(persistence.hasUnsavedChanges(), !c.rewritten.empty());
        Error error;
        auto root = persistence.updateFileWrapperForDeck(*open.deck, &error);
        // An opened package is always updated in place for these notifications.
        ASSERT_EQ(root, open.wrapper) << error.description();
        std::set<std::string> rewritten;
        collectRewritten(*root, "", rewritten);
        EXPECT_EQ(rewritten, c.rewritten);
        for (const auto& item : c.gone) EXPECT_EQ(textAt(root, item), "(none)") << item;
        // Reporting a successful save clears the unsaved flag.
        persistence.didSuccessfullySaveDocument();
        EXPECT_FALSE(persistence.hasUnsavedChanges());
    }
}

TEST(FCCDeckDocumentPersistence, AfterModifyingEverythingTheNextWriteIsCompleteAndKeepsAttachments) {
    TempDir dir;
    const std::string path = copyBiologyPackage(dir);
    Persistence persistence;
    auto open = openPackage(persistence, path);
    ASSERT_TRUE(open.deck);
    // Marks everything stale, so the save builds a new tree instead of updating the opened one.
    persistence.didModifyEverything();

    Error error;
    auto root = persistence.updateFileWrapperForDeck(*open.deck, &error);
    ASSERT_TRUE(root) << error.description();
    EXPECT_NE(root, open.wrapper);
    // Every deck file is present in the new tree; attachments are not listed here but are checked
    // in the written copy below.
    for (const char* item :
         {"version", "title", "progress", "studydirection", "toc.json", "cover.json", "languages.json",
          "cards/cell.card", "cards/genetics.topic", "cards/gene.card", "cards/allele.card", "stats/cell.stats"})
        EXPECT_NE(textAt(root, item), "(none)") << item;

    const std::string saved = dir.file("Saved.studydeck");
    ASSERT_TRUE(
        root->writeToURL(URL::fileURLWithPath(saved), FileWrapper::WritingNone, URL::fileURLWithPath(path), &error))
        << error.description();
    // Attachments survive a full rewrite even though the tree was rebuilt.
    EXPECT_EQ(readFileText(saved + "/files/cell.png"), readFileText(path + "/files/cell.png"));
    Persistence reread;
    auto again = openPackage(reread, saved);
    ASSERT_TRUE(again.deck);
    EXPECT_EQ(again.deck->studyCardsCount(), 3);
    // Statistics read from the package are written again unchanged.
    EXPECT_EQ(studyCardAt(again.deck->cards(), 0)->studyStats()->pastResults(), (std::vector<std::int64_t>{2, 1, 3}));
}

// Works without any opened package: the first added attachment creates the main wrapper and marks
// unsaved changes.
TEST(FCCDeckDocumentPersistence, AttachmentsAreAddedReplacedAndPruned) {
    Persistence persistence;
    persistence.addNewAttachmentWithData(dataFromString("one"), "a.png");
    ASSERT_TRUE(persistence.mainFileWrapper());
    EXPECT_TRUE(persistence.hasUnsavedChanges());
    // A second attachment of the same name replaces the first, so a.png now reads "two".
    persistence.addNewAttachmentWithData(dataFromString("two"), "a.png");
    persistence.addNewAttachmentWithData(dataFromString("b"), "b.png");
    // A name that climbs out of the folder is not added, which is why files holds only two
    // entries.
    persistence.addNewAttachmentWithData(dataFromString("evil"), "../evil.png");
    EXPECT_EQ(persistence.dataForAttachmentWithName("a.png"), dataFromString("two"));
    EXPECT_EQ(persistence.mainFileWrapper()->fileWrapperNamed("files")->fileWrappers()->size(), 2u);

    // Clearing the flag first makes it visible that pruning sets it again.
    persistence.didSuccessfullySaveDocument();
    TWLogger::sharedInstance().setMessageBacklog({});
    // The keep list may name files that do not exist, such as c.png; each removed file is logged
    // at debug level.
    persistence.pruneAttachmentsOnlyKeepingFilesWithNames({"b.png", "c.png"});
    EXPECT_FALSE(persistence.hasCardAttachmentWithName("a.png"));
    EXPECT_TRUE(persistence.hasCardAttachmentWithName("b.png"));
    EXPECT_TRUE(persistence.hasUnsavedChanges());
    EXPECT_TRUE(loggedLineContaining("DEBUG| Removing unused card image: a.png"));

    persistence.didSuccessfullySaveDocument();
    // When nothing is removed, pruning leaves the unsaved flag clear.
    persistence.pruneAttachmentsOnlyKeepingFilesWithNames({"b.png"});
    EXPECT_FALSE(persistence.hasUnsavedChanges());
}

// The preview JSON has exactly six keys and reads back into a preview that serializes to the same
// dictionary.
TEST(FCCDeckDocumentPersistence, PreviewOfADeckHasItsSixKeys) {
    TempDir dir;
    Persistence persistence;
    auto open = openPackage(persistence, copyBiologyPackage(dir));
    ASSERT_TRUE(open.deck);
    auto data = persistence.previewDataForDeck(*open.deck);
    ASSERT_TRUE(data);
    auto preview = objectFromJSONData(*data);
    ASSERT_TRUE(preview && preview->isDictionary());
    std::set<std::string> keys;
    for (const auto& [key, value] : *preview->asDictionary()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"title", "downloadDate", "cover", "author", "progress", "studyCards"}));
    EXPECT_EQ((*preview)["title"], Value("Biology"));
    // A package read from disk has no download date and an author with empty name and external id.
    EXPECT_TRUE((*preview)["downloadDate"].isNull());
    EXPECT_EQ((*preview)["author"], Value::dictionary({{"name", ""}, {"externalId", ""}}));
    EXPECT_EQ((*preview)["cover"], JSONDictionary(*open.deck->coverStyle()));
    EXPECT_EQ((*preview)["studyCards"].integerValue(), 3);
    EXPECT_DOUBLE_EQ((*preview)["progress"].doubleValue(), open.deck->studyProgress());

    auto read = Persistence::previewFromJSONData(*data, "Biology");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->identifier(), "Biology");
    EXPECT_EQ(read->title(), "Biology");
    EXPECT_EQ(read->studyCardsCount(), 3);
    EXPECT_EQ(read->coverStyle()->iconName(), "Globe");
    // The round trip through previewFromJSONData and back gives the very dictionary that was
    // written.
    EXPECT_EQ(Persistence::_previewJSONDictionaryForDeckPreview(*read), *preview);
}

// Builds a preview straight from the package files without reading a whole deck, then checks that
// its preview file can be written and loaded.
TEST(FCCDeckDocumentPersistence, MinimalPreviewIsRebuiltFromThePackageOnDisk) {
    TempDir dir;
    const std::string path = copyBiologyPackage(dir);
    Error error;
    auto preview = Persistence::previewForDeckAtURL(URL::fileURLWithPath(path), &error);
    ASSERT_TRUE(preview) << error.description();
    EXPECT_EQ(preview->identifier(), "Biology");
    EXPECT_EQ(preview->title(), "Biology");
    EXPECT_EQ(preview->studyCardsCount(), 3);  // one top-level card and two inside the topic
    // The progress comes from the package's progress file, which holds "33.33".
    EXPECT_DOUBLE_EQ(preview->studyProgress(), 33.33);
    EXPECT_EQ(preview->coverStyle()->startHexColor(), "#f4314a");

    // Written beside the package, it reads back with the identifier of its name.
    const URL previewURL = Persistence::previewFileURLforDeckURL(URL::fileURLWithPath(path));
    // The preview file sits beside the package, named after it with ".deckpreview" appended.
    EXPECT_EQ(previewURL.lastPathComponent(), "Biology.studydeck.deckpreview");
    ASSERT_TRUE(writeDataAtomically(*Persistence::rebuildMinimalPreviewDataForDeckAtURL(URL::fileURLWithPath(path)),
                                    previewURL.path()));
    // Loading takes the identifier from the preview file's name.
    auto loaded = Persistence::_loadPreviewFromURL(previewURL, &error);
    ASSERT_TRUE(loaded) << error.description();
    EXPECT_EQ(loaded->identifier(), "Biology");
    EXPECT_EQ(loaded->studyCardsCount(), 3);

    fs::remove(path + "/progress");
    // Without a progress file the preview still builds, with progress 0.
    EXPECT_DOUBLE_EQ(Persistence::previewForDeckAtURL(URL::fileURLWithPath(path))->studyProgress(), 0);
    fs::remove_all(path + "/cards");
    // Without the cards folder the rebuild fails with a file-not-found error, and likewise without
    // the title file.
    EXPECT_FALSE(Persistence::rebuildMinimalPreviewDataForDeckAtURL(URL::fileURLWithPath(path), &error));
    EXPECT_EQ(error.code(), NSFileReadNoSuchFileError);
    fs::remove(path + "/title");
    EXPECT_FALSE(Persistence::rebuildMinimalPreviewDataForDeckAtURL(URL::fileURLWithPath(path), &error));
    EXPECT_EQ(error.code(), NSFileReadNoSuchFileError);
}

TEST(FCCDeckDocumentPersistence, PreviewReaderRefusesWhatIsNoObjectAndSkipsWrongValues) {
    TWLogger::sharedInstance().setMessageBacklog({});
    // JSON whose top level is not an object is refused with exactly one warning line; unparsable
    // data is refused too.
    EXPECT_FALSE(Persistence::previewFromJSONData(dataFromString("[1,2]"), "x"));
    EXPECT_EQ(TWLogger::sharedInstance().messageBacklog().size(), 1u);
    EXPECT_TRUE(loggedLineContaining("WARN| Error parsing JSON preview data:"));
    EXPECT_FALSE(Persistence::previewFromJSONData(dataFromString("{"), "x"));

    // Values of the wrong type fall back to empty or zero defaults instead of failing, and a
    // nullopt identifier gives an empty one.
    auto preview = Persistence::previewFromJSONData(
        dataFromString(R"({"title":5,"studyCards":"7","progress":[],"cover":"red"})"), std::nullopt);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->identifier(), "");
    EXPECT_EQ(preview->title(), "");
    EXPECT_EQ(preview->studyCardsCount(), 0);
    EXPECT_EQ(preview->studyProgress(), 0);
    EXPECT_EQ(preview->coverStyle()->iconName(), FCCoverStyle::defaultIconName());
}

TEST(FCCDeckDocumentPersistence, NamesOfPackagesPreviewsCardsAndAttachments) {
    // Both ".studydeck.deckpreview" and ".studydeck" are stripped to get the identifier; any other
    // extension gives nullopt.
    EXPECT_EQ(Persistence::deckIdentifierFromFilename("Bio.studydeck.deckpreview"), "Bio");
    EXPECT_EQ(Persistence::deckIdentifierFromFilename("Bio.studydeck"), "Bio");
    EXPECT_EQ(Persistence::deckIdentifierFromFilename("Bio.flashcards"), std::nullopt);
    EXPECT_EQ(Persistence::deckIdentifierFromPreviewFileURL(URL::fileURLWithPath("/d/Bio.studydeck.deckpreview")),
              "Bio");
    EXPECT_EQ(Persistence::cardIdentifierFromCardURL(URL::fileURLWithPath("/d/Bio.studydeck/cards/c7.card")), "c7");
    EXPECT_EQ(Persistence::statsFileNameForCardIdentifier("c7"), "c7.stats");
    EXPECT_EQ(
        Persistence::fileURLforAttachmentWithFileName("a.png", URL::fileURLWithPath("/d/Bio.studydeck", true)).path(),
        "/d/Bio.studydeck/files/a.png");
    // stats and cards count as internal folder items of a package, while files does not.
    EXPECT_TRUE(Persistence::isInternalFolderItem(URL::fileURLWithPath("/d/Bio.studydeck/stats", true)));
    EXPECT_TRUE(Persistence::isInternalFolderItem(URL::fileURLWithPath("/d/Bio.studydeck/cards", true)));
    EXPECT_FALSE(Persistence::isInternalFolderItem(URL::fileURLWithPath("/d/Bio.studydeck/files", true)));
    auto topic = FCTopicCard::topicCardWithTitle("T", 1);
    topic->setLegacyIdentifier("t1");
    // Topic cards are stored under their identifier with a ".topic" extension, study cards with
    // ".card".
    EXPECT_EQ(Persistence::_cardFileNameForCard(*topic), "t1.topic");

    Error error;
    // fillReadError returns true when it fills the error; without a description it uses "n/a",
    // with code 1000 in the read-error domain.
    EXPECT_TRUE(Persistence::fillReadError(&error, std::nullopt));
    EXPECT_EQ(error.domain(), "DeckDocumentPersistence");
    EXPECT_EQ(error.code(), 1000);
    EXPECT_EQ(error.localizedDescription(), "n/a");
}

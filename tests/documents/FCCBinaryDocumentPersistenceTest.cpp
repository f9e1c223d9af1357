/*
 * Round-trip and failure tests for FCCBinaryDocumentPersistence. updateFileWrapperForDeck writes a
 * deck and optional settings into a package file wrapper (records file, Data folder with Version
 * and Files, a how-to text file). A fresh instance then reads it back with readFromFileWrapper.
 * describe flattens a whole deck into text so a round trip can be checked with a single
 * comparison. package and concat build hand-made packages and byte strings, which lets the tests
 * cover version checks, truncated, damaged or mistyped records files, and the exact byte layout.
 * Errors are checked by domain, code and user-facing text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "documents/CardTreeTestSupport.h"
#include "documents/FCCBinaryDocumentPersistence.h"
#include "documents/FCPersistenceError.h"
#include "documents/records/BPDataAdditions.h"
#include "model/FCCard.h"
#include "model/FCDeck.h"
#include "model/FCReversedStudyCard.h"
#include "model/FCStudyStats.h"
#include "model/TWLogger.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using memorant_test::TempDir;

// Dates are given as seconds since 1970 so expected values stay exact numbers.
Date at1970(double seconds) { return Date::fromTimeIntervalSince1970(seconds); }

// Ratings are added one by one in vector order, so the stored history keeps that order;
// lastStudied may be nullopt.
std::shared_ptr<FCStudyStats> stats(std::vector<std::int64_t> ratings, std::optional<Date> lastStudied) {
    auto s = std::make_shared<FCStudyStats>();
    for (auto r : ratings) s->addRating(r);
    s->setLastStudied(lastStudied);
    return s;
}

using card_tree_test::card;
using card_tree_test::topic;

// A null pointer prints "none". Otherwise the ratings are joined digit by digit in brackets,
// followed by "?" when the most recent result is unsure and by "@" plus the seconds when a study
// date is set. For example, ratings {1, 2} with no date print "[12]".
std::string describeStats(const std::shared_ptr<FCStudyStats>& s) {
    if (!s) return "none";
    std::string out = "[";
    for (auto r : s->pastResults()) out += std::to_string(r);
    out += "]";
    if (s->isUnsureAboutMostRecentResult()) out += "?";
    if (s->lastStudied()) out += "@" + std::to_string(s->lastStudied()->timeIntervalSince1970());
    return out;
}

// The whole card tree as text: keys, titles, sides and statistics.
std::string describe(const FCCardArray& cards) {
    // Recursive: each entry starts with its primary key, so a read must also reproduce the keys. A
    // topic nests its children's text in braces.
    std::string out;
    for (const auto& c : cards) {
        out += "#" + std::to_string(c->primaryKey()) + " ";
        if (auto t = std::dynamic_pointer_cast<FCTopicCard>(c)) {
            out += "topic " + t->title().value_or("(nil)") + " {" + describe(*t->cards()) + "} ";
        } else {
            // Any entry that is not a topic is treated as a study card; a missing side prints
            // "(nil)".
            auto s = std::static_pointer_cast<FCStudyCard>(c);
            out += "card " + s->top().value_or("(nil)") + "/" + s->bottom().value_or("(nil)") + " " +
                   describeStats(s->studyStats()) + " " + describeStats(s->reverseStudyStats()) + "; ";
        }
    }
    return out;
}

// Deck-level fields come first in a fixed order, with progress to three decimals, followed by the
// card tree.
std::string describe(const FCDeck& d) {
    auto cover = d.coverStyle();
    return stringWithFormat("%ld %.3f %ld %@ %@ | %@ %@ %@ %@ | ", static_cast<long>(d.studyCardsCount()),
                            d.studyProgress(), static_cast<long>(d.preferredStudyDirection()),
                            d.topPreferredLocaleIdentifier(), d.bottomPreferredLocaleIdentifier(),
                            cover->startHexColor(), cover->endHexColor(), cover->iconName(), cover->customImageName()) +
           describe(d.cards());
}

// The sample covers HTML in a title, nested topics, an empty topic, a card with an empty top, no
// bottom and no statistics, an untitled topic, an attachment reference and non-ASCII text.
std::shared_ptr<FCDeck> sampleDeck() {
    auto deck = std::make_shared<FCDeck>();
    auto cover = std::make_shared<FCCoverStyle>();
    cover->setStartHexColor("#112233");
    cover->setEndHexColor("#445566");
    cover->setIconName("star");
    cover->setCustomImageName("cover.png");
    deck->setCoverStyle(cover);
    deck->setPreferredStudyDirection(2);
    deck->setTopPreferredLocaleIdentifier("de");
    deck->setBottomPreferredLocaleIdentifier("fr_CA");
    deck->setCards({
        topic("<b>Verbs</b>",
              {card("gehen", "to go", stats({1, 2, 3}, at1970(1700000000)), stats({1, 1}, at1970(1700086400))),
               topic("Irregular", {card("sein", "to be", stats({}, std::nullopt), stats({2}, at1970(5))),
                                   topic("Empty", {})})}),
        card("", std::nullopt, nullptr, nullptr),
        topic(std::nullopt, {card("<img src=\"card-attachment://img.png\">", "ü ✓", stats({3}, at1970(0)),
                                  stats({}, std::nullopt))}),
    });
    // Called only once the card tree is complete.
    deck->finishInitialization();
    return deck;
}


// A package holding the given Data/Version text (none: no file) and records file (none: no file).
std::shared_ptr<FileWrapper> package(std::optional<std::string> version, std::optional<Data> records) {
    // The Data folder is always added, even when no Version file is given. The records file sits
    // at the top level, beside Data.
    auto root = FileWrapper::directoryWithFileWrappers();
    auto data = FileWrapper::directoryWithFileWrappers();
    data->setPreferredFilename("Data");
    if (version) data->addRegularFileWithContents(dataFromString(*version), "Version");
    root->addFileWrapper(data);
    if (records) root->addRegularFileWithContents(*records, "All cards.memdeck");
    return root;
}

// Precondition: the root holds a regular file with that name; otherwise the dereferences fail.
Data recordsOf(const std::shared_ptr<FileWrapper>& root) {
    return *root->fileWrapperNamed("All cards.memdeck")->regularFileContents();
}

// Appends the parts in order; an empty list gives empty Data.
Data concat(std::initializer_list<Data> parts) {
    Data out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(FCCBinaryDocumentPersistence, DeckSettingsAndAttachmentsSurviveAPackageOnDisk) {
    TempDir dir;
    auto deck = sampleDeck();
    FCCUserDocumentSettings settings;
    settings.setBoolSetting(true, "FCShuffleCards");
    settings.setSpacedRepetitionBoxIntervalsWithIntervals(std::vector<std::int64_t>{2, 5});
    // Arbitrary bytes: the attachment is only compared byte for byte after the round trip.
    Data image = {0x89, 'P', 'N', 'G', 0, 1, 2};

    FCCBinaryDocumentPersistence writer;
    // The attachment is added before any file wrapper exists and must still end up under
    // Data/Files after the first write.
    writer.addNewAttachmentWithData(image, "img.png");
    Error error;
    auto root = writer.updateFileWrapperForDeck(deck, &settings, &error);
    ASSERT_TRUE(root) << error.description();
    URL url = URL::fileURLWithPath(dir.file("Deck.package"));
    ASSERT_TRUE(root->writeToURL(url, FileWrapper::WritingAtomic, std::nullopt, &error)) << error.description();

    // The package tree, by its exact names.
    fs::path p = dir.path() / "Deck.package";
    EXPECT_TRUE(fs::is_regular_file(p / "All cards.memdeck"));
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile((p / "Data/Version").string())), "1");
    EXPECT_EQ(*dataWithContentsOfFile((p / "Data/Files/img.png").string()), image);
    EXPECT_TRUE(fs::is_regular_file(p / "How to open these cards.txt"));

    FCCBinaryDocumentPersistence reader;
    std::shared_ptr<FCCUserDocumentSettings> readSettings;
    // A separate reader, given a wrapper loaded from disk, ensures nothing carries over from the
    // writer.
    auto read = reader.readFromFileWrapper(FileWrapper::fileWrapperWithURL(url), &readSettings, &error);
    ASSERT_TRUE(read) << error.description();
    // A successful read leaves the error unset.
    EXPECT_FALSE(error);
    // A card written without statistics comes back with empty ones.
    std::string expected = describe(*deck);
    std::string noStats = "card /(nil) none none";
    // Guards the replace below, which would fail if find returned npos.
    ASSERT_NE(expected.find(noStats), std::string::npos);
    // Only the card without statistics is patched, from "none none" to "[] []"; every other card
    // must match exactly.
    expected.replace(expected.find(noStats), noStats.size(), "card /(nil) [] []");
    EXPECT_EQ(describe(*read), expected);
    // The four study cards are gehen, sein, the empty card and the image card; topics are not
    // counted.
    EXPECT_EQ(read->studyCardsCount(), 4);

    ASSERT_TRUE(readSettings);
    EXPECT_TRUE(readSettings->boolSettingForKey("FCShuffleCards"));
    EXPECT_EQ(readSettings->spacedRepetitionBoxIntervals(), (std::vector<std::int64_t>{2, 5}));
    EXPECT_EQ(reader.dataForAttachmentWithName("img.png"), image);
    // The reader keeps the wrapper it read, including its file URL.
    EXPECT_EQ(reader.mainFileWrapper()->fileURL()->path(), url.path());
}

// The unsure flag is not stored: it is restored from the history, so a card
// last rated unsure scores the same after the deck is reopened.
TEST(FCCBinaryDocumentPersistence, UnsureFlagFollowsTheStoredHistory) {
    auto deck = std::make_shared<FCDeck>();
    // The forward history {1, 3} counts as unsure (asserted below), while the reverse history {3,
    // 1} does not, so both outcomes are covered.
    auto unsure = card("q", "a", stats({1, 3}, at1970(100)), stats({3, 1}, at1970(100)));
    deck->setCards({unsure});
    ASSERT_TRUE(unsure->studyStats()->isUnsureAboutMostRecentResult());

    FCCBinaryDocumentPersistence persistence;
    // Settings are passed as null on both the write and the read.
    auto root = persistence.updateFileWrapperForDeck(deck, nullptr);
    auto read = FCCBinaryDocumentPersistence().readFromFileWrapper(root, nullptr);
    ASSERT_TRUE(read);
    auto readCard = std::static_pointer_cast<FCStudyCard>(read->cards()[0]);
    EXPECT_TRUE(readCard->studyStats()->isUnsureAboutMostRecentResult());
    EXPECT_FALSE(readCard->reverseStudyStats()->isUnsureAboutMostRecentResult());
    // The scores are compared with the original card, showing that the restored flag changes them
    // exactly as before the write.
    EXPECT_EQ(readCard->studyStats()->combinedConfidenceAndDifficulty(),
              unsure->studyStats()->combinedConfidenceAndDifficulty());
    EXPECT_EQ(readCard->topBottomConfidenceLevel(), unsure->topBottomConfidenceLevel());
}

TEST(FCCBinaryDocumentPersistence, RecordsFileLayoutIsByteExact) {
    auto deck = std::make_shared<FCDeck>();
    auto cover = std::make_shared<FCCoverStyle>();
    cover->setStartHexColor("#1");
    cover->setEndHexColor("#2");
    cover->setIconName("i");
    cover->setCustomImageName(std::nullopt);
    deck->setCoverStyle(cover);
    // Count and progress are set directly, because the layout below fixes their bytes.
    deck->setStudyCardsCount(1);
    deck->setStudyProgress(50.0);
    deck->setPreferredStudyDirection(2);
    deck->setTopPreferredLocaleIdentifier("en");
    deck->setCards({topic("T", {card("a", "b", stats({1, 3}, at1970(1000)), stats({}, std::nullopt))})});

    FCCBinaryDocumentPersistence persistence;
    Error error;
    auto root = persistence.updateFileWrapperForDeck(deck, nullptr, &error);
    ASSERT_TRUE(root) << error.description();
    Data records = recordsOf(root);

    // The deck record and the settings record are stored plainly at the start of the file, and the
    // card block follows in compressed form. So the first two are compared as hex, and only the
    // rest is uncompressed.
    const std::string metadata =
        "0a" "100223311102233212016900"  // cover style: start, end, icon
        "0b02"                           // study cards count 1
        "0c0000000000004940"             // progress 50.0
        "0d04"                           // direction 2
        "0e02656e"                       // top locale "en"
        "00";
    // Even with null settings, a settings record is written.
    const std::string settings = "0a0000";
    const std::string cards =
        "0e0154" "0f01"                       // topic "T" holding one card
        "0a0161" "0b0162"                     // top "a", bottom "b"
        "0c" "10e807" "11010d" "00"           // stats: studied at 1000 s, ratings 1 and 3 packed as 0D
        "0d" "1100" "00"                      // reverse stats: empty history
        "00"                                  // end of the study card
        "00";                                 // end of the topic
    std::string hex = fcHexadecimalString(records);
    // Guards the substr calls below against a file shorter than the expected prefix.
    ASSERT_GE(hex.size(), metadata.size() + settings.size());
    EXPECT_EQ(hex.substr(0, metadata.size()), metadata);
    EXPECT_EQ(hex.substr(metadata.size(), settings.size()), settings);
    // The byte offset is half the hex length, at two digits per byte: 62 + 6 hex digits give 34
    // bytes.
    auto uncompressed = BPSnappy::uncompressData(records, (metadata.size() + settings.size()) / 2, &error);
    ASSERT_TRUE(uncompressed) << error.description();
    EXPECT_EQ(fcHexadecimalString(*uncompressed), cards);
}

TEST(FCCBinaryDocumentPersistence, VersionChecks) {
    // Each case gives the Version text (nullopt means no file), whether the Data folder exists,
    // and the expected error code and recovery text.
    struct Case {
        std::optional<std::string> version;
        bool withDataFolder;
        std::int64_t code;
        const char* text;
    } cases[] = {
        {std::nullopt, false, -1, "The document version could not be determined."},
        {std::nullopt, true, -1, "The document version could not be determined."},
        {"abc", true, -1, "The document version could not be determined."},
        {"0", true, -1, "The document version could not be determined."},
        {"2", true, 112233,
         "The document was saved with a different version of the Memorant app. Please download the latest update to "
         "open the document."},
        {"-1", true, 112233,
         "The document was saved with a different version of the Memorant app. Please download the latest update to "
         "open the document."},
    };
    // A valid records file is reused in every case, so the version alone decides the outcome.
    auto good = FCCBinaryDocumentPersistence().updateFileWrapperForDeck(sampleDeck(), nullptr);
    for (const auto& c : cases) {
        auto root = c.withDataFolder ? package(c.version, recordsOf(good))
                                     : FileWrapper::directoryWithFileWrappers();
        FCCBinaryDocumentPersistence persistence;
        // A main wrapper is set beforehand to show that a failed version check leaves it in place.
        persistence.setMainFileWrapper(good);
        Error error;
        EXPECT_FALSE(persistence.readFromFileWrapper(root, nullptr, &error));
        EXPECT_EQ(error.domain(), FCPersistenceErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedRecoverySuggestion(), c.text);
        // The error's user info holds exactly one entry.
        EXPECT_EQ(error.userInfo().asDictionary()->size(), 1u);
        EXPECT_EQ(persistence.mainFileWrapper(), good);  // untouched by a version failure
        // Reading only the metadata applies the same version check and reports the same code.
        EXPECT_FALSE(persistence.readDeckMetadataFromFileWrapper(root, &error));
        EXPECT_EQ(error.code(), c.code);
    }
}

TEST(FCCBinaryDocumentPersistence, RecordsFileThatHoldsTooLittle) {
    Error error;
    auto good = FCCBinaryDocumentPersistence().updateFileWrapperForDeck(sampleDeck(), nullptr);
    Data records = recordsOf(good);
    std::size_t offset = 0;
    FCCBinaryDocumentPersistence p;
    // Parsing one object advances offset past the deck record, so deckOnly is exactly the deck
    // record with no settings or cards.
    ASSERT_TRUE(p.metadataSchema().parseNextObjectIn(records, offset));
    Data deckOnly(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(offset));

    // No records file, a zero-byte one, or one that ends after the deck: the
    // document has no data (and says so).
    for (const auto& root : {package("1", std::nullopt), package("1", Data()), package("1", deckOnly)}) {
        FCCBinaryDocumentPersistence persistence;
        EXPECT_FALSE(persistence.readFromFileWrapper(root, nullptr, &error));
        EXPECT_EQ(error.domain(), FCPersistenceErrorDomain);
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.localizedRecoverySuggestion(), "The document has no data.");
    }
    // A folder of that name has no contents either.
    auto folderInstead = package("1", std::nullopt);
    auto folder = FileWrapper::directoryWithFileWrappers();
    folder->setPreferredFilename("All cards.memdeck");
    folderInstead->addFileWrapper(folder);
    EXPECT_FALSE(FCCBinaryDocumentPersistence().readFromFileWrapper(folderInstead, nullptr, &error));
    EXPECT_EQ(error.localizedRecoverySuggestion(), "The document has no data.");

    // The deck and settings with nothing after them: a deck without cards.
    auto noCards = package("1", concat({deckOnly, {0x0a, 0x00, 0x00}}));
    auto deck = FCCBinaryDocumentPersistence().readFromFileWrapper(noCards, nullptr, &error);
    ASSERT_TRUE(deck) << error.description();
    EXPECT_TRUE(deck->cards().empty());
}

TEST(FCCBinaryDocumentPersistence, DamagedCardBlock) {
    auto good = FCCBinaryDocumentPersistence().updateFileWrapperForDeck(sampleDeck(), nullptr);
    Data records = recordsOf(good);
    // Inverting the last six bytes and appending a stray byte damages the compressed card block
    // while the deck record at the start stays intact.
    for (std::size_t i = records.size() - 6; i < records.size(); ++i) records[i] ^= 0xff;
    records.push_back(0x7f);
    auto root = package("1", records);

    Error error;
    FCCBinaryDocumentPersistence persistence;
    // Reading only the metadata never reaches the card block, so it succeeds and returns a deck
    // without cards.
    auto metadata = persistence.readDeckMetadataFromFileWrapper(root, &error);
    ASSERT_TRUE(metadata) << error.description();
    EXPECT_EQ(*metadata->coverStyle()->iconName(), "star");
    EXPECT_TRUE(metadata->cards().empty());

    EXPECT_FALSE(persistence.readFromFileWrapper(root, nullptr, &error));
    EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain);
    // The expected byte count in the message is the full records file length, as the test formats
    // it.
    EXPECT_EQ(error.localizedDescription(), stringWithFormat("Failed to uncompress %lu bytes.",
                                                             static_cast<unsigned long>(records.size())));
}

// Records files a user could hand us: every prefix of a real one, and well-formed
// records of the wrong classes, fail with an error object (or read a deck),
// never both and never a crash.
TEST(FCCBinaryDocumentPersistence, HostileRecordsFiles) {
    auto deck = std::make_shared<FCDeck>();
    deck->setCards({topic("T", {card("a", "b", stats({1}, at1970(9)), nullptr)}), card("c", "d", nullptr, nullptr)});
    Data records = recordsOf(FCCBinaryDocumentPersistence().updateFileWrapperForDeck(deck, nullptr));
    // Each strict prefix, from empty to one byte short, must yield exactly one of a deck or a set
    // error; EXPECT_NE on the two booleans enforces this.
    for (std::size_t length = 0; length < records.size(); ++length) {
        Error error;
        auto read = FCCBinaryDocumentPersistence().readFromFileWrapper(
            package("1", Data(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(length))), nullptr,
            &error);
        EXPECT_NE(read != nullptr, error.isSet()) << "prefix " << length;
    }

    FCCBinaryDocumentPersistence p;
    // These records come from the schemas themselves, so they are well formed and differ only in
    // class.
    Data deckRecord = *p.metadataSchema().serialize(BPObject::of(deck));
    Data settingsRecord = {0x0a, 0x00, 0x00};
    Data statsAsCard = *p.cardsSchema().serializeDelimitedAndCompress({BPObject::of(stats({1}, std::nullopt))});
    Data stringAsCard = *p.cardsSchema().serializeDelimitedAndCompress({BPObject::string("x")});
    // A study card whose statistics slot holds a topic record.
    Data topicAsStats = *BPSnappy::compressData(Data{0x0c, 0x0e, 0x01, 0x54, 0x00, 0x00});
    // A cover style serialized with the metadata schema stands where the deck record belongs.
    Data coverAsDeck = *p.metadataSchema().serialize(BPObject::of(std::make_shared<FCCoverStyle>()));
    struct Case {
        const char* what;
        Data records;
        std::string text;
    } cases[] = {
        {"statistics as a top-level card", concat({deckRecord, settingsRecord, statsAsCard}),
         "Expected record of class: FCCard, but got: FCStudyStats"},
        {"a string as a top-level card", concat({deckRecord, settingsRecord, stringAsCard}),
         "Expected record of class: FCCard, but got: NSString"},
        {"a topic as statistics", concat({deckRecord, settingsRecord, topicAsStats}),
         "Value does not fit property for tag: 12/FCStudyCard/studyStats"},
        {"a cover style as the deck", concat({coverAsDeck, settingsRecord}),
         "Expected record of class: FCDeck, but got: FCCoverStyle"},
        {"a single setting as the settings", concat({deckRecord, {0x0b, 0x01, 0x6b, 0x0e, 0x02, 0x00}}),
         "Expected record of class: _FCCSettingsContainer, but got: _FCCUserDocumentSetting"},
    };
    // Each case must fail in the binary protocol domain with its own class-mismatch text.
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(FCCBinaryDocumentPersistence().readFromFileWrapper(package("1", c.records), nullptr, &error))
            << c.what;
        EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain) << c.what;
        EXPECT_EQ(error.localizedDescription(), c.text) << c.what;
    }
}

TEST(FCCBinaryDocumentPersistence, RepeatedWritesKeepOneOfEachFile) {
    FCCBinaryDocumentPersistence persistence;
    auto deck = sampleDeck();
    auto root = persistence.updateFileWrapperForDeck(deck, nullptr);
    deck->setCards({});
    // A second write on the same instance returns the same root and updates it in place.
    ASSERT_EQ(persistence.updateFileWrapperForDeck(deck, nullptr), root);
    std::vector<std::string> names;
    for (const auto& [name, child] : *root->fileWrappers()) names.push_back(name);
    // Exactly these three names, in this order: repeated writes add no second records, Data or
    // how-to file.
    EXPECT_EQ(names, (std::vector<std::string>{"All cards.memdeck", "Data", "How to open these cards.txt"}));
    // Repeated writes leave a single entry in the Data folder.
    EXPECT_EQ(root->fileWrapperNamed("Data")->fileWrappers()->size(), 1u);
    // The read sees the second write, with its emptied card list.
    EXPECT_TRUE(FCCBinaryDocumentPersistence().readFromFileWrapper(root, nullptr)->cards().empty());

    // Any top-level .txt file stands in for the how-to file; a version already
    // there is left as it is.
    auto other = package("7", std::nullopt);
    other->addRegularFileWithContents(dataFromString("mine"), "notes.txt");
    FCCBinaryDocumentPersistence second;
    second.setMainFileWrapper(other);
    ASSERT_TRUE(second.updateFileWrapperForDeck(deck, nullptr));
    EXPECT_EQ(other->fileWrappers()->size(), 3u);
    EXPECT_EQ(stringFromData(*other->fileWrapperNamed("Data")->fileWrapperNamed("Version")->regularFileContents()),
              "7");
}

TEST(FCCBinaryDocumentPersistence, FailedWriteKeepsThePreviousRecordsFile) {
    FCCBinaryDocumentPersistence persistence;
    auto deck = sampleDeck();
    auto root = persistence.updateFileWrapperForDeck(deck, nullptr);
    Data before = recordsOf(root);

    // Index 1 is the study card with an empty top. A reversed wrapper around it has no schema, so
    // the write fails.
    auto base = std::static_pointer_cast<FCStudyCard>(deck->cards()[1]);
    deck->cards().push_back(std::make_shared<FCReversedStudyCard>(base));
    Error error;
    EXPECT_FALSE(persistence.updateFileWrapperForDeck(deck, nullptr, &error));
    EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain);
    EXPECT_EQ(error.localizedDescription(), "No properties defined in schema for class: FCReversedStudyCard");
    // After the failed write, the records file in the earlier root is unchanged byte for byte.
    EXPECT_EQ(recordsOf(root), before);

    // Topics nested deeper than records may nest are refused, not written unreadable.
    auto deep = std::make_shared<FCDeck>();
    auto t = topic("0", {});
    deep->setCards({t});
    // Builds a chain of 200 topics, each the only child of the previous one, which is past the
    // 128-level limit.
    for (int i = 1; i < 200; ++i) {
        auto inner = topic(std::to_string(i), {});
        t->setCards({inner});
        t = inner;
    }
    EXPECT_FALSE(persistence.updateFileWrapperForDeck(deep, nullptr, &error));
    EXPECT_EQ(error.localizedDescription(), "Objects nested deeper than 128 levels cannot be written.");
    EXPECT_EQ(recordsOf(root), before);
}

TEST(FCCBinaryDocumentPersistence, Attachments) {
    FCCBinaryDocumentPersistence persistence;
    // With no attachments, nothing can be pruned.
    EXPECT_FALSE(persistence.hasImagesToPruneBasedOnFileNamesToKeep({}));
    // A missing data or a missing name is ignored, and no file wrapper is created.
    persistence.addNewAttachmentWithData(std::nullopt, "x");
    persistence.addNewAttachmentWithData(Data{1}, std::nullopt);
    EXPECT_FALSE(persistence.mainFileWrapper());

    persistence.addNewAttachmentWithData(Data{1}, "a.png");
    persistence.addNewAttachmentWithData(Data{2}, "b.jpg");
    persistence.addNewAttachmentWithData(Data{3}, "a.png");  // replaces
    EXPECT_EQ(persistence.dataForAttachmentWithName("a.png"), (Data{3}));
    EXPECT_TRUE(persistence.hasCardAttachmentWithName("b.jpg"));
    EXPECT_FALSE(persistence.hasCardAttachmentWithName(std::nullopt));
    EXPECT_EQ(persistence.dataForAttachmentWithName("c.gif"), std::nullopt);

    // The logger backlog is cleared so the checks below see only messages from these calls.
    TWLogger::sharedInstance().setMessageBacklog({});
    // The keep list names every existing file plus one unknown name, so nothing is pruned; an
    // unknown name has no effect.
    EXPECT_FALSE(persistence.hasImagesToPruneBasedOnFileNamesToKeep({"a.png", "b.jpg", "unused"}));
    EXPECT_TRUE(persistence.hasImagesToPruneBasedOnFileNamesToKeep({"a.png"}));
    // The first prune keeps both files, removing 0; the second removes only b.jpg, as the logged
    // counts show.
    persistence.pruneAttachmentsOnlyKeepingFilesWithNames(std::vector<std::string>{"a.png", "b.jpg"});
    persistence.pruneAttachmentsOnlyKeepingFilesWithNames(std::vector<std::string>{"a.png"});
    auto backlog = TWLogger::sharedInstance().messageBacklog();
    // Matches a substring anywhere in any backlog line.
    auto logged = [&](const std::string& text) {
        return std::any_of(backlog.begin(), backlog.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("Image inventory: 2 existing files, 1 files to keep, 1 files to remove."));
    EXPECT_TRUE(logged("Pruning 0 unused images (total: 2, still used: 2)"));
    EXPECT_TRUE(logged("Pruning 1 unused images (total: 2, still used: 1)"));
    EXPECT_TRUE(logged("Removing unused card image: b.jpg"));
    EXPECT_FALSE(persistence.hasCardAttachmentWithName("b.jpg"));
    persistence.removeAttachmentWithName("a.png");
    EXPECT_FALSE(persistence.hasCardAttachmentWithName("a.png"));

    // The path is the document URL plus Data/Files plus the name, and the space stays as it is in
    // the path.
    EXPECT_EQ(FCCBinaryDocumentPersistence::fileURLforSharingAttachmentWithFileName(
                  "a b.png", URL::fileURLWithPath("/docs/Deck.flashcards"))
                  ->path(),
              "/docs/Deck.flashcards/Data/Files/a b.png");
    // Without a file name, no URL is returned.
    EXPECT_FALSE(FCCBinaryDocumentPersistence::fileURLforSharingAttachmentWithFileName(std::nullopt, URL()));
}

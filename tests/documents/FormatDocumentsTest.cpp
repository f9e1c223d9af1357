// The examples of the format documents in docs/formats/ are real files: each
// document's hex blocks are read here, at test time, and the deck they hold is
// opened by the program's own readers. A document that drifts from the code
// fails here.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "documents/FCCBinaryDocumentPersistence.h"
#include "documents/FCCDeckDocumentPersistence.h"
#include "documents/FCZipBackedBinaryDocumentPersistence.h"
#include "documents/records/BPDataAdditions.h"
#include "documents/store/FCDeckStoreContext.h"
#include "documents/store/FCDeckStoreV1.h"
#include "model/FCCard.h"
#include "model/FCDeck.h"
#include "model/FCStudyStats.h"
#include "platform/foundation/FileWrapper.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using memorant_test::TempDir;

// The documents sit at the top of the tree, two folders above the fixtures.
fs::path documentPath(const std::string& name) {
    return fs::path(MEMORANT_TEST_FIXTURES) / ".." / ".." / "docs" / "formats" / name;
}

// The files of a document's example: every fenced block whose info string is
// "hex <path>", its bytes as hex pairs (anything after a "#" on a line is a
// comment), by path.
std::map<std::string, Data> exampleFiles(const std::string& document) {
    std::ifstream in(documentPath(document));
    EXPECT_TRUE(in) << "no document " << documentPath(document);
    std::map<std::string, Data> files;
    std::string line;
    std::optional<std::string> path;
    while (std::getline(in, line)) {
        if (!path) {
            if (line.rfind("```hex ", 0) == 0) {
                path = line.substr(7);
                files[*path];
            }
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            path.reset();
            continue;
        }
        Data& bytes = files[*path];
        const std::string hex = line.substr(0, line.find('#'));
        std::istringstream pairs(hex);
        std::string pair;
        while (pairs >> pair) {
            EXPECT_EQ(pair.size(), 2u) << "not a byte in " << document << ": " << pair;
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(pair[0])) &&
                        std::isxdigit(static_cast<unsigned char>(pair[1])))
                << "not a byte in " << document << ": " << pair;
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
        }
    }
    EXPECT_FALSE(path) << "a hex block of " << document << " is not closed";
    return files;
}

// Writes the example's files below a folder.
void writeExample(const std::map<std::string, Data>& files, const fs::path& folder) {
    for (const auto& [path, bytes] : files) {
        const fs::path file = folder / path;
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

std::string describeStats(const std::shared_ptr<FCStudyStats>& s) {
    if (!s || (s->numberOfRatings() == 0 && !s->lastStudied())) return "-";
    std::string out;
    for (auto r : s->pastResults()) out += std::to_string(r);
    if (s->lastStudied())
        out += "@" + std::to_string(static_cast<long long>(s->lastStudied()->timeIntervalSince1970()));
    return out;
}

// The card tree as text: titles, sides and forward statistics.
std::string describe(const FCCardArray& cards) {
    std::string out;
    for (const auto& c : cards) {
        if (auto t = std::dynamic_pointer_cast<FCTopicCard>(c)) {
            out += "topic " + t->title().value_or("(nil)") + " {" + describe(*t->cards()) + "} ";
        } else {
            auto s = std::static_pointer_cast<FCStudyCard>(c);
            out += s->top().value_or("(nil)") + "/" + s->bottom().value_or("(nil)") + " " +
                   describeStats(s->studyStats()) + "; ";
        }
    }
    return out;
}

// 2026-01-02 03:04:05 UTC, the day the examples' first card was studied.
constexpr long long kStudied = 1767323045;

// The deck of the binary examples: one topic holding a card studied three
// times (right, wrong, right), and a card not studied yet.
const std::string kBinaryExampleDeck = "topic Animals {Hund/dog 121@" + std::to_string(kStudied) + "; } Katze/cat -; ";

TEST(FormatDocumentsTest, TheRecordsFileOfTheRecordsDocumentOpensAndSavesToTheSameBytes) {
    auto files = exampleFiles("records.md");
    ASSERT_EQ(files.size(), 1u);
    const Data records = files.at("All cards.memdeck");

    auto version = FileWrapper::regularFileWithContents(Data{'1'});
    version->setPreferredFilename("Version");
    auto data = FileWrapper::directoryWithFileWrappers();
    data->setPreferredFilename("Data");
    data->addFileWrapper(version);
    auto recordsFile = FileWrapper::regularFileWithContents(records);
    recordsFile->setPreferredFilename("All cards.memdeck");
    auto root = FileWrapper::directoryWithFileWrappers();
    root->addFileWrapper(data);
    root->addFileWrapper(recordsFile);

    FCCBinaryDocumentPersistence reader;
    std::shared_ptr<FCCUserDocumentSettings> settings;
    Error error;
    auto deck = reader.readFromFileWrapper(root, &settings, &error);
    ASSERT_TRUE(deck) << error.localizedDescription();
    EXPECT_EQ(describe(deck->cards()), kBinaryExampleDeck);
    EXPECT_EQ(deck->preferredStudyDirection(), 0);
    ASSERT_TRUE(settings);

    // What a save of that deck writes is the example itself.
    auto encoded = FCCBinaryDocumentPersistence::encoder().encodeDeck(deck, settings.get(), &error);
    ASSERT_TRUE(encoded) << error.localizedDescription();
    auto written = FCCBinaryDocumentPersistence::recordsFileContents(*encoded, &error);
    ASSERT_TRUE(written);
    EXPECT_EQ(fcHexadecimalString(written->view()), fcHexadecimalString(records));
}

TEST(FormatDocumentsTest, TheZipOfTheFlashcardsDocumentOpensAsADeck) {
    auto files = exampleFiles("flashcards.md");
    ASSERT_EQ(files.size(), 1u);
    TempDir dir;
    writeExample(files, dir.path());

    FCZipBackedBinaryDocumentPersistence reader;
    Error error;
    auto deck = reader.readFromURL(URL::fileURLWithPath(dir.file("Animals.flashcards")), nullptr, &error);
    ASSERT_TRUE(deck) << error.localizedDescription();
    EXPECT_EQ(describe(deck->cards()), kBinaryExampleDeck);
}

TEST(FormatDocumentsTest, ThePackageOfTheStudydeckDocumentOpensAsADeck) {
    auto files = exampleFiles("studydeck.md");
    TempDir dir;
    writeExample(files, dir.path());

    const URL url = URL::fileURLWithPath(dir.file("a1b2.studydeck"));
    FCCDeckDocumentPersistence reader;
    Error error;
    auto deck = reader.readFromFileWrapper(FileWrapper::fileWrapperWithURL(url), "a1b2", &error);
    ASSERT_TRUE(deck) << error.localizedDescription();
    EXPECT_EQ(deck->legacyTitle(), "Animals");
    EXPECT_EQ(deck->preferredStudyDirection(), 0);
    EXPECT_EQ(deck->topPreferredLocaleIdentifier(), "de");
    EXPECT_EQ(describe(deck->cards()), "topic Animals {Hund/dog 12@" + std::to_string(kStudied) + "; } Katze/cat -; ");
}

TEST(FormatDocumentsTest, TheStoreOfTheDeckLibraryDocumentOpensAsADeck) {
    auto files = exampleFiles("deck-library-v1.md");
    TempDir dir;
    writeExample(files, dir.path());

    auto store = FCDeckStoreV1::openExistingDeckStoreInDirectory(dir.str());
    ASSERT_TRUE(store);
    Error error;
    auto serialized = store->serializedDeckForIdentifier(std::string("c3d4"), &error);
    ASSERT_TRUE(serialized) << error.localizedDescription();
    auto deck = FCDeckStoreContext::makeNewDeckFromDownloadData(*serialized);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->legacyIdentifier(), "c3d4");
    EXPECT_EQ(deck->legacyTitle(), "Animals");
    EXPECT_EQ(describe(deck->cards()), "topic Animals {Hund/dog 12@" + std::to_string(kStudied) + "; } Katze/cat -; ");
}

}  // namespace

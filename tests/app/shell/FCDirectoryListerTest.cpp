/*
 * Checks the text the directory lister appends to a string: a header line per folder, then one row
 * per item with its relative path, size, modification time and a block of cloud-state fields, or
 * an error line when the folder cannot be read. The fixture pins the time zone and the file dates
 * so the formatted times come out the same on every run. A separate table test covers the decimal
 * byte counts that the rows use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/FCDirectoryLister.h"
#include "documents/store/FCDeckStoreTestSupport.h"
#include "platform/foundation/FileManager.h"

using memorant_test::TempDir;
using store_test::writeFile;

namespace {

// Cloud-state block expected after each document row. No item here has cloud metadata, so every
// field prints as (null). Rows for plain files and folders end without this block.
const char* const kNoCloudState =
    "\n\tConflict       : (null)\n\tIs uploaded    : (null)\n\tDownload status: (null)\n\tUpload error   : (null)\n"
    "\tDownload error : (null)\n";

class DirectoryListerTest : public ::testing::Test {
protected:
    // The expected rows give times in local form, so the zone is fixed here and reset afterwards
    // so that later tests see the default.
    void SetUp() override { TimeZone::setCurrent("Europe/Berlin"); }
    void TearDown() override { TimeZone::setCurrent(""); }

    // Dated 2024-03-07 14:05 in Berlin.
    void touch(const std::string& path) {
        ASSERT_TRUE(FileManager::defaultManager().setModificationDate(path, Calendar::dateFromComponents(2024, 3, 7, 14, 5)));
    }

    // Starts from a non-empty string to show that the listing is appended to the text rather than
    // replacing it.
    std::string listing() {
        std::string text = "before";
        FIDirectoryLister::addDirectoryListing(URL::fileURLWithPath(dir_.str()), text, "flashcards");
        return text;
    }

    TempDir dir_;
};

}  // namespace

TEST_F(DirectoryListerTest, ListsFilesFoldersAndDocumentPackages) {
    writeFile(dir_.file("notes.txt"), std::string(1500, 'x'));
    touch(dir_.file("notes.txt"));
    std::filesystem::create_directories(dir_.path() / "sub");
    writeFile(dir_.file("sub/Deck.flashcards"), "zip");
    touch(dir_.file("sub/Deck.flashcards"));
    // A document kept as a folder is listed as one item.
    writeFile(dir_.file("Old.flashcards/records"), "inside");
    touch(dir_.file("Old.flashcards"));
    // The package is a folder, so its size is whatever the file system reports for the directory
    // entry; the expected row formats that same value instead of a fixed count.
    const auto packageSize = FileManager::defaultManager().attributesOfItemAtPath(dir_.file("Old.flashcards"))->size;

    // Rows come sorted by path. The package shows as a single row with no /records child, while
    // /sub is walked into. Folders get empty size and date columns, and the 1500-byte file rounds
    // to 2 KB.
    EXPECT_EQ(listing(), "before\n\nFolder contents: " + dir_.str() + "\n\n" +
                             "  /Old.flashcards,\t " + FIDirectoryLister::formattedByteCount(packageSize) +
                             ",\t 3/7/24, 2:05 PM,\t " + kNoCloudState + "\n" +
                             "  /notes.txt,\t 2 KB,\t 3/7/24, 2:05 PM,\t \n"
                             "  /sub,\t ,\t ,\t \n"
                             "  /sub/Deck.flashcards,\t 3 bytes,\t 3/7/24, 2:05 PM,\t " +
                             kNoCloudState + "\n\n\n");
}

TEST_F(DirectoryListerTest, NothingForNoFolderAndAnErrorLineForAMissingOne) {
    std::string text = "x";
    // With no URL the text is left unchanged; a URL to a folder that does not exist still gets the
    // header, followed by the error line.
    FIDirectoryLister::addDirectoryListing(std::nullopt, text, "flashcards");
    EXPECT_EQ(text, "x");

    FIDirectoryLister::addDirectoryListing(URL::fileURLWithPath(dir_.file("missing")), text, "flashcards");
    EXPECT_EQ(text, "x\n\nFolder contents: " + dir_.file("missing") + "\n\n error listing contents\n\n\n");
}

// Units step by 1000. KB values round to whole numbers, and larger units keep up to two decimals:
// 1234567890 gives 1.23 GB, and 999500 bytes rounds into the next unit as 1 MB. Zero is spelled
// out, and a single byte is singular.
TEST(DirectoryLister, FormatsByteCountsInDecimalUnits) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},          {999, "999 bytes"},        {1000, "1 KB"},
        {1499, "1 KB"},          {1500, "2 KB"},         {999499, "999 KB"},        {999500, "1 MB"},
        {1500000, "1.5 MB"},     {2000000, "2 MB"},      {1234567890, "1.23 GB"},   {5000000000000, "5 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FIDirectoryLister::formattedByteCount(c.bytes), c.text) << c.bytes;
}

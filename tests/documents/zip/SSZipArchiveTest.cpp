/*
 * Tests SSZipArchive creating and unpacking archives: folders round-tripped with modes and dates,
 * unpacking without overwrite, encrypted entries, a caller-held handle, reported write failures, a
 * delegate that leaves entries out, exchange with the system zip and unzip tools, hostile and
 * truncated archives, and level-0 output equal byte for byte to minizip's. Two helpers read a
 * path's permission bits without following links and build a small package-like folder that
 * several tests zip. Each test works inside its own TempDir and compares folders through treeOf.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/zip/SSZipArchive.h"
#include "documents/zip/ZipFile.h"
#include "documents/zip/ZipTestSupport.h"
#include "platform/foundation/FileManager.h"
#include "support/TestEnvironment.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// lstat does not follow a link, so a link reports its own mode; st starts zeroed, so a path lstat
// cannot reach gives 0. The 07777 mask keeps permission, set-id and sticky bits and drops the file
// type.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A package-like folder: nested files, an empty file and a file with a mode.
void makeSampleFolder(const fs::path& root) {
    writeFileText(root / "All cards.memdeck", std::string(5000, 'c'));
    writeFileText(root / "Data/Version", "1");
    writeFileText(root / "Data/Files/pic one.png", "png bytes");
    writeFileText(root / "Data/Files/empty", "");
    writeFileText(root / "Ünïcödé.txt", "text");
    fs::create_directories(root / "Empty folder");
    ::chmod((root / "Data/Version").c_str(), 0640);
}

}  // namespace

TEST(SSZipArchive, FolderRoundTripKeepsFilesModesAndDates) {
    TempDir dir;
    fs::path source = dir.path() / "source";
    makeSampleFolder(source);
    // The seconds value is even because zip's DOS time keeps seconds in two-second steps; an even
    // value comes back unchanged after the round trip.
    Date mtime = Calendar::dateFromComponents(2019, 7, 8, 9, 10, 12);
    FileManager::defaultManager().setModificationDate((source / "Data/Version").string(), mtime);

    std::string zipPath = dir.file("package.zip");
    Error error;
    ASSERT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(zipPath, source.string(), 0, &error))
        << error.description();
    // Files whose bytes are at hand are not read back, and give the same archive.
    const std::string records = readFileText(source / "All cards.memdeck"), version = "1";
    auto bytes = [](const std::string& text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    std::string atHandPath = dir.file("at hand.zip");
    // The map hands over bytes for two paths so they are not read from disk; the resulting archive
    // must still equal the one read entirely from files.
    ASSERT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(
        atHandPath, source.string(), 0, &error, {{"All cards.memdeck", bytes(records)}, {"Data/Version", bytes(version)}}))
        << error.description();
    EXPECT_EQ(readFileText(atHandPath), readFileText(zipPath));

    // Files only, by relative path; deflate at level 0; mode in the attributes.
    {
        ZipFile zip(zipPath, ZipFileModeUnzip);
        std::vector<std::string> names;
        // Only files are listed: neither "Empty folder" nor any folder along a path gets an entry.
        for (const auto& info : zip.listFileInZipInfos()) names.push_back(info.name());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"All cards.memdeck", "Data/Files/empty", "Data/Files/pic one.png",
                                                   "Data/Version", "Ünïcödé.txt"}));
        ASSERT_TRUE(zip.locateFileInZip("Data/Version"));
        unz_file_info64 raw{};
        // Reads the raw minizip record of the located entry to see its method and external
        // attributes.
        unzGetCurrentFileInfo64(zip.underlying_unzFile(), &raw, nullptr, 0, nullptr, 0, nullptr, 0);
        // Level 0 still records the entry as deflate, not as method 0.
        EXPECT_EQ(raw.compression_method, static_cast<uLong>(Z_DEFLATED));
        EXPECT_EQ(raw.external_fa, 0x81A00000u);  // 0100640 << 16
        EXPECT_EQ(zip.getCurrentFileInZipInfo().date(), mtime);
        zip.close();
    }

    fs::path out = dir.path() / "out";
    ASSERT_TRUE(SSZipArchive::unzipFileAtPath(zipPath, out.string(), true, std::nullopt, &error))
        << error.description();
    // "Empty folder" is missing after unpacking because the archive had no entry for it.
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"All cards.memdeck", "Data/", "Data/Files/", "Data/Files/empty",
                                                     "Data/Files/pic one.png", "Data/Version", "Ünïcödé.txt"}));
    EXPECT_EQ(readFileText(out / "All cards.memdeck"), std::string(5000, 'c'));
    EXPECT_EQ(readFileText(out / "Data/Files/pic one.png"), "png bytes");
    EXPECT_EQ(modeOf(out / "Data/Version"), 0640u);
    EXPECT_EQ(FileManager::defaultManager().attributesOfItemAtPath((out / "Data/Version").string())->modificationDate,
              mtime);
}

// Folder entries, backslash separators and "./" prefixes all end up as plain folders, and an
// existing file survives when overwriting is off.
TEST(SSZipArchive, UnzipsFolderEntriesBackslashNamesAndKeepsFilesWithoutOverwrite) {
    TempDir dir;
    std::string zipPath = dir.file("a.zip");
    writeTestZip(zipPath, {{"folder/", ""}, {"a\\b.txt", "ab"}, {"keep.txt", "new"}, {"./dot/c.txt", "c"}});
    fs::path out = dir.path() / "out";
    writeFileText(out / "keep.txt", "old");
    fs::create_directories(out / "folder");

    Error error;
    // The false argument turns overwriting off, so keep.txt keeps "old".
    ASSERT_TRUE(SSZipArchive::unzipFileAtPath(zipPath, out.string(), false, std::nullopt, &error));
    EXPECT_EQ(treeOf(out),
              (std::vector<std::string>{"a/", "a/b.txt", "dot/", "dot/c.txt", "folder/", "keep.txt"}));
    EXPECT_EQ(readFileText(out / "a/b.txt"), "ab");
    EXPECT_EQ(readFileText(out / "keep.txt"), "old");
    // Folder and kept file get the entries' date in the pass after all entries.
    Date entryDate = Calendar::dateFromComponents(2020, 5, 17, 10, 20, 30);
    auto& fm = FileManager::defaultManager();
    EXPECT_EQ(fm.attributesOfItemAtPath((out / "folder").string())->modificationDate, entryDate);
    EXPECT_EQ(fm.attributesOfItemAtPath((out / "keep.txt").string())->modificationDate, entryDate);

    // With overwriting on, the same archive replaces keep.txt.
    ASSERT_TRUE(SSZipArchive::unzipFileAtPath(zipPath, out.string(), true, std::nullopt, &error));
    EXPECT_EQ(readFileText(out / "keep.txt"), "new");
}

TEST(SSZipArchive, EncryptedEntryWithoutPasswordFailsWithoutError) {
    TempDir dir;
    std::string zipPath = dir.file("a.zip");
    {
        ZipFile zip(zipPath, ZipFileModeCreate);
        // Level 9 and password "pw"; minizip needs the CRC of the bytes before writing an
        // encrypted entry, so it is given here.
        auto stream = zip.writeFileInZipWithName("secret", Date::now(), 9, "pw", crcOf("x"));
        stream->writeData(Data{'x'});
        stream->finishedWriting();
        zip.close();
    }
    Error error;
    // Without a password the unpack returns false yet leaves error unset, and writes no file for
    // the entry.
    EXPECT_FALSE(SSZipArchive::unzipFileAtPath(zipPath, dir.file("out"), true, std::nullopt, &error));
    EXPECT_FALSE(error.isSet());
    EXPECT_FALSE(fs::exists(dir.path() / "out/secret"));
}

TEST(SSZipArchive, UnzipsThroughAHandleTheCallerKeeps) {
    TempDir dir;
    std::string zipPath = dir.file("a.zip");
    writeTestZip(zipPath, {{"x/y", "xy"}});
    ZipFile zip(zipPath, ZipFileModeUnzip);
    Error error;
    // unzipZipFile works on the raw handle taken from zip; listing afterwards shows the handle is
    // still open for its owner.
    ASSERT_TRUE(SSZipArchive::unzipZipFile(zip.underlying_unzFile(), dir.file("out"), true, std::nullopt, &error));
    EXPECT_EQ(readFileText(dir.path() / "out/x/y"), "xy");
    EXPECT_EQ(zip.listFileInZipInfos().size(), 1u);  // still open
    zip.close();
}

// Failures carry codes: -888 when the archive cannot be opened, -999 when an entry cannot be
// written, with the system's reason underneath where there is one.
TEST(SSZipArchive, CreatingReportsFailures) {
    TempDir dir;
    Error error;
    // An empty folder makes a valid empty archive: just the end record.
    fs::create_directories(dir.path() / "empty");
    // Level -1 asks for the default compression.
    ASSERT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(dir.file("e.zip"), dir.file("empty"), -1,
                                                                        &error));
    // Four signature bytes and 18 zero bytes: 22 bytes, with zero entries counted.
    EXPECT_EQ(readFileText(dir.path() / "e.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));

    EXPECT_FALSE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(dir.file("no/such/dir/x.zip"),
                                                                         dir.file("empty"), -1, &error));
    EXPECT_EQ(error.domain(), "SSZipArchive");
    EXPECT_EQ(error.code(), -888);
    EXPECT_EQ(error.localizedDescription(), "Error opening new zip file.");
    // The system's reason stays underneath.
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);

    // A file that cannot be read fails its entry and the whole archive.
    fs::create_directories(dir.path() / "src");
    ::symlink("/nonexistent/target", (dir.path() / "src/dangling").c_str());
    EXPECT_FALSE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(dir.file("s.zip"), dir.file("src"), 0,
                                                                         &error));
    EXPECT_EQ(error.code(), -999);
    EXPECT_EQ(error.localizedDescription(), "Error writing zip entry: dangling.");

    writeFileText(dir.path() / "f1", "one");
    // Creating from a list of files fails as a whole when any listed file is missing.
    EXPECT_TRUE(SSZipArchive::createZipFileAtPathWithFilesAtPaths(dir.file("f.zip"), {dir.file("f1")}));
    EXPECT_FALSE(SSZipArchive::createZipFileAtPathWithFilesAtPaths(dir.file("g.zip"),
                                                                   {dir.file("f1"), dir.file("missing")}));

    // Writing entries needs an open archive, and a disk that takes the bytes.
    SSZipArchive writer(dir.file("w.zip"));
    // writeData before open returns false; the same call succeeds once the archive is open.
    EXPECT_FALSE(writer.writeData(Data{'a'}, "a"));
    ASSERT_TRUE(writer.open());
    EXPECT_TRUE(writer.writeData(Data{'a'}, "a"));
    EXPECT_TRUE(writer.close());
    // Opening /dev/full succeeds while every write to it fails with ENOSPC, so each write path can
    // meet a full disk.
    SSZipArchive full("/dev/full");
    ASSERT_TRUE(full.open());
    Data big(1 << 20);
    // A full mebibyte of index-derived bytes, enough that writing it must reach the device.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    // The trailing 0 is the compression level, so the data is written at its full size.
    EXPECT_FALSE(full.writeData(big, "big", 0));
    writeFileText(dir.path() / "big", std::string(big.begin(), big.end()));
    EXPECT_FALSE(full.writeFileAtPath(dir.file("big"), std::nullopt, 0));
    // Closing also reports failure after the failed writes.
    EXPECT_FALSE(full.close());

    // A full disk while zipping a folder is told apart from a damaged file.
    fs::create_directories(dir.path() / "deck");
    writeFileText(dir.path() / "deck/big", std::string(big.begin(), big.end()));
    // Zipping a folder into /dev/full fails with -999 like the dangling link, and the underlying
    // ENOSPC is what marks it as a full disk.
    EXPECT_FALSE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory("/dev/full", dir.file("deck"), 0, &error));
    EXPECT_EQ(error.code(), -999);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOSPC);
}

TEST(SSZipArchive, DelegateMayLeaveOutEntriesAndDamagedOnes) {
    TempDir dir;
    const std::string path = dir.file("a.zip");
    // "bad crc" declares a CRC its bytes do not match; "long" is patched below.
    writeTestZip(path, {{"keep/one", "one"},
                        {"skip/me", "asked"},
                        {"bad crc", "payload", 0, 0, 0, 0x12345678u},
                        {"long", "0123456789abcdef", Z_DEFAULT_COMPRESSION},
                        {"keep/two", "two"}});
    // Make "long" declare fewer bytes than it inflates to: unpacking stops
    // at the declared size, and the CRC shows the entry damaged.
    {
        std::string raw = readFileText(path);
        std::string marker = "long";
        // Each match of "long" is checked as a name right after a 30-byte local header or a
        // 46-byte central header; offsets 22 and 24 in those headers hold the uncompressed size,
        // whose low byte goes from 16 to 4.
        for (std::size_t at = raw.find(marker); at != std::string::npos; at = raw.find(marker, at + 1)) {
            if (raw.compare(at - 30, 4, "PK\x03\x04") == 0) raw[at - 30 + 22] = 4;  // local header
            if (at >= 46 && raw.compare(at - 46, 4, "PK\x01\x02") == 0) raw[at - 46 + 24] = 4;  // central
        }
        writeFileText(path, raw);
    }
    struct Skipper : SSZipArchiveDelegate {
        std::vector<std::string> asked, damaged;
        bool zipArchiveShouldSkipEntry(const std::string& name, const unz_file_info64&) override {
            asked.push_back(name);
            return name == "skip/me";
        }
        // Returning true leaves the damaged entry out and lets unpacking go on; the error text is
        // kept for the check below.
        bool zipArchiveShouldSkipDamagedEntry(const std::string& name, const Error& error) override {
            damaged.push_back(name + ": " + error.localizedDescription());
            return true;
        }
    } skipper;
    Error error;
    ASSERT_TRUE(SSZipArchive::unzipFileAtPath(path, dir.file("out"), true, std::nullopt, &error, &skipper)) << error.description();
    // Only the keep folder survives: "skip/me" was skipped by name, and both damaged entries were
    // left out.
    EXPECT_EQ(treeOf(dir.path() / "out"), (std::vector<std::string>{"keep/", "keep/one", "keep/two"}));
    // All five entries are asked about, including the two later found damaged.
    EXPECT_EQ(skipper.asked.size(), 5u);
    EXPECT_EQ(skipper.damaged, (std::vector<std::string>{"bad crc: Error closing 'bad crc' in the zipfile",
                                                         "long: Error closing 'long' in the zipfile"}));

    // Without a delegate that says so, a damaged entry still ends the unpacking.
    EXPECT_FALSE(SSZipArchive::unzipFileAtPath(path, dir.file("out2"), true, std::nullopt, &error));
}

TEST(SSZipArchive, ReadsWhatTheSystemZipToolMakes) {
    if (!haveTool("zip")) GTEST_SKIP() << "the zip tool is not installed";
    TempDir dir;
    fs::path source = dir.path() / "source";
    makeSampleFolder(source);
    std::string zipPath = dir.file("tool.zip");
    // Run inside the folder, zip -qr stores relative names with folder entries included, so the
    // unpacked tree equals the source, "Empty folder" and all.
    std::string command = "cd '" + source.string() + "' && zip -qr '" + zipPath + "' . 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    fs::path out = dir.path() / "out";
    Error error;
    ASSERT_TRUE(SSZipArchive::unzipFileAtPath(zipPath, out.string(), true, std::nullopt, &error))
        << error.description();
    EXPECT_EQ(treeOf(out), treeOf(source));
    EXPECT_EQ(readFileText(out / "All cards.memdeck"), std::string(5000, 'c'));
    // The tool records Unix modes, so 0640 comes back on unpacking.
    EXPECT_EQ(modeOf(out / "Data/Version"), 0640u);

    ZipFile zip(zipPath, ZipFileModeUnzip);
    ASSERT_TRUE(zip.locateFileInZip("Data/Files/pic one.png"));
    auto stream = zip.readCurrentFileInZip();
    Data buffer(100);
    // One read into 100 bytes holds all nine bytes of "png bytes"; n is the count actually read.
    std::size_t n = stream->readDataWithBuffer(buffer);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + n), "png bytes");
    stream->finishedReading();
    zip.close();
}

TEST(SSZipArchive, MakesArchivesTheSystemUnzipToolAccepts) {
    if (!haveTool("unzip")) GTEST_SKIP() << "the unzip tool is not installed";
    TempDir dir;
    fs::path source = dir.path() / "source";
    makeSampleFolder(source);
    // Level 0 and the default level -1 both go through the tool's test and extraction.
    for (int level : {0, -1}) {
        std::string zipPath = dir.file("ours" + std::to_string(level) + ".zip");
        ASSERT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(zipPath, source.string(), level));
        // -t tests each entry without writing and -qq silences output, so only the exit status is
        // checked.
        std::string command = "unzip -tqq '" + zipPath + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "level " << level;
        fs::path out = dir.path() / ("tool" + std::to_string(level));
        command = "unzip -qq '" + zipPath + "' -d '" + out.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(readFileText(out / "Data/Files/pic one.png"), "png bytes");
        EXPECT_EQ(readFileText(out / "Ünïcödé.txt"), "text");
    }
}

// Archives from other apps, downloads and PDF attachments: each one fails
// cleanly and nothing lands outside the destination.
TEST(SSZipArchive, HostileArchivesFailCleanly) {
    struct Case {
        const char* label;
        std::vector<TestZipEntry> entries;
        // An entry made harmless means it was written without its link or special bits.
        bool unzips;  // whether unpacking still succeeds (with the entry made harmless)
        // A code of 0 means no error code is checked for the case.
        std::int64_t code;
        std::string nulMarker = {};  // where this text is in the written bytes, its "Q" becomes a NUL byte
    };
    // Goes in the made-by field of entries that carry mode attributes.
    const std::uint32_t unixMadeBy = 3u << 8;
    const std::vector<Case> cases = {
        {"parent components", {{"ok.txt", "ok"}, {"../escaped.txt", "evil"}}, false, -3},
        {"nested parent", {{"a/../../escaped.txt", "evil"}}, false, -3},
        {"backslash parent", {{"a\\..\\..\\escaped.txt", "evil"}}, false, -3},
        {"absolute name", {{"/tmp/escaped.txt", "evil"}}, false, -3},
        {"embedded NUL", {{"aQ/../../escaped.txt", "evil"}}, false, -3, "aQ/"},
        {"symbolic link entry",
         {{"link", "..", Z_DEFAULT_COMPRESSION, 0xA1FF0000u, unixMadeBy}, {"link/escaped.txt", "evil"}},
         true, 0},
        {"set-uid mode", {{"tool", "#!/bin/sh", Z_DEFAULT_COMPRESSION, 0x8DFF0000u /* 0106777 */, unixMadeBy}}, true, 0},
        {"bad CRC", {{"bad.txt", "payload", 0, 0, 0, 0x12345678u}}, false, UNZ_CRCERROR},
        {"huge declared size", {{"big.bin", "tiny", 0, 0, 0, std::nullopt, 0xFFFFFFF0u}}, false, UNZ_BADZIPFILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string zipPath = dir.file("hostile.zip");
        writeTestZip(zipPath, c.entries);
        if (!c.nulMarker.empty()) {
            std::string raw = readFileText(zipPath);
            // Every occurrence is patched, since the name appears in both the local and the
            // central header.
            for (auto at = raw.find(c.nulMarker); at != std::string::npos; at = raw.find(c.nulMarker, at + 1))
                raw[at + c.nulMarker.find('Q')] = '\0';
            writeFileText(zipPath, raw);
        }
        // The destination sits one level down, so a file escaping by a single ".." lands in "deep"
        // and shows up in its tree.
        fs::path out = dir.path() / "deep/out";
        fs::create_directories(out);
        Error error;
        bool ok = SSZipArchive::unzipFileAtPath(zipPath, out.string(), true, std::nullopt, &error);
        EXPECT_EQ(ok, c.unzips) << error.description();
        if (!c.unzips && c.code != 0) {
            EXPECT_EQ(error.domain(), "SSZipArchiveErrorDomain");
            EXPECT_EQ(error.code(), c.code);
        }
        // Nothing beside the destination folder, nothing at the absolute name.
        EXPECT_EQ(treeOf(dir.path() / "deep"), [&] {
            std::vector<std::string> expected{"out/"};
            for (const auto& p : treeOf(out)) expected.push_back("out/" + p);
            return expected;
        }());
        EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt"));
        EXPECT_FALSE(fs::exists(dir.path() / "deep/escaped.txt"));
        // Each written item must not be a link, must lack set-uid, set-gid and sticky bits, and
        // must keep owner read and write.
        for (const auto& p : treeOf(out)) {
            EXPECT_FALSE(fs::is_symlink(out / p)) << p;
            EXPECT_EQ(modeOf(out / p) & 07000, 0u) << p;
            EXPECT_EQ(modeOf(out / p) & 0600, 0600u) << p;
        }
    }
    // The absolute-name case must not have written at the system path.
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
}

TEST(SSZipArchive, RefusesEntriesThroughLinksOutOfTheDestination) {
    TempDir dir;
    fs::path out = dir.path() / "out";
    fs::path outside = dir.path() / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    // "link" leads out of the destination, while "innerLink" leads to a folder inside it.
    fs::create_symlink(outside, out / "link");
    fs::create_directories(out / "inner");
    fs::create_symlink(out / "inner", out / "innerLink");
    std::string zipPath = dir.file("a.zip");

    writeTestZip(zipPath, {{"innerLink/fine.txt", "fine"}});
    Error error;
    // The path through innerLink stays inside out, so it is allowed and the file lands in inner.
    EXPECT_TRUE(SSZipArchive::unzipFileAtPath(zipPath, out.string(), true, std::nullopt, &error));
    EXPECT_EQ(readFileText(out / "inner/fine.txt"), "fine");

    writeTestZip(zipPath, {{"link/escaped.txt", "evil"}});
    // The path through link would end in outside, so the unpack fails with the unsafe-entry code
    // and writes nothing there.
    EXPECT_FALSE(SSZipArchive::unzipFileAtPath(zipPath, out.string(), true, std::nullopt, &error));
    EXPECT_EQ(error.code(), SSZipArchiveErrorCodeUnsafeEntry);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(SSZipArchive, TruncatedArchivesFailToOpen) {
    TempDir dir;
    fs::path source = dir.path() / "source";
    makeSampleFolder(source);
    std::string zipPath = dir.file("whole.zip");
    ASSERT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(zipPath, source.string(), 0));
    std::string whole = readFileText(zipPath);
    // Every cut loses the end record (the last 22 bytes), so nothing is unpacked.
    for (std::size_t length : {std::size_t{0}, std::size_t{10}, whole.size() / 2, whole.size() - 30, whole.size() - 21}) {
        SCOPED_TRACE(length);
        std::string cut = dir.file("cut.zip");
        writeFileText(cut, whole.substr(0, length));
        fs::path out = dir.path() / "out";
        Error error;
        EXPECT_FALSE(SSZipArchive::unzipFileAtPath(cut, out.string(), true, std::nullopt, &error));
        EXPECT_EQ(error.domain(), "SSZipArchiveErrorDomain");
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.localizedDescription(), "failed to open zip file");
        // A failed open creates no destination folder.
        EXPECT_FALSE(fs::exists(out));
    }
}

// A folder zipped at level 0 goes out through the app's own writer: the
// archive is the one minizip writes entry by entry, byte for byte, for files
// empty, within one stored block, on the block and output-window edges and
// past the writer's buffer, with a mode, a date and a name beyond ASCII, and
// for bytes at hand fed whole. Entries copied across from such an archive
// give the same archive again.
TEST(SSZipArchive, LevelZeroArchiveIsMinizipsEntryByEntry) {
    TempDir dir;
    fs::path source = dir.path() / "source";
    makeSampleFolder(source);
    // Six sized files of index-derived bytes; with the five sample files they make eleven entries.
    for (std::size_t length : {1, 16384, 32768, 65536, 70000, 300000}) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
        writeFileText(source / ("Data/Files/" + std::to_string(length) + ".png"), bytes);
    }
    FileManager::defaultManager().setModificationDate((source / "Data/Version").string(),
                                                      Calendar::dateFromComponents(2019, 7, 8, 9, 10, 13));
    const std::string records(100000, 'r');
    writeFileText(source / "All cards.memdeck", records);
    // The records' bytes at hand, used both by the folder zip and by the entry-by-entry writer
    // below.
    const std::map<std::string, std::span<const std::uint8_t>> atHand = {
        {"All cards.memdeck",
         std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(records.data()), records.size())}};

    // Records each entry the writer reports and hands it back on a later zip, pointed at fd, an
    // open earlier archive; while fd is below 0 it offers nothing, so the first zip writes
    // everything from the files.
    struct Copies : SSZipArchiveStoredEntries {
        int fd = -1;
        std::map<std::string, SSZipArchiveStoredEntry> entries;
        int copied = 0;
        std::optional<SSZipArchiveStoredEntry> storedEntryForFile(const std::string& path,
                                                                  const struct stat&) override {
            auto found = entries.find(path);
            if (fd < 0 || found == entries.end()) return std::nullopt;
            ++copied;
            SSZipArchiveStoredEntry entry = found->second;
            entry.fd = fd;
            return entry;
        }
        // Paths whose copied bytes do not match what was recorded land here, and the writer zips
        // those from their files instead.
        void storedEntryIsNotAsGiven(const std::string& path) override { notAsGiven.push_back(path); }
        std::vector<std::string> notAsGiven;
        void didWriteEntryForFile(const std::string& path, const struct stat&,
                                  const SSZipArchiveStoredEntry& written) override {
            // Keyed by path, so each later zip's writes replace the earlier records.
            entries[path] = written;
        }
    } copies;
    const std::string ours = dir.file("ours.zip");
    Error error;
    std::vector<std::string> names;
    // names receives the entry names in the order written, which the minizip pass below repeats.
    ASSERT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(ours, source.string(), 0, &error, atHand,
                                                                         &copies, &names))
        << error.description();
    // Five sample files plus six sized ones give 11 names; copies holds 10 because the records
    // come from atHand, not from a file.
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(copies.entries.size(), 10u);  // all but the bytes at hand

    SSZipArchive minizip(dir.file("minizip.zip"));
    ASSERT_TRUE(minizip.open());
    // Writes the same names in the same order through minizip, entry by entry at level 0, the
    // records from atHand and the rest from their files.
    for (const auto& name : names) {
        const std::string path = (source / name).string();
        ASSERT_TRUE(name == "All cards.memdeck" ? minizip.writeFileAtPathWithContents(path, name, atHand.at(name), 0)
                                                : minizip.writeFileAtPath(path, name, 0))
            << name;
    }
    ASSERT_TRUE(minizip.close());
    EXPECT_EQ(readFileText(ours), readFileText(dir.file("minizip.zip")));

    // The folder zipped again, copying the entries `copies` has from the archive at `from`.
    auto zipCopyingFrom = [&](const std::string& from, const std::string& to) {
        // The earlier archive is opened read-only and closed after the zip, once every copied
        // entry has been read.
        copies.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(copies.fd, 0);
        EXPECT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(to, source.string(), 0, &error, atHand,
                                                                             &copies, &names));
        ::close(copies.fd);
        return readFileText(to);
    };
    EXPECT_EQ(zipCopyingFrom(ours, dir.file("again.zip")), readFileText(ours));
    // All ten recorded entries are copied, and none is found changed.
    EXPECT_EQ(copies.copied, 10);
    EXPECT_TRUE(copies.notAsGiven.empty());

    // Bytes of the archive copied from, changed in place after its entries
    // were taken note of: the last byte of an entry far beyond what the
    // writer holds before it writes out, a whole entry's only byte, a
    // block's header. Those entries are zipped from their files; the archive
    // is the same all the same.
    const std::string changed = dir.file("changed.zip");
    fs::copy_file(ours, changed);
    // Each offset falls in an entry's stored data: the last byte of the 300000-byte entry, byte 5
    // of the one-byte entry, and a byte just past 32768 + 5 in the 70000-byte entry.
    rewriteByteInPlace(changed, "Data/Files/300000.png", copies.entries.at("Data/Files/300000.png").size - 1);
    rewriteByteInPlace(changed, "Data/Files/1.png", 5);
    rewriteByteInPlace(changed, "Data/Files/70000.png", 32768 + 5 + 1);
    // Each changed entry is noticed and zipped again from its file, and the result still equals
    // the first archive byte for byte.
    EXPECT_EQ(zipCopyingFrom(changed, dir.file("checked.zip")), readFileText(ours));
    EXPECT_EQ(copies.notAsGiven,
              (std::vector<std::string>{"Data/Files/1.png", "Data/Files/300000.png", "Data/Files/70000.png"}));
}

/*
 * Tests the folder-backed document tree opened by FIDeckDocumentFileWrapper. makeDocument builds a
 * small package folder on disk and openDocument wraps it; each test then edits the in-memory tree
 * with the fc* helpers and writes it out with writeToURL. Saves are judged by file contents and by
 * inode numbers: a file left unchanged since opening must share its inode with the original, which
 * makes it a hard link, while replaced or added files get new inodes. Other tests cover lazy reads
 * of unchanged files from disk, opening a missing folder, the rule that only empty folders may be
 * added, and saving to another file system.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "documents/FCFileWrapperAdditions.h"
#include "documents/FIDeckDocumentFileWrapper.h"
#include "documents/LegacyPackageTestSupport.h"
#include "model/TWLogger.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UUID.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// a.txt, sub/b.txt, sub/c.txt, sub/deeper/d.txt
std::string makeDocument(const TempDir& dir) {
    // Files sit at three depths, so a save must link or replace entries at the root, in sub and in
    // sub/deeper.
    const std::string path = dir.file("Doc.studydeck");
    fs::create_directories(path + "/sub/deeper");
    writeFileText(path + "/a.txt", "a");
    writeFileText(path + "/sub/b.txt", "b");
    writeFileText(path + "/sub/c.txt", "c");
    writeFileText(path + "/sub/deeper/d.txt", "d");
    return path;
}

std::shared_ptr<FIDeckDocumentFileWrapper> openDocument(const std::string& path) {
    Error error;
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only appear in functions
    // returning void. Callers ASSERT_TRUE on the returned pointer, and the error's description is
    // printed if opening failed.
    auto wrapper = FIDeckDocumentFileWrapper::initWithDocumentURL(URL::fileURLWithPath(path), &error);
    EXPECT_TRUE(wrapper) << error.description();
    return wrapper;
}

dev_t deviceOf(const std::string& path) {
    struct stat st {};
    // Returns 0 when stat fails. Two failing paths therefore compare equal, and the
    // cross-file-system test skips rather than running on unknown devices.
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

TEST(FIDeckDocumentFileWrapper, SavingWritesReplacedFilesAndLinksEveryOtherOne) {
    TempDir dir;
    const std::string path = makeDocument(dir);
    auto root = openDocument(path);
    ASSERT_TRUE(root);
    auto sub = root->fileWrapperNamed("sub");
    // Adding a regular file under an existing name replaces b.txt in the tree only; the original's
    // bytes on disk must stay "b".
    fcAddRegularFileNamed(*sub, "b.txt", dataFromString("new b"));
    fcAddRegularFileNamed(*root->fileWrapperNamed("sub")->fileWrapperNamed("deeper"), "e.txt", dataFromString("e"));
    // An entry removed from the tree must be absent from the saved folder, not linked from the
    // original.
    root->removeFileWrapper(root->fileWrapperNamed("a.txt"));

    const std::string saved = dir.file("Saved.studydeck");
    Error error;
    // The last URL names the folder the document was read from, which is where unchanged files are
    // linked from.
    ASSERT_TRUE(
        root->writeToURL(URL::fileURLWithPath(saved), FileWrapper::WritingNone, URL::fileURLWithPath(path), &error))
        << error.description();
    EXPECT_FALSE(fs::exists(saved + "/a.txt"));
    EXPECT_EQ(readFileText(saved + "/sub/b.txt"), "new b");
    // The replaced file is written fresh with its own inode. If it were linked and then
    // overwritten, the original's b.txt would change too, and the following check guards against
    // that.
    EXPECT_NE(inodeOf(saved + "/sub/b.txt"), inodeOf(path + "/sub/b.txt"));
    EXPECT_EQ(readFileText(path + "/sub/b.txt"), "b");
    EXPECT_EQ(readFileText(saved + "/sub/deeper/e.txt"), "e");
    // Equal inodes at two depths show that c.txt and d.txt were hard-linked from the original
    // rather than copied.
    EXPECT_EQ(inodeOf(saved + "/sub/c.txt"), inodeOf(path + "/sub/c.txt"));
    EXPECT_EQ(inodeOf(saved + "/sub/deeper/d.txt"), inodeOf(path + "/sub/deeper/d.txt"));
}

TEST(FIDeckDocumentFileWrapper, SavingOverItsOwnFolderKeepsUnchangedFilesAndReplacesTheOthers) {
    TempDir dir;
    const std::string path = makeDocument(dir);
    auto root = openDocument(path);
    ASSERT_TRUE(root);
    const ino_t unchanged = inodeOf(path + "/sub/c.txt");
    fcAddRegularFileNamed(*root->fileWrapperNamed("sub"), "b.txt", dataFromString("new b"));
    Error error;
    // No original URL is given and the target is the opened folder itself, so the save writes in
    // place over its own files.
    ASSERT_TRUE(root->writeToURL(URL::fileURLWithPath(path), FileWrapper::WritingNone, std::nullopt, &error))
        << error.description();
    EXPECT_EQ(readFileText(path + "/sub/b.txt"), "new b");
    // An unchanged file keeps its inode and its bytes; it is left where it is rather than deleted
    // and rewritten.
    EXPECT_EQ(inodeOf(path + "/sub/c.txt"), unchanged);
    EXPECT_EQ(readFileText(path + "/sub/c.txt"), "c");
}

TEST(FIDeckDocumentFileWrapper, UnchangedFileOfTheLongestNameReplacesAnOlderOne) {
    // The file put in place goes through a temporary name of its own length.
    TempDir dir;
    const std::string path = makeDocument(dir);
    // 250 characters plus ".png" make a 254-byte name, one under the common 255-byte limit for a
    // single path component, so there is no room to lengthen it.
    const std::string longName = std::string(250, 'l') + ".png";
    writeFileText(path + "/" + longName, "current");
    auto root = openDocument(path);
    ASSERT_TRUE(root);
    const std::string saved = dir.file("Saved.studydeck");
    fs::create_directories(saved);
    // A stale file of the same name waits at the destination and must be replaced by the current
    // one.
    writeFileText(saved + "/" + longName, "older");
    ASSERT_EQ(readFileText(saved + "/" + longName), "older");
    Error error;
    ASSERT_TRUE(
        root->writeToURL(URL::fileURLWithPath(saved), FileWrapper::WritingNone, URL::fileURLWithPath(path), &error))
        << error.description();
    EXPECT_EQ(readFileText(saved + "/" + longName), "current");
}

TEST(FIDeckDocumentFileWrapper, UnchangedFilesAreReadFromDiskWhenAsked) {
    TempDir dir;
    const std::string path = makeDocument(dir);
    auto root = openDocument(path);
    ASSERT_TRUE(root);
    auto c = root->fileWrapperNamed("sub")->fileWrapperNamed("c.txt");
    EXPECT_EQ(c->regularFileContents(), dataFromString("c"));
    // regularFileContents reads the disk on each call instead of keeping the first read, so a
    // rewrite from outside shows on the next call.
    writeFileText(path + "/sub/c.txt", "changed on disk");
    EXPECT_EQ(c->regularFileContents(), dataFromString("changed on disk"));
    // A folder node has no regular-file contents.
    EXPECT_EQ(root->regularFileContents(), std::nullopt);
    EXPECT_EQ(fcStringForFileWrapperNamed(*root, "a.txt"), "a");

    fs::remove(path + "/sub/c.txt");
    // Clearing the backlog first lets the test count exactly the one line that the failed read
    // logs.
    TWLogger::sharedInstance().setMessageBacklog({});
    // Once the file is gone, the read yields nullopt and logs a WARN line instead of failing the
    // caller.
    EXPECT_EQ(c->regularFileContents(), std::nullopt);
    const auto lines = TWLogger::sharedInstance().messageBacklog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARN| Error reading contents of file at url: "), std::string::npos);
}

TEST(FIDeckDocumentFileWrapper, OpeningAMissingFolderFailsWithTheFileSystemsError) {
    TempDir dir;
    Error error;
    EXPECT_FALSE(FIDeckDocumentFileWrapper::initWithDocumentURL(URL::fileURLWithPath(dir.file("none")), &error));
    // The missing folder's failure surfaces in the Cocoa error domain with the no-such-file code.
    EXPECT_EQ(error.domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error.code(), NSFileReadNoSuchFileError);
}

TEST(FIDeckDocumentFileWrapper, EmptyFoldersCanBeAddedButFoldersWithContentsCannot) {
    TempDir dir;
    const std::string path = makeDocument(dir);
    auto root = openDocument(path);
    ASSERT_TRUE(root);

    auto stats = FileWrapper::directoryWithFileWrappers();
    stats->setPreferredFilename("stats");
    // addFileWrapper returns the name under which the child was stored, here its preferred
    // filename.
    ASSERT_EQ(root->addFileWrapper(stats), "stats");
    // The tree holds its own node for the folder; files go into that one.
    auto added = root->fileWrapperNamed("stats");
    ASSERT_TRUE(added && added->isDirectory());
    // Writing into the node the tree returns, rather than into stats, is what makes x.stats reach
    // the save.
    fcAddRegularFileNamed(*added, "x.stats", dataFromString("{}"));

    auto full = FileWrapper::directoryWithFileWrappers();
    full->setPreferredFilename("files");
    full->addRegularFileWithContents(dataFromString("png"), "a.png");
    // A folder that already holds files is refused by throwing FIDeckDocumentFileWrapperError. Its
    // reason names the document, as a directory URL, and the folder's preferred filename.
    try {
        root->addFileWrapper(full);
        ADD_FAILURE() << "no exception";
    } catch (const FIDeckDocumentFileWrapperError& e) {
        EXPECT_EQ(e.name(), "FIDeckDocumentFileWrapperError");
        EXPECT_EQ(std::string(e.reason()), "Changing a folder inside a document is not supported. Document: " +
                                               URL::fileURLWithPath(path, true).absoluteString() + ", folder: files");
    }

    const std::string saved = dir.file("Saved.studydeck");
    Error error;
    ASSERT_TRUE(
        root->writeToURL(URL::fileURLWithPath(saved), FileWrapper::WritingNone, URL::fileURLWithPath(path), &error))
        << error.description();
    EXPECT_EQ(readFileText(saved + "/stats/x.stats"), "{}");
    // The refused folder leaves nothing behind in the saved copy.
    EXPECT_FALSE(fs::exists(saved + "/files"));
}

// Hard links cannot cross file systems: the unchanged files are copied then.
TEST(FIDeckDocumentFileWrapper, SavingToAnotherFileSystemCopiesUnchangedFiles) {
    TempDir dir;
    const std::string path = makeDocument(dir);
    // /dev/shm is normally a separate memory-backed file system on Linux. The test skips if it is
    // absent, not writable, or on the same device as the temporary folder.
    const std::string otherFileSystem = "/dev/shm";
    if (!fs::is_directory(otherFileSystem) || ::access(otherFileSystem.c_str(), W_OK) != 0 ||
        deviceOf(otherFileSystem) == deviceOf(path))
        GTEST_SKIP() << "no second file system to save to";
    // A fresh UUID keeps the name from clashing with anything else in the shared /dev/shm folder.
    const std::string saved = otherFileSystem + "/memorant-test-" + UUID().UUIDString() + ".studydeck";
    // The destructor deletes the saved folder even when an ASSERT ends the test early.
    struct Cleanup {
        std::string path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{saved};

    auto root = openDocument(path);
    ASSERT_TRUE(root);
    fcAddRegularFileNamed(*root->fileWrapperNamed("sub"), "b.txt", dataFromString("new b"));
    Error error;
    ASSERT_TRUE(
        root->writeToURL(URL::fileURLWithPath(saved), FileWrapper::WritingNone, URL::fileURLWithPath(path), &error))
        << error.description();
    // Unchanged files at the root and two levels down must still arrive with their bytes,
    // alongside the replaced b.txt.
    EXPECT_EQ(readFileText(saved + "/a.txt"), "a");
    EXPECT_EQ(readFileText(saved + "/sub/b.txt"), "new b");
    EXPECT_EQ(readFileText(saved + "/sub/deeper/d.txt"), "d");
}

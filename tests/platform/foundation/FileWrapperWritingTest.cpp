/*
 * Tests writing a file wrapper tree with the folder it was read from as its original contents.
 * Inode numbers show whether a file was carried over by link or left in place, as opposed to being
 * written anew. An unchanged file keeps its inode, while a replaced one gets a new inode. Each
 * test ends by checking that no temporary item is left beside the target.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "platform/foundation/FileWrapperWriting.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Writes directly, not atomically, after creating the parent folders; it only seeds test input.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failed stat leaves the zeroed struct, so a missing path yields inode 0.
ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

}  // namespace

TEST(FileWrapperWriting, LinksUnchangedFilesAndWritesTheRest) {
    memorant_test::TempDir dir;
    fs::path package = dir.path() / "package";
    put(package / "All cards.memdeck", "old records");
    put(package / "Data/Files/keep.png", "keep");
    put(package / "Data/Files/drop.png", "drop");
    ino_t keepInode = inodeOf(package / "Data/Files/keep.png");

    auto root = FileWrapper::fileWrapperWithURL(URL::fileURLWithPath(package.string()));
    ASSERT_TRUE(root);
    auto files = root->fileWrapperNamed("Data")->fileWrapperNamed("Files");
    // Changes one folder's children and replaces one top-level file, leaving keep.png untouched
    // and unread.
    files->removeFileWrapper(files->fileWrapperNamed("drop.png"));
    files->addRegularFileWithContents(Data{'n', 'e', 'w'}, "new.png");
    root->removeFileWrapper(root->fileWrapperNamed("All cards.memdeck"));
    root->addRegularFileWithContents(Data{'r'}, "All cards.memdeck");

    // Written elsewhere: the original stays as it was.
    fs::path copy = dir.path() / "copy";
    Error error;
    ASSERT_TRUE(writeFileWrapperWithOriginalContents(*root, URL::fileURLWithPath(copy.string()),
                                                     URL::fileURLWithPath(package.string()), &error))
        << error.description();
    EXPECT_EQ(get(copy / "Data/Files/keep.png"), "keep");
    // The same inode in the copy means keep.png was hard-linked from the original instead of being
    // read and rewritten.
    EXPECT_EQ(inodeOf(copy / "Data/Files/keep.png"), keepInode);
    // Writing the copy leaves the source package alone, so drop.png, removed only from the tree,
    // is still on disk.
    EXPECT_TRUE(fs::exists(package / "Data/Files/drop.png"));

    // Written over itself: unchanged files keep their bytes on disk, the rest follows the tree.
    ASSERT_TRUE(writeFileWrapperWithOriginalContents(*root, URL::fileURLWithPath(package.string()),
                                                     URL::fileURLWithPath(package.string()), &error))
        << error.description();
    // Written over itself, keep.png is left in place with the same inode.
    EXPECT_EQ(inodeOf(package / "Data/Files/keep.png"), keepInode);
    EXPECT_EQ(get(package / "Data/Files/new.png"), "new");
    EXPECT_EQ(get(package / "All cards.memdeck"), "r");
    EXPECT_FALSE(fs::exists(package / "Data/Files/drop.png"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the copy and the package remain, so anything the write staged beside the package was
    // removed.
    EXPECT_EQ(names, (std::vector<std::string>{"copy", "package"}));  // nothing left beside
    // The tree still reads after the write.
    EXPECT_EQ(files->fileWrapperNamed("keep.png")->regularFileContents(), (Data{'k', 'e', 'e', 'p'}));
}

TEST(FileWrapperWriting, FailureLeavesTheTargetWhole) {
    memorant_test::TempDir dir;
    fs::path source = dir.path() / "source";
    put(source / "a", "a");
    fs::path target = dir.path() / "target";
    put(target / "old", "old");
    auto root = FileWrapper::fileWrapperWithURL(URL::fileURLWithPath(source.string()));
    // Lists the source so that a is a child, then removes a so that reading its contents fails
    // during the write.
    ASSERT_TRUE(root->fileWrappers());
    fs::remove(source / "a");  // listed but unreadable now
    Error error;
    // No original contents are given, so every file must be read from the tree, and reading a
    // fails.
    EXPECT_FALSE(writeFileWrapperWithOriginalContents(*root, URL::fileURLWithPath(target.string()), std::nullopt,
                                                      &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(get(target / "old"), "old");
    // Only source and target remain, so no partial target was left beside.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A scratch tree written over itself is brought up to date where it stands:
// what did not change is not touched, what changed is replaced file by file,
// what went is removed, and nothing is left beside.
TEST(FileWrapperWriting, ScratchWriteOverItselfChangesOnlyWhatChanged) {
    memorant_test::TempDir dir;
    fs::path package = dir.path() / "package";
    put(package / "All cards.memdeck", "old records");
    put(package / "Data/Files/keep.png", "keep");
    put(package / "Data/Files/drop.png", "drop");
    put(package / "Data/Gone/file", "gone");
    put(package / "Data/Version", "1");
    const ino_t keepInode = inodeOf(package / "Data/Files/keep.png");
    const ino_t recordsInode = inodeOf(package / "All cards.memdeck");

    auto root = FileWrapper::fileWrapperWithURL(URL::fileURLWithPath(package.string()));
    ASSERT_TRUE(root);
    auto data = root->fileWrapperNamed("Data");
    auto files = data->fileWrapperNamed("Files");
    files->removeFileWrapper(files->fileWrapperNamed("drop.png"));
    files->addRegularFileWithContents(Data{'n', 'e', 'w'}, "new.png");
    data->removeFileWrapper(data->fileWrapperNamed("Gone"));
    // A folder where a file was.
    data->removeFileWrapper(data->fileWrapperNamed("Version"));
    // The Version file is replaced by a folder of the same name, which the write must turn from a
    // file into a folder.
    auto version = FileWrapper::directoryWithFileWrappers();
    version->setPreferredFilename("Version");
    version->addRegularFileWithContents(Data{'2'}, "number");
    data->addFileWrapper(version);
    root->removeFileWrapper(root->fileWrapperNamed("All cards.memdeck"));
    root->addRegularFileWithContents(Data{'r'}, "All cards.memdeck");

    Error error;
    const URL url = URL::fileURLWithPath(package.string());
    ASSERT_TRUE(writeFileWrapperWithOriginalContents(*root, url, url, FileWriteDurability::Scratch, &error))
        << error.description();
    EXPECT_EQ(inodeOf(package / "Data/Files/keep.png"), keepInode);
    // The changed records file gets a new inode: it is replaced, not rewritten in place.
    EXPECT_NE(inodeOf(package / "All cards.memdeck"), recordsInode);
    EXPECT_EQ(get(package / "All cards.memdeck"), "r");
    EXPECT_EQ(get(package / "Data/Files/new.png"), "new");
    EXPECT_EQ(get(package / "Data/Version/number"), "2");
    EXPECT_FALSE(fs::exists(package / "Data/Files/drop.png"));
    EXPECT_FALSE(fs::exists(package / "Data/Gone"));
    // The recursive listing covers every entry, so any staging folder or leftover inside the
    // package would show up here.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        names.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"package", "package/All cards.memdeck", "package/Data",
                                               "package/Data/Files", "package/Data/Files/keep.png",
                                               "package/Data/Files/new.png", "package/Data/Version",
                                               "package/Data/Version/number"}));
    EXPECT_EQ(files->fileWrapperNamed("keep.png")->regularFileContents(), (Data{'k', 'e', 'e', 'p'}));
}

/*
 * Tests the file manager's writing, moving, replacing and error texts, then user defaults,
 * locale-based languages and bundle strings tables. It defines fsync, renameat2 and rename with C
 * linkage, so the program's calls reach these versions. Each version records or disturbs what
 * happens, then makes the real system call through syscall. Test-controlled globals turn that
 * behaviour on only around a single call, so other tests see plain system calls.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestEnvironment.h"

using memorant_test::TempDir;

namespace {

// What reaches the disk, in order, while a test records it: "sync <path>"
// and "rename <new path>". The two calls below stand in for the system's
// own in this program and pass every call on.
std::mutex gDiskEventsMutex;
// Points at a test's vector only while that test records; when null, events are dropped. It is set
// and cleared under the mutex, since fsync may be called from any thread.
std::vector<std::string>* gDiskEvents = nullptr;

void recordDiskEvent(const std::string& event) {
    std::lock_guard lock(gDiskEventsMutex);
    if (gDiskEvents) gDiskEvents->push_back(event);
}

}  // namespace

// Finds the path behind fd through its /proc/self/fd link, so the event names a file and not a
// number.
extern "C" int fsync(int fd) {
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating null, so only the n bytes returned are used; a failed or empty
    // lookup records nothing.
    ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n > 0) recordDiskEvent("sync " + std::string(path, static_cast<std::size_t>(n)));
    // Calls the kernel directly, since calling fsync here would come back into this function.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// While set, runs just before the rename without replacing (to put a file in
// the way), and, with gNoReplaceUnsupported, answers as a file system that
// cannot rename so.
std::function<void()>* gBeforeRenameNoReplace = nullptr;
// Both globals are reset right after the call they affect, so renames elsewhere go through
// untouched.
bool gNoReplaceUnsupported = false;

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept {
    // Only renames that refuse a taken name are disturbed, and only while a hook is set. With
    // gNoReplaceUnsupported the call fails with EINVAL without renaming, as a file system lacking
    // that flag would.
    if ((flags & RENAME_NOREPLACE) && gBeforeRenameNoReplace) {
        (*gBeforeRenameNoReplace)();
        if (gNoReplaceUnsupported) {
            errno = EINVAL;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    // Records the destination before renaming, whether or not the rename then succeeds.
    recordDiskEvent(std::string("rename ") + to);
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

TEST(FileManager, AtomicWriteReplacesWholeFileAndFailsCleanly) {
    TempDir dir;
    std::string path = dir.file("a.txt");
    ASSERT_TRUE(writeStringAtomically("first", path));
    ASSERT_TRUE(writeStringAtomically("second", path));
    EXPECT_EQ("second", stringFromData(*dataWithContentsOfFile(path)));
    // Only a.txt is left, so neither write left its temporary file beside it.
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, *FileManager::defaultManager().contentsOfDirectoryAtPath(dir.str()));

    Error error;
    // A missing parent folder fails the write with the no-such-file write code. Reading a missing
    // file gives the read variant, with ENOENT beneath it.
    EXPECT_FALSE(writeStringAtomically("x", dir.file("no/such/folder/b.txt"), &error));
    EXPECT_EQ(NSFileNoSuchFileError, error.code());
    EXPECT_FALSE(dataWithContentsOfFile(dir.file("missing"), &error));
    EXPECT_EQ(NSFileReadNoSuchFileError, error.code());
    EXPECT_EQ(ENOENT, error.underlyingError()->code());
}

TEST(FileManager, MoveCopyRemoveAndAttributes) {
    TempDir dir;
    auto& fm = FileManager::defaultManager();
    ASSERT_TRUE(fm.createDirectoryAtPath(dir.file("d/e"), true));
    ASSERT_TRUE(writeStringAtomically("12345", dir.file("d/e/f")));
    ASSERT_TRUE(fm.copyItemAtPath(dir.file("d"), dir.file("copy")));
    Error error;
    // Moving onto an existing item fails instead of replacing it.
    EXPECT_FALSE(fm.moveItemAtPath(dir.file("d"), dir.file("copy"), &error));
    EXPECT_EQ(NSFileWriteFileExistsError, error.code());
    ASSERT_TRUE(fm.moveItemAtPath(dir.file("d"), dir.file("moved")));
    auto attrs = fm.attributesOfItemAtPath(dir.file("moved/e/f"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(5u, attrs->size);
    EXPECT_EQ(FileAttributes::Type::Regular, attrs->type);
    ASSERT_TRUE(fm.setModificationDate(dir.file("moved/e/f"), Date(1000.5)));
    // Date(1000.5) counts seconds from the reference date; the half second survives the round
    // trip.
    EXPECT_DOUBLE_EQ(
        1000.5, fm.attributesOfItemAtPath(dir.file("moved/e/f"))->modificationDate.timeIntervalSinceReferenceDate());
    EXPECT_TRUE(fm.removeItemAtPath(dir.file("moved")));
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("moved")));
    EXPECT_FALSE(fm.removeItemAtPath(dir.file("moved"), &error));
}

std::string textOf(const std::string& path) {
    auto data = dataWithContentsOfFile(path);
    return data ? std::string(data->begin(), data->end()) : std::string("(none)");
}

// A file that appears at the destination while the move runs (after any
// check a caller made) is neither replaced nor lost, with or without the
// file system's rename that refuses a taken name.
TEST(FileManager, MovingRefusesADestinationThatAppearsInTheMeantime) {
    auto& fm = FileManager::defaultManager();
    for (bool unsupported : {false, true}) {
        SCOPED_TRACE(unsupported ? "hard link, then unlink" : "rename without replacing");
        TempDir dir;
        const std::string from = dir.file("Spanish.flashcards");
        const std::string to = dir.file("French.flashcards");
        ASSERT_TRUE(writeStringAtomically("mine", from));
        // Puts "theirs" at the destination inside the move, after any existence check but just
        // before the rename.
        std::function<void()> appear = [&] { ASSERT_TRUE(writeStringAtomically("theirs", to)); };
        gBeforeRenameNoReplace = &appear;
        gNoReplaceUnsupported = unsupported;
        Error error;
        const bool moved = fm.moveItemAtPath(from, to, &error);
        gBeforeRenameNoReplace = nullptr;
        gNoReplaceUnsupported = false;
        EXPECT_FALSE(moved);
        // Both ways refuse. The rename fails on the taken name, and the fallback's hard link fails
        // the same way, so both files stay as they were.
        EXPECT_EQ(NSFileWriteFileExistsError, error.code());
        EXPECT_EQ("mine", textOf(from));
        EXPECT_EQ("theirs", textOf(to));

        // With the way free the move goes through, by either path.
        std::function<void()> nothing = [] {};
        gBeforeRenameNoReplace = &nothing;
        gNoReplaceUnsupported = unsupported;
        const bool movedElsewhere = fm.moveItemAtPath(from, dir.file("German.flashcards"), &error);
        gBeforeRenameNoReplace = nullptr;
        gNoReplaceUnsupported = false;
        EXPECT_TRUE(movedElsewhere);
        EXPECT_FALSE(fm.fileExistsAtPath(from));
        EXPECT_EQ("mine", textOf(dir.file("German.flashcards")));
    }
}

TEST(FileManager, ReplaceSwapsAFolderOverAFullFolder) {
    TempDir dir;
    auto& fm = FileManager::defaultManager();
    ASSERT_TRUE(fm.createDirectoryAtPath(dir.file("old"), true));
    ASSERT_TRUE(writeStringAtomically("old", dir.file("old/a")));
    ASSERT_TRUE(fm.createDirectoryAtPath(dir.file("new"), true));
    ASSERT_TRUE(writeStringAtomically("new", dir.file("new/b")));
    ASSERT_TRUE(fm.replaceItemAtPath(dir.file("old"), dir.file("new")));
    // The target folder's old contents are gone, not merged: only b remains.
    EXPECT_EQ(std::vector<std::string>{"b"}, *fm.contentsOfDirectoryAtPath(dir.file("old")));
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("new")));
}

TEST(FileManager, ReplacingKeepsNamesOfAnyLengthAndThePermissions) {
    TempDir dir;
    auto& fm = FileManager::defaultManager();
    // A name as long as the file system allows can be written and replaced:
    // the temporary item beside it has a short name of its own.
    const std::string longName = std::string(251, 'n') + ".png";
    ASSERT_TRUE(writeStringAtomically("one", dir.file(longName)));
    ASSERT_TRUE(writeStringAtomically("two", dir.file(longName)));
    EXPECT_EQ("two", stringFromData(*dataWithContentsOfFile(dir.file(longName))));
    EXPECT_LT(lastPathComponent(temporaryPathBeside(dir.file(longName))).size(), 64u);

    // Read-only and private files stay so when replaced, by either way.
    struct Case {
        const char* label;
        mode_t mode;
        bool atomicWrite;
    } cases[] = {{"read-only, replaced", 0444, false},
                 {"private, replaced", 0600, false},
                 {"read-only, written", 0444, true},
                 {"private, written", 0600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("deck.flashcards");
        fm.removeItemAtPath(path);
        ASSERT_TRUE(writeStringAtomically("old", path));
        ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));
        if (c.atomicWrite) {
            ASSERT_TRUE(writeStringAtomically("new", path));
        } else {
            const std::string beside = temporaryPathBeside(path, ".saving-");
            ASSERT_TRUE(writeStringAtomically("new", beside));
            ::chmod(beside.c_str(), 0644);
            // beside was set to 0644 just above, so the mode checked below can only come from the
            // replaced file.
            ASSERT_TRUE(fm.replaceItemAtPath(path, beside));
        }
        EXPECT_EQ("new", stringFromData(*dataWithContentsOfFile(path)));
        EXPECT_EQ(c.mode, fm.attributesOfItemAtPath(path)->posixPermissions);
    }
    // Only deck.flashcards and the long-named file remain, so no temporary items were left.
    EXPECT_EQ(2u, fm.contentsOfDirectoryAtPath(dir.str())->size());
}

TEST(FileManager, ReplacingSyncsTheNewBytesBeforeAndTheFolderAfterTheRename) {
    // A power loss at any moment leaves the old file or the new one, whole.
    TempDir dir;
    // /proc/self/fd reports resolved paths, so the expected paths are built from the canonical
    // folder in case the temporary folder lies under a symbolic link.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    const std::string path = real + "/deck.flashcards";
    ASSERT_TRUE(writeStringAtomically("old", path));
    const std::string beside = temporaryPathBeside(path, ".saving-");
    ASSERT_TRUE(writeStringAtomically("new", beside));

    std::vector<std::string> events;
    {
        std::lock_guard lock(gDiskEventsMutex);
        gDiskEvents = &events;
    }
    const bool replaced = FileManager::defaultManager().replaceItemAtPath(path, beside);
    // The atomic write falls inside the same recording window, giving events 3 to 5.
    ASSERT_TRUE(writeStringAtomically("newer", path));
    {
        std::lock_guard lock(gDiskEventsMutex);
        // Cleared before events goes out of scope, so no later fsync writes into a destroyed
        // vector.
        gDiskEvents = nullptr;
    }
    ASSERT_TRUE(replaced);
    // The order shows durability: the new bytes are synced, then renamed over the file, then the
    // folder is synced so that the rename itself reaches the disk.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0], "sync " + beside);
    EXPECT_EQ(events[1], "rename " + path);
    EXPECT_EQ(events[2], "sync " + real);
    // Writing atomically syncs the same way around its own rename.
    EXPECT_EQ(events[3].rfind("sync " + real + "/.tmp-", 0), 0u) << events[3];
    EXPECT_EQ(events[4], "rename " + path);
    EXPECT_EQ(events[5], "sync " + real);
}

// A file error names the file as an alert shows it: a name past 60
// characters keeps its first 40 and its last 15, whole characters.
TEST(FileManager, ErrorsNameALongFileShortened) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // 49 + 11 = 60 characters, exactly at the limit, so the name is shown whole.
    const std::string sixty = std::string(49, 'x') + ".flashcards";
    // 40 + 30 + 3 + 11 = 84 characters, including three two-byte umlauts. The last 15 characters
    // are one u, the umlauts and ".flashcards", so the cut counts characters, not bytes.
    const std::string umlauts = std::string(40, 'o') + std::string(30, 'u') + "\u00fc\u00fc\u00fc.flashcards";
    // For the 1011-character name, the first 40 D's, an ellipsis and the last 15 characters are
    // kept: four D's plus ".flashcards".
    const std::vector<Case> cases = {
        {"Words.flashcards", "Words.flashcards"},
        {sixty, sixty},
        {std::string(1000, 'D') + ".flashcards", std::string(40, 'D') + "\u2026" + "DDDD.flashcards"},
        {umlauts, std::string(40, 'o') + "\u2026" + "u\u00fc\u00fc\u00fc.flashcards"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 70));
        EXPECT_EQ(shortenedNameForDisplay(c.name), c.shown);
        // The same shortened name appears in the message for a save that failed for lack of space.
        const Error error = fileError(ENOSPC, "/decks/" + c.name, false);
        EXPECT_EQ(error.localizedDescription(), "The file \u201c" + c.shown +
                                                    "\u201d couldn\u2019t be saved because there isn\u2019t enough "
                                                    "space.");
    }
}

TEST(UserDefaults, RegisteredDefaultsStoredValuesAndPersistence) {
    TempDir dir;
    std::string path = dir.file("prefs.plist");
    {
        UserDefaults d(path);
        // Registered defaults answer reads and count for hasValueForKey, but they are not written
        // to the file.
        d.registerDefaults(Value::dictionary({{"FCShuffleCards", false}, {"count", 5}}));
        EXPECT_EQ(5, d.integerForKey("count"));
        EXPECT_TRUE(d.hasValueForKey("count"));  // registered
        EXPECT_FALSE(d.hasValueForKey("name"));
        d.setInteger(7, "count");
        d.setObject(Value(Date(99)), "FIFirstLaunchDate");
        d.setString("x", "name");
        EXPECT_TRUE(d.hasValueForKey("name"));
        d.removeObjectForKey("name");
        EXPECT_FALSE(d.hasValueForKey("name"));
        EXPECT_EQ(7, d.integerForKey("count"));
        EXPECT_FALSE(d.stringForKey("name"));
        // synchronize writes the stored values to path, so the new instance below can read them.
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(path);
    EXPECT_EQ(7, again.integerForKey("count"));
    EXPECT_EQ(Date(99), again.dateForKey("FIFirstLaunchDate"));
    // FCShuffleCards was only registered, never stored, and the new instance did not register it,
    // so it reads as null.
    EXPECT_TRUE(again.objectForKey("FCShuffleCards").isNull());  // registered defaults are not stored
}

// "AppleLanguages" comes from the locale as the system's own default: the
// LANGUAGE list, then the first set of LC_ALL, LC_MESSAGES and LANG; the C
// locale reads "en". A stored value still wins.
TEST(UserDefaults, PreferredLanguagesFollowTheLocale) {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The locale variables are saved here and restored at the end, so later tests see the original
    // environment.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Underscores become hyphens and the encoding suffix is dropped, while C and C.UTF-8 read as
    // "en". In the last case, LANGUAGE's list "pt_BR:pt" comes first. The empty LC_ALL and
    // LC_MESSAGES are skipped, so LANG adds en-GB.
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {"en"}},
        {nullptr, nullptr, nullptr, "C", {"en"}},
        {nullptr, nullptr, nullptr, "C.UTF-8", {"en"}},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
        {nullptr, nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", {"fr-CA"}},
        {nullptr, "ja_JP.UTF-8", "fr_CA.UTF-8", "de_DE.UTF-8", {"ja-JP"}},
        {"pt_BR:pt", "", "", "en_GB.UTF-8", {"pt-BR", "pt", "en-GB"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const char* values[] = {c.language, c.all, c.messages, c.lang};
        for (std::size_t i = 0; i < 4; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        UserDefaults defaults(dir.file("languages.plist"));
        Value expected = Value::array();
        for (const auto& language : c.expected) expected.append(Value(language));
        // The derived list appears both through objectForKey and in the full dictionary.
        EXPECT_EQ(expected, defaults.objectForKey("AppleLanguages")) << c.expected.front();
        EXPECT_EQ(expected, defaults.dictionaryRepresentation()["AppleLanguages"]);
        // A stored value replaces the one derived from the locale.
        defaults.setObject(Value::array({Value("es")}), "AppleLanguages");
        EXPECT_EQ(Value::array({Value("es")}), defaults.objectForKey("AppleLanguages"));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(Bundle, StringsTablesAndInfoDictionary) {
    // Covers block and line comments, escaped quotes, \n and \U escapes, an unquoted key, and a
    // last entry cut off before its value.
    auto table = Bundle::parseStringsTable(
        "/* comment */\n\"Title\" = \"Deck \\\"One\\\"\";\n// line comment\n"
        "\"Multi\" = \"a\\nb\\U00e9\";\nBare = \"yes\";\n\"Broken\" = ");
    EXPECT_EQ("Deck \"One\"", table["Title"]);
    EXPECT_EQ("a\nb\u00e9", table["Multi"]);
    EXPECT_EQ("yes", table["Bare"]);
    // The unfinished entry is dropped, not stored empty.
    EXPECT_EQ(0u, table.count("Broken"));

    TempDir dir;
    FileManager::defaultManager().createDirectoryAtPath(dir.file("en.lproj"), true);
    writeStringAtomically("\"Hello\" = \"Hallo\";", dir.file("en.lproj/FCDeckView.strings"));
    Bundle bundle(dir.str());
    // The table name selects en.lproj/FCDeckView.strings in the bundle folder.
    EXPECT_EQ("Hallo", bundle.localizedString("Hello", "", "FCDeckView"));
    EXPECT_EQ("Fallback", bundle.localizedString("Missing", "Fallback", "FCDeckView"));
    // A missing key returns the given value when it is non-empty, and otherwise the key itself.
    EXPECT_EQ("Missing", bundle.localizedString("Missing", "", "FCDeckView"));
    EXPECT_TRUE(bundle.infoDictionary().isDictionary());
    // main() is the running program's bundle, not the temporary one built above.
    EXPECT_EQ("org.memorant.Memorant", Bundle::main().bundleIdentifier());
}

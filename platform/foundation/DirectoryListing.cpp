/*
 * Lists a folder's entries as URLs with their modification times, and gives the modification time
 * of a single item. The listing first reads every name and stat result through the open directory
 * handle, then sorts by name, and only then builds the URLs. Failures of opening or reading the
 * folder become file errors for the folder's path.
 */
#include "platform/foundation/DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/FileManager.h"

namespace {

Date modificationDate(const struct stat& st) {
    // Seconds and nanoseconds are combined into one time interval. For example, 10 s plus
    // 500000000 ns gives 10.5.
    return Date::fromTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                           static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

}  // namespace

std::optional<std::vector<DirectoryEntry>> contentsOfDirectoryAtURL(const URL& folder, Error* error) {
    Error::clear(error);
    const std::string folderPath = folder.path();
    DIR* dir = ::opendir(folderPath.c_str());
    if (!dir) {
        Error::set(error, fileError(errno, folderPath, true));
        return std::nullopt;
    }
    const int fd = ::dirfd(dir);
    // Sorted by name before their URLs are made, which sort slower.
    struct Named {
        std::string name;
        std::optional<Date> contentModificationDate;
        bool isDirectory = false;
    };
    std::vector<Named> entries;
    for (;;) {
        // errno is cleared before each call because readdir returns null both at the end and on an
        // error, and only errno tells the two apart.
        errno = 0;
        const dirent* ent = ::readdir(dir);
        if (!ent) {
            if (errno != 0) {
                const int err = errno;
                ::closedir(dir);
                Error::set(error, fileError(err, folderPath, true));
                return std::nullopt;
            }
            break;
        }
        // The "." and ".." entries are skipped. Every other entry is kept even if it cannot be
        // stat'ed, in which case it has no date and counts as a file.
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        Named& named = entries.emplace_back();
        named.name = ent->d_name;
        struct stat linkStat {};
        // Stat'ing relative to the directory's handle avoids rebuilding each full path.
        if (::fstatat(fd, ent->d_name, &linkStat, AT_SYMLINK_NOFOLLOW) == 0) {
            // A symbolic link is judged by itself, so a link to a folder is listed as a file.
            named.isDirectory = S_ISDIR(linkStat.st_mode);
            struct stat targetStat {};
            // For a link whose target resolves, the date is the target's. For a dangling link, the
            // date is the link's own.
            if (S_ISLNK(linkStat.st_mode) && ::fstatat(fd, ent->d_name, &targetStat, 0) == 0) {
                named.contentModificationDate = modificationDate(targetStat);
            } else {
                named.contentModificationDate = modificationDate(linkStat);
            }
        }
    }
    ::closedir(dir);
    // This compares raw bytes, so uppercase names sort before lowercase ones.
    std::sort(entries.begin(), entries.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    std::vector<DirectoryEntry> out;
    out.reserve(entries.size());
    for (const auto& named : entries)
        out.push_back(
            {folder.URLByAppendingPathComponent(named.name, named.isDirectory), named.contentModificationDate});
    return out;
}

std::optional<Date> contentModificationDateOfItemAtURL(const URL& url, Error* error) {
    Error::clear(error);
    const std::string path = url.path();
    struct stat st {};
    // A dangling link fails stat but succeeds with lstat, so it still gets its own date. When both
    // fail, errno comes from lstat.
    if (::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0) return modificationDate(st);
    Error::set(error, fileError(errno, path, true));
    return std::nullopt;
}

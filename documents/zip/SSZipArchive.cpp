/*
 * Unpacks zip archives into a folder and writes folders into zip archives, on top of minizip.
 * Unpacking walks the central directory one entry at a time. It refuses names that would land
 * outside the destination, never makes links, and checks each file against its declared size and
 * CRC-32. An optional delegate may leave entries out, and the dates of everything unpacked are set
 * again once all is written. Zipping lists a folder's files in name order; at level 0 it goes
 * through ZipArchiveWriter, which can copy unchanged stored entries through
 * SSZipArchiveStoredEntries, and falls back to minizip's own writing when the archive needs Zip64.
 * An instance's writing methods need open() first and close() last, and lastErrno_ carries the
 * system's reason into the errors built on failure.
 */
#include "documents/zip/SSZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/zip/ZipArchiveWriter.h"
#include "documents/zip/ZipEntryPaths.h"
#include "model/TWErrorAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"

namespace fs = std::filesystem;

namespace {

// Bytes asked of unzReadCurrentFile per call while unpacking; only the loop's step depends on it.
constexpr std::size_t kUnzipBufferSize = 4096;
// The piece size fed to minizip when zipping a file; writeLevelZeroArchive feeds zlib in pieces of
// this size too, so that it makes the same blocks.
constexpr std::size_t kZipBufferSize = 16384;

// The platform's system log: standard error.
void systemLog(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

Error unzipError(std::int64_t code, const std::string& description) {
    return twErrorWithDomain(SSZipArchiveErrorDomain, code, description);
}

// ENOSPC becomes the platform's "disk full" error; anything else the given text.
Error targetFileError(int err, const std::string& description) {
    if (err == ENOSPC) return Error(NSCocoaErrorDomain, NSFileWriteOutOfSpaceError);
    return unzipError(err, description);
}

// The folder's real path (links resolved), so that targets can be compared with it.
std::string realDestination(const std::string& destination) {
    // weakly_canonical resolves the part that exists and keeps the rest lexically, so a
    // destination not yet made still works; on error the absolute, normalised path is used
    // unresolved. Trailing slashes are dropped so that isInside can add one.
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(destination, ec), ec);
    if (ec) return fs::absolute(destination).lexically_normal().string();
    std::string s = real.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool isInside(const std::string& path, const std::string& folder) {
    // A prefix test on whole components: with folder "/a/b", "/a/b/c" is inside but "/a/bc" is
    // not, since the prefix compared is "/a/b/"; the root folder "/" is used as its own prefix.
    if (path == folder) return true;
    std::string prefix = folder == "/" ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Whether every existing step from the destination down to the target stays
// inside the destination once symbolic links already on disk are followed.
bool staysInsideDestination(const std::string& destination, const std::vector<std::string>& components) {
    // Builds the path one component at a time, as unpacking will make it; only links are resolved,
    // so plain folders and files on the way pass.
    std::string path = destination;
    for (const auto& component : components) {
        path += "/" + component;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return true;  // nothing further exists yet
        if (!S_ISLNK(st.st_mode)) continue;
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return false;  // a dangling link could be made to point anywhere
        bool inside = isInside(resolved, destination);
        std::free(resolved);
        if (!inside) return false;
    }
    return true;
}

// The whole stored name of the current entry.
std::optional<std::string> currentEntryName(unzFile zip, const unz_file_info64& info) {
    // The first call only gave the name's length; this second fetch fills a buffer one longer, and
    // the string keeps exactly size_filename bytes, so a name with a zero byte in it is not cut
    // short there.
    std::vector<char> name(info.size_filename + 1, '\0');
    unz_file_info64 again{};
    if (unzGetCurrentFileInfo64(zip, &again, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    return std::string(name.data(), info.size_filename);
}

// A new deflated entry (also at level 0), as zipOpenNewFileInZip3 opens one.
// An entry that carries a Unix mode says it was made on Unix, so that other
// zip tools take the mode and the name's bytes as they are; names beyond
// ASCII are also flagged as UTF-8.
int openNewEntry(zipFile zip, const std::string& name, const zip_fileinfo& info, int level) {
    // external_fa above 0xFFFF means a Unix mode sits in its upper 16 bits (fileAttributes puts it
    // there), so version-made-by says Unix (host 3) and version 2.0 (20); otherwise it is 0.
    const uLong madeBy = info.external_fa > 0xFFFF ? (3u << 8) | 20u : 0u;
    // Always Z_DEFLATED, level 0 included, as raw deflate (-MAX_WBITS) with memory level 8, no
    // password and no extra fields; the general purpose flag comes from the name.
    return zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 0,
                                   -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy,
                                   zipGeneralPurposeFlagForName(name), 0);
}

// The warning when a file to zip cannot be opened or looked at.
void logUnreadableFile(const std::string& path, int err) {
    systemLog(
        stringWithFormat("[WARNING] SSZipArchive: Error opening file for reading at: %@. Error code: %d", path, err));
}

// Loops because write may take fewer bytes than asked; EINTR is retried, and any other failure
// returns false with errno as write left it.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Files below the folder by their relative paths, each folder's entries in
// name order, a folder before what it holds. Links are not followed into.
void enumerateDirectory(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
    // A folder that cannot be opened adds nothing and is not reported.
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::pair<std::string, bool>> items;  // name, whether it is a folder
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // d_type tells a folder without a stat; when it is DT_UNKNOWN, fstatat without following
        // links decides, so a link to a folder is never descended into.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        items.emplace_back(std::string(name), isFolder);
    }
    ::closedir(dir);
    // Pairs sort by name first, bytewise, so the order of entries does not depend on the order
    // readdir gives.
    std::sort(items.begin(), items.end());
    for (const auto& [name, isFolder] : items) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        out.push_back(rel);
        // The folder's own path is already in the list; the recursion appends what it holds after
        // it.
        if (isFolder) enumerateDirectory(root, rel, out);
    }
}

// A file's date and permissions in its entry record, as unzipping gives
// them back.
void fileAttributes(SSZipArchive& archive, const struct stat& st, zip_fileinfo* info) {
    // Only whole seconds of the modification time go into the record.
    archive.zipInfo(info, Date::fromTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec)));
    // The mask keeps set-id and sticky bits; unpacking masks them off again.
    auto permissions = static_cast<std::uint16_t>(st.st_mode & 07777);
    // 0100000 is the regular-file type; for mode 0644 the sum 0100644 is 0x81A4, shifted to
    // 0x81A40000, which is above 0xFFFF and so marks the entry as made on Unix.
    info->external_fa = static_cast<uLong>((0100000u + permissions) << 16);
}

}  // namespace

// MARK: - Unpacking

bool SSZipArchive::unzipFileAtPath(const std::string& path, const std::string& destination) {
    return unzipFileAtPath(path, destination, nullptr);
}

bool SSZipArchive::unzipFileAtPath(const std::string& path, const std::string& destination,
                                   SSZipArchiveDelegate* delegate) {
    // Overwriting, with no password and no error out.
    return unzipFileAtPath(path, destination, true, std::nullopt, nullptr, delegate);
}

bool SSZipArchive::unzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                   const std::optional<std::string>& password, Error* error) {
    return unzipFileAtPath(path, destination, overwrite, password, error, nullptr);
}

bool SSZipArchive::unzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                   const std::optional<std::string>& password, Error* error,
                                   SSZipArchiveDelegate* delegate) {
    Error::clear(error);
    // A null handle is all minizip gives, so the error carries only the code.
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) {
        Error::set(error, unzipError(SSZipArchiveErrorCodeFailedOpenZipFile, "failed to open zip file"));
        return false;
    }
    std::uint64_t total = 0;
    // The archive's size on disk is only the progress total; when it cannot be read, progress runs
    // against 0.
    if (auto attributes = FileManager::defaultManager().attributesOfItemAtPath(path)) total = attributes->size;
    bool ok = unzipZipFile(zip, total, path, destination, overwrite, password, error, delegate);
    unzClose(zip);
    return ok;
}

bool SSZipArchive::unzipZipFile(unzFile zip, const std::string& destination, bool overwrite,
                                const std::optional<std::string>& password, Error* error,
                                SSZipArchiveDelegate* delegate) {
    Error::clear(error);
    // For a handle opened elsewhere no size or path is known: progress runs against 0 and the
    // delegate sees an empty archive path.
    return unzipZipFile(zip, 0, std::nullopt, destination, overwrite, password, error, delegate);
}

bool SSZipArchive::unzipZipFile(unzFile zip, std::uint64_t totalFileSize, const std::optional<std::string>& originalPath,
                                const std::string& destination, bool overwrite,
                                const std::optional<std::string>& password, Error* error,
                                SSZipArchiveDelegate* delegate) {
    const std::string archivePath = originalPath.value_or("");
    unz_global_info64 globalInfo{};
    if (unzGetGlobalInfo64(zip, &globalInfo) != UNZ_OK || unzGoToFirstFile(zip) != UNZ_OK) {
        Error::set(error,
                   unzipError(SSZipArchiveErrorCodeFailedOpenFileInZip, "failed to open first file in zip file"));
        return false;
    }

    auto& fm = FileManager::defaultManager();
    // Targets are built on the resolved destination so that staysInsideDestination compares
    // resolved paths with a resolved folder.
    const std::string root = realDestination(destination);
    struct DateRecord {
        std::string path;
        Date modDate;
    };
    // Paths whose dates are set once more after every entry is written, since writing into a
    // folder changes its date.
    std::vector<DateRecord> directoriesModificationDates;
    std::vector<std::uint8_t> buffer(kUnzipBufferSize);
    Error unzippingError;
    // success false ends the loop with no error value; unzippingError set ends it with one. The
    // function fails either way.
    bool success = true;
    int ret = UNZ_OK;
    std::int64_t currentFileNumber = 0;
    std::uint64_t currentPosition = 0;
    const auto totalFiles = static_cast<std::int64_t>(globalInfo.number_entry);

    if (delegate) {
        delegate->zipArchiveWillUnzipArchiveAtPath(archivePath, globalInfo);
        delegate->zipArchiveProgressEvent(0, totalFileSize);
    }

    // An entry that the delegate leaves out, before or after a damaged read.
    auto skipEntry = [&] { ret = unzGoToNextFile(zip); };
    do {
        unz_file_info64 fileInfo{};
        if (unzGetCurrentFileInfo64(zip, &fileInfo, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            success = false;
            break;
        }
        std::optional<std::string> name = currentEntryName(zip, fileInfo);
        if (!name) {
            success = false;
            break;
        }
        if (delegate && delegate->zipArchiveShouldSkipEntry(*name, fileInfo)) {
            // continue in a do-while goes to its condition, so the ret set here decides whether
            // the loop goes on; a skipped entry never reaches zipArchiveDidUnzipFileAtIndex or
            // advances currentFileNumber.
            skipEntry();
            continue;
        }
        // An empty password counts as none.
        int opened = password && !password->empty() ? unzOpenCurrentFilePassword(zip, password->c_str())
                                                      : unzOpenCurrentFile(zip);
        if (opened != UNZ_OK) {
            if (delegate && delegate->zipArchiveShouldSkipDamagedEntry(
                                *name, unzipError(opened, stringWithFormat("Error opening '%@' in the zipfile", *name)))) {
                skipEntry();
                continue;
            }
            success = false;
            break;
        }
        // An encrypted entry opened without a password would read as noise.
        if ((fileInfo.flag & 1) != 0 && (!password || password->empty())) {
            // The loop ends with success false and no error value.
            success = false;
            unzCloseCurrentFile(zip);
            break;
        }
        if (delegate) {
            delegate->zipArchiveWillUnzipFileAtIndex(currentFileNumber, totalFiles, archivePath, fileInfo);
        }
        // Progress counts compressed bytes, to match the archive's size as the total.
        currentPosition += fileInfo.compressed_size;
        if (delegate) delegate->zipArchiveProgressEvent(currentPosition, totalFileSize);

        const bool isDirectory = zipEntryIsFolder(*name);
        const bool isSymlink = zipEntryIsSymbolicLink(fileInfo.version, fileInfo.external_fa);

        // Refuse names that would put anything outside the destination.
        auto components = zipEntryPathComponents(*name);
        // A name that splits to nothing passes only as a folder entry, which is then the
        // destination itself. A refused entry ends the whole unpacking with an error.
        if (!components || (components->empty() && !isDirectory) || !staysInsideDestination(root, *components)) {
            TWLogWarning("[SSZipArchive] Refusing entry outside the destination: %@", *name);
            unzippingError = unzipError(SSZipArchiveErrorCodeUnsafeEntry,
                                        stringWithFormat("Refusing to unzip entry outside the destination: %@", *name));
            unzCloseCurrentFile(zip);
            break;
        }
        std::string fullPath = root;
        for (const auto& component : *components) fullPath += "/" + component;

        // The record's DOS date and time, also used for the folder dates at the end.
        const Date modDate = dateWithMSDOSFormat(static_cast<std::uint32_t>(fileInfo.dosDate));
        Error folderError;
        // A folder entry makes its own folder, a file entry the folder it goes in.
        bool madeFolder = isDirectory ? fm.createDirectoryAtPath(fullPath, true, &folderError)
                                      : fm.createDirectoryAtPath(stringByDeletingLastPathComponent(fullPath), true,
                                                                 &folderError);
        if (!madeFolder) {
            unzCloseCurrentFile(zip);
            // A file where a folder must go: that entry cannot be written.
            if (folderError.code() == NSFileWriteFileExistsError && delegate &&
                delegate->zipArchiveShouldSkipDamagedEntry(*name, folderError)) {
                skipEntry();
                continue;
            }
            unzippingError = folderError;
            break;
        }
        // Every entry but a link is recorded, files as well as folders; the skips of a blocked or
        // damaged file below pop this record again.
        if (!isSymlink) directoriesModificationDates.push_back({fullPath, modDate});

        struct stat existing {};
        // lstat sees an existing link as itself. An existing folder is made again without harm; an
        // existing file is kept only when overwrite is false.
        if (::lstat(fullPath.c_str(), &existing) == 0 && !isDirectory && !overwrite) {
            // Keep what is there.
            unzCloseCurrentFile(zip);
            ret = unzGoToNextFile(zip);
            continue;
        }

        if (isSymlink) {
            // Links from an archive are never made: one could point anywhere.
            TWLogWarning("[SSZipArchive] Skipping symbolic link entry: %@", *name);
        } else if (!isDirectory) {
            // O_NOFOLLOW refuses to write through a link at the target's own place, and O_TRUNC
            // drops old bytes when overwriting.
            int fd = ::open(fullPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                int err = errno;
                Error openError = targetFileError(
                    err, stringWithFormat("Unknown error opening target file: %@. Errno: %d", fullPath, err));
                unzCloseCurrentFile(zip);
                // A folder where the file must go.
                if (err == EISDIR && delegate && delegate->zipArchiveShouldSkipDamagedEntry(*name, openError)) {
                    directoriesModificationDates.pop_back();
                    skipEntry();
                    continue;
                }
                unzippingError = openError;
                break;
            }
            int readBytes = 0;
            bool written = true;
            std::uint64_t totalBytes = 0;
            // unzReadCurrentFile returns the bytes inflated, 0 at the end of the entry and a
            // negative code on damage.
            while ((readBytes = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
                // Never more than the entry declares.
                if (static_cast<std::uint64_t>(readBytes) > fileInfo.uncompressed_size - totalBytes) {
                    // With 10 bytes declared and 8 written, a read of 5 is more than the 2 left,
                    // and counts as damage.
                    readBytes = UNZ_BADZIPFILE;
                    break;
                }
                if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(readBytes))) {
                    written = false;
                    break;
                }
                totalBytes += static_cast<std::uint64_t>(readBytes);
            }
            // An entry that ends before its declared size is damaged too.
            if (readBytes == 0 && totalBytes != fileInfo.uncompressed_size) readBytes = UNZ_BADZIPFILE;
            if (!written) {
                // errno is taken before close can change it.
                int err = errno;
                unzippingError = unzipError(err, "Failed to write file (check your free space)");
                ::close(fd);
                unzCloseCurrentFile(zip);
                break;
            }
            // A failing close may still report a write error such as a full disk, so it is checked
            // before the file counts as written.
            if (::close(fd) != 0) {
                int err = errno;
                unzippingError = targetFileError(
                    err, stringWithFormat("Unknown error closing target file: %@. Errno: %d", fullPath, err));
                unzCloseCurrentFile(zip);
                break;
            }
            // A damaged entry is an error, not a short or wrong file; a
            // delegate may have it left out instead.
            Error damage;
            if (readBytes < 0) {
                damage = unzipError(readBytes, stringWithFormat("Error reading '%@' in the zipfile", *name));
                unzCloseCurrentFile(zip);
            } else if (int closed = unzCloseCurrentFile(zip); closed != UNZ_OK) {
                damage = unzipError(closed, stringWithFormat("Error closing '%@' in the zipfile", *name));
            }
            if (damage.isSet()) {
                if (delegate && delegate->zipArchiveShouldSkipDamagedEntry(*name, damage)) {
                    ::unlink(fullPath.c_str());
                    directoriesModificationDates.pop_back();
                    skipEntry();
                    continue;
                }
                unzippingError = damage;
                break;
            }
            // A zero DOS date means none was stored, and the file keeps the time it was written.
            if (fileInfo.dosDate != 0 && !fm.setModificationDate(fullPath, modDate)) {
                systemLog("[SSZipArchive] Failed to set attributes - whilst setting modification date");
            }
            if (fileInfo.external_fa > 0xFFFF) {
                // Never set-id or sticky bits; the owner can always read and write.
                auto permissions = static_cast<mode_t>(((fileInfo.external_fa >> 16) & 0777) | 0600);
                if (::chmod(fullPath.c_str(), permissions) != 0) {
                    systemLog("[SSZipArchive] Failed to set attributes - whilst setting permissions");
                }
            }
        }
        // A file entry was closed above; a folder or link entry was opened but never read, so it
        // is closed here.
        if (isSymlink || isDirectory) unzCloseCurrentFile(zip);

        ret = unzGoToNextFile(zip);
        if (delegate) delegate->zipArchiveDidUnzipFileAtIndex(currentFileNumber, totalFiles, archivePath, fileInfo);
        currentFileNumber++;
    } while (ret == UNZ_OK && success);

    // An error value wins over every other outcome, and the recorded dates are then left unset.
    if (unzippingError.isSet()) {
        Error::set(error, unzippingError);
        return false;
    }
    // success still true with ret not at the end of the list means the loop stopped on a failed
    // move to the next entry.
    if (success && ret != UNZ_OK && ret != UNZ_END_OF_LIST_OF_FILE) {
        // A damaged central directory: the rest of the archive cannot be reached.
        Error::set(error, unzipError(ret, stringWithFormat("Error going to next file in zip in '%@'", archivePath)));
        return false;
    }

    // Runs after every entry is written, so later writes into a folder cannot leave it with the
    // time of unpacking.
    for (const auto& record : directoriesModificationDates) {
        Error dateError;
        if (!fm.setModificationDate(record.path, record.modDate, &dateError)) {
            systemLog(stringWithFormat("[SSZipArchive] Set attributes failed for directory: %@.", record.path));
            if (dateError.isSet()) {
                systemLog(stringWithFormat("[SSZipArchive] Error setting directory file modification date attribute: %@",
                                           dateError.localizedDescription()));
            }
        }
    }
    // Progress is reported complete even when unpacking failed.
    if (success && delegate) delegate->zipArchiveDidUnzipArchiveAtPath(archivePath, globalInfo, destination);
    if (delegate) delegate->zipArchiveProgressEvent(totalFileSize, totalFileSize);
    return success;
}

Date SSZipArchive::dateWithMSDOSFormat(std::uint32_t msdosDateTime) {
    // The high 16 bits are the date, the low 16 the time; the year field counts from 1980, and a
    // seconds field of 29 gives 58, so only even seconds are held. Month and day are passed as
    // stored, from 1.
    int year = static_cast<int>((msdosDateTime >> 25) & 0x7F) + 1980;
    int month = static_cast<int>((msdosDateTime >> 21) & 0x0F);
    int day = static_cast<int>((msdosDateTime >> 16) & 0x1F);
    int hour = static_cast<int>((msdosDateTime >> 11) & 0x1F);
    int minute = static_cast<int>((msdosDateTime >> 5) & 0x3F);
    int second = static_cast<int>(msdosDateTime & 0x1F) * 2;
    return Calendar::dateFromComponents(year, month, day, hour, minute, second);
}

// MARK: - Creating

bool SSZipArchive::createZipFileAtPathWithFilesAtPaths(const std::string& path,
                                                       const std::vector<std::string>& filePaths) {
    // The first file that cannot be written stops the writing; the archive is closed either way,
    // with whatever it holds.
    SSZipArchive zipArchive(path);
    if (!zipArchive.open()) return false;
    bool allWritten = true;
    for (const auto& filePath : filePaths) {
        if (!zipArchive.writeFile(filePath)) {
            allWritten = false;
            break;
        }
    }
    bool closed = zipArchive.close();
    return allWritten && closed;
}

bool SSZipArchive::createZipFileAtPathWithContentsOfDirectory(const std::string& path,
                                                              const std::string& directoryPath, int compressionLevel,
                                                              Error* error) {
    // No contents at hand, no stored entries and no list of names.
    return createZipFileAtPathWithContentsOfDirectory(path, directoryPath, compressionLevel, error, {});
}

bool SSZipArchive::createZipFileAtPathWithContentsOfDirectory(
    const std::string& path, const std::string& directoryPath, int compressionLevel, Error* error,
    const std::map<std::string, std::span<const std::uint8_t>>& contentsAtHand, SSZipArchiveStoredEntries* stored,
    std::vector<std::string>* writtenNames) {
    Error::clear(error);
    if (writtenNames) writtenNames->clear();
    std::vector<std::string> relativePaths;
    enumerateDirectory(directoryPath, "", relativePaths);
    // Files, as they stand (links followed): folders get no entries.
    std::vector<std::string> files;
    std::vector<std::optional<struct stat>> fileStats;
    for (const auto& relative : relativePaths) {
        struct stat st {};
        // stat follows links: a link to a file gives an entry with the target's bytes, a link to a
        // folder gives none. A path that cannot be stat'ed stays in the list without attributes
        // and is still tried.
        const bool found = ::stat((directoryPath + "/" + relative).c_str(), &st) == 0;
        if (found && S_ISDIR(st.st_mode)) continue;
        files.push_back(relative);
        fileStats.push_back(found ? std::optional<struct stat>(st) : std::nullopt);
    }
    if (compressionLevel == 0) {
        const Written written = writeLevelZeroArchive(path, directoryPath, files, fileStats, error, contentsAtHand,
                                                      stored, writtenNames);
        // Anything but a need for Zip64 is final; with that need the archive is written again from
        // the start by minizip, with the error and the names reset first.
        if (written != Written::NeedsZip64) return written == Written::Yes;
        Error::clear(error);
        if (writtenNames) writtenNames->clear();
    }

    SSZipArchive zipArchive(path);
    // Each error keeps the system's reason (a full disk, no permission) as
    // its underlying error.
    auto creationError = [&](std::int64_t code, const std::string& description) {
        Error e = twErrorWithDomain(SSZipArchiveCreationErrorDomain, code, description);
        // The system's reason kept by the instance, when it has one.
        if (zipArchive.lastErrno_ != 0) e.setUnderlyingError(posixError(zipArchive.lastErrno_, path));
        return e;
    };
    if (!zipArchive.open()) {
        Error e = creationError(-888, "Error opening new zip file.");
        TWLogWarning("[SSZipArchive] Error opening new zip file at: %@ for zipping: %@. Error: %@", path,
                     directoryPath, e);
        Error::set(error, e);
        return false;
    }
    for (const auto& relative : files) {
        std::string fullPath = directoryPath + "/" + relative;
        // Contents at hand are written in place of the file's bytes; the date and permissions
        // still come from the file.
        const auto atHand = contentsAtHand.find(relative);
        if (!(atHand != contentsAtHand.end()
                  ? zipArchive.writeFileAtPathWithContents(fullPath, relative, atHand->second, compressionLevel)
                  : zipArchive.writeFileAtPath(fullPath, relative, compressionLevel))) {
            Error e = creationError(-999, stringWithFormat("Error writing zip entry: %@.", relative));
            // Closed to release the handle; the error reported is the entry's.
            zipArchive.close();
            Error::set(error, e);
            return false;
        }
        // Names in the order written, so a failure leaves those written before it.
        if (writtenNames) writtenNames->push_back(relative);
    }
    int closeError = zipArchive.closeReturningErrorCode();
    if (closeError != 0) {
        Error::set(error, creationError(closeError, "Error closing zip file."));
        return false;
    }
    return true;
}

SSZipArchive::Written SSZipArchive::writeLevelZeroArchive(
    const std::string& path, const std::string& directoryPath, const std::vector<std::string>& files,
    const std::vector<std::optional<struct stat>>& fileStats, Error* error,
    const std::map<std::string, std::span<const std::uint8_t>>& contentsAtHand, SSZipArchiveStoredEntries* stored,
    std::vector<std::string>* writtenNames) {
    ZipArchiveWriter writer(path);
    // The errors minizip's writing gives, the system's reason underneath.
    auto creationError = [&](std::int64_t code, const std::string& description, int err) {
        Error e = twErrorWithDomain(SSZipArchiveCreationErrorDomain, code, description);
        if (err != 0) e.setUnderlyingError(posixError(err, path));
        return e;
    };
    if (!writer.open()) {
        Error e = creationError(-888, "Error opening new zip file.", writer.lastErrno());
        TWLogWarning("[SSZipArchive] Error opening new zip file at: %@ for zipping: %@. Error: %@", path, directoryPath,
                     e);
        Error::set(error, e);
        return Written::No;
    }
    // A reader's buffer: files are read in large pieces and fed to zlib in
    // the pieces minizip's writing feeds it, so that it makes the same blocks.
    constexpr std::size_t kReadSize = 16 * kZipBufferSize;
    std::unique_ptr<std::uint8_t[]> buffer;
    // Never opened: only its zipInfo is used, which turns a date into the record's fields.
    SSZipArchive dates(path);  // for the entry records' dates
    // The entries written for files, told once the archive is written whole.
    struct FromFile {
        std::string relativePath;
        struct stat st;
        SSZipArchiveStoredEntry written;
    };
    // Passed to the stored entries only after the archive closes, so a failed archive tells them
    // of nothing.
    std::vector<FromFile> fromFiles;
    // The entry just written, for the file as it stood.
    auto rememberWritten = [&](const std::string& relative, const struct stat& st) {
        // entries().back() is the entry just ended, so this must run right after that entry and
        // before the next begins.
        const auto& entry = writer.entries().back();
        // fd -1: the entry lies in the archive being made, not in a file open for copying.
        fromFiles.push_back({relative, st, {-1, entry.offset, entry.size, entry.crc32, entry.length}});
    };
    auto writeEntry = [&](const std::string& relative, const std::optional<struct stat>& seen, int& err) {
        const std::string fullPath = directoryPath + "/" + relative;
        zip_fileinfo info{};
        struct stat st {};
        if (const auto atHand = contentsAtHand.find(relative); atHand != contentsAtHand.end()) {
            // A file with contents at hand is never copied from a stored entry and never
            // remembered as written.
            if (seen) {
                st = *seen;
            } else if (::stat(fullPath.c_str(), &st) != 0) {
                err = errno;
                logUnreadableFile(fullPath, err);
                return false;
            }
            fileAttributes(dates, st, &info);
            const auto& contents = atHand->second;
            if (!writer.beginEntry(relative, info)) return false;
            // In one piece, as minizip is given them (in pieces of what its length holds).
            for (std::size_t at = 0; at < contents.size(); at += UINT_MAX)
                if (!writer.deflate(contents.data() + at, std::min<std::size_t>(contents.size() - at, UINT_MAX)))
                    return false;
            return writer.endEntry();
        }
        // Copying needs the stat taken while listing, so the stored entries can compare it with
        // what they remember.
        if (stored && seen) {
            st = *seen;
            if (auto copy = stored->storedEntryForFile(relative, st)) {
                fileAttributes(dates, st, &info);
                // Copied entries are remembered like written ones; Failed ends the archive;
                // NotAsGiven tells the stored entries, and the entry is then written from the file
                // below.
                switch (writer.copyStoredEntry(relative, info, copy->fd, copy->offset, copy->size, copy->crc32,
                                               copy->length)) {
                    case ZipArchiveWriter::Copy::Copied:
                        rememberWritten(relative, st);
                        return true;
                    case ZipArchiveWriter::Copy::Failed:
                        return false;
                    case ZipArchiveWriter::Copy::NotAsGiven:
                        stored->storedEntryIsNotAsGiven(relative);
                        break;  // written from the file below
                }
            }
        }
        const int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            logUnreadableFile(fullPath, err);
            return false;
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // Attributes from the open file itself; when fstat fails the entry has a zero date and no
        // mode, and is never remembered.
        const bool haveAttributes = ::fstat(fd, &st) == 0;
        if (haveAttributes) fileAttributes(dates, st, &info);
        if (!writer.beginEntry(relative, info)) return false;
        // Allocated on the first file read from disk and reused for the rest.
        if (!buffer) buffer.reset(new std::uint8_t[kReadSize]);
        std::uint64_t read = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.get(), kReadSize);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err = errno;
                return false;
            }
            if (n == 0) break;
            // A full read of 262144 bytes goes in as 16 pieces of 16384.
            for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += kZipBufferSize)
                if (!writer.deflate(buffer.get() + at, std::min<std::size_t>(kZipBufferSize, n - at))) return false;
            read += static_cast<std::uint64_t>(n);
        }
        if (!writer.endEntry()) return false;
        // Told only of a file that stood still while it was read.
        struct stat after {};
        // The bytes read must match the first fstat, and size, inode and modification time must
        // not have moved while reading; otherwise the entry stays in the archive but the stored
        // entries are not told of it.
        if (stored && haveAttributes && ::fstat(fd, &after) == 0 && read == static_cast<std::uint64_t>(st.st_size) &&
            after.st_size == st.st_size && after.st_ino == st.st_ino && after.st_mtim.tv_sec == st.st_mtim.tv_sec &&
            after.st_mtim.tv_nsec == st.st_mtim.tv_nsec)
            rememberWritten(relative, st);
        return true;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& relative = files[i];
        int err = 0;
        if (!writeEntry(relative, fileStats[i], err)) {
            // A failure that needs Zip64 is no error: the caller writes the archive again with
            // minizip.
            if (writer.needsZip64()) return Written::NeedsZip64;
            // A reason met by this code comes first; otherwise the writer's own.
            if (err == 0) err = writer.lastErrno();
            Error::set(error, creationError(-999, stringWithFormat("Error writing zip entry: %@.", relative), err));
            return Written::No;
        }
        if (writtenNames) writtenNames->push_back(relative);
    }
    if (!writer.close()) {
        if (writer.needsZip64()) return Written::NeedsZip64;
        Error::set(error, creationError(ZIP_ERRNO, "Error closing zip file.", writer.lastErrno()));
        return Written::No;
    }
    // Each remembered entry, with the stat of its file as it stood.
    if (stored)
        for (const auto& entry : fromFiles) stored->didWriteEntryForFile(entry.relativePath, entry.st, entry.written);
    return Written::Yes;
}

SSZipArchive::SSZipArchive(std::string path) : path_(std::move(path)) {}

SSZipArchive::~SSZipArchive() {
    if (zip_) zipClose(zip_, nullptr);
}

bool SSZipArchive::open() {
    // A second open fails without touching the open archive.
    if (zip_) return false;
    // errno is cleared first so that a failure minizip reports without setting it leaves
    // lastErrno_ 0, and no underlying error is added.
    errno = 0;
    zip_ = zipOpen(path_.c_str(), APPEND_STATUS_CREATE);
    if (!zip_) lastErrno_ = errno;
    return zip_ != nullptr;
}

bool SSZipArchive::openForAppending() {
    if (zip_) return false;
    errno = 0;
    // Opens an existing archive to add entries after the ones it holds.
    zip_ = zipOpen(path_.c_str(), APPEND_STATUS_ADDINZIP);
    if (!zip_) lastErrno_ = errno;
    return zip_ != nullptr;
}

// The entry is named after the path's last component.
bool SSZipArchive::writeFile(const std::string& path) { return writeFileAtPath(path, std::nullopt); }

bool SSZipArchive::writeFileAtPath(const std::string& path, const std::optional<std::string>& fileName,
                                   int compressionLevel) {
    if (!zip_) return false;
    std::FILE* input = std::fopen(path.c_str(), "r");
    if (!input) {
        lastErrno_ = errno;
        logUnreadableFile(path, errno);
        return false;
    }
    const std::string afileName = fileName.value_or(lastPathComponent(path));

    zip_fileinfo zipInfo{};
    struct stat st {};
    // Without fstat the entry gets no date or mode, and so is not marked as made on Unix.
    if (::fstat(::fileno(input), &st) == 0) fileAttributes(*this, st, &zipInfo);

    int err = openNewEntry(zip_, afileName, zipInfo, compressionLevel);
    if (err != ZIP_OK) {
        systemLog(stringWithFormat("[SSZipArchive] Error writing file to target zip file: %@. Error code: %d, errno: %d",
                                   path, err, errno));
        std::fclose(input);
        return false;
    }
    std::vector<std::uint8_t> buffer(kZipBufferSize);
    bool wroteAll = true;
    // fread may return 0 before an end flag is set; continue goes back to the test, which ends the
    // loop at the end or on an error.
    while (!std::feof(input) && !std::ferror(input)) {
        std::size_t len = std::fread(buffer.data(), 1, buffer.size(), input);
        if (len == 0) continue;
        if (!writeToEntry(buffer.data(), len, path)) {
            wroteAll = false;
            break;
        }
    }
    // Only a read that reached the end with no error counts.
    bool readToEnd = std::feof(input) && !std::ferror(input);
    // EIO when the stream failed without leaving an errno.
    if (std::ferror(input) && lastErrno_ == 0) lastErrno_ = errno ? errno : EIO;
    errno = 0;
    int closeErr = zipCloseFileInZip(zip_);
    // A reason already kept stays; only a failed close with none yet takes errno.
    if (closeErr != ZIP_OK && lastErrno_ == 0) lastErrno_ = errno;
    std::fclose(input);
    return wroteAll && readToEnd && closeErr == ZIP_OK;
}

bool SSZipArchive::writeToEntry(const std::uint8_t* bytes, std::size_t size, const std::string& path) {
    for (std::size_t at = 0; at < size;) {
        // At most UINT_MAX bytes per call, the most minizip's unsigned length holds.
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size - at, UINT_MAX));
        errno = 0;
        const int writeErr = zipWriteInFileInZip(zip_, bytes + at, chunk);
        if (writeErr != ZIP_OK) {
            lastErrno_ = errno;
            systemLog(stringWithFormat(
                "[SSZipArchive] Error writing file to target zip file: %@. Error code: %d, errno: %d", path, writeErr,
                errno));
            return false;
        }
        at += chunk;
    }
    return true;
}

bool SSZipArchive::writeFileAtPathWithContents(const std::string& path, const std::optional<std::string>& fileName,
                                               std::span<const std::uint8_t> contents, int compressionLevel) {
    if (!zip_) return false;
    // The file's date and permissions, as reading it would give them.
    struct stat st {};
    // stat follows links, as opening the file would.
    if (::stat(path.c_str(), &st) != 0) {
        lastErrno_ = errno;
        logUnreadableFile(path, errno);
        return false;
    }
    zip_fileinfo zipInfo{};
    fileAttributes(*this, st, &zipInfo);

    int err = openNewEntry(zip_, fileName.value_or(lastPathComponent(path)), zipInfo, compressionLevel);
    if (err != ZIP_OK) {
        systemLog(stringWithFormat("[SSZipArchive] Error writing file to target zip file: %@. Error code: %d, errno: %d",
                                   path, err, errno));
        return false;
    }
    const bool wroteAll = writeToEntry(contents.data(), contents.size(), path);
    errno = 0;
    int closeErr = zipCloseFileInZip(zip_);
    if (closeErr != ZIP_OK && lastErrno_ == 0) lastErrno_ = errno;
    return wroteAll && closeErr == ZIP_OK;
}

bool SSZipArchive::writeData(const Data& data, const std::string& filename, int compressionLevel) {
    if (!zip_) return false;
    zip_fileinfo zipInfo{};
    // An entry from memory is dated now and carries no mode.
    this->zipInfo(&zipInfo, Date::now());
    int err = openNewEntry(zip_, filename, zipInfo, compressionLevel);
    if (err != ZIP_OK) return false;
    const std::uint8_t* bytes = data.data();
    std::size_t remaining = data.size();
    while (err == ZIP_OK && remaining > 0) {
        auto chunk = static_cast<unsigned>(std::min<std::size_t>(remaining, UINT_MAX));
        err = zipWriteInFileInZip(zip_, bytes, chunk);
        bytes += chunk;
        remaining -= chunk;
    }
    int closeErr = zipCloseFileInZip(zip_);
    return err == ZIP_OK && closeErr == ZIP_OK;
}

void SSZipArchive::zipInfo(zip_fileinfo* info, Date date) {
    Calendar::Components c = Calendar::components(date);
    info->tmz_date.tm_sec = static_cast<uInt>(c.second);
    info->tmz_date.tm_min = static_cast<uInt>(c.minute);
    info->tmz_date.tm_hour = static_cast<uInt>(c.hour);
    info->tmz_date.tm_mday = static_cast<uInt>(c.day);
    // tm_mon counts from 0, the calendar's month from 1.
    info->tmz_date.tm_mon = static_cast<uInt>(c.month - 1);
    info->tmz_date.tm_year = static_cast<uInt>(c.year);
}

bool SSZipArchive::close() {
    int err = closeReturningErrorCode();
    if (err != 0) {
        TWLogWarning("[SSZipArchive] Error closing zip archive. Error: %d", err);
        return false;
    }
    return true;
}

int SSZipArchive::closeReturningErrorCode() {
    errno = 0;
    int err = zipClose(zip_, nullptr);
    if (err != ZIP_OK && lastErrno_ == 0) lastErrno_ = errno;
    // The handle is dropped even when closing failed, so the destructor never closes it again.
    zip_ = nullptr;
    return err;
}

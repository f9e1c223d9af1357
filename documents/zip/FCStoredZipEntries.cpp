/*
 * Remembers where the level-0 (stored) deflate entries of a zip archive lie, so a later zip of the
 * same files can copy their bytes from that archive instead of compressing them again.
 * rememberUnpackedArchive records the entries of an archive just unpacked into a folder, keyed by
 * relative path together with the identity of each unpacked file. rememberWrittenArchive records
 * the entries a Zipping wrote. beginZipping picks a record whose archive identity matches the
 * original contents and keeps that archive open, and storedEntryForFile then offers each unchanged
 * file's bytes from it. A copy that proves wrong makes storedEntryIsNotAsGiven distrust that
 * archive, and every record shared between calls is guarded by lock_.
 */
#include "documents/zip/FCStoredZipEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "documents/zip/StoredDeflateBlocks.h"
#include "documents/zip/ZipEntryPaths.h"
#include "documents/zip/ZipFile.h"
#include "model/TWLogger.h"
#include "platform/foundation/StringUtils.h"

namespace {

constexpr std::size_t kFeedPiece = 16384;

// Whether the block headers read by `headerAt` are the ones deflating
// `length` bytes at level 0 writes, in `size` bytes (StoredDeflateBlocks.h).
template <class ReadHeader>
bool hasStoredLayout(std::uint64_t size, std::uint64_t length, ReadHeader&& headerAt) {
    // A given length has exactly one stored-layout size, so any other compressed size fails before
    // a single header is read.
    if (size != storedDeflate::sizeForLength(length)) return false;
    std::uint64_t at = 0, left = length;
    for (;;) {
        std::uint64_t block = 0;
        // headerForBlock gives the header of the next block and sets block to how many of the
        // remaining bytes it carries; at then moves past header and payload, so the first wrong
        // header ends the walk.
        const storedDeflate::Header expected = storedDeflate::headerForBlock(left, &block);
        storedDeflate::Header header{};
        if (!headerAt(at, header.data()) || header != expected) return false;
        at += storedDeflate::kHeaderSize + block;
        left -= block;
        // An expected header whose first byte is 1 ends the walk, and the walk must then stop
        // exactly at size, so trailing bytes also fail.
        if (expected[0] == 1) return at == size;
    }
}

// Whether this zlib, driven as the zip writer drives it (pieces of 16 KiB in,
// 64 KiB of output at a time, finished with Z_FINISH), writes that layout.
// Tried once, on a few lengths.
bool levelZeroDeflateIsAsExpected() {
    // Computed once, on first use, as a function-local static, so the test runs once per process
    // and every caller shares its answer.
    static const bool expected = [] {
        constexpr std::size_t kWindow = 65536;
        // Covers empty input, one byte, lengths below, at and above the 64 KiB output window, and
        // one well above it.
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{32768}, std::size_t{65536},
                                   std::size_t{70000}, std::size_t{200000}}) {
            std::vector<std::uint8_t> input(length, 0x5A), output, window(kWindow);
            z_stream stream{};
            // -MAX_WBITS asks for raw deflate with no zlib wrapper, which is what a zip entry
            // holds; level 0 only stores.
            if (deflateInit2(&stream, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            stream.next_out = window.data();
            stream.avail_out = kWindow;
            // Appends what deflate wrote into window to output and gives deflate the whole window
            // again.
            auto flush = [&] {
                output.insert(output.end(), window.data(), window.data() + (kWindow - stream.avail_out));
                stream.next_out = window.data();
                stream.avail_out = kWindow;
            };
            bool ok = true;
            for (std::size_t at = 0; at < length && ok; at += kFeedPiece) {
                stream.next_in = input.data() + at;
                stream.avail_in = static_cast<uInt>(std::min(kFeedPiece, length - at));
                while (stream.avail_in > 0 && ok) {
                    if (stream.avail_out == 0) flush();
                    ok = deflate(&stream, Z_NO_FLUSH) == Z_OK;
                }
            }
            // Z_FINISH is repeated while it returns Z_OK, which means output space ran out;
            // Z_STREAM_END stops the loop.
            for (int err = Z_OK; ok && err == Z_OK;) {
                if (stream.avail_out == 0) flush();
                err = deflate(&stream, Z_FINISH);
                ok = err == Z_OK || err == Z_STREAM_END;
            }
            // Takes in the last partial window; deflateEnd frees zlib's state whether the run
            // succeeded or not.
            flush();
            deflateEnd(&stream);
            // The header reader checks bounds against output, so a short stream fails instead of
            // reading past its end.
            if (!ok || !hasStoredLayout(output.size(), length, [&](std::uint64_t at, unsigned char* header) {
                    if (at + storedDeflate::kHeaderSize > output.size()) return false;
                    std::copy_n(output.data() + at, storedDeflate::kHeaderSize, header);
                    return true;
                }))
                return false;
        }
        return true;
    }();
    return expected;
}

// Anything but a regular file gives nullopt, so such archives are never remembered or copied from.
std::optional<FCStoredZipEntries::FileIdentity> identityAt(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FCStoredZipEntries::FileIdentity::of(st);
}

}  // namespace

FCStoredZipEntries::FileIdentity FCStoredZipEntries::FileIdentity::of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec};
}

// Leaves out the change times that of fills in, so a metadata-only change such as new permissions
// does not count as new contents.
bool FCStoredZipEntries::FileIdentity::sameContentsAs(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

bool FCStoredZipEntries::isLevelZeroDeflateOfLength(int fd, std::uint64_t offset, std::uint64_t size,
                                                    std::uint64_t length) {
    // If this zlib does not write the expected layout, no entry counts as stored, which turns off
    // all copying.
    if (!levelZeroDeflateIsAsExpected()) return false;
    return hasStoredLayout(size, length, [&](std::uint64_t at, unsigned char* header) {
        return ::pread(fd, header, storedDeflate::kHeaderSize, static_cast<off_t>(offset + at)) ==
               static_cast<ssize_t>(storedDeflate::kHeaderSize);
    });
}

void FCStoredZipEntries::rememberUnpackedArchive(const std::string& archivePath, const std::string& folderPath,
                                                 const std::set<std::string>& leftOut) {
    {
        std::lock_guard guard(lock_);
        // Drops the old record first, so any early return below leaves no record rather than a
        // stale one.
        unpacked_.reset();
    }
    const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto identity = identityAt(fd);
    if (!identity) return;
    auto entries = std::make_shared<std::map<std::string, Entry>>();
    try {
        ZipFile zip(archivePath, ZipFileModeUnzip);
        unzFile unz = zip.underlying_unzFile();
        for (const auto& info : zip.listFileInZipInfos()) {
            // Left-out names, folders, symlinks and names that give no usable relative path are
            // never copied.
            if (zipEntryIsFolder(info.name()) || info.isSymbolicLink() || leftOut.count(info.name())) continue;
            auto components = zipEntryPathComponents(info.name());
            if (!components || components->empty()) continue;
            const std::string relative = componentsJoinedByString(*components, "/");
            // A later entry of one name is the one on disk: it decides alone.
            entries->erase(relative);
            // Because the erase runs before this check, an unusable later duplicate still cancels
            // an earlier usable entry.
            if (info.crypted() || !zip.goToFileInZip(info)) continue;
            unz_file_info64 raw{};
            int method = 0, level = 0;
            // unzOpenCurrentFile2 with raw set to 1 opens the entry without inflating it, so the
            // stream position is where its compressed bytes start in the archive.
            if (unzGetCurrentFileInfo64(unz, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
                raw.compression_method != Z_DEFLATED || unzOpenCurrentFile2(unz, &method, &level, 1) != UNZ_OK)
                continue;
            const auto offset = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(unz));
            unzCloseCurrentFile(unz);
            if (!isLevelZeroDeflateOfLength(fd, offset, raw.compressed_size, raw.uncompressed_size)) continue;
            struct stat st {};
            // lstat does not follow links, so the unpacked file must itself be a regular file of
            // the entry's length; its identity keys later reuse, so editing it after unpacking
            // stops the copy.
            const std::string path = folderPath + "/" + relative;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                static_cast<std::uint64_t>(st.st_size) != raw.uncompressed_size)
                continue;
            (*entries)[relative] = Entry{FileIdentity::of(st), offset, raw.compressed_size,
                                         static_cast<std::uint32_t>(raw.crc), raw.uncompressed_size};
        }
        zip.close();
    } catch (const ZipException& e) {
        TWLogDebug("Not copying entries of: %@. Error: %@", archivePath, e);
        return;
    }
    // The archive must not have changed while it was looked at.
    const auto after = identityAt(fd);
    // If the archive is gone or changed, the offsets may be wrong, so nothing is kept; an archive
    // distrusted meanwhile is not recorded again either.
    if (!after || !after->sameContentsAs(*identity)) return;
    std::lock_guard guard(lock_);
    if (isDistrusted(*identity)) return;
    unpacked_ = Archive{*identity, std::move(entries)};
}

std::unique_ptr<FCStoredZipEntries::Zipping> FCStoredZipEntries::beginZipping(
    const std::optional<std::string>& originalContentsPath, const std::string& destinationPath) {
    auto zipping = std::unique_ptr<Zipping>(new Zipping());
    zipping->owner_ = this;
    // With no original archive, the Zipping has no source_ and every file is compressed normally.
    if (!originalContentsPath) return zipping;
    std::optional<Archive> unpacked, written;
    {
        std::lock_guard guard(lock_);
        // Copies are taken under the lock; the entry maps are shared, so the rest of the method
        // runs without holding lock_.
        unpacked = unpacked_;
        written = written_;
    }
    if (!unpacked && !written) return zipping;
    const int fd = ::open(originalContentsPath->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return zipping;
    const auto identity = identityAt(fd);
    struct stat destination {};
    // Never from the file being written over.
    const bool writesOverSource = ::stat(destinationPath.c_str(), &destination) == 0 && identity &&
                                  static_cast<std::uint64_t>(destination.st_dev) == identity->device &&
                                  static_cast<std::uint64_t>(destination.st_ino) == identity->inode;
    if (identity && !writesOverSource) {
        // The written record wins over the unpacked one when both match the original's identity.
        if (written && written->identity.sameContentsAs(*identity)) {
            zipping->source_ = written->entries;
        } else if (unpacked && unpacked->identity.sameContentsAs(*identity)) {
            zipping->source_ = unpacked->entries;
        }
    }
    // Only a chosen source keeps fd open; the Zipping then owns it and its destructor closes it.
    if (zipping->source_) {
        zipping->fd_ = fd;
        zipping->sourcePath_ = *originalContentsPath;
        zipping->sourceIdentity_ = *identity;
    } else {
        ::close(fd);
    }
    return zipping;
}

FCStoredZipEntries::Zipping::~Zipping() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<SSZipArchiveStoredEntry> FCStoredZipEntries::Zipping::storedEntryForFile(const std::string& relativePath,
                                                                                       const struct stat& st) {
    if (!source_ || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto found = source_->find(relativePath);
    // The file on disk must match the identity recorded for this path, so a file changed since it
    // was unpacked or zipped is compressed afresh.
    if (found == source_->end() || !(found->second.file == FileIdentity::of(st))) return std::nullopt;
    const Entry& entry = found->second;
    // copied_ counts entries handed out for copying; storedEntryIsNotAsGiven takes one back.
    ++copied_;
    return SSZipArchiveStoredEntry{fd_, entry.offset, entry.size, entry.crc32, entry.length};
}

void FCStoredZipEntries::Zipping::storedEntryIsNotAsGiven(const std::string& relativePath) {
    TWLogWarning(
        "Zip entry %@ of %@ changed since it was written; zipping it from its file and copying nothing more "
        "from that archive.",
        sanitizeUTF8(relativePath), sourcePath_);
    if (copied_ > 0) --copied_;
    // Without source_, storedEntryForFile returns nullopt for the rest of this zipping; distrust
    // also drops the shared records of that archive.
    source_.reset();
    if (owner_) owner_->distrust(sourceIdentity_);
}

void FCStoredZipEntries::Zipping::didWriteEntryForFile(const std::string& relativePath, const struct stat& st,
                                                       const SSZipArchiveStoredEntry& written) {
    if (!S_ISREG(st.st_mode)) return;
    // A later write of the same path replaces the earlier record; rememberWrittenArchive turns
    // these records into the next source.
    zipped_[relativePath] = Entry{FileIdentity::of(st), written.offset, written.size, written.crc32, written.length};
}

void FCStoredZipEntries::rememberWrittenArchive(const Zipping& zipping, const std::string& archivePath) {
    struct stat st {};
    std::lock_guard guard(lock_);
    // The old record goes even when the new archive cannot be stat'ed.
    written_.reset();
    if (::stat(archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Keyed by the new archive's identity, so it is used only while that file keeps the same
    // contents.
    written_ = Archive{FileIdentity::of(st), std::make_shared<const std::map<std::string, Entry>>(zipping.zipped_)};
}

// Linear scan with no locking of its own; each caller shown holds lock_.
bool FCStoredZipEntries::isDistrusted(const FileIdentity& archive) const {
    return std::any_of(distrusted_.begin(), distrusted_.end(),
                       [&](const FileIdentity& other) { return other.sameContentsAs(archive); });
}

void FCStoredZipEntries::distrust(const FileIdentity& archive) {
    std::lock_guard guard(lock_);
    // The identity is added only once, and any held record of that archive is dropped.
    if (!isDistrusted(archive)) distrusted_.push_back(archive);
    if (unpacked_ && unpacked_->identity.sameContentsAs(archive)) unpacked_.reset();
    if (written_ && written_->identity.sameContentsAs(archive)) written_.reset();
}

// Clears both records but keeps the distrusted list, so a distrusted archive stays unused.
void FCStoredZipEntries::forget() {
    std::lock_guard guard(lock_);
    unpacked_.reset();
    written_.reset();
}

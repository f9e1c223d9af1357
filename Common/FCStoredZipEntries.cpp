/*
 * Lets a zip writer copy level-0 deflated entries byte for byte from an earlier archive instead of
 * compressing the files again. rememberUnpackedArchive records, for an archive just unpacked into
 * a folder, each entry whose data are stored deflate blocks, together with the identity of the
 * unpacked file on disk. rememberWrittenArchive records the same for the entries a Zipping saw
 * written. beginZipping picks the record that matches the current source archive and hands out a
 * Zipping holding an open descriptor to it; its storedEntryForFile offers an entry only while the
 * file still has the recorded identity. Both records are shared state guarded by lock_, are
 * replaced as a whole and are read as snapshots.
 */
#include "Common/FCStoredZipEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "Common/ZipEntryPaths.h"
#include "Common/ZipFile.h"
#include "model/TWLogger.h"
#include "platform/foundation/StringUtils.h"

namespace {

// Deflating at level 0, fed in pieces of 16 KiB as the zip writer feeds
// files, writes stored blocks: as many full blocks of 32 KiB as the bytes
// fill, then a last block with the rest (empty when nothing is left). Each
// block is one byte (1 for the last block, else 0), its length and the
// length's complement (little-endian), then the bytes.
constexpr std::uint64_t kStoredBlockSize = 32768;
constexpr std::uint64_t kStoredBlockHeaderSize = 5;
// The self-test feeds pieces of the same size, so its output has the same block breaks as the
// writer's.
constexpr std::size_t kFeedPiece = 16384;

// One header per full block plus one for the last block, so 0 gives 5, 32768 gives 32768 + 10 =
// 32778 (a full block, then an empty last block) and 70000 gives 70000 + 15 = 70015.
std::uint64_t storedDeflateSize(std::uint64_t length) {
    return length + kStoredBlockHeaderSize * (length / kStoredBlockSize + 1);
}

// Whether the block headers read by `headerAt` are the ones the layout above gives.
template <class ReadHeader>
bool hasStoredLayout(std::uint64_t size, std::uint64_t length, ReadHeader&& headerAt) {
    if (size != storedDeflateSize(length)) return false;
    std::uint64_t at = 0, left = length;
    for (;;) {
        // Strictly less: a remainder of exactly 32768 is still a full, non-last block, followed by
        // an empty last block.
        const bool last = left < kStoredBlockSize;
        const auto block = static_cast<unsigned>(last ? left : kStoredBlockSize);
        unsigned char header[kStoredBlockHeaderSize];
        if (!headerAt(at, header)) return false;
        const unsigned len = header[1] | (header[2] << 8);
        const unsigned nlen = header[3] | (header[4] << 8);
        // The complement is masked to 16 bits because ~ on an unsigned also sets the high bits;
        // for a block of 32768, len is 0x8000 and nlen is 0x7FFF.
        if (header[0] != (last ? 1 : 0) || len != block || nlen != (~block & 0xFFFFu)) return false;
        at += kStoredBlockHeaderSize + block;
        left -= block;
        // The walk must end exactly at size, so bytes after the last block are refused.
        if (last) return at == size;
    }
}

// Whether this zlib, driven as the zip writer drives it (pieces of 16 KiB in,
// 64 KiB of output at a time, finished with Z_FINISH), writes that layout.
// Tried once, on a few lengths.
bool levelZeroDeflateIsAsExpected() {
    // A function-local static is initialized once, even with concurrent callers, so every later
    // call returns the stored answer.
    static const bool expected = [] {
        constexpr std::size_t kWindow = 65536;
        // Covers empty input, one byte, exact one- and two-block multiples, and lengths with
        // remainders that span several feed pieces.
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{32768}, std::size_t{65536},
                                   std::size_t{70000}, std::size_t{200000}}) {
            std::vector<std::uint8_t> input(length, 0x5A), output, window(kWindow);
            z_stream stream{};
            // Negative window bits give raw deflate without a zlib header or trailer, which is how
            // zip entries hold it.
            if (deflateInit2(&stream, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            stream.next_out = window.data();
            stream.avail_out = kWindow;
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
                    // The window is emptied only when full, as a writer that collects 64 KiB of
                    // output at a time would do.
                    if (stream.avail_out == 0) flush();
                    ok = deflate(&stream, Z_NO_FLUSH) == Z_OK;
                }
            }
            // Z_FINISH is repeated while it returns Z_OK, since more output remains; Z_STREAM_END
            // ends the loop with ok still true.
            for (int err = Z_OK; ok && err == Z_OK;) {
                if (stream.avail_out == 0) flush();
                err = deflate(&stream, Z_FINISH);
                ok = err == Z_OK || err == Z_STREAM_END;
            }
            flush();
            deflateEnd(&stream);
            // A single failing length makes the whole answer false, which turns off copying for
            // the rest of the process.
            if (!ok || !hasStoredLayout(output.size(), length, [&](std::uint64_t at, unsigned char* header) {
                    if (at + kStoredBlockHeaderSize > output.size()) return false;
                    std::copy_n(output.data() + at, kStoredBlockHeaderSize, header);
                    return true;
                }))
                return false;
        }
        return true;
    }();
    return expected;
}

std::optional<FCStoredZipEntries::FileIdentity> identityAt(int fd) {
    struct stat st {};
    // Only regular files get an identity; a failed fstat or any other file type gives none.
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

// The status-change time is left out, so a change that touches only ctime still counts as the same
// contents.
bool FCStoredZipEntries::FileIdentity::sameContentsAs(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

bool FCStoredZipEntries::isLevelZeroDeflateOfLength(int fd, std::uint64_t offset, std::uint64_t size,
                                                    std::uint64_t length) {
    // If this zlib does not write the expected layout, no entry is treated as copyable.
    if (!levelZeroDeflateIsAsExpected()) return false;
    // pread leaves the descriptor's file position alone; a short read fails the check.
    return hasStoredLayout(size, length, [&](std::uint64_t at, unsigned char* header) {
        return ::pread(fd, header, kStoredBlockHeaderSize, static_cast<off_t>(offset + at)) ==
               static_cast<ssize_t>(kStoredBlockHeaderSize);
    });
}

void FCStoredZipEntries::rememberUnpackedArchive(const std::string& archivePath, const std::string& folderPath,
                                                 const std::set<std::string>& leftOut) {
    {
        // Dropped first, so any early return below leaves no record of an earlier archive.
        std::lock_guard guard(lock_);
        unpacked_.reset();
    }
    const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Closes the descriptor on every return, including the one in the catch block.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Taken before the zip is read, so it can be compared with the identity afterwards.
    const auto identity = identityAt(fd);
    if (!identity) return;
    auto entries = std::make_shared<std::map<std::string, Entry>>();
    try {
        ZipFile zip(archivePath, ZipFileModeUnzip);
        unzFile unz = zip.underlying_unzFile();
        for (const auto& info : zip.listFileInZipInfos()) {
            // Folders, symbolic links and names the caller left out of the unpacking get no
            // record.
            if (zipEntryIsFolder(info.name()) || info.isSymbolicLink() || leftOut.count(info.name())) continue;
            auto components = zipEntryPathComponents(info.name());
            if (!components || components->empty()) continue;
            const std::string relative = componentsJoinedByString(*components, "/");
            // A later entry of one name is the one on disk: it decides alone.
            entries->erase(relative);
            // These skips come after the erase, so an encrypted or unselectable later entry also
            // clears an earlier record of the same name.
            if (info.crypted() || !zip.goToFileInZip(info)) continue;
            unz_file_info64 raw{};
            int method = 0, level = 0;
            // Opening in raw mode (last argument 1) makes the stream position read next the start
            // of the deflate bytes in the archive.
            if (unzGetCurrentFileInfo64(unz, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
                raw.compression_method != Z_DEFLATED || unzOpenCurrentFile2(unz, &method, &level, 1) != UNZ_OK)
                continue;
            const auto offset = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(unz));
            unzCloseCurrentFile(unz);
            if (!isLevelZeroDeflateOfLength(fd, offset, raw.compressed_size, raw.uncompressed_size)) continue;
            struct stat st {};
            const std::string path = folderPath + "/" + relative;
            // lstat does not follow links; the unpacked file must be a regular file of the entry's
            // uncompressed size, and its identity is what later calls compare.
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
    // Only device, inode, size and modification time are compared; any difference discards the
    // whole scan.
    if (!after || !after->sameContentsAs(*identity)) return;
    std::lock_guard guard(lock_);
    unpacked_ = Archive{*identity, std::move(entries)};
}

std::unique_ptr<FCStoredZipEntries::Zipping> FCStoredZipEntries::beginZipping(
    const std::optional<std::string>& originalContentsPath, const std::string& destinationPath) const {
    // On every failure a Zipping without a source is returned, and its storedEntryForFile then
    // declines every file.
    auto zipping = std::unique_ptr<Zipping>(new Zipping());
    if (!originalContentsPath) return zipping;
    std::optional<Archive> unpacked, written;
    {
        std::lock_guard guard(lock_);
        // Copies are taken under the lock; the file work below runs without holding it.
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
    // The written record is tried before the unpacked one, and either is used only if its identity
    // matches the file now at originalContentsPath.
    if (identity && !writesOverSource) {
        if (written && written->identity.sameContentsAs(*identity)) {
            zipping->source_ = written->entries;
        } else if (unpacked && unpacked->identity.sameContentsAs(*identity)) {
            zipping->source_ = unpacked->entries;
        }
    }
    // The descriptor is kept only when there is something to copy from; the Zipping closes it in
    // its destructor.
    if (zipping->source_) {
        zipping->fd_ = fd;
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
    // The file must still have exactly the identity recorded with the entry; otherwise it goes
    // through normal compression.
    if (found == source_->end() || !(found->second.file == FileIdentity::of(st))) return std::nullopt;
    const Entry& entry = found->second;
    ++copied_;
    return SSZipArchiveStoredEntry{fd_, entry.offset, entry.size, entry.crc32, entry.length};
}

void FCStoredZipEntries::Zipping::didWriteEntryForFile(const std::string& relativePath, const struct stat& st,
                                                       const SSZipArchiveStoredEntry& written) {
    if (!S_ISREG(st.st_mode)) return;
    // Keyed by relative path, so a later write of the same path replaces the earlier record.
    zipped_[relativePath] = Entry{FileIdentity::of(st), written.offset, written.size, written.crc32, written.length};
}

void FCStoredZipEntries::rememberWrittenArchive(const Zipping& zipping, const std::string& archivePath) {
    struct stat st {};
    std::lock_guard guard(lock_);
    // Reset first, so a failed stat leaves no record.
    written_.reset();
    if (::stat(archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The map is copied out of the Zipping so that the record outlives it; the identity is that of
    // the finished archive file.
    written_ = Archive{FileIdentity::of(st), std::make_shared<const std::map<std::string, Entry>>(zipping.zipped_)};
}

void FCStoredZipEntries::forget() {
    // Drops both records; the next beginZipping then returns a Zipping without a source.
    std::lock_guard guard(lock_);
    unpacked_.reset();
    written_.reset();
}

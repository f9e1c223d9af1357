#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <minizip/zip.h>

// Writes a new archive byte for byte as minizip writes it for SSZipArchive
// at level 0: each entry deflated at level 0 (its bytes fed to zlib as
// minizip feeds them, zlib's output taken 64 KiB at a time as minizip takes
// it), its local header completed with the CRC-32 and sizes once it is done,
// no extra fields, no comments; then the directory and the end record. The
// archive goes out through one buffer with few system calls, and an entry's
// bytes may instead be copied across as they are stored in another archive,
// checked against the CRC-32 and length given for them as they pass.
//
// It writes no zip64 records: an entry, an offset or a count that would need
// them makes needsZip64() true, and the caller writes the archive with
// minizip instead. Not thread-safe.
class ZipArchiveWriter {
public:
    // What one finished entry holds: where its stored (deflated) bytes lie in
    // the archive, how many there are, their CRC-32 and length uncompressed.
    struct WrittenEntry {
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t crc32 = 0;
        std::uint64_t length = 0;
    };

    explicit ZipArchiveWriter(std::string path);
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Creates the file (replacing one at the path); false with lastErrno().
    bool open();

    // Starts an entry as SSZipArchive's level-0 entries start (the date from
    // the broken-down time in `info`, its attributes, made on Unix when they
    // carry a mode).
    bool beginEntry(const std::string& name, const zip_fileinfo& info);
    // Deflates bytes into the entry as one write of minizip's would.
    bool deflate(const std::uint8_t* bytes, std::size_t length);
    // Finishes the entry begun with beginEntry and filled with deflate.
    bool endEntry();

    // What copyStoredEntry did.
    enum class Copy {
        Copied,
        // The bytes were not the entry they were said to be (their blocks,
        // their CRC-32 or their length are not the ones given), or could not
        // be read to their end: nothing of the entry is in the archive, and
        // the entry can be written again another way.
        NotAsGiven,
        Failed,  // writing failed (lastErrno()), or needsZip64()
    };
    // A whole entry begun as beginEntry begins one, its bytes copied across
    // from `size` bytes at `offset` of the open file `fd`: said to be what
    // deflating at level 0 writes for `length` bytes of CRC-32 `crc32`. The
    // bytes are checked as they pass, so the archive never holds bytes under a
    // CRC-32 they do not have.
    Copy copyStoredEntry(const std::string& name, const zip_fileinfo& info, int fd, std::uint64_t offset,
                         std::uint64_t size, std::uint32_t crc32, std::uint64_t length);

    // Writes the directory and the end record and closes the file.
    bool close();

    // The entries finished so far, in order.
    const std::vector<WrittenEntry>& entries() const { return written_; }
    // The bytes written so far.
    std::uint64_t size() const;
    // The system's reason for the last failure, 0 when there is none.
    int lastErrno() const { return errno_; }
    // Whether the archive would need zip64 records, which this writer does not write.
    bool needsZip64() const { return needsZip64_; }

private:
    struct Output;
    struct Current;
    bool fail(int err);
    bool flushDeflated();
    // Completes the entry's header and adds it to the directory.
    bool recordEntry();

    std::string path_;
    std::unique_ptr<Output> out_;
    std::unique_ptr<Current> current_;
    std::vector<char> directory_;
    std::vector<WrittenEntry> written_;
    int errno_ = 0;
    bool needsZip64_ = false;
};

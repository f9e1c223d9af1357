/*
 * Writes a zip archive itself, byte for byte as minizip does at level 0. Output buffers the
 * archive and writes it at explicit positions, so a local header can be patched or taken back
 * after its entry. Current holds the open entry and a zlib stream that is reused across entries.
 * Calls go open, then per entry either beginEntry/deflate/endEntry or copyStoredEntry, then close.
 * recordEntry completes each header and adds its directory record to directory_ and written_; any
 * field that would overflow sets needsZip64_ instead.
 */
#include "documents/zip/ZipArchiveWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "documents/zip/StoredDeflateBlocks.h"
#include "documents/zip/ZipEntryPaths.h"

namespace {

// minizip's output buffer of an entry: zlib's output is taken this much at a time.
constexpr std::size_t kDeflateWindow = 65536;
// The largest value a 32-bit field holds without zip64 records.
constexpr std::uint64_t kZip64Limit = 0xffffffffu;

// Appends the low `bytes` bytes of value, least significant first: 0x04034b50 with 4 gives 50 4b
// 03 04.
void putLE(std::vector<char>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void putLE(char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The short form of the broken-down date, as minizip works it out.
std::uint64_t dosDateOf(const tm_zip& date) {
    // Years from 1980 on are taken as full years and years from 80 as counted from 1900, so both
    // 2024 and 124 become 44.
    std::uint64_t year = date.tm_year;
    if (year >= 1980) {
        year -= 1980;
    } else if (year >= 80) {
        year -= 80;
    }
    // Months are 0-based, hence the +1, and seconds are halved to the field's 2-second steps. For
    // 5 March 2024 10:30:44 this gives (5 + 32*3 + 512*44) << 16 | (22 + 32*30 + 2048*10).
    return ((date.tm_mday + 32 * (std::uint64_t{date.tm_mon} + 1) + 512 * year) << 16) |
           (date.tm_sec / 2 + 32 * std::uint64_t{date.tm_min} + 2048 * std::uint64_t{date.tm_hour});
}

// pwrite may write fewer bytes than asked, so this loops until all are out, retries on EINTR, and
// keeps any other errno in err.
bool pwriteAll(int fd, const char* bytes, std::size_t length, std::uint64_t at, int& err) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, bytes, length, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        bytes += n;
        at += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The archive's bytes on their way to the file: appended to a buffer that
// goes out when it is full; a header still in the buffer is completed there.
struct ZipArchiveWriter::Output {
    static constexpr std::size_t kCapacity = 256 * 1024;
    int fd = -1;
    std::unique_ptr<char[]> buffer{new char[kCapacity]};
    std::size_t length = 0;
    std::uint64_t bufferStart = 0;  // where the buffer's first byte goes in the file
    // This can run past bufferStart after a rewind to before flushed bytes; finish then cuts the
    // file back.
    std::uint64_t fileEnd = 0;      // how far the file has been written
    int err = 0;

    std::uint64_t position() const { return bufferStart + length; }
    bool flush() {
        // A failed write leaves the buffer and bufferStart as they were.
        if (length > 0 && !pwriteAll(fd, buffer.get(), length, bufferStart, err)) return false;
        bufferStart += length;
        length = 0;
        fileEnd = std::max(fileEnd, bufferStart);
        return true;
    }
    bool append(const void* bytes, std::size_t size) {
        // Bytes that do not fit flush the buffer first, so a piece of kCapacity or more always
        // finds the buffer empty and goes straight to the file at bufferStart.
        if (length + size > kCapacity && !flush()) return false;
        if (size >= kCapacity) {
            if (!pwriteAll(fd, static_cast<const char*>(bytes), size, bufferStart, err)) return false;
            bufferStart += size;
            fileEnd = std::max(fileEnd, bufferStart);
            return true;
        }
        std::memcpy(buffer.get() + length, bytes, size);
        length += size;
        return true;
    }
    // Room at the end of the buffer for up to `want` bytes; commit() takes them.
    char* room(std::size_t want, std::size_t& got) {
        // This flushes only when the buffer is full, so `got` may be less than `want`; nullptr
        // means the flush failed.
        if (length == kCapacity && !flush()) return nullptr;
        got = std::min(want, kCapacity - length);
        return buffer.get() + length;
    }
    void commit(std::size_t size) { length += size; }
    // Takes back what was written from `at` on: what comes next goes there.
    void rewind(std::uint64_t at) {
        // A point still in the buffer only shortens it. An earlier point leaves the flushed bytes
        // in the file, to be written over or cut off by finish.
        if (at >= bufferStart) {
            length = static_cast<std::size_t>(at - bufferStart);
        } else {
            bufferStart = at;
            length = 0;
        }
    }
    // Flushes the buffer and cuts off what was written beyond it and taken back.
    bool finish() {
        if (!flush()) return false;
        // The file is cut only when a rewind left bytes past the buffer's end that nothing wrote
        // over.
        if (fileEnd > bufferStart && ::ftruncate(fd, static_cast<off_t>(bufferStart)) != 0) {
            err = errno;
            return false;
        }
        return true;
    }
    // Overwrites bytes already written.
    bool patch(std::uint64_t at, const char* bytes, std::size_t size) {
        // A header still in the buffer is patched there, before it goes out.
        if (at >= bufferStart) {
            std::memcpy(buffer.get() + (at - bufferStart), bytes, size);
            return true;
        }
        // When the buffer holds part of the range, it is flushed first; otherwise its stale bytes
        // would later overwrite the patch.
        if (at + size > bufferStart && !flush()) return false;
        return pwriteAll(fd, bytes, size, at, err);
    }
};

// The entry being written, and the deflate stream as minizip drives it.
struct ZipArchiveWriter::Current {
    std::string name;
    // headerAt is where the local header starts, dataAt is where the stored bytes start, and
    // written counts the stored bytes.
    std::uint64_t headerAt = 0;
    std::uint64_t dataAt = 0;
    std::uint64_t flag = 0;
    std::uint64_t dosDate = 0;
    std::uint64_t madeBy = 0;
    std::uint64_t internalAttributes = 0;
    std::uint64_t externalAttributes = 0;
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
    std::uint64_t written = 0;  // stored bytes written so far
    bool open = false;
    bool deflating = false;  // the stream was started for this entry

    z_stream stream{};
    bool streamMade = false;
    // zlib's output collects here and goes to the archive only when full, or at the end of the
    // entry.
    std::unique_ptr<std::uint8_t[]> window{new std::uint8_t[kDeflateWindow]};

    ~Current() {
        if (streamMade) deflateEnd(&stream);
    }
    // A fresh stream for the entry (made once, reset after): what minizip's
    // deflateInit2 gives.
    bool startDeflating() {
        if (deflating) return true;
        if (!streamMade) {
            // Level 0 with negative window bits gives raw deflate with no zlib wrapper. Resetting
            // an existing stream instead of making a new one keeps its allocation.
            if (deflateInit2(&stream, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            streamMade = true;
        } else if (deflateReset(&stream) != Z_OK) {
            return false;
        }
        stream.next_out = window.get();
        stream.avail_out = kDeflateWindow;
        deflating = true;
        return true;
    }
    std::size_t inWindow() const { return kDeflateWindow - stream.avail_out; }
};

ZipArchiveWriter::ZipArchiveWriter(std::string path)
    : path_(std::move(path)), out_(std::make_unique<Output>()), current_(std::make_unique<Current>()) {}

ZipArchiveWriter::~ZipArchiveWriter() {
    // A writer never closed leaves its file partly written.
    if (out_->fd >= 0) ::close(out_->fd);
}

bool ZipArchiveWriter::fail(int err) {
    // Only the first reason is kept. Returning false lets callers write `return fail(...)`.
    if (errno_ == 0) errno_ = err;
    return false;
}

bool ZipArchiveWriter::open() {
    if (out_->fd >= 0) return false;
    out_->fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return out_->fd >= 0 || fail(errno);
}

std::uint64_t ZipArchiveWriter::size() const {
    return out_->position();
}

bool ZipArchiveWriter::beginEntry(const std::string& name, const zip_fileinfo& info) {
    Current& c = *current_;
    if (out_->fd < 0 || c.open) return false;
    c.name = name;
    c.headerAt = out_->position();
    c.flag = zipGeneralPurposeFlagForName(name);
    c.dosDate = info.dosDate != 0 ? info.dosDate : dosDateOf(info.tmz_date);
    // External attributes above 16 bits carry a Unix mode, so "made by" is 3 (Unix) << 8 | 20,
    // that is 0x0314; otherwise it is 0.
    c.madeBy = info.external_fa > 0xFFFF ? (3u << 8) | 20u : 0u;
    c.internalAttributes = info.internal_fa;
    c.externalAttributes = info.external_fa;
    c.crc = 0;
    c.length = 0;
    c.written = 0;
    c.deflating = false;
    // This is checked before anything is written: the offset must fit 32 bits and the name length
    // 16 bits. The failure sets needsZip64_ without setting errno_.
    if (c.headerAt >= kZip64Limit || name.size() > 0xFFFF) {
        needsZip64_ = true;
        return false;
    }
    std::vector<char> header;
    header.reserve(30 + name.size());
    // The local header holds signature, version needed 20, flag, method 8, date and time, and
    // three zero fields for CRC-32 and sizes; then name length, extra-field length 0 and the name.
    putLE(header, 0x04034b50, 4);
    putLE(header, 20, 2);
    putLE(header, c.flag, 2);
    putLE(header, Z_DEFLATED, 2);
    putLE(header, c.dosDate, 4);
    putLE(header, 0, 4);  // CRC-32 and sizes: completed when the entry ends
    putLE(header, 0, 4);
    putLE(header, 0, 4);
    putLE(header, name.size(), 2);
    putLE(header, 0, 2);
    header.insert(header.end(), name.begin(), name.end());
    if (!out_->append(header.data(), header.size())) return fail(out_->err);
    // The stored bytes start 30 plus the name's length past the header.
    c.dataAt = out_->position();
    c.open = true;
    return true;
}

bool ZipArchiveWriter::flushDeflated() {
    Current& c = *current_;
    const std::size_t n = c.inWindow();
    // The window is handed on whole or at the entry's end, in the same 64 KiB pieces minizip
    // takes.
    if (n > 0 && !out_->append(c.window.get(), n)) return fail(out_->err);
    c.written += n;
    c.stream.next_out = c.window.get();
    c.stream.avail_out = kDeflateWindow;
    return true;
}

bool ZipArchiveWriter::deflate(const std::uint8_t* bytes, std::size_t length) {
    Current& c = *current_;
    if (!c.open || !c.startDeflating()) return false;
    // What one zipWriteInFileInZip does (its length is an unsigned int).
    if (length > UINT32_MAX) return false;
    c.crc = static_cast<std::uint32_t>(crc32_z(c.crc, bytes, length));
    c.length += length;
    c.stream.next_in = const_cast<Bytef*>(bytes);
    c.stream.avail_in = static_cast<uInt>(length);
    // zlib is called until it has taken all the input; a full window is flushed first, so deflate
    // always has room to write.
    while (c.stream.avail_in > 0) {
        if (c.stream.avail_out == 0 && !flushDeflated()) return false;
        if (::deflate(&c.stream, Z_NO_FLUSH) != Z_OK) return false;
    }
    return true;
}

bool ZipArchiveWriter::endEntry() {
    Current& c = *current_;
    if (!c.open) return false;
    c.open = false;
    // minizip's close of an entry: finish the stream, a window at a time.
    if (!c.startDeflating()) return false;
    c.stream.avail_in = 0;
    // Z_OK means the window filled before the stream ended, so the loop flushes and goes on until
    // Z_STREAM_END.
    for (int err = Z_OK; err == Z_OK;) {
        if (c.stream.avail_out == 0 && !flushDeflated()) return false;
        err = ::deflate(&c.stream, Z_FINISH);
        if (err != Z_OK && err != Z_STREAM_END) return false;
    }
    // Hands on the last, partly filled window.
    if (c.inWindow() > 0 && !flushDeflated()) return false;
    return recordEntry();
}

ZipArchiveWriter::Copy ZipArchiveWriter::copyStoredEntry(const std::string& name, const zip_fileinfo& info, int fd,
                                                         std::uint64_t offset, std::uint64_t size, std::uint32_t crc32,
                                                         std::uint64_t length) {
    if (!beginEntry(name, info)) return Copy::Failed;
    Current& c = *current_;
    StoredDeflateCheck check(length);
    // The bytes are read straight into the output and checked there.
    bool readWhole = true;
    while (size > 0 && !check.failed()) {
        std::size_t room = 0;
        // This asks for all that is left to copy, but gets at most the buffer's free room.
        char* into = out_->room(static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)), room);
        if (!into) {
            c.open = false;
            fail(out_->err);
            return Copy::Failed;
        }
        const ssize_t n = ::pread(fd, into, room, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A read error or an early end of the other file makes the entry NotAsGiven rather than
        // Failed.
        if (n <= 0) {
            readWhole = false;
            break;
        }
        // The bytes are checked in the buffer before they are committed; a failed check still
        // commits them, and the rewind below takes them back.
        check.pass(reinterpret_cast<const unsigned char*>(into), static_cast<std::size_t>(n));
        out_->commit(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::uint64_t>(n);
        c.written += static_cast<std::uint64_t>(n);
    }
    if (!readWhole || !check.holds(crc32)) {
        c.open = false;
        // Taking back from headerAt also removes the header, so the next entry starts where this
        // one would have.
        out_->rewind(c.headerAt);
        return Copy::NotAsGiven;
    }
    c.open = false;
    // The given CRC-32 and length are taken only after check.holds confirmed them against the
    // bytes copied.
    c.crc = crc32;
    c.length = length;
    return recordEntry() ? Copy::Copied : Copy::Failed;
}

bool ZipArchiveWriter::recordEntry() {
    Current& c = *current_;
    // Values from 0xffffffff up need zip64 records, which this writer does not write.
    if (c.written >= kZip64Limit || c.length >= kZip64Limit) {
        needsZip64_ = true;
        return false;
    }
    char sizes[12];
    putLE(sizes, c.crc, 4);
    putLE(sizes + 4, c.written, 4);
    putLE(sizes + 8, c.length, 4);
    // The CRC-32 and both sizes start 14 bytes into the local header, after the signature,
    // version, flag, method and date.
    if (!out_->patch(c.headerAt + 14, sizes, sizeof sizes)) return fail(out_->err);

    // The central directory record is built in memory and written only at close, pointing back to
    // headerAt.
    putLE(directory_, 0x02014b50, 4);
    putLE(directory_, c.madeBy, 2);
    putLE(directory_, 20, 2);
    putLE(directory_, c.flag, 2);
    putLE(directory_, Z_DEFLATED, 2);
    putLE(directory_, c.dosDate, 4);
    putLE(directory_, c.crc, 4);
    putLE(directory_, c.written, 4);
    putLE(directory_, c.length, 4);
    putLE(directory_, c.name.size(), 2);
    putLE(directory_, 0, 2);  // extra field
    putLE(directory_, 0, 2);  // comment
    putLE(directory_, 0, 2);  // disk
    putLE(directory_, c.internalAttributes, 2);
    putLE(directory_, c.externalAttributes, 4);
    putLE(directory_, c.headerAt, 4);
    directory_.insert(directory_.end(), c.name.begin(), c.name.end());
    // The offset recorded is dataAt, the stored bytes, not the header.
    written_.push_back({c.name, c.dataAt, c.written, c.crc, c.length});
    return true;
}

bool ZipArchiveWriter::close() {
    if (out_->fd < 0 || current_->open) return false;
    const std::uint64_t directoryAt = out_->position();
    // The entry counts are 16-bit and the offsets 32-bit. This is checked before the end record is
    // added, so directory_ is left unchanged.
    if (directoryAt >= kZip64Limit || written_.size() >= 0xFFFF || directory_.size() >= kZip64Limit) {
        needsZip64_ = true;
        return false;
    }
    const std::uint64_t directorySize = directory_.size();
    // The end record holds disk numbers 0, the entry count twice (this disk and total), the
    // directory's size and offset, and a comment length of 0.
    putLE(directory_, 0x06054b50, 4);
    putLE(directory_, 0, 2);
    putLE(directory_, 0, 2);
    putLE(directory_, written_.size(), 2);
    putLE(directory_, written_.size(), 2);
    putLE(directory_, directorySize, 4);
    putLE(directory_, directoryAt, 4);
    putLE(directory_, 0, 2);
    // finish also cuts off bytes that a rewind took back after they had been flushed.
    const bool wrote = out_->append(directory_.data(), directory_.size()) && out_->finish();
    const int fd = out_->fd;
    // fd is cleared before closing so the destructor never closes it again, whether the write
    // succeeded or not.
    out_->fd = -1;
    if (!wrote) {
        ::close(fd);
        return fail(out_->err);
    }
    return ::close(fd) == 0 || fail(errno);
}

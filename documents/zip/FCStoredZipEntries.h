#pragma once

// The entries of the archives a document's cache folder was unpacked from or
// last zipped into, so that a save copies an unchanged file's entry across
// from the archive it names as its original contents instead of reading and
// deflating the file again.
//
// A file has an entry to copy when it is still the file that was unpacked
// from that entry or zipped into it (the same device, inode, size,
// modification and change times), the archive is still the one it was (the
// same device, inode, size and modification time: putting a saved archive in
// its place keeps them), and the entry's bytes are stored blocks as deflating
// at level 0 writes them. Everything else is read and deflated as before: the
// new archive is the same, byte for byte, either way.
//
// All of that says only that the bytes are likely the same: something outside
// may rewrite an archive in place and keep its size and times. So the zip
// writer checks each copied entry's bytes as they pass against the CRC-32
// remembered for them; an entry that fails is written from its file, and the
// archive it came from is never copied from again by this instance. An entry
// that failed its check when the archive was unpacked was left out, and is
// never remembered.
//
// Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "documents/zip/SSZipArchive.h"

class FCStoredZipEntries {
public:
    // What tells a file from another and from its own earlier state.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
        static FileIdentity of(const struct stat& st);
        // The same file, unchanged, as far as its contents go (the change time,
        // which moving the file also sets, left aside).
        bool sameContentsAs(const FileIdentity& other) const;
    };

    struct Entry {
        FileIdentity file;  // the file of the folder the entry holds
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t crc32 = 0;
        std::uint64_t length = 0;
    };

    // After the archive was unpacked into the folder (and checked): each of
    // its entries unpacked as a regular file (not one of `leftOut`).
    void rememberUnpackedArchive(const std::string& archivePath, const std::string& folderPath,
                                 const std::set<std::string>& leftOut);

    // One zipping of the folder: entries are copied from the archive at
    // `originalContentsPath` when it is one remembered and unchanged, and not
    // the file being written.
    class Zipping : public SSZipArchiveStoredEntries {
    public:
        ~Zipping() override;
        std::optional<SSZipArchiveStoredEntry> storedEntryForFile(const std::string& relativePath,
                                                                  const struct stat& st) override;
        void storedEntryIsNotAsGiven(const std::string& relativePath) override;
        void didWriteEntryForFile(const std::string& relativePath, const struct stat& st,
                                  const SSZipArchiveStoredEntry& written) override;
        std::size_t copiedEntries() const { return copied_; }

    private:
        friend class FCStoredZipEntries;
        FCStoredZipEntries* owner_ = nullptr;
        std::string sourcePath_;
        FileIdentity sourceIdentity_;
        int fd_ = -1;
        std::shared_ptr<const std::map<std::string, Entry>> source_;
        std::map<std::string, Entry> zipped_;
        std::size_t copied_ = 0;
    };
    std::unique_ptr<Zipping> beginZipping(const std::optional<std::string>& originalContentsPath,
                                          const std::string& destinationPath);
    // After the zipping wrote the archive whole: what it holds.
    void rememberWrittenArchive(const Zipping& zipping, const std::string& archivePath);

    // Forgets every archive (the folder is gone). The archives found not to
    // be what they were stay distrusted.
    void forget();

    // Whether `size` bytes at `offset` of the file are the stored blocks that
    // deflating `length` bytes at level 0 writes, as the zip writer feeds zlib.
    static bool isLevelZeroDeflateOfLength(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t length);

private:
    struct Archive {
        FileIdentity identity;
        std::shared_ptr<const std::map<std::string, Entry>> entries;  // by path below the folder
    };
    // Whether the archive was found not to hold what was remembered of it. Called locked.
    bool isDistrusted(const FileIdentity& archive) const;
    // Copies nothing from the archive from now on.
    void distrust(const FileIdentity& archive);

    mutable std::mutex lock_;
    std::optional<Archive> unpacked_;
    std::optional<Archive> written_;
    std::vector<FileIdentity> distrusted_;
};

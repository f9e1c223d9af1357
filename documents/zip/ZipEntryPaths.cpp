/*
 * Judges the names and attributes of zip entries. It tests for folders and Unix links, splits a
 * name into path components while refusing ones that escape, and picks the UTF-8 flag for new
 * names. It also decides which entries a deck reader skips and how much an archive may unpack to.
 * zipEntryReasonToSkip runs its checks in a fixed order (encoding, name length, depth and
 * component length, encryption, declared size), and the first one that fails gives the reason.
 */
#include "documents/zip/ZipEntryPaths.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"

bool zipEntryIsFolder(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool zipEntryIsSymbolicLink(std::uint64_t versionMadeBy, std::uint64_t externalAttributes) {
    // The upper byte of versionMadeBy is the host system, and 3 means Unix. The top four bits of
    // the mode in the upper 16 bits, 0xA, are the link file type.
    return (versionMadeBy >> 8) == 3 && (externalAttributes & 0xF0000000u) == 0xA0000000u;
}

std::optional<std::vector<std::string>> zipEntryPathComponents(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
    std::vector<std::string> components;
    std::size_t start = 0;
    // The `<=` takes the part after the last separator. For "a/b", start goes 0, 2, 4 and yields
    // "a" and "b". An empty name yields one empty part, which is dropped, so the result is an
    // empty vector.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") components.emplace_back(part);
        start = end + 1;
    }
    return components;
}

unsigned long zipGeneralPurposeFlagForName(std::string_view name) {
    for (unsigned char c : name)
        if (c >= 0x80) return 1ul << 11;
    return 0;
}

bool zipEntryDeclaredLengthIsPlausible(const ZipEntryFacts& entry, std::uint64_t archiveSize) {
    if (entry.size > archiveSize) return false;
    if (entry.stored) return entry.length <= entry.size;  // an encrypted one carries a header
    // A 10-byte deflated entry may declare at most 10 * 1032 + 1024 = 11344 bytes.
    return entry.length <= entry.size * kZipMaxDeflateRatio + 1024;
}

std::optional<std::string> zipEntryReasonToSkip(const ZipEntryFacts& entry, std::uint64_t archiveSize) {
    if (!isValidUTF8(entry.name)) return std::string("its name is not UTF-8");
    if (entry.name.size() > kZipMaxEntryNameLength)
        return stringWithFormat("its name is longer than %lu bytes", static_cast<unsigned long>(kZipMaxEntryNameLength));
    if (auto components = zipEntryPathComponents(entry.name)) {
        if (components->size() > kZipMaxEntryDepth)
            return stringWithFormat("it lies more than %lu folders deep", static_cast<unsigned long>(kZipMaxEntryDepth));
        for (const auto& component : *components)
            if (component.size() > kZipMaxEntryComponentLength)
                return stringWithFormat("a part of its name is longer than %lu bytes",
                                        static_cast<unsigned long>(kZipMaxEntryComponentLength));
    }
    if (entry.encrypted) return std::string("it is encrypted");
    if (!zipEntryDeclaredLengthIsPlausible(entry, archiveSize))
        return stringWithFormat("its declared size of %llu bytes exceeds what the archive holds",
                                static_cast<unsigned long long>(entry.length));
    return std::nullopt;
}

std::uint64_t zipMaxUnpackedTotalForArchiveOfSize(std::uint64_t archiveSize) {
    constexpr std::uint64_t kRatio = 100;
    constexpr std::uint64_t kSlack = 16ull << 20;
    // The cap is checked before multiplying so the product cannot overflow. For example, 1 MiB
    // gives 100 MiB + 16 MiB = 116 MiB.
    if (archiveSize > (kZipMaxUnpackedTotal - kSlack) / kRatio) return kZipMaxUnpackedTotal;
    return archiveSize * kRatio + kSlack;
}

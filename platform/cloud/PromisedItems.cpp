/*
 * Stands in for cloud downloads with a hidden placeholder beside each item, ".<name>.icloud" in
 * the item's folder: an item that is not on the device exists only as that placeholder.
 * Downloading renames the placeholder to the item's path, and evicting renames the item back to
 * it. A process-wide Downloads record, guarded by its mutex, holds the paths of downloads that
 * were started while downloads do not finish at once. isDownloading reports those marks, and
 * resource values come from whichever of the item and its placeholder exists.
 */
#include "platform/cloud/PromisedItems.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileThumbnails.h"
#include "platform/foundation/URLResourceValues.h"

namespace {

// Placeholder names are "." + the item's name + this suffix, in the item's own folder;
// itemNameForPlaceholderName reverses that.
constexpr std::string_view kPlaceholderSuffix = ".icloud";

// atOnce decides whether startDownloading finishes the move itself or only marks the path pending.
// pending holds paths in itemPath's form, so a URL with or without a trailing "/" finds the same
// mark.
struct Downloads {
    std::mutex mutex;
    bool atOnce = true;
    std::set<std::string> pending;  // paths of the items
};

Downloads& downloads() {
    // Allocated once and never deleted, so it stays usable during static destruction.
    static Downloads* d = new Downloads;
    return *d;
}

// The item's path without a trailing "/" (a package's URL may carry one).
std::string itemPath(const URL& url) {
    // Only trailing slashes are removed, and a lone "/" stays: "/a/Doc.pkg//" gives "/a/Doc.pkg".
    std::string path = url.path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool exists(const std::string& path, struct stat* st = nullptr) {
    struct stat local;
    // Uses lstat, so a symbolic link counts as present even when its target is missing.
    return ::lstat(path.c_str(), st ? st : &local) == 0;
}

Error noSuchFile(const std::string& path) {
    return fileError(ENOENT, path, true);
}

bool rename(const std::string& from, const std::string& to, Error* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    Error::set(error, fileError(errno, from, false));
    return false;
}

// Brings a promised item to the device; the pending mark goes either way, and
// only once the item is in place: a waiter that sees the download over must
// find the item there when it succeeded.
bool download(const URL& url, Error* error) {
    const std::string path = itemPath(url);
    // The mark is erased only after the rename below has run, so isDownloading stays true until
    // the item is in place or the attempt has failed.
    const auto finished = [&](bool ok) {
        std::lock_guard lock(downloads().mutex);
        downloads().pending.erase(path);
        return ok;
    };
    if (exists(path)) return finished(true);
    const std::string placeholder = PromisedItems::placeholderURLForItemAtURL(url).path();
    if (!exists(placeholder)) {
        Error::set(error, noSuchFile(path));
        return finished(false);
    }
    return finished(rename(placeholder, path, error));
}

// The item's own path, or its placeholder's when only that exists.
std::optional<std::string> existingPath(const URL& url, struct stat* st, Error* error) {
    const std::string path = itemPath(url);
    // The item wins over the placeholder when both exist, and st is filled from the one returned,
    // so an evicted item reports the placeholder's status.
    if (exists(path, st)) return path;
    std::string placeholder = PromisedItems::placeholderURLForItemAtURL(url).path();
    if (exists(placeholder, st)) return placeholder;
    Error::set(error, noSuchFile(path));
    return std::nullopt;
}

}  // namespace

namespace PromisedItems {

URL placeholderURLForItemAtURL(const URL& url) {
    const URL item = URL::fileURLWithPath(itemPath(url));
    // For example, "/a/b/Doc.pkg/" becomes "/a/b/.Doc.pkg.icloud", in the same folder as the item.
    return item.URLByDeletingLastPathComponent().URLByAppendingPathComponent("." + item.lastPathComponent() +
                                                                             std::string(kPlaceholderSuffix));
}

std::optional<std::string> itemNameForPlaceholderName(const std::string& name) {
    // The name must start with "." and keep at least one character between that dot and the
    // suffix: ".x.icloud" (9 characters) passes, while "..icloud" (8) is rejected.
    if (name.size() <= 1 + kPlaceholderSuffix.size() || name[0] != '.') return std::nullopt;
    if (name.compare(name.size() - kPlaceholderSuffix.size(), kPlaceholderSuffix.size(), kPlaceholderSuffix) != 0) {
        return std::nullopt;
    }
    std::string item = name.substr(1, name.size() - 1 - kPlaceholderSuffix.size());
    if (item.empty() || item == "." || item == "..") return std::nullopt;
    return item;
}

bool checkPromisedItemIsReachable(const URL& url, Error* error) {
    Error::clear(error);
    const std::string path = itemPath(url);
    // Either form counts, so an evicted item is still reachable through its placeholder.
    if (exists(path) || exists(placeholderURLForItemAtURL(url).path())) return true;
    Error::set(error, noSuchFile(path));
    return false;
}

bool isDownloaded(const URL& url) {
    return exists(itemPath(url));
}

bool isDownloading(const URL& url) {
    std::lock_guard lock(downloads().mutex);
    return downloads().pending.count(itemPath(url)) > 0;
}

bool evictUbiquitousItemAtURL(const URL& url, Error* error) {
    Error::clear(error);
    const std::string path = itemPath(url);
    {
        std::lock_guard lock(downloads().mutex);
        // The mark goes before anything else, even when the eviction then fails.
        downloads().pending.erase(path);
    }
    const std::string placeholder = placeholderURLForItemAtURL(url).path();
    if (!exists(path)) {
        if (exists(placeholder)) return true;
        Error::set(error, noSuchFile(path));
        return false;
    }
    return rename(path, placeholder, error);
}

bool startDownloadingUbiquitousItemAtURL(const URL& url, Error* error) {
    Error::clear(error);
    const std::string path = itemPath(url);
    if (exists(path)) return true;
    if (!exists(placeholderURLForItemAtURL(url).path())) {
        Error::set(error, noSuchFile(path));
        return false;
    }
    {
        std::lock_guard lock(downloads().mutex);
        // In deferred mode the placeholder stays and the path is only marked, until
        // finishDownloading moves it. The lock is released before download, which takes it again.
        if (!downloads().atOnce) {
            downloads().pending.insert(path);
            return true;
        }
    }
    return download(url, error);
}

bool finishDownloading(const URL& url, Error* error) {
    // Needs no earlier startDownloading; it moves the placeholder and clears any mark.
    Error::clear(error);
    return download(url, error);
}

void setDownloadsFinishAtOnce(bool atOnce) {
    std::lock_guard lock(downloads().mutex);
    downloads().atOnce = atOnce;
}

std::optional<ResourceValues> promisedItemResourceValues(const URL& url, Error* error) {
    Error::clear(error);
    const std::string path = itemPath(url);
    struct stat st;
    auto found = existingPath(url, &st, error);
    if (!found) return std::nullopt;
    // The identifier is read from the path actually found, placeholder included, and the call
    // fails without one.
    auto identifier = documentIdentifierOfItemAtPath(*found, error);
    if (!identifier) return std::nullopt;
    ResourceValues values;
    values.documentIdentifier = *identifier;
    // Seconds and nanoseconds are joined into one value: tv_sec 10 and tv_nsec 250000000 give
    // 10.25.
    values.contentModificationDate = Date::fromTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                                                     static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
    values.isDirectory = S_ISDIR(st.st_mode);
    // A folder (package) reports size 0 here, but no value at all through
    // promisedItemResourceValueForKey.
    values.fileSize = values.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    // The thumbnail is asked of the item's own path, even when only the placeholder was found.
    values.thumbnail1024PNG = FileThumbnails::thumbnailDataForFileAtURL(URL::fileURLWithPath(path));
    return values;
}

std::optional<Value> promisedItemResourceValueForKey(const URL& url, const std::string& key, Error* error) {
    Error::clear(error);
    const std::string path = itemPath(url);
    struct stat st;
    auto found = existingPath(url, &st, error);
    if (!found) return std::nullopt;
    if (key == URLDocumentIdentifierKey) {
        auto identifier = documentIdentifierOfItemAtPath(*found, error);
        return identifier ? std::optional<Value>(Value(*identifier)) : std::nullopt;
    }
    if (key == URLFileSizeKey) return S_ISDIR(st.st_mode) ? Value() : Value(static_cast<std::int64_t>(st.st_size));
    if (key == URLContentModificationDateKey)
        return Value(Date::fromTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                                     static_cast<double>(st.st_mtim.tv_nsec) / 1e9));
    if (key == DocumentThumbnailDictionaryKey) {
        auto png = FileThumbnails::thumbnailDataForFileAtURL(URL::fileURLWithPath(path));
        if (!png) return Value();
        return Value::dictionary({{DocumentThumbnail1024x1024SizeKey, Value(std::move(*png))}});
    }
    // Unknown keys give an empty Value, as do a folder's size and a missing thumbnail; nullopt
    // only means that the item or its identifier was not found.
    return Value();
}

bool setUbiquitous(bool ubiquitous, const URL& itemURL, const URL& destinationURL, Error* error) {
    Error::clear(error);
    const std::string from = itemPath(itemURL);
    const std::string to = itemPath(destinationURL);
    const std::string root = UbiquityContainer::containersRoot();
    // A path counts only when strictly below the root: with root "/r", "/r/A" is inside, while
    // "/r" and "/rx/A" are not. An empty root puts nothing inside.
    auto inContainers = [&root](const std::string& path) {
        return !root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
               path[root.size()] == '/';
    };
    if (!exists(from)) {
        Error::set(error, noSuchFile(from));
        return false;
    }
    // Moving in (ubiquitous true) needs the source outside and the destination inside; moving out
    // needs the reverse.
    if (inContainers(from) == ubiquitous || inContainers(to) != ubiquitous) {
        Error::set(error,
                   Error(NSCocoaErrorDomain, 4,
                         Value::dictionary({{NSLocalizedDescriptionKey, Value("The item cannot be moved there.")}})));
        return false;
    }
    // A destination taken by an item or by its placeholder counts as occupied, so a move cannot
    // land over an evicted item.
    if (exists(to) || exists(placeholderURLForItemAtURL(destinationURL).path())) {
        Error::set(error, fileError(EEXIST, to, false));
        return false;
    }
    {
        std::lock_guard lock(downloads().mutex);
        downloads().pending.erase(from);
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) {
        Error::set(error, fileError(errno, from, false));
        return false;
    }
    // Another file system: copy, which keeps the document's identifier, then
    // remove the original.
    Error copyError;
    if (!FileManager::defaultManager().copyItemAtPath(from, to, &copyError)) {
        Error::set(error, copyError);
        return false;
    }
    carryDocumentIdentifier(URL::fileURLWithPath(from), URL::fileURLWithPath(to));
    FileManager::defaultManager().removeItemAtPath(from);
    return true;
}

}  // namespace PromisedItems

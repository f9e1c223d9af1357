/*
 * Keeps earlier versions of a file in a hidden folder beside it, ".<name>.versions". The folder's
 * Info.plist lists each version's identifier, kind, date, name, computer and resolved flag, and
 * its <identifier>/<name> subfolders hold the contents. Each read-modify-write of that list goes
 * through readInfo and writeInfo under storeMutex, and versionFromEntry turns a stored entry into
 * a FileVersion. FileVersions::addVersion and keepVersionReplacedBySave add entries, thinVersions
 * prunes them, and replaceItemAtURL, setResolved and removeOtherVersionsOfItemAtURL change them. A
 * failure hook, when set, can make chosen operations fail with a given error before they touch
 * anything.
 */
#include "platform/cloud/FileVersion.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <mutex>

#include "platform/cloud/PromisedItems.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"

namespace {

constexpr const char* kInfoFileName = "Info.plist";

// A single lock for every item's list. It is held across each read and write so that concurrent
// changes do not lose each other's entries.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

// The hook sits behind a shared_ptr so failure can copy it under hookMutex and call it unlocked;
// replacing the hook meanwhile does not destroy the one being called.
std::shared_ptr<FileVersions::FailureHook>& hookSlot() {
    static std::shared_ptr<FileVersions::FailureHook> hook;
    return hook;
}

// With no hook, or a hook that returns nullopt, the operation goes ahead.
std::optional<Error> failure(FileVersions::Operation operation, const URL& itemURL) {
    std::shared_ptr<FileVersions::FailureHook> hook;
    {
        std::lock_guard lock(hookMutex());
        hook = hookSlot();
    }
    if (!hook) return std::nullopt;
    return (*hook)(operation, itemURL);
}

// The item's path without a trailing "/" (a package's URL may carry one).
std::string itemPathOf(const URL& url) {
    // lexically_normal resolves "." and ".." without touching the disk but keeps a trailing
    // separator, which the loop strips, stopping before the root "/" itself. Example:
    // "/a/Doc.pages/" becomes "/a/Doc.pages".
    std::string path = std::filesystem::path(url.path()).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string itemName(const std::string& itemPath) {
    return std::filesystem::path(itemPath).filename().string();
}

std::string versionsFolder(const std::string& itemPath) {
    // Example: "/a/Doc.txt" gives "/a/.Doc.txt.versions"; the leading dot hides the folder beside
    // the item.
    return (std::filesystem::path(itemPath).parent_path() / ("." + itemName(itemPath) + ".versions")).string();
}

std::string contentsPath(const std::string& itemPath, const std::string& identifier) {
    // Example: version X of "/a/Doc.txt" is stored at "/a/.Doc.txt.versions/X/Doc.txt", keeping
    // the item's own name.
    return versionsFolder(itemPath) + "/" + identifier + "/" + itemName(itemPath);
}

const char* kindName(FileVersion::Kind kind) {
    switch (kind) {
        case FileVersion::Kind::Current:
            return "current";
        case FileVersion::Kind::Other:
            return "other";
        case FileVersion::Kind::NonLocal:
            return "nonlocal";
        case FileVersion::Kind::Conflict:
            return "conflict";
    }
    // Reached only for a value outside the enumerators.
    return "other";
}

// Any other name, "current" included, reads back as Other; addVersion never stores Current.
FileVersion::Kind kindFromName(const std::string& name) {
    if (name == "nonlocal") return FileVersion::Kind::NonLocal;
    if (name == "conflict") return FileVersion::Kind::Conflict;
    return FileVersion::Kind::Other;
}

// The stored list of one item: { "current": {...}, "versions": [ {...} ] }.
// Callers hold storeMutex().
Value readInfo(const std::string& itemPath) {
    // A missing, unreadable or non-dictionary file gives an empty list instead of an error, so the
    // next write starts afresh.
    auto data = FileManager::defaultManager().contentsAtPath(versionsFolder(itemPath) + "/" + kInfoFileName);
    if (data) {
        if (auto value = PropertyList::valueFromData(*data); value && value->isDictionary()) return *value;
    }
    return Value::dictionary({{"versions", Value::array()}});
}

// Creates the versions folder when needed and writes a binary property list. Returns false with
// error set by whichever step failed.
bool writeInfo(const std::string& itemPath, const Value& info, Error* error) {
    auto& fm = FileManager::defaultManager();
    const std::string folder = versionsFolder(itemPath);
    if (!fm.createDirectoryAtPath(folder, true, error)) return false;
    auto data = PropertyList::dataFromValue(info, PropertyList::Format::Binary, error);
    if (!data) return false;
    return fm.createFileAtPath(folder + "/" + kInfoFileName, *data, error);
}

std::optional<std::string> optionalString(const Value& entry, const char* key) {
    if (const Value* v = entry.find(key); v && v->asString()) return *v->asString();
    return std::nullopt;
}

// hasLocalContents comes from whether the contents file exists now, not from the stored kind, so
// an entry without a file reads as non-local.
std::shared_ptr<FileVersion> versionFromEntry(const std::string& itemPath, const Value& entry) {
    const std::string identifier = optionalString(entry, "id").value_or("");
    const std::string path = contentsPath(itemPath, identifier);
    std::optional<Date> date;
    if (const Value* v = entry.find("date"); v && v->asDate()) date = *v->asDate();
    bool resolved = false;
    if (const Value* v = entry.find("resolved"); v && v->isBool()) resolved = v->boolValue();
    return std::make_shared<FileVersion>(kindFromName(optionalString(entry, "kind").value_or("other")), itemPath,
                                         identifier, URL::fileURLWithPath(path), date, optionalString(entry, "name"),
                                         optionalString(entry, "computer"),
                                         FileManager::defaultManager().fileExistsAtPath(path), resolved);
}

template <class Keep>
std::vector<std::shared_ptr<FileVersion>> listVersions(const URL& url, Keep keep) {
    const std::string itemPath = itemPathOf(url);
    std::lock_guard lock(storeMutex());
    std::vector<std::shared_ptr<FileVersion>> versions;
    const Value info = readInfo(itemPath);
    if (const Value* list = info.find("versions"); list && list->asArray()) {
        for (const Value& entry : *list->asArray()) {
            auto version = versionFromEntry(itemPath, entry);
            if (keep(*version)) versions.push_back(std::move(version));
        }
    }
    return versions;
}

// Drops the entry of the identifier from the stored list.
void forgetVersion(const std::string& itemPath, const std::string& identifier) {
    // Callers hold storeMutex and remove the version's contents themselves. When the list is
    // missing, nothing is written.
    Value info = readInfo(itemPath);
    Value* list = (info.find("versions") ? &info.at("versions") : nullptr);
    if (!list || !list->asArray()) return;
    auto& entries = *list->asArray();
    std::erase_if(entries, [&](const Value& entry) { return optionalString(entry, "id") == identifier; });
    writeInfo(itemPath, info, nullptr);
}

// Whether the item lies in a cloud container.
bool insideContainers(const std::string& itemPath) {
    const std::string root = std::filesystem::path(UbiquityContainer::containersRoot()).lexically_normal().string();
    // Example: with root "/c", "/c/x" is inside, but "/c" itself fails the size check and "/cd/x"
    // fails the prefix check because of the "/" after the root.
    return !root.empty() && itemPath.size() > root.size() + 1 && itemPath.rfind(root + "/", 0) == 0;
}

// Keeps the newest kKeptRecentVersions of the versions kept on the device
// (not conflicts, not cloud-only ones); of the older ones, only those a day
// or more older than the last one kept, and no more than
// kMaximumKeptVersions in all. The others go with their contents.
void thinVersions(const std::string& itemPath) {
    // The rule is applied walking backwards from the newest entry. Example: once the recent ones
    // are kept, an older entry dated 30 hours before the last kept one is kept and becomes the new
    // reference; the next, only 5 hours older than that, is dropped.
    constexpr double kDay = 24 * 60 * 60;
    std::lock_guard lock(storeMutex());
    Value info = readInfo(itemPath);
    Value* list = info.find("versions") ? &info.at("versions") : nullptr;
    if (!list || !list->asArray()) return;
    auto& entries = *list->asArray();
    std::vector<std::string> dropped;
    std::size_t kept = 0;
    std::optional<Date> lastKept;
    // Newest first: the list holds them in the order they were added.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Only Other entries are counted or dropped; NonLocal and Conflict entries stay as they
        // are.
        if (optionalString(*it, "kind").value_or("other") != "other") continue;
        std::optional<Date> date;
        if (const Value* v = it->find("date"); v && v->asDate()) date = *v->asDate();
        bool keep = kept < FileVersions::kKeptRecentVersions;
        if (!keep && kept < FileVersions::kMaximumKeptVersions)
            keep = date && lastKept && lastKept->timeIntervalSinceDate(*date) >= kDay;
        if (keep) {
            ++kept;
            // An undated entry that is kept counts toward the total but does not move the
            // reference date.
            if (date) lastKept = date;
        } else {
            dropped.push_back(optionalString(*it, "id").value_or(""));
        }
    }
    if (dropped.empty()) return;
    std::erase_if(entries, [&](const Value& entry) {
        const std::string id = optionalString(entry, "id").value_or("");
        return std::find(dropped.begin(), dropped.end(), id) != dropped.end();
    });
    writeInfo(itemPath, info, nullptr);
    // An empty identifier is skipped, because the path would then be the versions folder itself.
    for (const auto& id : dropped)
        if (!id.empty()) FileManager::defaultManager().removeItemAtPath(versionsFolder(itemPath) + "/" + id);
}

}  // namespace

FileVersion::FileVersion(Kind kind, std::string itemPath, std::string identifier, URL url,
                         std::optional<Date> modificationDate, std::optional<std::string> localizedName,
                         std::optional<std::string> savingComputerName, bool hasLocalContents, bool resolved)
    : kind_(kind),
      itemPath_(std::move(itemPath)),
      identifier_(std::move(identifier)),
      url_(std::move(url)),
      modificationDate_(modificationDate),
      localizedName_(std::move(localizedName)),
      savingComputerName_(std::move(savingComputerName)),
      hasLocalContents_(hasLocalContents),
      resolved_(resolved) {}

// The version is local when the item exists on disk. Otherwise the date comes from the
// promised-item values of a cloud item that is not downloaded, and hasLocalContents stays false.
// With neither, the result is null.
std::shared_ptr<FileVersion> FileVersion::currentVersionOfItemAtURL(const URL& url) {
    const std::string itemPath = itemPathOf(url);
    auto& fm = FileManager::defaultManager();
    std::optional<Date> date;
    bool local = false;
    if (auto attributes = fm.attributesOfItemAtPath(itemPath)) {
        date = attributes->modificationDate;
        local = true;
    } else if (auto values = PromisedItems::promisedItemResourceValues(url)) {
        date = values->contentModificationDate;
    } else {
        return nullptr;
    }
    std::optional<std::string> computer;
    {
        std::lock_guard lock(storeMutex());
        const Value info = readInfo(itemPath);
        if (const Value* current = info.find("current")) computer = optionalString(*current, "computer");
    }
    // Named as the file shows to the user, without its extension, as the
    // versions kept beside it are.
    return std::make_shared<FileVersion>(Kind::Current, itemPath, "", URL::fileURLWithPath(itemPath), date,
                                         std::filesystem::path(itemPath).stem().string(), std::move(computer), local,
                                         false);
}

std::vector<std::shared_ptr<FileVersion>> FileVersion::otherVersionsOfItemAtURL(const URL& url) {
    // Everything kept on the device: Other and Conflict versions, resolved or not.
    return listVersions(url, [](const FileVersion& v) { return v.kind() != Kind::NonLocal; });
}

void FileVersion::getNonlocalVersionsOfItemAtURL(const URL& url, NonlocalVersionsCompletion completion) {
    // Runs on the global queue and calls completion there; url is copied into the block and
    // completion moved into it.
    DispatchQueue::global().async([url, completion = std::move(completion)] {
        if (auto error = failure(FileVersions::Operation::ListingNonlocalVersions, url)) {
            completion(std::nullopt, std::move(error));
            return;
        }
        completion(listVersions(url, [](const FileVersion& v) { return v.kind() == Kind::NonLocal; }), std::nullopt);
    });
}

std::vector<std::shared_ptr<FileVersion>> FileVersion::unresolvedConflictVersionsOfItemAtURL(const URL& url) {
    return listVersions(url, [](const FileVersion& v) { return v.isConflict() && !v.isResolved(); });
}

bool FileVersion::removeOtherVersionsOfItemAtURL(const URL& url, Error* error) {
    // The hook is checked before anything on disk, so an injected failure leaves the versions
    // untouched.
    Error::clear(error);
    if (auto failed = failure(FileVersions::Operation::RemovingOtherVersions, url)) {
        Error::set(error, *failed);
        return false;
    }
    const std::string itemPath = itemPathOf(url);
    auto& fm = FileManager::defaultManager();
    std::lock_guard lock(storeMutex());
    Value info = readInfo(itemPath);
    const std::string folder = versionsFolder(itemPath);
    // Nothing stored means nothing to remove, which counts as success.
    if (!fm.fileExistsAtPath(folder)) return true;
    // What is known of the current version stays.
    const Value* current = info.find("current");
    Value kept = Value::dictionary({{"versions", Value::array()}});
    if (current) kept.set("current", *current);
    // The whole folder goes, list and contents alike; when a current record existed, a new list
    // holding just that record is written back.
    if (!fm.removeItemAtPath(folder, error)) return false;
    if (current) return writeInfo(itemPath, kept, error);
    return true;
}

void FileVersion::setResolved(bool resolved) {
    // The current version has no entry in the list, so nothing changes, not even the flag in
    // memory.
    if (kind_ == Kind::Current) return;
    // The flag in memory changes even when no stored entry matches.
    resolved_ = resolved;
    std::lock_guard lock(storeMutex());
    Value info = readInfo(itemPath_);
    Value* list = (info.find("versions") ? &info.at("versions") : nullptr);
    if (!list || !list->asArray()) return;
    for (Value& entry : *list->asArray()) {
        if (optionalString(entry, "id") == identifier_) {
            entry.set("resolved", Value(resolved));
            // Only the first entry with this identifier is updated.
            writeInfo(itemPath_, info, nullptr);
            return;
        }
    }
}

std::optional<URL> FileVersion::replaceItemAtURL(const URL& url, unsigned options, Error* error) {
    Error::clear(error);
    if (auto failed = failure(FileVersions::Operation::Replacing, url)) {
        Error::set(error, *failed);
        return std::nullopt;
    }
    auto& fm = FileManager::defaultManager();
    const std::string target = itemPathOf(url);
    const std::string source = url_.path();
    if (kind_ == Kind::Current) {
        // The current version replacing its own item does nothing and returns the item's path.
        if (target == itemPath_) return URL::fileURLWithPath(target);
    }
    std::lock_guard lock(storeMutex());
    // ENOENT when this version's contents are not on the device, as for a non-local version.
    if (!fm.fileExistsAtPath(source)) {
        Error::set(error, fileError(ENOENT, source, true));
        return std::nullopt;
    }
    // The item keeps its document identifier whatever contents it takes.
    const bool itemThere = fm.fileExistsAtPath(target);
    // Moving uses up the version: its <identifier> folder, the parent of the contents file, is
    // removed and its entry forgotten, so later listings no longer show it.
    if (options & ReplacingByMoving) {
        if (itemThere) carryDocumentIdentifier(URL::fileURLWithPath(target), url_);
        if (!fm.replaceItemAtPath(target, source, error)) return std::nullopt;
        if (kind_ != Kind::Current) {
            fm.removeItemAtPath(std::filesystem::path(source).parent_path().string());
            forgetVersion(itemPath_, identifier_);
        }
        return URL::fileURLWithPath(target);
    }
    // By copying: a copy beside the target first, so the target is never
    // half written.
    const std::string beside = target + ".replacing-" + UUID().UUIDString();
    if (!fm.copyItemAtPath(source, beside, error)) return std::nullopt;
    if (itemThere) carryDocumentIdentifier(URL::fileURLWithPath(target), URL::fileURLWithPath(beside));
    if (!fm.replaceItemAtPath(target, beside, error)) {
        // On failure the copy is removed, so no ".replacing-" file stays beside the item.
        fm.removeItemAtPath(beside);
        return std::nullopt;
    }
    // Copying leaves the version and its entry in place.
    return URL::fileURLWithPath(target);
}

std::string FileVersion::description() const {
    std::string text = "<FileVersion " + std::string(kindName(kind_)) + " " + url_.path();
    text += modificationDate_ ? " modified " + modificationDate_->description() : std::string(" no date");
    if (savingComputerName_) text += " on " + *savingComputerName_;
    if (!hasLocalContents_) text += " non-local";
    if (resolved_) text += " resolved";
    return text + ">";
}

namespace FileVersions {

// Stores the contents first: copied from contentsFromPath, which wins over contents, or written
// from contents. Then it appends the entry and writes the list. A version with neither source gets
// an entry but no file, and reads as non-local.
std::shared_ptr<FileVersion> addVersion(const URL& itemURL, const NewVersion& version, Error* error) {
    Error::clear(error);
    const std::string itemPath = itemPathOf(itemURL);
    const std::string identifier = UUID().UUIDString();
    const std::string path = contentsPath(itemPath, identifier);
    auto& fm = FileManager::defaultManager();
    std::lock_guard lock(storeMutex());
    if (version.contentsFromPath || version.contents) {
        if (!fm.createDirectoryAtPath(std::filesystem::path(path).parent_path().string(), true, error)) return nullptr;
        const bool stored = version.contentsFromPath ? fm.copyItemAtPath(*version.contentsFromPath, path, error)
                                                     : fm.createFileAtPath(path, *version.contents, error);
        if (!stored) return nullptr;
    }
    // The current version is never stored as an entry, so a Current request becomes Other.
    const FileVersion::Kind kind = version.kind == FileVersion::Kind::Current ? FileVersion::Kind::Other : version.kind;
    Value entry = Value::dictionary({{"id", Value(identifier)},
                                     {"kind", Value(std::string(kindName(kind)))},
                                     {"resolved", Value(version.resolved)}});
    if (version.modificationDate) entry.set("date", Value(*version.modificationDate));
    if (version.localizedName) entry.set("name", Value(*version.localizedName));
    if (version.savingComputerName) entry.set("computer", Value(*version.savingComputerName));
    Value info = readInfo(itemPath);
    Value* list = (info.find("versions") ? &info.at("versions") : nullptr);
    // A list that is missing or of the wrong type is replaced by an empty one before the append.
    if (!list || !list->asArray()) {
        info.set("versions", Value::array());
        list = (info.find("versions") ? &info.at("versions") : nullptr);
    }
    list->asArray()->push_back(entry);
    if (!writeInfo(itemPath, info, error)) return nullptr;
    // Built from the stored entry, so the returned version matches what later listings give.
    return versionFromEntry(itemPath, entry);
}

void setSavingComputerOfCurrentVersion(const URL& itemURL, std::optional<std::string> name) {
    const std::string itemPath = itemPathOf(itemURL);
    std::lock_guard lock(storeMutex());
    Value info = readInfo(itemPath);
    // The whole "current" record is replaced; with no name it ends up empty, dropping any computer
    // stored earlier.
    Value current = Value::dictionary();
    if (name) current.set("computer", Value(*name));
    info.set("current", current);
    writeInfo(itemPath, info, nullptr);
}

std::string thisComputerName() {
    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps a terminating zero even when the name is cut
    // short. A failure or an empty name gives "localhost".
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    return host;
}

// Called before a save overwrites the item. Outside the cloud containers, or when the item does
// not exist yet, it keeps nothing and returns true. Otherwise it copies the current contents as an
// Other version named after the file's stem and credited to the computer stored for the current
// version, or to this one, and then thins the list. It returns false only when addVersion fails.
bool keepVersionReplacedBySave(const URL& itemURL) {
    const std::string itemPath = itemPathOf(itemURL);
    if (!insideContainers(itemPath)) return true;
    auto& fm = FileManager::defaultManager();
    const auto attributes = fm.attributesOfItemAtPath(itemPath);
    if (!attributes) return true;
    std::optional<std::string> computer;
    {
        std::lock_guard lock(storeMutex());
        const Value info = readInfo(itemPath);
        if (const Value* current = info.find("current")) computer = optionalString(*current, "computer");
    }
    NewVersion version;
    version.modificationDate = attributes->modificationDate;
    version.localizedName = std::filesystem::path(itemPath).stem().string();
    version.savingComputerName = computer.value_or(thisComputerName());
    version.contentsFromPath = itemPath;
    if (!addVersion(itemURL, version)) return false;
    thinVersions(itemPath);
    return true;
}

void noteItemSavedHere(const URL& itemURL) {
    // Only items inside a cloud container record which computer saved them.
    if (!insideContainers(itemPathOf(itemURL))) return;
    setSavingComputerOfCurrentVersion(itemURL, thisComputerName());
}

URL versionsFolderURLForItemAtURL(const URL& itemURL) {
    // The true argument marks the URL as a directory.
    return URL::fileURLWithPath(versionsFolder(itemPathOf(itemURL)), true);
}

void setFailureHook(FailureHook hook) {
    std::lock_guard lock(hookMutex());
    // An empty function clears the hook.
    hookSlot() = hook ? std::make_shared<FailureHook>(std::move(hook)) : nullptr;
}

}  // namespace FileVersions

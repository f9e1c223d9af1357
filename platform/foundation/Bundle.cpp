/*
 * Locates the app's resources folder and serves paths, the info dictionary and string tables from
 * it. The process-wide main bundle is built lazily under a global mutex. The info dictionary and
 * each string table are read from disk on first use and cached under the bundle's own mutex.
 * Plural lookups pick an English plural category and then fall back to the plain key, both through
 * the same cached tables. The ".strings" text is read by a small hand-written scanner.
 */
#include "platform/foundation/Bundle.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringUtils.h"

namespace {

std::mutex gMainMutex;
std::unique_ptr<Bundle> gMain;
std::string gMainOverride;

std::string executableFolder() {
    std::error_code ec;
    // This reads the running program's own path from Linux's proc file system. If the link cannot
    // be read, the result is an empty folder.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string defaultResourcePath() {
    if (const char* env = std::getenv("MEMORANT_RESOURCES"); env && *env) return env;
    std::string exeDir = executableFolder();
    // An empty executable folder would make these "/resources" and "/../resources" from the root,
    // so the check below skips both in that case.
    for (const std::string& candidate : {exeDir + "/resources", exeDir + "/../resources"}) {
        if (!exeDir.empty() && FileManager::defaultManager().fileExistsAtPath(candidate + "/Info.plist"))
            return candidate;
    }
#ifdef MEMORANT_RESOURCES_DIR
    return MEMORANT_RESOURCES_DIR;
#else
    return "resources";
#endif
}

}  // namespace

Bundle& Bundle::main() {
    std::lock_guard lock(gMainMutex);
    // The folder is chosen only when the bundle is first made. A later change to the environment
    // takes effect only after setMainResourcePath resets it.
    if (!gMain) gMain = std::make_unique<Bundle>(gMainOverride.empty() ? defaultResourcePath() : gMainOverride);
    return *gMain;
}

void Bundle::setMainResourcePath(const std::string& path) {
    std::lock_guard lock(gMainMutex);
    gMainOverride = path;
    // Dropping the bundle makes the next main() build a fresh one with the new folder. An empty
    // path restores the default search.
    gMain.reset();
}

Bundle::Bundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {}

const Value& Bundle::infoDictionary() const {
    std::lock_guard lock(mutex_);
    // A missing file, or one whose root is not a dictionary, leaves an empty dictionary cached.
    // The file is not read again.
    if (!info_) {
        info_ = Value::dictionary();
        if (auto data = dataWithContentsOfFile(resourcePath_ + "/Info.plist")) {
            if (auto v = PropertyList::valueFromData(*data); v && v->isDictionary()) info_ = *v;
        }
    }
    return *info_;
}

const Value& Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    return infoDictionary()[key];
}

std::string Bundle::bundleIdentifier() const {
    return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension,
                                                   const std::string& subdirectory) const {
    std::string dir = subdirectory.empty() ? resourcePath_ : resourcePath_ + "/" + subdirectory;
    std::string file = extension.empty() ? name : name + "." + extension;
    std::string path = dir + "/" + file;
    if (FileManager::defaultManager().fileExistsAtPath(path)) return path;
    // A resource found directly in the folder wins over the copy in "en.lproj".
    path = dir + "/en.lproj/" + file;
    if (FileManager::defaultManager().fileExistsAtPath(path)) return path;
#ifdef MEMORANT_GENERATED_RESOURCES_DIR
    // What the build makes (the tutorial deck) lives in the build folder.
    if (subdirectory.empty()) {
        // Build-made resources are looked up only when no subdirectory is given.
        path = std::string(MEMORANT_GENERATED_RESOURCES_DIR) + "/" + file;
        if (FileManager::defaultManager().fileExistsAtPath(path)) return path;
    }
#endif
    return std::nullopt;
}

std::string Bundle::localizedString(const std::string& key, const std::string& defaultValue,
                                    const std::string& table) const {
    std::string name = table.empty() ? "Localizable" : table;
    std::lock_guard lock(mutex_);
    auto it = tables_.find(name);
    // A table whose file is missing is cached as empty, so its keys fall back to the default on
    // every later call without touching the disk.
    if (it == tables_.end()) {
        std::map<std::string, std::string> entries;
        if (auto data = dataWithContentsOfFile(resourcePath_ + "/en.lproj/" + name + ".strings"))
            entries = parseStringsTable(stringFromData(*data));
        it = tables_.emplace(name, std::move(entries)).first;
    }
    auto hit = it->second.find(key);
    if (hit != it->second.end()) return hit->second;
    return defaultValue.empty() ? key : defaultValue;
}

std::string Bundle::localizedStringForCount(const std::string& key, std::int64_t count, const std::string& defaultValue,
                                            const std::string& table) const {
    // The tables are the development language's.
    static const std::unique_ptr<icu::PluralRules> rules = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> made(icu::PluralRules::forLocale(icu::Locale::getEnglish(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (rules) {
        std::string category;
        // The count is clamped to the 32-bit range that select accepts, so any count too large to
        // fit gets the category of INT32_MAX or INT32_MIN.
        rules->select(static_cast<int32_t>(std::clamp<std::int64_t>(count, INT32_MIN, INT32_MAX)))
            .toUTF8String(category);
        const std::string pluralKey = key + "##" + category;
        std::string text = localizedString(pluralKey, {}, table);
        // localizedString returns the key itself when the key is missing and the default is empty.
        // So getting pluralKey back means no plural entry exists. For example, count 1 with key
        // "cards" looks up "cards##one", and count 5 looks up "cards##other".
        if (text != pluralKey) return text;
    }
    return localizedString(key, defaultValue, table);
}

// Scans the text with one shared cursor across the lambdas below. The first token that does not
// fit the grammar stops the scan, and the pairs read so far are kept. A repeated key takes its
// last value.
std::map<std::string, std::string> Bundle::parseStringsTable(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipSpaceAndComments = [&] {
        while (i < n) {
            if (std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            } else if (text.compare(i, 2, "//") == 0) {
                while (i < n && text[i] != '\n') ++i;
            } else if (text.compare(i, 2, "/*") == 0) {
                std::size_t end = text.find("*/", i + 2);
                // An unclosed block comment swallows the rest of the text.
                i = end == std::string::npos ? n : end + 2;
            } else {
                break;
            }
        }
    };
    auto readToken = [&](std::string& token) -> bool {
        token.clear();
        if (i >= n) return false;
        if (text[i] != '"') {
            // Unquoted tokens: letters, digits and a few marks.
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '.'))
                token += text[i++];
            // An empty unquoted token, for example at a stray character, counts as failure and
            // ends the parse.
            return !token.empty();
        }
        ++i;
        while (i < n && text[i] != '"') {
            char c = text[i++];
            if (c != '\\') {
                token += c;
                continue;
            }
            // A backslash at the very end of the text fails the token.
            if (i >= n) return false;
            char e = text[i++];
            switch (e) {
                case 'n':
                    token += '\n';
                    break;
                case 't':
                    token += '\t';
                    break;
                case 'r':
                    token += '\r';
                    break;
                case 'U':
                case 'u': {
                    char32_t cp = 0;
                    int digits = 0;
                    // At most four hex digits are read, so "\U00e9" gives U+00E9, while a fifth
                    // digit stays in the text as an ordinary character.
                    while (digits < 4 && i < n && std::isxdigit(static_cast<unsigned char>(text[i]))) {
                        cp = cp * 16 + static_cast<char32_t>(std::stoi(std::string(1, text[i++]), nullptr, 16));
                        ++digits;
                    }
                    appendUTF8(token, cp);
                    break;
                }
                // Any other escaped character stands for itself, which covers \" and \\.
                default:
                    token += e;
                    break;
            }
        }
        // A quoted token with no closing quote fails.
        if (i >= n) return false;
        ++i;  // closing quote
        return true;
    };
    std::string key, value;
    while (true) {
        skipSpaceAndComments();
        if (i >= n || !readToken(key)) break;
        skipSpaceAndComments();
        if (i < n && text[i] == ';') {  // "key"; means the key is its own value
            out[key] = key;
            ++i;
            continue;
        }
        if (i >= n || text[i] != '=') break;
        ++i;
        skipSpaceAndComments();
        // Duplicates are resolved by the assignments: "a" = "1"; followed by "a" = "2"; leaves "a"
        // mapped to "2".
        if (!readToken(value)) break;
        skipSpaceAndComments();
        if (i >= n || text[i] != ';') break;
        ++i;
        out[key] = value;
    }
    return out;
}

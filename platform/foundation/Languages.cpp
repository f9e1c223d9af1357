/*
 * Reads language preferences from the environment, passes text through ICU transliterators, and
 * reports the kernel's name and release as the device model and system version. The device values
 * can be overridden through a mutex-guarded pair of optionals. A set override is returned instead
 * of asking uname, and setting nullopt brings the uname answer back.
 */
#include "platform/foundation/Languages.h"

#include <sys/utsname.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/foundation/StringUtils.h"

namespace Languages {

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> items;
    // Empty items, such as the one in "fr::de", are dropped by the empty check below.
    if (const char* language = std::getenv("LANGUAGE"))
        for (const auto& item : componentsSeparatedByString(language, ":")) items.push_back(item);
    // The locale that messages use: the first of these that is set.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* locale = std::getenv(name);
        if (locale && *locale) {
            items.push_back(locale);
            break;
        }
    }
    std::vector<std::string> out;
    for (std::string item : items) {
        // find_first_of gives npos when neither mark is present, and substr then keeps the whole
        // item. "fr_CA.UTF-8@euro" becomes "fr_CA" here and "fr-CA" after the replace.
        item = item.substr(0, item.find_first_of(".@"));
        std::replace(item.begin(), item.end(), '_', '-');
        if (item.empty() || item == "C" || item == "POSIX") continue;
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    }
    if (out.empty()) out.push_back("en");
    return out;
}

bool isASCII(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::string> stringByApplyingTransform(const std::string& text, const std::string& transform) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(
        icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(transform), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) return std::nullopt;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // fromUTF8 marks the string bogus when it cannot build it, and nullopt is returned instead of
    // transliterating.
    if (unicode.isBogus()) return std::nullopt;
    transliterator->transliterate(unicode);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace Languages

namespace {
struct DeviceOverrides {
    std::mutex mutex;
    std::optional<std::string> model;
    std::optional<std::string> version;
};
DeviceOverrides& deviceOverrides() {
    // Allocated once and never deleted, so the mutex and optionals stay usable by threads still
    // running while static objects are destroyed.
    static DeviceOverrides* instance = new DeviceOverrides;
    return *instance;
}
}  // namespace

namespace DeviceInfo {

std::string model() {
    {
        std::lock_guard lock(deviceOverrides().mutex);
        // The lock is let go before uname, which touches no shared state.
        if (deviceOverrides().model) return *deviceOverrides().model;
    }
    utsname names{};
    // sysname when uname succeeds, "Linux" when it fails.
    return uname(&names) == 0 ? names.sysname : "Linux";
}

std::string systemVersion() {
    {
        std::lock_guard lock(deviceOverrides().mutex);
        if (deviceOverrides().version) return *deviceOverrides().version;
    }
    utsname names{};
    if (uname(&names) != 0) return "0";
    std::string release = names.release;
    // Keeps the leading digits and dots: a release "6.1.0-18-amd64" gives "6.1.0".
    return release.substr(0, release.find_first_not_of("0123456789."));
}

void setModelOverride(std::optional<std::string> model) {
    std::lock_guard lock(deviceOverrides().mutex);
    deviceOverrides().model = std::move(model);
}

void setSystemVersionOverride(std::optional<std::string> version) {
    std::lock_guard lock(deviceOverrides().mutex);
    deviceOverrides().version = std::move(version);
}

}  // namespace DeviceInfo

/*
 * Keeps the signed-in identity token, the containers root and a test hook in one process-wide
 * State under a mutex, and turns a container identifier into a folder under that root. A token is
 * archived to bytes as a fixed text prefix followed by its identity. A look-up runs the hook
 * first, gives nothing when signed out, and takes the first declared container when no identifier
 * is given. It also makes a missing container folder together with its Documents folder.
 */
#include "platform/cloud/UbiquityContainer.h"

#include <unistd.h>

#include <mutex>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr std::string_view kArchivePrefix = "memorant.ubiquity-identity:";
constexpr const char* kDocumentsFolderName = "Documents";

std::string localUserIdentity() {
    std::string identity = "local";
    // The identity is "local:<USER>:<uid>", or "local:<uid>" when USER is unset or empty.
    if (const char* user = std::getenv("USER"); user && *user) identity += std::string(":") + user;
    return identity + ":" + std::to_string(getuid());
}

struct State {
    std::mutex mutex;
    std::optional<UbiquityIdentityToken> token{UbiquityIdentityToken(localUserIdentity())};
    std::string root;
    std::function<void()> lookupHook;
};

State& state() {
    static State* s = new State;  // lives for the whole process, also past static destruction
    return *s;
}

}  // namespace

Data UbiquityIdentityToken::archivedData() const {
    return dataFromString(std::string(kArchivePrefix) + identity_);
}

std::optional<UbiquityIdentityToken> UbiquityIdentityToken::fromArchivedData(const Data& data) {
    const std::string text = stringFromData(data);
    // The text must be longer than the prefix: bytes holding only the prefix, which an empty
    // identity archives to, give nullopt.
    if (text.size() <= kArchivePrefix.size() || text.compare(0, kArchivePrefix.size(), kArchivePrefix) != 0) {
        return std::nullopt;
    }
    return UbiquityIdentityToken(text.substr(kArchivePrefix.size()));
}

namespace UbiquityContainer {

std::optional<UbiquityIdentityToken> ubiquityIdentityToken() {
    std::lock_guard lock(state().mutex);
    return state().token;
}

void setUbiquityIdentityToken(std::optional<UbiquityIdentityToken> token) {
    {
        std::lock_guard lock(state().mutex);
        // Setting an equal token changes nothing and posts nothing.
        if (state().token == token) return;
        state().token = std::move(token);
    }
    // Posted after the lock is released, on the caller's thread, so observers can read the token
    // again without blocking.
    NotificationCenter::defaultCenter().postNotificationName(NSUbiquityIdentityDidChangeNotification);
}

std::string containersRoot() {
    std::lock_guard lock(state().mutex);
    return state().root.empty() ? AppContainer::root() + "/Mobile Documents" : state().root;
}

void setContainersRoot(const std::string& path) {
    std::lock_guard lock(state().mutex);
    state().root = path;
}

void setLookupHook(std::function<void()> hook) {
    std::lock_guard lock(state().mutex);
    state().lookupHook = std::move(hook);
}

std::vector<std::string> declaredContainerIdentifiers() {
    std::vector<std::string> identifiers;
    const Value& declared = Bundle::main().objectForInfoDictionaryKey(UbiquityContainerIdentifiersInfoKey);
    if (const Value::Array* array = declared.asArray()) {
        for (const Value& entry : *array) {
            // Entries that are not strings, or are empty, are skipped; a missing or non-array
            // entry gives an empty list.
            if (const std::string* identifier = entry.asString(); identifier && !identifier->empty()) {
                identifiers.push_back(*identifier);
            }
        }
    }
    return identifiers;
}

std::string defaultContainerIdentifier() {
    auto declared = declaredContainerIdentifiers();
    return declared.empty() ? std::string("Default") : declared.front();
}

std::optional<URL> URLForUbiquityContainerIdentifier(const std::optional<std::string>& identifier) {
    std::function<void()> hook;
    {
        std::lock_guard lock(state().mutex);
        // The hook is copied under the lock and run outside it, so a hook that blocks does not
        // hold up the other functions here.
        hook = state().lookupHook;
    }
    if (hook) hook();
    // The token is checked after the hook has run, so a sign-out while the hook waited makes this
    // look-up give nullopt.
    if (!ubiquityIdentityToken()) return std::nullopt;
    const std::string name = identifier ? *identifier : defaultContainerIdentifier();
    // Names that could leave the containers root are rejected: ".", "..", an empty name, or any
    // name with a "/".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    const std::string path = containersRoot() + "/" + name;
    FileManager& files = FileManager::defaultManager();
    // A container of a signed-in account comes with its Documents folder;
    // one that lost it later stays without (the app can make it again).
    if (!files.fileExistsAtPath(path)) {
        if (!files.createDirectoryAtPath(path, true)) return std::nullopt;
        // Documents is made only together with a new container folder, and a failure to make it is
        // ignored.
        files.createDirectoryAtPath(path + "/" + kDocumentsFolderName, false);
    }
    if (!files.createDirectoryAtPath(path, true)) return std::nullopt;
    return URL::fileURLWithPath(path, /*isDirectory=*/true);
}

}  // namespace UbiquityContainer

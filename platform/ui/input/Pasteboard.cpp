/*
 * Keeps the general pasteboard's items and change count behind one mutex. Every replacement goes
 * through setItems, which swaps the items and bumps the count under the lock, then posts the
 * change notification after releasing it. Readers lock and return copies or converted bytes.
 */
#include "platform/ui/input/Pasteboard.h"

#include "platform/foundation/NotificationCenter.h"

namespace {

// Data is returned as it is and a string as its bytes; any other value gives nullopt, so callers
// skip it.
std::optional<Data> bytesOf(const Value& value) {
    if (auto data = value.asData()) return *data;
    if (value.isString()) {
        const std::string& text = value.stringValue();
        return Data(text.begin(), text.end());
    }
    return std::nullopt;
}

}  // namespace

Pasteboard& Pasteboard::generalPasteboard() {
    // The pointer is never deleted, so the pasteboard stays usable even during static destruction.
    static Pasteboard* general = new Pasteboard;
    return *general;
}

std::optional<std::string> Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    for (const Item& item : items_) {
        // Within each item UTF-8 text is tried before plain text; a value that is neither data nor
        // a string falls through to the next type, then the next item.
        for (const char* type : {kUTF8PlainTextType, kPlainTextType}) {
            auto it = item.find(type);
            if (it == item.end()) continue;
            if (auto bytes = bytesOf(it->second)) return std::string(bytes->begin(), bytes->end());
        }
    }
    return std::nullopt;
}

void Pasteboard::setString(std::optional<std::string> text) {
    std::vector<Item> items;
    // For nullopt the items become empty, which still counts as a change and notifies.
    if (text) items.push_back({{kUTF8PlainTextType, Value(*text)}});
    setItems(std::move(items));
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void Pasteboard::setItems(std::vector<Item> items) {
    {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
        ++changeCount_;
    }
    // Posted outside the lock so an observer that reads the pasteboard synchronously does not
    // block on the non-recursive mutex.
    changed();
}

std::int64_t Pasteboard::numberOfItems() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(items_.size());
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    std::lock_guard lock(mutex_);
    for (const Item& item : items_)
        for (const std::string& type : types)
            if (item.count(type)) return true;
    return false;
}

std::optional<Data> Pasteboard::dataForPasteboardType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    // Only the first item is consulted; later items are never read here.
    if (items_.empty()) return std::nullopt;
    auto found = items_.front().find(type);
    if (found == items_.front().end()) return std::nullopt;
    return bytesOf(found->second);
}

bool Pasteboard::containsPasteboardType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    return !items_.empty() && items_.front().count(type) != 0;
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> types;
    if (!items_.empty())
        for (const auto& [type, value] : items_.front()) types.push_back(type);
    return types;
}

void Pasteboard::setItem(std::map<std::string, Data> representations) {
    Item item;
    for (auto& [type, data] : representations) item.emplace(type, Value(std::move(data)));
    std::vector<Item> items;
    // An empty map clears the pasteboard instead of storing an empty item.
    if (!item.empty()) items.push_back(std::move(item));
    setItems(std::move(items));
}

std::int64_t Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

void Pasteboard::changed() {
    NotificationCenter::defaultCenter().postNotificationName(PasteboardChangedNotification);
}

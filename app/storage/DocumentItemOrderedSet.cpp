/*
 * Keeps document items in insertion order beside a hash map from each path to its position, so a
 * lookup by path is one probe. Map keys compare by path alone and carry the item's own hash. A
 * static helper reorders an item vector by localized collation keys.
 */
#include "app/storage/DocumentItemOrderedSet.h"

#include <algorithm>
#include <numeric>

#include "platform/foundation/LocalizedCompare.h"

DocumentItemOrderedSet::DocumentItemOrderedSet(const Items& items) {
    items_.reserve(items.size());
    indexByPath_.reserve(items.size());
    for (const auto& item : items) add(item);
}

bool DocumentItemOrderedSet::add(std::shared_ptr<DocumentItem> item) {
    if (!item) return false;
    // The entry takes the index the item will have once appended; a path already present inserts
    // nothing, so the first item of that path stays.
    auto [it, inserted] = indexByPath_.try_emplace(PathKey{item->path(), item->hash()}, items_.size());
    if (!inserted) return false;
    items_.push_back(std::move(item));
    return true;
}

std::optional<std::size_t> DocumentItemOrderedSet::indexOfPath(const std::string& path) const {
    // An item's hash is its path's as a string, which a view of it hashes alike.
    return indexOfKey(PathKey{path, std::hash<std::string_view>{}(path)});
}

std::optional<std::size_t> DocumentItemOrderedSet::indexOfKey(const PathKey& key) const {
    auto it = indexByPath_.find(key);
    if (it == indexByPath_.end()) return std::nullopt;
    return it->second;
}

void DocumentItemOrderedSet::sortStablyByLocalizedKey(Items& items,
                                                      const std::function<std::string(const DocumentItem&)>& key) {
    // One collation key per item, not one collation per comparison.
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(localizedStandardSortKey(key(*item)));
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting indices by precomputed keys keeps equal keys in input order: keys b, a, b give the
    // order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    Items sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

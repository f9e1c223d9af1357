/*
 * Builds the deck list's items from local file URLs or from cloud metadata items, turns dates into
 * subtitle texts, and works out how one delivered list differs from the next. Every public
 * constructor and itemWithMetadataItem pass through the private constructor, which fixes the path
 * and its hash; they then fill the name, subtitle and storage state, and call applyLegacyTest last
 * so that it can replace the name. Subtitle texts come from one shared SubtitleDateTexts, which
 * keeps texts per minute of today and per other day, guarded by a mutex so any thread may ask.
 */
#include "app/storage/DocumentItem.h"

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "app/storage/DocumentItemOrderedSet.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/TWDateAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DirectoryListing.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/MetadataItem.h"
#include "platform/foundation/RelativeDateFormatter.h"
#include "platform/foundation/StringUtils.h"

std::string DocumentItemAnimation::debugDescription() const {
    switch (kind_) {
        case Kind::Delete:
            return "Delete(" + std::to_string(index_) + ")";
        case Kind::Add:
            return "Add(" + std::to_string(index_) + ")";
        case Kind::Update:
            return "Update(" + std::to_string(index_) + ")";
        case Kind::Move:
            return "Move(" + std::to_string(index_) + "->" + std::to_string(toIndex_) + ")";
        case Kind::Reload:
            return "Reload";
    }
    // Reached only for a kind value outside the enum's cases.
    return {};
}

std::ostream& operator<<(std::ostream& os, const DocumentItemAnimation& animation) {
    return os << animation.debugDescription();
}

DocumentItem::DocumentItem(const URL& url, std::string displayName)
    : displayName_(std::move(displayName)), url_(url), path_(url.path()), hash_(std::hash<std::string>{}(path_)) {}

DocumentItem::DocumentItem(const URL& url) : DocumentItem(url, contentModificationDateOfItemAtURL(url)) {}

DocumentItem::DocumentItem(const URL& url, const std::optional<Date>& contentModificationDate)
    : DocumentItem(url, std::string()) {
    // Overwrites the empty name given to the delegated constructor.
    displayName_ = stringByDeletingPathExtension(lastPathComponent(path_));  // the URL's, decoded once
    subtitle_ = contentModificationDate ? subtitleDateString(*contentModificationDate) : std::string();
    storageLocation_ = StorageLocation::localContainer();
    // Last, so that the legacy placeholder name wins over the file name.
    applyLegacyTest();
}

std::shared_ptr<DocumentItem> DocumentItem::itemWithMetadataItem(std::shared_ptr<const MetadataItem> metadataItem) {
    if (!metadataItem) return nullptr;
    std::optional<URL> url = metadataItem->urlForAttribute(NSMetadataItemURLKey);
    if (!url) return nullptr;
    std::shared_ptr<DocumentItem> item(
        new DocumentItem(*url, metadataItem->stringForAttribute(NSMetadataItemDisplayNameKey).value_or("???")));
    // A missing change date gives an empty subtitle.
    item->subtitle_ = subtitleDateString(metadataItem->dateForAttribute(NSMetadataItemFSContentChangeDateKey));
    const bool isExternal =
        metadataItem->boolForAttribute(NSMetadataUbiquitousItemIsExternalDocumentKey).value_or(false);
    if (isExternal) {
        if (auto container = metadataItem->stringForAttribute(NSMetadataUbiquitousItemContainerDisplayNameKey)) {
            // For example "Today 10:42" becomes "Today 10:42, in Decks".
            item->subtitle_ += ", in " + *container;
        }
    }
    const auto downloadingStatus = metadataItem->stringForAttribute(NSMetadataUbiquitousItemDownloadingStatusKey);
    const bool isCurrent = downloadingStatus == NSMetadataUbiquitousItemDownloadingStatusCurrent;
    // A current local copy counts as downloaded even when the status says only current.
    const bool wasDownloaded = isCurrent || downloadingStatus == NSMetadataUbiquitousItemDownloadingStatusDownloaded;
    item->storageLocation_ =
        StorageLocation::iCloud(wasDownloaded, isCurrent, isExternal, ubiquitousStatus(*metadataItem));
    item->metadataItem_ = std::move(metadataItem);
    // Runs after the metadata name is set, so a legacy file shows the placeholder instead.
    item->applyLegacyTest();
    return item;
}

void DocumentItem::applyLegacyTest() {
    isLegacyStudydeckDocument_ = pathExtension(path_) == FILegacyDeckDocument::legacyDeckDocumentPathExtension();
    // Only the name changes; the path, and so the identity, stays the same.
    if (isLegacyStudydeckDocument_) displayName_ = Bundle::main().localizedString("LegacyDocumentTitlePlaceholder");
}

std::string DocumentItem::description() const {
    return displayName_ + " - " + subtitle_;
}

namespace {

// The subtitle texts of dates, each made once: a library lists many files of
// the same day (and, for today's, of the same minute), and formatting a date
// costs more than the rest of an item. A date of today shows its time to the
// minute, any other its day alone; the texts hold for the current day, locale
// and zone, and are made afresh when one of them moves on.
class SubtitleDateTexts {
public:
    std::string text(Date date) {
        std::lock_guard lock(mutex_);
        const Date now = Date::now();
        // Clears every kept text when now falls outside today's range or the locale or zone
        // generation has moved on, so no text made under an old day, locale or zone is returned.
        if (now < startOfToday_ || !(now < startOfTomorrow_) || locale_ != Locale::generation() ||
            zone_ != TimeZone::generation())
            startDay(now);
        const double seconds = date.timeIntervalSince1970();
        if (startOfToday_ <= date && date < startOfTomorrow_) {
            // Every zone's offset today is whole minutes.
            const auto minute = static_cast<std::int64_t>(std::floor(seconds / 60));
            auto found = todayByMinute_.find(minute);
            if (found == todayByMinute_.end())
                found = todayByMinute_.emplace(minute, todayFormatter_.stringFromDate(date)).first;
            return found->second;
        }
        // The day whose start is the last one at or before the date, if the date is before its end.
        auto day = otherDays_.upper_bound(seconds);
        if (day != otherDays_.begin() && seconds < std::prev(day)->second.end) return std::prev(day)->second.text;
        const Date start = Calendar::startOfDay(date);
        const Date end = Calendar::startOfDay(Calendar::byAdding(start, 0, 1));
        // A date the calendar does not place inside its own day is formatted but never kept.
        if (!(start <= date && date < end)) return otherDayFormatter_.stringFromDate(date);
        // Keyed by the day's start, so later dates of the same day find it through the lookup
        // above.
        return otherDays_
            .insert_or_assign(start.timeIntervalSince1970(),
                              Day{end.timeIntervalSince1970(), otherDayFormatter_.stringFromDate(date)})
            .first->second.text;
    }

private:
    struct Day {
        double end;
        std::string text;
    };
    void startDay(Date now) {
        locale_ = Locale::generation();
        zone_ = TimeZone::generation();
        startOfToday_ = Calendar::startOfDay(now);
        startOfTomorrow_ = Calendar::startOfDay(Calendar::byAdding(startOfToday_, 0, 1));
        todayByMinute_.clear();
        otherDays_.clear();
    }

    std::mutex mutex_;
    const RelativeDateFormatter todayFormatter_{RelativeDateFormatter::Style::Short,
                                                RelativeDateFormatter::Style::Short};
    const RelativeDateFormatter otherDayFormatter_{RelativeDateFormatter::Style::Short,
                                                   RelativeDateFormatter::Style::None};
    std::uint64_t locale_ = 0;
    std::uint64_t zone_ = 0;
    Date startOfToday_{};
    Date startOfTomorrow_{};
    std::unordered_map<std::int64_t, std::string> todayByMinute_;
    std::map<double, Day> otherDays_;  // by the day's start
};

}  // namespace

std::string DocumentItem::subtitleDateString(const std::optional<Date>& date) {
    // No date gives an empty subtitle, without touching the shared texts.
    if (!date) return {};
    // Made once, on first use, and shared by every item and thread.
    static SubtitleDateTexts texts;
    return texts.text(*date);
}

std::vector<DocumentItemAnimation> DocumentItem::changeAnimations(const DocumentItemOrderedSet& previous,
                                                                  const DocumentItemOrderedSet& newItems,
                                                                  const DocumentItemOrderedSet& added,
                                                                  const DocumentItemOrderedSet& changed,
                                                                  const DocumentItemOrderedSet& removed) {
    std::vector<DocumentItemAnimation> deletes, updates, adds, moves;
    for (const auto& item : removed) {
        // A removed item no longer in the previous list gives no delete.
        if (auto index = previous.indexOf(*item)) deletes.push_back(DocumentItemAnimation::deleteAt(*index));
    }
    for (const auto& item : added) {
        if (auto index = newItems.indexOf(*item)) adds.push_back(DocumentItemAnimation::addAt(*index));
    }
    for (const auto& item : changed) {
        const auto newIndex = newItems.indexOf(*item);
        if (!newIndex) continue;
        const auto previousIndex = previous.indexOf(*item);
        // A changed item at index 0 before and 3 now gives Update(3) here and Move(0->3) below; a
        // changed item that is new to the previous list gives only the update.
        if (previousIndex && *previousIndex != *newIndex) {
            moves.push_back(DocumentItemAnimation::move(*previousIndex, *newIndex));
        }
        updates.push_back(DocumentItemAnimation::updateAt(*newIndex));
    }
    std::vector<DocumentItemAnimation> result;
    result.reserve(deletes.size() + updates.size() + adds.size() + moves.size());
    // Groups are joined as deletes, updates, adds, moves, whatever order the items came in.
    for (auto* group : {&deletes, &updates, &adds, &moves}) result.insert(result.end(), group->begin(), group->end());
    return result;
}

std::optional<std::string> DocumentItem::ubiquitousStatus(const MetadataItem& metadataItem) {
    const bool uploaded = metadataItem.boolForAttribute(NSMetadataUbiquitousItemIsUploadedKey).value_or(false);
    const bool uploading = metadataItem.boolForAttribute(NSMetadataUbiquitousItemIsUploadingKey).value_or(false);
    const bool downloading = metadataItem.boolForAttribute(NSMetadataUbiquitousItemIsDownloadingKey).value_or(false);
    // Uploaded and done uploading: the down arrow only while downloading, else no arrow; any other
    // mix, including missing flags, shows the up arrow.
    if (uploaded && !uploading) {
        if (downloading) return std::string("\u2193");
        return std::nullopt;
    }
    return std::string("\u2191");
}

/*
 * Builds the user guide's scene and turns the help contents property list into a two-level list of
 * entries, which it shows in a one-section table and passes on when a row is tapped. loadEntries
 * reads the file, parses it and calls entriesFromContents, which sorts the keys and strips their
 * ordering prefix; entries_ changes only when every step succeeds. cellForRowAtIndexPath and
 * prepareForSegue both index entries_ by row, so a segue works on the entry its row showed. A
 * topic row pushes another instance of this controller holding the topic's pages, and a page row
 * pushes the help viewer with the page's file name.
 */
#include "app/shell/UserGuideTableViewController.h"

#include <algorithm>

#include "app/views/FIHelpContentViewController.h"
#include "model/TWLogger.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/Label.h"

namespace {

// The keys of a dictionary in ascending order. UTF-8 bytes compare as the
// Unicode scalar values they encode, so byte order is scalar order.
std::vector<std::string> sortedKeys(const Value::Dictionary& dictionary) {
    std::vector<std::string> keys;
    // The dictionary's own iteration order is not relied on; the sort below sets the display
    // order.
    for (const auto& [key, value] : dictionary) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The title a key shows: the key without its ordering prefix, or nullopt
// (after a warning) when the key is too short to have one.
std::optional<std::string> titleOfKey(const std::string& key) {
    // The prefix is counted in UTF-16 units, so the key is converted first; "01. Studying" has 12
    // units, and dropping the first 4 leaves "Studying".
    std::u16string units = toUTF16(key);
    if (units.size() < UserGuideTableViewController::kKeyPrefixLength) {
        TWLogWarning("Help contents: the key \"%@\" is shorter than its ordering prefix; skipped.", key);
        return std::nullopt;
    }
    // A key of exactly 4 units passes the check and gives an empty title, and that entry is still
    // kept.
    return fromUTF16(std::u16string_view(units).substr(UserGuideTableViewController::kKeyPrefixLength));
}

}  // namespace

void UserGuideTableViewController::addScene(Storyboard& storyboard, const std::string& helpContentSceneIdentifier) {
    storyboard.addScene<UserGuideTableViewController>(kSceneIdentifier, [](UserGuideTableViewController& controller) {
        // The table gets a fixed initial frame of 390 by 844 points.
        auto table = std::make_shared<TableView>(Rect(0, 0, 390, 844), TableViewStyle::Plain);
        // Topic cells use the Value1 style so their detail label can show the page count; page
        // cells use the Default style.
        table->registerCellFactory(kTopicCellIdentifier, [](const std::string& identifier) {
            auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, identifier);
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
            return cell;
        });
        table->registerCellFactory(kPageCellIdentifier, [](const std::string& identifier) {
            auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
            return cell;
        });
        // Selecting a row of either cell kind performs its segue, which reaches prepareForSegue
        // below.
        table->setSelectionSegue(kTopicCellIdentifier, std::string(rawValue(SegueIdentifier::ShowPageListSegue)));
        table->setSelectionSegue(kPageCellIdentifier, std::string(rawValue(SegueIdentifier::ShowPageSegue)));
        controller.setView(table);
        // The first level's title; a topic's pages have the topic's.
        if (!controller.navigationItem().title()) controller.navigationItem().setTitle("User Guide");
    });
    // The page-list segue leads back to this same scene, so each topic opens a fresh instance of
    // this controller one level down.
    storyboard.addSegue(kSceneIdentifier, std::string(rawValue(SegueIdentifier::ShowPageListSegue)), kSceneIdentifier,
                        StoryboardSegueKind::Push);
    storyboard.addSegue(kSceneIdentifier, std::string(rawValue(SegueIdentifier::ShowPageSegue)),
                        helpContentSceneIdentifier, StoryboardSegueKind::Push);
}

// --- Loading ---

std::optional<std::vector<UserGuideTableViewController::EntryType>> UserGuideTableViewController::entriesFromContents(
    const Value& contents) {
    const Value::Dictionary* topics = contents.asDictionary();
    // A root that is no dictionary gives nullopt, which loadEntries reports as a warning.
    if (!topics) return std::nullopt;
    std::vector<EntryType> entries;
    for (const std::string& topicKey : sortedKeys(*topics)) {
        auto topicTitle = titleOfKey(topicKey);
        // titleOfKey has already logged the warning for a key that is too short.
        if (!topicTitle) continue;
        // at() cannot miss here, because the key was taken from this same dictionary.
        const Value::Dictionary* pages = topics->at(topicKey).asDictionary();
        if (!pages) {
            TWLogWarning("Help contents: the topic \"%@\" is no dictionary; skipped.", topicKey);
            continue;
        }
        std::vector<EntryType> topicPages;
        for (const std::string& pageKey : sortedKeys(*pages)) {
            auto pageTitle = titleOfKey(pageKey);
            if (!pageTitle) continue;
            const std::string* target = pages->at(pageKey).asString();
            if (!target) {
                TWLogWarning("Help contents: the page \"%@\" of \"%@\" names no file; skipped.", pageKey, topicKey);
                continue;
            }
            topicPages.push_back(EntryType::page(*pageTitle, *target));
        }
        // A topic whose pages were all skipped still appears, with an empty list and a count of
        // "0".
        entries.push_back(EntryType::topic(*topicTitle, std::move(topicPages)));
    }
    return entries;
}

void UserGuideTableViewController::loadEntries(const URL& url) {
    Error error;
    auto data = dataWithContentsOfFile(url.path(), &error);
    // Each failure below returns before the assignment at the end, so a bad file leaves the
    // previous entries in place.
    if (!data) {
        TWLogWarning("Could not read the help contents %@: %@", url.path(), error.localizedDescription());
        return;
    }
    auto contents = PropertyList::valueFromData(*data, &error);
    if (!contents) {
        TWLogWarning("The help contents %@ are no property list: %@", url.path(), error.localizedDescription());
        return;
    }
    auto entries = entriesFromContents(*contents);
    if (!entries) {
        TWLogWarning("The help contents %@ are no dictionary", url.path());
        return;
    }
    // The whole list is replaced at once, never merged with the old one.
    entries_ = std::move(*entries);
}

// --- The table ---

std::int64_t UserGuideTableViewController::numberOfSectionsInTableView(TableView&) {
    return 1;
}

std::int64_t UserGuideTableViewController::numberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(entries_.size());
}

std::shared_ptr<TableViewCell> UserGuideTableViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                                   const IndexPath& indexPath) {
    // at() throws for a row outside the list rather than reading past its end.
    const EntryType& entry = entries_.at(static_cast<std::size_t>(indexPath.row));
    const std::string identifier = entry.isTopic() ? kTopicCellIdentifier : kPageCellIdentifier;
    std::shared_ptr<TableViewCell> cell;
    // A registered identifier is dequeued with its index path; otherwise an unused cell is reused,
    // or a new one is built in the same style the scene's factories use.
    if (tableView.isRegistered(identifier))
        cell = tableView.dequeueReusableCell(identifier, indexPath);
    else if (!(cell = tableView.dequeueReusableCell(identifier)))
        cell = std::make_shared<TableViewCell>(
            entry.isTopic() ? TableViewCellStyle::Value1 : TableViewCellStyle::Default, identifier);
    cell->textLabel()->setText(entry.title());
    // A topic with 3 pages shows "3" as its detail text.
    if (entry.isTopic()) cell->detailTextLabel()->setText(std::to_string(entry.pages().size()));
    return cell;
}

void UserGuideTableViewController::prepareForSegue(StoryboardSegue& segue, const AnyObject& /*sender*/) {
    auto table = tableView();
    auto selected = table ? table->indexPathForSelectedRow() : std::nullopt;
    // The row is checked against the list before it is used as an index.
    if (!selected || selected->row < 0 || selected->row >= static_cast<std::int64_t>(entries_.size()))
        throw FCInternalException("The user guide performs a segue without a selected entry");
    const EntryType& entry = entries_[static_cast<std::size_t>(selected->row)];
    switch (segueIdentifier(segue)) {
        case SegueIdentifier::ShowPageListSegue: {
            auto pages = std::dynamic_pointer_cast<UserGuideTableViewController>(segue.destinationViewController());
            // A mismatch between the entry's kind and the segue, or a destination of another type,
            // falls through to the throw after the switch.
            if (!entry.isTopic() || !pages) break;
            pages->navigationItem().setTitle(entry.title());
            pages->setEntries(entry.pages());
            return;
        }
        case SegueIdentifier::ShowPageSegue: {
            auto page = std::dynamic_pointer_cast<FIHelpContentViewController>(segue.destinationViewController());
            if (entry.isTopic() || !page) break;
            page->navigationItem().setTitle(entry.title());
            page->setHelpContentFilename(entry.target());
            return;
        }
    }
    // This is reached only through one of the breaks above.
    throw FCInternalException("The user guide's segue does not fit the selected entry");
}

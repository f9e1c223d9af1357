/*
 * Lists one folder of the picker and turns taps into navigation or a pick. makeRoot resolves the
 * root once, and every list pushed below it carries that same root and the picker's types.
 * readFolder, run from viewDidLoad, fills entries_ and the unreadable flag, which the table
 * callbacks then read row by row. didSelectRowAtIndexPath resolves the tapped path again before
 * pushing a child list or reporting the file to the DocumentPickerViewController that holds the
 * stack.
 */
#include "platform/pickers/DocumentBrowserFolderViewController.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"
#include "platform/pickers/DocumentPickerViewController.h"
#include "platform/pickers/DocumentTypes.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRowHeight = 44;
constexpr double kUnreadableLineHeight = 60;

// The separator keeps a sibling that merely shares the root as a prefix outside: with root
// "/a/docs", "/a/docs/x" is within but "/a/docsold" is not; a root already ending in '/', such as
// "/", is used as is.
bool isWithin(const std::string& path, const std::string& root) {
    if (path == root) return true;
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    return path.rfind(prefix, 0) == 0;
}

// fs::canonical follows every symbolic link and fails when the path does not lead to an existing
// file, so a broken link comes back as nullopt.
std::optional<std::string> resolved(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) return std::nullopt;
    return canonical.string();
}

}  // namespace

std::shared_ptr<DocumentBrowserFolderViewController> DocumentBrowserFolderViewController::makeRoot(
    const std::optional<std::string>& root, std::vector<std::string> documentTypes) {
    // A root that cannot be resolved lists as unreadable under its own name.
    const std::string folder = root ? resolved(*root).value_or(*root) : std::string();
    // Folder and root are the same string, so the root list passes readFolder's within-root test;
    // no root gives an empty string, which readFolder treats as unreadable.
    return std::make_shared<DocumentBrowserFolderViewController>(folder, folder, std::move(documentTypes));
}

DocumentBrowserFolderViewController::DocumentBrowserFolderViewController(std::string folder, std::string root,
                                                                         std::vector<std::string> documentTypes)
    : folder_(std::move(folder)), root_(std::move(root)), documentTypes_(std::move(documentTypes)) {
    const std::string name = lastPathComponent(folder_);
    // An empty last component or "/" gets the fixed title instead.
    setTitle(name.empty() || name == "/" ? std::string("Documents") : name);
}

void DocumentBrowserFolderViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The handler holds the controller weakly, so the button does not keep it alive; the cancel
    // reaches the picker only through the navigation controller holding this list.
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto picker = std::dynamic_pointer_cast<DocumentPickerViewController>(self->navigationController()))
            picker->userDidCancel();
    }));
    auto table = tableView();
    // The screen under the picker stays in place: nothing of it shows through.
    table->setBackgroundColor(Color::systemBackgroundColor());
    table->setRowHeight(kRowHeight);
    // The folder is read once, here; the rows are not refreshed if the folder changes later.
    readFolder();
    if (unreadable_) {
        auto line = std::make_shared<Label>();
        line->setFrame(Rect(0, 0, table->bounds().width(), kUnreadableLineHeight));
        line->setText(std::string(kUnreadableText));
        line->setTextAlignment(TextAlignment::Center);
        line->setTextColor(Color::secondaryLabelColor());
        // Zero lines lets the text wrap to as many lines as it needs within the fixed-height
        // footer, which is as wide as the table at load time.
        line->setNumberOfLines(0);
        table->setTableFooterView(line);
    }
}

void DocumentBrowserFolderViewController::readFolder() {
    // Both are reset first so a second read starts from nothing.
    entries_.clear();
    unreadable_ = false;
    std::error_code error;
    // An empty folder means there is no root; a folder outside the root is refused before the disk
    // is touched.
    if (folder_.empty() || !isWithin(folder_, root_)) {
        unreadable_ = true;
        return;
    }
    fs::directory_iterator it(folder_, error);
    if (error) {
        unreadable_ = true;
        return;
    }
    // An error part-way through leaves what was read.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        // increment(error) reports failure through error rather than throwing; breaking here keeps
        // the entries already listed and does not mark the folder unreadable.
        if (error) break;
        const std::string name = it->path().filename().string();
        // Hidden names get no row at all, not even a dimmed one.
        if (name.empty() || name[0] == '.') continue;
        const std::string listed = it->path().string();
        // Each entry starts unavailable with its listed path and is upgraded only when its
        // resolved target lies within the root.
        Entry entry{name, listed, EntryKind::Unavailable};
        if (auto target = resolved(listed); target && isWithin(*target, root_)) {
            std::error_code statError;
            // A failed status is neither a directory nor a regular file, so such an entry stays
            // unavailable.
            const fs::file_status status = fs::status(*target, statError);
            const bool ofTypes = DocumentTypes::fileNameConformsToTypes(name, documentTypes_);
            // A folder whose name conforms to the types is a package and is picked whole instead
            // of opened; a regular file must conform; anything else stays unavailable.
            if (fs::is_directory(status))
                entry = {name, *target, ofTypes ? EntryKind::Document : EntryKind::Folder};
            else if (fs::is_regular_file(status) && ofTypes)
                entry = {name, *target, EntryKind::Document};
        }
        entries_.push_back(std::move(entry));
    }
    // Folders come first, then everything else by case-insensitive name, with documents and
    // unavailable entries mixed: folder "b", document "A.txt" and folder "a" sort as a, b, A.txt.
    // Stable sorting keeps names that compare equal in directory order.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        const bool aFolder = a.kind == EntryKind::Folder, bFolder = b.kind == EntryKind::Folder;
        if (aFolder != bFolder) return aFolder;
        return caseInsensitiveCompare(a.name, b.name) < 0;
    });
}

std::optional<std::string> DocumentBrowserFolderViewController::resolvedWithinRoot(const std::string& path) const {
    auto target = resolved(path);
    // Fails both for a path that no longer resolves and for one that now resolves outside the
    // root.
    if (!target || !isWithin(*target, root_)) return std::nullopt;
    return target;
}

std::int64_t DocumentBrowserFolderViewController::numberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(entries_.size());
}

std::shared_ptr<TableViewCell> DocumentBrowserFolderViewController::cellForRowAtIndexPath(TableView&,
                                                                                         const IndexPath& indexPath) {
    // at() checks the row against entries_ and throws when it lies beyond them.
    const Entry& entry = entries_.at(static_cast<std::size_t>(indexPath.row));
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::string("entry"));
    cell->textLabel()->setText(entry.name);
    // Documents, packages included, and unavailable entries share the "doc" symbol; only folders
    // get the folder symbol and the disclosure mark.
    cell->imageView()->setImage(Image::systemImageNamed(entry.kind == EntryKind::Folder ? "folder" : "doc"));
    cell->imageView()->setContentMode(ContentMode::ScaleAspectFit);
    if (entry.kind == EntryKind::Folder) cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    if (entry.kind == EntryKind::Unavailable) {
        // Dimmed, and read out as not available.
        cell->textLabel()->setEnabled(false);
        cell->imageView()->setAlpha(0.4);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        // The cell refuses touches itself, in addition to the controller refusing the row in
        // shouldHighlight and willSelect.
        cell->setUserInteractionEnabled(false);
    }
    return cell;
}

bool DocumentBrowserFolderViewController::shouldHighlightRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.row);
    // Rows past the end and unavailable entries are neither highlighted nor selectable; willSelect
    // reuses this test so the two agree.
    return row < entries_.size() && entries_[row].kind != EntryKind::Unavailable;
}

std::optional<IndexPath> DocumentBrowserFolderViewController::willSelectRowAtIndexPath(TableView& tableView,
                                                                                       const IndexPath& indexPath) {
    if (!shouldHighlightRowAtIndexPath(tableView, indexPath)) return std::nullopt;
    return indexPath;
}

void DocumentBrowserFolderViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The row is deselected at once, whether or not the tap leads anywhere.
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= entries_.size()) return;
    const Entry entry = entries_[row];
    // What lay within the root when listed may lead elsewhere by now.
    auto target = resolvedWithinRoot(entry.path);
    if (!target) return;
    auto navigation = navigationController();
    if (entry.kind == EntryKind::Folder) {
        // Without a navigation controller a folder tap does nothing; the child list gets the
        // freshly resolved path with the same root and types.
        if (navigation)
            navigation->pushViewController(
                std::make_shared<DocumentBrowserFolderViewController>(*target, root_, documentTypes_), true);
        return;
    }
    // The URL is built from the resolved path, so a link is reported as its target; nothing is
    // reported unless the stack is a DocumentPickerViewController.
    if (auto picker = std::dynamic_pointer_cast<DocumentPickerViewController>(navigation))
        picker->userDidPickDocumentAtURL(URL::fileURLWithPath(*target));
}

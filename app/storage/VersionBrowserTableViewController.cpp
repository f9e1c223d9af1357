/*
 * Runs a table screen that lists a deck document's file versions: either every version, for
 * browsing and saving copies, or the current version plus its unresolved conflicts, for
 * resolution. loadVersions first forces a download on a background queue, then reads the versions
 * inside a coordinated read and hands the finished list to listArrived on the main queue, which
 * stores it in presentationMode_ and reloads the table. Tapping a row outside editing opens that
 * version as a full-screen deck preview, and the screen acts as the preview's change delegate.
 * Leaving edit mode with rows selected either saves a copy of one version or resolves the
 * conflicts keeping the selected ones.
 */
#include "app/storage/VersionBrowserTableViewController.h"

#include <algorithm>
#include <mutex>

#include "app/cards/CardListTableViewController.h"
#include "app/cards/DeckSplitScenes.h"
#include "app/library/DeckLibraryOpening.h"
#include "app/library/DocumentItemDetails.h"
#include "app/library/DocumentItemDetailsHelper.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/ConflictResolutionHelper.h"
#include "app/storage/DocumentsController.h"
#include "app/storage/PreviewedVersionDocument.h"
#include "app/views/UIViewSnapshot.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/TWLogger.h"
#include "platform/cloud/FileVersion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/RelativeDateFormatter.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/Label.h"

namespace {

using Entries = std::vector<std::shared_ptr<VersionEntry>>;

// Every message goes to the screen's kLogFile. The function names callers pass are fixed strings
// rather than this file's C++ names, and the line number is wrapped in a Value.
void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, VersionBrowserTableViewController::kLogFile, function, Value(line));
}

std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english);
}

// One shared formatter, with both styles set to Short, is created on first use and never freed.
// dispatchOnce ensures it is created only once even if several threads ask for it at the same
// time.
const RelativeDateFormatter& dateFormatter() {
    static DispatchOnceToken once;
    static RelativeDateFormatter* formatter = nullptr;
    dispatchOnce(once, [] {
        formatter = new RelativeDateFormatter(RelativeDateFormatter::Style::Short, RelativeDateFormatter::Style::Short);
    });
    return *formatter;
}

// The conflict banner: a header whose one label its constraints pin to the
// content view with the standard spacing on every side. The screen has no
// constraint solver, so the banner places the label where those constraints
// put it, below the top of the header and within its width.
class ConflictBannerView : public TableViewHeaderFooterView {
public:
    static constexpr double kStandardSpacing = 8;
    ConflictBannerView() : TableViewHeaderFooterView(std::nullopt) {}
    void setLabel(std::shared_ptr<Label> label) { label_ = std::move(label); }
    // For a 390 by 60 content view, the label gets x 8, y 8 and a size of 374 by 44. The max with
    // 0 keeps a content view narrower or shorter than 16 points from producing a negative size.
    void layoutSubviews() override {
        TableViewHeaderFooterView::layoutSubviews();
        auto label = label_.lock();
        if (!label) return;
        const Rect b = contentView()->bounds();
        label->setFrame(Rect(b.origin.x + kStandardSpacing, b.origin.y + kStandardSpacing,
                             std::max(0.0, b.size.width - 2 * kStandardSpacing),
                             std::max(0.0, b.size.height - 2 * kStandardSpacing)));
    }

private:
    // The label is held weakly, because the content view's subview list owns it.
    std::weak_ptr<Label> label_;
};

// Newest first; undated versions count as the distant past; equal dates
// keep the platform's order.
void sortNewestFirst(std::vector<std::shared_ptr<FileVersion>>& versions) {
    // For example, versions dated Monday, undated and Wednesday come out as Wednesday, Monday,
    // undated.
    std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
        return a->modificationDate().value_or(Date::distantPast()) >
               b->modificationDate().value_or(Date::distantPast());
    });
}

// Brings the file to the device: waiting for a coordinated read is what
// makes the platform download a cloud item. The completion runs exactly
// once on the main queue, 2.0 seconds after the read was granted, or at
// once when it was not. Off the main thread; touches no screen.
void forceDownload(const URL& url, std::function<void()> completion) {
    logLine("Forcing download of document at: " + url.path(), TWLogger::LevelDebug,
            "forceDocumentToDownload(at:completion:)", __LINE__);
    // Only the accessor sets accessorRan. The accessor schedules the delayed completion, and if it
    // never ran, the completion is queued immediately below instead.
    bool accessorRan = false;
    Error error;
    // The accessor captures locals by reference, so it relies on running before
    // coordinateReadingItemAtURL returns.
    FileCoordinator().coordinateReadingItemAtURL(url, FileCoordinator::ReadingNone, &error, [&](const URL&) {
        accessorRan = true;
        DispatchQueue::main().asyncAfter(VersionBrowserTableViewController::kForcedDownloadDelay, completion);
    });
    // A failed coordination is only logged. The caller still gets its completion.
    if (error.isSet()) {
        logLine("Error forcing document to download: " + url.path() + ". Error: " + error.description(),
                TWLogger::LevelWarning, "forceDocumentToDownload(at:completion:)", __LINE__);
    }
    if (!accessorRan) DispatchQueue::main().async(completion);
}

// The scene is part of the app's main storyboard, beside the library's.
const bool kVersionBrowserSceneRegistered = [] {
    Storyboard::extendStoryboard("Main", "VersionBrowser", [](Storyboard& storyboard) {
        VersionBrowserTableViewController::addScene(storyboard);
    });
    return true;
}();

}  // namespace

// --- Scene and configuration ---

void VersionBrowserTableViewController::addScene(Storyboard& storyboard) {
    (void)kVersionBrowserSceneRegistered;
    // The view is a plain table whose cells use the Subtitle style, which gives each row the title
    // and subtitle that browseEntry and conflictEntry build. The indicator hides when stopped and
    // becomes the table's background view in viewDidLoad.
    storyboard.addScene<VersionBrowserTableViewController>(kSceneIdentifier, [](VersionBrowserTableViewController& c) {
        auto table = std::make_shared<TableView>(Rect(0, 0, 390, 844));
        table->registerCellFactory(kVersionCellIdentifier, [](const std::string& identifier) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, identifier);
        });
        c.setView(table);
        auto indicator = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Medium);
        indicator->setHidesWhenStopped(true);
        c.setActivityIndicatorView(indicator);
    });
}

VersionBrowserTableViewController::VersionBrowserTableViewController() = default;
VersionBrowserTableViewController::~VersionBrowserTableViewController() = default;

// Both modes start with an empty list, which makes viewWillAppear load the versions. configure
// must run before the view appears, because loadVersions returns at once when there is no URL.
void VersionBrowserTableViewController::configure(const URL& documentURL,
                                                  std::shared_ptr<DocumentsController> documentsController,
                                                  std::shared_ptr<SplitViewControllerDelegate> delegate,
                                                  PresentationMode mode, const std::string& title) {
    presentationMode_ = std::move(mode);
    documentUrl_ = documentURL;
    cardListSplitViewControllerDelegate_ = std::move(delegate);
    documentsController_ = std::move(documentsController);
    setTitle(title);
}

void VersionBrowserTableViewController::configureForDocumentVersions(
    const URL& documentURL, std::shared_ptr<DocumentsController> documentsController,
    std::shared_ptr<SplitViewControllerDelegate> cardListSplitViewControllerDelegate) {
    // Browse mode lists every version and ends editing by saving a copy.
    configure(documentURL, std::move(documentsController), std::move(cardListSplitViewControllerDelegate),
              PresentationMode::versionBrowser({}),
              localized("VersionBrowserTitleDocumentVersions", "Document Versions"));
}

void VersionBrowserTableViewController::configureForConflictingVersions(
    const URL& documentURL, std::shared_ptr<DocumentsController> documentsController,
    std::shared_ptr<SplitViewControllerDelegate> cardListSplitViewControllerDelegate) {
    // Conflict mode lists the current version and its unresolved conflicts, and ends editing by
    // resolving them.
    configure(documentURL, std::move(documentsController), std::move(cardListSplitViewControllerDelegate),
              PresentationMode::conflictResolution({}),
              localized("VersionBrowserTitleConflictVersions", "Conflicting Versions"));
}

// --- Lifecycle ---

void VersionBrowserTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    // Multiple selection is allowed so conflict resolution can keep several rows. Browse mode
    // trims its selection back to one through keepOneSelectedRow.
    table->setAllowsMultipleSelectionDuringEditing(true);
    // The table has no self-sizing headers: an automatic header height takes
    // the table's section header height, which holds the estimate.
    table->setSectionHeaderHeight(kEstimatedBannerHeight);
    updateEditButton();
    // The system edit button doubles as the action button, and updateEditButton retitles it for
    // the mode and the current selection.
    navigationItem().setRightBarButtonItem(editButtonItem());
    // As the background view, the indicator shows through the empty table while a list loads.
    table->setBackgroundView(activityIndicatorView_);
}

void VersionBrowserTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // A non-empty list means one is already showing, for example on returning from a preview, so
    // nothing reloads. An empty list, as configure leaves it, triggers a load of the kind the mode
    // names.
    if (!presentationMode_.versions().empty()) return;
    if (presentationMode_.isConflictResolution())
        reloadConflictingVersions();
    else
        reloadAllVersions();
}

void VersionBrowserTableViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // The preview is over once this screen is back.
    PreviewedVersionDocument::clearPreviewedVersionDocument();
}

// --- Loading ---

void VersionBrowserTableViewController::reloadAllVersions() {
    loadVersions(PresentationMode::Kind::versionBrowser);
}

void VersionBrowserTableViewController::reloadConflictingVersions() {
    loadVersions(PresentationMode::Kind::conflictResolution);
}

void VersionBrowserTableViewController::loadVersions(PresentationMode::Kind kind) {
    // Without a URL, nothing loads and the indicator is not started.
    if (!documentUrl_) return;
    if (activityIndicatorView_) activityIndicatorView_->startAnimating();
    const URL url = *documentUrl_;
    // Background blocks hold the screen weakly and reach it only on the main
    // queue, so the screen is never touched, nor released, elsewhere.
    std::weak_ptr<VersionBrowserTableViewController> weak =
        std::static_pointer_cast<VersionBrowserTableViewController>(shared_from_this());
    // arrive posts the finished mode to the main queue, where listArrived stores it and reloads
    // the table.
    auto arrive = [weak](PresentationMode mode) {
        DispatchQueue::main().async([weak, mode = std::move(mode)]() mutable {
            if (auto screen = weak.lock()) screen->listArrived(std::move(mode));
        });
    };
    // read runs on a global queue once the forced download has completed, and reads the version
    // lists inside a coordinated read of the document.
    auto read = [weak, url, kind, arrive] {
        bool accessorRan = false;
        FileCoordinator().coordinateReadingItemAtURL(
            url, FileCoordinator::ReadingNone, nullptr, [&](const URL& readURL) {
                if (kind == PresentationMode::Kind::conflictResolution) {
                    Entries entries;
                    // The current version comes first, flagged as current, followed by each
                    // unresolved conflict in the order the platform returns them.
                    if (auto current = FileVersion::currentVersionOfItemAtURL(readURL))
                        entries.push_back(conflictEntry(current, true));
                    for (const auto& version : FileVersion::unresolvedConflictVersionsOfItemAtURL(readURL))
                        entries.push_back(conflictEntry(version, false));
                    arrive(PresentationMode::conflictResolution(std::move(entries)));
                } else {
                    // One list: the accessor fills the first two groups, the
                    // cloud-only request's completion appends the last.
                    auto entries = std::make_shared<Entries>();
                    if (auto current = FileVersion::currentVersionOfItemAtURL(readURL))
                        entries->push_back(browseEntry(current, true));
                    // Local older versions follow the current one, newest first.
                    auto others = FileVersion::otherVersionsOfItemAtURL(readURL);
                    sortNewestFirst(others);
                    for (const auto& version : others) entries->push_back(browseEntry(version, false));
                    const std::string path = url.path();
                    // This request is asynchronous. In browse mode the list reaches listArrived
                    // only from this completion, after the cloud-only versions are appended, and
                    // it arrives even when fetching them failed.
                    FileVersion::getNonlocalVersionsOfItemAtURL(
                        readURL, [weak, entries, path](auto versions, std::optional<Error> error) {
                            if (error) {
                                logLine("Error getting non-local versions for: " + path +
                                            ". Error: " + error->description(),
                                        TWLogger::LevelWarning, "reloadAllVersions()", __LINE__);
                            }
                            // Versions can arrive together with an error, and any that arrive are
                            // still appended.
                            if (versions) {
                                sortNewestFirst(*versions);
                                for (const auto& version : *versions) entries->push_back(browseEntry(version, false));
                            }
                            // Only the fact that an error occurred crosses to the main queue. The
                            // alert is shown after listArrived, so the partial list appears
                            // beneath it.
                            const bool failed = error.has_value();
                            DispatchQueue::main().async([weak, entries, failed] {
                                auto screen = weak.lock();
                                if (!screen) return;
                                screen->listArrived(PresentationMode::versionBrowser(*entries));
                                if (failed) {
                                    screen->showAlert(localized("VersionBrowserNotAllVersionsCouldBeDownloaded",
                                                                "Not all versions could be downloaded from iCloud"),
                                                      std::nullopt);
                                }
                            });
                        });
                }
                // The flag is set after either branch, so it is true whenever the accessor ran at
                // all. The block below reads it after coordinateReadingItemAtURL has returned.
                accessorRan = true;
            });
        // This block is always queued, but it acts only when the coordinated read never granted
        // access: it then stops the indicator and shows an error instead of a list.
        DispatchQueue::main().async([weak, accessorRan] {
            if (accessorRan) return;
            auto screen = weak.lock();
            if (!screen) return;
            if (screen->activityIndicatorView_) screen->activityIndicatorView_->stopAnimating();
            screen->showAlert(localized("VersionBrowserErrorDownloading", "Error downloading document from iCloud"),
                              std::nullopt);
        });
    };
    // The steps run in this order: a global queue runs forceDownload, whose completion arrives on
    // the main queue after the delay, and that completion sends read back to a global queue. This
    // keeps the coordinated read and the version queries off the main thread.
    DispatchQueue::global().async([url, read] { forceDownload(url, [read] { DispatchQueue::global().async(read); }); });
}

void VersionBrowserTableViewController::forceDocumentToDownload(const URL& url, std::function<void()> completion) {
    forceDownload(url, std::move(completion));
}

// Called on the main queue only. The mode is replaced before updateEditButton runs, so the button
// is enabled exactly when the new list is non-empty.
void VersionBrowserTableViewController::listArrived(PresentationMode mode) {
    presentationMode_ = std::move(mode);
    updateEditButton();
    if (activityIndicatorView_) activityIndicatorView_->stopAnimating();
    tableView()->reloadData();
}

void VersionBrowserTableViewController::showAlert(const std::string& title, std::optional<std::string> message,
                                                  std::function<void()> okHandler) {
    auto alert = AlertController::alertControllerWithTitle(title, std::move(message), AlertControllerStyle::Alert);
    // okHandler may be empty, in which case OK only dismisses the alert.
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default, [okHandler](AlertAction&) {
        if (okHandler) okHandler();
    }));
    presentViewController(alert, true);
}

// --- Rows ---

std::string VersionBrowserTableViewController::formattedDate(Date date) {
    return dateFormatter().stringFromDate(date);
}

std::shared_ptr<VersionEntry> VersionBrowserTableViewController::browseEntry(
    const std::shared_ptr<FileVersion>& version, bool isCurrent) {
    std::string title;
    // Each title piece ends with a space. For example, a dated current version saved on a computer
    // named Studio gives "<date> on Studio (current version) ".
    if (version->modificationDate()) title += formattedDate(*version->modificationDate()) + " ";
    if (const auto& computer = version->localizedNameOfSavingComputer()) {
        std::string on = localized("VersionBrowserOnLargeCap", "On ");
        // "On " keeps its capital only when no date comes before it.
        if (!title.empty()) on = lowercaseString(on);
        title += on + *computer + " ";
    }
    if (isCurrent) title += localized("VersionBrowserCurrentVersion", "(current version) ");
    if (version->isConflict()) title += localized("VersionBrowserConflictMarker", "(conflict) ");
    // When the version has no localized name, the subtitle falls back to the file name from the
    // version's URL.
    std::string subtitle = version->localizedName().value_or(version->url().lastPathComponent()) + " ";
    if (!version->hasLocalContents()) subtitle += localized("VersionBrowserNonLocal", "(non-local) ");
    return std::make_shared<VersionEntry>(std::move(title), std::move(subtitle), version, isCurrent);
}

std::shared_ptr<VersionEntry> VersionBrowserTableViewController::conflictEntry(
    const std::shared_ptr<FileVersion>& version, bool isCurrent) {
    // Conflict rows name the saving device, or "an unknown device", and put the date in the
    // subtitle, leaving it empty when the version is undated.
    std::string title = localized("VersionBrowserModifiedOn", "Modified on") + " " +
                        version->localizedNameOfSavingComputer().value_or(
                            localized("VersionBrowserUnknownDevice", "an unknown device"));
    std::string subtitle = version->modificationDate() ? formattedDate(*version->modificationDate()) : std::string();
    return std::make_shared<VersionEntry>(std::move(title), std::move(subtitle), version, isCurrent);
}

// Outside editing, the button reads Choose in conflict mode and Restore in browse mode. While
// editing with nothing selected it reads Cancel. With a selection it reads Save Copy when
// browsing, Keep One for one conflict row, and Keep Selected for more. Each title names what
// setEditing will do when editing ends.
void VersionBrowserTableViewController::updateEditButton() {
    const bool conflicts = presentationMode_.isConflictResolution();
    // Before the view loads there is no table to ask, so the count is zero.
    const std::size_t selected = isViewLoaded() ? tableView()->indexPathsForSelectedRows().size() : 0;
    std::string title;
    if (!isEditing()) {
        title = conflicts ? localized("VersionBrowserChoose", "Choose") : localized("VersionBrowserRestore", "Restore");
    } else if (selected == 0) {
        title = localized("VersionBrowserCancel", "Cancel");
    } else if (!conflicts) {
        title = localized("VersionBrowserSaveCopy", "Save Copy");
    } else if (selected == 1) {
        title = localized("VersionBrowserKeepOne", "Keep One");
    } else {
        title = localized("VersionBrowserKeepSelected", "Keep Selected");
    }
    editButtonItem()->setTitle(title);
    // The button is disabled while no versions are listed, which includes the time a save or a
    // resolution has emptied the list.
    editButtonItem()->setEnabled(!presentationMode_.versions().empty());
}

// --- Table ---

std::int64_t VersionBrowserTableViewController::numberOfSectionsInTableView(TableView&) {
    return 1;
}

std::int64_t VersionBrowserTableViewController::numberOfRowsInSection(TableView&, std::int64_t) {
    // The screen has a single section, which holds every entry of the current list in order.
    return static_cast<std::int64_t>(presentationMode_.versions().size());
}

std::shared_ptr<TableViewCell> VersionBrowserTableViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                                        const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCell(kVersionCellIdentifier, indexPath);
    // at() throws for a row beyond the list. Rows come from numberOfRowsInSection, so they stay in
    // range as long as the list only changes together with reloadData.
    const auto& entry = presentationMode_.versions().at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel()->setText(entry->title());
    cell->detailTextLabel()->setText(entry->subtitle());
    return cell;
}

std::optional<std::string> VersionBrowserTableViewController::titleForHeaderInSection(TableView&, std::int64_t) {
    return std::nullopt;
}

double VersionBrowserTableViewController::heightForHeaderInSection(TableView&, std::int64_t) {
    // Conflict mode gets an automatic-height banner, which takes the section header height set in
    // viewDidLoad. Browse mode gets no header.
    return presentationMode_.isConflictResolution() ? kTableViewAutomaticDimension : 0;
}

std::shared_ptr<View> VersionBrowserTableViewController::viewForHeaderInSection(TableView&, std::int64_t) {
    if (!presentationMode_.isConflictResolution()) return nullptr;
    // A new banner is built on every call. ConflictBannerView::layoutSubviews places the label at
    // the standard insets that the constraints below describe.
    auto banner = std::make_shared<ConflictBannerView>();
    auto label = std::make_shared<Label>(Rect());
    banner->setLabel(label);
    label->setText(
        localized("VersionBrowserNotInSync", "Modifications aren't in sync. Choose which versions to keep."));
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrapping);
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFont(Font::systemFontSize()));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    banner->contentView()->addSubview(label);
    const std::map<std::string, std::shared_ptr<View>> views{{"label", label}};
    // These two formats pin the label to the standard spacing horizontally and vertically, the
    // same insets the banner applies itself.
    twAddConstraintsWithVisualFormat(*banner->contentView(), "|-[label]-|", views);
    twAddConstraintsWithVisualFormat(*banner->contentView(), "V:|-[label]-|", views);
    return banner;
}

bool VersionBrowserTableViewController::canEditRowAtIndexPath(TableView&, const IndexPath&) {
    return true;
}

// Browse mode keeps at most one row selected. With two or more selected, every row is deselected
// and the last path the table reports is selected again.
void VersionBrowserTableViewController::keepOneSelectedRow() {
    auto table = tableView();
    const std::vector<IndexPath> selected = table->indexPathsForSelectedRows();
    if (selected.size() < 2) return;
    for (const auto& indexPath : selected) table->deselectRowAtIndexPath(indexPath, false);
    table->selectRowAtIndexPath(selected.back(), false, TableViewScrollPosition::None);
}

// Called outside editing, a tap opens that row's version. A row outside the list opens nothing.
void VersionBrowserTableViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    updateEditButton();
    if (!isEditing()) {
        const auto& versions = presentationMode_.versions();
        if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < versions.size())
            openVersion(versions[static_cast<std::size_t>(indexPath.row)]->version()->url());
        return;
    }
    // While editing in browse mode only one row stays selected, because Save Copy acts on a single
    // version.
    if (!presentationMode_.isConflictResolution()) keepOneSelectedRow();
}

void VersionBrowserTableViewController::didDeselectRowAtIndexPath(TableView&, const IndexPath&) {
    // The same one-row rule applies to deselection, and the button title follows the new count.
    if (isEditing() && !presentationMode_.isConflictResolution()) keepOneSelectedRow();
    updateEditButton();
}

void VersionBrowserTableViewController::setEditing(bool editing, bool animated) {
    // Collected first: ending editing clears the selection.
    std::vector<IndexPath> selected =
        isViewLoaded() ? tableView()->indexPathsForSelectedRows() : std::vector<IndexPath>{};
    const bool conflicts = presentationMode_.isConflictResolution();
    // The kept versions go to the resolution in row order, so that the
    // topmost kept one becomes current when the current one is not kept.
    if (conflicts) std::sort(selected.begin(), selected.end());
    // Paths outside the current list are dropped.
    Entries collected;
    for (const auto& indexPath : selected) {
        const auto& versions = presentationMode_.versions();
        if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < versions.size())
            collected.push_back(versions[static_cast<std::size_t>(indexPath.row)]);
    }
    // Editing is switched before any action is taken, so the button shows the non-editing title
    // and then the action's own title.
    TableViewController::setEditing(editing, animated);
    updateEditButton();
    // An action runs only when editing ends with something selected, so ending editing with no
    // selection works as Cancel.
    if (editing || collected.empty()) return;
    if (conflicts)
        resolveConflictsKeeping(collected);
    else
        saveCopyOfVersion(collected.front());
}

// --- The preview ---

std::shared_ptr<FIDeckDocument> VersionBrowserTableViewController::makePreviewDocument(const URL& versionURL) const {
    // When documentMaker_ is set, it decides the document type and the extension check is skipped.
    if (documentMaker_) return documentMaker_(versionURL);
    // The extension comes from the document's URL when one is set, otherwise from the version's
    // URL. The legacy extension gets FILegacyDeckDocument, and any other extension gets
    // FIFlashcardsDocument.
    const std::string extension = (documentUrl_ ? *documentUrl_ : versionURL).pathExtension();
    if (extension == FILegacyDeckDocument::legacyDeckDocumentPathExtension())
        return std::make_shared<FILegacyDeckDocument>(versionURL);
    return std::make_shared<FIFlashcardsDocument>(versionURL);
}

void VersionBrowserTableViewController::openVersion(const URL& versionURL) {
    auto document = makePreviewDocument(versionURL);
    FIAppDelegateDocuments::openerReportsOpenFailure(document);
    logLine("Opening version at: " + versionURL.path(), TWLogger::LevelInfo, "openVersion(at:)", __LINE__);
    std::weak_ptr<VersionBrowserTableViewController> weak =
        std::static_pointer_cast<VersionBrowserTableViewController>(shared_from_this());
    // The completion holds the document strongly until opening ends. On failure, the error is read
    // before the document is closed. If the screen is gone by the time opening succeeds, the
    // document is closed instead of being left open.
    document->openWithCompletionHandler([weak, document](bool success) {
        auto screen = weak.lock();
        if (!success) {
            const auto lastError = document->lastError();
            document->closeWithCompletionHandler(nullptr);
            if (screen) screen->presentViewController(makeOpeningErrorAlert(openingErrorMessage(lastError)), true);
            return;
        }
        if (!screen) {
            document->closeWithCompletionHandler(nullptr);
            return;
        }
        screen->presentPreview(document);
    });
}

// The details take the cover image at the open-document size, or none when the helper returns
// none, along with the deck's study-card count, progress and background colour.
std::shared_ptr<DocumentItemDetails> VersionBrowserTableViewController::previewDetails(const FCDeck& deck) {
    const auto coverStyle = deck.coverStyle();
    auto cover = DocumentItemDetailsHelper::shared().coverStyleImage(coverStyle,
                                                                     DocumentItemDetailsHelper::kOpenDocumentCoverSize);
    return std::make_shared<DocumentItemDetails>(cover ? cover->coverImage() : nullptr, deck.studyCardsCount(),
                                                 deck.studyProgress(),
                                                 DocumentItemDetailsHelper::backgroundColor(coverStyle), std::nullopt);
}

void VersionBrowserTableViewController::presentPreview(const std::shared_ptr<FIDeckDocument>& document) {
    // Registering the document hands its lifetime to PreviewedVersionDocument. It stays open
    // through the preview and is closed when viewDidAppear clears it after the preview is
    // dismissed, or when a later preview replaces it.
    PreviewedVersionDocument::setPreviewedVersionDocument(document);
    auto split = storyboard()->instantiate<SplitViewController>(kDeckSplitViewControllerScene);
    presentedDeckSplitViewController_ = split;
    split->setPreferredDisplayMode(SplitViewControllerDisplayMode::OneBesideSecondary);
    split->setDelegate(cardListSplitViewControllerDelegate_);
    // The split scene is expected to hold a navigation controller first, with the card list as
    // that controller's root.
    auto master = std::dynamic_pointer_cast<NavigationController>(split->viewControllers().front());
    auto cardList = std::dynamic_pointer_cast<CardListTableViewController>(master->viewControllers().front());
    auto details = document->deck() ? previewDetails(*document->deck()) : nullptr;
    auto self = std::static_pointer_cast<VersionBrowserTableViewController>(shared_from_this());
    // The screen serves as both delegates, so every change the preview reports lands in the empty
    // methods at the end of this file.
    configureCardList(*cardList, document, details, std::static_pointer_cast<DeckChangeDelegate>(self),
                      std::static_pointer_cast<CardListTableViewControllerDelegate>(self), true);
    split->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    presentViewController(split, true);
}

void VersionBrowserTableViewController::closeDeck(CardListTableViewController&) {
    // This acts only while a preview presented by this screen is up. The reference is cleared once
    // the dismissal has finished.
    if (!presentedDeckSplitViewController_) return;
    std::weak_ptr<VersionBrowserTableViewController> weak =
        std::static_pointer_cast<VersionBrowserTableViewController>(shared_from_this());
    dismissViewController(true, [weak] {
        if (auto screen = weak.lock()) screen->presentedDeckSplitViewController_ = nullptr;
    });
}

// --- Copy and resolution ---

void VersionBrowserTableViewController::saveCopyOfVersion(const std::shared_ptr<VersionEntry>& entry) {
    // Without a URL or a documents controller, nothing is saved and the screen is left unchanged.
    if (!documentUrl_ || !documentsController_) return;
    const URL documentURL = *documentUrl_;
    logLine("Saving a version of document: " + documentURL.path() + ":", TWLogger::LevelInfo, "saveCopyOfVersion(_:)",
            __LINE__);
    logLine("   " + entry->title() + ", " + entry->subtitle(), TWLogger::LevelInfo, "saveCopyOfVersion(_:)", __LINE__);
    auto table = tableView();
    // While saving, the table is locked and emptied, and the button shows "Saving…" and is
    // disabled.
    table->setUserInteractionEnabled(false);
    editButtonItem()->setTitle(localized("VersionBrowserSaving", "Saving\u2026"));
    editButtonItem()->setEnabled(false);
    // A copy of the current mode is kept, so the same rows reappear after the save without a
    // reload.
    PresentationMode remembered = presentationMode_;
    presentationMode_ = PresentationMode::versionBrowser({});
    table->reloadData();
    if (activityIndicatorView_) activityIndicatorView_->startAnimating();
    std::weak_ptr<VersionBrowserTableViewController> weak =
        std::static_pointer_cast<VersionBrowserTableViewController>(shared_from_this());
    ConflictResolutionHelper().saveCopyOfVersion(
        entry, documentURL, documentsController_, [weak, remembered, documentURL](bool success) {
            auto screen = weak.lock();
            if (!screen) return;
            // Restoring the list before updateEditButton runs re-enables the button, since the
            // list is non-empty again.
            screen->presentationMode_ = remembered;
            auto table = screen->tableView();
            table->reloadData();
            table->setUserInteractionEnabled(true);
            screen->updateEditButton();
            if (screen->activityIndicatorView_) screen->activityIndicatorView_->stopAnimating();
            if (success) {
                screen->showAlert(localized("VersionBrowserCopySaved", "A copy has been saved."), std::nullopt);
            } else {
                logLine("Error saving copy of version for document: " + documentURL.pathExtension(),
                        TWLogger::LevelWarning, "saveCopyOfVersion(_:)", __LINE__);
                screen->showAlert(localized("VersionBrowserError", "Error"),
                                  localized("VersionBrowserCopyCouldNotBeSaved",
                                            "A copy of the document version could not be saved."));
            }
        });
}

void VersionBrowserTableViewController::resolveConflictsKeeping(
    const std::vector<std::shared_ptr<VersionEntry>>& versions) {
    // Without a URL or a documents controller, nothing is resolved.
    if (!documentUrl_ || !documentsController_) return;
    const URL documentURL = *documentUrl_;
    auto table = tableView();
    table->setUserInteractionEnabled(false);
    // Unlike a save, this list is not restored afterwards. On success the screen pops itself, and
    // on failure the conflicts reload once the alert's OK is tapped.
    presentationMode_ = PresentationMode::conflictResolution({});
    table->reloadData();
    editButtonItem()->setTitle(localized("VersionBrowserResolving", "Resolving\u2026"));
    editButtonItem()->setEnabled(false);
    if (activityIndicatorView_) activityIndicatorView_->startAnimating();
    // The absolute URLs of the kept versions are joined with ", " for the debug log, for example
    // "a, b" for two versions.
    std::string urls;
    for (const auto& entry : versions) {
        if (!urls.empty()) urls += ", ";
        urls += entry->version()->url().absoluteString();
    }
    logLine("Resolving conflicts, keeping versions: [" + urls + "]", TWLogger::LevelDebug,
            "resolveConflictsKeeping(versions:)", __LINE__);
    std::weak_ptr<VersionBrowserTableViewController> weak =
        std::static_pointer_cast<VersionBrowserTableViewController>(shared_from_this());
    ConflictResolutionHelper().resolveConflictsKeeping(
        versions, documentURL, documentsController_, [weak, documentURL](bool success) {
            logLine(std::string("Done resolving conflicts: ") + (success ? "SUCCESS" : "ERROR"), TWLogger::LevelDebug,
                    "resolveConflictsKeeping(versions:)", __LINE__);
            auto screen = weak.lock();
            if (!screen) return;
            screen->updateEditButton();
            screen->tableView()->setUserInteractionEnabled(true);
            if (screen->activityIndicatorView_) screen->activityIndicatorView_->stopAnimating();
            if (success) {
                // On success the screen pops itself off its navigation stack, if it has one. The
                // indicator has already been stopped.
                if (auto navigation = screen->navigationController()) navigation->popViewControllerAnimated(true);
                return;
            }
            logLine("Errors while resolving conflicts for document: " + documentURL.pathExtension(),
                    TWLogger::LevelWarning, "resolveConflictsKeeping(versions:)", __LINE__);
            screen->showAlert(localized("VersionBrowserError", "Error"),
                              localized("VersionBrowserConflictsCouldNotBeResolved",
                                        "Not all conflicts could be resolved due to an error."),
                              [weak] {
                                  // The reload runs only if the screen still exists when OK is
                                  // tapped.
                                  if (auto s = weak.lock()) s->reloadConflictingVersions();
                              });
        });
}

// --- DeckChangeDelegate: nothing a read-only preview reports has effect ---

void VersionBrowserTableViewController::deleteDeckAtURL(const URL&) {}
void VersionBrowserTableViewController::didChangeCard(const std::shared_ptr<FCCard>&,
                                                      const std::shared_ptr<ViewController>&) {}
void VersionBrowserTableViewController::didChangeStudyStatisticsForCard(const std::shared_ptr<FCStudyCard>&, bool) {}
void VersionBrowserTableViewController::didChangeDocumentTitle(const URL&, const URL&) {}
void VersionBrowserTableViewController::didReorderCards() {}
void VersionBrowserTableViewController::didAddOrRemoveCardsWithUpdateChangeCount(bool, bool) {}
void VersionBrowserTableViewController::didMoveCardsWithUpdateChangeCount(bool) {}
void VersionBrowserTableViewController::didChangeStudyStatisticsForMultipleCardsWithUpdateChangeCount(bool) {}
// Returns false for any name and URL.
bool VersionBrowserTableViewController::isFileNameAvailableForNewDocument(const std::string&, const URL&) {
    return false;
}
void VersionBrowserTableViewController::addNewImageAttachmentWithName(const std::string&, const Data&,
                                                                      const std::shared_ptr<FCCard>&) {}
void VersionBrowserTableViewController::runInventoryForImagesAndDeleteIfUnused(const std::vector<std::string>&) {}

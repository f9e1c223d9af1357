/*
 * Drives the deck library screen: a table of document items supplied by a documents controller,
 * per-deck details loaded through a details cache, and the entry points that open, delete, version
 * and refresh decks. Construction only creates a local documents controller and the cache.
 * awakeFromNib or setDocumentsController then makes the screen the controller's delegate, and
 * awakeFromNib also installs the cache's load and did-load callbacks, so listing started in
 * viewDidLoad reports to this screen only after one of them has run. New item lists arrive in
 * documentItemsDidChange, which stores them in documentItems_, invalidates cached details and
 * applies a snapshot through the lazily made diffable data source. Row-based handlers index
 * documentItems_ directly after checking the row, and every callback held by buttons, the refresh
 * control, notifications and the cache captures the screen weakly.
 */
#include "app/library/DeckLibraryTableViewController.h"

#include <cstdio>
#include <unordered_set>

#include "app/cards/CardListTableViewController.h"
#include "app/cards/DeckSplitScenes.h"
#include "app/library/DeckLibrarySplitViewCollapse.h"
#include "app/library/DiffableDeckListDataSource.h"
#include "app/library/DocumentItemDetailsHelper.h"
#include "app/library/PickCoverStyleController.h"
#include "app/remote/RemoteControlUIViewController.h"
#include "app/shell/FIAppDelegate.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/shell/SettingsTableViewController.h"
#include "app/storage/CloudDocumentsController.h"
#include "app/storage/DocumentDetailsCache.h"
#include "app/storage/DocumentItemOrderedSet.h"
#include "app/storage/LocalDocumentsController.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/TWLogger.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"

namespace {

// Sends one line to the shared logger under this class's log file name, with the caller's function
// name and line number wrapped in a Value.
void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, DeckLibraryTableViewController::kLogFile, function, Value(line));
}

// Looks the key up in the main bundle's strings and passes the English text as the fallback.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english);
}

// Builds a one-line description of details for logging; a null pointer and each absent optional
// field print as nil. For example, 12 study cards, progress 37.5 and no color or name give
// numberOfStudyCards: 12, deckProgressInPercent: 37.5, coverImageBackgroundColor: nil,
// alternativeLegacyDocumentDisplayName: nil.
std::string describeDetails(const std::shared_ptr<DocumentItemDetails>& details) {
    if (!details) return "nil";
    // The buffer starts as nil and keeps that text when no progress is known; snprintf with %g
    // truncates long output to 32 bytes instead of overrunning.
    char progress[32] = "nil";
    if (details->deckProgressInPercent())
        std::snprintf(progress, sizeof progress, "%g", *details->deckProgressInPercent());
    const auto& count = details->numberOfStudyCards();
    const auto& background = details->coverImageBackgroundColor();
    const auto& name = details->alternativeLegacyDocumentDisplayName();
    return "DocumentItemDetails(numberOfStudyCards: " + (count ? std::to_string(*count) : std::string("nil")) +
           ", deckProgressInPercent: " + progress +
           ", coverImageBackgroundColor: " + (background ? background->description() : std::string("nil")) +
           ", alternativeLegacyDocumentDisplayName: " + (name ? "\"" + *name + "\"" : std::string("nil")) + ")";
}

// What the details cache reported, whether or not the screen still exists.
void logDidLoadDetails(const URL& url, const std::shared_ptr<DocumentItemDetails>& details) {
    // Only the file's last path component is logged, not the whole URL.
    logLine("Did load details for: " + url.lastPathComponent() + ". Details: " + describeDetails(details),
            TWLogger::LevelDebug, "didLoadDetails", __LINE__);
}

// The library's scenes are in the storyboard whenever the screen is part of
// the program.
const bool kDeckLibraryScenesRegistered = (DeckLibraryTableViewController::registerStoryboardScenes(), true);

}  // namespace

// --- The storyboard ---

void DeckLibraryTableViewController::registerStoryboardScenes() {
    // The extension adds this screen's scene and makes it initial, then the card list and deck
    // split scenes and the push segue to settings. The scene factory builds the controller from a
    // coder with a phone-sized frame and calls awakeFromNib itself, because that is where the
    // delegate and cache callbacks get wired.
    Storyboard::extendStoryboard(kStoryboardName, "DeckLibrary", [](Storyboard& storyboard) {
        storyboard.addScene(
            kSceneIdentifier,
            [](Storyboard&) -> std::shared_ptr<ViewController> {
                // The coder constructor goes through commonInit, so the documents controller and
                // the cache exist before awakeFromNib uses them.
                auto library = std::make_shared<DeckLibraryTableViewController>(Coder{Rect(0, 0, 390, 844)});
                library->awakeFromNib();
                return library;
            },
            [](ViewController& controller) {
                auto& library = static_cast<DeckLibraryTableViewController&>(controller);
                // The configure step replaces the view with a plain table of fixed 64-point rows
                // and registers the item cell, so the isRegistered check in viewDidLoad then skips
                // its fallback registration.
                auto table = std::make_shared<TableView>(Rect(0, 0, 390, 844), TableViewStyle::Plain);
                table->setRowHeight(64);
                // The prototype cell of the interface file.
                table->registerCellFactory(kDocumentItemCellIdentifier, [](const std::string&) {
                    return std::static_pointer_cast<TableViewCell>(
                        instantiateFromNib<DocumentItemTableViewCell>(Rect(0, 0, 390, 64)));
                });
                library.setView(table);
                // The add button holds the screen weakly; a tap that arrives after the screen is
                // gone does nothing.
                std::weak_ptr<ViewController> weak = library.shared_from_this();
                library.setAddDeckBarButtonItem(
                    BarButtonItem::withSystemItem(BarButtonSystemItem::Add, [weak](BarButtonItem& sender) {
                        if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                            self->addAction(sender.shared_from_this());
                    }));
            });
        storyboard.setInitialScene(kSceneIdentifier);
        // addDeckSplitScenes receives the card list's scene identifier, so the card list scene is
        // registered first.
        CardListTableViewController::addScene(storyboard);
        addDeckSplitScenes(storyboard, CardListTableViewController::kSceneIdentifier);
        // The settings scene itself is the settings screen's own extension.
        storyboard.addSegue(kSceneIdentifier, std::string(rawValue(SegueIdentifier::ShowSettingsSegue)),
                            SettingsTableViewController::kSceneIdentifier, StoryboardSegueKind::Push);
    });
}

// --- Creation ---

DeckLibraryTableViewController::DeckLibraryTableViewController(TableViewStyle style) : TableViewController(style) {
    // Every constructor ends in commonInit, so each path owns a local documents controller and a
    // details cache but has no delegate or cache callbacks yet.
    commonInit();
}

// The nib name and bundle are ignored; the table style is always plain.
DeckLibraryTableViewController::DeckLibraryTableViewController(const std::optional<std::string>& /*nibName*/,
                                                               const Bundle* /*bundle*/)
    : TableViewController(TableViewStyle::Plain) {
    commonInit();
}

DeckLibraryTableViewController::DeckLibraryTableViewController(const Coder& /*coder*/)
    : TableViewController(TableViewStyle::Plain) {
    commonInit();
}

// Starts on local storage; setDocumentsController can swap in another controller later. The cache
// is created with its name, a cap on concurrent loads and the helper's placeholder details.
void DeckLibraryTableViewController::commonInit() {
    documentsController_ = LocalDocumentsController::create();
    documentDetailsCache_ =
        DocumentDetailsCacheType::create(kDetailsCacheName, kDetailsCacheMaxConcurrentOperationCount,
                                         DocumentItemDetailsHelper::shared().placeholderDetails());
}

// Removes the notification observers registered under this pointer and clears the open document's
// delegate so the document no longer refers to this screen.
DeckLibraryTableViewController::~DeckLibraryTableViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (currentlyOpenDocument_) currentlyOpenDocument_->setDelegate(nullptr);
}

// Must run on an object already owned by a shared_ptr, because shared_from_this hands the screen
// to the documents controller as its query delegate.
void DeckLibraryTableViewController::awakeFromNib() {
    auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
    documentsController_->setDelegate(std::static_pointer_cast<FlashcardsDocumentQueryDelegate>(self));
    // Full details and metadata-only details are both loaded through the shared helper; the
    // metadata loader ignores the error out-parameter.
    documentDetailsCache_->setLoadDetails([](const URL& url, Error* error) {
        return DocumentItemDetailsHelper::shared().documentItemDetails(url, error);
    });
    documentDetailsCache_->setLoadMetadataOnlyDetails(
        [](const URL& url, Error*) { return DocumentItemDetailsHelper::shared().loadMetadataOnlyForDocument(url); });
    std::weak_ptr<DeckLibraryTableViewController> weak = self;
    // The did-load callback holds the screen weakly, so a cache that outlives the screen still
    // logs each result but updates nothing.
    documentDetailsCache_->setDidLoadDetails(
        [weak](const URL& url, const std::shared_ptr<DocumentItemDetails>& details) {
            if (auto library = weak.lock()) library->didLoadDetails(url, details);
            logDidLoadDetails(url, details);
        });
}

// --- State ---

void DeckLibraryTableViewController::setCurrentlyOpenDocument(std::shared_ptr<FIDeckDocument> document) {
    // The previous document's delegate is cleared before the document is replaced, so only the
    // current document reports here. Null leaves no document open, and the app delegate is told
    // the new document, null included, after its delegate is set.
    if (currentlyOpenDocument_) currentlyOpenDocument_->setDelegate(nullptr);
    currentlyOpenDocument_ = std::move(document);
    if (currentlyOpenDocument_) {
        auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
        currentlyOpenDocument_->setDelegate(std::static_pointer_cast<FIDeckDocumentDelegate>(self));
    }
    FIAppDelegateDocuments::setCurrentDocument(currentlyOpenDocument_);
}

// Replaces the controller and, when it is non-null, makes this screen its delegate;
// shared_from_this requires the screen to be owned by a shared_ptr.
void DeckLibraryTableViewController::setDocumentsController(std::shared_ptr<DocumentsController> controller) {
    documentsController_ = std::move(controller);
    if (documentsController_) {
        auto self = std::static_pointer_cast<DeckLibraryTableViewController>(shared_from_this());
        documentsController_->setDelegate(std::static_pointer_cast<FlashcardsDocumentQueryDelegate>(self));
    }
}

// Creates the data source on first use, bound to the table view that exists then, and returns the
// same one afterwards.
const std::shared_ptr<DiffableDeckListDataSource>& DeckLibraryTableViewController::diffableDeckListDataSource() {
    if (!diffableDeckListDataSource_) {
        // The screen owns the data source, so the provider holds the screen
        // weakly: holding it strongly would keep both alive for good.
        std::weak_ptr<ViewController> weak = shared_from_this();
        diffableDeckListDataSource_ = DiffableDeckListDataSource::make<DiffableDeckListDataSource>(
            tableView(),
            [weak](TableView& tableView, const IndexPath& indexPath,
                   const std::shared_ptr<DocumentItem>& item) -> std::shared_ptr<TableViewCell> {
                auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
                // A cell provider called after the screen is gone returns null instead of a cell.
                return self ? self->configuredCell(tableView, indexPath, item) : nullptr;
            });
    }
    return diffableDeckListDataSource_;
}

// --- Lifecycle ---

void DeckLibraryTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    // Registers the item cell only when the storyboard configuration has not, so a screen built in
    // code still has it.
    if (!table->isRegistered(kDocumentItemCellIdentifier))
        table->registerCellFactory(kDocumentItemCellIdentifier, [](const std::string&) {
            return std::static_pointer_cast<TableViewCell>(
                instantiateFromNib<DocumentItemTableViewCell>(Rect(0, 0, 390, 64)));
        });
    // Snapshot changes apply without row animation unless a caller asks otherwise.
    diffableDeckListDataSource()->setDefaultRowAnimation(TableViewRowAnimation::None);

    std::weak_ptr<ViewController> weak = shared_from_this();
    auto refreshControl = std::make_shared<RefreshControl>();
    // Pull-to-refresh fires on the value-changed event and reaches didPullToRefreshDecks through a
    // weak reference.
    refreshControl->addTarget(
        [weak](Control& sender) {
            if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                self->didPullToRefreshDecks(std::static_pointer_cast<View>(sender.shared_from_this()));
        },
        ControlEventValueChanged);
    table->setRefreshControl(refreshControl);

    // Listing starts once, here; viewWillAppear and viewWillDisappear then only switch updates on
    // and off.
    documentsController_->startListing();

    auto& center = NotificationCenter::defaultCenter();
    // Both observers are registered under this pointer, which the destructor uses to remove them;
    // the blocks capture the screen weakly.
    center.addObserver(this, std::string(Application::kDidEnterBackgroundNotification), {},
                       [weak](const Notification& notification) {
                           if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                               self->handleAppDidEnterBackgroundNotification(notification);
                       });
    center.addObserver(this, std::string(Application::kWillEnterForegroundNotification), {},
                       [weak](const Notification& notification) {
                           if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                               self->handleAppWillEnterForegroundNotification(notification);
                       });

    // Once the library has loaded, the app delegate no longer delays its storage preferences
    // prompt.
    FIAppDelegate::shared()->setShouldDelayPromptingForStoragePreferences(false);
}

void DeckLibraryTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Bar buttons are refreshed first, then metadata updates resume for as long as the screen is
    // shown.
    updateBarButtonItems();
    documentsController_->enableUpdates();
    logLine("Enabled metadata queries in viewWillAppear", TWLogger::LevelDebug, "viewWillAppear(_:)", __LINE__);
}

void DeckLibraryTableViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // Reapplies the whole list with no cells to reconfigure, then closes any open deck.
    applySnapshotOfDocumentItems(true, {});
    // Coming back to the library closes the deck.
    _closeCurrentlyOpenDocumentIfNeeded();
}

void DeckLibraryTableViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    // Edit mode ends and any cover-style text field being edited is dismissed before updates are
    // paused.
    if (tableView()->isEditing()) setEditing(false, animated);
    if (pickCoverStyleController_ && pickCoverStyleController_->helperTextField())
        pickCoverStyleController_->helperTextField()->endEditing(true);
    documentsController_->disableUpdates();
    logLine("Disabled metadata queries in viewWillDisappear", TWLogger::LevelDebug, "viewWillDisappear(_:)", __LINE__);
}

void DeckLibraryTableViewController::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    TableViewController::traitCollectionDidChange(previous);
    // Bar buttons are rebuilt after every trait change.
    updateBarButtonItems();
}

// --- The list ---

void DeckLibraryTableViewController::documentItemsDidChange(const std::vector<std::shared_ptr<DocumentItem>>& items,
                                                            const std::vector<DocumentItemAnimation>& animations) {
    // The old list is moved out before the new one is stored, so the cache can compare old and new
    // items. A single Reload animation drops every up-to-date mark in the cache; any other set of
    // animations invalidates only the details those animations touch.
    std::vector<std::shared_ptr<DocumentItem>> oldItems = std::move(documentItems_);
    documentItems_ = items;
    const bool singleReload =
        animations.size() == 1 && animations.front().kind() == DocumentItemAnimation::Kind::Reload;
    if (singleReload)
        documentDetailsCache_->removeAllUpToDateDocumentIdentifiers();
    else
        documentDetailsCache_->invalidateDetails(animations, oldItems, documentItems_);

    // The rows whose cells show what the new list may have changed: every row
    // after a reload, the updated ones otherwise.
    std::vector<std::shared_ptr<DocumentItem>> reconfigured;
    // Example: with Update at 2 and Insert at 0 over five new items, only item 2 is reconfigured;
    // an Update index past the end of the new list is skipped.
    if (singleReload) {
        reconfigured = documentItems_;
    } else {
        for (const auto& change : animations)
            if (change.kind() == DocumentItemAnimation::Kind::Update && change.index() < documentItems_.size())
                reconfigured.push_back(documentItems_[change.index()]);
    }
    applySnapshotOfDocumentItems(true, reconfigured);
}

// Applies one section holding the current items, then reloads rows that are visible, whose path is
// in reconfigured and that were also visible before the apply. Rows newly brought into view get
// fresh cells anyway.
void DeckLibraryTableViewController::applySnapshotOfDocumentItems(
    bool animated, const std::vector<std::shared_ptr<DocumentItem>>& reconfigured) {
    auto dataSource = diffableDeckListDataSource();
    auto table = tableView();

    // Only the rows in view before and after keep cells that show the old
    // state; rows new in view are configured anyway.
    std::unordered_set<std::string> shownBefore;
    // Visible paths are collected only when something needs reconfiguring; an empty set makes the
    // method return right after the first apply.
    if (!reconfigured.empty())
        for (const auto& indexPath : table->indexPathsForVisibleRows())
            if (auto item = dataSource->itemIdentifierForIndexPath(indexPath)) shownBefore.insert((*item)->path());

    DeckListSnapshot snapshot;
    snapshot.appendSections({kDeckListSection});
    // Each path once, the first item of it staying, without null items.
    const DocumentItemOrderedSet unique(documentItems_);
    snapshot.appendItems(unique.items(), kDeckListSection);
    dataSource->applySnapshot(std::move(snapshot), animated);

    if (shownBefore.empty()) return;
    std::unordered_set<std::string> wanted;
    for (const auto& item : reconfigured)
        if (item) wanted.insert(item->path());
    std::vector<std::shared_ptr<DocumentItem>> reload;
    // Example: rows A, B and C visible before, B and D reconfigured, and B, C and D visible after;
    // only B is reloaded, because D was not shown before.
    for (const auto& indexPath : table->indexPathsForVisibleRows())
        if (auto item = dataSource->itemIdentifierForIndexPath(indexPath))
            if (wanted.count((*item)->path()) && shownBefore.count((*item)->path())) reload.push_back(*item);
    if (reload.empty()) return;
    // The reload is a second, unanimated apply on the data source's current snapshot.
    auto again = dataSource->snapshot();
    again.reloadItems(reload);
    dataSource->applySnapshot(again, false);
}

// Linear search by URL path that skips null items and returns the first matching index into
// documentItems_, or nullopt.
std::optional<std::size_t> DeckLibraryTableViewController::indexOfItemWithURLPath(const URL& url) const {
    const std::string path = url.path();
    for (std::size_t i = 0; i < documentItems_.size(); ++i)
        if (documentItems_[i] && documentItems_[i]->path() == path) return i;
    return std::nullopt;
}

// --- Table ---

void DeckLibraryTableViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // Deselects at once and ignores an out-of-range row. A row tap opens the deck with the second
    // flag false, while a cover tap sets it to true.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= documentItems_.size()) return;
    _openDocumentAtURL(documentItems_[static_cast<std::size_t>(indexPath.row)]->url(), false, false, false, true);
}

void DeckLibraryTableViewController::setEditing(bool editing, bool animated) {
    TableViewController::setEditing(editing, animated);
    auto table = tableView();
    // Each visible item cell shows the edit-cover indicator only while editing and only for a
    // document with the current flashcards extension. A row out of range gets it turned off, and a
    // cell without an index path is left unchanged.
    for (const auto& visible : table->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<DocumentItemTableViewCell>(visible);
        if (!cell) continue;
        auto indexPath = table->indexPathForCell(*cell);
        if (!indexPath) continue;
        const auto row = static_cast<std::size_t>(indexPath->row);
        const bool currentFormat =
            indexPath->row >= 0 && row < documentItems_.size() &&
            documentItems_[row]->url().pathExtension() == FIFlashcardsDocument::flashcardsDocumentFileExtension();
        // Showing or removing the indicator and letting the cover take taps
        // follow the flag (DocumentItemTableViewCell).
        cell->setWantsEditCoverIndictator(currentFormat && editing);
    }
    // Leaving edit mode also ends editing in the cover-style helper field.
    if (!editing && pickCoverStyleController_ && pickCoverStyleController_->helperTextField())
        pickCoverStyleController_->helperTextField()->endEditing(true);
    // While editing, an empty view replaces the title; null brings the normal title back.
    navigationItem().setTitleView(editing ? std::make_shared<View>() : nullptr);
    updateBarButtonItems();
}

void DeckLibraryTableViewController::commitEditingStyle(TableView& /*tableView*/, TableViewCellEditingStyle style,
                                                        const IndexPath& indexPath) {
    // Only deletions are handled, and they go through the confirmation instead of deleting at
    // once.
    if (style != TableViewCellEditingStyle::Delete) return;
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= documentItems_.size()) return;
    _showDeleteConfirmationForDocumentAtURL(documentItems_[static_cast<std::size_t>(indexPath.row)]->url());
}

std::shared_ptr<SwipeActionsConfiguration>
DeckLibraryTableViewController::trailingSwipeActionsConfigurationForRowAtIndexPath(TableView& /*tableView*/,
                                                                                   const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= documentItems_.size())
        return SwipeActionsConfiguration::configurationWithActions({});
    // The item at build time decides which actions appear; the handlers look their row up again
    // later.
    const auto& item = documentItems_[static_cast<std::size_t>(indexPath.row)];
    std::weak_ptr<ViewController> weak = shared_from_this();
    // Each handler finds the row again when it runs.
    auto itemURLAt = [weak, indexPath]() -> std::optional<URL> {
        // The lookup gives nullopt when the screen is gone or the list has shrunk below the row;
        // the handler then skips its action but still reports completion.
        auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock());
        if (!self || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= self->documentItems_.size())
            return std::nullopt;
        return self->documentItems_[static_cast<std::size_t>(indexPath.row)]->url();
    };
    std::vector<std::shared_ptr<ContextualAction>> actions;
    // Legacy Studydeck documents get only Delete; every other document gets Versions followed by
    // Delete.
    if (!item->isLegacyStudydeckDocument()) {
        actions.push_back(ContextualAction::contextualActionWithStyle(
            ContextualAction::Style::Normal, localized("DeckLibraryShowVersions", "Versions"),
            [weak, itemURLAt](ContextualAction&, View&, ContextualAction::Completion completion) {
                if (auto url = itemURLAt())
                    std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock())
                        ->_showVersionsForDocumentAtURL(*url);
                completion(true);
            }));
    }
    actions.push_back(ContextualAction::contextualActionWithStyle(
        ContextualAction::Style::Destructive, localized("DeckLibraryDeleteDeck", "Delete"),
        [weak, itemURLAt](ContextualAction&, View&, ContextualAction::Completion completion) {
            if (auto url = itemURLAt())
                std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock())
                    ->_showDeleteConfirmationForDocumentAtURL(*url);
            completion(true);
        }));
    auto configuration = SwipeActionsConfiguration::configurationWithActions(std::move(actions));
    // A full swipe does not trigger the first action, so neither Versions nor Delete runs without
    // an explicit tap.
    configuration->setPerformsFirstActionWithFullSwipe(false);
    return configuration;
}

// Opens the same deck as a row tap but with the second flag set; a cell no longer in the table or
// a row out of range does nothing.
void DeckLibraryTableViewController::handleCoverImageTap(DocumentItemTableViewCell& cell) {
    auto indexPath = tableView()->indexPathForCell(cell);
    if (!indexPath) return;
    if (indexPath->row < 0 || static_cast<std::size_t>(indexPath->row) >= documentItems_.size()) return;
    _openDocumentAtURL(documentItems_[static_cast<std::size_t>(indexPath->row)]->url(), false, true, false, true);
}

// --- Bar buttons and segues ---

void DeckLibraryTableViewController::updateBarButtonItems() {
    // Collects the items for the given types in order and drops null ones, such as an add item
    // that was never set.
    auto items = [this](std::initializer_list<DeckLibraryButtonType> types) {
        std::vector<std::shared_ptr<BarButtonItem>> list;
        for (auto type : types)
            if (auto item = barButtonItem(type)) list.push_back(item);
        return list;
    };
    // Editing shows only the cancel item on the right; otherwise info sits on the left and add and
    // edit on the right. The remote control item is not placed here.
    if (isEditing()) {
        navigationItem().setLeftBarButtonItems({}, true);
        navigationItem().setRightBarButtonItems(items({DeckLibraryButtonType::cancelEditing}), true);
    } else {
        navigationItem().setLeftBarButtonItems(items({DeckLibraryButtonType::info}), true);
        navigationItem().setRightBarButtonItems(items({DeckLibraryButtonType::add, DeckLibraryButtonType::edit}), true);
    }
}

// The info and remote control items are created lazily and kept. Add comes from the storyboard
// setup and may be null. Edit and cancel both return the system edit item, which switches its own
// look with the editing state.
std::shared_ptr<BarButtonItem> DeckLibraryTableViewController::barButtonItem(DeckLibraryButtonType type) {
    std::weak_ptr<ViewController> weak = shared_from_this();
    switch (type) {
        case DeckLibraryButtonType::info:
            if (!infoBarButtonItem_) {
                auto button = Button::buttonWithType(ButtonType::InfoLight);
                button->setFrame(Rect(0, 0, 22, 22));
                button->setAccessibilityLabel(std::string("Settings"));
                button->addTarget(
                    [weak](Control& sender) {
                        if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                            self->showAboutViewController(std::static_pointer_cast<View>(sender.shared_from_this()));
                    },
                    ControlEventTouchUpInside);
                infoBarButtonItem_ = BarButtonItem::withCustomView(button);
            }
            return infoBarButtonItem_;
        case DeckLibraryButtonType::add:
            return addDeckBarButtonItem_;
        case DeckLibraryButtonType::edit:
        case DeckLibraryButtonType::cancelEditing:
            return editButtonItem();
        case DeckLibraryButtonType::remoteControl:
            if (!remoteControlBarButtonItem_)
                remoteControlBarButtonItem_ =
                    BarButtonItem::withSystemItem(BarButtonSystemItem::Play, [weak](BarButtonItem& sender) {
                        if (auto self = std::static_pointer_cast<DeckLibraryTableViewController>(weak.lock()))
                            self->showRemoteControl(sender.shared_from_this());
                    });
            // The remote control label is set again on every call, not only when the item is
            // created.
            remoteControlBarButtonItem_->setAccessibilityLabel(std::string("Remote Control"));
            return remoteControlBarButtonItem_;
    }
    return nullptr;
}

void DeckLibraryTableViewController::prepareForSegue(StoryboardSegue& segue, const AnyObject& /*sender*/) {
    // Settings gets the current storage state: cloud when the documents controller is a cloud
    // controller, cloud available when an identity token exists, and busy while storage locations
    // are being switched.
    switch (segueIdentifier(segue)) {
        case SegueIdentifier::CreateDeckSegue:
            _prepareCreateDeckSegue(segue);
            break;
        case SegueIdentifier::ShowSettingsSegue: {
            auto settings = std::dynamic_pointer_cast<SettingsTableViewController>(segue.destinationViewController());
            // A destination of any other type is left unconfigured.
            if (!settings) break;
            auto appDelegate = FIAppDelegate::shared();
            settings->setIsUsingCloudStorage(
                std::dynamic_pointer_cast<CloudDocumentsController>(documentsController_) != nullptr);
            settings->setIsCloudAvailable(UbiquityContainer::ubiquityIdentityToken().has_value());
            settings->setDelegate(appDelegate);
            settings->setIsBusy(appDelegate->isBusySwitchingStorageLocations());
            break;
        }
    }
}

// Performs the push segue to settings that registerStoryboardScenes adds.
void DeckLibraryTableViewController::showAboutViewController(const AnyObject& sender) {
    performSegueWithIdentifier(std::string(rawValue(SegueIdentifier::ShowSettingsSegue)), sender);
}

void DeckLibraryTableViewController::showRemoteControl(const AnyObject& /*sender*/) {
    RemoteControlUIViewController::presentFrom(*this);
}

// --- The open deck's split view ---

bool DeckLibraryTableViewController::collapseSecondaryViewController(SplitViewController& /*splitViewController*/,
                                                                     ViewController& secondary,
                                                                     ViewController& /*primary*/) {
    // deckSplitViewDropsSecondary decides; true tells the split view that the secondary is
    // discarded on collapse.
    return deckSplitViewDropsSecondary(secondary);
}

// --- DeckChangeDelegate ---

void DeckLibraryTableViewController::didChangeDocumentTitle(const URL& oldURL, const URL& newURL) {
    // Renames are passed to the documents controller so its list follows the moved file.
    documentsController_->documentWasMoved(oldURL, newURL);
}

bool DeckLibraryTableViewController::isFileNameAvailableForNewDocument(const std::string& fileName,
                                                                       const URL& parentDirectoryURL) {
    // The documents controller answers whether the name is free in that parent directory.
    return documentsController_->isDocumentNameAvailable(fileName, parentDirectoryURL);
}

void DeckLibraryTableViewController::deleteDeckAtURL(const URL& url) {
    // Deletion requests coming from a deck also go through the confirmation.
    _showDeleteConfirmationForDocumentAtURL(url);
}

// The card list has told the document already; nothing to do here.
void DeckLibraryTableViewController::didAddOrRemoveCardsWithUpdateChangeCount(bool, bool) {}
void DeckLibraryTableViewController::didChangeStudyStatisticsForCard(const std::shared_ptr<FCStudyCard>&, bool) {}
void DeckLibraryTableViewController::didMoveCardsWithUpdateChangeCount(bool) {}
void DeckLibraryTableViewController::didChangeStudyStatisticsForMultipleCardsWithUpdateChangeCount(bool) {}

// --- Entry points of the operations built elsewhere ---

void DeckLibraryTableViewController::_showVersionsForDocumentAtURL(const URL& url) {
    // The request is recorded in operationRequests_ before the versions screen is shown.
    recordRequest(operationRequests_, OperationRequest{OperationRequest::Kind::Versions, url});
    showVersionsForDocument(url);
}

// The delete confirmation, the new-deck segue and the add button are in
// DeckLibraryCreateDelete.cpp.

void DeckLibraryTableViewController::didPullToRefreshDecks(const AnyObject& /*sender*/) {
    // A refresh request carries no URL and is recorded before the refresh runs.
    recordRequest(operationRequests_, OperationRequest{OperationRequest::Kind::Refresh, std::nullopt});
    _refreshDecksAfterPull();
}

/*
 * Static entry points that receive the deck library as an untyped object. Most cast it through
 * requireLibrary and end the program if it is the wrong type, while the two storage switches
 * quietly ignore a wrong type. A switch detaches and stops the old documents controller, then
 * makes a new one from a maker registered with setDocumentsControllerMakers, or the default local
 * or cloud controller when none is set. It installs that controller and then starts it listing.
 * The URL queries filter the library's items, in list order, by storage kind, whether the local
 * copy is current, and legacy format.
 */
#include "app/library/DeckLibraryConfigurator.h"

#include <mutex>

#include "app/library/DeckLibraryTableViewController.h"
#include "app/storage/CloudDocumentsController.h"
#include "app/storage/DocumentItem.h"
#include "app/storage/LocalDocumentsController.h"
#include "platform/foundation/FatalError.h"
#include "platform/ui/tables/TableView.h"

namespace {

// Guards both makers, which may be set from any thread.
std::mutex gMakersLock;
DeckLibraryConfigurator::DocumentsControllerMaker gLocalMaker;
DeckLibraryConfigurator::DocumentsControllerMaker gCloudMaker;

// The maker is copied under the lock and called after it is released. A maker that itself calls
// setDocumentsControllerMakers therefore cannot deadlock.
std::shared_ptr<DocumentsController> makeController(bool cloud) {
    DeckLibraryConfigurator::DocumentsControllerMaker maker;
    {
        std::lock_guard lock(gMakersLock);
        maker = cloud ? gCloudMaker : gLocalMaker;
    }
    if (maker) return maker();
    if (cloud) return std::make_shared<CloudDocumentsController>();
    return LocalDocumentsController::create();
}

// The library, or the end of the program for anything else.
std::shared_ptr<DeckLibraryTableViewController> requireLibrary(
    const AnyObject& deckLibrary, std::source_location where = std::source_location::current()) {
    auto library = deckLibrary.as<DeckLibraryTableViewController>();
    if (!library) fatalError("The deck library argument is not a DeckLibraryTableViewController", where);
    return library;
}

void switchStorage(const AnyObject& deckLibrary, bool cloud) {
    auto library = deckLibrary.as<DeckLibraryTableViewController>();
    if (!library) return;
    auto old = library->documentsController();
    const bool isCloud = std::dynamic_pointer_cast<CloudDocumentsController>(old) != nullptr;
    const bool isLocal = std::dynamic_pointer_cast<LocalDocumentsController>(old) != nullptr;
    // Already using the asked-for kind: no change. With no controller at all, neither flag is set,
    // so a new one is always made.
    if (cloud ? isCloud : isLocal) return;
    // The delegate is cleared before stopping, so nothing the old controller reports while
    // stopping reaches the library.
    if (old) {
        old->setDelegate({});
        old->stopListing();
    }
    auto controller = makeController(cloud);
    // The library's setter makes it the new controller's delegate.
    library->setDocumentsController(controller);
    old.reset();
    // The rows are about to be replaced by the new listing, so editing is ended first.
    if (library->isViewLoaded() && library->tableView()->isEditing()) library->setEditing(false, false);
    // Listing starts only after the controller is installed, so its first results go to the
    // library as its delegate.
    controller->startListing();
}

// The URLs of the items that pass, in list order.
std::vector<URL> itemURLs(const AnyObject& deckLibrary, std::source_location where,
                          const std::function<bool(const DocumentItem& item)>& passes) {
    auto library = requireLibrary(deckLibrary, where);
    std::vector<URL> urls;
    for (const auto& item : library->documentItems())
        if (item && passes(*item)) urls.push_back(item->url());
    return urls;
}

bool isCloudItem(const DocumentItem& item) {
    return item.storageLocation().kind == DocumentItem::StorageLocation::Kind::ICloud;
}

}  // namespace

void DeckLibraryConfigurator::configureForLocalStorage(const AnyObject& deckLibrary) {
    switchStorage(deckLibrary, false);
}

void DeckLibraryConfigurator::configureForCloudStorage(const AnyObject& deckLibrary) {
    switchStorage(deckLibrary, true);
}

bool DeckLibraryConfigurator::isUsingCloudStorage(const AnyObject& deckLibrary) {
    auto library = requireLibrary(deckLibrary);
    return std::dynamic_pointer_cast<CloudDocumentsController>(library->documentsController()) != nullptr;
}

// A new local controller is made only to read its directory.
URL DeckLibraryConfigurator::localDocumentsDirectoryURL() {
    return LocalDocumentsController::create()->documentsDirectory();
}

// Every item not in iCloud counts, whatever its other storage kind.
std::vector<URL> DeckLibraryConfigurator::localDocumentURLs(const AnyObject& deckLibrary) {
    return itemURLs(deckLibrary, std::source_location::current(),
                    [](const DocumentItem& item) { return !isCloudItem(item); });
}

std::vector<URL> DeckLibraryConfigurator::cloudDocumentURLsWithCurrentLocalVersion(const AnyObject& deckLibrary,
                                                                                   bool includeLegacyDocuments) {
    return itemURLs(deckLibrary, std::source_location::current(), [includeLegacyDocuments](const DocumentItem& item) {
        const auto& location = item.storageLocation();
        // A current, non-external iCloud item in the legacy format is included only when
        // includeLegacyDocuments is true.
        return isCloudItem(item) && location.localVersionIsCurrent && !location.isExternal &&
               (includeLegacyDocuments || !item.isLegacyStudydeckDocument());
    });
}

std::vector<URL> DeckLibraryConfigurator::cloudDocumentURLsNeedingDownload(const AnyObject& deckLibrary) {
    return itemURLs(deckLibrary, std::source_location::current(), [](const DocumentItem& item) {
        const auto& location = item.storageLocation();
        // Legacy documents are never listed here, whatever their download state.
        return isCloudItem(item) && !location.localVersionIsCurrent && !location.isExternal &&
               !item.isLegacyStudydeckDocument();
    });
}

std::optional<URL> DeckLibraryConfigurator::nextAvailableURLforNewDocumentWithBaseName(const std::string& baseName,
                                                                                       const std::string& fileExtension,
                                                                                       const AnyObject& deckLibrary) {
    auto library = requireLibrary(deckLibrary);
    return library->documentsController()->uniqueDocumentURL(baseName, fileExtension);
}

void DeckLibraryConfigurator::openDocumentAtURL(const URL& url, bool regenerateThumbnail, bool /*animated*/,
                                                const AnyObject& deckLibrary) {
    auto library = requireLibrary(deckLibrary);
    // The animated argument is ignored.
    library->_openDocumentAtURL(url, regenerateThumbnail, false, false, true);
}

void DeckLibraryConfigurator::didAddDocumentAtURL(const URL& url, const AnyObject& deckLibrary) {
    auto library = requireLibrary(deckLibrary);
    library->documentsController()->documentWasAdded(url);
}

// Same effect as didAddDocumentAtURL.
void DeckLibraryConfigurator::didAddDocumentAtURLDeckLibraryViewController(const URL& url,
                                                                           const AnyObject& deckLibraryViewController) {
    auto library = requireLibrary(deckLibraryViewController);
    library->documentsController()->documentWasAdded(url);
}

void DeckLibraryConfigurator::addCardToDeck(const std::string& deckName, const std::string& top,
                                            const std::string& bottom, const AnyObject& deckLibrary) {
    requireLibrary(deckLibrary)->addCardToDeck(deckName, top, bottom);
}

void DeckLibraryConfigurator::presentDownloadSharedDeckViewControllerForPublicDeckIdentifier(
    const std::string& publicDeckIdentifier, const AnyObject& deckLibrary) {
    requireLibrary(deckLibrary)->presentDownloadSharedDeckViewController(publicDeckIdentifier);
}

void DeckLibraryConfigurator::dismissDeckSplitViewControllerWithAnimated(bool animated, const AnyObject& deckLibrary,
                                                                         std::function<void()> completion) {
    auto library = requireLibrary(deckLibrary);
    // With nothing presented, the completion runs at once, before this call returns.
    if (!library->presentedDeckSplitViewController()) {
        if (completion) completion();
        return;
    }
    // Held weakly, so the dismissal does not keep the library alive. The presented pointer is
    // cleared only if the library still exists, but the completion runs either way.
    std::weak_ptr<DeckLibraryTableViewController> weak = library;
    library->_dismissPresentedViewController(animated, [weak, completion = std::move(completion)] {
        if (auto screen = weak.lock()) screen->setPresentedDeckSplitViewController(nullptr);
        if (completion) completion();
    });
}

// Either maker may be empty, which falls back to the default controller. New makers apply only at
// the next switch, not to the controller already installed.
void DeckLibraryConfigurator::setDocumentsControllerMakers(DocumentsControllerMaker local,
                                                           DocumentsControllerMaker cloud) {
    std::lock_guard lock(gMakersLock);
    gLocalMaker = std::move(local);
    gCloudMaker = std::move(cloud);
}

// The moves of the decks between local and cloud storage. The file work runs
// on the container queue; the summary alert and the completion on the main
// operation queue.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/library/DeckLibraryConfigurator.h"
#include "app/shell/FIAppDelegate.h"
#include "app/shell/ShellLocalizedString.h"
#include "model/FIURLAdditions.h"
#include "model/TWFileSystem.h"
#include "model/TWLogger.h"
#include "platform/cloud/PromisedItems.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"

namespace {

// Trailing slashes are dropped so that "/x/Documents/" and "/x/Documents" compare equal; a path of
// "/" alone is left as it is.
std::string folderPath(const URL& url) {
    std::string path = url.path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Every error, size mismatch or unreadable stream gives false, so an uncertain comparison never
// counts as equal.
bool sameFileBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    const auto sizeA = std::filesystem::file_size(a, ec);
    if (ec) return false;
    const auto sizeB = std::filesystem::file_size(b, ec);
    if (ec || sizeA != sizeB) return false;
    std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
    if (!inA || !inB) return false;
    // Both files are read in matching 64 KiB chunks; differing read counts or chunk contents end
    // the comparison early.
    char bufferA[65536], bufferB[65536];
    while (inA && inB) {
        inA.read(bufferA, sizeof bufferA);
        inB.read(bufferB, sizeof bufferB);
        if (inA.gcount() != inB.gcount()) return false;
        if (std::memcmp(bufferA, bufferB, static_cast<std::size_t>(inA.gcount())) != 0) return false;
    }
    // Equal only when both streams reached their end together after every chunk matched.
    return inA.eof() && inB.eof();
}

// Files byte for byte; folders (packages) by the same names holding the same
// bytes, all the way down.
bool sameItemBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // A path that cannot be examined reads as not a folder, so it ends up in the file comparison,
    // which fails on it.
    const bool folderA = std::filesystem::is_directory(a, ec);
    const bool folderB = std::filesystem::is_directory(b, ec);
    if (folderA != folderB) return false;
    if (!folderA) return sameFileBytes(a, b);
    // Sets make the listing order irrelevant: the names must match exactly before each pair of
    // children is compared recursively.
    std::set<std::string> namesA, namesB;
    for (const auto& entry : std::filesystem::directory_iterator(a, ec)) namesA.insert(entry.path().filename());
    if (ec) return false;
    for (const auto& entry : std::filesystem::directory_iterator(b, ec)) namesB.insert(entry.path().filename());
    if (ec || namesA != namesB) return false;
    for (const auto& name : namesA)
        if (!sameItemBytes(a / name, b / name)) return false;
    return true;
}

// Brings a cloud item that is not on the device down and waits for it, at
// most the wait limit on the clock (container queue only: the wait blocks).
// True when the item is on the device.
bool downloadWaitingBounded(const URL& url) {
    // An item already on the device returns at once without starting a download; a download that
    // cannot be started gives false.
    if (PromisedItems::isDownloaded(url)) return true;
    if (!PromisedItems::startDownloadingUbiquitousItemAtURL(url)) return false;
    // The deadline is the current time plus kCloudCopyDownloadWaitLimit, fixed once before the
    // polling starts.
    const Date deadline = Clock::current().now().byAddingTimeInterval(FIAppDelegate::kCloudCopyDownloadWaitLimit);
    while (!PromisedItems::isDownloaded(url)) {
        // A download that ended without the item has failed (asked again: it
        // may have ended, with the item, since the loop's test).
        if (!PromisedItems::isDownloading(url)) return PromisedItems::isDownloaded(url);
        // Past the deadline the wait gives up with false even if the download is still running.
        if (!(Clock::current().now() < deadline)) return false;
        // Polling at kCloudCopyDownloadPollInterval blocks the calling thread for each interval.
        Thread::sleepForTimeInterval(FIAppDelegate::kCloudCopyDownloadPollInterval);
    }
    return true;
}

std::string deviceModel() {
    return Device::current().model();
}

}  // namespace

// No container URL (for instance with no account) gives no folder; otherwise the result is the
// container's Documents subfolder, marked as a directory.
std::optional<URL> FIAppDelegate::cloudDocumentsDirectoryURL() {
    auto container = UbiquityContainer::URLForUbiquityContainerIdentifier(std::string(kCloudContainerIdentifier));
    if (!container) return std::nullopt;
    return container->URLByAppendingPathComponent("Documents", true);
}

// A missing date on either side, or a value that is not a date, gives false, so the two are
// treated as different.
bool FIAppDelegate::_localFileAtURLHasSameContentModificationDateAsCloudFileAtURL(const URL& localURL,
                                                                                  const URL& cloudURL) {
    auto local = resourceValueForKey(localURL, URLContentModificationDateKeyName);
    auto cloud = PromisedItems::promisedItemResourceValueForKey(cloudURL, PromisedItems::URLContentModificationDateKey);
    if (!local || !cloud || !local->asDate() || !cloud->asDate()) return false;
    return *local->asDate() == *cloud->asDate();
}

// A missing or null size on either side gives false, so sizes that cannot be read never match.
bool FIAppDelegate::_localFileAtURLHasSameFileSizeAsCloudFileAtURL(const URL& localURL, const URL& cloudURL) {
    auto local = resourceValueForKey(localURL, URLFileSizeKeyName);
    auto cloud = PromisedItems::promisedItemResourceValueForKey(cloudURL, PromisedItems::URLFileSizeKey);
    if (!local || !cloud || local->isNull() || cloud->isNull()) return false;
    return local->integerValue() == cloud->integerValue();
}

// A cloud item that is not on the device gives false without reading anything, so it is never
// judged a duplicate.
bool FIAppDelegate::_localFileAtURLHasSameBytesAsCloudFileAtURL(const URL& localURL, const URL& cloudURL) {
    if (!PromisedItems::isDownloaded(cloudURL)) return false;
    return sameItemBytes(folderPath(localURL), folderPath(cloudURL));
}

// The library is switched and preference 2 stored before any file moves, so a failed move does not
// undo the choice; the local URLs are collected before the switch.
void FIAppDelegate::switchToCloudStorage(std::function<void()> completion) {
    isBusySwitchingStorageLocations_ = true;
    const AnyObject library = deckLibrary();
    const std::vector<URL> localURLs = DeckLibraryConfigurator::localDocumentURLs(library);
    DeckLibraryConfigurator::configureForCloudStorage(library);
    _saveUserPreferredStorageLocation(2);

    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    // All moves run in order on the container serial queue, off the main thread, because the
    // download wait below blocks.
    cloudContainerSerialQueue_->async([weak, localURLs, completion = std::move(completion)] {
        int failures = 0;
        const std::optional<URL> cloudDocuments = cloudDocumentsDirectoryURL();
        // A missing Documents folder is only logged here; each deck is still tried.
        if (!cloudDocuments || !FileManager::defaultManager().fileExistsAtPath(cloudDocuments->path())) {
            TWLogWarning("Missing 'Documents' folder in iCloud Drive.");
        }
        for (const URL& localURL : localURLs) {
            // With no cloud folder every local deck counts as one failure and stays local.
            if (!cloudDocuments) {
                TWLogWarning("Failed to get next available name for: %@. Error: %@", localURL.lastPathComponent(),
                             "no iCloud container");
                ++failures;
                continue;
            }
            const std::string name = localURL.lastPathComponent();
            URL target = cloudDocuments->URLByAppendingPathComponent(name);
            // A name already taken in the cloud is handled in one of two ways: a true duplicate is
            // deleted locally, anything else gets the next free cloud name.
            if (PromisedItems::checkPromisedItemIsReachable(target)) {
                if (_localFileAtURLHasSameContentModificationDateAsCloudFileAtURL(localURL, target) &&
                    _localFileAtURLHasSameFileSizeAsCloudFileAtURL(localURL, target)) {
                    // Equal date and size do not prove equal decks: only the
                    // same bytes make the local one a duplicate. A cloud copy
                    // that is not on the device is fetched first; one that
                    // does not come keeps both decks.
                    if (downloadWaitingBounded(target) &&
                        _localFileAtURLHasSameBytesAsCloudFileAtURL(localURL, target)) {
                        TWLogDebug(
                            "Removing document in local storage, because it has same modification date and file size "
                            "as iCloud version: %@",
                            localURL.absoluteString());
                        FileManager::defaultManager().removeItemAtPath(localURL.path());
                        continue;
                    }
                }
                Error error;
                // The next free name is found by asking whether each candidate cloud URL is
                // reachable as a promised item.
                auto next = fiNextAvailableFileURLForNewDocumentWithName(
                    *cloudDocuments, name, true, &error,
                    [](const URL& url, Error* e) { return PromisedItems::checkPromisedItemIsReachable(url, e); });
                if (!next) {
                    TWLogWarning("Failed to get next available name for: %@. Error: %@", name, error.description());
                    ++failures;
                    continue;
                }
                target = *next;
            }
            Error error;
            // The move is done by marking the local item ubiquitous at the target; a failure
            // leaves the deck local and is counted.
            if (PromisedItems::setUbiquitous(true, localURL, target, &error)) {
                TWLogDebug("Moved document into iCloud: %@", target.absoluteString());
            } else {
                ++failures;
                TWLogWarning("Error moving local document into iCloud: %@. Error: %@", localURL.absoluteString(),
                             error.description());
            }
        }
        // The summary runs on the main operation queue: one failure shows the singular message,
        // more show the count, none shows nothing; the busy flag is cleared and completion called
        // either way, but not at all if the delegate is gone.
        OperationQueue::mainQueue().addOperationWithBlock([weak, failures, completion] {
            auto self = weak.lock();
            if (!self) return;
            if (failures == 1) {
                self->_showAlertWithTitle(
                    stringWithFormat(shellLocalized("ErrorMovingFromLocalToCloudTitleSingularFormat"), deviceModel()),
                    std::nullopt);
            } else if (failures > 1) {
                self->_showAlertWithTitle(
                    stringWithFormat(shellLocalized("ErrorMovingFromLocalToCloudTitlePluralFormat"),
                                     static_cast<long>(failures), deviceModel()),
                    std::nullopt);
            }
            self->isBusySwitchingStorageLocations_ = false;
            completion();
        });
    });
}

// With cloud documents still downloading, the downloads are started and the user is asked; nothing
// is switched, saved or marked busy on that path.
void FIAppDelegate::switchToLocalStorageCopyingCloudDocuments(std::function<void(bool usingCloudStorage)> completion) {
    const AnyObject library = deckLibrary();
    const std::vector<URL> cloudURLs =
        DeckLibraryConfigurator::cloudDocumentURLsWithCurrentLocalVersion(library, false);
    const std::vector<URL> needingDownload = DeckLibraryConfigurator::cloudDocumentURLsNeedingDownload(library);
    if (!needingDownload.empty()) {
        for (const URL& url : needingDownload) {
            TWLogDebug("Starting iCloud download for: %@", url.absoluteString());
            PromisedItems::startDownloadingUbiquitousItemAtURL(url);
        }
        _promptUserWhatToDoAboutPendingDownloads(std::move(completion));
        return;
    }
    // Only when nothing is pending is the library switched to local and preference 1 stored before
    // copying starts.
    DeckLibraryConfigurator::configureForLocalStorage(library);
    _saveUserPreferredStorageLocation(1);
    isBusySwitchingStorageLocations_ = true;
    const URL localDocuments = DeckLibraryConfigurator::localDocumentsDirectoryURL();

    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    cloudContainerSerialQueue_->async([weak, library, cloudURLs, localDocuments, completion = std::move(completion)] {
        int failures = 0;
        const std::optional<URL> cloudDocuments = cloudDocumentsDirectoryURL();
        for (const URL& cloudURL : cloudURLs) {
            // Only decks directly inside the cloud Documents folder are copied; decks in
            // subfolders, or every deck when there is no cloud folder, are skipped without
            // counting as failures.
            if (!cloudDocuments ||
                folderPath(cloudURL.URLByDeletingLastPathComponent()) != folderPath(*cloudDocuments)) {
                TWLogDebug("Skipping cloud document in sub folder: %@", cloudURL.path());
                continue;
            }
            // A free local name is chosen so a copy never overwrites an existing local deck.
            auto name = TWFileSystem::nextAvailableFileNameIn(localDocuments.path(), cloudURL.lastPathComponent());
            if (!name) {
                ++failures;
                TWLogWarning("No next name for: %@", cloudURL.absoluteString());
                continue;
            }
            const URL target = localDocuments.URLByAppendingPathComponent(*name);
            FileCoordinator coordinator;
            Error coordinationError;
            bool copied = false;
            // Reading the cloud item and writing the local target are coordinated, the write
            // nested inside the read, so the copy is taken while the other side's coordination
            // holds both.
            coordinator.coordinateReadingItemAtURL(
                cloudURL, FileCoordinator::ReadingNone, &coordinationError, [&](const URL& readingURL) {
                    Error writingError;
                    coordinator.coordinateWritingItemAtURL(
                        target, FileCoordinator::WritingNone, &writingError, [&](const URL& writingURL) {
                            Error copyError;
                            if (FileManager::defaultManager().copyItemAtPath(readingURL.path(), writingURL.path(),
                                                                             &copyError)) {
                                TWLogDebug("Copied file from iCloud to local: %@", writingURL.absoluteString());
                                Error evictError;
                                // After a successful copy the cloud item's local data is evicted;
                                // a failed eviction is only logged and the copy still counts.
                                if (PromisedItems::evictUbiquitousItemAtURL(readingURL, &evictError)) {
                                    TWLogDebug("Evicted from iCloud: %@", readingURL.absoluteString());
                                } else {
                                    TWLogWarning("Error evicting: %@. Error: %@", readingURL.absoluteString(),
                                                 evictError.description());
                                }
                                copied = true;
                            } else {
                                ++failures;
                                TWLogWarning("Error copying file from iCloud to local: %@. Error: %@",
                                             readingURL.absoluteString(), copyError.description());
                            }
                        });
                });
            // The library hears of the copy once the coordination is over: a
            // main-thread coordination of the file cannot hold us up then.
            if (copied) {
                // The synchronous call keeps target and library, captured by reference, alive
                // until the library has taken the new deck.
                DispatchQueue::main().sync(
                    [&] { DeckLibraryConfigurator::didAddDocumentAtURLDeckLibraryViewController(target, library); });
            }
        }
        OperationQueue::mainQueue().addOperationWithBlock([weak, library, failures, completion] {
            auto self = weak.lock();
            if (!self) return;
            if (failures == 1) {
                self->_showAlertWithTitle(
                    stringWithFormat(shellLocalized("OneDeckCouldNotBeCopiedFromiCloudFormat"), deviceModel()),
                    std::nullopt);
            } else if (failures > 1) {
                self->_showAlertWithTitle(
                    stringWithFormat(shellLocalized("MoreThanOneDeckCouldNotBeCopiedFromiCloudFormat"),
                                     static_cast<long>(failures), deviceModel()),
                    std::nullopt);
            }
            self->isBusySwitchingStorageLocations_ = false;
            // Completion reports whether the library is using cloud storage after the copy, read
            // from the library at that moment.
            completion(DeckLibraryConfigurator::isUsingCloudStorage(library));
        });
    });
}

// Documents with a current local version and documents still needing download are both evicted;
// nothing is copied, and eviction failures are only logged with no summary alert.
void FIAppDelegate::switchToLocalStorageEvictingCloudDocuments(std::function<void()> completion) {
    isBusySwitchingStorageLocations_ = true;
    const AnyObject library = deckLibrary();
    std::vector<URL> urls = DeckLibraryConfigurator::cloudDocumentURLsWithCurrentLocalVersion(library, true);
    for (const URL& url : DeckLibraryConfigurator::cloudDocumentURLsNeedingDownload(library)) urls.push_back(url);
    // The switch to local and preference 1 happen before any eviction, on the calling thread.
    DeckLibraryConfigurator::configureForLocalStorage(library);
    _saveUserPreferredStorageLocation(1);

    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    cloudContainerSerialQueue_->async([weak, urls, completion = std::move(completion)] {
        for (const URL& url : urls) {
            Error error;
            if (PromisedItems::evictUbiquitousItemAtURL(url, &error)) {
                TWLogDebug("Evicted: %@", url.lastPathComponent());
            } else {
                TWLogWarning("Error evicting: %@. Error: %@", url.absoluteString(), error.description());
            }
        }
        OperationQueue::mainQueue().addOperationWithBlock([weak, completion] {
            auto self = weak.lock();
            if (!self) return;
            self->isBusySwitchingStorageLocations_ = false;
            completion();
        });
    });
}

// Downloads are only started here; nothing waits for them to finish.
void FIAppDelegate::_triggeriCloudDownloadOfAllDocuments() {
    for (const URL& url : DeckLibraryConfigurator::cloudDocumentURLsNeedingDownload(deckLibrary())) {
        TWLogInfo("Starting iCloud download for: %@", url.absoluteString());
        PromisedItems::startDownloadingUbiquitousItemAtURL(url);
    }
}

void FIAppDelegate::_showAlertWithTitle(const std::string& title, const std::optional<std::string>& message) {
    auto alert = AlertController::alertControllerWithTitle(title, message, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle(
        Bundle::main().localizedString("Contact Support", "", "Localizable"), AlertActionStyle::Default,
        [](AlertAction&) {
            // The support mail goes through the application's delegate when it is an
            // FIAppDelegate, and through the shared instance otherwise.
            if (auto delegate = std::dynamic_pointer_cast<FIAppDelegate>(Application::shared().delegate())) {
                delegate->sendFeedbackEmailIncludingDiagnosticsData();
            } else {
                FIAppDelegate::shared()->sendFeedbackEmailIncludingDiagnosticsData();
            }
        }));
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
    presentAlert(alert);
}

void FIAppDelegate::_promptUserWhatToDoAboutPendingDownloads(std::function<void(bool usingCloudStorage)> completion) {
    auto alert = AlertController::alertControllerWithTitle(
        shellLocalized("PendingiCloudDownloadsTitle"),
        stringWithFormat(shellLocalized("PendingiCloudDownloadsMessageFormat"), deviceModel()),
        AlertControllerStyle::Alert);
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    // Trying again reruns the whole switch, which checks the pending downloads once more and asks
    // again if any remain.
    alert->addAction(AlertAction::actionWithTitle(shellLocalized("PendingiCloudDownloadsTryAgainAction"),
                                                  AlertActionStyle::Default, [weak, completion](AlertAction&) {
                                                      if (auto self = weak.lock())
                                                          self->switchToLocalStorageCopyingCloudDocuments(completion);
                                                  }));
    alert->addAction(AlertAction::actionWithTitle(
        shellLocalized("PendingiCloudDownloadsWaitForDownload"), AlertActionStyle::Default,
        [weak, completion](AlertAction&) {
            // Waiting switches nothing: completion reports whether the library is using cloud
            // storage right now.
            if (auto self = weak.lock()) completion(DeckLibraryConfigurator::isUsingCloudStorage(self->deckLibrary()));
        }));
    presentAlert(alert);
}

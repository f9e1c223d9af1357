/*
 * Support for the deck library tests, with fakes that stand in for what the library talks to.
 * ScriptedDocumentsController and RecordingCloudDocumentsController log each hook the library
 * calls as a string in `calls`, in order. The scripted controller also pushes item lists to its
 * delegate only when the test calls `deliver`. ScriptedDeckDocument holds each close open until
 * the test finishes it, and FakeDetailsLoaders replaces the details cache's two readers from the
 * cache's worker thread, so its state sits behind a mutex. DeckLibraryTest wires all of these into
 * the library before the window shows it, and `settle` waits for the worker before a test reads
 * cells or the log backlog.
 */
#pragma once

// The deck library screen on the virtual clock: made from its storyboard
// scene and shown in a navigation controller in a phone-sized window, with a
// scripted documents controller, fake details loaders and scripted deck
// documents.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/library/DeckLibraryTableViewController.h"
#include "app/library/DiffableDeckListDataSource.h"
#include "app/library/DocumentItemDetails.h"
#include "app/storage/CloudDocumentsController.h"
#include "app/storage/CloudTestSupport.h"
#include "app/storage/DocumentDetailsCache.h"
#include "app/storage/LocalDocumentsController.h"
#include "app/views/DocumentItemTableViewCell.h"
#include "model/TWLogger.h"
#include "platform/cloud/ScriptedMetadataQueryBackend.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"

namespace memorant_test {

// A documents controller that delivers what the test gives it and records
// what the library asks of it.
class ScriptedDocumentsController : public DocumentsController {
public:
    // The delegate is held weakly, so this controller never keeps the library alive, and `deliver`
    // does nothing once the library is gone.
    void setDelegate(std::weak_ptr<FlashcardsDocumentQueryDelegate> delegate) override { delegate_ = delegate; }
    // Each hook records a bare string, so a test can check it with `count("startListing")` or by
    // comparing the whole ordered `calls` vector.
    void startListing() override { calls.push_back("startListing"); }
    void stopListing() override { calls.push_back("stopListing"); }
    void enableUpdates() override { calls.push_back("enableUpdates"); }
    void disableUpdates() override { calls.push_back("disableUpdates"); }
    // Records the name and parent path joined by spaces, for example "isDocumentNameAvailable Bio
    // /decks". It then answers `nameAvailable` whatever the name is.
    bool isDocumentNameAvailable(const std::string& name, const URL& parent) override {
        calls.push_back("isDocumentNameAvailable " + name + " " + parent.path());
        return nameAvailable;
    }
    // Never produces a URL, so any path in the library that needs a unique URL gets none from this
    // controller.
    std::optional<URL> uniqueDocumentURL(const std::string&, const std::string&) override { return std::nullopt; }
    void documentDidChange(const URL& url) override { calls.push_back("documentDidChange " + url.path()); }
    void documentWasAdded(const URL& url) override { calls.push_back("documentWasAdded " + url.path()); }
    void documentWasDeleted(const URL& url) override { calls.push_back("documentWasDeleted " + url.path()); }
    void documentWasMoved(const URL& from, const URL& to) override {
        calls.push_back("documentWasMoved " + from.path() + " " + to.path());
    }

    // Calls the delegate synchronously on the caller's thread, so the library handles the new
    // items before `deliver` returns.
    void deliver(const std::vector<std::shared_ptr<DocumentItem>>& items,
                 const std::vector<DocumentItemAnimation>& animations) {
        if (auto delegate = delegate_.lock()) delegate->documentItemsDidChange(items, animations);
    }
    // Counts exact matches only, so path-carrying entries need the full string, for example
    // "documentDidChange /decks/a".
    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    std::vector<std::string> calls;
    // Tests set this to false to make every name check fail.
    bool nameAvailable = true;

private:
    std::weak_ptr<FlashcardsDocumentQueryDelegate> delegate_;
};

// The cloud controller over a scripted query, recording the library's hooks.
class RecordingCloudDocumentsController : public CloudDocumentsController {
public:
    // Builds the real cloud controller over a scripted metadata backend, so no real query runs.
    // Only the three hooks below are recorded; every other call goes to the base class.
    RecordingCloudDocumentsController()
        : CloudDocumentsController(FlashcardsDocumentQuery::create(
              MetadataQuery::create(std::make_shared<ScriptedMetadataQueryBackend>()))) {}
    void enableUpdates() override { calls.push_back("enableUpdates"); }
    void disableUpdates() override { calls.push_back("disableUpdates"); }
    void documentDidChange(const URL& url) override { calls.push_back("documentDidChange " + url.path()); }
    std::vector<std::string> calls;
};

// A deck document whose close finishes when the test says so, with the
// result it is given.
class ScriptedDeckDocument : public FIDeckDocument {
public:
    // The document state is set once here (normal unless given), and `legacy_` decides the format
    // check below.
    ScriptedDeckDocument(URL url, bool legacy, unsigned state = DocumentStateNormal)
        : FIDeckDocument(std::move(url)), legacy_(legacy) {
        setDocumentState(state);
    }
    bool isLegacyFormat() const override { return legacy_; }
    // The title is the file name with its extension, so "/decks/Bio.deck" gives "Bio.deck".
    std::string deckTitle() const override { return fileURL().lastPathComponent(); }
    // A close never finishes on its own: the call is counted and its completion held until
    // `finishClose`. A second close before that replaces the held completion.
    void closeWithCompletionHandler(Completion completion) override {
        ++closeCalls;
        pendingClose = std::move(completion);
    }
    // Ends the close on the main queue, as the platform does.
    // A close that fails leaves the document open with its changes, unless
    // `closedAnyway` (a document that had nothing left to save).
    void finishClose(bool success, bool closedAnyway = false) {
        // Moving the completion out and then clearing it leaves `pendingClose` empty. A second
        // `finishClose` then posts a block with no completion, and the `if` inside skips it.
        auto completion = std::move(pendingClose);
        pendingClose = nullptr;
        // The state changes at once, before the completion runs, so the library already sees the
        // document closed (or still open) when its handler is called.
        if (success || closedAnyway) setDocumentState(DocumentStateClosed);
        // The completion runs only when the test drains the main loop, not inside `finishClose`.
        DispatchQueue::main().async([completion, success] {
            if (completion) completion(success);
        });
    }
    int closeCalls = 0;
    Completion pendingClose;

private:
    bool legacy_;
};

// Details a fake loader hands out.
inline std::shared_ptr<DocumentItemDetails> makeDetails(std::optional<std::int64_t> count,
                                                        std::optional<double> progress,
                                                        std::optional<Color> background = std::nullopt,
                                                        std::optional<std::string> alternativeName = std::nullopt) {
    // A 64×45 cover at scale 1 whose draw block paints nothing. Only its presence matters to the
    // tests.
    auto cover = Image::render({64, 45}, 1, [](GraphicsContext&) {});
    return std::make_shared<DocumentItemDetails>(cover, count, progress, background, alternativeName);
}

// The details a fake loader knows, by file name, and the reads it saw
// ("coordinated X" or "metadata X"). Loaders run on the cache's worker.
class FakeDetailsLoaders {
public:
    // A later `set` for the same file name replaces the earlier details.
    void set(const std::string& fileName, std::shared_ptr<DocumentItemDetails> details) {
        std::lock_guard lock(mutex_);
        details_[fileName] = std::move(details);
    }
    // Returns a copy taken under the lock, so a test can read it while the worker is still
    // loading.
    std::vector<std::string> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Reads of this deck fail.
    void fail(const std::string& fileName) {
        std::lock_guard lock(mutex_);
        failing_.insert(fileName);
    }
    void clearReads() {
        std::lock_guard lock(mutex_);
        reads_.clear();
    }
    // Both readers go through `load` and differ only in the tag written to `reads`. The lambdas
    // capture `this`, so this object must outlive the cache's calls; in DeckLibraryTest it is
    // declared before `library` and so destroyed after it.
    void install(DeckLibraryTableViewController::DocumentDetailsCacheType& cache) {
        cache.setLoadDetails([this](const URL& url, Error* error) { return load("coordinated", url, error); });
        cache.setLoadMetadataOnlyDetails([this](const URL& url, Error* error) { return load("metadata", url, error); });
    }

private:
    // Every read is recorded before the lookup, failed ones too. Known details win over `fail`: a
    // name that was both `set` and failed still loads its details.
    std::shared_ptr<DocumentItemDetails> load(const std::string& kind, const URL& url, Error* error) {
        std::lock_guard lock(mutex_);
        reads_.push_back(kind + " " + url.lastPathComponent());
        auto it = details_.find(url.lastPathComponent());
        if (it != details_.end()) return it->second;
        if (failing_.count(url.lastPathComponent())) {
            // The error is written only when the cache passes a place for it; the null return
            // alone marks the failure.
            if (error) *error = Error("FakeDetails", 1);
            return nullptr;
        }
        // Decks the test says nothing of have a cover and nothing else.
        return makeDetails(std::nullopt, std::nullopt);
    }
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<DocumentItemDetails>> details_;
    std::vector<std::string> reads_;
    std::set<std::string> failing_;
};

// A local item under the folder, with a fixed subtitle so rows show a known text. For example,
// "Bio.deck" gives "/decks/Bio.deck".
inline std::shared_ptr<DocumentItem> localItem(const std::string& fileName, const std::string& folder = "/decks") {
    auto item = std::make_shared<DocumentItem>(URL::fileURLWithPath(folder + "/" + fileName), std::nullopt);
    item->setSubtitle("Today, 09:00");
    return item;
}

// The same item placed under "/container/Documents", with an iCloud storage location built from
// the four flags.
inline std::shared_ptr<DocumentItem> cloudItemNamed(const std::string& fileName, bool downloaded, bool current,
                                                    bool external, std::optional<std::string> status) {
    auto item = localItem(fileName, "/container/Documents");
    item->setStorageLocation(DocumentItem::StorageLocation::iCloud(downloaded, current, external, std::move(status)));
    return item;
}

class DeckLibraryTest : public UITest {
protected:
    // A large, empty backlog keeps every library line of this test and none from earlier tests,
    // which `logged`, `libraryLines` and `loggedCount` depend on.
    void SetUp() override {
        TWLogger::sharedInstance().setMessageBacklogSize(100000);
        TWLogger::sharedInstance().setMessageBacklog({});
        library = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                      ->instantiate<DeckLibraryTableViewController>(DeckLibraryTableViewController::kSceneIdentifier);
        ASSERT_NE(nullptr, library);
        // The scripted controller and fake loaders are set before the library enters the window,
        // so its first appearance already uses them.
        library->setDocumentsController(documents);
        loaders.install(*library->documentDetailsCache());
        navigation = std::make_shared<NavigationController>(library);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Runs the main-queue work of the first appearance before the test body starts.
        drainMainLoop();
    }
    void TearDown() override {
        // Waits for outstanding details reads first, so none of them posts results to a screen
        // that is being torn down.
        settle();
        // Alerts in windows of their own (a failed open's) go too.
        for (auto& shown : Application::shared().windows()) shown->setHidden(true);
        // Lets the hiding work run before the base fixture's teardown.
        drainMainLoop();
        UITest::TearDown();
    }

    // Lets the details reads finish and their results arrive.
    void settle() {
        // There is no library when SetUp stopped at its assertion.
        if (library) {
            // An assertion failure here returns only from `settle`, not from the calling test.
            ASSERT_TRUE(settleWorker(*library->documentDetailsCache()->backgroundQueue()));
        }
    }
    TableView& table() { return *library->tableView(); }
    // Looks in section 0 only. It gives null when the row has no cell on screen or the cell is of
    // another class.
    std::shared_ptr<DocumentItemTableViewCell> cell(std::int64_t row) {
        return std::dynamic_pointer_cast<DocumentItemTableViewCell>(table().cellForRowAtIndexPath({0, row}));
    }
    std::string subtitle(std::int64_t row) {
        auto c = cell(row);
        // "no cell" means the row has no cell; "n/a" means the label has no text.
        return c ? c->subtitleLabel()->text().value_or("n/a") : "no cell";
    }
    std::string title(std::int64_t row) {
        auto c = cell(row);
        return c ? c->titleLabel()->text().value_or("n/a") : "no cell";
    }
    bool logged(const std::string& level, const std::string& function, const std::string& message) {
        return loggedLine(level, DeckLibraryTableViewController::kLogFile, function, message);
    }
    // The library's own lines in the backlog.
    std::size_t libraryLines() {
        std::size_t n = 0;
        for (const auto& line : TWLogger::sharedInstance().messageBacklog())
            if (stringContains(line, std::string(" |") + DeckLibraryTableViewController::kLogFile + ":")) ++n;
        return n;
    }
    std::size_t loggedCount(const std::string& message) {
        std::size_t n = 0;
        for (const auto& line : TWLogger::sharedInstance().messageBacklog())
            if (stringContains(line, "| " + message + " |")) ++n;
        return n;
    }

    // A phone-sized window, 390×844 points.
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    std::shared_ptr<ScriptedDocumentsController> documents = std::make_shared<ScriptedDocumentsController>();
    FakeDetailsLoaders loaders;
    std::shared_ptr<DeckLibraryTableViewController> library;
    std::shared_ptr<NavigationController> navigation;
};

}  // namespace memorant_test

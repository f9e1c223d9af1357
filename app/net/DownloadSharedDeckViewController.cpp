/*
 * Shows a shared deck's details for a public identifier, downloads the deck into a new flashcards
 * document in a temporary folder, and hands that document to an importer. updateUI drives the
 * screen from state_. In the loadingDetails state it queues a block that reads the deck index, the
 * info JSON and the cover, then returns to the main thread with the showingDetails state. The
 * download button sets the downloading state, which makes a Download record and an
 * FCDownloadFromSharedDeckOperation whose blocks create, fill, save and close the document. The
 * operation's completion goes to finishDownload on the main queue, which imports or shows the
 * error and removes the folder. mutex_ guards the fields that other threads read, and one serial
 * queue runs the work in the order it was added.
 */
#include "app/net/DownloadSharedDeckViewController.h"

#include <atomic>

#include "app/net/FCDownloadFromSharedDeckOperation.h"
#include "app/net/URLFIJSON.h"
#include "app/shell/FIAppDelegate.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCDeck.h"
#include "model/FCNumberAdditions.h"
#include "model/FCStringAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UUID.h"
#include "platform/media/ImageDecoding.h"
#include "platform/net/ServiceHost.h"
#include "platform/net/URLError.h"
#include "platform/ui/animation/Layer.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ProgressView.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/View.h"

// What one download shares between the screen, the operation's blocks (on
// the queue's thread) and the finishing step (main thread). The blocks hold
// it strongly and the screen only weakly, so a document made after the
// screen has gone is still reached and closed.
struct DownloadSharedDeckViewController::Download {
    // A fresh folder under the app's temporary directory, named by a UUID, so no two downloads
    // share files; each way a download ends removes it in the background.
    URL folderURL;
    // The deck file inside folderURL, named from the shown title plus the flashcards document
    // extension.
    URL documentURL;
    // Written on the operation's queue thread only after the overwriting save succeeds, and read
    // on the main thread by finishDownload, hence atomic.
    std::atomic<bool> succeeded{false};

    std::shared_ptr<FIFlashcardsDocument> document() const {
        std::lock_guard lock(mutex);
        return document_;
    }
    // Clears closed_, so a newly stored document can be taken and closed exactly once.
    void setDocument(std::shared_ptr<FIFlashcardsDocument> document) {
        std::lock_guard lock(mutex);
        document_ = std::move(document);
        closed_ = false;
    }
    // The document when nobody has closed it yet; it counts as closed from now.
    std::shared_ptr<FIFlashcardsDocument> takeOpenDocument() {
        std::lock_guard lock(mutex);
        // Returns null when there is no document or it was already taken, so of the finish block,
        // finishDownload and the screen-less completion, only the first closes it.
        if (!document_ || closed_) return nullptr;
        closed_ = true;
        return document_;
    }

private:
    // Mutable so the const document() can lock it.
    mutable std::mutex mutex;
    std::shared_ptr<FIFlashcardsDocument> document_;
    bool closed_ = false;
};

namespace {

using Self = DownloadSharedDeckViewController;

// Looked for in the same folder as the deck's info JSON.
constexpr const char* kCoverFileName = "cover200.png";
// 16 × 1024 × 1024 = 16,777,216 bytes, the most a cover read may take; the read options' own limit
// wins when smaller.
constexpr std::uint64_t kMaxCoverBytes = 16u * 1024 * 1024;

// Looks the key up in the Localizable table, passing the English text along with it.
std::string text(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

std::string commonText(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "FCCommonLocalizable");
}

// Only the action title is set; every other field keeps its default until the details arrive.
Self::ViewModel initialViewModel() {
    Self::ViewModel model;
    model.actionTitle = text("DownloadSharedDeckDownloadAction", "Download");
    return model;
}

// Function-local statics are made on first use and shared by every screen; this mutex guards
// installedImporter.
std::mutex& importerMutex() {
    static std::mutex mutex;
    return mutex;
}

Self::DocumentImporter& installedImporter() {
    static Self::DocumentImporter importer;
    return importer;
}

// The application delegate's import; without a delegate the downloaded
// document stays where it is and the screen stays up (Cancel leaves it).
void defaultImporter(const URL& temporaryURL, const std::function<void()>& completion) {
    if (auto delegate = std::dynamic_pointer_cast<FIAppDelegate>(Application::shared().delegate())) {
        delegate->importFlashcardsDocumentFromTemporaryURL(temporaryURL, completion);
        return;
    }
    TWLogWarning("No document import to hand the downloaded deck to: %@", temporaryURL.path());
}

// Copies the importer under the lock so the caller runs it without holding the lock; an empty
// installed importer falls back to the delegate's import.
Self::DocumentImporter currentImporter() {
    std::lock_guard lock(importerMutex());
    if (installedImporter()) return installedImporter();
    return [](const URL& url, std::function<void()> completion) { defaultImporter(url, completion); };
}

// A completion that runs at most once, however often it is called.
std::function<void()> once(std::function<void()> completion) {
    // The slot and mutex are shared by every copy of the returned function. The first call moves
    // the completion out and runs it; a second call finds null and does nothing.
    auto pending = std::make_shared<std::function<void()>>(std::move(completion));
    auto mutex = std::make_shared<std::mutex>();
    return [pending, mutex] {
        std::function<void()> run;
        {
            std::lock_guard lock(*mutex);
            run = std::move(*pending);
            *pending = nullptr;
        }
        if (run) run();
    };
}

void removeFolderInBackground(const URL& folder) {
    // Only the path string is captured, and the result of the removal is ignored; the deletion
    // runs on a global queue rather than the caller's.
    DispatchQueue::global().async([path = folder.path()] { FileManager::defaultManager().removeItemAtPath(path); });
}

// The read limits with a check that also ends the read when `cancelled` says so.
URLContentReadOptions withCancelCheck(URLContentReadOptions options, std::function<bool()> cancelled) {
    // Keeps any check already in the options: the read ends when either the outer check or
    // `cancelled` returns true.
    options.isCancelled = [outer = std::move(options.isCancelled), cancelled = std::move(cancelled)] {
        return (outer && outer()) || cancelled();
    };
    return options;
}

// The error text is appended only when an error is given.
void logSavingError(const URL& documentURL, const std::optional<Error>& error) {
    std::string line = "Error saving downloaded document at url: " + documentURL.absoluteString();
    if (error) line += ". Error: " + error->description();
    TWLogWarning("%@", line);
}

// Closes the document and waits until it has closed (its completion comes on
// the main queue, so not for the main thread).
void closeAndWait(const std::shared_ptr<FIFlashcardsDocument>& document) {
    // Starts at zero, so wait() blocks until the close completion signals.
    DispatchSemaphore closed(0);
    document->closeWithCompletionHandler([closed](bool) mutable { closed.signal(); });
    closed.wait();
}

// Ends the download with the message of a save that failed (the general one
// without an error), so that the screen shows it.
void failSaving(const std::weak_ptr<FCDownloadFromSharedDeckOperation>& operation, const std::optional<Error>& error) {
    // A gone or cancelled operation gets no error, so a cancel never turns into a failure message.
    auto running = operation.lock();
    if (!running || running->isCancelled()) return;
    // An error object that is present but not set counts as none and yields the general message.
    running->_failWithError(error && error->isSet() ? std::optional<std::string>(error->localizedDescription())
                                                    : std::nullopt);
}

}  // namespace

// --- Creation ---

void DownloadSharedDeckViewController::setDocumentImporter(DocumentImporter importer) {
    // The importer is shared by every screen; installing an empty one restores the delegate's
    // import.
    std::lock_guard lock(importerMutex());
    installedImporter() = std::move(importer);
}

// The queue is made serial so the details fetch and the download never run at the same time and
// run in the order they were added.
DownloadSharedDeckViewController::DownloadSharedDeckViewController()
    : backgroundQueue_(OperationQueue::create(kQueueName)), readOptions_(fiDefaultJSONDownloadOptions()) {
    backgroundQueue_->setMaxConcurrentOperationCount(1);
}

DownloadSharedDeckViewController::~DownloadSharedDeckViewController() {
    // The scene's bar shows this screen's navigation item without owning it.
    if (auto bar = navigationBar_.lock()) bar->setItems({}, false);
}

std::string DownloadSharedDeckViewController::API_BASE_URL() {
    return "http://" + serviceHost() + "/share/api/";
}

void DownloadSharedDeckViewController::addScene(Storyboard& storyboard) {
    // The scene factory builds the view with loadSceneView when the storyboard makes the screen.
    storyboard.addScene<DownloadSharedDeckViewController>(
        kSceneIdentifier, [](DownloadSharedDeckViewController& c) { c.loadSceneView(); });
}

// The scene: a bar with the Cancel item, the cover at the left with the
// title, the card count and the author beside it, the spinner, the error
// lines, the progress bar and the download button across the bottom.
void DownloadSharedDeckViewController::loadSceneView() {
    // Fixed 320 × 220 view; every subview below is placed at absolute coordinates inside it.
    auto view = std::make_shared<View>(Rect(0, 0, 320, 220));

    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 320, NavigationBar::kHeight));
    // An aliasing pointer with an empty owner: the bar points at this screen's own navigation item
    // without owning it or the screen, which is why the destructor empties the bar's items.
    bar->setItems({std::shared_ptr<NavigationItem>(std::shared_ptr<void>(), &navigationItem())}, false);
    view->addSubview(bar);
    navigationBar_ = bar;

    auto cover = std::make_shared<ImageView>(Rect(16, 54, 80, 80));
    view->addSubview(cover);
    coverImageView_ = cover;

    // Captures view by reference; every label it makes is added to the view.
    auto makeLabel = [&](const Rect& frame, const Font& font) {
        auto label = std::make_shared<Label>(frame);
        label->setFont(font);
        view->addSubview(label);
        return label;
    };
    // A long title takes a second line.
    auto title = makeLabel(Rect(108, 50, 196, 44), Font::boldSystemFont(16));
    title->setNumberOfLines(2);
    titleLabel_ = title;
    // Narrower than the other lines, 108 + 164 = 272, so it ends before the spinner at x 280.
    auto first = makeLabel(Rect(108, 94, 164, 20), Font::systemFont(14));
    firstSubTitleLabel_ = first;
    auto second = makeLabel(Rect(108, 114, 196, 20), Font::systemFont(14));
    secondSubTitleLabel_ = second;

    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Medium);
    spinner->setFrame(Rect(280, 94, 20, 20));
    view->addSubview(spinner);
    progressIndicator_ = spinner;

    // An error takes a second line rather than losing its end.
    auto error = makeLabel(Rect(16, 134, 288, 30), Font::systemFont(12));
    error->setNumberOfLines(2);
    error->setTextColor(Color::systemGrayColor());
    errorLabel_ = error;

    auto progress = std::make_shared<ProgressView>(Rect(16, 164, 288, 4));
    view->addSubview(progress);
    progressBar_ = progress;

    auto button = Button::buttonWithType(ButtonType::System);
    button->setFrame(Rect(16, 174, 288, 38));
    // A weak capture keeps the button from holding the screen alive; a tap after the screen is
    // gone does nothing.
    std::weak_ptr<DownloadSharedDeckViewController> weak =
        std::static_pointer_cast<DownloadSharedDeckViewController>(shared_from_this());
    button->addTarget(
        [weak](Control&) {
            if (auto screen = weak.lock()) screen->download();
        },
        ControlEventTouchUpInside);
    view->addSubview(button);
    downloadButton_ = button;

    setView(view);
}

// --- Properties ---

std::string DownloadSharedDeckViewController::publicDeckIdentifier() const {
    // Locked because the identifier is read from the download paths as well as set by callers.
    std::lock_guard lock(mutex_);
    return publicDeckIdentifier_;
}

void DownloadSharedDeckViewController::setPublicDeckIdentifier(std::string identifier) {
    std::lock_guard lock(mutex_);
    publicDeckIdentifier_ = std::move(identifier);
}

std::shared_ptr<FIFlashcardsDocument> DownloadSharedDeckViewController::pendingDocument() const {
    std::lock_guard lock(mutex_);
    // Null before any download starts and until the operation stores a saved document.
    return download_ ? download_->document() : nullptr;
}

std::optional<URL> DownloadSharedDeckViewController::temporaryFolderURL() const {
    std::lock_guard lock(mutex_);
    if (!download_) return std::nullopt;
    return download_->folderURL;
}

std::optional<URL> DownloadSharedDeckViewController::documentURL() const {
    std::lock_guard lock(mutex_);
    if (!download_) return std::nullopt;
    return download_->documentURL;
}

std::shared_ptr<FCDownloadFromSharedDeckOperation> DownloadSharedDeckViewController::downloadOperation() const {
    std::lock_guard lock(mutex_);
    return downloadOperation_.lock();
}

URLContentReadOptions DownloadSharedDeckViewController::readOptions() const {
    std::lock_guard lock(mutex_);
    return readOptions_;
}

void DownloadSharedDeckViewController::setReadOptions(URLContentReadOptions options) {
    std::lock_guard lock(mutex_);
    readOptions_ = std::move(options);
}

bool DownloadSharedDeckViewController::isUsablePublicDeckIdentifier(const std::string& identifier) {
    // Built once; \A and \z anchor the whole string, so "abc123" matches once while "abc-1" or an
    // empty string do not match, and if the pattern cannot be made nothing is usable.
    static const std::shared_ptr<RegularExpression> wordCharacters = RegularExpression::make("\\A\\w+\\z");
    return wordCharacters && wordCharacters->numberOfMatches(identifier) == 1;
}

// --- Showing ---

void DownloadSharedDeckViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Weak capture, as for the download button.
    std::weak_ptr<DownloadSharedDeckViewController> weak =
        std::static_pointer_cast<DownloadSharedDeckViewController>(shared_from_this());
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
            if (auto screen = weak.lock()) screen->cancel();
        }));
    // A white circle with a question mark stands in for the cover until applyViewModel receives an
    // image and removes it.
    if (auto cover = coverImageView()) {
        cover->layer().addSublayer(makeCoverPlaceholderLayer(
            view()->backgroundColor().value_or(Color::lightGrayColor()), cover->bounds(), kCoverPlaceholderInset));
    }
    // The model is set before the first updateUI, because applyViewModel does nothing without one.
    viewModel_ = initialViewModel();
    applyViewModel();
    state_ = State::initial;
    updateUI();
    // What callers had shown counts from here on.
    shownStates_.clear();
}

// The circle fills the bounds less `inset` on each side at 60% white; the question mark takes
// `color`, here the view's background.
std::shared_ptr<ShapeLayer> DownloadSharedDeckViewController::makeCoverPlaceholderLayer(const Color& color,
                                                                                        const Rect& bounds,
                                                                                        double inset) {
    auto circle = ShapeLayer::layer();
    circle->setFrame(bounds);
    circle->setPath(Path::ellipseInRect(bounds.insetBy(inset, inset)));
    circle->setFillColor(Color::whiteColor().withAlphaComponent(0.6));

    constexpr double kQuestionMarkSize = 34;
    auto questionMark = TextLayer::layer();
    questionMark->setString("?");
    questionMark->setFont(Font::systemFont(kQuestionMarkSize));
    questionMark->setFontSize(kQuestionMarkSize);
    questionMark->setAlignmentMode(TextLayerAlignment::Center);
    questionMark->setContentsScale(Screen::main().scale());
    questionMark->setForegroundColor(color);
    // Centers the glyph vertically: with bounds 80 high and text 40 high the frame starts at y 20.
    const double height = Font::systemFont(kQuestionMarkSize).sizeOfText("?").height;
    questionMark->setFrame(
        Rect(bounds.origin.x, (bounds.size.height - height) / 2, bounds.size.width, bounds.size.height));
    circle->addSublayer(questionMark);
    return circle;
}

void DownloadSharedDeckViewController::applyViewModel() {
    auto cover = coverImageView();
    auto title = titleLabel();
    auto first = firstSubTitleLabel();
    auto second = secondSubTitleLabel();
    auto button = downloadButton();
    auto spinner = progressIndicator();
    auto bar = progressBar();
    auto error = errorLabel();
    // Applies nothing unless a model is set and every view exists, as before the scene has been
    // built.
    if (!viewModel_ || !cover || !title || !first || !second || !button || !spinner || !bar || !error) return;
    const ViewModel& model = *viewModel_;

    title->setText(model.title);
    first->setText(model.firstSubTitle);
    second->setText(model.secondSubTitle);
    error->setText(model.error);
    button->setTitle(model.actionTitle, ControlStateNormal);
    if (model.showProgress)
        spinner->startAnimating();
    else
        spinner->stopAnimating();
    // The bar turns gray with the first error, and nothing here turns it back.
    if (model.error) bar->setTintColor(Color::lightGrayColor());
    // Percent to a 0 to 1 fraction: 45 becomes 0.45.
    bar->setProgress(static_cast<float>(model.progressInPercent) / 100.0f, true);
    if (model.coverImage) {
        // The sublayers are copied first because removing each one changes the layer's own list.
        const std::vector<std::shared_ptr<Layer>> sublayers = cover->layer().sublayers();
        for (const auto& sublayer : sublayers) sublayer->removeFromSuperlayer();
        cover->setImage(model.coverImage);
    }
}

void DownloadSharedDeckViewController::updateUI() {
    // Every call is recorded in shownStates_, including repeated states.
    shownStates_.push_back(state_);
    auto button = downloadButton();
    switch (state_) {
        case State::initial:
            if (button) button->setEnabled(false);
            break;
        // Each call in this state queues another details fetch.
        case State::loadingDetails:
            if (viewModel_) {
                viewModel_->firstSubTitle = text("DownloadSharedDeckLoading", "Loading…");
                viewModel_->showProgress = true;
            }
            applyViewModel();
            if (auto first = firstSubTitleLabel()) first->setEnabled(false);
            if (button) button->setEnabled(false);
            _downloadDeckDetailsInBackground();
            break;
        case State::showingDetails:
            if (viewModel_) viewModel_->showProgress = false;
            applyViewModel();
            if (auto first = firstSubTitleLabel()) first->setEnabled(true);
            if (button) button->setEnabled(true);
            break;
        // Each call in this state starts another download with a new folder and Download record.
        case State::downloading:
            if (button) button->setEnabled(false);
            if (viewModel_) viewModel_->actionTitle = text("DownloadSharedDeckDownloading", "Downloading");
            applyViewModel();
            _startDownloadInBackground();
            break;
    }
}

void DownloadSharedDeckViewController::cancel() {
    // Cancels queued and running work on this screen's queue; the blocks check cancellation or the
    // screen's absence and stop reporting.
    backgroundQueue_->cancelAllOperations();
    dismissViewController(true);
}

// Triggered by the download button, which is disabled again here through updateUI.
void DownloadSharedDeckViewController::download() {
    state_ = State::downloading;
    updateUI();
}

// --- Its popover ---

ModalPresentationStyle DownloadSharedDeckViewController::adaptivePresentationStyleForPresentationController(
    PresentationController&, const TraitCollection& traits) {
    // Compact width presents as a popover, any other width as a form sheet.
    return traits.horizontalSizeClass == UserInterfaceSizeClass::Compact ? ModalPresentationStyle::Popover
                                                                         : ModalPresentationStyle::FormSheet;
}

std::shared_ptr<ViewController> DownloadSharedDeckViewController::viewControllerForAdaptivePresentationStyle(
    PresentationController& controller, ModalPresentationStyle) {
    // Wraps the presented screen in a navigation controller for the adapted style.
    return std::make_shared<NavigationController>(controller.presentedViewController().shared_from_this());
}

// --- The details ---

std::optional<std::string> DownloadSharedDeckViewController::downloadTitle(const std::string& publicDeckIdentifier,
                                                                           const URLContentReadOptions& options) {
    // Null on an unusable identifier, a URL that cannot be made, a failed read, or a missing or
    // non-string title.
    if (!isUsablePublicDeckIdentifier(publicDeckIdentifier)) return std::nullopt;
    const std::optional<URL> url = URL::URLWithString(
        API_BASE_URL() + "?cmd=gettitle&pid=" +
        stringByAddingPercentEncoding(publicDeckIdentifier, URLAllowedCharacters::URLQueryAllowed()));
    if (!url) return std::nullopt;
    const std::optional<Value> reply = fiDownloadJSONasNSDictionary(*url, nullptr, options);
    if (!reply) return std::nullopt;
    const std::string* title = (*reply)["title"].asString();
    if (!title) return std::nullopt;
    return *title;
}

std::optional<std::string> DownloadSharedDeckViewController::downloadTitle() const {
    return downloadTitle(publicDeckIdentifier(), readOptions());
}

void DownloadSharedDeckViewController::_downloadDeckDetailsInBackground() {
    // The identifier, model and options are copied on the calling thread, so the block never reads
    // the screen's fields off the main thread.
    const std::string pid = publicDeckIdentifier();
    const ViewModel start = viewModel_.value_or(initialViewModel());
    const URLContentReadOptions baseOptions = readOptions();
    std::weak_ptr<DownloadSharedDeckViewController> weak =
        std::static_pointer_cast<DownloadSharedDeckViewController>(shared_from_this());

    auto operation = std::make_shared<BlockOperation>();
    std::weak_ptr<BlockOperation> weakOperation = operation;
    operation->addExecutionBlock([weak, weakOperation, pid, start, baseOptions] {
        // This thread never holds the screen: it only asks whether it still exists.
        auto isCancelled = [weakOperation] {
            auto self = weakOperation.lock();
            return !self || self->isCancelled();
        };
        const URLContentReadOptions options = withCancelCheck(baseOptions, isCancelled);

        // Shows the unavailable message unless the fetch was cancelled; the screen is touched only
        // on the main thread.
        auto failed = [&](const Error& error) {
            if (isCancelled()) return;
            // The identifier is logged as "n/a" once the screen is gone.
            TWLogWarning("%@", "Error downloading details for shared deck '" + (weak.expired() ? "n/a" : pid) +
                                   "'. Error: " + error.description());
            // sync keeps this thread waiting until the main thread is done, so the by-reference
            // captures stay valid.
            DispatchQueue::main().sync([&] {
                auto screen = weak.lock();
                if (!screen || !screen->viewModel_) return;
                screen->viewModel_->firstSubTitle.clear();
                screen->viewModel_->error =
                    text("DownloadSharedDeckUnavailable", "Deck unavailable at the moment. Please try again later.");
                screen->viewModel_->showProgress = false;
                screen->applyViewModel();
            });
        };

        // Only an identifier of word characters goes into an address.
        if (!isUsablePublicDeckIdentifier(pid)) {
            failed(makeURLError(URLErrorBadURL, std::nullopt, "The public deck identifier is not valid."));
            return;
        }
        const std::optional<URL> indexURL =
            URL::URLWithString(API_BASE_URL() + "?cmd=deckindex&pid=" +
                               stringByAddingPercentEncoding(pid, URLAllowedCharacters::URLQueryAllowed()));
        if (!indexURL) return;

        Error error;
        const std::optional<Value> index = fiDownloadJSONasNSDictionary(*indexURL, &error, options);
        if (!index) {
            failed(error);
            return;
        }
        // deckInfo is the address of the deck's info JSON, read next.
        const std::string* deckInfo = (*index)["deckInfo"].asString();
        if (!deckInfo) return;
        const std::optional<URL> infoURL = URL::URLWithString(*deckInfo);
        if (!infoURL) return;
        // Read over http and https only: any other address fails here.
        const std::optional<Value> info = fiDownloadJSONasNSDictionary(*infoURL, &error, options);
        if (!info) {
            failed(error);
            return;
        }

        const std::string* titleValue = (*info)["title"].asString();
        std::string title = stringByTrimmingWhitespaceAndNewlines(titleValue ? *titleValue : std::string());
        // A missing or non-integer count shows as 0 cards.
        const Value& countValue = (*info)["studyCardsCount"];
        const std::int64_t count = countValue.isInteger() ? countValue.integerValue() : 0;
        // Only a string name inside an author dictionary replaces "n/a".
        std::string author = "n/a";
        if (const Value& authorValue = (*info)["author"]; authorValue.isDictionary())
            if (const std::string* name = authorValue["name"].asString()) author = *name;
        // An empty trimmed title asks the gettitle command, unless the screen is gone; if that is
        // also empty, the localized fallback title is used.
        if (title.empty()) {
            std::optional<std::string> asked;
            if (!weak.expired()) asked = downloadTitle(pid, options);
            if (asked) asked = stringByTrimmingWhitespaceAndNewlines(*asked);
            title = asked && !asked->empty() ? *asked : text("DownloadSharedDeckUnknownDeckTitle", "Downloaded Deck");
        }

        ViewModel model = start;
        model.title = title;
        // Picks among the three localized forms according to count.
        model.firstSubTitle =
            fcPluralizeZero(count, commonText("PluralizeNoCards", "no cards"), commonText("PluralizeOneCard", "card"),
                            commonText("PluralizeTwoOrMoreCards", "cards"));
        model.secondSubTitle = stringWithFormat(text("DownloadSharedDeckSharedByFormat", "shared by %@"), author);

        URLContentReadOptions coverOptions = options;
        // The smaller limit wins: a 50 MiB base limit becomes 16 MiB, a 1 MiB one stays 1 MiB.
        coverOptions.maxBytes = std::min(coverOptions.maxBytes, kMaxCoverBytes);
        // For info at …/deck/info.json the cover is …/deck/cover200.png.
        const URL coverURL = infoURL->URLByDeletingLastPathComponent().URLByAppendingPathComponent(kCoverFileName);
        // A failed read or decode leaves coverImage unset; the details are still shown with the
        // placeholder.
        if (const std::optional<Data> bytes = fiReadWebURL(coverURL, coverOptions, nullptr))
            if (const std::optional<DecodedImage> decoded = decodeImageData(*bytes, 1))
                model.coverImage = decoded->image;

        // Checked again after the last read so a cancel during the cover fetch changes nothing on
        // screen.
        if (isCancelled()) return;
        DispatchQueue::main().sync([&] {
            auto screen = weak.lock();
            if (!screen) return;
            screen->viewModel_ = model;
            screen->applyViewModel();
            // Setting showingDetails and calling updateUI stops the spinner and enables the
            // download button.
            screen->state_ = State::showingDetails;
            screen->updateUI();
        });
    });
    backgroundQueue_->addOperation(operation);
}

// --- The download ---

void DownloadSharedDeckViewController::_startDownloadInBackground() {
    // The file name is made from the model's title, so without a model nothing starts.
    if (!viewModel_) return;
    const std::string pid = publicDeckIdentifier();
    std::weak_ptr<DownloadSharedDeckViewController> weak =
        std::static_pointer_cast<DownloadSharedDeckViewController>(shared_from_this());

    // download_ is replaced, so the properties report only the newest download.
    auto download = std::make_shared<Download>();
    download->folderURL = URL::fileURLWithPath(
        stringByAppendingPathComponent(AppContainer::temporaryDirectory(), UUID().UUIDString()), true);
    FileManager::defaultManager().createDirectoryAtPath(download->folderURL.path(), true);
    download->documentURL =
        download->folderURL
            .URLByAppendingPathComponent(FCDownloadFromSharedDeckOperation::deckFileNameForTitle(viewModel_->title))
            .URLByAppendingPathExtension(FIFlashcardsDocument::flashcardsDocumentFileExtension());
    {
        std::lock_guard lock(mutex_);
        download_ = download;
    }

    // Passed as cancelled, so finishDownload takes the failure path and removes the new folder.
    if (!isUsablePublicDeckIdentifier(pid)) {
        // No address is made from such an identifier: the download fails at once.
        finishDownload(
            download, true,
            text("DownloadSharedDeckUnavailable", "Deck unavailable at the moment. Please try again later."));
        return;
    }

    auto operation = FCDownloadFromSharedDeckOperation::create();
    // The share link carries the service's domain, which the operation
    // looks for in it; the index is then asked of the service's host.
    operation->setIdentifier("http://" + serviceDomainName() + "/c/" + pid);
    operation->setTemporaryDirectoryURL(download->folderURL);

    std::weak_ptr<FCDownloadFromSharedDeckOperation> weakOperation = operation;
    // Runs on the operation's queue; a null deck or a document that cannot be made ends the
    // download as a failed save.
    operation->setOnCurrentQueueDidDownloadDeck([weak, download, weakOperation](const std::shared_ptr<FCDeck>& deck) {
        std::shared_ptr<FIFlashcardsDocument> document =
            deck ? FIFlashcardsDocument::initNewDocumentWithFileURL(download->documentURL) : nullptr;
        if (!document) {
            logSavingError(download->documentURL, std::nullopt);
            failSaving(weakOperation, std::nullopt);
            return;
        }
        document->setDeck(deck);
        // The first save creates the file; if it fails, the document is closed before the
        // operation is failed.
        if (!document->fiSynchronouslySaveToURL(download->documentURL, DocumentSaveOperation::ForCreating)) {
            logSavingError(download->documentURL, document->lastError());
            // Closing lets go of what the save left in the caches.
            closeAndWait(document);
            failSaving(weakOperation, document->lastError());
            return;
        }
        // The document is not stored, so the image and finish blocks find none.
        if (weak.expired()) {
            // Nobody will fill it: close it now.
            closeAndWait(document);
            return;
        }
        download->setDocument(document);
    });
    // Attachments are added only once a saved document has been stored.
    operation->setOnCurrentQueueDidDownloadImage([weak, download](const std::string& fileName, const Data& data) {
        if (weak.expired()) return;
        if (auto document = download->document()) document->addNewAttachmentWithData(data, fileName);
    });
    operation->setOnCurrentQueueDidFinishDownload([weak, download, weakOperation] {
        if (weak.expired()) return;
        auto document = download->document();
        if (!document) return;
        // The attachments are added on the document's file-access queue: let
        // every one be stored before the final save.
        document->fiPerformSynchronousFileAccessUsingBlock([] {});
        const bool saved =
            document->fiSynchronouslySaveToURL(download->documentURL, DocumentSaveOperation::ForOverwriting);
        if (saved)
            download->succeeded = true;
        else
            logSavingError(download->documentURL, document->lastError());
        // takeOpenDocument makes this the only close for this document; the close comes before any
        // failure is reported.
        if (download->takeOpenDocument()) closeAndWait(document);
        if (!saved) failSaving(weakOperation, document->lastError());
    });
    operation->setDidUpdateProgress([weak](double fraction) {
        auto screen = weak.lock();
        if (!screen || !screen->viewModel_) return;
        // Truncates: a fraction of 0.456 shows as 45 percent.
        screen->viewModel_->progressInPercent = static_cast<int>(fraction * 100);
        screen->applyViewModel();
    });
    operation->setDidUpdateCurrentStep([weak](const std::optional<std::string>& step) {
        auto screen = weak.lock();
        if (!screen || !screen->viewModel_) return;
        // A step of nullopt leaves an empty button title.
        screen->viewModel_->actionTitle = step.value_or(std::string());
        screen->applyViewModel();
    });
    operation->setCompletionBlock([weak, download, weakOperation] {
        // The operation is locked here, while its completion runs, so the main-queue block can
        // read its state later.
        auto finished = weakOperation.lock();
        OperationQueue::mainQueue().addOperationWithBlock([weak, download, finished] {
            // An operation already gone counts as cancelled.
            const bool cancelled = !finished || finished->isCancelled();
            const std::optional<std::string> message = finished ? finished->errorMessage() : std::nullopt;
            // With the screen gone, the cleanup happens here: an unclosed document is closed
            // first, then the folder is removed.
            if (auto screen = weak.lock()) {
                screen->finishDownload(download, cancelled, message);
                return;
            }
            TWLogWarning("%@", "Error downloading shared deck: nil. Error: " + message.value_or("nil"));
            if (auto document = download->takeOpenDocument()) {
                const URL folder = download->folderURL;
                document->closeWithCompletionHandler([folder](bool) { removeFolderInBackground(folder); });
            } else {
                removeFolderInBackground(download->folderURL);
            }
        });
    });
    {
        std::lock_guard lock(mutex_);
        downloadOperation_ = operation;
    }
    backgroundQueue_->addOperation(operation);
}

// The finishing step (main thread), with the screen still there.
void DownloadSharedDeckViewController::finishDownload(const std::shared_ptr<Download>& download,
                                                      bool operationCancelled,
                                                      const std::optional<std::string>& errorMessage) {
    const URL folder = download->folderURL;
    // Success needs a stored document, no cancel, and a successful final save.
    if (download->document() && !operationCancelled && download->succeeded) {
        if (viewModel_) {
            viewModel_->progressInPercent = 100;
            applyViewModel();
        }
        std::weak_ptr<DownloadSharedDeckViewController> weak =
            std::static_pointer_cast<DownloadSharedDeckViewController>(shared_from_this());
        // once keeps an importer that calls back twice from dismissing twice; the folder is
        // removed only after the importer's completion runs.
        currentImporter()(download->documentURL, once([weak, folder] {
                              if (auto screen = weak.lock()) screen->dismissViewController(false);
                              removeFolderInBackground(folder);
                          }));
        return;
    }
    // On failure the texts are cleared and the message is shown; a nullopt message leaves the
    // error label empty.
    if (viewModel_) {
        viewModel_->title.clear();
        viewModel_->firstSubTitle.clear();
        viewModel_->secondSubTitle.clear();
        viewModel_->error = errorMessage;
        applyViewModel();
    }
    TWLogWarning(
        "%@", "Error downloading shared deck: " + publicDeckIdentifier() + ". Error: " + errorMessage.value_or("nil"));
    // A document the download made but did not finish is closed before its
    // folder goes.
    if (auto document = download->takeOpenDocument()) {
        document->closeWithCompletionHandler([folder](bool) { removeFolderInBackground(folder); });
    } else {
        removeFolderInBackground(folder);
    }
}

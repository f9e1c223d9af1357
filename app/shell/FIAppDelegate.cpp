/*
 * Serves as the application delegate. It registers itself and the shell's storyboard scene during
 * static initialization, and it moves standard error into a log file under Caches before launch.
 * At launch it records first-launch state, runs the 2.0.0 upgrade, places the tutorial and looks
 * up both cloud containers on a serial queue. That queue writes the container URLs while other
 * threads read them, so containerURLsMutex_ guards them. Each activation queues the
 * storage-preference setup on the same queue behind that lookup. Current-document state lives in
 * FIAppDelegateDocuments.
 */
#include "app/shell/FIAppDelegate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/library/DeckLibraryConfigurator.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "app/shell/DiagnosticsController.h"
#include "app/shell/FIAppDelegateDocuments.h"
#include "app/study/FIAlternativeCardAttachmentURLProtocol.h"
#include "app/views/ColorAdditions.h"
#include "app/views/FISystemInfo.h"
#include "documents/FCZipBackedBinaryDocumentPersistence.h"
#include "model/TWLogger.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Languages.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/input/Pasteboard.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"

namespace {

// One identifier both adds the navigation scene and makes it the initial scene, so the two always
// agree.
constexpr const char* kNavigationSceneIdentifier = "DeckLibraryNavigationController";

// The window's root: a navigation controller whose first controller is the
// deck library. The shell's part of the main storyboard; it runs after the
// library's own scenes (extensions run in the order of their names) and
// makes this scene the initial one.
void registerShellScenes() {
    Storyboard::extendStoryboard(DeckLibraryTableViewController::kStoryboardName, "Shell", [](Storyboard& storyboard) {
        // The library's scene must already be registered, which the name ordering of the
        // extensions ensures.
        storyboard.addNavigationScene(kNavigationSceneIdentifier, DeckLibraryTableViewController::kSceneIdentifier);
        storyboard.setInitialScene(kNavigationSceneIdentifier);
    });
}

// The comma expression runs the registration while this file's statics are initialized, before the
// application creates its delegate.
const bool kRegistered = (FIAppDelegate::registerApplicationDelegateClass(), true);

}  // namespace

// --- Class operations ---

std::string FIAppDelegate::logFilePath() {
    // Resolves to Caches/<bundle identifier>/Logs/<CFBundleName>.log, using a fixed fallback name
    // when CFBundleName is missing.
    const Bundle& bundle = Bundle::main();
    std::string folder = stringByAppendingPathComponent(
        stringByAppendingPathComponent(AppContainer::cachesDirectory(), bundle.bundleIdentifier()), "Logs");
    std::string name = bundle.objectForInfoDictionaryKey("CFBundleName").stringValue("Memorant");
    return stringByAppendingPathComponent(folder, name + ".log");
}

URL FIAppDelegate::applicationLogFileUrl() {
    return URL::fileURLWithPath(logFilePath());
}

// Application Support/<bundle identifier>, flagged as a directory URL.
URL FIAppDelegate::applicationDataDirectoryURL() {
    return URL::fileURLWithPath(
        stringByAppendingPathComponent(AppContainer::applicationSupportDirectory(), Bundle::main().bundleIdentifier()),
        true);
}

// Returns the first preferred language the bundle has a .lproj folder for, trying the full code
// before its base. For example, "pt-BR" tries "pt-BR.lproj" and then "pt.lproj". With no match it
// returns "en".
std::string FIAppDelegate::currentAppLanguageCode() {
    FileManager& files = FileManager::defaultManager();
    const std::string resources = Bundle::main().resourcePath();
    for (const std::string& language : Languages::preferredLanguages()) {
        // The base is the text before the first '-' or '_'. For a code with neither, both
        // candidates are equal and the same folder is checked twice.
        for (const std::string& candidate : {language, language.substr(0, language.find_first_of("-_"))}) {
            bool isDirectory = false;
            // An empty candidate, from a code starting with a separator, is skipped.
            if (!candidate.empty() &&
                files.fileExistsAtPath(stringByAppendingPathComponent(resources, candidate + ".lproj"), &isDirectory) &&
                isDirectory)
                return candidate;
        }
    }
    return "en";
}

bool FIAppDelegate::isUITest() {
    // Only the variable's presence matters; any value, even an empty one, counts.
    return std::getenv("UITest") != nullptr;
}

bool FIAppDelegate::wantsScreenshotSetup() {
    return std::getenv("FISetupScreenshots") != nullptr;
}

// Run through the class registration before the delegate exists. The log folder is made first,
// with intermediates, because open with O_CREAT does not create missing parent folders.
void FIAppDelegate::initialize() {
    FIAlternativeCardAttachmentURLProtocol::registerCardAttachmentProtocol();
    std::string path = logFilePath();
    FileManager::defaultManager().createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    // When standard error is a terminal, output stays on it and no log file is used.
    if (!isatty(STDERR_FILENO)) {
        // The file is opened first and only then moved over standard error, so
        // that a log file that cannot be opened leaves standard error as it was.
        const int log = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // errno is saved because fprintf can change it.
        if (log < 0) {
            const int error = errno;
            std::fprintf(stderr, "Cannot open the log file %s (%s); logging to standard error\n", path.c_str(),
                         std::strerror(error));
        } else {
            // Flushing sends pending output to the old destination before descriptor 2 is
            // replaced. After dup2, the extra descriptor is closed. O_APPEND keeps the earlier
            // runs' text.
            std::fflush(stderr);
            ::dup2(log, STDERR_FILENO);
            ::close(log);
        }
    }
    // Each run starts with a "---" line, which separates runs in the appended log.
    std::fputs("---\n", stderr);
    std::fflush(stderr);
}

void FIAppDelegate::registerApplicationDelegateClass() {
    registerShellScenes();
    ApplicationDelegateClasses::registerClass(
        "FIAppDelegate", [] { initialize(); },
        []() -> std::shared_ptr<ApplicationDelegate> { return std::make_shared<FIAppDelegate>(); });
}

// True only when the key was absent. It then stores the current date and synchronizes, so any
// later launch returns false.
bool FIAppDelegate::recordFirstLaunchDate() {
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.objectForKey("FIFirstLaunchDate").isNull()) return false;
    defaults.setObject(Value(Date::now()), "FIFirstLaunchDate");
    defaults.synchronize();
    return true;
}

std::shared_ptr<FIAppDelegate> FIAppDelegate::shared() {
    // Before a delegate of this class is installed, one heap-allocated instance is made once and
    // kept for the life of the process. It is a different object from any delegate launched later.
    if (auto launched = std::dynamic_pointer_cast<FIAppDelegate>(Application::shared().delegate())) return launched;
    static std::shared_ptr<FIAppDelegate>* unlaunched =
        new std::shared_ptr<FIAppDelegate>(std::make_shared<FIAppDelegate>());
    return *unlaunched;
}

FIAppDelegate::~FIAppDelegate() {
    // Removes every observer registered with this object as owner, including the two added at
    // launch.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// --- State ---

std::shared_ptr<FIDeckDocument> FIAppDelegate::currentDocument() const {
    return FIAppDelegateDocuments::currentDocument();
}

void FIAppDelegate::setCurrentDocument(std::shared_ptr<FIDeckDocument> document) {
    FIAppDelegateDocuments::setCurrentDocument(std::move(document));
}

std::optional<URL> FIAppDelegate::debugCloudContainerURL() const {
    // The serial queue writes this value, so it is read under the lock. The result is nullopt
    // until the lookup finishes, or when there is no container.
    std::lock_guard lock(containerURLsMutex_);
    return debugCloudContainerURL_;
}

std::optional<URL> FIAppDelegate::debugLegacyCloudContainerURL() const {
    std::lock_guard lock(containerURLsMutex_);
    return debugLegacyCloudContainerURL_;
}

std::shared_ptr<ViewController> FIAppDelegate::deckLibraryViewController() const {
    // Null when there is no window, when the root is not a navigation controller, or when its
    // stack is empty.
    if (!window_) return nullptr;
    auto navigation = std::dynamic_pointer_cast<NavigationController>(window_->rootViewController());
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return navigation->viewControllers().front();
}

AnyObject FIAppDelegate::deckLibrary() const {
    // Handed over as its own class, so that the configurator finds it.
    auto controller = deckLibraryViewController();
    // Otherwise the plain controller is wrapped, which may be null.
    if (auto library = std::dynamic_pointer_cast<DeckLibraryTableViewController>(controller)) return AnyObject(library);
    return AnyObject(controller);
}

// --- Launching ---

bool FIAppDelegate::applicationWillFinishLaunchingWithOptions(Application& /*application*/,
                                                              const Value& /*launchOptions*/) {
    TWLogInfo("Launched app version: %@. System: %@",
              Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue(),
              FISystemInfo::osversion());
    // Started early so the rest of launch is captured when collection is switched on.
    DiagnosticsController::shared().startCollectingDebugMessagesIfNeeded();
    // The documents' save-error alert and cover icons; and, nothing being
    // open yet, whatever a stopped run left behind goes.
    FIAppDelegateDocuments::installDocumentHooks();
    // Only the local Documents folder is cleaned at this point.
    FCZipBackedBinaryDocumentPersistence::removeLeftoversOfEarlierRuns({AppContainer::documentsDirectory()});
    shouldDelayPromptingForStoragePreferences_ = true;
    // Must come before _upgradeToVersion_2_0_0, which reads isFirstLaunch_.
    isFirstLaunch_ = recordFirstLaunchDate();
    _upgradeToVersion_2_0_0();
    isBusySwitchingStorageLocations_ = false;
    // Created on every launch, before the cloud check, because applicationDidBecomeActive also
    // queues work on it.
    cloudContainerSerialQueue_ = DispatchQueue::create(kCloudContainerQueueLabel);
    if (isFirstLaunch_) _placeTutorialDocument();
    if (_isCloudAvailable()) {
        std::weak_ptr<FIAppDelegate> weak = weak_from_this();
        // The two lookups run off the main thread. Each result is stored as soon as it is known,
        // so the current container's URL can be visible before the legacy one's.
        cloudContainerSerialQueue_->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            auto current = UbiquityContainer::URLForUbiquityContainerIdentifier(std::string(kCloudContainerIdentifier));
            {
                std::lock_guard lock(self->containerURLsMutex_);
                self->debugCloudContainerURL_ = current;
            }
            auto legacy =
                UbiquityContainer::URLForUbiquityContainerIdentifier(std::string(kLegacyCloudContainerIdentifier));
            {
                std::lock_guard lock(self->containerURLsMutex_);
                self->debugLegacyCloudContainerURL_ = legacy;
            }
            TWLogDebug("New iCloud container: %@", current ? current->path() : std::string("(null)"));
            TWLogDebug("Old iCloud container: %@", legacy ? legacy->path() : std::string("(null)"));
        });
    } else {
        TWLogDebug("iCloud not available.");
    }
    return true;
}

bool FIAppDelegate::applicationDidFinishLaunchingWithOptions(Application& /*application*/, const Value& launchOptions) {
    TWLogDebug("MEM did finish launching with options: %@", launchOptions);
    startAnalyticsAndCrashReporting();

    pasteboardImageDownloadQueue_ = OperationQueue::create();
    // At most one download runs at a time, which makes the queue serial.
    pasteboardImageDownloadQueue_->setMaxConcurrentOperationCount(1);
    pasteboardImageDownloadQueue_->setName("Pasteboard Image Download Serial Queue");

    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    // Handlers hold the delegate weakly; the observers are removed in applicationWillTerminate and
    // in the destructor.
    center.addObserver(this, std::string(NSUbiquityIdentityDidChangeNotification), {},
                       [weak](const Notification& notification) {
                           if (auto self = weak.lock())
                               self->_handleUbiquityIdentityDidChangeNotification(&notification);
                       });
    center.addObserver(this, std::string(PasteboardChangedNotification), {}, [weak](const Notification& notification) {
        if (auto self = weak.lock()) self->_handlePasteboardChangedNotification(&notification);
    });

    if (window_) window_->setTintColor(twColorFromHexString(std::string("e45050")));

    // The library is configured here only for a launch that opens a URL. Cloud storage needs
    // preference 2, an available cloud and an unchanged account; anything else uses local storage.
    if (launchOptions.isDictionary() && !launchOptions[ApplicationLaunchOptionsURLKey].isNull()) {
        TWLogDebug("About to open URL. Setting up deck library now.");
        if (_userPreferredStorageLocation() == 2 && _isCloudAvailable() && !_hasCloudAccountChanged()) {
            DeckLibraryConfigurator::configureForCloudStorage(deckLibrary());
        } else {
            DeckLibraryConfigurator::configureForLocalStorage(deckLibrary());
        }
    }

    // One appearance object is shared by all four bar states, so a bar scrolled to an edge looks
    // like a standard one.
    auto navigationBarAppearance = std::make_shared<NavigationBarAppearance>();
    navigationBarAppearance->configureWithDefaultBackground();
    auto& navigationBars = NavigationBar::appearance();
    navigationBars.compactAppearance = navigationBarAppearance;
    navigationBars.standardAppearance = navigationBarAppearance;
    navigationBars.scrollEdgeAppearance = navigationBarAppearance;
    navigationBars.compactScrollEdgeAppearance = navigationBarAppearance;
    auto toolbarAppearance = std::make_shared<ToolbarAppearance>();
    toolbarAppearance->configureWithDefaultBackground();
    auto& toolbars = Toolbar::appearance();
    toolbars.compactAppearance = toolbarAppearance;
    toolbars.standardAppearance = toolbarAppearance;
    toolbars.scrollEdgeAppearance = toolbarAppearance;
    toolbars.compactScrollEdgeAppearance = toolbarAppearance;
    return true;
}

// --- Activation and the rest of the lifecycle ---

void FIAppDelegate::applicationDidBecomeActive(Application& /*application*/) {
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    // The setup goes on the serial queue, so it runs after the container lookup queued at launch.
    if (cloudContainerSerialQueue_) {
        cloudContainerSerialQueue_->async([weak] {
            if (auto self = weak.lock()) self->_setupUserStoragePreferences();
        });
    }
    // Called with no notification, so each activation is handled like a pasteboard change.
    _handlePasteboardChangedNotification(nullptr);
    TWLogDebug("MEM did become active");
}

void FIAppDelegate::applicationWillResignActive(Application& /*application*/) {
    TWLogDebug("MEM will resign active");
}

void FIAppDelegate::applicationDidEnterBackground(Application& /*application*/) {
    TWLogDebug("MEM did enter background");
}

void FIAppDelegate::applicationWillEnterForeground(Application& /*application*/) {
    TWLogDebug("MEM will enter foreground");
}

void FIAppDelegate::applicationWillTerminate(Application& /*application*/) {
    NotificationCenter::defaultCenter().removeObserver(this);
    TWLogDebug("MEM will terminate");
}

void FIAppDelegate::applicationDidReceiveMemoryWarning(Application& /*application*/) {
    // Drops the cached copied image to free memory; nothing else is released.
    lastImageCopiedToPasteBoard_ = nullptr;
}

void FIAppDelegate::_handlePasteboardChangedNotification(const Notification* /*notification*/) {}

// --- First launch, upgrade, screenshots ---

void FIAppDelegate::_placeTutorialDocument() {
    const std::string documents = AppContainer::documentsDirectory();
    // An empty path means there is no Documents folder, so nothing is placed.
    if (documents.empty()) return;
    FileManager& files = FileManager::defaultManager();
    const std::string target = stringByAppendingPathComponent(documents, kTutorialFileName);
    // An existing file of that name, the user's own or an earlier copy, is kept.
    if (files.fileExistsAtPath(target)) return;
    if (auto source = Bundle::main().pathForResource("Tutorial", "flashcards")) {
        files.copyItemAtPath(*source, target);  // a failed copy is ignored
    }
    // The extension is marked hidden, so the file appears under its bare name.
    setResourceValue(URL::fileURLWithPath(target), Value(true), URLHasHiddenExtensionKey);
    TWLogDebug("Placed Tutorial document");
}

void FIAppDelegate::_upgradeToVersion_2_0_0() {
    UserDefaults& defaults = UserDefaults::standard();
    // A new install is flagged as already upgraded, so its storage preference is not forced to the
    // cloud.
    if (isFirstLaunch_) {
        defaults.setBool(true, "FIDidUpgradeToVersion2.0.0");
        defaults.synchronize();
        return;
    }
    if (defaults.boolForKey("FIDidUpgradeToVersion2.0.0")) return;
    // Existing users without the flag are switched to cloud storage (2) once; the flag stops any
    // repeat.
    _saveUserPreferredStorageLocation(2);
    TWLogInfo("Upgraded to v2.0.0: Set preferred storage location to: iCloud.");
    defaults.setBool(true, "FIDidUpgradeToVersion2.0.0");
    defaults.synchronize();
}

void FIAppDelegate::_setupForScreenshots() {
    TWLogInfo("Setting up app for taking screenshots");
    DeckLibraryConfigurator::configureForCloudStorage(deckLibrary());
    _saveUserPreferredStorageLocation(2);
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    // Downloading of all documents is triggered ten seconds later, and skipped if the delegate no
    // longer exists.
    DispatchQueue::main().asyncAfter(10.0, [weak] {
        if (auto self = weak.lock()) self->_triggeriCloudDownloadOfAllDocuments();
    });
}

void FIAppDelegate::presentAlert(const std::shared_ptr<ViewController>& alert) {
    // Without a window or a root controller, the alert is dropped after a warning.
    if (!window_ || !window_->rootViewController()) {
        TWLogWarning("No window to present an alert from");
        return;
    }
    window_->rootViewController()->presentViewController(alert, true);
}

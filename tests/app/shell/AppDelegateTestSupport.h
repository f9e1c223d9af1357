/*
 * Gives app-delegate tests a temporary app folder, reset defaults and a chosen cloud identity, and
 * restores the previous folder and identity afterwards. A test first calls setUpApp with the token
 * it needs, then launch to run both launch callbacks, then drives alerts with tap and waits with
 * settle or listed. The free helpers read and write whole files as raw bytes and fetch localized
 * strings from the main bundle.
 */
#pragma once

// The application delegate on a fresh app folder, the virtual clock and the
// cloud container stand-in, with the deck library in its window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/library/DeckLibraryConfigurator.h"
#include "app/library/DeckLibraryTableViewController.h"
#include "app/shell/FIAppDelegate.h"
#include "platform/cloud/PromisedItems.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace memorant_test {

// Reads the file as raw bytes; a file that cannot be opened yields an empty string.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent folders are created first, and trunc replaces any earlier content.
inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Looks the key up in the Localizable table with an empty default value.
inline std::string localized(const std::string& key) {
    return Bundle::main().localizedString(key, "", "Localizable");
}

class AppDelegateFixture : public UITest {
protected:
    // A fresh app folder and defaults, the cloud account signed in as the
    // token says (none: signed out), and the library in the app's window.
    void setUpApp(const std::optional<UbiquityIdentityToken>& token) {
        // The current root and token are saved before anything changes, so TearDown can put them
        // back whatever the test did.
        savedRoot = AppContainer::root();
        savedToken = UbiquityContainer::ubiquityIdentityToken();
        AppContainer::setRoot(home.str());
        UserDefaults::resetStandard();
        UbiquityContainer::setUbiquityIdentityToken(token);
        // The delegate is made only after the folder, defaults and token are in place, so anything
        // it reads when created sees the fresh state.
        app = std::make_shared<FIAppDelegate>();
        library = Storyboard::storyboardWithName(DeckLibraryTableViewController::kStoryboardName)
                      ->instantiate<DeckLibraryTableViewController>(DeckLibraryTableViewController::kSceneIdentifier);
        window->setRootViewController(std::make_shared<NavigationController>(library));
        app->setWindow(window);
        window->makeKeyAndVisible();
        drainMainLoop();
    }
    void TearDown() override {
        // A leftover alert is dismissed first, and the library and delegate are released before
        // the global folder, token and defaults are restored. Downloads are also set to finish at
        // once again.
        if (auto alert = UIDriver::presentedAlert()) alert->presentingViewController()->dismissViewController(false);
        window->setHidden(true);
        drainMainLoop();
        library.reset();
        app.reset();
        PromisedItems::setDownloadsFinishAtOnce(true);
        UbiquityContainer::setUbiquityIdentityToken(savedToken);
        AppContainer::setRoot(savedRoot);
        UserDefaults::resetStandard();
        UITest::TearDown();
    }

    // Runs will-finish then did-finish with the same options, then waits for all queued work. Wrap
    // calls in ASSERT_NO_FATAL_FAILURE.
    void launch(const Value& options = Value::dictionary()) {
        app->applicationWillFinishLaunchingWithOptions(Application::shared(), options);
        app->applicationDidFinishLaunchingWithOptions(Application::shared(), options);
        ASSERT_TRUE(settle());
    }
    // Runs the main loop until the container queue and the main queue are done.
    ::testing::AssertionResult settle() {
        // Background work is checked both before and after draining, because draining the main
        // queue can queue more background work. It is done only when a drain ran nothing and no
        // background work remains.
        return runMainLoopUntil([&] {
            if (DispatchQueue::hasPendingBackgroundWork()) return false;
            return drainMainLoop() == 0 && !DispatchQueue::hasPendingBackgroundWork();
        });
    }
    std::filesystem::path documents() const { return AppContainer::documentsDirectory(); }
    bool usingCloud() { return DeckLibraryConfigurator::isUsingCloudStorage(AnyObject(library)); }
    std::int64_t preference() { return UserDefaults::standard().integerForKey("FCUserPreferredStorageLocation"); }
    // The same defaults key preference() reads, so a test can choose the stored storage location
    // before launch.
    void setPreference(std::int64_t value) {
        UserDefaults::standard().setInteger(value, "FCUserPreferredStorageLocation");
    }
    // With no identity the key is removed, modelling an app that never stored a token; otherwise
    // the token is stored as archived data.
    void saveToken(const std::optional<std::string>& identity) {
        if (identity)
            UserDefaults::standard().setObject(Value(UbiquityIdentityToken(*identity).archivedData()),
                                               "FIUbiquityIdentityToken");
        else
            UserDefaults::standard().removeObjectForKey("FIUbiquityIdentityToken");
    }
    std::optional<std::string> alertTitle() {
        auto alert = UIDriver::presentedAlert();
        return alert ? alert->title() : std::nullopt;
    }
    // False when no alert is showing or it has no action with that title. Otherwise one second
    // passes for the dismissal, and the result says whether the queues then settled.
    bool tap(const std::string& title) {
        auto alert = UIDriver::presentedAlert();
        if (!alert || !UIDriver::tapAlertAction(*alert, title)) return false;
        advance(1);
        return static_cast<bool>(settle());
    }
    // Waits until the library lists this many decks.
    ::testing::AssertionResult listed(std::size_t count) {
        // Waits on the main loop until the library lists exactly that many decks, not at least
        // that many.
        return runMainLoopUntil([&] { return library->documentItems().size() == count; });
    }

    TempDir home;
    std::string savedRoot;
    std::optional<UbiquityIdentityToken> savedToken;
    std::shared_ptr<FIAppDelegate> app;
    std::shared_ptr<DeckLibraryTableViewController> library;
    // A fixed phone-sized frame keeps layout the same in every test.
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 390, 844));
};

}  // namespace memorant_test

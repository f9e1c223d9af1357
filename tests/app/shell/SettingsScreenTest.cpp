/*
 * Drives the settings screen the way a user would and checks what it shows and asks for. Each test
 * builds a fresh screen from the storyboard with show(), acts on it through UIDriver, and advances
 * the main loop. It then checks the table, alerts, presented controllers, opened URLs and the log.
 * A recording delegate stands in for the deck library: it logs which storage move was asked for
 * and keeps the completion, so the test decides when the move ends. SetUp and TearDown save and
 * reset shared state (opened URLs, log backlog, mail capability, device model, bundle path) so the
 * cases stay apart.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/remote/RemoteControlUIViewController.h"
#include "app/shell/FIAppDelegate.h"
#include "app/shell/SettingsTableViewController.h"
#include "app/shell/UserGuideTableViewController.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/net/ServiceHost.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/Window.h"
#include "support/TestBundle.h"
#include "support/UIDriver.h"

namespace {

using memorant_test::drainMainLoop;

// Records the moves asked for and keeps their completions for the test to run.
class RecordingSettingsDelegate : public SettingsViewControllerDelegate {
public:
    // Each override appends a tag to calls, so a test compares the exact sequence of moves asked
    // for; a second call of the same kind replaces the kept completion.
    void switchToCloudStorage(std::function<void()> completion) override {
        calls.push_back("cloud");
        done = std::move(completion);
    }
    // The copy move has its own slot because its completion takes a bool; a test tells copy from
    // evict by whether doneCopying was set.
    void switchToLocalStorageCopyingCloudDocuments(std::function<void(bool)> completion) override {
        calls.push_back("copy");
        doneCopying = std::move(completion);
    }
    void switchToLocalStorageEvictingCloudDocuments(std::function<void()> completion) override {
        calls.push_back("evict");
        done = std::move(completion);
    }
    std::vector<std::string> calls;
    // Shared by the cloud and evict moves, so it holds the completion of whichever of the two ran
    // last.
    std::function<void()> done;
    std::function<void(bool)> doneCopying;
};

class SettingsScreenTest : public memorant_test::UITest {
protected:
    // Opened URLs start empty so counts in each test are exact, and the backlog is saved so
    // TearDown can put back what loggedWarning tests add to.
    void SetUp() override {
        Application::shared().clearOpenedURLs();
        savedBacklog = TWLogger::sharedInstance().messageBacklog();
    }
    void TearDown() override {
        // A mail composer still shown from the app delegate's alert helper window is cancelled
        // first, so it does not stay on screen into the next test.
        if (auto helper = FIAppDelegate::shared()->alertHelperWindow())
            if (auto composer = std::dynamic_pointer_cast<MailComposeViewController>(
                    helper->rootViewController()->presentedViewController()))
                composer->finishWithResult(MailComposeResult::Cancelled);
        advance(1);
        // Each reset undoes a global that some test sets: mail capability, device model, and
        // (below) the main bundle's resource path.
        MailComposeViewController::setCanSendMail(false);
        Device::current().setModel(std::nullopt);
        Application::shared().clearOpenedURLs();
        TWLogger::sharedInstance().setMessageBacklog(savedBacklog);
        // Hiding the window also keeps composersOnScreen, which skips hidden windows, from seeing
        // this test's screens later.
        window->setHidden(true);
        Bundle::setMainResourcePath("");
        UITest::TearDown();
    }

    // The settings screen from the storyboard "Main", set up as the deck
    // library sets it, on screen in a navigation controller.
    std::shared_ptr<SettingsTableViewController> show(bool usingCloud, bool available, bool busy,
                                                      bool withDelegate = true) {
        // Every call builds a new controller and navigation controller and replaces the old ones,
        // so loops can call show() once per case; the three flags are set before the view appears.
        settings = Storyboard::storyboardWithName("Main")->instantiate<SettingsTableViewController>(
            SettingsTableViewController::kSceneIdentifier);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_NE(nullptr, settings);
        settings->setIsUsingCloudStorage(usingCloud);
        settings->setIsCloudAvailable(available);
        settings->setIsBusy(busy);
        // With withDelegate false the fixture's delegate is never attached, so its calls stay
        // empty whatever the screen does.
        if (withDelegate) settings->setDelegate(delegate);
        navigation = std::make_shared<NavigationController>(settings);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Lets queued main-loop work finish so the table and its cells exist before the test reads
        // them.
        drainMainLoop();
        return settings;
    }
    TableView& table() { return *settings->tableView(); }
    // Gives "" for a footer whose label has no text and "<no footer>" when the section has no
    // header-footer view, so a missing footer fails equality checks with a readable value.
    std::string footerText(std::int64_t section) {
        auto footer = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table().footerViewForSection(section));
        return footer ? footer->textLabel()->text().value_or("") : "<no footer>";
    }
    // The mail composers that windows show now.
    static std::vector<std::shared_ptr<MailComposeViewController>> composersOnScreen() {
        // Looks at the controller presented by each visible window's root, so a composer shown
        // from the alert helper window is found as well as one shown from the main window.
        std::vector<std::shared_ptr<MailComposeViewController>> found;
        for (const auto& w : Application::shared().windows()) {
            if (w->isHidden() || !w->rootViewController()) continue;
            if (auto composer = std::dynamic_pointer_cast<MailComposeViewController>(
                    w->rootViewController()->presentedViewController()))
                found.push_back(composer);
        }
        return found;
    }
    // True only when a single backlog line holds both the " WARN| " marker and the given text.
    bool loggedWarning(const std::string& text) {
        for (const auto& line : TWLogger::sharedInstance().messageBacklog())
            if (line.find(" WARN| ") != std::string::npos && line.find(text) != std::string::npos) return true;
        return false;
    }

    // Created once per fixture; a test may replace it before show() to start each case with an
    // empty record.
    std::shared_ptr<RecordingSettingsDelegate> delegate = std::make_shared<RecordingSettingsDelegate>();
    std::shared_ptr<SettingsTableViewController> settings;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window = std::make_shared<Window>();
    // Filled in SetUp and written back in TearDown.
    std::vector<std::string> savedBacklog;
};

TEST_F(SettingsScreenTest, TheICloudRowFollowsTheFourValues) {
    // Each row gives the three inputs and the expected switch state, spinner and detail text. In
    // every row the switch is on only when using the cloud and available, enabled only when
    // available and not busy, and the spinner exists only when busy.
    const struct {
        const char* name;
        bool usingCloud, available, busy;
        bool enabled, on, spinner;
        const char* detail;
    } cases[] = {
        {"local, signed in", false, true, false, true, false, false, ""},
        {"cloud, signed in", true, true, false, true, true, false, ""},
        {"cloud in use but signed out", true, false, false, false, false, false, "Not signed in"},
        {"a move under way", true, true, true, false, true, true, ""},
        {"a move under way, signed out", false, false, true, false, false, true, "Not signed in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen per row, so no state carries from one row to the next.
        show(c.usingCloud, c.available, c.busy);
        auto toggle = settings->iCloudSwitch();
        ASSERT_NE(nullptr, toggle);
        EXPECT_EQ(c.enabled, toggle->isEnabled());
        EXPECT_EQ(c.on, toggle->isOn());
        EXPECT_EQ(c.spinner, settings->progressSpinner() != nullptr);
        if (c.spinner) {
            EXPECT_TRUE(settings->progressSpinner()->isAnimating());
            EXPECT_EQ(ActivityIndicatorViewStyle::Gray, settings->progressSpinner()->activityIndicatorViewStyle());
        }
        auto accessory = settings->iCloudTableViewCell()->accessoryView();
        ASSERT_NE(nullptr, accessory);
        // The switch sits 8 points after the spinner, or after the container's edge.
        const double spinnerWidth = c.spinner ? settings->progressSpinner()->intrinsicContentSize().width : 0;
        EXPECT_EQ(Switch::kSize.width + 8 + spinnerWidth, accessory->frame().size.width);
        // The switch is the last subview of the accessory container.
        EXPECT_EQ(toggle.get(), accessory->subviews().back().get());
        EXPECT_EQ(c.detail, settings->iCloudTableViewCell()->detailTextLabel()->text().value_or(""));
        // A disabled switch does not take a tap.
        if (!c.enabled) {
            // The delegate is shared by all rows here, so a tap that got through in any disabled
            // row would also fail the checks of the rows after it.
            UIDriver::tap(*toggle);
            EXPECT_TRUE(delegate->calls.empty());
        }
    }
}

TEST_F(SettingsScreenTest, SwitchingOnMovesToTheCloudAndStaysBusyUntilTheCompletion) {
    show(false, true, false);
    ASSERT_TRUE(UIDriver::tap(*settings->iCloudSwitch()));
    EXPECT_EQ(std::vector<std::string>{"cloud"}, delegate->calls);
    // The screen flips its own flags as soon as the tap lands, before the delegate reports
    // anything.
    EXPECT_TRUE(settings->isUsingCloudStorage());
    EXPECT_TRUE(settings->isBusy());
    ASSERT_NE(nullptr, settings->progressSpinner());
    EXPECT_FALSE(settings->iCloudSwitch()->isEnabled());
    EXPECT_TRUE(settings->iCloudSwitch()->isOn());

    // Running the kept completion is what ends the busy state.
    delegate->done();
    EXPECT_FALSE(settings->isBusy());
    EXPECT_EQ(nullptr, settings->progressSpinner());
    EXPECT_TRUE(settings->iCloudSwitch()->isEnabled());
    EXPECT_TRUE(settings->iCloudSwitch()->isOn());

    // A completion that comes after the screen has gone touches nothing.
    ASSERT_TRUE(UIDriver::tap(*settings->iCloudSwitch()));  // off: the alert
    ASSERT_NE(nullptr, UIDriver::presentedAlert());
    ASSERT_TRUE(UIDriver::tapAlertAction(*UIDriver::presentedAlert(), "Delete from My iPhone"));
    advance(1);
    // Copied before teardown so the completion outlives every other reference to the screen.
    auto pending = delegate->done;
    window->setHidden(true);
    // Each strong reference is dropped: the window's root, the navigation controller, then the
    // fixture's pointer.
    window->setRootViewController(nullptr);
    navigation.reset();
    std::weak_ptr<SettingsTableViewController> gone = settings;
    settings.reset();
    drainMainLoop();
    // The weak pointer confirms the controller was freed, so the completion below runs against a
    // destroyed screen.
    EXPECT_TRUE(gone.expired());
    // Nothing is checked after this call; returning without a crash is the pass condition.
    pending();
}

TEST_F(SettingsScreenTest, SwitchingOffOffersTheThreeChoicesNamingTheDevice) {
    // The device model feeds the alert's message and the action titles.
    Device::current().setModel("iPad");
    const struct {
        const char* action;
        std::vector<std::string> calls;
        bool usingCloudAfter;
    } cases[] = {
        {"Keep a Copy on My iPad", {"copy"}, false},
        {"Delete from My iPad", {"evict"}, false},
        {"Continue Using iCloud", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // A fresh delegate per case, so calls holds only this case's moves and doneCopying is
        // empty unless the copy was chosen.
        delegate = std::make_shared<RecordingSettingsDelegate>();
        show(true, true, false);
        ASSERT_TRUE(UIDriver::tap(*settings->iCloudSwitch()));
        // Gives the alert a step of the main loop to be presented before it is looked up.
        advance(1);
        auto alert = UIDriver::presentedAlert();
        ASSERT_NE(nullptr, alert);
        EXPECT_EQ("Not Using iCloud", alert->title().value_or(""));
        EXPECT_EQ("What would you like to do with the decks currently on this iPad?", alert->message().value_or(""));
        ASSERT_EQ(3u, alert->actions().size());
        EXPECT_EQ("Keep a Copy on My iPad", alert->actions()[0]->title());
        EXPECT_EQ("Delete from My iPad", alert->actions()[1]->title());
        EXPECT_EQ("Continue Using iCloud", alert->actions()[2]->title());
        EXPECT_TRUE(delegate->calls.empty()) << "nothing starts before a choice";
        ASSERT_TRUE(UIDriver::tapAlertAction(*alert, c.action));
        advance(1);
        EXPECT_EQ(c.calls, delegate->calls);
        EXPECT_EQ(c.usingCloudAfter, settings->isUsingCloudStorage());
        // Busy exactly when a move was asked for; "Continue Using iCloud" starts nothing and
        // leaves the switch on.
        EXPECT_EQ(!c.calls.empty(), settings->isBusy());
        EXPECT_EQ(c.usingCloudAfter, settings->iCloudSwitch()->isOn());
        if (c.calls.empty()) continue;
        EXPECT_NE(nullptr, settings->progressSpinner());
        // Set only in the copy case, so this branch separates copy from evict.
        if (delegate->doneCopying) {
            // Copying tells whether the library still uses the cloud.
            delegate->doneCopying(true);
            EXPECT_TRUE(settings->isUsingCloudStorage());
            EXPECT_TRUE(settings->iCloudSwitch()->isOn());
        } else {
            delegate->done();
            // The evict completion takes no value and leaves the switch off.
            EXPECT_FALSE(settings->iCloudSwitch()->isOn());
        }
        EXPECT_FALSE(settings->isBusy());
        EXPECT_EQ(nullptr, settings->progressSpinner());
    }
}

TEST_F(SettingsScreenTest, WithoutADelegateTheRowChangesAndNothingMoves) {
    // Without a delegate the row still changes and shows its spinner, as it would with one.
    show(false, true, false, /*withDelegate=*/false);
    ASSERT_TRUE(UIDriver::tap(*settings->iCloudSwitch()));
    EXPECT_TRUE(settings->isUsingCloudStorage());
    EXPECT_TRUE(settings->isBusy());
    EXPECT_NE(nullptr, settings->progressSpinner());
    EXPECT_TRUE(delegate->calls.empty());

    // Off, with either move chosen.
    Device::current().setModel("iPhone");
    for (const char* action : {"Keep a Copy on My iPhone", "Delete from My iPhone"}) {
        SCOPED_TRACE(action);
        show(true, true, false, /*withDelegate=*/false);
        ASSERT_TRUE(UIDriver::tap(*settings->iCloudSwitch()));
        advance(1);
        auto alert = UIDriver::presentedAlert();
        ASSERT_NE(nullptr, alert);
        ASSERT_TRUE(UIDriver::tapAlertAction(*alert, action));
        advance(1);
        EXPECT_FALSE(settings->isUsingCloudStorage());
        EXPECT_TRUE(settings->isBusy());
        EXPECT_NE(nullptr, settings->progressSpinner());
        EXPECT_FALSE(settings->iCloudSwitch()->isOn());
        // The alert is gone once a choice is made.
        EXPECT_EQ(nullptr, UIDriver::presentedAlert());
    }
    // The fixture delegate was never attached in this test, so it records nothing in any case.
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(SettingsScreenTest, ATapMailsSupportAndADoubleTapOnlyAddsDiagnostics) {
    MailComposeViewController::setCanSendMail(true);
    auto app = FIAppDelegate::shared();
    // Section 2, row 1 is the contact support row, checked against the controller's own cell
    // below.
    const IndexPath contact{2, 1};
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "double tap" : "tap");
        show(false, true, false);
        auto cell = table().cellForRowAtIndexPath(contact);
        ASSERT_EQ(settings->contactSupportCell(), cell);
        // The first case taps once and the second double-taps the same row on a new screen.
        ASSERT_TRUE(twice ? UIDriver::doubleTapRow(table(), contact) : UIDriver::tapRow(table(), contact));
        advance(1);
        // One mail only: the double tap's first tap did not select the row.
        auto composers = composersOnScreen();
        ASSERT_EQ(1u, composers.size());
        auto composer = composers[0];
        // A single tap mails the contact address with no attachment; a double tap mails the
        // support address with one attachment.
        const std::string to = twice ? FIAppDelegate::supportEmailAddress() : FIAppDelegate::contactEmailAddress();
        EXPECT_EQ(std::vector<std::string>{to}, composer->toRecipients());
        EXPECT_EQ(twice ? 1u : 0u, composer->attachments().size());
        EXPECT_TRUE(table().indexPathsForSelectedRows().empty()) << "the row is deselected";
        composer->finishWithResult(MailComposeResult::Cancelled);
        advance(1);
        // The helper window is removed once its composer finishes.
        EXPECT_EQ(nullptr, app->alertHelperWindow());
    }

    // Without a mail account every mail asked for shows its alert: a double
    // tap asks once, since its first tap never reaches the row.
    MailComposeViewController::setCanSendMail(false);
    // With mail unavailable, the request shows an alert instead of a composer.
    show(false, true, false);
    ASSERT_TRUE(UIDriver::doubleTapRow(table(), contact));
    advance(1);
    auto alerts = AlertView::visibleAlertViews();
    EXPECT_EQ(1u, alerts.size());
    // Each alert is dismissed so none is left visible for the next test.
    for (const auto& alert : alerts) alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(SettingsScreenTest, TheRemoteControlComesAsASheetOnAPadAndFullScreenOnAPhoneAndStays) {
    // Phone runs first, then pad, each on a new screen.
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiom == UserInterfaceIdiom::Pad ? "pad" : "phone");
        Device::current().setUserInterfaceIdiom(idiom);
        show(false, true, false);
        // The green tint is set so the test can check that the remote control's view takes the
        // settings view's tint.
        settings->view()->setTintColor(Color::greenColor());
        ASSERT_TRUE(UIDriver::tapRow(table(), {0, 0}));
        advance(1);
        auto remote = std::dynamic_pointer_cast<RemoteControlUIViewController>(settings->presentedViewController());
        ASSERT_NE(nullptr, remote);
        EXPECT_EQ(
            idiom == UserInterfaceIdiom::Pad ? ModalPresentationStyle::FormSheet : ModalPresentationStyle::FullScreen,
            remote->modalPresentationStyle());
        EXPECT_EQ(ModalTransitionStyle::CoverVertical, remote->modalTransitionStyle());
        EXPECT_TRUE(remote->isModalInPresentation());
        EXPECT_EQ(Color::greenColor(), remote->view()->tintColor());
        // The swipe is refused because the remote control is modal in presentation, and it stays
        // presented after the loop runs.
        EXPECT_FALSE(UIDriver::swipeDownPresentation(*remote));
        advance(1);
        EXPECT_EQ(remote, settings->presentedViewController());
        EXPECT_TRUE(table().indexPathsForSelectedRows().empty());
        // Dismissed without animation before the next idiom builds its screen.
        settings->dismissViewController(false);
        advance(1);
    }
}

TEST_F(SettingsScreenTest, FootersNameTheDeviceAndTheVersion) {
    Device::current().setModel("iPad");
    show(false, true, false);
    // The footer shows the device name from the model, and the raw "DEVICE" marker does not
    // remain.
    EXPECT_NE(std::string::npos, footerText(0).find("from this iPad."));
    EXPECT_EQ(std::string::npos, footerText(0).find("DEVICE"));
    // Scrolls so the bottom of the content fills the view and lays out before section 3's footer
    // is read.
    table().setContentOffset({0, table().contentSize().height - table().bounds().size.height});
    table().layoutIfNeeded();
    // The shipped bundle's version is read with the build in parentheses.
    EXPECT_EQ("Version 2.0.0 (200)", footerText(3));
    auto footer = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table().footerViewForSection(3));
    EXPECT_EQ(TextAlignment::Center, footer->textLabel()->textAlignment());
    EXPECT_EQ(Font::smallSystemFontSize(), footer->textLabel()->font().pointSize());

    // Values that are missing, or no strings, read "n/a".
    memorant_test::TestBundle bundle(Value::dictionary({{"CFBundleVersion", 7}}));
    Bundle::setMainResourcePath(bundle.dir.str());
    show(false, true, false);
    EXPECT_EQ("Version n/a (n/a)", footerText(3));
}

TEST_F(SettingsScreenTest, TheLinksOpenTheCompanionPagesAndAnInvalidLinkOpensNothing) {
    ::setenv(kServiceHostEnvironmentVariable, "127.0.0.1:8080", 1);
    show(false, true, false);
    ASSERT_TRUE(UIDriver::tapRow(table(), {3, 0}));
    ASSERT_TRUE(UIDriver::tapRow(table(), {3, 1}));
    ::unsetenv(kServiceHostEnvironmentVariable);
    auto opened = Application::shared().openedURLs();
    ASSERT_EQ(2u, opened.size());
    // Row 0 opens the host root and row 1 its windows path.
    EXPECT_EQ("http://127.0.0.1:8080/", opened[0].absoluteString());
    EXPECT_EQ("http://127.0.0.1:8080/windows/", opened[1].absoluteString());
    EXPECT_TRUE(table().indexPathsForSelectedRows().empty());

    // The string table's values win; one that is no URL opens nothing.
    memorant_test::TestBundle bundle;
    FileManager::defaultManager().createDirectoryAtPath(bundle.dir.file("en.lproj"), true);
    // The first value contains a space, so it is not accepted as a URL; the second is a valid URL.
    ASSERT_TRUE(
        writeStringAtomically("\"CompanionAppURL\" = \"https://example.org/mac app\";\n"
                              "\"WindowsCompanionAppURL\" = \"https://example.org/win/\";\n",
                              bundle.dir.file("en.lproj/Localizable.strings")));
    Bundle::setMainResourcePath(bundle.dir.str());
    // Cleared so the next checks count only the taps that follow.
    Application::shared().clearOpenedURLs();
    ASSERT_TRUE(UIDriver::tapRow(table(), {3, 0}));
    EXPECT_TRUE(Application::shared().openedURLs().empty());
    // The rejected value is written to the log as a warning, word for word.
    EXPECT_TRUE(loggedWarning("https://example.org/mac app"));
    ASSERT_TRUE(UIDriver::tapRow(table(), {3, 1}));
    ASSERT_EQ(1u, Application::shared().openedURLs().size());
    EXPECT_EQ("https://example.org/win/", Application::shared().openedURLs()[0].absoluteString());
}

TEST_F(SettingsScreenTest, TheGuideAndDiagnosticsRowsOpenTheirScreens) {
    show(false, true, false);
    ASSERT_TRUE(UIDriver::tapRow(table(), {2, 0}));
    advance(1);
    auto guide = std::dynamic_pointer_cast<UserGuideTableViewController>(navigation->topViewController());
    ASSERT_NE(nullptr, guide);
    // The guide reads the help contents shipped with the app; the first entry is the
    // getting-started page.
    ASSERT_FALSE(guide->entries().empty()) << "the shipped help contents are loaded";
    EXPECT_EQ("Getting Started", guide->entries()[0].title());
    navigation->popViewControllerAnimated(false);
    drainMainLoop();
    EXPECT_TRUE(table().indexPathsForSelectedRows().empty());

    ASSERT_TRUE(UIDriver::tapRow(table(), {2, 2}));
    advance(1);
    // Row 2 of section 2 pushes the diagnostics scene, found by its storyboard identifier.
    EXPECT_EQ(SettingsTableViewController::kDiagnosticsSceneIdentifier,
              navigation->topViewController()->storyboardIdentifier());
    // The toolbar stays hidden on the settings screen.
    navigation->popViewControllerAnimated(false);
    // The toolbar is shown on purpose, then viewWillAppear is called directly; the screen hides it
    // again.
    navigation->setToolbarHidden(false, false);
    drainMainLoop();
    settings->viewWillAppear(false);
    EXPECT_TRUE(navigation->isToolbarHidden());

    // An unknown segue is a fault of the layout and stops the program.
    StoryboardSegue unknown("ShowSomethingElse", settings, std::make_shared<ViewController>());
    // gtest runs the call in a child process and matches the given text, as a regular expression,
    // against what that process writes to stderr as it dies.
    EXPECT_DEATH(settings->prepareForSegue(unknown, {}), "Invalid segue identifier: ShowSomethingElse");
}

}  // namespace

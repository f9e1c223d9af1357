// The application's run: its delegate and lifecycle, the command line, what
// "idle" means, the headless display's frame, the pasteboard's items, and the
// cloud container's moves and promised values.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/cloud/PromisedItems.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/startup/ApplicationMain.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/ApplicationDelegate.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/input/Pasteboard.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/tables/TableViewController.h"
#include "platform/ui/views/Window.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace {

using namespace memorant_test;
namespace fs = std::filesystem;

// Records each delegate callback in calls, in the order it arrives. The two launch callbacks add
// "(root)" when the window already has a root view controller at that moment, so a test can see
// which launch step came after the root was installed. Every callback that returns a bool returns
// true.
class RecordingDelegate : public ApplicationDelegate {
public:
    // The launch test compares this whole vector, so both the order and the exact strings matter.
    std::vector<std::string> calls;
    // Backs window() and setWindow(); the launch test sets it before launching.
    std::shared_ptr<Window> window_;
    std::shared_ptr<Window> window() const override { return window_; }
    void setWindow(std::shared_ptr<Window> window) override { window_ = std::move(window); }
    bool applicationWillFinishLaunchingWithOptions(Application&, const Value&) override {
        calls.push_back(window_ && window_->rootViewController() ? "willFinish(root)" : "willFinish");
        return true;
    }
    bool applicationDidFinishLaunchingWithOptions(Application&, const Value&) override {
        calls.push_back(window_ && window_->rootViewController() ? "didFinish(root)" : "didFinish");
        return true;
    }
    bool applicationOpenURL(Application&, const URL& url, const Value&) override {
        calls.push_back("open " + url.absoluteString());
        return true;
    }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
    void applicationWillTerminate(Application&) override { calls.push_back("terminate"); }
};

// TearDown clears the shared application's delegate and calls willEnterForeground before the base
// teardown, so a test that terminated the shared application does not leave its delegate or state
// to the next test.
class ApplicationRunTest : public UITest {
protected:
    void TearDown() override {
        // Cleared first, so the test's delegate is no longer the one set when willEnterForeground
        // runs.
        Application::shared().setDelegate(nullptr);
        Application::shared().willEnterForeground();
        UITest::TearDown();
    }
};

// The expected order shows that the root passed to launchWithOptions is installed between
// willFinish and didFinish. The launch URL is opened after didFinish and before "active".
// terminate then goes through resign, background and terminate before its completion runs.
TEST_F(ApplicationRunTest, LaunchAndTerminationCallTheDelegateInThePlatformsOrder) {
    ApplicationDelegateClasses::registerClass("TestDelegate", nullptr,
                                              [] { return std::make_shared<RecordingDelegate>(); });
    // An unregistered class name gives nullptr rather than a delegate.
    EXPECT_EQ(nullptr, ApplicationDelegateClasses::makeDelegate("NoSuchClass"));
    // The static cast holds because the factory registered for "TestDelegate" makes a
    // RecordingDelegate.
    auto delegate =
        std::static_pointer_cast<RecordingDelegate>(ApplicationDelegateClasses::makeDelegate("TestDelegate"));
    ASSERT_NE(nullptr, delegate);
    // The window is set before launch because launch makes the delegate's window key, as checked
    // below.
    delegate->setWindow(std::make_shared<Window>(Rect(0, 0, 320, 480)));
    Application::shared().setDelegate(delegate);
    Application::shared().launchWithOptions(
        Value::dictionary({{ApplicationLaunchOptionsURLKey, Value("memorant://downloaddeck/abc")}}),
        std::make_shared<ViewController>());
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_EQ(ApplicationState::Active, Application::shared().applicationState());
    bool done = false;
    Application::shared().terminate([&] { done = true; });
    // The termination completion is reached through the main loop, so the loop is spun until it
    // sets done.
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    EXPECT_EQ((std::vector<std::string>{"willFinish", "didFinish(root)", "open memorant://downloaddeck/abc", "active",
                                        "resign", "background", "terminate"}),
              delegate->calls);
    // Hides the window this test made visible.
    delegate->window()->setHidden(true);
}

// A URL argument passes through unchanged. A file argument is copied into Documents/Inbox, and the
// launch URL then points at the copy. Names that are already taken get a "-1" suffix. Unknown
// options and extra arguments become problems without losing the first argument.
TEST_F(ApplicationRunTest, TheCommandLineGivesTheLaunchURLOrAnInboxCopyOfTheFile) {
    TempDir elsewhere;
    const fs::path file = elsewhere.path() / "Deck.flashcards";
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // parsing.
    std::ofstream(file) << "bytes";
    auto parsed = parseApplicationArguments({"--until-idle", "memorant://addcard?deck=D"});
    EXPECT_TRUE(parsed.untilIdle);
    ASSERT_TRUE(parsed.launchURL);
    EXPECT_EQ("memorant://addcard?deck=D", parsed.launchURL->absoluteString());
    // The launch options carry the URL as a string under the URL key.
    EXPECT_EQ("memorant://addcard?deck=D",
              launchOptionsForArguments(parsed)[ApplicationLaunchOptionsURLKey].stringValue());

    // "--frobnicate" is an unknown option and "second" is an extra argument: two problems, while
    // the file still yields the launch URL.
    parsed = parseApplicationArguments({file.string(), "--frobnicate", "second"});
    ASSERT_TRUE(parsed.launchURL);
    const fs::path inbox = fs::path(AppContainer::documentsDirectory()) / "Inbox";
    EXPECT_EQ((inbox / "Deck.flashcards").string(), parsed.launchURL->path());
    // The source stays in place: the file is copied, not moved.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(2u, parsed.problems.size());  // the unknown option and the second argument
    // Deck.flashcards is already in the inbox from the previous parse, so this copy is named
    // Deck-1.flashcards.
    parsed = parseApplicationArguments({file.string()});
    EXPECT_EQ((inbox / "Deck-1.flashcards").string(), parsed.launchURL->path());

    // Only a regular file (or a link to one) of a type the app opens is copied.
    fs::create_directory(elsewhere.path() / "Folder.flashcards");
    // The cases below expect Scan.PDF to be copied despite its upper-case extension.
    // Deck.flashcards.txt is refused, since its last extension is .txt.
    std::ofstream(elsewhere.path() / "Scan.PDF") << "pdf bytes";
    std::ofstream(elsewhere.path() / "Deck.flashcards.txt") << "text";
    // A link to the PDF is expected to arrive in the inbox as a regular file holding the PDF's
    // bytes.
    fs::create_symlink(elsewhere.path() / "Scan.PDF", elsewhere.path() / "Link.pdf");
    struct Case {
        std::string name, problem;  // no problem: copied
    };
    // An empty problem means the file is copied. Otherwise the first problem must begin with the
    // given prefix.
    for (const Case& c : std::vector<Case>{{"None.txt", "No such file to open: "},
                                           {"Folder.flashcards", "Cannot open "},
                                           {"Deck.flashcards.txt", "Cannot open "},
                                           {"Scan.PDF", ""},
                                           {"Link.pdf", ""}}) {
        SCOPED_TRACE(c.name);
        parsed = parseApplicationArguments({(elsewhere.path() / c.name).string()});
        EXPECT_EQ(c.problem.empty(), parsed.launchURL.has_value());
        if (!c.problem.empty()) {
            EXPECT_EQ(1u, parsed.problems.size());
            // find returns 0 when the problem starts with the prefix. With no problems the
            // expression yields 1, so the check fails instead of indexing an empty vector.
            EXPECT_EQ(0u, parsed.problems.empty() ? 1u : parsed.problems[0].find(c.problem));
            EXPECT_FALSE(fs::exists(inbox / c.name));
        } else {
            EXPECT_TRUE(parsed.problems.empty());
            EXPECT_FALSE(fs::is_symlink(inbox / c.name));
            std::ifstream copied(inbox / c.name);
            // Both copied cases hold "pdf bytes", because the link points at Scan.PDF.
            EXPECT_EQ("pdf bytes", std::string(std::istreambuf_iterator<char>(copied), {}));
        }
    }
    // With no arguments, untilIdle stays false.
    EXPECT_FALSE(parseApplicationArguments({}).untilIdle);
    // The inbox is removed because a leftover Deck.flashcards would make the first file parse of a
    // later run produce Deck-1.
    fs::remove_all(inbox);
}

TEST_F(ApplicationRunTest, IdleMeansNoBlockNoOneShotTimerAndNoQueuedWork) {
    // Draining first keeps work queued by earlier steps from failing the opening idle check.
    drainMainLoop();
    ASSERT_TRUE(applicationIsIdle());
    auto repeating = Timer::scheduledTimer(5, true, [](Timer&) {});
    EXPECT_TRUE(applicationIsIdle());  // a repeating timer watches; it is no work
    auto once = Timer::scheduledTimer(5, false, [](Timer&) {});
    EXPECT_FALSE(applicationIsIdle());
    once->invalidate();
    EXPECT_TRUE(applicationIsIdle());
    repeating->invalidate();

    // The background block waits on the semaphore, so the queue has work in flight while idleness
    // is checked.
    DispatchSemaphore hold;
    auto queue = DispatchQueue::create("com.memorant.test.idle");
    queue->async([hold]() mutable { hold.wait(); });
    EXPECT_FALSE(applicationIsIdle());
    hold.signal();
    // Waits until the background work has ended, so the next check sees only the main queue.
    ASSERT_TRUE(runMainLoopUntil([] { return !DispatchQueue::hasPendingBackgroundWork(); }));
    // Even an empty block counts as queued work until the loop drains it.
    DispatchQueue::main().async([] {});
    EXPECT_FALSE(applicationIsIdle());
    drainMainLoop();
    EXPECT_TRUE(applicationIsIdle());
}

// Every section has two rows, named rowName followed by the row number. Only row 0 has a detail,
// so the frame shows "| Deck 1" with no detail column.
class ListController : public TableViewController {
public:
    // Public so that the escaping test can put control characters into the row names.
    std::string rowName = "Deck ";
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return 2; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "cell");
        cell->textLabel()->setText(rowName + std::to_string(indexPath.row));
        cell->detailTextLabel()->setText(std::string(indexPath.row ? "" : "3 cards"));
        return cell;
    }
};

// As the expectations show, the frame's first line holds the left bar items, the title and the
// right items. Each row is "| text | detail", then comes a "toolbar:" line, and each presented
// alert adds a block below.
TEST_F(ApplicationRunTest, TheFrameShowsTheBarTheRowsTheToolbarAndTheAlert) {
    auto list = std::make_shared<ListController>();
    list->navigationItem().setTitle(std::string("Decks"));
    list->navigationItem().setLeftBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Edit)});
    list->navigationItem().setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Add)});
    list->setToolbarItems({BarButtonItem::withTitle("Remote", BarButtonItemStyle::Plain)});
    auto navigation = std::make_shared<NavigationController>(list);
    // Shown without animation, so the toolbar line is in the frame at once.
    navigation->setToolbarHidden(false, false);
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // Drained so that the window's presentation has run before the frame is read.
    drainMainLoop();
    EXPECT_EQ("[Edit] Decks [Add]\n| Deck 0 | 3 cards\n| Deck 1\ntoolbar: [Remote]\n", HeadlessDisplay::currentFrame());

    auto alert = AlertController::alertControllerWithTitle(std::string("Title"), std::string("Message"),
                                                           AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle(std::string("OK"), AlertActionStyle::Default));
    alert->addAction(AlertAction::actionWithTitle(std::string("Cancel"), AlertActionStyle::Cancel));
    // The alert's block has its title, an indented message, and all actions bracketed on one
    // indented line.
    navigation->presentViewController(alert, false);
    drainMainLoop();
    EXPECT_EQ(
        "[Edit] Decks [Add]\n| Deck 0 | 3 cards\n| Deck 1\ntoolbar: [Remote]\nalert: Title\n  Message\n  [OK] "
        "[Cancel]\n",
        HeadlessDisplay::currentFrame());

    // An alert view shows the same way, above the alert controller.
    auto progress = std::make_shared<AlertView>(std::string("Importing"), std::string(), std::string("Stop"),
                                                std::vector<std::string>{"More"});
    // Read straight after show(), with no drain. The empty message leaves only the button line,
    // with the cancel title before the other button.
    progress->show();
    EXPECT_EQ(
        "[Edit] Decks [Add]\n| Deck 0 | 3 cards\n| Deck 1\ntoolbar: [Remote]\nalert: Title\n  Message\n  [OK] "
        "[Cancel]\n"
        "alert: Importing\n  [Stop] [More]\n",
        HeadlessDisplay::currentFrame());
    // Dismissing with button 0 and no animation removes its whole block from the frame.
    progress->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(std::string::npos, HeadlessDisplay::currentFrame().find("Importing"));

    // A split view over the list: its primary side, with that side's bar and toolbar.
    progress.reset();
    auto deck = std::make_shared<ListController>();
    // The text field's text stands in the title's place. With no bar items, the bar line is just
    // "Spanish".
    auto titleField = std::make_shared<TextField>();  // an editable title in place of the title
    titleField->setText(std::string("Spanish"));
    deck->navigationItem().setTitleView(titleField);
    deck->setToolbarItems({BarButtonItem::withTitle("Study", BarButtonItemStyle::Plain)});
    auto master = std::make_shared<NavigationController>(deck);
    master->setToolbarHidden(false, false);
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({master});
    // The alert is dismissed and the loop drained before the split is presented.
    navigation->dismissViewController(false);
    drainMainLoop();
    navigation->presentViewController(split, false);
    drainMainLoop();
    // Only the split's primary navigation shows: the presenting list's bar, rows and toolbar are
    // not in the frame.
    EXPECT_EQ("Spanish\n| Deck 0 | 3 cards\n| Deck 1\ntoolbar: [Study]\n", HeadlessDisplay::currentFrame());

    // Written when on and changed only.
    std::FILE* out = std::tmpfile();
    // After reset, refresh writes only while enabled and only when the frame differs from the last
    // one written. That gives false, true, then false for the unchanged frame.
    HeadlessDisplay::reset();
    EXPECT_FALSE(HeadlessDisplay::refresh(out));
    HeadlessDisplay::setEnabled(true);
    EXPECT_TRUE(HeadlessDisplay::refresh(out));
    EXPECT_FALSE(HeadlessDisplay::refresh(out));
    // Turned off again for the tests that follow.
    HeadlessDisplay::setEnabled(false);
    std::fclose(out);
    navigation->dismissViewController(false);
    window->setHidden(true);
}

TEST_F(ApplicationRunTest, TheFrameShowsControlCharactersAndEscapeSequencesEscaped) {
    // Texts as a shared deck or a peer could bring them: a terminal title, a
    // screen wipe, a C1 control and line breaks that would forge frame lines.
    auto list = std::make_shared<ListController>();
    // The trailing backslash is expected doubled, so it cannot be mistaken for the start of an
    // escape.
    list->rowName = "\x1b[31mRed\\";
    // The newline is expected as "\n", keeping "| Forged |" on the title line instead of posing as
    // a row.
    list->navigationItem().setTitle(std::string("Evil\x1b]0;owned\x07\n| Forged |"));
    list->navigationItem().setRightBarButtonItems({BarButtonItem::withTitle("\x1b[2J", BarButtonItemStyle::Plain)});
    auto navigation = std::make_shared<NavigationController>(list);
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // The literal is split because a \x escape takes every hex digit that follows, and '2' is a
    // hex digit. The expected frame shows these two bytes as the single escape \x9b.
    auto alert = AlertController::alertControllerWithTitle(std::string("\xc2\x9b"
                                                                       "2J"),
                                                           std::string("a\r\nb\xff"), AlertControllerStyle::Alert);
    // A tab is expected as "\t", like the carriage return, line feed and stray byte \xff in the
    // message.
    alert->addAction(AlertAction::actionWithTitle(std::string("O\tK"), AlertActionStyle::Default));
    navigation->presentViewController(alert, false);
    drainMainLoop();
    EXPECT_EQ(R"(Evil\x1b]0;owned\x07\n| Forged | [\x1b[2J]
| \x1b[31mRed\\0 | 3 cards
| \x1b[31mRed\\1
alert: \x9b2J
  a\r\nb\xff
  [O\tK]
)",
              HeadlessDisplay::currentFrame());
    navigation->dismissViewController(false);
    drainMainLoop();
    window->setHidden(true);
}

// With no desktop session to take it, a web link is shown, with a button
// that copies it; other URLs stay in the process as before.
TEST_F(ApplicationRunTest, AWebLinkNoDesktopCanOpenIsShownToBeCopied) {
    // Both variables are saved and then unset, so no desktop session is found. They are restored
    // at the end.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An optional tells an unset variable apart from one set to an empty value.
    const std::optional<std::string> savedDisplay = display ? std::optional<std::string>(display) : std::nullopt;
    const std::optional<std::string> savedWayland = wayland ? std::optional<std::string>(wayland) : std::nullopt;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // With web URLs handed to the system and no desktop, the application shows the alert instead.
    Application::setHandsWebURLsToSystem(true);
    auto root = std::make_shared<ViewController>();
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    drainMainLoop();

    // A URL in the app's own scheme stays in the process, so nothing is presented.
    Application::shared().openURL(*URL::URLWithString("memorant://deck"));
    drainMainLoop();
    EXPECT_EQ(nullptr, root->presentedViewController());

    Application::shared().openURL(*URL::URLWithString("https://memorant.org/windows/"));
    // The clock moves one second before the alert is expected.
    advance(1);
    auto alert = std::dynamic_pointer_cast<AlertController>(root->presentedViewController());
    ASSERT_NE(nullptr, alert);
    EXPECT_NE(std::string::npos, alert->message().value_or("").find("https://memorant.org/windows/"));
    // Exactly two actions, the first being "Copy Address".
    ASSERT_EQ(2u, alert->actions().size());
    EXPECT_EQ("Copy Address", alert->actions()[0]->title().value_or(""));
    // Preset so the later check proves that the tap wrote the address.
    Pasteboard::generalPasteboard().setString(std::string("before"));
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Copy Address"));
    advance(1);
    EXPECT_EQ(std::optional<std::string>("https://memorant.org/windows/"), Pasteboard::generalPasteboard().string());
    // Tapping the action also dismissed the alert.
    EXPECT_EQ(nullptr, root->presentedViewController());

    // The static flag and the saved variables are restored; only variables that were set before
    // are set again.
    Application::setHandsWebURLsToSystem(false);
    if (savedDisplay) setenv("DISPLAY", savedDisplay->c_str(), 1);
    if (savedWayland) setenv("WAYLAND_DISPLAY", savedWayland->c_str(), 1);
    window->setHidden(true);
    drainMainLoop();
}

// A child left at the default mode reports its superview's mode.
TEST_F(ApplicationRunTest, TintAdjustmentFollowsTheSuperview) {
    auto parent = std::make_shared<View>();
    auto child = std::make_shared<View>();
    parent->addSubview(child);
    EXPECT_EQ(View::TintAdjustmentMode::Normal, child->tintAdjustmentMode());
    parent->setTintAdjustmentMode(View::TintAdjustmentMode::Dimmed);
    EXPECT_EQ(View::TintAdjustmentMode::Dimmed, child->tintAdjustmentMode());
}

// The general pasteboard is shared, so changes are counted relative to the count read before the
// writes.
TEST(Pasteboard, ItemsByTypeTheTextAndAChangeNotificationEachTime) {
    Pasteboard& pasteboard = Pasteboard::generalPasteboard();
    int changes = 0;
    // The observer lives in observer for the test's duration, and its block counts through a
    // reference to changes.
    auto observer = NotificationCenter::defaultCenter().addObserverForName(
        std::string(PasteboardChangedNotification), {}, nullptr, [&](const Notification&) { ++changes; });
    const auto count = pasteboard.changeCount();
    // Two items, each a map from type to value: a PNG, then a plain-text string.
    pasteboard.setItems({{{"public.png", Value(dataFromString("png"))}}, {{Pasteboard::kPlainTextType, Value("hi")}}});
    EXPECT_EQ(2, pasteboard.numberOfItems());
    EXPECT_EQ(std::optional<std::string>("hi"), pasteboard.string());
    EXPECT_TRUE(pasteboard.containsPasteboardTypes({"public.png"}));
    // Setting no string clears every item, the PNG included.
    pasteboard.setString(std::nullopt);
    EXPECT_EQ(0, pasteboard.numberOfItems());
    EXPECT_EQ(std::nullopt, pasteboard.string());
    // Each of the two writes raised the count by one and posted one notification.
    EXPECT_EQ(count + 2, pasteboard.changeCount());
    EXPECT_EQ(2, changes);
}

// Moves a file into a cloud container and back out, checking error codes and promised values along
// the way.
TEST(CloudItems, MakingUbiquitousMovesInAndOutAndPromisedItemsTellSizeAndDate) {
    TempDir outside;
    // Asserted, because every later step builds URLs on the container.
    auto container = UbiquityContainer::URLForUbiquityContainerIdentifier(std::string("iCloud.test.moves"));
    ASSERT_TRUE(container);
    const fs::path local = outside.path() / "A.flashcards";
    std::ofstream(local) << "12345";
    const URL localURL = URL::fileURLWithPath(local.string());
    const URL cloudURL = container->URLByAppendingPathComponent("A.flashcards");
    Error error;
    EXPECT_FALSE(PromisedItems::setUbiquitous(false, localURL, cloudURL, &error));  // the flag says out
    EXPECT_EQ(4, error.code());
    // With the flag matching the direction, the file moves into the container and leaves its old
    // place.
    ASSERT_TRUE(PromisedItems::setUbiquitous(true, localURL, cloudURL, &error)) << error.description();
    EXPECT_FALSE(fs::exists(local));

    // After eviction the item is a placeholder, yet its promised size is still the five bytes of
    // "12345", and it still has a modification date.
    ASSERT_TRUE(PromisedItems::evictUbiquitousItemAtURL(cloudURL));
    auto size = PromisedItems::promisedItemResourceValueForKey(cloudURL, PromisedItems::URLFileSizeKey);
    ASSERT_TRUE(size);
    EXPECT_EQ(5, size->integerValue());
    auto date = PromisedItems::promisedItemResourceValueForKey(cloudURL, PromisedItems::URLContentModificationDateKey);
    ASSERT_TRUE(date && date->asDate());
    // Something in the way of a move fails with "file exists"; a placeholder counts.
    std::ofstream(local) << "other";
    EXPECT_FALSE(PromisedItems::setUbiquitous(true, localURL, cloudURL, &error));
    EXPECT_EQ(516, error.code());

    // The download is started before the item is moved out to B.flashcards.
    ASSERT_TRUE(PromisedItems::startDownloadingUbiquitousItemAtURL(cloudURL));
    const URL back = URL::fileURLWithPath((outside.path() / "B.flashcards").string());
    ASSERT_TRUE(PromisedItems::setUbiquitous(false, cloudURL, back, &error)) << error.description();
    EXPECT_TRUE(fs::exists(back.path()));
    // Once moved out, the cloud URL no longer reaches an item.
    EXPECT_FALSE(PromisedItems::checkPromisedItemIsReachable(cloudURL));
    // A source that does not exist fails, with its own code.
    EXPECT_FALSE(PromisedItems::setUbiquitous(true, URL::fileURLWithPath("/nonexistent/x"), cloudURL, &error));
    EXPECT_EQ(260, error.code());
}

}  // namespace

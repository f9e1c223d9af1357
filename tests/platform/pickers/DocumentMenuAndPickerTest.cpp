// The document menu and the document picker, driven as a user would, and
// the hidden-extension resource value the app sets on new files.

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/pickers/DocumentMenuViewController.h"
#include "platform/pickers/DocumentPickerViewController.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// Records each delegate callback as a string in arrival order and keeps every picker the menu
// hands over, so a test can present it. The fixture holds it through shared_ptr and passes it as
// the delegate to menus and pickers.
class Recorder : public DocumentMenuDelegate, public DocumentPickerDelegate {
public:
    void documentMenuDidPickDocumentPicker(DocumentMenuViewController&,
                                           const std::shared_ptr<DocumentPickerViewController>& picker) override {
        pickers.push_back(picker);
        events.push_back("picker");
    }
    void documentMenuWasCancelled(DocumentMenuViewController&) override { events.push_back("menu cancelled"); }
    void documentPickerDidPickDocumentAtURL(DocumentPickerViewController&, const URL& url) override {
        events.push_back("picked " + url.lastPathComponent());
    }
    void documentPickerWasCancelled(DocumentPickerViewController&) override { events.push_back("picker cancelled"); }
    std::vector<std::shared_ptr<DocumentPickerViewController>> pickers;
    std::vector<std::string> events;
};

}  // namespace

class DocumentMenuAndPickerTest : public UITest {
protected:
    // The screen becomes the root of a visible key window, and the main loop is drained so that
    // presentations start from a laid-out screen.
    void SetUp() override {
        UITest::SetUp();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        drainMainLoop();
    }
    void TearDown() override {
        // Hides every window the application lists, so that a menu or picker left by one test is
        // not on screen in the next.
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        UITest::TearDown();
    }
    // Builds a menu for one type in Open mode, anchors its popover at the bar item, presents it
    // animated and advances past the transition, so the menu is on screen on return. Each call
    // makes a new menu that reports to the same recorder.
    std::shared_ptr<DocumentMenuViewController> presentMenu() {
        auto menu = std::make_shared<DocumentMenuViewController>(std::vector<std::string>{"com.example.deck"},
                                                                 DocumentPickerMode::Open);
        menu->setDelegate(recorder);
        menu->popoverPresentationController()->setBarButtonItem(item);
        screen->presentViewController(menu, true);
        advance(ViewController::kTransitionDuration);
        return menu;
    }

    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<BarButtonItem> item = BarButtonItem::withSystemItem(BarButtonSystemItem::Add);
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(DocumentMenuAndPickerTest, OptionsRunTheirHandlerAfterTheMenuHasGone) {
    auto menu = presentMenu();
    EXPECT_EQ(ModalPresentationStyle::Popover, menu->modalPresentationStyle());
    int later = 0, first = 0;
    // Options ordered First come before Last ones, and here the browser place row follows both.
    menu->addOptionWithTitle("Later", nullptr, DocumentMenuOrder::Last, [&] { ++later; });
    menu->addOptionWithTitle("First", Image::named("PlusTemplate"), DocumentMenuOrder::First, [&] {
        // The handler may only run once the menu has been dismissed from the screen.
        EXPECT_EQ(nullptr, screen->presentedViewController());
        ++first;
    });
    EXPECT_EQ((std::vector<std::string>{"First", "Later", DocumentMenuViewController::kDocumentBrowserPlaceTitle}),
              menu->rowTitles());
    ASSERT_TRUE(menu->options()[0].image);  // our own plus symbol

    EXPECT_FALSE(menu->userDidSelectOption("Nothing"));
    // Selecting starts the dismissal; the handler waits until the transition has ended, and any
    // other selection meanwhile is refused.
    ASSERT_TRUE(menu->userDidSelectOption("First"));
    EXPECT_FALSE(menu->userDidSelectOption("Later"));  // already going
    EXPECT_EQ(0, first);
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(1, first);
    EXPECT_EQ(0, later);
    // Options run their own handlers and do not report to the delegate.
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_FALSE(menu->userDidSelectOption("Later"));  // not on screen

    // A fresh menu's cancel reports to the delegate only after its transition.
    ASSERT_TRUE(presentMenu()->userDidCancel());
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(std::vector<std::string>{"menu cancelled"}, recorder->events);
}

// Over the whole screen (a phone) the menu is an action sheet along the
// bottom with a Cancel of its own; a tap on it, or beside the sheet, cancels.
TEST_F(DocumentMenuAndPickerTest, OverTheScreenTheMenuHasACancelAndATapBesideItCancels) {
    // Each pass presents a fresh menu and cancels it one way, so each adds one event, two in
    // total.
    for (const char* how : {"Cancel", "beside"}) {
        SCOPED_TRACE(how);
        auto menu = presentMenu();
        // The menu's view filling the whole window shows that it is presented over the screen
        // rather than as a popover.
        ASSERT_EQ(window->bounds(), menu->view()->frame());
        auto cancel = menu->cancelButton();
        ASSERT_NE(nullptr, cancel);
        auto browse = menu->rowButton(DocumentMenuViewController::kDocumentBrowserPlaceTitle);
        ASSERT_NE(nullptr, browse);
        const Rect row = browse->convertRectToView(browse->bounds(), nullptr);
        const Rect below = cancel->convertRectToView(cancel->bounds(), nullptr);
        // The browse row lies in the lower half, and Cancel starts at or below the row's bottom
        // edge.
        EXPECT_GT(row.minY(), window->bounds().midY());
        EXPECT_GE(below.minY(), row.maxY());
        if (std::string(how) == "Cancel")
            ASSERT_TRUE(UIDriver::tap(*cancel));
        else
            ASSERT_TRUE(UIDriver::tap(*window, {window->bounds().midX(), 100}));
        advance(ViewController::kTransitionDuration);
        EXPECT_EQ(nullptr, screen->presentedViewController());
        EXPECT_EQ("menu cancelled", recorder->events.back());
    }
    EXPECT_EQ(2u, recorder->events.size());
}

TEST_F(DocumentMenuAndPickerTest, TheBrowserPlaceHandsOverAPickerOfTheMenusTypesAndMode) {
    // Selecting the browser place only hands a picker to the delegate; the menu does not present
    // the picker itself.
    ASSERT_TRUE(presentMenu()->userDidSelectOption(DocumentMenuViewController::kDocumentBrowserPlaceTitle));
    advance(ViewController::kTransitionDuration);
    ASSERT_EQ(1u, recorder->pickers.size());
    auto picker = recorder->pickers[0];
    EXPECT_EQ(std::vector<std::string>{"com.example.deck"}, picker->documentTypes());
    EXPECT_EQ(DocumentPickerMode::Open, picker->documentPickerMode());

    const URL url = URL::fileURLWithPath("/elsewhere/Far.flashcards");
    // A pick is refused while the picker is not presented.
    EXPECT_FALSE(picker->userDidPickDocumentAtURL(url));  // not on screen yet
    picker->setDelegate(recorder);
    screen->presentViewController(picker, true);
    advance(ViewController::kTransitionDuration);
    ASSERT_TRUE(picker->userDidPickDocumentAtURL(url));
    // The pick starts the dismissal first; the delegate hears of the document only once the
    // transition is over.
    EXPECT_EQ(std::vector<std::string>{"picker"}, recorder->events);  // after the dismissal
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ((std::vector<std::string>{"picker", "picked Far.flashcards"}), recorder->events);
    EXPECT_EQ(nullptr, screen->presentedViewController());

    // The same picker can be presented again after it has been dismissed.
    screen->presentViewController(picker, true);
    advance(ViewController::kTransitionDuration);
    ASSERT_TRUE(picker->userDidCancel());
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ("picker cancelled", recorder->events.back());
}

TEST(URLResourceValuesTest, TheHiddenExtensionIsKeptForTheFileUntilChanged) {
    TempDir dir;
    const URL file = URL::fileURLWithPath(dir.file("Deck.flashcards"));
    const URL other = URL::fileURLWithPath(dir.file("Other.flashcards"));
    ASSERT_TRUE(writeStringAtomically("x", file.path()));
    ASSERT_TRUE(writeStringAtomically("y", other.path()));
    // A file whose value was never set reads false.
    EXPECT_EQ(std::optional<Value>(Value(false)), resourceValueForKey(file, URLHasHiddenExtensionKey));
    Error error;
    ASSERT_TRUE(setResourceValue(file, Value(true), URLHasHiddenExtensionKey, &error)) << error.description();
    EXPECT_EQ(std::optional<Value>(Value(true)), resourceValueForKey(file, URLHasHiddenExtensionKey));
    // The value is kept per file: setting it on file leaves other at false.
    EXPECT_EQ(std::optional<Value>(Value(false)), resourceValueForKey(other, URLHasHiddenExtensionKey));
    ASSERT_TRUE(setResourceValue(file, Value(false), URLHasHiddenExtensionKey));
    EXPECT_EQ(std::optional<Value>(Value(false)), resourceValueForKey(file, URLHasHiddenExtensionKey));

    // A missing file, another key or a value of another kind are refused.
    const URL missing = URL::fileURLWithPath(dir.file("Gone.flashcards"));
    EXPECT_FALSE(setResourceValue(missing, Value(true), URLHasHiddenExtensionKey, &error));
    // A missing file fails with NSFileNoSuchFileError, and it also has no value to read.
    EXPECT_EQ(NSFileNoSuchFileError, error.code());
    EXPECT_FALSE(resourceValueForKey(missing, URLHasHiddenExtensionKey));
    EXPECT_FALSE(setResourceValue(file, Value(true), URLDocumentIdentifierKey, &error));
    // A key other than the hidden extension is refused with NSFileWriteUnknownError.
    EXPECT_EQ(NSFileWriteUnknownError, error.code());
    EXPECT_FALSE(setResourceValue(file, Value("yes"), URLHasHiddenExtensionKey, &error));
}

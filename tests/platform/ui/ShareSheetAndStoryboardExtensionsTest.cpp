/*
 * Tests the share sheet and storyboard extensions. ShareSheetTest shows a NavigationController
 * rooted at a plain screen in a key window and clears ActivityViewController's static record of
 * offers before each test. Presenting a sheet adds one record holding its items, offered and
 * excluded types, and anchor item. The storyboard test builds a named storyboard from extensions
 * alone, adds its own definition after them, then unregisters it so the global registry holds
 * nothing afterwards.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Error.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/ActivityViewController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"

using namespace memorant_test;

class ShareSheetTest : public UITest {
protected:
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    void SetUp() override {
        // The recorded offers are static and outlive each test, so they start empty here.
        ActivityViewController::resetRecording();
        window->setRootViewController(std::make_shared<NavigationController>(screen));
        window->makeKeyAndVisible();
        drainMainLoop();
    }
    void TearDown() override {
        // Hides the window before the base teardown.
        window->setHidden(true);
        UITest::TearDown();
    }
};

TEST_F(ShareSheetTest, OffersWhatIsNotExcludedAndRecordsEachSheetThatAppears) {
    auto item = BarButtonItem::withSystemItem(BarButtonSystemItem::Action);
    auto sheet = std::make_shared<ActivityViewController>(std::vector<Value>{Value("Deck: 3 cards")},
                                                          std::vector<std::string>{"OpenInApp", "Mail"});
    sheet->setExcludedActivityTypes({ActivityType::kPrint, ActivityType::kCopyToPasteboard});
    EXPECT_EQ(ModalPresentationStyle::Popover, sheet->modalPresentationStyle());
    // The two types passed in come first, in their given order. The other types follow, and
    // neither excluded type appears.
    EXPECT_EQ((std::vector<std::string>{"OpenInApp", "Mail", "AirDrop", "Message", "AddToReadingList", "SaveToFiles"}),
              sheet->offeredActivityTypes());
    // Building a sheet records nothing; only a presentation does.
    EXPECT_TRUE(ActivityViewController::recordedOffers().empty());

    sheet->popoverPresentationController()->setBarButtonItem(item);
    screen->presentViewController(sheet, true);
    // Advances the clock past the presentation's animation, after which exactly one offer has been
    // recorded.
    advance(0.3);
    ASSERT_EQ(1u, ActivityViewController::recordedOffers().size());
    const auto& offer = ActivityViewController::recordedOffers()[0];
    EXPECT_EQ((std::vector<Value>{Value("Deck: 3 cards")}), offer.activityItems);
    EXPECT_EQ(sheet->offeredActivityTypes(), offer.offeredActivityTypes);
    EXPECT_EQ(sheet->excludedActivityTypes(), offer.excludedActivityTypes);
    EXPECT_EQ(item, offer.anchorBarButtonItem);
    EXPECT_EQ(sheet, screen->presentedViewController());
}

TEST(StoryboardExtensions, ExtensionsAddScenesToAStoryboardInTheOrderOfTheirNames) {
    struct Marked : ViewController {};
    // With nothing registered or extended under this name, lookup throws.
    EXPECT_THROW(Storyboard::storyboardWithName("ExtensionsOnly"), NamedException);
    // "b" is added before "a", but extensions run in order of their names. "a" therefore sets the
    // initial scene before "b" adds its own.
    Storyboard::extendStoryboard("ExtensionsOnly", "b", [](Storyboard& s) { s.addScene<Marked>("Second"); });
    Storyboard::extendStoryboard("ExtensionsOnly", "a", [](Storyboard& s) {
        s.addScene<Marked>("First");
        s.setInitialScene("First");
    });
    auto board = Storyboard::storyboardWithName("ExtensionsOnly");
    EXPECT_TRUE(board->hasScene("First"));
    EXPECT_TRUE(board->hasScene("Second"));
    EXPECT_NE(nullptr, board->instantiateInitialViewController());

    // A storyboard's own definition runs first, its extensions after it; an extension of
    // the same name replaces the earlier one.
    Storyboard::registerStoryboard("ExtensionsOnly", [](Storyboard& s) {
        s.addScene<ViewController>("Own");
        s.addScene<ViewController>("Second");
    });
    // Reusing the name "b" replaces the earlier extension, so "Second" now comes only from the own
    // definition, as a plain ViewController. instantiate<Marked> then yields null for it.
    Storyboard::extendStoryboard("ExtensionsOnly", "b", [](Storyboard& s) { s.addScene<Marked>("Third"); });
    board = Storyboard::storyboardWithName("ExtensionsOnly");
    EXPECT_TRUE(board->hasScene("Own"));
    EXPECT_TRUE(board->hasScene("Third"));
    EXPECT_EQ(nullptr, board->instantiate<Marked>("Second"));
    Storyboard::unregisterStoryboard("ExtensionsOnly");
}

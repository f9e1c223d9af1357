/*
 * Drives the cover-style picker as the library uses it: a PickerUser delegate owns the controller
 * from open until the finish callback, which drops it, and records each pick. The fixture shows a
 * window whose root is a plain view controller holding a button that counts taps; open() creates a
 * controller, sets the delegate and presents it in that view with a fixed deck URL. Tests check
 * where the two wheels start for a given style, what presenting adds to the container, that each
 * wheel move reports one new style carrying both values, and how taps, another first responder or
 * a delegate that is gone end the picker.
 */
#include <gtest/gtest.h>

#include "app/library/PickCoverStyleController.h"
#include "app/views/ColorAdditions.h"
#include "model/FCCoverStyle.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/input/TextInputAssistantItem.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// The library's side of the picker: keeps the controller until it finishes
// and records what it hears.
class PickerUser : public PickCoverStyleControllerDelegate {
public:
    // One report from the picker: the new style and the URL given to present.
    struct Pick {
        std::shared_ptr<FCCoverStyle> style;
        std::optional<URL> url;
    };
    std::shared_ptr<PickCoverStyleController> picker;
    std::vector<Pick> picks;
    // Counts finish calls; tests expect exactly one per close.
    int finishes = 0;

    void pickCoverStyleControllerDidFinish(PickCoverStyleController& controller) override {
        // Each callback must come from the controller this user holds.
        EXPECT_EQ(picker.get(), &controller);
        ++finishes;
        // Dropping the controller here is what lets the weak pointer in the tap test expire.
        picker.reset();
    }
    void pickCoverStyleController(PickCoverStyleController& controller, const std::shared_ptr<FCCoverStyle>& style,
                                  const std::optional<URL>& url) override {
        EXPECT_EQ(picker.get(), &controller);
        picks.push_back({style, url});
    }
};

// Only the start colour and icon are set; the end colour and custom image stay unset.
FCCoverStyle styleWith(std::optional<std::string> start, std::optional<std::string> icon) {
    FCCoverStyle style;
    style.setStartHexColor(std::move(start));
    style.setIconName(std::move(icon));
    return style;
}

}  // namespace

class PickCoverStyleControllerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // The button spans x 20 to 140 and y 100 to 144, so a tap at (300, 600) lands on empty
        // container space.
        button->setFrame(Rect(20, 100, 120, 44));
        button->addTarget([this](Control&) { ++buttonTaps; }, ControlEventTouchUpInside);
        screen->view()->addSubview(button);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Lets the window finish showing before any test presents the picker.
        drainMainLoop();
    }
    void TearDown() override {
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        UITest::TearDown();
    }

    // What the library does on a tap of the cover in edit mode.
    PickCoverStyleController& open(const FCCoverStyle& style) {
        // Replaces any controller the user held; the delegate is the shared user, so picks and
        // finishes add up across opens in one test.
        user->picker = PickCoverStyleController::create();
        user->picker->setDelegate(user);
        user->picker->present(screen->view(), url, style);
        return *user->picker;
    }

    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<Button> button = std::make_shared<Button>(ButtonType::System);
    int buttonTaps = 0;
    std::shared_ptr<PickerUser> user = std::make_shared<PickerUser>();
    // The URL handed to present; every pick must report it back.
    URL url = URL::fileURLWithPath("/decks/Spanish.memorant");
};

TEST_F(PickCoverStyleControllerTest, TheWheelsStartOnTheStyleOrOnTheFirstRow) {
    struct Case {
        const char* what;
        FCCoverStyle style;
        std::int64_t colorRow;
        std::int64_t iconRow;
    };
    // Rows follow FCCoverStyle's lists: start colour "#f56b0b" is row 4 and "Target" row 10, the
    // last rows are 6 and 13; an unlisted start colour, an end colour, a case difference or an
    // unknown icon puts that wheel on row 0.
    const Case cases[] = {
        {"both found", styleWith("#f56b0b", "Target"), 4, 10},
        {"the last of each", styleWith("#a4a8b6", "SpeechBubbles"), 6, 13},
        {"a start colour that is no pair's", styleWith("#123456", "Globe"), 0, 6},
        {"an end colour is not a start colour", styleWith("#ffe566", "Globe"), 0, 6},
        {"colours match exactly", styleWith("#F56B0B", "Globe"), 0, 6},
        {"an unknown icon", styleWith("#9a54c4", "Memorant"), 5, 0},
        {"neither given", styleWith(std::nullopt, std::nullopt), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& picker = open(c.style);
        EXPECT_EQ(c.colorRow, picker.pickerView()->selectedRowInComponent(0));
        EXPECT_EQ(c.iconRow, picker.pickerView()->selectedRowInComponent(1));
        // Ending editing on the helper field closes the picker, so seven cases give seven finishes
        // and no picks.
        picker.helperTextField()->endEditing(true);
    }
    EXPECT_TRUE(user->picks.empty());
    EXPECT_EQ(7, user->finishes);
}

TEST_F(PickCoverStyleControllerTest, PresentingPutsAnInvisibleFieldWithThePickerAndNoShortcutBarInTheContainer) {
    auto& picker = open(styleWith("#3996f9", "Leaf"));
    const auto& field = picker.helperTextField();
    // The helper field is added to the container with zero size and left to constraints; it holds
    // the picker as its input view.
    EXPECT_EQ(screen->view().get(), field->superview());
    EXPECT_EQ(Size(), field->frame().size);
    EXPECT_FALSE(field->translatesAutoresizingMaskIntoConstraints());
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(picker.pickerView(), field->inputView());
    EXPECT_FALSE(field->inputAssistantItem().showsShortcutBar());
    // A fresh text field still shows the shortcut bar, so its absence on the helper field comes
    // from the picker.
    EXPECT_TRUE(TextField().inputAssistantItem().showsShortcutBar());
    EXPECT_EQ(screen->view(), picker.containerView());
    ASSERT_EQ(1u, screen->view()->gestureRecognizers().size());
    EXPECT_EQ(picker.tapGestureRecognizer(), screen->view()->gestureRecognizers().front());
    // The recognizer does not cancel touches, so a tap that closes the picker still reaches a
    // control under it.
    EXPECT_FALSE(picker.tapGestureRecognizer()->cancelsTouchesInView());

    // Two wheels: the colour pairs and the icons, on rows 44 points high.
    auto& wheels = *picker.pickerView();
    // Seven colour pairs and fourteen icons, matching the FCCoverStyle lists indexed below.
    ASSERT_EQ(2, wheels.numberOfComponents());
    ASSERT_EQ(7, wheels.numberOfRowsInComponent(0));
    ASSERT_EQ(14, wheels.numberOfRowsInComponent(1));
    EXPECT_EQ(44, wheels.rowSizeForComponent(0).height);
    EXPECT_EQ(44, wheels.rowSizeForComponent(1).height);
    for (std::int64_t row = 0; row < 7; ++row) {
        auto swatch = wheels.viewForRow(row, 0);
        ASSERT_TRUE(swatch);
        EXPECT_EQ((Size{40, 40}), swatch->frame().size);
        // Each swatch is filled with its pair's start colour; a missing background counts as clear
        // and fails the check.
        EXPECT_TRUE(colorNear(*twColorFromHexString(FCCoverStyle::allHexColors()[row].first),
                              swatch->backgroundColor().value_or(Color::clearColor())));
    }
    for (std::int64_t row = 0; row < 14; ++row) {
        SCOPED_TRACE(FCCoverStyle::allIconNames()[row]);
        auto icon = std::dynamic_pointer_cast<ImageView>(wheels.viewForRow(row, 1));
        ASSERT_TRUE(icon);
        EXPECT_EQ((Size{56, 40}), icon->frame().size);
        ASSERT_TRUE(icon->image());
        // Icons are template images tinted with the label colour and fitted inside 56 x 40.
        EXPECT_EQ(ImageRenderingMode::AlwaysTemplate, icon->image()->renderingMode());
        EXPECT_LE(icon->image()->size().width, 56);
        EXPECT_LE(icon->image()->size().height, 40);
        EXPECT_EQ(ContentMode::ScaleAspectFit, icon->contentMode());
        EXPECT_TRUE(colorNear(Color::labelColor(), icon->tintColor()));
    }
    // Row views are made anew for each request.
    EXPECT_NE(wheels.viewForRow(2, 0), wheels.viewForRow(2, 0));
}

TEST_F(PickCoverStyleControllerTest, EveryWheelMovePicksOnceWithBothValues) {
    FCCoverStyle custom = styleWith("#3996f9", "Globe");
    // A custom image name is set so the test can see that every pick drops it.
    custom.setCustomImageName("cover.jpg");
    auto& picker = open(custom);

    // Each move changes one wheel and yields one pick carrying the other wheel's current value:
    // colour row 4 keeps "Globe", icon row 11 keeps "#f56b0b", colour row 0 keeps "Wrench".
    UIDriver::pickRow(*picker.pickerView(), 4, 0);
    ASSERT_EQ(1u, user->picks.size());
    UIDriver::pickRow(*picker.pickerView(), 11, 1);
    ASSERT_EQ(2u, user->picks.size());
    UIDriver::pickRow(*picker.pickerView(), 0, 0);
    ASSERT_EQ(3u, user->picks.size());

    const struct {
        const char* start;
        const char* end;
        const char* icon;
    } expected[] = {
        {"#f56b0b", "#fdac34", "Globe"},
        {"#f56b0b", "#fdac34", "Wrench"},
        {"#cb9801", "#ffe566", "Wrench"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& pick = user->picks[i];
        EXPECT_EQ(expected[i].start, pick.style->startHexColor());
        EXPECT_EQ(expected[i].end, pick.style->endHexColor());
        EXPECT_EQ(expected[i].icon, pick.style->iconName());
        EXPECT_EQ(std::nullopt, pick.style->customImageName());
        EXPECT_EQ(url, pick.url);
    }
    // Each pick is a new style object, not one shared object that is changed.
    EXPECT_NE(user->picks[0].style, user->picks[1].style);
    // Picking leaves the picker open.
    EXPECT_EQ(0, user->finishes);
}

TEST_F(PickCoverStyleControllerTest, ATapInTheContainerClosesThePickerOnceAndReachesAButtonToo) {
    // Holds only a weak pointer, so the controller lives only as long as the user keeps it.
    std::weak_ptr<PickCoverStyleController> weakPicker = open(styleWith("#3996f9", "Leaf")).shared_from_this();
    auto field = user->picker->helperTextField();

    // A tap on empty space closes it.
    EXPECT_TRUE(UIDriver::tap(*window, Point(300, 600)));
    EXPECT_EQ(1, user->finishes);
    // Closing takes the helper field out of the container, ends its editing and removes the
    // recognizer.
    EXPECT_EQ(nullptr, field->superview());
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(screen->view()->gestureRecognizers().empty());
    EXPECT_TRUE(weakPicker.expired());  // the user let it go at the finish
    // With the recognizer gone, a second tap there is not taken and the finish count stays at one.
    EXPECT_FALSE(UIDriver::tap(*window, Point(300, 600)));
    EXPECT_EQ(1, user->finishes);
    EXPECT_EQ(0, buttonTaps);

    // A tap on a button both closes it and works the button.
    open(styleWith("#3996f9", "Leaf"));
    EXPECT_TRUE(UIDriver::tap(*button));
    EXPECT_EQ(1, buttonTaps);
    EXPECT_EQ(2, user->finishes);
    EXPECT_TRUE(screen->view()->gestureRecognizers().empty());

    // Another field taking over ends it the same way.
    auto other = std::make_shared<TextField>(Rect(20, 200, 200, 30));
    screen->view()->addSubview(other);
    open(styleWith("#3996f9", "Leaf"));
    // Another field becoming first responder ends the helper field's editing, which closes the
    // picker.
    EXPECT_TRUE(other->becomeFirstResponder());
    EXPECT_EQ(3, user->finishes);
    EXPECT_TRUE(screen->view()->gestureRecognizers().empty());
    // None of the three closes produced a pick.
    EXPECT_TRUE(user->picks.empty());
}

TEST_F(PickCoverStyleControllerTest, ADelegateThatWentAwayHearsNothing) {
    // Here the test holds the controller, not the delegate.
    auto picker = PickCoverStyleController::create();
    {
        // The delegate is gone once this block ends, so the pick and close below must reach no one
        // yet still clear the container.
        auto gone = std::make_shared<PickerUser>();
        picker->setDelegate(gone);
        // Presented with no URL and a default style.
        picker->present(screen->view(), std::nullopt, FCCoverStyle());
    }
    UIDriver::pickRow(*picker->pickerView(), 3, 0);
    EXPECT_TRUE(UIDriver::tap(*window, Point(300, 600)));
    EXPECT_EQ(nullptr, picker->helperTextField()->superview());
    EXPECT_TRUE(screen->view()->gestureRecognizers().empty());
}

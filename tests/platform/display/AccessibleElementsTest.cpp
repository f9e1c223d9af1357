// The accessible elements name only what the eye sees: what a view drawn
// above covers, or a presentation lies over, is not read out.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "platform/display/DisplayInput.h"
#include "platform/display/DisplayScreen.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/AccessibleNames.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

namespace {

using memorant_test::drainMainLoop;
using nlohmann::json;

std::shared_ptr<Button> button(const std::string& title, const Rect& frame) {
    auto made = std::make_shared<Button>(frame);
    made->setTitle(title, ControlStateNormal);
    return made;
}

std::shared_ptr<View> opaque(const Rect& frame) {
    auto view = std::make_shared<View>(frame);
    view->setBackgroundColor(Color::whiteColor());
    return view;
}

// The names of the elements, in drawing order.
std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& element : DisplayScreen::accessibleElements()) found.push_back(element["name"]);
    return found;
}

class AccessibleElementsTest : public memorant_test::UITest {
protected:
    void TearDown() override {
        if (screen && screen->presentedViewController()) screen->dismissViewController(false);
        if (window) window->setHidden(true);
        drainMainLoop();
        UITest::TearDown();
    }
    // A window of that size whose screen shows a "Study" button at the top
    // and a "Below" button in the middle.
    void show(Size size, UserInterfaceIdiom idiom) {
        Device::current().setUserInterfaceIdiom(idiom);
        Screen::main().setBounds(Rect(Point{}, size));
        screen = std::make_shared<ViewController>();
        screen->view()->setBackgroundColor(Color::whiteColor());
        screen->view()->addSubview(button("Study", Rect(20, 10, 120, 44)));
        screen->view()->addSubview(button("Below", Rect(20, size.height / 2, 120, 44)));
        window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        drainMainLoop();
    }

    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(AccessibleElementsTest, WhatAViewDrawnAboveCoversIsNotReadOut) {
    struct Case {
        const char* name;
        std::function<void(View& root)> cover;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"an opaque view over one button", [](View& root) { root.addSubview(opaque(Rect(0, 0, 390, 100))); },
         {"Below"}},
        {"an opaque view over the edge of a button, not its middle",
         [](View& root) { root.addSubview(opaque(Rect(0, 0, 40, 100))); }, {"Study", "Below"}},
        {"a translucent view",
         [](View& root) {
             auto veil = std::make_shared<View>(Rect(0, 0, 390, 844));
             veil->setBackgroundColor(Color::whiteColor().withAlphaComponent(0.5));
             root.addSubview(veil);
         },
         {"Study", "Below"}},
        {"an opaque view drawn half transparent",
         [](View& root) {
             auto veil = opaque(Rect(0, 0, 390, 844));
             veil->setAlpha(0.5);
             root.addSubview(veil);
         },
         {"Study", "Below"}},
        {"an opaque view below the buttons",
         [](View& root) { root.insertSubview(opaque(Rect(0, 0, 390, 844)), 0); }, {"Study", "Below"}},
        {"a navigation bar over a button",
         [](View& root) { root.addSubview(std::make_shared<NavigationBar>(Rect(0, 0, 390, 44))); }, {"Below"}},
        {"a navigation bar of a transparent appearance",
         [](View& root) {
             auto transparent = std::make_shared<NavigationBarAppearance>();
             transparent->configureWithTransparentBackground();
             NavigationBar::appearance().standardAppearance = transparent;
             root.addSubview(std::make_shared<NavigationBar>(Rect(0, 0, 390, 44)));
         },
         {"Study", "Below"}},
        {"a view that clips its button away",
         [](View& root) {
             auto box = std::make_shared<View>(Rect(0, 600, 390, 50));
             box->setClipsToBounds(true);
             box->addSubview(button("Clipped", Rect(20, 60, 120, 44)));
             box->addSubview(button("Shown", Rect(200, 0, 120, 44)));
             root.addSubview(box);
         },
         {"Study", "Below", "Shown"}},
        {"a row's own opaque content over it",
         [](View& root) {
             auto row = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
             row->setFrame(Rect(0, 600, 390, 44));
             row->textLabel()->setText(std::string("Deck"));
             row->layoutIfNeeded();
             root.addSubview(row);
         },
         {"Study", "Below", "Deck"}},
    };
    const auto appearance = NavigationBar::appearance().standardAppearance;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show({390, 844}, UserInterfaceIdiom::Phone);
        c.cover(*screen->view());
        EXPECT_EQ(c.read, names());
        NavigationBar::appearance().standardAppearance = appearance;
    }
}

// A presentation takes the touches of what it lies over: a full-screen one
// (even with a clear view), an alert over the dimmed screen and, on the
// tablet, a form sheet over the dimming around it.
TEST_F(AccessibleElementsTest, APresentationHidesTheScreenItLiesOver) {
    struct Case {
        const char* name;
        Size size;
        UserInterfaceIdiom idiom;
        std::function<std::shared_ptr<ViewController>()> make;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"a full-screen controller with a clear view", {390, 844}, UserInterfaceIdiom::Phone,
         [] {
             auto cover = std::make_shared<ViewController>();
             cover->view()->setBackgroundColor(std::nullopt);
             cover->view()->addSubview(button("Close", Rect(200, 10, 120, 44)));
             cover->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
             return cover;
         },
         {"Close"}},
        {"an alert", {390, 844}, UserInterfaceIdiom::Phone,
         [] {
             auto alert = AlertController::alertControllerWithTitle("Keep it?", std::nullopt,
                                                                    AlertControllerStyle::Alert);
             alert->addAction(AlertAction::actionWithTitle("Keep", AlertActionStyle::Default));
             return std::static_pointer_cast<ViewController>(alert);
         },
         {"Keep it?", "Keep"}},
        {"a form sheet on the tablet", {820, 1180}, UserInterfaceIdiom::Pad,
         [] {
             auto sheet = std::make_shared<ViewController>();
             sheet->view()->setBackgroundColor(std::nullopt);
             sheet->view()->addSubview(button("Done", Rect(10, 10, 80, 44)));
             sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
             sheet->setPreferredContentSize({400, 300});
             return sheet;
         },
         {"Done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.size, c.idiom);
        screen->presentViewController(c.make(), false);
        drainMainLoop();
        EXPECT_EQ(c.read, names());
        screen->dismissViewController(false);
        drainMainLoop();
        EXPECT_EQ((std::vector<std::string>{"Study", "Below"}), names());
    }
}

// A view drawn by hand is read as what its accessibility label and traits
// say, in place of what lies in it; a view that is no element is not read.
TEST_F(AccessibleElementsTest, AViewIsReadByItsAccessibilityLabelAndTraits) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    auto key = std::make_shared<View>(Rect(20, 300, 76, 76));
    key->setAccessibilityLabel(std::string("Next"));
    key->setAccessibilityTraits(
        static_cast<AccessibilityTraits>(AccessibilityTraitButton | AccessibilityTraitSelected));
    auto face = std::make_shared<Label>(Rect(0, 0, 76, 76));
    face->setText(std::string(">"));
    key->addSubview(face);
    screen->view()->addSubview(key);
    auto caption = std::make_shared<View>(Rect(200, 300, 100, 20));
    caption->setAccessibilityLabel(std::string("Ready"));
    screen->view()->addSubview(caption);
    auto hidden = std::make_shared<Label>(Rect(200, 400, 100, 20));
    hidden->setText(std::string("?"));
    hidden->setIsAccessibilityElement(false);
    screen->view()->addSubview(hidden);
    auto renamed = button(">>", Rect(200, 500, 100, 44));
    renamed->setAccessibilityLabel(std::string("Skip"));
    screen->view()->addSubview(renamed);
    auto plain = std::make_shared<View>(Rect(200, 600, 100, 20));  // neither named nor drawing anything read
    screen->view()->addSubview(plain);

    EXPECT_EQ((std::vector<std::string>{"Study", "Below", "Next", "Ready", "Skip"}), names());
    const json elements = DisplayScreen::accessibleElements();
    ASSERT_EQ(5u, elements.size());
    EXPECT_EQ("button", elements[2]["role"]);
    EXPECT_EQ(true, elements[2]["checked"]);
    EXPECT_EQ(false, elements[2]["disabled"]);
    EXPECT_EQ("text", elements[3]["role"]);
    EXPECT_EQ("button", elements[4]["role"]);

    // A button that is not enabled is read as disabled.
    key->setAccessibilityTraits(
        static_cast<AccessibilityTraits>(AccessibilityTraitButton | AccessibilityTraitNotEnabled));
    EXPECT_EQ(true, DisplayScreen::accessibleElements()[2]["disabled"]);
    EXPECT_FALSE(DisplayScreen::accessibleElements()[2].contains("checked"));
}

// A bar item is read by what it does: the label the app gives it, else its
// title, else the action of its system item or symbol; a shown item's
// button carries that name.
TEST_F(AccessibleElementsTest, BarItemsAreNamedByWhatTheyDo) {
    auto symbol = [](const char* name) { return Image::systemImageNamed(name); };
    auto labelled = BarButtonItem::withImage(symbol("speaker.wave.2"), BarButtonItemStyle::Plain);
    labelled->setAccessibilityLabel(std::string("Listen"));
    auto untitled = BarButtonItem::withTitle("", BarButtonItemStyle::Plain);
    untitled->setImage(symbol("chevron.backward"));
    const std::pair<std::shared_ptr<BarButtonItem>, std::optional<std::string>> cases[] = {
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Add), "Add"},
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Action), "Share"},
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Trash), "Delete"},
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Play), "Play"},
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Organize), "Organize"},
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Done), "Done"},
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel), "Cancel"},
        {BarButtonItem::withImage(symbol("info.circle"), BarButtonItemStyle::Plain), "Info"},
        {BarButtonItem::withImage(symbol("speaker.wave.2"), BarButtonItemStyle::Plain), "Speak"},
        {BarButtonItem::withImage(symbol("chevron.up"), BarButtonItemStyle::Plain), "Previous"},
        {BarButtonItem::withImage(symbol("no.such.symbol"), BarButtonItemStyle::Plain), std::nullopt},
        {labelled, "Listen"},
        {untitled, "Back"},
        {BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), std::nullopt},
    };
    for (const auto& [item, name] : cases) EXPECT_EQ(name, item->accessibilityLabel());

    // Shown in a bar, the buttons carry those names, and a label set later
    // reaches the shown button. The bar is read before the screen it heads,
    // its items as they are seen, leading to trailing (the first of the
    // trailing items stands at the edge).
    show({390, 844}, UserInterfaceIdiom::Phone);
    auto bar = std::make_shared<NavigationBar>(Rect(0, 600, 390, 44));
    auto item = std::make_shared<NavigationItem>(std::string("Cards"));
    auto share = BarButtonItem::withSystemItem(BarButtonSystemItem::Action);
    item->setRightBarButtonItems({share, labelled});
    bar->setItems({item}, false);
    screen->view()->addSubview(bar);
    bar->layoutIfNeeded();
    EXPECT_EQ((std::vector<std::string>{"Cards", "Listen", "Share", "Study", "Below"}), names());
    share->setAccessibilityLabel(std::string("Share Deck"));
    EXPECT_EQ("Share Deck", names().at(2));
}

// A row is read once, by the texts of its labels the eye sees (not the title
// of a control folded to no width); the controls in it are its children: a
// switch is named by the row, an editing row's delete control by what it
// deletes. Rows name their table, and what a scroll view holds is read in
// the order it is seen, whatever order its views are in.
TEST_F(AccessibleElementsTest, RowsAreReadOnceInTheOrderTheyAreSeenWithTheirControlsInside) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    auto list = std::make_shared<ScrollView>(Rect(0, 100, 390, 300));
    auto makeRow = [&](const std::string& title, const std::string& detail, double y) {
        auto row = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
        row->setFrame(Rect(0, y, 390, 60));
        row->textLabel()->setText(title);
        row->detailTextLabel()->setText(detail);
        list->addSubview(row);
        return row;
    };
    // Added bottom first, as a table may hold its rows after scrolling.
    // (A label's spaces at its ends are not read.)
    auto second = makeRow("Verbs ", "12 cards\n", 60);
    auto first = makeRow("Nouns", "8 cards", 0);
    auto folded = std::make_shared<Button>(Rect(300, 10, 0, 30));
    folded->setTitle("+1", ControlStateNormal);
    first->contentView()->addSubview(folded);
    auto toggle = std::make_shared<Switch>(Rect(320, 14, 51, 31));
    second->setAccessoryView(toggle);
    screen->view()->addSubview(list);
    list->layoutIfNeeded();

    json elements = DisplayScreen::accessibleElements();
    auto roleAndName = [](const json& element) {
        return element["role"].get<std::string>() + " " + element["name"].get<std::string>();
    };
    std::vector<std::string> read;
    for (const auto& element : elements) read.push_back(roleAndName(element));
    EXPECT_EQ((std::vector<std::string>{"button Study", "button Below", "row Nouns, 8 cards", "row Verbs, 12 cards",
                                        "switch Verbs, 12 cards"}),
              read)
        << elements.dump();
    EXPECT_EQ(3, elements[4]["row"]);
    EXPECT_EQ(elements[2]["table"], elements[3]["table"]);
    EXPECT_FALSE(elements[2].contains("row"));

    // Editing: the delete control says which row it deletes.
    TableViewCell::TableDecoration deleting;
    deleting.editingStyle = TableViewCellEditingStyle::Delete;
    deleting.deleteControlTapped = [] {};
    first->setTableDecoration(deleting);
    first->setEditing(true);
    first->layoutIfNeeded();
    elements = DisplayScreen::accessibleElements();
    ASSERT_GE(elements.size(), 4u) << elements.dump();
    EXPECT_EQ("row Nouns, 8 cards", roleAndName(elements[2]));
    EXPECT_EQ("button Delete Nouns, 8 cards", roleAndName(elements[3]));
    EXPECT_EQ(2, elements[3]["row"]);
}

// A list's rows are read as a person sees them, whole or in part: a row a
// bar hides in part is read by the part that shows (its element does not
// lie over the bar's buttons, and says how much the bar hides, so that the
// focus coming to it scrolls it into view); one a bar hides whole is not.
TEST_F(AccessibleElementsTest, ARowHalfUnderABarIsReadByThePartThatShows) {
    show({390, 844}, UserInterfaceIdiom::Pad);
    auto list = std::make_shared<ScrollView>(Rect(0, 0, 390, 844));
    for (int i = 0; i < 15; ++i) {
        auto row = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        row->setFrame(Rect(0, 60.0 * i, 390, 60));
        row->textLabel()->setText("Row " + std::to_string(i));
        row->layoutIfNeeded();
        list->addSubview(row);
    }
    screen->view()->addSubview(list);
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 390, 44));
    auto item = std::make_shared<NavigationItem>(std::string("Deck"));
    auto back = std::make_shared<NavigationItem>(std::string("Library"));
    bar->setItems({back, item}, false);
    screen->view()->addSubview(bar);
    screen->view()->addSubview(std::make_shared<Toolbar>(Rect(0, 800, 390, 44)));
    screen->view()->layoutIfNeeded();
    bar->layoutIfNeeded();

    const json elements = DisplayScreen::accessibleElements();
    std::map<std::string, json> rows;
    std::optional<json> backButton;
    for (const auto& element : elements) {
        if (element["role"] == "row") rows[element["name"]] = element;
        if (element["role"] == "button" && element["name"] == "Library") backButton = element;
    }
    // Rows 0 to 13 show, 14 lies wholly under the toolbar.
    EXPECT_EQ(14u, rows.size()) << elements.dump();
    EXPECT_EQ(0u, rows.count("Row 14")) << elements.dump();
    ASSERT_EQ(1u, rows.count("Row 0")) << elements.dump();
    ASSERT_EQ(1u, rows.count("Row 13")) << elements.dump();
    // Row 0 lies 44 points under the bar, row 13 40 under the toolbar.
    EXPECT_EQ(44, rows["Row 0"]["y"]);
    EXPECT_EQ(16, rows["Row 0"]["height"]);
    EXPECT_EQ(44, rows["Row 0"]["hiddenTop"]);
    EXPECT_EQ(780, rows["Row 13"]["y"]);
    EXPECT_EQ(20, rows["Row 13"]["height"]);
    EXPECT_EQ(40, rows["Row 13"]["hiddenBottom"]);
    EXPECT_FALSE(rows["Row 5"].contains("hiddenTop") || rows["Row 5"].contains("hiddenBottom"));
    // The bar's Back is read, and no row lies over it.
    ASSERT_TRUE(backButton) << elements.dump();
    for (const auto& [name, row] : rows)
        EXPECT_GE(row["y"].get<double>(), (*backButton)["y"].get<double>() + (*backButton)["height"].get<double>())
            << name;
}

// The screen's title is its heading, as is an alert's; a picker's wheel is a
// spin button named by the field it serves, holding the row it shows and
// turned by a tap a row above or below its middle.
TEST_F(AccessibleElementsTest, TitlesAreHeadingsAndAPickerWheelIsASpinButton) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 390, 44));
    bar->setItems({std::make_shared<NavigationItem>(std::string("Study Options"))}, false);
    screen->view()->addSubview(bar);
    bar->layoutIfNeeded();

    struct Choices : PickerViewDataSource, PickerViewDelegate {
        std::int64_t numberOfComponentsInPickerView(PickerView&) override { return 1; }
        std::int64_t numberOfRowsInComponent(PickerView&, std::int64_t) override { return 3; }
        std::optional<std::string> titleForRow(PickerView&, std::int64_t row, std::int64_t) override {
            return std::vector<std::string>{"10", "20", "Unlimited"}[static_cast<std::size_t>(row)];
        }
    };
    auto choices = std::make_shared<Choices>();
    auto picker = std::make_shared<PickerView>(Rect(0, 600, 390, 216));
    picker->setDataSource(choices);
    picker->setDelegate(choices);
    picker->selectRow(1, 0, false);
    auto field = std::make_shared<TextField>(Rect(20, 300, 200, 34));
    field->setPlaceholder("Cards per Session");
    field->setInputView(picker);
    screen->view()->addSubview(field);
    screen->view()->addSubview(picker);
    ASSERT_TRUE(field->becomeFirstResponder());

    json heading, wheel;
    for (const auto& element : DisplayScreen::accessibleElements()) {
        if (element["role"] == "heading") heading = element;
        if (element["role"] == "spinbutton") wheel = element;
    }
    ASSERT_FALSE(heading.is_null());
    EXPECT_EQ("Study Options", heading["name"]);
    EXPECT_EQ(1, heading["level"]);
    ASSERT_FALSE(wheel.is_null());
    EXPECT_EQ("Cards per Session", wheel["name"]);
    EXPECT_EQ("20", wheel["value"]);
    EXPECT_EQ(1, wheel["valueNow"]);
    EXPECT_EQ(2, wheel["valueMax"]);
    EXPECT_EQ(PickerView::kDefaultRowHeight, wheel["step"]);
    field->resignFirstResponder();

    auto alert = AlertController::alertControllerWithTitle("Delete Deck?", std::nullopt, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle("Delete", AlertActionStyle::Destructive));
    screen->presentViewController(alert, false);
    drainMainLoop();
    const json onAlert = DisplayScreen::accessibleElements();
    ASSERT_FALSE(onAlert.empty());
    EXPECT_EQ("heading", onAlert[0]["role"]);
    EXPECT_EQ("Delete Deck?", onAlert[0]["name"]);
}

// A wheel of colour swatches, whose delegate makes each row's view anew, is
// read by the colour shown; reading it leaves that swatch on the wheel.
TEST_F(AccessibleElementsTest, AWheelOfSwatchesIsReadByItsColourAndKeepsItsSwatch) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    struct Swatches : PickerViewDataSource, PickerViewDelegate {
        std::int64_t numberOfComponentsInPickerView(PickerView&) override { return 1; }
        std::int64_t numberOfRowsInComponent(PickerView&, std::int64_t) override { return 3; }
        std::shared_ptr<View> viewForRow(PickerView&, std::int64_t row, std::int64_t, std::shared_ptr<View>) override {
            auto swatch = std::make_shared<View>(Rect(0, 0, 40, 40));
            swatch->setBackgroundColor(std::vector<Color>{Color(0.9, 0.1, 0.1), Color(0.2, 0.7, 0.3),
                                                          Color(0.35, 0.75, 1)}[static_cast<std::size_t>(row)]);
            return swatch;
        }
    };
    auto swatches = std::make_shared<Swatches>();
    auto picker = std::make_shared<PickerView>(Rect(0, 600, 390, 216));
    picker->setDataSource(swatches);
    picker->setDelegate(swatches);
    picker->selectRow(1, 0, false);
    screen->view()->addSubview(picker);
    picker->layoutIfNeeded();
    const auto shown = picker->shownViewForRow(1, 0);
    ASSERT_TRUE(shown);

    for (int read = 0; read < 2; ++read) {
        json wheel;
        for (const auto& element : DisplayScreen::accessibleElements())
            if (element["role"] == "spinbutton") wheel = element;
        ASSERT_FALSE(wheel.is_null());
        EXPECT_EQ("Green", wheel["value"]);
        EXPECT_EQ(picker.get(), shown->superview());
    }
}

// Escape does what Cancel or a tap outside does on what lies on top: an
// alert's cancel action, a sheet's Cancel button, a popover's dismissal, an
// alert view's cancel button; an alert without a way out stays.
TEST_F(AccessibleElementsTest, EscapeClosesWhatLiesOnTopAsItsCancelOrATapOutsideDoes) {
    DisplayInput input;
    auto escape = [&] {
        std::string reason;
        EXPECT_TRUE(input.handle({{"type", "key"}, {"key", "Escape"}}, reason)) << reason;
        drainMainLoop();
        advance(1);  // what closes, closes animated
        drainMainLoop();
    };
    show({820, 1180}, UserInterfaceIdiom::Pad);
    std::vector<std::string> taken;

    auto alert = AlertController::alertControllerWithTitle("Delete?", std::nullopt, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle("Delete", AlertActionStyle::Destructive,
                                                  [&](AlertAction&) { taken.push_back("delete"); }));
    alert->addAction(AlertAction::actionWithTitle("Keep", AlertActionStyle::Cancel,
                                                  [&](AlertAction&) { taken.push_back("keep"); }));
    screen->presentViewController(alert, false);
    drainMainLoop();
    escape();
    EXPECT_EQ(nullptr, screen->presentedViewController());
    EXPECT_EQ((std::vector<std::string>{"keep"}), taken);

    auto only = AlertController::alertControllerWithTitle("Saved", std::nullopt, AlertControllerStyle::Alert);
    only->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
    screen->presentViewController(only, false);
    drainMainLoop();
    escape();
    EXPECT_EQ(only, screen->presentedViewController());
    screen->dismissViewController(false);
    drainMainLoop();

    auto content = std::make_shared<ViewController>();
    auto sheet = std::make_shared<NavigationController>(content);
    content->navigationItem().setLeftBarButtonItem(BarButtonItem::withSystemItem(
        BarButtonSystemItem::Cancel, [&](BarButtonItem&) { taken.push_back("cancel"); }));
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    sheet->setModalInPresentation(true);
    screen->presentViewController(sheet, false);
    drainMainLoop();
    escape();
    EXPECT_EQ("cancel", taken.back());
    screen->dismissViewController(false);
    drainMainLoop();

    auto popover = std::make_shared<ViewController>();
    popover->setModalPresentationStyle(ModalPresentationStyle::Popover);
    popover->popoverPresentationController()->setSourceView(screen->view());
    screen->presentViewController(popover, false);
    drainMainLoop();
    escape();
    EXPECT_EQ(nullptr, screen->presentedViewController());

    // With nothing presented, the Cancel the screen shows (a title being edited).
    screen->view()->addSubview(button("Cancel", Rect(200, 10, 80, 44)));
    std::static_pointer_cast<Button>(screen->view()->subviews().back())
        ->addTarget([&](Control&) { taken.push_back("cancel editing"); }, ControlEventTouchUpInside);
    escape();
    EXPECT_EQ("cancel editing", taken.back());

    auto old = std::make_shared<AlertView>("Offline", std::nullopt, std::string("OK"));
    old->show();
    drainMainLoop();
    escape();
    EXPECT_FALSE(old->isVisible());
}

// A button is read by its title, else its attributed title, else what the
// symbol it shows does (the symbol's own name where none is known).
TEST_F(AccessibleElementsTest, AButtonIsNamedByItsTitleElseByWhatItsSymbolDoes) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    auto attributed = std::make_shared<Button>(Rect(20, 200, 300, 44));
    attributed->setAttributedTitle(AttributedString("Detailed instructions here."), ControlStateNormal);
    auto share = std::make_shared<Button>(Rect(20, 260, 44, 44));
    share->setImage(Image::systemImageNamed("square.and.arrow.up"), ControlStateNormal);
    auto info = Button::buttonWithType(ButtonType::InfoLight);
    info->setFrame(Rect(80, 260, 44, 44));
    auto gear = std::make_shared<Button>(Rect(140, 260, 44, 44));
    gear->setImage(Image::systemImageNamed("gear"), ControlStateNormal);
    auto unknown = std::make_shared<Button>(Rect(200, 260, 44, 44));
    unknown->setImage(Image::systemImageNamed("no.such.symbol"), ControlStateNormal);
    for (const auto& view : std::vector<std::shared_ptr<View>>{attributed, share, info, gear, unknown})
        screen->view()->addSubview(view);
    EXPECT_EQ((std::vector<std::string>{"Study", "Below", "Detailed instructions here.", "Share", "Info", "Settings",
                                        "no.such.symbol"}),
              names());
}

// An editing row's reorder grip is a button inside its row, read as the
// phone reads it: "Reorder" and the row it moves. It lies where the grip is
// drawn (a drag from its middle moves the row); a row that cannot move has
// none, and outside editing no row has one.
TEST_F(AccessibleElementsTest, AnEditingRowsReorderGripIsReadInsideItsRowByTheRowItMoves) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    struct Rows : TableViewDataSource, TableViewDelegate {
        std::vector<std::string> rows{"Nouns", "Verbs", "Fixed"};
        std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return std::ssize(rows); }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
            auto cell = table.dequeueReusableCell("Cell", p);
            cell->textLabel()->setText(rows[static_cast<std::size_t>(p.row)]);
            return cell;
        }
        bool canMoveRowAtIndexPath(TableView&, const IndexPath& p) override {
            return rows[static_cast<std::size_t>(p.row)] != "Fixed";
        }
        void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
            auto moved = rows[static_cast<std::size_t>(from.row)];
            rows.erase(rows.begin() + from.row);
            rows.insert(rows.begin() + to.row, moved);
        }
    };
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>(Rect(0, 100, 390, 300));
    table->registerClass<TableViewCell>("Cell");
    table->setDataSource(rows);
    table->setDelegate(rows);
    // Rows picked among several while editing, as the card list's are.
    table->setAllowsMultipleSelectionDuringEditing(true);
    screen->view()->addSubview(table);
    table->reloadData();
    table->layoutIfNeeded();
    auto grips = [] {
        std::vector<json> found;
        for (const auto& element : DisplayScreen::accessibleElements())
            if (element["name"].get<std::string>().starts_with("Reorder")) found.push_back(element);
        return found;
    };
    EXPECT_TRUE(grips().empty()) << DisplayScreen::accessibleElements().dump();

    table->setEditing(true);
    table->layoutIfNeeded();
    const json elements = DisplayScreen::accessibleElements();
    std::vector<std::string> read;
    for (const auto& element : elements)
        read.push_back(element["role"].get<std::string>() + " " + element["name"].get<std::string>() +
                       (element.contains("row") ? " in " + std::to_string(element["row"].get<int>()) : ""));
    EXPECT_EQ((std::vector<std::string>{"button Study", "button Below", "row Nouns", "button Reorder Nouns in 2",
                                        "row Verbs", "button Reorder Verbs in 4", "row Fixed"}),
              read)
        << elements.dump();
    const auto found = grips();
    ASSERT_EQ(2u, found.size());
    const json& grip = found.front();
    EXPECT_EQ(false, grip["disabled"]);
    // Within its row, at its trailing edge.
    const json& row = elements[static_cast<std::size_t>(grip["row"].get<int>())];
    EXPECT_GE(grip["x"].get<double>(), row["x"].get<double>() + row["width"].get<double>() / 2);
    EXPECT_LE(grip["x"].get<double>() + grip["width"].get<double>(),
              row["x"].get<double>() + row["width"].get<double>());
    EXPECT_GE(grip["y"].get<double>(), row["y"].get<double>());
    EXPECT_LE(grip["y"].get<double>() + grip["height"].get<double>(),
              row["y"].get<double>() + row["height"].get<double>());

    // A drag from the element's middle down by a row moves "Nouns" below "Verbs".
    const Point middle{grip["x"].get<double>() + grip["width"].get<double>() / 2,
                       grip["y"].get<double>() + grip["height"].get<double>() / 2};
    ASSERT_TRUE(UIDriver::pan(*window, middle, {0, row["height"].get<double>()}));
    EXPECT_EQ((std::vector<std::string>{"Verbs", "Nouns", "Fixed"}), rows->rows);
    table->layoutIfNeeded();
    EXPECT_EQ("Reorder Verbs", grips().front()["name"]);

    table->setEditing(false);
    table->layoutIfNeeded();
    EXPECT_TRUE(grips().empty());
}

// The plain-text frame prints a bar's buttons by the names the accessible
// layer reads for them (and a picture that nothing names as "(image)"): the
// label an item is given, its title, what its system item or symbol does,
// the name of its custom view.
TEST_F(AccessibleElementsTest, TheTextFrameNamesABarsButtonsAsTheLayerReadsThem) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    auto symbol = [](const char* name) { return Image::systemImageNamed(name); };
    auto info = Button::buttonWithType(ButtonType::InfoLight);
    info->setFrame(Rect(0, 0, 22, 22));
    info->setAccessibilityLabel(std::string("Settings"));
    auto plainInfo = Button::buttonWithType(ButtonType::InfoLight);
    plainInfo->setFrame(Rect(0, 0, 22, 22));
    auto listen = BarButtonItem::withImage(symbol("speaker.wave.2"), BarButtonItemStyle::Plain);
    listen->setAccessibilityLabel(std::string("Listen"));
    auto unnamed =
        BarButtonItem::withImage(Image::render({20, 20}, 1, [](GraphicsContext&) {}), BarButtonItemStyle::Plain);

    auto list = std::make_shared<ViewController>();
    list->view()->setBackgroundColor(Color::whiteColor());
    list->navigationItem().setTitle(std::string("Decks"));
    list->navigationItem().setLeftBarButtonItems(
        {BarButtonItem::withCustomView(info), BarButtonItem::withCustomView(plainInfo)});
    list->navigationItem().setRightBarButtonItems(
        {BarButtonItem::withSystemItem(BarButtonSystemItem::Add),
         BarButtonItem::withSystemItem(BarButtonSystemItem::Edit), listen,
         BarButtonItem::withImage(symbol("no.such.symbol"), BarButtonItemStyle::Plain)});
    list->setToolbarItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Action),
                           BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace),
                           BarButtonItem::withImage(symbol("calendar"), BarButtonItemStyle::Plain),
                           BarButtonItem::withTitle("Memorize", BarButtonItemStyle::Plain), unnamed});
    auto navigation = std::make_shared<NavigationController>(list);
    navigation->setToolbarHidden(false, false);
    window->setRootViewController(navigation);
    screen = navigation;
    drainMainLoop();
    window->layoutIfNeeded();

    const std::string frame = HeadlessDisplay::currentFrame();
    EXPECT_EQ(
        "[Settings] [Info] Decks [Add] [Edit] [Listen] [no.such.symbol]\n"
        "toolbar: [Share] [Calendar] [Memorize] [(image)]\n",
        frame);
    // Each of them is a button the layer reads by that name ("(image)": one
    // without a name), and the layer reads no other.
    std::vector<std::string> printed;
    const std::regex bracketed("\\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(frame.begin(), frame.end(), bracketed); it != std::sregex_iterator(); ++it)
        printed.push_back((*it)[1] == "(image)" ? std::string() : std::string((*it)[1]));
    std::vector<std::string> read;
    for (const auto& element : DisplayScreen::accessibleElements())
        if (element["role"] == "button") read.push_back(element["name"]);
    std::sort(printed.begin(), printed.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(printed, read) << DisplayScreen::accessibleElements().dump();
}

// A swatch a picker shows is read by its colour's name, as a person names it.
TEST(AccessibleNamesTest, AColourIsReadByItsName) {
    const struct {
        Color color;
        const char* name;
    } cases[] = {
        {Color(0.9, 0.1, 0.1), "Red"},     {Color(1, 0.6, 0.1), "Orange"},       {Color(0.45, 0.25, 0.05), "Brown"},
        {Color(0.95, 0.9, 0.2), "Yellow"}, {Color(0.2, 0.7, 0.3), "Green"},      {Color(0.1, 0.6, 0.6), "Teal"},
        {Color(0.35, 0.75, 1), "Blue"},    {Color(0.75, 0.88, 1), "Light Blue"}, {Color(0.05, 0.1, 0.4), "Dark Blue"},
        {Color(0.5, 0.2, 0.7), "Purple"},  {Color(0.9, 0.6, 0.8), "Light Pink"}, {Color::white(1), "White"},
        {Color::white(0.5), "Gray"},       {Color::white(0), "Black"},           {Color(1, 0, 0, 0), "No Color"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, AccessibleNames::ofColor(c.color));
}

// A row that shows no text of its own, only a field, is named by the field;
// an empty field that shows its placeholder apart from its name (a default
// value beside the box it is for) reads the placeholder too.
TEST_F(AccessibleElementsTest, AFieldAloneNamesItsRowAndAnEmptyFieldReadsWhatItShows) {
    show({390, 844}, UserInterfaceIdiom::Phone);
    auto list = std::make_shared<ScrollView>(Rect(0, 100, 390, 300));
    auto titleRow = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    titleRow->setFrame(Rect(0, 0, 390, 44));
    auto title = std::make_shared<TextField>(Rect(16, 7, 358, 30));
    title->setPlaceholder("Title");
    titleRow->contentView()->addSubview(title);
    auto boxRow = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    boxRow->setFrame(Rect(0, 44, 390, 44));
    boxRow->textLabel()->setText("Box 1");
    auto interval = std::make_shared<TextField>(Rect(250, 7, 110, 30));
    interval->setPlaceholder("2");
    interval->setAccessibilityLabel("Box 1");
    boxRow->contentView()->addSubview(interval);
    list->addSubview(titleRow);
    list->addSubview(boxRow);
    screen->view()->addSubview(list);
    list->layoutIfNeeded();

    auto read = [] {
        std::vector<json> found;
        for (const auto& element : DisplayScreen::accessibleElements())
            if (element["role"] == "row" || element["role"] == "textbox") found.push_back(element);
        return found;
    };
    std::vector<json> elements = read();
    ASSERT_EQ(4u, elements.size());
    EXPECT_EQ("Title", elements[0]["name"]);
    EXPECT_EQ("Title", elements[1]["name"]);
    EXPECT_FALSE(elements[1].contains("placeholder")) << "a placeholder that names the field is read once";
    EXPECT_EQ("Box 1", elements[2]["name"]);
    EXPECT_EQ("Box 1", elements[3]["name"]);
    EXPECT_EQ("", elements[3]["value"]);
    EXPECT_EQ("2", elements[3]["placeholder"]);

    interval->setText(std::string("5"));
    elements = read();
    ASSERT_EQ(4u, elements.size());
    EXPECT_EQ("5", elements[3]["value"]);
    EXPECT_FALSE(elements[3].contains("placeholder"));
}

// A screen that draws no heading is headed by its title, unseen; an action
// sheet without a title by the control it hangs from on the tablet, by the
// screen it rises over on the phone.
TEST_F(AccessibleElementsTest, AScreenWithoutAHeadingIsHeadedByItsTitleAndAnUntitledSheetByWhereItHangs) {
    auto headings = [] {
        std::vector<std::string> found;
        for (const auto& element : DisplayScreen::accessibleElements())
            if (element["role"] == "heading") found.push_back(element["name"].get<std::string>() + (element.contains("alert") ? " (alert)" : ""));
        return found;
    };
    show({390, 844}, UserInterfaceIdiom::Phone);
    EXPECT_EQ(std::vector<std::string>{}, headings());
    screen->setTitle(std::string("Options"));
    const json elements = DisplayScreen::accessibleElements();
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ("heading", elements[0]["role"]) << "the heading comes first";
    EXPECT_EQ("Options", elements[0]["name"]);
    EXPECT_EQ(1, elements[0]["level"]);

    auto sheet = [] {
        auto made = AlertController::alertControllerWithTitle(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
        made->addAction(AlertAction::actionWithTitle("Add Card", AlertActionStyle::Default));
        made->addAction(AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel));
        return made;
    };
    // (The screen's bar draws its title.)
    screen->setTitle(std::nullopt);
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 390, 44));
    bar->setItems({std::make_shared<NavigationItem>(std::string("Tutorial"))}, false);
    screen->view()->addSubview(bar);
    bar->layoutIfNeeded();
    EXPECT_EQ(std::vector<std::string>{"Tutorial"}, headings());
    screen->presentViewController(sheet(), false);
    drainMainLoop();
    EXPECT_EQ(std::vector<std::string>{"Tutorial (alert)"}, headings());
    screen->dismissViewController(false);
    window->setHidden(true);
    drainMainLoop();

    show({820, 1180}, UserInterfaceIdiom::Pad);
    screen->setTitle(std::string("Tutorial"));
    auto hanging = sheet();
    auto opener = button("Add", Rect(20, 100, 80, 44));
    screen->view()->addSubview(opener);
    ASSERT_TRUE(hanging->popoverPresentationController());
    hanging->popoverPresentationController()->setSourceView(opener);
    screen->presentViewController(hanging, false);
    drainMainLoop();
    const std::vector<std::string> read = headings();
    ASSERT_FALSE(read.empty()) << DisplayScreen::accessibleElements().dump();
    EXPECT_EQ("Add (alert)", read.back());
}

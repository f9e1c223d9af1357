/*
 * Screen tests for the spaced-repetition setup, opened from the card list through its segue. open
 * stores intervals in the card list's settings, clears the record of handed-back values, performs
 * the segue and keeps the presented setup controller and its table. enter taps a box's row,
 * empties the field, types and presses return. close taps the right bar button and waits for the
 * dismissal. The tests then check interval, boxIntervals, the fields' texts, what the card list
 * was handed back and the warnings logged on disappearance.
 */
#include <gtest/gtest.h>

#include "app/study/CardListStandIn.h"
#include "app/study/SpacedRepetitionSetupViewController.h"
#include "model/TWLogger.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

using Intervals = std::optional<std::vector<std::int64_t>>;

class SpacedRepetitionSetupScreen : public CardListScreenTest {
protected:
    // Opens the setup from the card list, with the deck's stored intervals.
    void open(Intervals stored, Rect frame = Rect(0, 0, 390, 844)) {
        // The card list is built only on the first open of a test, so the frame counts only then
        // and later opens reuse that window size.
        if (!cardList) showCardList(frame);
        cardList->settings.setSpacedRepetitionBoxIntervalsWithIntervals(stored);
        // Cleared on each open, so a test sees only the values handed back during this visit.
        cardList->handedBack.clear();
        perform("ShowSpacedRepetitionSetupSegue");
        // The setup arrives inside a navigation controller, and it is that controller's top view
        // controller.
        auto presented = std::dynamic_pointer_cast<NavigationController>(cardList->presentedViewController());
        ASSERT_NE(nullptr, presented);
        setup = std::dynamic_pointer_cast<SpacedRepetitionSetupViewController>(presented->topViewController());
        ASSERT_NE(nullptr, setup);
        table = setup->tableView();
    }

    // Box n sits in section 0 at row n + 2, so box 1 is row 3 and box 7 is row 9.
    IndexPath rowOfBox(std::int64_t box) const { return {0, box + 2}; }

    // The box's field as shown, or null when its row is out of view.
    TextField* field(std::int64_t box) {
        // The table gives no cell for a row out of view, so a null result here means the row is
        // scrolled away, not that the box is missing.
        auto cell = table->cellForRowAtIndexPath(rowOfBox(box));
        return cell ? dynamic_cast<TextField*>(cell->viewWithTag(1)) : nullptr;
    }

    // Taps the box's row and replaces the field's text by typing.
    void enter(std::int64_t box, const std::string& text) {
        // The tap must start editing the field and must not leave the row selected, which the next
        // checks confirm.
        ASSERT_TRUE(UIDriver::tapRow(*table, rowOfBox(box)));
        TextField* f = field(box);
        ASSERT_NE(nullptr, f);
        ASSERT_TRUE(f->isEditing());
        EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
        // The range covers the whole text, measured in UTF-16 units as the field's ranges are.
        f->replaceCharacters(Range{0, utf16Length(f->text().value_or(""))}, "");  // the delete key
        // Empty text skips typing and leaves the field empty.
        if (!text.empty()) {
            ASSERT_TRUE(UIDriver::typeText(*f, text));
        }
        EXPECT_TRUE(UIDriver::pressReturn(*f));
        EXPECT_FALSE(f->isEditing());
    }

    void close() {
        ASSERT_TRUE(UIDriver::tap(*setup->navigationItem().rightBarButtonItem()));
        // Waits 0.3 seconds of virtual time so the dismissal animation finishes before the check.
        advance(0.3);
        ASSERT_EQ(nullptr, cardList->presentedViewController());
    }

    std::shared_ptr<SpacedRepetitionSetupViewController> setup;
    std::shared_ptr<TableView> table;
};

// Scans the logger's backlog for a WARN line that carries the message followed by the controller's
// class marker and also names the function.
bool loggedWarning(const std::string& message, const std::string& function) {
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (stringContains(line, " WARN| " + message + " |SpacedRepetitionSetupViewController:") &&
            stringContains(line, "| " + function))
            return true;
    return false;
}

}  // namespace

// Box 3 defaults to 8. Only unspaced decimals are accepted, with at most a leading plus, a value
// of two or more, and a fit in a signed 64-bit integer; any other text leaves the fallback.
// 9223372036854775807 is accepted, and one more falls back to 8.
TEST_F(SpacedRepetitionSetupScreen, EnteredTextCountsOnlyAsADecimalAboveOne) {
    open(std::nullopt);
    const struct {
        const char* text;
        std::int64_t interval;
    } cases[] = {
        {"12", 12},
        {"+3", 3},
        {"2", 2},
        {"1", 8},
        {"0", 8},
        {"-3", 8},
        {" 5", 8},
        {"5 ", 8},
        {"5d", 8},
        {"", 8},
        {"+", 8},
        {"+-3", 8},
        {"-", 8},
        {"0x10", 8},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", 8},
        {"99999999999999999999", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        enter(3, c.text);
        // interval(box, fallback) gives the entered value, or the fallback when the box holds
        // none.
        EXPECT_EQ(c.interval, setup->interval(3, 8));
        // When the result equals box 3's default of 8, every box is at its default and
        // boxIntervals is null; otherwise it is the seven defaults with box 3 replaced.
        EXPECT_EQ(c.interval == 8 ? Intervals() : Intervals({2, 4, c.interval, 16, 32, 64, 128}),
                  setup->boxIntervals());
    }
    // There are seven boxes, so box 8 always yields the fallback.
    EXPECT_EQ(5, setup->interval(8, 5));  // no such box
    // A screen reader names the field by its box, not by the default interval it shows when empty.
    ASSERT_NE(nullptr, field(3));
    EXPECT_EQ(std::optional<std::string>("Box 3"), field(3)->accessibilityLabel());
}

TEST_F(SpacedRepetitionSetupScreen, DefaultsOrEmptyFieldsHandBackNilWhenTheDeckHadCustomIntervals) {
    // Only boxes 1 and 7 differ from the defaults of 2 and 128, so resetting those two brings
    // every box back to its default.
    const std::vector<std::int64_t> custom{3, 4, 8, 16, 32, 64, 100};
    for (bool typeDefaults : {true, false}) {
        SCOPED_TRACE(typeDefaults ? "defaults typed" : "fields emptied");
        open(custom);
        enter(1, typeDefaults ? "2" : "");
        enter(7, typeDefaults ? "128" : "");
        EXPECT_EQ(std::nullopt, setup->boxIntervals());
        close();
        // Exactly one value is handed back, and it is null, which also clears the stored
        // intervals.
        EXPECT_EQ(std::vector<Intervals>{std::nullopt}, cardList->handedBack);
        EXPECT_EQ(std::nullopt, cardList->settings.spacedRepetitionBoxIntervals());
    }
}

TEST_F(SpacedRepetitionSetupScreen, ReopeningShowsOnlyDifferingBoxesAndNoChangeCallsNoHandler) {
    // These differ from the defaults only in box 2 (5 against 4) and box 5 (33 against 32).
    open(std::vector<std::int64_t>{2, 5, 8, 16, 33, 64, 128});
    for (std::int64_t box = 1; box <= 7; ++box) {
        SCOPED_TRACE(box);
        ASSERT_NE(nullptr, field(box));
        // Only the differing boxes show text; the other fields stay empty.
        const char* shown = box == 2 ? "5" : box == 5 ? "33" : nullptr;
        EXPECT_EQ(shown ? std::optional<std::string>(shown) : std::nullopt, field(box)->text());
    }
    // Retyping a stored value is no change either.
    enter(2, "5");
    close();
    EXPECT_TRUE(cardList->handedBack.empty());
    // Closing the screen logs a warning from each disappearance method, tagged with the method's
    // name.
    EXPECT_TRUE(loggedWarning("will disappear", "viewWillDisappear(_:)"));
    EXPECT_TRUE(loggedWarning("did disappear", "viewDidDisappear(_:)"));

    open(std::nullopt);
    close();
    EXPECT_TRUE(cardList->handedBack.empty());

    // A change is handed back once, after the screen has gone.
    open(std::nullopt);
    enter(4, "20");
    // Nothing is handed back while the screen is still up.
    EXPECT_TRUE(cardList->handedBack.empty());
    close();
    EXPECT_EQ(std::vector<Intervals>{Intervals({2, 4, 8, 20, 32, 64, 128})}, cardList->handedBack);
    EXPECT_EQ(Intervals({2, 4, 8, 20, 32, 64, 128}), cardList->settings.spacedRepetitionBoxIntervals());
}

TEST_F(SpacedRepetitionSetupScreen, BoxesOutOfViewKeepTheirStoredAndEnteredValues) {
    // A screen too short for all seven boxes: the last ones have no cell
    // until scrolled to.
    const std::vector<std::int64_t> stored{2, 4, 8, 16, 32, 64, 200};
    // At 260 points high, box 7's row has no cell, yet boxIntervals still reports its stored 200
    // and closing hands back nothing.
    open(stored, Rect(0, 0, 390, 260));
    ASSERT_EQ(nullptr, field(7));
    EXPECT_EQ(stored, setup->boxIntervals());
    close();
    EXPECT_TRUE(cardList->handedBack.empty());
    EXPECT_EQ(stored, cardList->settings.spacedRepetitionBoxIntervals());

    // An edit scrolled out of view still counts, and a stored box seen only
    // after scrolling shows its value.
    open(stored);
    enter(1, "3");
    // Scrolling box 7 into view pushes box 1 out, and its edit to 3 must survive in the value
    // handed back.
    table->scrollToRowAtIndexPath(rowOfBox(7), TableViewScrollPosition::Bottom, false);
    ASSERT_EQ(nullptr, field(1));
    ASSERT_NE(nullptr, field(7));
    EXPECT_EQ("200", field(7)->text());
    close();
    EXPECT_EQ(std::vector<Intervals>{Intervals({3, 4, 8, 16, 32, 64, 200})}, cardList->handedBack);
}

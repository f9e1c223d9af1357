// The layout check on small screens of labels and buttons: what it finds and
// what it lets be.

#include <gtest/gtest.h>

#include <functional>

#include "platform/display/DisplayScreen.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/animation/Animation.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ProgressView.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/Window.h"

namespace {

using namespace memorant_test;

std::shared_ptr<Label> label(const std::string& text, const Rect& frame) {
    auto result = std::make_shared<Label>(frame);
    result->setText(text);
    return result;
}

class LayoutCheckTest : public UITest {
protected:
    // Hides the window after each test, since both tests make it key and visible, then hands over
    // to the base teardown.
    void TearDown() override {
        window->setHidden(true);
        UITest::TearDown();
    }
    // Each case measures against this 390 by 844 rectangle. For example, a progress bar at x 92
    // with width 330 ends at 422, which is past 390, so it is reported as running past the edge.
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 390, 844));
};

TEST_F(LayoutCheckTest, FindsOverlapsAndCutsAndLetsDesignedCutsAndHiddenTextBe) {
    // Each case gives a name for SCOPED_TRACE, builds its views into a fresh root, and lists the
    // faults it expects in the order layoutFaults reports them. Each expected fault is only a
    // prefix, so a message may go on past the quoted names.
    struct Case {
        const char* name;
        std::function<void(View&)> build;
        std::vector<std::string> faultsStartingWith;
    };
    const std::vector<Case> cases{
        {"apart",
         [](View& root) {
             // Question spans y 100 to 122 and Answer spans 122 to 144, so they share only an edge
             // and count as apart.
             root.addSubview(label("Question", Rect(16, 100, 200, 22)));
             root.addSubview(label("Answer", Rect(16, 122, 200, 22)));
         },
         {}},
        {"on top of each other",
         [](View& root) {
             // Answer starts at y 104, inside Question's span of 100 to 122, so the label added
             // later is reported as overlapping the earlier one.
             root.addSubview(label("Question", Rect(16, 100, 200, 22)));
             root.addSubview(label("Answer", Rect(16, 104, 200, 22)));
         },
         {"'Answer' overlaps 'Question'"}},
        {"a label of no size",
         [](View& root) { root.addSubview(label("Question", Rect(0, 100, 0, 0))); },
         {"'Question' has no room"}},
        {"a one-line text too long ends in an ellipsis within its label",
         [](View& root) {
             // The 60-point frame ends at x 76, so the one-line label truncates within it. The "7"
             // at x 80 is therefore not reported, although the full text would run over it.
             root.addSubview(label("A long question that goes on", Rect(16, 100, 60, 22)));
             root.addSubview(label("7", Rect(80, 100, 20, 22)));
         },
         {}},
        {"wrapped lines overflowing onto the next",
         [](View& root) {
             // With unlimited lines and word wrapping, the text spills below the 22-point frame.
             // Both the wrapping label and the "7" at y 124, which lies under the spilled lines,
             // are reported.
             auto wrapping = label("A question long enough to need a few lines here", Rect(16, 100, 120, 22));
             wrapping->setNumberOfLines(0);
             wrapping->setLineBreakMode(LineBreakMode::WordWrapping);
             root.addSubview(wrapping);
             root.addSubview(label("7", Rect(16, 124, 20, 22)));
         },
         {"'A question long enough", "'7' overlaps 'A question long enough"}},
        {"a truncating label that clips keeps to itself",
         [](View& root) {
             // This repeats the ellipsis case with clipping turned on, and still expects no fault.
             auto long_ = label("A long question that goes on", Rect(16, 100, 60, 22));
             long_->setClipsToBounds(true);
             root.addSubview(long_);
             root.addSubview(label("7", Rect(80, 100, 20, 22)));
         },
         {}},
        {"a wrapping label too low for its lines",
         [](View& root) {
             // Clipping keeps the lines from reaching anything else, yet the label is still
             // reported because its lines do not fit its height.
             auto wrapping = label("A question long enough to need a few lines here", Rect(16, 100, 120, 22));
             wrapping->setNumberOfLines(0);
             wrapping->setLineBreakMode(LineBreakMode::WordWrapping);
             wrapping->setClipsToBounds(true);
             root.addSubview(wrapping);
         },
         {"'A question long enough"}},
        {"a button too narrow for its title",
         [](View& root) {
             // The button is laid out at its 40-point width before the check, and at that width
             // the title "Multiple Choice" is reported as cut.
             auto button = Button::buttonWithType(ButtonType::System);
             button->setTitle(std::string("Multiple Choice"), ControlStateNormal);
             button->setFrame(Rect(16, 100, 40, 30));
             button->layoutIfNeeded();
             root.addSubview(button);
         },
         {"'Multiple Choice' is cut"}},
        {"text under an opaque view",
         [](View& root) {
             // The white full-size sheet added after this label covers it, so its overlap with
             // "Settings row" at the same frame is not reported.
             root.addSubview(label("Library row", Rect(16, 100, 200, 22)));
             auto sheet = std::make_shared<View>(Rect(0, 0, 390, 844));
             sheet->setBackgroundColor(Color::whiteColor());
             sheet->addSubview(label("Settings row", Rect(16, 100, 200, 22)));
             root.addSubview(sheet);
         },
         {}},
        {"text half under an opaque view",
         [](View& root) {
             // The row spans x 16 to 316 and the sheet covers x 150 onward. The sheet's label sits
             // at 160 to 360 in root coordinates, over only the covered part, so no overlap is
             // reported.
             root.addSubview(label("A library row with a longer text", Rect(16, 100, 300, 22)));
             auto sheet = std::make_shared<View>(Rect(150, 0, 240, 844));
             sheet->setBackgroundColor(Color::whiteColor());
             sheet->addSubview(label("Sheet", Rect(10, 100, 200, 22)));
             root.addSubview(sheet);
         },
         {}},
        {"a label of no size under an opaque view",
         [](View& root) {
             // A zero-size label would give "has no room", but under the opaque sheet it is let
             // be.
             root.addSubview(label("✓", Rect(0, 100, 0, 0)));
             auto sheet = std::make_shared<View>(Rect(0, 0, 390, 844));
             sheet->setBackgroundColor(Color::whiteColor());
             root.addSubview(sheet);
         },
         {}},
        {"segment titles that fit in segments sized to them",
         [](View& root) {
             root.addSubview(std::make_shared<SegmentedControl>(
                 std::vector<std::string>{"None", "Spaced Repetition", "Difficulty", "Last Studied"}));
             root.subviews().back()->setFrame(Rect(16, 100, 358, 28));
         },
         {}},
        {"segment titles too long for the control, and a label over one",
         [](View& root) {
             // At 160 points the three longer titles are cut while "None" fits. "Over" spans x 16
             // to 56 and y 104 to 124, inside the first segment, so it is reported as overlapping
             // 'None'.
             root.addSubview(std::make_shared<SegmentedControl>(
                 std::vector<std::string>{"None", "Spaced Repetition", "Difficulty", "Last Studied"}));
             root.subviews().back()->setFrame(Rect(16, 100, 160, 28));
             root.addSubview(label("Over", Rect(16, 104, 40, 20)));
         },
         {"'Spaced Repetition' is cut", "'Difficulty' is cut", "'Last Studied' is cut", "'Over' overlaps 'None'"}},
        {"a row cuts its texts only while slid aside for its swipe actions",
         [](View& root) {
             // Two clipping cells each hold a label starting at x -80, partly outside the cell.
             // Only the cell without a swipe actions view is reported as cut.
             for (const bool swiped : {false, true}) {
                 auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
                 cell->setFrame(Rect(0, swiped ? 200 : 100, 390, 60));
                 cell->setClipsToBounds(true);
                 cell->addSubview(label(swiped ? "Slid aside by the row" : "Cut by the row", Rect(-80, 10, 200, 22)));
                 if (swiped) cell->setSwipeActionsView(std::make_shared<View>(Rect(230, 0, 160, 60)));
                 root.addSubview(cell);
             }
         },
         {"'Cut by the row' is cut"}},
        {"controls past the edge of the window or of a view that clips them, and ones out of sight",
         [](View& root) {
             // Expected faults, in order: this bar ends at 422, past the window; the button starts
             // at x -20; and the first bar in the clipping view ends at 250, past that view's 200.
             root.addSubview(std::make_shared<ProgressView>(Rect(92, 100, 330, 4)));
             auto button = Button::buttonWithType(ButtonType::System);
             button->setTitle(std::string("Edit"), ControlStateNormal);
             button->setFrame(Rect(-20, 200, 60, 30));
             root.addSubview(button);
             auto clipping = std::make_shared<View>(Rect(0, 300, 200, 60));
             clipping->setClipsToBounds(true);
             clipping->addSubview(std::make_shared<ProgressView>(Rect(100, 10, 150, 4)));
             // This bar starts at the clipping view's right edge, so nothing of it shows and
             // nothing is reported for it.
             clipping->addSubview(std::make_shared<ProgressView>(Rect(250, 10, 150, 4)));  // clipped away
             root.addSubview(clipping);
             // This bar lies wholly past the window, and no fault is expected for it here.
             root.addSubview(std::make_shared<ProgressView>(Rect(400, 400, 100, 4)));  // off the screen
             // This bar would run from 300 to 500, past the window, but hidden views are not
             // reported.
             auto hidden = std::make_shared<ProgressView>(Rect(300, 420, 200, 4));
             hidden->setHidden(true);
             root.addSubview(hidden);
         },
         {"a progress bar runs past the edge", "the button 'Edit' runs past the edge",
          "a progress bar runs past the edge"}},
        {"controls wholly out of sight where nothing scrolls them into view, unless on their way in",
         [](View& root) {
             // The box clips at a height of 60, and the label starts at y 70, so it lies wholly
             // out of sight.
             auto box = std::make_shared<View>(Rect(0, 100, 390, 60));
             box->setClipsToBounds(true);
             box->addSubview(label("Below its box", Rect(16, 70, 200, 22)));
             root.addSubview(box);
             auto next = Button::buttonWithType(ButtonType::System);
             next->setTitle(std::string("Next"), ControlStateNormal);
             // At x 400 the button is wholly past the 390-point window, and nothing scrolls it
             // into view.
             next->setFrame(Rect(400, 200, 60, 30));
             root.addSubview(next);
             auto hidden = Button::buttonWithType(ButtonType::System);
             hidden->setTitle(std::string("Hidden"), ControlStateNormal);
             hidden->setFrame(Rect(400, 300, 60, 30));
             hidden->setHidden(true);
             root.addSubview(hidden);
             // This view starts at y 850, below the 844-point window, but a running animation on
             // position.y counts as it being on its way in.
             auto sliding = std::make_shared<View>(Rect(0, 850, 390, 60));
             sliding->addSubview(label("Sliding in", Rect(16, 10, 200, 22)));
             auto slide = BasicAnimation::animationWithKeyPath("position.y");
             slide->setDuration(1);
             sliding->layer().addAnimation(slide, std::string("slide"));
             root.addSubview(sliding);
         },
         {"'Below its box' lies wholly out of sight", "the button 'Next' lies wholly out of sight"}},
        {"a table's rows stay within it across, and scroll along it",
         [](View& root) {
             // The table is 320 points wide with an offset of 200. The first bar ends at 352, past
             // the table's right edge, and is reported. The label at y 190 shows from -10 to 12
             // after scrolling, and is let be because scrolling can bring it back.
             auto table = std::make_shared<ScrollView>(Rect(0, 100, 320, 300));
             table->setContentSize({320, 2000});
             table->setContentOffset({0, 200});
             table->addSubview(std::make_shared<ProgressView>(Rect(92, 300, 260, 4)));  // past its right edge
             table->addSubview(label("Scrolled half away", Rect(16, 190, 200, 22)));
             table->addSubview(std::make_shared<ProgressView>(Rect(16, 210, 200, 4)));
             root.addSubview(table);
         },
         {"a progress bar runs past the edge"}},
        {"a pager's pages lie beside each other",
         [](View& root) {
             auto pager = std::make_shared<ScrollView>(Rect(0, 100, 390, 300));
             pager->setContentSize({390 * 3, 300});
             // At an offset of 200 the visible span is x 200 to 590, so pages 0 and 1 are each
             // partly out of view. Content along the scroll direction is not reported.
             pager->setContentOffset({200, 0});
             for (int page = 0; page < 3; ++page) {
                 pager->addSubview(label("Page " + std::to_string(page), Rect(390.0 * page + 16, 20, 300, 22)));
                 pager->addSubview(std::make_shared<ProgressView>(Rect(390.0 * page + 16, 60, 358, 4)));
             }
             root.addSubview(pager);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh root the size of the window, so one case's views cannot
        // affect the next case's faults.
        auto root = std::make_shared<View>(window->bounds());
        c.build(*root);
        window->addSubview(root);
        window->makeKeyAndVisible();
        // The counts are compared first so that faultsStartingWith[i] stays in range. On a
        // mismatch, the first actual fault is printed, and ASSERT_EQ ends the test, leaving this
        // root attached until teardown.
        const auto faults = DisplayScreen::layoutFaults();
        ASSERT_EQ(c.faultsStartingWith.size(), faults.size()) << (faults.empty() ? "" : faults.front());
        for (std::size_t i = 0; i < faults.size(); ++i)
            EXPECT_EQ(0u, faults[i].rfind(c.faultsStartingWith[i], 0)) << faults[i];
        // The root is detached so the window is empty before the next case.
        root->removeFromSuperview();
    }
}

TEST_F(LayoutCheckTest, TheFramesCarryTheFaultsOnlyWhenTheEnvironmentAsks) {
    // A zero-size label gives a known fault to look for.
    window->addSubview(label("Question", Rect(0, 100, 0, 0)));
    window->makeKeyAndVisible();
    ::unsetenv("MEMORANT_DISPLAY_CHECK_LAYOUT");
    // With the variable unset, no fault list is returned, even though a fault exists.
    EXPECT_FALSE(DisplayScreen::layoutFaultsWhenChecked());
    ::setenv("MEMORANT_DISPLAY_CHECK_LAYOUT", "1", 1);
    auto faults = DisplayScreen::layoutFaultsWhenChecked();
    ::unsetenv("MEMORANT_DISPLAY_CHECK_LAYOUT");
    ASSERT_TRUE(faults);
    ASSERT_EQ(1u, faults->size());
    // Each fault comes back as a value that must be read as a string before its prefix is checked.
    EXPECT_EQ(0u, (*faults)[0].get<std::string>().rfind("'Question' has no room", 0));
}

}  // namespace

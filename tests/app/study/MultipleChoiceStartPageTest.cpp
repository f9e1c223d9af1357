/*
 * Tests the multiple-choice start page against `FakeTest`, a delegate that returns the counts and
 * document the test sets and counts its restarts. The page reads the desired and available counts
 * and the document from its delegate. The three `update…` methods rebuild the question-count,
 * direction and shuffle fields from them. A pick in a field writes the choice to the delegate, the
 * document settings or the deck, and then calls `restart`. Further tests cover the dotted
 * underline of the field titles and the swipe hint's hand picture and timing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MultipleChoiceTestSupport.h"
#include "app/study/MultipleChoiceStartPageViewController.h"
#include "app/study/SwipeIndicatorView.h"
#include "documents/FILegacyDeckDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

namespace {

// Each getter returns what the test stored, and `restart` only counts calls, so a test can assert
// how many picks restarted the test.
struct FakeTest : MultipleChoiceStartPageViewControllerDelegate {
    std::int64_t desired = 0, available = 0;
    std::shared_ptr<FIDeckDocument> deckDocument;
    int restarts = 0;
    std::int64_t userDesiredNumberOfQuestions() const override { return desired; }
    void setUserDesiredNumberOfQuestions(std::int64_t count) override { desired = count; }
    std::shared_ptr<FIDeckDocument> document() const override { return deckDocument; }
    std::int64_t numberOfCardsAvailableForQuestions() const override { return available; }
    void restart() override { ++restarts; }
};

class MultipleChoiceStartPageTest : public mc_test::MultipleChoiceTest {
protected:
    // `fake` is declared before `page`, so it already exists when `makePage` runs in the member
    // initialiser.
    std::shared_ptr<FakeTest> fake = std::make_shared<FakeTest>();
    std::shared_ptr<MultipleChoiceStartPageViewController> page = makePage();

    // The delegate is set before the view loads, while the document is attached afterwards; tests
    // call `rebuild` to fill the fields from it.
    std::shared_ptr<MultipleChoiceStartPageViewController> makePage() {
        auto made = std::make_shared<MultipleChoiceStartPageViewController>();
        made->setDelegate(fake);
        made->loadViewIfNeeded();
        fake->deckDocument = document;
        return made;
    }
    // Rebuilds all three choice fields from the delegate, the deck and the document settings.
    void rebuild() {
        page->updateQuestionSteps();
        page->updateStudyDirectionChoices();
        page->updateShuffleChoices();
    }
    // Picks a row of the field's own picker wheel, in its first component, through the UI driver.
    static void pick(ChoicesTextField& field, std::int64_t row) { UIDriver::pickRow(*field.pickerView(), row, 0); }
};

}  // namespace

// The steps are the fixed counts 5, 10, 15, 20, 50, 75, 100 that do not exceed the cards
// available, followed by the available count itself. For 40 that gives {5, 10, 15, 20, 40}, and
// the desired 15 is at index 2. For 3, no fixed step fits, so only {3} is offered.
TEST_F(MultipleChoiceStartPageTest, OffersTheStepsUpToTheCardsAvailable) {
    using Steps = std::vector<std::int64_t>;
    struct Case {
        std::int64_t available, desired;
        Steps steps;
        std::int64_t selected;
    } cases[] = {
        {40, 15, {5, 10, 15, 20, 40}, 2},
        {120, 120, {5, 10, 15, 20, 50, 75, 100, 120}, 7},
        {7, 7, {5, 7}, 1},  // every step not above what is available
        {3, 3, {3}, 0},
        {0, 0, {0}, 0},
    };
    for (const auto& c : cases) {
        fake->available = c.available;
        fake->desired = c.desired;
        page->updateQuestionSteps();
        // A failing case is tagged with its available count.
        EXPECT_EQ(page->actualQuestionSteps(), c.steps) << c.available;
        EXPECT_EQ(page->numberOfQuestionsTextField()->selectedChoiceIndex(), c.selected) << c.available;
    }
    fake->available = 40;
    fake->desired = 15;
    page->updateQuestionSteps();
    // Each choice reads as "N questions", and the field shows the selected one.
    EXPECT_EQ(page->numberOfQuestionsTextField()->choices()[4], "40 questions");
    EXPECT_EQ(page->numberOfQuestionsTextField()->text(), "15 questions");
    // The count's plural form: one question, else questions (none too).
    for (const auto& [available, title] :
         std::vector<std::pair<std::int64_t, std::string>>{{1, "1 question"}, {0, "0 questions"}, {2, "2 questions"}}) {
        fake->available = available;
        fake->desired = available;
        page->updateQuestionSteps();
        EXPECT_EQ(page->numberOfQuestionsTextField()->text(), title);
    }
}

// The direction index follows the deck's preferred direction: -1 selects index 0 and 2 selects
// index 2. Keeping the original answer order selects shuffle index 1, and shuffling selects index
// 0.
TEST_F(MultipleChoiceStartPageTest, DirectionAndShuffleShowTheDeck) {
    document->deck()->setPreferredStudyDirection(-1);
    document->userDocumentSettings()->setKeepOriginalMultipleChoiceAnswerOrderWithKeepOriginalOrder(true);
    rebuild();
    EXPECT_EQ(page->studyDirectionTextField()->selectedChoiceIndex(), 0);
    EXPECT_EQ(page->studyDirectionTextField()->choices().size(), 3u);
    EXPECT_EQ(page->shuffleAnswerChoicesTextField()->selectedChoiceIndex(), 1);
    document->deck()->setPreferredStudyDirection(2);
    document->userDocumentSettings()->setKeepOriginalMultipleChoiceAnswerOrderWithKeepOriginalOrder(false);
    rebuild();
    EXPECT_EQ(page->studyDirectionTextField()->selectedChoiceIndex(), 2);
    EXPECT_EQ(page->shuffleAnswerChoicesTextField()->selectedChoiceIndex(), 0);
}

TEST_F(MultipleChoiceStartPageTest, ChangesAreStoredToldAndRestartTheTest) {
    fake->available = 40;
    fake->desired = 15;
    rebuild();
    auto settings = document->userDocumentSettings();
    ASSERT_FALSE(document->hasUnsavedChanges());

    // Row 3 of {5, 10, 15, 20, 40} is 20. That count reaches the delegate and the settings, marks
    // the document changed and restarts the test once.
    pick(*page->numberOfQuestionsTextField(), 3);
    EXPECT_EQ(fake->desired, 20);
    EXPECT_EQ(settings->questionsPerMultipleChoiceTest(), 20);
    EXPECT_TRUE(document->hasUnsavedChanges());  // the document was told
    EXPECT_EQ(fake->restarts, 1);

    pick(*page->shuffleAnswerChoicesTextField(), 1);
    EXPECT_TRUE(settings->keepOriginalMultipleChoiceAnswerOrder());
    pick(*page->shuffleAnswerChoicesTextField(), 0);
    EXPECT_FALSE(settings->keepOriginalMultipleChoiceAnswerOrder());
    // Picking shuffle again after keeping the order stores false instead of removing the setting.
    EXPECT_TRUE(settings->hasValueForSetting("MCKeepOriginalMultipleChoiceAnswerOrder"));

    pick(*page->studyDirectionTextField(), 1);
    EXPECT_EQ(document->deck()->preferredStudyDirection(), 1);
    // One count pick, two shuffle picks and one direction pick make four restarts.
    EXPECT_EQ(fake->restarts, 4);

    // An index outside the offered counts changes nothing.
    fake->available = 0;
    fake->desired = 0;
    page->updateQuestionSteps();
    page->numberOfQuestionsTextField()->setSelectedChoiceIndex(5);
    page->choicesTextFieldDidChange(*page->numberOfQuestionsTextField());
    EXPECT_EQ(fake->restarts, 4);
    EXPECT_EQ(settings->questionsPerMultipleChoiceTest(), 20);
}

// A tap on a choice opens its wheel, though a tap on the page's background
// ends choosing; a tap on the background closes the wheel again.
TEST_F(MultipleChoiceStartPageTest, ATapOnAChoiceOpensItsWheel) {
    fake->available = 40;
    fake->desired = 15;
    rebuild();
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    memorant_test::drainMainLoop();
    for (const auto& field :
         {page->numberOfQuestionsTextField(), page->studyDirectionTextField(), page->shuffleAnswerChoicesTextField()}) {
        // The field's centre is converted to window coordinates, since a null target view means
        // the window.
        ASSERT_TRUE(UIDriver::tap(*window, field->convertPointToView(field->bounds().center(), nullptr)));
        memorant_test::drainMainLoop();
        EXPECT_TRUE(field->isFirstResponder()) << field->text().value_or("");
        EXPECT_EQ(field->pickerView(), field->inputView());
        // The point (160, 460) lies near the bottom of the 320×480 window, on the page's
        // background.
        ASSERT_TRUE(UIDriver::tap(*window, Point(160, 460)));
        memorant_test::drainMainLoop();
        EXPECT_FALSE(field->isFirstResponder());
    }
    window->setHidden(true);
    memorant_test::drainMainLoop();
}

// For a legacy deck document the shuffle field shows index 0. Picks still update the delegate and
// restart twice, but nothing is written into the fixture document's settings.
TEST_F(MultipleChoiceStartPageTest, OnlyAFlashcardsDocumentStoresTheOptions) {
    auto legacy = std::make_shared<FILegacyDeckDocument>(URL::fileURLWithPath(dir.file("Old.fcdeck")));
    fake->deckDocument = legacy;
    fake->available = 40;
    fake->desired = 15;
    rebuild();
    EXPECT_EQ(page->shuffleAnswerChoicesTextField()->selectedChoiceIndex(), 0);
    pick(*page->numberOfQuestionsTextField(), 0);
    pick(*page->shuffleAnswerChoicesTextField(), 1);
    EXPECT_EQ(fake->desired, 5);
    EXPECT_EQ(fake->restarts, 2);
    EXPECT_FALSE(document->userDocumentSettings()->hasValueForSetting("MCQuestionsPerTest"));
}

// Only part of each title is underlined, with a dotted single line. The question count underlines
// its first three characters, the shuffle title underlines all 29 characters, and "Flipping"
// underlines its 8 letters.
TEST_F(MultipleChoiceStartPageTest, TitlesUnderlineDotted) {
    const std::int64_t dotted = AttributedString::UnderlineStyleSingle | AttributedString::UnderlinePatternDot;
    using Runs = std::vector<AttributedString::UnderlineRun>;
    auto& field = *page->numberOfQuestionsTextField();
    EXPECT_EQ(MultipleChoiceStartPageViewController::questionCountTitle(field, "15 Questions").underlineRuns(),
              (Runs{{Range{0, 3}, dotted}}));
    EXPECT_EQ(
        MultipleChoiceStartPageViewController::shuffleTitle(field, "Keeping Original Answer Order").underlineRuns(),
        (Runs{{Range{0, 29}, dotted}}));
    EXPECT_EQ(
        MultipleChoiceStartPageViewController::studyDirectionTitle(field, "Flipping Question & Answer").underlineRuns(),
        (Runs{{Range{0, 8}, dotted}}));
    // The first keyword in keyword order wins; no keyword, no underline.
    EXPECT_EQ(MultipleChoiceStartPageViewController::studyDirectionTitle(field, "both combinations, top part")
                  .underlineRuns(),
              (Runs{{Range{19, 8}, dotted}}));
    EXPECT_TRUE(MultipleChoiceStartPageViewController::studyDirectionTitle(field, "Anything").underlineRuns().empty());
    // A bare number has no word after it and gets no underline.
    EXPECT_EQ(MultipleChoiceStartPageViewController::questionCountTitle(field, "15").underlineRuns(), Runs{});
    // The title keeps the field's own font.
    EXPECT_EQ(MultipleChoiceStartPageViewController::shuffleTitle(field, "x").attributesAtIndex(0).font, field.font());
}

// The hand is the picture's shape in the tint colour, not a block of it.
TEST_F(MultipleChoiceStartPageTest, TheHintsHandIsThePictureInTheTintColour) {
    auto finger = SwipeIndicatorView::pointingFingerImage();
    ASSERT_TRUE(finger);
    auto hint = page->swipeIndicatorView();
    hint->setTintColor(Color::redColor());
    const auto& hand = hint->handLayer()->sublayers().back();
    ASSERT_EQ(hand->bounds().size, finger->size());
    // The hand layer is drawn into an image with the picture's size and scale, so the two can be
    // compared pixel by pixel.
    auto drawn = Image::render(finger->size(), finger->scale(),
                               [&](GraphicsContext& context) { hand->renderInContext(context); });
    int wrongAlpha = 0, wrongColour = 0, shape = 0;
    for (int y = 0; y < finger->pixelHeight(); ++y)
        for (int x = 0; x < finger->pixelWidth(); ++x) {
            const Color want = finger->colorAtPixel(x, y), got = drawn->colorAtPixel(x, y);
            // Every pixel's alpha must match the picture within 0.02. Pixels that are opaque in
            // the picture (alpha 0.99 or more) must also come out in the red tint.
            if (std::abs(got.alpha() - want.alpha()) > 0.02) ++wrongAlpha;
            if (want.alpha() < 0.99) continue;
            ++shape;
            if (got.red() < 0.98 || got.green() > 0.02 || got.blue() > 0.02) ++wrongColour;
        }
    EXPECT_GT(shape, 0);
    EXPECT_EQ(wrongAlpha, 0);
    EXPECT_EQ(wrongColour, 0);
}

// The hint starts invisible. Four seconds after `startAnimating` it is still transparent and the
// hand has no animation. By 5.9 s it is fully shown and runs `moveHandLayer`.
TEST_F(MultipleChoiceStartPageTest, TheHintWaitsFadesInAndSwipes) {
    memorant_test::ScopedVirtualClock clock;
    auto hint = page->swipeIndicatorView();
    ASSERT_TRUE(hint->handLayer());
    EXPECT_EQ(hint->alpha(), 0);
    EXPECT_EQ(hint->handLayer()->opacity(), 0);
    hint->startAnimating();
    clock.advanceAndRun(4.0);
    EXPECT_NEAR(hint->layer().presentationDouble("opacity"), 0, 1e-9);
    EXPECT_TRUE(hint->handLayer()->animationKeys().empty());
    clock.advanceAndRun(1.9);
    EXPECT_EQ(hint->alpha(), 1);
    EXPECT_EQ(hint->handLayer()->animationKeys(), std::vector<std::string>{"moveHandLayer"});
    // The hand travels right to left.
    const auto path = hint->handPath();
    const Rect box = path.boundingBox();
    // The hand's path starts at 70% of the hint's width, rounded down, and its bounding box
    // reaches further left, so the hand travels leftwards.
    EXPECT_EQ(path.elements().front().points.front().x, std::floor(0.7 * hint->bounds().size.width));
    EXPECT_LT(box.origin.x, path.elements().front().points.front().x);

    // Stopping hides the hint again and removes the hand's animation.
    hint->stopAnimating();
    EXPECT_EQ(hint->alpha(), 0);
    EXPECT_TRUE(hint->handLayer()->animationKeys().empty());
}

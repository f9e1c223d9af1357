/*
 * Exercises the multiple-choice page view controller through the mc_test fixture: `start(n)`
 * builds a test over n cards, `swipe` and `answer` drive its pages, and `changes` gathers the
 * cards whose ratings were recorded. Ratings live in the cards' study statistics, so each test
 * reads them back through `rights` and `wrongs`. The tests cover the question count, page order
 * from the start page through the questions to the summary, rating each question once, reversed
 * statistics, summary scoring, starting over, and presentation from a card list.
 */
#include <gtest/gtest.h>

#include "MultipleChoiceTestSupport.h"
#include "model/FCStudyStats.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using mc_test::MultipleChoiceTest;
using Direction = PageViewControllerNavigationDirection;

namespace {

// A card that was never rated may have no statistics object, so a null pointer counts as zero
// ratings.
std::int64_t rights(const std::shared_ptr<FCStudyStats>& stats) {
    return stats ? stats->numberOfRightRatings() : 0;
}
std::int64_t wrongs(const std::shared_ptr<FCStudyStats>& stats) {
    return stats ? stats->numberOfWrongRatings() : 0;
}

}  // namespace

// Forty cards and no stored count give the default 15 questions.
TEST_F(MultipleChoiceTest, QuestionCountComesFromTheDeckOrFifteen) {
    start(40);
    EXPECT_EQ(test->userDesiredNumberOfQuestions(), 15);
    EXPECT_EQ(test->questions().size(), 15u);

    // A stored 50 is more than the 40 cards, so the test asks all 40 and no more.
    document->userDocumentSettings()->setQuestionsPerMultipleChoiceTest(50);
    start(40);
    EXPECT_EQ(test->questions().size(), 40u);
    // A document without settings asks the default.
    EXPECT_EQ(MultipleChoicePageViewController::initialNumberOfQuestions(nullptr, 40), 15);
}

TEST_F(MultipleChoiceTest, PagesRunFromStartThroughQuestionsToSummary) {
    document->deck()->setPreferredStudyDirection(-1);  // no preference: question first
    start(3);
    ASSERT_EQ(test->questions().size(), 3u);
    for (const auto& question : test->questions()) {
        EXPECT_FALSE(question->underlyingCard()->isReversed());
        // A question that is not reversed asks the card's top side.
        EXPECT_EQ(question->question(), *question->underlyingCard()->top());
    }
    EXPECT_EQ(test->viewControllers().back(), test->startPageViewController());
    // The start page shows an empty title; the question pages show the test's headline.
    EXPECT_EQ(test->navigationItem().title(), "");
    EXPECT_FALSE(test->swipe(Direction::Reverse));  // nothing before the start page

    swipe();
    ASSERT_TRUE(questionPage());
    EXPECT_EQ(questionPage()->questionIndex(), 0);
    EXPECT_EQ(questionPage()->question(), test->questions()[0]);
    EXPECT_EQ(test->navigationItem().title(), "Capitals");
    auto first = questionPage();
    swipe(Direction::Reverse);
    swipe();
    EXPECT_NE(questionPage(), first);  // made afresh
    // With three questions, the three forward swipes from question 0 reach questions 1 and 2 and
    // then the summary.
    swipe();
    swipe();
    swipe();
    EXPECT_EQ(test->viewControllers().back(), test->summaryPageViewController());
    // There is no page after the summary.
    EXPECT_FALSE(test->swipe(Direction::Forward));

    // Done closes the test.
    test->viewWillAppear(false);
    // The left item is checked only after `viewWillAppear`, and it must be the system Done item.
    ASSERT_TRUE(test->navigationItem().leftBarButtonItem());
    EXPECT_EQ(test->navigationItem().leftBarButtonItem()->systemItem(), BarButtonSystemItem::Done);
}

TEST_F(MultipleChoiceTest, EveryQuestionIsRatedOnce) {
    // The virtual clock lets `check` advance time by fixed steps instead of waiting.
    memorant_test::ScopedVirtualClock clock;
    start(3);
    // The test sits in a navigation controller on a visible window, so the tap on its Check item
    // has a toolbar to go through.
    auto window = std::make_shared<Window>();
    window->setRootViewController(std::make_shared<NavigationController>(test));
    window->makeKeyAndVisible();
    // Check on the toolbar the question pages show.
    auto check = [&] {
        clock.advanceAndRun(1);
        ASSERT_TRUE(UIDriver::tap(*test->checkButtonItem()));
    };
    swipe();
    auto skipped = test->questions()[0]->underlyingCard();
    swipe();  // past an unanswered question: nothing recorded
    // Swiping past a question without checking it reports no card and adds no wrong rating.
    EXPECT_TRUE(changes->cards.empty());
    EXPECT_EQ(wrongs(skipped->studyStats()), 0);

    // Check without a choice records a wrong answer, once.
    auto checked = test->questions()[1]->underlyingCard();
    // Two Checks, a swipe away and back, then a third Check still leave a single wrong rating and
    // a single reported card.
    check();
    check();
    swipe();
    swipe(Direction::Reverse);
    check();
    EXPECT_EQ(wrongs(checked->studyStats()), 1);
    ASSERT_EQ(changes->cards.size(), 1u);
    EXPECT_EQ(changes->cards[0], checked);

    // An answer is rated when the user swipes on, and not again later.
    swipe();
    auto answered = test->questions()[2]->underlyingCard();
    // The right answer is rated on the swipe that follows. Going back, choosing a wrong answer and
    // swiping on again adds nothing.
    answer(true);
    swipe();
    swipe(Direction::Reverse);
    answer(false);
    swipe();
    EXPECT_EQ(rights(answered->studyStats()), 1);
    EXPECT_EQ(wrongs(answered->studyStats()), 0);
    // Two cards are reported, the checked one and the answered one; the skipped card never is.
    EXPECT_EQ(changes->cards.size(), 2u);
}

// With the preferred direction 1 the questions come reversed. The reported card is the original,
// unreversed card from `cards`, and its right rating goes to `reverseStudyStats`, not
// `studyStats`.
TEST_F(MultipleChoiceTest, AReversedQuestionRatesTheReverseStatistics) {
    document->deck()->setPreferredStudyDirection(1);
    start(2);
    ASSERT_FALSE(test->questions().empty());
    ASSERT_TRUE(test->questions()[0]->underlyingCard()->isReversed());
    swipe();
    answer(true);
    swipe();
    ASSERT_EQ(changes->cards.size(), 1u);
    const auto& card = changes->cards[0];
    EXPECT_FALSE(card->isReversed());
    EXPECT_NE(std::find(cards.begin(), cards.end(), card), cards.end());
    EXPECT_EQ(rights(card->reverseStudyStats()), 1);
    EXPECT_EQ(rights(card->studyStats()), 0);
}

TEST_F(MultipleChoiceTest, SummaryScoresUnansweredAsWrong) {
    start(3);
    swipe();
    answer(true);
    swipe();
    answer(true);
    swipe();  // the third stays unanswered
    swipe();
    auto summary = test->summaryPageViewController();
    EXPECT_EQ(summary->rightAnswers(), 2);
    EXPECT_EQ(summary->wrongAnswers(), 1);
    // Two right of three is 66.7%, shown as 67.
    EXPECT_EQ(summary->scoreInPercent(), 67);
    EXPECT_EQ(summary->rightAnswersButton()->statistic(), "2");
    for (const auto& question : test->questions()) EXPECT_TRUE(question->highlightRightWrongMissedAnswers());
}

// The desired count is set to 10 before `restart`, so every one of the ten cards is asked.
TEST_F(MultipleChoiceTest, StartingOverWithRightOrWrongAnswers) {
    start(10);
    test->setUserDesiredNumberOfQuestions(10);
    test->restart();
    // All right: nothing to ask with the wrong answers.
    for (const auto& question : test->questions()) question->setAnsweredCorrectly(true);
    const auto before = test->questions();
    // `restartTest(right, wrong)` with only the wrong answers asked for and none wrong returns
    // false and leaves the questions as they were.
    EXPECT_FALSE(test->restartTest(false, true));
    EXPECT_EQ(test->questions(), before);
    EXPECT_FALSE(test->restartTest(false, false));

    // 4 wrong of 10: at most 4 questions, about those cards.
    for (std::size_t i = 0; i < 4; ++i) test->questions()[i]->setAnsweredCorrectly(false);
    FCStudyCardArray wrongCards;
    for (std::size_t i = 0; i < 4; ++i) wrongCards.push_back(test->questions()[i]->underlyingCard());
    // Starting over with the four wrong answers asks only those cards, in their order, and still
    // draws answers from all ten. The desired count drops to 4 and the test goes back to its start
    // page.
    ASSERT_TRUE(test->restartTest(false, true));
    EXPECT_EQ(test->normalizedStudyCardsForQuestions(), wrongCards);
    EXPECT_EQ(test->normalizedStudyCardsForAnswers().size(), 10u);
    EXPECT_LE(test->questions().size(), 4u);
    EXPECT_EQ(test->userDesiredNumberOfQuestions(), 4);
    EXPECT_EQ(test->viewControllers().back(), test->startPageViewController());
}

TEST_F(MultipleChoiceTest, TheCardListPresentsTheTestOverItself) {
    memorant_test::ScopedVirtualClock clock;
    auto window = std::make_shared<Window>();
    auto cardList = std::make_shared<ViewController>();
    window->setRootViewController(cardList);
    window->makeKeyAndVisible();
    auto topic = FCTopicCard::topicCardWithTitle("Europe", 100);
    FCCardArray inTopic;
    // The topic holds 30 cards, and ten loose cards are chosen next to it.
    for (const auto& card : makeCards(30)) inTopic.push_back(card);
    topic->setCards(inTopic);
    FCCardArray chosen{topic};
    for (int i = 0; i < 10; ++i) {
        chosen.push_back(
            FCStudyCard::studyCardWithTop("Loose " + std::to_string(i), "B" + std::to_string(i), 1000 + i));
    }

    auto started = MultipleChoicePageViewController::presentTest(*cardList, document, "Europe", changes, chosen);
    clock.advanceAndRun(1);
    auto navigation = std::dynamic_pointer_cast<NavigationController>(cardList->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->topViewController(), started);
    // 30 + 10 = 40: the topic adds its cards to the questions rather than counting as one card.
    EXPECT_EQ(started->normalizedStudyCardsForQuestions().size(), 40u);
    EXPECT_EQ(started->questions().size(), 15u);
    EXPECT_EQ(started->headline(), "Europe");

    // Done closes it.
    ASSERT_TRUE(started->navigationItem().leftBarButtonItem());
    // Tapping Done and running the clock dismisses the presented test.
    UIDriver::tap(*started->navigationItem().leftBarButtonItem());
    clock.advanceAndRun(1);
    EXPECT_FALSE(cardList->presentedViewController());
}

/*
 * Test support for the multiple-choice study screen. The fixture builds a
 * MultipleChoicePageViewController over a new document, gives it a delegate that records
 * statistics changes, and loads its view. Helpers then find the question page on show and act as
 * its page script, posting an answer report to the page's web view and draining the main loop.
 * start must run before questionPage, swipe or answer, because test stays null until then. SetUp
 * seeds Random so the question order repeats from run to run.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/study/DeckChangeDelegate.h"
#include "app/study/MultipleChoicePageViewController.h"
#include "app/study/MultipleChoiceQuestionViewController.h"
#include "app/study/StatsButton.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCCMultipleChoiceQuestion.h"
#include "model/FCCard.h"
#include "model/FCDeck.h"
#include "platform/foundation/Random.h"
#include "platform/web/ScriptedPage.h"
#include "platform/web/WebView.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace mc_test {

// Keeps each card whose statistics changed, in call order, and fails the test if a report arrives
// with the change-count flag cleared.
struct RecordingDeckChangeDelegate : DeckChangeDelegate {
    std::vector<std::shared_ptr<FCStudyCard>> cards;
    void didChangeStudyStatisticsForCard(const std::shared_ptr<FCStudyCard>& card, bool updateChangeCount) override {
        EXPECT_TRUE(updateChangeCount);
        cards.push_back(card);
    }
};

// The page script reports a right or wrong selection on the question page
// the test shows.
inline void answerShownQuestion(MultipleChoicePageViewController& test, bool right) {
    // The page on show is the last of the page controller's view controllers; the cast gives null
    // for any other kind of page, and the assertion stops the helper there.
    auto page = std::dynamic_pointer_cast<MultipleChoiceQuestionViewController>(test.viewControllers().back());
    ASSERT_TRUE(page);
    const auto& question = *page->question();
    // Only the first correct index is used, even if a question has several.
    const std::int64_t correct = question.indexesOfCorrectAnswers()->front();
    // A wrong choice is the answer after the correct one, wrapping at the end so it stays in
    // range: with four answers and correct index 3, chosen is (3 + 1) % 4 = 0.
    const std::int64_t chosen = right ? correct : (correct + 1) % static_cast<std::int64_t>(question.answers().size());
    // The body has the shape of a script call: a method name, arguments (the outcome and the
    // chosen index as a string) and a promise id.
    Value body = Value::dictionary({{"method", "updateAnswersForQuestion"},
                                    {"args", Value(Value::Array{Value(right), Value(std::to_string(chosen))})},
                                    {"promiseId", "1"}});
    ASSERT_TRUE(page->webView()->page().postMessage("studyViewController", body));
    // Lets the handlers queued by the post run before the caller's assertions.
    memorant_test::drainMainLoop();
}

// A test over a new ".flashcards" document, with a fixed random seed; the
// page script is played by posting its reports.
class MultipleChoiceTest : public ::testing::Test {
protected:
    // Declared before document on purpose, because members initialise in declaration order and the
    // document's file URL points into this folder.
    memorant_test::TempDir dir;
    std::shared_ptr<FIFlashcardsDocument> document =
        FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath(dir.file("Deck.flashcards")));
    std::shared_ptr<RecordingDeckChangeDelegate> changes = std::make_shared<RecordingDeckChangeDelegate>();
    std::shared_ptr<MultipleChoicePageViewController> test;
    FCStudyCardArray cards;

    void SetUp() override { Random::seed(2024); }

    // Tops are "Q0", "Q1", …, answers "A0", "A1", …, and keys start at 1, so card i has key i + 1.
    static FCStudyCardArray makeCards(int count) {
        FCStudyCardArray made;
        for (int i = 0; i < count; ++i) {
            made.push_back(FCStudyCard::studyCardWithTop("Q" + std::to_string(i), "A" + std::to_string(i), i + 1));
        }
        return made;
    }

    // Sets the test up as the card list does, and loads it.
    void start(int cardCount, const std::shared_ptr<FIDeckDocument>& deckDocument = nullptr) {
        cards = makeCards(cardCount);
        test = std::make_shared<MultipleChoicePageViewController>();
        // Without a deck document the fixture's own document is used, and it is the same document
        // that decides the initial number of questions below.
        auto used = deckDocument ? deckDocument : std::static_pointer_cast<FIDeckDocument>(document);
        test->setDocument(used);
        test->setHeadline("Capitals");
        test->setDeckChangeDelegate(changes);
        // The same card array feeds both the questions and the answers.
        test->setNormalizedStudyCardsForQuestions(cards);
        test->setNormalizedStudyCardsForAnswers(cards);
        test->setUserDesiredNumberOfQuestions(
            MultipleChoicePageViewController::initialNumberOfQuestions(used.get(), cards.size()));
        // Loading comes last, so the document, delegate, cards and question count are all set
        // before the view loads.
        test->loadViewIfNeeded();
    }

    std::shared_ptr<MultipleChoiceQuestionViewController> questionPage() const {
        // Null when the last page is not a question page.
        return std::dynamic_pointer_cast<MultipleChoiceQuestionViewController>(test->viewControllers().back());
    }
    void swipe(PageViewControllerNavigationDirection direction = PageViewControllerNavigationDirection::Forward) {
        // The assertion returns only from this helper, so the calling test continues after a
        // failed swipe.
        ASSERT_TRUE(test->swipe(direction));
    }
    void answer(bool right) { answerShownQuestion(*test, right); }
};

}  // namespace mc_test

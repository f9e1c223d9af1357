/*
 * Tests the commands of the card list inside the app's deck split view on a phone. Each test
 * builds on the fixture's deck: Hola, the Verbs topic (Comer, Beber, and the Irregular topic
 * holding Ser), and Adiós, which makes seven cards, five of them study cards, with three at the
 * top level. The tests take the list's command methods, toolbar items and presenter interface
 * through to the screens they open, the alerts, the changes to the deck and the calls recorded by
 * the library. Small local types stand in for a document whose saved file has a chosen size, and
 * for a document delegate that records reopen requests.
 */
#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "app/cards/CardListTestSupport.h"
#include "app/cards/DeckSplitScenes.h"
#include "app/cards/EditStudyCardViewController.h"
#include "app/net/UploadAndCopyLinkStepsViewController.h"
#include "app/study/FIStudyModeViewController.h"
#include "app/study/ListenToCardsViewController.h"
#include "app/study/MultipleChoicePageViewController.h"
#include "app/study/SpacedRepetitionSetupViewController.h"
#include "app/study/SpacedRepetitionTableViewController.h"
#include "app/study/TopicPickerTableViewController.h"
#include "model/FCDifficultyGroupingStrategy.h"
#include "platform/ui/controllers/ActivityViewController.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "support/MainLoop.h"

using namespace memorant_test;

namespace {

using Kind = CardListTableViewController::BarItemKind;

// The card list with the screens its commands open, in the app's own deck
// split view on a phone (collapsed: the list's navigation controller alone).
class CardListCommandsTest : public CardListTest {
protected:
    // Turns on the app's deck split view for the fixture's show(), and clears the activity sheets
    // recorded by earlier tests, so the sharing test sees only its own offer.
    void SetUp() override {
        CardListTest::SetUp();
        inAppDeckSplitView = true;
        ActivityViewController::resetRecording();
    }

    // What the list presents, or the first controller of a presented
    // navigation controller.
    template <class T>
    std::shared_ptr<T> presented(ViewController& presenter) {
        // Commands that present a navigation controller are judged by its first controller;
        // anything else must be the presented controller itself. Either way the result is null
        // when the type does not match.
        auto shown = presenter.presentedViewController();
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(shown))
            return std::dynamic_pointer_cast<T>(navigation->viewControllers().front());
        return std::dynamic_pointer_cast<T>(shown);
    }

    // Replaces the deck's cards and finishes setting up the deck, so that counts such as
    // studyCardsCount() describe the new cards when the tests read them.
    void replaceCards(FCCardArray cards) {
        auto deck = document->deck();
        deck->setCards(std::move(cards));
        deck->finishInitialization();
    }

    // Study cards Q0/A0, Q1/A1 and so on, keyed from firstKey up: with the default, keys 100, 101,
    // 102 and so on.
    static FCCardArray numberedStudyCards(int count, std::int64_t firstKey = 100) {
        FCCardArray cards;
        for (int i = 0; i < count; ++i)
            cards.push_back(studyCard("Q" + std::to_string(i), "A" + std::to_string(i), firstKey + i));
        return cards;
    }

    // Rows are in section 0, selected without animation or scrolling. Several rows stay selected
    // together only while the table allows multiple selection, as it does while editing.
    void select(std::initializer_list<std::int64_t> rows) {
        for (auto row : rows)
            list->tableView()->selectRowAtIndexPath(IndexPath{0, row}, false, TableViewScrollPosition::None);
    }

    // Every card of the deck's tree with the number of places it stands in.
    std::map<const FCCard*, int> placesInTree() {
        // Walks every card, including those nested in topics at any depth, and counts each card by
        // pointer. A count of 2 shows a card placed twice; a card missing from the map has been
        // lost.
        std::map<const FCCard*, int> places;
        FCDeck::traverseAllCards(document->deck()->cards(),
                                 [&](const std::shared_ptr<FCCard>& card, bool, bool*) { ++places[card.get()]; });
        return places;
    }
};

// A current-format document whose saves write a (sparse) file of a chosen size.
class SizedFlashcardsDocument : public RecordingFlashcardsDocument {
public:
    using RecordingFlashcardsDocument::RecordingFlashcardsDocument;
    // The byte length each save gives the file. The tests set 200 MB and one byte more.
    std::int64_t fileSize = 0;
    using FIFlashcardsDocument::writeContents;
    bool writeContents(const std::any&, const URL& url, DocumentSaveOperation, const std::optional<URL>&,
                       Error* error) override {
        Error::clear(error);
        // O_TRUNC drops whatever an earlier save left, so the length comes only from the ftruncate
        // call. If the file cannot be opened, the save fails with the error already cleared.
        const int fd = ::open(url.path().c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        // Setting the length without writing any data makes a sparse file, so a 200 MB size takes
        // almost no disk space.
        const bool ok = ::ftruncate(fd, static_cast<off_t>(fileSize)) == 0;
        ::close(fd);
        return ok;
    }
};

class RecordingDocumentDelegate : public FIDeckDocumentDelegate {
public:
    std::vector<std::shared_ptr<FIDeckDocument>> reopened;
    // Records the request instead of closing the document, so the test can check which document
    // "Show Versions" asked to reopen.
    void closeAndReopenDocument(const std::shared_ptr<FIDeckDocument>& document) override {
        reopened.push_back(document);
    }
};

}  // namespace

// Checks the thresholds directly: up to 1000 study cards is allowed and 1001 warns, and 209715200
// bytes (200 × 1048576) is allowed while one byte more warns. When both limits are passed, only
// the card alert is given. A size of -1 stands for a file that was never written and brings no
// alert.
TEST(CardListSoftLimits, WarnPastAThousandStudyCardsElsePastTwoHundredMegabytes) {
    const std::string cards = "Decks should be kept to not more than 1000 cards.";
    const std::string size = "The size of this deck exceeds 200 MB.";
    struct Case {
        std::int64_t studyCards;
        std::int64_t fileSize;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {1000, 0, std::nullopt},       {1001, 0, cards},
        {1001, 209715201, cards},  // one alert at most: the card count wins
        {10, 209715200, std::nullopt}, {10, 209715201, size},
        {10, -1, std::nullopt},  // never written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.studyCards) + " cards, " + std::to_string(c.fileSize) + " bytes");
        auto texts = CardListTableViewController::softLimitAlertTexts(c.studyCards, c.fileSize);
        EXPECT_EQ(c.title, texts ? std::optional<std::string>(texts->first) : std::nullopt);
    }
    // The second text of the pair is the alert's message, shared by every card-count warning.
    EXPECT_EQ("Consider adding a new deck for more cards.",
              CardListTableViewController::softLimitAlertTexts(1001, 0)->second);
}

TEST_F(CardListCommandsTest, TheThousandAndFirstStudyCardWarnsOnALaterTurnAndStays) {
    // With 999 cards, the first addition reaches exactly 1000 and brings no alert; only the
    // second, reaching 1001, warns.
    replaceCards(numberedStudyCards(999));
    ASSERT_EQ(999, document->deck()->studyCardsCount());
    show();
    list->addNewStudyCard(nullptr);
    drainMainLoop();
    EXPECT_EQ(nullptr, UIDriver::presentedAlert());
    EXPECT_EQ(1000, document->deck()->studyCardsCount());
    EXPECT_EQ(1000, list->tableView()->numberOfRowsInSection(0));
    // The first addition is reported to the library once and leaves the document with unsaved
    // changes.
    EXPECT_EQ((std::vector<std::string>{"addOrRemove NO YES"}), library->calls);
    EXPECT_TRUE(document->hasUnsavedChanges());

    list->addNewStudyCard(nullptr);
    // The warning is not presented inside addNewStudyCard(). It appears only after queued
    // main-loop work has run and time has been advanced.
    EXPECT_EQ(nullptr, list->presentedViewController());  // not yet: on a later turn
    drainMainLoop();
    advance(0.5);
    auto alert = UIDriver::presentedAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Decks should be kept to not more than 1000 cards.", alert->title());
    EXPECT_EQ("Consider adding a new deck for more cards.", alert->message());
    ASSERT_EQ(1u, alert->actions().size());
    EXPECT_EQ("OK", alert->actions()[0]->title());
    const auto& cards = document->deck()->cards();
    ASSERT_EQ(1001u, cards.size());
    ASSERT_TRUE(cards.back()->isStudyCard());
    // The added card is a study card with an empty top, appended at the end of the deck.
    EXPECT_EQ("", static_cast<FCStudyCard&>(*cards.back()).top().value_or(""));
    EXPECT_EQ(1001, document->deck()->studyCardsCount());
    UIDriver::tapAlertAction(*alert, "OK");
    advance(0.5);

    // A topic brings no warning.
    list->addNewTopicCard(nullptr);
    drainMainLoop();
    advance(0.5);
    EXPECT_EQ(nullptr, UIDriver::presentedAlert());
    ASSERT_EQ(1002u, cards.size());
    EXPECT_TRUE(cards.back()->isTopicCard());
}

TEST_F(CardListCommandsTest, AFileJustOverTwoHundredMegabytesWarns) {
    // Exactly 200 MB must stay silent; 209715201 bytes, one byte more, must warn.
    for (std::int64_t size : {std::int64_t(209715200), std::int64_t(209715201)}) {
        SCOPED_TRACE(size);
        auto sized = std::make_shared<SizedFlashcardsDocument>(
            URL::fileURLWithPath(folder.file(std::to_string(size) + ".flashcards")));
        sized->setDeck(document->deck());
        sized->fileSize = size;
        std::optional<bool> saved;
        // The save must really finish, through the main loop, before the list is shown. The size
        // check reads lastAvailableFileSize(), which the assertion confirms equals the size
        // written.
        sized->saveToURL(sized->fileURL(), DocumentSaveOperation::ForCreating, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(runMainLoopUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(*saved);
        ASSERT_EQ(size, sized->lastAvailableFileSize());
        show(sized);
        list->addNewStudyCard(nullptr);
        drainMainLoop();
        advance(0.5);
        auto alert = UIDriver::presentedAlert();
        // At exactly the limit there is no alert. Past it, the alert has its own title and
        // message, and it is dismissed so the next iteration starts with nothing presented.
        if (size == 209715200) {
            EXPECT_EQ(nullptr, alert);
        } else {
            ASSERT_NE(nullptr, alert);
            EXPECT_EQ("The size of this deck exceeds 200 MB.", alert->title());
            EXPECT_EQ(
                "Please consider adding new cards into a new deck to keep the file size below 200 MB. This ensures "
                "that decks continue open and save quickly.",
                alert->message());
            UIDriver::tapAlertAction(*alert, "OK");
            advance(0.5);
        }
    }
}

TEST_F(CardListCommandsTest, AddingWhereNoListTakesCardsDoesNothing) {
    show();
    const auto before = document->deck()->cards().size();
    // While a grouping is applied, neither inserting a study card at an index nor adding a topic
    // changes the deck. A search that then leaves the list showing results refuses the next
    // addition as well.
    list->applyGrouping(std::make_shared<FCDifficultyGroupingStrategy>());
    list->_insertNewStudyCardAtIndex(0);
    list->addNewTopicCard(nullptr);
    list->ungroup();
    auto& search = *list->searchBar();
    search.setText(std::string("hola"));
    list->textDidChange(search, "hola");
    list->addNewStudyCard(nullptr);
    drainMainLoop();
    // None of the refused additions reached the deck or the library.
    EXPECT_EQ(before, document->deck()->cards().size());
    EXPECT_TRUE(library->calls.empty());

    // In a topic the card goes to the topic's end.
    show();
    // Row 1 of the top level is Verbs. Its list adds the new card after Comer, Beber and
    // Irregular, making four, while the top level keeps its count.
    auto child = openRow(1);
    ASSERT_NE(nullptr, child);
    child->addNewStudyCard(nullptr);
    ASSERT_EQ(4u, verbs->cards()->size());
    EXPECT_TRUE(verbs->cards()->back()->isStudyCard());
    EXPECT_EQ(before, document->deck()->cards().size());
}

// The user's road through the app's own storyboard: every toolbar item, the
// move, the tapped card and the setup row of the spaced-repetition grouping
// open their screens, and nothing stops.
TEST_F(CardListCommandsTest, EveryCommandOpensItsScreenFromTheAppsStoryboard) {
    show();
    // Finds a toolbar item by its tag; null when the current toolbar has none.
    auto toolbarItem = [&](std::int64_t tag) -> std::shared_ptr<BarButtonItem> {
        for (const auto& item : navigation->toolbar()->items())
            if (item->tag() == tag) return item;
        return nullptr;
    };
    // Each screen is closed without animation, and the test makes sure nothing is left presented
    // before it opens the next one.
    auto closePresented = [&] {
        list->dismissViewController(false);
        advance(0.5);
        ASSERT_EQ(nullptr, list->presentedViewController());
    };

    ASSERT_TRUE(UIDriver::tap(*toolbarItem(CardListTableViewController::kMultipleChoiceItemTag)));
    advance(0.5);
    auto test = presented<MultipleChoicePageViewController>(*list);
    ASSERT_NE(nullptr, test);
    // All five study cards are offered to the test, the one inside the nested topic included.
    EXPECT_EQ(5u, test->normalizedStudyCardsForQuestions().size());
    // The test opens on its start page.
    ASSERT_NE(nullptr, test->startPageViewController());
    // The start page is the only controller on the test's stack when it opens.
    EXPECT_EQ((std::vector<std::shared_ptr<ViewController>>{test->startPageViewController()}), test->viewControllers());
    closePresented();

    ASSERT_TRUE(UIDriver::tap(*toolbarItem(CardListTableViewController::kMemorizeItemTag)));
    advance(0.5);
    EXPECT_NE(nullptr, presented<FIStudyModeViewController>(*list));
    closePresented();

    // Listening and the spaced-repetition groups are pushed onto the list's navigation controller
    // rather than presented, so they are left by popping back to the root.
    ASSERT_TRUE(UIDriver::tap(*toolbarItem(CardListTableViewController::kListenItemTag)));
    advance(0.5);
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<ListenToCardsViewController>(navigation->topViewController()));
    navigation->popToRootViewControllerAnimated(false);
    advance(0.5);

    ASSERT_TRUE(UIDriver::tap(*toolbarItem(CardListTableViewController::kSpacedRepetitionItemTag)));
    advance(0.5);
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<SpacedRepetitionTableViewController>(navigation->topViewController()));
    navigation->popToRootViewControllerAnimated(false);
    advance(0.5);
    ASSERT_EQ(list, navigation->topViewController());

    // In editing mode, tapping row 2 (Adiós) selects it and the toolbar shows the move item. The
    // move first shows an action sheet, then the picker.
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 2}));
    ASSERT_TRUE(UIDriver::tap(*toolbarItem(CardListTableViewController::kMoveItemTag)));
    advance(0.5);
    ASSERT_TRUE(UIDriver::tapAlertAction(*UIDriver::presentedAlert(), "Move Selected Cards"));
    advance(0.5);
    auto picker = presented<TopicPickerTableViewController>(*list);
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ("Moving 1 Item", picker->navigationItem().title());
    closePresented();
    // (The double tap that opens the solo editor: TheEditorShowsTheSelectionOrTheCoverOrABlankPage.)
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));

    // On a phone the tapped card's editor comes on top of the list.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 2}));
    advance(0.5);
    auto shown = navigation->topViewController();
    // In the collapsed split view the editor can come wrapped in its own navigation controller on
    // top of the list's, so that wrapper is opened to reach the editor.
    if (auto detail = std::dynamic_pointer_cast<NavigationController>(shown)) shown = detail->topViewController();
    auto editor = std::dynamic_pointer_cast<EditStudyCardViewController>(shown);
    ASSERT_NE(nullptr, editor);
    ASSERT_NE(nullptr, editor->presentationMode().asCardEditor());
    EXPECT_EQ(adios, editor->presentationMode().asCardEditor()->card);
    navigation->popToRootViewControllerAnimated(false);
    advance(0.5);
    ASSERT_EQ(list, navigation->topViewController());

    // Choosing segment 1 changes the list's grouping; there the last row is the setup row, and
    // tapping it presents the spaced-repetition setup.
    ASSERT_TRUE(list->groupingOptionsControl()->userSelectSegment(1));
    advance(0.5);
    const std::int64_t setupRow = list->tableView()->numberOfRowsInSection(0) - 1;
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, setupRow}));
    advance(0.5);
    EXPECT_NE(nullptr, presented<SpacedRepetitionSetupViewController>(*list));
    closePresented();
}

// The number of questions is the setting capped at the number of study cards. A setting of 0 gives
// 15 when there are 20 cards and 7 when there are 7, so the cap still holds. Setting 20 with 7
// cards asks 7; setting 12 with 20 cards asks 12.
TEST_F(CardListCommandsTest, TheMultipleChoiceTestAsksTheSettingAtMostTheCardCount) {
    struct Case {
        int cards;
        std::int64_t setting;
        std::int64_t asked;
    };
    for (const auto& c : {Case{7, 20, 7}, Case{7, 0, 7}, Case{20, 0, 15}, Case{20, 12, 12}}) {
        SCOPED_TRACE(std::to_string(c.cards) + " cards, setting " + std::to_string(c.setting));
        // Each case starts from a new document named "Spanish", so settings and cards from the
        // case before do not carry over.
        document = makeDocument("Spanish");
        // Half the cards inside a topic: the test finds them there.
        FCCardArray cards = numberedStudyCards(c.cards);
        // The second half moves into a topic: with 7 cards, c.cards / 2 is 3, so Q3 to Q6 go
        // inside "Inner" and Q0 to Q2 stay at the top level.
        FCCardArray inner(cards.begin() + c.cards / 2, cards.end());
        cards.erase(cards.begin() + c.cards / 2, cards.end());
        cards.push_back(topicCard("Inner", 1, inner));
        replaceCards(cards);
        document->userDocumentSettings()->setQuestionsPerMultipleChoiceTest(c.setting);
        show();
        // The multiple choice item is the last one in the normal toolbar.
        auto item = navigation->toolbar()->items().back();
        ASSERT_EQ(CardListTableViewController::kMultipleChoiceItemTag, item->tag());
        ASSERT_TRUE(UIDriver::tap(*item));
        advance(0.5);
        auto test = presented<MultipleChoicePageViewController>(*list);
        ASSERT_NE(nullptr, test);
        EXPECT_EQ(c.asked, test->userDesiredNumberOfQuestions());
        // Questions and answers are both drawn from every study card, those inside the topic
        // included.
        EXPECT_EQ(c.cards, static_cast<int>(test->normalizedStudyCardsForQuestions().size()));
        EXPECT_EQ(test->normalizedStudyCardsForQuestions().size(), test->normalizedStudyCardsForAnswers().size());
        EXPECT_EQ(document, test->document());
        EXPECT_EQ("Spanish", test->headline());
        EXPECT_EQ(std::static_pointer_cast<DeckChangeDelegate>(list), test->deckChangeDelegate());
        list->dismissViewController(false);
        drainMainLoop();
    }
}

TEST_F(CardListCommandsTest, StudyingAndListeningTakeTheStudyCardsBelowTheList) {
    show();
    // Memorize is the first toolbar item. It presents study mode full screen with editing allowed
    // and all five study cards.
    ASSERT_TRUE(UIDriver::tap(*navigation->toolbar()->items().front()));
    advance(0.5);
    auto study = presented<FIStudyModeViewController>(*list);
    ASSERT_NE(nullptr, study);
    EXPECT_EQ(ModalPresentationStyle::FullScreen, list->presentedViewController()->modalPresentationStyle());
    EXPECT_EQ(document, study->deckDocument());
    EXPECT_EQ(std::static_pointer_cast<DeckChangeDelegate>(list), study->deckChangeDelegate());
    EXPECT_NE(nullptr, study->studyModeEditingBridge());
    EXPECT_TRUE(study->canEditCards());
    EXPECT_FALSE(study->useCardsAsIsIgnoringStudyDirection());
    EXPECT_EQ(5u, study->originalCardsFromClient().size());
    list->dismissViewController(false);
    advance(0.5);

    // Listening is pushed onto the list's navigation.
    list->listen(nullptr);
    advance(0.5);
    auto listen = std::dynamic_pointer_cast<ListenToCardsViewController>(navigation->topViewController());
    ASSERT_NE(nullptr, listen);
    EXPECT_EQ(5u, listen->cards().size());
    navigation->popViewControllerAnimated(false);
    advance(0.5);

    // A version preview studies without editing; a list without study cards does not study.
    show(document, true);
    list->memorize(nullptr);
    advance(0.5);
    study = presented<FIStudyModeViewController>(*list);
    ASSERT_NE(nullptr, study);
    EXPECT_FALSE(study->canEditCards());
    list->dismissViewController(false);
    advance(0.5);
    // A deck that holds only an empty topic has no study cards, so neither memorize nor multiple
    // choice presents anything.
    replaceCards({topicCard("Empty", 1, {})});
    show();
    list->memorize(nullptr);
    list->multipleChoice(nullptr);
    advance(0.5);
    EXPECT_EQ(nullptr, list->presentedViewController());
}

// The progress is cut, not rounded: 40.9 becomes 40. Zero cards reads "no cards" and one card uses
// the singular.
TEST(CardListSummaryLine, CountsTheStudyCardsAndTheProgressCutToAWholeNumber) {
    struct Case {
        std::int64_t cards;
        double progress;
        const char* line;
    };
    for (const auto& c : {Case{0, 0, "no cards, 0% studied"}, Case{1, 100, "1 card, 100% studied"},
                          Case{12, 40.9, "12 cards, 40% studied"}}) {
        FCDeck deck;
        deck.setStudyCardsCount(c.cards);
        deck.setStudyProgress(c.progress);
        EXPECT_EQ(c.line, CardListTableViewController::deckSummaryLine(deck));
    }
}

TEST_F(CardListCommandsTest, TheEditorShowsTheSelectionOrTheCoverOrABlankPage) {
    document->deck()->setStudyProgress(40);
    show();
    auto editor = std::make_shared<EditStudyCardViewController>();
    std::shared_ptr<CardListPresenter> presenter = list;
    std::shared_ptr<DeckChangeDelegate> delegate = list;

    // With nothing selected, the editor shows a cover card: the deck's title over the same summary
    // line, "5 cards, 40% studied".
    list->configureEditor(*editor);
    ASSERT_EQ(EditStudyCardPresentationMode::Kind::coverCard, editor->presentationMode().kind());
    EXPECT_EQ("Spanish", editor->presentationMode().asCoverCard()->title);
    EXPECT_EQ("5 cards, 40% studied", editor->presentationMode().asCoverCard()->subtitle);
    EXPECT_EQ(presenter, editor->cardListPresenter());
    EXPECT_EQ(delegate, editor->deckChangeDelegate());
    EXPECT_FALSE(editor->isDimmed());

    // Selecting row 2 switches the editor to that card (Adiós at index 2), editable and not in
    // solo mode.
    select({2});
    list->configureEditor(*editor);
    ASSERT_EQ(EditStudyCardPresentationMode::Kind::cardEditor, editor->presentationMode().kind());
    const auto* shown = editor->presentationMode().asCardEditor();
    EXPECT_EQ(adios, shown->card);
    EXPECT_EQ(2, shown->index);
    EXPECT_FALSE(shown->isReadOnly);
    EXPECT_FALSE(shown->isSoloMode);
    EXPECT_EQ(presenter, editor->cardListPresenter());

    // While editing the editor is dimmed; two taps open the row alone.
    list->setEditing(true, false);
    // While the list is editing, the editor is dimmed. A double tap on row 0 (Hola) then presents
    // that card alone, in solo mode.
    list->configureEditor(*editor);
    EXPECT_TRUE(editor->isDimmed());
    ASSERT_TRUE(UIDriver::doubleTapRow(*list->tableView(), IndexPath{0, 0}));
    advance(0.5);
    auto solo = presented<EditStudyCardViewController>(*list);
    ASSERT_NE(nullptr, solo);
    ASSERT_NE(nullptr, solo->presentationMode().asCardEditor());
    EXPECT_EQ(hola, solo->presentationMode().asCardEditor()->card);
    EXPECT_TRUE(solo->presentationMode().asCardEditor()->isSoloMode);
    // Alone it has a way back: Done closes it and the list is shown again.
    auto done = solo->navigationItem().leftBarButtonItem();
    ASSERT_NE(nullptr, done);
    EXPECT_EQ("Done", done->title());
    ASSERT_TRUE(UIDriver::tap(*done));
    advance(0.5);
    EXPECT_EQ(nullptr, list->presentedViewController());
    list->setEditing(false, false);
    advance(0.5);

    // A topic's list: blank, with the list as presenter; a group's: without.
    auto topicList = openRow(1);
    ASSERT_NE(nullptr, topicList);
    topicList->configureEditor(*editor);
    EXPECT_EQ(EditStudyCardPresentationMode::Kind::blank, editor->presentationMode().kind());
    EXPECT_EQ(std::static_pointer_cast<CardListPresenter>(topicList), editor->cardListPresenter());
    navigation->popViewControllerAnimated(false);
    advance(0.5);
    list->applyGrouping(std::make_shared<FCDifficultyGroupingStrategy>());
    auto groupList = openRow(0);
    ASSERT_NE(nullptr, groupList);
    EXPECT_EQ(std::static_pointer_cast<GroupingDelegate>(list), groupList->groupingDelegate());
    EXPECT_TRUE(groupList->useCardsAsIsIgnoringStudyDirection());
    groupList->configureEditor(*editor);
    EXPECT_EQ(EditStudyCardPresentationMode::Kind::blank, editor->presentationMode().kind());
    EXPECT_EQ(nullptr, editor->cardListPresenter());

    // A version preview: "Preview" on the cover, read-only cards.
    show(document, true);
    list->configureEditor(*editor);
    EXPECT_EQ("Preview", editor->presentationMode().asCoverCard()->title);
    EXPECT_TRUE(editor->isReadOnlyVersionPreview());
    select({0});
    list->configureEditor(*editor);
    EXPECT_TRUE(editor->presentationMode().asCardEditor()->isReadOnly);
}

TEST_F(CardListCommandsTest, TheListAnswersTheEditorsQuestions) {
    show();
    CardListPresenter& presenter = *list;
    // card() indexes the top-level rows: 0 is Hola, while 3 (past the three rows) and -1 give
    // null.
    EXPECT_EQ(hola, presenter.card(0));
    EXPECT_EQ(nullptr, presenter.card(3));
    EXPECT_EQ(nullptr, presenter.card(-1));
    presenter.selectRow(2);
    EXPECT_EQ((std::optional<IndexPath>(IndexPath{0, 2})), list->tableView()->indexPathForSelectedRow());
    // Selecting row 7, past the end, changes nothing: row 2 stays selected.
    presenter.selectRow(7);
    EXPECT_EQ((std::optional<IndexPath>(IndexPath{0, 2})), list->tableView()->indexPathForSelectedRow());
    EXPECT_EQ(FCDeck::arrangeCards(document->deck()->cards(), adios), presenter.cardsArranged(adios));
    EXPECT_EQ(document, presenter.document());
    EXPECT_FALSE(presenter.isReadOnlyVersionPreview());
    // Inserting through the presenter adds a topic at index 1 of the deck, and the table shows
    // four rows to match.
    presenter._insertNewTopicCardAtIndex(1);
    ASSERT_EQ(4u, document->deck()->cards().size());
    EXPECT_TRUE(document->deck()->cards()[1]->isTopicCard());
    EXPECT_EQ(4, list->tableView()->numberOfRowsInSection(0));
}

TEST_F(CardListCommandsTest, ThePickerIsTitledWithTheCountOfWhatMovesAndAnchoredAtTheToolbar) {
    auto nouns = topicCard(
        "Nouns", 20, {studyCard("Casa", "House", 21), studyCard("Perro", "Dog", 22), studyCard("Gato", "Cat", 23)});
    auto empty = topicCard("Empty", 24, {});
    replaceCards({hola, nouns, empty, adios});
    show();
    list->setEditing(true, false);
    // Taps the move item, confirms the action sheet and returns the picker, checking that its
    // popover is anchored at the move item rather than at a view. It returns null if no sheet
    // appears.
    auto pick = [&]() -> std::shared_ptr<TopicPickerTableViewController> {
        auto move = navigation->toolbar()->items().back();
        EXPECT_EQ(CardListTableViewController::kMoveItemTag, move->tag());
        EXPECT_TRUE(UIDriver::tap(*move));
        advance(0.5);
        auto sheet = UIDriver::presentedAlert();
        if (!sheet) return nullptr;
        EXPECT_TRUE(UIDriver::tapAlertAction(*sheet, "Move Selected Cards"));
        advance(0.5);
        auto picker = presented<TopicPickerTableViewController>(*list);
        if (picker) {
            auto popover = list->presentedViewController()->popoverPresentationController();
            EXPECT_EQ(move, popover->barButtonItem());
            EXPECT_EQ(nullptr, popover->sourceView());
        }
        return picker;
    };
    // The count includes everything that moves: Hola alone makes 1 item.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 0}));
    auto picker = pick();
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ("Moving 1 Item", picker->navigationItem().title());
    EXPECT_EQ(document->deck()->cards(), picker->cards());
    EXPECT_TRUE(picker->parentTopics().empty());
    EXPECT_EQ(std::static_pointer_cast<TopicPickerTableViewDelegate>(list), picker->delegate().lock());
    list->dismissViewController(false);
    advance(0.5);

    // Tapping Hola again deselects it. Nouns with its three cards plus the empty topic make 1 + 3
    // + 1 = 5 items.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 0}));  // deselects
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 1}));
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 2}));
    picker = pick();
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ("Moving 5 Items", picker->navigationItem().title());
}

TEST_F(CardListCommandsTest, NoTopicMovesIntoItsOwnSubtreeAtAnyDepth) {
    auto deep = topicCard("Deep", 30, {});
    // Deep is nested two levels below Verbs (Verbs, then Irregular, then Deep), and Other is a
    // top-level topic outside that subtree.
    irregular->cards()->push_back(deep);
    auto other = topicCard("Other", 31, {});
    document->deck()->cards().push_back(other);
    show();
    list->setEditing(true, false);
    // With nothing selected, any target is allowed.
    EXPECT_TRUE(list->canMoveSelectedItemsToTopic(verbs));  // nothing selected
    select({1});                                            // Verbs
    struct Case {
        std::shared_ptr<FCTopicCard> target;
        bool allowed;
    };
    // With Verbs selected, Verbs itself and every topic below it, however deep, are refused. Other
    // and the top level (a null target) are allowed.
    for (const auto& c :
         {Case{verbs, false}, Case{irregular, false}, Case{deep, false}, Case{other, true}, Case{nullptr, true}}) {
        SCOPED_TRACE(c.target ? *c.target->title() : std::string("top level"));
        EXPECT_EQ(c.allowed, list->canMoveSelectedItemsToTopic(c.target));
    }
    // A list of targets is refused if any one of them is refused. An empty list is allowed.
    EXPECT_FALSE(list->canMoveSelectedItems({verbs, irregular, deep}));
    EXPECT_TRUE(list->canMoveSelectedItems({other}));
    EXPECT_TRUE(list->canMoveSelectedItems({}));

    // A move into the subtree is refused even when asked for.
    const auto before = placesInTree();
    list->moveSelectedItems(deep);
    EXPECT_EQ(before, placesInTree());
    EXPECT_TRUE(library->calls.empty());
}

TEST_F(CardListCommandsTest, AfterEveryMoveEachCardStandsOnceInTheTree) {
    show();
    // The seven cards of the fixture's deck. After each move, each must still appear exactly once.
    const auto all = placesInTree();
    ASSERT_EQ(7u, all.size());
    auto eachOnce = [&] {
        auto places = placesInTree();
        EXPECT_EQ(all.size(), places.size());
        for (const auto& [card, count] : places) EXPECT_EQ(1, count);
    };
    list->setEditing(true, false);

    // Hola and Adiós go into Verbs, in their order, after its own cards.
    select({0, 2});
    // Hola and Adiós are appended after Verbs' own cards, in their list order. This leaves Verbs
    // as the only top-level row, makes a single library call and marks the document changed.
    list->moveSelectedItems(verbs);
    eachOnce();
    EXPECT_EQ((FCCardArray{verbs}), document->deck()->cards());
    EXPECT_EQ((FCCardArray{comer, beber, irregular, hola, adios}), *verbs->cards());
    EXPECT_EQ((std::vector<std::string>{"move NO"}), library->calls);
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_EQ(1, list->tableView()->numberOfRowsInSection(0));

    // From a topic's list to the deck's top level.
    list->setEditing(false, false);
    // Now row 0 is Verbs, and in its list row 2 is Irregular. A null target moves Irregular to the
    // top level, after Verbs.
    auto child = openRow(0);
    ASSERT_NE(nullptr, child);
    child->setEditing(true, false);
    child->tableView()->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);  // Irregular
    child->moveSelectedItems(nullptr);
    eachOnce();
    EXPECT_EQ((FCCardArray{verbs, irregular}), document->deck()->cards());

    // Search results have no list to take cards from: nothing moves.
    navigation->popViewControllerAnimated(false);
    advance(0.5);
    auto& search = *list->searchBar();
    // The search "ser" shows only Ser. A move from search results does nothing, so Ser stays
    // inside Irregular.
    search.setText(std::string("ser"));
    list->textDidChange(search, "ser");
    ASSERT_EQ((FCCardArray{ser}), list->presentationMode()->cards());
    list->tableView()->setEditing(true, false);
    select({0});
    list->moveSelectedItems(verbs);
    eachOnce();
    EXPECT_EQ((FCCardArray{ser}), *irregular->cards());
}

TEST_F(CardListCommandsTest, BarItemsFollowEditingTheSplitViewAndConflicts) {
    // The normal toolbar: memorize, listen, spaced repetition and multiple choice, with a flexible
    // space between each pair.
    EXPECT_EQ((std::vector<Kind>{Kind::memorize, Kind::flexibleSpace, Kind::listen, Kind::flexibleSpace,
                                 Kind::spacedRepetition, Kind::flexibleSpace, Kind::multipleChoice}),
              CardListTableViewController::toolbarItemKinds(false, false, false));
    show();
    auto toolbarTags = [&] {
        std::vector<std::int64_t> tags;
        for (const auto& item : navigation->toolbar()->items()) tags.push_back(item->tag());
        return tags;
    };
    using T = CardListTableViewController;
    const std::int64_t space = T::kFlexibleSpaceItemTag;
    EXPECT_EQ((std::vector<std::int64_t>{T::kMemorizeItemTag, space, T::kListenItemTag, space,
                                         T::kSpacedRepetitionItemTag, space, T::kMultipleChoiceItemTag}),
              toolbarTags());
    EXPECT_FALSE(navigation->isToolbarHidden());
    EXPECT_EQ((std::vector<Kind>{Kind::closeDeck}), list->leftBarItemKinds());
    EXPECT_EQ((std::vector<Kind>{Kind::edit, Kind::share, Kind::addStudyCard, Kind::addTopicCard}),
              list->rightBarItemKinds());
    EXPECT_EQ(list->editButtonItem(), list->navigationItem().rightBarButtonItems().front());

    // A version conflict adds its warning item, with a space, just before multiple choice.
    document->setDocumentState(DocumentStateInConflict);
    drainMainLoop();
    EXPECT_EQ(
        (std::vector<std::int64_t>{T::kMemorizeItemTag, space, T::kListenItemTag, space, T::kSpacedRepetitionItemTag,
                                   space, T::kVersionConflictItemTag, space, T::kMultipleChoiceItemTag}),
        toolbarTags());

    // Editing replaces the toolbar with delete, clear stats and move, leaves only the edit item on
    // the right and clears the left side.
    list->setEditing(true, false);
    EXPECT_EQ((std::vector<std::int64_t>{T::kDeleteItemTag, space, T::kClearStatsItemTag, space, T::kMoveItemTag}),
              toolbarTags());
    EXPECT_EQ((std::vector<Kind>{Kind::edit}), list->rightBarItemKinds());
    EXPECT_TRUE(list->leftBarItemKinds().empty());
    list->setEditing(false, false);

    // Beside an expanded detail pane the editor has memorize and multiple
    // choice; the list keeps listening and the spaced-repetition groups.
    auto hook = CardListDetailEditor::deckSplitView();
    hook.isSplitViewExpanded = [](CardListTableViewController&) { return true; };
    installCardListDetailEditor(hook);
    list->rebuildNavigationItemsAndToolbar(false);
    EXPECT_EQ((std::vector<std::int64_t>{T::kListenItemTag, space, T::kVersionConflictItemTag, space,
                                         T::kSpacedRepetitionItemTag}),
              toolbarTags());
    EXPECT_EQ((std::vector<Kind>{Kind::edit}), list->rightBarItemKinds());
    document->setDocumentState(DocumentStateNormal);
    drainMainLoop();
    EXPECT_EQ((std::vector<std::int64_t>{T::kListenItemTag, space, T::kSpacedRepetitionItemTag}), toolbarTags());
    EXPECT_FALSE(navigation->isToolbarHidden());
    installCardListDetailEditor(CardListDetailEditor::deckSplitView());

    // Title editing offers only its cancel item.
    ASSERT_TRUE(list->titleTextField()->becomeFirstResponder());
    EXPECT_EQ((std::vector<Kind>{Kind::cancelEditingTitle}), list->rightBarItemKinds());
    ASSERT_TRUE(UIDriver::tap(*list->navigationItem().rightBarButtonItems().front()));
    advance(0.5);
    EXPECT_FALSE(list->titleTextField()->isEditing());

    // A topic's list has the back button; a version preview hides the toolbar.
    auto child = openRow(1);
    ASSERT_NE(nullptr, child);
    // A topic's list puts nothing on its left side, leaving room for the back button.
    EXPECT_TRUE(child->leftBarItemKinds().empty());
    show(document, true);
    EXPECT_TRUE(navigation->isToolbarHidden());
    EXPECT_EQ((std::vector<Kind>{Kind::edit}), list->rightBarItemKinds());
}

TEST_F(CardListCommandsTest, NoSegueStartsWhileEditing) {
    show();
    list->setEditing(true, false);
    // While editing, the segue to a topic's list is refused, so tapping the Verbs row leaves the
    // list on top. The segue is allowed again once editing ends.
    EXPECT_FALSE(list->shouldPerformSegueWithIdentifier("ShowPartialCardListSegue", nullptr));
    UIDriver::tapRow(*list->tableView(), IndexPath{0, 1});
    advance(0.5);
    EXPECT_EQ(list, navigation->topViewController());
    list->setEditing(false, false);
    EXPECT_TRUE(list->shouldPerformSegueWithIdentifier("ShowPartialCardListSegue", nullptr));
}

TEST_F(CardListCommandsTest, TheConflictWarningShowsTheVersionsThroughTheDocumentsDelegate) {
    auto delegate = std::make_shared<RecordingDocumentDelegate>();
    document->setDelegate(delegate);
    show();
    document->setDocumentState(DocumentStateInConflict);
    drainMainLoop();
    std::shared_ptr<BarButtonItem> conflict;
    for (const auto& item : navigation->toolbar()->items())
        if (item->tag() == CardListTableViewController::kVersionConflictItemTag) conflict = item;
    ASSERT_NE(nullptr, conflict);
    ASSERT_TRUE(UIDriver::tap(*conflict));
    advance(0.5);
    auto alert = UIDriver::presentedAlert();
    // The conflict alert has a single action. Nothing is reopened until that action is tapped, and
    // then the document is handed to its delegate exactly once.
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Modifications Across Devices Are Not In Sync", alert->title());
    EXPECT_EQ("Multiple versions of this deck exist.", alert->message());
    ASSERT_EQ(1u, alert->actions().size());
    EXPECT_TRUE(delegate->reopened.empty());
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Show Versions"));
    advance(0.5);
    ASSERT_EQ(1u, delegate->reopened.size());
    EXPECT_EQ(document, delegate->reopened[0]);
}

TEST_F(CardListCommandsTest, SharingOffersTheDeckFileWithTheUploadActivity) {
    show();
    std::shared_ptr<BarButtonItem> share;
    // The share item is the one with the system Action style among the right bar items.
    for (const auto& item : list->navigationItem().rightBarButtonItems())
        if (item->systemItem() == BarButtonSystemItem::Action) share = item;
    ASSERT_NE(nullptr, share);
    ASSERT_TRUE(UIDriver::tap(*share));
    advance(0.5);
    const auto& offers = ActivityViewController::recordedOffers();
    ASSERT_EQ(1u, offers.size());
    // The sheet offers the deck file's URL as text, lists the upload activity first, and is
    // anchored at the share item.
    EXPECT_EQ(std::vector<Value>{Value(document->fileURL().absoluteString())}, offers[0].activityItems);
    EXPECT_EQ(CardListTableViewController::kUploadAndCopyLinkActivityType, offers[0].offeredActivityTypes.front());
    EXPECT_EQ(share, offers[0].anchorBarButtonItem);
    // Choosing the upload shows its wizard in the sheet's place.
    auto sheet = std::dynamic_pointer_cast<ActivityViewController>(list->presentedViewController());
    ASSERT_NE(nullptr, sheet);
    // Choosing Mail returns false. Choosing the upload activity succeeds and presents the upload
    // wizard in place of the sheet.
    EXPECT_FALSE(sheet->chooseActivity(ActivityType::kMail));
    ASSERT_TRUE(sheet->chooseActivity(CardListTableViewController::kUploadAndCopyLinkActivityType));
    advance(0.5);
    EXPECT_NE(nullptr,
              std::dynamic_pointer_cast<UploadAndCopyLinkStepsViewController>(list->presentedViewController()));
    list->dismissViewController(false);
    advance(0.5);

    // An old-format deck is not shared.
    auto legacy = std::make_shared<FILegacyDeckDocument>(URL::fileURLWithPath(folder.file("Old.studydeck")));
    legacy->setDeck(document->deck());
    show(legacy);
    list->_shareDocument(share);
    advance(0.5);
    // An old-format deck adds no new offer, so the count stays at the one from before, and nothing
    // is presented.
    EXPECT_EQ(1u, ActivityViewController::recordedOffers().size());
    EXPECT_EQ(nullptr, list->presentedViewController());
}

TEST_F(CardListCommandsTest, TheSpacedRepetitionScreensGetTheDeckAndItsIntervals) {
    document->userDocumentSettings()->setSpacedRepetitionBoxIntervalsWithIntervals(
        std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7});
    show();
    list->performSegueWithIdentifier("SpacedRepetitionSegue", nullptr);
    advance(0.5);
    auto groups = std::dynamic_pointer_cast<SpacedRepetitionTableViewController>(navigation->topViewController());
    ASSERT_NE(nullptr, groups);
    // The groups screen gets the same topics that makeTopics() builds from the deck's cards.
    EXPECT_EQ(SpacedRepetitionTableViewController::makeTopics(document->deck()->cards()).size(),
              groups->topics().size());
    navigation->popViewControllerAnimated(false);
    advance(0.5);

    // The setup row of the spaced-repetition grouping opens the setup.
    list->applyGrouping(list->makeSpacedRepetitionStrategy());
    // With the spaced-repetition grouping applied, the last row is the setup row.
    const std::int64_t setupRow = list->tableView()->numberOfRowsInSection(0) - 1;
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, setupRow}));
    advance(0.5);
    auto setup = presented<SpacedRepetitionSetupViewController>(*list);
    ASSERT_NE(nullptr, setup);
    EXPECT_EQ((std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7})),
              setup->initialBoxIntervals());
    // The setup starts with the document's seven intervals. Its change handler writes the new
    // intervals back into the document's settings, and the list stays grouped by top-level cards.
    ASSERT_TRUE(setup->didChangeSettingsHandler());
    setup->didChangeSettingsHandler()(std::vector<std::int64_t>{2, 4, 8, 16, 32, 64, 100});
    EXPECT_EQ((std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{2, 4, 8, 16, 32, 64, 100})),
              document->userDocumentSettings()->spacedRepetitionBoxIntervals());
    EXPECT_EQ(PresentationMode::Tag::groupForTopLevelCards, list->presentationMode()->tag());
}

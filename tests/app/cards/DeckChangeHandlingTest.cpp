/*
 * Checks how a card list passes deck changes on. A list that reports a change reloads its own row
 * and marks its document. It forwards a report to the library delegate, which is recorded as
 * strings in library->calls and carries NO for the change count. In a chain of opened topic lists,
 * each ancestor's count row is reloaded. Other tests cover the image inventory, which runs on a
 * later main-loop turn and removes only attachments no card refers to, deletes that let go of
 * images, and the selection kept beside an expanded detail pane.
 */
#include "app/cards/CardListTestSupport.h"

#include <thread>

#include "model/FCReversedStudyCard.h"
#include "model/TWLogger.h"
#include "platform/analytics/Analytics.h"

using namespace memorant_test;

namespace {

using Tag = PresentationMode::Tag;

// Returns the count label's text in the given row of section 0. A missing cell or label returns a
// marker string, so a failing comparison shows which lookup failed. A label with no text reads as
// empty.
std::string countLabelText(CardListTableViewController& list, std::int64_t row) {
    auto cell = list.tableView()->cellForRowAtIndexPath(IndexPath{0, row});
    if (!cell) return "no cell";
    auto* label = dynamic_cast<Label*>(cell->contentView()->viewWithTag(CardListTableViewController::kCountLabelTag));
    return label ? label->text().value_or("") : "no label";
}

// Keeps only the Reload entries of the table's recorded row animations, so other kinds of update
// recorded alongside do not change the counts the tests assert.
std::vector<TableViewRowUpdate> reloads(TableView& table) {
    std::vector<TableViewRowUpdate> found;
    for (const auto& update : table.recordedRowAnimations())
        if (update.kind == TableViewRowUpdate::Kind::Reload) found.push_back(update);
    return found;
}

// The attachment as stored once the file accesses asked for so far are
// done (read off the main thread, as the document wants it).
std::optional<Data> attachment(FIFlashcardsDocument& document, const char* name) {
    std::optional<Data> data;
    // The read runs on a separate thread that is joined at once, which keeps it off the main
    // thread while the caller still waits for the result. The tests expect nullopt when no
    // attachment has the name.
    std::thread reader([&] { data = document.dataForAttachmentWithName(std::string(name)); });
    reader.join();
    return data;
}

// Counts lines in the shared logger's backlog that contain the text. Comparing with a count taken
// earlier, as the inventory test does, ignores lines logged before the action.
int backlogLinesContaining(const std::string& text) {
    const auto backlog = TWLogger::sharedInstance().messageBacklog();
    return static_cast<int>(std::count_if(
        backlog.begin(), backlog.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

}  // namespace

// Three lists: the deck, the topic "Verbs" and its topic "Irregular".
class DeckChangeChainTest : public CardListTest {
protected:
    // Row 1 of the deck opens the Verbs list and row 2 of that list opens Irregular. The assertion
    // confirms the chain reached the right topic before any test relies on it.
    void SetUp() override {
        CardListTest::SetUp();
        show();
        verbsList = openRow(1);
        irregularList = openRow(2);
        ASSERT_EQ(irregular, irregularList->presentationMode()->topicCard());
    }
    // Both are kept for the whole test so ancestor lists can be checked after the innermost one
    // reports.
    std::shared_ptr<CardListTableViewController> verbsList, irregularList;
};

TEST_F(DeckChangeChainTest, ARatingTellsTheDocumentOnceAndTheAncestorsWithNo) {
    // The rating is changed first so the report carries a real change. Recorded animations are
    // then cleared so only the reload caused by this report is counted.
    ser->updateLeitnerRating(1);
    irregularList->tableView()->clearRecordedRowAnimations();
    // With true, the document's statistics report count goes to 1 and the library receives the
    // report with NO.
    irregularList->didChangeStudyStatisticsForCard(ser, true);
    EXPECT_EQ(1, document->statsReports);
    EXPECT_EQ((std::vector<std::string>{"stats NO"}), library->calls);
    const auto rows = reloads(*irregularList->tableView());
    ASSERT_EQ(1u, rows.size());
    // Row 0 of Irregular holds ser, and its row is reloaded with the Automatic animation.
    EXPECT_EQ((TableViewRowUpdate{
                  TableViewRowUpdate::Kind::Reload, {IndexPath{0, 0}}, TableViewRowAnimation::Automatic, true}),
              rows[0]);
    // Lists that are not grouped have nothing to regroup.
    EXPECT_FALSE(verbsList->needsGroupContentsUpdate());

    // A report that comes without updateChangeCount tells no document.
    irregularList->didChangeStudyStatisticsForCard(ser, false);
    // With false the document is not told again, but the library still receives a second call.
    EXPECT_EQ(1, document->statsReports);
    EXPECT_EQ(2u, library->calls.size());
}

TEST_F(DeckChangeChainTest, AddingACardReloadsEveryAncestor) {
    // Before the add, the deck's Verbs row counts 3 cards and the Verbs list's Irregular row
    // counts 1.
    EXPECT_EQ("3", countLabelText(*list, 1));
    EXPECT_EQ("1", countLabelText(*verbsList, 2));
    // The card goes straight into the topic's array, and then the list is told with both flags
    // true.
    irregular->cards()->push_back(studyCard("Ir", "To go", 9));
    irregularList->didAddOrRemoveCardsWithUpdateChangeCount(true, true);
    // Irregular now has two rows, and each ancestor's count rises by one: 1 to 2, and 3 to 4.
    EXPECT_EQ(2, irregularList->tableView()->numberOfRowsInSection(0));
    EXPECT_EQ("2", countLabelText(*verbsList, 2));
    EXPECT_EQ("4", countLabelText(*list, 1));
    // The library gets a single report, NO for the first flag and YES for the second.
    EXPECT_EQ((std::vector<std::string>{"addOrRemove NO YES"}), library->calls);
    // The deck counts 6 study cards and adios's sequence number equals that count. In the delete
    // test both become 4.
    EXPECT_EQ(6, document->deck()->studyCardsCount());
    EXPECT_EQ(6, adios->sequenceNumber());
}

TEST_F(DeckChangeChainTest, MovesAndMultipleStatisticsArePassedOnWithNo) {
    // Moves and multi-card statistics reports reach the library with NO, and the multi-card report
    // counts once on the document.
    irregularList->didMoveCardsWithUpdateChangeCount(true);
    irregularList->didChangeStudyStatisticsForMultipleCardsWithUpdateChangeCount(true);
    EXPECT_EQ(1, document->multipleStatsReports);
    EXPECT_EQ((std::vector<std::string>{"move NO", "multipleStats NO"}), library->calls);
    // Reordering sends nothing to the library. Deleting, renaming and asking about a free name are
    // forwarded with their file names.
    irregularList->didReorderCards();
    irregularList->deleteDeckAtURL(URL::fileURLWithPath("/decks/Spanish.flashcards"));
    irregularList->didChangeDocumentTitle(URL::fileURLWithPath("/decks/A.flashcards"),
                                          URL::fileURLWithPath("/decks/B.flashcards"));
    EXPECT_TRUE(irregularList->isFileNameAvailableForNewDocument("C.flashcards", URL::fileURLWithPath("/decks")));
    EXPECT_EQ((std::vector<std::string>{"move NO", "multipleStats NO", "delete Spanish.flashcards",
                                        "title A.flashcards B.flashcards", "available? C.flashcards"}),
              library->calls);
    // Without the library there is no one to say a name is free.
    list->setDeckChangeDelegate({});
    // Clearing the delegate on the top-level list is enough for the nested list to answer false,
    // and no call is recorded.
    EXPECT_FALSE(irregularList->isFileNameAvailableForNewDocument("C.flashcards", URL::fileURLWithPath("/decks")));
    EXPECT_EQ(5u, library->calls.size());
}

TEST_F(CardListTest, AReversedCardReloadsTheRowOfItsOriginal) {
    show();
    auto table = list->tableView();
    table->clearRecordedRowAnimations();
    // The reversed card wraps adios, so its reload lands on adios's row, index 2 of section 0, and
    // the reverse rating is what changes.
    auto reversed = std::make_shared<FCReversedStudyCard>(adios);
    adios->updateReverseLeitnerRating(1);
    list->didChangeStudyStatisticsForCard(reversed, true);
    const auto rows = reloads(*table);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ((std::vector<IndexPath>{IndexPath{0, 2}}), rows[0].indexPaths);
    EXPECT_EQ(1, document->statsReports);
    EXPECT_EQ((std::vector<std::string>{"stats NO"}), library->calls);

    // While grouped the groups are rebuilt when the list appears again.
    ASSERT_TRUE(list->groupingOptionsControl()->userSelectSegment(2));
    // Once grouped by segment 2, even a report with false sets needsGroupContentsUpdate.
    // viewWillAppear clears the flag, and the list stays grouped.
    list->didChangeStudyStatisticsForCard(hola, false);
    EXPECT_TRUE(list->needsGroupContentsUpdate());
    list->viewWillAppear(false);
    EXPECT_FALSE(list->needsGroupContentsUpdate());
    EXPECT_EQ(Tag::groupForTopLevelCards, list->presentationMode()->tag());
}

TEST_F(CardListTest, AChangedCardReloadsItsRowAndMarksTheDocumentWithoutPassingItOn) {
    // Two plain view controllers act as the detail-pane editor and a second editor. The hook
    // counts how often the list reconfigures the detail editor.
    std::shared_ptr<ViewController> detailEditor = std::make_shared<ViewController>();
    std::shared_ptr<ViewController> modalEditor = std::make_shared<ViewController>();
    int configured = 0;
    CardListDetailEditor hook;
    hook.editorInDetailPane = [&](CardListTableViewController&) { return detailEditor; };
    hook.isCardEditor = [&](const ViewController& c) { return &c == detailEditor.get() || &c == modalEditor.get(); };
    hook.mode = [](ViewController&) { return CardListDetailEditor::Mode::cardEditor; };
    hook.configureEditor = [&](CardListTableViewController&, ViewController&) { ++configured; };
    installCardListDetailEditor(hook);
    show();
    auto table = list->tableView();
    table->clearRecordedRowAnimations();
    hola->setTop(std::string("Buenos dias"));
    // The change comes from the detail editor itself. The row reloads with no animation, the
    // document is marked, and nothing is sent to the library.
    list->didChangeCard(hola, detailEditor);
    const auto rows = reloads(*table);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(
        (TableViewRowUpdate{TableViewRowUpdate::Kind::Reload, {IndexPath{0, 0}}, TableViewRowAnimation::None, true}),
        rows[0]);
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_TRUE(library->calls.empty());
    // The detail editor reported it itself: nothing to refresh.
    EXPECT_EQ(0, configured);
    // A card edited in another editor (the study screen's) refreshes the detail pane.
    list->didChangeCard(ser, modalEditor);
    // A change from the other editor makes the list configure the detail editor once.
    EXPECT_EQ(1, configured);
    EXPECT_EQ(1u, reloads(*table).size());  // not a presented card
}

TEST_F(CardListTest, TheImageInventoryRunsLaterAndRemovesOnlyUnusedImages) {
    // hola shows used.png, and three attachments are stored, one differing from the used name only
    // in case.
    hola->setTop(std::string("<img src=\"card-attachment://used.png\">"));
    for (const char* name : {"used.png", "gone.png", "Used.png"})
        document->addNewAttachmentWithData(dataFromString(name), std::string(name));
    ASSERT_TRUE(attachment(*document, "Used.png"));  // after the writes
    drainMainLoop();
    // Clearing the change count makes hasUnsavedChanges false, so a later true can come only from
    // the inventory.
    document->updateChangeCount(DocumentChangeKind::Cleared);
    show();
    // Analytics is emptied and the removal-line count taken so earlier events and log lines are
    // not counted.
    Analytics::shared().clear();
    const int before = backlogLinesContaining("Removed deleted image: ");
    list->runInventoryForImagesAndDeleteIfUnused({"used.png"});
    // No event yet: the inventory only runs once drainMainLoop lets a later main-loop turn happen.
    EXPECT_TRUE(Analytics::shared().events().empty());
    drainMainLoop();
    auto events = Analytics::shared().events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("ImageInventory", events[0].name);
    // Every candidate still used: nothing removed, no change counted.
    EXPECT_EQ(before, backlogLinesContaining("Removed deleted image: "));
    EXPECT_FALSE(document->hasUnsavedChanges());

    // gone.png is unused and Used.png matches a used name only by case, so both are removed. The
    // match is case-sensitive.
    list->runInventoryForImagesAndDeleteIfUnused({"gone.png", "used.png", "Used.png"});
    drainMainLoop();
    EXPECT_EQ(1, backlogLinesContaining("Removed deleted image: gone.png"));
    EXPECT_EQ(1, backlogLinesContaining("Removed deleted image: Used.png"));
    EXPECT_EQ(0, backlogLinesContaining("Removed deleted image: used.png"));
    EXPECT_EQ(std::nullopt, attachment(*document, "gone.png"));
    EXPECT_EQ(std::nullopt, attachment(*document, "Used.png"));
    EXPECT_NE(std::nullopt, attachment(*document, "used.png"));
    // The removals mark the document changed, and each run logs one ImageInventory event, two in
    // all.
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_EQ(2u, Analytics::shared().events().size());
}

// A delete takes the deck's image inventory only for the images the deleted
// cards showed: an image another card still shows stays.
TEST_F(CardListTest, DeletingCardsLetsGoOfTheImagesNoCardShowsAnyMore) {
    hola->setTop(std::string("<img src=\"card-attachment://solo.png\"><img src=\"card-attachment://shared.png\">"));
    adios->setTop(std::string("<img src=\"card-attachment://shared.png\">"));
    for (const char* name : {"solo.png", "shared.png"})
        document->addNewAttachmentWithData(dataFromString(name), std::string(name));
    ASSERT_TRUE(attachment(*document, "shared.png"));  // after the writes
    drainMainLoop();
    show();
    list->setEditing(true, false);
    auto table = list->tableView();
    // Row 0 must be hola so that tapping it selects the card to delete.
    ASSERT_EQ(hola, list->presentationMode()->cards()[0]);
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 0}));
    // Deleting hola lets go of solo.png but keeps shared.png, which adios still shows. Study cards
    // drop to 4.
    list->deleteSelectedCards();
    drainMainLoop();
    EXPECT_EQ((FCCardArray{verbs, adios}), document->deck()->cards());
    EXPECT_EQ(std::nullopt, attachment(*document, "solo.png"));
    EXPECT_NE(std::nullopt, attachment(*document, "shared.png"));
    EXPECT_EQ(4, document->deck()->studyCardsCount());
    EXPECT_EQ(4, adios->sequenceNumber());

    // After the first delete the deck is verbs then adios, so row 1 is adios. Deleting it frees
    // shared.png.
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 1}));
    list->deleteSelectedCards();
    drainMainLoop();
    EXPECT_EQ((FCCardArray{verbs}), document->deck()->cards());
    EXPECT_EQ(std::nullopt, attachment(*document, "shared.png"));
    EXPECT_EQ(3, document->deck()->studyCardsCount());
    EXPECT_TRUE(document->hasUnsavedChanges());
}

TEST_F(CardListTest, ANewImageIsStoredAndItsCardTreatedAsChanged) {
    show();
    auto table = list->tableView();
    table->clearRecordedRowAnimations();
    // Adding an image for adios stores it, marks the document and reloads adios's row 2, without
    // any library report.
    list->addNewImageAttachmentWithName("new.png", dataFromString("png"), adios);
    EXPECT_TRUE(document->hasUnsavedChanges());
    const auto rows = reloads(*table);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ((std::vector<IndexPath>{IndexPath{0, 2}}), rows[0].indexPaths);
    EXPECT_TRUE(library->calls.empty());
}

TEST_F(CardListTest, BesideAnExpandedDetailPaneOnlyATopicSelectionIsCleared) {
    CardListDetailEditor hook;
    hook.isSplitViewExpanded = [](CardListTableViewController&) { return true; };
    installCardListDetailEditor(hook);
    show();
    auto table = list->tableView();
    // With the split view expanded, a selected card row stays selected through viewWillAppear,
    // while a selected topic row is cleared.
    table->selectRowAtIndexPath(IndexPath{0, 0}, false, TableViewScrollPosition::None);
    list->viewWillAppear(false);
    EXPECT_FALSE(list->clearsSelectionOnViewWillAppear());
    EXPECT_EQ(IndexPath({0, 0}), table->indexPathForSelectedRow());
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    list->viewWillAppear(false);
    EXPECT_TRUE(list->clearsSelectionOnViewWillAppear());
    // Without a split view (or collapsed) the selection always goes.
    installCardListDetailEditor({});
    list->viewWillAppear(false);
    EXPECT_TRUE(list->clearsSelectionOnViewWillAppear());
}

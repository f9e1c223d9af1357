/*
 * Exercises the card list's table through the shared CardListTest fixture: the rating colour
 * scale, the look of study, topic and group rows, the answer to an out-of-range row, the filler
 * footer, and edit mode with its toolbar sheets, deleting, clearing statistics, moving rows and
 * double taps. The helpers in the anonymous namespace pull cells, tagged labels, drawer
 * constraints, toolbar items and sheet titles out of the view tree, so each test reads as a list
 * of expectations. Most tests first call show(), then drive the list with UIDriver taps and let
 * animations and timers run with advance(). They also check what the document and the library were
 * told.
 */
#include "app/cards/CardListTestSupport.h"

#include "app/cards/DoubleRatingsHistoryView.h"
#include "app/cards/EmtpyTableViewImpersonatorView.h"
#include "app/views/ColorAdditions.h"
#include "app/views/FICardEntryView.h"
#include "app/views/FITableViewCellWithDrawer.h"
#include "app/views/TableViewCellWithProgress.h"
#include "model/TWLogger.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/views/LayoutConstraint.h"

using namespace memorant_test;

namespace {

// Only for literals that parse as colours: the optional from twColorFromHexString is dereferenced
// as it comes.
Color hex(const char* digits) {
    return *twColorFromHexString(std::string(digits));
}

// Always asks section 0, the only section this list fills with cards.
std::shared_ptr<TableViewCell> cellAt(CardListTableViewController& list, std::int64_t row) {
    return list.tableView()->cellForRowAtIndexPath(IndexPath{0, row});
}

// Gives nullptr when no view carries the tag or that view is not a Label; the group test relies on
// this to check that a cell has no subtitle label.
Label* labelWithTag(TableViewCell& cell, std::int64_t tag) {
    return dynamic_cast<Label*>(cell.contentView()->viewWithTag(tag));
}

// Keeps only the active height constraints on the top history view. When a card gains reverse
// ratings, the half-height constraint has to replace the full-height one; if both stayed active,
// the count here would be two.
std::vector<std::shared_ptr<LayoutConstraint>> activeHeightConstraintsOf(DoubleRatingsHistoryView& drawer) {
    std::vector<std::shared_ptr<LayoutConstraint>> found;
    for (const auto& constraint : drawer.constraints())
        if (constraint->firstItem() == drawer.topRatingsHistoryView() &&
            constraint->firstAttribute() == LayoutAttribute::Height && constraint->isActive())
            found.push_back(constraint);
    return found;
}

// Returns the first toolbar item with the tag, or nullptr when there is none.
std::shared_ptr<BarButtonItem> toolbarItemWithTag(NavigationController& navigation, std::int64_t tag) {
    for (const auto& item : navigation.toolbar()->items())
        if (item->tag() == tag) return item;
    return nullptr;
}

// Appends " (disabled)" to each disabled action's title and turns a missing title into an empty
// one. One vector comparison then checks the actions' order, their titles and which of them can be
// chosen.
std::vector<std::string> actionTitles(const AlertController& alert) {
    std::vector<std::string> titles;
    for (const auto& action : alert.actions())
        titles.push_back(action->title().value_or("") + (action->isEnabled() ? "" : " (disabled)"));
    return titles;
}

}  // namespace

// Ratings run from -100 to 100: -50 lands halfway between red and yellow and 50 halfway between
// yellow and green. Exactly 0 gives the background colour, not yellow, so an unrated card shows no
// colour.
TEST(CardListRatingColor, RunsFromRedOverYellowToGreenAndIsNoneAtZero) {
    const Color red = hex("FF0000"), yellow = hex("FFCC00"), green = hex("2db507");
    EXPECT_TRUE(colorNear(CardListTableViewController::progressColor(0.0), Color::systemBackgroundColor()));
    EXPECT_TRUE(colorNear(CardListTableViewController::progressColor(-100.0), red));
    EXPECT_TRUE(colorNear(CardListTableViewController::progressColor(-50.0), twColorByInterpolating(0.5, red, yellow)));
    EXPECT_TRUE(
        colorNear(CardListTableViewController::progressColor(50.0), twColorByInterpolating(0.5, yellow, green)));
    EXPECT_TRUE(colorNear(CardListTableViewController::progressColor(100.0), green));
    // Beyond the scale the ends hold.
    EXPECT_TRUE(colorNear(CardListTableViewController::progressColor(250.0), green));
}

TEST_F(CardListTest, StudyCardRowsShowTheSidesTheNumberAndOneOrTwoHistories) {
    // Its bottom is markup with no text, so both sides count as empty. It is pushed straight into
    // the deck, which is why the sequence numbers are updated by hand before the list shows it.
    auto empty = studyCard("", "<p></p>", 8);
    document->deck()->cards().push_back(empty);
    document->deck()->updateCardSequenceNumbers();
    // A single forward rating: the drawer shows only the top history, at full height.
    hola->updateLeitnerRating(1);
    show();
    auto cell = std::dynamic_pointer_cast<FITableViewCellWithDrawer>(cellAt(*list, 0));
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(CardListTableViewController::kStudyCardCellIdentifier, cell->reuseIdentifier());
    EXPECT_EQ(4, cell->drawerViewPeekWidth());
    auto entry = std::dynamic_pointer_cast<FICardEntryView>(cell->customContentView());
    auto drawer = std::dynamic_pointer_cast<DoubleRatingsHistoryView>(cell->drawerView());
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(nullptr, drawer);
    EXPECT_EQ("Hola", entry->questionLabel()->text());
    EXPECT_EQ("Hello", entry->answerLabel()->text());
    // Hola is the deck's first study card.
    EXPECT_EQ("1", entry->cardNumberLabel()->text());
    EXPECT_EQ("\xE2\x9C\x93", drawer->topRatingsHistoryView()->ratingsHistoryLabel()->text());
    // A multiplier of 1 gives the whole drawer height to the forward history while there are no
    // reverse ratings.
    EXPECT_DOUBLE_EQ(1.0, drawer->topViewHeightConstraint()->multiplier());
    EXPECT_EQ(16, cell->separatorInset()->left);

    // One reverse rating: two rows of half height each.
    hola->updateReverseLeitnerRating(2);
    // The list must be told about the new statistics to rebuild the row; the cell and drawer are
    // fetched again because the reload can hand out a new cell.
    list->didChangeStudyStatisticsForCard(hola, false);
    cell = std::dynamic_pointer_cast<FITableViewCellWithDrawer>(cellAt(*list, 0));
    drawer = std::dynamic_pointer_cast<DoubleRatingsHistoryView>(cell->drawerView());
    EXPECT_DOUBLE_EQ(0.5, drawer->topViewHeightConstraint()->multiplier());
    EXPECT_EQ("\xE2\x9C\x97", drawer->bottomRatingsHistoryView()->ratingsHistoryLabel()->text());
    // Exactly one active height constraint means the half-height one took the place of the
    // full-height one.
    EXPECT_EQ(1u, activeHeightConstraintsOf(*drawer).size());

    // A card without text shows the placeholders in the secondary colour.
    auto emptyCell = std::dynamic_pointer_cast<FITableViewCellWithDrawer>(cellAt(*list, 3));
    ASSERT_NE(nullptr, emptyCell);
    auto emptyEntry = std::dynamic_pointer_cast<FICardEntryView>(emptyCell->customContentView());
    EXPECT_EQ("Question", emptyEntry->questionLabel()->text());
    EXPECT_EQ("Answer", emptyEntry->answerLabel()->text());
    EXPECT_TRUE(colorNear(emptyEntry->answerLabel()->textColor(), Color::secondaryLabelColor()));
    // The count is 6: hola is 1, the three study cards in the topic take 2 to 4, adios is 5, and
    // this card, added last, is 6.
    EXPECT_EQ("6", emptyEntry->cardNumberLabel()->text());
}

TEST_F(CardListTest, ARatedRowsStripShowsItsRatingAndItsDrawerShowsTheHistoryWhenDraggedOpen) {
    hola->updateLeitnerRating(2);
    show();
    auto cell = std::dynamic_pointer_cast<FITableViewCellWithDrawer>(cellAt(*list, 0));
    ASSERT_NE(nullptr, cell);
    auto drawer = std::dynamic_pointer_cast<DoubleRatingsHistoryView>(cell->drawerView());
    // The colour must differ from the background; otherwise the strip check below could not tell a
    // rated row from an unrated one.
    const Color rating = CardListTableViewController::progressColor(*hola->studyStats());
    ASSERT_FALSE(colorNear(rating, Color::systemBackgroundColor()));
    // At rest the 4 points that peek out at the right are the rating's colour.
    const double width = cell->bounds().size.width, middle = cell->bounds().size.height / 2;
    auto picture = renderPNG(*cell, "rated-row");
    // The sample point, 2 points in from the right edge at mid-height, lies inside the 4-point
    // strip that peeks out. The 3/255 tolerance absorbs rounding when the cell is rendered.
    EXPECT_TRUE(colorNear(picture->colorAtPoint({width - 2, middle}), rating, 3.0 / 255));
    // An unrated row's strip is the row's own white.
    auto unrated = renderPNG(*cellAt(*list, 2), "unrated-row");
    EXPECT_TRUE(colorNear(unrated->colorAtPoint({width - 2, middle}), Color::systemBackgroundColor(), 3.0 / 255));

    // Held open, the drawer shows the history label beside the bar.
    cell->scrollView()->setContentOffset({200, 0});
    // The offset is set by hand, so the scroll callback is called directly; that lays the drawer
    // out for the open position before the label is measured.
    cell->scrollViewDidScroll(*cell->scrollView());
    const auto& history = drawer->topRatingsHistoryView();
    const Rect label = history->ratingsHistoryLabel()->convertRectToView(history->ratingsHistoryLabel()->bounds(),
                                                                        cell.get());
    EXPECT_GT(label.size.width, 100);
    EXPECT_LE(label.maxX(), width - 8);
    EXPECT_EQ(cell->bounds().size.height, label.size.height);
    picture = renderPNG(*cell, "rated-row-open");
    bool ink = false;
    // Scans a box 20 points wide and 12 points high at the label's right end and passes if any
    // pixel strays more than 0.1 from the drawer's background.
    for (double x = label.maxX() - 20; x < label.maxX(); x += 1)
        for (double y = middle - 6; y < middle + 6; y += 1)
            ink = ink || !colorNear(picture->colorAtPoint({x, y}), Color::secondarySystemBackgroundColor(), 0.1);
    EXPECT_TRUE(ink) << "the history's mark shows at the label's right end";
}

TEST_F(CardListTest, ATopicsCountStandsAsFarFromItsChevronAsACellsTextDoes) {
    show();
    auto cell = cellAt(*list, 1);
    ASSERT_EQ(TableViewCellAccessoryType::DisclosureIndicator, cell->accessoryType());
    cell->layoutIfNeeded();
    auto* count = labelWithTag(*cell, CardListTableViewController::kCountLabelTag);
    ASSERT_NE(nullptr, count);
    EXPECT_EQ("3", count->text().value_or(""));
    // Measured in the cell's coordinates so that it can be compared with the plain cell's text
    // edge.
    const double countEnd = count->convertRectToView(count->bounds(), cell.get()).maxX();
    // A plain cell with a chevron ends its text the same way.
    auto plain = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
    plain->setFrame(cell->frame());
    plain->textLabel()->setText(std::string("Verbs"));
    plain->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    plain->layoutIfNeeded();
    const double textEnd = plain->textLabel()->convertRectToView(plain->textLabel()->bounds(), plain.get()).maxX();
    EXPECT_DOUBLE_EQ(textEnd, countEnd);
}

TEST_F(CardListTest, GroupRowsSplitTheirTitleAndShowTheirShareOfTheCards) {
    show();
    auto make = [&](const char* title, int count, bool scheduleNext, std::optional<std::string> color) {
        // The title, colour and schedule-next flag are what the rows below check; the fourth
        // argument marks the setup group.
        auto group = CardGroup::make(std::string(title), 8, scheduleNext, false, std::move(color));
        for (int i = 0; i < count; ++i) group->cards()->push_back(studyCard("q", "a", 100 + i));
        return group;
    };
    // The title "Box 2 (due today)" is split at the parenthesis: the row shows "Box 2" with "Due
    // today", capitalised, as its subtitle.
    auto box = make("Box 2 (due today)", 2, true, std::string("C82506"));
    auto older = make("Older Cards", 3, false, std::nullopt);
    auto unnamed = make("", 5, false, std::nullopt);
    // A setup group holds no cards and is drawn as the spaced-repetition setup row, row 3.
    auto setup = CardGroup::make(std::string(), 9, false, true, std::nullopt);
    list->setPresentationMode(PresentationMode::groupForTopLevelCards(document, {box, older, unnamed, setup},
                                                                      PresentationMode::topLevelCards(document)));
    list->tableView()->reloadData();

    const struct {
        std::int64_t row;
        const char* identifier;
        const char* title;
        // Null means the check expects no label with the subtitle tag.
        const char* subtitle;  // null: the cell has no subtitle label
        double progress;
        const char* count;
        bool scheduleEnabled;
        // The priority of the button's constraint named ScheduleZeroWidth, compared as it stands.
        float zeroWidthPriority;
    } rows[] = {
        {0, "SubtitleTopicCardItemCell", "Box 2", "Due today", 0.2, "2", true, 1},
        {1, "SpecialTopicCardItemCell", "Older Cards", nullptr, 0.3, "3", true, 1000},
        {2, "SpecialTopicCardItemCell", "Topic", nullptr, 0.5, "5", true, 1000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        auto cell = std::dynamic_pointer_cast<TableViewCellWithProgress>(cellAt(*list, r.row));
        ASSERT_NE(nullptr, cell);
        EXPECT_EQ(r.identifier, cell->reuseIdentifier());
        EXPECT_EQ(r.title, labelWithTag(*cell, CardListTableViewController::kTitleLabelTag)->text());
        auto* subtitle = labelWithTag(*cell, CardListTableViewController::kSubtitleLabelTag);
        if (r.subtitle)
            EXPECT_EQ(r.subtitle, subtitle->text());
        else
            EXPECT_EQ(nullptr, subtitle);
        EXPECT_NEAR(r.progress, cell->progress(), 1e-9);
        EXPECT_EQ(r.count, labelWithTag(*cell, CardListTableViewController::kCountLabelTag)->text());
        EXPECT_EQ(TableViewCellAccessoryType::DisclosureIndicator, cell->accessoryType());
        auto* button = dynamic_cast<Button*>(
            cell->contentView()->viewWithTag(CardListTableViewController::kScheduleNextButtonTag));
        ASSERT_NE(nullptr, button);
        EXPECT_EQ(r.scheduleEnabled, button->isEnabled());
        for (const auto& constraint : button->constraints()) {
            if (constraint->identifier() == std::optional<std::string>("ScheduleZeroWidth")) {
                EXPECT_EQ(r.zeroWidthPriority, constraint->priority());
            }
        }
    }
    auto boxCell = std::dynamic_pointer_cast<TableViewCellWithProgress>(cellAt(*list, 0));
    // The group's own colour tints the progress bar at an alpha of 0.1; a group without a colour
    // leaves progressColor empty.
    EXPECT_TRUE(colorNear(*boxCell->progressColor(), hex("C82506").withAlphaComponent(0.1)));
    EXPECT_EQ(std::nullopt, std::dynamic_pointer_cast<TableViewCellWithProgress>(cellAt(*list, 1))->progressColor());
    auto setupCell = cellAt(*list, 3);
    EXPECT_EQ(CardListTableViewController::kSpacedRepetitionSetupCellIdentifier, setupCell->reuseIdentifier());
    EXPECT_EQ(TableViewCellSelectionStyle::None, setupCell->selectionStyle());

    // A plain topic never offers schedule-next.
    list->setPresentationMode(PresentationMode::topLevelCards(document));
    list->tableView()->reloadData();
    auto topicCell = cellAt(*list, 1);
    EXPECT_EQ("Verbs", labelWithTag(*topicCell, CardListTableViewController::kTitleLabelTag)->text());
    auto* button = dynamic_cast<Button*>(
        topicCell->contentView()->viewWithTag(CardListTableViewController::kScheduleNextButtonTag));
    EXPECT_FALSE(button->isEnabled());
    for (const auto& constraint : button->constraints()) {
        if (constraint->identifier() == std::optional<std::string>("ScheduleZeroWidth")) {
            // Outside grouping the constraint sits at 999, neither the 1 of a schedule-next group
            // nor the 1000 of the other groups.
            EXPECT_EQ(999, constraint->priority());
        }
    }
}

TEST_F(CardListTest, AnInvalidRowIsLoggedAndAnsweredWithAnEmptyCell) {
    show();
    // Row 9 lies past the three rows on show. The data source method is called directly, because
    // the table itself would not ask for that row.
    auto cell = list->cellForRowAtIndexPath(*list->tableView(), IndexPath{0, 9});
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(std::nullopt, cell->reuseIdentifier());
    EXPECT_TRUE(cell->contentView()->subviews().empty());
    const auto backlog = TWLogger::sharedInstance().messageBacklog();
    EXPECT_TRUE(std::any_of(backlog.begin(), backlog.end(), [](const std::string& line) {
        // The logged line gives both the row asked for and the number of presented cards.
        return line.find("Invalid card row: 9. Num presented cards: 3") != std::string::npos;
    }));
}

TEST_F(CardListTest, TheFillerFooterContinuesTheRowsToTheBottom) {
    show();
    auto table = list->tableView();
    auto footer = list->emptyTableViewImpersonatorFooterView();
    EXPECT_EQ(footer, table->tableFooterView());
    EXPECT_DOUBLE_EQ(CardListTableViewController::STUDY_CARD_ROW_HEIGHT, footer->rowHeight());
    EXPECT_DOUBLE_EQ(table->separatorInset().left, footer->leftInset());
    // The footer fills what the rows leave: the 844-point screen height, minus the top layout
    // guide, minus three rows of 58 points (174), minus the toolbar's height.
    const double expected = 844 - list->topLayoutGuideLength() - 3 * 58 - navigation->toolbar()->frame().size.height;
    EXPECT_DOUBLE_EQ(expected, footer->frame().size.height);
    // More rows than fit: no filler.
    for (int i = 0; i < 20; ++i) document->deck()->cards().push_back(studyCard("q", "a", 50 + i));
    table->reloadData();
    EXPECT_DOUBLE_EQ(0, footer->frame().size.height);
}

TEST_F(CardListTest, EditModeSelectsAndCountsCardsAndEnablesTheToolbar) {
    show();
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    auto table = list->tableView();
    ASSERT_TRUE(table->isEditing());
    EXPECT_FALSE(list->groupingOptionsControl()->isEnabled());
    EXPECT_TRUE(list->emptyTableViewImpersonatorFooterView()->skipFirstSeparator());
    // While editing, the title text field leaves the navigation item, so its title can show the
    // selection count.
    EXPECT_EQ(nullptr, list->navigationItem().titleView());
    auto remove = toolbarItemWithTag(*navigation, CardListTableViewController::kDeleteItemTag);
    auto clear = toolbarItemWithTag(*navigation, CardListTableViewController::kClearStatsItemTag);
    auto move = toolbarItemWithTag(*navigation, CardListTableViewController::kMoveItemTag);
    ASSERT_TRUE(remove && clear && move);
    // Delete and move need a selection; clearing can still reach the whole deck.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_FALSE(move->isEnabled());

    // A study card and a topic of three study cards (one in a nested topic).
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 0}));
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 1}));
    EXPECT_EQ("6 selected", list->navigationItem().title());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(move->isEnabled());
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 1}));
    // Deselecting the topic leaves only hola counted.
    EXPECT_EQ("1 selected", list->navigationItem().title());
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 0}));
    EXPECT_EQ("", list->navigationItem().title());
    EXPECT_FALSE(remove->isEnabled());

    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(list->titleTextField(), list->navigationItem().titleView());
    EXPECT_TRUE(list->groupingOptionsControl()->isEnabled());
}

TEST_F(CardListTest, SelectionSheetsOfferWhatTheSelectionAllowsAndASecondTapClosesThem) {
    show();
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    auto remove = toolbarItemWithTag(*navigation, CardListTableViewController::kDeleteItemTag);
    auto clear = toolbarItemWithTag(*navigation, CardListTableViewController::kClearStatsItemTag);
    auto move = toolbarItemWithTag(*navigation, CardListTableViewController::kMoveItemTag);
    // Delete and move need a selection, so only the clear item can be tapped now.
    list->presentDeleteSelectedCardsOptions(remove);
    advance(0.3);
    auto sheet = std::dynamic_pointer_cast<AlertController>(list->presentedViewController());
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(AlertControllerStyle::ActionSheet, sheet->preferredStyle());
    EXPECT_EQ(std::nullopt, sheet->title());
    EXPECT_EQ((std::vector<std::string>{"Delete Selected Cards (disabled)", "Cancel"}), actionTitles(*sheet));
    // The expected tint is given by its components, so the comparison does not depend on a named
    // system colour.
    EXPECT_TRUE(colorNear(sheet->view()->tintColor(), Color(0, 0.47843137254901963, 1, 1)));
    EXPECT_EQ(nullptr, sheet->actions()[0]->handler());
    // The second tap closes the sheet and opens none.
    list->presentDeleteSelectedCardsOptions(remove);
    advance(0.3);
    EXPECT_EQ(nullptr, list->presentedViewController());

    ASSERT_TRUE(UIDriver::tap(*clear));
    advance(0.3);
    sheet = std::dynamic_pointer_cast<AlertController>(list->presentedViewController());
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(
        (std::vector<std::string>{"Clear Stats For Selected Cards (disabled)", "Clear Stats For Whole Deck", "Cancel"}),
        actionTitles(*sheet));
    UIDriver::tapAlertAction(*sheet, "Cancel");
    advance(0.3);

    // With one row selected, move offers its action enabled, with no disabled entry.
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 2}));
    ASSERT_TRUE(UIDriver::tap(*move));
    advance(0.3);
    sheet = std::dynamic_pointer_cast<AlertController>(list->presentedViewController());
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ((std::vector<std::string>{"Move Selected Cards", "Cancel"}), actionTitles(*sheet));
    // Choosing the action replaces the sheet with the picker from the storyboard.
    UIDriver::tapAlertAction(*sheet, "Move Selected Cards");
    advance(0.3);
    auto picker = list->presentedViewController();
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ("Picker", picker->storyboardIdentifier());
}

TEST_F(CardListTest, DeletingTheSelectedCardsTellsTheDocumentAndTheLibraryOnce) {
    show();
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    auto table = list->tableView();
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 2}));
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 0}));
    // Clears the animations recorded so far, so the check below sees only the delete's batch.
    table->clearRecordedRowAnimations();
    list->presentDeleteSelectedCardsOptions(toolbarItemWithTag(*navigation, 0));
    advance(0.3);
    ASSERT_TRUE(UIDriver::tapAlertAction(*UIDriver::presentedAlert(), "Delete Selected Cards"));
    advance(0.3);
    EXPECT_EQ((FCCardArray{verbs}), document->deck()->cards());
    ASSERT_EQ(1u, table->recordedRowAnimations().size());
    // Both selected rows go in one batch with a fade, their paths in ascending order.
    EXPECT_EQ(
        (TableViewRowUpdate{
            TableViewRowUpdate::Kind::Delete, {IndexPath{0, 0}, IndexPath{0, 2}}, TableViewRowAnimation::Fade, true}),
        table->recordedRowAnimations()[0]);
    EXPECT_EQ(1, table->numberOfRowsInSection(0));
    // Only the topic remains, holding three study cards; comer, now the first study card in the
    // deck, is renumbered to 1.
    EXPECT_EQ(3, document->deck()->studyCardsCount());
    EXPECT_EQ(1, comer->sequenceNumber());
    EXPECT_TRUE(document->hasUnsavedChanges());
    // The library is told once of the removal, with the flags as recorded.
    EXPECT_EQ((std::vector<std::string>{"addOrRemove NO YES"}), library->calls);
}

// The numbers on show follow the deck's order: a new card takes the next
// one, a delete closes the gap, a move renumbers.
TEST_F(CardListTest, RowNumbersFollowTheCardsThroughAddingDeletingAndMoving) {
    show();
    auto table = list->tableView();
    auto numbers = [&] {
        std::vector<std::string> shown;
        for (std::int64_t row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = std::dynamic_pointer_cast<FITableViewCellWithDrawer>(table->cellForRowAtIndexPath({0, row}));
            auto entry = cell ? std::dynamic_pointer_cast<FICardEntryView>(cell->customContentView()) : nullptr;
            shown.push_back(entry ? entry->cardNumberLabel()->text().value_or("") : "topic");
        }
        return shown;
    };
    EXPECT_EQ((std::vector<std::string>{"1", "topic", "5"}), numbers());
    // Inserting at index 3 appends after adios, and the new card takes the next number, 6. After
    // hola is deleted, the topic's cards are renumbered 1 to 3, so adios becomes 4 and the new
    // card 5.
    list->_insertNewStudyCardAtIndex(3);
    advance(0.5);
    EXPECT_EQ((std::vector<std::string>{"1", "topic", "5", "6"}), numbers());

    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 0}));
    list->presentDeleteSelectedCardsOptions(toolbarItemWithTag(*navigation, 0));
    advance(0.3);
    ASSERT_TRUE(UIDriver::tapAlertAction(*UIDriver::presentedAlert(), "Delete Selected Cards"));
    advance(0.5);
    EXPECT_EQ((std::vector<std::string>{"topic", "4", "5"}), numbers());

    // The new card, moved to the top, becomes 1 and pushes the topic's cards to 2 to 4, which
    // leaves adios at 5 again.
    EXPECT_EQ(IndexPath({0, 0}), UIDriver::moveRow(*table, IndexPath{0, 2}, IndexPath{0, 0}));
    advance(0.3);
    EXPECT_EQ((std::vector<std::string>{"1", "topic", "5"}), numbers());
}

// Search results have no list to delete from: the delete removes nothing,
// and so neither changes the document nor reports to the library.
TEST_F(CardListTest, DeletingFromSearchResultsChangesNothingAndSavesNothing) {
    show();
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    ASSERT_TRUE(list->searchBar()->becomeFirstResponder());
    ASSERT_TRUE(UIDriver::typeText(*list->searchBar()->searchTextField(), "hola"));
    advance(0.3);
    // The results hold only hola, so the selected row cannot be mapped to a place in the deck's
    // own list.
    ASSERT_EQ((FCCardArray{hola}), list->presentationMode()->cards());
    ASSERT_TRUE(list->tableView()->isEditing());
    ASSERT_TRUE(UIDriver::tapRow(*list->tableView(), IndexPath{0, 0}));
    ASSERT_TRUE(UIDriver::tap(*toolbarItemWithTag(*navigation, CardListTableViewController::kDeleteItemTag)));
    advance(0.3);
    ASSERT_TRUE(UIDriver::tapAlertAction(*UIDriver::presentedAlert(), "Delete Selected Cards"));
    advance(0.3);
    // The deck keeps all three top-level cards, and neither the unsaved flag nor the library's
    // call log changes.
    EXPECT_EQ((FCCardArray{hola, verbs, adios}), document->deck()->cards());
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_TRUE(library->calls.empty());
}

TEST_F(CardListTest, ClearingTheSelectedCardsStatisticsReachesIntoTopics) {
    // Comer and ser sit in the topic in row 1; hola is rated but not selected, so its rating must
    // survive.
    comer->updateLeitnerRating(1);
    comer->updateReverseLeitnerRating(2);
    ser->updateLeitnerRating(3);
    hola->updateLeitnerRating(1);
    show();
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    auto table = list->tableView();
    ASSERT_TRUE(UIDriver::tapRow(*table, IndexPath{0, 1}));
    table->clearRecordedRowAnimations();
    list->presentClearStudyStatsForSelectedCardsOptions(toolbarItemWithTag(*navigation, 1));
    advance(0.3);
    ASSERT_TRUE(UIDriver::tapAlertAction(*UIDriver::presentedAlert(), "Clear Stats For Selected Cards"));
    advance(0.3);
    EXPECT_EQ(0, comer->studyStats()->numberOfRatings());
    EXPECT_EQ(0, comer->reverseStudyStats()->numberOfRatings());
    EXPECT_EQ(0, ser->studyStats()->numberOfRatings());
    EXPECT_EQ(1, hola->studyStats()->numberOfRatings());
    // Selected cards are cleared in one batch: one report to the document and, unlike a whole-deck
    // clear, none to the library.
    EXPECT_EQ(1, document->multipleStatsReports);
    EXPECT_TRUE(library->calls.empty());
    ASSERT_EQ(1u, table->recordedRowAnimations().size());
    EXPECT_EQ(TableViewRowAnimation::Automatic, table->recordedRowAnimations()[0].animation);
    // The selection outlives the clear and still counts the topic's cards.
    EXPECT_EQ("5 selected", list->navigationItem().title());
}

TEST_F(CardListTest, AWholeDeckClearWaitsThreeSecondsForACancel) {
    hola->updateLeitnerRating(1);
    ser->updateLeitnerRating(2);
    show();
    // Uses EXPECT rather than ASSERT inside the lambda, because a fatal assertion needs a function
    // returning void and this one returns the alert.
    auto askToClear = [&] {
        list->clearStatsForWholeDeck();
        advance(0.3);
        auto alert = UIDriver::presentedAlert();
        EXPECT_NE(nullptr, alert);
        if (alert) {
            EXPECT_EQ("Clearing Stats For All Cards\xE2\x80\xA6", alert->title());
        }
        return alert;
    };
    // Cancelled within the three seconds: nothing is cleared.
    auto alert = askToClear();
    ASSERT_NE(nullptr, alert);
    // The cancel comes 2 seconds in; the following 5 seconds show that the pending clear was
    // dropped and its timer released.
    advance(2.0);
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Cancel"));
    advance(5.0);
    EXPECT_EQ(1, hola->studyStats()->numberOfRatings());
    EXPECT_EQ(nullptr, list->delayedClearStatsTimer());

    // Left alone: every card is cleared and the library hears of it once.
    alert = askToClear();
    // Exactly three seconds with no answer carry out the clear.
    advance(3.0);
    EXPECT_EQ(0, hola->studyStats()->numberOfRatings());
    EXPECT_EQ(0, ser->studyStats()->numberOfRatings());
    EXPECT_EQ(1, document->multipleStatsReports);
    EXPECT_EQ((std::vector<std::string>{"multipleStats NO"}), library->calls);
    advance(0.3);
    EXPECT_EQ(nullptr, UIDriver::presentedAlert());

    // Leaving the screen drops a pending clear.
    hola->updateLeitnerRating(1);
    alert = askToClear();
    // Leaving the screen before the three seconds are up drops the clear, so hola's new rating
    // survives the next 5 seconds.
    list->viewWillDisappear(false);
    advance(5.0);
    EXPECT_EQ(1, hola->studyStats()->numberOfRatings());
}

TEST_F(CardListTest, RowsMoveWithinTheirListAndADoubleTapOpensTheSoloEditor) {
    show();
    ASSERT_TRUE(UIDriver::tap(*list->editButtonItem()));
    auto table = list->tableView();
    // Moving hola below adios gives the deck order verbs, adios, hola. Hola is renumbered 5, after
    // the topic's three cards and adios.
    EXPECT_EQ(IndexPath({0, 2}), UIDriver::moveRow(*table, IndexPath{0, 0}, IndexPath{0, 2}));
    EXPECT_EQ((FCCardArray{verbs, adios, hola}), document->deck()->cards());
    EXPECT_EQ(5, hola->sequenceNumber());
    EXPECT_TRUE(document->hasUnsavedChanges());
    // Another section is no place to go.
    EXPECT_EQ(IndexPath({0, 1}),
              list->targetIndexPathForMoveFromRowAtIndexPath(*table, IndexPath{0, 1}, IndexPath{1, 0}));

    // In edit mode a double tap presents the solo editor.
    ASSERT_TRUE(UIDriver::doubleTapRow(*table, IndexPath{0, 2}));
    advance(0.3);
    auto solo = list->presentedViewController();
    ASSERT_NE(nullptr, solo);
    EXPECT_EQ("Solo", solo->storyboardIdentifier());
}

TEST_F(CardListTest, ADoubleTapOutsideEditModeOpensNothing) {
    show();
    ASSERT_TRUE(UIDriver::doubleTapRow(*list->tableView(), IndexPath{0, 0}));
    advance(0.3);
    // The tap selects the card, which shows it in the editor beside the list
    // (presented here, as this storyboard has no split view); no solo editor.
    auto presented = list->presentedViewController();
    ASSERT_NE(nullptr, presented);
    // The single tap's selection shows the card's detail, and nothing is presented on top of it.
    EXPECT_EQ("Detail", presented->storyboardIdentifier());
    EXPECT_EQ(nullptr, presented->presentedViewController());
}

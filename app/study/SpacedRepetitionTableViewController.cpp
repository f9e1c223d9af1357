/*
 * Sorts a deck's study cards into three topic groups and shows their counts on a static grouped
 * table built in code. makeTopics walks the card trees once and returns the groups. The controller
 * only reads them back through topics_, so the counts on screen are whatever the presenter passed
 * to setTopics before the rows were asked for. The cells come from the scene that addScene
 * registers, and the overridden table callbacks decorate those cells row by row instead of making
 * their own.
 */
#include "app/study/SpacedRepetitionTableViewController.h"

#include "app/study/FittedRowHeight.h"
#include "model/FCDeck.h"
#include "model/FCStudyStats.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/navigation/NavigationController.h"

std::vector<std::shared_ptr<FCTopicCard>> SpacedRepetitionTableViewController::makeTopics(const FCCardArray& items) {
    auto newCards = FCTopicCard::topicCardWithTitle("New Cards", 1);
    auto difficultCards = FCTopicCard::topicCardWithTitle("Difficult Cards", 2);
    auto dueCards = FCTopicCard::topicCardWithTitle("Due For Review", 3);

    FCDeck::traverseAllCards(items, [&](const std::shared_ptr<FCCard>& card, bool, bool*) {
        if (!card->isStudyCard()) return;
        auto studyCard = std::static_pointer_cast<FCStudyCard>(card);
        auto stats = studyCard->studyStats();
        // Missing statistics count as result 0, so a study card without any lands with the new
        // cards.
        const std::int64_t result = stats ? stats->mostRecentResult() : 0;
        if (result == 0) {
            // Only the first MAX_NEW_CARDS unstudied cards met are kept; with 12 such cards the
            // last two join no group at all rather than spilling into another.
            if (newCards->cards()->size() < MAX_NEW_CARDS) newCards->cards()->push_back(card);
        } else if (result != 1) {
            // Result 1 is skipped entirely; any other nonzero value, negative ones included, makes
            // the card difficult.
            difficultCards->cards()->push_back(card);
        }
    });
    // This order fixes the row order of section 1: row 0 new, row 1 difficult, row 2 due, which
    // cellForRowAtIndexPath relies on by indexing topics_ with the row.
    return {newCards, difficultCards, dueCards};
}

void SpacedRepetitionTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Without a navigation controller nothing is shown or changed.
    if (auto navigation = navigationController()) navigation->setToolbarHidden(false, animated);
}

std::shared_ptr<TableViewCell> SpacedRepetitionTableViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                                          const IndexPath& indexPath) {
    // The scene's static cell is the base; when the scene has none at this path the null is
    // returned unchanged.
    auto cell = TableViewController::cellForRowAtIndexPath(tableView, indexPath);
    if (!cell) return cell;
    // The range check keeps a group row that has no matching topic showing its blank Value1 cell
    // instead of reading past topics_; while topics_ is still empty, that holds for all three
    // rows.
    if (indexPath.section == 1 && indexPath.row >= 0 && indexPath.row < static_cast<std::int64_t>(topics_.size())) {
        const auto& topic = topics_[static_cast<std::size_t>(indexPath.row)];
        cell->textLabel()->setText(topic->title());
        cell->detailTextLabel()->setText(std::to_string(topic->cards()->size()));
    } else if (indexPath.section == 2 && indexPath.row == 0) {
        // A fresh switch is made every time this row is asked for, and it is always on; its state
        // is not read back anywhere here.
        auto toggle = std::make_shared<Switch>();
        toggle->setOn(true);
        toggle->setAccessibilityLabel(cell->textLabel()->text());
        cell->setAccessoryView(toggle);
    }
    return cell;
}

double SpacedRepetitionTableViewController::heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The description wraps; the other rows keep the standard height.
    if (indexPath.section == 0 && indexPath.row == 0 && !staticSections().empty() &&
        !staticSections().front().cells.empty())
        return fittedRowHeight(tableView, *staticSections().front().cells.front());
    // Every row other than the description keeps the delegate's standard height.
    return TableViewDelegate::heightForRowAtIndexPath(tableView, indexPath);
}

void SpacedRepetitionTableViewController::addScene(Storyboard& storyboard) {
    storyboard.addScene<SpacedRepetitionTableViewController>(
        kSceneIdentifier, [](SpacedRepetitionTableViewController& controller) {
            // The view becomes a grouped table at a fixed 390 x 844 frame; the sections set below
            // make its content.
            controller.setView(std::make_shared<TableView>(Rect(0, 0, 390, 844), TableViewStyle::Grouped));
            // Builds a cell with no reuse identifier and sets its text only when some is given, so
            // the group rows start with an empty label.
            auto cell = [](TableViewCellStyle style, std::optional<std::string> text) {
                auto made = std::make_shared<TableViewCell>(style, std::nullopt);
                if (text) made->textLabel()->setText(std::move(text));
                return made;
            };
            auto intro = cell(TableViewCellStyle::Default,
                              "Cards you have not studied yet and cards you found difficult, ready to practise.");
            intro->textLabel()->setNumberOfLines(0);  // the whole description, on as many lines as it takes
            intro->setSelectionStyle(TableViewCellSelectionStyle::None);
            // The group rows show their numbers; tapping them leads nowhere.
            std::vector<std::shared_ptr<TableViewCell>> groups;
            for (int i = 0; i < 3; ++i) {
                auto group = cell(TableViewCellStyle::Value1, std::nullopt);
                group->setSelectionStyle(TableViewCellSelectionStyle::None);
                groups.push_back(group);
            }
            // The switch's row: its switch comes from the code and takes the row's text as its name
            // (not the screen's title again, which its heading reads).
            auto switchRow = cell(TableViewCellStyle::Default, "Use Spaced Repetition");
            switchRow->setSelectionStyle(TableViewCellSelectionStyle::None);
            controller.setTitle(std::string("Spaced Repetition"));
            // The section indexes match the callbacks above: 0 holds the description, whose first
            // cell heightForRowAtIndexPath fits; 1 holds the three group rows under the heading
            // "Groups"; 2 holds the switch row.
            controller.setStaticSections({{std::nullopt, {intro}, std::nullopt},
                                          {"Groups", groups, std::nullopt},
                                          {std::nullopt, {switchRow}, std::nullopt}});
        });
}

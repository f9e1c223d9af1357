/*
 * Lets the user walk down a tree of topic cards, one level per screen, and pick where the selected
 * items go. Every level is the same scene, pushed by its own segue. configure hands each new level
 * its topics, the path of topics above it and the shared delegate, which decides which rows are
 * enabled and in the end moves the items. A tick on the place-here row, kept per level, decides
 * whether Done moves anything, and Done then asks the presenter to dismiss.
 */
#include "app/study/TopicPickerTableViewController.h"

#include "model/FCHtmlToPlainTextValueTransformer.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"

void TopicPickerTableViewController::configure(FCCardArray items,
                                               std::vector<std::shared_ptr<FCTopicCard>> parentTopics,
                                               std::weak_ptr<TopicPickerTableViewDelegate> delegate) {
    // The delegate is weak; once it is gone, every topic row shows disabled and Done moves
    // nothing.
    delegate_ = std::move(delegate);
    parentTopics_ = std::move(parentTopics);
    presentedTopics_.clear();
    // Only non-null topic cards become rows, in their original order; other cards stay in cards_
    // alone. This list is built before items is moved into cards_.
    for (const auto& item : items)
        if (item && item->isTopicCard()) presentedTopics_.push_back(std::static_pointer_cast<FCTopicCard>(item));
    cards_ = std::move(items);
}

std::optional<std::string> TopicPickerTableViewController::displayTitle(const FCTopicCard& topic) {
    auto title = topic.title();
    // No title gives nullopt; a title whose plain text is empty falls back to the localized
    // default instead of leaving an empty row.
    if (!title) return std::nullopt;
    FCHtmlToPlainTextValueTransformer transformer;
    if (auto plain = transformer.transformedValue(*title); plain && !plain->empty()) return plain;
    return Bundle::main().localizedString("CardListEmtpyTopicTitle", "Topic");
}

void TopicPickerTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    tableView()->setRowHeight(kTableViewAutomaticDimension);
    // Rows size themselves, with 60 as the estimate before they are measured.
    tableView()->setEstimatedRowHeight(60);
    // The picker covers the card list below its rows too: the list's marks
    // and toolbar do not show through.
    tableView()->setBackgroundColor(Color::systemBackgroundColor());
}

void TopicPickerTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    if (parentTopics_.empty()) return;  // the presenter's title stays
    // The last topic of the path is this level's own topic.
    if (auto title = displayTitle(*parentTopics_.back())) navigationItem().setTitle(title);
}

std::int64_t TopicPickerTableViewController::numberOfSectionsInTableView(TableView&) {
    return 1;
}

std::int64_t TopicPickerTableViewController::numberOfRowsInSection(TableView&, std::int64_t) {
    // One row per topic plus the place-here row, so three topics give four rows.
    return static_cast<std::int64_t>(presentedTopics_.size()) + 1;
}

std::shared_ptr<TableViewCell> TopicPickerTableViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                                     const IndexPath& indexPath) {
    if (isPlaceHereRow(indexPath)) {
        auto cell = tableView.dequeueReusableCell(kSelectorCellIdentifier, indexPath);
        // The tick is redrawn from placeHereTicked_ on every dequeue, so a reused cell shows this
        // level's state.
        cell->setAccessoryType(placeHereTicked_ ? TableViewCellAccessoryType::Checkmark
                                                : TableViewCellAccessoryType::None);
        cell->textLabel()->setText(Bundle::main().localizedString("PlaceCardsHere"));
        return cell;
    }
    const auto& topic = presentedTopics_[static_cast<std::size_t>(indexPath.row)];
    auto cell = tableView.dequeueReusableCell(kTopicCellIdentifier, indexPath);
    cell->textLabel()->setText(
        displayTitle(*topic).value_or(Bundle::main().localizedString("CardListEmtpyTopicTitle", "Topic")));
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    bool enabled = false;
    // A topic row is enabled only when the delegate accepts the full path down to it: with the
    // path [A] and row B, it is asked about [A, B].
    if (auto delegate = delegate_.lock()) {
        auto path = parentTopics_;
        path.push_back(topic);
        enabled = delegate->canMoveSelectedItems(path);
    }
    cell->textLabel()->setEnabled(enabled);
    return cell;
}

void TopicPickerTableViewController::willDisplayCell(TableView&, TableViewCell& cell, const IndexPath& indexPath) {
    // The place-here text is drawn in the view's tint colour, set each time that row appears.
    if (isPlaceHereRow(indexPath)) cell.textLabel()->setTextColor(view()->tintColor());
}

void TopicPickerTableViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    if (isPlaceHereRow(indexPath)) {
        auto cell = tableView.cellForRowAtIndexPath(indexPath);
        // A tick is always removed, but it is set only when the row's cell is on hand and its
        // label is enabled.
        if (placeHereTicked_)
            placeHereTicked_ = false;
        else
            placeHereTicked_ = cell && cell->textLabel()->isEnabled();
        if (cell)
            cell->setAccessoryType(placeHereTicked_ ? TableViewCellAccessoryType::Checkmark
                                                    : TableViewCellAccessoryType::None);
    }
    // A topic row has opened its level already: the cell's segue runs
    // before the delegate hears of the selection.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

bool TopicPickerTableViewController::shouldPerformSegueWithIdentifier(const std::string& identifier, const AnyObject&) {
    // Segues other than the sub-topic one always go ahead.
    if (segueIdentifierFromRawValue(identifier) != SegueIdentifier::ShowSubTopicSegue) return true;
    auto selected = tableView()->indexPathForSelectedRow();
    // The disabled state set in cellForRowAtIndexPath also blocks opening that topic's level, and
    // without a selected row nothing opens.
    if (!selected) return false;
    auto cell = tableView()->cellForRowAtIndexPath(*selected);
    return cell && cell->textLabel()->isEnabled();
}

void TopicPickerTableViewController::prepareForSegue(StoryboardSegue& segue, const AnyObject&) {
    switch (segueIdentifier(segue)) {
        case SegueIdentifier::ShowSubTopicSegue: {
            auto destination =
                std::dynamic_pointer_cast<TopicPickerTableViewController>(segue.destinationViewController());
            auto selected = tableView()->indexPathForSelectedRow();
            // Nothing is configured when the destination is not a picker, no row is selected, or
            // the selected row is the extra row past the topics.
            if (!destination || !selected || selected->row >= static_cast<std::int64_t>(presentedTopics_.size()))
                return;
            const auto& topic = presentedTopics_[static_cast<std::size_t>(selected->row)];
            auto path = parentTopics_;
            path.push_back(topic);
            // The child lists the tapped topic's cards, sits one level deeper in the path and
            // reports to the same delegate, so a choice made at any depth reaches one place.
            destination->configure(*topic->cards(), std::move(path), delegate_);
            break;
        }
    }
}

void TopicPickerTableViewController::donePickingTopic() {
    if (placeHereTicked_)
        if (auto delegate = delegate_.lock())
            delegate->moveSelectedItems(parentTopics_.empty() ? nullptr : parentTopics_.back());
    // Dismissal happens whether or not anything was moved.
    if (auto presenter = presentingViewController()) presenter->dismissViewController(true);
}

void TopicPickerTableViewController::addScene(Storyboard& storyboard) {
    storyboard.addScene<TopicPickerTableViewController>(kSceneIdentifier, [](TopicPickerTableViewController& c) {
        auto table = std::make_shared<TableView>(Rect(0, 0, 390, 844));
        table->registerClass<TableViewCell>(kTopicCellIdentifier);
        // Tapping a topic cell fires the sub-topic segue, which the addSegue call below points
        // back at this same scene as a push.
        table->setSelectionSegue(kTopicCellIdentifier, std::string(rawValue(SegueIdentifier::ShowSubTopicSegue)));
        table->registerClass<TableViewCell>(kSelectorCellIdentifier);
        c.setView(table);
        // Captured weakly because the Done button's closure is owned through the controller's
        // navigation item; a strong capture would form a cycle with the controller.
        std::weak_ptr<ViewController> weakController = c.shared_from_this();
        c.navigationItem().setRightBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakController](BarButtonItem&) {
                if (auto strong = std::static_pointer_cast<TopicPickerTableViewController>(weakController.lock()))
                    strong->donePickingTopic();
            }));
    });
    storyboard.addSegue(kSceneIdentifier, std::string(rawValue(SegueIdentifier::ShowSubTopicSegue)), kSceneIdentifier,
                        StoryboardSegueKind::Push);
}

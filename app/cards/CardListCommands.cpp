// The card list's commands: adding cards (with the deck's soft limits),
// studying, the segues to the screens the list opens, the editor in the
// detail pane, moving the selection into a topic, sharing, the version
// conflict warning, and the bar items that lead to all of these.

#include <algorithm>

#include "app/cards/CardListDetailEditor.h"
#include "app/cards/CardListTableViewController.h"
#include "app/cards/EditStudyCardViewController.h"
#include "app/cards/UploadAndCopyLinkActivity.h"
#include "app/study/FIStudyModeViewController.h"
#include "app/study/ListenToCardsViewController.h"
#include "app/study/MultipleChoicePageViewController.h"
#include "app/study/SpacedRepetitionSetupViewController.h"
#include "app/study/SpacedRepetitionTableViewController.h"
#include "app/study/StudyModeEditingBrigde.h"
#include "app/views/BarItemImages.h"
#include "app/views/StandaloneAlertController.h"
#include "documents/FIDeckDocument.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCDeck.h"
#include "model/FCNumberAdditions.h"
#include "model/TWLogger.h"
#include "platform/document/Document.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/ui/controllers/Activity.h"
#include "platform/ui/controllers/ActivityViewController.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"

namespace {

// Navigation wrappers registered in addCommandScenes; segues target these, so the destination
// arrives inside a navigation controller, which contentOf looks through.
constexpr const char* kTopicPickerNavigationScene = "TopicPickerNavigationController";
constexpr const char* kMultipleChoiceNavigationScene = "MultipleChoiceNavigationController";
constexpr const char* kSoloEditorNavigationScene = "SoloEditStudyCardNavigationController";
constexpr const char* kSpacedRepetitionSetupNavigationScene = "SpacedRepetitionSetupNavigationController";

// Looks the key up in the main bundle, passing the English text along with it.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english);
}

// A segue's destination, or the first controller of a destination
// navigation controller.
std::shared_ptr<ViewController> contentOf(const std::shared_ptr<ViewController>& destination) {
    // A navigation controller with no controllers gives null, so destinationAs then gives null
    // too.
    if (auto navigation = std::dynamic_pointer_cast<NavigationController>(destination))
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
    return destination;
}

template <class T>
std::shared_ptr<T> destinationAs(StoryboardSegue& segue) {
    // Null when the content is not a T; each segue case checks this before configuring.
    return std::dynamic_pointer_cast<T>(contentOf(segue.destinationViewController()));
}

// The mode beneath search results and title editing.
const PresentationMode& baseMode(const PresentationMode& mode) {
    const PresentationMode* base = &mode;
    // Walks back while the mode is search results or title editing and has a mode it came from; a
    // search started inside a topic resolves to that topic's mode.
    while ((base->is(PresentationMode::Tag::filteredCards) || base->is(PresentationMode::Tag::editingTitle)) &&
           base->originalPresentationMode())
        base = base->originalPresentationMode();
    return *base;
}

// True when target is among the cards under inside; a card without a cards array holds nothing,
// and the traversal stops at the first match through the stop flag.
bool lies(const FCCard& target, const FCCard& inside) {
    bool found = false;
    const FCCardArray* cards = inside.cards();
    if (!cards) return false;
    FCDeck::traverseAllCards(*cards, [&](const std::shared_ptr<FCCard>& card, bool, bool* stop) {
        if (card.get() == &target) {
            found = true;
            *stop = true;
        }
    });
    return found;
}

}  // namespace

// --- Scenes ---

void CardListTableViewController::addCommandScenes(Storyboard& storyboard) {
    // Each screen's own scene is added before the navigation scene that wraps it by identifier.
    TopicPickerTableViewController::addScene(storyboard);
    storyboard.addNavigationScene(kTopicPickerNavigationScene, TopicPickerTableViewController::kSceneIdentifier);
    ListenToCardsViewController::addScene(storyboard);
    storyboard.addScene(kMultipleChoiceNavigationScene, [](Storyboard&) -> std::shared_ptr<ViewController> {
        MultipleChoicePageViewController::registerStoryboard();
        auto test = Storyboard::storyboardWithName(MultipleChoicePageViewController::kStoryboardName)
                        ->instantiateViewControllerWithIdentifier("MultipleChoicePageViewController");
        return std::make_shared<NavigationController>(test);
    });
    // Added only when absent, so an existing registration of the editor scene is left as it is.
    if (!storyboard.hasScene(EditStudyCardViewController::kSceneIdentifier))
        storyboard.addScene<EditStudyCardViewController>(EditStudyCardViewController::kSceneIdentifier);
    storyboard.addNavigationScene(kSoloEditorNavigationScene, EditStudyCardViewController::kSceneIdentifier);
    SpacedRepetitionTableViewController::addScene(storyboard);
    SpacedRepetitionSetupViewController::addScene(storyboard);
    storyboard.addNavigationScene(kSpacedRepetitionSetupNavigationScene,
                                  SpacedRepetitionSetupViewController::kSceneIdentifier);

    // Every segue here starts from the card list's own scene; the raw value is the name that
    // performSegueWithIdentifier and prepareForSegue use.
    auto segue = [&](SegueIdentifier identifier, const std::string& destination, StoryboardSegueKind kind) {
        storyboard.addSegue(kSceneIdentifier, std::string(rawValue(identifier)), destination, kind);
    };
    // A popover; prepareForSegue anchors it to the last toolbar item.
    segue(SegueIdentifier::PickTopicToMoveToSegue, kTopicPickerNavigationScene, StoryboardSegueKind::Popover);
    // Pushed onto the list's navigation stack: its bar shows the card's
    // place and takes the user back.
    segue(SegueIdentifier::StudyByListeningSegue, ListenToCardsViewController::kSceneIdentifier,
          StoryboardSegueKind::Push);
    // Presented modally inside its navigation wrapper.
    segue(SegueIdentifier::StudyAsMultipleChoiceSegue, kMultipleChoiceNavigationScene, StoryboardSegueKind::Modal);
    // A form sheet; prepareForSegue configures the editor in solo mode.
    segue(SegueIdentifier::SoloEditStudyCardSegue, kSoloEditorNavigationScene, StoryboardSegueKind::FormSheet);
    segue(SegueIdentifier::SpacedRepetitionSegue, SpacedRepetitionTableViewController::kSceneIdentifier,
          StoryboardSegueKind::Push);
    segue(SegueIdentifier::ShowSpacedRepetitionSetupSegue, kSpacedRepetitionSetupNavigationScene,
          StoryboardSegueKind::FormSheet);
}

// --- State ---

bool CardListTableViewController::isDeckEditable() const {
    // Only a flashcards document that is not a read-only version preview can be edited from the
    // list.
    return isFlashcardsDocument() && !isReadOnlyVersionPreview_;
}

bool CardListTableViewController::hasModifiableList() {
    // Cards can be added only where modifiableCards gives an array to insert into.
    return modifiableCards() != nullptr;
}

bool CardListTableViewController::isAtDeckTopLevel() const {
    // Looks past search and title editing, so the close button stays at the top level during both.
    if (!presentationMode_) return false;
    const auto tag = baseMode(*presentationMode_).tag();
    return tag == PresentationMode::Tag::topLevelCards || tag == PresentationMode::Tag::groupForTopLevelCards;
}

// --- Adding cards ---

void CardListTableViewController::addNewStudyCard(const AnyObject&) {
    // Appends after the last presented card; insertNewCard clamps this to the size of the
    // modifiable array.
    _insertNewStudyCardAtIndex(static_cast<std::int64_t>(presentedCards().size()));
}

void CardListTableViewController::addNewTopicCard(const AnyObject&) {
    _insertNewTopicCardAtIndex(static_cast<std::int64_t>(presentedCards().size()));
}

void CardListTableViewController::popUpNewCardOptions(const std::shared_ptr<BarButtonItem>& sender) {
    auto sheet =
        AlertController::alertControllerWithTitle(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    // The actions hold the list weakly, so the sheet does not keep it alive and a tap after it is
    // gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto add = [weak](bool study) {
        return [weak, study](AlertAction&) {
            auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock());
            if (!list) return;
            if (study)
                list->addNewStudyCard(nullptr);
            else
                list->addNewTopicCard(nullptr);
        };
    };
    sheet->addAction(
        AlertAction::actionWithTitle(localized("AddCardAction", "Add Card"), AlertActionStyle::Default, add(true)));
    sheet->addAction(
        AlertAction::actionWithTitle(localized("AddTopicAction", "Add Topic"), AlertActionStyle::Default, add(false)));
    sheet->addAction(AlertAction::actionWithTitle(localized("Cancel", "Cancel"), AlertActionStyle::Cancel));
    // Where the sheet shows as a popover, it points at the tapped bar item.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(sender);
    presentViewController(sheet, true);
}

void CardListTableViewController::_insertNewStudyCardAtIndex(std::int64_t index) {
    insertNewCard(index, true);
}

void CardListTableViewController::_insertNewTopicCardAtIndex(std::int64_t index) {
    insertNewCard(index, false);
}

std::optional<std::pair<std::string, std::string>> CardListTableViewController::softLimitAlertTexts(
    std::int64_t studyCardsCount, std::int64_t lastAvailableFileSize) {
    // The card count is checked first and wins: when both limits are passed, only the card-count
    // alert is given. Both comparisons are strict, so a value equal to its limit gives no alert.
    if (studyCardsCount > kNumberOfCardsSoftLimit)
        return std::make_pair(stringWithFormat(localized("NumberOfCardsSoftLimitTitleFormat",
                                                         "Decks should be kept to not more than %d cards."),
                                               static_cast<int>(kNumberOfCardsSoftLimit)),
                              localized("NumberOfCardsSoftLimitMessage", "Consider adding a new deck for more cards."));
    if (lastAvailableFileSize > kDeckSizeSoftLimit)
        return std::make_pair(
            localized("DeckSizeSoftLimitTitle", "The size of this deck exceeds 200 MB."),
            localized("DeckSizeSoftLimitMessage",
                      "Please consider adding new cards into a new deck to keep the file size below 200 MB. This "
                      "ensures that decks continue open and save quickly."));
    return std::nullopt;
}

void CardListTableViewController::insertNewCard(std::int64_t index, bool isStudyCard) {
    auto* cards = modifiableCards();
    auto deck = document_ ? document_->deck() : nullptr;
    // Nothing happens without an array to insert into, a deck, or a loaded table.
    if (!cards || !deck || !isViewLoaded()) return;
    // Holds the controller for the rest of the method while the table calls back into it.
    auto keep = shared_from_this();
    auto table = tableView();
    // Keeps the index inside the array: with 10 cards, 12 inserts at 10 and -1 inserts at 0.
    const std::int64_t at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(cards->size()));
    table->beginUpdates();
    // The key is taken from the deck, so the new card does not reuse the key of an existing card.
    const std::int64_t key = deck->nextAvailableCardPrimaryKey();
    std::shared_ptr<FCCard> card;
    if (isStudyCard)
        card = FCStudyCard::studyCardWithTop(std::string(), std::string(), key);
    else
        card = FCTopicCard::topicCardWithTitle(std::string(), key);
    // The array changes before the row is inserted, inside the same update block, so the table's
    // row count afterwards already includes the card.
    cards->insert(cards->begin() + at, card);
    if (isStudyCard)
        TWLogDebug("Added new STUDY card at index: %ld", static_cast<long>(index));
    else
        TWLogDebug("Added new TOPIC card at index: %ld", static_cast<long>(index));
    const IndexPath row{CARD_LIST_SECTION_INDEX, at};
    table->insertRowsAtIndexPaths({row}, TableViewRowAnimation::Left);
    table->endUpdates();
    // Scrolls the new row to the middle, so the empty card is in view.
    table->scrollToRowAtIndexPath(row, TableViewScrollPosition::Middle, true);
    // The counts take in the new card alone; the cards are numbered again.
    if (auto document = flashcardsDocument()) document->didAddCards({card});
    showCurrentCardNumbers();
    didAddOrRemoveCardsWithUpdateChangeCount(false, false);
    // The soft limits are checked only for study cards; a new topic never raises them.
    if (!isStudyCard) return;
    // The counts are read after the insert, so they include the card just added.
    auto texts = softLimitAlertTexts(deck->studyCardsCount(), document_->lastAvailableFileSize());
    if (!texts) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Shown on a later turn of the main queue, after this method returns; the list is held weakly
    // and the alert is dropped if the list is gone.
    DispatchQueue::main().async([weak, texts] {
        auto list = weak.lock();
        if (!list) return;
        auto alert =
            AlertController::alertControllerWithTitle(texts->first, texts->second, AlertControllerStyle::Alert);
        // The OK title is not localized, and the action has no handler.
        alert->addAction(AlertAction::actionWithTitle(std::string("OK"), AlertActionStyle::Default));
        list->presentViewController(alert, true);
    });
}

// --- Studying ---

void CardListTableViewController::memorize(const AnyObject&) {
    auto self = std::static_pointer_cast<CardListTableViewController>(shared_from_this());
    // The study screen gets the cards as presented, whether it may edit, and whether to use the
    // cards as they are.
    FIStudyModeViewController::presentStudyScreen(*this, document_, std::static_pointer_cast<DeckChangeDelegate>(self),
                                                  std::make_shared<StudyModeEditingBrigde>(), isDeckEditable(),
                                                  presentedCards(), useCardsAsIsIgnoringStudyDirection_);
}

void CardListTableViewController::multipleChoice(const AnyObject&) {
    FCStudyCardArray found;
    // Collects study cards from the presented list; when there are none, the segue is not
    // performed.
    FCTopicCard::findAllStudyCardsIn(presentedCards(), found);
    if (found.empty()) return;
    auto cards = std::make_shared<FCCardArray>(found.begin(), found.end());
    // The array is passed as the sender, and prepareForSegue uses it in place of presentedCards.
    performSegueWithIdentifier(std::string(rawValue(SegueIdentifier::StudyAsMultipleChoiceSegue)), AnyObject(cards));
}

void CardListTableViewController::showSpacedRepetitionGroups(const AnyObject& sender) {
    performSegueWithIdentifier(std::string(rawValue(SegueIdentifier::SpacedRepetitionSegue)), sender);
}

bool CardListTableViewController::shouldPerformSegueWithIdentifier(const std::string&, const AnyObject&) {
    // Blocks every segue while the table is editing; before the view loads, nothing is blocked.
    return !(isViewLoaded() && tableView()->isEditing());
}

// --- Sharing and the version conflict ---

void CardListTableViewController::_shareDocument(const std::shared_ptr<BarButtonItem>& sender) {
    auto document = flashcardsDocument();
    if (!document) return;
    // Offers the document file's absolute URL string, plus an added activity that uploads the deck
    // and copies a link.
    auto sheet = std::make_shared<ActivityViewController>(
        std::vector<Value>{Value(document->fileURL().absoluteString())},
        std::vector<std::shared_ptr<Activity>>{std::make_shared<UploadAndCopyLinkActivity>(document)});
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(sender);
    presentViewController(sheet, true);
}

void CardListTableViewController::showVersionConflictWarning(const AnyObject&) {
    auto alert = StandaloneAlertController::alertControllerWithTitle(
        localized("ModificationsAcrossDevicesAreNotInSync", "Modifications Across Devices Are Not In Sync"),
        localized("MultipleVersionsExist", "Multiple versions of this deck exist."), AlertControllerStyle::Alert);
    // Held weakly, so the alert does not keep the document alive; Show Versions does nothing once
    // it has closed.
    std::weak_ptr<FIDeckDocument> weakDocument = document_;
    alert->addAction(AlertAction::actionWithTitle(localized("ShowVersions", "Show Versions"), AlertActionStyle::Default,
                                                  [weakDocument](AlertAction&) {
                                                      auto document = weakDocument.lock();
                                                      if (!document) return;
                                                      // Reopening goes through the document's delegate;
                                                      // without one, the action does nothing.
                                                      if (auto delegate = document->delegate())
                                                          delegate->closeAndReopenDocument(document);
                                                  }));
    // Shown in its own window, so no presenting controller is needed.
    alert->showInSeparateWindow();
}

// --- Bar items ---

std::vector<CardListTableViewController::BarItemKind> CardListTableViewController::toolbarItemKinds(
    bool editing, bool splitViewExpanded, bool inConflict) {
    using K = BarItemKind;
    // While editing, the toolbar holds only the three actions on the selection, spread out by
    // flexible spaces.
    if (editing) return {K::deleteCards, K::flexibleSpace, K::clearStatistics, K::flexibleSpace, K::moveCards};
    if (!splitViewExpanded) {
        // Collapsed layout: memorize, listen and spaced repetition, with multiple choice added
        // last.
        std::vector<BarItemKind> kinds{K::memorize,         K::flexibleSpace, K::listen, K::flexibleSpace,
                                       K::spacedRepetition, K::flexibleSpace};
        // In conflict, the warning item and another space go before multiple choice, giving nine
        // kinds instead of seven.
        if (inConflict) kinds.insert(kinds.end(), {K::versionConflict, K::flexibleSpace});
        kinds.push_back(K::multipleChoice);
        return kinds;
    }
    // Beside the editor, whose toolbar has memorize and multiple choice, the
    // list keeps the two studies only it starts: their screens open in its
    // own column.
    if (inConflict)
        return {K::listen, K::flexibleSpace, K::versionConflict, K::flexibleSpace, K::spacedRepetition};
    return {K::listen, K::flexibleSpace, K::spacedRepetition};
}

std::shared_ptr<BarButtonItem> CardListTableViewController::makeBarItem(BarItemKind kind) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Wraps an action so the item holds the list weakly; taps after the list is gone are ignored.
    auto on = [weak](std::function<void(CardListTableViewController&, BarButtonItem&)> action) {
        return [weak, action](BarButtonItem& sender) {
            if (auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock())) action(*list, sender);
        };
    };
    // Sets the tag and returns the same item, so the helpers can be nested.
    auto tagged = [](std::shared_ptr<BarButtonItem> item, std::int64_t tag) {
        item->setTag(tag);
        return item;
    };
    // A picture's item is read by what it does.
    auto named = [](std::shared_ptr<BarButtonItem> item, std::string name) {
        item->setAccessibilityLabel(std::move(name));
        return item;
    };
    using K = BarItemKind;
    switch (kind) {
        case K::addStudyCard:
            return named(tagged(BarButtonItem::withImage(barItemImage("AddStudyCard"), BarButtonItemStyle::Plain,
                                                         on([](auto& list, auto&) { list.addNewStudyCard(nullptr); })),
                                kFlexibleSpaceItemTag),
                         localized("AddCardAction", "Add Card"));
        case K::addTopicCard:
            return named(tagged(BarButtonItem::withImage(barItemImage("AddTopicCard"), BarButtonItemStyle::Plain,
                                                         on([](auto& list, auto&) { list.addNewTopicCard(nullptr); })),
                                kFlexibleSpaceItemTag),
                         localized("AddTopicAction", "Add Topic"));
        case K::edit:
            // The edit item is returned as it is, without a tag or a label.
            return editButtonItem();
        case K::share:
            return tagged(BarButtonItem::withSystemItem(BarButtonSystemItem::Action, on([](auto& list, auto& sender) {
                                                            list._shareDocument(sender.shared_from_this());
                                                        })),
                          kFlexibleSpaceItemTag);
        case K::closeDeck:
            return named(tagged(BarButtonItem::withImage(barItemImage("CustomNavBack"), BarButtonItemStyle::Plain,
                                                         on([](auto& list, auto&) { list.closeDeck(); })),
                                kFlexibleSpaceItemTag),
                         std::string("Close Deck"));
        case K::cancelEditingTitle:
            return tagged(BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel,
                                                        on([](auto& list, auto&) { list.cancelEditingTitle(); })),
                          kFlexibleSpaceItemTag);
        case K::memorize:
            return tagged(BarButtonItem::withTitle(localized("MemorizeAction", "Memorize"), BarButtonItemStyle::Plain,
                                                   on([](auto& list, auto& sender) {
                                                       list.memorize(AnyObject(sender.shared_from_this()));
                                                   })),
                          kMemorizeItemTag);
        case K::multipleChoice:
            return tagged(
                BarButtonItem::withTitle("Multiple Choice", BarButtonItemStyle::Plain, on([](auto& list, auto& sender) {
                                             list.multipleChoice(AnyObject(sender.shared_from_this()));
                                         })),
                kMultipleChoiceItemTag);
        case K::listen:
            return named(tagged(BarButtonItem::withImage(Image::systemImageNamed("speaker.wave.2"), BarButtonItemStyle::Plain,
                                                   on([](auto& list, auto& sender) {
                                                       list.listen(AnyObject(sender.shared_from_this()));
                                                   })),
                          kListenItemTag),
                         std::string("Listen"));
        case K::spacedRepetition:
            return named(tagged(BarButtonItem::withImage(Image::systemImageNamed("calendar"), BarButtonItemStyle::Plain,
                                                   on([](auto& list, auto& sender) {
                                                       list.showSpacedRepetitionGroups(
                                                           AnyObject(sender.shared_from_this()));
                                                   })),
                          kSpacedRepetitionItemTag),
                         std::string("Spaced Repetition"));
        case K::deleteCards:
            return tagged(
                BarButtonItem::withSystemItem(BarButtonSystemItem::Trash, on([](auto& list, auto& sender) {
                                                  list.presentDeleteSelectedCardsOptions(sender.shared_from_this());
                                              })),
                kDeleteItemTag);
        case K::clearStatistics:
            return named(tagged(
                BarButtonItem::withImage(
                    barItemImage("ClearStatsTemplate"), BarButtonItemStyle::Plain, on([](auto& list, auto& sender) {
                        list.presentClearStudyStatsForSelectedCardsOptions(sender.shared_from_this());
                    })),
                kClearStatsItemTag),
                         std::string("Clear Statistics"));
        case K::moveCards:
            return tagged(BarButtonItem::withTitle(localized("MoveAction", "Move"), BarButtonItemStyle::Plain,
                                                   on([](auto& list, auto& sender) {
                                                       list.presentMoveSelectedCardsOptions(sender.shared_from_this());
                                                   })),
                          kMoveItemTag);
        case K::flexibleSpace:
            // A spacer with no action.
            return tagged(BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), kFlexibleSpaceItemTag);
        case K::versionConflict:
            return named(tagged(
                BarButtonItem::withSystemItem(BarButtonSystemItem::Organize, on([](auto& list, auto& sender) {
                                                  list.showVersionConflictWarning(AnyObject(sender.shared_from_this()));
                                              })),
                kVersionConflictItemTag),
                std::string("Version Conflict"));

    }
    // Reached only for a kind that the switch does not handle.
    return nullptr;
}

void CardListTableViewController::rebuildNavigationItemsAndToolbar(bool animated) {
    using K = BarItemKind;
    const bool editing = isEditing();
    const bool expanded = hasExpandedSplitView();
    // The conflict is read from the document state's bit mask; without a document there is none.
    const bool inConflict = document_ && (document_->documentState() & DocumentStateInConflict);
    std::vector<K> left, right;
    // Title editing shows only Cancel on the right and nothing on the left.
    if (presentationMode_ && presentationMode_->is(PresentationMode::Tag::editingTitle)) {
        right = {K::cancelEditingTitle};
    } else if (editing) {
        // While editing, only the edit item stays on the right.
        right = {K::edit};
    } else {
        // Close Deck appears only when the base mode is the deck's top level.
        if (isAtDeckTopLevel()) left = {K::closeDeck};
        right = {K::edit};
        // Share and the add buttons appear only for an editable deck with a collapsed split view;
        // the add buttons also need a modifiable list.
        if (isDeckEditable() && !expanded) {
            right.push_back(K::share);
            if (hasModifiableList()) {
                right.push_back(K::addStudyCard);
                right.push_back(K::addTopicCard);
            }
        }
    }
    auto items = [this](const std::vector<K>& kinds) {
        std::vector<std::shared_ptr<BarButtonItem>> made;
        for (auto kind : kinds) made.push_back(makeBarItem(kind));
        return made;
    };
    // The chosen kinds are stored next to the built items.
    leftBarItemKinds_ = left;
    rightBarItemKinds_ = right;
    toolbarItemKinds_ = toolbarItemKinds(editing, expanded, inConflict);
    navigationItem().setLeftBarButtonItems(items(left), animated);
    navigationItem().setRightBarButtonItems(items(right), animated);
    auto toolbar = items(toolbarItemKinds_);
    // The toolbar is hidden in a read-only version preview even though its items are set.
    const bool hidden = toolbar.empty() || isReadOnlyVersionPreview_;
    setToolbarItems(std::move(toolbar), animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(hidden, animated);
}

// --- Segues ---

void CardListTableViewController::prepareForSegue(StoryboardSegue& segue, const AnyObject& sender) {
    // A segue with no identifier, no presentation mode, or an identifier this controller does not
    // know is left unconfigured.
    if (!segue.identifier() || !presentationMode_) return;
    const auto identifier = segueIdentifierFromRawValue(*segue.identifier());
    if (!identifier) return;
    auto self = std::static_pointer_cast<CardListTableViewController>(shared_from_this());
    switch (*identifier) {
        case SegueIdentifier::ShowParticalCardListSegue: {
            // Cast directly rather than through contentOf: the child list is the destination
            // itself.
            auto child = std::dynamic_pointer_cast<CardListTableViewController>(segue.destinationViewController());
            auto cell = sender.as<TableViewCell>();
            if (!child || !cell) return;
            const auto indexPath = tableView()->indexPathForCell(*cell);
            const auto& cards = presentedCards();
            // The tapped cell's row must map to a presented card, and only topic cards open a
            // child list.
            if (!indexPath || static_cast<std::size_t>(indexPath->row) >= cards.size()) return;
            auto tapped = std::dynamic_pointer_cast<FCTopicCard>(cards[static_cast<std::size_t>(indexPath->row)]);
            if (!tapped) return;
            const auto tag = presentationMode_->tag();
            // The child reports back to this list as grouping delegate only when this list shows
            // groups; otherwise it gets an empty weak pointer.
            const bool showsGroups =
                tag == PresentationMode::Tag::groupForTopLevelCards || tag == PresentationMode::Tag::groupForTopic;
            child->setDocument(document_);
            child->setDocumentDeails(documentDeails_);
            child->setDeckChangeDelegate(std::static_pointer_cast<DeckChangeDelegate>(self));
            child->setCardListDelegate(cardListDelegate_);
            child->setGroupingDelegate(
                showsGroups ? std::weak_ptr<GroupingDelegate>(std::static_pointer_cast<GroupingDelegate>(self))
                            : std::weak_ptr<GroupingDelegate>());
            child->setIsReadOnlyVersionPreview(isReadOnlyVersionPreview_);
            // The child keeps cards as they are whenever this list has a grouping strategy.
            child->setUseCardsAsIsIgnoringStudyDirection(currentGroupingStrategy_ != nullptr);
            // The child's mode is derived from the tapped topic.
            child->setPresentationMode(childPresentationMode(tapped));
            return;
        }
        case SegueIdentifier::PickTopicToMoveToSegue: {
            auto picker = destinationAs<TopicPickerTableViewController>(segue);
            auto deck = document_ ? document_->deck() : nullptr;
            if (!picker || !deck) return;
            // The picker lists the whole deck from the top level, not only the presented cards.
            picker->configure(deck->cards(), {}, std::static_pointer_cast<TopicPickerTableViewDelegate>(self));
            const std::int64_t count = numberOfSelectedCards();
            // A single card gets its own title; any other count uses the format, so 3 gives Moving
            // 3 Items.
            picker->navigationItem().setTitle(
                count == 1 ? localized("MovingOneItemTitle", "Moving 1 Item")
                           : stringWithFormat(localized("MovingMoreThanOneItemFormat", "Moving %d Items"),
                                              static_cast<int>(count)));
            const auto& destination = segue.destinationViewController();
            destination->setModalPresentationStyle(ModalPresentationStyle::Popover);
            if (auto popover = destination->popoverPresentationController()) {
                // The source view is cleared so that the popover anchors to a bar item; while
                // editing, toolbarItemKinds puts Move last.
                popover->setSourceView(nullptr);
                if (!toolbarItems().empty()) popover->setBarButtonItem(toolbarItems().back());
            }
            return;
        }
        case SegueIdentifier::StudyByListeningSegue:
            // Listening uses the cards as presented.
            if (auto listen = destinationAs<ListenToCardsViewController>(segue)) listen->setCardsFrom(presentedCards());
            return;
        case SegueIdentifier::StudyAsMultipleChoiceSegue: {
            auto test = destinationAs<MultipleChoicePageViewController>(segue);
            if (!test) return;
            auto given = sender.as<FCCardArray>();
            // Cards passed by multipleChoice win; a segue started any other way falls back to the
            // presented cards.
            const FCCardArray& cards = given ? *given : presentedCards();
            test->setDocument(document_);
            test->setHeadline(presentationMode_->titleText());
            test->setDeckChangeDelegate(std::static_pointer_cast<DeckChangeDelegate>(self));
            FCStudyCardArray found;
            FCTopicCard::findAllStudyCardsIn(cards, found);
            FCStudyCardArray normalized = FCStudyCard::buildStudyCardListFrom(found, 0);
            // The same normalized list serves as the questions and as the answer choices.
            test->setNormalizedStudyCardsForQuestions(normalized);
            test->setNormalizedStudyCardsForAnswers(normalized);
            // The first question count depends on the document and on the number of normalized
            // cards.
            test->setUserDesiredNumberOfQuestions(
                MultipleChoicePageViewController::initialNumberOfQuestions(document_.get(), normalized.size()));
            return;
        }
        case SegueIdentifier::SoloEditStudyCardSegue: {
            auto editor = destinationAs<EditStudyCardViewController>(segue);
            auto indexPath = sender.as<IndexPath>();
            // The sender must carry the index path of the row to edit; the editor opens in solo
            // mode.
            if (editor && indexPath) configureEditor(*editor, *indexPath, true);
            return;
        }
        case SegueIdentifier::SpacedRepetitionSegue: {
            auto groups = destinationAs<SpacedRepetitionTableViewController>(segue);
            auto deck = document_ ? document_->deck() : nullptr;
            // The spaced repetition topics are built from the whole deck.
            if (groups && deck) groups->setTopics(SpacedRepetitionTableViewController::makeTopics(deck->cards()));
            return;
        }
        case SegueIdentifier::ShowEditorDetailSegue: {
            // Search editing ends before the detail editor is configured.
            if (searchBar_) searchBar_->endEditing(true);
            if (auto editor = destinationAs<EditStudyCardViewController>(segue)) configureEditor(*editor);
            return;
        }
        case SegueIdentifier::ShowSpacedRepetitionSetupSegue: {
            auto document = flashcardsDocument();
            auto setup = destinationAs<SpacedRepetitionSetupViewController>(segue);
            if (!document || !setup) return;
            auto settings = document->userDocumentSettings();
            // Without a settings record, the setup starts with no intervals.
            setup->setInitialBoxIntervals(settings ? settings->spacedRepetitionBoxIntervals() : std::nullopt);
            setup->setDidChangeSettingsHandler(spacedRepetitionSetupHandler(self, document));
            return;
        }
    }
}

// --- The editor ---

std::shared_ptr<NavigationController> CardListTableViewController::instantiateDeckDetailEditor() {
    auto board = storyboard();
    // Null when there is no storyboard or it lacks the detail scene.
    if (!board || !board->hasScene("DeckDetailViewController")) return nullptr;
    auto detail = board->instantiate<NavigationController>("DeckDetailViewController");
    const auto& hook = cardListDetailEditor();
    // The configure hook is optional; without it, or without a top controller, the editor is
    // returned unconfigured.
    if (detail && hook.configureEditor)
        if (auto editor = detail->topViewController()) hook.configureEditor(*this, *editor);
    return detail;
}

std::string CardListTableViewController::deckSummaryLine(const FCDeck& deck) {
    const Bundle& bundle = Bundle::main();
    const std::string table = "FCCommonLocalizable";
    // Pluralized from the study card count, using the common table's forms for zero, one and more.
    const std::string count =
        fcPluralizeZero(deck.studyCardsCount(), bundle.localizedString("PluralizeNoCards", "no cards", table),
                        bundle.localizedString("PluralizeOneCard", "card", table),
                        bundle.localizedString("PluralizeTwoOrMoreCards", "cards", table));
    // The cast to an integer drops any fraction of the progress before it is printed.
    return count + ", " + std::to_string(static_cast<std::int64_t>(deck.studyProgress())) + "% " +
           localized("DeckCoverSummaryStudied", "studied");
}

void CardListTableViewController::configureEditor(EditStudyCardViewController& editor) {
    configureEditor(editor, std::nullopt, false);
}

void CardListTableViewController::configureEditor(EditStudyCardViewController& editor,
                                                  const std::optional<IndexPath>& row, bool isSoloMode) {
    if (!presentationMode_) return;
    auto self = std::static_pointer_cast<CardListTableViewController>(shared_from_this());
    std::weak_ptr<CardListPresenter> presenter = std::static_pointer_cast<CardListPresenter>(self);
    std::weak_ptr<DeckChangeDelegate> delegate = std::static_pointer_cast<DeckChangeDelegate>(self);
    // -1 means no row; card(-1) gives null, which leads to the overview or blank editor below.
    std::int64_t selectedRow = -1;
    // An explicit row wins over the table's selection.
    if (row)
        selectedRow = row->row;
    else if (isViewLoaded())
        if (auto selected = tableView()->indexPathForSelectedRow()) selectedRow = selected->row;
    auto selectedCard = card(selectedRow);
    // A study card opens the card editor, read-only when the deck cannot be edited.
    if (selectedCard && selectedCard->isStudyCard()) {
        editor.showCardEditor(selectedRow, !isDeckEditable(), isSoloMode, isReadOnlyVersionPreview_, presenter,
                              delegate);
    } else {
        // Decided by the mode under search and title editing, so a search keeps the same overview.
        const PresentationMode& mode = baseMode(*presentationMode_);
        switch (mode.tag()) {
            case PresentationMode::Tag::topLevelCards:
            case PresentationMode::Tag::groupForTopLevelCards: {
                auto deck = document_ ? document_->deck() : nullptr;
                // The top level shows the deck overview, titled Preview in a read-only version
                // preview.
                editor.showDeckOverview(
                    isReadOnlyVersionPreview_ ? localized("CardListVersionPreview", "Preview") : mode.titleText(),
                    deck ? deckSummaryLine(*deck) : std::string(), documentDeails_, isReadOnlyVersionPreview_,
                    presenter, delegate);
                break;
            }
            case PresentationMode::Tag::topic:
                // Inside a topic, the blank editor still gets the presenter.
                editor.showBlank(presenter, delegate, isReadOnlyVersionPreview_);
                break;
            default:
                // Any other mode gets a blank editor with no presenter.
                editor.showBlank({}, delegate, isReadOnlyVersionPreview_);
                break;
        }
    }
    // The overlay follows editing mode each time the editor is configured.
    editor.setDimmingOverlayShown(isEditing(), true);
}

// --- CardListPresenter ---

std::shared_ptr<FCCard> CardListTableViewController::card(std::int64_t index) {
    const auto& cards = presentedCards();
    // Any index out of range, negative ones included, gives null.
    if (index < 0 || static_cast<std::size_t>(index) >= cards.size()) return nullptr;
    return cards[static_cast<std::size_t>(index)];
}

void CardListTableViewController::selectRow(std::int64_t index) {
    // Selects only an existing row of a loaded table, without scrolling.
    if (!card(index) || !isViewLoaded()) return;
    tableView()->selectRowAtIndexPath(IndexPath{CARD_LIST_SECTION_INDEX, index}, false, TableViewScrollPosition::None);
}

FCCardArray CardListTableViewController::cardsArranged(const std::shared_ptr<FCCard>& startingWith) {
    // FCDeck arranges the presented cards, starting with the given card.
    return FCDeck::arrangeCards(presentedCards(), startingWith);
}

// --- Moving the selection into a topic ---

bool CardListTableViewController::canMoveSelectedItemsToTopic(const std::shared_ptr<FCTopicCard>& topic) {
    // No topic means the top level, which always accepts; before the view loads there is no
    // selection to check.
    if (!topic || !isViewLoaded()) return true;
    const auto& cards = presentedCards();
    for (const auto& indexPath : tableView()->indexPathsForSelectedRows()) {
        // Selected rows outside the presented cards are ignored.
        if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= cards.size()) continue;
        const auto& selected = cards[static_cast<std::size_t>(indexPath.row)];
        if (!selected->isTopicCard()) continue;
        // A selected topic cannot move into itself or into any topic that lies inside it.
        if (selected.get() == topic.get() || lies(*topic, *selected)) return false;
    }
    return true;
}

bool CardListTableViewController::canMoveSelectedItems(const std::vector<std::shared_ptr<FCTopicCard>>& topicPath) {
    // Every topic on the path must accept the selection; an empty path accepts.
    for (const auto& topic : topicPath)
        if (!canMoveSelectedItemsToTopic(topic)) return false;
    return true;
}

void CardListTableViewController::moveSelectedItems(const std::shared_ptr<FCTopicCard>& topic) {
    if (!isViewLoaded()) return;
    auto keep = shared_from_this();
    auto table = tableView();
    std::vector<IndexPath> selected = table->indexPathsForSelectedRows();
    auto* cards = modifiableCards();
    auto deck = document_ ? document_->deck() : nullptr;
    if (selected.empty() || !cards || !deck || !canMoveSelectedItemsToTopic(topic)) return;
    // Sorted ascending, so that repeated rows end up next to each other.
    std::sort(selected.begin(), selected.end(), [](const IndexPath& a, const IndexPath& b) { return a.row < b.row; });
    std::vector<std::size_t> rows;
    // Out-of-range rows are dropped, and a repeat is caught by comparing it with the last row
    // kept.
    for (const auto& indexPath : selected)
        if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < cards->size() &&
            (rows.empty() || rows.back() != static_cast<std::size_t>(indexPath.row)))
            rows.push_back(static_cast<std::size_t>(indexPath.row));
    // Only the cards that leave the list are appended.
    FCCardArray moving;
    // Collected in ascending order, so the moved cards keep their order from the list.
    for (auto row : rows) moving.push_back((*cards)[row]);
    // Removed from the back so that earlier indices stay valid: for rows 1 and 3, row 3 is erased
    // first, then row 1.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        cards->erase(cards->begin() + static_cast<std::ptrdiff_t>(*it));
    std::vector<IndexPath> removed;
    for (auto row : rows) removed.push_back(IndexPath{CARD_LIST_SECTION_INDEX, static_cast<std::int64_t>(row)});
    // Rows are deleted after the array changes, so the table's counts agree.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths(removed, TableViewRowAnimation::Fade);
    table->endUpdates();
    // With no topic, the cards go to the end of the deck's top level.
    FCCardArray& target = topic ? *topic->cards() : deck->cards();
    target.insert(target.end(), moving.begin(), moving.end());
    didMoveCardsWithUpdateChangeCount(true);
}

// --- Deck rename ---

void CardListTableViewController::renameDocument(const std::string& title, std::function<void()> completion) {
    // Forwards the title and the completion to _renameDocumentToNewName.
    _renameDocumentToNewName(title, std::move(completion));
}

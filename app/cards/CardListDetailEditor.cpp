/*
 * Builds the default split-view callbacks that the card list uses to find and drive a card editor
 * in the detail pane, and keeps one shared, replaceable copy of them. The editor callbacks
 * downcast to EditStudyCardViewController and return nullptr, false or Mode::other, or do nothing,
 * when the cast fails. Callers read the shared copy through cardListDetailEditor(), and
 * installCardListDetailEditor() overwrites it in place.
 */
#include "app/cards/CardListDetailEditor.h"

#include "app/cards/CardListTableViewController.h"
#include "app/cards/EditStudyCardViewController.h"
#include "app/library/DeckMasterNavigationController.h"
#include "platform/ui/navigation/SplitViewController.h"

namespace {

// The function-local static is built from deckSplitView() on first use; replacing it assigns into
// the same object, so references returned earlier see the replacement.
CardListDetailEditor& hook() {
    static CardListDetailEditor installed = CardListDetailEditor::deckSplitView();
    return installed;
}

}  // namespace

CardListDetailEditor CardListDetailEditor::deckSplitView() {
    CardListDetailEditor split;
    // Counts as expanded only when the list sits inside a split view that is not collapsed; with
    // no enclosing split view it answers false.
    split.isSplitViewExpanded = [](CardListTableViewController& list) {
        auto splitViewController = enclosingSplitViewController(list);
        return splitViewController && !splitViewController->isCollapsed();
    };
    // Walks list → DeckMasterNavigationController → split view → detail navigation → top
    // controller, and any missing link yields nullptr.
    split.editorInDetailPane = [](CardListTableViewController& list) -> std::shared_ptr<ViewController> {
        auto master = std::dynamic_pointer_cast<DeckMasterNavigationController>(list.navigationController());
        auto splitViewController = master ? enclosingSplitViewController(*master) : nullptr;
        auto detail = splitViewController ? master->detailNavigationController(*splitViewController) : nullptr;
        auto top = detail ? detail->topViewController() : nullptr;
        // A detail pane showing anything other than a card editor counts as having no editor.
        return std::dynamic_pointer_cast<EditStudyCardViewController>(top) ? top : nullptr;
    };
    split.isCardEditor = [](const ViewController& controller) {
        return dynamic_cast<const EditStudyCardViewController*>(&controller) != nullptr;
    };
    // Card editors whose presentation kind is neither coverCard nor cardEditor, and non-card
    // controllers, both map to Mode::other.
    split.mode = [](ViewController& editor) {
        auto* card = dynamic_cast<EditStudyCardViewController*>(&editor);
        if (!card) return Mode::other;
        switch (card->presentationMode().kind()) {
            case EditStudyCardPresentationMode::Kind::coverCard:
                return Mode::coverCard;
            case EditStudyCardPresentationMode::Kind::cardEditor:
                return Mode::cardEditor;
            default:
                return Mode::other;
        }
    };
    split.setDimmingOverlayShown = [](ViewController& editor, bool shown, bool animated) {
        if (auto* card = dynamic_cast<EditStudyCardViewController*>(&editor))
            card->setDimmingOverlayShown(shown, animated);
    };
    split.configureEditor = [](CardListTableViewController& list, ViewController& editor) {
        if (auto* card = dynamic_cast<EditStudyCardViewController*>(&editor)) list.configureEditor(*card);
    };
    return split;
}

const CardListDetailEditor& cardListDetailEditor() {
    return hook();
}

void installCardListDetailEditor(CardListDetailEditor replacement) {
    hook() = std::move(replacement);
}

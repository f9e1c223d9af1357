/*
 * Registers on a storyboard the scenes of a deck's split layout: the card editor, a navigation
 * scene holding it as the detail, a show-detail segue from the given card list scene into that
 * detail, and the split scene itself. The split scene's factory runs at each instantiation and
 * builds both columns by identifier from the same storyboard, so every scene it names has to be
 * registered by then.
 */
#include "app/cards/DeckSplitScenes.h"

#include "app/cards/EditStudyCardViewController.h"
#include "app/library/DeckMasterNavigationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/SplitViewController.h"

void addDeckSplitScenes(Storyboard& storyboard, const std::string& cardListSceneIdentifier) {
    storyboard.addScene<EditStudyCardViewController>(EditStudyCardViewController::kSceneIdentifier);
    storyboard.addNavigationScene(kDeckDetailViewControllerScene, EditStudyCardViewController::kSceneIdentifier);
    // The card list shows the selected card in the detail pane.
    storyboard.addSegue(cardListSceneIdentifier, "ShowEditorDetailSegue", kDeckDetailViewControllerScene,
                        StoryboardSegueKind::ShowDetail);
    // The card list identifier is captured by value because the factory outlives this call and its
    // reference argument.
    storyboard.addScene(
        kDeckSplitViewControllerScene, [cardListSceneIdentifier](Storyboard& board) -> std::shared_ptr<ViewController> {
            auto master = std::make_shared<DeckMasterNavigationController>(
                board.instantiateViewControllerWithIdentifier(cardListSceneIdentifier));
            auto split = std::make_shared<SplitViewController>();
            split->setViewControllers(
                {master, board.instantiateViewControllerWithIdentifier(kDeckDetailViewControllerScene)});
            return split;
        });
}

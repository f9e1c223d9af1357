/*
 * Opens the study-card editor for one card over a study-mode screen, inside a navigation
 * controller shown as a form sheet that is modal in presentation. Nothing is shown when the study
 * controller is null or the storyboard yields no editor.
 */
#include "app/study/StudyModeEditingBrigde.h"

#include "app/cards/EditStudyCardViewController.h"
#include "app/study/FIStudyModeViewController.h"
#include "model/FCCard.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationController.h"

void StudyModeEditingBrigde::showEditorForCard(
    const std::shared_ptr<FCStudyCard>& card, const std::shared_ptr<FIStudyModeViewController>& studyModeViewController,
    std::function<void()> completionHandler) {
    if (!studyModeViewController) return;
    auto editor = Storyboard::storyboardWithName(EditStudyCardViewController::kStoryboardName)
                      ->instantiate<EditStudyCardViewController>(EditStudyCardViewController::kSceneIdentifier);
    if (!editor) return;
    // Held weakly so the editor's completion closure does not keep the study screen alive; if that
    // screen is gone by then, only the caller's handler runs.
    std::weak_ptr<FIStudyModeViewController> weakStudy = studyModeViewController;
    editor->showSingleCardModalEditor(
        card,
        [weakStudy, completionHandler = std::move(completionHandler)] {
            // The caller's handler runs first, then the study screen, which presented the editor,
            // is asked to dismiss.
            if (completionHandler) completionHandler();
            if (auto study = weakStudy.lock()) study->dismissViewController(true);
        },
        studyModeViewController->deckChangeDelegate());
    auto navigation = std::make_shared<NavigationController>(editor);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    navigation->setModalInPresentation(true);
    studyModeViewController->presentViewController(navigation, true);
}

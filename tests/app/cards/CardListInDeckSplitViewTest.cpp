#include "app/cards/CardListTestSupport.h"

#include "app/cards/DeckSplitScenes.h"
#include "app/cards/EditStudyCardViewController.h"
#include "app/library/DeckMasterNavigationController.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/navigation/SplitViewController.h"

using namespace memorant_test;

namespace {

// An open deck's split view from the test storyboard, on the pad, its card
// list (the master's first controller) showing the deck.
struct DeckSplit {
    std::shared_ptr<SplitViewController> split;
    std::shared_ptr<DeckMasterNavigationController> master;
    std::shared_ptr<CardListTableViewController> cardList;
};

DeckSplit makeDeckSplit(const std::shared_ptr<RecordingFlashcardsDocument>& document,
                        const std::shared_ptr<RecordingLibrary>& library) {
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    DeckSplit made;
    made.split = Storyboard::storyboardWithName("CardListSplitTest")
                     ->instantiate<SplitViewController>(kDeckSplitViewControllerScene);
    if (!made.split) return made;
    made.split->setPreferredDisplayMode(SplitViewControllerDisplayMode::OneBesideSecondary);
    made.master = std::dynamic_pointer_cast<DeckMasterNavigationController>(made.split->viewControllers().front());
    if (!made.master) return made;
    made.cardList = std::dynamic_pointer_cast<CardListTableViewController>(made.master->viewControllers().front());
    if (!made.cardList) return made;
    made.cardList->setDocument(document);
    made.cardList->setDeckChangeDelegate(library);
    made.cardList->setPresentationMode(PresentationMode::topLevelCards(document));
    return made;
}

}  // namespace

// The card list as the master of an open deck's split view, with the card
// editor as the detail: the default detail-editor hook finds the editor.
TEST_F(CardListTest, InTheDecksSplitViewTheListReachesTheDetailEditor) {
    Storyboard::registerStoryboard("CardListSplitTest", [](Storyboard& s) {
        CardListTableViewController::addScene(s);
        addDeckSplitScenes(s, CardListTableViewController::kSceneIdentifier);
        s.addScene<ViewController>("Solo");
        s.addSegue(CardListTableViewController::kSceneIdentifier, "SoloEditStudyCardSegue", "Solo",
                   StoryboardSegueKind::Modal);
    });
    auto [split, master, cardList] = makeDeckSplit(document, library);
    ASSERT_NE(nullptr, cardList);
    window = std::make_shared<Window>(Rect(0, 0, 1024, 768));
    window->setRootViewController(split);
    window->makeKeyAndVisible();
    drainMainLoop();

    const auto& hook = cardListDetailEditor();
    ASSERT_TRUE(hook.isSplitViewExpanded(*cardList));
    auto editor = std::dynamic_pointer_cast<EditStudyCardViewController>(hook.editorInDetailPane(*cardList));
    ASSERT_NE(nullptr, editor);
    auto detail = master->detailNavigationController(*split);
    ASSERT_NE(nullptr, detail);
    EXPECT_EQ(detail->topViewController(), editor);
    EXPECT_TRUE(hook.isCardEditor(*editor));
    EXPECT_FALSE(hook.isCardEditor(*cardList));
    editor->setPresentationMode(EditStudyCardPresentationMode::coverCard(nullptr));
    EXPECT_EQ(CardListDetailEditor::Mode::coverCard, hook.mode(*editor));
    editor->setPresentationMode(EditStudyCardPresentationMode::cardEditor(hola, 0, false, false));
    EXPECT_EQ(CardListDetailEditor::Mode::cardEditor, hook.mode(*editor));

    // A new detail for the split view when it expands.
    auto made = cardList->instantiateDeckDetailEditor();
    ASSERT_NE(nullptr, made);
    auto madeEditor = std::dynamic_pointer_cast<EditStudyCardViewController>(made->topViewController());
    ASSERT_NE(nullptr, madeEditor);
    EXPECT_NE(detail, made);
    // It shows the deck's cover; beside it the list's toolbar keeps only
    // listening and the spaced-repetition groups (the editor's has the rest).
    ASSERT_NE(nullptr, madeEditor->presentationMode().asCoverCard());
    EXPECT_EQ("Spanish", madeEditor->presentationMode().asCoverCard()->title);
    using Kind = CardListTableViewController::BarItemKind;
    EXPECT_EQ((std::vector<Kind>{Kind::listen, Kind::flexibleSpace, Kind::spacedRepetition}),
              cardList->toolbarItemKinds());

    // Beside the detail pane a double tap in editing mode opens no solo editor.
    ASSERT_TRUE(UIDriver::tap(*cardList->editButtonItem()));
    EXPECT_TRUE(editor->isDimmed());
    ASSERT_TRUE(UIDriver::doubleTapRow(*cardList->tableView(), IndexPath{0, 0}));
    advance(0.3);
    EXPECT_EQ(nullptr, cardList->presentedViewController());

    // Out of editing, a tapped card opens in a new editor in the detail pane.
    ASSERT_TRUE(UIDriver::tap(*cardList->editButtonItem()));
    ASSERT_TRUE(cardList->tableView()->userTapRow(IndexPath{0, 0}));
    advance(0.3);
    auto shown = std::dynamic_pointer_cast<EditStudyCardViewController>(hook.editorInDetailPane(*cardList));
    ASSERT_NE(nullptr, shown);
    EXPECT_NE(editor, shown);
    EXPECT_EQ(CardListDetailEditor::Mode::cardEditor, hook.mode(*shown));
    EXPECT_EQ(nullptr, cardList->presentedViewController());

    window->setHidden(true);
    Storyboard::unregisterStoryboard("CardListSplitTest");
}

// Presented over the library, the split view's editor shows the deck's cover
// and reaches the list from the first frame of the presentation: its
// Memorize, tapped before the presentation ends, must find the list.
TEST_F(CardListTest, TheDetailEditorReachesTheListWhileTheSplitViewIsPresented) {
    Storyboard::registerStoryboard("CardListSplitTest", [](Storyboard& s) {
        CardListTableViewController::addScene(s);
        addDeckSplitScenes(s, CardListTableViewController::kSceneIdentifier);
    });
    auto [split, master, cardList] = makeDeckSplit(document, library);
    ASSERT_NE(nullptr, cardList);
    split->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    auto root = std::make_shared<ViewController>();
    window = std::make_shared<Window>(Rect(0, 0, 1024, 768));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    drainMainLoop();

    root->presentViewController(split, true);
    advance(ViewController::kTransitionDuration / 2);
    ASSERT_EQ(split, root->presentedViewController());
    auto editor =
        std::dynamic_pointer_cast<EditStudyCardViewController>(cardListDetailEditor().editorInDetailPane(*cardList));
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ(CardListDetailEditor::Mode::coverCard, cardListDetailEditor().mode(*editor));
    EXPECT_EQ(std::static_pointer_cast<CardListPresenter>(cardList), editor->cardListPresenter());

    advance(ViewController::kTransitionDuration);
    window->setHidden(true);
    Storyboard::unregisterStoryboard("CardListSplitTest");
}

/*
 * Stands in for the card list in UI tests of the three study screens. defineStoryboard builds a
 * storyboard whose Root navigation scene holds this controller, with segues to the
 * spaced-repetition list (push), the setup form sheet and the topic picker popover. When a segue
 * runs, prepareForSegue gives the destination the deck's cards, the saved box intervals, or this
 * object as the picker's delegate. The setup handler and the picker's move call then write into
 * the public fields, which tests read back. CardListScreenTest registers the storyboard in SetUp,
 * and showCardList must run before perform because perform uses the cardList it sets.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/study/SpacedRepetitionSetupViewController.h"
#include "app/study/SpacedRepetitionTableViewController.h"
#include "app/study/TopicPickerTableViewController.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCCard.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"

namespace memorant_test {

// The card list's side of the three study screens, as a recording stand-in:
// it prepares their segues as the card list does, answers the topic picker
// with the card list's rules and records what the screens hand back.
class CardListStandIn : public ViewController, public TopicPickerTableViewDelegate {
public:
    FCCardArray deckCards;                          // the deck's top-level cards
    std::vector<std::shared_ptr<FCCard>> selected;  // the items being moved
    // Source of the intervals given to the setup screen; the setup handler writes the returned
    // value back here, so a second opening starts from the last choice.
    FCCUserDocumentSettings settings;
    // One entry per call of the setup handler, in call order; nullopt entries are kept as they
    // arrive.
    std::vector<std::optional<std::vector<std::int64_t>>> handedBack;  // by the setup screen
    std::vector<std::shared_ptr<FCTopicCard>> movedTo;                 // null: the top level

    // Chooses by segue identifier, and any other identifier does nothing. The setup and picker
    // scenes sit inside navigation controllers, so their screens are taken from the destination's
    // top view controller, while the pushed list is the destination itself.
    void prepareForSegue(StoryboardSegue& segue, const AnyObject&) override {
        const auto& id = *segue.identifier();
        auto destination = segue.destinationViewController();
        // Runs only in the two branches whose destination is a navigation scene (SetupNavigation,
        // PickerNavigation).
        auto root = [&] { return std::static_pointer_cast<NavigationController>(destination)->topViewController(); };
        if (id == "SpacedRepetitionSegue") {
            // makeTopics reads deckCards as it is when the segue runs, so moves made earlier in a
            // test show up in the list.
            std::static_pointer_cast<SpacedRepetitionTableViewController>(destination)
                ->setTopics(SpacedRepetitionTableViewController::makeTopics(deckCards));
        } else if (id == "ShowSpacedRepetitionSetupSegue") {
            auto setup = std::static_pointer_cast<SpacedRepetitionSetupViewController>(root());
            setup->setInitialBoxIntervals(settings.spacedRepetitionBoxIntervals());
            // The handler holds this controller weakly, so the closure stored in the setup screen
            // does not keep the card list alive. shared_from_this needs this object to be owned by
            // a shared_ptr at segue time, and otherwise throws std::bad_weak_ptr.
            std::weak_ptr<CardListStandIn> weakSelf = std::static_pointer_cast<CardListStandIn>(shared_from_this());
            setup->setDidChangeSettingsHandler([weakSelf](const std::optional<std::vector<std::int64_t>>& intervals) {
                auto self = weakSelf.lock();
                // The raw value is appended first and then the same value goes to the settings, so
                // a nullopt reaches both.
                self->handedBack.push_back(intervals);
                self->settings.setSpacedRepetitionBoxIntervalsWithIntervals(intervals);
            });
        } else if (id == "PickTopicToMoveToSegue") {
            auto picker = std::static_pointer_cast<TopicPickerTableViewController>(root());
            // This object answers the picker through TopicPickerTableViewDelegate, so
            // canMoveSelectedItems and moveSelectedItems below decide what the picker allows and
            // does.
            picker->configure(deckCards, {},
                              std::static_pointer_cast<TopicPickerTableViewDelegate>(
                                  std::static_pointer_cast<CardListStandIn>(shared_from_this())));
            // One item gives "Moving 1 Item"; any other count is formatted, so three give "Moving
            // 3 Items" and none gives "Moving 0 Items".
            picker->navigationItem().setTitle(selected.size() == 1
                                                  ? std::string("Moving 1 Item")
                                                  : stringWithFormat("Moving %d Items", int(selected.size())));
        }
    }

    // Yes with nothing selected; no when a selected topic lies on the path.
    bool canMoveSelectedItems(const std::vector<std::shared_ptr<FCTopicCard>>& path) override {
        // Compares shared pointers by identity, so an equal but distinct card does not block the
        // move; an empty path always allows it.
        for (const auto& topic : path)
            if (std::find(selected.begin(), selected.end(), topic) != selected.end()) return false;
        return true;
    }

    // Every target is recorded, including null for the top level, even when nothing is selected.
    void moveSelectedItems(const std::shared_ptr<FCTopicCard>& topic) override {
        movedTo.push_back(topic);
        // With an empty selection only the record is kept and the deck stays as it is.
        if (selected.empty()) return;
        // Each item is first taken out wherever it sits in the tree, so moving an item within its
        // own parent leaves one copy. The items then go to the end of the target in selection
        // order.
        for (const auto& item : selected) takeOut(deckCards, item);
        // A null topic means the deck's top level; otherwise the topic's own card array.
        auto& target = topic ? *topic->cards() : deckCards;
        target.insert(target.end(), selected.begin(), selected.end());
    }

    // The storyboard of the card list with the three screens it reaches.
    static void defineStoryboard(Storyboard& s) {
        // The scene and segue names here must match the identifiers that prepareForSegue and
        // perform use. Root wraps CardList in a navigation controller so the push segue has a
        // stack to push onto.
        s.addScene<CardListStandIn>("CardList");
        s.addNavigationScene("Root", "CardList");
        SpacedRepetitionTableViewController::addScene(s);
        SpacedRepetitionSetupViewController::addScene(s);
        TopicPickerTableViewController::addScene(s);
        // The form sheet and popover lead to these wrapper scenes, not to the screens themselves,
        // which is why prepareForSegue reaches them through topViewController.
        s.addNavigationScene("SetupNavigation", SpacedRepetitionSetupViewController::kSceneIdentifier);
        s.addNavigationScene("PickerNavigation", TopicPickerTableViewController::kSceneIdentifier);
        s.addSegue("CardList", "SpacedRepetitionSegue", SpacedRepetitionTableViewController::kSceneIdentifier,
                   StoryboardSegueKind::Push);
        s.addSegue("CardList", "ShowSpacedRepetitionSetupSegue", "SetupNavigation", StoryboardSegueKind::FormSheet);
        s.addSegue("CardList", "PickTopicToMoveToSegue", "PickerNavigation", StoryboardSegueKind::Popover);
        s.setInitialScene("Root");
    }

private:
    // Erases every occurrence of item at this level, then recurses into the topic cards that
    // remain, so the item is removed at any depth. A topic that is itself removed is not searched.
    static void takeOut(FCCardArray& cards, const std::shared_ptr<FCCard>& item) {
        std::erase(cards, item);
        for (const auto& card : cards)
            if (card->isTopicCard()) takeOut(*card->cards(), item);
    }
};

// The card list on screen in a window of the given size, inside its
// navigation controller, with the three screens in its storyboard.
class CardListScreenTest : public UITest {
protected:
    // Registered under a fixed name and unregistered in TearDown, so each test gets fresh scenes
    // from defineStoryboard.
    void SetUp() override { Storyboard::registerStoryboard("StudyScreensTest", CardListStandIn::defineStoryboard); }
    void TearDown() override {
        // Hides every application window, not only this fixture's, before the storyboard is
        // unregistered.
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        Storyboard::unregisterStoryboard("StudyScreensTest");
        UITest::TearDown();
    }

    void showCardList(Rect frame = Rect(0, 0, 390, 844)) {
        auto storyboard = Storyboard::storyboardWithName("StudyScreensTest");
        // dynamic_pointer_cast yields null if the scene has an unexpected type, instead of giving
        // a bad pointer.
        navigation = std::dynamic_pointer_cast<NavigationController>(storyboard->instantiateInitialViewController());
        cardList = std::dynamic_pointer_cast<CardListStandIn>(navigation->topViewController());
        window = std::make_shared<Window>(frame);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        drainMainLoop();
    }

    // Performs a segue of the card list and lets its transition finish.
    void perform(const std::string& identifier) {
        cardList->performSegueWithIdentifier(identifier, nullptr);
        advance(0.3);
    }

    // All three are null until showCardList has run.
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<CardListStandIn> cardList;
    std::shared_ptr<Window> window;
};

}  // namespace memorant_test

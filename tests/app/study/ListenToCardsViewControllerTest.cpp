#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/cards/CardListSegueIdentifier.h"
#include "app/study/ListenToCardsViewController.h"
#include "app/views/CardAttachmentURLSchemeHandler.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/media/RecordingSpeechBackend.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"
#include "platform/web/ScriptedPage.h"
#include "platform/web/WebView.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

using namespace memorant_test;
using State = ListenToCardsViewController::PlayerState;
using Texts = std::vector<std::string>;

namespace {

// Stands in for the card list until it exists: it performs the listening
// segue and hands over the cards of its presentation mode, recording what it did.
class CardListStandIn : public ViewController, public SegueHandlerType<CardListSegueIdentifier> {
public:
    // Any other segue is ignored. ASSERT_NE returns from this void method when the cast fails, so
    // handedOver only ever holds real listening controllers.
    void prepareForSegue(StoryboardSegue& segue, const AnyObject&) override {
        if (segueIdentifier(segue) != SegueIdentifier::StudyByListeningSegue) return;
        auto listen = std::dynamic_pointer_cast<ListenToCardsViewController>(segue.destinationViewController());
        ASSERT_NE(nullptr, listen);
        // The cards are handed over while the segue is being prepared, before the push completes,
        // so the screen already has its deck when it appears.
        listen->setCardsFrom(presentedCards);
        // Kept in push order so the fixture can take the controller from the latest push,
        // including after a pop and a new push.
        handedOver.push_back(listen);
    }
    // Set by listenTo just before the segue is performed.
    FCCardArray presentedCards;
    std::vector<std::shared_ptr<ListenToCardsViewController>> handedOver;
};

// Builds a study card from a top, a bottom and a key.
std::shared_ptr<FCStudyCard> card(const std::string& top, const std::string& bottom, std::int64_t key) {
    return FCStudyCard::studyCardWithTop(top, bottom, key);
}

class ListenToCardsTest : public VirtualClockTest {
protected:
    void SetUp() override {
        // Installed before anything is instantiated and cleared in TearDown, so each test records
        // only its own speech.
        SpeechBackend::setShared(backend);
        Storyboard::registerStoryboard("ListenTest", [](Storyboard& s) {
            s.addScene<CardListStandIn>("CardList");
            ListenToCardsViewController::addScene(s);
            s.addSegue("CardList", "StudyByListeningSegue", ListenToCardsViewController::kSceneIdentifier,
                       StoryboardSegueKind::Push);
        });
        cardList = Storyboard::storyboardWithName("ListenTest")->instantiate<CardListStandIn>("CardList");
        navigation = std::make_shared<NavigationController>(cardList);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Lets the window and its root finish appearing before a test acts.
        drainMainLoop();
    }
    void TearDown() override {
        // Hiding the window makes the shown controllers disappear. That work is drained before the
        // storyboard is unregistered.
        window->setHidden(true);
        drainMainLoop();
        Storyboard::unregisterStoryboard("ListenTest");
        SpeechBackend::setShared(nullptr);
        // Undoes the resource path that the template test points at a temporary directory.
        Bundle::setMainResourcePath("");
    }

    // The card list shows these items and the user starts listening.
    void listenTo(FCCardArray items) {
        cardList->presentedCards = std::move(items);
        cardList->performSegueWithIdentifier("StudyByListeningSegue", AnyObject());
        // Runs the push animation to its end on the virtual clock, so the controller is visible
        // when the assert below checks it.
        advance(ViewController::kTransitionDuration);
        ASSERT_FALSE(cardList->handedOver.empty());
        // Takes the newest controller, because tests that pop and push again leave older ones in
        // the list.
        listen = cardList->handedOver.back();
        ASSERT_TRUE(listen->isVisible());
    }
    void listenToCards(int count) {
        FCCardArray items;
        // For count 2 this builds tops "<b>Q1</b>" and "<b>Q2</b>", bottoms "A1" and "A2", and
        // keys 1 and 2. The markup lets the tests check that only "Q1" is spoken.
        for (int i = 1; i <= count; ++i)
            items.push_back(card("<b>Q" + std::to_string(i) + "</b>", "A" + std::to_string(i), i));
        listenTo(std::move(items));
    }

    void tap(const std::shared_ptr<Button>& button) {
        // The tap fails the test if it does not reach the button. The drain then runs whatever the
        // button's action queued.
        ASSERT_TRUE(UIDriver::tap(*button));
        drainMainLoop();
    }
    void finishSpeech() {
        // Fails when nothing is being spoken, which catches a player that was expected to speak
        // but is silent.
        ASSERT_TRUE(backend->finishCurrent());
        drainMainLoop();
    }
    // A missing title compares as "", as the empty-deck test expects.
    std::string title() { return listen->navigationItem().title().value_or(""); }
    std::string playPauseTitle() { return listen->playPauseButton()->titleForState(ControlStateNormal).value_or(""); }
    // Each load the scripted page records counts, so an unchanged count means the page was not
    // reloaded.
    std::size_t pageLoads() { return listen->webView()->page().loads().size(); }
    // What was spoken from utterance `from` on.
    Texts spokenSince(std::size_t from) {
        auto texts = backend->spokenTexts();
        // Clamps `from` to the count so the iterator never passes the end. With 4 texts, from 2
        // gives the last two and from 6 gives none.
        return Texts(texts.begin() + static_cast<std::ptrdiff_t>(std::min(from, texts.size())), texts.end());
    }

    // Its locale has a region, unlike the Spanish voice below.
    std::shared_ptr<SpeechSynthesisVoice> english = std::make_shared<SpeechSynthesisVoice>("en-US", "English", "en-US");
    // Only "es", with no region; the first test expects it for questions that ask for "es-ES".
    std::shared_ptr<SpeechSynthesisVoice> spanish = std::make_shared<SpeechSynthesisVoice>("es", "Spanish", "es");
    // The backend offers exactly these two voices, so every utterance must use one of them.
    std::shared_ptr<RecordingSpeechBackend> backend =
        std::make_shared<RecordingSpeechBackend>(SpeechSynthesisVoiceArray{english, spanish});
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<CardListStandIn> cardList;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<ListenToCardsViewController> listen;
};

// Two cards are listened to: a study card and a topic that holds one card. The expected count of 2
// shows that the topic contributes its child card, not itself.
TEST_F(ListenToCardsTest, PlaysEveryCardThroughWithTwoSecondPausesAndStopsAfterTheLastAnswer) {
    auto topic = FCTopicCard::topicCardWithTitle("Topic", 10);
    topic->setCards({card("<b>Q2</b>", "A2", 2)});
    listenTo({card("<b>Q1</b>", "A1", 1), topic});
    ASSERT_EQ(2u, listen->cards().size());

    // Silent at the first card, with its page; "Language" on the right, no toolbar.
    EXPECT_EQ(State::paused, listen->playerState());
    EXPECT_EQ("1/2", title());
    EXPECT_EQ("▸", playPauseTitle());
    EXPECT_TRUE(backend->spokenTexts().empty());
    EXPECT_TRUE(navigation->isToolbarHidden());
    ASSERT_NE(nullptr, listen->navigationItem().rightBarButtonItem());
    EXPECT_EQ("Language", listen->navigationItem().rightBarButtonItem()->title());
    EXPECT_EQ(0.5, listen->webView()->layer().borderWidth());
    ASSERT_EQ(1u, pageLoads());
    const auto& load = listen->webView()->page().loads().back();
    ASSERT_TRUE(load.html);
    EXPECT_NE(std::string::npos, load.html->find("<b>Q1</b>"));
    EXPECT_NE(std::string::npos, load.html->find("A1"));
    // No "@@" left in the page means both template placeholders were filled.
    EXPECT_EQ(std::string::npos, load.html->find("@@"));
    ASSERT_TRUE(load.baseURL);
    std::string base = load.baseURL->path();
    // Drops a trailing slash so the base URL path compares equal to the directory that holds the
    // template resource.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    EXPECT_EQ(stringByDeletingLastPathComponent(*Bundle::main().pathForResource("listen-card", "html")), base);
    // Card pictures are served from the open deck, as on the study pages.
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<CardAttachmentURLSchemeHandler>(
                           listen->webView()->configuration().urlSchemeHandlerForURLScheme("card-attachment")));

    // Playing from the paused first card starts with the question.
    tap(listen->playPauseButton());
    EXPECT_EQ(State::speakingTop, listen->playerState());
    EXPECT_EQ("‖", playPauseTitle());
    finishSpeech();
    EXPECT_EQ(State::thinking, listen->playerState());
    // The pause is exactly 2.0 seconds on the clock.
    advance(1.999);
    EXPECT_EQ(State::thinking, listen->playerState());
    advance(0.001);
    EXPECT_EQ(State::speakingBottom, listen->playerState());
    EXPECT_EQ(nullptr, listen->delayTimer());  // dropped inside its own callback
    finishSpeech();
    // After an answer that is not the last, a second two-second pause comes before the next card.
    EXPECT_EQ(State::pauseBeforeNextCard, listen->playerState());
    advance(1.999);
    // The title does not change until that pause ends.
    EXPECT_EQ("1/2", title());
    advance(0.001);
    EXPECT_EQ(State::speakingTop, listen->playerState());
    EXPECT_EQ("2/2", title());
    finishSpeech();
    // Q2 has finished and 2.0 seconds of thinking end, so the second answer is spoken next.
    advance(2.0);
    finishSpeech();
    // After the last card's answer the player stops on its own instead of starting another pause.
    EXPECT_EQ(State::paused, listen->playerState());
    EXPECT_EQ("▸", playPauseTitle());
    EXPECT_EQ(nullptr, listen->delayTimer());
    EXPECT_FALSE(listen->synthesizer()->isSpeaking());
    EXPECT_EQ((Texts{"Q1", "A1", "Q2", "A2"}), backend->spokenTexts());

    // Questions in the voice for "es-ES" (here Spanish without a region), answers in "en-US".
    for (const auto& utterance : backend->utterances())
        EXPECT_EQ(utterance.text[0] == 'Q' ? spanish : english, utterance.voice) << utterance.text;
}

// One event in one state, from the middle card of three (or the one given).
TEST_F(ListenToCardsTest, StateMachineTable) {
    // playThenWait calls play and then advances 2.0 seconds, to check whether a pause that is
    // still pending fires afterwards.
    enum class Event { finished, doneThinking, doneWaiting, next, previous, playPause, play, pause, playThenWait };
    struct Row {
        const char* name;
        State from;
        int index;
        Event event;
        State to;
        int toIndex;
        Texts spoken;  // what the event speaks
        bool timer;    // a pause is pending afterwards
    };
    // Each row starts at card `index` in `from` and expects card `toIndex` in `to`. For example,
    // "next bottom" starts on the answer of card 1, then speaks "Q3" and moves to index 2.
    // "previous waiting" goes back and speaks "A2" from the same card.
    const Row rows[] = {
        {"finish top", State::speakingTop, 1, Event::finished, State::thinking, 1, {}, true},
        {"finish bottom", State::speakingBottom, 1, Event::finished, State::pauseBeforeNextCard, 1, {}, true},
        {"finish last bottom", State::speakingBottom, 2, Event::finished, State::paused, 2, {}, false},
        {"finish paused", State::paused, 1, Event::finished, State::paused, 1, {}, false},
        {"finish thinking", State::thinking, 1, Event::finished, State::thinking, 1, {}, true},
        {"finish waiting", State::pauseBeforeNextCard, 1, Event::finished, State::pauseBeforeNextCard, 1, {}, true},
        {"done thinking", State::thinking, 1, Event::doneThinking, State::speakingBottom, 1, {"A2"}, false},
        {"done waiting", State::pauseBeforeNextCard, 1, Event::doneWaiting, State::speakingTop, 2, {"Q3"}, false},
        {"thinking timer in top", State::thinking, 1, Event::playThenWait, State::speakingTop, 1, {"Q2"}, false},
        {"waiting timer in top",
         State::pauseBeforeNextCard,
         1,
         Event::playThenWait,
         State::speakingTop,
         1,
         {"Q2"},
         false},
        {"next top", State::speakingTop, 1, Event::next, State::speakingBottom, 1, {"A2"}, false},
        {"next thinking", State::thinking, 1, Event::next, State::speakingBottom, 1, {"A2"}, false},
        {"next bottom", State::speakingBottom, 1, Event::next, State::speakingTop, 2, {"Q3"}, false},
        {"next waiting", State::pauseBeforeNextCard, 1, Event::next, State::speakingTop, 2, {"Q3"}, false},
        {"next last bottom", State::speakingBottom, 2, Event::next, State::paused, 2, {}, false},
        {"next paused", State::paused, 1, Event::next, State::paused, 2, {}, false},
        {"next last paused", State::paused, 2, Event::next, State::paused, 2, {}, false},
        {"previous paused", State::paused, 1, Event::previous, State::paused, 0, {}, false},
        {"previous top", State::speakingTop, 1, Event::previous, State::speakingTop, 0, {"Q1"}, false},
        {"previous first paused", State::paused, 0, Event::previous, State::paused, 0, {}, false},
        {"previous first top", State::speakingTop, 0, Event::previous, State::paused, 0, {}, false},
        {"previous thinking", State::thinking, 1, Event::previous, State::speakingTop, 1, {"Q2"}, false},
        {"previous bottom", State::speakingBottom, 1, Event::previous, State::speakingTop, 1, {"Q2"}, false},
        {"previous waiting", State::pauseBeforeNextCard, 1, Event::previous, State::speakingBottom, 1, {"A2"}, false},
        {"playPause paused", State::paused, 1, Event::playPause, State::speakingTop, 1, {"Q2"}, false},
        {"playPause top", State::speakingTop, 1, Event::playPause, State::paused, 1, {}, false},
        {"playPause thinking", State::thinking, 1, Event::playPause, State::paused, 1, {}, false},
        {"playPause waiting", State::pauseBeforeNextCard, 1, Event::playPause, State::paused, 1, {}, false},
        {"play bottom", State::speakingBottom, 1, Event::play, State::speakingTop, 1, {"Q2"}, false},
        {"play thinking", State::thinking, 1, Event::play, State::speakingTop, 1, {"Q2"}, true},
        {"pause bottom", State::speakingBottom, 1, Event::pause, State::paused, 1, {}, false},
        {"pause waiting", State::pauseBeforeNextCard, 1, Event::pause, State::paused, 1, {}, false},
    };
    // SCOPED_TRACE labels any failure with the row's name.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Pops the previous row's screen so that each row starts from a fresh push, with no state
        // or timer left over.
        if (listen) {
            navigation->popViewControllerAnimated(false);
            drainMainLoop();
        }
        listenToCards(3);
        // Reach the row's state at its card.
        for (int i = 0; i < row.index; ++i) listen->next();
        // Starts speaking the question of the current card (speakingTop).
        listen->playPause();
        // Paused is reached by pausing at once. The other states are reached in turn: finish the
        // question to reach thinking, wait 2.0 seconds to reach speakingBottom, then finish the
        // answer to reach pauseBeforeNextCard.
        if (row.from == State::paused)
            listen->pause();
        else if (row.from != State::speakingTop) {
            finishSpeech();  // thinking
            if (row.from != State::thinking) {
                advance(2.0);  // speakingBottom
                if (row.from == State::pauseBeforeNextCard) finishSpeech();
            }
        }
        drainMainLoop();
        ASSERT_EQ(row.from, listen->playerState());
        ASSERT_EQ(row.index, listen->indexOfCurrentCard());

        // Counted before the event, so spokenSince returns only what the event itself spoke.
        const std::size_t before = backend->spokenTexts().size();
        switch (row.event) {
            case Event::finished:
                // Calls the delegate directly with an unrelated utterance. The rows expect this to
                // move on only from the two speaking states and to leave the others as they are.
                listen->speechSynthesizerDidFinishSpeechUtterance(*listen->synthesizer(),
                                                                  SpeechUtterance::speechUtteranceWithString("x"));
                break;
            case Event::doneThinking:
            case Event::doneWaiting:
                advance(2.0);
                break;
            case Event::next:
                listen->next();
                break;
            case Event::previous:
                listen->previous();
                break;
            case Event::playPause:
                listen->playPause();
                break;
            case Event::play:
                listen->play();
                break;
            case Event::pause:
                listen->pause();
                break;
            case Event::playThenWait:
                listen->play();
                advance(2.0);
                break;
        }
        drainMainLoop();
        EXPECT_EQ(row.to, listen->playerState());
        EXPECT_EQ(row.toIndex, listen->indexOfCurrentCard());
        EXPECT_EQ(row.spoken, spokenSince(before));
        // "play thinking" expects the pause still pending after play, and "thinking timer in top"
        // shows that the pause then ending leaves the question playing.
        EXPECT_EQ(row.timer, listen->delayTimer() != nullptr);
        // The play/pause button shows "▸" only when paused and "‖" in every other state.
        EXPECT_EQ(row.to == State::paused ? "▸" : "‖", playPauseTitle());
        if (row.to == State::paused) {
            EXPECT_FALSE(listen->synthesizer()->isSpeaking());
        }
        if (row.timer) {
            EXPECT_TRUE(listen->delayTimer()->isValid());
        }
        // The title counts from 1, so index 1 shows "2/3".
        EXPECT_EQ(std::to_string(row.toIndex + 1) + "/3", title());
    }
}

TEST_F(ListenToCardsTest, ALateFinishOfAStoppedUtteranceDoesNotMovePlaybackOn) {
    // Stopped utterances are not ended on their own, so the question stays current until the test
    // ends it.
    backend->setEndsStoppedUtterances(false);
    listenToCards(2);
    listen->playPause();
    // Keeps the question so it can be ended by id after the player has moved on.
    const auto question = backend->current();
    ASSERT_TRUE(question);
    // The question's stop request is checked below on the backend's current utterance.
    listen->next();  // the question stops at a word boundary; the answer waits behind it
    EXPECT_EQ(State::speakingBottom, listen->playerState());
    EXPECT_EQ(SpeechBoundary::Word, backend->current()->stopRequest);

    // The engine finished the question instead of stopping at the boundary.
    ASSERT_TRUE(backend->end(question->id, true));
    drainMainLoop();
    EXPECT_EQ(State::speakingBottom, listen->playerState());
    EXPECT_EQ(nullptr, listen->delayTimer());
    // The answer was queued behind the question, so it is recorded even though the question never
    // stopped.
    EXPECT_EQ((Texts{"Q1", "A1"}), backend->spokenTexts());
    // The answer is now the current utterance, and its finish does start the pause.
    finishSpeech();
    EXPECT_EQ(State::pauseBeforeNextCard, listen->playerState());
}

// Play restarts the question during a pause; the old pause must not cut
// the next one short.
TEST_F(ListenToCardsTest, APauseLeftBehindByPlayDoesNotEndTheNextPauseEarly) {
    listenToCards(2);
    listen->playPause();
    finishSpeech();
    // The pause that began when the question finished.
    const auto first = listen->delayTimer();
    advance(1.0);
    // One second into that pause, play restarts the question.
    listen->play();
    EXPECT_EQ(first, listen->delayTimer());  // play leaves the pause pending
    finishSpeech();
    EXPECT_EQ(State::thinking, listen->playerState());
    // Finishing the restarted question invalidates the first timer and starts a fresh two-second
    // pause.
    EXPECT_FALSE(first->isValid());
    // Had the first timer survived, it would have fired one second earlier. Still thinking at
    // 1.999 shows that the new pause runs its full length.
    advance(1.999);
    EXPECT_EQ(State::thinking, listen->playerState());
    advance(0.001);
    EXPECT_EQ(State::speakingBottom, listen->playerState());
}

TEST_F(ListenToCardsTest, TitleButtonsAndShowingPastTheEndsLeaveTheScreenAsItWas) {
    // Twelve cards give two-digit titles such as "12/12".
    listenToCards(12);
    // On the first card only previous is disabled.
    EXPECT_FALSE(listen->previousButton()->isEnabled());
    EXPECT_TRUE(listen->nextButton()->isEnabled());
    EXPECT_TRUE(listen->playPauseButton()->isEnabled());
    tap(listen->nextButton());
    tap(listen->nextButton());
    EXPECT_EQ("3/12", title());
    EXPECT_TRUE(listen->previousButton()->isEnabled());
    // Nine more calls move from index 2 to index 11, the last card.
    for (int i = 3; i < 12; ++i) listen->next();
    EXPECT_EQ("12/12", title());
    EXPECT_TRUE(listen->previousButton()->isEnabled());
    EXPECT_FALSE(listen->nextButton()->isEnabled());

    // Past the end (the button is disabled, the action still comes from the
    // pause timer or a caller): a stop, and nothing on screen changes.
    const auto loads = pageLoads();
    // A next past the last card acts as a stop. The index, title, buttons and page loads stay as
    // they were.
    listen->next();
    EXPECT_EQ("12/12", title());
    // The index counts from 0, so 11 is the twelfth card, shown as "12/12".
    EXPECT_EQ(11, listen->indexOfCurrentCard());
    EXPECT_EQ(loads, pageLoads());
    EXPECT_FALSE(listen->nextButton()->isEnabled());
    EXPECT_TRUE(listen->previousButton()->isEnabled());
}

TEST_F(ListenToCardsTest, EveryAppearanceStartsSilentAtTheFirstCardAndEveryDisappearanceEndsPaused) {
    listenToCards(3);
    listen->next();
    listen->playPause();
    finishSpeech();
    ASSERT_EQ(State::thinking, listen->playerState());
    ASSERT_NE(nullptr, listen->delayTimer());
    const auto timer = listen->delayTimer();

    // Leaving the screen in the middle of a pause pauses the player and invalidates and drops the
    // timer.
    ASSERT_TRUE(UIDriver::tapBackButton(*navigation));
    EXPECT_EQ(State::paused, listen->playerState());
    EXPECT_EQ(nullptr, listen->delayTimer());
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(listen->synthesizer()->isSpeaking());
    // Runs well past the old two-second pause to show that nothing restarts behind the hidden
    // screen.
    advance(ViewController::kTransitionDuration + 5.0);
    EXPECT_EQ(State::paused, listen->playerState());

    // The same screen again.
    const auto spoken = backend->spokenTexts().size();
    // The same controller is pushed again. It comes back at the first card, paused, and says
    // nothing.
    navigation->pushViewController(listen, true);
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(0, listen->indexOfCurrentCard());
    EXPECT_EQ("1/3", title());
    EXPECT_EQ(State::paused, listen->playerState());
    EXPECT_EQ(spoken, backend->spokenTexts().size());
}

TEST_F(ListenToCardsTest, SpeaksPlainTextWithoutParenthesesAndEmptyTextAsAnEmptyUtterance) {
    // Markup is stripped and parenthesised text is removed, including a parenthesis that spans a
    // newline.
    listenTo({card("<p>¿Dónde (en la\ncasa) está?</p>", "<i>Where</i> is it (at home)?", 1),
              card("(solo esto)", "Übermorgen", 2)});
    listen->playPause();
    finishSpeech();
    advance(2.0);
    finishSpeech();
    advance(2.0);
    // The second question is all in parentheses: still spoken, as nothing,
    // and its finish moves playback on.
    EXPECT_EQ(State::speakingTop, listen->playerState());
    finishSpeech();
    EXPECT_EQ(State::thinking, listen->playerState());
    advance(2.0);
    finishSpeech();
    EXPECT_EQ(State::paused, listen->playerState());
    // "¿Dónde (en la\ncasa) está?" loses its parenthesis and keeps both surrounding spaces, giving
    // "¿Dónde  está?". "<i>Where</i> is it (at home)?" gives "Where is it ?". "(solo esto)" leaves
    // "", which is still spoken as an utterance.
    EXPECT_EQ((Texts{"¿Dónde  está?", "Where is it ?", "", "Übermorgen"}), backend->spokenTexts());
}

TEST_F(ListenToCardsTest, PlayingWithoutCardsStopsInsteadOfWaitingForSpeech) {
    // A topic with no cards leaves the deck empty, so no page loads and the title is "".
    listenTo({FCTopicCard::topicCardWithTitle("Empty", 1)});
    EXPECT_TRUE(listen->cards().empty());
    EXPECT_EQ(0u, pageLoads());
    EXPECT_EQ("", title());
    // Tries both the button and a direct play. Each must stay paused, without a timer and without
    // speech.
    for (int i = 0; i < 2; ++i) {
        if (i == 0)
            tap(listen->playPauseButton());
        else
            listen->play();
        EXPECT_EQ(State::paused, listen->playerState());
        EXPECT_EQ("▸", playPauseTitle());
        EXPECT_EQ(nullptr, listen->delayTimer());
        EXPECT_TRUE(backend->spokenTexts().empty());
    }
}

// Without a sound output the first finished utterance says why, once in a
// run, and playing goes on in silence behind the alert.
TEST_F(ListenToCardsTest, SpeechThatCannotBeHeardIsToldOnceAndPlayingGoesOn) {
    // The backend reports that the speech cannot be heard. Its utterances still finish when the
    // test ends them.
    backend->setInaudible(true);
    listenToCards(3);
    tap(listen->playPauseButton());
    finishSpeech();
    EXPECT_EQ(State::thinking, listen->playerState());
    EXPECT_EQ("‖", playPauseTitle());
    // The alert appears once the first utterance has finished, while playing goes on to thinking.
    auto alert = std::dynamic_pointer_cast<AlertController>(listen->presentedViewController());
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ("Cards Cannot Be Heard", alert->title().value_or(""));
    EXPECT_EQ("This computer has no sound output, so the cards are read in silence.", alert->message().value_or(""));
    // Only a single action is offered.
    ASSERT_EQ(1u, alert->actions().size());
    alert->dismissViewController(false);
    drainMainLoop();

    advance(2.0);
    EXPECT_EQ(State::speakingBottom, listen->playerState());
    finishSpeech();
    advance(2.0);
    EXPECT_EQ(State::speakingTop, listen->playerState());
    EXPECT_EQ("2/3", title());
    finishSpeech();
    EXPECT_EQ(State::thinking, listen->playerState());
    // Later finishes do not present the alert again within the same run.
    EXPECT_EQ(nullptr, listen->presentedViewController());
    EXPECT_EQ((Texts{"Q1", "A1", "Q2"}), backend->spokenTexts());
}

TEST(ListenToCardsPage, FillsBothPlaceholdersInOnePass) {
    // Both placeholders are filled in a single pass, so placeholder text inside an inserted value
    // stays literal. Here the question "see @@Answer@@" is not expanded a second time.
    EXPECT_EQ("<p>see @@Answer@@</p><p>42</p><p>see @@Answer@@</p>",
              ListenToCardsViewController::cardPageHTML("<p>@@Question@@</p><p>@@Answer@@</p><p>@@Question@@</p>",
                                                        "see @@Answer@@", "42"));
    // In the same way, an answer that reads "@@Question@@" is left as written.
    EXPECT_EQ("@@Question@@|", ListenToCardsViewController::cardPageHTML("@@Answer@@|", "q", "@@Question@@"));
    // A template without placeholders comes back unchanged.
    EXPECT_EQ("no marks", ListenToCardsViewController::cardPageHTML("no marks", "q", "a"));
}

TEST_F(ListenToCardsTest, AMissingOrBrokenTemplateLeavesThePageEmptyAndLogsAnError) {
    // The resources point at an empty temporary directory. The first pass finds no template; the
    // second writes one that cannot be read as UTF-8.
    TempDir resources;
    Bundle::setMainResourcePath(resources.str());
    for (bool present : {false, true}) {
        if (present) {
            // Template bytes that the screen must reject as not UTF-8, as the expected log message
            // says.
            ASSERT_TRUE(writeDataAtomically(Data{'<', 0xff, 0xfe, '>'}, resources.file("listen-card.html")));
        }
        if (listen) {
            navigation->popViewControllerAnimated(false);
            drainMainLoop();
        }
        listenToCards(2);
        EXPECT_EQ(0u, pageLoads());
        EXPECT_EQ("1/2", title());
        // The first message in the backlog must be the error, with "ERROR|" at its very start.
        const auto backlog = TWLogger::sharedInstance().messageBacklog();
        ASSERT_FALSE(backlog.empty());
        EXPECT_EQ(0u, backlog.front().find("ERROR|"));
        EXPECT_NE(std::string::npos,
                  backlog.front().find(present ? "Page template resource is not UTF-8: listen-card.html"
                                               : "Missing page template resource: listen-card.html"))
            << backlog.front();
        const auto before = backend->spokenTexts().size();
        // Even without a page, the first question is still spoken.
        listen->playPause();  // the screen still reads the cards
        EXPECT_EQ((Texts{"Q1"}), spokenSince(before));
    }
}

}  // namespace

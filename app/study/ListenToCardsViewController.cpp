/*
 * Drives a read-aloud player over a list of study cards. addScene builds the view in code and
 * wires the three buttons to previous, playPause and next. showCard loads a card's page and, in a
 * speaking state, hands one side to speak. The buttons, the synthesizer's finish callback and the
 * single timer in delayTimer_ all act on playerState_, indexOfCurrentCard_ and that timer. The
 * controller must be held by a shared_ptr, as addScene, viewDidLoad and startTimer call
 * shared_from_this.
 */
#include "app/study/ListenToCardsViewController.h"

#include <algorithm>

#include "app/study/PageTemplate.h"
#include "app/views/CardAttachmentURLSchemeHandler.h"

#include "model/FCCardHTML.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/web/WebView.h"

// State machine (T: a one-shot timer of 2.0 s on the main run loop, kept in
// delayTimer; "stop": no timer, state paused, no speech; "cancel": no timer,
// speech stopped at the next word boundary):
//
//   finished utterance   speakingTop          -> thinking, T -> doneThinking
//                        speakingBottom       -> pauseBeforeNextCard, T -> doneWaitingAtEndOfCard;
//                                                after the last card: stop
//   doneThinking         thinking             -> speakingBottom, speak the answer
//   doneWaitingAtEnd...  pauseBeforeNextCard  -> as next
//   next                 speakingTop/thinking -> cancel, speakingBottom, speak the answer
//                        speakingBottom/pause.. -> cancel, speakingTop, show the next card (and speak it)
//                        paused               -> cancel, show the next card silently
//   previous             paused/speakingTop   -> cancel, show the previous card (speaking it when playing)
//                        thinking/speakingBottom -> cancel, speakingTop, speak the question again
//                        pauseBeforeNextCard  -> cancel, speakingBottom, speak the answer again
//   playPause            paused               -> play; otherwise pause
//   play                 any                  -> speakingTop, speak the question (stop without a card)
//   pause                any                  -> stop
//
// A timer callback only forgets its own timer (it has fired); everywhere else
// the timer is invalidated first.

namespace {

constexpr const char* kLogFile = "ListenToCardsViewController";
// Name and type of the bundle resource that loadCardPage reads again for every card shown.
constexpr const char* kPageTemplate = "listen-card";
constexpr const char* kPageTemplateType = "html";
// Replaced in the template by the card's question and answer HTML through cardPageHTML.
constexpr const char* kQuestionPlaceholder = "@@Question@@";
constexpr const char* kAnswerPlaceholder = "@@Answer@@";
// Every question-side call of speak passes the first language, every answer-side call the second.
constexpr const char* kQuestionLanguage = "es-ES";
constexpr const char* kAnswerLanguage = "en-US";

// Looks the key up in the main bundle's Localizable table, handing over the English text as its
// default.
std::string text(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

void logError(const std::string& message, const char* function, int line) {
    TWLogger::sharedInstance().log(message, TWLogger::LevelError, kLogFile, function, Value(line));
}

}  // namespace

void ListenToCardsViewController::addScene(Storyboard& storyboard) {
    storyboard.addScene<ListenToCardsViewController>(kSceneIdentifier, [](ListenToCardsViewController& controller) {
        // These frames are only starting values; viewDidLayoutSubviews recomputes the page and
        // button frames from the real bounds and safe-area insets.
        auto view = std::make_shared<View>(Rect(0, 0, 320, 480));
        // Card pictures load from the open deck, as on every other card page.
        WebViewConfiguration configuration;
        configuration.setURLSchemeHandler(std::make_shared<CardAttachmentURLSchemeHandler>(), "card-attachment");
        auto webView = WebView::create(Rect(16, 16, 288, 360), configuration);
        view->addSubview(webView);
        controller.setWebView(webView);

        // The buttons' closures hold only a weak pointer, so they do not keep the controller
        // alive, and a tap after it is gone does nothing.
        auto weak = std::weak_ptr<ListenToCardsViewController>(
            std::static_pointer_cast<ListenToCardsViewController>(controller.shared_from_this()));
        // Each button sits at x on the row at y 400; view and weak are captured by reference but
        // only used before this callback returns.
        auto makeButton = [&](double x, const char* title, void (ListenToCardsViewController::*action)()) {
            auto button = Button::buttonWithType(ButtonType::System);
            button->setFrame(Rect(x, 400, 64, 44));
            button->setTitle(std::string(title), ControlStateNormal);
            // The transport symbols are small glyphs: drawn large enough to
            // read and hit, as the player's controls are.
            button->titleLabel()->setFont(Font::systemFont(28));
            button->addTarget(
                [weak, action](Control&) {
                    if (auto self = weak.lock()) ((*self).*action)();
                },
                ControlEventTouchUpInside);
            view->addSubview(button);
            return button;
        };
        controller.setPreviousButton(makeButton(32, "◂◂", &ListenToCardsViewController::previous));
        controller.setPlayPauseButton(makeButton(128, "▸", &ListenToCardsViewController::playPause));
        controller.setNextButton(makeButton(224, "▸▸", &ListenToCardsViewController::next));
        // Read by what they do, not by their symbols.
        controller.previousButton_->setAccessibilityLabel(text("Previous Card", "Previous Card"));
        controller.nextButton_->setAccessibilityLabel(text("Next Card", "Next Card"));
        // updatePlayPauseTitle does nothing while the button is null, so the play/pause title and
        // accessibility label are first set here.
        controller.updatePlayPauseTitle();
        controller.setView(view);
    });
}

// The synthesizer exists from construction but becomes the delegate only in viewDidLoad, because
// shared_from_this cannot be used inside a constructor.
ListenToCardsViewController::ListenToCardsViewController() : synthesizer_(std::make_shared<SpeechSynthesizer>()) {}

ListenToCardsViewController::~ListenToCardsViewController() {
    if (delayTimer_) delayTimer_->invalidate();
}

// Neither the page nor playerState_ is touched here; viewWillAppear resets to card 0 and shows it.
void ListenToCardsViewController::setCardsFrom(const FCCardArray& items) {
    FCStudyCardArray found;
    FCTopicCard::findAllStudyCardsIn(items, found);
    cards_ = std::move(found);
    indexOfCurrentCard_ = 0;
}

// --- Lifecycle

void ListenToCardsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    synthesizer_->setDelegate(std::static_pointer_cast<ListenToCardsViewController>(shared_from_this()));
    if (auto web = webView()) {
        web->layer().setBorderWidth(0.5);
        web->layer().setBorderColor(Color::lightGrayColor());
    }
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Language", BarButtonItemStyle::Plain));
}

void ListenToCardsViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // Worked example: bounds 320 by 480 with insets 20 top and 0 bottom give a page at (16, 36) of
    // 288 by 368, and buttons at y 420 with x 32, 128 and 224.
    const Rect b = view()->bounds();
    const EdgeInsets insets = view()->safeAreaInsets();
    constexpr double kMargin = 16, kButtonWidth = 64, kButtonHeight = 44, kButtonGap = 32;
    const double width = std::max(0.0, b.width() - 2 * kMargin);
    const double top = insets.top + kMargin;
    // Flooring at top keeps the buttons from rising above the page on a very short view; the page
    // height then clamps to 0.
    const double buttonsY = std::max(top, b.height() - insets.bottom - kMargin - kButtonHeight);
    if (auto web = webView()) web->setFrame(Rect(kMargin, top, width, std::max(0.0, buttonsY - kMargin - top)));
    const double rowWidth = 3 * kButtonWidth + 2 * kButtonGap;
    // Three 64-point buttons with two 32-point gaps make a 256-point row, centred horizontally.
    double x = (b.width() - rowWidth) / 2;
    for (const auto& button : {previousButton_, playPauseButton_, nextButton_}) {
        // A missing button is skipped but still advances x, so the others keep their slots.
        if (button) button->setFrame(Rect(x, buttonsY, kButtonWidth, kButtonHeight));
        x += kButtonWidth + kButtonGap;
    }
}

void ListenToCardsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
    // Every appearance starts paused on the first card; a pending timer is not dropped here, but
    // both timer callbacks return unless the state is thinking or pauseBeforeNextCard.
    synthesizer_->stopSpeakingAtBoundary(SpeechBoundary::Immediate);
    playerState_ = PlayerState::paused;
    updatePlayPauseTitle();
    indexOfCurrentCard_ = 0;
    // With no cards, showCard calls stop and leaves the title and page as they were.
    showCard(0);
}

void ListenToCardsViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    stop();
}

// --- Actions

void ListenToCardsViewController::previous() {
    switch (playerState_) {
        case PlayerState::paused:
        case PlayerState::speakingTop:
            // cancel keeps the state, so from speakingTop showCard speaks the previous card's
            // question; on card 0, hasCard(-1) fails and showCard stops playback instead.
            cancel();
            showCard(indexOfCurrentCard_ - 1);
            break;
        case PlayerState::thinking:
        case PlayerState::speakingBottom:
            // Within a card, previous goes back to the question, whether the answer is sounding or
            // still pending.
            cancel();
            setState(PlayerState::speakingTop);
            speak(Side::top, kQuestionLanguage);
            break;
        case PlayerState::pauseBeforeNextCard:
            // During the pause after an answer, previous repeats that answer rather than the
            // question.
            cancel();
            setState(PlayerState::speakingBottom);
            speak(Side::bottom, kAnswerLanguage);
            break;
    }
}

void ListenToCardsViewController::next() {
    switch (playerState_) {
        case PlayerState::speakingTop:
        case PlayerState::thinking:
            // Skips the rest of the question and the thinking pause straight to the same card's
            // answer.
            cancel();
            setState(PlayerState::speakingBottom);
            speak(Side::bottom, kAnswerLanguage);
            break;
        case PlayerState::speakingBottom:
        case PlayerState::pauseBeforeNextCard:
            cancel();
            // The state is set before showCard so that it speaks the new card's question; with 3
            // cards, next at index 2 makes showCard(3) fail and stop.
            setState(PlayerState::speakingTop);
            showCard(indexOfCurrentCard_ + 1);
            break;
        case PlayerState::paused:
            cancel();
            showCard(indexOfCurrentCard_ + 1);
            break;
    }
}

void ListenToCardsViewController::playPause() {
    if (playerState_ == PlayerState::paused)
        startPlaying();
    else
        stop();
}

void ListenToCardsViewController::play() {
    startPlaying();
}

void ListenToCardsViewController::pause() {
    stop();
}

// --- Speech

void ListenToCardsViewController::speechSynthesizerDidFinishSpeechUtterance(SpeechSynthesizer&,
                                                                            const std::shared_ptr<SpeechUtterance>&) {
    tellOnceThatSpeechIsInaudible();
    switch (playerState_) {
        case PlayerState::speakingTop:
            setState(PlayerState::thinking);
            // Once the question has been read, wait in thinking; doneThinking then reads the
            // answer.
            startTimer(secondsBetweenTopAndBottom(), &ListenToCardsViewController::doneThinking);
            break;
        case PlayerState::speakingBottom:
            // Signed arithmetic matters: with no cards, size() - 1 as size_t would wrap to its
            // maximum, but here it is -1 and playback stops; with 3 cards, a finish at index 2
            // stops too.
            if (indexOfCurrentCard_ >= static_cast<std::int64_t>(cards_.size()) - 1) {
                stop();
            } else {
                setState(PlayerState::pauseBeforeNextCard);
                startTimer(secondsBetweenCards(), &ListenToCardsViewController::doneWaitingAtEndOfCard);
            }
            break;
        case PlayerState::paused:
        case PlayerState::thinking:
        case PlayerState::pauseBeforeNextCard:
            break;
    }
}

void ListenToCardsViewController::speechSynthesizerDidCancelSpeechUtterance(SpeechSynthesizer&,
                                                                            const std::shared_ptr<SpeechUtterance>&) {}

// Playing goes on behind the alert: the cards are read in silence, as it says.
void ListenToCardsViewController::tellOnceThatSpeechIsInaudible() {
    // A function-local static is shared by every instance for the life of the process, so the
    // alert appears once per run, not once per controller.
    static bool told = false;
    if (told || !synthesizer_->backend() || !synthesizer_->backend()->isInaudible()) return;
    told = true;
    logError("Speech cannot be heard: there is no audio output", __func__, __LINE__);
    auto alert = AlertController::alertControllerWithTitle(
        text("ListenNoAudioOutputTitle", "Cards Cannot Be Heard"),
        text("ListenNoAudioOutputMessage", "This computer has no sound output, so the cards are read in silence."),
        AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle(text("OK", "OK"), AlertActionStyle::Default, nullptr));
    presentViewController(alert, true);
}

// The HTML is reduced to plain text first, then parentheses are removed from that; a missing side
// counts as empty HTML and a failed conversion as empty text.
std::string ListenToCardsViewController::spokenText(const std::optional<std::string>& html) {
    return removingParenthesizedText(plainTextFromHTML(html.value_or("")).value_or(""));
}

void ListenToCardsViewController::speak(Side side, const std::string& language) {
    // text stays empty only when there is no current card; a side that yields empty text is still
    // handed to the synthesizer.
    std::optional<std::string> text;
    if (hasCard(indexOfCurrentCard_)) {
        const auto& card = cards_[static_cast<std::size_t>(indexOfCurrentCard_)];
        text = spokenText(side == Side::top ? card->top() : card->bottom());
    }
    // This runs even when there is no card, so speak without a card only silences what was
    // playing.
    if (synthesizer_->isSpeaking()) synthesizer_->stopSpeakingAtBoundary(SpeechBoundary::Word);
    if (!text) return;
    auto utterance = SpeechUtterance::speechUtteranceWithString(*text);
    utterance->setVoice(SpeechSynthesisVoice::voiceWithLanguage(language));
    synthesizer_->speakUtterance(utterance);
}

// --- Cards and the page

bool ListenToCardsViewController::hasCard(std::int64_t index) const {
    return index >= 0 && index < static_cast<std::int64_t>(cards_.size());
}

void ListenToCardsViewController::showCard(std::int64_t index) {
    // Out of range, the index stays where it was and playback stops.
    if (!hasCard(index)) {
        stop();
        return;
    }
    indexOfCurrentCard_ = index;
    const auto count = static_cast<std::int64_t>(cards_.size());
    navigationItem().setTitle(stringWithFormat("%ld/%ld", static_cast<long>(index + 1), static_cast<long>(count)));
    navigationItem().setTitleAccessibilityLabel(
        stringWithFormat("Card %ld of %ld", static_cast<long>(index + 1), static_cast<long>(count)));
    // At the ends the step buttons are disabled; with one card both are off and only play/pause
    // remains.
    if (previousButton_) previousButton_->setEnabled(index > 0);
    if (nextButton_) nextButton_->setEnabled(index < count - 1);
    if (playPauseButton_) playPauseButton_->setEnabled(true);
    loadCardPage();
    if (playerState_ == PlayerState::speakingTop)
        speak(Side::top, kQuestionLanguage);
    else if (playerState_ == PlayerState::speakingBottom)
        speak(Side::bottom, kAnswerLanguage);
}

std::string ListenToCardsViewController::cardPageHTML(const std::string& pageTemplate, const std::string& question,
                                                      const std::string& answer) {
    return fillTemplatePlaceholders(pageTemplate, {{kQuestionPlaceholder, question}, {kAnswerPlaceholder, answer}});
}

void ListenToCardsViewController::loadCardPage() {
    auto web = webView();
    if (!web || !hasCard(indexOfCurrentCard_)) return;
    const std::string resource = std::string(kPageTemplate) + "." + kPageTemplateType;
    const auto path = Bundle::main().pathForResource(kPageTemplate, kPageTemplateType);
    std::optional<Data> data;
    if (path) data = dataWithContentsOfFile(*path);
    // Both failure paths log and return without loading, so the web view keeps whatever it showed
    // last.
    if (!data) {
        logError(stringWithFormat("Missing page template resource: %@", resource), "loadCardPage()", __LINE__);
        return;
    }
    // The bytes are copied into a string so their encoding can be checked before they become the
    // page.
    std::string pageTemplate(data->begin(), data->end());
    if (!isValidUTF8(pageTemplate)) {
        logError(stringWithFormat("Page template resource is not UTF-8: %@", resource), "loadCardPage()", __LINE__);
        return;
    }
    const auto& card = cards_[static_cast<std::size_t>(indexOfCurrentCard_)];
    // The page gets each side's raw HTML, unlike speech, which uses spokenText; the template's
    // folder is the base URL, so relative references in the template resolve beside it.
    web->loadHTMLString(cardPageHTML(pageTemplate, card->top().value_or(""), card->bottom().value_or("")),
                        URL::fileURLWithPath(stringByDeletingLastPathComponent(*path), true));
}

// --- State

void ListenToCardsViewController::setState(PlayerState state) {
    playerState_ = state;
    updatePlayPauseTitle();
}

void ListenToCardsViewController::updatePlayPauseTitle() {
    if (!playPauseButton_) return;
    const bool paused = playerState_ == PlayerState::paused;
    playPauseButton_->setTitle(std::string(paused ? "▸" : "‖"), ControlStateNormal);
    playPauseButton_->setAccessibilityLabel(paused ? text("Play", "Play") : text("Pause", "Pause"));
}

void ListenToCardsViewController::startPlaying() {
    // Without a card nothing would be spoken and no finish would ever come.
    if (!hasCard(indexOfCurrentCard_)) {
        stop();
        return;
    }
    // Always starts from the question of the current card, even when paused partway through it.
    setState(PlayerState::speakingTop);
    speak(Side::top, kQuestionLanguage);
}

void ListenToCardsViewController::stop() {
    // Dropping the timer first means no pending pause can restart speech after this stop.
    dropTimer();
    setState(PlayerState::paused);
    synthesizer_->stopSpeakingAtBoundary(SpeechBoundary::Immediate);
}

void ListenToCardsViewController::cancel() {
    // Unlike stop, the state is left for the caller, which sets the next one itself where it
    // changes.
    dropTimer();
    synthesizer_->stopSpeakingAtBoundary(SpeechBoundary::Word);
}

void ListenToCardsViewController::dropTimer() {
    if (delayTimer_) delayTimer_->invalidate();
    delayTimer_.reset();
}

void ListenToCardsViewController::startTimer(double seconds, void (ListenToCardsViewController::*target)(Timer&)) {
    // A pause still pending (play restarted a card during it) must not end the new one early.
    dropTimer();
    std::weak_ptr<ListenToCardsViewController> weak =
        std::static_pointer_cast<ListenToCardsViewController>(shared_from_this());
    // One-shot; the closure holds a weak pointer, so a pending timer does not keep the controller
    // alive and does nothing once it is gone.
    delayTimer_ = Timer::scheduledTimer(seconds, false, [weak, target](Timer& timer) {
        if (auto self = weak.lock()) ((*self).*target)(timer);
    });
}

void ListenToCardsViewController::forgetTimer(Timer& timer) {
    // Identity check: a callback from an older timer must not clear a newer one held in
    // delayTimer_.
    if (delayTimer_.get() == &timer) delayTimer_.reset();
}

void ListenToCardsViewController::doneThinking(Timer& timer) {
    forgetTimer(timer);
    // The state may have changed since the timer was set; only a timer that ends thinking reads
    // the answer.
    if (playerState_ != PlayerState::thinking) return;
    setState(PlayerState::speakingBottom);
    speak(Side::bottom, kAnswerLanguage);
}

void ListenToCardsViewController::doneWaitingAtEndOfCard(Timer& timer) {
    forgetTimer(timer);
    if (playerState_ != PlayerState::pauseBeforeNextCard) return;
    next();
}

/*
 * Runs the phone side of the remote. It publishes a network service under the device's name and
 * shows the setup screen as a child until a peer connects; it then removes that child and asks the
 * peer for its study mode. Mode commands rebuild an animated keypad of DialPadButtonView keys in
 * two KeypadContainerView views, and key presses go back to the peer as command strings. Incoming
 * commands wait in the bounded waitingCommands_ and are applied on the main thread one at a time.
 * Cancel, a disconnect or the app resigning active stop the publisher and dismiss the screen.
 */
#include "app/remote/RemoteControlUIViewController.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/remote/KeypadContainerView.h"
#include "app/remote/RemoteControlAPI.h"
#include "app/remote/RemoteControlSupport.h"
#include "app/views/ColorAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/StringUtils.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"

namespace {

using Commands = RemoteControlAPICommands;

// The distance between neighbouring key centres; every cell's offset from the centre is a whole
// number of these pitches.
constexpr double kColumnPitch = RemoteControlUIViewController::buttonSize + RemoteControlUIViewController::horizontalSpacing;
constexpr double kRowPitch = RemoteControlUIViewController::buttonSize + RemoteControlUIViewController::verticalSpacing;
// The top row sits kTopRowInset below the keypad's top edge, and the pinned rating row sits
// kPinnedRowInset above its bottom edge.
constexpr double kTopRowInset = 48;
constexpr double kPinnedRowInset = 20;

// Each line goes to the shared logger under this class's name, with the calling function and the
// line as context.
void log(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, "RemoteControlUIViewController", function, Value(line));
}

bool isModeCommand(const std::string& command) {
    return command == Commands::MemorizeStudyMode() || command == Commands::MultipleChoiceStudyMode() ||
           command == Commands::TypeStudyMode();
}

std::string describeCurrentThread() {
    return isMainThread() ? "main thread" : "thread " + std::to_string(currentThreadId());
}

// Renders the error map in brace-and-semicolon form: {"code": 1} gives "{ code = 1; }" and an
// empty map gives "{ }". Keys come out in the map's sorted order.
std::string describeErrorDictionary(const std::map<std::string, std::int64_t>& errorDict) {
    std::string text = "{";
    for (const auto& [key, value] : errorDict) text += " " + key + " = " + std::to_string(value) + ";";
    return text + " }";
}

// Builds an Equal constraint with multiplier 1, so first.attribute = second.attribute + constant.
// The optional identifier lets later steps find and remove the constraint by name.
std::shared_ptr<LayoutConstraint> constraint(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                             const std::shared_ptr<View>& second, LayoutAttribute secondAttribute,
                                             double constant, std::optional<std::string> identifier = std::nullopt) {
    auto made = LayoutConstraint::constraintWithItem(first, firstAttribute, LayoutRelation::Equal, second,
                                                     secondAttribute, 1, constant);
    made->setIdentifier(std::move(identifier));
    return made;
}

// Collects the matches first and removes them afterwards, so the list being walked is not changed
// during the walk.
void removeConstraintsWithIdentifier(View& container, const std::string& identifier) {
    std::vector<std::shared_ptr<LayoutConstraint>> matching;
    for (const auto& installed : container.constraints())
        if (installed->identifier() == identifier) matching.push_back(installed);
    container.removeConstraints(matching);
}

// Forces layout at once, so constraint changes made just before take effect inside the current
// animation block.
void layOut(View& container) {
    container.setNeedsLayout();
    container.layoutIfNeeded();
}

// Runs the wrapped completion once, however often it is called.
std::function<void()> once(std::function<void()> completion) {
    // The flag is shared by every copy of the returned function. exchange lets only the first
    // caller, on any thread, see false. A null completion is skipped.
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [done, completion = std::move(completion)] {
        if (!done->exchange(true) && completion) completion();
    };
}

std::shared_ptr<Label> makeLabel(const std::string& text, double size, const Color& color) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(Font::systemFont(size, FontWeight::Thin));
    label->setTextColor(color);
    return label;
}

// What a screen reader calls a key: what it does where its face is a symbol
// or a shorthand (the modes' initials, "?", "Abc", the arrows), else what it
// shows (the answer letters, the ratings).
std::string keyName(const RemoteControlUIViewController::ButtonType& type) {
    using Kind = RemoteControlUIViewController::ButtonType::Kind;
    if (type.kind == Kind::textInput) return "Keyboard";
    const std::string& command = type.command;
    if (command == Commands::MemorizeStudyMode()) return Bundle::main().localizedString("MemorizeAction", "Memorize");
    if (command == Commands::TypeStudyMode()) return "Type";
    if (command == Commands::MultipleChoiceStudyMode()) return "Multiple Choice";
    if (command == Commands::Previous()) return "Previous";
    if (command == Commands::Next()) return "Next";
    if (command == Commands::Reveal()) return "Reveal";
    return type.text;
}

}  // namespace

// ---- Tables ----

std::vector<RemoteControlUIViewController::ButtonType> RemoteControlUIViewController::topRowButtons() {
    // buildKeypad selects the top-row key whose index equals the pinned value, so the order of
    // this table and that enum's values belong together.
    return {ButtonType::singleLetter("M", Commands::MemorizeStudyMode()),
            ButtonType::singleLetter("T", Commands::TypeStudyMode()),
            ButtonType::singleLetter("Mc", Commands::MultipleChoiceStudyMode())};
}

std::vector<RemoteControlUIViewController::ButtonType> RemoteControlUIViewController::memorizeButtons() {
    return {ButtonType::imageButton("RemotePreviousTemplate", Commands::Previous()),
            ButtonType::largeSingleLetter("?", Commands::Reveal()),
            ButtonType::imageButton("RemoteNextTemplate", Commands::Next())};
}

std::vector<RemoteControlUIViewController::ButtonType> RemoteControlUIViewController::multipleChoiceButtons() {
    // Three spacers fill the first row: they take grid positions but make no view, so the answer
    // letters start one row down. The memorize row closes the table, giving 12 cells in all.
    std::vector<ButtonType> cells(3, ButtonType::spacer());
    for (const std::string& letter : {Commands::A(), Commands::B(), Commands::C(), Commands::D(), Commands::E(),
                                      Commands::F()})
        cells.push_back(ButtonType::singleLetter(letter, letter));
    for (auto& cell : memorizeButtons()) cells.push_back(std::move(cell));
    return cells;
}

std::vector<RemoteControlUIViewController::ButtonType> RemoteControlUIViewController::typeButtons() {
    // The memorize row comes first, then a row with the keyboard key between two spacers. With
    // three keys to a row, that puts the keyboard key in the middle column.
    auto cells = memorizeButtons();
    cells.push_back(ButtonType::spacer());
    cells.push_back(ButtonType::textInput());
    cells.push_back(ButtonType::spacer());
    return cells;
}

std::vector<RemoteControlUIViewController::ButtonType> RemoteControlUIViewController::ratingButtons() {
    // Each rating becomes a solid key for the pinned bottom row, coloured from its hex string and
    // titled with a localized text.
    auto rating = [](const char* hex, const char* key, const char* text, std::string command) {
        return ButtonType::solidColorSingleLine(*twColorFromHexString(std::string(hex)),
                                                Bundle::main().localizedString(key, text), std::move(command));
    };
    return {rating("ee3f3f", "StudyRateHardTitle", "Hard", Commands::Hard()),
            rating("f8a31b", "StudyRateUnsureTitle", "Unsure", Commands::Unsure()),
            rating("78c81b", "StudyRateEasyTitle", "Easy", Commands::Easy())};
}

// ---- Storyboard ----

void RemoteControlUIViewController::registerStoryboard() {
    // One storyboard holds this screen as its initial scene, the setup scene, and a modal segue
    // from this screen to the setup screen.
    Storyboard::registerStoryboard(kStoryboardName, [](Storyboard& storyboard) {
        storyboard.addScene<RemoteControlUIViewController>(kSceneIdentifier,
                                                           [](RemoteControlUIViewController& screen) {
                                                               screen.loadScene();
                                                           });
        RemoteControlSetupViewController::addScene(storyboard);
        storyboard.addSegue(kSceneIdentifier, RemoteControlSetupSegueIdentifier,
                            RemoteControlSetupViewController::kSceneIdentifier, StoryboardSegueKind::Modal);
        storyboard.setInitialScene(kSceneIdentifier);
    });
}

std::shared_ptr<RemoteControlUIViewController> RemoteControlUIViewController::presentFrom(ViewController& presenter) {
    std::shared_ptr<Storyboard> storyboard;
    // Asking for an unregistered storyboard throws NamedException; the storyboard is then
    // registered and asked for a second time.
    try {
        storyboard = Storyboard::storyboardWithName(kStoryboardName);
    } catch (const NamedException&) {
        registerStoryboard();
        storyboard = Storyboard::storyboardWithName(kStoryboardName);
    }
    auto remote = storyboard->instantiateInitialViewController();
    if (!remote) return nullptr;
    // The remote takes the presenter's tint before it appears; viewWillAppear passes that tint on
    // to the setup screen.
    remote->view()->setTintColor(presenter.view()->tintColor());
    // A form sheet on a pad and full screen elsewhere; viewDidLayoutSubviews re-centres the keypad
    // for either size.
    remote->setModalPresentationStyle(Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad
                                          ? ModalPresentationStyle::FormSheet
                                          : ModalPresentationStyle::FullScreen);
    remote->setModalTransitionStyle(ModalTransitionStyle::CoverVertical);
    remote->setModalInPresentation(true);
    presenter.presentViewController(remote, true);
    // Returns nullptr when the initial controller is of another type, even though it has already
    // been presented.
    return std::dynamic_pointer_cast<RemoteControlUIViewController>(remote);
}

// The scene: a grey screen (white rings and black letters both show on it)
// with the cancel button in the top left corner, and below that bar the
// buttons container with the labels container over it.
void RemoteControlUIViewController::loadScene() {
    const Rect bounds = Screen::main().bounds();
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::grayColor());
    // Both containers share one frame. The labels container is added second, so it lies over the
    // buttons container.
    auto buttons = std::make_shared<KeypadContainerView>(keypadFrame(bounds));
    auto labels = std::make_shared<KeypadContainerView>(keypadFrame(bounds));
    root->addSubview(buttons);
    root->addSubview(labels);
    // The global ::ButtonType, since the class's own ButtonType names keypad cells. Added last, so
    // the button lies above both containers.
    cancelButton_ = std::make_shared<Button>(::ButtonType::System);
    cancelButton_->setFrame(Rect(12, 40, 80, 32));
    cancelButton_->setTitle(Bundle::main().localizedString("Cancel", "Cancel"), ControlStateNormal);
    std::weak_ptr<ViewController> weak = weak_from_this();
    cancelButton_->addTarget(
        [weak](Control&) {
            if (auto self = std::static_pointer_cast<RemoteControlUIViewController>(weak.lock()))
                self->cancelRemoteControl();
        },
        ControlEventTouchUpInside);
    root->addSubview(cancelButton_);
    buttonsView_ = buttons;
    labelsView_ = labels;
    setView(root);
}

// ---- Lifecycle ----

RemoteControlUIViewController::RemoteControlUIViewController()
    : remoteServicePublisher_(
          RemoteServicePublisher::create(Device::current().name(), RemoteControlAPIService::BonjourServiceType())),
      commandQueue_(DispatchQueue::create(kCommandQueueLabel)) {}

RemoteControlUIViewController::~RemoteControlUIViewController() {
    // Removes the notification observer and clears the publisher's delegate, the same teardown
    // viewDidDisappear performs.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const ViewController*>(this));
    remoteServicePublisher_->setDelegate({});
}

void RemoteControlUIViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // When the screen was loaded from a storyboard without the setup scene, or from none, this
    // file's storyboard is registered and the setup scene taken from there.
    auto board = storyboard();
    if (!board || !board->hasScene(RemoteControlSetupViewController::kSceneIdentifier)) {
        registerStoryboard();
        board = Storyboard::storyboardWithName(kStoryboardName);
    }
    auto setup = board->instantiate<RemoteControlSetupViewController>(RemoteControlSetupViewController::kSceneIdentifier);
    setup->setDelegate(std::dynamic_pointer_cast<RemoteControlSetupDelegate>(shared_from_this()));
    addChildViewController(setup);
    setup->view()->setFrame(view()->bounds());
    // Under the cancel button: the remote can be closed while it pairs.
    if (cancelButton_ && cancelButton_->superview() == view().get())
        view()->insertSubviewBelow(setup->view(), cancelButton_.get());
    else
        view()->addSubview(setup->view());
    // Follows the child-controller order: add the child, add its view, then call didMove.
    // removeSetupViewController undoes these steps in reverse order.
    setup->didMoveToParentViewController(this);
    setupViewController_ = setup;

    // Keys switch to the older-device style when remote control is not supported.
    DialPadButtonView::setOlderDevice(!isRemoteControlSupported());
    observeResignActive();
}

void RemoteControlUIViewController::observeResignActive() {
    // The flag keeps registration to one at a time; viewDidDisappear clears the flag when it
    // removes the observer.
    if (observingResignActive_) return;
    observingResignActive_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    NotificationCenter::defaultCenter().addObserver(
        static_cast<const ViewController*>(this), std::string(kApplicationWillResignActiveNotification), AnyObject(),
        [weak](const Notification&) {
            if (auto self = std::static_pointer_cast<RemoteControlUIViewController>(weak.lock()))
                self->_handleApplicationWillResignActive();
        });
}

void RemoteControlUIViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (setupViewController_) setupViewController_->updateTint(view()->tintColor());
}

void RemoteControlUIViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The delegate is set before start, so callbacks triggered by starting already find it.
    remoteServicePublisher_->setDelegate(std::dynamic_pointer_cast<RemoteServicePublisherDelegate>(shared_from_this()));
    remoteServicePublisher_->start();
    // The idle timer stays off while the remote is shown; viewDidDisappear turns it back on.
    Application::shared().setIdleTimerDisabled(true);
    // Back from a screen shown over it (the help page), it observes again.
    observeResignActive();
}

void RemoteControlUIViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Leaving in any way, including a full-screen help page shown over it, stops the publisher and
    // the observer; viewDidAppear starts both again on return.
    remoteServicePublisher_->setDelegate({});
    remoteServicePublisher_->setState(ServerState::stopped());
    Application::shared().setIdleTimerDisabled(false);
    NotificationCenter::defaultCenter().removeObserver(static_cast<const ViewController*>(this));
    observingResignActive_ = false;
}

void RemoteControlUIViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // The keypad stays centred in the screen's view and the setup screen
    // fills it, whatever its size (a form sheet on a pad).
    const Rect bounds = view()->bounds();
    // A frame is set only when it differs from the computed one, so a layout pass that changes
    // nothing leaves the containers alone.
    for (const auto& container : {buttonsView(), labelsView()})
        if (container && !(container->frame() == keypadFrame(bounds))) container->setFrame(keypadFrame(bounds));
    if (setupViewController_ && setupViewController_->isViewLoaded())
        setupViewController_->view()->setFrame(bounds);
}

Rect RemoteControlUIViewController::keypadFrame(const Rect& bounds) {
    // Everything below the top bar: bounds of (0, 0, w, h) give a frame of (0, kTopBarHeight, w, h
    // − kTopBarHeight). A view no taller than the bar gives height 0.
    return Rect(0, kTopBarHeight, bounds.size.width, std::max(0.0, bounds.size.height - kTopBarHeight));
}

void RemoteControlUIViewController::prepareForSegue(StoryboardSegue& segue, const AnyObject&) {
    // Only the setup segue hands this screen to its destination as delegate.
    if (segue.identifier() != RemoteControlSetupSegueIdentifier) return;
    if (auto setup = std::dynamic_pointer_cast<RemoteControlSetupViewController>(segue.destinationViewController()))
        setup->setDelegate(std::dynamic_pointer_cast<RemoteControlSetupDelegate>(shared_from_this()));
}

unsigned RemoteControlUIViewController::supportedInterfaceOrientations() const {
    // Phones stay in portrait; other idioms allow all orientations.
    return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Phone ? InterfaceOrientationMaskPortrait
                                                                              : InterfaceOrientationMaskAll;
}

void RemoteControlUIViewController::cancelRemoteControl() {
    stopAndClose();
}

void RemoteControlUIViewController::_handleApplicationWillResignActive() {
    stopAndClose();
}

void RemoteControlUIViewController::stopAndClose() {
    // The delegate is cleared before the stop, the same three steps taken on a disconnect.
    remoteServicePublisher_->setDelegate({});
    remoteServicePublisher_->setState(ServerState::stopped());
    dismissViewController(true);
}

// ---- The peer ----

void RemoteControlUIViewController::sendCommand(const std::string& command) {
    // Only a connected consumer has a command handler; in any other state the command is dropped
    // without notice.
    if (auto* connected = std::get_if<ServerState::ConsumerConnected>(&remoteServicePublisher_->state()))
        connected->commandHandler->send(command);
}

void RemoteControlUIViewController::remoteServicePublisherDidNotPublish(
    RemoteServicePublisher&, const std::map<std::string, std::int64_t>& errorDict) {
    log("Error publishing: " + describeErrorDictionary(errorDict), TWLogger::LevelWarning,
        "remoteServicePublisher(_:didNotPublish:)", __LINE__);
    const Bundle& bundle = Bundle::main();
    // The message puts the device model in place of "DEVICE", as the setup sub-title does.
    auto alert = AlertController::alertControllerWithTitle(
        bundle.localizedString("RemoteSetupErrorTitle", "Error Setting Up Remote"),
        stringByReplacingOccurrences(
            bundle.localizedString("RemoteSetupErrorMessage",
                                   "Please check that your DEVICE is connected to a Wi-Fi network."),
            "DEVICE", Device::current().model()),
        AlertControllerStyle::Alert);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Help goes through the setup screen, so it does nothing once a connection has removed that
    // screen.
    alert->addAction(AlertAction::actionWithTitle(bundle.localizedString("RemoteSetupHelpButtonTitle", "Help"),
                                                  AlertActionStyle::Default, [weak](AlertAction&) {
                                                      auto self = std::static_pointer_cast<RemoteControlUIViewController>(
                                                          weak.lock());
                                                      if (self && self->setupViewController_)
                                                          self->setupViewController_->showHelp();
                                                  }));
    // OK has no handler; choosing it just closes the alert.
    alert->addAction(AlertAction::actionWithTitle(std::string("OK"), AlertActionStyle::Default, {}));
    presentViewController(alert, true);
}

void RemoteControlUIViewController::removeSetupViewController() {
    auto setup = std::move(setupViewController_);
    setupViewController_.reset();
    // If the setup screen was already removed or never attached, there is nothing more to undo.
    if (!setup || setup->parentViewController().get() != this) return;
    setup->willMoveToParentViewController(nullptr);
    setup->view()->removeFromSuperview();
    setup->removeFromParentViewController();
    // A vibration marks the moment the peer paired.
    SystemSound::playAlert(SystemSound::kVibrate);
}

void RemoteControlUIViewController::remoteServicePublisherDidConnect(RemoteServicePublisher&) {
    removeSetupViewController();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The mode is asked for on a later main-queue turn, after the setup screen is gone; the peer's
    // mode reply builds the first keypad.
    OperationQueue::mainQueue().addOperationWithBlock([weak] {
        if (auto self = std::static_pointer_cast<RemoteControlUIViewController>(weak.lock()))
            self->sendCommand(Commands::GetCurrentStudyMode());
    });
}

void RemoteControlUIViewController::remoteServicePublisherDidReceiveCommand(RemoteServicePublisher&,
                                                                            const std::string& command) {
    // Each waiting command has its work item on the command queue, which
    // takes the first one waiting when it runs: a command that takes the
    // place of another needs none of its own.
    const bool full = waitingCommands_.size() >= kMaxWaitingCommands;
    if (isModeCommand(command)) {
        // Modes in a row: only the latest matters. When too many wait, the
        // latest mode takes the place of the last mode waiting, or else of
        // the oldest other command.
        auto lastMode = std::find_if(waitingCommands_.rbegin(), waitingCommands_.rend(), isModeCommand);
        // A mode command replaces an existing one when the newest waiting command is a mode, or
        // when the list is full and any mode waits. For example, if [Next, Type] waits and
        // Memorize arrives, the list becomes [Next, Memorize] and no work item is added.
        if (lastMode != waitingCommands_.rend() && (lastMode == waitingCommands_.rbegin() || full)) {
            *lastMode = command;
            return;
        }
        // Full with no mode waiting: the oldest command is logged and dropped and the mode
        // appended. The dropped command's work item now serves the appended one, so the counts of
        // items and commands stay equal.
        if (full) {
            logDroppedCommand(waitingCommands_.front());
            waitingCommands_.pop_front();
            waitingCommands_.push_back(command);
            return;
        }
    } else if (full) {
        // A non-mode command arriving at a full list is itself the one dropped.
        logDroppedCommand(command);
        return;
    }
    waitingCommands_.push_back(command);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The work item takes the front command on the main thread synchronously. It then blocks its
    // queue's thread on the semaphore until the completion fires, which can be after the keypad
    // animations end.
    commandQueue_->async([weak] {
        auto applied = std::make_shared<DispatchSemaphore>(0);
        DispatchQueue::main().sync([&] {
            // once makes any further call of the completion harmless, so the semaphore is
            // signalled exactly once.
            auto completion = once([applied] { applied->signal(); });
            auto self = std::static_pointer_cast<RemoteControlUIViewController>(weak.lock());
            // A dead screen or an empty list still signals, so the waiting thread is released.
            if (!self || self->waitingCommands_.empty()) {
                completion();
                return;
            }
            const std::string next = std::move(self->waitingCommands_.front());
            self->waitingCommands_.pop_front();
            self->_handleCommand(next, completion);
        });
        applied->wait();
    });
}

void RemoteControlUIViewController::logDroppedCommand(const std::string& command) {
    // Logged only while the shared per-second budget allows, with the peer's text passed through
    // escapedExcerpt at kLoggedCommandBytes.
    if (auto note = unsupportedCommandLogNote())
        log("Dropped a command from the peer, " + std::to_string(waitingCommands_.size()) +
                " are waiting: " + escapedExcerpt(command, kLoggedCommandBytes) + *note,
            TWLogger::LevelWarning, "remoteServicePublisher(_:didReceiveCommand:)", __LINE__);
}

// Uses a one-second window: up to kMaxUnsupportedCommandLogsPerSecond lines pass, later ones are
// counted, and the next line that passes carries the count. With a limit of 2, the third and
// fourth lines in one second are held back, and the first line of the next window ends with " (2
// more not logged)".
std::optional<std::string> RemoteControlUIViewController::unsupportedCommandLogNote() {
    auto& limit = unsupportedCommandLog_;
    const Date now = Date::now();
    // A new window starts after a full second has passed, or when the clock has gone back before
    // the window's start.
    if (now.timeIntervalSinceDate(limit.windowStart) >= 1 || now < limit.windowStart) {
        limit.windowStart = now;
        limit.linesInWindow = 0;
    }
    if (limit.linesInWindow >= kMaxUnsupportedCommandLogsPerSecond) {
        ++limit.heldBack;
        return std::nullopt;
    }
    ++limit.linesInWindow;
    const int heldBack = std::exchange(limit.heldBack, 0);
    // When nothing was held back, the note is empty but the line is still allowed.
    return heldBack ? " (" + std::to_string(heldBack) + " more not logged)" : std::string();
}

void RemoteControlUIViewController::remoteServicePublisherDidDisconnect(RemoteServicePublisher&) {
    // The peer leaving closes the remote, just as Cancel does.
    remoteServicePublisher_->setDelegate({});
    remoteServicePublisher_->setState(ServerState::stopped());
    dismissViewController(true);
}

// ---- Keys ----

void RemoteControlUIViewController::dialPadButtonPressed(DialPadButtonView& button) {
    // Ends editing in the view first, so a keyboard key that is being typed into gives up its
    // input.
    view()->endEditing(true);
    sendCommand(button.command());
}

void RemoteControlUIViewController::textInputDialButtonDidInsertText(TextInputDialButtonView&,
                                                                     const std::string& text) {
    // Each inserted text goes out as TypeLetter followed by the text, for example TypeLetter() +
    // "a".
    sendCommand(Commands::TypeLetter() + text);
}

void RemoteControlUIViewController::textInputDialButtonDidDeleteBackward(TextInputDialButtonView&) {
    sendCommand(Commands::DeleteBackward());
}

// ---- Commands from the peer ----

void RemoteControlUIViewController::_handleCommand(const std::string& command, std::function<void()> completion) {
    // Wrapped in once so that every path below, including a rebuild's nested completions, signals
    // the command queue at most once.
    auto done = once(std::move(completion));
    // The peer's text is logged as a short escaped excerpt, and unknown
    // commands only a few times a second.
    std::optional<std::string> note;
    // Mode commands always pass. Any other command asks the log budget; when the budget is spent,
    // the command ends here, done and unlogged. Non-mode commands are only ever logged as
    // unsupported.
    if (!isModeCommand(command) && !(note = unsupportedCommandLogNote())) {
        done();
        return;
    }
    const std::string shown = escapedExcerpt(command, kLoggedCommandBytes);
    log("Handling " + shown + " on " + describeCurrentThread(), TWLogger::LevelDebug, "_handleCommand(_:completion:)",
        __LINE__);
    if (command == Commands::MemorizeStudyMode()) {
        // Memorize and type add the rating row pinned at the bottom; multiple choice passes no
        // pinned row.
        rebuildKeypad(memorizeButtons(), ratingButtons(), PinnedStudyButtonType::memorizeButton, done);
    } else if (command == Commands::MultipleChoiceStudyMode()) {
        rebuildKeypad(multipleChoiceButtons(), {}, PinnedStudyButtonType::multipleChoiceButton, done);
    } else if (command == Commands::TypeStudyMode()) {
        rebuildKeypad(typeButtons(), ratingButtons(), PinnedStudyButtonType::typeButton, done);
    } else {
        log("Unsupported remote control command: " + shown + note.value_or(""), TWLogger::LevelWarning,
            "_handleCommand(_:completion:)", __LINE__);
        done();
    }
}

void RemoteControlUIViewController::rebuildKeypad(std::vector<ButtonType> modeTable, std::vector<ButtonType> pinnedRow,
                                                  PinnedStudyButtonType pinned, std::function<void()> completion) {
    auto buttons = buttonsView();
    auto labels = labelsView();
    // For the first keypad, or when a container is gone, the keypad is built directly without the
    // fade.
    if (variableButtonsAndLabels_.empty() || !buttons || !labels) {
        buildKeypad(modeTable, pinnedRow, pinned, completion);
        return;
    }
    // The old keys slide back to the centre while they fade; then they go and
    // the new keypad is built.
    const auto old = variableButtonsAndLabels_;
    View::animateKeyframes(
        kFadeOutDuration, 0, ViewAnimationOptionNone,
        [&] {
            View::addKeyframe(0, 1.0, [&] {
                // Removing the named offsets leaves the top row in place, since its constraints
                // have no name. The old keys then get fresh centre constraints and slide inward.
                removeConstraintsWithIdentifier(*buttons, CenterOffsetConstraintName);
                removeConstraintsWithIdentifier(*labels, CenterOffsetConstraintName);
                for (const auto& view : old) {
                    if (!dynamic_cast<DialPadButtonView*>(view.get())) continue;
                    View* container = view->superview();
                    if (!container) continue;
                    auto superview = container->sharedView();
                    container->addConstraint(
                        constraint(view, LayoutAttribute::CenterX, superview, LayoutAttribute::CenterX, 0));
                    container->addConstraint(
                        constraint(view, LayoutAttribute::CenterY, superview, LayoutAttribute::CenterY, 0));
                    view->setAlpha(0);
                }
                layOut(*buttons);
                layOut(*labels);
            });
            // Labels and images fade over the first 80% of the same animation; only the keys move.
            View::addKeyframe(0, 0.8, [&] {
                for (const auto& view : old)
                    if (!dynamic_cast<DialPadButtonView*>(view.get())) view->setAlpha(0);
            });
        },
        [weak = weak_from_this(), old, modeTable = std::move(modeTable), pinnedRow = std::move(pinnedRow), pinned,
         completion](bool) {
            for (const auto& view : old) view->removeFromSuperview();
            auto self = std::static_pointer_cast<RemoteControlUIViewController>(weak.lock());
            // A dead screen still completes, so the command queue is released.
            if (!self) {
                completion();
                return;
            }
            // The list is cleared only now, after the old views have left their superviews.
            self->variableButtonsAndLabels_.clear();
            self->buildKeypad(modeTable, pinnedRow, pinned, completion);
        });
}

void RemoteControlUIViewController::buildKeypad(const std::vector<ButtonType>& modeTable,
                                                const std::vector<ButtonType>& pinnedRow,
                                                PinnedStudyButtonType pinned, std::function<void()> completion) {
    auto buttons = buttonsView();
    auto labels = labelsView();
    if (!buttons || !labels) {
        completion();
        return;
    }
    KeypadBuild build;
    // operator[] makes an entry for each container, even if no constraint ends up there.
    build.placing[buttons.get()];
    build.placing[labels.get()];

    // The top row is made once, on the first build. Its offsets carry no identifier, so later
    // rebuilds never remove them.
    if (pinnedButtonsAndLabels_.empty()) {
        specialTopRowButtons_.clear();
        const auto topRow = topRowButtons();
        for (std::size_t i = 0; i < topRow.size(); ++i) {
            // Offsets of (i − 1) pitches: −kColumnPitch, 0 and +kColumnPitch for the three mode
            // keys, each kTopRowInset below the top.
            const Placement placement{(static_cast<double>(i) - 1) * kColumnPitch, LayoutAttribute::Top,
                                      kTopRowInset, std::nullopt};
            if (auto button = makeCell(topRow[i], placement, pinnedButtonsAndLabels_, build))
                specialTopRowButtons_.push_back(button);
        }
    }
    for (std::size_t k = 0; k < specialTopRowButtons_.size(); ++k) {
        // The key whose index equals pinned's value is selected and highlighted; the others are
        // cleared.
        const bool current = k == static_cast<std::size_t>(pinned);
        specialTopRowButtons_[k]->setSelected(current);
        specialTopRowButtons_[k]->setHighlighted(current);
    }

    // Rounded up: with numButtonsPerRow at 3, the 12-cell multiple choice table gives 4 rows and a
    // 6-cell table gives 2.
    const std::size_t rows = (modeTable.size() + numButtonsPerRow - 1) / numButtonsPerRow;
    for (std::size_t i = 0; i < modeTable.size(); ++i) {
        const double row = static_cast<double>(i / numButtonsPerRow);
        const double column = static_cast<double>(i % numButtonsPerRow);
        // Rows are centred on the middle: with 4 rows the vertical offsets are −1.5, −0.5, 0.5 and
        // 1.5 row pitches, and with 2 rows ±0.5. Spacers keep their index, so later cells stay in
        // their columns.
        const Placement placement{(column - 1) * kColumnPitch, LayoutAttribute::CenterY,
                                  (row - (static_cast<double>(rows) - 1) / 2) * kRowPitch, CenterOffsetConstraintName};
        makeCell(modeTable[i], placement, variableButtonsAndLabels_, build);
    }
    for (std::size_t i = 0; i < pinnedRow.size(); ++i) {
        // The pinned row sits kPinnedRowInset above the bottom and carries the offset name, so a
        // rebuild clears it together with the mode keys.
        const Placement placement{(static_cast<double>(i) - 1) * kColumnPitch, LayoutAttribute::Bottom,
                                  -kPinnedRowInset, CenterOffsetConstraintName};
        makeCell(pinnedRow[i], placement, variableButtonsAndLabels_, build);
    }
    // The new keys are first laid out on the centre, unseen.
    View::performWithoutAnimation([&] {
        layOut(*buttons);
        layOut(*labels);
    });
    std::weak_ptr<ViewController> weak = weak_from_this();
    // springOut runs on a later main-queue turn, once that centred layout stands; the build is
    // moved into the block.
    OperationQueue::mainQueue().addOperationWithBlock([weak, build = std::move(build), completion] {
        auto self = std::static_pointer_cast<RemoteControlUIViewController>(weak.lock());
        if (!self) {
            completion();
            return;
        }
        self->springOut(build, completion);
    });
}

void RemoteControlUIViewController::springOut(const KeypadBuild& build, const std::function<void()>& completion) {
    auto buttons = buttonsView();
    auto labels = labelsView();
    if (!buttons || !labels) {
        completion();
        return;
    }
    View::animate(
        kSpringDuration, 0, 0.55, 0.2, ViewAnimationOptionNone,
        [&] {
            // Swapping the centred constraints for the collected placements inside the spring
            // block moves the keys from the centre out to their cells.
            removeConstraintsWithIdentifier(*buttons, AllCenteredConstraintIdentifier);
            removeConstraintsWithIdentifier(*labels, AllCenteredConstraintIdentifier);
            // Each container gets back the constraints collected under its own pointer.
            for (const auto& container : {buttons, labels}) {
                auto collected = build.placing.find(container.get());
                if (collected != build.placing.end()) container->addConstraints(collected->second);
            }
            // Keys in both lists are made visible; the top row, already shown, is unchanged by
            // this.
            for (const auto* list : {&variableButtonsAndLabels_, &pinnedButtonsAndLabels_})
                for (const auto& view : *list)
                    if (dynamic_cast<DialPadButtonView*>(view.get())) view->setAlpha(1);
            layOut(*buttons);
            layOut(*labels);
        },
        [completion](bool) { completion(); });
    const auto fadingIn = build.labelsAndImages;
    View::animate(kLabelFadeInDuration, [&fadingIn] {
        for (const auto& view : fadingIn) view->setAlpha(1);
    });
}

std::shared_ptr<DialPadButtonView> RemoteControlUIViewController::makeButton(const ButtonType& type) {
    std::shared_ptr<DialPadButtonView> button;
    // Spacers make no view, and makeCell skips them.
    switch (type.kind) {
        case ButtonType::Kind::spacer:
            return nullptr;
        case ButtonType::Kind::solidColorSingleLine: {
            auto solid = std::make_shared<SolidDialPadButtonView>();
            if (type.color) solid->setFillColor(*type.color);
            button = solid;
            break;
        }
        case ButtonType::Kind::textInput: {
            auto keyboard = std::make_shared<TextInputDialButtonView>();
            // Text keys report typed text and deletions to this screen.
            keyboard->setTextInputDelegate(
                std::dynamic_pointer_cast<TextInputDialButtonDelegate>(shared_from_this()));
            button = keyboard;
            break;
        }
        default:
            button = std::make_shared<DialPadButtonView>();
            break;
    }
    button->setCommand(type.command);
    button->setAccessibilityLabel(keyName(type));
    button->setDelegate(std::dynamic_pointer_cast<DialPadButtonDelegate>(shared_from_this()));
    // Every key starts hidden; springOut raises its alpha.
    button->setAlpha(0);
    button->setBackgroundColor(Color::clearColor());
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

std::shared_ptr<DialPadButtonView> RemoteControlUIViewController::makeCell(const ButtonType& type,
                                                                           const Placement& placement,
                                                                           std::vector<std::shared_ptr<View>>& receiving,
                                                                           KeypadBuild& build) {
    auto button = makeButton(type);
    if (!button) return nullptr;
    auto buttons = buttonsView();
    auto labels = labelsView();
    // Solid-colour keys go in the labels container; all other keys go in the buttons container.
    auto container = type.kind == ButtonType::Kind::solidColorSingleLine ? labels : buttons;
    receiving.push_back(button);
    container->addSubview(button);
    // Centred and tagged AllCentered for the first layout. The size constraints below have no
    // name, so they remain after the spring.
    container->addConstraint(constraint(button, LayoutAttribute::CenterX, container, LayoutAttribute::CenterX, 0,
                                        AllCenteredConstraintIdentifier));
    container->addConstraint(constraint(button, LayoutAttribute::CenterY, container, LayoutAttribute::CenterY, 0,
                                        AllCenteredConstraintIdentifier));
    container->addConstraint(
        constraint(button, LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute, buttonSize));
    container->addConstraint(
        constraint(button, LayoutAttribute::Height, nullptr, LayoutAttribute::NotAnAttribute, buttonSize));
    // The final position is only collected here, under the container that holds the key; springOut
    // installs it.
    auto& placing = build.placing[container.get()];
    placing.push_back(constraint(button, LayoutAttribute::CenterX, container, LayoutAttribute::CenterX,
                                 placement.horizontalOffset, placement.identifier));
    placing.push_back(constraint(button, placement.verticalAttribute, container, placement.verticalAttribute,
                                 placement.verticalConstant, placement.identifier));

    std::shared_ptr<Label> label;
    switch (type.kind) {
        // Font sizes by kind: 42 for letters, 48 for the large "?", 17 in white for ratings and 30
        // for the keyboard key.
        case ButtonType::Kind::singleLetter:
            label = makeLabel(type.text, 42, Color::blackColor());
            break;
        case ButtonType::Kind::largeSingleLetter:
            label = makeLabel(type.text, 48, Color::blackColor());
            break;
        case ButtonType::Kind::solidColorSingleLine:
            label = makeLabel(type.text, 17, Color::whiteColor());
            break;
        case ButtonType::Kind::textInput:
            label = makeLabel(type.text, 30, Color::blackColor());
            break;
        default:
            break;
    }
    if (label) {
        receiving.push_back(label);
        build.labelsAndImages.push_back(label);
        label->setAlpha(0);
        label->setTextAlignment(TextAlignment::Center);
        label->setIsAccessibilityElement(false);  // the key speaks for itself
        labels->addSubview(label);
        // The label spans the key's width less 2 points on each side and shares its vertical
        // centre.
        labels->addConstraint(constraint(label, LayoutAttribute::Leading, button, LayoutAttribute::Leading, 2));
        labels->addConstraint(constraint(label, LayoutAttribute::Trailing, button, LayoutAttribute::Trailing, -2));
        labels->addConstraint(constraint(label, LayoutAttribute::CenterY, button, LayoutAttribute::CenterY, 0));
        // The key gets the label and its starting text colour.
        button->setLabel(label);
        button->setOriginalLabelTextColor(label->textColor());
    } else if (type.kind == ButtonType::Kind::imageButton) {
        // Template rendering makes the image take the tint colour; a missing image leaves an empty
        // image view.
        auto image = Image::named(type.text);
        auto imageView = std::make_shared<ImageView>(
            image ? image->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate) : nullptr);
        imageView->setContentMode(ContentMode::Center);
        receiving.push_back(imageView);
        build.labelsAndImages.push_back(imageView);
        imageView->setAlpha(0);
        labels->addSubview(imageView);
        // The image view matches the key's width, height and centre.
        for (auto attribute :
             {LayoutAttribute::Width, LayoutAttribute::Height, LayoutAttribute::CenterX, LayoutAttribute::CenterY})
            labels->addConstraint(constraint(imageView, attribute, button, attribute, 0));
        button->setImageView(imageView);
    }
    return button;
}

/*
 * Exercises the remote-control screen end to end: it is built from its storyboard, presented over
 * a plain root controller, and publishes a network service through an in-process registrar on
 * loopback, while a real socket in the test plays the desktop peer that connects, sends lines and
 * reads replies. Time is virtual, so animations and transitions finish only when the test advances
 * the clock, and the main loop is run until a condition holds. Mode lines from the peer rebuild
 * the keypad through a command queue that waits for each rebuild; key presses and typed text go
 * back to the peer as CRLF-terminated lines. Other tests cover log limits, a peer that never
 * reads, publishing failures, presentation and every way the screen closes.
 */
#include "app/remote/RemoteControlUIViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/remote/RemoteControlAPI.h"
#include "app/remote/RemoteTestSupport.h"
#include "app/views/FIHelpContentViewController.h"
#include "platform/analytics/SystemInformation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/SystemSound.h"
#include "platform/net/NetService.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace remote_test;
using namespace memorant_test;

namespace {

using Screen_ = RemoteControlUIViewController;

// The remote screen presented full screen over a plain screen, publishing
// with the in-process registrar on the loopback addresses; the test's socket
// plays the desktop peer.
class RemoteControlScreenTest : public VirtualClockTest {
protected:
    // Global state set here (shared registrar, device name and model, hardware override,
    // storyboards) is undone in TearDown. The device name becomes the advertised service name, and
    // the hardware override decides the older-device flag when the view loads.
    void SetUp() override {
        NetServiceRegistrar::setShared(registrar);
        NetService::setListensOnLoopbackOnly(true);
        // An empty backlog makes every logged() count start from zero in each test.
        TWLogger::sharedInstance().setMessageBacklog({});
        SystemSound::resetRecording();
        Device::current().setName(std::string("Test Phone"));
        Device::current().setModel(std::string("iPhone"));
        SystemInformation::setHardwareMachineOverride(std::string("iPhone14,2"));
        Screen_::registerStoryboard();
        Storyboard::registerStoryboard("Main_nextgen", [](Storyboard& s) {
            s.addScene<FIHelpContentViewController>("HelpContentViewController");
        });
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        drainMainLoop();
        remote = std::dynamic_pointer_cast<Screen_>(
            Storyboard::storyboardWithName(Screen_::kStoryboardName)->instantiateInitialViewController());
        ASSERT_NE(remote, nullptr);
        remote->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        root->presentViewController(remote, true);
        // Presentation is animated, so the virtual clock must pass the transition before the
        // screen counts as visible.
        advance(ViewController::kTransitionDuration);
        ASSERT_TRUE(remote->isVisible());
    }
    // Order matters: the peer socket closes first, the presented screen is dismissed and the loop
    // drained, and the screen is released before storyboards, registrar and device overrides are
    // reset.
    void TearDown() override {
        if (peer >= 0) ::close(peer);
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            drainMainLoop();
        }
        remote.reset();
        window->setHidden(true);
        drainMainLoop();
        Storyboard::unregisterStoryboard(Screen_::kStoryboardName);
        Storyboard::unregisterStoryboard("Main_nextgen");
        NetServiceRegistrar::setShared(nullptr);
        Device::current().setName(std::nullopt);
        Device::current().setModel(std::nullopt);
        SystemInformation::setHardwareMachineOverride(std::nullopt);
        DialPadButtonView::setOlderDevice(false);
    }

    // Waits for the screen to register its service and returns the newest port; 0 means none
    // appeared, which connectPeer turns into a failure.
    int advertisedPort() {
        if (!runMainLoopUntil([&] { return !registrar->registeredServices().empty(); })) return 0;
        return registrar->registeredServices().back().port;
    }
    // The peer connects and the screen takes it (the setup screen goes).
    void connectPeer(int receiveBuffer = 0) {
        const int port = advertisedPort();
        ASSERT_GT(port, 0);
        peer = connectToLoopback(port, receiveBuffer);
        ASSERT_GE(peer, 0);
        // The connection is taken once the screen has removed its setup child controller.
        ASSERT_TRUE(runMainLoopUntil([&] { return remote->setupViewController() == nullptr; }));
        // The screen's first line to a new peer is "s"; reading it here keeps later
        // expectPeerReceives calls aligned with what follows.
        ASSERT_TRUE(expectPeerReceives("s\r\n"));
    }
    // What the peer has received since the last call equals `expected`.
    ::testing::AssertionResult expectPeerReceives(const std::string& expected) {
        std::string received;
        // Reads exactly as many bytes as expected, so anything beyond stays unread for the next
        // call, and the result fails if they do not arrive.
        auto result = runUntilPeerReceived(peer, received, expected.size());
        if (!result) return result;
        if (received != expected)
            return ::testing::AssertionFailure() << "peer received \"" << received << "\"";
        return ::testing::AssertionSuccess();
    }
    // Counts backlog lines that contain `text`, not occurrences, so a line mentioning it twice
    // counts once.
    int logged(const std::string& text) {
        const auto lines = TWLogger::sharedInstance().messageBacklog();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    // The peer reports a study mode; the keypad is rebuilt and its animations end.
    void reportMode(const std::string& mode) {
        // The count before sending lets the wait detect this handling even when the same mode was
        // handled earlier.
        const int before = logged("Handling " + mode + " on");
        sendAll(peer, mode + "\r\n");
        ASSERT_TRUE(runMainLoopUntil([&] { return logged("Handling " + mode + " on") > before; }));
        drainMainLoop();
        // A rebuild fades the old keys out and then springs new ones in; advancing by both
        // durations leaves the keypad at rest.
        advance(Screen_::kFadeOutDuration + Screen_::kSpringDuration);
        drainMainLoop();
    }
    // The centre of a key relative to its container's centre.
    static Point offsetFromCentre(const View& key) {
        const Rect container = key.superview()->bounds();
        // A key centred at (60, 200) in a container 312 wide and 400 tall gives (60 - 156, 200 -
        // 200) = (-96, 0).
        return {key.center().x - container.midX(), key.center().y - container.midY()};
    }
    std::vector<std::shared_ptr<DialPadButtonView>> variableKeys() const {
        std::vector<std::shared_ptr<DialPadButtonView>> keys;
        // Filters the mixed list of keys and labels down to keys, keeping their order, which the
        // layout test compares against its table.
        for (const auto& view : remote->variableButtonsAndLabels())
            if (auto key = std::dynamic_pointer_cast<DialPadButtonView>(view)) keys.push_back(key);
        return keys;
    }
    // Returns the first key with that command, or null; old keys still fading count too.
    std::shared_ptr<DialPadButtonView> key(const std::string& command) const {
        for (const auto& key : variableKeys())
            if (key->command() == command) return key;
        return nullptr;
    }
    void press(const std::shared_ptr<DialPadButtonView>& key) {
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(UIDriver::touchUpInside(*key));
    }
    std::shared_ptr<LineBasedCommandHandler> connectedHandler() const {
        // A handler exists only while the publisher is in the ConsumerConnected state; any other
        // state gives null, which tests read as the peer having been let go.
        const auto* connected = std::get_if<ServerState::ConsumerConnected>(&remote->remoteServicePublisher()->state());
        return connected ? connected->commandHandler : nullptr;
    }
    // Runs the main loop until the screen has read everything the peer sent
    // so far (the peer's closing keep-alive has arrived).
    ::testing::AssertionResult peerSendsAndIsRead(const std::string& lines) {
        auto handler = connectedHandler();
        if (!handler) return ::testing::AssertionFailure() << "no peer connected";
        // The trailing Ping is the marker: the handler records a ping time only on reaching that
        // line, and lines on one connection arrive in order, so everything before it has been
        // read.
        sendAll(peer, lines + "Ping\r\n");
        return runMainLoopUntil([&] { return handler->dateOfLastPingReceived().has_value(); });
    }
    // A new remote screen from the storyboard, shown full screen over the root.
    void presentAFreshRemote() {
        remote = std::dynamic_pointer_cast<Screen_>(
            Storyboard::storyboardWithName(Screen_::kStoryboardName)->instantiateInitialViewController());
        remote->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        root->presentViewController(remote, true);
        advance(ViewController::kTransitionDuration);
    }
    // After a hostile peer: the screen (opened again when that peer was let
    // go) serves a well-behaved one both ways.
    void expectAWellBehavedPeerIsServed() {
        // With no connected handler the previous peer was dropped and the screen closed, so the
        // transition is finished, the old socket dropped and a fresh screen paired.
        if (!connectedHandler()) {
            advance(ViewController::kTransitionDuration);
            if (peer >= 0) ::close(peer);
            peer = -1;
            presentAFreshRemote();
            ASSERT_NO_FATAL_FAILURE(connectPeer());
        }
        advance(Screen_::kFadeOutDuration + Screen_::kSpringDuration);  // what was going on ends
        // Checks both directions: a mode line from the peer is handled and a key press reaches the
        // peer.
        ASSERT_NO_FATAL_FAILURE(reportMode("mc"));
        press(key("B"));
        EXPECT_TRUE(expectPeerReceives("B\r\n"));
    }

    std::shared_ptr<InProcessServiceRegistrar> registrar = std::make_shared<InProcessServiceRegistrar>();
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<Screen_> remote;
    // -1 means no peer socket is open; TearDown and the helpers check it before closing.
    int peer = -1;
};

TEST_F(RemoteControlScreenTest, PairingShowsTheSetupUntilThePeerConnectsThenAsksForTheModeOnce) {
    // Before pairing the screen shows only its setup child, keeps the device awake and advertises
    // exactly one service named after the device.
    ASSERT_NE(remote->setupViewController(), nullptr);
    EXPECT_EQ(remote->childViewControllers().size(), 1u);
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
    EXPECT_FALSE(DialPadButtonView::isOlderDevice());
    const int port = advertisedPort();
    const auto services = registrar->registeredServices();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].name, "Test Phone");
    EXPECT_EQ(services[0].type, "_memrc1._tcp.");

    // Keys pressed and text typed before a peer is there go nowhere.
    auto key = std::make_shared<DialPadButtonView>();
    key->setCommand("n");
    // Calling the delegate methods directly with no peer must drop the input; the first bytes the
    // peer later reads show nothing was held back.
    remote->dialPadButtonPressed(*key);
    auto keyboard = std::make_shared<TextInputDialButtonView>();
    remote->textInputDialButtonDidInsertText(*keyboard, "abc");
    remote->textInputDialButtonDidDeleteBackward(*keyboard);

    peer = connectToLoopback(port);
    ASSERT_GE(peer, 0);
    std::string received;
    ASSERT_TRUE(runUntilPeerReceived(peer, received, 3));
    EXPECT_EQ(received, "s\r\n") << "nothing pressed before the connection reaches the peer";
    EXPECT_EQ(remote->setupViewController(), nullptr) << "the setup screen is gone before the mode is asked for";
    EXPECT_TRUE(remote->childViewControllers().empty());
    // Pairing plays a single vibration.
    EXPECT_EQ(SystemSound::playedSounds(), std::vector<std::string>{"vibrate"});

    // Five virtual seconds with no further bytes show the request is not repeated.
    advance(5);
    drainMainLoop();
    EXPECT_EQ(receiveAvailable(peer), "") << "the mode is asked for once";
    EXPECT_TRUE(remote->variableButtonsAndLabels().empty()) << "no keypad until the peer reports its mode";
}

TEST_F(RemoteControlScreenTest, EachModeLaysOutItsKeypadAndMovesTheTopRowSelection) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    // The bottom row is 20 points above the bottom edge, measured from the centre: half the height
    // less 20 less half a key, so a height of 400 with buttonSize 76 gives 200 - 20 - 38 = 142.
    const double bottomRow = remote->buttonsView()->bounds().size.height / 2 - 20 - Screen_::buttonSize / 2;
    struct Key {
        std::string command;
        double x, y;
        std::string name;  // what a screen reader calls it
    };
    // Every mode except mc ends with this rating row, so it is appended below instead of being
    // written out three times.
    const std::vector<Key> ratingRow = {
        {"h", -96, bottomRow, "Hard"}, {"u", 0, bottomRow, "Unsure"}, {"e", 96, bottomRow, "Easy"}};
    struct Mode {
        std::string word;
        std::size_t selected;  // in the top row: M, T, Mc
        std::vector<Key> keys;
    };
    // Keys are 96 apart across and rows 86 apart: m has one row at y 0, t two at -43 and 43, mc
    // three at -43, 43 and 129. m comes twice to show a mode can return, which is why "Handling m
    // on" is logged twice at the end.
    std::vector<Mode> modes = {
        {"m", 0, {{"p", -96, 0, "Previous"}, {"r", 0, 0, "Reveal"}, {"n", 96, 0, "Next"}}},
        {"mc",
         2,
         {{"A", -96, -43, "A"},
          {"B", 0, -43, "B"},
          {"C", 96, -43, "C"},
          {"D", -96, 43, "D"},
          {"E", 0, 43, "E"},
          {"F", 96, 43, "F"},
          {"p", -96, 129, "Previous"},
          {"r", 0, 129, "Reveal"},
          {"n", 96, 129, "Next"}}},
        {"t",
         1,
         {{"p", -96, -43, "Previous"}, {"r", 0, -43, "Reveal"}, {"n", 96, -43, "Next"}, {"n/a", 0, 43, "Keyboard"}}},
        {"m", 0, {{"p", -96, 0, "Previous"}, {"r", 0, 0, "Reveal"}, {"n", 96, 0, "Next"}}},
    };
    for (auto& mode : modes)
        if (mode.word != "mc") mode.keys.insert(mode.keys.end(), ratingRow.begin(), ratingRow.end());

    std::vector<DialPadButtonView*> topRow;
    for (const auto& mode : modes) {
        SCOPED_TRACE("mode " + mode.word);
        ASSERT_NO_FATAL_FAILURE(reportMode(mode.word));
        const auto keys = variableKeys();
        ASSERT_EQ(keys.size(), mode.keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE("key " + mode.keys[i].command);
            EXPECT_EQ(keys[i]->command(), mode.keys[i].command);
            EXPECT_EQ(keys[i]->accessibilityLabel(), mode.keys[i].name);
            const Point offset = offsetFromCentre(*keys[i]);
            EXPECT_DOUBLE_EQ(offset.x, mode.keys[i].x);
            EXPECT_DOUBLE_EQ(offset.y, mode.keys[i].y);
            EXPECT_EQ(keys[i]->frame().size, (Size{76, 76}));
            EXPECT_EQ(keys[i]->alpha(), 1);
            // Solid keys belong in the labels layer and the others in the buttons layer, so a
            // key's type decides its expected superview.
            const bool solid = dynamic_cast<SolidDialPadButtonView*>(keys[i].get()) != nullptr;
            EXPECT_EQ(keys[i]->superview(), solid ? remote->labelsView().get() : remote->buttonsView().get());
            // A key shows either a label, 72 wide and centred vertically on it, or an image view
            // with the key's own frame.
            if (auto label = keys[i]->label()) {
                EXPECT_EQ(label->alpha(), 1);
                EXPECT_DOUBLE_EQ(label->center().y, keys[i]->center().y);
                EXPECT_DOUBLE_EQ(label->frame().width(), 72);
            } else {
                ASSERT_NE(keys[i]->imageView(), nullptr);
                EXPECT_EQ(keys[i]->imageView()->frame(), keys[i]->frame());
                EXPECT_NE(keys[i]->imageView()->image(), nullptr);
            }
        }
        // The top row is built once and stays; only its selection moves.
        const auto& special = remote->specialTopRowButtons();
        ASSERT_EQ(special.size(), 3u);
        // Pointers taken in the first mode prove that later modes reuse the same three top-row
        // objects.
        if (topRow.empty())
            for (const auto& button : special) topRow.push_back(button.get());
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(special[k].get(), topRow[k]);
            EXPECT_EQ(special[k]->isSelected(), k == mode.selected);
            EXPECT_EQ(special[k]->isHighlighted(), k == mode.selected);
            EXPECT_EQ(special[k]->accessibilityLabel(),
                      (std::vector<std::string>{"Memorize", "Type", "Multiple Choice"}[k]));
            // For k = 0, 1 and 2 the expected offsets are -96, 0 and 96.
            EXPECT_DOUBLE_EQ(offsetFromCentre(*special[k]).x, (static_cast<double>(k) - 1) * 96);
            EXPECT_DOUBLE_EQ(special[k]->frame().minY(), 48);
        }
        // The placing constraints of the mode keys carry "CenterOffset".
        int centerOffset = 0;
        for (const auto& container : {remote->buttonsView(), remote->labelsView()})
            for (const auto& constraint : container->constraints())
                if (constraint->identifier() == Screen_::CenterOffsetConstraintName) ++centerOffset;
        // Two constraints named CenterOffset are expected per mode key across both layers; for m
        // with its rating row that is 2 × 6 = 12.
        EXPECT_EQ(centerOffset, static_cast<int>(2 * keys.size()));
    }
    EXPECT_EQ(logged("Handling m on"), 2);
}

TEST_F(RemoteControlScreenTest, KeysSpringOutFromTheCentreAndTheSameModeRebuildsAgain) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    // The mode is sent directly, not through reportMode, so the spring can be observed while it
    // runs.
    sendAll(peer, "m\r\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("Handling m on") == 1; }));
    drainMainLoop();
    auto previous = key("p");
    ASSERT_NE(previous, nullptr);
    const Rect container = remote->buttonsView()->bounds();
    // The presentation layer holds the animated position, which starts on the container centre
    // even though the key's resting place is already set.
    const auto startAt = std::get<Point>(*previous->layer().presentationValueForKey("position"));
    EXPECT_DOUBLE_EQ(startAt.x, container.midX()) << "the keys start on the centre";
    EXPECT_DOUBLE_EQ(startAt.y, container.midY());
    // At 0.2 seconds the spring has overshot, carrying the Previous key further left than its
    // resting offset of -96.
    advance(0.2);
    const double swung = std::get<Point>(*previous->layer().presentationValueForKey("position")).x - container.midX();
    EXPECT_LT(swung, -96) << "the spring overshoots its place (" << swung << ")";
    advance(0.6);
    drainMainLoop();
    EXPECT_DOUBLE_EQ(offsetFromCentre(*previous).x, -96);

    // The same mode again: the keys fade back to the centre, then new ones spring out.
    sendAll(peer, "m\r\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("Handling m on") == 2; }));
    drainMainLoop();
    EXPECT_EQ(key("p"), previous) << "the old keys stay while they fade out";
    EXPECT_DOUBLE_EQ(offsetFromCentre(*previous).x, 0);
    EXPECT_EQ(previous->alpha(), 0);
    advance(Screen_::kFadeOutDuration);
    drainMainLoop();
    // After the fade the old key is removed and a new key with the same command replaces it.
    EXPECT_EQ(previous->superview(), nullptr);
    ASSERT_NE(key("p"), nullptr);
    EXPECT_NE(key("p"), previous);
    advance(Screen_::kSpringDuration);
    drainMainLoop();
    EXPECT_DOUBLE_EQ(offsetFromCentre(*key("p")).x, -96);
    EXPECT_EQ(variableKeys().size(), 6u);
    // Three top-row keys plus the three mode keys; the three rating keys are solid and sit in the
    // labels layer.
    EXPECT_EQ(remote->buttonsView()->subviews().size(), 3u + 3u) << "top row and the mode's keys, nothing left over";
}

TEST_F(RemoteControlScreenTest, ACommandWaitsForThePreviousOneAndUnknownOnesAreLoggedAndSkipped) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    // Three lines in one write: m is handled, bogus waits for m's spring to finish, then t
    // follows.
    sendAll(peer, "m\r\nbogus\r\nt\r\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("Handling m on main thread") == 1; }));
    // Draining repeatedly without advancing the clock shows the queue is held by the animation,
    // not just running late.
    for (int i = 0; i < 20; ++i) drainMainLoop();
    EXPECT_EQ(logged("Handling bogus"), 0) << "the next command waits while the keypad springs out";

    advance(Screen_::kSpringDuration);
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("Handling t on") == 1; }));
    EXPECT_EQ(logged("Unsupported remote control command: bogus"), 1);
    const auto lines = TWLogger::sharedInstance().messageBacklog();  // newest first
    const auto position = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
               lines.begin();
    };
    // The backlog is newest first, so a larger index is older: bogus was handled before t.
    EXPECT_GT(position("Handling bogus"), position("Handling t"));
    // Only mc creates the A key, so its absence shows the unknown line changed nothing.
    EXPECT_EQ(key("A"), nullptr);
    advance(Screen_::kFadeOutDuration + Screen_::kSpringDuration);
    drainMainLoop();
    ASSERT_NE(key("n/a"), nullptr);
    // Index 1 of the top row is selected for mode t.
    EXPECT_TRUE(remote->specialTopRowButtons()[1]->isSelected());
}

TEST_F(RemoteControlScreenTest, AFloodOfModesIsCoalescedAndTheLatestModeIsAppliedWithoutDelay) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    std::string flood;
    // 1000 alternating mc and m lines end with t, and all are read before the test waits for any
    // of them to be applied.
    for (int i = 0; i < 1000; ++i) flood += i % 2 ? "m\r\n" : "mc\r\n";
    ASSERT_TRUE(peerSendsAndIsRead(flood + "t\r\n"));
    // A mode arriving while another waits replaces it, so at most one waits.
    EXPECT_LE(remote->waitingCommandCount(), 1u) << "one mode waits at most, the latest";

    // The first mode is being applied; the one waiting is "t", applied next.
    const Date sent = virtualClock.now();
    // Steps the clock by 0.1 seconds until t is handled, stopping after 30 virtual seconds so a
    // stuck queue fails instead of looping forever.
    ASSERT_TRUE(runMainLoopUntil([&] {
        if (logged("Handling t on") > 0 || virtualClock.now().timeIntervalSinceDate(sent) > 30) return true;
        advance(0.1);
        return false;
    }));
    EXPECT_EQ(logged("Handling t on"), 1);
    // At most two rebuilds: the one under way when the flood arrived, then t.
    EXPECT_LE(virtualClock.now().timeIntervalSinceDate(sent),
              2 * (Screen_::kFadeOutDuration + Screen_::kSpringDuration));
    // Of the thousand m and mc lines, at most two were applied.
    EXPECT_LE(logged("Handling m on") + logged("Handling mc on"), 2);
    ASSERT_NO_FATAL_FAILURE(expectAWellBehavedPeerIsServed());
}

TEST_F(RemoteControlScreenTest, UnknownLinesAreLoggedAsShortEscapedExcerptsAFewASecond) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    ASSERT_NO_FATAL_FAILURE(reportMode("m"));
    // Lines that forge a log line of their own and reach a terminal; the
    // first also long enough to fill the log.
    const std::string forged = "x\n2026-01-01 00:00:00.000 ERROR| forged |\x1b]0;owned\x07\x1b[2J";
    std::string lines = forged + std::string(3000, 'y') + "\r\n";
    for (int i = 1; i < 40; ++i) lines += forged + "\r\n";
    ASSERT_TRUE(peerSendsAndIsRead(lines));
    ASSERT_TRUE(runMainLoopUntil([&] { return remote->waitingCommandCount() == 0; }));
    drainMainLoop();
    // Each logged as an unsupported command, or as dropped when many wait.
    const std::string escaped = R"(x\n2026-01-01 00:00:00.000 ERROR| forged |\x1b]0;owned\x07\x1b[2J)";
    // Of the 40 forged lines only kMaxUnsupportedCommandLogsPerSecond are logged, as unsupported
    // or as dropped while others wait.
    EXPECT_EQ(logged("Unsupported remote control command: " + escaped) + logged(" are waiting: " + escaped),
              Screen_::kMaxUnsupportedCommandLogsPerSecond);
    for (const auto& line : TWLogger::sharedInstance().messageBacklog()) {
        // Every backlog line stays under 400 characters, even for the 3000-character line, and
        // none holds a raw newline, escape or bell byte.
        EXPECT_LT(line.size(), 400u);
        EXPECT_EQ(line.find_first_of("\n\x1b\x07"), std::string::npos) << line;
    }

    // A second later the next one is logged again, telling how many were not.
    advance(1);
    ASSERT_TRUE(peerSendsAndIsRead("bogus\r\n"));
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("Unsupported remote control command: bogus") == 1; }));
    // 37 is the 40 forged lines less those logged in the first second; the note reports them with
    // the next logged line.
    EXPECT_EQ(logged("Unsupported remote control command: bogus (37 more not logged)"), 1);
    ASSERT_NO_FATAL_FAILURE(expectAWellBehavedPeerIsServed());
}

TEST_F(RemoteControlScreenTest, APeerThatNeverReadsIsLetGoOnceTheUnreadTextPassesTheBound) {
    // The peer's small receive window keeps the system's buffers small too.
    ASSERT_NO_FATAL_FAILURE(connectPeer(/*receiveBuffer=*/4096));
    ASSERT_NO_FATAL_FAILURE(reportMode("t"));
    auto keyboard = std::dynamic_pointer_cast<TextInputDialButtonView>(key("n/a"));
    ASSERT_NE(keyboard, nullptr);
    press(keyboard);
    // Each insertion is 256 KiB, and up to 64 of them (16 MiB) are typed until the handler goes
    // away.
    const std::string typed(256 * 1024, 'x');
    std::size_t mostWaiting = 0;
    for (int i = 0; i < 64 && connectedHandler(); ++i) {
        keyboard->insertText(typed);
        drainMainLoop();
        // Records the largest output buffer seen, which must never exceed kMaxPendingOutputLength.
        if (auto handler = connectedHandler()) mostWaiting = std::max(mostWaiting, handler->outputBuffer().size());
    }
    EXPECT_EQ(connectedHandler(), nullptr) << "the connection is closed";
    EXPECT_LE(mostWaiting, LineBasedCommandHandler::kMaxPendingOutputLength);
    EXPECT_EQ(logged("Closing the connection: the peer has not read "), 1);
    // Dismissal may still be animating, so either state counts.
    EXPECT_TRUE(remote->isBeingDismissed() || !remote->isVisible()) << "a lost peer closes the screen";
    ASSERT_NO_FATAL_FAILURE(expectAWellBehavedPeerIsServed());
}

TEST_F(RemoteControlScreenTest, ACommandForAScreenThatHasGoneCompletesAndTheQueueGoesOn) {
    // The queue is kept alive on its own so it can be probed after the screen is gone.
    auto queue = remote->commandQueue();
    remote->dismissViewController(false);
    drainMainLoop();
    std::weak_ptr<Screen_> weak = remote;
    // A command for a dismissed screen, then the screen is freed; a later block on the same queue
    // must still run.
    remote->remoteServicePublisherDidReceiveCommand(*remote->remoteServicePublisher(), "m");
    remote.reset();
    // Shows the pending command holds no strong reference to the screen.
    ASSERT_TRUE(weak.expired());
    bool reached = false;
    queue->async([&] { reached = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return reached; }));
}

TEST_F(RemoteControlScreenTest, AScreenClosedDuringARebuildStillCompletesEveryPendingCommand) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    ASSERT_NO_FATAL_FAILURE(reportMode("m"));
    // "mc" comes once "t" is being applied (a mode that arrives while the one
    // before it still waits takes its place).
    sendAll(peer, "t\r\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return logged("Handling t on") == 1; }));
    sendAll(peer, "mc\r\n");
    // mc now waits behind the rebuild for t.
    ASSERT_TRUE(runMainLoopUntil([&] { return remote->waitingCommandCount() == 1; }));
    for (int i = 0; i < 5; ++i) drainMainLoop();
    auto queue = remote->commandQueue();
    root->dismissViewController(false);
    drainMainLoop();
    std::weak_ptr<Screen_> weak = remote;
    remote.reset();
    ASSERT_TRUE(weak.expired());
    bool reached = false;
    queue->async([&] { reached = true; });
    // Passing the fade lets the rebuild under way finish; the queue must then drain though its
    // screen is gone.
    advance(Screen_::kFadeOutDuration);
    EXPECT_TRUE(runMainLoopUntil([&] { return reached; })) << "the queue does not wait for good";
    EXPECT_EQ(logged("Handling mc"), 0) << "nothing is applied to a screen that has gone";
}

TEST_F(RemoteControlScreenTest, KeysSendTheirCommandsAndTheKeyboardSendsWhatIsTyped) {
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    ASSERT_NO_FATAL_FAILURE(reportMode("t"));
    press(key("r"));
    EXPECT_TRUE(expectPeerReceives("r\r\n"));
    press(key("h"));
    EXPECT_TRUE(expectPeerReceives("h\r\n")) << "the rating keys lie in the labels layer";
    // Tapping a top-row key sends its mode but does not move the selection; only the peer's reply
    // would, so the t key stays highlighted.
    ASSERT_TRUE(UIDriver::touchUpInside(*remote->specialTopRowButtons()[2]));
    EXPECT_TRUE(expectPeerReceives("mc\r\n"));
    EXPECT_TRUE(remote->specialTopRowButtons()[1]->isHighlighted()) << "the selection moves when the peer says so";

    auto keyboard = std::dynamic_pointer_cast<TextInputDialButtonView>(key("n/a"));
    ASSERT_NE(keyboard, nullptr);
    press(keyboard);
    EXPECT_TRUE(keyboard->isFirstResponder());
    keyboard->insertText("abc");
    keyboard->insertText("x\r\ny");
    keyboard->deleteBackward();
    // Each line ends in CRLF; the CRLF typed inside the text becomes two spaces.
    EXPECT_TRUE(expectPeerReceives("labc\r\nlx  y\r\nd\r\n"));
    press(key("n"));
    EXPECT_FALSE(keyboard->isFirstResponder()) << "a key press hides the keyboard";
    EXPECT_TRUE(expectPeerReceives("n\r\n"));
    press(keyboard);
    // Done closes the keyboard and sends nothing, which the empty read confirms.
    keyboard->insertText("\n");
    EXPECT_FALSE(keyboard->isFirstResponder());
    drainMainLoop();
    EXPECT_EQ(receiveAvailable(peer), "");
}

TEST_F(RemoteControlScreenTest, APublishingFailureShowsTheAlertWithHelp) {
    remote->dismissViewController(false);
    drainMainLoop();
    // Every registration from here on fails with this code.
    registrar->setFailureCode(-72004);
    remote = std::dynamic_pointer_cast<Screen_>(
        Storyboard::storyboardWithName(Screen_::kStoryboardName)->instantiateInitialViewController());
    // The alert names the device model, so the message should mention iPad.
    Device::current().setModel(std::string("iPad"));
    root->presentViewController(remote, true);
    advance(ViewController::kTransitionDuration);
    std::shared_ptr<AlertController> alert;
    ASSERT_TRUE(runMainLoopUntil([&] { return (alert = UIDriver::presentedAlert()) != nullptr; }));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(alert->title(), "Error Setting Up Remote");
    EXPECT_EQ(alert->message(), "Please check that your iPad is connected to a Wi-Fi network.");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "Help");
    EXPECT_EQ(alert->actions()[1]->title(), "OK");
    EXPECT_EQ(logged("Error publishing: "), 1);
    // The failure stops the publisher until the screen appears again.
    EXPECT_TRUE(remote->remoteServicePublisher()->isStopped());

    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Help"));
    advance(ViewController::kTransitionDuration);
    // Two transitions: the alert goes away, then the help is presented.
    advance(ViewController::kTransitionDuration);
    auto navigation = std::dynamic_pointer_cast<NavigationController>(remote->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto help = std::dynamic_pointer_cast<FIHelpContentViewController>(navigation->topViewController());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->title(), "Remote Control");
    EXPECT_EQ(help->helpContentFilename(), "rc-instructions.html");
    EXPECT_EQ(navigation->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
    auto done = help->navigationItem().rightBarButtonItem();
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(UIDriver::tap(*done));
    advance(ViewController::kTransitionDuration);
    EXPECT_NE(remote->presentedViewController(), navigation);
    EXPECT_TRUE(remote->isVisible());
    // Back on screen, the remote publishes again (and fails again here).
    EXPECT_TRUE(runMainLoopUntil([&] { return registrar->registrationHistory().size() == 3; }));
}

TEST_F(RemoteControlScreenTest, TheScreenClosesOnCancelResigningActiveAndALostPeer) {
    enum class Way { Cancel, ResignActive, PeerLeaves };
    for (Way way : {Way::Cancel, Way::ResignActive, Way::PeerLeaves}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Cancel closes the screen from SetUp; each later way needs a new one.
        if (way != Way::Cancel) presentAFreshRemote();
        ASSERT_NO_FATAL_FAILURE(connectPeer());
        switch (way) {
            case Way::Cancel:
                ASSERT_TRUE(UIDriver::tap(*remote->cancelButton()));
                break;
            case Way::ResignActive:
                NotificationCenter::defaultCenter().postNotificationName(
                    Screen_::kApplicationWillResignActiveNotification);
                break;
            case Way::PeerLeaves:
                ::close(peer);
                peer = -1;
                // Closing the socket ends the connection; dismissal begins once the screen
                // notices.
                ASSERT_TRUE(runMainLoopUntil([&] { return remote->isBeingDismissed(); }));
                break;
        }
        advance(ViewController::kTransitionDuration);
        drainMainLoop();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(remote->remoteServicePublisher()->isStopped());
        // Whichever way it closes, the screen stops publishing and re-enables the idle timer.
        EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
        if (peer >= 0) {
            // The screen must close its side too, which the peer sees as end of stream.
            EXPECT_TRUE(runUntilPeerSeesEnd(peer));
            ::close(peer);
            peer = -1;
        }
    }
}

TEST_F(RemoteControlScreenTest, PresentedInThePresentersTintAsASheetOnAPadAndFullScreenOnAPhone) {
    remote->dismissViewController(false);
    drainMainLoop();
    const Color tint(0.1, 0.5, 0.3, 1);
    root->view()->setTintColor(tint);
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiom == UserInterfaceIdiom::Pad ? "pad" : "phone");
        Device::current().setUserInterfaceIdiom(idiom);
        // presentFrom chooses the style by idiom and passes on the presenter's tint.
        auto shown = Screen_::presentFrom(*root);
        advance(ViewController::kTransitionDuration);
        ASSERT_EQ(root->presentedViewController(), shown);
        EXPECT_EQ(shown->modalPresentationStyle(), idiom == UserInterfaceIdiom::Pad
                                                       ? ModalPresentationStyle::FormSheet
                                                       : ModalPresentationStyle::FullScreen);
        EXPECT_EQ(shown->view()->tintColor(), tint);
        EXPECT_EQ(shown->buttonsView()->frame(), Screen_::keypadFrame(shown->view()->bounds()))
            << "the keypad is centred in the sheet";
        EXPECT_EQ(shown->setupViewController()->view()->frame(), shown->view()->bounds());
        EXPECT_DOUBLE_EQ(shown->setupViewController()->rcImageView()->center().x, shown->view()->bounds().midX());
        ASSERT_NE(shown->setupViewController(), nullptr);
        EXPECT_EQ(shown->setupViewController()->view()->tintColor(), tint) << "the setup screen takes it on appearing";
        // Swipe-to-dismiss is refused, so only the screen's own controls close it.
        EXPECT_FALSE(UIDriver::swipeDownPresentation(*shown)) << "the screen closes itself";
        EXPECT_EQ(root->presentedViewController(), shown);
        ASSERT_TRUE(UIDriver::tap(*shown->cancelButton())) << "cancel shows over the setup screen while pairing";
        advance(ViewController::kTransitionDuration);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
    // TearDown does not reset the idiom, so it is set back to phone here.
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

TEST_F(RemoteControlScreenTest, ResigningActiveStillClosesTheScreenAfterTheHelpPage) {
    // Opening the help from the setup screen covers the remote, which is no longer visible.
    ASSERT_TRUE(UIDriver::tap(*remote->setupViewController()->instructionsButton()));
    advance(ViewController::kTransitionDuration);
    auto navigation = std::dynamic_pointer_cast<NavigationController>(remote->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_FALSE(remote->isVisible());
    ASSERT_TRUE(UIDriver::tap(*navigation->topViewController()->navigationItem().rightBarButtonItem()));
    advance(ViewController::kTransitionDuration);
    ASSERT_TRUE(remote->isVisible());
    // The resign-active observer must still work after the screen disappeared and came back.
    NotificationCenter::defaultCenter().postNotificationName(Screen_::kApplicationWillResignActiveNotification);
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(remote->remoteServicePublisher()->isStopped());
}

TEST_F(RemoteControlScreenTest, AnOlderDeviceSetsTheGreyHighlight) {
    remote->dismissViewController(false);
    drainMainLoop();
    // The hardware override is read when the view loads and sets the static older-device flag,
    // which TearDown clears.
    SystemInformation::setHardwareMachineOverride(std::string("iPhone3,1"));
    remote = std::dynamic_pointer_cast<Screen_>(
        Storyboard::storyboardWithName(Screen_::kStoryboardName)->instantiateInitialViewController());
    remote->loadViewIfNeeded();
    EXPECT_TRUE(DialPadButtonView::isOlderDevice());
    EXPECT_EQ(remote->supportedInterfaceOrientations(), Screen_::InterfaceOrientationMaskPortrait);
}

}  // namespace

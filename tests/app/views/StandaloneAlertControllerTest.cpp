/*
 * Checks that an alert shown with showInSeparateWindow gets a fresh window above the key one, that
 * a second such alert gets another window on top, and that each alert and its window are freed
 * once an action dismisses it. It also checks fcShowWithCompletion on an AlertView. The fixture
 * makes a key main window first, so the test can see key status go back to it when the alerts are
 * gone.
 */
#include <gtest/gtest.h>

#include "app/views/AlertViewAdditions.h"
#include "app/views/StandaloneAlertController.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "support/UIDriver.h"

class StandaloneAlertControllerTest : public memorant_test::UITest {
protected:
    void SetUp() override {
        main->setRootViewController(std::make_shared<ViewController>());
        main->makeKeyAndVisible();
    }
    void TearDown() override {
        main->setHidden(true);
        UITest::TearDown();
    }
    std::shared_ptr<Window> main = std::make_shared<Window>();
};

TEST_F(StandaloneAlertControllerTest, ShownInItsOwnWindowAboveTheKeyOneAndGoneAfterAnAction) {
    std::vector<std::string> handled;
    std::weak_ptr<Window> firstWindow, secondWindow;
    // Weak pointers watch the alert and the windows without keeping them alive, so the expired()
    // checks can prove the release.
    std::weak_ptr<StandaloneAlertController> firstAlert;
    {
        auto alert = StandaloneAlertController::alertControllerWithTitle("Error Saving Deck", "Disk full",
                                                                         AlertControllerStyle::Alert);
        alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default,
                                                      [&](AlertAction&) { handled.push_back("first"); }));
        EXPECT_EQ(nullptr, alert->parentWindow());
        alert->showInSeparateWindow();
        firstWindow = alert->parentWindow();
        firstAlert = alert;
    }
    auto window = firstWindow.lock();
    ASSERT_NE(nullptr, window);
    // The window sits one level above the alert level.
    EXPECT_DOUBLE_EQ(kWindowLevelAlert + 1, window->windowLevel());
    EXPECT_EQ(window, Application::shared().keyWindow());
    EXPECT_EQ(window, Application::shared().windows().back());
    EXPECT_EQ(Screen::main().bounds(), window->frame());
    EXPECT_NE(nullptr, window->rootViewController());
    // The alert is presented by the window's root controller and is not the root itself.
    EXPECT_EQ(firstAlert.lock(), window->rootViewController()->presentedViewController());
    // Drop the test's own reference now, or firstWindow could never expire at the end.
    window.reset();

    // A second one gets a window of its own.
    auto second =
        StandaloneAlertController::alertControllerWithTitle("Second", std::nullopt, AlertControllerStyle::Alert);
    second->addAction(AlertAction::actionWithTitle("Close", AlertActionStyle::Cancel,
                                                   [&](AlertAction&) { handled.push_back("second"); }));
    second->showInSeparateWindow();
    secondWindow = second->parentWindow();
    EXPECT_NE(firstWindow.lock(), secondWindow.lock());
    // The main window plus the two alert windows.
    EXPECT_EQ(3u, Application::shared().windows().size());
    // Let the presentation finish before the driver looks for the shown alert.
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(second, UIDriver::presentedAlert());

    ASSERT_TRUE(UIDriver::tapAlertAction(*second, "Close"));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(std::vector<std::string>{"second"}, handled);
    EXPECT_EQ(nullptr, second->parentWindow());
    EXPECT_TRUE(secondWindow.expired());
    // The first alert's window is the key one again.
    EXPECT_EQ(firstWindow.lock(), Application::shared().keyWindow());
    auto first = UIDriver::presentedAlert();
    EXPECT_EQ(firstAlert.lock(), first);
    ASSERT_TRUE(UIDriver::tapAlertAction(*first, "OK"));
    // The test must give up its last strong reference before firstAlert can expire.
    first.reset();
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ((std::vector<std::string>{"second", "first"}), handled);
    // Nothing keeps the alert or its window once it is gone.
    EXPECT_TRUE(firstWindow.expired());
    EXPECT_TRUE(firstAlert.expired());
    // Only the fixture's window is left, so the alert windows are off the list and not just
    // hidden.
    EXPECT_EQ((std::vector<std::shared_ptr<Window>>{main}), Application::shared().windows());
    EXPECT_EQ(main, Application::shared().keyWindow());
}

TEST_F(StandaloneAlertControllerTest, AlertViewWithCompletionBlock) {
    std::vector<std::int64_t> answers;
    auto alert = std::make_shared<AlertView>("Import", std::nullopt, "Cancel", std::vector<std::string>{"Import"});
    // The block captures alert by reference and compares its pointer with the one it is called
    // with.
    fcShowWithCompletion(alert, [&](AlertView& shown, std::int64_t index) {
        EXPECT_EQ(alert.get(), &shown);
        answers.push_back(index);
    });
    std::weak_ptr<AlertView> weak = alert;
    alert.reset();  // the system keeps a shown alert alive, and the alert its wrapper
    auto shown = weak.lock();
    ASSERT_NE(nullptr, shown);
    // Taking the pointer back makes the comparison inside the block meaningful again, since
    // alert.reset() set it to null.
    alert = shown;
    EXPECT_TRUE(UIDriver::tapAlertViewButton(*shown, "Import"));
    // Shown again and cancelled: the cancel button reports 0 and "Import" reported 1, giving {1,
    // 0}.
    shown->show();
    shown->cancel();
    EXPECT_EQ((std::vector<std::int64_t>{1, 0}), answers);

    // Without a block the alert just goes away.
    auto quiet = std::make_shared<AlertView>("Note", std::nullopt, "OK");
    // A null block is accepted and tapping a button still dismisses the alert.
    fcShowWithCompletion(quiet, nullptr);
    EXPECT_TRUE(UIDriver::tapAlertViewButton(*quiet, "OK"));
    EXPECT_FALSE(quiet->isVisible());
}

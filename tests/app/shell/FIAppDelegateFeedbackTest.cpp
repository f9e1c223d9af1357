/*
 * Drives the app delegate's feedback paths under the UI test fixture and the virtual clock.
 * Without a mail account only an alert appears. With one, a composer is shown in a helper window
 * and carries the system info, an optional log backlog cut to length, and the deck statistics
 * attachment. Without a composer, a mailto URL with the subject is opened instead. Each test calls
 * one of the two send methods and advances one transition so the composer's presentation completes
 * before it is read. SetUp and TearDown reset the process-wide mail switches, opened URLs, logger
 * backlog and bundle resource path so no state leaks between tests.
 */
#include <gtest/gtest.h>

#include "app/shell/FIAppDelegate.h"
#include "app/views/FISystemInfo.h"
#include "model/TWLogger.h"
#include "platform/cloud/UbiquityContainer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/views/Window.h"
#include "support/TestBundle.h"
#include "support/UIDriver.h"

namespace {

class FeedbackMailTest : public memorant_test::UITest {
protected:
    void SetUp() override {
        // Mail is usable by default; single tests switch either flag off to reach the alert or the
        // mailto path.
        MailComposeViewController::setCanSendMail(true);
        MailComposeViewController::setComposerAvailable(true);
        Application::shared().clearOpenedURLs();
        // Tests overwrite the shared logger's backlog, so it is kept here and put back in
        // TearDown.
        savedBacklog = TWLogger::sharedInstance().messageBacklog();
    }
    void TearDown() override {
        // A helper window still up means a composer may still be open; cancelling it lets its
        // window go before the next test.
        if (auto window = app->alertHelperWindow()) {
            if (auto composer = this->composer()) composer->finishWithResult(MailComposeResult::Cancelled);
        }
        // Lets any dismissal transition finish before leftover alerts are cleared.
        advance(ViewController::kTransitionDuration);
        for (const auto& alert : AlertView::visibleAlertViews()) alert->dismissWithClickedButtonIndex(0, false);
        // Sending goes back off after each test, while the composer flag is put back on because
        // one test turns it off.
        MailComposeViewController::setCanSendMail(false);
        MailComposeViewController::setComposerAvailable(true);
        Application::shared().clearOpenedURLs();
        TWLogger::sharedInstance().setMessageBacklog(savedBacklog);
        // Undoes the resource folder that the mailto test points the main bundle at.
        Bundle::setMainResourcePath("");
        UITest::TearDown();
    }

    // The composer on screen, once its presentation has run.
    std::shared_ptr<MailComposeViewController> composer() {
        auto window = app->alertHelperWindow();
        // There is no helper window before a send, on the alert and mailto paths, and once the
        // composer has finished.
        if (!window) return nullptr;
        // Before one transition has been advanced, or when something other than a composer is
        // presented, the cast yields null.
        return std::dynamic_pointer_cast<MailComposeViewController>(
            window->rootViewController()->presentedViewController());
    }

    std::string expectedBodyStart() const {
        // The body starts with three empty lines for the user's own text, then a separator, the
        // system info and a version line that matches the v2.0.0 in the expected subject.
        return "\n\n\n---\n" + FISystemInfo::systemInfo() + "\nApp version: 2.0.0\n";
    }

    // gtest builds a new fixture for each test, so every test gets its own delegate.
    std::shared_ptr<FIAppDelegate> app = std::make_shared<FIAppDelegate>();
    std::vector<std::string> savedBacklog;
};

TEST_F(FeedbackMailTest, WithoutAMailAccountOnlyTheAlertAppears) {
    // With sending off, the delegate must show the alert and nothing else.
    MailComposeViewController::setCanSendMail(false);
    app->sendFeedbackEmailIncludingDiagnosticsData();
    auto alerts = AlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Mail is not configured");
    EXPECT_EQ(alerts[0]->message(), "Please configure Mail first so that you can send and receive emails.");
    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()), "OK");
    // No helper window and no opened URL: the alert is the whole result.
    EXPECT_EQ(app->alertHelperWindow(), nullptr);
    EXPECT_TRUE(Application::shared().openedURLs().empty());
    // The single OK button dismisses the alert.
    EXPECT_TRUE(UIDriver::tapAlertViewButton(*alerts[0], "OK"));
    EXPECT_TRUE(AlertView::visibleAlertViews().empty());
}

TEST_F(FeedbackMailTest, WithoutDiagnosticsTheMailGoesToTheContactAddressAndHasNoAttachment) {
    // This backlog is set only to show that the plain feedback mail leaves it out.
    TWLogger::sharedInstance().setMessageBacklog({"a line that must not be sent"});
    app->sendFeedbackEmail();
    auto window = app->alertHelperWindow();
    ASSERT_NE(window, nullptr);
    // The helper window sits one level above alerts, so the composer shows over any alert on
    // screen.
    EXPECT_EQ(window->windowLevel(), kWindowLevelAlert + 1.0);
    EXPECT_TRUE(window->isKeyWindow());
    // The composer is presented only after one transition has run.
    advance(ViewController::kTransitionDuration);
    auto mail = composer();
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(UIDriver::topViewController(*window), mail);
    EXPECT_EQ(mail->subject(), "Memorant Feedback [v2.0.0 iOS]");
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"hello@memorant.org"});
    // Without diagnostics the body is just the head, with no backlog after it.
    EXPECT_EQ(mail->messageBody(), expectedBodyStart());
    EXPECT_FALSE(mail->isBodyHTML());
    EXPECT_TRUE(mail->attachments().empty());

    // Sent or cancelled, the composer goes and its window with it.
    mail->finishWithResult(MailComposeResult::Sent);
    // The helper window is released as soon as the composer finishes, before the dismissal
    // transition runs.
    EXPECT_EQ(app->alertHelperWindow(), nullptr);
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
    // The finished window must no longer be among the application's windows.
    for (const auto& shown : Application::shared().windows()) EXPECT_NE(shown, window);
    // The composer path never falls back to opening a mailto URL.
    EXPECT_TRUE(Application::shared().openedURLs().empty());
}

TEST_F(FeedbackMailTest, WithDiagnosticsTheMailCarriesTheBacklogAndTheDeckStatistics) {
    // Backlog lines are expected in the order they are stored, joined by newlines after an empty
    // line.
    TWLogger::sharedInstance().setMessageBacklog({"newest line", "older line"});
    app->sendFeedbackEmailIncludingDiagnosticsData();
    advance(ViewController::kTransitionDuration);
    auto mail = composer();
    ASSERT_NE(mail, nullptr);
    // The diagnostics mail goes to a different recipient from the plain feedback mail.
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"support@memorant.org"});
    EXPECT_EQ(mail->messageBody(), expectedBodyStart() + "\n\nnewest line\nolder line");
    ASSERT_EQ(mail->attachments().size(), 1u);
    EXPECT_EQ(mail->attachments()[0].fileName, "deck-stats.txt");
    EXPECT_EQ(mail->attachments()[0].mimeType, "text/plain");
    // The attachment bytes equal the statistics text that the same delegate reports.
    EXPECT_EQ(stringFromData(mail->attachments()[0].data), app->_debugDocumentStatistics());
    // A failed send with an error tears the window down just as a sent one does.
    mail->finishWithResult(MailComposeResult::Failed, Error("MailDomain", 1));
    EXPECT_EQ(app->alertHelperWindow(), nullptr);
}

TEST_F(FeedbackMailTest, TheBacklogIsCutAt2000UnitsAtALineEndWithoutSplittingACharacter) {
    const std::string pair = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        const char* what;
        std::vector<std::string> backlog;
        std::string sent;
    };
    // Lengths count UTF-16 units, including the newline between lines. Two lines of 999 and 1000
    // take 999 + 1 + 1000 = 2000 units and go whole; 1000 and 1000 take 2001, so the cut falls
    // after the first line and keeps its newline. A single 2001-unit line has no line end to cut
    // at, so it is cut at exactly 2000. With 1999 units before the pair, the pair would span units
    // 2000 and 2001 and is dropped; with 1998 before, it ends at 2000 and stays while the trailing
    // b goes.
    const Case cases[] = {
        {"2000 characters go whole", {std::string(2000, 'a')}, std::string(2000, 'a')},
        {"2001 are cut to 2000", {std::string(2001, 'a')}, std::string(2000, 'a')},
        {"lines count with their separators",
         {std::string(999, 'x'), std::string(1000, 'y')},
         std::string(999, 'x') + "\n" + std::string(1000, 'y')},
        {"a cut ends after the last whole line",
         {std::string(1000, 'x'), std::string(1000, 'y')},
         std::string(1000, 'x') + "\n"},
        {"a cut keeps every whole line before it", {"first", "second", std::string(2000, 'z')}, "first\nsecond\n"},
        {"a pair that would be split is left out", {std::string(1999, 'a') + pair}, std::string(1999, 'a')},
        {"a pair that ends at 2000 stays", {std::string(1998, 'a') + pair + "b"}, std::string(1998, 'a') + pair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TWLogger::sharedInstance().setMessageBacklog(c.backlog);
        // Each case sends a new mail. The previous composer was cancelled and its transition run,
        // so composer() reads this case's composer.
        app->sendFeedbackEmailIncludingDiagnosticsData();
        advance(ViewController::kTransitionDuration);
        auto mail = composer();
        ASSERT_NE(mail, nullptr);
        // Two newlines separate the head from the cut backlog.
        EXPECT_EQ(mail->messageBody(), expectedBodyStart() + "\n\n" + c.sent);
        mail->finishWithResult(MailComposeResult::Cancelled);
        // Waiting out the dismissal keeps the next case's presentation from overlapping this one.
        advance(ViewController::kTransitionDuration);
    }
}

TEST_F(FeedbackMailTest, WithoutAComposerAMailtoURLCarriesTheSubject) {
    // Sending stays on from SetUp while no composer can be built, which leads to the mailto URL.
    MailComposeViewController::setComposerAvailable(false);
    struct Case {
        std::string name;
        std::string feedback;
        std::string version;
        std::string address;
    };
    // The cases carry characters that have a meaning in a URL query (&, ?, =, #, %, /), doubled
    // spaces and non-ASCII text, and each must come back unchanged after percent decoding.
    const Case cases[] = {
        {"Memorant", "Feedback", "2.0.0", "hello@memorant.org"},
        {"Memorant", "Q&A? subject=x #1", "2.0.0", "hello@memorant.org"},
        {"Mémo & Co", "Réaction é", "2.0", "help+app@memorant.org"},
        {"My  App", "100% sure / ok", "1.0 beta", "hello@memorant.org"},
        {"Memorant", "意見 😀", "2.0.0", "hello@memorant.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feedback);
        memorant_test::TempDir resources;
        // The Info dictionary supplies the app name, version and contact address that go into the
        // subject and the mailto path.
        memorant_test::TestBundle::writeInfo(resources, Value::dictionary({{"CFBundleName", c.name},
                                                                           {"CFBundleShortVersionString", c.version},
                                                                           {"FIContactEmailAddress", c.address}}));
        // None of the feedback strings holds a quote or a backslash, so the value goes into the
        // strings file as it is.
        FileManager::defaultManager().createDirectoryAtPath(resources.file("en.lproj"), false);
        ASSERT_TRUE(writeStringAtomically("\"EmailFeedback\" = \"" + c.feedback + "\";\n",
                                          resources.file("en.lproj/Localizable.strings")));
        Bundle::setMainResourcePath(resources.str());
        // Cleared so that only the URL opened by this case is counted.
        Application::shared().clearOpenedURLs();

        app->sendFeedbackEmail();
        EXPECT_EQ(app->alertHelperWindow(), nullptr);
        ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
        const URL url = Application::shared().openedURLs()[0];
        // What the mail app reads back from the URL.
        auto parsed = URL::URLWithString(url.absoluteString());
        ASSERT_TRUE(parsed.has_value()) << url.absoluteString();
        EXPECT_EQ(parsed->scheme(), "mailto");
        EXPECT_EQ(parsed->path(), c.address);
        auto query = parsed->query();
        ASSERT_TRUE(query.has_value());
        // rfind with position 0 checks that the query starts with "subject=".
        ASSERT_EQ(query->rfind("subject=", 0), 0u) << *query;
        // A raw & would split the query into a second field, so any & in the subject has to be
        // percent-encoded.
        EXPECT_EQ(query->find('&'), std::string::npos) << "one field only";
        // substr(8) skips the eight characters of "subject="; for the fourth row the decoded
        // subject reads "My  App 100% sure / ok [v1.0 beta iOS]".
        EXPECT_EQ(stringByRemovingPercentEncoding(query->substr(8)),
                  c.name + " " + c.feedback + " [v" + c.version + " iOS]");
    }
}

TEST_F(FeedbackMailTest, DeckStatisticsListTheStorageAndTheFolders) {
    // A deck in Documents gives the listing one known entry to find.
    ASSERT_TRUE(writeStringAtomically("x", AppContainer::documentsDirectory() + "/Stats Deck.flashcards"));
    // Signed out, with no window: no cloud and the local storage.
    const auto token = UbiquityContainer::ubiquityIdentityToken();
    // The token is cleared only around this call and restored at once, so teardown and later tests
    // see the fixture's account again.
    UbiquityContainer::setUbiquityIdentityToken(std::nullopt);
    const std::string text = app->_debugDocumentStatistics();
    UbiquityContainer::setUbiquityIdentityToken(token);
    auto lines = componentsSeparatedByString(text, "\n");
    // Two status lines, three empty lines and the first folder header come first.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Signed in to iCloud: NO");
    EXPECT_EQ(lines[1], "Using              : Local container");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Folder contents: " + AppContainer::documentsDirectory());
    // The Documents folder with the deck, then Application Support; no cloud
    // container is known, so nothing is listed for one.
    const auto documents = text.find("Folder contents: " + AppContainer::documentsDirectory() + "\n");
    // Entries are indented by two spaces and followed by a comma and further fields.
    const auto deck = text.find("  /Stats Deck.flashcards,");
    const auto support = text.find("Folder contents: " + AppContainer::applicationSupportDirectory() + "\n");
    EXPECT_LT(documents, deck);
    // Checked on its own because EXPECT_LT(deck, support) would also pass when support is npos.
    EXPECT_NE(support, std::string::npos);
    EXPECT_LT(deck, support);
    // Splitting on the header gives one more piece than there are headers, so three pieces mean
    // exactly two listed folders.
    EXPECT_EQ(componentsSeparatedByString(text, "Folder contents: ").size(), 3u);
    // The deck is removed so later tests don't find it in the Documents folder.
    FileManager::defaultManager().removeItemAtPath(AppContainer::documentsDirectory() + "/Stats Deck.flashcards");
}

}  // namespace

/*
 * Tests the helpers used when a deck document is opened: making the file writable, choosing the
 * message for a failed open, and building the two alerts. The permission tests first use a real
 * temporary file and then a scripted DeckFilePermissions whose closures supply the attributes,
 * record each permission change and report whether the file is writable afterwards. Before each
 * call the shared logger's backlog is cleared, so a search of it sees only the lines that call
 * wrote. The alert tests present into a key window and advance the main loop past each transition
 * before checking the result.
 */
#include "app/library/DeckLibraryOpening.h"

#include <gtest/gtest.h>

#include "documents/FCPersistenceError.h"
#include "model/TWLogger.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/views/Window.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// Returns every backlog line that contains the text. The counts are only meaningful because
// callers clear the backlog first.
std::vector<std::string> logLinesContaining(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

Error errorWith(std::string domain, std::int64_t code, Value userInfo) {
    return Error(std::move(domain), code, std::move(userInfo));
}

}  // namespace

TEST(MakeDocumentWritable, AddsTheOwnersWritePermissionAndLogsBothInOctal) {
    TempDir dir;
    const std::string path = dir.file("Spanish.flashcards");
    ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(path, Data{'x'}));
    // Sets the file read-only at 0444, so adding the owner's write bit (0200) should give 0644.
    ASSERT_TRUE(FileManager::defaultManager().setPosixPermissions(path, 0444));
    TWLogger::sharedInstance().setMessageBacklog({});

    EXPECT_TRUE(makeDocumentWritable(URL::fileURLWithPath(path)));
    EXPECT_EQ(0644u, FileManager::defaultManager().attributesOfItemAtPath(path)->posixPermissions);
    auto lines = logLinesContaining("Updated permissions from: 0o444 to: 0o644 for: " + path);
    ASSERT_EQ(1u, lines.size());
    // The level tag must start the line, at position 0. The class and method tags follow later in
    // the same line.
    EXPECT_EQ(0u, lines[0].find(" INFO| "));
    EXPECT_NE(std::string::npos, lines[0].find("|DeckLibraryTableViewController:"));
    EXPECT_NE(std::string::npos, lines[0].find("| makeDocumentWritable(fileURL:)"));

    // A missing file: false, and the dropped error leaves no line.
    TWLogger::sharedInstance().setMessageBacklog({});
    // No attributes can be read for a missing file, so the call returns false and nothing about
    // permissions is logged.
    EXPECT_FALSE(makeDocumentWritable(URL::fileURLWithPath(dir.file("gone.flashcards"))));
    EXPECT_TRUE(logLinesContaining("permissions").empty());
}

TEST(MakeDocumentWritable, AFailedChangeOrAStillLockedFileAnswersFalse) {
    struct Case {
        const char* what;
        std::uint32_t permissions;
        bool setSucceeds;
        bool writableAfter;
        bool expected;
        const char* line;
    };
    // Each case scripts the current mode, whether the change succeeds, and whether the file is
    // writable afterwards. Worked numbers: 0500 | 0200 = 0700, and 04440 | 0200 = 04640, so the
    // high bit is kept and printed with four digits.
    const Case cases[] = {
        {"the change is refused", 0444, false, false, false,
         " WARN| Error trying to update permissions from: 0o444 to: 0o644 for: /decks/A.flashcards. Error: "
         "Error Domain=NSCocoaErrorDomain Code=513"},
        {"changed but still locked", 0500, true, false, false,
         " INFO| Updated permissions from: 0o500 to: 0o700 for: /decks/A.flashcards"},
        {"changed and writable", 04440, true, true, true,
         " INFO| Updated permissions from: 0o4440 to: 0o4640 for: /decks/A.flashcards"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> set;
        // The closures are, in order: the writability check after the change, the attribute fetch,
        // and the permission setter. The setter records the mode it is asked for.
        DeckFilePermissions scripted{
            [&](const std::string&) { return c.writableAfter; },
            [&](const std::string&, Error*) {
                FileAttributes attributes;
                attributes.posixPermissions = c.permissions;
                return std::optional<FileAttributes>(attributes);
            },
            [&](const std::string&, std::uint32_t permissions, Error* error) {
                set.push_back(permissions);
                // A refused change reports a Cocoa write-no-permission error. That error's domain
                // and code then appear in the WARN line.
                if (!c.setSucceeds) Error::set(error, Error(NSCocoaErrorDomain, NSFileWriteNoPermissionError));
                return c.setSucceeds;
            },
        };
        TWLogger::sharedInstance().setMessageBacklog({});
        EXPECT_EQ(c.expected, makeDocumentWritable(URL::fileURLWithPath("/decks/A.flashcards"), scripted));
        // Exactly one change is requested in every case, with the owner write bit added. This
        // holds even when the result is false.
        EXPECT_EQ(std::vector<std::uint32_t>{c.permissions | 0200u}, set);
        const auto lines = logLinesContaining("permissions from: ");
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(0u, lines[0].find(c.line)) << lines[0];
    }
    // Zero is printed without padding.
    EXPECT_EQ("0o0", octalPermissionsText(0));
}

TEST(OpeningErrorMessage, ANewerVersionShowsItsRecoverySuggestionOtherErrorsTheirDescriptions) {
    // The outer description and the underlying error's description are expected to be joined with
    // " - ".
    Error wrapped = errorWith("DeckDocumentPersistence", 7, Value::dictionary({{NSLocalizedDescriptionKey, "Broken"}}));
    wrapped.setUnderlyingError(
        errorWith(NSPOSIXErrorDomain, 5, Value::dictionary({{NSLocalizedDescriptionKey, "I/O error"}})));
    // Only the FCPersistenceErrorDomain error with code 112233 uses the recovery suggestion. If
    // that error has no suggestion, the result is nullopt rather than its description. The same
    // code in another domain falls back to the description. An empty description gives whatever
    // Error::localizedDescription produces for it.
    const struct {
        const char* what;
        std::optional<Error> error;
        std::optional<std::string> message;
    } cases[] = {
        {"no error", std::nullopt, std::nullopt},
        {"a newer version",
         errorWith(FCPersistenceErrorDomain, 112233,
                   Value::dictionary({{NSLocalizedDescriptionKey, "Newer"},
                                      {NSLocalizedRecoverySuggestionErrorKey, "Update the app."}})),
         "Update the app."},
        {"a newer version without a suggestion",
         errorWith(FCPersistenceErrorDomain, 112233, Value::dictionary({{NSLocalizedDescriptionKey, "Newer"}})),
         std::nullopt},
        {"the same code in another domain",
         errorWith("DeckDocumentPersistence", 112233,
                   Value::dictionary(
                       {{NSLocalizedDescriptionKey, "Odd"}, {NSLocalizedRecoverySuggestionErrorKey, "Not this"}})),
         "Odd"},
        {"a chain of errors", wrapped, "Broken - I/O error"},
        {"an error without texts", errorWith("Some", 3, Value::dictionary({{NSLocalizedDescriptionKey, ""}})),
         Error("Some", 3, Value::dictionary({{NSLocalizedDescriptionKey, ""}})).localizedDescription()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.message, openingErrorMessage(c.error));
    }
}

// Puts a plain view controller at the root of a key, visible window and drains the main loop, so
// alerts can be presented. TearDown hides the window before the base teardown runs.
class OpeningAlertsTest : public UITest {
protected:
    void SetUp() override {
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        drainMainLoop();
    }
    void TearDown() override {
        window->setHidden(true);
        UITest::TearDown();
    }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
};

TEST_F(OpeningAlertsTest, BothAlertsOfferSupportThroughTheFeedbackMailAndOK) {
    auto failed = makeOpeningErrorAlert("Broken - I/O error");
    auto locked = makeLockedDocumentAlert();
    EXPECT_EQ("Broken - I/O error", failed->message());
    EXPECT_EQ(
        "The document is locked. Unlock the document on your Mac in Finder \u2192 iCloud Drive \u2192 Memorant "
        "\u2192 \u201CFile \u203A Get Info\u201D \u2192 Sharing & Permissions \u2192 Privilege \u2192 Read & "
        "Write",
        locked->message());
    // A missing message gives an alert whose message is also missing.
    EXPECT_EQ(std::nullopt, makeOpeningErrorAlert(std::nullopt)->message());
    // Both alerts share the title and style, and list their actions in this order: support first,
    // then OK.
    for (const auto& alert : {failed, locked}) {
        EXPECT_EQ("Error Opening the Document", alert->title());
        EXPECT_EQ(AlertControllerStyle::Alert, alert->preferredStyle());
        ASSERT_EQ(2u, alert->actions().size());
        EXPECT_EQ("Contact Support", alert->actions()[0]->title());
        EXPECT_EQ("OK", alert->actions()[1]->title());
    }

    // "OK" only dismisses.
    screen->presentViewController(failed, true);
    // Advancing by one transition lets the presentation finish before the tap. The second advance
    // lets the dismissal finish.
    advance(ViewController::kTransitionDuration);
    ASSERT_TRUE(UIDriver::tapAlertAction(*failed, "OK"));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(nullptr, screen->presentedViewController());
    EXPECT_TRUE(AlertView::visibleAlertViews().empty());

    // "Contact Support" starts the feedback mail; without a mail account
    // here, its not-configured alert answers.
    screen->presentViewController(locked, true);
    advance(ViewController::kTransitionDuration);
    ASSERT_TRUE(UIDriver::tapAlertAction(*locked, "Contact Support"));
    advance(ViewController::kTransitionDuration);
    auto alertViews = AlertView::visibleAlertViews();
    ASSERT_EQ(1u, alertViews.size());
    EXPECT_EQ("Mail is not configured", alertViews[0]->title());
    // Cancels the mail alert so it does not stay visible after the test ends.
    alertViews[0]->clickButtonAtIndex(alertViews[0]->cancelButtonIndex());
}

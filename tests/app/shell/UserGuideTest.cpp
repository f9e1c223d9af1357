/*
 * Tests for the user guide's two-level list, which is read from a HelpContents property list. They
 * check how entriesFromContents orders and filters topics and pages, and that the shipped contents
 * file matches the shipped pages. They also follow the taps from a topic to its page list to the
 * help viewer, and check that an unreadable file gives an empty list. The fixture keeps the
 * logger's backlog across each test so a test can clear it and count only its own warnings. show()
 * loads entries before the controller goes on screen and drains the main loop so the table is laid
 * out before it is queried.
 */
#include <gtest/gtest.h>

#include "app/shell/UserGuideTableViewController.h"
#include "app/views/FIHelpContentViewController.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/Window.h"
#include "platform/web/WebView.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace {

using memorant_test::drainMainLoop;
using Entry = UserGuideTableViewController::EntryType;

class UserGuideTest : public memorant_test::UITest {
protected:
    void SetUp() override { savedBacklog = TWLogger::sharedInstance().messageBacklog(); }
    // Restores the backlog saved in SetUp so a test's cleared or added log lines do not carry into
    // later tests, and hides the window before the base teardown.
    void TearDown() override {
        TWLogger::sharedInstance().setMessageBacklog(savedBacklog);
        window->setHidden(true);
        UITest::TearDown();
    }
    // Each call overwrites the same HelpContents.plist in the temporary folder, written atomically
    // as XML, and returns its file URL for show() or loadEntries.
    URL writeContents(const Value& contents) {
        const std::string path = dir.file("HelpContents.plist");
        writeDataAtomically(*PropertyList::dataFromValue(contents, PropertyList::Format::XML), path);
        return URL::fileURLWithPath(path);
    }
    // The navigation controller is kept in a field so tests can later read its topViewController
    // after taps push new screens.
    std::shared_ptr<UserGuideTableViewController> show(const URL& contents) {
        auto guide = Storyboard::storyboardWithName("Main")->instantiate<UserGuideTableViewController>(
            UserGuideTableViewController::kSceneIdentifier);
        guide->loadEntries(contents);
        navigation = std::make_shared<NavigationController>(guide);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        drainMainLoop();
        return guide;
    }
    // Counts only log lines carrying the help-contents warning marker; callers empty the backlog
    // first so the count covers just their own call.
    int warnings() const {
        int n = 0;
        for (const auto& line : TWLogger::sharedInstance().messageBacklog())
            if (line.find(" WARN| Help contents: ") != std::string::npos) ++n;
        return n;
    }

    memorant_test::TempDir dir;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::vector<std::string> savedBacklog;
};

TEST_F(UserGuideTest, TopicsAndPagesAreOrderedByTheirHiddenPrefix) {
    // Emptied here so warnings() counts only what the call below logs.
    TWLogger::sharedInstance().setMessageBacklog({});
    auto entries = UserGuideTableViewController::entriesFromContents(Value::dictionary({
        {"02. Alpha", Value::dictionary({{"b-> Second", "b.html"}, {"a-> First", "a.html"}})},
        {"01. Zulu", Value::dictionary({{"01. Only", "z.html"}})},
        {"10. Ümlaut", Value::dictionary()},
        // Entries that break the rule of the file are skipped, with a warning each.
        {"03", Value::dictionary({{"01. Lost", "lost.html"}})},
        {"04. Not a topic", "x.html"},
        {"05. Pages", Value::dictionary({{"xy", "short.html"}, {"02. Number", 7}, {"03. Kept", "kept.html"}})},
    }));
    ASSERT_TRUE(entries);
    // Keys sort by their full text, so "01. Zulu" precedes "02. Alpha" and "a-> First" precedes
    // "b-> Second", and the shown name drops the first four characters. The empty "10. Ümlaut"
    // topic is kept, last, and draws no warning.
    const std::vector<Entry> expected{
        Entry::topic("Zulu", {Entry::page("Only", "z.html")}),
        Entry::topic("Alpha", {Entry::page("First", "a.html"), Entry::page("Second", "b.html")}),
        Entry::topic("Pages", {Entry::page("Kept", "kept.html")}),
        Entry::topic("Ümlaut", {}),
    };
    EXPECT_EQ(expected, *entries);
    // One warning each for "03" (too short), "04. Not a topic" (not a dictionary), "xy" (too
    // short) and "02. Number" (not a string).
    EXPECT_EQ(4, warnings());
    // Contents whose top level is not a dictionary give no entries at all.
    EXPECT_FALSE(UserGuideTableViewController::entriesFromContents(Value::array({"a"})));
}

TEST_F(UserGuideTest, TheShippedHelpContentsKeepTheKeyRuleAndNameShippedPages) {
    auto path = Bundle::main().pathForResource("HelpContents", "plist");
    ASSERT_TRUE(path);
    auto contents = PropertyList::valueFromData(*dataWithContentsOfFile(*path));
    ASSERT_TRUE(contents && contents->isDictionary());
    std::size_t pages = 0;
    for (const auto& [topicKey, topic] : *contents->asDictionary()) {
        SCOPED_TRACE(topicKey);
        // Lengths are measured in UTF-16 units, and each key must be at least as long as the
        // prefix the loader strips.
        EXPECT_GE(utf16Length(topicKey), UserGuideTableViewController::kKeyPrefixLength);
        ASSERT_TRUE(topic.isDictionary());
        EXPECT_GT(topic.count(), 0u);
        for (const auto& [pageKey, page] : *topic.asDictionary()) {
            SCOPED_TRACE(pageKey);
            EXPECT_GE(utf16Length(pageKey), UserGuideTableViewController::kKeyPrefixLength);
            ASSERT_TRUE(page.isString());
            // The page filename is split into base and extension because pathForResource takes
            // them separately.
            const auto pagePath = Bundle::main().pathForResource(stringByDeletingPathExtension(*page.asString()),
                                                                 pathExtension(*page.asString()));
            ASSERT_TRUE(pagePath) << "the page ships with the app";
            // The page is headed as the list names it.
            const std::string name = pageKey.substr(UserGuideTableViewController::kKeyPrefixLength);
            const std::string html = stringFromData(*dataWithContentsOfFile(*pagePath));
            EXPECT_NE(std::string::npos, html.find("<h1>" + name + "</h1>"));
            ++pages;
        }
    }
    TWLogger::sharedInstance().setMessageBacklog({});
    auto entries = UserGuideTableViewController::entriesFromContents(*contents);
    ASSERT_TRUE(entries);
    // The same number of topics and pages as counted above, with no warnings, means the loader
    // dropped nothing from the shipped file.
    EXPECT_EQ(contents->count(), entries->size());
    std::size_t loaded = 0;
    for (const auto& topic : *entries) loaded += topic.pages().size();
    EXPECT_EQ(pages, loaded);
    EXPECT_EQ(0, warnings());
}

TEST_F(UserGuideTest, ATopicListsItsPagesAndAPageOpensTheHelpViewer) {
    auto guide = show(writeContents(Value::dictionary({
        {"01. Studying", Value::dictionary({{"01. Rating", "help-studying.html"},
                                            {"02. Boxes", "help-repetition.html"},
                                            {"03. Tests", "help-tests.html"}})},
    })));
    auto table = guide->tableView();
    ASSERT_EQ(1, table->numberOfSections());
    ASSERT_EQ(1, table->numberOfRowsInSection(0));
    auto topicCell = table->cellForRowAtIndexPath({0, 0});
    EXPECT_EQ(UserGuideTableViewController::kTopicCellIdentifier, topicCell->reuseIdentifier());
    EXPECT_EQ("Studying", topicCell->textLabel()->text());
    // The detail label shows the topic's page count, three here.
    EXPECT_EQ("3", topicCell->detailTextLabel()->text());

    ASSERT_TRUE(UIDriver::tapRow(*table, {0, 0}));
    advance(1);
    // Tapping a topic pushes a second UserGuideTableViewController listing that topic's pages,
    // titled with the topic name.
    auto pages = std::dynamic_pointer_cast<UserGuideTableViewController>(navigation->topViewController());
    ASSERT_NE(nullptr, pages);
    ASSERT_NE(guide, pages);
    EXPECT_EQ("Studying", pages->navigationItem().title());
    ASSERT_EQ(3u, pages->entries().size());
    // Row 1 of section 0 is "Boxes", the second page by its "02." prefix.
    auto pageCell = pages->tableView()->cellForRowAtIndexPath({0, 1});
    EXPECT_EQ(UserGuideTableViewController::kPageCellIdentifier, pageCell->reuseIdentifier());
    EXPECT_EQ("Boxes", pageCell->textLabel()->text());

    ASSERT_TRUE(UIDriver::tapRow(*pages->tableView(), {0, 1}));
    advance(1);
    auto help = std::dynamic_pointer_cast<FIHelpContentViewController>(navigation->topViewController());
    ASSERT_NE(nullptr, help);
    EXPECT_EQ("Boxes", help->navigationItem().title());
    EXPECT_EQ("help-repetition.html", help->helpContentFilename());
    // Loading the view is what gives the web view its URL, which must end in the page's filename.
    help->view();
    ASSERT_TRUE(help->webView()->url());
    EXPECT_EQ("help-repetition.html", lastPathComponent(help->webView()->url()->path()));

    // A segue without a selected row is a fault of the layout.
    StoryboardSegue segue("ShowPageSegue", guide, std::make_shared<FIHelpContentViewController>());
    // Preparing the page segue with no selected row throws FCInternalException rather than opening
    // an unnamed page.
    EXPECT_THROW(guide->prepareForSegue(segue, {}), FCInternalException);
}

// A missing file and a file that is not a property list both leave the entries empty, and
// reloading after the first failure keeps them empty.
TEST_F(UserGuideTest, AnUnreadableContentsFileLeavesTheListEmpty) {
    auto guide = show(URL::fileURLWithPath(dir.file("missing.plist")));
    EXPECT_TRUE(guide->entries().empty());
    EXPECT_EQ(0, guide->tableView()->numberOfRowsInSection(0));
    ASSERT_TRUE(writeStringAtomically("not a property list", dir.file("broken.plist")));
    guide->loadEntries(URL::fileURLWithPath(dir.file("broken.plist")));
    EXPECT_TRUE(guide->entries().empty());
}

}  // namespace

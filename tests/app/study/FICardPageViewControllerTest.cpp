/*
 * Tests the card page and its template filling. fillPageTemplate replaces @@NAME@@ markers in a
 * single pass. FICardPageViewController shows a card's two sides as web views side by side, fills
 * both from the card-side HTML template, and talks to each page's script through a message bridge.
 * The fixture's window has fixed safe-area insets and a 60-point bar at its bottom, and makePage
 * builds a page, sets TurnLog as the delegate that records turns, and adds the page's view to the
 * window. One test writes the loaded HTML out as fixtures for a browser test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/study/FICardPageViewController.h"
#include "app/study/FICardRatingHistoryView.h"
#include "app/views/FILineView.h"
#include "model/FCCard.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/TransitionCoordinator.h"
#include "platform/ui/views/Window.h"
#include "platform/web/ScriptedPage.h"
#include "support/UIDriver.h"

using namespace memorant_test;

namespace {

// Records each turn as a word, so a whole sequence of turns can be compared at once.
struct TurnLog : FICardPageViewControllerDelegate {
    std::vector<std::string> turns;
    void pageViewControllerWantsPreviousPage(FICardPageViewController&) override { turns.push_back("previous"); }
    void pageViewControllerWantsNextPage(FICardPageViewController&) override { turns.push_back("next"); }
};

// Builds a message in the shape the studyViewController handler reads; the promise id is fixed at
// "1" because these tests read no replies.
Value call(const std::string& method, Value::Array args = {}) {
    return Value::dictionary({{"method", method}, {"args", Value(std::move(args))}, {"promiseId", "1"}});
}

bool backlogContains(const std::string& text) {
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string lastHTML(WebView& webView) {
    const auto& loads = webView.page().loads();
    // Returns an empty string both when nothing has loaded and when the last load carried no HTML.
    return loads.empty() || !loads.back().html ? std::string() : *loads.back().html;
}

}  // namespace

TEST(FillPageTemplateTest, ReplacesPlaceholdersInOnePass) {
    const std::map<std::string, std::string> values{
        {"CONTENT", "x @@SIDE@@ @@LEFTMARGIN@@ @@RIGHTMARGIN@@ @@CONTENT@@"}, {"SIDE", "left"}, {"LEFTMARGIN", "3"}};
    struct Case {
        const char* templateText;
        const char* expected;
    };
    // Each case traces the single pass. Text inserted for CONTENT keeps its own markers, and
    // unknown names, a lone @@ and an unclosed marker stay as written. In "a@@b@@LEFTMARGIN@@c", b
    // is not a key, so that opening @@ stays as text and the scan restarts at the next @@, which
    // opens @@LEFTMARGIN@@ and gives "a@@b3c".
    for (const Case& c : {
             Case{"<p class=\"@@SIDE@@\">@@CONTENT@@</p>@@SIDE@@",
                  "<p class=\"left\">x @@SIDE@@ @@LEFTMARGIN@@ @@RIGHTMARGIN@@ @@CONTENT@@</p>left"},
             Case{"a@@b@@LEFTMARGIN@@c", "a@@b3c"},
             Case{"@@UNKNOWN@@ @@ @@", "@@UNKNOWN@@ @@ @@"},
             Case{"", ""},
             Case{"@@LEFTMARGIN", "@@LEFTMARGIN"},
         })
        EXPECT_EQ(c.expected, fillPageTemplate(c.templateText, values)) << c.templateText;
}

class FICardPageViewControllerTest : public UITest {
protected:
    std::shared_ptr<Window> window = std::make_shared<Window>();
    // A 60-point bar along the bottom of the 844-point screen; the page keeps its web views above
    // the bar's height.
    std::shared_ptr<View> bar = std::make_shared<View>(Rect(0, 784, 390, 60));
    std::shared_ptr<TurnLog> turns = std::make_shared<TurnLog>();

    void SetUp() override {
        // Insets are top, left, bottom and right. The fractional sides show how margins are
        // rounded: 44.4 becomes 44 and 47.6 becomes 48.
        window->setSafeAreaInsets({47, 44.4, 34, 47.6});
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setHidden(true);
        UITest::TearDown();
    }
    // withBar false passes a null bar, for a page without a ratings bar.
    std::shared_ptr<FICardPageViewController> makePage(std::shared_ptr<FCStudyCard> card, bool withBar = true) {
        auto page = FICardPageViewController::create(std::move(card), withBar ? bar : nullptr);
        page->setDelegate(turns);
        window->addSubview(page->view());
        return page;
    }
};

TEST_F(FICardPageViewControllerTest, LoadsBothSidesIntoTheTemplateAndShowsThemWhenReady) {
    const std::string tricky = "<b>Q</b> @@SIDE@@ @@LEFTMARGIN@@ @@CONTENT@@";
    auto page = makePage(FCStudyCard::studyCardWithTop(tricky, "", 1));
    // Twice as wide as the screen, a dashed divider in the middle, web views on each half.
    EXPECT_EQ(Rect(0, 0, 780, 844), page->view()->frame());
    EXPECT_EQ(page->divider().get(), page->view()->viewWithTag(FICardPageViewController::kDividerTag));
    EXPECT_EQ(Rect(388, 0, 4, 844), page->divider()->frame());
    EXPECT_EQ(Rect(0, 0, 390, 844), page->leftWebView()->frame());
    EXPECT_EQ(Rect(390, 0, 390, 844), page->rightWebView()->frame());
    EXPECT_FALSE(page->leftWebView()->isOpaque());
    EXPECT_DOUBLE_EQ(0.4, page->view()->layer().shadowOpacity());
    // A handler for the card-attachment scheme is installed, so card-attachment URLs in the card
    // HTML go through it.
    EXPECT_NE(nullptr, page->leftWebView()->configuration().urlSchemeHandlerForURLScheme("card-attachment"));

    const std::string left = lastHTML(*page->leftWebView());
    const std::string right = lastHTML(*page->rightWebView());
    // The card text goes in verbatim, and its own @@ markers survive because the fill is a single
    // pass. The empty bottom gives an empty right div and leaves no marker on the right side.
    EXPECT_NE(std::string::npos, left.find("class=\"left\">" + tricky + "</div>")) << left;
    EXPECT_NE(std::string::npos, right.find("class=\"right\"></div>"));
    // The margins come from the rounded safe-area insets: 44.4 gives 44px on the left and 47.6
    // gives 48px on the right.
    EXPECT_NE(std::string::npos, left.find("--side-margin-left: 44px;"));
    EXPECT_NE(std::string::npos, left.find("--side-margin-right: 48px;"));
    EXPECT_EQ(std::string::npos, right.find("@@"));
    auto resource = Bundle::main().pathForResource("card-side", "html");
    ASSERT_TRUE(resource);
    // The base URL is the folder of the bundled card-side.html, so relative references in the
    // template resolve beside it.
    EXPECT_EQ(URL::fileURLWithPath(stringByDeletingLastPathComponent(*resource), true),
              page->leftWebView()->page().loads().back().baseURL);

    // Hidden until each side's script reports it ready.
    EXPECT_TRUE(page->leftWebView()->isHidden());
    EXPECT_TRUE(page->rightWebView()->isHidden());
    // postMessage returns whether a handler took the message. Each ready call shows only its own
    // side, and only after the main loop has run.
    EXPECT_TRUE(page->rightWebView()->page().postMessage("studyViewController", call("rightCardSideReady")));
    drainMainLoop();
    EXPECT_TRUE(page->leftWebView()->isHidden());
    EXPECT_FALSE(page->rightWebView()->isHidden());
    page->leftWebView()->page().postMessage("studyViewController", call("leftCardSideReady"));
    drainMainLoop();
    EXPECT_FALSE(page->leftWebView()->isHidden());

    // Another card: hidden again and reloaded. No card: an empty page on each side.
    page->setCard(nullptr);
    EXPECT_TRUE(page->leftWebView()->isHidden());
    EXPECT_EQ("<html></html>", lastHTML(*page->leftWebView()));
    EXPECT_EQ("<html></html>", lastHTML(*page->rightWebView()));
}

TEST_F(FICardPageViewControllerTest, TheBridgeForwardsOnlyWellFormedCallsWhileThePageLives) {
    // Raised so that debug lines are kept in the backlog; it is set back to Info at the end.
    TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelDebug);
    auto page = makePage(FCStudyCard::studyCardWithTop("q", "a", 1));
    auto& script = page->leftWebView()->page();
    // Arguments of the wrong type are dropped: a number for zoomIntoImage or log produces no log
    // line, while the string versions are logged.
    script.postMessage("studyViewController", call("zoomIntoImage", {Value(7)}));
    script.postMessage("studyViewController", call("zoomIntoImage", {Value("card-attachment:/a.png")}));
    script.postMessage("studyViewController", call("log", {Value(3)}));
    script.postMessage("studyViewController", call("log", {Value("hello")}));
    // The font-measurement count is shared across the process, so the test compares against the
    // value before rather than against zero.
    const long before = FICardPageViewController::totalFontMeasurements();
    script.postMessage("studyViewController", call("measuredFontSize"));
    drainMainLoop();
    EXPECT_FALSE(backlogContains("Zooming into 7"));
    EXPECT_TRUE(backlogContains("Zooming into card-attachment:/a.png"));
    EXPECT_TRUE(backlogContains("JS log: hello"));
    EXPECT_EQ(before + 1, FICardPageViewController::totalFontMeasurements());
    EXPECT_TRUE(backlogContains("Total font measurements: " + std::to_string(before + 1)));

    // Once the page is gone its bridge passes nothing on.
    auto bridge = page->leftWebViewBridge();
    auto webView = page->leftWebView();
    // The view leaves the window first, so the window drops its hold before the test drops its own
    // reference.
    page->view()->removeFromSuperview();
    page.reset();
    EXPECT_EQ(nullptr, bridge->delegate());
    webView->page().postMessage("studyViewController", call("measuredFontSize"));
    drainMainLoop();
    EXPECT_EQ(before + 1, FICardPageViewController::totalFontMeasurements());
    TWLogger::sharedInstance().setMaxLogLevel(TWLogger::LevelInfo);
}

TEST_F(FICardPageViewControllerTest, WebViewsEndAboveTheRatingsBar) {
    auto page = makePage(FCStudyCard::studyCardWithTop("q", "a", 1));
    // Each bottom constraint is minus the bar's height, measured against the page's view as second
    // item.
    EXPECT_DOUBLE_EQ(-60, page->leftBottomConstraint()->constant());
    EXPECT_DOUBLE_EQ(-60, page->rightBottomConstraint()->constant());
    EXPECT_EQ(page->view().get(), page->leftBottomConstraint()->secondItem().get());

    bar->setBounds(Rect(0, 0, 390, 80));
    // The size-change notification, with the bar as its object, makes the page read the bar's
    // height again: 80 points give -80.
    NotificationCenter::defaultCenter().postNotificationName(FICardPageViewController::kToolbarSizeChangedNotification,
                                                             AnyObject(bar));
    EXPECT_DOUBLE_EQ(-80, page->leftBottomConstraint()->constant());
    EXPECT_DOUBLE_EQ(-80, page->rightBottomConstraint()->constant());

    // Without a bar the constant is -44, and an inset change reported later through
    // scrollViewContentInsetDidChange does not move it.
    auto bare = makePage(FCStudyCard::studyCardWithTop("q", "a", 2), false);
    EXPECT_DOUBLE_EQ(-44, bare->leftBottomConstraint()->constant());
    bare->leftWebView()->scrollView()->setContentInset({5, 0, 5, 0});
    bare->scrollViewContentInsetDidChange({100, 0, 60, 0});
    EXPECT_DOUBLE_EQ(-44, bare->rightBottomConstraint()->constant());
    // After that call the web view's own content inset is back to zero instead of the 5-point
    // values set above, and the scroll views adjust insets on scrollable axes.
    EXPECT_EQ(EdgeInsets(), bare->leftWebView()->scrollView()->contentInset());
    EXPECT_EQ(ScrollViewContentInsetAdjustmentBehavior::ScrollableAxes,
              bare->rightWebView()->scrollView()->contentInsetAdjustmentBehavior());
}

TEST_F(FICardPageViewControllerTest, TapsOnTheRightHalfTurnOnAndOnTheLeftHalfBack) {
    auto page = makePage(FCStudyCard::studyCardWithTop("q", "a", 1));
    page->leftWebView()->setHidden(false);
    page->rightWebView()->setHidden(false);
    // Halves are judged within the 390-point side that was tapped. x 195, the exact middle, counts
    // as right and turns on, 194.9 counts as left and turns back, and 690 in the page is 300
    // points into the right web view, which is right again.
    ASSERT_TRUE(UIDriver::tap(*page->leftWebView()));  // the exact middle
    ASSERT_TRUE(UIDriver::tap(*window, {194.9, 300}));
    ASSERT_TRUE(UIDriver::tap(*page->view(), {390 + 300, 300}));
    EXPECT_EQ((std::vector<std::string>{"next", "previous", "next"}), turns->turns);
    // With the delegate cleared, a tap leaves the log at three turns.
    page->setDelegate({});
    UIDriver::tap(*page->rightWebView());
    EXPECT_EQ(3u, turns->turns.size());
}

TEST_F(FICardPageViewControllerTest, TheSummaryIsEmbeddedAndGivesWayToACard) {
    auto page = makePage(nullptr);
    // Summary mode hides the web views and the divider, rounds the left web view's corners to 5,
    // and embeds the summary as a child controller filling the left 390-point half.
    page->setIsSessionSummary(true);
    auto summary = std::make_shared<ViewController>();
    page->configureForSessionSummaryWithViewController(summary);
    EXPECT_EQ(page.get(), summary->parentViewController().get());
    EXPECT_EQ(page->view().get(), summary->view()->superview());
    EXPECT_EQ(Rect(0, 0, 390, 844), summary->view()->frame());
    EXPECT_TRUE(page->leftWebView()->isHidden());
    EXPECT_TRUE(page->divider()->isHidden());
    EXPECT_DOUBLE_EQ(5, page->leftWebView()->layer().cornerRadius());

    // Recycled with a card: the summary leaves and the card style comes back.
    page->setCard(FCStudyCard::studyCardWithTop("q", "a", 1));
    EXPECT_EQ(nullptr, page->sessionSummaryViewController());
    EXPECT_EQ(nullptr, summary->parentViewController());
    EXPECT_EQ(nullptr, summary->view()->superview());
    EXPECT_FALSE(page->divider()->isHidden());
    EXPECT_FALSE(page->isSessionSummary());
    EXPECT_DOUBLE_EQ(0, page->leftWebView()->layer().cornerRadius());
    EXPECT_NE(std::string::npos, lastHTML(*page->leftWebView()).find(">q</div>"));
}

TEST_F(FICardPageViewControllerTest, ASummaryGivenBeforeThePageLoadedIsEmbeddedToo) {
    auto page = FICardPageViewController::create(nullptr, bar);
    ASSERT_FALSE(page->isViewLoaded());
    auto summary = std::make_shared<ViewController>();
    // The summary is given while isViewLoaded is false, yet the checks find it embedded in the
    // page's view all the same.
    page->configureForSessionSummaryWithViewController(summary);
    EXPECT_EQ(page.get(), summary->parentViewController().get());
    EXPECT_EQ(page->view().get(), summary->view()->superview());
    EXPECT_TRUE(page->leftWebView()->isHidden());
}

TEST_F(FICardPageViewControllerTest, ASizeChangeReloadsBothSidesWithTheNewMargins) {
    auto page = makePage(FCStudyCard::studyCardWithTop("q", "a", 1));
    const std::size_t loads = page->leftWebView()->page().loads().size();
    window->setSafeAreaInsets({0, 0, 21, 0});
    // The reload waits: right after the transition to 1688 by 390 there is no new load. After 0.3
    // seconds each side has loaded once more, with the new zero left inset as its margin.
    transitionViewControllerToSize(*page, {1688, 390});
    EXPECT_EQ(loads, page->leftWebView()->page().loads().size());
    advance(0.3);
    EXPECT_EQ(loads + 1, page->leftWebView()->page().loads().size());
    EXPECT_EQ(loads + 1, page->rightWebView()->page().loads().size());
    EXPECT_NE(std::string::npos, lastHTML(*page->rightWebView()).find("--side-margin-left: 0px;"));
}

TEST_F(FICardPageViewControllerTest, RatingHistoryViewShowsTextAndABar) {
    auto history = FICardRatingHistoryView::create(Rect(0, 0, 200, 20));
    EXPECT_FALSE(history->hasRatings());
    // An empty label counts as no ratings, and any text, here two marks, counts as having them.
    history->ratingsHistoryLabel()->setText("");
    EXPECT_FALSE(history->hasRatings());
    history->ratingsHistoryLabel()->setText("✓✗");
    EXPECT_TRUE(history->hasRatings());
    history->setCurrentRatingColor(Color::redColor());
    EXPECT_EQ(Color::redColor(), history->currentRatingIndicatorView()->backgroundColor());
    // Right-aligned and truncated at the head, so the end of a long history stays visible.
    EXPECT_EQ(TextAlignment::Right, history->ratingsHistoryLabel()->textAlignment());
    EXPECT_EQ(LineBreakMode::TruncatingHead, history->ratingsHistoryLabel()->lineBreakMode());
}

// Writes the two sides of a card as the card page loads them into
// $MEMORANT_WEB_FIXTURES, else "web-fixtures" beside this program, where the
// browser test (tests/web/card-side.test.mjs) runs them in a real engine.
TEST_F(FICardPageViewControllerTest, WritesTheCardSideFixture) {
    // The top holds an entity, a literal placeholder and a card-attachment image, and all three
    // end up in the written fixture.
    auto page = makePage(FCStudyCard::studyCardWithTop(
        "<p>Question &amp; @@SIDE@@</p><img id=\"picture\" src=\"card-attachment:/picture.svg\">", "<p>Answer</p>", 1));
    // An empty MEMORANT_WEB_FIXTURES counts as unset; the fallback resolves this program through
    // /proc/self/exe, which exists on Linux.
    const char* env = std::getenv("MEMORANT_WEB_FIXTURES");
    const std::filesystem::path folder =
        env && *env ? std::filesystem::path(env)
                    : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "web-fixtures";
    std::filesystem::create_directories(folder);
    // Each side's last loaded HTML is written atomically, so a reader sees either the previous
    // file or the complete new one.
    for (const auto& [name, webView] : {std::pair{"card-side-left.html", page->leftWebView()},
                                        std::pair{"card-side-right.html", page->rightWebView()}}) {
        const std::string html = lastHTML(*webView);
        Error error;
        ASSERT_TRUE(writeDataAtomically(Data(html.begin(), html.end()), (folder / name).string(), &error))
            << error.description();
    }
}

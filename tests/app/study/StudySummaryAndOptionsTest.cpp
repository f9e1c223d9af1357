/*
 * Tests for the study session's summary texts, the shipped string table, the summary screen with
 * its balloons, and the study options sheet. The text tests swap in a small string table through
 * TestStringTable, so formats, plural forms and number words can be checked one by one. The
 * summary screen tests load the scene from the Main storyboard with a recording delegate and step
 * its balloon physics on the virtual clock. The options sheet tests open it from a running session
 * and check that its edits reach the screen only when it closes.
 */
#include <gtest/gtest.h>

#include "app/study/FIBurstBehavior.h"
#include "app/study/StudySessionSupport.h"
#include "platform/foundation/StringUtils.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/Label.h"

using namespace study_test;
using namespace memorant_test;

namespace {

// Each value is distinct, so the expected messages show which entry produced which part. From the
// cases, the number list is indexed by count, and counts past its end are written in digits.
const char* const kTestTable = R"(
"StudySummaryCheerSlogansLevelOne" = "None yet";
"StudySummaryCheerSlogansLevelTwo" = "Some";
"StudySummaryCheerSlogansLevelThree" = "Many";
"StudyModeNumbers" = "nil un deux trois";
"StudyModeResultSecond" = "sec";
"StudyModeResultSeconds" = "secs";
"StudyModeResultMinute" = "min";
"StudyModeResultMinutes" = "mins";
"StudyModeResultSummaryFormat" = "[%@|%@|%@]";
"StudyModeResultNothingLearnedFormat" = "<%@>";
"StudyModeResultCardSingular" = "card";
"StudyModeResultCardPlural" = "cards";
)";

}  // namespace

TEST_F(StudySessionTest, SummaryTextsFollowTheStringTable) {
    TestStringTable table(kTestTable);
    struct Case {
        std::int64_t memorized, seconds;
        const char* message;
    };
    // Under a minute, seconds use the singular for 1 and the plural otherwise. Minutes are rounded
    // to the nearest, halves up: 89 s is 1 min, 90 s is 2 mins and 150 s is 3 mins. Zero memorised
    // cards use the nothing-learned format with only the duration.
    for (const Case& c : {Case{0, 1, "<1 sec>"}, Case{1, 1, "[un|card|1 sec]"}, Case{2, 2, "[deux|cards|2 secs]"},
                          Case{3, 59, "[trois|cards|59 secs]"}, Case{4, 60, "[4|cards|1 min]"},
                          Case{12, 89, "[12|cards|1 min]"}, Case{1, 90, "[un|card|2 mins]"},
                          Case{0, 150, "<3 mins>"}})
        EXPECT_EQ(c.message, FIStudyModeViewController::sharableSessionSummaryWithCardsMemorized(c.memorized, c.seconds))
            << c.memorized << " " << c.seconds;

    // Whole sessions: the title from the slogan list of the memorised count,
    // a duration of at least a second.
    struct Session {
        int cards, easy;
        const char* title;
        const char* message;
    };
    // Titles follow the memorised count (0 gives level one, 4 level two, 5 level three), and each
    // test slogan list has a single entry, so the title is fixed.
    for (const Session& s : {Session{1, 0, "None yet", "<1 sec>"}, Session{4, 4, "Some", "[4|cards|1 min]"},
                             Session{5, 5, "Many", "[5|cards|1 min]"}}) {
        start(s.cards);
        // Together with the second each rating takes, this pushes the session past a minute: 60 +
        // 4 = 64 seconds reads as "1 min".
        if (s.easy) advance(60);
        for (int i = 0; i < s.cards; ++i) rate(i < s.easy ? screen->easyButton() : screen->hardButton());
        ASSERT_TRUE(onSummaryPage());
        auto summary = screen->studySessionSummaryViewController();
        EXPECT_EQ(std::optional<std::string>(s.title), summary->titleText()->text());
        EXPECT_EQ(std::optional<std::string>(s.message), summary->messageText()->text());
        // The session is dismissed before the next one starts over the same root.
        screen->dismissViewController(false);
        advance(0.3);
    }
}

TEST(StudyTexts, TheShippedTableHoldsEveryStudyKeyInItsFixedForm) {
    // The study screens pass an empty default: a missing key would show the key itself.
    auto text = [](const char* key) {
        // The empty default means a missing key comes back as the key itself, which the next line
        // catches.
        const std::string value = Bundle::main().localizedString(key, "");
        EXPECT_NE(key, value) << key << " is missing";
        EXPECT_FALSE(value.empty()) << key;
        return value;
    };
    auto occurrences = [](const std::string& value, const std::string& what) {
        std::size_t count = 0;
        // Counts occurrences that do not overlap, resuming the search after each match.
        for (auto at = value.find(what); at != std::string::npos; at = value.find(what, at + what.size())) ++count;
        return count;
    };
    for (const char* key :
         {"StudyRateEasyTitle", "StudyRateUnsureTitle", "StudyRateHardTitle", "StudyModeResultSecond",
          "StudyModeResultSeconds", "StudyModeResultMinute", "StudyModeResultMinutes", "StudyModeResultCardSingular",
          "StudyModeResultCardPlural", "StudySummaryStudyMoreTitle", "StudySummaryStartOverTitle",
          "StudyOptionsStudyDirectionTitle", "StudyOptionsStudySessionTitle", "StudyOptionsQuestionFirst",
          "StudyOptionsAnswerFirst", "StudyOptionsStudyBothWays", "StudyOptionsShuffle", "StudyOptionsCardsPerSession",
          "CardsPerStudySessionUnlimited"})
        text(key);
    // Slogans are separated by "|", and none may be empty.
    for (const char* key : {"StudySummaryCheerSlogansLevelOne", "StudySummaryCheerSlogansLevelTwo",
                            "StudySummaryCheerSlogansLevelThree"})
        for (const auto& slogan : componentsSeparatedByString(text(key), "|")) EXPECT_FALSE(slogan.empty()) << key;
    const auto numbers = componentsSeparatedByString(text("StudyModeNumbers"), " ");
    EXPECT_GT(numbers.size(), 10u);
    for (const auto& number : numbers) EXPECT_FALSE(number.empty());
    // The placeholder counts must match the arguments the formatting passes: three for the
    // summary, one for nothing-learned and one integer for cards per session.
    EXPECT_EQ(3u, occurrences(text("StudyModeResultSummaryFormat"), "%@"));
    EXPECT_EQ(1u, occurrences(text("StudyModeResultNothingLearnedFormat"), "%@"));
    EXPECT_EQ(1u, occurrences(text("XCardsPerStudySessionFormat"), "%ld"));
}

// --- The summary screen ---

class StudySummaryScreenTest : public UITest {
protected:
    // Counts study-more calls and keeps each bar button item handed to the share report.
    struct Recorder : FIStudySessionSummaryDelegate {
        int studyMore = 0;
        std::vector<std::shared_ptr<BarButtonItem>> shared;
        void sessionSummaryStudyMore() override { ++studyMore; }
        void sessionSummaryShareResult(const std::shared_ptr<BarButtonItem>& item) override { shared.push_back(item); }
    };
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    std::shared_ptr<FIStudySessionSummaryViewController> summary;
    std::shared_ptr<NavigationController> navigation;

    void SetUp() override {
        // The scenes must be registered before the storyboard can instantiate the summary scene.
        FIStudyModeViewController::registerStoryboardScenes();
        SystemSound::resetRecording();
        summary = Storyboard::storyboardWithName("Main")->instantiate<FIStudySessionSummaryViewController>(
            "StudySessionSummaryScene");
        summary->setDelegate(recorder);
    }
    void TearDown() override {
        window->setHidden(true);
        UITest::TearDown();
    }
    // Seeds the random source so that its next draw from {0, 1} gives `value`.
    static void seedForFirstDraw(std::uint32_t value) {
        // Checking a seed uses up a draw, so the matching seed is set again and the code under
        // test gets the same first draw. Only seeds 0 to 63 are tried.
        for (std::uint64_t seed = 0; seed < 64; ++seed) {
            Random::seed(seed);
            if (Random::uniform(2) == value) {
                Random::seed(seed);
                return;
            }
        }
        FAIL() << "no seed found";
    }
    void show() {
        // The summary sits in a navigation controller so the bar exists, and draining lets the
        // appearance work finish.
        navigation = std::make_shared<NavigationController>(summary);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        drainMainLoop();
    }
};

TEST_F(StudySummaryScreenTest, TheButtonTitleIsSetBeforeAndAfterLoadingAndTheActionsReport) {
    // Set before the view loads, so the test covers the title being applied on load as well as
    // after.
    summary->setHasMoreCardsToStudy(true);
    EXPECT_FALSE(summary->isViewLoaded());
    show();
    EXPECT_EQ(std::optional<std::string>("Study More"), summary->studyMoreButton()->titleForState(ControlStateNormal));
    EXPECT_EQ(std::optional<std::string>(""), summary->titleText()->text());
    summary->setHasMoreCardsToStudy(false);
    EXPECT_EQ(std::optional<std::string>("Start Over"), summary->studyMoreButton()->titleForState(ControlStateNormal));
    summary->updateSummaryTitle("Well done", "Three cards");
    EXPECT_EQ(std::optional<std::string>("Three cards"), summary->messageText()->text());

    ASSERT_TRUE(UIDriver::tap(*summary->studyMoreButton()));
    EXPECT_EQ(1, recorder->studyMore);
    // Calling shareResults directly, with a plain button or with null as sender, reports nothing;
    // only the toolbar's last item, tapped, is reported.
    summary->shareResults(AnyObject(summary->studyMoreButton()));
    summary->shareResults(nullptr);
    EXPECT_TRUE(recorder->shared.empty());
    auto share = summary->bottomToolbar()->items().back();
    ASSERT_TRUE(UIDriver::tap(*share));
    ASSERT_EQ(1u, recorder->shared.size());
    EXPECT_EQ(share, recorder->shared[0]);
    // A nonzero id shows the sound was created when the scene loaded.
    EXPECT_NE(0u, summary->soundId());
}

TEST_F(StudySummaryScreenTest, BalloonsAreReleasedAtMostOnceAndBurstOneStepAtATime) {
    show();
    auto green = summary->greenBalloonView(), yellow = summary->yellowBalloonView(), red = summary->redBalloonView();
    const Size start = green->bounds().size;
    // With a first draw of 0, the tap releases the balloons instead of bursting one, so the green
    // balloon stays tappable and no sound plays.
    seedForFirstDraw(0);
    ASSERT_TRUE(UIDriver::tap(*green));
    ASSERT_TRUE(summary->didFreeBalloons());
    EXPECT_TRUE(green->isUserInteractionEnabled());
    EXPECT_TRUE(SystemSound::playedSounds().empty());
    // Gravity, one collision per balloon, two pushes, the bounce: in that order.
    auto& behaviors = summary->animator()->behaviors();
    // No burst has been added yet, so the release's behaviours start at index zero.
    const std::size_t burstsBefore = 0;
    ASSERT_EQ(7u, behaviors.size());
    auto gravity = std::dynamic_pointer_cast<GravityBehavior>(behaviors[burstsBefore]);
    ASSERT_NE(nullptr, gravity);
    EXPECT_DOUBLE_EQ(0.125, gravity->magnitude());
    // The negative y component pulls the balloons upward.
    EXPECT_EQ((Vector{0, -0.125}), gravity->gravityDirection());
    const double barBottom = navigation->navigationBar()->frame().maxY();
    for (std::size_t i = 1; i <= 3; ++i) {
        auto collision = std::dynamic_pointer_cast<CollisionBehavior>(behaviors[burstsBefore + i]);
        ASSERT_NE(nullptr, collision);
        EXPECT_EQ(1u, collision->items().size());
        // Each balloon collides only with a boundary 4 points above the navigation bar's bottom
        // edge.
        EXPECT_EQ((EdgeInsets{barBottom - 4, 0, 0, 0}), collision->boundaryInsets());
    }
    EXPECT_EQ(red, std::dynamic_pointer_cast<CollisionBehavior>(behaviors[burstsBefore + 2])->items()[0]);
    auto pushRed = std::dynamic_pointer_cast<PushBehavior>(behaviors[burstsBefore + 4]);
    auto pushYellow = std::dynamic_pointer_cast<PushBehavior>(behaviors[burstsBefore + 5]);
    EXPECT_DOUBLE_EQ(0.15, pushRed->magnitude());
    EXPECT_DOUBLE_EQ(-0.15, pushYellow->magnitude());
    EXPECT_EQ(PushBehaviorMode::Instantaneous, pushRed->mode());
    EXPECT_DOUBLE_EQ(0.9, std::dynamic_pointer_cast<DynamicItemBehavior>(behaviors[burstsBefore + 6])->elasticity());

    // The balloons rise to the bar and never above it; red drifts right, yellow left.
    const double redX = red->center().x, yellowX = yellow->center().x;
    double highest = green->frame().minY();
    // 180 steps of virtual time; highest keeps the smallest top edge green reaches.
    for (int step = 0; step < 180; ++step) {
        advance(DynamicAnimator::kStepInterval);
        highest = std::min(highest, green->frame().minY());
    }
    EXPECT_GE(highest, barBottom - 4 - 1e-9);
    EXPECT_LT(highest, barBottom - 4 + 1);
    EXPECT_GT(red->center().x, redX);
    EXPECT_LT(yellow->center().x, yellowX);

    // After the release every tap bursts: the balloon fades and grows step by step.
    const auto played = SystemSound::playedSounds().size();
    // After the release a tap bursts: the plop plays once and the balloon stops taking touches, so
    // a second tap fails.
    ASSERT_TRUE(UIDriver::tap(*yellow));
    EXPECT_EQ(played + 1, SystemSound::playedSounds().size());
    EXPECT_NE(std::string::npos, SystemSound::playedSounds().back().find("Plop sound.aif"));
    EXPECT_FALSE(yellow->isUserInteractionEnabled());
    EXPECT_FALSE(UIDriver::tap(*yellow));
    auto burst = std::dynamic_pointer_cast<FIBurstBehavior>(summary->animator()->behaviors().back());
    ASSERT_NE(nullptr, burst);
    // From the checks, each step takes 0.1 off the alpha and adds a fifth of the start size: after
    // 1 step, alpha 0.9 and 1.2 times the width; after 5, alpha 0.5 and twice the height; after
    // 12, alpha at or below 0, with the burst behaviour emptied and detached.
    EXPECT_EQ((Size{start.width * 3, start.height * 3}), burst->targetSize());
    advance(DynamicAnimator::kStepInterval);
    EXPECT_NEAR(0.9, yellow->alpha(), 1e-9);
    EXPECT_NEAR(start.width * 1.2, yellow->bounds().size.width, 1e-9);
    advance(DynamicAnimator::kStepInterval * 4);
    EXPECT_NEAR(0.5, yellow->alpha(), 1e-9);
    EXPECT_NEAR(start.height * 2, yellow->bounds().size.height, 1e-9);
    advance(DynamicAnimator::kStepInterval * 7);
    EXPECT_LE(yellow->alpha(), 0);
    EXPECT_TRUE(burst->items().empty());
    EXPECT_EQ(nullptr, burst->dynamicAnimator());
}

TEST_F(StudySummaryScreenTest, ABalloonTapBeforeTheReleaseMayBurstIt) {
    show();
    // With a first draw of 1, a tap before the release bursts the tapped balloon: nothing is
    // released and one sound plays.
    seedForFirstDraw(1);
    ASSERT_TRUE(UIDriver::tap(*summary->redBalloonView()));
    EXPECT_FALSE(summary->didFreeBalloons());
    EXPECT_FALSE(summary->redBalloonView()->isUserInteractionEnabled());
    EXPECT_EQ(1u, SystemSound::playedSounds().size());
    // The sound goes with the summary.
    const auto live = SystemSound::liveSoundCount();
    // The summary, the window's root and the navigation controller all drop their references, and
    // draining runs any deferred release, before the live sound count is checked.
    summary.reset();
    window->setRootViewController(nullptr);
    navigation.reset();
    drainMainLoop();
    EXPECT_EQ(live - 1, SystemSound::liveSoundCount());
}

// --- The options sheet ---

class StudyOptionsSheetTest : public StudySessionTest {
protected:
    struct Recorder : FIStudyOptionsViewControllerDelegate {
        std::vector<FIStudyOptions> reported;
        // Keeps each options value the sheet reports, in order.
        void studyOptionsChanged(const FIStudyOptions& options) override { reported.push_back(options); }
    };
    std::shared_ptr<FIStudyOptionsViewController> sheet;

    void openSheet() {
        ASSERT_TRUE(UIDriver::tap(*screen->studyOptionsBarButtonItem()));
        // Waits for the presentation before looking for the sheet.
        advance(0.3);
        sheet = std::dynamic_pointer_cast<FIStudyOptionsViewController>(screen->presentedViewController());
        ASSERT_NE(nullptr, sheet);
    }
    std::shared_ptr<TableViewCell> cell(std::int64_t section, std::int64_t row) {
        // forRow takes the row first, then the section.
        return sheet->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, section));
    }
    void tapRow(std::int64_t section, std::int64_t row) {
        ASSERT_TRUE(UIDriver::tapRow(*sheet->tableView(), IndexPath::forRow(row, section)));
    }
};

TEST_F(StudyOptionsSheetTest, TheSheetEditsACopyAndReportsItWhenClosed) {
    start(30);
    openSheet();
    EXPECT_EQ(ModalPresentationStyle::FormSheet, sheet->modalPresentationStyle());
    EXPECT_TRUE(sheet->isModalInPresentation());
    // The sheet starts from the screen's options but edits its own copy; the screen changes only
    // after Done.
    EXPECT_EQ(screen->studyOptions(), sheet->studyOptions());
    EXPECT_DOUBLE_EQ(10, sheet->view()->layer().shadowRadius());
    EXPECT_TRUE(sheet->contentView()->layer().masksToBounds());
    EXPECT_EQ((std::vector<std::string>{"Study Direction", "Study Session"}), sheet->sectionTitles());
    EXPECT_EQ(std::optional<std::string>("Both Ways"), cell(0, 2)->textLabel()->text());

    auto checks = [&] {
        std::vector<bool> checked;
        for (int row = 0; row < 3; ++row)
            checked.push_back(cell(0, row)->accessoryType() == TableViewCellAccessoryType::Checkmark);
        return checked;
    };
    EXPECT_EQ((std::vector<bool>{true, false, false}), checks());
    // Row 2 of section 0 is Both Ways, direction 2; the checkmark moves to it alone.
    tapRow(0, 2);
    EXPECT_EQ((std::vector<bool>{false, false, true}), checks());
    EXPECT_EQ(2, sheet->studyOptions().studyDirection());

    // The switch of the shuffle row.
    EXPECT_EQ(sheet->shuffleSwitch(), cell(1, 0)->accessoryView());
    EXPECT_FALSE(sheet->shuffleSwitch()->isOn());
    ASSERT_TRUE(UIDriver::tap(*sheet->shuffleSwitch()));
    EXPECT_TRUE(sheet->studyOptions().shuffleCards());

    // Cards per session through the picker.
    EXPECT_EQ(std::optional<std::string>("20"), sheet->cardsPerSessionTextField()->text());
    tapRow(1, 1);
    ASSERT_TRUE(sheet->isPickerOpen());
    auto picker = sheet->picker();
    EXPECT_EQ(picker, sheet->cardsPerSessionTextField()->inputView());
    // The default of 20 is picker row 2; from the titles, row 3 is 50 cards and row 5 is
    // unlimited.
    EXPECT_EQ(2, picker->selectedRowInComponent(0));
    EXPECT_EQ(std::optional<std::string>("Unlimited"), sheet->titleForRow(*picker, 5, 0));
    EXPECT_EQ(std::optional<std::string>("50 Cards"), sheet->titleForRow(*picker, 3, 0));
    UIDriver::pickRow(*picker, 5, 0);
    EXPECT_FALSE(sheet->isPickerOpen());
    EXPECT_EQ(std::optional<std::string>("∞"), sheet->cardsPerSessionTextField()->text());

    // A row tap while the picker is open only closes it.
    tapRow(1, 1);
    ASSERT_TRUE(sheet->isPickerOpen());
    // With the picker open, this tap only closes it, so the direction stays 2 rather than becoming
    // row 0's.
    tapRow(0, 0);
    EXPECT_FALSE(sheet->isPickerOpen());
    EXPECT_EQ(2, sheet->studyOptions().studyDirection());

    // Done closes the sheet and reports the edited copy; the screen takes it.
    ASSERT_NE(nullptr, sheet->closeBarButtonItem());
    EXPECT_EQ(sheet->closeBarButtonItem(), sheet->closeBar()->items().back());
    ASSERT_TRUE(UIDriver::tap(*sheet->closeBarButtonItem()));
    advance(0.3);
    EXPECT_EQ(nullptr, screen->presentedViewController());
    EXPECT_EQ(2, screen->studyOptions().studyDirection());
    EXPECT_TRUE(screen->studyOptions().shuffleCards());
    EXPECT_EQ(FIStudyOptionsViewController::kUnlimitedCardsPerSession, screen->studyOptions().numberOfCardsPerSession());
    // Unlimited cards studied both ways gives 30 cards times two directions, 60 pages.
    EXPECT_EQ(60u, screen->actualStudyCards().size());
    EXPECT_EQ(2, document->deck()->preferredStudyDirection());
}

TEST_F(StudyOptionsSheetTest, AValueOutsideTheChoicesHasNoRowAndClosingUnchangedStillReports) {
    auto recorder = std::make_shared<Recorder>();
    // 15 per session is set before the session starts, and no picker row offers that value.
    UserDefaults::standard().setInteger(15, FIStudyModeViewController::kCardsPerSessionUserDefault);
    start(3);
    openSheet();
    // The recorder becomes the delegate after the sheet opens, so it sees only the close report.
    sheet->setDelegate(recorder);
    EXPECT_EQ(std::optional<std::string>("15"), sheet->cardsPerSessionTextField()->text());
    tapRow(1, 1);
    ASSERT_TRUE(sheet->isPickerOpen());
    // Nothing preselected: the wheel rests on its first row, the value stays.
    EXPECT_EQ(0, sheet->picker()->selectedRowInComponent(0));
    // Leaving the field without picking keeps 15, even though the wheel showed row 0.
    sheet->cardsPerSessionTextField()->resignFirstResponder();
    EXPECT_EQ(std::optional<std::string>("15"), sheet->cardsPerSessionTextField()->text());
    ASSERT_TRUE(UIDriver::tap(*sheet->closeBarButtonItem()));
    // Closing with nothing changed still reports once, and the report equals the screen's options.
    ASSERT_EQ(1u, recorder->reported.size());
    EXPECT_EQ(screen->studyOptions(), recorder->reported[0]);
    EXPECT_EQ(15, recorder->reported[0].numberOfCardsPerSession());
}

TEST_F(StudySummaryScreenTest, MissingOutletsAreReportedAndOtherwiseIgnored) {
    // Made without the storyboard, so none of its outlets are connected.
    auto bare = std::make_shared<FIStudySessionSummaryViewController>();
    bare->setDelegate(recorder);
    bare->setHasMoreCardsToStudy(true);
    ::testing::internal::CaptureStderr();
    // Loading writes one warning to stderr for each missing outlet, naming the outlet and the
    // class.
    bare->loadViewIfNeeded();
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    for (const char* outlet : {"self.titleText", "self.messageText", "self.studyMoreButton", "self.redBalloonView",
                               "self.yellowBalloonView", "self.greenBalloonView", "self.bottomToolbar"})
        EXPECT_NE(std::string::npos, warnings.find(std::string("Warning: Required outlet not set: ") + outlet +
                                                   " in FIStudySessionSummaryViewController."))
            << outlet;
    // Each of these calls must run without outlets, and studyMore still reaches the delegate.
    bare->updateSummaryTitle("Title", "Message");
    bare->studyMore();
    EXPECT_EQ(1, recorder->studyMore);
    seedForFirstDraw(0);
    // A first draw of 0 takes the release branch, which sets the released flag even with no
    // balloons to release.
    bare->randomBalloonAction(*bare->view());  // releases nothing but does not fail
    EXPECT_TRUE(bare->didFreeBalloons());

    // The options sheet's base names the class that is loading.
    auto bareSheet = std::make_shared<FIStudyOptionsViewController>();
    ::testing::internal::CaptureStderr();
    // The missing content view is reported with the options sheet's own class name.
    bareSheet->loadViewIfNeeded();
    EXPECT_NE(std::string::npos,
              ::testing::internal::GetCapturedStderr().find(
                  "Warning: Required outlet not set: self.contentView in FIStudyOptionsViewController."));
    // studyBothWays sets the copy's direction to 2 without any table present.
    bareSheet->studyBothWays();
    EXPECT_EQ(2, bareSheet->studyOptions().studyDirection());
}

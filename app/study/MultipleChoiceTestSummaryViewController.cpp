/*
 * Builds and runs the test's summary page. loadView makes the gauge, the two count buttons, the
 * two toggles and the start-over control, and hangs one leading constraint per toggle on the root;
 * viewDidLayoutSubviews then places everything by hand, adding each constraint's constant to its
 * toggle's x. viewDidLoad labels the buttons and calls updateScore, which shows the counts, clears
 * both toggles and empties the gauge; viewDidAppear animates the gauge up to the score. startOver
 * asks the delegate to restart with the selected kinds, and on a refusal shakeUnselectedChoices
 * animates the constants of the unselected toggles, each keyframe forcing a layout that moves the
 * toggle.
 */
#include "app/study/MultipleChoiceTestSummaryViewController.h"
#include "app/study/StudyPageShadow.h"

#include <algorithm>
#include <cmath>

#include "app/study/StatsButton.h"
#include "app/views/ColorAdditions.h"
#include "app/views/HorseshoeProgressView.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/animation/Animation.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/LayoutConstraint.h"

namespace {

// Moves a view only when its place changed, so that a layout inside an
// animation (the shake) animates nothing but what moves.
void place(View& view, const Rect& frame) {
    if (view.frame() != frame) view.setFrame(frame);
}

}  // namespace

void MultipleChoiceTestSummaryViewController::loadView() {
    // The frames here are the nib's; viewDidLayoutSubviews fits them to the page.
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    scoreProgressView_ = instantiateFromNib<HorseshoeProgressView>(Rect(60, 20, 200, 150));
    rightAnswersButton_ = instantiateFromNib<StatsButton>(Rect(20, 190, 130, 90));
    wrongAnswersButton_ = instantiateFromNib<StatsButton>(Rect(170, 190, 130, 90));
    for (const auto& button : {rightAnswersButton_, wrongAnswersButton_})
        button->setTitleColor(Color::blackColor(), ControlStateNormal);
    rightAnswersSelectionButton_ = makeControl(Rect(20, 300, 130, 30), [this] { toggleIncludeRightAnswers(); });
    wrongAnswersSelectionButton_ = makeControl(Rect(170, 300, 130, 30), [this] { toggleIncludeWrongAnswers(); });
    startOverButton_ = makeControl(Rect(85, 350, 150, 44), [this] { startOver(); });
    startOverButton_->setTitle(Bundle::main().localizedString("StudySummaryStartOverTitle", "Start Over"),
                               ControlStateNormal);
    // Both constraints start at constant 0; layout reads only their constant, as a sideways offset
    // for the toggle, and the shake changes it.
    rightSpacingConstraint_ =
        LayoutConstraint::constraintWithItem(rightAnswersSelectionButton_, LayoutAttribute::Leading,
                                             LayoutRelation::Equal, root, LayoutAttribute::Leading, 1, 0);
    wrongSpacingConstraint_ =
        LayoutConstraint::constraintWithItem(wrongAnswersSelectionButton_, LayoutAttribute::Leading,
                                             LayoutRelation::Equal, root, LayoutAttribute::Leading, 1, 0);
    for (const std::shared_ptr<View>& subview : std::initializer_list<std::shared_ptr<View>>{
             scoreProgressView_, rightAnswersButton_, wrongAnswersButton_, rightAnswersSelectionButton_,
             wrongAnswersSelectionButton_, startOverButton_}) {
        root->addSubview(subview);
    }
    root->addConstraints({rightSpacingConstraint_, wrongSpacingConstraint_});
    setView(root);
}

// The page lies under the test's navigation bar, as the other pages do: the
// gauge starts below it in the middle; below it the two counts, each in one
// half of the page's width, with its toggle under it (moved sideways by the
// constant of its spacing constraint), and the start-over control below them.
void MultipleChoiceTestSummaryViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const double top = topLayoutGuideLength();
    const Rect bounds = view()->bounds();
    // Two columns with 20-point margins at both sides and between them: for a width of 320,
    // floor((320 - 60) / 2) = 130, so the columns start at 20 and 170, the nib's x values; a page
    // narrower than 60 gets columns of width 0.
    const double column = std::max(0.0, std::floor((bounds.width() - 60) / 2));
    // The gauge keeps the size it was made with: its arcs are drawn for it.
    const Size gauge = scoreProgressView_->frame().size;
    double y = top + 20;
    place(*scoreProgressView_, Rect(std::round((bounds.width() - gauge.width) / 2), y, gauge.width, gauge.height));
    y += gauge.height + 20;
    const double columnX[] = {20, 40 + column};
    place(*rightAnswersButton_, Rect(columnX[0], y, column, 90));
    place(*wrongAnswersButton_, Rect(columnX[1], y, column, 90));
    // The count buttons are 90 tall, so adding 100 leaves 10 above the toggles; later, 50 after
    // the 30-tall toggles leaves 20 above start-over.
    y += 100;
    place(*rightAnswersSelectionButton_, Rect(columnX[0] + rightSpacingConstraint_->constant(), y, column, 30));
    place(*wrongAnswersSelectionButton_, Rect(columnX[1] + wrongSpacingConstraint_->constant(), y, column, 30));
    y += 50;
    place(*startOverButton_, Rect(std::round((bounds.width() - 150) / 2), y, 150, 44));
}

std::shared_ptr<Button> MultipleChoiceTestSummaryViewController::makeControl(const Rect& frame,
                                                                             std::function<void()> action) {
    auto button = Button::buttonWithType(ButtonType::System);
    button->setFrame(frame);
    // The lock guards the raw this captured in each action, so a tap that arrives after the page
    // is freed runs nothing. Holding the page weakly also keeps the button, which lives in the
    // page's view, from owning the page.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    button->addTarget(
        [weakSelf, action = std::move(action)](Control&) {
            if (auto self = weakSelf.lock()) action();
        },
        ControlEventTouchUpInside);
    return button;
}

void MultipleChoiceTestSummaryViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    for (const auto& button : {rightAnswersButton_, wrongAnswersButton_}) {
        button->setStatsFontSize(42);
        button->setLabelFontSize(Font::systemFontSize());
    }
    rightAnswersButton_->setLabel(Bundle::main().localizedString("MultipleChoiceSummaryCorrectLabel", "Correct"));
    wrongAnswersButton_->setLabel(Bundle::main().localizedString("MultipleChoiceSummaryWrongLabel", "Wrong"));
    // A toggle is named after the answers it adds to a start-over, with a
    // check mark while selected.
    for (const auto& [toggle, stats] : {std::pair{rightAnswersSelectionButton_, rightAnswersButton_},
                                        std::pair{wrongAnswersSelectionButton_, wrongAnswersButton_}}) {
        // The toggles take their titles from the labels set just above, so these lines must come
        // after the setLabel calls.
        toggle->setTitle(stats->label(), ControlStateNormal);
        toggle->setTitle("\u2713 " + stats->label(), ControlStateSelected);
    }
    // A white page on the test's grey, as the other pages are.
    view()->setBackgroundColor(Color::whiteColor());
    addStudyPageShadow(*view());
    // Shows counts that were set before the view loaded.
    updateScore();
}

void MultipleChoiceTestSummaryViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
}

void MultipleChoiceTestSummaryViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
    // The gauge goes back to 0 on each appearance, so the fill animates every time the page is
    // shown.
    resetGauge();
    // A score of 0 has nothing to fill: the arc is stroked red and the gauge only animates in.
    if (scoreInPercent_ == 0) {
        scoreProgressView_->progressLayer()->setStrokeColor(twColorFromHexString(std::string("FF0000")));
        scoreProgressView_->animateIn();
    } else {
        scoreProgressView_->setProgressInPercent(scoreInPercent_, scoreProgressView_->animateProgress(scoreInPercent_));
    }
}

void MultipleChoiceTestSummaryViewController::resetGauge() {
    // Both the drawn arc (stroke end 0) and the counting text go back to zero; setNeedsDisplay
    // makes the text redraw.
    scoreProgressView_->progressLayer()->setStrokeEnd(0);
    auto& counting = *scoreProgressView_->countingLayer();
    counting.setProgressInPercent(0);
    counting.setString("0%");
    counting.setNeedsDisplay();
}

void MultipleChoiceTestSummaryViewController::updateScore() {
    resetGauge();
    rightAnswersSelectionButton_->setSelected(false);
    wrongAnswersSelectionButton_->setSelected(false);
    rightAnswersButton_->setStatistic(std::to_string(rightAnswers_));
    wrongAnswersButton_->setStatistic(std::to_string(wrongAnswers_));
}

void MultipleChoiceTestSummaryViewController::toggleIncludeRightAnswers() {
    rightAnswersSelectionButton_->setSelected(!rightAnswersSelectionButton_->isSelected());
}

void MultipleChoiceTestSummaryViewController::toggleIncludeWrongAnswers() {
    wrongAnswersSelectionButton_->setSelected(!wrongAnswersSelectionButton_->isSelected());
}

void MultipleChoiceTestSummaryViewController::startOver() {
    auto d = delegate();
    // Without a delegate, a tap on start-over does nothing.
    if (!d) return;
    // The delegate may restart the test, which hands this page new numbers.
    auto keep = shared_from_this();
    const bool right = rightAnswersSelectionButton_->isSelected();
    const bool wrong = wrongAnswersSelectionButton_->isSelected();
    // A false result (nothing of the chosen kinds to ask) shakes only the toggles that are off,
    // pointing at what could be added; when both are selected, nothing shakes.
    if (!d->restartTest(right, wrong)) shakeUnselectedChoices();
}

void MultipleChoiceTestSummaryViewController::shakeUnselectedChoices() {
    View& root = *view();
    // Pending layout is done first, so the animation starts from the current frames and moves only
    // what the constants change.
    root.layoutIfNeeded();
    if (!rightAnswersSelectionButton_->isSelected()) {
        auto constraint = rightSpacingConstraint_;
        View::animateKeyframes(1.0, 0, ViewAnimationOptionNone,
                               [constraint, &root] { addShakeKeyframes(*constraint, root); });
    }
    if (!wrongAnswersSelectionButton_->isSelected()) {
        auto constraint = wrongSpacingConstraint_;
        // The wrong toggle's shake starts 0.1 s after the right one's, so when both shake they are
        // out of step.
        View::animateKeyframes(1.0, 0.1, ViewAnimationOptionNone,
                               [constraint, &root] { addShakeKeyframes(*constraint, root); });
    }
}

void MultipleChoiceTestSummaryViewController::addShakeKeyframes(LayoutConstraint& constraint, View& view) {
    // Each keyframe runs from the previous end to its own end, as fractions of the whole: 0 to 0.2
    // goes to -10, then back to 0 by 0.5, -8 by 0.6, 0 by 0.7, -4 by 0.8 and 0 at 1.0. The toggle
    // swings left by less each time and ends where it started.
    static constexpr struct {
        double end, constant;
    } kKeyframes[] = {{0.2, -10}, {0.5, 0}, {0.6, -8}, {0.7, 0}, {0.8, -4}, {1.0, 0}};
    double start = 0;
    for (const auto& keyframe : kKeyframes) {
        View::addKeyframe(start, keyframe.end - start, [&constraint, &view, constant = keyframe.constant] {
            constraint.setConstant(constant);
            // Setting the constant alone moves nothing, because only viewDidLayoutSubviews reads
            // it; laying out inside the keyframe is what gives the toggle the new frame that gets
            // animated.
            view.setNeedsLayout();
            view.layoutIfNeeded();
        });
        start = keyframe.end;
    }
}

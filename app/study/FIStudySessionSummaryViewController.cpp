/*
 * Runs the end-of-batch summary page: addScene builds a fixed-size scene of labels, a button,
 * three tappable balloons and a share toolbar, and stores weak outlets to them. viewDidLoad
 * reports any outlets that are missing, clears the texts, loads the plop sound and makes a dynamic
 * animator on the root view. viewDidLayoutSubviews re-places the views whenever the size changes,
 * but stops placing the balloons once releaseBalloons has handed them to the animator. Button,
 * share and balloon taps reach the controller through weak captures and forward to the delegate or
 * to the balloon physics.
 */
#include "app/study/FIStudySessionSummaryViewController.h"

#include <algorithm>
#include <typeinfo>

#include "app/study/FIBurstBehavior.h"
#include "app/study/RequiredOutlets.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Random.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Label.h"

namespace {

std::shared_ptr<View> makeBalloon(const Rect& frame, const Color& color,
                                  const std::weak_ptr<FIStudySessionSummaryViewController>& summary) {
    auto balloon = std::make_shared<View>(frame);
    balloon->setBackgroundColor(color);
    // Half the width rounds a square frame into a circle: 60 wide gives a radius of 30.
    balloon->layer().setCornerRadius(frame.size.width / 2);
    // The recognizer hands over its own view, so a single handler serves all three balloons; the
    // weak capture keeps the balloons from owning the controller.
    balloon->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([summary](GestureRecognizer& recognizer) {
        auto self = summary.lock();
        if (self && recognizer.view()) self->randomBalloonAction(*recognizer.view());
    }));
    return balloon;
}

}  // namespace

void FIStudySessionSummaryViewController::addScene(Storyboard& storyboard) {
    storyboard.addScene<FIStudySessionSummaryViewController>(
        kSceneIdentifier, [](FIStudySessionSummaryViewController& summary) {
            // Only the starting size; viewDidLayoutSubviews moves everything to the real size.
            const double w = 390, h = 844;
            auto root = std::make_shared<View>(Rect(0, 0, w, h));
            std::weak_ptr<FIStudySessionSummaryViewController> weak =
                std::static_pointer_cast<FIStudySessionSummaryViewController>(summary.shared_from_this());

            auto title = std::make_shared<Label>(Rect(20, 120, w - 40, 40));
            title->setTextAlignment(TextAlignment::Center);
            auto message = std::make_shared<Label>(Rect(20, 170, w - 40, 80));
            message->setTextAlignment(TextAlignment::Center);
            message->setNumberOfLines(0);
            auto studyMore = std::make_shared<Button>(ButtonType::System);
            studyMore->setFrame(Rect(20, 270, w - 40, 44));
            studyMore->addTarget(
                [weak](Control&) {
                    if (auto self = weak.lock()) self->studyMore();
                },
                ControlEventTouchUpInside);
            // Offsets from the centre and the y values match the table in viewDidLayoutSubviews,
            // so the first layout does not move the balloons.
            auto green = makeBalloon(Rect(w / 2 - 110, 420, 60, 60), Color::rgb(0x78c81b), weak);
            auto yellow = makeBalloon(Rect(w / 2 - 30, 440, 60, 60), Color::rgb(0xf8a31b), weak);
            auto red = makeBalloon(Rect(w / 2 + 50, 420, 60, 60), Color::rgb(0xee3f3f), weak);

            auto toolbar = std::make_shared<Toolbar>(Rect(0, h - Toolbar::kHeight, w, Toolbar::kHeight));
            auto share = BarButtonItem::withSystemItem(BarButtonSystemItem::Action, [weak](BarButtonItem& item) {
                // Wrapped as AnyObject; shareResults casts it back and ignores anything that is
                // not a bar button item.
                if (auto self = weak.lock()) self->shareResults(AnyObject(item.shared_from_this()));
            });
            toolbar->setItems({BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), share});

            for (const auto& view : std::initializer_list<std::shared_ptr<View>>{title, message, studyMore, green,
                                                                                 yellow, red, toolbar})
                root->addSubview(view);
            // The outlets below are weak, so the views live only as long as root holds them as
            // subviews.
            summary.setView(root);
            summary.setTitleText(title);
            summary.setMessageText(message);
            summary.setStudyMoreButton(studyMore);
            summary.setGreenBalloonView(green);
            summary.setYellowBalloonView(yellow);
            summary.setRedBalloonView(red);
            summary.setBottomToolbar(toolbar);
        });
}

FIStudySessionSummaryViewController::~FIStudySessionSummaryViewController() {
    // 0 means viewDidLoad created no sound, so there is nothing to dispose of.
    if (soundId_ != 0) SystemSound::dispose(soundId_);
}

void FIStudySessionSummaryViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Each flag is true while its outlet still points at a live view.
    logMissingOutlets({{"self.titleText", !titleText_.expired()},
                       {"self.messageText", !messageText_.expired()},
                       {"self.studyMoreButton", !studyMoreButton_.expired()},
                       {"self.redBalloonView", !redBalloonView_.expired()},
                       {"self.yellowBalloonView", !yellowBalloonView_.expired()},
                       {"self.greenBalloonView", !greenBalloonView_.expired()},
                       {"self.bottomToolbar", !bottomToolbar_.expired()}},
                      "FIStudySessionSummaryViewController");

    if (auto label = titleText()) label->setText(std::string());
    if (auto label = messageText()) label->setText(std::string());
    // Reset so a reloaded view starts with balloons that have not been released.
    didFreeBalloons_ = false;
    // Applies a flag set before the view loaded, when applyStudyMoreTitle returned early.
    applyStudyMoreTitle();
    // If the resource is not found, soundId_ stays 0 and later plays are passed 0.
    if (auto path = Bundle::main().pathForResource("Plop sound", "aif")) soundId_ = SystemSound::create(*path);
    animator_ = DynamicAnimator::make(view());
}

void FIStudySessionSummaryViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const Size size = view()->bounds().size;
    // Skips layout when the size has not changed, so repeated passes do not move the views.
    if (size == laidOutSize_) return;
    laidOutSize_ = size;
    const double w = size.width, h = size.height, side = 20;
    if (auto label = titleText()) label->setFrame(Rect(side, 120, std::max(0.0, w - 2 * side), 40));
    if (auto label = messageText()) label->setFrame(Rect(side, 170, std::max(0.0, w - 2 * side), 80));
    if (auto button = studyMoreButton()) button->setFrame(Rect(side, 270, std::max(0.0, w - 2 * side), 44));
    // Released balloons belong to the animator.
    if (!didFreeBalloons_) {
        const std::pair<std::shared_ptr<View>, Point> balloons[] = {
            {greenBalloonView(), {-110, 420}}, {yellowBalloonView(), {-30, 440}}, {redBalloonView(), {50, 420}}};
        for (const auto& [balloon, at] : balloons) {
            if (!balloon) continue;
            const Size balloonSize = balloon->frame().size;
            // For a width of 390, the green balloon goes to x = 195 − 110 = 85; balloon sizes are
            // kept.
            balloon->setFrame(Rect(w / 2 + at.x, at.y, balloonSize.width, balloonSize.height));
        }
    }
    if (auto toolbar = bottomToolbar()) toolbar->setFrame(Rect(0, h - Toolbar::kHeight, w, Toolbar::kHeight));
}

void FIStudySessionSummaryViewController::setHasMoreCardsToStudy(bool hasMore) {
    hasMoreCardsToStudy_ = hasMore;
    applyStudyMoreTitle();
}

void FIStudySessionSummaryViewController::applyStudyMoreTitle() {
    auto button = studyMoreButton();
    // Returns early before the view is loaded; viewDidLoad applies the title later.
    if (!button || !isViewLoaded()) return;
    const char* key = hasMoreCardsToStudy_ ? "StudySummaryStudyMoreTitle" : "StudySummaryStartOverTitle";
    button->setTitle(Bundle::main().localizedString(key, ""), ControlStateNormal);
}

void FIStudySessionSummaryViewController::updateSummaryTitle(const std::string& title, const std::string& message) {
    if (auto label = titleText()) label->setText(title);
    if (auto label = messageText()) label->setText(message);
}

void FIStudySessionSummaryViewController::studyMore() {
    if (auto d = delegate()) d->sessionSummaryStudyMore();
}

void FIStudySessionSummaryViewController::shareResults(const AnyObject& sender) {
    auto item = sender.as<BarButtonItem>();
    if (!item) return;
    if (auto d = delegate()) d->sessionSummaryShareResult(item);
}

void FIStudySessionSummaryViewController::randomBalloonAction(View& balloon) {
    // Only before the release, and only when uniform(2) returns 0, does a tap free all three
    // balloons instead of bursting the tapped one.
    if (!didFreeBalloons_ && Random::uniform(2) == 0) {
        releaseBalloons();
        return;
    }
    // Disabled so a bursting balloon cannot be tapped again and get a second burst behaviour.
    balloon.setUserInteractionEnabled(false);
    if (animator_) animator_->addBehavior(FIBurstBehavior::initWithItem(balloon.shared_from_this()));
    SystemSound::play(soundId_);
}

void FIStudySessionSummaryViewController::releaseBalloons() {
    // Runs at most once, and only once viewDidLoad has made the animator.
    if (didFreeBalloons_ || !animator_) return;
    didFreeBalloons_ = true;
    auto green = greenBalloonView(), yellow = yellowBalloonView(), red = redBalloonView();
    std::vector<std::shared_ptr<View>> all;
    for (const auto& balloon : {green, red, yellow})
        if (balloon) all.push_back(balloon);

    auto gravity = std::make_shared<GravityBehavior>(all);
    // A direction of {0, -1} pulls upward, so the balloons float toward the top.
    gravity->setGravityDirection({0, -1});
    gravity->setMagnitude(kGravityMagnitude);

    double barBottom = 0;
    if (auto navigation = navigationController()) {
        const Rect bar = navigation->navigationBar()->frame();
        barBottom = bar.maxY();
    }
    // The top boundary sits kTopBoundaryOverlap above the navigation bar's bottom: a bar with maxY
    // 91 gives 87. Without a navigation controller it is −4.
    const EdgeInsets insets{barBottom - kTopBoundaryOverlap, 0, 0, 0};
    std::vector<std::shared_ptr<DynamicBehavior>> collisions;
    for (const auto& balloon : {green, red, yellow}) {
        // One collision behaviour per balloon, so each balloon meets only the boundary and not the
        // others. A missing balloon gets an empty behaviour.
        auto collision = std::make_shared<CollisionBehavior>(
            balloon ? std::vector<std::shared_ptr<View>>{balloon} : std::vector<std::shared_ptr<View>>{});
        collision->setTranslatesReferenceBoundsIntoBoundaryWithInsets(insets);
        collisions.push_back(collision);
    }

    auto pushRed = std::make_shared<PushBehavior>(
        red ? std::vector<std::shared_ptr<View>>{red} : std::vector<std::shared_ptr<View>>{},
        PushBehaviorMode::Instantaneous);
    pushRed->setMagnitude(kPushMagnitude);
    auto pushYellow = std::make_shared<PushBehavior>(
        yellow ? std::vector<std::shared_ptr<View>>{yellow} : std::vector<std::shared_ptr<View>>{},
        PushBehaviorMode::Instantaneous);
    // Red and yellow get pushes of opposite sign, and green is not pushed at all.
    pushYellow->setMagnitude(-kPushMagnitude);

    auto bounce = std::make_shared<DynamicItemBehavior>(all);
    // An elasticity of 0.9 keeps most of the speed on each bounce off the boundary.
    bounce->setElasticity(kElasticity);

    animator_->addBehavior(gravity);
    for (const auto& collision : collisions) animator_->addBehavior(collision);
    animator_->addBehavior(pushRed);
    animator_->addBehavior(pushYellow);
    animator_->addBehavior(bounce);
}

/*
 * Builds the setup screen in code: a white view with a title, a sub-title, a two-part instructions
 * button, the drawn illustration with its animation view, and a troubleshooting button, all stored
 * in the controller's outlets by the scene loader. viewDidLoad hides the troubleshooting button
 * and puts the device model into the sub-title. viewDidLayoutSubviews places every view at fixed
 * offsets from the top or bottom edge. On appearing, two delayed requests fade that button in and
 * start the illustration's animations. Leaving cancels only the request keyed to the controller's
 * own perform target. Both buttons lead to showHelp.
 */
#include "app/remote/RemoteControlSetupViewController.h"

#include <algorithm>

#include "app/views/FIHelpContentViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/DelayedPerform.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"

namespace {

// What the illustration's layers move over: a computer whose screen holds
// the sliding card and a phone below the pulsing dot, in the animation
// view's points.
constexpr double kIllustrationWidth = 190;
constexpr double kIllustrationHeight = 150;

// Draws the still part of the illustration at the main screen's scale, in a size equal to the
// animation view's frame set in loadSetupScene.
std::shared_ptr<Image> illustrationImage() {
    return Image::render({kIllustrationWidth, kIllustrationHeight}, Screen::main().scale(), [](GraphicsContext& c) {
        c.setStrokeColor(Color::darkGrayColor());
        c.setLineWidth(2);
        Path monitor;
        // The outline sits 5 points outside the card's screen on each side: 17 + 5 = 22 and 111 −
        // 2·5 = 101 across, 1 + 5 = 6 and 70 − 10 = 60 down.
        monitor.addRoundedRect(Rect(17, 1, 111, 70), 5);  // around the card's screen (22, 6, 101, 60)
        c.strokePath(monitor);
        Path stand;
        // The stand hangs from the outline's horizontal centre, 17 + 111 / 2 = 72.5, and its foot
        // runs from 50 to 95, which is 22.5 either side of that centre.
        stand.moveTo({72.5, 71});
        stand.lineTo({72.5, 84});
        stand.moveTo({50, 85});
        stand.lineTo({95, 85});
        c.strokePath(stand);
        Path phone;
        phone.addRoundedRect(Rect(151, 90, 31, 56), 6);  // below the dot at (166.5, 73)
        c.strokePath(phone);
        c.setLineWidth(1);
        // The phone's screen lies 4 points inside the body's sides (155 to 178, so the same
        // centre, 166.5) and is drawn with a thinner line.
        c.strokeRect(Rect(155, 98, 23, 38));
    });
}

// The scene's views; RemoteControlSetupViewController::viewDidLayoutSubviews
// places them.
void loadSetupScene(RemoteControlSetupViewController& screen, std::shared_ptr<Label>& title,
                    std::shared_ptr<Button>& troubleshooting, std::shared_ptr<Button>& instructions,
                    std::shared_ptr<Label>& subTitle, std::shared_ptr<RCAnimationImageView>& illustration) {
    // The view starts at the main screen's size; viewDidLayoutSubviews lays its children out in
    // whatever bounds it later gets.
    auto view = std::make_shared<View>(Screen::main().bounds());
    view->setBackgroundColor(Color::whiteColor());

    title = std::make_shared<Label>();
    title->setText(Bundle::main().localizedString("RemoteControlSetupTitle", "Phone Remote"));
    title->setFont(Font::boldSystemFont(24));
    title->setTextAlignment(TextAlignment::Center);
    // The screen's title, read as its heading.
    title->setAccessibilityTraits(AccessibilityTraitHeader);
    view->addSubview(title);

    subTitle = std::make_shared<Label>();
    subTitle->setText(Bundle::main().localizedString(
        "RemoteControlSetupSubTitle", "Keep this screen open and your DEVICE on the same Wi-Fi network as your computer."));
    // Any number of lines, so the long sentence wraps inside the 66-point-high frame that
    // viewDidLayoutSubviews gives it.
    subTitle->setNumberOfLines(0);
    subTitle->setTextAlignment(TextAlignment::Center);
    view->addSubview(subTitle);

    // The button's two-colour title comes from updateInstructionsTitle, which runs in viewDidLoad
    // and again whenever the tint changes.
    instructions = std::make_shared<Button>();
    view->addSubview(instructions);

    // Made through the nib path so that its awakeFromNib builds the animation view over the image;
    // the frame equals the drawn image's size.
    illustration = instantiateFromNib<RCAnimationImageView>(Rect(0, 0, kIllustrationWidth, kIllustrationHeight));
    illustration->setImage(illustrationImage());
    view->addSubview(illustration);

    troubleshooting = std::make_shared<Button>(ButtonType::System);
    troubleshooting->setTitle(Bundle::main().localizedString("RemoteControlSetupProblemsConnecting",
                                                             "Problems connecting?"),
                              ControlStateNormal);
    view->addSubview(troubleshooting);

    // Both actions hold the screen weakly: the buttons belong to its view, so a strong capture
    // would let the screen keep itself alive through its own view.
    std::weak_ptr<ViewController> weak = screen.weak_from_this();
    instructions->addTarget(
        [weak](Control&) {
            if (auto self = std::static_pointer_cast<RemoteControlSetupViewController>(weak.lock()))
                self->showInstructions();
        },
        ControlEventTouchUpInside);
    troubleshooting->addTarget(
        [weak](Control&) {
            if (auto self = std::static_pointer_cast<RemoteControlSetupViewController>(weak.lock()))
                self->problemsConnecting();
        },
        ControlEventTouchUpInside);
    screen.setView(view);
}

}  // namespace

// Registers the scene under kSceneIdentifier; its loader hands loadSetupScene the controller's
// private outlets to fill.
void RemoteControlSetupViewController::addScene(Storyboard& storyboard) {
    storyboard.addScene<RemoteControlSetupViewController>(kSceneIdentifier, [](RemoteControlSetupViewController& s) {
        loadSetupScene(s, s.titleLabel_, s.delayedTroubleshootingButton_, s.instructionsButton_, s.subTitleLabel_,
                       s.rcImageView_);
    });
}

void RemoteControlSetupViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Hidden until _fadeInTroubleshootingButton raises the alpha to 1, kTroubleshootingDelay
    // seconds after the screen appears.
    if (delayedTroubleshootingButton_) delayedTroubleshootingButton_->setAlpha(0);
    // Lets the long two-part title wrap instead of being cut off.
    if (instructionsButton_) instructionsButton_->titleLabel()->setNumberOfLines(0);
    // The text is optional. For example "…your DEVICE on…" becomes "…your <model> on…", using the
    // current device's model.
    if (subTitleLabel_ && subTitleLabel_->text())
        subTitleLabel_->setText(
            stringByReplacingOccurrences(*subTitleLabel_->text(), "DEVICE", Device::current().model()));
    updateInstructionsTitle();
}

// Title, sub-title and instructions near the top (below the remote's cancel
// button), the illustration under them, the troubleshooting button near the
// bottom; all centred in the view, whatever its width.
void RemoteControlSetupViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const Rect bounds = view()->bounds();
    // Margins of 20 points on each side, clamped so that a view narrower than 40 points gets width
    // 0. On a 375-wide view the labels are 335 wide and the illustration sits at x = (375 − 190) /
    // 2 = 92.5.
    const double width = std::max(0.0, bounds.size.width - 40);
    if (titleLabel_) titleLabel_->setFrame(Rect(20, 84, width, 30));
    if (subTitleLabel_) subTitleLabel_->setFrame(Rect(20, 120, width, 66));
    if (instructionsButton_) instructionsButton_->setFrame(Rect(20, 194, width, 60));
    if (rcImageView_)
        rcImageView_->setFrame(Rect((bounds.size.width - kIllustrationWidth) / 2, 280, kIllustrationWidth,
                                    kIllustrationHeight));
    // Kept 100 points above the bottom edge, so its position follows the view's height.
    if (delayedTroubleshootingButton_)
        delayedTroubleshootingButton_->setFrame(Rect(20, bounds.size.height - 100, width, 44));
}

void RemoteControlSetupViewController::updateTint(const Color& tint) {
    view()->setTintColor(tint);
    // The title stores the tint inside its attributed colours, so it has to be rebuilt whenever
    // the tint changes.
    updateInstructionsTitle();
}

void RemoteControlSetupViewController::updateInstructionsTitle() {
    if (!instructionsButton_) return;
    // The two parts form one title: the first part in black, the second in the view's tint,
    // marking it as the way to the help page.
    const std::string first = Bundle::main().localizedString(
        "RemoteControlSetupFirstPart", "Choose \u201cPair with Phone Remote\u201d in the desktop app to begin. ");
    const std::string second =
        Bundle::main().localizedString("RemoteControlSetupSecondPart", "Detailed instructions here.");
    const Color tint = view()->tintColor();
    auto title = [&](const Color& secondColor) {
        AttributedString text(first + second);
        AttributedString::Attributes firstPart, secondPart;
        firstPart.foregroundColor = Color::blackColor();
        secondPart.foregroundColor = secondColor;
        text.addAttributes(firstPart, Range{0, first.size()});
        text.addAttributes(secondPart, Range{first.size(), second.size()});
        return text;
    };
    instructionsButton_->setAttributedTitle(title(tint), ControlStateNormal);
    // When pressed, only the second part dims, to the tint at 30% opacity; the first part stays
    // black.
    instructionsButton_->setAttributedTitle(title(tint.withAlphaComponent(0.3)), ControlStateHighlighted);
}

void RemoteControlSetupViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The aliasing shared_ptr owns the controller but points at performTarget(), the key that
    // viewWillDisappear cancels with. The block itself holds the screen only weakly.
    performAfterDelay(std::shared_ptr<const void>(shared_from_this(), performTarget()), kTroubleshootingDelay,
                      [weak] {
                          if (auto self = std::static_pointer_cast<RemoteControlSetupViewController>(weak.lock()))
                              self->_fadeInTroubleshootingButton();
                      });
    if (auto illustration = rcImageView_) {
        std::weak_ptr<RCAnimationImageView> weakIllustration = illustration;
        // Keyed to the illustration rather than to performTarget(), so the cancel in
        // viewWillDisappear does not stop it. If the illustration is gone, the block does nothing.
        performAfterDelay(illustration, kAnimationsDelay, [weakIllustration] {
            if (auto target = weakIllustration.lock()) target->setupAnimations();
        });
    }
}

void RemoteControlSetupViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    cancelPreviousPerformRequests(performTarget());
}

void RemoteControlSetupViewController::_fadeInTroubleshootingButton() {
    auto button = delayedTroubleshootingButton_;
    if (!button) return;
    View::animate(kFadeInDuration, [button] { button->setAlpha(1); });
}

void RemoteControlSetupViewController::showHelp() {
    auto help = Storyboard::storyboardWithName(FIHelpContentViewController::kStoryboardName)
                    ->instantiate<FIHelpContentViewController>(FIHelpContentViewController::kSceneIdentifier);
    // If the help scene cannot be made, nothing is presented.
    if (!help) return;
    // Wrapped in a navigation controller so the help screen has a bar to carry its Done button.
    auto navigation = std::make_shared<NavigationController>(help);
    std::weak_ptr<ViewController> weakHelp = help;
    help->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakHelp](BarButtonItem&) {
            // _closeHelp: the help screen goes, with its navigation controller.
            if (auto shown = weakHelp.lock()) shown->dismissViewController(true);
        }));
    help->setTitle(Bundle::main().localizedString("RemoteControlHelpTitle", "Remote Control"));
    help->setHelpContentFilename(std::string(kHelpFileName));
    navigation->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    presentViewController(navigation, true);
}

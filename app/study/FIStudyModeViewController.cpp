/*
 * Runs a study session over a deck's cards as a double-sided pager. Each card page shows a
 * question and its answer, and one extra page after the cards holds the session summary. The cards
 * are ordered once into a prepared study list, either by direction or as given and optionally
 * shuffled, and are then served in batches of the configured size. Rating a card with the bar of
 * three buttons updates its statistics, then either turns to the next page or re-queues the card
 * further back. The screen is its own pager data source and delegate, builds its scene in code,
 * and reads options from user defaults and the deck document. setDeckDocument must come before
 * setCardsToStudy, because the card order uses the options it loads.
 */
#include "app/study/FIStudyModeViewController.h"

#include <algorithm>
#include <cmath>

#include "app/study/DeckChangeDelegate.h"
#include "app/study/RequiredOutlets.h"
#include "app/study/StudyModeEditingBrigde.h"
#include "app/views/ColorAdditions.h"
#include "app/views/RateAppHelper.h"
#include "documents/FIDeckDocument.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCDeck.h"
#include "model/FCReversedStudyCard.h"
#include "model/FCStudyStats.h"
#include "model/TWArrayAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLCache.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/ActivityViewController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Window.h"

namespace {

// Looks the key up in the main bundle's strings, with an empty comment.
std::string localized(const std::string& key) {
    return Bundle::main().localizedString(key, "");
}

// The tag ties a button to its rating in rateCard; the color is parsed by twColorFromHexString,
// and the title key is localized in viewDidLoad.
struct RatingButton {
    std::int64_t tag;
    const char* hexColor;
    const char* titleKey;
};
constexpr RatingButton kEasy{1, "78c81b", "StudyRateEasyTitle"};
constexpr RatingButton kUnsure{2, "f8a31b", "StudyRateUnsureTitle"};
constexpr RatingButton kHard{3, "ee3f3f", "StudyRateHardTitle"};
constexpr double kRatingButtonAlpha = 0.98;
constexpr double kBottomToolbarHeight = 60;

// A reversed card wraps an original; the editor is handed the wrapped card so that edits go to it
// rather than to its answer-first view.
std::shared_ptr<FCStudyCard> originalOf(const std::shared_ptr<FCStudyCard>& card) {
    if (auto reversed = std::dynamic_pointer_cast<FCReversedStudyCard>(card)) return reversed->originalCard();
    return card;
}

// Under 2 seconds, both 0 and 1, reads as a singular second; 2 to 59 reads as plural seconds; 60
// or more reads as minutes rounded to the nearest: 89 s gives 1 minute (singular), and 90 s gives
// 2 minutes.
std::string durationText(std::int64_t seconds) {
    if (seconds < 2) return stringWithFormat("%ld %@", static_cast<long>(seconds), localized("StudyModeResultSecond"));
    if (seconds > 59) {
        const auto minutes = static_cast<long>(std::round(static_cast<double>(seconds) / 60.0));
        return stringWithFormat("%ld %@", minutes,
                                localized(minutes == 1 ? "StudyModeResultMinute" : "StudyModeResultMinutes"));
    }
    return stringWithFormat("%ld %@", static_cast<long>(seconds), localized("StudyModeResultSeconds"));
}

}  // namespace

// --- The storyboard ---

namespace {

// The rating buttons share the bar's width equally.
class RatingsBar : public View {
public:
    using View::View;
    // Each subview gets an equal share in subview order: a 390-point bar with three buttons gives
    // frames at x = 0, 130 and 260, each 130 wide and as tall as the bar.
    void layoutSubviews() override {
        View::layoutSubviews();
        const auto& buttons = subviews();
        if (buttons.empty()) return;
        const double w = bounds().size.width / static_cast<double>(buttons.size());
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]) buttons[i]->setFrame(Rect(w * static_cast<double>(i), 0, w, bounds().size.height));
    }
};

// The screen's view at whatever size the screen gives it: the ratings bar
// runs across its bottom (or stays out of sight below it, where the last
// page moved it), and the summary area fills it.
class StudyScreenView : public View {
public:
    // laidOutHeight_ starts at the frame's height, so the first layout measures the bar against
    // the height the scene was built at.
    StudyScreenView(const Rect& frame) : View(frame), laidOutHeight_(frame.size.height) {}
    void setParts(std::weak_ptr<View> bar, std::weak_ptr<View> summary) {
        bar_ = std::move(bar);
        summary_ = std::move(summary);
    }
    void layoutSubviews() override {
        View::layoutSubviews();
        const Size size = bounds().size;
        if (auto bar = bar_.lock()) {
            const Rect frame = bar->frame();
            // belowBottom is how far the bar sits below its docked spot at the previous height,
            // and it is kept across a size change. Example: at height 844 a 60-point bar at y 784
            // gives 0, so at height 600 the bar lands at 540. A bar pushed down to y 844 gives 60
            // and lands at 600, still just out of sight.
            const double belowBottom = frame.minY() - (laidOutHeight_ - frame.size.height);
            bar->setFrame(Rect(0, size.height - frame.size.height + belowBottom, size.width, frame.size.height));
        }
        if (auto summary = summary_.lock()) summary->setFrame(bounds());
        // Remembered so that the next layout measures the bar's offset against this height.
        laidOutHeight_ = size.height;
    }

private:
    std::weak_ptr<View> bar_, summary_;
    double laidOutHeight_;
};

// The study scenes are in "Main" whenever this screen is part of the program,
// so that the card list can make the screen from the storyboard by identifier.
const bool kStudyScenesRegistered = (FIStudyModeViewController::registerStoryboardScenes(), true);

}  // namespace

void FIStudyModeViewController::registerStoryboardScenes() {
    // Builds the study screen's views in code: a root of 390 by 844 points holding the ratings bar
    // along its bottom and a hidden summary area. StudyScreenView then re-lays these out at the
    // real size.
    Storyboard::extendStoryboard(kStoryboardName, "StudySessions", [](Storyboard& storyboard) {
        storyboard.addScene<FIStudyModeViewController>(kSceneIdentifier, [](FIStudyModeViewController& screen) {
            const double w = 390, h = 844;
            auto root = std::make_shared<StudyScreenView>(Rect(0, 0, w, h));
            // The bar button actions hold the screen weakly, so the items the screen keeps do not
            // keep the screen alive.
            std::weak_ptr<ViewController> weak = screen.weak_from_this();
            auto bar = std::make_shared<RatingsBar>(Rect(0, h - kBottomToolbarHeight, w, kBottomToolbarHeight));
            std::vector<std::shared_ptr<Button>> buttons;
            for (int i = 0; i < 3; ++i) {
                auto button = std::make_shared<Button>(Rect(i * w / 3, 0, w / 3, kBottomToolbarHeight));
                bar->addSubview(button);
                buttons.push_back(button);
            }
            root->addSubview(bar);
            auto summaryArea = std::make_shared<View>(Rect(0, 0, w, h));
            summaryArea->setHidden(true);
            root->addSubview(summaryArea);
            root->setParts(bar, summaryArea);

            auto options = BarButtonItem::withTitle(
                Bundle::main().localizedString("StudyOptionsButtonTitle", "Options"), BarButtonItemStyle::Plain);
            // The Options item triggers the options segue, which is registered below as a form
            // sheet.
            Storyboard::connectSegue(*options, screen.shared_from_this(), kStudyOptionsSegue);
            auto edit = BarButtonItem::withSystemItem(BarButtonSystemItem::Compose, [weak](BarButtonItem&) {
                if (auto self = std::static_pointer_cast<FIStudyModeViewController>(weak.lock())) self->editInline();
            });
            edit->setAccessibilityLabel(std::string("Edit Card"));
            screen.navigationItem().setLeftBarButtonItem(
                BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weak](BarButtonItem&) {
                    if (auto self = std::static_pointer_cast<FIStudyModeViewController>(weak.lock()))
                        self->doneStudying();
                }));

            // viewDidLoad logs any of the outlets set here that it finds unset.
            screen.setView(root);
            screen.setBottomToolbar(bar);
            screen.setEasyButton(buttons[0]);
            screen.setUnsureButton(buttons[1]);
            screen.setHardButton(buttons[2]);
            screen.setSessionSummaryView(summaryArea);
            screen.setStudyOptionsBarButtonItem(options);
            screen.setEditCardBarButtonItem(edit);
        });
        // The summary and options scenes join the same storyboard, so that makeSummaryForPage and
        // the options segue can instantiate them by identifier.
        FIStudySessionSummaryViewController::addScene(storyboard);
        FIStudyOptionsViewController::addScene(storyboard);
        storyboard.addSegue(kSceneIdentifier, kStudyOptionsSegue, FIStudyOptionsViewController::kSceneIdentifier,
                            StoryboardSegueKind::FormSheet);
    });
}

// Returns nullptr and presents nothing when the chosen cards contain no study cards; otherwise it
// presents the screen full screen inside its own navigation controller.
std::shared_ptr<FIStudyModeViewController> FIStudyModeViewController::presentStudyScreen(
    ViewController& presenter, const std::shared_ptr<FIDeckDocument>& document,
    const std::shared_ptr<DeckChangeDelegate>& deckChangeDelegate,
    const std::shared_ptr<StudyModeEditingBrigde>& editingBridge, bool canEditCards, const FCCardArray& chosenCards,
    bool useCardsAsIsIgnoringStudyDirection) {
    FCStudyCardArray cards;
    FCTopicCard::findAllStudyCardsIn(chosenCards, cards);
    if (cards.empty()) return nullptr;
    registerStoryboardScenes();
    auto screen =
        Storyboard::storyboardWithName(kStoryboardName)->instantiate<FIStudyModeViewController>(kSceneIdentifier);
    auto keyWindow = Application::shared().keyWindow();
    // The tint falls back to black when there is no key window; viewDidLoad applies it to the
    // view.
    screen->setSeparatorColor(keyWindow ? keyWindow->tintColor() : Color::blackColor());
    // Order matters here: setDeckDocument loads the options (direction, shuffle, batch size) that
    // setCardsToStudy then uses to order and batch the cards.
    screen->setDeckDocument(document);
    screen->setDeckChangeDelegate(deckChangeDelegate);
    screen->setStudyModeEditingBridge(editingBridge);
    screen->setCanEditCards(canEditCards);
    screen->setCardsToStudy(std::move(cards), useCardsAsIsIgnoringStudyDirection);
    auto navigation = std::make_shared<NavigationController>(screen);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    presenter.presentViewController(navigation, true);
    return screen;
}

// --- Options ---

FIStudyOptions FIStudyModeViewController::loadStudyOptionsAmmendingFromDocument(const FIDeckDocument* document) {
    // Options are layered: defaults first, then stored user defaults, then the document. For a
    // flashcards document, its own shuffle setting replaces the user default.
    FIStudyOptions options = FIStudyOptions::defaultStudyOptions();
    const UserDefaults& defaults = UserDefaults::standard();
    if (defaults.hasValueForKey(kShuffleCardsUserDefault))
        options.setShuffleCards(defaults.boolForKey(kShuffleCardsUserDefault));
    if (defaults.hasValueForKey(kCardsPerSessionUserDefault)) {
        // A batch must hold a card: a smaller stored value would give empty
        // batches that "study more" never leaves.
        const std::int64_t stored = defaults.integerForKey(kCardsPerSessionUserDefault);
        if (stored >= 1) options.setNumberOfCardsPerSession(stored);
    }
    if (auto flashcards = dynamic_cast<const FIFlashcardsDocument*>(document))
        options.setShuffleCards(flashcards->userDocumentSettings()->boolSettingForKey(kShuffleCardsSetting));
    std::int64_t direction = 0;
    if (document && document->deck()) direction = document->deck()->preferredStudyDirection();
    // No direction chosen yet (-1) or one this screen does not know: question first.
    if (direction < 0 || direction > 2) direction = 0;
    options.setStudyDirection(direction);
    return options;
}

// Uses the legacy identifier when the card has one and otherwise its primary key as text; these
// keys fill the rated and memorized sets.
std::string FIStudyModeViewController::identifierForCard(const FCStudyCard& card) {
    if (auto identifier = card.legacyIdentifier()) return *identifier;
    return card.primaryKeyAsString();
}

FIStudyModeViewController::FIStudyModeViewController() = default;

FIStudyModeViewController::~FIStudyModeViewController() = default;

// A new document reloads the options and batch size from it, so batch progress and the rated flag
// start over.
void FIStudyModeViewController::setDeckDocument(std::shared_ptr<FIDeckDocument> document) {
    deckDocument_ = std::move(document);
    studyOptions_ = loadStudyOptionsAmmendingFromDocument(deckDocument_.get());
    studyBatchSize_ = studyOptions_.numberOfCardsPerSession();
    currentBatchStartIndex_ = 0;
    didRateAtLeastOneCard_ = false;
}

void FIStudyModeViewController::setCardsToStudy(FCStudyCardArray cards, bool useCardsAsIsIgnoringStudyDirection) {
    useCardsAsIs_ = useCardsAsIsIgnoringStudyDirection;
    prepareActualCards(std::move(cards));
    assignNextBatch();
    if (isViewLoaded()) reloadData();
}

void FIStudyModeViewController::prepareActualCards(FCStudyCardArray cards) {
    // The cards and their order: a batch's cards (and their answer-first
    // views) are made when the batch is taken.
    preparedStudyList_ =
        useCardsAsIs_ ? FCStudyList::asIs(std::move(cards))
                      : FCStudyList::forDirection(std::move(cards), studyOptions_.studyDirection());
    // Shuffling happens once per preparation, and the batches then slice that shuffled order.
    if (studyOptions_.shuffleCards()) {
        preparedStudyList_.shuffle();
        TWLogDebug("Shuffled %lu cards", static_cast<unsigned long>(preparedStudyList_.size()));
    }
}

void FIStudyModeViewController::assignNextBatch() {
    const std::int64_t total = numberOfCardsPreparedForStudy();
    // Takes up to studyBatchSize_ cards starting at currentBatchStartIndex_: with 23 prepared
    // cards, a batch size of 10 and a start of 20, the batch holds cards 20 to 22. A start beyond
    // the end is clamped, which gives an empty batch.
    const std::int64_t start = std::clamp<std::int64_t>(currentBatchStartIndex_, 0, total);
    const std::int64_t count = std::max<std::int64_t>(0, std::min(studyBatchSize_, total - start));
    actualStudyCards_ = preparedStudyList_.cards(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

// True while cards remain after the current batch: a start of 10 with 10 cards out of 23 gives 20
// < 23.
bool FIStudyModeViewController::hasOneMoreBatchToStudy() const {
    return currentBatchStartIndex_ + static_cast<std::int64_t>(actualStudyCards_.size()) <
           numberOfCardsPreparedForStudy();
}

// The summary page follows the last card, so its page number equals the batch's card count.
bool FIStudyModeViewController::isSessionSummaryPageNumber(std::int64_t page) const {
    return page == static_cast<std::int64_t>(actualStudyCards_.size());
}

// The rating buttons are switched off while a rating's page move runs, so one card cannot be rated
// twice; rateCard switches them back on in its completion.
void FIStudyModeViewController::setUserInteractionEnabled(bool enabled) {
    userInteractionEnabled_ = enabled;
    for (const auto& button : {easyButton(), unsureButton(), hardButton()})
        if (button) button->setUserInteractionEnabled(enabled);
}

// --- Life cycle ---

void FIStudyModeViewController::viewDidLoad() {
    FIDoubleSidedPageViewController::viewDidLoad();
    logMissingOutlets({{"easyButton", !easyButton_.expired()},
                       {"unsureButton", !unsureButton_.expired()},
                       {"hardButton", !hardButton_.expired()},
                       {"sessionSummaryView", !sessionSummaryView_.expired()},
                       {"studyOptionsBarButtonItem", static_cast<bool>(studyOptionsItem_)},
                       {"editCardBarButtonItem", static_cast<bool>(editCardItem_)}},
                      "FIStudyModeViewController");

    // Shuffle defaults to off in the document settings when a document has not stored it.
    FCCUserDocumentSettings::registerDefaultSettings({{kShuffleCardsSetting, Value(false)}});
    cheerSlogans_.clear();
    // Three cheer levels, each a "|"-separated list of slogans; sessionSummaryTitle picks from
    // them by how many cards were memorized.
    for (const char* key : {"StudySummaryCheerSlogansLevelOne", "StudySummaryCheerSlogansLevelTwo",
                            "StudySummaryCheerSlogansLevelThree"})
        cheerSlogans_.push_back(componentsSeparatedByString(localized(key), "|"));
    identifiersOfCardsRated_.clear();
    identifiersOfCardsMemorized_.clear();
    view()->setTintColor(separatorColor_);
    // The screen serves its own pages and hears the pager's position.
    setDataSource(selfAs<FIDoubleSidedPageViewControllerDataSource>());
    setDelegate(selfAs<FIDoubleSidedPageViewControllerDelegate>());
    // The scroll view does not adjust its insets itself; the pager passes page insets to its
    // pages.
    scrollView()->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
    if (deckDocument_) {
        // Legacy documents take the title from the deck, which may have none.
        if (deckDocument_->isLegacyFormat())
            setTitle(deckDocument_->deck() ? deckDocument_->deck()->legacyTitle() : std::nullopt);
        else
            setTitle(deckDocument_->localizedName());
    }

    std::weak_ptr<ViewController> weak = weak_from_this();
    const std::pair<std::shared_ptr<Button>, RatingButton> ratingButtons[] = {
        {easyButton(), kEasy}, {unsureButton(), kUnsure}, {hardButton(), kHard}};
    // The tags set here are read by rateCard, and each action holds the screen weakly.
    for (const auto& [button, kind] : ratingButtons) {
        if (!button) continue;
        button->setTag(kind.tag);
        button->addTarget(
            [weak](Control& sender) {
                if (auto self = std::static_pointer_cast<FIStudyModeViewController>(weak.lock()))
                    self->rateCard(sender);
            },
            ControlEventTouchUpInside);
        auto color = twColorFromHexString(std::string(kind.hexColor));
        // A color string that does not parse leaves the button's background as it was.
        if (color) button->setBackgroundColor(color->withAlphaComponent(kRatingButtonAlpha));
        button->setTitle(localized(kind.titleKey), ControlStateNormal);
        button->setTitleColor(Color::whiteColor(), ControlStateNormal);
    }
    // Keeps the ratings bar above the pages as they scroll.
    if (auto toolbar = bottomToolbar()) view()->bringSubviewToFront(toolbar.get());
    reloadData();
    // The session clock starts when the view loads; willShowLastPage measures the session from
    // here.
    studyStartTime_ = Date::now();
    studySessionDurationInSeconds_ = 0;
}

std::vector<std::shared_ptr<BarButtonItem>> FIStudyModeViewController::rightBarButtonItems() const {
    std::vector<std::shared_ptr<BarButtonItem>> items;
    if (studyOptionsItem_) items.push_back(studyOptionsItem_);
    // Edit is shown only when the screen may edit cards. willShowLastPage clears these items on
    // the summary page, and sessionSummaryStudyMore restores them.
    if (canEditCards_ && editCardItem_) items.push_back(editCardItem_);
    return items;
}

void FIStudyModeViewController::viewWillAppear(bool animated) {
    FIDoubleSidedPageViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        // The back swipe is switched off while studying and switched on again in
        // viewWillDisappear.
        navigation->interactivePopGestureRecognizer()->setEnabled(false);
        navigation->setToolbarHidden(true, false);
    }
    navigationItem().setRightBarButtonItems(rightBarButtonItems());
}

void FIStudyModeViewController::viewWillDisappear(bool animated) {
    FIDoubleSidedPageViewController::viewWillDisappear(animated);
    if (auto navigation = navigationController()) navigation->interactivePopGestureRecognizer()->setEnabled(true);
    // Only a session that rated at least one card tells listeners the document changed.
    if (didRateAtLeastOneCard_)
        NotificationCenter::defaultCenter().postNotificationName(FIDeckDocumentModifiedNotification,
                                                                 AnyObject(deckDocument_));
}

void FIStudyModeViewController::viewDidLayoutSubviews() {
    FIDoubleSidedPageViewController::viewDidLayoutSubviews();
    // Pages learn the bar's size after every layout through this notification.
    NotificationCenter::defaultCenter().postNotificationName(FICardPageViewController::kToolbarSizeChangedNotification,
                                                             AnyObject(bottomToolbar()));
}

void FIStudyModeViewController::didReceiveMemoryWarning() {
    FIDoubleSidedPageViewController::didReceiveMemoryWarning();
    URLCache::shared().removeAllCachedResponses();
}

void FIStudyModeViewController::prepareForSegue(StoryboardSegue& segue, const AnyObject& sender) {
    FIDoubleSidedPageViewController::prepareForSegue(segue, sender);
    // Only the options segue is configured. The sheet gets the current options and reports changes
    // back through studyOptionsChanged.
    if (segue.identifier() != kStudyOptionsSegue) return;
    auto sheet = std::dynamic_pointer_cast<FIStudyOptionsViewController>(segue.destinationViewController());
    if (!sheet) return;
    sheet->setDelegate(selfAs<FIStudyOptionsViewControllerDelegate>());
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    // Modal in presentation: the sheet cannot be swiped away and closes only through its own
    // controls.
    sheet->setModalInPresentation(true);
    sheet->setStudyOptions(studyOptions_);
}

// --- Pages ---

std::int64_t FIStudyModeViewController::numberOfPagesForDoubleSidedPageViewController(FIDoubleSidedPageViewController&) {
    // One page per card plus the summary page: 10 cards give 11 pages.
    return static_cast<std::int64_t>(actualStudyCards_.size()) + 1;
}

std::shared_ptr<FIStudySessionSummaryViewController> FIStudyModeViewController::makeSummaryForPage(
    FICardPageViewController& page) {
    // Any summary already embedded in the page is detached as a child first, so a recycled page
    // never holds two summaries.
    if (auto old = page.sessionSummaryViewController()) {
        old->willMoveToParentViewController(nullptr);
        if (old->viewIfLoaded()) old->viewIfLoaded()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    auto board = storyboard();
    // When the screen's storyboard lacks the summary scene, the scenes are registered and the
    // named storyboard is used instead.
    if (!board || !board->hasScene(FIStudySessionSummaryViewController::kSceneIdentifier)) {
        registerStoryboardScenes();
        board = Storyboard::storyboardWithName(kStoryboardName);
    }
    auto summary = board->instantiate<FIStudySessionSummaryViewController>(
        FIStudySessionSummaryViewController::kSceneIdentifier);
    summary->setDelegate(selfAs<FIStudySessionSummaryDelegate>());
    // The summary offers studying more only when cards remain after this batch.
    summary->setHasMoreCardsToStudy(hasOneMoreBatchToStudy());
    // The page embeds the summary into its own view's web view area.
    page.loadViewIfNeeded();
    page.configureForSessionSummaryWithViewController(summary);
    // Remembered as the current summary, which willShowLastPage fills in with the title and
    // result.
    studySessionSummary_ = summary;
    return summary;
}

std::shared_ptr<ViewController> FIStudyModeViewController::doubleSidedPageViewControllerViewControllerForPageNumber(
    FIDoubleSidedPageViewController&, std::int64_t pageNumber) {
    // Page numbers outside 0 … card count get no controller.
    if (pageNumber < 0 || pageNumber > static_cast<std::int64_t>(actualStudyCards_.size())) return nullptr;
    if (isSessionSummaryPageNumber(pageNumber)) {
        auto page = FICardPageViewController::create(nullptr, bottomToolbar());
        page->setIsSessionSummary(true);
        makeSummaryForPage(*page);
        return page;
    }
    auto page = FICardPageViewController::create(actualStudyCards_[static_cast<std::size_t>(pageNumber)],
                                                 bottomToolbar());
    page->setDelegate(selfAs<FICardPageViewControllerDelegate>());
    return page;
}

void FIStudyModeViewController::doubleSidedPageViewControllerPrepareRecycledViewController(
    FIDoubleSidedPageViewController&, const std::shared_ptr<ViewController>& controller, std::int64_t pageNumber) {
    auto page = std::dynamic_pointer_cast<FICardPageViewController>(controller);
    if (!page || pageNumber < 0 || pageNumber > static_cast<std::int64_t>(actualStudyCards_.size())) return;
    if (isSessionSummaryPageNumber(pageNumber)) {
        // A recycled card page that becomes the summary page drops its card first.
        page->setCard(nullptr);
        page->setIsSessionSummary(true);
        makeSummaryForPage(*page);
        return;
    }
    page->setCard(actualStudyCards_[static_cast<std::size_t>(pageNumber)]);
    page->setDelegate(selfAs<FICardPageViewControllerDelegate>());
}

void FIStudyModeViewController::doubleSidedPageViewControllerDidRecycleViewController(
    FIDoubleSidedPageViewController&, const std::shared_ptr<ViewController>& controller) {
    // Recycled pages let go of their cards until they are reused.
    if (auto page = std::dynamic_pointer_cast<FICardPageViewController>(controller)) page->setCard(nullptr);
}

void FIStudyModeViewController::pageViewControllerWantsPreviousPage(FICardPageViewController&) {
    scrollToPreviousPage();
}

void FIStudyModeViewController::pageViewControllerWantsNextPage(FICardPageViewController&) {
    scrollToNextPage();
}

// --- Rating ---

void FIStudyModeViewController::rateCard(View& sender) {
    std::int64_t rating = 0;
    // Tags map to ratings: Easy (tag 1) rates 1, Unsure (tag 2) rates 3, and Hard (tag 3) rates 2.
    // Any other tag is logged and rates nothing.
    switch (sender.tag()) {
        case 1: rating = 1; break;
        case 2: rating = 3; break;
        case 3: rating = 2; break;
        default:
            TWLogWarning("Unexpected rating button tag: %ld. Won't rate card.", static_cast<long>(sender.tag()));
            return;
    }
    const std::int64_t page = currentPageNumber();
    // The summary page has no card to rate.
    if (page < 0 || page >= static_cast<std::int64_t>(actualStudyCards_.size())) return;
    // Keeps the screen alive for the rest of this call.
    auto keep = shared_from_this();
    auto card = actualStudyCards_[static_cast<std::size_t>(page)];
    const std::string identifier = identifierForCard(*card);
    identifiersOfCardsRated_.insert(identifier);
    // Only an Easy rating counts the card as memorized; the sets hold each identifier once, so
    // rating the same card again does not count it twice.
    if (rating == 1) identifiersOfCardsMemorized_.insert(identifier);
    setUserInteractionEnabled(false);
    didRateAtLeastOneCard_ = true;
    card->updateLeitnerRating(rating);
    if (auto delegate = deckChangeDelegate()) delegate->didChangeStudyStatisticsForCard(card, true);
    TWLogDebug("Page: %ld: Rating changed to %ld for card: %@", static_cast<long>(page), static_cast<long>(rating),
               card->top().value_or(""));
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The buttons come back on only after the page move finishes.
    updatePositionBasedOnRatingForCardAtIndex(page, [weak] {
        if (auto self = std::static_pointer_cast<FIStudyModeViewController>(weak.lock()))
            self->setUserInteractionEnabled(true);
    });
}

void FIStudyModeViewController::updatePositionBasedOnRatingForCardAtIndex(std::int64_t index,
                                                                           std::function<void()> completion) {
    const auto count = static_cast<std::int64_t>(actualStudyCards_.size());
    // The last card simply turns to the summary page.
    if (index == count - 1) {
        nextPageAnimated(true, std::move(completion));
        return;
    }
    auto card = actualStudyCards_[static_cast<std::size_t>(index)];
    const auto stats = card->studyStats();
    // A card without stats counts as result 0. Results 2 (Hard) and 3 (Unsure) move the card back
    // by their requeue offsets; any other result moves on to the next page.
    const std::int64_t result = stats ? stats->mostRecentResult() : 0;
    std::int64_t offset = 0;
    if (result == 2) offset = kHardRequeueOffset;
    if (result == 3) offset = kUnsureRequeueOffset;
    if (offset == 0) {
        nextPageAnimated(true, std::move(completion));
        return;
    }
    actualStudyCards_.erase(actualStudyCards_.begin() + index);
    // The card is taken out and put back offset places later, but never past the last card slot:
    // with 10 cards, a card at 7 and an offset of 5 goes to min(9, 12) = 9, just before the
    // summary page. After the removal, the card now at the old index is the next one, which takes
    // the current page's place.
    const std::int64_t target = std::min(count - 1, index + offset);
    actualStudyCards_.insert(actualStudyCards_.begin() + target, card);
    moveCurrentPageToPageNumber(target, std::move(completion));
}

// --- Summary ---

std::string FIStudyModeViewController::sharableSessionSummaryWithCardsMemorized(std::int64_t memorized,
                                                                               std::int64_t seconds) {
    // The spelled-out numbers are a space-separated localized list indexed by count; counts
    // outside that list are written in digits.
    const auto numbers = componentsSeparatedByString(localized("StudyModeNumbers"), " ");
    const std::string number = memorized >= 0 && memorized < static_cast<std::int64_t>(numbers.size())
                                   ? numbers[static_cast<std::size_t>(memorized)]
                                   : stringWithFormat("%ld", static_cast<long>(memorized));
    const std::string duration = durationText(seconds);
    if (memorized > 0)
        return stringWithFormat(
            localized("StudyModeResultSummaryFormat"), number,
            localized(memorized == 1 ? "StudyModeResultCardSingular" : "StudyModeResultCardPlural"), duration);
    // With nothing memorized, the result text carries only the duration.
    return stringWithFormat(localized("StudyModeResultNothingLearnedFormat"), duration);
}

std::string FIStudyModeViewController::sharableSessionSummary() const {
    return sharableSessionSummaryWithCardsMemorized(static_cast<std::int64_t>(identifiersOfCardsMemorized_.size()),
                                                    studySessionDurationInSeconds_);
}

std::string FIStudyModeViewController::sessionSummaryTitle() const {
    const auto memorized = identifiersOfCardsMemorized_.size();
    // Level 0 for none memorized, 1 for one to four, and 2 for five or more; a missing level or an
    // empty list gives an empty title.
    const std::size_t level = memorized == 0 ? 0 : memorized < 5 ? 1 : 2;
    if (level >= cheerSlogans_.size()) return {};
    return twRandomObject(cheerSlogans_[level]).value_or(std::string());
}

void FIStudyModeViewController::willShowLastPage() {
    // The summary page drops the Options and Edit items.
    navigationItem().setRightBarButtonItems({}, true);
    const double elapsed = Date::now().timeIntervalSinceDate(studyStartTime_);
    // The elapsed time is rounded to whole seconds, made non-negative and kept at 1 or more: 0.4 s
    // reports 1 second.
    studySessionDurationInSeconds_ = std::max<std::int64_t>(1, std::llabs(std::llround(elapsed)));
    if (auto summary = studySessionSummaryViewController())
        summary->updateSummaryTitle(sessionSummaryTitle(), sharableSessionSummary());
}

void FIStudyModeViewController::sessionSummaryStudyMore() {
    auto keep = shared_from_this();
    // Moves past the batch just finished. Once that passes the end, the whole list starts over,
    // freshly prepared (and reshuffled if shuffling is on), with the clock and the rated and
    // memorized sets reset.
    currentBatchStartIndex_ += static_cast<std::int64_t>(actualStudyCards_.size());
    if (currentBatchStartIndex_ >= numberOfCardsPreparedForStudy()) {
        studyStartTime_ = Date::now();
        identifiersOfCardsRated_.clear();
        identifiersOfCardsMemorized_.clear();
        currentBatchStartIndex_ = 0;
        prepareActualCards(preparedStudyList_.givenCards());
    }
    assignNextBatch();
    navigationItem().setRightBarButtonItems(rightBarButtonItems());
    reloadData();
    if (auto toolbar = bottomToolbar()) {
        toolbar->setHidden(false);
        View::animate(kToolbarReturnDuration, [&] {
            const double height = toolbar->superview() ? toolbar->superview()->bounds().size.height : 0;
            Point center = toolbar->center();
            // The bar is shown again and animated back so that its bottom meets the container's
            // bottom: in an 844-point view, a 60-point bar is centered at 814.
            center.y = height - std::round(toolbar->bounds().size.height / 2);
            toolbar->setCenter(center);
        });
    }
}

void FIStudyModeViewController::sessionSummaryShareResult(const std::shared_ptr<BarButtonItem>& item) {
    const std::string title = deckDocument_ ? deckDocument_->deckTitle() : std::string();
    // The shared text is the deck title, a colon, and the session summary.
    const std::string text = stringWithFormat("%@: %@", title, sharableSessionSummary());
    auto sheet = std::make_shared<ActivityViewController>(std::vector<Value>{Value(text)});
    // Copying is what this machine's share sheet can do with the text, so it
    // stays offered; printing does not suit a result.
    sheet->setExcludedActivityTypes({ActivityType::kPrint});
    // When presented as a popover, the sheet anchors to the tapped item.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(item);
    presentViewController(sheet, true);
}

// --- Options ---

void FIStudyModeViewController::studyOptionsChanged(const FIStudyOptions& options) {
    // Unchanged options leave the session as it is.
    if (options == studyOptions_) return;
    TWLogDebug("Study options changed");
    // Any change restarts from the first batch.
    currentBatchStartIndex_ = 0;
    if (options.studyDirection() != studyOptions_.studyDirection()) {
        // A new direction ends as-is ordering and is stored as the deck's preferred direction.
        useCardsAsIs_ = false;
        if (deckDocument_) deckDocument_->updatePreferredStudyDirection(options.studyDirection());
    }
    if (options.shuffleCards() != studyOptions_.shuffleCards()) {
        // Shuffle is stored in the document settings only for flashcards documents; user defaults
        // get it through saveStudyOptions.
        if (auto flashcards = std::dynamic_pointer_cast<FIFlashcardsDocument>(deckDocument_)) {
            flashcards->userDocumentSettings()->setBoolSetting(options.shuffleCards(), kShuffleCardsSetting);
            flashcards->didUpdateUserDocumentSettings();
        }
    }
    studyOptions_ = options;
    studyBatchSize_ = options.numberOfCardsPerSession();
    // Re-prepares the originally given cards with the new options.
    prepareActualCards(preparedStudyList_.givenCards());
    assignNextBatch();
    if (isViewLoaded()) reloadData();
    saveStudyOptions();
}

// Only shuffle and batch size go to user defaults; the direction is kept in the deck.
void FIStudyModeViewController::saveStudyOptions() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(studyOptions_.shuffleCards(), kShuffleCardsUserDefault);
    defaults.setInteger(studyOptions_.numberOfCardsPerSession(), kCardsPerSessionUserDefault);
    defaults.synchronize();
}

// --- Editing and leaving ---

void FIStudyModeViewController::editInline() {
    auto page = std::dynamic_pointer_cast<FICardPageViewController>(currentPageViewController());
    // There is nothing to edit on the summary page, without a card, or without an editing bridge.
    if (!page || !page->card() || !editingBridge_) return;
    std::weak_ptr<FICardPageViewController> weakPage = page;
    // Once the editor finishes, the page reloads its card if the page still exists.
    editingBridge_->showEditorForCard(originalOf(page->card()),
                                      std::static_pointer_cast<FIStudyModeViewController>(shared_from_this()),
                                      [weakPage] {
                                          if (auto shown = weakPage.lock()) shown->reloadCard();
                                      });
}

void FIStudyModeViewController::doneStudying() {
    // The window and the memorized count are read before dismissal starts. The rating prompt comes
    // only after kMemorizedCardsForReview or more cards were memorized.
    Window* window = isViewLoaded() ? view()->window() : nullptr;
    const auto memorized = static_cast<std::int64_t>(identifiersOfCardsMemorized_.size());
    dismissViewController(true);
    if (memorized >= kMemorizedCardsForReview) RateAppHelper::askToRateAppIfPossibleWithScene(window);
}

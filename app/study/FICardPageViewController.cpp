/*
 * Shows one study card across a page twice the screen's width: the question in a web view on the
 * left half and the answer in one on the right, with a divider between them. loadHTML fills the
 * bundled "card-side.html" template for each side and keeps that side hidden until its bridge
 * calls js_leftCardSideReady or js_rightCardSideReady. Taps on either side go to the delegate as
 * previous or next page requests. The ratings bar's size notification keeps both web views' bottom
 * constraints in step with the bar. When a summary controller is embedded, it covers the left half
 * and setIsSessionSummary restyles the page. Before the view loads, setCard only stores the card,
 * because the null web views make loadHTML return at once.
 */
#include "app/study/FICardPageViewController.h"

#include "app/study/PageTemplate.h"

#include <atomic>
#include <cstdio>

#include "app/views/CardAttachmentURLSchemeHandler.h"
#include "app/views/FILineView.h"
#include "app/views/SafeAreaLayoutHelper.h"
#include "model/FCCard.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/TransitionCoordinator.h"

namespace {

// Process-wide count of font measurements reported by page scripts. It is atomic because any page
// can report, and totalFontMeasurements reads it.
std::atomic<long> fontMeasurements{0};

// Formats a point value with no decimals for the page template, rounding to the nearest whole
// number: 44.3 gives "44" and 47.7 gives "48".
std::string wholePoints(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.f", value);
    return text;
}

// Builds an Equal constraint that ties one attribute of the view to the same attribute of the
// superview, scaled by the multiplier and shifted by the constant. A multiplier of 0.5 on Width
// makes a view half as wide as its superview.
std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<View>& view, LayoutAttribute attribute,
                                      const std::shared_ptr<View>& superview, double multiplier = 1,
                                      double constant = 0) {
    return LayoutConstraint::constraintWithItem(view, attribute, LayoutRelation::Equal, superview, attribute,
                                                multiplier, constant);
}

}  // namespace

std::string fillPageTemplate(const std::string& templateText, const std::map<std::string, std::string>& values) {
    std::vector<std::pair<std::string, std::string>> replacements;
    replacements.reserve(values.size());
    // Each key is wrapped in the template's delimiters, so {"SIDE", "left"} becomes the
    // replacement of "@@SIDE@@" with "left".
    for (const auto& [name, value] : values) replacements.emplace_back("@@" + name + "@@", value);
    return fillTemplatePlaceholders(templateText, replacements);
}

std::shared_ptr<FICardPageViewController> FICardPageViewController::create(
    std::shared_ptr<FCStudyCard> card, const std::shared_ptr<View>& ratingsButtonsBar) {
    auto page = std::make_shared<FICardPageViewController>();
    // The bar is held weakly, so the page never keeps it alive. If the bar is gone by the time
    // viewDidLoad runs, no size observer is added and updateBottomConstants falls back to
    // kBottomWithoutBar.
    page->ratingsButtonsBar_ = ratingsButtonsBar;
    page->setCard(std::move(card));
    return page;
}

// Removes the block observer registered in viewDidLoad, which was keyed by this object.
FICardPageViewController::~FICardPageViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

long FICardPageViewController::totalFontMeasurements() {
    return fontMeasurements.load();
}

// Storing the card and reloading also clears any embedded session summary (see reloadCard).
void FICardPageViewController::setCard(std::shared_ptr<FCStudyCard> card) {
    card_ = std::move(card);
    reloadCard();
}

std::shared_ptr<WebView> FICardPageViewController::makeWebViewWithFrame(const Rect& frame) {
    WebViewConfiguration configuration;
    // Card HTML can load resources through the "card-attachment" scheme, which the attachment
    // handler serves.
    configuration.setURLSchemeHandler(std::make_shared<CardAttachmentURLSchemeHandler>(), "card-attachment");
    return WebView::create(frame, configuration);
}

void FICardPageViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const auto& pageView = view();
    const Rect bounds = pageView->bounds();
    const double w = bounds.size.width, h = bounds.size.height;
    Rect frame = pageView->frame();
    // The page is made twice as wide as the bounds it loaded with, one screen width for each side.
    // With w = 375 the page becomes 750 wide.
    frame.size.width = 2 * w;
    pageView->setFrame(frame);

    // Centred on the doubled width: 750 / 2 − 2 = 373, 4 points wide, the full height.
    divider_ = std::make_shared<FILineView>(Rect(pageView->bounds().size.width / 2 - 2, 0, 4, h));
    divider_->setTag(kDividerTag);
    pageView->addSubview(divider_);

    pageView->setBackgroundColor(Color::whiteColor());
    Layer& layer = pageView->layer();
    layer.setShadowColor(Color::blackColor());
    layer.setShadowOffset({0, 0});
    layer.setShadowRadius(4.0);
    layer.setShadowOpacity(0.4);
    layer.setCornerRadius(0);
    layer.setMasksToBounds(false);

    // An aliasing shared_ptr that shares this controller's ownership but points at its
    // bridge-delegate base, so the bridges can hold the delegate without a separate object.
    std::shared_ptr<StudyModeWebViewBridgeDelegate> self(shared_from_this(), this);
    leftWebView_ = makeWebViewWithFrame(Rect(0, 0, w, h));
    rightWebView_ = makeWebViewWithFrame(Rect(w, 0, w, h));
    for (auto* webView : {&leftWebView_, &rightWebView_}) {
        (*webView)->layer().setCornerRadius(0);
        (*webView)->setOpaque(false);
        (*webView)->setBackgroundColor(Color::clearColor());
        pageView->addSubview(*webView);
    }
    leftWebViewBridge_ = StudyModeWebViewBridge::create(leftWebView_);
    leftWebViewBridge_->setDelegate(self);
    rightWebViewBridge_ = StudyModeWebViewBridge::create(rightWebView_);
    rightWebViewBridge_->setDelegate(self);

    // Loads each side now that the web views exist. A missing card gives std::nullopt, which loads
    // the empty page.
    loadHTML(card_ ? card_->top() : std::nullopt, true);
    loadHTML(card_ ? card_->bottom() : std::nullopt, false);

    // Autoresizing is turned off so the frames set above give way to the constraints below.
    for (auto* webView : {&leftWebView_, &rightWebView_})
        (*webView)->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The bottom constraints are kept in fields because updateBottomConstants later changes their
    // constants to the ratings bar's height.
    leftBottomConstraint_ = pin(leftWebView_, LayoutAttribute::Bottom, pageView);
    rightBottomConstraint_ = pin(rightWebView_, LayoutAttribute::Bottom, pageView);
    LayoutConstraint::activateConstraints({
        pin(leftWebView_, LayoutAttribute::Left, pageView),
        pin(leftWebView_, LayoutAttribute::Top, pageView),
        pin(leftWebView_, LayoutAttribute::Width, pageView, 0.5),
        leftBottomConstraint_,
        pin(rightWebView_, LayoutAttribute::Right, pageView),
        pin(rightWebView_, LayoutAttribute::Top, pageView),
        pin(rightWebView_, LayoutAttribute::Width, pageView, 0.5),
        rightBottomConstraint_,
    });
    // Sets the bottom constants right after activation so the web views stop above the bar from
    // the first layout.
    updateBottomConstants();

    std::shared_ptr<GestureRecognizerDelegate> recognizerDelegate(shared_from_this(), this);
    // The recognizer targets and the notification block capture this controller weakly, so these
    // callbacks keep no reference cycle with it.
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (auto* webView : {&leftWebView_, &rightWebView_}) {
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addTarget([weak](GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<FICardPageViewController>(weak.lock()))
                self->didTapToChangePage(recognizer);
        });
        tap->setDelegate(recognizerDelegate);
        (*webView)->addGestureRecognizer(tap);
    }
    // A side is read as the control a tap on it is: the question turns to
    // its answer, the answer to the next card.
    leftWebView_->setAccessibilityLabel(Bundle::main().localizedString("Show Answer", "Show Answer"));
    rightWebView_->setAccessibilityLabel(Bundle::main().localizedString("Next Card", "Next Card"));
    // Both sides are marked as buttons to match the tap handling below.
    for (auto* webView : {&leftWebView_, &rightWebView_}) (*webView)->setAccessibilityTraits(AccessibilityTraitButton);

    if (auto bar = ratingsButtonsBar_.lock()) {
        NotificationCenter::defaultCenter().addObserver(
            this, std::string(kToolbarSizeChangedNotification), AnyObject(bar), [weak](const Notification&) {
                if (auto self = std::static_pointer_cast<FICardPageViewController>(weak.lock()))
                    self->updateBottomConstants();
            });
    }
}

void FICardPageViewController::updateBottomConstants() {
    auto bar = ratingsButtonsBar_.lock();
    // The web views end above the bar: a bar 83 points tall gives a constant of −83, and with no
    // bar the constant is −44.
    const double bottom = -(bar ? bar->bounds().size.height : kBottomWithoutBar);
    if (leftBottomConstraint_) leftBottomConstraint_->setConstant(bottom);
    if (rightBottomConstraint_) rightBottomConstraint_->setConstant(bottom);
}

// Does nothing until viewDidLoad has made the web views. The side's web view is hidden here and
// shown again only when its script reports ready.
void FICardPageViewController::loadHTML(const std::optional<std::string>& html, bool intoLeftWebView) {
    const auto& webView = intoLeftWebView ? leftWebView_ : rightWebView_;
    if (!webView) return;
    auto path = Bundle::main().pathForResource("card-side", "html");
    std::optional<URL> baseURL;
    // The base URL is the template's folder, so relative references in the page resolve next to
    // "card-side.html".
    if (path) baseURL = URL::fileURLWithPath(stringByDeletingLastPathComponent(*path), true);
    std::string page = "<html></html>";
    std::map<std::string, std::string> values;
    // With no HTML for this side, the page stays "<html></html>" and only the margin placeholders
    // are offered. If the template resource is missing or unreadable while HTML is given, the
    // template is empty and nothing is substituted.
    if (html) {
        auto data = path ? FileManager::defaultManager().contentsAtPath(*path) : std::nullopt;
        page = data ? std::string(data->begin(), data->end()) : std::string();
        values["CONTENT"] = *html;
        values["SIDE"] = intoLeftWebView ? "left" : "right";
    }
    // The margins are the key window's current safe-area insets. This is why
    // viewWillTransitionToSize reloads the web views.
    const EdgeInsets safe = SafeAreaLayoutHelper::compatibleSafeAreaInsetsForKeyWindow();
    values["LEFTMARGIN"] = wholePoints(safe.left);
    values["RIGHTMARGIN"] = wholePoints(safe.right);
    page = fillPageTemplate(page, values);
    // Clears any content inset left over from the previous page before the new one loads.
    webView->scrollView()->setContentInset({});
    webView->setHidden(true);
    webView->loadHTMLString(page, baseURL);
}

void FICardPageViewController::reloadCard() {
    if (card_) {
        // Only a page that now has a card gives up its embedded summary: the summary's left web
        // view is unhidden, then the child is detached in the order willMove, remove view,
        // removeFromParent.
        if (auto summary = sessionSummary_.lock()) {
            if (leftWebView_) leftWebView_->setHidden(false);
            summary->willMoveToParentViewController(nullptr);
            if (summary->viewIfLoaded()) summary->viewIfLoaded()->removeFromSuperview();
            summary->removeFromParentViewController();
            sessionSummary_.reset();
        }
    }
    setIsSessionSummary(false);
    // Both sides are hidden and reloaded without animation, so the old card never fades into the
    // new one.
    View::performWithoutAnimation([&] {
        if (leftWebView_) leftWebView_->setHidden(true);
        if (rightWebView_) rightWebView_->setHidden(true);
        loadHTML(card_ ? card_->top() : std::nullopt, true);
        loadHTML(card_ ? card_->bottom() : std::nullopt, false);
    });
}

// Reloads both sides without hiding them first or touching the summary, as for a size change.
void FICardPageViewController::reloadWebViews() {
    loadHTML(card_ ? card_->top() : std::nullopt, true);
    loadHTML(card_ ? card_->bottom() : std::nullopt, false);
}

void FICardPageViewController::setIsSessionSummary(bool isSessionSummary) {
    isSessionSummary_ = isSessionSummary;
    // Before the view loads, only the flag is stored, because the styling methods use the divider
    // and the left web view, which exist only after viewDidLoad.
    if (!isViewLoaded()) return;
    if (isSessionSummary)
        styleForSessionSummary();
    else
        styleForRegularCard();
}

// Restores the look viewDidLoad gives a card page: divider shown, white page with a radius-4
// shadow, and a transparent, square, unshadowed left web view.
void FICardPageViewController::styleForRegularCard() {
    divider_->setHidden(false);
    view()->setBackgroundColor(Color::whiteColor());
    view()->layer().setShadowRadius(4.0);
    leftWebView_->layer().setCornerRadius(0);
    leftWebView_->layer().setShadowRadius(0);
    leftWebView_->setClipsToBounds(true);
    leftWebView_->setOpaque(false);
    leftWebView_->setBackgroundColor(Color::clearColor());
}

// The page itself turns transparent and unshadowed, while the left web view becomes a white,
// rounded card with a 0.8 shadow behind the summary.
void FICardPageViewController::styleForSessionSummary() {
    divider_->setHidden(true);
    view()->setBackgroundColor(Color::clearColor());
    view()->layer().setShadowRadius(0);
    leftWebView_->setHidden(false);
    leftWebView_->setOpaque(true);
    leftWebView_->setBackgroundColor(Color::whiteColor());
    leftWebView_->layer().setCornerRadius(5.0);
    leftWebView_->setClipsToBounds(true);
    Layer& layer = leftWebView_->layer();
    layer.setShadowColor(Color::blackColor());
    layer.setShadowOffset({0, 0});
    layer.setShadowRadius(4.0);
    layer.setShadowOpacity(0.8);
}

void FICardPageViewController::configureForSessionSummaryWithViewController(
    const std::shared_ptr<ViewController>& summary) {
    // Follows the containment order: addChild, add the child's view, then
    // didMoveToParentViewController.
    addChildViewController(summary);
    const auto& pageView = view();  // loads the page, and with it the web views
    // The summary covers the left half, so the question's web view under it is hidden.
    leftWebView_->setHidden(true);
    const auto& summaryView = summary->view();
    summaryView->setFrame(Rect(0, 0, pageView->bounds().size.width / 2, pageView->bounds().size.height));
    summaryView->setTranslatesAutoresizingMaskIntoConstraints(false);
    pageView->addSubview(summaryView);
    LayoutConstraint::activateConstraints({
        pin(summaryView, LayoutAttribute::Left, pageView),
        pin(summaryView, LayoutAttribute::Top, pageView),
        pin(summaryView, LayoutAttribute::Bottom, pageView),
        pin(summaryView, LayoutAttribute::Width, pageView, 0.5),
        pin(summaryView, LayoutAttribute::Height, pageView),
    });
    // Stored weakly, so the summary lives only while it remains this controller's child.
    summary->didMoveToParentViewController(this);
    sessionSummary_ = summary;
}

void FICardPageViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto summary = sessionSummary_.lock();
    if (!summary || !summary->isViewLoaded()) return;
    const Rect page = view()->bounds();
    const Rect half(0, 0, page.size.width / 2, page.size.height);
    // Resets the frame only when it differs, so an unchanged layout causes no extra frame change.
    if (summary->view()->frame() != half) summary->view()->setFrame(half);
}

// Called for every inset change from the pager: the bottom constraints follow the bar, and the web
// views keep a zero explicit inset, adjusting only along their scrollable axes.
void FICardPageViewController::applyInsets() {
    updateBottomConstants();
    for (auto* webView : {&leftWebView_, &rightWebView_}) {
        if (!*webView) continue;
        (*webView)->scrollView()->setContentInsetAdjustmentBehavior(
            ScrollViewContentInsetAdjustmentBehavior::ScrollableAxes);
        (*webView)->scrollView()->setContentInset({});
    }
}

void FICardPageViewController::scrollViewContentInsetDidChange(const EdgeInsets&) {
    applyInsets();
}

void FICardPageViewController::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Re-applies the insets half a second after a trait change. The weak capture lets a page that
    // is gone by then be skipped.
    DispatchQueue::main().asyncAfter(0.5, [weak] {
        if (auto self = std::static_pointer_cast<FICardPageViewController>(weak.lock())) self->applyInsets();
    });
}

void FICardPageViewController::viewWillTransitionToSize(
    Size size, const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The web views reload during the size transition, so the margin placeholders get the new
    // safe-area insets.
    coordinator->animateAlongsideTransition({}, [weak] {
        if (auto self = std::static_pointer_cast<FICardPageViewController>(weak.lock())) self->reloadWebViews();
    });
}

void FICardPageViewController::didTapToChangePage(GestureRecognizer& recognizer) {
    auto delegate = delegate_.lock();
    // Acts only on finished taps, and only while a delegate is alive.
    if (!delegate || recognizer.state() != GestureRecognizerState::Ended) return;
    View* webView = recognizer.view();
    if (!webView) return;
    const Point location = recognizer.locationInView(webView);
    // Keeps this page alive through the delegate call, which may recycle or release it.
    auto keep = shared_from_this();
    // The half is judged within the tapped web view: on a 375-wide side, x = 200 asks for the next
    // page and x = 100 for the previous one.
    if (location.x >= webView->bounds().size.width / 2)
        delegate->pageViewControllerWantsNextPage(*this);
    else
        delegate->pageViewControllerWantsPreviousPage(*this);
}

// Scripts call this once the left side has rendered. This is what ends the hiding done in
// loadHTML.
void FICardPageViewController::js_leftCardSideReady() {
    if (leftWebView_) leftWebView_->setHidden(false);
}

void FICardPageViewController::js_rightCardSideReady() {
    if (rightWebView_) rightWebView_->setHidden(false);
}

// Zooming only logs the image URL here.
void FICardPageViewController::js_zoomIntoImage(const std::string& imageURL) {
    TWLogDebug("Zooming into %@", imageURL);
}

void FICardPageViewController::js_log(const std::string& message) {
    TWLogInfo("JS log: %@", message);
}

void FICardPageViewController::js_measuredFontSize() {
    // Counts the report before logging the new total.
    const long total = ++fontMeasurements;
    TWLogWarning("Total font measurements: %ld", total);
}

/*
 * Shows one of four presentation modes: a deck overview embedded as a child controller (the
 * cover), a card from a card list in a web-based editor (editable or read-only), a single card
 * edited modally, or a blank page. Each show entry point first stores the list presenter, the
 * deck-change delegate and the preview flag through takeSetUp. It then swaps the mode through
 * setPresentationMode, which removes or embeds the cover, recolors the web view and rebuilds the
 * title, toolbar and right bar items. If the view is loaded, the page reloads at once. Otherwise
 * didUpdateEditor_ stays false, so viewWillAppear reloads it later. viewDidLoad builds the
 * JavaScript bridge, the bar items and the formatting toolbar. A dimming overlay can cover the
 * page while the list edits, and both bar builders take its presence as an argument.
 */
#include "app/cards/EditStudyCardViewController.h"

#include "app/cards/CardListPresenter.h"
#include "app/cards/FCEditor.h"
#include "app/library/DeckOverviewViewController.h"
#include "app/study/DeckChangeDelegate.h"
#include "app/views/BarItemImages.h"
#include "app/views/ButtonTypes.h"
#include "app/views/CardAttachmentURLSchemeHandler.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCCard.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/input/Keyboard.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "umbrella/EditorWebView.h"
#include "umbrella/NotificationObservingCancellationToken.h"
#include "umbrella/WebViewJavaScriptBridge.h"

namespace {

// Looks the key up in the main bundle's Localizable table, with the English text given as the
// default.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

// The study screen's bridge makes the editor from this storyboard.
const bool kSceneRegistered =
    (Storyboard::extendStoryboard(EditStudyCardViewController::kStoryboardName, "CardEditor",
                                  [](Storyboard& storyboard) {
                                      // Adds the scene only when the storyboard lacks it, so
                                      // running the extension more than once never registers the
                                      // identifier twice. The comma expression makes
                                      // kSceneRegistered true, and the constructor touches it so
                                      // the registration is kept.
                                      if (!storyboard.hasScene(EditStudyCardViewController::kSceneIdentifier))
                                          storyboard.addScene<EditStudyCardViewController>(
                                              EditStudyCardViewController::kSceneIdentifier);
                                  }),
     true);

// Whether the card list's mode has a list that takes new cards: the top
// level of a current-format deck, or a topic.
bool modeAllowsAdding(const CardListPresenter& presenter) {
    // Returns false when the presenter has no mode. Example: a topic mode with a topic card gives
    // true; a top-level list of a document that is not an FIFlashcardsDocument gives false.
    const auto& mode = presenter.presentationMode();
    if (!mode) return false;
    const ::PresentationMode* base = &*mode;
    // While a list's title is being edited, the decision falls to the mode that editing began
    // from. That mode may be null, which the next line turns into false.
    if (base->is(::PresentationMode::Tag::editingTitle)) base = base->originalPresentationMode();
    if (!base) return false;
    switch (base->tag()) {
        case ::PresentationMode::Tag::topLevelCards: {
            // Only a flashcards document that has a deck takes new top-level cards. A failed cast
            // or a missing deck both give false.
            auto document = std::dynamic_pointer_cast<FIFlashcardsDocument>(base->document());
            return document && document->deck();
        }
        case ::PresentationMode::Tag::topic:
            return base->topicCard() != nullptr;
        default:
            return false;
    }
}

// Maps the controller's kinds onto the button-layout enum one to one. blank breaks out of the
// switch and reaches the final return, as does any value outside the listed kinds.
EditCardPresentationMode buttonMode(EditStudyCardViewController::PresentationMode::Kind kind) {
    using Kind = EditStudyCardViewController::PresentationMode::Kind;
    switch (kind) {
        case Kind::coverCard:
            return EditCardPresentationMode::coverCard;
        case Kind::cardEditor:
            return EditCardPresentationMode::cardEditor;
        case Kind::singleCardModalEditor:
            return EditCardPresentationMode::singleCardModalEditor;
        case Kind::blank:
            break;
    }
    return EditCardPresentationMode::blank;
}

}  // namespace

// --- PresentationMode ---

EditStudyCardViewController::PresentationMode EditStudyCardViewController::PresentationMode::coverCard(
    std::shared_ptr<DeckOverviewViewController> deckOverview, std::string title, std::string subtitle,
    std::shared_ptr<DocumentItemDetails> details) {
    // Every factory starts from a default-constructed mode and stores one alternative in value_.
    // The kind and the as* accessors are then read from whichever alternative is held.
    PresentationMode mode;
    mode.value_ = CoverCard{std::move(deckOverview), std::move(title), std::move(subtitle), std::move(details)};
    return mode;
}

EditStudyCardViewController::PresentationMode EditStudyCardViewController::PresentationMode::cardEditor(
    EditModeModel model) {
    PresentationMode mode;
    mode.value_ = std::move(model);
    return mode;
}

// Convenience overload that packs the loose fields into an EditModeModel and defers to the model
// form.
EditStudyCardViewController::PresentationMode EditStudyCardViewController::PresentationMode::cardEditor(
    std::shared_ptr<FCCard> card, std::int64_t index, bool isReadOnly, bool isSoloMode) {
    return cardEditor(EditModeModel{std::move(card), index, isReadOnly, isSoloMode});
}

EditStudyCardViewController::PresentationMode EditStudyCardViewController::PresentationMode::singleCardModalEditor(
    std::shared_ptr<FCCard> card, std::function<void()> completion) {
    PresentationMode mode;
    mode.value_ = SingleCardModalEditor{std::move(card), std::move(completion)};
    return mode;
}

// Only the card editor and the modal editor carry a card. Cover and blank give nullptr.
std::shared_ptr<FCCard> EditStudyCardViewController::PresentationMode::card() const {
    if (const auto* editing = asCardEditor()) return editing->card;
    if (const auto* modal = asSingleCardModalEditor()) return modal->card;
    return nullptr;
}

// A card editor is editable unless it was made read-only. The modal editor is always editable, and
// cover and blank never are.
bool EditStudyCardViewController::PresentationMode::isEditable() const {
    if (const auto* editing = asCardEditor()) return !editing->isReadOnly;
    return kind() == Kind::singleCardModalEditor;
}

// Text for log messages, such as the warning in doneEditingModally.
std::string EditStudyCardViewController::PresentationMode::name() const {
    switch (kind()) {
        case Kind::coverCard:
            return "coverCard";
        case Kind::cardEditor:
            return "cardEditor";
        case Kind::singleCardModalEditor:
            return "singleCardModalEditor";
        case Kind::blank:
            break;
    }
    return "blank";
}

// --- Creation ---

EditStudyCardViewController::EditStudyCardViewController() : editorToolbar_(std::make_unique<GlobalEditCardToolbar>()) {
    (void)kSceneRegistered;
    // Registers names that the bridge can call on this controller. Each lambda captures this
    // directly and forwards the argument array; pasteClean ignores it.
    exposeVoidMethod("handleEditorInputChanged:",
                     [this](const Value::Array& arguments) { handleEditorInputChanged(arguments); });
    exposeVoidMethod("updateFormattingButtons:",
                     [this](const Value::Array& arguments) { updateFormattingButtons(arguments); });
    exposeVoidMethod("pasteClean", [this](const Value::Array&) { pasteClean(); });
}

EditStudyCardViewController::~EditStudyCardViewController() {
    // Drops every default-center registration made for this object.
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<EditStudyCardViewController> EditStudyCardViewController::sharedSelf() {
    // Works only once the controller is held by a shared_ptr. Every weak self reference handed to
    // callbacks below comes from here.
    return std::static_pointer_cast<EditStudyCardViewController>(shared_from_this());
}

// Builds the page host. Data detectors are off, and card-attachment URLs go to
// CardAttachmentURLSchemeHandler. Being non-opaque on the system background lets the blank mode
// show that color, while card modes switch to white in setPresentationMode.
void EditStudyCardViewController::loadView() {
    WebViewConfiguration configuration;
    configuration.setDataDetectorTypes(WebViewConfiguration::DataDetectorNone);
    configuration.setURLSchemeHandler(std::make_shared<CardAttachmentURLSchemeHandler>(), "card-attachment");
    webView_ = EditorWebView::create(Rect(), configuration);
    webView_->setBackgroundColor(Color::systemBackgroundColor());
    webView_->scrollView()->setKeyboardDismissMode(ScrollViewKeyboardDismissMode::Interactive);
    webView_->setOpaque(false);
    setView(webView_);
}

void EditStudyCardViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Callbacks owned by the web view, bridge and bar items hold only this weak reference, so the
    // controller is not kept alive through them, and each callback returns early once it is gone.
    std::weak_ptr<EditStudyCardViewController> weakSelf = sharedSelf();
    bridge_ = WebViewJavaScriptBridge::create(
        webView_, false,
        [weakSelf] {
            TWLogDebug("Did load DOM content");
            auto self = weakSelf.lock();
            if (!self || !self->webView_) return;
            // Once the DOM has loaded, the page gets the input-listener script. Success or failure
            // is only logged.
            self->webView_->evaluateJavaScript(
                inputListenerScript(), [](const std::optional<Value>&, const std::optional<Error>& error) {
                    if (error)
                        TWLogWarning("Error adding input change listeners: %s", error->description().c_str());
                    else
                        TWLogDebug("Added input change listeners");
                });
        },
        [] {}, [](const std::string& line) { TWLogDebug("JS: %s", line.c_str()); },
        [](const std::string& line) { TWLogWarning("%s", line.c_str()); });
    // Connects the bridge to this controller under kHandlerName, the route by which the page
    // reaches the names exposed in the constructor.
    bridge_->addHandler(sharedSelf(), kHandlerName);
    // A page that lost what was typed into it shows the card as the deck has it.
    webView_->setWebContentProcessDidTerminateHandler([weakSelf](WebView&) {
        TWLogInfo("The editor's page ended; it shows the card again");
        // After the web content process ends, reloadEditor rebuilds the page from the card as
        // stored.
        if (auto self = weakSelf.lock()) self->reloadEditor();
    });

    // Wraps a member-like function into a bar-item handler that calls it only while the controller
    // is alive. The generic lambda accepts each lambda passed below.
    auto action = [weakSelf](auto member) {
        return [weakSelf, member](BarButtonItem& item) {
            if (auto self = weakSelf.lock()) member(*self, item);
        };
    };
    addCardBarItem_ = BarButtonItem::withSystemItem(
        BarButtonSystemItem::Add, action([](EditStudyCardViewController& self, BarButtonItem& item) {
            // The tapped item is passed on so the action sheet's popover can anchor to it.
            self.popUpNewCardOptions(std::static_pointer_cast<BarButtonItem>(item.shared_from_this()));
        }));
    nextBarItem_ = BarButtonItem::withImage(
        barItemImage("ChevronDownTemplate"), BarButtonItemStyle::Plain,
        action([](EditStudyCardViewController& self, BarButtonItem&) { self.showNextCard(nullptr); }));
    prevBarItem_ = BarButtonItem::withImage(
        barItemImage("ChevronUpTemplate"), BarButtonItemStyle::Plain,
        action([](EditStudyCardViewController& self, BarButtonItem&) { self.showPreviousCard(nullptr); }));
    addStudyCardBarItem_ = BarButtonItem::withImage(
        barItemImage("AddStudyCard"), BarButtonItemStyle::Plain,
        action([](EditStudyCardViewController& self, BarButtonItem&) { self.addNewStudyCard(nullptr); }));
    addTopicCardBarItem_ = BarButtonItem::withImage(
        barItemImage("AddTopicCard"), BarButtonItemStyle::Plain,
        action([](EditStudyCardViewController& self, BarButtonItem&) { self.addNewTopicCard(nullptr); }));
    // The pictures' items are read by what they do.
    nextBarItem_->setAccessibilityLabel(std::string("Next Card"));
    prevBarItem_->setAccessibilityLabel(std::string("Previous Card"));
    addStudyCardBarItem_->setAccessibilityLabel(Bundle::main().localizedString("AddCardAction", "Add Card"));
    addTopicCardBarItem_->setAccessibilityLabel(Bundle::main().localizedString("AddTopicAction", "Add Topic"));
    // The previous and next items exist only from here on. Earlier calls from setPresentationMode
    // skipped them through their null checks, so their enabled state is set now.
    updatePreviousNextButtons();

    // The toolbar holds its delegate weakly.
    editorToolbar_->setDelegate(std::weak_ptr<GlobalEditCardToolbarDelegate>(sharedSelf()));
    // The formatting toolbar rides above the keyboard. The input assistant's trailing groups are
    // emptied so no system buttons sit beside it.
    webView_->setAccessoryInputView(editorToolbar_->toolbar());
    webView_->inputAssistantItem().setTrailingBarButtonGroups({});
    makeOptionViews();
    connectColorPicker();

    // A cover chosen before the view existed is embedded now.
    if (const auto* cover = presentationMode_.asCoverCard())
        if (cover->deckOverview && !cover->deckOverview->parentViewController()) embedCover(cover->deckOverview);
}

// --- Set-up ---

void EditStudyCardViewController::takeSetUp(std::weak_ptr<CardListPresenter> presenter,
                                            std::weak_ptr<DeckChangeDelegate> delegate, bool isReadOnlyVersionPreview) {
    // Only weak references are kept: the controller never owns the list presenter or the delegate,
    // and list features turn off once they are gone.
    cardListPresenter_ = std::move(presenter);
    deckChangeDelegate_ = std::move(delegate);
    isReadOnlyVersionPreview_ = isReadOnlyVersionPreview;
}

// When the view is not loaded, nothing reloads here. The false didUpdateEditor_ set by
// setPresentationMode makes viewWillAppear do it.
void EditStudyCardViewController::reloadEditorIfLoaded() {
    if (!isViewLoaded()) return;
    reloadEditor();
    didUpdateEditor_ = true;
}

void EditStudyCardViewController::showCardEditor(std::int64_t index, bool isReadOnly, bool isSoloMode,
                                                 bool isReadOnlyVersionPreview,
                                                 std::weak_ptr<CardListPresenter> cardListPresenter,
                                                 std::weak_ptr<DeckChangeDelegate> deckChangeDelegate) {
    takeSetUp(std::move(cardListPresenter), std::move(deckChangeDelegate), isReadOnlyVersionPreview);
    auto presenter = cardListPresenter_.lock();
    // A dead presenter or an index with no card both fall back to the blank mode with a warning.
    auto card = presenter ? presenter->card(index) : nullptr;
    if (!card) {
        TWLogWarning("No card at index %ld of the card list; the editor shows nothing", static_cast<long>(index));
        setPresentationMode(PresentationMode::blank());
    } else {
        setPresentationMode(PresentationMode::cardEditor(std::move(card), index, isReadOnly, isSoloMode));
    }
    reloadEditorIfLoaded();
}

void EditStudyCardViewController::showBlank(std::weak_ptr<CardListPresenter> cardListPresenter,
                                            std::weak_ptr<DeckChangeDelegate> deckChangeDelegate,
                                            bool isReadOnlyVersionPreview) {
    takeSetUp(std::move(cardListPresenter), std::move(deckChangeDelegate), isReadOnlyVersionPreview);
    setPresentationMode(PresentationMode::blank());
    reloadEditorIfLoaded();
}

void EditStudyCardViewController::showDeckOverview(std::string title, std::string subtitle,
                                                   std::shared_ptr<DocumentItemDetails> details,
                                                   bool isReadOnlyVersionPreview,
                                                   std::weak_ptr<CardListPresenter> cardListPresenter,
                                                   std::weak_ptr<DeckChangeDelegate> deckChangeDelegate) {
    takeSetUp(std::move(cardListPresenter), std::move(deckChangeDelegate), isReadOnlyVersionPreview);
    // Uses this controller's storyboard when it holds the overview scene, and otherwise loads the
    // overview's own storyboard by name.
    auto board = storyboard();
    if (!board || !board->hasScene(DeckOverviewViewController::kSceneIdentifier))
        board = Storyboard::storyboardWithName(DeckOverviewViewController::kStoryboardName);
    auto overview = board->instantiate<DeckOverviewViewController>(DeckOverviewViewController::kSceneIdentifier);
    // Instantiation may yield null. The mode still becomes a cover, and the null checks in
    // embedCover's callers and in removeCoverChild skip the missing child. The editor page is not
    // reloaded, since the cover hides it.
    if (overview) overview->configure(title, subtitle, details);
    setPresentationMode(
        PresentationMode::coverCard(std::move(overview), std::move(title), std::move(subtitle), std::move(details)));
}

void EditStudyCardViewController::showSingleCardModalEditor(std::shared_ptr<FCCard> card,
                                                            std::function<void()> completion,
                                                            std::weak_ptr<DeckChangeDelegate> deckChangeDelegate) {
    // The modal editor has no list presenter, so the title, previous/next and adding all see no
    // presenter. It is never a version preview.
    takeSetUp({}, std::move(deckChangeDelegate), false);
    setPresentationMode(PresentationMode::singleCardModalEditor(std::move(card), std::move(completion)));
    reloadEditorIfLoaded();
}

// --- Transitions ---

void EditStudyCardViewController::removeCoverChild(const PresentationMode& old) {
    // Detaches the old cover in the child-controller order: willMove to nil, take the view out,
    // then remove it from the parent.
    const auto* cover = old.asCoverCard();
    if (!cover || !cover->deckOverview) return;
    const auto& child = cover->deckOverview;
    child->willMoveToParentViewController(nullptr);
    if (auto childView = child->viewIfLoaded()) childView->removeFromSuperview();
    child->removeFromParentViewController();
}

void EditStudyCardViewController::embedCover(const std::shared_ptr<DeckOverviewViewController>& overview) {
    const auto& root = view();
    // Adds the child first, then its view, then announces didMove, matching the required
    // containment order.
    addChildViewController(overview);
    const auto& childView = overview->view();
    childView->setFrame(root->bounds());
    // The cover goes beneath an existing dimming overlay, which is raised again, so the dimming
    // stays on top of whatever mode is shown.
    if (dimmingOverlayView_) {
        root->insertSubviewBelow(childView, dimmingOverlayView_.get());
        root->bringSubviewToFront(dimmingOverlayView_.get());
    } else {
        root->addSubview(childView);
    }
    childView->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<std::shared_ptr<LayoutConstraint>> pins;
    // Pins all four edges to the root so the cover follows later size changes. The frame set above
    // only covers the time until layout runs.
    for (auto attribute :
         {LayoutAttribute::Leading, LayoutAttribute::Top, LayoutAttribute::Trailing, LayoutAttribute::Bottom})
        pins.push_back(
            LayoutConstraint::constraintWithItem(childView, attribute, LayoutRelation::Equal, root, attribute, 1, 0));
    LayoutConstraint::activateConstraints(pins);
    overview->didMoveToParentViewController(this);
    if (webView_) webView_->setBackgroundColor(Color::systemBackgroundColor());
}

// Abandoning first means an image still being chosen for the old card is never put into the new
// one.
void EditStudyCardViewController::setPresentationMode(PresentationMode mode) {
    // The page goes on to show another card: an image being chosen for this
    // one is not put into that one.
    abandonImageChoice();
    // The old mode is moved out before the new one is stored so its cover can still be detached. A
    // new cover is embedded only when the view exists; viewDidLoad embeds it otherwise.
    PresentationMode old = std::move(presentationMode_);
    presentationMode_ = std::move(mode);
    removeCoverChild(old);
    if (const auto* cover = presentationMode_.asCoverCard()) {
        if (cover->deckOverview && isViewLoaded()) embedCover(cover->deckOverview);
    } else {
        // Blank shows the system background color and card modes show white. Clearing
        // didUpdateEditor_ marks the page as needing a reload.
        if (webView_)
            webView_->setBackgroundColor(presentationMode_.kind() == PresentationMode::Kind::blank
                                             ? Color::systemBackgroundColor()
                                             : Color::white(1));
        didUpdateEditor_ = false;
        updatePreviousNextButtons();
    }
    updateNavigationTitle();
    // The bars are rebuilt with the current overlay state, so a mode change under the overlay
    // keeps the overlay's bar layout.
    const bool overlay = dimmingOverlayView_ != nullptr;
    updateToolbar(true, overlay);
    updateNavigationBarItems(true, overlay);
}

std::int64_t EditStudyCardViewController::currentListCount() const {
    auto presenter = cardListPresenter();
    // Gives 0 when the presenter or its mode is gone, which disables next and blocks stepping.
    if (!presenter || !presenter->presentationMode()) return 0;
    return static_cast<std::int64_t>(presenter->presentationMode()->cards().size());
}

bool EditStudyCardViewController::canAddCards() const {
    auto presenter = cardListPresenter();
    // Both this controller's preview flag and the presenter's own must be off.
    return presenter && modeAllowsAdding(*presenter) && !isReadOnlyVersionPreview_ &&
           !presenter->isReadOnlyVersionPreview();
}

void EditStudyCardViewController::updateNavigationTitle() {
    const auto* editing = presentationMode_.asCardEditor();
    if (editing && cardListPresenter()) {
        // Shows a one-based position, for example index 0 in a list of 5 gives "1/5" and the
        // spoken label "Card 1 of 5". Without a card editor and presenter, the title is cleared.
        setTitle(std::to_string(editing->index + 1) + "/" + std::to_string(currentListCount()));
        navigationItem().setTitleAccessibilityLabel("Card " + std::to_string(editing->index + 1) + " of " +
                                                    std::to_string(currentListCount()));
    } else {
        setTitle(std::nullopt);
        navigationItem().setTitleAccessibilityLabel(std::nullopt);
    }
}

void EditStudyCardViewController::updatePreviousNextButtons() {
    bool previous = false, next = false;
    const auto* editing = presentationMode_.asCardEditor();
    if (editing && cardListPresenter()) {
        const std::int64_t count = currentListCount();
        // Example with count 3: index 0 gives previous false and next true, and index 2 gives
        // previous true and next false. A stale index 5 disables both.
        previous = editing->index - 1 >= 0 && editing->index - 1 < count;
        next = editing->index + 1 < count;
    }
    if (prevBarItem_) prevBarItem_->setEnabled(previous);
    if (nextBarItem_) nextBarItem_->setEnabled(next);
}

// --- Bars ---

void EditStudyCardViewController::updateToolbar(bool animated, bool hasDimmingOverlay) {
    std::vector<std::shared_ptr<BarButtonItem>> items;
    bool shown = true;
    const auto* editing = presentationMode_.asCardEditor();
    const auto kind = presentationMode_.kind();
    // Under the overlay the toolbar stays visible but empty, leaving the bottom to the list.
    if (hasDimmingOverlay) {
        shown = true;
    } else if (kind == PresentationMode::Kind::coverCard || kind == PresentationMode::Kind::blank ||
               (editing && !editing->isSoloMode)) {
        std::weak_ptr<EditStudyCardViewController> weakSelf = sharedSelf();
        items.push_back(BarButtonItem::withTitle(localized("MemorizeAction", "Memorize"), BarButtonItemStyle::Plain,
                                                 [weakSelf](BarButtonItem& item) {
                                                     if (auto self = weakSelf.lock())
                                                         self->memorize(item.shared_from_this());
                                                 }));
        items.push_back(BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace));
        items.push_back(
            BarButtonItem::withTitle("Multiple Choice", BarButtonItemStyle::Plain, [weakSelf](BarButtonItem& item) {
                if (auto self = weakSelf.lock()) self->multipleChoice(item.shared_from_this());
            }));
    } else {
        shown = false;
    }
    // A version preview never shows the toolbar, whatever the mode.
    if (isReadOnlyVersionPreview_) shown = false;
    // isToolbarHidden equal to shown means the state disagrees, so the toolbar is toggled only
    // then.
    if (auto navigation = navigationController())
        if (navigation->isToolbarHidden() == shown) navigation->setToolbarHidden(!shown, animated);
    setToolbarItems(std::move(items), animated);
}

void EditStudyCardViewController::updateNavigationBarItems(bool animated, bool hasDimmingOverlay) {
    auto presenter = cardListPresenter();
    const bool isFlashcardsDocument =
        presenter && std::dynamic_pointer_cast<FIFlashcardsDocument>(presenter->document()) != nullptr;
    const auto* editing = presentationMode_.asCardEditor();
    // editCardButtonTypes decides which buttons appear for the size class, the adding rule, the
    // document type, the mode, solo editing and the overlay. This loop only turns each type into
    // an item.
    const auto types =
        editCardButtonTypes(traitCollection().horizontalSizeClass, canAddCards(), isFlashcardsDocument,
                            buttonMode(presentationMode_.kind()), editing && editing->isSoloMode, hasDimmingOverlay);
    std::weak_ptr<EditStudyCardViewController> weakSelf = sharedSelf();
    std::vector<std::shared_ptr<BarButtonItem>> items;
    for (auto type : types) {
        switch (type) {
            case EditCardButtonType::add:
                // The add, next, previous and add-card items are reused, so their enabled state
                // carries over. Share and Done are made fresh on each rebuild.
                if (addCardBarItem_) items.push_back(addCardBarItem_);
                break;
            case EditCardButtonType::next:
                if (nextBarItem_) items.push_back(nextBarItem_);
                break;
            case EditCardButtonType::previous:
                if (prevBarItem_) items.push_back(prevBarItem_);
                break;
            case EditCardButtonType::share:
                items.push_back(
                    BarButtonItem::withSystemItem(BarButtonSystemItem::Action, [weakSelf](BarButtonItem& item) {
                        if (auto self = weakSelf.lock())
                            self->shareDeck(std::static_pointer_cast<BarButtonItem>(item.shared_from_this()));
                    }));
                break;
            case EditCardButtonType::doneEditingModally:
                items.push_back(
                    BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakSelf](BarButtonItem& item) {
                        if (auto self = weakSelf.lock()) self->doneEditingModally(item.shared_from_this());
                    }));
                break;
            case EditCardButtonType::addStudyCard:
                if (addStudyCardBarItem_) items.push_back(addStudyCardBarItem_);
                break;
            case EditCardButtonType::addTopicCard:
                if (addTopicCardBarItem_) items.push_back(addTopicCardBarItem_);
                break;
        }
    }
    navigationItem().setRightBarButtonItems(std::move(items), animated);
    // A solo editor stands on its own, presented over the list: Done takes
    // the user back to it.
    auto navigation = navigationController();
    // Only a solo editor inside a presented navigation controller gets a left Done item. It ends
    // typing before dismissing so the page loses focus first.
    if (editing && editing->isSoloMode && navigation && navigation->presentingViewController()) {
        navigationItem().setLeftBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Done,
                                          [weakSelf](BarButtonItem&) {
                                              auto self = weakSelf.lock();
                                              if (!self) return;
                                              if (self->webView_) self->webView_->endEditing(true);
                                              if (auto shown = self->navigationController())
                                                  shown->dismissViewController(true);
                                          }),
            animated);
    }
}

// --- Actions ---

void EditStudyCardViewController::showPreviousCard(const AnyObject&) {
    // Returns when there is no card editor or presenter, or the step leaves the list. For example,
    // index 0 steps to -1 and stops.
    const auto* editing = presentationMode_.asCardEditor();
    auto presenter = cardListPresenter();
    if (!editing || !presenter) return;
    const std::int64_t index = editing->index - 1;
    if (index < 0 || index >= currentListCount()) return;
    // The model is copied because showCardEditor replaces presentationMode_, which would leave
    // editing pointing at a replaced value.
    const EditModeModel model = *editing;
    showCardEditor(index, model.isReadOnly, model.isSoloMode, isReadOnlyVersionPreview_, presenter,
                   deckChangeDelegate_);
    // The list beside the editor selects the same row so both show one card.
    presenter->selectRow(index);
}

void EditStudyCardViewController::showNextCard(const AnyObject&) {
    const auto* editing = presentationMode_.asCardEditor();
    auto presenter = cardListPresenter();
    if (!editing || !presenter) return;
    const std::int64_t index = editing->index + 1;
    // Example with count 4: index 3 steps to 4 and returns, and index 2 moves to 3.
    if (index < 0 || index >= currentListCount()) return;
    const EditModeModel model = *editing;
    showCardEditor(index, model.isReadOnly, model.isSoloMode, isReadOnlyVersionPreview_, presenter,
                   deckChangeDelegate_);
    presenter->selectRow(index);
}

void EditStudyCardViewController::endEditingInWebView() {
    if (webView_) webView_->endEditing(true);
}

void EditStudyCardViewController::popUpNewCardOptions(const std::shared_ptr<BarButtonItem>& sender) {
    // Ends typing before the sheet appears. On a popover presentation, the sheet anchors to the
    // tapped item.
    if (!canAddCards()) return;
    auto sheet =
        AlertController::alertControllerWithTitle(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    std::weak_ptr<EditStudyCardViewController> weakSelf = sharedSelf();
    sheet->addAction(AlertAction::actionWithTitle(localized("AddCardAction", "Add Card"), AlertActionStyle::Default,
                                                  [weakSelf](AlertAction&) {
                                                      if (auto self = weakSelf.lock()) self->addNewCard(false);
                                                  }));
    sheet->addAction(AlertAction::actionWithTitle(localized("AddTopicAction", "Add Topic"), AlertActionStyle::Default,
                                                  [weakSelf](AlertAction&) {
                                                      if (auto self = weakSelf.lock()) self->addNewCard(true);
                                                  }));
    sheet->addAction(AlertAction::actionWithTitle(localized("Cancel", "Cancel"), AlertActionStyle::Cancel));
    endEditingInWebView();
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(sender);
    presentViewController(sheet, true);
}

void EditStudyCardViewController::addNewStudyCard(const AnyObject&) {
    addNewCard(false);
}

void EditStudyCardViewController::addNewTopicCard(const AnyObject&) {
    addNewCard(true);
}

void EditStudyCardViewController::addNewCard(bool topic) {
    auto presenter = cardListPresenter();
    // Needs a live presenter and delegate, and the adding rule must allow it.
    if (!presenter || !deckChangeDelegate() || !canAddCards()) return;
    endEditingInWebView();
    const auto* editing = presentationMode_.asCardEditor();
    // The new card goes right after the one being edited, or at the end when none is. For example,
    // editing index 2 inserts at 3, and a blank editor over 5 cards inserts at 5.
    const std::int64_t index = editing ? editing->index + 1 : currentListCount();
    if (topic)
        presenter->_insertNewTopicCardAtIndex(index);
    else
        presenter->_insertNewStudyCardAtIndex(index);
    // The new card always opens editable, not solo and not as a preview.
    showCardEditor(index, false, false, false, presenter, deckChangeDelegate_);
    // The list beside shows which card this is.
    presenter->selectRow(index);
}

void EditStudyCardViewController::doneEditingModally(const AnyObject&) {
    // Images are pruned before the mode check, so they are pruned even when the mode is wrong.
    pruneImagesThatMayHaveBeenDeleted();
    const auto* modal = presentationMode_.asSingleCardModalEditor();
    if (!modal) {
        TWLogWarning("INVALID presentation state after 'doneEditingModally': %s", presentationMode_.name().c_str());
        return;
    }
    // The completion is copied out because showBlank replaces the mode that owns it. The blank
    // mode then drops the presenter and delegate.
    auto completion = modal->completion;
    if (completion) completion();
    showBlank({}, {}, isReadOnlyVersionPreview_);
}

void EditStudyCardViewController::memorize(const AnyObject& sender) {
    // Memorize, multiple choice and share forward to the list presenter and do nothing once it is
    // gone.
    if (auto presenter = cardListPresenter()) presenter->memorize(sender);
}

void EditStudyCardViewController::multipleChoice(const AnyObject& sender) {
    if (auto presenter = cardListPresenter()) presenter->multipleChoice(sender);
}

void EditStudyCardViewController::shareDeck(const std::shared_ptr<BarButtonItem>& sender) {
    if (auto presenter = cardListPresenter()) presenter->_shareDocument(sender);
}

// --- Dimming overlay ---

void EditStudyCardViewController::showDimmingOverlay(bool animated) {
    // The list edits now: typing in the card ends, and its formatting bar
    // leaves the bottom to the list's toolbar.
    if (webView_) {
        // The focused element is blurred in the page and native editing ends, so the keyboard and
        // formatting bar go away.
        FCEditor::make(*webView_)->blurFocusedElement();
        webView_->endEditing(true);
    }
    const auto& root = view();
    // A repeated call only raises the existing overlay. The bars were already set for it.
    if (dimmingOverlayView_) {
        root->bringSubviewToFront(dimmingOverlayView_.get());
        return;
    }
    // The overlay view itself is fully transparent, and its alpha rises to 0.2 over 0.3 seconds.
    // It starts below the top layout guide, so the bar area stays uncovered.
    auto overlay = std::make_shared<View>(Rect());
    overlay->setBackgroundColor(Color::white(0));
    overlay->setAlpha(0);
    overlay->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(overlay);
    LayoutConstraint::activateConstraints({
        LayoutConstraint::constraintWithItem(overlay, LayoutAttribute::Leading, LayoutRelation::Equal, root,
                                             LayoutAttribute::Leading, 1, 0),
        LayoutConstraint::constraintWithItem(overlay, LayoutAttribute::Trailing, LayoutRelation::Equal, root,
                                             LayoutAttribute::Trailing, 1, 0),
        LayoutConstraint::constraintWithItem(overlay, LayoutAttribute::Top, LayoutRelation::Equal, root,
                                             LayoutAttribute::Top, 1, topLayoutGuideLength()),
        LayoutConstraint::constraintWithItem(overlay, LayoutAttribute::Bottom, LayoutRelation::Equal, root,
                                             LayoutAttribute::Bottom, 1, 0),
    });
    if (animated)
        View::animate(0.3, [overlay] { overlay->setAlpha(0.2); });
    else
        overlay->setAlpha(0.2);
    // Stored only after setup, then both bar builders rebuild with the overlay flag set.
    dimmingOverlayView_ = overlay;
    updateNavigationBarItems(animated, true);
    updateToolbar(animated, true);
}

void EditStudyCardViewController::hideDimmingOverlay(bool animated) {
    if (auto overlay = dimmingOverlayView_) {
        // The field is cleared at once so a new overlay may come while this one fades.
        dimmingOverlayView_.reset();
        if (animated) {
            // The captured pointer keeps the overlay alive until the fade ends and removes it.
            View::animate(
                0.3, [overlay] { overlay->setAlpha(0); }, [overlay](bool) { overlay->removeFromSuperview(); });
        } else {
            overlay->setAlpha(0);
            overlay->removeFromSuperview();
        }
    }
    // The bars are rebuilt even when no overlay existed.
    updateNavigationBarItems(animated, false);
    updateToolbar(animated, false);
}

// --- Lifecycle ---

void EditStudyCardViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Catches mode changes made while the view was not loaded or not on screen.
    if (!didUpdateEditor_) {
        reloadEditor();
        didUpdateEditor_ = true;
    }
    const bool overlay = dimmingOverlayView_ != nullptr;
    updateNavigationBarItems(animated, overlay);
    updateToolbar(animated, overlay);
    updateNavigationTitle();
    std::weak_ptr<EditStudyCardViewController> weakSelf = sharedSelf();
    // Each appearance stores a fresh token. When the keyboard hides, the page's focused element is
    // blurred so the caret leaves with it.
    keyboardWillHideToken_ =
        addObserver(NotificationCenter::defaultCenter(), std::string(kKeyboardWillHideNotification), nullptr, nullptr,
                    [weakSelf](const Notification&) {
                        TWLogDebug("Keyboard will hide");
                        auto self = weakSelf.lock();
                        if (self && self->webView_) FCEditor::make(*self->webView_)->blurFocusedElement();
                    });
}

void EditStudyCardViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Leaving the screen prunes images and ends the keyboard observation until the next
    // appearance.
    pruneImagesThatMayHaveBeenDeleted();
    if (keyboardWillHideToken_) keyboardWillHideToken_->removeObserver();
    keyboardWillHideToken_.reset();
}

void EditStudyCardViewController::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    const bool overlay = dimmingOverlayView_ != nullptr;
    // A size-class change can alter which buttons editCardButtonTypes picks, so both bars are
    // rebuilt.
    updateNavigationBarItems(true, overlay);
    updateToolbar(true, overlay);
}

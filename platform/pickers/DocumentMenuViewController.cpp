/*
 * Builds the menu as an action-sheet box over a full-size view that catches taps around it, and
 * remakes the box's buttons from rowTitles whenever the options change or the presentation
 * switches between popover and full screen. loadView picks the first mode from the presenting
 * window's traits; viewDidLayoutSubviews checks it again from the view's actual size. Choosing a
 * row or cancelling dismisses the menu first, then runs the handler or tells the delegate in the
 * dismissal's completion.
 */
#include "platform/pickers/DocumentMenuViewController.h"

#include <algorithm>

#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/views/Window.h"

DocumentMenuViewController::DocumentMenuViewController(std::vector<std::string> documentTypes, DocumentPickerMode mode)
    : documentTypes_(std::move(documentTypes)), mode_(mode) {
    // A popover is only asked for; the presentation may adapt it, which loadView and
    // viewDidLayoutSubviews check.
    setModalPresentationStyle(ModalPresentationStyle::Popover);
}

void DocumentMenuViewController::addOptionWithTitle(std::string title, std::shared_ptr<Image> image,
                                                    DocumentMenuOrder order, std::function<void()> handler) {
    Option option{std::move(title), std::move(image), std::move(handler)};
    // First inserts ahead of earlier options: adding A then B, both First, gives rows B, A,
    // Browse.
    if (order == DocumentMenuOrder::First)
        options_.insert(options_.begin(), std::move(option));
    else
        options_.push_back(std::move(option));
    // A loaded view is redone through loadView; box_ exists by then, so only the mode and buttons
    // are rebuilt.
    if (isViewLoaded()) loadView();
}

std::vector<std::string> DocumentMenuViewController::rowTitles() const {
    std::vector<std::string> titles;
    for (const auto& option : options_) titles.push_back(option.title);
    // The browser place is always the last row; userDidSelectOption searches the options before
    // comparing with this title, so an option of the same title wins.
    titles.emplace_back(kDocumentBrowserPlaceTitle);
    return titles;
}

std::shared_ptr<Button> DocumentMenuViewController::rowButton(const std::string& title) {
    // view() loads the view so the buttons exist before the search; among equal titles the earlier
    // row's button is returned.
    view();
    for (const auto& button : rowButtons_)
        if (button->titleForState(ControlStateNormal) == title) return button;
    return nullptr;
}

void DocumentMenuViewController::loadView() {
    // The views are made once; later calls redo only the mode and the buttons.
    if (!box_) {
        // The box's fixed alert width is used; the height comes later from popoverSize and layout.
        auto root = std::make_shared<View>(Rect(0, 0, AlertBoxView::kAlertWidth, 0));
        outside_ = std::make_shared<View>(root->bounds());
        std::weak_ptr<ViewController> weak = weak_from_this();
        outside_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<DocumentMenuViewController>(weak.lock())) self->userDidCancel();
        }));
        root->addSubview(outside_);
        box_ = std::make_shared<AlertBoxView>(true);
        root->addSubview(box_);
        setView(root);
    }
    // The view loads as the menu is presented: a popover it stays only where
    // the presentation keeps that style.
    bool overScreen = true;
    auto presenter = presentingViewController();
    // With no presenter or window yet the menu counts as full screen; otherwise it is full screen
    // unless the presentation stays a popover for that window's traits.
    if (Window* window = presenter && presenter->isViewLoaded() ? presenter->view()->window() : nullptr)
        overScreen = presentationController()->adaptedPresentationStyle(window->traitCollection()) !=
                     ModalPresentationStyle::Popover;
    outside_->setHidden(!overScreen);
    addButtons();
}

void DocumentMenuViewController::addButtons() {
    // Buttons are remade in rowTitles order; since options come first there, index i matches
    // options_ for every option row.
    box_->removeButtons();
    rowButtons_.clear();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<DocumentMenuViewController>(weak.lock()); };
    const auto titles = rowTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto button = box_->addButton(titles[i], AlertActionStyle::Default, true);
        // An option's image is drawn as its shape, in the row's tint.
        if (i < options_.size() && options_[i].image)
            button->setImage(options_[i].image->renderingMode() == ImageRenderingMode::Automatic
                                 ? options_[i].image->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate)
                                 : options_[i].image,
                             ControlStateNormal);
        button->addTarget(
            [self, title = titles[i]](Control&) {
                if (auto menu = self()) menu->userDidSelectOption(title);
            },
            ControlEventTouchUpInside);
        rowButtons_.push_back(std::move(button));
    }
    // Over the whole screen the menu has a way out besides its rows.
    cancelButton_.reset();
    // The cancel button exists exactly while the outside view shows, so cancelButton() is null in
    // a popover.
    if (!outside_->isHidden()) {
        cancelButton_ = box_->addButton(std::string(kCancelTitle), AlertActionStyle::Cancel, true);
        cancelButton_->addTarget(
            [self](Control&) {
                if (auto menu = self()) menu->userDidCancel();
            },
            ControlEventTouchUpInside);
    }
    // The preferred size is taken from the box after the buttons change, so a popover fits its
    // rows.
    setPreferredContentSize(box_->popoverSize());
    view()->setNeedsLayout();
}

void DocumentMenuViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const auto& root = viewIfLoaded();
    if (!root || !box_) return;
    // A popover is smaller than its window; the box fills it.
    const Window* window = root->window();
    // With no window the menu counts as full screen; otherwise only when the root fills the
    // window's bounds.
    const bool overScreen = !window || root->frame().size == window->bounds().size;
    // Buttons are rebuilt only when the mode flips, which adds or drops the cancel button.
    if (overScreen == outside_->isHidden()) {
        outside_->setHidden(!overScreen);
        addButtons();
    }
    outside_->setFrame(root->bounds());
    AlertBoxView::placeIn(*root, *box_);
}

bool DocumentMenuViewController::userDidSelectOption(const std::string& title) {
    // Nothing happens unless the menu is presented and not already leaving, so a second tap during
    // the dismissal is ignored.
    if (!presentingViewController() || isBeingDismissed()) return false;
    // The completion holds the menu strongly so its types, mode and delegate are still there after
    // dismissal.
    auto self = std::static_pointer_cast<DocumentMenuViewController>(shared_from_this());
    auto option = std::find_if(options_.begin(), options_.end(), [&](const Option& o) { return o.title == title; });
    if (option != options_.end()) {
        // The handler is copied into the completion and runs only once the menu is gone.
        dismissViewController(true, [handler = option->handler] {
            if (handler) handler();
        });
        return true;
    }
    if (title != kDocumentBrowserPlaceTitle) return false;
    dismissViewController(true, [self] {
        // The picker is made only after dismissal, with the menu's types and mode; with no
        // delegate it is dropped.
        auto picker = std::make_shared<DocumentPickerViewController>(self->documentTypes_, self->mode_);
        if (auto delegate = self->delegate()) delegate->documentMenuDidPickDocumentPicker(*self, picker);
    });
    return true;
}

bool DocumentMenuViewController::userDidCancel() {
    if (!presentingViewController() || isBeingDismissed()) return false;
    auto self = std::static_pointer_cast<DocumentMenuViewController>(shared_from_this());
    dismissViewController(true, [self] {
        if (auto delegate = self->delegate()) delegate->documentMenuWasCancelled(*self);
    });
    return true;
}

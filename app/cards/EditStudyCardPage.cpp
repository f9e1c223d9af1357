// The card editor's page: the templates, the input events that change the
// card, the formatting state and the formatting pop-ups.
#include "app/cards/EditStudyCardViewController.h"
#include "app/cards/FCEditor.h"
#include "app/study/DeckChangeDelegate.h"
#include "app/study/PageTemplate.h"
#include "app/views/ColorAdditions.h"
#include "app/views/TextColorPickerView.h"
#include "model/FCCImageInventory.h"
#include "model/FCCard.h"
#include "model/FCTextColorScheme.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "umbrella/EditorWebView.h"

#include <algorithm>
#include <regex>

namespace {

// Looks the key up in the main bundle's Localizable table, with the English text as the default
// value.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

// Filled into @@BottomEditorOnClick@@ for editable study cards only, so that a click there focuses
// the element with id bottom-editor.
constexpr const char* kBottomEditorOnClick = "onclick=\"document.getElementById('bottom-editor').focus();\"";

// Reads name.html from the main bundle and returns its bytes unchanged as text. baseURL is set to
// the file's folder, as a directory URL, only when the read succeeds, so relative resources in the
// page resolve from there. A missing or unreadable file gives nullopt and leaves baseURL alone.
std::optional<std::string> readTemplate(const std::string& name, std::optional<URL>& baseURL) {
    auto path = Bundle::main().pathForResource(name, "html");
    if (!path) return std::nullopt;
    auto data = FileManager::defaultManager().contentsAtPath(*path);
    if (!data) return std::nullopt;
    baseURL = URL::fileURLWithPath(stringByDeletingLastPathComponent(*path), true);
    return std::string(data->begin(), data->end());
}

// Names of the images the HTML refers to, as FCCImageInventory finds them.
std::vector<std::string> imageNames(const std::string& html) {
    std::vector<std::string> names;
    FCCImageInventory::findImageNamesUsedInHtml(html, names);
    return names;
}

// The HTML without the placeholder of an image being chosen: it stands in
// the page only while the choice is open and is never part of a card.
std::string withoutImagePlaceholder(const std::string& html) {
    // A cheap substring check runs first: if the class appears nowhere in the text, the regex is
    // not run.
    if (html.find(EditStudyCardViewController::kImagePlaceholderClass) == std::string::npos) return html;
    // Matches a whole img tag whose double-quoted class attribute holds the placeholder class as a
    // word, ignoring case. It is built once as a static, and every match is removed.
    static const std::regex placeholder(std::string("<img\\b[^>]*\\bclass\\s*=\\s*\"[^\"]*\\b") +
                                            EditStudyCardViewController::kImagePlaceholderClass + "\\b[^\"]*\"[^>]*>",
                                        std::regex::icase);
    return std::regex_replace(html, placeholder, "");
}

}  // namespace

// --- Templates ---

std::optional<std::string> EditStudyCardViewController::filledStudyCardTemplate(const std::string& templateText,
                                                                                const std::string& question,
                                                                                const std::string& answer,
                                                                                bool isEditable) {
    // One pass: text put in is never searched again.
    return fillTemplatePlaceholders(templateText,
                                    {{"@@Question@@", question},
                                     {"@@Answer@@", answer},
                                     {"@@QuestionPlaceholder@@", localized("QuestionPlaceholder", "Question")},
                                     {"@@AnswerPlaceholder@@", localized("AnswerPlaceholder", "Answer")},
                                     {"@@Editable@@", isEditable ? "true" : "false"},
                                     {"@@BottomEditorOnClick@@", isEditable ? kBottomEditorOnClick : ""}});
}

std::optional<std::string> EditStudyCardViewController::filledTopicCardTemplate(const std::string& templateText,
                                                                                const std::string& title,
                                                                                bool isEditable) {
    // The topic page's tokens: the title as HTML, the editable flag, and the localized placeholder
    // and label.
    return fillTemplatePlaceholders(templateText, {{"@@Title@@", title},
                                                   {"@@Editable@@", isEditable ? "true" : "false"},
                                                   {"@@TopicPlaceholder@@", localized("TopicPlaceholder", "Topic")},
                                                   {"@@TopicLabel@@", localized("TopicLabel", "Topic")}});
}

const std::string& EditStudyCardViewController::inputListenerScript() {
    // Built once. For each of top-editor, bottom-editor and title-editor that exists in the page,
    // every input event sends the element's id and innerHTML to handleEditorInputChanged. Ids that
    // are absent are skipped, so one script serves both templates.
    static const std::string script =
        "(function () {\n"
        "  ['top', 'bottom', 'title'].forEach(function (editorType) {\n"
        "    var element = document.getElementById(editorType + '-editor');\n"
        "    if (element) {\n"
        "      element.addEventListener('input', function (event) {\n"
        "        window.nativeApp.editorViewController.handleEditorInputChanged(event.currentTarget.id, "
        "event.currentTarget.innerHTML);\n"
        "      }, false);\n"
        "    }\n"
        "  });\n"
        "})();\n";
    return script;
}

void EditStudyCardViewController::reloadEditor() {
    if (!webView_) return;
    const auto kind = presentationMode_.kind();
    // Cover and blank modes show an empty page.
    if (kind == PresentationMode::Kind::coverCard || kind == PresentationMode::Kind::blank) {
        webView_->loadHTMLString("", std::nullopt);
        return;
    }
    auto card = presentationMode_.card();
    const bool editable = presentationMode_.isEditable();
    std::optional<URL> baseURL;
    // Study and topic cards each get their own template. Any other card type returns without
    // loading, and so does a missing template; both leave the current page and text attributes as
    // they are.
    if (auto study = std::dynamic_pointer_cast<FCStudyCard>(card)) {
        auto text = readTemplate("edit-study-card", baseURL);
        if (!text) {
            TWLogError("The study card's editor page is missing");
            return;
        }
        webView_->loadHTMLString(
            *filledStudyCardTemplate(*text, study->top().value_or(""), study->bottom().value_or(""), editable),
            baseURL);
        // The formatting toolbar rides above the keyboard only on an editable study card. The
        // topic page gets no accessory view.
        webView_->setAccessoryInputView(editable ? editorToolbar_->toolbar() : nullptr);
    } else if (auto topic = std::dynamic_pointer_cast<FCTopicCard>(card)) {
        auto text = readTemplate("edit-topic-card", baseURL);
        if (!text) {
            TWLogError("The topic card's editor page is missing");
            return;
        }
        webView_->loadHTMLString(*filledTopicCardTemplate(*text, topic->title().value_or(""), editable), baseURL);
        webView_->setAccessoryInputView(nullptr);
    } else {
        return;
    }
    // A newly loaded page starts with no formatting shown, until updateFormattingButtons reports
    // otherwise.
    setTextAttributes(TextAttributes{});
}

// --- Page calls ---

void EditStudyCardViewController::handleEditorInputChanged(const Value::Array& arguments) {
    // The call needs at least two arguments, the first two strings, with the id one of the three
    // editor ids. Anything else is logged and dropped.
    const std::string* id = arguments.size() >= 2 ? arguments[0].asString() : nullptr;
    const std::string* html = arguments.size() >= 2 ? arguments[1].asString() : nullptr;
    if (!id || !html || (*id != "top-editor" && *id != "bottom-editor" && *id != "title-editor")) {
        TWLogWarning("Invalid change event: %s", Value(arguments).description().c_str());
        return;
    }
    applyInputChange(*id, *html);
}

void EditStudyCardViewController::applyInputChange(const std::string& editorId, const std::string& pageHTML) {
    // The placeholder of an open image choice is stripped here, so it never reaches the card.
    const std::string html = withoutImagePlaceholder(pageHTML);
    auto card = presentationMode_.card();
    if (!card) return;
    std::optional<std::string> stored;
    auto study = std::dynamic_pointer_cast<FCStudyCard>(card);
    auto topic = std::dynamic_pointer_cast<FCTopicCard>(card);
    // The editor id has to match the card type. For example, title-editor on a study card is
    // ignored.
    if (editorId == "top-editor" && study)
        stored = study->top();
    else if (editorId == "bottom-editor" && study)
        stored = study->bottom();
    else if (editorId == "title-editor" && topic)
        stored = topic->title();
    else
        return;
    const std::string old = stored.value_or("");
    // Unchanged text is skipped only when a value was stored. A field with no value yet is written
    // even when the new HTML is empty.
    if (stored && old == html) return;
    // Images the old text used and the new text does not are queued for pruning: old a.jpg and
    // b.jpg with new b.jpg queues a.jpg. The queue can hold a name twice, and an image that is put
    // back later stays queued.
    const auto oldNames = imageNames(old);
    const auto newNames = imageNames(html);
    for (const auto& name : oldNames)
        if (std::find(newNames.begin(), newNames.end(), name) == newNames.end())
            imagesThatMayHaveBeenDeleted_.push_back(name);
    // study or topic is non-null here, since the branch above returned for any other combination.
    if (editorId == "top-editor")
        study->setTop(html);
    else if (editorId == "bottom-editor")
        study->setBottom(html);
    else
        topic->setTitle(html);
    // The delegate hears of the change with this editor passed as the source.
    if (auto delegate = deckChangeDelegate()) delegate->didChangeCard(card, shared_from_this());
}

void EditStudyCardViewController::updateFormattingButtons(const Value::Array& arguments) {
    // Seven booleans in a fixed order: bold, italic, underline, superscript, subscript, unordered
    // list, ordered list. Extra arguments are ignored, and a single non-boolean among the first
    // seven rejects the whole report.
    const bool valid = arguments.size() >= 7 &&
                       std::all_of(arguments.begin(), arguments.begin() + 7, [](const Value& v) { return v.isBool(); });
    if (!valid) {
        TWLogWarning("Invalid formatting parameter: %s", Value(arguments).description().c_str());
        return;
    }
    TextAttributes attributes;
    attributes.isBold = arguments[0].boolValue();
    attributes.isItalic = arguments[1].boolValue();
    attributes.isUnderline = arguments[2].boolValue();
    attributes.isSuperscript = arguments[3].boolValue();
    attributes.isSubscript = arguments[4].boolValue();
    attributes.isUnorderedList = arguments[5].boolValue();
    attributes.isOrderedList = arguments[6].boolValue();
    setTextAttributes(attributes);
}

void EditStudyCardViewController::setTextAttributes(const TextAttributes& attributes) {
    // Kept for the list and baseline pop-ups, which tint their buttons from it.
    currentTextAttributes_ = attributes;
    editorToolbar_->applyTextAttributes(attributes);
}

void EditStudyCardViewController::pruneImagesThatMayHaveBeenDeleted() {
    // All queued names go to one inventory run. The queue is emptied even with no delegate, so in
    // that case the names are dropped.
    if (!imagesThatMayHaveBeenDeleted_.empty())
        if (auto delegate = deckChangeDelegate())
            delegate->runInventoryForImagesAndDeleteIfUnused(imagesThatMayHaveBeenDeleted_);
    imagesThatMayHaveBeenDeleted_.clear();
}

// --- Formatting pop-ups ---

std::shared_ptr<WebView> EditStudyCardViewController::editorWebView() const {
    return webView_;
}

// Builds each pop-up view only on the first call. Buttons are 40 by 40 at y 3, side by side. The
// list view's four sit at x 0, 40, 80 and 120 and fill its 160 width; the baseline view's two sit
// at 0 and 43 in its 86 width. Their tags match the toolbar's, which is how the pop-up methods
// find them with viewWithTag.
void EditStudyCardViewController::makeOptionViews() {
    std::weak_ptr<EditStudyCardViewController> weakSelf =
        std::static_pointer_cast<EditStudyCardViewController>(shared_from_this());
    // (Each is read by what it does, its drawn title being a sign.)
    auto button = [weakSelf](std::int64_t tag, const std::string& title, const char* name, double x,
                             void (EditStudyCardViewController::*action)()) {
        // A system button: its title takes the tint that shows whether the
        // choice is on.
        auto b = Button::buttonWithType(ButtonType::System);
        b->setFrame(Rect(x, 3, 40, 40));
        b->setTag(tag);
        b->setTitle(title, ControlStateNormal);
        b->setAccessibilityLabel(std::string(name));
        // The action holds the editor weakly, so buttons kept in the views do not keep the editor
        // alive.
        b->addTarget(
            [weakSelf, action](Control&) {
                if (auto self = weakSelf.lock()) ((*self).*action)();
            },
            ControlEventTouchUpInside);
        return b;
    };
    if (!listOptionsView_) {
        listOptionsView_ = std::make_shared<View>(Rect(0, 0, 160, 46));
        listOptionsView_->addSubview(button(GlobalEditCardToolbar::kOrderedListTag, "1.", "Numbered List", 0,
                                            &EditStudyCardViewController::insertOrderedListAction));
        listOptionsView_->addSubview(button(GlobalEditCardToolbar::kUnorderedListTag, "•", "Bulleted List", 40,
                                            &EditStudyCardViewController::insertUnorderedListAction));
        listOptionsView_->addSubview(
            button(GlobalEditCardToolbar::kIndentTag, "→", "Indent", 80, &EditStudyCardViewController::indentAction));
        listOptionsView_->addSubview(button(GlobalEditCardToolbar::kOutdentTag, "←", "Outdent", 120,
                                            &EditStudyCardViewController::outdentAction));
    }
    if (!baselineOptionsView_) {
        baselineOptionsView_ = std::make_shared<View>(Rect(0, 0, 86, 46));
        baselineOptionsView_->addSubview(button(GlobalEditCardToolbar::kSuperscriptTag, "x²", "Superscript", 0,
                                                &EditStudyCardViewController::superscriptAction));
        baselineOptionsView_->addSubview(button(GlobalEditCardToolbar::kSubscriptTag, "x₂", "Subscript", 43,
                                                &EditStudyCardViewController::subscriptAction));
    }
    // The colour picker is loaded from its interface file.
    if (!textColorPickerView_) textColorPickerView_ = instantiateFromNib<TextColorPickerView>(Rect(0, 0, 220, 200));
}

void EditStudyCardViewController::connectColorPicker() {
    if (!textColorPickerView_) return;
    std::weak_ptr<EditStudyCardViewController> weakSelf =
        std::static_pointer_cast<EditStudyCardViewController>(shared_from_this());
    // Component 0 lists the foreground colours and component 1 the background colours. A selected
    // row outside the list, such as -1, sends nothing.
    textColorPickerView_->foregroundColorChanged = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        const auto& picker = *self->textColorPickerView_;
        const auto row = picker.pickerView()->selectedRowInComponent(0);
        if (row >= 0 && row < static_cast<std::int64_t>(picker.foregroundColors().size()))
            self->sendColorCommand("foreColor", picker.foregroundColors()[static_cast<std::size_t>(row)]);
    };
    textColorPickerView_->backgroundColorChanged = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        const auto& picker = *self->textColorPickerView_;
        const auto row = picker.pickerView()->selectedRowInComponent(1);
        if (row >= 0 && row < static_cast<std::int64_t>(picker.backgroundColors().size()))
            self->sendColorCommand("backColor", picker.backgroundColors()[static_cast<std::size_t>(row)]);
    };
    // Closes whichever formatting pop-up is shown and forgets it once the dismissal animation
    // ends.
    textColorPickerView_->dismissPicker = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self || !self->formattingOptionsPopupViewController_) return;
        self->formattingOptionsPopupViewController_->dismissViewController(true, [weakSelf] {
            if (auto me = weakSelf.lock()) me->formattingOptionsPopupViewController_.reset();
        });
    };
}

void EditStudyCardViewController::sendColorCommand(const std::string& name, const std::optional<Color>& color) {
    if (!webView_ || !color) return;
    std::string value;
    // A background colour with alpha 0, such as the clear colour popUpColorOptions appends, goes
    // to the page as transparent. Other colours go as hex, with #000000 when conversion fails.
    if (name == "backColor" && color->alpha() == 0)
        value = "transparent";
    else
        value = twRGBColorToHexString(color).value_or("#000000");
    webView_->evaluateJavaScript(GlobalEditCardToolbar::formattingCommandScript(name, value));
}

// Returns whether something was closed. Callers use this to treat a tap as a toggle: close what is
// open, otherwise open.
bool EditStudyCardViewController::closeShownPopup() {
    // A pop-up that closed itself (the document menu, once a place is
    // chosen or it is cancelled) is no longer shown.
    if (formattingOptionsPopupViewController_ && !formattingOptionsPopupViewController_->presentingViewController())
        formattingOptionsPopupViewController_.reset();
    if (formattingOptionsPopupViewController_) {
        std::weak_ptr<EditStudyCardViewController> weakSelf =
            std::static_pointer_cast<EditStudyCardViewController>(shared_from_this());
        auto shown = formattingOptionsPopupViewController_;
        // The completion forgets the pop-up only if it is still the recorded one, so a pop-up
        // opened during the animation stays recorded.
        shown->dismissViewController(true, [weakSelf, shown] {
            auto self = weakSelf.lock();
            if (self && self->formattingOptionsPopupViewController_ == shown)
                self->formattingOptionsPopupViewController_.reset();
        });
        return true;
    }
    // The picker popover closes without animation and is forgotten at once.
    if (imagePickerPopoverViewController_) {
        imagePickerPopoverViewController_->dismissViewController(false);
        imagePickerPopoverViewController_.reset();
        return true;
    }
    return false;
}

// Closes the recorded pop-up without animation and forgets it straight away. The formatting
// actions call it after sending their command.
void EditStudyCardViewController::closePopupNow() {
    if (!formattingOptionsPopupViewController_) return;
    formattingOptionsPopupViewController_->dismissViewController(false);
    formattingOptionsPopupViewController_.reset();
}

void EditStudyCardViewController::showPopup(const std::shared_ptr<View>& contentView,
                                            const std::shared_ptr<BarButtonItem>& item, double width, double height) {
    // A tap while anything is shown only closes it.
    if (closeShownPopup()) return;
    if (!contentView) return;
    auto popup = std::make_shared<ViewController>();
    // The content view is reused across pop-ups, so it is detached from any previous host before
    // the new controller takes it. The frame and the preferred size give the popover its size.
    contentView->removeFromSuperview();
    contentView->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView->setFrame(Rect(0, 0, width, height));
    popup->setView(contentView);
    popup->setModalPresentationStyle(ModalPresentationStyle::Popover);
    popup->setPreferredContentSize(Size(width, height));
    if (auto popover = popup->popoverPresentationController()) {
        popover->setBarButtonItem(item);
        // The editor is the delegate, so its adaptive style keeps the popover and its dismissal
        // callback clears the record.
        popover->setDelegate(std::weak_ptr<AdaptivePresentationControllerDelegate>(
            std::static_pointer_cast<EditStudyCardViewController>(shared_from_this())));
    }
    formattingOptionsPopupViewController_ = popup;
    presentViewController(popup, true);
}

ModalPresentationStyle EditStudyCardViewController::adaptivePresentationStyleForPresentationController(
    PresentationController&, const TraitCollection&) {
    // None keeps popovers as popovers in compact widths instead of adapting them to a full-screen
    // presentation.
    return ModalPresentationStyle::None;
}

void EditStudyCardViewController::presentationControllerDidDismiss(PresentationController& controller) {
    // The dismissed controller is matched by identity against the recorded ones. A picker popover
    // closed this way takes its placeholder with it.
    if (imagePickerPopoverViewController_ &&
        &controller.presentedViewController() == imagePickerPopoverViewController_.get()) {
        removeImagePlaceholder();
        TWLogDebug("Dismissed image picker popover");
        imagePickerPopoverViewController_.reset();
        return;
    }
    if (formattingOptionsPopupViewController_ &&
        &controller.presentedViewController() == formattingOptionsPopupViewController_.get()) {
        // The source sheet of an image leaves no placeholder behind.
        if (temporaryImageInsertionPointMarkerId_) removeImagePlaceholder();
        TWLogDebug("Dismissed popover");
        formattingOptionsPopupViewController_.reset();
    }
}

void EditStudyCardViewController::popUpListOptions(const std::shared_ptr<BarButtonItem>& sender) {
    if (listOptionsView_) {
        // Each list button takes the active tint when the current text is that kind of list.
        // Indent and outdent keep the inactive tint and are enabled only inside a list.
        const bool inList = currentTextAttributes_.isOrderedList || currentTextAttributes_.isUnorderedList;
        auto tint = [this](std::int64_t tag, const Color& color, std::optional<bool> enabled) {
            if (auto* view = dynamic_cast<Button*>(listOptionsView_->viewWithTag(tag))) {
                view->setTintColor(color);
                if (enabled) view->setEnabled(*enabled);
            }
        };
        const auto on = GlobalEditCardToolbar::activeTint(), off = GlobalEditCardToolbar::inactiveTint();
        tint(GlobalEditCardToolbar::kOrderedListTag, currentTextAttributes_.isOrderedList ? on : off, std::nullopt);
        tint(GlobalEditCardToolbar::kUnorderedListTag, currentTextAttributes_.isUnorderedList ? on : off, std::nullopt);
        tint(GlobalEditCardToolbar::kIndentTag, off, inList);
        tint(GlobalEditCardToolbar::kOutdentTag, off, inList);
    }
    // showPopup may close a shown pop-up instead of opening this one; the tints above are set
    // either way.
    showPopup(listOptionsView_, sender, 160, 46);
}

void EditStudyCardViewController::popUpBaselineOptions(const std::shared_ptr<BarButtonItem>& sender) {
    if (baselineOptionsView_) {
        const auto on = GlobalEditCardToolbar::activeTint(), off = GlobalEditCardToolbar::inactiveTint();
        // Superscript and subscript take the active tint when the current text attributes have
        // them.
        if (auto* view = baselineOptionsView_->viewWithTag(GlobalEditCardToolbar::kSuperscriptTag))
            view->setTintColor(currentTextAttributes_.isSuperscript ? on : off);
        if (auto* view = baselineOptionsView_->viewWithTag(GlobalEditCardToolbar::kSubscriptTag))
            view->setTintColor(currentTextAttributes_.isSubscript ? on : off);
    }
    showPopup(baselineOptionsView_, sender, 86, 46);
}

void EditStudyCardViewController::popUpColorOptions(const std::shared_ptr<BarButtonItem>& sender) {
    // As in showPopup, a tap while anything is shown only closes it. The check comes here because
    // opening waits for two answers from the page.
    if (!textColorPickerView_ || !webView_) return;
    if (formattingOptionsPopupViewController_ || imagePickerPopoverViewController_) {
        closeShownPopup();
        return;
    }
    std::vector<Color> foreground;
    // The foreground choices are the default scheme's colours, skipping hex strings that do not
    // parse. The background choices are the same plus the clear colour, which sendColorCommand
    // sends as transparent.
    for (const auto& hex : FCTextColorScheme::defaultTextColorSchemeArrangedAsOne())
        if (auto color = twColorFromHexString(hex)) foreground.push_back(*color);
    auto background = foreground;
    background.push_back(Color::clearColor());
    textColorPickerView_->setForegroundColors(foreground);
    textColorPickerView_->setBackgroundColors(background);
    textColorPickerView_->pickerView()->reloadAllComponents();

    // Row of the colour in the list, or -1 when the colour is null or absent.
    auto rowOf = [](const std::vector<Color>& colors, const std::optional<Color>& color) -> std::int64_t {
        if (!color) return -1;
        auto found = std::find(colors.begin(), colors.end(), *color);
        return found == colors.end() ? -1 : static_cast<std::int64_t>(found - colors.begin());
    };
    auto select = [rowOf](TextColorPickerView& picker, std::int64_t component, const std::optional<Value>& result,
                          const char* fallbackHex) {
        const auto& colors = component == 0 ? picker.foregroundColors() : picker.backgroundColors();
        std::optional<Color> color;
        if (result && result->isString()) color = parseCSSrgbColor(*result->asString());
        // The page's answer is parsed as a CSS rgb colour. Without a string answer, the fallback
        // hex is looked up instead. A colour that is not in the list selects row 0.
        std::int64_t row = color ? rowOf(colors, color) : rowOf(colors, twColorFromHexString(fallbackHex));
        picker.pickerView()->selectRow(std::max<std::int64_t>(row, 0), component, false);
    };
    std::weak_ptr<EditStudyCardViewController> weakSelf =
        std::static_pointer_cast<EditStudyCardViewController>(shared_from_this());
    // The foreground query is answered first, and only then is the background query sent. The
    // pop-up opens only after both queries have selected their rows.
    webView_->evaluateJavaScript(
        "document.queryCommandValue('foreColor')",
        [weakSelf, select, sender](const std::optional<Value>& result, const std::optional<Error>&) {
            auto self = weakSelf.lock();
            if (!self || !self->webView_) return;
            select(*self->textColorPickerView_, 0, result, "000000");
            self->webView_->evaluateJavaScript(
                "document.queryCommandValue('backColor')",
                [weakSelf, select, sender](const std::optional<Value>& result, const std::optional<Error>&) {
                    auto self = weakSelf.lock();
                    if (!self) return;
                    select(*self->textColorPickerView_, 1, result, "FFFFFF");
                    self->showPopup(self->textColorPickerView_, sender, 220, 200);
                });
        });
}

// Each formatting action sends its command to the page, when there is one, then closes the pop-up
// at once without animation.
void EditStudyCardViewController::insertUnorderedListAction() {
    if (webView_) webView_->evaluateJavaScript(GlobalEditCardToolbar::formattingCommandScript("insertUnorderedList"));
    closePopupNow();
}

void EditStudyCardViewController::insertOrderedListAction() {
    if (webView_) webView_->evaluateJavaScript(GlobalEditCardToolbar::formattingCommandScript("insertOrderedList"));
    closePopupNow();
}

void EditStudyCardViewController::superscriptAction() {
    if (webView_) webView_->evaluateJavaScript(GlobalEditCardToolbar::formattingCommandScript("superscript"));
    closePopupNow();
}

void EditStudyCardViewController::subscriptAction() {
    if (webView_) webView_->evaluateJavaScript(GlobalEditCardToolbar::formattingCommandScript("subscript"));
    closePopupNow();
}

void EditStudyCardViewController::indentAction() {
    if (webView_) webView_->evaluateJavaScript(GlobalEditCardToolbar::formattingCommandScript("indent"));
    closePopupNow();
}

void EditStudyCardViewController::outdentAction() {
    if (webView_) webView_->evaluateJavaScript(GlobalEditCardToolbar::formattingCommandScript("outdent"));
    closePopupNow();
}

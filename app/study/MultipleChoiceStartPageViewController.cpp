/*
 * Builds the start page of a multiple-choice test: a headline, three picker fields (question
 * count, study direction, answer order) and an animated swipe hint. On each viewWillAppear the
 * fields are refilled from the delegate (the test controller), the deck and the document's user
 * settings. When a field changes, the new value is written back to the delegate, the deck or the
 * settings, and then the delegate's restart is called. actualQuestionSteps_ maps the count field's
 * choice indexes to question counts, so it must be rebuilt by updateQuestionSteps before a change
 * to that field is read. The views are created in code in loadView and positioned in
 * viewDidLayoutSubviews.
 */
#include "app/study/MultipleChoiceStartPageViewController.h"
#include "app/study/StudyPageShadow.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/study/SwipeIndicatorView.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCDeck.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Label.h"

namespace {

// The localized string, or the default when no translation exists, is split on "|". Each piece's
// position becomes the choice index the field reports, so the order of the pieces matters.
std::vector<std::string> localizedChoices(const std::string& key, const std::string& defaultValue) {
    return componentsSeparatedByString(Bundle::main().localizedString(key, defaultValue), "|");
}

// The field's font, or the system font of the system size without one.
AttributedString plainTitle(ChoicesTextField& field, const std::string& text) {
    AttributedString::Attributes attributes;
    attributes.font = field.font();
    return AttributedString(text, attributes);
}

// The dotted single underline marks the part of each field's title that is meant to be tapped.
constexpr std::int64_t kDottedUnderline =
    AttributedString::UnderlineStyleSingle | AttributedString::UnderlinePatternDot;

// Gives the document's settings to the block and tells the document; nothing
// for a document that keeps no settings.
template <typename Block>
void changeSettings(const std::shared_ptr<FIDeckDocument>& document, Block block) {
    // Only an FIFlashcardsDocument has user settings; any other document is left unchanged.
    auto flashcards = std::dynamic_pointer_cast<FIFlashcardsDocument>(document);
    if (!flashcards) return;
    if (auto settings = flashcards->userDocumentSettings()) {
        block(*settings);
        // The choice reaches the file even when the test is closed before
        // anything else changes the document.
        flashcards->didUpdateUserDocumentSettings();
    }
}

// Gives the field its choices with the one selected shown.
void offerChoices(ChoicesTextField& field, std::vector<std::string> choices, std::int64_t selected) {
    field.setChoices(std::move(choices));
    // The selection is reset to the first choice before the picker reloads, and only then is the
    // wanted index applied. updateText redraws the title through the field's formatter.
    field.setSelectedChoiceIndex(0);
    field.pickerView()->reloadAllComponents();
    field.setSelectedChoiceIndex(selected);
    field.updateText();
}

}  // namespace

MultipleChoiceStartPageViewController::MultipleChoiceStartPageViewController() = default;

void MultipleChoiceStartPageViewController::loadView() {
    // These frames are only starting values; viewDidLayoutSubviews sets the real positions.
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    titleLabel_ = std::make_shared<Label>(Rect(20, 20, 280, 40));
    numberOfQuestionsTextField_ = instantiateFromNib<ChoicesTextField>(Rect(20, 80, 280, 30));
    studyDirectionTextField_ = instantiateFromNib<ChoicesTextField>(Rect(20, 120, 280, 30));
    shuffleAnswerChoicesTextField_ = instantiateFromNib<ChoicesTextField>(Rect(20, 160, 280, 30));
    swipeIndicatorView_ = instantiateFromNib<SwipeIndicatorView>(Rect(60, 300, 200, 100));
    for (const std::shared_ptr<View>& subview : std::initializer_list<std::shared_ptr<View>>{
             titleLabel_, numberOfQuestionsTextField_, studyDirectionTextField_, shuffleAnswerChoicesTextField_,
             swipeIndicatorView_}) {
        root->addSubview(subview);
    }
    setView(root);
}

void MultipleChoiceStartPageViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // This controller is the choices delegate of all three fields, so choicesTextFieldDidChange
    // tells them apart by identity.
    auto self = std::dynamic_pointer_cast<ChoicesTextFieldDelegate>(shared_from_this());
    for (const auto& field : {numberOfQuestionsTextField_, studyDirectionTextField_, shuffleAnswerChoicesTextField_}) {
        field->setChoicesDelegate(self);
    }
    // The recognizer is owned by the view, which the controller owns; capturing weakly avoids a
    // retain cycle.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    view()->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weakSelf](GestureRecognizer&) {
        if (auto page = std::static_pointer_cast<MultipleChoiceStartPageViewController>(weakSelf.lock())) {
            page->tappedOnBackground();
        }
    }));
    // A white page on the test's grey, as the question pages are.
    view()->setBackgroundColor(Color::whiteColor());
    // Any number of lines is allowed, so a long headline wraps; its height is measured in
    // viewDidLayoutSubviews.
    titleLabel_->setNumberOfLines(0);
    // The headline stands in for the bar's title on this page: a screen
    // reader finds the page by it.
    titleLabel_->setAccessibilityTraits(AccessibilityTraitHeader);
    addStudyPageShadow(*view());
    // The formatters decide which part of each field's title is underlined.
    numberOfQuestionsTextField_->setTextFormatter(&questionCountTitle);
    studyDirectionTextField_->setTextFormatter(&studyDirectionTitle);
    shuffleAnswerChoicesTextField_->setTextFormatter(&shuffleTitle);
}

void MultipleChoiceStartPageViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The toolbar is hidden both here and in viewDidAppear, so Check never shows on the start
    // page.
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
    // The headline and all three choice lists are reloaded on each appearance, so changes made
    // elsewhere (such as the deck's study direction) are shown.
    titleLabel_->setText(headline_);
    titleLabel_->setPreferredMaxLayoutWidth(view()->bounds().size.width - 40);
    updateQuestionSteps();
    updateStudyDirectionChoices();
    updateShuffleChoices();
    // This is paired with stopAnimating in viewDidDisappear.
    swipeIndicatorView_->startAnimating();
}

void MultipleChoiceStartPageViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
}

// The page lies under the test's navigation bar, as the question pages do:
// the headline and the options start below it, as wide as the page allows,
// and the swipe hint sits in the middle below them.
void MultipleChoiceStartPageViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const double top = topLayoutGuideLength();
    const Rect bounds = view()->bounds();
    const double width = std::max(0.0, bounds.width() - 40);
    titleLabel_->setPreferredMaxLayoutWidth(width);
    // The headline is at least 40 points tall, so a one-line headline keeps the fields in place.
    // Its measured height is rounded up.
    const double titleHeight = std::max(40.0, std::ceil(titleLabel_->sizeThatFits(Size{width, 10000}).height));
    double y = top + 20;
    titleLabel_->setFrame(Rect(20, y, width, titleHeight));
    y += titleHeight + 20;
    // The fields are 30 points tall, with their tops 40 points apart.
    for (const auto& field : {numberOfQuestionsTextField_, studyDirectionTextField_, shuffleAnswerChoicesTextField_}) {
        field->setFrame(Rect(20, y, width, 30));
        y += 40;
    }
    const Size hint = swipeIndicatorView_->frame().size;
    // The hint is centered horizontally (width 320 and hint 200 give x = 60), placed at least 60
    // points below the last field and at least 300 below the top guide.
    swipeIndicatorView_->setFrame(
        Rect(std::round((bounds.width() - hint.width) / 2), std::max(y + 60, top + 300), hint.width, hint.height));
}

void MultipleChoiceStartPageViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    swipeIndicatorView_->stopAnimating();
}

void MultipleChoiceStartPageViewController::tappedOnBackground() {
    // Ending editing dismisses any open picker.
    view()->endEditing(true);
}

// For example, with possible steps {10,20,50}, desired 15 and available 30, the steps become
// {10,15,20,30,50}. 50 is dropped as above the available count, and the list offers 10, 15, 20 and
// 30 with index 1 selected. If the desired count exceeds the available count, the first choice is
// selected.
void MultipleChoiceStartPageViewController::updateQuestionSteps() {
    auto d = delegate();
    const std::int64_t desired = d ? d->userDesiredNumberOfQuestions() : 0;
    const std::int64_t available = d ? d->numberOfCardsAvailableForQuestions() : 0;
    actualQuestionSteps_.clear();
    std::vector<std::int64_t> steps = possibleQuestionSteps_;
    // The desired and available counts are always offered, unless either exceeds the available
    // count; the find keeps them from appearing twice.
    for (std::int64_t extra : {desired, available}) {
        if (std::find(steps.begin(), steps.end(), extra) == steps.end()) steps.push_back(extra);
    }
    std::sort(steps.begin(), steps.end());
    std::vector<std::string> titles;
    std::int64_t selected = 0;
    for (std::int64_t step : steps) {
        if (step > available) continue;
        // The selected index counts only the kept steps, so it matches the field's indexes and
        // actualQuestionSteps_.
        if (step == desired) selected = static_cast<std::int64_t>(actualQuestionSteps_.size());
        // localizedStringForCount picks the plural form for the count before the number is
        // formatted in.
        titles.push_back(stringWithFormat(Bundle::main().localizedStringForCount("%d MultipleChoiceQuestion(s)", step,
                                                                                 "%d MultipleChoiceQuestion(s)"),
                                          static_cast<int>(step)));
        actualQuestionSteps_.push_back(step);
    }
    offerChoices(*numberOfQuestionsTextField_, std::move(titles), selected);
}

void MultipleChoiceStartPageViewController::updateStudyDirectionChoices() {
    std::int64_t direction = 0;
    if (auto d = delegate()) {
        auto document = d->document();
        if (document && document->deck())
            direction = std::max<std::int64_t>(0, document->deck()->preferredStudyDirection());
    }
    offerChoices(*studyDirectionTextField_,
                 localizedChoices("MultipleChoiceStartPageStudyDirectionChoices",
                                  "Using Top Part as Question|Flipping Question & Answer|Using Both Combinations"),
                 direction);
}

void MultipleChoiceStartPageViewController::updateShuffleChoices() {
    bool keep = false;
    if (auto d = delegate()) {
        auto flashcards = std::dynamic_pointer_cast<FIFlashcardsDocument>(d->document());
        auto settings = flashcards ? flashcards->userDocumentSettings() : nullptr;
        // Index 1 ("keep original order") is selected only when settings exist and say so;
        // otherwise index 0 (shuffle) is selected.
        keep = settings && settings->keepOriginalMultipleChoiceAnswerOrder();
    }
    offerChoices(*shuffleAnswerChoicesTextField_,
                 localizedChoices("MultipleChoiceStartPageShuffleAnswerChoicesChoices",
                                  "Shuffling Answer Choices|Keeping Original Answer Order"),
                 keep ? 1 : 0);
}

void MultipleChoiceStartPageViewController::choicesTextFieldDidChange(ChoicesTextField& field) {
    auto d = delegate();
    if (!d) return;
    const std::int64_t index = field.selectedChoiceIndex();
    if (&field == numberOfQuestionsTextField_.get()) {
        // An index outside the offered counts (none offered without cards) changes nothing.
        if (index < 0 || index >= static_cast<std::int64_t>(actualQuestionSteps_.size())) return;
        const std::int64_t count = actualQuestionSteps_[static_cast<std::size_t>(index)];
        // The count goes both to the test controller, for the next round of questions, and to the
        // document settings, for the next test on this deck.
        d->setUserDesiredNumberOfQuestions(count);
        changeSettings(d->document(),
                       [count](FCCUserDocumentSettings& s) { s.setQuestionsPerMultipleChoiceTest(count); });
    } else if (&field == studyDirectionTextField_.get()) {
        // The field index is passed directly as the direction, so the order of the localized
        // choices must match the deck's direction values.
        if (auto document = d->document()) document->updatePreferredStudyDirection(index);
    } else if (&field == shuffleAnswerChoicesTextField_.get()) {
        changeSettings(d->document(), [index](FCCUserDocumentSettings& s) {
            // Any index other than 0 means keeping the original answer order.
            s.setKeepOriginalMultipleChoiceAnswerOrderWithKeepOriginalOrder(index != 0);
        });
    } else {
        // A field that is not one of the three changes nothing and does not restart the test.
        return;
    }
    // Every recognized change restarts the test, so the questions are generated again with the new
    // setting.
    d->restart();
}

AttributedString MultipleChoiceStartPageViewController::questionCountTitle(ChoicesTextField& field,
                                                                           const std::string& text) {
    AttributedString title = plainTitle(field, text);
    // The underline runs up to and including the first blank: "15 questions" underlines the 3
    // bytes "15 ". A title without a blank is not underlined.
    const auto blank = text.find(' ');
    if (blank != std::string::npos) title.addUnderlineStyle(kDottedUnderline, Range{0, blank + 1});
    return title;
}

AttributedString MultipleChoiceStartPageViewController::shuffleTitle(ChoicesTextField& field, const std::string& text) {
    AttributedString title = plainTitle(field, text);
    title.addUnderlineStyle(kDottedUnderline, Range{0, text.size()});
    return title;
}

AttributedString MultipleChoiceStartPageViewController::studyDirectionTitle(ChoicesTextField& field,
                                                                            const std::string& text) {
    AttributedString title = plainTitle(field, text);
    // Only the byte-wise ASCII lowercasing is applied, and the keywords are searched as given, so
    // a keyword containing capitals never matches.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the first keyword found is underlined. For "Flipping Question & Answer", "top part" is
    // not found, and "flipping" gives the range {0, 8}.
    for (const auto& keyword :
         localizedChoices("MultipleChoiceStartPageKeywordsToHighlight", "top part|flipping|both combinations")) {
        if (keyword.empty()) continue;
        const auto at = lower.find(keyword);
        if (at == std::string::npos) continue;
        title.addUnderlineStyle(kDottedUnderline, Range{at, keyword.size()});
        break;
    }
    return title;
}

/*
 * Builds a card row's three labels and places them: the bold question on top, the answer below it,
 * and the card number at the right end of the question's line. make() and awakeFromNib both run
 * _initialize, which creates the labels and adds the constraints. layoutSubviews then sets each
 * label's frame directly from the bounds. It returns early until _initialize has run.
 */
#include "app/views/FICardEntryView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/views/LayoutConstraint.h"

std::shared_ptr<FICardEntryView> FICardEntryView::make(const Rect& frame) {
    auto view = std::make_shared<FICardEntryView>(frame);
    // Runs after construction because the constraints added there refer to this view.
    view->_initialize();
    return view;
}

void FICardEntryView::awakeFromNib() {
    View::awakeFromNib();
    _initialize();
}

void FICardEntryView::_initialize() {
    auto makeLabel = [this](const Font& font) {
        auto label = std::make_shared<Label>();
        // Autoresizing masks are off so only the constraints and the frames set later decide
        // placement; touches pass through to the row.
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        label->setUserInteractionEnabled(false);
        label->setLineBreakMode(LineBreakMode::TruncatingTail);
        // A long text ends at the label's edge, clear of the card number.
        label->setClipsToBounds(true);
        label->setFont(font);
        addSubview(label);
        return label;
    };
    questionLabel_ = makeLabel(Font::boldSystemFont(17));
    answerLabel_ = makeLabel(Font::systemFont(17));
    cardNumberLabel_ = makeLabel(Font::systemFont(17));
    answerLabel_->setText(std::string());
    // Hugging 750 against 250 keeps the card number at its text's width and lets the question take
    // the remaining space.
    cardNumberLabel_->setContentHuggingPriority(750, LayoutConstraintAxis::Horizontal);
    questionLabel_->setContentHuggingPriority(250, LayoutConstraintAxis::Horizontal);

    // Only the question and answer are named here, so the card number gets no constraints; its
    // frame comes from layoutSubviews alone.
    const std::map<std::string, std::shared_ptr<View>> views{{"_questionLabel", questionLabel_},
                                                             {"_answerLabel", answerLabel_}};
    addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|-(16)-[_questionLabel]-16-|", 0, {}, views));
    addConstraint(LayoutConstraint::constraintWithItem(answerLabel_, LayoutAttribute::Left, LayoutRelation::Equal,
                                                       questionLabel_, LayoutAttribute::Left, 1, 0));
    addConstraint(LayoutConstraint::constraintWithItem(answerLabel_, LayoutAttribute::Right, LayoutRelation::Equal,
                                                       questionLabel_, LayoutAttribute::Right, 1, 0));
    addConstraints(
        LayoutConstraint::constraintsWithVisualFormat("V:|-8-[_questionLabel][_answerLabel]-8-|", 0, {}, views));
}

void FICardEntryView::layoutSubviews() {
    View::layoutSubviews();
    // Nothing to place before _initialize has made the labels.
    if (!questionLabel_) return;
    constexpr double kSide = 16, kVertical = 8, kSpacing = 8;
    const Rect content = bounds();
    const double width = std::max(0.0, content.size.width - 2 * kSide);
    const Size number = cardNumberLabel_->intrinsicContentSize();
    const double questionHeight = std::ceil(questionLabel_->font().lineHeight());
    // Example: bounds 320×60, line height 20.3 and number width 30 give questionHeight 21, width
    // 288, question width 250 and number x 274. The answer then sits at y 29 with height 23. An
    // empty number (width 0) leaves no gap.
    const double questionWidth = std::max(0.0, width - (number.width > 0 ? number.width + kSpacing : 0));
    questionLabel_->setFrame(Rect(kSide, kVertical, questionWidth, questionHeight));
    cardNumberLabel_->setFrame(Rect(kSide + width - number.width, kVertical, number.width, questionHeight));
    answerLabel_->setFrame(Rect(kSide, kVertical + questionHeight, width,
                                std::max(0.0, content.size.height - 2 * kVertical - questionHeight)));
}

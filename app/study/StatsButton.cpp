/*
 * Keeps a statistic and a caption and turns them into the button's two-line title. Each setter
 * stores its value and rebuilds the title at once, so the title always reflects the four current
 * values.
 */
#include "app/study/StatsButton.h"

#include "platform/ui/views/Label.h"

StatsButton::StatsButton(const Rect& frame) : Button(frame) {}

StatsButton::StatsButton(const Coder& coder) : Button(coder) {
    // Only the nib path sets up two centred lines; the frame constructor leaves the title label as
    // Button makes it.
    titleLabel()->setNumberOfLines(2);
    titleLabel()->setTextAlignment(TextAlignment::Center);
}

void StatsButton::setStatistic(std::string statistic) {
    statistic_ = std::move(statistic);
    updateTitle();
}

void StatsButton::setLabel(std::string label) {
    label_ = std::move(label);
    updateTitle();
}

void StatsButton::setStatsFontSize(double size) {
    statsFontSize_ = size;
    updateTitle();
}

void StatsButton::setLabelFontSize(double size) {
    labelFontSize_ = size;
    updateTitle();
}

void StatsButton::updateTitle() {
    AttributedString title(statistic_ + "\n" + label_);
    AttributedString::Attributes statsAttributes, labelAttributes;
    statsAttributes.font = Font::systemFont(statsFontSize_, FontWeight::Thin);
    labelAttributes.font = Font::systemFont(labelFontSize_);
    // With statistic "7" and label "Correct" the text is "7\nCorrect": the thin font covers 1
    // character from 0 and the regular font 7 characters from 2, skipping the line feed.
    title.addAttributes(statsAttributes, Range{0, statistic_.size()});
    title.addAttributes(labelAttributes, Range{statistic_.size() + 1, label_.size()});
    attributedTitle_ = std::move(title);
    // The plain title names the button (a screen reader reads it); the
    // attributed one is what it draws.
    setTitle(attributedTitle_.string(), ControlStateNormal);
    setAttributedTitle(attributedTitle_, ControlStateNormal);
    // Read as one phrase ("4 correct"), not as the two drawn lines.
    std::string caption = label_;
    // Lower-cases an ASCII capital first letter, and only when a statistic precedes it: "Correct"
    // with "7" reads "7 correct", an empty statistic leaves "Correct" as it stands, and an empty
    // label gives "7".
    if (!statistic_.empty() && !caption.empty() && caption[0] >= 'A' && caption[0] <= 'Z') caption[0] += 'a' - 'A';
    setAccessibilityLabel(statistic_.empty() ? label_ : caption.empty() ? statistic_ : statistic_ + " " + caption);
}

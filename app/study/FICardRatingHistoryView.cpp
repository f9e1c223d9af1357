/*
 * Builds a rating-history strip: a right-aligned text label and a 4-point indicator label to its
 * right, whose background shows the current rating's colour. initialize creates both labels and
 * ties them with visual-format constraints. layoutSubviews also sets their frames directly from
 * the bounds. hasRatings reads the label's text.
 */
#include "app/study/FICardRatingHistoryView.h"

#include <algorithm>

#include "app/views/CompatibleColor.h"
#include "app/views/UIViewSnapshot.h"

std::shared_ptr<FICardRatingHistoryView> FICardRatingHistoryView::create(const Rect& frame) {
    auto view = std::make_shared<FICardRatingHistoryView>(frame);
    view->initialize();
    return view;
}

void FICardRatingHistoryView::initialize() {
    setBackgroundColor(CompatibleColor::secondarySystemBackground());
    ratingsHistoryLabel_ = std::make_shared<Label>();
    ratingsHistoryLabel_->setTextAlignment(TextAlignment::Right);
    // Text that is too long loses its beginning, so the right end of the history stays visible
    // next to the bar.
    ratingsHistoryLabel_->setLineBreakMode(LineBreakMode::TruncatingHead);
    ratingsHistoryLabel_->setUserInteractionEnabled(false);
    ratingsHistoryLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    currentRatingIndicatorView_ = std::make_shared<Label>();
    currentRatingIndicatorView_->setUserInteractionEnabled(false);
    currentRatingIndicatorView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(ratingsHistoryLabel_);
    addSubview(currentRatingIndicatorView_);
    // The keys must match the names used in the visual format strings below.
    const std::map<std::string, std::shared_ptr<View>> views{
        {"_ratingsHistoryLabel", ratingsHistoryLabel_}, {"_currentRatingIndicatorView", currentRatingIndicatorView_}};
    twAddConstraintsWithVisualFormat(*this, "H:|[_ratingsHistoryLabel]-4-[_currentRatingIndicatorView(4)]|", views);
    twAddConstraintsWithVisualFormat(*this, "V:|[_ratingsHistoryLabel]|", views);
    twAddConstraintsWithVisualFormat(*this, "V:|[_currentRatingIndicatorView]|", views);
}

void FICardRatingHistoryView::layoutSubviews() {
    View::layoutSubviews();
    constexpr double kBarWidth = 4, kSpacing = 4;
    const Rect b = bounds();
    // Example: a width of 100 puts the bar at x 96, 4 wide, and the label at width 92. A width of
    // 3 gives barX 0, a bar 3 wide and a label of width 0, never a negative one.
    const double barX = std::max(0.0, b.size.width - kBarWidth);
    currentRatingIndicatorView_->setFrame(Rect(barX, 0, b.size.width - barX, b.size.height));
    ratingsHistoryLabel_->setFrame(Rect(0, 0, std::max(0.0, barX - kSpacing), b.size.height));
}

void FICardRatingHistoryView::setCurrentRatingColor(const Color& color) {
    currentRatingIndicatorView_->setBackgroundColor(color);
}

bool FICardRatingHistoryView::hasRatings() const {
    auto text = ratingsHistoryLabel_->text();
    // No text (null) and empty text both count as no ratings.
    return text && !text->empty();
}

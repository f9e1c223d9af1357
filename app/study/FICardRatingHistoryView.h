#pragma once

#include <memory>

#include "platform/ui/views/Label.h"
#include "platform/ui/views/View.h"

// A card's rating history as text, right-aligned, with a 4-point coloured
// bar for the current rating on its right.
class FICardRatingHistoryView : public View {
public:
    static std::shared_ptr<FICardRatingHistoryView> create(const Rect& frame = {});

    const std::shared_ptr<Label>& ratingsHistoryLabel() const { return ratingsHistoryLabel_; }
    const std::shared_ptr<Label>& currentRatingIndicatorView() const { return currentRatingIndicatorView_; }
    void setCurrentRatingColor(const Color& color);
    // Whether the label shows any text.
    bool hasRatings() const;

    explicit FICardRatingHistoryView(const Rect& frame) : View(frame) {}

    // Lays the label and the bar out as their constraints say: the label from
    // the left edge to 4 points short of the bar, the bar the last 4 points,
    // both the full height.
    void layoutSubviews() override;

private:
    void initialize();

    std::shared_ptr<Label> ratingsHistoryLabel_;
    std::shared_ptr<Label> currentRatingIndicatorView_;
};

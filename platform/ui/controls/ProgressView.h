/*
 * Declares a bar view whose style, fraction and optional fill and track colours are read by
 * accessors and changed by setters that redraw.
 */
#pragma once

#include <optional>

#include "platform/ui/views/View.h"

enum class ProgressViewStyle { Default, Bar };

// A bar filled to a fraction.
class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    explicit ProgressView(const Rect& frame);
    explicit ProgressView(const Coder& coder);

    // The style is stored and returned; the drawing shown does not read it.
    ProgressViewStyle progressViewStyle() const { return style_; }
    // 0 to 1 (clamped).
    float progress() const { return progress_; }
    // The animated flag is ignored; the value jumps at once.
    void setProgress(float progress, bool animated = false);
    // The tint colour when unset.
    const std::optional<Color>& progressTintColor() const { return progressTintColor_; }
    void setProgressTintColor(std::optional<Color> color);
    const std::optional<Color>& trackTintColor() const { return trackTintColor_; }
    void setTrackTintColor(std::optional<Color> color);

    void drawRect(const Rect& rect) override;
    // No width of its own, so layout must supply one; the height is 4.
    Size intrinsicContentSize() const override { return {kViewNoIntrinsicMetric, 4}; }

private:
    ProgressViewStyle style_ = ProgressViewStyle::Default;
    float progress_ = 0;
    std::optional<Color> progressTintColor_;
    std::optional<Color> trackTintColor_;
};

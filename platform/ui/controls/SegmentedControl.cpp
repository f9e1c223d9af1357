/*
 * Keeps the segment titles and the selected index, and works out on demand where each segment and
 * its title are drawn. layoutSegmentsIn is the one layout pass: it picks the widths, a title size
 * shared by all segments and a line count, then places each title. Every query about frames, shown
 * titles, fonts, cut titles and hit testing, as well as sizeThatFits and drawRect, runs it again
 * rather than caching a result. So a change to titles, selection or bounds shows on the next call.
 * Edits from code only mark the control for redisplay; userSelectSegment also sends value-changed
 * actions.
 */
#include "platform/ui/controls/SegmentedControl.h"

#include <algorithm>

#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/text/TextTruncation.h"

SegmentedControl::SegmentedControl(std::vector<std::string> titles) : titles_(std::move(titles)) {}

std::optional<std::string> SegmentedControl::titleForSegmentAtIndex(std::int64_t index) const {
    // Any index out of range, kNoSegment included, gives none before the vector is indexed.
    if (index < 0 || index >= numberOfSegments()) return std::nullopt;
    return titles_[static_cast<std::size_t>(index)];
}

void SegmentedControl::setTitle(std::string title, std::int64_t index) {
    // An index outside the control is ignored: no title changes and no redisplay is asked for.
    if (index < 0 || index >= numberOfSegments()) return;
    titles_[static_cast<std::size_t>(index)] = std::move(title);
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, std::int64_t index) {
    // The index is clamped into 0...count, so a negative index inserts at the front and one past
    // the end appends; with 3 segments, index 7 becomes 3.
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, numberOfSegments()));
    titles_.insert(titles_.begin() + static_cast<std::ptrdiff_t>(at), std::move(title));
    // The selection follows its segment: with segment 1 selected, inserting at 0 or 1 makes it 2,
    // and inserting at 2 leaves it 1.
    if (selected_ != kNoSegment && selected_ >= static_cast<std::int64_t>(at)) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(std::int64_t index) {
    // An out-of-range index, negative or too large, clears the selection rather than being
    // clamped.
    selected_ = (index < 0 || index >= numberOfSegments()) ? kNoSegment : index;
    setNeedsDisplay();
}

bool SegmentedControl::userSelectSegment(std::int64_t index) {
    if (!isEnabled() || index < 0 || index >= numberOfSegments()) return false;
    // Holds the control alive while the action targets run, in case one of them drops the last
    // reference to it.
    auto keep = weak_from_this().lock();
    // The selection changes before the actions go out, so targets read the new index.
    setSelectedSegmentIndex(index);
    sendActionsForControlEvents(ControlEventValueChanged);
    return true;
}

namespace {

constexpr double kTitleSize = 13;
// Room on either side of a title within its segment, at the regular title
// size (it shrinks with the font).
constexpr double kTitlePadding = 6;

// Padding scales with the font: at the legible size 11.05 (0.85 x 13) it is 6 x 11.05 / 13 = 5.1.
double paddingFor(double size) {
    return kTitlePadding * size / kTitleSize;
}

double sum(const std::vector<double>& values) {
    double total = 0;
    for (double value : values) total += value;
    return total;
}

}  // namespace

Font SegmentedControl::titleFont(double size, bool selected) const {
    // Only the selected segment is drawn semibold. Layout measures every title in this heavier
    // font, so a regular title always has room.
    return Font::systemFont(size, selected ? FontWeight::Semibold : FontWeight::Regular);
}

namespace {

// A title in as many lines as asked: one, or two broken at the space that
// leaves the wider line narrowest (a title of one word stays whole).
std::vector<std::string> titleLines(const std::string& title, const Font& font, int lines) {
    // Fewer than two lines asked for returns the title unchanged.
    if (lines < 2) return {title};
    std::optional<std::size_t> best;
    double bestWidth = 0;
    // Tries every space as a break. For "New York City" it compares the wider of "New" and "York
    // City" with the wider of "New York" and "City", and keeps the break whose wider line is
    // narrower.
    for (std::size_t at = title.find(' '); at != std::string::npos; at = title.find(' ', at + 1)) {
        const double width =
            std::max(font.sizeOfText(title.substr(0, at)).width, font.sizeOfText(title.substr(at + 1)).width);
        // Strict less-than keeps the earliest space when two breaks tie.
        if (!best || width < bestWidth) {
            best = at;
            bestWidth = width;
        }
    }
    // With no space the title stays one line even when two were asked for, so callers see a single
    // element.
    if (!best) return {title};
    return {title.substr(0, *best), title.substr(*best + 1)};
}

double widestLine(const std::vector<std::string>& lines, const Font& font) {
    double widest = 0;
    for (const auto& line : lines) widest = std::max(widest, font.sizeOfText(line).width);
    return widest;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    // A newline goes only between lines, never before the first.
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

std::vector<SegmentedControl::SegmentLayout> SegmentedControl::layoutSegments(double* titleSize) const {
    return layoutSegmentsIn(bounds(), titleSize);
}

std::vector<SegmentedControl::SegmentLayout> SegmentedControl::layoutSegmentsIn(const Rect& b,
                                                                                double* titleSize) const {
    std::vector<SegmentLayout> segments(titles_.size());
    // The regular size is reported even when there are no titles, so callers always get a size.
    if (titleSize) *titleSize = kTitleSize;
    if (titles_.empty()) return segments;
    const double count = static_cast<double>(titles_.size());
    // What each segment needs for its title in the heavier, selected font,
    // so that selecting a segment moves nothing.
    auto needs = [&](double size, int lines) {
        const Font font = titleFont(size, true);
        std::vector<double> widths;
        for (const auto& title : titles_)
            widths.push_back(std::ceil(widestLine(titleLines(title, font, lines), font)) + 2 * paddingFor(size));
        return widths;
    };
    // Two lines where they fit within the segment's height (inside its
    // selection's inset).
    auto twoLinesFit = [&](double size) { return 2 * titleFont(size, true).lineHeight() <= b.size.height - 4; };
    double size = kTitleSize;
    int lines = 1;
    std::vector<double> widths = needs(size, lines);
    const double share = b.size.width / count;
    // When even the widest need fits an equal share, all segments get that share: 300 wide with
    // needs 60, 90 and 80 gives 100 each.
    if (*std::max_element(widths.begin(), widths.end()) <= share) {
        widths.assign(titles_.size(), share);
    } else {
        // Titles too long for the control first shrink a little; where they
        // would have to shrink below a size still read with ease, titles of
        // several words take two lines where the control is tall enough;
        // only then does the font shrink further, down to the smallest scale.
        const double legible = kTitleSize * kLegibleTitleScale;
        const double smallest = kTitleSize * kMinimumTitleScale;
        // Steps down by 0.5 while the widths overflow and the next step stays at or above `to`;
        // the 1e-9 absorbs rounding so `to` itself can be reached. It leaves size, lines and
        // widths at the last try and reports whether they fit. With legible 11.05 the tries are
        // 13, 12.5, 12 and 11.5.
        auto shrink = [&](double from, double to, int lineCount) {
            size = from;
            lines = lineCount;
            widths = needs(size, lines);
            while (sum(widths) > b.size.width && size - 0.5 >= to - 1e-9) widths = needs(size -= 0.5, lines);
            return sum(widths) <= b.size.width;
        };
        double twoLineSize = kTitleSize;
        while (!twoLinesFit(twoLineSize) && twoLineSize - 0.5 >= legible - 1e-9) twoLineSize -= 0.5;
        // Tries one line down to legible first. If that fails, it tries two lines from twoLineSize
        // down to legible, skipped when even that size is too tall. If both fail, it uses one line
        // from 13 down to smallest, whose result stands whether it fits or not.
        if (!shrink(kTitleSize, legible, 1) &&
            !(twoLinesFit(twoLineSize) && shrink(twoLineSize, legible, 2)))
            shrink(kTitleSize, smallest, 1);
        const double total = sum(widths);
        if (total <= b.size.width) {
            // Leftover width goes equally to every segment: needs 100 and 150 in 300 become 125
            // and 175.
            for (double& width : widths) width += (b.size.width - total) / count;
        } else {
            // Too long even so: titles that need less than a fair share keep
            // what they need, the others share what is left and are cut.
            std::vector<bool> fixed(widths.size(), false);
            double left = b.size.width;
            std::size_t open = widths.size();
            // Repeats until a pass fixes nothing. Each pass fixes every open segment needing no
            // more than the fair share of what is left. With width 300 and needs 50, 200, 200, the
            // fair share 100 fixes the 50; the next share is 250 / 2 = 125, which fixes none.
            for (bool changed = true; changed && open > 0;) {
                changed = false;
                const double fair = left / static_cast<double>(open);
                for (std::size_t i = 0; i < widths.size(); ++i)
                    if (!fixed[i] && widths[i] <= fair) {
                        fixed[i] = changed = true;
                        left -= widths[i];
                        --open;
                    }
            }
            for (std::size_t i = 0; i < widths.size(); ++i)
                if (!fixed[i]) widths[i] = std::max(0.0, left / static_cast<double>(open));
        }
    }
    // Reports the size actually chosen, which may be below legible.
    if (titleSize) *titleSize = size;
    double x = b.origin.x;
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        SegmentLayout& segment = segments[i];
        segment.frame = Rect(x, b.origin.y, widths[i], b.size.height);
        x += widths[i];
        // Regular weight for unselected segments, semibold for the selected one.
        const Font font = titleFont(size, static_cast<std::int64_t>(i) == selected_);
        const Rect area = segment.frame.insetBy(paddingFor(size), 0);
        const double room = std::max(0.0, area.size.width);
        // The line break is chosen with the selected font, so it matches the break that was
        // measured.
        std::vector<std::string> shown = titleLines(titles_[i], titleFont(size, true), lines);
        // Only single-line titles are truncated and can be marked cut; two-line titles are joined
        // whole.
        if (shown.size() == 1) {
            shown[0] = truncatedText(titles_[i], font, room);
            segment.cut = shown[0] != titles_[i];
        }
        segment.shownTitle = joinedLines(shown);
        // The title's width is capped at the padded room.
        const double textWidth = std::min(widestLine(shown, font), room);
        const double textHeight = font.lineHeight() * static_cast<double>(shown.size());
        // The title is centred horizontally in the padded area and vertically in the bounds.
        segment.titleRect =
            Rect(area.midX() - textWidth / 2, b.origin.y + (b.size.height - textHeight) / 2, textWidth, textHeight);
    }
    return segments;
}

Size SegmentedControl::sizeThatFits(Size size) const {
    double tallest = 0;
    for (const auto& segment : layoutSegmentsIn(Rect(0, 0, size.width, size.height), nullptr))
        tallest = std::max(tallest, segment.titleRect.size.height);
    // The height is at least kHeight, or the title height plus 4 for the thumb inset, capped at
    // the given height. Two lines of 15 give 34.
    return {size.width, std::min(size.height, std::max(kHeight, std::ceil(tallest) + 4))};
}

Rect SegmentedControl::rectForSegmentAtIndex(std::int64_t index) const {
    if (index < 0 || index >= numberOfSegments()) return {};
    return layoutSegments()[static_cast<std::size_t>(index)].frame;
}

std::optional<std::string> SegmentedControl::displayedTitleForSegmentAtIndex(std::int64_t index) const {
    if (index < 0 || index >= numberOfSegments()) return std::nullopt;
    return layoutSegments()[static_cast<std::size_t>(index)].shownTitle;
}

Font SegmentedControl::titleFontForSegmentAtIndex(std::int64_t index) const {
    // The shared size comes from a full layout. Any index that is not the selected one, in range
    // or not, gets the regular weight.
    double size = kTitleSize;
    layoutSegments(&size);
    return titleFont(size, index == selected_);
}

Rect SegmentedControl::titleRectForSegmentAtIndex(std::int64_t index) const {
    if (index < 0 || index >= numberOfSegments()) return {};
    return layoutSegments()[static_cast<std::size_t>(index)].titleRect;
}

bool SegmentedControl::isTitleCutForSegmentAtIndex(std::int64_t index) const {
    if (index < 0 || index >= numberOfSegments()) return false;
    return layoutSegments()[static_cast<std::size_t>(index)].cut;
}

std::int64_t SegmentedControl::segmentIndexAtPoint(Point point) const {
    const Rect b = bounds();
    // Only x is tested; a point above or below the bounds still maps to a segment.
    if (titles_.empty() || b.size.width <= 0 || point.x < b.origin.x || point.x >= b.origin.x + b.size.width)
        return kNoSegment;
    const auto segments = layoutSegments();
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (point.x < segments[i].frame.maxX()) return static_cast<std::int64_t>(i);
    // A point inside the bounds but past the last frame's right edge falls to the last segment.
    return numberOfSegments() - 1;
}

void SegmentedControl::performTapAtPoint(Point point) {
    // kNoSegment is out of range, so a tap outside selects nothing and sends no actions.
    userSelectSegment(segmentIndexAtPoint(point));
}

void SegmentedControl::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context || titles_.empty()) return;
    const Rect b = bounds();
    Path track;
    track.addRoundedRect(b, 8);
    context->setFillColor(Color(0.463, 0.463, 0.502, 0.12));
    context->fillPath(track);
    double size = kTitleSize;
    const auto segments = layoutSegments(&size);
    const Color textColor = isEnabled() ? Color::labelColor() : Color::secondaryLabelColor();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const Rect segment = segments[i].frame;
        // The selected segment gets a thumb inset 2 points, with radius 7 inside the track's 8.
        if (index == selected_) {
            Path thumb;
            thumb.addRoundedRect(segment.insetBy(2, 2), 7);
            context->setFillColor(Color::dynamic(Color::whiteColor(), Color::rgb(0x636366)));
            context->fillPath(thumb);
            context->setLineWidth(0.5);
            context->setStrokeColor(Color(0, 0, 0, 0.04));
            context->strokePath(thumb);
        } else if (i > 0 && index - 1 != selected_) {
            // A divider between two segments that are not selected.
            context->setFillColor(Color(0.557, 0.557, 0.576, 0.3));
            // The 1-point divider is centred on the boundary and inset 8 points at top and bottom;
            // none is drawn left of the first segment.
            context->fillRect(
                Rect(segment.minX() - 0.5, segment.minY() + 8, 1, std::max(0.0, segment.size.height - 16)));
        }
        const Rect area = segment.insetBy(paddingFor(size), 0);
        context->setFillColor(textColor);
        // Text is drawn across the full padded width, centred, which lands where titleRect was
        // computed; its vertical extent comes from titleRect.
        context->drawText(segments[i].shownTitle,
                          Rect(area.origin.x, segments[i].titleRect.minY(), std::max(0.0, area.size.width),
                               segments[i].titleRect.height()),
                          titleFont(size, index == selected_), TextAlignment::Center);
    }
}

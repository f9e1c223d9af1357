/*
 * Moves a point along a path for a keyframe animation. pointAtFraction() splits the path into line
 * and cubic segments, gives each an equal share of the fraction whatever its length, and evaluates
 * the chosen one at the local parameter; applyActive() feeds it the eased fraction. addQuadCurve()
 * writes a quadratic segment as its equivalent cubic.
 */
#include "platform/ui/animation/PathAnimation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

Point mix(Point a, Point b, double t) {
    return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

void KeyframePathAnimation::addQuadCurve(Path& path, Point from, Point control, Point end) {
    // Each cubic control lies two thirds of the way from an end toward the quadratic control: from
    // (0,0), control (3,3), end (6,0) gives (2,2) and (4,2).
    path.curveTo(mix(from, control, 2.0 / 3.0), mix(end, control, 2.0 / 3.0), end);
}

std::optional<Point> KeyframePathAnimation::pointAtFraction(double fraction) const {
    // The segments as (start, element) pairs.
    struct Segment {
        Point start;
        const Path::Element* element;
    };
    std::vector<Segment> segments;
    std::optional<Point> current;
    for (const auto& element : path_.elements()) {
        using Type = Path::Element::Type;
        if (element.type == Type::MoveTo && !element.points.empty()) {
            current = element.points[0];
        } else if ((element.type == Type::LineTo || element.type == Type::CurveTo) && !element.points.empty()) {
            // A segment with no earlier MoveTo starts at its own first point.
            const Point start = current.value_or(element.points[0]);
            segments.push_back({start, &element});
            current = element.points.back();
        }
    }
    // With no drawable segments the last MoveTo point is returned, or none for an empty path.
    if (segments.empty()) return current;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    const double scaled = clamped * static_cast<double>(segments.size());
    // With three segments, fraction 0.5 scales to 1.5, giving segment 1 at t 0.5; fraction 1
    // scales to 3, clamped to segment 2 at t 1.
    const std::size_t index = std::min(segments.size() - 1, static_cast<std::size_t>(std::floor(scaled)));
    const double t = scaled - static_cast<double>(index);
    const Segment& s = segments[index];
    const auto& p = s.element->points;
    if (s.element->type == Path::Element::Type::LineTo) return mix(s.start, p[0], t);
    // Cubic Bézier: start, p[0], p[1], p[2].
    const double u = 1 - t;
    // Bernstein weights of the cubic, which sum to 1 for every t.
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return Point{a * s.start.x + b * p[0].x + c * p[1].x + d * p[2].x,
                 a * s.start.y + b * p[0].y + c * p[1].y + d * p[2].y};
}

void KeyframePathAnimation::applyActive(const std::string&, double t, const std::optional<AnimationValue>&,
                                        std::optional<AnimationValue>& value) const {
    // When the path yields no point the value is left as it was.
    if (auto point = pointAtFraction(easedFraction(t))) value = *point;
}

/*
 * Defines value types for layout and drawing: points, sizes, rectangles, insets and a 2-D affine
 * transform. Rect reads its edges through min and max, so a rectangle with a negative width or
 * height still answers normalised edges, and insetBy returns a normalised result; insetRect and
 * offsetBy keep the raw origin and size.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

// The platform's geometry: points, sizes, rectangles, edge insets and affine
// transforms, in points with y growing downwards.

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    static constexpr Rect zero() { return Rect(); }

    // With width -10 at x 30, minX is 20 and maxX is 30, and width() gives 10.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double midX() const { return origin.x + size.width / 2; }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }
    Point center() const { return {midX(), midY()}; }

    // Only a zero side counts as empty; a negative size is not empty.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // Whether the point lies inside; the maximum edges are outside, as on the platform.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Positive amounts shrink both sides and negative ones grow them; (0,0,10,10) inset by 2,2 is
    // (2,2,6,6).
    Rect insetBy(double dx, double dy) const {
        return Rect(minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy);
    }
    Rect offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }

    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Uses the raw origin and size, unlike insetBy, so a negative size is not normalised first.
inline Rect insetRect(const Rect& r, const EdgeInsets& i) {
    return Rect(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                r.size.height - i.top - i.bottom);
}

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // The angle is in radians; with y downwards, rotation(pi/2) sends (1,0) to (0,1), a clockwise
    // quarter turn on screen.
    static AffineTransform rotation(double angle) {
        return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
    }

    // The comparison is exact, so a transform carrying tiny rounding errors does not count as the
    // identity.
    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform followed by `t`.
    AffineTransform concatenating(const AffineTransform& t) const {
        // translation(10,0).concatenating(scale(2,2)) maps (0,0) to (10,0) and then to (20,0),
        // giving tx 20.
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        // A singular transform (determinant 0, e.g. scale(0,1)) has no inverse and comes back
        // unchanged.
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;

    bool operator==(const AffineTransform&) const = default;
};

std::string describe(const Point& p);
std::string describe(const Size& s);
std::string describe(const Rect& r);

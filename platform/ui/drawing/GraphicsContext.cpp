/*
 * Draws with cairo and pango behind a platform-style API. Path records elements and replays them
 * into a cairo context with appendTo; flattening through a scratch cairo context gives its length,
 * its bounding box and its partial strokes. GraphicsContext wraps a cairo_t and keeps its own
 * stack of fill colour, stroke colour and alpha alongside cairo's save stack, while line settings,
 * transform and clip live in cairo's state. A thread-local current context, set by Scope, is what
 * BezierPath and the free colour setters draw into; text is split into lines by word and by
 * character and drawn baseline by baseline.
 */
#include "platform/ui/drawing/GraphicsContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "platform/foundation/MemoryPages.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/drawing/ScratchCairo.h"

namespace {

// Kept per thread, so contexts on separate threads don't see each other; Scope sets it and
// restores it.
thread_local GraphicsContext* currentContext = nullptr;

// startsSubpath tells appendSegmentTo to move, rather than continue a line, at this segment.
struct Segment {
    Point from, to;
    bool startsSubpath;
};

// The path as straight segments.
std::vector<Segment> flatten(const Path& path) {
    // Replays the path into a scratch context so cairo can flatten its arcs, ellipses and curves
    // into straight lines.
    ScratchCairo scratch;
    path.appendTo(scratch.cr);
    cairo_path_t* flat = cairo_copy_path_flat(scratch.cr);
    std::vector<Segment> segments;
    Point current, subpathStart;
    bool newSubpath = true;
    // Each entry's header length counts the header and its points, so the index steps over whole
    // elements.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* data = &flat->data[i];
        switch (data->header.type) {
            case CAIRO_PATH_MOVE_TO:
                current = subpathStart = {data[1].point.x, data[1].point.y};
                newSubpath = true;
                break;
            case CAIRO_PATH_LINE_TO: {
                Point next{data[1].point.x, data[1].point.y};
                segments.push_back({current, next, newSubpath});
                newSubpath = false;
                current = next;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                // A close that is already back at the start point adds no zero-length segment.
                if (current != subpathStart) segments.push_back({current, subpathStart, newSubpath});
                newSubpath = false;
                current = subpathStart;
                break;
            case CAIRO_PATH_CURVE_TO:  // not produced by a flat copy
                break;
        }
    }
    cairo_path_destroy(flat);
    return segments;
}

double segmentLength(const Segment& s) {
    return std::hypot(s.to.x - s.from.x, s.to.y - s.from.y);
}

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// A word wider than a line (a long name or path) breaks between characters
// where the line is full: the full lines go to `lines`, the rest is returned
// to start the next line. A word that fits comes back whole.
std::string breakWord(const std::string& word, const Font& font, double maxWidth, std::vector<std::string>& lines) {
    if (font.sizeOfText(word).width <= maxWidth) return word;
    std::string line;
    for (std::size_t at = 0; at < word.size();) {
        std::size_t next = at + 1;
        while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
        const std::string character = word.substr(at, next - at);
        // The emptiness check puts a character wider than maxWidth on a line of its own instead of
        // emitting an empty line.
        if (!line.empty() && font.sizeOfText(line + character).width > maxWidth) {
            lines.push_back(line);
            line.clear();
        }
        line += character;
        at = next;
    }
    return line;
}

// Each '\n' starts a new paragraph, and an empty text or paragraph still yields one empty line.
// Wrapping splits at single spaces: with room for "aa bb" but not "aa bb cc", the paragraph "aa bb
// cc" becomes "aa bb" and "cc".
std::vector<std::string> splitLines(const std::string& text, const Font& font, double maxWidth, bool wraps) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // With no wrapping, or no width to wrap to, the paragraph stays one line however long it
        // is.
        if (!wraps || maxWidth <= 0) {
            lines.push_back(paragraph);
        } else {
            std::string line;
            std::size_t pos = 0;
            while (pos <= paragraph.size()) {
                std::size_t space = paragraph.find(' ', pos);
                std::string word = paragraph.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
                std::string candidate = line.empty() ? word : line + " " + word;
                if (font.sizeOfText(candidate).width <= maxWidth) {
                    line = candidate;
                } else {
                    // The word that overflowed starts the next line, and it is broken first if it
                    // alone is too wide.
                    if (!line.empty()) lines.push_back(line);
                    line = breakWord(word, font, maxWidth, lines);
                }
                if (space == std::string::npos) break;
                pos = space + 1;
            }
            lines.push_back(line);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

// --- Path ---

namespace {
Path::Element element(Path::Element::Type type, std::vector<Point> points = {}) {
    Path::Element e;
    e.type = type;
    e.points = std::move(points);
    return e;
}
}  // namespace

void Path::moveTo(Point p) {
    elements_.push_back(element(Element::Type::MoveTo, {p}));
}
void Path::lineTo(Point p) {
    elements_.push_back(element(Element::Type::LineTo, {p}));
}
void Path::curveTo(Point c1, Point c2, Point end) {
    elements_.push_back(element(Element::Type::CurveTo, {c1, c2, end}));
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    Element e;
    e.type = Element::Type::Arc;
    e.center = center;
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    elements_.push_back(e);
}

void Path::addRect(const ::Rect& rect) {
    Element e;
    e.type = Element::Type::Rect;
    e.rect = rect;
    elements_.push_back(e);
}

void Path::addEllipseInRect(const ::Rect& rect) {
    Element e;
    e.type = Element::Type::Ellipse;
    e.rect = rect;
    elements_.push_back(e);
}

// r is capped at half the shorter side: a 100 by 40 rectangle with r 30 uses 20, so its ends
// become semicircles. The four arcs run clockwise from the top-right corner, each joined to the
// last by cairo's implicit line to the arc's start.
void Path::addRoundedRect(const ::Rect& rect, double r) {
    if (r <= 0) {
        addRect(rect);
        return;
    }
    r = std::min({r, rect.width() / 2, rect.height() / 2});
    const double pi = M_PI;
    moveTo({rect.minX() + r, rect.minY()});
    addArc({rect.maxX() - r, rect.minY() + r}, r, -pi / 2, 0, true);
    addArc({rect.maxX() - r, rect.maxY() - r}, r, 0, pi / 2, true);
    addArc({rect.minX() + r, rect.maxY() - r}, r, pi / 2, pi, true);
    addArc({rect.minX() + r, rect.minY() + r}, r, pi, 3 * pi / 2, true);
    closeSubpath();
}

void Path::closeSubpath() {
    elements_.push_back(element(Element::Type::Close));
}

Path Path::rect(const ::Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

Path Path::ellipseInRect(const ::Rect& r) {
    Path p;
    p.addEllipseInRect(r);
    return p;
}

::Rect Path::boundingBox() const {
    // An empty path answers the zero rectangle without building a scratch context.
    if (elements_.empty()) return ::Rect();
    ScratchCairo scratch;
    appendTo(scratch.cr);
    double x1, y1, x2, y2;
    // These are the path's geometric extents, which ignore line width.
    cairo_path_extents(scratch.cr, &x1, &y1, &x2, &y2);
    return ::Rect(x1, y1, x2 - x1, y2 - y1);
}

// Sums the flattened segments, so curves and arcs are measured by cairo's line approximation.
double Path::length() const {
    double total = 0;
    for (const auto& s : flatten(*this)) total += segmentLength(s);
    return total;
}

void Path::appendTo(cairo_t* cr) const {
    for (const auto& e : elements_) {
        switch (e.type) {
            case Element::Type::MoveTo:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                break;
            case Element::Type::LineTo:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                break;
            case Element::Type::CurveTo:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case Element::Type::Arc:
                // With y downwards, cairo's increasing angles turn clockwise on screen.
                if (e.clockwise)
                    cairo_arc(cr, e.center.x, e.center.y, e.radius, e.startAngle, e.endAngle);
                else
                    cairo_arc_negative(cr, e.center.x, e.center.y, e.radius, e.startAngle, e.endAngle);
                break;
            case Element::Type::Rect:
                cairo_rectangle(cr, e.rect.origin.x, e.rect.origin.y, e.rect.size.width, e.rect.size.height);
                break;
            case Element::Type::Ellipse: {
                // A zero side would mean scaling by zero, which leaves the matrix singular, so
                // such an ellipse adds nothing.
                if (e.rect.width() <= 0 || e.rect.height() <= 0) break;
                // The save and restore only undo the scale; the arc is already stored in device
                // coordinates, so it keeps its elliptical shape.
                cairo_save(cr);
                cairo_translate(cr, e.rect.midX(), e.rect.midY());
                cairo_scale(cr, e.rect.width() / 2, e.rect.height() / 2);
                cairo_new_sub_path(cr);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_close_path(cr);
                cairo_restore(cr);
                break;
            }
            case Element::Type::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

// from and to are fractions of the flattened length, clamped to 0 to 1. With a total of 100, from
// 0.25 and to 0.5: a segment spanning 20 to 40 draws from t 0.25 to its end; the next, spanning 40
// to 60, draws from its start to t 0.5, and since it begins where the last piece ended, no move is
// added.
void Path::appendSegmentTo(cairo_t* cr, double from, double to) const {
    auto segments = flatten(*this);
    double total = 0;
    for (const auto& s : segments) total += segmentLength(s);
    from = std::clamp(from, 0.0, 1.0) * total;
    to = std::clamp(to, 0.0, 1.0) * total;
    // An empty or reversed range draws nothing.
    if (to <= from) return;
    double at = 0;
    bool drawing = false;
    Point last;
    for (const auto& s : segments) {
        double length = segmentLength(s);
        double segStart = at, segEnd = at + length;
        at = segEnd;
        // Zero-length segments are skipped, so the divisions below never divide by zero.
        if (segEnd < from || segStart > to || length == 0) continue;
        Point a = lerp(s.from, s.to, std::max(0.0, (from - segStart) / length));
        Point b = lerp(s.from, s.to, std::min(1.0, (to - segStart) / length));
        // A move starts each new subpath or gap, so pieces of separate subpaths aren't joined by a
        // line.
        if (!drawing || s.startsSubpath || a != last) cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
        drawing = true;
        last = b;
    }
}

bool Path::operator==(const Path& other) const {
    if (elements_.size() != other.elements_.size()) return false;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const auto &a = elements_[i], &b = other.elements_[i];
        if (a.type != b.type || a.points != b.points || a.center != b.center || a.radius != b.radius ||
            a.startAngle != b.startAngle || a.endAngle != b.endAngle || a.clockwise != b.clockwise || a.rect != b.rect)
            return false;
    }
    return true;
}

// --- GraphicsContext ---

GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cr), states_(1) {}

GraphicsContext::~GraphicsContext() = default;

GraphicsContext* GraphicsContext::current() {
    return currentContext;
}

// Scopes nest: each remembers the context it replaced and puts it back when destroyed, so they
// must end in the reverse order of their creation.
GraphicsContext::Scope::Scope(GraphicsContext& context) : previous_(currentContext) {
    currentContext = &context;
}

GraphicsContext::Scope::~Scope() {
    currentContext = previous_;
}

// Pairs cairo's save with a copy of the top colour state, keeping both stacks at the same depth.
void GraphicsContext::saveGState() {
    cairo_save(cr_);
    states_.push_back(states_.back());
}

void GraphicsContext::restoreGState() {
    // The base state is never popped; an unmatched restore does nothing, and it leaves cairo
    // unrestored as well.
    if (states_.size() <= 1) return;
    cairo_restore(cr_);
    states_.pop_back();
}

void GraphicsContext::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
}
void GraphicsContext::scale(double sx, double sy) {
    cairo_scale(cr_, sx, sy);
}

void GraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

void GraphicsContext::clipToRect(const Rect& rect) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr_);
}

void GraphicsContext::clipToPath(const Path& path) {
    cairo_new_path(cr_);
    path.appendTo(cr_);
    cairo_clip(cr_);
}

void GraphicsContext::setFillColor(const Color& color) {
    // A dynamic colour is fixed here with the traits current at the time of this call, not those
    // in effect when drawing happens.
    states_.back().fill = color.resolvedColor(TraitCollection::current());
}

void GraphicsContext::setStrokeColor(const Color& color) {
    states_.back().stroke = color.resolvedColor(TraitCollection::current());
}

void GraphicsContext::setAlpha(double alpha) {
    // Stored rather than sent to cairo; applyColor, gradients and images multiply it in.
    states_.back().alpha = alpha;
}
void GraphicsContext::setLineWidth(double width) {
    // Line width, cap, join and dash go straight into cairo's state, which saveGState and
    // restoreGState also cover.
    cairo_set_line_width(cr_, width);
}

void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    // An empty list passes null with a count of 0, which turns dashing off.
    cairo_set_dash(cr_, lengths.empty() ? nullptr : lengths.data(), static_cast<int>(lengths.size()), phase);
}

void GraphicsContext::applyColor(const Color& color) {
    Color c = color.resolvedColor(TraitCollection::current());
    // The colour's alpha is multiplied by the state's alpha: an alpha of 0.5 under setAlpha(0.5)
    // paints at 0.25.
    cairo_set_source_rgba(cr_, c.red(), c.green(), c.blue(), c.alpha() * states_.back().alpha);
}

void GraphicsContext::fillPath(const Path& path, bool evenOdd) {
    // Clears cairo's current path so nothing built earlier is filled along with this path.
    cairo_new_path(cr_);
    path.appendTo(cr_);
    cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    applyColor(states_.back().fill);
    cairo_fill(cr_);
}

void GraphicsContext::strokePath(const Path& path) {
    cairo_new_path(cr_);
    path.appendTo(cr_);
    applyColor(states_.back().stroke);
    cairo_stroke(cr_);
}

void GraphicsContext::strokePath(const Path& path, double from, double to) {
    // The whole range strokes the path as built, keeping its curves instead of the flattened copy.
    if (from <= 0 && to >= 1) {
        strokePath(path);
        return;
    }
    cairo_new_path(cr_);
    path.appendSegmentTo(cr_, from, to);
    applyColor(states_.back().stroke);
    cairo_stroke(cr_);
}

void GraphicsContext::fillRect(const Rect& rect) {
    fillPath(Path::rect(rect));
}
void GraphicsContext::strokeRect(const Rect& rect) {
    strokePath(Path::rect(rect));
}
void GraphicsContext::fillEllipseInRect(const Rect& rect) {
    fillPath(Path::ellipseInRect(rect));
}
void GraphicsContext::strokeEllipseInRect(const Rect& rect) {
    strokePath(Path::ellipseInRect(rect));
}

void GraphicsContext::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                                         Point start, Point end) {
    if (colors.empty()) return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Stops without a location are spread evenly: three colours with no locations land at 0,
        // 0.5 and 1, and a single colour goes at 0.
        double at = i < locations.size() ? locations[i]
                    : colors.size() == 1 ? 0
                                         : static_cast<double>(i) / static_cast<double>(colors.size() - 1);
        Color c = colors[i].resolvedColor(TraitCollection::current());
        cairo_pattern_add_color_stop_rgba(pattern, at, c.red(), c.green(), c.blue(), c.alpha());
    }
    cairo_set_source(cr_, pattern);
    // Paints the whole clip area, so a caller limits the gradient by clipping first.
    cairo_paint_with_alpha(cr_, states_.back().alpha);
    cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, const std::optional<Color>& tint) {
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 || rect.isEmpty()) return;
    cairo_save(cr_);
    cairo_translate(cr_, rect.origin.x, rect.origin.y);
    // Scales the pixel size to the rectangle: a 200-pixel-wide image drawn into 100 points is
    // scaled by 0.5.
    cairo_scale(cr_, rect.size.width / image.pixelWidth(), rect.size.height / image.pixelHeight());
    // A template image with a tint uses only its alpha, as a mask for the tint; without a tint it
    // draws as a normal image.
    if (image.renderingMode() == ImageRenderingMode::AlwaysTemplate && tint) {
        applyColor(*tint);
        cairo_mask_surface(cr_, image.surface(), 0, 0);
    } else {
        cairo_set_source_surface(cr_, image.surface(), 0, 0);
        cairo_paint_with_alpha(cr_, states_.back().alpha);
    }
    cairo_restore(cr_);
}

void GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font, TextAlignment alignment,
                               bool wraps) {
    const double ascent = font.ascender();
    const double lineHeight = font.lineHeight();
    // y is the baseline of the first line, one ascent below the top; each following line sits one
    // lineHeight further down.
    double y = rect.origin.y + ascent;
    applyColor(states_.back().fill);
    for (const auto& line : splitLines(text, font, rect.size.width, wraps)) {
        PangoLayout* layout = font.keptLayoutLine(cr_, line);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double advance = double(logical.width) / PANGO_SCALE;
        double x = rect.origin.x;
        // Any other alignment, Natural among them, starts at the left edge.
        if (alignment == TextAlignment::Center) x += (rect.size.width - advance) / 2;
        if (alignment == TextAlignment::Right) x += rect.size.width - advance;
        // Pango places a layout by its top-left corner; the line's baseline goes at y.
        cairo_move_to(cr_, x, y - double(pango_layout_get_baseline(layout)) / PANGO_SCALE);
        pango_cairo_show_layout(cr_, layout);
        y += lineHeight;
    }
    // Drops the current point left by move_to, so the next path drawn starts clean.
    cairo_new_path(cr_);
}

Size measureText(const std::string& text, const Font& font, double maxWidth, bool wraps) {
    // One line as it is (a label's usual text): its own measurement.
    if ((!wraps || maxWidth <= 0) && text.find('\n') == std::string::npos) return font.sizeOfText(text);
    // For several lines the size is the widest line's width, and lineHeight per line rounded up
    // for the height; e.g. 3 lines at 20.3 give 61.
    auto lines = splitLines(text, font, maxWidth, wraps);
    double width = 0;
    for (const auto& line : lines) width = std::max(width, font.sizeOfText(line).width);
    return {width, std::ceil(font.lineHeight() * static_cast<double>(lines.size()))};
}

// --- BezierPath ---

void BezierPath::fill() const {
    // Does nothing without a current context; it fills with that context's fill colour.
    if (auto* context = GraphicsContext::current()) context->fillPath(path_);
}

void BezierPath::stroke() const {
    auto* context = GraphicsContext::current();
    if (!context) return;
    // Saving around the stroke keeps this path's width, cap and join from lasting in the context.
    context->saveGState();
    context->setLineWidth(lineWidth_);
    context->setLineCap(lineCap_);
    context->setLineJoin(lineJoin_);
    context->strokePath(path_);
    context->restoreGState();
}

void setFillColor(const Color& color) {
    if (auto* context = GraphicsContext::current()) context->setFillColor(color);
}

void setStrokeColor(const Color& color) {
    if (auto* context = GraphicsContext::current()) context->setStrokeColor(color);
}

// The pages are prefaulted over stride × height bytes only when creation succeeded; a failed
// surface still comes back in an error state, so callers check its status. The caller owns the
// returned reference.
cairo_surface_t* newImageSurface(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        faultInPages(cairo_image_surface_get_data(surface),
                     static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                         static_cast<std::size_t>(height));
    return surface;
}

cairo_surface_t* readableDrawnPixels(cairo_t* cr) {
    // The target is borrowed from cairo, not referenced, so the caller must not destroy it.
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // Answers the target only when the transform has no rotation or shear terms, which keeps drawn
    // shapes axis-aligned in its pixels; otherwise it answers null, just as for a non-image or
    // non-ARGB32 target.
    return matrix.xy == 0 && matrix.yx == 0 ? target : nullptr;
}

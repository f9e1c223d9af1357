#include "platform/ui/text/Font.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/foundation/StringUtils.h"
#include "platform/ui/drawing/ScratchCairo.h"

namespace {

const char* const kSystemRegular = ".SFUI-Regular";
const char* const kSystemBold = ".SFUI-Bold";

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& registry() {
    static std::set<std::string> names = {
        ".SFUI-Regular",
        ".SFUI-Medium",
        ".SFUI-Semibold",
        ".SFUI-Bold",
        "HelveticaNeue",
        "HelveticaNeue-Bold",
        "HelveticaNeue-Medium",
        "HelveticaNeue-Light",
        "Helvetica",
        "Helvetica-Bold",
        "Arial",
        "Arial-BoldMT",
        "Georgia",
        "Georgia-Bold",
        "TimesNewRomanPSMT",
        "Courier",
        "Courier-Bold",
        "Menlo-Regular",
        "Menlo-Bold",
    };
    return names;
}

bool nameIsBold(const std::string& name) {
    return stringContains(name, "Bold") || stringContains(name, "Semibold") || stringContains(name, "Heavy") ||
           stringContains(name, "Black");
}

}  // namespace

Font Font::systemFont(double size, FontWeight weight) {
    switch (weight) {
        case FontWeight::Regular:
            return Font(kSystemRegular, size, false);
        case FontWeight::Medium:
            return Font(".SFUI-Medium", size, false);
        case FontWeight::Semibold:
            return Font(".SFUI-Semibold", size, true);
        case FontWeight::Thin:
            return Font(".SFUI-Thin", size, false);
        case FontWeight::Bold:
            break;
    }
    return Font(kSystemBold, size, true);
}

Font Font::boldSystemFont(double size) {
    return systemFont(size, FontWeight::Bold);
}

std::optional<Font> Font::named(const std::string& name, double size) {
    if (!isFontNameRegistered(name)) return std::nullopt;
    return Font(name, size, nameIsBold(name));
}

void Font::registerFontName(const std::string& name) {
    std::lock_guard lock(registryMutex());
    registry().insert(name);
}

void Font::unregisterFontName(const std::string& name) {
    std::lock_guard lock(registryMutex());
    registry().erase(name);
}

bool Font::isFontNameRegistered(const std::string& name) {
    std::lock_guard lock(registryMutex());
    return registry().count(name) != 0;
}

bool Font::isSystemFont() const {
    return name_.rfind(".SFUI", 0) == 0;
}

std::string Font::cairoFamily() const {
    if (name_.rfind("Georgia", 0) == 0 || name_.rfind("Times", 0) == 0) return "serif";
    if (name_.rfind("Courier", 0) == 0 || name_.rfind("Menlo", 0) == 0) return "monospace";
    return "sans-serif";
}

namespace {

// The weight a font is drawn with: a thin face with the family's lightest
// installed weight.
PangoWeight weightOf(const Font& font) {
    return font.isBold()                           ? PANGO_WEIGHT_BOLD
           : stringContains(font.fontName(), "Thin") ? PANGO_WEIGHT_THIN
                                                     : PANGO_WEIGHT_NORMAL;
}

// What a line drawn or measured in the font is kept under: the family,
// weight and size, then the text (made in the caller's buffer).
void assignLineKey(std::string& key, const Font& font, const std::string& text) {
    const PangoWeight weight = weightOf(font);
    const double size = font.pointSize();
    key.assign(font.cairoFamily());
    key.append(reinterpret_cast<const char*>(&weight), sizeof weight);
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key += text;
}

}  // namespace

PangoFontDescription* Font::pangoDescription() const {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, cairoFamily().c_str());
    pango_font_description_set_weight(description, weightOf(*this));
    pango_font_description_set_absolute_size(description, size_ * PANGO_SCALE);
    return description;
}

PangoLayout* Font::layoutLine(cairo_t* cr, const std::string& text) const {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Glyphs advance by their font's own widths, not snapped to the pixels
    // of the surface: a text measured in points (on no surface) then takes
    // the same room in a picture of any scale, so what was cut to fit a
    // label still fits when it is drawn.
    static cairo_font_options_t* const linearMetrics = [] {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        return options;
    }();
    PangoContext* context = pango_layout_get_context(layout);
    pango_cairo_context_set_font_options(context, linearMetrics);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pangoDescription();
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

PangoLayout* Font::keptLayoutLine(cairo_t* cr, const std::string& text) const {
    // A layout with what it was laid out for: the context's transform
    // (without its offset, as Pango takes it) and the surface's font options.
    struct Kept {
        PangoLayout* layout = nullptr;
        double transform[4] = {};
        cairo_font_options_t* options = cairo_font_options_create();
        Kept() = default;
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        ~Kept() {
            if (layout) g_object_unref(layout);
            cairo_font_options_destroy(options);
        }
    };
    static thread_local std::unordered_map<std::string, std::unique_ptr<Kept>> kept;
    static thread_local std::string key;
    static thread_local cairo_font_options_t* const options = cairo_font_options_create();
    constexpr std::size_t kMostKept = 256;
    assignLineKey(key, *this, text);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const double transform[4] = {matrix.xx, matrix.yx, matrix.xy, matrix.yy};
    cairo_surface_get_font_options(cairo_get_target(cr), options);
    auto found = kept.find(key);
    if (found == kept.end()) {
        if (kept.size() >= kMostKept) kept.clear();
        found = kept.emplace(key, std::make_unique<Kept>()).first;
        found->second->layout = layoutLine(cr, text);
    } else if (std::memcmp(found->second->transform, transform, sizeof transform) != 0 ||
               !cairo_font_options_equal(found->second->options, options)) {
        // (Pango lays a layout out again whenever it is brought up to date,
        // so only then.)
        pango_cairo_update_layout(cr, found->second->layout);
    } else {
        return found->second->layout;
    }
    std::memcpy(found->second->transform, transform, sizeof transform);
    cairo_font_options_destroy(found->second->options);
    found->second->options = cairo_font_options_copy(options);
    return found->second->layout;
}

namespace {

// The font's ascent and descent, in points. Asking Pango shapes a sample
// text, so each family, weight and size is measured once.
std::pair<double, double> measuredVerticalMetrics(const Font& font) {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, bool, double>, std::pair<double, double>> measured;
    auto key = std::make_tuple(font.cairoFamily(), font.isBold(), font.pointSize());
    {
        std::lock_guard lock(mutex);
        if (auto found = measured.find(key); found != measured.end()) return found->second;
    }
    // Unlike advances, ascent and descent stay hinted to whole points, so
    // that lines of text stack on whole points.
    ScratchCairo m;
    PangoLayout* layout = pango_cairo_create_layout(m.cr);
    PangoFontDescription* description = font.pangoDescription();
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(pango_layout_get_context(layout), pango_layout_get_font_description(layout), nullptr);
    const std::pair<double, double> result{double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE,
                                           double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE};
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    std::lock_guard lock(mutex);
    return measured.emplace(std::move(key), result).first->second;
}

// The same, kept by each thread for the fonts it asked for (by name, weight
// and size): laying out asks for a label's line height again and again.
std::pair<double, double> verticalMetrics(const Font& font) {
    static thread_local std::map<std::tuple<std::string, bool, double>, std::pair<double, double>, std::less<>> known;
    if (auto found = known.find(std::forward_as_tuple(font.fontName(), font.isBold(), font.pointSize()));
        found != known.end())
        return found->second;
    const auto metrics = measuredVerticalMetrics(font);
    known.emplace(std::make_tuple(font.fontName(), font.isBold(), font.pointSize()), metrics);
    return metrics;
}

}  // namespace

Size Font::sizeOfText(const std::string& text) const {
    // Laying a screen out measures the same few texts again and again (each
    // label, each time its table reloads), and Pango shapes the text each
    // time: the widths measured last are kept, by family, weight, size and
    // text. The fonts do not change while the program runs. Each thread keeps
    // its own (the main thread does nearly all of the measuring), so looking
    // one up takes no lock; the key is made in a buffer kept for the next.
    static thread_local std::unordered_map<std::string, double> widths;
    static thread_local std::string key;
    constexpr std::size_t kMostKept = 4096;
    assignLineKey(key, *this, text);
    const double height = std::ceil(lineHeight());
    if (auto found = widths.find(key); found != widths.end()) return {found->second, height};
    ScratchCairo m;
    PangoLayout* layout = layoutLine(m.cr, text);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    const double width = std::ceil(double(logical.width) / PANGO_SCALE);
    if (widths.size() >= kMostKept) widths.clear();
    widths.emplace(key, width);
    return {width, height};
}

double Font::caretOffset(const std::string& text, std::size_t index) const {
    ScratchCairo m;
    PangoLayout* layout = layoutLine(m.cr, text);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, static_cast<int>(std::min(index, text.size())), &strong, nullptr);
    g_object_unref(layout);
    return double(strong.x) / PANGO_SCALE;
}

bool Font::runsRightToLeft(const std::string& text) const {
    ScratchCairo m;
    PangoLayout* layout = layoutLine(m.cr, text);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    const bool rightToLeft = line && line->resolved_dir == PANGO_DIRECTION_RTL;
    g_object_unref(layout);
    return rightToLeft;
}

double Font::lineHeight() const {
    auto [ascent, descent] = verticalMetrics(*this);
    return ascent + descent;
}

double Font::ascender() const {
    return verticalMetrics(*this).first;
}

/*
 * Loads PNG files and PNG data into ARGB32 cairo image surfaces, draws new images through a
 * GraphicsContext, caches system symbol icons, reads pixels back and encodes PNG. Every Image is
 * built by the private constructor, which takes over one surface reference, released in the
 * destructor, and derives the point size as pixel size divided by scale. render and renderOver
 * allocate a surface and pass it to drawn, which runs the drawing callback with the context
 * current and flushes before wrapping the surface. systemImageNamed keeps one process-wide cache
 * under a mutex and hands each caller a new template image that references the cached surface's
 * pixels.
 */
#include "platform/ui/drawing/Image.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/SymbolIcons.h"

namespace {

// Every image keeps its pixels as ARGB32, whatever the PNG held.
cairo_surface_t* toARGB(cairo_surface_t* surface) {
    // A failed load yields an error surface rather than null; it is destroyed here so callers only
    // check for nullptr.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // An ARGB32 surface is returned with the caller's reference; any other format is painted onto
    // a fresh transparent ARGB32 surface and the original reference released.
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) return surface;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = newImageSurface(w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return argb;
}

double scaleFromFileName(const std::string& path) {
    std::string base = stringByDeletingPathExtension(lastPathComponent(path));
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "@3x") == 0) return 3;
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "@2x") == 0) return 2;
    return 1;
}

cairo_status_t writeToData(void* closure, const unsigned char* bytes, unsigned int length) {
    auto* data = static_cast<Data*>(closure);
    // cairo's write callback: appends each chunk to the Data behind the closure and never reports
    // failure.
    data->insert(data->end(), bytes, bytes + length);
    return CAIRO_STATUS_SUCCESS;
}

struct Reader {
    const Data* data;
    std::size_t offset = 0;
};

cairo_status_t readFromData(void* closure, unsigned char* bytes, unsigned int length) {
    auto* reader = static_cast<Reader*>(closure);
    // offset never exceeds size, so the subtraction cannot wrap; a request past the end fails
    // rather than returning fewer bytes.
    if (reader->data->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(bytes, reader->data->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image::Image(cairo_surface_t* surface, double scale, ImageRenderingMode mode)
    : surface_(surface), scale_(scale > 0 ? scale : 1), renderingMode_(mode) {
    size_ = {cairo_image_surface_get_width(surface) / scale_, cairo_image_surface_get_height(surface) / scale_};
}

Image::~Image() {
    cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    // The screen scale is rounded, and that variant is tried first; at scale 1 the order is "@3x",
    // "@2x", plain. The first file that exists wins, and if it fails to decode the result is
    // nullptr without trying later candidates.
    const int preferred = static_cast<int>(std::lround(Screen::main().scale()));
    std::vector<std::string> candidates;
    if (preferred >= 2) candidates.push_back(name + "@" + std::to_string(preferred) + "x");
    for (const char* suffix : {"@3x", "@2x", ""}) candidates.push_back(name + suffix);
    for (const auto& candidate : candidates) {
        if (auto path = Bundle::main().pathForResource(candidate, "png")) return imageWithContentsOfFile(*path);
    }
    return nullptr;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    cairo_surface_t* surface = toARGB(cairo_image_surface_create_from_png(path.c_str()));
    if (!surface) return nullptr;
    return std::shared_ptr<Image>(new Image(surface, scaleFromFileName(path), ImageRenderingMode::Automatic));
}

std::shared_ptr<Image> Image::imageWithData(const Data& png, double scale) {
    Reader reader{&png};
    cairo_surface_t* surface = toARGB(cairo_image_surface_create_from_png_stream(readFromData, &reader));
    if (!surface) return nullptr;
    return std::shared_ptr<Image>(new Image(surface, scale, ImageRenderingMode::Automatic));
}

namespace {

int pixelsFor(double points, double scale) {
    // Rounds up with at least one pixel: 10.2 points at scale 2 gives ceil(20.4) = 21; 0 points
    // gives 1.
    return std::max(1, static_cast<int>(std::ceil(points * scale)));
}

// Only its address matters: it tags the malloc'd pixels the surface frees when destroyed.
cairo_user_data_key_t ownedPixelsKey;

// The ARGB32 pixel (premultiplied, rounded as cairo rounds) that painting
// the colour, resolved with the current traits, leaves on a clear canvas.
std::uint32_t pixelOf(const Color& color) {
    // A 1×1 surface over this local word lets cairo do the colour conversion and rounding; the
    // flush before destroying it makes sure the pixel is written.
    std::uint32_t pixel = 0;
    cairo_surface_t* one =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(one);
    const Color c = color.resolvedColor(TraitCollection::current());
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(one);
    cairo_surface_destroy(one);
    return pixel;
}

}  // namespace

std::shared_ptr<Image> Image::drawn(cairo_surface_t* surface, double scale,
                                    const std::function<void(GraphicsContext&)>& draw) {
    cairo_t* cr = cairo_create(surface);
    // Scaling cr lets the callback draw in points. The inner block destroys the Scope and the
    // context, which only borrows cr, before cr itself is destroyed.
    cairo_scale(cr, scale, scale);
    {
        GraphicsContext context(cr);
        GraphicsContext::Scope scope(context);
        if (draw) draw(context);
    }
    cairo_destroy(cr);
    // Flushed so later direct reads of the surface data see the drawing.
    cairo_surface_flush(surface);
    return std::shared_ptr<Image>(new Image(surface, scale, ImageRenderingMode::Automatic));
}

std::shared_ptr<Image> Image::render(Size size, double scale, const std::function<void(GraphicsContext&)>& draw) {
    if (scale <= 0) scale = 1;
    return drawn(newImageSurface(pixelsFor(size.width, scale), pixelsFor(size.height, scale)), scale, draw);
}

std::shared_ptr<Image> Image::renderOver(const Color& background, Size size, double scale,
                                         const std::function<void(GraphicsContext&)>& draw) {
    if (scale <= 0) scale = 1;
    const int w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    // The count covers whole rows including stride padding; the ARGB32 stride is a multiple of 4
    // bytes, so stride / 4 is exact.
    const std::size_t count = static_cast<std::size_t>(stride / 4) * static_cast<std::size_t>(h);
    // Left as malloc gives it: the fill below writes every pixel.
    auto* pixels = static_cast<unsigned char*>(std::malloc(count * 4));
    if (!pixels) throw std::bad_alloc();
    static_assert(sizeof(wchar_t) == sizeof(std::uint32_t), "a pixel is filled as one wide character");
    // wmemset writes the 32-bit background pixel count times, which holds only because wchar_t is
    // 32 bits, as the static_assert checks.
    std::wmemset(reinterpret_cast<wchar_t*>(pixels), static_cast<wchar_t>(pixelOf(background)), count);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_set_user_data(surface, &ownedPixelsKey, pixels, std::free) != CAIRO_STATUS_SUCCESS)
        std::free(pixels);  // the surface is an error surface, which keeps nothing
    return drawn(surface, scale, draw);
}

std::shared_ptr<Image> Image::imageWithRenderingMode(ImageRenderingMode mode) const {
    // The new image takes its own reference to the same pixels; the symbol name is copied so a
    // variant of a system image keeps it.
    auto image = std::shared_ptr<Image>(new Image(cairo_surface_reference(surface_), scale_, mode));
    image->systemSymbolName_ = systemSymbolName_;
    return image;
}

std::shared_ptr<Image> Image::systemImageNamed(const std::string& name) {
    constexpr Size kSymbolSize{24, 24};
    constexpr double kSymbolInset = 2;
    const double scale = Screen::main().scale();
    // Drawn once per symbol and scale; images are immutable, so each caller
    // gets its own image over the same pixels.
    static std::mutex mutex;
    // Keyed by name and exact scale; operator[] inserts an empty entry that is drawn below. The
    // lock is held while drawing, so concurrent callers for any symbol wait.
    static std::map<std::pair<std::string, double>, std::shared_ptr<Image>> drawn;
    static std::set<std::string> unknown;
    std::shared_ptr<Image> image;
    {
        std::lock_guard lock(mutex);
        auto& cached = drawn[{name, scale}];
        if (!cached) {
            bool found = false;
            cached = render(kSymbolSize, scale, [&](GraphicsContext& context) {
                found = SymbolIcons::drawSymbol(context.cairo(), name,
                                                Rect(Point{}, kSymbolSize).insetBy(kSymbolInset, kSymbolInset));
            });
            // An unknown symbol still caches its blank image; insert returns true only the first
            // time, so each name is logged once.
            if (!found && unknown.insert(name).second)
                std::fprintf(stderr, "Image: no icon for the system symbol \"%s\"; it shows blank\n",
                             escapedExcerpt(name, 80).c_str());
        }
        // The cached image itself is never handed out; each caller gets a fresh AlwaysTemplate
        // image over the cached surface.
        image = cached->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate);
    }
    // Set outside the lock, since this image belongs to this caller alone.
    image->systemSymbolName_ = name;
    return image;
}

void Image::drawSystemImagesAhead() {
    // Symbols already in the cache cost only a locked lookup.
    for (const std::string& symbol : SymbolIcons::symbols()) systemImageNamed(symbol);
}

int Image::pixelWidth() const {
    return cairo_image_surface_get_width(surface_);
}
int Image::pixelHeight() const {
    return cairo_image_surface_get_height(surface_);
}

Color Image::colorAtPoint(Point p) const {
    // Floors the scaled point: (1.6, 0.4) at scale 2 is pixel (3, 0).
    return colorAtPixel(static_cast<int>(std::floor(p.x * scale_)), static_cast<int>(std::floor(p.y * scale_)));
}

Color Image::colorAtPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clearColor();
    // Flushed before reading the data directly, so pending cairo drawing is included.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t pixel;
    std::memcpy(&pixel, data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, 4);
    double a = ((pixel >> 24) & 0xFF) / 255.0;
    if (a == 0) return Color::clearColor();
    // Premultiplied in the surface.
    return Color(((pixel >> 16) & 0xFF) / 255.0 / a, ((pixel >> 8) & 0xFF) / 255.0 / a, (pixel & 0xFF) / 255.0 / a, a);
}

void Image::drawInRect(const Rect& rect) const {
    GraphicsContext* context = GraphicsContext::current();
    if (!context || pixelWidth() <= 0 || pixelHeight() <= 0 || rect.isEmpty()) return;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // The clip keeps the padded edges from painting beyond the rectangle.
    cairo_clip(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    // Maps pixels, not points, onto the rectangle: 48 pixels into 24 points scales by 0.5; the
    // save and restore leave the context's state as it was.
    cairo_scale(cr, rect.size.width / pixelWidth(), rect.size.height / pixelHeight());
    cairo_set_source_surface(cr, surface_, 0, 0);
    // The edge pixels extend, so a stretched image keeps its colour up to the
    // rectangle's border instead of fading into what lies outside it.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

std::optional<Data> Image::pngData() const {
    Data data;
    // Any encoding failure gives nullopt rather than partial data.
    if (cairo_surface_write_to_png_stream(surface_, writeToData, &data) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return data;
}

bool Image::writePNG(const std::string& path, Error* error) const {
    // Cleared first so success leaves no error; past encoding, the result and error come from
    // writeDataAtomically.
    Error::clear(error);
    auto data = pngData();
    if (!data) {
        Error::set(error,
                   Error(NSCocoaErrorDomain, 512,
                         Value::dictionary({{NSLocalizedDescriptionKey, Value("The image could not be encoded.")}})));
        return false;
    }
    return writeDataAtomically(*data, path, error);
}

/*
 * Decodes image bytes after bounding their pixel count from the header, so oversized images are
 * refused before pixels are allocated. The format comes from leading signature bytes. PNG and JPEG
 * sizes are read from their headers and then decoded through ImageCodec. GIF blocks are walked to
 * count frames and bound each one. GIF and the remaining types go to a GdkPixbuf loader whose
 * size-prepared handler refuses sizes past the bound, and the pixbuf is premultiplied into a cairo
 * ARGB32 surface.
 */
#include "platform/media/ImageDecoding.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "platform/media/BitmapContext.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/drawing/Image.h"

namespace {

bool startsWith(const Data& data, std::initializer_list<std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::uint32_t bigEndian32(const Data& d, std::size_t at) {
    return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) |
           d[at + 3];
}
std::uint16_t bigEndian16(const Data& d, std::size_t at) {
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
std::uint16_t littleEndian16(const Data& d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

// Zero on either side fails. With maxPixels 100, a 10 by 10 image passes and a 10 by 11 one fails;
// each side is also held to the bound on its own.
bool withinBound(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
    return width > 0 && height > 0 && width <= maxPixels && height <= maxPixels && width * height <= maxPixels;
}

// The size in the PNG header chunk.
bool pngWithinBound(const Data& d, std::uint64_t maxPixels) {
    // The first chunk must be IHDR at offset 12, after the 8-byte signature, a 4-byte length and
    // the 4-byte type; width and height follow big-endian at 16 and 20.
    if (d.size() < 24 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) return false;
    return withinBound(bigEndian32(d, 16), bigEndian32(d, 20), maxPixels);
}

// The size in the first start-of-frame marker.
bool jpegWithinBound(const Data& d, std::uint64_t maxPixels) {
    // Starts after the two-byte start-of-image marker. Each step reads a marker and, for segments
    // that have one, a big-endian length that counts itself but not the marker.
    std::size_t at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF) return false;
        const std::uint8_t marker = d[at + 1];
        // A run of 0xFF bytes is fill before a marker; stepping one byte at a time reaches the
        // marker itself.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers carry no length field, so only their two marker bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = bigEndian16(d, at + 2);
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (at + 9 > d.size()) return false;
            // In the frame header, height sits at offset 5 and width at offset 7 from the marker,
            // after the length and a one-byte precision.
            return withinBound(bigEndian16(d, at + 7), bigEndian16(d, at + 5), maxPixels);
        }
        // A length below 2 could not cover itself and would keep the walk from advancing, so the
        // walk stops.
        if (length < 2) return false;
        at += 2 + length;
    }
    // Running out of data before a frame header counts as out of bounds.
    return false;
}

// Walks the GIF's blocks: the frames and their pixels, bounded by the bytes
// present. nullopt when the structure is broken before the first frame or the
// pixels exceed the bound.
std::optional<std::size_t> gifFrameCount(const Data& d, std::uint64_t maxPixels) {
    if (d.size() < 13) return std::nullopt;
    // Logical screen width and height are little-endian at bytes 6 and 8, and the packed flags are
    // at byte 10.
    const std::uint64_t screen = std::uint64_t(littleEndian16(d, 6)) * littleEndian16(d, 8);
    if (!withinBound(littleEndian16(d, 6), littleEndian16(d, 8), maxPixels)) return std::nullopt;
    std::size_t at = 13;
    // With the table flag set, the colour table holds 2^(n+1) three-byte entries, where n is the
    // low three bits: n = 7 skips 768 bytes.
    if (d[10] & 0x80) at += 3u * (1u << ((d[10] & 7) + 1));
    std::size_t frames = 0;
    // Sub-blocks are length-prefixed and end with a zero byte. pos ends just past that terminator,
    // or past the end when the data is cut short.
    auto skipSubBlocks = [&](std::size_t& pos) {
        while (pos < d.size() && d[pos] != 0) pos += 1 + d[pos];
        ++pos;
    };
    while (at < d.size()) {
        const std::uint8_t kind = d[at];
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            // Skips the introducer and the label byte that follows it before the extension's
            // sub-blocks.
            at += 2;
            skipSubBlocks(at);
        } else if (kind == 0x2C) {
            if (at + 10 > d.size()) break;
            const std::uint64_t w = littleEndian16(d, at + 5), h = littleEndian16(d, at + 7);
            // The loader keeps every frame at the size of the screen or the frame, whichever is larger.
            if (!withinBound(w, h, maxPixels)) return std::nullopt;
            ++frames;
            // Frames are charged cumulatively: a 100 by 100 screen with three 50 by 50 frames
            // costs 3 × 10000 = 30000 pixels against the bound.
            if ((frames * std::max(screen, w * h)) > maxPixels) return std::nullopt;
            const std::uint8_t flags = d[at + 9];
            at += 10;
            // A local colour table follows the same size rule as the global one.
            if (flags & 0x80) at += 3u * (1u << ((flags & 7) + 1));
            at += 1;  // LZW minimum code size
            skipSubBlocks(at);
        } else {
            // An unknown block byte stops the walk; the frames counted so far still stand.
            break;
        }
    }
    if (frames == 0) return std::nullopt;
    return frames;
}

// Shared between decodeWithPixbuf and its size-prepared handler: the handler sets refused, and the
// write loop reads it.
struct LoaderBound {
    std::uint64_t maxPixels;
    bool refused = false;
};

void refuseLargeImages(GdkPixbufLoader* loader, gint width, gint height, gpointer bound) {
    auto* limit = static_cast<LoaderBound*>(bound);
    // Negative sizes are clamped to zero, which then fails the bound.
    if (!withinBound(static_cast<std::uint64_t>(std::max(width, 0)), static_cast<std::uint64_t>(std::max(height, 0)),
                     limit->maxPixels)) {
        limit->refused = true;
        // A size of zero makes the loaders stop before they allocate pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

std::shared_ptr<Image> imageFromPixbuf(GdkPixbuf* pixbuf, double scale, std::uint64_t maxPixels) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Only 8-bit RGB or RGBA pixbufs are converted, and the size is checked again against what the
    // loader actually produced.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4) ||
        !withinBound(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), maxPixels))
        return nullptr;
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // cairo needs a flush before pixels are written through the data pointer, and mark_dirty
    // after.
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const guchar* row = source + static_cast<std::size_t>(y) * sourceStride;
        for (int x = 0; x < w; ++x) {
            const guchar* p = row + static_cast<std::size_t>(x) * channels;
            const std::uint32_t a = alpha ? p[3] : 255;
            // Rounded premultiply: with alpha 128, a channel of 255 becomes (255·128 + 127) / 255
            // = 128, and opaque pixels keep their values.
            auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            const std::uint32_t px =
                (a << 24) | (premultiply(p[0]) << 16) | (premultiply(p[1]) << 8) | premultiply(p[2]);
            std::memcpy(pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, &px, 4);
        }
    }
    cairo_surface_mark_dirty(surface);
    auto image = imageWithSurface(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

std::shared_ptr<Image> decodeWithPixbuf(const Data& data, const char* type, double scale, std::uint64_t maxPixels) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (!loader) {
        if (error) g_error_free(error);
        return nullptr;
    }
    LoaderBound bound{maxPixels};
    // A reference, so the loop condition sees the handler's write made during
    // gdk_pixbuf_loader_write.
    const bool& refused = bound.refused;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuseLargeImages), &bound);
    bool ok = true;
    const guchar* bytes = data.data();
    std::size_t left = data.size();
    // Feeding the data in 64 KiB pieces lets a refusal raised from the header stop the loop before
    // the rest is written.
    constexpr std::size_t kChunk = 64 * 1024;
    while (ok && left > 0 && !refused) {
        const std::size_t n = std::min(left, kChunk);
        ok = gdk_pixbuf_loader_write(loader, bytes, n, &error);
        bytes += n;
        left -= n;
    }
    // A write error is freed and cleared here so that close can report its own error into the same
    // variable.
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    // Close runs on every path, even after a failed write or a refusal, before the loader is
    // released.
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    if (error) g_error_free(error);
    std::shared_ptr<Image> image;
    // A write failure, a close failure or a refusal gives nullptr, even when the loader holds a
    // partial pixbuf.
    if (ok && closed && !refused)
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) image = imageFromPixbuf(pixbuf, scale, maxPixels);
    g_object_unref(loader);
    return image;
}

}  // namespace

// Returns an empty string when no signature matches, and decodeImageData then returns nullopt.
std::string imageTypeOfData(const Data& d) {
    if (startsWith(d, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return "png";
    if (startsWith(d, {0xFF, 0xD8, 0xFF})) return "jpeg";
    if (startsWith(d, {'G', 'I', 'F', '8'})) return "gif";
    if (startsWith(d, {'I', 'I', 42, 0}) || startsWith(d, {'M', 'M', 0, 42})) return "tiff";
    if (startsWith(d, {'B', 'M'})) return "bmp";
    if (startsWith(d, {0, 0, 1, 0}) || startsWith(d, {0, 0, 2, 0})) return "ico";
    return {};
}

std::optional<DecodedImage> decodeImageData(const Data& data, double scale) {
    return decodeImageData(data, scale, kMaxDecodedImagePixels);
}

// Each branch leaves out.image null when its bound or its decoder fails, and the single check at
// the end turns that into nullopt; only the GIF branch sets frameCount.
std::optional<DecodedImage> decodeImageData(const Data& data, double scale, std::uint64_t maxPixels) {
    const std::string type = imageTypeOfData(data);
    DecodedImage out;
    if (type == "png") {
        if (pngWithinBound(data, maxPixels)) out.image = imageWithEncodedData(data, scale);
    } else if (type == "jpeg") {
        if (jpegWithinBound(data, maxPixels)) out.image = imageWithEncodedData(data, scale);
    } else if (type == "gif") {
        auto frames = gifFrameCount(data, maxPixels);
        if (!frames) return std::nullopt;
        out.frameCount = *frames;
        out.image = decodeWithPixbuf(data, "gif", scale, maxPixels);
    } else if (!type.empty()) {
        // BMP, TIFF and ICO go straight to the pixbuf loader by type name, bounded only by its
        // size-prepared check.
        out.image = decodeWithPixbuf(data, type.c_str(), scale, maxPixels);
    }
    if (!out.image) return std::nullopt;
    return out;
}

/*
 * Wraps a poppler document behind a private Impl that owns the document and, for documents opened
 * from memory, the GBytes they read from. Both factories return nullptr when poppler cannot open
 * the source. The page methods take 1-based numbers and turn them into poppler's 0-based indices.
 */
#include "platform/media/PDFDocument.h"

#include <cairo.h>
#include <poppler.h>

#include "platform/ui/drawing/GraphicsContext.h"

struct PDFDocument::Impl {
    PopplerDocument* document = nullptr;
    // Poppler reads from the bytes for the document's lifetime.
    GBytes* bytes = nullptr;

    // The document is released before the bytes it reads from.
    ~Impl() {
        if (document) g_object_unref(document);
        if (bytes) g_bytes_unref(bytes);
    }
};

PDFDocument::PDFDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PDFDocument::~PDFDocument() = default;

std::shared_ptr<PDFDocument> PDFDocument::documentWithPath(const std::string& path) {
    GError* error = nullptr;
    // poppler opens files by URI, so the path is turned into a file URI first; a path that GLib
    // cannot convert fails here.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    g_clear_error(&error);
    if (!impl->document) return nullptr;
    return std::shared_ptr<PDFDocument>(new PDFDocument(std::move(impl)));
}

std::shared_ptr<PDFDocument> PDFDocument::documentWithData(const Data& data) {
    if (data.empty()) return nullptr;
    auto impl = std::make_unique<Impl>();
    // g_bytes_new copies the data, so the caller's Data may go away once this returns.
    impl->bytes = g_bytes_new(data.data(), data.size());
    GError* error = nullptr;
    impl->document = poppler_document_new_from_bytes(impl->bytes, nullptr, &error);
    g_clear_error(&error);
    // On failure impl is destroyed here, which also releases the bytes.
    if (!impl->document) return nullptr;
    return std::shared_ptr<PDFDocument>(new PDFDocument(std::move(impl)));
}

int PDFDocument::pageCount() const { return poppler_document_get_n_pages(impl_->document); }

std::optional<Rect> PDFDocument::mediaBox(int page) const {
    if (page < 1 || page > pageCount()) return std::nullopt;
    // Each call fetches a fresh page object, which is unreferenced once its size is read.
    PopplerPage* p = poppler_document_get_page(impl_->document, page - 1);
    if (!p) return std::nullopt;
    double w = 0, h = 0;
    poppler_page_get_size(p, &w, &h);
    g_object_unref(p);
    return Rect{{0, 0}, {w, h}};
}

void PDFDocument::drawPage(int page, GraphicsContext& context) const {
    cairo_t* cr = context.cairo();
    if (page < 1 || page > pageCount()) return;
    PopplerPage* p = poppler_document_get_page(impl_->document, page - 1);
    if (!p) return;
    // save/restore keeps the renderer's changes to the cairo state from leaking into the caller's
    // context.
    cairo_save(cr);
    poppler_page_render(p, cr);
    cairo_restore(cr);
    g_object_unref(p);
}

/*
 * Draws one page of a PDF, taken from a resource URL or in-memory data and stretched to the view's
 * bounds. Each setter asks for a redraw, and each draw opens the document again through
 * renderIntoContext. Static helpers find a named resource in the main bundle or its first-level
 * folders, read a page's media box, and count pages.
 */
#include "app/views/PDFView.h"


#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/PDFDocument.h"
#include "platform/ui/drawing/GraphicsContext.h"

namespace {

std::shared_ptr<PDFDocument> openDocument(const std::optional<URL>& url, const std::optional<Data>& data) {
    // When both a URL and data are set, the URL wins.
    if (url) return PDFDocument::documentWithPath(url->path());
    if (data) return PDFDocument::documentWithData(*data);
    return nullptr;
}

}  // namespace

PDFView::PDFView(const Rect& frame) : View(frame) {}

void PDFView::setPage(std::int64_t page) {
    page_ = page;
    setNeedsDisplay();
}

void PDFView::setResourceName(std::optional<std::string> name) {
    resourceName_ = std::move(name);
    // A missing name, or one that resolves to nothing, clears the URL, so only data can still be
    // drawn.
    setResourceURL(resourceName_ ? resourceURLForName(*resourceName_) : std::nullopt);
}

void PDFView::setResourceURL(std::optional<URL> url) {
    resourceURL_ = std::move(url);
    setNeedsDisplay();
}

void PDFView::setResourceData(std::optional<Data> data) {
    resourceData_ = std::move(data);
    setNeedsDisplay();
}

void PDFView::drawRect(const Rect& rect) {
    GraphicsContext* context = GraphicsContext::current();
    if (!context) return;
    if (backgroundColor()) {
        context->saveGState();
        context->setFillColor(*backgroundColor());
        context->fillRect(rect);
        context->restoreGState();
    }
    renderIntoContext(*context, resourceURL_, resourceData_, bounds().size, page_);
}

std::optional<URL> PDFView::resourceURLForName(const std::string& name) {
    const Bundle& bundle = Bundle::main();
    // The top level of the bundle is tried first. After that, each immediate subfolder of the
    // resource directory is tried, and the first match wins. Plain files are skipped, and deeper
    // folders are never searched.
    if (auto path = bundle.pathForResource(name, "")) return URL::fileURLWithPath(*path);
    auto& files = FileManager::defaultManager();
    if (auto entries = files.contentsOfDirectoryAtPath(bundle.resourcePath())) {
        for (const auto& entry : *entries) {
            bool isDirectory = false;
            if (!files.fileExistsAtPath(bundle.resourcePath() + "/" + entry, &isDirectory) || !isDirectory) continue;
            if (auto path = bundle.pathForResource(name, "", entry)) return URL::fileURLWithPath(*path);
        }
    }
    return std::nullopt;
}

std::optional<Rect> PDFView::mediaRect(const std::string& name) { return mediaRectForURL(resourceURLForName(name)); }

std::optional<Rect> PDFView::mediaRectForURL(const std::optional<URL>& url, std::int64_t page) {
    if (!url) return std::nullopt;
    auto document = PDFDocument::documentWithPath(url->path());
    if (!document) return std::nullopt;
    return document->mediaBox(static_cast<int>(page));
}

std::optional<Rect> PDFView::mediaRectForData(const std::optional<Data>& data, std::int64_t page) {
    if (!data) return std::nullopt;
    auto document = PDFDocument::documentWithData(*data);
    if (!document) return std::nullopt;
    return document->mediaBox(static_cast<int>(page));
}

std::int64_t PDFView::pageCountForURL(const std::optional<URL>& url) {
    // Without a URL, or when the file fails to open, the count is 1, so callers always have one
    // page.
    if (!url) return 1;
    auto document = PDFDocument::documentWithPath(url->path());
    return document ? document->pageCount() : 1;
}

void PDFView::renderIntoContext(GraphicsContext& context, const std::optional<URL>& url,
                                const std::optional<Data>& data, Size size, std::int64_t page) {
    if (!url && !data) return;
    auto document = openDocument(url, data);
    if (!document) return;
    auto box = document->mediaBox(static_cast<int>(page));
    // Empty or negative boxes are rejected before they are used as divisors in the scale.
    if (!box || box->size.width <= 0 || box->size.height <= 0) return;
    // The page is drawn y-down like our contexts, so no flip is needed.
    context.saveGState();
    // The scale is set separately per axis, so the page fills the size exactly: a 612×792 box
    // drawn into 306×396 scales by 0.5 each way, while drawing into 300×300 distorts it.
    context.scale(size.width / box->size.width, size.height / box->size.height);
    // Applied after the scale, so the box origin moves to the context's origin in page units.
    context.translate(-box->origin.x, -box->origin.y);
    document->drawPage(static_cast<int>(page), context);
    context.restoreGState();
}

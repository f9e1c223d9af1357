/*
 * Keeps a per-thread stack of offscreen bitmaps, each made the current graphics context by a
 * GraphicsContext::Scope while it is open. Begin pushes a bitmap, imageFromCurrentImageContext
 * snapshots the top one, and end pops it.
 */
#include "platform/media/ImageContext.h"

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/media/BitmapContext.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"

namespace {

struct OpenContext {
    std::unique_ptr<BitmapContext> bitmap;
    std::unique_ptr<GraphicsContext::Scope> scope;
};

// Innermost context last; being thread_local, it lets each thread's begin and end calls touch only
// its own stack.
thread_local std::vector<OpenContext> openContexts;

}  // namespace

void beginImageContextWithOptions(Size size, bool opaque, double scale) {
    // A zero or negative scale falls back to the main screen's scale.
    if (scale <= 0) scale = Screen::main().scale();
    OpenContext open;
    open.bitmap = std::make_unique<BitmapContext>(size, scale);
    if (opaque) {
        cairo_t* cr = open.bitmap->cairo();
        // save/restore keeps the black source from staying set on the context that callers draw
        // with.
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    open.scope = std::make_unique<GraphicsContext::Scope>(open.bitmap->context());
    openContexts.push_back(std::move(open));
}

std::shared_ptr<Image> imageFromCurrentImageContext() {
    if (openContexts.empty()) return nullptr;
    return openContexts.back().bitmap->makeImage();
}

void endImageContext() {
    if (openContexts.empty()) return;
    // The scope goes first: it makes the enclosing context current again.
    openContexts.back().scope.reset();
    openContexts.pop_back();
}

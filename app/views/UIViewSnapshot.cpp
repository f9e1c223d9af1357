/*
 * Renders a view into an image at the main screen's scale and writes it as PNG or JPEG to a path,
 * reporting failure through an optional Error out-parameter. It also builds layout constraints
 * from a visual format string, or to centre one view in another. Each save clears the error,
 * snapshots and encodes the view, then passes the bytes to writeEncoded. That helper turns an
 * encoding that produced nothing into a file-write error before any write is attempted.
 */
#include "app/views/UIViewSnapshot.h"

#include "platform/foundation/FileManager.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/drawing/ViewRendering.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/View.h"

namespace {

// An empty optional means encoding failed: this sets a Cocoa file-write error with a readable
// description and returns false without touching the file.
bool writeEncoded(const std::optional<Data>& data, const std::string& path, Error* error) {
    if (!data) {
        Error::set(error, Error(NSCocoaErrorDomain, NSFileWriteUnknownError,
                                Value::dictionary({{NSLocalizedDescriptionKey, Value("The image could not be encoded.")}})));
        return false;
    }
    // Written beside and renamed, so a reader never sees half a file.
    return writeDataAtomically(*data, path, error);
}

}  // namespace

std::shared_ptr<Image> viewAsImage(View& view) {
    // Every layer here can rasterise, so the snapshot always takes the view's
    // content scale, which is the main screen's.
    return renderViewToImage(view, Screen::main().scale());
}

bool savePNG(View& view, const std::string& path, Error* error) {
    Error::clear(error);
    return writeEncoded(imagePNGRepresentation(*viewAsImage(view)), path, error);
}

bool saveJPEG(View& view, const std::string& path, double compressionQuality, Error* error) {
    Error::clear(error);
    return writeEncoded(imageJPEGRepresentation(*viewAsImage(view), compressionQuality), path, error);
}

std::vector<std::shared_ptr<LayoutConstraint>> twAddConstraintsWithVisualFormat(
    View& view, const std::string& format, const std::map<std::string, std::shared_ptr<View>>& views) {
    // Options 0 and empty metrics: the format may use only the views named in the map and literal
    // numbers.
    auto constraints = LayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views);
    // The constraints are added to `view` and also returned, so the caller can remove them later.
    view.addConstraints(constraints);
    return constraints;
}

std::vector<std::shared_ptr<LayoutConstraint>> twConstraintsToCenterView(const std::shared_ptr<View>& view,
                                                                         const std::shared_ptr<View>& superview) {
    // Multiplier 1 and constant 0 make the two centres coincide; these constraints are only
    // returned, never added, so the caller must install them.
    return {LayoutConstraint::constraintWithItem(view, LayoutAttribute::CenterX, LayoutRelation::Equal, superview,
                                                 LayoutAttribute::CenterX, 1, 0),
            LayoutConstraint::constraintWithItem(view, LayoutAttribute::CenterY, LayoutRelation::Equal, superview,
                                                 LayoutAttribute::CenterY, 1, 0)};
}

/*
 * Finds the device-pixel rectangles to redraw by walking layer trees and comparing what decides
 * each layer's pixels with what the previous walk kept for it in kept_, keyed by layer serial.
 * update() runs a Walk over each root. visit() computes a layer's device transform and box, marks
 * its old and new boxes or just its content damage, and recurses into sublayers, marking branches
 * that came, went or changed order. Entries the walk did not stamp with this generation are then
 * marked and dropped. finish() widens damage to whole backdrop readers and merges touching boxes
 * within the screen, and updateContent() reuses a previous update's kept transforms and boxes to
 * mark content-only changes without walking.
 */
#include "platform/ui/animation/LayerDamage.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

using PixelBox = Layer::PixelBox;

bool touches(const PixelBox& a, const PixelBox& b) {
    // The comparisons are inclusive, so boxes that only share an edge count as touching (x ranges
    // 0..5 and 5..9 do), and addMerged joins neighbours as well as overlaps.
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

Rect united(const Rect& a, const Rect& b) {
    const double minX = std::min(a.minX(), b.minX()), minY = std::min(a.minY(), b.minY());
    // Smallest rectangle holding both: (0,0,4,4) and (2,6,1,1) give minimum (0,0), maximum (4,7),
    // so (0,0,4,7).
    return Rect(minX, minY, std::max(a.maxX(), b.maxX()) - minX, std::max(a.maxY(), b.maxY()) - minY);
}

// Where a shape layer's path reaches with its stroke (a miter may reach
// further than half the line's width: room for it); none for other layers.
std::optional<Rect> shapeExtent(const Layer& layer) {
    const auto* shape = dynamic_cast<const ShapeLayer*>(&layer);
    if (!shape || !shape->path()) return std::nullopt;
    // The larger of the model and presentation widths is used so that an animated width is
    // covered; width 3 gives a reach of 7 on each side of the path's bounding box.
    const double reach = std::max(shape->lineWidth(), shape->presentationDouble("lineWidth")) * 2 + 1;
    return shape->path()->boundingBox().insetBy(-reach, -reach);
}

// Where the layer's content reaches beyond its bounds: a shape's stroke and
// what its delegate draws past them (bounds coordinates).
std::optional<Rect> contentExtent(const Layer& layer) {
    std::optional<Rect> extent = shapeExtent(layer);
    // A delegate's extent is united with a shape's stroke extent; with neither, the result is
    // empty and only the bounds count.
    if (auto drawnByDelegate = layer.delegate() ? layer.delegate()->layerContentExtent(layer) : std::nullopt)
        extent = extent ? united(*extent, *drawnByDelegate) : *drawnByDelegate;
    return extent;
}

// The pixels a rectangle of device space covers, some of them only in part.
PixelBox outward(const Rect& rect) {
    // Clamping before floor and ceil keeps the values within int range for the cast, so huge
    // coordinates do not overflow.
    auto clamp = [](double v) { return std::clamp(v, -1e9, 1e9); };
    // Rounds outward: x from 1.2 to 3.5 becomes pixels 1 to 4, so partly covered pixels are
    // included.
    return {static_cast<int>(std::floor(clamp(rect.minX()))), static_cast<int>(std::floor(clamp(rect.minY()))),
            static_cast<int>(std::ceil(clamp(rect.maxX()))), static_cast<int>(std::ceil(clamp(rect.maxY())))};
}

}  // namespace

// Either side animating makes the two unequal, so an animating layer marks its old and new boxes
// on every walk; sublayers, branch, extent and seen are not compared.
bool LayerDamage::Kept::sameAs(const Kept& o) const {
    return box.x0 == o.box.x0 && box.y0 == o.box.y0 && box.x1 == o.box.x1 && box.y1 == o.box.y1 && device == o.device &&
           size == o.size && opacity == o.opacity && background == o.background && border == o.border &&
           borderWidth == o.borderWidth && cornerRadius == o.cornerRadius && masks == o.masks && !animating &&
           !o.animating && appearance == o.appearance && clip.x0 == o.clip.x0 && clip.y0 == o.clip.y0 &&
           clip.x1 == o.clip.x1 && clip.y1 == o.clip.y1;
}

// An empty box adds nothing. After each merge the scan restarts, because the grown box may now
// touch boxes already passed; it ends when a full pass merges nothing.
void LayerDamage::addMerged(std::vector<PixelBox>& boxes, PixelBox box) {
    if (box.isEmpty()) return;
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = boxes.begin(); it != boxes.end(); ++it)
            if (touches(*it, box)) {
                box = box.united(*it);
                // Erasing invalidates the iterator, so the loop breaks before it would be
                // incremented.
                boxes.erase(it);
                merged = true;
                break;
            }
    }
    boxes.push_back(box);
}

// State for one update: damage gathers merged boxes, readers the boxes of backdrop readers, and
// moving whether any walked layer has an animation now or later; generation stamps each kept entry
// the walk reaches.
struct LayerDamage::Walk {
    LayerDamage& owner;
    double scale;
    double now;
    std::uint64_t generation;
    std::vector<PixelBox> damage;
    std::vector<PixelBox> readers;
    bool moving = false;

    void mark(const PixelBox& box) { addMerged(damage, box); }

    // The branch's box: the layer's and its sublayers' within the clip.
    PixelBox visit(Layer& layer, const AffineTransform& parent, double parentOpacity, const PixelBox& clip,
                   std::uint64_t appearance) {
        // Hidden and fully transparent layers return an empty box and are not stamped, so an entry
        // kept for them earlier has its box marked and is dropped at the end of update.
        if (layer.isHidden()) return {};
        moving = moving || layer.hasAnimationAfter(now);
        const double opacity = layer.presentationDouble("opacity");
        if (opacity <= 0) return {};
        const Point position = std::get<Point>(*layer.presentationValueForKey("position"));
        const Rect bounds = std::get<Rect>(*layer.presentationValueForKey("bounds"));
        const AffineTransform transform = std::get<AffineTransform>(*layer.presentationValueForKey("transform"));
        const Point anchor = layer.anchorPoint();
        // Moves the anchor point to the origin, applies the layer's transform, places it at its
        // position, then enters the parent's space. Bounds (0,0,100,50) with anchor (0.5,0.5),
        // position (200,100), identity transform and scale 2 land on device x 300..500, y
        // 150..250.
        const AffineTransform device =
            AffineTransform::translation(-(bounds.origin.x + anchor.x * bounds.size.width),
                                         -(bounds.origin.y + anchor.y * bounds.size.height))
                .concatenating(transform)
                .concatenating(AffineTransform::translation(position.x, position.y))
                .concatenating(parent);
        const Rect onScreen = device.apply(bounds);
        const double overhang = kOverhang * scale;
        const std::optional<Rect> content = layer.takeContentDamage();
        auto found = owner.kept_.find(layer.serial());
        std::optional<Rect> extent;
        // The kept extent is reused only when no content damage was taken and the size is
        // unchanged; otherwise it is found again, which may ask the delegate.
        if (found != owner.kept_.end() && !content && found->second.size == bounds.size)
            extent = found->second.extent;
        else
            extent = contentExtent(layer);
        const Rect drawn = extent ? united(onScreen, device.apply(*extent)) : onScreen;
        // The overhang is kOverhang points in pixels (4 at scale 2); the rectangle is rounded out
        // and then cut to the clip.
        const PixelBox box = outward(drawn.insetBy(-overhang, -overhang)).intersection(clip);

        Kept kept;
        kept.box = box;
        kept.device = device;
        kept.size = bounds.size;
        kept.opacity = opacity * parentOpacity;
        kept.background = layer.presentationColor("backgroundColor");
        kept.border = layer.presentationColor("borderColor");
        kept.borderWidth = layer.presentationDouble("borderWidth");
        kept.cornerRadius = layer.presentationDouble("cornerRadius");
        kept.masks = layer.masksToBounds();
        kept.animating = layer.isAnimatingAt(now);
        kept.sublayersChanges = layer.sublayersChangeCount();
        kept.appearance = appearance;
        kept.clip = clip;
        kept.seen = generation;
        kept.extent = extent;

        // The sublayers as they were, when they changed since.
        std::vector<std::uint64_t> before;
        // A layer seen for the first time never counts as having changed sublayers.
        const bool sublayersChanged =
            found != owner.kept_.end() && found->second.sublayersChanges != kept.sublayersChanges;
        // A new layer marks its box; changed kept values mark old and new boxes; otherwise only
        // the content damage, in device space and kept within the box.
        if (found == owner.kept_.end()) {
            mark(box);
        } else if (!found->second.sameAs(kept)) {
            mark(found->second.box);
            mark(box);
        } else if (content) {
            mark(outward(device.apply(*content).insetBy(-overhang, -overhang)).intersection(box));
        }
        const auto& sublayers = layer.sublayers();
        // With the change count unchanged the kept serial list is carried over; after a change the
        // old list is moved into before for the comparisons below.
        if (found != owner.kept_.end() && !sublayersChanged) {
            kept.sublayers = std::move(found->second.sublayers);
        } else {
            if (sublayersChanged) before = std::move(found->second.sublayers);
            kept.sublayers.reserve(sublayers.size());
            for (const auto& sublayer : sublayers) kept.sublayers.push_back(sublayer->serial());
        }
        if (sublayersChanged) markGone(before, kept.sublayers);
        const bool masks = kept.masks;
        const double drawnOpacity = kept.opacity;
        // The found entry is not used again after the recursive visits, which may insert into the
        // map and rehash it.
        if (found != owner.kept_.end())
            found->second = std::move(kept);
        else
            found = owner.kept_.emplace(layer.serial(), std::move(kept)).first;
        // A reader's box is the clip-limited one, which finish later adds whole.
        if (layer.delegate() && layer.delegate()->layerReadsBackdrop()) readers.push_back(box);

        // A masking layer narrows the clip to its own on-screen pixels; when nothing is left its
        // sublayers are not walked or stamped, so their kept boxes are marked and dropped at the
        // end of update.
        const PixelBox inside = masks ? clip.intersection(outward(onScreen)) : clip;
        PixelBox branch = box;
        if (!inside.isEmpty() || !masks) {
            // The sublayers as the walk came to them.
            const auto walked = sublayers;
            std::vector<PixelBox> branches;
            if (sublayersChanged) branches.reserve(walked.size());
            for (const auto& sublayer : walked) {
                // Children take this layer's device transform as their parent and its combined
                // opacity as theirs.
                const PixelBox sub = visit(*sublayer, device, drawnOpacity, inside, appearance);
                if (sublayersChanged) branches.push_back(sub);
                branch = branch.united(sub);
            }
            if (sublayersChanged) markCameOrMoved(before, walked, branches);
        }
        // The walk below may have added to the map: the layer's entry is found again.
        owner.kept_.find(layer.serial())->second.branch = branch;
        // The branch box is tagged with the generation so that a render of that generation can
        // skip branches outside the damage.
        layer.setBranchBox(generation, branch, box);
        return branch;
    }

    // Marks the branches of the sublayers that are gone from `after`, as
    // the last walk saw them.
    void markGone(const std::vector<std::uint64_t>& before, const std::vector<std::uint64_t>& after) {
        // Departed sublayers mark the branch box their last walk kept; a serial with no kept entry
        // marks nothing.
        const std::unordered_set<std::uint64_t> now(after.begin(), after.end());
        for (const std::uint64_t serial : before)
            if (!now.count(serial))
                if (auto gone = owner.kept_.find(serial); gone != owner.kept_.end()) mark(gone->second.branch);
    }

    // Marks the branches (just walked) of the sublayers that came, and of
    // those that stayed but whose place among the others that stayed changed.
    void markCameOrMoved(const std::vector<std::uint64_t>& before, const std::vector<std::shared_ptr<Layer>>& after,
                         const std::vector<PixelBox>& branches) {
        std::unordered_set<std::uint64_t> now;
        for (const auto& sublayer : after) now.insert(sublayer->serial());
        // The places among those that stayed, before and after.
        std::unordered_map<std::uint64_t, std::size_t> stayedBefore;
        // Ranks count only sublayers present in both lists: before [A,B,C] and after [A,C,D] rank
        // A 0 and C 1 on both sides, so only the new D is marked.
        for (const std::uint64_t serial : before)
            if (now.count(serial)) stayedBefore.emplace(serial, stayedBefore.size());
        std::size_t stayedAfter = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const auto stayed = stayedBefore.find(after[i]->serial());
            if (stayed == stayedBefore.end()) {
                mark(branches[i]);
                continue;
            }
            // stayedAfter grows only for sublayers that stayed, since new ones continue before
            // reaching it.
            if (stayed->second != stayedAfter++) mark(branches[i]);
        }
    }
};

std::vector<LayerDamage::PixelBox> LayerDamage::update(const std::vector<Root>& roots, double scale, int width,
                                                       int height) {
    const PixelBox screen{0, 0, width, height};
    // A new scale or screen size clears kept_, so every layer counts as new and the whole screen
    // is returned.
    const bool fresh = scale != scale_ || width != width_ || height != height_;
    if (fresh) kept_.clear();
    scale_ = scale, width_ = width, height_ = height;
    // The generation is incremented before the walk, so entries stamped by earlier walks differ
    // from it.
    Walk walk{*this, scale, currentMediaTime(), ++generation_, {}, {}};
    for (const Root& root : roots)
        if (root.layer) walk.visit(*root.layer, AffineTransform::scale(scale, scale), 1, screen, root.appearance);
    moving_ = walk.moving;
    // Entries not stamped this generation (removed, hidden, transparent or clipped away) mark
    // their last box and are erased.
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.seen == generation_) {
            ++it;
            continue;
        }
        walk.mark(it->second.box);
        it = kept_.erase(it);
    }
    readers_ = std::move(walk.readers);
    // Even when fresh, the walk has already refilled kept_ and set the branch boxes; only the
    // damage is replaced by the screen.
    if (fresh) return {screen};
    return finish(std::move(walk.damage));
}

std::vector<LayerDamage::PixelBox> LayerDamage::finish(std::vector<PixelBox> found) const {
    // A reader of its backdrop redraws whole where anything under it does
    // (which may bring in another one).
    for (bool grew = true; grew;) {
        grew = false;
        for (const PixelBox& reader : readers_) {
            if (reader.isEmpty()) continue;
            bool inside = false, meets = false;
            for (const PixelBox& box : found) {
                meets = meets || reader.intersects(box);
                inside = inside || box.contains(reader);
            }
            // A reader already held within one found box is not added, which is also what lets the
            // loop end.
            if (meets && !inside) {
                addMerged(found, reader);
                grew = true;
            }
        }
    }
    const PixelBox screen{0, 0, width_, height_};
    std::vector<PixelBox> damage;
    // Boxes are cut to the screen before merging, and empty results are dropped by addMerged.
    for (const PixelBox& box : found) addMerged(damage, box.intersection(screen));
    return damage;
}

std::optional<std::vector<LayerDamage::PixelBox>> LayerDamage::updateContent(
    const std::vector<std::shared_ptr<Layer>>& layers) {
    // A scale of 0 means no update has run since construction or reset(), so there is nothing kept
    // to work from.
    if (scale_ == 0) return std::nullopt;
    // Where each content reaches is found again as the walk would: the
    // layer's box (and its branch's) must not have moved.
    std::vector<const Kept*> seen;
    for (const auto& layer : layers) {
        auto kept = kept_.find(layer->serial());
        seen.push_back(kept == kept_.end() ? nullptr : &kept->second);
        if (kept == kept_.end()) continue;
        // Extents are checked before any content damage is taken, so returning none leaves that
        // damage for the next update's walk.
        if (contentExtent(*layer) != kept->second.extent) return std::nullopt;
    }
    const double overhang = kOverhang * scale_;
    std::vector<PixelBox> found;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Layers the last walk did not keep are skipped and their content damage is left untaken.
        if (!seen[i]) continue;
        if (const std::optional<Rect> content = layers[i]->takeContentDamage())
            addMerged(found,
                      outward(seen[i]->device.apply(*content).insetBy(-overhang, -overhang)).intersection(seen[i]->box));
    }
    return finish(std::move(found));
}

void LayerDamage::reset() {
    kept_.clear();
    // Zero scale makes the next update fresh and makes updateContent return none until then.
    scale_ = 0;
}

#pragma once

// What a screen must redraw: the rectangles whose pixels may differ from the
// last drawing of the same layer trees.
//
// Each walk looks at every layer drawn (shown, not wholly transparent), as
// renderInContext draws it, and keeps what decides its pixels: where it lies
// on the screen (its rectangle in device pixels after every transform above
// it, within what the layers above it clip), its opacity with theirs, its
// background, border and corner, the count of changes to its sublayers,
// whether an animation of it runs, and the appearance of its tree. A layer
// whose kept values changed marks its old and its new rectangle; one that
// came or went marks the one it has or had; one whose content asked to be
// redrawn (setNeedsDisplay, setNeedsDisplayInRect) marks that part of its new
// rectangle. A layer's rectangle reaches a little past its bounds (kOverhang
// points), where antialiased edges and a glyph's overhang fall, and takes in
// what its content draws past its bounds (LayerDelegate::layerContentExtent).
//
// A change to a layer's sublayers does not change its own pixels: what
// changes is which branches are drawn and in what order. The branches that
// came or went are marked (a layer moved in from elsewhere may have kept its
// place, and a branch drawn in a new order may cover another where it did
// not), and those of the sublayers that stayed whose place among the others
// that stayed changed: of two branches whose order flipped one has its place
// changed, and where they overlap lies within both.
//
// A layer that reads what lies under it (a translucent bar blurs it, see
// LayerDelegate::layerReadsBackdrop) is redrawn whole when anything within
// its rectangle is: a blur of part of it would differ from the blur of all.
// Rectangles that touch are merged, so the damage is a few disjoint ones.
//
// The walk also gives each layer the box of its branch (itself and every
// sublayer, within what it clips): renderInContext under a RenderRegion of
// the same generation leaves out the branches wholly outside the damage.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ui/animation/Layer.h"

class LayerDamage {
public:
    using PixelBox = Layer::PixelBox;
    static constexpr double kOverhang = 2;

    // One tree drawn on the screen: its root, and the appearance it is drawn
    // with (a change of it redraws the whole tree; the key is the caller's).
    struct Root {
        Layer* layer = nullptr;
        std::uint64_t appearance = 0;
    };

    // Walks the trees, lowest first, drawn at `scale` device pixels per point
    // on a screen of width x height pixels, and returns what to redraw, in
    // device pixels within the screen (disjoint). Everything the first time,
    // after reset() and when the screen's size or scale changed.
    std::vector<PixelBox> update(const std::vector<Root>& roots, double scale, int width, int height);
    // What to redraw when nothing changed since the last update but the
    // content of the layers given (a live animation's step: a caret's blink),
    // found from what that update kept, without a walk; its branch boxes
    // stay. A layer it did not see (hidden, off the screen) marks nothing.
    // None when that cannot tell (the content now reaches elsewhere): then
    // update() must walk.
    std::optional<std::vector<PixelBox>> updateContent(const std::vector<std::shared_ptr<Layer>>& layers);
    void reset();

    // Whether a layer the last update walked has an animation running or to
    // come: its picture changes with time alone (an endless decoration, which
    // nothing else waits for, included).
    bool moving() const { return moving_; }

    // The generation of the branch boxes the last update gave the layers.
    std::uint64_t generation() const { return generation_; }

    // Adds the box to the list and merges those that touch it, until none
    // of the list touch (overlap or share an edge).
    static void addMerged(std::vector<PixelBox>& boxes, PixelBox box);

private:
    struct Kept {
        PixelBox box;
        // Where the content reaches (bounds coordinates), found again when
        // the content or the size changes.
        std::optional<Rect> extent;
        AffineTransform device;
        Size size;
        double opacity = 1;
        std::optional<Color> background;
        std::optional<Color> border;
        double borderWidth = 0;
        double cornerRadius = 0;
        bool masks = false;
        bool animating = false;
        std::uint64_t sublayersChanges = 0;
        // The sublayers' serials in drawing order, as of sublayersChanges.
        std::vector<std::uint64_t> sublayers;
        // The box of the branch (see update), as of the walk that saw it.
        PixelBox branch;
        std::uint64_t appearance = 0;
        PixelBox clip;
        std::uint64_t seen = 0;
        // The same but for the sublayers.
        bool sameAs(const Kept& o) const;
    };
    struct Walk;

    // The damage found, widened where a reader of its backdrop meets it.
    std::vector<PixelBox> finish(std::vector<PixelBox> damage) const;

    std::unordered_map<std::uint64_t, Kept> kept_;
    // The boxes of the layers that read their backdrop, as the last walk found them.
    std::vector<PixelBox> readers_;
    std::uint64_t generation_ = 0;
    bool moving_ = false;
    double scale_ = 0;
    int width_ = 0, height_ = 0;
};

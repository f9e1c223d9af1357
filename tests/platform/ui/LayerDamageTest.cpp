// What a screen redraws after a change of its layers: the old and new
// rectangles of what moved, changed or came and went, in device pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/animation/LayerDamage.h"

namespace {

using PixelBox = Layer::PixelBox;
constexpr double kScale = 2;
constexpr int kSide = 200;  // a screen of 100 x 100 points

// A layer that blurs what lies under it, as a translucent bar does.
struct BackdropReader : LayerDelegate {
    bool layerReadsBackdrop() const override { return true; }
};

// A screen of 100 x 100 points: `a` at (10, 20, 20, 20), `strip` along the
// bottom (0, 50, 100, 50), `clipper` at (60, 20, 20, 20) masking `clipped`
// at (5, 5, 50, 50) within it, and `bar` across the top (0, 0, 100, 8)
// reading its backdrop.
struct Screen {
    std::shared_ptr<Layer> root = Layer::layer();
    std::shared_ptr<Layer> a = Layer::layer();
    std::shared_ptr<Layer> strip = Layer::layer();
    std::shared_ptr<Layer> clipper = Layer::layer();
    std::shared_ptr<Layer> clipped = Layer::layer();
    std::shared_ptr<Layer> bar = Layer::layer();
    BackdropReader reader;

    Screen() {
        root->setFrame(Rect(0, 0, 100, 100));
        a->setFrame(Rect(10, 20, 20, 20));
        strip->setFrame(Rect(0, 50, 100, 50));
        clipper->setFrame(Rect(60, 20, 20, 20));
        clipper->setMasksToBounds(true);
        clipped->setFrame(Rect(5, 5, 50, 50));
        bar->setFrame(Rect(0, 0, 100, 8));
        bar->setDelegate(&reader);
        root->addSublayer(a);
        root->addSublayer(strip);
        root->addSublayer(clipper);
        clipper->addSublayer(clipped);
        root->addSublayer(bar);
    }
    ~Screen() { bar->setDelegate(nullptr); }
};

std::vector<PixelBox> sorted(std::vector<PixelBox> boxes) {
    std::sort(boxes.begin(), boxes.end(),
              [](const PixelBox& l, const PixelBox& r) { return std::tie(l.y0, l.x0) < std::tie(r.y0, r.x0); });
    return boxes;
}

std::string describe(const std::vector<PixelBox>& boxes) {
    std::string text;
    for (const auto& b : boxes)
        text += "[" + std::to_string(b.x0) + "," + std::to_string(b.y0) + " - " + std::to_string(b.x1) + "," +
                std::to_string(b.y1) + "] ";
    return text;
}

TEST(LayerDamage, ChangesMarkTheirOldAndNewRectangles) {
    // `a` covers (20, 40)-(60, 80) in pixels; with the overhang of 2 points
    // each way, (16, 36)-(64, 84).
    const PixelBox aBox{16, 36, 64, 84};
    struct Case {
        const char* what;
        std::function<void(Screen&)> change;
        std::vector<PixelBox> expected;
    };
    const Case cases[] = {
        {"nothing", [](Screen&) {}, {}},
        {"content redrawn", [](Screen& s) { s.a->setNeedsDisplay(); }, {aBox}},
        {"part of the content (a caret)", [](Screen& s) { s.a->setNeedsDisplayInRect(Rect(4, 4, 2, 10)); },
         {{24, 44, 36, 72}}},
        {"moved: old and new place", [](Screen& s) { s.a->setPosition({95, 45}); },
         {aBox, {166, 66, 200, 114}}},
        {"opacity", [](Screen& s) { s.a->setOpacity(0.5); }, {aBox}},
        {"background", [](Screen& s) { s.a->setBackgroundColor(Color::redColor()); }, {aBox}},
        {"transform", [](Screen& s) { s.a->setAffineTransform(AffineTransform::scale(1.5, 1.5)); },
         {{6, 26, 74, 94}}},
        {"hidden: where it was", [](Screen& s) { s.a->setHidden(true); }, {aBox}},
        // A change of sublayers leaves the layer's own pixels as they were:
        // what came, went or changed its place among the others is marked.
        {"removed: where it was, not the layer it left", [](Screen& s) { s.a->removeFromSuperlayer(); }, {aBox}},
        {"a sublayer added: where it lies, not the layer it joined",
         [](Screen& s) {
             auto dot = Layer::layer();
             dot->setFrame(Rect(40, 20, 4, 4));
             s.strip->addSublayer(dot);
         },
         {{76, 136, 92, 152}}},
        {"moved into another layer, to the same place on the screen: where it lies",
         [](Screen& s) {
             s.a->setFrame(Rect(10, -30, 20, 20));
             s.strip->addSublayer(s.a);
         },
         {aBox}},
        {"two sublayers swap places: both, not the others",
         [](Screen& s) { s.root->insertSublayerAbove(s.a, s.strip.get()); },
         {aBox, {0, 96, kSide, kSide}}},
        {"a sublayer brought to the front: every sublayer whose place among the others changed",
         [](Screen& s) { s.root->addSublayer(s.a); },
         {aBox, {0, 96, kSide, kSide}, {116, 36, 164, 84}, {0, 0, kSide, 20}}},
        {"clipped by a layer that masks", [](Screen& s) { s.clipped->setNeedsDisplay(); }, {{126, 46, 160, 80}}},
        {"the layer above moved: its sublayers too",
         [](Screen& s) { s.clipper->setPosition({70, 40}); },
         {{116, 36, 164, 84}, {116, 56, 164, 104}}},
        {"under a backdrop reader: all of the reader",
         [](Screen& s) { s.root->setNeedsDisplayInRect(Rect(10, 6, 2, 2)); }, {{0, 0, kSide, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        LayerDamage damage;
        const std::vector<LayerDamage::Root> roots{{screen.root.get(), 0}};
        EXPECT_EQ(describe({{0, 0, kSide, kSide}}), describe(damage.update(roots, kScale, kSide, kSide)));
        c.change(screen);
        std::vector<PixelBox> expected;
        for (const auto& box : c.expected) LayerDamage::addMerged(expected, box);
        EXPECT_EQ(describe(sorted(expected)), describe(sorted(damage.update(roots, kScale, kSide, kSide))));
        // Taken once: the next walk finds nothing.
        EXPECT_EQ("", describe(damage.update(roots, kScale, kSide, kSide)));
    }
}

// After nothing but a redraw of some layers' content (a caret's blink), the
// damage is found from what the last walk kept, as a walk would find it.
TEST(LayerDamage, AContentRedrawAloneIsFoundWithoutAWalkAsAWalkFindsIt) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<Layer>(Screen&)> layer;
        std::function<void(Layer&)> redraw;
    };
    const Case cases[] = {
        {"part of the content (a caret)", [](Screen& s) { return s.a; },
         [](Layer& l) { l.setNeedsDisplayInRect(Rect(4, 4, 2, 10)); }},
        {"the whole content", [](Screen& s) { return s.a; }, [](Layer& l) { l.setNeedsDisplay(); }},
        {"clipped by a layer that masks", [](Screen& s) { return s.clipped; }, [](Layer& l) { l.setNeedsDisplay(); }},
        {"under a backdrop reader", [](Screen& s) { return s.root; },
         [](Layer& l) { l.setNeedsDisplayInRect(Rect(10, 6, 2, 2)); }},
        {"within a hidden layer: nothing",
         [](Screen& s) {
             s.clipper->setHidden(true);
             return s.clipped;
         },
         [](Layer& l) { l.setNeedsDisplay(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        const auto layer = c.layer(screen);
        LayerDamage damage;
        const std::vector<LayerDamage::Root> roots{{screen.root.get(), 0}};
        damage.update(roots, kScale, kSide, kSide);
        c.redraw(*layer);
        const auto found = damage.updateContent({layer});
        ASSERT_TRUE(found);
        c.redraw(*layer);
        EXPECT_EQ(describe(sorted(damage.update(roots, kScale, kSide, kSide))), describe(sorted(*found)));
    }

    // Content that now reaches past where it did needs a walk, which finds it.
    struct Reach : LayerDelegate {
        std::optional<Rect> extent;
        std::optional<Rect> layerContentExtent(const Layer&) const override { return extent; }
    } reach;
    Screen screen;
    screen.a->setDelegate(&reach);
    LayerDamage damage;
    const std::vector<LayerDamage::Root> roots{{screen.root.get(), 0}};
    damage.update(roots, kScale, kSide, kSide);
    reach.extent = Rect(0, 0, 40, 20);
    screen.a->setNeedsDisplay();
    EXPECT_FALSE(damage.updateContent({screen.a}));
    EXPECT_EQ(describe({{16, 36, 104, 84}}), describe(damage.update(roots, kScale, kSide, kSide)));
    screen.a->setDelegate(nullptr);
}

TEST(LayerDamage, AWholeRedrawWhenTheScreenOrItsAppearanceChanges) {
    Screen screen;
    LayerDamage damage;
    std::vector<LayerDamage::Root> roots{{screen.root.get(), 0}};
    damage.update(roots, kScale, kSide, kSide);
    EXPECT_EQ(describe({{0, 0, 300, 300}}), describe(damage.update(roots, 3, 300, 300)));
    roots[0].appearance = 1;
    EXPECT_EQ(describe({{0, 0, 300, 300}}), describe(damage.update(roots, 3, 300, 300)));
    damage.reset();
    EXPECT_EQ(describe({{0, 0, 300, 300}}), describe(damage.update(roots, 3, 300, 300)));
}

TEST(LayerDamage, AnAnimatedLayerIsRedrawnUntilItsAnimationEnds) {
    Screen screen;
    LayerDamage damage;
    const std::vector<LayerDamage::Root> roots{{screen.root.get(), 0}};
    auto fade = BasicAnimation::animationWithKeyPath("borderWidth");
    fade->setFromValue(0.0);
    fade->setToValue(0.0);
    fade->setDuration(1000);
    screen.a->addAnimation(fade, std::string("fade"));
    damage.update(roots, kScale, kSide, kSide);
    // A value the walk does not keep, animated: redrawn on every walk.
    const PixelBox aBox{16, 36, 64, 84};
    EXPECT_EQ(describe({aBox}), describe(damage.update(roots, kScale, kSide, kSide)));
    EXPECT_EQ(describe({aBox}), describe(damage.update(roots, kScale, kSide, kSide)));
    EXPECT_TRUE(damage.moving());
    screen.a->removeAnimationForKey("fade");
    EXPECT_EQ(describe({aBox}), describe(damage.update(roots, kScale, kSide, kSide)));
    EXPECT_EQ("", describe(damage.update(roots, kScale, kSide, kSide)));
    EXPECT_FALSE(damage.moving());
}

// A decoration that repeats for hours moves the screen with time alone, also
// while it is transparent (a hand about to fade in); not once it is hidden.
TEST(LayerDamage, AnEndlessDecorationKeepsTheScreenMovingWhileItIsShown) {
    Screen screen;
    LayerDamage damage;
    const std::vector<LayerDamage::Root> roots{{screen.root.get(), 0}};
    auto pulse = BasicAnimation::animationWithKeyPath("opacity");
    pulse->setFromValue(0.0);
    pulse->setToValue(1.0);
    pulse->setDuration(3.2);
    pulse->setRepeatCount(10000);
    screen.clipped->setOpacity(0);
    screen.clipped->addAnimation(pulse, std::string("pulse"));
    damage.update(roots, kScale, kSide, kSide);
    EXPECT_TRUE(damage.moving());
    screen.clipper->setHidden(true);
    damage.update(roots, kScale, kSide, kSide);
    EXPECT_FALSE(damage.moving());
}

}  // namespace

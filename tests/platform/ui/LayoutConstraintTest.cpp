/*
 * Checks three things: that visual format strings parse into the expected constraints, that
 * malformed formats throw InvalidArgumentException, and that activating constraints installs them
 * on the right view. It also checks that removing a view from its superview deactivates the
 * constraints tying it to the rest of the tree. Each case gets a fresh Fixture, and each
 * constraint is rendered as a short string so whole lists compare at once.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Error.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/View.h"

namespace {

// Super is 300 by 100, and a and b are its subviews, so a "|" in a format resolves to super.
struct Fixture {
    std::shared_ptr<View> super = std::make_shared<View>(Rect(0, 0, 300, 100));
    std::shared_ptr<View> a = std::make_shared<View>();
    std::shared_ptr<View> b = std::make_shared<View>();
    // Super is left out of the map on purpose, because formats reach it only through "|".
    std::map<std::string, std::shared_ptr<View>> views{{"a", a}, {"b", b}};
    Fixture() {
        super->addSubview(a);
        super->addSubview(b);
    }
    // "item.attribute relation item.attribute * m + c @priority", items named a, b or super.
    std::string describe(const LayoutConstraint& c) const {
        // Matches by pointer identity, so any view outside the fixture prints as "?" in a failure
        // message.
        auto name = [&](const std::shared_ptr<View>& v) -> std::string {
            return v == a ? "a" : v == b ? "b" : v == super ? "super" : "?";
        };
        std::string text = name(c.firstItem()) + "." + layoutAttributeName(c.firstAttribute());
        text += c.relation() == LayoutRelation::Equal                ? " == "
                : c.relation() == LayoutRelation::GreaterThanOrEqual ? " >= "
                                                                     : " <= ";
        // A constraint with no second item prints as a bare constant, as in "a.width == 4". The
        // multiplier is never printed, so callers check it separately.
        if (c.secondItem()) text += name(c.secondItem()) + "." + layoutAttributeName(c.secondAttribute()) + " + ";
        text += std::to_string(static_cast<int>(c.constant()));
        // The priority is printed only when it is below required, for example "@750".
        if (c.priority() != kLayoutPriorityRequired) text += " @" + std::to_string(static_cast<int>(c.priority()));
        return text;
    }
};

}  // namespace

// The expectations pin down the parser's rules. A bare "-" between views gives 8. "|-" and "-|"
// bind to the margin attributes with constant 0. Trailing and bottom edges put super first so
// their constants stay positive. The metrics "wide" and "gap" become 40 and 12.
TEST(LayoutConstraint, VisualFormats) {
    struct Case {
        const char* format;
        std::vector<std::string> expected;
    } cases[] = {
        {"H:|[a]|", {"a.leading == super.leading + 0", "super.trailing == a.trailing + 0"}},
        {"V:|[a]|", {"a.top == super.top + 0", "super.bottom == a.bottom + 0"}},
        {"H:|-15-[a]", {"a.leading == super.leading + 15"}},
        {"H:[a]-|", {"super.trailingMargin == a.trailing + 0"}},
        {"H:|-[a]-[b]", {"a.leading == super.leadingMargin + 0", "b.leading == a.trailing + 8"}},
        {"H:|-15-[a]-15-[b]", {"a.leading == super.leading + 15", "b.leading == a.trailing + 15"}},
        {"H:|-(16)-[a]-16-|", {"a.leading == super.leading + 16", "super.trailing == a.trailing + 16"}},
        {"V:|-8-[a][b]-8-|", {"a.top == super.top + 8", "b.top == a.bottom + 0", "super.bottom == b.bottom + 8"}},
        {"[a(4)]", {"a.width == 4"}},
        {"H:[a]-4-[b(==a)]", {"b.leading == a.trailing + 4", "b.width == a.width + 0"}},
        {"V:[a(>=20,<=wide@750)]", {"a.height >= 20", "a.height <= 40 @750"}},
        {"H:[a]-(>=gap)-|", {"super.trailing >= a.trailing + 12"}},
    };
    // A fresh fixture per case keeps constraints from one format off the next one's views.
    for (const auto& c : cases) {
        Fixture f;
        auto constraints =
            LayoutConstraint::constraintsWithVisualFormat(c.format, 0, {{"wide", 40}, {"gap", 12}}, f.views);
        std::vector<std::string> got;
        for (const auto& constraint : constraints) {
            got.push_back(f.describe(*constraint));
            // Visual formats always give multiplier 1, and creating a constraint does not activate
            // it.
            EXPECT_DOUBLE_EQ(1, constraint->multiplier());
            EXPECT_FALSE(constraint->isActive());
        }
        EXPECT_EQ(c.expected, got) << c.format;
    }
}

// The failures are, in order: an unknown name, a view outside super, an unbalanced bracket, a
// spacing that is neither a number nor a metric, an empty format, a format with no view, and a "|"
// between views.
TEST(LayoutConstraint, MalformedFormatsRaise) {
    Fixture f;
    auto orphan = std::make_shared<View>();
    f.views["orphan"] = orphan;
    for (const char* format : {"H:|[missing]|", "H:|[orphan]", "H:[a]]", "H:|-x-[a]", "", "H:|-10-|", "H:[a]|[b]"}) {
        EXPECT_THROW(LayoutConstraint::constraintsWithVisualFormat(format, 0, {}, f.views), InvalidArgumentException)
            << format;
    }
}

TEST(LayoutConstraint, ActivationInstallsOnTheCommonAncestorAndRemovalCleansUp) {
    Fixture f;
    auto inner = std::make_shared<View>();
    f.a->addSubview(inner);
    // Inner sits under a and between ties it to b, so the nearest view both share is super.
    auto between = LayoutConstraint::constraintWithItem(inner, LayoutAttribute::Left, LayoutRelation::Equal, f.b,
                                                        LayoutAttribute::Right, 2, 3);
    // Width has no second item, so it installs on inner itself.
    auto width = LayoutConstraint::constraintWithItem(inner, LayoutAttribute::Width, LayoutRelation::Equal, nullptr,
                                                      LayoutAttribute::NotAnAttribute, 1, 10);
    LayoutConstraint::activateConstraints({between, width});
    EXPECT_EQ(f.super.get(), between->installedOn());
    EXPECT_EQ(inner.get(), width->installedOn());
    // The explicit multiplier of 2 is kept.
    EXPECT_DOUBLE_EQ(2, between->multiplier());

    // A view leaving the tree takes the constraints that tie it in along.
    f.a->removeFromSuperview();
    EXPECT_FALSE(between->isActive());
    EXPECT_TRUE(f.super->constraints().empty());
    // Width refers only to inner, which leaves the tree along with a, so it stays active.
    EXPECT_TRUE(width->isActive());
    width->setActive(false);
    EXPECT_TRUE(inner->constraints().empty());
}

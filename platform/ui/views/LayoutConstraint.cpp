/*
 * Turns visual format strings into layout constraints and installs constraints on views.
 * FormatParser reads the string once from left to right, keeping a cursor and the previous view.
 * Each connection it reads becomes one or more constraints from the current view back to the
 * previous view or the superview, and each size predicate list becomes constraints on the view's
 * width or height. setActive installs a constraint on the nearest common ancestor of its items,
 * and description prints it as an equation. Any format error throws at once, so no partial list is
 * returned.
 */
#include "platform/ui/views/LayoutConstraint.h"

#include <cctype>
#include <cstdlib>

#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/ui/views/View.h"

namespace {

// The gap between two views joined by a bare '-'. A bare '-' next to '|' uses the superview's
// margin attribute instead of a number.
constexpr double kStandardSpacing = 8;

// Never returns, so parsing code after a failed check can assume the check passed. The message
// ends with the whole format on its own line.
[[noreturn]] void formatError(const std::string& format, const std::string& why) {
    throw InvalidArgumentException("Unable to parse constraint format: " + why + "\n" + format);
}

// The defaults are what a flush connection uses: '[a][b]' makes b.leading == a.trailing + 0 at
// required priority.
struct Predicate {
    LayoutRelation relation = LayoutRelation::Equal;
    double constant = 0;
    std::shared_ptr<View> view;  // a size predicate may name another view
    LayoutPriority priority = kLayoutPriorityRequired;
};

// One pass over a visual format string.
class FormatParser {
public:
    FormatParser(const std::string& format, const std::map<std::string, double>& metrics,
                 const std::map<std::string, std::shared_ptr<View>>& views)
        : format_(format), metrics_(metrics), views_(views) {}

    std::vector<std::shared_ptr<LayoutConstraint>> parse() {
        bool vertical = false;
        // Without an 'H:' or 'V:' prefix, the format is horizontal and parsing starts at the first
        // character.
        if (format_.size() >= 2 && (format_[0] == 'H' || format_[0] == 'V') && format_[1] == ':') {
            vertical = format_[0] == 'V';
            pos_ = 2;
        }
        const LayoutAttribute lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
        const LayoutAttribute trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
        const LayoutAttribute leadMargin = vertical ? LayoutAttribute::TopMargin : LayoutAttribute::LeadingMargin;
        const LayoutAttribute trailMargin = vertical ? LayoutAttribute::BottomMargin : LayoutAttribute::TrailingMargin;
        const LayoutAttribute size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

        std::vector<std::shared_ptr<LayoutConstraint>> result;
        std::shared_ptr<View> previous;  // the view before the current connection
        // A leading '|' means the first view is tied to the superview rather than left unplaced.
        bool previousIsSuperview = false;
        bool sawView = false;
        if (peek('|')) {
            ++pos_;
            previousIsSuperview = true;
        }
        while (true) {
            skipSpaces();
            if (atEnd()) break;
            // The connection to the next item.
            std::optional<std::vector<Predicate>> connection;  // empty optional: flush
            bool standard = false;
            // A '-' followed directly by a view or '|' is the standard space. Otherwise a number,
            // metric or parenthesised list must sit between two dashes, as in '-20-' or
            // '-(>=8@750)-'.
            if (peek('-')) {
                ++pos_;
                if (peek('[') || peek('|')) {
                    standard = true;
                } else {
                    connection = parsePredicateList(false);
                    expect('-');
                }
            } else if (!peek('[')) {
                // With no dash, only a view or the closing '|' may come next, and a view must come
                // first unless the format opened with '|'.
                if (!sawView && !previousIsSuperview) formatError(format_, "expected a view");
                if (!peek('|')) formatError(format_, "expected a view or '|'");
            }
            // A dash before any view needs the leading '|' to attach to, so '-[a]' fails.
            if (!sawView && !previousIsSuperview && (connection || standard))
                formatError(format_, "a connection needs a view before it");

            if (peek('|')) {
                ++pos_;
                // A '|' straight after the leading one, as in '||', has no view to attach to.
                if (!previous) formatError(format_, "'|' needs a view before it");
                // The closing edge puts the superview first: '[b]-20-|' gives superview.trailing
                // == b.trailing + 20, and a bare '-' gives superview.trailingMargin == b.trailing.
                auto superview = superviewOf(previous);
                if (standard)
                    result.push_back(make(superview, trailMargin, LayoutRelation::Equal, previous, trail, 0,
                                          kLayoutPriorityRequired));
                else
                    for (const auto& p : connection.value_or(std::vector<Predicate>{Predicate{}}))
                        result.push_back(make(superview, trail, p.relation, previous, trail, p.constant, p.priority));
                skipSpaces();
                if (!atEnd()) formatError(format_, "nothing may follow the closing '|'");
                break;
            }

            expect('[');
            std::string name = parseIdentifier();
            auto it = views_.find(name);
            // A name missing from the views map, or mapped to a null pointer, is an error.
            if (it == views_.end() || !it->second) formatError(format_, name + " is not a key in the views dictionary");
            auto view = it->second;
            std::vector<Predicate> sizePredicates;
            if (peek('(')) sizePredicates = parsePredicateList(true);
            expect(']');

            // The first view after a leading '|' is tied to the superview. 'H:|-[a]' gives
            // a.leading == superview.leadingMargin, and '|-10-[a]' gives a.leading ==
            // superview.leading + 10. A first view with no leading '|' gets no position
            // constraint.
            if (previousIsSuperview && !sawView) {
                auto superview = superviewOf(view);
                if (standard)
                    result.push_back(
                        make(view, lead, LayoutRelation::Equal, superview, leadMargin, 0, kLayoutPriorityRequired));
                else
                    for (const auto& p : connection.value_or(std::vector<Predicate>{Predicate{}}))
                        result.push_back(make(view, lead, p.relation, superview, lead, p.constant, p.priority));
            } else if (previous) {
                // Between views, '[a]-[b]' gives b.leading == a.trailing + 8, and each predicate
                // in '-(>=8,<=20)-' adds its own constraint.
                if (standard)
                    result.push_back(make(view, lead, LayoutRelation::Equal, previous, trail, kStandardSpacing,
                                          kLayoutPriorityRequired));
                else
                    for (const auto& p : connection.value_or(std::vector<Predicate>{Predicate{}}))
                        result.push_back(make(view, lead, p.relation, previous, trail, p.constant, p.priority));
            }
            // A size predicate naming a view relates the two sizes with constant 0. Any other sets
            // the size to its number with no second item: '[a(>=50)]' gives a.width >= 50.
            for (const auto& p : sizePredicates) {
                if (p.view)
                    result.push_back(make(view, size, p.relation, p.view, size, 0, p.priority));
                else
                    result.push_back(
                        make(view, size, p.relation, nullptr, LayoutAttribute::NotAnAttribute, p.constant, p.priority));
            }
            previous = view;
            sawView = true;
        }
        // A format with no view at all, such as 'H:|', is rejected even though the loop finished.
        if (!sawView) formatError(format_, "no view");
        return result;
    }

private:
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute a,
                                                  LayoutRelation r, const std::shared_ptr<View>& second,
                                                  LayoutAttribute b, double constant, LayoutPriority priority) {
        // The multiplier is 1 for every constraint built from a format.
        auto c = LayoutConstraint::constraintWithItem(first, a, r, second, b, 1, constant);
        c->setPriority(priority);
        return c;
    }

    std::shared_ptr<View> superviewOf(const std::shared_ptr<View>& view) {
        View* superview = view->superview();
        if (!superview)
            formatError(format_,
                        "Unable to interpret '|' character, because the related view doesn't have a superview");
        // The constraint keeps the superview only through a weak pointer, so a shared_ptr must
        // already own it. A superview still in its constructor, or not owned by any shared_ptr,
        // fails here.
        auto shared = superview->weak_from_this().lock();
        if (!shared) formatError(format_, "the superview is not held by a shared pointer yet (still being made?)");
        return shared;
    }

    bool atEnd() const { return pos_ >= format_.size(); }
    // peek skips spaces before looking, so spaces may sit between any tokens; the cursor stays on
    // the character looked at.
    bool peek(char c) {
        skipSpaces();
        return !atEnd() && format_[pos_] == c;
    }
    void skipSpaces() {
        while (!atEnd() && format_[pos_] == ' ') ++pos_;
    }
    void expect(char c) {
        if (!peek(c)) formatError(format_, std::string("expected '") + c + "'");
        ++pos_;
    }

    std::string parseIdentifier() {
        skipSpaces();
        std::size_t start = pos_;
        while (!atEnd() && (std::isalnum(static_cast<unsigned char>(format_[pos_])) || format_[pos_] == '_')) ++pos_;
        if (start == pos_) formatError(format_, "expected a name");
        return format_.substr(start, pos_ - start);
    }

    double parseNumberOrMetric() {
        skipSpaces();
        // A leading digit, '.' or '-' selects a literal read by strtod, so '-8' is a negative
        // constant. Anything else must be a key in the metrics map.
        if (!atEnd() &&
            (std::isdigit(static_cast<unsigned char>(format_[pos_])) || format_[pos_] == '.' || format_[pos_] == '-')) {
            const char* begin = format_.c_str() + pos_;
            char* end = nullptr;
            double value = std::strtod(begin, &end);
            if (end == begin) formatError(format_, "expected a number");
            pos_ += static_cast<std::size_t>(end - begin);
            return value;
        }
        std::string name = parseIdentifier();
        auto it = metrics_.find(name);
        if (it == metrics_.end()) formatError(format_, name + " is not a key in the metrics dictionary");
        return it->second;
    }

    // "N", "name", or "(predicate, ...)"; inside brackets of a view the
    // list is always in parentheses and a predicate may name a view.
    std::vector<Predicate> parsePredicateList(bool allowViews) {
        std::vector<Predicate> list;
        // Without parentheses, the list is a single equal predicate, as in '-20-' or '-gap-'.
        if (!peek('(')) {
            Predicate p;
            p.constant = parseNumberOrMetric();
            list.push_back(p);
            return list;
        }
        ++pos_;
        while (true) {
            Predicate p;
            skipSpaces();
            // The relation prefix is optional; without one, the predicate stays Equal.
            if (format_.compare(pos_, 2, "==") == 0) {
                pos_ += 2;
            } else if (format_.compare(pos_, 2, ">=") == 0) {
                p.relation = LayoutRelation::GreaterThanOrEqual;
                pos_ += 2;
            } else if (format_.compare(pos_, 2, "<=") == 0) {
                p.relation = LayoutRelation::LessThanOrEqual;
                pos_ += 2;
            }
            skipSpaces();
            bool isName = !atEnd() && (std::isalpha(static_cast<unsigned char>(format_[pos_])) || format_[pos_] == '_');
            // Inside a view's brackets, a name found in the views map becomes a view reference.
            // Otherwise the cursor is rewound and the name is read again as a metric, so '[a(w)]'
            // uses metric w unless w is a view.
            if (isName && allowViews) {
                std::size_t save = pos_;
                std::string name = parseIdentifier();
                if (auto it = views_.find(name); it != views_.end()) {
                    p.view = it->second;
                } else {
                    pos_ = save;
                    p.constant = parseNumberOrMetric();
                }
            } else {
                p.constant = parseNumberOrMetric();
            }
            if (peek('@')) {
                ++pos_;
                // '@' is followed by a priority, a number or a metric, stored as a float, as in
                // '(>=8@750)'.
                p.priority = static_cast<LayoutPriority>(parseNumberOrMetric());
            }
            list.push_back(p);
            // A comma starts another predicate; anything but ',' or ')' after a predicate is an
            // error.
            if (peek(',')) {
                ++pos_;
                continue;
            }
            expect(')');
            return list;
        }
    }

    // The parser only refers to the caller's format and maps, so it must not outlive the call that
    // built it, as in constraintsWithVisualFormat.
    const std::string& format_;
    const std::map<std::string, double>& metrics_;
    const std::map<std::string, std::shared_ptr<View>>& views_;
    std::size_t pos_ = 0;
};

// Without a second item, the constraint goes on the first view itself. Otherwise this walks up
// from a and returns the first view that has b among its descendants, or null when they share no
// ancestor.
View* commonAncestor(View* a, View* b) {
    if (!b) return a;
    for (View* v = a; v; v = v->superview())
        if (b->isDescendantOfView(v)) return v;
    return nullptr;
}

}  // namespace

LayoutConstraint::LayoutConstraint(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                   LayoutRelation relation, const std::shared_ptr<View>& second,
                                   LayoutAttribute secondAttribute, double multiplier, double constant)
    : first_(first),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(second),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(
    const std::shared_ptr<View>& first, LayoutAttribute firstAttribute, LayoutRelation relation,
    const std::shared_ptr<View>& second, LayoutAttribute secondAttribute, double multiplier, double constant) {
    return std::make_shared<LayoutConstraint>(first, firstAttribute, relation, second, secondAttribute, multiplier,
                                              constant);
}

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, unsigned, const std::map<std::string, double>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views) {
    return FormatParser(format, metrics, views).parse();
}

void LayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) c->setActive(true);
}

void LayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) c->setActive(false);
}

void LayoutConstraint::setActive(bool active) {
    // Returning when the state already matches keeps a constraint from being added to a view
    // twice.
    if (active == isActive()) return;
    if (!active) {
        // Deactivating goes through the view the constraint is installed on, which is set here
        // because isActive was true.
        installedOn_->removeConstraint(shared_from_this());
        return;
    }
    auto first = firstItem();
    // A first item already released leaves the constraint inactive, and so do items with no common
    // ancestor.
    if (!first) return;
    auto second = secondItem();
    if (View* target = commonAncestor(first.get(), second.get())) target->addConstraint(shared_from_this());
}

const char* layoutAttributeName(LayoutAttribute attribute) {
    switch (attribute) {
        case LayoutAttribute::NotAnAttribute:
            return "notAnAttribute";
        case LayoutAttribute::Left:
            return "left";
        case LayoutAttribute::Right:
            return "right";
        case LayoutAttribute::Top:
            return "top";
        case LayoutAttribute::Bottom:
            return "bottom";
        case LayoutAttribute::Leading:
            return "leading";
        case LayoutAttribute::Trailing:
            return "trailing";
        case LayoutAttribute::Width:
            return "width";
        case LayoutAttribute::Height:
            return "height";
        case LayoutAttribute::CenterX:
            return "centerX";
        case LayoutAttribute::CenterY:
            return "centerY";
        case LayoutAttribute::LastBaseline:
            return "lastBaseline";
        case LayoutAttribute::FirstBaseline:
            return "firstBaseline";
        case LayoutAttribute::LeadingMargin:
            return "leadingMargin";
        case LayoutAttribute::TrailingMargin:
            return "trailingMargin";
        case LayoutAttribute::TopMargin:
            return "topMargin";
        case LayoutAttribute::BottomMargin:
            return "bottomMargin";
    }
    // Reached only by a value outside the listed enumerators.
    return "?";
}

std::string LayoutConstraint::description() const {
    const char* relation = relation_ == LayoutRelation::Equal             ? "=="
                           : relation_ == LayoutRelation::LessThanOrEqual ? "<="
                                                                          : ">=";
    // Without a second item only the constant follows, as in 'first.width >= 100'; with one, it
    // reads 'first.leading == second.trailing * 1 + 8'.
    std::string text = stringWithFormat("first.%@ %@ ", layoutAttributeName(firstAttribute_), relation);
    if (secondItem()) text += stringWithFormat("second.%@ * %g + ", layoutAttributeName(secondAttribute_), multiplier_);
    return text + stringWithFormat("%g", constant_);
}

/*
 * Keeps a UTF-8 string with two lists of ranged runs, attribute runs and underline runs. Both
 * lists grow in call order and are resolved at a byte offset by scanning the whole list, so later
 * additions take precedence.
 */
#include "platform/ui/text/AttributedString.h"

AttributedString::AttributedString(std::string string, Attributes attributes) : string_(std::move(string)) {
    // An empty attribute set adds no run, so runs() stays empty.
    if (attributes != Attributes{}) runs_.push_back({Range{0, string_.size()}, std::move(attributes)});
}

void AttributedString::addAttributes(const Attributes& attributes, Range range) {
    // A range starting past the end is dropped and one running past it is cut to fit, e.g. {3, 10}
    // on a 5-byte string becomes {3, 2}.
    if (range.location > string_.size()) return;
    range.length = std::min(range.length, string_.size() - range.location);
    runs_.push_back({range, attributes});
}

AttributedString::Attributes AttributedString::attributesAtIndex(std::size_t index) const {
    Attributes result;
    for (const auto& run : runs_) {
        // A covering run overrides only the fields it sets; unset fields keep what earlier runs
        // gave.
        if (index < run.range.location || index >= run.range.location + run.range.length) continue;
        if (run.attributes.font) result.font = run.attributes.font;
        if (run.attributes.foregroundColor) result.foregroundColor = run.attributes.foregroundColor;
        if (run.attributes.backgroundColor) result.backgroundColor = run.attributes.backgroundColor;
    }
    return result;
}

void AttributedString::addUnderlineStyle(std::int64_t style, Range range) {
    if (range.location > string_.size()) return;
    range.length = std::min(range.length, string_.size() - range.location);
    underlines_.push_back({range, style});
}

std::int64_t AttributedString::underlineStyleAtIndex(std::size_t index) const {
    std::int64_t style = 0;
    for (const auto& run : underlines_) {
        // The last covering run wins outright, so a later run of style 0 clears an earlier
        // underline here.
        if (index >= run.range.location && index < run.range.location + run.range.length) style = run.style;
    }
    return style;
}

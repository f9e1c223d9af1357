/*
 * Parses JSON text through the library's event interface, using a builder that counts how deeply
 * arrays and objects are nested as they open and close. The first container past the bound is
 * refused, so the parse stops before that value is built. The caller gets the value only on
 * success, and can read whether the bound is what stopped the parse.
 */
#include "platform/foundation/BoundedJSON.h"

namespace {

// The library's own builder of values, stopped at the first container past
// the bound (the parse ends there).
class DepthBoundedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    DepthBoundedBuilder(nlohmann::json& result, std::size_t maxDepth)
        : json_sax_dom_parser(result, false), maxDepth_(maxDepth) {}

    bool start_object(std::size_t elements) { return enter() && json_sax_dom_parser::start_object(elements); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) { return enter() && json_sax_dom_parser::start_array(elements); }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

    // The counter is left one past the bound by the refused container. With maxDepth 2, "[[[1]]]"
    // opens a third array, so depth_ becomes 3, enter() fails, the parse halts, and this reads 3 >
    // 2.
    bool tooDeep() const { return depth_ > maxDepth_; }

private:
    bool enter() { return ++depth_ <= maxDepth_; }

    std::size_t maxDepth_;
    std::size_t depth_ = 0;
};

}  // namespace

std::optional<nlohmann::json> parseJSONWithinDepth(std::string_view text, std::size_t maxDepth, bool* tooDeep) {
    nlohmann::json result;
    DepthBoundedBuilder builder(result, maxDepth);
    // The event parse is strict, so trailing text after the value fails. Comments are not skipped.
    const bool parsed = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
    if (tooDeep) *tooDeep = builder.tooDeep();
    // Both checks are needed because a refused container ends the parse through the builder rather
    // than through a syntax error.
    if (!parsed || builder.is_errored()) return std::nullopt;
    return result;
}

#pragma once

// JSON text read into nlohmann::json with its nesting bounded while it is
// read: text nested deeper than the bound is refused before any of it is
// built, so that no later walk of the value (writing it out, copying it,
// converting it) can run out of stack, whatever the text. The parser itself
// keeps its nesting on the heap.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// The value of the text; none when it is not JSON or nests arrays and
// objects deeper than maxDepth (then `tooDeep`, when given, says so).
std::optional<nlohmann::json> parseJSONWithinDepth(std::string_view text, std::size_t maxDepth,
                                                   bool* tooDeep = nullptr);

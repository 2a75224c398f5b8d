// JSON: nlohmann's ordered JSON (members keep their order), a parser with a
// depth limit, and writers that reproduce the formats the program fixes byte
// for byte (the compact ", " / ": " form and the indented form, non-ASCII
// text kept as itself).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zl::json {

using Json = nlohmann::ordered_json;

constexpr int DEFAULT_MAX_DEPTH = 200;

// Throws zl::ValueError on invalid JSON, invalid UTF-8, nesting deeper than
// max_depth, or (when refuse_bom) a leading UTF-8 byte-order mark. An escape
// of a lone UTF-16 half (\ud800 with no \udc00-\udfff after it, or such a low
// half alone) reads as U+FFFD; with mend_halves off it is refused instead,
// for a text that is written back and must lose nothing.
Json parse(std::string_view text, int max_depth = DEFAULT_MAX_DEPTH, bool refuse_bom = true,
           bool mend_halves = true);

// The member `key` of the top-level object of `text`, when it is a string or
// a number read before anything stops the reading: for a text parse()
// refuses (a number past the double range, nesting past the limit, a fault
// further on), so that a request can still be answered under its own id.
// No tree is built and no depth limit applies; nullopt when there is none.
std::optional<Json> early_member(std::string_view text, std::string_view key);

// {"a": 1, "b": [1, 2]} — ", " between items, ": " after keys, non-ASCII kept.
std::string dump_compact(const Json& j);
// Indented by `indent` blanks per level, ": " after keys, "," ending member
// lines, lines joined by `newline`, no newline after the last line.
// Empty containers are written "{}" and "[]".
std::string dump_indent(const Json& j, int indent = 2, std::string_view newline = "\n");

// Python's repr of a float, as the writers use it: 1.0 -> "1.0",
// 1e16 -> "1e+16", 1e-05 -> "1e-05", NaN -> "NaN", inf -> "Infinity".
std::string float_repr(double d);

}  // namespace zl::json

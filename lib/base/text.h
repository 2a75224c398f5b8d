// UTF-8 text helpers. Every length, cut and slice counts code points, not
// bytes. The white-space set is the one our patterns and strip operations
// mean (see is_space).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::text {

// Strict UTF-8: no overlongs, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// Strict decode; throws zl::ValueError on any invalid sequence.
std::u32string decode_strict(std::string_view bytes);
// Each invalid sequence becomes U+FFFD.
std::string decode_replace(std::string_view bytes);
// Invalid sequences are dropped.
std::string decode_drop(std::string_view bytes);

std::u32string to_u32(std::string_view utf8);  // input assumed valid (replaces otherwise)
std::string to_utf8(std::u32string_view cps);  // surrogates and > U+10FFFF become U+FFFD
std::string to_utf8(char32_t cp);

std::size_t length(std::string_view utf8);  // in code points
// Python-like slice [start, end) in code points; negative counts from the end.
std::string slice(std::string_view utf8, std::ptrdiff_t start,
                  std::optional<std::ptrdiff_t> end = std::nullopt);
// First n code points.
std::string cut(std::string_view utf8, std::size_t n);
// Byte offset -> code-point index, and back.
std::size_t cp_index(std::string_view utf8, std::size_t byte_offset);
std::size_t byte_offset(std::string_view utf8, std::size_t cp_index);

// U+0009-000D, U+001C-001F, U+0020, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. Not U+200B, not U+FEFF.
// (constexpr: the regex layer derives its \s classes from it at compile time.)
constexpr bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}
bool is_all_space(std::string_view utf8);  // true for ""

std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// With a character set (code points of `chars`) instead of white space.
std::string strip(std::string_view s, std::string_view chars);
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);
// Removes every white-space code point.
std::string remove_space(std::string_view s);

std::vector<std::string> split_ws(std::string_view s);  // runs of white space, no empties
std::vector<std::string> split(std::string_view s, std::string_view sep);  // exact, keeps empties; "" sep: ValueError
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
bool starts_with(std::string_view s, std::string_view p);
bool ends_with(std::string_view s, std::string_view p);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string ascii_lower(std::string_view s);
// An ASCII decimal digit, 0 to 9.
inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// The value of an ASCII hexadecimal digit (either case), or -1.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lenient integer parse: surrounding white space, an optional sign, Unicode
// decimal digits, single underscores between digits. nullopt when not an int
// or outside the range of long long.
std::optional<long long> parse_int(std::string_view s);
// Round half to even.
double round_half_even(double x);
long long round_half_even_int(double x);  // ValueError when not finite or too large

// ['a', 'b'] : square brackets, each item in single quotes, ", " between.
std::string bracket_list(const std::vector<std::string>& items);

// True when a path text from outside holds a NUL (such a text is refused).
bool has_nul(std::string_view s);

}  // namespace zl::text

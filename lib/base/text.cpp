/*
 * Decodes, measures, cuts, strips, splits and formats UTF-8 text. Work on code points goes through
 * next_cp, which reports a bad sequence as kInvalid plus a length, and each caller decides whether
 * to throw, replace, drop or merely count it. Functions that need random or backward access first
 * build the offset table of boundaries(), while exact searches such as split and join's
 * counterpart replace_all work on bytes. bracket_list draws on both the decoder and the regex
 * layer to choose which characters to escape.
 */
#include "lib/base/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "lib/base/errors.h"
#include "lib/base/regex.h"

namespace zl::text {

namespace {

// Lies above U+10FFFF, so it cannot collide with a decoded value, and the space, line-break and
// digit tests all answer no to it.
constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

inline bool cont(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

// Reads one code point at s[i]. Returns the number of bytes taken. On an
// invalid sequence cp is kInvalid and the length is that of the maximal
// invalid subpart (at least 1), so that one replacement character stands for
// it, the way Unicode recommends and Python's decoder does.
std::size_t next_cp(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t v;
  // C0 and C1 are left out because they could only start overlong forms; a stray continuation byte
  // or anything from F5 up also ends in the last branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    v = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    v = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlongs
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    cp = kInvalid;
    return 1;
  }
  std::size_t k = 1;
  // k counts the bytes accepted so far, lead byte included, so on a break it is the length of the
  // bad part and the offending byte is read afresh next time. E2 82 41 returns 2 and leaves "A"
  // intact; E2 82 AC runs through 2, 0x82 and ends at 0x20AC.
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!(k == 1 ? cont(b, lo, hi) : cont(b))) break;
    v = (v << 6) | (b & 0x3F);
  }
  if (k <= need) {
    cp = kInvalid;
    return k;
  }
  cp = v;
  return need + 1;
}

// Does no range check: to_utf8 replaces surrogates and values past U+10FFFF before calling it.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code-point boundaries of a (valid) UTF-8 text: byte offsets of each code
// point's start, plus the size at the end.
std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> b;
  b.reserve(s.size() + 1);
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    b.push_back(i);
    i += next_cp(s, i, cp);
  }
  // The closing entry makes b[k + 1] - b[k] the byte length of every code point, the last one too;
  // an empty text gives just {0}.
  b.push_back(s.size());
  return b;
}

// The digit zeros of every Unicode decimal-digit run (category Nd); each run
// is ten code points long, zero to nine.
constexpr char32_t kDigitZeros[] = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2,
    0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

// Value 0-9 of a Unicode decimal digit, -1 for anything else.
int digit_value(char32_t cp) {
  const auto* end = std::end(kDigitZeros);
  // Needs the table in ascending order. For U+0665 the first larger zero is 0x6F0, so the one
  // before it, 0x660, gives 5; U+066A gives a difference of 10 and is refused.
  const auto* it = std::upper_bound(std::begin(kDigitZeros), end, cp);
  if (it == std::begin(kDigitZeros)) return -1;
  const char32_t zero = *(it - 1);
  return cp - zero < 10 ? static_cast<int>(cp - zero) : -1;
}

// Moves two code-point indexes inward and copies the bytes between them. The offset table is what
// lets the right end step back over whole characters. When everything is stripped, lo meets hi and
// the result is empty.
template <typename Pred>
std::string strip_impl(std::string_view s, bool left, bool right, Pred in_set) {
  const auto b = boundaries(s);
  std::size_t lo = 0, hi = b.size() - 1;  // code-point indexes
  char32_t cp;
  if (left) {
    while (lo < hi) {
      next_cp(s, b[lo], cp);
      if (!in_set(cp)) break;
      ++lo;
    }
  }
  if (right) {
    while (hi > lo) {
      next_cp(s, b[hi - 1], cp);
      if (!in_set(cp)) break;
      --hi;
    }
  }
  return std::string(s.substr(b[lo], b[hi] - b[lo]));
}

// Narrower than is_space: U+001F, for instance, is white space but ends no line.
bool is_line_break(char32_t cp) {
  switch (cp) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// Writes exactly `digits` digits, highest first, padding with zeros; bits above that width are
// lost, so the caller picks a width that fits the value.
void append_hex(std::string& out, char32_t v, int digits) {
  static const char* hex = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += hex[(v >> (4 * i)) & 0xF];
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    i += next_cp(bytes, i, cp);
    if (cp == kInvalid) return false;
  }
  return true;
}

std::u32string decode_strict(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    // The length is kept apart from i so that the error can still name the byte offset where the
    // bad sequence starts.
    const std::size_t n = next_cp(bytes, i, cp);
    if (cp == kInvalid)
      throw ValueError("UTF-8로 읽을 수 없는 바이트가 있습니다 (위치 " + std::to_string(i) + ").");
    out += cp;
    i += n;
  }
  return out;
}

std::string decode_replace(std::string_view bytes) {
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = next_cp(bytes, i, cp);
    if (cp == kInvalid)
      append_utf8(out, kReplacement);
    else
      out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

std::string decode_drop(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = next_cp(bytes, i, cp);
    if (cp != kInvalid) out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    i += next_cp(utf8, i, cp);
    out += cp == kInvalid ? kReplacement : cp;
  }
  return out;
}

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    append_utf8(out, cp);
  }
  return out;
}

std::string to_utf8(char32_t cp) { return to_utf8(std::u32string_view(&cp, 1)); }

// A bad sequence counts as one, the same way boundaries() counts it, so length and slice agree on
// any input.
std::size_t length(std::string_view utf8) {
  std::size_t n = 0;
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size(); ++n) i += next_cp(utf8, i, cp);
  return n;
}

std::string slice(std::string_view utf8, std::ptrdiff_t start, std::optional<std::ptrdiff_t> end) {
  const auto b = boundaries(utf8);
  const auto n = static_cast<std::ptrdiff_t>(b.size() - 1);
  // A negative index is shifted once by the length and then clamped, so out-of-range values never
  // fail: on "abcd", start -10 becomes -6 and then 0, while start -2 gives "cd".
  auto clamp = [n](std::ptrdiff_t i) {
    if (i < 0) i += n;
    return std::clamp<std::ptrdiff_t>(i, 0, n);
  };
  const std::ptrdiff_t lo = clamp(start);
  const std::ptrdiff_t hi = end ? clamp(*end) : n;
  if (lo >= hi) return {};
  return std::string(utf8.substr(b[lo], b[hi] - b[lo]));
}

// An n past the end yields the whole text, since byte_offset stops at the size.
std::string cut(std::string_view utf8, std::size_t n) {
  return std::string(utf8.substr(0, byte_offset(utf8, n)));
}

std::size_t cp_index(std::string_view utf8, std::size_t offset) {
  std::size_t n = 0;
  char32_t cp;
  // An offset inside a character counts that character as passed: in a text starting with a
  // two-byte character, offset 1 gives index 1, the same as offset 2.
  for (std::size_t i = 0; i < utf8.size() && i < offset; ++n) i += next_cp(utf8, i, cp);
  return n;
}

std::size_t byte_offset(std::string_view utf8, std::size_t index) {
  std::size_t i = 0;
  char32_t cp;
  for (std::size_t n = 0; n < index && i < utf8.size(); ++n) i += next_cp(utf8, i, cp);
  return i;
}

bool is_all_space(std::string_view utf8) {
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    i += next_cp(utf8, i, cp);
    if (!is_space(cp)) return false;
  }
  return true;
}

std::string strip(std::string_view s) { return strip_impl(s, true, true, is_space); }
std::string lstrip(std::string_view s) { return strip_impl(s, true, false, is_space); }
std::string rstrip(std::string_view s) { return strip_impl(s, false, true, is_space); }

namespace {
// The set is decoded once and owned by the returned predicate, so `chars` need not outlive the
// call. An empty set strips nothing.
auto in_chars(std::string_view chars) {
  return [set = to_u32(chars)](char32_t cp) { return set.find(cp) != std::u32string::npos; };
}
}  // namespace

std::string strip(std::string_view s, std::string_view chars) {
  return strip_impl(s, true, true, in_chars(chars));
}
std::string lstrip(std::string_view s, std::string_view chars) {
  return strip_impl(s, true, false, in_chars(chars));
}
std::string rstrip(std::string_view s, std::string_view chars) {
  return strip_impl(s, false, true, in_chars(chars));
}

std::string remove_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = next_cp(s, i, cp);
    if (!is_space(cp)) out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  // npos means that no word is open; this is what makes a run of several spaces yield no empty
  // entries.
  std::size_t word = std::string_view::npos;  // start of the current word
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = next_cp(s, i, cp);
    if (is_space(cp)) {
      if (word != std::string_view::npos) out.emplace_back(s.substr(word, i - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = i;
    }
    i += n;
  }
  // A word that runs to the end meets no white space to close it, so it is added here.
  if (word != std::string_view::npos) out.emplace_back(s.substr(word));
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  // An empty separator would be found at `from` every time without moving it, and the loop would
  // never end.
  if (sep.empty()) throw ValueError("빈 구분자로는 나눌 수 없습니다.");
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(from, at - from));
    from = at + sep.size();
  }
  // The tail is added even when empty, so the result has at least one entry: "a," gives "a" and
  // "", and "" gives one empty string.
  out.emplace_back(s.substr(from));
  return out;
}

std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string> out;
  std::size_t line = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = next_cp(s, i, cp);
    if (is_line_break(cp)) {
      // CR LF is one break, so both bytes are taken together; otherwise the LF would add an empty
      // line.
      if (cp == '\r' && i + 1 < s.size() && s[i + 1] == '\n') n = 2;
      out.emplace_back(s.substr(line, (keepends ? i + n : i) - line));
      line = i + n;
    }
    i += n;
  }
  // Text ending in a break gets no extra empty line, and an empty text gives no lines at all,
  // unlike split.
  if (line < s.size()) out.emplace_back(s.substr(line));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool ends_with(std::string_view s, std::string_view p) {
  // The size test comes first because the subtraction is unsigned and would wrap for a shorter s.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) {
    // As Python does: the replacement goes between every two code points and
    // at both ends.
    const auto b = boundaries(s);
    out += to;
    // Replacing "" by "-" in "ab" gives "-a-b-"; going by boundaries keeps the insertions from
    // splitting a multi-byte character.
    for (std::size_t k = 0; k + 1 < b.size(); ++k) {
      out += s.substr(b[k], b[k + 1] - b[k]);
      out += to;
    }
    return out;
  }
  // The search runs over s and never over the output, so a replacement that contains `from` is not
  // replaced again.
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = s.find(from, pos);
    if (at == std::string_view::npos) break;
    out += s.substr(pos, at - pos);
    out += to;
    pos = at + from.size();
  }
  out += s.substr(pos);
  return out;
}

// Bytes of multi-byte characters lie outside A to Z, so they pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<long long> parse_int(std::string_view s) {
  const std::u32string t = to_u32(strip(s));
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // Nothing left after the optional sign: empty, blank or a lone sign.
  if (i >= t.size()) return std::nullopt;
  // Accumulate as a negative number so that the smallest value fits.
  constexpr long long kMin = std::numeric_limits<long long>::min();
  long long v = 0;
  bool prev_digit = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '_') {
      // Only single underscores between two digits.
      if (!prev_digit || i + 1 >= t.size() || digit_value(t[i + 1]) < 0) return std::nullopt;
      // Cleared so that a second underscore would fail; the look-ahead has already made sure that
      // a digit comes next.
      prev_digit = false;
      continue;
    }
    const int d = digit_value(t[i]);
    if (d < 0) return std::nullopt;
    // Tests before multiplying, as overflow would be undefined. Division truncates toward zero,
    // which gives the smallest v that still fits: with v = -922337203685477580, digit 8 passes and
    // lands exactly on kMin, while digit 9 sets the limit at -922337203685477579 and is refused.
    if (v < (kMin + d) / 10) return std::nullopt;  // out of range
    v = v * 10 - d;
    prev_digit = true;
  }
  if (negative) return v;
  // The smallest value has no positive counterpart, so 9223372036854775808 is refused while the
  // same digits with a minus sign are accepted.
  if (v == kMin) return std::nullopt;
  return -v;
}

double round_half_even(double x) {
  if (!std::isfinite(x)) return x;
  const double r = std::round(x);  // halves away from zero
  // Halving a tie leaves a fraction of .25 or .75, which rounds without a tie of its own: 2.5 goes
  // through 1.25 to 1 and gives 2, 3.5 goes through 1.75 to 2 and gives 4. The comparison with 0.5
  // is exact because a half has an exact binary form.
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return r;
}

long long round_half_even_int(double x) {
  // Infinities and NaN come back unchanged and are caught below. The lower bound itself is
  // allowed, since -2^63 fits; the check must precede the cast, which is undefined for values out
  // of range.
  const double r = round_half_even(x);
  // 2^63 is exactly representable; anything at or past it does not fit.
  if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
    throw ValueError("정수로 반올림할 수 없는 값입니다.");
  return static_cast<long long>(r);
}

namespace {

// Letters and signs a Korean form is made of, assigned since early Unicode
// editions and neither control, format nor separator: decided without the
// pattern, which costs a full match per character. The no-break space
// (U+00A0) and the soft hyphen (U+00AD) stay with the pattern.
bool plainly_shown(char32_t cp) {
  // False only means "not decided here", and the caller then asks the pattern. True skips the
  // pattern, so a range must not take in a hidden character: the gaps leave out U+2028 to U+202F,
  // U+205F and U+3000, among others.
  if (cp < 0x1100) return cp >= 0xA1 && cp <= 0xFF && cp != 0xAD;
  if (cp >= 0xAC00) return cp <= 0xD7A3 || (cp >= 0xFF01 && cp <= 0xFF5E);  // syllables; full-width forms
  return (cp <= 0x11FF) ||                                                  // Hangul jamo
         (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x205E) ||  // punctuation
         (cp >= 0x2190 && cp <= 0x21FF) ||                                  // arrows
         (cp >= 0x2460 && cp <= 0x25FF) ||                                  // enclosed numbers, boxes, shapes
         (cp >= 0x3001 && cp <= 0x303F) ||                                  // CJK signs
         (cp >= 0x3131 && cp <= 0x318E) ||                                  // compatibility jamo
         (cp >= 0x4E00 && cp <= 0x9FA5);                                    // ideographs
}

}  // namespace

std::string bracket_list(const std::vector<std::string>& items) {
  // Characters that are written as escapes: control, format, surrogate,
  // private-use and unassigned code points and every separator but the
  // ordinary space.
  static const rx::Regex hidden(R"([\p{C}\p{Z}])");
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) out += ", ";
    // Repairing the item first means that the loop below meets no kInvalid and the pattern gets
    // valid UTF-8, on which a match would otherwise throw.
    const std::string item = decode_replace(items[k]);
    const bool has_single = item.find('\'') != std::string::npos;
    const bool has_double = item.find('"') != std::string::npos;
    // Double quotes are used only when they avoid escaping: it's becomes "it's", but an item
    // holding both kinds keeps single quotes and escapes the single ones.
    const char quote = has_single && !has_double ? '"' : '\'';
    out += quote;
    char32_t cp;
    for (std::size_t i = 0; i < item.size();) {
      const std::size_t n = next_cp(item, i, cp);
      const std::string_view ch(item.data() + i, n);
      i += n;
      if (cp == '\\' || cp == static_cast<char32_t>(quote)) {
        out += '\\';
        out += ch;
      } else if (cp == '\t') {
        out += "\\t";
      } else if (cp == '\n') {
        out += "\\n";
      } else if (cp == '\r') {
        // The tests run from cheap to costly, and the pattern is tried last. The ordinary space
        // has to be let through before it, because \p{Z} would match it.
        out += "\\r";
      } else if (cp == ' ' || (cp >= 0x21 && cp < 0x7F) || plainly_shown(cp) || !hidden.fullmatch(ch)) {
        out += ch;
      } else if (cp < 0x100) {
        out += "\\x";
        append_hex(out, cp, 2);
      } else if (cp < 0x10000) {
        out += "\\u";
        append_hex(out, cp, 4);
      } else {
        out += "\\U";
        append_hex(out, cp, 8);
      }
    }
    out += quote;
  }
  out += "]";
  return out;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace zl::text

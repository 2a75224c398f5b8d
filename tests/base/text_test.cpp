/*
 * Checks the text helpers of zl::text on UTF-8 strings: white space, decoding, code point slicing,
 * splitting, number parsing, rounding and list writing. Most tests walk a table of inputs and
 * wanted results and print the input when a row fails. Many wanted results follow Python's
 * behaviour, so a change in a helper has to be weighed against that and not just against the
 * table. The tests share no state and can run in any order. The last one checks bracket_list
 * against a regular expression, first for single code points and then for random texts from a
 * fixed seed.
 */
#include "lib/base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "lib/base/errors.h"
#include "lib/base/regex.h"

namespace t = zl::text;
using namespace std::string_literals;

// The white-space set, code point by code point over all of Unicode: the
// listed ones and nothing else (U+180E, U+200B and U+FEFF are not space).
TEST(TextSpace, ExactlyTheListedCodePoints) {
  // Written out apart from is_space, so the loop compares two separate definitions. The bounds are
  // inclusive: 0x1C to 0x1F count as space, 0x1B does not.
  auto listed = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
  };
  // ASSERT stops at the first mismatch; with EXPECT one wrong range could print thousands of
  // failures. Surrogates are covered too, since is_space takes the bare number and nothing has to
  // be encoded.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) ASSERT_EQ(t::is_space(cp), listed(cp)) << std::hex << (unsigned)cp;
  // Empty text counts as all space: no character in it speaks against it.
  EXPECT_TRUE(t::is_all_space(""));
  // The bytes C2 85 are U+0085 in UTF-8, so the text has to be decoded; neither byte is judged
  // alone.
  EXPECT_TRUE(t::is_all_space(" \u3000\xc2\x85\x1c"));
  EXPECT_FALSE(t::is_all_space(" \u200b "));
  EXPECT_FALSE(t::is_all_space("\ufeff"));
}

// Invalid UTF-8 variants, with what Python's decoder gives for
// errors="replace" (one U+FFFD per maximal invalid subpart) and "ignore".
TEST(TextDecode, StrictReplaceAndDrop) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string replaced, dropped;
  };
  // How many U+FFFD come out depends on where a sequence stops being possible. F0 9F 98 is a good
  // start of a four-byte character, so it gives one. After E0 the next byte must be A0 to BF, so
  // in E0 80 80 each byte fails alone and gives three. The s suffix keeps the NUL row whole; a
  // plain literal would end at the NUL.
  const Case cases[] = {
      {"\xf0\x9f\x98", false, "\ufffd", ""},
      {"\xe0\x80\x80", false, "\ufffd\ufffd\ufffd", ""},
      {"\xed\xa0\x80", false, "\ufffd\ufffd\ufffd", ""},
      {"\xed\x9f\xbf", true, "\ud7ff", "\ud7ff"},
      {"\xf4\x90\x80\x80", false, "\ufffd\ufffd\ufffd\ufffd", ""},
      {"\xf4\x8f\xbf\xbf", true, "\U0010ffff", "\U0010ffff"},
      {"\xc0\xaf", false, "\ufffd\ufffd", ""},
      {"\xc1\xbf", false, "\ufffd\ufffd", ""},
      {"\xc2\x80", true, "\xc2\x80", "\xc2\x80"},
      {"\xe2\x82\x41", false, "\ufffdA", "A"},
      {"\xf0\x9f\x98\xc3\xa9", false, "\ufffdé", "é"},
      {"\x80\xbf", false, "\ufffd\ufffd", ""},
      {"\xf5\x80", false, "\ufffd\ufffd", ""},
      {"\xff\xfe", false, "\ufffd\ufffd", ""},
      {"\xe1\x80\xe1\x80\x80", false, "\ufffdက", "က"},
      {"\xf1\x80\x80", false, "\ufffd", ""},
      {"\xf0\x8f\xbf\xbf", false, "\ufffd\ufffd\ufffd\ufffd", ""},
      {"\xef\xbb\xbf\x61", true, "\ufeffa", "\ufeffa"},
      {"\xc3", false, "\ufffd", ""},
      {"a\x00" "b"s, true, "a\x00" "b"s, "a\x00" "b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(t::decode_replace(c.bytes), c.replaced) << testing::PrintToString(c.bytes);
    EXPECT_EQ(t::decode_drop(c.bytes), c.dropped) << testing::PrintToString(c.bytes);
    if (c.valid) {
      // Strict decoding and encoding must give the same bytes back for valid input.
      EXPECT_EQ(t::to_utf8(t::decode_strict(c.bytes)), c.bytes);
    } else {
      EXPECT_THROW(t::decode_strict(c.bytes), zl::ValueError) << testing::PrintToString(c.bytes);
    }
    // to_u32 does not throw on bad bytes: it matches decode_replace for valid and invalid rows
    // alike.
    EXPECT_EQ(t::to_utf8(t::to_u32(c.bytes)), c.replaced);
  }
  EXPECT_EQ(t::decode_strict("a한\U0001F600"), (std::u32string{U'a', U'한', U'\U0001F600'}));
  EXPECT_EQ(t::to_utf8(U'\U0010FFFF'), "\xf4\x8f\xbf\xbf");
  EXPECT_EQ(t::to_utf8(static_cast<char32_t>(0xD800)), "\ufffd");  // never writes a surrogate
}

// The characters of s start at bytes 0, 3, 4 and 8, and the text ends at 11. cp_index turns such a
// byte offset into a code point index, byte_offset goes the other way, and an index past the end
// gives the size.
TEST(TextCodePoints, LengthSliceCutAndOffsets) {
  const std::string s = "가a😀나";  // 3 + 1 + 4 + 3 bytes
  EXPECT_EQ(t::length(s), 4u);
  EXPECT_EQ(t::length(""), 0u);
  EXPECT_EQ(t::cut(s, 3), "가a😀");
  EXPECT_EQ(t::cut(s, 0), "");
  EXPECT_EQ(t::cut(s, 99), s);
  struct Slice {
    std::ptrdiff_t start;
    std::optional<std::ptrdiff_t> end;
    const char* expected;
  };
  // Negative positions count from the end, then both ends are clamped. With 4 code points, -3 to
  // -1 becomes 1 to 3, "a😀"; -99 becomes 0; a start at or after the end gives "".
  const Slice slices[] = {
      {0, std::nullopt, "가a😀나"}, {1, 3, "a😀"},  {-1, std::nullopt, "나"}, {-3, -1, "a😀"},
      {2, 1, ""},                  {-99, 1, "가"}, {3, 99, "나"},           {99, std::nullopt, ""},
      {0, -99, ""},
  };
  // 999 only stands for an open end in the failure message.
  for (const auto& c : slices)
    EXPECT_EQ(t::slice(s, c.start, c.end), c.expected) << c.start << ":" << c.end.value_or(999);
  EXPECT_EQ(t::cp_index(s, 0), 0u);
  EXPECT_EQ(t::cp_index(s, 3), 1u);
  EXPECT_EQ(t::cp_index(s, 4), 2u);
  EXPECT_EQ(t::cp_index(s, 8), 3u);
  EXPECT_EQ(t::cp_index(s, s.size()), 4u);
  EXPECT_EQ(t::byte_offset(s, 3), 8u);
  EXPECT_EQ(t::byte_offset(s, 4), s.size());
  EXPECT_EQ(t::byte_offset(s, 99), s.size());
}

TEST(TextStrip, WhiteSpaceAndCharacterSets) {
  EXPECT_EQ(t::strip("\u3000 \u00a0a b\xc2\x85\x1f\t"), "a b");
  EXPECT_EQ(t::strip("\u200ba\u200b"), "\u200ba\u200b");
  EXPECT_EQ(t::strip("\ufeffa"), "\ufeffa");
  EXPECT_EQ(t::lstrip("  a  "), "a  ");
  EXPECT_EQ(t::rstrip("  a  "), "  a");
  EXPECT_EQ(t::strip(" \u3000 "), "");
  // A folder text: white space first, then quotes, each once, so blanks
  // inside the quotes stay.
  EXPECT_EQ(t::strip(t::strip(" \u3000\"\" C:\\작업 \"\n"), "\""), " C:\\작업 ");
  EXPECT_EQ(t::strip("“가”", "“”"), "가");  // a set of code points, not bytes
  // The order of the set does not matter: characters go from each end until one is not in it.
  EXPECT_EQ(t::strip("xyaxy", "yx"), "a");
  EXPECT_EQ(t::lstrip("xyaxy", "yx"), "axy");
  EXPECT_EQ(t::rstrip("xyaxy", "yx"), "xya");
  // An empty set strips nothing; it does not fall back to white space.
  EXPECT_EQ(t::strip(" a ", ""), " a ");
  EXPECT_EQ(t::remove_space(" 신 청\u3000서\n\u200b"), "신청서\u200b");
}

TEST(TextSplit, WhiteSpaceExactAndLines) {
  // Runs of space make one break and the ends give no empty items. The literal is split after \x85
  // because the following c would be read as another hex digit.
  EXPECT_EQ(t::split_ws("  a\u3000b\x1c\xc2\x85" "c\u200bd  "),
            (std::vector<std::string>{"a", "b", "c\u200bd"}));
  EXPECT_TRUE(t::split_ws(" \u3000 ").empty());
  EXPECT_TRUE(t::split_ws("").empty());
  // Unlike split_ws, an exact separator keeps empty fields: three commas give four fields, and
  // empty text gives one empty field.
  EXPECT_EQ(t::split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(t::split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(t::split("a > b > c", " > "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW(t::split("a", ""), zl::ValueError);

  struct Lines {
    std::string text;
    std::vector<std::string> plain, kept;
  };
  // Python's line boundaries, U+001F and U+200B being none.
  const Lines cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a\n"}},
      {"a\nb", {"a", "b"}, {"a\n", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}, {"a\r\n", "b\r", "c"}},
      {"\n\n", {"", ""}, {"\n", "\n"}},
      {"a\r", {"a"}, {"a\r"}},
      {"a\x0b" "b\x0c" "c", {"a", "b", "c"}, {"a\x0b", "b\x0c", "c"}},
      {"a\x1c" "b\x1d" "c\x1e" "d\x1f" "e", {"a", "b", "c", "d\x1f" "e"}, {"a\x1c", "b\x1d", "c\x1e", "d\x1f" "e"}},
      {"a\xc2\x85" "b\u2028c\u2029d", {"a", "b", "c", "d"}, {"a\xc2\x85", "b\u2028", "c\u2029", "d"}},
      {"a\r\r\n", {"a", ""}, {"a\r", "\r\n"}},
      {"a\u200bb", {"a\u200bb"}, {"a\u200bb"}},
  };
  // A closing line end adds no empty last line, and \r\n counts as one end: "a\r\r\n" gives "a"
  // and "", the first \r ending one line and the pair the next.
  for (const auto& c : cases) {
    EXPECT_EQ(t::splitlines(c.text), c.plain) << testing::PrintToString(c.text);
    EXPECT_EQ(t::splitlines(c.text, true), c.kept) << testing::PrintToString(c.text);
  }
}

TEST(TextSmall, JoinReplaceAffixesLowerNul) {
  EXPECT_EQ(t::join({"a", "b", "c"}, " > "), "a > b > c");
  EXPECT_EQ(t::join({}, ","), "");
  EXPECT_EQ(t::replace_all("aXbXX", "X", "한"), "a한b한한");
  // Matches are taken from the left and do not overlap: the first two a's become b, the third
  // stays.
  EXPECT_EQ(t::replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(t::replace_all("가a", "", "-"), "-가-a-");  // between code points, as Python
  EXPECT_TRUE(t::starts_with("서식함/a", "서식함"));
  EXPECT_FALSE(t::starts_with("서", "서식"));
  EXPECT_TRUE(t::ends_with("A.hwpx", ".hwpx"));
  EXPECT_FALSE(t::ends_with("x", "hwpx"));
  EXPECT_EQ(t::ascii_lower("A.HWPX Ä 한"), "a.hwpx Ä 한");
  // The length is given because a string built from the bare literal would stop at the NUL.
  EXPECT_TRUE(t::has_nul(std::string("a\0b", 3)));
  EXPECT_FALSE(t::has_nul("a/b"));
}

// As Python's int() on a text: surrounding white space, a sign, Unicode
// decimal digits and single underscores between digits.
TEST(TextParseInt, LenientLikePython) {
  // Values outside long long give no result instead of wrapping. The smallest one is accepted
  // although its magnitude is one more than the largest positive value, so parsing the digits as a
  // positive long long and negating afterwards would lose it. "²" is refused because it is no
  // decimal digit in Unicode.
  const std::pair<std::string, std::optional<long long>> cases[] = {
      {"0", 0LL},
      {"42", 42LL},
      {"-17", -17LL},
      {"+5", 5LL},
      {" 7 ", 7LL},
      {"\u3000\u00a0 12\u2029", 12LL},
      {"\xc2\x85" "5", 5LL},
      {"٥٠", 50LL},
      {"１２", 12LL},
      {"1_000", 1000LL},
      {"-1_0", -10LL},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"+_5", std::nullopt},
      {"- 5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"\u200b5", std::nullopt},
      {"5\ufeff", std::nullopt},
      {"00012", 12LL},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"١_٠", 10LL},
      {"²", std::nullopt},
      {"𝟙𝟎", 10LL},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(t::parse_int(text), expected) << testing::PrintToString(text);
}

TEST(TextRound, HalfToEven) {
  const std::pair<double, double> cases[] = {
      {0.5, 0.0},   {1.5, 2.0},   {2.5, 2.0},  {3.5, 4.0},  {-0.5, -0.0}, {-1.5, -2.0},
      {-2.5, -2.0}, {2.4999, 2.0}, {2.5001, 3.0}, {2.6, 3.0}, {0.0, 0.0},  {1e300, 1e300},
      {4503599627370497.0, 4503599627370497.0},  // past 2^52 every double is whole
  };
  for (const auto& [x, r] : cases) EXPECT_EQ(t::round_half_even(x), r) << x;
  // The table cannot see the sign of zero, as -0.0 == 0.0 holds, so the sign bit is checked here.
  EXPECT_TRUE(std::signbit(t::round_half_even(-0.5)));
  // An exact half goes to the even neighbour: 1.5 mm and 2.5 mm both report 2.
  EXPECT_EQ(t::round_half_even_int(1.5), 2);
  EXPECT_EQ(t::round_half_even_int(2.5), 2);
  EXPECT_EQ(t::round_half_even_int(-3.5), -4);
  EXPECT_THROW(t::round_half_even_int(std::nan("")), zl::ValueError);
  // 1e19 is above the largest signed 64-bit value, about 9.22e18.
  EXPECT_THROW(t::round_half_even_int(1e19), zl::ValueError);
  EXPECT_THROW(t::round_half_even_int(HUGE_VAL), zl::ValueError);
}

// The options list as the assistant reads it, the way Python writes a list
// of texts.
TEST(TextBracketList, QuotesAndEscapesAsPython) {
  // Single quotes are used unless the item holds ' and no ", as in "it's"; with both present the
  // quotes stay single and the ' is escaped.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "[]"},
      {{"예", "아니오"}, "['예', '아니오']"},
      {{"it's"}, "[\"it's\"]"},
      {{"say \"x\" it's"}, "['say \"x\" it\\'s']"},
      {{"a\\b"}, "['a\\\\b']"},
      {{"\t\n\r"}, "['\\t\\n\\r']"},
      {{"\u00ad", "\ue000", "\U000f0280", "\x7f", "\x00"s, "\u3000", " ", "\u200b", "\u2028", "\u00a0", "😀", "\u0378"}, "['\\xad', '\\ue000', '\\U000f0280', '\\x7f', '\\x00', '\\u3000', ' ', '\\u200b', '\\u2028', '\\xa0', '😀', '\\u0378']"},
      {{"한 글", ""}, "['한 글', '']"},
  };
  for (const auto& [items, expected] : cases) EXPECT_EQ(t::bracket_list(items), expected);
}

// Characters are decided without the pattern where that is plain; every
// decision must stay the pattern's: each code point alone, and random texts
// mixing the ranges a form uses with the rest of Unicode.
TEST(TextBracketList, SameAsThePatternForEveryCharacter) {
  // The categories C (control, format, private use, unassigned) and Z (separators) are the
  // characters to be escaped.
  const zl::rx::Regex hidden(R"([\p{C}\p{Z}])");
  auto shown = [&](char32_t cp) {
    const std::string ch = t::to_utf8(cp);
    // The plain space is in Z too, yet it is written as it is.
    if (cp == ' ' || !hidden.fullmatch(ch)) return ch;
    char buf[16];
    if (cp < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    else if (cp < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
    return std::string(buf);
  };
  // These six have escapes of their own or change the surrounding quotes, which shown does not
  // model; the table in the test before covers them.
  auto plain = [](char32_t cp) { return cp != '\'' && cp != '"' && cp != '\\' && cp != '\t' && cp != '\n' && cp != '\r'; };
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // to_utf8 turns a surrogate into U+FFFD, so testing one would only test that character again.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || !plain(cp)) continue;
    ASSERT_EQ(t::bracket_list({t::to_utf8(cp)}), "['" + shown(cp) + "']") << static_cast<unsigned>(cp);
  }
  std::mt19937 rng(18);
  const std::pair<char32_t, char32_t> ranges[] = {{0x20, 0x7F},     {0x80, 0x1FF},    {0x1100, 0x11FF}, {0x2000, 0x2BFF},
                                                  {0x3000, 0x33FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7FF}, {0xE000, 0xFFFF},
                                                  {0x0, 0x10FFFF}};
  for (int n = 0; n < 20000; ++n) {
    std::string item, expected;
    const int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) {
      const auto& [lo, hi] = ranges[rng() % std::size(ranges)];
      // The + 1 makes hi reachable: 0x20 to 0x7F is 96 values, so the remainder runs from 0 to 95.
      const char32_t cp = lo + static_cast<char32_t>(rng() % (hi - lo + 1));
      if ((cp >= 0xD800 && cp <= 0xDFFF) || !plain(cp)) continue;
      item += t::to_utf8(cp);
      expected += shown(cp);
    }
    // The same item twice also shows that nothing carries over from one item to the next. Skipped
    // draws can leave it empty, which must give ''.
    ASSERT_EQ(t::bracket_list({item, item}), "['" + expected + "', '" + expected + "']");
  }
}

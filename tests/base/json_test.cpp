#include "lib/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "lib/base/errors.h"

using zl::json::Json;

// The float forms Python's repr gives; the writers must agree digit for digit.
TEST(Json, FloatReprMatchesPython) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {2.5, "2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e22, "1e+22"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {123456789.125, "123456789.125"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(zl::json::float_repr(c.v), c.want) << c.want;
}

// json.dumps(obj, ensure_ascii=False) byte for byte: separators, escapes
// (lower-case \u00xx for other controls), non-ASCII and DEL kept as they are.
TEST(Json, CompactMatchesPythonDumps) {
  Json j = Json::object();
  j["a"] = Json::array({1, 2.5, Json{{"b", nullptr}}});
  j["한"] = "줄\n\"\\\t\b\f\x01\x1f\x7f\xE2\x80\xA8";
  j["e"] = Json::object();
  j["l"] = Json::array();
  j["t"] = true;
  j["n"] = -7;
  j["f"] = 1e16;
  EXPECT_EQ(zl::json::dump_compact(j),
            "{\"a\": [1, 2.5, {\"b\": null}], \"한\": \"줄\\n\\\"\\\\\\t\\b\\f\\u0001\\u001f\x7f\xE2\x80\xA8\", "
            "\"e\": {}, \"l\": [], \"t\": true, \"n\": -7, \"f\": 1e+16}");
  EXPECT_EQ(zl::json::dump_compact(Json("x")), "\"x\"");
  EXPECT_EQ(zl::json::dump_compact(Json(18446744073709551615ULL)), "18446744073709551615");
}

// json.dumps(obj, indent=N, ensure_ascii=False), lines joined by the given
// separator; the settings file is written this way with CR LF.
TEST(Json, IndentMatchesPythonDumps) {
  Json j = zl::json::parse(R"({"a": [1, {"b": []}], "c": {}, "d": "한글"})");
  EXPECT_EQ(zl::json::dump_indent(j),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {},\n  \"d\": \"한글\"\n}");

  Json cfg = zl::json::parse(R"({"theme": "dark", "n": 1.0})");
  cfg["work_dir"] = "C:\\Users\\홍길동\\Documents\\한글작업";
  EXPECT_EQ(zl::json::dump_indent(cfg, 2, "\r\n"),
            "{\r\n  \"theme\": \"dark\",\r\n  \"n\": 1.0,\r\n"
            "  \"work_dir\": \"C:\\\\Users\\\\홍길동\\\\Documents\\\\한글작업\"\r\n}");

  EXPECT_EQ(zl::json::dump_indent(Json::array()), "[]");
  EXPECT_EQ(zl::json::dump_indent(Json::object()), "{}");
  EXPECT_EQ(zl::json::dump_indent(Json::array({Json::array()}), 4), "[\n    []\n]");
  EXPECT_EQ(zl::json::dump_indent(Json::array({1, 2}), 0), "[\n1,\n2\n]");
}

// Members keep their order; a repeated key keeps its first place and its last
// value, as Python's dict does.
TEST(Json, ParseKeepsOrderLikePython) {
  Json j = zl::json::parse(R"({"z": 1, "a": 2, "z": 3, "m": {"y": 0, "b": 1}})");
  EXPECT_EQ(zl::json::dump_compact(j), R"({"z": 3, "a": 2, "m": {"y": 0, "b": 1}})");
  EXPECT_EQ(zl::json::dump_compact(zl::json::parse("[1.0, 1E2, -0, 10, \"\\u00e9\\ud83d\\ude00\"]")),
            "[1.0, 100.0, 0, 10, \"é😀\"]");
  // The same in an object of many members (a fill's values), nested in an
  // array beside a small one.
  std::string text = "[{";
  std::string want = "[{";
  for (int k = 0; k < 200; ++k) {
    text += (k ? ", " : "") + std::string("\"S") + std::to_string(k) + "\": " + std::to_string(k);
    want += (k ? ", " : "") + std::string("\"S") + std::to_string(k) + "\": " + std::to_string(k == 3 ? -2 : k == 150 ? -1 : k);
  }
  text += R"(, "S150": -1, "S3": -2, "S200": {"a": 1, "a": 2}}, {"b": []}])";
  want += R"(, "S200": {"a": 2}}, {"b": []}])";
  EXPECT_EQ(zl::json::dump_compact(zl::json::parse(text)), want);
}

TEST(Json, DepthLimit) {
  auto nested = [](int n, char open, char close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open == '{' ? "{\"k\":" : "[";
    s += "0";
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  EXPECT_NO_THROW(zl::json::parse(nested(200, '[', ']')));
  EXPECT_THROW(zl::json::parse(nested(201, '[', ']')), zl::ValueError);
  EXPECT_THROW(zl::json::parse(nested(201, '{', '}')), zl::ValueError);
  EXPECT_NO_THROW(zl::json::parse(nested(3, '{', '}'), 3));
  EXPECT_THROW(zl::json::parse(nested(4, '{', '}'), 3), zl::ValueError);
  // A hostile text far past the limit is refused before it is built.
  EXPECT_THROW(zl::json::parse(std::string(1000000, '[')), zl::ValueError);
  // Brackets inside strings (escaped quotes included) do not count.
  EXPECT_NO_THROW(zl::json::parse(R"(["[[[[\"[[[[", {"{{{{": "]]]]"}])", 2));
}

TEST(Json, RefusesBadText) {
  const char* bad[] = {
      "",
      "  ",
      "{\"a\": 1} x",
      "{'a': 1}",
      "[1,]",
      "NaN",
      "\"\xC3\x28\"",          // broken two-byte sequence
      "\"\xC0\xAF\"",          // overlong '/'
      "\"\xED\xA0\x80\"",      // surrogate written as UTF-8
      "\"\xF4\x90\x80\x80\"",  // past U+10FFFF
      "\"a\nb\"",              // raw control character in a string
      "\xEF\xBB\xBF{}",        // byte-order mark, refused by default
  };
  for (const char* t : bad) EXPECT_THROW(zl::json::parse(t), zl::ValueError) << t;
  EXPECT_EQ(zl::json::parse("\xEF\xBB\xBF{\"a\": 1}", zl::json::DEFAULT_MAX_DEPTH, false)["a"], 1);
}

// A lone UTF-16 half escaped (as Node writes one from a document's text)
// reads as U+FFFD; a pair stays the character it makes, and escapes around
// it keep their meaning.
TEST(Json, LoneHalfEscapeReadsAsReplacement) {
  const std::string FFFD = "\xEF\xBF\xBD";
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {R"("\udb80")", FFFD},
      {R"("a\udcffb")", "a" + FFFD + "b"},
      {R"("\uDBFF\u0041")", FFFD + "A"},
      {R"("\ud800\ud83d\ude00")", FFFD + "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", FFFD + FFFD},
      {R"("\\udc00")", "\\udc00"},
      {R"("\\\udc00\ud7ff")", "\\" + FFFD + "\xED\x9F\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(zl::json::parse(c.text).get<std::string>(), c.want) << c.text;
  // In a key, and deep in a request.
  Json j = zl::json::parse(R"({"\udc00": {"path": ["x\ud800.hwp"]}})");
  EXPECT_EQ(j[FFFD]["path"][0], "x" + FFFD + ".hwp");
  // What is no escape of a half still fails.
  EXPECT_THROW(zl::json::parse(R"("\ud80")"), zl::ValueError);
  EXPECT_THROW(zl::json::parse(R"("\ud800)"), zl::ValueError);
  // A text written back refuses every lone half, and only those.
  for (const auto& c : cases) {
    const bool lone = std::string(c.text) != R"("\\udc00")";
    if (lone) EXPECT_THROW(zl::json::parse(c.text, zl::json::DEFAULT_MAX_DEPTH, true, false), zl::ValueError) << c.text;
    else EXPECT_EQ(zl::json::parse(c.text, zl::json::DEFAULT_MAX_DEPTH, true, false), c.want) << c.text;
  }
  EXPECT_EQ(zl::json::parse(R"("\ud83d\ude00")", zl::json::DEFAULT_MAX_DEPTH, true, false), "\xF0\x9F\x98\x80");
}

// A request the reader refuses still names its id when the id comes first,
// or when only the depth stopped the reading.
TEST(Json, EarlyMemberOfARefusedText) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string text;
    std::optional<Json> id;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"x":1e400}})", Json(5)},
      {R"({"id":"가","params":)" + deep + "}", Json("가")},
      {R"({"params":)" + deep + R"(,"id":7})", Json(7)},
      {R"({"params":{"id":1,"x":1e400},"id":2.5})", std::nullopt},  // a nested id is not the request's
      {R"({"x":1e400,"id":5})", std::nullopt},                       // past the fault: unread
      {R"({"id":[5],"x":1e400})", std::nullopt},
      {R"({"id":null,"x":1e400})", std::nullopt},
      {R"({"a":"\ud800","id":3,"x":1e400})", Json(3)},
      {R"([{"id":5},1e400])", std::nullopt},
      {"{not json", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(zl::json::parse(c.text), zl::ValueError) << c.text;
    EXPECT_EQ(zl::json::early_member(c.text, "id"), c.id) << c.text;
  }
}

TEST(Json, WriterRefusesInvalidUtf8) {
  EXPECT_THROW(zl::json::dump_compact(Json("\xFF")), zl::ValueError);
  Json j = Json::object();
  j["\xC3"] = 1;
  EXPECT_THROW(zl::json::dump_indent(j), zl::ValueError);
}

// Schemas from typed parameters, and the check of a call's arguments.
#include <cmath>
#include <limits>

#include "lib/base/text.h"
#include "lib/mcp/mcp.h"

namespace zl::mcp {

namespace {

// Builds the JSON Schema a host sees for a tool and turns the raw arguments of a call into values
// of the declared types. Both jobs switch on ParamType. The rules for accepting a value sit in
// convert: check_default applies it to a default when a tool is made, and check_arguments to each
// argument a call supplies. A value that does not fit comes back as nullopt, and those two callers
// turn it into an exception worded with type_words. Nothing here keeps state between calls.
Json type_schema(ParamType t) {
  switch (t) {
    case ParamType::String:
      return {{"type", "string"}};
    case ParamType::Boolean:
      return {{"type", "boolean"}};
    case ParamType::Integer:
      return {{"type", "integer"}};
    case ParamType::IntegerList:
      return {{"type", "array"}, {"items", {{"type", "integer"}}}};
    case ParamType::StringMap:
      return {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
  }
  return Json::object();
}

const char* type_words(ParamType t) {
  switch (t) {
    case ParamType::String:
      return "a string";
    case ParamType::Boolean:
      return "a boolean";
    case ParamType::Integer:
      return "an integer";
    case ParamType::IntegerList:
      return "a list of integers";
    case ParamType::StringMap:
      return "an object of string values";
  }
  return "?";
}

// Hosts (and the models behind them) sometimes send a number as text or a
// list as JSON text; these are taken as the typed value when unambiguous.
std::optional<long long> as_integer(const Json& v) {
  if (v.is_number_integer()) {
    // An unsigned value above 9223372036854775807 would turn negative in the conversion below, so
    // it is refused first.
    if (v.is_number_unsigned() && v.get<unsigned long long>() > (unsigned long long)std::numeric_limits<long long>::max())
      return std::nullopt;
    return v.get<long long>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 3.0 is taken as 3 and 3.5 is refused. The bound lies just under 2^53 (9007199254740992), up
    // to which a double holds whole numbers exactly, and it keeps the cast within range.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return (long long)d;
    return std::nullopt;
  }
  if (v.is_string()) return zl::text::parse_int(v.get<std::string>());
  return std::nullopt;
}

// Text is stripped and lowercased before the comparison, so " Yes " counts as true. Of the numbers
// only the integers 0 and 1 pass: 2 and 1.0 are both refused.
std::optional<bool> as_boolean(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) {
    long long n = v.get<long long>();
    if (n == 0 || n == 1) return n == 1;
    return std::nullopt;
  }
  if (v.is_string()) {
    std::string s = zl::text::ascii_lower(zl::text::strip(v.get<std::string>()));
    for (const char* t : {"true", "1", "yes", "on", "t", "y"})
      if (s == t) return true;
    for (const char* f : {"false", "0", "no", "off", "f", "n"})
      if (s == f) return false;
  }
  return std::nullopt;
}

// A list or map sent as JSON text.
Json unwrap_text(const Json& v, bool want_array) {
  if (!v.is_string()) return v;
  try {
    Json j = zl::json::parse(v.get<std::string>());
    if (want_array ? j.is_array() : j.is_object()) return j;
  } catch (const zl::Error&) {
  }
  // Text that does not parse, or parses to the other kind, comes back as it was. It is still a
  // string, so the kind check in convert refuses it.
  return v;
}

// A returned value has the JSON type that ParamTraits reads later. Strings are not coerced: 5 sent
// for a string parameter is refused, not turned into "5".
std::optional<Json> convert(ParamType t, const Json& v) {
  switch (t) {
    case ParamType::String:
      if (v.is_string()) return v;
      return std::nullopt;
    case ParamType::Boolean:
      if (auto b = as_boolean(v)) return Json(*b);
      return std::nullopt;
    case ParamType::Integer:
      if (auto n = as_integer(v)) return Json(*n);
      return std::nullopt;
    case ParamType::IntegerList: {
      Json a = unwrap_text(v, true);
      if (!a.is_array()) return std::nullopt;
      Json out = Json::array();
      // Items may be text as well, so [1, "2"] becomes [1, 2]. One item that does not fit refuses
      // the whole list; an empty list passes.
      for (const Json& item : a) {
        auto n = as_integer(item);
        if (!n) return std::nullopt;
        out.push_back(*n);
      }
      return out;
    }
    case ParamType::StringMap: {
      Json m = unwrap_text(v, false);
      if (!m.is_object()) return std::nullopt;
      for (auto it = m.begin(); it != m.end(); ++it)
        if (!it.value().is_string()) return std::nullopt;
      return m;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace detail {
// A default must come through convert unchanged. For an integer parameter the default "5" converts
// to 5, which differs from the text, so it throws although a call may send that same text.
void check_default(const Param& p) {
  if (!p.default_value) return;
  auto v = convert(p.type, *p.default_value);
  if (!v || *v != *p.default_value)
    throw std::logic_error("parameter " + p.name + ": default is not " + type_words(p.type));
}
}  // namespace detail

Json input_schema(const Tool& t) {
  Json props = Json::object();
  Json required = Json::array();
  for (const Param& p : t.params) {
    Json s = type_schema(p.type);
    if (p.default_value)
      s["default"] = *p.default_value;
    else
      required.push_back(p.name);
    props[p.name] = std::move(s);
  }
  Json schema = {{"type", "object"}, {"properties", std::move(props)}};
  // A tool whose parameters all have defaults gets no "required" member instead of an empty one.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

// The shape matches the structuredContent that text_result builds, so the two must change
// together. For an image tool the null makes tool_list leave outputSchema out.
Json output_schema(const Tool& t) {
  if (t.result != ResultKind::Text) return nullptr;
  return {{"type", "object"},
          {"properties", {{"result", {{"type", "string"}}}}},
          {"required", Json::array({"result"})}};
}

Json check_arguments(const Tool& t, const Json& arguments) {
  if (!arguments.is_null() && !arguments.is_object())
    throw std::invalid_argument("arguments must be an object");
  // The result is built from the tool's parameters, not from what was sent. Each parameter name is
  // therefore present, which the at() lookups in make_tool rely on.
  Json out = Json::object();
  for (const Param& p : t.params) {
    auto it = arguments.is_object() ? arguments.find(p.name) : arguments.end();
    // Null arguments make every parameter count as left out. A member sent as null counts as
    // present: it goes to convert and is refused, even if the parameter has a default.
    if (!arguments.is_object() || it == arguments.end()) {
      if (!p.default_value) throw std::invalid_argument("missing required argument '" + p.name + "'");
      out[p.name] = *p.default_value;
      continue;
    }
    auto v = convert(p.type, *it);
    if (!v) throw std::invalid_argument("argument '" + p.name + "' must be " + type_words(p.type));
    out[p.name] = std::move(*v);
  }
  return out;
}

}  // namespace zl::mcp

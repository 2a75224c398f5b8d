#include "lib/base/json.h"

#include "lib/base/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/base/errors.h"

namespace zl::json {

namespace {

// Nesting depth of the text's arrays and objects, counted outside strings.
// Run before parsing so that a hostile text never builds a deep tree; stops
// counting as soon as the limit is passed.
bool deeper_than(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character never ends the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

// The code unit of the \uXXXX escape at text[i] (the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int d = zl::text::hex_value(text[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Node writes a lone UTF-16 half (D800-DFFF without its partner, as some
// documents hold them) as a \uXXXX escape: JSON text, but no character. Each
// such escape becomes \ufffd, the same length, so that one stray half does
// not make a whole reply or request unreadable; without `mend` it is refused,
// named as written. Nothing is copied when the text holds none.
std::string_view mend_lone_halves(std::string_view text, std::string& mended, bool mend = true) {
  bool copied = false;
  for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
    const int unit = escaped_unit(text, i);
    if (unit < 0) {
      i += 2;  // another escape: its second character is never a backslash that starts one
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int next = escaped_unit(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 12;  // a pair
        continue;
      }
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      i += 6;
      continue;
    }
    if (!mend) {
      throw ValueError("JSON에 짝이 없는 UTF-16 반쪽 문자 '" + std::string(text.substr(i, 6)) +
                       "'가 있어 바꾸지 않고는 다시 쓸 수 없습니다.");
    }
    if (!copied) {
      mended.assign(text);
      copied = true;
    }
    mended.replace(i, 6, "\\ufffd");
    i += 6;
  }
  return copied ? std::string_view(mended) : text;
}

// Builds the tree from the parser's events as nlohmann's own DOM builder
// does (a repeated key keeps its first place and takes the last value), but
// finds a key among an object's members through an index once the object
// has more than a few: the ordered map searches its members one by one on
// every insert, which made an object of n members cost n^2 / 2 comparisons
// (a fill's values of tens of thousands of slots).
class Builder {
 public:
  explicit Builder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(std::move(v)); }
  bool start_object(std::size_t) {
    open_.push_back({place(Json::object()), {}});
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back({place(Json::array()), {}});
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    Open& o = open_.back();
    // The members as the vector they are: index access, and appending
    // without the map's search.
    auto& members = static_cast<Json::object_t::Container&>(o.node->get_ref<Json::object_t&>());
    if (members.size() >= INDEX_FROM && o.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) o.index.emplace(members[i].first, i);
    }
    std::size_t at = members.size();
    if (o.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == k) {
          at = i;
          break;
        }
      }
    } else {
      at = o.index.emplace(k, members.size()).first->second;
    }
    if (at == members.size()) members.emplace_back(std::move(k), nullptr);
    slot_ = &members[at].second;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  static constexpr std::size_t INDEX_FROM = 16;
  struct Open {
    Json* node;
    std::unordered_map<std::string, std::size_t> index;  // key -> member, for larger objects
  };

  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *open_.back().node;
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
};

// Follows the parser's events only for the top-level object's member `key`:
// the last string or number it was given before the reading stopped.
class MemberFinder {
 public:
  explicit MemberFinder(std::string_view key) : key_(key) {}
  std::optional<Json> found;

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return scalar(v); }
  bool string(std::string& v) { return scalar(std::move(v)); }
  bool binary(Json::binary_t&) { return scalar(nullptr); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return depth_ > 0 && open(); }  // a top-level array holds no member
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    wanted_ = depth_ == 1 && k == key_;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  bool scalar(Json v) {
    if (wanted_ && (v.is_string() || v.is_number())) found = std::move(v);
    wanted_ = false;
    return true;
  }
  bool open() {
    ++depth_;
    wanted_ = false;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::string_view key_;
  long long depth_ = 0;
  bool wanted_ = false;
};

// A JSON string literal the way Python's json module writes it with
// ensure_ascii off: only '"', '\\' and the C0 controls are escaped, the short
// forms where JSON has them and lower-case \u00xx for the rest.
void put_string(std::string& out, const std::string& s) {
  if (!zl::text::is_valid_utf8(s)) {
    throw ValueError("JSON으로 쓸 수 없는 글자가 있습니다 (UTF-8이 아닌 문자열).");
  }
  static const char HEX[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += HEX[b >> 4];
          out += HEX[b & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

// Python's repr of a float: the shortest digits that read back to the same
// value, fixed notation for decimal exponents from -4 to 15 (with ".0" when
// there is no fraction), otherwise d.ddde+XX with at least two exponent digits.
std::string float_repr(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // e.g. "-1.25e+16", "0e+00"
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  std::size_t epos = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < epos; ++k) {
    if (sci[k] != '.') digits += sci[k];
  }
  int exp10 = std::stoi(sci.substr(epos + 1));
  int decpt = exp10 + 1;  // value = 0.digits * 10^decpt
  int nd = static_cast<int>(digits.size());
  if (decpt <= -4 || decpt > 16) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    int e = decpt - 1;
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    out += eb;
  } else if (decpt <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-decpt), '0');
    out += digits;
  } else if (decpt >= nd) {
    out += digits;
    out.append(static_cast<std::size_t>(decpt - nd), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(decpt));
    out += '.';
    out.append(digits, static_cast<std::size_t>(decpt), std::string::npos);
  }
  return out;
}

namespace {

void put_scalar(std::string& out, const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(j.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(j.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += float_repr(j.get<double>()); break;
    case Json::value_t::string: put_string(out, j.get_ref<const std::string&>()); break;
    default:
      throw ValueError("JSON으로 쓸 수 없는 값입니다.");
  }
}

void put_compact(std::string& out, const Json& j) {
  if (j.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : j.items()) {
      if (!first) out += ", ";
      first = false;
      put_string(out, k);
      out += ": ";
      put_compact(out, v);
    }
    out += '}';
  } else if (j.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& v : j) {
      if (!first) out += ", ";
      first = false;
      put_compact(out, v);
    }
    out += ']';
  } else {
    put_scalar(out, j);
  }
}

void put_indent(std::string& out, const Json& j, int indent, std::string_view nl, int level) {
  auto line = [&](int lv) {
    out += nl;
    out.append(static_cast<std::size_t>(indent < 0 ? 0 : indent) * static_cast<std::size_t>(lv), ' ');
  };
  if (j.is_object()) {
    if (j.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [k, v] : j.items()) {
      if (!first) out += ',';
      first = false;
      line(level + 1);
      put_string(out, k);
      out += ": ";
      put_indent(out, v, indent, nl, level + 1);
    }
    line(level);
    out += '}';
  } else if (j.is_array()) {
    if (j.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& v : j) {
      if (!first) out += ',';
      first = false;
      line(level + 1);
      put_indent(out, v, indent, nl, level + 1);
    }
    line(level);
    out += ']';
  } else {
    put_scalar(out, j);
  }
}

}  // namespace

Json parse(std::string_view text, int max_depth, bool refuse_bom, bool mend_halves) {
  if (refuse_bom && text.substr(0, 3) == "\xEF\xBB\xBF") {
    throw ValueError("JSON 앞에 바이트 순서 표시(BOM)가 있어 읽을 수 없습니다.");
  }
  if (deeper_than(text, max_depth)) {
    throw ValueError("JSON이 너무 깊게 중첩되어 있어 읽을 수 없습니다.");
  }
  std::string mended;
  text = mend_lone_halves(text, mended, mend_halves);
  try {
    Json root;
    Builder builder(root);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return root;
  } catch (const nlohmann::json::exception& e) {
    // nlohmann checks UTF-8 strictly inside strings, and any other byte
    // above ASCII is a syntax error, so invalid UTF-8 ends up here too.
    throw ValueError(std::string("JSON 형식이 올바르지 않습니다 (") + e.what() + ").");
  }
}

std::optional<Json> early_member(std::string_view text, std::string_view key) {
  std::string mended;
  text = mend_lone_halves(text, mended);
  MemberFinder finder(key);
  try {
    Json::sax_parse(text.begin(), text.end(), &finder);
  } catch (const nlohmann::json::exception&) {
    // What was found before the fault stands.
  }
  return std::move(finder.found);
}

std::string dump_compact(const Json& j) {
  std::string out;
  put_compact(out, j);
  return out;
}

std::string dump_indent(const Json& j, int indent, std::string_view newline) {
  std::string out;
  put_indent(out, j, indent, newline, 0);
  return out;
}

}  // namespace zl::json

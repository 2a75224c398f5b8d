#define PCRE2_CODE_UNIT_WIDTH 8
#include "lib/base/regex.h"

#include <pcre2.h>

#include <cstdio>

#include "lib/base/errors.h"
#include "lib/base/text.h"

namespace zl::rx {

namespace {

std::string hex_cp(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(cp));
  return buf;
}

// The white-space set as ranges of code points, worked out by the compiler
// from zl::text::is_space, so that the patterns and the strip operations can
// never disagree about white space. No white space lies above U+3000.
struct Range {
  char32_t first, last;
};
struct RangeSet {
  Range ranges[16];
  std::size_t count;
};
constexpr RangeSet SPACE = [] {
  RangeSet s{};
  for (char32_t cp = 0; cp <= 0x3000; ++cp) {
    if (!text::is_space(cp)) continue;
    if (s.count > 0 && s.ranges[s.count - 1].last + 1 == cp)
      s.ranges[s.count - 1].last = cp;
    else
      s.ranges[s.count++] = {cp, cp};
  }
  return s;
}();

// One range for use inside a character class.
std::string class_range(char32_t first, char32_t last) {
  return first == last ? hex_cp(first) : hex_cp(first) + "-" + hex_cp(last);
}

const std::string& space_ranges() {
  static const std::string s = [] {
    std::string out;
    for (std::size_t i = 0; i < SPACE.count; ++i)
      out += class_range(SPACE.ranges[i].first, SPACE.ranges[i].last);
    return out;
  }();
  return s;
}

// Everything else up to U+10FFFF.
const std::string& nonspace_ranges() {
  static const std::string s = [] {
    std::string out;
    char32_t next = 0;
    for (std::size_t i = 0; i < SPACE.count; ++i) {
      if (SPACE.ranges[i].first > next) out += class_range(next, SPACE.ranges[i].first - 1);
      next = SPACE.ranges[i].last + 1;
    }
    out += class_range(next, 0x10FFFF);
    return out;
  }();
  return s;
}

bool is_hex(char c) { return zl::text::hex_value(c) >= 0; }

[[noreturn]] void bad_pattern(std::string_view pattern, const std::string& why) {
  throw ValueError("정규식을 해석할 수 없습니다 (" + why + "): " + std::string(pattern));
}

// Rewrites a pattern written for Python's `re` into the PCRE2 dialect:
// \s and \S become our white-space set (also inside classes), \uXXXX and
// \UXXXXXXXX become \x{...}, \Z becomes \z, \v is the vertical tab, a "{,n}"
// quantifier gets its zero, and a "[" inside a class stays a literal.
std::string translate(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) {
        out += c;  // PCRE2 reports the trailing backslash
        continue;
      }
      const char e = p[++i];
      switch (e) {
        case 's':
          out += in_class ? space_ranges() : "[" + space_ranges() + "]";
          break;
        case 'S':
          out += in_class ? nonspace_ranges() : "[" + nonspace_ranges() + "]";
          break;
        case 'u':
        case 'U': {
          const std::size_t n = e == 'u' ? 4 : 8;
          std::string digits(p.substr(i + 1, n));
          if (digits.size() != n) bad_pattern(p, std::string("incomplete \\") + e);
          for (char h : digits)
            if (!is_hex(h)) bad_pattern(p, std::string("incomplete \\") + e);
          const unsigned long v = std::stoul(digits, nullptr, 16);
          if (v > 0x10FFFF) bad_pattern(p, "code point out of range");
          out += hex_cp(static_cast<char32_t>(v));
          i += n;
          break;
        }
        case 'Z':
          out += "\\z";
          break;
        case 'v':
          out += "\\x{b}";
          break;
        default:
          out += c;
          out += e;
      }
      continue;
    }
    if (in_class) {
      if (c == '[') {
        out += "\\[";  // never a POSIX class such as [:alpha:]
      } else {
        if (c == ']') in_class = false;
        out += c;
      }
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') {  // a leading "]" is literal
        out += "\\]";
        ++i;
      }
      continue;
    }
    if (c == '{' && i + 1 < p.size() && p[i + 1] == ',') {
      std::size_t j = i + 2;
      while (j < p.size() && zl::text::is_digit(p[j])) ++j;
      if (j < p.size() && p[j] == '}') {
        out += "{0";  // "{,n}" means at most n
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buf);
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  std::shared_ptr<const std::vector<std::string>> names;

  ~Impl() { pcre2_code_free(code); }

  MatchData new_data() const {
    MatchData d(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!d) throw std::bad_alloc();
    return d;
  }

  // One match attempt from pos. The first attempt on a subject checks its
  // UTF-8; later attempts on the same subject skip the check.
  std::optional<Match> exec(pcre2_match_data* data, std::string_view s, std::size_t pos,
                            uint32_t options, bool& checked) const {
    if (pos > s.size()) pos = s.size();
    if (checked) options |= PCRE2_NO_UTF_CHECK;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos,
                               options, data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw RuntimeError("정규식 검사가 실패했습니다: " + pcre2_message(rc));
    checked = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    const uint32_t pairs = pcre2_get_ovector_count(data);
    Match m;
    m.subject = s;
    m.names = names;
    m.spans.resize(names->size(), {-1, -1});
    for (uint32_t g = 0; g < pairs && g < names->size(); ++g) {
      if (g < static_cast<uint32_t>(rc) && ov[2 * g] != PCRE2_UNSET)
        m.spans[g] = {static_cast<std::ptrdiff_t>(ov[2 * g]),
                      static_cast<std::ptrdiff_t>(ov[2 * g + 1])};
    }
    return m;
  }

  // Calls fn for each match left to right, as Python's scanner finds them:
  // after an empty match the next one may start at the same place only if it
  // is not empty; after a non-empty match an empty one may follow directly.
  // fn returns false to stop.
  template <typename Fn>
  void each(std::string_view s, Fn fn) const {
    MatchData data = new_data();
    bool checked = false;
    std::size_t pos = 0;
    bool must_advance = false;
    while (pos <= s.size()) {
      auto m = exec(data.get(), s, pos, must_advance ? PCRE2_NOTEMPTY_ATSTART : 0, checked);
      if (!m) break;
      const auto start = static_cast<std::size_t>(m->start());
      const auto end = static_cast<std::size_t>(m->end());
      if (end < pos || end < start) break;  // only possible with \K tricks
      must_advance = end == start;
      pos = end;
      if (!fn(*m)) break;
    }
  }
};

std::string Match::group(int g) const {
  if (g < 0 || g >= static_cast<int>(spans.size()))
    throw ValueError("정규식에 없는 그룹 번호입니다: " + std::to_string(g));
  if (spans[g].first < 0) return {};
  return std::string(subject.substr(spans[g].first, spans[g].second - spans[g].first));
}

std::string Match::group(std::string_view name) const {
  if (names && !name.empty()) {
    for (std::size_t g = 0; g < names->size(); ++g)
      if ((*names)[g] == name) return group(static_cast<int>(g));
  }
  throw ValueError("정규식에 없는 그룹 이름입니다: " + std::string(name));
}

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern), impl_(new Impl) {
  const std::string translated = translate(pattern);
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C;
  if (flags & IGNORECASE) options |= PCRE2_CASELESS;
  if (flags & MULTILINE) options |= PCRE2_MULTILINE;
  if (flags & DOTALL) options |= PCRE2_DOTALL;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (!cc) throw std::bad_alloc();
  // Only a line feed ends a line: "." stops at it and "$" matches before a
  // final one, as in Python.
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE at = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                              options, &err, &at, cc);
  pcre2_compile_context_free(cc);
  if (!impl_->code) bad_pattern(pattern, pcre2_message(err));

  uint32_t groups = 0, name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMETABLE, &table);
  auto names = std::make_shared<std::vector<std::string>>(groups + 1);
  for (uint32_t k = 0; k < name_count; ++k) {
    const PCRE2_SPTR e = table + k * entry_size;
    const unsigned g = (static_cast<unsigned>(e[0]) << 8) | e[1];
    if (g < names->size()) (*names)[g] = reinterpret_cast<const char*>(e + 2);
  }
  impl_->names = std::move(names);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Match> Regex::match(std::string_view s, std::size_t pos) const {
  MatchData data = impl_->new_data();
  bool checked = false;
  return impl_->exec(data.get(), s, pos, PCRE2_ANCHORED, checked);
}

std::optional<Match> Regex::search(std::string_view s, std::size_t pos) const {
  MatchData data = impl_->new_data();
  bool checked = false;
  return impl_->exec(data.get(), s, pos, 0, checked);
}

std::optional<Match> Regex::fullmatch(std::string_view s) const {
  MatchData data = impl_->new_data();
  bool checked = false;
  return impl_->exec(data.get(), s, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, checked);
}

std::vector<Match> Regex::finditer(std::string_view s) const {
  std::vector<Match> out;
  impl_->each(s, [&](Match& m) {
    out.push_back(std::move(m));
    return true;
  });
  return out;
}

std::vector<std::string> Regex::split(std::string_view s, int maxsplit) const {
  std::vector<std::string> out;
  if (maxsplit < 0) {
    out.emplace_back(s);
    return out;
  }
  std::size_t last = 0;
  int n = 0;
  impl_->each(s, [&](Match& m) {
    out.emplace_back(s.substr(last, m.start() - last));
    for (int g = 1; g <= m.group_count(); ++g) out.push_back(m.group(g));
    last = m.end();
    return maxsplit == 0 || ++n < maxsplit;
  });
  out.emplace_back(s.substr(last));
  return out;
}

std::string Regex::sub(std::string_view repl, std::string_view s, int count) const {
  std::string out;
  if (count < 0) return std::string(s);
  std::size_t last = 0;
  int n = 0;
  impl_->each(s, [&](Match& m) {
    out += s.substr(last, m.start() - last);
    out += repl;
    last = m.end();
    return count == 0 || ++n < count;
  });
  out += s.substr(last);
  return out;
}

const Regex& LazyRegex::get() const {
  std::call_once(once_, [this] { re_.emplace(pattern_, flags_); });
  return *re_;
}

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                       (c >= 'A' && c <= 'Z') || c == '_';
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace zl::rx

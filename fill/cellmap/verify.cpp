// Read-back value check: does a value show in a cell text in the form in
// which the writer leaves a value of the slot's kind? One read-back per kind
// (named by its row of CELLMAP_KINDS); white space is ignored on both sides.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fill/cellmap/writer.h"
#include "lib/base/text.h"

namespace cellmap {

namespace tx = zl::text;

namespace {

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Characters the option cleaning strips from an option's ends.
const char* const SEPARATORS = "/,·ㆍ";

// The writer's box marks, as they read back without white space.
const char* const MARKS[] = {"[√]", "■"};

// True when a mark in `got` stands by the option `x` itself: directly before
// it (after it for options standing before their boxes), and no longer
// option of the list stands there, so that a mark by 월전세 or 전세자금 does
// not count for 전세.
bool marked(const std::string& got, const std::string& x, const std::vector<std::string>& opts,
            bool suffix) {
  for (const char* mk : MARKS) {
    const std::string m = mk;
    for (std::size_t at = got.find(m); at != std::string::npos; at = got.find(m, at + 1)) {
      if (x.empty()) return true;
      std::string side = suffix ? got.substr(0, at) : got.substr(at + m.size());
      // Separators that the option cleaning drops may stand between the
      // mark and its option.
      side = suffix ? tx::rstrip(side, SEPARATORS) : tx::lstrip(side, SEPARATORS);
      const auto stands = [&](const std::string& o) {
        return suffix ? tx::ends_with(side, o) : tx::starts_with(side, o);
      };
      if (!stands(x)) continue;
      const bool longer = std::any_of(opts.begin(), opts.end(), [&](const std::string& o) {
        return o.size() > x.size() && stands(o);
      });
      if (!longer) return true;
    }
  }
  return false;
}

// ---- one read-back for each kind (the rows of CELLMAP_KINDS) ------------------
// Each takes the place, the cell text and the value without white space
// (`got`, `flat`) and the value as written (`v`).

bool shows_as_written(const SlotPlace&, const std::string& got, const std::string&, const std::string& flat) {
  return contains(got, flat);
}

// An `in` value put in front of a signature mark stands line by line: the
// first line before the mark, the others in paragraphs of their own.
bool shows_line_by_line(const SlotPlace&, const std::string& got, const std::string& v, const std::string& flat) {
  if (contains(got, flat)) return true;
  std::size_t from = 0;
  for (const auto& line : tx::splitlines(v)) {
    const std::string l = tx::remove_space(line);
    if (l.empty()) continue;
    const auto at = got.find(l, from);
    if (at == std::string::npos) return false;
    from = at + l.size();
  }
  return true;
}

bool shows_marked(const SlotPlace& w, const std::string& got, const std::string& v, const std::string& flat) {
  if (!w.options) throw std::out_of_range("check place without options");
  std::vector<std::string> opts;
  for (const auto& o : *w.options) opts.push_back(tx::remove_space(o));
  std::vector<std::string> picks;
  if (w.multi.value_or(false) && !std::count(w.options->begin(), w.options->end(), v)) {
    for (const auto& part : tx::split(v, ",")) picks.push_back(tx::remove_space(part));
  } else {
    picks.push_back(flat);
  }
  const bool suffix = w.suffix.value_or(false);
  return std::all_of(picks.begin(), picks.end(), [&](const std::string& x) { return marked(got, x, opts, suffix); });
}

bool shows_before_unit(const SlotPlace& w, const std::string& got, const std::string&, const std::string& flat) {
  if (!w.unit) throw std::out_of_range("unit place without unit");
  return contains(got, flat + *w.unit);
}

// A unit cell's "@" is the value's own (an e-mail address replaces it).
bool shows_before_cell_unit(const SlotPlace& w, const std::string& got, const std::string&,
                            const std::string& flat) {
  if (!w.unit) throw std::out_of_range("unit place without unit");
  return contains(got, *w.unit == "@" ? flat : flat + *w.unit);
}

bool shows_in_parens(const SlotPlace& w, const std::string& got, const std::string&, const std::string& flat) {
  const std::string opt = w.kind == Kind::Oparen && w.opt ? tx::remove_space(*w.opt) : "";
  return contains(got, opt + "(" + flat + ")");
}

bool shows_date(const SlotPlace&, const std::string& got, const std::string& v, const std::string&) {
  const Date d = _parse_date(v);
  return contains(got, std::to_string(d.year) + "년" + std::to_string(d.month) + "월" + std::to_string(d.day) + "일");
}

using ReadBack = bool (*)(const SlotPlace& w, const std::string& got, const std::string& v, const std::string& flat);
constexpr ReadBack READ_BACKS[] = {
#define CELLMAP_READ_BACK(kind, name, writer, read_back, keys) read_back,
    CELLMAP_KINDS(CELLMAP_READ_BACK)
#undef CELLMAP_READ_BACK
};

}  // namespace

bool verify_text(const SlotPlace& w, std::string_view text, std::string_view value) {
  const auto i = static_cast<std::size_t>(w.kind);
  if (i >= KIND_COUNT) throw std::out_of_range("no read-back for slot kind " + std::to_string(i));
  const std::string v = tx::strip(value);
  return READ_BACKS[i](w, tx::remove_space(text), v, tx::remove_space(v));
}

}  // namespace cellmap

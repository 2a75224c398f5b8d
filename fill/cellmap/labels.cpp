// Which text names a cell, and whether a cell is a place to write (a value
// cell) or a text to read (a label cell).
#include "fill/cellmap/finder.h"
#include "fill/cellmap/patterns.h"
#include "lib/base/errors.h"
#include "lib/base/text.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace tx = zl::text;

namespace {

// A parenthesised remark, "(" to the nearest ")" on the same line.
const zl::rx::LazyRegex PAREN_PART{R"(\(.*?\))"};

}  // namespace

bool _units_only(std::string_view s) {
  const auto words = tx::split_ws(s);
  if (words.size() < 2) return false;
  for (const auto& w : words) {
    if (!is_unit(w)) return false;
  }
  return true;
}

bool _is_value(std::string_view text) {
  const std::string s = tx::strip(text);
  return norm(s).empty() || is_unit(s) || s == "/" || _units_only(s) || CHECK.match(s).has_value();
}

bool _agency(std::string_view label) {
  return AGENCY.match(norm(PAREN_PART.sub("", label))).has_value();
}

std::string _opt_clean(std::string_view o) {
  std::string s = tx::strip(o);
  s = EMPTY_PAREN.sub("", s);
  s = WS_RUN.sub(" ", s);
  s = tx::strip(s, " \u3000/,\u00B7\u318D");
  return tx::strip(s);
}

std::optional<std::vector<std::string>> _suffix_opts(const std::vector<std::string>& raw) {
  if (raw.size() < 3) return std::nullopt;
  // Only blanks and separators may follow the last box.
  if (!tx::strip(raw.back(), " \u3000/,").empty()) return std::nullopt;
  std::vector<std::string> opts;
  for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
    std::string o = _opt_clean(raw[i]);
    const auto n = tx::length(o);
    if (n < 1 || n > SUFFIX_OPTION_MAX || GUIDE.search(o)) return std::nullopt;
    opts.push_back(std::move(o));
  }
  return opts;
}

std::string TableView::name_left(const GridRecord& info) const {
  for (long long cc = info.c - 1; cc >= 0; --cc) {
    const GridRecord* cand = at(info.r, cc);
    if (cand == nullptr || cand == &info || cand->value) continue;
    // The nearest label cell decides, even when its label is too long.
    const std::string& lab = cand->label();
    return tx::length(lab) <= LEFT_LABEL_MAX ? lab : std::string();
  }
  return {};
}

bool TableView::header_row(long long rr) const {
  for (long long cc = 0; cc < cols_; ++cc) {
    const GridRecord* rec = at(rr, cc);
    if (rec != nullptr && rec->value) return false;
  }
  return true;
}

std::pair<std::string, int> TableView::name_above(const GridRecord& info) const {
  int n = 1;
  for (long long rr = info.r - 1; rr >= 0; --rr) {
    const GridRecord* cand = at(rr, info.c);
    if (cand == nullptr || cand == &info) continue;
    if (cand->value) {
      ++n;  // a value cell spanning several rows counts once per row
      continue;
    }
    // The first label cell above decides.
    if (!header_row(rr)) return {"", 0};
    const std::string& lab = cand->label();
    if (tx::length(lab) > ABOVE_LABEL_MAX) return {"", 0};
    if (_span(cand->cell) > std::max(ABOVE_SPAN_MIN, ABOVE_SPAN_FACTOR * _span(info.cell))) return {"", 0};
    return {lab, n};
  }
  return {"", 0};
}

bool _is_in_cell_label(const hx::Cell& cell, std::string_view lab, const GridRecord& info,
                       const TableView& view) {
  const auto n = tx::length(lab);
  if (n == 0 || n > IN_CELL_LABEL_MAX) return false;
  // A long text over several lines leaves no room for a value.
  if (tx::strip(info.text).find('\n') != std::string::npos && tx::length(info.text) > IN_CELL_TEXT_MAX) return false;
  const xmlNode* sub = hx::xml::first_child(cell.element(), hx::HP_NS, "subList");
  if (sub == nullptr || hx::xml::attr(sub, "vertAlign") != std::optional<std::string>("TOP")) return false;
  const long long span = _span(cell);
  if (span < IN_CELL_MIN_SPAN) return false;
  // A value cell on the right (other than a check-box cell) takes the value.
  const GridRecord* right = view.at(info.r, info.c + span);
  return right == nullptr || !right->value || CHECK.match(tx::strip(right->text)).has_value();
}

}  // namespace cellmap

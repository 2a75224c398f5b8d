// Table walk and grid, and the small text functions every finder step shares.
#include <algorithm>
#include <deque>
#include <numeric>
#include <unordered_map>

#include "fill/cellmap/finder.h"
#include "fill/cellmap/patterns.h"
#include "lib/base/text.h"

namespace cellmap {

namespace hx = zl::hwpx;

// Lists a document's tables under path-like ids and turns one table into a Grid of its distinct
// cells. A merged cell is recognised by its XML element, so it gives one record however many
// positions report it. _grid runs the value and check-box tests once per record, and Grid::at then
// answers from an index array without touching the document. The text functions at the end make
// the labels and paths from cell texts.
std::vector<std::pair<std::string, hx::Table>> _iter_tables(const hx::Document& doc) {
  std::vector<std::pair<std::string, hx::Table>> out;
  std::deque<std::pair<std::string, hx::Table>> queue;
  const auto top = doc.tables();
  for (std::size_t i = 0; i < top.size(); ++i) queue.emplace_back(std::to_string(i), top[i]);
  while (!queue.empty()) {
    auto item = std::move(queue.front());
    queue.pop_front();
    // A merged cell is reported at every position it covers; its nested
    // tables are listed once.
    std::unordered_map<const xmlNode*, bool> seen;
    for (const auto& e : item.second.iter_grid()) {
      if (!seen.emplace(e.cell.element(), true).second) continue;
      const auto inner = e.cell.tables();
      for (std::size_t j = 0; j < inner.size(); ++j) {
        // The first table inside the cell anchored at row 2, column 1 of table 0 gets the id
        // "0.2-1.0"; deeper tables extend that id in the same way.
        queue.emplace_back(item.first + "." + std::to_string(e.anchor_row) + "-" +
                               std::to_string(e.anchor_col) + "." + std::to_string(j),
                           inner[j]);
      }
    }
    // The item is moved out only here, because the loop above still reads its id and its table.
    out.push_back(std::move(item));
  }
  return out;
}

Grid _grid(const hx::Table& t) {
  Grid g;
  const auto entries = t.iter_grid();
  std::vector<GridRecord> seen;  // in first-seen order
  std::unordered_map<const xmlNode*, int> key;
  std::vector<int> at;  // per entry: index into `seen`
  at.reserve(entries.size());
  for (const auto& e : entries) {
    // The candidate index is the next free place in `seen`; a repeated element keeps the index it
    // already has.
    auto [it, fresh] = key.emplace(e.cell.element(), static_cast<int>(seen.size()));
    if (fresh) {
      GridRecord rec;
      rec.cell = e.cell;
      rec.r = e.anchor_row;
      rec.c = e.anchor_col;
      rec.text = e.cell.text();
      rec.value = _is_value(rec.text);
      rec.has_box = CHECK.search(rec.text).has_value();
      seen.push_back(std::move(rec));
    }
    at.push_back(it->second);
    g.rows_ = std::max(g.rows_, e.row + 1);
    g.cols_ = std::max(g.cols_, e.col + 1);
  }
  // Reading order: anchor row, then anchor column, first-seen among equals.
  std::vector<int> perm(seen.size());
  std::iota(perm.begin(), perm.end(), 0);
  std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
    return std::pair(seen[a].r, seen[a].c) < std::pair(seen[b].r, seen[b].c);
  });
  std::vector<int> inverse(seen.size());
  g.order_.reserve(seen.size());
  for (std::size_t k = 0; k < perm.size(); ++k) {
    // Turns first-seen indices into sorted ones: a perm of {2, 0, 1} gives an inverse of {1, 2,
    // 0}.
    inverse[perm[k]] = static_cast<int>(k);
    g.order_.push_back(std::move(seen[perm[k]]));
  }
  // Positions no entry reports stay -1, which Grid::at answers with nullptr.
  g.pos_.assign(static_cast<std::size_t>(g.rows_ * g.cols_), -1);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    g.pos_[static_cast<std::size_t>(entries[k].row * g.cols_ + entries[k].col)] = inverse[at[k]];
  }
  return g;
}

const std::string& GridRecord::label() const {
  if (!label_) label_ = label_of(text);
  return *label_;
}

const GridRecord* Grid::at(long long r, long long c) const {
  if (r < 0 || c < 0 || r >= rows_ || c >= cols_) return nullptr;
  const int k = pos_[static_cast<std::size_t>(r * cols_ + c)];
  return k < 0 ? nullptr : &order_[static_cast<std::size_t>(k)];
}

// `rec` must point into this grid's own records, since its index comes from pointer distance; a
// copy of a record would not do.
std::size_t Grid::positions_of(const GridRecord* rec) const {
  const auto k = rec - order_.data();
  return static_cast<std::size_t>(std::count(pos_.begin(), pos_.end(), k));
}

long long _span(const hx::Cell& cell, std::string_view kind) {
  return kind == "rowSpan" ? cell.row_span() : cell.col_span();
}

std::string norm(std::string_view s) { return zl::text::remove_space(s); }

std::string label_of(std::string_view text) {
  std::string s = zl::text::replace_all(text, "\n", " ");
  // Line breaks are already blanks here, so "1. 성명\n(한글)" becomes "성명 (한글)". A text of digits
  // alone ends up empty.
  s = NUMBERING.sub("", s, 1);
  s = zl::text::strip(s);
  return WS_RUN.sub(" ", s);
}

std::string _path(std::initializer_list<std::string_view> parts) {
  std::vector<std::string> kept;
  for (const auto p : parts) {
    // Whole parts are compared, so "A", "", "A", "B" give "A > B".
    if (p.empty() || std::find(kept.begin(), kept.end(), p) != kept.end()) continue;
    kept.emplace_back(p);
  }
  return zl::text::join(kept, " > ");
}

}  // namespace cellmap

// Inside the slot finder: table walk and grid, cell labels and value-cell
// tests, the in-paragraph fields and the slot-adding step. Exposed for the
// writer (option cleaning) and for tests.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fill/cellmap.h"

namespace cellmap {

// ---- measures ----------------------------------------------------------------

// A blank cell lower or narrower than these (HWPUNIT: 700 is about 2.5 mm,
// 2500 about 8.8 mm) is a spacer or a rule, not a place for a value. A cell
// that states no size is taken as tall and wide enough.
inline constexpr long long MIN_BLANK_HEIGHT = 700;
inline constexpr long long MIN_BLANK_WIDTH = 2500;
inline constexpr long long UNSTATED_HEIGHT = 1000;
inline constexpr long long UNSTATED_WIDTH = 9999;
// A blank cell whose characters are all smaller than this (HWPUNIT, 100 to
// the point: 5 pt) is a spacer as well, however large the cell: a value takes
// the size of the run it goes into and would print as a speck. Cells that
// print their own text (boxes, dates, signatures, labels) keep their places. Forms set such
// cells at 1 to 3 pt; their smallest print meant to be read is 6 pt.
inline constexpr long long MIN_READABLE_HEIGHT = 500;

// Lengths in characters past which a text names nothing (longer texts are
// sentences: guidance, notes, titles).
inline constexpr std::size_t GROUP_LABEL_MAX = 12;    // a first-column group over several rows
inline constexpr std::size_t LEFT_LABEL_MAX = 30;     // the label cell left of a value
inline constexpr std::size_t ABOVE_LABEL_MAX = 20;    // the label cell above a value
inline constexpr std::size_t IN_CELL_LABEL_MAX = 30;  // a label taking its value inside the cell
inline constexpr std::size_t CHECK_PART_MAX = 25;     // a piece of a check-box cell's text
inline constexpr std::size_t SUFFIX_OPTION_MAX = 30;  // an option written before its box
inline constexpr std::size_t BOX_TEXT_MAX = 40;       // a check line's head or option in a paragraph
inline constexpr std::size_t INLINE_LINE_MAX = 40;    // a paragraph of "label unit" places
inline constexpr std::size_t FIELD_PARA_MAX = 160;    // any paragraph of a cell with in-text places
inline constexpr std::size_t FIELD_PARAS_MAX = 8;     // paragraphs of such a cell (notes and blanks aside)
// A label cell over several lines longer than this leaves no room for a value.
inline constexpr std::size_t IN_CELL_TEXT_MAX = 40;
// An `in` label spans at least this many columns; a label above may span at
// most ABOVE_SPAN_FACTOR times its value's columns, and ABOVE_SPAN_MIN at least.
inline constexpr long long IN_CELL_MIN_SPAN = 3;
inline constexpr long long ABOVE_SPAN_FACTOR = 3;
inline constexpr long long ABOVE_SPAN_MIN = 6;

// ---- table walk and grid -------------------------------------------------

// Every table of the document with its id: the top-level tables first, by
// index, then nested tables breadth-first (each holding cell once).
std::vector<std::pair<std::string, zl::hwpx::Table>> _iter_tables(const zl::hwpx::Document& doc);

// One distinct cell of a table.
struct GridRecord {
  zl::hwpx::Cell cell;
  long long r = 0, c = 0;  // anchor row and column
  std::string text;        // the cell's text, "" when none
  bool value = false;      // _is_value(text), worked out once
  bool has_box = false;    // CHECK finds a box in text
  const std::string& label() const;  // label_of(text), worked out on first use

 private:
  mutable std::optional<std::string> label_;
};

// A table's grid: the records in reading order (anchor row, then column;
// first-seen order among equal anchors) and every reported position.
class Grid {
 public:
  const std::vector<GridRecord>& order() const { return order_; }
  // The record covering (r, c), or nullptr.
  const GridRecord* at(long long r, long long c) const;
  // Number of reported positions that point at `rec`.
  std::size_t positions_of(const GridRecord* rec) const;

  friend Grid _grid(const zl::hwpx::Table& t);

 private:
  std::vector<GridRecord> order_;
  long long rows_ = 0, cols_ = 0;
  std::vector<int> pos_;  // rows_ x cols_, index into order_ or -1
};

Grid _grid(const zl::hwpx::Table& t);

// Column span (or, with "rowSpan", row span) of a cell; 1 when not given.
long long _span(const zl::hwpx::Cell& cell, std::string_view kind = "colSpan");

// ---- text ------------------------------------------------------------------

// `s` without any white space.
std::string norm(std::string_view s);
// A cell text as a label: one line, leading numbering removed, blanks collapsed.
std::string label_of(std::string_view text);
// The non-empty parts, each once, joined by " > ".
std::string _path(std::initializer_list<std::string_view> parts);

// ---- cell labels and value-cell tests ---------------------------------------

bool _units_only(std::string_view s);
bool _is_value(std::string_view text);
bool _agency(std::string_view label);
std::string _opt_clean(std::string_view o);
// The options of a text cut at every box when each option stands before its
// box; nullopt otherwise.
std::optional<std::vector<std::string>> _suffix_opts(const std::vector<std::string>& raw);

// The label searches of one table (made anew for every table).
class TableView {
 public:
  TableView(const Grid& grid, long long column_count) : g_(grid), cols_(column_count) {}
  const GridRecord* at(long long r, long long c) const { return g_.at(r, c); }
  std::string name_left(const GridRecord& info) const;
  bool header_row(long long rr) const;
  std::pair<std::string, int> name_above(const GridRecord& info) const;
  long long column_count() const { return cols_; }

 private:
  const Grid& g_;
  long long cols_;
};

bool _is_in_cell_label(const zl::hwpx::Cell& cell, std::string_view lab, const GridRecord& info,
                       const TableView& view);

// ---- slot records ------------------------------------------------------------

// The one place where slots and places are made: appends a Slot and enters
// its SlotPlace under the new id, which it returns.
class Adder {
 public:
  Adder(std::vector<Slot>& slots, Where& where) : slots_(slots), where_(where) {}
  std::string operator()(Kind kind, std::string path, const std::string& tid,
                         const zl::hwpx::Cell& cell, Extra extra = {});
  std::vector<Slot>& slots() { return slots_; }
  Where& where() { return where_; }

 private:
  std::vector<Slot>& slots_;
  Where& where_;
};

// The in-paragraph places of one cell; true when it counted at least one.
bool _para_fields(Adder& add, const std::string& tid, const zl::hwpx::Cell& cell,
                  const std::string& group, const std::string& left);

}  // namespace cellmap

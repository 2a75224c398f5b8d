// The fill engine: finds the fillable places ("slots") of an open HWPX form
// and describes them for the assistant.
//
// Every place is described twice, by two records made in one step: a Slot
// (what the assistant sees: id, kind, label path) and a SlotPlace (what the
// writer needs: table id, cells and the kind's locating details). Both carry
// the same extra keys; the lists among them ("options", "paras") are one
// object held by both records, so extending it through either shows in both.
//
// The cells in a SlotPlace are handles into the document that `build`
// walked; they keep their identity while that document lives, so the writer
// and allowed_cells must be given the very same document object.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/base/json.h"
#include "lib/hwpx/hwpx.h"

namespace cellmap {

using TextList = std::shared_ptr<std::vector<std::string>>;
using IndexList = std::shared_ptr<std::vector<int>>;

// The kinds of slot, a closed set, one row each:
//   put     a blank cell named by the label beside or above it
//   in      a label cell whose value goes inside it, after the label
//   date    an empty date form ("년 월 일")
//   unit    a cell holding only a printed unit: the number goes before it
//   munit   one of several units printed alone in one cell
//   slash   a cell holding only "/"
//   sign    a name before "(서명 또는 인)"
//   check   check boxes: the chosen option is marked
//   oparen  "( )" after an option: that option's own text
//   tparen  "(   )" before the form's title
//   paren   "(key:   )" inside a text
//   bunit   "[unit]" inside a paragraph
//   iunit   "label unit" inside a paragraph
//   colon   a paragraph ending in a colon
// A row gives the enumerator, the name the assistant reads, the kind's
// writer (fill/cellmap/writer.cpp), its read-back (verify.cpp) and the
// extra keys it carries (KEY_*). Kind, its names and both tables are made
// from these rows alone, so a kind without a writer or a read-back does not
// compile.
#define CELLMAP_KINDS(ROW)                                                                      \
  ROW(Put, "put", one_line<put>, shows_as_written, NO_KEYS)                                     \
  ROW(In, "in", in_lines, shows_line_by_line, NO_KEYS)                                          \
  ROW(Date, "date", one_line<date>, shows_date, NO_KEYS)                                        \
  ROW(Unit, "unit", one_line<unit>, shows_before_cell_unit, KEY_UNIT)                           \
  ROW(Munit, "munit", one_line<munit>, shows_before_unit, KEY_UNIT | KEY_OCC)                   \
  ROW(Slash, "slash", one_line<slash>, shows_as_written, NO_KEYS)                               \
  ROW(Sign, "sign", one_line<sign>, shows_as_written, NO_KEYS)                                  \
  ROW(Check, "check", one_line<check>, shows_marked, KEY_OPTIONS | KEY_PARAS | KEY_MULTI)       \
  ROW(Oparen, "oparen", one_line<oparen>, shows_in_parens, KEY_PARA | KEY_OPT)                  \
  ROW(Tparen, "tparen", one_line<tparen>, shows_in_parens, NO_KEYS)                             \
  ROW(Paren, "paren", paren_line, shows_as_written, KEY_KEY | KEY_OCC)                          \
  ROW(Bunit, "bunit", one_line<bunit>, shows_before_unit, KEY_UNIT | KEY_OCC | KEY_PARA)        \
  ROW(Iunit, "iunit", one_line<iunit>, shows_before_unit, KEY_UNIT | KEY_OCC | KEY_PARA)        \
  ROW(Colon, "colon", one_line<colon>, shows_as_written, KEY_PARA)

enum class Kind {
#define CELLMAP_KIND_ENUMERATOR(kind, ...) kind,
  CELLMAP_KINDS(CELLMAP_KIND_ENUMERATOR)
#undef CELLMAP_KIND_ENUMERATOR
};
#define CELLMAP_KIND_ONE(...) +1
inline constexpr std::size_t KIND_COUNT = 0 CELLMAP_KINDS(CELLMAP_KIND_ONE);
#undef CELLMAP_KIND_ONE
// The kind's name as the assistant reads it.
std::string_view kind_name(Kind k);
// The kind of such a name; std::out_of_range for any other text.
Kind kind_of(std::string_view name);

// The extra keys of Extra, each present (set / non-null) only on the kinds
// whose row names it (extra_keys):
//   unit    the unit text as the form prints it
//   occ     which occurrence, from 0
//   para    paragraph index within the cell
//   paras   paragraph indexes holding the boxes (check in paragraphs)
//   opt     the cleaned option before "( )"
//   key     the text between "(" and ":", as matched
//   options option texts in box order
//   multi   several choices allowed (check in paragraphs)
// A paragraph index counts the hp:p children of the cell's hp:subList from 0,
// blank and note paragraphs included.
inline constexpr unsigned NO_KEYS = 0, KEY_UNIT = 1u << 0, KEY_OCC = 1u << 1, KEY_PARA = 1u << 2,
                          KEY_PARAS = 1u << 3, KEY_OPT = 1u << 4, KEY_KEY = 1u << 5, KEY_OPTIONS = 1u << 6,
                          KEY_MULTI = 1u << 7;
unsigned extra_keys(Kind k);

struct Extra {
  std::optional<std::string> unit;
  std::optional<int> occ;
  std::optional<int> para;
  IndexList paras;
  std::optional<std::string> opt;
  std::optional<std::string> key;
  TextList options;
  std::optional<bool> multi;
};
// The keys set on `x`, as extra_keys names them.
unsigned keys_of(const Extra& x);

// One fillable place as listed to the assistant.
struct Slot : Extra {
  std::string id;    // "S1", "S2", ... by position in the list
  Kind kind = Kind::Put;
  std::string path;  // the labels naming the place, joined by " > "
};

// Where and how one slot is written.
struct SlotPlace : Extra {
  // "0", "1", ... for top-level tables; a nested table adds ".<row>-<col>.<j>"
  // (anchor of the holding cell, index of the table within that cell).
  std::string tid;
  zl::hwpx::Cell cell;                 // the cell the slot stands in
  std::vector<zl::hwpx::Cell> cells;   // every cell of the slot, `cell` first
  Kind kind = Kind::Put;
  std::optional<long long> row;        // put, and check made by the table pass
  std::optional<long long> end;        // put: grid column after the last covered cell
  std::optional<bool> suffix;          // check whose options stand before their boxes
  // Set by the writer once the slot is written: the number of lines the
  // value took (more than 1 only for a multi-line `in` value).
  std::optional<int> lines;
};

// Slot id -> SlotPlace, in slot order.
class Where {
 public:
  using value_type = std::pair<std::string, SlotPlace>;

  // std::out_of_range when `sid` is no slot id of this map.
  const SlotPlace& at(std::string_view sid) const;
  SlotPlace& at(std::string_view sid);
  bool contains(std::string_view sid) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::vector<value_type>::const_iterator begin() const { return items_.begin(); }
  std::vector<value_type>::const_iterator end() const { return items_.end(); }

  // Adds a place under a new id (the finder's own use).
  SlotPlace& insert(std::string sid, SlotPlace place);

 private:
  std::vector<value_type> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Character shape: height in HWPUNIT, Hangul and Latin width ratios in
// percent, by charPr id, as the document library reads the header.
using CharSize = zl::hwpx::CharShape;
using CharSizeMap = zl::hwpx::CharShapes;

struct Found {
  std::vector<Slot> slots;
  Where where;
  // The header's character sizes: the finder judges small text by them, and
  // a fill's one-line fit reads them (the writer never changes the header).
  CharSizeMap sizes;
};

// Every slot of the document's tables (nested tables included), numbered in
// finding order; the same document gives the same slots and ids on every
// call. Reads the document only. Errors of the document library (such as an
// absurd table grid) pass through.
Found build(const zl::hwpx::Document& doc);

// One line per slot: id TAB kind TAB path, then " 선택지=[...]" or " 단위=...",
// then " (여러 개면 쉼표로)" for a multiple choice; lines joined by "\n".
std::string slots_for_ai(const std::vector<Slot>& slots);

// The records as JSON-shaped maps, keys in creation order (a place's cells
// are not JSON values and are left out; "cells" gives their count).
zl::json::Json to_json(const Slot& s);
zl::json::Json to_json(const SlotPlace& p);

}  // namespace cellmap

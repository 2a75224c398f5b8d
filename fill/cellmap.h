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

// The kinds of slot, a closed set: the writer has one way to write each.
enum class Kind {
  Put,     // a blank cell named by the label beside or above it
  In,      // a label cell whose value goes inside it, after the label
  Date,    // an empty date form ("년 월 일")
  Unit,    // a cell holding only a printed unit: the number goes before it
  Munit,   // one of several units printed alone in one cell
  Slash,   // a cell holding only "/"
  Sign,    // a name before "(서명 또는 인)"
  Check,   // check boxes: the chosen option is marked
  Oparen,  // "( )" after an option: that option's own text
  Tparen,  // "(   )" before the form's title
  Paren,   // "(key:   )" inside a text
  Bunit,   // "[unit]" inside a paragraph
  Iunit,   // "label unit" inside a paragraph
  Colon,   // a paragraph ending in a colon
};
inline constexpr std::size_t KIND_COUNT = static_cast<std::size_t>(Kind::Colon) + 1;
// The kind's name as the assistant reads it: "put", "in", "date", "unit",
// "munit", "slash", "sign", "check", "oparen", "tparen", "paren", "bunit",
// "iunit", "colon".
std::string_view kind_name(Kind k);
// The kind of such a name; std::out_of_range for any other text.
Kind kind_of(std::string_view name);

// The kind's extra keys, each present (set / non-null) only on the kinds
// that carry it:
//   unit    unit, munit, bunit, iunit   the unit text as the form prints it
//   occ     munit, bunit, iunit, paren  which occurrence, from 0
//   para    bunit, iunit, colon, oparen paragraph index within the cell
//   paras   check (in paragraphs)       paragraph indexes holding the boxes
//   opt     oparen                      the cleaned option before "( )"
//   key     paren                       the text between "(" and ":", as matched
//   options check                       option texts in box order
//   multi   check (in paragraphs)       several choices allowed
// A paragraph index counts the hp:p children of the cell's hp:subList from 0,
// blank and note paragraphs included.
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

// The slot writer and the read-back: writes a value into a slot of the
// in-memory form by editing the runs and paragraphs its cells already have,
// names the cells a fill may change, reads them back from the saved file
// and proves each value arrived.
//
// Order of use in a fill: `write` for each value (on the document `build`
// walked); `cell_names` and `allowed_cells` on that same document; save and
// open again; `texts_at` on the reopened copy; `verify_text` per written slot
// and cell; the one-line fit (fit.h) when a pushed page must be judged.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fill/cellmap.h"
#include "lib/base/errors.h"

namespace cellmap {

// A refusal of the writer: its message is the slot id, ": " and `reason`,
// which a caller that names the slot itself takes alone.
struct Refusal : zl::ValueError {
  std::string reason;
  Refusal(std::string_view sid, std::string why)
      : ValueError(std::string(sid) + ": " + why), reason(std::move(why)) {}
};

// Section part name ("Contents/section0.xml", no leading "/") -> indexes of
// the cells a fill may change. A cell's index is its position among all hp:tc
// elements of its section in document order (a cell before the cells of the
// tables nested in it), counted from 0. The same type as the package
// comparison's.
using AllowedCells = std::map<std::string, std::set<int>>;

// (part name, cell index) -> the cell's read-back text.
using ReadBackTexts = std::map<std::pair<std::string, int>, std::string>;

// How much one value may write, in characters, a line of it (a paragraph of
// its own) counted as LINE_CHARS. A fill as a whole has no limit of its own:
// a result the package guard would refuse is never published.
inline constexpr std::size_t LINE_CHARS = 100;
inline constexpr std::size_t MAX_VALUE_CHARS = 20000;
// The characters `value` counts for against that limit.
std::size_t value_chars(std::string_view value);

// Writes `value` (trimmed of white space first) into slot `sid`, then marks
// the table of every cell of the slot as changed. A value over
// MAX_VALUE_CHARS is refused before anything is written. Refusals are
// `Refusal`s, whose message is the slot id followed by ": " and the reason; a date that
// no accepted format reads fails with "날짜 형식이 아님: '<value>' (예:
// 2026-11-01)" instead. Nothing is undone after a failure part-way. The place
// records how many lines an `in` value took (SlotPlace::lines), which is why
// `where` is not const. std::out_of_range for an id that is no key of `where`.
void write(Where& where, std::string_view sid, std::string_view value);

// Where every cell of a document stands, named as AllowedCells names it,
// by element: one walk of the document serves any number of slots.
struct CellNames {
  std::vector<std::string> parts;  // section part names, in document order
  // hp:tc element -> (index into parts, cell index in that part)
  std::unordered_map<const xmlNode*, std::pair<std::size_t, int>> at;
};
CellNames cell_names(const zl::hwpx::Document& doc);

// The cells of the given slots in the document `build` walked, matched by
// element identity (a reopened copy matches nothing).
AllowedCells allowed_cells(const zl::hwpx::Document& doc, const Where& where,
                           const std::vector<std::string>& sids);
// The same on the names of that document's cells, taken after the writes
// (cell_names of another document matches nothing).
AllowedCells allowed_cells(const CellNames& names, const Where& where,
                           const std::vector<std::string>& sids);

// The read-back text of every listed cell that exists in `doc`: the
// characters of all hp:t elements below the cell (nested cells included),
// joined without separator; marker elements add nothing.
ReadBackTexts texts_at(const zl::hwpx::Document& doc, const AllowedCells& allowed);
// The same on each section's cells as a walk of it found them (section part
// name -> every hp:tc below its root, in document order), for a caller that
// walked them already; a section not named is walked here.
ReadBackTexts texts_at(const zl::hwpx::Document& doc, const AllowedCells& allowed,
                       const std::map<std::string, const std::vector<xmlNode*>*, std::less<>>& cells);

// The paragraph texts of all cells of the slot, in order, joined.
std::string cell_text(const Where& where, std::string_view sid);

// True when `value` shows in the read-back `text` of one of the slot's cells
// the way the place's kind writes it, white space ignored on both sides.
bool verify_text(const SlotPlace& w, std::string_view text, std::string_view value);

// The calendar date a value names, in one of the accepted forms
// (2026-11-01, 2026.11.01, 2026/11/01, 2026.11.01.).
struct Date {
  int year = 0, month = 0, day = 0;
};
Date _parse_date(std::string_view v);

}  // namespace cellmap

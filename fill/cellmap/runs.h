// Text surgery inside the runs a form already has: values are written into
// the text pieces of existing runs, so every written character takes the
// character format of the run it lands in and no cell is rebuilt.
//
// A text piece is one place of a run's XML that holds characters: the own
// text of an hp:t standing directly in the run, or the tail of a child of
// such an hp:t (the characters after a tab, line break or marker element).
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/hwpx/hwpx.h"

namespace cellmap {

struct Piece {
  xmlNode* el = nullptr;
  bool tail = false;  // false: the element's own text; true: its tail

  std::string get() const;  // "" when absent
  void set(std::string_view s) const;
};

// The text pieces of a run, in reading order.
std::vector<Piece> _segs(const zl::hwpx::Run& run);

// Replaces the first piece for which `fn` gives a text that differs from the
// piece; `fn` sees the pieces in order up to that one. True when one changed.
using PieceFn = std::function<std::optional<std::string>(const std::string&)>;
bool _sub_in_run(const zl::hwpx::Run& run, const PieceFn& fn);

// Adds `text` after the run's last character (a new hp:t when it has none).
void _append_to_run(const zl::hwpx::Run& run, std::string_view text);

// The paragraph's characters become `text`, in the format of its first run;
// every other piece is emptied, no element is removed.
void _set_first_run(const zl::hwpx::Paragraph& p, std::string_view text);

// Inserts after `src` (an hp:p with at least one run) a copy of it without
// line layout and break flags, holding one run (the first run's format) with
// one hp:t holding exactly `text`.
void _append_para_after(xmlNode* src, std::string_view text);

// Where each piece's characters stand in the text the document library gives
// for a paragraph (Paragraph::text) or a cell (its paragraphs' texts joined by
// a line feed). Characters that marker elements stand for (a tab, a line
// break) lie between pieces. `exact` is false when the pieces could not be
// placed in the library's text; nothing is then placed.
struct Placed {
  Piece piece;
  std::size_t begin = 0, end = 0;  // byte offsets into Layout::text
};
struct Layout {
  std::string text;
  std::vector<Placed> pieces;
  bool exact = true;
};
Layout layout_of(const zl::hwpx::Paragraph& p);
Layout layout_of(const zl::hwpx::Cell& c);
// The piece that holds the byte range [b, e) whole, or nullptr.
const Placed* holder(const Layout& l, std::size_t b, std::size_t e);
// Replaces [b, e) of the layout text inside its holding piece by `repl`.
// False (nothing written) when no single piece holds the range.
bool replace_in_piece(const Layout& l, std::size_t b, std::size_t e, std::string_view repl);

}  // namespace cellmap

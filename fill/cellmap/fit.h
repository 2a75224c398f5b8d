// The one-line fit: an estimate, without a layout engine, of whether every
// written cell still holds one line per paragraph. A fill judges it only
// when a page was pushed, by the header's character sizes (the writer never
// changes the header, so the unfilled form's sizes are the filled file's).
#pragma once
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fill/cellmap.h"

namespace cellmap {

// Estimated width of `text` in HWPUNIT at height `size` and the ratios.
double _text_width(std::string_view text, long long size, long long rh, long long rl);

// True when every paragraph of every cell of the written slots is estimated
// to fit on one line within 95 % of the cell's inner width, and no `in`
// value was written over several lines.
bool fits_one_line(const Where& where, const std::vector<std::string>& sids, const CharSizeMap& sizes);
// The same in two steps, so that the tree need not stand when the sizes are
// read: what the fit reads of the written cells, line by line in the order
// it judges them (up to the first that settles it), then the judgement.
struct FitLine {
  long long avail = 0;               // the cell's inner width
  std::string text;                  // the paragraph's text, right-stripped
  std::optional<std::string> shape;  // its first run's charPrIDRef; "" without a run
  bool fails = false;                // settles it: several lines, or a cell without size
  std::exception_ptr error;          // reading the cell failed here
};
std::vector<FitLine> fit_lines(const Where& where, const std::vector<std::string>& sids);
bool fits_one_line(const std::vector<FitLine>& lines, const CharSizeMap& sizes);

}  // namespace cellmap

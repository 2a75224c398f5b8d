// The one-line fit: an estimate, without a layout engine, of whether every
// written cell still holds one line per paragraph.
#include "fill/cellmap/fit.h"

#include <exception>
#include <utility>

#include "lib/base/errors.h"
#include "lib/base/text.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace xml = zl::hwpx::xml;
namespace tx = zl::text;

namespace {

long long number(const std::string& s) {
  const auto n = tx::parse_int(s);
  if (!n) throw zl::ValueError("칸 크기 값이 정수가 아님: '" + s + "'");
  return *n;
}

// Inner width of a cell (width less the left and right margins); nullopt
// when the cell has no size element.
std::optional<long long> inner_width(const hx::Cell& cell) {
  const xmlNode* sz = xml::first_child(cell.element(), hx::HP_NS, "cellSz");
  if (!sz) return std::nullopt;
  long long avail = number(xml::attr_or(sz, "width", "0"));
  if (const xmlNode* mg = xml::first_child(cell.element(), hx::HP_NS, "cellMargin"))
    avail -= number(xml::attr_or(mg, "left", "141")) + number(xml::attr_or(mg, "right", "141"));
  else
    avail -= 283;
  return avail;
}

}  // namespace

double _text_width(std::string_view text, long long size, long long rh, long long rl) {
  double w = 0.0;
  for (const char32_t cp : tx::to_u32(text)) {
    if (cp >= 0x2E80)
      w += static_cast<double>(size * rh) / 100;
    else if (cp == U' ')
      w += 0.33 * static_cast<double>(size);
    else if (cp == U'\t')
      w += static_cast<double>(size);
    else
      w += static_cast<double>(size) * 0.55 * static_cast<double>(rl) / 100;
  }
  return w;
}

std::vector<FitLine> fit_lines(const Where& where, const std::vector<std::string>& sids) {
  std::vector<FitLine> out;
  // Read in the order the fit judges them, up to the first line that
  // settles it; a failure to read a cell is kept where it happened.
  const auto settled = [&](bool fails, std::exception_ptr error = nullptr) {
    FitLine l;
    l.fails = fails;
    l.error = std::move(error);
    out.push_back(std::move(l));
    return out;
  };
  for (const auto& sid : sids) {
    const SlotPlace& w = where.at(sid);
    // A value written over several paragraphs made the cell taller, however
    // short each line is.
    if (w.lines.value_or(1) > 1) return settled(true);
    for (const auto& cell : w.cells) {
      try {
        const auto avail = inner_width(cell);
        if (!avail) return settled(true);
        for (const auto& p : cell.paragraphs()) {
          const std::string t = p.text();
          if (t.find('\n') != std::string::npos) return settled(true);
          FitLine l;
          l.avail = *avail;
          l.text = tx::rstrip(t);
          const xmlNode* run = xml::first_child(p.element(), hx::HP_NS, "run");
          if (!run) l.shape = "";
          else l.shape = xml::attr(run, "charPrIDRef");
          out.push_back(std::move(l));
        }
      } catch (...) {
        return settled(false, std::current_exception());
      }
    }
  }
  return out;
}

bool fits_one_line(const std::vector<FitLine>& lines, const CharSizeMap& sizes) {
  for (const FitLine& l : lines) {
    if (l.error) std::rethrow_exception(l.error);
    if (l.fails) return false;
    CharSize cs;
    if (l.shape)
      if (const auto it = sizes.find(*l.shape); it != sizes.end()) cs = it->second;
    if (_text_width(l.text, cs.height, cs.hangul, cs.latin) > static_cast<double>(l.avail) * 0.95) return false;
  }
  return true;
}

bool fits_one_line(const Where& where, const std::vector<std::string>& sids, const CharSizeMap& sizes) {
  return fits_one_line(fit_lines(where, sids), sizes);
}

}  // namespace cellmap

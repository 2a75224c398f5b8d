// The report builder: page set-up, the seven character styles, paragraphs
// and tables of a new document.
#include <algorithm>
#include <exception>

#include "lib/base/text.h"
#include "zelbrin/compose.h"

namespace compose {

namespace hwpx = zl::hwpx;

namespace {

struct StyleRow {
  const char* key;
  bool bold;
  double size_pt;
  bool heading_font;
};

// In the order they are added to the document.
constexpr StyleRow STYLES[] = {
    {"title", true, 20, true}, {"h2", true, 15, true},     {"h3", true, 13, true},
    {"body", false, 12, false}, {"bold", true, 12, false}, {"cell", false, 10.5, false},
    {"cellh", true, 10.5, true},
};

constexpr double TABLE_WIDTH_MM = 170;
constexpr const char* HEADER_FILL = "#E8EEF4";
const std::string EMPTY;

}  // namespace

long long _hwp(double mm) { return static_cast<long long>(mm * MM); }

_Doc::_Doc(const std::string& style) : d(hwpx::Document::create()) {
  auto f = FONTS.find(style);
  const auto& [body_font, heading_font] = f != FONTS.end() ? f->second : FONTS.at("보고서");
  d.set_page_size(_hwp(210), _hwp(297));
  d.set_page_margins({_hwp(20), _hwp(20), _hwp(15), _hwp(15), _hwp(10), _hwp(10)});
  for (const StyleRow& s : STYLES)
    cs[s.key] = d.ensure_run_style({s.bold, s.size_pt, s.heading_font ? heading_font : body_font});
}

hwpx::Paragraph _Doc::para(const std::string& text, const std::string& key, hwpx::ParagraphFormat fmt) {
  const std::string& id = cs.at(key);
  hwpx::Paragraph p;
  if (_first) {
    // A blank new document starts with an empty paragraph; the first text
    // goes into it rather than below an empty line.
    auto ps = d.paragraphs();
    if (!ps.empty() && zl::text::strip(ps.front().text()).empty()) {
      p = ps.front();
      p.add_run(text, id);
    }
  }
  if (!p) p = d.add_paragraph(text, id);
  _first = false;
  if (!fmt.alignment) fmt.alignment = "JUSTIFY";
  if (!fmt.indent_left_mm) fmt.indent_left_mm = 0.0;
  // The paragraph written is the document's last one (after a reuse, the
  // blank document's only one).
  d.set_paragraph_format(p, fmt);
  return p;
}

void _Doc::table(const std::vector<std::vector<std::string>>& rows) {
  std::size_t ncol = 0;
  for (const auto& r : rows) ncol = std::max(ncol, r.size());
  const long long nrow = static_cast<long long>(rows.size());
  hwpx::Table t = d.add_table(nrow, static_cast<long long>(ncol), _hwp(TABLE_WIDTH_MM), cs.at("cell"));
  // One grid walk finds every cell; looking each one up anew would walk
  // the table once per cell.
  std::vector<hwpx::Cell> grid(static_cast<std::size_t>(nrow) * ncol);
  for (const hwpx::GridEntry& g : t.iter_grid())
    grid[static_cast<std::size_t>(g.row) * ncol + static_cast<std::size_t>(g.col)] = g.cell;
  for (long long r = 0; r < nrow; ++r) {
    const std::string& id = cs.at(r == 0 ? "cellh" : "cell");
    for (std::size_t c = 0; c < ncol; ++c) {
      hwpx::Cell& cell = grid[static_cast<std::size_t>(r) * ncol + c];
      if (!cell) cell = t.cell(r, static_cast<long long>(c));  // refuses a gap
      try {
        cell.set_margins(_hwp(2), _hwp(2), _hwp(1), _hwp(1));
      } catch (const std::exception&) {
        // The cell keeps its default margins; the table is still whole.
      }
      const std::string& text = c < rows[r].size() ? rows[r][c] : EMPTY;
      hwpx::Paragraph p = cell.paragraphs().at(0);
      auto runs = p.runs();
      for (const hwpx::Run& run : runs) run.set_text("");
      if (runs.empty()) {
        p.add_run(text, id);
      } else {
        runs[0].set_text(text);
        hwpx::xml::set_attr(runs[0].element(), "charPrIDRef", id);
      }
    }
    if (r == 0)
      for (std::size_t c = 0; c < ncol; ++c) {
        try {
          t.set_cell_shading(grid[c], HEADER_FILL);
        } catch (const std::exception&) {
          // An unshaded header cell is no reason to lose the table.
        }
      }
  }
  d.add_paragraph("", cs.at("body"));
  _first = false;
}

}  // namespace compose

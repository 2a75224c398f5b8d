// Small forms for the finder tests, built from a table description: each
// row lists its cells' texts; "<" continues the cell on the left (column
// span), "^" the cell above (row span). A "\n" in a text starts a new
// paragraph. Attributes (vertical alignment, size, nested tables, pictures and
// other objects, extra paragraphs) are set on the description before the form is made.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/text.h"
#include "lib/hwpx/hwpx.h"
#include "tests/support/form.h"

namespace formtest {

struct TableDesc;

struct CellDesc {
  long long r = 0, c = 0, rs = 1, cs = 1;
  std::vector<std::string> paras;
  std::string valign = "CENTER";
  long long width = 8000, height = 2000;  // 0 leaves the attribute out
  std::vector<TableDesc> nested;
  std::string objects;  // XML put in the first paragraph's run, before its text
  std::string char_pr = "0";  // the character shape of its runs (SPECK, SMALL: see make_form)
};

struct TableDesc {
  long long rows = 0, cols = 0;
  std::vector<CellDesc> cells;

  // The cell anchored at (r, c).
  CellDesc& at(long long r, long long c) {
    for (auto& cd : cells) {
      if (cd.r == r && cd.c == c) return cd;
    }
    throw std::out_of_range("no cell anchored at " + std::to_string(r) + "," + std::to_string(c));
  }
};

inline TableDesc table(const std::vector<std::vector<std::string>>& rows) {
  TableDesc t;
  t.rows = static_cast<long long>(rows.size());
  std::map<std::pair<long long, long long>, std::size_t> owner;  // position -> cell
  for (std::size_t r = 0; r < rows.size(); ++r) {
    t.cols = std::max<long long>(t.cols, static_cast<long long>(rows[r].size()));
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& s = rows[r][c];
      const auto R = static_cast<long long>(r), C = static_cast<long long>(c);
      if (s == "<" || s == "^") {
        const auto from = s == "<" ? std::pair(R, C - 1) : std::pair(R - 1, C);
        const std::size_t k = owner.at(from);
        CellDesc& cd = t.cells[k];
        if (s == "<" && cd.r == R) cd.cs = std::max(cd.cs, C - cd.c + 1);
        if (s == "^") cd.rs = std::max(cd.rs, R - cd.r + 1);
        owner[{R, C}] = k;
        continue;
      }
      CellDesc cd;
      cd.r = R;
      cd.c = C;
      cd.paras = zl::text::split(s, "\n");
      owner[{R, C}] = t.cells.size();
      t.cells.push_back(std::move(cd));
    }
  }
  return t;
}

inline std::string table_xml(const TableDesc& t);

inline std::string para_xml(const std::string& text, const std::string& inner = {},
                            const std::string& char_pr = "0") {
  std::string x = R"(<hp:p id="0" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0">)";
  x += R"(<hp:run charPrIDRef=")" + char_pr + R"(">)" + inner;
  if (!text.empty() || inner.empty()) x += "<hp:t>" + zltest::xml_escape(text) + "</hp:t>";
  x += "</hp:run></hp:p>";
  return x;
}

inline std::string table_xml(const TableDesc& t) {
  std::string x = R"(<hp:tbl id="1" rowCnt=")" + std::to_string(t.rows) + R"(" colCnt=")" +
                  std::to_string(t.cols) + R"(" cellSpacing="0" borderFillIDRef="1">)";
  x += R"(<hp:sz width="40000" widthRelTo="ABSOLUTE" height="10000" heightRelTo="ABSOLUTE" protect="0"/>)";
  for (long long r = 0; r < t.rows; ++r) {
    x += "<hp:tr>";
    for (const auto& cd : t.cells) {
      if (cd.r != r) continue;
      std::string paras;
      for (std::size_t k = 0; k < cd.paras.size(); ++k) {
        std::string inner;
        // Nested tables stand in the runs of the cell's first paragraph.
        if (k == 0) {
          inner = cd.objects;
          for (const auto& n : cd.nested) inner += table_xml(n);
        }
        paras += para_xml(cd.paras[k], inner, cd.char_pr);
      }
      x += zltest::cell_xml(paras, {.row = cd.r, .col = cd.c, .row_span = cd.rs, .col_span = cd.cs,
                                    .valign = cd.valign, .width = cd.width, .height = cd.height});
    }
    x += "</hp:tr>";
  }
  x += "</hp:tbl>";
  return x;
}

// An open document whose body holds the given tables, each in a paragraph of
// its own, after the skeleton's first paragraph.
using Form = zltest::Form;

// Character shapes make_form adds to the skeleton's header: 1 pt (a spacer's)
// and 5 pt.
inline const std::string SPECK = "90";
inline const std::string SMALL = "91";

inline std::unique_ptr<Form> make_form(const std::vector<TableDesc>& tables) {
  std::string body;
  for (const auto& t : tables) body += para_xml("", table_xml(t));
  const auto skeleton = zl::zip::Reader::from_bytes(zltest::skeleton_package(body));
  zl::zip::Writer w;
  for (const auto& e : skeleton.entries()) {
    std::string data = skeleton.read(e);
    if (e.name == "Contents/header.xml") {
      std::string shapes;
      for (const auto& [id, height] : {std::pair(SPECK, "100"), std::pair(SMALL, "500")})
        shapes += R"(<hh:charPr id=")" + id + R"(" height=")" + height +
                  R"(" textColor="#000000" shadeColor="none" useFontSpace="0" useKerning="0" symMark="NONE" )"
                  R"(borderFillIDRef="2"><hh:ratio hangul="100" latin="100"/></hh:charPr>)";
      data.insert(data.find("</hh:charProperties>"), shapes);
    }
    w.add(e.name, data, !e.stored);
  }
  return std::make_unique<Form>(w.finish());
}

}  // namespace formtest

#include "fill/cellmap.h"

namespace formtest {

inline std::string addr(const zl::hwpx::Cell& c) {
  return std::to_string(c.row_addr()) + "," + std::to_string(c.col_addr());
}

// The places as the writer sees them, one line per slot: kind, table id,
// the cell's anchor, further cells, and every key that is present.
inline std::string places(const cellmap::Where& where) {
  std::string out;
  for (const auto& [sid, p] : where) {
    if (!out.empty()) out += '\n';
    out += sid + " " + std::string(cellmap::kind_name(p.kind)) + " tid=" + p.tid + " cell=" + addr(p.cell);
    if (p.cells.size() != 1 || !(p.cells.front() == p.cell)) {
      out += " cells=";
      for (std::size_t k = 0; k < p.cells.size(); ++k) out += (k ? "|" : "") + addr(p.cells[k]);
    }
    if (p.row) out += " row=" + std::to_string(*p.row);
    if (p.end) out += " end=" + std::to_string(*p.end);
    if (p.para) out += " para=" + std::to_string(*p.para);
    if (p.paras) {
      out += " paras=";
      for (std::size_t k = 0; k < p.paras->size(); ++k) out += (k ? "," : "") + std::to_string((*p.paras)[k]);
    }
    if (p.unit) out += " unit=" + *p.unit;
    if (p.occ) out += " occ=" + std::to_string(*p.occ);
    if (p.key) out += " key='" + *p.key + "'";
    if (p.opt) out += " opt=" + *p.opt;
    if (p.multi) out += std::string(" multi=") + (*p.multi ? "1" : "0");
    if (p.suffix) out += " suffix";
  }
  return out;
}

}  // namespace formtest

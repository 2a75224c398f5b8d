// Small forms for the writer tests: cells written the way the word processor
// writes them (runs with charPrIDRef, hp:t with inline marks, line layout
// caches, runs without hp:t), put into the skeleton document, saved and
// opened again; and the check that a saved package changed nothing outside
// the allowed cells.
#pragma once
#include <libxml/tree.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fill/cellmap.h"
#include "fill/cellmap/writer.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"
#include "tests/support/form.h"

namespace wtest {

using zltest::skeleton_package;

// <hp:t> holding `inner` as written (already XML: text and marks).
inline std::string t(const std::string& inner) { return "<hp:t>" + inner + "</hp:t>"; }
// A plain text run.
inline std::string run(const std::string& text, int char_pr = 0) {
  return R"(<hp:run charPrIDRef=")" + std::to_string(char_pr) + R"(">)" + t(zltest::xml_escape(text)) + "</hp:run>";
}
// A run with raw content (several hp:t, marks, controls, or nothing).
inline std::string raw_run(const std::string& content, int char_pr = 0) {
  return R"(<hp:run charPrIDRef=")" + std::to_string(char_pr) + R"(">)" + content + "</hp:run>";
}
inline const std::string TAB = R"(<hp:tab width="4000" leader="0" type="1"/>)";
inline const std::string MARK_ON = R"(<hp:markpenBegin beginColor="#FFFF00"/>)";
inline const std::string MARK_OFF = "<hp:markpenEnd/>";
inline const std::string LINESEG =
    R"(<hp:linesegarray><hp:lineseg textpos="0" vertpos="0" vertsize="1000" textheight="1000" baseline="850" spacing="600" horzpos="0" horzsize="4000" flags="393216"/></hp:linesegarray>)";

// A paragraph of runs, with the line layout cache the word processor keeps.
inline std::string p(const std::string& runs, bool lineseg = true) {
  return R"(<hp:p id="2147483648" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0">)" +
         runs + (lineseg ? LINESEG : "") + "</hp:p>";
}
// A paragraph of one plain run.
inline std::string tp(const std::string& text) { return p(run(text)); }

struct CellSpec {
  std::string paras;  // hp:p elements
  long long width = 20000, height = 2000;
  // When set, stands in place of the cellSz and cellMargin elements.
  std::optional<std::string> geometry;
};

// A table of rows of cells.
inline std::string table_xml(const std::vector<std::vector<CellSpec>>& rows) {
  std::size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  std::string x = R"(<hp:tbl id="7" zOrder="0" numberingType="TABLE" textWrap="TOP_AND_BOTTOM" rowCnt=")" +
                  std::to_string(rows.size()) + R"(" colCnt=")" + std::to_string(cols) +
                  R"(" cellSpacing="0" borderFillIDRef="1" noAdjust="0">)";
  x += R"(<hp:sz width="40000" widthRelTo="ABSOLUTE" height="10000" heightRelTo="ABSOLUTE" protect="0"/>)";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    x += "<hp:tr>";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const CellSpec& cs = rows[r][c];
      x += zltest::cell_xml(cs.paras, {.row = (long long)r, .col = (long long)c, .width = cs.width,
                                       .height = cs.height, .geometry = cs.geometry});
    }
    x += "</hp:tr>";
  }
  return x + "</hp:tbl>";
}

// A body paragraph anchoring a table.
inline std::string table_para(const std::string& tbl) { return p(raw_run(tbl), false); }

// A form on disk and its open document; `with_table` makes one of a table.
struct Form : zltest::Form {
  using zltest::Form::Form;
  static std::unique_ptr<Form> with_table(const std::vector<std::vector<CellSpec>>& rows) {
    return std::make_unique<Form>(skeleton_package(table_para(table_xml(rows))));
  }
};

// A place for a hand-made slot in `cell`.
inline cellmap::SlotPlace place(const std::string& kind, const zl::hwpx::Cell& cell) {
  cellmap::SlotPlace w;
  w.kind = cellmap::kind_of(kind);
  w.tid = "0";
  w.cell = cell;
  w.cells = {cell};
  return w;
}

inline cellmap::TextList texts(std::vector<std::string> v) {
  return std::make_shared<std::vector<std::string>>(std::move(v));
}
inline cellmap::IndexList ints(std::vector<int> v) {
  return std::make_shared<std::vector<int>>(std::move(v));
}

// Empty when both packages hold the same XML (canonical form) in every
// section part outside the allowed cells; otherwise the part name that
// differs. The allowed cells are compared without their content.
inline std::string changed_outside(const std::filesystem::path& a, const std::filesystem::path& b,
                                   const cellmap::AllowedCells& allowed) {
  namespace xml = zl::hwpx::xml;
  const auto za = zl::zip::Reader::open(a), zb = zl::zip::Reader::open(b);
  for (const auto& e : za.entries()) {
    if (e.name.rfind("Contents/section", 0) != 0) continue;
    auto da = xml::parse(za.read(e), e.name), db = xml::parse(zb.read(e.name), e.name);
    const auto it = allowed.find(e.name);
    for (xmlDoc* d : {da.get(), db.get()}) {
      const auto tcs = xml::descendants(xmlDocGetRootElement(d), zl::hwpx::HP_NS, "tc");
      if (it == allowed.end()) continue;
      std::vector<xmlNode*> cleared;
      for (int i : it->second) {
        if (i >= (int)tcs.size()) continue;
        bool inside = false;  // a cell nested in a cleared cell is gone with it
        for (xmlNode* up = tcs[i]->parent; up && !inside; up = up->parent)
          inside = std::find(cleared.begin(), cleared.end(), up) != cleared.end();
        if (inside) continue;
        xml::remove_children(tcs[i]);
        cleared.push_back(tcs[i]);
      }
    }
    if (xml::canonical(xmlDocGetRootElement(da.get())) != xml::canonical(xmlDocGetRootElement(db.get())))
      return e.name;
  }
  return "";
}

}  // namespace wtest

namespace wtest {

// What a fill makes of a form, done the way the fill tool does it: write
// each value, name the allowed cells, save, reopen, read back, and prove
// each written value on one of its cells.
struct FillResult {
  std::map<std::string, std::string> errors;  // slot id -> refusal
  std::vector<std::string> done;              // written slot ids, in order
  std::vector<std::string> missing;           // written but not proved
  cellmap::AllowedCells allowed;
  std::unique_ptr<zl::hwpx::Document> reopened;
};

inline FillResult fill(Form& f, cellmap::Where& where,
                       const std::vector<std::pair<std::string, std::string>>& values) {
  FillResult r;
  for (const auto& [sid, v] : values) {
    try {
      cellmap::write(where, sid, v);
      r.done.push_back(sid);
    } catch (const zl::Error& e) {
      r.errors[sid] = e.what();
    }
  }
  const cellmap::CellNames names = cellmap::cell_names(*f.doc);
  r.allowed = cellmap::allowed_cells(names, where, r.done);
  r.reopened = std::make_unique<zl::hwpx::Document>(f.save_and_reopen());
  const auto texts = cellmap::texts_at(*r.reopened, r.allowed);
  for (const auto& [sid, v] : values) {
    if (std::find(r.done.begin(), r.done.end(), sid) == r.done.end()) continue;
    bool ok = false;
    for (const auto& [part, idx] : cellmap::allowed_cells(names, where, {sid}))
      for (int i : idx) {
        const auto it = texts.find({part, i});
        ok = ok || cellmap::verify_text(where.at(sid), it == texts.end() ? "" : it->second, v);
      }
    if (!ok) r.missing.push_back(sid);
  }
  return r;
}

}  // namespace wtest

// Runs, paragraphs, cells and tables: typed views of the section XML.
#include <algorithm>
#include <cstring>

#include "lib/base/errors.h"
#include "lib/base/text.h"
#include "lib/hwpx/internal.h"

namespace zl::hwpx {

namespace {

// Appends the character an inline mark of hp:t stands for.
bool render_mark(std::string_view local, std::string& out) {
  // Only local names are compared, so t_text checks the namespace first. An unknown name leaves
  // out untouched, and the false result makes t_text fall back to the element's inner text.
  if (local == "tab") out += '\t';
  else if (local == "lineBreak") out += '\n';
  else if (local == "nbSpace") out += "\u00A0";
  else if (local == "fwSpace") out += "\u3000";
  else if (local == "hyphen") out += "\u00AD";
  else return false;
  return true;
}

// The empty string needs its own test because all_of is true for it. Signs and white space fail
// too: "12" passes, "-1" and " 3" do not.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Declared count when made of digits; nullopt otherwise.
std::optional<long long> declared(const xmlNode* tbl, const char* name) {
  auto v = xml::attr(tbl, name);
  // Anything but plain digits counts as undeclared, and the caller then works the count out from
  // the cells instead of failing.
  if (!v || !all_digits(*v)) return std::nullopt;
  auto n = text::parse_int(*v);
  return n;
}

// A cell with its address and spans read once, so the grid code need not parse the attributes
// again. It covers rows r to r + rs - 1 and columns c to c + cs - 1, counted from 0.
struct Placed {
  Cell cell;
  long long r, c, rs, cs;
};

// What comes back has r and c of at least 0 and rs and cs of at least 1; the subtractions in
// extent and layout rely on that to stay in range. Cells keep document order, which decides who
// owns a place where spans overlap.
std::vector<Placed> placed_cells(const Table& t) {
  std::vector<Placed> out;
  for (const Cell& c : t.cells()) {
    Placed p{c, c.row_addr(), c.col_addr(), c.row_span(), c.col_span()};
    if (p.r < 0 || p.c < 0)
      throw ValueError("표 칸의 위치 값이 음수입니다: " + std::to_string(p.r) + "행 " +
                       std::to_string(p.c) + "열.");
    if (p.rs < 1 || p.cs < 1)
      throw ValueError("표 칸의 병합 값이 1보다 작습니다: " + std::to_string(p.r) + "행 " +
                       std::to_string(p.c) + "열.");
    out.push_back(p);
  }
  return out;
}

// The count is the largest end of a cell along one axis, and 0 without cells. Rows starting at 0
// with span 2 and at 2 with span 1 end at 2 and 3, so the result is 3.
long long extent(const std::vector<Placed>& cells, bool rows) {
  long long n = 0;
  for (const Placed& p : cells) {
    long long a = rows ? p.r : p.c, s = rows ? p.rs : p.cs;
    // Saturate instead of overflowing; such a table is refused anyway.
    long long end = a > INT64_MAX - s ? INT64_MAX : a + s;
    n = std::max(n, end);
  }
  return n;
}

}  // namespace

Section::Rec* rec_of(const xmlNode* n) {
  // A new element already has its doc before it is linked into the tree, so this works for it as
  // well. The cast below is unchecked: _private must be null or a Section::Rec.
  if (!n || !n->doc) return nullptr;
  return static_cast<Section::Rec*>(n->doc->_private);
}

void mark_node_dirty(const xmlNode* n) {
  if (Section::Rec* r = rec_of(n)) r->dirty = true;
}

long long int_attr(const xmlNode* el, const char* name, long long dflt, const char* what) {
  // A null el also counts as an absent attribute. The Cell getters rely on this when cellAddr,
  // cellSpan or cellSz is missing.
  auto v = xml::attr(el, name);
  if (!v) return dflt;
  auto n = text::parse_int(*v);
  if (!n) throw ValueError(std::string(what) + " 값이 정수가 아닙니다: '" + *v + "'");
  return *n;
}

std::string t_text(const xmlNode* t) {
  std::string out;
  // Walks the direct children in order, so "a", an hp:tab and "b" give "a", a tab character and
  // "b". Comments and processing instructions add nothing.
  for (const xmlNode* c = t->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      const bool hp = c->ns && c->ns->href &&
                      !std::strcmp(reinterpret_cast<const char*>(c->ns->href), HP_NS);
      // render_mark appends as a side effect and runs only for HP_NS elements. A foreign element
      // named tab therefore adds its own text, not a tab character.
      if (!(hp && render_mark(xml::local_name(c), out))) out += xml::inner_text(c);
    }
  }
  return out;
}

// ---- Run -------------------------------------------------------------------
Paragraph Run::paragraph() const { return Paragraph(xml::ancestor(el_, HP_NS, "p")); }

std::string Run::text() const {
  std::string out;
  // Only direct children count, so the text of a table held in this run is not included.
  for (const xmlNode* c = el_->children; c; c = c->next) {
    if (xml::is_hp(c, "t")) out += t_text(c);
    else if (xml::is_hp(c, "tab")) out += '\t';
  }
  return out;
}

bool Run::has_t() const { return xml::first_child(el_, HP_NS, "t") != nullptr; }

void Run::set_text(std::string_view s) const {
  // Checked before any change, so a refused string leaves the run as it was.
  xml::check_xml_text(s);
  auto ts = xml::children(el_, HP_NS, "t");
  if (ts.empty()) {
    xml::set_text(xml::append(el_, xml::new_element(el_, HP_NS, "t")), s);
  } else {
    // xml::set_text removes only the text before the first child element, so inline marks and the
    // text after them have to be cleared here first.
    xml::remove_children(ts[0]);
    xml::set_text(ts[0], s);
    // The whole text now sits in the first hp:t; leaving the others would append their old text to
    // it.
    for (std::size_t i = 1; i < ts.size(); ++i) xml::remove(ts[i]);
  }
  if (Paragraph p = paragraph()) p.drop_linesegs();
  mark_node_dirty(el_);
}

std::optional<std::string> Run::char_pr_id_ref() const { return xml::attr(el_, "charPrIDRef"); }

// ---- Paragraph ---------------------------------------------------------------
std::vector<Run> Paragraph::runs() const {
  std::vector<Run> out;
  for (xmlNode* r : xml::children(el_, HP_NS, "run")) out.emplace_back(r);
  return out;
}

std::string Paragraph::text() const {
  std::string out;
  for (const Run& r : runs()) out += r.text();
  return out;
}

std::vector<Table> Paragraph::tables() const {
  std::vector<Table> out;
  for (xmlNode* r : xml::children(el_, HP_NS, "run"))
    for (xmlNode* t : xml::children(r, HP_NS, "tbl")) out.emplace_back(t);
  return out;
}

Run Paragraph::add_run(std::string_view text,
                       std::optional<std::string_view> char_pr_id_ref) const {
  xml::check_xml_text(text);
  auto rs = xml::children(el_, HP_NS, "run");
  std::string cs;
  // The caller's id wins, then that of the last run, then "0", which also serves when the last run
  // has no such attribute.
  if (char_pr_id_ref) cs = std::string(*char_pr_id_ref);
  else if (!rs.empty()) cs = xml::attr_or(rs.back(), "charPrIDRef", "0");
  else cs = "0";
  // set_attr would check this too, but only after the run had been linked, leaving a half-built
  // run behind on failure.
  xml::check_xml_text(cs);
  xmlNode* run = xml::new_element(el_, HP_NS, "run");
  // The new run goes after the last run; without runs it goes before hp:linesegarray, or to the
  // end when there is none.
  if (!rs.empty()) {
    xml::insert_after(rs.back(), run);
  } else if (xmlNode* lsa = xml::first_child(el_, HP_NS, "linesegarray")) {
    xml::insert_before(lsa, run);
  } else {
    xml::append(el_, run);
  }
  xml::set_attr(run, "charPrIDRef", cs);
  // The run is already linked here, so new_element finds the namespace declared on an ancestor and
  // need not declare it again.
  xml::set_text(xml::append(run, xml::new_element(run, HP_NS, "t")), text);
  drop_linesegs();
  mark_node_dirty(el_);
  return Run(run);
}

void Paragraph::drop_linesegs() const { xml::remove_children(el_, HP_NS, "linesegarray"); }

// ---- Cell --------------------------------------------------------------------
Table Cell::table() const { return Table(xml::ancestor(el_, HP_NS, "tbl")); }

std::vector<Paragraph> Cell::paragraphs() const {
  // Packages written by hand may put a cell's paragraphs straight into it.
  const xmlNode* sub = xml::first_child(el_, HP_NS, "subList");
  std::vector<Paragraph> out;
  for (xmlNode* p : xml::children(sub ? sub : el_, HP_NS, "p")) out.emplace_back(p);
  return out;
}

std::string Cell::text() const {
  auto ps = paragraphs();
  std::string out;
  // Without paragraphs, each hp:t at any depth is joined with no separator, nested tables
  // included.
  if (ps.empty()) {
    for (xmlNode* t : xml::descendants(el_, HP_NS, "t")) out += t_text(t);
    return out;
  }
  for (std::size_t i = 0; i < ps.size(); ++i) {
    // The line break goes between paragraphs only, and an empty one keeps its place: "a", "" and
    // "b" give "a\n\nb".
    if (i) out += '\n';
    out += ps[i].text();
  }
  return out;
}

std::vector<Table> Cell::tables() const {
  std::vector<Table> out;
  // Goes one level down: tables inside the cells of these tables are reached through their own
  // cells.
  for (const Paragraph& p : paragraphs())
    for (const Table& t : p.tables()) out.push_back(t);
  return out;
}

long long Cell::row_addr() const {
  return int_attr(xml::first_child(el_, HP_NS, "cellAddr"), "rowAddr", 0, "표 칸의 rowAddr");
}
long long Cell::col_addr() const {
  return int_attr(xml::first_child(el_, HP_NS, "cellAddr"), "colAddr", 0, "표 칸의 colAddr");
}
// The default is 1, not 0, so a cell without cellSpan covers its own place and passes the check in
// placed_cells.
long long Cell::row_span() const {
  return int_attr(xml::first_child(el_, HP_NS, "cellSpan"), "rowSpan", 1, "표 칸의 rowSpan");
}
long long Cell::col_span() const {
  return int_attr(xml::first_child(el_, HP_NS, "cellSpan"), "colSpan", 1, "표 칸의 colSpan");
}
long long Cell::width() const {
  return int_attr(xml::first_child(el_, HP_NS, "cellSz"), "width", 0, "표 칸의 width");
}
long long Cell::height() const {
  return int_attr(xml::first_child(el_, HP_NS, "cellSz"), "height", 0, "표 칸의 height");
}

std::optional<Margins> Cell::margins() const {
  xmlNode* m = xml::first_child(el_, HP_NS, "cellMargin");
  if (!m) return std::nullopt;
  auto get = [m](const char* n) -> std::optional<long long> {
    // Tested first so that a missing side stays nullopt and is not reported as 0; the default
    // passed below is therefore never used.
    if (!xml::has_attr(m, n)) return std::nullopt;
    return int_attr(m, n, 0, (std::string("표 칸 여백의 ") + n).c_str());
  };
  return Margins{get("left"), get("right"), get("top"), get("bottom")};
}

void Cell::set_margins(long long left, long long right, long long top, long long bottom) const {
  // Refused before the tree is touched, so a bad value cannot leave some sides changed.
  if (left < 0 || right < 0 || top < 0 || bottom < 0)
    throw ValueError("표 칸 여백은 음수일 수 없습니다.");
  xmlNode* m = xml::first_child(el_, HP_NS, "cellMargin");
  if (!m) {
    m = xml::new_element(el_, HP_NS, "cellMargin");
    if (xmlNode* sz = xml::first_child(el_, HP_NS, "cellSz")) xml::insert_after(sz, m);
    else xml::append(el_, m);
  }
  xml::set_attr(m, "left", std::to_string(left));
  xml::set_attr(m, "right", std::to_string(right));
  xml::set_attr(m, "top", std::to_string(top));
  xml::set_attr(m, "bottom", std::to_string(bottom));
  xml::set_attr(el_, "hasMargin", "1");
  mark_node_dirty(el_);
}

// ---- Table -------------------------------------------------------------------
std::vector<Cell> Table::cells() const {
  // Takes only direct rows and their direct cells, so cells of nested tables stay out.
  std::vector<Cell> out;
  for (xmlNode* tr : xml::children(el_, HP_NS, "tr"))
    for (xmlNode* tc : xml::children(tr, HP_NS, "tc")) out.emplace_back(tc);
  return out;
}

long long Table::row_count() const {
  // A declared count is returned without reading the cells, so bad cell addresses raise ValueError
  // only when the count has to be derived.
  if (auto n = declared(el_, "rowCnt")) return *n;
  return extent(placed_cells(*this), true);
}

long long Table::column_count() const {
  if (auto n = declared(el_, "colCnt")) return *n;
  return extent(placed_cells(*this), false);
}

namespace {

// The table's cells placed on its grid, refused when the grid is absurd.
struct Layout {
  long long rows = 0, cols = 0;
  std::vector<Placed> cells;
};

Layout layout(const Table& t) {
  Layout l;
  l.cells = placed_cells(t);
  // The two counts are settled separately: one may be declared while the other comes from the
  // cells.
  auto dr = declared(t.element(), "rowCnt"), dc = declared(t.element(), "colCnt");
  l.rows = dr ? *dr : extent(l.cells, true);
  l.cols = dc ? *dc : extent(l.cells, false);
  // Each side is compared with the limit before the product is formed, so huge declared counts are
  // refused before the multiplication.
  if (l.rows > 0 && l.cols > 0 &&
      (l.rows > MAX_GRID_POSITIONS || l.cols > MAX_GRID_POSITIONS || l.rows * l.cols > MAX_GRID_POSITIONS))
    throw ValueError("표가 너무 큽니다: " + std::to_string(l.rows) + "행 × " + std::to_string(l.cols) +
                     "열은 " + std::to_string(MAX_GRID_POSITIONS) + "칸을 넘습니다.");
  // Comparing the span with the room left avoids computing r + rs, which could overflow. In a
  // table of 3 rows, a cell at row 2 with span 2 fails because 2 > 3 - 2. With 0 rows or columns,
  // any cell is refused.
  for (const Placed& p : l.cells)
    if (p.r >= l.rows || p.c >= l.cols || p.rs > l.rows - p.r || p.cs > l.cols - p.c)
      throw ValueError("표 칸의 병합 범위가 표 밖으로 나갑니다: " + std::to_string(p.r) + "행 " +
                       std::to_string(p.c) + "열 (표는 " + std::to_string(l.rows) + "행 × " +
                       std::to_string(l.cols) + "열).");
  return l;
}

}  // namespace

std::vector<GridEntry> Table::iter_grid() const {
  // layout has checked that each span lies inside the grid, so the indexes below stay within
  // owner. Places are numbered row by row: in a table of 2 columns, row 1 column 1 is 1 * 2 + 1 =
  // 3.
  const Layout l = layout(*this);
  // Where spans overlap, the cell first in document order keeps the place.
  std::vector<int> owner(static_cast<std::size_t>(l.rows * l.cols), -1);
  for (std::size_t i = 0; i < l.cells.size(); ++i) {
    const Placed& p = l.cells[i];
    for (long long r = p.r; r < p.r + p.rs; ++r)
      for (long long c = p.c; c < p.c + p.cs; ++c) {
        int& o = owner[static_cast<std::size_t>(r * l.cols + c)];
        if (o < 0) o = static_cast<int>(i);
      }
  }
  std::vector<GridEntry> out;
  out.reserve(owner.size());
  for (long long r = 0; r < l.rows; ++r)
    for (long long c = 0; c < l.cols; ++c) {
      int o = owner[static_cast<std::size_t>(r * l.cols + c)];
      // A place no cell covers gives no entry, so the result can be shorter than rows times
      // columns.
      if (o < 0) continue;
      const Placed& p = l.cells[static_cast<std::size_t>(o)];
      // Carries both the cell's own address and the place walked. A cell at row 0, column 0 with
      // column span 2 yields two entries, for columns 0 and 1, both with address 0, 0.
      out.push_back(GridEntry{p.cell, p.r, p.c, r, c});
    }
  return out;
}

// Taking the first match in document order is what makes the owner agree with iter_grid. The
// layout is rebuilt on each call, so iter_grid suits a walk over the whole table better.
Cell Table::cell(long long row, long long col) const {
  // The same owner as the grid walk gives, without building the grid.
  for (const Placed& p : layout(*this).cells)
    if (row >= p.r && row - p.r < p.rs && col >= p.c && col - p.c < p.cs) return p.cell;
  throw ValueError("표에 " + std::to_string(row) + "행 " + std::to_string(col) +
                   "열 칸이 없습니다.");
}

void Table::mark_dirty() const { mark_node_dirty(el_); }

// The table must belong to a document part: rec_of gives nullptr otherwise, and the Section
// methods dereference that pointer.
Section Table::section() const { return Section(rec_of(el_)); }

// ---- Section -----------------------------------------------------------------
const std::string& Section::part_name() const { return rec_->name; }
xmlNode* Section::root() const { return xmlDocGetRootElement(rec_->xml.get()); }
xmlDoc* Section::xml_doc() const { return rec_->xml.get(); }

std::vector<Table> Section::tables() const {
  // A table written straight into the section, outside any paragraph (as
  // packages written by hand may have it), stands where it is.
  std::vector<Table> out;
  // Tables come in document order, from the section itself and from its direct paragraphs. Those
  // nested in cells are left to Cell::tables.
  for (xmlNode* c : xml::children(root())) {
    if (xml::is_hp(c, "tbl")) out.emplace_back(c);
    else if (xml::is_hp(c, "p"))
      for (const Table& t : Paragraph(c).tables()) out.push_back(t);
  }
  return out;
}

std::vector<Paragraph> Section::paragraphs() const {
  std::vector<Paragraph> out;
  // Paragraphs inside table cells are not direct children of the root and so are not listed.
  for (xmlNode* p : xml::children(root(), HP_NS, "p")) out.emplace_back(p);
  return out;
}

// Sets the same flag as mark_node_dirty, which reaches it from a node instead.
void Section::mark_dirty() const { rec_->dirty = true; }
bool Section::dirty() const { return rec_->dirty; }

}  // namespace zl::hwpx

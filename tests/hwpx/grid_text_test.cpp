/*
 * Reads tables and text from small sections built as XML strings. A table's grid is worked out
 * from each cell's address and span, bounded by the declared counts or, where these are unusable,
 * by how far the cells reach; grids that are too large or contradict themselves are refused when
 * they are walked. Cell text is put together from paragraphs, and theirs from runs, where inline
 * marks turn into characters and nested tables are left out.
 */
#include <gtest/gtest.h>

#include "lib/base/errors.h"
#include "lib/hwpx/hwpx.h"
#include "tests/hwpx/pkg.h"

namespace {

using namespace zl::hwpx;
using namespace hwpx_test;

Document one_table(const std::string& tbl) { return open_sections({section(para(tbl))}); }

TEST(HwpxGrid, MergedCellCoversEveryPositionWithOneIdentity) {
  // A B B
  // A C D      A spans 2 rows, B spans 2 columns.
  Document d = one_table(table(R"(rowCnt="2" colCnt="3")",
                               {cell(0, 0, "A", 2, 1) + cell(0, 1, "B", 1, 2),
                                cell(1, 1, "C") + cell(1, 2, "D")}));
  Table t = d.tables()[0];
  // The grid goes row by row and has an entry for each covered position, so four cells give six
  // entries here.
  auto g = t.iter_grid();
  ASSERT_EQ(g.size(), 6u);
  std::vector<std::string> texts;
  for (const auto& e : g) texts.push_back(e.cell.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "B", "A", "C", "D"}));
  EXPECT_EQ(g[3].cell, g[0].cell);
  EXPECT_EQ(g[3].row, 1);
  // Entry 3 is position (1,0), which A covers from its anchor at (0,0). Entry 2 is (0,2), covered
  // by B from column 1.
  EXPECT_EQ(g[3].anchor_row, 0);
  EXPECT_EQ(g[2].anchor_col, 1);
  EXPECT_EQ(t.cell(1, 0), g[0].cell);
  // Rows count from 0, so row 2 lies outside a table of two rows.
  EXPECT_THROW(t.cell(2, 0), zl::ValueError);
}

TEST(HwpxGrid, CountsWithoutDeclarationsAndUncoveredPositions) {
  // No colCnt: the widest reach of the cells (address plus span), not the
  // first row's cell count (1 here).
  Document d = one_table(table(R"(rowCnt="2")", {cell(0, 0, "wide", 1, 3), cell(1, 0, "a") + cell(1, 2, "c")}));
  Table t = d.tables()[0];
  // The cell "wide" starts at column 0 and spans 3, so it reaches column 3, the same as "c" at
  // column 2 with a span of 1.
  EXPECT_EQ(t.column_count(), 3);
  EXPECT_EQ(t.row_count(), 2);
  auto g = t.iter_grid();
  // (1,1) is covered by no cell: not reported.
  ASSERT_EQ(g.size(), 5u);
  // The entries of the second row are (1,0) and (1,2). Code that walks the grid must use the
  // entry's own row and col, as its index does not give the position once there is a gap.
  EXPECT_EQ(g[3].col, 0);
  EXPECT_EQ(g[4].col, 2);

  // Counts that are not made of digits count as missing.
  Document e = one_table(table(R"(rowCnt="x" colCnt="")", {cell(0, 0, "a") + cell(0, 1, "b", 2, 1)}));
  // Cell b starts in row 0 and spans two rows, giving 2 rows; it sits in column 1, giving 2
  // columns.
  EXPECT_EQ(e.tables()[0].row_count(), 2);
  EXPECT_EQ(e.tables()[0].column_count(), 2);
}

TEST(HwpxGrid, AbsurdGridsAreRefused) {
  struct Case {
    const char* what;
    std::string tbl;
  };
  // The first case has 501 x 500 = 250500 positions. The reaching span starts at row 1 and covers
  // 2 rows, so it would need 3 where 2 are declared. In the last case the column count comes from
  // the span itself, so the limit has to hold for derived counts as well.
  const std::vector<Case> cases = {
      {"over 250000 positions", table(R"(rowCnt="501" colCnt="500")", {cell(0, 0, "a")})},
      {"a huge declared row count", table(R"(rowCnt="99999999999" colCnt="1")", {cell(0, 0, "a")})},
      {"a span reaching outside", table(R"(rowCnt="2" colCnt="2")", {cell(1, 1, "a", 2, 1)})},
      {"an address outside", table(R"(rowCnt="1" colCnt="1")", {cell(0, 3, "a")})},
      {"a span of no integer",
       table(R"(rowCnt="1" colCnt="1")",
             {R"(<hp:tc><hp:cellAddr colAddr="0" rowAddr="0"/><hp:cellSpan colSpan="1.5" rowSpan="1"/></hp:tc>)"})},
      {"a span of 0", table(R"(rowCnt="1" colCnt="1")", {cell(0, 0, "a", 1, 0)})},
      {"no colCnt and an enormous span", table(R"(rowCnt="1")", {cell(0, 0, "a", 1, 9000000)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d = one_table(c.tbl);
    // Opening the document and listing its tables must still work; the refusal comes only from
    // walking the grid.
    EXPECT_THROW(d.tables()[0].iter_grid(), zl::ValueError);
  }
  // Exactly 250000 positions is accepted.
  Document ok = one_table(table(R"(rowCnt="500" colCnt="500")", {cell(0, 0, "a")}));
  // 500 x 500 positions but a single cell, hence one entry: the limit counts positions, not cells.
  EXPECT_EQ(ok.tables()[0].iter_grid().size(), 1u);
  // The message is Korean.
  try {
    one_table(cases[2].tbl).tables()[0].iter_grid();
  } catch (const zl::ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("표"), std::string::npos);
  }
}

// The nested table stands in a run of the holding cell's paragraph. It is reached through that
// cell only, and its cells name it as their table, not the outer one.
TEST(HwpxGrid, NestedTablesBelongToTheirCell) {
  std::string inner = table(R"(rowCnt="1" colCnt="2")", {cell(0, 0, "n1") + cell(0, 1, "n2")});
  // The holding cell's paragraph anchors the nested table in its run.
  std::string holder = R"(<hp:tc><hp:subList>)" + para("<hp:t>outer</hp:t>" + inner) +
                       R"(</hp:subList><hp:cellAddr colAddr="0" rowAddr="0"/></hp:tc>)";
  std::string second = table(R"(rowCnt="1" colCnt="1")", {cell(0, 0, "second")});
  Document d = open_sections({section(para(table(R"(rowCnt="1" colCnt="2")", {holder + cell(0, 1, "b")})) +
                                      para(second))});
  auto top = d.tables();
  ASSERT_EQ(top.size(), 2u);  // nested tables are not top-level
  Cell h = top[0].cell(0, 0);
  ASSERT_EQ(h.tables().size(), 1u);
  Table n = h.tables()[0];
  EXPECT_EQ(n.cell(0, 1).text(), "n2");
  EXPECT_EQ(n.cell(0, 1).table(), n);
  EXPECT_EQ(h.table(), top[0]);
  // The holding cell's text leaves the nested table out.
  EXPECT_EQ(h.text(), "outer");
  // A cell lists only the tables inside itself, so the one nested in the first table does not show
  // up here.
  EXPECT_TRUE(top[1].cell(0, 0).tables().empty());
}

TEST(HwpxText, InlineMarksAreRenderedAsCharacters) {
  Document d = open_sections({section(
      para("<hp:t>A<hp:tab width=\"100\"/>B<hp:lineBreak/>C<hp:nbSpace/>D<hp:fwSpace/>E<hp:hyphen/>F"
           "<hp:markpenBegin color=\"#FF0000\"/>G<hp:markpenEnd/></hp:t><hp:tab/><hp:t>H</hp:t>"
           "<hp:ctrl><hp:t>not text</hp:t></hp:ctrl>") +
      para("<hp:t>  </hp:t>") + para("<hp:t><![CDATA[<x>]]>&amp;&#x41;</hp:t>"))});
  auto ps = d.paragraphs();
  // The highlighter marks around G add nothing, a tab directly in the run counts like one inside
  // hp:t, and the hp:t within hp:ctrl is not read.
  EXPECT_EQ(ps[0].text(), "A\tB\nC\u00A0D\u3000E\u00ADFG\tH");
  // White-space-only texts are kept, not dropped as blanks.
  EXPECT_EQ(ps[1].text(), "  ");
  // CDATA and character references are resolved by the parser: &#x41; is "A", and <x> stays text.
  EXPECT_EQ(ps[2].text(), "<x>&A");
  // Two hp:t elements still belong to one run.
  EXPECT_EQ(ps[0].runs().size(), 1u);
  EXPECT_TRUE(ps[0].runs()[0].has_t());
}

TEST(HwpxText, CellTextJoinsParagraphsAndHasSizes) {
  std::string two = R"(<hp:tc><hp:subList>)" + para("<hp:t>AB</hp:t>") + para("<hp:t>CD</hp:t>") +
                    R"(</hp:subList><hp:cellAddr colAddr="0" rowAddr="0"/><hp:cellSz width="7000"/>)"
                    R"(<hp:cellMargin left="100" top="5"/></hp:tc>)";
  std::string bare = R"(<hp:tc><hp:cellAddr colAddr="1" rowAddr="0"/><hp:x><hp:t>lo</hp:t><hp:t>ose</hp:t></hp:x></hp:tc>)";
  std::string bad = R"(<hp:tc><hp:cellAddr colAddr="2" rowAddr="0"/><hp:cellSz width="12pt" height=" 30 "/></hp:tc>)";
  Document d = one_table(table(R"(rowCnt="1" colCnt="3")", {two + bare + bad}));
  Table t = d.tables()[0];
  Cell c = t.cell(0, 0);
  // Paragraphs of a cell are joined by a line feed, with none after the last.
  EXPECT_EQ(c.text(), "AB\nCD");
  EXPECT_EQ(c.paragraphs().size(), 2u);
  EXPECT_EQ(c.width(), 7000);
  EXPECT_EQ(c.height(), 0);  // absent
  auto m = c.margins();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->left, 100);
  // A missing margin side stays absent, unlike a missing height, which reads as 0.
  EXPECT_FALSE(m->right.has_value());
  EXPECT_EQ(t.cell(0, 1).text(), "loose");  // no paragraphs: every hp:t, no separator
  EXPECT_FALSE(t.cell(0, 1).margins());
  // Sizes are parsed when asked for: blanks around the digits are accepted, and the unreadable
  // width of the same cell does not get in the way of its height.
  EXPECT_EQ(t.cell(0, 2).height(), 30);
  EXPECT_THROW(t.cell(0, 2).width(), zl::ValueError);
}

}  // namespace

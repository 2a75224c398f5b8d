// The report builder: page set-up, the seven character styles and their
// fonts, paragraphs with their formats, tables with header row, margins and
// shading; checked on the saved file reopened through the HWPX library.
#include <gtest/gtest.h>

#include "lib/base/files.h"
#include "tests/compose/report.h"
#include "zelbrin/compose.h"

namespace {

using compose::_Doc;
using compose_test::Report;
namespace hx = zl::hwpx;
namespace xml = zl::hwpx::xml;

// Reopening the file makes the checks see what was really written, not the builder's state in
// memory. The name is fixed, so a second call with the same directory replaces the first file.
Report saved(const _Doc& b, const zl::fs::TempDir& dir) {
  auto p = dir.path() / "b.hwpx";
  b.d.save_to_path(p);
  return Report(p);
}

// Fractions are cut off, not rounded: 2 mm is about 566.9 units and gives 566. The factor matters
// too, since 170 * 7200 / 25.4 is 48188.98 and would be cut to 48188, one less than the 48189
// expected here.
TEST(ComposeBuilder, PageSetUpInTruncatedUnits) {
  EXPECT_EQ(compose::_hwp(210), 59527);
  EXPECT_EQ(compose::_hwp(170), 48189);
  EXPECT_EQ(compose::_hwp(2), 566);
  zl::fs::TempDir dir;
  Report r = saved(_Doc("보고서"), dir);
  auto pp = xml::descendants(r.doc.sections().at(0).root(), hx::HP_NS, "pagePr");
  ASSERT_EQ(pp.size(), 1u);
  // The page is 210 by 297 mm. Taking the two side margins of 5669 from 59527 leaves 48189, the
  // same as 170 mm, which is the width the table test expects its columns to fill.
  EXPECT_EQ(xml::attr(pp[0], "width"), "59527");
  EXPECT_EQ(xml::attr(pp[0], "height"), "84189");
  xmlNode* m = xml::first_child(pp[0], hx::HP_NS, "margin");
  for (auto [name, v] : std::vector<std::pair<const char*, const char*>>{
           {"left", "5669"}, {"right", "5669"}, {"top", "4251"}, {"bottom", "4251"}, {"header", "2834"},
           {"footer", "2834"}})
    EXPECT_EQ(xml::attr(m, name), v) << name;
}

TEST(ComposeBuilder, SevenStylesInTheFontPairOfTheStyleName) {
  struct Case {
    std::string style, body, heading;
  };
  // The empty name and an unknown one fall back to the fonts of "보고서" and are not refused.
  for (const Case& c : std::vector<Case>{{"보고서", "함초롬바탕", "함초롬돋움"},
                                         {"깔끔", "맑은 고딕", "맑은 고딕"},
                                         {"", "함초롬바탕", "함초롬돋움"},
                                         {"화려함", "함초롬바탕", "함초롬돋움"}}) {
    SCOPED_TRACE(c.style);
    zl::fs::TempDir dir;
    _Doc b(c.style);
    // The loop below runs over this map, so a missing style would go unnoticed without the count.
    ASSERT_EQ(b.cs.size(), 7u);
    Report r = saved(b, dir);
    for (const auto& [key, id] : b.cs) {
      auto st = r.char_style(id);
      EXPECT_EQ(st.key, key);  // bold and size as the table says
      // Table header cells take the heading font along with the title and the two heading levels;
      // the remaining styles take the body font.
      const bool heading = key == "title" || key == "h2" || key == "h3" || key == "cellh";
      EXPECT_EQ(st.font, heading ? c.heading : c.body) << key;
    }
  }
}

TEST(ComposeBuilder, FirstParagraphIsReusedAndFormatsAreCompleted) {
  zl::fs::TempDir dir;
  _Doc b("보고서");
  // The values in braces are optional. The first is the alignment, the second the indent in
  // millimetres, the fourth the space after in points and the fifth the line spacing. What is left
  // out is filled in, as the second paragraph shows with JUSTIFY and an indent of 0.
  hx::Paragraph first = b.para("제목", "title", {"CENTER", std::nullopt, std::nullopt, 12.0, std::nullopt});
  hx::Paragraph second = b.para("본문", "body", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 160.0});
  hx::Paragraph third = b.para("들여", "bold", {std::nullopt, 10.0, std::nullopt, std::nullopt, std::nullopt});
  // The first call fills the paragraph the new document already has, and later calls append. If it
  // appended as well, the report would open with an empty line.
  EXPECT_EQ(b.d.paragraphs().front(), first);
  EXPECT_EQ(b.d.paragraphs().back(), third);
  EXPECT_NE(first, second);
  Report r = saved(b, dir);
  EXPECT_EQ(r.outline(), (std::vector<std::string>{"title:제목", "body:본문", "bold:들여"}));
  auto ps = r.doc.paragraphs();
  auto f0 = r.format_of(ps[0]), f1 = r.format_of(ps[1]), f2 = r.format_of(ps[2]);
  EXPECT_EQ(f0.align, "CENTER");
  EXPECT_NEAR(f0.indent_mm, 0, 0.01);
  EXPECT_NEAR(f0.after_pt, 12, 0.01);
  EXPECT_EQ(f1.align, "JUSTIFY");
  EXPECT_NEAR(f1.indent_mm, 0, 0.01);
  EXPECT_EQ(f1.line_spacing, 160);
  EXPECT_EQ(f2.align, "JUSTIFY");
  EXPECT_NEAR(f2.indent_mm, 10, 0.01);
  // The reused paragraph keeps its own runs (the section set-up) before the text.
  EXPECT_GE(ps[0].runs().size(), 2u);
  // The section's set-up sits inside this paragraph, so replacing its content instead of adding to
  // it would lose the page size and margins.
  EXPECT_FALSE(xml::descendants(ps[0].element(), hx::HP_NS, "secPr").empty());
}

TEST(ComposeBuilder, TableFirstKeepsTheEmptyLineAndAParagraphFollowsItsTrailingLine) {
  zl::fs::TempDir dir;
  _Doc b("깔끔");
  // The second row is short on purpose: it is filled up with empty cells to the three columns of
  // the first.
  b.table({{"머리 1", "머리 2", "머리 3"}, {"값"}});
  b.para("다음", "body");
  Report r = saved(b, dir);
  // "?:" is the document's own first paragraph, left empty and without one of the seven styles
  // because a table came first. The "body:" after the table is the line that follows it, and the
  // next paragraph goes below that line and does not fill it.
  EXPECT_EQ(r.outline(), (std::vector<std::string>{"?:", "table 2x3", "body:", "body:다음"}));

  hx::Table t = r.doc.tables().at(0);
  EXPECT_EQ(Report::texts(t),
            (std::vector<std::vector<std::string>>{{"머리 1", "머리 2", "머리 3"}, {"값", "", ""}}));
  long long width = 0;
  for (long long c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    width += t.cell(0, c).width();
    auto head = r.style_of(t.cell(0, c).paragraphs()[0].runs()[0]);
    EXPECT_EQ(head.key, "cellh");
    EXPECT_EQ(head.font, "맑은 고딕");
    EXPECT_EQ(r.fill_of(t.cell(0, c)), "#E8EEF4");
    EXPECT_EQ(r.style_of(t.cell(1, c).paragraphs()[0].runs()[0]).key, "cell");
    EXPECT_NE(r.fill_of(t.cell(1, c)), "#E8EEF4");
    for (long long row = 0; row < 2; ++row) {
      auto m = t.cell(row, c).margins();
      ASSERT_TRUE(m);
      // The cell margins are 2 mm at the sides and 1 mm above and below, cut off like the page
      // sizes.
      EXPECT_EQ(m->left, 566);
      EXPECT_EQ(m->right, 566);
      EXPECT_EQ(m->top, 283);
      EXPECT_EQ(m->bottom, 283);
    }
  }
  // The columns together fill the text width exactly: three times 16063 is 48189.
  EXPECT_EQ(width, 48189);
}

TEST(ComposeBuilder, OneCellTableAndCellTextsUnchanged) {
  zl::fs::TempDir dir;
  _Doc b("보고서");
  b.para("앞", "body");
  // The only row of a table is its header, so this cell must get the shading and the header style.
  b.table({{"  **유일**  "}});
  // Here the header is the short row, so the column count comes from the widest row and not from
  // the first. Bold marks and outer spaces stay, because the builder takes cell texts as they are.
  b.table({{"머리"}, {"**굵게** 그대로", " 공백 "}});
  Report r = saved(b, dir);
  EXPECT_EQ(r.outline(), (std::vector<std::string>{"body:앞", "table 1x1", "body:", "table 2x2", "body:"}));
  auto ts = r.doc.tables();
  EXPECT_EQ(Report::texts(ts[0]), (std::vector<std::vector<std::string>>{{"  **유일**  "}}));
  EXPECT_EQ(r.fill_of(ts[0].cell(0, 0)), "#E8EEF4");
  EXPECT_EQ(r.style_of(ts[0].cell(0, 0).paragraphs()[0].runs()[0]).key, "cellh");
  EXPECT_EQ(Report::texts(ts[1]),
            (std::vector<std::vector<std::string>>{{"머리", ""}, {"**굵게** 그대로", " 공백 "}}));
}

}  // namespace

/*
 * Each test feeds Markdown to compose() and compares the reopened report, or the error, with a
 * table of expected results. The Compose fixture gives each test a temporary directory, and its
 * make() composes and reopens in one step. File names matter: reports compared with each other get
 * names of their own, while loops over cases write to the same one again. The tests of the limits
 * call compose() directly, since they expect an exception and no file, and the splitting of a
 * table line is checked without any file.
 */
#include <chrono>
// The Markdown composer: lines of the dialect -> the paragraphs, styles,
// formats and tables of the saved report (reopened through the HWPX
// library); the two refusals, which leave no file behind; documents the
// package guard accepts.
#include <gtest/gtest.h>

#include <set>

#include "fill/integrity.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/zip/zip.h"
#include "tests/compose/report.h"
#include "zelbrin/compose.h"

namespace {

using compose_test::Report;
namespace hx = zl::hwpx;
namespace xml = zl::hwpx::xml;
using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// A new fixture object, and so a new directory, is made for each test, which keeps files of one
// test out of the others.
class Compose : public ::testing::Test {
 protected:
  std::filesystem::path out(const std::string& name = "r.hwpx") { return dir_.path() / name; }
  Report make(const std::string& md, const std::string& style = "보고서", const std::string& name = "r.hwpx") {
    auto p = out(name);
    // The path returned must be the one passed in. This is an EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    EXPECT_EQ(compose::compose(md, p, style), p);
    return Report(p);
  }

 private:
  zl::fs::TempDir dir_;
};

// One line of Markdown -> the document's first paragraph.
TEST_F(Compose, EachKindOfLine) {
  // Here key is the character style and text is the paragraph after the marks are handled; the
  // three lengths are the expected left indent and the space before and after.
  struct Case {
    std::string md, key, text, align;
    double indent_mm, before_pt, after_pt;
  };
  // Two leading white-space characters make one level, and the indent is 4 mm plus 6 per level:
  // three spaces are level 1 and give 10 mm, six or more stay at level 3 with 22 mm. A tab counts
  // as one character, so "\t- 탭" remains on level 0. A marker needs a space and some text after
  // it. A line that starts and ends with "**" is bold as a whole and loses only the outer marks,
  // which is why "앞** 과 **뒤" keeps its inner ones.
  const std::vector<Case> cases = {
      {"# 제목", "title", "제목", "CENTER", 0, 0, 12},
      {"   #   제목 ", "title", "제목", "CENTER", 0, 0, 12},
      {"## 큰 항목", "h2", "큰 항목", "JUSTIFY", 0, 10, 4},
      {"### 작은 항목", "h3", "작은 항목", "JUSTIFY", 0, 6, 2},
      {"## **굵은 항목**", "h2", "**굵은 항목**", "JUSTIFY", 0, 10, 4},
      {"#", "body", "#", "JUSTIFY", 0, 0, 0},
      {"#   ", "body", "#", "JUSTIFY", 0, 0, 0},
      {"#### 넷", "body", "#### 넷", "JUSTIFY", 0, 0, 0},
      {"#제목", "body", "#제목", "JUSTIFY", 0, 0, 0},
      {"- 글머리", "body", "□ 글머리", "JUSTIFY", 4, 0, 0},
      {" - 한 칸", "body", "□ 한 칸", "JUSTIFY", 4, 0, 0},
      {"* 별표", "body", "□ 별표", "JUSTIFY", 4, 0, 0},
      {"  - 둘째", "body", "○ 둘째", "JUSTIFY", 10, 0, 0},
      {"   * 셋 칸", "body", "○ 셋 칸", "JUSTIFY", 10, 0, 0},
      {"    - 셋째", "body", "- 셋째", "JUSTIFY", 16, 0, 0},
      {"      - 넷째", "body", "· 넷째", "JUSTIFY", 22, 0, 0},
      {"        - 더 깊이", "body", "· 더 깊이", "JUSTIFY", 22, 0, 0},
      {"\t- 탭", "body", "□ 탭", "JUSTIFY", 4, 0, 0},
      {"-\t탭 뒤", "body", "□ 탭 뒤", "JUSTIFY", 4, 0, 0},
      {"- **전부 굵게**", "bold", "□ 전부 굵게", "JUSTIFY", 4, 0, 0},
      {"- 일부 **굵게** 글", "body", "□ 일부 굵게 글", "JUSTIFY", 4, 0, 0},
      {"- *기울임* 글", "body", "□ *기울임* 글", "JUSTIFY", 4, 0, 0},
      {"- **앞** 과 **뒤**", "bold", "□ 앞** 과 **뒤", "JUSTIFY", 4, 0, 0},
      {"-글", "body", "-글", "JUSTIFY", 0, 0, 0},
      {"-", "body", "-", "JUSTIFY", 0, 0, 0},
      {"- ", "body", "-", "JUSTIFY", 0, 0, 0},
      {"*", "body", "*", "JUSTIFY", 0, 0, 0},
      {"1. 첫째", "body", "1. 첫째", "JUSTIFY", 4, 0, 0},
      {"2) 둘째", "body", "2) 둘째", "JUSTIFY", 4, 0, 0},
      {"  3. 안쪽", "body", "3. 안쪽", "JUSTIFY", 10, 0, 0},
      {"12. 열둘 **굵게**", "body", "12. 열둘 굵게", "JUSTIFY", 4, 0, 0},
      {"**1. 굵은 번호**", "bold", "1. 굵은 번호", "JUSTIFY", 0, 0, 0},
      {"١. 아랍 숫자", "body", "١. 아랍 숫자", "JUSTIFY", 4, 0, 0},
      {"３. 전각 숫자", "body", "３. 전각 숫자", "JUSTIFY", 4, 0, 0},
      {"3.14 원주율", "body", "3.14 원주율", "JUSTIFY", 0, 0, 0},
      {"1.", "body", "1.", "JUSTIFY", 0, 0, 0},
      {"**굵은 줄**", "bold", "굵은 줄", "JUSTIFY", 0, 0, 0},
      {"**앞** 가운데 **뒤**", "bold", "앞** 가운데 **뒤", "JUSTIFY", 0, 0, 0},
      {"보통 **굵게** 글", "body", "보통 굵게 글", "JUSTIFY", 0, 0, 0},
      {"*기울임*", "body", "*기울임*", "JUSTIFY", 0, 0, 0},
      {"***세 개***", "bold", "세 개", "JUSTIFY", 0, 0, 0},
      {"```", "body", "```", "JUSTIFY", 0, 0, 0},
      {"> 인용", "body", "> 인용", "JUSTIFY", 0, 0, 0},
      {"[링크](https://example.org/a_b)", "body", "[링크](https://example.org/a_b)", "JUSTIFY", 0, 0, 0},
      {"a\rb", "body", "a\rb", "JUSTIFY", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.md);
    Report r = make(c.md);
    auto ps = r.doc.paragraphs();
    // One line must give exactly one paragraph; this also guards the use of ps[0] below.
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(r.style_of(ps[0]).key, c.key);
    EXPECT_EQ(ps[0].text(), c.text);
    auto f = r.format_of(ps[0]);
    EXPECT_EQ(f.align, c.align);
    EXPECT_NEAR(f.indent_mm, c.indent_mm, 0.01);
    EXPECT_NEAR(f.before_pt, c.before_pt, 0.01);
    EXPECT_NEAR(f.after_pt, c.after_pt, 0.01);
    EXPECT_EQ(f.line_spacing, 160);  // items and paragraphs set it; headings keep the plain 160
  }
}

// Several lines -> the body in order ("key:text", "table RxC") and the
// tables' cells.
TEST_F(Compose, DocumentsInLineOrder) {
  // tables holds the expected cells of each table in document order, with short rows already
  // filled up.
  struct Case {
    std::string name, md;
    Lines outline;
    std::vector<Rows> tables;
  };
  // Each table is followed by an empty "body:" line, and "?:" appears when no text has filled the
  // first paragraph. Rows whose cells hold only dashes, colons or nothing are dropped wherever
  // they stand: the five lines of "dash and empty rows dropped" leave a 2x2 table, and "separator
  // only" leaves no table at all. An empty cell between filled ones stays, so "| **굵게** | a||b |"
  // has four columns.
  const std::vector<Case> cases = {
      {"empty", "", {"?:"}, {}},
      {"blank lines", "\n  \n\t\n", {"?:"}, {}},
      {"heading first", "# 보고서 제목\n\n본문 문단\n## 1. 개요\n- 항목",
       {"title:보고서 제목", "body:본문 문단", "h2:1. 개요", "body:□ 항목"}, {}},
      {"final line feed", "가\n", {"body:가"}, {}},
      {"table with separator", "| 이름 | 나이 |\n|---|:-:|\n| 가 | 1 |\n| 나 |",
       {"?:", "table 3x2", "body:"}, {{{"이름", "나이"}, {"가", "1"}, {"나", ""}}}},
      {"table without separator", "앞\n|a|b|\n|c|d|", {"body:앞", "table 2x2", "body:"},
       {{{"a", "b"}, {"c", "d"}}}},
      {"separator only", "|---|---|\n| :-: |", {"?:"}, {}},
      {"dash and empty rows dropped", "|a|b|\n| - | : |\n||  |\n|c|d|\n|---|---|", {"?:", "table 2x2", "body:"},
       {{{"a", "b"}, {"c", "d"}}}},
      {"indented table lines, padding", "  | 가 | 나 | 다 |\n\t|라|\n |마|바|", {"?:", "table 3x3", "body:"},
       {{{"가", "나", "다"}, {"라", "", ""}, {"마", "바", ""}}}},
      {"inner bars and marks", "| **굵게** | a||b |", {"?:", "table 1x4", "body:"},
       {{{"**굵게**", "a", "", "b"}}}},
      {"no bars at the end", "| a | b\n| c", {"?:", "table 2x2", "body:"}, {{{"a", "b"}, {"c", ""}}}},
      {"line after a table", "|a|\n- 다음", {"?:", "table 1x1", "body:", "body:□ 다음"}, {{{"a"}}}},
      {"blank line parts tables", "|a|\n\n|b|", {"?:", "table 1x1", "body:", "table 1x1", "body:"},
       {{{"a"}}, {{"b"}}}},
      {"plain line parts tables", "|a|\n사이\n|b|",
       {"?:", "table 1x1", "body:", "body:사이", "table 1x1", "body:"}, {{{"a"}}, {{"b"}}}},
      {"table last then heading", "# 제목\n|a|b|\n## 끝", {"title:제목", "table 1x2", "body:", "h2:끝"},
       {{{"a", "b"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report r = make(c.md);
    EXPECT_EQ(r.outline(), c.outline);
    auto ts = r.doc.tables();
    // The loop indexes the expected tables by the same number, so a wrong count has to stop the
    // test here.
    ASSERT_EQ(ts.size(), c.tables.size());
    for (std::size_t i = 0; i < ts.size(); ++i) {
      EXPECT_EQ(Report::texts(ts[i]), c.tables[i]);
      // The header look is checked over the full width, so cells added to fill a short first row
      // are covered too.
      for (long long col = 0; col < ts[i].column_count(); ++col) {
        EXPECT_EQ(r.style_of(ts[i].cell(0, col).paragraphs()[0].runs()[0]).key, "cellh");
        EXPECT_EQ(r.fill_of(ts[i].cell(0, col)), "#E8EEF4");
      }
    }
  }
}

TEST_F(Compose, LineEndsAndTrailingWhiteSpaceChangeNothing) {
  const std::string lf = "# 제목\n- 가\n  - 나\n|a|b|\n|---|---|\n|c|d|\n끝\n";
  // This is the same text with CRLF line ends and with spaces or tabs after several lines, among
  // them a table line.
  const std::string crlf = "# 제목 \r\n- 가\t\r\n  - 나\r\n|a|b|  \r\n|---|---|\r\n|c|d|\r\n끝   \r\n";
  Report a = make(lf, "보고서", "lf.hwpx");
  Report b = make(crlf, "보고서", "crlf.hwpx");
  // The XML is compared as a whole, ids included, so composing must give the same ids each time;
  // random ones would fail here.
  EXPECT_EQ(xml::serialize(a.doc.sections()[0].xml_doc()), xml::serialize(b.doc.sections()[0].xml_doc()));
  EXPECT_EQ(a.doc.header_xml(), b.doc.header_xml());
}

TEST_F(Compose, StyleNamePicksOnlyTheFonts) {
  const std::string md = "# 제목\n본문\n|머리|\n|칸|";
  Report plain = make(md, "보고서", "a.hwpx");
  Report other = make(md, "없는 서식", "b.hwpx");
  Report clean = make(md, "깔끔", "c.hwpx");
  // An unknown style name must give the same header as "보고서". The report in "깔끔" is compared by
  // outline and fonts instead, because its header has other fonts in it.
  EXPECT_EQ(plain.doc.header_xml(), other.doc.header_xml());
  EXPECT_EQ(plain.outline(), clean.outline());
  auto ps = clean.doc.paragraphs();
  EXPECT_EQ(clean.style_of(ps[0]).font, "맑은 고딕");
  EXPECT_EQ(clean.style_of(ps[1]).font, "맑은 고딕");
  EXPECT_EQ(plain.style_of(plain.doc.paragraphs()[0]).font, "함초롬돋움");
  EXPECT_EQ(plain.style_of(plain.doc.paragraphs()[1]).font, "함초롬바탕");
}

TEST_F(Compose, TextLimitCountsCharactersAndRefusesBeforeWriting) {
  // 300,000 Hangul syllables are 900,000 bytes: the limit is on characters.
  std::string at_limit;
  // This builds the longest text accepted, as one single line.
  for (std::size_t i = 0; i < compose::MAX_CHARS; ++i) at_limit += "가";
  Report r = make(at_limit);
  EXPECT_EQ(zl::text::length(r.doc.paragraphs()[0].text()), compose::MAX_CHARS);

  // The accepted report already lies under the default name, so the refused one needs a name of
  // its own for the check that no file exists.
  auto p = out("too_long.hwpx");
  try {
    // One more character, a single byte, takes the text over the limit.
    compose::compose(at_limit + "a", p);
    FAIL() << "no refusal";
  } catch (const zl::ValueError& e) {
    // The wording is compared in full, so a change of the limit has to be carried into the message
    // and into this test.
    EXPECT_STREQ(e.what(), "글이 너무 깁니다 (최대 300,000자). 나눠서 만들어 주세요.");
  }
  EXPECT_FALSE(zl::fs::lexists(p));
}

// Each cell holds its row and column, counted from 0, so a shifted or lost cell shows up. Two rows
// of two columns give "|0-0|0-1|", the separator, then "|1-0|1-1|".
std::string table_md(std::size_t rows, std::size_t cols) {
  std::string s;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) s += "|" + std::to_string(r) + "-" + std::to_string(c);
    s += "|\n";
    if (r == 0) s += "|---|\n";  // separator rows are no rows
  }
  return s;
}

TEST_F(Compose, TableLimits) {
  struct Case {
    std::size_t rows, cols;
    bool ok;
  };
  // The two limits are tried on both sides. 100x30 is exactly 3000 cells and passes, while 101x30
  // is 3030 and fails. 60x50 also has 3000 cells but too many columns, and 2x31 has only 62 cells,
  // so these two can fail only by the column limit.
  for (const Case& c : std::vector<Case>{{1, 30, true}, {2, 31, false}, {100, 30, true}, {101, 30, false},
                                         {3000, 1, true}, {3001, 1, false}, {60, 50, false}}) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    // Text and a fitting table come first: the refusal drops them too.
    const std::string md = "# 앞선 제목\n본문\n|a|b|\n\n" + table_md(c.rows, c.cols) + "뒤";
    auto p = out("t.hwpx");
    if (c.ok) {
      compose::compose(md, p);
      Report r(p);
      // The small table in front comes first, so the one under test is at index 1.
      ASSERT_EQ(r.doc.tables().size(), 2u);
      hx::Table t = r.doc.tables()[1];
      EXPECT_EQ(t.row_count(), static_cast<long long>(c.rows));
      EXPECT_EQ(t.column_count(), static_cast<long long>(c.cols));
      // The last cell shows that neither the final row nor the final column was cut off.
      EXPECT_EQ(t.cell(c.rows - 1, c.cols - 1).text(),
                std::to_string(c.rows - 1) + "-" + std::to_string(c.cols - 1));
      // The cases share one file name. Without this, a refused case after an accepted one would
      // find the earlier file and fail its check.
      std::filesystem::remove(p);
    } else {
      try {
        compose::compose(md, p);
        FAIL() << "no refusal";
      } catch (const zl::ValueError& e) {
        EXPECT_STREQ(e.what(), "표가 너무 큽니다 (열 30개, 칸 3000개까지). 표를 나눠 주세요.");
      }
      EXPECT_FALSE(zl::fs::lexists(p));
    }
  }
}

// Large reports stay inside what the package guard lets the program open
// again: body ids never repeat, so even the most repetitive text does not
// compress past the guard's ratio. Each shape is made large enough for its
// section to come under the ratio rule; the ratio per unit of text does not
// grow with the length (deflate looks back only 32 KiB).
TEST_F(Compose, LargeReportsPassThePackageGuard) {
  std::string empty_cells;  // one character of Markdown per cell
  // A row is "a" and 30 bars. The last bar closes the row, which leaves 29 separators and thus 30
  // cells, and 100 such rows reach the limit of 3000 cells. The "a" is needed because a row of
  // empty cells alone would be dropped.
  for (int r = 0; r < 100; ++r) empty_cells += "|a" + std::string(30, '|') + "\n";
  struct Case {
    std::string name, unit;
    std::size_t budget;  // bytes of Markdown
  };
  // The budgets stay below the text limit, since a text never has more characters than bytes. A
  // third of the limit is 100,000 bytes, or 25,000 paragraphs of "가" at four bytes each. A tenth
  // is 30,000 bytes, which holds nine of the 3301-byte tables of empty cells.
  const std::vector<Case> cases = {
      {"short paragraphs", "가\n", compose::MAX_CHARS / 3},
      {"bullets", "- 가\n", compose::MAX_CHARS / 3},
      {"one-cell tables", "|가\n\n", compose::MAX_CHARS / 10},
      {"full tables", table_md(100, 30) + "\n", compose::MAX_CHARS / 10},
      {"empty cells", empty_cells + "\n", compose::MAX_CHARS / 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string md;
    while (md.size() + c.unit.size() <= c.budget) md += c.unit;
    auto p = out("big.hwpx");
    compose::compose(md, p);
    auto z = zl::zip::Reader::open(p);
    const zl::zip::Entry* sec = z.find("Contents/section0.xml");
    ASSERT_NE(sec, nullptr);
    // Below this size the ratio rule would not apply, and the check that follows would pass
    // without proving anything.
    EXPECT_GT(sec->size, integrity::RATIO_FLOOR);
    EXPECT_NO_THROW(integrity::check_zip(z));
    hx::Document d = hx::Document::open(p);
    for (const char* local : {"p", "tbl"}) {
      // The set is new for each element name, so a paragraph and a table may share an id. Elements
      // without an id all read as "?", so a second one of them fails as a repeat.
      std::set<std::string> seen;
      for (xmlNode* n : xml::descendants(d.sections()[0].root(), hx::HP_NS, local))
        ASSERT_TRUE(seen.insert(xml::attr_or(n, "id", "?")).second) << local << " id repeated";
    }
  }
}

// At most one bar is taken off each end, and the rest is split at the bars and trimmed, full-width
// spaces included. "|||" loses its outer bars, and the middle one parts two empty cells, while "|"
// and "||" both give one. A backslash does not protect a bar: it stays in the text and the bar
// still splits.
TEST(ComposeCells, SplitsOneTableLine) {
  struct Case {
    std::string line;
    Lines cells;
  };
  for (const Case& c : std::vector<Case>{{"| a | b |", {"a", "b"}},
                                         {"  |a|b  ", {"a", "b"}},
                                         {"|", {""}},
                                         {"||", {""}},
                                         {"|||", {"", ""}},
                                         {"| a \\| b |", {"a \\", "b"}},
                                         {"|　전각 공백　|", {"전각 공백"}}}) {
    EXPECT_EQ(compose::_cells(c.line), c.cells) << c.line;
  }
}

}  // namespace

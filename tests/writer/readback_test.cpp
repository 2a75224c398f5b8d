// Dates, allowed cells and read-back texts across sections and nested
// tables, the read-back value check, character sizes and the one-line fit.
#include <gtest/gtest.h>

#include "fill/cellmap/fit.h"
#include "fill/cellmap/writer.h"
#include "fixture.h"
#include "lib/base/errors.h"
#include "lib/zip/zip.h"

using namespace wtest;
using cellmap::SlotPlace;
using cellmap::Where;

namespace {

// The accepted rows fix the rules: one separator of '-', '.' or '/' used twice, a four-digit year,
// and one or two digits for month and day. Blanks pass around the whole value or after a
// separator, but not before one, so "2026-11- 5" reads and "2026 -11-01" does not. A closing dot
// goes with the dotted form alone. The calendar is checked too: 29 February reads in 2024 and is
// refused in 2025.
TEST(Dates, AcceptedAndRefusedSpellings) {
  struct Row {
    const char* value;
    int y, m, d;  // 0: refused
  };
  const Row rows[] = {
      {"2026-11-01", 2026, 11, 1},   {"2026.11.1", 2026, 11, 1},    {"2026/1/01", 2026, 1, 1},
      {"2026.11.01.", 2026, 11, 1},  {" 2026-11-01 ", 2026, 11, 1}, {"2026-11- 5", 2026, 11, 5},
      {"2024-02-29", 2024, 2, 29},   {"２０２６-11-01", 2026, 11, 1},
      {"2026-11-01.", 0, 0, 0},      {"26-11-01", 0, 0, 0},         {"2026년 11월 1일", 0, 0, 0},
      {"2026-02-30", 0, 0, 0},       {"2025-02-29", 0, 0, 0},       {"2026-13-01", 0, 0, 0},
      {"2026-00-10", 0, 0, 0},       {"2026-1-32", 0, 0, 0},        {"2026-11-001", 0, 0, 0},
      {"2026.11.01..", 0, 0, 0},     {"0000-01-01", 0, 0, 0},       {"2026 -11-01", 0, 0, 0},
      {"2026/11-01", 0, 0, 0},       {"", 0, 0, 0},                 {"2026-11-1x", 0, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    // A zero year marks a row that must be refused, so "0000-01-01" belongs to the refused rows as
    // well.
    if (r.y) {
      const auto d = cellmap::_parse_date(r.value);
      EXPECT_EQ(std::make_tuple(d.year, d.month, d.day), std::make_tuple(r.y, r.m, r.d));
    } else {
      try {
        cellmap::_parse_date(r.value);
        // Reached only when the parser returned instead of throwing; without it a wrongly accepted
        // spelling would pass unnoticed.
        ADD_FAILURE() << "read";
      } catch (const zl::ValueError& e) {
        // The whole message is compared, so the refused value must be quoted exactly as it was
        // given, inner blanks included.
        EXPECT_EQ(std::string(e.what()), std::string("날짜 형식이 아님: '") + r.value + "' (예: 2026-11-01)");
      }
    }
  }
}

// Sets the kind and no cell. That is enough here because verify_text gets the cell's text as an
// argument.
SlotPlace kind(const std::string& k) {
  SlotPlace w;
  w.kind = cellmap::kind_of(k);
  return w;
}

TEST(VerifyText, EachKindAsTheWriterLeavesIt) {
  auto unit = [](std::string k, std::string u) {
    SlotPlace w = kind(k);
    w.unit = u;
    return w;
  };
  // The two flags are assigned only when asked for, so otherwise the defaults of SlotPlace stand.
  auto check = [](std::vector<std::string> o, bool multi = false, bool suffix = false) {
    SlotPlace w = kind("check");
    w.options = texts(o);
    if (multi) w.multi = true;
    if (suffix) w.suffix = true;
    return w;
  };
  SlotPlace oparen = kind("oparen");
  // The blank inside the option is deliberate: the row text spells it "기타" and must still match.
  oparen.opt = "기 타";
  struct Row {
    SlotPlace w;
    std::string text, value;
    bool want;
  };
  // Blanks do not count when texts are compared, but units, parentheses and the spelling of dates
  // do. For check slots the mark must belong to the chosen option: in "■ 월전세 □ 전세" the value "전세"
  // is also the tail of the marked "월전세", yet its own box is empty, so the answer is false. With
  // suffix set, the mark follows its option instead. A multi value is split at commas with empty
  // parts ignored, although an option may itself contain a comma, as "가, 나" does.
  const Row rows[] = {
      {kind("put"), "성명 홍길동", "홍 길동", true},
      {kind("put"), "성명", "성명", true},  // containment: the label's own word passes
      {kind("put"), "", "x", false},
      {kind("colon"), "성명: 홍길동", "홍길동", true},
      {unit("unit", "원"), "1,000 원", "1,000", true},
      {unit("unit", "원"), "1,000", "1,000", false},
      {unit("unit", "@"), "hong@example.com", " hong@example.com ", true},
      {unit("bunit", "㎡"), "대지 [ 12 ㎡]", "12", true},
      {unit("iunit", "층"), "지상 3 층", "3", true},
      {unit("munit", "㎡"), "12 ㎡   ㎡", "12", true},
      {kind("tparen"), "(주택) 신청서", "주택", true},
      {kind("tparen"), "주택 신청서", "주택", false},
      {oparen, "□ 기타(공사)", "공사", true},
      {oparen, "□ 분류(공사)", "공사", false},  // the value stands in another option's parentheses
      {kind("date"), "2026 년 11 월 1 일", "2026.11.1.", true},
      {kind("date"), "2026년 11월 01일", "2026.11.1.", false},
      {check({"예", "아니오"}), "[√] 예 [ ] 아니오", "예", true},
      {check({"예", "아니오"}), "[√] 예 [ ] 아니오", "아니오", false},
      {check({"예", "아니오"}), "[ ] 예 [√] 아니오", "예", false},  // the mark stands by the other option
      {check({"예", "아니오"}, false, true), "예 ■ 아니오 □", "예", true},
      {check({"예", "아니오"}, false, true), "예 ■ 아니오 □", "아니오", false},
      {check({"월전세", "전세"}), "■ 월전세 □ 전세", "전세", false},
      {check({"월전세", "전세"}), "■ 월전세 □ 전세", "월전세", true},
      {check({"전세", "월전세"}, false, true), "전세 □ 월전세 ■", "전세", false},
      {check({"전세", "전세자금"}), "□ 전세 ■ 전세자금", "전세", false},
      {check({"월세", "전세"}), "□ 월세 ■ ·전세", "전세", true},
      {check({"월세", "전세"}, false, true), "월세, □ 전세 / ■", "전세", true},
      {check({"가", "나", "다"}, true), "■ 가 ■ 나 □ 다", "가, 나", true},
      {check({"가", "나", "다"}, true), "■ 가 □ 나 □ 다", "가, 나", false},
      {check({"가", "나"}, true), "■ 가 ■ 나", "가,,나", true},
      {check({"가, 나", "다"}, true), "■ 가, 나 □ 다", "가, 나", true},
      {kind("in"), "신청인 홍길동  (서명 또는 인)대리인 김철수", "홍길동\n대리인 김철수", true},
      {kind("in"), "신청인 홍길동  (서명 또는 인)", "홍길동\n대리인 김철수", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(cellmap::kind_name(r.w.kind)) + " | " + r.text + " | " + r.value);
    EXPECT_EQ(cellmap::verify_text(r.w, r.text, r.value), r.want);
  }
  // A value that is no real date throws instead of giving false, so a caller must be ready for
  // both outcomes.
  EXPECT_THROW(cellmap::verify_text(kind("date"), "2026년", "2026-02-30"), zl::ValueError);
}

// Section 0: table T with cells A and B, A holding a table with N1 and N2.
// Section 1: a table with C and D.
std::string two_sections_first() {
  // N2 starts with empty text, so whatever is read there later was put there by the writer.
  const std::string nested = table_xml({{CellSpec{tp("N1")}, CellSpec{tp("")}}});
  // The nested table sits in the same run as "A", between it and the paragraph "A2". That position
  // shows later in the order of the texts read back.
  return table_para(table_xml({{CellSpec{p(raw_run(t("A") + nested)) + tp("A2")},
                                CellSpec{p(raw_run(t("X" + TAB + "Y"))) + tp("CD")}}}));
}
std::string two_sections_second() {
  // C has a run without a text element, so writing to it has to work where no text exists yet.
  return table_para(table_xml({{CellSpec{p(raw_run(""))}, CellSpec{tp("D")}}}));
}

TEST(AllowedCells, TwoSectionsWithNestedTablesAfterSaveAndReopen) {
  Form f(skeleton_package(two_sections_first(), two_sections_second()));
  const auto a = f.cell(0, 0), b = f.cell(0, 1);
  const auto n2 = a.tables().at(0).cell(0, 1);
  const auto& secs = f.doc->sections();
  // Stops the test here if a section is missing, since secs[1] is indexed next.
  ASSERT_EQ(secs.size(), 2u);
  const auto c = secs[1].tables().at(0).cell(0, 0), d = secs[1].tables().at(0).cell(0, 1);

  Where where;
  auto slot = [&](const std::string& sid, const std::string& k, std::vector<zl::hwpx::Cell> cells) {
    // The place is made from the first cell, then its cell list is replaced by the full one, which
    // lets S4 span two cells. The list must not be empty, because front() is taken from it.
    SlotPlace w = place(k, cells.front());
    w.cells = cells;
    where.insert(sid, w);
  };
  slot("S1", "put", {n2});
  slot("S2", "put", {b});
  slot("S3", "put", {c});
  slot("S4", "check", {a, b});
  // S5 names the same cell as S2, so asking for both must yield a single index.
  slot("S5", "put", {b});
  slot("S6", "put", {d});

  EXPECT_TRUE(cellmap::allowed_cells(*f.doc, where, {}).empty());
  // Indexes count cells in document order, a nested cell coming right after its holder: A is 0, N1
  // is 1, N2 is 2 and B is 3. The count starts again at 0 in the next section, where C is 0 and D
  // is 1.
  const cellmap::AllowedCells want{{"Contents/section0.xml", {2, 3}}, {"Contents/section1.xml", {0}}};
  EXPECT_EQ(cellmap::allowed_cells(*f.doc, where, {"S1", "S2", "S3"}), want);
  EXPECT_EQ(cellmap::allowed_cells(*f.doc, where, {"S2", "S5"}),
            (cellmap::AllowedCells{{"Contents/section0.xml", {3}}}));
  // A slot on A allows index 0 but not the cells nested in A, so 1 and 2 are absent.
  EXPECT_EQ(cellmap::allowed_cells(*f.doc, where, {"S4"}),
            (cellmap::AllowedCells{{"Contents/section0.xml", {0, 3}}}));
  EXPECT_EQ(cellmap::allowed_cells(*f.doc, where, {"S6", "S2"}),
            (cellmap::AllowedCells{{"Contents/section0.xml", {3}}, {"Contents/section1.xml", {1}}}));
  // An unknown slot id throws; it is not skipped.
  EXPECT_THROW(cellmap::allowed_cells(*f.doc, where, {"S9"}), std::out_of_range);

  cellmap::write(where, "S1", "N2값");
  cellmap::write(where, "S3", "C값");
  EXPECT_EQ(cellmap::allowed_cells(*f.doc, where, {"S1", "S2", "S3"}), want);  // writing keeps the cells
  const auto re = f.save_and_reopen();
  // These places still hold cells of the first document, so none of them is found in the reopened
  // one, even though the content is equal.
  EXPECT_TRUE(cellmap::allowed_cells(re, where, {"S1", "S2", "S3"}).empty());  // identity, not looks
  // The same cells of the reopened copy have the same indexes.
  Where again;
  // Places have to be built anew from the reopened document's own cells before its indexes can be
  // compared.
  for (const auto& [sid, cell] : std::vector<std::pair<std::string, zl::hwpx::Cell>>{
           {"S1", re.tables().at(0).cell(0, 0).tables().at(0).cell(0, 1)},
           {"S2", re.tables().at(0).cell(0, 1)},
           {"S3", re.sections().at(1).tables().at(0).cell(0, 0)}})
    again.insert(sid, place("put", cell));
  EXPECT_EQ(cellmap::allowed_cells(re, again, {"S1", "S2", "S3"}), want);

  cellmap::AllowedCells ask = want;
  // Adds A and N1, which no slot asked for, and an index far past the last cell. Neither 99 nor
  // the section that does not exist gets an entry in the result, and neither raises an error.
  ask["Contents/section0.xml"].insert({0, 1, 99});
  ask["Contents/section9.xml"] = {0};
  const cellmap::ReadBackTexts got = cellmap::texts_at(re, ask);
  const cellmap::ReadBackTexts expect{
      {{"Contents/section0.xml", 0}, "AN1N2값A2"},  // nested cells read with their holder
      {{"Contents/section0.xml", 1}, "N1"},
      {{"Contents/section0.xml", 2}, "N2값"},
      {{"Contents/section0.xml", 3}, "XYCD"},  // marks add nothing, paragraphs join
      {{"Contents/section1.xml", 0}, "C값"},
  };
  EXPECT_EQ(got, expect);
  // Reading through a slot differs from texts_at: the two cells of S4 are joined, the nested N1
  // and N2 are left out, and the tab is kept. So A gives "AA2" and B gives "X\tYCD".
  EXPECT_EQ(cellmap::cell_text(where, "S4"), "AA2X\tYCD");

  // An empty cell still has its entry.
  Form g(skeleton_package(two_sections_first(), two_sections_second()));
  EXPECT_EQ(cellmap::texts_at(*g.doc, {{"Contents/section1.xml", {0}}}),
            (cellmap::ReadBackTexts{{{"Contents/section1.xml", 0}, ""}}));
}

TEST(CharSizes, TheWriterLeavesTheHeaderAsItWas) {
  const std::string form = std::string(ZL_FIXTURES_DIR) + "/form_002.hwpx";
  Form f(zl::fs::read_file(form));
  auto found = cellmap::build(*f.doc);
  // begin() is dereferenced next, so an empty map must end the test here.
  ASSERT_FALSE(found.where.empty());
  const std::string sid = found.where.begin()->first;
  // The first slot may be of a kind that refuses "1". That is acceptable, because the header has
  // to stay the same whether or not the write went through.
  try {
    cellmap::write(found.where, sid, "1");
  } catch (const zl::ValueError&) {
  }
  f.doc->save_to_path(f.saved());
  const auto before = zl::zip::Reader::open(form).read("Contents/header.xml");
  const auto after = zl::zip::Reader::open(f.saved()).read("Contents/header.xml");
  EXPECT_EQ(before, after);
  // Guards the comparison above: the header must really hold character shapes, or equality would
  // prove little.
  EXPECT_GT(zl::hwpx::char_shapes(before).size(), 5u);
}

TEST(OneLineFit, WidthsAndCells) {
  // At size 1000 a Hangul syllable takes 1000, so four take 4000, while ten digits take 5500, or
  // 550 each. The last two arguments act as percentages: 50 halves the wide blank to 500, and 880
  // is 80 percent of 1100, two characters at 550.
  EXPECT_DOUBLE_EQ(cellmap::_text_width("가나다라", 1000, 100, 100), 4000);
  EXPECT_DOUBLE_EQ(cellmap::_text_width("0123456789", 1000, 100, 100), 5500);
  EXPECT_DOUBLE_EQ(cellmap::_text_width(" \t", 1000, 100, 100), 1330);
  EXPECT_DOUBLE_EQ(cellmap::_text_width("\u3000", 1000, 50, 100), 500);  // a wide character, not a blank
  EXPECT_DOUBLE_EQ(cellmap::_text_width("\u00a0A", 1000, 100, 80), 880);

  // The margin element is present but names no left or right side, which is a different case from
  // having no margin element.
  const std::string NO_SIDES = R"(<hp:cellSz width="5000" height="1000"/><hp:cellMargin top="0" bottom="0"/>)";
  const std::string NO_MARGIN = R"(<hp:cellSz width="5000" height="1000"/>)";
  struct Row {
    std::string name, paras;
    std::optional<std::string> geometry;
    bool want;
  };
  // The room is 4482.1 for a width of 5000, so 4000 fits and 5500 does not. Four leading blanks
  // add 2660 to 4000 and go over, whereas trailing ones are dropped. An empty text fits a missing
  // width only when both side margins are given as 0; a missing size element is refused even then.
  const Row rows[] = {
      {"four Hangul fit 4482.1", tp("가나다라"), NO_SIDES, true},
      {"eight do not", tp("가나다라마바사아"), NO_SIDES, false},
      {"ten digits do not", tp("0123456789"), NO_SIDES, false},
      {"trailing blanks are not measured", tp("가나다라          "), NO_SIDES, true},
      {"leading blanks are", tp("    가나다라"), NO_SIDES, false},
      {"every paragraph counts", tp("가") + tp("가나다라마바사아"), NO_SIDES, false},
      {"a line break does not fit", p(raw_run(t("가<hp:lineBreak/>나"))), NO_SIDES, false},
      {"no margin element", tp("가나다라"), NO_MARGIN, true},
      {"no size element", tp(""), R"(<hp:cellMargin left="0" right="0"/>)", false},
      {"no width", tp(""), R"(<hp:cellSz height="1000"/>)", false},
      {"no width, no margins", tp(""), R"(<hp:cellSz height="1000"/><hp:cellMargin left="0" right="0"/>)", true},
      {"the first run's size", p(run("가나다", 5) + run("", 0)), NO_SIDES, false},
      {"a size the header lacks", p(run("가나다라", 77)), NO_SIDES, true},
  };
  // Shape 5 has double size, so three syllables need 6000 and fail, though at 1000 they would fit.
  // Shape 77 is absent here and must fall back on a size at which four syllables still fit.
  const cellmap::CharSizeMap sizes{{"5", {2000, 100, 100}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto f = Form::with_table({{CellSpec{r.paras, 5000, 1000, r.geometry}}});
    Where where;
    where.insert("S1", place("put", f->cell(0, 0)));
    EXPECT_EQ(cellmap::fits_one_line(where, {"S1"}, sizes), r.want);
  }
  // The width has a letter O among its digits. A malformed number throws instead of being taken
  // for a missing width.
  auto f = Form::with_table({{CellSpec{tp(""), 5000, 1000, R"(<hp:cellSz width="5O00"/>)"}}});
  Where where;
  where.insert("S1", place("put", f->cell(0, 0)));
  EXPECT_THROW(cellmap::fits_one_line(where, {"S1"}, sizes), zl::ValueError);
  // With no slots asked for, the answer is true and the malformed cell is not looked at.
  EXPECT_TRUE(cellmap::fits_one_line(where, {}, sizes));
}

TEST(OneLineFit, AnInValueOverSeveralLinesDoesNotFit) {
  for (const auto& [value, want] : std::vector<std::pair<std::string, bool>>{{"가", true}, {"가\n나", false}}) {
    // The cell is 20000 wide, so either line would fit by width; the second value fails because it
    // spans two lines.
    auto f = Form::with_table({{CellSpec{tp("성명"), 20000}}});
    Where where;
    where.insert("S1", place("in", f->cell(0, 0)));
    // The fit is measured on what the cell now holds, so the value has to be written first.
    cellmap::write(where, "S1", value);
    EXPECT_EQ(cellmap::fits_one_line(where, {"S1"}, {}), want) << value;
  }
}

}  // namespace

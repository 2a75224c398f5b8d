// Every slot kind written into cells laid out as the word processor writes
// them, saved, opened again and read back: the cell's text afterwards, the
// read-back check, and that nothing outside the cell changed. Refusals name
// the slot and leave the cell as it was.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "fill/cellmap/writer.h"
#include "fill/integrity.h"
#include "fixture.h"
#include "lib/base/errors.h"

using namespace wtest;
using cellmap::SlotPlace;
using cellmap::Where;

namespace {

// One row of a test table. `paras` becomes the only cell of a one-cell table, `keys` completes the
// slot, `value` is written through it, and `want` is compared with what comes back.
struct Case {
  std::string name;
  std::string kind;
  std::string paras;  // the cell's paragraphs
  // Called for every row without a check, so a row that needs nothing passes `none`; an empty
  // function here would throw.
  std::function<void(SlotPlace&)> keys;
  std::string value;
  // For a refusal this is the whole message, compared as it stands. Rows therefore spell out the
  // leading "S1: " themselves, and the row with the unreadable date has none.
  std::string want;  // the cell's text after saving, or the refusal ("S1" + want)
  // Stands last with a default so that rows expecting a successful write can leave it out.
  bool refused = false;
};

// For rows whose slot needs no more than `place` sets: the kind, the table id and the cell.
void none(SlotPlace&) {}

// Canonical XML rather than the cell's text, so that a changed attribute, run or mark shows up
// even when the visible text stays the same.
std::string cell_xml_of(const zl::hwpx::Cell& c) { return zl::hwpx::xml::canonical(c.element()); }

// Each row gets a form of its own, so no row sees another's writes. A refused row is checked on
// the open document and ends there; a written one is saved, opened again and judged on the saved
// file.
void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  auto f = Form::with_table({{CellSpec{c.paras}}});
  Where where;
  SlotPlace w = place(c.kind, f->cell(0, 0));
  // Runs before the slot goes into `where`, so that the writer finds it under "S1" with all its
  // fields set.
  c.keys(w);
  where.insert("S1", w);
  // Has to be taken before the write; the refusal branch compares the cell with it.
  const std::string before = cell_xml_of(f->cell(0, 0));
  if (c.refused) {
    try {
      cellmap::write(where, "S1", c.value);
      // Records the failure without leaving the function, so the checks after the catch still show
      // whether the cell was changed.
      ADD_FAILURE() << "written, expected refusal " << c.want;
    } catch (const zl::ValueError& e) {
      // Another exception type is not caught here; it would end the whole test and the rows after
      // this one would not run.
      EXPECT_EQ(std::string(e.what()), c.want);
    }
    // The cell is fetched anew from the open document, so a write that stopped halfway, after
    // touching a run, would be seen.
    EXPECT_EQ(cell_xml_of(f->cell(0, 0)), before);
    // A refused write must not leave `lines` set on the slot either, since the slot is what the
    // read-back check is given later.
    EXPECT_FALSE(where.at("S1").lines);
    return;
  }
  // A failed ASSERT returns from this function only, so the loop in the calling test goes on with
  // its next row.
  ASSERT_NO_THROW(cellmap::write(where, "S1", c.value));
  const auto allowed = cellmap::allowed_cells(*f->doc, where, {"S1"});
  // From here on the checks look at the document read back from the saved package, not at the tree
  // the writer edited.
  const auto re = f->save_and_reopen();
  const auto got = cellmap::texts_at(re, allowed);
  // One slot on one cell must give exactly one text. The ASSERT also guards the use of
  // `got.begin()` below.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(re.tables()[0].cell(0, 0).text(), c.want);
  // The check gets the value as the row gives it, not as it was stored. For "  홍길동 " it must still
  // accept a cell that reads "홍길동".
  EXPECT_TRUE(cellmap::verify_text(where.at("S1"), got.begin()->second, c.value)) << got.begin()->second;
  EXPECT_EQ(changed_outside(f->path, f->saved(), allowed), "");
  // The package comparison accepts the written cell, except where a case
  // replaces characters the form printed (or gives a cell its first run),
  // which it rightly reports.
  static const std::set<std::string> REPORTED = {
      "put into a paragraph without runs", "put empties the second run",
      "put after a control of the first run", "put keeps the tab"};
  // Checked both ways: a row named in the set must yield problems, any other row must yield none.
  // Rows are matched by name, so renaming one of those four means changing the set as well.
  EXPECT_EQ(integrity::compare(f->path, f->saved(), allowed).empty(), !REPORTED.count(c.name));
}

const std::string SIGN_MARK = "(서명 또는 인)";
// A control with no text of its own. In the row that uses it the first run holds this and nothing
// else, the value must still be written, and the "X" of the second run must go.
const std::string CTRL = R"(<hp:ctrl><hp:colPr id="" type="NEWSPAPER" layout="LEFT" colCount="1" sameSz="1" sameGap="0"/></hp:ctrl>)";

// `n` lines of one character each.
std::string short_lines(std::size_t n) {
  // The first line is set before the loop, so even `n` = 0 gives one line.
  std::string v = "가";
  // Each further line adds a line feed and one character, which makes 2n - 1 characters in all:
  // 393 for 197 lines, 395 for 198.
  for (std::size_t i = 1; i < n; ++i) v += "\n가";
  return v;
}

TEST(WriteKinds, EntryKinds) {
  // Exactly as long as a value may be. The row that puts a blank on either side of it is accepted,
  // so the length counts after trimming. The refusal texts below spell out 20000 and the counted
  // sizes, so they depend on this constant.
  const std::string LIMIT(cellmap::MAX_VALUE_CHARS, 'x');
  // Spacing is part of what these rows fix. `in` puts two blanks after the label, trims each line
  // and drops empty ones. `sign` keeps at most two of the blanks before the value and puts two
  // before the mark. `date` adds one blank before the year and drops leading zeros: "2025 년   월
  // 일" with "2026/1/01" becomes " 2026년 1월 1일". For the line limit, 197 lines count 393 + 196 *
  // 100 = 19993 and pass, while 198 count 395 + 197 * 100 = 20095 and are refused.
  const Case cases[] = {
      {"put trims the value", "put", p(run("")), none, "  홍길동 ", "홍길동"},
      {"put into a run without hp:t", "put", p(raw_run("")), none, "홍길동", "홍길동"},
      {"put into a paragraph without runs", "put", p("", false), none, "홍길동", "홍길동"},
      {"put empties the second run", "put", p(run("A") + run("B", 3)), none, "홍길동", "홍길동"},
      {"put after a control of the first run", "put", p(raw_run(CTRL) + run("X")), none, "홍길동", "홍길동"},
      {"put keeps the tab", "put", p(raw_run(t("A" + TAB + "B"))), none, "X", "X\t"},
      {"put keeps the other paragraphs", "put", tp("") + tp("※ 참고"), none, "홍길동", "홍길동\n※ 참고"},
      {"put keeps markup characters as text", "put", tp(""), none, "A&B <C> &amp;", "A&B <C> &amp;"},
      {"put passes U+2028", "put", tp(""), none, "가\u2028나", "가\u2028나"},
      {"put refuses a line feed", "put", tp(""), none, "홍\n길동",
       "S1: 줄바꿈은 '칸 안 쓰기(in)' 자리에만 쓸 수 있음", true},
      {"put refuses a carriage return", "put", tp(""), none, "홍\r길동",
       "S1: 줄바꿈은 '칸 안 쓰기(in)' 자리에만 쓸 수 있음", true},
      {"put refuses a control character", "put", tp(""), none, "홍\x01길동",
       "S1: 문서에 쓸 수 없는 제어 문자가 든 값", true},
      {"in refuses a control character too", "in", tp("성명"), none, "가\n나\x0b다",
       "S1: 문서에 쓸 수 없는 제어 문자가 든 값", true},
      {"put refuses bytes that are no UTF-8", "put", tp(""), none, "\xff\xfe",
       "S1: 글자 인코딩이 올바르지 않은 값 (UTF-8이 아님)", true},
      {"put takes a value as long as one cell may hold", "put", tp(""), none, " " + LIMIT + " ", LIMIT},
      {"put refuses a longer value", "put", tp(""), none, LIMIT + "y",
       "S1: 값이 너무 긺 — 한 칸에 20000자까지 쓸 수 있음 (줄 하나는 100자로 셈), 이 값은 20001자", true},
      // 197 lines: 393 characters and 196 further lines; 198 lines: 395 and 197.
      {"in takes lines up to the limit", "in", tp("성명"), none, short_lines(197), "성명  " + short_lines(197)},
      {"in counts a further line as 100 characters", "in", tp("성명"), none, short_lines(198),
       "S1: 값이 너무 긺 — 한 칸에 20000자까지 쓸 수 있음 (줄 하나는 100자로 셈), 이 값은 20095자", true},

      {"in after the label", "in", tp("주소"), none, "서울시 종로구\n  1층  ", "주소  서울시 종로구\n1층"},
      {"in lines go right after the label", "in", tp("성명") + tp("※ 비고"), none, "가\n\n  나  \n다",
       "성명  가\n나\n다\n※ 비고"},
      {"in before a signature mark", "in", tp("신청인 " + SIGN_MARK), none, "홍길동",
       "신청인 홍길동  " + SIGN_MARK},
      {"in over lines before a signature mark", "in", tp("신청인 " + SIGN_MARK), none, "홍길동\n대리인 김철수",
       "신청인 홍길동  " + SIGN_MARK + "\n대리인 김철수"},
      {"in with a signature mark split over runs", "in", p(run("신청인 (서명") + run(" 또는 인)")), none,
       "홍길동", "S1: '(서명 또는 인)' 글자를 찾지 못함", true},
      {"in without a label run", "in", p("", false), none, "홍길동", "S1: 칸 이름 글자를 찾지 못함", true},

      {"sign keeps two of ten blanks", "sign", tp("신청인          " + SIGN_MARK), none, "홍길동",
       "신청인  홍길동  " + SIGN_MARK},
      {"sign keeps one blank", "sign", tp("신청인   " + SIGN_MARK), none, "홍길동", "신청인 홍길동  " + SIGN_MARK},
      {"sign without blanks", "sign", tp("신청인" + SIGN_MARK), none, "홍길동", "신청인홍길동  " + SIGN_MARK},
      {"sign without a mark", "sign", tp("신청인"), none, "홍길동", "S1: '(서명 또는 인)' 글자를 찾지 못함", true},

      {"date", "date", tp("    년    월    일"), none, "2026-11-01", "     2026년 11월 1일"},
      {"date in parentheses", "date", tp("(   년   월   일)"), none, "2026.11.1", "(    2026년 11월 1일)"},
      {"date over a printed year", "date", tp("2025 년   월   일"), none, "2026/1/01", " 2026년 1월 1일"},
      // The printed year and its marks in runs of their own: the year's digits
      // are replaced where they stand, each number goes where its blanks are.
      {"date over a year in a run of its own", "date", p(run("2016") + run("년   월   일", 3)), none,
       "2026-03-15", " 2026년 3월 15일"},
      {"date over a year split over runs", "date", p(run("(20") + run("16 년   ", 3) + run("월   일)")), none,
       "2026-03-15", "( 2026년 3월 15일)"},
      {"date in its own paragraph", "date", tp("접수") + tp("   년   월   일"), none, "2026.11.01.",
       "접수\n    2026년 11월 1일"},
      {"date without a date paragraph", "date", tp("   년") + tp("  월   일"), none, "2026-11-01",
       "S1: 날짜 칸을 찾지 못함 (년, 월, 일이 한 문단에 있어야 함)", true},
      {"date that no form reads", "date", tp("   년   월   일"), none, " 2026-02-30 ",
       "날짜 형식이 아님: '2026-02-30' (예: 2026-11-01)", true},
  };
  for (const auto& c : cases) run_case(c);
}

TEST(WriteKinds, CheckBoxes) {
  // Builds the `keys` function of a row. The inner lambda copies the arguments because it runs
  // later, in `run_case`, when they are gone.
  const auto opts = [](std::vector<std::string> o, bool multi = false, bool suffix = false) {
    return [=](SlotPlace& w) {
      w.options = texts(o);
      // Set only when true; otherwise the field stays unset, which must act like a single choice.
      // The row about listed paragraphs covers an explicit false.
      if (multi) w.multi = true;
      if (suffix) w.suffix = true;
    };
  };
  // A box is either a bracket pair, "[ ]" to "[√]", or a square, "□" to "■". With `multi` the
  // value is split at commas and trimmed; order and repeats don't matter, so "가, 다, 가" marks two
  // boxes. Picks that match no option are named in the refusal, and ",," is refused with an empty
  // list because nothing was picked.
  const Case cases[] = {
      {"bracket box", "check", tp("[ ] 예 [ ] 아니오"), opts({"예", "아니오"}), "예", "[√] 예 [ ] 아니오"},
      {"square box", "check", tp("□ 신규  □ 변경"), opts({"신규", "변경"}), "변경", "□ 신규  ■ 변경"},
      {"options before their boxes", "check", tp("신규 □ 변경 □"), opts({"신규", "변경"}, false, true), "변경",
       "신규 □ 변경 ■"},
      {"boxes in several runs", "check", p(run("□ 신규 ") + run("□ 변경", 2)), opts({"신규", "변경"}), "변경",
       "□ 신규 ■ 변경"},
      {"only the first of two equal options", "check", tp("□ 예 □ 예"), opts({"예", "예"}), "예", "■ 예 □ 예"},
      {"a value must be an option as written", "check", tp("□ 신규 □ 변경"), opts({"신규", "변경"}), "신 규",
       "S1: 선택지 중 하나를 그대로 써 주세요 ['신규', '변경']", true},
      {"several picks", "check", tp("□ 가 □ 나 □ 다"), opts({"가", "나", "다"}, true), "가, 다, 가",
       "■ 가 □ 나 ■ 다"},
      {"picks in any order", "check", tp("□ 가 □ 나"), opts({"가", "나"}, true), "나, 가", "■ 가 ■ 나"},
      {"picks before their boxes", "check", tp("가 □ 나 □"), opts({"가", "나"}, true, true), "가, 나",
       "가 ■ 나 ■"},
      {"no pick", "check", tp("□ 가 □ 나"), opts({"가", "나"}, true), ",,",
       "S1: 선택지 중에서 쉼표로 골라 주세요 ['가', '나'] (없는 것: [])", true},
      {"a pick that is no option", "check", tp("□ 가 □ 나"), opts({"가", "나"}, true), "가, 다",
       "S1: 선택지 중에서 쉼표로 골라 주세요 ['가', '나'] (없는 것: ['다'])", true},
      {"the listed paragraphs only", "check", tp("□ 예 □ 아니오") + tp("구분: □ 예 □ 아니오"),
       [](SlotPlace& w) {
         w.options = texts({"예", "아니오"});
         // Paragraphs count from 0, so this names the second one. The first offers the same
         // options and must stay unmarked; without the list the match could land there.
         w.paras = ints({1});
         w.multi = false;
       },
       "아니오", "□ 예 □ 아니오\n구분: □ 예 ■ 아니오"},
      // The box of the chosen option is found on the text the finder read,
      // marker elements included, and marked in the piece that holds it.
      {"a box split by a marker is not marked", "check", p(raw_run(t("[" + MARK_ON + "] 예 [ ] 아니오"))),
       opts({"예", "아니오"}), "예", "S1: 선택지 '예' 체크칸을 찾지 못함 (글자 조각이 나뉘었을 수 있음)", true},
      {"the box after a split box", "check", p(raw_run(t("[" + MARK_ON + "] 예 [ ] 아니오"))),
       opts({"예", "아니오"}), "아니오", "[] 예 [√] 아니오"},
      {"the box after a tab", "check", p(raw_run(t("□ 예" + TAB + "□ 아니오"))), opts({"예", "아니오"}),
       "아니오", "□ 예\t■ 아니오"},
      {"a box split over two runs", "check", p(run("[") + run(" ] 예 [ ] 아니오")), opts({"예", "아니오"}), "예",
       "S1: 선택지 '예' 체크칸을 찾지 못함 (글자 조각이 나뉘었을 수 있음)", true},
  };
  for (const auto& c : cases) run_case(c);
}

TEST(WriteKinds, InTextKinds) {
  const auto unit = [](std::string u) { return [=](SlotPlace& w) { w.unit = u; }; };
  // `occ` counts from 0 over the places that carry the unit. For "munit" the count runs on through
  // the cell's paragraphs: with `para` 0 and `occ` 1, the second of two one-token paragraphs is
  // filled. For "bunit" the row in paragraph 1 starts its count there.
  const auto counted = [](std::string u, int para, int occ) {
    return [=](SlotPlace& w) {
      w.unit = u;
      w.para = para;
      w.occ = occ;
    };
  };
  // `opt` is the printed word in front of the parenthesis. It has to match a whole word: "전세" must
  // not be found inside "월전세".
  const auto opt = [](std::string o, int para = 0) {
    return [=](SlotPlace& w) {
      w.opt = o;
      w.para = para;
    };
  };
  // `key` is the text before the colon, a trailing blank included: "(이유 :" needs "이유 ". `occ`
  // counts same-named parentheses from 0, while the refusal counts from 1, so `occ` 1 is reported
  // as "2번째".
  const auto key = [](std::string k, int occ = 0) {
    return [=](SlotPlace& w) {
      w.key = k;
      w.occ = occ;
    };
  };
  // This and the next string stop after the opening quote; each row adds the value it was given
  // and the closing quote.
  const std::string NUM_ONLY = "S1: 숫자만 넣어 주세요 (단위 '원'는 양식에 이미 있음): '";
  const std::string EMAIL = "S1: 전자우편 주소 형식으로 넣어 주세요 (예: hong@example.com): '";
  // Blanks around a value follow the kind. "unit" keeps those before it and adds one after, "  원"
  // to "  1,000 원". "iunit" shrinks them to one, "면적   ㎡" to "면적 84.5 ㎡". "bunit" also drops the
  // blank before the closing bracket, "[ ㎡ ]" to "[ 12 ㎡]". The backslash rows make sure that a
  // value such as "\1" is written as plain characters, not read as a reference to a matched group.
  // The split rows put a marker or a run border inside a place: some kinds reach across it, others
  // refuse.
  const Case cases[] = {
      {"unit", "unit", tp("  원"), unit("원"), "1,000", "  1,000 원"},
      {"unit negative with decimals", "unit", tp("원"), unit("원"), "-1,234.5", "-1,234.5 원"},
      {"unit first occurrence only", "unit", tp("원 원"), unit("원"), "5", "5 원 원"},
      {"unit in the second run", "unit", p(run(" ") + run("원")), unit("원"), "5", " 5 원"},
      {"unit with the unit glued on", "unit", tp("원"), unit("원"), "1000원", NUM_ONLY + "1000원'", true},
      {"unit with misplaced commas", "unit", tp("원"), unit("원"), "1,23", NUM_ONLY + "1,23'", true},
      {"unit missing", "unit", tp("금액"), unit("원"), "5", "S1: 단위 글자를 찾지 못함", true},
      {"e-mail", "unit", tp(" @ "), unit("@"), "hong@example.com", " hong@example.com "},
      {"e-mail without a point", "unit", tp("@"), unit("@"), "hong@example", EMAIL + "hong@example'", true},
      {"e-mail with a blank", "unit", tp("@"), unit("@"), "hong @example.com", EMAIL + "hong @example.com'", true},
      {"e-mail with two at signs", "unit", tp("@"), unit("@"), "a@b@c.com", EMAIL + "a@b@c.com'", true},

      {"munit", "munit", tp("㎡   ㎡"), counted("㎡", 0, 1), "30", "㎡   30 ㎡"},
      {"munit in the second paragraph", "munit", tp("㎡") + tp("㎡"), counted("㎡", 0, 1), "30", "㎡\n30 ㎡"},
      {"munit number only", "munit", tp("㎡   ㎡"), counted("㎡", 0, 0), "12㎡",
       "S1: 숫자만 넣어 주세요 (단위 '㎡'는 양식에 이미 있음): '12㎡'", true},
      {"munit beyond the tokens", "munit", tp("㎡   ㎡"), counted("㎡", 0, 2), "1", "S1: 단위 '㎡' 자리를 찾지 못함",
       true},

      {"bunit", "bunit", tp("[ ㎡ ] 중 [ 3 층]"), counted("㎡", 0, 0), "12", "[ 12 ㎡] 중 [ 3 층]"},
      {"bunit already holding a number", "bunit", tp("[ ㎡ ] 중 [ 3 층]"), counted("층", 0, 1), "4",
       "S1: 이미 값이 든 자리", true},
      {"bunit split by a marker", "bunit", p(raw_run(t("[ " + MARK_ON + "㎡ ]"))), counted("㎡", 0, 0), "12",
       "S1: '[ ㎡]' 자리를 찾지 못함 (글자 조각이 나뉘었을 수 있음)", true},
      // The count runs over the paragraph text the finder counted on: a split
      // bracket before the slot's own still counts, so the value never lands
      // in the neighbouring bracket.
      {"bunit after a split bracket", "bunit", p(raw_run(t("대지 [ " + MARK_ON + "㎡ ] 건축 [ ㎡ ]"))),
       counted("㎡", 0, 1), "12", "대지 [ ㎡ ] 건축 [ 12 ㎡]"},
      {"bunit across runs", "bunit", p(run("대지 [ ㎡ ] ") + run("건축 [ ㎡ ]", 1)), counted("㎡", 0, 1), "7",
       "대지 [ ㎡ ] 건축 [ 7 ㎡]"},
      {"bunit in paragraph 1", "bunit", tp("면적") + tp("[ ㎡ ]"), counted("㎡", 1, 0), "7", "면적\n[ 7 ㎡]"},

      {"iunit", "iunit", tp("면적   ㎡"), counted("㎡", 0, 0), "84.5", "면적 84.5 ㎡"},
      {"iunit second place", "iunit", tp("지상 층, 지하 층"), counted("층", 0, 1), "2", "지상 층, 지하 2 층"},
      {"iunit already holding a number", "iunit", tp("지상 3 층, 지하 층"), counted("층", 0, 0), "2",
       "S1: 이미 값이 든 자리", true},
      {"iunit split by a marker", "iunit", p(raw_run(t("지상 " + MARK_ON + "층, 지하 층"))), counted("층", 0, 0),
       "2", "S1: '층' 자리를 찾지 못함 (글자 조각이 나뉘었을 수 있음)", true},
      {"iunit after a split place", "iunit", p(raw_run(t("지상 " + MARK_ON + "층, 지하 층"))),
       counted("층", 0, 1), "2", "지상 층, 지하 2 층"},

      {"oparen", "oparen", tp("기타 (      )"), opt("기타"), "공사", "기타(공사)"},
      {"oparen never the tail of a longer word", "oparen", tp("□ 월전세( ) □ 전세( )"), opt("전세"), "500",
       "□ 월전세( ) □ 전세(500)"},
      {"oparen the longer word itself", "oparen", tp("□ 월전세( ) □ 전세( )"), opt("월전세"), "30",
       "□ 월전세(30) □ 전세( )"},
      {"oparen tail only", "oparen", tp("□ 월전세( )"), opt("전세"), "1", "S1: '전세( )' 괄호를 찾지 못함", true},
      {"oparen backslash", "oparen", tp("기타( )"), opt("기타"), "\\50,000", "기타(\\50,000)"},
      {"oparen in paragraph 1", "oparen", tp("기타( )") + tp("□ 기타( )"), opt("기타", 1), "가",
       "기타( )\n□ 기타(가)"},

      {"tparen", "tparen", tp("(        ) 신고서"), none, "변경", "(변경) 신고서"},
      {"tparen backslash", "tparen", tp("(   ) 신고서"), none, "a\\1", "(a\\1) 신고서"},
      {"tparen with two blanks", "tparen", tp("(  ) 신고서"), none, "변경", "S1: 제목 괄호를 찾지 못함", true},

      {"slash both parts", "slash", tp("/"), none, "2/3", "2 / 3"},
      {"slash one part", "slash", tp(" / "), none, "2", " 2 / "},
      {"slash empty second part", "slash", tp("/"), none, "2/", "2 /"},
      {"slash empty first part", "slash", tp("/"), none, "/3", " / 3"},
      {"slash missing", "slash", tp("-"), none, "2", "S1: '/' 글자를 찾지 못함", true},

      {"colon", "colon", tp("성명:"), [](SlotPlace& w) { w.para = 0; }, "홍길동", "성명: 홍길동"},
      {"colon keeps trailing blanks", "colon", tp("비고") + tp("성명:  "), [](SlotPlace& w) { w.para = 1; },
       "홍길동", "비고\n성명:   홍길동"},
      {"colon paragraph without runs", "colon", p("", false), [](SlotPlace& w) { w.para = 0; }, "홍길동",
       "S1: 칸 이름 글자를 찾지 못함", true},

      {"paren", "paren", tp("(성명:      )"), key("성명"), "홍길동", "(성명: 홍길동)"},
      {"paren backslash", "paren", tp("(성명:      )"), key("성명"), "\\1", "(성명: \\1)"},
      {"paren blanks in a later piece", "paren", p(raw_run(t("(성명:" + MARK_ON + "      )"))), key("성명"),
       "홍길동", "(성명: 홍길동      )"},
      {"paren colon in a later piece", "paren", p(raw_run(t("(성명" + MARK_ON + ":      )"))), key("성명"),
       "홍길동", "(성명: 홍길동)"},
      {"paren split over two runs", "paren", p(run("(성명") + run(":      )")), key("성명"), "홍길동",
       "(성명: 홍길동)"},
      {"paren over three runs", "paren", p(run("(이유") + run(" :", 2) + run("      )", 3)), key("이유 "), "전학",
       "(이유 : 전학)"},
      {"paren already written", "paren", p(run("(성명") + run(": 김철수)")), key("성명"), "홍길동",
       "S1: 괄호 자리를 찾지 못함 (글자 조각이 나뉘었을 수 있음)", true},
      {"paren second of one", "paren", tp("(성명:      )"), key("성명", 1), "홍길동",
       "S1: 괄호 자리를 찾지 못함 (같은 이름 괄호 2번째)", true},
  };
  for (const auto& c : cases) run_case(c);
}

// Several slots of one cell, written in the order given.
std::string write_all(const std::string& paras,
                      const std::vector<std::pair<std::function<void(SlotPlace&)>, std::string>>& slots,
                      const std::string& kind) {
  // All slots share this one cell, so every write after the first works on text that an earlier
  // one has already changed.
  auto f = Form::with_table({{CellSpec{paras}}});
  Where where;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SlotPlace w = place(kind, f->cell(0, 0));
    slots[i].first(w);
    // Ids follow the order of writing, not `occ`: when the last place is written first, it is S1.
    ids.push_back("S" + std::to_string(i + 1));
    where.insert(ids.back(), w);
  }
  // A loop of its own, so that all slots are placed on the untouched cell before the first write,
  // as they are when a finder has listed a whole form.
  for (std::size_t i = 0; i < slots.size(); ++i) cellmap::write(where, ids[i], slots[i].second);
  const auto re = f->save_and_reopen();
  const auto texts = cellmap::texts_at(re, cellmap::allowed_cells(*f->doc, where, ids));
  // Each value is checked against the final text, after all writes, so a value overwritten by a
  // later slot would fail here. `texts.begin()` serves for all of them because they share the
  // cell.
  for (std::size_t i = 0; i < slots.size(); ++i)
    EXPECT_TRUE(cellmap::verify_text(where.at(ids[i]), texts.begin()->second, slots[i].second)) << ids[i];
  // The check above only tells whether a value can be found; the caller compares the whole text to
  // see that each went into its own place.
  return re.tables()[0].cell(0, 0).text();
}

// A slot's number is fixed on the blank form, so filling one place must not shift the numbers of
// the others. The tests write the same places in different orders and expect the same text.
TEST(WriteKinds, CountedPlacesKeepTheirNumbersWhateverTheOrder) {
  const auto occ = [](std::string unit, int n) {
    return [=](SlotPlace& w) {
      w.unit = unit;
      w.para = 0;
      w.occ = n;
    };
  };
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "last first" : "first first");
    // Takes the two slots in form order and swaps them for the second pass. The vector type is
    // written out in both branches because a conditional expression cannot work on bare braces.
    auto order = [&](auto a, auto b) {
      return reverse ? std::vector<std::pair<std::function<void(SlotPlace&)>, std::string>>{b, a}
                     : std::vector<std::pair<std::function<void(SlotPlace&)>, std::string>>{a, b};
    };
    // After "12" goes in, the cell reads "12 ㎡   ㎡". The filled token must still count as number
    // 0, so that "30" finds its place at number 1.
    EXPECT_EQ(write_all("" + tp("㎡   ㎡"), order(std::pair{occ("㎡", 0), "12"}, std::pair{occ("㎡", 1), "30"}),
                        "munit"),
              "12 ㎡   30 ㎡");
    // The minus sign matters: if "[ -3 ㎡]" no longer counted as a bracket, one bracket would be
    // left and `occ` 1 would find nothing.
    EXPECT_EQ(write_all(tp("면적: 대지 [ ㎡ ] 건축 [ ㎡ ]"),
                        order(std::pair{occ("㎡", 0), "-3"}, std::pair{occ("㎡", 1), "5"}), "bunit"),
              "면적: 대지 [ -3 ㎡] 건축 [ 5 ㎡]");
    // The same for a place without brackets: "지상 -1 층" must still count as number 0 when "2" is
    // written second.
    EXPECT_EQ(write_all(tp("지상 층, 지하 층"), order(std::pair{occ("층", 0), "-1"}, std::pair{occ("층", 1), "2"}),
                        "iunit"),
              "지상 -1 층, 지하 2 층");
  }
  // Same-named parentheses: a filled one no longer holds blanks, and the
  // writer skips the ones this fill filled, so each value stays in its own.
  const auto k = [](int n) {
    return [=](SlotPlace& w) {
      w.key = "성명";
      w.occ = n;
    };
  };
  const std::string three = tp("(성명:    ) (성명:    ) (성명:    )");
  EXPECT_EQ(write_all(three, {{k(0), "가"}, {k(1), "나"}, {k(2), "다"}}, "paren"), "(성명: 가) (성명: 나) (성명: 다)");
  // When "나" is written, the first and third are filled and the middle one is the only one with
  // blanks, yet its `occ` is 1. The filled one before it has to be taken into account; the one
  // after it must not be.
  EXPECT_EQ(write_all(three, {{k(2), "다"}, {k(0), "가"}, {k(1), "나"}}, "paren"), "(성명: 가) (성명: 나) (성명: 다)");
  // The first stays blank on purpose. For `occ` 2 the blank ones left are the first and the third,
  // so only the one filled in between may be skipped.
  EXPECT_EQ(write_all(three, {{k(1), "나"}, {k(2), "다"}}, "paren"), "(성명:    ) (성명: 나) (성명: 다)");
}

// A check slot may spread its options over several cells, and the value is proved on one of them.
// The same form also shows that a slot of an impossible kind and an unknown id both throw without
// disturbing the good slot.
TEST(WriteKinds, CheckRowOverSeveralCellsAndUnknownKind) {
  auto f = Form::with_table({{CellSpec{tp("구분")}, CellSpec{tp("□ 신규")}, CellSpec{tp("□ 변경")}}});
  Where where;
  SlotPlace w = place("check", f->cell(0, 1));
  // Replaces the single cell that `place` filled in, so that the writer searches both cells for
  // the option.
  w.cells = {f->cell(0, 1), f->cell(0, 2)};
  w.options = texts({"신규", "변경"});
  where.insert("S1", w);
  // The kinds are a closed set: a name outside it names no kind, and a value
  // outside it is refused before anything is written.
  EXPECT_THROW(place("later", f->cell(0, 0)), std::out_of_range);
  // Made with a valid kind and altered afterwards, since `place` itself throws on a name it does
  // not know.
  SlotPlace odd = place("put", f->cell(0, 0));
  odd.kind = static_cast<cellmap::Kind>(cellmap::KIND_COUNT);
  where.insert("S2", odd);
  cellmap::write(where, "S1", "변경");
  EXPECT_THROW(cellmap::write(where, "S2", "x"), std::out_of_range);
  const auto allowed = cellmap::allowed_cells(*f->doc, where, {"S1"});
  // Numbers are positions of the cells in the section, counted from 0. Both cells of the slot are
  // allowed although only the second changes, because the slot covers both.
  EXPECT_EQ(allowed.at("Contents/section0.xml"), (std::set<int>{1, 2}));
  const auto re = f->save_and_reopen();
  const auto texts = cellmap::texts_at(re, allowed);
  EXPECT_EQ(texts.at({"Contents/section0.xml", 1}), "□ 신규");
  EXPECT_EQ(texts.at({"Contents/section0.xml", 2}), "■ 변경");
  // The check looks at one cell at a time. The cell with the other option alone does not prove the
  // value, so a caller has to accept the slot when any of its cells passes, as `fill` does.
  EXPECT_FALSE(cellmap::verify_text(where.at("S1"), texts.at({"Contents/section0.xml", 1}), "변경"));
  EXPECT_TRUE(cellmap::verify_text(where.at("S1"), texts.at({"Contents/section0.xml", 2}), "변경"));
  EXPECT_EQ(re.tables()[0].cell(0, 0).text(), "구분");
  // S2 pointed at the first cell, which is not among the allowed ones, so anything its failed
  // write had left there would be reported here.
  EXPECT_EQ(changed_outside(f->path, f->saved(), allowed), "");
  EXPECT_THROW(cellmap::write(where, "S9", "x"), std::out_of_range);
}

TEST(WriteKinds, WrittenCharactersKeepTheRunFormat) {
  // The two runs have different formats, neither of them the default 0, so text that landed in the
  // wrong run or in a new one would be noticed.
  auto f = Form::with_table({{CellSpec{p(run("대지 [ ㎡ ] ", 4) + run("건축 [ ㎡ ]", 9))}}});
  Where where;
  SlotPlace w = place("bunit", f->cell(0, 0));
  w.unit = "㎡";
  w.para = 0;
  // The second bracket of the paragraph, which lies in the second run; the count goes across the
  // run border.
  w.occ = 1;
  where.insert("S1", w);
  cellmap::write(where, "S1", "12");
  const auto re = f->save_and_reopen();
  const auto runs = re.tables()[0].cell(0, 0).paragraphs()[0].runs();
  // Still two runs: the value was put into the existing one, with none added or merged. The ASSERT
  // also protects `runs[1]` below.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].text(), "건축 [ 12 ㎡]");
  EXPECT_EQ(runs[1].char_pr_id_ref(), "9");
}

}  // namespace

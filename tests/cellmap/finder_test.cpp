// The slot finder on small built forms: the whole listing the assistant
// reads and the places the writer uses.
#include <gtest/gtest.h>

#include <functional>

#include "fill/cellmap.h"
#include "fill/cellmap/finder.h"
#include "form.h"

namespace cm = cellmap;
using formtest::make_form;
using formtest::table;
using formtest::TableDesc;

namespace {

// One row of the table-driven test. The name appears in the failure trace, and the two strings are
// compared whole, so a changed separator, order or missing slot fails the row.
struct Case {
  const char* name;
  // A function rather than a ready list, so that a row can adjust single cells first. The forms
  // are built one at a time as the test loop reaches them.
  std::function<std::vector<TableDesc>()> tables;
  std::string listing;
  // Expected text of the places, one line per slot in listing order. In "put" lines cell= is the
  // first cell and end= is the column after the last one, so "cell=0,1 end=4" covers columns 1 to
  // 3.
  std::string places;
};

// Serves as a check option that is too long: the cell "□ 예 □ " plus this text gives no slot at
// all, not even one for the short option 예.
const std::string S26 = "가나다라마바사아자차카타파하가나다라마바사아자차카타";  // 26 characters

// Cell texts use a small notation. A "\n" starts a new paragraph, which paras= and para= count
// from 0. A "^" under a label keeps that label in force, so the row below 신청인 is still listed as
// 신청인 > 주소. Rows, columns and tid= also count from 0, and tables that give no slot still use up a
// tid.
std::vector<Case> cases() {
  return {
      {"no tables", [] { return std::vector<TableDesc>{}; }, "", ""},
      {"column headers name repeated rows",
       [] { return std::vector{table({{"성명", "생년월일"}, {"", ""}, {"", ""}})}; },
       "S1\tput\t성명\n"
       "S2\tput\t생년월일\n"
       "S3\tput\t성명 [2번째 줄]\n"
       "S4\tput\t생년월일 [2번째 줄]",
       "S1 put tid=0 cell=1,0 row=1 end=1\n"
       "S2 put tid=0 cell=1,1 row=1 end=2\n"
       "S3 put tid=0 cell=2,0 row=2 end=1\n"
       "S4 put tid=0 cell=2,1 row=2 end=2"},
      {"row labels come first and take no ordinal",
       [] { return std::vector{table({{"구분", "성명"}, {"신청인", ""}, {"대리인", ""}})}; },
       "S1\tput\t신청인 > 성명\n"
       "S2\tput\t대리인 > 성명",
       "S1 put tid=0 cell=1,1 row=1 end=2\n"
       "S2 put tid=0 cell=2,1 row=2 end=2"},
      {"group labels of up to 12 characters",
       [] {
         // The two sides of the limit: the label of 12 characters prefixes both of its rows (S3,
         // S4), while the one of 13 is left out and its rows are listed as plain 전화 and 팩스 (S5,
         // S6).
         const std::string g12 = "가나다라마바사아자차카타", g13 = g12 + "파";
         return std::vector{table({{"신청인", "성명", ""},
                                   {"^", "주소", ""},
                                   {g12, "전화", ""},
                                   {"^", "팩스", ""},
                                   {g13, "전화", ""},
                                   {"^", "팩스", ""}})};
       },
       "S1\tput\t신청인 > 성명\n"
       "S2\tput\t신청인 > 주소\n"
       "S3\tput\t가나다라마바사아자차카타 > 전화\n"
       "S4\tput\t가나다라마바사아자차카타 > 팩스\n"
       "S5\tput\t전화\n"
       "S6\tput\t팩스",
       "S1 put tid=0 cell=0,2 row=0 end=3\n"
       "S2 put tid=0 cell=1,2 row=1 end=3\n"
       "S3 put tid=0 cell=2,2 row=2 end=3\n"
       "S4 put tid=0 cell=3,2 row=3 end=3\n"
       "S5 put tid=0 cell=4,2 row=4 end=3\n"
       "S6 put tid=0 cell=5,2 row=5 end=3"},
      {"a left label equal to the group is dropped",
       [] { return std::vector{table({{"구분", "항목", "내용"}, {"대표자", "대표자", ""}, {"^", "연락처", ""}})}; },
       "S1\tput\t대표자 > 내용\n"
       "S2\tput\t대표자 > 연락처 > 내용",
       "S1 put tid=0 cell=1,2 row=1 end=3\n"
       "S2 put tid=0 cell=2,2 row=2 end=3"},
      {"a blank cell set in characters under 5 pt is a spacer",
       [] {
         // Three outcomes. In row 0 the spacer is passed over and the slot lands on column 2. In
         // row 1 the spacer is the only blank, so 주소 gets no slot. In row 2 the SMALL size is not
         // below the limit, so column 1 stays a slot.
         auto t = table({{"성명", "", ""}, {"주소", ""}, {"비고", ""}});
         t.at(0, 1).char_pr = formtest::SPECK;  // beside its label: the blank after it takes the value
         t.at(1, 1).char_pr = formtest::SPECK;
         t.at(2, 1).char_pr = formtest::SMALL;
         return std::vector{t};
       },
       "S1\tput\t성명\n"
       "S2\tput\t비고",
       "S1 put tid=0 cell=0,2 row=0 end=3\n"
       "S2 put tid=0 cell=2,1 row=2 end=2"},
      {"cells that print their own text keep their places when set under 5 pt",
       [] {
         auto t = table({{"구분", "□ 신규 □ 변경"}, {"신청일", "2026 년    월    일"}, {"신청인     (서명 또는 인)"}});
         // The label cells are set tiny too, yet 구분 and 신청일 still name their slots. Character size
         // only rules out blank cells, not cells with text of their own.
         for (auto [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}) t.at(r, c).char_pr = formtest::SPECK;
         return std::vector{t};
       },
       "S1\tcheck\t구분 선택지=['신규', '변경']\n"
       "S2\tdate\t신청일\n"
       "S3\tsign\t신청인",
       "S1 check tid=0 cell=0,1 row=0\n"
       "S2 date tid=0 cell=1,1\n"
       "S3 sign tid=0 cell=2,0"},
      {"neighbouring blank cells are one slot",
       [] {
         // The run starting at column 1 stops before the narrow cell, giving end=4, and a new one
         // starts at column 5 with end=6. Both take the same name, with no ordinal to tell them
         // apart.
         auto t = table({{"주소", "", "", "", "", ""}});
         t.at(0, 4).width = 2000;  // too narrow: no slot, and the run ends
         return std::vector{t};
       },
       "S1\tput\t주소\n"
       "S2\tput\t주소",
       "S1 put tid=0 cell=0,1 row=0 end=4\n"
       "S2 put tid=0 cell=0,5 row=0 end=6"},
      {"cell size limits",
       [] {
         // Labels and blanks alternate, and each blank tests one limit: height 699 fails and 700
         // passes, width 2499 fails and 2500 passes. Thus 가 and 다 are missing from the listing.
         // The zero sizes of the last blank must not be read as too small, so 마 stays.
         auto t = table({{"가", "", "나", "", "다", "", "라", "", "마", ""}});
         t.at(0, 1).height = 699;
         t.at(0, 3).height = 700;
         t.at(0, 5).width = 2499;
         t.at(0, 7).width = 2500;
         t.at(0, 9).width = 0;  // no size attributes at all
         t.at(0, 9).height = 0;
         return std::vector{t};
       },
       "S1\tput\t나\n"
       "S2\tput\t라\n"
       "S3\tput\t마",
       "S1 put tid=0 cell=0,3 row=0 end=4\n"
       "S2 put tid=0 cell=0,7 row=0 end=8\n"
       "S3 put tid=0 cell=0,9 row=0 end=10"},
      {"blank cells whose name is no field of the applicant",
       [] {
         // Each row fails on its name alone, since the cells are ordinary blanks. The last row has
         // no label at all; a blank without a name is dropped, whereas a date cell without a label
         // falls back to the name 날짜.
         return std::vector{table({{"접수번호", ""},
                                   {"수수료(원)", ""},
                                   {"첨부)", ""},
                                   {"에는 기재하지 않음", ""},
                                   {"건축허가 신청서", ""},
                                   {"", ""}})};
       },
       "", ""},
      {"date cells",
       [] { return std::vector{table({{"   년   월   일"}}), table({{"신청일", "2026 년    월    일"}})}; },
       "S1\tdate\t날짜\n"
       "S2\tdate\t신청일",
       "S1 date tid=0 cell=0,0\n"
       "S2 date tid=1 cell=0,1"},
      {"unit, unit list and slash cells",
       [] {
         // A cell with one unit gives a "unit" slot with no occ. A cell with two gives one "munit"
         // slot per unit, and since both share cell 1,1 and the unit ㎡, only occ=0 and occ=1 tell
         // the writer which is meant.
         return std::vector{table(
             {{"면적", "㎡"}, {"규모", "㎡ ㎡"}, {"전자우편", "@"}, {"전화", "/"}, {"금액", "원"}})};
       },
       "S1\tunit\t면적 단위=㎡\n"
       "S2\tmunit\t규모 > ㎡ 단위=㎡\n"
       "S3\tmunit\t규모 > ㎡ 단위=㎡\n"
       "S4\tunit\t전자우편 단위=@\n"
       "S5\tslash\t전화\n"
       "S6\tunit\t금액 단위=원",
       "S1 unit tid=0 cell=0,1 unit=㎡\n"
       "S2 munit tid=0 cell=1,1 unit=㎡ occ=0\n"
       "S3 munit tid=0 cell=1,1 unit=㎡ occ=1\n"
       "S4 unit tid=0 cell=2,1 unit=@\n"
       "S5 slash tid=0 cell=3,1\n"
       "S6 unit tid=0 cell=4,1 unit=원"},
      {"processing-procedure table keeps only unit cells among fill cells",
       [] {
         // The first four rows would give unit, munit, slash and put slots in an ordinary table.
         // Here only the unit cell of row 0 survives from them. The check cell in row 4 is not a
         // fill cell in this sense and stays.
         return std::vector{table({{"금액", "원"},
                                   {"면적", "㎡ ㎡"},
                                   {"전화", "/"},
                                   {"성명", ""},
                                   {"동의", "□ 예 □ 아니오"},
                                   {"민원은 접수 후 처리됩니다", "<"}})};
       },
       "S1\tunit\t금액 단위=원\n"
       "S2\tcheck\t동의 선택지=['예', '아니오']",
       "S1 unit tid=0 cell=0,1 unit=원\n"
       "S2 check tid=0 cell=4,1 row=4"},
      {"check cells of one row are one slot until another slot comes between",
       [] {
         // Row 0 has nothing between its check cells, so all three join S1 and are recorded in
         // cells=. In row 1 the parentheses after 기타 give slot S3, which closes the group: 법인 has
         // to start a new check slot, S4. The blank after 나이 is expected to give no slot.
         return std::vector{table({{"구분", "□ 신규", "□ 변경", "□ 폐업"},
                                   {"종류", "□ 개인", "□ 기타( )", "□ 법인"},
                                   {"성별", "□ 남 □ 여", "나이", ""}})};
       },
       "S1\tcheck\t구분 선택지=['신규', '변경', '폐업']\n"
       "S2\tcheck\t종류 선택지=['개인', '기타']\n"
       "S3\toparen\t종류 > 기타 내용\n"
       "S4\tcheck\t종류 선택지=['법인']\n"
       "S5\tcheck\t성별 선택지=['남', '여']",
       "S1 check tid=0 cell=0,1 cells=0,1|0,2|0,3 row=0\n"
       "S2 check tid=0 cell=1,1 cells=1,1|1,2 row=1\n"
       "S3 oparen tid=0 cell=1,2 para=0 opt=기타\n"
       "S4 check tid=0 cell=1,3 row=1\n"
       "S5 check tid=0 cell=2,1 row=2"},
      {"check cells that give no slot",
       [] { return std::vector{table({{"가", "□ 예 □ " + S26}, {"나", "□ √표시"}, {"다", "□"}})}; },
       "", ""},
      {"signature lines and lone signature marks",
       [] {
         // A mark on the same line as its name gives a slot only when the cell is a single
         // paragraph, so the second table gives none. A mark alone in its cell takes the label on
         // its left, but only in the third table, where a cell with text follows. With a blank, a
         // "<" or nothing after it there is no slot, and the blank beside the mark is not offered
         // either.
         return std::vector{table({{"신청인     (서명 또는 인)"}}),
                            table({{"대리인     (서명 또는 인)\n"}}),  // two paragraphs
                            table({{"신청인", "(서명 또는 인)", "비고"}}),
                            table({{"대표자", "(서명 또는 인)", ""}}),
                            table({{"확인자", "(서명 또는 인)", "<"}}),
                            table({{"확인자", "(서명 또는 인)"}})};
       },
       "S1\tsign\t신청인\n"
       "S2\tsign\t신청인",
       "S1 sign tid=0 cell=0,0\n"
       "S2 sign tid=2 cell=0,1"},
      {"title parentheses, labelled parentheses, form heading, in-cell labels",
       [] {
         // Works on a copy of the table and aligns its first cell to the top, which the "in" kind
         // is tested with. Of the four tables passed through it only 신청 사유 becomes a slot; the
         // form heading, 처리기간 and the form title do not.
         auto top = [](TableDesc t) {
           t.at(0, 0).valign = "TOP";
           return t;
         };
         // The first two tables differ only in the word after the parentheses, and only 신청서 makes
         // them a title slot. In the third, occ counts per key: 전화 gets 0 and 1, then 팩스 starts
         // again at 0. The listing shows the repeat as [2번째].
         return std::vector{table({{"(      ) 신청서"}}),
                            table({{"(      ) 안내문"}}),
                            table({{"연락처", "(전화:     ) (전화:     ) (팩스:    )"}}),
                            top(table({{"[별지 제1호서식]", "<", "<"}})),
                            top(table({{"신청 사유", "<", "<"}})),
                            top(table({{"처리기간", "<", "<"}})),
                            top(table({{"건축허가 신청서", "<", "<"}}))};
       },
       "S1\ttparen\t서식 제목 > 신청서 앞 괄호\n"
       "S2\tparen\t연락처 > 전화\n"
       "S3\tparen\t연락처 > 전화 [2번째]\n"
       "S4\tparen\t연락처 > 팩스\n"
       "S5\tin\t신청 사유",
       "S1 tparen tid=0 cell=0,0\n"
       "S2 paren tid=2 cell=0,1 occ=0 key='전화'\n"
       "S3 paren tid=2 cell=0,1 occ=1 key='전화'\n"
       "S4 paren tid=2 cell=0,1 occ=0 key='팩스'\n"
       "S5 in tid=4 cell=0,0"},
      {"a cell holding only a nested table is no blank",
       [] {
         // The nested table is listed after all outer tables, so 비고 in table 1 is S1 although 성명
         // comes earlier in the form. Its tid spells out the way in: table 0, cell 0-1, nested
         // table 0.
         auto t = table({{"구분", ""}});
         t.at(0, 1).nested.push_back(table({{"성명", ""}}));
         return std::vector{t, table({{"비고", ""}})};
       },
       "S1\tput\t비고\n"
       "S2\tput\t성명",
       "S1 put tid=1 cell=0,1 row=0 end=2\n"
       "S2 put tid=0.0-1.0 cell=0,1 row=0 end=2"},
      {"a cell holding a picture or a drawing (a seal, a signature, a logo) is no blank",
       [] {
         // Three rows hold an object and are dropped, even 로고, whose text is only spaces. 비고 is
         // the counterexample that keeps the rule from becoming "any object".
         auto t = table({{"서명", ""}, {"직인", ""}, {"로고", "  "}, {"비고", ""}});
         t.at(0, 1).objects = R"(<hp:pic id="7"><hp:img binaryItemIDRef="image1"/></hp:pic>)";
         // The shape sits inside switch, case and default elements, so looking only at the
         // outermost element would miss it.
         t.at(1, 1).objects = R"(<hp:switch><hp:case hp:required-namespace="urn:x"><hp:ellipse id="8"/></hp:case>)"
                              R"(<hp:default><hp:rect id="8"/></hp:default></hp:switch>)";
         t.at(2, 1).objects = R"(<hp:container id="9"><hp:pic id="10"/></hp:container>)";
         // A column definition is a control with nothing to see, so the cell still counts as
         // blank.
         t.at(3, 1).objects = R"(<hp:ctrl><hp:colPr id="" type="NEWSPAPER" colCount="1"/></hp:ctrl>)";
         return std::vector{t};
       },
       "S1\tput\t비고",
       "S1 put tid=0 cell=3,1 row=3 end=2"},
      {"places inside paragraphs",
       [] {
         // A lead-in such as 성별: extends the path, but one equal to the row label (구분) is not
         // repeated. The note in the third paragraph of 구분 turns multi on without joining
         // paras=0,1. In 규모 the bracket already holding 100 gives no slot but still counts, so the
         // empty one is occ=1. In the last row the boxes follow their options, which the place
         // records as "suffix".
         return std::vector{table({{"인적사항", "성별: □ 남 □ 여"},
                                   {"구분", "구분: □ 신규 □ 변경\n□ 폐업 □ 기타( )\n※ 중복 선택 가능"},
                                   {"면적", "면적: 대지 [ ㎡ ] 건축 [ ㎡ ]"},
                                   {"규모", "대지 [ 100 ㎡ ] 건축 [ ㎡ ]"},
                                   {"층수", "지상 층, 지하 층"},
                                   {"주소", "신청인 주소 :"},
                                   {"동의", "예 □ 아니오 □"}})};
       },
       "S1\tcheck\t인적사항 > 성별 선택지=['남', '여']\n"
       "S2\tcheck\t구분 선택지=['신규', '변경', '폐업', '기타'] (여러 개면 쉼표로)\n"
       "S3\toparen\t구분 > 기타 내용\n"
       "S4\tbunit\t면적 > 대지 단위=㎡\n"
       "S5\tbunit\t면적 > 건축 단위=㎡\n"
       "S6\tbunit\t규모 > 대지 [ 100 ㎡ ] 건축 단위=㎡\n"
       "S7\tiunit\t층수 > 지상 단위=층\n"
       "S8\tiunit\t층수 > 지하 단위=층\n"
       "S9\tcolon\t주소 > 신청인 주소\n"
       "S10\tcheck\t동의 선택지=['예', '아니오']",
       "S1 check tid=0 cell=0,1 paras=0 multi=0\n"
       "S2 check tid=0 cell=1,1 paras=0,1 multi=1\n"
       "S3 oparen tid=0 cell=1,1 para=1 opt=기타\n"
       "S4 bunit tid=0 cell=2,1 para=0 unit=㎡ occ=0\n"
       "S5 bunit tid=0 cell=2,1 para=0 unit=㎡ occ=1\n"
       "S6 bunit tid=0 cell=3,1 para=0 unit=㎡ occ=1\n"
       "S7 iunit tid=0 cell=4,1 para=0 unit=층 occ=0\n"
       "S8 iunit tid=0 cell=4,1 para=0 unit=층 occ=1\n"
       "S9 colon tid=0 cell=5,1 para=0\n"
       "S10 check tid=0 cell=6,1 paras=0 multi=0 suffix"},
      {"check groups over paragraphs",
       [] {
         // An empty paragraph does not break a group, hence paras=0,2 in row 0. Ordinary text
         // does, and so does the option of 41 characters in row 2, which itself gives no slot. The
         // box after the break has lost the lead-in 구분: and falls back to the name 선택.
         return std::vector{table({{"구분: □ 신규 □ 변경\n\n□ 폐업"},
                                   {"구분: □ 신규 □ 변경\n참고 사항\n□ 폐업"},
                                   {"구분: □ 신규 □ 변경\n□ 가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파\n□ 폐업"}})};
       },
       "S1\tcheck\t구분 선택지=['신규', '변경', '폐업']\n"
       "S2\tcheck\t구분 선택지=['신규', '변경']\n"
       "S3\tcheck\t선택 선택지=['폐업']\n"
       "S4\tcheck\t구분 선택지=['신규', '변경']\n"
       "S5\tcheck\t선택 선택지=['폐업']",
       "S1 check tid=0 cell=0,0 paras=0,2 multi=0\n"
       "S2 check tid=0 cell=1,0 paras=0 multi=0\n"
       "S3 check tid=0 cell=1,0 paras=2 multi=0\n"
       "S4 check tid=0 cell=2,0 paras=0 multi=0\n"
       "S5 check tid=0 cell=2,0 paras=2 multi=0"},
      {"paragraph limits of a cell",
       [] {
         std::string eight, nine;
         // Joins eight equal paragraphs with no newline at the start, since that would add an
         // empty ninth one.
         for (int k = 0; k < 8; ++k) eight += (k ? "\n" : "") + std::string("가 [ ㎡ ]");
         // One paragraph past the limit drops the whole cell: 아홉 does not appear in the listing,
         // not even with its first eight paragraphs. In 여덟 occ stays 0 throughout because it
         // restarts in each paragraph.
         nine = eight + "\n나 [ ㎡ ]";
         // The visible part "가 [ ㎡ ]" is 7 characters, so 154 spaces make 161 and 153 make 160.
         // Only the 160 one, labelled 줄, gives a slot.
         const std::string long161 = std::string(154, ' ') + "가 [ ㎡ ]";  // 161 characters
         const std::string long160 = std::string(153, ' ') + "가 [ ㎡ ]";
         return std::vector{table({{"여덟", eight}, {"아홉", nine}, {"긴 줄", long161}, {"줄", long160},
                                   {"참고", "※ 참고\n* 주의"}})};
       },
       "S1\tbunit\t여덟 > 가 단위=㎡\n"
       "S2\tbunit\t여덟 > 가 단위=㎡\n"
       "S3\tbunit\t여덟 > 가 단위=㎡\n"
       "S4\tbunit\t여덟 > 가 단위=㎡\n"
       "S5\tbunit\t여덟 > 가 단위=㎡\n"
       "S6\tbunit\t여덟 > 가 단위=㎡\n"
       "S7\tbunit\t여덟 > 가 단위=㎡\n"
       "S8\tbunit\t여덟 > 가 단위=㎡\n"
       "S9\tbunit\t줄 > 가 단위=㎡",
       "S1 bunit tid=0 cell=0,1 para=0 unit=㎡ occ=0\n"
       "S2 bunit tid=0 cell=0,1 para=1 unit=㎡ occ=0\n"
       "S3 bunit tid=0 cell=0,1 para=2 unit=㎡ occ=0\n"
       "S4 bunit tid=0 cell=0,1 para=3 unit=㎡ occ=0\n"
       "S5 bunit tid=0 cell=0,1 para=4 unit=㎡ occ=0\n"
       "S6 bunit tid=0 cell=0,1 para=5 unit=㎡ occ=0\n"
       "S7 bunit tid=0 cell=0,1 para=6 unit=㎡ occ=0\n"
       "S8 bunit tid=0 cell=0,1 para=7 unit=㎡ occ=0\n"
       "S9 bunit tid=0 cell=3,1 para=0 unit=㎡ occ=0"},
  };
}

// Runs every row of cases() through the finder and checks both outputs as text, then checks that
// the slots and the places describe the same things.
TEST(CellmapFinder, ListingsAndPlaces) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // The form must outlive the places found in it, as they refer to cells of its document.
    auto f = make_form(c.tables());
    const auto found = cm::build(*f->doc);
    EXPECT_EQ(cm::slots_for_ai(found.slots), c.listing);
    EXPECT_EQ(formtest::places(found.where), c.places);
    // Slot ids and place keys agree, in the same order.
    ASSERT_EQ(found.slots.size(), found.where.size());
    // Index into the slots, advanced in step with the places. The size check before it is an
    // ASSERT because a longer place list would read past the end of the slots; it ends the whole
    // test, not just this row.
    std::size_t k = 0;
    // Iteration must follow the slot numbers. With plain string order S10 would come before S2,
    // which the row with ten slots would show.
    for (const auto& [sid, place] : found.where) {
      EXPECT_EQ(sid, found.slots[k].id);
      EXPECT_EQ(sid, "S" + std::to_string(k + 1));
      EXPECT_EQ(place.kind, found.slots[k].kind);
      // Holds for places of a single cell too, so the cell list is never empty and code may start
      // from its front.
      EXPECT_TRUE(place.cells.front() == place.cell);
      ++k;
    }
  }
}

// Uses one check group spread over cells and one spread over paragraphs, because the two fill in
// different optional fields.
TEST(CellmapFinder, SlotAndPlaceShareTheirLists) {
  auto f = make_form({table({{"구분", "□ 신규", "□ 변경"}}), table({{"구분: □ 신규\n□ 변경"}})});
  const auto found = cm::build(*f->doc);
  ASSERT_EQ(found.slots.size(), 2u);
  for (const auto& s : found.slots) {
    const auto& p = found.where.at(s.id);
    // Compares addresses, not contents: equal copies would fail here. For the first slot the paras
    // pointers match because both are null.
    EXPECT_EQ(s.options.get(), p.options.get());
    EXPECT_EQ(s.paras.get(), p.paras.get());
    EXPECT_EQ(s.multi, p.multi);
    EXPECT_EQ(s.options->size(), 2u);
  }
  // Extending through one record shows in the other.
  found.where.at("S1").options->push_back("폐업");
  // The push_back above is allowed although found is const, since constness does not reach through
  // the shared pointer. Anyone editing the options of a place therefore changes the listing as
  // well.
  EXPECT_EQ(found.slots[0].options->back(), "폐업");
  // Table-pass checks carry no "multi" and no "paras"; paragraph checks both.
  EXPECT_FALSE(found.slots[0].multi.has_value());
  EXPECT_FALSE(found.slots[0].paras);
  // The added 폐업 does not show up here, as each slot has its own list. A multi of false is written
  // out, which keeps it distinct from a multi that was never set.
  EXPECT_EQ(cm::to_json(found.slots[1]).dump(),
            R"({"id":"S2","kind":"check","path":"구분","options":["신규","변경"],"paras":[0,1],"multi":false})");
  EXPECT_THROW(found.where.at("S3"), std::out_of_range);
}

// Ids are handed out anew by each call, so a listing from one call can be matched with places from
// another only if both runs number alike.
TEST(CellmapFinder, SameIdsOnEveryCall) {
  auto t = table({{"구분", "□ 신규", "□ 변경"}, {"성명", ""}, {"주소", ""}});
  // The cell beside 성명 now holds a table and is no blank, so the repeat run also covers a slot
  // inside a nested table.
  t.at(1, 1).nested.push_back(table({{"전화", ""}}));
  auto f = make_form({t});
  const auto a = cm::build(*f->doc);
  const auto b = cm::build(*f->doc);
  EXPECT_EQ(cm::slots_for_ai(a.slots), cm::slots_for_ai(b.slots));
  // Must hold before the loop, which advances the second iterator without checking for its end.
  ASSERT_EQ(a.where.size(), b.where.size());
  auto ib = b.where.begin();
  for (const auto& [sid, p] : a.where) {
    EXPECT_EQ(sid, ib->first);
    EXPECT_TRUE(p.cell == ib->second.cell);  // the same XML element
    ++ib;
  }
}

// The kinds are a closed set; their names are what the assistant reads.
TEST(CellmapKinds, EachKindHasItsOneName) {
  std::vector<std::string> names;
  // Goes through the kinds by number and back from each name, so two kinds sharing one name would
  // fail the round trip.
  for (std::size_t i = 0; i < cm::KIND_COUNT; ++i) {
    const auto k = static_cast<cm::Kind>(i);
    names.emplace_back(cm::kind_name(k));
    EXPECT_EQ(cm::kind_of(names.back()), k);
  }
  // Pins the order as well as the names: a new kind has to be added here at the position of its
  // number.
  EXPECT_EQ(names, (std::vector<std::string>{"put", "in", "date", "unit", "munit", "slash", "sign", "check", "oparen",
                                             "tparen", "paren", "bunit", "iunit", "colon"}));
  // Names match exactly: no empty name, no other case, no trailing space.
  for (const char* other : {"", "PUT", "box", "put "}) EXPECT_THROW(cm::kind_of(other), std::out_of_range) << other;
  // KIND_COUNT is the first number past the last kind, so it must throw rather than yield a name.
  EXPECT_THROW(cm::kind_name(static_cast<cm::Kind>(cm::KIND_COUNT)), std::out_of_range);
}

TEST(CellmapListing, SlotLines) {
  // Fills only the three given fields. Options, unit and multi stay unset, so each case below
  // shows the effect of the one it sets.
  auto slot = [](std::string id, std::string kind, std::string path) {
    cm::Slot s;
    s.id = std::move(id);
    s.kind = cm::kind_of(kind);
    s.path = std::move(path);
    return s;
  };
  EXPECT_EQ(cm::slots_for_ai({}), "");

  auto check = slot("S1", "check", "동의");
  check.options = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"예", "아니오"});
  // Copies the pointer, so the three check slots share one options list; none of them changes it.
  auto multi = check;
  multi.id = "S2";
  multi.multi = true;
  auto single = check;
  single.id = "S3";
  // Prints the same as an unset multi: the note about commas is added only for true.
  single.multi = false;
  auto mail = slot("S4", "unit", "전자우편");
  mail.unit = "@";
  auto both = slot("S5", "check", "");  // options win over a unit
  // An empty list is not the same as no list: it still prints as 선택지=[] and still hides the unit.
  both.options = std::make_shared<std::vector<std::string>>();
  both.unit = "원";
  // Lines are joined by newlines with none at the end. An empty path keeps its tab, so S6 ends in
  // one and the columns stay countable.
  EXPECT_EQ(cm::slots_for_ai({check, multi, single, mail, both, slot("S6", "put", "")}),
            "S1\tcheck\t동의 선택지=['예', '아니오']\n"
            "S2\tcheck\t동의 선택지=['예', '아니오'] (여러 개면 쉼표로)\n"
            "S3\tcheck\t동의 선택지=['예', '아니오']\n"
            "S4\tunit\t전자우편 단위=@\n"
            "S5\tcheck\t 선택지=[]\n"
            "S6\tput\t");

  auto odd = slot("S1", "check", "가");
  // Options are quoted the way Python's repr does it: single quotes by default, double quotes when
  // the text has an apostrophe but no double quote, and an escaped apostrophe when it has both.
  // The real tab comes out as a backslash and a t, so it cannot be taken for a column separator.
  // The soft hyphen and the private-use character are written as hex escapes.
  odd.options = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{"it's", "a\\b", "탭\t끝", "\u00AD", "say \"hi\" it's", "\U000F0281"});
  EXPECT_EQ(cm::slots_for_ai({odd}),
            "S1\tcheck\t가 선택지=[\"it's\", 'a\\\\b', '탭\\t끝', '\\xad', 'say \"hi\" it\\'s', '\\U000f0281']");
}

}  // namespace

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fill/integrity.h"
#include "fill/integrity/detail.h"
#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"
#include "tests/integrity/archives.h"
#include "tests/integrity/in_memory.h"

using integrity::AllowedCells;
using integrity::ProblemList;
using testpkg::Parts;
using testpkg::replace_once;

namespace {

namespace fs = std::filesystem;

const std::string SEC = "Contents/section0.xml";
const std::string HDR = "Contents/header.xml";

const std::string P_ATTRS = R"(paraPrIDRef="1" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0")";
const std::string LINESEG = R"(<hp:linesegarray><hp:lineseg textpos="0" vertpos="0"/></hp:linesegarray>)";

// One table of three cells A, B, C; C holds a nested table with N1 and N2.
// Cell indexes: A 0, B 1, C 2, N1 3, N2 4.
std::string section_xml() {
  auto cell = [](const std::string& name, int col, const std::string& content, int width = 1000) {
    return R"(<hp:tc name=")" + name + R"(" borderFillIDRef="1"><hp:subList vertAlign="CENTER">)" + content +
           R"(</hp:subList><hp:cellAddr colAddr=")" + std::to_string(col) +
           R"(" rowAddr="0"/><hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width=")" + std::to_string(width) +
           R"(" height="500"/></hp:tc>)";
  };
  auto para = [](int id, const std::string& runs) {
    return R"(<hp:p id=")" + std::to_string(id) + "\" " + P_ATTRS + ">" + runs + LINESEG + "</hp:p>";
  };
  std::string nested = R"(<hp:tbl id="11" rowCnt="1" colCnt="2"><hp:tr>)" +
                       cell("N1", 0, para(5, R"(<hp:run charPrIDRef="3"><hp:t>□ 예</hp:t></hp:run>)"), 500) +
                       cell("N2", 1, para(6, R"(<hp:run charPrIDRef="3"><hp:t>□ 아니오</hp:t></hp:run>)"), 500) +
                       "</hp:tr></hp:tbl>";
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)"
         R"(<hs:sec xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" )"
         R"(xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph" )"
         R"(xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core">)"
         R"(<hp:p id="1" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0">)"
         R"(<hp:run charPrIDRef="0"><hp:tbl id="10" rowCnt="1" colCnt="3"><hp:tr>)" +
         cell("A", 0, para(2, R"(<hp:run charPrIDRef="3"><hp:t>성 명</hp:t></hp:run>)")) + "\n" +
         cell("B", 1, para(3, R"(<hp:run charPrIDRef="3"/>)")) + "\n" +
         cell("C", 2, para(4, R"(<hp:run charPrIDRef="3">)" + nested + "</hp:run>")) +
         R"(</hp:tr></hp:tbl></hp:run></hp:p>)"
         R"(<hp:p id="7" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0">)"
         R"(<hp:run charPrIDRef="0"><hp:t>본문</hp:t></hp:run></hp:p></hs:sec>)";
}

std::string header_xml() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<hh:head xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head" )"
         R"(xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core" version="1.4" secCnt="1">)"
         R"(<hh:refList><hh:borderFills itemCnt="1"><hh:borderFill id="1" threeD="0">)"
         R"(<hh:slash type="NONE"/></hh:borderFill></hh:borderFills>)"
         R"(<hh:charProperties itemCnt="1"><hh:charPr id="3" height="1000"/></hh:charProperties>)"
         R"(</hh:refList></hh:head>)";
}

Parts small_package() {
  return {
      {"mimetype", "application/hwp+zip"},
      {"version.xml", R"(<?xml version="1.0"?><hv:HCFVersion xmlns:hv="urn:v" major="5"/>)"},
      {"Contents/content.hpf",
       R"(<?xml version="1.0"?><opf:package xmlns:opf="http://www.idpf.org/2007/opf/" version="" unique-identifier=""><opf:manifest/></opf:package>)"},
      {HDR, header_xml()},
      {SEC, section_xml()},
      {"Contents/extra.XML", "<x a=\"1\"/>"},
      {"BinData/img.bin", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"Preview/PrvText.txt", "성 명"},
      {"settings.xml", R"(<?xml version="1.0"?><ha:HWPApplicationSetting xmlns:ha="urn:a"/>)"},
      {"META-INF/manifest.xml", R"(<?xml version="1.0"?><odf:manifest xmlns:odf="urn:m"/>)"},
  };
}

struct Files {
  zl::fs::TempDir dir{"zl-cmp-"};
  fs::path orig = dir.path() / "form.hwpx";
  fs::path out = dir.path() / "filled.hwpx";
};

ProblemList run(const Parts& a, const Parts& b, const std::optional<AllowedCells>& allowed) {
  Files f;
  zl::fs::write_file(f.orig, testpkg::pack(a));
  zl::fs::write_file(f.out, testpkg::pack(b));
  std::string before_a = zl::fs::read_file(f.orig), before_b = zl::fs::read_file(f.out);
  ProblemList got = integrity::compare(f.orig, f.out, allowed);
  EXPECT_EQ(zl::fs::read_file(f.orig), before_a);
  EXPECT_EQ(zl::fs::read_file(f.out), before_b);
  testpkg::expect_same_in_memory(f.orig, f.out, allowed, got);
  return got;
}

std::string cellline(int idx, const std::string& piece) { return SEC + " 칸" + std::to_string(idx) + ": " + piece; }
std::string unwritten(int idx) { return SEC + ": 값을 쓰지 않은 칸" + std::to_string(idx) + "이 바뀜"; }
const std::string OUTSIDE = SEC + ": 표 밖 본문·표 설정이 바뀜";
const std::string LABEL = "칸 이름·안내 글자가 지워지거나 바뀜";
const std::string NEW_PARA = "새 문단이 원래 없던 문단모양·위치를 씀";
const std::string NEW_CHAR = "새 글자가 원래 없던 글자모양을 씀";
const std::string NEW_ATTR = "새 문단에 예상 밖 속성";
const std::string BREAK = "새 문단이 쪽·단을 나눔";

std::string sub(const std::string& what, const std::string& with, const std::string& s) {
  std::string r = s;
  if (!replace_once(r, what, with)) ADD_FAILURE() << "not found once: " << what;
  return r;
}

// Mutations of one part by exact text replacement.
std::function<void(Parts&)> edit(const std::string& part, const std::string& what, const std::string& with) {
  return [=](Parts& p) { testpkg::part(p, part) = sub(what, with, testpkg::part(p, part)); };
}

const std::string B_RUN = R"(<hp:run charPrIDRef="3"/>)";
const std::string B_PARA_END = R"(<hp:run charPrIDRef="3"/>)" + LINESEG + "</hp:p>";
std::string new_para(const std::string& attrs, const std::string& runs) {
  return R"(<hp:p id="99" )" + attrs + ">" + runs + "</hp:p>";
}

struct Case {
  const char* what;
  std::function<void(Parts&)> mutate;
  std::optional<AllowedCells> allowed;
  ProblemList want;
};

const AllowedCells ONLY_A{{SEC, {0}}}, ONLY_B{{SEC, {1}}}, ONLY_N1{{SEC, {3}}};

}  // namespace

TEST(Compare, SmallPackageMutations) {
  const std::vector<Case> cases = {
      {"identical", [](Parts&) {}, std::nullopt, {}},
      {"volatile entries differ or exist on one side only",
       [](Parts& p) {
         testpkg::part(p, "Preview/PrvText.txt") = "홍길동";
         testpkg::part(p, "settings.xml") += " ";
         testpkg::drop(p, "version.xml");
         testpkg::part(p, "Preview/PrvImage.png") = "png";
         testpkg::part(p, "META-INF/manifest.xml") += "<!-- -->";
       },
       std::nullopt, {}},
      {"new part", [](Parts& p) { testpkg::part(p, "BinData/new.png") = "x"; }, std::nullopt,
       {"새로 생긴 파일: BinData/new.png"}},
      {"new directory entry", [](Parts& p) { testpkg::part(p, "BinData/sub/") = ""; }, std::nullopt,
       {"새로 생긴 파일: BinData/sub/"}},
      {"missing parts, in code-point order",
       [](Parts& p) {
         testpkg::drop(p, "BinData/img.bin");
         testpkg::drop(p, HDR);
       },
       std::nullopt, {"빠진 파일: BinData/img.bin", "빠진 파일: " + HDR}},
      {"changed binary part", [](Parts& p) { testpkg::part(p, "BinData/img.bin") += "!"; }, std::nullopt,
       {"바뀐 파일: BinData/img.bin"}},
      {"an extension in capitals is a binary part", edit("Contents/extra.XML", "a=\"1\"", "a='1'"),
       std::nullopt, {"바뀐 파일: Contents/extra.XML"}},
      {"changed definition part", edit(HDR, R"(height="1000")", R"(height="1100")"), std::nullopt,
       {"서식 정의가 바뀜: " + HDR + " (글자·문단 모양, 스타일, 테두리 등)"}},
      {"content.hpf is a definition part: attribute order is no change",
       edit("Contents/content.hpf", R"(version="" unique-identifier="")", R"(unique-identifier="" version="")"),
       std::nullopt, {}},
      {"content.hpf changed", edit("Contents/content.hpf", R"(version="")", R"(version="2")"), std::nullopt,
       {"서식 정의가 바뀜: Contents/content.hpf (글자·문단 모양, 스타일, 테두리 등)"}},
      {"an empty fill brush added to a border fill",
       edit(HDR, R"(<hh:slash type="NONE"/>)",
            R"(<hh:slash type="NONE"/><hc:fillBrush><hc:winBrush faceColor="none" hatchColor="#999999" alpha="0"/></hc:fillBrush>)"),
       std::nullopt, {}},
      {"a coloured fill brush added",
       edit(HDR, R"(<hh:slash type="NONE"/>)",
            R"(<hh:slash type="NONE"/><hc:fillBrush><hc:winBrush faceColor="#FF0000" alpha="0"/></hc:fillBrush>)"),
       std::nullopt, {"서식 정의가 바뀜: " + HDR + " (글자·문단 모양, 스타일, 테두리 등)"}},
      {"only line layout changed", edit(SEC, R"(<hp:t>성 명</hp:t></hp:run>)" + LINESEG,
                                        R"(<hp:t>성 명</hp:t></hp:run><hp:linesegarray><hp:lineseg textpos="0" vertpos="900"/></hp:linesegarray>)"),
       std::nullopt, {}},
      {"spelling: attribute order, quotes, empty tags, character references, declarations",
       [](Parts& p) {
         std::string& s = testpkg::part(p, SEC);
         s = sub(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)", R"(<?xml version='1.0' encoding='UTF-8'?>)", s);
         s = sub(R"(xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph" xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core")",
                 R"(xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core"   xmlns:hp='http://www.hancom.co.kr/hwpml/2011/paragraph')", s);
         s = sub(R"(<hp:cellAddr colAddr="2" rowAddr="0"/>)", R"(<hp:cellAddr rowAddr="0"  colAddr="2" ></hp:cellAddr>)", s);
         s = sub(B_RUN, R"(<hp:run charPrIDRef='3'></hp:run>)", s);
         s = sub("<hp:t>성 명</hp:t>", "<hp:t>&#xC131; &#47749;</hp:t>", s);
       },
       std::nullopt, {}},
      {"value written into a cell that may not change",
       edit(SEC, B_RUN, R"(<hp:run charPrIDRef="3"><hp:t>홍길동</hp:t></hp:run>)"), std::nullopt, {unwritten(1)}},
      {"value written into the allowed cell",
       edit(SEC, B_RUN, R"(<hp:run charPrIDRef="3"><hp:t>홍길동</hp:t></hp:run>)"), ONLY_B, {}},
      {"allowed set of another part only",
       edit(SEC, B_RUN, R"(<hp:run charPrIDRef="3"><hp:t>홍길동</hp:t></hp:run>)"),
       AllowedCells{{"Contents/section1.xml", {1}}}, {unwritten(1)}},
      {"empty allowed map", edit(SEC, B_RUN, R"(<hp:run charPrIDRef="3"><hp:t>x</hp:t></hp:run>)"),
       AllowedCells{}, {unwritten(1)}},
      {"text added after the label", edit(SEC, "<hp:t>성 명</hp:t>", "<hp:t>성 명: 홍길동</hp:t>"), ONLY_A, {}},
      {"text added between the label's characters", edit(SEC, "<hp:t>성 명</hp:t>", "<hp:t>성(한글) 명</hp:t>"),
       ONLY_A, {}},
      {"a label character replaced", edit(SEC, "<hp:t>성 명</hp:t>", "<hp:t>성 함</hp:t>"), ONLY_A,
       {cellline(0, LABEL)}},
      {"label characters swapped", edit(SEC, "<hp:t>성 명</hp:t>", "<hp:t>명 성</hp:t>"), ONLY_A,
       {cellline(0, LABEL)}},
      {"a box ticked", edit(SEC, "<hp:t>□ 예</hp:t>", "<hp:t>■ 예</hp:t>"), ONLY_N1, {}},
      {"a tick written into a box", edit(SEC, "<hp:t>□ 예</hp:t>", "<hp:t>□√ 예</hp:t>"), ONLY_N1, {}},
      {"paragraph added in the cell's own format",
       edit(SEC, B_PARA_END, B_PARA_END + new_para(P_ATTRS, R"(<hp:run charPrIDRef="3"><hp:t>둘째</hp:t></hp:run>)")),
       ONLY_B, {}},
      {"paragraph in a new format that breaks the page",
       edit(SEC, B_PARA_END,
            B_PARA_END + new_para(R"(paraPrIDRef="9" styleIDRef="0" pageBreak="1" columnBreak="0" merged="0")",
                                  R"(<hp:run charPrIDRef="3"><hp:t>x</hp:t></hp:run>)")),
       ONLY_B, {cellline(1, NEW_PARA), cellline(1, BREAK)}},
      {"paragraph at another depth",
       edit(SEC, B_PARA_END + "</hp:subList>",
            B_PARA_END + "</hp:subList>" + new_para(P_ATTRS, R"(<hp:run charPrIDRef="3"><hp:t>x</hp:t></hp:run>)")),
       ONLY_B, {cellline(1, NEW_PARA)}},
      {"new run in a new character format, paragraph with an odd attribute",
       edit(SEC, B_PARA_END,
            B_PARA_END + new_para(P_ATTRS + R"( fontRef="2")", R"(<hp:run charPrIDRef="7"><hp:t>x</hp:t></hp:run>)")),
       ONLY_B, {cellline(1, NEW_ATTR), cellline(1, NEW_CHAR)}},
      {"changed attribute of an existing run", edit(SEC, B_RUN, R"(<hp:run charPrIDRef="4"/>)"), ONLY_B,
       {cellline(1, "구조 변화 replace [run] → [run]")}},
      {"added attribute on the allowed cell element itself",
       edit(SEC, R"(<hp:tc name="A" borderFillIDRef="1">)", R"(<hp:tc name="A" borderFillIDRef="1" header="1">)"),
       ONLY_A, {OUTSIDE, cellline(0, "구조 변화 replace [tc] → [tc]")}},
      {"run with its text removed", edit(SEC, R"(<hp:run charPrIDRef="3"><hp:t>성 명</hp:t></hp:run>)", ""),
       ONLY_A, {cellline(0, LABEL), cellline(0, "구조 변화 delete [run, t] → []")}},
      {"appended paragraph holding a line break",
       edit(SEC, B_PARA_END,
            B_PARA_END + new_para(P_ATTRS, R"(<hp:run charPrIDRef="3"><hp:t>a<hp:lineBreak/>b</hp:t></hp:run>)")),
       ONLY_B, {cellline(1, "구조 변화 insert [] → [p, run, t, lineBreak]")}},
      {"only the first four names of a long range",
       edit(SEC, B_PARA_END,
            B_PARA_END + new_para(P_ATTRS, R"(<hp:run charPrIDRef="3"><hp:ctrl><hp:colPr/></hp:ctrl><hp:t>x</hp:t></hp:run>)")),
       ONLY_B, {cellline(1, "구조 변화 insert [] → [p, run, ctrl, colPr]")}},
      {"attribute of a cell that may not change: outside and the cell",
       edit(SEC, R"(<hp:tc name="B")", R"(<hp:tc name="B2")"), std::nullopt, {OUTSIDE, unwritten(1)}},
      {"size of a cell that may not change: the cell only",
       edit(SEC, R"(<hp:cellAddr colAddr="1" rowAddr="0"/><hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width="1000")",
            R"(<hp:cellAddr colAddr="1" rowAddr="0"/><hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width="1200")"),
       std::nullopt, {unwritten(1)}},
      {"attribute of the table outside any cell", edit(SEC, R"(<hp:tbl id="10")", R"(<hp:tbl id="12")"),
       std::nullopt, {OUTSIDE}},
      {"text outside the tables", edit(SEC, "<hp:t>본문</hp:t>", "<hp:t>본문!</hp:t>"), std::nullopt, {OUTSIDE}},
      {"attribute of a nested table: the holding cell", edit(SEC, R"(<hp:tbl id="11")", R"(<hp:tbl id="13")"),
       std::nullopt, {unwritten(2)}},
      {"attribute of a nested cell: the holding cell and the nested cell",
       edit(SEC, R"(<hp:tc name="N1")", R"(<hp:tc name="N1x")"), std::nullopt, {unwritten(2), unwritten(3)}},
      {"text inside a nested cell: its own index only", edit(SEC, "<hp:t>□ 아니오</hp:t>", "<hp:t>■ 아니오</hp:t>"),
       std::nullopt, {unwritten(4)}},
      {"cell count changed: one sentence for the part",
       edit(SEC, "</hp:tr></hp:tbl></hp:run></hp:p><hp:p id=\"7\"",
            R"(<hp:tc name="D"/></hp:tr></hp:tbl></hp:run></hp:p><hp:p id="7")"),
       ONLY_A, {SEC + ": 칸 수가 바뀜 5 → 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parts a = small_package(), b = a;
    c.mutate(b);
    EXPECT_EQ(run(a, b, c.allowed), c.want);
  }
}

TEST(Compare, ThePrintedYearOfABlankDateIsTheDateWritersPlace) {
  // The date writer replaces a year the form printed in a blank date with the
  // value's own year; any other printed character still has to stay.
  // The cell's text goes on in a second run of the same shape, or in a
  // second paragraph.
  const std::string NEXT_RUN = R"(</hp:t></hp:run><hp:run charPrIDRef="3"><hp:t>)";
  const std::string NEXT_PARA = R"(</hp:t></hp:run></hp:p><hp:p id="9" )" + P_ATTRS +
                                R"(><hp:run charPrIDRef="3"><hp:t>)";
  const struct {
    const char* what;
    std::string form, filled;
    ProblemList want;
  } cases[] = {
      {"year replaced", "2016년   월   일", " 2026년 3월 15일", {}},
      {"year in parentheses, a blank after it", "(2016 년   월   일)", "( 2026년 3월 15일)", {}},
      {"year dropped", "2016년   월   일", "년 3월 15일", {cellline(0, LABEL)}},
      {"a year outside a blank date", "2016년 귀속 소득", "2026년 귀속 소득", {cellline(0, LABEL)}},
      {"the date's marks changed", "2016년   월   일", " 2026년 3월 15시", {cellline(0, LABEL)}},
      {"year in a run of its own, replaced there", "2016" + NEXT_RUN + "년   월   일",
       " 2026" + NEXT_RUN + "년 3월 15일", {}},
      {"year in a run of its own, another written beside it", "2016" + NEXT_RUN + "년   월   일",
       "2016" + NEXT_RUN + " 2026년 3월 15일", {cellline(0, LABEL)}},
      {"a digit more in the year", "2016년   월   일", " 20261년 3월 15일", {cellline(0, LABEL)}},
      {"a number written at the end of the paragraph before the date", "접수번호" + NEXT_PARA + "2016년   월   일",
       "접수번호 12" + NEXT_PARA + " 2026년 3월 15일", {}},
      {"a mark of the split date changed", "2016" + NEXT_RUN + "년   월   일", " 2026" + NEXT_RUN + "년 3월 15시",
       {cellline(0, LABEL)}},
  };
  const std::string a_text = "<hp:t>성 명</hp:t>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parts a = small_package(), b = a;
    testpkg::part(a, SEC) = sub(a_text, "<hp:t>" + c.form + "</hp:t>", testpkg::part(a, SEC));
    testpkg::part(b, SEC) = sub(a_text, "<hp:t>" + c.filled + "</hp:t>", testpkg::part(b, SEC));
    EXPECT_EQ(run(a, b, ONLY_A), c.want);
  }
}

TEST(Compare, PrintsAreEqualExactlyWhenTheStructuralTestFindsEqual) {
  // The form's side of a fill is judged by prints taken before the writes;
  // they must decide as the side-by-side test on two trees does, for the
  // roots and for every pair of cells.
  namespace xml = zl::hwpx::xml;
  const std::string HP = R"( xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph")";
  auto doc = [&](const std::string& body) { return xml::parse("<hp:sec" + HP + ">" + body + "</hp:sec>"); };
  auto tc = [](const std::string& inner) { return "<hp:tc a=\"1\">" + inner + "</hp:tc>"; };
  const struct {
    const char* what;
    std::string a, b;
    bool same;
  } cases[] = {
      {"identical", tc("<hp:t>x</hp:t>"), tc("<hp:t>x</hp:t>"), true},
      {"attribute order", R"(<hp:p x="1" y="2"/>)", R"(<hp:p y="2" x="1"/>)", false},
      {"attribute value", R"(<hp:p x="1"/>)", R"(<hp:p x="12"/>)", false},
      {"values split differently over attributes", R"(<hp:p x="ab" y="c"/>)", R"(<hp:p x="a" y="bc"/>)", false},
      {"text split differently around an element", "a<hp:t/>bc", "ab<hp:t/>c", false},
      {"another prefix for the same namespace", "<hp:p/>", R"(<q:p xmlns:q="http://www.hancom.co.kr/hwpml/2011/paragraph"/>)",
       false},
      {"a declaration more", "<hp:p/>", R"(<hp:p xmlns:z="urn:z"/>)", false},
      {"CDATA for text", "<hp:t>x</hp:t>", "<hp:t><![CDATA[x]]></hp:t>", false},
      {"comment", "<!--a-->", "<!--b-->", false},
      {"processing instruction", "<?p a?>", "<?p a?>", true},
      {"line layout and the text after it", R"(<hp:p><hp:t>x</hp:t><hp:linesegarray/>tail</hp:p>)",
       R"(<hp:p><hp:t>x</hp:t></hp:p>)", true},
      {"inside a nested cell only", tc(tc("<hp:t>x</hp:t>")), tc(tc("<hp:t>y</hp:t>")), true},
      {"a cell's attribute is the cell's business, not the part's", tc(tc("")), tc("<hp:tc a=\"2\"/>"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const xml::DocPtr da = doc(c.a), db = doc(c.b);
    const xmlNode* ra = xmlDocGetRootElement(da.get());
    const xmlNode* rb = xmlDocGetRootElement(db.get());
    auto prints_equal = [](const xmlNode* a, const xmlNode* b) {
      const auto pa = integrity::_own_print(a), pb = integrity::_own_print(b);
      return pa && pb && *pa == *pb;
    };
    EXPECT_EQ(integrity::_same_own(ra, rb), c.same);
    EXPECT_EQ(prints_equal(ra, rb), c.same);
    const auto ca = xml::descendants(ra, zl::hwpx::HP_NS, "tc"), cb = xml::descendants(rb, zl::hwpx::HP_NS, "tc");
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t i = 0; i < ca.size(); ++i)
      EXPECT_EQ(prints_equal(ca[i], cb[i]), integrity::_same_own(ca[i], cb[i])) << "cell " << i;
  }
  // A node the test does not judge is equal to nothing, not even itself.
  const xml::DocPtr d = doc("<hp:p/>");
  xmlNode* p = xmlDocGetRootElement(d.get())->children;
  xmlAddChild(p, xmlNewReference(d.get(), reinterpret_cast<const xmlChar*>("&e;")));
  EXPECT_FALSE(integrity::_same_own(p, p));
  EXPECT_EQ(integrity::_own_print(p), std::nullopt);
}

TEST(Compare, AllowedCellIsCheckedEvenWhenUnchangedButNotInAnUnchangedPart) {
  // An unchanged allowed cell passes its check (nothing to report); a
  // byte-identical part is not parsed at all, so even malformed XML there
  // cannot fail the comparison.
  Parts a = small_package();
  testpkg::part(a, "Contents/section1.xml") = "<broken";
  Parts b = a;
  testpkg::part(b, SEC) = sub("<hp:t>본문</hp:t>", "<hp:t>본문!</hp:t>", testpkg::part(b, SEC));
  EXPECT_EQ(run(a, b, AllowedCells{{SEC, {0, 1, 2, 3, 4}}, {"Contents/section1.xml", {0}}}), ProblemList{OUTSIDE});
}

TEST(Compare, SectionPartsSortByCodePoint) {
  Parts a = small_package();
  testpkg::part(a, "Contents/section2.xml") = section_xml();
  testpkg::part(a, "Contents/section10.xml") = section_xml();
  Parts b = a;
  for (const char* n : {"Contents/section2.xml", "Contents/section10.xml"}) {
    testpkg::part(b, n) = sub(B_RUN, R"(<hp:run charPrIDRef="3"><hp:t>x</hp:t></hp:run>)", testpkg::part(b, n));
  }
  EXPECT_EQ(run(a, b, std::nullopt),
            (ProblemList{"Contents/section10.xml: 값을 쓰지 않은 칸1이 바뀜", "Contents/section2.xml: 값을 쓰지 않은 칸1이 바뀜"}));
}

TEST(Compare, FailuresPropagate) {
  Files f;
  Parts a = small_package(), b = a;
  testpkg::part(b, SEC) = "<hs:sec><unclosed></hs:sec>";
  zl::fs::write_file(f.orig, testpkg::pack(a));
  zl::fs::write_file(f.out, testpkg::pack(b));
  EXPECT_THROW(integrity::compare(f.orig, f.out), zl::ValueError);

  // A document type declaration is refused by the hardened parser.
  testpkg::part(b, SEC) = R"(<!DOCTYPE x [<!ENTITY e "boom">]><x>&e;</x>)";
  zl::fs::write_file(f.out, testpkg::pack(b));
  EXPECT_THROW(integrity::compare(f.orig, f.out), zl::ValueError);

  EXPECT_THROW(integrity::compare(f.orig, f.dir.path() / "missing.hwpx"), zl::OSError);
  zl::fs::write_file(f.out, "not a zip");
  EXPECT_THROW(integrity::compare(f.orig, f.out), zl::ValueError);
}

TEST(Compare, RefusedArchivesEndTheComparison) {
  Files f;
  std::vector<testpkg::RawEntry> dup = {{"a.xml", 1, 1}, {"a.xml", 1, 1}};
  std::vector<testpkg::RawEntry> many;
  for (int i = 0; i < 3001; ++i) many.push_back({"f" + std::to_string(i), 1, 1});
  zl::fs::write_file(f.orig, testpkg::pack(small_package()));
  zl::fs::write_file(f.out, testpkg::raw_zip(dup));
  try {
    integrity::compare(f.orig, f.out);
    ADD_FAILURE() << "no refusal";
  } catch (const integrity::Unsafe& e) {
    EXPECT_STREQ(e.what(), "같은 이름의 항목이 중복됨");
  }
  // Both refused: the form's reason.
  zl::fs::write_file(f.orig, testpkg::raw_zip(many));
  try {
    integrity::compare(f.orig, f.out);
    ADD_FAILURE() << "no refusal";
  } catch (const integrity::Unsafe& e) {
    EXPECT_STREQ(e.what(), "파일 안 항목이 너무 많음");
  }
}

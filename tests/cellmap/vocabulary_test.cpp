// The finder's pattern constants and its pure text tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fill/cellmap/finder.h"
#include "fill/cellmap/patterns.h"

namespace cm = cellmap;

namespace {

// A row names the pattern, the way it is applied, the text and the expected outcome. The patterns
// are held by pointer, so the rows refer to the finder's own constants and not to copies.
struct Probe {
  const zl::rx::LazyRegex* rx;
  const char* op;  // "match", "search", "full"
  std::string text;
  bool hit;
};

TEST(CellmapPatterns, EdgeCasesOfTheVocabulary) {
  // The operation matters as much as the text. DATE is tried with "match", so a label before the
  // blanks ("신청일   년   월   일") makes it fail, while CHECK is tried with "search" and may find its
  // box further on. Near misses stand beside the hits to fix the limits: SIGN_LINE needs two
  // spaces before the parenthesis, PAREN three after the colon and TPAREN more than two inside.
  const std::vector<Probe> cases = {
      {&cm::CHECK, "search", "[ ]", true},
      {&cm::CHECK, "search", "[\u3000]", true},
      {&cm::CHECK, "search", "□", true},
      {&cm::CHECK, "search", "■ 예", false},
      {&cm::CHECK, "search", "[√] 예", false},
      {&cm::DATE, "match", "   년   월   일", true},
      {&cm::DATE, "match", "( 2026 년  월  일 )", true},
      {&cm::DATE, "match", "2026년 월 일", true},
      {&cm::DATE, "match", "년월 일", false},
      {&cm::DATE, "match", "신청일   년   월   일", false},
      {&cm::DATE, "match", "   년   월   일\n", true},  // $ before a final line feed
      {&cm::SIGN_LINE, "match", "신청인  (서명 또는 인)", true},
      {&cm::SIGN_LINE, "match", "신청인 (서명 또는 인)", false},
      {&cm::SIGN, "match", " ( 서명 및 날인 ) ", true},
      {&cm::TITLE, "search", "건축허가신청서", true},
      {&cm::TITLE, "search", "신청서)", false},
      {&cm::TITLE, "search", "신청서2", false},
      {&cm::NUM, "full", "1,234,567.5", true},
      {&cm::NUM, "full", "-12", true},
      {&cm::NUM, "full", "１２３", true},  // full-width digits are digits
      {&cm::NUM, "full", "12,34", false},
      {&cm::NUM, "full", "1234,567", false},
      {&cm::NUM, "full", "+1", false},
      {&cm::NUM, "full", ".5", false},
      {&cm::NUM, "full", "5원", false},
      {&cm::AGENCY, "match", "담당", true},
      {&cm::AGENCY, "match", "담당자", true},
      {&cm::AGENCY, "match", "담당부서", false},
      {&cm::AGENCY, "match", "접수일", true},
      {&cm::INLINE_ANY, "search", "3지상 층", true},   // a shorter label starting later
      {&cm::INLINE_ANY, "search", "[지 층", false},
      {&cm::INLINE_ANY, "search", "지상 층수", false},  // unit glued to further letters
      {&cm::INLINE_ANY, "search", "지상 층)", true},
      {&cm::PAREN, "search", "(전화:   )", true},
      {&cm::PAREN, "search", "(전화:  )", false},
      {&cm::TPAREN, "match", "(      ) 신청서", true},
      {&cm::TPAREN, "match", "(  ) 신청서", false},
      {&cm::EMPTY_PAREN, "search", "기타( )", true},
      {&cm::EMPTY_PAREN, "search", "기타( ) /", false},
      {&cm::FORM_HEAD, "search", "[별지 제3호서식] <개정 2020.1.1>", true},
      {&cm::FORM_HEAD, "search", "[별표 2의3]", true},
      {&cm::NOTE, "match", "  ※ 참고", true},
      {&cm::NOTE, "match", "＊ 참고", true},
      {&cm::MULTI_NOTE, "search", "※ 두 개 이상 고를 수 있음", true},
      {&cm::GUIDE, "search", "에는 적지 않음", true},
      {&cm::GUIDE, "search", "에너지", false},
      {&cm::BRUNIT, "search", "[ m² ]", true},
      {&cm::BRUNIT, "search", "[ 100 ㎡ ]", false},
      {&cm::BRUNIT_ANY, "search", "[ 100 ㎡ ]", true},
      {&cm::COLON_END, "match", "신청인 주소 ：", true},
      {&cm::COLON_END, "match", "가:", false},
  };
  // One failing row does not stop the others, because the check below is an EXPECT.
  for (const auto& c : cases) {
    std::optional<zl::rx::Match> m;
    const std::string op = c.op;
    // An operation other than "match" and "search" falls through to fullmatch, so a misspelt name
    // in a row would silently test the whole text.
    if (op == "match") m = c.rx->match(c.text);
    else if (op == "search") m = c.rx->search(c.text);
    else m = c.rx->fullmatch(c.text);
    // All rows share this one line, so the message has to carry the pattern, the operation and the
    // text to tell which row failed.
    EXPECT_EQ(m.has_value(), c.hit) << c.rx->pattern() << " " << op << " «" << c.text << "»";
  }
  // The numbering run: circled numbers, private-use marks, bullets, digits.
  EXPECT_EQ(cm::NUMBERING.sub("", "\U000F0281 1. ① • 신청인"), "신청인");
  // The second group keeps the space after the number; code that reads the value from it has to
  // trim.
  EXPECT_EQ(cm::INLINE_ANY.search("지하 2 층")->group(2), "2 ");
  // Square metres come in two spellings, "m" with a superscript two and the single character
  // U+33A1, and both must count.
  EXPECT_TRUE(cm::is_unit("m\u00B2"));
  EXPECT_TRUE(cm::is_unit("\u33A1"));
  EXPECT_TRUE(cm::is_unit("@"));
  EXPECT_FALSE(cm::is_unit("kg"));
  // The size is pinned, so adding or removing a unit has to be repeated here.
  EXPECT_EQ(cm::UNITS.size(), 15u);
}

// label_of drops leading numbering, turns a line feed into a space and shrinks runs of spaces to
// one, whereas norm removes white space altogether, the full-width space included. Numbering by a
// Hangul syllable ("가.") stays. _path skips empty parts and names a repeated one once.
TEST(CellmapText, LabelsAndPaths) {
  EXPECT_EQ(cm::label_of("신청인\n주소"), "신청인 주소");
  EXPECT_EQ(cm::label_of("① 성명"), "성명");
  EXPECT_EQ(cm::label_of("• 성명"), "성명");
  EXPECT_EQ(cm::label_of("1. 성  명 "), "성 명");
  EXPECT_EQ(cm::label_of("3층 건물"), "층 건물");  // digits at the start are numbering
  EXPECT_EQ(cm::label_of("가. 성명"), "가. 성명");
  EXPECT_EQ(cm::label_of(""), "");
  EXPECT_EQ(cm::norm(" 성\u3000명\t "), "성명");
  EXPECT_EQ(cm::_path({"", "주소", "주소", "전화"}), "주소 > 전화");
  EXPECT_EQ(cm::_path({"", "", ""}), "");
}

// A cell counts as a place for a value when it is blank, holds a lone slash or nothing but units,
// or starts with an empty box. A box after the text ("예 □") is not enough, nor is a unit followed
// by another word ("원 정").
TEST(CellmapText, ValueCellTests) {
  for (const char* t : {"", "  \u3000", "/", " / ", "원", "㎡ ㎡", "㎡\u3000 m", "□ 예", "[ ] 예"}) {
    EXPECT_TRUE(cm::_is_value(t)) << t;
  }
  for (const char* t : {"12", "예 □", "원 정", "성명"}) EXPECT_FALSE(cm::_is_value(t)) << t;
  // A single unit passes _is_value but not _units_only, which wants more than one.
  EXPECT_FALSE(cm::_units_only("㎡"));
  EXPECT_TRUE(cm::_units_only("㎡    ㎡"));
  // The remark in parentheses and the space inside "처리 기간" do not hinder the match, but a further
  // word such as "확인" does.
  EXPECT_TRUE(cm::_agency("접수번호(기관 기재)"));
  EXPECT_TRUE(cm::_agency("처리 기간"));
  EXPECT_FALSE(cm::_agency("접수번호 확인"));
  EXPECT_FALSE(cm::_agency("담당부서"));
}

TEST(CellmapText, OptionCleaning) {
  EXPECT_EQ(cm::_opt_clean("  예 ( ) "), "예");
  EXPECT_EQ(cm::_opt_clean("· 전세 /"), "전세");
  // Empty parentheses go only when they end the text. Here a slash follows, so the slash is
  // removed and "( )" stays, in line with the EMPTY_PAREN row above that expects no hit for "기타( )
  // /".
  EXPECT_EQ(cm::_opt_clean("기타 ( ) /"), "기타 ( )");
  EXPECT_EQ(cm::_opt_clean(""), "");
  EXPECT_EQ(cm::_opt_clean("ㆍ 월  세 ,"), "월 세");

  using V = std::vector<std::string>;
  // The input is the text cut at its boxes, for options that stand before their box. Three pieces
  // mean two boxes: the first two are the options, and the last is what follows the final box,
  // which may be blank or a slash.
  EXPECT_EQ(cm::_suffix_opts({"예 ", " 아니오 ", ""}), V({"예", "아니오"}));
  EXPECT_EQ(cm::_suffix_opts({"예 ", " 아니오 ", " / "}), V({"예", "아니오"}));
  EXPECT_EQ(cm::_suffix_opts({"", " 예 ", " 아니오"}), std::nullopt);  // text after the last box
  // One box gives a single option, which is too few for this reading, so the answer is nullopt and
  // not a list of one.
  EXPECT_EQ(cm::_suffix_opts({"예 ", ""}), std::nullopt);
  EXPECT_EQ(cm::_suffix_opts({" / ", " 아니오 ", ""}), std::nullopt);  // first option cleans to ""
  EXPECT_EQ(cm::_suffix_opts({"예 ", " 아니오 ", " ·"}), std::nullopt);  // "·" is no separator here
  EXPECT_EQ(cm::_suffix_opts({"√ 예 ", " 아니오 ", ""}), std::nullopt);
}

}  // namespace

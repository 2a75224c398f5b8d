/*
 * Holds the regex wrapper to Python's re semantics. One table-driven test compiles a set of named
 * patterns and compares each result, flattened to text by show(), with the expected string. The
 * other tests take one rule at a time: white space, line ends, syntax, groups, empty matches,
 * split and sub, errors, lazy compilation and escaping. Offsets are counted in UTF-8 bytes
 * throughout, so a Hangul syllable advances them by three. Matching failures must surface as
 * exceptions, kept apart from a plain "no match".
 */
#include "lib/base/regex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/text.h"

using zl::rx::Match;
using zl::rx::Regex;

namespace {

// The fill engine's pattern vocabulary and the network-path gate, written
// exactly as the modules that own them hold them.
const std::string INLINE_U = "㎡|명|대|동|층|세대|호|개";
// Spliced into a group that must be followed by optional space and "]", so a short unit cannot win
// over a longer one: in "[m²]" a bare "m" would leave "²" before the bracket and fail.
const std::string BRACKET_U = "㎡|m²|%|원|층|대|명|개|호|세대|가구|m|㎞|kg|톤";

// Maps the names used in the case table to pattern texts, built once on first call. Where a unit
// list is spliced in, the raw literal before it ends with the pattern's own "(" and the one after
// it begins with the matching ")"; dropping either unbalances the group. INLINE_ANY's look-behind
// refuses only the starting place: in "[대지 ㎡ 이상" a match cannot start at 대, right after "[", but
// can start one syllable later, giving "지 ㎡".
const std::map<std::string, std::string>& vocabulary() {
  static const std::map<std::string, std::string> v = {
      {"CHECK", R"(\[\s*\]|□)"},
      {"FORM_HEAD", R"(\[\s*(별지|별표)\s*(제\s*)?[\d\-의]+\s*호?\s*(서식)?\s*\])"},
      {"GUIDE", R"(^(에는|에|은|는|을|를|의)(\s|$)|√)"},
      {"TITLE", R"((대장|필증|신청서|신고서|확인서|보고서|증명서|허가서|승인서|조서|계획서|일지)$)"},
      {"PAREN", R"(\(([^():()]{1,20}):(\s{3,})\))"},
      {"DATE", R"(^\s*\(?\s*(\d{4}\s*)?년\s+월\s*일\s*\)?\s*$)"},
      {"NUMBERING", std::string(R"(^[\s①-⑳㉑-㉟)") + "\U000F0280" + "-" + "\U000F02FF" +
                        R"(•※\d.()\-]*)"},
      {"BRUNIT", R"(\[\s*()" + BRACKET_U + R"()\s*\])"},
      {"BRUNIT_ANY", R"(\[\s*([\d.,]+\s*)?()" + BRACKET_U + R"()\s*\])"},
      {"COLON_END", R"(^(.{2,60}?)\s*[:：]\s*$)"},
      {"SIGN", R"(^\s*\(\s*서명\s*(또는|및)\s*(인|날인)\s*\)\s*$)"},
      {"SIGN_LINE", R"(^\s*([가-힣()ㆍ·\s]{2,20}?)\s{2,}\(\s*서명\s*(또는|및)\s*(인|날인)\s*\)\s*$)"},
      {"SIGN_IN", R"(\(\s*서명\s*(또는|및)\s*(인|날인)\s*\))"},
      {"NOTE", R"(^\s*[※*＊])"},
      {"AGENCY", R"(^(접수번호|접수일자?|발급일자?|처리기간|처리일자?|허가번호|담당자|담당|처리절차|수수료|결재|발급번호|접수자|처리자|즉시)$)"},
      {"TPAREN", R"(^\s*\(\s{3,}\)\s*(\S.{1,30})$)"},
      {"EMPTY_PAREN", R"(\(\s*\)\s*$)"},
      {"MULTI_NOTE", R"(중복|2개\s*이상|두\s*개\s*이상|복수|모두\s*표시)"},
      {"INLINE_ANY", R"((?<![\d\]\[])([가-힣]{1,8})\s+([\d.,]+\s+)?()" + INLINE_U + R"()(?=[\s,)]|$))"},
      {"NUM", R"(-?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?)"},
      {"NET_PATH", R"(^\s*([\\/]{2}|\\\\[?.]\\))"},
  };
  return v;
}

// A match as text: every group joined by "|", "~" for an unset group.
std::string show(const std::optional<Match>& m) {
  // An empty match prints as "" plus its groups, so "NO" is what keeps a failed match apart from
  // one that took nothing.
  if (!m) return "NO";
  std::string out = m->group(0);
  // has() must be asked first, since group() returns "" for an unset group too. For "[별표 2의3]"
  // this yields "[별표 2의3]|별표|~|~".
  for (int g = 1; g <= m->group_count(); ++g) out += "|" + (m->has(g) ? m->group(g) : "~");
  return out;
}

// One row of the vocabulary table. The fields are C strings, so a subject or an expected text
// cannot contain a zero byte.
struct PatternCase {
  // A key of vocabulary(), not the pattern text itself.
  const char* pattern;
  // Selects the Regex method to run: search, match, fullmatch, finditer or sub.
  const char* op;
  const char* subject;
  // The show() text for a single match. For finditer it is each match in braces, joined, with ""
  // meaning none; for sub it is the whole rewritten subject.
  const char* expected;
};

// Expected results are what Python's re gives for the same pattern and text.
const PatternCase kVocabularyCases[] = {
    {"CHECK", "search", "[ ]", "[ ]"},
    {"CHECK", "search", "[]", "[]"},
    {"CHECK", "search", "[\u3000\u00a0]", "[\u3000\u00a0]"},
    {"CHECK", "search", "□ 예", "□"},
    {"CHECK", "search", "■", "NO"},
    {"CHECK", "search", "[√]", "NO"},
    {"CHECK", "search", "[\u200b]", "NO"},
    {"CHECK", "search", "[\ufeff]", "NO"},
    {"CHECK", "search", "[\u180e]", "NO"},
    {"CHECK", "search", "[\x1c]", "[\x1c]"},
    {"FORM_HEAD", "search", "[별지 제3호서식]", "[별지 제3호서식]|별지|제|서식"},
    {"FORM_HEAD", "search", "[별표 2의3]", "[별표 2의3]|별표|~|~"},
    {"FORM_HEAD", "search", "[ 별지 제 1-2 호 서식 ]", "[ 별지 제 1-2 호 서식 ]|별지|제 |서식"},
    {"FORM_HEAD", "search", "[별지]", "NO"},
    {"FORM_HEAD", "search", "[별지 제١٢호서식]", "[별지 제١٢호서식]|별지|제|서식"},
    {"FORM_HEAD", "search", "[별지 제3호 서식] 신청서", "[별지 제3호 서식]|별지|제|서식"},
    {"GUIDE", "search", "에는 다음 사항", "에는 |에는| "},
    {"GUIDE", "search", "에", "에|에|"},
    {"GUIDE", "search", "에\n", "에\n|에|\n"},
    {"GUIDE", "search", "에\n\n", "에\n|에|\n"},
    {"GUIDE", "search", "에게 알림", "NO"},
    {"GUIDE", "search", "해당란에 √ 표시", "√|~|~"},
    {"GUIDE", "search", "은행", "NO"},
    {"GUIDE", "search", "의\u3000뜻", "의\u3000|의|\u3000"},
    {"TITLE", "search", "건축허가신청서", "신청서|신청서"},
    {"TITLE", "search", "신청서)", "NO"},
    {"TITLE", "search", "신청서1", "NO"},
    {"TITLE", "search", "신청서\n", "신청서|신청서"},
    {"TITLE", "search", "관리대장\n\n", "NO"},
    {"TITLE", "search", "일지", "일지|일지"},
    {"PAREN", "finditer", "(성명:   )(주소:\u3000\u3000\u3000)", "{(성명:   )|성명|   }{(주소:\u3000\u3000\u3000)|주소|\u3000\u3000\u3000}"},
    {"PAREN", "finditer", "(성명:  )", ""},
    {"PAREN", "finditer", "(a(b:   )", "{(b:   )|b|   }"},
    {"PAREN", "finditer", "(가가가가가가가가가가가가가가가가가가가가가:   )", ""},
    {"PAREN", "finditer", "(가가가가가가가가가가가가가가가가가가가가:   )", "{(가가가가가가가가가가가가가가가가가가가가:   )|가가가가가가가가가가가가가가가가가가가가|   }"},
    {"PAREN", "finditer", "(성명：   )", ""},
    {"PAREN", "finditer", "(성명:\u200b\u200b\u200b)", ""},
    {"DATE", "match", "  년  월  일", "  년  월  일|~"},
    {"DATE", "match", "(2024년 월 일)", "(2024년 월 일)|2024"},
    {"DATE", "match", "2024 년 월 일", "2024 년 월 일|2024 "},
    {"DATE", "match", "년월 일", "NO"},
    {"DATE", "match", "신청일 년 월 일", "NO"},
    {"DATE", "match", "년 월 일\n", "년 월 일\n|~"},
    {"DATE", "match", "(١٢٣٤년 월 일)", "(١٢٣٤년 월 일)|١٢٣٤"},
    {"DATE", "match", "년\u3000월\u3000일", "년\u3000월\u3000일|~"},
    {"DATE", "match", "년\u200b월 일", "NO"},
    {"DATE", "match", "년 월 일 까지", "NO"},
    {"NUMBERING", "sub", "① 성명", "<>성명"},
    {"NUMBERING", "sub", "1. 성명", "<>성명"},
    {"NUMBERING", "sub", "가. 성명", "<>가. 성명"},
    {"NUMBERING", "sub", "3층 건물", "<>층 건물"},
    {"NUMBERING", "sub", "\U000f0285 항목", "<>항목"},
    {"NUMBERING", "sub", "• ※ (1) 주소", "<>주소"},
    {"NUMBERING", "sub", "㉑ 내용", "<>내용"},
    {"NUMBERING", "sub", "\u200b1. 성명", "<>\u200b1. 성명"},
    {"NUMBERING", "sub", "⑴ 성명", "<>⑴ 성명"},
    {"NUMBERING", "sub", "- 12) 비고", "<>비고"},
    {"BRUNIT", "search", "[ ㎡ ]", "[ ㎡ ]|㎡"},
    {"BRUNIT", "search", "[m²]", "[m²]|m²"},
    {"BRUNIT", "search", "[ 세대 ]", "[ 세대 ]|세대"},
    {"BRUNIT", "search", "[12 ㎡]", "NO"},
    {"BRUNIT", "search", "[㎡\u3000]", "[㎡\u3000]|㎡"},
    {"BRUNIT", "search", "[ m2 ]", "NO"},
    {"BRUNIT_ANY", "finditer", "[ ㎡ ] 및 [1,234.5 ㎡]", "{[ ㎡ ]|~|㎡}{[1,234.5 ㎡]|1,234.5 |㎡}"},
    {"BRUNIT_ANY", "finditer", "[12㎡][%]", "{[12㎡]|12|㎡}{[%]|~|%}"},
    {"BRUNIT_ANY", "finditer", "[ 12 34 ㎡]", ""},
    {"BRUNIT_ANY", "finditer", "[١٢ 원]", "{[١٢ 원]|١٢ |원}"},
    {"COLON_END", "match", "성명 :", "성명 :|성명"},
    {"COLON_END", "match", "주 소：  ", "주 소：  |주 소"},
    {"COLON_END", "match", "가:", "NO"},
    {"COLON_END", "match", "성명:  값", "NO"},
    {"COLON_END", "match", "a : b :", "a : b :|a : b"},
    {"COLON_END", "match", "성\n명:", "NO"},
    {"COLON_END", "match", "성명:\n", "성명:\n|성명"},
    {"SIGN", "match", "(서명 또는 인)", "(서명 또는 인)|또는|인"},
    {"SIGN", "match", " ( 서명 및 날인 ) ", " ( 서명 및 날인 ) |및|날인"},
    {"SIGN", "match", "(서명)", "NO"},
    {"SIGN", "match", "신청인 (서명 또는 인)", "NO"},
    {"SIGN", "match", "(서명 또는 인)\n", "(서명 또는 인)\n|또는|인"},
    {"SIGN", "match", "(서명또는인)", "(서명또는인)|또는|인"},
    {"SIGN_LINE", "match", "신청인  (서명 또는 인)", "신청인  (서명 또는 인)|신청인|또는|인"},
    {"SIGN_LINE", "match", "신청인 (서명 또는 인)", "NO"},
    {"SIGN_LINE", "match", "대리인(법인)   (서명 또는 인)", "대리인(법인)   (서명 또는 인)|대리인(법인)|또는|인"},
    {"SIGN_LINE", "match", "신청인\u3000\u3000(서명 또는 인)", "신청인\u3000\u3000(서명 또는 인)|신청인|또는|인"},
    {"SIGN_LINE", "match", "신 청 인    (서명 또는 인)", "신 청 인    (서명 또는 인)|신 청 인|또는|인"},
    {"SIGN_LINE", "match", "ㆍ  (서명 또는 인)", "NO"},
    {"SIGN_LINE", "match", "신청인1  (서명 또는 인)", "NO"},
    {"SIGN_IN", "sub", "홍길동 (서명 또는 인)", "홍길동 <>"},
    {"SIGN_IN", "sub", "( 서명 및 날인 )", "<>"},
    {"SIGN_IN", "sub", "(서명)", "(서명)"},
    {"NOTE", "match", "※ 참고", "※"},
    {"NOTE", "match", "  ＊ 주의", "  ＊"},
    {"NOTE", "match", "* 별첨", "*"},
    {"NOTE", "match", "참고 ※", "NO"},
    {"NOTE", "match", "\u200b※ 참고", "NO"},
    {"AGENCY", "match", "담당", "담당|담당"},
    {"AGENCY", "match", "담당자", "담당자|담당자"},
    {"AGENCY", "match", "담당부서", "NO"},
    {"AGENCY", "match", "접수일", "접수일|접수일"},
    {"AGENCY", "match", "접수일자", "접수일자|접수일자"},
    {"AGENCY", "match", "처리기간\n", "처리기간|처리기간"},
    {"AGENCY", "match", "즉시 처리", "NO"},
    {"AGENCY", "match", "결재", "결재|결재"},
    {"TPAREN", "match", "(   )신청서", "(   )신청서|신청서"},
    {"TPAREN", "match", "(  )신청서", "NO"},
    {"TPAREN", "match", "(   ) 건축허가 신청서", "(   ) 건축허가 신청서|건축허가 신청서"},
    {"TPAREN", "match", "(   )가", "NO"},
    {"TPAREN", "match", "(\u3000\u3000\u3000)확인서", "(\u3000\u3000\u3000)확인서|확인서"},
    {"TPAREN", "match", "(   ) 증명서\n", "(   ) 증명서|증명서"},
    {"TPAREN", "match", "(   )가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가", "(   )가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가|가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가"},
    {"TPAREN", "match", "(   )가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가가", "NO"},
    {"EMPTY_PAREN", "sub", "예 ( )", "예 <>"},
    {"EMPTY_PAREN", "sub", "( ) 예", "( ) 예"},
    {"EMPTY_PAREN", "sub", "()", "<>"},
    {"EMPTY_PAREN", "sub", "( )\n", "<>"},
    {"EMPTY_PAREN", "sub", "(\u200b)", "(\u200b)"},
    {"MULTI_NOTE", "search", "중복 선택 가능", "중복"},
    {"MULTI_NOTE", "search", "2개 이상", "2개 이상"},
    {"MULTI_NOTE", "search", "두 개이상", "두 개이상"},
    {"MULTI_NOTE", "search", "모두표시", "모두표시"},
    {"MULTI_NOTE", "search", "하나만 선택", "NO"},
    {"MULTI_NOTE", "search", "복수", "복수"},
    {"INLINE_ANY", "finditer", "연면적 ㎡", "{연면적 ㎡|연면적|~|㎡}"},
    {"INLINE_ANY", "finditer", "지상 3 층, 지하 2 층", "{지상 3 층|지상|3 |층}{지하 2 층|지하|2 |층}"},
    {"INLINE_ANY", "finditer", "[대지 ㎡]", ""},
    {"INLINE_ANY", "finditer", "1동 ㎡", ""},
    {"INLINE_ANY", "finditer", "면적 ㎡가", ""},
    {"INLINE_ANY", "finditer", "건물 동)", "{건물 동|건물|~|동}"},
    {"INLINE_ANY", "finditer", "주차 10 대\n", "{주차 10 대|주차|10 |대}"},
    {"INLINE_ANY", "finditer", "가구수 2 세대 3 세대", "{가구수 2 세대|가구수|2 |세대}"},
    {"INLINE_ANY", "finditer", "[대지 ㎡ 이상", "{지 ㎡|지|~|㎡}"},
    {"INLINE_ANY", "finditer", "1동건물 ㎡", "{건물 ㎡|건물|~|㎡}"},
    {"INLINE_ANY", "finditer", "수 ㎡ 개", "{수 ㎡|수|~|㎡}"},
    {"NUM", "fullmatch", "1,234", "1,234|1,234|,234|~"},
    {"NUM", "fullmatch", "1234", "1234|1234|~|~"},
    {"NUM", "fullmatch", "12,34", "NO"},
    {"NUM", "fullmatch", "1,2345", "NO"},
    {"NUM", "fullmatch", "-1,234.5", "-1,234.5|1,234|,234|.5"},
    {"NUM", "fullmatch", "+1", "NO"},
    {"NUM", "fullmatch", ".5", "NO"},
    {"NUM", "fullmatch", "5㎡", "NO"},
    {"NUM", "fullmatch", "１２３", "１２３|１２３|~|~"},
    {"NUM", "fullmatch", "١٢٣", "١٢٣|١٢٣|~|~"},
    {"NUM", "fullmatch", "1,234,567", "1,234,567|1,234,567|,567|~"},
    {"NUM", "fullmatch", "1234,567", "NO"},
    {"NUM", "fullmatch", "12.", "NO"},
    {"NUM", "fullmatch", "0.25", "0.25|0|~|.25"},
    {"NET_PATH", "match", "\\\\server\\share\\a.hwpx", "\\\\|\\\\"},
    {"NET_PATH", "match", "//server/a.hwpx", "//|//"},
    {"NET_PATH", "match", "\\\\?\\C:\\x.hwpx", "\\\\|\\\\"},
    {"NET_PATH", "match", "  \\\\.\\pipe\\x", "  \\\\|\\\\"},
    {"NET_PATH", "match", "\u3000//x", "\u3000//|//"},
    {"NET_PATH", "match", "\\/x", "\\/|\\/"},
    {"NET_PATH", "match", "C:\\x.hwpx", "NO"},
    {"NET_PATH", "match", "\\x", "NO"},
    {"NET_PATH", "match", "/x", "NO"},
    {"NET_PATH", "match", "\u200b//x", "NO"},
    {"NET_PATH", "match", "\\\\", "\\\\|\\\\"},
};

}  // namespace

TEST(RegexVocabulary, EveryPatternCompilesAndMatchesAsPythonDoes) {
  // A map keeps one entry per key, so a name entered twice would silently lose a pattern; the size
  // check catches that.
  ASSERT_EQ(vocabulary().size(), 21u);  // twenty patterns and the network-path gate
  std::map<std::string, Regex> compiled;
  // Compiling the whole map up front means that a pattern the engine refuses fails the test even
  // if no row uses it.
  for (const auto& [name, p] : vocabulary()) compiled.emplace(name, Regex(p));
  for (const auto& c : kVocabularyCases) {
    // at() throws on a misspelled name, where operator[] would try to insert a new entry.
    const Regex& r = compiled.at(c.pattern);
    // Converted to std::string so that the comparisons below look at characters; two const char*
    // would be compared by address.
    const std::string op = c.op;
    std::string got;
    if (op == "search") {
      got = show(r.search(c.subject));
    } else if (op == "match") {
      got = show(r.match(c.subject));
    } else if (op == "fullmatch") {
      got = show(r.fullmatch(c.subject));
    } else if (op == "finditer") {
      // The braces keep neighbouring matches apart: "[12㎡][%]" gives "{[12㎡]|12|㎡}{[%]|~|%}".
      for (const auto& m : r.finditer(c.subject)) got += "{" + show(m) + "}";
    } else {
      // Takes whatever op was not named above, so a new operation needs its own branch. Text
      // without a match comes back unchanged, while NUMBERING can match nothing at the start,
      // which is why "가. 성명" becomes "<>가. 성명".
      got = r.sub("<>", c.subject);
    }
    EXPECT_EQ(got, c.expected) << c.pattern << " " << op << " on \"" << c.subject << "\"";
  }
}

// \s is our white-space set, not PCRE2's: U+001C-001F are white space,
// U+180E, U+200B and U+FEFF are not. Inside classes too, negated or not.
TEST(RegexSpace, ClassesFollowTheWhiteSpaceSet) {
  // The last two patterns put the negated set inside a class. [^\S] is a double negative and must
  // equal \s; x is no white space itself, so [\Sx] must equal \S.
  const Regex s(R"(\s)"), S(R"(\S)"), in_class(R"([\s\d])"), neg(R"([^\s])"),
      neg_upper(R"([^\S])"), upper_in_class(R"([\Sx])");
  // The range runs just past U+3000, the ideographic space. The checks are ASSERTs, so a wrong set
  // stops at the first bad code point instead of reporting thousands.
  for (char32_t cp = 0; cp <= 0x3100; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string ch = zl::text::to_utf8(cp);
    // The text library's own test is the reference, which ties the regex \s and is_space()
    // together: changing one without the other fails here.
    const bool space = zl::text::is_space(cp);
    ASSERT_EQ(s.fullmatch(ch).has_value(), space) << std::hex << (unsigned)cp;
    ASSERT_EQ(S.fullmatch(ch).has_value(), !space) << std::hex << (unsigned)cp;
    ASSERT_EQ(neg.fullmatch(ch).has_value(), !space) << std::hex << (unsigned)cp;
    ASSERT_EQ(neg_upper.fullmatch(ch).has_value(), space) << std::hex << (unsigned)cp;
    ASSERT_EQ(upper_in_class.fullmatch(ch).has_value(), !space) << std::hex << (unsigned)cp;
  }
  // in_class also accepts digits, so it cannot be compared with is_space() in the loop above. This
  // list mixes ASCII, Arabic-Indic and full-width digits with white space; the bytes C2 85 are
  // U+0085.
  for (const char* ch : {"7", "\u0663", "\uff11", "\x1c", "\x1f", "\xc2\x85", "\u3000", "\u00a0", "\u2028"})
    EXPECT_TRUE(in_class.fullmatch(ch)) << ch;
  // The letter is the control: neither white space nor a digit.
  for (const char* ch : {"\u180e", "\u200b", "\ufeff", "a"}) {
    EXPECT_FALSE(s.fullmatch(ch)) << ch;
    EXPECT_FALSE(in_class.fullmatch(ch)) << ch;
  }
  // Two code points far above the loop's range, both four bytes long in UTF-8, must each count as
  // one non-space character.
  EXPECT_TRUE(S.fullmatch("\U0010FFFF"));
  EXPECT_TRUE(S.fullmatch("\U0001F600"));
  // Under IGNORECASE the sets stay the same.
  const Regex si(R"(\S+)", zl::rx::IGNORECASE);
  EXPECT_EQ(si.search(" \u3000Ab\u00a0")->group(), "Ab");
}

TEST(RegexLines, DotAndDollarAsPython) {
  const Regex dot("a.b");
  // Only the line feed stops a dot. Carriage return, U+2028 and U+0085 are ordinary characters to
  // it, whatever a newline convention might say.
  EXPECT_FALSE(dot.search("a\nb"));
  EXPECT_TRUE(dot.search("a\rb"));
  EXPECT_TRUE(dot.search("a\u2028b"));
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \x85 escape.
  EXPECT_TRUE(dot.search("a\xc2\x85" "b"));
  EXPECT_TRUE(Regex("a.b", zl::rx::DOTALL).search("a\nb"));

  const Regex end("a$");
  EXPECT_TRUE(end.search("a"));
  EXPECT_TRUE(end.search("a\n"));  // before a final line feed
  // $ takes no characters, so the match ends at 1, before the line feed at offset 1.
  EXPECT_EQ(end.search("a\n")->end(), 1);
  EXPECT_FALSE(end.search("a\n\n"));
  // A carriage return is not a line end for $, so "a\r\n" fails as well: what follows the "a"
  // there is the carriage return, not the final line feed.
  EXPECT_FALSE(end.search("a\r"));
  EXPECT_FALSE(end.search("a\r\n"));
  EXPECT_FALSE(end.search("a\u2028"));
  EXPECT_FALSE(end.fullmatch("a\n"));  // the final line feed is not part of the match
  // Python's \Z holds at the very end only. PCRE2's own \Z would also accept the place before a
  // final line feed, so the spelling cannot be passed through as it is.
  EXPECT_FALSE(Regex(R"(a\Z)").search("a\n"));
  EXPECT_TRUE(Regex(R"(a\Z)").search("xa"));

  // ^ is the start of the text only, also when searching from a later place.
  EXPECT_FALSE(Regex("^b").search("a\nb"));
  // The start offset moves the scan but does not cut the text: "b" does stand at 1, yet ^ still
  // means offset 0.
  EXPECT_FALSE(Regex("^b").search("ab", 1));
  // match() is anchored at the given offset instead, so the same "b" is found from 1 and refused
  // from 0.
  EXPECT_TRUE(Regex("b").match("ab", 1));
  EXPECT_FALSE(Regex("b").match("ab", 0));

  // MULTILINE: each line, and ^ also after a final line feed, as Python does.
  std::vector<std::ptrdiff_t> starts;
  // The line starts are at 0 and 2, and 4 is the end of the four-byte text, just after its last
  // line feed.
  for (const auto& m : Regex("^", zl::rx::MULTILINE).finditer("a\nb\n")) starts.push_back(m.start());
  EXPECT_EQ(starts, (std::vector<std::ptrdiff_t>{0, 2, 4}));
  // Each "a" stands before a line feed or at the end of the text, hence three matches; the empty
  // line adds none.
  EXPECT_EQ(Regex("a$", zl::rx::MULTILINE).finditer("a\na\n\na").size(), 3u);
}

TEST(RegexSyntax, PythonSpellingsAreUnderstood) {
  const Regex pua(R"([\uE000-\uF8FF]+)");
  EXPECT_EQ(pua.search("x\ue000\uf8ffy")->group(), "\ue000\uf8ff");
  EXPECT_FALSE(pua.search("\uf900"));
  EXPECT_TRUE(Regex(R"(\U000F0280)").fullmatch("\U000F0280"));
  EXPECT_TRUE(Regex(R"(\u00e9\x41)").fullmatch("\u00e9A"));
  EXPECT_TRUE(Regex(R"(\v)").fullmatch("\v"));
  EXPECT_FALSE(Regex(R"(\v)").fullmatch("\n"));  // Python's \v is the vertical tab only
  // A missing lower bound means zero: two, then no "a" fit, and three are too many for a full
  // match. Read as literal text, the braces would make the first two checks fail.
  EXPECT_TRUE(Regex("a{,2}b").fullmatch("aab"));
  EXPECT_TRUE(Regex("a{,2}b").fullmatch("b"));
  EXPECT_FALSE(Regex("a{,2}b").fullmatch("aaab"));
  EXPECT_TRUE(Regex("[[]").fullmatch("["));
  // A "]" placed first in a class, or right after its "^", is a member and does not close it.
  EXPECT_TRUE(Regex("[]a]+").fullmatch("]a"));
  EXPECT_TRUE(Regex("[^]a]").fullmatch("b"));
  EXPECT_TRUE(Regex("[[:a]+").fullmatch("[:a"));  // no POSIX classes in Python
  // \d covers decimal digits of other scripts, not just ASCII; the superscript and the Roman
  // numeral below are numbers but not decimal digits.
  EXPECT_TRUE(Regex(R"(\d+)").fullmatch("١٢３"));
  EXPECT_FALSE(Regex(R"(\d)").fullmatch("²"));  // a digit sign, not a decimal digit
  EXPECT_FALSE(Regex(R"(\d)").fullmatch("Ⅻ"));
  EXPECT_TRUE(Regex(R"(\w+)").fullmatch("한글_a1"));
  EXPECT_TRUE(Regex("abc", zl::rx::IGNORECASE).fullmatch("AbC"));
  // Lazy quantifiers take as little as they can.
  EXPECT_EQ(Regex("<(.+?)>").search("<a><b>")->group(1), "a");
  // Four are available, but the lazy form stops at its minimum of two.
  EXPECT_EQ(Regex("(a{2,}?)").search("aaaa")->group(1), "aa");
  for (const char* bad : {"(", "[a", R"(\u12)", R"(\U0011FFFF)", "a{2,1}", "*"})
    EXPECT_THROW(Regex{bad}, zl::ValueError) << bad;
}

TEST(RegexGroups, NamedUnsetAndOffsetsInBytes) {
  // Groups 2 and 3 are optional, so the same pattern can succeed with them set or unset.
  const Regex r(R"((?P<key>[가-힣]+)(:)?(?P<val>\d+)?)");
  const auto m = r.search("xx 성명:12");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("key"), "성명");
  EXPECT_EQ(m->group("val"), "12");
  EXPECT_EQ(m->group_count(), 3);
  EXPECT_EQ(m->start(), 3);  // bytes
  EXPECT_EQ(m->start(1), 3);
  // Three ASCII bytes come first, then two syllables of three bytes each: 3 + 6 = 9.
  EXPECT_EQ(m->end(1), 9);
  // Byte offsets have to be converted before they are used as character positions. Byte 9 is code
  // point 5, after x, x, the space and two syllables.
  EXPECT_EQ(zl::text::cp_index(m->subject, m->end(1)), 5u);
  const auto n = r.search("성명");
  EXPECT_FALSE(n->has(2));
  // An unset group reads as "", so only has() or a start of -1 tells it from a group that matched
  // nothing.
  EXPECT_EQ(n->group(3), "");
  EXPECT_EQ(n->start(3), -1);
  EXPECT_THROW(n->group("nope"), zl::ValueError);
  // Asking for a group the pattern does not have is an error, not an unset group; the highest
  // number here is 3.
  EXPECT_THROW(n->group(4), zl::ValueError);
}

// Empty matches follow Python's scanner: after an empty match the next one
// must not be empty at the same place; after a non-empty match an empty one
// may follow directly.
TEST(RegexScan, EmptyMatchesAsPython) {
  // One subject is run through finditer, sub and split, which must agree on where the matches are.
  // These patterns have no groups, so split gives one piece more than there are spans.
  struct Case {
    const char* pattern;
    const char* subject;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans;  // bytes
    const char* sub;                                              // with "-"
    std::vector<std::string> split;
  };
  // In "a::bc", \b matches empty at 1; the scan then retries at 1 refusing an empty match and
  // takes "::" as 1 to 3, after which the empty match at 3 is allowed. Stepping on after an empty
  // match moves by a whole character: in "한x글" the scan goes from 0 to 3, not to byte 1.
  const Case cases[] = {
      {R"(\b|:+)", "a::bc", {{0, 0}, {1, 1}, {1, 3}, {3, 3}, {5, 5}}, "-a---bc-",
       {"", "a", "", "", "bc", ""}},
      {"x*", "abxd", {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 4}}, "-a-b--d-", {"", "a", "b", "", "d", ""}},
      {"x*", "", {{0, 0}}, "-", {"", ""}},
      {"x*", "한x글", {{0, 0}, {3, 4}, {4, 4}, {7, 7}}, "-한--글-", {"", "한", "", "글", ""}},
      {"a|", "aaa", {{0, 1}, {1, 2}, {2, 3}, {3, 3}}, "----", {"", "", "", "", ""}},
      {"(?=b)|b", "ab", {{1, 1}, {1, 2}}, "a--", {"a", "", ""}},
      {",", "a,,b", {{1, 2}, {2, 3}}, "a--b", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    const Regex r(c.pattern);
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans;
    for (const auto& m : r.finditer(c.subject)) spans.emplace_back(m.start(), m.end());
    EXPECT_EQ(spans, c.spans) << c.pattern << " on " << c.subject;
    EXPECT_EQ(r.sub("-", c.subject), c.sub) << c.pattern << " on " << c.subject;
    EXPECT_EQ(r.split(c.subject), c.split) << c.pattern << " on " << c.subject;
  }
}

TEST(RegexScan, SplitAndSubDetails) {
  // Captured groups go into the split result; an unset one as "".
  EXPECT_EQ(Regex("(:)|(;)").split("a:b;c"),
            (std::vector<std::string>{"a", ":", "", "b", "", ";", "c"}));
  // The limit counts cuts, not pieces: one cut leaves "b:c" whole.
  EXPECT_EQ(Regex(":").split("a:b:c", 1), (std::vector<std::string>{"a", "b:c"}));
  // A negative limit means no cuts at all, not an unlimited number; sub with -1 below follows the
  // same rule.
  EXPECT_EQ(Regex(":").split("a:b", -1), (std::vector<std::string>{"a:b"}));
  EXPECT_EQ(Regex(R"(\s+)").split("a\u3000b\u200bc"), (std::vector<std::string>{"a", "b\u200bc"}));
  EXPECT_EQ(Regex("o").sub("0", "foo boo", 2), "f00 boo");
  EXPECT_EQ(Regex("o").sub("0", "foo", -1), "foo");
  // The replacement is literal: no group references, no escapes.
  EXPECT_EQ(Regex("(b)").sub(R"(\1\n$1)", "abc"), R"(a\1\n$1c)");
}

// A pattern that backtracks without end must fail loudly, never pass as "no
// match": a missed match would let a place or a check slip through.
TEST(RegexErrors, MatchLimitIsAnErrorNotNoMatch) {
  // Each "a" can match through either branch, so 40 of them give 2^40 ways to try before the "!"
  // finally makes $ fail. The engine's limit is reached long before that.
  const Regex r("(a|a)+$");
  const std::string s = std::string(40, 'a') + "!";
  EXPECT_THROW(r.search(s), zl::RuntimeError);
  EXPECT_THROW(r.match(s), zl::RuntimeError);
  // Throwing matters for the collecting calls too: a short list or an unchanged text would look
  // like a normal result.
  EXPECT_THROW(r.finditer(s), zl::RuntimeError);
  EXPECT_THROW(r.sub("", s), zl::RuntimeError);
}

TEST(RegexErrors, InvalidSubjectIsAnError) {
  const Regex r("a");
  // The byte FF cannot occur in UTF-8, and ED A0 80 below encodes a surrogate. The good "a" beside
  // either does not rescue the subject.
  EXPECT_THROW(r.search("\xff" "a"), zl::RuntimeError);
  EXPECT_THROW(r.finditer("a\xed\xa0\x80"), zl::RuntimeError);
  // The syllable fills bytes 0 to 2, so offset 1 falls inside it.
  EXPECT_THROW(r.search("한", 1), zl::RuntimeError);  // not at a character start
  EXPECT_FALSE(r.search("ab", 99));                   // past the end: nothing left
  EXPECT_TRUE(Regex("").search("ab", 99));            // Python clamps to the end
}

// Threads racing to the first use of a constant all get the one compiled
// pattern; a pattern that does not compile fails every use, not only the
// first.
TEST(RegexLazy, CompiledOnceAtFirstUseFromAnyThread) {
  // Construction only keeps the pattern and flags; get() compiles, which is what the threads below
  // race for.
  const zl::rx::LazyRegex lazy(R"((\d+)\s*년)", zl::rx::IGNORECASE);
  // Sized before any thread starts, so each thread writes its own slot without a lock and the
  // vector does not move.
  std::vector<const Regex*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &lazy.get(); });
  // The slots may be read only after the joins, which make the threads' writes visible here.
  for (auto& t : threads) t.join();
  // Equal addresses show that one object was shared, not that equal patterns were compiled several
  // times.
  for (const Regex* r : seen) EXPECT_EQ(r, seen[0]);
  // LazyRegex converts to const Regex&, so it can be passed where a compiled pattern is expected.
  const Regex& as_regex = lazy;
  EXPECT_EQ(as_regex.search("2026\u3000년")->group(1), "2026");
  EXPECT_EQ(lazy.sub("#", "1년 2 년"), "# #");

  // This line must not throw: the bad pattern is reported at use, first through search() and then
  // again through get().
  const zl::rx::LazyRegex bad("(unclosed");
  EXPECT_THROW(bad.search("x"), zl::ValueError);
  EXPECT_THROW(bad.get(), zl::ValueError);
}

TEST(RegexEscape, EveryTextMatchesItselfOnly) {
  // The samples mix pattern characters, spaces, a tab, multi-byte signs and the empty text, which
  // must escape to something that matches only nothing.
  for (const std::string s : {"기타", "a.b", "(주)", "[ ㎡ ]", "x*+?{1}|^$\\", "a b\tc", "m²", "1,000", ""}) {
    const std::string e = zl::rx::escape(s);
    EXPECT_TRUE(Regex(e).fullmatch(s)) << s;
    // Escaped text is also joined to more pattern, so its quoting must end with it and leave the
    // \s* and \( that follow active.
    EXPECT_TRUE(Regex(e + "\\s*\\(").fullmatch(s + " (")) << s;
  }
  EXPECT_FALSE(Regex(zl::rx::escape("a.b")).fullmatch("axb"));
  // An escaped space stays that one character and must not widen to \s, which would accept U+3000.
  EXPECT_FALSE(Regex(zl::rx::escape("a b")).fullmatch("a\u3000b"));
}

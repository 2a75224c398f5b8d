#include "fill/cellmap/patterns.h"

namespace cellmap {

const std::set<std::string, std::less<>> UNITS = {
    "원", "@", "%", "m\u00B2", "\u339E", "개", "층", "세대", "호", "m", "명", "\u33A1", "동", "대", "가구",
};

bool is_unit(std::string_view s) { return UNITS.find(s) != UNITS.end(); }

const char* const INLINE_U = "㎡|명|대|동|층|세대|호|개";
const char* const BRACKET_U = "㎡|m²|%|원|층|대|명|개|호|세대|가구|m|㎞|kg|톤";

// Empty check box: brackets holding only blanks, or the white square. The
// filled marks the writer puts in ("■", "[√]") never match.
const zl::rx::LazyRegex CHECK{R"(\[\s*\]|□)"};
// Bracketed form number such as [별지 제3호서식].
const zl::rx::LazyRegex FORM_HEAD{R"(\[\s*(별지|별표)\s*(제\s*)?[\d\-의]+\s*호?\s*(서식)?\s*\])"};
// Guidance text rather than an option or a label.
const zl::rx::LazyRegex GUIDE{R"(^(에는|에|은|는|을|를|의)(\s|$)|√)"};
// Form-title words (tested on text without white space).
const zl::rx::LazyRegex TITLE{R"((대장|필증|신청서|신고서|확인서|보고서|증명서|허가서|승인서|조서|계획서|일지)$)"};
// Labelled blank parentheses: (key:   ).
const zl::rx::LazyRegex PAREN{R"(\(([^():()]{1,20}):(\s{3,})\))"};
// A whole text that is an empty date form.
const zl::rx::LazyRegex DATE{R"(^\s*\(?\s*(\d{4}\s*)?년\s+월\s*일\s*\)?\s*$)"};
// Leading numbering and bullets; the two private-use code points bound the
// numbering marks some forms carry.
const zl::rx::LazyRegex NUMBERING{std::string(R"(^[\s①-⑳㉑-㉟)") + "\U000F0280-\U000F02FF" + R"(•※\d.()\-]*)"};
const zl::rx::LazyRegex BRUNIT{std::string(R"(\[\s*()") + BRACKET_U + R"()\s*\])"};
const zl::rx::LazyRegex BRUNIT_ANY{std::string(R"(\[\s*([\d.,]+\s*)?()") + BRACKET_U + R"()\s*\])"};
const zl::rx::LazyRegex COLON_END{R"(^(.{2,60}?)\s*[:：]\s*$)"};
const zl::rx::LazyRegex SIGN{R"(^\s*\(\s*서명\s*(또는|및)\s*(인|날인)\s*\)\s*$)"};
const zl::rx::LazyRegex SIGN_LINE{R"(^\s*([가-힣()ㆍ·\s]{2,20}?)\s{2,}\(\s*서명\s*(또는|및)\s*(인|날인)\s*\)\s*$)"};
const zl::rx::LazyRegex SIGN_IN{R"(\(\s*서명\s*(또는|및)\s*(인|날인)\s*\))"};
const zl::rx::LazyRegex NOTE{R"(^\s*[※*＊])"};
// Fields kept for the receiving office.
const zl::rx::LazyRegex AGENCY{R"(^(접수번호|접수일자?|발급일자?|처리기간|처리일자?|허가번호|담당자|담당|처리절차|수수료|결재|발급번호|접수자|처리자|즉시)$)"};
const zl::rx::LazyRegex TPAREN{R"(^\s*\(\s{3,}\)\s*(\S.{1,30})$)"};
const zl::rx::LazyRegex EMPTY_PAREN{R"(\(\s*\)\s*$)"};
const zl::rx::LazyRegex MULTI_NOTE{R"(중복|2개\s*이상|두\s*개\s*이상|복수|모두\s*표시)"};
const zl::rx::LazyRegex INLINE_ANY{std::string(R"((?<![\d\]\[])([가-힣]{1,8})\s+([\d.,]+\s+)?()") + INLINE_U + R"()(?=[\s,)]|$))"};
const zl::rx::LazyRegex NUM{R"(-?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?)"};

const zl::rx::LazyRegex WS_RUN{R"(\s+)"};

}  // namespace cellmap

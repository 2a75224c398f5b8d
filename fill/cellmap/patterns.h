// The vocabulary by which the fill engine recognises the places of a printed
// form: the unit marks and the shared patterns (OWPML element names come
// from zl::hwpx::HP_NS). Each pattern is compiled once, at its first use, and only
// read afterwards (from any thread).
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "lib/base/regex.h"

namespace cellmap {

// Unit marks printed alone in a value cell; "@" marks an e-mail cell.
extern const std::set<std::string, std::less<>> UNITS;
bool is_unit(std::string_view s);

// Units of in-text label-number-unit places (only used to build INLINE_ANY
// and the writer's counting pattern of them).
extern const char* const INLINE_U;
// Units of bracketed places "[ ㎡]" (only used to build BRUNIT, BRUNIT_ANY
// and the writer's counting pattern of them).
extern const char* const BRACKET_U;

extern const zl::rx::LazyRegex CHECK;
extern const zl::rx::LazyRegex FORM_HEAD;
extern const zl::rx::LazyRegex GUIDE;
extern const zl::rx::LazyRegex TITLE;
extern const zl::rx::LazyRegex PAREN;
extern const zl::rx::LazyRegex DATE;
extern const zl::rx::LazyRegex NUMBERING;
extern const zl::rx::LazyRegex BRUNIT;
extern const zl::rx::LazyRegex BRUNIT_ANY;
extern const zl::rx::LazyRegex COLON_END;
extern const zl::rx::LazyRegex SIGN;
extern const zl::rx::LazyRegex SIGN_LINE;
extern const zl::rx::LazyRegex SIGN_IN;
extern const zl::rx::LazyRegex NOTE;
extern const zl::rx::LazyRegex AGENCY;
extern const zl::rx::LazyRegex TPAREN;
extern const zl::rx::LazyRegex EMPTY_PAREN;
extern const zl::rx::LazyRegex MULTI_NOTE;
extern const zl::rx::LazyRegex INLINE_ANY;
extern const zl::rx::LazyRegex NUM;

// A run of white space (collapsed to one blank by the option cleaning).
extern const zl::rx::LazyRegex WS_RUN;

}  // namespace cellmap

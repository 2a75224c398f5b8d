// The vocabulary by which the fill engine recognises the places of a printed
// form: the unit marks and the shared patterns (OWPML element names come
// from zl::hwpx::HP_NS). All are compiled once, when the program loads, and only read
// afterwards (from any thread).
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "lib/base/regex.h"

namespace cellmap {

// Unit marks printed alone in a value cell; "@" marks an e-mail cell.
extern const std::set<std::string, std::less<>> UNITS;
bool is_unit(std::string_view s);

// Units of in-text label-number-unit places (only used to build INLINE_ANY).
extern const char* const INLINE_U;

extern const zl::rx::Regex CHECK;
extern const zl::rx::Regex FORM_HEAD;
extern const zl::rx::Regex GUIDE;
extern const zl::rx::Regex TITLE;
extern const zl::rx::Regex PAREN;
extern const zl::rx::Regex DATE;
extern const zl::rx::Regex NUMBERING;
extern const zl::rx::Regex BRUNIT;
extern const zl::rx::Regex BRUNIT_ANY;
extern const zl::rx::Regex COLON_END;
extern const zl::rx::Regex SIGN;
extern const zl::rx::Regex SIGN_LINE;
extern const zl::rx::Regex SIGN_IN;
extern const zl::rx::Regex NOTE;
extern const zl::rx::Regex AGENCY;
extern const zl::rx::Regex TPAREN;
extern const zl::rx::Regex EMPTY_PAREN;
extern const zl::rx::Regex MULTI_NOTE;
extern const zl::rx::Regex INLINE_ANY;
extern const zl::rx::Regex NUM;

// A run of white space (collapsed to one blank by the option cleaning).
extern const zl::rx::Regex WS_RUN;

}  // namespace cellmap

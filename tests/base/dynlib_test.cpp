/*
 * Checks that functions are looked up by name in a library loaded at run time, and that a missing
 * function and a missing library both end in an OSError with code ELIBACC whose text names the
 * culprit.
 */
#include "lib/base/dynlib.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/base/errors.h"

namespace {

TEST(DynLib, FunctionsOfALibraryOpenedAtFirstUse) {
  zl::dl::Library libc("libc.so.6");
  auto len = ZL_DL_FUNCTION(libc, strlen);
  // Three Hangul syllables of three UTF-8 bytes each make 9.
  EXPECT_EQ(len("벨보로"), 9u);
  try {
    libc.symbol("zl_no_such_function");
    FAIL() << "a missing function was found";
  } catch (const zl::OSError& e) {
    EXPECT_EQ(e.code, ELIBACC);
    EXPECT_NE(std::string(e.what()).find("libc.so.6 has no zl_no_such_function"), std::string::npos);
  }
}

// A library that cannot be opened fails every use, each time naming it.
TEST(DynLib, MissingLibraryFailsEveryUse) {
  zl::dl::Library missing("libzl-missing.so.1");
  // The second round shows that a failed load is reported again on later use.
  for (int i = 0; i < 2; ++i) {
    try {
      missing.symbol("f");
      FAIL() << "a missing library opened";
    } catch (const zl::OSError& e) {
      EXPECT_EQ(e.code, ELIBACC);
      EXPECT_NE(std::string(e.what()).find("cannot load libzl-missing.so.1"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace

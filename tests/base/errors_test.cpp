/*
 * Throws errors of several kinds and checks which handler takes them and that their values survive
 * the throw.
 */
#include "lib/base/errors.h"

#include <gtest/gtest.h>

// The kinds callers tell apart must not catch each other by accident.
TEST(Errors, KindsAreDistinct) {
  try {
    throw zl::TimeoutError(1.0);
  } catch (const zl::OSError&) {
    // Handlers are tried in order, so the wrong kind stands first; listed last, it would never be
    // reached.
    FAIL() << "a time-out is not an operating-system error";
  } catch (const zl::RuntimeError& e) {
    EXPECT_EQ(dynamic_cast<const zl::TimeoutError&>(e).seconds, 1.0);
  }
  try {
    throw zl::Unsafe("x");
  } catch (const zl::ValueError& e) {
    EXPECT_STREQ(e.what(), "x");
  }
  try {
    throw zl::ProcessError(3, "o", "e");
  } catch (const zl::OSError&) {
    FAIL() << "a process error is not an operating-system error";
  } catch (const zl::ProcessError& e) {
    EXPECT_EQ(e.status, 3);
  }
}

// For tests that check which system error a call raises.
#pragma once
#include <functional>

#include "lib/base/errors.h"

namespace zltest {

// The code of the zl::OSError that f raises; 0 when it raises none.
inline int os_error_code(const std::function<void()>& f) {
  try {
    f();
  } catch (const zl::OSError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace zltest

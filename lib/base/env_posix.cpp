/*
 * Reads and writes the process environment through getenv and setenv, with the bytes passed on
 * unchanged.
 */
#include "lib/base/env.h"

#include <cerrno>
#include <cstdlib>

#include "lib/base/errors.h"

namespace zl::env {

std::optional<std::string> get(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set(const std::string& name, const std::string& value) {
  // The 1 replaces a value already set.
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) throw OSError(errno, "cannot set " + name);
}

}  // namespace zl::env

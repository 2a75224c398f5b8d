// The process environment as UTF-8 text. On Windows the C runtime's getenv
// speaks the ANSI code page and does not see what SetEnvironmentVariableW
// set, so every module reads and writes the environment here.
#pragma once
#include <optional>
#include <string>

namespace zl::env {

// The variable's value, or nothing when it is unset (an empty value is a value).
std::optional<std::string> get(const std::string& name);
// Sets it in our environment; child processes started later inherit it.
// Throws zl::OSError when the system refuses.
void set(const std::string& name, const std::string& value);

}  // namespace zl::env

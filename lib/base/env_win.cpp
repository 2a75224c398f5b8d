/*
 * Reads and writes the environment through the wide Windows calls, converting UTF-8 at the border.
 */
#include "lib/base/env.h"

#include "lib/base/winapi.h"

namespace zl::env {

std::optional<std::string> get(const std::string& name) {
  std::wstring wname = win32::wide(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring v(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), v.data(), n);
  // The first call counts the terminating null, the second does not: "abc" gives 4, then 3, so
  // this cuts the null.
  v.resize(n);
  return win32::narrow(v);
}

void set(const std::string& name, const std::string& value) {
  if (!::SetEnvironmentVariableW(win32::wide(name).c_str(), win32::wide(value).c_str())) {
    win32::fail("cannot set " + name);
  }
}

}  // namespace zl::env

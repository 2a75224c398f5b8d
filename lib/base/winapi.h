// Helpers shared by the Windows files of lib/base (included only by
// *_win.cpp): UTF-8 <-> UTF-16 at the system-call boundary and Windows
// error codes in the errno terms zl::OSError carries.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/base/errors.h"

namespace zl::win32 {

// Strict conversions: an invalid sequence throws zl::OSError(EILSEQ), so a
// name is never silently changed on its way to the system.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The errno that describes a Windows error code (EIO for those without one).
int errno_of(DWORD win_error);

// zl::OSError for GetLastError() (or `e`), with the system's own wording kept
// in the message after ours.
[[noreturn]] void fail(const std::string& what, DWORD e = ::GetLastError());

// The text a W function is given for `p`: the path as it stands, and past
// the classic length limit its full \\?\ form (which the system takes as it
// stands, so it gets the full, normal path).
std::wstring sys_path(const std::filesystem::path& p);
// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring dos_path(std::wstring w);
// The final path of an open file or folder (links and junctions followed,
// short names written out) in its DOS form; false when the system cannot
// name it.
bool final_path(HANDLE h, std::wstring& out);

// Closes on every path out.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE x) : h(x) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h && h != INVALID_HANDLE_VALUE; }
  void reset(HANDLE x = nullptr) {
    if (ok()) ::CloseHandle(h);
    h = x;
  }
  HANDLE release() {
    HANDLE x = h;
    h = nullptr;
    return x;
  }
};

}  // namespace zl::win32

// The entry's process-level start on Windows. Vastelo.exe is a GUI-subsystem
// program: started from the desktop it shows no console window, started by
// Claude Desktop it has the host's pipes, started from a console it writes
// there.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cerrno>
#include <cstdio>

#include "lib/base/winapi.h"
#include "zelbrin/app.h"

namespace app {

const char* const NODE_EXE = "node.exe";

namespace {

constexpr wchar_t APP_USER_MODEL_ID[] = L"마로벤.Belvoro Vastelo";

constexpr DWORD STD_IDS[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// A handle the parent really passed: set, and of a kind the system knows.
bool usable(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(h) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return usable(h) && ::GetConsoleMode(h, &mode);
}

HANDLE open_on(const wchar_t* name, bool input) {
  return ::CreateFileW(name, input ? GENERIC_READ : GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Points the C runtime's descriptor `fd` (and so stdin/stdout/stderr) at `h`.
void bind_fd(int fd, HANDLE h) {
  HANDLE dup = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return;
  int n = ::_open_osfhandle(reinterpret_cast<intptr_t>(dup), fd == 0 ? _O_RDONLY : _O_WRONLY);
  if (n < 0) {
    ::CloseHandle(dup);
    return;
  }
  if (n != fd) {
    ::_dup2(n, fd);
    ::_close(n);
  }
}

}  // namespace

std::vector<std::string> _process_start(int, char**) {
  HANDLE passed[3];
  for (int i = 0; i < 3; ++i) passed[i] = ::GetStdHandle(STD_IDS[i]);
  bool had[3] = {usable(passed[0]), usable(passed[1]), usable(passed[2])};
  bool console = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  for (int i = 0; i < 3; ++i) {
    HANDLE h = passed[i];
    if (!had[i]) {
      // Only a console we attached to fills a gap; after that, "NUL:".
      h = console ? open_on(i == 0 ? L"CONIN$" : L"CONOUT$", i == 0) : INVALID_HANDLE_VALUE;
      if (!usable(h)) h = open_on(L"NUL:", i == 0);
    }
    ::SetStdHandle(STD_IDS[i], h);
    if (!had[i] || ::_get_osfhandle(i) == -1 || ::_get_osfhandle(i) == -2) bind_fd(i, h);
    // Binary: protocol lines keep their bare LF, and bytes pass as written.
    ::_setmode(i, _O_BINARY);
    if (!had[i] && console && i > 0) std::setvbuf(i == 1 ? stdout : stderr, nullptr, _IONBF, 0);
  }

  ::SetCurrentProcessExplicitAppUserModelID(APP_USER_MODEL_ID);

  // The arguments as the parent wrote them, in UTF-16 (argv is in the ANSI
  // code page and loses what it cannot spell).
  std::vector<std::string> args;
  int n = 0;
  if (wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 1; i < n; ++i) args.push_back(zl::win32::narrow(w[i]));
    ::LocalFree(w);
  }
  return args;
}

bool _write_line(int stream, const std::string& line) {
  std::string s = line + "\n";
  HANDLE h = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (is_console(h)) {
    std::wstring w;
    try {
      w = zl::win32::wide(s);
    } catch (const zl::OSError&) {
      w = zl::win32::wide(std::string("?\n"));
    }
    DWORD done = 0;
    if (::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr)) return true;
    errno = zl::win32::errno_of(::GetLastError());
    return false;
  }
  // A pipe or a file gets UTF-8 bytes.
  std::string_view left = s;
  while (!left.empty()) {
    DWORD done = 0;
    if (!::WriteFile(h, left.data(), static_cast<DWORD>(left.size()), &done, nullptr)) {
      errno = zl::win32::errno_of(::GetLastError());
      return false;
    }
    if (done == 0) {
      errno = EIO;
      return false;
    }
    left.remove_prefix(done);
  }
  return true;
}

void _no_pipe_signal() {}

bool _stdin_is_pipe() {
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!usable(h)) return false;
  // Anonymous and named pipes both report FILE_TYPE_PIPE.
  return ::GetFileType(h) == FILE_TYPE_PIPE;
}

}  // namespace app

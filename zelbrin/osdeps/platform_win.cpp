// The operating-system services that differ by platform, Windows forms:
// the system's own folders and programs, the shell's default action.
#include "lib/base/winapi.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include "lib/base/env.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "zelbrin/osdeps.h"

namespace osdeps {

namespace stdfs = std::filesystem;

namespace {

// An unset variable counts as empty text.
std::string env_or(const char* name, const char* fallback) { return zl::env::get(name).value_or(fallback); }

// ShellExecuteW's default verb, as a double-click in File Explorer.
void shell_open(const std::string& target) {
  std::wstring w = zl::win32::wide(target);
  auto r = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, nullptr, w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32. The lower values are the shell's own
  // codes, so a missing file association is translated to the matching system error number.
  if (r <= 32) zl::win32::fail("cannot open '" + target + "'", r == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION : ::GetLastError());
}

}  // namespace

stdfs::path exe_path() {
  static const stdfs::path found = [] {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) zl::win32::fail("cannot find the running executable");
      // GetModuleFileNameW returns the length without the terminator when the path fits, and the
      // whole buffer size when it was cut off. Only n below the size is therefore a complete path;
      // otherwise the buffer grows from 260 to 520, 1040 and so on, and the call is repeated.
      if (n < buf.size()) {
        buf.resize(n);
        break;
      }
      buf.resize(buf.size() * 2);
    }
    // Its final form: links and junctions followed, short names written out.
    return zl::fs::resolve(stdfs::path(buf));
  }();
  return found;
}

void init() {
  // An unset and an empty SystemRoot both lead to C:\Windows. POWERSHELL is empty text until this
  // has run.
  std::string root = env_or("SystemRoot", "");
  if (root.empty()) root = "C:\\Windows";
  POWERSHELL = (stdfs::path(root) / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe").string();
  // Windows finds these two by name.
  TASKKILL = "taskkill";
  EXPLORER = "explorer.exe";
}

stdfs::path app_data_dir() {
  std::string appdata = env_or("APPDATA", "");
  stdfs::path base = appdata.empty() ? zl::fs::home_dir() : stdfs::path(appdata);
  // claude_config_dirs takes the parent of this path to reach Claude's folder, so "zelbrin" must
  // stay the last and only component added here.
  return base / "zelbrin";
}

std::vector<std::pair<std::string, std::string>> blocked_vars() {
  return {{"WINDIR", "C:\\Windows"},
          {"ProgramFiles", "C:\\Program Files"},
          {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
          {"ProgramData", "C:\\ProgramData"}};
}

void error_box(const std::string& title, const std::string& text) {
  std::wstring t, m;
  try {
    // Both texts are converted before the box opens. If either fails, no box appears and nothing
    // is thrown, so reporting one error does not raise another.
    t = zl::win32::wide(title);
    m = zl::win32::wide(text);
  } catch (const zl::OSError&) {
    return;
  }
  ::MessageBoxW(nullptr, m.c_str(), t.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string argv0() {
  int n = 0;
  wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  // A null result means the command line could not be split; the executable's own path then serves
  // instead, as it does for a line without words.
  if (!w) return exe_path().string();
  std::string first = n > 0 ? zl::win32::narrow(w[0]) : exe_path().string();
  ::LocalFree(w);
  return first;
}

std::vector<stdfs::path> shortcut_files(const std::string& name) {
  std::vector<stdfs::path> out;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Desktop, &FOLDERID_Programs}) {
    PWSTR folder = nullptr;
    // A failed lookup still adds an entry, an empty path. shortcuts_made reads index 0 as the
    // Desktop and index 1 as the Programs folder, so leaving one out would shift the other.
    // CoTaskMemFree accepts the null pointer.
    out.push_back(SUCCEEDED(::SHGetKnownFolderPath(*id, 0, nullptr, &folder)) ? stdfs::path(folder) / (name + ".lnk")
                                                                               : stdfs::path());
    ::CoTaskMemFree(folder);
  }
  return out;
}

stdfs::path local_app_data() { return stdfs::path(env_or("LOCALAPPDATA", "")); }

void open_folder(const std::string& path) { shell_open(path); }

void open_url(const std::string& url) { shell_open(url); }

std::string edge_path() {
  std::string pf = env_or("ProgramFiles(x86)", "C:\\Program Files (x86)");
  return (stdfs::path(pf) / "Microsoft" / "Edge" / "Application" / "msedge.exe").string();
}

std::string from_ansi(const std::string& bytes) {
  if (bytes.empty()) return bytes;
  // The first call has no output buffer and only counts the UTF-16 units needed; the second fills
  // a string of that size. With code page 949, the two bytes of "한" give n = 1, and narrow then
  // makes three UTF-8 bytes of it. Empty input has returned earlier, because a length of zero is
  // an error to this function.
  int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return zl::win32::narrow(w);
}

}  // namespace osdeps

// One stand-in for the Windows programs wine lacks, for the wine tests only
// (never shipped): placed in the test's wine prefix as
// C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe and as
// C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe, it does by
// plain means what the real program would do with the command line the
// program gives it, so the command line, the environment and the streams
// are checked on their way through Windows. Its arguments come from the
// UTF-16 command line; every start is logged to ZL_STANDIN_LOG (one JSON
// array of arguments per line). The clipboard is ZL_STANDIN_CLIPBOARD.
#include "lib/base/winapi.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "lib/base/env.h"
#include "lib/base/files.h"
#include "lib/base/json.h"
#include "lib/base/text.h"
#include "zelbrin/osdeps.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> arguments() {
  std::vector<std::string> out;
  int n = 0;
  if (wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i) out.push_back(zl::win32::narrow(w[i]));
    ::LocalFree(w);
  }
  return out;
}

void log(const std::vector<std::string>& args) {
  auto path = zl::env::get("ZL_STANDIN_LOG");
  if (!path) return;
  std::string old;
  try {
    old = zl::fs::read_file(*path);
  } catch (const zl::OSError&) {
  }
  zl::json::Json a = zl::json::Json::array();
  for (const auto& s : args) a.push_back(s);
  zl::fs::write_file(*path, old + zl::json::dump_compact(a) + "\n");
}

void out(const std::string& s) {
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
}

// The key's characters in reverse order.
std::string reversed(const std::string& key) {
  std::u32string cps = zl::text::to_u32(key);
  return zl::text::to_utf8(std::u32string(cps.rbegin(), cps.rend()));
}

// The "protected" form of a key here: reversed behind a marker, enough to
// tell that the file went through this stand-in.
std::string protect(const std::string& key) { return "standin:" + reversed(key); }

int powershell(const std::vector<std::string>& a) {
  if (a.size() != 5 || a[1] != "-NoProfile" || a[3] != "-Command") return 90;
  const std::string& script = a[4];
  if (script == osdeps::SAVE_SECRET_SCRIPT && a[2] == "-NonInteractive") {
    std::string v = zl::text::strip(zl::env::get("ZL_STANDIN_CLIPBOARD").value_or(""));
    if (zl::text::length(v) < 2) return 3;
    fs::path file = *zl::env::get("OC_OUT");
    fs::create_directories(file.parent_path());
    zl::fs::write_file(file, protect(v) + "\r\n");
    return 0;
  }
  if (script == osdeps::READ_SECRET_SCRIPT && a[2] == "-NonInteractive") {
    std::string text = zl::text::strip(zl::fs::read_file(*zl::env::get("ZLBR_SECRET_FILE")));
    if (text.rfind("standin:", 0) != 0) return 1;
    out(reversed(text.substr(8)) + "\r\n");
    return 0;
  }
  if (script == osdeps::SHORTCUT_SCRIPT && a[2] == "-NonInteractive") return 0;
  return 91;  // a script we do not know
}

// A valid 1x1 white PNG.
constexpr unsigned char PNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0x05, 0xFE, 0x02, 0xFE, 0xDC,
    0xCC, 0x59, 0xE7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

int msedge(const std::vector<std::string>& a) {
  // Edge's headless screenshot: the page must exist where its URI says.
  if (a.size() != 7 || a[1] != "--headless=new" || a[2] != "--disable-gpu" || a[3] != "--no-first-run") return 90;
  const std::string shot = "--screenshot=";
  if (a[5].rfind(shot, 0) != 0 || a[6].rfind("file:///", 0) != 0) return 91;
  zl::fs::write_file(a[5].substr(shot.size()), std::string(reinterpret_cast<const char*>(PNG), sizeof PNG));
  return 0;
}

}  // namespace

int main() {
  std::vector<std::string> a = arguments();
  if (a.empty()) return 99;
  log(a);
  // Its part is the name of its own file (a[0] is what the parent wrote).
  wchar_t self[4096];
  DWORD n = ::GetModuleFileNameW(nullptr, self, 4096);
  std::string name = zl::text::ascii_lower(fs::path(std::wstring(self, n)).filename().string());
  if (name == "powershell.exe") return powershell(a);
  if (name == "msedge.exe") return msedge(a);
  return 98;
}

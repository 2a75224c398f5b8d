// The operating-system services that differ by platform, Linux forms: our
// stand-ins beside the executable, XDG folders where Windows has its own.
#include <cerrno>
#include <cstdlib>

#include "lib/base/env.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "lib/base/text.h"
#include "zelbrin/osdeps.h"

namespace osdeps {

namespace stdfs = std::filesystem;

namespace {
std::string env_or(const char* name, const char* fallback) { return zl::env::get(name).value_or(fallback); }
}  // namespace

std::filesystem::path exe_path() {
  // Found once, at the first call (the entry's): several modules ask for it
  // while the program starts.
  static const std::filesystem::path found = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw zl::OSError(ec.value(), "cannot find the running executable");
    return zl::fs::resolve(p);
  }();
  return found;
}

void init() {
  POWERSHELL = (exe_path().parent_path() / "standins" / "powershell").string();
  TASKKILL = (exe_path().parent_path() / "standins" / "taskkill").string();
  EXPLORER = (exe_path().parent_path() / "standins" / "explorer").string();
}

std::filesystem::path app_data_dir() {
  std::string appdata = env_or("APPDATA", "");
  if (appdata.empty()) {
    // Linux has no APPDATA: the XDG configuration folder stands in for it.
    std::string xdg = env_or("XDG_CONFIG_HOME", "");
    if (!xdg.empty() && std::filesystem::path(xdg).is_absolute())
      appdata = xdg;
    else
      appdata = (zl::fs::home_dir() / ".config").string();
  }
  return std::filesystem::path(appdata) / "zelbrin";
}

std::vector<std::pair<std::string, std::string>> blocked_vars() {
  // The Windows variables keep their meaning; where one is unset, the Linux
  // folder of the same role is blocked in its place.
  return {{"WINDIR", "/usr"},
          {"ProgramFiles", "/opt"},
          {"ProgramFiles(x86)", "/usr/local"},
          {"ProgramData", "/var"}};
}

void error_box(const std::string&, const std::string&) {}

std::string argv0() {
  // The kernel keeps the command line as NUL-separated words.
  std::string line;
  try {
    line = zl::fs::read_file("/proc/self/cmdline");
  } catch (const zl::OSError&) {
    return exe_path().string();
  }
  return line.substr(0, line.find('\0'));
}

stdfs::path local_app_data() {
  std::string v = env_or("LOCALAPPDATA", "");
  if (!v.empty()) return v;
  // Linux has no LOCALAPPDATA: the XDG data folder stands in for it.
  std::string xdg = env_or("XDG_DATA_HOME", "");
  if (!xdg.empty() && stdfs::path(xdg).is_absolute()) return xdg;
  return zl::fs::home_dir() / ".local" / "share";
}

void open_folder(const std::string& path) {
  // The Windows shell refuses a path with nothing behind it; xdg-open would
  // only say so later, from a process we do not wait for.
  if (!zl::fs::lexists(path)) throw zl::OSError(ENOENT, "cannot open '" + path + "'");
  zl::proc::start_detached({"xdg-open", path});
}

void open_url(const std::string& url) { zl::proc::start_detached({"xdg-open", url}); }

std::string edge_path() { return (exe_path().parent_path() / "standins" / "msedge").string(); }

std::string from_ansi(const std::string& bytes) { return bytes; }

namespace {
// An absolute XDG folder variable, else `fallback` below the home folder.
stdfs::path xdg(const char* var, const stdfs::path& fallback) {
  std::string v = env_or(var, "");
  if (!v.empty() && stdfs::path(v).is_absolute()) return v;
  return zl::fs::home_dir() / fallback;
}

// [Environment]::GetFolderPath('Desktop'): XDG_DESKTOP_DIR of user-dirs.dirs
// (a shell-quoted value that may begin with $HOME), else ~/Desktop.
stdfs::path desktop_dir() {
  std::string text;
  try {
    text = zl::fs::read_file(xdg("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  } catch (const std::exception&) {
  }
  for (const std::string& raw : zl::text::splitlines(text)) {
    std::string line = zl::text::strip(raw);
    const std::string key = "XDG_DESKTOP_DIR=";
    if (!zl::text::starts_with(line, key)) continue;
    std::string v = zl::text::strip(line.substr(key.size()), "\"");
    if (zl::text::starts_with(v, "$HOME/")) return zl::fs::home_dir() / v.substr(6);
    if (!v.empty() && v[0] == '/') return v;
  }
  return zl::fs::home_dir() / "Desktop";
}
}  // namespace

std::vector<stdfs::path> shortcut_files(const std::string& name) {
  // The stand-in's desktop entries; the Programs folder is the applications
  // menu folder.
  const std::string file = name + ".desktop";
  return {desktop_dir() / file, xdg("XDG_DATA_HOME", ".local/share") / "applications" / file};
}

}  // namespace osdeps

#include "zelbrin/osdeps.h"

#include <cerrno>
#include <cstdlib>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/regex.h"

namespace osdeps {

std::string POWERSHELL;

namespace {
std::string env_or(const char* name, const char* fallback, bool* set = nullptr) {
  const char* v = std::getenv(name);
  if (set) *set = v != nullptr;
  return v ? std::string(v) : std::string(fallback ? fallback : "");
}
}  // namespace

bool is_network_path(std::string_view text) {
  static const zl::rx::Regex net(NET_PATH_PATTERN);
  return net.match(text).has_value();
}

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

std::vector<std::filesystem::path> blocked_dirs() {
  // The Windows variables keep their meaning; where one is unset, the Linux
  // folder of the same role is blocked in its place.
  static const std::pair<const char*, const char*> VARS[] = {
      {"WINDIR", "/usr"},
      {"ProgramFiles", "/opt"},
      {"ProgramFiles(x86)", "/usr/local"},
      {"ProgramData", "/var"},
  };
  std::vector<std::filesystem::path> out;
  for (const auto& [name, fallback] : VARS) {
    std::string v = env_or(name, fallback);
    if (v.empty()) continue;
    out.push_back(zl::fs::resolve(v));
  }
  return out;
}

std::vector<std::string> pick_folder_cmd() {
  return {POWERSHELL, "-NoProfile", "-STA", "-Command", std::string(PICK_FOLDER_SCRIPT)};
}

bool has_secret(const std::string& file_path, const std::string& /*mac_service*/) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(file_path), ec) && !ec;
}

}  // namespace osdeps

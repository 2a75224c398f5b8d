/*
 * Supplies the parts of these services that need no platform branch: a test on path text, the
 * blocked folders, the picker's command line and a look at the key file. pick_folder_cmd copies
 * POWERSHELL as it stands, so init() must have run before it.
 */
#include "zelbrin/osdeps.h"

#include "lib/base/env.h"
#include "lib/base/files.h"
#include "lib/base/regex.h"

namespace osdeps {

std::string POWERSHELL;

bool is_network_path(std::string_view text) {
  static const zl::rx::Regex net(NET_PATH_PATTERN);
  return net.match(text).has_value();
}

std::vector<std::filesystem::path> blocked_dirs() {
  // A default applies only to an unset variable; an empty one blocks nothing.
  std::vector<std::filesystem::path> out;
  for (const auto& [name, fallback] : blocked_vars()) {
    std::string v = zl::env::get(name).value_or(fallback);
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
  // An error while looking counts as nothing stored, and no exception leaves here.
  return std::filesystem::exists(std::filesystem::path(file_path), ec) && !ec;
}

}  // namespace osdeps

// Claude Desktop and shell services: where Claude Desktop keeps its
// configuration, whether it is installed, closing and starting it again,
// opening a folder, and the program's shortcuts. No state of their own.
#include <chrono>
#include <thread>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "zelbrin/osdeps.h"

namespace osdeps {

namespace stdfs = std::filesystem;

std::string TASKKILL = "taskkill";
std::string EXPLORER = "explorer.exe";

namespace {
bool is_dir(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}
}  // namespace

std::vector<stdfs::path> claude_config_dirs() {
  return {local_app_data() / "Packages" / std::string(CLAUDE_STORE) / "LocalCache" / "Roaming" / "Claude",
          app_data_dir().parent_path() / "Claude"};
}

bool claude_installed() {
  if (is_dir(local_app_data() / "Packages" / std::string(CLAUDE_STORE))) return true;
  if (is_dir(local_app_data() / "AnthropicClaude")) return true;
  for (const auto& d : claude_config_dirs())
    if (is_dir(d)) return true;
  return false;
}

stdfs::path claude_classic_exe() { return local_app_data() / "AnthropicClaude" / "claude.exe"; }

std::vector<std::string> taskkill_cmd() { return {TASKKILL, "/IM", "claude.exe", "/F", "/T"}; }

void close_claude() {
  // No console window (every captured child on Windows). Finding nothing to
  // end is no failure, so the status is not looked at.
  zl::proc::Options opt;
  opt.timeout_s = TASKKILL_TIMEOUT_S;
  zl::proc::run(taskkill_cmd(), opt);
}

std::vector<std::string> claude_start_cmd() {
  stdfs::path classic = claude_classic_exe();
  std::error_code ec;
  bool have = stdfs::exists(classic, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw zl::OSError(ec.value(), "cannot examine " + classic.string());
  if (have) return {classic.string()};  // started detached (Windows: DETACHED_PROCESS)
  return {EXPLORER, std::string(CLAUDE_STORE_START)};
}

bool restart_claude() {
  close_claude();
  std::this_thread::sleep_for(std::chrono::duration<double>(RESTART_PAUSE_S));
  try {
    zl::proc::start_detached(claude_start_cmd());
  } catch (const zl::OSError&) {
    return false;
  }
  return true;
}

std::vector<std::string> shortcut_cmd() {
  return {POWERSHELL, "-NoProfile", "-NonInteractive", "-Command", std::string(SHORTCUT_SCRIPT)};
}

void make_shortcut(const std::string& target, const std::string& name) {
  // No console window (every captured child on Windows). The script's own
  // failures are not reported.
  zl::proc::Options opt;
  opt.env_add = {{"ZLBR_SC_NAME", name}, {"ZLBR_SC_TARGET", target}};
  opt.timeout_s = SHORTCUT_TIMEOUT_S;
  zl::proc::run(shortcut_cmd(), opt);
}

Shortcuts shortcuts_made(const std::string& name) {
  const std::vector<stdfs::path> files = shortcut_files(name);
  auto there = [&](std::size_t i) {
    std::error_code ec;
    return i < files.size() && !files[i].empty() && stdfs::is_regular_file(files[i], ec);
  };
  return {there(0), there(1)};
}

}  // namespace osdeps

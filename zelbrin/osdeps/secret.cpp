// The protected law-API key file: PowerShell protects, reads and stores it;
// the key never passes through this program on its way in.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "lib/base/text.h"
#include "zelbrin/osdeps.h"

namespace osdeps {

std::string read_secret(const std::string& file_path, const std::string& /*mac_service*/) {
  zl::proc::Options opt;
  opt.env_add = {{"ZLBR_SECRET_FILE", file_path}};
  opt.timeout_s = READ_SECRET_TIMEOUT_S;
  opt.check = true;
  auto r = zl::proc::run(
      {POWERSHELL, "-NoProfile", "-NonInteractive", "-Command", std::string(READ_SECRET_SCRIPT)},
      opt);
  return zl::text::strip(from_ansi(r.out));
}

namespace {
// The key file as it is: its time and content, nothing when it is no
// regular file or cannot be read.
std::optional<std::pair<std::filesystem::file_time_type, std::string>> key_file_state(const std::string& file_path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file_path, ec)) return std::nullopt;
  const auto written = std::filesystem::last_write_time(file_path, ec);
  if (ec) return std::nullopt;
  try {
    return std::pair(written, zl::fs::read_file(file_path));
  } catch (const zl::OSError&) {
    return std::nullopt;
  }
}
}  // namespace

SaveResult save_secret_from_clipboard(const std::string& file_path, const std::string& mac_service) {
  const auto before = key_file_state(file_path);
  zl::proc::Options opt;
  opt.env_add = {{"OC_OUT", file_path}};
  opt.timeout_s = SAVE_SECRET_TIMEOUT_S;
  auto r = zl::proc::run(
      {POWERSHELL, "-NoProfile", "-NonInteractive", "-Command", std::string(SAVE_SECRET_SCRIPT)},
      opt);
  if (r.status == 3) return SaveResult::Empty;
  if (r.status != 0) return SaveResult::Failed;
  // A PowerShell that ends well without doing the work (wine's, for one)
  // stores nothing: the key counts as stored only when its file was written
  // now and reads back.
  const auto after = key_file_state(file_path);
  if (!after || after == before) return SaveResult::Failed;
  try {
    return read_secret(file_path, mac_service).empty() ? SaveResult::Failed : SaveResult::Stored;
  } catch (const std::exception&) {
    return SaveResult::Failed;  // unreadable: PowerShell failed or ran out of time
  }
}

}  // namespace osdeps

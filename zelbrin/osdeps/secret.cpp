// The protected law-API key file: PowerShell protects, reads and stores it;
// the key never passes through this program on its way in.
#include "lib/base/errors.h"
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

SaveResult save_secret_from_clipboard(const std::string& file_path,
                                      const std::string& /*mac_service*/) {
  zl::proc::Options opt;
  opt.env_add = {{"OC_OUT", file_path}};
  opt.timeout_s = SAVE_SECRET_TIMEOUT_S;
  auto r = zl::proc::run(
      {POWERSHELL, "-NoProfile", "-NonInteractive", "-Command", std::string(SAVE_SECRET_SCRIPT)},
      opt);
  if (r.status == 3) return SaveResult::Empty;
  return r.status == 0 ? SaveResult::Stored : SaveResult::Failed;
}

}  // namespace osdeps

// Work files that a fill killed part-way left in the cache folder.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "lib/base/regex.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/gate.h"

namespace mcp_server {

namespace fs = std::filesystem;

namespace {
// A fill's work files: "_작업중_" (the filled document) or "_원본_" (its
// private copy of the form) + the 32 hex digits of a UUID + ".hwpx".
const zl::rx::LazyRegex WORK_FILE(R"re(_(작업중|원본)_[0-9a-f]{32}\.hwpx)re");
}  // namespace

int _sweep_work_files(std::chrono::seconds min_age) {
  // Nothing is made here: a missing cache, or one that leads outside the
  // work folder, is left alone.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(CACHE, ec)) || ec) return 0;
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  for (fs::directory_iterator it(CACHE, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!WORK_FILE.fullmatch(p.filename().string())) continue;
    // Regular files only (a link is not followed), untouched for min_age: a
    // running call writes and reads its work file within minutes.
    std::error_code e;
    if (!fs::is_regular_file(fs::symlink_status(p, e)) || e) continue;
    const auto written = fs::last_write_time(p, e);
    if (e || now - written < min_age) continue;
    if (fs::remove(p, e) && !e) ++removed;
  }
  return removed;
}

}  // namespace mcp_server

// Work files and folders that calls killed part-way left behind.
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "lib/base/files.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/gate.h"

namespace mcp_server {

namespace fs = std::filesystem;

namespace {
// What the calls make in the cache folder and use only while they run:
// files "_작업중_" (a fill's document), "_원본_" (its copy of the form),
// "_작성중_" (doc_create's document), "_변환중_" (a conversion's target, and
// its copy of the HWP as ".hwp") + the 32 hex digits of a UUID; the bridge's
// ".<target>.<UUID>.tmp" and an atomic replace's ".zl-<16 hex digits>.tmp";
// folders "_HWP_" (the HWP copy), "_미리보기_" and "_읽기_" + a temporary
// folder's 6 letters and digits (12 hex digits on Windows).
const zl::rx::LazyRegex CACHE_FILE(
    R"re((?:_(?:작업중|원본|작성중|변환중)_[0-9a-f]{32}\.hwpx?|\..+\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.tmp|\.zl-[0-9a-f]{16}\.tmp))re");
const zl::rx::LazyRegex CACHE_FOLDER(R"re((?:_HWP_|_미리보기_|_읽기_)(?:[A-Za-z0-9]{6}|[0-9a-f]{12}))re");
// What earlier versions made in the system's temporary folder: the preview's
// and the reader's folders, each with a copy of the user's document.
const zl::rx::LazyRegex TEMP_FOLDER(R"re(zl-(?:preview|read)-(?:[A-Za-z0-9]{6}|[0-9a-f]{12}))re");

// Removes the entries of `folder` whose names `files` or `folders` match, as
// regular files or folders (a link is never followed, nor removed), untouched
// for `min_age`; `own_only`: entries of this user only. A name that is not
// UTF-8, or that cannot be judged for any other reason, is skipped.
int sweep(const fs::path& folder, const zl::rx::LazyRegex* files, const zl::rx::LazyRegex& folders,
          std::chrono::seconds min_age, bool own_only) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) return 0;
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    try {
      const fs::path p = it->path();
      const std::string name = p.filename().string();
      if (!zl::text::is_valid_utf8(name)) continue;
      const bool as_file = files != nullptr && files->fullmatch(name).has_value();
      const bool as_folder = !as_file && folders.fullmatch(name).has_value();
      if (!as_file && !as_folder) continue;
      std::error_code e;
      const fs::file_status st = fs::symlink_status(p, e);
      if (e || (as_file ? !fs::is_regular_file(st) : !fs::is_directory(st))) continue;
      if (own_only && !zl::fs::is_own(p)) continue;
      // A running call writes and reads its work within minutes.
      const auto written = fs::last_write_time(p, e);
      if (e || now - written < min_age) continue;
      if (as_file) {
        fs::remove(p, e);
      } else {
        fs::remove_all(p, e);
      }
      if (!e) ++removed;
    } catch (const std::exception&) {
      // Not ours to judge (a name the system cannot convert): left alone.
    }
  }
  return removed;
}
}  // namespace

int _sweep_work_files(std::chrono::seconds min_age) noexcept {
  // Nothing is made here: a missing cache, or one that leads outside the
  // work folder (a link is not followed), is left alone.
  int removed = 0;
  try {
    removed += sweep(CACHE, &CACHE_FILE, CACHE_FOLDER, min_age, false);
  } catch (const std::exception&) {
  }
  try {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) removed += sweep(temp, nullptr, TEMP_FOLDER, min_age, true);
  } catch (const std::exception&) {
  }
  return removed;
}

}  // namespace mcp_server

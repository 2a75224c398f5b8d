#include "zelbrin/mcp_server/publish.h"

#include <cerrno>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/handle.h"
#include "lib/base/text.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_BASE_CHARS = 80;
const char* const DEFAULT_BASE = "결과";
const char* const BAD_NAME = "결과 파일 이름이 올바르지 않습니다.";
const char* const NO_NAME = "결과 파일 이름을 정하지 못했습니다.";
constexpr int MAX_CLAIM_TRIES = 100;

// The base name of a request: the part a Windows path would call its name,
// with every character Windows refuses in a file name made "_". A NUL and
// the other control characters are refused by Windows too, and a NUL would
// cut the name short on the way to the file system.
std::string clean_base(const std::string& name) {
  std::string s = name;
  std::string drive = zl::fs::win::drive(s);
  s.erase(0, drive.size());
  std::size_t cut = s.find_last_of("\\/");
  if (cut != std::string::npos) s.erase(0, cut + 1);

  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    bool bad = u < 0x20 || u == 0x7f || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    out += bad ? '_' : c;
  }
  out = zl::text::strip(out, " .");
  if (out.empty()) out = DEFAULT_BASE;

  std::string low = zl::text::ascii_lower(out);
  for (const char* end : {".hwpx", ".hwp"}) {
    if (zl::text::ends_with(low, end)) {
      out.erase(out.size() - std::string_view(end).size());
      break;
    }
  }

  out = zl::text::strip(zl::text::cut(out, MAX_BASE_CHARS), " .");
  if (out.empty()) out = DEFAULT_BASE;
  return out;
}

bool taken(const fs::path& cand, const std::optional<fs::path>& avoid_resolved) {
  if (zl::fs::lexists(cand)) return true;
  for (const char* other : {".hwp", ".hwpx"}) {
    fs::path alt = cand;
    alt.replace_extension(other);
    if (zl::fs::lexists(alt)) return true;
  }
  return avoid_resolved && zl::fs::equal_ci(zl::fs::resolve(cand), *avoid_resolved);
}

}  // namespace

fs::path _safe_out(const std::string& name, const std::string& ext, const std::optional<fs::path>& avoid,
                   const std::string& tag) {
  const std::string base = clean_base(name);
  fs::create_directories(WORK);
  std::optional<fs::path> avoid_resolved;
  if (avoid) avoid_resolved = zl::fs::resolve(*avoid);
  fs::path cand = WORK / _fit_name(base, tag + ext);
  for (long long n = 2; taken(cand, avoid_resolved); ++n)
    cand = WORK / _fit_name(base, tag + "_" + std::to_string(n) + ext);
  if (!zl::fs::is_inside_ci(zl::fs::resolve(cand), zl::fs::resolve(WORK))) throw zl::ToolError(BAD_NAME);
  return cand;
}

std::string _fit_name(const std::string& base, const std::string& tail) {
  std::string b = zl::text::strip(zl::fs::fit_name(base, tail), " .");
  if (b.empty()) b = DEFAULT_BASE;
  return b + tail;
}

fs::path _claim(const fs::path& tmp, const std::string& name, const std::string& ext,
                const std::optional<fs::path>& avoid, const std::string& tag) {
  // A name found free may be taken by another call before the move: each
  // try looks for a free one again.
  const auto out = _move_to_free_name(tmp, [&](int) { return _safe_out(name, ext, avoid, tag); });
  if (!out) throw zl::ToolError(NO_NAME);
  return *out;
}

std::optional<fs::path> _move_to_free_name(const fs::path& tmp, const std::function<fs::path(int)>& name_for) {
  for (int n = 1; n <= MAX_CLAIM_TRIES; ++n) {
    fs::path out = name_for(n);
    try {
      _move_noclobber(tmp, out);
      return out;
    } catch (const zl::OSError& e) {
      if (!already_exists(e)) throw;
    }
  }
  return std::nullopt;
}

void _move_noclobber(const fs::path& src, const fs::path& dst) { zl::fs::rename_noreplace(src, dst); }

bool already_exists(const std::exception& e) {
  auto* os = dynamic_cast<const zl::OSError*>(&e);
  return os && os->code == EEXIST;
}

}  // namespace mcp_server

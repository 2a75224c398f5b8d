#include "zelbrin/mcp_server/gate.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "fill/integrity.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/text.h"
#include "lib/zip/zip.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(std::string_view msg, std::string_view more = {}) {
  throw zl::ToolError(std::string(msg) + std::string(more));
}

bool inside(const fs::path& p, const fs::path& folder) {
#ifdef _WIN32
  return zl::fs::is_inside_ci(p, folder);
#else
  return zl::fs::is_inside(p, folder);
#endif
}

}  // namespace

bool _in_read_roots(const fs::path& p) {
  for (const fs::path& root : READ_ROOTS) {
    if (inside(p, root)) return true;
  }
  return false;
}

fs::path _safe_in(const std::string& path) {
  // Bytes that are no UTF-8 text name no file (and no pattern can read them).
  if (!zl::text::is_valid_utf8(path)) refuse(GATE_NAME);
  if (NET_PATH->search(path)) refuse(GATE_NET);
  // A NUL would cut the name short in every system call: refused, not cut.
  if (zl::text::has_nul(path)) refuse(GATE_NAME);

  fs::path p;
  if (path == "~") {
    p = HOME;
  } else if (zl::text::starts_with(path, "~/")) {
    p = HOME / path.substr(2);
  } else {
    p = path;
  }
  if (!p.is_absolute()) p = WORK / p;
  p = zl::fs::resolve(p);

  const std::string name = p.filename().string();
  if (name.find(':') != std::string::npos) refuse(GATE_NAME);
  if (!_in_read_roots(p)) refuse(GATE_OUTSIDE);
  const std::string ext = zl::text::ascii_lower(p.extension().string());
  if (!EXTS.count(ext)) refuse(GATE_TYPE);

  // Links followed, as stat() follows them.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(p, ec);
  if (st.type() == std::filesystem::file_type::not_found || ec == std::errc::too_many_symbolic_link_levels)
    refuse(GATE_MISSING, name);
  if (ec) throw zl::OSError(ec.value(), "cannot examine " + p.string());
  if (st.type() != std::filesystem::file_type::regular) refuse(GATE_MISSING, name);
  const std::uintmax_t size = std::filesystem::file_size(p, ec);
  if (ec) throw zl::OSError(ec.value(), "cannot examine " + p.string());
  if (size > static_cast<std::uintmax_t>(MAX_BYTES)) refuse(GATE_SIZE);

  if (ext == ".hwpx") {
    try {
      zl::zip::Reader z = zl::zip::Reader::open(p);
      integrity::check_zip(z);
    } catch (const zl::ValueError& e) {  // not a ZIP archive, or zl::Unsafe
      refuse(GATE_HWPX, e.what());
    }
  }
  return p;
}

fs::path _cache() {
  std::error_code ec;
  fs::create_directories(CACHE, ec);
  // A link that leads outside is refused whether or not its target exists.
  if (!inside(zl::fs::resolve(CACHE), WORK)) refuse(GATE_CACHE);
  if (ec) throw zl::OSError(ec.value(), "cannot create " + CACHE.string());
  return CACHE;
}

}  // namespace mcp_server

#include "zelbrin/mcp_server/gate.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "fill/integrity.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/handle.h"
#include "lib/base/text.h"
#include "lib/zip/zip.h"
#include "zelbrin/forms.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(std::string_view msg, std::string_view more = {}) {
  throw zl::ToolError(std::string(msg) + std::string(more));
}

}  // namespace

bool _in_read_roots(const fs::path& p) {
  for (const fs::path& root : READ_ROOTS) {
    if (zl::fs::is_inside_native(p, root)) return true;
  }
  return false;
}

namespace {

// Tests 5-7 on a resolved path: its name, the allowed folders, the type.
// Returns the lower-case extension.
std::string check_place(const fs::path& p) {
  const std::string name = p.filename().string();
  if (name.find(':') != std::string::npos) refuse(GATE_NAME);
  if (!_in_read_roots(p)) refuse(GATE_OUTSIDE);
  std::string ext = zl::text::ascii_lower(p.extension().string());
  if (!EXTS.count(ext)) refuse(GATE_TYPE);
  return ext;
}

}  // namespace

InFile _safe_in(const std::string& path) {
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
  check_place(p);

  // Opened once; every later test is made on what was opened, and the
  // content is read through that same handle. A name changed in between
  // (a link swapped by another program) cannot slip another file in.
  std::optional<zl::fs::ReadHandle> h;
  try {
    h.emplace(p);
  } catch (const zl::OSError& e) {
    // A name longer than the file system allows names no file either.
    if (e.code == ENOENT || e.code == ENOTDIR || e.code == ELOOP || e.code == ENXIO || e.code == ENAMETOOLONG)
      refuse(GATE_MISSING, p.filename().string());
    throw;
  }
  // The type first: a device has no final path to name on Windows.
  if (!h->is_regular()) refuse(GATE_MISSING, p.filename().string());
  InFile in{h->real_path(), {}};
  const std::string ext = in.path == p ? zl::text::ascii_lower(p.extension().string()) : check_place(in.path);
  if (h->size() > static_cast<std::uintmax_t>(MAX_BYTES)) refuse(GATE_SIZE);
  in.bytes = h->read(static_cast<std::size_t>(MAX_BYTES) + 1);
  if (in.bytes.size() > static_cast<std::size_t>(MAX_BYTES)) refuse(GATE_SIZE);  // grew while we looked

  // The reader is chosen by content: a package under an ".hwp" name is
  // judged by the package guard as any HWPX file is.
  const std::string kind = forms::_kind_of(in.bytes);
  if (ext == ".hwpx" && kind == "hwp") refuse(GATE_HWPX, GATE_HWP_AS_HWPX);
  if (ext == ".hwpx" || kind == "hwpx") {
    try {
      integrity::check_zip(zl::zip::Reader::from_bytes(in.bytes));
    } catch (const zl::ValueError& e) {  // not a ZIP archive, or zl::Unsafe
      refuse(GATE_HWPX, e.what());
    }
    in.package = true;
  }
  return in;
}

fs::path _private_copy(const InFile& in, const fs::path& folder) {
  const fs::path copy = folder / in.path.filename();
  zl::fs::write_file(copy, in.bytes);
  return copy;
}

fs::path _cache() {
  std::error_code ec;
  fs::create_directories(CACHE, ec);
  // A link that leads outside is refused whether or not its target exists.
  if (!zl::fs::is_inside_native(zl::fs::resolve(CACHE), WORK)) refuse(GATE_CACHE);
  if (ec) throw zl::OSError(ec.value(), "cannot create " + CACHE.string());
  return CACHE;
}

}  // namespace mcp_server

#include "zelbrin/mcp_server/bridge_client.h"

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/handle.h"
#include "lib/base/hash.h"
#include "lib/base/process.h"
#include "lib/base/text.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {

namespace stdfs = std::filesystem;
using zl::json::Json;

namespace {
const char* const LOSS_SUFFIX = ".loss.json";  // the record beside a converted copy
}  // namespace

Json _bridge(const std::vector<std::string>& args, double timeout) {
  std::vector<std::string> argv{NODE, BRIDGE};
  argv.insert(argv.end(), args.begin(), args.end());
  zl::proc::Options opt;
  opt.timeout_s = timeout;
  opt.cwd = stdfs::path(BRIDGE).parent_path().string();
  zl::proc::Result r;
  try {
    r = zl::proc::run(argv, opt);
  } catch (const zl::TimeoutError&) {
    return Json{{"ok", false}, {"error", "시간 초과"}};
  }
  if (!zl::text::is_valid_utf8(r.out)) throw zl::ValueError("변환 도구의 응답이 UTF-8이 아닙니다.");
  try {
    return zl::json::parse(r.out);
  } catch (const zl::ValueError&) {
    // Standard error says why when the bridge wrote it; otherwise, output
    // that is there but cannot be read is not "no answer".
    std::string err = zl::text::decode_replace(r.err);
    if (err.empty()) err = zl::text::is_all_space(r.out) ? NO_REPLY : UNREADABLE_REPLY;
    return Json{{"ok", false}, {"error", zl::text::cut(err, 300)}};
  }
}

Json _reply_get(const Json& reply, const char* key) {
  if (!reply.is_object()) throw zl::RuntimeError("변환 도구의 응답 형식이 올바르지 않습니다.");
  auto it = reply.find(key);
  return it == reply.end() ? Json() : *it;
}

std::string _reply_error(const Json& reply) {
  Json e = _reply_get(reply, "error");
  if (e.is_string()) return e.get<std::string>();
  if (e.is_null()) return "알 수 없는 오류";
  return zl::json::dump_compact(e);
}

static bool ok(const Json& reply) {
  Json v = _reply_get(reply, "ok");
  return v.is_boolean() && v.get<bool>();
}

std::optional<Json> _bottoms(const std::string& path) {
  Json reply = _bridge({"bottoms", path});
  if (!ok(reply)) return std::nullopt;
  Json pages = _reply_get(reply, "pages");
  if (pages.is_null()) return std::nullopt;
  return pages;
}

static bool is_hwpx(const std::string& path) {
  return zl::text::ascii_lower(stdfs::path(path).extension().string()) == ".hwpx";
}

std::string _as_hwpx_in(const std::string& path, const stdfs::path& cache, const std::string* content) {
  if (is_hwpx(path)) return path;
  std::string read;
  const std::string& bytes = content ? *content : (read = zl::fs::read_file(path));
  const std::string tail = "_" + zl::hash::sha256_hex(bytes).substr(0, 12) + ".hwpx";
  const std::string stem = stdfs::path(path).stem().string();
  const stdfs::path copy = cache / (zl::fs::fit_name(stem, tail + LOSS_SUFFIX) + tail);
  // A link planted at the copy's name, or an entry that leads outside the
  // cache, is removed and the conversion runs again.
  std::error_code ec;
  if (stdfs::is_symlink(stdfs::symlink_status(copy, ec)) ||
      (stdfs::exists(copy, ec) && !zl::fs::is_inside_ci(zl::fs::resolve(copy), zl::fs::resolve(cache)))) {
    stdfs::remove(copy, ec);
  }
  if (stdfs::exists(stdfs::symlink_status(copy, ec))) return copy.string();

  const std::string id = zl::fs::uuid4_hex();
  const stdfs::path tmp = cache / ("_변환중_" + id + ".hwpx");
  struct Cleanup {
    stdfs::path p;
    ~Cleanup() {
      std::error_code e;
      if (!p.empty()) stdfs::remove(p, e);
    }
  } cleanup{tmp}, source_copy{};
  // Checked content goes to the bridge as a private copy, never by its name.
  stdfs::path source = path;
  if (content) {
    source = source_copy.p = cache / ("_변환중_" + id + ".hwp");
    zl::fs::write_file(source, *content);
  }
  Json reply = _bridge({"tohwpx", source.string(), tmp.string()});
  if (!ok(reply)) throw zl::ToolError("HWP → HWPX 변환 실패: " + _reply_error(reply));
  Json loss = _reply_get(reply, "loss");
  Json losses = Json::array();
  if (loss.is_object() && loss.contains("losses") && !loss["losses"].is_null() && !loss["losses"].empty())
    losses = loss["losses"];
  // Written to a temporary name and renamed into place, so a link planted at
  // the record's name is replaced, never written through.
  zl::fs::write_atomic(stdfs::path(copy.string() + LOSS_SUFFIX), zl::json::dump_compact(losses));
  stdfs::rename(tmp, copy);  // replaces a copy that is there; throws when tmp is missing
  return copy.string();
}

Json _conv_loss(const std::string& path) {
  const stdfs::path record(path + LOSS_SUFFIX);
  std::error_code ec;
  if (!stdfs::exists(stdfs::symlink_status(record, ec))) return Json::array();
  std::string bytes;
  try {
    bytes = zl::fs::read_file(record);
  } catch (const zl::OSError&) {
    return Json::array({CONV_LOSS_UNREADABLE});
  }
  if (!zl::text::is_valid_utf8(bytes)) throw zl::ValueError("변환 기록이 UTF-8이 아닙니다.");
  try {
    Json v = zl::json::parse(bytes);
    if (!v.is_array()) return Json::array({CONV_LOSS_UNREADABLE});
    return v;
  } catch (const zl::ValueError&) {
    return Json::array({CONV_LOSS_UNREADABLE});
  }
}

}  // namespace mcp_server

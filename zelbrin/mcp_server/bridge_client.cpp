#include "zelbrin/mcp_server/bridge_client.h"

#include <cerrno>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/handle.h"
#include "lib/base/hash.h"
#include "lib/base/process.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {

namespace stdfs = std::filesystem;
using zl::json::Json;

namespace {
const char* const LOSS_SUFFIX = ".loss.json";  // the record beside a converted copy

// Node's report of an error nothing caught (a module that does not load, a
// Node too old for the bridge's code, a throw before the reply): the line
// naming the error, the one above the first frame of its stack (a script's
// "    at ..." or Node's own " 1: 0x..."). Nothing when no stack is there.
const zl::rx::LazyRegex CRASH(R"re(^([^\n]*\S[^\n]*)\n(?:[ \t]+at \S|[ \t]*\d+: 0x[0-9a-f]+ ))re", zl::rx::MULTILINE);

Json failed(const std::string& why) { return Json{{"ok", false}, {"error", why}}; }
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
    return failed("시간 초과");
  } catch (const zl::OSError& e) {
    return failed(std::string(CANNOT_RUN) +
                  (e.code == ENOENT || e.code == ENOTDIR ? "Node.js를 찾을 수 없습니다" : "Node.js를 시작하지 못했습니다") +
                  NODE_HELP);
  }
  if (!zl::text::is_valid_utf8(r.out)) throw zl::ValueError("변환 도구의 응답이 UTF-8이 아닙니다.");
  try {
    return zl::json::parse(r.out);
  } catch (const zl::ValueError&) {
    // Standard error says why when the bridge wrote it (of a stack trace,
    // the error's own line); otherwise, output that is there but cannot be
    // read is not "no answer".
    std::string err = zl::text::decode_replace(r.err);
    if (auto m = CRASH.search(err)) err = CANNOT_RUN + zl::text::strip(m->group(1));
    if (err.empty()) err = zl::text::is_all_space(r.out) ? NO_REPLY : UNREADABLE_REPLY;
    return failed(zl::text::cut(err, 300));
  }
}

namespace {

// A member of a reply; null when absent. A reply that is no object raises.
Json member(const Json& reply, const char* key) {
  if (!reply.is_object()) throw zl::RuntimeError("변환 도구의 응답 형식이 올바르지 않습니다.");
  auto it = reply.find(key);
  return it == reply.end() ? Json() : *it;
}

const char* const UNKNOWN_ERROR = "알 수 없는 오류";

std::string error_text(const Json& e) { return e.is_string() ? e.get<std::string>() : zl::json::dump_compact(e); }

// What every operation's reply has: "ok" and "error".
BridgeReply read_reply(const Json& reply) {
  BridgeReply r;
  const Json ok = member(reply, "ok");
  r.ok = ok.is_boolean() && ok.get<bool>();
  const Json e = member(reply, "error");
  if (!e.is_null()) r.error = error_text(e);
  return r;
}

// How many elements a list of losses names; a value there that is no list
// still means something was lost.
std::size_t count_lost(const Json& losses) {
  if (losses.is_null()) return 0;
  if (losses.is_array() || losses.is_object()) return losses.size();
  if (losses.is_boolean()) return losses.get<bool>() ? 1 : 0;
  if (losses.is_string()) return losses.get<std::string>().empty() ? 0 : 1;
  if (losses.is_number()) return losses.get<double>() == 0 ? 0 : 1;
  return 1;
}

ConvertReply convert(const char* op, const std::string& src, const std::string& target) {
  const Json reply = _bridge({op, src, target});
  ConvertReply r{read_reply(reply)};
  const Json loss = member(reply, "loss");
  if (!loss.is_object()) return r;
  auto it = loss.find("losses");
  if (it == loss.end()) return r;
  if (!it->is_null() && !it->empty()) r.losses = *it;
  r.lost = count_lost(*it);
  return r;
}

}  // namespace

std::string BridgeReply::why() const { return error.value_or(UNKNOWN_ERROR); }

namespace {
// The losses of the converted copy a reading left, when it left one.
ReadReply read_kept(const Json& reply) {
  ReadReply r{read_reply(reply)};
  if (!r.ok) return r;
  const Json loss = member(reply, "loss");
  if (!loss.is_object()) return r;
  auto it = loss.find("losses");
  if (it != loss.end()) r.kept = it->is_null() || it->empty() ? Json::array() : *it;
  return r;
}

std::vector<std::string> with_copy(std::vector<std::string> args, const std::string& copy) {
  if (!copy.empty()) args.push_back(copy);
  return args;
}
}  // namespace

TextReply bridge_text(const std::string& doc, const std::string& copy) {
  const Json reply = _bridge(with_copy({"text", doc}, copy));
  TextReply r{read_kept(reply)};
  if (!r.ok) return r;
  const Json md = member(reply, "markdown");
  if (!md.is_string()) throw zl::RuntimeError("변환 도구가 본문을 돌려주지 않았습니다.");
  r.markdown = md.get<std::string>();
  return r;
}

SvgReply bridge_svg(const std::string& doc, const std::string& svg, long long page_index, const std::string& copy) {
  const Json reply = _bridge(with_copy({"svg", doc, svg, std::to_string(page_index)}, copy));
  SvgReply r{read_kept(reply)};
  const Json w = member(reply, "width"), h = member(reply, "height");
  if (r.ok && w.is_number() && h.is_number()) {
    r.width = w.get<double>();
    r.height = h.get<double>();
  }
  return r;
}

namespace {

PagesReply pages_reply(const Json& reply) {
  PagesReply r{read_reply(reply)};
  if (!r.ok) return r;
  Json pages = member(reply, "pages");
  if (!pages.is_null()) r.pages = std::move(pages);
  return r;
}

}  // namespace

std::vector<PagesReply> bridge_bottoms(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  std::vector<std::string> args{"bottoms"};
  args.insert(args.end(), files.begin(), files.end());
  const Json reply = _bridge(args, BRIDGE_TIMEOUT_S * static_cast<double>(files.size()));
  // One file is answered as itself; several, each in "files".
  if (files.size() == 1) return {pages_reply(reply)};
  const BridgeReply run = read_reply(reply);
  const Json each = run.ok ? member(reply, "files") : Json();
  std::vector<PagesReply> r;
  for (std::size_t i = 0; i < files.size(); ++i) {
    r.push_back(each.is_array() && i < each.size() ? pages_reply(each[i]) : PagesReply{run});
  }
  return r;
}

ConvertReply bridge_to_hwpx(const std::string& src, const std::string& target) { return convert("tohwpx", src, target); }

ConvertReply bridge_to_hwp(const std::string& src, const std::string& target) { return convert("tohwp", src, target); }

std::vector<std::optional<Json>> _bottoms(const std::vector<std::string>& paths) {
  std::vector<std::optional<Json>> pages;
  for (PagesReply& r : bridge_bottoms(paths)) pages.push_back(std::move(r.pages));
  return pages;
}

static bool is_hwpx(const std::string& path) {
  return zl::text::ascii_lower(stdfs::path(path).extension().string()) == ".hwpx";
}

stdfs::path _copy_name(const std::string& path, const stdfs::path& cache, const std::string& content) {
  const std::string tail = "_" + zl::hash::sha256_hex(content).substr(0, 12) + ".hwpx";
  const std::string stem = stdfs::path(path).stem().string();
  return cache / (zl::fs::fit_name(stem, tail + LOSS_SUFFIX) + tail);
}

void _keep_copy(const stdfs::path& tmp, const stdfs::path& copy, const Json& losses) {
  // Written to a temporary name and renamed into place, so a link planted at
  // the record's name is replaced, never written through.
  zl::fs::write_atomic(stdfs::path(copy.string() + LOSS_SUFFIX), zl::json::dump_compact(losses));
  stdfs::rename(tmp, copy);  // replaces a copy that is there; throws when tmp is missing
}

namespace {
// Whether the copy is there. A link planted at the copy's name, or an entry
// that leads outside the cache, is removed and counts as missing.
bool copy_there(const stdfs::path& copy, const stdfs::path& cache) {
  std::error_code ec;
  if (stdfs::is_symlink(stdfs::symlink_status(copy, ec)) ||
      (stdfs::exists(copy, ec) && !zl::fs::is_inside_ci(zl::fs::resolve(copy), zl::fs::resolve(cache)))) {
    stdfs::remove(copy, ec);
  }
  return stdfs::exists(stdfs::symlink_status(copy, ec));
}
}  // namespace

std::optional<std::string> _converted_in(const std::string& path, const stdfs::path& cache, const std::string& content) {
  const stdfs::path copy = _copy_name(path, cache, content);
  if (!copy_there(copy, cache)) return std::nullopt;
  return copy.string();
}

std::string _as_hwpx_in(const std::string& path, const stdfs::path& cache, const std::string* content) {
  if (is_hwpx(path)) return path;
  std::string read;
  const std::string& bytes = content ? *content : (read = zl::fs::read_file(path));
  const stdfs::path copy = _copy_name(path, cache, bytes);
  if (copy_there(copy, cache)) return copy.string();

  const std::string id = zl::fs::uuid4_hex();
  const stdfs::path tmp = cache / ("_변환중_" + id + ".hwpx");
  const zl::fs::RemoveOnExit cleanup{tmp};
  zl::fs::RemoveOnExit source_copy;
  // Checked content goes to the bridge as a private copy, never by its name.
  stdfs::path source = path;
  if (content) {
    source = source_copy.p = cache / ("_변환중_" + id + ".hwp");
    zl::fs::write_file(source, *content);
  }
  const ConvertReply made = bridge_to_hwpx(source.string(), tmp.string());
  if (!made.ok) throw zl::ToolError("HWP → HWPX 변환 실패: " + made.why());
  _keep_copy(tmp, copy, made.losses);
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

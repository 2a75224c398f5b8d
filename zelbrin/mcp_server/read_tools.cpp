// hwp_read and hwp_preview: a document through the input gate to the Node
// bridge, as Markdown or as one page in PNG. An HWP is read whole once: the
// reading leaves its converted copy in the cache, and later readings (and
// the forms road) take that copy.
#include <algorithm>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/mcp/mcp.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/gate.h"
#include "zelbrin/osdeps.h"

namespace mcp_server {

namespace stdfs = std::filesystem;

namespace {
// The bridge run `read(document, copy)` on the document: on the converted
// copy when the cache holds one (the bridge reads a package in about half
// the time an HWP takes, and answers the same), else on the checked
// content, never the name: a copy in `dir`, a folder of the private cache
// removed on every way out (and by the start-up sweep when the server was
// killed), never in a shared temporary folder. A run that fails on the
// converted copy is made again on the content, so the copy never changes an
// answer. An HWP read whole leaves its converted copy in the cache (written
// under a temporary name, `copy`), for the next reading and the forms road.
template <class Read>
auto read_document(const InFile& in, const stdfs::path& dir, Read read) {
  if (const auto copy = _converted(in)) {
    auto reply = read(*copy, std::string());
    if (reply.ok) return reply;
  }
  const std::string doc = _private_copy(in, dir).string();
  if (in.package) return read(doc, std::string());
  const stdfs::path cache = _cache();
  const zl::fs::RemoveOnExit tmp{cache / ("_변환중_" + zl::fs::uuid4_hex() + ".hwpx")};
  auto reply = read(doc, tmp.p.string());
  try {
    if (reply.ok && reply.kept) _keep_copy(tmp.p, _copy_name(in.path.string(), cache, in.bytes), *reply.kept);
  } catch (const std::exception& e) {
    // The answer stands without the copy.
    zl::mcp::log_line(std::string("[zelbrin] converted copy not kept: ") + e.what());
  }
  return reply;
}
}  // namespace

std::string hwp_read(const std::string& path) {
  const InFile in = _safe_in(path);
  zl::fs::TempDir dir("_읽기_", _cache());
  TextReply read =
      read_document(in, dir.path(), [](const std::string& doc, const std::string& copy) { return bridge_text(doc, copy); });
  if (!read.ok) throw zl::ToolError("읽기 실패: " + read.why());
  return std::move(read.markdown);
}

namespace {
// The preview window's height for a page drawn as `drawn` says: the page
// 900 pixels wide, plus 2; 1280 when the reply gives no size.
long long preview_height(const SvgReply& drawn) {
  if (!drawn.width || !drawn.height) return 1280;
  if (!(*drawn.width > 0)) throw zl::ValueError("미리보기 그림의 크기가 올바르지 않습니다.");
  return static_cast<long long>(900.0 * *drawn.height / *drawn.width) + 2;
}
}  // namespace

zl::mcp::Image hwp_preview(const std::string& path, long long page) {
  const InFile in = _safe_in(path);
  zl::fs::TempDir dir("_미리보기_", _cache());  // as hwp_read's, with the drawing and the picture
  const stdfs::path svg = dir.path() / "p.svg";
  const stdfs::path html = dir.path() / "p.html";
  const stdfs::path png = dir.path() / "p.png";
  const SvgReply drawn = read_document(in, dir.path(), [&](const std::string& doc, const std::string& copy) {
    return bridge_svg(doc, svg.string(), std::max(page, 1LL) - 1, copy);
  });
  if (!drawn.ok) throw zl::ToolError("미리보기 실패: " + drawn.why());
  const long long height = preview_height(drawn);
  zl::fs::write_file(html,
                     "<html><body style=\"margin:0;background:#fff\"><img src=\"p.svg\" "
                     "style=\"width:900px;display:block\"></body></html>");
  osdeps::svg_to_png(svg.string(), html.string(), png.string(), height);
  std::error_code ec;
  if (!stdfs::exists(png, ec)) throw zl::ToolError("미리보기 그림을 만들지 못했습니다.");
  return zl::mcp::Image(zl::fs::read_file(png), "png");
}

}  // namespace mcp_server


// hwp_read and hwp_preview: a document through the input gate, straight to
// the Node bridge (no converted copy), as Markdown or as one page in PNG.
#include <algorithm>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/gate.h"
#include "zelbrin/osdeps.h"

namespace mcp_server {

namespace stdfs = std::filesystem;

std::string hwp_read(const std::string& path) {
  const InFile in = _safe_in(path);
  // The bridge reads the checked content, never the name: a copy in a folder
  // of the private cache, removed on every way out (and by the start-up
  // sweep when the server was killed), never in a shared temporary folder.
  zl::fs::TempDir dir("_읽기_", _cache());
  TextReply read = bridge_text(_private_copy(in, dir.path()).string());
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
  const stdfs::path src = _private_copy(in, dir.path());
  const stdfs::path svg = dir.path() / "p.svg";
  const stdfs::path html = dir.path() / "p.html";
  const stdfs::path png = dir.path() / "p.png";
  const SvgReply drawn = bridge_svg(src.string(), svg.string(), std::max(page, 1LL) - 1);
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


// form_slots: the numbered places of a form, listed for the assistant.
#include "fill/cellmap.h"
#include "lib/base/errors.h"
#include "lib/hwpx/hwpx.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/gate.h"

namespace mcp_server {

namespace fs = std::filesystem;

std::string form_slots(const std::string& path) {
  // An HWP form is read through its converted copy in the cache, an HWPX
  // form from the content the gate checked.
  InFile in = _safe_in(path);
  const fs::path hwpx = _as_hwpx(in);
  std::vector<cellmap::Slot> slots;
  try {
    const auto doc = hwpx == in.path ? zl::hwpx::Document::from_bytes(std::move(in.bytes))
                                     : zl::hwpx::Document::open(hwpx);
    slots = cellmap::build(doc).slots;
  } catch (const zl::ValueError& e) {
    // The document library's refusals (an unusable package, an absurd table
    // grid) are one sentence for the user.
    throw zl::ToolError(e.what());
  }
  return "파일: " + hwpx.string() + "\n자리 " + std::to_string(slots.size()) +
         "개. check는 선택지 글자 그대로, unit은 숫자만, date는 2026-11-01 형식으로.\n" +
         cellmap::slots_for_ai(slots);
}

}  // namespace mcp_server

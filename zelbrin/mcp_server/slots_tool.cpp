// form_slots: the numbered places of a form, listed for the assistant.
#include "fill/cellmap.h"
#include "lib/base/errors.h"
#include "lib/base/text.h"
#include "lib/hwpx/hwpx.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/gate.h"

namespace mcp_server {

namespace fs = std::filesystem;

namespace {

// HWP forms reach the finder through the bridge's conversion into the cache;
// until the bridge client is wired in here, only HWPX forms are read.
fs::path hwpx_of(const fs::path& p) {
  if (zl::text::ascii_lower(p.extension().string()) == ".hwp") {
    throw zl::ToolError("HWP 양식은 아직 읽을 수 없습니다. 한글에서 HWPX로 저장한 파일을 주세요.");
  }
  return p;
}

}  // namespace

std::string form_slots(const std::string& path) {
  const fs::path hwpx = hwpx_of(_safe_in(path));
  std::vector<cellmap::Slot> slots;
  try {
    const auto doc = zl::hwpx::Document::open(hwpx);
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

// Placeholder until the tool's body lands; delete this file with it.
#include "lib/base/errors.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {
std::string form_slots(const std::string&) { throw zl::ToolError("쓸 자리 목록(form_slots) 기능은 아직 준비되지 않았습니다."); }
}  // namespace mcp_server

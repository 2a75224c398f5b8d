// Placeholder until the tool's body lands; delete this file with it.
#include "lib/base/errors.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {
zl::mcp::Image hwp_preview(const std::string&, long long) { throw zl::ToolError("미리보기(hwp_preview) 기능은 아직 준비되지 않았습니다."); }
}  // namespace mcp_server

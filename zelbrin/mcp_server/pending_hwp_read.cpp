// Placeholder until the tool's body lands; delete this file with it.
#include "lib/base/errors.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {
std::string hwp_read(const std::string&) { throw zl::ToolError("문서 읽기(hwp_read) 기능은 아직 준비되지 않았습니다."); }
}  // namespace mcp_server

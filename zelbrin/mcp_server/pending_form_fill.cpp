// Placeholder until the tool's body lands; delete this file with it.
#include "lib/base/errors.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {
std::string form_fill(const std::string&, const zl::json::Json&, const std::string&, bool) { throw zl::ToolError("양식 채우기(form_fill) 기능은 아직 준비되지 않았습니다."); }
}  // namespace mcp_server

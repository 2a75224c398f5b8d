// Placeholder until the tool's body lands; delete this file with it.
#include "lib/base/errors.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {
std::string form_search(const std::string&, const std::string&, bool) { throw zl::ToolError("서식 찾기(form_search) 기능은 아직 준비되지 않았습니다."); }
}  // namespace mcp_server

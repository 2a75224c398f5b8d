// Placeholder until the tool's body lands; delete this file with it.
#include "lib/base/errors.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {
std::string form_get(const std::vector<long long>&, const std::string&, const std::string&) { throw zl::ToolError("서식 받기(form_get) 기능은 아직 준비되지 않았습니다."); }
}  // namespace mcp_server

// Placeholder until the tool's body lands; delete this file with it.
#include "lib/base/errors.h"
#include "zelbrin/mcp_server.h"

namespace mcp_server {
std::string doc_create(const std::string&, const std::string&, const std::string&) { throw zl::ToolError("새 문서 만들기(doc_create) 기능은 아직 준비되지 않았습니다."); }
}  // namespace mcp_server

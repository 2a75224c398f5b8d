// doc_create: a new report from the assistant's Markdown, composed into the
// cache folder and published into the work folder like a fill result.
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "zelbrin/compose.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/gate.h"
#include "zelbrin/mcp_server/publish.h"

namespace mcp_server {

namespace fs = std::filesystem;

std::string doc_create(const std::string& markdown, const std::string& out_name, const std::string& style) {
  const fs::path tmp = _cache() / ("_작성중_" + zl::fs::uuid4_hex() + ".hwpx");
  // Only a complete document reaches the work folder; the working file goes
  // on every road out (after a publish it is no longer there).
  const zl::fs::RemoveOnExit cleanup{tmp};
  fs::path out;
  try {
    compose::compose(markdown, tmp, style);
    out = _claim(tmp, out_name, ".hwpx");
  } catch (const zl::ValueError& e) {
    // The composer's refusals (and the document library's) are one sentence
    // for the user.
    throw zl::ToolError(e.what());
  }
  return "저장: " + out.string();
}

}  // namespace mcp_server

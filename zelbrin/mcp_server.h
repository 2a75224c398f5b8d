// The MCP tool server: the server object with its instructions and the
// seven tools, each registered through _tool, which logs a start and an end
// line per call on standard error.
//
// The globals are computed by init() from the environment and the home
// folder, once, before serving; afterwards they are only read.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/base/json.h"
#include "lib/base/regex.h"
#include "lib/mcp/mcp.h"

namespace mcp_server {

extern std::filesystem::path ROOT;  // the folder holding the program
extern std::filesystem::path HOME;
extern std::filesystem::path WORK;   // ZLBR_WORKDIR, else ~/Documents/한글작업; resolved
extern std::filesystem::path CACHE;  // WORK/.변환, made on demand
// Folders input files are accepted from: WORK, forms::ROOT, then ~/Downloads,
// ~/Desktop, ~/Documents and ~/OneDrive; resolved, existing or not.
extern std::vector<std::filesystem::path> READ_ROOTS;
extern std::set<std::string> EXTS;  // ".hwp", ".hwpx"
inline constexpr long long MAX_BYTES = 31457280;
extern std::string BRIDGE;  // ZLBR_BRIDGE, else ROOT/bridge/bridge.mjs
extern std::string NODE;    // ZLBR_NODE, else "node"

extern const char* const SERVER_NAME;
extern const char* const INSTRUCTIONS;
extern std::unique_ptr<zl::mcp::MCPServer> mcp;
// Network and device paths; set by init().
extern std::optional<zl::rx::Regex> NET_PATH;
extern std::map<std::string, std::string> TOOL_DOCS;

// Loading the module: computes the globals and registers the tools.
void init();
// Serves MCP over standard input and output until the host closes it.
void main();

// Seconds as the end line writes them: one decimal, to the nearest tenth.
std::string _elapsed(double seconds);
// One tool call through the logging wrapper.
zl::mcp::ToolValue _run(const std::string& name, const std::function<zl::mcp::ToolValue(const zl::mcp::Json&)>& fn,
                        const zl::mcp::Json& args);

// Registers `fn` under `name` with its description from TOOL_DOCS; the
// library sees fn's own parameters and result kind.
template <class R, class... A>
void _tool(const char* name, R (*fn)(A...), std::vector<zl::mcp::Arg> args) {
  zl::mcp::Tool t = zl::mcp::make_tool(name, fn, std::move(args));
  t.call = [inner = std::move(t.call), n = t.name](const zl::mcp::Json& a) { return _run(n, inner, a); };
  mcp->tool(TOOL_DOCS.at(name), std::move(t));
}

// The tools, in the order they are listed to the host.
std::string hwp_read(const std::string& path);
std::string form_search(const std::string& law_name, const std::string& kind, bool only_forms);
std::string form_get(const std::vector<long long>& numbers, const std::string& category, const std::string& search_id);
std::string form_slots(const std::string& path);
std::string form_fill(const std::string& path, const zl::json::Json& values /* object, string->string, order kept */,
                      const std::string& out_name, bool also_hwp);
std::string doc_create(const std::string& markdown, const std::string& out_name, const std::string& style);
zl::mcp::Image hwp_preview(const std::string& path, long long page);

// Saved searches: the numbered (kind, row) pairs of one form_search, under
// the ids "Q1", "Q2" ... (the 30 newest). form_search enters a finished list,
// form_get reads it; overlapping calls take _searches_mu.
using SavedSearch = std::vector<std::pair<std::string, zl::json::Json>>;
inline constexpr std::size_t MAX_SEARCHES = 30;
extern std::vector<std::pair<std::string, std::shared_ptr<const SavedSearch>>> _searches;  // oldest first
extern long long _search_seq;
extern std::string _last_search_id;
extern std::mutex _searches_mu;

}  // namespace mcp_server

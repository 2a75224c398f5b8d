// The server's road to the Node bridge: one bridge run per request, the page
// measures for the fill checks, and HWP files converted once into the
// conversion cache (keyed by the SHA-256 of their bytes) with a loss record
// beside each copy.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/json.h"

namespace mcp_server {

inline constexpr double BRIDGE_TIMEOUT_S = 120;
inline constexpr const char* CONV_LOSS_UNREADABLE = "변환 기록을 읽지 못함";
inline constexpr const char* NO_REPLY = "응답 없음";
inline constexpr const char* UNREADABLE_REPLY = "변환 도구의 응답을 읽을 수 없습니다 (JSON 형식이 아님)";

// Runs NODE BRIDGE <args...> in the bridge's folder and returns its reply.
// A time-out gives {"ok": false, "error": "시간 초과"}; output that is no JSON
// gives {"ok": false, "error": <standard error, first 300 characters, or
// NO_REPLY for empty output, UNREADABLE_REPLY for other output>}. Throws zl::OSError when the child cannot be started and
// zl::ValueError when the output is not valid UTF-8. A reply that is JSON
// but no object is returned as it is.
zl::json::Json _bridge(const std::vector<std::string>& args, double timeout = BRIDGE_TIMEOUT_S);

// The "pages" of a "bottoms" reply, or nothing when it failed or has none.
std::optional<zl::json::Json> _bottoms(const std::string& path);

// An HWPX path for `path`: itself for ".hwpx" (any case), else the cache
// copy in `cache` (converted on a miss). With `content` (what the input gate
// read from `path`), that content is hashed and converted from a private
// copy: the file is not read by its name again. The copy's name is cut to
// fit the file system with its record's name. Throws zl::ToolError when
// the conversion fails.
std::string _as_hwpx_in(const std::string& path, const std::filesystem::path& cache,
                        const std::string* content = nullptr);
// The same with the cache folder of the input gate; a file the gate let in
// goes by its content: a package is itself, whatever its name.
std::string _as_hwpx(const std::string& path);
struct InFile;
std::string _as_hwpx(const InFile& in);

// The losses recorded beside a converted copy: [] when there is no record,
// ["변환 기록을 읽지 못함"] when it cannot be read or is not a JSON array.
zl::json::Json _conv_loss(const std::string& path);

// A member of a bridge reply; throws zl::RuntimeError when the reply is not
// a JSON object. Null when the member is absent.
zl::json::Json _reply_get(const zl::json::Json& reply, const char* key);
// The reply's "error" written for the user: text as it is, other values as
// compact JSON, "알 수 없는 오류" when absent.
std::string _reply_error(const zl::json::Json& reply);

// The preview window height for an SVG whose first 400 characters are given.
long long preview_height(const std::string& svg_head);

}  // namespace mcp_server

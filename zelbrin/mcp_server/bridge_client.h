// The server's one door to the Node bridge: one bridge run per request, one
// typed function per operation (the tools never read the bridge's JSON),
// the page measures for the fill checks, and HWP files converted once into
// the conversion cache (keyed by the SHA-256 of their bytes) with a loss
// record beside each copy.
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
inline constexpr const char* CANNOT_RUN = "변환 도구를 실행할 수 없습니다: ";
// What the user can do when Node is missing or does not start.
inline constexpr const char* NODE_HELP = ". Node.js 18 이상을 설치하거나 설치를 다시 실행하세요";

// Runs NODE BRIDGE <args...> in the bridge's folder and returns its reply.
// A time-out gives {"ok": false, "error": "시간 초과"}; a Node that cannot
// be started gives CANNOT_RUN, why and NODE_HELP; output that is no JSON gives
// {"ok": false, "error": <standard error, first 300 characters (of a stack
// trace, CANNOT_RUN and the error's own line), or NO_REPLY for empty output,
// UNREADABLE_REPLY for other output>}. Throws zl::ValueError when the output
// is not valid UTF-8. A reply that is JSON but no object is returned as it is.
zl::json::Json _bridge(const std::vector<std::string>& args, double timeout = BRIDGE_TIMEOUT_S);

// What one bridge run answered, as the tools use it.
struct BridgeReply {
  bool ok = false;                   // "ok" is true
  std::optional<std::string> error;  // "error" as text (other values as compact JSON); none when absent
  // The failure for the user: the error, or "알 수 없는 오류" when the reply names none.
  std::string why() const;
};
// A reading ("text", "svg") asked to leave the converted copy of an HWP.
struct ReadReply : BridgeReply {
  std::optional<zl::json::Json> kept;  // "loss"."losses" when ok and the copy was written
};
struct TextReply : ReadReply {
  std::string markdown;  // when ok
};
struct PagesReply : BridgeReply {
  std::optional<zl::json::Json> pages;  // "pages" unchanged when ok and present: one {bottom, height} per page
};
struct SvgReply : ReadReply {
  // "width" and "height" when ok and both numbers: the drawn page's size in pixels
  std::optional<double> width, height;
};
struct ConvertReply : BridgeReply {
  zl::json::Json losses = zl::json::Json::array();  // "loss"."losses" as given; [] when absent or empty
  std::size_t lost = 0;  // how many elements that is (a value that is no list still means one)
};

// One function per operation. Each raises what _bridge raises, and
// zl::RuntimeError when the reply is no JSON object.
// "text": the document as Markdown; a reply that is ok without Markdown text
// raises zl::RuntimeError. With `copy`, an HWP is also written there as its
// converted copy ("tohwpx"'s package).
TextReply bridge_text(const std::string& doc, const std::string& copy = "");
// "svg": page `page_index` (from 0) of `doc` drawn into `svg`; `copy` as for "text".
// Its reply gives the drawn page's size.
SvgReply bridge_svg(const std::string& doc, const std::string& svg, long long page_index, const std::string& copy = "");
// "bottoms": the page measures of HWPX files, all in one run (each file
// given the time one run has), one reply per file in their order; a run that
// failed as a whole fails every file.
std::vector<PagesReply> bridge_bottoms(const std::vector<std::string>& files);
// "tohwpx" and "tohwp": `src` converted into `target`.
ConvertReply bridge_to_hwpx(const std::string& src, const std::string& target);
ConvertReply bridge_to_hwp(const std::string& src, const std::string& target);

// The "pages" of each file's "bottoms" reply (one run for all), or nothing
// for a file whose measure failed or has none.
std::vector<std::optional<zl::json::Json>> _bottoms(const std::vector<std::string>& paths);

// An HWPX path for `path`: itself for ".hwpx" (any case), else the cache
// copy in `cache` (converted on a miss). With `content` (what the input gate
// read from `path`), that content is hashed and converted from a private
// copy: the file is not read by its name again. The copy's name is cut to
// fit the file system with its record's name. Throws zl::ToolError when
// the conversion fails.
std::string _as_hwpx_in(const std::string& path, const std::filesystem::path& cache,
                        const std::string* content = nullptr);
// The converted copy of `content` (read from `path`) when `cache` holds one
// already; nothing is converted.
std::optional<std::string> _converted_in(const std::string& path, const std::filesystem::path& cache,
                                         const std::string& content);
// Where the converted copy of `content` (read from `path`) goes in `cache`.
std::filesystem::path _copy_name(const std::string& path, const std::filesystem::path& cache, const std::string& content);
// A converted copy written at `tmp` (in `cache`) put in place as `copy`,
// with the record of its losses beside it.
void _keep_copy(const std::filesystem::path& tmp, const std::filesystem::path& copy, const zl::json::Json& losses);
// The same with the cache folder of the input gate; a file the gate let in
// goes by its content: a package is itself, whatever its name.
std::string _as_hwpx(const std::string& path);
struct InFile;
std::string _as_hwpx(const InFile& in);
// The converted copy of an HWP the gate let in, when the cache holds one.
std::optional<std::string> _converted(const InFile& in);

// The losses recorded beside a converted copy: [] when there is no record,
// ["변환 기록을 읽지 못함"] when it cannot be read or is not a JSON array.
zl::json::Json _conv_loss(const std::string& path);

}  // namespace mcp_server

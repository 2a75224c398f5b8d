// Publishing a result: a finished temporary file is moved into the work
// folder under a free, cleaned name by a rename that never replaces a file.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mcp_server {

// Put in a result's name when a check of it found anything.
inline constexpr const char* CHECK_TAG = "_확인필요";

// A free path in WORK for the requested `name`: only its last component
// (as Windows splits paths), unsafe characters replaced by "_", blanks and
// points stripped, one trailing ".hwp"/".hwpx" dropped, cut to 80
// characters, then `tag` and `ext`, the base cut further when the whole name
// would not fit the file system (_fit_name). Taken, and skipped for base_2, base_3…,
// is a name where anything exists (a dangling link too), or the same name
// with ".hwp" or ".hwpx", or `avoid` itself. Creates WORK when missing.
// Throws zl::ToolError "결과 파일 이름이 올바르지 않습니다." when the free
// name would lie outside WORK.
std::filesystem::path _safe_out(const std::string& name, const std::string& ext,
                                const std::optional<std::filesystem::path>& avoid = std::nullopt,
                                const std::string& tag = "");

// base + tail as one file name: `base` cut by whole characters until the
// whole name, every suffix in `tail` (tag, "_N", extension) included, fits
// the file system's limit (bytes here, UTF-16 units on Windows), then
// stripped of blanks and points at its end ("결과" if nothing is left).
std::string _fit_name(const std::string& base, const std::string& tail);

// Moves `tmp` to _safe_out(...) and returns that path, trying again (up to
// 100 times) when another call takes the name first. Throws zl::ToolError
// "결과 파일 이름을 정하지 못했습니다." after 100 lost races; other failures
// pass unchanged, and `tmp` then stays where it was.
std::filesystem::path _claim(const std::filesystem::path& tmp, const std::string& name, const std::string& ext,
                             const std::optional<std::filesystem::path>& avoid = std::nullopt,
                             const std::string& tag = "");

// Moves `tmp` to the first of the names `name_for(1)`, `name_for(2)`, … (up
// to 100) that nothing holds at the moment of the move, and returns it;
// nullopt when every name was taken. Other failures pass unchanged, and
// `tmp` then stays where it was.
std::optional<std::filesystem::path> _move_to_free_name(
    const std::filesystem::path& tmp, const std::function<std::filesystem::path(int)>& name_for);

// One-step move that never replaces: when anything is at `dst` it throws
// zl::OSError with code EEXIST (see already_exists) and changes nothing.
void _move_noclobber(const std::filesystem::path& src, const std::filesystem::path& dst);

// True for the failure of _move_noclobber that means "the name is taken".
bool already_exists(const std::exception& e);

}  // namespace mcp_server

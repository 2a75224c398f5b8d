// The gate every input path of a tool passes, and the cache folder.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace mcp_server {

// The refusals, each one sentence for the user.
inline constexpr std::string_view GATE_NET = "네트워크·장치 경로는 열 수 없습니다. 파일을 PC 폴더(문서·다운로드 등)로 옮겨 주세요.";
inline constexpr std::string_view GATE_NAME = "열 수 없는 파일 이름입니다.";
inline constexpr std::string_view GATE_OUTSIDE = "허용된 폴더(작업 폴더·서식함·다운로드·바탕화면·문서) 밖의 파일은 열 수 없습니다.";
inline constexpr std::string_view GATE_TYPE = "HWP/HWPX 파일만 다룹니다.";
inline constexpr std::string_view GATE_MISSING = "파일이 없습니다: ";  // + the file's name
inline constexpr std::string_view GATE_SIZE = "30MB보다 큰 파일은 다루지 않습니다.";
inline constexpr std::string_view GATE_HWPX = "열 수 없는 HWPX입니다: ";  // + the reason
inline constexpr std::string_view GATE_CACHE =
    "작업 폴더의 '.변환' 폴더가 바깥을 가리키는 링크입니다. 그 폴더를 지우고 다시 해 주세요.";

// What follows "열 수 없는 HWPX입니다: " for HWP content under an HWPX name.
inline constexpr std::string_view GATE_HWP_AS_HWPX = "내용은 HWP 문서입니다. 파일 이름 끝을 .hwp로 바꿔 열어 주세요.";

// An input file as the gate checked it: the absolute, resolved path of the
// file that was opened, and its whole content, read through that one open
// handle. Tools use the content (or a private copy of it), never the name
// again: the name may lead elsewhere by now. `package` says the content is
// an HWPX package (a ZIP archive that passed the package guard), whatever
// the name's extension: such a file is read as the package it is.
struct InFile {
  std::filesystem::path path;
  std::string bytes;
  bool package = false;
};

// The HWP/HWPX file that `path` (as the host gave it) names, after every
// safety test, the tests of place made again on what was opened; an HWPX
// file, and an ".hwp" file whose content is an HWPX package, has passed the
// package guard; HWP content under an ".hwpx" name is refused. Refusals are zl::ToolError with one of
// the sentences above; a file that cannot be read goes on as zl::OSError.
// Only reads the file.
InFile _safe_in(const std::string& path);

// The checked content written to `folder`/<the input's file name>, for a
// program that reads files by name (the Node bridge). `folder` must be
// private to the call.
std::filesystem::path _private_copy(const InFile& in, const std::filesystem::path& folder);

// Makes WORK/.변환 (and WORK) when missing and returns CACHE, unresolved;
// refuses (zl::ToolError) when it leads outside WORK.
std::filesystem::path _cache();

// Removes what calls killed part-way left (those that end remove their own):
// the work files and folders of the cache (".변환/_작업중_<uuid>.hwpx",
// "_원본_", "_작성중_", "_변환중_" files, the bridge's and atomic replaces'
// ".….tmp" files, "_HWP_", "_미리보기_", "_읽기_" folders) and earlier
// versions' "zl-preview-"/"zl-read-" folders of this user in the system's
// temporary folder; only regular files and folders (a link is neither
// followed nor removed) not written for `min_age`. Returns how many; the
// server does this once at start. A missing cache folder is not made; a
// name it cannot judge (not UTF-8) is skipped; it never throws.
inline constexpr std::chrono::seconds WORK_FILE_MAX_AGE{3600};
int _sweep_work_files(std::chrono::seconds min_age = WORK_FILE_MAX_AGE) noexcept;

// Is the resolved path p one of READ_ROOTS or below one, compared as the
// file system compares names (letter case counts here; Windows ignores it).
bool _in_read_roots(const std::filesystem::path& p);

}  // namespace mcp_server

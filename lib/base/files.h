// File helpers: never-replacing rename, atomic replace, private temporary
// folders, path resolution and containment. Windows path grammar is written
// as pure functions (namespace win) so its rules can be tested here.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zl::fs {

namespace stdfs = std::filesystem;

// Whole file as bytes; throws zl::OSError.
std::string read_file(const stdfs::path& p);
// Writes in place (open, truncate, write); throws zl::OSError.
void write_file(const stdfs::path& p, std::string_view bytes);
// Writes a temporary name in the same folder, fsyncs, then renames over p.
void write_atomic(const stdfs::path& p, std::string_view bytes);
// Writes all of `bytes` to a C runtime descriptor, again after an
// interruption; false (errno set) when a write fails.
bool write_fd(int fd, std::string_view bytes);
// Renames from -> to only if nothing exists at `to` (a dangling symbolic link
// counts as existing). renameat2(RENAME_NOREPLACE), else link + unlink; on
// Windows MoveFileExW without MOVEFILE_REPLACE_EXISTING.
// Throws zl::OSError with EEXIST when `to` exists.
void rename_noreplace(const stdfs::path& from, const stdfs::path& to);
// Copies one file with its content, permission bits and access and
// modification times. The copy is written beside the destination and
// renamed over it, so a destination in use (a running program) is replaced
// rather than overwritten, and is never left half-written. Throws zl::OSError.
void copy_with_times(const stdfs::path& src, const stdfs::path& dst);
// True when anything is at p, a dangling symbolic link included.
bool lexists(const stdfs::path& p);
// True when the entry at p itself (a link not followed) is this user's: its
// owner is the process's user on POSIX. On Windows every entry counts, as the
// only folder asked about is the user's own temporary folder, which no other
// user writes into.
bool is_own(const stdfs::path& p);

// Absolute, normal, symbolic links followed as far as the path exists
// (Python Path.resolve(strict=False)); on Windows the final path of a handle
// on the longest existing part (junctions followed, short names written out).
stdfs::path resolve(const stdfs::path& p);
// Component-wise: is `p` equal to `folder` or below it (both as given).
bool is_inside(const stdfs::path& p, const stdfs::path& folder);
// The same without regard to letter case (as Windows compares paths; Python's
// str.lower per component), and equality in that sense. Pass resolved paths.
bool is_inside_ci(const stdfs::path& p, const stdfs::path& folder);
bool equal_ci(const stdfs::path& a, const stdfs::path& b);
// is_inside as this platform's file system compares names: letter case
// counts on Linux (is_inside), not on Windows (is_inside_ci).
bool is_inside_native(const stdfs::path& p, const stdfs::path& folder);

// The line end of this platform's text files: "\n", on Windows "\r\n".
extern const std::string_view NEWLINE;

// A private (0700) temporary folder, removed with its content on destruction.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zl-", const stdfs::path& parent = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

// A working file removed (when still there) on destruction: on every way
// out, unless a rename moved it away first. An empty path removes nothing.
struct RemoveOnExit {
  stdfs::path p;
  RemoveOnExit() = default;
  explicit RemoveOnExit(stdfs::path path) : p(std::move(path)) {}
  RemoveOnExit(RemoveOnExit&& o) noexcept : p(std::exchange(o.p, {})) {}
  RemoveOnExit& operator=(RemoveOnExit&&) = delete;
  ~RemoveOnExit() {
    std::error_code ec;
    if (!p.empty()) stdfs::remove(p, ec);
  }
};

// 32 lower-case hex digits of a fresh random (version 4) UUID.
std::string uuid4_hex();

// The user's home folder (HOME, else the password database; on Windows
// USERPROFILE, else HOMEDRIVE and HOMEPATH).
stdfs::path home_dir();

namespace detail {
// The two fallbacks of rename_noreplace for file systems without
// RENAME_NOREPLACE, callable directly so that tests reach them (POSIX only).
void rename_by_link(const stdfs::path& from, const stdfs::path& to);
void rename_by_placeholder(const stdfs::path& from, const stdfs::path& to);
// The platform's parts of the shared code: a code point's lower case and
// bytes from the system's random source (throws zl::OSError).
char32_t lower_cp(char32_t cp);
void random_bytes(unsigned char* out, std::size_t n);
}  // namespace detail

namespace win {
// Windows path grammar as pure text functions ('\\' and '/' both separators).
std::string drive(std::string_view p);   // "C:" or "\\\\server\\share" or ""
bool has_root(std::string_view p);       // a separator right after the drive
bool is_absolute(std::string_view p);    // drive and root
std::string anchor(std::string_view p);  // drive + root, e.g. "C:\\"
std::vector<std::string> parts(std::string_view p);  // anchor first, then components
bool equal_ci(std::string_view a, std::string_view b);        // case-insensitive, component-wise
bool is_inside_ci(std::string_view p, std::string_view folder);
std::string normalize(std::string_view p);  // folds "." and "..", '/' -> '\\'
}  // namespace win

}  // namespace zl::fs

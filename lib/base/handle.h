// What the platforms' file systems do differently, kept to this module so
// that each platform has one file (handle_posix.cpp; handle_win.cpp with
// CreateFileW, GetFinalPathNameByHandleW and UTF-16 names): a file opened
// once and examined through its open handle, and the length limit of a file
// name.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zl::fs {

// A file opened for reading once; everything asked of it is asked of what
// was opened, so a name that is changed afterwards (a link swapped by
// another program) changes nothing here.
class ReadHandle {
 public:
  // Throws zl::OSError (ENOENT, ENOTDIR, ELOOP, EACCES…; on Windows also
  // EACCES when another program holds the file open for writing). Never
  // waits: a FIFO or a device is opened without blocking and is no regular
  // file; a folder opens and is no regular file.
  explicit ReadHandle(const std::filesystem::path& p);
  ~ReadHandle();
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  // The absolute, resolved path of the file that was opened.
  std::filesystem::path real_path() const;
  bool is_regular() const;
  std::uintmax_t size() const;
  // The content from the start, at most `most` bytes, read through the
  // handle; zl::OSError on failure.
  std::string read(std::size_t most) const;

 private:
  std::intptr_t h_;
};

// The most units one file name may have, and what a name counts in them:
// bytes of UTF-8 here (255 on Linux); UTF-16 units on Windows.
inline constexpr std::size_t NAME_MAX_UNITS = 255;
std::size_t name_units(std::string_view utf8_name);

// `stem`, cut by whole characters from its end until stem + `tail` fits in
// one file name (handle.cpp, the same on every platform).
std::string fit_name(std::string_view stem, std::string_view tail);

}  // namespace zl::fs

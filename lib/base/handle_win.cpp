// The handle module on Windows: the file opened once by CreateFileW with its
// UTF-16 name, named by the final path of that handle and read through it.
// It shares reading, writing and deleting, as the program's own reader does:
// a form still open in the word processor, or being synced or downloaded,
// is read, and since the content is read once through this handle, what
// another program does to the name afterwards changes nothing here.
#include "lib/base/handle.h"

#include <algorithm>
#include <cerrno>

#include "lib/base/errors.h"
#include "lib/base/winapi.h"

namespace zl::fs {

namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

BY_HANDLE_FILE_INFORMATION info_of(std::intptr_t h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(h), &info)) win32::fail("cannot examine an open file");
  return info;
}

}  // namespace

ReadHandle::ReadHandle(const std::filesystem::path& p) {
  // Links and junctions are followed, as open() follows them; the backup
  // flag lets a folder open too, so that it is refused as no regular file
  // rather than as a failure. A device or a pipe is no disk file either.
  HANDLE h = ::CreateFileW(win32::sys_path(p).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) win32::fail("cannot open " + p.string());
  h_ = reinterpret_cast<std::intptr_t>(h);
}

ReadHandle::~ReadHandle() { ::CloseHandle(handle_of(h_)); }

std::filesystem::path ReadHandle::real_path() const {
  std::wstring w;
  if (!win32::final_path(handle_of(h_), w)) win32::fail("cannot name an open file");
  return std::filesystem::path(w);
}

bool ReadHandle::is_regular() const {
  if (::GetFileType(handle_of(h_)) != FILE_TYPE_DISK) return false;
  return !(info_of(h_).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::uintmax_t ReadHandle::size() const {
  const BY_HANDLE_FILE_INFORMATION info = info_of(h_);
  return (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::string ReadHandle::read(std::size_t most) const {
  std::string out;
  out.reserve(std::min<std::uintmax_t>(size(), most));
  char buf[1 << 16];
  while (out.size() < most) {
    // Each read says its offset, as pread does: the handle's own position
    // plays no part.
    OVERLAPPED at{};
    const auto offset = static_cast<std::uint64_t>(out.size());
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(sizeof buf, most - out.size()));
    if (!::ReadFile(handle_of(h_), buf, want, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      win32::fail("cannot read an open file");
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

std::size_t name_units(std::string_view utf8_name) {
  // UTF-16 units: one for each character, two for one past U+FFFF (a
  // four-byte sequence). Continuation bytes count nothing.
  std::size_t units = 0;
  for (unsigned char c : utf8_name) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace zl::fs

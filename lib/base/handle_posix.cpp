/*
 * Opens a file once and answers questions about its type, size, name and content through that one
 * descriptor, which ReadHandle owns from construction to destruction.
 */
#include "lib/base/handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/base/errors.h"

namespace zl::fs {

namespace {

struct stat stat_of(std::intptr_t h) {
  struct stat st {};
  if (::fstat(static_cast<int>(h), &st) != 0) throw OSError(errno, "cannot examine an open file");
  return st;
}

}  // namespace

ReadHandle::ReadHandle(const std::filesystem::path& p) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw OSError(errno, "cannot open " + p.string());
  h_ = fd;
}

ReadHandle::~ReadHandle() { ::close(static_cast<int>(h_)); }

std::filesystem::path ReadHandle::real_path() const {
  // The kernel's own name of the open file: links resolved, as opened.
  std::error_code ec;
  auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(h_), ec);
  if (ec) throw OSError(ec.value(), "cannot name an open file");
  return real;
}

bool ReadHandle::is_regular() const { return S_ISREG(stat_of(h_).st_mode); }

std::uintmax_t ReadHandle::size() const { return static_cast<std::uintmax_t>(stat_of(h_).st_size); }

std::string ReadHandle::read(std::size_t most) const {
  const int fd = static_cast<int>(h_);
  std::string out;
  out.reserve(std::min<std::uintmax_t>(size(), most));
  char buf[1 << 16];
  while (out.size() < most) {
    // The offset is what has been collected so far, so the descriptor's own position stays put and
    // a second call starts at the beginning again. With most = 100000, a full first read takes
    // 65536 bytes and the next asks for 34464.
    const ssize_t n = ::pread(fd, buf, std::min(sizeof buf, most - out.size()), static_cast<off_t>(out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OSError(errno, "cannot read an open file");
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Bytes, not characters: "é" in its two-byte form counts 2.
std::size_t name_units(std::string_view utf8_name) { return utf8_name.size(); }

}  // namespace zl::fs

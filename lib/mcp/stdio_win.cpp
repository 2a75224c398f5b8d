// The stdio transport on Windows: the protocol gets private copies of the C
// runtime's descriptors 0 and 1, in binary mode (a LF is never widened to
// CR LF inside a message line) and not inherited by children; descriptor 1
// and the standard output handle point at standard error, descriptor 0 and
// the standard input handle at NUL, until serving ends.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "lib/mcp/mcp.h"

namespace zl::mcp {

namespace {

int private_copy(int fd) {
  int c = ::_dup(fd);
  if (c < 0) throw zl::OSError(errno, "cannot copy descriptor " + std::to_string(fd));
  ::_setmode(c, _O_BINARY);
  // A child started meanwhile must not hold the host's pipes open.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(::_get_osfhandle(c)), HANDLE_FLAG_INHERIT, 0);
  return c;
}

struct Redirection {
  int in = -1, out = -1;
  HANDLE old_in = nullptr, old_out = nullptr;

  Redirection() {
    std::fflush(stdout);
    in = private_copy(0);
    try {
      out = private_copy(1);
    } catch (...) {
      ::_close(in);
      throw;
    }
    old_in = ::GetStdHandle(STD_INPUT_HANDLE);
    old_out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    int null = ::_open("NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (null < 0 || ::_dup2(2, 1) < 0 || ::_dup2(null, 0) < 0) {
      int e = errno;
      if (null >= 0) ::_close(null);
      ::_dup2(out, 1);
      ::_dup2(in, 0);
      ::_close(in);
      ::_close(out);
      throw zl::OSError(e, "cannot redirect the standard streams");
    }
    ::_close(null);
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
  }

  ~Redirection() {
    std::fflush(stdout);
    ::_dup2(out, 1);
    ::_dup2(in, 0);
    ::_close(in);
    ::_close(out);
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    ::SetStdHandle(STD_OUTPUT_HANDLE, old_out);
    ::SetStdHandle(STD_INPUT_HANDLE, old_in);
  }
};

}  // namespace

void MCPServer::run(std::string_view transport) {
  if (transport != "stdio") throw std::invalid_argument("unknown transport: " + std::string(transport));
  Redirection r;
  serve(r.in, r.out);
}

}  // namespace zl::mcp

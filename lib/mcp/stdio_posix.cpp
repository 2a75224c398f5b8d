// The stdio transport: the protocol gets private copies of descriptors 0 and
// 1, so that nothing the program (or a child it starts) writes to standard
// output can reach the host, and nothing reads the host's input by accident.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/mcp/mcp.h"

namespace zl::mcp {

namespace {

int private_copy(int fd) {
  int c = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (c < 0) throw zl::OSError(errno, "cannot copy descriptor " + std::to_string(fd));
  return c;
}

struct Redirection {
  int in = -1, out = -1;
  struct sigaction old_pipe {};

  // Flushing C stdio covers iostreams too: they stay synchronised with it
  // (and the program writes none).
  Redirection() {
    std::fflush(stdout);
    in = private_copy(0);
    try {
      out = private_copy(1);
    } catch (...) {
      ::close(in);
      throw;
    }
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(2, 1) < 0 || ::dup2(null, 0) < 0) {
      int e = errno;
      if (null >= 0) ::close(null);
      ::dup2(out, 1);
      ::dup2(in, 0);
      ::close(in);
      ::close(out);
      throw zl::OSError(e, "cannot redirect the standard streams");
    }
    ::close(null);
    // A host that goes away must not kill us with SIGPIPE; a failed write
    // is enough.
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, &old_pipe);
  }

  ~Redirection() {
    std::fflush(stdout);
    ::dup2(out, 1);
    ::dup2(in, 0);
    ::close(in);
    ::close(out);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
  }
};

}  // namespace

void MCPServer::run(std::string_view transport) {
  if (transport != "stdio") throw std::invalid_argument("unknown transport: " + std::string(transport));
  Redirection r;
  serve(r.in, r.out);
}

}  // namespace zl::mcp

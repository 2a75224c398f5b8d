// The entry's process-level start on Linux.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/base/files.h"
#include "zelbrin/app.h"

namespace app {

const char* const NODE_EXE = "node";

std::vector<std::string> _process_start(int argc, char** argv) {
  // A standard stream the parent left unconnected is opened on the null
  // device, so that nothing later writes into a file we happen to open.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n >= 0 && n != fd) {
      ::dup2(n, fd);
      ::close(n);
    }
  }
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

bool _write_line(int fd, const std::string& line) { return zl::fs::write_fd(fd, line + "\n"); }

void _no_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

bool _stdin_is_pipe() {
  struct stat st;
  if (::fstat(0, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

}  // namespace app

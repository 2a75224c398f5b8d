// A private X display for a test program: Xvfb on a display number it picks
// itself, stopped by its own process id when the object goes.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

extern char** environ;

namespace zltest {

class XDisplay {
 public:
  // `screen` as Xvfb takes it, e.g. "1280x1024x24".
  explicit XDisplay(const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen.c_str(), nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // Read up to the line end and keep our end open: Xvfb gives up when it
    // cannot write the whole line.
    fd_ = fds[0];
    std::string line;
    char c;
    while (pid_ && ::read(fd_, &c, 1) == 1 && c != '\n') line += c;
    if (!line.empty()) name_ = ":" + line;
  }
  ~XDisplay() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  // ":N", or empty when Xvfb could not be started.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  int fd_ = -1;
  std::string name_;
};

}  // namespace zltest

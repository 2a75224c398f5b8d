// Peak resident memory of some work, measured in a fresh child.
#pragma once
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "lib/base/files.h"
#include "lib/base/text.h"

namespace zlbench {

// A "<key> <n> kB" line of /proc/self/status, in KiB (-1 when absent).
inline long status_kib(const std::string& key) {
  for (const auto& line : zl::text::splitlines(zl::fs::read_file("/proc/self/status")))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// The peak resident memory of `work` in a fresh child, less the child's
// resident size before it, in bytes (-1 when it failed). `prepare` runs first
// in the child and is not counted. What the parent freed goes back to the
// system and the peak restarts just before the work, so the work cannot hide
// in memory the parent had grown to.
inline long peak_extra_bytes(const std::function<void()>& work, const std::function<void()>& prepare = {}) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    if (prepare) prepare();
    malloc_trim(0);
    zl::fs::write_file("/proc/self/clear_refs", "5");
    const long before = status_kib("VmRSS:");
    work();
    long extra = (status_kib("VmHWM:") - before) * 1024L;
    if (write(fd[1], &extra, sizeof extra) != sizeof extra) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  long extra = -1;
  if (read(fd[0], &extra, sizeof extra) != sizeof extra) extra = -1;
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return extra;
}

}  // namespace zlbench

// What a piece of work writes to standard error (descriptor 2), for tests of
// log lines. POSIX only.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lib/base/files.h"

namespace zltest {

// Runs fn with descriptor 2 on a temporary file and returns what it wrote;
// the descriptor is put back whether fn returns or throws.
template <class F>
std::string stderr_of(F fn) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  char name[] = "/tmp/zl-stderr-XXXXXX";
  const int fd = ::mkstemp(name);
  ::dup2(fd, 2);
  struct PutBack {
    int saved, fd;
    ~PutBack() {
      std::fflush(stderr);
      ::dup2(saved, 2);
      ::close(saved);
      ::close(fd);
    }
  };
  {
    PutBack put_back{saved, fd};
    fn();
  }
  std::string text = zl::fs::read_file(name);
  ::unlink(name);
  return text;
}

}  // namespace zltest

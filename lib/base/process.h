// Child processes: argument vector, never a shell; environment additions on
// a copy of our environment; standard input on the null device; both output
// streams captured concurrently; a time-out that kills the child's whole
// process group (on Windows: its job object, so children of children too).
// Failures come in three kinds: zl::OSError (cannot start),
// zl::TimeoutError (killed at its time-out), zl::ProcessError (non-zero
// status, only when `check` is set).
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zl::proc {

struct Options {
  std::vector<std::pair<std::string, std::string>> env_add;  // added to a copy of environ
  std::optional<double> timeout_s;                           // none: wait for ever
  std::string cwd;                                           // empty: ours
  bool check = false;                                        // non-zero status -> ProcessError
  std::optional<std::string> input;                          // bytes for stdin (else null device)
};

struct Result {
  int status = 0;  // exit status, or 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

Result run(const std::vector<std::string>& argv, const Options& opt = {});

// The command line Windows gives a child for `argv` (UTF-8): each argument
// quoted so that CommandLineToArgvW and the C runtime read back exactly it;
// the program name, which knows no escapes, only wrapped in quotes when it
// holds a blank. Pure text, on every platform.
std::string win_command_line(const std::vector<std::string>& argv);

// Starts a process that we do not wait for (own session, streams on the
// null device; on Windows DETACHED_PROCESS, outside our job). Throws
// zl::OSError when it cannot be started.
void start_detached(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env_add = {});

}  // namespace zl::proc

// The error kinds every module raises and catches. Messages are UTF-8; the
// user-facing ones are one Korean sentence.
#pragma once
#include <stdexcept>
#include <string>
#include <system_error>

namespace zl {

// Base of all our errors; catch this to catch "any failure of ours".
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Validation error: the message is one complete sentence for the user.
struct ValueError : Error {
  using Error::Error;
};

// A failure at run time that is not the input's fault (bad reply, etc.).
struct RuntimeError : Error {
  using Error::Error;
};

// Operating-system error (file access, process start). Carries errno.
struct OSError : Error {
  int code;
  OSError(int errno_code, const std::string& what)
      : Error(what + ": " + std::generic_category().message(errno_code)), code(errno_code) {}

 protected:
  struct Verbatim {};
  OSError(Verbatim, int errno_code, const std::string& text) : Error(text), code(errno_code) {}
};

// A network failure (connection, TLS, time-out, an error status): a system
// error like OSError, whose message is the network layer's own text.
struct NetError : OSError {
  NetError(int errno_code, const std::string& text) : OSError(Verbatim{}, errno_code, text) {}
};

// A time limit ran out: a child process killed at its time-out, or a
// request whose whole exchange passed its deadline. A runtime error, not an
// OSError (a network layer's own time-out stays a NetError).
struct TimeoutError : RuntimeError {
  double seconds;
  explicit TimeoutError(double s, const std::string& what = "child process timed out")
      : RuntimeError(what), seconds(s) {}
};

// A child process ended with a non-zero status where the status is enforced.
struct ProcessError : Error {
  int status;
  std::string out, err;
  ProcessError(int st, std::string o, std::string e)
      : Error("child process exited with status " + std::to_string(st)),
        status(st), out(std::move(o)), err(std::move(e)) {}
};

// An archive that must not be opened, or a comparison that is refused.
struct Unsafe : ValueError {
  using ValueError::ValueError;
};

// Raised at a tool boundary: its message becomes the tool's error result.
struct ToolError : Error {
  using Error::Error;
};

// Stop the process with this message on standard error and exit status 1.
struct Stop : Error {
  using Error::Error;
};

}  // namespace zl

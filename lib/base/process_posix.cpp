#include "lib/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "lib/base/errors.h"

extern char** environ;

namespace zl::proc {

namespace {

using Clock = std::chrono::steady_clock;

// How long we keep reading after the child ended while something it started
// still holds the output pipes open. What the child wrote itself is in the
// pipes by then; this only bounds the wait for the pipes' end.
constexpr auto AFTER_EXIT_GRACE = std::chrono::milliseconds(250);

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

void check_text(const std::string& s, const char* what) {
  if (s.find('\0') != std::string::npos) throw OSError(EINVAL, std::string(what) + " holds a NUL character");
}

// A copy of our environment with the additions applied (an addition
// replaces a variable of the same name).
std::vector<std::string> make_env(const std::vector<std::pair<std::string, std::string>>& add) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [k, v] : add) {
    if (k.empty() || k.find('=') != std::string::npos) throw OSError(EINVAL, "invalid environment variable name '" + k + "'");
    check_text(k, "environment variable name");
    check_text(v, "environment variable value");
    std::string prefix = k + "=";
    auto it = std::find_if(env.begin(), env.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    if (it != env.end()) {
      *it = prefix + v;
    } else {
      env.push_back(prefix + v);
    }
  }
  return env;
}

std::vector<char*> c_vector(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Where a program name is looked for: a name with a slash as it is, else
// each folder of the child's PATH in order (the system default without one).
std::vector<std::string> exec_candidates(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return {name};
  std::string path = "/bin:/usr/bin";
  for (const auto& e : env) {
    if (e.rfind("PATH=", 0) == 0) {
      path = e.substr(5);
      break;
    }
  }
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find(':', i);
    if (j == std::string::npos) j = path.size();
    std::string dir = path.substr(i, j - i);
    out.push_back((dir.empty() ? std::string(".") : dir) + "/" + name);
    i = j + 1;
  }
  return out;
}

// The program to start, found the way execvp finds it.
std::string find_program(const std::string& name, const std::vector<std::string>& env) {
  auto cands = exec_candidates(name, env);
  if (cands.size() == 1 && name.find('/') != std::string::npos) return cands[0];
  int err = ENOENT;
  for (const auto& c : cands) {
    struct stat st {};
    if (::stat(c.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && ::access(c.c_str(), X_OK) == 0) return c;
    err = EACCES;
  }
  throw OSError(err, "cannot start '" + name + "'");
}

void check_argv(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) throw OSError(EINVAL, "cannot start a process without a program");
  for (const auto& a : argv) check_text(a, "argument");
}

void set_nonblocking(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Reads what is there now; false at the end of the stream.
bool drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of stream, or an error that ends it
  }
}

int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return 255;
}

void reap(pid_t pid, int* st) {
  while (::waitpid(pid, st, 0) < 0 && errno == EINTR) {
  }
}

// Keeps SIGPIPE from this thread while we feed the child's input: a child
// that stops reading must give us EPIPE, not end the whole server.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &s, &old_);
  }
  ~SigpipeBlock() {
    if (got_epipe_ && !was_pending_) {
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&s, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void note_epipe() { got_epipe_ = true; }

 private:
  sigset_t old_;
  bool was_pending_ = false;
  bool got_epipe_ = false;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&fa_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&a_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a_); }
  posix_spawnattr_t* get() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

// The child starts with no blocked signals and with SIGPIPE and SIGXFSZ at
// their defaults even when we ignore them.
void child_signals(posix_spawnattr_t* a, short extra_flags) {
  sigset_t none, dfl;
  sigemptyset(&none);
  sigemptyset(&dfl);
  sigaddset(&dfl, SIGPIPE);
  sigaddset(&dfl, SIGXFSZ);
  posix_spawnattr_setsigmask(a, &none);
  posix_spawnattr_setsigdefault(a, &dfl);
  posix_spawnattr_setflags(a, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

void close_others(posix_spawn_file_actions_t* fa) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors that other code opened without close-on-exec stay with us.
  posix_spawn_file_actions_addclosefrom_np(fa, 3);
#else
  (void)fa;
#endif
}

// Our ends and the child's ends of its three standard streams; standard
// input is the null device unless there is input to send.
struct Pipes {
  Fd in_r, in_w, out_r, out_w, err_r, err_w;

  explicit Pipes(bool with_input) {
    int p[2];
    if (with_input) {
      if (::pipe2(p, O_CLOEXEC) != 0) throw OSError(errno, "cannot create pipe");
      in_r.reset(p[0]);
      in_w.reset(p[1]);
    } else {
      in_r.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (in_r.fd < 0) throw OSError(errno, "cannot open /dev/null");
    }
    if (::pipe2(p, O_CLOEXEC) != 0) throw OSError(errno, "cannot create pipe");
    out_r.reset(p[0]);
    out_w.reset(p[1]);
    if (::pipe2(p, O_CLOEXEC) != 0) throw OSError(errno, "cannot create pipe");
    err_r.reset(p[0]);
    err_w.reset(p[1]);
  }
};

// Starts `program` on the child's ends of the pipes, which are closed here
// once it runs, in a process group of its own so that a time-out can end
// everything it started.
pid_t spawn(const std::string& program, const std::vector<std::string>& argv, std::vector<std::string>& env,
            const std::string& cwd, Pipes& pp) {
  std::vector<std::string> args = argv;
  std::vector<char*> cargv = c_vector(args), cenv = c_vector(env);
  SpawnActions fa;
  posix_spawn_file_actions_adddup2(fa.get(), pp.in_r.fd, 0);
  posix_spawn_file_actions_adddup2(fa.get(), pp.out_w.fd, 1);
  posix_spawn_file_actions_adddup2(fa.get(), pp.err_w.fd, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(fa.get(), cwd.c_str());
  close_others(fa.get());
  SpawnAttr attr;
  posix_spawnattr_setpgroup(attr.get(), 0);
  child_signals(attr.get(), POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), fa.get(), attr.get(), cargv.data(), cenv.data());
  if (rc != 0) throw OSError(rc, "cannot start '" + argv[0] + "'");
  pp.in_r.reset();
  pp.out_w.reset();
  pp.err_w.reset();
  return pid;
}

// The rest of a started child's life: its input fed, its output gathered
// and its end awaited, or at the deadline the child killed with all it
// started.
class Exchange {
 public:
  Exchange(pid_t pid, const std::string& name, Pipes& pp, const Options& opt)
      : pid_(pid), name_(name), pp_(pp), timeout_s_(opt.timeout_s),
        input_(opt.input ? std::string_view(*opt.input) : std::string_view()) {
    if (pp_.in_w.fd >= 0) {
      if (input_.empty()) pp_.in_w.reset();  // nothing to send: the child reads the end at once
      else set_nonblocking(pp_.in_w.fd);
    }
    set_nonblocking(pp_.out_r.fd);
    set_nonblocking(pp_.err_r.fd);
#ifdef SYS_pidfd_open
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
#endif
    if (timeout_s_)
      deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout_s_));
  }

  // The child's wait status, once it has ended and its output is read to
  // the end (or AFTER_EXIT_GRACE after its end, when something it left
  // behind still holds the pipes).
  int run(std::string& out, std::string& err) {
    for (;;) {
      if (!exited_) note_exit();
      if (exited_ && pp_.out_r.fd < 0 && pp_.err_r.fd < 0) break;
      const auto now = Clock::now();
      if (exited_ && now >= stop_reading_) break;  // a leftover process holds the pipes
      if (!exited_ && now >= deadline_) kill_at_deadline();
      wait_and_move(now, out, err);
    }
    return status_;
  }

 private:
  void note_exit() {
    int st = 0;
    pid_t w = ::waitpid(pid_, &st, WNOHANG);
    // ECHILD: someone set SIGCHLD to be ignored and the system reaped it;
    // the status is lost, as Python's subprocess also takes it then.
    if (w < 0 && errno == ECHILD) {
      w = pid_;
      st = 0;
    }
    if (w == pid_) {
      exited_ = true;
      status_ = st;
      stop_reading_ = std::min(deadline_, Clock::now() + AFTER_EXIT_GRACE);
      pidfd_.reset();
    }
  }

  [[noreturn]] void kill_at_deadline() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap(pid_, &status_);
    throw TimeoutError(*timeout_s_, "'" + name_ + "' timed out after " + std::to_string(*timeout_s_) +
                                        " s and was killed");
  }

  // How long one poll may wait: to the deadline (or, once the child ended,
  // to the end of the grace); without a pidfd the child's end is only seen
  // by asking now and then.
  int wait_ms(Clock::time_point now) const {
    const auto until = exited_ ? stop_reading_ : deadline_;
    int ms = -1;
    if (until != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (!exited_ && pidfd_.fd < 0 && (ms < 0 || ms > 20)) ms = 20;
    return ms;
  }

  // Waits for output, room for input or the child's end, and moves what can
  // be moved.
  void wait_and_move(Clock::time_point now, std::string& out, std::string& err) {
    pollfd fds[4];
    nfds_t n = 0;
    int i_out = -1, i_err = -1, i_in = -1;
    if (pp_.out_r.fd >= 0) { fds[n] = {pp_.out_r.fd, POLLIN, 0}; i_out = static_cast<int>(n++); }
    if (pp_.err_r.fd >= 0) { fds[n] = {pp_.err_r.fd, POLLIN, 0}; i_err = static_cast<int>(n++); }
    if (pp_.in_w.fd >= 0) { fds[n] = {pp_.in_w.fd, POLLOUT, 0}; i_in = static_cast<int>(n++); }
    if (!exited_ && pidfd_.fd >= 0) fds[n++] = {pidfd_.fd, POLLIN, 0};

    int ms = wait_ms(now);
    if (n == 0) {
      ::poll(nullptr, 0, ms < 0 ? 20 : ms);
      return;
    }
    if (::poll(fds, n, ms) < 0) {
      if (errno == EINTR) return;
      const int e = errno;
      ::kill(-pid_, SIGKILL);
      reap(pid_, &status_);
      throw OSError(e, "cannot wait for '" + name_ + "'");
    }
    if (i_out >= 0 && fds[i_out].revents && !drain(pp_.out_r.fd, out)) pp_.out_r.reset();
    if (i_err >= 0 && fds[i_err].revents && !drain(pp_.err_r.fd, err)) pp_.err_r.reset();
    if (i_in >= 0 && fds[i_in].revents) feed_input();
  }

  // Writes as much of the input as the pipe takes now; closes it when all
  // is sent or the child stopped reading (the rest is then dropped).
  void feed_input() {
    while (input_off_ < input_.size()) {
      ssize_t w = ::write(pp_.in_w.fd, input_.data() + input_off_, std::min<std::size_t>(input_.size() - input_off_, 65536));
      if (w > 0) {
        input_off_ += static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (w < 0 && errno == EPIPE) sigpipe_.note_epipe();
      input_off_ = input_.size();
    }
    if (input_off_ >= input_.size()) pp_.in_w.reset();
  }

  pid_t pid_;
  const std::string& name_;
  Pipes& pp_;
  std::optional<double> timeout_s_;
  std::string_view input_;
  std::size_t input_off_ = 0;
  SigpipeBlock sigpipe_;
  Fd pidfd_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point stop_reading_ = Clock::time_point::max();
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace

Result run(const std::vector<std::string>& argv, const Options& opt) {
  check_argv(argv);
  if (opt.cwd.find('\0') != std::string::npos) throw OSError(EINVAL, "working folder holds a NUL character");
  std::vector<std::string> env = make_env(opt.env_add);
  const std::string program = find_program(argv[0], env);
  Pipes pipes(opt.input.has_value());
  const pid_t pid = spawn(program, argv, env, opt.cwd, pipes);
  Result res;
  res.status = decode_status(Exchange(pid, argv[0], pipes, opt).run(res.out, res.err));
  if (opt.check && res.status != 0) throw ProcessError(res.status, std::move(res.out), std::move(res.err));
  return res;
}

void start_detached(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env_add) {
  check_argv(argv);
  std::vector<std::string> env = make_env(env_add);
  std::vector<std::string> cands = exec_candidates(argv[0], env);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv = c_vector(args), cenv = c_vector(env);
  std::vector<const char*> ccands;
  for (const auto& c : cands) ccands.push_back(c.c_str());

  Fd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devnull.fd < 0) throw OSError(errno, "cannot open /dev/null");
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw OSError(errno, "cannot create pipe");
  Fd err_r(p[0]), err_w(p[1]);

  // Everything below in the children is async-signal-safe: we may be one
  // thread of many. The middle child exits at once, so the program is
  // adopted by init and never becomes our zombie; the pipe reports whether
  // the exec worked (it closes on exec, or carries the errno).
  pid_t mid = ::fork();
  if (mid < 0) throw OSError(errno, "cannot start '" + argv[0] + "'");
  if (mid == 0) {
    ::setsid();
    pid_t leaf = ::fork();
    if (leaf < 0) {
      int e = errno;
      (void)!::write(err_w.fd, &e, sizeof e);
      ::_exit(1);
    }
    if (leaf > 0) ::_exit(0);
    ::dup2(devnull.fd, 0);
    ::dup2(devnull.fd, 1);
    ::dup2(devnull.fd, 2);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &sa, nullptr);
    ::sigaction(SIGXFSZ, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
#if defined(SYS_close_range)
    // Everything else we hold closes on exec (CLOSE_RANGE_CLOEXEC = 4).
    ::syscall(SYS_close_range, 3u, ~0u, 4u);
#endif
    int e = ENOENT;
    for (const char* c : ccands) {
      ::execve(c, cargv.data(), cenv.data());
      // Like execvp: a later folder may still hold the program.
      if (errno != ENOENT && errno != ENOTDIR && e == ENOENT) e = errno;
    }
    (void)!::write(err_w.fd, &e, sizeof e);
    ::_exit(127);
  }
  err_w.reset();
  int st = 0;
  reap(mid, &st);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(err_r.fd, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) throw OSError(child_errno, "cannot start '" + argv[0] + "'");
}

}  // namespace zl::proc

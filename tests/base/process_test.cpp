#include "lib/base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "tests/support/errors.h"

namespace proc = zl::proc;
namespace fs = zl::fs;
using namespace std::chrono_literals;

namespace {

using zltest::os_error_code;

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Running, as opposed to gone or a zombie waiting for whoever adopted it.
bool alive(pid_t pid) {
  std::string stat;
  try {
    stat = fs::read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const zl::OSError&) {
    return false;
  }
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits up to a few seconds for something that happens asynchronously.
bool eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 300; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

pid_t read_pid(const std::filesystem::path& p) {
  pid_t pid = 0;
  eventually([&] {
    if (!fs::lexists(p)) return false;
    std::string s = fs::read_file(p);
    if (s.empty() || s.back() != '\n') return false;
    pid = static_cast<pid_t>(std::stol(s));
    return true;
  });
  return pid;
}

}  // namespace

TEST(Process, CapturesStatusAndBothStreams) {
  auto r = proc::run({"sh", "-c", "printf 'out 한글'; printf 'err' >&2; exit 3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out 한글");
  EXPECT_EQ(r.err, "err");

  try {
    proc::run({"sh", "-c", "echo o; echo e >&2; exit 4"}, {.check = true});
    FAIL() << "a non-zero status must raise when checked";
  } catch (const zl::ProcessError& e) {
    EXPECT_EQ(e.status, 4);
    EXPECT_EQ(e.out, "o\n");
    EXPECT_EQ(e.err, "e\n");
  }
  EXPECT_EQ(proc::run({"true"}, {.check = true}).status, 0);
  EXPECT_EQ(proc::run({"sh", "-c", "kill -TERM $$"}).status, 128 + SIGTERM);
}

// Arguments travel as they are (no shell), the environment is ours plus the
// additions, and the working folder is the one asked for.
TEST(Process, ArgumentsEnvironmentAndFolder) {
  fs::TempDir d;
  ::setenv("ZL_PROC_INHERITED", "kept", 1);
  ::setenv("ZL_PROC_REPLACED", "old", 1);
  auto r = proc::run({"sh", "-c", "printf '%s|' \"$1\" \"$ZL_PROC_INHERITED\" \"$ZL_PROC_REPLACED\" \"$ZL_PROC_NEW\" \"$PWD\"",
                      "sh", "a b; $(rm -rf /) '\"*"},
                     {.env_add = {{"ZL_PROC_REPLACED", "new"}, {"ZL_PROC_NEW", "값 with spaces"}},
                      .cwd = d.path().string()});
  EXPECT_EQ(r.out, "a b; $(rm -rf /) '\"*|kept|new|값 with spaces|" + d.path().string() + "|");
  ::unsetenv("ZL_PROC_INHERITED");
  ::unsetenv("ZL_PROC_REPLACED");

  // The program is looked up in the child's PATH.
  fs::write_file(d.path() / "zl-hello", "#!/bin/sh\necho hello\n");
  ::chmod((d.path() / "zl-hello").c_str(), 0755);
  EXPECT_EQ(proc::run({"zl-hello"}, {.env_add = {{"PATH", "/nonexistent:" + d.path().string()}}}).out, "hello\n");
}

TEST(Process, StandardInput) {
  // By default the child reads the null device, so a reader ends at once.
  EXPECT_EQ(proc::run({"cat"}, {.timeout_s = 10}).out, "");
  EXPECT_EQ(proc::run({"cat"}, {.input = std::string("줄\0x", 5)}).out, std::string("줄\0x", 5));
  // Input and output far beyond a pipe's buffer at once: both must flow.
  std::string big(3 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
  auto r = proc::run({"cat"}, {.timeout_s = 30, .input = big});
  EXPECT_EQ(r.out.size(), big.size());
  EXPECT_TRUE(r.out == big);
  // A child that never reads its input must not hurt us (no SIGPIPE death).
  auto q = proc::run({"sh", "-c", "exec 0<&-; echo closed"}, {.timeout_s = 10, .input = big});
  EXPECT_EQ(q.out, "closed\n");
}

// A child that fills both pipes in turn deadlocks a reader that waits on one.
TEST(Process, LargeOutputOnBothStreams) {
  auto r = proc::run({"sh", "-c",
                      "head -c 2000000 /dev/zero; head -c 3000000 /dev/zero >&2; "
                      "head -c 1000000 /dev/zero; head -c 500000 /dev/zero >&2"},
                     {.timeout_s = 30});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 3000000u);
  EXPECT_EQ(r.err.size(), 3500000u);
}

// The time-out kills the child and everything in its process group, and is
// reported as its own kind of error.
TEST(Process, TimeoutKillsTheProcessGroup) {
  fs::TempDir d;
  auto pidfile = d.path() / "grandchild";
  bool timed_out = false;
  double took = seconds_of([&] {
    try {
      proc::run({"sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pidfile.string()}, {.timeout_s = 0.5});
    } catch (const zl::TimeoutError& e) {
      timed_out = true;
      EXPECT_DOUBLE_EQ(e.seconds, 0.5);
    }
  });
  EXPECT_TRUE(timed_out);
  EXPECT_LT(took, 5.0);
  pid_t grandchild = read_pid(pidfile);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually([&] { return !alive(grandchild); })) << "the grandchild outlived the time-out";
  if (alive(grandchild)) ::kill(grandchild, SIGKILL);
}

// Processes that keep the output pipes open must not keep us waiting: one
// left behind by a child that ended normally, and one that left the process
// group (so the time-out cannot kill it).
TEST(Process, LeftoverHoldersOfThePipesDoNotBlock) {
  proc::Result r;
  double took = seconds_of([&] { r = proc::run({"sh", "-c", "sleep 30 & echo $!"}); });
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(r.status, 0);
  pid_t left = static_cast<pid_t>(std::stol(r.out));
  ASSERT_GT(left, 0);
  ::kill(left, SIGKILL);

  fs::TempDir d;
  auto pidfile = d.path() / "escaped";
  took = seconds_of([&] {
    EXPECT_THROW(proc::run({"sh", "-c", "setsid sleep 30 & echo $! > \"$1\"; sleep 30", "sh", pidfile.string()},
                           {.timeout_s = 0.5}),
                 zl::TimeoutError);
  });
  EXPECT_LT(took, 5.0);
  pid_t escaped = read_pid(pidfile);
  if (escaped > 0) ::kill(escaped, SIGKILL);
}

// A program that cannot be started is an operating-system error, never a
// status of 127 and never a time-out.
TEST(Process, StartFailuresAreOSErrors) {
  fs::TempDir d;
  fs::write_file(d.path() / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::vector<std::string> argv;
    proc::Options opt;
    int code;
  } cases[] = {
      {{"/nonexistent/zl-program"}, {}, ENOENT},
      {{"zl-no-such-program-anywhere"}, {}, ENOENT},
      {{(d.path() / "not-executable").string()}, {}, EACCES},
      {{d.path().string()}, {}, EACCES},
      {{"true"}, {.cwd = (d.path() / "missing").string()}, ENOENT},
      {{}, {}, EINVAL},
      {{std::string("tr\0ue", 5)}, {}, EINVAL},
      {{"true"}, {.env_add = {{"A=B", "x"}}}, EINVAL},
  };
  for (auto& c : cases) {
    EXPECT_EQ(os_error_code([&] { proc::run(c.argv, c.opt); }), c.code) << (c.argv.empty() ? "" : c.argv[0]);
  }
}

// Our descriptors never reach a child, even ones opened without
// close-on-exec by other code.
TEST(Process, ChildInheritsOnlyItsStandardStreams) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);  // deliberately without O_CLOEXEC
  ASSERT_LT(p[1], 64);
  auto r = proc::run({"sh", "-c", "n=0; while [ $n -lt 64 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n+1)); done"});
  ::close(p[0]);
  ::close(p[1]);
  EXPECT_EQ(r.out, "0 1 2 ");
}

// Tool calls run children from many threads at once.
TEST(Process, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> bad(12, 0);
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 8; ++i) {
        std::string tag = std::to_string(t) + "-" + std::to_string(i);
        auto r = proc::run({"sh", "-c", "echo \"$1\"; echo \"$1\" >&2", "sh", tag}, {.timeout_s = 30});
        if (r.out != tag + "\n" || r.err != tag + "\n" || r.status != 0) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 12; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST(Process, StartDetached) {
  fs::TempDir d;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);  // deliberately without O_CLOEXEC: must not reach the program
  auto out = d.path() / "out";
  // The shell's own descriptors are listed first, before it opens any.
  proc::start_detached({"sh", "-c",
                        "n=0; fds=; while [ $n -lt 64 ]; do [ -e /proc/$$/fd/$n ] && fds=\"$fds$n \"; n=$((n+1)); done; "
                        "cut -d' ' -f4,6 /proc/$$/stat > \"$1.tmp\"; echo \"$$ $ZL_DETACHED\" >> \"$1.tmp\"; "
                        "printf '%s' \"$fds\" >> \"$1.tmp\"; mv \"$1.tmp\" \"$1\"",
                        "sh", out.string()},
                       {{"ZL_DETACHED", "값"}});
  ::close(p[0]);
  ::close(p[1]);
  ASSERT_TRUE(eventually([&] { return fs::lexists(out); }));
  std::string s = fs::read_file(out);
  // "<ppid> <session>\n<pid> 값\n<fds>": not our child, in a session of its own.
  int ppid = 0, sid = 0, pid = 0;
  char val[64] = {0};
  ASSERT_EQ(std::sscanf(s.c_str(), "%d %d\n%d %63s", &ppid, &sid, &pid, val), 4) << s;
  EXPECT_NE(ppid, ::getpid());
  EXPECT_NE(sid, ::getsid(0));
  EXPECT_NE(sid, pid) << "not a session leader, so it never takes a controlling terminal";
  EXPECT_EQ(s.substr(s.find('\n', s.find('\n') + 1) + 1), "0 1 2 ") << "only the null device, nothing of ours";
  EXPECT_STREQ(val, "값");
  // Nothing of ours is left to reap: the middle process was waited for.
  int st = 0;
  EXPECT_EQ(::waitpid(-1, &st, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  EXPECT_EQ(os_error_code([] { proc::start_detached({"zl-no-such-program-anywhere"}); }), ENOENT);
  EXPECT_EQ(os_error_code([&] { proc::start_detached({d.path().string()}); }), EACCES);
}

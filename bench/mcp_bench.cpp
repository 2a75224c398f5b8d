// Figures of the MCP spine, each against a floor measured in the same run:
//   start of the executable to its `initialize` answer, against the start of
//   a static program that does nothing (shown, no target);
//   1000 sequential tools/call of a trivial tool on a test server, against a
//   plain line echo over the same pipes (goal: overhead under 100 us a call);
//   a ping while 40 slow calls run, against a ping on an idle server (goal:
//   answered within 10 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/files.h"
#include "lib/mcp/mcp.h"

// Three benchmarks each fill part of the shared `fig`, and main turns those figures into ratios
// once the runs are over. The start benchmark spawns real child processes and talks to them over
// pipes. The other two host a server inside this process, on its own thread, and speak to it
// through the same line helpers, so a request is one written line and an answer one read line.
// Failures in the helpers surface as exceptions.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using zl::mcp::Json;

// The steady clock keeps an interval right even if the system time is changed during a run.
double us_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// Takes a copy because it sorts. With an even count it gives the upper of the two middle values:
// 40 samples yield index 20, the 21st smallest. No samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void write_all(int fd, const std::string& s) {
  std::size_t off = 0;
  // A pipe may take only part of the data in one write, so the loop goes on from `off` until all
  // of it is gone.
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n <= 0) throw std::runtime_error("write");
    off += (std::size_t)n;
  }
}

// Reads one line (blocking); keeps what follows it in `buf`.
std::string read_line(int fd, std::string& buf) {
  for (;;) {
    // The buffer is searched before reading, since one read can bring several lines. With "a\nb"
    // held, "a" is returned at once and "b" stays for the next call; reading first could block
    // although a line was ready.
    auto nl = buf.find('\n');
    if (nl != std::string::npos) {
      std::string l = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      return l;
    }
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("read: end of stream");
    buf.append(chunk, (std::size_t)n);
  }
}

// `in` and `out` are the parent's ends of the child's standard input and output. They stay -1
// without pipes, and the caller closes them and waits for `pid`.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

// Starts argv with the given environment; with pipes, standard input and
// output are ours to write and read, else both are the null device.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipes) {
  // These arrays only point into the strings of `argv` and `env`, which must stay alive until the
  // spawn call returns. Both lists need the closing null pointer.
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  Child c;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipes) {
    // Close-on-exec keeps the parent's ends out of the child; a child holding the write end of its
    // own input would never see it end. The copies made by dup2 on 0 and 1 lose the flag and so
    // stay open.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawn does not search PATH, so `argv[0]` has to be a path. It returns an error number,
  // not -1.
  if (posix_spawn(&c.pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) throw std::runtime_error("spawn " + argv[0]);
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends are closed here so that reading `c.out` meets end of stream once the child is
  // gone, instead of blocking.
  if (pipes) {
    ::close(in[0]);
    ::close(out[1]);
    c.in = in[1];
    c.out = out[0];
  }
  return c;
}

// Blocks until the child ends and reaps it. The result is the raw wait status, not the exit code.
int wait_for(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}

const std::string INIT =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

// Zero means that the benchmark did not run; main tests for it before dividing.
struct Figures {
  double start_us = 0, floor_start_us = 0;
  double call_us = 0, echo_us = 0;
  double busy_ping_us = 0, idle_ping_us = 0;
} fig;

// ---- start of the executable ---------------------------------------------------

void BM_StartToInitialize(benchmark::State& state) {
  zl::fs::TempDir tmp("zl-bench-");
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + tmp.path().string(),
                                  "APPDATA=" + (tmp.path() / "appdata").string(),
                                  "ZLBR_WORKDIR=" + (tmp.path() / "work").string()};
  const std::string exe = std::string(ZL_DIST_DIR) + "/Vastelo";
  std::vector<double> served, floor;
  for (auto _ : state) {
    // The two kinds of start alternate, so a change in machine load falls on both sets of samples.
    for (int i = 0; i < 40; ++i) {
      auto t0 = Clock::now();
      Child c = spawn({exe, "--serve"}, env, true);
      write_all(c.in, INIT);
      std::string buf;
      read_line(c.out, buf);
      // The sample is taken before the pipes are closed, so the server's shutdown is not counted.
      served.push_back(us_since(t0));
      ::close(c.in);
      ::close(c.out);
      wait_for(c.pid);

      t0 = Clock::now();
      Child t = spawn({ZL_TRIVIAL_STATIC}, env, false);
      wait_for(t.pid);
      // The floor program sends no answer, so its time runs from spawn to exit.
      floor.push_back(us_since(t0));
    }
  }
  fig.start_us = median(served);
  fig.floor_start_us = median(floor);
  state.counters["start_to_initialize_us"] = fig.start_us;
  state.counters["static_start_us"] = fig.floor_start_us;
  state.counters["ratio"] = fig.start_us / fig.floor_start_us;
}

// ---- the test server ----------------------------------------------------------------

std::string nop(const std::string& s) { return s; }
// Counts the calls now inside `slow`. It is atomic because the benchmark thread polls it while the
// server runs the tool.
std::atomic<int> slow_running{0};
std::string slow(long long ms) {
  ++slow_running;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  --slow_running;
  return "done";
}

// Requests go from `in[1]` to `in[0]`, answers from `out[1]` to `out[0]`; the loop thread uses
// `in[0]` and `out[1]`.
struct Served {
  zl::mcp::MCPServer server{"bench", "bench"};
  int in[2], out[2];
  std::thread loop;
  std::string buf;
  Served() {
    server.tool("nop", zl::mcp::make_tool("nop", &nop, {"s"}));
    server.tool("slow", zl::mcp::make_tool("slow", &slow, {"ms"}));
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    loop = std::thread([this] { server.serve(in[0], out[1]); });
  }
  ~Served() {
    ::close(in[1]);
    // The close above gives the loop its end of input. The join must precede closing the other
    // descriptors, which the thread may still be using.
    loop.join();
    for (int fd : {in[0], out[0], out[1]}) ::close(fd);
  }
  void send(const Json& j) { write_all(in[1], j.dump() + "\n"); }
  Json recv() { return Json::parse(read_line(out[0], buf)); }
};

void BM_SequentialCalls(benchmark::State& state) {
  Served s;
  const int N = 1000;
  // Waits for each answer before the next request, so with one call outstanding the id needs no
  // check.
  auto call = [&](int id) {
    s.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
            {"params", {{"name", "nop"}, {"arguments", {{"s", "가나다"}}}}}});
    return s.recv();
  };
  for (int i = 0; i < 50; ++i) call(i);  // warm the pool
  // Built once, outside the timing, so the echo floor carries nearly the same bytes but no JSON
  // work.
  std::string sample = Json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                             {"params", {{"name", "nop"}, {"arguments", {{"s", "가나다"}}}}}})
                           .dump();
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < N; ++i) call(1000 + i);
    fig.call_us = us_since(t0) / N;

    // The floor: the same line echoed by a thread over a pair of pipes.
    int a[2], b[2];
    if (::pipe(a) || ::pipe(b)) throw std::runtime_error("pipe");
    std::thread echo([&] {
      std::string eb;
      try {
        // Ends when closing `a[1]` makes read_line throw; the catch is needed because an exception
        // leaving a thread ends the program.
        for (;;) write_all(b[1], read_line(a[0], eb) + "\n");
      } catch (...) {
      }
    });
    std::string rb;
    t0 = Clock::now();
    for (int i = 0; i < N; ++i) {
      write_all(a[1], sample + "\n");
      read_line(b[0], rb);
    }
    fig.echo_us = us_since(t0) / N;
    ::close(a[1]);
    echo.join();
    for (int fd : {a[0], b[0], b[1]}) ::close(fd);
  }
  state.counters["call_us"] = fig.call_us;
  state.counters["echo_us"] = fig.echo_us;
  state.counters["overhead_us"] = fig.call_us - fig.echo_us;
}

void BM_PingDuringSlowCalls(benchmark::State& state) {
  Served s;
  std::vector<double> idle, busy;
  long long id = 1;
  auto ping = [&] {
    long long my = id++;
    auto t0 = Clock::now();
    s.send({{"jsonrpc", "2.0"}, {"id", my}, {"method", "ping"}});
    for (;;) {
      Json j = s.recv();
      // Answers to earlier slow calls may come first; they are dropped until the ping's own id
      // appears.
      if (j["id"] == my) return us_since(t0);
    }
  };
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      idle.push_back(ping());
      for (int i = 0; i < 40; ++i)
        s.send({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"},
                {"params", {{"name", "slow"}, {"arguments", {{"ms", 300}}}}}});
      while (slow_running < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Sent only after the loop above has seen 40 calls asleep at once, so the server must be
      // able to run that many together.
      busy.push_back(ping());
      while (slow_running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // `slow` lowers the count before it returns, so the pause leaves time for the last answers
      // to be written.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The slow calls' answers are read by the next pings' loops.
    }
  }
  fig.idle_ping_us = median(idle);
  // The worst busy ping is kept, not the median, because the goal is a limit on the delay.
  fig.busy_ping_us = *std::max_element(busy.begin(), busy.end());
  state.counters["busy_ping_max_us"] = fig.busy_ping_us;
  state.counters["idle_ping_us"] = fig.idle_ping_us;
}

// One iteration each, as the bodies repeat and time their own work; the library's printed time
// covers the whole body.
BENCHMARK(BM_StartToInitialize)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialCalls)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingDuringSlowCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nratios (goal in brackets)\n");
  if (fig.floor_start_us > 0)
    std::printf("  start to initialize answer: %.2f ms = %.1fx a static no-op start (%.2f ms)\n",
                fig.start_us / 1000, fig.start_us / fig.floor_start_us, fig.floor_start_us / 1000);
  // With a call at 80 us and an echo at 20 us this prints 4.0x and an overhead of 60 us.
  if (fig.echo_us > 0)
    std::printf("  tools/call round trip: %.1f us = %.1fx a pipe echo (%.1f us); overhead %.1f us a call [< 100 us]\n",
                fig.call_us, fig.call_us / fig.echo_us, fig.echo_us, fig.call_us - fig.echo_us);
  if (fig.idle_ping_us > 0)
    std::printf("  ping during 40 slow calls: %.3f ms (worst of 5) = %.1fx an idle ping (%.3f ms) [< 10 ms]\n",
                fig.busy_ping_us / 1000, fig.busy_ping_us / fig.idle_ping_us, fig.idle_ping_us / 1000);
  return 0;
}

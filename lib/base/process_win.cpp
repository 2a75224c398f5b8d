// Child processes on Windows: CreateProcessW with a command line quoted by
// the rules the C runtime parses back (no shell), a job object so a
// time-out ends everything the child started, both output streams read
// concurrently through overlapped pipes, standard input on NUL.
#include "lib/base/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/winapi.h"

namespace zl::proc {

namespace {

using Clock = std::chrono::steady_clock;
using win32::Handle;
using win32::wide;

// As on POSIX: how long we read on after the child ended while something
// it left behind still holds the pipes.
constexpr auto AFTER_EXIT_GRACE = std::chrono::milliseconds(250);

void check_text(const std::string& s, const char* what) {
  if (s.find('\0') != std::string::npos) throw OSError(EINVAL, std::string(what) + " holds a NUL character");
}

void check_argv(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) throw OSError(EINVAL, "cannot start a process without a program");
  for (const auto& a : argv) check_text(a, "argument");
  // The program name is quoted whole; a quote inside it cannot be written.
  if (argv[0].find('"') != std::string::npos) throw OSError(EINVAL, "program name holds a double quote");
}

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// A copy of our environment block with the additions applied; names compare
// without regard to letter case, as Windows compares them.
std::wstring make_env(const std::vector<std::pair<std::string, std::string>>& add) {
  std::vector<std::wstring> vars;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) vars.emplace_back(p);
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : add) {
    if (k.empty() || k.find('=') != std::string::npos) throw OSError(EINVAL, "invalid environment variable name '" + k + "'");
    check_text(k, "environment variable name");
    check_text(v, "environment variable value");
    std::wstring wk = wide(k), prefix = upper(wk) + L"=";
    std::wstring entry = wk + L"=" + wide(v);
    auto it = std::find_if(vars.begin(), vars.end(), [&](const std::wstring& s) {
      // Entries such as "=C:=C:\" (current folders of drives) start with '='.
      return s.size() >= prefix.size() && upper(s.substr(0, prefix.size())) == prefix;
    });
    if (it != vars.end()) {
      *it = entry;
    } else {
      vars.push_back(entry);
    }
  }
  std::wstring out;
  for (const auto& v : vars) {
    out += v;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// A pipe whose our-side end is overlapped (so one loop waits on both
// streams, the child and the deadline) and whose child-side end is an
// ordinary inheritable handle.
void make_pipe(Handle& ours, Handle& theirs, bool child_writes) {
  static std::atomic<unsigned long> serial{0};
  std::wstring name = L"\\\\.\\pipe\\zl-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(serial.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
  DWORD dir = child_writes ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  ours.reset(::CreateNamedPipeW(name.c_str(), dir | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                65536, 65536, 0, nullptr));
  if (!ours.ok()) win32::fail("cannot create pipe");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  theirs.reset(::CreateFileW(name.c_str(), child_writes ? GENERIC_WRITE : GENERIC_READ, 0, &sa, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!theirs.ok()) win32::fail("cannot open pipe");
}

HANDLE open_nul(bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h(::CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         OPEN_EXISTING, 0, nullptr));
  if (h == INVALID_HANDLE_VALUE) win32::fail("cannot open NUL");
  return h;
}

// One overlapped stream of ours: reads into `into`, or writes `data`.
struct Stream {
  Handle h;
  Handle ev{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED ov{};
  bool pending = false;
  std::string* into = nullptr;
  std::string_view data;
  char buf[65536];

  bool open() const { return h.ok(); }
  void close() {
    if (pending) {
      ::CancelIoEx(h.h, &ov);
      DWORD n = 0;
      ::GetOverlappedResult(h.h, &ov, &n, TRUE);
      pending = false;
    }
    h.reset();
  }
  ~Stream() { close(); }

  // Starts I/O until one is pending; a stream that ended is closed.
  void pump() {
    while (open() && !pending) {
      ov = OVERLAPPED{};
      ov.hEvent = ev.h;
      ::ResetEvent(ev.h);
      BOOL ok;
      if (into) {
        ok = ::ReadFile(h.h, buf, sizeof buf, nullptr, &ov);
      } else {
        if (data.empty()) {
          close();  // all sent: the child reads the end
          return;
        }
        ok = ::WriteFile(h.h, data.data(), static_cast<DWORD>(std::min<std::size_t>(data.size(), 65536)), nullptr, &ov);
      }
      if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
        pending = true;
        return;
      }
      completed(ok);
    }
  }

  // Takes the result of the I/O that ended. A broken pipe is the end of the
  // stream; for input, a child that stopped reading: the rest is dropped.
  void completed(BOOL started_ok = TRUE) {
    pending = false;
    DWORD n = 0;
    if (!started_ok || !::GetOverlappedResult(h.h, &ov, &n, FALSE)) {
      h.reset();
      return;
    }
    if (into) {
      into->append(buf, n);
    } else {
      data.remove_prefix(n);
    }
  }
};

// The child's side of its three standard handles, inherited alone.
struct ChildStart {
  STARTUPINFOEXW si{};
  std::vector<char> attr_buf;
  HANDLE list[3];

  ChildStart(HANDLE in, HANDLE out, HANDLE err) {
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    list[0] = in;
    list[1] = out;
    list[2] = err;
    // Only these handles reach the child, so a pipe of another call made at
    // the same moment on another thread never stays open in this child.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attr_buf.resize(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (::InitializeProcThreadAttributeList(attrs, 1, 0, &size)) {
      DWORD n = out == err ? 2 : 3;
      if (::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list, n * sizeof(HANDLE), nullptr,
                                      nullptr)) {
        si.lpAttributeList = attrs;
      } else {
        ::DeleteProcThreadAttributeList(attrs);
      }
    }
  }
  ~ChildStart() {
    if (si.lpAttributeList) ::DeleteProcThreadAttributeList(si.lpAttributeList);
  }
  DWORD flags() const { return si.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0; }
};

PROCESS_INFORMATION create(const std::vector<std::string>& argv, const std::wstring& env, const std::string& cwd,
                           ChildStart& cs, DWORD flags) {
  std::wstring line = wide(win_command_line(argv));
  std::wstring wcwd = cwd.empty() ? std::wstring() : wide(cwd);
  PROCESS_INFORMATION pi{};
  std::wstring envcopy = env;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        flags | cs.flags() | CREATE_UNICODE_ENVIRONMENT, envcopy.data(),
                        wcwd.empty() ? nullptr : wcwd.c_str(), &cs.si.StartupInfo, &pi)) {
    win32::fail("cannot start '" + argv[0] + "'");
  }
  return pi;
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Options& opt) {
  check_argv(argv);
  if (opt.cwd.find('\0') != std::string::npos) throw OSError(EINVAL, "working folder holds a NUL character");
  std::wstring env = make_env(opt.env_add);

  Result res;
  Stream in, out, err;
  Handle child_in, child_out, child_err;
  if (opt.input) {
    make_pipe(in.h, child_in, false);
    in.data = *opt.input;
  } else {
    child_in.reset(open_nul(false));
  }
  make_pipe(out.h, child_out, true);
  make_pipe(err.h, child_err, true);
  out.into = &res.out;
  err.into = &res.err;

  // A job holds the child and everything it starts, so a time-out ends the
  // whole tree (taskkill /T style). Started suspended so that nothing runs
  // outside the job.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  ChildStart cs(child_in.h, child_out.h, child_err.h);
  // Captured children get no console window: we read their output, and a
  // program without a console of its own (ours, started from the desktop or
  // by Claude Desktop) would otherwise flash one up for every call.
  PROCESS_INFORMATION pi = create(argv, env, opt.cwd, cs, CREATE_SUSPENDED | CREATE_NO_WINDOW);
  Handle proc(pi.hProcess), thread(pi.hThread);
  bool in_job = job.ok() && ::AssignProcessToJobObject(job.h, proc.h);
  ::ResumeThread(thread.h);
  // wine "starts" a Unix program and hands back a handle no wait accepts;
  // Windows itself refuses such a file at CreateProcessW.
  if (::WaitForSingleObject(proc.h, 0) == WAIT_FAILED) {
    throw OSError(ENOEXEC, "cannot start '" + argv[0] + "': not a Windows program");
  }
  child_in.reset();
  child_out.reset();
  child_err.reset();

  auto kill_tree = [&] {
    if (in_job) ::TerminateJobObject(job.h, 1);
    ::TerminateProcess(proc.h, 1);
    ::WaitForSingleObject(proc.h, 5000);
  };

  const auto start = Clock::now();
  const bool has_deadline = opt.timeout_s.has_value();
  const auto deadline =
      has_deadline ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*opt.timeout_s))
                   : Clock::time_point::max();
  bool exited = false;
  Clock::time_point stop_reading = Clock::time_point::max();

  for (;;) {
    in.pump();
    out.pump();
    err.pump();
    if (exited && !out.open() && !err.open()) break;
    auto now = Clock::now();
    if (exited && now >= stop_reading) break;  // a leftover process holds the pipes
    if (!exited && now >= deadline) {
      kill_tree();
      throw TimeoutError(*opt.timeout_s, "'" + argv[0] + "' timed out after " + std::to_string(*opt.timeout_s) +
                                             " s and was killed");
    }
    HANDLE waits[4];
    Stream* owners[4] = {};
    DWORD n = 0;
    for (Stream* s : {&in, &out, &err}) {
      if (s->open() && s->pending) {
        owners[n] = s;
        waits[n++] = s->ev.h;
      }
    }
    DWORD proc_index = n;
    if (!exited) waits[n++] = proc.h;
    auto until = exited ? stop_reading : deadline;
    DWORD wait_ms = INFINITE;
    if (until != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      wait_ms = static_cast<DWORD>(std::clamp<long long>(left, 0, 60'000));
    }
    if (n == 0) {
      ::Sleep(wait_ms == INFINITE ? 20 : std::min<DWORD>(wait_ms, 20));
      continue;
    }
    DWORD w = ::WaitForMultipleObjects(n, waits, FALSE, wait_ms);
    if (w == WAIT_FAILED) {
      DWORD e = ::GetLastError();
      kill_tree();
      win32::fail("cannot wait for '" + argv[0] + "'", e);
    }
    if (w == WAIT_TIMEOUT) continue;
    DWORD i = w - WAIT_OBJECT_0;
    if (i == proc_index && !exited) {
      exited = true;
      stop_reading = std::min(deadline, Clock::now() + AFTER_EXIT_GRACE);
    } else if (i < proc_index) {
      owners[i]->completed();
    }
  }

  DWORD code = 0;
  ::GetExitCodeProcess(proc.h, &code);
  res.status = static_cast<int>(code);
  if (opt.check && res.status != 0) throw ProcessError(res.status, std::move(res.out), std::move(res.err));
  return res;
}

void start_detached(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env_add) {
  check_argv(argv);
  std::wstring env = make_env(env_add);
  Handle nul_in(open_nul(false)), nul_out(open_nul(true));
  ChildStart cs(nul_in.h, nul_out.h, nul_out.h);
  // No console of ours and no job: it lives on after we end.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION pi{};
  try {
    pi = create(argv, env, std::string(), cs, flags | CREATE_BREAKAWAY_FROM_JOB);
  } catch (const OSError& e) {
    // A job of our own parent that allows no breakaway: start inside it.
    if (e.code != EACCES) throw;
    pi = create(argv, env, std::string(), cs, flags);
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}

}  // namespace zl::proc

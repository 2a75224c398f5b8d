// The Windows platform layer through its real functions, under wine in the
// cross build: child processes (a time-out ends the whole tree, both
// streams, UTF-16 environment), the never-replacing rename, binary standard
// streams, Hangul paths, long paths and the Windows path rules.
//
// The test program is also its own child: with ZL_WIN_CHILD set it does
// that one job (see child_main) instead of running the tests.
#include <gtest/gtest.h>

#include "lib/base/winapi.h"

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "lib/base/env.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "lib/mcp/mcp.h"
#include "zelbrin/app.h"
#include "zelbrin/osdeps.h"
#include "zelbrin/settings.h"

namespace fs = std::filesystem;

namespace {

std::string self() {
  wchar_t buf[4096];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, 4096);
  return zl::win32::narrow(std::wstring_view(buf, n));
}

// The child's jobs. "tree": start a "leaf" and wait long; "leaf": after
// three seconds write the file ZL_WIN_MARK; "env": print ZL_WIN_VALUE;
// "flood": 300000 bytes on each output stream, interleaved;
// "stdout": the entry's stream set-up, then two lines through C stdio;
// "mcp": serve MCP on standard input and output.
int child_main(const std::string& job) {
  if (job == "tree") {
    zl::proc::Options o;
    o.env_add = {{"ZL_WIN_CHILD", "leaf"}};
    std::thread([o] {
      try {
        zl::proc::run({self()}, o);
      } catch (...) {
      }
    }).detach();
    ::Sleep(30000);
    return 0;
  }
  if (job == "leaf") {
    ::Sleep(3000);
    zl::fs::write_file(*zl::env::get("ZL_WIN_MARK"), "late");
    return 0;
  }
  if (job == "env") {
    std::string v = zl::env::get("ZL_WIN_VALUE").value_or("(unset)");
    std::fwrite(v.data(), 1, v.size(), stdout);
    return 0;
  }
  if (job == "flood") {
    std::string o(1000, 'o'), e(1000, 'e');
    for (int i = 0; i < 300; ++i) {
      std::fwrite(o.data(), 1, o.size(), stdout);
      std::fflush(stdout);
      std::fwrite(e.data(), 1, e.size(), stderr);
      std::fflush(stderr);
    }
    return 0;
  }
  if (job == "stdout") {
    app::_process_start(0, nullptr);
    std::printf("one\ntwo\n");
    std::fflush(stdout);
    app::_write_line(1, "셋");
    return 0;
  }
  if (job == "mcp") {
    zl::mcp::MCPServer server("win-test", "instructions\nwith a line break");
    server.run("stdio");
    return 0;
  }
  return 2;
}

// Runs before the tests: a child does its job and ends here.
const int CHILD = [] {
  if (auto job = zl::env::get("ZL_WIN_CHILD")) std::exit(child_main(*job));
  return 0;
}();

zl::proc::Result run_child(const std::string& job, zl::proc::Options o = {}) {
  o.env_add.push_back({"ZL_WIN_CHILD", job});
  return zl::proc::run({self()}, o);
}

// The names in a folder as the system lists them, in UTF-16.
std::vector<std::wstring> listing(const fs::path& dir) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileW((dir.native() + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring n = d.cFileName;
    if (n != L"." && n != L"..") out.push_back(n);
  } while (::FindNextFileW(h, &d));
  ::FindClose(h);
  return out;
}

}  // namespace

TEST(Process, TimeOutEndsTheWholeTree) {
  zl::fs::TempDir t("zlw-");
  fs::path mark = t.path() / "leaf-was-here";
  zl::proc::Options o;
  o.timeout_s = 1.5;
  o.env_add = {{"ZL_WIN_MARK", mark.string()}};
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(run_child("tree", o), zl::TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The leaf would have written its mark three seconds after it started.
  ::Sleep(4500);
  EXPECT_FALSE(zl::fs::lexists(mark)) << "a grandchild outlived the time-out";
}

TEST(Process, BothStreamsAndExitStatus) {
  // Both streams fill past a pipe's buffer at once: read concurrently or
  // the child blocks.
  zl::proc::Options flood_opt;
  flood_opt.timeout_s = 60;
  auto flood = run_child("flood", flood_opt);
  EXPECT_EQ(flood.out, std::string(300000, 'o'));
  EXPECT_EQ(flood.err, std::string(300000, 'e'));
  auto r = zl::proc::run({"cmd.exe", "/c", "exit 7"});
  EXPECT_EQ(r.status, 7);
  auto e = run_child("env", [] {
    zl::proc::Options o;
    o.env_add = {{"ZL_WIN_VALUE", "한글 값 \"따옴표\" \\끝\\"}};
    return o;
  }());
  EXPECT_EQ(e.out, "한글 값 \"따옴표\" \\끝\\");
  EXPECT_THROW(zl::proc::run({"C:\\no\\such\\program.exe"}), zl::OSError);
  zl::proc::Options check;
  check.check = true;
  EXPECT_THROW(zl::proc::run({"cmd.exe", "/c", "exit 3"}, check), zl::ProcessError);
}

TEST(Process, ArgumentsArriveAsWritten) {
  // Quoted by the Windows rules: what CommandLineToArgvW reads back is
  // exactly the vector we gave.
  const std::vector<std::string> argv = {
      "C:\\Program Files\\x.exe", "plain", "", "two words", "a\"b", "ends\\", "ends with space\\",
      "\\\\server\\share\\", "back\\\\\"slash", "한글 인자", "tab\there", "--screenshot=C:\\새 폴더\\p.png"};
  std::wstring line = zl::win32::wide(zl::proc::win_command_line(argv));
  int n = 0;
  wchar_t** w = ::CommandLineToArgvW(line.c_str(), &n);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(n, static_cast<int>(argv.size()));
  for (int i = 0; i < n; ++i) EXPECT_EQ(zl::win32::narrow(w[i]), argv[i]) << i;
  ::LocalFree(w);
}

TEST(Files, RenameNeverReplaces) {
  zl::fs::TempDir t("zlw-");
  fs::path a = t.path() / "결과.hwpx", b = t.path() / "결과 (2).hwpx";
  zl::fs::write_file(a, "new");
  zl::fs::write_file(b, "old");
  try {
    zl::fs::rename_noreplace(a, b);
    FAIL() << "replaced an existing file";
  } catch (const zl::OSError& e) {
    EXPECT_EQ(e.code, EEXIST);
  }
  EXPECT_EQ(zl::fs::read_file(b), "old");
  EXPECT_EQ(zl::fs::read_file(a), "new");
  // A folder in the way counts too; a free name takes the file.
  fs::create_directory(t.path() / "폴더");
  EXPECT_THROW(zl::fs::rename_noreplace(a, t.path() / "폴더"), zl::OSError);
  zl::fs::rename_noreplace(a, t.path() / "결과 (3).hwpx");
  EXPECT_FALSE(zl::fs::lexists(a));
  EXPECT_EQ(zl::fs::read_file(t.path() / "결과 (3).hwpx"), "new");
  // The atomic replace does replace.
  zl::fs::write_atomic(b, "newer");
  EXPECT_EQ(zl::fs::read_file(b), "newer");
}

TEST(Files, HangulNamesReachTheSystemAsUtf16) {
  zl::fs::TempDir t("zlw-");
  fs::path dir = t.path() / std::string("한글 폴더");
  fs::create_directory(dir);
  zl::fs::write_file(dir / "서식.hwpx", "x");
  EXPECT_EQ(listing(t.path()), std::vector<std::wstring>{L"한글 폴더"});
  EXPECT_EQ(listing(dir), std::vector<std::wstring>{L"서식.hwpx"});
  // And back: a path the system gave is UTF-8 text here.
  fs::path resolved = zl::fs::resolve(dir / "." / "서식.hwpx");
  EXPECT_EQ(resolved.filename().string(), "서식.hwpx");
  EXPECT_EQ(resolved.parent_path().filename().string(), "한글 폴더");
  // A character outside the Basic Multilingual Plane survives both ways.
  fs::path emoji = dir / "\xF0\x9F\x93\x84.txt";
  zl::fs::write_file(emoji, "y");
  EXPECT_EQ(zl::fs::read_file(emoji), "y");
  EXPECT_EQ(emoji.filename().string(), "\xF0\x9F\x93\x84.txt");
  // The environment carries the same text.
  zl::env::set("ZL_WIN_HANGUL", "서식함");
  EXPECT_EQ(zl::env::get("ZL_WIN_HANGUL").value_or(""), "서식함");
  EXPECT_FALSE(zl::env::get("ZL_WIN_NEVER_SET_ANYWHERE").has_value());
}

TEST(Files, LongPaths) {
  zl::fs::TempDir t("zlw-");
  fs::path deep = t.path();
  std::string part(60, 'a');
  for (int i = 0; i < 5; ++i) deep /= part + std::to_string(i);
  ASSERT_GT(deep.native().size(), 300u);
  // Made through the \\?\ form, one level at a time.
  fs::path made = t.path();
  for (auto it = std::next(deep.begin(), std::distance(t.path().begin(), t.path().end())); it != deep.end(); ++it) {
    made /= *it;
    std::wstring w = L"\\\\?\\" + made.native();
    ASSERT_TRUE(::CreateDirectoryW(w.c_str(), nullptr)) << ::GetLastError();
  }
  fs::path f = deep / "긴 경로.hwpx";
  zl::fs::write_atomic(f, "long");
  EXPECT_EQ(zl::fs::read_file(f), "long");
  zl::fs::rename_noreplace(f, deep / "옮김.hwpx");
  EXPECT_TRUE(zl::fs::lexists(deep / "옮김.hwpx"));
  EXPECT_EQ(zl::fs::resolve(deep / "옮김.hwpx").filename().string(), "옮김.hwpx");
}

TEST(Files, WindowsPathRules) {
  // Resolution folds dots, takes the drive's own spelling and keeps a
  // missing tail as written.
  zl::fs::TempDir t("zlw-");
  fs::path r = zl::fs::resolve(t.path() / "없는" / ".." / "없음" / "a.hwpx");
  EXPECT_EQ(r, zl::fs::resolve(t.path()) / "없음" / "a.hwpx");
  EXPECT_TRUE(zl::fs::win::is_absolute(r.string()));
  // Letter case does not count, component by component.
  EXPECT_TRUE(zl::fs::is_inside_ci(fs::path("c:\\WINDOWS\\temp"), fs::path("C:\\Windows")));
  EXPECT_FALSE(zl::fs::is_inside_ci(fs::path("C:\\Windows2"), fs::path("C:\\Windows")));
  EXPECT_TRUE(zl::fs::is_inside_native(fs::path("c:\\WINDOWS\\temp"), fs::path("C:\\Windows")));
  EXPECT_EQ(zl::fs::NEWLINE, "\r\n");
  EXPECT_TRUE(zl::fs::equal_ci(fs::path("C:\\사용자\\ABC"), fs::path("c:\\사용자\\abc")));
  EXPECT_EQ(zl::fs::home_dir(), fs::path(*zl::env::get("USERPROFILE")));
}

TEST(Platform, FoldersAndPrograms) {
  // The blocked folders: defaults only for unset variables, none for empty.
  zl::env::set("ProgramData", "");
  auto blocked = osdeps::blocked_dirs();
  ASSERT_EQ(blocked.size(), 3u);
  EXPECT_TRUE(zl::fs::equal_ci(blocked[0], zl::fs::resolve(*zl::env::get("WINDIR"))));
  osdeps::init();
  EXPECT_TRUE(zl::fs::win::is_inside_ci(osdeps::POWERSHELL, *zl::env::get("SystemRoot")));
  EXPECT_EQ(fs::path(osdeps::POWERSHELL).filename().string(), "powershell.exe");
  EXPECT_EQ(osdeps::exe_path(), zl::fs::resolve(self()));
  EXPECT_EQ(fs::path(osdeps::edge_path()).filename().string(), "msedge.exe");
  // The work-folder check refuses a drive root and the Windows folder.
  settings::init();
  EXPECT_THROW(settings::check_folder("C:\\"), zl::ValueError);
  EXPECT_THROW(settings::check_folder("c:\\windows\\temp"), zl::ValueError);
  zl::fs::TempDir t("zlw-");
  EXPECT_EQ(settings::check_folder("  \"" + (t.path() / "작업").string() + "\"  "), zl::fs::resolve(t.path() / "작업"));
}

TEST(Stdio, StreamsAreBinary) {
  // No CR is added to a line: not by the entry's stream set-up ...
  auto r = run_child("stdout");
  EXPECT_EQ(r.out, "one\ntwo\n셋\n");
  // ... nor inside the MCP transport, whose answer lines end in a bare LF.
  zl::proc::Options o;
  o.input = std::string(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n");
  o.timeout_s = 60;
  auto m = run_child("mcp", o);
  ASSERT_FALSE(m.out.empty()) << m.err;
  EXPECT_EQ(m.out.find('\r'), std::string::npos);
  EXPECT_EQ(m.out.back(), '\n');
  EXPECT_NE(m.out.find("instructions\\nwith a line break"), std::string::npos);
}

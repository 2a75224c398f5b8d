// The entry as a process: argument lists, standard streams and environments
// against exit status, standard error and the mode that started.
#include <gtest/gtest.h>

#include <map>

#include "lib/base/files.h"
#include "lib/base/process.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using fs::path;

// ZL_DIST_DIR must be a string literal supplied by the build; both programs are started from that
// folder, so they have to be in place before the tests run.
const std::string EXE = std::string(ZL_DIST_DIR) + "/Vastelo";
const std::string POWERSHELL = std::string(ZL_DIST_DIR) + "/standins/powershell";

// Compared as a whole with standard error, so a change of wording, spacing or line order in the
// program's usage text has to be repeated here.
const std::string USAGE =
    "벨보로 누리결 사용법 (인자 없이 실행하면 Claude 데스크톱이 쓰는 서버로 동작)\n\n"
    "  Vastelo.exe --set-oc         클립보드에 복사한 법령 API 인증키(OC)를 이 PC에 암호화 저장\n"
    "  Vastelo.exe --register       Claude 데스크톱에 등록\n"
    "  Vastelo.exe --set-folder     결과 저장 폴더 고르기 (창이 뜸, 또는 --set-folder \"D:\\경로\")\n"
    "  Vastelo.exe --status         준비 상태 확인\n";
// Without a display the window is reached and cannot open.
const std::string WINDOW_PENDING =
    "오류: 설치 창을 열 수 없습니다: no display name and no $DISPLAY environment variable\n";
// Expected both for an empty path argument and for a cancelled folder dialog.
const std::string NOT_CHOSEN = "폴더를 고르지 않아 그대로 둡니다.\n";
// The literals join into a single line, and the final line break ends the request. It is the only
// message sent, so the server answers once, meets the end of its input and leaves with status 0.
const std::string INIT =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"t","version":"1"}}})"
    "\n";

// How standard input is set up by start(): Pipe feeds the text through the process options, File
// redirects from a file in the sandbox, Closed leaves descriptor 0 shut, and Null adds nothing.
enum class In { Pipe, Null, File, Closed };

struct Outcome {
  int status;
  std::string out, err;
  // The server's name appears in its answer to INIT, so finding it shows that the request was
  // handled, not merely that the process started.
  bool served() const { return out.find("\"serverInfo\":{\"name\":\"벨보로 누리결\"") != std::string::npos; }
};

// SetUp() fills env_ with paths inside the sandbox, and start() builds each run from it, so stored
// settings stay out of the developer's real home. Runs within one test share that sandbox: a
// folder saved by one is seen by the next.
class Entry : public zltest::Sandbox {
 protected:
  // Runs the executable with exactly `env_` (plus `extra`) as its environment.
  Outcome start(const std::vector<std::string>& args, In in = In::Null, const std::string& input = "",
                const std::map<std::string, std::string>& extra = {}, const std::string& redirect = "",
                bool display = false) {
    // Starting from an empty environment keeps the caller's DISPLAY out; with it, the rows
    // expecting WINDOW_PENDING could open a real window.
    std::vector<std::string> argv = {"/usr/bin/env", "-i"};
    std::map<std::string, std::string> env = env_;
    // Extra entries replace those of the same name, in a copy, so they last for this run only.
    for (const auto& [k, v] : extra) env[k] = v;
    for (const auto& [k, v] : env) argv.push_back(k + "=" + v);
    // This has to follow the variable assignments, since env takes the first word without "=" as
    // the command. The virtual display is then set up inside the clean environment and passed down
    // to the program.
    if (display) argv.insert(argv.end(), {"xvfb-run", "-a", "-s", "-nolisten tcp"});
    // The arguments travel as positional parameters, so empty ones and ones with blanks arrive
    // unchanged without quoting. With exec the program replaces the shell, and its exit status is
    // the one reported.
    std::string script = "exec \"$@\"";
    path file = root / "stdin.txt";
    if (in == In::File) {
      zl::fs::write_file(file, input);
      script += " < '" + file.string() + "'";
    }
    if (in == In::Closed) script += " <&-";
    // Raw shell text: Closed with " >&- 2>&-" gives `exec "$@" <&- >&- 2>&-`, which shuts all
    // three streams.
    script += redirect;
    argv.insert(argv.end(), {"/bin/sh", "-c", script, "sh", EXE});
    argv.insert(argv.end(), args.begin(), args.end());
    zl::proc::Options o;
    o.timeout_s = 60;
    if (in == In::Pipe) o.input = input;
    zl::proc::Result r = zl::proc::run(argv, o);
    return {r.status, r.out, r.err};
  }
  void SetUp() override {
    Sandbox::SetUp();
    env_ = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"HOME", home.string()},
            {"APPDATA", (root / "appdata").string()},
            {"TMPDIR", root.string()}};
  }
  // Written when a folder is stored, so its absence shows that nothing was saved.
  path config() { return root / "appdata" / "zelbrin" / "config.json"; }
  std::map<std::string, std::string> env_;
};

// With no argument the kind of standard input decides: a pipe starts the server, anything else
// here leads to the setup window. An explicit --serve also serves from a file. Option names are
// case-sensitive.
TEST_F(Entry, ModeTable) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    In in;
    std::string input;
    int status;
    std::string err;
    bool served;
  } rows[] = {
      {"no argument, input a pipe", {}, In::Pipe, INIT, 0, "", true},
      {"no argument, input the null device", {}, In::Null, "", 1, WINDOW_PENDING, false},
      {"no argument, input a file", {}, In::File, INIT, 1, WINDOW_PENDING, false},
      {"no argument, input missing", {}, In::Closed, "", 1, WINDOW_PENDING, false},
      {"--serve and more words", {"--serve", "--status", "x"}, In::Pipe, INIT, 0, "", true},
      {"--serve, input a file", {"--serve"}, In::File, INIT, 0, "", true},
      {"--SERVE", {"--SERVE"}, In::Pipe, INIT, 1, USAGE, false},
      {"--Status", {"--Status"}, In::Null, "", 1, USAGE, false},
      {"--help", {"--help"}, In::Null, "", 1, USAGE, false},
      {"-h", {"-h"}, In::Pipe, INIT, 1, USAGE, false},
      {"empty first argument", {""}, In::Pipe, INIT, 1, USAGE, false},
      {"--set-folder with two more", {"--set-folder", "a", "b"}, In::Null, "", 1, USAGE, false},
      {"--set-folder with an empty path", {"--set-folder", ""}, In::Null, "", 1, NOT_CHOSEN, false},
      {"--set-folder with the root",
       {"--set-folder", "/"},
       In::Null,
       "",
       1,
       "드라이브 맨 위(예: C:\\)는 쓸 수 없습니다. 그 안의 폴더를 지정해 주세요.\n",
       false},
      {"--set-oc with more words",
       {"--set-oc", "x"},
       In::Null,
       "",
       1,
       "저장 실패\n",  // no display here, so the clipboard cannot be read
       false},
      {"--register with more words",
       {"--register", "x"},
       In::Null,
       "",
       1,
       "Claude 데스크톱 설정 폴더를 찾지 못했습니다. Claude 데스크톱을 설치하고 한 번 로그인한 뒤 다시 해 주세요.\n",
       false},
  };
  for (const Row& r : rows) {
    Outcome o = start(r.args, r.in, r.input);
    EXPECT_EQ(o.status, r.status) << r.what << "\n" << o.err;
    EXPECT_EQ(o.err, r.err) << r.what;
    EXPECT_EQ(o.served(), r.served) << r.what;
    // For a served row the first line break must also be the last byte, which means exactly one
    // line. Empty output would satisfy that comparison too, as both sides wrap to the same value,
    // but the served check above already reports it.
    if (!r.served) {
      EXPECT_EQ(o.out, "") << r.what;
    } else {
      // Nothing but the answer on standard output.
      EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << r.what;
    }
  }
  EXPECT_FALSE(fs::exists(config()));  // no row stored a folder
}

TEST_F(Entry, SetFolderThenStatus) {
  // The blanks around the path must be trimmed: neither the message nor the stored value contains
  // them.
  Outcome o = start({"--set-folder", "  " + (root / "결과").string() + "  "});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "저장 폴더: " + (root / "결과").string() + "\nClaude 데스크톱을 트레이에서 종료 후 다시 켜면 적용됩니다.\n");
  // The file is compared byte for byte: CRLF line ends, two blanks of indent, Korean letters
  // unescaped and no final line break.
  EXPECT_EQ(zl::fs::read_file(config()), "{\r\n  \"work_dir\": \"" + (root / "결과").string() + "\"\r\n}");

  o = start({"--status"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "법령 API 인증키: 없음 (--set-oc)\n저장 폴더: " + (root / "결과").string() + "\n");
  EXPECT_EQ(o.err, "");

  // A parent's ZLBR_WORKDIR is what a running server would use.
  fs::create_directories(home / ".secrets" / "law-oc.dpapi");  // anything there counts
  // The variable wins over the folder saved above, and the extra word after --status is ignored.
  o = start({"--status", "x"}, In::Null, "", {{"ZLBR_WORKDIR", "/부모/폴더"}});
  EXPECT_EQ(o.out, "법령 API 인증키: 저장됨\n저장 폴더: /부모/폴더\n");
}

// The default folder under the home directory is created even though ZLBR_WORKDIR names another
// one, which is left uncreated.
TEST_F(Entry, EveryStartChecksAndCreatesTheWorkFolder) {
  Outcome o = start({"--status"}, In::Null, "", {{"ZLBR_WORKDIR", (root / "elsewhere").string()}});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(fs::is_directory(home / "Documents" / "한글작업"));
  EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

TEST_F(Entry, NoModeDiesWhenTheWorkFolderFails) {
  // With WINDIR set to the home directory, the default folder Documents/한글작업 lies inside a
  // forbidden place and is refused.
  std::map<std::string, std::string> blocked = {{"WINDIR", home.string()}};
  const std::string why = "기본 작업 폴더를 쓸 수 없습니다 (Windows·프로그램 폴더 안은 쓸 수 없습니다: " + home.string() +
                          "). 설치 창에서 다른 폴더를 골라 주세요.\n";
  Outcome o = start({"--status"}, In::Null, "", blocked);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, why);
  EXPECT_EQ(o.out, "법령 API 인증키: 없음 (--set-oc)\n저장 폴더: 없음 (--set-folder)\n");

  o = start({}, In::Pipe, INIT, blocked);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.served());
  EXPECT_EQ(o.err, why);

  o = start({}, In::Null, "", blocked);
  EXPECT_EQ(o.err, why + WINDOW_PENDING);  // the window was reached

  // This folder is outside the forbidden home directory, so it can be stored although the default
  // one is still refused.
  o = start({"--set-folder", (root / "다른").string()}, In::Null, "", blocked);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(zl::fs::read_file(config()), "{\r\n  \"work_dir\": \"" + (root / "다른").string() + "\"\r\n}");
  o = start({"--status"}, In::Null, "", blocked);
  EXPECT_EQ(o.err, "");  // the saved folder serves now
}

// With no stream left to read, only the exit status can be checked; it must equal that of a normal
// run, 0 for --status and 1 for --help.
TEST_F(Entry, MissingStandardStreams) {
  EXPECT_EQ(start({"--status"}, In::Closed, "", {}, " >&- 2>&-").status, 0);
  EXPECT_EQ(start({"--help"}, In::Closed, "", {}, " >&- 2>&-").status, 1);
}

// Output into a pipe whose reader is gone: the task fails with status 1,
// not by the signal (status 141 in the shell).
TEST_F(Entry, ClosedOutputPipeGivesStatusOne) {
  // The pipeline's own status is that of `true`, so the program's status is passed out through
  // this file. The path arrives as $0, the executable as $1 and the option as $2.
  const path status = root / "status";
  // --status normally gives 0, so 1 proves the failed write was noticed. --help gives 1 anyway;
  // there the check only rules out death by the signal.
  for (const std::string args : {"--status", "--help"}) {
    std::vector<std::string> argv = {"/usr/bin/env", "-i"};
    for (const auto& [k, v] : env_) argv.push_back(k + "=" + v);
    // The reader ends at once; the task writes a moment later, both streams
    // into the pipe.
    argv.insert(argv.end(), {"/bin/sh", "-c", "(sleep 0.3; \"$1\" \"$2\" 2>&1; echo $? > \"$0\") | true",
                             status.string(), EXE, args});
    zl::proc::Options o;
    o.timeout_s = 60;
    zl::proc::run(argv, o);
    EXPECT_EQ(zl::fs::read_file(status), "1\n") << args;
  }
}

// ---- the folder dialog through the PowerShell stand-in --------------------

bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

TEST_F(Entry, FolderDialogCancelledAndChosen) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  Outcome o = start({"--set-folder"}, In::Null, "",
                    {{"ZLBR_STANDIN_TK_EVAL", "after 300 {set ::tk::Priv(selectFilePath) {}}"}}, "", true);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.err, NOT_CHOSEN);
  EXPECT_FALSE(fs::exists(config()));

  path chosen = root / "고른 폴더";
  // The inner braces keep the path, which contains a blank, one Tcl word.
  o = start({"--set-folder"}, In::Null, "",
            {{"ZLBR_STANDIN_TK_EVAL", "after 300 {set ::tk::Priv(selectFilePath) {" + chosen.string() + "}}"}}, "",
            true);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "저장 폴더: " + chosen.string() + "\nClaude 데스크톱을 트레이에서 종료 후 다시 켜면 적용됩니다.\n");
  EXPECT_EQ(zl::fs::read_file(config()), "{\r\n  \"work_dir\": \"" + chosen.string() + "\"\r\n}");
}

// Each call is turned down before a script runs, so no display is needed. The second row sends the
// exact dialog script under the wrong mode, so the text matches and the mode check refuses it; the
// third has two arguments instead of four.
TEST(PowerShellStandIn, RefusesScriptsItDoesNotKnow) {
  struct Row {
    std::vector<std::string> args;
    const char* why;
  } rows[] = {
      {{"-NoProfile", "-NonInteractive", "-Command", "Get-Date"}, "unknown script"},
      {{"-NoProfile", "-NonInteractive", "-Command",
        "Add-Type -AssemblyName System.Windows.Forms;$d=New-Object System.Windows.Forms.FolderBrowserDialog;"
        "$d.Description='한글 작업 결과를 저장할 폴더를 고르세요';$d.ShowNewFolderButton=$true;"
        "if($d.ShowDialog() -eq 'OK'){[Console]::OutputEncoding=[Text.Encoding]::UTF8;Write-Output $d.SelectedPath}"},
       "expected -STA"},
      {{"-Command", "Get-Date"}, "unexpected arguments"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> argv = {POWERSHELL};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    zl::proc::Result res = zl::proc::run(argv, {});
    EXPECT_EQ(res.status, 1);
    // Only a part is compared, because the full message also carries a prefix and, for an unknown
    // script, its text.
    EXPECT_NE(res.err.find(r.why), std::string::npos) << res.err;
    EXPECT_EQ(res.out, "");
  }
}

}  // namespace

// The command-line tasks --register, --status and --set-oc of the real
// executable: argument list and environment against exit status and both
// output streams.
#include <functional>

#include "common.h"
#include "lib/base/json.h"
#include "lib/base/process.h"
#include "tests/support/xdisplay.h"

namespace {

using namespace dtest;

// The quoted texts below are compared byte for byte with what the program prints, so a changed
// message, down to its final newline, has to be changed here too.
const std::string EXE = DIST + "/Vastelo";
const std::string EMPTY_CLIP =
    "클립보드가 비어 있습니다. 법령정보 공동활용 사이트에서 받은 인증키(OC)를 복사한 뒤 다시 실행하세요.\n";

struct Outcome {
  int status;
  std::string out, err;
};

class Cli : public Home {
 protected:
  // Runs the real program through `env -i`, which drops the inherited environment, so the child
  // sees just the variables listed here plus `extra`. A DISPLAY from the tester's own session
  // therefore never reaches it unless a test passes one. The getenv results must not be null,
  // because a std::string cannot be built from a null pointer; Home::SetUp hands a value for each
  // to `set`.
  Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {
        {"PATH", std::getenv("PATH")},         {"HOME", home.string()},
        {"APPDATA", roaming.string()},         {"LOCALAPPDATA", local.string()},
        {"XDG_CONFIG_HOME", std::getenv("XDG_CONFIG_HOME")},
        {"XDG_DATA_HOME", std::getenv("XDG_DATA_HOME")}};
    // Assigned after the defaults, so an entry in `extra` replaces a default of the same name.
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> argv = {"/usr/bin/env", "-i"};
    // env takes leading NAME=value words as assignments and the first other word as the command,
    // so these must come before EXE.
    for (const auto& [k, v] : env) argv.push_back(k + "=" + v);
    argv.push_back(EXE);
    argv.insert(argv.end(), args.begin(), args.end());
    zl::proc::Result r = zl::proc::run(argv, {.timeout_s = 60});
    return {r.status, r.out, r.err};
  }
  fs::path cfg() const { return classic_cfg() / "claude_desktop_config.json"; }
};

TEST_F(Cli, RegisterAndStatus) {
  // Registration is expected to store the resolved path, so the comparison below uses the same
  // form.
  const std::string exe = zl::fs::resolve(EXE).string();
  const std::string work = (home / "Documents" / "한글작업").string();
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> before;
    int status;
    std::string out, err;
    std::map<std::string, std::string> env = {};
  } rows[] = {
      {"no Claude Desktop folder", {"--register"}, [] {}, 1, "", NO_FOLDER + "\n"},
      {"the classic folder, further words ignored",
       {"--register", "--serve", "x"},
       [&] { fs::create_directories(classic_cfg()); },
       0,
       "등록 완료: " + cfg().string() + "\n" + RESTART_HINT + "\n",
       ""},
      {"text that is not JSON",
       {"--register"},
       [&] { write(cfg(), "{\"mcpServers\": "); },
       1,
       "",
       "*오류: Claude 데스크톱 설정 파일을 읽지 못했습니다 (" + cfg().string() + "): JSON 형식이 올바르지 않습니다"},
      {"a lone UTF-16 half: the file is left as it is",
       {"--register"},
       [&] { write(cfg(), R"({"mcpServers": {"x": {"command": "\ud800"}}})"); },
       1,
       "",
       "*오류: Claude 데스크톱 설정 파일을 읽지 못했습니다 (" + cfg().string() +
           "): JSON에 짝이 없는 UTF-16 반쪽 문자 '\\ud800'가 있어"},
      {"a document of the wrong form", {"--register"}, [&] { write(cfg(), "[]"); }, 1, "*백업: ", BAD_FORM + "\n"},
      {"status without a key", {"--status", "x"}, [] {}, 0,
       "법령 API 인증키: 없음 (--set-oc)\n저장 폴더: " + work + "\n", ""},
      {"status with a key and the parent's folder",
       {"--status"},
       [&] { write(home / ".secrets" / "law-oc.dpapi", "sealed"); },
       0,
       "법령 API 인증키: 저장됨\n저장 폴더: /부모 폴더\n",
       "",
       {{"ZLBR_WORKDIR", "/부모 폴더"}}},
      {"set-oc with no clipboard to read", {"--set-oc", "x"}, [] {}, 1, "", "저장 실패\n"},
  };
  // The rows share one home and their order matters: the key file written by the "status with a
  // key" row stays for the rows after it, so "status without a key" has to come earlier.
  for (const Row& r : rows) {
    // Drops the configuration left by the previous row. A row that needs the folder makes it again
    // in `before`, directly or through `write`, which creates parent folders.
    fs::remove_all(classic_cfg());
    r.before();
    Outcome o = run(r.args, r.env);
    EXPECT_EQ(o.status, r.status) << r.what << "\n" << o.err;
    // "*" marks an expected beginning.
    auto check = [&](const std::string& got, const std::string& want, const char* stream) {
      // For "*백업: " the star is dropped and the first 8 bytes of the output are compared. Output
      // shorter than that fails as a mismatch instead of throwing, since substr from 0 is valid
      // for any length. An empty `want` demands empty output.
      if (!want.empty() && want[0] == '*')
        EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(1)) << r.what << " (" << stream << ")";
      else
        EXPECT_EQ(got, want) << r.what << " (" << stream << ")";
    };
    check(o.out, r.out, "stdout");
    check(o.err, r.err, "stderr");
    // Matched by the row's text, so renaming that row without this line would silently skip the
    // checks on the written file.
    if (std::string(r.what) == "the classic folder, further words ignored") {
      auto j = zl::json::parse(read(cfg()));
      EXPECT_EQ(j["mcpServers"]["belvoro-vastelo"]["command"], exe);
      EXPECT_EQ(j["mcpServers"]["belvoro-vastelo"]["args"], zl::json::Json::parse(R"(["--serve"])"));
    }
  }
}

TEST_F(Cli, SetOcFromTheClipboard) {
  zltest::XDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no Xvfb for a private clipboard";
  // Puts `text` on the private display's clipboard, then reads it back until it matches, because
  // the new selection may not be in place the moment the first xclip call returns. The wait is 100
  // rounds of 20 ms, about 2 s plus the xclip runs; running out is not reported here but shows in
  // the expectations that follow.
  auto clip = [&](const std::string& text) {
    zl::proc::Options o;
    o.input = text;
    o.timeout_s = 10;
    o.env_add = {{"DISPLAY", display.name()}};
    zl::proc::run({"xclip", "-selection", "clipboard", "-i"}, o);
    // The same options serve the reading calls, which take no input.
    o.input.reset();
    for (int i = 0; i < 100; ++i) {
      if (zl::proc::run({"xclip", "-selection", "clipboard", "-o"}, o).out == text) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  fs::path key = home / ".secrets" / "law-oc.dpapi";
  // One letter between blanks is answered like an empty clipboard and stores nothing; the two
  // letters further down are accepted.
  clip("  x \n");
  Outcome o = run({"--set-oc"}, {{"DISPLAY", display.name()}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, EMPTY_CLIP);
  EXPECT_FALSE(fs::exists(key));

  clip(" ab\n");
  o = run({"--set-oc"}, {{"DISPLAY", display.name()}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "법령 API 인증키를 이 PC에 암호화해 저장했습니다 (클립보드는 비웠습니다).\n");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(fs::exists(key));
  // Just the first line is compared, as the next one names the work folder. This run gets no
  // DISPLAY, so the status must come from the stored file.
  EXPECT_EQ(run({"--status"}).out.substr(0, std::string("법령 API 인증키: 저장됨\n").size()), "법령 API 인증키: 저장됨\n");
}

}  // namespace

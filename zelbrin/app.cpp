#include "zelbrin/app.h"

#include <cerrno>
#include <cstdio>

#include "lib/base/env.h"
#include "lib/base/errors.h"
#include "zelbrin/desktop.h"
#include "zelbrin/gui.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/osdeps.h"
#include "zelbrin/settings.h"

namespace app {

namespace fs = std::filesystem;

const std::string USAGE =
    "벨보로 누리결 사용법 (인자 없이 실행하면 Claude 데스크톱이 쓰는 서버로 동작)\n"
    "\n"
    "  Vastelo.exe --set-oc         클립보드에 복사한 법령 API 인증키(OC)를 이 PC에 암호화 저장\n"
    "  Vastelo.exe --register       Claude 데스크톱에 등록\n"
    "  Vastelo.exe --set-folder     결과 저장 폴더 고르기 (창이 뜸, 또는 --set-folder \"D:\\경로\")\n"
    "  Vastelo.exe --status         준비 상태 확인";

fs::path APP;

namespace {

// A task whose answer cannot be written has failed.
void out_line(const std::string& s) {
  std::fflush(stdout);
  if (!_write_line(1, s)) throw zl::OSError(errno, "cannot write to standard output");
}

void err_line(const std::string& s) { _write_line(2, s); }

void set_default(const char* name, const std::string& value) {
  if (!zl::env::get(name)) zl::env::set(name, value);
}

void set_folder(const std::vector<std::string>& args) {
  std::optional<std::string> candidate;
  if (args.size() == 2)
    candidate = args[1];
  else
    candidate = settings::pick_folder();
  if (!candidate || candidate->empty()) throw zl::Stop("폴더를 고르지 않아 그대로 둡니다.");
  fs::path folder;
  try {
    folder = settings::set_work_dir(*candidate);
  } catch (const zl::ValueError& e) {
    throw zl::Stop(e.what());
  }
  out_line("저장 폴더: " + folder.string());
  out_line("Claude 데스크톱을 트레이에서 종료 후 다시 켜면 적용됩니다.");
}

void status() {
  bool key = osdeps::has_secret(lawapi::OC_FILE, lawapi::OC_MAC_SERVICE);
  out_line(std::string("법령 API 인증키: ") + (key ? "저장됨" : "없음 (--set-oc)"));
  std::optional<std::string> work = zl::env::get("ZLBR_WORKDIR");
  // Absent only when no usable folder could be fixed at start.
  out_line(std::string("저장 폴더: ") + (work ? *work : "없음 (--set-folder)"));
}

}  // namespace

void _env_defaults(const std::optional<fs::path>& work) {
  if (work) set_default("ZLBR_WORKDIR", work->string());
  if (!zl::env::get("ZLBR_FORMS_DIR")) {
    // Follows a ZLBR_WORKDIR the parent set, so the library moves with it.
    if (auto w = zl::env::get("ZLBR_WORKDIR")) set_default("ZLBR_FORMS_DIR", (fs::path(*w) / "서식함").string());
  }
  set_default("ZLBR_BRIDGE", (APP / "bridge" / "bridge.mjs").string());
  set_default("ZLBR_NODE", (APP / "node" / NODE_EXE).string());
}

void _set_oc() {
  osdeps::SaveResult r;
  try {
    r = osdeps::save_secret_from_clipboard(lawapi::OC_FILE, lawapi::OC_MAC_SERVICE);
  } catch (const zl::TimeoutError&) {
    throw zl::Stop("저장 실패 (시간 초과)");
  }
  if (r == osdeps::SaveResult::Empty)
    throw zl::Stop(
        "클립보드가 비어 있습니다. 법령정보 공동활용 사이트에서 받은 인증키(OC)를 복사한 뒤 다시 실행하세요.");
  if (r == osdeps::SaveResult::Failed) throw zl::Stop("저장 실패");
  out_line("법령 API 인증키를 이 PC에 암호화해 저장했습니다 (클립보드는 비웠습니다).");
}

void main(const std::vector<std::string>& args) {
  const std::string first = args.empty() ? std::string() : args[0];
  // A command-line task whose reader went away fails with status 1 (a write
  // error), not by a signal.
  if (!args.empty() && first != "--serve") _no_pipe_signal();
  if (!args.empty() && first == "--set-oc") {
    _set_oc();
  } else if (!args.empty() && first == "--set-folder" && args.size() <= 2) {
    set_folder(args);
  } else if (!args.empty() && first == "--register") {
    desktop::init();
    desktop::register_server(osdeps::exe_path().string(), {"--serve"});
  } else if (!args.empty() && first == "--status") {
    status();
  } else if (!args.empty() && first != "--serve") {
    throw zl::Stop(USAGE);
  } else if (args.empty() && !_stdin_is_pipe()) {
    gui::main();
  } else {
    mcp_server::init();
    mcp_server::main();
  }
}

int entry(int argc, char** argv) {
  std::vector<std::string> args = _process_start(argc, argv);
  try {
    APP = osdeps::exe_path().parent_path();
    osdeps::init();
    settings::init();
    std::optional<fs::path> work;
    try {
      work = settings::work_dir();
    } catch (const std::exception& e) {
      // No mode dies on it: the window and --set-folder let the user choose
      // another folder, and the server falls back on its own default.
      err_line(e.what());
    }
    _env_defaults(work);
    lawapi::init();
    main(args);
    // Lines written through stdio (the registration's) are checked here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
    return 0;
  } catch (const zl::Stop& e) {
    err_line(e.what());
    return 1;
  } catch (const std::exception& e) {
    err_line(std::string("오류: ") + e.what());
    return 1;
  } catch (...) {
    err_line("오류: 알 수 없는 오류");
    return 1;
  }
}

}  // namespace app

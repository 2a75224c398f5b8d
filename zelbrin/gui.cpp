#include "zelbrin/gui.h"

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "zelbrin/desktop.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/osdeps.h"
#include "zelbrin/settings.h"

namespace gui {

namespace stdfs = std::filesystem;

std::string FONT = "{Malgun Gothic} 12";
std::string BOLD = "{Malgun Gothic} 12 bold";
std::string TITLE = "{Malgun Gothic} 17 bold";

const std::string App::FIRST =
    "식품 영업신고서 받아서 신고인 홍길동, 상호 길동분식, 일반음식점, 영업장 면적 45.5㎡로 채워줘";

namespace {

const std::string WHITE = "white";
const std::string BUTTON_BG = "#e3e7ef";
const std::string BUTTON_PRESSED = "#d0d5df";
const std::string PRIMARY_PRESSED = "#1e40af";

// The actions behind the buttons, as Tcl commands.
struct Action {
  const char* name;
  void (App::*run)();
};
const Action ACTIONS[] = {
    {"toggle_more", &App::toggle_more}, {"open_guide", &App::open_guide},   {"download_claude", &App::download_claude},
    {"open_out", &App::open_out},       {"copy_first", &App::copy_first},   {"set_oc", &App::set_oc},
    {"pick_folder", &App::pick_folder}, {"connect", &App::connect},         {"refresh", &App::refresh},
};

struct Bound {
  App* app;
  void (App::*run)();
};

// A failure that an action does not handle ends that action only: it is
// reported on standard error and the window stays usable.
int action_cmd(ClientData data, Tcl_Interp*, int, Tcl_Obj* const[]) {
  auto* b = static_cast<Bound*>(data);
  try {
    (b->app->*b->run)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exception in Tk callback\n%s\n", e.what());
    std::fflush(stderr);
  }
  return TCL_OK;
}

void delete_bound(ClientData data) { delete static_cast<Bound*>(data); }

// Only the clipboard's traffic passes while we wait; input waits its turn.
Tk_RestrictAction selection_only(ClientData, XEvent* e) {
  switch (e->type) {
    case SelectionClear:
    case SelectionRequest:
    case SelectionNotify:
    case PropertyNotify:
      return TK_PROCESS_EVENT;
    default:
      return TK_DEFER_EVENT;
  }
}

// The chosen folder in the platform's own form: separators merged, "." and
// ".." folded, no trailing separator.
std::string normalise(const std::string& chosen) {
  std::string s = stdfs::path(chosen).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// One Tcl command, word by word: nothing is quoted or spliced into a script.
std::string eval(Tcl_Interp* interp, const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objs;
  for (const auto& w : words) {
    objs.push_back(Tcl_NewStringObj(w.data(), static_cast<int>(w.size())));
    Tcl_IncrRefCount(objs.back());
  }
  int rc = Tcl_EvalObjv(interp, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
  std::string result = Tcl_GetStringResult(interp);
  if (rc != TCL_OK) throw zl::RuntimeError(result);
  return result;
}

void open_url(const std::string& url) {
  // The default browser; its outcome is not looked at.
  try {
    osdeps::open_url(url);
  } catch (const zl::Error&) {
  }
}

}  // namespace

std::string _program_path() {
  std::string p = osdeps::argv0();
  stdfs::path exe = osdeps::exe_path();
  // A program started by name through the search path has a bare word
  // here, which taken as a path would point into the current folder; the
  // install must copy the folder of the program that actually runs.
  std::error_code ec;
  if (!p.empty() && stdfs::equivalent(p, exe, ec) && !ec) return p;
  return exe.string();
}

bool _unextracted(const std::string& program) {
  stdfs::path p(program);
  if (!desktop::_is_program_name(p.filename().string())) return false;
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(p, ec);
  if (ec) return false;
  return !desktop::missing_parts(zl::fs::resolve(abs).parent_path()).empty();
}

void _run(Tcl_Interp* interp, const std::string& program) {
  App app(interp);
  app.program = program;
  Tk_MainLoop();
}

void main() {
  desktop::init();
  std::string program = _program_path();
  // Before anything that needs the program's folder: Explorer runs a
  // program double-clicked inside a zip alone from a temporary folder,
  // without the toolkit's script libraries, so only the system's own box
  // can say what to do.
  if (_unextracted(program)) {
    std::fprintf(stderr, "%s\n%s\n", UNPACK_TITLE, UNPACK_TEXT);
    std::fflush(stderr);
    osdeps::error_box(UNPACK_TITLE, UNPACK_TEXT);
    return;
  }
  Tcl_FindExecutable(program.c_str());
  Tcl_Interp* interp = Tcl_CreateInterp();
  // Tk names the application (and its window class) after it.
  Tcl_SetVar(interp, "argv0", program.c_str(), TCL_GLOBAL_ONLY);
  // The toolkit's script libraries ship in "tcl" and "tk" beside the
  // program when they are not the system's.
  stdfs::path app = osdeps::exe_path().parent_path();
  std::error_code ec;
  if (stdfs::is_directory(app / "tcl", ec)) Tcl_SetVar(interp, "tcl_library", (app / "tcl").string().c_str(), TCL_GLOBAL_ONLY);
  if (stdfs::is_directory(app / "tk", ec)) Tcl_SetVar(interp, "tk_library", (app / "tk").string().c_str(), TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    std::string why = "설치 창을 열 수 없습니다: " + std::string(Tcl_GetStringResult(interp));
    Tcl_DeleteInterp(interp);
    osdeps::error_box(WINDOW_TITLE, why);
    throw zl::RuntimeError(why);
  }
  try {
    _run(interp, program);
  } catch (...) {
    Tcl_DeleteInterp(interp);
    throw;
  }
  Tcl_DeleteInterp(interp);
}

// ---- App ---------------------------------------------------------------

std::string App::tk(const std::vector<std::string>& words) { return eval(interp_, words); }

std::string App::_name(const std::string& parent) {
  return (parent == "." ? std::string() : parent) + ".w" + std::to_string(++counter_);
}

std::string App::_box(const std::string& icon, const std::string& type, const std::string& title,
                      const std::string& message) {
  return tk({"tk_messageBox", "-icon", icon, "-type", type, "-title", title, "-message", message});
}

App::App(Tcl_Interp* interp) : program(_program_path()), interp_(interp) {
  tk({"namespace", "eval", "::zelbrin", ""});
  for (const Action& a : ACTIONS) {
    std::string name = std::string("::zelbrin::") + a.name;
    Tcl_CreateObjCommand(interp_, name.c_str(), action_cmd, new Bound{this, a.run}, delete_bound);
    commands_.push_back(name);
  }
  const auto cmd = [](const char* action) { return std::string("::zelbrin::") + action; };

  // Fonts for a small screen, chosen once.
  if (std::stoi(tk({"winfo", "screenheight", root})) < 900) {
    FONT = "{Malgun Gothic} 10";
    BOLD = "{Malgun Gothic} 10 bold";
    TITLE = "{Malgun Gothic} 14 bold";
  }

  tk({"wm", "title", root, WINDOW_TITLE});
  tk({root, "configure", "-background", WHITE});
  tk({"wm", "resizable", root, "0", "0"});

  std::string w = _name(root);
  tk({"label", w, "-text", WINDOW_TITLE, "-font", TITLE, "-foreground", INK, "-background", WHITE});
  tk({"pack", w, "-anchor", "w", "-padx", "22", "-pady", "20 4"});

  _section(root, "1. Claude 데스크톱에 연결",
           "버튼 하나로 끝: 이 PC에 설치하고, 연결하고, Claude를 다시 켭니다(쓰던 대화는 그대로).");
  std::string row = _name(root);
  tk({"frame", row, "-background", WHITE});
  tk({"pack", row, "-fill", "x", "-padx", "22", "-pady", "0 8"});
  claude = row + ".claude";
  tk({"label", claude, "-font", FONT, "-anchor", "w", "-background", WHITE});
  tk({"pack", claude, "-side", "left"});
  get_claude = row + ".get_claude";
  tk({"button", get_claude, "-text", "Claude 내려받기", "-font", FONT, "-padx", "12", "-pady", "2", "-command",
      cmd("download_claude"), "-highlightbackground", WHITE});
  _button(root, "Claude에 연결하기", cmd("connect"), true);

  _section(root, "2. 첫 서류 채워 보기",
           "첫 문장을 복사해 Claude 입력창에 붙여넣으세요(Ctrl+V). 결과 파일은 저장 폴더에 생깁니다.");
  row = _name(root);
  tk({"frame", row, "-background", WHITE});
  tk({"pack", row, "-fill", "x", "-padx", "22", "-pady", "0 12"});
  const std::pair<const char*, const char*> small[] = {
      {"첫 문장 복사", "copy_first"}, {"결과 폴더 열기", "open_out"}, {"사용 안내 보기", "open_guide"}};
  bool first = true;
  for (const auto& [text, action] : small) {
    std::string b = _name(row);
    tk({"button", b, "-text", text, "-command", cmd(action), "-font", BOLD, "-padx", "14", "-pady", "4", "-relief",
        "flat", "-cursor", "hand2", "-background", BUTTON_BG, "-foreground", INK, "-activebackground",
        BUTTON_PRESSED, "-highlightbackground", WHITE});
    tk({"pack", b, "-side", "left", "-padx", first ? "0" : "8 0"});
    first = false;
  }

  more_btn = root + "more_btn";
  tk({"button", more_btn, "-text", "설정: 저장 폴더 · 법제처 키 →", "-command", cmd("toggle_more"), "-font", FONT,
      "-foreground", ACCENT, "-relief", "flat", "-borderwidth", "0", "-highlightthickness", "0", "-background", WHITE,
      "-activebackground", WHITE, "-cursor", "hand2"});
  tk({"pack", more_btn, "-anchor", "w", "-padx", "18", "-pady", "0 4"});

  w = _name(root);
  tk({"label", w, "-text", "문의: " + CONTACT + " · 한컴과 무관한 독립 제품입니다.", "-font", FOOTER_FONT,
      "-foreground", SUB, "-background", WHITE});
  tk({"pack", w, "-anchor", "w", "-padx", "22", "-pady", "10 18"});

  // The settings window: hidden until asked for; its close box hides it.
  more = root + "more";
  tk({"toplevel", more, "-background", WHITE});
  tk({"wm", "title", more, "누리결 설정"});
  tk({"wm", "resizable", more, "0", "0"});
  tk({"wm", "withdraw", more});
  tk({"wm", "protocol", more, "WM_DELETE_WINDOW", "wm withdraw " + more});

  w = _name(more);
  tk({"frame", w, "-height", "12", "-background", WHITE});
  tk({"pack", w, "-fill", "x"});
  _section(more, "3. 결과 저장 폴더", "");
  folder = more + ".folder";
  tk({"label", folder, "-font", FONT, "-foreground", INK, "-background", SOFT, "-anchor", "w", "-padx", "10", "-pady",
      "6", "-wraplength", "540", "-justify", "left"});
  tk({"pack", folder, "-fill", "x", "-padx", "22", "-pady", "0 6"});
  _button(more, "폴더 바꾸기", cmd("pick_folder"));
  // Without a relay the search needs a key of one's own: the window must
  // not promise a search that is not there.
  if (lawapi::has_relay())
    _section(more, "4. 법제처 인증키 (선택)",
             "없어도 서식 찾기가 됩니다(저희 서버가 대신 검색). 이미 받은 법제처 인증키가 있으면 복사한 뒤 누르세요. "
             "그 키로 법제처에 바로 묻습니다.");
  else
    _section(more, "4. 법제처 인증키 (서식 찾기에 필요)",
             "서식을 찾으려면 법제처 인증키가 있어야 합니다. 법령정보 공동활용 사이트에서 받은 인증키를 복사한 뒤 "
             "누르세요. 그 키로 법제처에 바로 묻습니다.");
  row = _name(more);
  tk({"frame", row, "-background", WHITE});
  tk({"pack", row, "-fill", "x", "-padx", "22", "-pady", "0 8"});
  std::string b = _name(row);
  tk({"button", b, "-text", "복사한 키 등록", "-command", cmd("set_oc"), "-font", BOLD, "-padx", "14", "-pady", "4",
      "-relief", "flat", "-cursor", "hand2", "-background", BUTTON_BG, "-foreground", INK, "-activebackground",
      BUTTON_PRESSED, "-highlightbackground", WHITE});
  tk({"pack", b, "-side", "left"});
  oc = row + ".oc";
  tk({"label", oc, "-font", FONT, "-anchor", "w", "-background", WHITE});
  tk({"pack", oc, "-side", "left", "-padx", "10 0"});

  refresh();
}

App::~App() {
  if (Tcl_InterpDeleted(interp_)) return;
  for (const auto& name : commands_) Tcl_DeleteCommand(interp_, name.c_str());
}

void App::_section(const std::string& parent, const std::string& title, const std::string& note) {
  std::string h = _name(parent);
  tk({"label", h, "-text", title, "-font", BOLD, "-foreground", INK, "-background", WHITE});
  tk({"pack", h, "-anchor", "w", "-padx", "22", "-pady", "6 2"});
  if (note.empty()) return;
  std::string n = _name(parent);
  tk({"label", n, "-text", note, "-font", FONT, "-foreground", SUB, "-background", WHITE, "-wraplength", "560",
      "-justify", "left"});
  tk({"pack", n, "-anchor", "w", "-padx", "22", "-pady", "0 6"});
}

void App::_button(const std::string& parent, const std::string& text, const std::string& cmd, bool primary) {
  std::string b = _name(parent);
  tk({"button", b, "-text", text, "-command", cmd, "-font", BOLD, "-padx", "18", "-pady", "8", "-relief", "flat",
      "-cursor", "hand2", "-background", primary ? ACCENT : BUTTON_BG, "-foreground", primary ? WHITE : INK,
      "-activebackground", primary ? PRIMARY_PRESSED : BUTTON_PRESSED, "-activeforeground", primary ? WHITE : INK,
      "-highlightbackground", WHITE});
  tk({"pack", b, "-anchor", "w", "-padx", "22", "-pady", "0 12"});
}

void App::refresh() {
  try {
    tk({folder, "configure", "-text", settings::work_dir().string(), "-foreground", INK});
  } catch (const zl::ValueError& e) {
    // Neither the saved nor the default folder is usable: the sentence
    // itself asks the person to choose another one right here.
    tk({folder, "configure", "-text", e.what(), "-foreground", BAD});
  }
  if (osdeps::claude_installed()) {
    tk({claude, "configure", "-text", "Claude 데스크톱: 설치됨", "-foreground", GOOD});
    tk({"pack", "forget", get_claude});
  } else {
    tk({claude, "configure", "-text", "Claude 데스크톱이 없습니다. 먼저 설치·로그인 →", "-foreground", BAD});
    tk({"pack", get_claude, "-side", "left", "-padx", "8 0", "-after", claude});
  }
  if (osdeps::has_secret(lawapi::OC_FILE, lawapi::OC_MAC_SERVICE))
    tk({oc, "configure", "-text", "내 키 사용 중", "-foreground", GOOD});
  else if (lawapi::has_relay())
    tk({oc, "configure", "-text", "없음 — 서버 대행으로 검색", "-foreground", SUB});
  else
    tk({oc, "configure", "-text", "없음 — 키를 등록해야 서식을 찾을 수 있습니다", "-foreground", SUB});
}

void App::toggle_more() {
  tk({"wm", "deiconify", more});
  tk({"raise", more});
  tk({"focus", "-force", more});
}

void App::open_guide() { open_url(GUIDE_URL); }

void App::download_claude() { open_url(DOWNLOAD_URL); }

void App::open_out() {
  stdfs::path dir = settings::work_dir();
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) throw zl::OSError(ec.value(), "cannot create " + dir.string());
  osdeps::open_folder(dir.string());
}

void App::copy_first() {
  tk({"clipboard", "clear", "-displayof", root});
  tk({"clipboard", "append", "-displayof", root, "--", FIRST});
  _box("info", "ok", "복사됨",
       "복사했습니다:\n\n" + FIRST + "\n\nClaude 입력창을 누르고 Ctrl+V → Enter. 이름·상호를 바꿔 말해도 됩니다.");
}

osdeps::SaveResult App::_save_key() {
  // On X11 the program that copied a text serves it itself. Text this
  // window copied would be out of reach while the window waits for
  // PowerShell, so the wait happens here: the child runs on a helper thread
  // and the window answers clipboard requests meanwhile, and nothing else,
  // as Windows serves a copied text on its own.
  std::atomic<bool> done{false};
  osdeps::SaveResult result = osdeps::SaveResult::Failed;
  std::exception_ptr error;
  std::thread child([&] {
    try {
      result = osdeps::save_secret_from_clipboard(lawapi::OC_FILE, lawapi::OC_MAC_SERVICE);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  });
  ClientData prev = nullptr, mine = nullptr;
  Tk_RestrictProc* old = Tk_RestrictEvents(selection_only, nullptr, &prev);
  while (!done) {
    while (Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_DONT_WAIT)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Tk_RestrictEvents(old, prev, &mine);
  child.join();
  if (error) std::rethrow_exception(error);
  return result;
}

void App::set_oc() {
  enum { EMPTY_TEXT, STORED, FAILED, EMPTY } outcome = EMPTY_TEXT;
  try {
    switch (_save_key()) {
      case osdeps::SaveResult::Stored:
        outcome = STORED;
        break;
      case osdeps::SaveResult::Empty:
        outcome = EMPTY;
        break;
      case osdeps::SaveResult::Failed:
        outcome = FAILED;
        break;
    }
  } catch (const std::exception&) {
    outcome = EMPTY_TEXT;  // PowerShell missing, its time-out, anything else
  }
  if (outcome == EMPTY) {
    _box("warning", "ok", "인증키", "클립보드가 비어 있습니다. 법제처 사이트에서 인증키(OC)를 복사한 뒤 다시 눌러 주세요.");
    return;
  }
  if (outcome != STORED) {
    _box("error", "ok", "인증키", "저장하지 못했습니다. 다시 시도해 주세요.");
    return;
  }
  refresh();
  _box("info", "ok", "인증키 등록 완료", "이 PC에 암호화해 저장했습니다. Claude 데스크톱을 다시 켜면 이 키로 서식을 찾습니다.");
}

void App::pick_folder() {
  std::string chosen = tk({"tk_chooseDirectory", "-title", "결과를 저장할 폴더를 고르세요", "-initialdir",
                           settings::work_dir().string()});
  if (chosen.empty()) return;
  try {
    settings::set_work_dir(normalise(chosen));
  } catch (const zl::ValueError& e) {
    _box("error", "ok", "이 폴더는 쓸 수 없습니다", e.what());
    return;
  }
  refresh();
  _box("info", "ok", "저장 폴더 변경", "바꿨습니다. Claude 데스크톱을 다시 켜면 적용됩니다.");
}

void App::_connect_failed(const std::string& why) {
  tk({root, "configure", "-cursor", ""});
  refresh();
  _box("error", "ok", "연결 실패", why + "\n\n해결이 안 되면 '사용 안내 보기'의 '막힐 때'를 보거나 문의해 주세요.");
}

void App::connect() {
  if (!osdeps::claude_installed()) {
    if (_box("question", "yesno", "Claude 데스크톱이 없습니다",
             "누리결은 Claude 데스크톱 앱 안에서 씁니다.\n내려받기 페이지를 열까요? 설치하고 로그인한 뒤 이 버튼을 다시 "
             "누르세요.") == "yes")
      download_claude();
    return;
  }
  if (_box("question", "okcancel", "Claude에 연결", "Claude가 켜져 있으면 잠깐 닫았다가 다시 켭니다.\n쓰던 대화는 그대로 남습니다.") !=
      "ok")
    return;

  tk({root, "configure", "-cursor", "watch"});
  tk({claude, "configure", "-text", "설치하고 연결하는 중… (10~30초)", "-foreground", SUB});
  tk({"update"});

  // From here on Claude Desktop may be closed: every failure is reported
  // and the window goes back to its idle state.
  const std::string TIMED_OUT = "작업이 제한 시간(30초) 안에 끝나지 않았습니다.";
  stdfs::path exe;
  bool started = false;
  try {
    if (osdeps::IS_WIN) osdeps::close_claude();
    exe = desktop::install_home(program);
    desktop::register_server(exe.string(), {"--serve"});
    started = osdeps::restart_claude();
  } catch (const zl::TimeoutError&) {
    return _connect_failed(TIMED_OUT);
  } catch (const std::exception& e) {
    return _connect_failed(e.what());
  }

  tk({root, "configure", "-cursor", ""});
  refresh();
  std::string text = started ? "Claude를 다시 켰습니다. " : "이제 Claude 데스크톱을 켜 주세요. ";
  text += "켜지면 '첫 문장 복사'를 눌러 Claude 입력창에 붙여넣어 보세요.\n\nClaude가 도구를 써도 되는지 물으면 '허용'을 눌러 주세요.";
  stdfs::path where = exe.parent_path();
  if (zl::fs::equal_ci(zl::fs::resolve(where), zl::fs::resolve(desktop::HOME_DIR))) {
    text += "\n\n설치 위치: " + where.string();
    // Each shortcut is said to be made only when it is there: PowerShell's
    // status does not tell (one that ends well may have made nothing).
    const osdeps::Shortcuts made = osdeps::shortcuts_made(desktop::SHORTCUT_NAME);
    text += "\n";
    if (made.desktop && made.menu)
      text += "바탕화면에 '누리결 설치 창' 바로가기를 만들었습니다.";
    else if (made.desktop)
      text += "바탕화면에 '누리결 설치 창' 바로가기를 만들었습니다. 시작 메뉴 바로가기는 만들지 못했습니다.";
    else if (made.menu)
      text += "바탕화면 바로가기는 만들지 못했습니다. 설치 창은 시작 메뉴의 '누리결 설치 창'으로 열 수 있습니다.";
    else
      text += "바탕화면과 시작 메뉴의 바로가기를 만들지 못했습니다. 설치 창은 위 폴더의 " + exe.filename().string() +
              "를 두 번 눌러 열 수 있습니다.";
    text += " 받은 zip과 압축 푼 폴더는 지워도 됩니다.";
  }
  _box("info", "ok", "연결 완료", text);
}

}  // namespace gui

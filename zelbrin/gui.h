// The installer and settings window (Tk): connecting the program to Claude
// Desktop, a first form to try, and a settings window with the result
// folder and the user's own law-API key.
#pragma once
#include <string>
#include <vector>

#include "zelbrin/osdeps.h"

typedef struct Tcl_Interp Tcl_Interp;

namespace gui {

// Tk font descriptions. Building App switches all three, for the rest of
// the process, to the smaller sizes on a screen less than 900 pixels high.
extern std::string FONT;   // {Malgun Gothic} 12
extern std::string BOLD;   // {Malgun Gothic} 12 bold
extern std::string TITLE;  // {Malgun Gothic} 17 bold
inline const std::string FOOTER_FONT = "{Malgun Gothic} 10";

inline const std::string INK = "#1a1f2b";     // main text
inline const std::string SUB = "#4a5263";     // notes, secondary text
inline const std::string ACCENT = "#1d4ed8";  // primary button, settings link
inline const std::string SOFT = "#eef3ff";    // background of the folder line
inline const std::string GOOD = "#067647";
inline const std::string BAD = "#B8283C";

inline const std::string GUIDE_URL = "https://vastelo.kr/guide";
inline const std::string DOWNLOAD_URL = "https://claude.ai/download";
inline const std::string CONTACT = "help@vastelo.kr";

// The window's title, also the title of the box that says it cannot start.
inline constexpr const char* WINDOW_TITLE = "벨보로 누리결 설치";
// The box of the program run from inside its unextracted archive.
inline constexpr const char* UNPACK_TITLE = "압축을 먼저 풀어 주세요";
inline constexpr const char* UNPACK_TEXT =
    "압축 파일(zip) 안에서 바로 실행하면 같이 있어야 할 파일이 없습니다.\n\n"
    "받은 zip 파일을 오른쪽 클릭 → '모두 압축 풀기' → 풀린 폴더의 Vastelo.exe를 두 번 누르세요.";

// The start check, then the window until the person closes it. The check
// comes before the toolkit is loaded, which needs the program's folder;
// its box, and the one saying the toolkit could not start (then a
// zl::RuntimeError), are the system's own (osdeps::error_box).
void main();
// The program's path as it was started (the first word of the command
// line), or the running executable when that word names another file.
std::string _program_path();
// Is `program` the shipped program run from inside its unextracted archive
// (its companion folders missing).
bool _unextracted(const std::string& program);
// main's work on an interpreter with Tk loaded: the window and Tk's event
// loop until every window is closed.
void _run(Tcl_Interp* interp, const std::string& program);

class App {
 public:
  // The example first request that copy_first puts on the clipboard.
  static const std::string FIRST;

  // Builds both windows on the interpreter's root window "." and ends with
  // refresh(). The actions are Tcl commands ::zelbrin::<action>.
  explicit App(Tcl_Interp* interp);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Widget paths.
  std::string root = ".";
  std::string claude;      // Claude Desktop status label
  std::string get_claude;  // "Claude 내려받기", shown while Claude Desktop is missing
  std::string more_btn;    // the settings link
  std::string more;        // the settings window
  std::string folder;      // result-folder label
  std::string oc;          // law-API key status label
  // The program's path as started; the connect action installs from it.
  std::string program;

  void refresh();
  void toggle_more();
  void open_guide();
  void download_claude();
  void open_out();
  void copy_first();
  void set_oc();
  void pick_folder();
  void connect();

  // Evaluates one Tcl command given word by word (no quoting involved);
  // returns its result. Throws zl::RuntimeError with Tcl's message.
  std::string tk(const std::vector<std::string>& words);

 private:
  void _section(const std::string& parent, const std::string& title, const std::string& note);
  void _button(const std::string& parent, const std::string& text, const std::string& cmd, bool primary = false);
  std::string _name(const std::string& parent);
  std::string _box(const std::string& icon, const std::string& type, const std::string& title,
                   const std::string& message);
  void _connect_failed(const std::string& why);
  osdeps::SaveResult _save_key();

  Tcl_Interp* interp_;
  int counter_ = 0;
  std::vector<std::string> commands_;
};

}  // namespace gui

// The installer window on a private X display. Texts, colours and layout
// are read back through the Tcl interpreter; message boxes and the folder
// dialog are answered by Tcl procedures that record what they were asked.
//
// ZL_GUI_SCREENSHOT=<file.png> makes the Layout test save a picture of both
// windows there.
#include <dlfcn.h>

#include <functional>

#include "lib/base/errors.h"
#include "lib/base/json.h"
#include "lib/base/process.h"
#include "tests/desktop/common.h"
#include "tests/support/xdisplay.h"
#include "zelbrin/desktop.h"
#include "zelbrin/gui.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/osdeps.h"
#include "zelbrin/settings.h"

// After gtest: the X headers define None and Bool as macros.
#include <tcl.h>
#include <tk.h>

namespace {

using namespace dtest;
using V = std::vector<std::vector<std::string>>;

// Closing part of a connect failure box. It begins with a blank line because the error's own text
// comes first, as in NO_FOLDER + GUIDANCE.
const std::string GUIDANCE = "\n\n해결이 안 되면 '사용 안내 보기'의 '막힐 때'를 보거나 문의해 주세요.";
// Shared by both success boxes, the one after a restart and the one that asks the user to start
// Claude by hand.
const std::string NEXT =
    "켜지면 '첫 문장 복사'를 눌러 Claude 입력창에 붙여넣어 보세요.\n\nClaude가 도구를 써도 되는지 물으면 '허용'을 눌러 "
    "주세요.";

// Records every message box and folder dialog; answers from ::answers (in
// order, "ok" when none is left) and ::chosen.
const char* RECORDERS = R"(
set ::boxes {}
set ::answers {}
set ::dialogs {}
set ::chosen {}
proc tk_messageBox args {
  lappend ::boxes $args
  set a [lindex $::answers 0]
  set ::answers [lrange $::answers 1 end]
  if {$a eq ""} { set a ok }
  return $a
}
proc tk_chooseDirectory args {
  lappend ::dialogs $args
  return $::chosen
}
)";

// The options of one recorded tk_messageBox call. Equality covers all four fields, so comparing
// vectors of Box also checks how many boxes came up and in what order.
struct Box {
  std::string icon, type, title, message;
  bool operator==(const Box&) const = default;
};
// Lets gtest print the texts of a box when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "{" << b.icon << ", " << b.type << ", " << b.title << ", " << b.message << "}";
}

// The displays live as long as the program: Tk keeps every display it
// opened connected until the process ends.
struct Displays {
  // Heights of 899 and 900 lie on the two sides of the font switch: 900 still gets the large
  // fonts, 899 the small ones.
  zltest::XDisplay big{"1280x1024x24"}, small{"1280x899x24"}, exact{"1280x900x24"};
  // Tcl wants this call before the first interpreter is created. The constructor runs it once per
  // process, ahead of any Tcl_CreateInterp in the fixture.
  Displays() { Tcl_FindExecutable("test_gui"); }
};
Displays& displays() {
  // Started on first use, so a run that builds no Window fixture starts no X server.
  static Displays d;  // stopped when the program ends
  return d;
}

// The three texts expected while no relay is set; Layout and KeyTextsFollowTheRelay both compare
// against them.
const std::string NO_RELAY_HEADING = "4. 법제처 인증키 (서식 찾기에 필요)";
const std::string NO_RELAY_NOTE =
    "서식을 찾으려면 법제처 인증키가 있어야 합니다. 법령정보 공동활용 사이트에서 받은 인증키를 복사한 뒤 누르세요. "
    "그 키로 법제처에 바로 묻습니다.";
const std::string NO_RELAY_OC = "없음 — 키를 등록해야 서식을 찾을 수 있습니다";

// Base of the window tests. open() makes an interpreter and the App in it, press() runs a button's
// command, ev() and cget() read the widgets back, and boxes() hands over the message boxes
// recorded since its last call.
class Window : public Home {
 protected:
  // The first fixture built starts the servers through displays(); later ones get pointers to the
  // same three.
  zltest::XDisplay* big = &displays().big;
  zltest::XDisplay* small = &displays().small;
  zltest::XDisplay* exact = &displays().exact;

  void SetUp() override {
    Home::SetUp();
    // The skip leaves just this function. TearDown still runs, with app and interp null, and a
    // derived SetUp has to ask IsSkipped() itself.
    if (big->name().empty()) GTEST_SKIP() << "no Xvfb";
    settings::init();
    lawapi::init();
    desktop::init();
    osdeps::POWERSHELL = DIST + "/standins/powershell";
    osdeps::TASKKILL = fake("taskkill", 128).string();
    osdeps::EXPLORER = fake("explorer.exe").string();
    fake("xdg-open");
    // The fonts are globals, and opening a window on a short screen changes them. Without this
    // reset a test that runs after FontsFollowTheScreenHeight would start from the small sizes.
    gui::FONT = "{Malgun Gothic} 12";
    gui::BOLD = "{Malgun Gothic} 12 bold";
    gui::TITLE = "{Malgun Gothic} 17 bold";
  }
  void TearDown() override {
    // The App works on the interpreter, so it has to go before the interpreter is deleted.
    app.reset();
    // Null when the test was skipped or had already deleted its interpreter.
    if (interp) Tcl_DeleteInterp(interp);
    interp = nullptr;
    osdeps::TASKKILL = "taskkill";
    osdeps::EXPLORER = "explorer.exe";
    Home::TearDown();
  }

  // A fresh interpreter with Tk on `display` and the recorders in place.
  void start_tk(const zltest::XDisplay& display) {
    ::setenv("DISPLAY", display.name().c_str(), 1);
    interp = Tcl_CreateInterp();
    // ASSERT_EQ needs a function that returns void, which is why this part is separate from
    // open(), which returns a reference.
    ASSERT_EQ(Tcl_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
    // Tk_Init creates the main window on the display that DISPLAY names, so the variable has to be
    // set before this point.
    ASSERT_EQ(Tk_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
    // In place before open() builds the App, so no command of the window can bring up a real
    // dialog and wait for a user.
    ev(RECORDERS);
  }
  // Null means the big display. The call overwrites interp, so a test that opens a second window
  // must first reset app and delete the old interpreter, as the loops below do.
  gui::App& open(const zltest::XDisplay* display = nullptr) {
    start_tk(display ? *display : *big);
    app = std::make_unique<gui::App>(interp);
    return *app;
  }

  // Runs a whole script. The result is copied at once because the next evaluation replaces it. An
  // error is a non-fatal failure, and the error text is then returned as the value.
  std::string ev(const std::string& script) {
    int rc = Tcl_Eval(interp, script.c_str());
    std::string r = Tcl_GetStringResult(interp);
    if (rc != TCL_OK) ADD_FAILURE() << script << ": " << r;
    return r;
  }
  // Takes a command as separate words, unlike ev(). A word may itself be a list with spaces in it,
  // as in tk({"lindex", list, "0"}).
  std::string tk(const std::vector<std::string>& words) { return app->tk(words); }
  std::string cget(const std::string& w, const std::string& opt) { return tk({w, "cget", opt}); }
  // Runs the command a button is bound to: press("connect") evaluates ::zelbrin::connect, the
  // value Layout finds in that button's -command option.
  void press(const std::string& action) { ev("::zelbrin::" + action); }
  // Replaces the whole queue, so answers left from an earlier press are dropped. The text is a Tcl
  // list with one word for each coming box.
  void answer(const std::string& answers) { ev("set ::answers {" + answers + "}"); }

  std::vector<Box> boxes() {
    std::vector<Box> out;
    int n = std::stoi(ev("llength $::boxes"));
    for (int i = 0; i < n; ++i) {
      // The recorded arguments are option and value pairs, so they read as a dict and their order
      // in the call does not matter. An option that was not passed makes ev() report a failure.
      auto get = [&](const char* key) { return ev("dict get [lindex $::boxes " + std::to_string(i) + "] " + key); };
      out.push_back({get("-icon"), get("-type"), get("-title"), get("-message")});
    }
    // Emptied on reading: each call returns what came up since the previous one, and a call whose
    // result is ignored discards those boxes.
    ev("set ::boxes {}");
    return out;
  }
  // (class, text) of the widgets packed in `parent`, in order.
  std::vector<std::pair<std::string, std::string>> packed(const std::string& parent) {
    std::vector<std::pair<std::string, std::string>> out;
    Tcl_Obj* list = Tcl_NewStringObj(tk({"pack", "slaves", parent}).c_str(), -1);
    // A new object has a count of zero. The reference keeps the list alive while the loop
    // evaluates other commands, because items points into the list's own storage.
    Tcl_IncrRefCount(list);
    int n = 0;
    Tcl_Obj** items = nullptr;
    Tcl_ListObjGetElements(interp, list, &n, &items);
    for (int i = 0; i < n; ++i) {
      std::string w = Tcl_GetString(items[i]);
      std::string cls = tk({"winfo", "class", w});
      // Frames and toplevels have no -text option, so their path is given instead. Tests use it to
      // go one level down, as in packed(row2).
      out.emplace_back(cls, cls == "Frame" || cls == "Toplevel" ? w : cget(w, "-text"));
    }
    Tcl_DecrRefCount(list);
    return out;
  }
  // Puts text on the clipboard from outside the window, as another program would. xclip stays
  // behind to serve the selection.
  void clip(const std::string& text) {
    zl::proc::Options o;
    o.input = text;
    o.timeout_s = 10;
    zl::proc::run({"xclip", "-selection", "clipboard", "-i"}, o);
    // The same options serve the reading call below, which must get no input.
    o.input.reset();
    // Reads back until the text is there, since the owner of the selection may take a moment. 100
    // tries with pauses of 20 ms give it about two seconds.
    for (int i = 0; i < 100; ++i) {
      if (zl::proc::run({"xclip", "-selection", "clipboard", "-o"}, o).out == text) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  fs::path key_file() const { return home / ".secrets" / "law-oc.dpapi"; }
  // The result folder expected while the settings name no other one.
  fs::path work() const { return home / "Documents" / "한글작업"; }

  // Both windows side by side, saved as PNG through a Tk photo image.
  void screenshot(const std::string& file) {
    using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    // Looked up among the libraries already loaded, Xlib among them through Tk, so the test does
    // not refer to the symbol when it is linked.
    auto get_image = reinterpret_cast<GetImage>(dlsym(RTLD_DEFAULT, "XGetImage"));
    ASSERT_NE(get_image, nullptr);
    // The settings window starts hidden and has no pixels to read until it is shown and the update
    // has mapped it.
    ev("wm deiconify .more; update; image create photo zl_shot");
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, "zl_shot");
    Tk_Window main = Tk_MainWindow(interp);
    Display* d = Tk_Display(main);
    int left = 0;
    for (const std::string w : {".", ".more"}) {
      // No window manager here: each window is raised and taken on its own.
      ev("raise " + w + "; update; after 300; update");
      // Positions are relative to the root window because the picture is cut from the root.
      // Whatever lies on top would be in it, hence the raise before.
      int x = std::stoi(ev("winfo rootx " + w)), y = std::stoi(ev("winfo rooty " + w));
      int width = std::stoi(ev("winfo width " + w)), height = std::stoi(ev("winfo height " + w));
      XImage* img = get_image(d, RootWindow(d, Tk_ScreenNumber(main)), x, y, width, height, ~0UL, ZPixmap);
      ASSERT_NE(img, nullptr);
      // Number of zero bits below a colour mask: 0xff0000 gives 16, so a masked red value moved
      // down by 16 lies in 0 to 255. A mask of zero gives 0 instead of looping without end.
      auto shift = [](unsigned long m) {
        int s = 0;
        while (m && !(m & 1)) m >>= 1, ++s;
        return s;
      };
      std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
      for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
          unsigned long p = img->f.get_pixel(img, i, j);
          // Four bytes per pixel, row after row: in a picture 600 wide, pixel i = 2 of row j = 1
          // starts at (600 + 2) * 4 = 2408.
          unsigned char* o = &rgba[(static_cast<std::size_t>(j) * width + i) * 4];
          o[0] = static_cast<unsigned char>((p & img->red_mask) >> shift(img->red_mask));
          o[1] = static_cast<unsigned char>((p & img->green_mask) >> shift(img->green_mask));
          o[2] = static_cast<unsigned char>((p & img->blue_mask) >> shift(img->blue_mask));
          o[3] = 255;
        }
      // Freed through the image's own function table, like get_pixel above, so no further Xlib
      // symbol is needed.
      img->f.destroy_image(img);
      // Rows are width * 4 bytes apart and pixels 4 bytes; the last list gives the offsets of red,
      // green, blue and alpha within a pixel.
      Tk_PhotoImageBlock block{rgba.data(), width, height, width * 4, 4, {0, 1, 2, 3}};
      Tk_PhotoPutBlock(interp, photo, &block, left, 0, width, height, TK_PHOTO_COMPOSITE_SET);
      // The next window goes to the right after a gap of 20 pixels: behind one 600 wide it starts
      // at 620.
      left += width + 20;
    }
    // Passed as ready-made words, so a file name with spaces or brackets is not parsed as Tcl.
    Tcl_Obj* cmd[] = {Tcl_NewStringObj("zl_shot", -1), Tcl_NewStringObj("write", -1),
                      Tcl_NewStringObj(file.c_str(), -1), Tcl_NewStringObj("-format", -1),
                      Tcl_NewStringObj("png", -1)};
    for (Tcl_Obj* o : cmd) Tcl_IncrRefCount(o);
    EXPECT_EQ(Tcl_EvalObjv(interp, 5, cmd, TCL_EVAL_GLOBAL), TCL_OK) << Tcl_GetStringResult(interp);
    for (Tcl_Obj* o : cmd) Tcl_DecrRefCount(o);
    // Leaves the settings window hidden, as it was found.
    ev("wm withdraw .more");
  }

  // Owned by the fixture. Whoever deletes it must set it to null or open a new one straight away,
  // or TearDown deletes it a second time.
  Tcl_Interp* interp = nullptr;
  std::unique_ptr<gui::App> app;
};

TEST_F(Window, Layout) {
  gui::App& a = open();
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ev("wm title ."), "벨보로 누리결 설치");
  EXPECT_EQ(ev("wm resizable ."), "0 0");
  EXPECT_EQ(ev(". cget -background"), "white");
  P main = packed(".");
  // Fatal, because the lines below index up to main[7].
  ASSERT_EQ(main.size(), 10u);
  // Tk paths of the two rows. They are taken from the window itself, so the comparison checks that
  // a frame stands there and not what it is called.
  const std::string row1 = main[3].second, row2 = main[7].second;
  EXPECT_EQ(main, (P{{"Label", "벨보로 누리결 설치"},
                     {"Label", "1. Claude 데스크톱에 연결"},
                     {"Label", "버튼 하나로 끝: 이 PC에 설치하고, 연결하고, Claude를 다시 켭니다(쓰던 대화는 그대로)."},
                     {"Frame", row1},
                     {"Button", "Claude에 연결하기"},
                     {"Label", "2. 첫 서류 채워 보기"},
                     {"Label", "첫 문장을 복사해 Claude 입력창에 붙여넣으세요(Ctrl+V). 결과 파일은 저장 폴더에 생깁니다."},
                     {"Frame", row2},
                     {"Button", "설정: 저장 폴더 · 법제처 키 →"},
                     {"Label", "문의: help@vastelo.kr · 한컴과 무관한 독립 제품입니다."}}));
  EXPECT_EQ(packed(row2), (P{{"Button", "첫 문장 복사"}, {"Button", "결과 폴더 열기"}, {"Button", "사용 안내 보기"}}));
  // Path of the i-th widget packed in the main window, counted from 0: w(4) is the connect button
  // and w(9) the contact line.
  auto w = [&](int i) { return tk({"lindex", tk({"pack", "slaves", "."}), std::to_string(i)}); };
  // Fonts and colours.
  EXPECT_EQ(cget(w(0), "-font"), "{Malgun Gothic} 17 bold");
  EXPECT_EQ(cget(w(0), "-foreground"), "#1a1f2b");
  EXPECT_EQ(cget(w(1), "-font"), "{Malgun Gothic} 12 bold");
  EXPECT_EQ(cget(w(2), "-font"), "{Malgun Gothic} 12");
  EXPECT_EQ(cget(w(2), "-foreground"), "#4a5263");
  EXPECT_EQ(cget(w(2), "-wraplength"), "560");
  EXPECT_EQ(cget(w(4), "-background"), "#1d4ed8");
  EXPECT_EQ(cget(w(4), "-foreground"), "white");
  EXPECT_EQ(cget(w(4), "-activebackground"), "#1e40af");
  EXPECT_EQ(cget(w(4), "-relief"), "flat");
  EXPECT_EQ(cget(w(4), "-cursor"), "hand2");
  EXPECT_EQ(cget(w(4), "-command"), "::zelbrin::connect");
  EXPECT_EQ(cget(a.more_btn, "-foreground"), "#1d4ed8");
  EXPECT_EQ(cget(a.more_btn, "-command"), "::zelbrin::toggle_more");
  EXPECT_EQ(cget(w(9), "-font"), "{Malgun Gothic} 10");
  // The complete packing record, so options left at their defaults are checked as well.
  EXPECT_EQ(ev("pack info " + w(0)), "-in . -anchor w -expand 0 -fill none -ipadx 0 -ipady 0 -padx 22 -pady {20 4} -side top");
  EXPECT_EQ(ev("dict get [pack info " + a.more_btn + "] -padx"), "18");
  EXPECT_EQ(ev("dict get [pack info " + w(9) + "] -pady"), "10 18");
  for (const auto& b : {tk({"lindex", tk({"pack", "slaves", row2}), "0"})}) {
    EXPECT_EQ(cget(b, "-background"), "#e3e7ef");
    EXPECT_EQ(cget(b, "-activebackground"), "#d0d5df");
    EXPECT_EQ(cget(b, "-padx"), "14");
    EXPECT_EQ(cget(b, "-command"), "::zelbrin::copy_first");
  }

  // The settings window: hidden, no note under section 3.
  EXPECT_EQ(ev("wm state " + a.more), "withdrawn");
  EXPECT_EQ(ev("wm title " + a.more), "누리결 설정");
  EXPECT_EQ(ev("wm resizable " + a.more), "0 0");
  EXPECT_EQ(ev("winfo parent " + a.more), ".");
  P more = packed(a.more);
  ASSERT_EQ(more.size(), 7u);
  const std::string spacer = more[0].second, row3 = more[6].second;
  EXPECT_EQ(more, (P{{"Frame", spacer},
                     {"Label", "3. 결과 저장 폴더"},
                     {"Label", work().string()},
                     {"Button", "폴더 바꾸기"},
                     {"Label", NO_RELAY_HEADING},
                     {"Label", NO_RELAY_NOTE},
                     {"Frame", row3}}));
  EXPECT_EQ(cget(spacer, "-height"), "12");
  EXPECT_EQ(packed(row3), (P{{"Button", "복사한 키 등록"}, {"Label", NO_RELAY_OC}}));
  EXPECT_EQ(cget(a.folder, "-background"), "#eef3ff");
  EXPECT_EQ(cget(a.folder, "-wraplength"), "540");
  EXPECT_TRUE(fs::is_directory(work()));  // showing the folder made it

  // Claude Desktop missing: the red line with the download button beside it.
  EXPECT_EQ(packed(row1), (P{{"Label", "Claude 데스크톱이 없습니다. 먼저 설치·로그인 →"}, {"Button", "Claude 내려받기"}}));
  EXPECT_EQ(cget(a.claude, "-foreground"), "#B8283C");
  EXPECT_EQ(ev("dict get [pack info " + a.get_claude + "] -padx"), "8 0");
  EXPECT_EQ(cget(a.oc, "-foreground"), "#4a5263");

  // Taken before the machine is changed below, so the picture shows the state without Claude
  // Desktop and without a key.
  if (const char* shot = std::getenv("ZL_GUI_SCREENSHOT")) screenshot(shot);

  // A change on the machine shows at the next refresh only.
  fs::create_directories(classic_cfg());
  // The content is no real sealed key, yet the line is expected to turn to "in use" at the
  // refresh.
  write(key_file(), "sealed");
  EXPECT_EQ(cget(a.claude, "-text"), "Claude 데스크톱이 없습니다. 먼저 설치·로그인 →");
  press("refresh");
  // One entry: the download button must leave the row, not just the text change.
  EXPECT_EQ(packed(row1), (P{{"Label", "Claude 데스크톱: 설치됨"}}));
  EXPECT_EQ(cget(a.claude, "-foreground"), "#067647");
  EXPECT_EQ(packed(row3), (P{{"Button", "복사한 키 등록"}, {"Label", "내 키 사용 중"}}));
  EXPECT_EQ(cget(a.oc, "-foreground"), "#067647");
}

// With a relay the key is optional and the relay searches; without one (the
// shipped default) the window says that searching needs a key.
TEST_F(Window, KeyTextsFollowTheRelay) {
  // A null relay leaves the variable unset. A blank one must give the same texts as none at all.
  struct Case {
    const char* relay;
    std::string heading, note, oc;
  };
  const Case cases[] = {
      {nullptr, NO_RELAY_HEADING, NO_RELAY_NOTE, NO_RELAY_OC},
      {" ", NO_RELAY_HEADING, NO_RELAY_NOTE, NO_RELAY_OC},
      {"https://relay.test", "4. 법제처 인증키 (선택)",
       "없어도 서식 찾기가 됩니다(저희 서버가 대신 검색). 이미 받은 법제처 인증키가 있으면 복사한 뒤 누르세요. 그 키로 "
       "법제처에 바로 묻습니다.",
       "없음 — 서버 대행으로 검색"},
  };
  for (const Case& c : cases) {
    if (c.relay)
      set("ZLBR_RELAY_URL", c.relay);
    else
      unset("ZLBR_RELAY_URL");
    gui::App& a = open();
    const std::string what = c.relay ? c.relay : "(unset)";
    const auto more = packed(a.more);
    ASSERT_EQ(more.size(), 7u);
    EXPECT_EQ(more[4].second, c.heading) << what;
    EXPECT_EQ(more[5].second, c.note) << what;
    EXPECT_EQ(cget(a.oc, "-text"), c.oc) << what;
    EXPECT_EQ(cget(a.oc, "-foreground"), gui::SUB);
    // Each case needs a new App, because the texts are read from a window opened after the
    // variable was set. The null matters after the last case, when TearDown finds nothing left to
    // delete.
    app.reset();
    Tcl_DeleteInterp(interp);
    interp = nullptr;
  }
}

// Opens the window on screens 900 and 899 pixels high and compares both the font globals and the
// fonts the widgets really got.
TEST_F(Window, FontsFollowTheScreenHeight) {
  struct Row {
    zltest::XDisplay* display;
    std::string font, bold, title;
  } rows[] = {
      {exact, "{Malgun Gothic} 12", "{Malgun Gothic} 12 bold", "{Malgun Gothic} 17 bold"},
      {small, "{Malgun Gothic} 10", "{Malgun Gothic} 10 bold", "{Malgun Gothic} 14 bold"},
  };
  for (const Row& r : rows) {
    if (r.display->name().empty()) GTEST_SKIP() << "no Xvfb";
    // The window of the previous row. interp needs no null here because open() overwrites it at
    // once; the last window is left to TearDown.
    if (app) {
      app.reset();
      Tcl_DeleteInterp(interp);
    }
    gui::App& a = open(r.display);
    EXPECT_EQ(gui::FONT, r.font);
    EXPECT_EQ(gui::BOLD, r.bold);
    EXPECT_EQ(gui::TITLE, r.title);
    EXPECT_EQ(cget(a.claude, "-font"), r.font);
    EXPECT_EQ(cget(tk({"lindex", tk({"pack", "slaves", "."}), "0"}), "-font"), r.title);
    // The contact line keeps size 10 on both screens.
    EXPECT_EQ(cget(tk({"lindex", tk({"pack", "slaves", "."}), "9"}), "-font"), "{Malgun Gothic} 10");
  }
}

TEST_F(Window, SettingsWindowShowsHidesAndComesBack) {
  gui::App& a = open();
  press("toggle_more");
  // Lets Tk handle the pending map and focus events before the state is read.
  ev("update");
  EXPECT_EQ(ev("wm state " + a.more), "normal");
  press("toggle_more");  // stays shown
  ev("update");
  EXPECT_EQ(ev("wm state " + a.more), "normal");
  EXPECT_EQ(ev("focus"), a.more);
  // Its close box hides it; it is never destroyed.
  ev(ev("wm protocol " + a.more + " WM_DELETE_WINDOW"));
  // No window manager is there to send the close request, so the handler was read from wm protocol
  // and run directly.
  EXPECT_EQ(ev("wm state " + a.more), "withdrawn");
  EXPECT_EQ(ev("winfo exists " + a.more), "1");
  press("toggle_more");
  EXPECT_EQ(ev("wm state " + a.more), "normal");
  EXPECT_EQ(cget(a.folder, "-text"), work().string());
}

TEST_F(Window, CopyFirstClearsThenCopies) {
  open();
  // Pressed twice on purpose: if the second press appended without clearing, the clipboard would
  // hold the sentence two times.
  press("copy_first");
  press("copy_first");
  EXPECT_EQ(ev("clipboard get"), gui::App::FIRST);
  EXPECT_EQ(gui::App::FIRST,
            "식품 영업신고서 받아서 신고인 홍길동, 상호 길동분식, 일반음식점, 영업장 면적 45.5㎡로 채워줘");
  Box b{"info", "ok", "복사됨",
        "복사했습니다:\n\n" + gui::App::FIRST +
            "\n\nClaude 입력창을 누르고 Ctrl+V → Enter. 이름·상호를 바꿔 말해도 됩니다."};
  EXPECT_EQ(boxes(), (std::vector<Box>{b, b}));
}

// Covers text that is too short, a key that is stored, text owned by the window itself, and three
// ways for PowerShell to fail. Each step depends on the clipboard left by the one before.
TEST_F(Window, SetOcReportsEachOutcome) {
  gui::App& a = open();
  const Box empty{"warning", "ok", "인증키", "클립보드가 비어 있습니다. 법제처 사이트에서 인증키(OC)를 복사한 뒤 다시 눌러 주세요."};
  const Box failed{"error", "ok", "인증키", "저장하지 못했습니다. 다시 시도해 주세요."};
  const Box stored{"info", "ok", "인증키 등록 완료",
                   "이 PC에 암호화해 저장했습니다. Claude 데스크톱을 다시 켜면 이 키로 서식을 찾습니다."};

  // Trimmed, this is the single character "x", which is treated like an empty clipboard.
  clip("  x  ");
  press("set_oc");
  EXPECT_EQ(boxes(), std::vector<Box>{empty});
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_EQ(cget(a.oc, "-text"), NO_RELAY_OC);

  // Trimmed, this is "ab": two characters are enough, and the newline must not be stored.
  clip(" ab\n");
  press("set_oc");
  EXPECT_EQ(boxes(), std::vector<Box>{stored});
  EXPECT_EQ(osdeps::read_secret(lawapi::OC_FILE, lawapi::OC_MAC_SERVICE), "ab");
  EXPECT_EQ(cget(a.oc, "-text"), "내 키 사용 중");  // refreshed before the box

  // Text this window copied itself is still readable while the window waits.
  press("copy_first");
  // Discards the box from copying, so the next comparison sees just the one from set_oc.
  boxes();
  press("set_oc");
  EXPECT_EQ(boxes(), std::vector<Box>{stored});
  EXPECT_EQ(osdeps::read_secret(lawapi::OC_FILE, lawapi::OC_MAC_SERVICE), gui::App::FIRST);

  // PowerShell that fails, PowerShell that cannot be started, and one that
  // ends well having done nothing (the key stored before is no proof).
  osdeps::POWERSHELL = fake("powershell", 1).string();
  // The clipboard still holds the copied sentence, so all three presses get as far as saving and
  // fail there.
  press("set_oc");
  osdeps::POWERSHELL = (root / "missing").string();
  press("set_oc");
  osdeps::POWERSHELL = fake("idle-powershell", 0).string();
  press("set_oc");
  EXPECT_EQ(boxes(), (std::vector<Box>{failed, failed, failed}));
}

// Goes through a cancelled, a refused and an accepted choice; the settings file must not exist
// before the accepted one.
TEST_F(Window, PickFolder) {
  gui::App& a = open();
  // Cancelled: nothing changes, no box.
  press("pick_folder");
  EXPECT_EQ(ev("dict get [lindex $::dialogs 0] -title"), "결과를 저장할 폴더를 고르세요");
  EXPECT_EQ(ev("dict get [lindex $::dialogs 0] -initialdir"), work().string());
  EXPECT_EQ(boxes(), std::vector<Box>{});
  EXPECT_FALSE(fs::exists(settings::CONFIG));

  // Refused: the refusal's own sentence, the line unchanged.
  ev("set ::chosen /");
  press("pick_folder");
  EXPECT_EQ(boxes(), (std::vector<Box>{{"error", "ok", "이 폴더는 쓸 수 없습니다",
                                        "드라이브 맨 위(예: C:\\)는 쓸 수 없습니다. 그 안의 폴더를 지정해 주세요."}}));
  EXPECT_FALSE(fs::exists(settings::CONFIG));
  EXPECT_EQ(cget(a.folder, "-text"), work().string());

  // Accepted, normalised first.
  Tcl_SetVar(interp, "chosen", (root.string() + "//새 폴더/./x/../결과/").c_str(), TCL_GLOBAL_ONLY);
  // The double slash collapses, "./" drops out, "x/.." cancels itself and the last slash goes,
  // which leaves "새 폴더/결과" under root. The line in the window and the settings file must both hold
  // that form.
  press("pick_folder");
  EXPECT_EQ(boxes(), (std::vector<Box>{{"info", "ok", "저장 폴더 변경", "바꿨습니다. Claude 데스크톱을 다시 켜면 적용됩니다."}}));
  EXPECT_EQ(cget(a.folder, "-text"), (root / "새 폴더" / "결과").string());
  EXPECT_EQ(zl::json::parse(read(settings::CONFIG))["work_dir"], (root / "새 폴더" / "결과").string());
}

TEST_F(Window, OpenersHandOverToTheDesktop) {
  open();
  press("open_guide");
  press("download_claude");
  // The openers run as separate programs, so their records are waited for. The record keeps
  // growing, which is why the later check waits for 3 and looks at the last.
  EXPECT_EQ(await_calls("xdg-open", 2), (V{{"https://vastelo.kr/guide"}, {"https://claude.ai/download"}}));
  // The result folder is made again when it was deleted.
  fs::remove_all(work());
  press("open_out");
  EXPECT_TRUE(fs::is_directory(work()));
  EXPECT_EQ(await_calls("xdg-open", 3).back(), std::vector<std::string>{work().string()});
  EXPECT_EQ(boxes(), std::vector<Box>{});
}

// ---- connect --------------------------------------------------------------

class Connect : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    // A skip in Window::SetUp returns just from there; going on would start Tk on a display with
    // no name.
    if (IsSkipped()) return;
    // While the blocking steps run, the window shows it is busy.
    open();
    // Connecting runs in one go, so a test cannot look at the window halfway. The trace notes the
    // cursor and the status text each time Tk's update is called, which is when the busy state
    // gets painted.
    ev("trace add execution update enter {apply {args {lappend ::busy [. cget -cursor] [" + app->claude +
       " cget -text]}}}");
    ev("set ::busy {}");
  }
  // With no answer queued the recorder returns "ok", so a plain press("connect") agrees to this
  // question.
  const Box ask{"question", "okcancel", "Claude에 연결",
                "Claude가 켜져 있으면 잠깐 닫았다가 다시 켭니다.\n쓰던 대화는 그대로 남습니다."};
  // Claude Desktop's configuration folder, and the shipped program the
  // window runs from, in a download folder.
  void ship_program() {
    fs::create_directories(classic_cfg());
    fs::path dl = root / "받은 폴더";
    write(dl / "Vastelo", "program");
    write(dl / "bridge" / "bridge.mjs", "bridge");
    write(dl / "node" / "node", "node");
    app->program = (dl / "Vastelo").string();
  }
  // The command written for this server in Claude Desktop's configuration, that is, the program it
  // will start.
  std::string registered() {
    auto j = zl::json::parse(read(classic_cfg() / "claude_desktop_config.json"));
    return j["mcpServers"]["belvoro-vastelo"]["command"];
  }
};

TEST_F(Connect, WithoutClaudeDesktopOnlyTheDownloadIsOffered) {
  const Box none{"question", "yesno", "Claude 데스크톱이 없습니다",
                 "누리결은 Claude 데스크톱 앱 안에서 씁니다.\n내려받기 페이지를 열까요? 설치하고 로그인한 뒤 이 버튼을 다시 "
                 "누르세요."};
  // First declined, then accepted: the single xdg-open call below belongs to the second press.
  answer("no");
  press("connect");
  answer("yes");
  press("connect");
  EXPECT_EQ(boxes(), (std::vector<Box>{none, none}));
  EXPECT_EQ(await_calls("xdg-open"), (V{{"https://claude.ai/download"}}));
  // Without Claude Desktop nothing is closed, copied or painted as busy.
  EXPECT_EQ(calls("taskkill"), V{});
  EXPECT_FALSE(fs::exists(desktop::HOME_DIR));
  EXPECT_EQ(ev("set ::busy"), "");
}

TEST_F(Connect, CancelChangesNothing) {
  // Claude Desktop counts as installed now, so the press reaches the question about closing it.
  fs::create_directories(classic_cfg());
  answer("cancel");
  press("connect");
  EXPECT_EQ(boxes(), std::vector<Box>{ask});
  EXPECT_EQ(calls("taskkill"), V{});
  EXPECT_FALSE(fs::exists(classic_cfg() / "claude_desktop_config.json"));
  EXPECT_EQ(ev("set ::busy"), "");
}

TEST_F(Connect, InstallsRegistersRestartsAndSaysWhere) {
  ship_program();
  press("connect");
  fs::path installed = desktop::HOME_DIR / "Vastelo";
  EXPECT_EQ(read(installed), "program");
  // The copy is registered and not the file in the download folder, which is why the box can say
  // that folder may be deleted.
  EXPECT_EQ(registered(), installed.string());
  EXPECT_TRUE(fs::exists(home / "Desktop" / "누리결 설치 창.desktop"));
  // Closed before the copy and again by the restart; started once.
  EXPECT_EQ(calls("taskkill"), (V{{"/IM", "claude.exe", "/F", "/T"}, {"/IM", "claude.exe", "/F", "/T"}}));
  EXPECT_EQ(await_calls("explorer.exe"), (V{{"shell:AppsFolder\\Claude_pzs8sxrjxfjjc!Claude"}}));
  EXPECT_EQ(boxes(), (std::vector<Box>{ask, {"info", "ok", "연결 완료",
                                             "Claude를 다시 켰습니다. " + NEXT + "\n\n설치 위치: " +
                                                 desktop::HOME_DIR.string() +
                                                 "\n바탕화면에 '누리결 설치 창' 바로가기를 만들었습니다. 받은 zip과 압축 "
                                                 "푼 폴더는 지워도 됩니다."}}));
  // One pair of cursor and text, so update ran once, after both had been set. The braces are Tcl's
  // quoting of a list element with spaces.
  EXPECT_EQ(ev("set ::busy"), "watch {설치하고 연결하는 중… (10~30초)}");
  EXPECT_EQ(ev(". cget -cursor"), "");
  EXPECT_EQ(cget(app->claude, "-text"), "Claude 데스크톱: 설치됨");
}

TEST_F(Connect, ShortcutsNotMadeAreNotSaidToBe) {
  // A PowerShell that ends well having made nothing (wine's does so), and a
  // file standing where one of the two folders should be.
  ship_program();
  const fs::path desk = home / "Desktop", menu = home / ".local" / "share" / "applications";
  const std::string keep = " 받은 zip과 압축 푼 폴더는 지워도 됩니다.";
  // One round per way of failing; said is the sentence about the shortcuts expected in the success
  // box.
  struct Row {
    std::string powershell;  // empty: the stand-in
    fs::path blocked;
    std::string said;
  } rows[] = {
      {"idle-powershell", {},
       "바탕화면과 시작 메뉴의 바로가기를 만들지 못했습니다. 설치 창은 위 폴더의 Vastelo를 두 번 눌러 열 수 "
       "있습니다."},
      {"", desk, "바탕화면 바로가기는 만들지 못했습니다. 설치 창은 시작 메뉴의 '누리결 설치 창'으로 열 수 있습니다."},
      {"", menu, "바탕화면에 '누리결 설치 창' 바로가기를 만들었습니다. 시작 메뉴 바로가기는 만들지 못했습니다."},
  };
  for (const Row& r : rows) {
    // Clears the shortcuts or the blocking file of the previous round, so each row starts with
    // neither folder present.
    fs::remove_all(desk);
    fs::remove_all(menu);
    // A plain file at the folder's path keeps the folder from being created, so just that one
    // shortcut fails.
    if (!r.blocked.empty()) write(r.blocked, "not a folder");
    osdeps::POWERSHELL = r.powershell.empty() ? DIST + "/standins/powershell" : fake(r.powershell, 0).string();
    press("connect");
    // Missing shortcuts do not undo the connection: the installed copy is registered in every
    // round.
    EXPECT_EQ(registered(), (desktop::HOME_DIR / "Vastelo").string());
    EXPECT_EQ(boxes(), (std::vector<Box>{ask, {"info", "ok", "연결 완료",
                                               "Claude를 다시 켰습니다. " + NEXT + "\n\n설치 위치: " +
                                                   desktop::HOME_DIR.string() + "\n" + r.said + keep}}))
        << r.said;
  }
}

TEST_F(Connect, AnotherProgramNameRegistersItselfAndAFailedStartIsSaid) {
  fs::create_directories(classic_cfg());
  fs::path other = root / "dev" / "zelbrin-dev";
  write(other, "program");
  // A program not named Vastelo is registered where it stands and not copied, so HOME_DIR must not
  // appear.
  app->program = other.string();
  // Nothing exists at this path, so starting Claude fails. The connection is made all the same,
  // and the box stays an "info" that asks the user to start it.
  osdeps::EXPLORER = (root / "no-explorer").string();
  press("connect");
  EXPECT_EQ(registered(), other.string());
  EXPECT_FALSE(fs::exists(desktop::HOME_DIR));
  EXPECT_EQ(boxes(), (std::vector<Box>{ask, {"info", "ok", "연결 완료", "이제 Claude 데스크톱을 켜 주세요. " + NEXT}}));
}

TEST_F(Connect, FailureIsShownAndTheWindowComesBack) {
  // Installed (the classic install folder), yet no configuration folder.
  fs::create_directories(local / "AnthropicClaude");
  fs::path other = root / "dev" / "zelbrin-dev";
  write(other, "program");
  app->program = other.string();
  press("connect");
  EXPECT_EQ(boxes(), (std::vector<Box>{ask, {"error", "ok", "연결 실패", NO_FOLDER + GUIDANCE}}));
  // A completed run closes Claude twice, before the work and again in the restart. One call shows
  // that the failure came in between.
  EXPECT_EQ(calls("taskkill").size(), 1u);  // closed, not started again
  EXPECT_EQ(calls("explorer.exe"), V{});
  EXPECT_EQ(ev(". cget -cursor"), "");
  EXPECT_EQ(cget(app->claude, "-text"), "Claude 데스크톱: 설치됨");

  // A configuration that is not JSON, and taskkill that cannot be started.
  write(classic_cfg() / "claude_desktop_config.json", "{");
  // Writing the file also made the configuration folder, so this press gets past the earlier
  // failure and on to reading the file.
  press("connect");
  auto b = boxes();
  // b[0] is the question and b[1] the failure; fatal because b[1] is read next.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].title, "연결 실패");
  // Just the beginning is compared; what follows it in the message is left open.
  EXPECT_EQ(b[1].message.substr(0, std::string("Claude 데스크톱 설정 파일을 읽지 못했습니다").size()),
            "Claude 데스크톱 설정 파일을 읽지 못했습니다");
  osdeps::TASKKILL = (root / "no-taskkill").string();
  press("connect");
  b = boxes();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].title, "연결 실패");
  EXPECT_NE(b[1].message.find(GUIDANCE), std::string::npos);
  EXPECT_EQ(ev(". cget -cursor"), "");
}

// ---- the start check -------------------------------------------------------

TEST_F(Window, TheStartCheckNeedsNothingBesideTheProgram) {
  // The real program alone in a folder, as Explorer runs it from inside a
  // zip: no display and no toolkit is needed to say what to do. Under
  // another name the check is skipped and the window, without a display,
  // cannot start: said, with status 1.
  struct Row {
    std::string name;
    int status;
    // Expected beginning of standard error; the end of the second message is not fixed here.
    std::string err;
  } rows[] = {
      {"Vastelo", 0, std::string(gui::UNPACK_TITLE) + "\n" + gui::UNPACK_TEXT + "\n"},
      {"vastelo-dev", 1, "오류: 설치 창을 열 수 없습니다: "},
  };
  for (const Row& r : rows) {
    fs::path alone = root / "Temp1_vastelo.zip" / r.name;
    fs::create_directories(alone.parent_path());
    // The program alone, without the bridge and node folders that belong beside it.
    fs::copy_file(DIST + "/Vastelo", alone, fs::copy_options::overwrite_existing);
    zl::proc::Options o;
    o.timeout_s = 30;
    // env -i clears the environment, so DISPLAY is missing even where the tests have one. The home
    // and data folders passed on are those of the test.
    auto got = zl::proc::run({"/usr/bin/env", "-i", "PATH=" + std::string(std::getenv("PATH")),
                              "HOME=" + home.string(), "APPDATA=" + roaming.string(),
                              "LOCALAPPDATA=" + local.string(), alone.string()},
                             o);
    EXPECT_EQ(got.status, r.status) << r.name << ": " << got.err;
    EXPECT_EQ(got.err.substr(0, r.err.size()), r.err) << r.name;
  }
}

TEST_F(Window, AnyOtherNameOpensTheWindowUntilItIsClosed) {
  // start_tk and not open(), because _run builds the App itself.
  start_tk(*big);
  fs::path dir = root / "dev";
  write(dir / "vastelo-dev", "program");  // no companion folders either
  // _run returns once the main window is gone, so its closing is scheduled beforehand, after the
  // title has been noted.
  ev("after 300 {set ::seen [wm title .]; destroy .}");
  gui::_run(interp, (dir / "vastelo-dev").string());
  // Destroying the main window leaves the interpreter alive, so its variables can still be read.
  EXPECT_EQ(ev("set ::seen"), "벨보로 누리결 설치");
  EXPECT_EQ(boxes(), std::vector<Box>{});
  // The name is matched without regard to case, and neither path has companion folders. "Vastelo
  // (1).exe" is another name, so the check does not apply to it.
  EXPECT_TRUE(gui::_unextracted((root / "x" / "VASTELO.EXE").string()));
  EXPECT_FALSE(gui::_unextracted((root / "x" / "Vastelo (1).exe").string()));
}

// ---- the real program -------------------------------------------------------

TEST_F(Window, TheProgramStartedFromTheDesktopOpensItsWindow) {
  start_tk(*big);
  // Standard input on the null device, as from the desktop; the window stays
  // until the time-out ends the program.
  std::thread program([&] {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "PATH=" + std::string(std::getenv("PATH")),
                                     "HOME=" + home.string(), "APPDATA=" + roaming.string(),
                                     "LOCALAPPDATA=" + local.string(), "DISPLAY=" + big->name(), DIST + "/Vastelo"};
    zl::proc::Options o;
    // This is how the program is ended. The search below lasts about three seconds (150 times 20
    // ms), so it is normally over before the time-out.
    o.timeout_s = 4;
    // The time-out is the expected end. An exception leaving the thread would terminate the whole
    // test program.
    try {
      zl::proc::run(argv, o);
    } catch (const zl::TimeoutError&) {
    }
  });
  // Every Tk program on a display is listed there by its name.
  bool seen = false;
  for (int i = 0; i < 150 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The spaces on both sides make it match a whole word, so a longer name that merely contains
    // Vastelo does not count.
    seen = (" " + ev("winfo interps") + " ").find(" Vastelo ") != std::string::npos;
  }
  // Joined before the results are checked, because destroying a thread that is still joinable ends
  // the process.
  program.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(fs::is_directory(work()));  // the window showed the folder
}

}  // namespace

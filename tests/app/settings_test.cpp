// The work-folder setting: the folder check, the saved choice with its
// fall-backs, and the exact bytes of config.json.
#include <gtest/gtest.h>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "tests/support/sandbox.h"
#include "zelbrin/osdeps.h"
#include "zelbrin/settings.h"

namespace {

namespace fs = std::filesystem;
using fs::path;

const std::string NETWORK = "네트워크 폴더(\\서버\\…)는 쓸 수 없습니다. 이 PC의 폴더를 지정해 주세요.";
const std::string FULL_PATH = "전체 경로로 지정해 주세요 (예: D:\\인허가\\한글작업).";
const std::string DRIVE_ROOT = "드라이브 맨 위(예: C:\\)는 쓸 수 없습니다. 그 안의 폴더를 지정해 주세요.";
const std::string BLOCKED = "Windows·프로그램 폴더 안은 쓸 수 없습니다: ";
const std::string WRITE = "그 폴더에 파일을 쓸 수 없습니다 (권한 또는 경로 확인).";

std::string refusal(const std::string& text) {
  try {
    settings::check_folder(text);
  } catch (const zl::ValueError& e) {
    return e.what();
  }
  return "";
}

class Settings : public zltest::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Blocked folders inside the sandbox, spelled as on Windows.
    set("WINDIR", (root / "Windows").string());
    set("ProgramFiles", (root / "Program Files").string());
    set("ProgramFiles(x86)", (root / "Program Files (x86)").string());
    set("ProgramData", (root / "ProgramData").string());
    osdeps::init();
    settings::init();
  }
  std::string config() { return zl::fs::read_file(settings::CONFIG); }
  void write_config(const std::string& bytes) {
    fs::create_directories(settings::CONFIG.parent_path());
    zl::fs::write_file(settings::CONFIG, bytes);
  }
  path default_work() { return home / "Documents" / "한글작업"; }
};

TEST_F(Settings, PathsFromTheEnvironment) {
  EXPECT_EQ(settings::CONFIG, root / "appdata" / "zelbrin" / "config.json");
  EXPECT_EQ(settings::DEFAULT_WORK, default_work());
  // Linux: no APPDATA means the XDG configuration folder, else ~/.config.
  for (const char* appdata : {(const char*)"", (const char*)nullptr}) {
    if (appdata)
      set("APPDATA", appdata);
    else
      unset("APPDATA");
    set("XDG_CONFIG_HOME", (root / "xdg").string());
    EXPECT_EQ(osdeps::app_data_dir(), root / "xdg" / "zelbrin");
    unset("XDG_CONFIG_HOME");
    EXPECT_EQ(osdeps::app_data_dir(), home / ".config" / "zelbrin");
  }
  // Fixed at load: a later change of the environment does not move them.
  set("APPDATA", (root / "elsewhere").string());
  EXPECT_EQ(settings::CONFIG, root / "appdata" / "zelbrin" / "config.json");
}

TEST_F(Settings, FolderCheckRefusals) {
  std::string r = root.string();
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      {"\\\\서버\\공유\\작업", NETWORK},
      {"//서버/공유/작업", NETWORK},
      {"\\/서버/공유", NETWORK},
      {"/\\서버\\공유", NETWORK},
      {"  \"//서버/공유\"", NETWORK},
      {"\\\\?\\C:\\작업", NETWORK},
      {"작업", FULL_PATH},
      {"D:작업", FULL_PATH},
      {"\\작업", FULL_PATH},
      {"D:\\인허가\\한글작업", FULL_PATH},  // no drives here: a relative name
      {"", FULL_PATH},
      {"   ", FULL_PATH},
      {"\"\"", FULL_PATH},
      {"\" " + r + "/x\"", FULL_PATH},  // a blank inside the opening quote
      {"/", DRIVE_ROOT},
      {"/..", DRIVE_ROOT},
      {"/usr/..", DRIVE_ROOT},
      {r + "/Windows", BLOCKED + r + "/Windows"},
      {r + "/Windows/temp/깊은", BLOCKED + r + "/Windows"},
      {r + "/Program Files/도구", BLOCKED + r + "/Program Files"},
      {r + "/Program Files (x86)/도구", BLOCKED + r + "/Program Files (x86)"},
      {r + "/ProgramData", BLOCKED + r + "/ProgramData"},
      {"/proc/self/작업", WRITE},
  };
  for (const Row& row : rows) EXPECT_EQ(refusal(row.text), row.message) << row.text;
  EXPECT_FALSE(fs::exists(root / "Windows"));  // refused before anything was created

  // An existing file is no folder.
  zl::fs::write_file(root / "파일", "x");
  EXPECT_EQ(refusal((root / "파일").string()), WRITE);
  EXPECT_EQ(refusal((root / "파일" / "아래").string()), WRITE);
  // A link into a blocked folder is judged by where it leads.
  fs::create_directories(root / "Windows");
  fs::create_directory_symlink(root / "Windows", root / "지름길");
  EXPECT_EQ(refusal((root / "지름길" / "x").string()), BLOCKED + r + "/Windows");
}

TEST_F(Settings, BlockedFolderDefaultsAndEmptyValues) {
  // A variable set to the empty value blocks nothing; an unset one blocks
  // the Linux folder of the same role.
  set("WINDIR", "");
  EXPECT_EQ(refusal((root / "Windows" / "ok").string()), "");
  unset("WINDIR");
  EXPECT_EQ(refusal("/usr/share/zl-test"), BLOCKED + "/usr");
  auto blocked = osdeps::blocked_dirs();
  ASSERT_EQ(blocked.size(), 4u);
  EXPECT_EQ(blocked[0], "/usr");
  EXPECT_EQ(blocked[1], root / "Program Files");
}

TEST_F(Settings, FolderCheckAccepts) {
  std::string r = root.string();
  struct Row {
    std::string text;
    path result;
  } rows[] = {
      {"  \"" + r + "/따옴표 안\"  ", root / "따옴표 안"},
      {"\u3000" + r + "/전각 공백\u3000", root / "전각 공백"},
      {r + "/Windows2", root / "Windows2"},
      {r + "/가/../나/./다", root / "나" / "다"},
      {"~/작업", home / "작업"},
      {"~", home},
  };
  for (const Row& row : rows) {
    path got;
    ASSERT_NO_THROW(got = settings::check_folder(row.text)) << row.text;
    EXPECT_EQ(got, row.result) << row.text;
    EXPECT_TRUE(fs::is_directory(row.result));
  }
  // The probe file is gone again.
  EXPECT_TRUE(fs::is_empty(root / "나" / "다"));
}

TEST_F(Settings, WorkDirFallsBackToTheDefault) {
  // No settings file: the default folder, created on the way.
  EXPECT_EQ(settings::work_dir(), default_work());
  EXPECT_TRUE(fs::is_directory(default_work()));
  std::string r = root.string();
  const std::string variants[] = {
      R"({"work_dir": ""})",
      R"({"work_dir": 5})",
      R"({"work_dir": "/"})",
      R"({"work_dir": "상대"})",
      R"({"다른": "값"})",
      R"(["/tmp"])",
      "not json",
      "\xEF\xBB\xBF{\"work_dir\": \"" + r + "/bom\"}",
      "{\"work_dir\": \"" + r + "/\xff\"}",
  };
  for (const std::string& v : variants) {
    write_config(v);
    EXPECT_EQ(settings::work_dir(), default_work()) << v;
    EXPECT_EQ(config(), v);  // never rewritten
  }
  write_config("{\"work_dir\": \"" + r + "/저장됨/\"}");
  EXPECT_EQ(settings::work_dir(), root / "저장됨");
  EXPECT_TRUE(fs::is_directory(root / "저장됨"));  // made again when missing
}

TEST_F(Settings, UnusableDefaultNamesTheReason) {
  set("WINDIR", home.string());
  EXPECT_THROW(settings::work_dir(), zl::ValueError);
  try {
    settings::work_dir();
  } catch (const zl::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "기본 작업 폴더를 쓸 수 없습니다 (" + BLOCKED + home.string() +
                                         "). 설치 창에서 다른 폴더를 골라 주세요.");
  }
  // A usable saved folder does not need the default.
  write_config("{\"work_dir\": \"" + (root / "좋은").string() + "\"}");
  EXPECT_EQ(settings::work_dir(), root / "좋은");
}

TEST_F(Settings, SetWorkDirWritesTheFileExactly) {
  path chosen = settings::set_work_dir("  " + (root / "결과").string() + "  ");
  EXPECT_EQ(chosen, root / "결과");
  EXPECT_EQ(config(), "{\r\n  \"work_dir\": \"" + (root / "결과").string() + "\"\r\n}");

  // Other members keep their places and forms; "work_dir" keeps its place.
  write_config(R"({"a": 1, "work_dir": "/old", "중첩": {"x": [1, 2.5, null, "é"]}, "빈": {}, "z": true})");
  settings::set_work_dir((root / "새").string());
  EXPECT_EQ(config(), "{\r\n  \"a\": 1,\r\n  \"work_dir\": \"" + (root / "새").string() +
                          "\",\r\n  \"중첩\": {\r\n    \"x\": [\r\n      1,\r\n      2.5,\r\n      null,\r\n      "
                          "\"é\"\r\n    ]\r\n  },\r\n  \"빈\": {},\r\n  \"z\": true\r\n}");
  EXPECT_EQ(settings::work_dir(), root / "새");

  // A backslash in a folder name is written as two.
  settings::set_work_dir((root / "a\\b").string());
  EXPECT_EQ(config(), "{\r\n  \"a\": 1,\r\n  \"work_dir\": \"" + root.string() +
                          "/a\\\\b\",\r\n  \"중첩\": {\r\n    \"x\": [\r\n      1,\r\n      2.5,\r\n      null,\r\n      "
                          "\"é\"\r\n    ]\r\n  },\r\n  \"빈\": {},\r\n  \"z\": true\r\n}");

  for (const std::string& junk : {std::string("[1, 2]"), std::string("not json"),
                                  std::string("\xEF\xBB\xBF{\"a\": 1}"), std::string("{\"a\": \"\xff\"}")}) {
    write_config(junk);
    settings::set_work_dir((root / "새").string());
    EXPECT_EQ(config(), "{\r\n  \"work_dir\": \"" + (root / "새").string() + "\"\r\n}") << junk;
  }
}

TEST_F(Settings, SetWorkDirStoresNothingOnARefusalAndPassesFileErrors) {
  EXPECT_THROW(settings::set_work_dir("/"), zl::ValueError);
  EXPECT_FALSE(fs::exists(settings::CONFIG));
  write_config("{\"keep\": 1}");
  EXPECT_THROW(settings::set_work_dir("상대"), zl::ValueError);
  EXPECT_EQ(config(), "{\"keep\": 1}");
  // A settings "file" that cannot be read is an operating-system error.
  fs::remove(settings::CONFIG);
  fs::create_directories(settings::CONFIG);
  EXPECT_THROW(settings::set_work_dir((root / "x").string()), zl::OSError);
}

}  // namespace

// Claude Desktop and shell services, and the stand-ins they start on Linux
// (taskkill, explorer.exe, the shortcut script of the PowerShell stand-in).
#include <signal.h>
#include <sys/stat.h>

#include "common.h"
#include "lib/base/errors.h"
#include "lib/base/process.h"
#include "zelbrin/osdeps.h"

namespace {

using namespace dtest;

const std::string SHORTCUT_SCRIPT =
    "$w=New-Object -ComObject WScript.Shell;foreach($d in @([Environment]::GetFolderPath('Desktop'),"
    "[Environment]::GetFolderPath('Programs'))){$s=$w.CreateShortcut((Join-Path $d ($env:ZLBR_SC_NAME+'.lnk')));"
    "$s.TargetPath=$env:ZLBR_SC_TARGET;$s.WorkingDirectory=(Split-Path $env:ZLBR_SC_TARGET);$s.Save()}";
const std::string STORE_START = "shell:AppsFolder\\Claude_pzs8sxrjxfjjc!Claude";

class Services : public Home {
 protected:
  void SetUp() override {
    Home::SetUp();
    osdeps::POWERSHELL = DIST + "/standins/powershell";
    osdeps::TASKKILL = (bin / "taskkill").string();
    osdeps::EXPLORER = (bin / "explorer.exe").string();
  }
  void TearDown() override {
    osdeps::TASKKILL = "taskkill";
    osdeps::EXPLORER = "explorer.exe";
    Home::TearDown();
  }
};

TEST_F(Services, ConfigurationFoldersAndTheInstalledTest) {
  using V = std::vector<fs::path>;
  EXPECT_EQ(osdeps::claude_config_dirs(), (V{store_cfg(), classic_cfg()}));
  struct Row {
    const char* what;
    fs::path make;
    bool installed;
  } rows[] = {
      {"nothing", {}, false},
      {"only the classic configuration folder", classic_cfg(), true},
      {"only the Store configuration folder", store_cfg(), true},
      {"the Store package folder", local / "Packages" / "Claude_pzs8sxrjxfjjc", true},
      {"the classic install folder", local / "AnthropicClaude", true},
      {"a file where a folder should be", local / "AnthropicClaude-file", false},
  };
  for (const Row& r : rows) {
    fs::remove_all(local);
    fs::remove_all(roaming);
    fs::create_directories(local);
    if (!r.make.empty()) {
      if (r.make.filename() == "AnthropicClaude-file")
        write(local / "AnthropicClaude", "not a folder");
      else
        fs::create_directories(r.make);
    }
    EXPECT_EQ(osdeps::claude_installed(), r.installed) << r.what;
  }
  // Without the Windows variables, the XDG folders stand in, never a
  // folder relative to the current one.
  unset("LOCALAPPDATA");
  unset("APPDATA");
  EXPECT_EQ(osdeps::claude_config_dirs(),
            (V{home / ".local" / "share" / "Packages" / "Claude_pzs8sxrjxfjjc" / "LocalCache" / "Roaming" / "Claude",
               home / ".config" / "Claude"}));
  EXPECT_EQ(osdeps::claude_classic_exe(), home / ".local" / "share" / "AnthropicClaude" / "claude.exe");
}

TEST_F(Services, ArgumentVectors) {
  using V = std::vector<std::string>;
  EXPECT_EQ(osdeps::taskkill_cmd(), (V{osdeps::TASKKILL, "/IM", "claude.exe", "/F", "/T"}));
  EXPECT_EQ(osdeps::shortcut_cmd(), (V{osdeps::POWERSHELL, "-NoProfile", "-NonInteractive", "-Command", SHORTCUT_SCRIPT}));
  EXPECT_EQ(osdeps::claude_start_cmd(), (V{osdeps::EXPLORER, STORE_START}));
  write(osdeps::claude_classic_exe(), "");
  EXPECT_EQ(osdeps::claude_start_cmd(), (V{osdeps::claude_classic_exe().string()}));
}

TEST_F(Services, RestartClosesWaitsAndStartsTheRightEdition) {
  using V = std::vector<std::vector<std::string>>;
  fake("taskkill", 128);  // nothing was running: no failure
  fake("explorer.exe");
  // Both editions: the classic one is started, with no arguments.
  fs::path classic = fake("claude.exe", 0, osdeps::claude_classic_exe());
  fs::create_directories(local / "Packages" / "Claude_pzs8sxrjxfjjc");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(osdeps::restart_claude());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1950));
  EXPECT_EQ(calls("taskkill"), (V{{"/IM", "claude.exe", "/F", "/T"}}));
  EXPECT_EQ(await_calls("claude.exe"), (V{{}}));
  EXPECT_EQ(calls("explorer.exe"), V{});

  // Only the Store edition (or neither): explorer.exe gets the start request.
  fs::remove(classic);
  EXPECT_TRUE(osdeps::restart_claude());
  EXPECT_EQ(await_calls("explorer.exe"), (V{{STORE_START}}));

  // explorer.exe cannot be started: false.
  fs::remove(bin / "explorer.exe");
  EXPECT_FALSE(osdeps::restart_claude());
  EXPECT_EQ(calls("taskkill").size(), 3u);

  // taskkill cannot be started: the error reaches the caller, nothing starts.
  fs::remove(bin / "taskkill");
  fake("explorer.exe");
  EXPECT_THROW(osdeps::restart_claude(), zl::OSError);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls("explorer.exe").size(), 1u);
}

TEST_F(Services, OpenFolderHandsThePathToTheDesktop) {
  fake("xdg-open");
  fs::path dir = root / "결과 폴더";
  EXPECT_THROW(osdeps::open_folder(dir.string()), zl::OSError);
  fs::create_directories(dir);
  osdeps::open_folder(dir.string());
  using V = std::vector<std::vector<std::string>>;
  EXPECT_EQ(await_calls("xdg-open"), (V{{dir.string()}}));
}

TEST_F(Services, ShortcutsAreDesktopEntriesReplacedOnTheSecondRun) {
  fs::path target = root / "A \"B\" $C `D` 100% \\E" / "Vastelo";
  osdeps::make_shortcut(target.string(), "누리결 설치 창");
  fs::path desk = home / "Desktop" / "누리결 설치 창.desktop";
  fs::path menu = home / ".local" / "share" / "applications" / "누리결 설치 창.desktop";
  const std::string quoted = "\"" + root.string() + "/A \\\\\"B\\\\\" \\\\$C \\\\`D\\\\` 100%% \\\\\\\\E/Vastelo\"";
  const std::string entry = "[Desktop Entry]\nType=Application\nName=누리결 설치 창\nExec=" + quoted +
                            "\nPath=" + root.string() + "/A \"B\" $C `D` 100% \\\\E\nTerminal=false\n";
  EXPECT_EQ(read(desk), entry);
  EXPECT_EQ(read(menu), entry);
  EXPECT_EQ(fs::status(desk).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  osdeps::make_shortcut((root / "new" / "Vastelo").string(), "누리결 설치 창");
  EXPECT_NE(read(desk).find("Exec=\"" + (root / "new" / "Vastelo").string() + "\"\n"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(desk.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(menu.parent_path()), fs::directory_iterator()), 1);

  // A name no file may carry: nothing is made and nothing is reported.
  EXPECT_NO_THROW(osdeps::make_shortcut(target.string(), "a/b"));
  EXPECT_EQ(std::distance(fs::directory_iterator(desk.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Services, ShortcutOnTheDesktopThatUserDirsNames) {
  write(home / ".config" / "user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/바탕 화면\"\n");
  osdeps::make_shortcut("/opt/x/Vastelo", "이름");
  EXPECT_TRUE(fs::exists(home / "바탕 화면" / "이름.desktop"));
  EXPECT_FALSE(fs::exists(home / "Desktop"));
}

TEST_F(Services, MissingPowerShellIsAnOSError) {
  osdeps::POWERSHELL = (root / "no-powershell").string();
  EXPECT_THROW(osdeps::make_shortcut("/x/Vastelo", "n"), zl::OSError);
}

// ---- the stand-ins -------------------------------------------------------

bool alive(const std::string& pid) {
  // A process that ended but is not reaped yet counts as gone.
  std::string stat;
  try {
    stat = zl::fs::read_file("/proc/" + pid + "/stat");
  } catch (const zl::OSError&) {
    return false;
  }
  return stat.find(") Z ") == std::string::npos;
}

TEST_F(Services, TaskkillStandInEndsTheImageWithItsChildren) {
  // An image name no other process has: a copy of sh under that name.
  std::string image = "zlk" + std::to_string(::getpid() % 100000) + ".exe";
  fs::copy_file("/bin/sh", bin / image);
  ::chmod((bin / image).c_str(), 0755);
  fs::path pids = root / "pids";
  zl::proc::start_detached({(bin / image).string(), "-c",
                            "sleep 60 & echo $$ $! > '" + pids.string() + ".tmp'; mv '" + pids.string() + ".tmp' '" +
                                pids.string() + "'; wait"});
  for (int i = 0; i < 250 && !fs::exists(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto ids = zl::text::split_ws(read(pids));
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_TRUE(alive(ids[0]) && alive(ids[1]));

  const std::string taskkill = DIST + "/standins/taskkill";
  // Image names compare without regard to letter case.
  auto r = zl::proc::run({taskkill, "/im", "ZLK" + image.substr(3), "/F", "/T"}, {.timeout_s = 30});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SUCCESS: The process with PID " + ids[0] + " has been terminated."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SUCCESS: The process with PID " + ids[1] + " (child process of PID " + ids[0] + ")"),
            std::string::npos)
      << r.out;
  for (int i = 0; i < 100 && (alive(ids[0]) || alive(ids[1])); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(alive(ids[0]));
  EXPECT_FALSE(alive(ids[1]));

  r = zl::proc::run({taskkill, "/IM", image, "/F", "/T"}, {.timeout_s = 30});
  EXPECT_EQ(r.status, 128);
  EXPECT_EQ(r.err, "ERROR: The process \"" + image + "\" not found.\n");
  EXPECT_EQ(zl::proc::run({taskkill, "/PID", "1"}, {.timeout_s = 30}).status, 1);
}

TEST_F(Services, TaskkillStandInLeavesOtherUsersAlone) {
  if (::getuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to start another user's process";
  // A shell of user "nobody" that names itself like our image.
  const std::string image = "zlu" + std::to_string(::getpid() % 100000) + ".exe";
  zl::proc::start_detached({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                            "printf %s " + image + " > /proc/$$/comm; sleep 60; :"});
  std::string pid;
  for (int i = 0; i < 250 && pid.empty(); ++i) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string comm;
      try {
        comm = zl::fs::read_file(e.path() / "comm");
      } catch (const std::exception&) {
        continue;
      }
      if (comm == image + "\n") pid = e.path().filename().string();
    }
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(pid.empty());
  auto r = zl::proc::run({DIST + "/standins/taskkill", "/IM", image, "/F", "/T"}, {.timeout_s = 30});
  EXPECT_EQ(r.status, 128) << r.out << r.err;
  EXPECT_TRUE(alive(pid));
  ::kill(std::stoi(pid), SIGKILL);
}

TEST_F(Services, ExplorerStandInStartsTheAppOrOpensThePath) {
  fake("claude-desktop");
  fake("xdg-open");
  const std::string explorer = DIST + "/standins/explorer";
  using V = std::vector<std::vector<std::string>>;
  EXPECT_EQ(zl::proc::run({explorer, STORE_START}, {.timeout_s = 30}).status, 0);
  EXPECT_EQ(calls("claude-desktop"), (V{{}}));
  EXPECT_EQ(zl::proc::run({explorer, root.string()}, {.timeout_s = 30}).status, 0);
  EXPECT_EQ(calls("xdg-open"), (V{{root.string()}}));
  EXPECT_EQ(zl::proc::run({explorer, "shell:AppsFolder\\Other!App"}, {.timeout_s = 30}).status, 1);
}

}  // namespace

// The per-user install: which program is copied where, with what, and the
// shortcuts made through the PowerShell stand-in.
#include <fcntl.h>
#include <sys/stat.h>

#include "common.h"
#include "lib/base/errors.h"
#include "zelbrin/desktop.h"
#include "zelbrin/osdeps.h"

namespace {

using namespace dtest;

class Install : public Home {
 protected:
  // Home::SetUp goes first so that the temporary folder variables are set by the time
  // desktop::init runs.
  void SetUp() override {
    Home::SetUp();
    desktop::init();
    osdeps::POWERSHELL = DIST + "/standins/powershell";
    // A space and Hangul in the source path make the copy and its results cope with both.
    dl = root / "내려받기" / "Vastelo 1.2";
    // Lies outside the shipped folder, so a copied link that still pointed here would differ from
    // a real copy of the runtime.
    outside = root / "elsewhere" / "node-bin";
  }
  // A shipped program folder named `exe` in `dir`.
  fs::path ship(const fs::path& dir, const std::string& exe = "Vastelo") {
    write(dir / exe, "program");
    ::chmod((dir / exe).c_str(), 0755);
    write(dir / "bridge" / "bridge.mjs", "bridge");
    write(dir / "bridge" / "lib" / "zip.mjs", "zip");
    write(outside, "node runtime");
    // create_symlink does not make parent folders, and it throws if the link exists, so `ship` can
    // be called once per folder.
    fs::create_directories(dir / "node");
    fs::create_symlink(outside, dir / "node" / "node");
    return dir / exe;
  }
  fs::path desktop_file() const { return home / "Desktop" / "누리결 설치 창.desktop"; }
  fs::path menu_file() const { return home / ".local" / "share" / "applications" / "누리결 설치 창.desktop"; }

  fs::path dl;
  fs::path outside;
};

TEST_F(Install, CopiesTheWholeFolderMakesShortcutsAndReturnsTheCopy) {
  fs::path exe = ship(dl);
  // utimensat takes the access time first, then the modification time. The two differ so that a
  // swap or a lost value shows up in the checks on `st`.
  struct timespec old[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dl / "bridge" / "bridge.mjs").c_str(), old, 0), 0);
  // Files of an earlier install: replaced when the source has them, kept otherwise.
  write(desktop::HOME_DIR / "bridge" / "bridge.mjs", "older bridge");
  // Has no counterpart in the source, so it shows that installing merges into the folder and does
  // not clear it first.
  write(desktop::HOME_DIR / "extra.txt", "stays");

  fs::path got = desktop::install_home(exe);
  fs::path h = desktop::HOME_DIR;
  struct stat st {};  // before anything reads the copy
  // Reading a file can move its access time, so the times are taken before the content checks
  // below.
  ASSERT_EQ(::stat((h / "bridge" / "bridge.mjs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(got, h / "Vastelo");
  EXPECT_EQ(read(h / "Vastelo"), "program");
  EXPECT_EQ(fs::status(h / "Vastelo").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(read(h / "bridge" / "bridge.mjs"), "bridge");
  EXPECT_EQ(read(h / "bridge" / "lib" / "zip.mjs"), "zip");
  EXPECT_EQ(read(h / "extra.txt"), "stays");
  // A link is copied as the file it points to.
  EXPECT_FALSE(fs::is_symlink(h / "node" / "node"));
  EXPECT_EQ(read(h / "node" / "node"), "node runtime");
  // No temporary file is left behind.
  for (const auto& e : fs::recursive_directory_iterator(h))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();

  // Exec is quoted while Path is not, and both shortcut files must hold exactly this text.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=누리결 설치 창\nExec=\"" + got.string() +
                            "\"\nPath=" + h.string() + "\nTerminal=false\n";
  EXPECT_EQ(read(desktop_file()), entry);
  EXPECT_EQ(read(menu_file()), entry);
  // The program finds each of them where it was made, and tells one gone
  // from the other.
  EXPECT_EQ(osdeps::shortcuts_made("누리결 설치 창"), (osdeps::Shortcuts{true, true}));
  EXPECT_EQ(osdeps::shortcuts_made("다른 이름"), (osdeps::Shortcuts{false, false}));
  // The first flag stands for the desktop file and the second for the menu file. Each is removed
  // in turn, with the menu file put back in between, so that one missing file cannot hide behind
  // the other.
  fs::remove(menu_file());
  EXPECT_EQ(osdeps::shortcuts_made("누리결 설치 창"), (osdeps::Shortcuts{true, false}));
  write(menu_file(), entry);
  fs::remove(desktop_file());
  EXPECT_EQ(osdeps::shortcuts_made("누리결 설치 창"), (osdeps::Shortcuts{false, true}));
}

TEST_F(Install, OnlyTheShippedNameInAnyCaseIsInstalled) {
  struct Row {
    std::string name;
    bool installs;
  } rows[] = {{"Vastelo", true},        {"VASTELO.EXE", true},  {"vastelo.exe", true},
              {"Vastelo (1).exe", false}, {"Vastelo.exe.bak", false}, {"test_desktop", false}};
  // The whole name has to match, ignoring case: "VASTELO.EXE" installs, while "Vastelo (1).exe"
  // and "Vastelo.exe.bak" do not.
  for (const Row& r : rows) {
    // Without this, a copy from an earlier row would make the check that nothing was installed
    // fail.
    fs::remove_all(desktop::HOME_DIR);
    fs::path dir = root / ("from-" + r.name);
    fs::path exe = ship(dir, r.name);
    fs::path got = desktop::install_home(exe);
    if (r.installs) {
      // The copy keeps the spelling of the source name.
      EXPECT_EQ(got, desktop::HOME_DIR / r.name) << r.name;
      EXPECT_TRUE(fs::exists(desktop::HOME_DIR / "bridge" / "bridge.mjs")) << r.name;
    } else {
      // A program that is not installed gets its own path back, so the caller can use the result
      // either way.
      EXPECT_EQ(got, exe) << r.name;
      EXPECT_FALSE(fs::exists(desktop::HOME_DIR)) << r.name;
    }
  }
}

TEST_F(Install, RunningFromTheInstallFolderCopiesNothing) {
  fs::path exe = ship(desktop::HOME_DIR);
  fs::path got = desktop::install_home(exe);
  EXPECT_EQ(got, exe);
  EXPECT_FALSE(fs::exists(desktop_file()));
  // A relative path and a link to the program resolve to the same answer.
  fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process, so it is put back right after the call,
  // before any expectation.
  fs::current_path(desktop::HOME_DIR.parent_path());
  fs::path rel = desktop::install_home("Belvoro-Vastelo/./Vastelo");
  fs::current_path(cwd);
  EXPECT_EQ(rel, exe);
  fs::create_symlink(exe, root / "link-to-program");
  EXPECT_EQ(desktop::install_home(root / "link-to-program"), exe);
  EXPECT_FALSE(fs::exists(desktop_file()));
}

TEST_F(Install, AFailedFileDoesNotStopTheOthersAndIsNamed) {
  fs::path exe = ship(dl);
  // The target does not exist, so this one entry cannot be copied while the rest can.
  fs::create_symlink(root / "gone", dl / "dangling");
  try {
    desktop::install_home(exe);
    // Reached when install_home returns normally, which would mean the failed file went
    // unreported.
    FAIL() << "no error";
  } catch (const zl::OSError& e) {
    std::string m = e.what();
    // The message must name both the source and the destination of the failed file.
    EXPECT_NE(m.find((dl / "dangling").string()), std::string::npos) << m;
    EXPECT_NE(m.find((desktop::HOME_DIR / "dangling").string()), std::string::npos) << m;
  }
  EXPECT_EQ(read(desktop::HOME_DIR / "Vastelo"), "program");
  EXPECT_EQ(read(desktop::HOME_DIR / "bridge" / "lib" / "zip.mjs"), "zip");
  EXPECT_FALSE(fs::exists(desktop_file()));  // the copy failed before the shortcuts
}

TEST_F(Install, AnInstallFolderInsideTheProgramFolderIsNotCopiedIntoItself) {
  // The program lies in LOCALAPPDATA itself, so HOME_DIR is below it.
  fs::path exe = ship(local);
  fs::path got = desktop::install_home(exe);
  EXPECT_EQ(got, desktop::HOME_DIR / "Vastelo");
  EXPECT_EQ(read(got), "program");
  // A copy that walked into its own destination would leave this nested folder.
  EXPECT_FALSE(fs::exists(desktop::HOME_DIR / "Programs" / "Belvoro-Vastelo"));
}

TEST_F(Install, ALinkBackUpTheTreeIsNotFollowedForEver) {
  fs::path exe = ship(dl);
  // The link leads back to the top of the source, so following it would find `bridge` again under
  // `loop`, and another `loop` inside that.
  fs::create_directory_symlink(dl, dl / "bridge" / "loop");
  desktop::install_home(exe);
  EXPECT_EQ(read(desktop::HOME_DIR / "bridge" / "bridge.mjs"), "bridge");
  EXPECT_FALSE(fs::exists(desktop::HOME_DIR / "bridge" / "loop" / "bridge"));
}

TEST_F(Install, MissingParts) {
  fs::path dir = root / "app";
  fs::create_directories(dir);
  using V = std::vector<std::string>;
  // The result lists `bridge` before `node`, and the comparison depends on that order.
  EXPECT_EQ(desktop::missing_parts(dir), (V{"bridge", "node"}));
  write(dir / "node", "a file counts");
  EXPECT_EQ(desktop::missing_parts(dir), (V{"bridge"}));
  fs::create_directory_symlink(root / "nowhere", dir / "bridge");  // dangling: missing
  EXPECT_EQ(desktop::missing_parts(dir), (V{"bridge"}));
  // Removes the link itself, since a folder cannot be created while a dangling link holds the
  // name.
  fs::remove(dir / "bridge");
  fs::create_directories(dir / "bridge");
  EXPECT_EQ(desktop::missing_parts(dir), V{});
}

}  // namespace

// The protected key file through the PowerShell stand-in, with a private X
// display for the clipboard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/xdisplay.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/osdeps.h"

namespace {

namespace stdfs = std::filesystem;

// Each test saves and reads a key through osdeps with a test PowerShell, inside its sandbox home.
// One X display serves the whole suite, so clipboard text outlives a test, and each test puts in
// its own text before it saves.
class SecretTest : public zltest::Sandbox {
 protected:
  static inline zltest::XDisplay* display = nullptr;
  std::string file;

  static void SetUpTestSuite() { display = new zltest::XDisplay(); }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  SecretTest() : Sandbox("zl-secret-") {}

  void SetUp() override {
    Sandbox::SetUp();
    // Skipping in SetUp also skips the test body, so without a private display no test writes to
    // the clipboard of the user's session.
    if (display->name().empty()) GTEST_SKIP() << "no Xvfb for a private clipboard";
    set("DISPLAY", display->name());
    set("XDG_DATA_HOME", (home / "data").string());
    // Set again for each test because one of them swaps in another program.
    osdeps::POWERSHELL = std::string(ZL_DIST_DIR) + "/standins/powershell";
    file = (home / ".secrets" / "law-oc.dpapi").string();
  }

  // Sets the clipboard and waits until xclip's background copy serves it.
  void clip(const std::string& text) {
    zl::proc::Options o;
    o.input = text;
    o.timeout_s = 10;
    zl::proc::run({"xclip", "-selection", "clipboard", "-i"}, o);
    // At most 100 pauses of 20 ms, about 2 s plus the reads themselves; after that the test goes
    // on with whatever the clipboard holds.
    for (int i = 0; i < 100 && clip() != text; ++i) usleep(20000);
  }
  std::string clip() {
    zl::proc::Options o;
    o.timeout_s = 10;
    return zl::proc::run({"xclip", "-selection", "clipboard", "-o"}, o).out;
  }
  osdeps::SaveResult save() { return osdeps::save_secret_from_clipboard(file, "law-api-oc"); }
};

}  // namespace

TEST_F(SecretTest, StoresProtectedReadsBackAndBlanksTheClipboard) {
  EXPECT_FALSE(osdeps::has_secret(file, "law-api-oc"));
  // Blanks and the line end are trimmed off, and the two characters left are enough for a key.
  clip("  Ab\n");
  EXPECT_EQ(save(), osdeps::SaveResult::Stored);
  // The key is replaced by a single blank, not by an empty clipboard.
  EXPECT_EQ(clip(), " ");
  EXPECT_TRUE(osdeps::has_secret(file, "law-api-oc"));
  EXPECT_EQ(osdeps::read_secret(file, "law-api-oc"), "Ab");

  clip("SECRET-KEY-123\t");
  EXPECT_EQ(save(), osdeps::SaveResult::Stored);
  EXPECT_EQ(osdeps::read_secret(file, "law-api-oc"), "SECRET-KEY-123");
  std::string stored = zl::fs::read_file(file);
  // The key must not appear in the file as plain text.
  EXPECT_EQ(stored.find("SECRET"), std::string::npos);
  EXPECT_EQ(stored.back(), '\n');

  // The master key is the user's alone.
  struct stat st {};
  ASSERT_EQ(stat((home / "data" / "zelbrin" / "law-oc.master").c_str(), &st), 0);
  // 077 covers the rights of group and others; none of those bits may be set.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SecretTest, TooLittleTextLeavesEverythingAsItWas) {
  // One character is left after trimming, too short for a key, so no file appears and the user's
  // text stays, blanks included.
  clip(" a ");
  EXPECT_EQ(save(), osdeps::SaveResult::Empty);
  EXPECT_FALSE(zl::fs::lexists(file));
  EXPECT_EQ(clip(), " a ");
  clip("");
  EXPECT_EQ(save(), osdeps::SaveResult::Empty);
}

TEST_F(SecretTest, ForeignOrDamagedFilesDoNotRead) {
  clip("KEY-OF-USER-A");
  ASSERT_EQ(save(), osdeps::SaveResult::Stored);
  // Another user: another master key.
  set("XDG_DATA_HOME", (home / "other").string());
  // has_secret does not try to decrypt: it says yes here although the read below throws, so a yes
  // does not promise a readable key.
  EXPECT_TRUE(osdeps::has_secret(file, "law-api-oc"));
  EXPECT_THROW(osdeps::read_secret(file, "law-api-oc"), zl::ProcessError);
  set("XDG_DATA_HOME", (home / "data").string());
  // The right master key is back in place, so this failure comes from the file's content alone.
  zl::fs::write_file(file, "00ff\n");
  EXPECT_THROW(osdeps::read_secret(file, "law-api-oc"), zl::ProcessError);
  EXPECT_THROW(osdeps::read_secret((home / "missing").string(), "law-api-oc"),
               zl::ProcessError);
  // A folder at the path counts as stored.
  stdfs::create_directories(home / "dir");
  EXPECT_TRUE(osdeps::has_secret((home / "dir").string(), "law-api-oc"));

  // A master key that others may read is refused.
  chmod((home / "data" / "zelbrin" / "law-oc.master").c_str(), 0644);
  // The first save blanked the clipboard; without new text this one would end as Empty and not as
  // Failed.
  clip("KEY-OF-USER-A");
  EXPECT_EQ(save(), osdeps::SaveResult::Failed);
}

// A PowerShell that ends well having done nothing (as wine's does) has
// stored nothing, also where a key was stored before.
TEST_F(SecretTest, APowerShellThatDoesNothingStoresNothing) {
  const std::string real = osdeps::POWERSHELL;
  const stdfs::path idle = home / "idle-powershell";
  zl::fs::write_file(idle, "#!/bin/sh\nexit 0\n");
  ::chmod(idle.c_str(), 0755);
  clip("FIRST-KEY");
  osdeps::POWERSHELL = idle.string();
  // Exit status 0 is not enough for Stored: the program has to have left a file.
  EXPECT_EQ(save(), osdeps::SaveResult::Failed);
  EXPECT_FALSE(zl::fs::lexists(file));

  osdeps::POWERSHELL = real;
  ASSERT_EQ(save(), osdeps::SaveResult::Stored);
  clip("SECOND-KEY");
  osdeps::POWERSHELL = idle.string();
  // Now a file does exist, from the first save, so its presence alone cannot count as success
  // either.
  EXPECT_EQ(save(), osdeps::SaveResult::Failed);
  osdeps::POWERSHELL = real;
  EXPECT_EQ(osdeps::read_secret(file, "law-api-oc"), "FIRST-KEY");
}

TEST_F(SecretTest, LawApiReadsTheStoredKeyOnce) {
  clip("MY-OWN-KEY");
  ASSERT_EQ(save(), osdeps::SaveResult::Stored);
  lawapi::OC_FILE = file;
  lawapi::_reset_oc();
  EXPECT_TRUE(lawapi::_has_own_key());
  EXPECT_EQ(lawapi::_get_oc(), "MY-OWN-KEY");
  // With the file gone, the key can only come from memory.
  stdfs::remove(file);
  EXPECT_EQ(lawapi::_get_oc(), "MY-OWN-KEY");
  // Key and failure are kept per process, so the key is dropped for whatever runs next.
  lawapi::_reset_oc();
}

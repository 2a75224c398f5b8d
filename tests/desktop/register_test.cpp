// Registration in Claude Desktop's configuration: exact bytes written, what
// is kept, the backups, and the refusals that leave a file as it was.
#include <fcntl.h>
#include <sys/stat.h>

#include "common.h"
#include "lib/base/errors.h"
#include "lib/base/json.h"
#include "lib/base/regex.h"
#include "zelbrin/desktop.h"
#include "zelbrin/osdeps.h"

namespace {

using namespace dtest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string EXE = "C:\\Users\\홍길동\\AppData\\Local\\Programs\\Belvoro-Vastelo\\Vastelo.exe";

// The file as written: CR LF between lines, none at the end.
std::string crlf(const std::string& s) { return zl::text::replace_all(s, "\n", "\r\n"); }

const std::string ENTRY_ONLY = crlf(R"({
  "mcpServers": {
    "belvoro-vastelo": {
      "command": "C:\\Users\\홍길동\\AppData\\Local\\Programs\\Belvoro-Vastelo\\Vastelo.exe",
      "args": [
        "--serve"
      ]
    }
  }
})");

class Register : public Home {
 protected:
  void SetUp() override {
    Home::SetUp();
    desktop::init();
  }
  // Registers; returns what went to standard output.
  std::string reg(const std::vector<std::string>& args = {"--serve"}) {
    CaptureStdout();
    try {
      desktop::register_server(EXE, args);
    } catch (...) {
      out_ = GetCapturedStdout();
      throw;
    }
    return GetCapturedStdout();
  }
  std::string out_;
};

TEST_F(Register, CandidatesAndHomeFolderFromTheEnvironment) {
  ASSERT_EQ(desktop::CANDIDATES.size(), 2u);
  EXPECT_EQ(desktop::CANDIDATES[0], store_cfg());
  EXPECT_EQ(desktop::CANDIDATES[1], classic_cfg());
  EXPECT_EQ(desktop::HOME_DIR, local / "Programs" / "Belvoro-Vastelo");
  unset("LOCALAPPDATA");
  desktop::init();
  EXPECT_EQ(desktop::HOME_DIR, home / "Programs" / "Belvoro-Vastelo");
}

TEST_F(Register, NoConfigurationFolderWritesNothing) {
  try {
    reg();
    FAIL() << "no refusal";
  } catch (const zl::Stop& e) {
    EXPECT_EQ(std::string(e.what()), NO_FOLDER);
  }
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(fs::exists(classic_cfg()));
  EXPECT_FALSE(fs::exists(store_cfg()));
  EXPECT_TRUE(fs::is_empty(roaming));
}

TEST_F(Register, FolderWithoutFileGetsOneHoldingOnlyTheEntry) {
  fs::create_directories(classic_cfg());
  std::string out = reg();
  fs::path cfg = classic_cfg() / "claude_desktop_config.json";
  EXPECT_EQ(read(cfg), ENTRY_ONLY);
  EXPECT_EQ(out, "등록 완료: " + cfg.string() + "\n" + RESTART_HINT + "\n");
  EXPECT_TRUE(backups(classic_cfg()).empty());
  // Nothing else is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(classic_cfg()), fs::directory_iterator()), 1);
}

TEST_F(Register, ExistingFilesKeepEverythingElse) {
  struct Row {
    const char* what;
    std::string before, after;
  } rows[] = {
      {"an empty file counts as an empty object", "", ENTRY_ONLY},
      {"the old entry goes, others keep order and values, non-ASCII stays itself",
       R"({"이름": "홍길동 \"따옴표\" \\ /", "n": [1, 2.5, -3e-7, 1e+20, true, false, null, {}, []],)"
       R"( "mcpServers": {"b": {"command": "x", "env": {"K": "값"}}, "zelbrin": {"command": "old"},)"
       R"( "a": {"args": []}}, "tail": {"x": {"y": {}}}})",
       crlf(R"({
  "이름": "홍길동 \"따옴표\" \\ /",
  "n": [
    1,
    2.5,
    -3e-07,
    1e+20,
    true,
    false,
    null,
    {},
    []
  ],
  "mcpServers": {
    "b": {
      "command": "x",
      "env": {
        "K": "값"
      }
    },
    "a": {
      "args": []
    },
    "belvoro-vastelo": {
      "command": "C:\\Users\\홍길동\\AppData\\Local\\Programs\\Belvoro-Vastelo\\Vastelo.exe",
      "args": [
        "--serve"
      ]
    }
  },
  "tail": {
    "x": {
      "y": {}
    }
  }
})")},
      {"our entry is replaced whole in its place",
       R"({"mcpServers": {"x": {}, "belvoro-vastelo": {"env": {"A": "1"}, "args": ["old"], "command": "old"}, "y": {}}})",
       crlf(R"({
  "mcpServers": {
    "x": {},
    "belvoro-vastelo": {
      "command": "C:\\Users\\홍길동\\AppData\\Local\\Programs\\Belvoro-Vastelo\\Vastelo.exe",
      "args": [
        "--serve"
      ]
    },
    "y": {}
  }
})")},
      {"mcpServers missing: added as the last member", R"({"globalShortcut": "Ctrl+Space", "z": 1})",
       crlf(R"({
  "globalShortcut": "Ctrl+Space",
  "z": 1,
  "mcpServers": {
    "belvoro-vastelo": {
      "command": "C:\\Users\\홍길동\\AppData\\Local\\Programs\\Belvoro-Vastelo\\Vastelo.exe",
      "args": [
        "--serve"
      ]
    }
  }
})")},
  };
  fs::create_directories(classic_cfg());
  fs::path cfg = classic_cfg() / "claude_desktop_config.json";
  // The configuration as a file, and as a relative link to one kept
  // elsewhere: the target is written, the link stays, the backup holds the
  // content.
  const fs::path kept = root / "dotfiles" / "claude.json";
  fs::create_directories(kept.parent_path());
  for (bool linked : {false, true}) {
    fs::remove(cfg);
    if (linked) fs::create_symlink(fs::relative(kept, classic_cfg()), cfg);
    const std::string how = linked ? " (through a link)" : "";
    for (const Row& r : rows) {
      for (const auto& b : backups(classic_cfg())) fs::remove(b);
      write(linked ? kept : cfg, r.before);
      std::string out = reg();
      EXPECT_EQ(read(cfg), r.after) << r.what << how;
      EXPECT_EQ(fs::is_symlink(cfg), linked) << r.what << how;
      auto bak = backups(classic_cfg());
      ASSERT_EQ(bak.size(), 1u) << r.what << how;
      EXPECT_FALSE(fs::is_symlink(bak[0])) << r.what << how;
      EXPECT_EQ(read(bak[0]), r.before) << r.what << how;
      EXPECT_EQ(out, "백업: " + bak[0].string() + "\n등록 완료: " + cfg.string() + "\n" + RESTART_HINT + "\n")
          << r.what << how;
    }
  }
}

TEST_F(Register, BackupIsNamedByLocalTimeAndKeepsTheFileTimes) {
  fs::create_directories(classic_cfg());
  fs::path cfg = classic_cfg() / "claude_desktop_config.json";
  write(cfg, "{}");
  struct timespec old[2] = {{1000000000, 0}, {1200000000, 0}};  // access, modification
  ASSERT_EQ(::utimensat(AT_FDCWD, cfg.c_str(), old, 0), 0);
  reg();
  auto bak = backups(classic_cfg());
  ASSERT_EQ(bak.size(), 1u);
  EXPECT_TRUE(zl::rx::Regex(R"(^claude_desktop_config\.json\.bak-\d{8}-\d{6}$)")
                  .match(bak[0].filename().string())
                  .has_value())
      << bak[0];
  struct stat st {};
  ASSERT_EQ(::stat(bak[0].c_str(), &st), 0);
  // Reading the file first updates its access time; the modification time
  // is the one it had.
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
}

TEST_F(Register, ArgumentsAreWrittenInOrder) {
  fs::create_directories(classic_cfg());
  reg({"--serve", "두 번째", ""});
  auto j = zl::json::parse(read(classic_cfg() / "claude_desktop_config.json"));
  EXPECT_EQ(j["mcpServers"]["belvoro-vastelo"]["args"], zl::json::Json::parse(R"(["--serve", "두 번째", ""])"));
}

TEST_F(Register, UnexpectedFormIsRefusedAfterTheBackup) {
  fs::create_directories(classic_cfg());
  fs::path cfg = classic_cfg() / "claude_desktop_config.json";
  for (std::string before : {"[]", "\"text\"", "3", "true", "null", R"({"mcpServers": null})",
                             R"({"mcpServers": []})", R"({"mcpServers": "x"})"}) {
    for (const auto& b : backups(classic_cfg())) fs::remove(b);
    write(cfg, before);
    try {
      reg();
      ADD_FAILURE() << before << ": no refusal";
    } catch (const zl::Stop& e) {
      EXPECT_EQ(std::string(e.what()), BAD_FORM) << before;
    }
    EXPECT_EQ(read(cfg), before);
    auto bak = backups(classic_cfg());
    ASSERT_EQ(bak.size(), 1u) << before;
    EXPECT_EQ(read(bak[0]), before);
    EXPECT_EQ(out_, "백업: " + bak[0].string() + "\n") << before;
  }
}

TEST_F(Register, TextThatIsNotJsonIsNeitherBackedUpNorTouched) {
  fs::create_directories(classic_cfg());
  fs::path cfg = classic_cfg() / "claude_desktop_config.json";
  // A lone UTF-16 half escaped is JSON that Claude reads, but no character
  // we could write back as it stands.
  for (std::string before : {std::string("{"), std::string("   "), std::string("\xEF\xBB\xBF{}"),
                             std::string("{\"a\": \"\xFF\"}"), std::string("{} {}"),
                             std::string(R"({"mcpServers": {"x": {"command": "a\ud800b"}}})"),
                             std::string(R"({"메모": "\udc00", "mcpServers": {}})")}) {
    write(cfg, before);
    EXPECT_THROW(reg(), zl::ValueError) << before;
    EXPECT_EQ(read(cfg), before);
    EXPECT_TRUE(backups(classic_cfg()).empty()) << before;
    EXPECT_EQ(out_, "");
  }
}

TEST_F(Register, BothEditionsStoreFirstAndAFailureStopsTheRest) {
  fs::create_directories(store_cfg());
  fs::create_directories(classic_cfg());
  write(classic_cfg() / "claude_desktop_config.json", "{}");
  std::string out = reg();
  auto bak = backups(classic_cfg());
  ASSERT_EQ(bak.size(), 1u);
  EXPECT_EQ(out, "등록 완료: " + (store_cfg() / "claude_desktop_config.json").string() + "\n백업: " + bak[0].string() +
                     "\n등록 완료: " + (classic_cfg() / "claude_desktop_config.json").string() + "\n" + RESTART_HINT +
                     "\n");
  EXPECT_EQ(read(store_cfg() / "claude_desktop_config.json"), ENTRY_ONLY);
  EXPECT_EQ(read(classic_cfg() / "claude_desktop_config.json"), ENTRY_ONLY);

  // A broken second file: the first stays registered, no closing reminder.
  fs::remove(store_cfg() / "claude_desktop_config.json");
  write(classic_cfg() / "claude_desktop_config.json", "{,}");
  EXPECT_THROW(reg(), zl::ValueError);
  EXPECT_EQ(read(store_cfg() / "claude_desktop_config.json"), ENTRY_ONLY);
  EXPECT_EQ(out_, "등록 완료: " + (store_cfg() / "claude_desktop_config.json").string() + "\n");
}

TEST_F(Register, AConfigurationFolderMadeAfterInitIsFound) {
  EXPECT_THROW(reg(), zl::Stop);
  fs::create_directories(store_cfg());
  EXPECT_NO_THROW(reg());
  EXPECT_EQ(read(store_cfg() / "claude_desktop_config.json"), ENTRY_ONLY);
}

}  // namespace

// A temporary home with its Windows and XDG folder variables, fake programs
// that log how they were started, and small file helpers.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/files.h"
#include "lib/base/text.h"
#include "tests/support/sandbox.h"

namespace dtest {

namespace fs = std::filesystem;

inline const std::string DIST = ZL_DIST_DIR;
inline const std::string NO_FOLDER =
    "Claude 데스크톱 설정 폴더를 찾지 못했습니다. Claude 데스크톱을 설치하고 한 번 로그인한 뒤 다시 해 주세요.";
inline const std::string BAD_FORM =
    "Claude 데스크톱 설정 파일 형식이 예상과 달라 건드리지 않았습니다 (백업은 남겼습니다).";
inline const std::string RESTART_HINT = "Claude 데스크톱을 완전히 끄고(트레이 아이콘 → 종료) 다시 켜 주세요.";

class Home : public zltest::Sandbox {
 protected:
  Home() : Sandbox("zl-desktop-") {}

  void SetUp() override {
    Sandbox::SetUp();
    local = root / "local";
    roaming = root / "roaming";
    bin = root / "bin";
    for (const auto& d : {local, roaming, bin}) fs::create_directories(d);
    set("APPDATA", roaming.string());
    set("LOCALAPPDATA", local.string());
    set("XDG_CONFIG_HOME", (home / ".config").string());
    set("XDG_DATA_HOME", (home / ".local" / "share").string());
    const char* path = std::getenv("PATH");
    set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  fs::path store_cfg() const {
    return local / "Packages" / "Claude_pzs8sxrjxfjjc" / "LocalCache" / "Roaming" / "Claude";
  }
  fs::path classic_cfg() const { return roaming / "Claude"; }

  // A program `name` in `bin` (or at `at`) that logs its arguments, one per
  // line, then "--", to `name`.log in root; it ends with `status`.
  fs::path fake(const std::string& name, int status = 0, std::optional<fs::path> at = std::nullopt) {
    fs::path p = at.value_or(bin / name);
    fs::create_directories(p.parent_path());
    fs::path log = root / (fs::path(name).filename().string() + ".log");
    zl::fs::write_file(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log.string() +
                              "'\necho -- >> '" + log.string() + "'\nexit " + std::to_string(status) + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // The calls logged for `name`, each as its argument list.
  std::vector<std::vector<std::string>> calls(const std::string& name) const {
    std::vector<std::vector<std::string>> out;
    fs::path log = root / (name + ".log");
    if (!fs::exists(log)) return out;
    std::vector<std::string> cur;
    for (const auto& line : zl::text::splitlines(zl::fs::read_file(log))) {
      if (line == "--") {
        out.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(line);
      }
    }
    return out;
  }
  // Waits for a detached program's log (it runs on its own).
  std::vector<std::vector<std::string>> await_calls(const std::string& name, std::size_t n = 1) const {
    for (int i = 0; i < 250 && calls(name).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return calls(name);
  }

  fs::path local, roaming, bin;
};

inline std::string read(const fs::path& p) { return zl::fs::read_file(p); }
inline void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  zl::fs::write_file(p, s);
}
// The backups beside a configuration file.
inline std::vector<fs::path> backups(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".bak-") != std::string::npos) out.push_back(e.path());
  return out;
}

}  // namespace dtest

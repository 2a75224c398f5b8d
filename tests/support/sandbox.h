// Temporary homes for tests. `Sandbox`: a test in a temporary folder with a
// home of its own; every environment variable the program reads is cleared,
// HOME and APPDATA point into the folder, and whatever the test changes
// through set/unset is put back afterwards. `ProgramHome`: one home, work
// folder and forms folder for a whole test program.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/base/files.h"

namespace zltest {

class Sandbox : public ::testing::Test {
 protected:
  // `prefix` names the temporary folder (it tells whose folder is left over).
  explicit Sandbox(std::string prefix = "zl-test-") : prefix_(std::move(prefix)) {}

  void SetUp() override {
    tmp_.emplace(prefix_);
    root = zl::fs::resolve(tmp_->path());
    home = root / "home";
    std::filesystem::create_directories(home);
    for (const char* v : {"HOME", "APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZLBR_WORKDIR",
                          "ZLBR_FORMS_DIR", "ZLBR_BRIDGE", "ZLBR_NODE", "ZLBR_RELAY_URL", "WINDIR", "ProgramFiles",
                          "ProgramFiles(x86)", "ProgramData"})
      unset(v);
    set("HOME", home.string());
    set("APPDATA", (root / "appdata").string());
  }
  void TearDown() override {
    for (const auto& [k, v] : saved_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
    saved_.clear();
    tmp_.reset();
  }

  // Sets or clears a variable until the test ends.
  void set(const std::string& name, const std::string& value) {
    keep(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    keep(name);
    ::unsetenv(name.c_str());
  }

  std::filesystem::path root;
  std::filesystem::path home;

 private:
  // Notes a variable's value from before its first change.
  void keep(const std::string& name) {
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }

  std::string prefix_;
  std::optional<zl::fs::TempDir> tmp_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// For modules whose globals are computed once from the environment: made
// (home and work folder created, the variables pointing at them set) before
// the module starts, and kept until the program ends.
struct ProgramHome {
  explicit ProgramHome(std::string_view prefix) : top(prefix) {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("ZLBR_WORKDIR", work.c_str(), 1);
    ::setenv("ZLBR_FORMS_DIR", forms.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("APPDATA", (home / "AppData").c_str(), 1);
  }

  zl::fs::TempDir top;
  std::filesystem::path root = zl::fs::resolve(top.path());
  std::filesystem::path home = root / "home";
  std::filesystem::path work = root / "work";
  std::filesystem::path forms = root / "forms";  // not made
};

}  // namespace zltest

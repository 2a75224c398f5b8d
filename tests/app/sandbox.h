// A temporary home, settings folder and set of environment variables for
// one test; everything is put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "lib/base/files.h"

namespace apptest {

namespace fs = std::filesystem;

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.emplace("zl-app-");
    root = zl::fs::resolve(tmp_->path());
    home = root / "home";
    fs::create_directories(home);
    // Every variable the program reads, set or cleared for the test.
    for (const char* v : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "ZLBR_WORKDIR", "ZLBR_FORMS_DIR", "ZLBR_BRIDGE",
                          "ZLBR_NODE", "WINDIR", "ProgramFiles", "ProgramFiles(x86)", "ProgramData"}) {
      const char* old = std::getenv(v);
      saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
      ::unsetenv(v);
    }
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
    tmp_.reset();
  }
  static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  static void unset(const char* name) { ::unsetenv(name); }

  fs::path root;
  fs::path home;

 private:
  std::optional<zl::fs::TempDir> tmp_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace apptest

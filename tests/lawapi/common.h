// Shared fixture of the law-API tests: a fake law site reached through the
// testing aids, a temporary home for the key file and a key reader that
// needs no key file.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "tests/lawapi/fake_site.h"
#include "tests/lawapi/law_site.h"
#include "zelbrin/lawapi.h"

// The message of an error of kind E raised by f, or a note of what happened.
template <class E, class F>
std::string fails(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("(other error) ") + e.what();
  }
  return "(no error)";
}

class NetTest : public ::testing::Test {
 protected:
  fake::LawSite law;
  std::function<fake::Response(const fake::Request&)> handler;
  std::unique_ptr<fake::Site> site;
  std::unique_ptr<fake::Pointed> pointed;
  zl::fs::TempDir tmp{"zl-lawapi-"};

  void SetUp() override {
    handler = [this](const fake::Request& r) { return law.answer(r); };
    site = std::make_unique<fake::Site>([this](const fake::Request& r) { return handler(r); });
    pointed = std::make_unique<fake::Pointed>(*site);
    lawapi::OC_FILE = (tmp.path() / ".secrets" / "law-oc.dpapi").string();
    lawapi::_reset_oc();
    lawapi::_set_secret_reader([](const std::string&, const std::string&) {
      return std::string(fake::KEY);
    });
    unsetenv("ZLBR_RELAY_URL");
    unsetenv("ZLBR_RELAY_HEADER");
  }

  void TearDown() override {
    lawapi::_set_secret_reader(nullptr);
    lawapi::_reset_oc();
    pointed.reset();
    site.reset();
  }

  // A key file that exists (its content is the reader's business).
  void own_key() {
    std::filesystem::create_directories(std::filesystem::path(lawapi::OC_FILE).parent_path());
    zl::fs::write_file(lawapi::OC_FILE, "protected\n");
  }

  std::string url(const std::string& path) { return lawapi::BASE + path; }
};

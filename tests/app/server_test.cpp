// The server module's globals and the logging wrapper around every tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/regex.h"
#include "tests/support/sandbox.h"
#include "tests/support/stderr.h"
#include "zelbrin/app.h"
#include "zelbrin/forms.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/osdeps.h"
#include "zelbrin/tls.h"

namespace {

namespace fs = std::filesystem;
using fs::path;

// A fixture name of its own groups the tests of init() while they use the sandbox's root, home and
// set().
class Server : public zltest::Sandbox {};

// What fn writes to standard error, and the message of a ToolError it raised.
template <class F>
std::pair<std::string, std::string> stderr_of(F fn) {
  // Both results live outside the lambda. The ToolError is caught inside the capture, so the text
  // written before it is still returned; an error of another type is not caught here. When fn
  // raises nothing, error stays empty.
  std::string error;
  std::string text = zltest::stderr_of([&] {
    try {
      fn();
    } catch (const zl::ToolError& e) {
      error = e.what();
    }
  });
  return {text, error};
}

TEST_F(Server, GlobalsWithoutTheEnvironment) {
  set("ZLBR_WORKDIR", "");  // empty counts as unset
  // HOME through a link: WORK and the read roots are resolved.
  fs::create_directory_symlink(home, root / "link");
  set("HOME", (root / "link").string());
  // init() fills the globals from the environment, so the variables have to be set before it runs.
  mcp_server::init();
  path exe_dir = zl::fs::resolve(osdeps::exe_path().parent_path());
  EXPECT_EQ(mcp_server::ROOT, exe_dir);
  EXPECT_EQ(mcp_server::WORK, home / "Documents" / "한글작업");
  EXPECT_FALSE(fs::exists(mcp_server::WORK));  // loading creates nothing
  EXPECT_EQ(mcp_server::CACHE, mcp_server::WORK / ".변환");
  // Order counts in this vector: the work folder is first and the forms folder second, which the
  // next test reads as READ_ROOTS[1].
  EXPECT_EQ(mcp_server::READ_ROOTS,
            (std::vector<path>{home / "Documents" / "한글작업", exe_dir / "서식함", home / "Downloads", home / "Desktop",
                               home / "Documents", home / "OneDrive"}));
  EXPECT_EQ(mcp_server::EXTS, (std::set<std::string>{".hwp", ".hwpx"}));
  // This is 30 * 1024 * 1024 bytes.
  EXPECT_EQ(mcp_server::MAX_BYTES, 31457280);
  EXPECT_EQ(mcp_server::BRIDGE, (exe_dir / "bridge" / "bridge.mjs").string());
  EXPECT_EQ(mcp_server::NODE, "node");
  EXPECT_EQ(forms::CATALOG, exe_dir / "서식함" / "catalog.json");
  EXPECT_TRUE(tls::_done);
  // Unlike WORK, this path keeps the link just as HOME spells it.
  EXPECT_EQ(lawapi::OC_FILE, (root / "link" / ".secrets" / "law-oc.dpapi").string());
  EXPECT_EQ(lawapi::OC_MAC_SERVICE, "law-api-oc");
  ASSERT_EQ(lawapi::TARGETS.size(), 3u);
  EXPECT_EQ(lawapi::TARGETS[1].first, "행정규칙");
  EXPECT_EQ(lawapi::TARGETS[1].second.list_key, "admrulbyl");
  EXPECT_EQ(lawapi::find_target("자치법규")->root, "licBylSearch");
  EXPECT_EQ(lawapi::find_target("법률"), nullptr);

  std::vector<std::string> names;
  for (const auto& t : mcp_server::mcp->tools()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"hwp_read", "form_search", "form_get", "form_slots", "form_fill",
                                             "doc_create", "hwp_preview"}));
  EXPECT_EQ(mcp_server::TOOL_DOCS.size(), 7u);
  EXPECT_EQ(mcp_server::mcp->name, "벨보로 누리결");
  // Leading blanks and a mix of the two slashes still match. The last of these cases must fail
  // because its pair of backslashes follows /home/ instead of starting the text.
  EXPECT_TRUE(mcp_server::NET_PATH->match("  \\/server").has_value());
  EXPECT_TRUE(mcp_server::NET_PATH->match("\\\\?\\C:\\x").has_value());
  EXPECT_FALSE(mcp_server::NET_PATH->match("/home/\\\\x").has_value());
}

TEST_F(Server, GlobalsFromTheEnvironment) {
  set("ZLBR_WORKDIR", (root / "w" / ".." / "work").string());
  set("ZLBR_FORMS_DIR", (root / "forms").string());
  set("ZLBR_BRIDGE", "relative/bridge.mjs");  // used as given
  set("ZLBR_NODE", "/opt/node/bin/node");
  mcp_server::init();
  // The folder w was not created here, yet "w/../work" still comes out as plain work.
  EXPECT_EQ(mcp_server::WORK, root / "work");
  EXPECT_EQ(forms::ROOT, root / "forms");
  EXPECT_EQ(mcp_server::READ_ROOTS[1], root / "forms");
  EXPECT_EQ(mcp_server::BRIDGE, "relative/bridge.mjs");
  EXPECT_EQ(mcp_server::NODE, "/opt/node/bin/node");
}

std::string quick(long long ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return "ok";
}

TEST(ToolWrapper, WritesStartAndEndLines) {
  // Builds the argument-free callable that stderr_of expects. The inner lambdas copy ms and fail
  // because they run after call() has returned.
  auto call = [](long long ms, bool fail) {
    return [ms, fail] {
      mcp_server::_run("t_tool",
                       [ms, fail](const zl::mcp::Json&) -> zl::mcp::ToolValue {
                         if (fail) throw zl::ToolError("실패했습니다.");
                         return quick(ms);
                       },
                       zl::mcp::Json::object());
    };
  };
  // Used with fullmatch, so any further output on standard error, before, between or after the two
  // lines, fails the test.
  zl::rx::Regex lines(R"(\[zelbrin\] t_tool start\n\[zelbrin\] t_tool end (\d+\.\d)s\n)");
  auto [ok, none] = stderr_of(call(250, false));
  auto m = lines.fullmatch(ok);
  ASSERT_TRUE(m) << ok;
  // A sleep of 250 ms may print as 0.2 or 0.3, and longer on a busy machine, so only the lower
  // bound is checked.
  EXPECT_GE(std::stod(m->group(1)), 0.2);  // at least the quarter second, rounded
  EXPECT_EQ(none, "");
  // A failing tool still writes its end line, and its error goes on unchanged.
  auto [failed, error] = stderr_of(call(0, true));
  EXPECT_TRUE(lines.fullmatch(failed)) << failed;
  EXPECT_EQ(error, "실패했습니다.");
}

// 2.43 gives 2.4 but 2.46 gives 2.5, so cutting off the digits would fail. Whole seconds keep
// their ".0", which the end-line pattern above requires.
TEST(ToolWrapper, SecondsToTheNearestTenth) {
  EXPECT_EQ(mcp_server::_elapsed(0.0), "0.0");
  EXPECT_EQ(mcp_server::_elapsed(0.04), "0.0");
  EXPECT_EQ(mcp_server::_elapsed(0.049), "0.0");
  EXPECT_EQ(mcp_server::_elapsed(0.06), "0.1");
  EXPECT_EQ(mcp_server::_elapsed(2.43), "2.4");
  EXPECT_EQ(mcp_server::_elapsed(2.46), "2.5");
  EXPECT_EQ(mcp_server::_elapsed(125.0), "125.0");
}

// The flag is global and init() in an earlier test may have set it already, so the test checks
// that it is true after each call, not that it starts false.
TEST(Tls, RunsOnce) {
  tls::use_system_certs();
  EXPECT_TRUE(tls::_done);
  tls::use_system_certs();
  EXPECT_TRUE(tls::_done);
}

// ---- the environment defaults -------------------------------------------------

class EnvDefaults : public zltest::Sandbox {};

TEST_F(EnvDefaults, SetOnlyWhenAbsent) {
  app::APP = "/opt/앱";
  // With no variable set by a parent, the argument becomes the work folder, the forms folder goes
  // inside it, and the bridge and node paths are built from APP.
  app::_env_defaults(root / "work");
  EXPECT_STREQ(std::getenv("ZLBR_WORKDIR"), (root / "work").c_str());
  EXPECT_STREQ(std::getenv("ZLBR_FORMS_DIR"), (root / "work" / "서식함").c_str());
  EXPECT_STREQ(std::getenv("ZLBR_BRIDGE"), "/opt/앱/bridge/bridge.mjs");
  EXPECT_STREQ(std::getenv("ZLBR_NODE"), "/opt/앱/node/node");
}

TEST_F(EnvDefaults, FormsFollowTheParentsWorkFolder) {
  app::APP = "/opt/앱";
  set("ZLBR_WORKDIR", "/부모/작업");
  // The forms folder is derived from the ZLBR_WORKDIR already in the environment, not from the
  // argument, so the two cannot point to different work folders.
  app::_env_defaults(root / "work");
  EXPECT_STREQ(std::getenv("ZLBR_WORKDIR"), "/부모/작업");
  EXPECT_STREQ(std::getenv("ZLBR_FORMS_DIR"), "/부모/작업/서식함");
}

TEST_F(EnvDefaults, ParentValuesStay) {
  // An empty value counts as present here and must not be filled in, although init() treats an
  // empty ZLBR_WORKDIR as unset.
  for (const char* v : {"ZLBR_WORKDIR", "ZLBR_FORMS_DIR", "ZLBR_BRIDGE", "ZLBR_NODE"}) set(v, "");
  app::_env_defaults(root / "work");
  for (const char* v : {"ZLBR_WORKDIR", "ZLBR_FORMS_DIR", "ZLBR_BRIDGE", "ZLBR_NODE"}) EXPECT_STREQ(std::getenv(v), "");
}

TEST_F(EnvDefaults, NoWorkFolderLeavesBothUnset) {
  app::APP = "/opt/앱";
  app::_env_defaults(std::nullopt);
  // Without a work folder there is nothing to derive the forms folder from, so both stay unset;
  // the bridge path depends on APP alone and is still set.
  EXPECT_EQ(std::getenv("ZLBR_WORKDIR"), nullptr);
  EXPECT_EQ(std::getenv("ZLBR_FORMS_DIR"), nullptr);
  EXPECT_NE(std::getenv("ZLBR_BRIDGE"), nullptr);
}

}  // namespace

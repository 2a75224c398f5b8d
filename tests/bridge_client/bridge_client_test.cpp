// The bridge client against fake bridges: small shell scripts standing in
// for node + bridge.mjs, each answering the way one fault looks.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/hash.h"
#include "lib/base/text.h"
#include "lib/base/json.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/osdeps.h"

namespace fs = std::filesystem;
using zl::json::Json;

namespace {

class BridgeClient : public ::testing::Test {
 protected:
  zl::fs::TempDir tmp{"zl-bridge-test-"};
  fs::path cache;
  std::string saved_node, saved_bridge;

  void SetUp() override {
    saved_node = mcp_server::NODE;
    saved_bridge = mcp_server::BRIDGE;
    cache = tmp.path() / ".변환";
    fs::create_directories(cache);
  }
  void TearDown() override {
    mcp_server::NODE = saved_node;
    mcp_server::BRIDGE = saved_bridge;
  }
  // Installs a fake bridge: /bin/sh runs `body` with the operation and its
  // arguments as $1, $2, ...
  void fake(const std::string& body) {
    fs::path script = tmp.path() / "bridge" / "fake.sh";
    fs::create_directories(script.parent_path());
    zl::fs::write_file(script, "#!/bin/sh\n" + body + "\n");
    mcp_server::NODE = "/bin/sh";
    mcp_server::BRIDGE = script.string();
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path p = tmp.path() / name;
    zl::fs::write_file(p, bytes);
    return p;
  }
  int conversions() {
    fs::path c = tmp.path() / "count";
    if (!fs::exists(c)) return 0;
    return static_cast<int>(zl::fs::read_file(c).size());
  }
  // A fake bridge that counts its runs and then answers `reply`.
  void counted(const std::string& reply, const std::string& body = "") {
    fake("printf x >> '" + (tmp.path() / "count").string() + "'\n" + body + "printf '%s' '" + reply + "'");
  }
  // A converting bridge that counts its runs and writes the target.
  void converter(const std::string& reply = R"({"ok": true})") { counted(reply, "printf 'PK' > \"$3\"\n"); }
};

TEST_F(BridgeClient, RepliesMadeUpForBrokenOutput) {
  struct Case {
    std::string body;
    std::string error;
    std::string node = "/bin/sh";
  } cases[] = {
      {"exit 0", "응답 없음"},
      {"echo 'not json' ; echo '문제가 있음' >&2; exit 3", "문제가 있음\n"},
      {"printf ' \\n'", "응답 없음"},
      // Output that came but cannot be read is no missing answer.
      {"printf '{\"ok\": tru'", "변환 도구의 응답을 읽을 수 없습니다 (JSON 형식이 아님)"},
      // A bridge that cannot run says so in one sentence: no Node or one that
      // does not start (with what the user can do), a module that does not
      // load, a throw before the reply (of a stack trace, the error's own
      // line), a Node that aborts at its start.
      {"exit 0", "변환 도구를 실행할 수 없습니다: Node.js를 찾을 수 없습니다. Node.js 18 이상을 설치하거나 설치를 다시 실행하세요", "/nonexistent/zl-node"},
      {"exit 0", "변환 도구를 실행할 수 없습니다: Node.js를 시작하지 못했습니다. Node.js 18 이상을 설치하거나 설치를 다시 실행하세요", "/dev/null"},
      {"printf 'node:internal/errors:484\\n    ErrorCaptureStackTrace(err);\\n    ^\\n\\n"
       "Error [ERR_MODULE_NOT_FOUND]: Cannot find module /app/bridge/base.mjs imported from /app/bridge/bridge.mjs\\n"
       "    at new NodeError (node:internal/errors:393:5)\\n    at finalizeResolution (node:internal/modules/esm/resolve:323:11)\\n"
       "{\\n  code: ERR_MODULE_NOT_FOUND\\n}\\n\\nNode.js v18.20.4\\n' >&2; exit 1",
       "변환 도구를 실행할 수 없습니다: Error [ERR_MODULE_NOT_FOUND]: Cannot find module /app/bridge/base.mjs imported from "
       "/app/bridge/bridge.mjs"},
      {"printf 'file:///app/bridge/bridge.mjs:138\\nprocess.stdout.write(JSON.stringify(reply))\\n        ^\\n\\n"
       "TypeError: v.toWellFormed is not a function\\n    at JSON.stringify (<anonymous>)\\n"
       "    at file:///app/bridge/bridge.mjs:138:82\\n\\nNode.js v18.20.4\\n' >&2; exit 1",
       "변환 도구를 실행할 수 없습니다: TypeError: v.toWellFormed is not a function"},
      {"printf 'Cannot load externalized builtin: \"internal/deps/acorn\".\\n 1: 0x7fce9a54df98 node::Abort() [libnode.so.108]\\n' >&2; exit 134",
       "변환 도구를 실행할 수 없습니다: Cannot load externalized builtin: \"internal/deps/acorn\"."},
  };
  for (const auto& c : cases) {
    fake(c.body);
    mcp_server::NODE = c.node;
    Json r = mcp_server::_bridge({"text", "/x.hwpx"});
    EXPECT_EQ(r, (Json{{"ok", false}, {"error", c.error}})) << c.body;
  }
  // Standard error is cut to its first 300 characters (not bytes).
  fake("i=0; while [ $i -lt 500 ]; do printf '가' >&2; i=$((i+1)); done");
  Json r = mcp_server::_bridge({"text", "/x.hwpx"});
  EXPECT_EQ(zl::text::length(r["error"].get<std::string>()), 300u);
}

// The shipped Node itself, on a bridge that fails before it can reply: the
// user reads the error's own line, never the stack under it.
TEST_F(BridgeClient, NodeThatCannotLoadTheBridgeSaysWhyInOneLine) {
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {"import './gone.mjs';\n", "변환 도구를 실행할 수 없습니다: Error [ERR_MODULE_NOT_FOUND]: Cannot find module '"},
      {"const v = 3;\nv.toWellFormed();\n", "변환 도구를 실행할 수 없습니다: TypeError: v.toWellFormed is not a function"},
  };
  for (const auto& c : cases) {
    const fs::path script = file("bridge.mjs", c.script);
    mcp_server::NODE = (fs::path(ZL_DIST_DIR) / "node" / "node").string();
    mcp_server::BRIDGE = script.string();
    const std::string error = mcp_server::_bridge({"text", "/x.hwpx"})["error"].get<std::string>();
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Node escapes a lone UTF-16 half of a document's text; the reply still reads.
TEST_F(BridgeClient, LoneHalfInTheReplyReads) {
  fake(R"(printf '{"ok": true, "markdown": "\\udb80글\\uDC01"}')");
  Json r = mcp_server::_bridge({"text", "/x.hwpx"});
  EXPECT_EQ(r["markdown"], "\xEF\xBF\xBD글\xEF\xBF\xBD");
}

TEST_F(BridgeClient, PassesArgumentsAndRunsInTheBridgeFolder) {
  fake(R"x(printf '{"ok": true, "markdown": "%s|%s|%s|%s"}' "$1" "$2" "$3" "$(basename "$(pwd)")")x");
  Json r = mcp_server::_bridge({"svg", "/a b/문서.hwpx", "7"});
  EXPECT_EQ(r["markdown"], "svg|/a b/문서.hwpx|7|bridge");
}

TEST_F(BridgeClient, TimeOutEndsTheChild) {
  fake("sleep 5; echo '{\"ok\": true}'");
  auto t0 = std::chrono::steady_clock::now();
  Json r = mcp_server::_bridge({"text", "/x.hwpx"}, 0.5);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  EXPECT_EQ(r, (Json{{"ok", false}, {"error", "시간 초과"}}));
}

TEST_F(BridgeClient, BadUtf8Raises) {
  fake(R"(printf '{"ok": true, "markdown": "\377"}')");
  EXPECT_THROW(mcp_server::_bridge({"text", "/x.hwpx"}), zl::ValueError);
}

TEST_F(BridgeClient, ReplyThatIsNoObject) {
  fake("echo '[1, 2]'");
  Json r = mcp_server::_bridge({"bottoms", "/x.hwpx"});
  EXPECT_EQ(r, Json::parse("[1, 2]"));
  EXPECT_THROW(mcp_server::_bottoms({"/x.hwpx"}), zl::RuntimeError);
  // So is one file's entry among several.
  fake(R"(echo '{"ok": true, "files": [{"ok": true, "pages": []}, 7]}')");
  EXPECT_THROW(mcp_server::_bottoms({"/x.hwpx", "/y.hwpx"}), zl::RuntimeError);
}

// Every file is measured in one run; each file's reply reads as it would
// alone, and a run that failed as a whole fails every file.
TEST_F(BridgeClient, Bottoms) {
  const std::string page = R"({"ok": true, "pages": [{"bottom": 900.5, "height": 1122.5}]})";
  struct Case {
    std::string reply;
    std::size_t files;
    std::vector<bool> measured;
  } cases[] = {
      {page, 1, {true}},
      {R"({"ok": true})", 1, {false}},
      {R"({"ok": false, "pages": []})", 1, {false}},
      {R"({"ok": true, "files": [)" + page + R"(, {"ok": false, "error": "깨짐"}, )" + page + "]}", 3, {true, false, true}},
      {R"({"ok": true, "files": [)" + page + "]}", 2, {true, false}},  // a file the reply leaves out
      {R"({"ok": false, "error": "시간 초과", "files": [)" + page + ", " + page + "]}", 2, {false, false}},
      {R"({"ok": true, "files": {"a": 1}})", 2, {false, false}},
  };
  for (const auto& c : cases) {
    counted(c.reply);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.files; ++i) paths.push_back("/x" + std::to_string(i) + ".hwpx");
    const int runs = conversions();
    const auto pages = mcp_server::_bottoms(paths);
    EXPECT_EQ(conversions(), runs + 1) << c.reply;
    ASSERT_EQ(pages.size(), c.files) << c.reply;
    for (std::size_t i = 0; i < c.files; ++i) {
      EXPECT_EQ(pages[i].has_value(), c.measured[i]) << c.reply << " file " << i;
      if (pages[i]) {
        EXPECT_EQ((*pages[i])[0]["bottom"], 900.5);
      }
    }
  }
  // The files go to the run in their order.
  fake(R"x(printf '{"ok": true, "files": [{"ok": true, "pages": ["%s", "%s", "%s"]}, {"ok": true}]}' "$1" "$2" "$3")x");
  const auto given = mcp_server::_bottoms({"/a b.hwpx", "/문서.hwpx"});
  ASSERT_TRUE(given.at(0));
  EXPECT_EQ(*given[0], Json::parse(R"(["bottoms", "/a b.hwpx", "/문서.hwpx"])"));
}

// Each operation's reply read once, in the client, into its struct: the
// failure the user sees and what a conversion lost.
TEST_F(BridgeClient, OperationsGiveTheirStructs) {
  struct Case {
    std::string reply;
    bool ok;
    std::string why;
    std::string losses;
    std::size_t lost;
  } cases[] = {
      {R"({"ok": true, "loss": {"losses": ["그림", {"종류": "글상자"}]}})", true, "알 수 없는 오류",
       R"(["그림", {"종류": "글상자"}])", 2},
      {R"({"ok": true, "loss": {"losses": []}})", true, "알 수 없는 오류", "[]", 0},
      {R"({"ok": true, "loss": {"losses": "차트"}})", true, "알 수 없는 오류", R"("차트")", 1},
      {R"({"ok": true, "loss": ["그림"]})", true, "알 수 없는 오류", "[]", 0},
      {R"({"ok": "true", "error": {"at": 3}})", false, R"({"at": 3})", "[]", 0},
      {R"({"ok": false, "error": "암호가 걸린 문서"})", false, "암호가 걸린 문서", "[]", 0},
  };
  for (const auto& c : cases) {
    fake("printf '%s' '" + c.reply + "'");
    for (auto convert : {mcp_server::bridge_to_hwp, mcp_server::bridge_to_hwpx}) {
      const mcp_server::ConvertReply r = convert("/x.hwpx", "/x.hwp");
      EXPECT_EQ(r.ok, c.ok) << c.reply;
      EXPECT_EQ(r.why(), c.why) << c.reply;
      EXPECT_EQ(zl::json::dump_compact(r.losses), c.losses) << c.reply;
      EXPECT_EQ(r.lost, c.lost) << c.reply;
    }
  }
  // "text" that claims success without Markdown text, and a reply that is
  // no object, raise; "svg" passes its page index in decimal.
  fake(R"(echo '{"ok": true, "markdown": 3}')");
  EXPECT_THROW(mcp_server::bridge_text("/x.hwpx"), zl::RuntimeError);
  fake(R"(echo '[]')");
  EXPECT_THROW(mcp_server::bridge_svg("/x.hwpx", "/p.svg", 0), zl::RuntimeError);
  fake(R"x(printf '{"ok": false, "error": "%s %s %s %s"}' "$1" "$2" "$3" "$4")x");
  EXPECT_EQ(mcp_server::bridge_svg("/x.hwpx", "/p.svg", 12).why(), "svg /x.hwpx /p.svg 12");
  // "svg" gives the drawn page's size when both are numbers.
  struct {
    std::string reply;
    std::optional<double> width, height;
  } sizes[] = {
      {R"({"ok": true, "pages": 2, "width": 793.7, "height": 1122.5})", 793.7, 1122.5},
      {R"({"ok": true, "pages": 2})", std::nullopt, std::nullopt},
      {R"({"ok": true, "width": "793.7", "height": 1122.5})", std::nullopt, std::nullopt},
      {R"({"ok": false, "width": 793.7, "height": 1122.5})", std::nullopt, std::nullopt},
  };
  for (const auto& c : sizes) {
    fake("printf '%s' '" + c.reply + "'");
    const mcp_server::SvgReply r = mcp_server::bridge_svg("/x.hwpx", "/p.svg", 0);
    EXPECT_EQ(r.width, c.width) << c.reply;
    EXPECT_EQ(r.height, c.height) << c.reply;
  }
}

// A reading asked to leave the converted copy passes its name last; the
// losses it reports say that it did.
TEST_F(BridgeClient, ReadingsThatLeaveTheConvertedCopy) {
  struct Case {
    std::string reply;
    std::string kept;  // "" for none
  } cases[] = {
      {R"({"ok": true, "markdown": "", "pages": 2, "loss": {"losses": ["그림"]}})", R"(["그림"])"},
      {R"({"ok": true, "markdown": "", "pages": 2, "loss": {"losses": []}})", "[]"},
      {R"({"ok": true, "markdown": "", "pages": 2})", ""},
      {R"({"ok": false, "error": "쪽이 없습니다", "loss": {"losses": []}})", ""},
  };
  for (const auto& c : cases) {
    fake("printf '%s' \"$*\" > '" + (tmp.path() / "args").string() + "'\nprintf '%s' '" + c.reply + "'");
    const auto text = mcp_server::bridge_text("/x.hwp", "/c.hwpx");
    EXPECT_EQ(zl::fs::read_file(tmp.path() / "args"), "text /x.hwp /c.hwpx");
    const auto svg = mcp_server::bridge_svg("/x.hwp", "/p.svg", 1, "/c.hwpx");
    EXPECT_EQ(zl::fs::read_file(tmp.path() / "args"), "svg /x.hwp /p.svg 1 /c.hwpx");
    for (const auto& kept : {text.kept, svg.kept}) EXPECT_EQ(kept ? zl::json::dump_compact(*kept) : "", c.kept) << c.reply;
  }
}

// Only a copy that is there is found: nothing is converted, and a link
// planted at its name is removed, not followed.
TEST_F(BridgeClient, ConvertedCopyFoundWithoutConverting) {
  converter();
  const fs::path src = file("a.hwp", "x");
  EXPECT_EQ(mcp_server::_converted_in(src.string(), cache, "x"), std::nullopt);
  EXPECT_EQ(conversions(), 0);
  const std::string made = mcp_server::_as_hwpx_in(src.string(), cache);
  EXPECT_EQ(mcp_server::_converted_in(src.string(), cache, "x"), made);
  EXPECT_EQ(mcp_server::_converted_in(src.string(), cache, "y"), std::nullopt);
  fs::remove(made);
  fs::create_symlink(file("outside.hwpx", "not ours"), made);
  EXPECT_EQ(mcp_server::_converted_in(src.string(), cache, "x"), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_EQ(conversions(), 1);
}

TEST_F(BridgeClient, CacheKeyedByContent) {
  converter();
  fs::path a = file("가.hwp", "same bytes");
  fs::path b = file("나.hwp", "same bytes");
  std::string ca = mcp_server::_as_hwpx_in(a.string(), cache);
  EXPECT_EQ(mcp_server::_as_hwpx_in(a.string(), cache), ca);  // a hit: no second run
  EXPECT_EQ(conversions(), 1);
  std::string cb = mcp_server::_as_hwpx_in(b.string(), cache);
  EXPECT_EQ(conversions(), 2);
  const std::string digest = zl::hash::sha256_hex("same bytes").substr(0, 12);
  EXPECT_EQ(fs::path(ca).filename().string(), "가_" + digest + ".hwpx");
  EXPECT_EQ(fs::path(cb).filename().string(), "나_" + digest + ".hwpx");
  // Changed bytes under the same name: a new copy beside the old one.
  zl::fs::write_file(a, "other bytes");
  EXPECT_NE(mcp_server::_as_hwpx_in(a.string(), cache), ca);
  EXPECT_EQ(conversions(), 3);
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(cache))
    EXPECT_EQ(e.path().filename().string().rfind("_변환중_", 0), std::string::npos);
  // HWPX in any letter case passes unchanged.
  EXPECT_EQ(mcp_server::_as_hwpx_in("/x/A.HWPX", cache), "/x/A.HWPX");
}

// Content the input gate checked is hashed and converted from a private
// copy, never from the name (which may lead elsewhere by now); a long name
// is cut so that the copy and its record fit the file system.
TEST_F(BridgeClient, CheckedContentIsConvertedFromAPrivateCopy) {
  // The bridge keeps the name it was given and what it read there.
  fake("printf '%s' \"$2\" > '" + (tmp.path() / "given").string() + "'\ncat \"$2\" > '" +
       (tmp.path() / "read").string() + "'\nprintf 'PK' > \"$3\"\nprintf '{\"ok\": true}'");
  std::string stem;
  for (int i = 0; i < 80; ++i) stem += "가";  // 240 bytes
  const fs::path src = file(stem + ".hwp", "on disk now");
  const std::string checked = "checked bytes";
  const std::string c = mcp_server::_as_hwpx_in(src.string(), cache, &checked);
  const std::string digest = zl::hash::sha256_hex(checked).substr(0, 12);
  // 75 syllables (225 bytes) + "_<digest>.hwpx" (18) + ".loss.json" (10) = 253.
  EXPECT_EQ(fs::path(c).filename().string(), stem.substr(0, 75 * 3) + "_" + digest + ".hwpx");
  EXPECT_TRUE(fs::exists(c + ".loss.json"));
  EXPECT_EQ(zl::fs::read_file(tmp.path() / "read"), checked);
  EXPECT_NE(zl::fs::read_file(tmp.path() / "given"), src.string());
  for (const auto& e : fs::directory_iterator(cache))
    EXPECT_EQ(e.path().filename().string().rfind("_변환중_", 0), std::string::npos);
}

TEST_F(BridgeClient, LossRecords) {
  converter(R"({"ok": true, "loss": {"losses": ["글상자", {"kind": "수식"}]}})");
  std::string c = mcp_server::_as_hwpx_in(file("a.hwp", "1").string(), cache);
  EXPECT_EQ(zl::fs::read_file(c + ".loss.json"), R"(["글상자", {"kind": "수식"}])");
  EXPECT_EQ(mcp_server::_conv_loss(c), Json::parse(R"(["글상자", {"kind": "수식"}])"));
  converter();
  std::string d = mcp_server::_as_hwpx_in(file("b.hwp", "2").string(), cache);
  EXPECT_EQ(zl::fs::read_file(d + ".loss.json"), "[]");
  EXPECT_EQ(mcp_server::_conv_loss(d), Json::array());
  EXPECT_EQ(mcp_server::_conv_loss((tmp.path() / "none.hwpx").string()), Json::array());
  const Json unreadable = Json::array({"변환 기록을 읽지 못함"});
  for (const char* bad : {"[\"a\",", "{\"losses\": []}", "\"text\""}) {
    zl::fs::write_file(d + ".loss.json", bad);
    EXPECT_EQ(mcp_server::_conv_loss(d), unreadable) << bad;
  }
}

TEST_F(BridgeClient, LinkPlantedAtTheRecordIsReplacedNotFollowed) {
  converter();
  fs::path src = file("a.hwp", "x");
  const std::string digest = zl::hash::sha256_hex("x").substr(0, 12);
  fs::path record = cache / ("a_" + digest + ".hwpx.loss.json");
  fs::path victim = file("victim.txt", "keep");
  fs::create_symlink(victim, record);
  mcp_server::_as_hwpx_in(src.string(), cache);
  EXPECT_EQ(zl::fs::read_file(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(record));
}

TEST_F(BridgeClient, LinkPlantedAtTheCopyIsRemovedAndConvertedAgain) {
  converter();
  fs::path src = file("a.hwp", "x");
  const std::string digest = zl::hash::sha256_hex("x").substr(0, 12);
  fs::path copy = cache / ("a_" + digest + ".hwpx");
  fs::path outside = file("outside.hwpx", "not ours");
  fs::create_symlink(outside, copy);
  EXPECT_EQ(mcp_server::_as_hwpx_in(src.string(), cache), copy.string());
  EXPECT_EQ(conversions(), 1);
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(zl::fs::read_file(outside), "not ours");
}

TEST_F(BridgeClient, FailedAndHollowConversions) {
  fake(R"(echo '{"ok": false, "error": "암호가 걸린 HWP 문서는 열 수 없습니다."}')");
  try {
    mcp_server::_as_hwpx_in(file("a.hwp", "1").string(), cache);
    FAIL();
  } catch (const zl::ToolError& e) {
    EXPECT_STREQ(e.what(), "HWP → HWPX 변환 실패: 암호가 걸린 HWP 문서는 열 수 없습니다.");
  }
  EXPECT_TRUE(fs::is_empty(cache));
  // "ok" without the file: the move fails; the record stays, no copy.
  fake(R"(echo '{"ok": true}')");
  EXPECT_THROW(mcp_server::_as_hwpx_in(file("b.hwp", "2").string(), cache), std::exception);
  const std::string digest = zl::hash::sha256_hex("2").substr(0, 12);
  EXPECT_FALSE(fs::exists(cache / ("b_" + digest + ".hwpx")));
}

TEST(Preview, EdgeCommandLine) {
  auto cmd = osdeps::preview_cmd("/tmp/미리 보기/p.html", "/tmp/a b/p.png", 1280);
  ASSERT_EQ(cmd.size(), 7u);
  EXPECT_EQ(cmd[1], "--headless=new");
  EXPECT_EQ(cmd[2], "--disable-gpu");
  EXPECT_EQ(cmd[3], "--no-first-run");
  EXPECT_EQ(cmd[4], "--window-size=900,1280");
  EXPECT_EQ(cmd[5], "--screenshot=/tmp/a b/p.png");
  EXPECT_EQ(cmd[6], "file:///tmp/%EB%AF%B8%EB%A6%AC%20%EB%B3%B4%EA%B8%B0/p.html");
  EXPECT_EQ(osdeps::file_uri("C:\\Users\\나\\p.html"), "file:///C:/Users/%EB%82%98/p.html");
  EXPECT_THROW(osdeps::preview_cmd("p.html", "/tmp/p.png", 100), zl::ValueError);
}

}  // namespace

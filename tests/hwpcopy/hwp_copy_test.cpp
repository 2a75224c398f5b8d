// The HWP copy of a published result, with the fake bridge of the
// end-to-end tests standing in for the conversions (ZL_FAKE picks what it
// does) and the shipped bridge measuring pages.
#include "zelbrin/mcp_server/hwp_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"

namespace stdfs = std::filesystem;
using mcp_server::_save_hwp;

namespace {

const std::string DIST = ZL_DIST_DIR;
const std::string FAKE = std::string(ZL_SOURCE_DIR) + "/tests/e2e/fake_bridge.mjs";
const std::string FORM = std::string(ZL_SOURCE_DIR) + "/tests/e2e/data/apply_form.hwpx";

class HwpCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zl::fs::TempDir>("hwpcopy-");
    mcp_server::WORK = zl::fs::resolve(root_->path() / "work");
    mcp_server::CACHE = mcp_server::WORK / ".변환";
    mcp_server::NODE = DIST + "/node/node";
    mcp_server::BRIDGE = FAKE;
    ::setenv("ZL_REAL_BRIDGE", (DIST + "/bridge/bridge.mjs").c_str(), 1);
    stdfs::create_directories(work());
    out_ = work() / "신청서.hwpx";
    stdfs::copy_file(FORM, out_);
  }
  void TearDown() override {
    ::unsetenv("ZL_FAKE");
    // Whatever happened, the out file is untouched and nothing is left in
    // the cache folder.
    EXPECT_EQ(zl::fs::read_file(out_), zl::fs::read_file(FORM));
    if (stdfs::exists(mcp_server::CACHE)) {
      EXPECT_TRUE(stdfs::is_empty(mcp_server::CACHE));
    }
  }
  static void fake(const char* modes) { ::setenv("ZL_FAKE", modes, 1); }
  // The result's page measures, as the fill's check takes them before the copy.
  static std::optional<zl::json::Json> measured(const stdfs::path& out) {
    return mcp_server::_bottoms({out.string()}).at(0);
  }
  const stdfs::path& work() const { return mcp_server::WORK; }
  std::set<std::string> files() const {
    std::set<std::string> s;
    for (const auto& e : stdfs::directory_iterator(work())) {
      if (e.path().filename() != ".변환") s.insert(e.path().filename().string());
    }
    return s;
  }

  std::unique_ptr<zl::fs::TempDir> root_;
  stdfs::path out_;
};

TEST_F(HwpCopy, CleanCopyBesideTheResultNeverOverAFile) {
  fake("hwp");
  zl::fs::write_file(work() / "신청서.hwp", "older");
  EXPECT_EQ(_save_hwp(out_, measured(out_)), "HWP 저장: " + (work() / "신청서_2.hwp").string() + " (HWP 검사 통과)");
  EXPECT_EQ(zl::fs::read_file(work() / "신청서.hwp"), "older");
  EXPECT_EQ(zl::fs::read_file(work() / "신청서_2.hwp"), zl::fs::read_file(FORM));
  EXPECT_EQ(files(), (std::set<std::string>{"신청서.hwpx", "신청서.hwp", "신청서_2.hwp"}));
}

// The result's measures are the ones handed over: a measure the fill could
// not make is not made again, and the copy cannot be judged by its pages.
TEST_F(HwpCopy, TheResultIsNotMeasuredAgain) {
  fake("hwp");
  EXPECT_EQ(_save_hwp(out_, std::nullopt), "HWP 저장: " + (work() / "신청서_확인필요.hwp").string() +
                                               "\n  HWP 검사: 확인 필요 — 넘침 검사를 하지 못함 (미리보기로 직접 확인 필요)"
                                               " (HWPX 파일 사용 권장)");
}

TEST_F(HwpCopy, CopyThatCannotBeReadBackIsTagged) {
  fake("hwp,hwpback");
  EXPECT_EQ(_save_hwp(out_, std::nullopt), "HWP 저장: " + (work() / "신청서_확인필요.hwp").string() +
                                 "\n  HWP 검사: 확인 필요 — HWP 다시 열기 실패 (HWPX 파일 사용 권장)");
  EXPECT_EQ(files(), (std::set<std::string>{"신청서.hwpx", "신청서_확인필요.hwp"}));
}

// A result whose name uses the whole file name limit (255 bytes here): the
// copy's name, tag and extension included, is cut to fit.
TEST_F(HwpCopy, LongNamesAreCutToFit) {
  fake("hwp,hwpback");
  std::string stem;
  for (int i = 0; i < 83; ++i) stem += "가";
  const stdfs::path out = work() / (stem + "a.hwpx");  // 255 bytes
  stdfs::copy_file(FORM, out);
  const std::string want = stem.substr(0, 79 * 3) + "_확인필요.hwp";
  EXPECT_EQ(_save_hwp(out, std::nullopt), "HWP 저장: " + (work() / want).string() +
                                "\n  HWP 검사: 확인 필요 — HWP 다시 열기 실패 (HWPX 파일 사용 권장)");
  EXPECT_TRUE(stdfs::exists(work() / want));
}

TEST_F(HwpCopy, ShowsTheFirstFiveProblems) {
  fake("hwploss,backpush7");
  std::string want = "HWP 저장: " + (work() / "신청서_확인필요.hwp").string() + "\n  HWP 검사: 확인 필요 — ";
  for (int n = 1; n <= 5; ++n) {
    want += (n > 1 ? "; " : "") + std::to_string(n) + "쪽 밀림: 칸이 늘어나 아래 내용이 약 14mm 내려감";
  }
  want += " (HWPX 파일 사용 권장)";
  EXPECT_EQ(_save_hwp(out_, measured(out_)), want);
}

TEST_F(HwpCopy, FailedConversionPublishesNothing) {
  fake("hwpfail");
  EXPECT_EQ(_save_hwp(out_, std::nullopt), "HWP 저장 실패: 변환기가 멈춤 (HWPX 파일을 쓰세요)");
  EXPECT_EQ(files(), std::set<std::string>{"신청서.hwpx"});
}

TEST_F(HwpCopy, HundredTakenNames) {
  fake("hwp");
  zl::fs::write_file(work() / "신청서.hwp", "x");
  for (int n = 2; n <= 100; ++n) zl::fs::write_file(work() / ("신청서_" + std::to_string(n) + ".hwp"), "x");
  EXPECT_EQ(_save_hwp(out_, measured(out_)), "HWP 저장 실패: 이름을 정하지 못함 (HWPX 파일을 쓰세요)");
  EXPECT_EQ(files().size(), 101u);
}

TEST_F(HwpCopy, FailuresOfTheFirstRunGoOn) {
  fake("hwpnoobj");  // a reply that is JSON but no object
  EXPECT_THROW(_save_hwp(out_, std::nullopt), zl::RuntimeError);
  mcp_server::NODE = (root_->path() / "no-node").string();  // cannot be started: said, nothing published
  EXPECT_EQ(_save_hwp(out_, std::nullopt),
            "HWP 저장 실패: 변환 도구를 실행할 수 없습니다: Node.js를 찾을 수 없습니다. Node.js 18 이상을 설치하거나 설치를 다시 실행하세요 (HWPX 파일을 쓰세요)");
  EXPECT_EQ(files(), std::set<std::string>{"신청서.hwpx"});
}

}  // namespace

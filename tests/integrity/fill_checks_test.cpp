/*
 * Checks a filled form against its original in two stages, a comparison of the packages followed
 * by a check of how far page content moved. Check packs two sets of parts into temporary files and
 * hands over a measuring callback that logs the request and answers from its page JSON. The tests
 * alter parts or page JSON before the call, then look at the exact lines, their order and the
 * logged requests. The last test uses the bridge for measuring instead of the callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "tests/integrity/archives.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/fill_checks.h"

namespace fs = std::filesystem;
using integrity::ProblemList;
using zl::json::Json;

namespace {

const std::string CANNOT = "넘침 검사를 하지 못함 (미리보기로 직접 확인 필요)";
const std::string SEC = "Contents/section0.xml";

// The table has a single cell, so it has index 0, and its run holds no text. Tests that write a
// value or allow a cell rely on that index.
testpkg::Parts form() {
  return {{"mimetype", "application/hwp+zip"},
          {SEC, R"(<hs:sec xmlns:hs="urn:s" xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph">)"
                R"(<hp:tbl><hp:tr><hp:tc><hp:subList><hp:p><hp:run charPrIDRef="1"/></hp:p></hp:subList></hp:tc>)"
                R"(</hp:tr></hp:tbl></hs:sec>)"}};
}

struct Check {
  // Declared before orig and out because members are initialised in declaration order and both
  // paths are built from it.
  zl::fs::TempDir dir{"zl-fc-"};
  fs::path orig = dir.path() / "form.hwpx";
  fs::path out = dir.path() / "made.hwpx";
  std::vector<std::vector<std::string>> measured;  // the files of each measurement
  Json orig_pages = Json::array({{{"bottom", 500}, {"height", 1000}}});
  // Starts as a copy of the form's pages, so nothing has moved unless a test changes one side.
  Json out_pages = orig_pages;

  Check(const testpkg::Parts& a, const testpkg::Parts& b) {
    zl::fs::write_file(orig, testpkg::pack(a));
    zl::fs::write_file(out, testpkg::pack(b));
  }
  // The callback holds a pointer to this object and reads the page JSON when called, so the Check
  // must outlive it, and changes made before the call count.
  mcp_server::MeasurePages measure() {
    return [this](const std::vector<std::string>& files) {
      measured.push_back(files);
      mcp_server::PageMeasures r;
      for (const auto& p : files) {
        const Json& pages = p == orig.string() ? orig_pages : out_pages;
        // A null page value becomes an empty optional, which stands for a file that could not be
        // measured. The answers keep the order of the requested files.
        r.push_back(pages.is_null() ? std::nullopt : std::optional<Json>(pages));
      }
      return r;
    };
  }
};

}  // namespace

TEST(FillChecks, ComparisonThenPages) {
  {
    Check c(form(), form());
    EXPECT_EQ(mcp_server::_format_problems(c.orig.string(), c.out.string(), std::nullopt, c.measure()), ProblemList{});
    // One measurement of both files, the form's first.
    EXPECT_EQ(c.measured, (std::vector<std::vector<std::string>>{{c.orig.string(), c.out.string()}}));
  }
  {
    Check c(form(), form());
    c.out_pages = nullptr;  // the bridge could not measure the made file
    EXPECT_EQ(mcp_server::_format_problems(c.orig.string(), c.out.string(), std::nullopt, c.measure()), ProblemList{CANNOT});
  }
  {
    testpkg::Parts b = form();
    testpkg::replace_once(testpkg::part(b, SEC), R"(<hp:run charPrIDRef="1"/>)",
                          R"(<hp:run charPrIDRef="1"><hp:t>값</hp:t></hp:run>)");
    Check c(form(), b);
    // With both sides unmeasured there is still just one line for the page check, and it comes
    // after the comparison's line.
    c.orig_pages = nullptr;
    c.out_pages = nullptr;
    EXPECT_EQ(mcp_server::_format_problems(c.orig.string(), c.out.string(), std::nullopt, c.measure()),
              (ProblemList{SEC + ": 값을 쓰지 않은 칸0이 바뀜", CANNOT}));
    // Allowing cell 0 removes only the comparison's line; the failed measurement is still
    // reported.
    EXPECT_EQ(mcp_server::_format_problems(c.orig.string(), c.out.string(), integrity::AllowedCells{{SEC, {0}}}, c.measure()),
              ProblemList{CANNOT});
  }
}

TEST(FillChecks, RefusedComparisonIsOneLineAndMeasuresNothing) {
  Check c(form(), form());
  // Overwrites the form with an archive holding two entries of the same name, which the comparison
  // refuses to read.
  zl::fs::write_file(c.orig, testpkg::raw_zip({{"a", 1, 1}, {"a", 1, 1}}));
  auto r = mcp_server::_check_problems(c.orig.string(), c.out.string(), std::nullopt, c.measure());
  EXPECT_EQ(r.lines, ProblemList{"검사 거부: 같은 이름의 항목이 중복됨"});
  // pushed runs parallel to lines, so the refusal line has its own false flag.
  EXPECT_EQ(r.pushed, std::vector<bool>{false});
  EXPECT_TRUE(c.measured.empty());
  EXPECT_FALSE(r.out_pages.has_value());

  // Any other failure of the comparison reaches the caller, unmeasured.
  Check d(form(), form());
  fs::remove(d.out);
  EXPECT_THROW(mcp_server::_format_problems(d.orig.string(), d.out.string(), std::nullopt, d.measure()), zl::OSError);
  EXPECT_TRUE(d.measured.empty());
}

TEST(FillChecks, OnlyThePageCheckMarksPushedPages) {
  // A part named like a push line is still a comparison line.
  const std::string lookalike = "1쪽 밀림: 칸이 늘어나 아래 내용이 약 5mm 내려감";
  testpkg::Parts b = form();
  testpkg::part(b, lookalike) = "x";
  Check c(form(), b);
  // The bottom moves from 500 to 520, and 20 px at 3.78 px per mm is about 5.3, so the page line
  // says 5mm and matches the part's name exactly.
  c.out_pages = Json::array({{{"bottom", 520}, {"height", 1000}}});
  auto r = mcp_server::_check_problems(c.orig.string(), c.out.string(), std::nullopt, c.measure());
  EXPECT_EQ(r.lines, (ProblemList{"새로 생긴 파일: " + lookalike, lookalike}));
  EXPECT_EQ(r.pushed, (std::vector<bool>{false, true}));
  // The made file's measure is handed on, for a later check of it.
  EXPECT_EQ(r.out_pages, std::optional<Json>(c.out_pages));
}

TEST(FillChecks, PagesMeasuredByTheBridge) {
  // The shipped bridge measures both files; a repacked copy of a real form
  // passes both checks.
  const std::string saved_node = mcp_server::NODE, saved_bridge = mcp_server::BRIDGE;
  mcp_server::NODE = (fs::path(ZL_DIST_DIR) / "node" / "node").string();
  mcp_server::BRIDGE = (fs::path(ZL_DIST_DIR) / "bridge" / "bridge.mjs").string();
  zl::fs::TempDir dir("zl-fc-");
  const fs::path form = fs::path(ZL_FIXTURES_DIR) / "form_002.hwpx";
  const fs::path copy = dir.path() / "copy.hwpx";
  zl::fs::write_file(copy, testpkg::pack(testpkg::unpack(form)));
  // No callback is passed here, so the measuring goes through the NODE and BRIDGE paths set above.
  // A failed EXPECT does not end the test, so the old paths are still put back.
  EXPECT_EQ(mcp_server::_format_problems(form.string(), copy.string()), ProblemList{});
  mcp_server::NODE = saved_node;
  mcp_server::BRIDGE = saved_bridge;
}

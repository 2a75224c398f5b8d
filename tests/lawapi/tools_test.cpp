// form_search and form_get against the fake law site, called as the server
// calls them.
#include <gtest/gtest.h>

#include "lib/base/text.h"
#include "tests/lawapi/common.h"
#include "zelbrin/forms.h"
#include "zelbrin/mcp_server.h"

using fake::Json;
using fake::Request;
using fake::Response;

namespace {

// One search hit as the site sends it, all values strings. An empty link means a form without a
// file.
Json row(const std::string& law, const std::string& kind, const std::string& no,
         const std::string& name, const std::string& serial, const std::string& link) {
  Json r = Json::object();
  r["별표일련번호"] = serial;
  r["관련법령명"] = law;
  r["별표명"] = name;
  r["별표번호"] = no;
  r["별표종류"] = kind;
  r["공포일자"] = "20240315";
  r["별표서식파일링크"] = link;
  return r;
}

// Answers searches from `rows` and passes other paths, such as downloads, to `law`. The handler
// reads `rows` and `total` at the time of the request, so assigning them changes the next search.
class ToolsTest : public NetTest {
 protected:
  Json rows = Json::array();
  long long total = -1;  // -1: the number of rows

  void SetUp() override {
    // Set ahead of forms::init() so that downloads land in the test's own folder.
    setenv("ZLBR_FORMS_DIR", (tmp.path() / "서식함").c_str(), 1);
    forms::init();
    NetTest::SetUp();
    own_key();
    mcp_server::EXTS = {".hwp", ".hwpx"};
    // The saved searches, the counter and the last id are global; clearing them makes each test
    // start at Q1.
    mcp_server::_searches.clear();
    mcp_server::_search_seq = 0;
    mcp_server::_last_search_id.clear();
    handler = [this](const Request& r) {
      if (r.path() != "/DRF/lawSearch.do") return law.answer(r);
      Response res;
      Json root = Json::object();
      root["totalCnt"] = std::to_string(total < 0 ? (long long)rows.size() : total);
      // Rows come on page 1 only, so a `total` above their number leaves the search with fewer
      // rows than announced.
      if (r.param("page") == "1" && !rows.empty()) root["licbyl"] = rows;
      res.body = Json::object({{"licBylSearch", root}}).dump();
      return res;
    };
  }
  void TearDown() override {
    unsetenv("ZLBR_FORMS_DIR");
    NetTest::TearDown();
  }
  std::string root() { return forms::ROOT.string(); }
};

}  // namespace

TEST_F(ToolsTest, SearchListsFormsByLawUnderANewId) {
  // Three of the six stay: the 별표 goes because the third argument is true, and the two names that
  // begin with 삭제, one after a blank, go in both searches.
  rows = Json::array({
      row("나법", "별지", "000200", "나 신청서", "1", "/LSW/flDownload.do?flSeq=1"),
      row("가법", "별표", "000100", "가 기준표", "2", ""),
      row("가법", "별지", "000402", "가 신고서", "3", ""),
      row("가법", "서식", "000100", " 삭제 (2020.1.1)", "4", ""),
      row("가법", "별지", "000100", "가 허가신청서", "5", ""),
      row("나법", "별지", "000100", "삭제<2021>", "6", ""),
  });
  total = 250;
  // 가법 is printed first although 나법 arrived first, and the numbers run on across laws. The note
  // counts the 6 rows fetched, not the 3 that are listed.
  EXPECT_EQ(mcp_server::form_search("건축법", "법령", true),
            "검색 번호 Q1 \u2014 '건축법' 관련 3개 (form_get에 search_id='Q1'와 목록 번호를 넣으세요)\n"
            "(법령 사이트 응답이 느려 전체 250건 중 6건만 가져왔습니다. 법령 이름을 더 정확히 하면 "
            "빨라집니다)\n"
            "\n[가법]\n  1. 가 허가신청서\n  2. 가 신고서\n\n[나법]\n  3. 나 신청서");
  auto saved = mcp_server::_searches.back().second;
  ASSERT_EQ(saved->size(), 3u);
  // The saved list follows the printed order, so number 3 in the text is index 2 here; each entry
  // holds the kind beside the row.
  EXPECT_EQ((*saved)[2].first, "법령");
  EXPECT_EQ((*saved)[2].second["별표일련번호"], "1");

  total = -1;
  std::string all = mcp_server::form_search("건축법", "법령", false);
  EXPECT_EQ(all.substr(0, all.find('\n')),
            "검색 번호 Q2 \u2014 '건축법' 관련 4개 (form_get에 search_id='Q2'와 목록 번호를 넣으세요)");
  // With false the 별표 is listed too, after the 별지 of its law.
  EXPECT_NE(all.find("  3. 가 기준표\n"), std::string::npos) << all;
  EXPECT_TRUE(zl::text::ends_with(all, "\n  4. 나 신청서")) << all;
}

TEST_F(ToolsTest, RefusedOrFailedSearchesUseNoId) {
  for (const char* kind : {"법령 ", "law"})
    EXPECT_EQ(fails<zl::ToolError>([&] { mcp_server::form_search("건축법", kind, true); }),
              "kind는 법령/행정규칙/자치법규 중 하나");
  handler = [](const Request&) {
    Response r;
    r.body = "<html>error</html>";
    return r;
  };
  EXPECT_EQ(fails<zl::ToolError>([] { mcp_server::form_search("건축법", "법령", true); }),
            "법령 검색 실패: 법령 API 응답 오류 (권한·키 확인 필요)");
  // Neither the two unknown kinds nor the failed search has used up a number.
  EXPECT_EQ(mcp_server::_search_seq, 0);

  // Found rows that are all dropped: the not-found text, an id used anyway.
  handler = [this](const Request&) {
    Response r;
    r.body = Json::object({{"licBylSearch",
                            {{"totalCnt", "1"},
                             {"licbyl", row("가법", "별표", "1", "기준", "1", "")}}}})
                 .dump();
    return r;
  };
  EXPECT_EQ(mcp_server::form_search("건축법", "법령", true), "'건축법' 관련 서식을 찾지 못했습니다.");
  EXPECT_EQ(mcp_server::_last_search_id, "Q1");
  // The empty id points at Q1, which found nothing to list, so there is nothing to pick from.
  EXPECT_EQ(fails<zl::ToolError>([] { mcp_server::form_get({1}, "미분류", ""); }),
            "그 검색 번호가 없습니다. form_search로 다시 찾아 주세요.");
}

TEST_F(ToolsTest, OnlyTheThirtyNewestSearchesStay) {
  rows = Json::array({row("가법", "별지", "1", "서식", "1", "")});
  // 31 searches get Q1 to Q31; the oldest drops out, and Q2 to Q31 are the 30 that stay.
  for (int i = 0; i < 31; ++i) mcp_server::form_search("건축법", "법령", true);
  EXPECT_EQ(mcp_server::_searches.size(), 30u);
  EXPECT_EQ(mcp_server::_searches.front().first, "Q2");
  EXPECT_EQ(fails<zl::ToolError>([] { mcp_server::form_get({1}, "미분류", "Q1"); }),
            "그 검색 번호가 없습니다. form_search로 다시 찾아 주세요.");
  EXPECT_EQ(mcp_server::form_get({1}, "미분류", "Q2"), "- 서식: 파일 없음");
}

TEST_F(ToolsTest, GetDownloadsPickedNumbersInOrder) {
  // The ending of the saved file follows its first bytes, not the link: PK gives .hwpx and %PDF
  // gives .pdf.
  law.files["1"] = "PK\x03\x04 hwpx form";
  law.files["2"] = "%PDF-1.6";
  law.files["3"] = fake::HWP_HEAD;
  rows = Json::array({
      row("가법", "별지", "000100", "첫째", "11", "/LSW/flDownload.do?flSeq=1"),
      row("가법", "별지", "000200", "둘째", "12", "/LSW/flDownload.do?flSeq=2"),
      row("가법", "별지", "000300", "셋째", "13", ""),
      row("가법", "별지", "000400", "넷째", "14", "/LSW/flDownload.do?flSeq=404"),
      row("가법", "별지", "000500", "다섯째", "15", "http://elsewhere/x"),
  });
  mcp_server::form_search("가법", "법령", true);
  // A newer search, so that picking with Q1 has to reach back past the latest list.
  rows = Json::array({row("나법", "별지", "000100", "다른 검색", "21", "")});
  mcp_server::form_search("나법", "법령", true);

  // The list runs from 1 to 5. A call fails only when no valid number is left, as here or with an
  // empty pick.
  EXPECT_EQ(fails<zl::ToolError>([] { mcp_server::form_get({0, 99}, "미분류", "Q1"); }),
            "번호가 목록 범위를 벗어났습니다.");
  EXPECT_EQ(fails<zl::ToolError>([] { mcp_server::form_get({}, "미분류", "Q1"); }),
            "번호가 목록 범위를 벗어났습니다.");
  // Of these eight numbers 0 and 99 are passed over, and the other six are served in the order
  // given, the repeated 1 included. A missing file or a failed download becomes a line of the
  // answer, and the picks after it still run.
  std::string got = mcp_server::form_get({2, 0, 1, 99, 3, 4, 5, 1}, "내 서식", "Q1");
  // Kind, number, name and serial make up the file name: 별지, 000200, 둘째 and 12 become 별지2_둘째_12.
  std::string dir = root() + "/내 서식/가법/";
  EXPECT_EQ(got,
            "- 둘째 (가법 별지2, 공포 20240315)\n  채울 파일: " + dir + "별지2_둘째_12.pdf\n"
            "- 첫째 (가법 별지1, 공포 20240315)\n  채울 파일: " + dir + "별지1_첫째_11.hwpx\n"
            "- 셋째: 파일 없음\n"
            "- 넷째: 받기 실패 (HTTP Error 404: Not Found)\n"
            "- 다섯째: 받기 실패 (예상하지 못한 다운로드 링크)\n"
            "- 첫째 (가법 별지1, 공포 20240315)\n  채울 파일: " + dir + "별지1_첫째_11.hwpx")
      << [&] {
           // Runs only when the comparison fails, to show which requests were made.
           std::string seen;
           for (const auto& r : site->requests()) seen += r.target + " ";
           return seen;
         }();
  // An empty id means the latest search.
  EXPECT_EQ(mcp_server::form_get({1}, "미분류", ""), "- 다른 검색: 파일 없음");
}

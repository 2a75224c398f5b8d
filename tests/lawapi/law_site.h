// The fake law site's answers, mirroring what the real site does: every value
// a string ("totalCnt" too), one hit given as an object, no hits without the
// list key, refusals as 200 with {"result": ...}, the search term wrapped in
// <strong>, relative file links, downloads as HWP, HWPX or PDF.
#pragma once
#include <map>
#include <string>

#include "lib/base/json.h"
#include "tests/lawapi/fake_site.h"

namespace fake {

using zl::json::Json;

constexpr const char* KEY = "TESTKEY42";

inline const std::string HWP_HEAD = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

struct LawSite {
  long long total = 3;          // hits of every search
  int per_page_cap = 100;       // rows the site gives at most per page
  std::string law = "건축법 시행규칙";
  std::map<std::string, std::string> files;  // flSeq -> body

  // Row i (0-based) of a search of `target`.
  Json row(const std::string& target, long long i) const {
    std::string field = target == "licbyl"   ? "관련법령명"
                        : target == "admbyl" ? "관련행정규칙명"
                                             : "관련자치법규명";
    Json r = Json::object();
    r["별표일련번호"] = std::to_string(77000 + i);
    r[field] = "<strong>건축법</strong>" + law.substr(std::string("건축법").size());
    r["별표명"] = "서식 " + std::to_string(i + 1);
    r["별표번호"] = i % 2 ? "000402" : "000100";
    r["별표종류"] = i % 3 == 2 ? "별표" : "별지";
    r["공포일자"] = "20240101";
    r["소관부처명"] = "국토교통부";
    r["별표서식파일링크"] = "/LSW/flDownload.do?flSeq=" + std::to_string(5000 + i);
    r["별표서식PDF파일링크"] = "/LSW/flDownload.do?flSeq=" + std::to_string(9000 + i);
    return r;
  }

  Response answer(const Request& req) const {
    Response res;
    if (req.path() == "/DRF/lawSearch.do") {
      res.headers = {{"Content-Type", "application/json;charset=UTF-8"}};
      if (req.param("OC") != KEY) {
        res.body = R"({"result": "사용자 정보 검증에 실패하였습니다.", "msg": "OC 값을 확인하세요."})";
        return res;
      }
      std::string target = req.param("target");
      std::string root = target == "admbyl" ? "admRulBylSearch" : "licBylSearch";
      std::string list = target == "admbyl" ? "admrulbyl" : target;
      long long page = std::stoll(req.param("page"));
      long long display = std::min<long long>(std::stoll(req.param("display")), per_page_cap);
      Json r = Json::object();
      r["target"] = target;
      r["키워드"] = req.param("query");
      r["page"] = std::to_string(page);
      r["totalCnt"] = std::to_string(total);
      Json rows = Json::array();
      for (long long i = (page - 1) * display; i < std::min(total, page * display); ++i)
        rows.push_back(row(target, i));
      if (rows.size() == 1) r[list] = rows[0];
      else if (!rows.empty()) r[list] = rows;
      res.body = Json::object({{root, r}}).dump();
      return res;
    }
    if (req.path() == "/LSW/flDownload.do") {
      auto it = files.find(req.param("flSeq"));
      if (it != files.end()) {
        res.body = it->second;
        return res;
      }
    }
    res.status = 404;
    res.reason = "Not Found";
    res.body = "<html>없음</html>";
    return res;
  }
};

}  // namespace fake

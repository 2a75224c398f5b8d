/*
 * Tests the form search from the outgoing request up to rows grouped by law. The network is played
 * by a local site whose answers each test chooses through the fixture's `law` and `handler`. After
 * own_key() a search goes to the site's own search address with the OC key; without a key the same
 * call becomes a POST to the relay. Requests pile up in `site` until clear(), so a test that
 * counts them or reads at(0) clears between its steps. Most failures are compared by their whole
 * text, since the tool layer passes that text on.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/lawapi/common.h"
#include "zelbrin/forms.h"

using fake::Json;
using fake::Request;
using fake::Response;

namespace {

// Leaves the status as Response sets it, so the body alone decides how the search reacts, also
// where it is not JSON at all.
Response json_body(const std::string& s) {
  Response r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = s;
  return r;
}

}  // namespace

// The target is compared as one string, which fixes the parameter order and the encoding together:
// the space goes out as +, Hangul as %XX bytes, and by_law = false as search=1.
TEST_F(NetTest, PageRequestCarriesTheParametersInOrder) {
  own_key();
  law.total = 1;
  // The site starts page 2 at row (2 - 1) * 30 = 30, past its single hit, so it leaves out the
  // list key but still reports a total of 1.
  auto [total, rows] = lawapi::search_forms("건축 법", "행정규칙", false, 30, 2);
  auto req = site->requests().at(0);
  EXPECT_EQ(req.target,
            "/DRF/lawSearch.do?OC=TESTKEY42&target=admbyl&type=JSON&search=1"
            "&query=%EA%B1%B4%EC%B6%95+%EB%B2%95&display=30&page=2");
  EXPECT_EQ(total, 1);
  EXPECT_TRUE(rows.empty());  // page 2 of one hit

  // Without this, at(0) below would still be the first search.
  site->clear();
  lawapi::search_forms("x", "자치법규");
  EXPECT_EQ(site->requests().at(0).param("search"), "2");
  EXPECT_EQ(site->requests().at(0).param("target"), "ordinbyl");
}

TEST_F(NetTest, RowsOfTheThreeKindsWithTheSitesQuirks) {
  own_key();
  // Each kind has its own field for the law's name, and 행정규칙 also its own root and list keys, so
  // the three shapes of answer are tried for each kind.
  for (const auto& [kind, t] : lawapi::TARGETS) {
    law.total = 1;  // one hit: the list key holds an object
    auto [total, rows] = lawapi::search_forms("건축법", kind);
    ASSERT_EQ(rows.size(), 1u) << kind;
    EXPECT_EQ(total, 1);
    // The site wraps only 건축법 and leaves the rest of the name outside the tag, so stripping has to
    // join both halves with the blank between them kept.
    EXPECT_EQ(rows[0][t.law_field], "건축법 시행규칙") << "strong tags are stripped";
    EXPECT_EQ(rows[0]["별표번호"], "000100");

    law.total = 0;  // no hits: the list key is absent
    auto none = lawapi::search_forms("건축법", kind);
    EXPECT_EQ(none.first, 0);
    EXPECT_TRUE(none.second.empty());

    law.total = 3;
    EXPECT_EQ(lawapi::search_forms("건축법", kind).second.size(), 3u);
  }
}

// Feeds raw bodies to search_forms and folds each outcome into one string: the total when it
// returns, or a prefix for the type of exception. Only a RuntimeError adds its message.
TEST_F(NetTest, AnswerVariants) {
  own_key();
  const std::string not_json = "법령 API 응답 오류 (권한·키 확인 필요)";
  // (body, expected total or -1 for a failure, failure text)
  struct Case {
    std::string body;
    long long total;
    std::string fault;
  };
  // A thousand unclosed brackets must end as ordinary "not JSON", however deep the parser has gone
  // by then.
  std::string deep(1000, '[');
  // An empty, null or missing totalCnt counts as 0, and " 7 " is read as 7, but "many" is a value
  // error. A UTF-8 byte order mark makes the body "not JSON", while \xff\xfe, which is no UTF-8,
  // is a value error. A list in place of an object, or a row that is no object, is a type error.
  // Of a refusal only `result` reaches the message; `msg`, which holds an OC value here, stays
  // out.
  const Case cases[] = {
      {R"({"licBylSearch": {"totalCnt": "0"}})", 0, ""},
      {R"({"licBylSearch": {"totalCnt": ""}})", 0, ""},
      {R"({"licBylSearch": {"totalCnt": null}})", 0, ""},
      {R"({"licBylSearch": {}})", 0, ""},
      {R"({"licBylSearch": {"totalCnt": 12}})", 12, ""},
      {R"({"licBylSearch": {"totalCnt": " 7 "}})", 7, ""},
      {R"({"other": 1})", 0, ""},
      {"<html><body>error</body></html>", -1, "runtime:" + not_json},
      {"\xEF\xBB\xBF{}", -1, "runtime:" + not_json},
      {"{\"a\": " + deep, -1, "runtime:" + not_json},
      {"\xff\xfe{}", -1, "value:"},
      {R"({"licBylSearch": {"totalCnt": "many"}})", -1, "value:"},
      {R"({"licBylSearch": {"totalCnt": "1", "licbyl": "x"}})", -1, "type:"},
      {R"({"licBylSearch": {"totalCnt": "1", "licbyl": [1]}})", -1, "type:"},
      {R"({"licBylSearch": []})", -1, "type:"},
      {R"([1, 2])", -1, "type:"},
      {R"({"result": "사용자 정보 검증에 실패하였습니다.", "msg": "OC=abc"})", -1,
       "runtime:" + not_json + ": 사용자 정보 검증에 실패하였습니다."},
  };
  for (const auto& c : cases) {
    handler = [&](const Request&) { return json_body(c.body); };
    std::string got;
    try {
      auto [total, rows] = lawapi::search_forms("q");
      got = std::to_string(total);
    } catch (const zl::RuntimeError& e) {
      got = std::string("runtime:") + e.what();
    } catch (const zl::ValueError&) {
      got = "value:";
    } catch (const std::invalid_argument&) {
      got = "type:";
    }
    // Eighty characters name the failing case without printing all the brackets.
    EXPECT_EQ(got, c.total >= 0 ? std::to_string(c.total) : c.fault) << c.body.substr(0, 80);
  }
}

// Only strings at the top level change: lower-case strong tags go, with or without attributes, and
// an OC value becomes ***. The upper-case tag, the number and the nested object come through as
// they were.
TEST(Clean, MasksKeysAndStripsStrongTags) {
  Json row = Json::parse(
      R"({"a": "x <strong class=\"k\">건축</strong> y", "b": "<STRONG>k</STRONG>",)"
      R"( "c": "go?OC=abc&p=1", "n": 5, "o": {"d": "<strong>z</strong>"}})");
  // Kept to show that _clean works on a copy and leaves its argument alone.
  Json before = row;
  Json c = lawapi::_clean(row);
  EXPECT_EQ(c.dump(),
            R"({"a":"x 건축 y","b":"<STRONG>k</STRONG>","c":"go?OC=***&p=1","n":5,)"
            R"("o":{"d":"<strong>z</strong>"}})");
  EXPECT_EQ(row, before);
}

TEST_F(NetTest, AllPagesWithinTheLimits) {
  own_key();
  // 250 hits make pages of 100, 100 and 50, so three requests; the last row has index 249 and
  // serial 77000 + 249 = 77249.
  law.total = 250;
  auto [items, total] = lawapi::search_all_forms("건축법");
  EXPECT_EQ(items.size(), 250u);
  EXPECT_EQ(total, 250);
  EXPECT_EQ(site->requests().size(), 3u);
  EXPECT_EQ(items[249]["별표일련번호"], "77249");

  site->clear();
  // 10000 hits would fill 100 pages, but the search ends after 50 with 50 * 100 = 5000 rows. It
  // still returns the full total, from which a caller can tell that the list was cut.
  law.total = 10000;
  auto many = lawapi::search_all_forms("건축법");
  EXPECT_EQ(many.first.size(), 5000u);
  EXPECT_EQ(many.second, 10000);
  EXPECT_EQ(site->requests().size(), 50u);

  // A site that gives fewer rows than asked: pages stop at the first empty one.
  site->clear();
  law.total = 250;
  law.per_page_cap = 100;
  handler = [&](const Request& r) {
    // A total without a list key: the search has to stop here with 100 rows, though 250 are
    // announced.
    if (r.param("page") == "2") return json_body(R"({"licBylSearch": {"totalCnt": "250"}})");
    return law.answer(r);
  };
  auto early = lawapi::search_all_forms("건축법");
  EXPECT_EQ(early.first.size(), 100u);
  EXPECT_EQ(early.second, 250);
  EXPECT_EQ(site->requests().size(), 2u);

  // No budget left: only the first page.
  site->clear();
  // Full answers again, so that stopping after page 1 can only come from the budget of 0.
  handler = [&](const Request& r) { return law.answer(r); };
  auto hurried = lawapi::search_all_forms("건축법", "법령", true, 0);
  EXPECT_EQ(hurried.first.size(), 100u);
  EXPECT_EQ(site->requests().size(), 1u);

  // A failure on page 3 fails the whole search.
  handler = [&](const Request& r) {
    // The rows of the earlier pages are lost with it: the search throws instead of returning a
    // part.
    if (r.param("page") == "3") return json_body("<html>busy</html>");
    return law.answer(r);
  };
  EXPECT_EQ(fails<zl::RuntimeError>([&] { lawapi::search_all_forms("건축법"); }),
            "법령 API 응답 오류 (권한·키 확인 필요)");
}

// Tells three outcomes of a read apart: a time-out leaves nothing behind, a key is kept, and any
// failed read is kept as well, until _reset_oc().
TEST_F(NetTest, KeyIsReadOnceAndFailuresStay) {
  own_key();
  int reads = 0;
  // A read that timed out is tried again next time.
  lawapi::_set_secret_reader([&](const std::string&, const std::string&) -> std::string {
    ++reads;
    if (reads == 1) throw zl::TimeoutError(20);
    return fake::KEY;
  });
  EXPECT_EQ(fails<zl::RuntimeError>([] { lawapi::_get_oc(); }),
            "법령 API 키(OC)를 읽는 데 20초가 넘게 걸려 멈췄습니다");
  EXPECT_EQ(lawapi::_get_oc(), fake::KEY);
  EXPECT_EQ(lawapi::_get_oc(), fake::KEY);
  // One read that timed out and one that worked; the third call was answered from memory.
  EXPECT_EQ(reads, 2);

  // A failed read is final for the process.
  lawapi::_reset_oc();
  reads = 0;
  lawapi::_set_secret_reader([&](const std::string&, const std::string&) -> std::string {
    ++reads;
    throw zl::ProcessError(1, "", "cannot decrypt");
  });
  // The message names the key file and leaves out the reader's own text, "cannot decrypt".
  const std::string failed = "법령 API 키(OC)를 읽지 못했습니다: " + lawapi::OC_FILE;
  EXPECT_EQ(fails<zl::RuntimeError>([] { lawapi::_get_oc(); }), failed);
  EXPECT_EQ(fails<zl::RuntimeError>([] { lawapi::_get_oc(); }), failed);
  EXPECT_EQ(reads, 1);
  // The search passes it on; an existing key file still counts as an own key.
  EXPECT_TRUE(lawapi::_has_own_key());
  EXPECT_EQ(fails<zl::RuntimeError>([] { lawapi::search_forms("q"); }), failed);

  // Empty output is no key either.
  lawapi::_reset_oc();
  // The reset just above is needed: otherwise the kept failure would answer and this reader would
  // not be asked.
  lawapi::_set_secret_reader([](const std::string&, const std::string&) { return std::string(); });
  EXPECT_EQ(fails<zl::RuntimeError>([] { lawapi::_get_oc(); }), failed);
}

TEST_F(NetTest, WithoutKeyTheRelaySearches) {
  ASSERT_FALSE(lawapi::_has_own_key());
  // No relay configured: a sentence that tells how to store a key.
  auto msg = fails<zl::RuntimeError>([] { lawapi::search_forms("건축법"); });
  EXPECT_EQ(msg.rfind("서식 찾기 실패: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("--set-oc"), std::string::npos) << msg;
  EXPECT_TRUE(site->requests().empty());

  // The address ends in a slash, yet the path must come out as /api/law/search; any other path
  // gets {} and so no rows.
  setenv("ZLBR_RELAY_URL", "https://relay.test/", 1);
  setenv("ZLBR_RELAY_HEADER", "X-Client: test-client", 1);
  handler = [](const Request& r) {
    if (r.path() != "/api/law/search") return json_body("{}");
    // Of the five items only the two objects become rows, and a null total counts as 0 although
    // rows came.
    return json_body(
        R"({"total": null, "items": [{"별표명": "<strong>가</strong>", "u": "OC=zz"}, 3, "x", null,)"
        R"( {"별표명": "나"}]})");
  };
  auto [total, rows] = lawapi::search_forms("건축법", "자치법규", true, 100, 4);
  EXPECT_EQ(total, 0);
  ASSERT_EQ(rows.size(), 2u);
  // Relay rows get the treatment that the Clean test describes: tags stripped, OC values masked.
  EXPECT_EQ(rows[0].dump(), R"({"별표명":"가","u":"OC=***"})");
  auto req = site->requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.host, "relay.test");
  EXPECT_EQ(req.header("X-Client"), "test-client");
  // The page goes along, but the row count of 100 is not part of the relay's request.
  EXPECT_EQ(req.body, R"({"query":"건축법","kind":"자치법규","by_law":true,"page":4})");

  // "items" absent, null or empty: no rows, whatever kind of empty.
  for (const char* body : {R"({"total": 3})", R"({"total": 3, "items": null})", R"({"total": 3, "items": []})",
                           R"({"total": 3, "items": ""})", R"({"total": 3, "items": {}})"}) {
    handler = [body](const Request&) { return json_body(body); };
    auto [n, none] = lawapi::search_forms("건축법");
    EXPECT_EQ(n, 3) << body;
    EXPECT_TRUE(none.empty()) << body;
  }

  struct Case {
    std::function<Response(const Request&)> answer;
    std::string text;
  };
  // Unlike the empty forms above, a filled object, a filled string or the number 0 in `items` is
  // an unreadable answer. The last body is 10 * 1024 * 1024 + 1 = 10485761 blanks and is refused
  // for its size, not for being no JSON.
  const Case failures[] = {
      {[](const Request&) {
         Response r = json_body("{}");
         r.status = 500;
         r.reason = "Internal Server Error";
         return r;
       },
       "검색 중계 서버가 오류로 답했습니다 (HTTP 500)."},
      {[](const Request&) { return json_body("not json"); }, "검색 중계 서버의 답을 읽지 못했습니다."},
      {[](const Request&) { return json_body(R"({"items": {"a": 1}})"); },
       "검색 중계 서버의 답을 읽지 못했습니다."},
      {[](const Request&) { return json_body(R"({"items": "가"})"); }, "검색 중계 서버의 답을 읽지 못했습니다."},
      {[](const Request&) { return json_body(R"({"items": 0})"); }, "검색 중계 서버의 답을 읽지 못했습니다."},
      {[](const Request&) {
         Response r;
         // The redirect is refused, not followed, so the query and the client header stay with the
         // configured host.
         r.status = 307;
         r.reason = "Temporary Redirect";
         r.headers = {{"Location", "https://evil.example/api/law/search"}};
         return r;
       },
       "검색 중계 서버가 다른 주소로 보내려 해서 멈췄습니다."},
      {[](const Request&) { return json_body(std::string(10485761, ' ')); },
       "검색 중계 서버의 답이 너무 큽니다."},
  };
  for (const auto& c : failures) {
    handler = c.answer;
    EXPECT_EQ(fails<zl::RuntimeError>([] { lawapi::search_forms("건축법"); }),
              "서식 찾기 실패: " + c.text);
  }
  // The oversized answer is still set as handler, but the address already fails on its scheme.
  setenv("ZLBR_RELAY_URL", "http://relay.test", 1);
  EXPECT_EQ(fails<zl::RuntimeError>([] { lawapi::search_forms("건축법"); }),
            "서식 찾기 실패: 검색 중계 서버 주소(ZLBR_RELAY_URL)가 https 주소가 아닙니다.");
}

// Kinds must match exactly: an English word, or a name with one blank at its end, throws and does
// not fall back to the default kind.
TEST(Kinds, UnknownKindIsALookupError) {
  EXPECT_THROW(lawapi::search_forms("q", "law"), std::out_of_range);
  EXPECT_THROW(forms::group_by_law({}, "법령 "), std::out_of_range);
}

TEST(GroupByLaw, GroupsInFirstSeenOrderRowsSortedStably) {
  // A null law or number leaves the key out, which is a different case from an empty string.
  auto row = [](const char* law, const char* kind, const char* no, const char* name) {
    Json r = Json::object();
    if (law) r["관련법령명"] = law;
    r["별표종류"] = kind;
    if (no) r["별표번호"] = no;
    r["별표명"] = name;
    return r;
  };
  std::vector<Json> rows = {
      row("B법", "서식", "000100", "b1"), row("A법", "별표", "000100", "a1"),
      row("B법", "별지", "001001", "b2"), row(nullptr, "별지", "1", "n1"),
      row("B법", "별지", "302", "b3"),    row("B법", "별지", "000100", "b4"),
      row("", "별지", nullptr, "e1"),     row("B법", "별지", "000302", "b5"),
  };
  auto groups = forms::group_by_law(rows);
  std::vector<std::string> got;
  for (const auto& [law, list] : groups) {
    std::string names;
    for (const auto& r : list) names += r["별표명"].get<std::string>() + " ";
    got.push_back(law + ": " + names);
  }
  // In B법, 별지 comes before 서식, and numbers compare by value: 000100, then 302 and 000302 as equals
  // in their arriving order (b3, b5), then 001001. A missing law name gets the label (이름 없음),
  // while an empty one stays a group of its own.
  EXPECT_EQ(got, (std::vector<std::string>{"B법: b4 b3 b5 b2 b1 ", "A법: a1 ",
                                           "(이름 없음): n1 ", ": e1 "}));
}

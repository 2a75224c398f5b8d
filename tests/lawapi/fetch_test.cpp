/*
 * Exercises fetching and downloading against the fake site, then the two text helpers for masking
 * keys and encoding queries. A network test sets handler or fills law.files, calls lawapi, and
 * compares the result or the error text that fails() returns. The handler can be swapped in the
 * middle of a test because the fixture's server looks it up anew for each request. Where a call
 * must be refused, the list from site->requests() shows how far the client got.
 */
#include <gtest/gtest.h>

#include "tests/lawapi/common.h"

using fake::Request;
using fake::Response;

namespace {

Response body_of(std::string b) {
  Response r;
  r.body = std::move(b);
  return r;
}

// The reason phrase stays "Found" whatever the status, so the tests depend on the number and the
// Location header.
Response redirect_to(const std::string& location, int status = 302) {
  Response r;
  r.status = status;
  r.reason = "Found";
  r.headers = {{"Location", location}};
  return r;
}

}  // namespace

// The cap is inclusive: 100000 bytes pass a cap of 100000 and fail one of 99999. An empty body is
// a valid answer, not an error.
TEST_F(NetTest, BodyUpToTheCapIsWholeOneByteMoreIsRefused) {
  handler = [](const Request& r) {
    if (r.path() == "/empty") return body_of("");
    return body_of(std::string(100000, 'x'));
  };
  EXPECT_EQ(lawapi::_fetch(url("/big"), 100000).size(), 100000u);
  EXPECT_EQ(fails<zl::ValueError>([&] { lawapi::_fetch(url("/big"), 99999); }), "응답이 너무 큼");
  EXPECT_EQ(lawapi::_fetch(url("/empty"), 10), "");
}

// Four pieces with three waits of 300 ms take about 0.9 s, beyond the 0.4 s deadline. Each single
// gap is shorter than the deadline, so a limit on idle time alone would not stop this answer.
TEST_F(NetTest, SlowBodyStopsAtTheDeadline) {
  handler = [](const Request&) {
    Response r = body_of(std::string(40, 'x'));
    r.chunk = 10;
    r.chunk_delay_ms = 300;
    return r;
  };
  EXPECT_EQ(fails<zl::TimeoutError>([&] { lawapi::_fetch(url("/slow"), 1000, 0.4); }),
            "법령 사이트 응답이 너무 느려 멈췄습니다");
  // The same answer within a roomier deadline arrives whole.
  EXPECT_EQ(lawapi::_fetch(url("/slow"), 1000, 10).size(), 40u);
}

// Accepted targets are https on the two site hosts, in any letter case, with port 8443 or given
// relative to the current address. Plain http, a subdomain and a trailing dot on the host are
// refused although they look close.
TEST_F(NetTest, RedirectsStayOnTheSite) {
  struct Case {
    std::string location;
    bool followed;
  };
  const Case cases[] = {
      {"https://law.go.kr/end", true},
      {"/end", true},
      {"end", true},
      {"HTTPS://WWW.LAW.GO.KR/end", true},
      {"https://www.law.go.kr:8443/end", true},
      {"http://www.law.go.kr/end", false},
      {"http://law.go.kr/end", false},
      {"https://evil.example/end", false},
      {"https://sub.www.law.go.kr/end", false},
      {"https://www.law.go.kr./end", false},
      {"ftp://www.law.go.kr/end", false},
  };
  for (const auto& c : cases) {
    handler = [&](const Request& r) {
      if (r.path() == "/end") return body_of("arrived:" + r.host);
      return redirect_to(c.location, 307);
    };
    // Cleared for each case so that the count of 1 below means just the /start request.
    site->clear();
    if (c.followed) {
      // The host after "arrived:" differs between the cases, so just the first eight characters
      // are compared.
      EXPECT_EQ(lawapi::_fetch(url("/start?OC=SECRET"), 1000).substr(0, 8), "arrived:")
          << c.location;
    } else {
      EXPECT_EQ(fails<zl::ValueError>([&] { lawapi::_fetch(url("/start?OC=SECRET"), 1000); }),
                "법령정보센터 밖으로 이동하려 해서 멈췄습니다")
          << c.location;
      EXPECT_EQ(site->requests().size(), 1u) << "a refused hop is never sent: " << c.location;
    }
  }
}

TEST_F(NetTest, EveryHopOfAChainIsTested) {
  handler = [](const Request& r) {
    if (r.path() == "/a") return redirect_to("https://law.go.kr/b", 301);
    if (r.path() == "/b") return redirect_to("https://evil.example/c", 303);
    return body_of("should not arrive");
  };
  EXPECT_EQ(fails<zl::ValueError>([&] { lawapi::_fetch(url("/a"), 1000); }),
            "법령정보센터 밖으로 이동하려 해서 멈췄습니다");
  // Both /a and /b were sent: the first hop was allowed, and the second was stopped before it
  // left.
  EXPECT_EQ(site->requests().size(), 2u);

  // A loop within the site passes the host test at each hop, so it ends at the redirect limit and
  // as an OSError, not a ValueError.
  handler = [](const Request&) { return redirect_to("/loop"); };
  auto msg = fails<zl::OSError>([&] { lawapi::_fetch(url("/loop"), 1000); });
  EXPECT_NE(msg.find("too many redirects"), std::string::npos) << msg;
}

// No redirect is involved here; the first address is already foreign. The fake site is certified
// for that name and reachable under it, so the refusal does not come from a network failure.
TEST_F(NetTest, AnswerFromOffTheSiteIsRefused) {
  handler = [](const Request&) { return body_of("from elsewhere"); };
  EXPECT_EQ(fails<zl::ValueError>([&] { lawapi::_fetch("https://evil.example/x", 1000); }),
            "법령정보센터 밖 주소로 연결됨");
}

TEST_F(NetTest, NetworkFailuresAreSystemErrorsWithoutTheAddress) {
  handler = [](const Request&) {
    Response r = body_of("<html>없음</html>");
    r.status = 404;
    r.reason = "Not Found";
    return r;
  };
  // The message carries the status and reason but neither the page body nor the address, whose
  // query holds the key.
  EXPECT_EQ(fails<zl::OSError>([&] { lawapi::_fetch(url("/x?OC=SECRET"), 1000); }),
            "HTTP Error 404: Not Found");

  // The fake certificate is not in the system's trust store.
  unsetenv("ZLBR_TEST_CA");
  // The wording of a TLS failure is not fixed here, so the checks look for what must be absent:
  // the key and the path.
  auto tls = fails<zl::OSError>([&] { lawapi::_fetch(url("/x?OC=SECRET"), 1000); });
  EXPECT_NE(tls, "(no error)");
  EXPECT_EQ(tls.find("SECRET"), std::string::npos) << tls;
  EXPECT_EQ(tls.find("/x"), std::string::npos) << tls;

  // Nobody listening.
  setenv("ZLBR_TEST_CONNECT_TO", "www.law.go.kr:443:127.0.0.1:1", 1);
  auto refused = fails<zl::OSError>([&] { lawapi::_fetch(url("/x?OC=SECRET"), 1000); });
  EXPECT_NE(refused, "(no error)");
  EXPECT_EQ(refused.find("SECRET"), std::string::npos) << refused;
}

// The return value is the first eight bytes of the file, or the whole of a shorter one, while dest
// gets the full body and is overwritten by a second download. The number is passed on as text, so
// the leading zero of 0123 survives.
TEST_F(NetTest, DownloadTakesOnlyTheSitesFileLinks) {
  law.files["0123"] = "%PDF-1.7 whole body";
  law.files["7"] = "abc";
  auto dest = tmp.path() / "file.download";
  EXPECT_EQ(lawapi::download("/LSW/flDownload.do?flSeq=0123", dest), "%PDF-1.7");
  EXPECT_EQ(zl::fs::read_file(dest), "%PDF-1.7 whole body");
  EXPECT_EQ(site->requests().back().target, "/LSW/flDownload.do?flSeq=0123");
  EXPECT_EQ(lawapi::download("/LSW/flDownload.do?flSeq=7", dest), "abc");
  EXPECT_EQ(zl::fs::read_file(dest), "abc");

  // Emptied so that the last check proves no refused link caused a request. The links fail on too
  // many digits, an extra parameter, a fragment, a full address, a leading space or missing ASCII
  // digits.
  site->clear();
  const std::optional<std::string> refused[] = {
      std::nullopt,
      "",
      "/LSW/flDownload.do?flSeq=1234567890123456",
      "/LSW/flDownload.do?flSeq=12&x=1",
      "/LSW/flDownload.do?flSeq=12#f",
      "https://www.law.go.kr/LSW/flDownload.do?flSeq=12",
      " /LSW/flDownload.do?flSeq=12",
      "/LSW/flDownload.do?flSeq=",
      "/LSW/flDownload.do?flSeq=\xd9\xa1\xd9\xa2",  // Arabic-Indic digits
  };
  for (const auto& link : refused)
    EXPECT_EQ(fails<zl::ValueError>([&] { lawapi::download(link, dest); }),
              "예상하지 못한 다운로드 링크")
        << link.value_or("(none)");
  EXPECT_TRUE(site->requests().empty());
}

// Covers a body one byte over its cap and a number with no file behind it. In both cases dest must
// not exist afterwards, not even as a dangling link.
TEST_F(NetTest, FailedDownloadWritesNothing) {
  law.files["1"] = std::string(2000, 'x');
  auto dest = tmp.path() / "never";
  EXPECT_EQ(fails<zl::ValueError>(
                [&] { lawapi::download("/LSW/flDownload.do?flSeq=1", dest, 1999); }),
            "응답이 너무 큼");
  EXPECT_FALSE(zl::fs::lexists(dest));
  EXPECT_NE(fails<zl::OSError>([&] { lawapi::download("/LSW/flDownload.do?flSeq=2", dest); }),
            "(no error)");
  EXPECT_FALSE(zl::fs::lexists(dest));
}

// A value ends at an ampersand, whitespace or a quote, and that character is kept. An empty value
// is masked too, and lowercase oc is left alone.
TEST(Mask, HidesEveryKeyValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"a?OC=abc&b=1", "a?OC=***&b=1"},
      {"OC=x OC=y", "OC=*** OC=***"},
      {"OC=", "OC=***"},
      {"oc=lower", "oc=lower"},
      {"\"OC=k\"'OC=j'", "\"OC=***\"'OC=***'"},
      {"OC=k\tnext", "OC=***\tnext"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lawapi::mask(in), out) << in;
}

// A space becomes a plus sign and other bytes become uppercase hex, while underscore, dot, hyphen
// and tilde stay. Query comes out before a, so the pairs are not sorted.
TEST(Urlencode, FormEncodingInOrder) {
  EXPECT_EQ(lawapi::_urlencode({{"query", "건축 법"}, {"a", "x_y.z-~!"}}),
            "query=%EA%B1%B4%EC%B6%95+%EB%B2%95&a=x_y.z-~%21");
}

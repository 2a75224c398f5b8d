// The law-API client's HTTPS door as each platform builds it (libcurl on
// Linux, WinHTTP on Windows, run under wine): both read addresses alike, and
// both refuse or fail without putting the address (it carries the user's
// key) into the error text. The whole road against a fake HTTPS site is
// tests/lawapi (Linux).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelbrin/lawapi/http.h"

namespace http = lawapi::http;

namespace {

TEST(Https, AddressesReadAlikeOnEveryPlatform) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
  };
  const std::vector<Case> cases = {
      {"https://www.law.go.kr/LSW/flDownload.do?flSeq=1", "https", "www.law.go.kr"},
      {"HTTPS://WWW.Law.GO.kr:443/x", "https", "www.law.go.kr"},
      {"https://open.law.go.kr", "https", "open.law.go.kr"},
      {"https://user:pw@www.law.go.kr/x", "https", "www.law.go.kr"},
      {"https://www.law.go.kr.example.com/x", "https", "www.law.go.kr.example.com"},
      {"http://www.law.go.kr/x", "http", "www.law.go.kr"},
      {"no address", "", ""},
  };
  for (const auto& c : cases) {
    auto [scheme, host] = http::scheme_host(c.url);
    EXPECT_EQ(scheme, c.scheme) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
  }
}

TEST(Https, OnlyHttpsToTheNamedHosts) {
  const std::vector<std::string> site = {"www.law.go.kr", "open.law.go.kr"};
  EXPECT_TRUE(http::on_hosts("https://www.law.go.kr/x", site));
  EXPECT_TRUE(http::on_hosts("https://OPEN.law.go.kr:443/y?z=1", site));
  for (const char* url : {"http://www.law.go.kr/x", "ftp://www.law.go.kr/x", "https://law.go.kr/",
                          "https://www.law.go.kr.example.com/", "https://example.com/www.law.go.kr",
                          "www.law.go.kr/x", ""})
    EXPECT_FALSE(http::on_hosts(url, site)) << url;
}

// A refused scheme and a connection nobody answers: network failures whose
// text never holds the address asked for (its query carries the key).
TEST(Https, FailuresNeverNameTheAddress) {
  for (const char* url : {"http://127.0.0.1:1/search?OC=secretkey", "https://127.0.0.1:1/search?OC=secretkey"}) {
    http::Request req;
    req.url = url;
    req.max_bytes = 1000;
    req.hosts = {"127.0.0.1"};
    try {
      http::send(req);
      ADD_FAILURE() << url << " answered";
    } catch (const http::Failure& f) {
      EXPECT_EQ(f.why, http::Why::Network) << url;
      EXPECT_FALSE(f.text.empty()) << url;
      EXPECT_EQ(f.text.find("secretkey"), std::string::npos) << f.text;
      EXPECT_EQ(f.text.find("/search"), std::string::npos) << f.text;
    }
  }
}

}  // namespace

// The law-API client's HTTPS door over libcurl (Linux).
#include "zelbrin/lawapi/http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "lib/base/text.h"

namespace lawapi::http {
namespace {

// libcurl's global set-up, done once before the first handle.
void init_curl() {
  // A function-local static runs its initializer once, even when several threads arrive together.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

struct UrlHandle {
  // The comma operator runs the global set-up before the handle is made, since scheme_host() may
  // be the first call to reach libcurl.
  CURLU* u = (init_curl(), curl_url());
  ~UrlHandle() { curl_url_cleanup(u); }
  std::string get(CURLUPart part) const {
    char* out = nullptr;
    // libcurl allocates the text it returns, so it is copied and then released with curl_free. A
    // part the URL lacks comes back as "".
    if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return "";
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Test-only settings (named in the README as testing aids): a host override
// in the manner of curl's --connect-to, and a CA file that replaces the
// system trust store.
struct TestSettings {
  curl_slist* connect_to = nullptr;
  std::string ca;
  ~TestSettings() { curl_slist_free_all(connect_to); }
};

void read_test_settings(TestSettings& t) {
  if (const char* c = std::getenv("ZLBR_TEST_CONNECT_TO"); c && *c) {
    for (const auto& entry : zl::text::split(c, ",")) {
      std::string e = zl::text::strip(entry);
      // curl_slist_append copies the string, so the list may outlive `e`.
      if (!e.empty()) t.connect_to = curl_slist_append(t.connect_to, e.c_str());
    }
  }
  if (const char* c = std::getenv("ZLBR_TEST_CA"); c && *c) t.ca = c;
}

// What one hop of the transfer saw.
struct Hop {
  const Request* req = nullptr;
  // Borrowed from send()'s loop variable, which changes only after the hop's transfer has ended.
  const std::string* url = nullptr;
  Clock::time_point start;        // of the whole request (the deadline's origin)
  Clock::time_point last_active;  // for the socket time-out
  int status = 0;
  std::string reason;
  std::string location;
  bool headers_done = false;
  bool redirect = false;          // stopped on purpose after a redirect's head
  std::string body;
  long long count = 0;
  // A callback can only tell libcurl to stop, not why; the reason is left here for send() to
  // throw.
  std::optional<Failure> failure;
};

// Called once per header line. Returning less than `len` makes libcurl abort the transfer, which
// is how a hop is ended early. "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found".
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t len = size * n;
  hop->last_active = Clock::now();
  std::string line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (zl::text::starts_with(line, "HTTP/")) {
    // A new response head (also after an interim 1xx answer).
    hop->status = 0;
    hop->reason.clear();
    hop->location.clear();
    auto sp = line.find(' ');
    if (sp != std::string::npos) {
      hop->status = std::atoi(line.c_str() + sp + 1);
      auto sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string::npos) hop->reason = zl::text::strip(line.substr(sp2 + 1));
    }
    return len;
  }
  if (line.empty()) {
    // The blank line after a 1xx head does not end the answer: the final status line is still to
    // come and resets the fields.
    if (hop->status >= 100 && hop->status < 200) return len;
    hop->headers_done = true;
    // A redirect status without a Location falls through to the next test and fails as a plain
    // HTTP error.
    if (is_redirect(hop->status) && !hop->location.empty()) {
      hop->redirect = true;
      return 0;  // the head is all we need; its body is not read
    }
    if (hop->status < 200 || hop->status > 299) {
      hop->failure = status_failure(hop->status, hop->reason);
      return 0;
    }
    if (!on_hosts(*hop->url, hop->req->hosts)) {
      hop->failure = Failure{Why::FinalOffSite, "", hop->status};
      return 0;
    }
    return len;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos &&
      zl::text::ascii_lower(line.substr(0, colon)) == "location") {
    hop->location = zl::text::strip(line.substr(colon + 1));
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t len = size * n;
  hop->last_active = Clock::now();
  if (!hop->headers_done) return 0;
  if (since(hop->start) > hop->req->deadline_s) {
    hop->failure = Failure{Why::Deadline, ""};
    return 0;
  }
  // Counted before appending, so `body` never grows past the cap: with a cap of 100 and 90 bytes
  // held, a chunk of 20 makes 110 and is dropped whole.
  hop->count += static_cast<long long>(len);
  if (hop->count > hop->req->max_bytes) {
    hop->failure = Failure{Why::TooBig, ""};
    return 0;
  }
  hop->body.append(data, len);
  return len;
}

// libcurl keeps calling this while no data moves, so silence is noticed here, where the header and
// body callbacks would not run. A nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  if (since(hop->last_active) > SOCKET_TIMEOUT_S) {
    hop->failure = Failure{Why::Stalled, "timed out"};
    return 1;
  }
  return 0;
}

std::string resolve_location(const std::string& base, const std::string& location) {
  UrlHandle h;
  if (curl_url_set(h.u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return "";
  if (curl_url_set(h.u, CURLUPART_URL, location.c_str(),
                       CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
    return "";
  return h.get(CURLUPART_URL);
}

}  // namespace

std::pair<std::string, std::string> scheme_host(const std::string& url) {
  UrlHandle h;
  if (curl_url_set(h.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {"", ""};
  return {zl::text::ascii_lower(h.get(CURLUPART_SCHEME)),
          zl::text::ascii_lower(h.get(CURLUPART_HOST))};
}

std::string send(const Request& req) {
  init_curl();
  // Declared before the handle, so the connect-to list is freed after the handle that refers to
  // it.
  TestSettings test;
  read_test_settings(test);

  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw Failure{Why::Network, "cannot start the HTTPS client"};
  CURL* h = handle.get();

  // Taken once for all hops, so a redirect does not renew the deadline.
  const auto start = Clock::now();
  std::string url = req.url;
  std::string method = req.method;
  std::string body = req.body;
  char errbuf[CURL_ERROR_SIZE];

  for (int redirects = 0;; ++redirects) {
    Hop hop;
    hop.req = &req;
    hop.url = &url;
    hop.start = start;
    hop.last_active = Clock::now();
    // Cleared per hop, so the error text below cannot come from an earlier one.
    errbuf[0] = '\0';

    curl_slist* headers = nullptr;
    for (const auto& line : req.headers) headers = curl_slist_append(headers, line.c_str());
    // libcurl does not copy the header list; the guard keeps it alive through the transfer and
    // frees it on each way out of the hop.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_guard(headers, curl_slist_free_all);

    // Reset drops the options, among them the pointers to the last hop's `hop`, but keeps live
    // connections for reuse. Everything must therefore be set again below.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // libcurl must not follow by itself, or a hop would be taken before follow() has tested its
    // host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(SOCKET_TIMEOUT_S * 1000));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, CHUNK);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    // Progress calls are off by default; without this line on_progress would not run and a stalled
    // transfer would go unnoticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // The explicit size lets the body hold NUL bytes. POSTFIELDS keeps only the pointer, so
      // `body` must not change until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (test.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, test.connect_to);
    if (!test.ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, test.ca.c_str());

    CURLcode rc = curl_easy_perform(h);
    // These two tests come before `rc`: a callback that stops the transfer also makes libcurl
    // report an error, which would hide the real failure or pass a redirect off as a network
    // fault.
    if (hop.failure) throw *hop.failure;
    if (hop.redirect) {
      // follow() may also turn `method` into GET and empty `body`, which the next round then
      // sends.
      url = follow(req, hop.status, resolve_location(url, hop.location), redirects, method, body);
      continue;
    }
    if (rc != CURLE_OK) {
      std::string text = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
      // A connection attempt that runs past its 20 seconds ends here as Stalled, the same kind
      // on_progress gives for silence.
      throw Failure{rc == CURLE_OPERATION_TIMEDOUT ? Why::Stalled : Why::Network, text};
    }
    if (!hop.headers_done) throw Failure{Why::Network, "no response head"};
    // The read that finds the end of the body is tested like every other.
    if (since(start) > req.deadline_s) throw Failure{Why::Deadline, ""};
    // `body` is a member, so without the move it would be copied on return.
    return std::move(hop.body);
  }
}

}  // namespace lawapi::http

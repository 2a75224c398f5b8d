// The one HTTPS door of the law-API client: a bounded request over the
// platform's own client (libcurl on Linux, http_posix.cpp; WinHTTP with the
// system's proxy settings and certificate store on Windows, http_win.cpp)
// that follows redirects in our own loop, so every hop is tested before it is
// followed. Private to lawapi; callers map a Failure to their own wording.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace lawapi::http {

struct Request {
  std::string method = "GET";         // "GET" or "POST"
  std::string url;
  std::string body;                   // POST only
  std::vector<std::string> headers;   // extra header lines, e.g. "Content-Type: ..."
  long long max_bytes = 0;            // body cap
  double deadline_s = 40;             // tested before each read of the body
  std::vector<std::string> hosts;     // hosts a redirect or the final address may name
};

enum class Why {
  RedirectRefused,  // a redirect to another scheme or host
  FinalOffSite,     // the answering address is not on an allowed host
  Deadline,         // the deadline passed before a read
  TooBig,           // the body grew past the cap
  Status,           // a final status outside 200..299
  Stalled,          // no bytes for SOCKET_TIMEOUT_S (connecting or receiving)
  Network,          // connection, TLS, too many redirects
};

// Carries the network layer's own text, never the address (it holds the
// user's key).
struct Failure {
  Why why;
  std::string text;
  int status = 0;
};

// Seconds a connection attempt, and any wait for the next received bytes,
// may take.
constexpr double SOCKET_TIMEOUT_S = 20;
constexpr long CHUNK = 65536;
constexpr int MAX_REDIRECTS = 10;

// Lower-case scheme and host of an absolute URL (the port is no part of the
// host); empty texts when it cannot be parsed.
std::pair<std::string, std::string> scheme_host(const std::string& url);
bool on_hosts(const std::string& url, const std::vector<std::string>& hosts);

// Sends the request and returns the whole body; throws Failure, or
// zl::OSError when the HTTPS client cannot be loaded (as the two functions
// above). The client is loaded and set up at the first call of any of them.
std::string send(const Request& req);

// Shared by the platform files (http.cpp).
using Clock = std::chrono::steady_clock;
// Seconds since `t`: the deadline's and the socket time-out's measure.
inline double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
bool is_redirect(int status);
// "HTTP Error 404: Not Found" as a Status failure.
Failure status_failure(int status, const std::string& reason);
// The next hop after a redirect answered `status` and pointed at `next` (the
// absolute address, empty when it could not be made): tests it against the
// request's hosts and the redirect count, turns a POST into a GET where the
// status asks for it, and returns `next`; throws Failure when it may not be
// followed.
std::string follow(const Request& req, int status, std::string next, int redirects,
                   std::string& method, std::string& body);

}  // namespace lawapi::http

// What the platforms' HTTPS doors share: the host test and the redirect
// rules, so both follow a hop on the same terms.
#include "zelbrin/lawapi/http.h"

namespace lawapi::http {

bool on_hosts(const std::string& url, const std::vector<std::string>& hosts) {
  auto [scheme, host] = scheme_host(url);
  if (scheme != "https" || host.empty()) return false;
  for (const auto& h : hosts)
    if (host == h) return true;
  return false;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Failure status_failure(int status, const std::string& reason) {
  std::string text = "HTTP Error " + std::to_string(status);
  if (!reason.empty()) text += ": " + reason;
  return Failure{Why::Status, text, status};
}

std::string follow(const Request& req, int status, std::string next, int redirects,
                   std::string& method, std::string& body) {
  if (!on_hosts(next, req.hosts)) throw Failure{Why::RedirectRefused, "", status};
  if (redirects + 1 > MAX_REDIRECTS)
    throw Failure{Why::Network, "HTTP Error " + std::to_string(status) + ": too many redirects",
                  status};
  if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
    method = "GET";
    body.clear();
  }
  return next;
}

}  // namespace lawapi::http

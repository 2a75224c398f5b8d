// The law-API client's HTTPS door over WinHTTP (Windows): the system's own
// client, so the user's proxy settings (an office proxy, its auto-config
// script) and the system's certificate store apply as in the browser.
// Redirects are turned off in WinHTTP and followed in our loop (http.cpp's
// rules). The testing aids ZLBR_TEST_CONNECT_TO and ZLBR_TEST_CA are not
// read here: WinHTTP checks the certificate against the name it connects to
// and the system's roots, and neither may be loosened for a test.
#include "lib/base/winapi.h"

#include <winhttp.h>

#include <chrono>
#include <string>

#include "zelbrin/lawapi/http.h"

namespace lawapi::http {
namespace {

struct Net {
  HINTERNET h = nullptr;
  explicit Net(HINTERNET x) : h(x) {}
  ~Net() {
    if (h) ::WinHttpCloseHandle(h);
  }
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;
};

// WinHTTP's own wording of its error codes (no address in any of them).
std::string error_text(DWORD e) {
  if (e == ERROR_WINHTTP_TIMEOUT) return "timed out";
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             ::GetModuleHandleW(L"winhttp.dll"), e, 0,
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    std::wstring w(buf, n);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
    try {
      text = zl::win32::narrow(w);
    } catch (const zl::OSError&) {
    }
  }
  if (buf) ::LocalFree(buf);
  if (text.empty()) text = "WinHTTP error " + std::to_string(e);
  return text;
}

// A time-out of the session's (connecting or receiving) is a stall.
[[noreturn]] void fail_network(DWORD e = ::GetLastError()) {
  throw Failure{e == ERROR_WINHTTP_TIMEOUT ? Why::Stalled : Why::Network, error_text(e)};
}

// One session for the process. The user's proxy settings, auto-config
// included (Windows 8.1 and later); older systems take WinHTTP's own. No
// agent name: the request carries no header of ours but those asked for,
// as on Linux.
HINTERNET session() {
  static const HINTERNET s = [] {
    HINTERNET h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h)
      h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    if (h) {
      const int ms = static_cast<int>(SOCKET_TIMEOUT_S * 1000);
      ::WinHttpSetTimeouts(h, ms, ms, ms, ms);
    }
    return h;
  }();
  if (!s) zl::win32::fail("HTTPS 클라이언트를 시작하지 못했습니다");
  return s;
}

// The parts of an absolute URL as WinHTTP reads it; false when it cannot.
struct Parts {
  std::wstring scheme, host, path;  // path with its query
  INTERNET_PORT port = 0;
  INTERNET_SCHEME kind = 0;
};

bool crack(const std::string& url, Parts& p) {
  std::wstring w;
  try {
    w = zl::win32::wide(url);
  } catch (const zl::OSError&) {
    return false;
  }
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &c)) return false;
  p.scheme.assign(c.lpszScheme, c.dwSchemeLength);
  p.host.assign(c.lpszHostName, c.dwHostNameLength);
  p.path.assign(c.lpszUrlPath, c.dwUrlPathLength);
  p.path.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  // The fragment is the reader's, never sent.
  if (auto hash = p.path.find(L'#'); hash != std::wstring::npos) p.path.resize(hash);
  if (p.path.empty()) p.path = L"/";
  p.port = c.nPort;
  p.kind = c.nScheme;
  return true;
}

std::string lower(const std::wstring& w) {
  std::string s;
  try {
    s = zl::win32::narrow(w);
  } catch (const zl::OSError&) {
    return "";
  }
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// A header of the answer as text; empty when absent.
std::wstring header(HINTERNET req, DWORD which) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return L"";
  std::wstring out(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, out.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return L"";
  out.resize(size / sizeof(wchar_t));
  return out;
}

std::string narrow_or_empty(const std::wstring& w) {
  try {
    return zl::win32::narrow(w);
  } catch (const zl::OSError&) {
    return "";
  }
}

// Whether `s` starts with a scheme ("https:"), so stands alone.
bool absolute(const std::string& s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !alpha(s[0])) return false;
  for (char c : s) {
    if (c == ':') return true;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// `location` read against `base`, as a browser would.
std::string resolve_location(const std::string& base, const std::string& location) {
  Parts b;
  if (!crack(base, b) || location.empty()) return "";
  if (absolute(location)) return location;
  std::string origin = lower(b.scheme) + "://" + narrow_or_empty(b.host);
  if (!(b.kind == INTERNET_SCHEME_HTTPS && b.port == INTERNET_DEFAULT_HTTPS_PORT) &&
      !(b.kind == INTERNET_SCHEME_HTTP && b.port == INTERNET_DEFAULT_HTTP_PORT))
    origin += ":" + std::to_string(b.port);
  if (location.rfind("//", 0) == 0) return lower(b.scheme) + ":" + location;
  if (location[0] == '/') return origin + location;
  std::string path = narrow_or_empty(b.path);
  if (location[0] == '?') return origin + path.substr(0, path.find('?')) + location;
  path = path.substr(0, path.find('?'));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// An office proxy that asks who we are (407) is answered with the signed-in
// user's Windows credentials (Negotiate or NTLM), as the browser does; false
// when it offers neither.
bool answer_proxy(HINTERNET req) {
  DWORD supported = 0, first = 0, target = 0;
  if (!::WinHttpQueryAuthSchemes(req, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY)
    return false;
  DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                 : (supported & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                              : 0;
  if (!scheme) return false;
  DWORD low = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
  ::WinHttpSetOption(req, WINHTTP_OPTION_AUTOLOGON_POLICY, &low, sizeof low);
  return ::WinHttpSetCredentials(req, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
}

// What one hop gave: a redirect's status and address, or the body.
struct Hop {
  int status = 0;
  std::string location;
  std::string body;
};

Hop perform(const Request& req, const std::string& url, const std::string& method,
            const std::string& body, Clock::time_point start) {
  Parts p;
  if (!crack(url, p) || p.kind != INTERNET_SCHEME_HTTPS)
    throw Failure{Why::Network, "unsupported protocol"};
  Net connection(::WinHttpConnect(session(), p.host.c_str(), p.port, 0));
  if (!connection.h) fail_network();
  Net request(::WinHttpOpenRequest(connection.h, zl::win32::wide(method).c_str(), p.path.c_str(),
                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   WINHTTP_FLAG_SECURE));
  if (!request.h) fail_network();
  // WinHTTP's cookie jar is off: a cookie one answer set would ride along
  // on every later request of the session (the Linux door keeps none).
  DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (!::WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off)) fail_network();

  std::wstring headers;
  for (const auto& line : req.headers) headers += zl::win32::wide(line) + L"\r\n";
  Hop hop;
  for (int attempt = 0;; ++attempt) {
    if (!::WinHttpSendRequest(request.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1L),
                              body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                              static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
        !::WinHttpReceiveResponse(request.h, nullptr))
      fail_network();
    DWORD status = 0, size = sizeof status;
    if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      throw Failure{Why::Network, "no response head"};
    hop.status = static_cast<int>(status);
    if (hop.status != HTTP_STATUS_PROXY_AUTH_REQ || attempt > 0 || !answer_proxy(request.h)) break;
  }
  if (is_redirect(hop.status)) {
    hop.location = narrow_or_empty(header(request.h, WINHTTP_QUERY_LOCATION));
    // The head is all we need; its body is not read.
    if (!hop.location.empty()) return hop;
  }
  if (hop.status < 200 || hop.status > 299)
    throw status_failure(hop.status, narrow_or_empty(header(request.h, WINHTTP_QUERY_STATUS_TEXT)));
  if (!on_hosts(url, req.hosts)) throw Failure{Why::FinalOffSite, "", hop.status};

  char buf[CHUNK];
  for (;;) {
    // Each wait for more bytes is bounded by the session's receive time-out.
    DWORD got = 0;
    if (!::WinHttpReadData(request.h, buf, sizeof buf, &got)) fail_network();
    if (since(start) > req.deadline_s) throw Failure{Why::Deadline, ""};
    if (got == 0) break;
    if (static_cast<long long>(hop.body.size() + got) > req.max_bytes) throw Failure{Why::TooBig, ""};
    hop.body.append(buf, got);
  }
  return hop;
}

}  // namespace

std::pair<std::string, std::string> scheme_host(const std::string& url) {
  Parts p;
  if (!crack(url, p)) return {"", ""};
  return {lower(p.scheme), lower(p.host)};
}

std::string send(const Request& req) {
  const auto start = Clock::now();
  std::string url = req.url;
  std::string method = req.method;
  std::string body = req.body;
  for (int redirects = 0;; ++redirects) {
    Hop hop = perform(req, url, method, body, start);
    if (hop.location.empty()) return std::move(hop.body);
    url = follow(req, hop.status, resolve_location(url, hop.location), redirects, method, body);
  }
}

}  // namespace lawapi::http

// Bounded requests to the law site and the download of one form file.
#include <cerrno>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/regex.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/lawapi/http.h"

namespace lawapi {

std::string _fetch(const std::string& url, long long max_bytes, double deadline_s) {
  http::Request req;
  req.url = url;
  req.max_bytes = max_bytes;
  req.deadline_s = deadline_s;
  req.hosts = SITE_HOSTS;
  try {
    return http::send(req);
  } catch (const http::Failure& f) {
    switch (f.why) {
      case http::Why::RedirectRefused:
        throw zl::ValueError("법령정보센터 밖으로 이동하려 해서 멈췄습니다");
      case http::Why::FinalOffSite:
        throw zl::ValueError("법령정보센터 밖 주소로 연결됨");
      case http::Why::Deadline:
        throw zl::TimeoutError(deadline_s, "법령 사이트 응답이 너무 느려 멈췄습니다");
      case http::Why::TooBig:
        throw zl::ValueError("응답이 너무 큼");
      case http::Why::Stalled:
        throw zl::NetError(ETIMEDOUT, mask(f.text));
      case http::Why::Status:
      case http::Why::Network:
        break;
    }
    throw zl::NetError(EIO, mask(f.text));
  }
}

std::string download(const std::optional<std::string>& link, const std::filesystem::path& dest,
                     long long max_bytes) {
  static const zl::rx::Regex LINK(R"(/LSW/flDownload\.do\?flSeq=(\d{1,15}))");
  // Only ASCII digits reach the address, whatever \d would also accept.
  static const zl::rx::Regex ASCII_DIGITS("[0-9]+");
  // The match's groups point into the text it was made on: kept here.
  const std::string text = link.value_or("");
  auto m = LINK.fullmatch(text);
  if (!m || !ASCII_DIGITS.fullmatch(m->group(1)))
    throw zl::ValueError("예상하지 못한 다운로드 링크");
  std::string body = _fetch(BASE + "/LSW/flDownload.do?flSeq=" + m->group(1), max_bytes, 60);
  zl::fs::write_file(dest, body);
  return body.substr(0, 8);
}

}  // namespace lawapi

// Page preview rendering through a headless browser.
#include <cctype>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "zelbrin/osdeps.h"

namespace osdeps {

std::string file_uri(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string drive;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    drive = p.substr(0, 2);
    p = p.substr(2);
  }
  if (!p.empty() && p[0] == '/') p = p.substr(1);
  static const char* HEX = "0123456789ABCDEF";
  std::string out = "file:///" + drive + (drive.empty() ? "" : "/");
  for (unsigned char c : p) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      // Encoding goes byte by byte, high half first, so the UTF-8 bytes of "한" become %ED%95%9C.
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::vector<std::string> preview_cmd(const std::string& html_path, const std::string& png_path, long long height) {
  // Either the running platform's rule or the Windows rule is enough, so a path with a drive
  // letter passes on Linux too. A relative path would turn into a URI counted from the root.
  bool absolute = std::filesystem::path(html_path).is_absolute() || zl::fs::win::is_absolute(html_path);
  if (!absolute) throw zl::ValueError("미리보기 페이지 경로는 절대 경로여야 합니다.");
  return {edge_path(),
          "--headless=new",
          "--disable-gpu",
          "--no-first-run",
          "--window-size=900," + std::to_string(height),
          "--screenshot=" + png_path,
          file_uri(html_path)};
}

void svg_to_png(const std::string& /*svg_path*/, const std::string& html_path, const std::string& png_path,
                long long height) {
  zl::proc::Options opt;
  opt.timeout_s = PREVIEW_TIMEOUT_S;
  zl::proc::run(preview_cmd(html_path, png_path, height), opt);  // status and output are not used
}

}  // namespace osdeps

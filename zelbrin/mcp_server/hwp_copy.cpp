#include "zelbrin/mcp_server/hwp_copy.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/text.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/fill_checks.h"
#include "zelbrin/mcp_server/gate.h"
#include "zelbrin/mcp_server/publish.h"

namespace mcp_server {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t SHOWN_PROBLEMS = 5;
constexpr std::size_t ERROR_CHARS = 100;

// What the bridge wrote must be a plain file: a link or a folder in its
// place is not published.
bool made_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

std::string _save_hwp(const fs::path& out, const std::optional<zl::json::Json>& out_pages) {
  zl::fs::TempDir work("_HWP_", _cache());  // removed on every way out
  const fs::path hwp = work.path() / "out.hwp";
  const fs::path back = work.path() / "back.hwpx";

  const ConvertReply made = bridge_to_hwp(out.string(), hwp.string());
  if (!made.ok || !made_file(hwp)) {
    // A reply that claimed success without writing the copy names no error.
    const std::string why = made.ok && !made.error ? "HWP 파일이 만들어지지 않음" : made.why();
    return "HWP 저장 실패: " + why + " (HWPX 파일을 쓰세요)";
  }

  std::vector<std::string> probs;
  try {
    if (bridge_to_hwpx(hwp.string(), back.string()).ok && made_file(back)) {
      // The result's measures are the fill's: only the copy read back is measured.
      const MeasurePages measure = [&out_pages](const std::vector<std::string>& files) {
        return PageMeasures{out_pages, _bottoms({files.at(1)}).at(0)};
      };
      probs = _format_problems(out.string(), back.string(), std::nullopt, measure);
    } else {
      probs = {"HWP 다시 열기 실패"};
    }
  } catch (const std::exception& e) {
    probs = {"HWP 검사 중 오류: " + zl::text::cut(zl::text::decode_replace(e.what()), ERROR_CHARS)};
  }
  if (made.lost) probs.push_back("HWP 저장 중 잃은 요소 " + std::to_string(made.lost) + "개");

  const std::string tag = probs.empty() ? "" : CHECK_TAG;
  const std::string stem = out.stem().string();
  const auto dst = _move_to_free_name(hwp, [&](int n) {
    return out.parent_path() / _fit_name(stem, tag + (n == 1 ? "" : "_" + std::to_string(n)) + ".hwp");
  });
  if (!dst) return "HWP 저장 실패: 이름을 정하지 못함 (HWPX 파일을 쓰세요)";
  if (probs.empty()) return "HWP 저장: " + dst->string() + " (HWP 검사 통과)";
  std::vector<std::string> shown(probs.begin(), probs.begin() + std::min(probs.size(), SHOWN_PROBLEMS));
  return "HWP 저장: " + dst->string() + "\n  HWP 검사: 확인 필요 — " + zl::text::join(shown, "; ") +
         " (HWPX 파일 사용 권장)";
}

}  // namespace mcp_server

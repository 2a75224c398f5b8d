#include "zelbrin/mcp_server/hwp_copy.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/json.h"
#include "lib/base/text.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/fill_checks.h"
#include "zelbrin/mcp_server/gate.h"
#include "zelbrin/mcp_server/publish.h"

namespace mcp_server {

namespace fs = std::filesystem;
using zl::json::Json;

namespace {

constexpr int MAX_NAME_TRIES = 100;
constexpr std::size_t SHOWN_PROBLEMS = 5;
constexpr std::size_t ERROR_CHARS = 100;
const char* const TAG = "_확인필요";

// A reply that is no JSON object raises here, and the error goes on.
bool reply_ok(const Json& r) {
  const Json ok = _reply_get(r, "ok");
  return ok.is_boolean() && ok.get<bool>();
}

// The reply's "error" for the user; a reply that claimed success without
// writing the copy carries none, and says so.
std::string error_text(const Json& r) {
  if (reply_ok(r) && _reply_get(r, "error").is_null()) return "HWP 파일이 만들어지지 않음";
  return _reply_error(r);
}

// How many elements the HWP write lost: the list under loss.losses. A value
// there that is no list still means something was lost.
std::size_t loss_count(const Json& r) {
  auto loss = r.find("loss");
  if (loss == r.end() || !loss->is_object()) return 0;
  auto losses = loss->find("losses");
  if (losses == loss->end() || losses->is_null()) return 0;
  if (losses->is_array() || losses->is_object()) return losses->size();
  if (losses->is_boolean()) return losses->get<bool>() ? 1 : 0;
  if (losses->is_string()) return losses->get<std::string>().empty() ? 0 : 1;
  if (losses->is_number()) return losses->get<double>() == 0 ? 0 : 1;
  return 1;
}

// What the bridge wrote must be a plain file: a link or a folder in its
// place is not published.
bool made_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

std::string _save_hwp(const fs::path& out) {
  zl::fs::TempDir work("_HWP_", _cache());  // removed on every way out
  const fs::path hwp = work.path() / "out.hwp";
  const fs::path back = work.path() / "back.hwpx";

  Json made = _bridge({"tohwp", out.string(), hwp.string()});
  if (!reply_ok(made) || !made_file(hwp)) {
    return "HWP 저장 실패: " + error_text(made) + " (HWPX 파일을 쓰세요)";
  }

  std::vector<std::string> probs;
  try {
    Json again = _bridge({"tohwpx", hwp.string(), back.string()});
    if (reply_ok(again) && made_file(back)) {
      probs = _format_problems(out.string(), back.string());
    } else {
      probs = {"HWP 다시 열기 실패"};
    }
  } catch (const std::exception& e) {
    probs = {"HWP 검사 중 오류: " + zl::text::cut(zl::text::decode_replace(e.what()), ERROR_CHARS)};
  }
  if (std::size_t n = loss_count(made)) probs.push_back("HWP 저장 중 잃은 요소 " + std::to_string(n) + "개");

  const std::string tag = probs.empty() ? "" : TAG;
  const std::string stem = out.stem().string();
  for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
    fs::path dst = out.parent_path() / _fit_name(stem, tag + (n == 1 ? "" : "_" + std::to_string(n)) + ".hwp");
    try {
      _move_noclobber(hwp, dst);
    } catch (const zl::OSError& e) {
      if (already_exists(e)) continue;
      throw;
    }
    if (probs.empty()) return "HWP 저장: " + dst.string() + " (HWP 검사 통과)";
    std::vector<std::string> shown(probs.begin(), probs.begin() + std::min(probs.size(), SHOWN_PROBLEMS));
    return "HWP 저장: " + dst.string() + "\n  HWP 검사: 확인 필요 — " + zl::text::join(shown, "; ") +
           " (HWPX 파일 사용 권장)";
  }
  return "HWP 저장 실패: 이름을 정하지 못함 (HWPX 파일을 쓰세요)";
}

}  // namespace mcp_server

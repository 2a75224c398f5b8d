// Page push check: pages whose content a fill moved down or out of the page.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "fill/integrity.h"
#include "lib/base/text.h"

namespace integrity {

namespace {

// Serves only to word a shift in millimetres; the limits are compared in pixels. A shift of 38 px
// gives 38 / 3.78 = 10.05 and reads as 10mm.
constexpr double PX_PER_MM = 3.78;

// A measure counts only as a non-zero number; anything else is missing.
double value(const zl::json::Json& page, const char* key) {
  if (!page.is_object()) return 0;
  auto it = page.find(key);
  if (it == page.end() || !it->is_number()) return 0;
  return it->get<double>();
}

}  // namespace

std::vector<PageLine> overflow_lines(const zl::json::Json& orig_bottoms,
                                     const zl::json::Json& out_bottoms, double margin_px,
                                     double grow_px) {
  // One line saying the check could not be done, because an empty result would read as "no page
  // moved".
  if (!orig_bottoms.is_array() || !out_bottoms.is_array() || orig_bottoms.empty() ||
      out_bottoms.empty()) {
    return {{"넘침 검사를 하지 못함 (미리보기로 직접 확인 필요)"}};
  }
  std::vector<PageLine> out;
  // A changed page count does not end the check: the pages both sides have are still compared by
  // index.
  if (orig_bottoms.size() != out_bottoms.size()) {
    out.push_back({"쪽 수가 바뀜: " + std::to_string(orig_bottoms.size()) + " → " +
                   std::to_string(out_bottoms.size())});
  }
  std::size_t n = std::min(orig_bottoms.size(), out_bottoms.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string page = std::to_string(i + 1);
    double ab = value(orig_bottoms[i], "bottom");
    double bb = value(out_bottoms[i], "bottom");
    double bh = value(out_bottoms[i], "height");
    // Must come before the next test, which would report a blank page as unchecked since its
    // bottoms read as 0.
    if (ab == 0 && bb == 0 && bh != 0) continue;  // no content on either side
    if (bh == 0 || bb == 0 || ab == 0) {
      out.push_back({page + "쪽 넘침 검사를 하지 못함"});
    } else if (bb > bh - margin_px && bb > ab + 1) {
      // Needs both limits: content already this low in the form, or lower by at most 1 px, is not
      // reported here.
      out.push_back({page + "쪽 넘침: 값이 길어 칸이 쪽 밖으로 밀림 — 값을 줄이거나 나눠 쓰세요"});
    } else if (bb > ab + grow_px) {
      long long mm = zl::text::round_half_even_int((bb - ab) / PX_PER_MM);
      // Reached only when the page did not overflow; no other line sets the second field of
      // PageLine.
      out.push_back({page + "쪽 밀림: 칸이 늘어나 아래 내용이 약 " + std::to_string(mm) + "mm 내려감", true});
    }
  }
  return out;
}

// Keeps the texts alone, so the mark on shifted pages is lost here.
ProblemList overflow(const zl::json::Json& orig_bottoms, const zl::json::Json& out_bottoms,
                     double margin_px, double grow_px) {
  ProblemList out;
  for (auto& l : overflow_lines(orig_bottoms, out_bottoms, margin_px, grow_px)) {
    out.push_back(std::move(l.text));
  }
  return out;
}

}  // namespace integrity

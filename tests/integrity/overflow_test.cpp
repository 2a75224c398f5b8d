/*
 * Runs integrity::overflow over a table of page measures, with no package files involved. Each row
 * gives the form's pages, the filled pages and the exact lines expected, and small helpers build
 * the pages and the messages. The rows fix when a page counts as pushed, as overflowing or as
 * impossible to judge, including the values right at the limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fill/integrity.h"

using zl::json::Json;

namespace {

// Stands alone when a whole side is unusable: null, empty or not a list. One bad page gets the
// unknown line instead, and the other pages are still judged.
const std::string CANNOT = "넘침 검사를 하지 못함 (미리보기로 직접 확인 필요)";
// Has no page number of its own; the rows put it in front, as in "1" + OVER.
const std::string OVER = "쪽 넘침: 값이 길어 칸이 쪽 밖으로 밀림 — 값을 줄이거나 나눠 쓰세요";
// mm is the movement divided by 3.78 and rounded, so 60 px gives 15.87 and is reported as 16.
std::string push(int page, int mm) {
  return std::to_string(page) + "쪽 밀림: 칸이 늘어나 아래 내용이 약 " + std::to_string(mm) + "mm 내려감";
}
std::string unknown(int page) { return std::to_string(page) + "쪽 넘침 검사를 하지 못함"; }

// Both values are Json so that rows can pass null or a string where a number belongs. With height
// 1000 and margin 40, the bottom band begins beyond 960.
Json page(Json bottom, Json height = 1000) { return Json{{"bottom", bottom}, {"height", height}}; }

// margin and grow are in pixels. Rows that leave them out use 40 and 3; the last two rows set both
// to 0.
struct Case {
  const char* what;
  Json orig, out;
  std::vector<std::string> want;
  double margin = 40, grow = 3;
};

}  // namespace

TEST(Overflow, PageMeasureTable) {
  // A bottom inside the band is judged by a tighter limit than grow: 970 to 971.5 is an overflow
  // although it moved less than 3 px, while 970 to 971 passes. Outside the band, movement must
  // exceed grow, so 500 to 503 passes and 503.5 is a push. A page blank on both sides passes only
  // if the filled page has a height.
  const std::vector<Case> cases = {
      {"orig null", nullptr, Json::array({page(100)}), {CANNOT}},
      {"out null", Json::array({page(100)}), nullptr, {CANNOT}},
      {"out empty, lengths differ: no count line", Json::array({page(100)}), Json::array(), {CANNOT}},
      {"not a list", Json::object(), Json::array({page(100)}), {CANNOT}},
      {"unchanged", Json::array({page(500), page(600)}), Json::array({page(500), page(600)}), {}},
      {"2 pages then 3: count line first, page 3 never examined",
       Json::array({page(500), page(500)}), Json::array({page(500), page(520), page(nullptr)}),
       {"쪽 수가 바뀜: 2 → 3", push(2, 5)}},
      {"3 pages then 1", Json::array({page(1), page(1), page(1)}), Json::array({page(1)}),
       {"쪽 수가 바뀜: 3 → 1"}},
      {"moved exactly grow_px", Json::array({page(500)}), Json::array({page(503)}), {}},
      {"moved 3.5 px", Json::array({page(500)}), Json::array({page(503.5)}), {push(1, 1)}},
      {"moved 20 px", Json::array({page(500)}), Json::array({page(520)}), {push(1, 5)}},
      // 5.67 / 3.78 and 9.45 / 3.78 are exactly 1.5 and 2.5 here: both even 2.
      {"half goes to even (1.5)", Json::array({page(4.0)}), Json::array({page(9.67)}), {push(1, 2)}},
      {"half goes to even (2.5)", Json::array({page(4.0)}), Json::array({page(13.45)}), {push(1, 2)}},
      {"content into the bottom band", Json::array({page(900)}), Json::array({page(961)}), {"1" + OVER}},
      {"exactly margin_px above the edge: a push, not an overflow", Json::array({page(900)}),
       Json::array({page(960)}), {push(1, 16)}},
      {"in the band on both sides, moved 1 px", Json::array({page(970)}), Json::array({page(971)}), {}},
      {"in the band on both sides, moved 1.5 px", Json::array({page(970)}), Json::array({page(971.5)}),
       {"1" + OVER}},
      {"blank on both sides with a height", Json::array({page(0)}), Json::array({page(nullptr)}), {}},
      {"blank on both sides, keys absent", Json::array({Json::object()}),
       Json::array({Json{{"height", 1000}}}), {}},
      {"blank on both sides without a height", Json::array({page(0)}), Json::array({page(0, nullptr)}),
       {unknown(1)}},
      {"content gone in the filled page", Json::array({page(500)}), Json::array({page(0)}), {unknown(1)}},
      {"form page without measure", Json::array({page(nullptr)}), Json::array({page(500)}), {unknown(1)}},
      {"not numbers count as missing", Json::array({page("500")}), Json::array({page(500, "1000")}),
       {unknown(1)}},
      {"a page that is no object", Json::array({page(500), 7}), Json::array({page(500), page(600)}),
       {unknown(2)}},
      {"pages numbered from 1, each judged alone",
       Json::array({page(500), page(500), page(500)}),
       Json::array({page(0), page(990), page(540)}), {unknown(1), "2" + OVER, push(3, 11)}},
      {"margin 0 and grow 0", Json::array({page(500)}), Json::array({page(500.5)}), {push(1, 0)}, 0, 0},
      {"margin 0: the page edge itself", Json::array({page(900)}), Json::array({page(1000.5)}),
       {"1" + OVER}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integrity::overflow(c.orig, c.out, c.margin, c.grow), c.want) << c.what;
  }
}

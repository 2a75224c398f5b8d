// form_search and form_get: from a law's name to numbered forms, and from
// numbers to files ready to fill.
#include <algorithm>

#include "lib/base/errors.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"
#include "zelbrin/forms.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"


namespace mcp_server {

// form_search numbers the forms it finds and keeps that list in a short history, and form_get
// turns an id and list numbers into files. The two calls share only this history, the id counter
// and the last id, so a list must be searched before its numbers mean anything. Entries stand in
// order of arrival, so the front one is the oldest.
std::vector<std::pair<std::string, std::shared_ptr<const SavedSearch>>> _searches;
long long _search_seq = 0;
std::string _last_search_id;
// Guards the three variables above; neither tool holds it while it searches or fetches.
std::mutex _searches_mu;

namespace {

using zl::json::Json;

// A missing or null field gives an empty string, and a value that is not a string gives its JSON
// text, so the number 7 becomes "7".
std::string text_of(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

// The kind is checked before the search, and the three library errors of the search leave as one
// ToolError with the reason.
std::string form_search(const std::string& law_name, const std::string& kind, bool only_forms) {
  static const zl::rx::Regex DELETED(R"(\s*삭제\s*[<(])");
  if (!lawapi::is_kind(kind)) throw zl::ToolError("kind는 법령/행정규칙/자치법규 중 하나");

  std::vector<Json> items;
  long long total = 0;
  try {
    std::tie(items, total) = lawapi::search_all_forms(law_name, kind, true);
  } catch (const zl::ValueError& e) {
    throw zl::ToolError(std::string("법령 검색 실패: ") + e.what());
  } catch (const zl::RuntimeError& e) {
    throw zl::ToolError(std::string("법령 검색 실패: ") + e.what());
  } catch (const zl::OSError& e) {
    throw zl::ToolError(std::string("법령 검색 실패: ") + e.what());
  }

  std::vector<Json> kept;
  for (const auto& row : items) {
    std::string name = text_of(row, "별표명");
    // A name such as "삭제 <…>" is dropped even when only_forms is false.
    if (DELETED.match(name)) continue;
    std::string kind_word = text_of(row, "별표종류");
    if (only_forms && kind_word.find("서식") == std::string::npos &&
        kind_word.find("별지") == std::string::npos)
      continue;
    kept.push_back(row);
  }

  auto groups = forms::group_by_law(kept, kind);
  // Laws by name, code point order (byte order of UTF-8).
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto saved = std::make_shared<SavedSearch>();
  std::vector<std::string> listing;
  for (const auto& [law, rows] : groups) {
    listing.push_back("\n[" + law + "]");
    for (const auto& row : rows) {
      // Numbers run on across laws and equal the row's index plus one: after a law with 2 rows,
      // the next law starts at 3. form_get relies on this order.
      saved->emplace_back(kind, row);
      listing.push_back("  " + std::to_string(saved->size()) + ". " + text_of(row, "별표명"));
    }
  }

  // The list is entered whole, so form_get never sees it half made.
  std::string id;
  {
    std::lock_guard<std::mutex> lock(_searches_mu);
    id = "Q" + std::to_string(++_search_seq);
    _searches.emplace_back(id, saved);
    while (_searches.size() > MAX_SEARCHES) _searches.erase(_searches.begin());
    // A search that kept nothing is entered too and becomes the last one, so form_get without an
    // id then refuses instead of using an older list.
    _last_search_id = id;
  }

  if (kept.empty()) return "'" + law_name + "' 관련 서식을 찾지 못했습니다.";
  std::vector<std::string> lines;
  lines.push_back("검색 번호 " + id + " \u2014 '" + law_name + "' 관련 " +
                  std::to_string(kept.size()) + "개 (form_get에 search_id='" + id +
                  "'와 목록 번호를 넣으세요)");
  if (total > static_cast<long long>(items.size()))
    lines.push_back("(법령 사이트 응답이 느려 전체 " + std::to_string(total) + "건 중 " +
                    std::to_string(items.size()) +
                    "건만 가져왔습니다. 법령 이름을 더 정확히 하면 빨라집니다)");
  lines.insert(lines.end(), listing.begin(), listing.end());
  return zl::text::join(lines, "\n");
}

std::string form_get(const std::vector<long long>& numbers, const std::string& category,
                     const std::string& search_id) {
  // Shares ownership of the list, so the pointers in picked stay valid after the lock is released,
  // even if a new search drops the entry.
  std::shared_ptr<const SavedSearch> saved;
  {
    std::lock_guard<std::mutex> lock(_searches_mu);
    const std::string& id = search_id.empty() ? _last_search_id : search_id;
    for (const auto& [k, v] : _searches)
      if (k == id) saved = v;
  }
  if (!saved || saved->empty())
    throw zl::ToolError("그 검색 번호가 없습니다. form_search로 다시 찾아 주세요.");

  std::vector<const std::pair<std::string, Json>*> picked;
  // Numbers outside the list are skipped, while order and repeats stay: with 3 rows, {0, 2, 5}
  // picks only row 2.
  for (long long n : numbers)
    if (n >= 1 && n <= static_cast<long long>(saved->size())) picked.push_back(&(*saved)[n - 1]);
  if (picked.empty()) throw zl::ToolError("번호가 목록 범위를 벗어났습니다.");

  std::vector<std::string> entries;
  for (const auto* pair : picked) {
    const auto& [kind, row] = *pair;
    std::string name = row.contains("별표명") ? text_of(row, "별표명") : "(이름 없음)";
    Json rec;
    try {
      // Rows are fetched one by one, so a failure caught here costs one entry and the rest go on.
      rec = forms::fetch({row}, category, kind).at(0);
    } catch (const zl::ValueError& e) {
      entries.push_back("- " + name + ": 받기 실패 (" + e.what() + ")");
      continue;
    } catch (const zl::RuntimeError& e) {
      entries.push_back("- " + name + ": 받기 실패 (" + e.what() + ")");
      continue;
    } catch (const zl::OSError& e) {
      entries.push_back("- " + name + ": 받기 실패 (" + e.what() + ")");
      continue;
    }
    std::string rel = text_of(rec, "원본");
    if (rel.empty()) {
      entries.push_back("- " + name + ": 파일 없음");
      continue;
    }
    std::filesystem::path path = forms::ROOT / rel;
    // Only extensions in EXTS, compared in lower case, go through _as_hwpx; another file is listed
    // under its own path.
    if (EXTS.count(zl::text::ascii_lower(path.extension().string()))) path = _as_hwpx(path.string());
    entries.push_back("- " + text_of(rec, "서식명") + " (" + text_of(rec, "법령명") + " " +
                      text_of(rec, "번호") + ", 공포 " + text_of(rec, "공포일자") +
                      ")\n  채울 파일: " + path.string());
  }
  return zl::text::join(entries, "\n");
}

}  // namespace mcp_server

// The attached-form search: one page from the open API (own key) or the
// relay search, all pages within a time budget, and row cleaning.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "lib/base/env.h"
#include "lib/base/errors.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"
#include "zelbrin/lawapi.h"
#include "zelbrin/lawapi/http.h"

namespace lawapi {
namespace {

using zl::json::Json;

// A row or an answer of another shape than the API's: not one of the three
// kinds the tools report as a search failure.
[[noreturn]] void shape_error(const std::string& what) {
  throw std::invalid_argument("법령 API 응답의 모양이 예상과 다릅니다: " + what);
}

// "totalCnt" (or the relay's "total"): absent, null, empty or zero give 0; a
// decimal text or a number is converted; anything else is a value error.
long long to_total(const Json* v) {
  // A null pointer stands for an absent key. A fraction is cut towards zero, so 12.7 counts as 12,
  // and text that parse_int rejects falls through to the throw, as do booleans, lists and objects.
  if (!v || v->is_null()) return 0;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) return static_cast<long long>(std::trunc(v->get<double>()));
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s.empty()) return 0;
    if (auto n = zl::text::parse_int(s)) return *n;
  }
  throw zl::ValueError("검색 결과의 전체 건수를 숫자로 읽지 못했습니다: " +
                       mask(zl::text::cut(v->is_string() ? v->get<std::string>() : v->dump(), 40)));
}

// The pointer leads into obj, so it holds only while obj lives unchanged. An absent key gives
// nullptr, but a key holding null gives a pointer to that null, which callers test separately.
const Json* member(const Json& obj, const std::string& key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string env(const char* name) {
  return zl::env::get(name).value_or("");
}

}  // namespace

// Form encoding byte by byte: letters, digits and four marks stay, a space becomes "+", and other
// bytes become "%" with two hex digits. "a 건" turns into "a+%EA%B1%B4", as 건 is three bytes in
// UTF-8.
std::string _urlencode(const std::vector<std::pair<std::string, std::string>>& params) {
  static const char* HEX = "0123456789ABCDEF";
  auto quote = [](const std::string& s) {
    std::string out;
    // Unsigned, because with a signed char the bytes above 0x7F would be negative and c >> 4 would
    // index before the start of HEX.
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '_' || c == '.' || c == '-' || c == '~') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 15];
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [k, v] : params) {
    // After the first pair out holds at least "=", even for an empty key and value, so testing it
    // for emptiness puts "&" exactly between pairs.
    if (!out.empty()) out += '&';
    out += quote(k) + "=" + quote(v);
  }
  return out;
}

namespace {
// Masks the text first, then drops the strong tags with any attributes they carry; the words
// between the tags stay.
std::string clean_text(const std::string& s) {
  static const zl::rx::Regex STRONG("</?strong[^>]*>");
  return STRONG.sub("", mask(s));
}
}  // namespace

// Only strings directly in the row are cleaned. Numbers, nulls and nested lists or objects are
// copied as they are, and the keys do not change.
Item _clean(const Item& item) {
  Item out = Json::object();
  for (auto it = item.begin(); it != item.end(); ++it) {
    if (it.value().is_string())
      out[it.key()] = clean_text(it.value().get_ref<const std::string&>());
    else
      out[it.key()] = it.value();
  }
  return out;
}

bool has_relay() { return !zl::text::strip(env("ZLBR_RELAY_URL")).empty(); }

// Posts the search as JSON and turns each http::Failure into a ValueError or TimeoutError with its
// own message, the two kinds search_forms catches and rewraps.
std::pair<long long, std::vector<Item>> _relay_search(const std::string& query,
                                                      const std::string& kind, bool by_law,
                                                      int page) {
  std::string base = zl::text::strip(env("ZLBR_RELAY_URL"));
  // search_forms comes here only without an own key, so with no relay either, the error asks the
  // user to save a key.
  if (!has_relay())
    throw zl::ValueError(
        "법령 API 인증키(OC)가 저장되어 있지 않으니 법령정보 공동활용 사이트에서 받은 인증키를 "
        "복사한 뒤 --set-oc로 저장해 주세요.");
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto [scheme, host] = http::scheme_host(base);
  if (scheme != "https" || host.empty())
    throw zl::ValueError("검색 중계 서버 주소(ZLBR_RELAY_URL)가 https 주소가 아닙니다.");

  http::Request req;
  req.method = "POST";
  req.url = base + "/api/law/search";
  Json body = Json::object();
  body["query"] = query;
  body["kind"] = kind;
  body["by_law"] = by_law;
  body["page"] = page;
  req.body = body.dump();
  req.headers = {"Content-Type: application/json; charset=utf-8", "Accept: application/json"};
  // Any client identification the relay needs is a setting, never built in.
  if (std::string id = zl::text::strip(env("ZLBR_RELAY_HEADER")); !id.empty())
    req.headers.push_back(id);
  req.max_bytes = SEARCH_MAX;
  req.deadline_s = 40;
  // Only the relay's own host is listed; an answer that leads elsewhere is reported below as
  // RedirectRefused or FinalOffSite.
  req.hosts = {host};

  std::string raw;
  try {
    raw = http::send(req);
  } catch (const http::Failure& f) {
    // Stalled and Network leave the switch and share the connection message after it. A new Why
    // value without a case here would get that message too.
    switch (f.why) {
      case http::Why::RedirectRefused:
      case http::Why::FinalOffSite:
        throw zl::ValueError("검색 중계 서버가 다른 주소로 보내려 해서 멈췄습니다.");
      case http::Why::Deadline:
        throw zl::TimeoutError(req.deadline_s, "검색 중계 서버의 답이 너무 느려 멈췄습니다.");
      case http::Why::TooBig:
        throw zl::ValueError("검색 중계 서버의 답이 너무 큽니다.");
      case http::Why::Status:
        throw zl::ValueError("검색 중계 서버가 오류로 답했습니다 (HTTP " +
                             std::to_string(f.status) + ").");
      case http::Why::Stalled:
      case http::Why::Network:
        break;
    }
    throw zl::ValueError("검색 중계 서버에 연결하지 못했습니다.");
  }
  Json answer;
  try {
    answer = zl::json::parse(raw, NET_JSON_DEPTH);
  } catch (const zl::ValueError&) {
    throw zl::ValueError("검색 중계 서버의 답을 읽지 못했습니다.");
  }
  if (!answer.is_object()) throw zl::ValueError("검색 중계 서버의 답을 읽지 못했습니다.");
  std::vector<Item> rows;
  const Json* items = member(answer, "items");
  // Absent, null or empty (a list, a text or an object with nothing in it):
  // no rows. Any other shape is an answer we cannot read.
  const bool none = !items || items->is_null() || ((items->is_array() || items->is_object()) && items->empty()) ||
                    (items->is_string() && items->get_ref<const std::string&>().empty());
  if (!none) {
    if (!items->is_array()) throw zl::ValueError("검색 중계 서버의 답을 읽지 못했습니다.");
    // Entries that are no objects are skipped here, while the open API path in search_forms
    // rejects the whole page for one such row.
    for (const auto& it : *items)
      if (it.is_object()) rows.push_back(_clean(it));
  }
  // An answer without "total" counts as 0, which makes search_all_forms stop after this page
  // whatever rows it brought.
  return {to_total(member(answer, "total")), std::move(rows)};
}

// An own key selects the open API, otherwise the relay is asked. The relay request carries no
// display, so the page size is then the relay's choice.
std::pair<long long, std::vector<Item>> search_forms(const std::string& query,
                                                     const std::string& kind, bool by_law,
                                                     int display, int page) {
  const Target& t = target_of(kind);
  if (!_has_own_key()) {
    try {
      // Returning inside the try also covers to_total's ValueError, so an unreadable total from
      // the relay becomes a RuntimeError. On the open API path the same error leaves unwrapped.
      return _relay_search(query, kind, by_law, page);
    } catch (const zl::ValueError& e) {
      throw zl::RuntimeError(std::string("서식 찾기 실패: ") + e.what());
    } catch (const zl::TimeoutError& e) {
      throw zl::RuntimeError(std::string("서식 찾기 실패: ") + e.what());
    }
  }
  std::string url = BASE + "/DRF/lawSearch.do?" +
                    _urlencode({{"OC", _get_oc()},
                                {"target", t.target},
                                {"type", "JSON"},
                                {"search", by_law ? "2" : "1"},
                                {"query", query},
                                {"display", std::to_string(display)},
                                {"page", std::to_string(page)}});
  std::string raw = _fetch(url, SEARCH_MAX, 40);
  // Checked before parsing, so that broken bytes get their own message and not the one about
  // rights and keys that a parse failure gives.
  if (!zl::text::is_valid_utf8(raw))
    throw zl::ValueError("법령 API 응답을 UTF-8로 읽지 못했습니다.");
  Json answer;
  try {
    answer = zl::json::parse(raw, NET_JSON_DEPTH);
  } catch (const zl::ValueError&) {
    throw zl::RuntimeError("법령 API 응답 오류 (권한·키 확인 필요)");
  }
  if (!answer.is_object()) shape_error("응답이 객체가 아닙니다");
  const Json* root = member(answer, t.root);
  if (!root) {
    // The site answers a refused key or an unregistered address with 200 and
    // a "result" text instead of the search; that is no empty result.
    if (const Json* r = member(answer, "result"); r && r->is_string())
      throw zl::RuntimeError("법령 API 응답 오류 (권한·키 확인 필요): " +
                             zl::text::cut(clean_text(r->get<std::string>()), 200));
    // Neither the search root nor a "result" text: taken as a search without hits.
    return {0, {}};
  }
  if (!root->is_object()) shape_error(t.root);
  std::vector<Item> rows;
  if (const Json* list = member(*root, t.list_key)) {
    // The list key may hold one bare object instead of a list; it becomes a single row. If the key
    // is absent, rows stays empty and the total is still read.
    if (list->is_object()) {
      rows.push_back(_clean(*list));
    } else if (list->is_array()) {
      for (const auto& row : *list) {
        if (!row.is_object()) shape_error(t.list_key);
        rows.push_back(_clean(row));
      }
    } else {
      shape_error(t.list_key);
    }
  }
  return {to_total(member(*root, "totalCnt")), std::move(rows)};
}

// Collects pages until the total, MAX_PAGES, the time budget or an empty page ends the loop. The
// returned total can therefore exceed the number of rows, which tells the caller that the list is
// incomplete. An error on a later page passes through, and the rows gathered so far are not
// returned.
std::pair<std::vector<Item>, long long> search_all_forms(const std::string& query,
                                                         const std::string& kind, bool by_law,
                                                         double budget_s) {
  using Clock = std::chrono::steady_clock;
  // Taken before the first request, so that page uses up budget too. A steady clock does not jump
  // when the system time is changed.
  const auto start = Clock::now();
  auto [total, items] = search_forms(query, kind, by_law);
  int page = 1;
  // With a total of 250 and full pages of 100, the checks see 100, 200 and then 250 rows, so three
  // requests are made. The budget is tested only between pages; a request already begun is not cut
  // short by it.
  while (static_cast<long long>(items.size()) < total && page < MAX_PAGES &&
         std::chrono::duration<double>(Clock::now() - start).count() < budget_s) {
    ++page;
    auto more = search_forms(query, kind, by_law, 100, page).second;
    // Without this stop, a total larger than the rows really served would keep the loop asking
    // until MAX_PAGES or the budget.
    if (more.empty()) break;
    for (auto& row : more) items.push_back(std::move(row));
  }
  return {std::move(items), total};
}

}  // namespace lawapi

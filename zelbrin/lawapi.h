// The law-API client: the one door to the national law-information site.
// Bounded HTTPS requests that never leave the site, the user's own key with a
// process-wide cache, the attached-form search (open API with the own key,
// else the relay search) and the download of one form file.
//
// Failures come in three kinds that the tools catch: zl::ValueError,
// zl::RuntimeError and zl::OSError (zl::NetError for the network layer).
// No text of ours ever holds a request address: it carries the user's key.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/json.h"

namespace lawapi {

// One search kind of the API.
struct Target {
  std::string target;     // the request's `target` parameter
  std::string root;       // top-level key of the answer
  std::string list_key;   // key of the rows inside the root
  std::string law_field;  // key of a row naming its law, rule or ordinance
};

// "법령", "행정규칙", "자치법규", in this order.
extern const std::vector<std::pair<std::string, Target>> TARGETS;
bool is_kind(const std::string& kind);
// Throws std::out_of_range for a kind that is not in TARGETS.
const Target& target_of(const std::string& kind);
// nullptr for a kind that is not in TARGETS.
const Target* find_target(const std::string& kind);

// The site's HTTPS origin, and the two hosts a redirect or a final address
// may name: its host and the domain directly above it.
extern const std::string BASE;
extern const std::vector<std::string> SITE_HOSTS;
extern const std::string OC_MAC_SERVICE;  // "law-api-oc"
// HOME/.secrets/law-oc.dpapi, fixed by init().
extern std::string OC_FILE;

// What loading the module does: the TLS set-up, then OC_FILE from the home
// folder at this moment. Reads no ZLBR_ variable, sends
// nothing, reads no key.
void init();

// GET `url` (BASE + a path) and return the whole body within the cap and the
// deadline (zl::TimeoutError past it; zl::NetError with ETIMEDOUT when the
// connection stalls).
std::string _fetch(const std::string& url, long long max_bytes, double deadline_s = 40);

// Downloads "/LSW/flDownload.do?flSeq=<digits>" into `dest` and returns the
// body's first 8 bytes. `dest` is written only when the whole body arrived.
constexpr long long DOWNLOAD_MAX = 20971520;
std::string download(const std::optional<std::string>& link, const std::filesystem::path& dest,
                     long long max_bytes = DOWNLOAD_MAX);

// The user's key (read once, cached; never empty: it raises instead).
std::string _get_oc();
// Whether a key is stored; never raises.
bool _has_own_key();
// Every "OC=<value>" becomes "OC=***".
std::string mask(std::string_view text);

using Item = zl::json::Json;  // one attached-form row (FormSearchItem)

constexpr long long SEARCH_MAX = 10485760;
constexpr int MAX_PAGES = 50;
// The depth limit for JSON from the network; anything deeper is not JSON.
constexpr int NET_JSON_DEPTH = 64;

// One page: (total, rows).
std::pair<long long, std::vector<Item>> search_forms(const std::string& query,
                                                     const std::string& kind = "법령",
                                                     bool by_law = true, int display = 100,
                                                     int page = 1);
// All pages within the budget: (rows, total).
std::pair<std::vector<Item>, long long> search_all_forms(const std::string& query,
                                                         const std::string& kind = "법령",
                                                         bool by_law = true,
                                                         double budget_s = 45);
// Is a relay search service configured (ZLBR_RELAY_URL set and not blank)?
// Without one and without an own key, no search can be made.
bool has_relay();
// One page of the relay search service (address from ZLBR_RELAY_URL).
// Failures are zl::ValueError, and zl::TimeoutError past the deadline.
std::pair<long long, std::vector<Item>> _relay_search(const std::string& query,
                                                      const std::string& kind, bool by_law,
                                                      int page);
// A copy of the row with every text masked and stripped of <strong> tags.
Item _clean(const Item& item);

// application/x-www-form-urlencoded, in the given order.
std::string _urlencode(const std::vector<std::pair<std::string, std::string>>& params);

// Test seams: forget the cached key, and replace how the key is read (the
// default runs the key-file read of osdeps).
void _reset_oc();
void _set_secret_reader(std::function<std::string(const std::string&, const std::string&)> f);

}  // namespace lawapi

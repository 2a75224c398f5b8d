// Client of the national law-information open API: constants shared with
// the entry and the tool server.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace lawapi {

// The user's protected key file: ~/.secrets/law-oc.dpapi.
extern std::string OC_FILE;
// The key's name in a platform credential store (macOS only).
extern std::string OC_MAC_SERVICE;

struct Target {
  std::string target;     // the search request's `target` parameter
  std::string root;       // the answer's top-level key
  std::string list_key;   // the rows' key inside the root
  std::string law_field;  // the row's key naming the related law
};
// Search kind -> target, in the order 법령, 행정규칙, 자치법규.
extern std::vector<std::pair<std::string, Target>> TARGETS;
const Target* find_target(const std::string& kind);

// Loading the module: the TLS set-up, then the constants. Reads no ZLBR_
// variable, sends nothing, reads no key.
void init();

}  // namespace lawapi

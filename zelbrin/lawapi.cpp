#include "zelbrin/lawapi.h"

#include "lib/base/files.h"
#include "zelbrin/tls.h"

namespace lawapi {

std::string OC_FILE;
std::string OC_MAC_SERVICE;
std::vector<std::pair<std::string, Target>> TARGETS;

const Target* find_target(const std::string& kind) {
  for (const auto& [k, t] : TARGETS)
    if (k == kind) return &t;
  return nullptr;
}

void init() {
  tls::use_system_certs();
  OC_FILE = (zl::fs::home_dir() / ".secrets" / "law-oc.dpapi").string();
  OC_MAC_SERVICE = "law-api-oc";
  TARGETS = {
      {"법령", {"licbyl", "licBylSearch", "licbyl", "관련법령명"}},
      {"행정규칙", {"admbyl", "admRulBylSearch", "admrulbyl", "관련행정규칙명"}},
      {"자치법규", {"ordinbyl", "licBylSearch", "ordinbyl", "관련자치법규명"}},
  };
}

}  // namespace lawapi

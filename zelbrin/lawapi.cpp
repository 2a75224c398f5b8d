/*
 * Holds the table of search kinds and the process-wide copy of the user's key. init() has to run
 * before the first key read, because it fills in the path handed to the reader. _get_oc() then
 * reads through a replaceable reader and keeps the result, with one mutex guarding both cache and
 * reader. _has_own_key() bypasses both and asks osdeps directly.
 */
#include "zelbrin/lawapi.h"

#include <mutex>
#include <stdexcept>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/regex.h"
#include "zelbrin/osdeps.h"
#include "zelbrin/tls.h"

namespace lawapi {

const std::vector<std::pair<std::string, Target>> TARGETS = {
    {"법령", {"licbyl", "licBylSearch", "licbyl", "관련법령명"}},
    {"행정규칙", {"admbyl", "admRulBylSearch", "admrulbyl", "관련행정규칙명"}},
    {"자치법규", {"ordinbyl", "licBylSearch", "ordinbyl", "관련자치법규명"}},
};

bool is_kind(const std::string& kind) {
  for (const auto& [k, t] : TARGETS)
    if (k == kind) return true;
  return false;
}

const Target* find_target(const std::string& kind) {
  for (const auto& [k, t] : TARGETS)
    if (k == kind) return &t;
  return nullptr;
}

const Target& target_of(const std::string& kind) {
  if (const Target* t = find_target(kind)) return *t;
  throw std::out_of_range(kind);
}

const std::string BASE = "https://www.law.go.kr";
const std::vector<std::string> SITE_HOSTS = {"www.law.go.kr", "law.go.kr"};
const std::string OC_MAC_SERVICE = "law-api-oc";
std::string OC_FILE;

namespace {

// The key cache: nothing (not read yet), empty (the read failed) or the key.
// Overlapping tool calls share it.
std::mutex oc_mu;
std::optional<std::string> oc;

std::function<std::string(const std::string&, const std::string&)>& secret_reader() {
  static std::function<std::string(const std::string&, const std::string&)> f =
      osdeps::read_secret;
  return f;
}

}  // namespace

void init() {
  tls::use_system_certs();
  OC_FILE = (zl::fs::home_dir() / ".secrets" / "law-oc.dpapi").string();
}

std::string _get_oc() {
  std::lock_guard<std::mutex> lock(oc_mu);
  if (!oc) {
    try {
      // The read runs with the lock held, so overlapping callers wait for this one result instead
      // of starting their own.
      oc = secret_reader()(OC_FILE, OC_MAC_SERVICE);
    } catch (const zl::TimeoutError&) {
      // The cache stays unset here, so the next call tries again; a ProcessError stores an empty
      // text, which fails later calls at once until _reset_oc().
      throw zl::RuntimeError("법령 API 키(OC)를 읽는 데 20초가 넘게 걸려 멈췄습니다");
    } catch (const zl::ProcessError&) {
      oc = "";
    }
  }
  if (oc->empty()) throw zl::RuntimeError("법령 API 키(OC)를 읽지 못했습니다: " + OC_FILE);
  return *oc;
}

bool _has_own_key() {
  try {
    return osdeps::has_secret(OC_FILE, OC_MAC_SERVICE);
  } catch (...) {
    return false;
  }
}

std::string mask(std::string_view text) {
  // The value ends at "&", a quote or white space: "OC=ab&page=2" becomes "OC=***&page=2".
  static const zl::rx::Regex OC_VALUE(R"(OC=[^&"'\s]*)");
  return OC_VALUE.sub("OC=***", text);
}

void _reset_oc() {
  std::lock_guard<std::mutex> lock(oc_mu);
  oc.reset();
}

void _set_secret_reader(std::function<std::string(const std::string&, const std::string&)> f) {
  std::lock_guard<std::mutex> lock(oc_mu);
  // An empty function restores the default. A key already cached stays in use until _reset_oc().
  secret_reader() = f ? std::move(f) : osdeps::read_secret;
}

}  // namespace lawapi

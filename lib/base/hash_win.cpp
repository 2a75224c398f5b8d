#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// bcrypt.h needs the types windows.h brings.
#include <bcrypt.h>

#include "lib/base/errors.h"
#include "lib/base/hash.h"

namespace zl::hash {

std::string sha256(std::string_view bytes) {
  // Opened once, kept for the life of the process (a provider handle may be
  // shared by threads).
  static const BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
    return h;
  }();
  std::string md(32, '\0');
  if (!alg || BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                         static_cast<ULONG>(bytes.size()), reinterpret_cast<PUCHAR>(md.data()),
                         static_cast<ULONG>(md.size())) < 0) {
    throw RuntimeError("SHA-256 failed");
  }
  return md;
}

}  // namespace zl::hash

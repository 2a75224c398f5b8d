/*
 * Computes the raw digest in one OpenSSL call, or throws.
 */
#include <openssl/evp.h>

#include "lib/base/errors.h"
#include "lib/base/hash.h"

namespace zl::hash {

std::string sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) {
    throw RuntimeError("SHA-256 failed");
  }
  // The length is passed explicitly because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(md), len);
}

}  // namespace zl::hash

// libcrypto is opened at the first digest, not linked: loading and
// relocating it costs more at every start than the program's own set-up.
// Stand-ins for the functions this program calls (see lib/base/dynlib.h).
#include <openssl/evp.h>

#include "lib/base/dynlib.h"

namespace {
zl::dl::Library& libcrypto() {
  static zl::dl::Library lib("libcrypto.so.3");
  return lib;
}
}  // namespace

ZL_DL_STANDIN int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
  return ZL_DL_REAL(libcrypto(), EVP_DigestFinal_ex)(ctx, md, s);
}

ZL_DL_STANDIN int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  return ZL_DL_REAL(libcrypto(), EVP_DigestInit_ex)(ctx, type, impl);
}

ZL_DL_STANDIN int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
  return ZL_DL_REAL(libcrypto(), EVP_DigestUpdate)(ctx, d, cnt);
}

ZL_DL_STANDIN void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  return ZL_DL_REAL(libcrypto(), EVP_MD_CTX_free)(ctx);
}

ZL_DL_STANDIN EVP_MD_CTX* EVP_MD_CTX_new() { return ZL_DL_REAL(libcrypto(), EVP_MD_CTX_new)(); }

ZL_DL_STANDIN const EVP_MD* EVP_sha256() { return ZL_DL_REAL(libcrypto(), EVP_sha256)(); }

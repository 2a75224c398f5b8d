#include "lib/base/hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "lib/base/errors.h"

namespace zl::hash {

namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

Ctx new_sha256() {
  Ctx c(EVP_MD_CTX_new());
  if (!c || EVP_DigestInit_ex(c.get(), EVP_sha256(), nullptr) != 1) {
    throw RuntimeError("SHA-256 is not available");
  }
  return c;
}

void update(EVP_MD_CTX* c, const void* d, std::size_t n) {
  if (EVP_DigestUpdate(c, d, n) != 1) throw RuntimeError("SHA-256 update failed");
}

std::string finish(EVP_MD_CTX* c) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(c, md, &len) != 1) throw RuntimeError("SHA-256 final failed");
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out += HEX[md[i] >> 4];
    out += HEX[md[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Ctx c = new_sha256();
  update(c.get(), bytes.data(), bytes.size());
  return finish(c.get());
}

std::string sha256_file_hex(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OSError(errno, "cannot open '" + p.string() + "'");
  std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
  Ctx c = new_sha256();
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OSError(errno, "cannot read '" + p.string() + "'");
    }
    if (n == 0) break;
    update(c.get(), buf, static_cast<std::size_t>(n));
  }
  return finish(c.get());
}

}  // namespace zl::hash

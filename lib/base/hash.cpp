/*
 * Writes the digest from sha256 as hex text, for bytes or a file's content.
 */
#include "lib/base/hash.h"

#include "lib/base/files.h"

namespace zl::hash {

std::string sha256_hex(std::string_view bytes) {
  static const char HEX[] = "0123456789abcdef";
  const std::string md = sha256(bytes);
  std::string out;
  out.reserve(2 * md.size());
  // Unsigned, so bytes from 0x80 up cannot index HEX negatively.
  for (unsigned char c : md) {
    out += HEX[c >> 4];
    out += HEX[c & 0xF];
  }
  return out;
}

std::string sha256_file_hex(const std::filesystem::path& p) { return sha256_hex(zl::fs::read_file(p)); }

}  // namespace zl::hash

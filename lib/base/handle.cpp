// The platform-neutral part of the handle module.
#include "lib/base/handle.h"

namespace zl::fs {

std::string fit_name(std::string_view stem, std::string_view tail) {
  std::string out(stem);
  const std::string t(tail);
  while (!out.empty() && name_units(out + t) > NAME_MAX_UNITS) {
    std::size_t i = out.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) --i;  // to the character's lead byte
    out.erase(i);
  }
  return out;
}

}  // namespace zl::fs

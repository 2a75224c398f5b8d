// The slot list as the assistant reads it.
#include "fill/cellmap.h"
#include "lib/base/text.h"

namespace cellmap {

// Writes one line per slot, with id, kind and path parted by tabs and no newline after the last.
// Options take precedence: a slot with both options and a unit shows only the options.
std::string slots_for_ai(const std::vector<Slot>& slots) {
  std::string out;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const Slot& s = slots[k];
    if (k) out += '\n';
    out += s.id;
    out += '\t';
    out += kind_name(s.kind);
    out += '\t';
    out += s.path;
    if (s.options) {
      out += " 선택지=" + zl::text::bracket_list(*s.options);
    } else if (s.unit) {
      out += " 단위=" + *s.unit;
    }
    if (s.multi.value_or(false)) out += " (여러 개면 쉼표로)";
  }
  return out;
}

}  // namespace cellmap

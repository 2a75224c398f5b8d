// Package guard: judges an archive by its central directory alone.
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "fill/integrity.h"
#include "lib/zip/zip.h"

namespace integrity {

void check_zip(const zl::zip::Reader& z) {
  const auto& entries = z.entries();
  if (entries.size() > MAX_ENTRIES) throw Unsafe("파일 안 항목이 너무 많음");

  // The total saturates instead of wrapping: a sum past the integer range is
  // over the limit all the same.
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (const auto& e : entries) {
    total = e.size > top - total ? top : total + e.size;
    // size / max(comp, 1) > 200, exactly, in integers: size > 200 * comp. A
    // packed size of 0 counts as 1, so nothing big comes from nothing.
    const std::uint64_t comp = e.comp_size == 0 ? 1 : e.comp_size;
    if (e.size > RATIO_FLOOR && comp <= top / MAX_RATIO && e.size > MAX_RATIO * comp) {
      throw Unsafe("압축률이 비정상적으로 높음: " + e.name);
    }
  }
  if (total > MAX_TOTAL) throw Unsafe("풀었을 때 크기가 너무 큼");

  std::unordered_set<std::string_view> names;
  names.reserve(entries.size());
  for (const auto& e : entries) {
    if (!names.insert(e.name).second) throw Unsafe("같은 이름의 항목이 중복됨");
  }
}

}  // namespace integrity

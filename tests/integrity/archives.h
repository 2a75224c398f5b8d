// Test-only archive builders: a raw ZIP writer that declares whatever sizes
// a case needs (the entry data is left out: the package guard reads only the
// central directory), and helpers that build packages from named parts.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/files.h"
#include "lib/zip/zip.h"

namespace testpkg {

struct RawEntry {
  std::string name;
  std::uint64_t size = 0;       // declared uncompressed
  std::uint64_t comp_size = 0;  // declared compressed
  std::uint16_t method = 8;
};

inline void put(std::string& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Local headers without data, then the central directory and its end record.
// Sizes past 32 bits are written in a Zip64 extra field.
inline std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string b, cd;
  const std::uint32_t FULL = 0xFFFFFFFFu;
  for (const RawEntry& e : entries) {
    bool big = e.size >= FULL || e.comp_size >= FULL;
    std::uint64_t offset = b.size();
    std::string local_extra, central_extra;
    if (big) {
      put(local_extra, 0x0001, 2);
      put(local_extra, 16, 2);
      put(local_extra, e.size, 8);
      put(local_extra, e.comp_size, 8);
      central_extra = local_extra;
    }
    auto header = [&](std::string& out, bool central, const std::string& extra) {
      put(out, central ? 0x02014b50u : 0x04034b50u, 4);
      if (central) put(out, big ? 45 : 20, 2);  // version made by
      put(out, big ? 45 : 20, 2);               // version needed
      put(out, 0x0800, 2);                      // UTF-8 names
      put(out, e.method, 2);
      put(out, 0, 2);       // time
      put(out, 0x21, 2);    // date: 1980-01-01
      put(out, 0, 4);       // CRC
      put(out, big ? FULL : e.comp_size, 4);
      put(out, big ? FULL : e.size, 4);
      put(out, e.name.size(), 2);
      put(out, extra.size(), 2);
      if (central) {
        put(out, 0, 2);  // comment
        put(out, 0, 2);  // disk
        put(out, 0, 2);  // internal attributes
        put(out, 0, 4);  // external attributes
        put(out, offset, 4);
      }
      out += e.name;
      out += extra;
    };
    header(b, false, local_extra);
    header(cd, true, central_extra);
  }
  std::uint64_t cd_offset = b.size();
  b += cd;
  put(b, 0x06054b50u, 4);
  put(b, 0, 2);
  put(b, 0, 2);
  put(b, entries.size(), 2);
  put(b, entries.size(), 2);
  put(b, cd.size(), 4);
  put(b, cd_offset, 4);
  put(b, 0, 2);
  return b;
}

// Parts in order; a package is written with the project's ZIP writer.
using Parts = std::vector<std::pair<std::string, std::string>>;

inline std::string pack(const Parts& parts) {
  zl::zip::Writer w;
  for (const auto& [n, d] : parts) w.add(n, d);
  return w.finish();
}

inline Parts unpack(const std::filesystem::path& p) {
  zl::zip::Reader r = zl::zip::Reader::open(p);
  Parts out;
  for (const auto& e : r.entries()) out.emplace_back(e.name, r.read(e));
  return out;
}

inline std::string& part(Parts& parts, const std::string& name) {
  for (auto& [n, d] : parts) {
    if (n == name) return d;
  }
  parts.emplace_back(name, "");
  return parts.back().second;
}

inline void drop(Parts& parts, const std::string& name) {
  std::erase_if(parts, [&](const auto& p) { return p.first == name; });
}

// Replaces the one occurrence of `from` (a test fails loudly otherwise).
inline bool replace_once(std::string& s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  if (at == std::string::npos || s.find(from, at + 1) != std::string::npos) return false;
  s.replace(at, from.size(), to);
  return true;
}

}  // namespace testpkg

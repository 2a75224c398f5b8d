#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fill/integrity.h"
#include "lib/zip/zip.h"
#include "tests/integrity/archives.h"

using testpkg::RawEntry;
using testpkg::raw_zip;

namespace {

const std::string MANY = "파일 안 항목이 너무 많음";
const std::string RATIO = "압축률이 비정상적으로 높음: ";
const std::string TOTAL = "풀었을 때 크기가 너무 큼";
const std::string DUP = "같은 이름의 항목이 중복됨";
constexpr std::uint64_t MiB = 1048576;

std::vector<RawEntry> small(int n, const std::string& prefix = "f") {
  std::vector<RawEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), 10, 5});
  return out;
}

template <class... T>
std::vector<RawEntry> join(std::vector<RawEntry> a, T... more) {
  (a.insert(a.end(), more.begin(), more.end()), ...);
  return a;
}

// "" when the archive passes; the refusal otherwise.
std::string verdict(const std::vector<RawEntry>& entries) {
  zl::zip::Reader z = zl::zip::Reader::from_bytes(raw_zip(entries));
  EXPECT_EQ(z.entries().size(), entries.size());
  try {
    integrity::check_zip(z);
  } catch (const integrity::Unsafe& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(CheckZip, ArchiveTable) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty archive", {}, ""},
      {"3000 entries", small(3000), ""},
      {"3001 entries", small(3001), MANY},
      {"3001 entries, also duplicates and an oversized total",
       join(small(2999), std::vector<RawEntry>{{"f0", 10, 5}, {"huge", 400 * MiB, 4 * MiB}}), MANY},
      {"exactly 1 MiB is never judged by its ratio", {{"a.bin", MiB, 1}}, ""},
      {"1 MiB + 1 at ratio 1048577", {{"a.bin", MiB + 1, 1}}, RATIO + "a.bin"},
      {"ratio exactly 200", {{"big.bin", 2000000, 10000}}, ""},
      {"ratio just over 200", {{"ok.xml", 100, 50}, {"big.bin", 2000000, 9999}}, RATIO + "big.bin"},
      // A packed size of 0 counts as 1: over 1 MiB from nothing is refused.
      {"compressed size 0 counts as 1", {{"ok.xml", 100, 50}, {"empty", 2000000, 0}}, RATIO + "empty"},
      {"compressed size 0 at 1 MiB", {{"d/", 0, 0}, {"e", MiB, 0}}, ""},
      {"stored entry, ratio 1", {{"s.bin", 2000000, 2000000, 0}}, ""},
      {"first of several high ratios is named",
       {{"Contents/section0.xml", 100, 10}, {"BinData/이미지1.bmp", 5 * MiB, 100}, {"z.bin", 5 * MiB, 1}},
       RATIO + "BinData/이미지1.bmp"},
      {"total exactly 300 MiB", {{"a", 200 * MiB, 2 * MiB}, {"b", 100 * MiB, MiB}}, ""},
      {"total one byte over", {{"a", 200 * MiB, 2 * MiB}, {"b", 100 * MiB + 1, MiB}}, TOTAL},
      {"a directory entry counts in the total", {{"a", 300 * MiB, 3 * MiB}, {"d/", 1, 0}}, TOTAL},
      {"high ratio wins over the total", {{"a", 400 * MiB, 4 * MiB}, {"r.bin", 2 * MiB, 1}}, RATIO + "r.bin"},
      // 2^63 + 2^63 wraps a 64-bit sum to 0; the guard's sum does not wrap.
      {"a sum past 64 bits", {{"a", 1ull << 63, 1ull << 56}, {"b", 1ull << 63, 1ull << 56}}, TOTAL},
      {"names differing in letter case", {{"A.xml", 1, 1}, {"a.xml", 1, 1}}, ""},
      {"the same name twice", {{"a.xml", 1, 1}, {"b.xml", 1, 1}, {"a.xml", 2, 2}}, DUP},
      {"a directory entry twice", {{"d/", 0, 0}, {"d/", 0, 0}}, DUP},
      {"total refused before duplicates", {{"a", 301 * MiB, 4 * MiB}, {"a", 0, 0}}, TOTAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verdict(c.entries), c.want) << c.what;
  }
}

TEST(CheckZip, ALyingDeclaredSizeIsNeverUnpackedPastIt) {
  // A real member of 100000 bytes whose headers declare 100: the guard sees
  // a small entry and passes it; the reader then refuses to inflate it.
  zl::zip::Writer w;
  w.add("Contents/section0.xml", std::string(100000, 'x'));
  std::string b = w.finish();
  auto patch = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((100 >> (8 * i)) & 0xFF);
  };
  patch(22);                                             // local header
  patch(b.find(std::string("PK\x01\x02", 4)) + 24);     // central header
  zl::zip::Reader z = zl::zip::Reader::from_bytes(b);
  ASSERT_EQ(z.entries()[0].size, 100u);
  EXPECT_NO_THROW(integrity::check_zip(z));
  EXPECT_THROW(z.read("Contents/section0.xml"), zl::ValueError);
}

// The slots of the real forms in the fixtures folder, kept as reviewed
// listings in data/<form>.slots.txt (what the assistant reads) and
// data/<form>.places.txt (what the writer uses). Set ZL_UPDATE_GOLDEN=1 to
// write them anew after a deliberate change, then review the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "fill/cellmap.h"
#include "form.h"
#include "lib/base/files.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> forms() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(ZL_FIXTURES_DIR)) {
    if (e.path().extension() == ".hwpx") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void compare(const fs::path& golden, const std::string& got) {
  const bool update = std::getenv("ZL_UPDATE_GOLDEN") != nullptr;
  if (update) {
    fs::create_directories(golden.parent_path());
    zl::fs::write_file(golden, got + "\n");
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (ZL_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(zl::fs::read_file(golden), got + "\n") << golden;
}

TEST(CellmapGolden, RealForms) {
  const auto all = forms();
  ASSERT_GE(all.size(), 9u);
  for (const auto& p : all) {
    SCOPED_TRACE(p.filename().string());
    const auto doc = zl::hwpx::Document::open(p);
    const auto found = cellmap::build(doc);
    const fs::path data = ZL_TEST_DATA_DIR;
    compare(data / (p.stem().string() + ".slots.txt"), cellmap::slots_for_ai(found.slots));
    compare(data / (p.stem().string() + ".places.txt"), formtest::places(found.where));
    // Same slots and ids on a second call.
    EXPECT_EQ(cellmap::slots_for_ai(cellmap::build(doc).slots), cellmap::slots_for_ai(found.slots));
    // A slot carries only the extra keys its kind's row names.
    for (const auto& s : found.slots)
      EXPECT_EQ(cellmap::keys_of(s) & ~cellmap::extra_keys(s.kind), 0u) << s.id << " " << cellmap::kind_name(s.kind);
    for (const auto& [sid, w] : found.where)
      EXPECT_EQ(cellmap::keys_of(w) & ~cellmap::extra_keys(w.kind), 0u) << sid << " " << cellmap::kind_name(w.kind);
  }
}

}  // namespace

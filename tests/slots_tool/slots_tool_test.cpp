// The form_slots tool: gate, document, finder and the text the assistant reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fill/cellmap/writer.h"
#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/regex.h"
#include "tests/cellmap/form.h"
#include "tests/support/sandbox.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"
#include "zelbrin/mcp_server/gate.h"

namespace fs = std::filesystem;

namespace {

const std::string HEAD_TAIL = "개. check는 선택지 글자 그대로, unit은 숫자만, date는 2026-11-01 형식으로.\n";

zltest::ProgramHome* place = nullptr;

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    place = new zltest::ProgramHome("zl-slots-");
    fs::create_directories(place->work / "sub");
    mcp_server::init();
    for (const char* name : {"blank_form_1-2hak.hwpx", "Skeleton.hwpx"}) {
      fs::copy_file(fs::path(ZL_FIXTURES_DIR) / name, place->work / "sub" / name);
    }
  }
  void TearDown() override { delete place; }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

std::string tool_error(const std::string& path) {
  try {
    mcp_server::form_slots(path);
  } catch (const zl::ToolError& e) {
    return e.what();
  }
  return "(no tool error)";
}

TEST(FormSlots, ListsTheSlotsOfARealForm) {
  const fs::path form = place->work / "sub" / "blank_form_1-2hak.hwpx";
  std::string listing = zl::fs::read_file(fs::path(ZL_SOURCE_DIR) / "tests/cellmap/data/blank_form_1-2hak.slots.txt");
  listing.pop_back();  // the golden file ends with a line feed, the listing does not
  const std::string want = "파일: " + form.string() + "\n자리 103" + HEAD_TAIL + listing;
  // Given relative to the work folder, the header names the resolved path.
  EXPECT_EQ(mcp_server::form_slots("sub/blank_form_1-2hak.hwpx"), want);
  EXPECT_EQ(mcp_server::form_slots(form.string()), want);
}

TEST(FormSlots, AFormWithoutPlacesGivesTheHeaderAlone) {
  const fs::path form = place->work / "sub" / "Skeleton.hwpx";
  EXPECT_EQ(mcp_server::form_slots(form.string()), "파일: " + form.string() + "\n자리 0" + HEAD_TAIL);
}

// An HWP form goes through the bridge's conversion into the cache; a
// stand-in bridge "converts" by copying a real HWPX form and counts its runs.
TEST(FormSlots, HwpFormsAreListedFromTheirConvertedCopy) {
  const std::string saved_node = mcp_server::NODE, saved_bridge = mcp_server::BRIDGE;
  const fs::path script = place->root / "bridge" / "fake.sh";
  const fs::path count = place->root / "count";
  fs::create_directories(script.parent_path());
  zl::fs::write_file(script, "#!/bin/sh\nprintf x >> '" + count.string() + "'\ncp '" + ZL_FIXTURES_DIR +
                                 "/A_form.hwpx' \"$3\"\nprintf '%s' '{\"ok\": true, \"loss\": {\"losses\": []}}'\n");
  mcp_server::NODE = "/bin/sh";
  mcp_server::BRIDGE = script.string();
  zl::fs::write_file(place->work / "시험지.hwp", "HWP Document File");

  const std::string first = mcp_server::form_slots("시험지.hwp");
  const std::string second = mcp_server::form_slots("시험지.hwp");
  mcp_server::NODE = saved_node;
  mcp_server::BRIDGE = saved_bridge;

  EXPECT_EQ(first, second);
  EXPECT_EQ(zl::fs::read_file(count), "x");  // converted once
  std::string listing = zl::fs::read_file(fs::path(ZL_SOURCE_DIR) / "tests/cellmap/data/A_form.slots.txt");
  listing.pop_back();
  const auto head = first.substr(0, first.find('\n'));
  const std::string copy = head.substr(std::string("파일: ").size());
  EXPECT_EQ(fs::path(copy).parent_path(), place->work / ".변환");
  EXPECT_TRUE(zl::rx::Regex(R"(시험지_[0-9a-f]{12}\.hwpx)").fullmatch(fs::path(copy).filename().string()));
  EXPECT_EQ(first, head + "\n자리 4" + HEAD_TAIL + listing);
}

// Every real form, an HWP one through the shipped bridge: no slot stands in
// a blank cell whose characters are all under the readable size, where a
// value would print as a speck (one form's spacer column of 1 pt cells did).
TEST(FormSlots, NoRealFormOffersACellTooSmallToRead) {
  const std::string saved_node = mcp_server::NODE, saved_bridge = mcp_server::BRIDGE;
  mcp_server::NODE = std::string(ZL_DIST_DIR) + "/node/node";
  mcp_server::BRIDGE = std::string(ZL_DIST_DIR) + "/bridge/bridge.mjs";
  fs::create_directories(place->work / "real");
  std::size_t forms = 0, slots = 0, specks = 0, kept = 0;
  for (const auto& e : fs::directory_iterator(fs::path(ZL_SOURCE_DIR) / "tests/data/fixtures/real")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".hwp" && ext != ".hwpx") continue;
    SCOPED_TRACE(e.path().filename().string());
    const fs::path copy = place->work / "real" / e.path().filename();
    fs::copy_file(e.path(), copy, fs::copy_options::overwrite_existing);
    const auto doc = zl::hwpx::Document::open(mcp_server::_as_hwpx(mcp_server::_safe_in(copy.string())));
    const auto sizes = doc.char_shapes();
    const auto found = cellmap::build(doc);
    ++forms;
    slots += found.slots.size();
    for (const auto& [sid, p] : found.where) {
      long long tallest = 0;
      for (const auto& para : p.cell.paragraphs()) {
        for (const auto& run : para.runs()) {
          const auto it = sizes.find(run.char_pr_id_ref().value_or(""));
          tallest = std::max(tallest, it == sizes.end() ? cellmap::CharSize().height : it->second.height);
        }
      }
      if (tallest == 0 || tallest >= 500) continue;
      // Blank cells only: a cell that prints its own boxes, date or
      // signature mark keeps its place at any size.
      const bool blank = p.kind == cellmap::Kind::Put || p.kind == cellmap::Kind::Unit ||
                         p.kind == cellmap::Kind::Munit || p.kind == cellmap::Kind::Slash;
      if (!blank) {
        ++kept;
        continue;
      }
      ++specks;
      ADD_FAILURE() << sid << " " << p.tid << " " << formtest::addr(p.cell) << ": characters of " << tallest;
    }
  }
  mcp_server::NODE = saved_node;
  mcp_server::BRIDGE = saved_bridge;
  std::printf("real forms %zu, slots %zu, blank-cell slots under 5 pt %zu, others kept there %zu\n", forms, slots,
              specks, kept);
  EXPECT_GE(forms, 6u);
  EXPECT_GE(slots, 1000u);
  EXPECT_EQ(specks, 0u);
}

TEST(FormSlots, RefusalsAreToolErrors) {
  EXPECT_EQ(tool_error("a.pdf"), std::string(mcp_server::GATE_TYPE));
  EXPECT_EQ(tool_error("없음.hwpx"), std::string(mcp_server::GATE_MISSING) + "없음.hwpx");

  // A table that declares a grid of a million positions is refused by the
  // document library; the tool reports its sentence, and lists nothing.
  auto t = formtest::table({{"성명", ""}});
  t.rows = 1000;
  t.cols = 1000;
  const auto f = formtest::make_form({t});
  fs::copy_file(f->dir.path() / "form.hwpx", place->work / "absurd.hwpx");
  std::string library_says;
  try {
    const auto doc = zl::hwpx::Document::open(place->work / "absurd.hwpx");
    doc.tables().at(0).iter_grid();
  } catch (const zl::ValueError& e) {
    library_says = e.what();
  }
  ASSERT_FALSE(library_says.empty());
  EXPECT_EQ(tool_error("absurd.hwpx"), library_says);
}

}  // namespace

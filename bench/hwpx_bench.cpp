// HWPX library speed and memory on a real form, as ratios to a floor
// measured in the same run:
//   floor       = unzip every member + one libxml2 parse of each XML part
//   zip write   = writing the saved package's members (the changed section
//                 deflated, the rest copied raw), without any XML work
//   open+walk   = Document::open + every table grid walked (nested included)
//   save        = one section changed, saved to bytes
// Goals: open+walk <= 1.5 x floor; save <= 2 x (floor + zip write);
// peak memory during open <= 1.1 x the floor's own peak (resident set of a
// fresh child, less its size before; measured in the same run). The peak of
// open+walk+save is printed beside it, against the unpacked size.
#include <benchmark/benchmark.h>

#include "bench/support/collect.h"
#include "bench/support/peak.h"
#include <libxml/parser.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"

namespace {

using namespace zl::hwpx;

const std::string& form_bytes() {
  static const std::string b = zl::fs::read_file(std::string(ZL_FIXTURES_DIR) + "/blank_form_1-2hak.hwpx");
  return b;
}

bool is_xml_part(const std::string& n) {
  return n.size() > 4 && (n.compare(n.size() - 4, 4, ".xml") == 0 || n.compare(n.size() - 4, 4, ".hpf") == 0);
}

std::size_t walk(const Document& d) {
  std::size_t n = 0;
  std::function<void(const Table&)> visit = [&](const Table& t) {
    for (const GridEntry& g : t.iter_grid()) {
      ++n;
      if (g.row == g.anchor_row && g.col == g.anchor_col)
        for (const Table& inner : g.cell.tables()) visit(inner);
    }
  };
  for (const Table& t : d.tables()) visit(t);
  return n;
}

void change_one_section(Document& d) {
  Table t = d.tables()[0];
  Cell c = t.iter_grid()[0].cell;
  c.paragraphs()[0].add_run("값");
  t.mark_dirty();
}

void BM_Floor(benchmark::State& st) {
  xml::init();
  for (auto _ : st) {
    auto r = zl::zip::Reader::from_bytes(form_bytes());
    for (const auto& e : r.entries()) {
      std::string data = r.read(e);
      if (is_xml_part(e.name)) {
        xmlDoc* d = xmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(d);
        xmlFreeDoc(d);
      }
    }
  }
}

void BM_ZipWrite(benchmark::State& st) {
  auto r = zl::zip::Reader::from_bytes(form_bytes());
  const std::string section = r.read("Contents/section0.xml");
  for (auto _ : st) {
    zl::zip::Writer w;
    for (const auto& e : r.entries()) {
      if (e.name == "Contents/section0.xml") w.add(e.name, section);
      else w.copy_raw(r, e);
    }
    benchmark::DoNotOptimize(w.finish());
  }
}

void BM_OpenWalk(benchmark::State& st) {
  for (auto _ : st) {
    Document d = Document::from_bytes(form_bytes());
    benchmark::DoNotOptimize(walk(d));
  }
}

void BM_Save(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    Document d = Document::from_bytes(form_bytes());
    change_one_section(d);
    st.ResumeTiming();
    benchmark::DoNotOptimize(d.to_bytes());
  }
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// Peak resident memory of `work` in a fresh child, less the child's
// resident size before the work, in bytes.
long peak_extra_bytes(const std::function<void()>& work) {
  return zlbench::peak_extra_bytes(work, [] {
    (void)form_bytes();
    xml::init();
    // An empty archive first, so that libzip's own one-time set-up is not
    // counted as the work's.
    (void)zl::zip::Reader::from_bytes(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  });
}

void open_only() { Document d = Document::from_bytes(form_bytes()); }

void open_walk_save() {
  Document d = Document::from_bytes(form_bytes());
  walk(d);
  change_one_section(d);
  std::string out = d.to_bytes();
}

// The floor's own peak: each member unpacked and each XML part parsed, one
// at a time.
void floor_work() {
  auto r = zl::zip::Reader::from_bytes(form_bytes());
  for (const auto& e : r.entries()) {
    std::string data = r.read(e);
    if (is_xml_part(e.name)) xmlFreeDoc(xmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr, XML_PARSE_NONET));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Measured before this process grows.
  const long extra = peak_extra_bytes(open_walk_save);
  const long open_extra = peak_extra_bytes(open_only);
  const long floor_extra = peak_extra_bytes(floor_work);
  zlbench::Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();

  auto get = [&](const char* n) { return rep.get(n); };
  const double floor = get("BM_Floor"), zw = get("BM_ZipWrite"), ow = get("BM_OpenWalk"), sv = get("BM_Save");
  std::uint64_t unpacked = 0;
  for (const auto& e : zl::zip::Reader::from_bytes(form_bytes()).entries()) unpacked += e.size;
  if (floor > 0) {
    std::printf("open+walk / floor               = %.2f  (goal <= 1.5)\n", ow / floor);
    std::printf("save / (floor + zip write)      = %.2f  (goal <= 2.0)\n", sv / (floor + zw));
  }
  if (open_extra >= 0 && floor_extra > 0) {
    std::printf("peak during open / floor's peak = %.2f  (goal <= 1.1; %ld bytes over %ld)\n",
                static_cast<double>(open_extra) / static_cast<double>(floor_extra), open_extra, floor_extra);
  }
  if (extra >= 0 && floor_extra > 0 && unpacked) {
    std::printf("peak of open+walk+save / unpacked = %.2f  (%ld bytes over %llu)\n",
                static_cast<double>(extra) / static_cast<double>(unpacked), extra,
                static_cast<unsigned long long>(unpacked));
    std::printf("  floor's own peak / unpacked   = %.2f  (libxml2 trees of the largest part)\n",
                static_cast<double>(floor_extra) / static_cast<double>(unpacked));
  }
  return 0;
}

// compare of a real form with its filled copy (one section changed), as a
// ratio to opening both files with the document library in the same run.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fill/integrity.h"
#include "lib/base/files.h"
#include "lib/hwpx/hwpx.h"

namespace fs = std::filesystem;
namespace xml = zl::hwpx::xml;

namespace {

const fs::path FORM = fs::path(ZL_FIXTURES_DIR) / "blank_form_1-2hak.hwpx";

struct Pair {
  zl::fs::TempDir dir{"zl-bench-"};
  fs::path filled = dir.path() / "filled.hwpx";
  integrity::AllowedCells allowed;

  // The form with a value written into one empty cell by the document
  // library, as a fill does; the library writes only that section again.
  Pair() {
    zl::hwpx::Document doc = zl::hwpx::Document::open(FORM);
    zl::hwpx::Section sec = doc.sections().front();
    auto cells = xml::descendants(sec.root(), zl::hwpx::HP_NS, "tc");
    for (int i = 0; i < (int)cells.size(); ++i) {
      zl::hwpx::Cell cell(cells[i]);
      if (!cell.text().empty() || cell.paragraphs().empty()) continue;
      auto runs = cell.paragraphs().front().runs();
      if (runs.empty()) continue;
      runs.front().set_text("홍길동");
      allowed[sec.part_name()] = {i};
      break;
    }
    doc.save(filled);
  }
};

Pair& pair() {
  static Pair p;
  return p;
}

void BM_OpenBoth(benchmark::State& state) {
  for (auto _ : state) {
    auto a = zl::hwpx::Document::open(FORM);
    auto b = zl::hwpx::Document::open(pair().filled);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_OpenBoth)->Unit(benchmark::kMillisecond);

void BM_Compare(benchmark::State& state) {
  for (auto _ : state) {
    auto lines = integrity::compare(FORM, pair().filled, pair().allowed);
    if (!lines.empty()) state.SkipWithError(lines.front().c_str());
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);

// Best of a few runs of each, then the ratio (goal: at most 2).
double best_seconds(void (*fn)(), int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double open = best_seconds(+[] {
    auto a = zl::hwpx::Document::open(FORM);
    auto b = zl::hwpx::Document::open(pair().filled);
  }, 7);
  double cmp = best_seconds(+[] { integrity::compare(FORM, pair().filled, pair().allowed); }, 7);
  std::printf("integrity: compare %.1f ms, open both %.1f ms, ratio %.2f (goal <= 2)\n", cmp * 1e3, open * 1e3,
              cmp / open);
  benchmark::Shutdown();
  return 0;
}

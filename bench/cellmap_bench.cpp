// Slot finding on a large real form (37 tables, 728 cells): build plus the
// listing for the assistant, as a ratio to opening the same document in the
// same run. Goal: at most 0.5x the open time.
#include <benchmark/benchmark.h>

#include "bench/support/collect.h"

#include <cstdio>
#include <map>
#include <string>

#include "fill/cellmap.h"
#include "lib/hwpx/hwpx.h"

namespace {

const std::string FORM = std::string(ZL_FIXTURES_DIR) + "/blank_form_1-2hak.hwpx";

void BM_open(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = zl::hwpx::Document::open(FORM);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_open)->Unit(benchmark::kMillisecond);

void BM_build_and_listing(benchmark::State& state) {
  const auto doc = zl::hwpx::Document::open(FORM);
  std::size_t n = 0;
  for (auto _ : state) {
    const auto found = cellmap::build(doc);
    const std::string text = cellmap::slots_for_ai(found.slots);
    benchmark::DoNotOptimize(text.data());
    n = found.slots.size();
  }
  state.counters["slots"] = static_cast<double>(n);
}
BENCHMARK(BM_build_and_listing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zlbench::Collect rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();
  const double open = rec.get("BM_open"), build = rec.get("BM_build_and_listing");
  if (open > 0 && build > 0) {
    std::printf("build + slots_for_ai / open: %.2fx (goal: at most 0.5x)\n", build / open);
  }
  return 0;
}

// Slot finding on a large real form (37 tables, 728 cells): build plus the
// listing for the assistant, as a ratio to opening the same document in the
// same run. Goal: at most 1.0x the open time.
#include <benchmark/benchmark.h>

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

// Keeps the mean real time per iteration of every benchmark.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();
  const auto open = rec.seconds.find("BM_open");
  const auto build = rec.seconds.find("BM_build_and_listing");
  if (open != rec.seconds.end() && build != rec.seconds.end() && open->second > 0) {
    std::printf("build + slots_for_ai / open: %.2fx (goal: at most 1.0x)\n", build->second / open->second);
  }
  return 0;
}

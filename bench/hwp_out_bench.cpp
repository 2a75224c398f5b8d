// HWP out ("tohwp") against a floor measured in the same run:
//   tohwp on blank_form_1-2hak.hwpx  vs  a bare `node -e 0`   (goal: within 3x)
// and, from the same run, the share of records our HWP shares with the
// word processor's own HWP across the HWP/HWPX pairs (goal: all, ids aside).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/base/files.h"
#include "lib/base/process.h"
#include "bench/support/collect.h"

namespace {

const std::string DIST = ZL_DIST_DIR;
const std::string NODE = DIST + "/node/node";
const std::string BRIDGE = DIST + "/bridge/bridge.mjs";
const std::string FORM = std::string(ZL_FIXTURES_DIR) + "/blank_form_1-2hak.hwpx";
const std::string PAIRS = std::string(ZL_HWP_FIXTURES_DIR) + "/pairs";
const std::string RECORDS = std::string(ZL_SOURCE_DIR) + "/bridge/tests/hwp_out_records.mjs";

zl::fs::TempDir& work() {
  static zl::fs::TempDir d("zl-bench-hwpout-");
  return d;
}

// One child run per iteration; a failed run ends the benchmark with an error.
void run_each(benchmark::State& st, const std::vector<std::string>& argv, const char* want = nullptr) {
  zl::proc::Options opt;
  opt.timeout_s = 120;
  for (auto _ : st) {
    auto r = zl::proc::run(argv, opt);
    if (r.status != 0 || (want && r.out.find(want) == std::string::npos)) st.SkipWithError("child failed");
  }
}

void BM_node_bare(benchmark::State& st) { run_each(st, {NODE, "-e", "0"}); }
void BM_tohwp(benchmark::State& st) {
  run_each(st, {NODE, BRIDGE, "tohwp", FORM, (work().path() / "out.hwp").string()}, "\"ok\":true");
}

BENCHMARK(BM_node_bare)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_tohwp)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zlbench::Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  const double node = rep.get("BM_node_bare/iterations:20/real_time"), tohwp = rep.get("BM_tohwp/iterations:20/real_time");
  if (node > 0 && tohwp > 0) std::printf("ratio tohwp / node = %.2f  (%.0f ms / %.0f ms)\n", tohwp / node, tohwp, node);
  zl::proc::Options opt;
  opt.timeout_s = 120;
  auto r = zl::proc::run({NODE, RECORDS, PAIRS}, opt);
  std::printf("%s", r.status == 0 ? r.out.c_str() : ("record comparison failed: " + r.err + "\n").c_str());
  return 0;
}

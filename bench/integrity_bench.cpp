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
#include "lib/zip/zip.h"

namespace fs = std::filesystem;
namespace xml = zl::hwpx::xml;

namespace {

const fs::path FORM = fs::path(ZL_FIXTURES_DIR) / "blank_form_1-2hak.hwpx";

struct Pair {
  zl::fs::TempDir dir{"zl-bench-"};
  fs::path filled = dir.path() / "filled.hwpx";
  integrity::AllowedCells allowed;

  // The form with a value written into one empty cell of its section; every
  // other part is copied unchanged.
  Pair() {
    zl::zip::Reader r = zl::zip::Reader::open(FORM);
    zl::zip::Writer w(filled);
    for (const auto& e : r.entries()) {
      if (e.name != "Contents/section0.xml") {
        w.copy_raw(r, e);
        continue;
      }
      xml::DocPtr doc = xml::parse(r.read(e), e.name);
      auto cells = xml::descendants(xmlDocGetRootElement(doc.get()), zl::hwpx::HP_NS, "tc");
      for (int i = 0; i < (int)cells.size(); ++i) {
        auto runs = xml::descendants(cells[i], zl::hwpx::HP_NS, "run");
        if (runs.empty() || !xml::descendants(cells[i], zl::hwpx::HP_NS, "t").empty()) continue;
        xmlNewTextChild(runs[0], runs[0]->ns, reinterpret_cast<const xmlChar*>("t"),
                        reinterpret_cast<const xmlChar*>("홍길동"));
        allowed[e.name] = {i};
        break;
      }
      w.add(e.name, xml::serialize(doc.get()));
    }
    w.close();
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

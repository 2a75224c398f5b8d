// Bridge and preview costs against floors measured in the same run:
//   bottoms / text on blank_form_1-2hak.hwpx  vs  a bare `node -e 0`  (goal for bottoms: within 1.6x)
//   one preview (bridge svg + headless browser)  vs  one bare headless
//   screenshot of a blank page                                        (goal: within 1.5x)
//   tohwpx on pairs/table/from.hwp and on the largest HWP fixture  vs  `node -e 0`  (goal: within 3x)
// and the share of HWP/HWPX pairs whose slot listings are equal (goal: all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fill/cellmap.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "lib/hwpx/hwpx.h"

namespace {

const std::string DIST = ZL_DIST_DIR;
const std::string NODE = DIST + "/node/node";
const std::string BRIDGE = DIST + "/bridge/bridge.mjs";
const std::string EDGE = DIST + "/standins/msedge";
const std::string FORM = std::string(ZL_FIXTURES_DIR) + "/blank_form_1-2hak.hwpx";
const std::string HWP_DIR = ZL_HWP_FIXTURES_DIR;
const std::string HWP_TABLE = HWP_DIR + "/pairs/table/from.hwp";

std::map<std::string, double> g_seconds;  // mean seconds per run, by name

void timed(benchmark::State& st, const std::string& name, const std::vector<std::string>& argv) {
  double total = 0;
  long n = 0;
  zl::proc::Options opt;
  opt.timeout_s = 120;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = zl::proc::run(argv, opt);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    if (r.status != 0 || r.out.find("\"ok\":false") != std::string::npos) st.SkipWithError(("child failed: " + name).c_str());
  }
  g_seconds[name] = total / n;
}

void BM_node_bare(benchmark::State& st) { timed(st, "node", {NODE, "-e", "0"}); }
void BM_bridge_bottoms(benchmark::State& st) { timed(st, "bottoms", {NODE, BRIDGE, "bottoms", FORM}); }
void BM_bridge_text(benchmark::State& st) { timed(st, "text", {NODE, BRIDGE, "text", FORM}); }

zl::fs::TempDir& work() {
  static zl::fs::TempDir d("zl-bench-preview-");
  return d;
}

// The largest HWP document among the fixtures.
std::string largest_hwp() {
  namespace fs = std::filesystem;
  std::string best;
  std::uintmax_t size = 0;
  for (const auto& e : fs::recursive_directory_iterator(HWP_DIR)) {
    if (e.is_regular_file() && e.path().extension() == ".hwp" && e.file_size() > size) {
      size = e.file_size();
      best = e.path().string();
    }
  }
  return best;
}

void BM_tohwpx_table(benchmark::State& st) {
  timed(st, "tohwpx table", {NODE, BRIDGE, "tohwpx", HWP_TABLE, (work().path() / "t.hwpx").string()});
}
void BM_tohwpx_largest(benchmark::State& st) {
  static const std::string big = largest_hwp();
  timed(st, "tohwpx largest", {NODE, BRIDGE, "tohwpx", big, (work().path() / "l.hwpx").string()});
}

void BM_browser_blank(benchmark::State& st) {
  std::string html = (work().path() / "blank.html").string();
  zl::fs::write_file(html, "<html><body style=\"margin:0;background:#fff\"></body></html>");
  timed(st, "browser", {EDGE, "--headless=new", "--disable-gpu", "--no-first-run", "--window-size=900,1274",
                        "--screenshot=" + (work().path() / "blank.png").string(), "file://" + html});
}

// The preview's two children, as the preview tool runs them.
void BM_preview(benchmark::State& st) {
  std::string svg = (work().path() / "p.svg").string();
  std::string html = (work().path() / "p.html").string();
  zl::fs::write_file(html, "<html><body style=\"margin:0;background:#fff\"><img src=\"p.svg\" style=\"width:900px;display:block\"></body></html>");
  double total = 0;
  long n = 0;
  zl::proc::Options opt;
  opt.timeout_s = 120;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    zl::proc::run({NODE, BRIDGE, "svg", FORM, svg, "0"}, opt);
    zl::proc::run({EDGE, "--headless=new", "--disable-gpu", "--no-first-run", "--window-size=900,1274",
                   "--screenshot=" + (work().path() / "p.png").string(), "file://" + html},
                  opt);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  g_seconds["preview"] = total / n;
}

BENCHMARK(BM_node_bare)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_bridge_bottoms)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_bridge_text)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_tohwpx_table)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_tohwpx_largest)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_browser_blank)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_preview)->Unit(benchmark::kMillisecond)->Iterations(5);

// The slot listing of an HWPX file, or the error that stopped it.
std::string listing(const std::string& path) {
  try {
    return cellmap::slots_for_ai(cellmap::build(zl::hwpx::Document::open(path)).slots);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// Each pair's HWP converted by the bridge, listed, and compared with the
// listing of the word processor's own HWPX.
void pair_share() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(HWP_DIR + "/pairs"))
    if (fs::exists(e.path() / "from.hwpx")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  int equal = 0;
  std::string differ;
  zl::proc::Options opt;
  opt.timeout_s = 120;
  for (const auto& n : names) {
    const std::string dir = HWP_DIR + "/pairs/" + n;
    const std::string out = (work().path() / "pair.hwpx").string();
    zl::proc::run({NODE, BRIDGE, "tohwpx", dir + "/from.hwp", out}, opt);
    if (listing(out) == listing(dir + "/from.hwpx")) ++equal;
    else differ += " " + n;
    std::error_code ec;
    fs::remove(out, ec);
  }
  std::printf("pairs with equal slot listings: %d/%zu (%.0f%%)%s%s\n", equal, names.size(),
              names.empty() ? 0.0 : 100.0 * equal / names.size(), differ.empty() ? "" : "; differ:", differ.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto ratio = [](const char* a, const char* b) {
    if (!g_seconds.count(a) || !g_seconds.count(b) || g_seconds[b] <= 0) return;
    std::printf("ratio %-14s / %-8s = %.2f  (%.0f ms / %.0f ms)\n", a, b, g_seconds[a] / g_seconds[b],
                g_seconds[a] * 1000, g_seconds[b] * 1000);
  };
  ratio("bottoms", "node");
  ratio("text", "node");
  ratio("preview", "browser");
  ratio("tohwpx table", "node");
  ratio("tohwpx largest", "node");
  pair_share();
  return 0;
}

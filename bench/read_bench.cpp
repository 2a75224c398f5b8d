// Reading an HWP: the bridge's "text" and "svg" (page 1) of large HWP
// documents, against a bare `node -e 0` measured in the same run, by the
// bridge as it stands and by the bridge of an older commit side by side:
//   - the largest HWP fixture, and the largest real request for proposals
//     (an HWPX published under an ".hwp" name, written as HWP by the bridge
//     at the start of the run: 93 pages);
//   - "new": the bridge in the shipped folder; "old": the bridge of commit
//     ZL_BENCH_OLD (the commit this reading started from unless set),
//     taken out of the clone's history into the build folder;
//   - "first": the new bridge as hwp_read and hwp_preview run it on an HWP
//     read for the first time, also leaving the document's converted copy;
//   - "copy": the new bridge on that copy, as every later reading runs.
// Each variant is run turn by turn in one loop, so a busy machine slows all
// alike. Wall time and the children's CPU time are printed; the CPU ratio
// holds still on a busy machine.
//   goal: a new read at most half the old one; a run within 1.6 x bare Node
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/base/files.h"
#include "lib/base/process.h"

namespace {

namespace stdfs = std::filesystem;

const std::string DIST = ZL_DIST_DIR;
const std::string NODE = DIST + "/node/node";
const std::string NEW_BRIDGE = DIST + "/bridge/bridge.mjs";
const std::string SOURCE = ZL_SOURCE_DIR;
const std::string HWP_DIR = ZL_HWP_FIXTURES_DIR;
const std::string RFP = SOURCE + "/tests/data/fixtures/real/wildlife_system_rfp_hwpx_named_hwp.hwp";
// Where this reading started: the bridge before it was made faster.
const char* const OLD_COMMIT = "0a3933e";
constexpr int ROUNDS = 5;

zl::fs::TempDir& work() {
  static zl::fs::TempDir d("zl-bench-read-");
  return d;
}

zl::proc::Result run(const std::vector<std::string>& argv) {
  zl::proc::Options opt;
  opt.timeout_s = 300;
  return zl::proc::run(argv, opt);
}

bool ok(const zl::proc::Result& r) { return r.status == 0 && r.out.find("\"ok\":true") != std::string::npos; }

// The largest file of the HWP fixtures that is an HWP (a compound file).
std::string largest_hwp() {
  std::string best;
  std::uintmax_t size = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(HWP_DIR)) {
    if (!e.is_regular_file() || e.path().extension() != ".hwp" || e.file_size() <= size) continue;
    if (zl::fs::read_file(e.path()).rfind("\xd0\xcf\x11\xe0", 0) != 0) continue;
    size = e.file_size();
    best = e.path().string();
  }
  return best;
}

// The old bridge, out of the clone's history; empty when it cannot be had
// (no git, no history).
std::string old_bridge() {
  const char* commit = std::getenv("ZL_BENCH_OLD");
  const stdfs::path dir = stdfs::path(ZL_DIST_DIR).parent_path() / "bench-old-bridge";
  const std::string tar = (work().path() / "old.tar").string();
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  stdfs::create_directories(dir, ec);
  try {
    if (run({"git", "-C", SOURCE, "archive", "-o", tar, commit ? commit : OLD_COMMIT, "bridge"}).status != 0) return "";
    if (run({"tar", "-xf", tar, "-C", dir.string()}).status != 0) return "";
  } catch (const std::exception&) {
    return "";  // no git or tar
  }
  return (dir / "bridge" / "bridge.mjs").string();
}

struct Variant {
  std::string name;
  std::vector<std::string> argv;
  double wall = 0;  // seconds, summed over the rounds
  double cpu = 0;   // the child's user + system seconds, summed
  int runs = 0;
  bool failed = false;
};

std::vector<Variant> g_variants;

double children_cpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void add(const std::string& name, std::vector<std::string> argv) { g_variants.push_back({name, std::move(argv)}); }

// The documents and the runs on them; false when there is nothing to read.
bool prepare() {
  const stdfs::path w = work().path();
  const std::string old = old_bridge();
  if (old.empty()) std::printf("old bridge (%s) not to be had: new only\n", OLD_COMMIT);
  std::vector<std::pair<std::string, std::string>> docs;
  if (const std::string big = largest_hwp(); !big.empty()) docs.push_back({"largest fixture", big});
  const std::string rfp = (w / "rfp.hwp").string();
  if (ok(run({NODE, NEW_BRIDGE, "tohwp", RFP, rfp}))) docs.push_back({"rfp", rfp});
  if (docs.empty()) return false;
  add("node", {NODE, "-e", "0"});
  for (const auto& [label, doc] : docs) {
    const std::string copy = (w / (label + ".hwpx")).string();
    const bool converted = ok(run({NODE, NEW_BRIDGE, "tohwpx", doc, copy}));
    std::printf("%s: %s (%ju bytes)\n", label.c_str(), doc.c_str(), static_cast<std::uintmax_t>(stdfs::file_size(doc)));
    const std::string svg = (w / "p.svg").string();
    for (const char* op : {"text", "svg"}) {
      auto argv = [&](const std::string& bridge, const std::string& in, const std::string& keep = "") {
        std::vector<std::string> a{NODE, bridge, op, in};
        if (std::string(op) == "svg") a.insert(a.end(), {svg, "0"});
        if (!keep.empty()) a.push_back(keep);
        return a;
      };
      const std::string base = label + " " + op;
      if (!old.empty()) add(base + " old", argv(old, doc));
      add(base + " new", argv(NEW_BRIDGE, doc));
      add(base + " first", argv(NEW_BRIDGE, doc, (w / "kept.hwpx").string()));
      if (converted) add(base + " copy", argv(NEW_BRIDGE, copy));
    }
  }
  return true;
}

// One round: every variant once, in turn.
void BM_read_rounds(benchmark::State& st) {
  for (auto _ : st) {
    for (auto& v : g_variants) {
      const double c0 = children_cpu();
      const auto t0 = std::chrono::steady_clock::now();
      const auto r = run(v.argv);
      v.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      v.cpu += children_cpu() - c0;
      ++v.runs;
      if (r.status != 0 || (v.name != "node" && !ok(r))) v.failed = true;
    }
  }
}

const Variant* find(const std::string& name) {
  for (const auto& v : g_variants)
    if (v.name == name && v.runs) return &v;
  return nullptr;
}

void report() {
  const Variant* node = find("node");
  if (!node) return;
  const double node_wall = node->wall / node->runs;
  const double node_cpu = node->cpu / node->runs;
  std::printf("floor: node -e 0  %.0f ms wall, %.0f ms CPU\n", node_wall * 1000, node_cpu * 1000);
  for (const auto& v : g_variants) {
    if (v.name == "node") continue;
    const double wall = v.wall / v.runs;
    const double cpu = v.cpu / v.runs;
    std::printf("%-28s %6.0f ms  ratio to node %5.2f  (CPU %6.0f ms, ratio %5.2f)%s\n", v.name.c_str(), wall * 1000,
                wall / node_wall, cpu * 1000, cpu / node_cpu, v.failed ? "  FAILED" : "");
  }
  // The reading itself: a run less the bare Node start, each road over old.
  for (const auto& v : g_variants) {
    const auto cut = v.name.rfind(" old");
    if (cut == std::string::npos || cut + 4 != v.name.size()) continue;
    const std::string base = v.name.substr(0, cut);
    const double old_wall = v.wall / v.runs - node_wall;
    const double old_cpu = v.cpu / v.runs - node_cpu;
    for (const char* road : {" new", " first", " copy"}) {
      const Variant* n = find(base + road);
      if (!n) continue;
      std::printf("ratio %-26s / old, less bare Node = %.2f wall, %.2f CPU\n", (base + road).c_str(),
                  (n->wall / n->runs - node_wall) / old_wall, (n->cpu / n->runs - node_cpu) / old_cpu);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!prepare()) {
    std::printf("no HWP document to read\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_read_rounds", BM_read_rounds)->Unit(benchmark::kMillisecond)->Iterations(ROUNDS);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report();
  return 0;
}

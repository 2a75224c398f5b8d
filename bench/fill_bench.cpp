// One form_fill of blank_form_1-2hak.hwpx with 30 values, split into the
// time spent inside the executable and the time spent in bridge runs (the
// two page measurements), against a floor measured in the same run: one
// open plus one save of the same document, its tables marked changed as a
// fill marks them (so the sections are written again, not copied).
//   goal: fill time inside the executable <= 3 x (open + save)
// Bridge runs are timed by a wrapper named as the Node executable, which
// adds each run's wall time to a log.
#include <benchmark/benchmark.h>

#include "bench/support/collect.h"
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fill/cellmap.h"
#include "fill/cellmap/writer.h"
#include "fill/integrity.h"
#include "lib/base/files.h"
#include "lib/base/json.h"
#include "lib/base/text.h"
#include "lib/hwpx/hwpx.h"
#include "zelbrin/mcp_server.h"

namespace {

namespace stdfs = std::filesystem;

const std::string DIST = ZL_DIST_DIR;
const std::string FORM = std::string(ZL_FIXTURES_DIR) + "/blank_form_1-2hak.hwpx";
constexpr int VALUES = 30;

struct Setup {
  zl::fs::TempDir root{"zl-bench-fill-"};
  stdfs::path work, input, log, scratch;
  zl::json::Json values = zl::json::Json::object();
  int ignored_runs = 0;
};

void prepare(Setup& s) {
  const stdfs::path r = s.root.path();
  s.work = r / "work";
  s.log = r / "bridge-times";
  s.scratch = r / "scratch";
  stdfs::create_directories(r / "home");
  stdfs::create_directories(s.work);
  stdfs::create_directories(s.scratch);
  const stdfs::path wrapper = r / "timed-node";
  zl::fs::write_file(wrapper,
                     "#!/bin/sh\n"
                     "s=$(date +%s%N)\n"
                     "\"" + DIST + "/node/node\" \"$@\"\n"
                     "rc=$?\n"
                     "e=$(date +%s%N)\n"
                     "echo $((e - s)) >> \"" + s.log.string() + "\"\n"
                     "exit $rc\n");
  ::chmod(wrapper.c_str(), 0755);
  ::setenv("HOME", (r / "home").c_str(), 1);
  ::setenv("ZLBR_WORKDIR", s.work.c_str(), 1);
  ::setenv("ZLBR_FORMS_DIR", (s.work / "서식함").c_str(), 1);
  ::setenv("ZLBR_BRIDGE", (DIST + "/bridge/bridge.mjs").c_str(), 1);
  ::setenv("ZLBR_NODE", wrapper.c_str(), 1);
  mcp_server::init();
  s.input = s.work / "form.hwpx";
  stdfs::copy_file(FORM, s.input);
  const auto doc = zl::hwpx::Document::open(s.input);
  const auto found = cellmap::build(doc);
  for (const auto& slot : found.slots) {
    if (static_cast<int>(s.values.size()) == VALUES) break;
    s.values[slot.id] = "값 " + slot.id;
  }
}

Setup& setup() {
  // Destroyed at exit, which removes the temporary folder.
  static const std::unique_ptr<Setup> s = [] {
    auto p = std::make_unique<Setup>();
    prepare(*p);
    return p;
  }();
  return *s;
}

// Milliseconds of the bridge runs logged since the last call; clears the log.
double take_bridge_ms(int* runs) {
  Setup& s = setup();
  double ms = 0;
  *runs = 0;
  if (zl::fs::lexists(s.log)) {
    for (const auto& line : zl::text::splitlines(zl::fs::read_file(s.log))) {
      if (auto ns = zl::text::parse_int(line)) {
        ms += static_cast<double>(*ns) / 1e6;
        ++*runs;
      }
    }
    stdfs::remove(s.log);
  }
  return ms;
}

void clear_results() {
  Setup& s = setup();
  for (const auto& e : stdfs::directory_iterator(s.work)) {
    if (e.path().filename().string().rfind("결과", 0) == 0) stdfs::remove(e.path());
  }
}

std::map<std::string, double> g_ms;

void BM_OpenSave(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    auto doc = zl::hwpx::Document::open(s.input);
    for (const auto& t : doc.tables()) t.mark_dirty();
    doc.save_to_path(s.scratch / "copy.hwpx");
  }
}

void BM_Fill(benchmark::State& st) {
  Setup& s = setup();
  double total = 0, bridge = 0;
  long n = 0, runs = 0;
  int r = 0;
  take_bridge_ms(&r);
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    std::string text = mcp_server::form_fill(s.input.string(), s.values, "결과", false);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    st.PauseTiming();
    bridge += take_bridge_ms(&r);
    runs += r;
    ++n;
    if (text.find("채움 " + std::to_string(VALUES) + "개, 실패 0개") == std::string::npos) {
      st.SkipWithError("the fill did not write every value");
    }
    clear_results();
    st.ResumeTiming();
  }
  g_ms["fill"] = total / n;
  g_ms["bridge"] = bridge / n;
  g_ms["runs"] = static_cast<double>(runs) / n;
}

// The comparison of the form with a filled result, alone and as the fill
// runs it (the form's side collected before the writes, the result's
// sections as the read-back parsed them): shown so that the split can be
// read.
void BM_Compare(benchmark::State& st) {
  Setup& s = setup();
  auto doc = zl::hwpx::Document::open(s.input);
  cellmap::Found found = cellmap::build(doc);
  std::unordered_set<const xmlNode*> slot_cells;
  for (const auto& [sid, v] : s.values.items())
    for (const auto& cell : found.where.at(sid).cells) slot_cells.insert(cell.element());
  std::map<std::string, integrity::SectionPrint> prints;
  integrity::Package form{doc.package(), {}, {}};
  for (const auto& sec : doc.sections())
    form.collected[sec.part_name()] = &(prints[sec.part_name()] = integrity::collect(sec.root(), slot_cells));
  std::vector<std::string> ids;
  for (const auto& [sid, v] : s.values.items()) {
    cellmap::write(found.where, sid, v.get<std::string>());
    ids.push_back(sid);
  }
  const auto allowed = cellmap::allowed_cells(doc, found.where, ids);
  const stdfs::path out = s.scratch / "filled.hwpx";
  doc.save_to_path(out);
  const auto reopened = zl::hwpx::Document::open(out);
  integrity::Package made{reopened.package(), {}, {}};
  for (const auto& sec : reopened.sections()) made.parsed[sec.part_name()] = sec.xml_doc();
  for (auto _ : st) {
    auto lines = integrity::compare(form, made, allowed);
    if (!lines.empty()) st.SkipWithError(lines.front().c_str());
    benchmark::DoNotOptimize(lines);
  }
}

BENCHMARK(BM_OpenSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setup();
  zlbench::Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  auto get = [&](const char* n) { return rep.get(n); };
  const double floor = get("BM_OpenSave"), compare = get("BM_Compare");
  if (floor > 0 && g_ms.count("fill")) {
    const double exe = g_ms["fill"] - g_ms["bridge"];
    std::printf("one fill of %d values          = %.1f ms\n", VALUES, g_ms["fill"]);
    std::printf("  inside bridge runs (%.0f runs) = %.1f ms\n", g_ms["runs"], g_ms["bridge"]);
    std::printf("  inside the executable        = %.1f ms (of which the comparison about %.1f ms)\n", exe, compare);
    std::printf("one open + one save (floor)    = %.1f ms\n", floor);
    std::printf("executable part / floor        = %.2f  (goal <= 3.0)\n", exe / floor);
  }
  return 0;
}

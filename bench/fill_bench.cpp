// One form_fill, split into the time spent inside the executable up to its
// answer and the time spent in bridge runs (the page measurements), against
// a floor measured in the same run: one open plus one save of the same
// document, its tables marked changed as a fill marks them (so the sections
// are written again, not copied). Two forms: blank_form_1-2hak.hwpx with 30
// values, and a made form of 40 tables with all its 1,080 slots filled. What
// the fill frees after its answer is shown apart.
//   goal: fill time inside the executable <= 2 x (open + save)
// Bridge runs are timed by a wrapper named as the Node executable, which
// adds each run's wall time to a log (the wrapper's own start counts as the
// executable's). The same ratio in CPU time of the calling thread is printed
// beside it: it holds still on a busy machine.
// The same fills, and one of a real HWP form (listed first, so converted
// already) with its HWP copy, each also on the old road, turn by turn in the
// same loop: the wrapper then measures each file in its own run and measures
// the published result again before its copy, as fills did before they
// measured each file once. Both roads give the same answer.
//   goal: Node runs per fill 1 (old road 2) for an HWPX form, 4 (old road 6)
//   for an HWP form with its copy; the fill's wall time below the old road's
#include <benchmark/benchmark.h>

#include "bench/support/collect.h"
#include "bench/support/forms.h"
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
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
#include "lib/mcp/mcp.h"
#include "zelbrin/mcp_server.h"
#include "zelbrin/mcp_server/bridge_client.h"

namespace {

namespace stdfs = std::filesystem;

const std::string DIST = ZL_DIST_DIR;
const std::string FORM = std::string(ZL_FIXTURES_DIR) + "/blank_form_1-2hak.hwpx";
const std::string HWP_FORM = std::string(ZL_SOURCE_DIR) + "/tests/data/fixtures/real/government_award_forms.hwp";
constexpr int VALUES = 30;
constexpr int HWP_VALUES = 3;
constexpr int MADE_TABLES = 40;
const char* const APART = "ZL_BENCH_APART";  // set: the wrapper takes the old road

struct Input {
  stdfs::path path;
  zl::json::Json values = zl::json::Json::object();
  bool also_hwp = false;
};

struct Setup {
  zl::fs::TempDir root{"zl-bench-fill-"};
  stdfs::path work, log, scratch;
  // The real form (VALUES values), the made one (every slot), the HWP form
  // (HWP_VALUES values, with its copy).
  Input real, made, hwp;
};

// The first `n` slots of the document, each given a short value.
zl::json::Json first_slots(const zl::hwpx::Document& doc, int n) {
  zl::json::Json values = zl::json::Json::object();
  for (const auto& slot : cellmap::build(doc).slots) {
    if (static_cast<int>(values.size()) == n) break;
    values[slot.id] = "값 " + slot.id;
  }
  return values;
}

void prepare(Setup& s) {
  const stdfs::path r = s.root.path();
  s.work = r / "work";
  s.log = r / "bridge-times";
  s.scratch = r / "scratch";
  stdfs::create_directories(r / "home");
  stdfs::create_directories(s.work);
  stdfs::create_directories(s.scratch);
  const stdfs::path wrapper = r / "timed-node";
  // On the old road, "bottoms" of several files becomes one run per file,
  // their replies joined as the one run answers, and "tohwp" of a result is
  // preceded by a measure of that result.
  zl::fs::write_file(wrapper,
                     "#!/bin/bash\n"
                     "run() {\n"
                     "  local s=${EPOCHREALTIME/./}\n"
                     "  \"" + DIST + "/node/node\" \"$@\"\n"
                     "  local rc=$?\n"
                     "  local e=${EPOCHREALTIME/./}\n"
                     "  echo $(((e - s) * 1000)) >> \"" + s.log.string() + "\"\n"
                     "  return $rc\n"
                     "}\n"
                     "if [ -n \"$" + APART + "\" ] && [ \"$2\" = bottoms ] && [ $# -gt 3 ]; then\n"
                     "  bridge=$1; shift 2; sep=\n"
                     "  printf '{\"ok\":true,\"files\":['\n"
                     "  for f in \"$@\"; do printf '%s' \"$sep\"; run \"$bridge\" bottoms \"$f\"; sep=,; done\n"
                     "  printf ']}'\n"
                     "  exit 0\n"
                     "fi\n"
                     "if [ -n \"$" + APART + "\" ] && [ \"$2\" = tohwp ]; then run \"$1\" bottoms \"$3\" > /dev/null; fi\n"
                     "run \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  ::setenv("HOME", (r / "home").c_str(), 1);
  ::setenv("ZLBR_WORKDIR", s.work.c_str(), 1);
  ::setenv("ZLBR_FORMS_DIR", (s.work / "서식함").c_str(), 1);
  ::setenv("ZLBR_BRIDGE", (DIST + "/bridge/bridge.mjs").c_str(), 1);
  ::setenv("ZLBR_NODE", wrapper.c_str(), 1);
  mcp_server::init();
  s.real.path = s.work / "form.hwpx";
  stdfs::copy_file(FORM, s.real.path);
  s.real.values = first_slots(zl::hwpx::Document::open(s.real.path), VALUES);
  s.hwp.path = s.work / "award.hwp";
  stdfs::copy_file(HWP_FORM, s.hwp.path);
  s.hwp.also_hwp = true;
  // Converted once, as its listing converts it.
  s.hwp.values = first_slots(zl::hwpx::Document::open(mcp_server::_as_hwpx(s.hwp.path.string())), HWP_VALUES);
  s.made.path = s.work / "made.hwpx";
  zl::fs::write_file(s.made.path, zlbench::form_with_tables(MADE_TABLES));
  s.made.values = zlbench::fill_every_slot(zl::hwpx::Document::open(s.made.path));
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

Input& input(int which) { return which == 0 ? setup().real : which == 1 ? setup().made : setup().hwp; }
const char* const NAMES[] = {"blank_form_1-2hak", "made form of 1,080 slots",
                             "government_award_forms.hwp with its HWP copy"};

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
std::set<int> g_skipped;  // the forms whose fill was skipped, their reason reported by the benchmark

// An answer's verdict, for a skip's reason: from its check line on (the
// table of values before it says little).
std::string verdict(const std::string& answer) {
  const std::size_t at = answer.find("서식 검사");
  return zl::text::cut(at == std::string::npos ? answer : answer.substr(at), 400);
}


void BM_OpenSave(benchmark::State& st) {
  Setup& s = setup();
  const Input& in = input(static_cast<int>(st.range(0)));
  double cpu = 0;
  long n = 0;
  for (auto _ : st) {
    const double c0 = zlbench::thread_cpu_ms();
    auto doc = zl::hwpx::Document::open(in.path);
    for (const auto& t : doc.tables()) t.mark_dirty();
    doc.save_to_path(s.scratch / "copy.hwpx");
    cpu += zlbench::thread_cpu_ms() - c0;
    ++n;
  }
  g_ms["floor_cpu" + std::to_string(st.range(0))] = cpu / n;
}

void BM_Fill(benchmark::State& st) {
  const int which = static_cast<int>(st.range(0));
  const Input& in = input(which);
  double total = 0, bridge = 0, after = 0, cpu = 0, old_total = 0;
  long n = 0, runs = 0, old_runs = 0;
  int r = 0;
  take_bridge_ms(&r);
  const std::string want = "채움 " + std::to_string(in.values.size()) + "개, 실패 0개";
  const std::string copied = "HWP 저장: " + (setup().work / "결과").string();
  for (auto _ : st) {
    const zlbench::TimedFill f = zlbench::timed_fill(in.path, in.values, nullptr, in.also_hwp);
    total += f.answer_ms;
    after += f.after_ms;
    cpu += f.cpu_ms;
    st.PauseTiming();
    bridge += take_bridge_ms(&r);
    runs += r;
    ++n;
    std::string wrong;
    if (f.text.find(want) == std::string::npos) wrong = "the fill did not write every value";
    else if (in.also_hwp && f.text.find(copied) == std::string::npos) wrong = "the fill made no HWP copy";
    clear_results();
    // The old road, turn by turn with the new one.
    ::setenv(APART, "1", 1);
    const zlbench::TimedFill old = zlbench::timed_fill(in.path, in.values, nullptr, in.also_hwp);
    ::unsetenv(APART);
    old_total += old.answer_ms;
    take_bridge_ms(&r);
    old_runs += r;
    if (wrong.empty() && old.text != f.text) wrong = "the old road answered otherwise: " + verdict(old.text);
    clear_results();
    // A skipped run ends here, the timer left paused: its reason (and the
    // answer it is about) is what it reports.
    if (!wrong.empty()) {
      st.SkipWithError((wrong + "; the fill answered: " + verdict(f.text)).c_str());
      g_skipped.insert(which);
      break;
    }
    st.ResumeTiming();
  }
  if (g_skipped.count(which)) return;
  const std::string k = std::to_string(which);
  g_ms["fill" + k] = total / n;
  g_ms["bridge" + k] = bridge / n;
  g_ms["runs" + k] = static_cast<double>(runs) / n;
  g_ms["after" + k] = after / n;
  g_ms["cpu" + k] = cpu / n;
  g_ms["old_fill" + k] = old_total / n;
  g_ms["old_runs" + k] = static_cast<double>(old_runs) / n;
}

// The comparison of the form with a filled result, alone and as the fill
// runs it (the form's side collected before the writes, the result's
// sections as the read-back parsed them): shown so that the split can be
// read.
void BM_Compare(benchmark::State& st) {
  Setup& s = setup();
  auto doc = zl::hwpx::Document::open(s.real.path);
  cellmap::Found found = cellmap::build(doc);
  std::unordered_set<const xmlNode*> slot_cells;
  for (const auto& [sid, v] : s.real.values.items())
    for (const auto& cell : found.where.at(sid).cells) slot_cells.insert(cell.element());
  std::map<std::string, integrity::SectionPrint> prints;
  integrity::Package form{doc.package(), {}, {}};
  for (const auto& sec : doc.sections())
    form.collected[sec.part_name()] = &(prints[sec.part_name()] = integrity::collect(sec.root(), slot_cells));
  std::vector<std::string> ids;
  for (const auto& [sid, v] : s.real.values.items()) {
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

BENCHMARK(BM_OpenSave)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setup();
  zlbench::Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  auto get = [&](const std::string& n) { return rep.get(n); };
  std::printf("comparison alone (blank_form_1-2hak, %d values) = %.1f ms\n", VALUES, get("BM_Compare"));
  for (int which = 0; which < 3; ++which) {
    const std::string k = std::to_string(which);
    if (g_skipped.count(which)) {
      std::printf("%s: SKIPPED (its reason is in the benchmark's line above)\n", NAMES[which]);
      continue;
    }
    if (!g_ms.count("fill" + k)) continue;
    std::printf("%s, %zu values: one fill to its answer = %.1f ms\n", NAMES[which], input(which).values.size(),
                g_ms["fill" + k]);
    std::printf("  inside bridge runs (%.0f runs)  = %.1f ms\n", g_ms["runs" + k], g_ms["bridge" + k]);
    std::printf("  old road (each file measured in its own run) = %.1f ms in %.0f runs\n", g_ms["old_fill" + k],
                g_ms["old_runs" + k]);
    std::printf("  fill / old road               = %.2f  (goal < 1.0; runs %.0f, goal %d)\n",
                g_ms["fill" + k] / g_ms["old_fill" + k], g_ms["runs" + k], which == 2 ? 4 : 1);
    const double floor = get("BM_OpenSave/" + k);
    if (floor <= 0) continue;
    const double exe = g_ms["fill" + k] - g_ms["bridge" + k];
    std::printf("  inside the executable         = %.1f ms (then %.1f ms freeing after the answer)\n", exe,
                g_ms["after" + k]);
    std::printf("  one open + one save (floor)   = %.1f ms\n", floor);
    std::printf("  executable part / floor       = %.2f  (goal <= 2.0)\n", exe / floor);
    std::printf("  the same in CPU time          = %.2f  (%.1f ms / %.1f ms)\n", g_ms["cpu" + k] / g_ms["floor_cpu" + k],
                g_ms["cpu" + k], g_ms["floor_cpu" + k]);
  }
  return 0;
}

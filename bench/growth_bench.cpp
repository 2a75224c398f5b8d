// How the listing and the fill grow with the form: forms of 40, 160, 640 and
// 2,560 tables of 27 slots each (made here), every slot filled.
//   open       Document::open of the form
//   slots      form_slots (gate, open, slots, listing)
//   fill       form_fill inside the executable, to its answer: its bridge
//              run goes to a stand-in that answers at once, and its own run
//              time (measured in the same run) is taken off; what a
//              fill frees after its answer is shown apart
//   values     reading a form_fill request whose values object has 2,160,
//              8,640 and 34,560 members (the fill above reads its own too)
// Instruction counts (callgrind, --once) of the listing and the fill grow
// as the form does (exponent 0.99-1.00 from 40 to 640 tables); wall time
// grows faster through the memory system (page faults as memory is given
// back and taken again, cache misses on larger trees), so user-mode CPU
// time is printed beside it.
// Goals: slots and fill grow with exponent <= 1.05 from 40 to 2,560 tables,
// and so does reading the values from 2,160 to 34,560;
// (slots - open) / open <= 0.5; a fill's peak memory (resident set of a
// fresh child, less its size before) <= 20 x the section's bytes.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/collect.h"
#include "bench/support/forms.h"
#include "bench/support/peak.h"
#include "lib/base/files.h"
#include "lib/base/process.h"
#include "lib/base/text.h"
#include "lib/mcp/mcp.h"
#include "lib/zip/zip.h"
#include "zelbrin/mcp_server.h"

namespace {

namespace stdfs = std::filesystem;

// The form sizes in tables; `--largest=N` leaves out those above N (for a
// quick look; the growth figure needs them all).
std::vector<int> SIZES = {40, 160, 640, 2560};

struct Form {
  stdfs::path path;
  zl::json::Json values;
  std::string values_text;  // as a request carries them
  std::size_t section_bytes = 0;
  std::size_t slots = 0;
};

// The values counts of the request reading.
const std::vector<int> VALUE_COUNTS = {2160, 8640, 34560};

// A form_fill call as the host sends it, with `n` values.
std::string fill_request(int n) {
  zl::json::Json values = zl::json::Json::object();
  auto& members = values.get_ref<zl::json::Json::object_t&>();
  for (int k = 1; k <= n; ++k) {
    const std::string id = "S" + std::to_string(k);
    members.Container::emplace_back(id, "값 " + id);
  }
  zl::json::Json args = {{"path", "신청서.hwpx"}, {"values", std::move(values)}, {"out_name", "결과"}};
  zl::json::Json call = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                         {"params", {{"name", "form_fill"}, {"arguments", std::move(args)}}}};
  return zl::json::dump_compact(call);
}

struct Setup {
  zl::fs::TempDir root{"zl-bench-growth-"};
  stdfs::path work, standin;
  std::map<int, Form> forms;
  std::map<int, std::string> requests;  // by values count
};

Setup& setup() {
  static const std::unique_ptr<Setup> s = [] {
    auto p = std::make_unique<Setup>();
    const stdfs::path r = p->root.path();
    p->work = r / "work";
    stdfs::create_directories(r / "home");
    stdfs::create_directories(p->work);
    // The bridge stand-in: the same one page for the form and the result,
    // measured in one run.
    p->standin = r / "standin-node";
    zl::fs::write_file(p->standin, "#!/bin/sh\np='{\"ok\":true,\"pages\":[{\"bottom\":1000,\"height\":84188}]}'\n"
                                   "printf '{\"ok\":true,\"files\":[%s,%s]}' \"$p\" \"$p\"\n");
    ::chmod(p->standin.c_str(), 0755);
    ::setenv("HOME", (r / "home").c_str(), 1);
    ::setenv("ZLBR_WORKDIR", p->work.c_str(), 1);
    ::setenv("ZLBR_FORMS_DIR", (p->work / "서식함").c_str(), 1);
    ::setenv("ZLBR_BRIDGE", (r / "bridge.mjs").c_str(), 1);
    ::setenv("ZLBR_NODE", p->standin.c_str(), 1);
    mcp_server::init();
    for (int n : SIZES) {
      Form& f = p->forms[n];
      f.path = p->work / ("form" + std::to_string(n) + ".hwpx");
      zl::fs::write_file(f.path, zlbench::form_with_tables(n));
      const auto doc = zl::hwpx::Document::open(f.path);
      f.values = zlbench::fill_every_slot(doc);
      f.values_text = zl::json::dump_compact(f.values);
      f.slots = f.values.size();
      f.section_bytes = zl::zip::Reader::open(f.path).read("Contents/section0.xml").size();
    }
    for (int n : VALUE_COUNTS) p->requests[n] = fill_request(n);
    return p;
  }();
  return *s;
}

void clear_results() {
  for (const auto& e : stdfs::directory_iterator(setup().work))
    if (e.path().filename().string().rfind("결과", 0) == 0) stdfs::remove(e.path());
}

// One fill, to its answer; what it frees afterwards is added to *after_ms,
// its user-mode CPU time to *user_ms.
double fill_ms(const Form& f, double* after_ms, double* user_ms = nullptr) {
  const zlbench::TimedFill r = zlbench::timed_fill(f.path, f.values, &f.values_text);
  if (after_ms) *after_ms += r.after_ms;
  if (user_ms) *user_ms += r.user_ms;
  if (r.text.find("채움 " + std::to_string(f.slots) + "개, 실패 0개") == std::string::npos ||
      r.text.find("서식 검사: 통과") == std::string::npos) {
    std::fprintf(stderr, "the fill did not pass:\n%s\n", r.text.substr(0, 2000).c_str());
    std::exit(1);
  }
  return r.answer_ms;
}

std::map<std::string, double> g_after_ms;  // release after the answer, per fill
std::map<std::string, double> g_user_ms;   // user-mode CPU time, per call

void BM_Standin(benchmark::State& st) {
  for (auto _ : st) zl::proc::run({setup().standin.string(), "bridge.mjs", "bottoms", "x", "y"}, {});
}

void BM_Open(benchmark::State& st, int n) {
  const Form& f = setup().forms.at(n);
  for (auto _ : st) benchmark::DoNotOptimize(zl::hwpx::Document::open(f.path));
}

void BM_Slots(benchmark::State& st, int n) {
  const Form& f = setup().forms.at(n);
  double user = 0;
  long k = 0;
  for (auto _ : st) {
    const double u0 = zlbench::thread_user_ms();
    benchmark::DoNotOptimize(mcp_server::form_slots(f.path.string()));
    user += zlbench::thread_user_ms() - u0;
    ++k;
  }
  g_user_ms["BM_Slots/" + std::to_string(n)] = user / static_cast<double>(k);
}

void BM_Fill(benchmark::State& st, int n) {
  const Form& f = setup().forms.at(n);
  double after = 0, user = 0;
  long k = 0;
  for (auto _ : st) {
    st.SetIterationTime(fill_ms(f, &after, &user) / 1000.0);
    ++k;
    st.PauseTiming();
    clear_results();
    st.ResumeTiming();
  }
  g_after_ms["BM_Fill/" + std::to_string(n)] = after / static_cast<double>(k);
  g_user_ms["BM_Fill/" + std::to_string(n)] = user / static_cast<double>(k);
}

void BM_Values(benchmark::State& st, int n) {
  const std::string& text = setup().requests.at(n);
  for (auto _ : st) benchmark::DoNotOptimize(zl::json::parse(text));
}

// Peak resident memory of one fill in a fresh child, less the child's size
// before it, in bytes.
long fill_peak_bytes(const Form& f) {
  return zlbench::peak_extra_bytes([&] { fill_ms(f, nullptr); });
}

double exponent(double small, double large, int n_small, int n_large) {
  return std::log(large / small) / std::log(static_cast<double>(n_large) / n_small);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--largest=", 0) != 0) continue;
    const int largest = std::atoi(a.c_str() + 10);
    std::erase_if(SIZES, [&](int n) { return n > largest; });
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  // `--once=N`: a warm listing and fill of the form of N tables, then one
  // listing and one fill counted, for counting instructions, which the load
  // of a shared machine does not change:
  //   valgrind --tool=callgrind --instr-atstart=no bench_growth_bench --once=640
  // writes one profile for the listing ("slots") and one for the fill.
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--once=", 0) != 0) continue;
    once = true;
    SIZES = {std::atoi(a.c_str() + 7)};
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup& s = setup();
  if (once) {
    const Form& f = s.forms.at(SIZES[0]);
    for (int counted = 0; counted < 2; ++counted) {
      if (counted) CALLGRIND_START_INSTRUMENTATION;
      benchmark::DoNotOptimize(mcp_server::form_slots(f.path.string()));
      if (counted) CALLGRIND_DUMP_STATS_AT("slots");
      fill_ms(f, nullptr);
      if (counted) CALLGRIND_DUMP_STATS_AT("fill");
      clear_results();
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
  }
  // One warm fill first (libraries opened at first use), then the peaks,
  // measured before this process grows.
  fill_ms(s.forms.at(SIZES[0]), nullptr);
  clear_results();
  std::map<int, long> peak;
  for (int n : SIZES) {
    peak[n] = fill_peak_bytes(s.forms.at(n));
    clear_results();
  }
  benchmark::RegisterBenchmark("BM_Standin", BM_Standin)->Unit(benchmark::kMillisecond)->Iterations(50);
  for (int n : VALUE_COUNTS) {
    benchmark::RegisterBenchmark(("BM_Values/" + std::to_string(n)).c_str(), BM_Values, n)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
  for (int n : SIZES) {
    const std::string k = "/" + std::to_string(n);
    benchmark::RegisterBenchmark(("BM_Open" + k).c_str(), BM_Open, n)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark(("BM_Slots" + k).c_str(), BM_Slots, n)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark(("BM_Fill" + k).c_str(), BM_Fill, n)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
  }
  zlbench::Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();

  auto get = [&](const std::string& name) { return rep.get(name); };
  const double standin = get("BM_Standin");
  std::printf("bridge stand-in run = %.2f ms (one per fill, taken off)\n", standin);
  std::printf("%7s %7s %10s %9s %9s %9s %11s %10s %9s\n", "tables", "slots", "section", "open ms", "slots ms",
              "fill ms", "freed after", "slots-open", "peak/sec");
  std::map<int, double> open_ms, slots_ms, fill_exe;
  for (int n : SIZES) {
    const Form& f = s.forms.at(n);
    const std::string k = "/" + std::to_string(n);
    const double open = open_ms[n] = get("BM_Open" + k);
    slots_ms[n] = get("BM_Slots" + k);
    fill_exe[n] = get("BM_Fill" + k) - standin;
    std::printf("%7d %7zu %10zu %9.1f %9.1f %9.1f %11.1f %10.2f %9.2f\n", n, f.slots, f.section_bytes, open, slots_ms[n],
                fill_exe[n], g_after_ms["BM_Fill" + k], (slots_ms[n] - open) / open,
                static_cast<double>(peak[n]) / static_cast<double>(f.section_bytes));
  }
  for (int n : VALUE_COUNTS)
    std::printf("reading a request of %d values = %.2f ms\n", n, get("BM_Values/" + std::to_string(n)));
  {
    const int a = VALUE_COUNTS.front(), b = VALUE_COUNTS.back();
    std::printf("growth exponent of reading the values %d -> %d: %.3f  (goal <= 1.05)\n", a, b,
                exponent(get("BM_Values/" + std::to_string(a)), get("BM_Values/" + std::to_string(b)), a, b));
  }
  const int lo = SIZES.front(), hi = SIZES.back();
  if (open_ms[lo] > 0 && open_ms[hi] > 0) {
    // The floor's own growth on this machine: memory given back and taken
    // again costs more as the trees outgrow what the allocator keeps.
    std::printf("open's own growth exponent %d -> %d tables: %.3f\n", lo, hi, exponent(open_ms[lo], open_ms[hi], lo, hi));
  }
  if (slots_ms[lo] > 0 && fill_exe[lo] > 0) {
    std::printf("growth exponent %d -> %d tables: form_slots %.3f, fill %.3f  (goal <= 1.05)\n", lo, hi,
                exponent(slots_ms[lo], slots_ms[hi], lo, hi), exponent(fill_exe[lo], fill_exe[hi], lo, hi));
    // Wall time on a shared virtual machine grows with the page faults of
    // memory given back and taken again; user-mode CPU time is the
    // program's own work (callgrind's instruction counts, --once, agree).
    const std::string l = "/" + std::to_string(lo), h = "/" + std::to_string(hi);
    std::printf("the same in user-mode CPU time: form_slots %.3f, fill %.3f\n",
                exponent(g_user_ms["BM_Slots" + l], g_user_ms["BM_Slots" + h], lo, hi),
                exponent(g_user_ms["BM_Fill" + l], g_user_ms["BM_Fill" + h], lo, hi));
    std::printf("(slots - open) / open: goal <= 0.5; peak / section bytes: goal <= 20\n");
  }
  return 0;
}

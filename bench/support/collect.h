// A console reporter that also keeps each benchmark's adjusted real time per
// iteration (in the benchmark's own unit), so a program can print ratios of
// figures measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zlbench {

class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of `name`, 0 when it did not run. A name without its
  // settings also finds "name/min_time:1.000" and the like.
  double get(const std::string& name) const {
    auto f = times.find(name);
    if (f != times.end()) return f->second;
    for (const auto& [k, v] : times)
      if (k.rfind(name + "/", 0) == 0) return v;
    return 0.0;
  }
};

}  // namespace zlbench

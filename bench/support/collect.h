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
  // The time of `name`, 0 when it did not run.
  double get(const std::string& name) const {
    auto f = times.find(name);
    return f == times.end() ? 0.0 : f->second;
  }
};

}  // namespace zlbench

// A console reporter that also keeps each run's adjusted real time, so that
// a benchmark can print its ratio lines after the runs. Runs are keyed by
// function name, then "/" and the arguments when there are any, then "_"
// and the aggregate name for aggregates ("BM_Scan/2", "BM_Open_median").
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace llbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      if (!r.aggregate_name.empty()) name += "_" + r.aggregate_name;
      times_[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The run's time per iteration in its unit; 0 when it did not run.
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace llbench

// A console reporter that keeps each run's time per operation and prints, after the table,
// each measured operation as a ratio to its baseline from the same run, one Markdown table row
// per ratio (operation, size, time, baseline, ratio, goal), which scripts/bench gathers from
// every program into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ratio_row.h"

struct Ratio {
  std::string operation;  // benchmark name, e.g. "LoadUsers/1000"
  std::string baseline;   // benchmark name of the baseline measured in the same run
  std::string size;       // what the operation worked on, e.g. "1,000 users"
  std::string goal;       // e.g. "≤ 20×"; empty when there is none
  std::string label;      // the row's name in the table; the operation's name when empty
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        nanos_[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf(
        "\n| operation | size | time | baseline | ratio | goal |\n|---|---|---|---|---|---|\n");
    for (const Ratio& r : ratios_) {
      auto a = nanos_.find(r.operation);
      auto b = nanos_.find(r.baseline);
      if (a == nanos_.end() || b == nanos_.end() || b->second <= 0) continue;
      PrintRatioRow(r.label.empty() ? r.operation : r.label, r.size, a->second, r.baseline,
                    b->second, r.goal);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> nanos_;
};

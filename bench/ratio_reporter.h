// A console reporter that keeps each run's time per operation and prints, after the table,
// each measured operation as a ratio to its baseline from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (operation, baseline) benchmark names.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        nanos_[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nper operation, as a ratio to its baseline (below 1: faster)\n");
    for (const auto& p : pairs_) {
      auto a = nanos_.find(p.first);
      auto b = nanos_.find(p.second);
      if (a == nanos_.end() || b == nanos_.end() || b->second <= 0) continue;
      std::printf("  %-14s / %-26s %8.3f\n", p.first.c_str(), p.second.c_str(),
                  a->second / b->second);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> nanos_;
};

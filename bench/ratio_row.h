// One row of the benchmark tables that scripts/bench gathers: the native programs print it
// through RatioReporter, the Windows timing harness directly. Needs nothing beyond the C++
// library, since the harness is built without Google Benchmark.
#pragma once

#include <cstdio>
#include <string>

// Times as the table shows them: the unit that keeps three significant digits readable.
inline std::string ShowNanos(double ns) {
  char out[32];
  if (ns < 1e3) {
    std::snprintf(out, sizeof out, "%.0f ns", ns);
  } else if (ns < 1e6) {
    std::snprintf(out, sizeof out, "%.3g µs", ns / 1e3);
  } else if (ns < 1e9) {
    std::snprintf(out, sizeof out, "%.3g ms", ns / 1e6);
  } else {
    std::snprintf(out, sizeof out, "%.3g s", ns / 1e9);
  }
  return out;
}

// One row of the table: the form the Wine timing harness prints as well.
inline void PrintRatioRow(const std::string& label, const std::string& size, double ns,
                          const std::string& baseline, double baselineNs, const std::string& goal) {
  std::printf("| %s | %s | %s | %s: %s | %.3g× | %s |\n", label.c_str(), size.c_str(),
              ShowNanos(ns).c_str(), baseline.c_str(), ShowNanos(baselineNs).c_str(),
              ns / baselineNs, goal.empty() ? "-" : goal.c_str());
}

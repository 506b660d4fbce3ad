#pragma once
// What the benchmarks share: a reporter that keeps each run's time for the
// ratio lines, and the plain from_chars pass that file reads are measured by.
#include <benchmark/benchmark.h>

#include <charconv>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace benchsupport {

// Keeps the real time per iteration of every run besides printing it.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Every number of a text, as from_chars finds them from left to right.
inline double SumOfNumbers(const std::string& text) {
  double sum = 0.0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    double v = 0.0;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec == std::errc()) {
      sum += v;
      p = next;
    } else {
      ++p;
    }
  }
  return sum;
}

}  // namespace benchsupport

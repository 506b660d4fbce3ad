// The time-resolved spectra build for 1,024 decays x 8,192 channels x 10
// windows against one plain pass that only sums the same counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "app/views/lifetime/TimeWindowMarkers.h"

namespace {

// Times the spectra build and the plain sum over one data set, built on the first call of Shared()
// and kept for both.
constexpr int kDecays = 1024, kChannels = 8192;

struct Data {
  std::vector<std::vector<double>> counts;
  std::vector<double> time;
  std::vector<tres::DecayInput> in;
  CTimeSpectrumCond cond;
  Data() : counts(kDecays, std::vector<double>(kChannels)), time(kChannels) {
    for (int j = 0; j < kChannels; ++j) time[static_cast<std::size_t>(j)] = 0.01 * j;
    for (int i = 0; i < kDecays; ++i) {
      for (int j = 0; j < kChannels; ++j)
        counts[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = (i + j) % 97;
      // The entries point into counts and time, which have their full size before this loop, so
      // the pointers stay valid.
      in.push_back({300.0 + i * 0.25, &counts[static_cast<std::size_t>(i)], &time, 1.0});
    }
    cond.SetSpectrumNum(10);
    cond.XUnit = 1.0;
    // Ten windows need eleven boundaries, 0 to 80 in steps of 8. At 0.01 per channel a window
    // spans 800 channels, and the last 192 channels start at 80 or later.
    for (int b = 0; b <= 10; ++b) cond.Boundary[static_cast<std::size_t>(b)] = 8.0 * b;
  }
};
Data& Shared() {
  static Data d;
  return d;
}

void BM_Build(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(tres::MakeTimeResolvedSpectra(d.in, d.cond, tres::Options{}));
}
void BM_PlainPass(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    double s = 0;
    for (const auto& c : d.counts)
      for (double v : c) s += v;
    // Keeps the compiler from dropping the unused sum.
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

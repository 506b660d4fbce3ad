// The TDC board's read-and-fold path: one page of the simulated module's
// model decay folded into the accumulation, the maximum raised and the
// histogram read out, against plain copies of the same array.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/boards/TDCCtrl.h"
#include "bench/support/bench_support.h"
#include "sim/quillon01/Quillon01Sim.h"

namespace {

// ModelPage draws a synthetic decay histogram, and Setup pairs such a page with a controller set
// to one time range of the same length. BM_ReadAndFold times the fold, the maximum update and the
// readout in that order; the two copy benchmarks move the same page as raw integers and as
// doubles. main pairs the results by channel count and prints the fold's time over each copy's.
constexpr int kEventsPerChannel = 4;

// A page as the module fills it: events of the model decay per channel.
std::vector<int32_t> ModelPage(int channels) {
  // The generator is seeded from the model, so pages of the same length are identical in the
  // benchmarks being compared.
  const sim::TdcDecayModel model;
  std::mt19937_64 rng(model.seed);
  // A Gaussian's full width at half maximum is 2 sqrt(2 ln 2) = 2.3548 times its standard
  // deviation, which is what the distribution takes.
  std::normal_distribution<double> irf(0.0, model.irfFwhmNs / 2.3548200450309493);
  // The distribution takes a rate, so the inverse gives a mean of lifetimeNs.
  std::exponential_distribution<double> decay(1.0 / model.lifetimeNs);
  std::uniform_real_distribution<double> uniform(0.0, model.spanNs);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  // The page covers 1.3 times the span, while background events stop at the span: with 4096
  // channels they end at channel 3150, and what lies beyond is decay tail.
  const double width = model.spanNs * 1.3 / channels;
  std::vector<int32_t> page(static_cast<size_t>(channels), 0);
  for (int64_t i = 0; i < static_cast<int64_t>(channels) * kEventsPerChannel; ++i) {
    const double t = pick(rng) < model.backgroundFraction ? uniform(rng) : model.delayNs + irf(rng) + decay(rng);
    const auto c = static_cast<int64_t>(t / width);
    // Events outside the page are dropped, so the total can fall below 4 per channel. The cast
    // truncates toward zero, so a time less than one channel before zero still counts in channel
    // 0.
    if (c >= 0 && c < channels) ++page[static_cast<size_t>(c)];
  }
  return page;
}

struct Setup {
  explicit Setup(int channels) : page(ModelPage(channels)), out(static_cast<size_t>(channels)) {
    TDC_PARAMETER& p = *ctrl.m_Param;
    p.TimeRangeCount = 1;
    p.TimeRangeMode[0] = 0;
    // Must equal the page length, since the benchmark passes the same count to FoldRead and
    // GetHistogram.
    p.TimeRangeChannels[0] = channels;
    p.TimeRangeUnitsPerChannel[0] = 63;
    ctrl.m_Setup.m_Info.channelSelect = 3;
    ctrl.ClearData();
  }
  CTDCCtrl ctrl;
  std::vector<int32_t> page;
  std::vector<double> out;
};

void BM_ReadAndFold(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Setup s(channels);
  for (auto _ : state) {
    // Nothing clears the accumulation between iterations; ClearData runs once, in Setup.
    s.ctrl.FoldRead(s.page.data(), 1, channels);
    s.ctrl.m_AcquireInfo.UpdateMax();
    s.ctrl.GetHistogram(s.out.data(), channels);
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * channels);
}

void BM_PlainCopy(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::vector<int32_t> page = ModelPage(channels);
  std::vector<int32_t> copy(page.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), page.data(), page.size() * sizeof(int32_t));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * channels);
}

void BM_PlainCopyToDoubles(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::vector<int32_t> page = ModelPage(channels);
  std::vector<double> out(page.size());
  for (auto _ : state) {
    // Widens 4 bytes to 8 per channel: at 65536 channels, 256 KiB are read and 512 KiB written.
    for (size_t i = 0; i < page.size(); ++i) out[i] = page[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * channels);
}

// Arg appends the size to the name, as in BM_ReadAndFold/4096. main looks results up by these
// names, so its list of sizes must change together with these.
BENCHMARK(BM_ReadAndFold)->Arg(4096)->Arg(8192)->Arg(65536);
BENCHMARK(BM_PlainCopy)->Arg(4096)->Arg(8192)->Arg(65536);
BENCHMARK(BM_PlainCopyToDoubles)->Arg(4096)->Arg(8192)->Arg(65536);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* n : {"4096", "8192", "65536"}) {
    const std::string fold = std::string("BM_ReadAndFold/") + n;
    const auto f = reporter.times.find(fold);
    const auto c = reporter.times.find(std::string("BM_PlainCopy/") + n);
    const auto d = reporter.times.find(std::string("BM_PlainCopyToDoubles/") + n);
    // Without the fold there is nothing to compare; the copies are checked separately, so one of
    // them alone still gives its line.
    if (f == reporter.times.end()) continue;
    if (c != reporter.times.end() && c->second > 0)
      std::printf("read-and-fold / plain copy at %s channels: %.1f\n", n, f->second / c->second);
    if (d != reporter.times.end() && d->second > 0)
      std::printf("read-and-fold / copy to doubles at %s channels: %.1f\n", n, f->second / d->second);
  }
  benchmark::Shutdown();
  return 0;
}

// The lifetime display transform that every progress message of a running
// measurement triggers: 100 decays of 8192 channels with background
// subtraction, normalisation, IRF scaling, IRF shift and the log step all
// on, against a plain copy of the same three arrays per decay. Prints the
// time per decay and the ratio to the copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "app/data/DataManager.h"
#include "bench/support/bench_support.h"

namespace {

using benchsupport::RatioReporter;

constexpr int kDecays = 100;
constexpr int kChannels = 8192;

std::unique_ptr<CDataManager> MakeManager() {
  auto dm = std::make_unique<CDataManager>();
  {
    auto g = dm->EditGraphScale(GRAPH_LIFETIME_ANALYSIS);
    g->NormalizeOn = 1;
    g->NormalizeType = NORMALIZE_PEAK;
    g->NormalizeCursor1 = 0.0;
    g->NormalizeCursor2 = 1e9;
  }
  dm->EditFittingSetup()->IRFNormalize = 1;
  dm->EditFittingSetup()->ShiftDisplay = 1;
  for (int k = 0; k < kDecays; ++k) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->SetSize(kChannels);
    for (int i = 0; i < kChannels; ++i) {
      const std::size_t j = static_cast<std::size_t>(i);
      p->Time[j] = 0.01 * i;
      p->Counts[j] = 10.0 + 1e4 * std::exp(-i / 800.0);
      p->IRF[j] = 5.0 + 2e4 * std::exp(-(i - 100) * (i - 100) / 200.0);
      p->Fit[j] = p->Counts[j] * 0.99;
    }
    p->HasIRF = 1;
    p->ComponentCount = 2;
    p->BGSubtracted = 1;
    p->BGSetup.emissionBG = 10.0;
    p->BGSetup.excitationBG = 5.0;
    p->IRFShift = 3;
    dm->AddLifetimeProfile(std::move(p));
  }
  return dm;
}

CDataManager& Shared() {
  static std::unique_ptr<CDataManager> dm = MakeManager();
  return *dm;
}

void BM_LifetimeDisplayTransform(benchmark::State& state) {
  CDataManager& dm = Shared();
  for (auto _ : state) {
    dm.UpdateLifetimeDisplayData();
    // The update leaves the transform to the first read: read them all.
    for (int k = 0; k < kDecays; ++k) dm.GetLifetimeProfile(k)->ResolveDisplay();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDecays);
}

void BM_PlainCopy(benchmark::State& state) {
  CDataManager& dm = Shared();
  for (auto _ : state) {
    for (int k = 0; k < kDecays; ++k) {
      CLifetimeProfData* p = dm.GetLifetimeProfile(k);
      p->CountsDisplay = p->Counts;
      p->IRFDisplay = p->IRF;
      p->FitDisplay = p->Fit;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDecays);
}

BENCHMARK(BM_LifetimeDisplayTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto t = reporter.times.find("BM_LifetimeDisplayTransform");
  const auto c = reporter.times.find("BM_PlainCopy");
  if (t != reporter.times.end() && c != reporter.times.end() && c->second > 0) {
    std::printf("%d decays of %d channels: %.3f ms per decay, plain copy %.3f ms per decay, ratio %.1f\n", kDecays,
                kChannels, t->second / kDecays, c->second / kDecays, t->second / c->second);
  }
  benchmark::Shutdown();
  return 0;
}

// A decay fitted by the fit library through the data manager's request and
// result store: the lifetimes and amplitudes the result list shows, put back
// into the fit's model, give the fit curve the decay keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/FitRunner.h"
#include "app/data/DataManager.h"

namespace {

constexpr int kChannels = 4096;
constexpr double kWidthNs = 100.0 / kChannels;

// A decay of lifetimes 1, 4 and 12 ns after a 0.2 ns wide pulse at 10 ns,
// counted with a dark level of 2, and its excitation profile.
std::unique_ptr<CLifetimeProfData> CountedDecay() {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = "d";
  p->SetSize(kChannels);
  const double sigma = 0.2 / 2.3548;
  std::vector<double> pulse(kChannels);
  double area = 0.0;
  for (int i = 0; i < kChannels; ++i) {
    p->Time[i] = kWidthNs * i;
    const double t = p->Time[i] - 10.0;
    pulse[i] = std::exp(-t * t / (2 * sigma * sigma));
    area += pulse[i];
  }
  const double amplitude[] = {0.5, 0.3, 0.2}, tau[] = {1.0, 4.0, 12.0};
  std::vector<double> model(kChannels, 0.0);
  for (int j = 0; j < kChannels; ++j) {
    if (pulse[j] < 1e-12) continue;
    for (int i = j; i < kChannels; ++i)
      for (int k = 0; k < 3; ++k) model[i] += pulse[j] / area * amplitude[k] * std::exp(-(i - j) * kWidthNs / tau[k]);
  }
  const double peak = *std::max_element(model.begin(), model.end());
  std::mt19937_64 rng(7);
  for (int i = 0; i < kChannels; ++i) {
    p->Counts[i] = std::poisson_distribution<int>(model[i] / peak * 10000.0 + 2.0)(rng);
    p->IRF[i] = std::poisson_distribution<int>(pulse[i] * 10000.0)(rng);
  }
  p->HasIRF = 1;
  return p;
}

// The fit's model rebuilt from what the profile lists: each component the
// exponential of its lifetime convolved (trapezoids) with the excitation the
// fit used, times its amplitude, plus the fitted background.
std::vector<double> Rebuilt(const CLifetimeProfData& p, const Series& excitation) {
  const int n = static_cast<int>(p.Counts.size());
  const int shift = -p.IRFShift;
  std::vector<double> half(n, 0.0);
  for (int j = 0; j < n; ++j) {
    const int from = j - shift;
    if (from >= p.CursorIndex[2] && from <= p.CursorIndex[3]) half[j] = excitation[from] / 2;
  }
  std::vector<double> out(n, p.Background);
  const double dt = p.Time[1] - p.Time[0];
  for (int k = 0; k < p.ComponentCount; ++k) {
    const double f = std::exp(-dt / p.Tau[k]);
    double c = half[0];
    for (int j = 1; j < n; ++j) {
      c = (c + half[j - 1]) * f + half[j];
      out[j] += p.A[k] * c;
    }
  }
  return out;
}

TEST(FitRoundTrip, TheListedLifetimesAndAmplitudesGiveTheStoredCurve) {
  struct Case {
    const char* name;
    int order;              // components - 1
    bool tail;              // "Tail Fit": the impulse stands in for the excitation
    int held;               // the lifetime held, -1 none
    double emissionBG;      // subtracted from the decay, 0 none
    double heldBackground;  // held background in counts, -1 free
  };
  const Case cases[] = {
      {"three free components", 2, false, -1, 0.0, -1},
      {"the first lifetime held at 1 ns", 2, false, 0, 0.0, -1},
      {"a held lifetime with the background subtracted", 2, false, 0, 200.0, -1},
      {"a held background with the background subtracted", 1, false, -1, 200.0, 3.0},
      {"a tail fit with the background subtracted", 1, true, -1, 200.0, -1},
  };
  analysis::MorvexBackend morvex;
  analysis::FitRunner runner(morvex);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDataManager dm;
    dm.AddLifetimeProfile(CountedDecay());
    CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
    p.BGSubtracted = c.emissionBG > 0 ? 1 : 0;
    p.BGSetup.emissionBG = c.emissionBG;
    dm.UpdateLifetimeDisplayData();
    // Emission from the pulse to 70 ns, excitation around the pulse.
    p.CursorTime = {9.8, 70.0, 9.0, 12.0};
    dm.EditFittingSetup()->UseDefault = 0;
    dm.EditFittingSetup()->AutoShift = 1;
    dm.SetHoldStartValues(1);
    dm.EditFitStartRecord()->fixTau = {0, 0, 0, 0, 0};
    if (c.held >= 0) {
      dm.EditFitStartRecord()->fixTau[static_cast<std::size_t>(c.held)] = 1;
      dm.EditFitStartRecord()->tau[static_cast<std::size_t>(c.held)] = 1.0;
    }
    dm.EditFitStartRecord()->fixBackground = c.heldBackground >= 0 ? 1 : 0;
    dm.EditFitStartRecord()->background = std::max(c.heldBackground, 0.0);
    const analysis::FitOutcome outcome = [&] {
      if (!runner.Begin([&](tagFITREQUEST& r, std::string& e) {
            return dm.PrepareLifetimeFit(0, {c.order, false, c.tail, false, false, dm.FitStartRecord()}, &r, e);
          }))
        return runner.Outcome();
      while (!runner.Poll({})) {
      }
      return runner.Finish([&](const tagFITREQUEST& r) { return dm.SetLifetimeFitResult(0, &r, c.tail, false); });
    }();
    ASSERT_EQ(outcome, analysis::FitOutcome::Stored) << runner.Error();
    const CLifetimeProfData& q = *dm.GetLifetimeProfile(0);
    ASSERT_EQ(q.ComponentCount, c.order + 1);
    if (c.held >= 0) {
      EXPECT_DOUBLE_EQ(q.Tau[static_cast<std::size_t>(c.held)], 1.0);
    }
    if (c.heldBackground >= 0) {
      EXPECT_NEAR(q.Background, c.heldBackground, 1e-9);
    }
    const std::vector<double> model = Rebuilt(q, c.tail ? q.TailFitIRF.Values() : q.IRFNormalized.Values());
    const double peak = *std::max_element(q.Fit.begin(), q.Fit.end());
    double worst = 0.0;
    for (int j = q.CursorIndex[0]; j <= q.CursorIndex[1]; ++j) worst = std::max(worst, std::fabs(model[j] - q.Fit[j]));
    EXPECT_LT(worst, 1e-9 * peak) << "the curve peaks at " << peak;
  }
}

}  // namespace

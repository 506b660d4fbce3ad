// The fit engine recovers the sample's lifetimes from the pages the
// simulated card records: the IRF at scatter, the decay in the band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "libs/morvex/morvex.h"
#include "sim/SampleHooks.h"
#include "sim/parvel/board.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"

namespace sim {
namespace {

struct Page {
  std::vector<double> counts;
  int peak = 0;
};

// The card's page after a peak-count stop at peakCounts.
Page Record(tcc900::Card& card, double peakCounts) {
  const std::vector<uint32_t> rate = card.ModelPage(1.0);
  const double top = *std::max_element(rate.begin(), rate.end());
  const std::vector<uint32_t> page = card.ModelPage(peakCounts / top);
  Page p;
  p.counts.assign(page.begin(), page.end());
  p.peak = static_cast<int>(std::max_element(p.counts.begin(), p.counts.end()) - p.counts.begin());
  return p;
}

struct FitResult {
  bool ok = false;
  double tauNs[3] = {};
  double chi2 = 0;
  double poissonChi2 = 0;  // as the program reports it: sum of (y - fit)^2 / y over the range, per channel
  int shift = 0;
};

// background: what was taken off the decay's counts before (the reported
// chi-square compares the counts as recorded).
FitResult Fit(const Page& decay, const Page& irf, int from, int to, double nsPerChannel, int irfFrom = -1,
              double background = 0.0) {
  auto r = std::make_unique<tagFITREQUEST>();
  std::memset(r.get(), 0, sizeof(tagFITREQUEST));
  const double dmax = decay.counts[static_cast<size_t>(decay.peak)];
  const double imax = irf.counts[static_cast<size_t>(irf.peak)];
  for (size_t i = 0; i < decay.counts.size(); ++i) {
    r->data[i] = decay.counts[i] / dmax;
    r->irf[i] = irf.counts[i] / imax;
  }
  r->startCh = from;
  r->endCh = to + 1;
  r->irfStartCh = irfFrom >= 0 ? irfFrom : from;
  r->irfEndCh = to + 1;
  r->components = 3;
  r->autoShift = 1;
  r->scale = dmax;
  FitResult out;
  if (!MORVEX_CalcDecayAsync(r.get())) return out;
  int progress = 0;
  std::string text;
  while (MORVEX_IsNowCalcDecay(&progress, &text) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (MORVEX_GetCalcDecayValue(r.get()) != 1 || r->status != FIT_STATUS_DONE) return out;
  std::vector<double> t(r->tau, r->tau + 3);
  std::sort(t.begin(), t.end());
  for (int k = 0; k < 3; ++k) out.tauNs[k] = t[static_cast<size_t>(k)] * nsPerChannel;
  out.chi2 = r->chi2;
  double sum = 0;
  int used = 0;
  for (int i = from; i <= to; ++i) {
    const double y = decay.counts[static_cast<size_t>(i)] + background;
    if (y <= 0) continue;
    const double d = y - (background + r->fit[i] * dmax);
    sum += d * d / y;
    ++used;
  }
  out.poissonChi2 = used > 0 ? sum / used : 0;
  out.shift = r->shift;
  out.ok = true;
  return out;
}

// The card at 100 ns over 512 channels, hooked to a unit whose polarizer
// limit switches stand where the default tables put INOUT.
struct Bench {
  std::shared_ptr<zantor::ControlUnit> unit = std::make_shared<zantor::ControlUnit>(0);
  tcc900::Card card;
  static constexpr double kNsPerChannel = 100.0 / 512;

  Bench() {
    unit->SetLimitWindows({100, 149}, {150, 249});
    EXPECT_EQ(card.Initialise(), 0);
    EXPECT_EQ(card.SetTimeRangeIndex(5), 0);
    EXPECT_EQ(card.SetNumChansIndex(0), 0);
    HookSample(unit, card);
  }
  Page At(int gratingSteps, int exSteps, int emSteps) {
    zantor::InstrumentState s = unit->State();
    s.gratingSteps = gratingSteps;
    s.ledPosition = 0;
    s.excitationSteps = exSteps;
    s.emissionSteps = emSteps;
    s.shutterOpen = true;
    unit->SetState(s);
    return Record(card, 5000);
  }
};

TEST(SampleFit, ThreeComponentFitGivesTheSampleLifetimes) {
  // The IRF at the LED's 280 nm (160 steps), the decay at 450 nm (500 steps);
  // the fit starts a few channels past the peak, the IRF window well before it.
  struct Case {
    const char* name;
    int exSteps, emSteps;
  };
  const Case cases[] = {{"polarizers out", 100, 200}, {"emission at 55 degrees", 0, 489}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    const Page irf = b.At(160, c.exSteps, c.emSteps);
    const Page decay = b.At(500, c.exSteps, c.emSteps);
    // The decay peaks one channel after the IRF.
    EXPECT_EQ(decay.peak, irf.peak + 1);
    for (int start : {2, 7}) {
      SCOPED_TRACE(start);
      const FitResult f = Fit(decay, irf, decay.peak + start, decay.peak + 307, Bench::kNsPerChannel, decay.peak - 10);
      ASSERT_TRUE(f.ok);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.tauNs[k], sample::kLifetimesNs[k], 0.01 * sample::kLifetimesNs[k]);
      EXPECT_EQ(f.shift, 0);
    }
  }
}

TEST(SampleFit, RiseAndPolarizationBiasTheFit) {
  // What the lifetime arrangement must avoid: a fit range over the rise of
  // an IRF that spans about one channel, and polarizers at VV.
  Bench b;
  const Page irf = b.At(160, 100, 200);
  const Page decay = b.At(500, 100, 200);
  const FitResult rise = Fit(decay, irf, decay.peak - 10, decay.peak + 307, Bench::kNsPerChannel);
  ASSERT_TRUE(rise.ok);
  EXPECT_GT(rise.tauNs[0], 1.1);
  Bench vv;
  const Page vvIrf = vv.At(160, 0, 0);
  const Page vvDecay = vv.At(500, 0, 0);
  const FitResult pol =
      Fit(vvDecay, vvIrf, vvDecay.peak + 3, vvDecay.peak + 307, Bench::kNsPerChannel, vvDecay.peak - 10);
  ASSERT_TRUE(pol.ok);
  EXPECT_GT(std::abs(pol.tauNs[1] - sample::kLifetimesNs[1]), 0.05 * sample::kLifetimesNs[1]);
}

// The card behind the whole optical path records with Poisson counts and
// the detector's dark rate: a 3-exponential fit of its decay is as good as
// the counts allow, with the sample's lifetimes.
TEST(SampleFit, NoisyDecayGivesChiSquareNearOne) {
  for (uint64_t seed : {45u, 46u}) {
    SCOPED_TRACE(seed);
    auto unit = std::make_shared<zantor::ControlUnit>(0);
    unit->SetLimitWindows({100, 149}, {150, 249});
    auto tdc = Quillon01Sim::Attach();
    tcc900::Card card;
    parvel::Board board;
    ASSERT_EQ(card.Initialise(), 0);
    ASSERT_EQ(card.SetTimeRangeIndex(5), 0);
    ASSERT_EQ(card.SetNumChansIndex(0), 0);
    uint64_t nowMs = 0;
    card.SetClock([&nowMs] { return nowMs; });
    Detector d;
    d.seed = seed;
    ConnectOpticalPath(unit, d, *tdc, card, board);
    auto record = [&](int gratingSteps, double seconds) {
      zantor::InstrumentState s = unit->State();
      s.gratingSteps = gratingSteps;
      s.ledPosition = 0;
      s.excitationSteps = 100;  // both polarizers out of the path
      s.emissionSteps = 200;
      s.shutterOpen = true;
      unit->SetState(s);
      EXPECT_EQ(card.EraseData(0), 0);
      EXPECT_EQ(card.StartAcquisition(), 0);
      nowMs += static_cast<uint64_t>(seconds * 1000);
      std::vector<uint32_t> page(512);
      EXPECT_EQ(card.GetDataPage(0, 512, page.data()), 0);
      EXPECT_EQ(card.StopAcquisition(), 0);
      Page p;
      p.counts.assign(page.begin(), page.end());
      p.peak = static_cast<int>(std::max_element(p.counts.begin(), p.counts.end()) - p.counts.begin());
      return p;
    };
    Page irf = record(160, 60.0);
    Page decay = record(500, 30.0);
    ASSERT_GT(decay.counts[static_cast<size_t>(decay.peak)], 50000.0);
    // The dark counts are taken off as the program's background
    // subtraction does: their mean before the pulse.
    auto subtractDark = [](Page& p) {
      const auto before = p.counts.begin() + (p.peak - 20);
      const double dark = std::accumulate(p.counts.begin(), before, 0.0) / static_cast<double>(p.peak - 20);
      EXPECT_GT(dark, 0.0);
      for (double& v : p.counts) v -= dark;
      return dark;
    };
    const double dark = subtractDark(decay);
    subtractDark(irf);
    const FitResult f = Fit(decay, irf, decay.peak + 2, decay.peak + 307, Bench::kNsPerChannel, decay.peak - 10, dark);
    tdc->Remove();
    ASSERT_TRUE(f.ok);
    EXPECT_GE(f.poissonChi2, 0.8);
    EXPECT_LE(f.poissonChi2, 1.3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.tauNs[k], sample::kLifetimesNs[k], 0.05 * sample::kLifetimesNs[k]) << k;
  }
}

}  // namespace
}  // namespace sim

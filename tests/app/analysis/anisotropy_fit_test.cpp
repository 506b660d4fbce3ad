// r(t) of simulated polarised decays fitted through the data manager's
// request and result store and the fit library, as the anisotropy window
// fits it: what the list shows rebuilds the drawn curve, and the figures of
// merit the search ranks are those the list shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis/FitRunner.h"
#include "app/data/DataManager.h"
#include "tests/libs/halvex/reference/reference_fit.h"
#include "tests/support/data_records.h"
#include "tests/support/simulated_anisotropy.h"

namespace {

using testsupport::kAniChannelNs;
using testsupport::kAniChannels;

// r(t) made, fitted from the pulse to 20 ns (ps shown) with one component.
class AnisotropyFit : public ::testing::Test {
 protected:
  void FitSample(uint64_t seed) {
    testsupport::MeasureSimulatedAnisotropy(testsupport::AniRecord(dm), seed);
    std::string message;
    ASSERT_TRUE(dm.CalcAnisotropy(false, message)) << message;
    CAniProfData& a = testsupport::AniRecord(dm);
    a.ScaleTime(1000.0);
    a.FitRangeTime = {testsupport::kAniPulseNs * 1000.0, 20000.0};
    dm.SetHoldStartValues(1);
    ASSERT_TRUE(runner.Begin([&](tagFITREQUEST& r, std::string& e) {
      const bool ok = dm.PrepareAnisotropyFit({0, false, false, false, false, dm.FitStartRecord()}, &r, e);
      sent = r;
      return ok;
    })) << runner.Error();
    while (!runner.Poll({})) {
    }
    ASSERT_EQ(runner.Finish([&](const tagFITREQUEST& r) { return dm.SetAnisotropyFitResult(&r) == 1; }),
              analysis::FitOutcome::Stored);
    ASSERT_EQ(a.ComponentCount, 1);
    ASSERT_DOUBLE_EQ(a.NormalizationPeak, 1.0) << "the spike before the pulse is r's largest magnitude";
  }
  const CAniProfData& Set() const { return testsupport::AniRecord(dm); }

  CDataManager dm;
  analysis::MorvexBackend morvex;
  analysis::FitRunner runner{morvex};
  tagFITREQUEST sent{};
};

// The model the list describes, started by the impulse at the fit's first
// channel moved by the fit's shift, is the curve the set keeps.
TEST_F(AnisotropyFit, TheListedCorrelationTimeAndAmplitudeGiveTheDrawnCurve) {
  for (const uint64_t seed : {2u, 10u}) {
    SCOPED_TRACE(seed);
    FitSample(seed);
    const CAniProfData& a = Set();
    const Series& fit = a.Data[CAniProfData::ROW_FIT];
    const int first = a.FitRangeIndex[0], last = a.FitRangeIndex[1];
    const std::vector<double> model = testsupport::AnisotropyFitCurve(kAniChannels, kAniChannelNs, a.Tau[0], a.A[0],
                                                                      a.Background, first, last, first - a.IRFShift);
    double worst = 0.0;
    for (int j = first; j <= last; ++j) worst = std::max(worst, std::fabs(model[j] - fit[j]));
    EXPECT_LT(worst, 1e-9) << "tau " << a.Tau[0] << " ns, A " << a.A[0] << ", background " << a.Background;
    // The sample's r0 and correlation time, as far as the noise lets them.
    EXPECT_NEAR(a.A[0], sim::sample::kR0, 0.06);
    EXPECT_NEAR(a.Tau[0], sim::sample::kRotationNs, 0.5);
  }
}

// The search ranks its candidates (IRF shifts, background offsets) by the
// figure of merit rounded to thousandths of the request's scale: with r(t)
// sent divided by its normalisation peak that is the list's CHI, so the
// shift chosen has the least CHI to the thousandth (of equal ones the
// smallest shift). The front end gives what the literal algorithm gives on
// the same request.
TEST_F(AnisotropyFit, TheSearchRanksTheListedFiguresOfMerit) {
  FitSample(10);
  const CAniProfData& a = Set();
  auto literal = std::make_unique<tagFITREQUEST>(sent);
  reffit::SearchOutcome outcome;
  const reffit::SearchSettings search;
  reffit::RunRequest(literal.get(), search, 2000.0, &outcome);
  EXPECT_EQ(-a.IRFShift, literal->shift);
  EXPECT_NEAR(a.Tau[0], literal->tau[0] * kAniChannelNs, 1e-9);
  EXPECT_NEAR(a.ChiSquare, literal->chi2 * a.NormalizationPeak, 1e-12);

  const auto rounded = [](double chi) { return static_cast<int>(chi * 1000.0 + 0.5); };
  int least = rounded(a.ChiSquare);
  std::string each;
  for (int s = search.shiftStart; s <= search.shiftEnd; ++s) {
    auto at = std::make_unique<tagFITREQUEST>(sent);
    at->autoShift = 0;
    at->shift = s;
    reffit::RunRequest(at.get(), search, 2000.0, &outcome);
    const double chi = at->chi2 * a.NormalizationPeak;
    least = std::min(least, rounded(chi));
    each += " " + std::to_string(s) + ": " + std::to_string(chi);
  }
  EXPECT_EQ(rounded(a.ChiSquare), least) << "listed CHI " << a.ChiSquare << " at shift " << -a.IRFShift << "; by shift"
                                         << each;
}

}  // namespace

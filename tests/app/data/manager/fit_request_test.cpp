// Filling the fit request from a decay or r(t), and storing results back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "manager_test_support.h"
#include "libs/morvex/morvex.h"
#include "tests/support/data_records.h"

using namespace manager_test;
using records_test::FakeTexts;

namespace {

template <typename T>
T Raw(const tagFITREQUEST& r, std::size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, sizeof(T));
  return v;
}

class FitRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    texts.texts = {{11002, "Analysis range is invalid"}};
    request = std::make_unique<tagFITREQUEST>();
    std::memset(request.get(), 0x5A, sizeof(tagFITREQUEST));
  }
  // 1000 channels, 0.1 ns apart, peak 10000 at channel 60, background 100.
  CLifetimeProfData* AddDecay(int n = 1000, double dt = 0.1) {
    auto p = MakeDecay(
        n, dt, [](int i) { return 100.0 + (i == 60 ? 9900.0 : (i < 60 ? i : 9900.0 * std::exp(-(i - 60) / 50.0))); });
    for (int i = 0; i < n; ++i) p->IRF[static_cast<std::size_t>(i)] = i == 30 ? 400.0 : 0.0;
    p->HasIRF = 1;
    p->CursorTime = {2.0, 50.0, 1.0, 5.0};
    CLifetimeProfData* raw = p.get();
    dm.AddLifetimeProfile(std::move(p));
    return raw;
  }

  FakeTexts texts;
  CDataManager dm;
  std::unique_ptr<tagFITREQUEST> request;
};

TEST_F(FitRequest, TailFitFromThePeakAtThePartsOffsets) {
  CLifetimeProfData* p = AddDecay();
  dm.EditFittingSetup()->UseDefault = 0;
  dm.EditFittingSetup()->AutoShift = 0;
  p->IRFShift = 4;
  std::string error;
  ASSERT_TRUE(dm.PrepareLifetimeFit(0, {1, false, true, false, false, dm.FitStartRecord()}, request.get(), error))
      << error;
  const tagFITREQUEST& r = *request;
  // c1 = 20, c2 = 500, peak at 60: both ranges 60..500.
  EXPECT_EQ(Raw<int32_t>(r, 131072), 60);
  EXPECT_EQ(Raw<int32_t>(r, 131076), 501);
  EXPECT_EQ(Raw<int32_t>(r, 131080), 60);
  EXPECT_EQ(Raw<int32_t>(r, 131084), 501);
  EXPECT_EQ(Raw<int32_t>(r, 131088), 2);
  EXPECT_EQ(Raw<int32_t>(r, 131092), 0);  // padding cleared
  EXPECT_EQ(Raw<double>(r, 131096), 0.0);
  EXPECT_EQ(Raw<double>(r, 131104), 0.0);
  EXPECT_EQ(Raw<int32_t>(r, 131132), 0);       // autoShift
  EXPECT_EQ(Raw<int32_t>(r, 131136), -4);      // shift
  EXPECT_EQ(Raw<double>(r, 196784), 10000.0);  // scale: the raw count at the peak
  // data: (counts - 0) / peak; the tail 0.
  EXPECT_DOUBLE_EQ(Raw<double>(r, 8 * 60), 1.0);
  EXPECT_DOUBLE_EQ(Raw<double>(r, 8 * 0), 100.0 / 10000.0);
  EXPECT_EQ(Raw<double>(r, 8 * 1000), 0.0);
  EXPECT_EQ(Raw<double>(r, 8 * 8191), 0.0);
  // irf: the impulse at channel 60.
  for (int i : {30, 59, 61}) EXPECT_EQ(Raw<double>(r, 65536 + 8 * i), 0.0) << i;
  EXPECT_EQ(Raw<double>(r, 65536 + 8 * 60), 1.0);
  for (std::size_t off : {131144u, 131224u, 196760u, 196768u}) EXPECT_EQ(Raw<double>(r, off), 0.0) << off;
  EXPECT_EQ(Raw<int32_t>(r, 196776), 0);
  EXPECT_EQ(p->TailFitIRF[60], 1.0);
  EXPECT_EQ(p->DecayNormFactor, 10000.0);
  EXPECT_EQ(p->IRFNormFactor, 400.0);
}

TEST_F(FitRequest, RangesKeptOrMovedAndTheNormalIRF) {
  CLifetimeProfData* p = AddDecay();
  std::string error;
  ASSERT_TRUE(dm.PrepareLifetimeFit(0, {0, false, true, true, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_EQ(request->startCh, 20);  // the kept fit range
  EXPECT_EQ(request->endCh, 501);
  EXPECT_EQ(request->irfStartCh, 60);
  ASSERT_TRUE(dm.PrepareLifetimeFit(0, {0, false, true, false, true, dm.FitStartRecord()}, request.get(), error));
  EXPECT_EQ(request->startCh, 60);
  EXPECT_EQ(request->irfStartCh, 10);  // the kept IRF range: 1 ns .. 5 ns
  EXPECT_EQ(request->irfEndCh, 51);
  // No tail fit: the normalised IRF over the cursors' ranges; UseDefault
  // searches the shift from 0.
  p->IRFShift = 7;
  ASSERT_TRUE(dm.PrepareLifetimeFit(0, {4, false, false, false, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_EQ(request->startCh, 20);
  EXPECT_EQ(request->endCh, 501);
  EXPECT_EQ(request->irfStartCh, 10);
  EXPECT_EQ(request->irfEndCh, 51);
  EXPECT_EQ(request->components, 5);
  EXPECT_EQ(request->autoShift, 1);
  EXPECT_EQ(request->shift, 0);
  EXPECT_EQ(request->irf[30], 1.0);
}

TEST_F(FitRequest, FixedValuesAndSupportMode) {
  CLifetimeProfData* p = AddDecay(1000, 0.05);
  dm.EditFitStartRecord()->fixTau = {1, 0, 1, 0, 0};
  dm.EditFitStartRecord()->tau = {2.5, 9.0, 1.0, 0.0, 0.0};
  dm.EditFitStartRecord()->fixBackground = 1;
  dm.EditFitStartRecord()->background = 100.0;
  p->CursorTime = {1.0, 25.0, 1.0, 5.0};
  std::string error;
  ASSERT_TRUE(dm.PrepareLifetimeFit(0, {2, false, false, false, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_EQ(Raw<int32_t>(*request, 131112), 1);
  EXPECT_EQ(Raw<int32_t>(*request, 131116), 0);
  EXPECT_EQ(Raw<int32_t>(*request, 131120), 1);
  EXPECT_NEAR(Raw<double>(*request, 131184), 50.0, 1e-9);
  EXPECT_EQ(Raw<double>(*request, 131192), 0.0);
  EXPECT_NEAR(Raw<double>(*request, 131200), 20.0, 1e-9);
  EXPECT_EQ(Raw<int32_t>(*request, 196792), 1);
  EXPECT_DOUBLE_EQ(Raw<double>(*request, 196800), 0.01);

  ASSERT_TRUE(dm.PrepareLifetimeFit(0, {2, true, true, false, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_EQ(request->fixedTau[0], 0);
  EXPECT_EQ(request->tau[0], 0.0);
  EXPECT_EQ(request->fixedBackground, 0);
  EXPECT_EQ(request->background, 0.0);
  EXPECT_EQ(request->autoShift, 1);
  // In support mode the tail-fit range is not derived from the peak.
  EXPECT_EQ(request->startCh, 20);
  EXPECT_EQ(request->irf[30], 1.0);
}

// The fit starts from the values it is handed; the record is left alone, and
// the record before a fit takes the decay's own values unless it holds for all.
TEST_F(FitRequest, StartValuesComeWithTheOptions) {
  CLifetimeProfData* p = AddDecay(1000, 0.05);
  p->CursorTime = {1.0, 25.0, 1.0, 5.0};
  dm.EditFitStartRecord()->fixTau = {0, 0, 0, 0, 0};
  FitOptions options;
  options.order = 1;
  options.start.fixTau = {0, 1, 0, 0, 0};
  options.start.tau = {0.0, 2.5, 0.0, 0.0, 0.0};
  std::string error;
  ASSERT_TRUE(dm.PrepareLifetimeFit(0, options, request.get(), error)) << error;
  EXPECT_EQ(request->fixedTau[0], 0);
  EXPECT_EQ(request->fixedTau[1], 1);
  EXPECT_NEAR(request->tau[1], 50.0, 1e-9);
  EXPECT_EQ(dm.FitStartRecord().fixTau[1], 0);

  p->UseOwnStartValues = 0;
  p->StartTau = {3.0, 0, 0, 0, 0};
  p->FixTau = {1, 0, 0, 0, 0};
  for (const int32_t hold : {0, 1}) {
    dm.SetHoldStartValues(hold);
    dm.EditFitStartRecord()->tau = {7.0, 0, 0, 0, 0};
    dm.EditFitStartRecord()->fixTau = {0, 0, 0, 0, 0};
    const FitStartValues start = dm.TakeStartValuesOf(0);
    EXPECT_DOUBLE_EQ(start.tau[0], hold ? 7.0 : 3.0) << hold;
    EXPECT_EQ(start.fixTau[0], hold ? 0 : 1) << hold;
    EXPECT_DOUBLE_EQ(dm.FitStartRecord().tau[0], start.tau[0]) << hold;
  }
  dm.EditFitStartRecord()->tau = {4.0, 0, 0, 0, 0};
  dm.GiveStartValuesTo(0);
  EXPECT_DOUBLE_EQ(p->StartTau[0], 4.0);
  dm.GiveStartValuesTo(5);  // no such decay: nothing
  EXPECT_DOUBLE_EQ(dm.TakeStartValuesOf(5).tau[0], 4.0);
}

TEST_F(FitRequest, RefusedPreparationsLeaveTheRequest) {
  CLifetimeProfData* p = AddDecay();
  p->CursorTime = {6.0, 6.0, 1.0, 5.0};  // both on the peak channel
  std::string error;
  EXPECT_FALSE(dm.PrepareLifetimeFit(0, {0, false, true, false, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_EQ(error, "Analysis range is invalid");
  EXPECT_EQ(Raw<uint32_t>(*request, 131072), 0x5A5A5A5Au);
  EXPECT_FALSE(dm.PrepareLifetimeFit(1, {0, false, false, false, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_FALSE(dm.PrepareLifetimeFit(0, {5, false, false, false, false, dm.FitStartRecord()}, request.get(), error));

  for (int n : {8192, 8193}) {
    CDataManager m;
    m.AddLifetimeProfile(MakeDecay(n, 0.01, [](int i) { return i == 100 ? 50.0 : 1.0; }));
    m.GetLifetimeProfile(0)->CursorTime = {0.5, 80.0, 0.0, 1.0};
    std::string e;
    EXPECT_EQ(m.PrepareLifetimeFit(0, {0, false, false, false, false, m.FitStartRecord()}, request.get(), e), n == 8192)
        << n;
    if (n == 8193) {
      EXPECT_EQ(e, DataManagerText::kTooManyChannels);
    } else {
      EXPECT_EQ(request->endCh, 8001);
    }
  }
  // An empty time axis places no cursor.
  CDataManager m;
  auto empty = std::make_unique<CLifetimeProfData>();
  empty->Counts = {1, 2, 3};
  empty->PointCount = 3;
  m.AddLifetimeProfile(std::move(empty));
  std::string e;
  EXPECT_FALSE(m.PrepareLifetimeFit(0, {0, false, false, false, false, m.FitStartRecord()}, request.get(), e));
}

TEST_F(FitRequest, StoredResultInNanosecondsWithChiSquareAndResiduals) {
  // 8 channels 0.05 ns apart; counts and a fit curve small enough to check by hand.
  auto p = MakeDecay(8, 0.05,
                     [](int i) { return std::vector<double>{0, 4, 16, 9, 4, 1, 0, 1}[static_cast<std::size_t>(i)]; });
  p->FitRequested = 1;
  p->HasIRF = 1;
  CLifetimeProfData* d = p.get();
  dm.AddLifetimeProfile(std::move(p));
  dm.NormalizeLifetimeProfiles();
  ASSERT_EQ(d->DecayNormFactor, 16.0);

  std::memset(request.get(), 0, sizeof(tagFITREQUEST));
  tagFITREQUEST& r = *request;
  const double fit[] = {0, 5, 15, 10, 4, 2, 1, 0};
  for (int i = 0; i < 8; ++i) r.fit[i] = fit[i] / 16.0;
  r.components = 2;
  r.tau[0] = 1.0;  // channel 1: 0.05 ns
  r.tau[1] = 4.0;  // 0.2 ns
  r.amplitude[0] = 300.0;
  r.amplitude[1] = 100.0;
  r.startCh = 1;
  r.endCh = 6;
  r.irfStartCh = 0;
  r.irfEndCh = 8;
  r.shift = 2;
  r.scale = 16.0;
  r.background = 0.125;
  ASSERT_TRUE(dm.SetLifetimeFitResult(0, &r, true, false));
  EXPECT_EQ(d->ComponentCount, 2);
  EXPECT_NEAR(d->Tau[0], 0.05, 1e-12);
  EXPECT_NEAR(d->Tau[1], 0.2, 1e-12);
  EXPECT_EQ(d->A[0], 300.0);
  EXPECT_EQ(d->Background, 2.0);
  // sum(A tau^2) / sum(A tau) = (0.75 + 4) / (15 + 20)
  EXPECT_NEAR(d->MeanLifetime, (300 * 0.0025 + 100 * 0.04) / (300 * 0.05 + 100 * 0.2), 1e-12);
  EXPECT_EQ(d->CursorIndex, (std::array<int32_t, 4>{1, 5, 0, 7}));
  EXPECT_EQ(d->IRFShift, -2);
  EXPECT_EQ(d->FitRequested, 0);
  EXPECT_EQ(d->FitMode, 1);
  EXPECT_DOUBLE_EQ(d->Fit[2], 15.0);
  // Channels 1..5: (y - f)^2 / y = 1/4, 1/16, 1/9, 0, 1.
  EXPECT_NEAR(d->ChiSquare, (0.25 + 0.0625 + 1.0 / 9.0 + 0.0 + 1.0) / 5.0, 1e-12);
  const std::vector<double> residual{0, -0.5, 0.25, -1.0 / 3.0, 0, -1.0, 0, 0};
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(d->Residual[static_cast<std::size_t>(i)], residual[static_cast<std::size_t>(i)], 1e-12) << i;
  EXPECT_DOUBLE_EQ(d->FitDisplay[0], -4.0);  // log10(0.0001)
  EXPECT_DOUBLE_EQ(d->FitDisplay[6], 0.0);
  // Tail fit: the cursors move to the stored range.
  EXPECT_DOUBLE_EQ(d->CursorTime[0], 0.05);
  EXPECT_DOUBLE_EQ(d->CursorTime[1], 0.25);
  EXPECT_DOUBLE_EQ(d->CursorTime[2], 0.05);
  EXPECT_DOUBLE_EQ(d->CursorTime[3], 0.25);
  EXPECT_EQ(dm.FitStartRecord().tau, (std::array<double, 5>{d->Tau[0], d->Tau[1], 0, 0, 0}));
  EXPECT_EQ(dm.FitStartRecord().background, 2.0);
  EXPECT_EQ(dm.IsModified(), 1);
  EXPECT_FALSE(dm.HasLifetimeProfileToFit());

  // Background subtraction enters the chi-square; the hold flag keeps the start values.
  d->BGSubtracted = 1;
  d->BGSetup.emissionBG = 1.0;
  dm.SetHoldStartValues(1);
  dm.EditFitStartRecord()->tau = {7, 7, 7, 7, 7};
  r.endCh = 0;
  r.startCh = 0;
  ASSERT_TRUE(dm.SetLifetimeFitResult(0, &r, false, false));
  EXPECT_EQ(d->CursorIndex[1], 0);
  EXPECT_EQ(d->ChiSquare, 0.0);  // channel 0 has no counts
  EXPECT_EQ(d->FitMode, 0);
  EXPECT_EQ(dm.FitStartRecord().tau[2], 7.0);
  EXPECT_EQ(d->Tau[2], 7.0);
  r.endCh = 6;
  r.startCh = 1;
  ASSERT_TRUE(dm.SetLifetimeFitResult(0, &r, false, false));
  // (y - 1 - f)^2 / y = 4/4, 0, 4/9, 1/4, 4/1
  EXPECT_NEAR(d->ChiSquare, (1.0 + 0.0 + 4.0 / 9.0 + 0.25 + 4.0) / 5.0, 1e-12);
  EXPECT_FALSE(dm.SetLifetimeFitResult(1, &r, false, false));
}

// A stored fit leaves every decay's display as a full update gives it:
// when nothing else changed since the last update only the fitted decay's
// is set up again, otherwise all follow what changed.
TEST_F(FitRequest, AStoredFitLeavesEveryDisplayAsAFullUpdateGivesIt) {
  struct Case {
    const char* what;
    std::function<void(CDataManager&)> since;  // after the last display update
  } cases[] = {
      {"nothing", [](CDataManager&) {}},
      {"the normalisation turned on",
       [](CDataManager& m) { m.EditGraphScale(GRAPH_LIFETIME_ANALYSIS)->NormalizeOn = 1; }},
      {"the IRF normalised", [](CDataManager& m) { m.EditFittingSetup()->IRFNormalize = 1; }},
      {"a decay added",
       [](CDataManager& m) { m.AddLifetimeProfile(MakeDecay(40, 0.1, [](int i) { return 50.0 + 3 * i; })); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataManager m;
    for (int k = 0; k < 3; ++k) {
      auto p = MakeDecay(40, 0.1, [k](int i) { return 100.0 + (k + 1) * 1000.0 * std::exp(-i / 8.0); });
      for (int i = 0; i < 40; ++i) p->IRF[static_cast<std::size_t>(i)] = i == 4 ? 400.0 * (k + 1) : 0.0;
      p->HasIRF = 1;
      m.AddLifetimeProfile(std::move(p));
    }
    m.UpdateLifetimeDisplayData();
    for (int k = 0; k < m.GetLifetimeProfileCount(); ++k) m.GetLifetimeProfile(k)->ResolveDisplay();
    c.since(m);
    std::memset(request.get(), 0, sizeof(tagFITREQUEST));
    request->components = 1;
    request->tau[0] = 8.0;
    request->endCh = 30;
    for (int i = 0; i < 40; ++i) request->fit[i] = std::exp(-i / 8.0);
    ASSERT_TRUE(m.SetLifetimeFitResult(1, request.get(), false, false));
    std::vector<Series> shown;
    for (int k = 0; k < m.GetLifetimeProfileCount(); ++k) {
      const CLifetimeProfData& p = *m.GetLifetimeProfile(k);
      shown.push_back(p.CountsLog.Values());
      shown.push_back(p.IRFDisplay.Values());
      shown.push_back(p.FitDisplay.Values());
    }
    m.UpdateLifetimeDisplayData();
    for (int k = 0; k < m.GetLifetimeProfileCount(); ++k) {
      const CLifetimeProfData& p = *m.GetLifetimeProfile(k);
      EXPECT_EQ(shown[3 * k], p.CountsLog.Values()) << k;
      EXPECT_EQ(shown[3 * k + 1], p.IRFDisplay.Values()) << k;
      EXPECT_EQ(shown[3 * k + 2], p.FitDisplay.Values()) << k;
    }
  }
}

TEST_F(FitRequest, ResultHeldLifetimesBecomeStartValues) {
  AddDecay(1000, 0.05);
  std::memset(request.get(), 0, sizeof(tagFITREQUEST));
  request->components = 2;
  request->tau[0] = 24.0;
  request->tau[1] = 96.0;
  request->endCh = 501;
  ASSERT_TRUE(dm.SetLifetimeFitResult(0, request.get(), false, false));
  EXPECT_NEAR(dm.FitStartRecord().tau[0], 1.2, 1e-12);
  EXPECT_NEAR(dm.FitStartRecord().tau[1], 4.8, 1e-12);
  EXPECT_EQ(dm.FitStartRecord().tau[2], 0.0);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->CursorIndex[1], 500);
}

TEST_F(FitRequest, TailFitImpulse) {
  CLifetimeProfData* p = AddDecay(10, 1.0);
  p->CountsNormalized = Series{0.1, 0.5, 1.0, 0.8, 1.0, 0.2, 0, 0, 0, 0};
  dm.MakeTailFitIRF(0, 1, 6);  // peak (2) after from: the last maximum in range
  EXPECT_EQ(p->TailFitIRF, (Series{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
  dm.MakeTailFitIRF(0, 3, 6);  // peak at or before from: from
  EXPECT_EQ(p->TailFitIRF, (Series{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  p->TailFitIRF.assign(10, 7.0);
  dm.MakeTailFitIRF(0, 3, 10);  // to beyond the profile: nothing
  dm.MakeTailFitIRF(0, 4, 3);
  dm.MakeTailFitIRF(5, 1, 2);
  EXPECT_EQ(p->TailFitIRF, Series(10, 7.0));
}

TEST_F(FitRequest, AnisotropyRoundTrip) {
  CAniProfData& a = testsupport::AniRecord(dm);
  a.Time[CAniProfData::ROW_R] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
  a.TimeDisplay[CAniProfData::ROW_R] = a.Time[CAniProfData::ROW_R];
  a.Data[CAniProfData::ROW_R] = {0.1, 0.4, 0.3, 0.2, 0.1, 0.05};
  a.FitRangeTime = {0.0, 0.4};
  std::string error;
  ASSERT_TRUE(dm.PrepareAnisotropyFit({0, false, false, false, false, dm.AniFitStartRecord()}, request.get(), error))
      << error;
  EXPECT_EQ(request->startCh, 1);  // from the peak on
  EXPECT_EQ(request->endCh, 5);
  EXPECT_EQ(request->irfStartCh, 1);
  EXPECT_EQ(request->irfEndCh, 5);
  EXPECT_EQ(request->components, 1);
  EXPECT_EQ(request->shift, 0);
  EXPECT_DOUBLE_EQ(request->scale, 0.4);
  EXPECT_DOUBLE_EQ(request->data[2], 0.75);
  EXPECT_EQ(request->irf[1], 1.0);
  EXPECT_EQ(request->data[6], 0.0);

  a.FitRangeTime = {0.0, 0.1};  // the end cursor on the peak
  EXPECT_FALSE(dm.PrepareAnisotropyFit({0, false, false, false, false, dm.AniFitStartRecord()}, request.get(), error));
  EXPECT_EQ(error, "Analysis range is invalid");

  std::memset(request.get(), 0, sizeof(tagFITREQUEST));
  request->components = 1;
  request->tau[0] = 2.0;
  request->amplitude[0] = 0.4;
  request->startCh = 1;
  request->endCh = 5;
  request->shift = -1;
  const double fit[] = {0, 1.0, 0.75, 0.5, 0.25, 0};
  for (int i = 0; i < 6; ++i) request->fit[i] = fit[i];
  EXPECT_EQ(dm.SetAnisotropyFitResult(request.get()), 1);
  EXPECT_NEAR(a.Tau[0], 0.2, 1e-12);
  EXPECT_NEAR(a.MeanLifetime, 0.2, 1e-12);
  EXPECT_EQ(a.FitRangeIndex, (std::array<int32_t, 2>{1, 4}));
  EXPECT_EQ(a.IRFShift, 1);
  EXPECT_EQ(a.Data[CAniProfData::ROW_FIT][2], 0.75 * 0.4);
  // y 0.4, 0.3, 0.2, 0.1 against 0.4, 0.3, 0.2, 0.1: a perfect fit.
  EXPECT_NEAR(a.ChiSquare, 0.0, 1e-24);
  EXPECT_EQ(a.Data[CAniProfData::ROW_RESIDUAL].size(), 6u);
  EXPECT_EQ(a.Time[CAniProfData::ROW_FIT], a.Time[CAniProfData::ROW_R]);
  EXPECT_DOUBLE_EQ(a.FitRangeTime[1], 0.4);
  EXPECT_EQ(a.RowValid[CAniProfData::ROW_RESIDUAL], 1);
  // The anisotropy fit has start values of its own: the lifetimes' stay.
  EXPECT_NEAR(dm.AniFitStartRecord().tau[0], 0.2, 1e-12);
  EXPECT_EQ(dm.FitStartRecord().tau[0], 0.0);

  // Held (the record's leading flag set), they stay as they were.
  FitStartValues held;
  held.tau = {3.0, 0, 0, 0, 0};
  held.fixTau = {1, 0, 0, 0, 0};
  dm.SetAniFitStart(held, 1);
  EXPECT_EQ(dm.SetAnisotropyFitResult(request.get()), 1);
  EXPECT_EQ(dm.AniFitStartRecord().tau[0], 3.0);
  EXPECT_EQ(dm.AniFitStartRecord().fixTau[0], 1);
  EXPECT_EQ(dm.GetAniHoldStartValues(), 1);
}

// The counts background is taken off VV and VH before r(t) is made; r(t)
// and its fit (which holds r's own fitted background) are compared as they
// are, whatever the subtraction switch and its level say.
TEST_F(FitRequest, AnisotropyFitQualityLeavesTheCountsBackgroundOut) {
  CAniProfData& a = testsupport::AniRecord(dm);
  a.Time[CAniProfData::ROW_R] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
  a.TimeDisplay[CAniProfData::ROW_R] = a.Time[CAniProfData::ROW_R];
  a.Data[CAniProfData::ROW_R] = {0.1, 0.4, 0.3, 0.2, 0.1, 0.05};
  a.NormalizationPeak = 0.4;
  struct Case {
    const char* name;
    int subtracted;
    double countsBackground;
    double fittedBackground;  // of the normalised curve, in the fit already
  };
  const Case cases[] = {
      {"subtraction off", 0, 0.0, 0.0},
      {"subtraction on at 872 counts", 1, 872.0, 0.0},
      {"on, with a fitted background of r", 1, 50.0, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a.BGSubtracted = c.subtracted;
    a.BGSetup.emissionBG = c.countsBackground;
    std::memset(request.get(), 0, sizeof(tagFITREQUEST));
    request->components = 1;
    request->startCh = 1;
    request->endCh = 5;
    request->scale = 0.4;
    request->background = c.fittedBackground;
    // The engine's curve is its model with the background in: r exactly.
    for (int i = 1; i < 5; ++i) request->fit[i] = a.Data[CAniProfData::ROW_R][static_cast<std::size_t>(i)] / 0.4;
    ASSERT_EQ(dm.SetAnisotropyFitResult(request.get()), 1);
    EXPECT_NEAR(a.ChiSquare, 0.0, 1e-24);
    for (double v : a.Data[CAniProfData::ROW_RESIDUAL]) EXPECT_NEAR(v, 0.0, 1e-12);
    EXPECT_NEAR(a.Background, c.fittedBackground * 0.4, 1e-15);
  }
}

// Counted r(t) is 1 wherever only VV saw a photon: before the pulse and in
// the tail. The fit starts at the curve's peak between the cursors; the
// curve goes out divided by the value it was normalised by, which is also
// the scale its amplitudes come back in.
TEST_F(FitRequest, AnisotropyPeakBetweenTheCursors) {
  CAniProfData& a = testsupport::AniRecord(dm);
  a.Time[CAniProfData::ROW_R] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  a.TimeDisplay[CAniProfData::ROW_R] = a.Time[CAniProfData::ROW_R];
  a.Data[CAniProfData::ROW_R] = {1.0, 0.1, 0.3, 0.25, 0.2, 0.15, 0.1, 0.05, 1.0, -0.5};
  struct Case {
    const char* name;
    double c1, c2;
    bool ok;
    int start, end;
  };
  const Case cases[] = {
      {"peak inside", 1, 6, true, 2, 7},
      {"cursor 1 after the peak", 3, 7, true, 3, 8},
      {"cursors reversed", 6, 1, true, 1, 7},
      {"end cursor on the range's peak", 0.9, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a.FitRangeTime = {c.c1, c.c2};
    std::string error;
    std::memset(request.get(), 0, sizeof(tagFITREQUEST));
    ASSERT_EQ(dm.PrepareAnisotropyFit({0, false, false, false, false, dm.AniFitStartRecord()}, request.get(), error),
              c.ok)
        << error;
    if (!c.ok) continue;
    EXPECT_EQ(request->startCh, c.start);
    EXPECT_EQ(request->endCh, c.end);
    EXPECT_EQ(request->irf[c.start], 1.0);  // the impulse at the fit start
    EXPECT_DOUBLE_EQ(a.NormalizationPeak, 1.0);
    EXPECT_DOUBLE_EQ(request->scale, a.NormalizationPeak);
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(request->data[i] * request->scale, a.Data[CAniProfData::ROW_R][i]);
  }
  // A held background of r goes out in the same scale.
  a.FitRangeTime = {1, 6};
  dm.EditFitStartRecord()->fixBackground = 1;
  dm.EditFitStartRecord()->background = 0.02;
  a.Data[CAniProfData::ROW_R][0] = -0.5;  // the largest magnitude now negative
  std::string error;
  ASSERT_TRUE(dm.PrepareAnisotropyFit({0, false, false, false, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_DOUBLE_EQ(request->scale, 1.0);
  a.Data[CAniProfData::ROW_R][8] = 0.5;
  ASSERT_TRUE(dm.PrepareAnisotropyFit({0, false, false, false, false, dm.FitStartRecord()}, request.get(), error));
  EXPECT_DOUBLE_EQ(request->scale, -0.5);
  EXPECT_DOUBLE_EQ(request->background * request->scale, 0.02);
}

TEST_F(FitRequest, IRFByCondition) {
  auto irf = std::make_unique<CIRFProfData>();
  irf->MeasCondition.LEDSelect = 2;
  irf->MeasCondition.ExcitationMode = 0;
  CIRFProfData* raw = irf.get();
  dm.AddIRFProfile(std::make_unique<CIRFProfData>());
  dm.AddIRFProfile(std::move(irf));
  CMeasCondition cond;
  cond.ExcitationMode = 0;
  cond.LEDSelect = 2;
  EXPECT_EQ(dm.FindIRFByCondition(cond), raw);
  cond.LEDSelect = 5;
  EXPECT_EQ(dm.FindIRFByCondition(cond), nullptr);
}

}  // namespace

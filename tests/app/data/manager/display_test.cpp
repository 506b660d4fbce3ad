// Profile lists and the display transforms against small hand-computed tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/DisplayMath.h"
#include "manager_test_support.h"
#include "tests/support/data_records.h"
#include "platform/core/held_locks.h"

using namespace manager_test;

namespace {

// Builds a spectrum on an axis of 400, 410, 420 and so on. The axis is filled before the values
// are moved away, because the loop still asks for their size.
std::unique_ptr<CSpectProfData> Spectrum(std::vector<double> values) {
  auto s = std::make_unique<CSpectProfData>();
  s->SetSize(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) s->Wavelength[i] = 400.0 + 10.0 * i;
  s->Values = std::move(values);
  return s;
}

// The ASSERT leaves this helper when the sizes differ, so the loop cannot index past the shorter
// series; the calling test goes on.
void ExpectSeries(const std::vector<double>& actual, const std::vector<double>& expected, double tol = 1e-12) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "at " << i;
}

TEST(ProfileLists, AddRemoveAndTheModifiedFlag) {
  CDataManager dm;
  EXPECT_EQ(dm.IsModified(), 0);
  auto first = std::make_unique<CLifetimeProfData>();
  // Kept before the move so that the test can check the manager holds this very object and not a
  // copy.
  CLifetimeProfData* firstPtr = first.get();
  EXPECT_EQ(dm.AddLifetimeProfile(std::move(first)), 1);
  EXPECT_EQ(dm.AddIRFProfile(std::make_unique<CIRFProfData>()), 1);
  EXPECT_EQ(dm.IsModified(), 1);
  EXPECT_EQ(dm.GetLifetimeProfile(0), firstPtr);
  EXPECT_EQ(dm.GetLifetimeProfile(1), nullptr);
  EXPECT_EQ(dm.GetLifetimeProfile(-1), nullptr);

  dm.SetModified(0);
  // Even a refused removal recomputes the flag from the lists, which overrides the 0 set just
  // before.
  EXPECT_EQ(dm.RemoveLifetimeProfile(-1), 0);
  EXPECT_EQ(dm.IsModified(), 1);  // recomputed: the IRF list is not empty
  EXPECT_EQ(dm.RemoveLifetimeProfile(1), 0);
  EXPECT_EQ(dm.RemoveLifetimeProfile(0), 1);
  EXPECT_EQ(dm.RemoveIRFProfile(0), 1);
  // With both lists empty again, the recomputed flag falls back to 0.
  EXPECT_EQ(dm.IsModified(), 0);
  EXPECT_EQ(dm.GetIRFProfileCount(), 0);
}

TEST(ProfileLists, GraphScalesAndTheLifetimeConditionOfTheBoardInUse) {
  CDataManager dm;
  CGraphScaleData analysis, residual;
  // A different field is changed in each record, so exchanging the two scales would be noticed.
  analysis.NormalizeMax = 3.0;
  residual.Offset = 0.7;
  dm.SetLifetimeGraphScales(analysis, residual);
  CGraphScaleData a2, r2;
  dm.GetLifetimeGraphScales(a2, r2);
  EXPECT_EQ(a2, analysis);
  EXPECT_EQ(r2, residual);
  // Graph scales belong to the view: setting them does not count as a change to the data.
  EXPECT_EQ(dm.IsModified(), 0);

  // The board number selects the entry that is written and read: board 1 changes entry 1, and
  // entry 0 keeps its 0.
  dm.EditSettings()->UseBoard = 1;
  CLifetimeMeasCond cond;
  cond.TimeRangeIndex = 9;
  EXPECT_EQ(dm.SetLifetimeMeasCond(cond), 1);
  EXPECT_EQ(LifetimeConds(dm)[1].TimeRangeIndex, 9);
  EXPECT_EQ(LifetimeConds(dm)[0].TimeRangeIndex, 0);
  EXPECT_EQ(dm.GetLifetimeMeasCond().TimeRangeIndex, 9);
}

TEST(SpectrumDisplay, SmoothingNormalisationAndLog) {
  struct Case {
    const char* name;
    std::vector<double> values;
    // A half width of 1 averages a point with its neighbours; at the ends just the existing points
    // count. For 0, 3, 6, 9, 12 the first value is (0 + 3) / 2 = 1.5 and the last (9 + 12) / 2 =
    // 10.5.
    int smooth;  // half width, 0 = off
    int normalizeOn;
    // Chooses the value that is brought to max. With the peak 500 and max 10 the factor is 0.02,
    // so 100 becomes 2. Cursor 1 stands on the first point and cursor 2 on the last; a type
    // outside the three known ones gives zeros.
    int type;
    double max;
    int linear;
    std::vector<double> display;
  };
  // The log of the floor 1e-4, which stands in for zero, negative and smaller values. A normalised
  // series of zeros therefore shows as -4 on a log scale.
  const double l = -4.0;
  const Case cases[] = {
      {"copy", {1, 10, 100}, 0, 0, NORMALIZE_PEAK, 10, 1, {1, 10, 100}},
      {"moving average", {0, 3, 6, 9, 12}, 1, 0, NORMALIZE_PEAK, 10, 1, {1.5, 3, 6, 9, 10.5}},
      {"peak to 10", {100, 500, 250}, 0, 1, NORMALIZE_PEAK, 10, 1, {2, 10, 5}},
      {"cursor 1 to 1", {4, 8, 2}, 0, 1, NORMALIZE_CURSOR1, 1, 1, {1, 2, 0.5}},
      {"cursor 2", {4, 8, 2}, 0, 1, NORMALIZE_CURSOR2, 1, 1, {2, 4, 1}},
      {"max 0 linear", {4, 8, 2}, 0, 1, NORMALIZE_PEAK, 0, 1, {0, 0, 0}},
      {"max 0 log", {4, 8, 2}, 0, 1, NORMALIZE_PEAK, 0, 0, {l, l, l}},
      {"unknown type", {4, 8, 2}, 0, 1, 7, 10, 1, {0, 0, 0}},
      {"log clamp", {0, -3, 0.001, 1e-4, 100}, 0, 0, NORMALIZE_PEAK, 10, 0, {l, l, -3, l, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDataManager dm;
    {
      // The edit handle lives just to the end of this block and is released before the update
      // reads the scale.
      auto g = dm.EditGraphScale(GRAPH_SPECT);
      g->NormalizeOn = c.normalizeOn;
      g->NormalizeType = c.type;
      g->NormalizeMax = c.max;
      g->Linear = c.linear;
      g->NormalizeCursor1 = 400.0;                                 // index 0
      // Cursors hold wavelengths, not indexes, so the last point of the axis is worked out from
      // its 10 nm steps.
      g->NormalizeCursor2 = 400.0 + 10.0 * (c.values.size() - 1);  // last index
    }
    auto s = Spectrum(c.values);
    s->SmoothOn = c.smooth > 0;
    s->SmoothPoints = c.smooth;
    CSpectProfData* sp = s.get();
    dm.AddSpectProfile(std::move(s));
    EXPECT_EQ(dm.UpdateSpectDisplayData(), 1);
    ExpectSeries(sp->Display, c.display);
    // On a log scale the two series differ, so DisplayLinear is compared for the linear cases
    // alone.
    if (c.linear) {
      ExpectSeries(sp->DisplayLinear, c.display);
    }
  }
}

TEST(SpectrumDisplay, SmoothingOfTheCallerAndTheTimeResolvedSpectra) {
  CDataManager dm;
  dm.EditGraphScale(GRAPH_SPECT)->Linear = 1;
  auto s = Spectrum({0, 3, 6});
  CSpectProfData* sp = s.get();
  dm.AddSpectProfile(std::move(s));
  testsupport::TimeSpectraRecord(dm).SpectrumCount = 1;
  testsupport::TimeSpectraRecord(dm).WindowSpectrum[0] = *Spectrum({6, 0, 6});
  testsupport::TimeSpectraRecord(dm).HasFullRange = 1;
  testsupport::TimeSpectraRecord(dm).FullRangeSpectrum = *Spectrum({2, 2, 8});
  // Used as a carrier for the two smoothing settings, which are applied to the listed spectrum,
  // the window spectrum and the full-range one alike.
  CSpectProfData smoothing;
  smoothing.SmoothOn = 1;
  smoothing.SmoothPoints = 1;
  dm.UpdateSpectDisplayData(&smoothing);
  ExpectSeries(sp->Display, {1.5, 3, 4.5});
  // From 6, 0, 6: (6 + 0) / 2 = 3, (6 + 0 + 6) / 3 = 4, (0 + 6) / 2 = 3.
  ExpectSeries(testsupport::TimeSpectraRecord(dm).WindowSpectrum[0].Display, {3, 4, 3});
  ExpectSeries(testsupport::TimeSpectraRecord(dm).FullRangeSpectrum.Display, {2, 4, 5});
  // The settings are also stored in the spectrum, so a later update without an argument smooths it
  // again.
  EXPECT_EQ(sp->SmoothOn, 1);

  // Hidden window spectra are left alone.
  dm.SetTimeSpectrumHidden(1);
  // The new values would show as 9, 9, 9; the old display must remain because hidden window
  // spectra are skipped.
  testsupport::TimeSpectraRecord(dm).WindowSpectrum[0].Values = {9, 9, 9};
  dm.UpdateSpectDisplayData();
  ExpectSeries(testsupport::TimeSpectraRecord(dm).WindowSpectrum[0].Display, {3, 4, 3});
}

TEST(SpectrumDisplay, CursorNormalisationOnAnEmptyAxisShowsZeros) {
  CDataManager dm;
  {
    auto g = dm.EditGraphScale(GRAPH_SPECT);
    g->NormalizeOn = 1;
    g->Linear = 1;
  }
  for (int type : {NORMALIZE_PEAK, NORMALIZE_CURSOR1, NORMALIZE_CURSOR2}) {
    dm.EditGraphScale(GRAPH_SPECT)->NormalizeType = type;
    auto s = std::make_unique<CSpectProfData>();
    // Two values but no wavelengths: the normalisation cannot find its range or cursor point, and
    // the result must be zeros for all three types instead of an access to a missing index.
    s->Values = {5, 6};  // no wavelength axis
    s->PointCount = 2;
    CSpectProfData* sp = s.get();
    dm.AddSpectProfile(std::move(s));
    dm.UpdateSpectDisplayData();
    ExpectSeries(sp->Display, {0, 0});
  }
}

// A decay of 10 channels, 0.5 ns apart; IRF attached.
std::unique_ptr<CLifetimeProfData> Decay() {
  // Counts run from 100 to 1000 and the IRF from 10 to 100, so a shift or subtraction can be
  // followed channel by channel.
  auto p = MakeDecay(10, 0.5, [](int i) { return 100.0 * (i + 1); });
  for (int i = 0; i < 10; ++i) p->IRF[static_cast<std::size_t>(i)] = 10.0 * (i + 1);
  p->HasIRF = 1;
  return p;
}

// Repeats the display's log step for the expected tables: values below 1e-4 are raised to it
// before log10, which gives -4.
std::vector<double> Log(std::vector<double> v) {
  for (double& x : v) x = std::log10(std::max(x, 1e-4));
  return v;
}

TEST(LifetimeDisplay, TimeUnitsBackgroundAndLog) {
  CDataManager dm;
  // Times are stored in ns; channel 3 at 1.5 ns must therefore show as 1500 ps.
  dm.EditSettings()->XUnitMode = XUNIT_PS;
  dm.EditFittingSetup()->ShiftDisplay = 0;
  auto p = Decay();
  p->BGSubtracted = 1;
  // Channels with 100 and 200 counts fall below zero and become the floor 1e-4, not 0; the third
  // gives 300 - 250 = 50.
  p->BGSetup.emissionBG = 250.0;  // above the first two channels
  // The IRF has its own background: 10 - 15 goes to the floor and 20 - 15 gives 5.
  p->BGSetup.excitationBG = 15.0;
  CLifetimeProfData* d = p.get();
  dm.AddLifetimeProfile(std::move(p));
  dm.UpdateLifetimeDisplayData();
  EXPECT_DOUBLE_EQ(d->TimeDisplay[3], 1500.0);
  ExpectSeries(d->CountsDisplay, {1e-4, 1e-4, 50, 150, 250, 350, 450, 550, 650, 750});
  ExpectSeries(d->CountsLog, Log({1e-4, 1e-4, 50, 150, 250, 350, 450, 550, 650, 750}));
  EXPECT_DOUBLE_EQ(d->CountsLog[0], -4.0);
  ExpectSeries(d->IRFDisplay, Log({1e-4, 5, 15, 25, 35, 45, 55, 65, 75, 85}));
  // No fit yet: the fit curve is shown linear.
  ExpectSeries(d->FitDisplay, std::vector<double>(10, 0.0));
  // From one component on, the fit curve takes the log step too, and its zeros move from 0 to -4.
  d->ComponentCount = 1;
  dm.UpdateLifetimeDisplayData();
  ExpectSeries(d->FitDisplay, std::vector<double>(10, -4.0));
}

TEST(LifetimeDisplay, IRFShiftInBothDirections) {
  struct Case {
    // A positive shift moves the curve to earlier channels: with 3, channel 0 shows the fourth
    // value, 40. A negative one moves it to later channels. Vacated channels are filled, not
    // wrapped round.
    int shift;
    std::vector<double> irf;
  };
  const Case cases[] = {
      {3, {40, 50, 60, 70, 80, 90, 100, 0, 0, 0}},
      {-2, {0, 0, 10, 20, 30, 40, 50, 60, 70, 80}},
      {0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    CDataManager dm;
    dm.EditFittingSetup()->ShiftDisplay = 1;
    auto p = Decay();
    p->IRFShift = c.shift;
    CLifetimeProfData* d = p.get();
    dm.AddLifetimeProfile(std::move(p));
    dm.UpdateLifetimeDisplayData();
    // The log step comes before the shift: shifted-in channels show 0.
    std::vector<double> expected = Log(c.irf);
    for (std::size_t j = 0; j < c.irf.size(); ++j)
      if (c.irf[j] == 0.0) expected[j] = 0.0;
    ExpectSeries(d->IRFDisplay, expected);
  }
}

TEST(LifetimeDisplay, IRFScaling) {
  struct Case {
    const char* name;
    double decayMax;
    double irfMax;
    int type;
    int hasIRF;
    // The decay's maximum over the IRF's: 1000 / 5000 = 0.2. Type 1 does not enlarge, so 8000 /
    // 5000 = 1.6 stays at 1. Without an IRF, or with one of zeros, there is nothing to divide by
    // and the scale is 1.
    double scale;
  };
  const Case cases[] = {
      {"a fifth", 1000, 5000, 0, 1, 0.2},
      {"type 1, decay above IRF", 8000, 5000, 1, 1, 1.0},
      {"type 1, decay below IRF", 1000, 5000, 1, 1, 0.2},
      {"empty IRF", 1000, 0, 0, 1, 1.0},
      {"no IRF attached", 1000, 5000, 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDataManager dm;
    dm.EditFittingSetup()->IRFNormalize = 1;
    dm.EditFittingSetup()->IRFNormalizeType = c.type;
    dm.EditFittingSetup()->ShiftDisplay = 0;
    auto p = MakeDecay(3, 1.0, [&](int i) { return i == 1 ? c.decayMax : 1.0; });
    p->IRF = Series{0.0, c.irfMax, 0.0};
    p->HasIRF = c.hasIRF;
    CLifetimeProfData* d = p.get();
    dm.AddLifetimeProfile(std::move(p));
    dm.UpdateLifetimeDisplayData();
    EXPECT_DOUBLE_EQ(d->IRFDisplayScale, c.scale);
    // Checked for the empty IRF above all, where a division by its maximum of 0 would spread
    // infinities or NaN.
    for (double v : d->IRFDisplay) EXPECT_TRUE(std::isfinite(v));
    // An IRF that is missing or zero has no peak whose height could be predicted.
    if (c.hasIRF && c.irfMax > 0) {
      EXPECT_NEAR(d->IRFDisplay[1], std::log10(c.irfMax * c.scale), 1e-12);
    }
  }
}

TEST(LifetimeDisplay, EachSeriesNormalisedByItsOwnPeak) {
  CDataManager dm;
  {
    auto g = dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS);
    g->NormalizeOn = 1;
    g->NormalizeType = NORMALIZE_PEAK;
    g->NormalizeMax = 10.0;
    // The peak is searched between the two cursors; 0 to 100 ns takes in the whole decay.
    g->NormalizeCursor1 = 0.0;
    g->NormalizeCursor2 = 100.0;
  }
  dm.EditFittingSetup()->ShiftDisplay = 0;
  auto p = Decay();
  p->Fit = std::vector<double>(10, 0.0);  // a zero fit is left as it is
  CLifetimeProfData* d = p.get();
  dm.AddLifetimeProfile(std::move(p));
  auto q = Decay();
  // Twice as high, yet it must also end at 10, which shows that the decays do not share one
  // factor.
  for (double& v : q->Counts) v *= 2;
  CLifetimeProfData* e = q.get();
  dm.AddLifetimeProfile(std::move(q));
  dm.UpdateLifetimeDisplayData();
  EXPECT_DOUBLE_EQ(d->CountsDisplay[9], 10.0);
  EXPECT_DOUBLE_EQ(d->CountsDisplay[0], 1.0);
  EXPECT_DOUBLE_EQ(e->CountsDisplay[9], 10.0);
  EXPECT_DOUBLE_EQ(d->CountsLog[9], 1.0);
  // The IRF's own peak of 100 becomes 10, so channel 4 goes from 50 to 5 before the log step.
  EXPECT_DOUBLE_EQ(d->IRFDisplay[4], std::log10(5.0));
  ExpectSeries(d->FitDisplay, std::vector<double>(10, 0.0));
}

TEST(LifetimeDisplay, ShortIRFSeriesIsNotReadPastItsEnd) {
  CDataManager dm;
  dm.EditFittingSetup()->IRFNormalize = 1;
  auto p = Decay();
  // Scaling, background, log and shift must all go by the IRF's own four channels, not by the
  // decay's ten. With a shift of 2, reading by the decay's length would run past the end.
  p->IRF.resize(4);  // an IRF of another length applied to the decay
  p->BGSubtracted = 1;
  p->IRFShift = 2;
  CLifetimeProfData* d = p.get();
  dm.AddLifetimeProfile(std::move(p));
  dm.UpdateLifetimeDisplayData();
  EXPECT_EQ(d->IRFDisplay.size(), 4u);
  EXPECT_EQ(d->CountsLog.size(), 10u);
}

TEST(AnisotropyDisplay, DecaysLogAndCurvesNormalised) {
  CDataManager dm;
  dm.EditSettings()->XUnitMode = XUNIT_US;
  {
    auto g = dm.EditGraphScale(GRAPH_ANI_ANALYSIS);
    g->NormalizeOn = 1;
    g->NormalizeType = NORMALIZE_CURSOR1;
    g->NormalizeMax = 1.0;
    // The cursor is compared with the displayed axis, so it is given in the unit in use and not in
    // ns.
    g->NormalizeCursor1 = 0.001;  // 1 ns in us: index 1
  }
  CAniProfData& a = testsupport::AniRecord(dm);
  for (int r = 0; r < CAniProfData::kRowCount; ++r) {
    a.Time[r] = {0.0, 1.0, 2.0};
    // The first value tells the rows apart: 10 in row 0, 20 in row 1, up to 70 in the residual
    // row.
    a.Data[r] = {10.0 * (r + 1), 1000.0, 0.5};
  }
  a.Data[CAniProfData::ROW_R] = {0.1, 0.4, 0.2};
  a.Data[CAniProfData::ROW_FIT] = {0.1, 0.0, 0.2};  // zero at the cursor: all 0
  a.BGSubtracted = 1;
  a.BGSetup.emissionBG = 15.0;
  dm.UpdateAnisotropyDisplayData();
  ExpectSeries(a.TimeDisplay[0], {0.0, 0.001, 0.002});
  // The background of 15 takes 10 and 0.5 below zero, so both go to the floor, while 1000 becomes
  // 985. In the next row the first value is 20 - 15 = 5.
  ExpectSeries(a.Display[CAniProfData::ROW_VV], Log({1e-4, 985.0, 1e-4}));
  ExpectSeries(a.DisplayLinear[CAniProfData::ROW_VH], {5.0, 985.0, 1e-4});
  // Scaled so that the value at the cursor, 0.4, becomes 1. The linear copy of r(t) keeps the
  // values before scaling.
  ExpectSeries(a.Display[CAniProfData::ROW_R], {0.25, 1.0, 0.5});
  ExpectSeries(a.DisplayLinear[CAniProfData::ROW_R], {0.1, 0.4, 0.2});
  ExpectSeries(a.Display[CAniProfData::ROW_FIT], {0.0, 0.0, 0.0});
  // Residuals pass through as they are: no background, no normalising and no log.
  ExpectSeries(a.Display[CAniProfData::ROW_RESIDUAL], {70.0, 1000.0, 0.5});
}

TEST(IRFDisplay, NormalisedThenLog) {
  CDataManager dm;
  {
    auto g = dm.EditGraphScale(GRAPH_IRF);
    g->NormalizeOn = 1;
    g->NormalizeType = NORMALIZE_PEAK;
    g->NormalizeMax = 100.0;
    g->NormalizeCursor1 = 0.0;
    g->NormalizeCursor2 = 10.0;
  }
  auto irf = std::make_unique<CIRFProfData>();
  irf->SetSize(3);
  irf->Time = {0.0, 1.0, 2.0};
  irf->Counts = {5.0, 50.0, 0.0};
  CIRFProfData* i = irf.get();
  dm.AddIRFProfile(std::move(irf));
  dm.UpdateIRFDisplayData();
  // The peak of 50 goes to 100, a factor of 2. So 5 becomes 10 with log 1, 50 becomes 100 with log
  // 2, and 0 goes to the floor.
  ExpectSeries(i->CountsDisplay, {1.0, 2.0, -4.0});
}

// Two managers holding the same records of every group.
void FillAllGroups(CDataManager& dm) {
  dm.EditSettings()->XUnitMode = XUNIT_NS;
  dm.EditGraphScale(GRAPH_IRF)->NormalizeOn = 1;
  dm.EditGraphScale(GRAPH_IRF)->NormalizeType = NORMALIZE_PEAK;
  dm.EditGraphScale(GRAPH_IRF)->NormalizeMax = 100.0;
  dm.AnnounceChanges();  // the set-up leaves nothing marked: no profile is shown yet
  dm.AddSpectProfile(Spectrum({0, 3, 6}));
  testsupport::TimeSpectraRecord(dm).SpectrumCount = 1;
  testsupport::TimeSpectraRecord(dm).WindowSpectrum[0] = *Spectrum({6, 0, 6});
  auto decay = Decay();
  decay->BGSubtracted = 1;
  decay->BGSetup.emissionBG = 250.0;
  dm.AddLifetimeProfile(std::move(decay));
  auto irf = std::make_unique<CIRFProfData>();
  irf->SetSize(3);
  irf->Time = {0.0, 1.0, 2.0};
  irf->Counts = {5.0, 50.0, 0.0};
  dm.AddIRFProfile(std::move(irf));
  for (int r = 0; r < CAniProfData::kRowCount; ++r) {
    testsupport::AniRecord(dm).Time[r] = {0.0, 1.0, 2.0};
    testsupport::AniRecord(dm).Data[r] = {10.0 * (r + 1), 1000.0, 0.5};
  }
}

struct GroupDisplay {
  std::vector<double> spectrum, window, decay, decayLog, irf, anisotropy;
};

// Copies one or two display series of every group. Copying the lifetime series also computes a
// waiting decay, so the result holds finished values. It needs at least one profile in each list.
GroupDisplay DisplayOf(CDataManager& dm) {
  CLifetimeProfData& d = *dm.GetLifetimeProfile(0);
  return {dm.GetSpectProfile(0)->Display,       testsupport::TimeSpectraRecord(dm).WindowSpectrum[0].Display,
          std::vector<double>(d.CountsDisplay), std::vector<double>(d.CountsLog),
          dm.GetIRFProfile(0)->CountsDisplay,   testsupport::AniRecord(dm).Display[CAniProfData::ROW_VV]};
}

TEST(ChangeNotices, AnAnnouncedGroupShowsWhatItsOwnUpdateShowsAndNoOtherGroupIsTouched) {
  using Group = CDataManager::RecordGroup;
  struct Case {
    Group group;
    void (*update)(CDataManager&);
    // Names the series by which this group is judged; two groups appear twice because two of their
    // series are checked.
    std::vector<double> GroupDisplay::*series;
  };
  const Case cases[] = {
      {Group::kSpectrum, [](CDataManager& d) { d.UpdateSpectDisplayData(); }, &GroupDisplay::spectrum},
      {Group::kSpectrum, [](CDataManager& d) { d.UpdateSpectDisplayData(); }, &GroupDisplay::window},
      {Group::kLifetime, [](CDataManager& d) { d.UpdateLifetimeDisplayData(); }, &GroupDisplay::decay},
      {Group::kLifetime, [](CDataManager& d) { d.UpdateLifetimeDisplayData(); }, &GroupDisplay::decayLog},
      {Group::kIRF, [](CDataManager& d) { d.UpdateIRFDisplayData(); }, &GroupDisplay::irf},
      {Group::kAnisotropy, [](CDataManager& d) { d.UpdateAnisotropyDisplayData(); }, &GroupDisplay::anisotropy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.group));
    CDataManager direct, announced;
    FillAllGroups(direct);
    FillAllGroups(announced);
    // Taken before anything is marked, as the state that the other groups must still show
    // afterwards.
    const GroupDisplay before = DisplayOf(announced);
    c.update(direct);
    // However often a group is marked, it is brought up to date once.
    announced.MarkChanged(c.group, CDataManager::kChangeData);
    announced.MarkChanged(c.group, CDataManager::kChangeScale);
    // Marks on one group are joined bit by bit, so the second does not replace the first.
    EXPECT_EQ(announced.PendingChanges(c.group), CDataManager::kChangeData | CDataManager::kChangeScale);
    announced.AnnounceChanges();
    EXPECT_EQ(announced.PendingChanges(c.group), 0u);
    const GroupDisplay shown = DisplayOf(announced);
    // Without this, two empty series would pass the comparison below even if neither update had
    // done anything.
    EXPECT_FALSE((shown.*c.series).empty());
    EXPECT_EQ(shown.*c.series, DisplayOf(direct).*c.series);
    for (const Case& other : cases)
      if (other.group != c.group) {
        EXPECT_EQ(shown.*other.series, before.*other.series);
      }
  }
}

TEST(ChangeNotices, AnnouncingTwiceUpdatesNothingNewAndTheSmoothingIsTakenOnce) {
  CDataManager dm;
  FillAllGroups(dm);
  dm.EditGraphScale(GRAPH_SPECT)->Linear = 1;
  // Switches smoothing on with half width 1 and marks the spectra without updating them yet.
  dm.MarkSpectSmoothing({1, 1});
  // Announcing one group also brings up to date whatever else is marked, so the spectra follow
  // here with their smoothing.
  dm.Announce(CDataManager::RecordGroup::kIRF, CDataManager::kChangeScale);
  ExpectSeries(dm.GetSpectProfile(0)->Display, {1.5, 3, 4.5});
  ExpectSeries(testsupport::TimeSpectraRecord(dm).WindowSpectrum[0].Display, {3, 4, 3});
  EXPECT_EQ(dm.GetSpectProfile(0)->SmoothOn, 1);
  EXPECT_FALSE(dm.GetIRFProfile(0)->CountsDisplay.empty());

  // Nothing marked: the series stay as they are until the next notice.
  dm.GetSpectProfile(0)->SmoothOn = 0;
  dm.AnnounceChanges();
  ExpectSeries(dm.GetSpectProfile(0)->Display, {1.5, 3, 4.5});
  // The smoothing went with the notice that took it: the record's own counts now.
  dm.Announce(CDataManager::RecordGroup::kSpectrum, CDataManager::kChangeData);
  // SmoothOn was set to 0 above, so the plain values return; a smoothing kept from the earlier
  // notice would give 1.5, 3, 4.5 again.
  ExpectSeries(dm.GetSpectProfile(0)->Display, {0, 3, 6});
  for (int g = 0; g < CDataManager::kRecordGroupCount; ++g)
    EXPECT_EQ(dm.PendingChanges(static_cast<CDataManager::RecordGroup>(g)), 0u);
}

// The log step takes whole counts from a table: bit for bit what the
// library's log10 gives, at and around every edge of the table.
TEST(DisplayMath, TheLogStepIsTheLog10OfItsValueOrOfTheFloor) {
  // The reference without a table. With v as the first argument, std::max returns a NaN unchanged,
  // which is why NaN is expected to pass through.
  const auto plain = [](double v) { return std::log10(std::max(v, display_math::kLogFloor)); };
  const double n = display_math::kLogTableSize;
  std::vector<double> values = {0.0,         -0.0,
                                -1.0,        -70000.0,
                                1e-5,        1e-4,
                                0.5,         1.0,
                                1.0 - 1e-16, 1.0 + 1e-15,
                                2.0,         3.0,
                                10.0,        1000.0,
                                1234.5,      n - 1,
                                n - 1.5,     n,
                                n + 1,       1e300,
                                1e-310,      std::numeric_limits<double>::infinity()};
  // Samples the table's whole counts in steps of 7; the list above covers its edges.
  for (int k = 1; k < display_math::kLogTableSize; k += 7) values.push_back(k);
  for (double v : values) {
    SCOPED_TRACE(v);
    const double got = display_math::LogStep(v), want = plain(v);
    // Compares the bytes, since EXPECT_EQ on doubles would accept 0.0 for -0.0. NaN is tested
    // separately, as its bit pattern need not match.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " " << want;
  }
  EXPECT_TRUE(std::isnan(display_math::LogStep(std::nan(""))));
}

}  // namespace

namespace {

// Records what it is told and whether the list lock was free then.
struct Recorder : CDataManager::ChangeListener {
  // Keeps a reference, so the manager has to outlive the recorder, and the manager must hold a
  // lifetime profile before the first notice because its display size is read there.
  explicit Recorder(CDataManager& d) : dm(d) {}
  void GroupAnnounced(CDataManager::RecordGroup group, unsigned what) override {
    told.push_back({group, what});
    // A depth above 0 means that a marked lock is held during the notice, which could block a
    // listener that calls back into the manager.
    lockHeld.push_back(plat::MarkedLockDepth() > 0);
    decayShown.push_back(dm.GetLifetimeProfile(0)->CountsDisplay.size());
    // Runs last, so the notice is already recorded when the hook causes further ones; nested
    // notices then appear after it.
    if (onTold) onTold(group);
  }
  CDataManager& dm;
  std::vector<std::pair<CDataManager::RecordGroup, unsigned>> told;
  std::vector<bool> lockHeld;
  std::vector<size_t> decayShown;
  std::function<void(CDataManager::RecordGroup)> onTold;
};

TEST(ChangeListeners, EachAnnouncedGroupIsToldOnceAfterItsDisplayIsUpToDateAndNeverUnderTheLock) {
  using Group = CDataManager::RecordGroup;
  CDataManager dm;
  FillAllGroups(dm);
  Recorder a(dm), b(dm);
  dm.AddChangeListener(&a);
  dm.AddChangeListener(&b);
  dm.AddChangeListener(&a);  // once is enough
  // Emptied so that the size recorded during the notice can be above 0 only if the display was
  // rebuilt before the listener was told.
  dm.GetLifetimeProfile(0)->CountsDisplay.clear();
  dm.MarkChanged(Group::kIRF, CDataManager::kChangeScale);
  dm.MarkChanged(Group::kLifetime, CDataManager::kChangeData);
  // A second reason for the same group: it must arrive as one notice with both bits, not as two.
  dm.MarkChanged(Group::kLifetime, CDataManager::kChangeFit);
  EXPECT_TRUE(a.told.empty());  // marking tells nobody
  dm.AnnounceChanges();
  using Told = std::vector<std::pair<Group, unsigned>>;
  // In the order the windows hear of a load: spectra, IRFs, decays, anisotropy.
  const Told expected{{Group::kIRF, CDataManager::kChangeScale},
                      {Group::kLifetime, CDataManager::kChangeData | CDataManager::kChangeFit}};
  EXPECT_EQ(a.told, expected);
  EXPECT_EQ(b.told, expected);
  EXPECT_EQ(a.lockHeld, (std::vector<bool>{false, false}));
  EXPECT_GT(a.decayShown.back(), 0u);  // the decay's display series came first

  // Nothing new marked: nobody hears anything.
  dm.AnnounceChanges();
  EXPECT_EQ(a.told.size(), 2u);

  // Made up to date now (a loader's), told at the next announcement.
  dm.MarkChanged(Group::kSpectrum, CDataManager::kChangeData);
  // Recomputes the marked displays without telling anyone, but the notice is still owed and goes
  // out with the next announcement.
  dm.UpdateMarkedDisplays();
  EXPECT_EQ(a.told.size(), 2u);
  dm.Announce(Group::kAnisotropy, CDataManager::kChangeUnit);
  // Skips the two notices already checked and looks at the new ones.
  EXPECT_EQ(Told(a.told.begin() + 2, a.told.end()),
            (Told{{Group::kSpectrum, CDataManager::kChangeData}, {Group::kAnisotropy, CDataManager::kChangeUnit}}));

  // A listener that leaves is told no more.
  dm.RemoveChangeListener(&b);
  dm.Announce(Group::kIRF, CDataManager::kChangeData);
  // Two notices from the first announcement, two from the one for the anisotropy and one now make
  // five; the removed listener stays at four.
  EXPECT_EQ(a.told.size(), 5u);
  EXPECT_EQ(b.told.size(), 4u);
}

TEST(ChangeListeners, AnAnnouncementUnderTheListLockIsReportedAndToldAtTheNextOneWithoutIt) {
  using Group = CDataManager::RecordGroup;
  CDataManager dm;
  FillAllGroups(dm);
  Recorder r(dm);
  dm.AddChangeListener(&r);
  std::vector<std::string> violations;
  // Collects the reports so that they can be counted; the handler is taken off again before the
  // checks.
  plat::SetHeldLockHandler([&](const char* call) { violations.emplace_back(call); });
  {
    // Held to the end of this block, so the announcement inside runs under the lock and the later
    // one does not.
    auto lock = dm.LockLists();
    dm.Announce(Group::kLifetime, CDataManager::kChangeData);
  }
  plat::SetHeldLockHandler(nullptr);
  EXPECT_EQ(violations.size(), 1u);
  EXPECT_TRUE(r.told.empty());
  EXPECT_FALSE(dm.GetLifetimeProfile(0)->CountsDisplay.empty());  // the display is made all the same
  // Marks nothing new: what is told here is the notice held back above.
  dm.AnnounceChanges();
  ASSERT_EQ(r.told.size(), 1u);
  EXPECT_EQ(r.told[0].first, Group::kLifetime);
  EXPECT_EQ(r.lockHeld, std::vector<bool>{false});
}

TEST(ChangeListeners, AListenerThatAnnouncesOrRemovesAnotherWhileToldLeavesNoStaleCall) {
  using Group = CDataManager::RecordGroup;
  CDataManager dm;
  FillAllGroups(dm);
  Recorder first(dm), second(dm);
  // Added first and so told first; the second is still waiting for the notice of the spectra when
  // the hook below removes it.
  dm.AddChangeListener(&first);
  dm.AddChangeListener(&second);
  // The first, told of the spectra, announces the IRFs and removes the second
  // (a window that closes while it redraws).
  first.onTold = [&](Group g) {
    // The hook's own IRF announcement calls this listener again; returning here for that group
    // ends the recursion.
    if (g != Group::kSpectrum) return;
    dm.Announce(Group::kIRF, CDataManager::kChangeScale);
    // Comes after the nested announcement, so the second still hears of the IRFs. The outer round
    // must notice the removal before it goes on to the second.
    dm.RemoveChangeListener(&second);
  };
  dm.Announce(Group::kSpectrum, CDataManager::kChangeData);
  using Told = std::vector<std::pair<Group, unsigned>>;
  EXPECT_EQ(first.told,
            (Told{{Group::kSpectrum, CDataManager::kChangeData}, {Group::kIRF, CDataManager::kChangeScale}}));
  // Told of the IRFs inside the first's call; of the spectra no more once removed.
  EXPECT_EQ(second.told, (Told{{Group::kIRF, CDataManager::kChangeScale}}));
}

}  // namespace

// A data set opened from its files against the same decays made by hand,
// every series written: every series of every kind reads the same, through
// the display set-ups, the fit's request and a second save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataset_test_support.h"
#include "app/data/DataManager.h"
#include "libs/morvex/morvex.h"
#include "platform/core/msgbox.h"

namespace {

// Has to stay above 40, the largest cursor index that ByHand uses to look up a time.
constexpr int kPoints = 48;

// Pairs a series with its name for failure messages; read is a plain function pointer, so the
// table can hold members of different types as long as each can be read as a Series.
struct SeriesOf {
  const char* name;
  const Series& (*read)(const CLifetimeProfData&);
};
// The explicit return type is needed: a deduced one would be a value, and the lambda would then
// not convert to the read pointer.
#define LUMIVEX_SERIES(member)                                                    \
  SeriesOf {                                                                      \
#member, [](const CLifetimeProfData& p) -> const Series& { return p.member; } \
  }
const SeriesOf kEverySeries[] = {
    LUMIVEX_SERIES(Time),          LUMIVEX_SERIES(TimeDisplay),
    LUMIVEX_SERIES(Counts),        LUMIVEX_SERIES(CountsNormalized),
    LUMIVEX_SERIES(CountsLog),     LUMIVEX_SERIES(CountsDisplay),
    LUMIVEX_SERIES(Fit),           LUMIVEX_SERIES(FitDisplay),
    LUMIVEX_SERIES(Residual),      LUMIVEX_SERIES(IRF),
    LUMIVEX_SERIES(IRFNormalized), LUMIVEX_SERIES(IRFDisplay),
    LUMIVEX_SERIES(IRFApplied),    LUMIVEX_SERIES(TailFitIRF),
};
#undef LUMIVEX_SERIES

// The series that an opened decay may leave unmade until something needs them. The tests use this
// list both to force them with Values() and to check IsUnmade(), so a member added here is covered
// by both.
ProfileSeries CLifetimeProfData::*const kMaybeUnfilled[] = {
    &CLifetimeProfData::CountsNormalized, &CLifetimeProfData::Fit,        &CLifetimeProfData::FitDisplay,
    &CLifetimeProfData::Residual,         &CLifetimeProfData::IRF,        &CLifetimeProfData::IRFNormalized,
    &CLifetimeProfData::IRFDisplay,       &CLifetimeProfData::IRFApplied, &CLifetimeProfData::TailFitIRF,
};

// A decay with every series written in full, the unused ones as zeros.
std::unique_ptr<CLifetimeProfData> ByHand(const std::string& name, bool fitted, bool withIRF) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->SetSize(kPoints);
  p->Name = name;
  p->MeasCondition.Version = 9;
  p->MeasCondition.ChannelCount = kPoints;
  // Follows from the length of the name: "Plain" gives 450, "Fitted" and "FitIRF" both give 460,
  // so it does not tell the decays apart.
  p->MeasCondition.EmissionWavelength = 400 + 10 * static_cast<int>(name.size());
  p->MeasCondition.MeasDate = "2026/01/02 03:04:05";
  Series time(kPoints), counts(kPoints), fit(kPoints, 0.0), residual(kPoints, 0.0), irf(kPoints, 0.0);
  for (int i = 0; i < kPoints; ++i) {
    time[i] = 0.25 * i;
    // A peak at point 6 of 900 + 2 = 902, falling off on both sides. Rounding keeps the counts
    // whole, so the exact comparison after a save and an open does not hang on printed decimals.
    counts[i] = std::round(900.0 * std::exp(-0.08 * std::abs(i - 6))) + 2.0;
    if (fitted) {
      fit[i] = counts[i] - 1.0;
      residual[i] = (i % 5) - 2.0;
    }
    if (withIRF) irf[i] = i == 4 ? 400.0 : 1.0;
  }
  p->Time = time;
  p->TimeDisplay = time;
  p->Counts = counts;
  p->Fit = fit;
  p->Residual = residual;
  p->IRF = irf;
  // Fit, Residual and IRF were assigned just above and must not be overwritten. The others get
  // real zeros, so the hand-made decay holds in full what an opened one may only stand in for.
  for (ProfileSeries CLifetimeProfData::*m : kMaybeUnfilled)
    if (m != &CLifetimeProfData::Fit && m != &CLifetimeProfData::Residual && m != &CLifetimeProfData::IRF)
      (p.get()->*m) = Series(kPoints, 0.0);
  p->HasIRF = withIRF ? 1 : 0;
  if (withIRF) p->IRFName = "Lamp";
  if (fitted) {
    p->ComponentCount = 2;
    p->Tau = {2.5, 0.5, 0, 0, 0};
    p->A = {0.7, 0.3, 0, 0, 0};
    p->ChiSquare = 1.25;
    p->Background = 2.0;
  }
  p->CursorIndex = {2, 30, 1, 40};
  // Times are taken from the axis so that they agree with the indexes: 2, 30, 1 and 40 give 0.5,
  // 7.5, 0.25 and 10.
  for (int k = 0; k < 4; ++k) p->CursorTime[k] = time[p->CursorIndex[k]];
  return p;
}

struct DisplaySetup {
  const char* what;
  bool normalize;
  bool irfNormalize;
  int irfNormalizeType;
  bool shiftDisplay;
  bool bgSubtracted;
};

// Sets every option on each call, including those that are off, because the tests apply several
// set-ups in turn to the same managers and nothing may carry over from the one before.
void ApplyDisplaySetup(CDataManager& dm, const DisplaySetup& d) {
  {
    auto scale = dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS);
    scale->NormalizeOn = d.normalize ? 1 : 0;
    scale->NormalizeCursor1 = 1.0;
    scale->NormalizeCursor2 = 6.0;
  }
  dm.EditFittingSetup()->IRFNormalize = d.irfNormalize ? 1 : 0;
  dm.EditFittingSetup()->IRFNormalizeType = d.irfNormalizeType;
  dm.EditFittingSetup()->ShiftDisplay = d.shiftDisplay ? 1 : 0;
  for (int i = 0; i < dm.GetLifetimeProfileCount(); ++i) {
    CLifetimeProfData& p = *dm.GetLifetimeProfile(i);
    // The background values and the shift are the same in every set-up; only the flags decide
    // whether they count.
    p.BGSubtracted = d.bgSubtracted ? 1 : 0;
    p.BGSetup.emissionBG = 3.0;
    p.BGSetup.excitationBG = 1.0;
    p.IRFShift = 2;
  }
  // Comes last, since the display series are worked out from all the settings above.
  dm.UpdateLifetimeDisplayData();
}

// Compares values exactly, without tolerance. A failed ASSERT leaves only this helper, not the
// test that called it, but it does keep the loops from indexing profiles that are not there.
void ExpectSameSeries(const CDataManager& hand, const CDataManager& opened) {
  ASSERT_EQ(opened.GetLifetimeProfileCount(), hand.GetLifetimeProfileCount());
  for (int i = 0; i < hand.GetLifetimeProfileCount(); ++i) {
    const CLifetimeProfData& a = *hand.GetLifetimeProfile(i);
    const CLifetimeProfData& b = *opened.GetLifetimeProfile(i);
    SCOPED_TRACE(a.Name);
    ASSERT_EQ(b.PointCount, a.PointCount);
    for (const SeriesOf& s : kEverySeries) {
      SCOPED_TRACE(s.name);
      // An unmade series must still read at full length, as PointCount values rather than as an
      // empty vector.
      EXPECT_EQ(s.read(b).size(), static_cast<std::size_t>(b.PointCount));
      EXPECT_EQ(s.read(b), s.read(a));
    }
  }
}

// Holds three managers with the same four decays: hand was filled in memory and saved, opened was
// read from those files and left alone, and openedMade was read from them too and then had its
// unmade series forced. Differences between the last two can only come from series being unmade.
class DataSetSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDYES; });
    // With all name parts off, files are called after the decay alone, which the later look-up of
    // "Plain.set" and its like relies on.
    for (CDataManager* dm : {&hand, &opened, &openedMade})
      *dm->EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
    hand.AddLifetimeProfile(ByHand("Plain", false, false));
    hand.AddLifetimeProfile(ByHand("Fitted", true, false));
    hand.AddLifetimeProfile(ByHand("WithIRF", false, true));
    hand.AddLifetimeProfile(ByHand("FitIRF", true, true));
    ASSERT_EQ(hand.SaveDataSet(dir / "Hand", 1, 1, -1), 1);
    ASSERT_EQ(opened.OpenDataSet(dir / "Hand/Hand.zel", nullptr), 1);
    // The same files opened once more, every series then made in full.
    ASSERT_EQ(openedMade.OpenDataSet(dir / "Hand/Hand.zel", nullptr), 1);
    for (int i = 0; i < openedMade.GetLifetimeProfileCount(); ++i)
      for (ProfileSeries CLifetimeProfData::*m : kMaybeUnfilled) (openedMade.GetLifetimeProfile(i)->*m).Values();
  }
  // The responder is shared by the whole process, so it is taken out again before other tests run.
  void TearDown() override { plat::SetMessageBoxResponder(nullptr); }

  TempDir dir;
  CDataManager hand, opened, openedMade;
};

TEST_F(DataSetSeriesTest, OpenedSeriesReadAsTheDecaysMadeByHand) {
  // ByHand leaves CountsLog and CountsDisplay unset and the other derived series at zero, so hand
  // is refreshed first; opened is compared just as the open left it.
  hand.UpdateLifetimeDisplayData();
  ExpectSameSeries(hand, opened);
  // What the plain decay never filled takes no memory, even after all those reads.
  const CLifetimeProfData& plain = *opened.GetLifetimeProfile(0);
  // The unmade check below holds only for the decay with neither fit nor IRF, so its place in the
  // list is confirmed first.
  ASSERT_EQ(plain.Name, "Plain");
  for (ProfileSeries CLifetimeProfData::*m : kMaybeUnfilled) EXPECT_TRUE((plain.*m).IsUnmade());
}

TEST_F(DataSetSeriesTest, EveryDisplaySetupReadsTheSame) {
  const DisplaySetup setups[] = {
      {"plain", false, false, 0, false, false},
      {"normalised", true, false, 0, false, false},
      {"IRF scaled to the decay", false, true, 0, false, false},
      {"IRF scaled down only", false, true, 1, false, false},
      {"IRF shifted", false, false, 0, true, false},
      {"background subtracted", false, false, 0, false, true},
      {"all of them", true, true, 0, true, true},
  };
  for (const DisplaySetup& d : setups) {
    SCOPED_TRACE(d.what);
    // All three managers move to the same set-up before any comparison; the comparisons then set
    // the unmade series against both the hand-written ones and those forced after opening.
    for (CDataManager* dm : {&hand, &opened, &openedMade}) ApplyDisplaySetup(*dm, d);
    ExpectSameSeries(hand, opened);
    ExpectSameSeries(openedMade, opened);
  }
}

TEST_F(DataSetSeriesTest, FitRequestsAndSavesAreTheSame) {
  for (int i = 0; i < hand.GetLifetimeProfileCount(); ++i)
    for (bool tailFit : {false, true}) {
      SCOPED_TRACE(hand.GetLifetimeProfile(i)->Name + (tailFit ? " tail fit" : " fit"));
      // make_unique value-initialises both requests. The byte comparison below counts on that,
      // since bytes the preparation leaves alone are compared as well.
      auto a = std::make_unique<tagFITREQUEST>();
      auto b = std::make_unique<tagFITREQUEST>();
      std::string errorA, errorB;
      const bool okA = openedMade.PrepareLifetimeFit(i, {1, false, tailFit, false, false, openedMade.FitStartRecord()},
                                                     a.get(), errorA);
      const bool okB =
          opened.PrepareLifetimeFit(i, {1, false, tailFit, false, false, opened.FitStartRecord()}, b.get(), errorB);
      // A refusal is a valid outcome as long as both managers refuse with the same message; the
      // requests are compared only when both were prepared.
      ASSERT_EQ(okB, okA);
      EXPECT_EQ(errorB, errorA);
      if (okA) {
        EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(tagFITREQUEST)), 0);
      }
      // Preparing a fit may itself make or change series, so the profiles are compared again after
      // every request.
      ExpectSameSeries(openedMade, opened);
    }

  // Saves the manager that has been through all the fit requests, so a value they had altered
  // would show up as a differing file.
  ASSERT_EQ(opened.SaveDataSet(dir / "Again", 1, 1, -1), 1);
  for (const char* name : {"Plain", "Fitted", "WithIRF", "FitIRF"})
    for (const char* ext : {".set", ".dat", ".fit", ".res", ".irf"}) {
      const std::string was = dir / ("Hand/" + std::string(name) + ext);
      const std::string now = dir / ("Again/" + std::string(name) + ext);
      // Not every decay has all five files, so a file missing from the first save must be missing
      // from the second too.
      EXPECT_EQ(plat::FileExists(now), plat::FileExists(was)) << name << ext;
      if (plat::FileExists(was)) {
        EXPECT_EQ(ReadFile(now), ReadFile(was)) << name << ext;
      }
    }
}

TEST_F(DataSetSeriesTest, FitRequestsLeaveTheIRFOfADecayWithoutOneUnmade) {
  const DisplaySetup setups[] = {
      {"plain", false, false, 0, false, false},
      {"background subtracted", false, false, 0, false, true},
  };
  for (const DisplaySetup& d : setups) {
    SCOPED_TRACE(d.what);
    for (CDataManager* dm : {&opened, &openedMade}) ApplyDisplaySetup(*dm, d);
    for (int i = 0; i < opened.GetLifetimeProfileCount(); ++i) {
      auto a = std::make_unique<tagFITREQUEST>();
      auto b = std::make_unique<tagFITREQUEST>();
      std::string errorA, errorB;
      const bool okA = openedMade.PrepareLifetimeFit(i, {1, false, false, false, false, openedMade.FitStartRecord()},
                                                     a.get(), errorA);
      ASSERT_EQ(opened.PrepareLifetimeFit(i, {1, false, false, false, false, opened.FitStartRecord()}, b.get(), errorB),
                okA);
      if (okA) {
        EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(tagFITREQUEST)), 0);
      }
    }
    ExpectSameSeries(openedMade, opened);
    for (int i = 0; i < opened.GetLifetimeProfileCount(); ++i) {
      const CLifetimeProfData& p = *opened.GetLifetimeProfile(i);
      // Leaves "Plain" and "Fitted", the two decays saved without an IRF.
      if (p.HasIRF != 0) continue;
      SCOPED_TRACE(p.Name);
      // Still unmade although a fit was prepared and ExpectSameSeries has just read it: reading
      // zeros must not allocate them.
      EXPECT_TRUE(p.IRF.IsUnmade());
      // Zeros less a background are not zeros: only then is the normalised IRF made.
      EXPECT_EQ(p.IRFNormalized.IsUnmade(), !d.bgSubtracted);
      // In contrast to the IRF, the normalised counts are made by now, whereas the first test
      // finds them unmade after a mere open and read.
      EXPECT_FALSE(p.CountsNormalized.IsUnmade());
    }
  }
}

}  // namespace

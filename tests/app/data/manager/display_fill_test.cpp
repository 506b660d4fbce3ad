// The lifetime display series wait after an update (and after an open) and
// are computed, all of one decay together, when one of them is first touched.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/data/DataManager.h"
#include "manager_test_support.h"
#include "platform/core/msgbox.h"
#include "platform/core/profile.h"

using namespace manager_test;

namespace {

constexpr int kPoints = 40;

// A decay with a fit and an IRF, so that every step of the transform writes.
std::unique_ptr<CLifetimeProfData> Decay(const std::string& name, double peak) {
  // The peak lies at channel 5 and falls off on both sides, on a floor of 3. With a peak of 900,
  // channel 5 holds 903.
  auto p = MakeDecay(kPoints, 0.25, [&](int i) { return std::round(peak * std::exp(-0.1 * std::abs(i - 5))) + 3.0; });
  p->Name = name;
  p->MeasCondition.ChannelCount = kPoints;
  // Makes the wavelength differ between decays: peaks of 900, 5000 and 70 give 427, 453 and 470.
  p->MeasCondition.EmissionWavelength = 400 + static_cast<int>(peak) % 97;
  Series fit(kPoints), irf(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    // The fit runs one count below the data, so a fit display filled from the counts by mistake
    // would be noticed.
    fit[i] = p->Counts[i] - 1.0;
    irf[i] = i == 4 ? 300.0 : 2.0;
  }
  p->Fit = fit;
  p->IRF = irf;
  p->HasIRF = 1;
  p->IRFName = "Lamp";
  p->ComponentCount = 1;
  p->Tau = {2.0, 0, 0, 0, 0};
  p->A = {1.0, 0, 0, 0, 0};
  // The background of 4 stays below the counts used here. Even the lowest peak, 70, leaves
  // round(2.34) + 3 = 5 in the last channel, so the subtraction does not reach the log floor.
  p->BGSubtracted = 1;
  p->BGSetup.emissionBG = 4.0;
  p->BGSetup.excitationBG = 1.0;
  p->IRFShift = 1;
  p->CursorIndex = {1, 30, 1, 30};
  return p;
}

void DisplaySetup(CDataManager& dm) {
  // Not normalised to the graph: that would bring the IRF to the decay's height.
  dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS)->NormalizeOn = 0;
  dm.EditFittingSetup()->IRFNormalize = 1;
  dm.EditFittingSetup()->IRFNormalizeType = 0;
  dm.EditFittingSetup()->ShiftDisplay = 1;
  *dm.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
}

// Adds three decays of very different height, so results that end up at the wrong decay cannot
// compare equal. No update is made here; callers choose when the displays start to wait.
void Fill(CDataManager& dm) {
  DisplaySetup(dm);
  dm.AddLifetimeProfile(Decay("First", 900.0));
  dm.AddLifetimeProfile(Decay("Second", 5000.0));
  dm.AddLifetimeProfile(Decay("Third", 70.0));
}

// What the transform gave, read at once after the update.
struct Display {
  Series countsDisplay, countsLog, irfDisplay, fitDisplay;
  double irfScale = 0.0;
};

// Copies the results out. Reading a series makes a waiting decay compute its display, so checks
// for waiting have to come before this call.
Display Read(const CLifetimeProfData& p) {
  return {p.CountsDisplay, p.CountsLog, p.IRFDisplay, p.FitDisplay, p.IRFDisplayScale};
}

std::vector<Display> ReadAll(const CDataManager& dm) {
  std::vector<Display> out;
  for (int i = 0; i < dm.GetLifetimeProfileCount(); ++i) out.push_back(Read(*dm.GetLifetimeProfile(i)));
  return out;
}

// The expected values: one update, then everything read at once. The copies outlive the manager
// used to make them.
std::vector<Display> Reference() {
  CDataManager dm;
  Fill(dm);
  dm.UpdateLifetimeDisplayData();
  return ReadAll(dm);
}

// Compares without a tolerance, because a delayed transform has to do exactly the same arithmetic
// as one read immediately.
void ExpectDisplay(const Display& got, const Display& want) {
  EXPECT_EQ(got.countsDisplay, want.countsDisplay);
  EXPECT_EQ(got.countsLog, want.countsLog);
  EXPECT_EQ(got.irfDisplay, want.irfDisplay);
  EXPECT_EQ(got.fitDisplay, want.fitDisplay);
  EXPECT_EQ(got.irfScale, want.irfScale);
}

// IsPending asks without starting the computation, unlike size(), empty() or an element access, so
// this can be called without changing the state under test.
bool AnyWaiting(const CLifetimeProfData& p) {
  return p.CountsDisplay.IsPending() || p.CountsLog.IsPending() || p.IRFDisplay.IsPending() || p.FitDisplay.IsPending();
}
// A waiting decay has all four series pending and also holds the fill that will compute them; once
// it has run, DisplayFill() is null.
bool AllWaiting(const CLifetimeProfData& p) {
  return p.CountsDisplay.IsPending() && p.CountsLog.IsPending() && p.IRFDisplay.IsPending() &&
         p.FitDisplay.IsPending() && p.DisplayFill() != nullptr;
}

TEST(LifetimeDisplayFill, TheReferenceIsAWorkingTransform) {
  // Guards the reference: normalised, background taken off, IRF scaled and logged.
  const std::vector<Display> ref = Reference();
  ASSERT_EQ(ref.size(), 3u);
  for (const Display& d : ref) {
    ASSERT_EQ(d.countsLog.size(), static_cast<std::size_t>(kPoints));
    EXPECT_NE(d.irfScale, 1.0);
    EXPECT_NE(d.countsDisplay[5], 0.0);
    EXPECT_NE(d.fitDisplay[5], 0.0);
    // Channel 5 is the peak, well above the log floor, so the plain log10 applies without
    // clamping.
    EXPECT_NEAR(d.countsLog[5], std::log10(d.countsDisplay[5]), 1e-12);
  }
}

TEST(LifetimeDisplayFill, AnOpenLeavesEveryDisplayWaitingAndTheFirstReadFillsThatDecayOnly) {
  // Answers yes to any message box that saving or opening may show. The responder is set outside
  // the manager and would outlast the test, hence the reset at its end.
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDYES; });
  TempDir dir;
  {
    CDataManager saved;
    Fill(saved);
    ASSERT_EQ(saved.SaveDataSet(dir.path() + "/Set", 1, 1, -1), 1);
  }
  std::vector<Display> ref;
  {
    // The expected values come from the reopened set, so they start from the same stored data as
    // every case below. ReadAll resolves all three decays, which is why the cases need managers of
    // their own.
    CDataManager dm;
    DisplaySetup(dm);
    ASSERT_EQ(dm.OpenDataSet(dir.path() + "/Set/Set.zel", nullptr), 1);
    ref = ReadAll(dm);
    ASSERT_EQ(ref.size(), 3u);
    EXPECT_NE(ref[1].irfScale, 1.0);
  }
  using Access = std::function<void(CLifetimeProfData&)>;
  struct Case {
    const char* name;
    // One way of reaching a single series or the IRF scale. Each must fill the whole decay,
    // whichever member it goes through.
    Access touch;
  };
  // as_const selects the read-only access; without it an element or data() access counts as a
  // possible write. Both kinds have to see computed values, as do questions such as empty().
  const Case cases[] = {
      {"size of the log", [](CLifetimeProfData& p) { (void)std::as_const(p.CountsLog).size(); }},
      {"element of the display", [](CLifetimeProfData& p) { (void)std::as_const(p.CountsDisplay)[3]; }},
      {"IRF display as a Series", [](CLifetimeProfData& p) { (void)static_cast<const Series&>(p.IRFDisplay); }},
      {"fit display iterated", [](CLifetimeProfData& p) { (void)*std::as_const(p.FitDisplay).begin(); }},
      {"fit display written", [](CLifetimeProfData& p) { (void)p.FitDisplay.data(); }},
      {"unmade asked", [](CLifetimeProfData& p) { (void)p.IRFDisplay.IsUnmade(); }},
      {"empty asked", [](CLifetimeProfData& p) { (void)p.CountsLog.empty(); }},
      {"compared", [](CLifetimeProfData& p) { (void)(p.CountsDisplay == p.CountsLog); }},
      {"IRF scale", [](CLifetimeProfData& p) { (void)static_cast<double>(p.IRFDisplayScale); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The set is opened anew for each case, since a decay that has been filled does not go back to
    // waiting by itself.
    CDataManager dm;
    DisplaySetup(dm);
    ASSERT_EQ(dm.OpenDataSet(dir.path() + "/Set/Set.zel", nullptr), 1);
    ASSERT_EQ(dm.GetLifetimeProfileCount(), 3);
    for (int i = 0; i < 3; ++i) {
      const CLifetimeProfData& p = *dm.GetLifetimeProfile(i);
      EXPECT_TRUE(AllWaiting(p));
      // The time axis is scaled at once: it is read everywhere.
      EXPECT_EQ(p.TimeDisplay, p.Time);
    }
    // Touches the middle decay, so that a fill spreading to the one before or the one after would
    // be caught.
    c.touch(*dm.GetLifetimeProfile(1));
    EXPECT_FALSE(AnyWaiting(*dm.GetLifetimeProfile(1)));
    EXPECT_EQ(dm.GetLifetimeProfile(1)->DisplayFill(), nullptr);
    // These checks come before the Read calls below, which would themselves resolve decays 0 and
    // 2.
    EXPECT_TRUE(AllWaiting(*dm.GetLifetimeProfile(0)));
    EXPECT_TRUE(AllWaiting(*dm.GetLifetimeProfile(2)));
    ExpectDisplay(Read(*dm.GetLifetimeProfile(1)), ref[1]);
    ExpectDisplay(Read(*dm.GetLifetimeProfile(0)), ref[0]);
    ExpectDisplay(Read(*dm.GetLifetimeProfile(2)), ref[2]);
  }
  plat::SetMessageBoxResponder(nullptr);
}

// Decays whose display is computed on threads, all at once, get exactly what
// each gets when it is first touched, under every set-up that steers the
// transform; decays before the first one asked for still wait.
TEST(LifetimeDisplayFill, DisplaysResolvedTogetherEqualThoseResolvedOneByOne) {
  struct Setup {
    const char* what;
    // With type 0 the IRF is scaled to the decay's height in either direction; type 1 limits that
    // to one direction.
    int normalize, irfNormalize, irfNormalizeType;
  };
  const Setup setups[] = {
      {"plain", 0, 0, 0}, {"IRF to the decay", 0, 1, 0}, {"IRF only up", 0, 1, 1}, {"normalised", 1, 1, 0}};
  // The remainders of i by 2, 3, 4 and 5 switch background, fractional counts, IRF and fit
  // independently, so neighbouring decays take different branches of the transform.
  constexpr int kDecays = 37;
  auto make = [](CDataManager& dm, const Setup& s) {
    DisplaySetup(dm);
    {
      auto g = dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS);
      g->NormalizeOn = s.normalize;
      g->NormalizeCursor1 = 0.5;
      g->NormalizeCursor2 = 6.0;
    }
    {
      auto f = dm.EditFittingSetup();
      f->IRFNormalize = s.irfNormalize;
      f->IRFNormalizeType = s.irfNormalizeType;
    }
    for (int i = 0; i < kDecays; ++i) {
      auto p = Decay("D" + std::to_string(i), 50.0 + 613.0 * i);
      // Whole counts, counts with fractions, with and without IRF, fit or background.
      if (i % 3 == 1)
        for (double& v : p->Counts) v += 0.37;
      // Assigned before the decay is handed over and the update is made, so the waiting transform
      // sees these settings.
      p->HasIRF = i % 4 != 2;
      p->ComponentCount = i % 5 == 3 ? 0 : 1;
      p->BGSubtracted = i % 2;
      dm.AddLifetimeProfile(std::move(p));
    }
    dm.UpdateLifetimeDisplayData();
  };
  for (const Setup& s : setups) {
    SCOPED_TRACE(s.what);
    // Two managers with equal contents: the displays of one are resolved by reading them in turn,
    // those of the other by a single call.
    CDataManager one, all;
    make(one, s);
    make(all, s);
    const std::vector<Display> want = ReadAll(one);
    // 5 is the first index to resolve; decays 0 to 4 are left waiting.
    all.ResolveLifetimeDisplays(5);
    for (int i = 0; i < kDecays; ++i) {
      SCOPED_TRACE(i);
      // Has to run before ReadAll(all), which would resolve the first five as well.
      EXPECT_EQ(AllWaiting(*all.GetLifetimeProfile(i)), i < 5);
      if (i >= 5) {
        EXPECT_FALSE(AnyWaiting(*all.GetLifetimeProfile(i)));
      }
    }
    const std::vector<Display> got = ReadAll(all);
    for (int i = 0; i < kDecays; ++i) {
      SCOPED_TRACE(i);
      ExpectDisplay(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]);
    }
    // Nothing waits: nothing to do, nothing changed.
    all.ResolveLifetimeDisplays();
    ExpectDisplay(Read(*all.GetLifetimeProfile(9)), want[9]);
  }
}

TEST(LifetimeDisplayFill, ACopyOrAMoveOfAWaitingDecayReadsTheTransform) {
  const std::vector<Display> ref = Reference();
  struct Case {
    const char* name;
    std::function<CLifetimeProfData(CLifetimeProfData&)> take;
    // False for the moves: a moved-from decay has no specified contents to compare, so just its
    // waiting state is checked.
    bool sourceKept;
  };
  const Case cases[] = {
      {"copied", [](CLifetimeProfData& p) { return CLifetimeProfData(p); }, true},
      {"copy-assigned",
       [](CLifetimeProfData& p) {
         CLifetimeProfData out;
         out = p;
         return out;
       },
       true},
      {"moved", [](CLifetimeProfData& p) { return CLifetimeProfData(std::move(p)); }, false},
      {"move-assigned",
       [](CLifetimeProfData& p) {
         CLifetimeProfData out;
         out = std::move(p);
         return out;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the block so that it outlives the manager and the decay it was taken from.
    CLifetimeProfData taken;
    {
      CDataManager dm;
      Fill(dm);
      dm.UpdateLifetimeDisplayData();
      CLifetimeProfData& p = *dm.GetLifetimeProfile(2);
      ASSERT_TRUE(AllWaiting(p));
      // The assignment from the returned temporary is itself a move, so each case also passes
      // through move assignment.
      taken = c.take(p);
      // Copying or moving resolves the source first; a fill passed along would still refer to the
      // source decay and its manager.
      EXPECT_FALSE(AnyWaiting(p));
      if (c.sourceKept) ExpectDisplay(Read(p), ref[2]);
      EXPECT_TRUE(AllWaiting(*dm.GetLifetimeProfile(0)));
    }
    // The manager and the source are gone: the taken decay holds nothing of theirs.
    EXPECT_FALSE(AnyWaiting(taken));
    ExpectDisplay(Read(taken), ref[2]);
  }
}

TEST(LifetimeDisplayFill, AWriteToOneWaitingSeriesKeepsTheOthersRight) {
  const std::vector<Display> ref = Reference();
  const Series written(kPoints, 7.5);
  using Edit = std::function<void(Series&)>;
  struct Case {
    const char* name;
    // The two member pointers name the same series, once in the profile and once in the expected
    // results, so one loop can serve all four series.
    ProfileSeries CLifetimeProfData::*series;
    Series Display::*reference;
    std::function<void(ProfileSeries&)> write;
    Edit expected;  // applied to the transform's values
  };
  // For writes that replace the whole series, nothing of the transform may remain in it.
  const Edit replaced = [&](Series& s) { s = written; };
  const Case cases[] = {
      {"log assigned", &CLifetimeProfData::CountsLog, &Display::countsLog, [&](ProfileSeries& s) { s = written; },
       replaced},
      {"display moved into", &CLifetimeProfData::CountsDisplay, &Display::countsDisplay,
       [&](ProfileSeries& s) { s = Series(written); }, replaced},
      {"fit display filled", &CLifetimeProfData::FitDisplay, &Display::fitDisplay,
       [](ProfileSeries& s) { s.assign(static_cast<std::size_t>(kPoints), 7.5); }, replaced},
      {"IRF display computed", &CLifetimeProfData::IRFDisplay, &Display::irfDisplay,
       [](ProfileSeries& s) { s.Compute(kPoints, [](std::size_t) { return 7.5; }); }, replaced},
      {"log element", &CLifetimeProfData::CountsLog, &Display::countsLog, [](ProfileSeries& s) { s[0] = 7.5; },
       [](Series& s) { s[0] = 7.5; }},
      {"display grown", &CLifetimeProfData::CountsDisplay, &Display::countsDisplay,
       [](ProfileSeries& s) { s.resize(kPoints + 1, 7.5); }, [](Series& s) { s.push_back(7.5); }},
      {"IRF display cleared", &CLifetimeProfData::IRFDisplay, &Display::irfDisplay, [](ProfileSeries& s) { s.clear(); },
       [](Series& s) { s.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDataManager dm;
    Fill(dm);
    dm.UpdateLifetimeDisplayData();
    CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
    // The write must run the waiting fill first. Otherwise a later fill would overwrite the
    // written values, and a change to one element would leave its neighbours without the
    // transform's values.
    c.write(p.*c.series);
    EXPECT_FALSE(AnyWaiting(p));
    Display want = ref[0];
    // Applies the same change to the reference; the other three series and the scale must still
    // equal the plain transform.
    c.expected(want.*c.reference);
    ExpectDisplay(Read(p), want);
  }
}

TEST(LifetimeDisplayFill, AFitResultWrittenWhileWaitingKeepsTheTransformOfTheNewFit) {
  // A fit writes FitDisplay and updates again: the display follows the new fit.
  CDataManager dm;
  Fill(dm);
  dm.UpdateLifetimeDisplayData();
  CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
  // This write resolves the first update with the old fit. The second update must set the decay
  // waiting again, or the zeros written here would stay.
  p.FitDisplay.assign(static_cast<std::size_t>(kPoints), 0.0);
  p.Fit = Series(kPoints, 50.0);
  dm.UpdateLifetimeDisplayData();
  CDataManager eager;
  Fill(eager);
  // The new fit is in place before this manager's single update, so no earlier transform can
  // influence the expected values.
  eager.GetLifetimeProfile(0)->Fit = Series(kPoints, 50.0);
  eager.UpdateLifetimeDisplayData();
  ExpectDisplay(Read(p), Read(*eager.GetLifetimeProfile(0)));
}

TEST(LifetimeDisplayFill, AnUpdateThatStopsScalingTheIRFKeepsTheScaleOfTheOneBefore) {
  // Eagerly, the first update set the scale and the second leaves it: so must a waiting pair.
  const std::vector<Display> ref = Reference();
  CDataManager dm;
  Fill(dm);
  dm.UpdateLifetimeDisplayData();
  // With scaling off, the transform leaves IRFDisplayScale alone. The value must therefore come
  // from the first update, although nobody read it before the second one replaced that fill.
  dm.EditFittingSetup()->IRFNormalize = 0;
  dm.UpdateLifetimeDisplayData();
  ASSERT_TRUE(AllWaiting(*dm.GetLifetimeProfile(1)));
  EXPECT_EQ(static_cast<double>(dm.GetLifetimeProfile(1)->IRFDisplayScale), ref[1].irfScale);
}

TEST(LifetimeDisplayFill, WaitingDecaysRemovedOrDestroyedWithTheManagerLeaveNothingBehind) {
  const std::vector<Display> ref = Reference();
  {
    CDataManager dm;
    Fill(dm);
    dm.UpdateLifetimeDisplayData();
    // The later decays move up, so index 0 now holds the second one. Its fill must still find the
    // right decay.
    ASSERT_EQ(dm.RemoveLifetimeProfile(0), 1);
    ASSERT_EQ(dm.GetLifetimeProfileCount(), 2);
    ExpectDisplay(Read(*dm.GetLifetimeProfile(0)), ref[1]);
    // Sets the remaining decays waiting again, so that they are deleted in that state.
    dm.UpdateLifetimeDisplayData();
    dm.DeleteAllProfiles();
    // The same decay as the third one of Fill, which is why ref[2] applies.
    dm.AddLifetimeProfile(Decay("Third", 70.0));
    dm.UpdateLifetimeDisplayData();
    ExpectDisplay(Read(*dm.GetLifetimeProfile(0)), ref[2]);
    dm.UpdateLifetimeDisplayData();
    // Destroyed with a decay waiting.
    ASSERT_TRUE(AllWaiting(*dm.GetLifetimeProfile(0)));
  }
}

TEST(LifetimeDisplayFill, AReaderWhileTheWorkerWritesCountsSeesOneOfTheTwoStates) {
  CDataManager dm;
  DisplaySetup(dm);
  dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS)->NormalizeOn = 0;
  // With normalising and IRF scaling off, a flat decay's display equals its counts, and each of
  // the two readings can be recognised by comparison.
  dm.EditFittingSetup()->IRFNormalize = 0;
  dm.AddLifetimeProfile(MakeDecay(kPoints, 0.25, [](int) { return 10.0; }));
  CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
  const Series low(kPoints, 10.0), high(kPoints, 20.0);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    // As the measurement stores a reading: under the list lock, Counts only.
    for (int i = 0; !stop.load(); ++i) {
      // The reader's transform must take its counts under this same lock; without it, a copy in
      // progress could show part of each reading.
      auto lock = dm.LockLists();
      const Series& from = i % 2 == 0 ? high : low;
      // Overwrites the values in place, so the length of Counts does not change while the other
      // thread uses it.
      std::copy(from.begin(), from.end(), p.Counts.begin());
    }
  });
  int seenLow = 0, seenHigh = 0;
  for (int i = 0; i < 2000; ++i) {
    // Sets the decay waiting again in each round; otherwise the first filled display would be read
    // 2000 times.
    dm.UpdateLifetimeDisplayData();
    const Series shown = p.CountsDisplay;
    if (shown == low)
      ++seenLow;
    else if (shown == high)
      ++seenHigh;
    else
      ADD_FAILURE() << "a display mixed of two readings at round " << i;
  }
  // Must come before join, since the worker's loop ends on nothing else.
  stop = true;
  worker.join();
  // How the rounds divide between the two readings depends on scheduling, so just the sum is
  // fixed.
  EXPECT_EQ(seenLow + seenHigh, 2000);
}

}  // namespace

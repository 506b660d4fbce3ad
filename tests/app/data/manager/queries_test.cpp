// Names, selections, point values and time units; and the list lock under a
// measurement worker that appends and grows profiles while the UI draws.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "manager_test_support.h"
#include "platform/core/held_locks.h"
#include "tests/support/data_records.h"

using namespace manager_test;

namespace {

// A profile with a name and no channels. Checked stays at its default, which the selection queries
// treat as checked.
std::unique_ptr<CLifetimeProfData> Named(const std::string& name) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = name;
  return p;
}

TEST(Queries, UniqueNamesAreNeverReused) {
  CDataManager dm;
  dm.AddLifetimeProfile(Named("0"));
  dm.AddLifetimeProfile(Named("1"));
  // "0" and "1" are listed, so "2" comes next. The following call gives "3" although no profile
  // named "2" was added, because a name counts as used once it is handed out. Each of the three
  // lists counts for itself.
  EXPECT_EQ(dm.MakeUniqueLifetimeName(), "2");
  EXPECT_EQ(dm.MakeUniqueLifetimeName(), "3");
  EXPECT_EQ(dm.MakeUniqueIRFName(), "0");
  EXPECT_EQ(dm.MakeUniqueSpectName(), "0");
  EXPECT_EQ(dm.MakeUniqueSpectName(), "1");
}

TEST(Queries, NamesMatchWithoutRegardToCase) {
  CDataManager dm;
  dm.AddLifetimeProfile(Named("VV"));
  dm.AddLifetimeProfile(Named("vv"));
  // Both names match without regard to case, and the first one in list order wins.
  EXPECT_EQ(dm.FindLifetimeProfileByName("vV"), dm.GetLifetimeProfile(0));
  EXPECT_EQ(dm.FindLifetimeProfileByName("x"), nullptr);
  // The name alone decides: no "hh" profile is in the list.
  EXPECT_TRUE(dm.IsAnisotropyProfileName("hh"));
  EXPECT_TRUE(dm.IsAnisotropyProfileName(""));  // the fit and residual rows
  EXPECT_FALSE(dm.IsAnisotropyProfileName("RR"));
  EXPECT_EQ(dm.IndexOfLifetimeProfile(dm.GetLifetimeProfile(1)), 1);
  // The search goes by the object's address, so a profile that was never added is not found.
  CLifetimeProfData other;
  EXPECT_EQ(dm.IndexOfLifetimeProfile(&other), -1);
}

// Renaming through the data manager: one rule for the four lists, each name
// checked against the list it belongs to (an anisotropy row against the
// lifetime list), and a change marks the data modified.
TEST(Queries, RenameKeepsOneRuleAndChecksTheRightList) {
  using L = CDataManager::NameList;
  using R = CDataManager::RenameResult;
  // shown is the name the caller had on display and typed is the wish. An empty after means that
  // no name can be read at that place.
  struct Case {
    const char* what;
    L list;
    int index;
    std::string shown, typed;
    R result;
    std::string after;
  };
  // The typed name may differ from the profile's own only in letter case, but not from another's
  // in the same list. A shown name that no longer fits, such as "old" for a profile now called
  // "abc", refuses the change so that a different profile isn't renamed by mistake.
  const Case cases[] = {
      {"lifetime: letter case only", L::kLifetime, 0, "abc", "ABC", R::kRenamed, "ABC"},
      {"lifetime: another's name in other letters", L::kLifetime, 0, "abc", "SAMPLE", R::kNameTaken, "abc"},
      {"lifetime: a free name", L::kLifetime, 0, "abc", "new", R::kRenamed, "new"},
      {"lifetime: the same text", L::kLifetime, 0, "abc", "abc", R::kUnchanged, "abc"},
      {"lifetime: renamed meanwhile", L::kLifetime, 0, "old", "new", R::kNoProfile, "abc"},
      {"lifetime: no such row", L::kLifetime, 2, "", "new", R::kNoProfile, ""},
      {"IRF: another IRF's name", L::kIRF, 0, "irf", "LAMP", R::kNameTaken, "irf"},
      {"IRF: a lifetime profile's name is free here", L::kIRF, 0, "irf", "Sample", R::kRenamed, "Sample"},
      {"spectrum: another spectrum's name", L::kSpectrum, 0, "s0", "peak", R::kNameTaken, "s0"},
      {"spectrum: an IRF's name is free here", L::kSpectrum, 0, "s0", "Lamp", R::kRenamed, "Lamp"},
      {"anisotropy: a lifetime profile's name", L::kAnisotropy, 1, "VH", "sample", R::kNameTaken, "VH"},
      {"anisotropy: letter case only", L::kAnisotropy, 0, "VV", "vv", R::kRenamed, "vv"},
      {"anisotropy: an IRF's name is free here", L::kAnisotropy, 4, "R", "Lamp", R::kRenamed, "Lamp"},
      {"anisotropy: the fit has no name of its own", L::kAnisotropy, CAniProfData::ROW_FIT, "", "x", R::kNoProfile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataManager dm;
    dm.AddLifetimeProfile(Named("abc"));
    dm.AddLifetimeProfile(Named("Sample"));
    for (const char* n : {"irf", "Lamp"}) {
      auto p = std::make_unique<CIRFProfData>();
      p->Name = n;
      dm.AddIRFProfile(std::move(p));
    }
    for (const char* n : {"s0", "Peak"}) {
      auto p = std::make_unique<CSpectProfData>();
      p->Name = n;
      dm.AddSpectProfile(std::move(p));
    }
    // Cleared after the profiles were added, so a 1 further down can only come from RenameProfile.
    dm.SetModified(0);
    EXPECT_EQ(dm.RenameProfile(c.list, c.index, c.shown, c.typed), c.result);
    std::string now;
    EXPECT_EQ(dm.GetProfileName(c.list, c.index, now), !c.after.empty());
    EXPECT_EQ(now, c.after);
    EXPECT_EQ(dm.IsModified(), c.result == R::kRenamed ? 1 : 0);
    // The list lock must be released on every way out, including the early refusals.
    EXPECT_EQ(plat::MarkedLockDepth(), 0);
  }
}

TEST(Queries, SaveNameHistoryKeepsFiveNewestFirst) {
  CDataManager dm;
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) dm.AddSaveNameToHistory(n);
  // Six names were added, so the oldest, "a", has dropped out.
  EXPECT_EQ(dm.GetSettings().SaveNameHistory, (std::vector<std::string>{"f", "e", "d", "c", "b"}));
  // "D" matches "d" without regard to case, so the old entry goes and the new spelling moves to
  // the front. The list stays at five and "b" is kept.
  dm.AddSaveNameToHistory("D");
  EXPECT_EQ(dm.GetSettings().SaveNameHistory, (std::vector<std::string>{"D", "f", "e", "c", "b"}));
}

TEST(Queries, TimeUnits) {
  struct Case {
    int mode;
    const char* name;
    double factor;
  };
  // The factor converts from nanoseconds: 1 ns is 1000 ps or 0.001 us. A mode outside 0 to 3 gives
  // an empty name and leaves values unscaled.
  const Case cases[] = {{0, "ps", 1000}, {1, "ns", 1}, {2, "us", 0.001}, {3, "ms", 1e-6}, {7, "", 1}, {-1, "", 1}};
  for (const Case& c : cases) {
    CDataManager dm;
    dm.EditSettings()->XUnitMode = c.mode;
    EXPECT_EQ(dm.GetTimeUnitName(), c.name) << c.mode;
    EXPECT_EQ(dm.GetTimeUnitFactor(), c.factor) << c.mode;
  }
}

TEST(Queries, SelectionsByExcitation) {
  CDataManager dm;
  auto led = Named("led");
  led->MeasCondition.ExcitationMode = 0;
  led->MeasCondition.LEDSelect = 1;
  auto ext = Named("ext");
  ext->MeasCondition.ExcitationMode = 1;
  ext->MeasCondition.ExternalExcitationWavelength = 470.0;
  auto unchecked = Named("unchecked");
  unchecked->MeasCondition = led->MeasCondition;
  unchecked->Checked = 0;
  auto old = Named("old");
  // Version 0 keeps this profile out of both queries below, although it is checked and has the
  // same LED as the first one.
  old->MeasCondition.Version = 0;
  old->MeasCondition.ExcitationMode = 0;
  old->MeasCondition.LEDSelect = 1;
  dm.AddLifetimeProfile(std::move(led));
  dm.AddLifetimeProfile(std::move(ext));
  dm.AddLifetimeProfile(std::move(unchecked));
  dm.AddLifetimeProfile(std::move(old));
  auto names = [](const std::vector<CLifetimeProfData*>& v) {
    std::vector<std::string> n;
    for (auto* p : v) n.push_back(p->Name);
    return n;
  };
  EXPECT_EQ(names(dm.GetCheckedLifetimeProfiles()), (std::vector<std::string>{"led", "ext"}));
  // A leading 1 selects by LED number, here 1, and the wavelength plays no part. A leading 0
  // selects external light by its wavelength.
  EXPECT_EQ(names(dm.GetLifetimeProfilesAtWavelength({1, 0.0, 1})), (std::vector<std::string>{"led"}));
  EXPECT_EQ(names(dm.GetLifetimeProfilesAtWavelength({0, 470.0, 0})), (std::vector<std::string>{"ext"}));
  // Two views asking in turn: the first view's list is its own.
  const auto checked = dm.GetCheckedLifetimeProfiles();
  // The lists are held side by side: the second query must not change the result of the first.
  const auto atLED = dm.GetLifetimeProfilesAtWavelength({1, 0.0, 1});
  EXPECT_EQ(names(checked), (std::vector<std::string>{"led", "ext"}));
  EXPECT_EQ(names(atLED), (std::vector<std::string>{"led"}));

  auto spect = [](int type, uint32_t integ, int checked, double ex) {
    auto s = std::make_unique<CSpectProfData>();
    s->SpectCondition.SpectrumType = type;
    s->SpectCondition.IntegCount = integ;
    s->SpectCondition.ExcitationMode = 1;
    s->SpectCondition.ExternalExcitationWavelength = ex;
    s->Checked = checked;
    return s;
  };
  dm.AddSpectProfile(spect(1, 0, 0, 0.0));    // no condition, unchecked: shown
  dm.AddSpectProfile(spect(1, 1, 1, 470.0));  // matches
  dm.AddSpectProfile(spect(1, 1, 0, 470.0));  // unchecked
  dm.AddSpectProfile(spect(0, 1, 1, 470.0));  // a time-resolved spectrum
  testsupport::TimeSpectraRecord(dm).HasFullRange = 1;
  // Kept are entry 0, which has no condition, entry 1, which matches, and the full-range spectrum
  // after the listed ones. Entry 2 is unchecked and entry 3 has the other spectrum type.
  const auto at = dm.GetSpectProfilesAtWavelength({0, 470.0, 0});
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0], dm.GetSpectProfile(0));
  EXPECT_EQ(at[1], dm.GetSpectProfile(1));
  EXPECT_EQ(at[2], &testsupport::TimeSpectraRecord(dm).FullRangeSpectrum);
  testsupport::TimeSpectraRecord(dm).SpectrumCount = 2;
  // An integration count of 0 means no condition here too, so this window is shown at any
  // excitation.
  testsupport::TimeSpectraRecord(dm).WindowSpectrum[1].SpectCondition.IntegCount = 0;
  testsupport::TimeSpectraRecord(dm).WindowSpectrum[0].SpectCondition.ExcitationMode = 0;  // an LED: no match
  const auto shown = dm.GetSpectProfilesForDisplay({0, 470.0, 0});
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1], &testsupport::TimeSpectraRecord(dm).WindowSpectrum[1]);
  EXPECT_EQ(shown[2], dm.GetSpectProfile(3));
  // Hiding makes the count read 0 and shortens a new display list from 3 entries to 2. Lists
  // fetched earlier keep their entries.
  dm.SetTimeSpectrumHidden(1);
  EXPECT_EQ(dm.GetTimeSpectrumCount(), 0);
  EXPECT_EQ(dm.GetSpectProfilesForDisplay({0, 470.0, 0}).size(), 2u);
  EXPECT_EQ(at.size(), 3u);  // the graph's list is not the display's
  EXPECT_EQ(shown.size(), 3u);
  // Here a leading 1 finds external light, unlike in the wavelength queries above. The spectrum
  // type doesn't matter, so entry 3 is included; entry 2 is left out as unchecked.
  EXPECT_EQ(dm.GetSpectIndicesWithCondition({1, 470.0, 0}), (std::vector<int>{0, 1, 3}));
}

TEST(Queries, PointValuesAsTheGraphShowsThem) {
  CDataManager dm;
  auto p = MakeDecay(5, 1.0, [](int i) {
    return std::vector<double>{10, 110, 60, 20, 10}[static_cast<std::size_t>(i)];
  });
  // With a shift of 2, channel 1 shows the IRF value of channel 1 + 2 = 3, which is 5. For channel
  // 4 the source would be channel 6, beyond the last one, and the value is 0.
  p->IRF = Series{5, 105, 55, 5, 5};
  p->Fit = Series{0, 100, 50, 10, 0};
  p->Residual = Series{0, 1, -1, 0.5, 0};
  p->HasIRF = 1;
  p->IRFShift = 2;
  dm.AddLifetimeProfile(std::move(p));
  double d, i, f, r;
  dm.GetLifetimePointValues(0, 1, &d, &i, &f, &r);
  EXPECT_EQ(d, 110.0);
  EXPECT_EQ(i, 5.0);  // IRF at channel 3
  EXPECT_EQ(f, 100.0);
  EXPECT_EQ(r, 1.0);
  dm.GetLifetimePointValues(0, 4, &d, &i, &f, &r);
  EXPECT_EQ(i, 0.0);  // shifted outside the profile

  {
    auto g = dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS);
    g->NormalizeOn = 1;
    g->NormalizeType = NORMALIZE_PEAK;
    g->NormalizeMax = 1.0;
    g->NormalizeCursor1 = 0.0;
    g->NormalizeCursor2 = 4.0;
  }
  // Each curve is divided by its own peak between the cursors: 110 for the data, 100 for the fit
  // and 105 for the IRF.
  dm.GetLifetimePointValues(0, 1, &d, &i, &f, &r);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(f, 1.0);
  EXPECT_DOUBLE_EQ(i, 5.0 / 105.0);
  EXPECT_EQ(r, 1.0);  // never normalised
  CLifetimeProfData* q = dm.GetLifetimeProfile(0);
  // The background comes off before the peak is taken. For channel 2 the data gives (60 - 10) /
  // (110 - 10) = 0.5, and the IRF, read at channel 4, gives 5 - 5 = 0.
  q->BGSubtracted = 1;
  q->BGSetup.emissionBG = 10.0;
  q->BGSetup.excitationBG = 5.0;
  dm.GetLifetimePointValues(0, 2, &d, &i, &f, &r);
  EXPECT_DOUBLE_EQ(d, 50.0 / 100.0);
  EXPECT_DOUBLE_EQ(i, 0.0);  // channel 4 of the IRF minus its background
  // An unknown normalisation type yields 0 for the data and the fit, not the raw counts.
  dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS)->NormalizeType = 9;
  dm.GetLifetimePointValues(0, 2, &d, &i, &f, &r);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(f, 0.0);
  // There is one profile with five channels, so profile 1 and channel 5 are each the first index
  // past the end.
  EXPECT_THROW(dm.GetLifetimePointValues(1, 0, &d, &i, &f, &r), std::out_of_range);
  EXPECT_THROW(dm.GetLifetimePointValues(0, 5, &d, &i, &f, &r), std::out_of_range);

  auto s = std::make_unique<CSpectProfData>();
  s->SetSize(3);
  s->Wavelength = {400, 410, 420};
  s->Values = {0, 30, 60};
  s->SmoothOn = 1;
  s->SmoothPoints = 1;
  // Taken before the move, because s is empty once the list owns the spectrum.
  CSpectProfData* sp = s.get();
  dm.AddSpectProfile(std::move(s));
  double v = -1;
  dm.GetSpectValueAt(sp, 0, &v);
  // Smoothing takes one neighbour on each side and uses only those that exist: (0 + 30) / 2 = 15
  // at the left edge.
  EXPECT_EQ(v, 15.0);
  dm.EditGraphScale(GRAPH_SPECT)->NormalizeOn = 1;
  dm.EditGraphScale(GRAPH_SPECT)->NormalizeType = NORMALIZE_CURSOR2;
  dm.EditGraphScale(GRAPH_SPECT)->NormalizeCursor2 = 420.0;
  dm.EditGraphScale(GRAPH_SPECT)->NormalizeMax = 10.0;
  // The smoothed curve is scaled so that the value at cursor 2 becomes 10. At 420 it is (30 + 60)
  // / 2 = 45, so the first point becomes 15 * 10 / 45, that is 15 / 4.5.
  dm.GetSpectValueAt(sp, 0, &v);
  EXPECT_EQ(v, 15.0 / 4.5);
}

TEST(Queries, SupportModeConditionOfTheMeasurementKind) {
  CDataManager dm;
  dm.EditSettings()->UseBoard = 1;
  dm.EditSMCondition(1)->LEDSelect = 4;
  dm.EditAniSMCondition()->LEDSelect = 6;
  CSMCondition out;
  // The measurement type is still at its default, so the condition of the board in use, kind 1, is
  // copied out. Type 1 takes the anisotropy condition instead, whichever board is set.
  dm.GetSMCondition(out);
  EXPECT_EQ(out.LEDSelect, 4);
  dm.EditSettings()->MeasType = 1;
  dm.GetSMCondition(out);
  EXPECT_EQ(out.LEDSelect, 6);
}

// The worker appends decays and grows them channel block by channel block
// while the UI thread refreshes the display and walks the lists. Without the
// lock a moving array or series would be read after it was freed.
TEST(ListLock, WorkerAppendsAndGrowsWhileTheUIDraws) {
  CDataManager dm;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int k = 0; k < 40; ++k) {
      auto p = std::make_unique<CLifetimeProfData>();
      p->Name = dm.MakeUniqueLifetimeName();
      // Filled before it is listed: the display must never see an empty decay.
      p->SetSize(16);
      for (int i = 0; i < 16; ++i) {
        p->Time[static_cast<std::size_t>(i)] = i * 0.1;
        p->Counts[static_cast<std::size_t>(i)] = 1.0 + i;
      }
      // Ownership goes to the list, but the profile stays at its address when the list grows, so
      // the worker can go on filling it through this pointer.
      CLifetimeProfData* raw = p.get();
      dm.AddLifetimeProfile(std::move(p));
      for (int n = 32; n <= 512; n *= 2) {
        // Locked anew for each size from 32 to 512, which lets the UI thread in between. Resizing
        // and filling share one hold, so no reader meets channels that are not filled yet.
        auto lock = dm.LockLists();
        raw->SetSize(n);
        for (int i = 0; i < n; ++i) {
          raw->Time[static_cast<std::size_t>(i)] = i * 0.1;
          raw->Counts[static_cast<std::size_t>(i)] = 1.0 + i;
        }
      }
    }
    done = true;
  });
  int rounds = 0;
  // The second condition guarantees one pass even if the worker has finished before the loop
  // starts.
  while (!done || rounds == 0) {
    dm.UpdateLifetimeDisplayData();
    // The update above has released its own hold, so the lock is taken again for the whole walk.
    // The query inside locks once more on the same thread, and the pointers it returns are read
    // under this outer hold.
    auto lock = dm.LockLists();
    double sum = 0.0;
    for (const CLifetimeProfData* p : dm.GetCheckedLifetimeProfiles())
      for (double v : p->CountsLog) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
      }
    EXPECT_GE(sum, 0.0);
    ++rounds;
  }
  // Joined before the final checks, so the list can no longer change.
  worker.join();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 40);
  // Only the worker asked for names and it added each profile at once, so the names 0 to 39 match
  // the positions in the list.
  EXPECT_EQ(dm.GetLifetimeProfile(39)->Name, "39");
}

}  // namespace

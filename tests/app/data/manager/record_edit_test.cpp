// Edits of the stored settings and conditions: what they mark for the next
// change notice, and the copies that another thread reads under the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "manager_test_support.h"
#include "platform/core/held_locks.h"

using namespace manager_test;

namespace {

using Group = CDataManager::RecordGroup;

unsigned Pending(const CDataManager& dm, Group g) { return dm.PendingChanges(g); }

TEST(RecordEdits, AnEditMarksTheGroupsWhoseDisplayDependsOnIt) {
  // Short names keep the table below readable. Each expected value is compared for equality with
  // the whole pending mask, so an extra mark fails a case just as a missing one does.
  constexpr unsigned U = CDataManager::kChangeUnit, S = CDataManager::kChangeScale, F = CDataManager::kChangeFit;
  struct Case {
    const char* name;
    void (*edit)(CDataManager&);
    std::array<unsigned, CDataManager::kRecordGroupCount> marks;  // lifetime, IRF, spectrum, anisotropy
  };
  const Case cases[] = {
      {"spectrum scale", [](CDataManager& d) { d.EditGraphScale(GRAPH_SPECT)->Linear = 0; }, {0, 0, S, 0}},
      {"decay scale", [](CDataManager& d) { d.EditGraphScale(GRAPH_LIFETIME_ANALYSIS)->Offset = 2; }, {S, 0, 0, 0}},
      {"residual scale", [](CDataManager& d) { d.EditGraphScale(GRAPH_LIFETIME_RESIDUAL)->Linear = 0; }, {S, 0, 0, 0}},
      {"IRF scale", [](CDataManager& d) { d.EditGraphScale(GRAPH_IRF)->NormalizeOn = 1; }, {0, S, 0, 0}},
      {"anisotropy scale", [](CDataManager& d) { d.EditGraphScale(GRAPH_ANI_RESIDUAL)->Optimize = 1; }, {0, 0, 0, S}},
      {"both decay scales",
       [](CDataManager& d) {
         // Both scales go back in one call, but only the decay scale differs from the stored one.
         // The lifetime group is expected to hold the single scale mark, and no other group is
         // touched.
         CGraphScaleData decay = d.GetGraphScale(GRAPH_LIFETIME_ANALYSIS);
         decay.Offset = 2;
         d.SetLifetimeGraphScales(decay, d.GetGraphScale(GRAPH_LIFETIME_RESIDUAL));
       },
       {S, 0, 0, 0}},
      {"same scale written back",
       [](CDataManager& d) { *d.EditGraphScale(GRAPH_IRF) = d.GetGraphScale(GRAPH_IRF); },
       {0, 0, 0, 0}},
      {"fitting set-up", [](CDataManager& d) { d.EditFittingSetup()->IRFNormalize = 1; }, {F, 0, 0, F}},
      {"time unit", [](CDataManager& d) { d.EditSettings()->XUnitMode = XUNIT_PS; }, {U, U, U, U}},
      {"same time unit", [](CDataManager& d) { d.EditSettings()->XUnitMode = XUNIT_NS; }, {0, 0, 0, 0}},
      {"another setting", [](CDataManager& d) { d.EditSettings()->AutoSaveOnOff = 1; }, {0, 0, 0, 0}},
      {"a condition", [](CDataManager& d) { d.EditIRFMeasCond(BOARD_KIND_TDC)->TimeRangeIndex = 3; }, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Marks stay pending until a notice is sent, so each case needs its own manager or it would
    // also see the marks of the cases before it.
    CDataManager dm;
    // The two time unit cases depend on this starting value: writing XUNIT_NS must be no change,
    // and writing XUNIT_PS must be one.
    ASSERT_EQ(dm.GetSettings().XUnitMode, XUNIT_NS);
    c.edit(dm);
    for (int g = 0; g < CDataManager::kRecordGroupCount; ++g)
      EXPECT_EQ(Pending(dm, static_cast<Group>(g)), c.marks[static_cast<std::size_t>(g)]) << c.name << " group " << g;
  }
}

void AddIRF(CDataManager& dm) {
  auto irf = std::make_unique<CIRFProfData>();
  irf->SetSize(3);
  irf->Time = {0.0, 1.0, 2.0};
  irf->Counts = {5.0, 50.0, 0.0};
  dm.AddIRFProfile(std::move(irf));
}

TEST(RecordEdits, TheMarkIsLeftWhenTheEditEndsAndTheNextNoticeShowsTheChange) {
  CDataManager dm;
  AddIRF(dm);
  // Builds the display series once in the starting unit, so the checks below have an old display
  // to compare with.
  dm.Announce(Group::kIRF, CDataManager::kChangeData);
  EXPECT_EQ(dm.GetIRFProfile(0)->TimeDisplay, (std::vector<double>{0.0, 1.0, 2.0}));
  {
    // The block bounds the life of the edit handle. The mark is left when the handle is destroyed
    // at the closing brace, not when the field is assigned.
    auto s = dm.EditSettings();
    s->XUnitMode = XUNIT_PS;
    EXPECT_EQ(Pending(dm, Group::kIRF), 0u);  // not before the edit is done
  }
  EXPECT_EQ(Pending(dm, Group::kIRF), CDataManager::kChangeUnit);
  // The mark alone recalculates nothing: the display keeps the old unit until AnnounceChanges
  // runs, which then turns 1.0 into 1000.0 and 2.0 into 2000.0.
  EXPECT_EQ(dm.GetIRFProfile(0)->TimeDisplay, (std::vector<double>{0.0, 1.0, 2.0}));
  dm.AnnounceChanges();
  EXPECT_EQ(dm.GetIRFProfile(0)->TimeDisplay, (std::vector<double>{0.0, 1000.0, 2000.0}));

  // A scale edit: the display is what the IRF transform makes of the new scale.
  const std::vector<double> before = dm.GetIRFProfile(0)->CountsDisplay;
  // A second manager with the same IRF serves as the reference. Its display is calculated by a
  // direct call, without a notice, so the expected counts need not be written out here.
  CDataManager direct;
  AddIRF(direct);
  // The handle is destroyed at the end of each pass, so both managers have finished their scale
  // edit before either display is compared.
  for (CDataManager* m : {&dm, &direct}) {
    auto s = m->EditGraphScale(GRAPH_IRF);
    s->NormalizeOn = 1;
    s->NormalizeType = NORMALIZE_PEAK;
    s->NormalizeMax = 10.0;
  }
  // The first manager is already in XUNIT_PS, so the reference is brought to the same unit and the
  // two differ only in how their display gets updated.
  direct.EditSettings()->XUnitMode = XUNIT_PS;
  direct.UpdateIRFDisplayData();
  EXPECT_EQ(dm.GetIRFProfile(0)->CountsDisplay, before);
  dm.AnnounceChanges();
  EXPECT_EQ(dm.GetIRFProfile(0)->CountsDisplay, direct.GetIRFProfile(0)->CountsDisplay);
  // Without this check the comparison above would also pass if the new scale had no effect on the
  // counts.
  EXPECT_NE(dm.GetIRFProfile(0)->CountsDisplay, before);
}

// The worker reads a condition while the UI edits it: the copy is taken under
// the list lock, so it is the record before the edit or after it, never one
// read while the edit is half done.
TEST(RecordEdits, AnotherThreadReadsAConditionOnlyOnceItsEditIsDone) {
  CDataManager dm;
  // Sets a known old value. A reader that got in before the edit ended could return 1, while -1
  // would mean that it never stored a result.
  dm.EditIRFMeasCond(BOARD_KIND_TCC900)->TimeRangeIndex = 1;
  std::atomic<bool> started{false};
  int seen = -1;
  // Declared outside the block so that it can be joined after the edit has ended. A join inside
  // the block would never return, because the reader waits for the lock that the edit holds.
  std::thread reader;
  {
    auto edit = dm.EditIRFMeasCond(BOARD_KIND_TCC900);
    reader = std::thread([&] {
      started = true;
      seen = dm.GetIRFMeasCond(BOARD_KIND_TCC900).TimeRangeIndex;
    });
    while (!started) std::this_thread::yield();
    // Written only after the reader is known to be running. Whether it has already reached the
    // lock or not, it cannot copy the record before the block ends, so it must see 2.
    edit->TimeRangeIndex = 2;
  }
  reader.join();
  EXPECT_EQ(seen, 2);

  // The worker's copy of the settings is taken the same way.
  started = false;
  int32_t unit = -1;
  {
    auto edit = dm.EditSettings();
    reader = std::thread([&] {
      started = true;
      unit = dm.SettingsCopy().XUnitMode;
    });
    while (!started) std::this_thread::yield();
    edit->XUnitMode = XUNIT_US;
  }
  reader.join();
  EXPECT_EQ(unit, XUNIT_US);
}

// The timing records and the time-resolved windows: each edit holds the list
// lock while it lives and marks no group (whoever changes them applies or
// rebuilds what depends on them); an external-light entry outside its table
// is neither copied nor edited.
TEST(RecordEdits, TimingRecordsAndWindowsChangeOnlyInsideTheirEdit) {
  struct Case {
    const char* name;
    void (*edit)(CDataManager&, int& depth);
    bool (*changed)(const CDataManager&);
  };
  const Case cases[] = {
      {"board LED",
       [](CDataManager& d, int& depth) {
         // The handle needs a name here: a temporary would be gone at the semicolon, and the depth
         // read on the next line would be 0.
         auto e = d.EditBoardLEDTiming();
         depth = plat::MarkedLockDepth();
         e->PMTThreshold = 5;
       },
       [](const CDataManager& d) { return d.GetBoardLEDTiming().PMTThreshold == 5; }},
      {"TDC LED",
       [](CDataManager& d, int& depth) {
         auto e = d.EditTDCLEDTiming();
         depth = plat::MarkedLockDepth();
         e->Filter = 4;
       },
       [](const CDataManager& d) { return d.GetTDCLEDTiming().Filter == 4 && d.LEDTimingCopy(true).Filter == 4; }},
      {"board external table",
       [](CDataManager& d, int& depth) {
         auto e = d.EditBoardExtLightTable();
         depth = plat::MarkedLockDepth();
         e->resize(2);
       },
       [](const CDataManager& d) { return d.GetBoardExtLightTable().size() == 2; }},
      {"TDC external entry",
       [](CDataManager& d, int& depth) {
         // This temporary handle gives up the lock at the semicolon, so the depth seen in the
         // callback below is 1 and not 2. The entry must exist first, or index 0 would be refused.
         d.EditTDCExtLightTable()->resize(1);
         d.EditTimingSetting(BOARD_KIND_TDC, 0, [&depth](CTimingSettingData& t) {
           depth = plat::MarkedLockDepth();
           t.ExtTimingReverse = 1;
         });
       },
       [](const CDataManager& d) { return d.TimingSettingCopy(BOARD_KIND_TDC, 0)->ExtTimingReverse == 1; }},
      {"adjustment",
       [](CDataManager& d, int& depth) {
         auto e = d.EditTDCAdjustTiming();
         depth = plat::MarkedLockDepth();
         e->TDCOffset[1][2] = 2.5;
       },
       [](const CDataManager& d) { return d.GetTDCAdjustTiming().TDCOffset[1][2] == 2.5; }},
      {"windows",
       [](CDataManager& d, int& depth) {
         auto e = d.EditTimeSpectrumCond();
         depth = plat::MarkedLockDepth();
         e->SpectruNum = 3;
       },
       [](const CDataManager& d) { return d.GetTimeSpectrumCond().SpectruNum == 3; }},
  };
  for (const Case& c : cases) {
    CDataManager dm;
    // Starts at a value no lock depth can have, so an edit whose callback never ran is caught as
    // well.
    int depth = -1;
    c.edit(dm, depth);
    EXPECT_EQ(depth, 1) << c.name;
    EXPECT_EQ(plat::MarkedLockDepth(), 0) << c.name;
    EXPECT_TRUE(c.changed(dm)) << c.name;
    for (int g = 0; g < CDataManager::kRecordGroupCount; ++g)
      EXPECT_EQ(Pending(dm, static_cast<Group>(g)), 0u) << c.name << " group " << g;
  }

  CDataManager dm;
  dm.EditBoardExtLightTable()->resize(1);
  bool called = false;
  // With one entry only index 0 is valid, so -1 and 1 test the nearest index on each side.
  for (int index : {-1, 1})
    EXPECT_FALSE(dm.EditTimingSetting(BOARD_KIND_TCC900, index, [&](CTimingSettingData&) { called = true; }));
  // The TDC table is still empty, so even index 0 is refused, although the board table has an
  // entry there.
  EXPECT_FALSE(dm.EditTimingSetting(BOARD_KIND_TDC, 0, [&](CTimingSettingData&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_FALSE(dm.TimingSettingCopy(BOARD_KIND_TCC900, 1).has_value());
  EXPECT_FALSE(dm.TimingSettingCopy(BOARD_KIND_TDC, 0).has_value());
  EXPECT_TRUE(dm.TimingSettingCopy(BOARD_KIND_PARVEL, 0).has_value());
}

// The worker's copy of its timing record waits for the UI's edit to end.
TEST(RecordEdits, TheWorkersTimingCopyIsTakenOnlyOnceTheEditIsDone) {
  for (bool led : {true, false}) {
    // A fresh record each time: the first pass's 7 would otherwise already be there.
    CDataManager dm;
    // Both the edit and the reader use entry 0, and the reader dereferences the copy without
    // testing it, so the entry has to exist beforehand.
    dm.EditBoardExtLightTable()->resize(1);
    std::atomic<bool> started{false};
    int seen = -1;
    std::thread reader;
    {
      auto edit = dm.EditBoardExtLightTable();
      // A second edit on the same thread while the first is alive, so the lock is held twice. The
      // reader gets in only when both handles are gone, and finds 7 in whichever record it copies.
      auto ledEdit = dm.EditBoardLEDTiming();
      reader = std::thread([&] {
        started = true;
        seen = led ? dm.LEDTimingCopy(false).ExtLightMax : dm.TimingSettingCopy(BOARD_KIND_TCC900, 0)->ExtLightMax;
      });
      while (!started) std::this_thread::yield();
      (*edit)[0].ExtLightMax = 7;
      ledEdit->ExtLightMax = 7;
    }
    // The thread refers to variables of this pass, so it must end before they go out of scope. The
    // join also makes its write to the plain int visible here.
    reader.join();
    EXPECT_EQ(seen, 7) << led;
  }
}

TEST(RecordEdits, TauSetupCommitGivesTheValuesToAllDecaysOrToTheSelectedOne) {
  FitStartValues values;
  values.tau = {2.0, 0.5, 0.0, 0.0, 0.0};
  values.fixTau = {1, 0, 0, 0, 0};
  values.background = 3.0;
  values.fixBackground = 1;
  for (const bool useAll : {true, false}) {
    CDataManager dm;
    for (int i = 0; i < 3; ++i) {
      auto d = std::make_unique<CLifetimeProfData>();
      // Set beforehand so that a commit for the selected decay can be seen to clear the flag, on
      // all three decays and not just on the selected one.
      d->UseOwnStartValues = 1;
      dm.AddLifetimeProfile(std::move(d));
    }
    // The last argument is the selected decay. It decides who gets the values only when useAll is
    // false; the shared start record takes them either way.
    dm.CommitStartValues(values, useAll, 1);
    EXPECT_EQ(dm.GetHoldStartValues(), useAll ? 1 : 0);
    EXPECT_EQ(dm.FitStartRecord().tau, values.tau);
    EXPECT_EQ(dm.FitStartRecord().fixBackground, 1);
    for (int i = 0; i < 3; ++i) {
      const CLifetimeProfData& p = *dm.GetLifetimeProfile(i);
      // With useAll false only decay 1 gets tau 2.0 and background 3.0, while decays 0 and 2 keep
      // their zeros. With useAll true all three get them.
      const bool given = useAll || i == 1;
      EXPECT_EQ(p.UseOwnStartValues, useAll ? 1 : 0) << useAll << " decay " << i;
      EXPECT_EQ(p.StartTau[0], given ? 2.0 : 0.0) << useAll << " decay " << i;
      EXPECT_EQ(p.FixTau[0], given ? 1 : 0) << useAll << " decay " << i;
      EXPECT_EQ(p.StartBackground, given ? 3.0 : 0.0) << useAll << " decay " << i;
    }
  }
}

}  // namespace

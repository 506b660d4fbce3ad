// The worker's records: what a measurement run writes into its record goes
// through the data manager in one hold of the list lock, so a walk on another
// thread never sees a series resized under it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/data/DataManager.h"
#include "tests/support/held_lock_reports.h"

namespace {

class WorkerRecords : public testsupport::HeldLockReports {};

// Conditions that differ in their LED only.
CMeasCondition ConditionAt(int led) {
  CMeasCondition c;
  c.ExcitationMode = 0;
  c.LEDSelect = led;
  return c;
}

std::unique_ptr<CIRFProfData> Irf(const std::string& name, int led, std::vector<double> counts) {
  auto irf = std::make_unique<CIRFProfData>();
  irf->Name = name;
  irf->MeasCondition = ConditionAt(led);
  irf->PointCount = static_cast<int32_t>(counts.size());
  irf->Counts = std::move(counts);
  return irf;
}

std::unique_ptr<CLifetimeProfData> Decay(int led, int n) {
  auto decay = std::make_unique<CLifetimeProfData>();
  decay->SetSize(n);
  decay->MeasCondition = ConditionAt(led);
  return decay;
}

TEST_F(WorkerRecords, AReadingBecomesTheCountsSizedToItWithItsPeak) {
  struct Case {
    const char* what;
    std::size_t sizeBefore;
    std::vector<double> reading;
    double peak;
  };
  const Case cases[] = {
      {"longer than the record", 2, {1, 7, 3, 2}, 7},
      {"shorter than the record (an add target sized earlier)", 6, {4, 9}, 9},
      {"as long", 3, {5, 1, 0}, 5},
      {"empty", 3, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataManager dm;
    CLifetimeProfData* decay = dm.ListDecayWithItsIRF(Decay(1, static_cast<int>(c.sizeBefore)));
    ASSERT_NE(decay, nullptr);
    EXPECT_EQ(dm.StoreWorkerReading(CDataManager::WorkerDecayOf(*decay), c.reading), c.peak);
    EXPECT_EQ(decay->Counts, c.reading);
    EXPECT_EQ(decay->PointCount, static_cast<int32_t>(c.reading.size()));
  }
  // An anisotropy row has no point count of its own: only its data changes.
  CDataManager dm;
  const CDataManager::WorkerDecay row = dm.WorkerDecayOfAnisotropyRow(2);
  EXPECT_EQ(row.pointCount, nullptr);
  EXPECT_EQ(dm.StoreWorkerReading(row, {3, 8}), 8);
  EXPECT_EQ(dm.AnisotropySnapshot().Data[2], (Series{3, 8}));
  EXPECT_TRUE(dm.AnisotropySnapshot().Data[1].empty());
  EXPECT_THROW(dm.WorkerDecayOfAnisotropyRow(CAniProfData::kRowCount), std::out_of_range);
}

TEST_F(WorkerRecords, ANewDecayIsListedWithTheIRFOfItsConditionSizedToIt) {
  CDataManager dm;
  dm.AddIRFProfile(Irf("other", 2, {9, 9, 9, 9, 9}));
  dm.AddIRFProfile(Irf("own", 1, {1, 2, 3, 4, 5, 6}));
  CLifetimeProfData* decay = dm.ListDecayWithItsIRF(Decay(1, 4));
  ASSERT_NE(decay, nullptr);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(dm.GetLifetimeProfile(0), decay);
  EXPECT_EQ(decay->HasIRF, 1);
  EXPECT_EQ(decay->IRFName, "own");
  EXPECT_EQ(Series(decay->IRF.begin(), decay->IRF.end()), (Series{1, 2, 3, 4}));
  // A shorter IRF is padded to the decay's channels.
  dm.AddIRFProfile(Irf("short", 3, {7}));
  CLifetimeProfData* padded = dm.ListDecayWithItsIRF(Decay(3, 3));
  EXPECT_EQ(Series(padded->IRF.begin(), padded->IRF.end()), (Series{7, 0, 0}));
  // No IRF of its condition: the decay has none.
  CLifetimeProfData* bare = dm.ListDecayWithItsIRF(Decay(4, 3));
  EXPECT_EQ(bare->HasIRF, 0);
  EXPECT_TRUE(bare->IRFName.empty());
  EXPECT_EQ(dm.ListDecayWithItsIRF(nullptr), nullptr);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 3);
}

TEST_F(WorkerRecords, ADecayRunTakesTheGuidedConditionOfTheKindTheSettingsName) {
  CDataManager dm;
  dm.EditSettings()->UseBoard = 1;
  dm.EditSMCondition(1)->TimeRangeIndex = 11;
  dm.EditAniSMCondition()->TimeRangeIndex = 22;
  dm.EditIRFMeasCond(1)->TimeRangeIndex = 5;
  dm.EditAniMeasCond()->SelectedAniProfType = 3;
  CLifetimeMeasCond life;
  life.TimeRangeIndex = 4;
  dm.SetLifetimeMeasCond(life);
  CDataManager::DecayRunConditions c = dm.ConditionsForDecayRun();
  EXPECT_EQ(c.easy.TimeRangeIndex, 11);
  EXPECT_EQ(c.irf.TimeRangeIndex, 5);
  EXPECT_EQ(c.life.TimeRangeIndex, 4);
  EXPECT_EQ(c.ani.SelectedAniProfType, 3);
  dm.EditSettings()->MeasType = 1;
  EXPECT_EQ(dm.ConditionsForDecayRun().easy.TimeRangeIndex, 22);
  // A board outside the table reads the last one's.
  dm.EditSettings()->MeasType = 0;
  dm.EditSettings()->UseBoard = 99;
  dm.EditSMCondition(kBoardKindCount - 1)->TimeRangeIndex = 33;
  EXPECT_EQ(dm.ConditionsForDecayRun().easy.TimeRangeIndex, 33);
}

// The worker lists decays, grows them reading by reading, writes their
// conditions and hands each measured IRF to the decays of its condition,
// while another thread walks the lists, reads the series and brings the
// decays' display up to date, as the UI thread does between the worker's
// messages. A series reallocated under a reader is a use after free (ASan)
// or torn sizes.
TEST_F(WorkerRecords, AWalkOnAnotherThreadSeesWholeRecordsWhileTheWorkerMeasures) {
  CDataManager dm;
  constexpr int kDecays = 40, kReadings = 10;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int d = 0; d < kDecays; ++d) {
      auto decay = Decay(d % 3, 8);
      decay->Name = std::to_string(d);
      CLifetimeProfData* listed = dm.ListDecayWithItsIRF(std::move(decay));
      const CDataManager::WorkerDecay record = CDataManager::WorkerDecayOf(*listed);
      for (int k = 1; k <= kReadings; ++k) {
        dm.StoreWorkerReading(record, std::vector<double>(static_cast<std::size_t>(k) * 32, d));
        dm.EditWorkerCondition(record, [&](CMeasCondition& c) { c.MeasTime += 1; });
      }
      if (d % 8 == 0) {
        auto irf = Irf(std::to_string(d), d % 3, std::vector<double>(static_cast<std::size_t>(kReadings) * 32, 1.0));
        CIRFProfData* measured = irf.get();
        dm.AddIRFProfile(std::move(irf));
        dm.ApplyIRFToLifetimeProfiles(measured);
      }
    }
    done = true;
  });
  int torn = 0, lastCount = 0;
  for (bool last = false; !last;) {
    last = done.load();
    dm.UpdateLifetimeDisplayData();
    dm.VisitLifetimeProfiles([&](const auto& decays) {
      for (const CLifetimeProfData& p : decays) {
        if (static_cast<int>(p.Counts.size()) != p.PointCount) ++torn;
        double sum = 0;
        for (double v : p.Counts) sum += v;
        // Zeros until the first reading, then one reading whole.
        if (sum != 0 && sum != std::stod(p.Name) * static_cast<double>(p.Counts.size())) ++torn;
        for (double v : p.IRF) sum += v;
        for (double v : p.CountsDisplay) sum += v;
        for (double v : p.TimeDisplay) sum += v;
      }
      lastCount = decays.Count();
    });
  }
  worker.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(lastCount, kDecays);
  dm.VisitLifetimeProfiles([&](const auto& decays) {
    for (const CLifetimeProfData& p : decays) {
      EXPECT_EQ(p.MeasCondition.MeasTime, kReadings);
      EXPECT_EQ(p.PointCount, kReadings * 32);
    }
  });
  EXPECT_TRUE(Reports().empty());
}

}  // namespace

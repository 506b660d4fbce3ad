// The main frame during a measurement: a real measurement manager over the
// simulated instrument and board reports to the frame, which routes its
// messages to the open views.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QToolBar>
#include <map>

#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/StatusIndicators.h"
#include <QLabel>
#include <QStatusBar>
#include "tests/app/shell/frame_measure_fixture.h"
#include "tests/support/meas_worker_state.h"
#include "tests/support/data_records.h"

namespace {

namespace fs = std::filesystem;
using frametest::FrameMeasure;
using shelltest::BoxScript;

TEST_F(FrameMeasure, LifetimeMeasurementReachesTheLifetimeViewFromStartToEnd) {
  RunLifetime();
  EXPECT_EQ(told.front(), "lifetime started 0,0");
  EXPECT_GT(CountOf("lifetime progress 0,0"), 1);
  EXPECT_TRUE(Told("lifetime finished 0,1"));
  // The other open views hear only the end.
  EXPECT_EQ(CountOf("spectrum started") + CountOf("spectrum progress"), 0);
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 1);
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_EQ(testsupport::WorkerState(mgr).measuring.load(), 0);
  EXPECT_EQ(mgr.SeriesIndex(), 0);
  EXPECT_FALSE(inst.excitation);  // switched off at the end
  EXPECT_NE(std::find(dev.log.begin(), dev.log.end(), "計測終了時の処理終了"), dev.log.end());
}

TEST_F(FrameMeasure, EveryProgressMessageFindsTheDisplaySeriesOfTheCountsSoFar) {
  // The worker writes raw counts only; the view draws the log display series.
  int checked = 0, matching = 0;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS) return;
    CDataManager& dm = app->m_DataManager;
    auto lock = dm.LockLists();
    const CLifetimeProfData* p = dm.GetLifetimeProfile(dm.GetLifetimeProfileCount() - 1);
    if (p == nullptr || p->Counts.empty()) return;
    ++checked;
    bool same = p->CountsLog.size() == p->Counts.size() && p->TimeDisplay.size() == p->Time.size();
    for (size_t i = 0; same && i < p->Counts.size(); ++i)
      same = std::abs(p->CountsLog[i] - std::log10(std::max(p->Counts[i], 1e-4))) < 1e-9;
    if (same) ++matching;
  };
  RunLifetime();
  EXPECT_GT(checked, 0);
  EXPECT_EQ(matching, checked);
}

// A lifetime series over three emission wavelengths, each decay saved
// automatically into a folder named by stamp.
void SetUpSeriesOfThree(CDataManager& dm, const std::string& autoSaveDir) {
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = 1;
  for (int set = 0; set < 3; ++set) {
    c.EMWLManual[set] = 0;
    c.EMWLStart[set] = 400;
    c.EMWLEnd[set] = 420;
    c.EMWLStep[set] = 10;
  }
  dm.SetLifetimeMeasCond(c);
  dm.EditSettings()->AutoSaveOnOff = 1;
  dm.EditSettings()->AutoSaveDir = autoSaveDir;
}

// The data set of zel opens with the three decays of dm from first on,
// each by its name and counts.
void ExpectReopensWithTheSeries(const std::string& zel, const CDataManager& dm, int first) {
  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(zel, nullptr), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.GetLifetimeProfile(i)->Name, dm.GetLifetimeProfile(first + i)->Name);
    EXPECT_EQ(back.GetLifetimeProfile(i)->Counts, dm.GetLifetimeProfile(first + i)->Counts);
  }
}

TEST_F(FrameMeasure, AMultiWavelengthSeriesRunsEachWavelengthAndSavesEach) {
  CDataManager& dm = app->m_DataManager;
  SetUpSeriesOfThree(dm, dir / "auto");
  ASSERT_EQ(dm.GetLifetimeMeasCond().GetEmissionCount(), 3);
  meas->timeStamp = [] { return std::string("2026_12_15_10_00_00"); };
  RunLifetime();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 3);
  EXPECT_EQ(CountOf("lifetime finished"), 1);  // only when nothing continues
  EXPECT_EQ(meas->AutoSavePath(), (fs::path(dir.path()) / "auto" / "2026_12_15_10_00_00").string());
  // The last save of the series writes the index file.
  EXPECT_TRUE(fs::exists(fs::path(meas->AutoSavePath()) / "2026_12_15_10_00_00.zel"));
}

// The automatic save of a series is the operator's copy of the whole series:
// each decay goes into the series' folder as it is measured (also when the
// list held decays before), and the folder's index lists every one of them.
TEST_F(FrameMeasure, TheAutomaticSaveOfASeriesReopensWithEveryDecayOfIt) {
  CDataManager& dm = app->m_DataManager;
  for (const char* name : {"Earlier1", "Earlier2"}) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->SetSize(16);
    p->Name = name;
    dm.AddLifetimeProfile(std::move(p));
  }
  SetUpSeriesOfThree(dm, dir / "auto");
  meas->timeStamp = [] { return std::string("2026_12_15_10_30_00"); };
  RunLifetime();
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 5);
  ExpectReopensWithTheSeries(meas->AutoSavePath() + "/2026_12_15_10_30_00.zel", dm, 2);
}

// The worker of a series' next decay runs while the end processing of the
// one before still saves it, and may list its record first (as it does
// under load): the save still takes the decay just measured.
TEST_F(FrameMeasure, TheAutomaticSaveOfASeriesKeepsEachDecayWhenTheNextOneIsListedFirst) {
  CDataManager& dm = app->m_DataManager;
  SetUpSeriesOfThree(dm, dir / "auto");
  bool listed = false;
  // Asked for in the save of the first decay: it waits for the second's record.
  meas->timeStamp = [&] {
    listed = meastest::ServeSentUntil([&] { return dm.GetLifetimeProfileCount() == 2; });
    return std::string("2026_12_15_10_40_00");
  };
  RunLifetime();
  ASSERT_TRUE(listed);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 3);
  ExpectReopensWithTheSeries(meas->AutoSavePath() + "/2026_12_15_10_40_00.zel", dm, 0);
}

// After the last decay the spectrum window is refreshed once (the
// time-resolved spectra of the series); the board's debug records are
// written after every decay of a series and at its end.
TEST_F(FrameMeasure, EndProcessingRefreshesTheSpectrumAndWritesTheBoardsDebugData) {
  struct Case {
    const char* name;
    int multi;
    int profiles;
  };
  std::vector<plat::WPARAM> refreshes;
  frame->Map().On(WM_SPECT_VIEW_REFRESH, [&](plat::WPARAM w, plat::LPARAM) {
    refreshes.push_back(w);
    return plat::LRESULT{0};
  });
  for (const Case& k : {Case{"one decay", EMWL_SINGLE, 1}, Case{"three wavelengths", EMWL_MULTI, 3}}) {
    SCOPED_TRACE(k.name);
    CDataManager& dm = app->m_DataManager;
    dm.DeleteAllProfiles();
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MultiEMWL = k.multi;
    c.EMWLManual[1] = 0;
    c.EMWLStart[1] = 400;
    c.EMWLEnd[1] = 420;
    c.EMWLStep[1] = 10;
    dm.SetLifetimeMeasCond(c);
    refreshes.clear();
    dev.debugSaves = 0;
    told.clear();
    RunLifetime();
    EXPECT_EQ(dm.GetLifetimeProfileCount(), k.profiles);
    EXPECT_EQ(refreshes, std::vector<plat::WPARAM>{1});
    EXPECT_EQ(dev.debugSaves, k.profiles);
  }
}

// The Easy anisotropy loop posts its r(t) update and sends its log request
// to the frame: the update reaches the anisotropy view, and the set is
// written into a folder of the log folder named by the minute.
TEST_F(FrameMeasure, TheAnisotropyLoopsUpdateReachesTheViewAndItsLogGoesToTheLogFolder) {
  CDataManager& dm = app->m_DataManager;
  plat::SendMessage(frame->GetSafeHwnd(), WM_ANI_UPDATE, 0, 0);
  EXPECT_TRUE(Told("anisotropy r(t) 0,0"));
  EXPECT_EQ(CountOf("lifetime r(t) 0,0"), 0);
  dm.EditSettings()->AniLogPath = (fs::path(dir.path()) / "anisotropy log").string();
  {
    auto lock = dm.LockLists();
    testsupport::AniRecord(dm).SetSize(CAniProfData::ROW_VV, 4);
    testsupport::AniRecord(dm).Data[CAniProfData::ROW_VV] = {1, 5, 3, 2};
    testsupport::AniRecord(dm).RowValid[CAniProfData::ROW_VV] = 1;
  }
  plat::SendMessage(frame->GetSafeHwnd(), WM_SAVE_ANISOTROPY_LOG, 0, 0);
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(dm.GetSettings().AniLogPath)) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  ASSERT_EQ(name.size(), 13u);  // YYYYMMDD_HHMM
  EXPECT_EQ(name[8], '_');
  EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                          [](char c) { return c == '_' || std::isdigit(static_cast<unsigned char>(c)); }));
  EXPECT_FALSE(fs::is_empty(folders[0]));
}

// IRF Measurement is off in the anisotropy kind and on again in the
// lifetime kind, as soon as the kind is chosen.
TEST_F(FrameMeasure, IrfMeasurementFollowsTheMeasurementKind) {
  QAbstractButton* irf = frame->Button(program::cmd::kIrfMeasurement);
  ASSERT_TRUE(irf->isEnabled());
  frame->OnSelchangeMeasKind(1);
  EXPECT_FALSE(irf->isEnabled());
  EXPECT_FALSE(frame->RunCommand(program::cmd::kIrfMeasurement));
  frame->OnSelchangeMeasKind(0);
  EXPECT_TRUE(irf->isEnabled());
}

}  // namespace

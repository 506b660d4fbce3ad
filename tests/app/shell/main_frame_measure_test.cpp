// The main frame during a measurement: a real measurement manager over the
// simulated instrument and board reports to the frame, which routes its
// messages to the open views; interrupts, device removal, saving, closing
// and the clean-up of automatic saves.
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
  EXPECT_EQ(mgr.m_bMeasuring.load(), 0);
  EXPECT_EQ(mgr.m_nSeriesIndex.load(), 0);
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

struct RatioBoard : meastest::SimBoard {
  RatioBoard(meas::IClock& c, int kind, bool reverse, int gatePort, double setupFactor)
      : meastest::SimBoard(c, kind), reversed(reverse) {
    gate = gatePort;
    factor = setupFactor;
  }
  bool IsReverse() const override { return reversed; }
  bool reversed;
};

TEST(CountingRatio, FollowsTheBoardDirectionAndTheTdcFactor) {
  meastest::VirtualClock clock;
  struct Case {
    const char* what;
    int kind;
    bool reverse;
    int gate;
    double factor;
    double start, stop, ratio;
  };
  const Case cases[] = {
      {"card normal: stop / start", BOARD_KIND_TCC900, false, 0, 10.0, 200000, 50000, 0.25},
      {"card reverse: start / stop", BOARD_KIND_TCC900, true, 0, 10.0, 50000, 200000, 0.25},
      {"card, no start rate", BOARD_KIND_TCC900, false, 0, 10.0, 0, 50000, 0.0},
      {"Parvel like the card", BOARD_KIND_PARVEL, false, 0, 10.0, 100000, 10000, 0.1},
      {"TDC gate set: stop / start", BOARD_KIND_TDC, true, 1, 10.0, 100000, 20000, 0.2},
      {"TDC gate 0: start / stop", BOARD_KIND_TDC, false, 0, 10.0, 20000, 100000, 0.2},
      {"TDC small factor, gate set: stop / f", BOARD_KIND_TDC, false, 1, 4.0, 100000, 2000, 500.0},
      {"TDC small factor, gate 0: start / f", BOARD_KIND_TDC, false, 0, 4.0, 2000, 100000, 500.0},
  };
  for (const Case& c : cases) {
    RatioBoard board(clock, c.kind, c.reverse, c.gate, c.factor);
    EXPECT_DOUBLE_EQ(shell::CountingRatio(&board, c.start, c.stop), c.ratio) << c.what;
  }
}

TEST_F(FrameMeasure, TheRateReadingFillsTheBarAndAnIdleOverRateRunsTheRecovery) {
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE, 100000, 25000);
  ASSERT_NE(frame->RateBar(), nullptr);
  EXPECT_EQ(frame->RateBar()->m_pStart->text().trimmed().toStdString(), "100000");
  EXPECT_EQ(frame->RateBar()->m_pStop->text().trimmed().toStdString(), "25000");
  EXPECT_EQ(frame->RateBar()->m_pRatio->text().trimmed().toStdString(), "25.000");
  EXPECT_TRUE(recoveries.empty());
  BoxScript boxes;
  mgr.m_bOverRate = 1;
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE, 100000, 25000);
  EXPECT_EQ(recoveries.size(), 1u);
  EXPECT_EQ(mgr.m_bOverRate.load(), 0);
}

TEST_F(FrameMeasure, NoOtherStartIsTakenWhileAMeasurementEndsOrIsChecked) {
  // A command handled inside the end processing (here, from a view told of
  // the end) and one from inside the cover warning of a start's check are
  // refused; after the processing a start is taken again.
  std::vector<int> refused;
  hook = [&](uint32_t m) {
    if (m == WM_MEAS_FINISHED) {
      QCoreApplication::processEvents();
      refused.push_back(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr));
    }
  };
  RunLifetime();
  hook = nullptr;
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(std::count(refused.begin(), refused.end(), 1), 0);  // each open view tried once
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_FALSE(mgr.StartsHeld());

  dev.cover = 1;
  int nested = -1;
  onWarning = [&] {
    nested = mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr);
    dev.cover = 0;
  };
  told.clear();
  RunLifetime();
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 2);
}

TEST_F(FrameMeasure, AMultiWavelengthSeriesRunsEachWavelengthAndSavesEach) {
  CDataManager& dm = app->m_DataManager;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = 1;
  for (int set = 0; set < 3; ++set) {
    c.EMWLManual[set] = 0;
    c.EMWLStart[set] = 400;
    c.EMWLEnd[set] = 420;
    c.EMWLStep[set] = 10;
  }
  dm.SetLifetimeMeasCond(c);
  ASSERT_EQ(dm.GetLifetimeMeasCond().GetEmissionCount(), 3);
  dm.Settings.AutoSaveOnOff = 1;
  dm.Settings.AutoSaveDir = dir / "auto";
  meas->timeStamp = [] { return std::string("2026_12_15_10_00_00"); };
  RunLifetime();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 3);
  EXPECT_EQ(CountOf("lifetime finished"), 1);  // only when nothing continues
  EXPECT_EQ(meas->AutoSavePath(), (fs::path(dir.path()) / "auto" / "2026_12_15_10_00_00").string());
  // The last save of the series writes the index file.
  EXPECT_TRUE(fs::exists(fs::path(meas->AutoSavePath()) / "2026_12_15_10_00_00.zel"));
}

TEST_F(FrameMeasure, CoverOpenedMidMeasurementPausesItAndShowsTheWarningUnderTheLock) {
  int progress = 0;
  hook = [&](uint32_t m) {
    if (m == WM_MEAS_PROGRESS && ++progress == 3) {
      dev.cover = 1;
      // Handled while the worker waits in its progress send.
      plat::SendMessage(frame->GetSafeHwnd(), WM_INSTRUMENT_INTERRUPT, 1, 0);
    }
  };
  bool pausedInWarning = false, reentrant = false;
  onWarning = [&] {
    pausedInWarning = mgr.m_bPause.load() == 1 && mgr.m_bInstrumentSaved.load() == 1;
    // The lock is held here and may be taken again on this thread.
    reentrant = dev.lock.try_lock();
    if (reentrant) dev.lock.unlock();
    dev.cover = 0;
    mgr.m_bStop = 1;  // the operator cancels while paused
  };
  RunLifetime();
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(pausedInWarning);
  EXPECT_TRUE(reentrant);
  EXPECT_TRUE(dev.coverCached);
  EXPECT_EQ(dev.restores, 0);  // paused: the resume restores the light
  EXPECT_FALSE(meas->DevicesLost());
  // Not held any more once the warning is over, while the worker is joined.
  EXPECT_TRUE(dev.lock.try_lock());
  dev.lock.unlock();
}

TEST_F(FrameMeasure, RemovalOfTheTdcModuleMidMeasurementStopsItAndMarksTheDevicesLost) {
  BoxScript boxes;
  bool posted = false;
  hook = [&](uint32_t m) {
    if (m == WM_MEAS_PROGRESS && !posted) {
      posted = true;
      plat::PostMessage(frame->GetSafeHwnd(), WM_DEVICE_DETACHED, 1, 0);  // not a detach: ignored
      plat::PostMessage(frame->GetSafeHwnd(), WM_DEVICE_DETACHED, DEVICE_DETACH, 0);
    }
  };
  app->m_bSupportMode = 0;
  RunLifetime();
  EXPECT_TRUE(meas->DevicesLost());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "USB connection was cut.\r\nRestart the software.");
}

TEST_F(FrameMeasure, InterruptCodesStopOrIgnoreAsTheirCauseSays) {
  struct Row {
    int code;
    std::string lastCommand;
    int atOrigin, queryResult, detector;
    bool lost, failure;
    std::vector<std::string> recoveries;
  };
  const std::vector<Row> rows = {
      {0, "IRO", 1, 0, 0, false, false, {}},  // the iris move's own limit
      {0, "SHT", 0, 0, 0, true, true, {"Stepping motor limit was detected.\r\nRestart the software"}},
      {0, "IRM", 0, 4, 0, false, true, {}},  // the query failed: error text only
      {2, "", 0, 0, 0, true, true, {"Something is wrong with the detector cooling system.\r\nRestart the software."}},
      {5, "", 0, 0, 0, true, true, {"Unknown return value was returned."}},
      {3,
       "",
       0,
       0,
       0,
       false,
       false,
       {"Over light Detection.\r\nWorking the Protection.\r\nInsert ND Filter reducing "
        "light intensity\r\nand turn PMT on [PMT ON]"}},
      {3, "", 0, 0, 7, false, false, {"Over light Detection.\r\nWorking the Protection.\r\n"}},
      {9, "", 0, 0, 0, false, false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    SCOPED_TRACE(r.lastCommand);
    BoxScript boxes;
    shell::FrameMeasDialogs d;
    recoveries.clear();
    detectorInits.clear();
    dev.failure = false;
    dev.lastCommand = r.lastCommand;
    dev.irisAtOrigin = r.atOrigin;
    dev.irisQueryResult = r.queryResult;
    dev.detector = r.detector;
    shell::MeasFrame fresh(*app, *frame, dev,
                           {nullptr,
                            nullptr,
                            [this](const std::string& t, bool p) {
                              recoveries.push_back(t + (p ? " [PMT ON]" : ""));
                              return true;
                            },
                            [this](int k) {
                              detectorInits.push_back(k);
                              return true;
                            },
                            nullptr,
                            {},
                            {},
                            {}});
    fresh.OnInstrumentInterrupt(static_cast<plat::WPARAM>(r.code), 0);
    EXPECT_EQ(fresh.DevicesLost(), r.lost);
    EXPECT_EQ(dev.failure, r.failure);
    EXPECT_EQ(recoveries, r.recoveries);
    // The detector restarts only for the kinds that have one.
    EXPECT_EQ(detectorInits.size(), r.code == 3 && r.detector == 0 ? 1u : 0u);
  }
}

TEST_F(FrameMeasure, AFailedDetectorRestartAfterOverLightMarksTheDevicesLost) {
  BoxScript boxes;
  detectorInitOk = false;
  dev.detector = 1;
  app->m_bSupportMode = 1;
  meas->OnInstrumentInterrupt(3, 0);
  EXPECT_TRUE(meas->DevicesLost());
  EXPECT_TRUE(dev.failure);
  EXPECT_EQ(app->m_bSupportMode, 0);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Failed to initialize Dorvik."});
  EXPECT_EQ(mgr.m_bExcitationOffAtEnd.load(), 1);
}

TEST_F(FrameMeasure, AWorkersQuestionIsAskedOnTheUiThreadWhileTheWorkerWaits) {
  BoxScript boxes;
  boxes.answers = {plat::IDNO};
  std::atomic<plat::LRESULT> answer{-1};
  std::thread worker([&] { answer = plat::SendMessage(frame->GetSafeHwnd(), WM_ASK_USER, 13051, plat::MB_YESNO); });
  ASSERT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
  worker.join();
  EXPECT_EQ(answer.load(), plat::IDNO);
  ASSERT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(boxes.asked[0].text, res::LoadString(13051));
}

TEST_F(FrameMeasure, ManualSaveAsksBeforeOverwritingAndTellsCancelAndFailureApart) {
  BoxScript boxes;
  const std::string folder = dir / "saves";
  fs::create_directories(fs::path(folder) / "old");
  // An existing folder, No: the dialog comes back; then a new name.
  boxes.answers = {plat::IDNO};
  saveAnswers = {{folder, "old"}, {folder, "fresh"}};
  app->m_DataManager.SetModified(1);
  EXPECT_EQ(meas->SaveData(), shell::MeasFrame::kSaved);
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Specified directory already exists. Permit overwriting ?"});
  EXPECT_TRUE(fs::is_directory(fs::path(folder) / "fresh"));
  EXPECT_EQ(app->m_DataManager.Settings.SaveAsDir, folder);
  EXPECT_EQ(app->m_DataManager.IsModified(), 0);

  EXPECT_EQ(meas->SaveData(), shell::MeasFrame::kCancelled);
  EXPECT_EQ(offered.back(), folder);  // offered where the last save went

  // The command bar's Save button saves the same way.
  saveAnswers = {{folder, "by button"}};
  app->m_DataManager.SetModified(1);
  ASSERT_TRUE(frame->RunCommand(shell::cmd::kSave));
  EXPECT_TRUE(fs::is_directory(fs::path(folder) / "by button"));
  EXPECT_EQ(app->m_DataManager.IsModified(), 0);

  // A name that is not one plain component, and a folder that cannot be made.
  std::ofstream(dir / "afile") << "x";
  for (auto target : std::vector<std::pair<std::string, std::string>>{{folder, "../out"}, {dir / "afile", "x"}}) {
    saveAnswers = {target};
    EXPECT_EQ(meas->SaveData(), shell::MeasFrame::kSaveFailed);
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(FrameMeasure, CloseWithUnsavedDataFollowsEachAnswerAndNeverDropsUnsavedData) {
  struct Row {
    int answer;
    std::vector<std::pair<std::string, std::string>> save;
    bool closes;
  };
  std::ofstream(dir / "afile") << "x";
  const std::vector<Row> rows = {
      {plat::IDCANCEL, {}, false},
      {plat::IDYES, {}, false},                      // save dialog cancelled
      {plat::IDYES, {{dir / "afile", "x"}}, false},  // the save failed
      {plat::IDYES, {{dir.path(), "kept"}}, true},
      {plat::IDNO, {}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    BoxScript boxes;
    boxes.answers = {r.answer};
    saveAnswers = r.save;
    app->m_DataManager.SetModified(1);
    EXPECT_EQ(meas->QueryClose(), r.closes);
    EXPECT_EQ(boxes.Texts().front(), "Data has been changed. Do you want to save it?");
  }
  app->m_DataManager.SetModified(0);
  BoxScript boxes;
  EXPECT_TRUE(meas->QueryClose());
  EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(FrameMeasure, CleanUpDeletesOnlyTheProgramsOwnAutomaticSaves) {
  CDataManager& dm = app->m_DataManager;
  const fs::path root = dir / "auto";
  dm.Settings.AutoSaveOnOff = 1;
  dm.Settings.AutoSaveDir = root.string();
  meas->timeStamp = [] { return std::string("2026_12_15_11_00_00"); };
  meas->AutoSave(0, 0);  // written by this run, no index file yet
  ASSERT_TRUE(fs::is_directory(root / "2026_12_15_11_00_00"));
  // One of an earlier run, with its index file.
  fs::create_directories(root / "2026_12_14_09_00_00");
  std::ofstream(root / "2026_12_14_09_00_00" / "2026_12_14_09_00_00.zel") << "index";
  // Planted: a look-alike folder without an index, a link to a folder
  // that has one, a file, and a folder of the loose "?" pattern.
  fs::create_directories(root / "2026_01_02_03_04_05" / "mine");
  const fs::path outside = fs::path(dir.path()) / "outside" / "2026_01_02_03_04_06";
  fs::create_directories(outside);
  std::ofstream(outside / "2026_01_02_03_04_06.zel") << "index";
  fs::create_directory_symlink(outside, root / "2026_01_02_03_04_06");
  std::ofstream(root / "2026_01_02_03_04_07") << "a file";
  fs::create_directories(root / "abcd_ef_gh_ij_kl_mn");
  std::ofstream(root / "abcd_ef_gh_ij_kl_mn" / "abcd_ef_gh_ij_kl_mn.zel") << "index";

  meas->CleanUpAutoSaves();
  EXPECT_FALSE(fs::exists(root / "2026_12_15_11_00_00"));
  EXPECT_FALSE(fs::exists(root / "2026_12_14_09_00_00"));
  EXPECT_TRUE(fs::exists(root / "2026_01_02_03_04_05" / "mine"));
  EXPECT_TRUE(fs::is_symlink(root / "2026_01_02_03_04_06"));
  EXPECT_TRUE(fs::exists(outside / "2026_01_02_03_04_06.zel"));
  EXPECT_TRUE(fs::is_regular_file(root / "2026_01_02_03_04_07"));
  EXPECT_TRUE(fs::exists(root / "abcd_ef_gh_ij_kl_mn"));

  // With automatic saving off nothing is deleted.
  fs::create_directories(root / "2026_12_14_09_00_01");
  std::ofstream(root / "2026_12_14_09_00_01" / "2026_12_14_09_00_01.zel") << "index";
  dm.Settings.AutoSaveOnOff = 0;
  meas->CleanUpAutoSaves();
  EXPECT_TRUE(fs::exists(root / "2026_12_14_09_00_01"));
}

TEST_F(FrameMeasure, AutoSaveWithoutItsFolderMakesItInsteadOfWritingAtTheRoot) {
  CDataManager& dm = app->m_DataManager;
  dm.Settings.AutoSaveOnOff = 1;
  dm.Settings.AutoSaveDir = (fs::path(dir.path()) / "not" / "there").string();
  meas->timeStamp = [] { return std::string("2026_12_15_12_00_00"); };
  meas->AutoSave(0, 0);
  EXPECT_EQ(meas->AutoSavePath(), (fs::path(dir.path()) / "not" / "there" / "2026_12_15_12_00_00").string());
  EXPECT_TRUE(fs::is_directory(meas->AutoSavePath()));
  dm.Settings.AutoSaveOnOff = 0;
  meas->timeStamp = [] { return std::string("2026_12_15_12_00_01"); };
  meas->AutoSave(0, 0);
  EXPECT_EQ(meas->AutoSavePath(),
            (fs::path(dir.path()) / "not" / "there" / "2026_12_15_12_00_00").string());  // off: nothing
}

// The Easy anisotropy loop posts its r(t) update and sends its log request
// to the frame: the update reaches the anisotropy view, and the set is
// written into a folder of the log folder named by the minute.
TEST_F(FrameMeasure, TheAnisotropyLoopsUpdateReachesTheViewAndItsLogGoesToTheLogFolder) {
  CDataManager& dm = app->m_DataManager;
  plat::SendMessage(frame->GetSafeHwnd(), WM_ANI_UPDATE, 0, 0);
  EXPECT_TRUE(Told("anisotropy r(t) 0,0"));
  EXPECT_EQ(CountOf("lifetime r(t) 0,0"), 0);
  dm.Settings.AniLogPath = (fs::path(dir.path()) / "anisotropy log").string();
  {
    auto lock = dm.LockLists();
    dm.AniProfData.SetSize(CAniProfData::ROW_VV, 4);
    dm.AniProfData.Data[CAniProfData::ROW_VV] = {1, 5, 3, 2};
    dm.AniProfData.RowValid[CAniProfData::ROW_VV] = 1;
  }
  plat::SendMessage(frame->GetSafeHwnd(), WM_SAVE_ANISOTROPY_LOG, 0, 0);
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(dm.Settings.AniLogPath)) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  ASSERT_EQ(name.size(), 13u);  // YYYYMMDD_HHMM
  EXPECT_EQ(name[8], '_');
  EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                          [](char c) { return c == '_' || std::isdigit(static_cast<unsigned char>(c)); }));
  EXPECT_FALSE(fs::is_empty(folders[0]));
}

// Pause and Cancel take the upper and the lower half of the place of the
// running type's command button, which is hidden until the end.
TEST_F(FrameMeasure, TheRunningCommandsButtonMakesRoomForPauseAndCancel) {
  namespace cmd = shell::cmd;
  const std::map<int, int> buttonOf = {{MEAS_TYPE_SPECTRUM, cmd::kSpectrumMeasurement},
                                       {MEAS_TYPE_LIFETIME, cmd::kLifetimeMeasurement},
                                       {MEAS_TYPE_IRF, cmd::kIrfMeasurement},
                                       {MEAS_TYPE_SM_LIFETIME_ADD, cmd::kLifetimeMeasurement},
                                       {MEAS_TYPE_SM_IRF_ADD, cmd::kIrfMeasurement},
                                       {MEAS_TYPE_SM_SPECTRUM, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_SM_LIFETIME, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_SM_IRF, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_ANISOTROPY, cmd::kLifetimeMeasurement},
                                       {MEAS_TYPE_SM_ANISOTROPY, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_SM_ANISOTROPY_ADD, cmd::kLifetimeMeasurement}};
  const std::vector<int> commands = {cmd::kEasyMeasurement, cmd::kSpectrumMeasurement, cmd::kLifetimeMeasurement,
                                     cmd::kIrfMeasurement};
  QAbstractButton* pause = frame->Button(cmd::kPause);
  QAbstractButton* cancel = frame->Button(cmd::kCancel);
  auto* layout = qobject_cast<QBoxLayout*>(pause->parentWidget()->layout());
  ASSERT_NE(layout, nullptr);
  for (const auto& [type, id] : buttonOf)
    for (int resume : {0, 1}) {
      SCOPED_TRACE(std::to_string(type) + (resume ? " resume" : ""));
      QAbstractButton* button = frame->Button(id);
      frame->ShowMeasuringState(1, type, resume);
      for (int other : commands) EXPECT_EQ(frame->Button(other)->isHidden(), other == id) << other;
      EXPECT_FALSE(pause->isHidden());
      EXPECT_FALSE(cancel->isHidden());
      EXPECT_EQ(layout->indexOf(pause) + 1, layout->indexOf(cancel));
      EXPECT_EQ(layout->indexOf(cancel) + 1, layout->indexOf(button));
      EXPECT_EQ(pause->maximumHeight(), button->minimumHeight() / 2);
      EXPECT_EQ(cancel->maximumHeight(), button->minimumHeight() / 2);
      EXPECT_EQ(pause->isChecked(), resume == 1);
      EXPECT_EQ(pause->text().toStdString(), resume ? "Resume" : "Pause");
      frame->ShowMeasuringState(0, type, 0);
      for (int other : commands) EXPECT_FALSE(frame->Button(other)->isHidden()) << other;
      EXPECT_TRUE(pause->isHidden());
      EXPECT_TRUE(cancel->isHidden());
      EXPECT_FALSE(pause->isChecked());
    }
  // A type without a command button changes nothing.
  frame->ShowMeasuringState(1, MEAS_TYPE_NONE, 0);
  EXPECT_TRUE(pause->isHidden());
}

// The cover opened mid-measurement pauses it as the Pause button does: the
// button shows "Resume" checked over the running command, and the
// operator's next press resumes.
TEST_F(FrameMeasure, CoverOpenedMidMeasurementShowsResumeAndThePressResumes) {
  namespace cmd = shell::cmd;
  QAbstractButton* pause = frame->Button(cmd::kPause);
  struct Seen {
    bool checked = false, lifetimeHidden = false, paused = false, resumed = false;
    std::string text, afterPress;
  } seen;
  int progress = 0;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS || ++progress != 3) return;
    dev.cover = 1;
    onWarning = [&] { dev.cover = 0; };
    plat::SendMessage(frame->GetSafeHwnd(), WM_INSTRUMENT_INTERRUPT, 1, 0);
    seen.checked = pause->isChecked();
    seen.text = pause->text().toStdString();
    seen.lifetimeHidden = frame->Button(cmd::kLifetimeMeasurement)->isHidden();
    seen.paused = mgr.m_bPause.load() == 1;
    // The command rules see the running measurement of this manager.
    static_cast<shelltest::FakeDevices&>(app->Devices()).measuring = true;
    frame->UpdateCommandUI();
    pause->click();
    static_cast<shelltest::FakeDevices&>(app->Devices()).measuring = false;
    seen.resumed = mgr.m_bPause.load() == 0;
    seen.afterPress = pause->text().toStdString();
    mgr.m_bStop = 1;
  };
  RunLifetime();
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(seen.paused);
  EXPECT_TRUE(seen.checked);
  EXPECT_EQ(seen.text, "Resume");
  EXPECT_TRUE(seen.lifetimeHidden);
  EXPECT_TRUE(seen.resumed);
  EXPECT_EQ(seen.afterPress, "Pause");
}

// After a measurement, whether it finished or failed, the measure lists of
// the bars are enabled again, the command bar shows its buttons and the
// wait window of a cancel is gone.
TEST_F(FrameMeasure, AfterTheEndTheSelectorsComeBackAndTheWaitWindowGoes) {
  namespace cmd = shell::cmd;
  auto combo = [&](int barId) { return shelltest::BarCombo(*frame, barId); };
  combo(204)->addItem("TCC900", 0);
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "finished");
    told.clear();
    frame->EnableMeasureCombos(false);  // as a measurement command does
    bool waitShown = false;
    preMeasAdjust = [fails](int, int) { return fails ? PRE_MEAS_ADJUST_CANCEL : PRE_MEAS_ADJUST_GO_ON; };
    hook = [&](uint32_t m) {
      if (m != WM_MEAS_PROGRESS || waitShown) return;
      meas->OnCancelMeasurement();
      waitShown = meas->WaitWindow() != nullptr && meas->WaitWindow()->isVisible();
    };
    if (fails) meas->OnCancelMeasurement();
    if (fails) waitShown = meas->WaitWindow() != nullptr && meas->WaitWindow()->isVisible();
    RunLifetime();
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(meas->WaitWindow(), nullptr);
    EXPECT_TRUE(combo(6018)->isEnabled());
    EXPECT_TRUE(combo(204)->isEnabled());
    EXPECT_FALSE(frame->Button(cmd::kLifetimeMeasurement)->isHidden());
    EXPECT_TRUE(frame->Button(cmd::kPause)->isHidden());
  }
}

// IRF Measurement is off in the anisotropy kind and on again in the
// lifetime kind, as soon as the kind is chosen.
TEST_F(FrameMeasure, IrfMeasurementFollowsTheMeasurementKind) {
  QAbstractButton* irf = frame->Button(shell::cmd::kIrfMeasurement);
  ASSERT_TRUE(irf->isEnabled());
  frame->OnSelchangeMeasKind(1);
  EXPECT_FALSE(irf->isEnabled());
  EXPECT_FALSE(frame->RunCommand(shell::cmd::kIrfMeasurement));
  frame->OnSelchangeMeasKind(0);
  EXPECT_TRUE(irf->isEnabled());
}

// The shutter buttons show the instrument's shutter after a measurement, on
// the scan's notice and after Pause; a failing shutter command shows the
// instrument's text of its result.
TEST_F(FrameMeasure, TheShutterButtonsFollowTheShutter) {
  namespace cmd = shell::cmd;
  auto& fake = static_cast<shelltest::FakeDevices&>(app->Devices());
  QAbstractButton* open = frame->Button(cmd::kShutterOpen);
  QAbstractButton* close = frame->Button(cmd::kShutterClose);
  fake.shutter = {{1, 0}};
  plat::PostMessage(frame->GetSafeHwnd(), WM_SHUTTER_STATE_CHANGED, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return open->isChecked(); }));
  EXPECT_TRUE(open->isEnabled());
  fake.shutter = {{0, 1}};
  RunLifetime();
  EXPECT_TRUE(close->isChecked());
  EXPECT_FALSE(close->isEnabled());  // under automatic control

  fake.shutter = {{0, 0}};
  frame->RefreshShutterButtons();
  BoxScript boxes;
  fake.failing = {"shutter"};
  fake.instrumentOpen = true;
  EXPECT_TRUE(frame->RunCommand(cmd::kShutterOpen));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"instrument error 4"});
}

TEST_F(FrameMeasure, TheRawCountsFollowTheRatesOnTheBar) {
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE, 1000, 500);
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE_DETAIL, 12, 34);
  EXPECT_EQ(frame->RateBar()->m_pStart->text().trimmed().toStdString(), "1000 (  12)");
  EXPECT_EQ(frame->RateBar()->m_pStop->text().trimmed().toStdString(), "500 (  34)");
}

// The close stores the window's rectangle: the one it has when maximised,
// else its normal one.
TEST_F(FrameMeasure, TheCloseStoresTheMaximisedOrTheNormalRectangle) {
  const QRect normal(40, 50, 700, 500);
  frame->setGeometry(normal);
  frame->showMaximized();
  ASSERT_TRUE(PumpUntil([&] { return frame->isMaximized() && frame->geometry() != normal; }));
  const QRect maximised = frame->geometry();
  EXPECT_TRUE(frame->close());
  const CDataManagerSettings& s = app->m_DataManager.Settings;
  EXPECT_EQ(QRect(QPoint(s.MainLeft, s.MainTop), QPoint(s.MainRight - 1, s.MainBottom - 1)), maximised);
}

// "Ready" stays under the messages that come and go; the key indicators
// follow their locks.
TEST_F(FrameMeasure, TheStatusBarKeepsReadyAndItsKeyIndicators) {
  QStatusBar* bar = frame->statusBar();
  bar->showMessage("Saving");
  bar->clearMessage();
  std::vector<std::string> texts;
  for (QLabel* l : bar->findChildren<QLabel*>())
    if (l->isVisibleTo(bar)) texts.push_back(l->text().toStdString());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Ready"), texts.end()) << ::testing::PrintToString(texts);
  CStatusIndicators* indicators = frame->Indicators();
  ASSERT_NE(indicators, nullptr);
  indicators->Show(true, false, true);
  const auto panes = indicators->Panes();
  EXPECT_EQ(panes[0]->text().toStdString(), "CAP");
  EXPECT_EQ(panes[1]->text().toStdString(), "");
  EXPECT_EQ(panes[2]->text().toStdString(), "SCRL");
  for (QLabel* pane : panes) EXPECT_EQ(pane->parentWidget(), bar);
}

}  // namespace

// The main frame during a measurement: a real measurement manager over the
// simulated instrument and board reports to the frame, which routes its
// messages to the open views; interrupts, device removal, saving, closing
// and the clean-up of automatic saves.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/measurement/MeasManager.h"
#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using shelltest::BoxScript;

// Writes down the measurement messages a view is sent; a hook may act.
struct RecordingView : plat::ui::View {
  RecordingView(std::string name, std::vector<std::string>* log, std::function<void(uint32_t)>* hook) {
    for (uint32_t m : {WM_MEAS_STARTED, WM_MEAS_PROGRESS, WM_MEAS_FINISHED, WM_DELETE_ALL_DATA})
      Map().On(m, [=](plat::WPARAM w, plat::LPARAM l) {
        const char* what = m == WM_MEAS_STARTED    ? "started"
                           : m == WM_MEAS_PROGRESS ? "progress"
                           : m == WM_MEAS_FINISHED ? "finished"
                                                   : "deleted";
        log->push_back(name + " " + what + " " + std::to_string(w) + "," + std::to_string(l));
        if (*hook) (*hook)(m);
        return plat::LRESULT{0};
      });
  }
};

class Devices : public shell::FrameMeasDevices {
 public:
  CMeasManager* Manager() override { return mgr; }
  int SetShutter(int open) override { return inst->SetShutter(open != 0); }
  int SetExcitation(int on) override { return inst->SetExcitation(on != 0); }
  bool IsShutterAuto() const override { return true; }
  std::string ErrorText(int r) const override { return "instrument error " + std::to_string(r); }
  int QueryCoverSwitch() override { return cover; }
  bool CoverOpenCached() const override { return coverCached; }
  void SetCoverOpenCached(bool o) override { coverCached = o; }
  bool Dummy() const override { return false; }
  std::string LastCommand() const override { return lastCommand; }
  int QueryIrisOrigin(int* atOrigin) override {
    *atOrigin = irisAtOrigin;
    return irisQueryResult;
  }
  int DetectorKind() const override { return detector; }
  void SetFailure() override { failure = true; }
  int RestoreShutterAndExcitation() override { return ++restores, 0; }
  void WriteLog(const std::string& line) override { log.push_back(line); }
  std::recursive_mutex& InterruptLock() override { return lock; }

  CMeasManager* mgr = nullptr;
  meastest::SimInstrument* inst = nullptr;
  int cover = 0, irisAtOrigin = 0, irisQueryResult = 0, detector = 0, restores = 0;
  bool coverCached = false, failure = false;
  std::string lastCommand;
  std::vector<std::string> log;
  std::recursive_mutex lock;
};

class FrameMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    plat::ClearAskedMessageBoxes();
    shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "AnisotrophyMeasure=1"});
    app = std::make_unique<CLumivexApp>(std::make_unique<shelltest::FakeDevices>());
    const char* names[] = {"", "", "spectrum", "lifetime", "irf", "anisotropy"};
    for (int position = 2; position <= 5; ++position) {
      const std::string name = names[position];
      app->SetViewFactory(position,
                          [this, name](plat::ui::Document&) { return new RecordingView(name, &told, &hook); });
    }
    CLumivexApp::Options o;
    o.executablePath = dir / "Lumivex";
    o.runtimeFolder = dir / "run";
    o.systemJapanese = false;
    o.showMainWindow = false;
    o.runModeSelect = [](CModeSelect&) { return plat::IDCANCEL; };
    o.runWarmUp = [](int) {};
    ASSERT_TRUE(app->InitInstance(o));
    frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);

    CDataManager& dm = app->m_DataManager;
    dm.Settings.BackgroundAverageCount = 1;
    dm.Settings.BackgroundGetInterval = 0;
    dm.Settings.MoveWLWait = 0;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 450;
    c.StopConditionIndex = 1;
    c.StopConditionValue[1] = 2.0f;
    c.MultiEMWL = 0;
    dm.SetLifetimeMeasCond(c);
    stage.open = false;
    mgr.Initialize(&dm, &inst, &board, nullptr, &stage, frame->GetSafeHwnd());
    mgr.SetClock(&clock);
    mgr.SetMessagePump([] { QCoreApplication::processEvents(); });
    dev.mgr = &mgr;
    dev.inst = &inst;
    shell::FrameMeasDialogs d;
    d.coverWarning = [this] {
      ++warnings;
      if (onWarning) onWarning();
    };
    d.recovery = [this](const std::string& text, bool pmt) {
      recoveries.push_back(text + (pmt ? " [PMT ON]" : ""));
      return true;
    };
    d.detectorInit = [this](int kind) {
      detectorInits.push_back(kind);
      return detectorInitOk;
    };
    d.saveAs = [this](const std::string& folder) -> std::optional<std::pair<std::string, std::string>> {
      offered.push_back(folder);
      if (saveAnswers.empty()) return std::nullopt;
      auto a = saveAnswers.front();
      saveAnswers.erase(saveAnswers.begin());
      return a;
    };
    frame->InstallMeasurement(dev, std::move(d));
    meas = frame->Measurement();
    told.clear();
  }
  void TearDown() override {
    hook = nullptr;
    if (mgr.IsMeasureThreadRunning()) {
      mgr.m_bStop = 1;
      mgr.WaitMeasureEnd();
    }
    if (app) app->ExitInstance();
  }
  bool PumpUntil(const std::function<bool()>& done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
  bool Told(const std::string& line) const { return std::find(told.begin(), told.end(), line) != told.end(); }
  int CountOf(const std::string& prefix) const {
    return static_cast<int>(std::count_if(told.begin(), told.end(), [&](auto& s) { return s.rfind(prefix, 0) == 0; }));
  }
  // A lifetime measurement from its start to the frame's end processing.
  void RunLifetime() {
    ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
    ASSERT_TRUE(PumpUntil([&] { return CountOf("lifetime finished") > 0; }))
        << ::testing::PrintToString(told) << ::testing::PrintToString(dev.log);
  }

  testsupport::TempDir dir;
  std::unique_ptr<CLumivexApp> app;
  CMainFrame* frame = nullptr;
  shell::MeasFrame* meas = nullptr;
  std::vector<std::string> told;
  std::function<void(uint32_t)> hook;
  Devices dev;
  int warnings = 0;
  std::function<void()> onWarning;
  std::vector<std::string> recoveries;
  std::vector<int> detectorInits;
  bool detectorInitOk = true;
  std::vector<std::pair<std::string, std::string>> saveAnswers;
  std::vector<std::string> offered;
  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  meastest::SimStage stage;
  CMeasManager mgr;
};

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
                           {nullptr, nullptr,
                            [this](const std::string& t, bool p) {
                              recoveries.push_back(t + (p ? " [PMT ON]" : ""));
                              return true;
                            },
                            [this](int k) {
                              detectorInits.push_back(k);
                              return true;
                            },
                            nullptr});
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

}  // namespace

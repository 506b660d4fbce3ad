/*
 * Wires the parts together in a fixed order: the program starts first, then the manager is given
 * the frame's window handle, and last the frame receives the devices and the dialog callbacks.
 * Messages then run from the manager to the frame and on to the recording views, which write to
 * told and may call a hook. Tests steer a run through fields such as saveAnswers and onWarning,
 * and read the recorded lists afterwards. Qt events must be pumped while a measurement runs.
 */
#pragma once
// The main frame during a measurement, for tests: a real measurement
// manager over the simulated instrument and board reports to the frame of a
// started program, whose open views write down what they are told.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace frametest {

namespace fs = std::filesystem;
using shelltest::BoxScript;

// Writes down the measurement messages a view is sent; a hook may act.
struct RecordingView : plat::ui::View {
  // The hook is held by pointer, so a test can set or clear it long after the views were built.
  RecordingView(std::string name, std::vector<std::string>* log, std::function<void(uint32_t)>* hook) {
    for (uint32_t m :
         {WM_MEAS_STARTED, WM_MEAS_PROGRESS, WM_MEAS_FINISHED, WM_DELETE_ALL_DATA, WM_FIT_AFTER_MEAS, WM_ANI_UPDATE})
      Map().On(m, [=](plat::WPARAM w, plat::LPARAM l) {
        // The last branch stands for the one message left, WM_DELETE_ALL_DATA. A message added to
        // the list above without a branch here would be logged as "deleted".
        const char* what = m == WM_MEAS_STARTED     ? "started"
                           : m == WM_MEAS_PROGRESS  ? "progress"
                           : m == WM_MEAS_FINISHED  ? "finished"
                           : m == WM_FIT_AFTER_MEAS ? "fit"
                           : m == WM_ANI_UPDATE     ? "r(t)"
                                                    : "deleted";
        // Written before the hook runs, so a hook already finds its own message in the log.
        log->push_back(name + " " + what + " " + std::to_string(w) + "," + std::to_string(l));
        if (*hook) (*hook)(m);
        return plat::LRESULT{0};
      });
  }
};

// Shutter and excitation calls go on to the simulated instrument; the other answers come from
// plain fields that a test can set, and calls such as SetFailure leave a trace in them. The
// fixture must set inst before either forwarding call is made.
class Devices : public program::FrameMeasDevices {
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
  // The position and the result are separate fields, so a test can let the query fail whatever the
  // position says.
  int QueryIrisOrigin(int* atOrigin) override {
    *atOrigin = irisAtOrigin;
    return irisQueryResult;
  }
  int DetectorKind() const override { return detector; }
  void SetFailure() override { failure = true; }
  // The comma operator counts the call and then returns 0.
  int RestoreShutterAndExcitation() override { return ++restores, 0; }
  void WriteLog(const std::string& line) override { log.push_back(line); }
  std::recursive_mutex& InterruptLock() override { return lock; }
  void SaveBoardDebugData() override { ++debugSaves; }

  // Both pointers refer to members of the fixture and are not owned here.
  CMeasManager* mgr = nullptr;
  meastest::SimInstrument* inst = nullptr;
  int cover = 0, irisAtOrigin = 0, irisQueryResult = 0, detector = 0, restores = 0, debugSaves = 0;
  bool coverCached = false, failure = false;
  std::string lastCommand;
  std::vector<std::string> log;
  std::recursive_mutex lock;
};

class FrameMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    // The record of asked boxes lives outside the fixture, so boxes from an earlier test could
    // still be in it.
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
    // A single background average and zero waits keep the simulated run short.
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 450;
    // The index and the array slot belong together: index 1 goes with StopConditionValue[1].
    c.StopConditionIndex = 1;
    c.StopConditionValue[1] = 2.0f;
    c.MultiEMWL = 0;
    dm.SetLifetimeMeasCond(c);
    stage.open = false;
    // Needs the frame's window handle, so the program must have been started before this.
    mgr.Initialize(&dm, &inst, &board, nullptr, &stage, frame->GetSafeHwnd());
    // The board is built on the same virtual clock, so the manager and the board share one time.
    mgr.SetClock(&clock);
    mgr.SetMessagePump([] { QCoreApplication::processEvents(); });
    dev.mgr = &mgr;
    dev.inst = &inst;
    shell::FrameMeasDialogs d;
    // Counts the warning and returns at once unless a test has set onWarning.
    d.coverWarning = [this] {
      ++warnings;
      if (onWarning) onWarning();
    };
    d.preMeasAdjust = [this](int type, int boardKind) {
      // Without a test's own answer the measurement goes on.
      return preMeasAdjust ? preMeasAdjust(type, boardKind) : PRE_MEAS_ADJUST_GO_ON;
    };
    d.recovery = [this](const std::string& text, bool pmt) {
      recoveries.push_back(text + (pmt ? " [PMT ON]" : ""));
      return true;
    };
    d.detectorInit = [this](int kind) {
      detectorInits.push_back(kind);
      return detectorInitOk;
    };
    // The offered folder is noted even when no answer is left. Answers are used up from the front:
    // with two queued, the third question gets nullopt.
    d.saveAs = [this](const std::string& folder) -> std::optional<std::pair<std::string, std::string>> {
      offered.push_back(folder);
      if (saveAnswers.empty()) return std::nullopt;
      auto a = saveAnswers.front();
      saveAnswers.erase(saveAnswers.begin());
      return a;
    };
    d.stopLists = [this] { return stopLists; };
    // The devices are used by reference and stay in the fixture, while the dialog callbacks are
    // moved into the frame.
    frame->InstallMeasurement(dev, std::move(d));
    meas = frame->Measurement();
    // The add-counts question after a single decay: Finish unless a test answers.
    meas->onAddMeasureShown = [this](CLifetimeAddMeasureDlg& dlg) {
      ++addQuestions;
      // An addAnswer set by a test takes over the whole reply, including closing the dialog.
      if (addAnswer)
        addAnswer(dlg);
      else
        dlg.SendCommand(plat::IDCANCEL);
    };
    told.clear();
  }
  void TearDown() override {
    // A hook may refer to locals of the test body, which are gone by now, so it is cleared before
    // anything can send another message.
    hook = nullptr;
    // The measurement thread has to end while the frame it reports to still exists, hence before
    // ExitInstance.
    if (mgr.IsMeasureThreadRunning()) {
      mgr.Stop();
      mgr.WaitMeasureEnd();
    }
    if (app) app->ExitInstance();
  }
  bool PumpUntil(const std::function<bool()>& done, int seconds = 20) { return shelltest::PumpUntil(done, seconds); }
  bool Told(const std::string& line) const { return std::find(told.begin(), told.end(), line) != told.end(); }
  // Compares only the start of a line, so "lifetime finished" matches whatever numbers follow,
  // whereas Told needs the whole line.
  int CountOf(const std::string& prefix) const {
    return static_cast<int>(std::count_if(told.begin(), told.end(), [&](auto& s) { return s.rfind(prefix, 0) == 0; }));
  }
  // A lifetime measurement from its start to the frame's end processing.
  void RunLifetime() {
    // A failed assertion leaves only this helper, and the calling test goes on. Clear told before
    // a second run, or the first run's "finished" line ends the wait at once.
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
  std::function<int(int, int)> preMeasAdjust;
  std::vector<std::string> recoveries;
  std::vector<int> detectorInits;
  bool detectorInitOk = true;
  std::vector<std::pair<std::string, std::string>> saveAnswers;
  std::vector<std::string> offered;
  // The lists run in parallel by index: "Time" goes with "sec", and "Manual" has an empty unit.
  program::EasyStopLists stopLists{{"Peak Count", "Time", "Manual"}, {"count", "sec", ""}, {1, 1, 0}};
  std::function<void(CLifetimeAddMeasureDlg&)> addAnswer;
  int addQuestions = 0;
  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  meastest::SimStage stage;
  // Declared last and so destroyed first, before the clock, instrument, board and stage whose
  // addresses it was given.
  CMeasManager mgr;
};

}  // namespace frametest

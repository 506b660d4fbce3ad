// The main frame's answers to what interrupts a measurement: a second start,
// the cover, device removal, interrupt codes, a failed restart, a question of
// the worker.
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

namespace {

namespace fs = std::filesystem;
using frametest::FrameMeasure;
using shelltest::BoxScript;

// Fires starts, interrupt codes and device messages at the frame, mostly from inside a
// measurement's own callbacks, then checks what was refused, paused, stopped or marked lost. The
// hook sees the measurement's messages and onWarning runs inside the cover warning, so a test can
// step in at a fixed point of the run. The two table tests build a new MeasFrame for each row and
// call OnInstrumentInterrupt directly, so a lost-devices mark from one row cannot show in the
// next. The simulated devices and the record lists belong to the fixture, though, and are reset by
// hand between rows.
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
  // One decay from each of the two outer runs: closing the cover in the warning let the second go
  // on, and the nested start added nothing.
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 2);
}

// The third progress message opens the cover, which puts the interrupt in the middle of the run
// rather than at its start. The worker must already be paused and the instrument's state saved
// when the warning appears, so onWarning reads both flags there, before its own Stop ends the run.
TEST_F(FrameMeasure, CoverOpenedMidMeasurementPausesItAndShowsTheWarningUnderTheLock) {
  int progress = 0;
  hook = [&](uint32_t m) {
    // The && counts progress messages alone, and the == 3 opens the cover once, however many more
    // follow.
    if (m == WM_MEAS_PROGRESS && ++progress == 3) {
      dev.cover = 1;
      // Handled while the worker waits in its progress send.
      plat::SendMessage(frame->GetSafeHwnd(), WM_INSTRUMENT_INTERRUPT, 1, 0);
    }
  };
  bool pausedInWarning = false, reentrant = false;
  onWarning = [&] {
    pausedInWarning =
        testsupport::WorkerState(mgr).pause.load() == 1 && testsupport::WorkerState(mgr).instrumentSaved.load() == 1;
    // The lock is held here and may be taken again on this thread.
    reentrant = dev.lock.try_lock();
    // Given back at once: a lock taken twice on one thread needs two unlocks, and one left over
    // would keep other threads out.
    if (reentrant) dev.lock.unlock();
    dev.cover = 0;
    mgr.Stop();  // the operator cancels while paused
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

// Both messages are posted, so the hook returns before the frame handles them. The first carries 1
// instead of DEVICE_DETACH and must show nothing; the single box counted below belongs to the
// second.
TEST_F(FrameMeasure, RemovalOfTheTdcModuleMidMeasurementStopsItAndMarksTheDevicesLost) {
  BoxScript boxes;
  bool posted = false;
  hook = [&](uint32_t m) {
    if (m == WM_MEAS_PROGRESS && !posted) {
      // Set before posting, so later progress messages do not report the removal again.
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

// Code 0 is judged by the last command: after IRO with the iris at its origin it is ignored, after
// SHT the devices are lost, and after IRM a query result of 4 sets the failure flag without the
// lost mark. The other codes do not need a last command, and 9 has no effect at all.
TEST_F(FrameMeasure, InterruptCodesStopOrIgnoreAsTheirCauseSays) {
  struct Row {
    int code;
    std::string lastCommand;
    // These and the two members above are the input; the ones below are the expected outcome.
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
    // The device is shared by the rows: code 5 leaves failure at true, and the code 3 row after it
    // expects false.
    dev.failure = false;
    dev.lastCommand = r.lastCommand;
    dev.irisAtOrigin = r.atOrigin;
    dev.irisQueryResult = r.queryResult;
    dev.detector = r.detector;
    shell::MeasFrame fresh(*app, *frame, dev,
                           {nullptr,
                            nullptr,
                            [this](const std::string& t, bool p) {
                              // The flag is folded into the text so that one comparison checks
                              // both: with true, "turn PMT on" is recorded as "turn PMT on [PMT
                              // ON]".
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

// The adjustment and the pre-measurement dialogs as an interrupt finds them.
struct FakeActivity : shell::FrameActivity {
  bool Adjusting() const override { return adjusting; }
  // Both directions go into the same list, so a row can demand that the hold comes before the
  // release.
  void HoldAdjustment(bool hold) override { calls.push_back(hold ? "hold" : "release"); }
  void CancelAdjustment() override { calls.push_back("cancel"); }
  PreMeasure PreMeasureOpen() const override { return pre; }
  bool PreviewRunning() const override { return preview; }
  // Clears the flag as well, so a later PreviewRunning call finds the preview gone.
  void StopPreview() override {
    calls.push_back("stop");
    preview = false;
  }
  void EndPreMeasure() override { calls.push_back("end"); }
  bool adjusting = false, preview = false;
  PreMeasure pre = PreMeasure::kNone;
  // Kept in call order and compared whole, so a missing, extra or swapped call fails the row.
  std::vector<std::string> calls;
};

// The open dialog and its preview decide the answer together with the code. Over-light with a
// preview running gives stop, then end, but no call for a regulation that only waits. Cooling does
// end a waiting kRegulationEndedOnError, yet leaves a waiting kRegulation alone. The cover stops a
// preview without ending its dialog, and restores the light once for an adjustment or a rate
// check.
TEST_F(FrameMeasure, InterruptsReachTheAdjustmentAndThePreMeasurementDialogs) {
  using P = shell::FrameActivity::PreMeasure;
  struct Row {
    const char* name;
    int code;
    bool adjusting;
    P pre;
    bool preview;
    std::vector<std::string> calls;
    int restores;  // of the shutter and excitation after the cover
  };
  const std::vector<Row> rows = {
      {"cover, adjusting: it waits for the cover", 1, true, P::kNone, false, {"hold", "release"}, 1},
      {"cover, photon-counting preview", 1, false, P::kRegulation, true, {"stop"}, 0},
      {"cover, photon-counting regulation waiting", 1, false, P::kRegulation, false, {}, 0},
      {"cover, TDC preview", 1, false, P::kRegulationEndedOnError, true, {"stop"}, 0},
      {"cover, card check", 1, false, P::kRateCheckKeepingTheRun, false, {}, 1},
      {"cover, TDC check", 1, false, P::kRateCheck, false, {}, 1},
      {"over-light, adjusting", 3, true, P::kNone, false, {"cancel"}, 0},
      {"over-light, photon-counting preview", 3, false, P::kRegulation, true, {"stop", "end"}, 0},
      {"over-light, photon-counting regulation waiting", 3, false, P::kRegulation, false, {}, 0},
      {"over-light, TDC regulation waiting", 3, false, P::kRegulationEndedOnError, false, {}, 0},
      {"over-light, TDC check", 3, false, P::kRateCheck, false, {"end"}, 0},
      {"over-light, card check", 3, false, P::kRateCheckKeepingTheRun, false, {"end"}, 0},
      {"cooling, adjusting", 2, true, P::kNone, false, {"cancel"}, 0},
      {"cooling, TDC preview", 2, false, P::kRegulationEndedOnError, true, {"stop", "end"}, 0},
      {"cooling, TDC regulation waiting", 2, false, P::kRegulationEndedOnError, false, {"end"}, 0},
      {"cooling, photon-counting regulation waiting", 2, false, P::kRegulation, false, {}, 0},
      {"detach, card check", 4, false, P::kRateCheckKeepingTheRun, false, {"end"}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoxScript boxes;
    FakeActivity activity;
    activity.adjusting = r.adjusting;
    activity.pre = r.pre;
    activity.preview = r.preview;
    dev.cover = 0;
    // Counted per row: the card check is the second cover row that restores, so without this reset
    // it would read 2 instead of 1.
    dev.restores = 0;
    dev.lastCommand.clear();
    shell::FrameMeasDialogs d;
    d.recovery = [](const std::string&, bool) { return true; };
    // A restart succeeds in these rows, since a failed one takes a different path, which the next
    // test covers.
    d.detectorInit = [](int) { return true; };
    // Only the address is handed over, so activity is declared before the frame and outlives it.
    d.activity = &activity;
    shell::MeasFrame fresh(*app, *frame, dev, std::move(d));
    fresh.OnInstrumentInterrupt(static_cast<plat::WPARAM>(r.code), 0);
    EXPECT_EQ(activity.calls, r.calls);
    EXPECT_EQ(dev.restores, r.restores);
    EXPECT_EQ(testsupport::WorkerState(mgr).pause.load(), 0) << "nothing measures yet: nothing is paused";
  }
}

// No measurement is started; the handler is called directly with code 3. The failed restart turns
// an over-light, otherwise recoverable, into lost devices: support mode drops from 1 to 0, one box
// reports the failure, and the manager is left set to put the light off at the end.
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
  EXPECT_TRUE(mgr.LightOffAtEnd());
}

// A send from another thread blocks until the frame's thread handles it, so this thread has to
// pump before it joins; joining first would leave both waiting for each other.
TEST_F(FrameMeasure, AWorkersQuestionIsAskedOnTheUiThreadWhileTheWorkerWaits) {
  BoxScript boxes;
  boxes.answers = {plat::IDNO};
  // Starts at -1, which differs from the scripted answer, so a change marks the reply. It is
  // atomic because the worker writes it while this thread polls.
  std::atomic<plat::LRESULT> answer{-1};
  std::thread worker([&] { answer = plat::SendMessage(frame->GetSafeHwnd(), WM_ASK_USER, 13051, plat::MB_YESNO); });
  ASSERT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
  worker.join();
  EXPECT_EQ(answer.load(), plat::IDNO);
  ASSERT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(boxes.asked[0].text, res::LoadString(13051));
}

}  // namespace

// The measurement manager's starts, restarts and failures, and pause, skip
// and stop at every stage.
#include <numeric>

#include "tests/app/measurement/manager_test_support.h"
#include "tests/support/meas_worker_state.h"

namespace {

using namespace manager_test;

TEST_F(ManagerTest, RefusedStartsLeaveNothingRunning) {
  frame.preMeasCheck = 0;
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(testsupport::WorkerState(mgr).measuring, 0);
  frame.preMeasCheck = 1;
  inst.failCover = true;
  inst.coverFlag = 1;
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(inst.coverFlag, 0);
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_EQ(testsupport::WorkerState(mgr).measuring, 0);
}

TEST_F(ManagerTest, NoMeasurementTypeFailsWithThePreparationText) {
  Run(MEAS_TYPE_NONE);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(frame.ends[0].wParam, 0u);
  const auto boxes = plat::AskedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Pre-processing of the measurement was failed.");
  EXPECT_FALSE(inst.excitation);
  EXPECT_FALSE(inst.shutterOpen);
}

TEST_F(ManagerTest, EmissionListWithoutWavelengthFailsThePreparation) {
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = EMWL_MULTI;
  c.EMWLManual[1] = 1;
  c.EMWLManualList[1].clear();
  dm.SetLifetimeMeasCond(c);
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(mgr.SeriesIndex(), 1);  // counted up on failure too, from 0
}

TEST_F(ManagerTest, RestartRequestFollowedByAFailureStillEndsWithOneMessageAndTheLightOff) {
  frame.onAdjust = [this] {
    inst.failExcitation = true;  // the excitation step after the dialog fails
    return plat::LRESULT{3};
  };
  Run(MEAS_TYPE_LIFETIME);
  frame.target.Pump();
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_FALSE(inst.shutterOpen);
  // The next start is taken.
  inst.failExcitation = false;
  frame.onAdjust = nullptr;
  Run(MEAS_TYPE_LIFETIME, 2);
  EXPECT_EQ(frame.ends[1].msg, meas::WM_MEAS_FINISHED);
}

TEST_F(ManagerTest, RestartRequestWithoutFailureFinishesWithoutALoop) {
  frame.adjustResult = 3;
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(frame.started, 0);
}

TEST_F(ManagerTest, NoStartIsTakenBeforeTheLastWorkerWasWaitedFor) {
  int refused = -1;
  frame.onEnd = [&](const FrameFixture::End&) { refused = mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr); };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(refused, 0);
  frame.onEnd = nullptr;
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2));
  mgr.WaitMeasureEnd();
}

TEST_F(ManagerTest, WhatTheWaitHandlesNeverStartsAMeasurement) {
  // A queued command handled while the frame waits for the worker finds
  // either the worker or its end still held: it cannot start one that the
  // frame's end processing would not know of.
  std::vector<int> fromPump;
  mgr.SetMessagePump([&] {
    frame.target.Pump();
    fromPump.push_back(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr));
  });
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(1));
  mgr.WaitMeasureEnd();
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_EQ(std::count(fromPump.begin(), fromPump.end(), 1), 0) << ::testing::PrintToString(fromPump);
  EXPECT_EQ(frame.started, 1);
}

TEST_F(ManagerTest, HeldStartsTakeOnlyTheHoldersContinuation) {
  mgr.HoldStarts(true);
  mgr.HoldStarts(true);  // nested holds release one by one
  EXPECT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 0);
  mgr.HoldStarts(false);
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(testsupport::WorkerState(mgr).measuring.load(), 0);
  ASSERT_EQ(mgr.ContinueWith([&] { return mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr); }), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(1));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);  // still held
  mgr.HoldStarts(false);
  EXPECT_FALSE(mgr.StartsHeld());
  ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2));
  mgr.WaitMeasureEnd();
}

TEST_F(ManagerTest, StopLeavesTheCoverWait) {
  inst.coverOpenAtStart = 1;
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  EXPECT_EQ(testsupport::WorkerState(mgr).pause, 1);
  EXPECT_EQ(inst.coverFlag, 1);
  frame.target.PumpUntil([&] { return frame.adjustRequests > 0; }, std::chrono::seconds(5));
  mgr.Stop();
  ASSERT_TRUE(frame.PumpUntilEnded(1, 5));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(inst.coverFlag, 1);  // the cover never closed
  EXPECT_EQ(frame.started, 0);
}

TEST_F(ManagerTest, StopDuringTheStageMoveStopsTheStage) {
  stage.open = true;
  stage.endless = true;
  dm.EditSettings()->MeasMode = 1;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.Multi = 1;
  dm.SetLifetimeMeasCond(c);
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.target.PumpUntil([&] { return stage.moves.load() > 0; }, std::chrono::seconds(5)));
  mgr.Stop();
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_EQ(stage.stops, 1);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(frame.ends[0].wParam, 9u);
}

TEST_F(ManagerTest, StopDuringThePreparationRunsNoLoop) {
  frame.adjustResult = 2;  // the pre-measurement dialog was cancelled
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(frame.started, 0);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
}

TEST_F(ManagerTest, StopInTheLoopStopsTheBoardWithinAFewMilliseconds) {
  uint32_t stopAt = 0;
  frame.onProgress = [&] {
    if (frame.progress == 3) {
      stopAt = clock.Now();
      mgr.Stop();
    }
  };
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_FALSE(board.stopTicks.empty());
  EXPECT_LE(board.stopTicks.front() - stopAt, 3u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_LT(board.AcquiredMs(), 2000u);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
}

TEST_F(ManagerTest, PauseExcludesItsLengthAndTheAcquisitionKeepsItsSetTime) {
  frame.onProgress = [&] {
    if (frame.progress == 5) testsupport::WorkerState(mgr).pause = 1;
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.target.PumpUntil([&] { return testsupport::WorkerState(mgr).pause && board.stopTicks.size() == 1; },
                                     std::chrono::seconds(10)));
  clock.now_ += 60000;  // a minute of pause
  testsupport::WorkerState(mgr).pause = 0;
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_NEAR(board.AcquiredMs(), 2000, 3);
  EXPECT_NEAR(dm.GetLifetimeProfile(0)->MeasCondition.MeasTime, 2000, 5);
  EXPECT_LE(mgr.GetDecayProgress().elapsed, 2010u);
  EXPECT_EQ(board.starts, 2);
}

// A pause that is answered while the board is still stopping for it (the
// Skip question's No comes quickly) resumes the same decay.
TEST_F(ManagerTest, APauseLiftedWhileTheBoardStopsResumesTheDecay) {
  struct QuickAnswer : meastest::SimBoard {
    using SimBoard::SimBoard;
    int StopMeasurement() override {
      if (pauseFlag != nullptr && pauseFlag->load() != 0) *pauseFlag = 0;
      return SimBoard::StopMeasurement();
    }
    std::atomic<int32_t>* pauseFlag = nullptr;
  } quick{clock};
  mgr.Initialize(&dm, &inst, &quick, nullptr, &stage, &frame.target);
  quick.pauseFlag = &testsupport::WorkerState(mgr).pause;
  frame.onProgress = [&] {
    if (frame.progress == 5) testsupport::WorkerState(mgr).pause = 1;
  };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  // Restarted once, and measured for the whole set time.
  EXPECT_EQ(quick.starts, 2);
  EXPECT_NEAR(quick.AcquiredMs(), 2000, 3);
}

TEST_F(ManagerTest, StopWhilePausedEndsTheLoop) {
  frame.onProgress = [&] {
    if (frame.progress == 3) testsupport::WorkerState(mgr).pause = 1;
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.target.PumpUntil([&] { return board.stopTicks.size() == 1; }, std::chrono::seconds(10)));
  mgr.Stop();
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
}

// An interrupt's pause cancelled instead of resumed ends with its run: the
// instrument's state is no longer held for a Resume, so the next interrupt
// saves it afresh.
TEST_F(ManagerTest, AnInterruptsPauseEndsWithItsRun) {
  frame.onProgress = [&] {
    if (frame.progress == 3) mgr.PauseSaved();
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.target.PumpUntil([&] { return board.stopTicks.size() == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(mgr.InstrumentSaved());
  mgr.Stop();
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_FALSE(mgr.InstrumentSaved());
}

TEST_F(ManagerTest, SkipEndsADecayButNotAnIrf) {
  frame.onProgress = [&] {
    if (frame.progress == 3) testsupport::WorkerState(mgr).skip = 1;
  };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_LT(board.AcquiredMs(), 2000u);
  EXPECT_GT(dm.GetLifetimeProfile(0)->Counts[static_cast<size_t>(board.peakChannel)], 0.0);
  Run(MEAS_TYPE_IRF, 2);  // the skip request is cleared by the start
  frame.onProgress = [&] { testsupport::WorkerState(mgr).skip = 1; };
  Run(MEAS_TYPE_IRF, 3);
  EXPECT_NEAR(board.AcquiredMs(), 2000, 3);
}

TEST_F(ManagerTest, OverRateStopsAndClosesTheShutter) {
  inst.protectLimit = 500;
  board.rate = 500;  // at the limit: passes
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate, 0);
  board.rateFn = [this] { return inst.excitation && board.reads > 3 ? 501 : 0; };
  Run(MEAS_TYPE_LIFETIME, 2);
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate, 1);
  EXPECT_FALSE(inst.shutterOpen);
  EXPECT_LT(board.AcquiredMs(), 2000u);
}

TEST_F(ManagerTest, BoardReadFailureIsALoopErrorNotAFailure) {
  board.failReadAfter = 2;
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(mgr.LoopError(), 2);
}

// The board acquires on its own: the instrument is asked once a second
// whether it still answers, and one that stopped ends the decay with a loop
// error within that second, the decay read so far kept.
TEST_F(ManagerTest, AnInstrumentThatStopsAnsweringEndsTheDecayWithinASecond) {
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.StopConditionValue[1] = 60.0f;
  dm.SetLifetimeMeasCond(c);
  uint32_t firstProgress = 0, silentAt = 0;
  int checksBefore = 0;
  frame.onProgress = [&] {
    if (firstProgress == 0) firstProgress = clock.Now();
    if (silentAt == 0 && clock.Now() - firstProgress >= 5000) {
      silentAt = clock.Now();
      std::lock_guard<std::mutex> l(inst.m);
      checksBefore = inst.calls["CheckAnswering"];
      inst.answering = 4;
    }
  };
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_NE(silentAt, 0u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(mgr.LoopError(), 2);
  ASSERT_FALSE(board.stopTicks.empty());
  EXPECT_LE(board.stopTicks.front() - silentAt, CMeasManager::kInstrumentWatchMs + 10);
  // About once a second while it answered, not at every pass.
  EXPECT_GE(checksBefore, 4);
  EXPECT_LE(checksBefore, 6);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const Series& counts = dm.GetLifetimeProfile(0)->Counts;
  EXPECT_GT(std::accumulate(counts.begin(), counts.end(), 0.0), 0.0);
}

TEST_F(ManagerTest, AddedCountsGrowAnEarlierSmallerRecordWithoutWritingPastIt) {
  Run(MEAS_TYPE_LIFETIME);
  CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  {
    auto lock = dm.LockLists();
    p->SetSize(100);  // measured with another channel count
  }
  const meas::StopCondition more{1, 1.0f};
  ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_SM_LIFETIME_ADD, p, &more), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[1].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(p->Counts.size(), 256u);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_DOUBLE_EQ(p->Counts[static_cast<size_t>(board.peakChannel)], 300.0);  // 2 s + 1 s added
}

// An interrupt's pause resumes with the shutter and light its interrupt found
// (the instrument's saved record), not closed and dark.
TEST_F(ManagerTest, ResumeRestoresTheSavedShutterAndLight) {
  inst.savedShutterOpen = true;
  inst.savedExcitationOn = true;
  inst.shutterOpen = false;
  inst.excitation = false;
  mgr.PauseSaved();
  EXPECT_EQ(mgr.Unpause(), 1);
  EXPECT_TRUE(inst.shutterOpen);
  EXPECT_TRUE(inst.excitation);
  inst.savedShutterOpen = false;
  inst.savedExcitationOn = false;
  mgr.PauseSaved();
  EXPECT_EQ(mgr.Unpause(), 1);
  EXPECT_FALSE(inst.shutterOpen);
  EXPECT_FALSE(inst.excitation);
  mgr.PauseSaved();
  inst.failShutter = true;
  EXPECT_EQ(mgr.Resume(), 1);
}

// The module's multi-stop pre-measurement dialog is asked for only while
// its board lets the preparation (its pre-measurement flag); the run goes
// on without it. The single-stop modes always ask for theirs.
TEST_F(ManagerTest, MultiStopDialogOnlyWhileTheModuleLetsItBeAskedFor) {
  meastest::SimBoard tdc{clock, BOARD_KIND_TDC};
  tdc.readInterval = 0;
  dm.EditSettings()->BoardConfig = 2;
  dm.EditSettings()->UseBoard = BOARD_KIND_TDC;
  *dm.EditTDCLEDTiming() = dm.GetBoardLEDTiming();
  *dm.EditIRFMeasCond(BOARD_KIND_TDC) = dm.GetIRFMeasCond(0);
  dm.EditAniMeasCond()->StopConditionIdx = 1;
  dm.EditAniMeasCond()->StopConditionVal[1] = 1.0f;
  mgr.SetEasyStops({1, 1.0f}, mgr.EasyIrfStop());
  mgr.Initialize(&dm, &inst, &tdc, nullptr, &stage, &frame.target);
  EasyHost easy;
  easy.step = 5;
  struct Case {
    const char* name;
    int mode;
    bool claims;
    int type;
    bool asked;
  };
  const Case cases[] = {
      {"multi-stop, flag set", 1, false, MEAS_TYPE_LIFETIME, false},
      {"multi-stop, flag clear", 1, true, MEAS_TYPE_LIFETIME, true},
      {"multi-stop IRF, flag set", 1, false, MEAS_TYPE_IRF, false},
      {"multi-stop anisotropy, flag set", 1, false, MEAS_TYPE_ANISOTROPY, false},
      {"multi-stop easy decay, flag set", 1, false, MEAS_TYPE_SM_LIFETIME, false},
      {"single stop M mode", 0, false, MEAS_TYPE_LIFETIME, true},
      {"single stop I mode", 2, false, MEAS_TYPE_IRF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tdc.mode = c.mode;
    tdc.claimsDialog = c.claims;
    mgr.SetHost(c.type == MEAS_TYPE_SM_LIFETIME ? &easy : nullptr);
    frame.adjustRequests = 0;
    frame.ends.clear();
    Run(c.type);
    EXPECT_EQ(frame.adjustRequests, c.asked ? 1 : 0);
    EXPECT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
    mgr.EndMeasurement();
  }
  mgr.SetHost(nullptr);
}

// The TDC module in multi-stop mode finishes its cycle on a cancel: the
// loop reads on until the module ends, and the worker still sees the cancel.
TEST_F(ManagerTest, MultiStopCancelEndsAfterTheModulesCycle) {
  struct MultiStopBoard : meastest::SimBoard {
    using SimBoard::SimBoard;
    int SetMultiStopEndFlag() override {
      ++flags;
      endAt = clock_.Now() + 200;  // the cycle in progress ends later
      return 1;
    }
    int IsMeasuring() override {
      if (endAt != 0 && clock_.Now() >= endAt) {
        std::lock_guard<std::mutex> l(m);
        if (running) Accumulate();
        running = false;
      }
      return SimBoard::IsMeasuring();
    }
    int StopMeasurement() override {
      if (endAt == 0) ++earlyStops;
      return SimBoard::StopMeasurement();
    }
    std::atomic<uint32_t> endAt{0};
    int flags = 0;
    int earlyStops = 0;
  } tdc{clock, BOARD_KIND_TDC};
  tdc.mode = 1;
  tdc.stop = {1, 100.0f};
  dm.EditSettings()->BoardConfig = 2;
  dm.EditSettings()->UseBoard = BOARD_KIND_TDC;
  *dm.EditTDCLEDTiming() = dm.GetBoardLEDTiming();
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.StopConditionIndex = 1;
  c.StopConditionValue[1] = 100.0f;
  dm.SetLifetimeMeasCond(c);
  mgr.Initialize(&dm, &inst, &tdc, nullptr, &stage, &frame.target);
  uint32_t stoppedAt = 0;
  frame.onProgress = [&] {
    if (frame.progress == 5 && stoppedAt == 0) {
      stoppedAt = clock.Now();
      mgr.Stop();
    }
  };
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(tdc.flags, 1);
  EXPECT_EQ(tdc.earlyStops, 0);
  EXPECT_TRUE(mgr.StopRequested());
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  // The module ended 200 ms after the cancel, not at it.
  ASSERT_FALSE(tdc.stopTicks.empty());
  EXPECT_GE(tdc.stopTicks.front() - stoppedAt, 190u);
  EXPECT_GT(p->MeasCondition.MeasTime, 190);
}

}  // namespace

// The measurement manager end to end against simulated devices: each
// measurement type to its records in the data manager, the frame's
// messages, and pause, skip and stop at every stage.
#include "app/measurement/MeasManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/resources/StringTable.h"
#include "platform/core/held_locks.h"
#include "platform/core/msgbox.h"
#include "tests/app/measurement/measurement_test_support.h"

using meastest::FrameFixture;

namespace {

int PeakIndex(const Series& s) { return static_cast<int>(std::max_element(s.begin(), s.end()) - s.begin()); }

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClearAskedMessageBoxes();
    plat::SetHeldLockHandler([this](const char* call) { heldLockViolations.push_back(call); });
    dm.Settings.BackgroundAverageCount = 1;
    dm.Settings.BackgroundGetInterval = 0;
    dm.Settings.MoveWLWait = 0;
    stage.open = false;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 450;
    c.StopConditionIndex = 1;
    c.StopConditionValue[1] = 2.0f;
    dm.SetLifetimeMeasCond(c);
    dm.IRFMeasCond[0] = c;
    mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
    frame.stopFlag = &mgr.m_bStop;
  }
  void TearDown() override { plat::SetHeldLockHandler(nullptr); }

  // Starts a type and handles the frame's side until its end message.
  void Run(int type, size_t ends = 1) {
    ASSERT_EQ(mgr.StartMeasurement(type, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(ends));
    mgr.WaitMeasureEnd();
    EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  }

  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  meastest::SimStage stage;
  FrameFixture frame;
  CDataManager dm;
  std::vector<std::string> heldLockViolations;
  CMeasManager mgr;  // last: its workers end first
};

TEST_F(ManagerTest, LifetimeDecayEndsInTheDataManagerWithTheModelAndItsCondition) {
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(frame.ends[0].lParam, MEAS_TYPE_LIFETIME);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  EXPECT_EQ(reinterpret_cast<CLifetimeProfData*>(frame.ends[0].wParam), p);
  ASSERT_EQ(p->Counts.size(), 256u);
  EXPECT_EQ(PeakIndex(p->Counts), board.peakChannel);
  EXPECT_DOUBLE_EQ(p->Counts[static_cast<size_t>(board.peakChannel)], 200.0);  // 100/s for the 2 s set
  EXPECT_EQ(p->MeasCondition.StopConditionIndex, 1);
  EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 450.0);
  EXPECT_NEAR(p->MeasCondition.MeasTime, 2000, 5);
  EXPECT_DOUBLE_EQ(p->Time[10], 10 * 50.0 / 256);
  EXPECT_EQ(frame.startedTypes, std::vector<int>{MEAS_TYPE_LIFETIME});
  EXPECT_GT(frame.progress, 2);
  EXPECT_FLOAT_EQ(mgr.m_fLastPeak, 200.0f);
  EXPECT_TRUE(inst.excitation);
  EXPECT_EQ(mgr.EndMeasurement(), 1);
  EXPECT_FALSE(inst.excitation);
  EXPECT_FALSE(inst.shutterOpen);
  const std::vector<std::string> expected = {"計測準備処理開始(MeasType = 1)",
                                             "計測準備処理 完了",
                                             "蛍光寿命測定開始",
                                             "蛍光寿命測定終了",
                                             "計測終了処理開始",
                                             "計測終了処理終了"};
  EXPECT_EQ(inst.log, expected);
  EXPECT_TRUE(heldLockViolations.empty());
}

TEST_F(ManagerTest, MultiWavelengthSeriesMeasuresEachWavelengthOnce) {
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = EMWL_MULTI;
  c.EMWLStart[1] = 400;
  c.EMWLEnd[1] = 420;
  c.EMWLStep[1] = 10;
  c.StopConditionIndex = 0;  // peak count: no pre-scan
  c.StopConditionValue[0] = 300.0f;
  dm.SetLifetimeMeasCond(c);
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  for (size_t k = 1; k <= 3; ++k) {
    ASSERT_TRUE(frame.PumpUntilEnded(k));
    mgr.WaitMeasureEnd();
    if (mgr.m_nSeriesIndex < 3) {
      ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1);
    }
  }
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const CLifetimeProfData* p = dm.GetLifetimeProfile(i);
    EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 400.0 + 10 * i);
    EXPECT_GE(p->Counts[static_cast<size_t>(board.peakChannel)], 300.0);
  }
  EXPECT_EQ(frame.adjustRequests, 3);
  EXPECT_EQ(inst.grating, 4200);
}

TEST_F(ManagerTest, PeakSeriesAsksOnceAboutWavelengthsThatMayTripTheDetector) {
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = EMWL_MULTI;
  c.EMWLStart[1] = 400;
  c.EMWLEnd[1] = 420;
  c.EMWLStep[1] = 10;
  c.StopConditionIndex = 0;
  c.StopConditionValue[0] = 300.0f;
  c.CountingRate = 0.02;
  dm.SetLifetimeMeasCond(c);
  dm.Settings.IrisAdjustOffset = 0.005;
  dm.Settings.IrisAdjustTolerance = 0.005;
  // At iris 1 the ratio is 0.02 at 410 and 420 nm, 0.001 at 400 nm.
  board.signalFn = [this](meas::SignalRates* r) {
    r->start = 10000;
    r->stop = inst.grating >= 4100 ? 200 : 10;
    return 1;
  };
  struct Case {
    int answer;
    uint32_t end;
    int records;
  };
  for (const Case& k : {Case{plat::IDNO, meas::WM_MEAS_FAILED, 0}, Case{plat::IDYES, meas::WM_MEAS_FINISHED, 1}}) {
    plat::ClearAskedMessageBoxes();
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest&) { return k.answer; });
    frame.ends.clear();
    inst.iris = 7;
    Run(MEAS_TYPE_LIFETIME);
    plat::SetMessageBoxResponder(nullptr);
    const auto boxes = plat::AskedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);  // the question only, no failure text after it
    EXPECT_EQ(boxes[0].text, "Wavelengths below may make PMT protected. Continue?\n\n410, 420");
    EXPECT_EQ(frame.ends[0].msg, k.end);
    EXPECT_EQ(dm.GetLifetimeProfileCount(), k.records);
    EXPECT_EQ(inst.irisMoves.front(), 1);  // checked at iris 1
    EXPECT_EQ(inst.iris, 7);               // and put back
    inst.irisMoves.clear();
  }
}

TEST_F(ManagerTest, IrfIsMeasuredAgainIntoTheSameRecordAndReachesTheDecays) {
  Run(MEAS_TYPE_LIFETIME);
  Run(MEAS_TYPE_IRF, 2);
  ASSERT_EQ(dm.GetIRFProfileCount(), 1);
  const CIRFProfData* irf = dm.GetIRFProfile(0);
  EXPECT_EQ(PeakIndex(irf->Counts), board.peakChannel);
  EXPECT_EQ(frame.ends[1].lParam, MEAS_TYPE_IRF);
  Run(MEAS_TYPE_IRF, 3);
  EXPECT_EQ(dm.GetIRFProfileCount(), 1);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->HasIRF, 1);
}

TEST_F(ManagerTest, SpectrumScanAccumulatesAndTakesTheDarkRateMeasuredAfterIt) {
  CSpectMeasCond& s = dm.SpectMeasCond[0];
  s.EmissionWavelengthFrom = 500;
  s.EmissionWavelengthTo = 480;  // swapped into ascending order
  s.StepWidth = 5;
  s.IntegCount = 2;
  s.DwellTime = 0.2;
  board.rateFn = [this] { return inst.shutterOpen ? inst.grating / 100 : 3; };
  Run(MEAS_TYPE_SPECTRUM);
  ASSERT_EQ(dm.GetSpectProfileCount(), 1);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  ASSERT_EQ(p->Wavelength.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const double wl = 480 + 5.0 * i;
    EXPECT_DOUBLE_EQ(p->Wavelength[i], wl);
    // two scans of two reads at the grating step / 100, less the dark 3 of each read
    EXPECT_DOUBLE_EQ(p->Values[i], 4 * (static_cast<int>(wl * 10) / 100) - 12) << i;
  }
  EXPECT_EQ(frame.ends[0].wParam, 0u);
  EXPECT_EQ(mgr.m_nDarkRate, 3);
}

TEST_F(ManagerTest, SpectrumCancelledInTheSecondScanKeepsTheFirst) {
  CSpectMeasCond& s = dm.SpectMeasCond[0];
  s.EmissionWavelengthFrom = 480;
  s.EmissionWavelengthTo = 500;
  s.StepWidth = 5;
  s.IntegCount = 3;
  s.DwellTime = 0.1;
  board.rateFn = [this] { return inst.shutterOpen ? 10 : 0; };
  frame.onProgress = [this] {
    if (mgr.GetSpectrumProgress().scan == 2 && mgr.GetSpectrumProgress().point == 2) mgr.m_bStop = 1;
  };
  Run(MEAS_TYPE_SPECTRUM);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  for (double v : p->Values) EXPECT_DOUBLE_EQ(v, 10.0);
}

TEST_F(ManagerTest, AnisotropyMeasuresTheSelectedPlacement) {
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    dm.AniMeasCond.SelectedAniProfType = t;
    dm.AniMeasCond.StopConditionIdx = 1;
    dm.AniMeasCond.StopConditionVal[1] = 1.0f;
    Run(MEAS_TYPE_ANISOTROPY, static_cast<size_t>(t + 1));
    EXPECT_EQ(dm.AniProfData.RowValid[static_cast<size_t>(t)], 1);
    EXPECT_EQ(PeakIndex(dm.AniProfData.Data[static_cast<size_t>(t)]), board.peakChannel);
    EXPECT_EQ(inst.polarizer, t == 1 || t == 3 ? 3 : 0);
    EXPECT_EQ(reinterpret_cast<CAniProfData*>(frame.ends.back().wParam), &dm.AniProfData);
  }
}

TEST_F(ManagerTest, StageSeriesMeasuresAtEachTeachingPoint) {
  stage.open = true;
  dm.Settings.MeasMode = 1;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.Multi = 1;
  dm.SetLifetimeMeasCond(c);
  int err = 0;
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 1, "points.txt", &err), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(1));
  mgr.WaitMeasureEnd();
  mgr.m_nStagePoint = 1;
  ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(stage.points, (std::vector<int>{0, 1}));
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 2);
  EXPECT_EQ(dm.GetLifetimeProfile(1)->MeasCondition.StagePositionValid, 1);
  EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(1)->MeasCondition.StagePositionX, 1.5);
  // The loaded file is not read again; a failing read starts nothing.
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 1, "points.txt", &err), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(3));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(stage.readCount, 1);
  stage.failRead = true;
  EXPECT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 1, "other.txt", &err), 0);
  EXPECT_EQ(err, 7);
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
}

TEST_F(ManagerTest, RefusedStartsLeaveNothingRunning) {
  frame.preMeasCheck = 0;
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(mgr.m_bMeasuring, 0);
  frame.preMeasCheck = 1;
  inst.failCover = true;
  inst.coverFlag = 1;
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(inst.coverFlag, 0);
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_EQ(mgr.m_bMeasuring, 0);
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
  EXPECT_EQ(mgr.m_nSeriesIndex, 1);  // counted up on failure too, from 0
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

TEST_F(ManagerTest, StopLeavesTheCoverWait) {
  inst.coverOpenAtStart = 1;
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  EXPECT_EQ(mgr.m_bPause, 1);
  EXPECT_EQ(inst.coverFlag, 1);
  frame.target.PumpUntil([&] { return frame.adjustRequests > 0; }, std::chrono::seconds(5));
  mgr.m_bStop = 1;
  ASSERT_TRUE(frame.PumpUntilEnded(1, 5));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(inst.coverFlag, 1);  // the cover never closed
  EXPECT_EQ(frame.started, 0);
}

TEST_F(ManagerTest, StopDuringTheStageMoveStopsTheStage) {
  stage.open = true;
  stage.endless = true;
  dm.Settings.MeasMode = 1;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.Multi = 1;
  dm.SetLifetimeMeasCond(c);
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.target.PumpUntil([&] { return stage.moves.load() > 0; }, std::chrono::seconds(5)));
  mgr.m_bStop = 1;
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
      mgr.m_bStop = 1;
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
    if (frame.progress == 5) mgr.m_bPause = 1;
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(
      frame.target.PumpUntil([&] { return mgr.m_bPause && board.stopTicks.size() == 1; }, std::chrono::seconds(10)));
  clock.now_ += 60000;  // a minute of pause
  mgr.m_bPause = 0;
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_NEAR(board.AcquiredMs(), 2000, 3);
  EXPECT_NEAR(dm.GetLifetimeProfile(0)->MeasCondition.MeasTime, 2000, 5);
  EXPECT_LE(mgr.GetDecayProgress().elapsed, 2010u);
  EXPECT_EQ(board.starts, 2);
}

TEST_F(ManagerTest, StopWhilePausedEndsTheLoop) {
  frame.onProgress = [&] {
    if (frame.progress == 3) mgr.m_bPause = 1;
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.target.PumpUntil([&] { return board.stopTicks.size() == 1; }, std::chrono::seconds(10)));
  mgr.m_bStop = 1;
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
}

TEST_F(ManagerTest, SkipEndsADecayButNotAnIrf) {
  frame.onProgress = [&] {
    if (frame.progress == 3) mgr.m_bSkip = 1;
  };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_LT(board.AcquiredMs(), 2000u);
  EXPECT_GT(dm.GetLifetimeProfile(0)->Counts[static_cast<size_t>(board.peakChannel)], 0.0);
  Run(MEAS_TYPE_IRF, 2);  // the skip request is cleared by the start
  frame.onProgress = [&] { mgr.m_bSkip = 1; };
  Run(MEAS_TYPE_IRF, 3);
  EXPECT_NEAR(board.AcquiredMs(), 2000, 3);
}

TEST_F(ManagerTest, OverRateStopsAndClosesTheShutter) {
  inst.protectLimit = 500;
  board.rate = 500;  // at the limit: passes
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(mgr.m_bOverRate, 0);
  board.rateFn = [this] { return inst.excitation && board.reads > 3 ? 501 : 0; };
  Run(MEAS_TYPE_LIFETIME, 2);
  EXPECT_EQ(mgr.m_bOverRate, 1);
  EXPECT_FALSE(inst.shutterOpen);
  EXPECT_LT(board.AcquiredMs(), 2000u);
}

TEST_F(ManagerTest, BoardReadFailureIsALoopErrorNotAFailure) {
  board.failReadAfter = 2;
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(mgr.m_nLoopError, 2);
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

TEST_F(ManagerTest, ResumeRestoresTheSavedShutterAndLight) {
  mgr.m_bInstrumentSaved = 1;
  mgr.m_bSavedShutterOpen = 1;
  mgr.m_bSavedExcitationOn = 1;
  EXPECT_EQ(mgr.Resume(), 1);
  EXPECT_TRUE(inst.shutterOpen);
  EXPECT_TRUE(inst.excitation);
  inst.failShutter = true;
  EXPECT_EQ(mgr.Resume(), 1);
}

}  // namespace

// The easy measurement's types through the manager: their conditions, stops,
// stage points, pre-measurement dialogs and scans.
#include "tests/app/measurement/manager_test_support.h"
#include "tests/support/meas_worker_state.h"
#include "tests/support/data_records.h"

namespace {

using namespace manager_test;

// Easy Measurement's decay types read its own condition and stop
// conditions, not the lifetime condition of the menu command.
TEST_F(ManagerTest, EasyDecayTypesMeasureWithTheEasyConditionAndItsStops) {
  EasyHost host;
  mgr.SetHost(&host);
  {
    auto sm = dm.EditSMCondition(0);
    sm->MonochromatorWavelength = 520;
    sm->LEDSelect = 3;
    sm->TimeRangeIndex = 2;
  }
  mgr.SetEasyStops({1, 1.5f}, {1, 0.5f});

  Run(MEAS_TYPE_SM_LIFETIME);
  ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(frame.ends.back().lParam, MEAS_TYPE_SM_LIFETIME);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 520.0);
  EXPECT_EQ(p->MeasCondition.LEDSelect, 3);
  EXPECT_EQ(p->MeasCondition.TimeRangeIndex, 2);
  EXPECT_EQ(board.stopHistory.back(), (meas::StopCondition{1, 1.5f}));
  EXPECT_DOUBLE_EQ(p->Counts[static_cast<size_t>(board.peakChannel)], 150.0);  // 100/s for 1.5 s
  EXPECT_EQ(inst.grating, 5200);
  EXPECT_EQ(testsupport::WorkerState(mgr).lastSmKind, 6);
  EXPECT_DOUBLE_EQ(dm.GetSMConditionOf(0).CurrentEmissionWavelength, 520.0);
  // The card's timing with the Easy-Measurement flags.
  ASSERT_FALSE(host.timings.empty());
  EXPECT_EQ(host.timings.back(), (std::array<int, 4>{BOARD_KIND_TCC900, 1, 1, 0}));
  mgr.EndMeasurement();

  // The IRF at the excitation: the LED's wavelength without a timing default.
  Run(MEAS_TYPE_SM_IRF, 2);
  ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(frame.ends.back().lParam, MEAS_TYPE_SM_IRF);
  EXPECT_EQ(board.stopHistory.back(), (meas::StopCondition{1, 0.5f}));
  EXPECT_EQ(inst.grating, 4030);  // LED 3 at 403 nm
  ASSERT_EQ(dm.GetIRFProfileCount(), 1);
  EXPECT_EQ(testsupport::WorkerState(mgr).lastSmKind, 7);
  mgr.EndMeasurement();

  // With a timing record's default IRF wavelength per LED, that one.
  dm.EditBoardLEDTiming()->IRFDefaultEMWLUse = 1;
  dm.EditBoardLEDTiming()->IRFDefaultEMWLLED[3] = 410.0;
  Run(MEAS_TYPE_SM_IRF, 3);
  EXPECT_EQ(inst.grating, 4100);
  mgr.EndMeasurement();
}

// Easy Measurement's decays wait for its "Analyze"; those of the menu's
// commands do not.
TEST_F(ManagerTest, OnlyEasyMeasurementsDecaysWaitForItsFit) {
  EasyHost host;
  mgr.SetEasyStops({1, 0.5f}, mgr.EasyIrfStop());
  for (const bool support : {false, true}) {
    SCOPED_TRACE(support);
    host.support = support;
    mgr.SetHost(&host);
    frame.ends.clear();
    Run(support ? MEAS_TYPE_SM_LIFETIME : MEAS_TYPE_LIFETIME);
    ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
    EXPECT_EQ(dm.GetLifetimeProfile(dm.GetLifetimeProfileCount() - 1)->FitRequested, support ? 1 : 0);
    mgr.EndMeasurement();
  }
  mgr.SetHost(nullptr);
}

// Where the stage goes before each decay: Easy Measurement's decays go to
// the teaching point of the series when its XY-stage flag is set in a
// multi-point measure mode, its IRF to the IRF point when its IRF-point flag
// is set, whatever the measure mode; the records carry where they were.
TEST_F(ManagerTest, StagePointsOfEachTypeAndFlag) {
  EasyHost host;
  mgr.SetHost(&host);
  dm.EditSMCondition(0)->MonochromatorWavelength = 520;
  mgr.SetEasyStops({1, 0.2f}, {1, 0.2f});
  dm.EditSettings()->IRFStagePointX = 7.25;
  dm.EditSettings()->IRFStagePointY = 8.5;
  stage.open = true;
  struct Case {
    const char* name;
    int type;
    int measMode;
    int multiPoint;
    int irfPoint;
    int irfMeasPoint;
    bool toTeachingPoint;
    bool toIrfPoint;
  };
  const Case cases[] = {
      {"easy decay at the series' point", MEAS_TYPE_SM_LIFETIME, 1, 1, 0, 0, true, false},
      {"easy decay in a time-resolved series", MEAS_TYPE_SM_LIFETIME, 2, 1, 0, 0, true, false},
      {"easy decay, single mode", MEAS_TYPE_SM_LIFETIME, 0, 1, 0, 0, false, false},
      {"easy decay without the stage flag", MEAS_TYPE_SM_LIFETIME, 1, 0, 1, 0, false, false},
      {"easy IRF at the IRF point", MEAS_TYPE_SM_IRF, 0, 0, 1, 0, false, true},
      {"easy IRF without its flag", MEAS_TYPE_SM_IRF, 1, 1, 0, 1, false, false},
      {"IRF at the IRF point", MEAS_TYPE_IRF, 0, 0, 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.support = c.type != MEAS_TYPE_IRF;
    dm.EditSettings()->MeasMode = c.measMode;
    mgr.SetEasyPoints(c.multiPoint != 0, c.irfPoint);
    dm.EditIRFMeasCond(0)->IRFMeasPoint = c.irfMeasPoint;
    stage.points.clear();
    stage.px = 1.5;
    stage.py = 2.5;
    testsupport::WorkerState(mgr).stagePoint = 3;
    testsupport::WorkerState(mgr).useStage = 1;
    ASSERT_EQ(mgr.BeginMeasurement(c.type, nullptr, nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(frame.ends.size() + 1));
    mgr.WaitMeasureEnd();
    EXPECT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
    EXPECT_EQ(stage.points, c.toTeachingPoint ? std::vector<int>{3} : std::vector<int>{});
    const bool irfGroup = c.type != MEAS_TYPE_SM_LIFETIME;
    const CMeasCondition& m = irfGroup ? dm.GetIRFProfile(dm.GetIRFProfileCount() - 1)->MeasCondition
                                       : dm.GetLifetimeProfile(dm.GetLifetimeProfileCount() - 1)->MeasCondition;
    EXPECT_EQ(m.StagePositionValid, 1);
    EXPECT_DOUBLE_EQ(m.StagePositionX, c.toIrfPoint ? 7.25 : 1.5);
    EXPECT_DOUBLE_EQ(m.StagePositionY, c.toIrfPoint ? 8.5 : 2.5);
    mgr.EndMeasurement();
  }
}

// The pre-measurement dialog of Easy Measurement is asked for only in the
// wizard's steps 4 to 6; its refusal does not stop Easy Measurement.
TEST_F(ManagerTest, EasyPreMeasurementDialogOnlyInItsWizardSteps) {
  EasyHost host;
  mgr.SetHost(&host);
  mgr.SetEasyStops({1, 0.2f}, mgr.EasyIrfStop());
  for (int step : {0, 3, 4, 6, 7}) {
    SCOPED_TRACE(step);
    host.step = step;
    frame.adjustRequests = 0;
    Run(MEAS_TYPE_SM_LIFETIME);
    EXPECT_EQ(frame.adjustRequests, step >= 4 && step <= 6 ? 1 : 0);
    mgr.EndMeasurement();
  }
}

// At Easy Measurement's own measurement step (6) a pre-measurement dialog
// that did not say "measure" starts nothing: Cancel fails the run, Back
// reports the last decay again.
TEST_F(ManagerTest, EasyMeasurementStepRefusedByItsPreMeasurementStartsNothing) {
  EasyHost host;
  mgr.SetHost(&host);
  mgr.SetEasyStops({1, 0.2f}, mgr.EasyIrfStop());
  host.step = 6;
  Run(MEAS_TYPE_SM_LIFETIME);  // a decay to come back to
  void* last = testsupport::WorkerState(mgr).lastData;
  ASSERT_NE(last, nullptr);
  mgr.EndMeasurement();
  struct Case {
    const char* name;
    plat::LRESULT answer;
    uint32_t end;
    plat::WPARAM reported;
  };
  const Case cases[] = {
      {"cancel", PRE_MEAS_ADJUST_CANCEL, meas::WM_MEAS_FAILED, 0},
      {"back", PRE_MEAS_ADJUST_REOPEN_CONDITION, meas::WM_MEAS_FINISHED, reinterpret_cast<plat::WPARAM>(last)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.adjustResult = c.answer;
    const int starts = board.starts;
    const int started = frame.started;
    const int profiles = dm.GetLifetimeProfileCount();
    Run(MEAS_TYPE_SM_LIFETIME, frame.ends.size() + 1);
    EXPECT_EQ(frame.ends.back().msg, c.end);
    EXPECT_EQ(frame.ends.back().wParam, c.reported);
    EXPECT_EQ(frame.ends.back().lParam, MEAS_TYPE_SM_LIFETIME);
    // No board started, no record, no start message, no light left on.
    EXPECT_EQ(board.starts, starts);
    EXPECT_EQ(frame.started, started);
    EXPECT_EQ(dm.GetLifetimeProfileCount(), profiles);
    EXPECT_FALSE(inst.excitation.load());
    mgr.EndMeasurement();
  }
}

TEST_F(ManagerTest, EasySpectrumScansFromTheExcitationToTheInstrumentsEnd) {
  EasyHost host;
  mgr.SetHost(&host);
  CSMCondition spectrum;
  spectrum.LEDSelect = 2;  // 402 nm
  mgr.SetEasySpectrum(spectrum);
  dm.EditBoardLEDTiming()->FilterSpect = 5;
  Run(MEAS_TYPE_SM_SPECTRUM);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  ASSERT_EQ(dm.GetSpectProfileCount(), 1);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  // 402 .. 800 nm by 5 nm.
  ASSERT_EQ(p->Wavelength.size(), 80u);
  EXPECT_DOUBLE_EQ(p->Wavelength.front(), 402.0);
  EXPECT_DOUBLE_EQ(p->Wavelength.back(), 797.0);
  EXPECT_EQ(p->SupportMode, 1);
  const auto steps = inst.Steps();
  EXPECT_TRUE(InOrder(steps, {"SelectLED 2", "SetTriggerTiming 0", "SetClockFrequency 2", "MoveFilter 5"}) ||
              InOrder(steps, {"SelectLED 2", "SetClockFrequency 2", "MoveFilter 5"}))
      << testing::PrintToString(steps);
  EXPECT_EQ(host.timings.back(), (std::array<int, 4>{BOARD_KIND_TCC900, 1, 0, 0}));
}

TEST_F(ManagerTest, SpectrumWithoutAnEndToItsRangeIsNotScanned) {
  EasyHost host;
  mgr.SetHost(&host);
  struct EndlessInstrument : meastest::SimInstrument {
    double GetMaxWL() const override { return 1.7976931348623158e+308; }
  } endless;
  mgr.Initialize(&dm, &endless, &board, nullptr, &stage, &frame.target);
  Run(MEAS_TYPE_SM_SPECTRUM);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(dm.GetSpectProfileCount(), 0);
  EXPECT_EQ(mgr.LoopError(), 2);
}

// Easy-Measurement anisotropy by time: V and H alternate in intervals of
// AniSMIntervalTime, each switch moves the emission polarizer and saves the
// log, and both placements end with the set time.
TEST_F(ManagerTest, EasyAnisotropyAlternatesVAndHUntilBothHaveTheirTime) {
  EasyHost host;
  mgr.SetHost(&host);
  dm.EditSettings()->MeasType = 1;
  dm.EditSettings()->AniSMIntervalTime = 1;
  dm.EditSettings()->XUnitMode = XUNIT_PS;  // the time axes stay in ns whatever is shown
  dm.EditAniSMCondition()->StopConditionIndex = 1;
  dm.EditAniSMCondition()->StopConditionValue[1] = 3.0f;  // 3 s each
  int logs = 0;
  std::vector<int> polarizerAtLog;
  frame.onProgress = nullptr;
  struct LogFrame {
    int* logs;
  };
  plat::QueueTarget wrapper([&](uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    if (msg == meas::WM_SAVE_ANISOTROPY_LOG) {
      ++logs;
      polarizerAtLog.push_back(inst.polarizer);
      return 0;
    }
    return frame.Handle(msg, w, l);
  });
  mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &wrapper);
  mgr.SetMessagePump([&] { wrapper.Pump(); });
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_SM_ANISOTROPY, 0, "", nullptr), 1);
  ASSERT_TRUE(wrapper.PumpUntil([&] { return !frame.ends.empty(); }, std::chrono::seconds(30)));
  mgr.WaitMeasureEnd();
  ASSERT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(frame.ends[0].lParam, MEAS_TYPE_SM_ANISOTROPY);
  EXPECT_EQ(mgr.LoopError(), 0);
  const CAniProfData& set = testsupport::AniRecord(dm);
  EXPECT_NEAR(set.MeasCondition[0].MeasTime, 3000, 30);
  EXPECT_NEAR(set.MeasCondition[1].MeasTime, 3000, 30);
  // 100 counts a second at the peak for 3 s in each placement.
  EXPECT_NEAR(set.Data[0][static_cast<size_t>(board.peakChannel)], 300.0, 5.0);
  EXPECT_NEAR(set.Data[1][static_cast<size_t>(board.peakChannel)], 300.0, 5.0);
  for (size_t row : {size_t{0}, size_t{1}}) {
    ASSERT_GT(set.Time[row].size(), 10u);
    EXPECT_DOUBLE_EQ(set.Time[row][10], 10 * board.timeRange / board.channels);
  }
  // Switches V->H->V->H->V->H, then the end's log.
  ASSERT_GE(logs, 6);
  EXPECT_EQ(polarizerAtLog[0], 3);
  EXPECT_EQ(polarizerAtLog[1], 0);
  EXPECT_EQ(board.stopHistory.back(), (meas::StopCondition{1, 1.0f}));
}

}  // namespace

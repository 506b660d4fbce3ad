// The measurement manager end to end against simulated devices: each
// measurement type to its records in the data manager.
#include "tests/app/measurement/manager_test_support.h"
#include "tests/support/meas_worker_state.h"
#include "tests/support/data_records.h"

namespace {

using namespace manager_test;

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
  EXPECT_FLOAT_EQ(mgr.LastPeak(), 200.0f);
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
    if (mgr.SeriesIndex() < 3) {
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

// A series to a fixed time is regulated at its strongest wavelength, then
// measured from its first: each record carries the wavelength it was
// measured at, the menu's series and Easy Measurement's alike.
TEST_F(ManagerTest, FixedLengthSeriesRegulatesAtTheStrongestAndMeasuresFromTheFirst) {
  EasyHost host;
  struct Case {
    const char* name;
    int type;
    bool easy;
  };
  for (const Case& k :
       {Case{"lifetime command", MEAS_TYPE_LIFETIME, false}, Case{"easy measurement", MEAS_TYPE_SM_LIFETIME, true}}) {
    SCOPED_TRACE(k.name);
    dm.DeleteAllProfiles();
    frame.ends.clear();
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    {
      auto sm = dm.EditSMCondition(0);
      for (auto* set : {&c.EMWLManual, &sm->EMWLManual}) (*set)[2] = 0;
      c.MultiEMWL = sm->MultiEMWL = EMWL_TIME_SPECTRUM;
      c.EMWLStart[2] = sm->EMWLStart[2] = 440;
      c.EMWLEnd[2] = sm->EMWLEnd[2] = 460;
      c.EMWLStep[2] = sm->EMWLStep[2] = 10;
    }
    c.StopConditionIndex = 1;  // time: a fixed length
    c.StopConditionValue[1] = 3.0f;
    dm.SetLifetimeMeasCond(c);
    mgr.SetEasyStops({1, 3.0f}, mgr.EasyIrfStop());
    host.support = k.easy;
    host.step = 5;
    mgr.SetHost(k.easy ? &host : nullptr);
    board.rateFn = [this] { return inst.grating == 4500 ? 50 : 10; };  // brightest at 450 nm
    std::vector<int> regulatedAt;
    frame.onAdjust = [&] {
      regulatedAt.push_back(inst.grating);
      return plat::LRESULT{1};
    };
    ASSERT_EQ(mgr.StartMeasurement(k.type, 0, "", nullptr), 1);
    for (size_t n = 1; n <= 3; ++n) {
      ASSERT_TRUE(frame.PumpUntilEnded(n));
      mgr.WaitMeasureEnd();
      ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
      if (n < 3) {
        ASSERT_EQ(mgr.BeginMeasurement(k.type, nullptr, k.easy ? &mgr.EasyLifetimeStop() : nullptr), 1);
      }
    }
    frame.onAdjust = nullptr;
    EXPECT_EQ(regulatedAt, std::vector<int>{4500});
    ASSERT_EQ(dm.GetLifetimeProfileCount(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(i)->MeasCondition.EmissionWavelength, 440.0 + 10 * i) << i;
    mgr.EndMeasurement();
  }
  mgr.SetHost(nullptr);
}

// An IRF is measured at its own condition's wavelength, not at the
// emission where a lifetime series before it ended.
TEST_F(ManagerTest, IrfAfterALifetimeSeriesIsMeasuredAtItsOwnWavelength) {
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  life.MultiEMWL = EMWL_MULTI;
  life.CurrentEmissionWavelength = 480;  // where the series ended
  dm.SetLifetimeMeasCond(life);
  dm.EditIRFMeasCond(0)->MonochromatorWavelength = 280;
  Run(MEAS_TYPE_IRF);
  ASSERT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(inst.grating, 2800);
  ASSERT_EQ(dm.GetIRFProfileCount(), 1);
  EXPECT_DOUBLE_EQ(dm.GetIRFProfile(0)->LifetimeCond.CurrentEmissionWavelength, 280.0);
  // The lifetime series goes on where it was.
  EXPECT_DOUBLE_EQ(dm.GetLifetimeMeasCond().CurrentEmissionWavelength, 480.0);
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
  dm.EditSettings()->IrisAdjustOffset = 0.005;
  dm.EditSettings()->IrisAdjustTolerance = 0.005;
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

// Only a series measured to a count is checked for the detector: one that
// the operator ends by hand is not asked about.
TEST_F(ManagerTest, ASeriesEndedByHandIsNotCheckedForTheDetector) {
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = EMWL_MULTI;
  c.EMWLStart[1] = 400;
  c.EMWLEnd[1] = 420;
  c.EMWLStep[1] = 10;
  c.StopConditionIndex = 2;  // manual
  c.CountingRate = 0.02;
  dm.SetLifetimeMeasCond(c);
  board.signalFn = [](meas::SignalRates* r) {  // every wavelength above the window
    r->start = 10000;
    r->stop = 200;
    return 1;
  };
  frame.onProgress = [&] {
    if (frame.progress == 3) mgr.Stop();
  };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
}

// A new lifetime record's cursors: the fit range at 30 % and 70 % of the
// axis, the third at the channel of the cursor stop (the card has none and
// takes the first's), the fourth with the second.
TEST_F(ManagerTest, NewDecayRecordsPresetTheirFourCursors) {
  struct Case {
    const char* name;
    int kind;
    double third;  // channel
  };
  const Case cases[] = {{"card", BOARD_KIND_TCC900, 76}, {"module", BOARD_KIND_TDC, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    meastest::SimBoard b{clock, k.kind};
    mgr.Initialize(&dm, &inst, &b, nullptr, &stage, &frame.target);
    mgr.SetCursorChannel(false, 100);
    frame.ends.clear();
    Run(MEAS_TYPE_LIFETIME);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(dm.GetLifetimeProfileCount() - 1);
    const double w = 50.0 / 256 * dm.GetTimeUnitFactor();  // 256 channels over 50 ns
    EXPECT_DOUBLE_EQ(p->CursorTime[0], 76 * w);
    EXPECT_DOUBLE_EQ(p->CursorTime[1], 178 * w);
    EXPECT_DOUBLE_EQ(p->CursorTime[2], k.third * w);
    EXPECT_DOUBLE_EQ(p->CursorTime[3], 178 * w);
    mgr.EndMeasurement();
  }
  mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
}

// Counts added to an IRF date it anew, as a measured IRF is.
TEST_F(ManagerTest, AddedCountsDateTheIrf) {
  Run(MEAS_TYPE_IRF);
  CIRFProfData* irf = dm.GetIRFProfile(0);
  ASSERT_NE(irf, nullptr);
  {
    auto lock = dm.LockLists();
    irf->MeasCondition.MeasDate.clear();
  }
  const meas::StopCondition more{1, 1.0f};
  ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_SM_IRF_ADD, irf, &more), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[1].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(irf->MeasCondition.MeasDate.size(), std::string("2000/01/01 00:00:00").size());
}

// With the automatic adjustment the preparation only stores the
// measurement wavelength's grating step: the adjustment returns there
// itself. Without it the grating is moved.
TEST_F(ManagerTest, TheAutomaticAdjustmentMovesTheGratingItself) {
  struct Moves : meastest::SimInstrument {
    int MoveGrating(int step) override {
      moves.push_back(step);
      return SimInstrument::MoveGrating(step);
    }
    std::vector<int> moves;
  } moving;
  struct Runner : meas::IAdjustRunner {
    int RunAdjust(const meas::AdjustSettings& a, int32_t* result) override {
      steps.push_back(a.lastGratingStep);
      *result = 0;
      return 0;
    }
    std::vector<int> steps;
  } runner;
  mgr.Initialize(&dm, &moving, &board, nullptr, &stage, &frame.target);
  mgr.SetAdjustRunner(&runner);
  for (bool automatic : {true, false}) {
    SCOPED_TRACE(automatic);
    moving.irisAuto = automatic;
    moving.moves.clear();
    runner.steps.clear();
    frame.ends.clear();
    Run(MEAS_TYPE_LIFETIME);
    const bool moved = std::count(moving.moves.begin(), moving.moves.end(), 4500) > 0;
    EXPECT_EQ(moved, !automatic) << testing::PrintToString(moving.moves);
    EXPECT_EQ(runner.steps, automatic ? std::vector<int>{4500} : std::vector<int>{});
    EXPECT_EQ(testsupport::WorkerState(mgr).lastGratingStep.load(), 4500);
    mgr.EndMeasurement();
  }
  mgr.SetAdjustRunner(nullptr);
  mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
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
  {
    auto s = dm.EditSpectMeasCond(0);
    s->EmissionWavelengthFrom = 500;
    s->EmissionWavelengthTo = 480;  // swapped into ascending order
    s->StepWidth = 5;
    s->IntegCount = 2;
    s->DwellTime = 0.2;
  }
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
  EXPECT_EQ(mgr.DarkRate(), 3);
}

TEST_F(ManagerTest, SpectrumCancelledInTheSecondScanKeepsTheFirst) {
  {
    auto s = dm.EditSpectMeasCond(0);
    s->EmissionWavelengthFrom = 480;
    s->EmissionWavelengthTo = 500;
    s->StepWidth = 5;
    s->IntegCount = 3;
    s->DwellTime = 0.1;
  }
  board.rateFn = [this] { return inst.shutterOpen ? 10 : 0; };
  frame.onProgress = [this] {
    if (mgr.GetSpectrumProgress().scan == 2 && mgr.GetSpectrumProgress().point == 2) mgr.Stop();
  };
  Run(MEAS_TYPE_SPECTRUM);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  for (double v : p->Values) EXPECT_DOUBLE_EQ(v, 10.0);
}

TEST_F(ManagerTest, AnisotropyMeasuresTheSelectedPlacement) {
  // A lifetime series set up beside it is not the anisotropy row's.
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  life.MultiEMWL = EMWL_MULTI;
  dm.SetLifetimeMeasCond(life);
  dm.EditAniMeasCond()->MonochromatorWL = 470;
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    dm.EditAniMeasCond()->SelectedAniProfType = t;
    dm.EditAniMeasCond()->StopConditionIdx = 1;
    dm.EditAniMeasCond()->StopConditionVal[1] = 1.0f;
    Run(MEAS_TYPE_ANISOTROPY, static_cast<size_t>(t + 1));
    EXPECT_EQ(testsupport::AniRecord(dm).RowValid[static_cast<size_t>(t)], 1);
    EXPECT_EQ(PeakIndex(testsupport::AniRecord(dm).Data[static_cast<size_t>(t)]), board.peakChannel);
    EXPECT_EQ(inst.polarizer, t == 1 || t == 3 ? 3 : 0);
    EXPECT_EQ(reinterpret_cast<CAniProfData*>(frame.ends.back().wParam), &testsupport::AniRecord(dm));
    // The progress shows the row's wavelength, one decay.
    const meas::DecayProgress p = mgr.GetDecayProgress();
    EXPECT_DOUBLE_EQ(p.emissionWavelength, 470.0);
    EXPECT_EQ(p.seriesCount, 1);
  }
}

// The records keep the counting-rate ratio (stop over start in normal mode),
// read at the start and last at the end, not the two channel rates.
TEST_F(ManagerTest, RecordsKeepTheCountingRateRatioAtTheStartAndTheEnd) {
  int readsBefore = 0;  // of the runs before
  board.signalFn = [this, &readsBefore](meas::SignalRates* r) {
    r->start = 100000;
    r->stop = board.GetReadCount() > readsBefore ? 13000 : 12000;
    return 1;
  };
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const CMeasCondition& lifetime = dm.GetLifetimeProfile(0)->MeasCondition;
  EXPECT_DOUBLE_EQ(lifetime.SignalRate1, 0.12);
  EXPECT_DOUBLE_EQ(lifetime.SignalRate2, 0.13);
  readsBefore = board.GetReadCount();
  dm.EditAniMeasCond()->SelectedAniProfType = 2;
  dm.EditAniMeasCond()->StopConditionIdx = 1;
  dm.EditAniMeasCond()->StopConditionVal[1] = 1.0f;
  Run(MEAS_TYPE_ANISOTROPY, 2);
  const CMeasCondition& hv = testsupport::AniRecord(dm).MeasCondition[CAniProfData::ROW_HV];
  EXPECT_DOUBLE_EQ(hv.SignalRate1, 0.12);
  EXPECT_DOUBLE_EQ(hv.SignalRate2, 0.13);
}

TEST_F(ManagerTest, StageSeriesMeasuresAtEachTeachingPoint) {
  stage.open = true;
  dm.EditSettings()->MeasMode = 1;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.Multi = 1;
  dm.SetLifetimeMeasCond(c);
  int err = 0;
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 1, "points.txt", &err), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(1));
  mgr.WaitMeasureEnd();
  testsupport::WorkerState(mgr).stagePoint = 1;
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

}  // namespace

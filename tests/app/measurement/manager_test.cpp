// The measurement manager end to end against simulated devices: each
// measurement type to its records in the data manager, the frame's
// messages, and pause, skip and stop at every stage.
#include "app/measurement/MeasManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "app/resources/StringTable.h"
#include "platform/core/held_locks.h"
#include "platform/core/msgbox.h"
#include "tests/app/measurement/measurement_test_support.h"

using meastest::FrameFixture;

namespace {

// Of several equal maxima the first one counts. An empty series gives 0, the same as a peak in
// channel 0, so callers that care check the size first.
int PeakIndex(const Series& s) { return static_cast<int>(std::max_element(s.begin(), s.end()) - s.begin()); }

// Every test gets a manager wired to simulated devices that share one virtual clock, with the
// measurement running on the manager's worker and the test thread playing the frame. Messages from
// the worker are handled only while the test pumps them, either through the frame or through the
// pump given to the manager for its own waits.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClearAskedMessageBoxes();
    // The handler is global and captures this fixture, so TearDown has to remove it before the
    // fixture goes away.
    plat::SetHeldLockHandler([this](const char* call) { heldLockViolations.push_back(call); });
    dm.Settings.BackgroundAverageCount = 1;
    dm.Settings.BackgroundGetInterval = 0;
    dm.Settings.MoveWLWait = 0;
    stage.open = false;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 450;
    // Stop condition 1 is time in seconds. With the board's 100 counts a second at the peak, 2.0
    // gives the 200 counts and 2000 ms that many tests below expect.
    c.StopConditionIndex = 1;
    c.StopConditionValue[1] = 2.0f;
    dm.SetLifetimeMeasCond(c);
    // The IRF runs with the same condition, so it also takes 2 s unless a test changes it.
    dm.IRFMeasCond[0] = c;
    mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    // While the manager waits for its worker it calls this, so that messages the worker still has
    // for the frame are handled instead of blocking both sides.
    mgr.SetMessagePump([this] { frame.target.Pump(); });
    frame.stopFlag = &mgr.m_bStop;
  }
  void TearDown() override { plat::SetHeldLockHandler(nullptr); }

  // Starts a type and handles the frame's side until its end message.
  void Run(int type, size_t ends = 1) {
    // A failed ASSERT leaves only this helper, not the test that called it. The checks that follow
    // a Run therefore still execute after a refused start.
    ASSERT_EQ(mgr.StartMeasurement(type, 0, "", nullptr), 1);
    // The number is the total of end messages since frame.ends was last cleared, not the number
    // for this run. A second run in the same test passes 2, or clears the list first.
    ASSERT_TRUE(frame.PumpUntilEnded(ends));
    // The end message alone does not free the manager: it refuses the next start until its worker
    // has been waited for.
    mgr.WaitMeasureEnd();
    EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  }

  // The clock stays declared ahead of the board, which takes it in its constructor; members are
  // initialised in the order of their declaration.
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
  // The end message carries the address of the stored record itself, so the frame can use it
  // without searching the list.
  EXPECT_EQ(reinterpret_cast<CLifetimeProfData*>(frame.ends[0].wParam), p);
  ASSERT_EQ(p->Counts.size(), 256u);
  EXPECT_EQ(PeakIndex(p->Counts), board.peakChannel);
  EXPECT_DOUBLE_EQ(p->Counts[static_cast<size_t>(board.peakChannel)], 200.0);  // 100/s for the 2 s set
  EXPECT_EQ(p->MeasCondition.StopConditionIndex, 1);
  EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 450.0);
  // The measured time is in milliseconds and comes from the virtual clock; the 5 ms of tolerance
  // cover the loop's polling steps.
  EXPECT_NEAR(p->MeasCondition.MeasTime, 2000, 5);
  // The time axis is the channel number times the channel width: 50 ns over 256 channels put
  // channel 10 at 1.953125 ns.
  EXPECT_DOUBLE_EQ(p->Time[10], 10 * 50.0 / 256);
  EXPECT_EQ(frame.startedTypes, std::vector<int>{MEAS_TYPE_LIFETIME});
  EXPECT_GT(frame.progress, 2);
  EXPECT_FLOAT_EQ(mgr.m_fLastPeak, 200.0f);
  // The light is still on after the worker has ended. Only EndMeasurement switches it off and
  // leaves the shutter closed, so a finished run needs that call as well.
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
  // The whole log is compared, so an additional, missing or reordered line fails here too. The
  // last two lines come from EndMeasurement, which is why the check stands after it.
  EXPECT_EQ(inst.log, expected);
  // Collected by the handler from SetUp over the whole run: no call was reported as made while a
  // lock was held.
  EXPECT_TRUE(heldLockViolations.empty());
}

TEST_F(ManagerTest, MultiWavelengthSeriesMeasuresEachWavelengthOnce) {
  // From 400 to 420 nm by 10 nm makes three decays, at 400, 410 and 420 nm. Each is a run of its
  // own with its own end message and record.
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
    // The manager advances the series index by itself at the end of each run; the caller only
    // begins the next one. At 3 the series is complete, and a further start would add a fourth
    // run.
    if (mgr.m_nSeriesIndex < 3) {
      ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1);
    }
  }
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const CLifetimeProfData* p = dm.GetLifetimeProfile(i);
    EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 400.0 + 10 * i);
    // With a peak count as the stop the loop notices the limit at a reading, when the peak may
    // already be past it, so 300 is only a lower bound.
    EXPECT_GE(p->Counts[static_cast<size_t>(board.peakChannel)], 300.0);
  }
  EXPECT_EQ(frame.adjustRequests, 3);
  // The grating has ten steps per nanometre, so it is left at the last wavelength, 420 nm, as step
  // 4200.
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
  // Together with the counting rate of 0.02 these settings define the window the series is checked
  // against. The simulated ratios are chosen so that 410 and 420 nm fall among the reported
  // wavelengths and 400 nm does not.
  dm.Settings.IrisAdjustOffset = 0.005;
  dm.Settings.IrisAdjustTolerance = 0.005;
  // At iris 1 the ratio is 0.02 at 410 and 420 nm, 0.001 at 400 nm.
  board.signalFn = [this](meas::SignalRates* r) {
    r->start = 10000;
    // Step 4100 is 410 nm. From there on the ratio is 200 / 10000 = 0.02, below it 10 / 10000 =
    // 0.001, so the answer depends on where the check has moved the grating.
    r->stop = inst.grating >= 4100 ? 200 : 10;
    return 1;
  };
  struct Case {
    int answer;
    uint32_t end;
    int records;
  };
  // The order of the cases matters, because the data manager keeps its records between them: No
  // must leave 0 records, and Yes then adds the first. It is one record and not three, since Run
  // performs only the first wavelength of the series.
  for (const Case& k : {Case{plat::IDNO, meas::WM_MEAS_FAILED, 0}, Case{plat::IDYES, meas::WM_MEAS_FINISHED, 1}}) {
    plat::ClearAskedMessageBoxes();
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest&) { return k.answer; });
    frame.ends.clear();
    // Any position other than 1 will do here: it makes both the move to 1 for the check and the
    // move back visible.
    inst.iris = 7;
    Run(MEAS_TYPE_LIFETIME);
    // The responder refers to the loop variable, so it is removed as soon as the run is over.
    plat::SetMessageBoxResponder(nullptr);
    const auto boxes = plat::AskedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);  // the question only, no failure text after it
    EXPECT_EQ(boxes[0].text, "Wavelengths below may make PMT protected. Continue?\n\n410, 420");
    EXPECT_EQ(frame.ends[0].msg, k.end);
    EXPECT_EQ(dm.GetLifetimeProfileCount(), k.records);
    EXPECT_EQ(inst.irisMoves.front(), 1);  // checked at iris 1
    EXPECT_EQ(inst.iris, 7);               // and put back
    // Emptied so that the first move seen in the next case belongs to that case's own check.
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
  // These rates would bring up the question if the check ran, so the absence of a message box
  // shows that it was left out and not that it passed.
  board.signalFn = [](meas::SignalRates* r) {  // every wavelength above the window
    r->start = 10000;
    r->stop = 200;
    return 1;
  };
  // Stop condition 2 has no limit of its own, so the run would not end without this stop at the
  // third progress message.
  frame.onProgress = [&] {
    if (frame.progress == 3) mgr.m_bStop = 1;
  };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
}

// A new lifetime record's cursors: the fit range at 30 % and 70 % of the
// axis, the third at the channel of the cursor stop (the card has none and
// takes the first's).
TEST_F(ManagerTest, NewDecayRecordsPresetTheirThreeCursors) {
  struct Case {
    const char* name;
    int kind;
    double third;  // channel
  };
  // The manager's cursor channel is set to 100 for both boards. Only the module's record may show
  // it; the card's third cursor has to repeat the first one's channel, 76.
  const Case cases[] = {{"card", BOARD_KIND_TCC900, 76}, {"module", BOARD_KIND_TDC, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The board exists for one pass of the loop only, so the run and its EndMeasurement both have
    // to be finished inside the pass.
    meastest::SimBoard b{clock, k.kind};
    mgr.Initialize(&dm, &inst, &b, nullptr, &stage, &frame.target);
    mgr.m_nLifetimeCursorChannel = 100;
    frame.ends.clear();
    Run(MEAS_TYPE_LIFETIME);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(dm.GetLifetimeProfileCount() - 1);
    const double w = 50.0 / 256 * dm.GetTimeUnitFactor();  // 256 channels over 50 ns
    // The expected channels agree with 30 % and 70 % of the last channel, 255: 76.5 and 178.5,
    // with the fraction cut off. Taking them from 256 would give 179 for the second.
    EXPECT_DOUBLE_EQ(p->CursorTime[0], 76 * w);
    EXPECT_DOUBLE_EQ(p->CursorTime[1], 178 * w);
    EXPECT_DOUBLE_EQ(p->CursorTime[2], k.third * w);
    mgr.EndMeasurement();
  }
  // The boards of the loop no longer exist here, so the manager is given the fixture's board again
  // before it is torn down.
  mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
}

// Counts added to an IRF date it anew, as a measured IRF is.
TEST_F(ManagerTest, AddedCountsDateTheIrf) {
  Run(MEAS_TYPE_IRF);
  CIRFProfData* irf = dm.GetIRFProfile(0);
  ASSERT_NE(irf, nullptr);
  {
    // The records are shared with the worker, so the list lock is needed for the change. The block
    // releases it again before the next measurement is started.
    auto lock = dm.LockLists();
    // With the date emptied, whatever stands there after the second run must have been written by
    // it.
    irf->MeasCondition.MeasDate.clear();
  }
  const meas::StopCondition more{1, 1.0f};
  // An adding measurement gets the existing record and its own stop condition, here one more
  // second, instead of creating a record and reading the stop from the stored condition.
  ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_SM_IRF_ADD, irf, &more), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[1].msg, meas::WM_MEAS_FINISHED);
  // Only the length of 19 characters is compared, since the date itself changes from run to run.
  EXPECT_EQ(irf->MeasCondition.MeasDate.size(), std::string("2000/01/01 00:00:00").size());
}

// With the automatic adjustment the preparation only stores the
// measurement wavelength's grating step: the adjustment returns there
// itself. Without it the grating is moved.
TEST_F(ManagerTest, TheAutomaticAdjustmentMovesTheGratingItself) {
  // The steps are written down before the call is passed on, so the simulated grating still moves
  // and the rest of the run behaves as usual.
  struct Moves : meastest::SimInstrument {
    int MoveGrating(int step) override {
      moves.push_back(step);
      return SimInstrument::MoveGrating(step);
    }
    std::vector<int> moves;
  } moving;
  struct Runner : meas::IAdjustRunner {
    int RunAdjust(const meas::AdjustSettings& a, int32_t* result) override {
      // The step handed over is the position the adjustment has to return to when it is done.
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
    // 450 nm at ten steps per nanometre is step 4500. The list is searched for that step alone, so
    // moves to other positions do not affect the result.
    const bool moved = std::count(moving.moves.begin(), moving.moves.end(), 4500) > 0;
    EXPECT_EQ(moved, !automatic) << testing::PrintToString(moving.moves);
    EXPECT_EQ(runner.steps, automatic ? std::vector<int>{4500} : std::vector<int>{});
    // The step is stored in both cases, also when the manager has not moved the grating there
    // itself.
    EXPECT_EQ(mgr.m_nLastGratingStep.load(), 4500);
    mgr.EndMeasurement();
  }
  // The runner and the instrument are locals of this test and end before the manager does, so both
  // are detached here.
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
  // A second IRF run overwrites the existing record: the count stays at 1, whereas each lifetime
  // run adds a record.
  Run(MEAS_TYPE_IRF, 3);
  EXPECT_EQ(dm.GetIRFProfileCount(), 1);
  // The decay was measured before there was an IRF, so the finished IRF must have been assigned to
  // records that already existed.
  EXPECT_EQ(dm.GetLifetimeProfile(0)->HasIRF, 1);
}

TEST_F(ManagerTest, SpectrumScanAccumulatesAndTakesTheDarkRateMeasuredAfterIt) {
  CSpectMeasCond& s = dm.SpectMeasCond[0];
  s.EmissionWavelengthFrom = 500;
  s.EmissionWavelengthTo = 480;  // swapped into ascending order
  s.StepWidth = 5;
  s.IntegCount = 2;
  s.DwellTime = 0.2;
  // The shutter decides which rate is read: open, the grating step / 100, such as 48 at 480 nm;
  // closed, a dark rate of 3. A dark reading taken with the shutter open would therefore show in
  // the result.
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
  // A spectrum's end message carries no record address, unlike a decay's.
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
  // The stop comes in the middle of the second of three scans, when some points already have a
  // second value and others do not.
  frame.onProgress = [this] {
    if (mgr.GetSpectrumProgress().scan == 2 && mgr.GetSpectrumProgress().point == 2) mgr.m_bStop = 1;
  };
  Run(MEAS_TYPE_SPECTRUM);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  // One read at a rate of 10 with a dark rate of 0 gives 10 everywhere. A point that kept its
  // share of the interrupted scan would show 20.
  for (double v : p->Values) EXPECT_DOUBLE_EQ(v, 10.0);
}

TEST_F(ManagerTest, AnisotropyMeasuresTheSelectedPlacement) {
  // A lifetime series set up beside it is not the anisotropy row's.
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  life.MultiEMWL = EMWL_MULTI;
  dm.SetLifetimeMeasCond(life);
  dm.AniMeasCond.MonochromatorWL = 470;
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    dm.AniMeasCond.SelectedAniProfType = t;
    dm.AniMeasCond.StopConditionIdx = 1;
    dm.AniMeasCond.StopConditionVal[1] = 1.0f;
    // The end messages are not cleared between the placements, so run t waits for message t + 1.
    Run(MEAS_TYPE_ANISOTROPY, static_cast<size_t>(t + 1));
    EXPECT_EQ(dm.AniProfData.RowValid[static_cast<size_t>(t)], 1);
    EXPECT_EQ(PeakIndex(dm.AniProfData.Data[static_cast<size_t>(t)]), board.peakChannel);
    // Rows 1 and 3 are measured with the polarizer at 3, rows 0 and 2 at 0. The row index also
    // chooses where the counts are stored.
    EXPECT_EQ(inst.polarizer, t == 1 || t == 3 ? 3 : 0);
    // The four rows belong to one data set, so each run reports the same address.
    EXPECT_EQ(reinterpret_cast<CAniProfData*>(frame.ends.back().wParam), &dm.AniProfData);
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
  // The stop rate changes from 12000 to 13000 as soon as the board has been read in the current
  // run. Over a start rate of 100000 this gives 0.12 before the acquisition and 0.13 at its end,
  // so a record that took both values at the same moment would fail.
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
  // The closure holds this variable by reference. Moving it up to the reads made so far brings the
  // lower rate back for the start of the second run.
  readsBefore = board.GetReadCount();
  dm.AniMeasCond.SelectedAniProfType = 2;
  dm.AniMeasCond.StopConditionIdx = 1;
  dm.AniMeasCond.StopConditionVal[1] = 1.0f;
  Run(MEAS_TYPE_ANISOTROPY, 2);
  const CMeasCondition& hv = dm.AniProfData.MeasCondition[CAniProfData::ROW_HV];
  EXPECT_DOUBLE_EQ(hv.SignalRate1, 0.12);
  EXPECT_DOUBLE_EQ(hv.SignalRate2, 0.13);
}

TEST_F(ManagerTest, StageSeriesMeasuresAtEachTeachingPoint) {
  stage.open = true;
  dm.Settings.MeasMode = 1;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.Multi = 1;
  dm.SetLifetimeMeasCond(c);
  int err = 0;
  // The file name belongs to the start of a series. The later BeginMeasurement goes on with the
  // points already loaded.
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 1, "points.txt", &err), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(1));
  mgr.WaitMeasureEnd();
  // The manager does not advance the stage point here; the caller sets it before it begins the
  // next run.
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
  // Another name is needed for this check, because a file that is already loaded would not be read
  // and could not fail.
  EXPECT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 1, "other.txt", &err), 0);
  EXPECT_EQ(err, 7);
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
}

TEST_F(ManagerTest, RefusedStartsLeaveNothingRunning) {
  // First refusal: the frame answers the check before the measurement with 0, and nothing may stay
  // marked as measuring.
  frame.preMeasCheck = 0;
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(mgr.m_bMeasuring, 0);
  frame.preMeasCheck = 1;
  inst.failCover = true;
  // The flag is raised beforehand so that the refused start can be seen to take it back.
  inst.coverFlag = 1;
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(inst.coverFlag, 0);
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_EQ(mgr.m_bMeasuring, 0);
}

TEST_F(ManagerTest, NoMeasurementTypeFailsWithThePreparationText) {
  // Run still succeeds here: the start is accepted and a worker runs. The failure happens in the
  // preparation and arrives as an ordinary end message without a record.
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
  // The series is switched to its manual list, and that list is empty, so there is no first
  // wavelength to prepare.
  c.EMWLManualList[1].clear();
  dm.SetLifetimeMeasCond(c);
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(mgr.m_nSeriesIndex, 1);  // counted up on failure too, from 0
}

TEST_F(ManagerTest, RestartRequestFollowedByAFailureStillEndsWithOneMessageAndTheLightOff) {
  // The answer 3 asks for a restart, and from the same moment the excitation fails. The two
  // outcomes meet in one preparation, which has to settle on a single end.
  frame.onAdjust = [this] {
    inst.failExcitation = true;  // the excitation step after the dialog fails
    return plat::LRESULT{3};
  };
  Run(MEAS_TYPE_LIFETIME);
  // Messages still queued are handled before counting; otherwise a second end message could be
  // waiting unnoticed.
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
  // The restart answer ends the run as finished, but the loop was not entered, so the frame got no
  // start message.
  EXPECT_EQ(frame.started, 0);
}

TEST_F(ManagerTest, NoStartIsTakenBeforeTheLastWorkerWasWaitedFor) {
  int refused = -1;
  // The frame handles the end message before Run has waited for the worker, which is exactly the
  // moment in which a new start must be refused. The initial -1 shows that the handler really ran.
  frame.onEnd = [&](const FrameFixture::End&) { refused = mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr); };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(refused, 0);
  // Without this the second run's end would call BeginMeasurement again from inside the handler.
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
  // This replaces the fixture's pump, so each time the manager handles messages during a wait, a
  // start is attempted right after them.
  mgr.SetMessagePump([&] {
    frame.target.Pump();
    fromPump.push_back(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr));
  });
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(1));
  mgr.WaitMeasureEnd();
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  // Each attempt has its result recorded, and none may be 1. The single start message below
  // confirms it from the frame's side.
  EXPECT_EQ(std::count(fromPump.begin(), fromPump.end(), 1), 0) << ::testing::PrintToString(fromPump);
  EXPECT_EQ(frame.started, 1);
}

TEST_F(ManagerTest, HeldStartsTakeOnlyTheHoldersContinuation) {
  mgr.HoldStarts(true);
  mgr.HoldStarts(true);  // nested holds release one by one
  EXPECT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 0);
  // One release leaves one hold in place, so the next start is still refused.
  mgr.HoldStarts(false);
  EXPECT_EQ(mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 0);
  EXPECT_EQ(mgr.m_bMeasuring.load(), 0);
  // The start is let through because it is called inside ContinueWith. The hold itself stays, and
  // the same call made directly afterwards is refused.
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
  // A cover that is open at the start does not refuse the measurement: the worker is started, but
  // paused until the cover closes.
  EXPECT_EQ(mgr.m_bPause, 1);
  EXPECT_EQ(inst.coverFlag, 1);
  // The stop should meet the worker late in its preparation, so the test first waits for the
  // request for the dialog before the measurement.
  frame.target.PumpUntil([&] { return frame.adjustRequests > 0; }, std::chrono::seconds(5));
  mgr.m_bStop = 1;
  ASSERT_TRUE(frame.PumpUntilEnded(1, 5));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(inst.coverFlag, 1);  // the cover never closed
  // The worker left its wait because of the stop and not because the cover closed, so the loop was
  // not started.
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
  // The stop is set only after the move has begun; set earlier it could end the preparation before
  // the stage is involved. The endless move then cannot finish by itself, so the end shows that
  // the stop was noticed during it.
  ASSERT_TRUE(frame.target.PumpUntil([&] { return stage.moves.load() > 0; }, std::chrono::seconds(5)));
  mgr.m_bStop = 1;
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_EQ(stage.stops, 1);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(frame.ends[0].wParam, 9u);
}

TEST_F(ManagerTest, StopDuringThePreparationRunsNoLoop) {
  // A cancelled dialog ends the run as failed, without a start message and without a record.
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
      // The time is taken right before the flag is set, so the difference below is the manager's
      // own delay in virtual milliseconds.
      stopAt = clock.Now();
      mgr.m_bStop = 1;
    }
  };
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_FALSE(board.stopTicks.empty());
  EXPECT_LE(board.stopTicks.front() - stopAt, 3u);
  // A stop inside the loop counts as a finished measurement and keeps the counts so far, whereas
  // the same flag during the preparation makes the run fail.
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_LT(board.AcquiredMs(), 2000u);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
}

TEST_F(ManagerTest, PauseExcludesItsLengthAndTheAcquisitionKeepsItsSetTime) {
  frame.onProgress = [&] {
    if (frame.progress == 5) mgr.m_bPause = 1;
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  // The jump in time may come only after the board has stopped for the pause. Before that the
  // added minute would count as acquisition.
  ASSERT_TRUE(
      frame.target.PumpUntil([&] { return mgr.m_bPause && board.stopTicks.size() == 1; }, std::chrono::seconds(10)));
  clock.now_ += 60000;  // a minute of pause
  mgr.m_bPause = 0;
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  // The acquisition adds up to the set 2 s over both parts. With the pause counted in it would be
  // near 62000 ms, or the run would have ended right after the pause.
  EXPECT_NEAR(board.AcquiredMs(), 2000, 3);
  EXPECT_NEAR(dm.GetLifetimeProfile(0)->MeasCondition.MeasTime, 2000, 5);
  EXPECT_LE(mgr.GetDecayProgress().elapsed, 2010u);
  // One start for the measurement and one for going on after the pause.
  EXPECT_EQ(board.starts, 2);
}

// A pause that is answered while the board is still stopping for it (the
// Skip question's No comes quickly) resumes the same decay.
TEST_F(ManagerTest, APauseLiftedWhileTheBoardStopsResumesTheDecay) {
  struct QuickAnswer : meastest::SimBoard {
    using SimBoard::SimBoard;
    // The pause is lifted inside the board's stop call, so by the time the manager looks at the
    // flag again it is already 0. The manager has to know from the stop itself that the board must
    // be started again.
    int StopMeasurement() override {
      if (pauseFlag != nullptr && pauseFlag->load() != 0) *pauseFlag = 0;
      return SimBoard::StopMeasurement();
    }
    std::atomic<int32_t>* pauseFlag = nullptr;
  } quick{clock};
  mgr.Initialize(&dm, &inst, &quick, nullptr, &stage, &frame.target);
  // Until this is set the board leaves the flag alone. It has to be the manager's own flag, which
  // its worker reads.
  quick.pauseFlag = &mgr.m_bPause;
  frame.onProgress = [&] {
    if (frame.progress == 5) mgr.m_bPause = 1;
  };
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  // Restarted once, and measured for the whole set time.
  EXPECT_EQ(quick.starts, 2);
  EXPECT_NEAR(quick.AcquiredMs(), 2000, 3);
}

TEST_F(ManagerTest, StopWhilePausedEndsTheLoop) {
  frame.onProgress = [&] {
    if (frame.progress == 3) mgr.m_bPause = 1;
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.target.PumpUntil([&] { return board.stopTicks.size() == 1; }, std::chrono::seconds(10)));
  // The pause flag is still set at this point, so the loop has to watch for the stop inside its
  // pause as well.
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
  // A skipped decay ends early but is kept, with the counts collected up to then.
  EXPECT_LT(board.AcquiredMs(), 2000u);
  EXPECT_GT(dm.GetLifetimeProfile(0)->Counts[static_cast<size_t>(board.peakChannel)], 0.0);
  Run(MEAS_TYPE_IRF, 2);  // the skip request is cleared by the start
  // Skip is requested again with each progress message, and the IRF still runs for its full 2 s.
  frame.onProgress = [&] { mgr.m_bSkip = 1; };
  Run(MEAS_TYPE_IRF, 3);
  EXPECT_NEAR(board.AcquiredMs(), 2000, 3);
}

TEST_F(ManagerTest, OverRateStopsAndClosesTheShutter) {
  inst.protectLimit = 500;
  // The limit itself is still allowed: 500 passes and 501 trips.
  board.rate = 500;  // at the limit: passes
  Run(MEAS_TYPE_LIFETIME);
  EXPECT_EQ(mgr.m_bOverRate, 0);
  // The rate goes over the limit only with the light on and after some reads, so that the loop
  // meets it while it is running and not the preparation.
  board.rateFn = [this] { return inst.excitation && board.reads > 3 ? 501 : 0; };
  Run(MEAS_TYPE_LIFETIME, 2);
  EXPECT_EQ(mgr.m_bOverRate, 1);
  EXPECT_FALSE(inst.shutterOpen);
  EXPECT_LT(board.AcquiredMs(), 2000u);
}

TEST_F(ManagerTest, BoardReadFailureIsALoopErrorNotAFailure) {
  board.failReadAfter = 2;
  Run(MEAS_TYPE_LIFETIME);
  // The run has already started when the board fails, so it ends with the normal message. The
  // error is visible only in m_nLoopError, which callers have to check separately.
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(mgr.m_nLoopError, 2);
}

TEST_F(ManagerTest, AddedCountsGrowAnEarlierSmallerRecordWithoutWritingPastIt) {
  Run(MEAS_TYPE_LIFETIME);
  CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  {
    auto lock = dm.LockLists();
    // The record now has 100 channels while the board delivers 256. Adding channel by channel into
    // the old size would write past its end, so the record has to grow first.
    p->SetSize(100);  // measured with another channel count
  }
  const meas::StopCondition more{1, 1.0f};
  ASSERT_EQ(mgr.BeginMeasurement(MEAS_TYPE_SM_LIFETIME_ADD, p, &more), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2));
  mgr.WaitMeasureEnd();
  EXPECT_EQ(frame.ends[1].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(p->Counts.size(), 256u);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
  // The earlier 200 counts are kept and the added second brings 100 more.
  EXPECT_DOUBLE_EQ(p->Counts[static_cast<size_t>(board.peakChannel)], 300.0);  // 2 s + 1 s added
}

TEST_F(ManagerTest, ResumeRestoresTheSavedShutterAndLight) {
  // The saved state is set by hand here, as if shutter and light had both been on when it was
  // saved.
  mgr.m_bInstrumentSaved = 1;
  mgr.m_bSavedShutterOpen = 1;
  mgr.m_bSavedExcitationOn = 1;
  EXPECT_EQ(mgr.Resume(), 1);
  EXPECT_TRUE(inst.shutterOpen);
  EXPECT_TRUE(inst.excitation);
  inst.failShutter = true;
  // A shutter that fails to move does not make Resume report a failure.
  EXPECT_EQ(mgr.Resume(), 1);
}

}  // namespace

namespace {

// Stands for the Easy Measurement window: it reports support mode and a wizard step the test can
// choose, and keeps the arguments of each timing call so that they can be compared later.
class EasyHost : public meas::IMeasHost {
 public:
  bool IsSupportMode() const override { return support; }
  int GetWizardStep() const override { return step; }
  int ApplyTiming(int kind, int a, int b, int c) override {
    timings.push_back({kind, a, b, c});
    return 1;
  }
  bool support = true;
  int step = 0;
  std::vector<std::array<int, 4>> timings;
};

// Looks for the wanted steps as a subsequence: other steps may lie between them, but the order has
// to hold. For steps A, B, C the list A, C is found and C, A is not. An empty list is always
// found.
bool InOrder(const std::vector<std::string>& steps, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& s : steps)
    if (at < wanted.size() && s == wanted[at]) ++at;
  return at == wanted.size();
}

// Counts by prefix, so "SelectLED" covers the step with any LED number.
int CountOf(const std::vector<std::string>& steps, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(steps.begin(), steps.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

}  // namespace

// LED, clock and filter steps per type and light source: the internal LED
// and clock are set from the condition; an external light or clock is left
// alone.
TEST_F(ManagerTest, PreparationSetsLedClockAndFilterFromTheCondition) {
  // The numbers differ between the three conditions, so a step that reads the wrong condition
  // shows up: the LEDs are 2, 5 and 1, the clocks 7, 11 and 9, the filters 3, 4 and 6.
  dm.SpectMeasCond[0].LEDSelect = 2;
  dm.SpectMeasCond[0].FrequencySelect = 7;
  dm.SpectMeasCond[0].FilterSelect = 3;
  dm.SpectMeasCond[0].EmissionWavelengthFrom = 400;
  dm.SpectMeasCond[0].EmissionWavelengthTo = 410;
  dm.SpectMeasCond[0].StepWidth = 5;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.LEDSelect = 5;
  c.FrequencySelect = 11;
  c.FilterSelect = 4;
  dm.SetLifetimeMeasCond(c);
  dm.AniMeasCond.LEDSelect = 1;
  dm.AniMeasCond.InternalClockFrequency = 9;
  dm.AniMeasCond.FilterSelect = 6;
  dm.AniMeasCond.StopConditionIdx = 1;
  dm.AniMeasCond.StopConditionVal[1] = 1.0f;
  struct Case {
    int type;
    int light;
    bool internalClock;
    std::vector<std::string> wanted;
    std::vector<std::string> absent;
  } cases[] = {
      {MEAS_TYPE_SPECTRUM,
       0,
       true,
       {"SelectLED 2", "SetTriggerTiming 0", "SetTriggerDelay 0", "SetClockFrequency 7", "MoveFilter 3"},
       {}},
      {MEAS_TYPE_SPECTRUM, 1, false, {"MoveFilter 3"}, {"SelectLED", "SetClockFrequency", "SetTriggerTiming"}},
      {MEAS_TYPE_LIFETIME, 0, true, {"SelectLED 5", "SetClockFrequency 11", "MoveFilter 4"}, {}},
      {MEAS_TYPE_LIFETIME, 2, false, {"MoveFilter 4"}, {"SelectLED", "SetClockFrequency"}},
      {MEAS_TYPE_ANISOTROPY, 0, true, {"SelectLED 1", "SetClockFrequency 9", "MoveFilter 6"}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " light " << k.light);
    // Steps of the previous case must not satisfy this one, and Run waits for the first end
    // message in the list, so both lists start empty.
    inst.steps.clear();
    frame.ends.clear();
    inst.lightSource = k.light;
    inst.internalClock = k.internalClock;
    Run(k.type);
    ASSERT_EQ(frame.ends.size(), 1u);
    EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
    const auto steps = inst.Steps();
    EXPECT_TRUE(InOrder(steps, k.wanted)) << testing::PrintToString(steps);
    // The absent entries are bare step names, so no LED or clock setting of any value is accepted
    // with an external source.
    for (const std::string& a : k.absent) EXPECT_EQ(CountOf(steps, a), 0) << a;
    mgr.EndMeasurement();
  }
}

TEST_F(ManagerTest, FailedFilterMoveFailsThePreparationWithItsText) {
  // The simulated instrument fails the step of this name, so the preparation breaks off before a
  // record exists and with the shutter closed.
  inst.failStep = "MoveFilter";
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_FALSE(inst.shutterOpen);
}

// Easy Measurement's decay types read its own condition and stop
// conditions, not the lifetime condition of the menu command.
TEST_F(ManagerTest, EasyDecayTypesMeasureWithTheEasyConditionAndItsStops) {
  EasyHost host;
  mgr.SetHost(&host);
  CSMCondition& sm = dm.SMCondition[0];
  sm.MonochromatorWavelength = 520;
  sm.LEDSelect = 3;
  sm.TimeRangeIndex = 2;
  // Both stops differ from the 2 s of the menu command's condition, so counts of 200 would reveal
  // that the wrong one was used.
  mgr.m_SmLifetimeStop = {1, 1.5f};
  mgr.m_SmIrfStop = {1, 0.5f};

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
  // 520 nm at ten steps per nanometre; the menu command's 450 nm would be 4500.
  EXPECT_EQ(inst.grating, 5200);
  EXPECT_EQ(mgr.m_nLastSmKind, 6);
  EXPECT_DOUBLE_EQ(dm.SMCondition[0].CurrentEmissionWavelength, 520.0);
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
  EXPECT_EQ(mgr.m_nLastSmKind, 7);
  mgr.EndMeasurement();

  // With a timing record's default IRF wavelength per LED, that one.
  dm.BoardLEDTiming.IRFDefaultEMWLUse = 1;
  // The index is the LED number chosen above, 3.
  dm.BoardLEDTiming.IRFDefaultEMWLLED[3] = 410.0;
  Run(MEAS_TYPE_SM_IRF, 3);
  // The default of 410 nm now takes the place of the LED's own 403 nm.
  EXPECT_EQ(inst.grating, 4100);
  mgr.EndMeasurement();
}

// Where the stage goes before each decay: Easy Measurement's decays go to
// the teaching point of the series when its XY-stage flag is set in a
// multi-point measure mode, its IRF to the IRF point when its IRF-point flag
// is set, whatever the measure mode; the records carry where they were.
TEST_F(ManagerTest, StagePointsOfEachTypeAndFlag) {
  EasyHost host;
  mgr.SetHost(&host);
  dm.SMCondition[0].MonochromatorWavelength = 520;
  mgr.m_SmLifetimeStop = {1, 0.2f};
  mgr.m_SmIrfStop = {1, 0.2f};
  dm.Settings.IRFStagePointX = 7.25;
  dm.Settings.IRFStagePointY = 8.5;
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
    // The menu command's IRF runs with support mode off, the two Easy Measurement types with it
    // on.
    host.support = c.type != MEAS_TYPE_IRF;
    dm.Settings.MeasMode = c.measMode;
    mgr.m_bSmMultiPoint = c.multiPoint;
    mgr.m_bSmIrfPoint = c.irfPoint;
    dm.IRFMeasCond[0].IRFMeasPoint = c.irfMeasPoint;
    stage.points.clear();
    // The stage starts from a place that differs from the IRF point, so the recorded position
    // tells whether it went there.
    stage.px = 1.5;
    stage.py = 2.5;
    mgr.m_nStagePoint = 3;
    mgr.m_bUseStage = 1;
    // The stage flag and the point are set by hand above, so the run is begun directly and not
    // through the start of a series.
    ASSERT_EQ(mgr.BeginMeasurement(c.type, nullptr, nullptr), 1);
    // End messages pile up over the cases, so each run waits for one more than there are now.
    ASSERT_TRUE(frame.PumpUntilEnded(frame.ends.size() + 1));
    mgr.WaitMeasureEnd();
    EXPECT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
    EXPECT_EQ(stage.points, c.toTeachingPoint ? std::vector<int>{3} : std::vector<int>{});
    const bool irfGroup = c.type != MEAS_TYPE_SM_LIFETIME;
    const CMeasCondition& m = irfGroup ? dm.GetIRFProfile(dm.GetIRFProfileCount() - 1)->MeasCondition
                                       : dm.GetLifetimeProfile(dm.GetLifetimeProfileCount() - 1)->MeasCondition;
    EXPECT_EQ(m.StagePositionValid, 1);
    // Without a move the record still gets a valid position, the one where the stage stands. At
    // the teaching point the same 1.5 is expected, so only the list of visited points separates
    // these two cases.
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
  mgr.m_SmLifetimeStop = {1, 0.2f};
  // The values lie on both sides of each border: 3 and 7 are just outside, 4 and 6 just inside.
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
  mgr.m_SmLifetimeStop = {1, 0.2f};
  host.step = 6;
  Run(MEAS_TYPE_SM_LIFETIME);  // a decay to come back to
  // This address is what Back has to report later, so it must belong to a real decay.
  void* last = mgr.m_pLastData;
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
    // The counters are taken before the run and compared after it, because the first decay has
    // already raised them.
    const int starts = board.starts;
    const int started = frame.started;
    const int profiles = dm.GetLifetimeProfileCount();
    Run(MEAS_TYPE_SM_LIFETIME, frame.ends.size() + 1);
    EXPECT_EQ(frame.ends.back().msg, c.end);
    // Cancel reports no record. Back ends as finished with the address of the earlier decay,
    // although nothing was measured.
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
  mgr.m_SmSpectrumCond.LEDSelect = 2;  // 402 nm
  dm.BoardLEDTiming.FilterSpect = 5;
  Run(MEAS_TYPE_SM_SPECTRUM);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  ASSERT_EQ(dm.GetSpectProfileCount(), 1);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  // 402 .. 800 nm by 5 nm.
  ASSERT_EQ(p->Wavelength.size(), 80u);
  EXPECT_DOUBLE_EQ(p->Wavelength.front(), 402.0);
  // Steps of 5 nm from 402 reach 797 after 79 steps; the next point, 802, would lie past the end
  // at 800. That makes 80 points.
  EXPECT_DOUBLE_EQ(p->Wavelength.back(), 797.0);
  EXPECT_EQ(p->SupportMode, 1);
  const auto steps = inst.Steps();
  // Two lists are accepted, so the trigger timing step may be present or missing; LED, clock and
  // filter have to come in this order in either case.
  EXPECT_TRUE(InOrder(steps, {"SelectLED 2", "SetTriggerTiming 0", "SetClockFrequency 2", "MoveFilter 5"}) ||
              InOrder(steps, {"SelectLED 2", "SetClockFrequency 2", "MoveFilter 5"}))
      << testing::PrintToString(steps);
  // For a spectrum the third value is 0, where Easy Measurement's decays pass 1.
  EXPECT_EQ(host.timings.back(), (std::array<int, 4>{BOARD_KIND_TCC900, 1, 0, 0}));
}

TEST_F(ManagerTest, SpectrumWithoutAnEndToItsRangeIsNotScanned) {
  EasyHost host;
  mgr.SetHost(&host);
  struct EndlessInstrument : meastest::SimInstrument {
    // This is the largest finite double. A scan up to it by a few nanometres would need more
    // points than could ever be stored, so the range has to be refused before the arrays are
    // sized.
    double GetMaxWL() const override { return 1.7976931348623158e+308; }
  } endless;
  mgr.Initialize(&dm, &endless, &board, nullptr, &stage, &frame.target);
  Run(MEAS_TYPE_SM_SPECTRUM);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(dm.GetSpectProfileCount(), 0);
  // The refusal is reported as a loop error, with one end message and no record.
  EXPECT_EQ(mgr.m_nLoopError, 2);
}

// The dark rate with the Parvel board: its set-up's time range and clock
// for the reading, its own back afterwards, and no reading while an
// acquisition runs.
TEST_F(ManagerTest, ParvelDarkRateUsesTheSetUpRangeAndClockAndRestoresThem) {
  struct ParvelBoard : meastest::SimBoard {
    using SimBoard::SimBoard;
    // Each change is recorded and also takes effect, so the manager reads back a current range
    // that matches its last call.
    int SetTimeRangeIndex(int i) override {
      ranges.push_back(i);
      range = i;
      return 1;
    }
    int GetTimeRangeIndex() const override { return range; }
    meas::BoardSetup GetSetup() const override {
      meas::BoardSetup s;
      s.timeRange = 6;
      s.frequency = 14;
      return s;
    }
    bool IsAcquisitionRunning() const override { return running; }
    void SetReadTimeout(uint32_t ms) override { timeouts.push_back(ms); }
    std::vector<int> ranges;
    std::vector<uint32_t> timeouts;
    int range = 3;
    bool running = false;
  } parvel{clock, BOARD_KIND_PARVEL};
  dm.Settings.BoardConfig = 1;
  dm.Settings.UseBoard = BOARD_KIND_PARVEL;
  // The instrument's own clock differs from the set-up's 14, so setting it and putting it back
  // appear as two separate steps.
  inst.clockIndex = 18;
  mgr.Initialize(&dm, &inst, &parvel, nullptr, &stage, &frame.target);
  int rate = -1;
  ASSERT_EQ(mgr.MeasureCountingRate(&rate, 0), 1);
  EXPECT_EQ(rate, 100);
  // The set-up's range 6 comes first, then the board's own 3, which the manager must have read
  // before changing it.
  EXPECT_EQ(parvel.ranges, (std::vector<int>{6, 3}));
  // The read timeout is changed along with the range: 5000 ms for the reading and 30000 ms
  // afterwards.
  EXPECT_EQ(parvel.timeouts, (std::vector<uint32_t>{5000, 30000}));
  EXPECT_TRUE(InOrder(inst.Steps(), {"SetClockFrequency 14", "SetClockFrequency 18"}));
  // With an acquisition running the reading is refused with 0.
  parvel.running = true;
  EXPECT_EQ(mgr.MeasureCountingRate(&rate, 0), 0);
}

// Easy-Measurement anisotropy by time: V and H alternate in intervals of
// AniSMIntervalTime, each switch moves the emission polarizer and saves the
// log, and both placements end with the set time.
TEST_F(ManagerTest, EasyAnisotropyAlternatesVAndHUntilBothHaveTheirTime) {
  EasyHost host;
  mgr.SetHost(&host);
  dm.Settings.MeasType = 1;
  dm.Settings.AniSMIntervalTime = 1;
  dm.Settings.XUnitMode = XUNIT_PS;  // the time axes stay in ns whatever is shown
  dm.AniSMCondition.StopConditionIndex = 1;
  dm.AniSMCondition.StopConditionValue[1] = 3.0f;  // 3 s each
  int logs = 0;
  std::vector<int> polarizerAtLog;
  frame.onProgress = nullptr;
  struct LogFrame {
    int* logs;
  };
  // Takes the place of the fixture's target to catch the log message, noting where the polarizer
  // stands at that moment. Everything else goes on to the frame, so its list of end messages is
  // filled as usual.
  plat::QueueTarget wrapper([&](uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    if (msg == meas::WM_SAVE_ANISOTROPY_LOG) {
      ++logs;
      polarizerAtLog.push_back(inst.polarizer);
      return 0;
    }
    return frame.Handle(msg, w, l);
  });
  mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &wrapper);
  // The fixture's pump serves the frame's own target, which gets no messages in this test. For the
  // same reason Run cannot be used below.
  mgr.SetMessagePump([&] { wrapper.Pump(); });
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_SM_ANISOTROPY, 0, "", nullptr), 1);
  ASSERT_TRUE(wrapper.PumpUntil([&] { return !frame.ends.empty(); }, std::chrono::seconds(30)));
  mgr.WaitMeasureEnd();
  ASSERT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(frame.ends[0].lParam, MEAS_TYPE_SM_ANISOTROPY);
  EXPECT_EQ(mgr.m_nLoopError, 0);
  const CAniProfData& set = dm.AniProfData;
  // Each placement gets its full 3 s, so the whole measurement takes about 6 s of virtual time in
  // six intervals.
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
  // The log is saved after the polarizer has moved: the first switch, to H, is logged at 3 and the
  // next, back to V, at 0.
  EXPECT_EQ(polarizerAtLog[0], 3);
  EXPECT_EQ(polarizerAtLog[1], 0);
  // The board is given the length of one interval, 1 s, and not the 3 s set for the placement; the
  // manager adds up the intervals.
  EXPECT_EQ(board.stopHistory.back(), (meas::StopCondition{1, 1.0f}));
}

// The TDC module in multi-stop mode finishes its cycle on a cancel: the
// loop reads on until the module ends, and the worker still sees the cancel.
TEST_F(ManagerTest, MultiStopCancelEndsAfterTheModulesCycle) {
  struct MultiStopBoard : meastest::SimBoard {
    using SimBoard::SimBoard;
    // The request only fixes the end of the cycle, 200 ms ahead on the virtual clock. The module
    // goes on measuring until a later poll finds that time reached.
    int SetMultiStopEndFlag() override {
      ++flags;
      endAt = clock_.Now() + 200;  // the cycle in progress ends later
      return 1;
    }
    // The module's own end: the first poll at or after endAt collects the remaining counts and
    // then stops. An endAt of 0 means that no end has been asked for, and the lock is released
    // before the base class is called.
    int IsMeasuring() override {
      if (endAt != 0 && clock_.Now() >= endAt) {
        std::lock_guard<std::mutex> l(m);
        if (running) Accumulate();
        running = false;
      }
      return SimBoard::IsMeasuring();
    }
    int StopMeasurement() override {
      // Counts stops that arrive without the end flag having been set, which would cut the cycle
      // short.
      if (endAt == 0) ++earlyStops;
      return SimBoard::StopMeasurement();
    }
    std::atomic<uint32_t> endAt{0};
    int flags = 0;
    int earlyStops = 0;
  } tdc{clock, BOARD_KIND_TDC};
  tdc.mode = 1;
  // At 100 s the time limit is far away, so only the cancel can end this run.
  tdc.stop = {1, 100.0f};
  dm.Settings.BoardConfig = 2;
  dm.Settings.UseBoard = BOARD_KIND_TDC;
  dm.TDCLEDTiming = dm.BoardLEDTiming;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.StopConditionIndex = 1;
  c.StopConditionValue[1] = 100.0f;
  dm.SetLifetimeMeasCond(c);
  mgr.Initialize(&dm, &inst, &tdc, nullptr, &stage, &frame.target);
  uint32_t stoppedAt = 0;
  frame.onProgress = [&] {
    // The second condition keeps the time of the first request, should the same progress count be
    // seen again.
    if (frame.progress == 5 && stoppedAt == 0) {
      stoppedAt = clock.Now();
      mgr.m_bStop = 1;
    }
  };
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(tdc.flags, 1);
  // The board was stopped only after the flag had been set, and the flag was set just once.
  EXPECT_EQ(tdc.earlyStops, 0);
  // The loop reads on after the cancel, but must not clear the request on the way: what follows
  // the loop still depends on it.
  EXPECT_EQ(mgr.m_bStop, 1);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  // The module ended 200 ms after the cancel, not at it.
  ASSERT_FALSE(tdc.stopTicks.empty());
  // The cycle ends 200 ms after the flag was set; 10 ms are left for the difference between the
  // two time readings.
  EXPECT_GE(tdc.stopTicks.front() - stoppedAt, 190u);
  EXPECT_GT(p->MeasCondition.MeasTime, 190);
}

namespace {

// A host that fills the record itself: which fill ran, for which condition,
// shows in the timing name; the board configuration survives the listing.
class FillingHost : public meas::IMeasHost {
 public:
  bool IsSupportMode() const override { return support; }
  bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& c, bool isIrf) override {
    return Fill(out,
                std::string(isIrf ? "irf " : "decay ") + std::to_string(static_cast<int>(c.MonochromatorWavelength)));
  }
  bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& c) override {
    return Fill(out, "anisotropy " + std::to_string(static_cast<int>(c.MonochromatorWL)));
  }
  bool FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& c, bool isIrf) override {
    return Fill(out, std::string(isIrf ? "easy irf " : "easy decay ") +
                         std::to_string(static_cast<int>(c.MonochromatorWavelength)));
  }
  // Returning false before the first assignment matters: the record is then exactly as the manager
  // handed it over, with no part of a refused fill in it.
  bool Fill(CMeasCondition& out, const std::string& what) {
    if (!fills) return false;
    out.TimingFile = what;
    out.ExcitationMode = 0;
    out.BoardConfig = 3;
    return true;
  }
  bool support = false;
  bool fills = true;
};

}  // namespace

TEST_F(ManagerTest, NewRecordsTakeTheHostsFillOfTheirCondition) {
  dm.AniMeasCond.MonochromatorWL = 610;
  dm.AniMeasCond.SelectedAniProfType = 1;
  dm.AniMeasCond.StopConditionIdx = 1;
  dm.AniMeasCond.StopConditionVal[1] = 1.0f;
  dm.SMCondition[0].MonochromatorWavelength = 520;
  mgr.m_SmLifetimeStop = {1, 0.5f};
  mgr.m_SmIrfStop = {1, 0.5f};
  struct Case {
    int type;
    bool support;
    const char* filled;
    std::function<const CMeasCondition&(CDataManager&)> record;
  };
  // Returns a reference into the stored record, hence the written return type. It is read only
  // after the run, when the newest record is the last in the list.
  auto lastDecay = [](CDataManager& d) -> const CMeasCondition& {
    return d.GetLifetimeProfile(d.GetLifetimeProfileCount() - 1)->MeasCondition;
  };
  auto lastIrf = [](CDataManager& d) -> const CMeasCondition& {
    return d.GetIRFProfile(d.GetIRFProfileCount() - 1)->MeasCondition;
  };
  const Case cases[] = {
      {MEAS_TYPE_LIFETIME, false, "decay 450", lastDecay},
      {MEAS_TYPE_IRF, false, "irf ", lastIrf},
      {MEAS_TYPE_ANISOTROPY, false, "anisotropy 610",
       [](CDataManager& d) -> const CMeasCondition& { return d.AniProfData.MeasCondition[1]; }},
      {MEAS_TYPE_SM_LIFETIME, true, "easy decay 520", lastDecay},
      {MEAS_TYPE_SM_IRF, true, "easy irf ", lastIrf},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.filled);
    for (bool fills : {true, false}) {
      // A new host for each pass, detached at the end of the pass before it goes out of scope.
      FillingHost host;
      host.support = k.support;
      host.fills = fills;
      mgr.SetHost(&host);
      while (dm.GetIRFProfileCount() > 0) dm.RemoveIRFProfile(0);
      frame.ends.clear();
      Run(k.type);
      ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
      const CMeasCondition& m = k.record(dm);
      if (fills) {
        // The second argument limits the search to position 0, which makes this a test of the
        // beginning of the name.
        EXPECT_EQ(m.TimingFile.rfind(k.filled, 0), 0u) << m.TimingFile;  // the IRF's wavelength is the loop's
        EXPECT_EQ(m.ExcitationMode, 0);
        EXPECT_EQ(m.BoardConfig, 3);
      } else {
        // Without the host's fill the condition's own fields still arrive.
        EXPECT_NE(m.TimingFile.rfind(k.filled, 0), 0u);
        // The board type is not among the values the host writes, so it shows that the manager
        // copied the condition by itself.
        EXPECT_EQ(m.BoardType, BOARD_KIND_TCC900);
      }
      EXPECT_FALSE(m.MeasDate.empty());
      mgr.EndMeasurement();
      mgr.SetHost(nullptr);
    }
  }
}

TEST_F(ManagerTest, SpectrumRecordKeepsTheBoardConfigurationAndTheLightSource) {
  CSpectMeasCond& s = dm.SpectMeasCond[0];
  s.EmissionWavelengthFrom = 480;
  s.EmissionWavelengthTo = 485;
  s.StepWidth = 5;
  s.ExcitationMode = 2;  // what the condition held; the instrument's wins
  // Neither light source equals the condition's 2, so a record that copied the condition's mode
  // would fail in both passes.
  for (int light : {0, 1}) {
    SCOPED_TRACE(light);
    inst.lightSource = light;
    dm.Settings.BoardConfig = 3;
    frame.ends.clear();
    Run(MEAS_TYPE_SPECTRUM);
    // Each pass adds a spectrum, so the last one in the list is the one just measured.
    const CSpectProfData* p = dm.GetSpectProfile(dm.GetSpectProfileCount() - 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->SpectCondition.ExcitationMode, light);
    EXPECT_EQ(p->SpectCondition.BoardConfig, 3);
    mgr.EndMeasurement();
  }
}

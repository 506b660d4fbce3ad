// The spectrum scan loop over simulated devices: the elapsed time of its
// progress with a pause, and the detector's protection of each board.
#include <gtest/gtest.h>

#include <vector>

#include "app/measurement/MeasManager.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/meas_worker_state.h"

namespace {

class SpectrumScan : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    stage.open = false;
    for (int k = 0; k < kBoardKindCount; ++k) {
      auto s = dm.EditSpectMeasCond(k);
      s->EmissionWavelengthFrom = 400;
      s->EmissionWavelengthTo = 450;
      s->StepWidth = 5;
      s->IntegCount = 1;
      s->DwellTime = 0.3;
    }
    frame.stopRequested = [this] { return mgr.StopRequested(); };
  }
  void Use(meastest::SimBoard& b) {
    dm.EditSettings()->UseBoard = b.GetBoardKind();
    mgr.Initialize(&dm, &inst, &b, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
  }
  void Run() {
    ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_SPECTRUM, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded());
    mgr.WaitMeasureEnd();
  }

  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimStage stage;
  meastest::FrameFixture frame;
  CDataManager dm;
  CMeasManager mgr;  // last: its workers end first
};

// Every point takes the same time; a pause before point 4 must not change
// how much time that point adds to the elapsed time, so the remaining time
// shown during the scan stays right.
TEST_F(SpectrumScan, PauseLeavesOnlyItsOwnLengthOutOfTheElapsedTime) {
  meastest::SimBoard board{clock};
  board.rate = 10;
  Use(board);
  std::vector<int32_t> elapsed;  // after each point
  uint32_t pausedAt = 0;
  frame.onProgress = [&] {
    // Report 1 comes before the first point, report 12 is the end's.
    if (frame.progress < 2 || frame.progress > 12) return;
    elapsed.push_back(mgr.GetSpectrumProgress().elapsed);
    if (elapsed.size() == 4) {
      testsupport::WorkerState(mgr).pause = 1;
      pausedAt = clock.Now();
    }
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_SPECTRUM, 0, "", nullptr), 1);
  ASSERT_TRUE(
      frame.target.PumpUntil([&] { return pausedAt != 0 && clock.Now() > pausedAt + 5000; }, std::chrono::seconds(20)));
  testsupport::WorkerState(mgr).pause = 0;
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  ASSERT_EQ(elapsed.size(), 11u);
  const int32_t step = elapsed[1] - elapsed[0];
  EXPECT_GE(step, 300);  // three reads of 100 ms
  for (size_t i = 1; i < elapsed.size(); ++i) EXPECT_EQ(elapsed[i] - elapsed[i - 1], step) << "point " << i;
}

TEST_F(SpectrumScan, StopDuringAPauseMeasuresNoFurtherPoint) {
  meastest::SimBoard board{clock};
  board.rateFn = [&] { return inst.shutterOpen ? 10 : 0; };
  Use(board);
  uint32_t pausedAt = 0;
  frame.onProgress = [&] {
    if (frame.progress != 3) return;
    testsupport::WorkerState(mgr).pause = 1;
    pausedAt = clock.Now();
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_SPECTRUM, 0, "", nullptr), 1);
  // The virtual clock runs on only while the worker waits in the pause.
  ASSERT_TRUE(
      frame.target.PumpUntil([&] { return pausedAt != 0 && clock.Now() > pausedAt + 1000; }, std::chrono::seconds(20)));
  const int gratingAtPause = inst.grating;
  mgr.Stop();
  ASSERT_TRUE(frame.PumpUntilEnded());
  mgr.WaitMeasureEnd();
  EXPECT_EQ(inst.grating, gratingAtPause);  // no move to the next point
  const CSpectProfData* p = dm.GetSpectProfile(0);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(p->Values[1], 0.0);
  EXPECT_DOUBLE_EQ(p->Values[2], 0.0);
}

// The protection after each point: which limit judges which board.
struct ProtectionCase {
  const char* name;
  int kind;
  int rate;
  double frameSum;
  bool overRate;
};

class SpectrumProtection : public SpectrumScan, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(SpectrumProtection, StopsOnlyAboveTheLimitOfItsBoard) {
  const ProtectionCase& c = GetParam();
  inst.protectLimit = 1000;  // the instrument record of the board in use
  inst.cardLimit = 2000;     // the card's own
  inst.rateLimit = 3000;     // the module's
  meastest::SimBoard board{clock, c.kind};
  board.frameSum = c.frameSum;
  board.rateFn = [&] { return inst.shutterOpen ? c.rate : 0; };
  Use(board);
  Run();
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate.load(), c.overRate ? 1 : 0);
  EXPECT_EQ(mgr.LoopError(), 0);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  ASSERT_NE(p, nullptr);
  // A stop keeps the first point only; otherwise all eleven are measured.
  EXPECT_GT(p->Values[0], 0.0);
  EXPECT_EQ(p->Values[10] > 0.0, !c.overRate);
  if (c.overRate) {
    EXPECT_FALSE(inst.shutterOpen);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SpectrumProtection,
    ::testing::Values(ProtectionCase{"CardBelowItsOwnLimit", BOARD_KIND_TCC900, 1500, 0, false},
                      ProtectionCase{"CardAtItsLimit", BOARD_KIND_TCC900, 2000, 0, false},
                      ProtectionCase{"CardAboveItsLimit", BOARD_KIND_TCC900, 2001, 0, true},
                      ProtectionCase{"ParvelRateJudgedByTheCardsLimit", BOARD_KIND_PARVEL, 1500, 1000, false},
                      ProtectionCase{"ParvelFrameAboveTheInstrumentLimit", BOARD_KIND_PARVEL, 100, 1001, true},
                      ProtectionCase{"TdcBelowTheModulesLimit", BOARD_KIND_TDC, 2500, 0, false},
                      ProtectionCase{"TdcAboveTheModulesLimit", BOARD_KIND_TDC, 3001, 0, true}),
    [](const ::testing::TestParamInfo<ProtectionCase>& i) { return std::string(i.param.name); });

}  // namespace

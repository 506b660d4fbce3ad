// The preparation of a measurement: LED, clock and filter from the
// condition, and the dark rate's set-up range and clock.
#include "tests/app/measurement/manager_test_support.h"

namespace {

using namespace manager_test;

// LED, clock and filter steps per type and light source: the internal LED
// and clock are set from the condition; an external light or clock is left
// alone.
TEST_F(ManagerTest, PreparationSetsLedClockAndFilterFromTheCondition) {
  dm.EditSpectMeasCond(0)->LEDSelect = 2;
  dm.EditSpectMeasCond(0)->FrequencySelect = 7;
  dm.EditSpectMeasCond(0)->FilterSelect = 3;
  dm.EditSpectMeasCond(0)->EmissionWavelengthFrom = 400;
  dm.EditSpectMeasCond(0)->EmissionWavelengthTo = 410;
  dm.EditSpectMeasCond(0)->StepWidth = 5;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.LEDSelect = 5;
  c.FrequencySelect = 11;
  c.FilterSelect = 4;
  dm.SetLifetimeMeasCond(c);
  dm.EditAniMeasCond()->LEDSelect = 1;
  dm.EditAniMeasCond()->InternalClockFrequency = 9;
  dm.EditAniMeasCond()->FilterSelect = 6;
  dm.EditAniMeasCond()->StopConditionIdx = 1;
  dm.EditAniMeasCond()->StopConditionVal[1] = 1.0f;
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
    inst.steps.clear();
    frame.ends.clear();
    inst.lightSource = k.light;
    inst.internalClock = k.internalClock;
    Run(k.type);
    ASSERT_EQ(frame.ends.size(), 1u);
    EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
    const auto steps = inst.Steps();
    EXPECT_TRUE(InOrder(steps, k.wanted)) << testing::PrintToString(steps);
    for (const std::string& a : k.absent) EXPECT_EQ(CountOf(steps, a), 0) << a;
    mgr.EndMeasurement();
  }
}

TEST_F(ManagerTest, FailedFilterMoveFailsThePreparationWithItsText) {
  inst.failStep = "MoveFilter";
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_FALSE(inst.shutterOpen);
}

// The dark rate with the Parvel board: its set-up's time range and clock
// for the reading, its own back afterwards, and no reading while an
// acquisition runs.
TEST_F(ManagerTest, ParvelDarkRateUsesTheSetUpRangeAndClockAndRestoresThem) {
  struct ParvelBoard : meastest::SimBoard {
    using SimBoard::SimBoard;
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
  dm.EditSettings()->BoardConfig = 1;
  dm.EditSettings()->UseBoard = BOARD_KIND_PARVEL;
  inst.clockIndex = 18;
  mgr.Initialize(&dm, &inst, &parvel, nullptr, &stage, &frame.target);
  int rate = -1;
  ASSERT_EQ(mgr.MeasureCountingRate(&rate, 0), 1);
  EXPECT_EQ(rate, 100);
  EXPECT_EQ(parvel.ranges, (std::vector<int>{6, 3}));
  EXPECT_EQ(parvel.timeouts, (std::vector<uint32_t>{5000, 30000}));
  EXPECT_TRUE(InOrder(inst.Steps(), {"SetClockFrequency 14", "SetClockFrequency 18"}));
  parvel.running = true;
  EXPECT_EQ(mgr.MeasureCountingRate(&rate, 0), 0);
}

}  // namespace

// The counting-rate monitor on a virtual clock, the dark rate and the TDC
// module's counting-loss factor.
#include <gtest/gtest.h>

#include <chrono>

#include "app/measurement/MeasManager.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/meas_worker_state.h"

namespace {

// Feeds the monitor a scripted list of stop rates and notes the virtual time of each reading. The
// limit is 1000 and the ring holds 5 entries unless a test changes them.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.EditSettings()->TCC900ProtectAverageCount = 5;
    inst.protectLimit = 1000;
    board.signalFn = [this](meas::SignalRates* r) {
      // The reading number is also the index into stops, so setting readings to 0 plays the list
      // again from its start.
      const size_t i = readings++;
      r->start = 50;
      // Past the end of the list the stop rate is 0, so surplus readings fall below the limit.
      r->stop = i < stops.size() ? stops[i] : 0;
      stamps.push_back(clock.Now());
      return 1;
    };
    mgr.Initialize(&dm, &inst, &board, nullptr, nullptr, &frame.target);
    mgr.SetClock(&clock);
  }
  // Runs the monitor until it has taken n readings.
  void RunFor(size_t n) {
    mgr.StartRateMonitor();
    ASSERT_TRUE(frame.target.PumpUntil([&] { return readings.load() >= n; }, std::chrono::seconds(10)));
    mgr.StopRateMonitor();
    frame.target.Pump();
  }

  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  meastest::FrameFixture frame;
  CDataManager dm;
  std::vector<uint32_t> stops;
  // Atomic because the reading callback raises it while the test waits on it.
  std::atomic<size_t> readings{0};
  std::vector<uint32_t> stamps;
  // Declared last so that it is destroyed first, while the clock, devices, frame and data manager
  // it points to still exist.
  CMeasManager mgr;
};

TEST_F(MonitorTest, ReadsOnceASecondAndPostsEachReading) {
  stops.assign(10, 10);
  RunFor(4);
  ASSERT_GE(stamps.size(), 4u);
  // The gaps can be compared exactly because the clock moves only by the sleeps made on it; real
  // delays do not show.
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 1000u);
  EXPECT_GE(frame.rates.size(), 4u);
  EXPECT_EQ(frame.rates[0].wParam, 50u);
  EXPECT_EQ(frame.rates[0].lParam, 10);
}

TEST_F(MonitorTest, OverRateNeedsAWholeRingAboveTheLimit) {
  // The card's own limit rules, not that of the record in use.
  inst.protectLimit = 1;
  // With protectLimit at 1 every reading would be over the limit, so a result of 0 shows that
  // cardLimit is the one used.
  inst.cardLimit = 1000;
  // Seven readings give three windows of five, and 900 lies in all of them. The last two also hold
  // 1000, which is not above the limit.
  stops = {1200, 1100, 900, 1300, 1400, 1000, 1001};
  RunFor(7);
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate, 0);  // 900 and an entry equal to the limit break every window
  // Now the only window has 1001 as its lowest entry, so the whole ring is above 1000.
  stops = {1200, 1100, 1001, 1300, 1400};
  readings = 0;
  RunFor(5);
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate, 1);
}

// Six high readings in a row would fill the ring of 5 if it were kept over the switch. Emptied at
// the switch, it cannot fill before the readings drop to 0.
TEST_F(MonitorTest, ReverseModeSwitchEmptiesTheRings) {
  stops.assign(20, 2000);
  board.signalFn = [this](meas::SignalRates* r) {
    ++readings;
    const uint32_t v = readings > 6 ? 0 : 2000;  // never a whole ring after the switch
    r->start = v;                                // the reverse mode's detector side
    r->stop = v;
    // The mode changes inside the third reading, so at most readings 3 to 6 can count for the new
    // mode, one fewer than the ring needs.
    if (readings == 3) inst.startStopMode = 1;
    return 1;
  };
  // Three readings, then the switch: the ring starts again.
  mgr.StartRateMonitor();
  ASSERT_TRUE(frame.target.PumpUntil([&] { return readings.load() >= 6; }, std::chrono::seconds(10)));
  mgr.StopRateMonitor();
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate, 0);
}

TEST_F(MonitorTest, StopReturnsWithinOneStepAndLeavesTheRingsAtZero) {
  stops.assign(100, 10);
  mgr.StartRateMonitor();
  ASSERT_TRUE(frame.target.PumpUntil([&] { return readings.load() >= 2; }, std::chrono::seconds(10)));
  const uint32_t before = clock.Now();
  mgr.StopRateMonitor();
  EXPECT_LE(clock.Now() - before, 20u);  // at most two 10 ms steps of the wait
  EXPECT_FALSE(mgr.IsRateMonitorRunning());
  for (uint32_t v : mgr.GetStopRates()) EXPECT_EQ(v, 0u);
}

// A setting of 0 gives a ring of one entry, so a single reading of 2000 is enough to report over
// rate. The new size of 3 applies from the next start.
TEST_F(MonitorTest, RingFollowsTheSettingAndKeepsAtLeastOneEntry) {
  dm.EditSettings()->TCC900ProtectAverageCount = 0;
  stops.assign(10, 2000);
  RunFor(3);
  EXPECT_EQ(mgr.GetStopRates().size(), 1u);
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate, 1);
  dm.EditSettings()->TCC900ProtectAverageCount = 3;
  readings = 0;
  RunFor(2);
  EXPECT_EQ(mgr.GetStopRates().size(), 3u);
}

TEST_F(MonitorTest, TdcMonitorScalesByTen) {
  meastest::SimBoard tdc{clock, BOARD_KIND_TDC};
  tdc.signalFn = [this](meas::SignalRates* r) {
    ++readings;
    r->start = 12;
    r->stop = 3;
    return 1;
  };
  // A manager of its own for the TDC board; the fixture's mgr is not started here.
  CMeasManager m;
  m.Initialize(&dm, &inst, &tdc, nullptr, nullptr, &frame.target);
  m.SetClock(&clock);
  m.StartRateMonitor();
  // Waits for the posted message and not for the reading, because rates[0] is used right after.
  ASSERT_TRUE(frame.target.PumpUntil([&] { return !frame.rates.empty(); }, std::chrono::seconds(10)));
  m.StopRateMonitor();
  EXPECT_EQ(frame.rates[0].wParam, 120u);
  EXPECT_EQ(frame.rates[0].lParam, 30);
}

// Uses the same set-up under its own test group name.
class DarkRateTest : public MonitorTest {};

TEST_F(DarkRateTest, AverageIsRoundedAndACountBelowOneReadsOnce) {
  int k = 0;
  const int values[] = {10, 11, 11};
  // The three values add up to 32, and 32 / 3 = 10.67 is rounded to 11; cutting off the fraction
  // would give 10.
  board.rateFn = [&] { return values[k++ % 3]; };
  dm.EditSettings()->BackgroundAverageCount = 3;
  dm.EditSettings()->BackgroundGetInterval = 0;
  int rate = 0;
  inst.shutterOpen = true;
  EXPECT_EQ(mgr.MeasureCountingRate(&rate, 0), 1);
  EXPECT_EQ(rate, 11);
  EXPECT_TRUE(inst.shutterOpen);  // restored
  dm.EditSettings()->BackgroundAverageCount = 0;
  // Starts the values again at 10, so a single read must give exactly 10.
  k = 0;
  // With 1 as the second argument the shutter, open until now, stays closed afterwards; with 0 it
  // was opened again.
  EXPECT_EQ(mgr.MeasureCountingRate(&rate, 1), 1);
  EXPECT_EQ(rate, 10);
  EXPECT_FALSE(inst.shutterOpen);
  board.failRate = true;
  EXPECT_EQ(mgr.MeasureCountingRate(&rate, 1), 0);
}

TEST_F(DarkRateTest, DeadTimeFactorStaysWithinZeroAndOne) {
  meastest::SimBoard tdc{clock, BOARD_KIND_TDC};
  tdc.deadTimeOn = true;
  tdc.signalStart = 10000;  // 100000 per second, above the threshold
  CMeasManager m;
  dm.EditSettings()->CorrectionAcquisitionTimes = 0;  // read once
  dm.EditSettings()->CorrectThreshold = 5000;
  m.Initialize(&dm, &inst, &tdc, nullptr, nullptr, &frame.target);
  m.SetClock(&clock);
  struct Case {
    bool hasParameters;
    double fixedNs, perRangeNs, factor;
  };
  // The factor is 1 / (1 + rate x dead time). At 100000 per second, 10 ns gives 1 / 1.001 =
  // 0.9990, and a perRangeNs of 30 is expected to act as about 27.78 ns, giving 0.9972.
  const Case cases[] = {
      {true, 10.0, 0.0, 1.0 / (1.0 + 100000 * 10e-9)},
      {true, 0.0, 30.0, 1.0 / (1.0 + 100000 * 27.77777777777778e-9)},
      {false, 0.0, 0.0, 1.0},  // no parameter block
      {true, -1.0, 0.0, 1.0},  // no dead time
  };
  for (const Case& c : cases) {
    tdc.hasDeadTimes = c.hasParameters;
    tdc.fixedNs = c.fixedNs;
    tdc.perRangeNs = c.perRangeNs;
    EXPECT_NEAR(m.GetTdcDeadTimeCorrection(), c.factor, 1e-12);
  }
  // 100 x 10 = 1000 per second, under the threshold of 5000.
  tdc.signalStart = 100;  // below the threshold
  // The last case left -1 here, which gives 1.0 by itself; a real dead time makes the threshold
  // the only reason for it.
  tdc.fixedNs = 10.0;
  tdc.hasDeadTimes = true;
  EXPECT_DOUBLE_EQ(m.GetTdcDeadTimeCorrection(), 1.0);
  tdc.mode = 1;
  // The rate is above the threshold again, so only the changed mode can account for a factor of
  // 1.0.
  tdc.signalStart = 10000;
  EXPECT_DOUBLE_EQ(m.GetTdcDeadTimeCorrection(), 1.0);
}

}  // namespace

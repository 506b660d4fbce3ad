// The decay loop with the Parvel board and the TDC module: the progress
// blocks their dialogs read, the cursor stop handed to the board, the TDC
// module's running histogram, and the Parvel board's detector protection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/measurement/MeasManager.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/meas_worker_state.h"

namespace {

class DecayBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    *dm.EditTDCLEDTiming() = dm.GetBoardLEDTiming();
    stage.open = false;
    board.readInterval = 0;
    SetStop(1, 2.0f);
  }
  void SetStop(int condition, float value) {
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 450;
    c.StopConditionIndex = condition;
    c.StopConditionValue[static_cast<size_t>(condition)] = value;
    dm.SetLifetimeMeasCond(c);
    *dm.EditIRFMeasCond(board.GetBoardKind()) = c;
  }
  void UseBoard(int kind, int config) {
    dm.EditSettings()->UseBoard = kind;
    dm.EditSettings()->BoardConfig = config;
    SetStop(1, 2.0f);
    mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
  }
  void Run(int type) {
    ASSERT_EQ(mgr.StartMeasurement(type, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(frame.ends.size() + 1));
    mgr.WaitMeasureEnd();
  }
  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock, BOARD_KIND_PARVEL};
  meastest::SimStage stage;
  meastest::FrameFixture frame;
  CDataManager dm;
  CMeasManager mgr;
};

TEST_F(DecayBlocks, ParvelRunFillsItsBlockAndReleasesTheAcquisition) {
  board.setup.triggerIndex = 3;
  UseBoard(BOARD_KIND_PARVEL, 1);
  mgr.SetCursorChannel(false, 50);
  std::vector<meas::ParvelProgress> seen;
  frame.onProgress = [&] { seen.push_back(mgr.GetParvelProgress()); };
  Run(MEAS_TYPE_LIFETIME);
  ASSERT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const Series& counts = dm.GetLifetimeProfile(0)->Counts;
  ASSERT_GT(seen.size(), 2u);
  const meas::ParvelProgress& last = seen.back();
  EXPECT_EQ(last.condition, 1);
  EXPECT_EQ(last.targetTime, 2000u);
  EXPECT_DOUBLE_EQ(last.stopValue, 2.0);
  EXPECT_EQ(last.stopValueInt, 2);
  EXPECT_DOUBLE_EQ(last.peakCount, *std::max_element(counts.begin(), counts.end()));
  EXPECT_DOUBLE_EQ(last.cursorCount, counts[50]);
  EXPECT_EQ(last.readCount, board.reads);
  EXPECT_EQ(last.triggerNumber, 3);
  EXPECT_DOUBLE_EQ(last.emissionWavelength, 450.0);
  EXPECT_EQ(last.seriesCount, 1);
  EXPECT_NEAR(last.elapsed, 2000u, 5u);
  // Each block's increases are the change since the block before it.
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_DOUBLE_EQ(seen[i].peakIncrease, seen[i].peakCount - seen[i - 1].peakCount) << i;
    EXPECT_DOUBLE_EQ(seen[i].cursorIncrease, seen[i].cursorCount - seen[i - 1].cursorCount) << i;
  }
  // The cursor stop saw the counts read so far, and the acquisition ended.
  ASSERT_FALSE(board.cursorCounts.empty());
  EXPECT_GT(board.cursorCounts.back(), 0.0);
  EXPECT_LE(board.cursorCounts.back(), counts[50]);
  EXPECT_TRUE(board.cursorChannels.empty());
  EXPECT_GE(board.releases, 1);
  EXPECT_EQ(mgr.GetTdcProgress().peakCount, 0.0);
}

// The frame opens the Parvel progress window on the start message and
// takes its range from the block it reads then: the block already holds
// this run's targets, not the run before's.
TEST_F(DecayBlocks, ParvelBlockHoldsTheRunsTargetsWhenTheStartIsAnnounced) {
  UseBoard(BOARD_KIND_PARVEL, 1);
  std::vector<meas::ParvelProgress> atStart;
  frame.onStarted = [&] { atStart.push_back(mgr.GetParvelProgress()); };
  struct Case {
    int condition;
    float value;
    uint32_t targetTime;
  };
  const Case cases[] = {{1, 2.0f, 2000u}, {0, 150.0f, 150000u}, {1, 1.0f, 1000u}};
  for (const Case& c : cases) {
    SetStop(c.condition, c.value);
    Run(MEAS_TYPE_LIFETIME);
    ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
    mgr.EndMeasurement();
  }
  ASSERT_EQ(atStart.size(), std::size(cases));
  for (size_t i = 0; i < atStart.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(atStart[i].condition, cases[i].condition);
    EXPECT_EQ(atStart[i].targetTime, cases[i].targetTime);
    EXPECT_DOUBLE_EQ(atStart[i].stopValue, cases[i].value);
    EXPECT_EQ(atStart[i].elapsed, 0u);
    EXPECT_DOUBLE_EQ(atStart[i].peakCount, 0.0);
  }
}

TEST_F(DecayBlocks, TdcRunGivesTheModuleItsCursorChannelAndShowsItsRunningHistogram) {
  struct Case {
    int type;
    int channel;
  };
  for (const Case c : {Case{MEAS_TYPE_LIFETIME, 60}, Case{MEAS_TYPE_IRF, 70}}) {
    SCOPED_TRACE(c.type);
    meastest::SimBoard tdc{clock, BOARD_KIND_TDC};
    tdc.readInterval = 0;
    tdc.pullable = true;
    tdc.startCycles = 3;
    tdc.dataUpdateCount = 25;
    dm.EditSettings()->UseBoard = BOARD_KIND_TDC;
    dm.EditSettings()->BoardConfig = 2;
    mgr.Initialize(&dm, &inst, &tdc, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
    SetStop(1, 2.0f);
    *dm.EditIRFMeasCond(BOARD_KIND_TDC) = dm.GetLifetimeMeasCond();
    mgr.SetCursorChannel(false, 60);
    mgr.SetCursorChannel(true, 70);
    const int progressBefore = frame.progress;
    Run(c.type);
    const Series& counts = c.type == MEAS_TYPE_IRF ? dm.GetIRFProfile(0)->Counts : dm.GetLifetimeProfile(0)->Counts;
    ASSERT_FALSE(tdc.cursorChannels.empty());
    EXPECT_TRUE(
        std::all_of(tdc.cursorChannels.begin(), tdc.cursorChannels.end(), [&](int ch) { return ch == c.channel; }));
    // Pulled histograms are shown too: more progress than reads.
    EXPECT_GT(tdc.pulls, 0);
    EXPECT_GT(frame.progress - progressBefore, tdc.reads);
    const meas::TdcProgress b = mgr.GetTdcProgress();
    EXPECT_EQ(b.condition, 1);
    EXPECT_EQ(b.targetTime, 2000u);
    EXPECT_EQ(b.startCycles, 3);
    EXPECT_EQ(b.dataUpdateCount, 25);
    EXPECT_EQ(b.cycles, 20);  // 2 s at one cycle per 100 ms
    EXPECT_DOUBLE_EQ(b.peakCount, *std::max_element(counts.begin(), counts.end()));
    EXPECT_DOUBLE_EQ(b.cursorCount, counts[static_cast<size_t>(c.channel)]);
    EXPECT_EQ(b.placement, 4);
    EXPECT_EQ(tdc.releases, 0);
    mgr.EndMeasurement();
  }
}

// The Parvel board's detector protection after each read: its last frame
// per trigger number against the instrument's limit, then the card's rate
// against the card's own limit.
TEST_F(DecayBlocks, ParvelDetectorProtection) {
  struct Case {
    const char* name;
    int condition;
    int triggerIndex;
    double frameSum;
    uint32_t limit;
    int cardRate;
    uint32_t cardLimit;
    bool over;
  };
  const Case cases[] = {
      {"frame per trigger number at the limit passes", 1, 2, 1000.0, 200, 10, 100, false},
      {"frame per trigger number one count above", 1, 2, 1005.0, 200, 10, 100, true},
      {"single shot is not divided", 4, 2, 1000.0, 999, 10, 100, true},
      {"single shot at the limit passes", 4, 2, 1000.0, 1000, 10, 100, false},
      {"a trigger index outside the table divides by one", 1, 9, 1000.0, 999, 10, 100, true},
      {"card rate at the card's limit passes", 1, 0, 0.0, 1000000, 100, 100, false},
      {"card rate above the card's limit", 1, 0, 0.0, 1000000, 101, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meastest::SimBoard parvel{clock, BOARD_KIND_PARVEL};
    parvel.readInterval = 0;
    parvel.setup.triggerIndex = c.triggerIndex;
    parvel.frameSum = c.frameSum;
    parvel.cardRate = c.cardRate;
    inst.protectLimit = c.limit;
    inst.cardLimit = c.cardLimit;
    dm.EditSettings()->UseBoard = BOARD_KIND_PARVEL;
    dm.EditSettings()->BoardConfig = 1;
    mgr.Initialize(&dm, &inst, &parvel, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
    SetStop(c.condition, 2.0f);
    testsupport::WorkerState(mgr).overRate = 0;
    int progress = 0;
    frame.onProgress = [&] {
      if (++progress == 20) mgr.Stop();  // single shot never ends on its own here
    };
    Run(MEAS_TYPE_LIFETIME);
    EXPECT_EQ(testsupport::WorkerState(mgr).overRate.load() != 0, c.over);
    EXPECT_EQ(mgr.LoopError(), 0);
    if (c.over) {
      EXPECT_FALSE(inst.shutterOpen);
    }
    // The Parvel board's own rate would run a sweep: the loop never asks it.
    // A frame over the limit ends the run before the card is read.
    EXPECT_EQ(parvel.ownRateReads, 0);
    EXPECT_EQ(parvel.cardRateReads > 0, !c.over || c.frameSum == 0.0);
    mgr.EndMeasurement();
  }
}

}  // namespace

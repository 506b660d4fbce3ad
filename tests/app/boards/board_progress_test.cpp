// Each board fills its own part of the progress record behind the head the
// worker hands it; the card's window reads the decay record alone.
#include <gtest/gtest.h>

#include "app/boards/BoardProgress.h"

namespace {

using boards::ProgressPhase;
using boards::ProgressWindow;

struct Counters final : boards::IProgressCounters {
  int TriggerIndex() const override { return trigger; }
  int ReadCount() const override { return reads; }
  int StartCycles() const override { return startCycles; }
  int CyclesCounted() override { return cycles; }
  int DataUpdateCount() const override { return updates; }
  int trigger = 3, reads = 0, startCycles = 0, cycles = 0, updates = 25;
};

boards::ProgressHead Head() {
  boards::ProgressHead h;
  h.condition = 2;
  h.targetTime = 5000;
  h.elapsed = 1200;
  h.stopValue = h.stopValue2 = 7.0;
  h.stopValueInt = 7;
  h.peakCount = 40.0;
  h.cursorCount = 12.0;
  h.peakIncrease = 4.0;
  h.cursorIncrease = 1.0;
  h.emissionWavelength = 450.0;
  h.seriesIndex = 1;
  h.seriesCount = 3;
  h.placement = 2;
  return h;
}

void ExpectHead(const boards::ProgressHead& got, const boards::ProgressHead& want) {
  EXPECT_EQ(got.condition, want.condition);
  EXPECT_EQ(got.targetTime, want.targetTime);
  EXPECT_EQ(got.elapsed, want.elapsed);
  EXPECT_DOUBLE_EQ(got.stopValue, want.stopValue);
  EXPECT_DOUBLE_EQ(got.stopValue2, want.stopValue2);
  EXPECT_EQ(got.stopValueInt, want.stopValueInt);
  EXPECT_DOUBLE_EQ(got.peakCount, want.peakCount);
  EXPECT_DOUBLE_EQ(got.cursorCount, want.cursorCount);
  EXPECT_DOUBLE_EQ(got.peakIncrease, want.peakIncrease);
  EXPECT_DOUBLE_EQ(got.cursorIncrease, want.cursorIncrease);
  EXPECT_DOUBLE_EQ(got.emissionWavelength, want.emissionWavelength);
  EXPECT_EQ(got.seriesIndex, want.seriesIndex);
  EXPECT_EQ(got.seriesCount, want.seriesCount);
  EXPECT_EQ(got.placement, want.placement);
}

TEST(BoardProgress, WindowsWithoutAPartLeaveTheRecordAlone) {
  for (ProgressWindow w : {ProgressWindow::kNone, ProgressWindow::kCard, static_cast<ProgressWindow>(9)}) {
    SCOPED_TRACE(static_cast<int>(w));
    Counters c;
    boards::ProgressRun run;
    boards::BoardProgressRecord rec;
    for (ProgressPhase phase : {ProgressPhase::kStart, ProgressPhase::kStep})
      boards::FillProgress(w, phase, Head(), c, run, rec);
    ExpectHead(rec.parvel, boards::ProgressHead{});
    ExpectHead(rec.tdc, boards::ProgressHead{});
    EXPECT_EQ(rec.parvel.triggerNumber, 0);
    EXPECT_EQ(rec.tdc.dataUpdateCount, 1);
  }
}

TEST(BoardProgress, ParvelTakesItsTriggerAtTheStartAndItsReadsAtEachStep) {
  Counters c;
  c.reads = 9;  // a stale count of the acquisition before must not show at the start
  boards::ProgressRun run;
  boards::BoardProgressRecord rec;
  boards::FillProgress(ProgressWindow::kParvel, ProgressPhase::kStart, Head(), c, run, rec);
  ExpectHead(rec.parvel, Head());
  EXPECT_EQ(rec.parvel.triggerNumber, 3);
  EXPECT_EQ(rec.parvel.readCount, 0);
  c.reads = 4;
  c.trigger = 5;
  boards::FillProgress(ProgressWindow::kParvel, ProgressPhase::kStep, Head(), c, run, rec);
  EXPECT_EQ(rec.parvel.readCount, 4);
  EXPECT_EQ(rec.parvel.triggerNumber, 3);
  ExpectHead(rec.tdc, boards::ProgressHead{});
}

// The cycles go on across a restart (a new start count, the cycles before
// it carried), and the counts at a change of cycle stay until the next one.
TEST(BoardProgress, TdcCountsCyclesAcrossARestartAndKeepsTheCountsAtEachChange) {
  for (ProgressWindow w : {ProgressWindow::kTdc, ProgressWindow::kTdcMultiStop}) {
    SCOPED_TRACE(static_cast<int>(w));
    Counters c;
    c.startCycles = 3;
    c.cycles = 100;  // a stale count must not show at the start
    boards::ProgressRun run;
    boards::BoardProgressRecord rec;
    boards::ProgressHead h = Head();
    boards::FillProgress(w, ProgressPhase::kStart, h, c, run, rec);
    ExpectHead(rec.tdc, h);
    EXPECT_EQ(rec.tdc.dataUpdateCount, 25);
    EXPECT_EQ(rec.tdc.cycles, 0);
    struct Step {
      int startCycles, cycles, cyclesDone;
      double peak;
      int wantCycles;
      double wantPeakAtChange;
    };
    const Step steps[] = {
        {3, 3, 0, 10.0, 0, 10.0},  // the first step is a change
        {3, 3, 0, 20.0, 0, 10.0},  // same cycle: the count at the change stays
        {3, 5, 0, 30.0, 2, 30.0},  // two cycles on
        {7, 6, 2, 35.0, 2, 30.0},  // restarted, nothing counted yet: never below the carried cycles
        {7, 8, 2, 50.0, 3, 50.0},  // one cycle after the restart
    };
    for (const Step& s : steps) {
      c.startCycles = s.startCycles;
      c.cycles = s.cycles;
      run.cyclesDone = s.cyclesDone;
      h.peakCount = s.peak;
      h.cursorCount = s.peak / 2;
      boards::FillProgress(w, ProgressPhase::kStep, h, c, run, rec);
      EXPECT_EQ(rec.tdc.startCycles, s.startCycles);
      EXPECT_EQ(rec.tdc.cycles, s.wantCycles) << s.peak;
      EXPECT_DOUBLE_EQ(rec.tdc.peakAtCycleChange, s.wantPeakAtChange) << s.peak;
      EXPECT_DOUBLE_EQ(rec.tdc.cursorAtCycleChange, s.wantPeakAtChange / 2) << s.peak;
      EXPECT_DOUBLE_EQ(rec.tdc.peakCount, s.peak);
    }
    EXPECT_EQ(rec.parvel.readCount, 0);
  }
}

}  // namespace

/*
 * Checks the parts of the board layer that need no hardware: the stop-value offset the base class
 * derives from kind and measure mode, the table that hands out boards by kind, and the info object
 * through which records question a board. A fake board gives fixed answers, so what a test sees
 * beyond them comes from the base class, the table or the info object. The fakes live on each
 * test's stack and are declared before the table or info that points at them.
 */
#include "app/boards/BoardTable.h"
#include "app/boards/CountingBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A board that answers only what the base and the table ask of it.
class FakeBoard : public CCountingBoard {
 public:
  FakeBoard(BOARD_KIND kind, int mode) : CCountingBoard(kind), m_Mode(mode) {}
  int Initialize() override { return 1; }
  int Terminate() override { return 1; }
  int StartMeasurement(int, int) override { return 1; }
  int StopMeasurement() override { return 1; }
  int IsMeasuring() override { return 0; }
  int ClearData() override { return 1; }
  int GetCountingRate(int*) override { return 1; }
  int ReadData(double*, int) override { return 1; }
  int64_t GetChannelCount() override { return 0; }
  double GetTimeRange() override { return 0; }
  int GetReadInterval() override { return 0; }
  void GetTimeRangeList(std::vector<std::string>* names) override { *names = {"a", "b"}; }
  void GetChannelCountList(std::vector<std::string>*) override {}
  int GetStopConditionList(std::vector<std::string>*, std::vector<std::string>*, std::vector<int>*) override {
    return 0;
  }
  int GetTimeRangeIndex() override { return 0; }
  int GetChannelIndex() override { return 0; }
  void GetStopCondition(STOP_CONDITION*) override {}
  int SetTimeRangeIndex(int) override { return 1; }
  int SetStopCondition(const STOP_CONDITION*) override { return 1; }
  int SetChannelIndex(int) override { return 1; }
  int GetMeasureMode() override { return m_Mode; }
  // Answers 2 for index 7 and -1 otherwise, so a test can tell that the caller's index really
  // arrives here.
  int GetMeasureModeOf(int index) override { return index == 7 ? 2 : -1; }
  int m_Mode;
};

TEST(CountingBoardTest, StopValueBlockFollowsTheTdcModeOnly) {
  struct Case {
    BOARD_KIND kind;
    int mode;
    int base;
  };
  // In the TDC kind, mode 1 starts at 4 and mode 2 at 10, while mode 0 and the invalid -1 start at
  // 0. The other two kinds stay at 0 even in modes 1 and 2.
  const Case cases[] = {
      {BOARD_KIND_TDC, 0, 0},    {BOARD_KIND_TDC, 1, 4},    {BOARD_KIND_TDC, 2, 10},   {BOARD_KIND_TDC, -1, 0},
      {BOARD_KIND_TCC900, 1, 0}, {BOARD_KIND_TCC900, 2, 0}, {BOARD_KIND_PARVEL, 1, 0}, {BOARD_KIND_PARVEL, 2, 0},
  };
  for (const Case& c : cases) {
    FakeBoard board(c.kind, c.mode);
    EXPECT_EQ(board.GetStopValueIndexBase(), c.base) << c.kind << " mode " << c.mode;
  }
}

TEST(CountingBoardTest, TableHoldsThreeKindsAndRefusesOthers) {
  FakeBoard tdc(BOARD_KIND_TDC, 1), card(BOARD_KIND_TCC900, 0);
  CBoardTable table;
  EXPECT_TRUE(table.Set(BOARD_KIND_TDC, &tdc));
  EXPECT_TRUE(table.Set(BOARD_KIND_TCC900, &card));
  EXPECT_FALSE(table.Set(3, &card));
  EXPECT_FALSE(table.Set(-1, &card));
  EXPECT_EQ(table.InUse(2), &tdc);
  EXPECT_EQ(table.InUse(0), &card);
  // Kind 1 is within range but was never set, so it gives null just as the out-of-range kinds
  // below do.
  EXPECT_EQ(table.InUse(1), nullptr);
  EXPECT_EQ(table.InUse(3), nullptr);  // a damaged UseBoard
  EXPECT_EQ(table.InUse(-1), nullptr);
}

TEST(CountingBoardTest, RecordsSeeTheBoardThroughItsInfo) {
  FakeBoard tdc(BOARD_KIND_TDC, 2);
  const CBoardInfo info(&tdc);
  EXPECT_EQ(info.GetStopValueIndexBase(), 10);
  EXPECT_EQ(info.GetMeasureModeOf(7), 2);
  EXPECT_EQ(info.GetMeasureModeOf(8), -1);
  std::vector<std::string> names;
  info.GetTimeRangeList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  const CBoardInfo none(nullptr);
  EXPECT_EQ(none.GetStopValueIndexBase(), 0);
  EXPECT_EQ(none.GetMeasureModeOf(0), -1);
  // With no board behind the info the caller's list is left untouched, not cleared, so the old
  // entry must survive.
  names = {"kept"};
  none.GetTimeRangeList(names);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

}  // namespace

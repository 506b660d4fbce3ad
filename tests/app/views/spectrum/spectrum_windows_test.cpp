/*
 * Checks the functions behind the time windows without any dialog: snapping to the axis, dividing
 * the range, editing boundaries, converting to shown values and reading or writing the file.
 * Window k runs from Boundary[k] to Boundary[k + 1], so an edit of one edge also moves its
 * neighbour. Boundaries are stored in ns whatever unit and zero base are shown. Edits return
 * whether they were carried out, and the refusals tested must leave the condition as it was.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/views/spectrum/TimeWindows.h"
#include "tests/support/temp_dir.h"

using namespace spectrum::tres;

namespace {

// 0, 1, ..., 100 ns.
std::vector<double> Axis(double step = 1.0, int points = 101) {
  std::vector<double> a;
  for (int i = 0; i < points; ++i) a.push_back(i * step);
  return a;
}

// Builds a condition over 0 to 100 from its boundaries: n + 1 values give n windows, so b must not
// be empty. The unused boundaries repeat the last value.
CTimeSpectrumCond Windows(std::vector<double> b, int zero = -1) {
  CTimeSpectrumCond c;
  c.TimeRangeMin = 0.0;
  c.TimeRangeMax = 100.0;
  c.SpectruNum = static_cast<int>(b.size()) - 1;
  for (std::size_t k = 0; k < b.size(); ++k) c.Boundary[k] = b[k];
  for (std::size_t k = b.size(); k < c.Boundary.size(); ++k) c.Boundary[k] = b.back();
  c.ZeroBaseID = zero;
  return c;
}

}  // namespace

TEST(TimeWindowsTest, NearestAxisPoint) {
  const std::vector<double> axis{0.0, 1.0, 2.0, 3.0};
  struct Case {
    double t;
    int index;
  };
  // A time halfway between two points takes the lower one (0.5 gives 0, 2.5 gives 2), and times
  // outside the axis take its first or last point.
  for (const Case& c : std::vector<Case>{{-5.0, 0}, {0.4, 0}, {0.5, 0}, {0.6, 1}, {2.5, 2}, {9.0, 3}}) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(NearestIndex(axis, c.t), c.index);
  }
  // With no axis there is no index, and snapping hands the time back unchanged.
  EXPECT_EQ(NearestIndex({}, 1.0), -1);
  EXPECT_DOUBLE_EQ(SnapToAxis({}, 1.25), 1.25);
}

TEST(TimeWindowsTest, CountDividesTheRangeAndSnaps) {
  CTimeSpectrumCond c = Windows({0, 100});
  // Axis in steps of 3 ns: 25 -> 24, 50 -> 51, 75 -> 75, 100 -> 99.
  ASSERT_TRUE(SetCount(c, Axis(3.0, 34), 4));
  EXPECT_EQ(c.SpectruNum, 4);
  const std::vector<double> expected{0, 24, 51, 75, 99};
  for (int k = 0; k <= 4; ++k) EXPECT_DOUBLE_EQ(c.Boundary[k], expected[k]) << k;

  // 15 gives 10; no axis divides the stored range without snapping.
  CTimeSpectrumCond d = Windows({0, 100});
  ASSERT_TRUE(SetCount(d, {}, 15));
  EXPECT_EQ(d.SpectruNum, 10);
  // Ten windows over 0 to 100 are 10 wide, so boundary 3 is 30.
  EXPECT_DOUBLE_EQ(d.Boundary[3], 30.0);
  // The count is already 10, so nothing changes and the call reports false.
  EXPECT_FALSE(SetCount(d, {}, 10));

  // A zero base not below the new count is dropped.
  CTimeSpectrumCond z = Windows({0, 10, 20, 30, 40}, 3);
  SetCount(z, {}, 2);
  EXPECT_EQ(z.ZeroBaseID, -1);
}

TEST(TimeWindowsTest, TypedBoundariesSnapAndStayBetweenNeighbours) {
  struct Case {
    const char* what;
    char edge;  // s start, e end, d difference
    int row;
    double typed;
    std::vector<double> expected;
  };
  // Each case starts from 0, 10, 20, 30. A start is held between the start of the window before
  // and its own end: 55 in row 1 becomes 20, and 3 in row 2 becomes 10. An end is held between its
  // own start and the next window's end, so 45 in row 1 becomes 30. The last end has no next
  // window and is limited by the axis, so 500 becomes 100.
  const std::vector<Case> cases{
      {"start snapped", 's', 1, 12.4, {0, 12, 20, 30}},
      {"start beyond its end stores the end", 's', 1, 55.0, {0, 20, 20, 30}},
      {"start before the window before", 's', 2, 3.0, {0, 10, 10, 30}},
      {"end of a middle window below the next end", 'e', 1, 45.0, {0, 10, 30, 30}},
      {"last end may pass every boundary up to the last axis point", 'e', 2, 500.0, {0, 10, 20, 100}},
      {"end before its start stores the start", 'e', 0, -7.0, {0, 0, 20, 30}},
      {"difference from the start", 'd', 0, 4.6, {0, 5, 20, 30}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CTimeSpectrumCond c = Windows({0, 10, 20, 30});
    bool done = k.edge == 's'   ? SetStart(c, Axis(), k.row, k.typed)
                : k.edge == 'e' ? SetEnd(c, Axis(), k.row, k.typed)
                                : SetDifference(c, Axis(), k.row, k.typed);
    ASSERT_TRUE(done);
    for (std::size_t i = 0; i < k.expected.size(); ++i) EXPECT_DOUBLE_EQ(c.Boundary[i], k.expected[i]) << i;
  }
}

TEST(TimeWindowsTest, NoProfileOrBadRowChangesNothing) {
  const CTimeSpectrumCond before = Windows({0, 10, 20});
  CTimeSpectrumCond c = before;
  EXPECT_FALSE(SetStart(c, {}, 0, 5.0));
  // Two windows make rows 0 and 1 valid, so row 2 is the first one past the end.
  EXPECT_FALSE(SetEnd(c, Axis(), 2, 5.0));
  EXPECT_FALSE(SetDifference(c, Axis(), -1, 5.0));
  EXPECT_FALSE(Spin(c, Axis(), 9, SpinEdge::kStart, -1));
  EXPECT_EQ(c, before);
}

TEST(TimeWindowsTest, ZeroBaseAndUnitInShownValues) {
  CTimeSpectrumCond c = Windows({0, 10, 20, 30, 45});
  // Window 3 starts at 30, which is subtracted from shown starts and ends. A difference doesn't
  // depend on the base: 45 - 30 = 15.
  c.ZeroBaseID = 3;
  EXPECT_DOUBLE_EQ(ShownRow(c, 3).start, 0.0);
  EXPECT_DOUBLE_EQ(ShownRow(c, 0).start, -30.0);
  EXPECT_DOUBLE_EQ(ShownRow(c, 3).difference, 15.0);
  ToggleZeroBase(c, 3);
  EXPECT_EQ(c.ZeroBaseID, -1);
  EXPECT_DOUBLE_EQ(ShownRow(c, 0).start, 0.0);
  // Choosing another row moves the base there; choosing the same row again, as above, clears it.
  ToggleZeroBase(c, 1);
  ToggleZeroBase(c, 2);
  EXPECT_EQ(c.ZeroBaseID, 2);

  // Unit 0 has factor 1000 and the base is now 20, so the end shows (45 - 20) * 1000 = 25000 while
  // the stored 45 stays.
  c.XUnit = UnitFactor(0);
  EXPECT_EQ(FormatShown(ShownRow(c, 3).end), "25000");
  EXPECT_DOUBLE_EQ(c.Boundary[4], 45.0);
  EXPECT_DOUBLE_EQ(UnitFactor(3), 1e-6);
  // An index with no unit falls back to factor 1.
  EXPECT_DOUBLE_EQ(UnitFactor(7), 1.0);
  EXPECT_STREQ(UnitLabel(2), "us");

  // A typed start is taken in the shown unit and relative to the base.
  ASSERT_TRUE(SetStart(c, Axis(), 3, 5000.0));  // 5 ns after window 2's start (20)
  // 5000 / 1000 + 20 = 25, which lies between the neighbours 20 and 45 and so is kept.
  EXPECT_DOUBLE_EQ(c.Boundary[3], 25.0);

  // A zero base at or past the count is no zero base.
  c.ZeroBaseID = 4;
  EXPECT_EQ(ZeroBase(c), -1);
  EXPECT_DOUBLE_EQ(Base(c), 0.0);
}

TEST(TimeWindowsTest, SpinStepsAlongTheAxis) {
  CTimeSpectrumCond c = Windows({0, 10, 20});
  // The sign is reversed: -1 steps to the next later axis point (10 to 11), and +1 to the one
  // before (20 to 19).
  ASSERT_TRUE(Spin(c, Axis(), 1, SpinEdge::kStart, -1));
  EXPECT_DOUBLE_EQ(c.Boundary[1], 11.0);
  ASSERT_TRUE(Spin(c, Axis(), 1, SpinEdge::kEnd, 1));
  EXPECT_DOUBLE_EQ(c.Boundary[2], 19.0);
  // The first point stays the first point.
  ASSERT_TRUE(Spin(c, Axis(), 0, SpinEdge::kStart, 1));
  EXPECT_DOUBLE_EQ(c.Boundary[0], 0.0);
  // Up at the window's end stays at the end.
  c = Windows({0, 10, 10});
  ASSERT_TRUE(Spin(c, Axis(), 1, SpinEdge::kStart, -1));
  EXPECT_DOUBLE_EQ(c.Boundary[1], 10.0);
}

TEST(TimeWindowsTest, RowsRefreshedAfterAMove) {
  // The base is window 1's start, boundary 1. Moving it as the start of row 1 or the end of row 0
  // shifts every shown time, so those two cases ask for all rows. Otherwise the edited row and the
  // neighbour sharing the boundary are enough.
  const CTimeSpectrumCond c = Windows({0, 10, 20, 30}, 1);
  struct Case {
    bool start;
    int row;
    std::vector<int> rows;
    bool all;
  };
  for (const Case& k : std::vector<Case>{{true, 0, {0}, false},
                                         {true, 1, {1, 0}, true},
                                         {true, 2, {2, 1}, false},
                                         {false, 0, {0, 1}, true},
                                         {false, 2, {2, 3}, false},
                                         {false, 9, {9}, false}}) {
    SCOPED_TRACE(k.row);
    const RowUpdate u = k.start ? AfterStartMoved(c, k.row) : AfterEndMoved(c, k.row);
    EXPECT_EQ(u.rows, k.rows);
    EXPECT_EQ(u.all, k.all);
  }
}

TEST(TimeWindowsTest, DataTimeRangeOverAllAxes) {
  double lo = -1, hi = -1;
  EXPECT_FALSE(DataTimeRange({}, &lo, &hi));
  // The empty axis is skipped, and the range spans the others: 2 from the third, 80 from the
  // first.
  ASSERT_TRUE(DataTimeRange({{5, 6, 80}, {}, {2, 40}}, &lo, &hi));
  EXPECT_DOUBLE_EQ(lo, 2.0);
  EXPECT_DOUBLE_EQ(hi, 80.0);
}

TEST(TimeWindowsTest, TacFileRoundTripAndRefusals) {
  testsupport::TempDir dir;
  CTimeSpectrumCond saved = Windows({0, 12.5, 20, 33}, 2);
  // Saved with another unit than the reader's, so the check on XUnit below can tell which one was
  // kept.
  saved.XUnit = 1000.0;
  ASSERT_TRUE(WriteWindowsFile(saved, dir / "w.tac"));

  CTimeSpectrumCond read = Windows({0, 100});
  read.XUnit = 1.0;
  ASSERT_TRUE(ReadWindowsFile(read, dir / "w.tac"));
  EXPECT_EQ(read.SpectruNum, 3);
  EXPECT_EQ(read.ZeroBaseID, 2);
  EXPECT_DOUBLE_EQ(read.Boundary[1], 12.5);
  EXPECT_DOUBLE_EQ(read.XUnit, 1.0);  // the current unit, not the file's

  // Another data set's range: refused, windows kept.
  CTimeSpectrumCond other = Windows({0, 50, 100});
  other.TimeRangeMax = 200.0;
  const CTimeSpectrumCond before = other;
  EXPECT_FALSE(ReadWindowsFile(other, dir / "w.tac"));
  EXPECT_EQ(other, before);
  EXPECT_FALSE(ReadWindowsFile(other, dir / "missing.tac"));

  // Crafted zero bases: past the rows, at or past the count, absurd.
  struct Case {
    const char* count;
    const char* zero;
    int spectruNum, zeroBase;
  };
  // The count is limited to 0 to 10 first (99 gives 10, -4 gives 0), and a base outside the
  // resulting rows becomes -1. With count 0 even base 0 is dropped.
  for (const Case& k : std::vector<Case>{{"3", "10", 3, -1},
                                         {"3", "3", 3, -1},
                                         {"3", "2", 3, 2},
                                         {"99", "-7", 10, -1},
                                         {"-4", "0", 0, -1},
                                         {"5", "2147483647", 5, -1}}) {
    SCOPED_TRACE(k.zero);
    const std::string path = dir / "crafted.tac";
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. The range matches the condition's 0 to 100, otherwise the file would be refused
    // before its count and base mattered.
    std::ofstream(path) << "[TimeAnalyzeSpectruCond]\nTimeRangeMax=100.0000000000\nTimeRangeMin=0.0000000000\n"
                        << "SpectruNum=" << k.count << "\nZeroBaseID=" << k.zero << "\n";
    CTimeSpectrumCond c = Windows({0, 100});
    ASSERT_TRUE(ReadWindowsFile(c, path));
    EXPECT_EQ(c.SpectruNum, k.spectruNum);
    EXPECT_EQ(c.ZeroBaseID, k.zeroBase);
  }
}

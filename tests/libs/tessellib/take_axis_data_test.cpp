// Handing a profile's arrays over instead of copying them: what the taker
// gets, what the working set keeps, and that the block moves as with a copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel_test_support.h"
#include "libs/tessellib/TesselLib.h"

using namespace tessel_test;

namespace {

// The profile and its condition block go out to a setfile and come back before each test, so the
// block arrives attached to the loaded profile and reaches the condition array only through a take
// or a copy.
class TakeAxisDataTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    tagANALYZECONDITION block{};
    block.Version = 9;
    // 5 is the mark by which the first test knows this block again after the trip through the
    // file.
    block.LEDSelect = 5;
    ASSERT_EQ(TESSEL_Initialize(2), 1);
    ASSERT_EQ(TESSEL_AddAxisData(x_, y_, 3, "", Path("P.dat").c_str(), "P"), 1);
    ASSERT_EQ(TESSEL_AddAnalyzeCondition(&block), 1);
    ASSERT_EQ(TESSEL_SaveSetfile(Path("S.set").c_str()), 1);
    // A new set is begun before the load, so what the tests read comes from the files and not from
    // the adds above.
    ASSERT_EQ(TESSEL_Initialize(10), 1);
    ASSERT_EQ(TESSEL_LoadSetfile(Path("S.set").c_str()), 1);
  }
  void TearDown() override {
    TESSEL_Terminate();
    TempDirTest::TearDown();
  }
  const double x_[3] = {1.0, 2.0, 3.0};
  const double y_[3] = {4.0, 5.0, 6.0};
};

TEST_F(TakeAxisDataTest, HandsTheValuesOverAndLeavesTheProfileEmpty) {
  // The 9.0 already in x tells replacing from appending: an append would give four values.
  std::vector<double> x{9.0}, y;
  // Filled beforehand, so the empty comment expected below must have been written by the call.
  char comment[8] = "zzzzzzz";
  ASSERT_EQ(TESSEL_TakeAxisData(0, &x, &y, 3, comment, sizeof comment), 1);
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));  // replaced, not appended to
  EXPECT_EQ(y, (std::vector<double>{4.0, 5.0, 6.0}));
  EXPECT_STREQ(comment, "");
  tagANALYZECONDITION out{};
  // The take has also put the profile's block into the condition array, as its first entry.
  ASSERT_EQ(TESSEL_GetAnalyzeCondition(0, &out), 1);
  EXPECT_EQ(out.LEDSelect, 5);

  // The profile keeps its name but no values: a second take or copy gets nothing.
  EXPECT_EQ(TESSEL_GetDataCount(), 0);
  EXPECT_EQ(TESSEL_GetAxisCount(), 1);
  EXPECT_NE(std::string(TESSEL_GetFileName(0)).find("P.dat"), std::string::npos);
  std::vector<double> x2, y2;
  EXPECT_EQ(TESSEL_TakeAxisData(0, &x2, &y2, 3, nullptr, 0), 0);
  EXPECT_TRUE(x2.empty() && y2.empty());
  // The copying call is given the old count of 3, which no longer matches a profile without
  // values.
  double cx[3], cy[3];
  EXPECT_EQ(TESSEL_GetAxisData(0, cx, cy, 3, nullptr, 0, nullptr), 0);
}

TEST_F(TakeAxisDataTest, RefusedTakesMoveNothingButTheBlock) {
  struct Case {
    const char* what;
    int index;
    int count;
    bool withArrays;
    bool movesBlock;
  };
  const Case cases[] = {
      {"another count", 0, 2, true, true},  {"a count of 0", 0, 0, true, true},      {"no arrays", 0, 3, false, true},
      {"past the list", 1, 3, true, false}, {"before the list", -1, 3, true, false},
  };
  // How many entries the condition array should hold by now. Each refused take with a valid index
  // still adds one, so it goes 1, 2, 3 over the first three cases and stays at 3 for the two bad
  // indexes.
  int blocks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> x{7.0}, y{8.0};
    char comment[4] = "abc";
    EXPECT_EQ(TESSEL_TakeAxisData(c.index, c.withArrays ? &x : nullptr, c.withArrays ? &y : nullptr, c.count, comment,
                                  sizeof comment),
              0);
    EXPECT_EQ(x, std::vector<double>{7.0});
    EXPECT_EQ(y, std::vector<double>{8.0});
    EXPECT_STREQ(comment, "abc");
    if (c.movesBlock) ++blocks;
    tagANALYZECONDITION out{};
    // Together these two lines pin the array's length: the last expected entry exists and the one
    // after it does not.
    EXPECT_EQ(TESSEL_GetAnalyzeCondition(blocks - 1, &out), blocks > 0 ? 1 : 0);
    EXPECT_EQ(TESSEL_GetAnalyzeCondition(blocks, &out), 0);
  }
  // Nothing refused took the values away.
  EXPECT_EQ(TESSEL_GetDataCount(), 3);
  std::vector<double> x, y;
  ASSERT_EQ(TESSEL_TakeAxisData(0, &x, &y, 3, nullptr, 0), 1);
  EXPECT_EQ(y, (std::vector<double>{4.0, 5.0, 6.0}));
}

}  // namespace

// Rows of controls fitted into a window's width.
#include <gtest/gtest.h>

#include <vector>

#include "app/widgets/rowfit.h"

namespace {

TEST(RowFit, ARowTooWideGivesUpSpareRoomButNotItsNeeds) {
  using Row = std::vector<widgets::RowSpan>;
  struct Case {
    const char* name;
    Row row;
    int right;
    Row want;  // empty: only the rules below
  };
  const Row three = {{5, 40, 20}, {50, 30, 30}, {90, 40, 10}};  // ends at 130; spare 20 + 0 + 30, gaps 3 + 8
  // Squeezed fully, the three controls are 20, 30 and 10 wide with gaps of 2, so they start at 5,
  // 27 and 59 and end at 69. That is past 60, where the row comes back at its minimum anyway, but
  // within 80 and 120.
  const Case cases[] = {
      {"fits", three, 130, three},
      {"no spare room", {{0, 10, 10}, {12, 10, 10}}, 15, {{0, 10, 10}, {12, 10, 10}}},
      {"everything spare is not enough", three, 60, {{5, 20, 20}, {27, 30, 30}, {59, 10, 10}}},
      {"a little too wide", three, 120, {}},
      {"much too wide", three, 80, {}},
  };
  for (const Case& c : cases) {
    const Row got = widgets::SqueezeRow(c.row, c.right);
    ASSERT_EQ(got.size(), c.row.size()) << c.name;
    if (!c.want.empty()) {
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].left, c.want[i].left) << c.name << " " << i;
        EXPECT_EQ(got[i].width, c.want[i].width) << c.name << " " << i;
      }
      continue;
    }
    // How the loss is shared out is left open here: the row keeps its left edge, ends by the
    // limit, and no width leaves the range from its minimum to its original.
    EXPECT_EQ(got.front().left, c.row.front().left) << c.name;
    EXPECT_LE(got.back().left + got.back().width, c.right) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_GE(got[i].width, c.row[i].minWidth) << c.name << " " << i;
      EXPECT_LE(got[i].width, c.row[i].width) << c.name << " " << i;
      if (i > 0) {
        EXPECT_GE(got[i].left, got[i - 1].left + got[i - 1].width + 2) << c.name << " " << i;
      }
    }
  }
}

TEST(RowFit, ARowThatCannotBeSqueezedGoesOnTwoLinesAtTheFirstBreakThatFits) {
  const std::vector<widgets::RowSpan> row = {{0, 50, 40}, {52, 50, 40}, {104, 50, 40}, {156, 50, 40}};
  struct Case {
    int right;
    std::vector<int> breaks;
    int split;
  };
  // At 180 squeezing is enough: four times 40 plus three gaps of 2 is 166. At 120, break 3 leaves
  // 124 on the first line, so break 2 with 82 a line is taken. At 60 neither break fits and the
  // last one given stands.
  const Case cases[] = {{206, {3, 2, 1}, 0}, {180, {3, 2, 1}, 0}, {120, {3, 2, 1}, 2}, {120, {}, 0}, {60, {3, 1}, 1}};
  for (const Case& c : cases) {
    int split = -1;
    const auto got = widgets::FitRow(row, c.breaks, c.right, &split);
    EXPECT_EQ(split, c.split) << c.right;
    ASSERT_EQ(got.size(), row.size());
    if (split > 0) {
      EXPECT_EQ(got[static_cast<size_t>(split)].left, 0) << "the second line starts at the row's left";
    }
    // Two controls to a line need 82, so 120 can be met and 60 cannot.
    const bool canFit = c.right >= 90;
    for (size_t i = 0; i < got.size() && canFit && !c.breaks.empty(); ++i)
      EXPECT_LE(got[i].left + got[i].width, c.right) << c.right << " " << i;
  }
}

}  // namespace

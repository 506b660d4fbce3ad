// The stop conditions the Easy Measurement offers per emission mode and board.
#include "app/program/EasyMeasurement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EasyStops, OfferedIndexesFollowTheModeAndTheBoard) {
  struct Case {
    int mode, board, config, measureMode;
    std::vector<int> offered;
  };
  const std::vector<Case> cases = {
      {EMWL_SINGLE, BOARD_KIND_TCC900, 0, 0, {0, 1, 2, 3, 4, 5}},
      {EMWL_MULTI, BOARD_KIND_TCC900, 0, 0, {0}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_TCC900, 0, 0, {1}},
      {EMWL_MULTI, BOARD_KIND_PARVEL, 1, 0, {0, 5}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_PARVEL, 1, 0, {1, 2, 4}},
      {EMWL_MULTI, BOARD_KIND_TDC, 2, 1, {0, 4}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_TDC, 3, 1, {1, 2}},
      {EMWL_MULTI, BOARD_KIND_TDC, 2, 0, {0, 3}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_TDC, 2, 2, {1}},
      // A board that does not match its configuration offers all.
      {EMWL_MULTI, BOARD_KIND_TCC900, 2, 0, {0, 1, 2, 3, 4, 5}},
      {EMWL_MULTI, BOARD_KIND_PARVEL, 0, 0, {0, 1, 2, 3, 4, 5}},
      {EMWL_MULTI, BOARD_KIND_TDC, 0, 0, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.board << " " << c.config << " " << c.measureMode);
    EXPECT_EQ(program::AllowedStopIndexes(c.mode, c.board, c.config, c.measureMode, 6), c.offered);
  }
  // Indexes past the board's list are not offered.
  EXPECT_EQ(program::AllowedStopIndexes(EMWL_MULTI, BOARD_KIND_PARVEL, 1, 0, 3), std::vector<int>{0});
}

}  // namespace

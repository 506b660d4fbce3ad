// The facts of the description that the measurement worker decides by: the
// cursor and count stops, the fixed-length stops of a series, how a decay's
// light is regulated and whose timing an anisotropy row applies.
#include <gtest/gtest.h>

#include <cstring>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/BoardProgress.h"
#include "app/boards/CountingBoard.h"
#include "app/boards/TDC.h"
#include "tests/app/boards/board_test_fakes.h"

namespace {

using boards::DescriptionOf;

// The cursor row is the one that stops at a count of the cursor channel:
// named so, and taking a value; the card has none.
TEST(BoardWorkerRules, CursorStopIsTheCursorRowOfTheMode) {
  struct Case {
    int kind, mode, cursor;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, -1}, {BOARD_KIND_TCC900, 1, -1},
      {BOARD_KIND_PARVEL, 0, 5},  {BOARD_KIND_PARVEL, 1, 5},
      {BOARD_KIND_TDC, 0, 3},     {BOARD_KIND_TDC, 1, 4},
      {BOARD_KIND_TDC, 2, 3},     {BOARD_KIND_TDC, TDC_MODE_INVALID, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode);
    const boards::BoardDescription& d = DescriptionOf(c.kind);
    EXPECT_EQ(d.CursorStopIndex(c.mode), c.cursor);
    EXPECT_EQ(d.HasCursorStop(), c.cursor >= 0);
    if (c.cursor >= 0) {
      const boards::StopRow* row = d.ListedStops(c.mode)->At(c.cursor);
      ASSERT_NE(row, nullptr);
      EXPECT_NE(std::strstr(row->name, "Cursor"), nullptr) << row->name;
      EXPECT_EQ(row->valueFlag, 1);
      EXPECT_LT(c.cursor, d.ListedStops(c.mode)->handedOut);
    }
    // The peak and the cursor are the count stops; time, cycles and the
    // manual stop are not.
    for (int condition = 0; condition < 6; ++condition)
      EXPECT_EQ(d.IsCountStop(c.mode, condition), condition == 0 || condition == c.cursor) << condition;
  }
  EXPECT_EQ(DescriptionOf(7).CursorStopIndex(0), -1);
  EXPECT_TRUE(DescriptionOf(7).IsCountStop(0, 0));
  EXPECT_FALSE(DescriptionOf(7).HasCursorStop());
}

// A series of fixed length measures every wavelength alike: by time, by
// cycles in the multi-stop mode, by a single shot; only in a configuration
// where the board measures.
TEST(BoardWorkerRules, FixedLengthStopsWhereTheBoardMeasures) {
  struct Case {
    int kind, config, mode, condition;
    bool fixed;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, 0, 1, true},
      {BOARD_KIND_TCC900, 1, 0, 1, true},
      {BOARD_KIND_TCC900, 3, 0, 1, true},
      {BOARD_KIND_TCC900, 2, 0, 1, false},
      {BOARD_KIND_TCC900, 0, 0, 0, false},
      {BOARD_KIND_TCC900, 0, 0, 2, false},
      {BOARD_KIND_PARVEL, 1, 0, 1, true},
      {BOARD_KIND_PARVEL, 1, 0, 2, true},
      {BOARD_KIND_PARVEL, 1, 0, 4, true},
      {BOARD_KIND_PARVEL, 1, 0, 3, false},
      {BOARD_KIND_PARVEL, 1, 0, 5, false},
      {BOARD_KIND_PARVEL, 0, 0, 1, false},
      {BOARD_KIND_PARVEL, 3, 0, 2, false},
      {BOARD_KIND_TDC, 2, 0, 1, true},
      {BOARD_KIND_TDC, 3, 2, 1, true},
      {BOARD_KIND_TDC, 2, 1, 2, true},
      {BOARD_KIND_TDC, 2, 0, 2, false},
      {BOARD_KIND_TDC, 3, 2, 2, false},
      {BOARD_KIND_TDC, 2, 1, 4, false},
      {BOARD_KIND_TDC, 0, 0, 1, false},
      {BOARD_KIND_TDC, 1, 1, 2, false},
      {BOARD_KIND_TDC, 2, TDC_MODE_INVALID, 1, true},
      {7, 2, 0, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DescriptionOf(c.kind).IsFixedLengthStop(c.config, c.mode, c.condition), c.fixed)
        << "kind " << c.kind << " config " << c.config << " mode " << c.mode << " condition " << c.condition;
}

// With the automatic iris the card is always adjusted automatically, the
// Parvel board never, the module in its single-stop modes; the multi-stop
// mode is the module's alone.
TEST(BoardWorkerRules, LightRegulationFollowsTheMeasureMode) {
  struct Case {
    int kind, mode;
    bool automatic, multi;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, true, false},
      {BOARD_KIND_TCC900, 1, true, false},
      {BOARD_KIND_PARVEL, 0, false, false},
      {BOARD_KIND_PARVEL, 1, false, false},
      {BOARD_KIND_TDC, 0, true, false},
      {BOARD_KIND_TDC, 1, false, true},
      {BOARD_KIND_TDC, 2, true, false},
      {BOARD_KIND_TDC, TDC_MODE_INVALID, false, false},
      {7, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode);
    EXPECT_EQ(DescriptionOf(c.kind).AutoAdjustsIn(c.mode), c.automatic);
    EXPECT_EQ(DescriptionOf(c.kind).MultiStopIn(c.mode), c.multi);
  }
}

// An anisotropy row takes the module's timing only where the module
// measures; every other case applies the card's.
TEST(BoardWorkerRules, AnisotropyTimingIsTheModulesWhereItMeasures) {
  for (int useBoard : {0, 1, 2, 7, -1}) {
    for (int config = 0; config < 4; ++config) {
      SCOPED_TRACE(testing::Message() << "board " << useBoard << " config " << config);
      const boards::BoardDescription& timed = boards::AnisotropyTimingOf(useBoard, config);
      const bool module = useBoard == BOARD_KIND_TDC && (config == 2 || config == 3);
      EXPECT_EQ(timed.kind, module ? BOARD_KIND_TDC : BOARD_KIND_TCC900);
      EXPECT_EQ(timed.timings.anisotropy.flag3, module ? 1 : 0);
      EXPECT_EQ(timed.setupAfterTiming, module);
    }
  }
}

// The module's direction and light-adjust method reach callers through the
// board interface.
TEST(BoardWorkerRules, ModuleAnswersItsCapabilitiesThroughTheInterface) {
  boardtest::FakeClock clock;
  CTDC module(nullptr, &clock);
  CCountingBoard& board = module;
  ASSERT_TRUE(board.Description().reversesData);
  EXPECT_FALSE(board.IsDataReversed());
  EXPECT_EQ(board.SetDataReversed(true), 0);
  EXPECT_TRUE(board.IsDataReversed());
  EXPECT_EQ(module.Ctrl().m_Reverse, 1);
  EXPECT_EQ(board.SetDataReversed(false), 0);
  EXPECT_FALSE(board.IsDataReversed());
  module.m_MultistopLightAdjustMethod = 1;
  EXPECT_EQ(board.MultistopLightAdjustMethod(), 1);
}

// What the loop does with each board's acquisition, by the window the board
// shows its progress in where it measures: the module judges its cursor
// channel and shows its histogram as it grows, the Parvel board is handed
// the count there and releases its device; nothing for any other window.
TEST(BoardWorkerRules, TheLoopHandlesTheAcquisitionOfTheBoardWhoseWindowItIs) {
  struct Case {
    int kind, config, mode;
    bool judgesCursorChannel, takesCursorCount;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, 0, false, false},
      {BOARD_KIND_PARVEL, 1, 0, false, true},
      {BOARD_KIND_PARVEL, 0, 0, false, false},
      {BOARD_KIND_TDC, 2, TDC_MODE_I_MULTI, true, false},
      {BOARD_KIND_TDC, 3, TDC_MODE_M_SINGLE, true, false},
      {-1, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " config " << c.config << " mode " << c.mode);
    const boards::LoopHandling h = boards::LoopHandlingOf(DescriptionOf(c.kind).ProgressWindowIn(c.config, c.mode));
    EXPECT_EQ(h.judgesCursorChannel, c.judgesCursorChannel);
    EXPECT_EQ(h.takesCursorCount, c.takesCursorCount);
  }
  EXPECT_FALSE(boards::LoopHandlingOf(static_cast<boards::ProgressWindow>(9)).judgesCursorChannel);
}

// How an interrupt meets each board's pre-measurement dialog: the two
// regulations (the module's also ended by an error while it waits), the
// module's rate check, the card's that keeps a running measurement.
TEST(BoardWorkerRules, EachPreMeasurementDialogMeetsTheInterruptsInItsStyle) {
  using boards::PreMeasureStyle;
  struct Case {
    int kind, mode;
    PreMeasureStyle style;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, PreMeasureStyle::kRateCheckKeepingTheRun},
      {BOARD_KIND_PARVEL, 0, PreMeasureStyle::kRegulation},
      {BOARD_KIND_TDC, TDC_MODE_I_MULTI, PreMeasureStyle::kRegulationEndedOnError},
      {BOARD_KIND_TDC, TDC_MODE_I_SINGLE, PreMeasureStyle::kRateCheck},
      {BOARD_KIND_TDC, TDC_MODE_M_SINGLE, PreMeasureStyle::kRateCheck},
      {-1, 0, PreMeasureStyle::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode);
    EXPECT_EQ(boards::StyleOf(DescriptionOf(c.kind).PreMeasureDialogOf(c.mode)), c.style);
  }
  EXPECT_EQ(boards::StyleOf(static_cast<boards::PreMeasureDialog>(9)), PreMeasureStyle::kNone);
}

}  // namespace

// The rules the shell and the views read from a board's description, over
// the three kinds, the four board configurations and a number no board has.
#include <gtest/gtest.h>

#include <string>

#include "app/boardfacts/BoardDescription.h"
#include "app/boardfacts/BoardKinds.h"

namespace {

using boards::DescriptionOf;

constexpr int kNoBoard = 7;

// The stops of fixed length are the time and the cycle count of each board's
// list; the module counts its index 2 in either measure mode.
TEST(BoardRules, TimeStopsNameTimeAndCycles) {
  struct Row {
    int kind, mode, stop;
    bool time;
    const char* name;
  };
  for (const Row& r :
       {Row{BOARD_KIND_TCC900, 0, 1, true, "Time"}, Row{BOARD_KIND_TCC900, 0, 0, false, "Peak Count"},
        Row{BOARD_KIND_TCC900, 0, 2, false, "Manual"}, Row{BOARD_KIND_PARVEL, 0, 1, true, "Time"},
        Row{BOARD_KIND_PARVEL, 0, 2, true, "Number of Cycle"}, Row{BOARD_KIND_PARVEL, 0, 4, false, "Single Shot"},
        Row{BOARD_KIND_PARVEL, 0, 5, false, "Cursor1"}, Row{BOARD_KIND_TDC, TDC_MODE_I_MULTI, 1, true, "Time"},
        Row{BOARD_KIND_TDC, TDC_MODE_I_MULTI, 2, true, "Number of Cycle"},
        Row{BOARD_KIND_TDC, TDC_MODE_I_MULTI, 4, false, "Cursor"},
        Row{BOARD_KIND_TDC, TDC_MODE_M_SINGLE, 2, true, "Manual"}}) {
    SCOPED_TRACE(std::to_string(r.kind) + " " + r.name);
    const boards::BoardDescription& d = DescriptionOf(r.kind);
    EXPECT_EQ(d.IsTimeStop(r.stop), r.time);
    ASSERT_NE(d.ListedStops(r.mode), nullptr);
    EXPECT_STREQ(d.ListedStops(r.mode)->NameAt(r.stop), r.name);
  }
  EXPECT_FALSE(DescriptionOf(kNoBoard).IsTimeStop(1));
}

// The single sweep, where a board has one, is a stop that takes no value.
TEST(BoardRules, SingleShotStopIsTheValuelessSweep) {
  int boardsWithOne = 0;
  for (const boards::BoardDescription& d : boards::Descriptions()) {
    SCOPED_TRACE(d.kind);
    if (d.singleShotStop < 0) continue;
    ++boardsWithOne;
    const boards::StopRow* row = d.ListedStops(0)->At(d.singleShotStop);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "Single Shot");
    EXPECT_EQ(row->valueFlag, 0);
    EXPECT_FALSE(d.IsTimeStop(d.singleShotStop));
  }
  EXPECT_EQ(boardsWithOne, 1);
  EXPECT_EQ(DescriptionOf(kNoBoard).singleShotStop, -1);
}

// The Easy Measurement goes past its pre-measurement step on the module
// always, on the card with the iris automatic where it measures.
TEST(BoardRules, EasyPreMeasureSkipByBoardConfigurationAndIris) {
  struct Row {
    int kind, config;
    bool iris, skips;
  };
  for (const Row& r : {Row{BOARD_KIND_TCC900, 0, true, true}, Row{BOARD_KIND_TCC900, 3, true, true},
                       Row{BOARD_KIND_TCC900, 0, false, false}, Row{BOARD_KIND_TCC900, 2, true, false},
                       Row{BOARD_KIND_PARVEL, 1, true, false}, Row{BOARD_KIND_PARVEL, 1, false, false},
                       Row{BOARD_KIND_TDC, 2, false, true}, Row{BOARD_KIND_TDC, 0, false, true},
                       Row{kNoBoard, 0, true, false}, Row{-1, 2, true, false}}) {
    EXPECT_EQ(DescriptionOf(r.kind).SkipsEasyPreMeasure(r.config, r.iris), r.skips)
        << r.kind << " in " << r.config << " iris " << r.iris;
  }
}

// The IRF list shows the rates of a module profile always, of a card profile
// unless the module measures alone, of a Parvel profile never.
TEST(BoardRules, IrfListRatesByBoardAndConfiguration) {
  struct Row {
    int kind, config;
    bool rates, cycles;
  };
  for (const Row& r :
       {Row{BOARD_KIND_TCC900, 0, true, false}, Row{BOARD_KIND_TCC900, 1, true, false},
        Row{BOARD_KIND_TCC900, 3, true, false}, Row{BOARD_KIND_TCC900, 2, false, false},
        Row{BOARD_KIND_PARVEL, 1, false, true}, Row{BOARD_KIND_PARVEL, 0, false, true},
        Row{BOARD_KIND_TDC, 0, true, false}, Row{BOARD_KIND_TDC, 2, true, false}, Row{kNoBoard, 0, false, false}}) {
    const boards::BoardDescription& d = DescriptionOf(r.kind);
    EXPECT_EQ(d.IrfListShowsRates(r.config), r.rates) << r.kind << " in " << r.config;
    EXPECT_EQ(d.counts == boards::CountFigures::kCycles, r.cycles) << r.kind;
  }
}

// A number no board has reads as no board: nothing is offered, applied or
// switched for it.
TEST(BoardRules, NoBoardHasNoRule) {
  const boards::BoardDescription& d = DescriptionOf(kNoBoard);
  EXPECT_FALSE(d.offersPreScan || d.checksTrigger || d.anisotropyOnFirstBoard || d.hasTimingAdjust || d.reportsDetach ||
               d.cursorAtStopChannel || d.timingValuesInEveryFill || d.easyLedExcitation);
  EXPECT_EQ(d.rangeNames, boards::RangeNameSource::kNone);
  EXPECT_EQ(d.counts, boards::CountFigures::kNone);
  for (const boards::BoardDescription& known : boards::Descriptions()) {
    SCOPED_TRACE(known.kind);
    EXPECT_NE(known.rangeNames, boards::RangeNameSource::kNone);
    EXPECT_NE(known.counts, boards::CountFigures::kNone);
  }
}

}  // namespace

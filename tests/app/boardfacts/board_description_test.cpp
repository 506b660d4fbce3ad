#include "app/boardfacts/BoardDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "app/boardfacts/BoardKinds.h"

namespace {

using boards::BoardDescription;
using boards::DescriptionOf;

// Every board has a whole entry at its own kind: callers index the stop
// lists and dialogs without checking for holes.
TEST(BoardDescription, EveryKindHasACompleteEntry) {
  ASSERT_EQ(boards::Descriptions().size(), static_cast<size_t>(kBoardKindCount));
  for (int kind = 0; kind < kBoardKindCount; ++kind) {
    SCOPED_TRACE(kind);
    const BoardDescription& d = DescriptionOf(kind);
    EXPECT_EQ(d.kind, kind);
    EXPECT_EQ(&boards::Descriptions()[static_cast<size_t>(kind)], &d);
    EXPECT_NE(d.setup, boards::SetupDialog::kNone);
    EXPECT_NE(d.marginSetting, boards::EmissionMarginSetting::kNone);
    EXPECT_NE(d.PreMeasureDialogOf(0), boards::PreMeasureDialog::kNone);
    EXPECT_EQ(d.switchTiming.flag1, 1);
    bool measures = false;
    for (int config = 0; config < 4; ++config)
      if (d.MeasuresIn(config)) {
        measures = true;
        EXPECT_NE(d.ProgressWindowIn(config, 0), boards::ProgressWindow::kNone) << config;
      }
    EXPECT_TRUE(measures);
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(mode);
      const boards::StopTable* t = d.StopsOf(mode);
      ASSERT_NE(t, nullptr);
      ASSERT_NE(t->rows, nullptr);
      EXPECT_GT(t->handedOut, 0);
      EXPECT_LE(t->handedOut, t->count);
      ASSERT_GE(t->manualIndex, 0);
      ASSERT_LT(t->manualIndex, t->handedOut);
      EXPECT_EQ(t->rows[t->manualIndex].valueFlag, 0);
      EXPECT_EQ(d.ManualStopIndex(mode), t->manualIndex);
      EXPECT_FALSE(t->multiEmission.empty());
      EXPECT_FALSE(t->timeSpectrum.empty());
      for (int i : t->multiEmission) EXPECT_TRUE(i >= 0 && i < t->handedOut) << i;
      for (int i : t->timeSpectrum) EXPECT_TRUE(i >= 0 && i < t->handedOut) << i;
      for (int i = 0; i < t->count; ++i) EXPECT_NE(t->NameAt(i), nullptr);
      EXPECT_EQ(t->NameAt(t->count), nullptr);
      EXPECT_EQ(t->NameAt(-1), nullptr);
    }
  }
}

// A kind read from a file or the settings may be any number; it finds no
// board and answers nothing rather than another board's facts.
TEST(BoardDescription, NumberNoBoardHasFindsTheNeutralEntry) {
  for (int kind : {-1, kBoardKindCount, 7, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(kind);
    const BoardDescription& d = DescriptionOf(kind);
    EXPECT_FALSE(d.Known());
    EXPECT_EQ(d.StopsOf(0), nullptr);
    EXPECT_EQ(d.ManualStopIndex(0), -1);
    EXPECT_EQ(d.DefaultStopColumn(0), 0);
    EXPECT_EQ(d.PreMeasureDialogOf(1), boards::PreMeasureDialog::kNone);
    EXPECT_EQ(d.EmissionMargin(1.0, 2.0, 3.0), 0.0);
    for (int config = -1; config < 5; ++config) {
      EXPECT_FALSE(d.MeasuresIn(config));
      EXPECT_EQ(d.ProgressWindowIn(config, 1), boards::ProgressWindow::kNone);
    }
  }
}

// The module's facts change with its measure mode; a range outside its
// table has no stop list but counts as single stop for the manual stop.
TEST(BoardDescription, ModuleAnswersByMeasureMode) {
  const BoardDescription& tdc = DescriptionOf(BOARD_KIND_TDC);
  EXPECT_EQ(tdc.StopsOf(TDC_MODE_INVALID), nullptr);
  EXPECT_EQ(tdc.StopsOf(3), nullptr);
  EXPECT_EQ(tdc.ManualStopIndex(TDC_MODE_INVALID), tdc.ManualStopIndex(TDC_MODE_M_SINGLE));
  EXPECT_NE(tdc.ManualStopIndex(TDC_MODE_I_MULTI), tdc.ManualStopIndex(TDC_MODE_M_SINGLE));
  EXPECT_EQ(tdc.DefaultStopColumn(-5), 2);
  EXPECT_EQ(tdc.DefaultStopColumn(TDC_MODE_I_SINGLE), 4);
  EXPECT_EQ(tdc.DefaultStopColumn(9), 4);
  EXPECT_EQ(tdc.ProgressWindowIn(0, TDC_MODE_I_MULTI), boards::ProgressWindow::kTdcMultiStop);
  EXPECT_EQ(tdc.PreMeasureDialogOf(TDC_MODE_I_MULTI), boards::PreMeasureDialog::kTdcRegulation);
  EXPECT_EQ(tdc.PreMeasureDialogOf(TDC_MODE_I_SINGLE), boards::PreMeasureDialog::kTdcRateCheck);
  // Boards without modes ignore the mode.
  const BoardDescription& card = DescriptionOf(BOARD_KIND_TCC900);
  EXPECT_EQ(card.StopsOf(TDC_MODE_INVALID), card.StopsOf(0));
}

// The stop values of a condition record hold one block per list: the
// module's three modes tile the 14 values, each list fits its block (with
// the index earlier lists stored past it), and the stop-index rules that
// count from the peak find it at 0.
TEST(BoardDescription, StopListsFitTheirBlocksOfTheConditionValues) {
  std::vector<int> owner(kStopValueCount, -1);
  const BoardDescription& tdc = DescriptionOf(BOARD_KIND_TDC);
  for (int mode = 0; mode < kMeasureModeCount; ++mode) {
    const boards::StopTable& t = *tdc.StopsOf(mode);
    EXPECT_EQ(tdc.StopValueBase(mode), t.valueBase);
    for (int k = t.valueBase; k < t.valueBase + t.valueSlots; ++k) {
      ASSERT_TRUE(k >= 0 && k < kStopValueCount) << mode;
      EXPECT_EQ(owner[static_cast<size_t>(k)], -1) << "value " << k << " shared by modes";
      owner[static_cast<size_t>(k)] = mode;
    }
  }
  EXPECT_EQ(std::count(owner.begin(), owner.end(), -1), 0);
  EXPECT_EQ(tdc.StopValueCount(), kStopValueCount);
  EXPECT_EQ(tdc.StopValueBase(TDC_MODE_INVALID), 0);

  for (const BoardDescription& d : boards::Descriptions()) {
    for (int mode = 0; mode < kMeasureModeCount; ++mode) {
      SCOPED_TRACE(testing::Message() << d.kind << " mode " << mode);
      const boards::StopTable& t = *d.StopsOf(mode);
      if (!d.hasMeasureModes) {
        EXPECT_EQ(t.valueBase, 0);
      }
      EXPECT_LE(t.count, t.valueSlots);
      if (t.legacy) {
        EXPECT_GE(t.legacy->index, t.handedOut);
        EXPECT_LT(t.legacy->index, t.valueSlots);
      }
      EXPECT_EQ(t.rows[0].role, boards::StopRole::kPeak);
      EXPECT_EQ(t.StoredRoleAt(0), boards::StopRole::kPeak);
      EXPECT_EQ(t.StoredRoleAt(t.handedOut + 3), std::nullopt);
      EXPECT_EQ(t.StoredRoleAt(-1), std::nullopt);
      for (int i = 0; i < t.handedOut; ++i) EXPECT_EQ(t.IndexOf(t.rows[i].role), i) << "a role twice at " << i;
      // A row that takes no value is shown by its name alone.
      for (int i = 0; i < t.handedOut; ++i) EXPECT_TRUE(t.rows[i].valueFlag != 0 || t.rows[i].nameAlone) << i;
    }
  }
  EXPECT_EQ(DescriptionOf(BOARD_KIND_TCC900).StopValueCount(), 4);
  EXPECT_EQ(DescriptionOf(BOARD_KIND_PARVEL).StopValueCount(), 6);
  EXPECT_EQ(DescriptionOf(-1).StopValueCount(), kStopValueCount);
  EXPECT_EQ(DescriptionOf(-1).StopValueBase(1), 0);
}

// The columns of the default stop-condition tables: the card, the Parvel
// board and the module's three modes.
TEST(BoardDescription, DefaultStopColumnsFindTheirLists) {
  const boards::StopTable* want[] = {
      DescriptionOf(BOARD_KIND_TCC900).StopsOf(0), DescriptionOf(BOARD_KIND_PARVEL).StopsOf(0),
      DescriptionOf(BOARD_KIND_TDC).StopsOf(TDC_MODE_M_SINGLE), DescriptionOf(BOARD_KIND_TDC).StopsOf(TDC_MODE_I_MULTI),
      DescriptionOf(BOARD_KIND_TDC).StopsOf(TDC_MODE_I_SINGLE)};
  for (int column = 0; column < 5; ++column) EXPECT_EQ(boards::StopsOfColumn(column), want[column]) << column;
  EXPECT_EQ(boards::StopsOfColumn(-1), nullptr);
  EXPECT_EQ(boards::StopsOfColumn(5), nullptr);
}

// The card names its ranges from one list whatever the channel mode, the
// Parvel board by channel mode 4 to 7, the module not at all.
TEST(BoardDescription, OwnRangeNamesByChannelMode) {
  const BoardDescription& card = DescriptionOf(BOARD_KIND_TCC900);
  const BoardDescription& parvel = DescriptionOf(BOARD_KIND_PARVEL);
  EXPECT_EQ(card.RangeNamesAt(0).size(), 14u);
  EXPECT_STREQ(card.RangeNameAt(9, 0), "2.5 ns");
  EXPECT_EQ(card.RangeNameAt(0, 14), nullptr);
  EXPECT_EQ(card.RangeNameAt(0, -1), nullptr);
  for (int mode : {3, 8, -1}) EXPECT_TRUE(parvel.RangeNamesAt(mode).empty()) << mode;
  for (int mode = 4; mode <= 7; ++mode) EXPECT_EQ(parvel.RangeNamesAt(mode).size(), 9u) << mode;
  EXPECT_STREQ(parvel.RangeNameAt(7, 8), "52.21 ms");
  EXPECT_TRUE(DescriptionOf(BOARD_KIND_TDC).RangeNamesAt(0).empty());
  EXPECT_TRUE(DescriptionOf(5).RangeNamesAt(4).empty());
}

TEST(BoardDescription, MeasuringBoardOfUseBoardAndConfiguration) {
  struct Case {
    int useBoard, config, want;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, BOARD_KIND_TCC900},
      {BOARD_KIND_TCC900, 3, BOARD_KIND_TCC900},
      {BOARD_KIND_TCC900, 2, BOARD_KIND_TDC},
      {BOARD_KIND_PARVEL, 1, BOARD_KIND_PARVEL},
      {BOARD_KIND_PARVEL, 0, BOARD_KIND_TDC},
      {BOARD_KIND_PARVEL, 3, BOARD_KIND_TDC},
      {BOARD_KIND_TDC, 0, BOARD_KIND_TDC},
      {BOARD_KIND_TDC, 3, BOARD_KIND_TDC},
      {-1, 1, BOARD_KIND_TDC},
      {9, 0, BOARD_KIND_TDC},
  };
  for (const Case& c : cases)
    EXPECT_EQ(boards::MeasuringBoardOf(c.useBoard, c.config).kind, c.want) << c.useBoard << " in " << c.config;
}

// The intensity regulation re-applies the timing of the card or the Parvel
// board where they measure, else the module's unless the card measures and
// is the one selected; the module's own flag asks for its set-up again.
TEST(BoardDescription, IrisTimingOfBoardSelectionAndConfiguration) {
  struct Case {
    int kind, useBoard, config, want;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, BOARD_KIND_TCC900, 0, BOARD_KIND_TCC900},
      {BOARD_KIND_TCC900, BOARD_KIND_TCC900, 3, BOARD_KIND_TCC900},
      {BOARD_KIND_TCC900, BOARD_KIND_TCC900, 2, BOARD_KIND_TDC},
      {BOARD_KIND_PARVEL, BOARD_KIND_PARVEL, 1, BOARD_KIND_PARVEL},
      {BOARD_KIND_PARVEL, BOARD_KIND_PARVEL, 0, BOARD_KIND_TDC},
      {BOARD_KIND_PARVEL, BOARD_KIND_TCC900, 0, BOARD_KIND_TCC900},
      {BOARD_KIND_TDC, BOARD_KIND_TDC, 2, BOARD_KIND_TDC},
      {BOARD_KIND_TDC, BOARD_KIND_TDC, 3, BOARD_KIND_TDC},
      {BOARD_KIND_TDC, BOARD_KIND_TCC900, 3, BOARD_KIND_TCC900},
      {BOARD_KIND_TDC, BOARD_KIND_TCC900, 2, BOARD_KIND_TDC},
      {9, BOARD_KIND_TCC900, 0, BOARD_KIND_TCC900},
  };
  for (const Case& c : cases)
    EXPECT_EQ(boards::IrisTimingOf(c.kind, c.useBoard, c.config).kind, c.want)
        << c.kind << " selected " << c.useBoard << " in " << c.config;
  EXPECT_EQ(DescriptionOf(BOARD_KIND_TDC).irisTiming.flag3, 1);
  EXPECT_EQ(DescriptionOf(BOARD_KIND_TCC900).irisTiming.flag3, 0);
  EXPECT_EQ(DescriptionOf(BOARD_KIND_PARVEL).irisTiming.flag1, 0);
}

}  // namespace

/*
 * Checks the rules that keep emission wavelengths away from the excitation. EmissionMarginOf and
 * ExcitationOf pick the two numbers, EmissionWavelengthsOf expands a condition into its
 * wavelengths, and the check functions compare them by board.
 */
#include "app/program/EmissionMargin.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using program::CheckEmissionMargin;
using program::CheckEmissionMarginOnBoard;

// Margin 10 nm, excitation 400 nm.
TEST(EmissionMargin, BoardRulesAroundTheExcitation) {
  // The last four fields are the expected answers of the three boards and of the check without a
  // board. Parvel and TDC need the emission at least 10 nm above the excitation, so 300 fails
  // there although it is 100 nm away, while the card accepts either side.
  struct Case {
    double w;
    bool card, parvel, tdc, plain;
  };
  const Case cases[] = {
      {405, false, false, false, false},   {395, false, false, false, false},
      {390, true, false, false, true},  // a distance equal to the margin passes on the card
      {409.9, false, false, false, false}, {410, true, true, true, true},
      {300, true, false, false, true},
  };
  for (const Case& c : cases) {
    const std::vector<double> w{c.w};
    EXPECT_EQ(CheckEmissionMarginOnBoard(BOARD_KIND_TCC900, 10, 400, w), c.card) << c.w;
    EXPECT_EQ(CheckEmissionMarginOnBoard(BOARD_KIND_PARVEL, 10, 400, w), c.parvel) << c.w;
    EXPECT_EQ(CheckEmissionMarginOnBoard(BOARD_KIND_TDC, 10, 400, w), c.tdc) << c.w;
    EXPECT_EQ(CheckEmissionMargin(10, 400, w), c.plain) << c.w;
  }
}

TEST(EmissionMargin, MarginAndExcitationChosenByBoardAndLight) {
  EXPECT_EQ(program::EmissionMarginOf(BOARD_KIND_TCC900, 0, 10, 20, 30), 10);
  // Light mode 2 needs no margin on the card, while mode 0 takes the card's own.
  EXPECT_EQ(program::EmissionMarginOf(BOARD_KIND_TCC900, 2, 10, 20, 30), 0);
  EXPECT_EQ(program::EmissionMarginOf(BOARD_KIND_PARVEL, 1, 10, 20, 30), 20);
  EXPECT_EQ(program::EmissionMarginOf(BOARD_KIND_TDC, 0, 10, 20, 30), 30);
  EXPECT_EQ(program::EmissionMarginOfKind(BOARD_KIND_PARVEL, 10, 20, 30), 20);
  // A board kind outside the known ones gives margin 0.
  EXPECT_EQ(program::EmissionMarginOfKind(7, 10, 20, 30), 0);
  EXPECT_EQ(program::ExcitationOf(0, 500, 375), 375);
  EXPECT_EQ(program::ExcitationOf(1, 500, 375), 500);
  EXPECT_EQ(program::ExcitationOf(2, 500, 375), 500);
}

TEST(EmissionMargin, WavelengthsOfEachEmissionMode) {
  CLifetimeMeasCond c;
  c.MonochromatorWavelength = 450;
  EXPECT_EQ(program::EmissionWavelengthsOf(c), (std::vector<double>{450}));
  // MultiEMWL is also the index of the set that is read, and the end wavelength is included.
  c.MultiEMWL = 1;
  c.EMWLStart[1] = 400;
  c.EMWLEnd[1] = 430;
  c.EMWLStep[1] = 10;
  EXPECT_EQ(program::EmissionWavelengthsOf(c), (std::vector<double>{400, 410, 420, 430}));
  c.EMWLStep[1] = -10;  // runs away from its end: the first only
  EXPECT_EQ(program::EmissionWavelengthsOf(c), (std::vector<double>{400}));
  c.MultiEMWL = 2;
  // The manual flag makes the list replace start, end and step; its order is kept, not sorted.
  c.EMWLManual[2] = 1;
  c.EMWLManualList[2] = {520, 480};
  EXPECT_EQ(program::EmissionWavelengthsOf(c), (std::vector<double>{520, 480}));
  // A series whose first wavelength is too close fails as a whole.
  c.EMWLManualList[2] = {520, 405};
  // 520 is 120 nm from the excitation, but 405 is only 5 nm away, and one such wavelength fails
  // the series.
  EXPECT_FALSE(CheckEmissionMarginOnBoard(BOARD_KIND_TCC900, 10, 400, program::EmissionWavelengthsOf(c)));
  CSMCondition sm;
  sm.MonochromatorWavelength = 395;
  EXPECT_FALSE(CheckEmissionMarginOnBoard(BOARD_KIND_TDC, 10, 400, program::EmissionWavelengthsOf(sm)));
}

}  // namespace

// The texts and widths of the lifetime list's columns.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/data/ProfileData.h"
#include "app/views/common/LifetimeRows.h"
#include "tests/app/views/common/lifetime_columns_test_support.h"

namespace {

// Column texts are looked up by column number, so a change in the column order shows here as a
// wrong text in a numbered cell.
TEST(LifetimeRows, ColumnTextsOfFittedUnfittedAndEmptyProfiles) {
  CLifetimeProfData fitted;
  fitted.Name = "a";
  fitted.SetSize(5);
  fitted.Time = {0, 1, 2, 3, 4};
  fitted.TimeDisplay = {0, 1, 2, 3, 4};
  fitted.CountsDisplay = {1, 4, 10, 4, 1};
  // Only the first two components are valid. The 9s behind them are filler that must not reach the
  // list, hence the empty texts in columns 9 and 14.
  fitted.ComponentCount = 2;
  fitted.Tau = {1.5, 2.25, 9, 9, 9};
  fitted.A = {0.5, 0.25, 9, 9, 9};
  fitted.ChiSquare = 1.0625;
  fitted.MeanLifetime = 2.0;
  fitted.Background = 3;
  fitted.MeasCondition.EmissionWavelength = 450.4;
  // Shown as 2.5 in column 5, so the stored time is divided by 1000 for display.
  fitted.MeasCondition.MeasTime = 2500;
  fitted.MeasCondition.StagePositionValid = 1;
  fitted.MeasCondition.StagePositionX = 1.5;
  fitted.MeasCondition.StagePositionY = -2;
  CLifetimeProfData unfitted = fitted;
  // The copy keeps its old lifetimes, amplitudes and chi-square; a component count of 0 alone must
  // blank them, while the peak and integral still come from the counts.
  unfitted.ComponentCount = 0;
  unfitted.MeasCondition.StagePositionValid = 0;
  CLifetimeProfData empty;
  empty.Name = "none";

  // Four cursor times, read in this order into columns 18 to 21: the counts at 0, 4, 1 and 3 are
  // 1, 1, 4 and 4.
  const std::array<double, 4> c = {0, 4, 1, 3};
  const auto all = AllColumns();
  struct Case {
    const CLifetimeProfData* p;
    double e;
    std::vector<std::pair<int, std::string>> expect;
  };
  const Case cases[] = {
      {&fitted, 1.0, {{1, "a"},     {2, "1.500, -2.000"},
                      {3, "450"},   {4, "1.0625"},
                      {5, "2.5"},   {6, "2"},
                      {7, "1.5"},   {8, "2.25"},
                      {9, ""},      {12, "0.5"},
                      {13, "0.25"}, {14, ""},
                      {17, "3"},    {18, "1"},
                      {19, "1"},    {20, "4"},
                      {21, "4"},    {24, "2"},
                      {25, "10"},   {26, "20"}}},
      // Display in ps: lifetimes and times scale, counts and amplitudes do not.
      {&fitted, 1000.0, {{6, "2000"}, {7, "1500"}, {12, "0.5"}, {24, "2000"}, {25, "10"}}},
      {&unfitted, 1.0, {{2, "-"}, {4, ""}, {6, ""}, {7, ""}, {12, ""}, {17, ""}, {25, "10"}, {26, "20"}}},
      // No points (a file can hold such a profile): nothing is read outside.
      {&empty, 1.0, {{1, "none"}, {18, "-"}, {21, "-"}, {22, "-"}, {26, "-"}}},
  };
  for (const Case& k : cases) {
    const lifetime::RowTexts t = lifetime::BuildRowTexts(*k.p, c, all, k.e);
    for (const auto& [col, text] : k.expect) EXPECT_EQ(t[col], text) << k.p->Name << " e=" << k.e << " col " << col;
    // The first and last columns carry no text even when everything is chosen.
    EXPECT_EQ(t[0], "");
    EXPECT_EQ(t[27], "");
  }
  // A column switched off is empty; Name is always shown.
  CLifetimeColSelectData none;
  none.BuildColumnTable();
  // The fitted profile is used again because it has a value for nearly everything, so an empty
  // cell can only come from the selection.
  const lifetime::RowTexts t = lifetime::BuildRowTexts(fitted, c, none, 1.0);
  EXPECT_EQ(t[1], "a");
  for (int col = 2; col < lifetime::kColumnCount; ++col) EXPECT_EQ(t[col], "") << col;
}

TEST(LifetimeRows, WidthsSpreadOverTheList) {
  std::array<int32_t, lifetime::kColumnCount> visible{};
  // Hidden columns get width 0 and the three visible ones grow to fill the list: 137 + 431 + 431 =
  // 999 of 1000.
  visible[0] = visible[1] = visible[26] = 1;
  const auto w = lifetime::FitWidths(lifetime::DefaultColumnWidths(), visible, 1000, 17);
  EXPECT_EQ(w[0], 137);
  EXPECT_EQ(w[1], 431);
  EXPECT_EQ(w[26], 431);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[27], 0);
  visible.fill(1);
  // With everything visible, 500 is too narrow; column 1 stays at 100 and is not squeezed to fit.
  const auto narrow = lifetime::FitWidths(lifetime::DefaultColumnWidths(), visible, 500, 17);
  EXPECT_EQ(narrow[1], 100);
  EXPECT_EQ(narrow[27], 17) << "the filler takes the scroll bar when the columns do not fit";
  // The title is given as UTF-8 bytes, so the comparison does not depend on how the compiler reads
  // the source file.
  EXPECT_EQ(lifetime::ColumnTitles(true)[6], "<\xCF\x84>");
  EXPECT_EQ(lifetime::ColumnTitles(false)[23], "1/e");
}

}  // namespace

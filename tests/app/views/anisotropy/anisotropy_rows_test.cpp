/*
 * Checks the arithmetic and text building behind the anisotropy view without opening a window.
 * Small hand-made curves and records go into free functions of the anisotropy namespace, and their
 * results are compared with values worked out by hand. The list and copy tests share one record
 * builder, so changing a number there shifts the expected strings of both. The remaining tests are
 * tables of cases or single calls and share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/data/ProfileData.h"
#include "app/data/SettingRecords.h"
#include "app/views/anisotropy/AnisotropyRows.h"
#include "tests/app/views/common/lifetime_columns_test_support.h"

namespace {

// r(t) rising to a peak at channel 10 of 60 and decaying after it.
std::vector<double> RCurve() {
  std::vector<double> r(60);
  // The rise is cubic and the decay loses a factor e every 5 channels, so both flanks have known
  // crossings. Channel 1 is 0.4 * 0.1^3 = 0.0004, on paper exactly 0.1 % of the peak, so the
  // default start of 0 also depends on rounding and on how equality is treated.
  for (int i = 0; i < 60; ++i) r[i] = i < 10 ? 0.4 * std::pow(i / 10.0, 3) : 0.4 * std::exp(-(i - 10) / 5.0);
  return r;
}

std::vector<double> Axis(int n, double dt) {
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = dt * i;
  return t;
}

// State and unit together decide what a value means, separately for each end. With the peak at 10
// of 60 points, 10 % of the points is 6 channels, giving start 4, and 50 % is 30, giving end 40.
// For half the peak (0.2), channel 7 holds 0.137 and channel 14 holds 0.180: the start is the last
// channel below the limit on the rise, the end the first below it on the decay.
TEST(AnisotropyFitRange, AutomaticRangeFromTheEmissionSetup) {
  struct Case {
    const char* what;
    int stateS, unitS;
    double valueS;
    int stateE, unitE;
    double valueE;
    bool useDefault;
    int start, end;
  };
  // 0.1 % of the peak: left of it only channel 0 lies below, right of it
  // channel 45 is the first (0.4 e^-7 < 0.0004 < 0.4 e^-6.8).
  const Case cases[] = {
      {"default forced", 0, 0, 0.0, 0, 0, 0.0, true, 0, 45},
      {"peak to nearest sqrt(V)", 0, 0, 0.0, 0, 0, 0.0, false, 10, 10},
      {"channels before, channels after nearest V", 1, 0, 3.0, 1, 0, 4.0, false, 7, 14},
      {"percent of points", 1, 2, 10.0, 1, 2, 50.0, false, 4, 40},
      {"time before and after the peak", 1, 1, 0.25, 1, 1, 1.0, false, 5, 30},
      {"percent of the peak", 2, 2, 50.0, 2, 2, 50.0, false, 7, 14},
      {"below a value", 3, 0, 0.1, 3, 0, 0.1, false, 6, 17},
      {"never below: start 0, end last", 3, 0, -1.0, 3, 0, -1.0, false, 0, 59},
      {"unknown state and unit", 7, 0, 0.0, 2, 0, 0.0, false, 0, 0},
      {"beyond the data clamps", 1, 0, 50.0, 1, 2, 500.0, false, 0, 59},
  };
  const std::vector<double> r = RCurve();
  // The 0.05 step turns the time case into channels: 0.25 is 5 channels before the peak and 1.0 is
  // 20 after it.
  const std::vector<double> t = Axis(60, 0.05);
  for (const Case& c : cases) {
    CFittingSetupData s;
    s.EMStateStart = c.stateS;
    s.EMUnitStart = c.unitS;
    s.EMValueStart = c.valueS;
    s.EMStateEnd = c.stateE;
    s.EMUnitEnd = c.unitE;
    s.EMValueEnd = c.valueE;
    // -5 is no channel, so a result that was never written cannot pass for a real one.
    int start = -5, end = -5;
    ASSERT_TRUE(anisotropy::AutoFitRange(r, t, s, c.useDefault, &start, &end)) << c.what;
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }
  int start = 0, end = 0;
  // An empty curve has no peak to measure from, so the call must report failure.
  EXPECT_FALSE(anisotropy::AutoFitRange({}, {}, CFittingSetupData{}, true, &start, &end));
}

TEST(AnisotropyRows, ProfileGraphAndSelectionMaps) {
  const int graphs[7] = {0, 0, 0, 0, 1, 1, 2};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(anisotropy::GraphOfProfile(i), graphs[i]);
  // Background works on a decay: no row VV, R row HH.
  const int bg[][2] = {{-1, 0}, {0, 0}, {2, 2}, {3, 3}, {4, 3}};
  for (auto [row, p] : bg) EXPECT_EQ(anisotropy::BackgroundProfile(row), p);
  const int opt[][2] = {{-1, 0}, {1, 1}, {4, 3}};
  for (auto [row, p] : opt) EXPECT_EQ(anisotropy::OptimizeProfile(row), p);
  // Channel queries accept only 0 <= i < n.
  const std::vector<double> v = {1, 2, 3};
  double out = 0;
  // 3 equals the size and is the first index past the end, which catches an off-by-one bound.
  for (int i : {-1, 3, 100}) EXPECT_FALSE(anisotropy::ValueAt(v, i, &out)) << i;
  EXPECT_TRUE(anisotropy::ValueAt(v, 2, &out));
  EXPECT_EQ(out, 3);
}

CAniProfData SmallSet() {
  CAniProfData a;
  for (int k = 0; k < 7; ++k) {
    a.Time[k] = {0, 1, 2, 3, 4};
    a.TimeDisplay[k] = {0, 1, 2, 3, 4};
  }
  a.Data[0] = {10, 40, 100, 40, 10};
  a.Data[1] = {5, 20, 50, 20, 5};
  a.Data[2] = {6, 24, 60, 24, 6};
  a.Data[3] = {5, 20, 50, 20, 5};
  a.Data[4] = {0.1, 0.2, 0.4, 0.2, 0.1};
  a.Data[5] = {0.1, 0.2, 0.4, 0.2, 0.1};
  a.Data[6] = {0, 0, 0.01, -0.01, 0};
  for (int k = 0; k < 7; ++k) {
    a.DisplayLinear[k] = a.Data[k];
    a.Display[k] = a.Data[k];
  }
  for (int k = 0; k < 5; ++k) {
    a.RowValid[k] = 1;
    // The fraction is there to be dropped: both the list and the copy text show 450.
    a.MeasCondition[k].EmissionWavelength = 450.4;
    // Shown as 2 in the list but as 2.5 in the copy text.
    a.MeasCondition[k].MeasTime = 2500;
    // The copy text pads this to three digits, 007.
    a.MeasCondition[k].IrisPosition = 7;
  }
  a.MeasCondition[0].BoardType = 0;  // rate x 100
  a.MeasCondition[0].SignalRate1 = 0.25;
  a.MeasCondition[1].BoardType = 2;  // TDC: stored value
  a.MeasCondition[1].SignalRate1 = 3;
  a.MeasCondition[2].BoardType = 1;  // photon counting: "-"
  a.FitRangeTime = {1, 3};
  a.FitRangeIndex = {1, 3};
  a.ComponentCount = 3;
  // The 9s lie beyond ComponentCount and must never appear in any text; the list leaves those
  // columns empty and the copy text writes "-".
  a.Tau = {1.5, 2, 4, 9, 9};
  a.A = {0.5, 0.25, 0.125, 9, 9};
  a.ChiSquare = 1.25;
  a.MeanLifetime = 2;
  a.Background = 0.5;
  return a;
}

TEST(AnisotropyRows, ListColumnsOfDecayAndFittedR) {
  const CAniProfData a = SmallSet();
  // The channel pair {0, 4} governs the decay only; R takes its fit range 1 to 3 instead. So the
  // integral is 200 over all of VV but 0.2 + 0.4 + 0.2 = 0.8 for R. The last argument scales
  // times: VV crosses half its peak at 1.1667 and 2.8333, and that width of 1.6667 becomes
  // 1666.67.
  const lifetime::RowTexts vv = anisotropy::BuildRowTexts(a, 0, {0, 4}, AllColumns(), 1000.0);
  const lifetime::RowTexts r = anisotropy::BuildRowTexts(a, 4, {0, 4}, AllColumns(), 1000.0);
  struct Col {
    int column;
    std::string vv, r;
  };
  const Col cols[] = {
      {1, "VV", "R"},   {2, "-", "-"},           {3, "450", "450"},
      {4, "", "1.25"},  {5, "2", "2"},           {6, "", "2000"},
      {7, "", "1500"},  {9, "", "4000"},         {10, "", ""},
      {12, "", "0.5"},  {14, "", "0.125"},       {15, "", ""},
      {17, "", "0.5"},  {18, "10", "0.2"},       {19, "10", "0.2"},
      {20, "", ""},     {22, "1666.67", "2000"}, {24, "2000", "2000"},
      {25, "100", "0"}, {26, "200", "0.8"},      {27, "", ""},
  };
  for (const Col& c : cols) {
    EXPECT_EQ(vv[c.column], c.vv) << "VV column " << c.column;
    EXPECT_EQ(r[c.column], c.r) << "R column " << c.column;
  }
  // Switched-off columns are empty; Name always shows.
  const lifetime::RowTexts none = anisotropy::BuildRowTexts(a, 4, {0, 4}, CLifetimeColSelectData{}, 1.0);
  for (int c = 0; c < lifetime::kColumnCount; ++c) EXPECT_EQ(none[c], c == 1 ? "R" : "") << c;
  // The "1/e" column keeps the lifetime list's form: the not-found value times u.
  EXPECT_EQ(r[23], "-1000");
}

TEST(AnisotropyCopy, GoldenText) {
  const CAniProfData a = SmallSet();
  const std::string text = anisotropy::BuildCopyText(a, "H", 1.0, "ns");
  // Compared byte for byte, including CRLF and the tab that ends each line of the curve table but
  // not the result rows.
  const std::string golden =
      "H\r\n"
      "VV\t-\t450\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t25%\t0%\t2.5\t007\r\n"
      "VH\t-\t450\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t3%\t0%\t2.5\t007\r\n"
      "HV\t-\t450\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t2.5\t007\r\n"
      "HH\t-\t450\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t0%\t0%\t2.5\t007\r\n"
      "R\t1.25\t450\t1.5\t2\t4\t-\t-\t0.5\t0.25\t0.125\t-\t-\t0.500000\t1\t3\t0%\t0%\t2.5\t007\r\n"
      "\r\n"
      "Time(ns)\tVV\tTime(ns)\tVH\tTime(ns)\tHV\tTime(ns)\tHH\tTime(ns)\tR\tTime(ns)\tFitting\tTime(ns)\tResidue\t\r\n"
      "0\t10\t0\t5\t0\t6\t0\t5\t0\t0.1\t0\t0.1\t0\t0\t\r\n"
      "1\t40\t1\t20\t1\t24\t1\t20\t1\t0.2\t1\t0.2\t1\t0\t\r\n"
      "2\t100\t2\t50\t2\t60\t2\t50\t2\t0.4\t2\t0.4\t2\t0.01\t\r\n"
      "3\t40\t3\t20\t3\t24\t3\t20\t3\t0.2\t3\t0.2\t3\t-0.01\t\r\n"
      "4\t10\t4\t5\t4\t6\t4\t5\t4\t0.1\t4\t0.1\t4\t0\t\r\n";
  EXPECT_EQ(text, golden);
  // A shorter curve leaves two tabs per missing channel.
  CAniProfData b = a;
  // Only the time axis is cut; the residue values keep five channels, so the axis length decides
  // where the blanks begin.
  b.TimeDisplay[6] = {0, 1};
  const std::string t2 = anisotropy::BuildCopyText(b, "H", 1.0, "ns");
  EXPECT_NE(t2.find("4\t0.1\t4\t0.1\t\t\t\r\n"), std::string::npos);
}

TEST(AnisotropyPrint, CursorOffsetsAndAZeroRange) {
  int offset = -1;
  EXPECT_TRUE(anisotropy::PrintCursorOffset(5.0, 0.0, 10.0, 800, &offset));
  EXPECT_EQ(offset, 400);
  // A single-point or degenerate axis places no cursor instead of dividing by 0.
  offset = -1;
  // A refusal must also leave the offset untouched, hence the reset to -1 before and the check
  // after.
  EXPECT_FALSE(anisotropy::PrintCursorOffset(5.0, 3.0, 3.0, 800, &offset));
  EXPECT_EQ(offset, -1);
  // NaN compares false with everything, so a plain test for max <= min would let it through.
  EXPECT_FALSE(anisotropy::PrintCursorOffset(5.0, 0.0, NAN, 800, &offset));
}

TEST(AnisotropyBackground, CursorsWhenTheDialogOpens) {
  struct Case {
    int mode;
    double c1, c2, bg, factor, xLower, yLower;
    anisotropy::BackgroundCursors want;
  } cases[] = {
      // ns into ps, and every value above the axes' lower ends.
      {1, 2.0, 5.0, 0.5, 1000, 100, 3, {2000, 5000, 3, true, false}},
      {0, 0.05, 5.0, 40, 1000, 100, 3, {100, 5000, 40, false, true}},
      {0, -1.0, -2.0, 7, 1, 0, 1, {0, 0, 7, false, true}},
  };
  // Times are scaled first and raised to the axis minimum afterwards: 0.05 * 1000 = 50 becomes
  // 100, while 2.0 becomes 2000. The level is not scaled, only raised, so 0.5 becomes 3. Mode 1
  // shows the range and mode 0 the level, yet the hidden cursors get positions too.
  for (const auto& c : cases) {
    const auto got = anisotropy::PlaceBackgroundCursors(c.mode, c.c1, c.c2, c.bg, c.factor, c.xLower, c.yLower);
    EXPECT_DOUBLE_EQ(got.from, c.want.from) << c.mode << " " << c.c1;
    EXPECT_DOUBLE_EQ(got.to, c.want.to);
    EXPECT_DOUBLE_EQ(got.level, c.want.level);
    EXPECT_EQ(got.showRange, c.want.showRange);
    EXPECT_EQ(got.showLevel, c.want.showLevel);
  }
}

// Each result lists the first row of every page. From 500, 22 rows of 20 end at 940, and a 23rd
// would end at 960, past 950. Later pages start at 20 and hold 46 rows, so 100 rows break at 22
// and 68. No rows still gives one page, and each page takes at least one row, without which the
// plan could not advance.
TEST(AnisotropyPrint, PageStartsArePlannedForTheWholeJob) {
  struct Case {
    int rows, firstTop, followingTop, bottom, line;
    std::vector<int> want;
  } cases[] = {
      {0, 500, 20, 950, 20, {0}},      {1, 500, 20, 950, 20, {0}},
      {22, 500, 20, 950, 20, {0}},                                            // 22 rows end at 940
      {23, 500, 20, 950, 20, {0, 22}}, {100, 500, 20, 950, 20, {0, 22, 68}},  // 46 rows on each later page
      {2, 990, 20, 950, 20, {0, 1}},                                          // a page never stays empty
      {3, 0, 0, 1, 0, {0, 1, 2}},                                             // no line height: one pixel
  };
  for (const auto& c : cases)
    EXPECT_EQ(anisotropy::PrintPageStarts(c.rows, c.firstTop, c.followingTop, c.bottom, c.line), c.want)
        << c.rows << " " << c.firstTop;
}

}  // namespace

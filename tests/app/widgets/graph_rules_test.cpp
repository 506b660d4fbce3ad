// Tick steps, first ticks, label texts and range rules of the graph engine.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <stdexcept>
#include <vector>

#include <QPainter>

#include "app/widgets/graph2d.h"
#include "qt_env.h"

namespace {

// The order is max before min, as TickStep takes them, while TickCase below holds min before max.
// Swapping two numbers in a row still compiles.
struct StepCase {
  double max, min;
  bool log, reversed;
  unsigned ticks;
  double step;
};

TEST(GraphTicks, StepFollowsNearestPowerAndWantedCount) {
  // The rows without a derivation work the same way. For 0..0.7 the nearest power is 1, and the
  // multipliers 0.1, 0.2, 0.25, 0.5 and 1 give n = 7, 3.5, 2.8, 1.4 and 0.7; 3.5 is closest to 4,
  // so the step is 0.2. For -100..1100 the power is 1000 and n = 12, 6, 4.8, 2.4, 1.2, so 0.25
  // wins with 250.
  const StepCase cases[] = {
      {10, 0, false, false, 4, 2.5},  // n = 10, 5, 4, 2, 1: 0.25 hits 4
      {3, 0, false, false, 4, 1.0},   // n = 30, 15, 12, 6, 3
      {0.7, 0, false, false, 4, 0.2},
      {1e8, 0, false, false, 4, 2.5e7},
      {1100, -100, false, false, 4, 250},  // automatic 0..1000 with offset 0.1
      {5, 0, true, false, 4, 1.0},         // log axis: only 0.1 and 1
      {10, 0, false, false, 3, 2.5},       // 0.25 and 0.5 tie at distance 1: the earlier wins
      {10, 0, false, true, 4, -2.5},       // reversed axis: negative step
      {0.004, 0.001, false, false, 4, 0.001},
  };
  for (const auto& c : cases) {
    // A step is a power of ten times a multiplier, so the comparison allows a few units of
    // rounding in the last place.
    EXPECT_DOUBLE_EQ(CGraph2D::TickStep(c.max, c.min, c.log, c.reversed, c.ticks), c.step)
        << "range " << c.min << ".." << c.max << " log " << c.log << " count " << c.ticks;
  }
}

TEST(GraphTicks, StepOfAnEmptyRangeIsZero) {
  EXPECT_EQ(CGraph2D::TickStep(5, 5, false, false, 4), 0.0);
  // The zero step from the line above arrives here as the second argument. The list must come back
  // empty, because adding 0 would bring no tick nearer to the maximum.
  EXPECT_TRUE(CGraph2D::TickValues(5, 0, 5, 5).empty());
}

// The start and the signed step come first, then the limits. On a reversed axis the start equals
// max and the step is negative.
struct TickCase {
  double s, d, min, max;
  std::vector<double> ticks;
};

TEST(GraphTicks, FirstTickSkipsTheAxisStart) {
  // The first tick is the start divided by the step, cut toward zero, times the step; if that is
  // the start itself, the next one is taken. -100 / 250 = -0.4 gives 0, while 3.7 / 1 gives 3,
  // which differs from the start and is kept. The maximum is excluded, yet a reversed axis still
  // gets its tick on the minimum, as the 0 in the second row shows.
  const TickCase cases[] = {
      {0, 2.5, 0, 10, {2.5, 5, 7.5}},       // 0 on the start is skipped, 10 is not below the maximum
      {10, -2.5, 0, 10, {7.5, 5, 2.5, 0}},  // reversed: from the maximum downwards
      {-100, 250, -100, 1100, {0, 250, 500, 750, 1000}},
      {0, 1, 0, 5, {1, 2, 3, 4}},      // log axis 0..5: decades 10 to 10^4
      {3.7, 1, 3.7, 7, {3, 4, 5, 6}},  // truncation puts the first tick below the start
      {-3.7, 1, -3.7, 0.5, {-3, -2, -1, 0}},
      {2, 1, 2, 2.5, {}},  // the only tick would be 3, beyond the maximum
  };
  for (const auto& c : cases) {
    // This compares the doubles exactly, which works because the steps and ticks of the table are
    // binary fractions or whole numbers.
    EXPECT_EQ(CGraph2D::TickValues(c.s, c.d, c.min, c.max), c.ticks) << "start " << c.s << " step " << c.d;
  }
}

// An axis that starts just below 0 has its first tick at the origin, and
// the tick reads "0", never "-0", on either axis.
TEST(GraphTicks, ATickAtTheOriginReadsZero) {
  // The exact comparison also holds for the 0.001 row: 0.002 is twice 0.001, and doubling adds no
  // rounding error.
  const TickCase cases[] = {
      {-0.1, 2.5, -0.1, 10, {0, 2.5, 5, 7.5}},  // the quotient truncates to -0
      {-2.5, 2.5, -2.5, 10, {0, 2.5, 5, 7.5}},  // on the start: the next one, ceil(-0.5)
      {-0.0004, 0.001, -0.0004, 0.003, {0, 0.001, 0.002}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.s << " step " << c.d);
    const std::vector<double> ticks = CGraph2D::TickValues(c.s, c.d, c.min, c.max);
    ASSERT_EQ(ticks, c.ticks);
    // -0.0 == 0.0 is true, so the vector comparison above would accept a negative zero. The sign
    // bit has to be asked for separately.
    EXPECT_FALSE(std::signbit(ticks[0]));
    // Looking for a minus anywhere in the text is enough, because a zero in scientific form has
    // the exponent +0 and brings no minus of its own.
    EXPECT_EQ(CGraph2D::FormatXLabel(ticks[0], c.d, false).find('-'), std::string::npos);
    EXPECT_EQ(CGraph2D::FormatYLabel(ticks[0], c.d, false).find('-'), std::string::npos);
  }
}

TEST(GraphTicks, FarFromZeroWithAFineStepStaysBounded) {
  // s / d is far outside a 32-bit integer, and t + d == t near 1e18.
  const auto a = CGraph2D::TickValues(1e12, 1e-3, 1e12, 1e12 + 10);
  // The range of 10 holds about 10000 steps of 0.001, so the limit of 1000 below is a real cap and
  // not the natural count. The list must still not be empty.
  EXPECT_FALSE(a.empty());
  EXPECT_LE(a.size(), 1000u);
  // Doubles near 1e18 lie 128 apart, so adding 0.001 changes nothing and a loop that waits for the
  // maximum would not end. The test leaves open how many ticks come back, as long as the cap
  // holds.
  const auto b = CGraph2D::TickValues(1e18, 1e-3, 1e18, 2e18);
  EXPECT_LE(b.size(), 1000u);
}

// On a log axis the value is the exponent, not the number shown: 4 stands for 10^4. The step takes
// part in choosing between fixed and scientific notation.
struct LabelCase {
  double value, step;
  bool log;
  const char* text;
};

TEST(GraphLabels, XLabelFormats) {
  // The blank at the end of a fixed label belongs to the text, and scientific labels have none.
  // The decimals follow the step: 5 with step 2.5 reads "5.0 ". Log labels carry a two-digit
  // exponent, the scientific ones for small steps a one-digit exponent.
  const LabelCase cases[] = {
      {5, 2.5, false, "5.0 "},          {7.5, 2.5, false, "7.5 "},
      {2.5e7, 2.5e7, false, "2.5e+07"},  // log10(step) >= 6: %g
      {250, 250, false, "250 "},        {100, 100, false, "100 "},
      {0.5, 0.5, false, "0.5 "},        {0.2, 0.2, false, "0.20 "},
      {0.05, 0.05, false, "0.05 "},     {0.01, 0.01, false, "0.010 "},
      {0.002, 0.002, false, "0.002 "},  {0.0015, 0.0005, false, "1.5e-3"},  // scientific, w = -1
      {0.0004, 0.0002, false, "4e-4"},                                      // w = 2
      {0.003, 0.001, false, "3.0e-3"},                                      // step 0.001 itself is scientific
      {2.3, 1, true, "1.0e+02"},                                            // log: 10^floor(c)
      {-1, 1, true, "1.0e-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CGraph2D::FormatXLabel(c.value, c.step, c.log), c.text) << c.value << " step " << c.step;
  }
}

// The logarithm of a negative number is not a number, so the decade must come from the absolute
// value, with the sign put in front. Zero has no decade either and is written with exponent 0.
TEST(GraphLabels, ScientificXLabelOfNegativeTicksUsesTheMagnitude) {
  EXPECT_EQ(CGraph2D::FormatScientificX(-5, 0.001), "-5.000e+0");
  EXPECT_EQ(CGraph2D::FormatScientificX(5, 0.001), "5.000e+0");
  EXPECT_EQ(CGraph2D::FormatScientificX(-0.0015, 0.0005), "-1.5e-3");
  EXPECT_EQ(CGraph2D::FormatScientificX(0, 0.0005), "0.00000e+0");
}

TEST(GraphLabels, YLabelFormats) {
  // Y labels differ from x labels in ways that are easy to lose when code is shared. Step 0.001
  // stays fixed here but is scientific on x, and a log value is not floored: 2.5 gives 10^2.5 =
  // 316, so "3.16e+2".
  const LabelCase cases[] = {
      {400000, 200000, false, "4.00e+5"},
      {-400000, 200000, false, "-4.00e+5"},
      {2500000, 1e6, false, "2.50e+6"},
      {0, 200000, false, "0.0e+0"},
      {0.0004, 0.0002, false, "4.00e-4"},
      {0.00025, 0.00005, false, "2.50e-4"},
      {250, 250, false, "250 "},
      {99999, 100, false, "99999 "},
      {0.5, 0.1, false, "0.500 "},
      {0.003, 0.001, false, "0.003 "},
      {1, 1, true, "1.00e+1"},
      {4, 1, true, "1.00e+4"},
      {-1, 1, true, "1.00e-1"},
      {-4, 1, true, "1.00e-4"},  // the floor of a clamped log display
      {2.5, 1, true, "3.16e+2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CGraph2D::FormatYLabel(c.value, c.step, c.log), c.text) << c.value << " step " << c.step;
  }
}

TEST(GraphLabels, NumbersIgnoreTheProcessLocale) {
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // The pointer from setlocale may be overwritten by the next call, so the name is copied before
  // the locale changes.
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restoring.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale installed";
  // With a decimal comma, printf would write "7,5". These checks are EXPECT and not ASSERT, so
  // that a failure still reaches the line that restores the locale for the tests that follow.
  EXPECT_EQ(CGraph2D::FormatXLabel(7.5, 2.5, false), "7.5 ");
  EXPECT_EQ(CGraph2D::FormatYLabel(0.0004, 0.0002, false), "4.00e-4");
  setlocale(LC_NUMERIC, saved.c_str());
}

// ---------------------------------------------------------------- ranges

class GraphRanges : public ::testing::Test {
 protected:
  // Each test gets a fixture of its own, so ids, ranges and switches start fresh.
  CGraph2D g;
};

TEST_F(GraphRanges, NewGraphHasUnsetRanges) {
  // DBL_MIN is the smallest positive normal double, not the most negative one. It serves as the
  // marker for an unset maximum, as DBL_MAX does for an unset minimum, so code that reads these
  // fields must test for the markers before using them as numbers.
  EXPECT_EQ(g.m_dDataXMax, DBL_MIN);
  EXPECT_EQ(g.m_dDataXMin, DBL_MAX);
  EXPECT_EQ(g.GetAxisMax(2), DBL_MIN);
  EXPECT_EQ(g.GetAxisMin(2), DBL_MAX);
  EXPECT_EQ(g.IsAxisLog(5), 0);
}

TEST_F(GraphRanges, AutomaticYRangeAddsTheOffset) {
  CDoubleArray x{0, 1, 2}, y{0, 500, 1000};
  // The pair -1, -1 takes the whole array. The values span 1000, and a tenth of that is added on
  // each side, which gives -100 and 1100.
  g.AddData(&x, &y, -1, -1, 0);
  EXPECT_DOUBLE_EQ(g.GetAxisMax(1), 1100);
  EXPECT_DOUBLE_EQ(g.GetAxisMin(1), -100);
  EXPECT_DOUBLE_EQ(g.GetAxisMax(0), 2);  // x is not widened
  EXPECT_DOUBLE_EQ(g.GetAxisMin(0), 0);
}

TEST_F(GraphRanges, EqualValuesCountAsExtentOne) {
  CDoubleArray x{0, 1, 2}, y{3, 3, 3};
  g.AddData(&x, &y, -1, -1, 0);
  // The extent is 0 but counts as 1, so the offset is 0.1 on each side and the y scale does not
  // divide by zero.
  EXPECT_DOUBLE_EQ(g.GetAxisMax(1), 3.1);
  EXPECT_DOUBLE_EQ(g.GetAxisMin(1), 2.9);
  // Fixed limits take effect at the next query, without a recalculation. Equal ones are moved
  // apart by 0.5 each way, so 7 becomes 6.5..7.5.
  g.m_bAutoY = 0;
  g.m_dFixedYMax = g.m_dFixedYMin = 7;
  EXPECT_DOUBLE_EQ(g.GetAxisMax(1), 7.5);
  EXPECT_DOUBLE_EQ(g.GetAxisMin(1), 6.5);
  // Equal fixed x limits would make the x scale infinite: widened alike.
  g.m_bAutoX = 0;
  g.m_dFixedXMax = g.m_dFixedXMin = 4;
  EXPECT_DOUBLE_EQ(g.GetAxisMax(0), 4.5);
  EXPECT_DOUBLE_EQ(g.GetAxisMin(0), 3.5);
}

TEST_F(GraphRanges, AllNegativeDataGivesItsOwnRange) {
  CDoubleArray x{-5, -4, -3}, y{-9, -8, -7};
  g.AddData(&x, &y, -1, -1, 0);
  // The marker DBL_MIN is greater than any negative value, so a plain maximum would keep it. The
  // first value has to replace the marker for -3 to come out.
  EXPECT_EQ(g.m_dDataXMax, -3);
  EXPECT_EQ(g.m_dDataXMin, -5);
  EXPECT_EQ(g.m_dDataYMax, -7);
  EXPECT_EQ(g.m_dDataYMin, -9);
}

TEST_F(GraphRanges, IndexRangeLimitsTheYExtentNotTheX) {
  CDoubleArray x{0, 1, 2, 3, 4}, y{100, 1, 2, 3, -100};
  // The range 1..3 includes both ends: the 3 at index 3 counts, while 100 and -100 lie just
  // outside. The x extent still covers all five points.
  g.AddData(&x, &y, 1, 3, 0);
  EXPECT_EQ(g.m_dDataXMin, 0);
  EXPECT_EQ(g.m_dDataXMax, 4);
  EXPECT_EQ(g.m_dDataYMin, 1);
  EXPECT_EQ(g.m_dDataYMax, 3);
}

// A long series' extents are those of a walk through its values one by one,
// whatever it holds: NaN first or later, the unset markers, zeros of both
// signs, infinities.
TEST(GraphSeriesExtents, LongSeriesGiveTheExtentsOfAWalkOneByOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<double(int)> value;
  };
  // NaN compares false with everything, so a NaN that comes first replaces the marker and stays,
  // while a later one is passed over. Zeros of both signs compare equal, so the one met first is
  // kept. Any faster search in SetData has to reproduce both effects.
  const Case cases[] = {
      {"plain", [](int i) { return std::sin(i * 0.37) * 100 + i; }},
      {"NaN first", [&](int i) { return i == 0 ? nan : i * 0.5; }},
      {"NaN soon after the first", [&](int i) { return i == 5       ? nan
                                                       : i % 8 == 5 ? 1000.0 + i
                                                                    : 1.0 + i; }},
      {"NaN later", [&](int i) { return i == 77 ? nan : 50.0 - i; }},
      {"unset markers", [](int i) { return i % 9 == 0    ? DBL_MIN
                                           : i % 13 == 0 ? DBL_MAX
                                                         : -i * 2.0; }},
      {"zeros of both signs at the top", [](int i) { return i % 5 == 0 ? (i % 10 == 0 ? -0.0 : 0.0) : -1.0 - i; }},
      {"zeros of both signs at the bottom", [](int i) { return i % 7 == 3 ? (i % 2 ? 0.0 : -0.0) : 1.0 + i; }},
      {"infinities", [&](int i) { return i == 40   ? inf
                                         : i == 41 ? -inf
                                                   : i * 1.0; }},
      {"all -inf", [&](int) { return -inf; }},
  };
  for (const Case& c : cases) {
    // With 40 values the NaN at 77 and the infinities at 40 and 41 are not reached; the longer
    // series cover them. 97 is odd, so it leaves a remainder for code that works in blocks of two,
    // four or eight.
    for (int n : {40, 97, 1024}) {
      CDoubleArray x(n), y(n);
      // y is x mirrored, so a special value near the start of one lies near the end of the other.
      for (int i = 0; i < n; ++i) x[i] = y[n - 1 - i] = c.value(i);
      double xMax = DBL_MIN, xMin = DBL_MAX, yMax = DBL_MIN, yMin = DBL_MAX;
      for (int i = 0; i < n; ++i) {
        // A value equal to DBL_MIN is skipped for the maximum but can still become the minimum,
        // and DBL_MAX the other way round. An accepted value replaces the marker whatever its
        // size.
        if (x[i] != DBL_MIN && (xMax == DBL_MIN || x[i] > xMax)) xMax = x[i];
        if (x[i] != DBL_MAX && (xMin == DBL_MAX || x[i] < xMin)) xMin = x[i];
      }
      // The loop runs over 3..n-3 with both ends, the same range that SetData receives below.
      for (int i = 3; i < n - 2; ++i) {
        if (y[i] != DBL_MIN && (yMax == DBL_MIN || y[i] > yMax)) yMax = y[i];
        if (y[i] != DBL_MAX && (yMin == DBL_MAX || y[i] < yMin)) yMin = y[i];
      }
      CGraphData d;
      ASSERT_EQ(d.SetData(&x, &y, 3, n - 3), 1);
      // The bytes are compared because == calls two NaN different and zeros of opposite sign
      // equal, and both matter here.
      auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
      EXPECT_TRUE(same(d.m_dXMax, xMax)) << c.name << " n " << n << ": " << d.m_dXMax << " " << xMax;
      EXPECT_TRUE(same(d.m_dXMin, xMin)) << c.name << " n " << n << ": " << d.m_dXMin << " " << xMin;
      EXPECT_TRUE(same(d.m_dYMax, yMax)) << c.name << " n " << n << ": " << d.m_dYMax << " " << yMax;
      EXPECT_TRUE(same(d.m_dYMin, yMin)) << c.name << " n " << n << ": " << d.m_dYMin << " " << yMin;
    }
  }
}

TEST_F(GraphRanges, IdsAreLowestFreeAndReused) {
  CDoubleArray x{0, 1}, y{0, 1};
  EXPECT_EQ(g.AddData(&x, &y, -1, -1, 0), 0);
  EXPECT_EQ(g.AddData(&x, &y, -1, -1, 0), 1);
  EXPECT_EQ(g.AddData(&x, &y, -1, -1, 0), 2);
  g.RemoveData(0);
  EXPECT_EQ(g.AddData(&x, &y, -1, -1, 0), 0);
  // An unknown id is ignored by RemoveData, while UpdateData reports it by returning 0.
  g.RemoveData(42);  // nothing happens
  EXPECT_EQ(g.GetDataCount(), 3);
  EXPECT_EQ(g.UpdateData(42, &x, &y, -1, -1), 0);
}

// Ids freed in any order come back lowest first, and every id still finds
// its own series after the removals.
TEST_F(GraphRanges, FreedIdsComeBackLowestFirstAndFindTheirSeries) {
  CDoubleArray x{0, 1};
  std::vector<CDoubleArray> ys;
  // A series refers to its array by address, so the vector is filled completely before the first
  // AddData; a later push_back could move the arrays.
  for (int k = 0; k < 8; ++k) ys.push_back({double(k), double(k)});
  for (int k = 0; k < 6; ++k) EXPECT_EQ(g.AddData(&x, &ys[k], -1, -1, 0), k);
  // Ids 0..5 are in use and 4, 1 and 3 are freed out of order. The next additions must get 1, 3
  // and 4, and then 6, the first id not used before.
  for (int id : {4, 1, 3}) g.RemoveData(id);
  EXPECT_EQ(g.FindData(1), nullptr);
  for (int expected : {1, 3, 4, 6})
    EXPECT_EQ(g.AddData(&x, &ys[static_cast<size_t>(expected) % 8], -1, -1, 0), expected);
  for (int id = 0; id <= 6; ++id) {
    ASSERT_NE(g.FindData(id), nullptr) << id;
    // Comparing addresses shows both that the id leads to the right series and that the series
    // refers to the caller's array instead of a copy.
    EXPECT_EQ(g.FindData(id)->m_pY, &ys[static_cast<size_t>(id) % 8]) << id;
  }
  EXPECT_EQ(g.FindData(7), nullptr);
  EXPECT_EQ(g.FindData(-1), nullptr);
}

TEST_F(GraphRanges, ShortOrMissingArraysAddAnEmptySeries) {
  CDoubleArray x{0, 1, 2}, y{5, 6, 7}, one{1};
  g.AddData(&x, &y, -1, -1, 0);
  // One x value against three y values makes no usable series, yet an id is still given out. Code
  // that walks the series must expect a null m_pX.
  const int id = g.AddData(&one, &y, -1, -1, 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(g.FindData(id)->m_pX, nullptr);
  EXPECT_EQ(g.m_dDataYMax, 7);  // the empty series does not disturb the range
  EXPECT_EQ(g.AddData(nullptr, nullptr, -1, -1, 0), 2);
  EXPECT_EQ(g.m_dDataXMin, 0);
}

TEST_F(GraphRanges, HiddenSeriesDoesNotCountOnRecalc) {
  CDoubleArray x1{0, 1}, y1{0, 1}, x2{0, 50}, y2{0, 80};
  g.AddData(&x1, &y1, -1, -1, 0);
  const int id = g.AddData(&x2, &y2, -1, -1, 0);
  EXPECT_EQ(g.m_dDataXMax, 50);
  g.FindData(id)->m_bVisible = 0;
  EXPECT_EQ(g.m_dDataXMax, 50);  // hiding alone recomputes nothing
  // The argument -1 recalculates over all visible series. Changing m_bVisible must be followed by
  // this call, or the old range stays.
  g.RecalcRange(-1);
  EXPECT_EQ(g.m_dDataXMax, 1);
  EXPECT_EQ(g.m_dDataYMax, 1);
}

TEST_F(GraphRanges, RecalcOfOneSeriesCombinesPlainly) {
  CDoubleArray x{-5, -4}, y{-9, -8};
  const int id = g.AddData(&x, &y, -1, -1, 0);
  g.RecalcRange(-1);
  g.m_dDataXMax = DBL_MIN;  // as after ClearData's sentinels
  // With an id, the series is merged into the present range by plain maximum and minimum. The
  // greater of DBL_MIN and -4 is DBL_MIN, so the marker survives here, unlike in AddData.
  g.RecalcRange(id);
  EXPECT_EQ(g.m_dDataXMax, DBL_MIN);  // all values negative: the sentinel stays
  EXPECT_EQ(g.m_dDataXMin, -5);
  // An unknown id throws here, whereas RemoveData and UpdateData let it pass.
  EXPECT_THROW(g.RecalcRange(7), std::invalid_argument);
}

TEST_F(GraphRanges, UpdateRecomputesFromVisibleSeries) {
  CDoubleArray x1{0, 10}, y1{0, 10}, x2{0, 1}, y2{0, 2};
  const int id = g.AddData(&x1, &y1, -1, -1, 0);
  // The new values lie inside the old range, so merging would leave 10 as the maximum. UpdateData
  // has to start the range again, and does so without a call to RecalcRange.
  g.UpdateData(id, &x2, &y2, -1, -1);
  EXPECT_EQ(g.m_dDataXMax, 1);
  EXPECT_EQ(g.m_dDataYMax, 2);
}

// A graph whose owner gives every change through AddData or UpdateData
// combines the extents kept with its series; they must be what a rescan of
// the points finds, whatever was added, updated, hidden or removed.
TEST(GraphKeptRanges, KeptExtentsGiveTheRangesOfARescan) {
  // The arrays are declared outside the loop because the graphs hold their addresses and must not
  // outlive them.
  CDoubleArray x1{0, 1, 2, 3, 4}, y1{100, 1, 2, 3, -100}, x2{-5, -4, -3}, y2{-9, -8, -7};
  CDoubleArray x3{0, 50}, y3{0, 80}, one{1}, y4{7, 7, 7, 7, 7};
  struct Case {
    const char* name;
    std::function<void(CGraph2D&)> build;
  };
  const Case cases[] = {
      {"one series, sub-range", [&](CGraph2D& g) { g.AddData(&x1, &y1, 1, 3, 0); }},
      {"all negative",
       [&](CGraph2D& g) {
         g.AddData(&x2, &y2, -1, -1, 0);
         g.AddData(&x2, &y2, 0, 1, 1);
       }},
      {"hidden series",
       [&](CGraph2D& g) {
         g.AddData(&x1, &y1, -1, -1, 0);
         g.FindData(g.AddData(&x3, &y3, -1, -1, 0))->m_bVisible = 0;
       }},
      {"updated to other arrays",
       [&](CGraph2D& g) {
         const int id = g.AddData(&x3, &y3, -1, -1, 0);
         g.AddData(&x2, &y2, -1, -1, 0);
         g.UpdateData(id, &x1, &y4, 2, 4);
       }},
      {"shrunk below a line",
       [&](CGraph2D& g) {
         g.AddData(&x2, &y2, -1, -1, 0);
         g.UpdateData(g.AddData(&x3, &y3, -1, -1, 0), &one, &one, -1, -1);
       }},
      {"removed",
       [&](CGraph2D& g) {
         const int id = g.AddData(&x3, &y3, -1, -1, 0);
         g.AddData(&x1, &y1, 0, 2, 0);
         g.RemoveData(id);
       }},
      {"range past the array", [&](CGraph2D& g) { g.AddData(&x2, &y2, 0, 7, 0); }},
      {"no series", [](CGraph2D&) {}},
  };
  for (const Case& c : cases) {
    CGraph2D kept, scanned;
    // The switch is set before the first series is added, so that every change made by build
    // passes through the graph in this mode.
    kept.m_bKeepLayers = 1;
    c.build(kept);
    c.build(scanned);
    // Hiding a series by its field updates no range, so both graphs are recalculated before they
    // are compared. The test asks for agreement between them, not for particular numbers; without
    // series both keep the markers.
    kept.RecalcRange(-1);
    scanned.RecalcRange(-1);
    EXPECT_EQ(kept.m_dDataXMin, scanned.m_dDataXMin) << c.name;
    EXPECT_EQ(kept.m_dDataXMax, scanned.m_dDataXMax) << c.name;
    EXPECT_EQ(kept.m_dDataYMin, scanned.m_dDataYMin) << c.name;
    EXPECT_EQ(kept.m_dDataYMax, scanned.m_dDataYMax) << c.name;
  }
}

TEST_F(GraphRanges, ClearDataResetsSwitchesAndKeepsCursorsOnRequest) {
  CDoubleArray x{0, 1}, y{0, 1};
  g.AddData(&x, &y, -1, -1, 0);
  g.AddCursor(0);
  g.m_bAutoX = 0;
  g.m_bLogY = 1;
  g.m_bReverseX = 1;
  // The argument 1 keeps the cursors and 0 drops them too. Either way the series go, and the
  // automatic, log and reverse switches fall back to their defaults, so a caller must set them
  // after clearing.
  g.ClearData(1);
  EXPECT_EQ(g.GetDataCount(), 0);
  EXPECT_EQ(g.m_CursorList.size(), 1u);
  EXPECT_EQ(g.m_bAutoX, 1);
  EXPECT_EQ(g.m_bLogY, 0);
  EXPECT_EQ(g.m_bReverseX, 0);
  EXPECT_EQ(g.m_dDataXMax, DBL_MIN);
  g.ClearData(0);
  EXPECT_TRUE(g.m_CursorList.empty());
}

TEST_F(GraphRanges, CursorValueBeforeFirstDrawingIsStored) {
  CDoubleArray x{0, 10}, y{0, 10};
  g.AddData(&x, &y, -1, -1, 0);
  const int id = g.AddCursor(1);
  // The painter needs a device, and one pixel is enough. The image is declared first so that it
  // outlives the painter.
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter p(&scratch);
  CDC dc(p, DcKind::Screen);
  // The result 0 does not mean that the value was refused: it is stored, but the position stays -1
  // as nothing has been drawn yet. An unknown id gives 0 as well, so the return value cannot tell
  // the two apart.
  EXPECT_EQ(g.SetCursorValue(dc, id, 3.5), 0);
  EXPECT_EQ(g.GetCursorValue(id), 3.5);
  EXPECT_EQ(g.FindCursor(id)->m_nPos, -1);
  EXPECT_EQ(g.SetCursorValue(dc, 9, 1.0), 0);  // no such cursor
  EXPECT_EQ(g.GetCursorValue(9), DBL_MIN);
}

}  // namespace

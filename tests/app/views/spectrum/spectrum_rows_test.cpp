/*
 * Checks the functions behind the spectrum list directly, with no view or data manager.
 * ComputeRowValues reads the points picked out by two cursors, and MakeRowTexts turns the result
 * into one text per column. Other tests cover column widths, the table that ties curves to their
 * sources, removal of time windows, the text copied for a spreadsheet and the division of rows
 * into printed pages. Most use tables of cases with hand-worked results, including empty data and
 * indexes just out of range.
 */
#include "app/views/spectrum/SpectrumRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace spectrum;

namespace {

CSpectProfData Spectrum(const std::string& name, std::vector<double> x, std::vector<double> v) {
  CSpectProfData r;
  r.Name = name;
  // The size is read before x is moved from; afterwards it could no longer be relied on.
  r.PointCount = static_cast<int>(x.size());
  r.Wavelength = std::move(x);
  // The linear series must be copied before v is moved into Display, or it could end up empty.
  r.DisplayLinear = v;
  r.Display = std::move(v);
  return r;
}

std::array<int32_t, kColumnCount> AllShown() {
  std::array<int32_t, kColumnCount> a{};
  a.fill(1);
  // Column 11 stays hidden, so its text is expected to be empty even when the other columns are
  // shown.
  a[11] = 0;
  return a;
}

}  // namespace

TEST(SpectrumRowsTest, RowTextsOfTheColumns) {
  struct Case {
    const char* what;
    std::vector<double> x, v;
    double c1, c2;
    RowTexts expected;
  };
  // Columns 3 and 4 hold the cursor values, then 6 width, 7 peak position, 8 peak intensity and 9
  // integral. In the first case the half height of 500 is crossed at 415 and 425, so the width is
  // 10. In the second, 411 and 409 both snap to 410. In the third, the cursor columns cut 1234.9
  // to 1234 while the peak column shows 1235, and the integral is the plain sum -3.7 + 20 + 1234.9
  // = 1251.2.
  const std::vector<Case> cases{
      {"peak with both flanks: FWHM interpolated",
       {400, 410, 420, 430, 440},
       {0, 0, 1000, 0, 0},
       401,
       439,
       {"", "s", "-", "0", "0", "", "10", "420", "1000", "1000", "S", ""}},
      {"cursors on one point: the peak is that point, no width",
       {400, 410, 420},
       {10, 20, 30},
       411,
       409,
       {"", "s", "-", "20", "20", "", "  -  ", "410", "20", "20", "S", ""}},
      {"cursors beyond the axis take the end points; values truncated, not rounded",
       {400, 410, 420},
       {-3.7, 20, 1234.9},
       100,
       1000,
       {"", "s", "-", "-3", "1234", "", "  -  ", "420", "1235", "1251.2", "S", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSpectProfData r = Spectrum("s", c.x, c.v);
    RowValues v;
    ASSERT_TRUE(ComputeRowValues(r.Wavelength, r.DisplayLinear, r.PointCount, c.c1, c.c2, v));
    EXPECT_EQ(MakeRowTexts(r, v, AllShown()), c.expected);
  }
}

TEST(SpectrumRowsTest, StagePositionTypeAndHiddenColumns) {
  CSpectProfData r = Spectrum("a", {1, 2, 3}, {1, 5, 1});
  // The valid flag decides between the coordinates, written with three decimals, and the "-" seen
  // in the cases above.
  r.SpectCondition.StagePositionValid = 1;
  r.SpectCondition.StagePositionX = 1.5;
  r.SpectCondition.StagePositionY = -2;
  r.SpectCondition.SpectrumType = 0;
  RowValues v;
  ASSERT_TRUE(ComputeRowValues(r.Wavelength, r.DisplayLinear, r.PointCount, 1, 3, v));
  RowTexts t = MakeRowTexts(r, v, AllShown());
  EXPECT_EQ(t[2], "1.500, -2.000");
  EXPECT_EQ(t[10], "TR");
  // The remaining entries are zero-initialised, so just the check box and name columns are on.
  // Hidden columns give empty texts but keep their place, so column indexes do not shift.
  std::array<int32_t, kColumnCount> nameOnly{1, 1};
  t = MakeRowTexts(r, v, nameOnly);
  EXPECT_EQ(t, (RowTexts{"", "a", "", "", "", "", "", "", "", "", "", ""}));
}

TEST(SpectrumRowsTest, NoPointsGiveNoValues) {
  RowValues v;
  EXPECT_FALSE(ComputeRowValues({}, {}, 0, 1, 2, v));
  // The count says two points but there are no values. The array sizes must be checked too, or the
  // walk would read past the end.
  EXPECT_FALSE(ComputeRowValues({1, 2}, {}, 2, 1, 2, v));
  // The point count bounds the walk even when the arrays are longer.
  EXPECT_EQ(NearestPoint({400, 410, 420}, 2, 1000), 1);
  // No point is reported as -1, so a caller has to test the result before using it as an index.
  EXPECT_EQ(NearestPoint({}, 3, 1), -1);
}

TEST(SpectrumRowsTest, ColumnWidthsStretchOrKeepDefaults) {
  std::array<int, kColumnCount> defaults{32, 100, 100, 100, 100, 100, 100, 100, 100, 100, 50, 0};
  std::array<int32_t, kColumnCount> nameOnly{1, 1};
  // 132 wide of 1000 - 20 available: stretched by 980/132.
  auto w = LayoutColumnWidths(defaults, nameOnly, 1000, 20);
  // Multiplying before the integer division keeps the precision: 32 * 980 / 132 = 237 and 100 *
  // 980 / 132 = 742, together 979 of the 980 available.
  EXPECT_EQ(w[0], 32 * 980 / 132);
  EXPECT_EQ(w[1], 100 * 980 / 132);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[11], 0);
  // Narrower than the defaults: defaults, and the last column takes the scroll bar.
  std::array<int32_t, kColumnCount> all{};
  all.fill(1);
  all[11] = 0;
  // The shown columns need 32 + 9 * 100 + 50 = 982, but 500 - 20 leaves 480, so nothing is
  // stretched or shrunk.
  w = LayoutColumnWidths(defaults, all, 500, 20);
  EXPECT_EQ(w[1], 100);
  EXPECT_EQ(w[10], 50);
  EXPECT_EQ(w[11], 20);
}

TEST(SpectrumRowsTest, RemovingCurveEntriesLowersLaterIndexes) {
  // The first field is a window index and the second a profile index, with -1 where the entry is
  // of another kind. Removing an entry lowers later indexes of its own kind: without profile 0,
  // profiles 1 and 2 become 0 and 1 while the windows keep their numbers.
  std::vector<CurveEntry> t{{-1, -1, 0}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {-1, 1, -1}, {-1, 2, -1}};
  ASSERT_TRUE(RemoveCurveEntry(t, 3));  // profile 0
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[3].profile, 0);
  EXPECT_EQ(t[4].profile, 1);
  EXPECT_EQ(t[2].window, 1);
  ASSERT_TRUE(RemoveCurveEntry(t, 1));  // window 0
  EXPECT_EQ(t[1].window, 0);
  EXPECT_EQ(t[2].profile, 0);
  // Four entries are left, so 4 is one past the end.
  EXPECT_FALSE(RemoveCurveEntry(t, 4));
  EXPECT_FALSE(RemoveCurveEntry(t, -1));
}

TEST(SpectrumRowsTest, RemovingATimeWindow) {
  // Window k runs from boundary k to k + 1, and removing it drops boundary k + 1. The next window
  // then begins where the removed one did: without window 1, the boundaries 0, 100, 200, 300
  // become 0, 100, 300. Removing the last window shortens the range to 200.
  struct Case {
    int count, zeroBase, removed;
    std::vector<double> boundaries;  // after
    int zeroBaseAfter;
  };
  // Boundaries 0, 100, 200, 300 (three windows) before each case.
  const std::vector<Case> cases{
      {3, -1, 1, {0, 100, 300}, -1}, {3, -1, 2, {0, 100, 200}, -1},
      {3, -1, 0, {0, 200, 300}, -1}, {3, 1, 1, {0, 100, 300}, -1},  // the zero base itself goes
      {3, 2, 1, {0, 100, 300}, 1},                                  // a later zero base still names the same window
      {3, 2, 0, {0, 200, 300}, 1},   {3, 0, 2, {0, 100, 200}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "remove " << c.removed << " zero base " << c.zeroBase);
    CTimeSpectrumCond cond;
    cond.SpectruNum = c.count;
    cond.ZeroBaseID = c.zeroBase;
    cond.Boundary = {0, 100, 200, 300};
    ASSERT_TRUE(RemoveTimeWindow(cond, c.removed));
    EXPECT_EQ(cond.SpectruNum, c.count - 1);
    for (size_t b = 0; b < c.boundaries.size(); ++b) EXPECT_EQ(cond.Boundary[b], c.boundaries[b]) << b;
    // A zero base before the removed window keeps its number, one after it drops by 1, and the
    // removed window itself leaves -1.
    EXPECT_EQ(cond.ZeroBaseID, c.zeroBaseAfter);
  }
  CTimeSpectrumCond cond;
  cond.SpectruNum = 2;
  EXPECT_FALSE(RemoveTimeWindow(cond, 2));
  EXPECT_FALSE(RemoveTimeWindow(cond, -1));
}

TEST(SpectrumRowsTest, ZeroBaseFromAFileIsCheckedAgainstTheWindows) {
  struct Case {
    int count, zeroBase, usable;
  };
  // A zero base is usable from 0 up to the window count, and never beyond the ten windows there is
  // room for. A count of 12 therefore does not make index 10 valid.
  for (const Case& c : std::vector<Case>{{3, 2, 2}, {3, 3, -1}, {10, 10, -1}, {12, 10, -1}, {3, -5, -1}, {0, 0, -1}}) {
    CTimeSpectrumCond cond;
    cond.SpectruNum = c.count;
    cond.ZeroBaseID = c.zeroBase;
    EXPECT_EQ(CheckedZeroBase(cond), c.usable) << c.count << " " << c.zeroBase;
  }
}

TEST(SpectrumRowsTest, CopyTextWithoutAndWithStage) {
  // The header is a template: the cursor wavelengths replace the two formats, and the StagePos
  // column is taken out when no stage column is wanted.
  const std::string header = "\tStagePos\tCrusol1(%.3lfnm)\tCursol2(%.3lfnm)\tFWHM\tPeak Pos\tPeak Intensity\tIntegral";
  CSpectProfData a = Spectrum("A", {400, 410, 420}, {1, 3, 1});
  CSpectProfData b = Spectrum("B", {400, 410, 420, 430, 440}, {0, 1, 4, 1, 0});
  b.SpectCondition.StagePositionValid = 1;
  b.SpectCondition.StagePositionX = 1;
  b.SpectCondition.StagePositionY = 2;
  // For B the half height 2 is crossed at 413.33 and 426.67, which gives 13.3333. A ends at 420,
  // so the cursor at 440 reads its last point. In the point table A's cells are left empty after
  // its three points, so that B's stay in their own columns.
  const std::string plain = BuildCopyText({&a, &b}, 400, 440, false, header);
  EXPECT_EQ(plain,
            "\tCrusol1(400.000nm)\tCursol2(440.000nm)\tFWHM\tPeak Pos\tPeak Intensity\tIntegral\r\n"
            "A\t1\t1\t  -  \t410\t3\t5\tS\t\r\n"
            "B\t0\t0\t13.3333\t420\t4\t6\tS\t\r\n"
            "\r\n"
            "A\t\tB\t\t\r\n"
            "WL(nm)\tEmission\tWL(nm)\tEmission\t\r\n"
            "400.000000\t1.000000\t400.000000\t0.000000\t\r\n"
            "410.000000\t3.000000\t410.000000\t1.000000\t\r\n"
            "420.000000\t1.000000\t420.000000\t4.000000\t\r\n"
            "\t\t430.000000\t1.000000\t\r\n"
            "\t\t440.000000\t0.000000\t\r\n");
  const std::string staged = BuildCopyText({&a, &b}, 400, 440, true, header);
  // Compares up to the first blank line, which ends the row table. A has no valid stage position
  // and shows "-".
  EXPECT_EQ(staged.substr(0, staged.find("\r\n\r\n")),
            "\tStagePos\tCrusol1(400.000nm)\tCursol2(440.000nm)\tFWHM\tPeak Pos\tPeak Intensity\tIntegral\r\n"
            "A\t-\t1\t1\t  -  \t410\t3\t5\tS\t\r\n"
            "B\t1.000, 2.000\t0\t0\t13.3333\t420\t4\t6\tS\t");
}

TEST(SpectrumRowsTest, PageBoxesAndStartsUseThePrintedGeometry) {
  // A page of 800 x 1100 pixels: margins 80 at the sides and 22 above and
  // below; the graph 366 high on page 1; the list below it.
  const PageLayout layout = MakePageLayout(800, 1100);
  // The graph ends at 22 + 366 = 388 and the list begins one margin lower, at 388 + 22 = 410.
  EXPECT_EQ(layout.graph, (RectI{80, 22, 720, 388}));
  EXPECT_EQ(layout.firstList, (RectI{10, 410, 780, 1078}));
  EXPECT_EQ(layout.laterList, (RectI{10, 22, 780, 1078}));
  // L = 20 + 13 + 2 = 35. Page 1 rows from 410 + 100 + 87 = 597, later
  // pages from 22 + 187 = 209; the last line is 1045: 12 rows, then 23.
  PrintMetrics m{20, 2, 12, 8};
  ASSERT_EQ(PrintLineHeight(m), 35);
  const PageGeometry g = MakePageGeometry(layout, PrintLineHeight(m), 1100);
  // (1045 - 597) / 35 = 12.8 and (1045 - 209) / 35 = 23.9. Both are rounded down, since a row cut
  // off at the bottom does not count.
  EXPECT_EQ(g.RowsOnPage(1), 12);
  EXPECT_EQ(g.RowsOnPage(2), 23);
  struct Case {
    int rows;
    std::vector<int> starts;
  };
  // Counting without the title band (rows from the box top + 87) would
  // give 15 and 26 rows a page and only 3 pages for 60 rows: 2 rows lost.
  for (const Case& c :
       std::vector<Case>{{60, {0, 12, 35, 58}}, {58, {0, 12, 35}}, {12, {0}}, {13, {0, 12}}, {0, {0}}}) {
    SCOPED_TRACE(c.rows);
    // For 60 rows the pages start at 0, 12, 12 + 23 = 35 and 58, leaving two rows for the last. 58
    // rows fill three pages exactly and must not add an empty fourth, while no rows at all still
    // give one page.
    EXPECT_EQ(ComputePageStarts(c.rows, g), c.starts);
  }
  // Every row lands on exactly one page and every page fits.
  for (int rows : {1, 11, 12, 13, 35, 36, 60, 61}) {
    const auto starts = ComputePageStarts(rows, g);
    for (size_t p = 0; p < starts.size(); ++p) {
      const int end = p + 1 < starts.size() ? starts[p + 1] : rows;
      // Pages are numbered from 1 but the starts are indexed from 0. The bottom edge of a page's
      // last row may touch the last line but not pass it.
      EXPECT_LE(g.FirstRowY(static_cast<int>(p) + 1) + (end - starts[p]) * g.lineHeight, g.LastLine());
    }
  }
  // A page too small for one row still moves on.
  const PageGeometry tiny{0, 0, 35, 100};
  // Without at least one row a page, the next start would equal the current one and the count
  // would never be reached.
  EXPECT_EQ(ComputePageStarts(3, tiny), (std::vector<int>{0, 1, 2}));
}

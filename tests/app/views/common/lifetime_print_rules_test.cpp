/*
 * Checks the rules behind a printed lifetime report without a printer: where graphs and lists go
 * on a page, which texts describe the measurement, which decay is printed and how list rows break
 * over pages. Lengths derive from the page size, so the expected rectangles are built from its
 * margin and line step. The table geometry feeds the grid lines, the cells and finally the page
 * starts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/data/DataServices.h"
#include "app/views/common/LifetimePrintRules.h"

namespace {

using namespace lifeprint;

// An A4 page at 600 dpi, roughly.
const PageGeometry kPage{4800, 6800};

TEST(LifetimePrintRules, Geometry) {
  // For a height of 6800 the margin is a fiftieth, 136, the line step a hundredth, 68, and the
  // font height a seventieth cut to 97. The next line is one and a half steps down: 100 + 102 =
  // 202.
  EXPECT_EQ(kPage.Margin(), 136);
  EXPECT_EQ(kPage.LineStep(), 68);
  EXPECT_EQ(kPage.NextLine(100), 202);
  EXPECT_EQ(kPage.FontHeight(), 97);
  const PageGeometry odd{1000, 1030};  // L = 10 -> step 15
  EXPECT_EQ(odd.NextLine(0), 15);
}

TEST(LifetimePrintRules, FirstPagePlanByKind) {
  const int c = 136, l = 68;
  // The first list starts under the graphs. Print type 1 gives 2266 + 544 + 408 = 3218; type 0
  // gives 2266 + 544 = 2810 for kind 0 and 1700 + 544 = 2244 for kinds 1 to 3.
  struct Case {
    int printType, kind;
    Rect first;
    int mode;
  } cases[] = {
      {1, 7, {480, 6800 / 3 + 4 * c + 6 * l, 4320, 6800 - c}, 0},
      {0, 0, {10, 6800 / 3 + 4 * c, 4780, 6800 - c}, 1},
      {0, 1, {10, 1700 + 4 * c, 4780, 6800 - c}, 2},
      {0, 2, {10, 1700 + 4 * c, 4780, 6800 - c}, 3},
      {0, 3, {10, 1700 + 4 * c, 4780, 6800 - c}, 4},
  };
  for (const auto& k : cases) {
    const auto plan = PlanPages(kPage, k.printType, k.kind);
    ASSERT_TRUE(plan) << k.kind;
    EXPECT_EQ(plan->firstList, k.first) << k.kind;
    EXPECT_EQ(plan->graphMode, k.mode) << k.kind;
    // Later pages carry no graphs, so their list fills the height between the margins whatever the
    // kind.
    EXPECT_EQ(plan->laterList, (Rect{10, c, 4780, 6800 - c}));
  }
  // A kind or print type outside the table yields no plan, so the result must be tested before it
  // is read.
  EXPECT_FALSE(PlanPages(kPage, 0, 4));
  EXPECT_FALSE(PlanPages(kPage, 2, -1));
}

TEST(LifetimePrintRules, PageRects) {
  const auto life = LifetimePage(kPage);
  // The decay takes a quarter of the height, 1700, and the residual a twelfth, 566, with one
  // margin of 136 between them and another before the text lines.
  EXPECT_EQ(life.decay, (Rect{480, 136, 4320, 136 + 1700}));
  EXPECT_EQ(life.residual, (Rect{480, 1836 + 136, 4320, 1972 + 566}));
  EXPECT_EQ(life.linesTop, 2538 + 136);

  const auto one = ReportPage(kPage, 0);
  // The two graphs share the width around the middle, 2400, each staying 240 away from it.
  EXPECT_EQ(one.spectrum, (Rect{480, 136, 2400 - 240, 1836}));
  EXPECT_EQ(one.decay, (Rect{2640, 136, 4320, 1836}));
  EXPECT_EQ(one.excitationLine.top, 1700 + 272);
  ASSERT_TRUE(one.residual);
  EXPECT_EQ(*one.residual, (Rect{2640, 1972, 4320, 1972 + 1133}));
  EXPECT_EQ(one.list, (Rect{10, 3105 + 272, 4780, 6664}));

  // With 2 instead of 0 there is no residual, and the list moves up from 3377 to 2244 to use the
  // space.
  const auto many = ReportPage(kPage, 2);
  EXPECT_FALSE(many.residual);
  EXPECT_EQ(many.list.top, 1700 + 544);
}

TEST(LifetimePrintRules, OneTimeRangeLookup) {
  // For the TDC board a stored name wins over the list of names; without one the index picks from
  // that list. An index outside the known names, -1 included, reads Unknown.
  struct Case {
    TimeRangeQuery q;
    const char* want;
  } cases[] = {
      {{BOARD_KIND_TCC900, 0, 4, "", {}}, "2.5 ns"},
      {{BOARD_KIND_TCC900, 13, 4, "", {}}, "50 us"},
      {{BOARD_KIND_TCC900, 14, 4, "", {}}, "Unknown"},
      // The photon-counting board has its own names, not the card's.
      {{BOARD_KIND_PARVEL, 0, 4, "", {}}, "25.55 us"},
      {{BOARD_KIND_PARVEL, 2, 7, "", {}}, "1.02 ms"},
      {{BOARD_KIND_PARVEL, 9, 7, "", {}}, "Unknown"},
      {{BOARD_KIND_TDC, 1, 4, "stored", {"a", "b"}}, "stored"},
      {{BOARD_KIND_TDC, 1, 4, "", {"a", "b"}}, "b"},
      {{BOARD_KIND_TDC, 2, 4, "", {"a", "b"}}, "Unknown"},
      {{BOARD_KIND_TDC, -1, 4, "", {"a"}}, "Unknown"},
  };
  for (const auto& k : cases) EXPECT_EQ(TimeRangeName(k.q), k.want) << k.q.boardKind << "/" << k.q.timeRangeIndex;
}

TEST(LifetimePrintRules, StopConditionLines) {
  // The number is printed rounded, 2.6 as 3, and only for conditions that need it; Manual, Single
  // Shot and Number of Cycle drop it. For TDC with a fourth value of 2, the third value decides
  // between Number of Cycle and Manual. Combinations without a text give an empty line.
  struct Case {
    StopQuery q;
    const char* want;
  } cases[] = {
      {{BOARD_KIND_TCC900, 0, 0, 0, 10000}, "Stop Condtion : Peak Count 10000"},
      {{BOARD_KIND_TCC900, 1, 0, 2, 5}, "Stop Condtion : Manual"},
      {{BOARD_KIND_TCC900, 0, 0, 3, 2.6}, "Stop Condtion : Ext 3"},
      {{BOARD_KIND_TCC900, 2, 0, 0, 1}, ""},
      {{BOARD_KIND_PARVEL, 1, 0, 4, 9}, "Stop Condtion : Single Shot"},
      {{BOARD_KIND_PARVEL, 1, 0, 5, 9}, "Stop Condtion : Cursor1 9"},
      {{BOARD_KIND_PARVEL, 0, 0, 0, 9}, ""},
      {{BOARD_KIND_TDC, 2, 1, 2, 9}, "Stop Condtion : Number of Cycle"},
      {{BOARD_KIND_TDC, 2, 0, 2, 9}, "Stop Condtion : Manual"},
      {{BOARD_KIND_TDC, 2, 2, 3, 7}, "Stop Condtion : Cursor 7"},
      {{BOARD_KIND_TDC, 2, 0, 4, 7}, ""},
      {{BOARD_KIND_TDC, 2, 0, -1, 7}, ""},
  };
  for (const auto& k : cases) EXPECT_EQ(StopConditionLine(k.q), k.want) << k.q.boardKind << "/" << k.q.stopIndex;
}

TEST(LifetimePrintRules, ReportPrintsTheChosenDecay) {
  const int a = 0, b = 1, c = 2, d = 3;
  // b and d are fitted; the dialog lists them as 0 and 1.
  const std::vector<const int*> all{&a, &b, &c, &d};
  const std::vector<const int*> fitted{&b, &d};
  // The choice counts fitted decays only, so it has to be translated: choice 1 is d, which stands
  // at index 3 of the full list.
  EXPECT_EQ(ProfileIndexOfChoice(all, fitted, 0), 1);
  EXPECT_EQ(ProfileIndexOfChoice(all, fitted, 1), 3);
  EXPECT_EQ(ProfileIndexOfChoice(all, fitted, 2), -1);
  EXPECT_EQ(ProfileIndexOfChoice(all, fitted, -1), -1);
  // A decay that is no longer in the full list also gives -1, not a neighbouring index.
  const int gone = 9;
  EXPECT_EQ(ProfileIndexOfChoice(all, std::vector<const int*>{&gone}, 0), -1);
}

// The list's table under its title, its rows to 95 % of the page or, on a
// report page, to the middle of the list area; a page always takes a row.
TEST(LifetimePrintRules, ListTablesAndPageStarts) {
  const ListTable life = ListTableOf({10, 1000, 4780, 6664}, 6800, 40, false);
  EXPECT_EQ(life.top, 1100);
  EXPECT_EQ(life.rowsTop, 1200);
  EXPECT_EQ(life.bottom, 6460);
  // Rows start two and a half line heights below the table's top, cut to whole units: 100 for a
  // line of 40, 102 for 41. The report's bottom is half of the area's 5664, added to 1000.
  const ListTable report = ListTableOf({10, 1000, 4780, 6664}, 6800, 41, true);
  EXPECT_EQ(report.rowsTop, 1100 + 102);
  EXPECT_EQ(report.bottom, 1000 + 2832);
  const ListLine line = ListLineOf(30, 2, 40, 18);
  EXPECT_EQ(line.height, 30 + 20 + 2);
  EXPECT_EQ(line.insetX, 29);
  EXPECT_EQ(line.insetY, 30);

  // Three rows: lines 1, 2.5, 3.5, 4.5 and 5.5 line heights under the table's top.
  const ListGrid grid = ListGridOf({10, 1000, 4790, 6664}, life, 40, 4, 3);
  EXPECT_EQ(grid.across, (std::vector<int>{1140, 1200, 1240, 1280, 1320}));
  // Four columns split the width of 4780 evenly, 1195 each, with both outer edges included.
  EXPECT_EQ(grid.columns, (std::vector<int>{10, 1205, 2400, 3595, 4790}));
  EXPECT_EQ(grid.top, 1140);
  EXPECT_EQ(grid.bottom, 1320);
  // Without rows the two lines around the header remain.
  EXPECT_EQ(ListGridOf({10, 1000, 4790, 6664}, life, 40, 4, 0).across, (std::vector<int>{1140, 1200}));
  // Cells of equal width, inside their column edges.
  EXPECT_EQ(ListCell({10, 1000, 4790, 6664}, line, 4, 0, 1200), (Rect{39, 1200, 1175, 1252}));
  // Column 3 begins at 3595, so its cell runs from 3595 + 29 to 30 short of the edge at 4790, and
  // is one line height of 52 tall.
  EXPECT_EQ(ListCell({10, 1000, 4790, 6664}, line, 4, 3, 1200), (Rect{3624, 1200, 4760, 1252}));

  const ListTable first{0, 100, 500}, later{0, 20, 1020};  // 4 rows, then 10 a page
  // A page that is exactly full opens no further one: 14 rows fill 4 + 10, and the 15th starts
  // page three. An empty list still gets one page.
  struct Case {
    int rows;
    std::vector<int> starts;
  } cases[] = {{0, {0}}, {4, {0}}, {5, {0, 4}}, {14, {0, 4}}, {15, {0, 4, 14}}, {60, {0, 4, 14, 24, 34, 44, 54}}};
  for (const auto& k : cases) EXPECT_EQ(ListPageStarts(k.rows, 100, first, later), k.starts) << k.rows;
  // No room at all still moves on by one row a page.
  EXPECT_EQ(ListPageStarts(3, 100, {0, 100, 50}, {0, 100, 50}), (std::vector<int>{0, 1, 2}));
}

}  // namespace

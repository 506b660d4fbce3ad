// Page geometry and page-content rules of the lifetime print and report,
// free of Qt so that the tables of cases stay plain.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/views/common/ListPrintRules.h"

namespace lifeprint {

using Rect = viewprint::Rect;

// W and H are the printable width and height in device units.
struct PageGeometry {
  int width = 0;
  int height = 0;
  int Margin() const { return height / 50; }
  int LineStep() const { return height / 100; }
  // Text lines follow each other 1.5 line steps apart, in whole units.
  int NextLine(int y) const { return y + static_cast<int>(1.5 * LineStep()); }
  int FontHeight() const { return height / 70; }
};

struct FirstPagePlan {
  Rect firstList;  // list area of page 1
  Rect laterList;  // list area of the later pages
  int graphMode = 0;
};
// printType 1 is the lifetime print; any other value is a report of
// reportKind 0..3. An unknown report kind gives no plan.
std::optional<FirstPagePlan> PlanPages(const PageGeometry& g, int printType, int reportKind);

// Page 1 of the lifetime print: decay graph, residual graph below it, and
// the top of the condition lines.
struct LifetimePageRects {
  Rect decay;
  Rect residual;
  int linesTop = 0;
};
LifetimePageRects LifetimePage(const PageGeometry& g);

// Page 1 of a report: the spectrum block, the decay graph, the excitation
// line, the residual graph (kind 0 only) and the list.
struct ReportPageRects {
  Rect spectrum;
  Rect decay;
  Rect excitationLine;
  std::optional<Rect> residual;
  Rect list;
};
ReportPageRects ReportPage(const PageGeometry& g, int reportKind);

// The one time-range name lookup of printed pages, the report dialog and
// the result list: card by its own table, the photon-counting board by
// its channel mode, the TDC module by its stored name or else the
// current board's list. Indexes out of reach give "Unknown".
struct TimeRangeQuery {
  int boardKind = 0;
  int timeRangeIndex = 0;
  int parvelChannelMode = 4;
  std::string tdcName;
  std::vector<std::string> currentBoardList;
};
std::string TimeRangeName(const TimeRangeQuery& q);

// Stop-condition text "Stop Condtion : %s %.0lf" or "Stop Condtion : %s";
// empty when the board and configuration pair has no name list or the
// index is outside it.
struct StopQuery {
  int boardKind = 0;
  int boardConfig = 0;
  int tdcMeasureMode = 0;
  int stopIndex = 0;
  double stopValue = 0.0;
};
std::string StopConditionLine(const StopQuery& q);
// The same name for the report dialog: "%s (%.0lf)", or the name alone.
std::string StopConditionText(const StopQuery& q);

// Report kind 0 prints the decay the user chose: the dialog's index runs
// over the candidates (the fitted decays), so it is mapped back to the
// whole list by identity. -1 when it does not reach a candidate.
template <class T>
int ProfileIndexOfChoice(const std::vector<const T*>& all, const std::vector<const T*>& candidates, int chosen) {
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= candidates.size()) return -1;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == candidates[static_cast<std::size_t>(chosen)]) return static_cast<int>(i);
  return -1;
}

// The printed result list of one page in its list area: the list's title
// above, then a table whose header line lies at top + L and whose rows
// start at top + 5L/2, one line height L each, and end by bottom (95 % of
// the page height, or the middle of the area on a report page, whose lower
// half holds the spectrum list).
using viewprint::ListTable;
inline constexpr int kListTitleHeight = viewprint::kTitleBand;  // device units above the table
ListTable ListTableOf(const Rect& area, int pageHeight, int lineHeight, bool report);
using viewprint::ListLine;
using viewprint::ListLineOf;
// The printed columns are equally wide over the area: the cell of column
// k on the line at y, inside its column by the line's insets.
Rect ListCell(const Rect& area, const ListLine& line, int columns, int k, int y);
// The column edges of columns equally wide columns, the last at the area's right.
std::vector<int> ListColumnEdges(const Rect& area, int columns);
// The grid of a page with rows printed rows (see viewprint::ListGridOf).
using viewprint::ListGrid;
ListGrid ListGridOf(const Rect& area, const ListTable& t, int lineHeight, int columns, int rows);
// The first row of every page: each page takes the rows that end by its
// table's bottom, at least one so that a page always advances; one page for
// an empty list. The count and the pages use the same tables, so no row is
// left out of the count.
std::vector<int> ListPageStarts(int rowCount, int lineHeight, const ListTable& first, const ListTable& later);

}  // namespace lifeprint

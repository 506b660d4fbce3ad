// Page geometry and page-content rules of the lifetime print and report,
// free of Qt so that the tables of cases stay plain.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lifeprint {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Rect&) const = default;
};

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

// Printer pixel offset of a fit-range cursor; none when the axis has no
// span, so single-point data never divides by zero.
std::optional<int> CursorPixel(double value, double axisEnd, double axisSpan, int rectWidth);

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

// Rows a list area holds for a row height; at least 1 so a page always
// advances.
int RowsPerPage(const Rect& area, int rowHeight);
// Pages needed for rowCount rows: page 1 has firstRows, later ones laterRows.
int PageCount(int rowCount, int firstRows, int laterRows);

}  // namespace lifeprint

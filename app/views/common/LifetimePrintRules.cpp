/*
 * Computes where things go on a printed page and which texts name a time range or a stop
 * condition. Nothing is drawn here: the functions turn sizes and queries into rectangles, row
 * positions and strings. The list functions chain, with ListTableOf placing the rows and ListCell,
 * ListGridOf and ListPageStarts working from that table.
 */
#include "app/views/common/LifetimePrintRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataServices.h"
#include "app/data/ProfileData.h"

namespace lifeprint {

// printType 1 is settled first and ignores reportKind. Any other type goes by kind, and a kind
// outside 0 to 3 gives no plan, so the caller must check the result.
std::optional<FirstPagePlan> PlanPages(const PageGeometry& g, int printType, int reportKind) {
  const int w = g.width;
  const int h = g.height;
  const int c = g.Margin();
  const int l = g.LineStep();
  FirstPagePlan plan;
  plan.laterList = {10, c, w - 20, h - c};
  if (printType == 1) {
    plan.firstList = {w / 10, h / 3 + 4 * c + 6 * l, w - w / 10, h - c};
    plan.graphMode = 0;
    return plan;
  }
  if (reportKind == 0) {
    plan.firstList = {10, h / 3 + 4 * c, w - 20, h - c};
    plan.graphMode = 1;
    return plan;
  }
  if (reportKind >= 1 && reportKind <= 3) {
    plan.firstList = {10, h / 4 + 4 * c, w - 20, h - c};
    // Kinds 1, 2 and 3 give graph modes 2, 3 and 4, since 0 and 1 are taken by the cases above.
    plan.graphMode = reportKind + 1;
    return plan;
  }
  return std::nullopt;
}

// Stacks downwards, each part starting one margin below the last. On a page 2400 high the decay is
// 600 tall and the residual 200.
LifetimePageRects LifetimePage(const PageGeometry& g) {
  const int w = g.width;
  const int h = g.height;
  const int c = g.Margin();
  LifetimePageRects r;
  r.decay = {w / 10, c, w - w / 10, c + h / 4};
  r.residual = {w / 10, r.decay.bottom + c, w - w / 10, r.decay.bottom + c + h / 12};
  r.linesTop = r.residual.bottom + c;
  return r;
}

ReportPageRects ReportPage(const PageGeometry& g, int reportKind) {
  const int w = g.width;
  const int h = g.height;
  const int c = g.Margin();
  ReportPageRects r;
  // The two graphs share the width with a gap of a tenth: at width 1000 they span 100 to 450 and
  // 550 to 900.
  r.spectrum = {w / 10, c, w / 2 - w / 20, c + h / 4};
  r.decay = {w / 2 + w / 20, c, w - w / 10, c + h / 4};
  const int lineTop = h / 4 + 2 * c;
  r.excitationLine = {w / 10, lineTop, w / 2 - w / 20, lineTop + g.LineStep()};
  if (reportKind == 0) {
    r.residual = Rect{w / 2 + w / 20, lineTop, w - w / 10, lineTop + h / 6};
    r.list = {10, r.residual->bottom + 2 * c, w - 20, h - c};
  } else {
    // The same rectangle as firstList in PlanPages for kinds 1 to 3; keep the two in step.
    r.list = {10, h / 4 + 4 * c, w - 20, h - c};
  }
  return r;
}

std::string TimeRangeName(const TimeRangeQuery& q) {
  const char* name = nullptr;
  const boards::BoardDescription& d = boards::DescriptionOf(q.boardKind);
  switch (d.rangeNames) {
    case boards::RangeNameSource::kFixedList:
    case boards::RangeNameSource::kChannelModeList:
      name = d.RangeNameAt(q.parvelChannelMode, q.timeRangeIndex);
      break;
    case boards::RangeNameSource::kStoredOrBoard:
      // A stored name wins over the board's current list, which is consulted only when the record
      // has none.
      if (!q.tdcName.empty()) return q.tdcName;
      if (q.timeRangeIndex >= 0 && static_cast<std::size_t>(q.timeRangeIndex) < q.currentBoardList.size())
        return q.currentBoardList[static_cast<std::size_t>(q.timeRangeIndex)];
      break;
    case boards::RangeNameSource::kNone:
      break;
  }
  return name != nullptr ? name : kUnknownName;
}

namespace {

struct NameList {
  std::vector<const char*> names;
  std::vector<int> noValue;
};

// Gives no list when the board has neither measure modes nor a match for its configuration, or
// when the mode has no stop table. noValue holds the rows whose name stands without a number.
std::optional<NameList> StopNames(const StopQuery& q) {
  const boards::BoardDescription& d = boards::DescriptionOf(q.boardKind);
  if (!d.hasMeasureModes && !d.MeasuresIn(q.boardConfig)) return std::nullopt;
  const boards::StopTable* t = d.StopsOf(q.tdcMeasureMode);
  if (t == nullptr) return std::nullopt;
  NameList list;
  for (int i = 0; i < t->count; ++i) {
    const boards::StopRow& row = t->rows[i];
    list.names.push_back(row.name);
    if (row.nameAlone) list.noValue.push_back(i);
  }
  return list;
}

}  // namespace

namespace {

std::string StopText(const StopQuery& q, bool report) {
  const auto list = StopNames(q);
  // An unknown board, mode or index gives an empty text rather than a wrong name.
  if (!list || q.stopIndex < 0 || static_cast<std::size_t>(q.stopIndex) >= list->names.size()) return {};
  const char* name = list->names[static_cast<std::size_t>(q.stopIndex)];
  bool withValue = true;
  for (int i : list->noValue)
    if (i == q.stopIndex) withValue = false;
  char buf[128];
  if (report && withValue)
    std::snprintf(buf, sizeof buf, "%s (%.0lf)", name, q.stopValue);
  else if (report)
    std::snprintf(buf, sizeof buf, "%s", name);
  else if (withValue)
    std::snprintf(buf, sizeof buf, "Stop Condtion : %s %.0lf", name, q.stopValue);
  else
    std::snprintf(buf, sizeof buf, "Stop Condtion : %s", name);
  return buf;
}

}  // namespace

std::string StopConditionLine(const StopQuery& q) { return StopText(q, false); }

std::string StopConditionText(const StopQuery& q) { return StopText(q, true); }

ListTable ListTableOf(const Rect& area, int pageHeight, int lineHeight, bool report) {
  // A report list ends halfway down its area, others at 95 % of the page: an area from 1000 to
  // 3000 ends at 2000, a page 3000 high at 2850.
  const int bottom = report ? area.top + (area.bottom - area.top) / 2 : static_cast<int>(pageHeight * 0.95);
  return viewprint::ListTableAt(area.top + kListTitleHeight, lineHeight, bottom);
}

Rect ListCell(const Rect& area, const ListLine& line, int columns, int k, int y) {
  // At least one column is assumed, which avoids a division by zero.
  const int w = (area.right - area.left) / std::max(columns, 1);
  return viewprint::ListCell(area.left + k * w, area.left + (k + 1) * w, line, y);
}

std::vector<int> ListColumnEdges(const Rect& area, int columns) {
  const int n = std::max(columns, 1), w = (area.right - area.left) / n;
  std::vector<int> edges;
  for (int k = 0; k < n; ++k) edges.push_back(area.left + k * w);
  // The true right edge closes the row and takes up the rounding: width 1000 in three columns
  // gives 0, 333, 666 and 1000.
  edges.push_back(area.right);
  return edges;
}

ListGrid ListGridOf(const Rect& area, const ListTable& t, int lineHeight, int columns, int rows) {
  return viewprint::ListGridOf(t, lineHeight, ListColumnEdges(area, columns), rows);
}

std::vector<int> ListPageStarts(int rowCount, int lineHeight, const ListTable& first, const ListTable& later) {
  // The first page is counted separately because its table may hold fewer rows than the later
  // ones.
  return viewprint::PageStarts(rowCount, viewprint::RowsThatFit(first, lineHeight),
                               viewprint::RowsThatFit(later, lineHeight));
}

}  // namespace lifeprint

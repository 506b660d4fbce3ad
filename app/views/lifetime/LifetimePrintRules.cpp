/*
 * Turns page size, board settings and row counts into rectangles, texts and page counts, without
 * drawing. PlanPages picks the list areas and graph mode for a request, while LifetimePage and
 * ReportPage lay out page 1 from the same margin. The name lookups choose a list by board first
 * and index it second, and fall back to an empty text or kUnknownName when nothing fits. No state
 * is kept between calls, so their order is free.
 */
#include "app/views/lifetime/LifetimePrintRules.h"

#include <cmath>
#include <cstdio>

#include "app/data/DataServices.h"
#include "app/data/ProfileData.h"

namespace lifeprint {

std::optional<FirstPagePlan> PlanPages(const PageGeometry& g, int printType, int reportKind) {
  const int w = g.width;
  const int h = g.height;
  const int c = g.Margin();
  const int l = g.LineStep();
  FirstPagePlan plan;
  plan.laterList = {10, c, w - 20, h - c};
  if (printType == 1) {
    // The top leaves room for graphs and condition lines: at height 1000 the margin is 20 and the
    // line step 10, so the list starts at 333 + 80 + 60 = 473 and ends at 980.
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
    plan.graphMode = reportKind + 1;
    return plan;
  }
  return std::nullopt;
}

LifetimePageRects LifetimePage(const PageGeometry& g) {
  const int w = g.width;
  const int h = g.height;
  const int c = g.Margin();
  LifetimePageRects r;
  r.decay = {w / 10, c, w - w / 10, c + h / 4};
  // Each block hangs one margin below the previous one, so changing a height moves all that
  // follows. At height 1000 the decay spans 20 to 270, the residual 290 to 373, and the text
  // starts at 393.
  r.residual = {w / 10, r.decay.bottom + c, w - w / 10, r.decay.bottom + c + h / 12};
  r.linesTop = r.residual.bottom + c;
  return r;
}

ReportPageRects ReportPage(const PageGeometry& g, int reportKind) {
  const int w = g.width;
  const int h = g.height;
  const int c = g.Margin();
  ReportPageRects r;
  r.spectrum = {w / 10, c, w / 2 - w / 20, c + h / 4};
  r.decay = {w / 2 + w / 20, c, w - w / 10, c + h / 4};
  const int lineTop = h / 4 + 2 * c;
  r.excitationLine = {w / 10, lineTop, w / 2 - w / 20, lineTop + g.LineStep()};
  if (reportKind == 0) {
    // The residual shares its top with the excitation line but sits in the right column. At height
    // 1000 it spans 290 to 456 and pushes the list down to 496; without it the list starts at 330.
    r.residual = Rect{w / 2 + w / 20, lineTop, w - w / 10, lineTop + h / 6};
    r.list = {10, r.residual->bottom + 2 * c, w - 20, h - c};
  } else {
    r.list = {10, h / 4 + 4 * c, w - 20, h - c};
  }
  return r;
}

std::optional<int> CursorPixel(double value, double axisEnd, double axisSpan, int rectWidth) {
  // Written as a negated comparison so that a NaN span is refused along with zero.
  if (!(std::abs(axisSpan) > 0.0) || !std::isfinite(axisSpan) || !std::isfinite(value)) return std::nullopt;
  const double px = std::abs(value - axisEnd) * (rectWidth - 80) / std::abs(axisSpan);
  // An infinite axisEnd is caught here, and the bound keeps the cast within int. Value 25 with end
  // 100, span 100 and width 1080 gives 75 * 1000 / 100 = 750.
  if (!std::isfinite(px) || px > 1e9) return std::nullopt;
  return static_cast<int>(px);
}

std::string TimeRangeName(const TimeRangeQuery& q) {
  const char* name = nullptr;
  switch (q.boardKind) {
    case BOARD_KIND_TCC900:
      name = CardTimeRangeName(q.timeRangeIndex);
      break;
    case BOARD_KIND_PARVEL:
      name = ParvelTimeRangeName(q.parvelChannelMode, q.timeRangeIndex);
      break;
    case BOARD_KIND_TDC:
      if (!q.tdcName.empty()) return q.tdcName;
      if (q.timeRangeIndex >= 0 && static_cast<std::size_t>(q.timeRangeIndex) < q.currentBoardList.size())
        return q.currentBoardList[static_cast<std::size_t>(q.timeRangeIndex)];
      break;
    default:
      break;
  }
  return name != nullptr ? name : kUnknownName;
}

namespace {

struct NameList {
  std::vector<const char*> names;
  std::vector<int> noValue;
};

std::optional<NameList> StopNames(const StopQuery& q) {
  // Configuration 2 of this board matches no branch and so has no names. The second list holds the
  // indexes printed without a number.
  if (q.boardKind == BOARD_KIND_TCC900 && q.boardConfig != 2)
    return NameList{{"Peak Count", "Time", "Manual", "Ext"}, {2}};
  if (q.boardKind == BOARD_KIND_PARVEL && q.boardConfig == 1)
    return NameList{{"Peak Count", "Time", "Number of Cycle", "Manual", "Single Shot", "Cursor1"}, {3, 4}};
  if (q.boardKind == BOARD_KIND_TDC) {
    if (q.tdcMeasureMode == 1) return NameList{{"Peak", "Time", "Number of Cycle", "Manual", "Cursor"}, {2, 3}};
    if (q.tdcMeasureMode == 0 || q.tdcMeasureMode == 2) return NameList{{"Peak", "Time", "Manual", "Cursor"}, {2}};
  }
  return std::nullopt;
}

}  // namespace

namespace {

std::string StopText(const StopQuery& q, bool report) {
  const auto list = StopNames(q);
  // The index is checked against the chosen list, since the lists differ in length: 4 fits
  // "Cursor" in one TDC mode and is outside the other.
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

int RowsPerPage(const Rect& area, int rowHeight) {
  if (rowHeight <= 0) return 1;
  const int rows = (area.bottom - area.top) / rowHeight;
  return rows > 0 ? rows : 1;
}

int PageCount(int rowCount, int firstRows, int laterRows) {
  if (firstRows < 1) firstRows = 1;
  if (laterRows < 1) laterRows = 1;
  if (rowCount <= firstRows) return 1;
  // The division rounds up: 50 rows with 20 on page 1 and 25 on later ones leave 30, so (30 + 24)
  // / 25 = 2 and the result is 3.
  const int rest = rowCount - firstRows;
  return 1 + (rest + laterRows - 1) / laterRows;
}

}  // namespace lifeprint

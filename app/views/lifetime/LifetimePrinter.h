// Draws the lifetime print and the reports onto a paged device (a PDF
// writer or a printer) by the page rules of LifetimePrintRules.
#pragma once

#include <QColor>
#include <QFont>
#include <QPagedPaintDevice>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/views/common/LifetimePrintRules.h"
#include "app/views/common/ListPrinter.h"
#include "app/widgets/wintypes.h"

namespace lifeprint {

// The print decay graph's cursors 1 to 4.
inline constexpr std::array<COLORREF, 4> kPrintCursorColors = {RGB(128, 0, 0), RGB(128, 0, 0), RGB(0, 0, 128),
                                                               RGB(0, 0, 118)};

struct PrintSeries {
  std::vector<double> x;
  std::vector<double> y;
  QColor color;
};

// A print graph as the view fills it: copies of the series, the ranges the
// view's graph shows, its axis kind and corner texts, and the fit-range
// cursors.
struct PrintGraph {
  std::vector<PrintSeries> series;
  double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
  bool logY = false;            // the y values are log10 and labelled as powers of ten
  unsigned tickCount = 4;       // ticks the axes aim at
  std::string scaleText;        // top right ("Scaletype:Log10")
  std::string unitText;         // bottom right, the time unit of the x axis
  std::vector<double> cursors;  // fit-range cursor values on the X axis, cursors 1 to 4
  bool showCursors = false;
};

// The spectrum window's part of a report page, in device pixels; each may
// be empty, which leaves that part blank.
struct ReportSpectrumPart {
  // Draws the spectrum graph into the block at the page's top left.
  std::function<void(QPainter&, const Rect&)> graph;
  // Pages the spectrum rows need, with their rows in the lower half of the
  // first and the later list areas; 0 when the report has none.
  std::function<int(QPainter&, const Rect& first, const Rect& later)> countPages;
  // Draws page `page` of the spectrum rows into the lower half of area.
  std::function<void(QPainter&, const Rect& area, int page)> listPage;
};

struct PrintContent {
  int printType = 1;
  int reportKind = 0;
  bool japanese = false;
  PrintGraph decay;
  PrintGraph residual;
  std::vector<std::string> conditionLines;  // lifetime print: the four lines
  std::string excitationLine;               // reports
  // The result list with the printing column set: the printed columns'
  // titles and texts, each row's colour, and the row of the selected decay.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<QColor> rowColors;
  int selectedRow = -1;
  ReportSpectrumPart spectrum;  // reports: the lifetime rows keep to the upper half of the list
};

struct PrintOutcome {
  int pages = 0;
  std::vector<int> rowsOnPage;  // rows drawn on each page
  int spectrumPages = 0;        // reports: the pages the spectrum rows asked for
};

using viewprint::ListPrintFont;

// Counts the pages first and draws each; an unknown report kind gives one
// empty page, as the count is at least 1. The graphs print through the
// graph engine, the list in the list's own font under its title.
PrintOutcome PrintPages(QPagedPaintDevice& device, const PrintContent& content);

}  // namespace lifeprint

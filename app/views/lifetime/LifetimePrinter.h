// Draws the lifetime print and the reports onto a paged device (a PDF
// writer or a printer) by the page rules of LifetimePrintRules.
#pragma once

#include <QColor>
#include <QPagedPaintDevice>
#include <optional>
#include <string>
#include <vector>

#include "app/views/lifetime/LifetimePrintRules.h"

namespace lifeprint {

struct PrintSeries {
  std::vector<double> x;
  std::vector<double> y;
  QColor color;
};

struct PrintGraph {
  std::vector<PrintSeries> series;
  double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
  std::vector<double> cursors;  // fit-range cursor values on the X axis
  bool showCursors = false;
};

struct PrintContent {
  int printType = 1;
  int reportKind = 0;
  bool japanese = false;
  PrintGraph decay;
  PrintGraph residual;
  std::vector<std::string> conditionLines;  // lifetime print: the four lines
  std::string excitationLine;               // reports
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

struct PrintOutcome {
  int pages = 0;
  std::vector<int> rowsOnPage;  // rows drawn on each page
};

// Counts the pages first and draws each; an unknown report kind gives one
// empty page, as the count is at least 1.
PrintOutcome PrintPages(QPagedPaintDevice& device, const PrintContent& content);

}  // namespace lifeprint

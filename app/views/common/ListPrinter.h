// The printed result list of every view, one way: a title band, the column
// titles, the rows in their colours with the selected one framed by a dotted
// line, and a grid; and the page range of a print job. Each view gives its
// texts, fonts, column edges and layout numbers (ListPrintRules).
#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/views/common/ListPrintRules.h"

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace viewprint {

// One printed column: its title, the edges of its cells and how its row
// texts are aligned (the titles are centred).
struct PrintedColumn {
  std::string title;
  int left = 0;
  int right = 0;
  Qt::Alignment rowAlign = Qt::AlignRight;
};

// What a view prints its list with.
struct ListStyle {
  QFont rowFont;                 // the rows and the column titles
  QFont titleFont;               // the title in the band
  std::string title;             // none: the band stays empty
  int titleBand = kTitleBand;    // 0: the table starts at the area's top
  QColor textColor = Qt::black;  // the title and the column titles
  std::optional<QPen> gridPen;   // none: the grid takes the painter's pen
};

// The rows of a page: texts by printed column, each row's colour (black
// when it has none) and the selected row (-1 for none), rows first to last - 1.
struct ListRows {
  const std::vector<std::vector<std::string>>* texts = nullptr;
  const std::vector<QColor>* colors = nullptr;
  int selected = -1;
  std::size_t first = 0;
  std::size_t last = 0;
};

struct DrawnList {
  int rows = 0;    // rows drawn
  int bottom = 0;  // y of the grid's last line
};

// Draws one page of a list into area: the title, the column titles, the rows
// and the grid. A text too long for its cell ends in an ellipsis. The painter
// is left as it was.
DrawnList DrawListPage(QPainter& p, const Rect& area, const ListStyle& style, const ListLine& line,
                       const std::vector<PrintedColumn>& columns, const std::vector<int>& gridEdges,
                       const ListRows& rows);

// The face of the printed pages with a cell height in device units: for
// Japanese the first "ＭＳ ゴシック" the system has, else a monospaced face
// that has the kana; "Courier New" otherwise (the system substitutes it).
QFont PageFont(bool japanese, int height);
// The print font of the lifetime and anisotropy result lists for a list as
// wide as width device units: the pages' face, width / 150 high.
QFont ListPrintFont(bool japanese, int width);
// The lines of that font on device.
ListLine ListPrintLine(QPaintDevice& device, bool japanese, int width);

// One page of the lifetime and anisotropy result lists in area: the list's
// title in the band, the printed columns equally wide with their titles,
// the name centred and the values right-aligned, and a black grid.
DrawnList DrawLifetimeListPage(QPainter& p, const Rect& area, bool japanese, const ListLine& line,
                               const std::vector<std::string>& titles, const ListRows& rows);

// Draws pages from to to (clamped to 1..count; 0 or less for either end
// means the first or the last page) of a job of count pages (at least 1),
// a new device page before each but the first. It stops when the device
// refuses a new page or draw returns false.
struct PageRun {
  int drawn = 0;          // pages drawn
  bool complete = false;  // every page of the range was drawn
};
PageRun PrintPageRange(QPagedPaintDevice& device, int count, int from, int to, const std::function<bool(int)>& draw);

}  // namespace viewprint

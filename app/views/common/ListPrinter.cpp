/*
 * Draws printed result lists with a QPainter and runs the page loop around them.
 * DrawLifetimeListPage sets up fonts, title and equal columns and hands over to DrawListPage,
 * which draws the title, column titles, rows and finally the grid. The line metrics come from
 * ListPrintLine and must be made for the same device and width as the drawing, because the row
 * font is built again from the area's width. PrintPageRange calls back once for each page.
 */
#include "app/views/common/ListPrinter.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

#include "app/resources/StringTable.h"
#include "app/views/common/LifetimePrintRules.h"
#include "app/widgets/fonts.h"
#include "platform/core/text.h"

namespace viewprint {

namespace {

QRect ToQ(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

constexpr int kCellFlags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
const QColor kSelectedFrame(128, 128, 128);     // the grey of grey text
constexpr unsigned kLifetimeListTitle = 34001;  // "Lifetime"

std::string PageFaceName(bool japanese) {
  if (!japanese) return "Courier New";
  LOGFONT found;
  // A result of 0 is taken as the font having been found, and only then is the face name read from
  // found.
  if (EnumFontFamilies("ＭＳ ゴシック", FontEnumProc, reinterpret_cast<plat::LPARAM>(&found)) == 0)
    return plat::FromField(found.lfFaceName, sizeof found.lfFaceName);
  return "Noto Sans Mono CJK JP";
}

}  // namespace

// Draws the rows from first up to, but not including, last, and does not stop at the area's
// bottom: the caller must choose a range that fits, as with PageStarts. Without row texts only the
// titles and their grid lines appear. The result gives the rows drawn and the y of the last grid
// line.
DrawnList DrawListPage(QPainter& p, const Rect& area, const ListStyle& style, const ListLine& line,
                       const std::vector<PrintedColumn>& columns, const std::vector<int>& gridEdges,
                       const ListRows& rows) {
  p.save();
  // Read before any other pen is set, since the painter's own pen is the default for the grid.
  const QPen gridPen = style.gridPen ? *style.gridPen : p.pen();
  const int L = line.height;
  if (!style.title.empty()) {
    p.setFont(style.titleFont);
    p.setPen(style.textColor);
    const QRect band(area.left + 20, area.top, std::max(1, area.right - area.left - 20), style.titleBand);
    const QString text = QString::fromStdString(style.title);
    p.drawText(band, Qt::AlignLeft | kCellFlags,
               QFontMetrics(style.titleFont, p.device()).elidedText(text, Qt::ElideRight, band.width()));
  }
  const ListTable t = ListTableAt(area.top + style.titleBand, L, area.bottom);

  p.setFont(style.rowFont);
  const QFontMetrics metrics(style.rowFont, p.device());
  const auto text = [&](const std::string& s, const Rect& r, Qt::Alignment align) {
    // The flags switch clipping off, so the text is shortened to the cell width here; a column
    // narrower than its insets would give a negative width, hence the 0.
    const QString shown = metrics.elidedText(QString::fromStdString(s), Qt::ElideRight, std::max(0, r.right - r.left));
    p.drawText(ToQ(r), static_cast<int>(align) | kCellFlags, shown);
  };
  p.setPen(style.textColor);
  for (const PrintedColumn& c : columns) text(c.title, ListCell(c.left, c.right, line, t.top + L), Qt::AlignHCenter);

  int drawn = 0;
  if (rows.texts != nullptr) {
    const auto& all = *rows.texts;
    const std::size_t last = std::min(rows.last, all.size());
    int y = t.rowsTop;
    for (std::size_t r = rows.first; r < last; ++r, y += L, ++drawn) {
      // The selected index counts over the whole list, not over the page.
      if (static_cast<int>(r) == rows.selected) {
        p.setPen(QPen(kSelectedFrame, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        const int cx = line.insetX, cy = line.insetY;
        p.drawRect(QRect(QPoint(area.left + cx / 4, y + cy / 4), QPoint(area.right - cx / 4, y + L - cy / 4)));
      }
      const bool coloured = rows.colors != nullptr && r < rows.colors->size();
      // Set again for each row, which also replaces the dotted pen of the selection frame. Rows
      // beyond the colour list print in black.
      p.setPen(coloured ? (*rows.colors)[r] : QColor(Qt::black));
      const auto& cells = all[r];
      for (std::size_t k = 0; k < columns.size() && k < cells.size(); ++k)
        text(cells[k], ListCell(columns[k].left, columns[k].right, line, y), columns[k].rowAlign);
    }
  }

  p.setPen(gridPen);
  // Built from the rows really drawn, so the grid ends under the last of them.
  const ListGrid grid = ListGridOf(t, L, gridEdges, drawn);
  for (int across : grid.across) p.drawLine(area.left, across, area.right, across);
  for (int x : grid.columns) p.drawLine(x, grid.top, x, grid.bottom);
  p.restore();
  return {drawn, grid.bottom};
}

QFont PageFont(bool japanese, int height) {
  LOGFONT lf;
  plat::CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, PageFaceName(japanese));
  lf.lfHeight = std::max(1, height);
  lf.lfPitchAndFamily = FIXED_PITCH;
  return FontFromLogFont(lf);
}

// The font scales with the width: 3000 units give a height of 20.
QFont ListPrintFont(bool japanese, int width) { return PageFont(japanese, width / 150); }

ListLine ListPrintLine(QPaintDevice& device, bool japanese, int width) {
  const QFontMetrics m(ListPrintFont(japanese, width), &device);
  return ListLineOf(m.height(), m.leading(), m.maxWidth(), m.averageCharWidth());
}

DrawnList DrawLifetimeListPage(QPainter& p, const Rect& area, bool japanese, const ListLine& line,
                               const std::vector<std::string>& titles, const ListRows& rows) {
  ListStyle style;
  style.rowFont = ListPrintFont(japanese, area.right - area.left);
  style.titleFont = PageFont(japanese, 1);
  // Replaces the height of 1 passed above with a fixed size in points.
  style.titleFont.setPointSize(10);
  style.title = res::LoadString(kLifetimeListTitle);
  style.gridPen = QPen(Qt::black, 1);
  // At least 1, so that an empty title list does not divide by zero.
  const int n = std::max<int>(1, static_cast<int>(titles.size()));
  // The division drops the remainder: 1000 units over 28 columns give 35 each, so the text columns
  // end at 980 while the last grid edge lies at the area's right.
  const int w = (area.right - area.left) / n;
  std::vector<PrintedColumn> columns;
  for (int k = 0; k < static_cast<int>(titles.size()); ++k)
    columns.push_back({titles[static_cast<std::size_t>(k)], area.left + k * w, area.left + (k + 1) * w,
                       k == 0 ? Qt::AlignHCenter : Qt::AlignRight});
  return DrawListPage(p, area, style, line, columns, lifeprint::ListColumnEdges(area, n), rows);
}

// Pages count from 1, and 0 or less for from or to means the first or the last page. With 5 pages,
// from 3 and to 0 print 3, 4 and 5, while from 4 and to 2 print page 4 alone. An empty list still
// prints one page.
PageRun PrintPageRange(QPagedPaintDevice& device, int count, int from, int to, const std::function<bool(int)>& draw) {
  count = std::max(count, 1);
  const int first = std::clamp(from <= 0 ? 1 : from, 1, count);
  const int last = std::clamp(to <= 0 ? count : to, first, count);
  PageRun run;
  for (int page = first; page <= last; ++page) {
    // The device already stands on a page at the start, so a new one is asked for only between
    // pages. If that or the drawing fails, the run ends with the pages drawn so far and complete
    // is not set.
    if (page > first && !device.newPage()) return run;
    if (!draw(page)) return run;
    ++run.drawn;
  }
  run.complete = true;
  return run;
}

}  // namespace viewprint

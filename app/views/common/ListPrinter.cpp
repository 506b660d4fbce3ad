#include "app/views/common/ListPrinter.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

namespace viewprint {

namespace {

QRect ToQ(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

constexpr int kCellFlags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
const QColor kSelectedFrame(128, 128, 128);  // the grey of grey text

}  // namespace

DrawnList DrawListPage(QPainter& p, const Rect& area, const ListStyle& style, const ListLine& line,
                       const std::vector<PrintedColumn>& columns, const std::vector<int>& gridEdges,
                       const ListRows& rows) {
  p.save();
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
      if (static_cast<int>(r) == rows.selected) {
        p.setPen(QPen(kSelectedFrame, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        const int cx = line.insetX, cy = line.insetY;
        p.drawRect(QRect(QPoint(area.left + cx / 4, y + cy / 4), QPoint(area.right - cx / 4, y + L - cy / 4)));
      }
      const bool coloured = rows.colors != nullptr && r < rows.colors->size();
      p.setPen(coloured ? (*rows.colors)[r] : QColor(Qt::black));
      const auto& cells = all[r];
      for (std::size_t k = 0; k < columns.size() && k < cells.size(); ++k)
        text(cells[k], ListCell(columns[k].left, columns[k].right, line, y), columns[k].rowAlign);
    }
  }

  p.setPen(gridPen);
  const ListGrid grid = ListGridOf(t, L, gridEdges, drawn);
  for (int across : grid.across) p.drawLine(area.left, across, area.right, across);
  for (int x : grid.columns) p.drawLine(x, grid.top, x, grid.bottom);
  p.restore();
  return {drawn, grid.bottom};
}

PageRun PrintPageRange(QPagedPaintDevice& device, int count, int from, int to, const std::function<bool(int)>& draw) {
  count = std::max(count, 1);
  const int first = std::clamp(from <= 0 ? 1 : from, 1, count);
  const int last = std::clamp(to <= 0 ? count : to, first, count);
  PageRun run;
  for (int page = first; page <= last; ++page) {
    if (page > first && !device.newPage()) return run;
    if (!draw(page)) return run;
    ++run.drawn;
  }
  run.complete = true;
  return run;
}

}  // namespace viewprint

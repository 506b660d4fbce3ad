#include "app/views/lifetime/LifetimePrinter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace lifeprint {
namespace {

QRect ToQ(const Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

void DrawGraph(QPainter& p, const PrintGraph& g, const Rect& area) {
  const QRect box = ToQ(area);
  p.save();
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(box);
  const double xs = g.xMax - g.xMin;
  const double ys = g.yMax - g.yMin;
  if (xs != 0.0 && ys != 0.0 && std::isfinite(xs) && std::isfinite(ys)) {
    p.setClipRect(box);
    for (const auto& s : g.series) {
      QPainterPath path;
      const std::size_t n = std::min(s.x.size(), s.y.size());
      for (std::size_t i = 0; i < n; ++i) {
        const QPointF pt(box.left() + (s.x[i] - g.xMin) / xs * box.width(),
                         box.bottom() - (s.y[i] - g.yMin) / ys * box.height());
        if (i == 0)
          path.moveTo(pt);
        else
          path.lineTo(pt);
      }
      p.setPen(QPen(s.color, 3));
      p.drawPath(path);
    }
  }
  if (g.showCursors) {
    p.setPen(QPen(Qt::darkGreen, 2, Qt::DashLine));
    for (double c : g.cursors) {
      const auto px = CursorPixel(c, g.xMin, xs, area.right - area.left);
      if (!px) continue;  // no X span: the cursor has no place
      const int x = area.left + 40 + *px;
      p.drawLine(x, box.top(), x, box.bottom());
    }
  }
  p.restore();
}

int DrawLine(QPainter& p, const PageGeometry& g, int left, int right, int y, const std::string& text) {
  const QRect r(left, y, right - left, g.LineStep());
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, QString::fromStdString(text));
  return g.NextLine(y);
}

int RowHeight(const PageGeometry& g) { return std::max(1, static_cast<int>(1.5 * g.LineStep())); }

void DrawRows(QPainter& p, const PageGeometry& g, const Rect& area, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows, std::size_t first, std::size_t count) {
  const std::size_t cols = std::max<std::size_t>(1, header.size());
  const int colWidth = std::max(1, (area.right - area.left) / static_cast<int>(cols));
  // A cell never runs into its neighbour: a text wider than its cell is cut with an ellipsis.
  const QFontMetrics metrics(p.font(), p.device());
  auto drawRow = [&](const std::vector<std::string>& cells, int y) {
    for (std::size_t c = 0; c < cells.size() && c < cols; ++c) {
      const QString text =
          metrics.elidedText(QString::fromStdString(cells[c]), Qt::ElideRight, std::max(1, colWidth - colWidth / 10));
      DrawLine(p, g, area.left + static_cast<int>(c) * colWidth, area.left + static_cast<int>(c + 1) * colWidth, y,
               text.toStdString());
    }
  };
  int y = area.top;
  drawRow(header, y);
  y += RowHeight(g);
  for (std::size_t i = first; i < first + count && i < rows.size(); ++i) {
    drawRow(rows[i], y);
    y += RowHeight(g);
  }
}

// Rows a list area holds under its header line.
int ListRows(const PageGeometry& g, const Rect& area) {
  Rect body = area;
  body.top += RowHeight(g);
  return RowsPerPage(body, RowHeight(g));
}

// A report's list area holds the lifetime rows in its upper half and the
// spectrum rows in its lower half.
Rect UpperHalf(const Rect& r) { return {r.left, r.top, r.right, r.top + (r.bottom - r.top) / 2}; }

}  // namespace

PrintOutcome PrintPages(QPagedPaintDevice& device, const PrintContent& content) {
  PrintOutcome out;
  QPainter p(&device);
  if (!p.isActive()) return out;
  const PageGeometry g{device.width(), device.height()};
  const auto plan = PlanPages(g, content.printType, content.reportKind);
  if (!plan) {
    out.pages = 1;
    out.rowsOnPage.push_back(0);
    return out;
  }
  const bool lifetime = content.printType == 1;
  // Page 1 of the lifetime print starts its list after the condition lines.
  Rect firstList;
  if (lifetime) {
    const auto life = LifetimePage(g);
    int y = life.linesTop;
    for (std::size_t i = 0; i < content.conditionLines.size(); ++i) y = g.NextLine(y);
    firstList = {10, y, g.width - 20, g.height - g.Margin()};
  } else {
    firstList = ReportPage(g, content.reportKind).list;
  }
  const Rect laterList = plan->laterList;
  const Rect firstRowsArea = lifetime ? firstList : UpperHalf(firstList);
  const Rect laterRowsArea = lifetime ? laterList : UpperHalf(laterList);
  const int firstRows = ListRows(g, firstRowsArea);
  const int laterRows = ListRows(g, laterRowsArea);
  out.pages = PageCount(static_cast<int>(content.rows.size()), firstRows, laterRows);
  if (!lifetime && content.spectrum.countPages) {
    p.save();
    out.spectrumPages = std::max(content.spectrum.countPages(p, firstList, laterList), 0);
    p.restore();
    out.pages = std::max(out.pages, out.spectrumPages);
  }

  QFont font(content.japanese ? QStringLiteral("Noto Sans Mono CJK JP") : QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(std::max(1, g.FontHeight()));
  p.setFont(font);
  p.setPen(Qt::black);

  std::size_t next = 0;
  for (int page = 1; page <= out.pages; ++page) {
    if (page > 1) device.newPage();
    Rect list = laterRowsArea;
    int capacity = laterRows;
    if (page == 1) {
      list = firstRowsArea;
      capacity = firstRows;
      if (lifetime) {
        const auto life = LifetimePage(g);
        DrawGraph(p, content.decay, life.decay);
        DrawGraph(p, content.residual, life.residual);
        int y = life.linesTop;
        for (const auto& line : content.conditionLines)
          y = DrawLine(p, g, g.width / 10, g.width - g.width / 10, y, line);
      } else {
        const auto rep = ReportPage(g, content.reportKind);
        p.save();
        if (content.spectrum.graph) {
          content.spectrum.graph(p, rep.spectrum);
        } else {
          p.setPen(QPen(Qt::gray, 2));
          p.drawRect(ToQ(rep.spectrum));
        }
        p.restore();
        PrintGraph decay = content.decay;
        decay.showCursors = false;
        DrawGraph(p, decay, rep.decay);
        if (!content.excitationLine.empty())
          DrawLine(p, g, rep.excitationLine.left, rep.excitationLine.right, rep.excitationLine.top,
                   content.excitationLine);
        if (rep.residual) DrawGraph(p, content.residual, *rep.residual);
      }
    }
    const std::size_t count = std::min(content.rows.size() - next, static_cast<std::size_t>(capacity));
    DrawRows(p, g, list, content.header, content.rows, next, count);
    out.rowsOnPage.push_back(static_cast<int>(count));
    next += count;
    if (!lifetime && content.spectrum.listPage && page <= out.spectrumPages) {
      p.save();
      content.spectrum.listPage(p, page == 1 ? firstList : laterList, page);
      p.restore();
    }
  }
  return out;
}

}  // namespace lifeprint

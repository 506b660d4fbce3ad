/*
 * Paginates and draws a lifetime print or report in one pass over the device. PrintPages fixes the
 * list areas first, derives from them the first row of each page, raises the page count if the
 * spectrum rows need more, and only then draws. Graphs go through a temporary CGraph2D, text and
 * lists through the same painter. The returned outcome records the rows placed on each page.
 */
#include "app/views/lifetime/LifetimePrinter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/views/common/ListPrinter.h"
#include "app/widgets/dc.h"
#include "app/widgets/graph2d.h"
#include "app/widgets/graphprint.h"

namespace lifeprint {
namespace {

// The fit-range cursors spread over the graph's rectangle less this.
constexpr int kCursorInset = 80;

// Rect excludes its right and bottom edges, while a QRect built from two points includes both,
// hence the - 1: 0 to 10 becomes the pixels 0 to 9.
QRect ToQ(const Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

using viewprint::PageFont;

// A print graph through the graph engine: the series over the ranges the
// view showed, axes, tick labels and corner texts, and with cursors the four
// fit-range cursors in their print colours.
void DrawGraph(CDC& dc, const PrintGraph& pg, const Rect& area, bool cursors) {
  CGraph2D g;
  g.m_bLogY = pg.logY ? 1 : 0;
  g.m_nTickCount = pg.tickCount;
  for (const PrintSeries& s : pg.series) {
    // Uneven x and y lengths are cut to the shorter one, and a series with fewer than two points
    // is left out, as it makes no line.
    const int n = static_cast<int>(std::min(s.x.size(), s.y.size()));
    if (n < 2) continue;
    const int id = g.AddData(&s.x, &s.y, 0, n - 1, 0);
    if (id < 0) continue;
    g.FindData(id)->m_bShowMark = 0;
    g.SetDataColor(id, FromQColor(s.color));
  }
  // A range the view's graph never had (no data yet) leaves the print graph
  // its own automatic range.
  g.RecalcRange(-1);
  // Each axis decides for itself: a range such as 0 to 0 turns the automatic range on, and the
  // fixed limits assigned below then go with m_bAuto 0 only.
  g.m_bAutoX = pg.xMax > pg.xMin ? 0 : 1;
  g.m_bAutoY = pg.yMax > pg.yMin ? 0 : 1;
  g.m_dFixedXMin = pg.xMin;
  g.m_dFixedXMax = pg.xMax;
  g.m_dFixedYMin = pg.yMin;
  g.m_dFixedYMax = pg.yMax;
  g.m_Title[2] = pg.scaleText;
  g.m_TitleShown[2] = pg.scaleText.empty() ? 0 : 1;
  g.m_Title[3] = pg.unitText;
  g.m_TitleShown[3] = pg.unitText.empty() ? 0 : 1;
  std::vector<widgets::PrintedCursor> placed;
  if (cursors) {
    // Stops at the shorter of the colours and the values, so a graph with fewer than four cursor
    // values prints just those.
    for (std::size_t k = 0; k < kPrintCursorColors.size() && k < pg.cursors.size(); ++k) {
      const int id = g.AddCursor(0);
      CPixelCursor* c = g.FindCursor(id);
      c->m_Color = kPrintCursorColors[k];
      c->m_dValue = pg.cursors[k];
      placed.push_back({id, pg.cursors[k]});
    }
  }
  widgets::PrintGraph(dc, g, ToRECT(area), placed, kCursorInset);
}

int DrawLine(QPainter& p, const PageGeometry& g, int left, int right, int y, const std::string& text) {
  // The box is a line step high (height / 100) but the page font is taller (height / 70), so the
  // text would be cut without TextDontClip.
  const QRect r(left, y, right - left, g.LineStep());
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, QString::fromStdString(text));
  return g.NextLine(y);
}

}  // namespace

PrintOutcome PrintPages(QPagedPaintDevice& device, const PrintContent& content) {
  PrintOutcome out;
  QPainter p(&device);
  // A device the painter cannot open gives an outcome with 0 pages, which differs from the single
  // empty page of an unknown report kind.
  if (!p.isActive()) return out;
  CDC dc(p, DcKind::Printer);
  const PageGeometry g{device.width(), device.height()};
  const auto plan = PlanPages(g, content.printType, content.reportKind);
  if (!plan) {
    out.pages = 1;
    out.rowsOnPage.push_back(0);
    return out;
  }
  const bool lifetime = content.printType == 1;
  const QFont pageFont = PageFont(content.japanese, g.FontHeight());

  // Page 1 of the lifetime print has its list after the condition lines.
  Rect firstList;
  if (lifetime) {
    int y = LifetimePage(g).linesTop;
    // Advances y exactly as DrawLine does when the lines are drawn later; the two must stay in
    // step or the list would overlap the text. At height 1000 four lines move y from 393 by 15
    // each to 453, and the margin puts the list at 473.
    for (std::size_t i = 0; i < content.conditionLines.size(); ++i) y = g.NextLine(y);
    firstList = {10, g.Margin() + y, g.width - 20, g.height - g.Margin()};
  } else {
    firstList = ReportPage(g, content.reportKind).list;
  }
  const Rect laterList = plan->laterList;
  // One row layout serves all pages, which works because the first and later areas share the edges
  // 10 and width - 20.
  const ListLine listLine = viewprint::ListPrintLine(device, content.japanese, firstList.right - firstList.left);
  const int L = listLine.height;
  // A report's lifetime rows keep to the upper half: the spectrum rows take the lower.
  const ListTable firstTable = ListTableOf(firstList, g.height, L, !lifetime);
  const ListTable laterTable = ListTableOf(laterList, g.height, L, !lifetime);
  // Holds the index of the first row on each page, so its size is the number of pages the decays'
  // rows need.
  const std::vector<int> starts = ListPageStarts(static_cast<int>(content.rows.size()), L, firstTable, laterTable);
  out.pages = static_cast<int>(starts.size());
  if (!lifetime && content.spectrum.countPages) {
    // The callback gets the live painter, so its state is saved around the call. A negative count
    // is taken as 0.
    p.save();
    out.spectrumPages = std::max(content.spectrum.countPages(p, firstList, laterList), 0);
    p.restore();
    out.pages = std::max(out.pages, out.spectrumPages);
  }

  for (int page = 1; page <= out.pages; ++page) {
    // The device already stands on its first page, so a new one is asked for from page 2 on.
    if (page > 1) device.newPage();
    // Set again for each page, so a font or pen left by the previous page's drawing does not carry
    // over.
    p.setFont(pageFont);
    p.setPen(Qt::black);
    if (page == 1) {
      if (lifetime) {
        const auto life = LifetimePage(g);
        DrawGraph(dc, content.decay, life.decay, content.decay.showCursors);
        DrawGraph(dc, content.residual, life.residual, false);
        int y = life.linesTop;
        for (const auto& line : content.conditionLines)
          y = DrawLine(p, g, g.width / 10, g.width - g.width / 10, y, line);
      } else {
        const auto rep = ReportPage(g, content.reportKind);
        p.save();
        if (content.spectrum.graph) {
          content.spectrum.graph(p, rep.spectrum);
        } else {
          // Without a spectrum callback a grey frame marks the block; the surrounding save and
          // restore keep this pen from the drawing that follows.
          p.setPen(QPen(Qt::gray, 2));
          p.drawRect(ToQ(rep.spectrum));
        }
        p.restore();
        DrawGraph(dc, content.decay, rep.decay, false);
        if (!content.excitationLine.empty())
          DrawLine(p, g, rep.excitationLine.left, rep.excitationLine.right, rep.excitationLine.top,
                   content.excitationLine);
        if (rep.residual) DrawGraph(dc, content.residual, *rep.residual, false);
      }
    }
    // Pages beyond the decays' rows (a longer spectrum list) print no lifetime list.
    const std::size_t k = static_cast<std::size_t>(page - 1);
    int count = 0;
    if (k < starts.size()) {
      const std::size_t first = static_cast<std::size_t>(starts[k]);
      // A page ends where the next begins, and the last one runs to the end: starts {0, 18} with
      // 40 rows print 0 to 17, then 18 to 39.
      const std::size_t last = k + 1 < starts.size() ? static_cast<std::size_t>(starts[k + 1]) : content.rows.size();
      viewprint::DrawLifetimeListPage(p, page == 1 ? firstList : laterList, content.japanese, listLine, content.header,
                                      {&content.rows, &content.rowColors, content.selectedRow, first, last});
      count = static_cast<int>(last - first);
    }
    out.rowsOnPage.push_back(count);
    // spectrumPages stays 0 unless countPages is set, so listPage alone prints nothing.
    if (!lifetime && content.spectrum.listPage && page <= out.spectrumPages) {
      p.save();
      content.spectrum.listPage(p, page == 1 ? firstList : laterList, page);
      p.restore();
    }
  }
  return out;
}

}  // namespace lifeprint

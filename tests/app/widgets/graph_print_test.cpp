// The one way views print a graph: the cursors' printer pixels and the
// graph drawn on a printer context with its axes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "app/widgets/graphprint.h"
#include "qt_env.h"

namespace {

TEST(GraphPrint, CursorPixelOverTheShownRange) {
  struct Case {
    double value, xMin, xMax;
    int usable;
    std::optional<int> want;
  } cases[] = {
      {20, 10, 30, 1000, 500},
      {10, 10, 30, 1000, 0},
      {30, 10, 30, 3700, 3700},
      // A single point or a graph without data has no range to place on.
      {5, 5, 5, 1000, std::nullopt},
      {5, DBL_MAX, DBL_MIN, 1000, std::nullopt},
      {std::nan(""), 0, 1, 1000, std::nullopt},
      {1, 0, 1e-300, 1000, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(widgets::PrintCursorPixel(c.value, c.xMin, c.xMax, c.usable), c.want)
        << c.value << " in " << c.xMin << ".." << c.xMax;
}

// A printer page of 1100 x 400 pixels: the plot starts 80 pixels in, the
// cursor at x 50 of 0..100 lands half-way over the width less the inset,
// drawn in its own colour, and the screen's place of the cursor is left alone.
TEST(GraphPrint, CursorsAtTheirPrinterPixelsAndTheAxesDrawn) {
  CGraph2D g;
  CDoubleArray x, y;
  for (int i = 0; i <= 100; ++i) {
    x.push_back(i);
    y.push_back(i < 50 ? 0.0 : 1.0);
  }
  const int series = g.AddData(&x, &y, -1, -1, 0);
  g.FindData(series)->m_bShowMark = 0;
  g.RecalcRange(-1);
  const int cursor = g.AddCursor(0);
  g.FindCursor(cursor)->m_Color = RGB(0, 0, 128);
  g.FindCursor(cursor)->m_nPos = 17;
  QImage page(1100, 400, QImage::Format_RGB32);
  page.fill(Qt::white);
  std::vector<int> pixels;
  {
    QPainter p(&page);
    CDC dc(p, DcKind::Printer);
    pixels = widgets::PrintGraph(dc, g, RECT{0, 0, 1100, 400}, {{cursor, 50.0}}, 100);
  }
  if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR")) page.save(QString(dir) + "/graph-print.png");
  ASSERT_EQ(pixels, std::vector<int>{500});
  const int top = g.m_PlotRect.top + 3;
  EXPECT_EQ(page.pixelColor(80 + 500, top), QColor(0, 0, 128));
  EXPECT_NE(page.pixelColor(80 + 505, top), QColor(0, 0, 128)) << "not the graph's own place";
  EXPECT_EQ(g.FindCursor(cursor)->m_nPrintPos, -1);
  EXPECT_EQ(g.FindCursor(cursor)->m_nPos, 17);
  // Tick labels left of the plot and under it.
  auto inked = [&](int x0, int y0, int x1, int y1) {
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx)
        if (page.pixelColor(xx, yy).lightness() < 160) return true;
    return false;
  };
  EXPECT_TRUE(inked(0, g.m_PlotRect.top, 70, g.m_PlotRect.bottom));
  EXPECT_TRUE(inked(g.m_PlotRect.left, g.m_PlotRect.bottom + 2, g.m_PlotRect.right, 400));
}

}  // namespace

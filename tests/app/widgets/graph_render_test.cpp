// What the graph engine puts on screen, on an image and on a printed page.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/widgets/graph2d.h"
#include "qt_env.h"

namespace {

constexpr COLORREF kBack = RGB(200, 200, 200);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

bool Is(const QImage& img, int x, int y, COLORREF c) { return FromQColor(img.pixelColor(x, y)) == c; }

bool IsDark(const QImage& img, int x, int y) {
  const QColor c = img.pixelColor(x, y);
  return c.red() < 128 && c.green() < 128 && c.blue() < 128;
}

// 400 x 300 target: the plot area is (80, 10)-(390, 290), one pixel per unit
// with the range x 0..310 and y 0..280.
class GraphImage : public ::testing::Test {
 protected:
  void SetUp() override { g.SetBackColor(kBack); }
  void Fix(double x0, double x1, double y0, double y1) {
    g.m_bAutoX = g.m_bAutoY = 0;
    g.m_dFixedXMin = x0;
    g.m_dFixedXMax = x1;
    g.m_dFixedYMin = y0;
    g.m_dFixedYMax = y1;
  }
  int Add(const CDoubleArray& x, const CDoubleArray& y, COLORREF c, int onTop = 0) {
    const int id = g.AddData(&x, &y, -1, -1, onTop);
    g.SetDataColor(id, c);
    g.FindData(id)->m_bShowMark = 0;
    return id;
  }
  QImage Render(int w = 400, int h = 300, DcKind kind = DcKind::Screen) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    CDC dc(p, kind);
    g.Draw(dc, {0, 0, w, h});
    return img;
  }
  CGraph2D g;
};

TEST_F(GraphImage, WithoutSeriesOnlyTheFrameIsDrawn) {
  const QImage img = Render();
  EXPECT_EQ(g.m_PlotRect, (RECT{80, 10, 390, 290}));
  EXPECT_TRUE(Is(img, 10, 10, RGB(255, 255, 255)));
  EXPECT_TRUE(IsDark(img, 77, 100));  // frame, 3 pixels outside the plot area
  EXPECT_TRUE(IsDark(img, 392, 100));
  for (int x = 78; x <= 391; ++x) ASSERT_TRUE(Is(img, x, 150, kBack)) << x;  // no grid, no labels
  for (int x = 0; x < 77; ++x) ASSERT_TRUE(Is(img, x, 150, RGB(255, 255, 255))) << x;
}

TEST_F(GraphImage, SeriesLandsWhereItsValuesMap) {
  Fix(0, 310, 0, 280);
  CDoubleArray x, diag, flat;
  for (int i = 0; i <= 400; ++i) {
    x.push_back(i);
    diag.push_back(i);
    flat.push_back(140);
  }
  Add(x, diag, kRed);
  Add(x, flat, kBlue);
  const QImage img = Render();
  EXPECT_TRUE(Is(img, 80 + 50, 290 - 50, kRed));
  EXPECT_TRUE(Is(img, 80 + 100, 290 - 100, kRed));
  EXPECT_TRUE(Is(img, 80 + 250, 290 - 250, kRed));
  for (int px = 81; px < 390; ++px) {
    if (px == 80 + 140) continue;  // where the two series cross
    ASSERT_TRUE(Is(img, px, 150, kBlue)) << px;
  }
  // Points beyond the range are clipped to the plot area.
  for (int px = 390; px < 400; ++px) ASSERT_FALSE(Is(img, px, 150, kBlue)) << px;
  for (int py = 0; py < 10; ++py) ASSERT_FALSE(Is(img, 80 + 290 - py, py, kRed));
}

// An owner's arrays that shrink below two points (a decay whose display
// came back empty) are never read past, whether the owner tells the graph
// or not, and the series then shows nothing, also on a graph that keeps
// its layers.
TEST_F(GraphImage, ArraysThatShrankAreNeverReadPast) {
  for (const bool keepLayers : {false, true}) {
    for (const bool told : {true, false}) {
      SCOPED_TRACE(testing::Message() << "keep layers " << keepLayers << ", told " << told);
      g.ClearData(0);
      g.m_bKeepLayers = keepLayers ? 1 : 0;
      Fix(0, 310, 0, 280);
      CDoubleArray x, y;
      for (int i = 0; i <= 300; ++i) {
        x.push_back(i);
        y.push_back(140);
      }
      const int id = Add(x, y, kRed);
      ASSERT_TRUE(Is(Render(), 200, 150, kRed));
      // Freed storage of one value each: a read past it is a heap overflow.
      x.assign(1, 0.0);
      y.assign(1, 0.0);
      x.shrink_to_fit();
      y.shrink_to_fit();
      if (told) {
        EXPECT_EQ(g.UpdateData(id, &x, &y, -1, -1), 1);
        EXPECT_EQ(g.FindData(id)->m_pX, nullptr);
      }
      const QImage img = Render();
      if (told) {
        for (int px = 81; px < 390; ++px) ASSERT_FALSE(Is(img, px, 150, kRed)) << px;
      }
    }
  }
  g.m_bKeepLayers = 0;
}

TEST_F(GraphImage, ReversedXAxisRunsFromTheRight) {
  g.m_bReverseX = 1;
  Fix(0, 310, 0, 280);
  CDoubleArray x{10, 20}, y{140, 140};
  Add(x, y, kRed);
  g.m_bReverseX = 1;
  const QImage img = Render();
  // 380 down to 370; like a GDI line, one end pixel stays out.
  for (int px = 371; px <= 379; ++px) ASSERT_TRUE(Is(img, px, 150, kRed)) << px;
  EXPECT_FALSE(Is(img, 90, 150, kRed));
}

TEST_F(GraphImage, OnTopSeriesAreDrawnLastInListOrder) {
  Fix(0, 310, 0, 280);
  CDoubleArray x{0, 310}, y{140, 140};
  Add(x, y, kBlue, 1);
  Add(x, y, kRed, 0);
  EXPECT_TRUE(Is(Render(), 200, 150, kBlue));
  Add(x, y, kGreen, 1);
  EXPECT_TRUE(Is(Render(), 200, 150, kGreen));
}

TEST_F(GraphImage, LogDisplayBottomsOutAtMinusFour) {
  // Display values as the data manager makes them: log10 with raw values
  // below 1e-4 clamped, so empty channels sit on the -4 floor.
  const double raw[] = {0, 0, 0, 10, 100, 1000};
  CDoubleArray x, y;
  for (int i = 0; i < 6; ++i) {
    x.push_back(i);
    y.push_back(std::log10(std::max(raw[i], 1e-4)));
  }
  Add(x, y, kRed);
  g.m_bLogY = 1;
  const QImage img = Render();
  // Automatic range -4.7 .. 3.7 over 280 pixels: -4 lies at 290 - trunc(0.7 * 280 / 8.4).
  const int floorRow = 290 - static_cast<int>(0.7 * 280 / 8.4);
  for (int px = 81; px < 80 + 2 * 62; ++px) ASSERT_TRUE(Is(img, px, floorRow, kRed)) << px;
  EXPECT_DOUBLE_EQ(g.GetTickStep(1), 1.0);
  EXPECT_EQ(CGraph2D::FormatYLabel(-4, 1, true), "1.00e-4");
  // The label of the -4 tick stands left of the plot area on that row.
  bool ink = false;
  for (int py = floorRow - 4; py <= floorRow + 4; ++py)
    for (int px = 0; px < 77; ++px) ink = ink || IsDark(img, px, py);
  EXPECT_TRUE(ink);
}

TEST_F(GraphImage, CursorReadsBackTheQuantisedValue) {
  Fix(0, 1000, 0, 280);
  CDoubleArray x{0, 1000}, y{10, 10};
  Add(x, y, kRed);
  const int id = g.AddCursor(0);
  QImage img = Render();
  {
    QPainter p(&img);
    CDC dc(p, DcKind::Screen);
    EXPECT_EQ(g.SetCursorValue(dc, id, 123.4), 1);
  }
  const double v = g.GetCursorValue(id);
  EXPECT_NEAR(v, 123.4, 1000.0 / 310);
  EXPECT_DOUBLE_EQ(v, 38 * 1000.0 / 310);  // floor(310 * 0.1234 + 0.5) = 38 pixels
  // Redrawn, the line shows in its own colour over the background.
  img = Render();
  const int cx = 80 + 38;
  EXPECT_TRUE(Is(img, cx, 100, kGreen) || Is(img, cx - 1, 100, kGreen));
  EXPECT_FALSE(Is(img, cx + 3, 100, kGreen));
  {
    QPainter p(&img);
    CDC dc(p, DcKind::Screen);
    g.SetCursorValue(dc, id, 5000);  // beyond the maximum: right edge
  }
  EXPECT_EQ(g.FindCursor(id)->m_nLastX, 390);
  EXPECT_DOUBLE_EQ(g.GetCursorValue(id), 1000);
}

TEST_F(GraphImage, ValueSetBeforeTheFirstDrawingPlacesTheCursor) {
  CDoubleArray x{0, 10}, y{0, 100};
  Add(x, y, kRed);
  const int id = g.AddCursor(1);
  {
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter p(&scratch);
    CDC dc(p, DcKind::Screen);
    EXPECT_EQ(g.SetCursorValue(dc, id, g.GetAxisMax(1)), 0);
  }
  Render();
  EXPECT_EQ(g.FindCursor(id)->m_nLastY, 10);  // top edge of the plot area
  EXPECT_DOUBLE_EQ(g.GetCursorValue(id), g.GetAxisMax(1));
}

TEST_F(GraphImage, DrawingACursorTwiceLeavesTheGraphAsItWas) {
  Fix(0, 310, 0, 280);
  CDoubleArray x{0, 310}, y{140, 140};
  Add(x, y, kRed);
  const int id = g.AddCursor(0);
  QImage img = Render();
  const QImage before = img.copy();
  const int x0 = g.FindCursor(id)->m_nLastX;
  {
    QPainter p(&img);
    CDC dc(p, DcKind::Screen);
    g.MoveCursor(id, dc, {x0 + 40, 100});
    EXPECT_EQ(g.FindCursor(id)->m_nLastX, x0 + 40);
    EXPECT_NE(img, before);
    g.MoveCursor(id, dc, {x0, 100});
  }
  EXPECT_EQ(img, before);
}

TEST_F(GraphImage, HitBandAndHiddenCursors) {
  Fix(0, 310, 0, 280);
  CDoubleArray x{0, 310}, y{140, 140};
  Add(x, y, kRed);
  Render();
  const int id = g.AddCursor(0);  // in the middle of the plot area as last drawn
  QImage img = Render();
  const int cx = g.FindCursor(id)->m_nLastX;
  EXPECT_EQ(cx, 80 + 155);
  for (int px = cx - 2; px <= cx + 1; ++px) EXPECT_EQ(g.HitTestCursor({px, 100}), id) << px;
  EXPECT_EQ(g.HitTestCursor({cx - 3, 100}), -1);
  EXPECT_EQ(g.HitTestCursor({cx + 2, 100}), -1);
  g.FindCursor(id)->m_bVisible = 0;
  img = Render();
  EXPECT_EQ(g.HitTestCursor({cx, 100}), -1);
  EXPECT_EQ(g.GetCursorValue(id), DBL_MIN);
  for (int px = cx - 2; px <= cx + 2; ++px) ASSERT_FALSE(Is(img, px, 100, kGreen));
}

TEST_F(GraphImage, TitlesTakeRoomAndStandAtTheirCorners) {
  Fix(0, 310, 0, 280);
  CDoubleArray x{0, 310}, y{140, 140};
  Add(x, y, kRed);
  g.m_Title[0] = "Decay";
  g.m_Title[3] = "Time (ns)";
  g.m_TitleShown[0] = 1;
  g.m_TitleShown[3] = 1;
  const QImage img = Render();
  // The room is measured with the target's own font.
  const int cy = QFontMetrics(QApplication::font()).height();
  EXPECT_EQ(g.m_PlotRect.top, 10 + cy);
  EXPECT_EQ(g.m_PlotRect.bottom, 290 - cy);
  auto inkIn = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int py = std::max(0, y0); py < std::min(300, y1); ++py)
      for (int px = std::max(0, x0); px < std::min(400, x1); ++px) n += IsDark(img, px, py);
    return n;
  };
  const RECT& p = g.m_PlotRect;
  EXPECT_GT(inkIn(p.left, p.top - cy, p.left + 60, p.top - 1), 5);    // title 0, above at the left
  EXPECT_GT(inkIn(p.right - 120, p.bottom + 1, p.right, 300), 5);     // title 3, below at the right
  EXPECT_EQ(inkIn(p.right - 80, p.top - cy, p.right, p.top - 1), 0);  // title 2 not shown
}

TEST_F(GraphImage, MarksAreCentredOnThePoints) {
  Fix(0, 310, 0, 280);
  CDoubleArray x{100, 200}, y{100, 100};
  const int id = Add(x, y, kRed);
  CGraphData* d = g.FindData(id);
  d->m_bShowMark = 1;
  d->m_Mark.m_nShape = CMarkDraw::Square;
  d->m_Mark.m_bFilled = 1;
  d->m_Mark.m_nSize = 4;
  d->m_Mark.m_Color = kBlue;
  d->m_Pen = CDC::SolidPen(kRed, 1);
  QImage img = Render();
  // Point (100, 100) is pixel (180, 190): a filled 8 x 8 box from (176, 186).
  for (int px = 176; px < 184; ++px)
    for (int py = 186; py < 194; ++py)
      if (py != 190) {
        ASSERT_TRUE(Is(img, px, py, kBlue)) << px << "," << py;
      }
  EXPECT_FALSE(Is(img, 175, 186, kBlue));
  EXPECT_FALSE(Is(img, 184, 186, kBlue));
  d->m_Mark.m_nShape = CMarkDraw::Triangle;
  d->m_Mark.m_bFilled = 0;
  img = Render();
  EXPECT_TRUE(Is(img, 180, 186, kBlue));   // apex at (x, y - s)
  EXPECT_FALSE(Is(img, 180, 188, kBlue));  // outline only
}

// The engine's marks against each mark drawn alone as its shape (the way a
// printer gets them) into the plot area's clip: pixel for pixel the same,
// whatever the shape, its fill and size (up to the widest mark taken as bits
// of a 64-bit row, and one past), where the point lies (on the edges,
// outside, twice) and where the graph sits in the image.
TEST_F(GraphImage, MarksLookTheSameAsEachMarkDrawnAlone) {
  Fix(0, 310, 0, 280);
  CDoubleArray x, y;
  for (int i = -14; i <= 330; i += 3) {
    const double v = (i * 37) % 300 - 10;
    x.insert(x.end(), {double(i), double(i), i + 0.4});
    y.insert(y.end(), {v, v, 280 - v});
  }
  const int id = Add(x, y, kRed);
  CGraphData* d = g.FindData(id);
  d->m_bShowMark = 1;
  d->m_Pen = QPen(Qt::NoPen);  // marks only
  struct Case {
    int shape, filled, size;
    RECT target;
  };
  const RECT home{0, 0, 400, 300}, shifted{37, 21, 437, 321};
  std::vector<Case> cases;
  for (int shape : {CMarkDraw::Circle, CMarkDraw::Triangle, CMarkDraw::Square})
    for (int filled : {0, 1})
      for (int size : {1, 4, 7, 12, 30}) cases.push_back({shape, filled, size, home});
  cases.push_back({CMarkDraw::Circle, 0, 31, home});
  cases.push_back({CMarkDraw::Square, 1, 31, home});
  cases.push_back({CMarkDraw::Circle, 0, 4, shifted});
  cases.push_back({CMarkDraw::Triangle, 1, 5, shifted});
  cases.push_back({CMarkDraw::Circle, 0, 0, home});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " filled " << c.filled << " size " << c.size << " left "
                                    << c.target.left);
    d->m_Mark.m_nShape = c.shape;
    d->m_Mark.m_bFilled = c.filled;
    d->m_Mark.m_nSize = c.size;
    d->m_Mark.m_Color = kBlue;
    auto draw = [&](bool marks) {
      d->m_bShowMark = marks ? 1 : 0;
      QImage img(460, 340, QImage::Format_RGB32);
      img.fill(Qt::white);
      QPainter p(&img);
      CDC dc(p, DcKind::Screen);
      g.Draw(dc, c.target);
      return img;
    };
    const QImage engine = draw(true);
    QImage expected = draw(false);
    {
      QPainter p(&expected);
      CDC dc(p, DcKind::Screen);
      const RECT& plot = d->m_PlotRect;
      dc.SetClipRect(plot);
      for (int i = 0; i < d->m_nCount; ++i)
        d->m_Mark.Draw(dc, plot.left + TruncToPixel((x[i] - d->m_dAxisXMin) * d->m_dScaleX),
                       plot.bottom - TruncToPixel((y[i] - d->m_dAxisYMin) * d->m_dScaleY));
    }
    if (c.size > 0) {
      ASSERT_NE(engine, draw(false)) << "no marks drawn";
    }
    int differing = 0;
    for (int py = 0; py < engine.height(); ++py)
      for (int px = 0; px < engine.width(); ++px) differing += engine.pixel(px, py) != expected.pixel(px, py);
    EXPECT_EQ(differing, 0);
  }
}

// A graph that keeps its layers draws, after any change, what a graph that
// draws everything draws: the same steps on both, compared pixel for pixel.
TEST(GraphLayers, KeptLayersDrawWhatAFullDrawingDraws) {
  CDoubleArray x, a, b, c, top;
  for (int i = 0; i <= 300; ++i) {
    x.push_back(i);
    a.push_back(20 + i / 2.0);
    b.push_back(250 - i / 3.0);
    c.push_back(100 + 40 * std::sin(i / 20.0));
    top.push_back(140);
  }
  CGraph2D kept, full;
  kept.m_bKeepLayers = 1;
  std::vector<int> ids;
  int topId = -1, cursor = -1;
  auto both = [&](const std::function<void(CGraph2D&)>& f) {
    f(kept);
    f(full);
  };
  auto add = [&](CDoubleArray& y, COLORREF colour, int onTop) {
    int id = -1;
    both([&](CGraph2D& g) {
      id = g.AddData(&x, &y, -1, -1, onTop);
      g.SetDataColor(id, colour);
      g.FindData(id)->m_bShowMark = 0;
    });
    return id;
  };
  auto update = [&](int id, CDoubleArray& y) { both([&](CGraph2D& g) { g.UpdateData(id, &x, &y, -1, -1); }); };
  struct Step {
    const char* what;
    std::function<void()> change;
    int width = 400;
  } steps[] = {
      {"three series and a cursor",
       [&] {
         both([&](CGraph2D& g) { g.SetBackColor(kBack); });
         for (auto [y, colour] : {std::pair{&a, kRed}, {&b, kBlue}, {&c, kGreen}}) ids.push_back(add(*y, colour, 0));
         both([&](CGraph2D& g) { cursor = g.AddCursor(0); });
       }},
      {"nothing", [] {}},
      {"a series on top", [&] { topId = add(top, RGB(0, 0, 0), 1); }},
      {"the top series changed",
       [&] {
         for (double& v : top) v += 7;
         update(topId, top);
       }},
      {"the last series changed",
       [&] {
         for (double& v : c) v -= 9;
         update(ids[2], c);
       }},
      {"the last series changed again",
       [&] {
         for (double& v : c) v += 4;
         update(ids[2], c);
       }},
      {"the first series changed",
       [&] {
         for (double& v : a) v += 11;
         update(ids[0], a);
       }},
      {"the same values given again", [&] { update(ids[1], b); }},
      {"a series hidden", [&] { both([&](CGraph2D& g) { g.FindData(ids[1])->m_bVisible = 0; }); }},
      {"shown again in another colour",
       [&] {
         both([&](CGraph2D& g) {
           g.FindData(ids[1])->m_bVisible = 1;
           g.SetDataColor(ids[1], RGB(255, 0, 255));
         });
       }},
      {"marks", [&] { both([&](CGraph2D& g) { g.FindData(ids[2])->m_bShowMark = 1; }); }},
      {"fixed axes",
       [&] {
         both([&](CGraph2D& g) {
           g.m_bAutoX = g.m_bAutoY = 0;
           g.m_dFixedXMin = 10;
           g.m_dFixedXMax = 250;
           g.m_dFixedYMin = 0;
           g.m_dFixedYMax = 300;
         });
       }},
      {"a cursor moved",
       [&] {
         both([&](CGraph2D& g) {
           g.FindCursor(cursor)->m_dValue = 120;
           g.FindCursor(cursor)->m_nPos = -1;
         });
       }},
      {"a title",
       [&] {
         both([&](CGraph2D& g) {
           g.m_Title[2] = "t";
           g.m_TitleShown[2] = 1;
         });
       }},
      {"the first series removed", [&] { both([&](CGraph2D& g) { g.RemoveData(ids[0]); }); }},
      {"a series added under the top one", [&] { ids.push_back(add(a, kRed, 0)); }},
      {"a narrower window", [] {}, 300},
      {"every series removed", [&] { both([&](CGraph2D& g) { g.ClearData(1); }); }},
      {"one again", [&] { ids.push_back(add(b, kBlue, 0)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    auto render = [&](CGraph2D& g) {
      QImage img(step.width, 300, QImage::Format_RGB32);
      img.fill(Qt::white);
      QPainter p(&img);
      CDC dc(p, DcKind::Screen);
      g.Draw(dc, {0, 0, step.width, 300});
      return img;
    };
    const QImage want = render(full);
    EXPECT_TRUE(render(kept) == want);
    EXPECT_TRUE(render(kept) == want) << "drawn again";
  }
}

// Enough series to be drawn on threads draw, on a graph that keeps its
// layers, the pixels of one drawing after another: crossing curves of many
// colours (later ones over earlier ones), a hidden one, a dashed pen, one
// with marks (drawn in order, not on threads), at two sizes and zoomed in.
TEST(GraphLayers, SeriesDrawnOnThreadsDrawWhatOneAfterAnotherDraws) {
  constexpr int kSeries = 48, kPoints = 8192;
  CDoubleArray x(kPoints);
  std::vector<CDoubleArray> ys(kSeries, CDoubleArray(kPoints));
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < kPoints; ++i) x[i] = 0.025 * i;
  for (int s = 0; s < kSeries; ++s) {
    double v = 100 + s * 3;
    for (int i = 0; i < kPoints; ++i) {
      v += static_cast<double>(next() % 2001) / 100.0 - 10.0;
      ys[s][i] = v + 60 * std::sin(i / (300.0 + 40 * s));
    }
  }
  for (const char* kind : {"plain", "marks under", "dashed"}) {
    SCOPED_TRACE(kind);
    CGraph2D kept, full;
    kept.m_bKeepLayers = 1;
    for (CGraph2D* g : {&kept, &full}) {
      g->SetBackColor(kBack);
      for (int s = 0; s < kSeries; ++s) {
        const int id = g->AddData(&x, &ys[s], -1, -1, s == kSeries - 1 ? 1 : 0);
        g->SetDataColor(id, RGB((s * 53) % 256, (s * 97) % 256, (s * 151) % 256));
        g->FindData(id)->m_bShowMark = std::string(kind) == "marks under" && s == 20 ? 1 : 0;
        if (std::string(kind) == "dashed" && s % 5 == 0) g->FindData(id)->m_Pen.setStyle(Qt::DashLine);
      }
      g->FindData(7)->m_bVisible = 0;
      g->AddCursor(0);
    }
    auto render = [](CGraph2D& g, int w, int h) {
      QImage img(w, h, QImage::Format_RGB32);
      img.fill(Qt::white);
      QPainter p(&img);
      CDC dc(p, DcKind::Screen);
      g.Draw(dc, {0, 0, w, h});
      return img;
    };
    for (const auto& [w, h] : {std::pair{1200, 700}, std::pair{500, 320}}) {
      const QImage want = render(full, w, h);
      EXPECT_TRUE(render(kept, w, h) == want) << w << "x" << h;
    }
    for (CGraph2D* g : {&kept, &full}) {
      g->m_bAutoX = g->m_bAutoY = 0;
      g->m_dFixedXMin = 40;
      g->m_dFixedXMax = 60;
      g->m_dFixedYMin = 0;
      g->m_dFixedYMax = 250;
    }
    EXPECT_TRUE(render(kept, 900, 600) == render(full, 900, 600)) << "zoomed";
  }
}

// ---------------------------------------------------------------- printing

class GraphPrint : public GraphImage {
 protected:
  void SetUp() override {
    GraphImage::SetUp();
    Fix(0, 310, 0, 280);
    x = {0, 310};
    y = {140, 140};
    Add(x, y, kRed);
    cursor = g.AddCursor(0);
  }
  CDoubleArray x, y;
  int cursor = 0;
};

TEST_F(GraphPrint, PageScalesPensAndFonts) {
  const int w = 2480, h = 3508;  // A4 at 300 dpi
  QImage page(w, h, QImage::Format_RGB32);
  page.fill(Qt::white);
  int lineWidth = 0;
  {
    QPainter p(&page);
    CDC dc(p, DcKind::Printer);
    lineWidth = dc.PrinterLineWidth();
    g.FindCursor(cursor)->m_nPrintPos = 600;
    g.m_Margin = {400, 100, 100, 200};  // room for the labels, as the printing views give
    g.Draw(dc, {0, 0, w, h});
  }
  const QSize screen = CDC::ScreenSize();
  EXPECT_EQ(lineWidth,
            std::max(1, static_cast<int>(std::sqrt(double(w) * h / (double(screen.width()) * screen.height())))));
  ASSERT_GT(lineWidth, 1);
  const RECT pr = g.m_PlotRect;
  EXPECT_EQ(pr.right, w - 100);
  // The series line is lineWidth pixels thick.
  const int midY = pr.bottom - (pr.bottom - pr.top) / 2;
  int thick = 0;
  for (int py = midY - 20; py <= midY + 20; ++py) thick += Is(page, pr.left + 1000, py, kRed) ? 1 : 0;
  EXPECT_NEAR(thick, lineWidth, 1);
  // The printed cursor is a solid line in its colour at its print position.
  int cursorWidth = 0;
  for (int px = pr.left + 600 - 20; px <= pr.left + 600 + 20; ++px) cursorWidth += Is(page, px, pr.top + 500, kGreen);
  EXPECT_NEAR(cursorWidth, lineWidth, 1);
  // Labels in the printer font: a fixed-pitch font of height 2 * min(w, h) / 120.
  EXPECT_TRUE(g.m_PrintFont.fixedPitch());
  EXPECT_EQ(QFontMetrics(g.m_PrintFont).height(), 2 * (w / 120));
  int top = -1, bottom = -1;
  for (int py = pr.bottom + 1; py < h; ++py) {
    bool row = false;
    for (int px = pr.left; px < pr.right && !row; ++px) row = IsDark(page, px, py);
    if (row) {
      if (top < 0) top = py;
      bottom = py;
    }
  }
  ASSERT_GE(top, 0);
  EXPECT_GE(bottom - top + 1, 20);  // digits of a 41-pixel cell, not a 15-pixel screen font
}

TEST_F(GraphPrint, PrintingLeavesTheScreenCursorWhereItWas) {
  QImage img = Render();
  const int pos = g.FindCursor(cursor)->m_nPos;
  QImage page(2480, 3508, QImage::Format_RGB32);
  {
    QPainter p(&page);
    CDC dc(p, DcKind::Printer);
    g.Draw(dc, {0, 0, 2480, 3508});  // no print position: placed from the stored value
  }
  EXPECT_EQ(g.FindCursor(cursor)->m_nPos, pos);
  Render();
  EXPECT_EQ(g.FindCursor(cursor)->m_nLastX, 80 + pos);
}

// Line widths and font sizes of the page content streams of a PDF file.
struct PdfContent {
  std::vector<double> lineWidths;
  bool hasText = false;
  bool hasImage = false;
  int curves = 0;  // Bezier segments ("c")
};

PdfContent ReadPdf(const QString& path) {
  PdfContent out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QByteArray pdf = f.readAll();
  out.hasImage = pdf.contains("/Subtype /Image");
  qsizetype pos = 0;
  while ((pos = pdf.indexOf("stream\n", pos)) >= 0) {
    const qsizetype start = pos + 7;
    const qsizetype end = pdf.indexOf("endstream", start);
    if (end < 0) break;
    QByteArray body = pdf.mid(start, end - start);
    const QByteArray dict = pdf.mid(std::max<qsizetype>(0, pos - 200), 200);
    if (dict.contains("FlateDecode")) {
      QByteArray withSize(4, '\0');
      const quint32 guess = 64u << 20;
      withSize[0] = char(guess >> 24);
      withSize[1] = char(guess >> 16);
      withSize[2] = char(guess >> 8);
      withSize[3] = char(guess);
      body = qUncompress(withSize + body);
    }
    const QString text = QString::fromLatin1(body);
    static const QRegularExpression widthOp(QStringLiteral("(?:^|\\s)([0-9.]+) w(?:\\s|$)"));
    for (auto it = widthOp.globalMatch(text); it.hasNext();) out.lineWidths.push_back(it.next().captured(1).toDouble());
    if (text.contains(QStringLiteral(" Tf"))) out.hasText = true;
    static const QRegularExpression curveOp(QStringLiteral("\\sc(?=\\s)"));
    out.curves += static_cast<int>(text.count(curveOp));
    pos = end;
  }
  return out;
}

TEST_F(GraphPrint, PdfPageCarriesThePrinterLineWidth) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("graph.pdf"));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  int lineWidth = 0;
  RECT page;
  {
    CPrinterDC pdc(printer);
    ASSERT_TRUE(pdc.IsValid());
    page = pdc.PageRect();
    lineWidth = pdc.Dc().PrinterLineWidth();
    g.FindCursor(cursor)->m_nPrintPos = 100;
    g.Draw(pdc.Dc(), page);
  }
  EXPECT_GT(page.right, 2000);  // printer pixels, not screen pixels
  EXPECT_EQ(g.m_PlotRect.right, page.right - 10);
  EXPECT_EQ(QFontMetrics(g.m_PrintFont).height(), 2 * (std::min(page.right, page.bottom) / 120));
  const PdfContent pdf = ReadPdf(file);
  ASSERT_FALSE(pdf.lineWidths.empty());
  EXPECT_NE(std::find(pdf.lineWidths.begin(), pdf.lineWidths.end(), double(lineWidth)), pdf.lineWidths.end())
      << "no stroke of width " << lineWidth;
  EXPECT_TRUE(pdf.hasText);
}

// A printer gets every mark as a shape at its own resolution, never a
// pre-rendered image of one.
TEST_F(GraphPrint, PrintedMarksAreShapes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CDoubleArray px{10, 100, 200, 300}, py{50, 100, 150, 200};
  const int id = Add(px, py, kBlue);
  g.FindData(id)->m_bShowMark = 1;
  const auto print = [&](const char* name) {
    const QString file = dir.filePath(QString::fromLatin1(name));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    {
      CPrinterDC pdc(printer);
      EXPECT_TRUE(pdc.IsValid());
      if (pdc.IsValid()) g.Draw(pdc.Dc(), pdc.PageRect());
    }
    return ReadPdf(file);
  };
  const PdfContent circles = print("circles.pdf");
  EXPECT_FALSE(circles.hasImage);
  g.FindData(id)->m_bShowMark = 0;
  const PdfContent none = print("none.pdf");
  EXPECT_GE(circles.curves - none.curves, 4 * 4) << "four circles of four curves each";
}

}  // namespace

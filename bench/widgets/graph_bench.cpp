// Drawing cost of a full graph and of one cursor-drag repaint, each against
// the bare QPainter::drawPolyline of the same points into the same image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/widgets/graph2d.h"
#include "app/widgets/stcgraph.h"

namespace {

// The series are built once and shared by the graphs, which take pointers to them. MappedPoints
// draws such a graph once to learn its pixel mapping, and DrawBare strokes the resulting points
// with plain Qt. Timed runs each benchmark's body and reports its mean time as a multiple of that
// bare cost.
constexpr int kSeries = 100;
constexpr int kPoints = 8192;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Data {
  CDoubleArray x;
  std::vector<CDoubleArray> y;
  Data() {
    for (int i = 0; i < kPoints; ++i) x.push_back(i * 0.0122);  // ns
    for (int k = 0; k < kSeries; ++k) {
      CDoubleArray s;
      unsigned seed = 12345u + k;
      for (int i = 0; i < kPoints; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 30 of the generator give noise from -0.5 up to just under 0.5, so at most 10
        // counts either way below. The seed depends only on k, so each run draws the same curves.
        const double noise = ((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
        s.push_back(1000.0 * std::exp(-i / (300.0 + 20 * k)) + 5 * k + 20 * noise);
      }
      y.push_back(std::move(s));
    }
  }
};

const Data& TheData() {
  static const Data d;
  return d;
}

// With k up to 99 the channels stay within a byte: red ends at 139 and green at 57.
COLORREF SeriesColour(int k) { return RGB(static_cast<uint8_t>(40 + k), static_cast<uint8_t>(255 - 2 * k), 128); }

void Fill(CGraph2D& g, bool marks) {
  const Data& d = TheData();
  g.ClearData(0);
  for (int k = 0; k < kSeries; ++k) {
    // The graph gets addresses, not the arrays, which is why the data is static and outlives it.
    const int id = g.AddData(&d.x, &d.y[k], -1, -1, 0);
    g.SetDataColor(id, SeriesColour(k));
    g.FindData(id)->m_bShowMark = marks ? 1 : 0;
  }
}

// The pixels the engine maps the series to, for the bare polylines.
std::vector<std::vector<QPoint>> MappedPoints() {
  CGraph2D g;
  Fill(g, false);
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  {
    QPainter p(&img);
    CDC dc(p, DcKind::Screen);
    // The plot rectangle, axis minimum and scales read below are taken after this draw, when the
    // graph has laid out its series for this image size.
    g.Draw(dc, {0, 0, kWidth, kHeight});
  }
  std::vector<std::vector<QPoint>> out;
  for (const auto& s : g.m_DataList) {
    std::vector<QPoint> pts;
    for (int i = 0; i < s->m_nCount; ++i) {
      // Pixel rows grow downwards, so y is subtracted from the bottom edge while x is added to the
      // left one.
      pts.emplace_back(s->m_PlotRect.left + TruncToPixel(((*s->m_pX)[i] - s->m_dAxisXMin) * s->m_dScaleX),
                       s->m_PlotRect.bottom - TruncToPixel(((*s->m_pY)[i] - s->m_dAxisYMin) * s->m_dScaleY));
    }
    out.push_back(std::move(pts));
  }
  return out;
}

// Qt strokes a clipped polyline faster than an unclipped one, so both count
// as the bare cost; the ratios are taken against the faster.
void DrawBare(QImage& img, const std::vector<std::vector<QPoint>>& pts, bool clip) {
  QPainter p(&img);
  if (clip) p.setClipRect(QRect(80, 10, kWidth - 90, kHeight - 20));
  for (size_t k = 0; k < pts.size(); ++k) {
    p.setPen(CDC::SolidPen(SeriesColour(static_cast<int>(k)), 1));
    p.drawPolyline(pts[k].data(), static_cast<int>(pts[k].size()));
  }
}

// Seconds for the bare polylines (best of a few runs, clipped or not).
double BaselineSeconds() {
  // A static initialised by the lambda: the first call measures, later calls return the same
  // figure, so the ratios of one run share a divisor.
  static const double secs = [] {
    const auto pts = MappedPoints();
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    double best = 1e9;
    for (int r = 0; r < 10; ++r) {
      // Cleared before the clock starts, so the fill is not counted.
      img.fill(Qt::white);
      const auto t0 = std::chrono::steady_clock::now();
      // Odd runs are clipped, giving five of each kind.
      DrawBare(img, pts, r % 2 == 1);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  }();
  return secs;
}

// Adds up its own clock readings around body and divides the mean by the baseline: 30 ms over 10
// iterations against 2 ms gives 1.5. The baseline is asked for after the loop, so measuring it
// does not fall into the benchmark's own time.
template <class F>
void Timed(benchmark::State& state, F&& body) {
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (state.iterations() > 0) {
    state.counters["x_polylines"] = total / static_cast<double>(state.iterations()) / BaselineSeconds();
  }
}

void BM_BarePolylines(benchmark::State& state) {
  const auto pts = MappedPoints();
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  Timed(state, [&] { DrawBare(img, pts, state.range(0) != 0); });
}
BENCHMARK(BM_BarePolylines)->Arg(0)->Arg(1)->ArgName("clip")->Unit(benchmark::kMillisecond);

void BM_GraphDraw(benchmark::State& state) {
  CGraph2D g;
  Fill(g, state.range(0) != 0);
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&img);
  CDC dc(p, DcKind::Screen);
  Timed(state, [&] { g.Draw(dc, {0, 0, kWidth, kHeight}); });
}
BENCHMARK(BM_GraphDraw)->Arg(0)->Arg(1)->ArgName("marks")->Unit(benchmark::kMillisecond);

void BM_CursorDragRepaint(benchmark::State& state) {
  CStcGraph w;
  w.resize(kWidth, kHeight);
  Fill(w.m_Graph, false);
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) {
    state.SkipWithError("window not exposed");
    return;
  }
  w.repaint();
  const int id = w.m_Graph.AddCursor(0);
  w.m_CursorIds.push_back(static_cast<unsigned>(id));
  w.SetCursorValue(0, 50.0);
  // Read after the cursor is set to 50, so that the press below lands on the cursor's own pixel
  // column.
  const int x0 = w.m_Graph.FindCursor(id)->m_nLastX;
  auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local(x, 500);
    QMouseEvent ev(type, local, w.mapToGlobal(local), button, buttons, Qt::NoModifier);
    // sendEvent returns once the widget has handled the event, so a move is complete before the
    // repaint that follows.
    QCoreApplication::sendEvent(&w, &ev);
  };
  send(QEvent::MouseButtonPress, x0, Qt::LeftButton, Qt::LeftButton);
  int step = 0;
  Timed(state, [&] {
    // Even steps go to x0 - 40 and odd ones to x0 + 40, so the cursor has a new place to be drawn
    // each time. A move names no button as its cause but reports the left one as held.
    send(QEvent::MouseMove, x0 + (step++ % 2 ? 40 : -40), Qt::NoButton, Qt::LeftButton);
    w.repaint();
  });
  send(QEvent::MouseButtonRelease, x0, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_CursorDragRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

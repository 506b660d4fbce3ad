// The spectrum window with 20 curves of 7,000 points: a scan's progress
// message and a cursor drag step, each with its repaint, against the bare
// repaint of the same graph.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/messages/Messages.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "bench/support/bench_support.h"

namespace {

// Builds one window with its curves on first use, and each benchmark works on that same window, so
// state one of them leaves behind reaches the next. main runs them under an offscreen Qt
// application and prints two ratios to the bare redraw's time.
constexpr int kCurves = 20;
constexpr int kPoints = 7000;

struct Window {
  CDataManager data;
  std::unique_ptr<CSpectMeasView> view;
  Window() {
    data.EditSpectColSelect()->Cursor1 = data.EditSpectColSelect()->Cursor2 = data.EditSpectColSelect()->PeakPos = 1;
    data.EditSpectColSelect()->BuildColumnList();
    for (int k = 0; k < kCurves; ++k) {
      auto r = std::make_unique<CSpectProfData>();
      r->Name = "s" + std::to_string(k);
      r->PointCount = kPoints;
      for (int i = 0; i < kPoints; ++i) {
        r->Wavelength.push_back(300 + 0.1 * i);
        // Curve k peaks at 1000 on point 300 * k and falls to half 400 points away: the last, k =
        // 19, peaks at point 5700, wavelength 870.
        const double d = (i - 300.0 * k) / 400.0;
        r->Values.push_back(1000.0 / (1 + d * d));
      }
      r->Display = r->DisplayLinear = r->Values;
      data.AddSpectProfile(std::move(r));
    }
    view = std::make_unique<CSpectMeasView>(data, SpectViewServices{});
    view->resize(1000, 700);
    view->OnInitialUpdate();
    view->UpdateGraph(0);
    view->show();
    QApplication::processEvents();
  }
};

Window& Shared() {
  static Window w;
  return w;
}

void BM_BareRedraw(benchmark::State& state) {
  Window& w = Shared();
  for (auto _ : state) {
    w.view->Graph.Invalidate();
    w.view->Graph.repaint();
  }
}
BENCHMARK(BM_BareRedraw)->Unit(benchmark::kMillisecond);

void BM_ProgressMessage(benchmark::State& state) {
  Window& w = Shared();
  for (auto _ : state) {
    plat::SendMessage(w.view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
    w.view->Graph.repaint();
  }
}
BENCHMARK(BM_ProgressMessage)->Unit(benchmark::kMillisecond);

void BM_CursorDragStep(benchmark::State& state) {
  Window& w = Shared();
  CStcGraph& g = w.view->Graph;
  // The drag state is set by hand because no mouse press is sent; it is cleared after the loop
  // since the window is shared.
  g.m_bDragging = 1;
  g.m_nDragId = static_cast<int>(g.m_CursorIds[0]);
  double x = 400;
  for (auto _ : state) {
    // x changes on every step, from 400 up to 900 and back to 400, inside the curves' 300 to
    // 999.9.
    x = x >= 900 ? 400 : x + 1;
    g.SetCursorValue(0, x, 0);
    plat::SendMessage(w.view->GetSafeHwnd(), wm::MOUSEMOVE, 0, 0);
    g.repaint();
  }
  g.m_bDragging = 0;
  g.m_nDragId = -1;
}
BENCHMARK(BM_CursorDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this when the application is built, so it comes first; the 0 keeps a platform already
  // set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.times["BM_BareRedraw"];
  if (bare > 0) {
    std::printf("progress message / bare redraw: %.2f\n", reporter.times["BM_ProgressMessage"] / bare);
    std::printf("cursor drag step / bare redraw: %.2f\n", reporter.times["BM_CursorDragStep"] / bare);
  }
  // The static Window outlives app, and a widget must not, so the view goes here.
  Shared().view.reset();
  benchmark::Shutdown();
  return 0;
}

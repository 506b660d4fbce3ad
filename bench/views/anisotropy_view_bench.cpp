// A progress message of an anisotropy measurement (8,192 points x 7 series:
// copy, re-point, rescale and the five list rows) against the bare redraw of
// the three graphs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "platform/core/message.h"
#include "tests/support/data_records.h"

namespace {

// Both benchmarks use one Fixture, a shown view over a filled data manager, and both repaint the
// same three graphs; only BM_ProgressMessage sends the message first. Their times reach g_progress
// and g_redraw through ReportRuns, and Finalize prints the ratio once all runs are over.
constexpr int kPoints = 8192;

struct Fixture {
  Fixture() {
    CAniProfData& a = testsupport::AniRecord(dm);
    for (int k = 0; k < 7; ++k) {
      a.SetSize(k, kPoints);
      a.RowValid[k] = 1;
      for (int i = 0; i < kPoints; ++i) {
        a.Time[k][i] = 0.01 * i;
        // Series 0 to 3 fall from 10010 towards 10, series 4 to 6 from 0.3 towards 0. At point
        // 1000 that is about 3689 and 0.041.
        a.Data[k][i] = k < 4 ? 1e4 * std::exp(-0.001 * i) + 10 : 0.3 * std::exp(-0.002 * i);
      }
    }
    a.FitRangeIndex = {100, kPoints - 100};
    dm.UpdateAnisotropyDisplayData();
    AnisotropyViewContext ctx;
    ctx.data = &dm;
    ctx.measuring = [] { return true; };
    view = std::make_unique<CAnisotropyMeasView>(ctx);
    view->resize(1100, 950);
    view->InitGraphsAndList();
    view->UpdateGraphData();
    view->show();
    QApplication::processEvents();
  }
  // Must stay declared before view: members are destroyed in reverse order, and the view's context
  // points to dm.
  CDataManager dm;
  std::unique_ptr<CAnisotropyMeasView> view;
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

double g_progress = 0, g_redraw = 0;

void BM_ProgressMessage(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    plat::SendMessage(f.view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
    for (int g = 0; g < 3; ++g) f.view->Graph(g).repaint();
  }
  // Only a placeholder, since ReportRuns puts the measured time here after the run.
  g_progress = state.iterations() ? 1.0 : 0.0;
}
BENCHMARK(BM_ProgressMessage)->Unit(benchmark::kMillisecond);

void BM_BareRedraw(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state)
    for (int g = 0; g < 3; ++g) f.view->Graph(g).repaint();
}
BENCHMARK(BM_BareRedraw)->Unit(benchmark::kMillisecond);

// Prints the ratio of the two means after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_name.function_name == "BM_ProgressMessage") g_progress = r.GetAdjustedRealTime();
      if (r.run_name.function_name == "BM_BareRedraw") g_redraw = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // g_redraw stays 0 if a filter left the bare redraw out, and there is then nothing to divide
    // by.
    if (g_redraw > 0) std::printf("progress / bare redraw = %.2f\n", g_progress / g_redraw);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which chooses its platform when constructed; the 0 keeps a value
  // already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The view goes before the application object does.
  Shared().view.reset();
  benchmark::Shutdown();
  return 0;
}

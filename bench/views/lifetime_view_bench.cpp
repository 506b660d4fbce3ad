// The lifetime window during a measurement: 20 decays of 4,096 channels, a
// progress message for the growing last decay with its repaint, against the
// bare repaint of the same decay graph.
#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "bench/support/bench_support.h"
#include "platform/core/message.h"

namespace {

constexpr int kDecays = 20;
constexpr int kChannels = 4096;

struct Window {
  CDataManager data;
  bool measuring = false;
  std::unique_ptr<CLifetimeMeasView> view;
  Window() {
    data.LifetimeColSelect.FWHM = data.LifetimeColSelect.PeakPos = data.LifetimeColSelect.Integral = 1;
    data.LifetimeColSelect.BuildColumnTable();
    for (int k = 0; k < kDecays; ++k) {
      auto p = std::make_unique<CLifetimeProfData>();
      p->Name = "d" + std::to_string(k);
      p->SetSize(kChannels);
      for (int i = 0; i < kChannels; ++i) {
        p->Time[i] = 0.01 * i;
        const double t = p->Time[i] - 2.0;
        p->Counts[i] = t < 0 ? 10 + 1e4 * std::exp(-t * t * 8) : 10 + 1e4 * std::exp(-t / (1.0 + k * 0.2));
      }
      data.AddLifetimeProfile(std::move(p));
    }
    data.UpdateLifetimeDisplayData();
    LifetimeViewContext ctx{&data, [this] { return measuring; }, [] { return false; }, nullptr, {}, {}};
    view = std::make_unique<CLifetimeMeasView>(ctx);
    view->resize(1000, 760);
    view->InitGraphs();
    view->UpdateDecaySeries();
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
    w.view->DecayGraph().Invalidate();
    w.view->DecayGraph().repaint();
  }
}
BENCHMARK(BM_BareRedraw)->Unit(benchmark::kMillisecond);

void BM_ProgressRedraw(benchmark::State& state) {
  Window& w = Shared();
  w.measuring = true;
  double grow = 1.0;
  for (auto _ : state) {
    {
      // The worker's share: the last decay gains counts.
      auto lock = w.data.LockLists();
      CLifetimeProfData* p = w.data.GetLifetimeProfile(kDecays - 1);
      grow = grow > 2.0 ? 1.0 : grow + 0.01;
      for (double& v : p->CountsLog) v += std::log10(grow) * 1e-3;
    }
    plat::SendMessage(w.view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
    w.view->DecayGraph().repaint();
  }
  w.measuring = false;
}
BENCHMARK(BM_ProgressRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.times["BM_BareRedraw"];
  if (bare > 0) std::printf("progress redraw / bare redraw: %.2f\n", reporter.times["BM_ProgressRedraw"] / bare);
  Shared().view.reset();
  benchmark::Shutdown();
  return 0;
}

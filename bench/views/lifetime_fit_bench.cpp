// A fit of one decay through the lifetime window that shows 300 decays of
// 4096 channels, each with its IRF (the view's request, its wait, the result
// stored, the rows, the curves and the repaint of both graphs), against the
// fit library's own time for the same request (start, wait, fetch). Prints
// the ratio. Pin the run with taskset: both sides use the same cores.
#include <QApplication>
#include <QComboBox>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/analysis/FitRunner.h"
#include "app/data/DataManager.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "bench/support/bench_support.h"
#include "platform/core/msgbox.h"

namespace {

constexpr int kDecays = 300;
constexpr int kChannels = 4096;
constexpr int kFitted = 150;
constexpr double kStep = 0.01;  // ns per channel

// The wait of both sides: a poll every 50 us until the worker has ended.
int WaitForFit(analysis::FitRunner& r) {
  while (!r.Poll({})) std::this_thread::sleep_for(std::chrono::microseconds(50));
  return plat::IDOK;
}

// Counts of an IRF convolved with two exponentials over a background,
// with a little deterministic scatter.
std::unique_ptr<CLifetimeProfData> Decay(int k) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = "d" + std::to_string(k);
  p->SetSize(kChannels);
  std::vector<double> irf(kChannels), model(kChannels, 0.0);
  for (int i = 0; i < kChannels; ++i) {
    const double t = (i - 300) * kStep;
    irf[i] = 1e4 * std::exp(-t * t / (2 * 0.05 * 0.05));
  }
  const double tau1 = 2.0 + 0.01 * (k % 10), tau2 = 0.4;
  for (int i = 0; i < kChannels; ++i)
    for (int j = std::max(0, i - 1500); j <= i; ++j) {
      const double dt = (i - j) * kStep;
      model[i] += irf[j] * (0.7 * std::exp(-dt / tau1) + 0.3 * std::exp(-dt / tau2));
    }
  const double peak = *std::max_element(model.begin(), model.end());
  for (int i = 0; i < kChannels; ++i) {
    p->Time[i] = i * kStep;
    const double v = 1e4 * model[i] / peak + 10.0;
    p->Counts[i] = std::round(v + std::sqrt(v) * std::sin(i * 12.9898 + k * 78.233));
    p->IRF[i] = std::round(irf[i]);
  }
  p->HasIRF = 1;
  p->IRFName = "irf";
  p->CursorTime = {2.9, 30.0, 2.5, 3.5};
  return p;
}

// The fit library, keeping a copy of the last request it was given.
class KeepingBackend final : public analysis::FitBackend {
 public:
  int Start(tagFITREQUEST* request) override {
    std::memcpy(&last, request, sizeof last);
    return library.Start(request);
  }
  int Poll(int* progress, std::string* text) override { return library.Poll(progress, text); }
  int Fetch(tagFITREQUEST* request) override { return library.Fetch(request); }
  int Stop() override { return library.Stop(); }

  analysis::MorvexBackend library;
  tagFITREQUEST last{};
};

struct Window {
  CDataManager data;
  KeepingBackend backend;
  analysis::FitRunner runner{backend};
  std::unique_ptr<CLifetimeMeasView> view;
  tagFITREQUEST prepared{};  // the view's request
  Window() {
    data.EditLifetimeColSelect()->FWHM = data.EditLifetimeColSelect()->PeakPos =
        data.EditLifetimeColSelect()->Integral = 1;
    data.EditLifetimeColSelect()->BuildColumnTable();
    const std::unique_ptr<CLifetimeProfData> first = Decay(0);
    for (int k = 0; k < kDecays; ++k) {
      auto p = std::make_unique<CLifetimeProfData>(*first);
      p->Name = "d" + std::to_string(k);
      data.AddLifetimeProfile(std::move(p));
    }
    data.UpdateLifetimeDisplayData();
    // Every fit starts from the same values, so each one makes the same request.
    data.SetHoldStartValues(1);
    data.EditFitStartRecord()->tau = {2.0, 0.5, 0.0, 0.0, 0.0};
    LifetimeViewContext ctx{{&data, [] { return false; }, [] { return false; }}};
    ctx.runner = &runner;
    ctx.runWait = WaitForFit;
    view = std::make_unique<CLifetimeMeasView>(ctx);
    view->resize(1000, 760);
    view->InitGraphs();
    view->UpdateDecaySeries();
    view->show();
    view->List().SelectRow(kFitted);
    static_cast<QComboBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_ORDER))->setCurrentIndex(1);
    QApplication::processEvents();
    // The view's first fit, whose request the engine's side runs.
    if (view->Fit(kFitted, 0) != analysis::FitOutcome::Stored) std::abort();
    std::memcpy(&prepared, &backend.last, sizeof prepared);
    QApplication::processEvents();
  }
};

Window& Shared() {
  static Window w;
  return w;
}

void BM_ViewFit(benchmark::State& state) {
  Window& w = Shared();
  for (auto _ : state) {
    if (w.view->Fit(kFitted, 0) != analysis::FitOutcome::Stored) state.SkipWithError("fit not stored");
    w.view->DecayGraph().repaint();
    w.view->ResidualGraph().repaint();
  }
}

void BM_EngineFit(benchmark::State& state) {
  Window& w = Shared();
  for (auto _ : state) {
    const bool started = w.runner.Begin([&](tagFITREQUEST& r, std::string&) {
      std::memcpy(&r, &w.prepared, sizeof r);
      return true;
    });
    if (!started) state.SkipWithError("not started");
    WaitForFit(w.runner);
    if (w.runner.Finish([](const tagFITREQUEST&) { return true; }) != analysis::FitOutcome::Stored)
      state.SkipWithError("not done");
  }
}

BENCHMARK(BM_EngineFit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ViewFit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EngineFit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double engine = reporter.times["BM_EngineFit/min_time:2.000"];
  const double view = reporter.times["BM_ViewFit/min_time:2.000"];
  if (engine > 0)
    std::printf("fit through the view, %d decays shown: %.2f ms, engine %.2f ms: %.2f x (target <= 1.5)\n", kDecays,
                view, engine, view / engine);
  Shared().view.reset();
  benchmark::Shutdown();
  return 0;
}

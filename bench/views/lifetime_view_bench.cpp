// The lifetime window during a measurement: 20 decays of 4,096 channels, a
// progress message for the growing last decay with its repaint, against the
// bare repaint of the same decay graph. And a drag of fit cursor 1 over P
// decays of N channels, against one plain pass over the same P x N values.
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

// Two pairs of benchmarks run on separate windows. The redraw pair shares the Window from
// Shared(), while the drag pair asks Drag() for a window of its size, which is rebuilt only when
// the size changes. RegisterDrags adds the drag pair for each entry of kSizes, and main later
// finds the times under names made of function and arguments. Both views are dropped before the
// application object ends.
constexpr int kDecays = 20;
constexpr int kChannels = 4096;

struct Window {
  CDataManager data;
  bool measuring = false;
  std::unique_ptr<CLifetimeMeasView> view;
  Window() {
    data.EditLifetimeColSelect()->FWHM = data.EditLifetimeColSelect()->PeakPos =
        data.EditLifetimeColSelect()->Integral = 1;
    data.EditLifetimeColSelect()->BuildColumnTable();
    for (int k = 0; k < kDecays; ++k) {
      auto p = std::make_unique<CLifetimeProfData>();
      p->Name = "d" + std::to_string(k);
      p->SetSize(kChannels);
      for (int i = 0; i < kChannels; ++i) {
        p->Time[i] = 0.01 * i;
        const double t = p->Time[i] - 2.0;
        // Both branches give 10010 at t = 0, so the curve joins at its peak in channel 200. The
        // lifetimes run from 1.0 for the first decay to 4.8 for the last.
        p->Counts[i] = t < 0 ? 10 + 1e4 * std::exp(-t * t * 8) : 10 + 1e4 * std::exp(-t / (1.0 + k * 0.2));
      }
      data.AddLifetimeProfile(std::move(p));
    }
    data.UpdateLifetimeDisplayData();
    // The first callback reads measuring through this, so a benchmark can switch the state later,
    // and the Window must stay at one address.
    LifetimeViewContext ctx{{&data, [this] { return measuring; }, [] { return false; }}};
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
      // grow climbs by 0.01 to just over 2 and then starts again at 1. Each step adds log10(grow)
      // / 1000 to the log curve, about 0.000004 at 1.01 and 0.0003 at 2, so the curve creeps
      // upward and does not jump. Counts itself is left alone.
      grow = grow > 2.0 ? 1.0 : grow + 0.01;
      for (double& v : p->CountsLog) v += std::log10(grow) * 1e-3;
    }
    // The block above has closed, so the lists are no longer locked by this code when the message
    // goes out.
    plat::SendMessage(w.view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
    w.view->DecayGraph().repaint();
  }
  // The Window is shared, so the flag is put back for whatever runs on it next.
  w.measuring = false;
}
BENCHMARK(BM_ProgressRedraw)->Unit(benchmark::kMillisecond);

// P decays of N channels in a window of their own (one at a time: 500 x
// 8,192 channels hold about half a gigabyte).
struct DragWindow {
  // Kept so that Drag() can tell whether the present window already has the size asked for.
  int decays = 0, channels = 0;
  CDataManager data;
  std::unique_ptr<CLifetimeMeasView> view;
  DragWindow(int p, int n) : decays(p), channels(n) {
    data.EditLifetimeColSelect()->Cursor.fill(1);
    data.EditLifetimeColSelect()->FWHM = data.EditLifetimeColSelect()->OneE = data.EditLifetimeColSelect()->PeakPos =
        data.EditLifetimeColSelect()->PeakIntensity = data.EditLifetimeColSelect()->Integral = 1;
    data.EditLifetimeColSelect()->BuildColumnTable();
    for (int k = 0; k < p; ++k) {
      auto d = std::make_unique<CLifetimeProfData>();
      d->Name = "d" + std::to_string(k);
      d->SetSize(n);
      for (int i = 0; i < n; ++i) {
        // The time axis spans 20 whatever n is, so the cursor's way from 1 to 3 covers the same
        // share of the data at each size: about 102 channels of 1024, or 819 of 8192.
        d->Time[i] = 20.0 * i / n;
        const double t = d->Time[i] - 2.0;
        d->Counts[i] = t < 0 ? 10 + 1e4 * std::exp(-t * t * 8) : 10 + 1e4 * std::exp(-t / (1.0 + k % 7 * 0.2));
      }
      data.AddLifetimeProfile(std::move(d));
    }
    data.UpdateLifetimeDisplayData();
    LifetimeViewContext ctx{{&data, [] { return false; }, [] { return false; }}};
    view = std::make_unique<CLifetimeMeasView>(ctx);
    view->resize(1000, 760);
    view->InitGraphs();
    view->UpdateDecaySeries();
  }
};

std::unique_ptr<DragWindow> g_Drag;

// The reference returned holds only until a call with another size, which destroys that window.
DragWindow& Drag(int p, int n) {
  std::unique_ptr<DragWindow>& w = g_Drag;
  if (!w || w->decays != p || w->channels != n) {
    // Frees the old window before the new one is built; assigning directly would keep both in
    // memory for a while.
    w.reset();
    w = std::make_unique<DragWindow>(p, n);
  }
  return *w;
}

void BM_CursorDrag(benchmark::State& state) {
  DragWindow& w = Drag(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int step = 0;
  for (auto _ : state) {
    // Cursor 1 moves to and fro between 1 and 3 ns, as a mouse drags it.
    step = (step + 1) % 64;
    // The position is a triangle wave in steps of 1/16: step 16 gives 2.0, step 32 gives 3.0, step
    // 48 gives 2.0 again and step 0 gives 1.0. Two calls in a row thus never pass the same
    // position.
    w.view->CursorDragged(0, 1.0 + (step < 32 ? step : 64 - step) / 16.0);
  }
}

void BM_PlainPass(benchmark::State& state) {
  DragWindow& w = Drag(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    double sum = 0.0;
    // Taken inside the loop, so the cost of locking counts as part of the pass.
    auto lock = w.data.LockLists();
    for (int k = 0; k < w.decays; ++k)
      for (double v : w.data.GetLifetimeProfile(k)->Counts) sum += v;
    // Without a use of sum the compiler could drop the whole pass.
    benchmark::DoNotOptimize(sum);
  }
}

constexpr int kSizes[][2] = {{1, 1024}, {1, 8192}, {50, 1024}, {50, 8192}, {500, 1024}, {500, 8192}};

// Each size's pair runs together, so one window serves both.
void RegisterDrags() {
  for (const auto& s : kSizes) {
    benchmark::RegisterBenchmark("BM_CursorDrag", BM_CursorDrag)->Args({s[0], s[1]})->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainPass", BM_PlainPass)->Args({s[0], s[1]})->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterDrags();
  benchmark::Initialize(&argc, argv);
  // Stops on a mistyped option before the long runs begin.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // For a benchmark that did not run, operator[] yields 0, and the check below then skips the
  // line.
  const double bare = reporter.times["BM_BareRedraw"];
  if (bare > 0) std::printf("progress redraw / bare redraw: %.2f\n", reporter.times["BM_ProgressRedraw"] / bare);
  for (const auto& s : kSizes) {
    // Builds for example /50/8192, which must match the library's naming; options such as a
    // minimum time would add a suffix to the name and the lookup would find 0.
    const std::string args = "/" + std::to_string(s[0]) + "/" + std::to_string(s[1]);
    const double drag = reporter.times["BM_CursorDrag" + args], plain = reporter.times["BM_PlainPass" + args];
    if (plain > 0) std::printf("cursor drag %d x %d: %.3f ms, %.2f x one plain pass\n", s[0], s[1], drag, drag / plain);
  }
  Shared().view.reset();
  // Shared() and g_Drag have static lifetime, so without these resets their widgets would outlive
  // the QApplication, a local of main.
  g_Drag.reset();
  benchmark::Shutdown();
  return 0;
}

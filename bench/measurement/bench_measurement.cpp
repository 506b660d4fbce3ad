// The worker -> UI progress round trip with a 4096-point decay redraw against
// the bare redraw, the passes per second of the decay loop, and the time
// from a stop request to the board stopped.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/measurement/MeasManager.h"
#include "app/widgets/graph2d.h"
#include "bench/support/bench_support.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_target.h"

namespace {

// Times a progress message sent from a worker thread to a handler that redraws a decay curve,
// against the same redraw called directly, then runs the measurement manager on stub devices for
// its loop rate and stop latency. The two redraw benchmarks share one lazily built curve and
// image, so the difference between them is the cost of the message hop. The decay loop draws
// nothing and builds its own manager, board and instrument for each iteration. The application
// object has to exist before the benchmarks run.
constexpr int kPoints = 4096;

struct Decay {
  // Declared before graph, so both arrays are destroyed after it and outlive the pointers handed
  // to AddData.
  CDoubleArray x, y;
  CGraph2D graph;
  QImage image{1280, 800, QImage::Format_RGB32};
  Decay() {
    for (int i = 0; i < kPoints; ++i) {
      x.push_back(i * 0.0122);
      // Falls from 1003 at i = 0 through about 371 at i = 400 to just above the floor of 3 at the
      // last point.
      y.push_back(1000.0 * std::exp(-i / 400.0) + 3);
    }
    graph.AddData(&x, &y, -1, -1, 0);
  }
  void Redraw() {
    // The painter ends when this returns, after dc is gone, which frees the image for the next
    // call's painter.
    QPainter p(&image);
    CDC dc(p, DcKind::Screen);
    graph.Draw(dc, {0, 0, image.width(), image.height()});
  }
};

Decay& TheDecay() {
  static Decay d;
  return d;
}

void BM_BareRedraw(benchmark::State& state) {
  for (auto _ : state) TheDecay().Redraw();
}
BENCHMARK(BM_BareRedraw)->Unit(benchmark::kMicrosecond);

// A worker sends the progress message; the UI thread's handler redraws.
void BM_ProgressRoundTrip(benchmark::State& state) {
  plat::ui::UiTarget frame([](uint32_t, plat::WPARAM, plat::LPARAM) {
    TheDecay().Redraw();
    return plat::LRESULT{0};
  });
  std::mutex m;
  std::condition_variable cv;
  int asked = 0;
  // Atomic because the UI side reads it without taking m; asked and quit are guarded by m.
  std::atomic<int> answered{0};
  bool quit = false;
  std::thread worker([&] {
    int seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> lk(m);
      // Comparing counts means a request made before the worker starts waiting is not lost: asked
      // is already above seen.
      cv.wait(lk, [&] { return quit || asked > seen; });
      if (quit) return;
      ++seen;
      // Released first, so m is not held while the handler redraws.
      lk.unlock();
      plat::SendMessage(&frame, meas::WM_MEAS_PROGRESS, 0, MEAS_TYPE_LIFETIME);
      ++answered;
    }
  });
  for (auto _ : state) {
    // Read before asked is raised. With 7 answered, want is 8; read after a quick answer it would
    // be 9, and the loop below would wait for a request nobody makes.
    const int want = answered.load() + 1;
    {
      std::lock_guard<std::mutex> lk(m);
      ++asked;
    }
    // The wait that follows processes events instead of blocking, so the handler can run while the
    // worker is inside its send.
    cv.notify_one();
    while (answered.load() < want) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  {
    std::lock_guard<std::mutex> lk(m);
    quit = true;
  }
  cv.notify_one();
  // Joined before frame, m and cv leave scope, since the worker uses all three by reference.
  worker.join();
}
BENCHMARK(BM_ProgressRoundTrip)->Unit(benchmark::kMicrosecond);

// A board that measures until told to stop and counts the loop's polls.
class PassBoard : public meas::IBoard {
 public:
  int GetBoardKind() const override { return BOARD_KIND_TDC; }
  int GetChannelCount() const override { return kPoints; }
  double GetTimeRange() const override { return 50.0; }
  int SetTimeRangeIndex(int) override { return 1; }
  int GetStopCondition(meas::StopCondition* s) const override {
    *s = {2, 0.0f};
    return 1;
  }
  int SetStopCondition(const meas::StopCondition&) override { return 1; }
  int StartMeasurement(int, int) override {
    running = true;
    return 1;
  }
  int StopMeasurement() override {
    // Only a stop that ends a running measurement sets the time; repeated stops keep the first
    // one.
    if (running) stoppedAt = std::chrono::steady_clock::now();
    running = false;
    return 1;
  }
  int IsMeasuring() override {
    // One poll is taken as one pass of the loop.
    ++polls;
    return running ? 1 : 0;
  }
  int ReadData(double* d, int n) override {
    for (int i = 0; i < n; ++i) d[i] = i;
    return 1;
  }
  int GetCountingRate(int* r) override {
    *r = 10;
    return 1;
  }
  uint32_t GetReadInterval() const override { return 0; }
  int GetSignalRates(meas::SignalRates* r, uint32_t) override {
    *r = {};
    return 1;
  }
  std::atomic<bool> running{false};
  std::atomic<long> polls{0};
  // Not atomic, so it is read only after WaitMeasureEnd.
  std::chrono::steady_clock::time_point stoppedAt;
};

class QuietInstrument : public meas::IInstrument {
 public:
  int SetExcitation(bool) override { return 0; }
  int SetShutter(bool o) override { return (open = o), 0; }
  bool IsShutterOpen() const override { return open; }
  bool IsShutterAuto() const override { return true; }
  void GetSavedState(bool* shutterOpen, bool* excitationOn) const override { *shutterOpen = *excitationOn = false; }
  int MoveIris(int) override { return 0; }
  int IrisOrigin() override { return 0; }
  int GetIrisPosition() const override { return 1; }
  int GetIrisStepMax() const override { return 100; }
  int GratingOrigin() override { return 0; }
  int MoveGrating(int) override { return 0; }
  int GetGratingPosition() const override { return 0; }
  int FindNearestIndex(double) const override { return 0; }
  int SetEmissionPolarizerAngle(int) override { return 0; }
  int UseExcitationPolarizer(bool) override { return 0; }
  // Far above the counting rate of 10 that PassBoard reports.
  uint32_t GetPMTProtectLimit() const override { return 1u << 30; }
  uint32_t GetCountingRateLimit() const override { return 1u << 30; }
  int GetCoverSwitch(int* o) override { return (*o = 0), 1; }
  int GetCoverOpenFlag() const override { return 0; }
  void SetCoverOpenFlag(int) override {}
  std::string GetErrorText(int) const override { return {}; }
  void WriteLog(const std::string&) override {}
  int SelectLED(int) override { return 0; }
  int SetClockFrequency(int) override { return 0; }
  int SetTriggerTiming(int) override { return 0; }
  int SetTriggerDelay(int) override { return 0; }
  int MoveFilter(int) override { return 0; }
  bool open = false;
};

// One decay on the system clock for a fixed time, the UI side answering
// its sends without drawing: passes per second, and the stop latency.
void BM_DecayLoop(benchmark::State& state) {
  for (auto _ : state) {
    CDataManager dm;
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    QuietInstrument inst;
    PassBoard board;
    bool ended = false;
    plat::QueueTarget frame([&](uint32_t msg, plat::WPARAM, plat::LPARAM) {
      if (msg == meas::WM_PRE_MEAS_CHECK || msg == meas::WM_PRE_MEAS_ADJUST) return plat::LRESULT{1};
      if (msg == meas::WM_MEAS_FINISHED || msg == meas::WM_MEAS_FAILED) ended = true;
      return plat::LRESULT{0};
    });
    // Declared last, so it is destroyed before the objects whose addresses it receives.
    CMeasManager mgr;
    mgr.Initialize(&dm, &inst, &board, nullptr, nullptr, &frame);
    mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr);
    // Keeps start-up out of the counted interval; gives up after five seconds.
    frame.PumpUntil([&] { return board.running.load(); }, std::chrono::seconds(5));
    const long before = board.polls.load();
    const auto t0 = std::chrono::steady_clock::now();
    // The predicate is never true, so this pumps messages for the full 500 ms.
    frame.PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    const long passes = board.polls.load() - before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto stopAsked = std::chrono::steady_clock::now();
    mgr.Stop();
    frame.PumpUntil([&] { return ended; }, std::chrono::seconds(5));
    mgr.WaitMeasureEnd();
    // Each iteration overwrites the counters, so the values reported come from the last one.
    state.counters["passes_per_s"] = passes / seconds;
    state.counters["stop_to_board_stopped_ms"] =
        std::chrono::duration<double, std::milli>(board.stoppedAt - stopAsked).count();
  }
}
BENCHMARK(BM_DecayLoop)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment; this must precede the application
  // object, which reads it.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  plat::ui::Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark left out by a filter yields 0 here, and the ratio is then not printed.
  const double bare = reporter.times["BM_BareRedraw"];
  const double trip = reporter.times["BM_ProgressRoundTrip"];
  if (bare > 0 && trip > 0) std::printf("progress round trip / bare redraw: %.2f\n", trip / bare);
  benchmark::Shutdown();
  return 0;
}

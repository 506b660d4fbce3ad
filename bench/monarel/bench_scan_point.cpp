// What one point of a spectrum scan costs through the plug-in: the commands
// sent to a spectrograph that answers each one after 20 ms, and the settings
// written. Baseline: one bare command round trip at the same latency.
#include <cstdio>

#include "bench/support/bench_support.h"
#include "tests/plugins/monarel/monarel_test_support.h"

namespace {

constexpr auto kLatency = std::chrono::milliseconds(20);

monarel_test::PluginFixture& Opened() {
  static monarel_test::PluginFixture* f = [] {
    auto* fixture = new monarel_test::PluginFixture("SP-2300");
    fixture->App().Open(nullptr);
    fixture->Sim().SetLatency(kLatency);
    return fixture;
  }();
  return *f;
}

double g_commandsPerPoint = 0;

void BM_ScanPoint(benchmark::State& state) {
  auto& f = Opened();
  double wl = 400.0;
  f.Sim().ClearCommands();
  std::size_t points = 0;
  for (auto _ : state) {
    wl += 0.5;
    f.App().CapabilityHandler(monarel::PI_CAP_SET_WAVELENGTH, 0, &wl, 0, nullptr);
    ++points;
  }
  g_commandsPerPoint = static_cast<double>(f.Sim().Commands().size()) / static_cast<double>(points);
  state.counters["commands/point"] = g_commandsPerPoint;
}

void BM_BareCommand(benchmark::State& state) {
  auto& f = Opened();
  char answer[256];
  for (auto _ : state) f.App().Spect().Transport().SendCommand("?NM", answer, sizeof answer);
}

// The settings a moved point writes (the dialog's values), without the device.
void BM_SettingsOfAPoint(benchmark::State& state) {
  auto& f = Opened();
  for (auto _ : state) f.App().SpectDlg()->SaveValues();
}

}  // namespace

BENCHMARK(BM_ScanPoint)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCommand)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsOfAPoint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double point = reporter.times["BM_ScanPoint/iterations:40/real_time"];
  const double bare = reporter.times["BM_BareCommand/iterations:40/real_time"];
  std::printf("commands per point: %.1f; ms per point: %.1f\n", g_commandsPerPoint, point);
  if (bare > 0) std::printf("BM_ScanPoint / BM_BareCommand: %.1f\n", point / bare);
  benchmark::Shutdown();
  return 0;
}

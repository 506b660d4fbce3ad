// The instrument transport's cost over one bare library call: a set and a
// query through the two locks, alone and with four threads contending,
// against one Zantor_Command round trip to the simulated control unit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/instrument/ZantorControl.h"
#include "bench/support/bench_support.h"
#include "sim/zantor/control_unit.h"

namespace {

CZantorControl* g_control = nullptr;

void BM_BareCommand(benchmark::State& state) {
  Zantor_Command_t command = g_control->m_controller.m_pCommand;
  for (auto _ : state) {
    char text[] = "?CSW";
    char answer[513] = {};
    ZANTOR_COMMAND block;
    std::memset(&block, 0, sizeof block);
    block.command = text;
    block.commandLength = 4;
    block.answer = answer;
    benchmark::DoNotOptimize(command(0, &block));
  }
}
BENCHMARK(BM_BareCommand)->UseRealTime();

void BM_Query(benchmark::State& state) {
  std::string value;
  for (auto _ : state) benchmark::DoNotOptimize(g_control->Get(0, "?CSW", &value));
}
BENCHMARK(BM_Query)->UseRealTime();

void BM_Set(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_control->Set(0, "SHT", "C"));
}
BENCHMARK(BM_Set)->UseRealTime();

// Each iteration is one set and one query; with four threads the real time
// per iteration is that of four threads' transactions queued at the locks.
void BM_SetAndQuery(benchmark::State& state) {
  std::string value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_control->Set(0, "SHT", "C"));
    benchmark::DoNotOptimize(g_control->Get(0, "?CSW", &value));
  }
}
BENCHMARK(BM_SetAndQuery)->UseRealTime()->Threads(1)->Threads(4);

double Find(const std::map<std::string, double>& times, const std::string& prefix, const std::string& suffix = "") {
  for (const auto& [name, t] : times)
    if (name.rfind(prefix, 0) == 0 && (suffix.empty() || name.find(suffix) != std::string::npos)) return t;
  return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  auto unit = sim::zantor::AddUnit(0);
  CZantorControl control;
  int id = -1;
  if (control.Open(&id) != 1 || id != 0) {
    std::fprintf(stderr, "the control library or the simulated unit is missing\n");
    return 1;
  }
  g_control = &control;
  benchmark::Initialize(&argc, argv);
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = Find(reporter.times, "BM_BareCommand");
  if (bare > 0) {
    std::printf("\nset / one bare Zantor_Command: %.2fx (target under 1.5x)\n", Find(reporter.times, "BM_Set") / bare);
    std::printf("query / one bare Zantor_Command: %.2fx (target under 1.5x)\n",
                Find(reporter.times, "BM_Query") / bare);
    const double one = Find(reporter.times, "BM_SetAndQuery", "threads:1") / 2;
    const double four = Find(reporter.times, "BM_SetAndQuery", "threads:4") / 2;
    std::printf("wall time per transaction, 4 threads contending / one bare Zantor_Command: %.2fx\n", four / bare);
    std::printf("transaction, 1 thread / one bare Zantor_Command: %.2fx\n", one / bare);
  }
  benchmark::Shutdown();
  g_control = nullptr;
  control.Close();
  sim::zantor::RemoveAll();
  return 0;
}

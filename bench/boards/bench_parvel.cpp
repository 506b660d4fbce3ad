// The Parvel board's hot paths: integrating the worst read (4096 gates x 100
// sweeps of delimited blocks) against a plain sum of the same bytes, and the
// histogram read, which must allocate nothing (allocations are counted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "app/boards/Parvel.h"
#include "app/data/TesselIO.h"
#include "bench/boards/bench_parvel_tcc900_alloc.h"
#include "bench/support/bench_support.h"
#include "platform/core/paths.h"

namespace {

// WorstRead builds one fixed set of gate words that the integration and the plain byte sum both
// walk, so their times compare directly. DummyBoard writes a settings file, brings a board up on
// it and does one read; the two read benchmarks then time that board and report how far the global
// allocation counter moved per iteration. main runs them through a reporter that keeps times by
// benchmark name and prints the ratio of the first two.
constexpr int kChannels = 4096;
constexpr int kSweeps = 100;

std::vector<uint32_t> WorstRead() {
  std::mt19937 rng(7);
  std::vector<uint32_t> gate;
  gate.reserve(CParvelCtrl::GateWords(kChannels, kSweeps));
  for (int s = 0; s < kSweeps; ++s) {
    gate.push_back(kParvelDelimiter);
    // Four one-byte counters per word make 4096 / 4 = 1024 words after the delimiter. The mask
    // clears the low bit of each byte, so a counter is at most 254 and 100 sweeps sum to at most
    // 25400, which fits the uint16_t frame.
    for (int k = 0; k < kChannels / 4; ++k) gate.push_back(rng() & 0xFEFEFEFEu);
  }
  return gate;
}

void BM_IntegrateGates(benchmark::State& state) {
  const std::vector<uint32_t> gate = WorstRead();
  std::vector<uint16_t> frame(kChannels);
  for (auto _ : state) {
    std::fill(frame.begin(), frame.end(), uint16_t{0});
    benchmark::DoNotOptimize(CParvelCtrl::IntegrateGates(gate.data(), gate.size(), kChannels, kSweeps, frame.data()));
    benchmark::ClobberMemory();
  }
  // Delimiters count here: 100 x 1025 words x 4 = 410000 bytes. BM_PlainByteSum reports the same
  // figure although it skips them, so the two rates share one base.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gate.size() * 4));
}

// The same counter bytes summed into one number: the least any integration can cost.
void BM_PlainByteSum(benchmark::State& state) {
  const std::vector<uint32_t> gate = WorstRead();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int s = 0; s < kSweeps; ++s) {
      // Sweep s begins at word s x 1025 and the + 1 steps over its delimiter: the counters of
      // sweep 2 start at word 2051.
      const uint8_t* b =
          reinterpret_cast<const uint8_t*>(gate.data() + static_cast<size_t>(s) * (kChannels / 4 + 1) + 1);
      for (int i = 0; i < kChannels; ++i) sum += b[i];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gate.size() * 4));
}

class Host final : public IBoardHost {
 public:
  std::string SettingsPath() const override { return path; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override { return nullptr; }
  bool StartStopOverride(int*) override { return false; }
  std::string path;
};

// A board in dummy mode holding an accumulated 4096-channel histogram.
struct DummyBoard {
  DummyBoard() {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/lumivex-bench-parvel-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    host.path = dir + "/Lumivex.ini";
    CTesselIO io(host.path);
    io.WriteInt("Parvel-Parvel", "DummyMode", 1);
    io.WriteInt("Parvel-Setup", "NumberOfGate", 7);
    parvel.Initialize();
    parvel.StartMeasurement(0, 1);
    parvel.ReadData(data.data(), kChannels);
  }
  ~DummyBoard() {
    // rmdir removes a folder only when it is empty, so the file goes first.
    std::remove(host.path.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir;
  Host host;
  // Declared after host, whose address it takes, so it is built later and destroyed earlier.
  CParvel parvel{&host};
  std::vector<double> data = std::vector<double>(kChannels);
};

void BM_HistogramRead(benchmark::State& state) {
  DummyBoard b;
  // Taken after the board is built, so that the setup's allocations stay out of the count.
  const long before = benchalloc::Count();
  for (auto _ : state) {
    b.parvel.CopyAccumulated(b.data.data(), kChannels);
    benchmark::DoNotOptimize(b.data.data());
  }
  state.counters["allocations_per_read"] =
      static_cast<double>(benchalloc::Count() - before) / static_cast<double>(state.iterations());
}

// A whole read: one dummy cycle on its worker, then the histogram read.
void BM_DummyCycleRead(benchmark::State& state) {
  DummyBoard b;
  const long before = benchalloc::Count();
  for (auto _ : state) benchmark::DoNotOptimize(b.parvel.ReadData(b.data.data(), kChannels));
  state.counters["allocations_per_read"] =
      static_cast<double>(benchalloc::Count() - before) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_IntegrateGates);
BENCHMARK(BM_PlainByteSum);
BENCHMARK(BM_HistogramRead);
BENCHMARK(BM_DummyCycleRead)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto i = reporter.times.find("BM_IntegrateGates");
  const auto p = reporter.times.find("BM_PlainByteSum");
  // A filter that leaves out either benchmark prints no ratio.
  if (i != reporter.times.end() && p != reporter.times.end() && p->second > 0)
    std::printf("IntegrateGates (4096 x 100) / plain byte sum: %.1f\n", i->second / p->second);
  benchmark::Shutdown();
  return 0;
}

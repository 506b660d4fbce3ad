// The TCC900 card's histogram read through the stand-in kit over a simulated
// card: it must allocate nothing per read (allocations are counted), and its
// time is set against a plain copy of the same page to doubles.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/boards/TCC900.h"
#include "bench/boards/bench_parvel_tcc900_alloc.h"
#include "bench/support/bench_support.h"
#include "sim/tcc900/TCC900Card.h"

namespace {

// Card adds a simulated card, opens a board on it with a temporary settings folder and starts a
// measurement. BM_ReadData then times repeated histogram reads of that board and reports the
// allocations per read, while BM_PlainCopyToDoubles gives the baseline for the same number of
// channels. main looks both times up by name and prints their ratio.
constexpr int kChannels = 4096;

class Host final : public IBoardHost {
 public:
  std::string SettingsPath() const override { return path; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override { return nullptr; }
  bool StartStopOverride(int*) override { return false; }
  std::string path;
};

// The setters' pauses cost nothing here.
class NoPauseClock final : public IBoardClock {
 public:
  // Time stands still on this clock: a loop that waits for Now to pass a deadline would not end.
  uint32_t Now() override { return 0; }
  void Sleep(uint32_t) override {}
};

struct Card {
  Card() {
    char tmpl[] = "/tmp/lumivex-bench-tcc900-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    host.path = dir + "/Lumivex.ini";
    // The simulated card must exist before Initialize, which is where the board can find it.
    card = sim::tcc900::AddCard();
    board.Initialize();
    board.SetChannelIndex(3);
    STOP_CONDITION manual{2, 0};
    board.SetStopCondition(&manual);
    board.StartMeasurement(0, 0);
  }
  ~Card() {
    // This body runs before the members are destroyed, so the card leaves the simulation while the
    // board object still exists; the shared_ptr keeps the card object itself alive until after the
    // board is gone.
    sim::tcc900::RemoveCard(sim::tcc900::PathOf(card.get()));
    std::remove((dir + "/DVTCC900.TXT").c_str());
    std::remove(host.path.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir;
  Host host;
  NoPauseClock clock;
  std::shared_ptr<sim::tcc900::Card> card;
  // Keeps pointers to host and clock, so it must stay declared after them: members are destroyed
  // in reverse order.
  CTCC900 board{&host, &clock};
  std::vector<double> data = std::vector<double>(kChannels);
};

void BM_ReadData(benchmark::State& state) {
  Card c;
  // Without this check the loop would time reads of a board that has no card behind it.
  if (c.board.m_Opened != 1) {
    state.SkipWithError("card did not open");
    return;
  }
  c.board.ReadData(c.data.data(), kChannels);  // the first read may set up what it needs
  const long before = benchalloc::Count();
  for (auto _ : state) benchmark::DoNotOptimize(c.board.ReadData(c.data.data(), kChannels));
  state.counters["allocations_per_read"] =
      static_cast<double>(benchalloc::Count() - before) / static_cast<double>(state.iterations());
}

void BM_PlainCopyToDoubles(benchmark::State& state) {
  std::vector<uint32_t> page(kChannels, 12345);
  std::vector<double> out(kChannels);
  for (auto _ : state) {
    // Each 32-bit count is widened to a double, which holds it exactly.
    for (int i = 0; i < kChannels; ++i) out[i] = page[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ReadData);
BENCHMARK(BM_PlainCopyToDoubles);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto r = reporter.times.find("BM_ReadData");
  const auto p = reporter.times.find("BM_PlainCopyToDoubles");
  if (r != reporter.times.end() && p != reporter.times.end() && p->second > 0)
    std::printf("TCC900 histogram read (kit and simulated card included) / plain copy: %.1f\n", r->second / p->second);
  benchmark::Shutdown();
  return 0;
}

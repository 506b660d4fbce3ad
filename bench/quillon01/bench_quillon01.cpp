// Decoding and histogramming of data pages, each record layout, against a
// plain pass that only sums the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

#include "libs/quillon01/TDCPageDecoder.h"

namespace {

constexpr size_t kPages = 256;  // 512 KiB of pages per pass
constexpr uint32_t kChannels = 4096;

// Pages of events spread over the channels, as the module would send them.
std::vector<uint8_t> MakePages(int record, const tdc::Record8Registers& regs, uint64_t divider) {
  std::mt19937_64 rng(7);
  std::vector<uint8_t> pages(kPages * tdc::kPageBytes);
  std::uniform_int_distribution<uint64_t> ch(0, kChannels - 1);
  for (size_t i = 0; i + record <= pages.size(); i += record) {
    const uint64_t t = ch(rng) * divider + rng() % divider;
    uint8_t* p = pages.data() + i;
    if (record == 4) {
      for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(t >> (24 - 8 * b));
    } else {
      // S = 1, C = 0: time = (A + B - R5) * 128, A + B within 17 + 17 bits.
      const uint64_t sum = t / 128 + static_cast<uint64_t>(regs.r5);
      const uint64_t a = sum > 0x1FFFF ? 0x1FFFF : sum, bf = sum - a;
      const uint16_t w[4] = {static_cast<uint16_t>((1 << 2) | ((a >> 16) & 1)), static_cast<uint16_t>(a),
                             static_cast<uint16_t>((bf >> 16) & 1), static_cast<uint16_t>(bf)};
      for (int k = 0; k < 4; ++k) {
        p[2 * k] = static_cast<uint8_t>(w[k] >> 8);
        p[2 * k + 1] = static_cast<uint8_t>(w[k]);
      }
    }
  }
  return pages;
}

// Seconds per pass of fn, best of a few runs.
template <typename F>
double PassSeconds(F&& fn) {
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20);
  }
  return best;
}

uint64_t PlainSum(const std::vector<uint8_t>& pages) {
  uint64_t sum = 0;
  for (uint8_t b : pages) sum += b;
  return sum;
}

template <int Record>
void BM_DecodeAndHistogram(benchmark::State& state) {
  tdc::Record8Registers regs;
  regs.p = 13 * 200;
  regs.r5 = 0x100;
  const uint64_t divider = Record == 4 ? 50 : 128 * 1;  // units per channel at binning 1
  const auto pages = MakePages(Record, regs, Record == 4 ? divider : 128);
  tdc::ChannelMap map;
  map.offset = 0;
  map.divider = divider;
  map.limit = kChannels;
  tdc::Divider div(divider);
  std::vector<uint32_t> hist(kChannels);
  size_t events = 0;
  for (auto _ : state) {
    for (size_t p = 0; p < kPages; ++p)
      events +=
          tdc::HistogramPage<Record>(pages.data() + p * tdc::kPageBytes, tdc::kPageBytes, map, div, regs, hist.data());
    benchmark::DoNotOptimize(hist.data());
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  // Time of the decoding pass over the time of a pass that only sums the bytes.
  const double decode = PassSeconds([&] {
    for (size_t p = 0; p < kPages; ++p)
      tdc::HistogramPage<Record>(pages.data() + p * tdc::kPageBytes, tdc::kPageBytes, map, div, regs, hist.data());
    benchmark::DoNotOptimize(hist.data());
  });
  const double plain = PassSeconds([&] { benchmark::DoNotOptimize(PlainSum(pages)); });
  state.counters["x_plain_sum"] = decode / plain;
}

// The reference: one pass that only sums the bytes of the same pages.
template <int Record>
void BM_PlainSum(benchmark::State& state) {
  tdc::Record8Registers regs;
  regs.p = 13 * 200;
  regs.r5 = 0x100;
  const auto pages = MakePages(Record, regs, Record == 4 ? 50 : 128);
  size_t events = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlainSum(pages));
    events += pages.size() / Record;
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

// Divider not a power of two (the usual case: binning times units).
void BM_DecodeAndHistogram4_OddDivider(benchmark::State& state) {
  tdc::Record8Registers regs;
  const uint64_t divider = 8 * 75;
  const auto pages = MakePages(4, regs, divider);
  tdc::ChannelMap map;
  map.divider = divider;
  map.limit = kChannels;
  tdc::Divider div(divider);
  std::vector<uint32_t> hist(kChannels);
  size_t events = 0;
  for (auto _ : state) {
    for (size_t p = 0; p < kPages; ++p)
      events += tdc::HistogramPage<4>(pages.data() + p * tdc::kPageBytes, tdc::kPageBytes, map, div, regs, hist.data());
    benchmark::DoNotOptimize(hist.data());
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DecodeAndHistogram<4>);
BENCHMARK(BM_PlainSum<4>);
BENCHMARK(BM_DecodeAndHistogram4_OddDivider);
BENCHMARK(BM_DecodeAndHistogram<8>);
BENCHMARK(BM_PlainSum<8>);
BENCHMARK_MAIN();

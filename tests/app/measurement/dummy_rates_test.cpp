// In dummy mode the card and the module have no counters to read: the
// counting-rate readings draw their rates at random, as the rate bar shows
// them, instead of reading 0 and 0.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/measurement/BoardBinding.h"

namespace {

class Host final : public IBoardHost {
 public:
  std::string SettingsPath() const override { return "dummy-rates.ini"; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override { return nullptr; }
  bool StartStopOverride(int*) override { return false; }
};

// A millisecond between readings: the draws are seeded from the clock.
class Clock final : public IBoardClock {
 public:
  uint32_t Now() override { return now += 1; }
  void Sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 1000;
};

// Readings of the board through the binding the measurement uses: each
// succeeds; the distinct (start, stop) pairs they gave.
std::set<std::pair<uint32_t, uint32_t>> Readings(meas::IBoard& board, int n) {
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (int i = 0; i < n; ++i) {
    meas::SignalRates r;
    EXPECT_EQ(board.GetSignalRates(&r, 0xFFFFFFFFu), 1);
    seen.insert({r.start, r.stop});
  }
  return seen;
}

TEST(DummyRates, TheCardDrawsItsRates) {
  Host host;
  Clock clock;
  CTCC900 card(&host, &clock);
  card.m_DummyMode = 1;
  meas::CountingBoardBinding binding(card);
  const auto seen = Readings(binding, 20);
  EXPECT_GT(seen.size(), 10u);
  EXPECT_EQ(seen.count({0u, 0u}), 0u);
  for (const auto& [start, stop] : seen) {
    EXPECT_LT(start, 500u);
    EXPECT_LT(stop, 300u);
  }
}

TEST(DummyRates, TheModuleDrawsItsCounters) {
  Host host;
  Clock clock;
  CTDC tdc(&host, &clock);
  tdc.m_DummyMode = 1;
  meas::CountingBoardBinding binding(tdc);
  const auto seen = Readings(binding, 20);
  EXPECT_GT(seen.size(), 10u);
  for (const auto& [start, stop] : seen) {
    EXPECT_GE(start, 1u);  // a count and one more
    EXPECT_LE(start, 500u);
    EXPECT_GE(stop, 1u);
    EXPECT_LE(stop, 300u);
  }
}

}  // namespace

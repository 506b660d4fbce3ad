#pragma once
// The instrument's 27 repetition rates: the values of every frequency index
// (`FrequencySelect`), index 0 = 10 MHz down to 20 mHz in 1-2-5 steps.
#include <array>
#include <optional>

class CDataManagerSettings;
class CTimingSettingData;

namespace reprate {

struct Rate {
  const char* name;
  double hz;
};

inline constexpr int kCount = 27;

inline constexpr std::array<Rate, kCount> kTable{{
    {"10 MHz", 10000000}, {"5 MHz", 5000000},  {"2 MHz", 2000000}, {"1 MHz", 1000000}, {"500 kHz", 500000},
    {"200 kHz", 200000},  {"100 kHz", 100000}, {"50 kHz", 50000},  {"20 kHz", 20000},  {"10 kHz", 10000},
    {"5 kHz", 5000},      {"2 kHz", 2000},     {"1 kHz", 1000},    {"500 Hz", 500},    {"200 Hz", 200},
    {"100 Hz", 100},      {"50 Hz", 50},       {"20 Hz", 20},      {"10 Hz", 10},      {"5 Hz", 5},
    {"2 Hz", 2},          {"1 Hz", 1},         {"500 mHz", 0.5},   {"200 mHz", 0.2},   {"100 mHz", 0.1},
    {"50 mHz", 0.05},     {"20 mHz", 0.02},
}};

inline constexpr bool InTable(int index) { return index >= 0 && index < kCount; }

// The repetition-rate index that belongs to a time range, looked up by the
// time-range index itself (the list may start above range 0). None when the
// board has no such table or the index lies outside it.
std::optional<int> RateOfTimeRange(const CDataManagerSettings& s, const CTimingSettingData& timing, int boardKind,
                                   int boardConfig, int parvelChannelIndex, int timeRangeIndex);

}  // namespace reprate

#include "app/views/spectrum/SpectCondition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/data/DataManager.h"

namespace spectrum {

const std::array<RepetitionRate, kRepetitionRateCount> kRepetitionRateTable{{
    {"10 MHz", 10000000}, {"5 MHz", 5000000},  {"2 MHz", 2000000}, {"1 MHz", 1000000}, {"500 kHz", 500000},
    {"200 kHz", 200000},  {"100 kHz", 100000}, {"50 kHz", 50000},  {"20 kHz", 20000},  {"10 kHz", 10000},
    {"5 kHz", 5000},      {"2 kHz", 2000},     {"1 kHz", 1000},    {"500 Hz", 500},    {"200 Hz", 200},
    {"100 Hz", 100},      {"50 Hz", 50},       {"20 Hz", 20},      {"10 Hz", 10},      {"5 Hz", 5},
    {"2 Hz", 2},          {"1 Hz", 1},         {"500 mHz", 0.5},   {"200 mHz", 0.2},   {"100 mHz", 0.1},
    {"50 mHz", 0.05},     {"20 mHz", 0.02},
}};

std::string RepetitionRateName(int index) {
  if (index < 0 || index >= kRepetitionRateCount) return {};
  return kRepetitionRateTable[static_cast<std::size_t>(index)].name;
}

std::string ExternalFrequencyText(double hz) {
  double v = hz;
  const char* unit = "Hz";
  if (hz > 1000000) {
    v = hz / 1000000;
    unit = "MHz";
  } else if (hz > 1000) {
    v = hz / 1000;
    unit = "kHz";
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3lf %s", v, unit);
  return buf;
}

double CutDwellTime(double seconds) {
  if (!(seconds >= 0.1)) seconds = 0.1;  // NaN too
  seconds = std::min(seconds, 10.0);
  // The small lift keeps 2.3 (2.2999... in binary) at 2.3.
  return std::floor(seconds * 10.0 + 1e-6) / 10.0;
}

double DwellForRate(int rateIndex) {
  if (rateIndex < 0 || rateIndex >= kRepetitionRateCount) return 0.1;
  return std::max(0.1, 10.0 / kRepetitionRateTable[static_cast<std::size_t>(rateIndex)].hz);
}

double StepDwellTime(double seconds, int delta) {
  seconds += delta <= 0 ? 0.1 : -0.1;
  return seconds < 0.1 ? 0.1 : seconds;
}

int FilterForLED(const CTimingSettingData& timing, int ledIndex) {
  if (ledIndex < 0) return 0;
  const int stored =
      ledIndex < CTimingSettingData::kLEDCount ? timing.FilterLED[static_cast<std::size_t>(ledIndex)] : -1;
  if (stored >= 0) return stored;
  return ledIndex < 5 ? ledIndex : ledIndex + 1;  // position 5 is not an LED's
}

const CTimingSettingData* TimingInUse(CDataManager& data, int boardKind, int lightSource, int extLightIndex) {
  if (lightSource == 0) return boardKind == BOARD_KIND_TDC ? &data.TDCLEDTiming : &data.BoardLEDTiming;
  return data.GetTimingSetting(boardKind, extLightIndex);
}

RateRange OfferedRates(const CTimingSettingData* timing, int lightSource, int clockSource) {
  RateRange r;
  if ((lightSource == 0 || clockSource == 0) && timing != nullptr) {
    // The keys hold the index of the highest and of the lowest rate; a file
    // may hold anything, so the range stays inside the table.
    r.first = std::clamp(timing->ExtLightMax, 0, kRepetitionRateCount - 1);
    r.last = std::clamp(timing->ExtLightMin, 0, kRepetitionRateCount - 1);
    if (r.last < r.first) std::swap(r.first, r.last);
  }
  return r;
}

}  // namespace spectrum

/*
 * Turns board, clock and light settings into the values a spectrum scan set-up can offer: texts,
 * dwell times, filter positions and rate limits. The functions keep no state, and an index or
 * value outside its range falls back to a default or is clamped. A record from TimingInUse is what
 * OfferedRates and FilterForLED work on.
 */
#include "app/views/spectrum/SpectCondition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"

namespace spectrum {

std::string RepetitionRateName(int index) {
  if (!reprate::InTable(index)) return {};
  return kRepetitionRateTable[static_cast<std::size_t>(index)].name;
}

std::string ExternalFrequencyText(double hz) {
  double v = hz;
  const char* unit = "Hz";
  // Both limits are strict: 12500 gives "12.500 kHz", but exactly 1000 stays "1000.000 Hz".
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
  // A 50 Hz rate gives 0.2 s; from 100 Hz upwards the 0.1 s floor holds.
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
  if (lightSource == 0) return &data.GetLEDTiming(boards::DescriptionOf(boardKind).UsesTdcTables());
  return data.GetTimingSetting(boardKind, extLightIndex);
}

RateRange OfferedRates(const CTimingSettingData* timing, int lightSource, int clockSource) {
  RateRange r;
  if ((lightSource == 0 || clockSource == 0) && timing != nullptr) {
    // The keys hold the index of the highest and of the lowest rate; a file
    // may hold anything, so the range stays inside the table.
    r.first = std::clamp(timing->ExtLightMax, 0, kRepetitionRateCount - 1);
    r.last = std::clamp(timing->ExtLightMin, 0, kRepetitionRateCount - 1);
    // Keys of 30 and 4 clamp to 26 and 4, then swap to 4..26, so a loop from first to last has
    // entries.
    if (r.last < r.first) std::swap(r.first, r.last);
  }
  return r;
}

}  // namespace spectrum

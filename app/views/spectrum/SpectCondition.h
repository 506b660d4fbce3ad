#pragma once
// The rules of the spectrum scan condition that need no control: the
// instrument's repetition rates, the dwell-time and filter rules, the
// timing record in use and the allowed rate range.
#include <array>
#include <string>

#include "app/data/RepetitionRates.h"
#include "app/data/TimingSetting.h"

class CDataManager;

namespace spectrum {

using RepetitionRate = reprate::Rate;
inline constexpr int kRepetitionRateCount = reprate::kCount;
inline constexpr const auto& kRepetitionRateTable = reprate::kTable;
// The name of a rate index; empty outside the table.
std::string RepetitionRateName(int index);

// "12.500 kHz" and the like, as the external-frequency edit shows it.
std::string ExternalFrequencyText(double hz);

// Clamped to 0.1..10 s and cut down to a tenth; an exact tenth (2.3) stays.
double CutDwellTime(double seconds);
// The dwell time that covers ten periods of a rate index, at least 0.1 s.
double DwellForRate(int rateIndex);
// One step of the dwell spin: a delta of 0 or less adds 0.1, else subtracts;
// never below 0.1.
double StepDwellTime(double seconds, int delta);

// The filter position of an LED: the timing record's value, or for a
// negative one the default position (i, and i + 1 from LED 5 on).
int FilterForLED(const CTimingSettingData& timing, int ledIndex);

// The timing record of the light in use: the LED timing of the board family
// for an LED, else the external-light record (null when the index lies
// outside the table).
const CTimingSettingData* TimingInUse(CDataManager& data, int boardKind, int lightSource, int extLightIndex);

// The rates offered, [first, last] inside 0..26.
struct RateRange {
  int first = 0, last = kRepetitionRateCount - 1;
  bool operator==(const RateRange&) const = default;
};
RateRange OfferedRates(const CTimingSettingData* timing, int lightSource, int clockSource);

}  // namespace spectrum

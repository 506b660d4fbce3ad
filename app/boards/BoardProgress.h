// The progress of a decay, one record per board: the measurement worker
// fills it and the board's progress window shows it as it stands.
#pragma once

#include <cstdint>

namespace boards {

// Progress of a decay, as the card's progress dialog shows it.
struct DecayProgress {
  int32_t kind = 0;  // 0 peak count, 1 time, 2 manual
  uint32_t targetTime = 0;
  uint32_t elapsed = 0;
  double targetCount = 0.0;
  double peakCount = 0.0;
  int32_t placement = 4;  // 0 VV .. 3 HH, 4 none
  int32_t rangeReset = 0;
  double emissionWavelength = 0.0;
  int32_t seriesIndex = 0;
  int32_t seriesCount = 1;
};

// Progress of a decay on the Parvel board, as its progress dialog shows it.
struct ParvelProgress {
  int32_t condition = 0;    // stop index
  uint32_t targetTime = 0;  // ms
  uint32_t elapsed = 0;     // ms
  double stopValue = 0.0;   // target peak count
  double peakCount = 0.0;
  double stopValue2 = 0.0;  // target cursor count
  double cursorCount = 0.0;
  int32_t stopValueInt = 0;   // target cycles
  int32_t readCount = 0;      // cycles done
  int32_t triggerNumber = 0;  // index into the trigger numbers
  double peakIncrease = 0.0;
  double cursorIncrease = 0.0;
  double emissionWavelength = 0.0;
  int32_t seriesIndex = 0;
  int32_t seriesCount = 1;
};

// Progress of a decay on the TDC module, as its progress windows show it.
struct TdcProgress {
  int32_t condition = 0;    // stop index
  uint32_t targetTime = 0;  // ms
  uint32_t elapsed = 0;     // ms
  double stopValue = 0.0;
  double peakCount = 0.0;
  double stopValue2 = 0.0;  // target cursor count
  double cursorCount = 0.0;
  double peakAtCycleChange = 0.0;
  double cursorAtCycleChange = 0.0;
  int32_t stopValueInt = 0;  // target cycles
  int32_t cycles = 0;
  int32_t startCycles = 0;  // cycles before the data were last cleared
  int32_t dataUpdateCount = 1;
  double peakIncrease = 0.0;
  double cursorIncrease = 0.0;
  double emissionWavelength = 0.0;
  int32_t seriesIndex = 0;
  int32_t seriesCount = 1;
  int32_t placement = 4;  // 0 VV .. 3 HH, 4 none
  int32_t rangeReset = 0;
};

}  // namespace boards

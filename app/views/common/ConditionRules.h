#pragma once
// The rules that the lifetime and the IRF measurement conditions share: the
// indexes of a loaded file brought into the lists the board and the
// instrument offer now, the start/stop direction, the shown file name and the
// frequency text.
#include <string>

#include "app/data/LifetimeMeasCond.h"
#include "app/data/RepetitionRates.h"
#include "app/data/TimingSetting.h"

namespace condrules {

// What the board and the instrument offer right now.
struct Limits {
  int boardKind = 0;
  int measureMode = 0;         // TDC module: 0, 1 or 2
  int stopConditionCount = 0;  // entries of the stop-condition list
  int firstTimeRange = 0;      // first time-range index of the list
  int timeRangeCount = 0;      // entries of the time-range list
  int ledCount = 0;            // entries of the instrument's LED table
  int filterCount = 0;         // entries of the filter list
  int firstRate = 0;
  int lastRate = reprate::kCount - 1;
};

// Clamps v into [lo, hi] (an empty range to lo); true when it changed.
bool ClampInto(int32_t& v, int lo, int hi);

// An index outside its list takes the list's first entry: the stop
// condition (also when it lies outside the mode's stop-value block), the LED
// (also outside the 8-entry timing tables), the time range, the rate and the
// filter; true when one changed.
bool ClampSharedIndexes(CLifetimeMeasCond& cond, const Limits& limits);

struct DirectionInput {
  int boardKind = 0;
  int measureMode = 0;
  int lightSource = 0;  // 0 LED, 1 and 2 external
  int clockSource = 0;  // 0 internal, 1 external
  int startStopReverse = 0;
  int rateIndex = 0;
  int threshold = 0;  // the timing record's threshold of the measure mode
};
bool IsReverse(const DirectionInput& in);
using ::DirectionThreshold;

// The path after its first backslash, or the whole path.
std::string ShownFileName(const std::string& path);

// "12.500 kHz" and the like.
std::string FrequencyText(double hz);

}  // namespace condrules

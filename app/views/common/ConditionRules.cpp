/*
 * Fits stored condition indexes into the lists on offer, decides whether start and stop are
 * reversed, and formats two display texts. The clamping functions change their argument in place
 * and report whether they did, while the others only compute a result.
 */
#include "app/views/common/ConditionRules.h"

#include <algorithm>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/ConditionValues.h"
#include "platform/core/numconv.h"

namespace condrules {

bool ClampInto(int32_t& v, int lo, int hi) {
  if (hi < lo) hi = lo;
  const int32_t c = std::clamp<int32_t>(v, lo, hi);
  const bool changed = c != v;
  v = c;
  return changed;
}

bool ClampSharedIndexes(CLifetimeMeasCond& cond, const Limits& l) {
  bool changed = false;
  auto into = [&changed](int32_t& index, int first, int count) {
    const int32_t taken = condvalue::IndexInList(index, first, count);
    changed |= taken != index;
    index = taken;
  };
  // The stop-value block of the mode must hold the index too.
  into(cond.StopConditionIndex, 0,
       std::min(l.stopConditionCount, kStopValueCount - stopvalue::StopValueBase(l.boardKind, l.measureMode)));
  // LED tables of the timing records have 8 entries.
  into(cond.LEDSelect, 0, std::min(l.ledCount, CTimingSettingData::kLEDCount));
  into(cond.TimeRangeIndex, l.firstTimeRange, l.timeRangeCount);
  // The last rate is inclusive, hence the + 1: rates 2 to 5 make a list of 4 entries.
  into(cond.FrequencySelect, l.firstRate, l.lastRate - l.firstRate + 1);
  into(cond.FilterSelect, 0, l.filterCount);
  return changed;
}

bool IsReverse(const DirectionInput& in) {
  switch (boards::DescriptionOf(in.boardKind).direction) {
    case boards::DirectionRule::kFirstTwoRates:
      // Light source 2 leaves the choice to the stored flag; with the others, rates 0 and 1 alone
      // are reversed.
      if (in.lightSource == 2) return in.startStopReverse != 0;
      return in.rateIndex == 0 || in.rateIndex == 1;
    case boards::DirectionRule::kModeThreshold:
      if (in.measureMode == TDC_MODE_I_MULTI) return false;
      // The threshold itself still counts as reversed: with threshold 3, rates 0 to 3 are and rate
      // 4 is not.
      if (in.clockSource == 0) return in.rateIndex <= in.threshold;
      return in.startStopReverse != 0;
    case boards::DirectionRule::kNone:
      break;
  }
  return false;
}

std::string ShownFileName(const std::string& path) {
  // Only the part up to the first backslash goes: C:\data\a.dat is shown as data\a.dat.
  const std::size_t slash = path.find('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FrequencyText(double f) {
  if (f > 1000000) return plat::Format("%.3lf %s", f / 1000000, "MHz");
  if (f > 1000) return plat::Format("%.3lf %s", f / 1000, "kHz");
  return plat::Format("%.3lf %s", f, "Hz");
}

}  // namespace condrules

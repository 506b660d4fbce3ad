#include "app/views/irf/IrfCondition.h"

#include <algorithm>

#include "app/boards/BoardDescription.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"

namespace irf {

namespace {
bool ClampInto(int32_t& v, int lo, int hi) {
  if (hi < lo) hi = lo;
  const int32_t c = std::clamp<int32_t>(v, lo, hi);
  const bool changed = c != v;
  v = c;
  return changed;
}
}  // namespace

bool ClampConditionIndexes(CLifetimeMeasCond& cond, const ConditionLimits& l) {
  bool changed = false;
  changed |= ClampInto(cond.StopConditionIndex, 0, l.stopConditionCount - 1);
  // The stop-value block of the mode must still hold the index.
  const int base = StopValueBase(l.boardKind, l.measureMode);
  changed |= ClampInto(cond.StopConditionIndex, 0, kStopValueCount - 1 - base);
  // LED tables of the timing records have 8 entries.
  changed |= ClampInto(cond.LEDSelect, 0, std::min(l.ledCount, CTimingSettingData::kLEDCount) - 1);
  changed |= ClampInto(cond.TimeRangeIndex, l.firstTimeRange, l.firstTimeRange + l.timeRangeCount - 1);
  changed |= ClampInto(cond.FrequencySelect, 0, 26);
  changed |= ClampInto(cond.FilterSelect, 0, l.filterCount - 1);
  return changed;
}

bool OpenImcFile(const std::string& path, CLifetimeMeasCond& edited, const ConditionLimits& limits,
                 std::string* message) {
  CLifetimeMeasCond read;
  if (read.ReadIni(path, CLifetimeMeasCond::kFileSection) == 0) {
    if (message) *message = path;
    return false;
  }
  if (edited.IsCompatible(read, message) == 0) return false;
  ClampConditionIndexes(read, limits);
  read.FileName = ShownFileName(path);
  read.MultiEMWL = 0;
  edited = read;
  return true;
}

std::string ShownFileName(const std::string& path) {
  const std::size_t slash = path.find('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SaveImcFile(const std::string& path, const CLifetimeMeasCond& cond, int boardKind) {
  return cond.WriteIni(path, CLifetimeMeasCond::kFileSection, boardKind) == 1;
}

double DefaultEmissionWavelength(const CTimingSettingData& timing, int lightSource, int ledIndex,
                                 const std::vector<int>& ledWavelengths, double externalExcitation, double current) {
  const bool led = lightSource == 0;
  const bool inTable = ledIndex >= 0 && ledIndex < CTimingSettingData::kLEDCount;
  if (timing.IRFDefaultEMWLUse != 0) {
    if (!led) return timing.IRFEMWL;
    if (inTable) return timing.IRFDefaultEMWLLED[static_cast<std::size_t>(ledIndex)];
  }
  if (!led) return externalExcitation;
  if (ledIndex >= 0 && static_cast<std::size_t>(ledIndex) < ledWavelengths.size())
    return ledWavelengths[static_cast<std::size_t>(ledIndex)];
  return current;
}

void DropCursorStop(int boardKind, StopConditionList& list) {
  const int refused = boards::DescriptionOf(boardKind).irfRefusedStop;
  if (refused < 0) return;
  const auto kCursor = static_cast<std::size_t>(refused);
  for (auto* v : {&list.names, &list.units})
    if (v->size() > kCursor) v->erase(v->begin() + kCursor);
  if (list.enabled.size() > kCursor) list.enabled.erase(list.enabled.begin() + kCursor);
}

bool IsReverse(const RangeInfoInput& in) {
  switch (boards::DescriptionOf(in.boardKind).direction) {
    case boards::DirectionRule::kCard:
      if (in.lightSource == 2) return in.startStopMode != 0;
      return in.rateIndex < 2;
    case boards::DirectionRule::kTdc:
      if (in.measureMode == 1) return false;
      if (in.clockSource != 0) return in.startStopMode != 0;
      return !(in.threshold < in.rateIndex);
    case boards::DirectionRule::kNone:
      break;
  }
  return false;
}

int DirectionThreshold(const CTimingSettingData& timing, int measureMode) {
  if (measureMode == 1) return timing.ChangingFrequencyImodeMulti;
  if (measureMode == 2) return timing.ChangingFrequencyImodeSingle;
  return timing.ChangingFrequencyMmodeSingle;
}

std::string RangeInfoText(const RangeInfoInput& in) {
  const std::string word = res::LoadString(IsReverse(in) ? 3035 : 3034);
  switch (boards::DescriptionOf(in.boardKind).direction) {
    case boards::DirectionRule::kCard:
      return plat::Format("(%d ch, %s)", static_cast<int>(in.channels), word.c_str());
    case boards::DirectionRule::kTdc:
      return plat::Format("(%lld ch, %s, %s)", in.channels, word.c_str(),
                          res::LoadString(in.measureMode == 1 ? 3033 : 3032).c_str());
    case boards::DirectionRule::kNone:
      break;
  }
  return {};
}

std::string FrequencyText(double f) {
  if (f > 1000000) return plat::Format("%.3lf %s", f / 1000000, "MHz");
  if (f > 1000) return plat::Format("%.3lf %s", f / 1000, "kHz");
  return plat::Format("%.3lf %s", f, "Hz");
}

}  // namespace irf

/*
 * Checks and adapts IRF measurement conditions to what the board and instrument offer. A file
 * passes a compatibility check and then the index clamp before it replaces the edited condition.
 * The remaining functions derive the default emission wavelength, the shortened stop list and the
 * direction text from settings and the board's description.
 */
#include "app/views/irf/IrfCondition.h"

#include <algorithm>

#include "app/boardfacts/BoardDescription.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"

namespace irf {

bool ClampConditionIndexes(CLifetimeMeasCond& cond, const ConditionLimits& l) {
  return condrules::ClampSharedIndexes(cond, l);
}

bool OpenImcFile(const std::string& path, CLifetimeMeasCond& edited, const ConditionLimits& limits,
                 std::string* message) {
  // The file is read into a local record, so a failed read or a misfit leaves edited as it was.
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

bool SaveImcFile(const std::string& path, const CLifetimeMeasCond& cond, int boardKind) {
  return cond.WriteIni(path, CLifetimeMeasCond::kFileSection, boardKind) == 1;
}

double DefaultEmissionWavelength(const CTimingSettingData& timing, int lightSource, int ledIndex,
                                 const std::vector<int>& ledWavelengths, double externalExcitation, double current) {
  const bool led = lightSource == 0;
  const bool inTable = ledIndex >= 0 && ledIndex < CTimingSettingData::kLEDCount;
  if (timing.IRFDefaultEMWLUse != 0) {
    if (!led) return timing.IRFEMWL;
    // LED 9 lies outside this table, so it goes on to ledWavelengths and, if that has no tenth
    // entry either, ends at current.
    if (inTable) return timing.IRFDefaultEMWLLED[static_cast<std::size_t>(ledIndex)];
  }
  if (!led) return externalExcitation;
  if (ledIndex >= 0 && static_cast<std::size_t>(ledIndex) < ledWavelengths.size())
    return ledWavelengths[static_cast<std::size_t>(ledIndex)];
  return current;
}

// The three lists run parallel, so the same entry leaves each of them, with a size test of its own
// because lengths may differ. With refused 5, the old entry 6 becomes 5; a negative refused drops
// nothing.
void DropCursorStop(int boardKind, StopConditionList& list) {
  const int refused = boards::DescriptionOf(boardKind).irfRefusedStop;
  if (refused < 0) return;
  const auto kCursor = static_cast<std::size_t>(refused);
  for (auto* v : {&list.names, &list.units})
    if (v->size() > kCursor) v->erase(v->begin() + kCursor);
  if (list.enabled.size() > kCursor) list.enabled.erase(list.enabled.begin() + kCursor);
}

bool IsReverse(const RangeInfoInput& in) {
  return condrules::IsReverse(
      {in.boardKind, in.measureMode, in.lightSource, in.clockSource, in.startStopMode, in.rateIndex, in.threshold});
}

std::string RangeInfoText(const RangeInfoInput& in) {
  const std::string word = res::LoadString(IsReverse(in) ? 3035 : 3034);
  switch (boards::DescriptionOf(in.boardKind).direction) {
    case boards::DirectionRule::kFirstTwoRates:
      return plat::Format("(%d ch, %s)", static_cast<int>(in.channels), word.c_str());
    case boards::DirectionRule::kModeThreshold:
      return plat::Format("(%lld ch, %s, %s)", in.channels, word.c_str(),
                          res::LoadString(in.measureMode == TDC_MODE_I_MULTI ? 3033 : 3032).c_str());
    case boards::DirectionRule::kNone:
      break;
  }
  return {};
}

}  // namespace irf
